// Border masks: a copy of the image with a frame of given widths painted in
// a mask colour.  Source and destination may be the same image.
#include "colorInternal.h"
#include "zorvco.h"
#if !defined(__CUDACC__)
#include "pointRows_cpu.h"
#endif

// Pixel (x, y) is in the frame when x < left, x >= width - right, y < top
// or y >= height - bottom; there channel k becomes mask_r, mask_g, mask_b
// (k = 0, 1, 2), elsewhere the source pixel is copied.  Pitches in elements.
template <typename T, int channels>
struct kernel_borderMask {
    T* pSrc;
    T* pDst;
    int width, height, pitch;
    int top, bottom, left, right;
    T mask_r, mask_g, mask_b;
    int dstPitch;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const T* s = pSrc + zorv::color::rowOffset(y, pitch) + channels * x;
        T* d = pDst + zorv::color::rowOffset(y, dstPitch) + channels * x;
        const bool frame = x < left || x >= width - right || y < top || y >= height - bottom;
        if (channels == 1) {
            d[0] = frame ? mask_r : s[0];
        } else {
            d[0] = frame ? mask_r : s[0];
            d[1] = frame ? mask_g : s[1];
            d[2] = frame ? mask_b : s[2];
        }
    }
#if !defined(__CUDACC__)
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        const T mask[3] = {mask_r, mask_g, mask_b};
        zorv::color::cpu::borderRows<T, channels>(pSrc, pitch, pDst, dstPitch, width, height, top, bottom, left, right,
                                                  mask, y0, y1);
    }
#endif
};

namespace {

// A mask value as a sample: truncated toward zero, negative values 0, the
// low 8 or 16 bits kept (256 gives 0 in an 8-bit image).
template <typename T>
T maskSample(Zorv32f v) {
    return static_cast<T>(zorv::dm::toUIntSat(v) & (sizeof(T) == 1 ? 0xFFu : 0xFFFFu));
}

// Frame widths from 0 up to a sum no larger than the image.
bool frameFits(int width, int height, int top, int bottom, int left, int right) {
    return top >= 0 && bottom >= 0 && left >= 0 && right >= 0 && static_cast<long long>(left) + right <= width &&
           static_cast<long long>(top) + bottom <= height;
}

// Pitches in bytes.
template <typename T>
ZorvStatus borderMask(T* src, T* dst, int width, int height, int srcPitch, int dstPitch, int top, int bottom,
                      int left, int right, int nChannels, const Zorv32f* mask, zorvStream_t stream) {
    if (!mask) return ZORV_NULL_POINTER_ERROR;
    if (!frameFits(width, height, top, bottom, left, right)) return ZORV_INVALID_ARG_ERROR;
    const int sp = srcPitch / static_cast<int>(sizeof(T)), dp = dstPitch / static_cast<int>(sizeof(T));
    if (nChannels == 1) {
        const T m = maskSample<T>(mask[0]);
        return zorv::color::launch2D(width, height, stream,
                                     kernel_borderMask<T, 1>{src, dst, width, height, sp, top, bottom, left, right, m,
                                                             m, m, dp});
    }
    if (nChannels == 3) {
        return zorv::color::launch2D(width, height, stream,
                                     kernel_borderMask<T, 3>{src, dst, width, height, sp, top, bottom, left, right,
                                                             maskSample<T>(mask[0]), maskSample<T>(mask[1]),
                                                             maskSample<T>(mask[2]), dp});
    }
    return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
}

}  // namespace

ZorvStatus zorv_borderMask_8u(Zorv8u* src, Zorv8u* dst, int width, int height, int pitch, int top, int bottom,
                              int left, int right, int nChannels, const Zorv32f* mask, zorvStream_t stream) {
    return borderMask(src, dst, width, height, pitch, pitch, top, bottom, left, right, nChannels, mask, stream);
}

ZorvStatus zorv_borderMask_16u(Zorv16u* src, Zorv16u* dst, int width, int height, int pitch, int top, int bottom,
                               int left, int right, int nChannels, const Zorv32f* mask, zorvStream_t stream) {
    return borderMask(src, dst, width, height, pitch, pitch, top, bottom, left, right, nChannels, mask, stream);
}

namespace zorv {
namespace colorOperations {

ZorvStatus borderMask(const ZorvImage& src, ZorvImage& dst, Zorv32s top, Zorv32s bottom, Zorv32s left,
                      Zorv32s right, const Zorv32f* mask, const ZorvStream& stream) {
    if (!mask) return ZORV_NULL_POINTER_ERROR;
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const zorvStream_t s = __zorvStream(stream);
    if (!frameFits(src.width(), src.height(), top, bottom, left, right)) return ZORV_INVALID_ARG_ERROR;
    const ZorvStatus prepared = zorv::color::prepareLike(src, dst);
    if (prepared != ZORV_SUCCESS) return prepared;
    const int w = src.width(), h = src.height(), c = src.channels();
    switch (src.depth()) {
        case 8:
            return ::borderMask(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), w, h, src.pitch(), dst.pitch(), top, bottom,
                                left, right, c, mask, s);
        case 16:
            return ::borderMask(src.ptr<Zorv16u>(), dst.ptr<Zorv16u>(), w, h, src.pitch(), dst.pitch(), top, bottom,
                                left, right, c, mask, s);
        default: return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    }
}

}  // namespace colorOperations
}  // namespace zorv
