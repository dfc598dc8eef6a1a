// taperRows_cpu.h - the CPU backend's one-channel taper rows above and below
// the block (internal to taper.cu).
//
// Every sample of such a row fades from the border sample below or above it
// at the row's one distance, so the row is its 256-entry table applied to
// the border row.  That table is a step function of the border sample v
// close to v (1 - r) + mean r; where integers a and c give every one of its
// 256 entries as (v a + c) >> 22 (found from the table itself, so the two
// agree on every value), the row is formed by that multiply-add in 32-bit
// lanes, which costs far fewer instructions a sample than looking the
// samples up in the table by byte shuffles.  Where no such pair exists the
// caller looks the row up as before.
#pragma once

#include <cstdint>

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#include <immintrin.h>
#define ZORV_TAPER_AFFINE 1
#endif

namespace zorv {
namespace taperDevice {

// table[v] == (v a + c) >> kAffineShift for every v.
constexpr int kAffineShift = 22;
struct AffineTable {
    std::int32_t a, c;
};

// The pair for `table` with a the nearest integer to slope 2^22 (slope in
// [0, 1]), false when there is none: for that a, every v bounds c from
// below by table[v] 2^22 - v a and from above by (table[v] + 1) 2^22 - v a
// (exclusive), all within 32 bits.
inline bool affineTable(const unsigned char (&table)[256], double slope, AffineTable* out) {
    if (!(slope >= 0.0 && slope <= 1.0)) return false;
    constexpr std::int32_t one = 1 << kAffineShift;
    const std::int32_t a = static_cast<std::int32_t>(slope * one + 0.5);
    std::int32_t lo = 0, hi = 0x7fffffff;
    for (int v = 0; v < 256; ++v) {
        const std::int32_t base = v * a, t = table[v];
        const std::int32_t below = t * one - base, above = (t + 1) * one - base - 1;
        lo = below > lo ? below : lo;
        hi = above < hi ? above : hi;
    }
    if (lo > hi) return false;
    out->a = a;
    out->c = lo;
    return true;
}

#if defined(ZORV_TAPER_AFFINE)
// out[i] = (e[i] a + c) >> 22 for i in [0, n), 32 samples at a time (AVX2:
// compiled for it, called only where the processor has it).  Returns the
// first sample not done.
__attribute__((target("avx2"))) inline int affineRowAvx2(const unsigned char* __restrict e,
                                                          unsigned char* __restrict out, int n, AffineTable t) {
    const __m256i a = _mm256_set1_epi32(t.a), c = _mm256_set1_epi32(t.c);
    // The two packs leave the eight 4-sample groups in the order
    // 0 2 4 6 1 3 5 7.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i v[4];
        for (int q = 0; q < 4; ++q) {
            const __m256i x =
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(e + i + 8 * q)));
            v[q] = _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(x, a), c), kAffineShift);
        }
        const __m256i w = _mm256_packus_epi16(_mm256_packus_epi32(v[0], v[1]), _mm256_packus_epi32(v[2], v[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permutevar8x32_epi32(w, order));
    }
    return i;
}
#endif

}  // namespace taperDevice
}  // namespace zorv
