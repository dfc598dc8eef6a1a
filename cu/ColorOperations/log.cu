// Logarithmic tone curve into a float image.
#include "zorvInternals.h"
#include "zorvco.h"

namespace {

// dst = c x ln(1 + v), ln taken as log2(1 + v) x 0.693147; pitches in
// elements of each image.
template <typename T, int channels>
struct kernel_log {
    T* pSrc;
    float* pDst;
    int width, height, spitch, dpitch;
    float c;
    ZORV_PIXEL_KERNEL;

    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const T* s = pSrc + static_cast<long long>(y) * spitch + channels * x;
        float* d = pDst + static_cast<long long>(y) * dpitch + channels * x;
        for (int k = 0; k < channels; ++k) {
            const float ln = zorv::dm::log2(1.0f + static_cast<float>(s[k])) * 0.693147f;
            d[k] = c * ln;
        }
    }
};

template <typename T, int channels>
ZorvStatus zorv_log(T* src, float* dst, int width, int height, int spitch, int dpitch, float c,
                    zorvStream_t stream) {
    const dim3 block(16, 16);
    const dim3 grid = __zorvGetGrid(width, height, block);
    __zorvLaunch(grid, block, stream, kernel_log<T, channels>{src, dst, width, height, spitch, dpitch, c});
    return ZORV_SUCCESS;
}

}  // namespace

namespace zorv {
namespace colorOperations {

ZorvStatus logTransform(const ZorvImage& src, ZorvImage& dst, const Zorv32f c, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const zorvStream_t s = __zorvStream(stream);
    if (dst.isInitialized()) {
        if (dst.depth() != 32) return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
        // The kernel stores floats: a 32-bit integer image is no float image.
        if (dst.width() != src.width() || dst.height() != src.height() || dst.channels() != src.channels() ||
            dst.isSigned())
            return ZORV_NOT_SUPPORTED_MODE_ERROR;
    } else {
        const ZorvStatus st = dst.create(src.width(), src.height(), 32, src.channels());
        if (st != ZORV_SUCCESS) return st;
    }
    const int w = src.width(), h = src.height(), dp = dst.pitch() / 4;
    float* d = dst.ptr<float>();
    switch (src.type()) {
        case ZORV_8UC1: return zorv_log<Zorv8u, 1>(src.ptr<Zorv8u>(), d, w, h, src.pitch(), dp, c, s);
        case ZORV_8UC3: return zorv_log<Zorv8u, 3>(src.ptr<Zorv8u>(), d, w, h, src.pitch(), dp, c, s);
        case ZORV_16UC1: return zorv_log<Zorv16u, 1>(src.ptr<Zorv16u>(), d, w, h, src.pitch() / 2, dp, c, s);
        case ZORV_16UC3: return zorv_log<Zorv16u, 3>(src.ptr<Zorv16u>(), d, w, h, src.pitch() / 2, dp, c, s);
        case ZORV_32FC1: return zorv_log<float, 1>(src.ptr<float>(), d, w, h, src.pitch() / 4, dp, c, s);
        case ZORV_32FC3: return zorv_log<float, 3>(src.ptr<float>(), d, w, h, src.pitch() / 4, dp, c, s);
        default: return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    }
}

}  // namespace colorOperations
}  // namespace zorv
