// Power-law tone curve of 8- and 16-bit images.
#include "zorvInternals.h"
#include "zorvco.h"

// y = maxVal x 2^(gammaInv x log2(v x (1 / maxVal))), clamped to
// [minVal, maxVal] and truncated.  Element pitches: `pitch` the source's,
// `dstPitch` the destination's.
template <typename T, int channels, int minVal, int maxVal, bool saturate>
struct kernel_gamma {
    T* src;
    T* dst;
    Zorv32s width, height, pitch;
    float gammaInv;
    Zorv32s dstPitch;
    ZORV_PIXEL_KERNEL;

    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const T* s = src + static_cast<long long>(y) * pitch + channels * x;
        T* d = dst + static_cast<long long>(y) * dstPitch + channels * x;
        const float top = static_cast<float>(maxVal), inv = 1.0f / static_cast<float>(maxVal);
        for (int c = 0; c < channels; ++c) {
            const float v = top * zorv::dm::exp2(gammaInv * zorv::dm::log2(static_cast<float>(s[c]) * inv));
            d[c] = saturate ? zorv::dm::satCast<T>(v, static_cast<float>(minVal), top) : static_cast<T>(v);
        }
    }
};

namespace {

template <typename T, int channels, int maxVal>
ZorvStatus zorv_gamma(const ZorvImage& src, ZorvImage& dst, float gamma, zorvStream_t stream) {
    const int e = static_cast<int>(sizeof(T));
    const dim3 block(16, 16);
    const dim3 grid = __zorvGetGrid(src.width(), src.height(), block);
    __zorvLaunch(grid, block, stream,
                 kernel_gamma<T, channels, 0, maxVal, true>{src.ptr<T>(), dst.ptr<T>(), src.width(), src.height(),
                                                            src.pitch() / e, 1.0f / gamma, dst.pitch() / e});
    return ZORV_SUCCESS;
}

}  // namespace

namespace zorv {
namespace colorOperations {

ZorvStatus gammaCorrect(const ZorvImage& src, ZorvImage& dst, const Zorv32f gamma, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const zorvStream_t s = __zorvStream(stream);
    if (dst.isInitialized()) {
        if (dst.width() != src.width() || dst.height() != src.height() || dst.depth() != src.depth() ||
            dst.channels() != src.channels())
            return ZORV_NOT_SUPPORTED_MODE_ERROR;
    } else {
        const ZorvStatus st =
            dst.create(src.width(), src.height(), src.isSigned() ? -src.depth() : src.depth(), src.channels());
        if (st != ZORV_SUCCESS) return st;
    }
    switch (src.type()) {
        case ZORV_8UC1: return zorv_gamma<Zorv8u, 1, 255>(src, dst, gamma, s);
        case ZORV_8UC3: return zorv_gamma<Zorv8u, 3, 255>(src, dst, gamma, s);
        case ZORV_16UC1: return zorv_gamma<Zorv16u, 1, 65535>(src, dst, gamma, s);
        case ZORV_16UC3: return zorv_gamma<Zorv16u, 3, 65535>(src, dst, gamma, s);
        default: return ZORV_NOT_SUPPORTED_MODE_ERROR;
    }
}

}  // namespace colorOperations
}  // namespace zorv
