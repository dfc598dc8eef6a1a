// Colour picking: pixels of an 8-bit BGR image in which one primary
// dominates the two others by more than a threshold are kept, the others
// turn gray.
#include "colorInternal.h"
#include "zorvco.h"
#if !defined(__CUDACC__)
#include "pointRows_cpu.h"
#endif

#if !defined(__CUDACC__)
std::atomic<bool>& zorv::color::cpu::widePickBlocks() {
    static std::atomic<bool> on{true};
    return on;
}
#endif

// Pitch in bytes, one for both images.  A colour that is no ZorvColor value
// (the callers refuse it) keeps nothing.
struct kernel_colorpick_bgr_8u {
    Zorv8u* pSrc;
    Zorv8u* pDst;
    Zorv32s width, height;
    size_t pitch;
    ZorvColor color;
    float threshold;
    size_t dstPitch;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const Zorv8u* s = pSrc + static_cast<size_t>(y) * pitch + 3 * static_cast<size_t>(x);
        Zorv8u* d = pDst + static_cast<size_t>(y) * dstPitch + 3 * static_cast<size_t>(x);
        const float b = s[0], g = s[1], r = s[2];
        float p = 0.f, q1 = 0.f, q2 = 0.f;
        bool known = true;
        switch (color) {
            case ZORV_COLOR_RED: p = r; q1 = g; q2 = b; break;
            case ZORV_COLOR_GREEN: p = g; q1 = r; q2 = b; break;
            case ZORV_COLOR_BLUE: p = b; q1 = r; q2 = g; break;
            default: known = false; break;
        }
        if (known && p > q1 && p > q2 && p - q1 > threshold && p - q2 > threshold) {
            const Zorv8u b0 = s[0], g0 = s[1], r0 = s[2];
            d[0] = b0;
            d[1] = g0;
            d[2] = r0;
            return;
        }
        const Zorv8u gray = zorv::dm::satCast<Zorv8u>(0.3f * r + 0.59f * g + 0.11f * b, 0.f, 255.f);
        d[0] = gray;
        d[1] = gray;
        d[2] = gray;
    }
#if !defined(__CUDACC__)
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        namespace c = zorv::color::cpu;
        switch (color) {
            case ZORV_COLOR_BLUE: c::pickRows<0>(pSrc, pitch, pDst, dstPitch, width, y0, y1, threshold); return;
            case ZORV_COLOR_GREEN: c::pickRows<1>(pSrc, pitch, pDst, dstPitch, width, y0, y1, threshold); return;
            case ZORV_COLOR_RED: c::pickRows<2>(pSrc, pitch, pDst, dstPitch, width, y0, y1, threshold); return;
            default: break;
        }
        for (int y = y0; y < y1; ++y) {   // a colour the callers refuse: every pixel gray
            ZorvThread t;
            t.gy = y;
            for (t.gx = 0; t.gx < width; ++t.gx) (*this)(t);
        }
    }
#endif
};

namespace {

bool knownColor(ZorvColor c) { return c == ZORV_COLOR_RED || c == ZORV_COLOR_GREEN || c == ZORV_COLOR_BLUE; }

ZorvStatus colorPick(Zorv8u* pSrc, Zorv8u* pDst, int width, int height, int srcPitch, int dstPitch,
                     ZorvChannelSeq channelSeq, ZorvColor color, float thresh, zorvStream_t stream) {
    if (!knownColor(color)) return ZORV_INVALID_ARG_ERROR;
    if (channelSeq != ZORV_CHANNEL_SEQ_BGR) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    return zorv::color::launch2D(width, height, stream,
                                 kernel_colorpick_bgr_8u{pSrc, pDst, width, height, static_cast<size_t>(srcPitch),
                                                         color, thresh, static_cast<size_t>(dstPitch)});
}

}  // namespace

ZorvStatus zorv_colorPick_8u_c3(Zorv8u* pSrc, Zorv8u* pDst, Zorv32s width, Zorv32s height, Zorv32s pitch,
                                ZorvChannelSeq channelSeq, ZorvColor color, float thresh, zorvStream_t stream) {
    return colorPick(pSrc, pDst, width, height, pitch, pitch, channelSeq, color, thresh, stream);
}

namespace zorv {
namespace colorOperations {

ZorvStatus colorPick(const ZorvImage& src, ZorvImage& dst, const ZorvColor color, const Zorv32f threshold,
                     const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (src.channels() != 3) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
    const zorvStream_t s = __zorvStream(stream);
    if (!knownColor(color)) return ZORV_INVALID_ARG_ERROR;
    const ZorvStatus prepared = zorv::color::prepareLike(src, dst);
    if (prepared != ZORV_SUCCESS) return prepared;
    if (src.depth() != 8) return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    return ::colorPick(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), src.width(), src.height(), src.pitch(), dst.pitch(),
                       src.channelSeq(), color, threshold, s);
}

}  // namespace colorOperations
}  // namespace zorv
