// blackGammaRows_cpu.h - CPU rows of the 16-bit black-level / gamma tables
// where the three channels map through one table (internal to
// blackgammaLUT.cu; compiled only outside nvcc).
//
// The call passes the kernel its first table for all three channels when
// the caller's three tables hold the same entries (the same map, so the
// same results; every table is still copied).  A row is then one flat run
// of samples through one table: 2^16 16-bit entries (128 KB) read at random
// instead of three (384 KB), and sixteen 32-bit offsets from that table a
// gather instead of eight 64-bit addresses.  The reads wait on the
// second-level cache either way; one table is a third of the lines there
// and of the pages the reads touch.
#pragma once

#if !defined(__CUDACC__)

#include "pointRows_cpu.h"   // lutMap, ZORV_TABLE_GATHERS

namespace zorv {
namespace color {
namespace cpu {

#if defined(ZORV_TABLE_GATHERS)
// Samples [0, n) of one 16-bit row, n a multiple of 16, as lutRowsOneTable
// maps them: sixteen samples a gather.  A gather reads 32 bits, entries i
// and i + 1, so a sample whose index is the last entry (maxVal, where every
// index above maxVal also goes) takes that entry from a broadcast and its
// lane reads nothing; the clamp in integers, as lutRowGathers16's.  Each
// step reads its samples before it writes them (in place allowed).
__attribute__((target("avx512f,avx512bw,avx512vl"))) inline void lutRowGathersOneTable16(const Zorv16u* s,
                                                                                       Zorv16u* d, int n,
                                                                                       const Zorv16u* t,
                                                                                       int minVal, int maxVal) {
    const __m512i top = _mm512_set1_epi32(maxVal), last = _mm512_set1_epi32(t[maxVal]);
    const __m512i lo = _mm512_set1_epi32(minVal), entry = _mm512_set1_epi32(0xffff);
    for (int i = 0; i < n; i += 16) {
        const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        // (the zero-masked forms with every lane set: the plain ones start
        // from an undefined vector that the compiler warns about)
        const __m512i idx = _mm512_maskz_min_epu32(0xffff, _mm512_maskz_cvtepu16_epi32(0xffff, raw), top);
        const __mmask16 inner = _mm512_cmpneq_epu32_mask(idx, top);
        __m512i got = _mm512_mask_i32gather_epi32(last, inner, idx, t, 2);
        got = _mm512_and_si512(got, entry);
        got = _mm512_maskz_min_epi32(0xffff, _mm512_maskz_max_epi32(0xffff, got, lo), top);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm512_maskz_cvtepi32_epi16(0xffff, got));
    }
}
#endif

// dst[k] = clamp(t[min(src[k], maxVal)], minVal, maxVal) for every sample
// of rows [y0, y1) of `width` three-channel pixels.  Pitches in elements.
ZORV_INLINE void lutRowsOneTable(const Zorv16u* src, long long srcPitch, Zorv16u* dst, long long dstPitch, int width,
                                 int y0, int y1, const Zorv16u* t, int minVal, int maxVal) {
    const int n = 3 * width;
#if defined(ZORV_TABLE_GATHERS)
    const bool gathers = __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw");
#endif
    for (int y = y0; y < y1; ++y) {
        const Zorv16u* s = src + static_cast<long long>(y) * srcPitch;
        Zorv16u* d = dst + static_cast<long long>(y) * dstPitch;   // may be s
        int i = 0;
#if defined(ZORV_TABLE_GATHERS)
        if (gathers) {
            i = n / 16 * 16;
            lutRowGathersOneTable16(s, d, i, t, minVal, maxVal);
        }
#endif
        for (; i < n; ++i) d[i] = static_cast<Zorv16u>(lutMap(t, s[i], minVal, maxVal));
    }
}

}  // namespace cpu
}  // namespace color
}  // namespace zorv

#endif  // !__CUDACC__
