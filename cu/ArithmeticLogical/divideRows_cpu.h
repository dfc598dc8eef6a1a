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
//
// Where the processor has AVX-512 VBMI the rows use integers instead: for
// samples a, b < 256 the kernel's byte is floor(a / b) when b > 0 (the
// float quotient is within half an ulp of a / b, and a quotient just below
// an integer k lies at least 1 / b below it, far more than an ulp, so the
// truncation gives floor(a / b)), 255 for a / 0 and 0 for 0 / 0.  For
// 2 <= b < 256, floor(a / b) = (a m) >> 16 with m = ceil(65536 / b): m b =
// 65536 + e with e < b, so a m / 65536 = a / b + a e / (65536 b), and a e <
// 256 b <= 65536 keeps the excess below 1 / b, less than what a / b lacks
// of the next integer.  m comes from a 256-entry table of its low and high
// bytes (byte permutes), b = 1 keeps a, b = 0 gives 255 or 0.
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
// Whether the rows may take the integer quotients where the processor has
// AVX-512 VBMI (set; tests clear it to run the float lanes there).
std::atomic<bool>& quotientIntegers();

#if defined(ZORV_PIXEL_BYTE_PERMUTES)
// Which lanes the rows run: integer quotients, 64 a vector, where the
// processor has AVX-512 VBMI; float quotients, 16 a vector, where it has
// AVX-512, 8 where it has AVX2; none elsewhere.
enum class QuotientLanes { none, avx2, avx512, integers };
inline QuotientLanes quotientLanes() {
    if (__builtin_cpu_supports("x86-64-v4") && __builtin_cpu_supports("avx512vbmi") &&
        quotientIntegers().load(std::memory_order_relaxed) && quotientWide().load(std::memory_order_relaxed))
        return QuotientLanes::integers;
    if (__builtin_cpu_supports("x86-64-v4") && quotientWide().load(std::memory_order_relaxed))
        return QuotientLanes::avx512;
    if (__builtin_cpu_supports("avx2")) return QuotientLanes::avx2;
    return QuotientLanes::none;
}

// The low and high bytes of m = ceil(65536 / b) for 2 <= b < 256 (0 for 0
// and 1, which the rows decide apart).
struct QuotientMultipliers {
    alignas(64) std::uint8_t lo[256];
    alignas(64) std::uint8_t hi[256];
    constexpr QuotientMultipliers() : lo(), hi() {
        for (int b = 2; b < 256; ++b) {
            const unsigned m = (65536u + static_cast<unsigned>(b) - 1u) / static_cast<unsigned>(b);
            lo[b] = static_cast<std::uint8_t>(m & 0xffu);
            hi[b] = static_cast<std::uint8_t>(m >> 8);
        }
    }
};
inline constexpr QuotientMultipliers kQuotientMultipliers{};

// The same bytes by integers (above), the first n & ~63 samples.
__attribute__((target("avx512f,avx512bw,avx512vbmi"), noinline)) inline int quotientBytesIntegers(
    const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* o, int n) {
    const std::uint8_t* lo = kQuotientMultipliers.lo;
    const std::uint8_t* hi = kQuotientMultipliers.hi;
    const __m512i lo0 = _mm512_load_si512(lo), lo1 = _mm512_load_si512(lo + 64);
    const __m512i lo2 = _mm512_load_si512(lo + 128), lo3 = _mm512_load_si512(lo + 192);
    const __m512i hi0 = _mm512_load_si512(hi), hi1 = _mm512_load_si512(hi + 64);
    const __m512i hi2 = _mm512_load_si512(hi + 128), hi3 = _mm512_load_si512(hi + 192);
    const __m512i zero = _mm512_setzero_si512(), one = _mm512_set1_epi8(1), full = _mm512_set1_epi8(-1);
    int i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m512i va = _mm512_loadu_si512(reinterpret_cast<const void*>(a + i));
        const __m512i vb = _mm512_loadu_si512(reinterpret_cast<const void*>(b + i));
        // m's bytes: entries 0-127 by the low seven bits, 128-255 where the
        // top bit is set.
        const __mmask64 upper = _mm512_movepi8_mask(vb);
        const __m512i mlo = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(lo0, vb, lo1),
                                                   _mm512_permutex2var_epi8(lo2, vb, lo3));
        const __m512i mhi = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(hi0, vb, hi1),
                                                   _mm512_permutex2var_epi8(hi2, vb, hi3));
        // (a m) >> 16 in 16-bit lanes; the unpacks and the pack keep each
        // 128-bit lane's order, so the pack puts every quotient back.
        const __m512i q0 = _mm512_mulhi_epu16(_mm512_unpacklo_epi8(va, zero), _mm512_unpacklo_epi8(mlo, mhi));
        const __m512i q1 = _mm512_mulhi_epu16(_mm512_unpackhi_epi8(va, zero), _mm512_unpackhi_epi8(mlo, mhi));
        __m512i q = _mm512_packus_epi16(q0, q1);
        q = _mm512_mask_blend_epi8(_mm512_cmpeq_epi8_mask(vb, one), q, va);
        const __mmask64 byZero = _mm512_cmpeq_epi8_mask(vb, zero);
        q = _mm512_mask_blend_epi8(byZero, q, _mm512_maskz_mov_epi8(_mm512_test_epi8_mask(va, va), full));
        _mm512_storeu_si512(reinterpret_cast<void*>(o + i), q);
    }
    return i;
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
    if (lanes == QuotientLanes::integers) return quotientBytesIntegers(a, b, o, n);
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
