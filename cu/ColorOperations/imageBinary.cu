// Black-and-white 8-bit images from a threshold on the sample or the
// luminance.
#include "zorvInternals.h"
#include "zorvco.h"

// dst = 255 where v >= threshold, else 0.  Element pitches: `pitch` the
// source's, `dstPitch` the destination's.
struct imageBinary_kernel_8uC1 {
    Zorv8u* src;
    Zorv8u* dst;
    int width, height, pitch;
    Zorv8u threshold;
    int dstPitch;
    ZORV_PIXEL_KERNEL;

    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        dst[static_cast<long long>(y) * dstPitch + x] =
            src[static_cast<long long>(y) * pitch + x] >= threshold ? 255 : 0;
    }
};

// Luminance 0.3 R + 0.59 G + 0.11 B truncated to an integer; R is channel 0
// in RGB order and channel 2 in BGR order.
template <ZorvChannelSeq seq>
struct imageBinary_8u_c3_kernel {
    Zorv8u* src;
    Zorv8u* dst;
    int width, height, spitch, dpitch;
    Zorv8u threshold;
    ZORV_PIXEL_KERNEL;

    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const Zorv8u* p = src + static_cast<long long>(y) * spitch + 3 * x;
        const float r = static_cast<float>(seq == ZORV_CHANNEL_SEQ_RGB ? p[0] : p[2]);
        const float g = static_cast<float>(p[1]);
        const float b = static_cast<float>(seq == ZORV_CHANNEL_SEQ_RGB ? p[2] : p[0]);
        const int lum = static_cast<int>(0.3f * r + 0.59f * g + 0.11f * b);
        dst[static_cast<long long>(y) * dpitch + x] = lum >= threshold ? 255 : 0;
    }
};

namespace {

Zorv8u levelOf(Zorv32f level) { return __zorvSaturate<float, Zorv8u>(level * 255.0f, 0, 255); }

ZorvStatus binaryC1(Zorv8u* src, Zorv8u* dst, int width, int height, int srcPitch, int dstPitch, Zorv32f level,
                    zorvStream_t stream) {
    const dim3 block(16, 16);
    const dim3 grid = __zorvGetGrid(width, height, block);
    __zorvLaunch(grid, block, stream,
                 imageBinary_kernel_8uC1{src, dst, width, height, srcPitch, levelOf(level), dstPitch});
    return ZORV_SUCCESS;
}

}  // namespace

ZorvStatus zorv_imageBinary_8u_C1(Zorv8u* src, Zorv8u* dst, Zorv32s width, Zorv32s height, Zorv32s pitch,
                                  Zorv32f level, zorvStream_t stream) {
    return binaryC1(src, dst, width, height, pitch, pitch, level, stream);
}

ZorvStatus zorv_imageBinary_8u_C3(Zorv8u* pSrc, Zorv8u* pDst, int width, int height, int srcPitch, int dstPitch,
                                  ZorvChannelSeq seq, Zorv32f level, zorvStream_t stream) {
    const Zorv8u threshold = levelOf(level);
    const dim3 block(16, 16);
    const dim3 grid = __zorvGetGrid(width, height, block);
    switch (seq) {
        case ZORV_CHANNEL_SEQ_RGB:
            __zorvLaunch(grid, block, stream,
                         imageBinary_8u_c3_kernel<ZORV_CHANNEL_SEQ_RGB>{pSrc, pDst, width, height, srcPitch,
                                                                         dstPitch, threshold});
            return ZORV_SUCCESS;
        case ZORV_CHANNEL_SEQ_BGR:
            __zorvLaunch(grid, block, stream,
                         imageBinary_8u_c3_kernel<ZORV_CHANNEL_SEQ_BGR>{pSrc, pDst, width, height, srcPitch,
                                                                         dstPitch, threshold});
            return ZORV_SUCCESS;
        default: return ZORV_NOT_SUPPORTED_MODE_ERROR;   // no luminance weights for this order
    }
}

namespace zorv {
namespace colorOperations {

ZorvStatus imageBinary(const ZorvImage& src, ZorvImage& dst, const Zorv32f threshold, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const zorvStream_t s = __zorvStream(stream);
    if (dst.isInitialized()) {
        if (dst.channels() != 1) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
        if (dst.width() != src.width() || dst.height() != src.height() || dst.depth() != src.depth())
            return ZORV_NOT_SUPPORTED_MODE_ERROR;
    } else {
        const ZorvStatus st = dst.create(src.width(), src.height(), src.isSigned() ? -src.depth() : src.depth(), 1);
        if (st != ZORV_SUCCESS) return st;
    }
    const Zorv32f thresh = __zorvSaturate<float, float>(threshold, 0.0f, 1.0f);
    switch (src.type()) {
        case ZORV_8UC1:
            return binaryC1(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), src.width(), src.height(), src.pitch(),
                            dst.pitch(), thresh, s);
        case ZORV_8UC3:
            return zorv_imageBinary_8u_C3(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), src.width(), src.height(),
                                          src.pitch(), dst.pitch(), src.channelSeq(), thresh, s);
        default: return ZORV_NOT_SUPPORTED_MODE_ERROR;
    }
}

}  // namespace colorOperations
}  // namespace zorv
