// Per-channel range thresholds of 8- and 16-bit images.
#include <cmath>
#include <limits>

#include "zorvde.h"
#include "zorvInternals.h"

// A sample s becomes the type's maximum when minVal <= s <= maxVal (both
// bounds inclusive, compared in single precision) and 0 otherwise; a NaN
// bound matches nothing.  Pitches in elements, each image its own.
#if !defined(__CUDACC__)
// CPU bodies of the two kernels.  For an integer sample s (exact in single
// precision below 2^24), minVal <= s <= maxVal holds exactly when
// lo <= s <= hi, with lo the least sample value not below minVal and hi the
// greatest not above maxVal; a NaN bound, or bounds with no sample value
// between them, give lo = 1 > hi = 0, which nothing satisfies.  The integer
// test vectorises on the samples' own width.
template <typename T>
struct ThreshRange {
    T lo, hi;
};
template <typename T>
inline ThreshRange<T> threshRange(float minVal, float maxVal) {
    const float top = static_cast<float>(std::numeric_limits<T>::max());
    const ThreshRange<T> none{1, 0};
    if (!(minVal == minVal) || !(maxVal == maxVal) || minVal > top || maxVal < 0.f) return none;
    const float lo = minVal <= 0.f ? 0.f : std::ceil(minVal);
    const float hi = maxVal >= top ? top : std::floor(maxVal);
    if (lo > hi) return none;
    return ThreshRange<T>{static_cast<T>(lo), static_cast<T>(hi)};
}
#endif

template <typename T>
struct kernel_thresh_c1 {
    const T* pSrc;
    T* pDst;
    int width, height, srcPitch, dstPitch;
    float minVal, maxVal;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const float v = static_cast<float>(pSrc[static_cast<long long>(y) * srcPitch + x]);
        pDst[static_cast<long long>(y) * dstPitch + x] =
            (v >= minVal && v <= maxVal) ? static_cast<T>(~static_cast<T>(0)) : static_cast<T>(0);
    }
#if !defined(__CUDACC__)
    void cpuRows(int y0, int y1) const {
        const ThreshRange<T> r = threshRange<T>(minVal, maxVal);
        const T lo = r.lo, hi = r.hi, on = static_cast<T>(~static_cast<T>(0));
        const T* const src = pSrc;
        T* const dst = pDst;
        const int w = width, sp = srcPitch, dp = dstPitch;
        for (int y = y0; y < y1; ++y) {
            const T* s = src + static_cast<long long>(y) * sp;
            T* d = dst + static_cast<long long>(y) * dp;
            for (int x = 0; x < w; ++x) d[x] = ((s[x] >= lo) & (s[x] <= hi)) ? on : static_cast<T>(0);
        }
    }
#endif
};

template <typename T>
struct kernel_thresh_c3 {
    const T* pSrc;
    T* pDst;
    int width, height, srcPitch, dstPitch;
    float rmin, rmax, gmin, gmax, bmin, bmax;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const T* s = pSrc + static_cast<long long>(y) * srcPitch + 3 * x;
        T* d = pDst + static_cast<long long>(y) * dstPitch + 3 * x;
        const T on = static_cast<T>(~static_cast<T>(0));
        const float v0 = static_cast<float>(s[0]), v1 = static_cast<float>(s[1]), v2 = static_cast<float>(s[2]);
        d[0] = (v0 >= rmin && v0 <= rmax) ? on : static_cast<T>(0);
        d[1] = (v1 >= gmin && v1 <= gmax) ? on : static_cast<T>(0);
        d[2] = (v2 >= bmin && v2 <= bmax) ? on : static_cast<T>(0);
    }
#if !defined(__CUDACC__)
    // The row is taken as one run of 3 x width samples against bounds that
    // repeat every three samples, in blocks of a whole number of vectors.
    void cpuRows(int y0, int y1) const {
        const ThreshRange<T> r[3] = {threshRange<T>(rmin, rmax), threshRange<T>(gmin, gmax),
                                     threshRange<T>(bmin, bmax)};
        constexpr int block = 96 / static_cast<int>(sizeof(T));   // a multiple of 3 and of the vector lanes
        T lo[block], hi[block];
        for (int j = 0; j < block; ++j) {
            lo[j] = r[j % 3].lo;
            hi[j] = r[j % 3].hi;
        }
        const T on = static_cast<T>(~static_cast<T>(0)), off = static_cast<T>(0);
        const T* const src = pSrc;
        T* const dst = pDst;
        const int n = 3 * width, sp = srcPitch, dp = dstPitch;
        for (int y = y0; y < y1; ++y) {
            const T* s = src + static_cast<long long>(y) * sp;
            T* d = dst + static_cast<long long>(y) * dp;
            int i = 0;
            for (; i + block <= n; i += block)
                for (int j = 0; j < block; ++j) d[i + j] = ((s[i + j] >= lo[j]) & (s[i + j] <= hi[j])) ? on : off;
            for (int j = 0; i < n; ++i, ++j) d[i] = ((s[i] >= lo[j]) & (s[i] <= hi[j])) ? on : off;
        }
    }
#endif
};

namespace {

dim3 threshGrid(int width, int height) {
    return dim3((static_cast<unsigned>(width) + 15) / 16, (static_cast<unsigned>(height) + 15) / 16);
}

template <typename T>
ZorvStatus thresh1(const T* src, T* dst, int width, int height, int srcPitch, int dstPitch, Zorv64f minThresh,
                   Zorv64f maxThresh, zorvStream_t stream) {
    kernel_thresh_c1<T> k{src,
                          dst,
                          width,
                          height,
                          srcPitch / static_cast<int>(sizeof(T)),
                          dstPitch / static_cast<int>(sizeof(T)),
                          static_cast<float>(minThresh),
                          static_cast<float>(maxThresh)};
    return __zorvLaunch(threshGrid(width, height), dim3(16, 16), stream, k);
}

template <typename T>
ZorvStatus thresh3(const T* src, T* dst, int width, int height, int srcPitch, int dstPitch, const Zorv64f* minThresh,
                   const Zorv64f* maxThresh, zorvStream_t stream) {
    if (!minThresh || !maxThresh) return ZORV_NULL_POINTER_ERROR;
    kernel_thresh_c3<T> k{src,
                          dst,
                          width,
                          height,
                          srcPitch / static_cast<int>(sizeof(T)),
                          dstPitch / static_cast<int>(sizeof(T)),
                          static_cast<float>(minThresh[0]),
                          static_cast<float>(maxThresh[0]),
                          static_cast<float>(minThresh[1]),
                          static_cast<float>(maxThresh[1]),
                          static_cast<float>(minThresh[2]),
                          static_cast<float>(maxThresh[2])};
    return __zorvLaunch(threshGrid(width, height), dim3(16, 16), stream, k);
}

}  // namespace

ZorvStatus zorv_thresh_8u_c1(unsigned char* src, unsigned char* dst, int width, int height, int pitch,
                             Zorv64f minThresh, Zorv64f maxThresh, zorvStream_t stream) {
    return thresh1<unsigned char>(src, dst, width, height, pitch, pitch, minThresh, maxThresh, stream);
}
ZorvStatus zorv_thresh_16u_c1(unsigned short* src, unsigned short* dst, int width, int height, int pitch,
                              Zorv64f minThresh, Zorv64f maxThresh, zorvStream_t stream) {
    return thresh1<unsigned short>(src, dst, width, height, pitch, pitch, minThresh, maxThresh, stream);
}
ZorvStatus zorv_thresh_8u_c3(unsigned char* src, unsigned char* dst, int width, int height, int pitch,
                             const Zorv64f* minThresh, const Zorv64f* maxThresh, zorvStream_t stream) {
    return thresh3<unsigned char>(src, dst, width, height, pitch, pitch, minThresh, maxThresh, stream);
}
ZorvStatus zorv_thresh_16u_c3(unsigned short* src, unsigned short* dst, int width, int height, int pitch,
                              const Zorv64f* minThresh, const Zorv64f* maxThresh, zorvStream_t stream) {
    return thresh3<unsigned short>(src, dst, width, height, pitch, pitch, minThresh, maxThresh, stream);
}

namespace zorv {
namespace dataExchange {

ZorvStatus threshold(const ZorvImage& src, ZorvImage& dst, const ZorvScalar& minThresh, const ZorvScalar& maxThresh,
                     const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const zorvStream_t s = __zorvStream(stream);
    if (dst.isInitialized()) {
        if (dst.width() != src.width() || dst.height() != src.height() || dst.depth() != src.depth() ||
            dst.channels() != src.channels())
            return ZORV_NOT_SUPPORTED_MODE_ERROR;
    } else {
        const ZorvStatus st = dst.create(src.width(), src.height(), src.type());
        if (st != ZORV_SUCCESS) return st;
    }
    const int w = src.width(), h = src.height(), sp = src.pitch(), dp = dst.pitch();
    switch (src.type()) {
        case ZORV_8UC1:
            return thresh1<unsigned char>(src.ptr<unsigned char>(), dst.ptr<unsigned char>(), w, h, sp, dp,
                                          minThresh[0], maxThresh[0], s);
        case ZORV_16UC1:
            return thresh1<unsigned short>(src.ptr<unsigned short>(), dst.ptr<unsigned short>(), w, h, sp, dp,
                                           minThresh[0], maxThresh[0], s);
        case ZORV_8UC3:
            return thresh3<unsigned char>(src.ptr<unsigned char>(), dst.ptr<unsigned char>(), w, h, sp, dp,
                                          minThresh.vals(), maxThresh.vals(), s);
        case ZORV_16UC3:
            return thresh3<unsigned short>(src.ptr<unsigned short>(), dst.ptr<unsigned short>(), w, h, sp, dp,
                                           minThresh.vals(), maxThresh.vals(), s);
        default: return ZORV_NOT_SUPPORTED_MODE_ERROR;
    }
}

}  // namespace dataExchange
}  // namespace zorv
