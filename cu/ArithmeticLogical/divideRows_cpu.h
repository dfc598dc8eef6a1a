// divideRows_cpu.h - CPU rows of the 8-bit division of two images into an
// 8-bit image (internal to the arithmetic kernels; compiled only outside
// nvcc).
//
// Each sample is the kernel's: the correctly rounded float quotient a / b,
// clamped to [0, 255] (NaN, from 0 / 0, to 0) and truncated.  The lanes
// form the same quotient with the processor's division and clamp it in
// two steps whose order gives the kernel's value for every quotient:
// min(255, q) keeps a NaN (the minimum returns its second operand when
// either is NaN) and takes +infinity (a / 0) to 255; the truncation turns a
// NaN into the "integer indefinite" INT_MIN, which the following clamp at
// 0 (AVX-512) or the saturating narrowings (AVX2) take to 0.  Quotients of
// samples are never negative or subnormal, so neither the flush of
// subnormals nor the sign of a zero matters.
#pragma once

#if !defined(__CUDACC__)

#include <atomic>
#include <cstdint>

#include "cu/ColorOperations/matrixRows_cpu.h"

namespace zorv {
namespace arithmeticLogical {
namespace cpu {

// Whether the rows may take 16 lanes where the processor has AVX-512 (set;
// tests clear it to run the AVX2 lanes there).
std::atomic<bool>& quotientWide();

#if defined(ZORV_PIXEL_BYTE_PERMUTES)
// Which lanes the rows run: 16 a vector where the processor has AVX-512,
// 8 where it has AVX2, none elsewhere.
enum class QuotientLanes { none, avx2, avx512 };
inline QuotientLanes quotientLanes() {
    if (__builtin_cpu_supports("x86-64-v4") && quotientWide().load(std::memory_order_relaxed))
        return QuotientLanes::avx512;
    if (__builtin_cpu_supports("avx2")) return QuotientLanes::avx2;
    return QuotientLanes::none;
}

// o[i] = the 8-bit quotient of a[i] / b[i] for the first n & ~63 of n
// samples; returns how many were done.  a or b may be o.  Both lane forms
// are functions of their own, one call a row.
__attribute__((target("avx512f,avx512bw"), noinline)) inline int quotientBytes512(const std::uint8_t* a, const std::uint8_t* b,
                                                                         std::uint8_t* o, int n) {
    // Every lane of every step (the masked forms with all lanes set: GCC's
    // unmasked ones start from an undefined vector, which it warns about
    // where they are inlined).
    constexpr __mmask16 all = 0xffff;
    const __m512 top = _mm512_set1_ps(255.f);
    const __m512i zero = _mm512_setzero_si512();
    int i = 0;
    for (; i + 64 <= n; i += 64) {
        __m128i out[4];
        for (int k = 0; k < 4; ++k) {
            const __m512 x = _mm512_maskz_cvtepi32_ps(
                all, _mm512_maskz_cvtepu8_epi32(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i + 16 * k))));
            const __m512 y = _mm512_maskz_cvtepi32_ps(
                all, _mm512_maskz_cvtepu8_epi32(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + 16 * k))));
            const __m512i t = _mm512_maskz_cvttps_epi32(all, _mm512_maskz_min_ps(all, top, _mm512_div_ps(x, y)));
            out[k] = _mm512_maskz_cvtepi32_epi8(all, _mm512_maskz_max_epi32(all, t, zero));
        }
        for (int k = 0; k < 4; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i + 16 * k), out[k]);
    }
    return i;
}

// The same in AVX2 lanes, the first n & ~31 samples.
__attribute__((target("avx2"), noinline)) inline int quotientBytes256(const std::uint8_t* a, const std::uint8_t* b,
                                                            std::uint8_t* o, int n) {
    const __m256 top = _mm256_set1_ps(255.f);
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256 q[4];
        for (int k = 0; k < 4; ++k)
            q[k] = _mm256_min_ps(top, _mm256_div_ps(color::cpu::bytesToFloats8(a + i + 8 * k),
                                                     color::cpu::bytesToFloats8(b + i + 8 * k)));
        color::cpu::storeBoundedBytes32(q, o + i);
    }
    return i;
}

// The first samples of a row of n that the lanes do (a multiple of their
// block), 0 where they do not run.
ZORV_INLINE int quotientRow(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* o, int n,
                            QuotientLanes lanes) {
    if (lanes == QuotientLanes::avx512) return quotientBytes512(a, b, o, n);
    if (lanes == QuotientLanes::avx2) return quotientBytes256(a, b, o, n);
    return 0;
}
#else
enum class QuotientLanes { none };
inline QuotientLanes quotientLanes() { return QuotientLanes::none; }
ZORV_INLINE int quotientRow(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, int, QuotientLanes) { return 0; }
#endif

}  // namespace cpu
}  // namespace arithmeticLogical
}  // namespace zorv

#endif
