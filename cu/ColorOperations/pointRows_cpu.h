// pointRows_cpu.h - CPU row bodies of the per-pixel colour kernels (internal
// to channelMix.cu, colorPick.cu, adjust.cu, borderMask.cu and
// blackgammaLUT.cu; CPU backend only).
//
// The generic kernels compute one pixel per thread; run as a flat loop over
// a row, their three interleaved channels and per-pixel branches keep the
// compiler from vectorising them.  These bodies give every sample the very
// value of the generic kernel:
//   channel mixing, colour picking  the same float expressions in the same
//                                   order, over blocks of pixels split into
//                                   planes so that the arithmetic vectorises;
//   levels                          a 256-entry table per channel, filled by
//                                   the kernel's own sample function, read
//                                   by AVX-512 VBMI byte permutes or AVX2
//                                   byte shuffles where the processor has
//                                   them;
//   border masks                    row copies and fills;
//   black-level / gamma tables      the table read and the clamps in
//                                   integers (exact: table entries and
//                                   bounds are integers below 2^24); 8-bit
//                                   samples through byte tables as levels,
//                                   16-bit ones gathered eight at a time
//                                   where AVX-512 is there.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if !defined(__CUDACC__) && defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "matrixRows_cpu.h"
#include "zorvInternals.h"

namespace zorv {
namespace color {
namespace cpu {

constexpr int kBlock = 64;   // pixels a block: three planes of floats stay in L1

#if defined(ZORV_PIXEL_BYTE_PERMUTES)
// Channel mixing of 16-bit samples clamped to [lo, hi] (lo >= 0, hi <=
// 65535) in AVX2 lanes, 16 pixels a step: the pixels taken apart into
// plane vectors by the word shuffles, each half of a plane widened to
// eight 32-bit lanes (unpacked with zeros: the low halves pixels 0-3 and
// 8-11, the high halves 4-7 and 12-15, which the unsigned 32-to-16 pack
// puts back in order), the sums of twistRows in float lanes in its order
// (no fused multiply-adds), satCast's clamp as a maximum with lo and a
// minimum with hi (a NaN passes both, and its truncation, INT_MIN, packs
// to 0 as satCast gives), and the truncated results packed and merged
// back by the shuffles in registers.
// Returns how many pixels of the row were done (the whole steps); dst may
// be src (a step reads its 96 bytes before it writes them).
__attribute__((target("avx2"))) inline int twistWordLanes(const Zorv16u* src, Zorv16u* dst, int width, const float* m,
                                                          float lo, float hi) {
    const __m256 vlo = _mm256_set1_ps(lo), vhi = _mm256_set1_ps(hi);
    const __m256i zero = _mm256_setzero_si256();
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        __m256i plane[3];
        splitPixelVectors(reinterpret_cast<const std::uint8_t*>(src + 3 * x), &kWordPixelShuffleMasks, plane);
        __m256i r[2][3];
        for (int h = 0; h < 2; ++h) {
            __m256 f[3];
            for (int k = 0; k < 3; ++k)
                f[k] = _mm256_cvtepi32_ps(h ? _mm256_unpackhi_epi16(plane[k], zero) : _mm256_unpacklo_epi16(plane[k], zero));
            for (int c = 0; c < 3; ++c) {
                __m256 v = _mm256_mul_ps(_mm256_set1_ps(m[4 * c]), f[0]);
                v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_set1_ps(m[4 * c + 1]), f[1]));
                v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_set1_ps(m[4 * c + 2]), f[2]));
                v = _mm256_add_ps(v, _mm256_set1_ps(m[4 * c + 3]));
                r[h][c] = _mm256_cvttps_epi32(_mm256_min_ps(vhi, _mm256_max_ps(vlo, v)));
            }
        }
        for (int c = 0; c < 3; ++c) plane[c] = _mm256_packus_epi32(r[0][c], r[1][c]);
        mergePixelVectors(plane, &kWordPixelShuffleMasks, reinterpret_cast<std::uint8_t*>(dst + 3 * x));
    }
    return x;
}
#endif

#if defined(ZORV_PIXEL_BYTE_PERMUTES)
// twistWordLanes in 512-bit registers (AVX-512 BW), for processors whose
// 512-bit vectors run as two halves (where the row loops' 16-lane form
// spends more on splitting the pixels into planes than on the sums): 16
// pixels (96 bytes) a step, sample k of each pixel taken into the low word
// of a 32-bit lane by one zero-masked word permute of the two source
// vectors, the sums, clamp and truncation as twistWordLanes takes them,
// and the results' low words (the unsigned 32-to-16 pack's value for
// every result there: [lo, hi] lies in [0, 65535] and a NaN's INT_MIN
// has a low word of 0) put back into pixel order by three word permutes.
// The row's last n % 16 pixels take the same step with masked loads and
// stores; a step reads its 96 bytes before it writes them (dst may be src).
struct WideWordIndices {
    std::uint16_t pick[3][32];   // sample k of 16 pixels into the low words of 32-bit lanes
    std::uint16_t join[32];      // the low words of the first two sums into words 0-15 and 16-31
    std::uint16_t out[2][32];    // pixel words 0-31 and 32-47 from the joined words and the third sum
};
constexpr WideWordIndices wideWordIndices() {
    WideWordIndices t{};
    for (int k = 0; k < 3; ++k)
        for (int w = 0; w < 32; ++w) t.pick[k][w] = static_cast<std::uint16_t>(w % 2 ? 0 : 3 * (w / 2) + k);
    for (int w = 0; w < 32; ++w) t.join[w] = static_cast<std::uint16_t>(w < 16 ? 2 * w : 32 + 2 * (w - 16));
    for (int w = 0; w < 48; ++w) {
        const int pixel = w / 3, c = w % 3;
        t.out[w / 32][w % 32] = static_cast<std::uint16_t>(c < 2 ? 16 * c + pixel : 32 + 2 * pixel);
    }
    return t;
}
constexpr WideWordIndices kWideWordIndices = wideWordIndices();

__attribute__((target("avx512f,avx512bw"))) inline void twistWordsWide(const Zorv16u* src, Zorv16u* dst, int width,
                                                                     const float* m, float lo, float hi) {
    __m512 w[12];
    for (int k = 0; k < 12; ++k) w[k] = _mm512_set1_ps(m[k]);
    __m512i pick[3], out[2];
    for (int k = 0; k < 3; ++k) pick[k] = _mm512_loadu_si512(kWideWordIndices.pick[k]);
    const __m512i join = _mm512_loadu_si512(kWideWordIndices.join);
    for (int k = 0; k < 2; ++k) out[k] = _mm512_loadu_si512(kWideWordIndices.out[k]);
    const __m512 vlo = _mm512_set1_ps(lo), vhi = _mm512_set1_ps(hi);
    constexpr __mmask16 all = 0xffff;
    for (int x = 0; x < width; x += 16) {
        const int words = width - x >= 16 ? 48 : 3 * (width - x);
        const __mmask32 first = words >= 32 ? ~0u : (1u << words) - 1u;
        const __mmask32 second = words > 32 ? (1u << (words - 32)) - 1u : 0u;
        const Zorv16u* s = src + 3 * x;
        const __m512i a = _mm512_maskz_loadu_epi16(first, s), b = _mm512_maskz_loadu_epi16(second, s + 32);
        __m512 f[3];
        for (int k = 0; k < 3; ++k)
            f[k] = _mm512_maskz_cvtepi32_ps(all, _mm512_maskz_permutex2var_epi16(0x55555555u, a, pick[k], b));
        __m512i r[3];
        for (int c = 0; c < 3; ++c) {
            __m512 v = _mm512_mul_ps(w[4 * c], f[0]);
            v = _mm512_add_ps(v, _mm512_mul_ps(w[4 * c + 1], f[1]));
            v = _mm512_add_ps(v, _mm512_mul_ps(w[4 * c + 2], f[2]));
            v = _mm512_add_ps(v, w[4 * c + 3]);
            r[c] = _mm512_maskz_cvttps_epi32(all, _mm512_maskz_min_ps(all, vhi, _mm512_maskz_max_ps(all, vlo, v)));
        }
        const __m512i joined = _mm512_permutex2var_epi16(r[0], join, r[1]);
        Zorv16u* d = dst + 3 * x;
        _mm512_mask_storeu_epi16(d, first, _mm512_permutex2var_epi16(joined, out[0], r[2]));
        _mm512_mask_storeu_epi16(d + 32, second, _mm512_permutex2var_epi16(joined, out[1], r[2]));
    }
}
#endif

// out_i = m[4i] s0 + m[4i + 1] s1 + m[4i + 2] s2 + m[4i + 3], clamped to
// [lo, hi] and truncated (saturate) or converted as it is.  Source pitch in
// bytes, destination pitch in elements; dst may be src (a block is read
// before it is written).  16-bit samples take twistWordLanes on processors
// with AVX2 but not AVX-512, as the matrix rows' bounded sums do, and
// twistWordsWide where the matrix rows take their 512-bit form
// (matrixPixelsWide).
template <typename T, bool saturate>
ZORV_INLINE void twistRows(const T* src, std::size_t srcPitch, T* dst, long long dstPitch, int width, int y0, int y1,
                           const float* coeffs, float lo, float hi) {
    float m[12];
    for (int i = 0; i < 12; ++i) m[i] = coeffs[i];
#if defined(ZORV_PIXEL_BYTE_PERMUTES)
    const bool lanes = boundedSumLanes(), wide = matrixPixelsWide();
#endif
    for (int y = y0; y < y1; ++y) {
        const T* s = reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(src) +
                                                static_cast<std::size_t>(y) * srcPitch);
        T* d = dst + static_cast<long long>(y) * dstPitch;
        int start = 0;
#if defined(ZORV_PIXEL_BYTE_PERMUTES)
        if constexpr (std::is_same<T, Zorv16u>::value && saturate) {
            if (wide) {
                twistWordsWide(s, d, width, m, lo, hi);
                continue;
            }
            if (lanes) start = twistWordLanes(s, d, width, m, lo, hi);
        }
#endif
        for (int x0 = start; x0 < width; x0 += kBlock) {
            const int n = width - x0 < kBlock ? width - x0 : kBlock;
            float p0[kBlock], p1[kBlock], p2[kBlock];
            const T* sb = s + 3 * x0;
            for (int i = 0; i < n; ++i) {
                p0[i] = static_cast<float>(sb[3 * i]);
                p1[i] = static_cast<float>(sb[3 * i + 1]);
                p2[i] = static_cast<float>(sb[3 * i + 2]);
            }
            T* db = d + 3 * x0;
            for (int i = 0; i < n; ++i) {
                for (int c = 0; c < 3; ++c) {
                    const float v = m[4 * c] * p0[i] + m[4 * c + 1] * p1[i] + m[4 * c + 2] * p2[i] + m[4 * c + 3];
                    if constexpr (saturate) {
                        db[3 * i + c] = zorv::dm::satCast<T>(v, lo, hi);
                    } else {
                        db[3 * i + c] = static_cast<T>(v);
                    }
                }
            }
        }
    }
}

#if defined(ZORV_PIXEL_BYTE_PERMUTES)
// Colour picking from pixels to pixels in 512-bit registers (AVX-512 VBMI),
// 16 pixels (48 bytes) a step, for processors whose 512-bit vectors run as
// two halves: the samples taken into 32-bit lanes by byte permutes (as
// wideMatrixPixels takes them, biased by 2^23), the gray sum in float lanes
// in the loop's order, its products fused as the matrix rows' are, and
// truncated (it lies in [0, 255.00001], so the truncated int is the
// clamped byte), the choice as one compare of integer lanes into a mask of
// pixels (widePick), and the result a byte blend of the source bytes
// and the gray byte spread over each pixel's three samples.  The row's last
// n % 16 pixels take the same step with a masked load and store; a step
// reads its 48 bytes whole before it writes them (dst may be src).
struct WidePickIndices {
    unsigned char pick[3][64];     // sample k of 16 pixels into 32-bit lanes (bytes 0, 4, ...)
    unsigned char pickUp[3][64];   // the same for pixels whose bytes start 16 bytes into the vector
    unsigned char spread[64];      // byte 0 of lane j into bytes 3j, 3j + 1, 3j + 2
    unsigned char grays[3][64];    // vector j of 64 pixels from the packed gray bytes of four groups
    unsigned char keeps[3][64];    // vector j of 64 pixels from one byte a pixel
};
constexpr WidePickIndices widePickIndices() {
    WidePickIndices t{};
    for (int k = 0; k < 3; ++k)
        for (int m = 0; m < 64; ++m) {
            t.pick[k][m] = static_cast<unsigned char>(m % 4 ? 0 : 3 * (m / 4) + k);
            t.pickUp[k][m] = static_cast<unsigned char>(m % 4 ? 0 : 16 + 3 * (m / 4) + k);
        }
    for (int m = 0; m < 48; ++m) t.spread[m] = static_cast<unsigned char>(4 * (m / 3));
    // Pixel P of 64 (group g = P / 16, p = P % 16): its gray byte packed at
    // 16 (p / 4) + 4 g + p % 4, its keep byte at P.
    for (int b = 0; b < 192; ++b) {
        const int pixel = b / 3, g = pixel / 16, p = pixel % 16;
        t.grays[b / 64][b % 64] = static_cast<unsigned char>(16 * (p / 4) + 4 * g + p % 4);
        t.keeps[b / 64][b % 64] = static_cast<unsigned char>(pixel);
    }
    return t;
}
constexpr WidePickIndices kWidePickIndices = widePickIndices();

// The gray sums and the choice of the 16 pixels whose samples `pick` takes
// from v: the truncated gray sums in 32-bit lanes, and the mask of the
// pixels kept.  The samples come as 2^23 + s (biasedSamples), the gray
// sum's products as the exact fused forms of matrixRows_cpu.h; the choice
// compares the same lanes as integers (2^23 + s orders as s does): with
// `limit` max(floor of the threshold, 0), p exceeds q1 and q2 and both by
// more than the threshold exactly when p > max(q1, q2) + limit.
struct WidePick {
    __m512i gray;
    __mmask16 keep;
};
struct WidePickWeights {
    __m512 w[3], offset[3];   // of r, g, b: 0.3, 0.59, 0.11 and -2^23 times them
    __m512i biased, limit;
};
template <int primary>
__attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline WidePick widePick(
    const __m512i (&pick)[3], __m512i v, const WidePickWeights& c) {
    constexpr int o1 = primary == 2 ? 1 : 2, o2 = primary == 0 ? 1 : 0;   // as pickRows
    __m512 x[3];
    for (int k = 0; k < 3; ++k) x[k] = biasedSamples(c.biased, pick[k], v);
    const __m512 sum = _mm512_add_ps(
        _mm512_add_ps(biasedProduct(c.w[0], x[2], c.offset[0]), biasedProduct(c.w[1], x[1], c.offset[1])),
        biasedProduct(c.w[2], x[0], c.offset[2]));
    const __m512i p = _mm512_castps_si512(x[primary]);
    const __m512i q = _mm512_maskz_max_epi32(all16, _mm512_castps_si512(x[o1]), _mm512_castps_si512(x[o2]));
    return WidePick{cvtt16(sum), _mm512_cmpgt_epi32_mask(p, _mm512_add_epi32(q, c.limit))};
}

template <int primary>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline void pickRowWide(const Zorv8u* s, Zorv8u* d, int n,
                                                                               std::int16_t above) {
    __m512i pick[3];
    for (int k = 0; k < 3; ++k) pick[k] = _mm512_loadu_si512(kWidePickIndices.pick[k]);
    const __m512i spread = _mm512_loadu_si512(kWidePickIndices.spread);
    WidePickWeights cw;
    const float w[3] = {0.3f, 0.59f, 0.11f};
    for (int k = 0; k < 3; ++k) {
        cw.w[k] = _mm512_set1_ps(w[k]);
        cw.offset[k] = _mm512_set1_ps(-kSampleBias * w[k]);
    }
    cw.biased = _mm512_set1_epi32(0x4b000000);
    cw.limit = _mm512_set1_epi32(above > 0 ? above : 0);
    const __m512i ones = _mm512_set1_epi32(-1);
    constexpr __mmask64 whole = 0xffffffffffffull;   // the 48 bytes of 16 pixels
    int x = 0;
    // 64 pixels (192 bytes) a step: four whole-vector loads (bytes 0, 48,
    // 96 and 128, the last group's samples picked 16 bytes up) and one more
    // of bytes 64-127 for the kept bytes, all before anything is written;
    // the gray bytes of the four groups packed into one vector and the kept
    // pixels as one byte each, both spread over the three output vectors by
    // byte permutes.
    if (widePickBlocks().load(std::memory_order_relaxed)) {
        __m512i up[3], grays[3], keeps[3];
        for (int k = 0; k < 3; ++k) {
            up[k] = _mm512_loadu_si512(kWidePickIndices.pickUp[k]);
            grays[k] = _mm512_loadu_si512(kWidePickIndices.grays[k]);
            keeps[k] = _mm512_loadu_si512(kWidePickIndices.keeps[k]);
        }
        for (; x + 64 <= n; x += 64) {
            const Zorv8u* q = s + 3 * x;
            const __m512i v0 = _mm512_loadu_si512(q), v1 = _mm512_loadu_si512(q + 48),
                          v2 = _mm512_loadu_si512(q + 96), v3 = _mm512_loadu_si512(q + 128),
                          middle = _mm512_loadu_si512(q + 64);
            const WidePick a = widePick<primary>(pick, v0, cw),
                           b = widePick<primary>(pick, v1, cw),
                           c = widePick<primary>(pick, v2, cw),
                           e = widePick<primary>(up, v3, cw);
            const __m512i gray =
                _mm512_packus_epi16(_mm512_packs_epi32(a.gray, b.gray), _mm512_packs_epi32(c.gray, e.gray));
            const __mmask64 keep = _mm512_kunpackd(static_cast<__mmask64>(_mm512_kunpackw(e.keep, c.keep)),
                                                   static_cast<__mmask64>(_mm512_kunpackw(b.keep, a.keep)));
            const __m512i kept = _mm512_movm_epi8(keep);
            const __m512i src[3] = {v0, middle, v3};
            Zorv8u* o = d + 3 * x;
            for (int j = 0; j < 3; ++j) {
                const __mmask64 k = _mm512_movepi8_mask(_mm512_maskz_permutexvar_epi8(~0ull, keeps[j], kept));
                _mm512_storeu_si512(o + 64 * j, _mm512_mask_blend_epi8(
                                                    k, _mm512_maskz_permutexvar_epi8(~0ull, grays[j], gray), src[j]));
            }
        }
    }
    for (; x < n; x += 16) {
        const __mmask64 bytes = n - x >= 16 ? whole : whole >> (48 - 3 * (n - x));
        const __m512i v = _mm512_maskz_loadu_epi8(bytes, s + 3 * x);
        const WidePick w = widePick<primary>(pick, v, cw);
        const __m512i keepBytes = _mm512_maskz_permutexvar_epi8(whole, spread, _mm512_maskz_mov_epi32(w.keep, ones));
        const __m512i grayBytes = _mm512_maskz_permutexvar_epi8(whole, spread, w.gray);
        _mm512_mask_storeu_epi8(d + 3 * x, bytes,
                                _mm512_mask_blend_epi8(_mm512_movepi8_mask(keepBytes), grayBytes, v));
    }
}
#endif

#if !defined(__CUDACC__)
// Colour picking of 8-bit BGR: `primary` (0 blue, 1 green, 2 red) is kept
// where it exceeds both others, and by more than threshold; elsewhere the
// pixel becomes sat8(0.3 r + 0.59 g + 0.11 b).  Pitches in bytes.  Where
// the matrix rows take their 512-bit form (matrixPixelsWide) whole rows go
// through pickRowWide.
template <int primary>
ZORV_INLINE void pickRows(const Zorv8u* src, std::size_t srcPitch, Zorv8u* dst, std::size_t dstPitch, int width,
                          int y0, int y1, float threshold) {
    constexpr int o1 = primary == 2 ? 1 : 2;   // the first other channel: red's green, else red
    constexpr int o2 = primary == 0 ? 1 : 0;   // the second: green's and red's blue, blue's green
    const PixelShuffles shuffles = pixelShuffles();
    [[maybe_unused]] const bool lanes = boundedSumLanes();
    // A difference d of two samples (an integer in [-255, 255]) exceeds the
    // threshold t exactly when it exceeds the floor of t, here clamped to
    // [-256, 255]; no difference exceeds a NaN, nor 255.
    std::int16_t above = 255;
    if (threshold < 255.f) above = threshold < -256.f ? -256 : static_cast<std::int16_t>(std::floor(threshold));
    [[maybe_unused]] const bool wide = matrixPixelsWide();
    for (int y = y0; y < y1; ++y) {
        const Zorv8u* s = src + static_cast<std::size_t>(y) * srcPitch;
        Zorv8u* d = dst + static_cast<std::size_t>(y) * dstPitch;
#if defined(ZORV_PIXEL_BYTE_PERMUTES)
        if (wide) {
            pickRowWide<primary>(s, d, width, above);
            continue;
        }
#endif
        for (int x0 = 0; x0 < width; x0 += kBlock) {
            const int n = width - x0 < kBlock ? width - x0 : kBlock;
            Zorv8u c[3][kBlock];
            pixelsToPlanes<3, 0, 1, 2>(s + 3 * x0, c[0], c[1], c[2], n, shuffles);
            // The gray sums in float lanes, then stored (the sums lie in
            // [0, 255.00001], where the clamp and truncation are the
            // bounded store's), then the choice in 16-bit lanes.
            float sums[kBlock];
            for (int i = 0; i < n; ++i) {
                const float b = c[0][i], g = c[1][i], r = c[2][i];
                sums[i] = 0.3f * r + 0.59f * g + 0.11f * b;
            }
            Zorv8u gray[kBlock];
            int i = 0;
#if defined(ZORV_PIXEL_BYTE_PERMUTES)
            if (lanes) i = boundedBytesLanes(sums, gray, n);
#endif
            for (; i < n; ++i) gray[i] = zorv::dm::satCast<Zorv8u>(sums[i], 0.f, 255.f);
            Zorv8u out[3][kBlock];
            for (i = 0; i < n; ++i) {
                const std::int16_t p = c[primary][i], q1 = c[o1][i], q2 = c[o2][i];
                const bool keep = (p > q1) & (p > q2) & (p - q1 > above) & (p - q2 > above);
                out[0][i] = keep ? c[0][i] : gray[i];
                out[1][i] = keep ? c[1][i] : gray[i];
                out[2][i] = keep ? c[2][i] : gray[i];
            }
            planesToPixels<0, 1, 2>(out[0], out[1], out[2], d + 3 * x0, n, shuffles);
        }
    }
}
#endif  // !__CUDACC__: the planes and lanes are the CPU backend's

#if !defined(__CUDACC__) && defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define ZORV_TABLE_BYTE_PERMUTES 1
typedef unsigned char TableBytes __attribute__((vector_size(64)));

// A 256-entry table as the four 64-byte quarters the permutes read.
struct TableQuarters {
    TableBytes q[4];
};

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline TableQuarters tableQuarters(const Zorv8u* table) {
    TableQuarters t;
    for (int k = 0; k < 4; ++k) std::memcpy(&t.q[k], table + 64 * k, 64);
    return t;
}

// 64 samples looked up in both halves of the table (the permute takes the
// index modulo 128), the half picked by the index's top bit.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline TableBytes tableLookup64(const TableQuarters& t,
                                                                                     TableBytes v) {
    const TableBytes low = __builtin_shuffle(t.q[0], t.q[1], v), high = __builtin_shuffle(t.q[2], t.q[3], v);
    const TableBytes upper = -(v >> 7);   // 0xff where the index is 128 or more
    return low ^ ((low ^ high) & upper);
}

// n samples through one 256-entry table with the byte permutes of
// AVX-512 VBMI, 64 at a time.  dst may be src.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline void tableRowPermutes(const Zorv8u* s, Zorv8u* d,
                                                                                   int n, const Zorv8u* table) {
    const TableQuarters t = tableQuarters(table);
    int i = 0;
    for (; i + 64 <= n; i += 64) {
        TableBytes v;
        std::memcpy(&v, s + i, 64);
        const TableBytes r = tableLookup64(t, v);
        std::memcpy(d + i, &r, 64);
    }
    for (; i < n; ++i) d[i] = table[s[i]];
}

// n samples of three interleaved channels (n a multiple of 3; sample i of
// channel i % 3) through their channels' tables, 64 pixels (three vectors)
// at a time: each vector is looked up in both halves of all three tables
// (six two-register permutes), the half picked by a mask of the indices'
// top bits and the channel by the masks of byte positions, as masked byte
// moves.  Byte p of vector j holds channel (j + p) % 3 (64 = 1 mod 3), so
// three position masks serve the three vectors.  The loops are unrolled so
// that the twelve table registers stay in registers.  dst may be src.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline void tableRowPermutes3(const Zorv8u* s, Zorv8u* d,
                                                                                    int n,
                                                                                    const Zorv8u (*table)[256]) {
    __m512i q[3][4];
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 4; ++k) q[c][k] = _mm512_loadu_si512(table[c] + 64 * k);
    // at[r]: the bytes p with p % 3 == r.
    constexpr __mmask64 at[3] = {0x9249249249249249ull, 0x2492492492492492ull, 0x4924924924924924ull};
    int i = 0;
    for (; i + 192 <= n; i += 192) {
#pragma GCC unroll 3
        for (int j = 0; j < 3; ++j) {
            const __m512i v = _mm512_loadu_si512(s + i + 64 * j);
            const __mmask64 upper = _mm512_movepi8_mask(v);   // the index is 128 or more
            __m512i r[3];
#pragma GCC unroll 3
            for (int c = 0; c < 3; ++c)
                r[c] = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(q[c][0], v, q[c][1]),
                                              _mm512_permutex2var_epi8(q[c][2], v, q[c][3]));
            __m512i x = _mm512_mask_blend_epi8(at[(4 - j) % 3], r[2], r[1]);   // channel 1 over 2
            x = _mm512_mask_blend_epi8(at[(3 - j) % 3], x, r[0]);              // channel 0
            _mm512_storeu_si512(d + i + 64 * j, x);
        }
    }
    for (; i < n; ++i) d[i] = table[i % 3][s[i]];
}

// A 256-entry table for the AVX2 byte shuffles, which look up 16 entries
// and give 0 for an index with its top bit set.  Sixteen steps k = 0..15
// look up sample v at index v - 16 (k % 8) (v ^ 0x80 in place of v for
// k >= 8), saturated as signed bytes: a non-negative index, whose low four
// bits are those of v, exactly when v's row of 16 entries is k % 8 or
// beyond it in its half.  So the exclusive or of the steps' lookups in
// part[k] = row k ^ row k - 1 (row k alone at the start of a half) is
// table[v].
struct TableShuffleRows {
    __m256i part[16];
};

__attribute__((target("avx2"))) inline TableShuffleRows tableShuffleRows(const Zorv8u* table) {
    alignas(32) Zorv8u b[16][32];
    for (int k = 0; k < 16; ++k)
        for (int j = 0; j < 16; ++j)
            b[k][j] = b[k][16 + j] = static_cast<Zorv8u>(table[16 * k + j] ^ (k % 8 ? table[16 * (k - 1) + j] : 0));
    TableShuffleRows t;
    for (int k = 0; k < 16; ++k) t.part[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(b[k]));
    return t;
}

// 32 samples through the table (its rows read as tableLookup64Shuffles
// reads them).
__attribute__((target("avx2"))) inline __m256i tableLookup32(const TableShuffleRows& t, __m256i v) {
    const __m256i* part = t.part;
    asm("" : "+r"(part));
    const __m256i step = _mm256_set1_epi8(16);
    __m256i lo = v, hi = _mm256_xor_si256(v, _mm256_set1_epi8(static_cast<char>(0x80)));
    __m256i r = _mm256_xor_si256(_mm256_shuffle_epi8(_mm256_load_si256(part), lo),
                                 _mm256_shuffle_epi8(_mm256_load_si256(part + 8), hi));
    for (int k = 1; k < 8; ++k) {
        lo = _mm256_subs_epi8(lo, step);
        hi = _mm256_subs_epi8(hi, step);
        r = _mm256_xor_si256(r, _mm256_xor_si256(_mm256_shuffle_epi8(_mm256_load_si256(part + k), lo),
                                                 _mm256_shuffle_epi8(_mm256_load_si256(part + 8 + k), hi)));
        asm("" : "+x"(r));
    }
    return r;
}

// 64 samples through the table, two vectors side by side: each of the
// table's rows is read from t once for both.  The rows are read from memory
// at every call (the empty asm hides that they do not change): kept in
// registers across a loop, sixteen rows and the lookups' own vectors do
// not fit, and the compiler's spills cost more than the reads; nor may the
// compiler form all the lookups before folding them.
__attribute__((target("avx2"))) inline void tableLookup64Shuffles(const TableShuffleRows& t, __m256i& v0,
                                                                  __m256i& v1) {
    const __m256i* part = t.part;
    asm("" : "+r"(part));
    const __m256i step = _mm256_set1_epi8(16), top = _mm256_set1_epi8(static_cast<char>(0x80));
    __m256i lo0 = v0, lo1 = v1, hi0 = _mm256_xor_si256(v0, top), hi1 = _mm256_xor_si256(v1, top);
    __m256i r0 = _mm256_setzero_si256(), r1 = _mm256_setzero_si256();
    for (int k = 0; k < 8; ++k) {
        if (k) {
            lo0 = _mm256_subs_epi8(lo0, step);
            lo1 = _mm256_subs_epi8(lo1, step);
            hi0 = _mm256_subs_epi8(hi0, step);
            hi1 = _mm256_subs_epi8(hi1, step);
        }
        const __m256i pl = _mm256_load_si256(part + k), ph = _mm256_load_si256(part + 8 + k);
        r0 = _mm256_xor_si256(r0, _mm256_xor_si256(_mm256_shuffle_epi8(pl, lo0), _mm256_shuffle_epi8(ph, hi0)));
        r1 = _mm256_xor_si256(r1, _mm256_xor_si256(_mm256_shuffle_epi8(pl, lo1), _mm256_shuffle_epi8(ph, hi1)));
        // Each row's lookups folded in before the next row's are formed.
        asm("" : "+x"(r0), "+x"(r1));
    }
    v0 = r0;
    v1 = r1;
}

// tableRowPermutes with AVX2 byte shuffles, 64 samples at a time; t is
// tableShuffleRows(table).
__attribute__((target("avx2"))) inline void tableRowShuffles(const Zorv8u* s, Zorv8u* d, int n,
                                                             const TableShuffleRows& t, const Zorv8u* table) {
    int i = 0;
    for (; i + 64 <= n; i += 64) {
        __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 32));
        tableLookup64Shuffles(t, v0, v1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), v0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i + 32), v1);
    }
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), tableLookup32(t, v));
    }
    for (; i < n; ++i) d[i] = table[s[i]];
}

// tableRowPermutes3 with AVX2 byte shuffles: 32 pixels at a time taken
// apart into three plane vectors by the shuffles of splitPixels32, each
// through its channel's table, and put back by those of mergePixels32, in
// registers; t[k] is tableShuffleRows(table[k]).  The shuffles' masks are
// read from memory at every step, as the tables' rows are.
__attribute__((target("avx2"))) inline void tableRowShuffles3(const Zorv8u* s, Zorv8u* d, int n,
                                                              const TableShuffleRows (&t)[3],
                                                              const Zorv8u (*table)[256]) {
    int i = 0;
    for (; i + 96 <= n; i += 96) {
        const PixelShuffleMasks* m = &kPixelShuffleMasks;
        asm("" : "+r"(m));
        __m256i plane[3];
        splitPixelVectors(s + i, m, plane);
        for (int k = 0; k < 3; ++k) plane[k] = tableLookup32(t[k], plane[k]);
        mergePixelVectors(plane, m, d + i);
    }
    for (; i < n; ++i) d[i] = table[i % 3][s[i]];
}

// tableRows' rows through the AVX2 byte shuffles, the tables' rows formed
// once.
template <int channels>
__attribute__((target("avx2"))) void tableRowsShuffled(const Zorv8u* src, long long srcPitch, Zorv8u* dst,
                                                       long long dstPitch, int width, int y0, int y1,
                                                       const Zorv8u (*table)[256]) {
    TableShuffleRows t[channels];
    for (int k = 0; k < channels; ++k) t[k] = tableShuffleRows(table[k]);
    for (int y = y0; y < y1; ++y) {
        const Zorv8u* s = src + static_cast<long long>(y) * srcPitch;
        Zorv8u* d = dst + static_cast<long long>(y) * dstPitch;
        if constexpr (channels == 1)
            tableRowShuffles(s, d, width, t[0], table[0]);
        else
            tableRowShuffles3(s, d, 3 * width, t, table);
    }
}
#endif

// n samples at s through the tables of their channels (sample i of channel
// i % channels) into d, d may be s: eight samples are read and written as
// one 64-bit word, whose bytes are looked up one by one.
template <int channels>
ZORV_INLINE void tableSamples(const Zorv8u* s, Zorv8u* d, int n, const Zorv8u (*table)[256]) {
    constexpr int chunk = 8 * channels;   // whole words and whole pixels
    int i = 0;
    for (; i + chunk <= n; i += chunk)
        for (int w = 0; w < channels; ++w) {
            std::uint64_t v;
            std::memcpy(&v, s + i + 8 * w, 8);
            std::uint64_t r = 0;
            for (int b = 0; b < 8; ++b)
                r |= static_cast<std::uint64_t>(table[(8 * w + b) % channels][(v >> (8 * b)) & 0xffu]) << (8 * b);
            std::memcpy(d + i + 8 * w, &r, 8);
        }
    for (; i < n; ++i) d[i] = table[i % channels][s[i]];
}

// Every sample of `channels`-channel 8-bit rows through its channel's
// 256-entry table; dst may be src.  One and three channels take the byte
// permutes of AVX-512 VBMI or, without those, the byte shuffles of AVX2
// where the processor has them; otherwise eight samples are read and
// written as one 64-bit word.  Three equal tables (levels with the same
// range and scalars in every channel) are one table over rows of 3 x width
// samples.  Pitches in bytes.
template <int channels>
ZORV_INLINE void tableRows(const Zorv8u* src, long long srcPitch, Zorv8u* dst, long long dstPitch, int width, int y0,
                           int y1, const Zorv8u (*table)[256]) {
    if constexpr (channels == 3)
        if (std::memcmp(table[0], table[1], 256) == 0 && std::memcmp(table[0], table[2], 256) == 0) {
            tableRows<1>(src, srcPitch, dst, dstPitch, 3 * width, y0, y1, table);
            return;
        }
#if defined(ZORV_TABLE_BYTE_PERMUTES)
    if ((channels == 1 || channels == 3) && __builtin_cpu_supports("avx512vbmi")) {
        for (int y = y0; y < y1; ++y) {
            const Zorv8u* s = src + static_cast<long long>(y) * srcPitch;
            Zorv8u* d = dst + static_cast<long long>(y) * dstPitch;
            if (channels == 1)
                tableRowPermutes(s, d, width, table[0]);
            else
                tableRowPermutes3(s, d, 3 * width, table);
        }
        return;
    }
    if ((channels == 1 || channels == 3) && __builtin_cpu_supports("avx2")) {
        tableRowsShuffled<channels>(src, srcPitch, dst, dstPitch, width, y0, y1, table);
        return;
    }
#endif
    for (int y = y0; y < y1; ++y)
        tableSamples<channels>(src + static_cast<long long>(y) * srcPitch, dst + static_cast<long long>(y) * dstPitch,
                               channels * width, table);
}

// Frame painting: rows y < top or y >= height - bottom, and columns
// x < left or x >= width - right, take the mask; the rest is copied (dst
// may be src).  Pitches in elements.
template <typename T, int channels>
ZORV_INLINE void borderRows(const T* src, long long srcPitch, T* dst, long long dstPitch, int width, int height,
                            int top, int bottom, int left, int right, const T* mask, int y0, int y1) {
    const int right0 = width - right > left ? width - right : left;   // first right-frame column
    for (int y = y0; y < y1; ++y) {
        const T* s = src + static_cast<long long>(y) * srcPitch;
        T* d = dst + static_cast<long long>(y) * dstPitch;
        const bool frameRow = y < top || y >= height - bottom;
        const int a = frameRow ? width : left, b = frameRow ? width : right0;
        for (int x = 0; x < a; ++x)
            for (int k = 0; k < channels; ++k) d[channels * x + k] = mask[k];
        if (b > a && s != d)
            std::memmove(d + channels * a, s + channels * a, sizeof(T) * channels * static_cast<std::size_t>(b - a));
        for (int x = b; x < width; ++x)
            for (int k = 0; k < channels; ++k) d[channels * x + k] = mask[k];
    }
}

// clamp(table[min(i, maxVal)], minVal, maxVal).
ZORV_INLINE int lutMap(const Zorv16u* t, int i, int minVal, int maxVal) {
    const int v = t[i > maxVal ? maxVal : i];
    return v < minVal ? minVal : v > maxVal ? maxVal : v;
}

// The map of every 8-bit sample value, per channel (maxVal at most 255).
ZORV_INLINE void lutTable(const Zorv16u* const* tables, int minVal, int maxVal, Zorv8u (*out)[256]) {
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 256; ++i) out[k][i] = static_cast<Zorv8u>(lutMap(tables[k], i, minVal, maxVal));
}

#if defined(ZORV_TABLE_BYTE_PERMUTES)
#define ZORV_TABLE_GATHERS 1
// Samples [0, n) of one row of three interleaved 16-bit channels, n a
// multiple of 24 (eight pixels), as lutRows maps them: eight samples at a
// time gathered from their channels' tables by address.  A gather reads
// 32 bits, entries i and i + 1 of the sample's table, so a sample whose
// index is the last entry (maxVal, where every index above maxVal also
// goes) takes that entry from a broadcast instead and its lane reads
// nothing.  The clamp is the same in integers as in float: every value
// involved is an integer below 2^24.
__attribute__((target("avx512f,avx512bw,avx512vl"))) inline void lutRowGathers16(const Zorv16u* s, Zorv16u* d,
                                                                               int n,
                                                                               const Zorv16u* const* tables,
                                                                               int minVal, int maxVal) {
    // Lane j of vector v of a block holds sample 8v + j, of channel (8v + j) % 3.
    __m512i base[3];
    __m256i last[3];
    for (int v = 0; v < 3; ++v) {
        alignas(64) long long b[8];
        alignas(32) int l[8];
        for (int j = 0; j < 8; ++j) {
            const Zorv16u* t = tables[(8 * v + j) % 3];
            b[j] = static_cast<long long>(reinterpret_cast<std::uintptr_t>(t));
            l[j] = t[maxVal];
        }
        base[v] = _mm512_load_si512(b);
        last[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(l));
    }
    const __m512i top = _mm512_set1_epi64(maxVal);
    const __m256i lo = _mm256_set1_epi32(minVal), hi = _mm256_set1_epi32(maxVal);
    for (int i = 0; i < n; i += 24)
        for (int v = 0; v < 3; ++v) {
            const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8 * v));
            // (the zero-masked forms with every lane set: the plain ones
            // start from an undefined vector that the compiler warns about)
            const __m512i idx = _mm512_maskz_min_epu64(0xff, _mm512_maskz_cvtepu16_epi64(0xff, raw), top);
            const __mmask8 inner = _mm512_cmpneq_epu64_mask(idx, top);
            const __m512i addr = _mm512_add_epi64(base[v], _mm512_maskz_slli_epi64(0xff, idx, 1));
            __m256i got = _mm512_mask_i64gather_epi32(last[v], inner, addr, nullptr, 1);
            got = _mm256_and_si256(got, _mm256_set1_epi32(0xffff));
            got = _mm256_min_epi32(_mm256_max_epi32(got, lo), hi);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 8 * v), _mm256_cvtepi32_epi16(got));
        }
}
#endif

// dst[k] = clamp(table_k[min(src[k], maxVal)], minVal, maxVal) for the three
// channels.  Pitches in elements.
template <typename T>
ZORV_INLINE void lutRows(const T* src, long long srcPitch, T* dst, long long dstPitch, int width, int y0, int y1,
                         const Zorv16u* const* tables, int minVal, int maxVal) {
    const Zorv16u* __restrict t0 = tables[0];
    const Zorv16u* __restrict t1 = tables[1];
    const Zorv16u* __restrict t2 = tables[2];
    auto map = [minVal, maxVal](const Zorv16u* __restrict t, int i) {
        return static_cast<T>(lutMap(t, i, minVal, maxVal));
    };
#if defined(ZORV_TABLE_GATHERS)
    const bool gathers = sizeof(T) == 2 && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw");
#endif
    for (int y = y0; y < y1; ++y) {
        const T* s = src + static_cast<long long>(y) * srcPitch;
        T* d = dst + static_cast<long long>(y) * dstPitch;   // may be s: each sample is read before it is written
        int x = 0;
#if defined(ZORV_TABLE_GATHERS)
        if constexpr (sizeof(T) == 2)
            if (gathers) {
                x = width / 8 * 8;
                lutRowGathers16(s, d, 3 * x, tables, minVal, maxVal);
            }
#endif
        for (; x < width; ++x) {
            d[3 * x] = map(t0, s[3 * x]);
            d[3 * x + 1] = map(t1, s[3 * x + 1]);
            d[3 * x + 2] = map(t2, s[3 * x + 2]);
        }
    }
}

}  // namespace cpu
}  // namespace color
}  // namespace zorv
