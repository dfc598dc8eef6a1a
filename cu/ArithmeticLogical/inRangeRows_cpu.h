// inRangeRows_cpu.h - CPU rows of the range mask of 8-bit three-channel
// images (internal to inRange.cu; compiled only outside nvcc).
//
// A pixel is marked (255) when any of its three samples s has lo <= s <= hi,
// else 0.  With AVX2, 32 pixels a step: the byte shuffles of
// matrixRows_cpu.h take the 96 bytes apart into three plane vectors, and
// for each sample (lo -sat s) | (s -sat hi), the saturating differences, is
// zero exactly when s lies in [lo, hi] (for lo > hi never: one of the two
// is then positive), so the pixel is marked when the least of its three is
// zero: two saturating subtractions and an OR a plane, two minima and one
// comparison for the 32 mask bytes.
#pragma once

#if !defined(__CUDACC__)

#include <cstdint>

#include "cu/ColorOperations/matrixRows_cpu.h"

namespace zorv {
namespace arithmeticLogical {
namespace cpu {

#if defined(ZORV_PIXEL_BYTE_PERMUTES)
inline bool rangeMaskLanes() { return __builtin_cpu_supports("avx2"); }

// The mask bytes of the first n & ~31 of the n three-byte pixels at q,
// into o; returns how many pixels were done.
__attribute__((target("avx2"))) inline int rangeMaskBlocks(const std::uint8_t* q, std::uint8_t* o, std::uint8_t lo,
                                                           std::uint8_t hi, int n) {
    const __m256i vlo = _mm256_set1_epi8(static_cast<char>(lo)), vhi = _mm256_set1_epi8(static_cast<char>(hi));
    int x = 0;
    for (; x + 32 <= n; x += 32) {
        __m256i plane[3];
        color::cpu::splitPixelVectors(q + 3 * x, &color::cpu::kPixelShuffleMasks, plane);
        __m256i out[3];
        for (int k = 0; k < 3; ++k)
            out[k] = _mm256_or_si256(_mm256_subs_epu8(vlo, plane[k]), _mm256_subs_epu8(plane[k], vhi));
        const __m256i least = _mm256_min_epu8(_mm256_min_epu8(out[0], out[1]), out[2]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + x), _mm256_cmpeq_epi8(least, _mm256_setzero_si256()));
    }
    return x;
}
#else
inline bool rangeMaskLanes() { return false; }
inline int rangeMaskBlocks(const std::uint8_t*, std::uint8_t*, std::uint8_t, std::uint8_t, int) { return 0; }
#endif

}  // namespace cpu
}  // namespace arithmeticLogical
}  // namespace zorv

#endif
