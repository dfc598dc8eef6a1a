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
// 32 16-bit lanes, saturated to unsigned bytes, to o.  The pack
// interleaves the halves' 128-bit lanes; the permute puts them back in
// order.
__attribute__((target("avx2"))) inline void haarStore32(std::uint8_t* o, const __m256i (&v)[2]) {
    const __m256i b = _mm256_permute4x64_epi64(_mm256_packus_epi16(v[0], v[1]), 0xd8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), b);
}

// 16 bytes from p as 16-bit lanes.
__attribute__((target("avx2"))) inline __m256i haarWords16(const std::uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The four outputs of 32 blocks (AVX2: compiled for it, called only where
// the processor has it) from their samples in 16-bit lanes, blocks 0-15 in
// [0] and 16-31 in [1]: the sums of the row body's block(), each shifted
// right by 2 and narrowed by an unsigned saturating pack, which gives 0 for
// the negative ones (-128 to -1 after the shift) and keeps the others (0 to
// 255) as they are: block()'s "s > 0 ? s >> 2 : 0".
__attribute__((target("avx2"))) inline void haarBlocks32(const __m256i (&a0)[2], const __m256i (&b0)[2],
                                                          const __m256i (&a1)[2], const __m256i (&b1)[2],
                                                          std::uint8_t* o0, std::uint8_t* o1, std::uint8_t* o2,
                                                          std::uint8_t* o3) {
    __m256i sum[2], dx[2], dy[2], dxy[2];
    for (int h = 0; h < 2; ++h) {
        const __m256i p0 = _mm256_add_epi16(a0[h], b0[h]), q0 = _mm256_sub_epi16(a0[h], b0[h]);
        const __m256i p1 = _mm256_add_epi16(a1[h], b1[h]), q1 = _mm256_sub_epi16(a1[h], b1[h]);
        sum[h] = _mm256_srai_epi16(_mm256_add_epi16(p0, p1), 2);
        dx[h] = _mm256_srai_epi16(_mm256_add_epi16(q0, q1), 2);
        dy[h] = _mm256_srai_epi16(_mm256_sub_epi16(p0, p1), 2);
        dxy[h] = _mm256_srai_epi16(_mm256_sub_epi16(q0, q1), 2);
    }
    haarStore32(o0, sum);
    haarStore32(o1, dx);
    haarStore32(o2, dy);
    haarStore32(o3, dxy);
}

// One-channel rows: blocks [0, w) 32 at a time from the rows' 16-bit words
// (the left sample the low byte).  Returns the first block not done.
__attribute__((target("avx2"))) inline int haarRowC1Avx2(const std::uint8_t* __restrict s0,
                                                          const std::uint8_t* __restrict s1,
                                                          std::uint8_t* __restrict o0, std::uint8_t* __restrict o1,
                                                          std::uint8_t* __restrict o2, std::uint8_t* __restrict o3,
                                                          int w) {
    const __m256i low = _mm256_set1_epi16(0xff);
    int x = 0;
    for (; x + 32 <= w; x += 32) {
        __m256i a0[2], b0[2], a1[2], b1[2];
        for (int h = 0; h < 2; ++h) {
            const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s0 + 2 * x + 32 * h));
            const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s1 + 2 * x + 32 * h));
            a0[h] = _mm256_and_si256(t, low);
            b0[h] = _mm256_srli_epi16(t, 8);
            a1[h] = _mm256_and_si256(u, low);
            b1[h] = _mm256_srli_epi16(u, 8);
        }
        haarBlocks32(a0, b0, a1, b1, o0 + x, o1 + x, o2 + x, o3 + x);
    }
    return x;
}

// Samples [0, n) of the four runs of three-channel rows, 32 at a time.
// Returns the first sample not done.
__attribute__((target("avx2"))) inline int haarSamplesAvx2(const std::uint8_t* __restrict e0,
                                                            const std::uint8_t* __restrict d0,
                                                            const std::uint8_t* __restrict e1,
                                                            const std::uint8_t* __restrict d1,
                                                            std::uint8_t* __restrict o0, std::uint8_t* __restrict o1,
                                                            std::uint8_t* __restrict o2, std::uint8_t* __restrict o3,
                                                            int n) {
    int k = 0;
    for (; k + 32 <= n; k += 32) {
        __m256i a0[2], b0[2], a1[2], b1[2];
        for (int h = 0; h < 2; ++h) {
            a0[h] = haarWords16(e0 + k + 16 * h);
            b0[h] = haarWords16(d0 + k + 16 * h);
            a1[h] = haarWords16(e1 + k + 16 * h);
            b1[h] = haarWords16(d1 + k + 16 * h);
        }
        haarBlocks32(a0, b0, a1, b1, o0 + k, o1 + k, o2 + k, o3 + k);
    }
    return k;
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
    // Three channels: each row's left pixels of the blocks (the even ones)
    // and right pixels (the odd ones) are first gathered into runs of their
    // own, three samples a pixel, by the resize's byte shuffles; sample k of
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
        int k = 0;
#if defined(ZORV_HAAR_AVX2)
        if (__builtin_cpu_supports("avx2")) k = haarSamplesAvx2(e0, d0, e1, d1, o0, o1, o2, o3, n);
#endif
        for (; k < n; ++k) block(e0[k], d0[k], e1[k], d1[k], o0, o1, o2, o3, k);
    }
    ZORV_INLINE static void rowC3(const std::uint8_t* __restrict s0, const std::uint8_t* __restrict s1,
                                  std::uint8_t* __restrict o0, std::uint8_t* __restrict o1,
                                  std::uint8_t* __restrict o2, std::uint8_t* __restrict o3, int w) {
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
