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
// comparison for the 32 mask bytes.  With AVX-512 VBMI, 64 pixels a step:
// the same differences on the three vectors of interleaved samples, then
// each pixel's three gathered by byte permutes (channelRows_cpu.h) for the
// minima.
#pragma once

#if !defined(__CUDACC__)

#include <atomic>
#include <cstdint>

#include "cu/ColorOperations/matrixRows_cpu.h"
#include "cu/DataExchange/channelRows_cpu.h"

namespace zorv {
namespace arithmeticLogical {
namespace cpu {

// Whether the rows may take 64 pixels a step where the processor has
// AVX-512 VBMI (set; tests clear it to run the AVX2 lanes there).
std::atomic<bool>& rangeMaskWide();

#if defined(ZORV_PIXEL_BYTE_PERMUTES) && defined(ZORV_CHANNEL_BYTE_PERMUTES)
inline bool rangeMaskLanes() { return __builtin_cpu_supports("avx2"); }
inline bool rangeMaskPermutes() {
    return dataExchange::cpu::channelPermutes() && rangeMaskWide().load(std::memory_order_relaxed);
}

// The same bytes 64 pixels a step by AVX-512 VBMI, the first n & ~63.
__attribute__((target("avx512f,avx512bw,avx512vbmi"), noinline)) inline int rangeMaskBlocks64(const std::uint8_t* q,
                                                                                            std::uint8_t* o,
                                                                                            std::uint8_t lo,
                                                                                            std::uint8_t hi, int n) {
    const __m512i vlo = _mm512_set1_epi8(static_cast<char>(lo)), vhi = _mm512_set1_epi8(static_cast<char>(hi));
    const auto& offsets = dataExchange::cpu::kChannelOffsets.at;
    const __m512i at0 = _mm512_load_si512(offsets[0]), at1 = _mm512_load_si512(offsets[1]);
    const __m512i at2 = _mm512_load_si512(offsets[2]);
    const __mmask64 third0 = dataExchange::cpu::channelThird(at0), third1 = dataExchange::cpu::channelThird(at1);
    const __mmask64 third2 = dataExchange::cpu::channelThird(at2);
    int x = 0;
    for (; x + 64 <= n; x += 64) {
        const std::uint8_t* p = q + 3 * static_cast<long long>(x);
        __m512i d[3];
        for (int k = 0; k < 3; ++k) {
            const __m512i v = _mm512_loadu_si512(p + 64 * k);
            d[k] = _mm512_or_si512(_mm512_subs_epu8(vlo, v), _mm512_subs_epu8(v, vhi));
        }
        const __m512i least = _mm512_min_epu8(
            _mm512_min_epu8(dataExchange::cpu::channelPlane(d[0], d[1], d[2], at0, third0),
                            dataExchange::cpu::channelPlane(d[0], d[1], d[2], at1, third1)),
            dataExchange::cpu::channelPlane(d[0], d[1], d[2], at2, third2));
        _mm512_storeu_si512(o + x, _mm512_movm_epi8(_mm512_cmpeq_epi8_mask(least, _mm512_setzero_si512())));
    }
    return x;
}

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
inline bool rangeMaskPermutes() { return false; }
inline int rangeMaskBlocks(const std::uint8_t*, std::uint8_t*, std::uint8_t, std::uint8_t, int) { return 0; }
inline int rangeMaskBlocks64(const std::uint8_t*, std::uint8_t*, std::uint8_t, std::uint8_t, int) { return 0; }
#endif

}  // namespace cpu
}  // namespace arithmeticLogical
}  // namespace zorv

#endif
