// Channel mixing (colour twist): each output channel an affine combination
// of the three input channels, out_i = m[i][0] s0 + m[i][1] s1 + m[i][2] s2
// + m[i][3], channels in memory order.
//
// The source is read through a one-channel sampling view three times as
// wide; the matrix travels with the launch as a parameter block, so the
// caller may reuse its array as soon as the call returns and concurrent
// calls cannot see each other's matrix.
#include "colorInternal.h"
#include "zorvco.h"
#if !defined(__CUDACC__)
#include <type_traits>

#include "matrixRows_cpu.h"
#include "pointRows_cpu.h"
#endif

// Integer results below minVal give minVal, above maxVal give maxVal, and
// are truncated in between; float results (saturate false) are stored as
// they are.
template <typename T, int depth, bool saturate>
struct kernel_colorTwist {
    zorv::rt::TexView2D<T> tex;
    T* dst;
    Zorv32s width, height, pitch;   // pitch of dst, elements
    int minVal, maxVal;
    zorv::color::ColorMatrix coefficients;
#if !defined(__CUDACC__)
    zorv::color::cpu::ColumnTables columnTables;   // of 8-bit column matrices (matrixRows_cpu.h)
#endif
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const float s0 = static_cast<float>(tex.fetch(3 * x, y));
        const float s1 = static_cast<float>(tex.fetch(3 * x + 1, y));
        const float s2 = static_cast<float>(tex.fetch(3 * x + 2, y));
        T* d = dst + zorv::color::rowOffset(y, pitch) + 3 * x;
        for (int i = 0; i < 3; ++i) {
            const float* m = coefficients.m + 4 * i;
            const float v = m[0] * s0 + m[1] * s1 + m[2] * s2 + m[3];
            if constexpr (saturate) {
                d[i] = zorv::dm::satCast<T>(v, static_cast<float>(minVal), static_cast<float>(maxVal));
            } else {
                d[i] = static_cast<T>(v);
            }
        }
    }
#if !defined(__CUDACC__)
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        // Bytes over the full range: the matrix row body, the same sums in
        // the same order (its store is this one wherever it takes the
        // integer clamp: 0 and 255 are whole numbers).
        if constexpr (std::is_same<T, Zorv8u>::value && saturate) {
            if (minVal == 0 && maxVal == 255) {
                const float lo = 0.f, hi = 255.f;
                zorv::color::cpu::matrixRows<0, 1, 2, 0, 1, 2>(
                    tex.base, static_cast<long long>(tex.pitch), dst, pitch, width, coefficients.m, y0, y1,
                    [lo, hi](float v) { return zorv::dm::satCast<Zorv8u>(v, lo, hi); }, &columnTables);
                return;
            }
        }
        zorv::color::cpu::twistRows<T, saturate>(tex.base, tex.pitch, dst, pitch, width, y0, y1, coefficients.m,
                                                 static_cast<float>(minVal), static_cast<float>(maxVal));
    }
#endif
};

#if !defined(__CUDACC__)
std::atomic<bool>& zorv::color::cpu::wideMatrixBlocks() {
    static std::atomic<bool> on{true};
    return on;
}
std::atomic<bool>& zorv::color::cpu::columnTableRows() {
    static std::atomic<bool> on{true};
    return on;
}
#endif

namespace {

// srcPitch and dstPitch in bytes.
template <typename T, int depth, bool saturate>
ZorvStatus colorTwist(T* src, T* dst, int width, int height, int srcPitch, int dstPitch, int dataBits,
                      const Zorv32f* coeffs, zorvStream_t stream) {
    if (!coeffs) return ZORV_NULL_POINTER_ERROR;
    kernel_colorTwist<T, depth, saturate> k;
    k.tex = zorv::rt::TexView2D<T>{src, width * 3, height, static_cast<size_t>(srcPitch)};
    k.dst = dst;
    k.width = width;
    k.height = height;
    k.pitch = dstPitch / static_cast<int>(sizeof(T));
    k.minVal = 0;
    k.maxVal = saturate ? zorv::color::bitsMaximum(dataBits, depth == 8 ? 255 : 65535) : 0;
    for (int i = 0; i < 12; ++i) k.coefficients.m[i] = coeffs[i];
#if defined(ZORV_PIXEL_BYTE_PERMUTES)
    // Filled once here rather than by every range of rows (see ColumnTables).
    if (std::is_same<T, Zorv8u>::value && saturate && zorv::color::cpu::columnShape(k.coefficients.m) &&
        zorv::color::cpu::boundedSums(k.coefficients.m))
        zorv::color::cpu::columnTables(k.coefficients.m, k.columnTables);
#endif
    return zorv::color::launch2D(width, height, stream, k);
}

}  // namespace

ZorvStatus zorv_colorTwist_8u(Zorv8u* src, Zorv8u* dst, Zorv32s width, Zorv32s height, Zorv32s pitch,
                              Zorv32s dataBits, Zorv32f* coeffs, zorvStream_t stream) {
    return colorTwist<Zorv8u, 8, true>(src, dst, width, height, pitch, pitch, dataBits, coeffs, stream);
}
ZorvStatus zorv_colorTwist_16u(Zorv16u* src, Zorv16u* dst, Zorv32s width, Zorv32s height, Zorv32s pitch,
                               Zorv32s dataBits, Zorv32f* coeffs, zorvStream_t stream) {
    return colorTwist<Zorv16u, 16, true>(src, dst, width, height, pitch, pitch, dataBits, coeffs, stream);
}
ZorvStatus zorv_colorTwist_32f(Zorv32f* src, Zorv32f* dst, Zorv32s width, Zorv32s height, Zorv32s pitch,
                               Zorv32s dataBits, Zorv32f* coeffs, zorvStream_t stream) {
    return colorTwist<Zorv32f, 32, false>(src, dst, width, height, pitch, pitch, dataBits, coeffs, stream);
}

namespace zorv {
namespace colorOperations {

ZorvStatus channelMix(const ZorvImage& src, ZorvImage& dst, float* coeffs, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (src.channels() != 3) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
    const zorvStream_t s = __zorvStream(stream);
    const ZorvStatus prepared = zorv::color::prepareLike(src, dst);
    if (prepared != ZORV_SUCCESS) return prepared;
    const int w = src.width(), h = src.height(), sp = src.pitch(), dp = dst.pitch(), bits = src.dataBits();
    switch (src.type()) {
        case ZORV_8UC3:
            return colorTwist<Zorv8u, 8, true>(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), w, h, sp, dp, bits, coeffs, s);
        case ZORV_16UC3:
            return colorTwist<Zorv16u, 16, true>(src.ptr<Zorv16u>(), dst.ptr<Zorv16u>(), w, h, sp, dp, bits, coeffs, s);
        case ZORV_32FC3:
            return colorTwist<Zorv32f, 32, false>(src.ptr<Zorv32f>(), dst.ptr<Zorv32f>(), w, h, sp, dp, bits, coeffs,
                                                  s);
        default: return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    }
}

}  // namespace colorOperations
}  // namespace zorv
