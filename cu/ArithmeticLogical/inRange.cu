// inRange.cu - range mask: 255 where a pixel lies in [minVal, maxVal], 0
// elsewhere, one byte per pixel.
#include <type_traits>

#include "zorvInternals.h"
#include "zorvKernel.h"
#include "zorval.h"
#include "zorv_scalarTables.h"

#if !defined(__CUDACC__)
#include "inRangeRows_cpu.h"
#endif

#if !defined(__CUDACC__)
std::atomic<bool>& zorv::arithmeticLogical::cpu::rangeMaskWide() {
    static std::atomic<bool> allowed{true};
    return allowed;
}
#endif

namespace zorv {
namespace arithmeticLogical {

namespace device {

// Three channels: marked when any channel is in range.  A NaN sample is
// never in range; minVal > maxVal marks nothing.
template <typename T, int channels>
struct kernel_inRange_single {
    const T* src;
    Zorv8u* dst;
    int width, height, spitch, dpitch;
    T minVal, maxVal;
    ZORV_PIXEL_KERNEL;
    ZORV_HD ZORV_INLINE void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const long long i = static_cast<long long>(y) * spitch + static_cast<long long>(x) * channels;
        bool inside = false;
        for (int c = 0; c < channels; ++c) {
            const T s = src[i + c];
            inside = inside | (minVal <= s && s <= maxVal);
        }
        dst[static_cast<long long>(y) * dpitch + x] = inside ? 255 : 0;
    }
#if !defined(__CUDACC__)
    // 8-bit three-channel rows: whole blocks of 32 pixels in AVX2 lanes
    // where the processor has them (inRangeRows_cpu.h), the rest through
    // the pixel loop the launcher would run.
    template <typename U = T, typename = std::enable_if_t<std::is_same<U, Zorv8u>::value && channels == 3>>
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        const bool lanes = cpu::rangeMaskLanes(), permutes = cpu::rangeMaskPermutes();
        ZorvThread t{};
        for (int y = y0; y < y1; ++y) {
            if (y >= height) break;   // never taken; lets the kernel's own test fold away
            int x = 0;
            if (permutes)
                x = cpu::rangeMaskBlocks64(src + static_cast<long long>(y) * spitch,
                                           dst + static_cast<long long>(y) * dpitch, minVal, maxVal, width);
            else if (lanes)
                x = cpu::rangeMaskBlocks(src + static_cast<long long>(y) * spitch,
                                         dst + static_cast<long long>(y) * dpitch, minVal, maxVal, width);
            t.gy = y;
            for (; x < width; ++x) {
                t.gx = x;
                (*this)(t);
            }
        }
    }
#endif
};

// A bound as the sample type: float unchanged; integer types take the bound
// truncated to an unsigned 32-bit value (negative and NaN give 0, too large
// gives the maximum) and keep its low bits, so 256 is 0 for 8-bit data.
template <typename T>
T bound(Zorv32f v) {
    if constexpr (std::is_floating_point<T>::value) {
        return v;
    } else {
        return static_cast<T>(zorv::dm::toUIntSat(v));
    }
}

}  // namespace device

template <typename T, int channels>
ZorvStatus kernel_inRange_single(const T* src, Zorv8u* dst, int width, int height, int spitch, int dpitch,
                                 const T minVal, const T maxVal, zorvStream_t stream) {
    const dim3 block(16, 16);
    return __zorvLaunch(__zorvGetGrid(width, height, block), block, stream,
                        device::kernel_inRange_single<T, channels>{src, dst, width, height, spitch, dpitch, minVal,
                                                                   maxVal});
}

template <typename T, int channels>
ZorvStatus zorv_inRange(const T* src, Zorv8u* dst, int width, int height, int spitch, int dpitch,
                        const Zorv32f minVal, const Zorv32f maxVal, zorvStream_t stream) {
    return kernel_inRange_single<T, channels>(src, dst, width, height, spitch, dpitch, device::bound<T>(minVal),
                                              device::bound<T>(maxVal), stream);
}

using detail::Px;
using detail::PxT;

#define ZORV_INST_INRANGE(S)                                                                                     \
    template ZorvStatus kernel_inRange_single<PxT<S>, Px<S>::channels>(const PxT<S>*, Zorv8u*, int, int, int, int, \
                                                                       const PxT<S>, const PxT<S>, zorvStream_t); \
    template ZorvStatus zorv_inRange<PxT<S>, Px<S>::channels>(const PxT<S>*, Zorv8u*, int, int, int, int,         \
                                                              const Zorv32f, const Zorv32f, zorvStream_t);
ZORV_INRANGE_ROWS(ZORV_INST_INRANGE)
#undef ZORV_INST_INRANGE

ZorvStatus inRange(const ZorvImage& src, const Zorv32f rangeMin, const Zorv32f rangeMax, ZorvImage& dst,
                   const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    // The mask overwrites samples other threads have still to read, except
    // when each pixel is exactly one byte.
    if (&dst == &src && src.type() != ZORV_8UC1) return ZORV_INPLACE_OP_NOT_SUPPORTED;
    const zorvStream_t s = __zorvStream(stream);
    if (dst.isInitialized()) {
        if (dst.width() != src.width() || dst.height() != src.height()) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    } else {
        const ZorvStatus st = dst.create(src.width(), src.height(), ZORV_8UC1);
        if (st != ZORV_SUCCESS) return st;
    }
    const ZorvType t = src.type();
#define ZORV_ROW(S)                                                                                             \
    if (t == S)                                                                                                 \
        return zorv_inRange<PxT<S>, Px<S>::channels>(src.ptr<const PxT<S>>(), dst.ptr<Zorv8u>(), src.width(),   \
                                                     src.height(), src.pitch() >> Px<S>::pitchShift, dst.pitch(), \
                                                     rangeMin, rangeMax, s);
    ZORV_INRANGE_ROWS(ZORV_ROW)
#undef ZORV_ROW
    return ZORV_TYPE_NOT_SUPPORTED_ERROR;
}

}  // namespace arithmeticLogical
}  // namespace zorv
