// rotateRows_cpu.h - the CPU backend's row body of the rotations (internal
// to rotate.cu).
//
// A destination row is done in blocks of kRotateBlock pixels, each in three
// passes over small arrays that stay in the first-level cache:
//   1. footprints: each pixel's source position and the linear filter's
//      texel indices and 8-bit weights, as the kernel forms them, with
//      arithmetic and selects only, so it runs in vector lanes;
//   2. taps: the two texel pairs copied into the upper and lower arrays of
//      prims/texelPairs_cpu.h, 0 for a texel outside the source (plain
//      loads; the only scalar part);
//   3. blends: the kernel's blend, per sample in its order (fixed point for
//      integer samples, the filter's float sum for float ones), from those
//      arrays, in vector lanes again.
// On processors with AVX2, 8-bit rows of one channel or three and float
// rows of one channel run whole in vector lanes instead, eight pixels a
// step from the position to the stored samples, with the texels read from
// the source (gathered for bytes, plain loads of a texel pair for floats;
// rotateRowLanes); steps at the source's edges take the passes.
// Every value is the kernel's, bit for bit.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "zorvInternals.h"
#include "prims/texelPairs_cpu.h"

namespace zorv {
namespace rotation {
namespace rows {

using prims::geom::TexelPairs;

constexpr int kRotateBlock = prims::geom::kPairBlock;
constexpr int kAhead = prims::geom::kPairAhead;

// Whether 8-bit rows, and one-channel float rows, may run whole in AVX2
// lanes where the processor has them (rotateRowLanes; tests clear them to
// run the passes alone).
std::atomic<bool>& rotateBytesWide();
std::atomic<bool>& rotateFloatsWide();

// Texel (i, j) of a source read as C samples: texels `stride` samples
// apart, rows `pitch` bytes apart (one channel: stride 1; the four-channel
// copy: stride 4, of which three are read; an interleaved three-channel
// image: stride 3).
template <typename T, int C, int stride>
struct Texels {
    const unsigned char* base;
    long long pitch;
    int width, height;
    ZORV_INLINE const T* at(int i, int j) const {
        return reinterpret_cast<const T*>(base + static_cast<long long>(j) * pitch) + static_cast<long long>(i) * stride;
    }
};

// Pass 1's results for one block.
struct Footprints {
    int i[kRotateBlock], j[kRotateBlock];
    float a[kRotateBlock], b[kRotateBlock];   // the 8-bit weights of the right and lower texels
    int inside[kRotateBlock];                 // 1: all four texels inside the source
    long long at[kRotateBlock];               // bytes from the base to texel (i, j) (used when inside)
};

// Pass 1 for pixels [x0, x0 + n) of row y (sourcePosition, then the linear
// filter's footprint).
template <typename T, int C, int stride>
ZORV_INLINE void footprints(const Texels<T, C, stride>& s, int x0, int n, int y, Zorv32f a, Zorv32f b, Zorv32f tx,
                            Zorv32f ty, Footprints& f) {
    namespace smp = zorv::rt::sampling;
    int* __restrict fi = f.i;
    int* __restrict fj = f.j;
    float* __restrict fa = f.a;
    float* __restrict fb = f.b;
    int* __restrict in = f.inside;
    long long* __restrict at = f.at;
    const int w = s.width, h = s.height;
    const int pitch = static_cast<int>(s.pitch);   // the lower-level functions' pitches are ints
    for (int x = 0; x < n; ++x) {
        float xs, ys;
        sourcePosition(x0 + x, y, a, b, tx, ty, &xs, &ys);
        const float xb = xs - 0.5f, yb = ys - 0.5f;
        fi[x] = smp::floorIndex(xb);
        fj[x] = smp::floorIndex(yb);
        fa[x] = smp::weight8(xb - zorv::dm::floor(xb));
        fb[x] = smp::weight8(yb - zorv::dm::floor(yb));
    }
    // Apart from the loop above, which vectorises only without them.
    for (int x = 0; x < n; ++x) {
        const int i = fi[x], j = fj[x];
        in[x] = (i >= 0) & (i < w - 1) & (j >= 0) & (j < h - 1);
        at[x] = static_cast<long long>(j) * pitch + static_cast<long long>(i) * (stride * static_cast<int>(sizeof(T)));
    }
}

// Pass 2: the texel pairs, border addressing: a texel outside the source
// reads 0.  A pixel whose four texels lie inside takes two moves, unless a
// move would read past the source's last texel; one whose four texels lie
// outside takes zeros.  The pairs kAhead pixels on are prefetched (the
// address of a pair outside is never read).
template <typename T, int C, int stride>
ZORV_INLINE void gather(const Texels<T, C, stride>& s, const Footprints& f, int n, TexelPairs<T, stride>& taps) {
    using Pairs = TexelPairs<T, stride>;
    constexpr int S = Pairs::kSlot;
    T* __restrict up = taps.up;
    T* __restrict lo = taps.lo;
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(s.at(s.width - 1, s.height - 1) + C);
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(s.base);
    for (int x = 0; x < n; ++x) {
        const int i = f.i[x], j = f.j[x];
        if (x + kAhead < n) {
            const std::uintptr_t q = base + static_cast<std::uintptr_t>(f.at[x + kAhead]);
            __builtin_prefetch(reinterpret_cast<const void*>(q));
            __builtin_prefetch(reinterpret_cast<const void*>(q + static_cast<std::uintptr_t>(s.pitch)));
        }
        if (f.inside[x]) {
            const T* u = reinterpret_cast<const T*>(s.base + f.at[x]);
            const T* l = reinterpret_cast<const T*>(s.base + f.at[x] + s.pitch);
            if (Pairs::movable(l, end)) {
                Pairs::copyPair(up + x * S, u);
                Pairs::copyPair(lo + x * S, l);
                continue;
            }
        }
        if (i < -1 || i >= s.width || j < -1 || j >= s.height) {   // all four outside
            std::memset(up + x * S, 0, sizeof(T) * S);
            std::memset(lo + x * S, 0, sizeof(T) * S);
            continue;
        }
        for (int k = 0; k < 4; ++k) {
            const int ii = i + (k & 1), jj = j + (k >> 1);
            const bool in = ii >= 0 && ii < s.width && jj >= 0 && jj < s.height;
            const T* p = in ? s.at(ii, jj) : nullptr;
            T* slot = (k >> 1 ? lo : up) + x * S + (k & 1) * stride;
            for (int c = 0; c < C; ++c) slot[c] = in ? p[c] : T(0);
        }
    }
}

// Pass 3, integer samples: blend() of the footprint's weights in 256ths.
// The weights add up to 65536, so every partial sum is below 2^32 and 32
// bits hold the kernel's exact sum.
template <typename T, int C, int stride>
ZORV_INLINE void blendFixed(const Footprints& f, const TexelPairs<T, stride>& taps, int n, T* __restrict out) {
    constexpr int S = TexelPairs<T, stride>::kSlot;
    const T* __restrict up = taps.up;
    const T* __restrict lo = taps.lo;
    for (int x = 0; x < n; ++x) {
        const std::uint32_t a1 = static_cast<std::uint32_t>(static_cast<int>(f.a[x] * 256.0f));
        const std::uint32_t b1 = static_cast<std::uint32_t>(static_cast<int>(f.b[x] * 256.0f));
        const std::uint32_t a0 = 256u - a1, b0 = 256u - b1;
        for (int c = 0; c < C; ++c) {
            const std::uint32_t sum = a0 * b0 * up[x * S + c] + a1 * b0 * up[x * S + stride + c] +
                                      a0 * b1 * lo[x * S + c] + a1 * b1 * lo[x * S + stride + c];
            out[x * C + c] = static_cast<T>(sum >> 16);
        }
    }
}

// Pass 3, float samples: the linear filter's weighted sum, in its order.
template <int C, int stride>
ZORV_INLINE void blendFloat(const Footprints& f, const TexelPairs<float, stride>& taps, int n, float* __restrict out) {
    constexpr int S = TexelPairs<float, stride>::kSlot;
    const float* __restrict up = taps.up;
    const float* __restrict lo = taps.lo;
    for (int x = 0; x < n; ++x) {
        const float a = f.a[x], b = f.b[x];
        const float w00 = (1.0f - a) * (1.0f - b), w10 = a * (1.0f - b), w01 = (1.0f - a) * b, w11 = a * b;
        for (int c = 0; c < C; ++c) {
            float r = w00 * up[x * S + c];
            r = r + w10 * up[x * S + stride + c];
            r = r + w01 * lo[x * S + c];
            out[x * C + c] = r + w11 * lo[x * S + stride + c];
        }
    }
}

// Pass 3 for either kind of sample.
template <typename T, int C, int stride>
ZORV_INLINE void blendPass(const Footprints& f, const TexelPairs<T, stride>& taps, int n, T* __restrict out) {
    if constexpr (std::is_same<T, float>::value)
        blendFloat<C, stride>(f, taps, n, out);
    else
        blendFixed<T, C, stride>(f, taps, n, out);
}

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define ZORV_ROTATE_LANES 1

// What the lanes of one row hold throughout: the kernel's map and the
// source's extent as float vectors.
struct RowLanes {
    __m256 a, b, tx, bv, av;            // bv, av: b v and a v of the row's v = y - ty
    __m256 lastI, lastJ, pastI, pastJ;  // width - 1, height - 1, width, height
    __m256i pitch;
};

// The lanes' constants of row y of source s.
template <typename T, int C, int stride>
__attribute__((target("avx2"))) inline RowLanes rowLanes(const Texels<T, C, stride>& s, int y, Zorv32f a, Zorv32f b,
                                                         Zorv32f tx, Zorv32f ty) {
    const float v = static_cast<float>(y) - ty;
    return RowLanes{_mm256_set1_ps(a),
                    _mm256_set1_ps(b),
                    _mm256_set1_ps(tx),
                    _mm256_set1_ps(b * v),
                    _mm256_set1_ps(a * v),
                    _mm256_set1_ps(static_cast<float>(s.width - 1)),
                    _mm256_set1_ps(static_cast<float>(s.height - 1)),
                    _mm256_set1_ps(static_cast<float>(s.width)),
                    _mm256_set1_ps(static_cast<float>(s.height)),
                    _mm256_set1_epi32(static_cast<int>(s.pitch))};
}

// Where the filter reads for eight pixels of a row: xs - 0.5, ys - 0.5 and
// their floors.
struct StepLanes {
    __m256 xb, yb, fx, fy;
};

// How a step's texels lie: every pixel's four inside the source, every
// pixel's four outside, or neither (a NaN position among them).
enum class StepCover { Inside, Outside, Edge };

// Pixels x to x + 7 of the row: sourcePosition and the footprint's floors
// in the kernel's float operations and order, and their cover.
__attribute__((target("avx2"))) inline StepCover stepLanes(const RowLanes& r, int x, StepLanes& p) {
    const __m256 half = _mm256_set1_ps(0.5f), zero = _mm256_setzero_ps(), before = _mm256_set1_ps(-1.0f);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 u = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x), lanes)), r.tx);
    const __m256 xs = _mm256_sub_ps(_mm256_mul_ps(r.a, u), r.bv);
    const __m256 ys = _mm256_add_ps(_mm256_mul_ps(r.b, u), r.av);
    p.xb = _mm256_sub_ps(xs, half);
    p.yb = _mm256_sub_ps(ys, half);
    p.fx = _mm256_floor_ps(p.xb);
    p.fy = _mm256_floor_ps(p.yb);
    // Ordered tests: a NaN position is neither inside nor outside.
    const __m256 inside =
        _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(p.fx, zero, _CMP_GE_OQ), _mm256_cmp_ps(p.fx, r.lastI, _CMP_LT_OQ)),
                      _mm256_and_ps(_mm256_cmp_ps(p.fy, zero, _CMP_GE_OQ), _mm256_cmp_ps(p.fy, r.lastJ, _CMP_LT_OQ)));
    if (_mm256_movemask_ps(inside) == 0xff) return StepCover::Inside;
    const __m256 outside =
        _mm256_or_ps(_mm256_or_ps(_mm256_cmp_ps(p.fx, before, _CMP_LT_OQ), _mm256_cmp_ps(p.fx, r.pastI, _CMP_GE_OQ)),
                     _mm256_or_ps(_mm256_cmp_ps(p.fy, before, _CMP_LT_OQ), _mm256_cmp_ps(p.fy, r.pastJ, _CMP_GE_OQ)));
    return _mm256_movemask_ps(outside) == 0xff ? StepCover::Outside : StepCover::Edge;
}

// Bytes from the base to each pixel's upper left texel (i, j) of a step
// inside, texels `texel` bytes apart.
__attribute__((target("avx2"))) inline __m256i texelOffsets(const RowLanes& r, const StepLanes& p, int texel) {
    const __m256i i = _mm256_cvttps_epi32(p.fx), j = _mm256_cvttps_epi32(p.fy);
    const __m256i at = _mm256_mullo_epi32(j, r.pitch);
    return _mm256_add_epi32(at, texel == 1 ? i : _mm256_mullo_epi32(i, _mm256_set1_epi32(texel)));
}

// weight8(b - fb) * 256 of a position b and its floor: the fraction in
// [0, 1) gives an integer of at most 256.
__attribute__((target("avx2"))) inline __m256 weightSteps(__m256 b, __m256 fb) {
    return _mm256_floor_ps(
        _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(b, fb), _mm256_set1_ps(256.0f)), _mm256_set1_ps(0.5f)));
}

// The pairs of one channel's samples of eight three-channel pixels, one
// 16-bit word each: from the 8 bytes of a row read at each pixel's left
// texel (pixels 0 to 3 in `first`, 4 to 7 in `second`, one 64-bit element
// each), sample c of the left texel in the low word of a 32-bit lane and
// sample c of the right one (`stride` bytes on) in the high word.  The
// lanes hold pixels 0, 1, 4, 5, 2, 3, 6, 7.
template <int c, int stride>
__attribute__((target("avx2"))) inline __m256i samplePairs3(__m256i first, __m256i second) {
    constexpr int r = stride + c;
    const __m256i low = _mm256_setr_epi8(c, -1, r, -1, 8 + c, -1, 8 + r, -1, -1, -1, -1, -1, -1, -1, -1, -1,   //
                                         c, -1, r, -1, 8 + c, -1, 8 + r, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i high = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, c, -1, r, -1, 8 + c, -1, 8 + r, -1,   //
                                          -1, -1, -1, -1, -1, -1, -1, -1, c, -1, r, -1, 8 + c, -1, 8 + r, -1);
    return _mm256_or_si256(_mm256_shuffle_epi8(first, low), _mm256_shuffle_epi8(second, high));
}

// blend() of one sample of eight pixels: the pairs of the upper and lower
// texels (samplePair), the horizontal weights (a0, a1) as 16-bit words of
// each lane, the vertical ones.  b0 (a0 t00 + a1 t10) + b1 (a0 t01 + a1 t11)
// is the kernel's sum of four products, exact in 32 bits.
__attribute__((target("avx2"))) inline __m256i blendLanes(__m256i up, __m256i lo, __m256i wa, __m256i b0,
                                                         __m256i b1) {
    const __m256i top = _mm256_madd_epi16(up, wa), bottom = _mm256_madd_epi16(lo, wa);
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(top, b0), _mm256_mullo_epi32(bottom, b1)), 16);
}

// Eight 8-bit pixels (one channel or three) of a step inside, to out: the
// floors' texels gathered as 32-bit elements (one for both texels of a row
// of one channel, one 64-bit element for both texels of a row of three),
// the weights in 256ths, blend() in the lanes.  False, nothing written,
// where a read would pass `limit` (rotateRowLanes).
template <int C, int stride>
__attribute__((target("avx2"))) inline bool insideStep(const Texels<std::uint8_t, C, stride>& s, const RowLanes& r,
                                                       const StepLanes& p, int limit, std::uint8_t* __restrict out) {
    static_assert((C == 1 && stride == 1) || (C == 3 && stride <= 4), "one channel or three");
    const __m256i full = _mm256_set1_epi32(256);
    const int* upper = reinterpret_cast<const int*>(s.base);
    const int* lower = reinterpret_cast<const int*>(s.base + s.pitch);
    const __m256i at = texelOffsets(r, p, stride);
    if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(at, _mm256_set1_epi32(limit))) != 0) return false;
    // weight8(frac) * 256: the division and the product are exact.
    const __m256i a1 = _mm256_cvttps_epi32(weightSteps(p.xb, p.fx));
    const __m256i b1 = _mm256_cvttps_epi32(weightSteps(p.yb, p.fy));
    const __m256i wa = _mm256_or_si256(_mm256_sub_epi32(full, a1), _mm256_slli_epi32(a1, 16));
    const __m256i b0 = _mm256_sub_epi32(full, b1);
    if constexpr (C == 1) {
        // Bytes 0 and 1 of each element: the pair.
        const __m256i pair = _mm256_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1,   //
                                              0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1);
        const __m256i u = _mm256_i32gather_epi32(upper, at, 1), l = _mm256_i32gather_epi32(lower, at, 1);
        prims::geom::storeBytes1(blendLanes(_mm256_shuffle_epi8(u, pair), _mm256_shuffle_epi8(l, pair), wa, b0, b1),
                                 out);
    } else {
        // Both texels of a row in one 64-bit element; the lanes' order of
        // samplePairs3 for the weights, back to the pixels' after.
        const auto* up64 = reinterpret_cast<const long long*>(upper);
        const auto* lo64 = reinterpret_cast<const long long*>(lower);
        const __m128i at0 = _mm256_castsi256_si128(at), at1 = _mm256_extracti128_si256(at, 1);
        const __m256i u0 = _mm256_i32gather_epi64(up64, at0, 1), u1 = _mm256_i32gather_epi64(up64, at1, 1);
        const __m256i l0 = _mm256_i32gather_epi64(lo64, at0, 1), l1 = _mm256_i32gather_epi64(lo64, at1, 1);
        const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
        const __m256i pa = _mm256_permutevar8x32_epi32(wa, order);
        const __m256i p0 = _mm256_permutevar8x32_epi32(b0, order), p1 = _mm256_permutevar8x32_epi32(b1, order);
        __m256i k[3] = {blendLanes(samplePairs3<0, stride>(u0, u1), samplePairs3<0, stride>(l0, l1), pa, p0, p1),
                        blendLanes(samplePairs3<1, stride>(u0, u1), samplePairs3<1, stride>(l0, l1), pa, p0, p1),
                        blendLanes(samplePairs3<2, stride>(u0, u1), samplePairs3<2, stride>(l0, l1), pa, p0, p1)};
        for (__m256i& q : k) q = _mm256_permutevar8x32_epi32(q, order);   // its own inverse
        prims::geom::storeBytes3(k, out);
    }
    return true;
}

// The 8 bytes at p + first and at p + second (two float texel pairs), in
// that order.
__attribute__((target("avx2"))) inline __m128 texelPairAt(const unsigned char* p, int first, int second) {
    const __m128 low = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + first)));
    return _mm_loadh_pi(low, reinterpret_cast<const __m64*>(p + second));
}

// Both texels of a float row for eight pixels, the 8 bytes from each
// offset in `at` on, by plain loads: pixel k's left texel in lane k of
// `left`, its right one in lane k of `right`.
__attribute__((target("avx2"))) inline void texelPairs(const unsigned char* p, const int (&at)[8], __m256& left,
                                                       __m256& right) {
    // Pixels 0, 1 | 4, 5 and 2, 3 | 6, 7, each pixel's pair side by side.
    const __m256 even = _mm256_insertf128_ps(_mm256_castps128_ps256(texelPairAt(p, at[0], at[1])),
                                             texelPairAt(p, at[4], at[5]), 1);
    const __m256 odd = _mm256_insertf128_ps(_mm256_castps128_ps256(texelPairAt(p, at[2], at[3])),
                                            texelPairAt(p, at[6], at[7]), 1);
    left = _mm256_shuffle_ps(even, odd, _MM_SHUFFLE(2, 0, 2, 0));
    right = _mm256_shuffle_ps(even, odd, _MM_SHUFFLE(3, 1, 3, 1));
}

// Eight one-channel float pixels of a step inside, to out: both texels of a
// row read as one 8-byte element a pixel (texelPairs), the weights as the
// kernel forms them (weight8's division by 256 as the product by its exact
// inverse) and the linear filter's sum of four products in its order, which
// carries a NaN or infinite texel as the kernel's does.  A pixel's reads end
// at its right texels, inside the source: `limit` is not needed.
__attribute__((target("avx2"))) inline bool insideStep(const Texels<float, 1, 1>& s, const RowLanes& r,
                                                       const StepLanes& p, int, float* __restrict out) {
    const __m256 one = _mm256_set1_ps(1.0f), inverse = _mm256_set1_ps(1.0f / 256.0f);
    alignas(32) int at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), texelOffsets(r, p, static_cast<int>(sizeof(float))));
    const __m256 wa = _mm256_mul_ps(weightSteps(p.xb, p.fx), inverse);
    const __m256 wb = _mm256_mul_ps(weightSteps(p.yb, p.fy), inverse);
    __m256 t00, t10, t01, t11;
    texelPairs(s.base, at, t00, t10);
    texelPairs(s.base + s.pitch, at, t01, t11);
    const __m256 na = _mm256_sub_ps(one, wa), nb = _mm256_sub_ps(one, wb);
    __m256 v = _mm256_mul_ps(_mm256_mul_ps(na, nb), t00);
    v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_mul_ps(wa, nb), t10));
    v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_mul_ps(na, wb), t01));
    _mm256_storeu_ps(out, _mm256_add_ps(v, _mm256_mul_ps(_mm256_mul_ps(wa, wb), t11)));
    return true;
}

// Row y of an 8-bit destination (one channel or three) or a one-channel
// float one, eight pixels a step in AVX2 lanes (compiled for it, called
// only where the processor has it): each lane forms its pixel's position
// and footprint as the kernel does (stepLanes), and where the eight
// pixels' texels all lie inside, the step reads and blends them
// (insideStep).  Eight pixels whose texels all lie outside take the
// kernel's 0 (for floats its sum of products of 0, +0).  From pixel x0 on to
// the first step that is neither (the caller takes it through the passes
// above), or to the row's last pixels short of a step: returns that step's
// first pixel.  `limit`: the largest offset from the base at which the
// upper left texel's reads keep the lower row's reads before the end of
// the source; the offsets fit an int.
template <typename T, int C, int stride>
__attribute__((target("avx2"))) inline int rotateRowLanes(const Texels<T, C, stride>& s, int x0, int width, int y,
                                                         Zorv32f a, Zorv32f b, Zorv32f tx, Zorv32f ty, int limit,
                                                         T* __restrict row) {
    const RowLanes r = rowLanes(s, y, a, b, tx, ty);
    int x = x0;
    for (; x + 8 <= width; x += 8) {
        StepLanes p;
        const StepCover cover = stepLanes(r, x, p);
        if (cover == StepCover::Edge) return x;
        if (cover == StepCover::Outside) {
            std::memset(row + x * C, 0, sizeof(T) * 8 * C);
            continue;
        }
        if (!insideStep(s, r, p, limit, row + x * C)) return x;
    }
    return x;
}
#endif

// Rows [y0, y1) of a width-pixel destination whose rows are `pitch`
// elements apart, C samples a pixel.
template <typename T, int C, int stride>
ZORV_INLINE void rotateRows(const Texels<T, C, stride>& s, T* dst, int width, int pitch, Zorv32f a, Zorv32f b,
                            Zorv32f tx, Zorv32f ty, int y0, int y1) {
    Footprints f;
    TexelPairs<T, stride> taps;
#if defined(ZORV_ROTATE_LANES)
    constexpr bool bytes = std::is_same<T, std::uint8_t>::value && (C == 3 || stride == 1);
    constexpr bool floats = std::is_same<T, float>::value && C == 1;
    if constexpr (bytes || floats) {
        // The lanes' offsets are ints: the source's last byte lies less
        // than 2^31 bytes from its base.
        constexpr long long texel = stride * static_cast<long long>(sizeof(T));
        const long long endAt = static_cast<long long>(s.height - 1) * s.pitch +
                                static_cast<long long>(s.width - 1) * texel + C * static_cast<long long>(sizeof(T));
        // Bytes a row's read takes from the left texel on.
        constexpr long long reads = floats ? 2 * sizeof(T) : C == 1 ? 4 : 8;
        const bool wide = (floats ? rotateFloatsWide() : rotateBytesWide()).load(std::memory_order_relaxed);
        if (__builtin_cpu_supports("avx2") && wide && s.pitch > 0 && s.pitch < 0x7fffffffLL &&
            endAt <= 0x7fffffffLL && s.width > 1 && s.height > 1) {
            const int limit = static_cast<int>(endAt - s.pitch - reads);
            for (int y = y0; y < y1; ++y) {
                T* row = dst + static_cast<long long>(y) * pitch;
                for (int x = 0; x < width;) {
                    x = rotateRowLanes(s, x, width, y, a, b, tx, ty, limit, row);
                    const int n = width - x < 8 ? width - x : 8;
                    if (n == 0) break;
                    footprints(s, x, n, y, a, b, tx, ty, f);
                    gather<T, C, stride>(s, f, n, taps);
                    blendPass<T, C, stride>(f, taps, n, row + static_cast<long long>(x) * C);
                    x += n;
                }
            }
            return;
        }
    }
#endif
    for (int y = y0; y < y1; ++y) {
        for (int x0 = 0; x0 < width; x0 += kRotateBlock) {
            const int n = width - x0 < kRotateBlock ? width - x0 : kRotateBlock;
            T* out = dst + static_cast<long long>(y) * pitch + static_cast<long long>(x0) * C;
            footprints(s, x0, n, y, a, b, tx, ty, f);
            gather<T, C, stride>(s, f, n, taps);
            blendPass<T, C, stride>(f, taps, n, out);
        }
    }
}

// The samples of view v (texels of `stride` samples of S) as texels of C
// samples.
template <typename S, int C, int stride, typename V>
ZORV_INLINE Texels<S, C, stride> texels(const V& v) {
    return {reinterpret_cast<const unsigned char*>(v.base), static_cast<long long>(v.pitch), v.width, v.height};
}

}  // namespace rows
}  // namespace rotation
}  // namespace zorv
