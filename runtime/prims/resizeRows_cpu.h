// resizeRows_cpu.h - the CPU backend's row body of the linear and cubic
// resize (internal to resize.cu).
//
// A destination pixel's value is separable: with the column taps and
// weights of its x and the row taps and weights of its y (both as the
// generic thread forms them, in double precision, then the float
// weights), the thread computes per channel
//   linear:  top = (1 - a) s(r0, i0) + a s(r0, i1),  bottom likewise on r1,
//            v = (1 - b) top + b bottom
//   cubic:   h_r = ((0 + wx0 s(r, c0)) + wx1 s(r, c1)) + ... for the 4 rows,
//            v = ((0 + wy0 h_0) + wy1 h_1) + ...
// The horizontal sums depend only on the source row and x, so the body
// forms them once per source row it needs (a short cache of such rows),
// then combines rows down the destination row in one vectorisable loop.
// Every operation is the thread's, in its order, so the results are
// bit for bit the generic kernel's.  The functions are inlined into the
// launcher's row loop, which is compiled once per vector width.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "zorvPrimsGeometryKernels.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__CUDACC__)
#include <immintrin.h>
#define ZORV_HALVING_LANES 1
#endif

namespace zorv {
namespace prims {
namespace geom {

// Whether three-channel 8-bit halvings may run in AVX2 lanes where the
// processor has them (halveBytes3Lanes; tests clear it to run the loop that
// forms every sample and keeps every other pixel).  Defined in resize.cu.
std::atomic<bool>& halvingLanes();

template <typename T, int C, int taps>
struct SeparableRows {
    // Column taps: element offsets (pixel index times C, plus the channel)
    // and weights per destination sample x * C + c.
    std::vector<int> colIdx[taps];
    std::vector<float> colW[taps];
    // Horizontal sums of cached source rows, and which row each holds.
    std::vector<float> hrow[taps + 1];
    int hrowOf[taps + 1];
    std::vector<float> srcRow;   // one source row in float
    int n = 0;                   // destination samples per row
    // One-channel rows: samples [lin0, lin1) whose taps are evenly spaced,
    // colIdx[k][j] = colIdx[k][lin0] + (j - lin0) step (no clamp among
    // them), formed with strided reads instead of gathers.
    int lin0 = 0, lin1 = 0, step = 0;

    void columns(const Source<T, C>& s, int width, double offset, double scale) {
        n = width * C;
        for (int k = 0; k < taps; ++k) {
            colIdx[k].resize(static_cast<std::size_t>(n));
            colW[k].resize(static_cast<std::size_t>(n));
        }
        for (int x = 0; x < width; ++x) {
            const double sx = offset + (x + 0.5) * scale - 0.5;
            const double fx = floorD(sx);
            const int i = static_cast<int>(fx);
            float w[4];
            const float a = static_cast<float>(sx - fx);
            if constexpr (taps == 2) {
                w[0] = 1.f - a;
                w[1] = a;
            } else {
                cubicWeights(a, w);
            }
            for (int k = 0; k < taps; ++k) {
                const int col = s.cx(i + (taps == 2 ? k : k - 1)) * C;
                for (int c = 0; c < C; ++c) {
                    colIdx[k][x * C + c] = col + c;
                    colW[k][x * C + c] = w[k];
                }
            }
        }
        lin0 = lin1 = 0;
        if (C == 1 && n > 2) {
            // The run of evenly spaced taps starting at the second sample
            // (the first may be clamped), as long as every tap keeps it.
            step = colIdx[0][2] - colIdx[0][1];
            lin0 = 1;
            lin1 = 1;
            bool even = step > 0;
            while (even && lin1 < n) {
                for (int k = 0; k < taps; ++k)
                    if (colIdx[k][lin1] != colIdx[k][lin0] + (lin1 - lin0) * step) even = false;
                if (even) ++lin1;
            }
        }
        const int rowLen = (s.x1 + 1) * C;
        srcRow.resize(static_cast<std::size_t>(rowLen));
        for (int k = 0; k <= taps; ++k) {
            hrow[k].resize(static_cast<std::size_t>(n));
            hrowOf[k] = -1;
        }
    }

    // The horizontal sums of the source rows r[0 .. taps) (already clamped)
    // into h[]: from the cache, or formed now in a slot that holds none of
    // them.
    ZORV_INLINE void sums(const Source<T, C>& s, const int* r, const float** h) {
        bool keep[taps + 1] = {};
        for (int t = 0; t < taps; ++t)
            for (int k = 0; k <= taps; ++k)
                if (hrowOf[k] == r[t]) keep[k] = true;
        for (int t = 0; t < taps; ++t) {
            int slot = -1;
            for (int k = 0; k <= taps && slot < 0; ++k)
                if (hrowOf[k] == r[t]) slot = k;
            if (slot < 0) {
                for (int k = 0; k <= taps && slot < 0; ++k)
                    if (!keep[k]) slot = k;
                keep[slot] = true;
                hrowOf[slot] = r[t];
                form(s, r[t], hrow[slot].data());
            }
            h[t] = hrow[slot].data();
        }
    }

    ZORV_INLINE void form(const Source<T, C>& s, int r, float* __restrict h) {
        const T* src = s.row(r);
        const float* __restrict fr;
        if constexpr (std::is_same<T, float>::value) {
            fr = src;   // float samples are their own conversion
        } else {
            float* __restrict f = srcRow.data();
            const int len = static_cast<int>(srcRow.size());
            for (int i = 0; i < len; ++i) f[i] = static_cast<float>(src[i]);
            fr = srcRow.data();
        }
        // The gathers before and after an evenly spaced run of one or two
        // samples a step, then the run with strided reads; the same
        // products and sums.
        if (lin1 - lin0 >= 8 && (step == 1 || step == 2)) {
            formGather(fr, h, 0, lin0);
            if (step == 1)
                formRun<1>(fr, h);
            else
                formRun<2>(fr, h);
            formGather(fr, h, lin1, n);
            return;
        }
        formGather(fr, h, 0, n);
    }

    template <int st>
    ZORV_INLINE void formRun(const float* __restrict fr, float* __restrict h) const {
        const float* __restrict b[taps];
        const float* __restrict w[taps];
        for (int k = 0; k < taps; ++k) {
            b[k] = fr + colIdx[k][lin0];
            w[k] = colW[k].data() + lin0;
        }
        float* __restrict out = h + lin0;
        const int m = lin1 - lin0;
        if constexpr (taps == 2) {
            for (int j = 0; j < m; ++j) out[j] = w[0][j] * b[0][j * st] + w[1][j] * b[1][j * st];
        } else {
            for (int j = 0; j < m; ++j) {
                float v = 0.f;
                v += w[0][j] * b[0][j * st];
                v += w[1][j] * b[1][j * st];
                v += w[2][j] * b[2][j * st];
                v += w[3][j] * b[3][j * st];
                out[j] = v;
            }
        }
    }

    // Samples [j0, j1) of a row's horizontal sums, each tap gathered.
    ZORV_INLINE void formGather(const float* __restrict fr, float* __restrict h, int j0, int j1) const {
        const int n = j1;
        if constexpr (taps == 2) {
            const int* __restrict i0 = colIdx[0].data();
            const int* __restrict i1 = colIdx[1].data();
            const float* __restrict w0 = colW[0].data();
            const float* __restrict w1 = colW[1].data();
            for (int j = j0; j < n; ++j) h[j] = w0[j] * fr[i0[j]] + w1[j] * fr[i1[j]];
        } else {
            const int* __restrict i0 = colIdx[0].data();
            const int* __restrict i1 = colIdx[1].data();
            const int* __restrict i2 = colIdx[2].data();
            const int* __restrict i3 = colIdx[3].data();
            const float* __restrict w0 = colW[0].data();
            const float* __restrict w1 = colW[1].data();
            const float* __restrict w2 = colW[2].data();
            const float* __restrict w3 = colW[3].data();
            for (int j = j0; j < n; ++j) {
                float v = 0.f;
                v += w0[j] * fr[i0[j]];
                v += w1[j] * fr[i1[j]];
                v += w2[j] * fr[i2[j]];
                v += w3[j] * fr[i3[j]];
                h[j] = v;
            }
        }
    }
};

#if defined(__x86_64__) && defined(__GNUC__)
// Three-byte pixels from pixel x on, eight at a time with byte shuffles
// (SSSE3: compiled for it, called only where the processor has it): the
// 48 bytes from v + 6 x hold pixels 2x .. 2x + 15, of which the even ones
// make the 24 bytes from dst + 3 x.  Returns the first pixel not written; v
// must hold 48 readable bytes from 6 x for every x written.
__attribute__((target("ssse3"))) inline int everyOtherPixelBytes3(const std::uint8_t* __restrict v,
                                                                  std::uint8_t* __restrict dst, int x,
                                                                  int width) {
    typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));
    for (; x + 8 <= width; x += 8) {
        Bytes16 a, b, c;
        std::memcpy(&a, v + 6 * x, 16);
        std::memcpy(&b, v + 6 * x + 16, 16);
        std::memcpy(&c, v + 6 * x + 32, 16);
        // Bytes 0-2, 6-8, ... of the 48: 0..15 of the result from a and b,
        // 16..23 from b and c.
        const Bytes16 lo = __builtin_shuffle(a, b, Bytes16{0, 1, 2, 6, 7, 8, 12, 13, 14, 18, 19, 20, 24, 25, 26, 30});
        const Bytes16 hi = __builtin_shuffle(b, c, Bytes16{15, 16, 20, 21, 22, 26, 27, 28, 0, 0, 0, 0, 0, 0, 0, 0});
        std::memcpy(dst + 3 * x, &lo, 16);
        std::uint64_t h;
        std::memcpy(&h, &hi, 8);
        std::memcpy(dst + 3 * x + 16, &h, 8);
    }
    return x;
}

// The same 21 pixels at a time with the two-source byte permute of AVX-512
// VBMI (compiled for it, called only where the processor has it): byte m of
// the 64 from dst + 3 x is byte 6 (m / 3) + m % 3 of the 128 from v + 6 x.
// The 64th byte is pixel x + 21's first, its right value, so the pixel must
// exist: x + 22 <= width.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline int everyOtherPixelBytes3Vbmi(
    const std::uint8_t* __restrict v, std::uint8_t* __restrict dst, int width) {
    typedef std::uint8_t Bytes64 __attribute__((vector_size(64)));
    Bytes64 idx;
    for (int m = 0; m < 64; ++m) idx[m] = static_cast<std::uint8_t>(6 * (m / 3) + m % 3);
    int x = 0;
    for (; x + 22 <= width; x += 21) {
        Bytes64 a, b;
        std::memcpy(&a, v + 6 * x, 64);
        std::memcpy(&b, v + 6 * x + 64, 64);
        const Bytes64 r = __builtin_shuffle(a, b, idx);
        std::memcpy(dst + 3 * x, &r, 64);
    }
    return x;
}
#endif

#if defined(ZORV_HALVING_LANES)
// The sums of the two samples under each destination sample of 8 pixels
// (24 samples) from the 48 bytes of one source row at p, in 16-bit lanes:
// s02 holds samples 0-5 | 12-17, s13 samples 6-11 | 18-23, each lane's
// last two zero.  Every 16-byte lane takes a window of 12 source bytes (two
// pixel pairs) from one of three loads, at offset 0 (m0) or 4 (m4) within
// the lane; a byte shuffle puts the two samples of each destination sample
// side by side and the multiply-add of bytes by ones adds them.  Reads stay
// within the 48 bytes.
__attribute__((target("avx2"), always_inline)) inline void pairSums3(const std::uint8_t* p, __m256i m0, __m256i m4,
                                                                      __m256i& s02, __m256i& s13) {
    const __m256i ones = _mm256_set1_epi8(1);
    const __m256i l0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i l8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8));
    const __m256i l16 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16));
    // Bytes 0-11 | 24-35 at lane offset 0, bytes 12-23 | 36-47 at offset 4.
    s02 = _mm256_maddubs_epi16(_mm256_shuffle_epi8(_mm256_blend_epi32(l0, l8, 0xF0), m0), ones);
    s13 = _mm256_maddubs_epi16(_mm256_shuffle_epi8(_mm256_blend_epi32(l8, l16, 0xF0), m4), ones);
}

// s / 4 for sums s of four bytes, rounded to nearest, halves to even:
// (s + 1 + (s >> 2) % 2) >> 2 (see halveRowWith), as the average of s and
// (s >> 2) & 1, which adds the 1, halved once more.
__attribute__((target("avx2"), always_inline)) inline __m256i quarterRounded(__m256i s) {
    const __m256i odd = _mm256_and_si256(_mm256_srli_epi16(s, 2), _mm256_set1_epi16(1));
    return _mm256_srli_epi16(_mm256_avg_epu16(s, odd), 1);
}

// Linear halving of three-byte pixels in AVX2 lanes (compiled for it,
// called only where the processor has it): destination pixels from 0 on,
// 8 a step from the 48 bytes of each source row at 6 x, only the samples
// kept formed.  The sums of both rows' pairs give each sample's integer sum
// of four, rounded as halveRowWith's integer loop rounds; the step's 24 bytes
// are packed, moved together within each lane and joined across the lanes.
// Each step stores 32 bytes while 11 pixels are left (the spare bytes
// belong to pixels a later step or the caller writes), 16 and 8 after.
// Returns the first pixel not written.
__attribute__((target("avx2"))) inline int halveBytes3Lanes(const std::uint8_t* __restrict r0,
                                                            const std::uint8_t* __restrict r1,
                                                            std::uint8_t* __restrict out, int width) {
    // Source pairs (0, 3), (1, 4), (2, 5), (6, 9), (7, 10), (8, 11) of a
    // window into 16-bit lanes 0-5, zeros into 6 and 7.
    const __m256i m0 = _mm256_setr_epi8(0, 3, 1, 4, 2, 5, 6, 9, 7, 10, 8, 11, -1, -1, -1, -1,   //
                                        0, 3, 1, 4, 2, 5, 6, 9, 7, 10, 8, 11, -1, -1, -1, -1);
    const __m256i m4 = _mm256_setr_epi8(4, 7, 5, 8, 6, 9, 10, 13, 11, 14, 12, 15, -1, -1, -1, -1,   //
                                        4, 7, 5, 8, 6, 9, 10, 13, 11, 14, 12, 15, -1, -1, -1, -1);
    // Packed lanes hold samples 0-5 at bytes 0-5 and 6-11 at bytes 8-13
    // (12-17 and 18-23 in the upper lane).
    const __m256i together = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1,   //
                                              0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1);
    const __m256i joined = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        __m256i a02, a13, b02, b13;
        pairSums3(r0 + 6 * x, m0, m4, a02, a13);
        pairSums3(r1 + 6 * x, m0, m4, b02, b13);
        const __m256i v02 = quarterRounded(_mm256_add_epi16(a02, b02));
        const __m256i v13 = quarterRounded(_mm256_add_epi16(a13, b13));
        const __m256i bytes = _mm256_shuffle_epi8(_mm256_packus_epi16(v02, v13), together);
        const __m256i r = _mm256_permutevar8x32_epi32(bytes, joined);
        if (x + 11 <= width) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 3 * x), r);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x), _mm256_castsi256_si128(r));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * x + 16), _mm256_extracti128_si256(r, 1));
        }
    }
    return x;
}
#endif

// True when halveRowWith of T, C runs in AVX2 lanes (three-channel bytes, where
// the processor has AVX2 and the tests' switch allows), with no scratch row.
template <typename T, int C>
ZORV_INLINE bool halvesInLanes() {
#if defined(ZORV_HALVING_LANES)
    if constexpr (C == 3 && sizeof(T) == 1)
        return __builtin_cpu_supports("avx2") && halvingLanes().load(std::memory_order_relaxed);
#endif
    return false;
}

// dst[x C + c] = v[2 x C + c]: every other pixel of a row of interleaved
// pixels.  Three-channel pixels move as one wider load and store each, the
// next pixel's store overwriting the spare element, the last exactly; for
// bytes, eight at a time with byte shuffles where the processor has them
// (v then holds kSpare more readable samples than the row needs).
constexpr int kSpare = 48;
template <typename T, int C>
ZORV_INLINE void everyOtherPixel(const T* __restrict v, T* __restrict dst, int width) {
    if constexpr (C == 1) {
        for (int x = 0; x < width; ++x) dst[x] = v[2 * x];
    } else {
        static_assert(C == 3, "one or three channels");
        int x = 0;
#if defined(__x86_64__) && defined(__GNUC__)
        if constexpr (sizeof(T) == 1) {
            if (__builtin_cpu_supports("avx512vbmi")) x = everyOtherPixelBytes3Vbmi(v, dst, width);
            if (__builtin_cpu_supports("ssse3")) x = everyOtherPixelBytes3(v, dst, x, width);
        }
#endif
        for (; x + 1 < width; ++x) std::memcpy(dst + 3 * x, v + 6 * x, 4 * sizeof(T));
        if (x < width) std::memcpy(dst + 3 * (width - 1), v + 6 * (width - 1), 3 * sizeof(T));
    }
}

// Linear halving in both directions (a source region of exactly twice the
// destination's size): every position falls half-way between two pixel
// centres, so a = b = 0.5 and no tap leaves the region; the thread's value
// is v = 0.5 (0.5 p00 + 0.5 p01) + 0.5 (0.5 p10 + 0.5 p11).  One channel,
// and three-channel bytes in lanes, form only the values kept; otherwise the
// row of such values at every source sample is formed with contiguous
// reads, then every other pixel of it is kept.  halveRowWith: destination
// row `out` (width pixels) from the source rows r0 and r1 (2 width pixels
// each, at the region's left edge); vr: scratch for 2 width C - C + kSpare
// samples, not read when lanes (halvesInLanes) is true.
template <typename T, int C>
ZORV_INLINE void halveRowWith(const T* __restrict r0, const T* __restrict r1, T* __restrict out, int width,
                              T* __restrict vr, bool lanes) {
    const int n = 2 * width * C - C;   // samples whose right neighbour exists
    if constexpr (std::is_integral<T>::value) {
        // Integer samples: every product and sum above is a multiple of
        // 1/4 below 2^17, held exactly, so v = s / 4 for the integer sum
        // s of the four, and rounding it to nearest, halves to even, is
        // s >> 2 plus one when s % 4 is 3, or 2 with s >> 2 odd.
        // For bytes the sum fits 16 bits, and the test becomes a carry:
        // (s % 4 + (s >> 2) % 2 + 1) >> 2 is 1 exactly when the sum of
        // the two (at most 4) exceeds 2, so the result is
        // (s + 1 + (s >> 2) % 2) >> 2; the loops then stay in 16-bit lanes.
        const auto half = [](int s4) {
            if constexpr (sizeof(T) == 1) {
                const std::uint16_t v = static_cast<std::uint16_t>(s4);
                return static_cast<T>((v + 1 + ((v >> 2) & 1)) >> 2);
            } else {
                return static_cast<T>((s4 >> 2) + ((s4 & 3) + ((s4 >> 2) & 1) > 2));
            }
        };
        if constexpr (C == 1 && sizeof(T) == 1) {
            // Each destination pixel's two source pairs read as one 16-bit
            // word per row (the sum of a word's two bytes is the same in
            // either byte order), so the loop needs no byte shuffles.
            for (int x = 0; x < width; ++x) {
                std::uint16_t a, b;
                std::memcpy(&a, r0 + 2 * x, 2);
                std::memcpy(&b, r1 + 2 * x, 2);
                out[x] = half((a & 255) + (a >> 8) + (b & 255) + (b >> 8));
            }
            return;
        } else if constexpr (C == 1) {
            for (int x = 0; x < width; ++x) out[x] = half(r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1]);
            return;
        } else {
            if (lanes) {
                // Only the samples kept: AVX2 lanes, then one sample at a
                // time for the last pixels.
                int x = 0;
#if defined(ZORV_HALVING_LANES)
                if constexpr (sizeof(T) == 1) x = halveBytes3Lanes(r0, r1, out, width);
#endif
                for (int i = C * x; i < C * width; ++i) {
                    const int j = i + i / C * C;   // the pixel pair's first sample
                    out[i] = half(r0[j] + r0[j + C] + r1[j] + r1[j + C]);
                }
                return;
            }
            for (int i = 0; i < n; ++i) vr[i] = half(r0[i] + r0[i + C] + r1[i] + r1[i + C]);
        }
    } else {
        if constexpr (C == 1) {
            // Only the samples kept, as the integer rows above.  Eight at a
            // time: the even and odd samples of two loads taken within each
            // 128-bit half (one in-lane shuffle each), which leaves the
            // results in the order 0 1 4 5 2 3 6 7, put right by one
            // permute of 64-bit pairs before the store.
            int x = 0;
#if defined(__GNUC__) && !defined(__clang__)
            if constexpr (std::is_same<T, float>::value) {
                typedef float Floats8 __attribute__((vector_size(32)));
                typedef int Ints8 __attribute__((vector_size(32)));
                const Ints8 even{0, 2, 8, 10, 4, 6, 12, 14}, odd{1, 3, 9, 11, 5, 7, 13, 15};
                for (; x + 8 <= width; x += 8) {
                    Floats8 a0, a1, b0, b1;
                    std::memcpy(&a0, r0 + 2 * x, 32);
                    std::memcpy(&a1, r0 + 2 * x + 8, 32);
                    std::memcpy(&b0, r1 + 2 * x, 32);
                    std::memcpy(&b1, r1 + 2 * x + 8, 32);
                    const Floats8 top = 0.5f * __builtin_shuffle(a0, a1, even) + 0.5f * __builtin_shuffle(a0, a1, odd);
                    const Floats8 bottom =
                        0.5f * __builtin_shuffle(b0, b1, even) + 0.5f * __builtin_shuffle(b0, b1, odd);
                    const Floats8 v = __builtin_shuffle(0.5f * top + 0.5f * bottom, Ints8{0, 1, 4, 5, 2, 3, 6, 7});
                    std::memcpy(out + x, &v, 32);
                }
            }
#endif
            for (; x < width; ++x) {
                const float top = 0.5f * static_cast<float>(r0[2 * x]) + 0.5f * static_cast<float>(r0[2 * x + 1]);
                const float bottom = 0.5f * static_cast<float>(r1[2 * x]) + 0.5f * static_cast<float>(r1[2 * x + 1]);
                out[x] = Store<T>::apply(0.5f * top + 0.5f * bottom);
            }
            return;
        }
        for (int i = 0; i < n; ++i) {
            const float top = 0.5f * static_cast<float>(r0[i]) + 0.5f * static_cast<float>(r0[i + C]);
            const float bottom = 0.5f * static_cast<float>(r1[i]) + 0.5f * static_cast<float>(r1[i + C]);
            vr[i] = Store<T>::apply(0.5f * top + 0.5f * bottom);
        }
    }
    everyOtherPixel<T, C>(vr, out, width);
}

template <typename K, typename T, int C>
ZORV_INLINE void halveRows(const K& k, int y0, int y1) {
    // The scratch row only where the samples of every source pixel are
    // formed and every other pixel is kept (one channel keeps them as it
    // goes).
    const bool lanes = halvesInLanes<T, C>();
    std::vector<T> v;
    if (C != 1 && !lanes) v.resize(static_cast<std::size_t>(2 * k.width * C - C) + kSpare);
    for (int y = y0; y < y1; ++y) {
        const T* r0 = k.src.row(k.src.y0 + 2 * y) + static_cast<long long>(k.src.x0) * C;
        const T* r1 = k.src.row(k.src.y0 + 2 * y + 1) + static_cast<long long>(k.src.x0) * C;
        halveRowWith<T, C>(r0, r1, pixelAt<T, C>(k.dst, k.dstPitch, k.dstX, k.dstY + y), k.width, v.data(), lanes);
    }
}

// Destination rows [y0, y1) of the resize kernel k (linear or cubic).
template <typename K, typename T, int C, int taps>
ZORV_INLINE void resizeRows(const K& k, int y0, int y1) {
    if constexpr (taps == 2) {
        if (k.srcW == 2 * k.width && k.srcH == 2 * k.height) {
            halveRows<K, T, C>(k, y0, y1);
            return;
        }
    }
    SeparableRows<T, C, taps> rows;
    rows.columns(k.src, k.width, static_cast<double>(k.src.x0), k.scaleX);
    for (int y = y0; y < y1; ++y) {
        const double sy = k.src.y0 + (y + 0.5) * k.scaleY - 0.5;
        const double fy = floorD(sy);
        const int j = static_cast<int>(fy);
        const float b = static_cast<float>(sy - fy);
        T* __restrict out = pixelAt<T, C>(k.dst, k.dstPitch, k.dstX, k.dstY + y);
        const int n = rows.n;
        if constexpr (taps == 2) {
            const int r[2] = {k.src.cy(j), k.src.cy(j + 1)};
            const float* h[2];
            rows.sums(k.src, r, h);
            const float* __restrict top = h[0];
            const float* __restrict bottom = h[1];
            const float wb0 = 1.f - b;
            for (int i = 0; i < n; ++i) out[i] = Store<T>::apply(wb0 * top[i] + b * bottom[i]);
        } else {
            float wy[4];
            cubicWeights(b, wy);
            const int r[4] = {k.src.cy(j - 1), k.src.cy(j), k.src.cy(j + 1), k.src.cy(j + 2)};
            const float* h[4];
            rows.sums(k.src, r, h);
            const float* __restrict h0 = h[0];
            const float* __restrict h1 = h[1];
            const float* __restrict h2 = h[2];
            const float* __restrict h3 = h[3];
            for (int i = 0; i < n; ++i) {
                float acc = 0.f;
                acc += wy[0] * h0[i];
                acc += wy[1] * h1[i];
                acc += wy[2] * h2[i];
                acc += wy[3] * h3[i];
                out[i] = Store<T>::apply(acc);
            }
        }
    }
}

}  // namespace geom
}  // namespace prims
}  // namespace zorv
