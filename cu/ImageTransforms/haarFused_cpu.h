// haarFused_cpu.h - the forward Haar level in one pass, for the CPU backend
// (internal to Haar.cu).
//
// The generic transform runs a row pass into a float image, a column pass
// into an 8-bit image and four quadrant copies.  On a CPU the temporaries
// and the three passes over memory cost far more than the arithmetic, so
// the CPU backend computes each output pixel straight from its 2 x 2 block
// with the very operations of the two passes, in their order:
//   row pass     m = (a + b) * 0.5f,  d = (a - b) * 0.5f     (rows 2y and 2y + 1)
//   column pass  approx   = sat8((m0 + m1) * 0.5f)   detailY  = sat8((m0 - m1) * 0.5f)
//                detailX  = sat8((d0 + d1) * 0.5f)   detailXY = sat8((d0 - d1) * 0.5f)
// (the generic form of this kernel), or in integers where that is exact
// (its row body); every output sample is bit for bit the generic one.
#pragma once

#include <cstdint>
#include <cstring>

#include "zorvInternals.h"

#if !defined(__CUDACC__)
#include "prims/resizeRows_cpu.h"
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#include <immintrin.h>
#define ZORV_HAAR_AVX2 1
#endif
#endif

namespace zorv {
namespace transforms {

#if defined(ZORV_HAAR_AVX2)
// The four outputs of 32 blocks (AVX2: compiled for it, called only where
// the processor has it) from their samples as byte pairs, the left sample
// of a row first: x0 and y0 the upper row's pairs, x1 and y1 the lower
// row's, lane 0 of x holding blocks 0-7, of y blocks 8-15, lane 1 of x
// blocks 16-23, of y blocks 24-31, so that the in-lane pack of the two
// halves puts the 32 results in order.  One multiply-add of the bytes by
// (1, 1) and one by (1, -1) give each pair's sum and difference in 16-bit
// lanes; the sums of the row body's block() are shifted right by 2 and
// narrowed by an unsigned saturating pack, which gives 0 for the negative
// ones (-128 to -1 after the shift) and keeps the others (0 to 255) as they
// are: block()'s "s > 0 ? s >> 2 : 0".
__attribute__((target("avx2"))) inline void haarPairs32(__m256i x0, __m256i y0, __m256i x1, __m256i y1,
                                                         std::uint8_t* o0, std::uint8_t* o1, std::uint8_t* o2,
                                                         std::uint8_t* o3) {
    const __m256i plus = _mm256_set1_epi16(0x0101), minus = _mm256_set1_epi16(static_cast<short>(0xff01));
    const __m256i in0[2] = {x0, y0}, in1[2] = {x1, y1};
    __m256i sum[2], dx[2], dy[2], dxy[2];
    for (int h = 0; h < 2; ++h) {
        const __m256i p0 = _mm256_maddubs_epi16(in0[h], plus), q0 = _mm256_maddubs_epi16(in0[h], minus);
        const __m256i p1 = _mm256_maddubs_epi16(in1[h], plus), q1 = _mm256_maddubs_epi16(in1[h], minus);
        sum[h] = _mm256_srai_epi16(_mm256_add_epi16(p0, p1), 2);
        dx[h] = _mm256_srai_epi16(_mm256_add_epi16(q0, q1), 2);
        dy[h] = _mm256_srai_epi16(_mm256_sub_epi16(p0, p1), 2);
        dxy[h] = _mm256_srai_epi16(_mm256_sub_epi16(q0, q1), 2);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o0), _mm256_packus_epi16(sum[0], sum[1]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o1), _mm256_packus_epi16(dx[0], dx[1]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o2), _mm256_packus_epi16(dy[0], dy[1]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o3), _mm256_packus_epi16(dxy[0], dxy[1]));
}

// 16 bytes from p into lane 0 and 16 from q into lane 1.
__attribute__((target("avx2"))) inline __m256i haarLanes(const std::uint8_t* p, const std::uint8_t* q) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), 1);
}

// One-channel rows: blocks [0, w) 32 at a time; a block's two samples of a
// row are already a byte pair.  Returns the first block not done.
__attribute__((target("avx2"))) inline int haarRowC1Avx2(const std::uint8_t* __restrict s0,
                                                          const std::uint8_t* __restrict s1,
                                                          std::uint8_t* __restrict o0, std::uint8_t* __restrict o1,
                                                          std::uint8_t* __restrict o2, std::uint8_t* __restrict o3,
                                                          int w) {
    int x = 0;
    for (; x + 32 <= w; x += 32) {
        const std::uint8_t* p = s0 + 2 * x;
        const std::uint8_t* q = s1 + 2 * x;
        haarPairs32(haarLanes(p, p + 32), haarLanes(p + 16, p + 48), haarLanes(q, q + 32), haarLanes(q + 16, q + 48),
                    o0 + x, o1 + x, o2 + x, o3 + x);
    }
    return x;
}

// Three-channel rows.  Output sample k (channel k % 3 of block k / 3) has
// its left sample at byte haarLeft(k) of each row and its right one three
// bytes on.  Eight consecutive samples from k take their 16 bytes from the
// 20 from haarLeft(k): a lane of a pair vector is gathered by a byte
// shuffle of the 16 bytes from there and one of the 16 from four bytes on,
// the bytes a shuffle does not keep zeroed, and the two merged.  The
// shuffles depend only on k % 3, the phase.
constexpr int haarLeft(int k) { return 6 * (k / 3) + k % 3; }
struct HaarGather {
    // [phase][0: from the first 16 bytes, 1: from the 16 four bytes on][pair byte]
    alignas(32) std::uint8_t m[3][2][16];
    constexpr HaarGather() : m{} {
        for (int p = 0; p < 3; ++p)
            for (int j = 0; j < 16; ++j) {
                const int at = haarLeft(p + j / 2) + 3 * (j % 2) - haarLeft(p);   // 0 to 19
                m[p][0][j] = static_cast<std::uint8_t>(at < 16 ? at : 0x80);
                m[p][1][j] = static_cast<std::uint8_t>(at >= 16 ? at - 4 : 0x80);
            }
    }
};
inline constexpr HaarGather kHaarGather{};

// The pair vector of samples k (lane 0) and k + 16 (lane 1), eight each,
// of row s; phase is k % 3.
__attribute__((target("avx2"), always_inline)) inline __m256i haarGatherC3(const std::uint8_t* s, int k,
                                                                            int phase) {
    const int a = haarLeft(k), b = haarLeft(k + 16), q = phase == 2 ? 0 : phase + 1;
    const __m256i m0 = haarLanes(kHaarGather.m[phase][0], kHaarGather.m[q][0]);
    const __m256i m1 = haarLanes(kHaarGather.m[phase][1], kHaarGather.m[q][1]);
    return _mm256_or_si256(_mm256_shuffle_epi8(haarLanes(s + a, s + b), m0),
                           _mm256_shuffle_epi8(haarLanes(s + a + 4, s + b + 4), m1));
}

// Output samples k to k + 31 of three-channel rows s0 and s1 into o0 to o3
// (each at sample 0).
__attribute__((target("avx2"), always_inline)) inline void haarStepC3(const std::uint8_t* s0, const std::uint8_t* s1,
                                                                       std::uint8_t* o0, std::uint8_t* o1,
                                                                       std::uint8_t* o2, std::uint8_t* o3, int k) {
    const int p = k % 3, r = p == 0 ? 2 : p - 1;   // phases of samples k and k + 8
    haarPairs32(haarGatherC3(s0, k, p), haarGatherC3(s0, k + 8, r), haarGatherC3(s1, k, p),
                haarGatherC3(s1, k + 8, r), o0 + k, o1 + k, o2 + k, o3 + k);
}

// Samples [0, n) of the outputs of three-channel rows, 32 at a time: runs
// of 96 (whose offsets and shuffles are constants, 192 source bytes a run),
// then single steps, the last ending two samples short of the row and
// overlapping the one before it (the same values twice) so that no shuffle
// reads past the bytes the row's blocks hold.  Returns the first sample not
// done.
__attribute__((target("avx2"))) inline int haarRowC3Avx2(const std::uint8_t* __restrict s0,
                                                          const std::uint8_t* __restrict s1,
                                                          std::uint8_t* __restrict o0, std::uint8_t* __restrict o1,
                                                          std::uint8_t* __restrict o2, std::uint8_t* __restrict o3,
                                                          int n) {
    // A step from k reads up to byte haarLeft(k + 24) + 20 <= 2 k + 68 of
    // the 2 n.
    const int last = n - 34;
    if (last < 0) return 0;
    int k = 0;
    for (; k + 64 <= last; k += 96) {
        const std::uint8_t *r0 = s0 + 2 * k, *r1 = s1 + 2 * k;
        haarStepC3(r0, r1, o0 + k, o1 + k, o2 + k, o3 + k, 0);
        haarStepC3(r0, r1, o0 + k, o1 + k, o2 + k, o3 + k, 32);
        haarStepC3(r0, r1, o0 + k, o1 + k, o2 + k, o3 + k, 64);
    }
    for (;; k += 32) {
        if (k > last) k = last;
        haarStepC3(s0, s1, o0, o1, o2, o3, k);
        if (k == last) return k + 32;
    }
}
#endif

// Thread (x, y) of the halfWidth x halfHeight outputs: every channel of
// pixel (x, y) of the four outputs.  Pitches in bytes.
template <int channels>
struct kernel_haar_fused {
    const std::uint8_t* src;
    std::uint8_t* out[4];   // approximation, detail X, detail Y, detail XY
    int outPitch[4];
    int srcPitch;
    int width, height;      // of the outputs: half the source's, rounded down
    ZORV_PIXEL_KERNEL;

    ZORV_HD ZORV_INLINE static void pixel(const std::uint8_t* __restrict r0, const std::uint8_t* __restrict r1,
                                          std::uint8_t* __restrict o0, std::uint8_t* __restrict o1,
                                          std::uint8_t* __restrict o2, std::uint8_t* __restrict o3, int x) {
        for (int c = 0; c < channels; ++c) {
            const int i = channels * (2 * x) + c, j = i + channels;
            const float a0 = static_cast<float>(r0[i]), b0 = static_cast<float>(r0[j]);
            const float a1 = static_cast<float>(r1[i]), b1 = static_cast<float>(r1[j]);
            const float m0 = (a0 + b0) * 0.5f, d0 = (a0 - b0) * 0.5f;
            const float m1 = (a1 + b1) * 0.5f, d1 = (a1 - b1) * 0.5f;
            const int k = channels * x + c;
            o0[k] = zorv::dm::toU8Sat((m0 + m1) * 0.5f);
            o1[k] = zorv::dm::toU8Sat((d0 + d1) * 0.5f);
            o2[k] = zorv::dm::toU8Sat((m0 - m1) * 0.5f);
            o3[k] = zorv::dm::toU8Sat((d0 - d1) * 0.5f);
        }
    }

    ZORV_HD ZORV_INLINE void rowPointers(int y, const std::uint8_t** r0, const std::uint8_t** r1,
                                         std::uint8_t* o[4]) const {
        *r0 = src + static_cast<long long>(2 * y) * srcPitch;
        *r1 = *r0 + srcPitch;
        for (int q = 0; q < 4; ++q) o[q] = out[q] + static_cast<long long>(y) * outPitch[q];
    }

    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const std::uint8_t *r0, *r1;
        std::uint8_t* o[4];
        rowPointers(y, &r0, &r1, o);
        pixel(r0, r1, o[0], o[1], o[2], o[3], x);
    }

#if !defined(__CUDACC__)
    // Every float of the two passes is a small integer over 2 or 4, held
    // exactly, and the store truncates toward zero with negatives giving 0:
    // so the outputs are the 2 x 2 sums s of the four formulas, s >> 2 when
    // s > 0 and 0 otherwise, which integer lanes compute many at a time.
    // The sums lie in [-510, 1020]: 16-bit lanes hold them, twice as many
    // per vector as the ints C++ computes in.
    using Sum = std::int16_t;
    // Sample k of the four outputs from a block's samples a0, b0 (upper
    // row, left and right) and a1, b1 (lower row).
    ZORV_INLINE static void block(Sum a0, Sum b0, Sum a1, Sum b1, std::uint8_t* o0, std::uint8_t* o1,
                                  std::uint8_t* o2, std::uint8_t* o3, int k) {
        const Sum sum = a0 + b0 + a1 + b1, dx = a0 - b0 + a1 - b1;
        const Sum dy = a0 + b0 - a1 - b1, dxy = a0 - b0 - a1 + b1;
        o0[k] = static_cast<std::uint8_t>(sum >> 2);
        o1[k] = static_cast<std::uint8_t>(dx > 0 ? dx >> 2 : 0);
        o2[k] = static_cast<std::uint8_t>(dy > 0 ? dy >> 2 : 0);
        o3[k] = static_cast<std::uint8_t>(dxy > 0 ? dxy >> 2 : 0);
    }
    ZORV_INLINE static void row(const std::uint8_t* __restrict s0, const std::uint8_t* __restrict s1,
                    std::uint8_t* __restrict o0, std::uint8_t* __restrict o1, std::uint8_t* __restrict o2,
                    std::uint8_t* __restrict o3, int w) {
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                const int i = channels * (2 * x) + c, k = channels * x + c;
                block(s0[i], s0[i + channels], s1[i], s1[i + channels], o0, o1, o2, o3, k);
            }
    }
    // Three channels, where the processor has no AVX2: each row's left
    // pixels of the blocks (the even ones) and right pixels (the odd ones)
    // are first gathered into runs of their own, three samples a pixel, by the resize's byte shuffles; sample k of
    // every output is then a function of sample k of the four runs, a loop
    // the vectoriser keeps in 16-bit lanes.
    static constexpr int kRunPixels = 256;
    // The even pixels of pixel pairs [0, n) from p into e and the odd ones
    // into o (3 n samples each), reading only those 6 n bytes.
    ZORV_INLINE static void evenAndOdd(const std::uint8_t* p, std::uint8_t* e, std::uint8_t* o, int n) {
        zorv::prims::geom::everyOtherPixel<std::uint8_t, 3>(p, e, n);
        // Its shuffles read up to three bytes past the pixels they keep,
        // so the last odd pixel is copied on its own.
        zorv::prims::geom::everyOtherPixel<std::uint8_t, 3>(p + 3, o, n - 1);
        std::memcpy(o + 3 * (n - 1), p + 6 * (n - 1) + 3, 3);
    }
    ZORV_INLINE static void samples(const std::uint8_t* __restrict e0, const std::uint8_t* __restrict d0,
                                    const std::uint8_t* __restrict e1, const std::uint8_t* __restrict d1,
                                    std::uint8_t* __restrict o0, std::uint8_t* __restrict o1,
                                    std::uint8_t* __restrict o2, std::uint8_t* __restrict o3, int n) {
        for (int k = 0; k < n; ++k) block(e0[k], d0[k], e1[k], d1[k], o0, o1, o2, o3, k);
    }
    ZORV_INLINE static void rowC3(const std::uint8_t* __restrict s0, const std::uint8_t* __restrict s1,
                                  std::uint8_t* __restrict o0, std::uint8_t* __restrict o1,
                                  std::uint8_t* __restrict o2, std::uint8_t* __restrict o3, int w) {
#if defined(ZORV_HAAR_AVX2)
        // With AVX2 the samples are gathered in registers (haarRowC3Avx2),
        // the last few taken one by one.
        if (__builtin_cpu_supports("avx2")) {
            const int n = 3 * w;
            for (int k = haarRowC3Avx2(s0, s1, o0, o1, o2, o3, n); k < n; ++k) {
                const int i = haarLeft(k);
                block(s0[i], s0[i + 3], s1[i], s1[i + 3], o0, o1, o2, o3, k);
            }
            return;
        }
#endif
        std::uint8_t runs[4][3 * kRunPixels];
        for (int x0 = 0; x0 < w; x0 += kRunPixels) {
            const int n = w - x0 < kRunPixels ? w - x0 : kRunPixels;
            evenAndOdd(s0 + 6 * x0, runs[0], runs[1], n);
            evenAndOdd(s1 + 6 * x0, runs[2], runs[3], n);
            const int k = 3 * x0;
            samples(runs[0], runs[1], runs[2], runs[3], o0 + k, o1 + k, o2 + k, o3 + k, 3 * n);
        }
    }
    // One channel: the block's two pixels of a row read as one 16-bit word,
    // low byte first, so the loop needs no byte shuffles.
    ZORV_INLINE static void rowC1(const std::uint8_t* __restrict s0, const std::uint8_t* __restrict s1,
                                  std::uint8_t* __restrict o0, std::uint8_t* __restrict o1,
                                  std::uint8_t* __restrict o2, std::uint8_t* __restrict o3, int w) {
        int x = 0;
#if defined(ZORV_HAAR_AVX2)
        if (__builtin_cpu_supports("avx2")) x = haarRowC1Avx2(s0, s1, o0, o1, o2, o3, w);
#endif
        for (; x < w; ++x) {
            std::uint16_t t, u;
            std::memcpy(&t, s0 + 2 * x, 2);
            std::memcpy(&u, s1 + 2 * x, 2);
            block(static_cast<Sum>(t & 255), static_cast<Sum>(t >> 8), static_cast<Sum>(u & 255),
                  static_cast<Sum>(u >> 8), o0, o1, o2, o3, x);
        }
    }
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t *r0, *r1;
            std::uint8_t* o[4];
            rowPointers(y, &r0, &r1, o);
            if constexpr (channels == 3)
                rowC3(r0, r1, o[0], o[1], o[2], o[3], width);
            else if constexpr (channels == 1 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
                rowC1(r0, r1, o[0], o[1], o[2], o[3], width);
            else
                row(r0, r1, o[0], o[1], o[2], o[3], width);
        }
    }
#endif
};

}  // namespace transforms
}  // namespace zorv
