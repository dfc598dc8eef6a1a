// channelRows_cpu.h - CPU rows of the extraction of one channel of an 8-bit
// three-channel image (internal to getChannel.cu; compiled only outside
// nvcc).
//
// 64 pixels a step where the processor has AVX-512 VBMI: the 192 bytes of
// their samples in three vectors, the channel's 64 bytes gathered by two
// byte permutes (the first over the first two vectors, the second, for the
// lanes whose byte lies in the third, over that one).  The bytes moved are
// the kernel's; the rest of a row is the kernel's own loop.
#pragma once

#if !defined(__CUDACC__)

#include <atomic>
#include <cstdint>

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#include <immintrin.h>
#define ZORV_CHANNEL_BYTE_PERMUTES 1
#endif

namespace zorv {
namespace dataExchange {
namespace cpu {

#if defined(ZORV_CHANNEL_BYTE_PERMUTES)
// The byte offsets 3 i + c of pixel i's channel c (c < 3), i < 64.
struct ChannelOffsets {
    alignas(64) std::uint8_t at[3][64];
    constexpr ChannelOffsets() : at() {
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 64; ++i) at[c][i] = static_cast<std::uint8_t>(3 * i + c);
    }
};
inline constexpr ChannelOffsets kChannelOffsets{};

inline bool channelPermutes() { return __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw"); }

// Bytes 3 i + c of the 192 bytes in v0, v1, v2 for i < 64: `at` holds the
// offsets (kChannelOffsets.at[c]) and `third` the lanes whose offset is 128
// or more (channelThird(at)).
__attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline __mmask64 channelThird(__m512i at) {
    return _mm512_cmpge_epu8_mask(at, _mm512_set1_epi8(static_cast<char>(128)));
}
__attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline __m512i channelPlane(
    __m512i v0, __m512i v1, __m512i v2, __m512i at, __mmask64 third) {
    return _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(v0, at, v1), third, at, v2);
}

// out[i] = row[3 i + channel] for the first n & ~63 of n pixels; returns how
// many were done.  One call a row.
__attribute__((target("avx512f,avx512bw,avx512vbmi"), noinline)) inline int channelBytes64(const std::uint8_t* row,
                                                                                         std::uint8_t* out,
                                                                                         int channel, int n) {
    const __m512i at = _mm512_load_si512(kChannelOffsets.at[channel]);
    const __mmask64 third = channelThird(at);
    int i = 0;
    for (; i + 64 <= n; i += 64) {
        const std::uint8_t* p = row + 3 * static_cast<long long>(i);
        const __m512i v0 = _mm512_loadu_si512(p), v1 = _mm512_loadu_si512(p + 64), v2 = _mm512_loadu_si512(p + 128);
        _mm512_storeu_si512(out + i, channelPlane(v0, v1, v2, at, third));
    }
    return i;
}
#else
inline bool channelPermutes() { return false; }
inline int channelBytes64(const std::uint8_t*, std::uint8_t*, int, int) { return 0; }
#endif

}  // namespace cpu
}  // namespace dataExchange
}  // namespace zorv

#endif  // !__CUDACC__
