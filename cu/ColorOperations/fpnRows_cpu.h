// fpnRows_cpu.h - the CPU row body of the flat-field correction (internal to
// fpncorrection.cu, which defines fpnSample before it includes this;
// compiled only outside nvcc).
//
// A row of the source and of both frames is width x channels samples that
// are corrected alike, so a row is one flat loop over its samples: the
// kernel's expression in its order, (s - b) x gain x (1 / (w - b)), the
// reciprocal a correctly rounded division, then the kernel's clamp to
// [0, hi] (NaN gives 0) and truncation.  On processors with AVX2 but not
// AVX-512, and on those whose 512-bit vectors run as two halves (where the
// compiler's 16-lane loop costs what two AVX2 steps do; the same choice as
// the matrix rows', matrixPixelLanes()), 8-bit rows run 32 samples a step
// in explicit float lanes, where the compiler's loop ran as many lanes as a
// vector of bytes holds and spilled them: the differences s - b and w - b
// are taken in 32-bit integers and converted once (both are whole numbers
// below 2^24, so the float difference of the converted samples is the
// same number).  The clamp to [0, hi] and the truncation are a minimum
// with hi, a conversion and the saturating packs to bytes (hi at most 255,
// as every 8-bit call has it; hi is the minimum's first operand, so a NaN
// passes through it): a value above hi (+inf too) gives hi, one in
// [0, hi] truncates to itself, one in (-1, 0) to 0, one at or below -1 to
// a negative int and a NaN or -inf to INT_MIN, which the packs take to 0,
// the kernel's result for all of them: a maximum and an AND a vector
// fewer than the kernel's order (the clamp, then the low byte of the int).
// Where the processor runs 512-bit vectors as two halves the same steps
// run 64 samples at a time in 512-bit registers
// (fpnRowWide, unless wideRowForms() is cleared): half the instructions
// for the same arithmetic, the AVX2 lanes and the loop taking what is left.
#pragma once

#if !defined(__CUDACC__)

#include <cstdint>

#include "matrixRows_cpu.h"   // matrixPixelLanes
#include "zorvInternals.h"

namespace zorv {
namespace color {
namespace cpu {

#if defined(ZORV_PIXEL_BYTE_PERMUTES)
__attribute__((target("avx2"))) inline __m256i bytesToInts8(const std::uint8_t* p) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
// Samples [0, n) of one 8-bit row, whole steps of 32; returns the samples done.
__attribute__((target("avx2"))) inline int fpnRowLanes(const std::uint8_t* s, const std::uint8_t* w,
                                                       const std::uint8_t* b, std::uint8_t* d, int n, float gain,
                                                       float hi) {
    const __m256 g = _mm256_set1_ps(gain), top = _mm256_set1_ps(hi), one = _mm256_set1_ps(1.0f);
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i q[4];
        for (int k = 0; k < 4; ++k) {
            const __m256i bk = bytesToInts8(b + i + 8 * k);
            const __m256 wb = _mm256_cvtepi32_ps(_mm256_sub_epi32(bytesToInts8(w + i + 8 * k), bk));
            const __m256 sb = _mm256_cvtepi32_ps(_mm256_sub_epi32(bytesToInts8(s + i + 8 * k), bk));
            const __m256 r = _mm256_div_ps(one, wb);
            const __m256 v = _mm256_mul_ps(_mm256_mul_ps(sb, g), r);
            q[k] = _mm256_cvttps_epi32(_mm256_min_ps(top, v));
        }
        // The packs saturate below at 0 (clamped in the conversion's ints,
        // above); the permute puts the 128-bit halves back in order.
        const __m256i p = _mm256_packus_epi16(_mm256_packus_epi32(q[0], q[1]), _mm256_packus_epi32(q[2], q[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i),
                            _mm256_permutevar8x32_epi32(p, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
    }
    return i;
}

__attribute__((target("avx512f,avx512bw"))) inline __m512i bytesToInts16(const std::uint8_t* p) {
    return _mm512_maskz_cvtepu8_epi32(0xffff, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
// fpnRowLanes in 512-bit registers, whole steps of 64 (the widenings,
// conversions and minima written with a mask of every lane: the
// same instructions, without the undefined start vector of GCC's unmasked
// forms, which its uninitialised-use warning reports).
__attribute__((target("avx512f,avx512bw"))) inline int fpnRowWide(const std::uint8_t* s, const std::uint8_t* w,
                                                                 const std::uint8_t* b, std::uint8_t* d, int n,
                                                                 float gain, float hi) {
    const __m512 g = _mm512_set1_ps(gain), top = _mm512_set1_ps(hi), one = _mm512_set1_ps(1.0f);
    // After the packs each 128-bit quarter holds four samples of each of
    // the four vectors: this puts the 32-bit groups back in order.
    const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    constexpr __mmask16 all = 0xffff;
    int i = 0;
    for (; i + 64 <= n; i += 64) {
        __m512i q[4];
        for (int k = 0; k < 4; ++k) {
            const __m512i bk = bytesToInts16(b + i + 16 * k);
            const __m512 wb = _mm512_maskz_cvtepi32_ps(all, _mm512_sub_epi32(bytesToInts16(w + i + 16 * k), bk));
            const __m512 sb = _mm512_maskz_cvtepi32_ps(all, _mm512_sub_epi32(bytesToInts16(s + i + 16 * k), bk));
            const __m512 r = _mm512_div_ps(one, wb);
            const __m512 v = _mm512_mul_ps(_mm512_mul_ps(sb, g), r);
            q[k] = _mm512_maskz_cvttps_epi32(all, _mm512_maskz_min_ps(all, top, v));
        }
        const __m512i p = _mm512_packus_epi16(_mm512_packus_epi32(q[0], q[1]), _mm512_packus_epi32(q[2], q[3]));
        _mm512_storeu_si512(d + i, _mm512_maskz_permutexvar_epi32(all, order, p));
    }
    return i;
}
#endif

// Rows [y0, y1) of n samples each; pitches in elements.
template <typename T>
ZORV_INLINE void fpnRows(const T* src, long long srcPitch, const T* white, long long whitePitch, const T* black,
                         long long blackPitch, T* dst, long long dstPitch, int n, float gain, float hi, int y0,
                         int y1) {
#if defined(ZORV_PIXEL_BYTE_PERMUTES)
    const bool lanes = sizeof(T) == 1 && hi <= 255.0f && matrixPixelLanes();
    const bool wide = lanes && halvedWideVectors() && __builtin_cpu_supports("avx512bw") &&
                      wideRowForms().load(std::memory_order_relaxed);
#endif
    for (int y = y0; y < y1; ++y) {
        const T* s = src + y * srcPitch;
        const T* w = white + y * whitePitch;
        const T* b = black + y * blackPitch;
        T* d = dst + y * dstPitch;
        int i = 0;
#if defined(ZORV_PIXEL_BYTE_PERMUTES)
        if constexpr (sizeof(T) == 1)
            if (lanes) {
                if (wide) i = fpnRowWide(s, w, b, d, n, gain, hi);
                i += fpnRowLanes(s + i, w + i, b + i, d + i, n - i, gain, hi);
            }
#endif
        for (; i < n; ++i) d[i] = zorv::color::fpnSample(s[i], w[i], b[i], gain, hi);
    }
}

}  // namespace cpu
}  // namespace color
}  // namespace zorv

#endif  // !__CUDACC__
