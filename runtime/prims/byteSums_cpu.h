// byteSums_cpu.h - the CPU backend's exact sums of a run of 8-bit samples
// and of their squares, optionally copying the samples as it reads them
// (the one-channel rows of the sums, means, norms and deviations, and the
// taper's pass that takes the mean and copies the block).  Not for nvcc.
#pragma once

#if !defined(__CUDACC__)
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define ZORV_BYTE_SUM_LANES 1
#endif

namespace zorv {
namespace prims {
namespace stats {

// Samples of 8 bits whose squares add up exactly in 32 bits: 65536 x 255^2 < 2^32.
constexpr int kExactRun = 65536;

// What a run's pass does: sum the samples, sum their squares, copy them.
enum ByteRunParts { kByteSums = 1, kByteSquares = 2, kByteCopy = 4 };

struct ByteRunSums {
    unsigned long long sum, squares;
};

#if defined(ZORV_BYTE_SUM_LANES)
// The sums in AVX2 lanes, 64 samples a step: vpsadbw against zero adds
// each eight bytes into a 64-bit lane (exact for any run), vpmaddwd of the
// samples widened to 16 bits adds pairs of their squares into 32-bit lanes,
// each of which takes four squares a step (at most 4 x 255^2 = 260100), so
// after kByteRunSteps steps (16384 x 260100 < 2^32) the lanes are widened
// into 64-bit totals.  The integers are those of any order of the
// additions.
inline bool byteSumLanes() { return __builtin_cpu_supports("avx2"); }

constexpr long kByteRunSteps = 16384;

// The four 64-bit lanes' total.
__attribute__((target("avx2"))) inline unsigned long long byteLaneTotal(__m256i v) {
    const __m128i h = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return static_cast<unsigned long long>(_mm_cvtsi128_si64(h)) +
           static_cast<unsigned long long>(_mm_extract_epi64(h, 1));
}

// The squares of v's 32 samples into the 32-bit lanes of q (two squares a
// lane).
__attribute__((target("avx2"))) inline __m256i addByteSquares(__m256i q, __m256i v) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = _mm256_unpacklo_epi8(v, zero), hi = _mm256_unpackhi_epi8(v, zero);
    return _mm256_add_epi32(q, _mm256_add_epi32(_mm256_madd_epi16(lo, lo), _mm256_madd_epi16(hi, hi)));
}

// The 32-bit lanes of q widened into the 64-bit lanes of t.
__attribute__((target("avx2"))) inline __m256i widenSquares(__m256i t, __m256i q) {
    const __m256i zero = _mm256_setzero_si256();
    return _mm256_add_epi64(t, _mm256_add_epi64(_mm256_unpacklo_epi32(q, zero), _mm256_unpackhi_epi32(q, zero)));
}

// The sums of the first n - n % 32 samples at p (copied to out with
// kByteCopy); *done is set to that count.
template <int parts>
__attribute__((target("avx2"))) inline ByteRunSums byteRunLanes(const unsigned char* p, unsigned char* out, long n,
                                                                long* done) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i s0 = zero, s1 = zero, t = zero;
    long i = 0;
    while (n - i >= 64) {
        long steps = (n - i) / 64;
        if (steps > kByteRunSteps) steps = kByteRunSteps;
        __m256i q0 = zero, q1 = zero;
        for (const long end = i + 64 * steps; i < end; i += 64) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
            if (parts & kByteCopy) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), a);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 32), b);
            }
            if (parts & kByteSums) {
                s0 = _mm256_add_epi64(s0, _mm256_sad_epu8(a, zero));
                s1 = _mm256_add_epi64(s1, _mm256_sad_epu8(b, zero));
            }
            if (parts & kByteSquares) {
                q0 = addByteSquares(q0, a);
                q1 = addByteSquares(q1, b);
            }
        }
        if (parts & kByteSquares) t = widenSquares(widenSquares(t, q0), q1);
    }
    if (n - i >= 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        if (parts & kByteCopy) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), a);
        if (parts & kByteSums) s0 = _mm256_add_epi64(s0, _mm256_sad_epu8(a, zero));
        if (parts & kByteSquares) t = widenSquares(t, addByteSquares(zero, a));
        i += 32;
    }
    *done = i;
    return ByteRunSums{byteLaneTotal(_mm256_add_epi64(s0, s1)), byteLaneTotal(t)};
}
#endif

// The sums of the n samples at p (copied to out with kByteCopy): in the
// lanes where the processor has them, the rest in 32-bit counters over
// runs of kExactRun samples.
template <int parts>
inline ByteRunSums byteRunSums(const unsigned char* p, unsigned char* out, long n) {
    ByteRunSums r{0, 0};
    long i = 0;
#if defined(ZORV_BYTE_SUM_LANES)
    if (byteSumLanes()) r = byteRunLanes<parts>(p, out, n, &i);
#endif
    while (i < n) {
        const long end = n - i < kExactRun ? n : i + kExactRun;
        unsigned int rs = 0, rq = 0;
        for (; i < end; ++i) {
            const unsigned int v = p[i];
            if (parts & kByteCopy) out[i] = p[i];
            rs += v;
            rq += v * v;
        }
        r.sum += rs;
        r.squares += rq;
    }
    return r;
}

}  // namespace stats
}  // namespace prims
}  // namespace zorv
#endif
