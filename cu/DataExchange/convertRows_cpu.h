// convertRows_cpu.h - CPU rows of the 8-bit to float conversion with a
// scale and an offset (internal to convertScale.cu; compiled only outside
// nvcc).
//
// A float result of several times the caches' share of one launch (an
// 8UC3 1920 x 1080 source gives 25 MB) goes to memory whatever the stores
// do, and the workers that write a row are seldom those that wrote it the
// last time: ordinary stores then first read every line of the result
// they overwrite.  Such results are written with streaming stores, which
// skip that read; smaller ones keep ordinary stores, which leave the
// result in the caches for the operation that reads it next.  Every
// sample is float(s) * scale + offset, the kernel's product and sum.
#pragma once

#if !defined(__CUDACC__)

#include <cstdint>

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#include <immintrin.h>
#define ZORV_CONVERT_STREAMING_STORES 1
#endif

namespace zorv {
namespace dataExchange {
namespace cpu {

// Results of at least this many bytes are streamed (measured on a Zen 3
// host with a 32 MB last-level cache: 25 MB results gain at one and four
// threads, with and without an operation reading them afterwards).
constexpr long long kStreamedResultBytes = 16LL << 20;

#if defined(ZORV_CONVERT_STREAMING_STORES)
inline bool streamedConversion(long long resultBytes) {
    return resultBytes >= kStreamedResultBytes && __builtin_cpu_supports("avx2");
}

// The n samples at s into the floats at d: those before the first 32-byte
// boundary of d and after the last one by ordinary stores, those between
// eight at a time by streaming stores.  The caller fences (_mm_sfence)
// before its results are taken as written.
__attribute__((target("avx2"))) inline void streamFloatRow(const std::uint8_t* s, float* d, float scale, float offset,
                                                          int n) {
    int i = 0;
    while (i < n && reinterpret_cast<std::uintptr_t>(d + i) % 32) {
        d[i] = static_cast<float>(s[i]) * scale + offset;
        ++i;
    }
    const __m256 vs = _mm256_set1_ps(scale), vo = _mm256_set1_ps(offset);
    for (; i + 8 <= n; i += 8) {
        const __m256 f = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i))));
        _mm256_stream_ps(d + i, _mm256_add_ps(_mm256_mul_ps(f, vs), vo));
    }
    for (; i < n; ++i) d[i] = static_cast<float>(s[i]) * scale + offset;
}

inline void streamedRowsWritten() { _mm_sfence(); }
#else
inline bool streamedConversion(long long) { return false; }
inline void streamFloatRow(const std::uint8_t*, float*, float, float, int) {}
inline void streamedRowsWritten() {}
#endif

}  // namespace cpu
}  // namespace dataExchange
}  // namespace zorv

#endif
