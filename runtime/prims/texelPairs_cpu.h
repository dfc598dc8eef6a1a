// texelPairs_cpu.h - the tap arrays of the CPU row bodies that blend 2 x 2
// texels (the linear warps here, the rotations in cu/GeometryTransforms).
//
// A pixel's four texels are two horizontal pairs, (i, j) (i + 1, j) and
// (i, j + 1) (i + 1, j + 1).  The row bodies copy each pair into the pixel's
// slot of the upper or lower array, one move where the pair lies side by
// side in its row, and then blend from the slots in vector lanes: a slot is
// kSlot elements, the left texel's samples at 0, the right one's at
// `stride` (the elements from one texel to the next in the source).
#pragma once

#include <cstdint>
#include <cstring>

#include "../zorvKernel.h"

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__CUDACC__)
#include <immintrin.h>
#endif

namespace zorv {
namespace prims {
namespace geom {

// Pixels per block of a row body.
constexpr int kPairBlock = 256;
// Pixels between the prefetch of a pixel's texel pairs and their copy.
constexpr int kPairAhead = 48;

constexpr int pow2AtLeast(int n) { return n <= 1 ? 1 : 2 * pow2AtLeast((n + 1) / 2); }

template <typename T, int stride>
struct TexelPairs {
    static constexpr int kSlot = pow2AtLeast(2 * stride);
    // A move reads kSlot elements from the left texel: past the pair when
    // the slot is longer.
    static constexpr bool kReadsPast = kSlot > 2 * stride;

    T up[kPairBlock * kSlot], lo[kPairBlock * kSlot];

    // The pair at p (texels p and p + stride) into a slot.
    static ZORV_INLINE void copyPair(T* slot, const T* p) { std::memcpy(slot, p, sizeof(T) * kSlot); }
    // True when a move from p stays before `end` (an address), the end of
    // what may be read.
    static ZORV_INLINE bool movable(const T* p, std::uintptr_t end) {
        return !kReadsPast || reinterpret_cast<std::uintptr_t>(p) + sizeof(T) * kSlot <= end;
    }
};

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__CUDACC__)
// Eight three-byte pixels from three vectors of their samples, one 32-bit
// lane a pixel (values in [0, 255]): channels 0, 1, 2 to out[0, 24).
__attribute__((target("avx2"))) inline void storeBytes3(const __m256i (&k)[3], std::uint8_t* out) {
    // Bytes of channel 0, 1, 2 (four pixels each) back into pixels.
    const __m256i pixels = _mm256_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1,   //
                                            0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
    const __m256i packed = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    // Halves: channels 0, 1, 2, 2 of pixels 0-3 | 4-7.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(k[0], k[1]), _mm256_packus_epi32(k[2], k[2]));
    const __m256i r = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(bytes, pixels), packed);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(r));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(r, 1));
}

// Eight one-byte pixels from a vector of their values, one 32-bit lane a
// pixel (values in [0, 255]): to out[0, 8).
__attribute__((target("avx2"))) inline void storeBytes1(__m256i k, std::uint8_t* out) {
    // Halves: pixels 0-3 twice, then zeros | pixels 4-7 likewise.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(k, k), _mm256_setzero_si256());
    const __m256i packed = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
}
#endif

}  // namespace geom
}  // namespace prims
}  // namespace zorv
