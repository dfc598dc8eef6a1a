// Convolution with a ZorvFilter: the whole image, or the pixels of a region
// while the others are copied or left alone.
//
// One thread computes one output pixel.  The source is read through a
// clamped, point-sampled view (tex8u, tex16u or tex32f by depth; a
// three-channel image is a view three times as wide, so the clamp acts on
// samples), and the coefficients travel with the launch in the kernel's
// `coeffs` block of 512 floats, row-major: every launch carries its own
// filter, and launches on different streams never share one.
#include <climits>
#include <cstring>

#include "zorvif.h"
#include "zorvInternals.h"
#include "filterInternal.h"
#include "filterRows_cpu.h"

namespace {

using zorv::filtering::convolvePixel;
using zorv::filtering::fetchInside;
using zorv::rt::TexView2D;

constexpr int kMaxCoeffs = 512;

}  // namespace

// Thread (x, y) of a width x height image: every channel of the pixel,
// convolved.  `pitch` is the destination's row pitch in elements; `tex` is
// the source (width x channels samples by height rows); minVal and maxVal
// (converted to T) bound integer results.
template <typename T, int depth, int channels, bool saturate>
struct kernel_filter {
    T* dst;
    int width, height, pitch, fWidth, fHeight, anchorX, anchorY, minVal, maxVal;
    TexView2D<T> tex;
    float coeffs[kMaxCoeffs];
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        T* out = dst + static_cast<long long>(y) * pitch + static_cast<long long>(x) * channels;
        convolvePixel<T, channels, saturate>(tex, coeffs, width, height, fWidth, fHeight, anchorX, anchorY, x, y,
                                             static_cast<float>(static_cast<T>(minVal)),
                                             static_cast<float>(static_cast<T>(maxVal)), out);
    }
#if !defined(__CUDACC__)
    // Blocks of samples summed together in the kernel's order (filterRows_cpu.h).
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        const float lo = static_cast<float>(static_cast<T>(minVal)), hi = static_cast<float>(static_cast<T>(maxVal));
        const zorv::rt::cpu::GenericPixel<kernel_filter> pixel{this};
        if constexpr (saturate)
            zorv::filtering::cpu::convolveRowsSaturated<T, channels>(tex, dst, pitch, width, coeffs, fWidth, fHeight,
                                                                     anchorX, anchorY, y0, y1, lo, hi, pixel);
        else
            zorv::filtering::cpu::convolveRows<T, channels>(
                tex, dst, pitch, width, coeffs, fWidth, fHeight, anchorX, anchorY, y0, y1,
                [](float v) { return static_cast<T>(v); }, pixel);
    }
#endif
};

// As kernel_filter for the pixels with offX1 <= x <= offX2 and
// offY1 <= y <= offY2; a pixel outside receives the source pixel when
// copyOutliers is true and is not written otherwise.
template <typename T, int depth, int channels, bool saturate>
struct kernel_filter_r {
    T* dst;
    int width, height, pitch, fWidth, fHeight, anchorX, anchorY, offX1, offY1, offX2, offY2, minVal, maxVal;
    bool copyOutliers;
    TexView2D<T> tex;
    float coeffs[kMaxCoeffs];
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        T* out = dst + static_cast<long long>(y) * pitch + static_cast<long long>(x) * channels;
        if (x < offX1 || x > offX2 || y < offY1 || y > offY2) {
            if (copyOutliers)
                for (int c = 0; c < channels; ++c) out[c] = fetchInside(tex, static_cast<long long>(x) * channels + c, y);
            return;
        }
        convolvePixel<T, channels, saturate>(tex, coeffs, width, height, fWidth, fHeight, anchorX, anchorY, x, y,
                                             static_cast<float>(static_cast<T>(minVal)),
                                             static_cast<float>(static_cast<T>(maxVal)), out);
    }
};

#if !defined(__CUDACC__)
std::atomic<long long>& zorv::filtering::cpu::separableFallbacks() {
    static std::atomic<long long> count{0};
    return count;
}
std::atomic<bool>& zorv::filtering::cpu::separableFma() {
    static std::atomic<bool> allowed{true};
    return allowed;
}
std::atomic<bool>& zorv::filtering::cpu::separableWide() {
    static std::atomic<bool> allowed{true};
    return allowed;
}
std::atomic<bool>& zorv::filtering::cpu::separableAvx2() {
    static std::atomic<bool> allowed{true};
    return allowed;
}
std::atomic<bool>& zorv::filtering::cpu::separableVbmi() {
    static std::atomic<bool> allowed{true};
    return allowed;
}
#endif

template struct kernel_filter<unsigned char, 8, 1, true>;
template struct kernel_filter<unsigned char, 8, 3, true>;
template struct kernel_filter<unsigned short, 16, 1, true>;
template struct kernel_filter<unsigned short, 16, 3, true>;
template struct kernel_filter<float, 32, 1, false>;
template struct kernel_filter<float, 32, 3, false>;
template struct kernel_filter_r<unsigned char, 8, 1, true>;
template struct kernel_filter_r<unsigned char, 8, 3, true>;
template struct kernel_filter_r<unsigned short, 16, 1, true>;
template struct kernel_filter_r<unsigned short, 16, 3, true>;
template struct kernel_filter_r<float, 32, 1, false>;
template struct kernel_filter_r<float, 32, 3, false>;

namespace {

int clampToInt(long long v) { return v < INT_MIN ? INT_MIN : (v > INT_MAX ? INT_MAX : static_cast<int>(v)); }

// Whether the filter's coefficients fit a kernel's block of 512.  A filter
// without coefficients (empty, or a size below 1) fits: it gives a 0 x 0
// window, so every filtered pixel is the sum of nothing.
bool hasCoeffs(const ZorvFilter& filter) { return filter.coeffs() && filter.width() > 0 && filter.height() > 0; }
bool fits(const ZorvFilter& filter) {
    return !hasCoeffs(filter) || static_cast<long long>(filter.width()) * filter.height() <= kMaxCoeffs;
}

// The set-up both kernels share: the filter (which fits), the destination,
// its pitch in elements, the bounds and the source view.
template <typename K, typename T>
void setUp(K& k, const ZorvFilter& filter, T* dst, int width, int height, int pitch, int minVal, int maxVal,
           const TexView2D<T>& tex) {
    const bool has = hasCoeffs(filter);
    std::memset(k.coeffs, 0, sizeof k.coeffs);
    k.fWidth = has ? filter.width() : 0;
    k.fHeight = has ? filter.height() : 0;
    if (has)
        std::memcpy(k.coeffs, filter.coeffs(),
                    static_cast<std::size_t>(k.fWidth) * static_cast<std::size_t>(k.fHeight) * sizeof(float));
    k.anchorX = filter.anchor().x;
    k.anchorY = filter.anchor().y;
    k.dst = dst;
    k.width = width;
    k.height = height;
    k.pitch = pitch;
    k.minVal = minVal;
    k.maxVal = maxVal;
    k.tex = tex;
}

// One convolution launch with a pitch (bytes) per image; roi null for the
// whole-image form.  Arguments are refused before anything is copied or
// queued; a source overlapping the destination is then read from a copy.
template <typename T, int depth, int channels, bool saturate>
ZorvStatus convolve(const T* src, long long srcPitch, T* dst, long long dstPitch, int width, int height,
                    Zorv32s dataBits, const ZorvFilter& filter, const ZorvRect* roi, bool copyOutliers,
                    zorvStream_t stream) {
    TexView2D<T> tex;
    if (!zorv::filtering::bindView(tex, src, static_cast<long long>(width) * channels, height, srcPitch))
        return ZORV_TEXTURE_BIND_ERROR;
    if (!fits(filter)) return ZORV_INVALID_ARG_ERROR;
    if (!dst) return ZORV_NULL_POINTER_ERROR;
    const long long rowBytes = static_cast<long long>(width) * channels * static_cast<long long>(sizeof(T));
    zorv::filtering::SourceCopy copy;
    if (zorv::filtering::overlaps(src, zorv::filtering::spanBytes(srcPitch, rowBytes, height), dst,
                                  zorv::filtering::spanBytes(dstPitch, rowBytes, height))) {
        const ZorvStatus st = copy.take(src, srcPitch, rowBytes, height, stream);
        if (st != ZORV_SUCCESS) return st;
        if (!zorv::filtering::bindView(tex, copy.get(), static_cast<long long>(width) * channels, height,
                                       copy.pitch()))
            return ZORV_TEXTURE_BIND_ERROR;
    }
    const int minVal = 0, maxVal = saturate ? zorv::filtering::maxForDataBits(dataBits) : 0;
    const int pitch = static_cast<int>(dstPitch / static_cast<long long>(sizeof(T)));
    const dim3 block(16, 16);
    const dim3 grid = __zorvGetGrid(width, height, block);
    if (!roi) {
        kernel_filter<T, depth, channels, saturate> k{};
        setUp(k, filter, dst, width, height, pitch, minVal, maxVal, tex);
        return __zorvLaunch(grid, block, stream, k);
    }
    kernel_filter_r<T, depth, channels, saturate> k{};
    setUp(k, filter, dst, width, height, pitch, minVal, maxVal, tex);
    // Inclusive bounds; a region reaching past the int range keeps its
    // meaning (every pixel on that side is inside).
    k.offX1 = roi->x;
    k.offY1 = roi->y;
    k.offX2 = clampToInt(static_cast<long long>(roi->x) + roi->width - 1);
    k.offY2 = clampToInt(static_cast<long long>(roi->y) + roi->height - 1);
    k.copyOutliers = copyOutliers;
    return __zorvLaunch(grid, block, stream, k);
}

}  // namespace

// ---------------------------------------------------------------- lower level

template <int channels>
ZorvStatus zorv_filter_8u(Zorv8u* src, Zorv8u* dst, int width, int height, int pitch, Zorv32s dataBits,
                          const ZorvFilter& filter, zorvStream_t stream) {
    return convolve<unsigned char, 8, channels, true>(src, pitch, dst, pitch, width, height, dataBits, filter, nullptr,
                                                      false, stream);
}
template <int channels>
ZorvStatus zorv_filter_16u(Zorv16u* src, Zorv16u* dst, int width, int height, int pitch, Zorv32s dataBits,
                           const ZorvFilter& filter, zorvStream_t stream) {
    return convolve<unsigned short, 16, channels, true>(src, pitch, dst, pitch, width, height, dataBits, filter,
                                                        nullptr, false, stream);
}
template <int channels>
ZorvStatus zorv_filter_32f(Zorv32f* src, Zorv32f* dst, int width, int height, int pitch, Zorv32s dataBits,
                           const ZorvFilter& filter, zorvStream_t stream) {
    return convolve<float, 32, channels, false>(src, pitch, dst, pitch, width, height, dataBits, filter, nullptr,
                                                false, stream);
}
template <int channels>
ZorvStatus zorv_filter_8u_r(Zorv8u* src, Zorv8u* dst, int width, int height, int pitch, Zorv32s dataBits,
                            const ZorvFilter& filter, const ZorvRect& roi, bool copyOutliers, zorvStream_t stream) {
    return convolve<unsigned char, 8, channels, true>(src, pitch, dst, pitch, width, height, dataBits, filter, &roi,
                                                      copyOutliers, stream);
}
template <int channels>
ZorvStatus zorv_filter_16u_r(Zorv16u* src, Zorv16u* dst, int width, int height, int pitch, Zorv32s dataBits,
                             const ZorvFilter& filter, const ZorvRect& roi, bool copyOutliers, zorvStream_t stream) {
    return convolve<unsigned short, 16, channels, true>(src, pitch, dst, pitch, width, height, dataBits, filter, &roi,
                                                        copyOutliers, stream);
}
template <int channels>
ZorvStatus zorv_filter_32f_r(Zorv32f* src, Zorv32f* dst, int width, int height, int pitch, Zorv32s dataBits,
                             const ZorvFilter& filter, const ZorvRect& roi, bool copyOutliers, zorvStream_t stream) {
    return convolve<float, 32, channels, false>(src, pitch, dst, pitch, width, height, dataBits, filter, &roi,
                                                copyOutliers, stream);
}

#define ZORV_FILTER_INSTANCES(ch)                                                                                   \
    template ZorvStatus zorv_filter_8u<ch>(Zorv8u*, Zorv8u*, int, int, int, Zorv32s, const ZorvFilter&,            \
                                           zorvStream_t);                                                           \
    template ZorvStatus zorv_filter_16u<ch>(Zorv16u*, Zorv16u*, int, int, int, Zorv32s, const ZorvFilter&,         \
                                            zorvStream_t);                                                          \
    template ZorvStatus zorv_filter_32f<ch>(Zorv32f*, Zorv32f*, int, int, int, Zorv32s, const ZorvFilter&,         \
                                            zorvStream_t);                                                          \
    template ZorvStatus zorv_filter_8u_r<ch>(Zorv8u*, Zorv8u*, int, int, int, Zorv32s, const ZorvFilter&,          \
                                             const ZorvRect&, bool, zorvStream_t);                                  \
    template ZorvStatus zorv_filter_16u_r<ch>(Zorv16u*, Zorv16u*, int, int, int, Zorv32s, const ZorvFilter&,       \
                                              const ZorvRect&, bool, zorvStream_t);                                 \
    template ZorvStatus zorv_filter_32f_r<ch>(Zorv32f*, Zorv32f*, int, int, int, Zorv32s, const ZorvFilter&,       \
                                              const ZorvRect&, bool, zorvStream_t);
ZORV_FILTER_INSTANCES(1)
ZORV_FILTER_INSTANCES(3)
#undef ZORV_FILTER_INSTANCES

// ---------------------------------------------------------------- public

namespace {

// The checks and the dispatch both public forms share; roi null for the
// whole image.
ZorvStatus filterDispatch(const ZorvImage& src, ZorvImage& dst, const ZorvRect* roi, const ZorvFilter& filter,
                          bool copyOutliers, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (&dst == &src) return ZORV_INPLACE_OP_NOT_SUPPORTED;
    if (!fits(filter)) return ZORV_INVALID_ARG_ERROR;
    const zorvStream_t s = __zorvStream(stream);
    if (dst.isInitialized()) {
        if (dst.width() != src.width() || dst.height() != src.height() || dst.depth() != src.depth() ||
            dst.channels() != src.channels())
            return ZORV_NOT_SUPPORTED_MODE_ERROR;
    } else {
        const ZorvStatus created = dst.create(src.size(), src.type());
        if (created != ZORV_SUCCESS) return created;
        if (!dst.isInitialized()) return ZORV_MEM_ALLOC_ERR;
    }
    // Each image is addressed with its own pitch: a destination created with
    // a pitch of its own is served, never overrun.
    const int w = src.width(), h = src.height(), bits = src.dataBits();
    const long long sp = src.pitch(), dp = dst.pitch();
    switch (src.type()) {
        case ZORV_8UC1:
            return convolve<unsigned char, 8, 1, true>(src.ptr<Zorv8u>(), sp, dst.ptr<Zorv8u>(), dp, w, h, bits,
                                                       filter, roi, copyOutliers, s);
        case ZORV_8UC3:
            return convolve<unsigned char, 8, 3, true>(src.ptr<Zorv8u>(), sp, dst.ptr<Zorv8u>(), dp, w, h, bits,
                                                       filter, roi, copyOutliers, s);
        case ZORV_16UC1:
            return convolve<unsigned short, 16, 1, true>(src.ptr<Zorv16u>(), sp, dst.ptr<Zorv16u>(), dp, w, h, bits,
                                                         filter, roi, copyOutliers, s);
        case ZORV_16UC3:
            return convolve<unsigned short, 16, 3, true>(src.ptr<Zorv16u>(), sp, dst.ptr<Zorv16u>(), dp, w, h, bits,
                                                         filter, roi, copyOutliers, s);
        case ZORV_32FC1:
            return convolve<float, 32, 1, false>(src.ptr<Zorv32f>(), sp, dst.ptr<Zorv32f>(), dp, w, h, 0, filter, roi,
                                                 copyOutliers, s);
        case ZORV_32FC3:
            return convolve<float, 32, 3, false>(src.ptr<Zorv32f>(), sp, dst.ptr<Zorv32f>(), dp, w, h, 0, filter, roi,
                                                 copyOutliers, s);
        default: return ZORV_TYPE_NOT_SUPPORTED_ERROR;
    }
}

}  // namespace

namespace zorv {
namespace imageFiltering {

ZorvStatus imageFilter(const ZorvImage& src, ZorvImage& dst, const ZorvFilter& filter, const ZorvStream& stream) {
    return filterDispatch(src, dst, nullptr, filter, false, stream);
}

ZorvStatus imageFilter(const ZorvImage& src, ZorvImage& dst, const ZorvRect& roi, const ZorvFilter& filter,
                       bool copyOutliers, const ZorvStream& stream) {
    return filterDispatch(src, dst, &roi, filter, copyOutliers, stream);
}

}  // namespace imageFiltering
}  // namespace zorv
