// warpRows_cpu.h - the CPU backend's row body of the linear warps (internal
// to warp.cu).
//
// A destination row is done in blocks of kWarpBlock pixels, each in three
// passes over small arrays that stay in the first-level cache:
//   1. positions: for every pixel of the block, what the generic thread
//      derives from its position (the source position in double precision,
//      the coverage test, the floors, the clamped taps and the float
//      weights), with nothing but arithmetic and selects, so it runs in
//      vector lanes;
//   2. taps: for each run of covered pixels, the two pairs of taps copied
//      into the upper and lower arrays of texelPairs_cpu.h (plain loads; the
//      only part that stays scalar);
//   3. blends: the thread's blend of the four taps, per sample in its
//      order, from those arrays, so it runs in vector lanes again.
// On processors with AVX2, 8-bit rows of one channel or three run whole in
// vector lanes instead, eight pixels a step from the position to the stored bytes
// (warpRowBytes); steps with clamped taps or partly covered take the passes.
// Every value is the thread's, bit for bit.  Uncovered pixels are not
// written.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "texelPairs_cpu.h"
#include "zorvPrimsGeometryKernels.h"

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__CUDACC__)
#include <immintrin.h>
#endif

namespace zorv {
namespace prims {
namespace geom {

constexpr int kWarpBlock = kPairBlock;

// Pass 1's results for one block.
//
// Every value is an int or a float, so the pass runs as many lanes as a
// vector holds ints (the doubles take two vectors).  Where every byte of
// the region lies less than 2^31 bytes from the base (narrowOffsets), upper
// and lower are the bytes from the base to the left taps; elsewhere they are
// the taps' rows, and pass 2 multiplies them by the pitch.
struct WarpPositions {
    int covered[kWarpBlock];
    int step[kWarpBlock];    // elements from the left tap to the right one (0 or C)
    int left[kWarpBlock];    // elements from a row's start to the left taps (rows only)
    int upper[kWarpBlock], lower[kWarpBlock];
    float a[kWarpBlock], b[kWarpBlock];
};

// Whether the byte offsets of the region's pixels from its base fit an int.
template <typename T, int C>
ZORV_INLINE bool narrowOffsets(const Source<T, C>& src) {
    const long long last = static_cast<long long>(src.y1) * src.pitch +
                           (static_cast<long long>(src.x1) + 1) * C * static_cast<long long>(sizeof(T));
    return src.x0 >= 0 && src.y0 >= 0 && src.pitch >= 0 && last <= 0x7fffffffLL;
}

// Pass 1 for pixels [x0, x0 + n) of row y: the generic thread's steps, with
// 0 standing in for the position of an uncovered pixel (whose values are
// not used; it keeps the floors inside an int and the taps inside the
// region).  Returns the number of covered pixels.
template <typename K, typename T, int C, bool perspective, bool narrow>
ZORV_INLINE int warpPositions(const K& k, int y, int x0, int n, WarpPositions& p) {
    const auto& src = k.src;
    const double m00 = k.map.m[0][0], m01 = k.map.m[0][1], m02 = k.map.m[0][2];
    const double m10 = k.map.m[1][0], m11 = k.map.m[1][1], m12 = k.map.m[1][2];
    const double m20 = k.map.m[2][0], m21 = k.map.m[2][1], m22 = k.map.m[2][2];
    const double lx = src.x0, hx = src.x1, ly = src.y0, hy = src.y1;
    const int ix0 = src.x0, ix1 = src.x1, iy0 = src.y0, iy1 = src.y1;
    const double Y = static_cast<double>(k.dstY + y);
    int* __restrict cov = p.covered;
    int* __restrict step = p.step;
    int* __restrict left = p.left;
    int* __restrict upper = p.upper;
    int* __restrict lower = p.lower;
    const int pitch = static_cast<int>(src.pitch);   // below 2^31 where narrow
    float* __restrict wa = p.a;
    float* __restrict wb = p.b;
    int count = 0;
    for (int x = 0; x < n; ++x) {
        const double X = static_cast<double>(k.dstX + x0 + x);
        double sx = m00 * X + m01 * Y + m02;
        double sy = m10 * X + m11 * Y + m12;
        bool ok = true;
        if constexpr (perspective) {
            const double w = m20 * X + m21 * Y + m22;
            ok = w != 0.0;
            sx = sx / w;
            sy = sy / w;
        }
        const double nx = floorD(sx + 0.5), ny = floorD(sy + 0.5);
        ok = ok & (nx >= lx) & (nx <= hx) & (ny >= ly) & (ny <= hy);
        cov[x] = ok ? 1 : 0;
        count += ok ? 1 : 0;
        sx = ok ? sx : 0.0;
        sy = ok ? sy : 0.0;
        const double fx = floorD(sx), fy = floorD(sy);
        const int i = static_cast<int>(fx), j = static_cast<int>(fy);
        wa[x] = static_cast<float>(sx - fx);
        wb[x] = static_cast<float>(sy - fy);
        // The region's clamps (x0 <= x1 and y0 <= y1 wherever a pixel is
        // covered, so a maximum then a minimum is the clamp).
        const int i0 = std::min(std::max(i, ix0), ix1), i1 = std::min(std::max(i + 1, ix0), ix1);
        const int j0 = std::min(std::max(j, iy0), iy1), j1 = std::min(std::max(j + 1, iy0), iy1);
        step[x] = (i1 - i0) * C;
        if constexpr (narrow) {
            upper[x] = j0 * pitch + i0 * C * static_cast<int>(sizeof(T));
            lower[x] = j1 * pitch + i0 * C * static_cast<int>(sizeof(T));
        } else {
            left[x] = i0 * C;
            upper[x] = j0;
            lower[x] = j1;
        }
    }
    return count;
}

template <typename T, int C>
using WarpTaps = TexelPairs<T, C>;

// Whether the rows may keep the taps' byte offsets in ints where they fit,
// and blend three-byte pixels in AVX2 vectors where the processor has them
// (tests clear them to run the rows' other forms).
std::atomic<bool>& warpNarrowOffsets();
std::atomic<bool>& warpBlendWide();
// Whether 8-bit rows of one channel or three may run whole in AVX2 lanes
// where the processor has them (warpRowBytes; tests clear it to run the passes alone).
std::atomic<bool>& warpBytesWide();

// Pass 2 for pixels [b, e): the taps' pairs.  A tap pair side by side is
// one move unless the move would read past the region's span (the first
// row's start to the end of the last row's last pixel); an edge pixel's
// pair (both taps clamped to one pixel) is copied sample by sample.
template <typename T, int C, bool narrow>
ZORV_INLINE void warpGather(const Source<T, C>& src, const WarpPositions& p, int b, int e, WarpTaps<T, C>& taps) {
    constexpr int S = WarpTaps<T, C>::kSlot;
    T* __restrict up = taps.up;
    T* __restrict lo = taps.lo;
    const std::uintptr_t end =
        reinterpret_cast<std::uintptr_t>(src.row(src.y1) + static_cast<long long>(src.x1 + 1) * C);
    // Rows a page or more apart: the pairs kPairAhead pixels on are
    // prefetched (a slanted row reads many such rows).
    const bool ahead = src.pitch >= 4096;
    const auto tap = [&](const int* at, int x) __attribute__((always_inline)) {
        if constexpr (narrow) return reinterpret_cast<const T*>(src.base + at[x]);
        return src.row(at[x]) + p.left[x];
    };
    for (int x = b; x < e; ++x) {
        if (ahead && x + kPairAhead < e) {
            __builtin_prefetch(tap(p.upper, x + kPairAhead));
            __builtin_prefetch(tap(p.lower, x + kPairAhead));
        }
        const T* u = tap(p.upper, x);
        const T* l = tap(p.lower, x);
        const int s = p.step[x];
        if (s == C && WarpTaps<T, C>::movable(l, end)) {
            WarpTaps<T, C>::copyPair(up + x * S, u);
            WarpTaps<T, C>::copyPair(lo + x * S, l);
            continue;
        }
        for (int c = 0; c < C; ++c) {
            up[x * S + c] = u[c];
            up[x * S + C + c] = u[s + c];
            lo[x * S + c] = l[c];
            lo[x * S + C + c] = l[s + c];
        }
    }
}

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__CUDACC__)
#define ZORV_WARP_BLEND_BYTES3 1

// The low 8 bytes of q as floats.
__attribute__((target("avx2"))) inline __m256 byteFloats(__m128i q) {
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(q));
}

// The eight slots of three-byte pixels from s (8 bytes each: the left
// texel's samples, the right one's, two spare) as six vectors of the eight
// pixels' samples: left channels 0 to 2, then right.  Each 128-bit half of
// a load holds two slots; its bytes are gathered into 16-bit pairs of one
// sample (two pixels), the pairs of two loads are interleaved into 32-bit
// groups (four pixels), and the groups of both halves into 64-bit rows of
// eight bytes, one sample of the eight pixels in order.
__attribute__((target("avx2"))) inline void slotSamples3(const std::uint8_t* s, __m256 (&v)[6]) {
    const __m256i pairs = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, -1, -1, -1, -1,   //
                                           0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, -1, -1, -1, -1);
    const __m256i rows = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    // Pixels 0, 1 | 4, 5 and 2, 3 | 6, 7.
    const __m256i a = _mm256_shuffle_epi8(
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(s + 32), reinterpret_cast<const __m128i*>(s)), pairs);
    const __m256i b = _mm256_shuffle_epi8(
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(s + 48), reinterpret_cast<const __m128i*>(s + 16)),
        pairs);
    const __m256i first = _mm256_permutevar8x32_epi32(_mm256_unpacklo_epi16(a, b), rows);
    const __m256i last = _mm256_permutevar8x32_epi32(_mm256_unpackhi_epi16(a, b), rows);
    const __m128i f0 = _mm256_castsi256_si128(first), f1 = _mm256_extracti128_si256(first, 1);
    const __m128i l0 = _mm256_castsi256_si128(last);
    v[0] = byteFloats(f0);
    v[1] = byteFloats(_mm_srli_si128(f0, 8));
    v[2] = byteFloats(f1);
    v[3] = byteFloats(_mm_srli_si128(f1, 8));
    v[4] = byteFloats(l0);
    v[5] = byteFloats(_mm_srli_si128(l0, 8));
}

// Pass 3 for three-byte pixels from b on, eight at a time (AVX2: compiled
// for it, called only where the processor has it): each sample's blend is
// the scalar loop's, a product and a sum per step in its order, rounded to
// nearest in the current mode and clamped into [0, 255] (the blends are
// finite, so the clamps need no NaN test).  Returns the first pixel not
// written.
// Eight three-byte pixels from their slots of the upper and lower taps (up,
// lo: 8 bytes a pixel) and their weights a, bw, into out (24 bytes).
__attribute__((target("avx2"))) inline void blendSlots3(const std::uint8_t* up, const std::uint8_t* lo, __m256 a,
                                                       __m256 bw, std::uint8_t* out) {
    const __m256 one = _mm256_set1_ps(1.f), zero = _mm256_setzero_ps(), most = _mm256_set1_ps(255.f);
    __m256 u[6], l[6];
    slotSamples3(up, u);
    slotSamples3(lo, l);
    const __m256 na = _mm256_sub_ps(one, a), nb = _mm256_sub_ps(one, bw);
    __m256i k[3];
    for (int c = 0; c < 3; ++c) {
        const __m256 top = _mm256_add_ps(_mm256_mul_ps(na, u[c]), _mm256_mul_ps(a, u[3 + c]));
        const __m256 bottom = _mm256_add_ps(_mm256_mul_ps(na, l[c]), _mm256_mul_ps(a, l[3 + c]));
        const __m256 v = _mm256_add_ps(_mm256_mul_ps(nb, top), _mm256_mul_ps(bw, bottom));
        const __m256 r = _mm256_round_ps(v, _MM_FROUND_CUR_DIRECTION | _MM_FROUND_NO_EXC);
        k[c] = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(r, zero), most));
    }
    storeBytes3(k, out);
}

__attribute__((target("avx2"))) inline int warpBlendBytes3(const float* __restrict wa, const float* __restrict wb,
                                                           const std::uint8_t* __restrict up,
                                                           const std::uint8_t* __restrict lo, int b, int e,
                                                           std::uint8_t* __restrict out) {
    int x = b;
    for (; x + 8 <= e; x += 8)
        blendSlots3(up + 8 * x, lo + 8 * x, _mm256_loadu_ps(wa + x), _mm256_loadu_ps(wb + x), out + 3 * x);
    return x;
}

// The 32-bit elements at the eight byte offsets `at` from p, read one by
// one (on Zen 3 eight plain loads outrun _mm256_i32gather_epi32).
__attribute__((target("avx2"))) inline __m256i elementsAt(const unsigned char* p, const int (&at)[8]) {
    int v[8];
    for (int k = 0; k < 8; ++k) std::memcpy(&v[k], p + at[k], 4);
    return _mm256_setr_epi32(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
}

// Row y of an 8-bit destination of C channels (one or three) from pixel x
// on, eight pixels a step in AVX2 lanes (compiled for it, called only where the
// processor has it, with the taps' byte offsets in ints): each lane forms
// its pixel's position, coverage, floors and float weights as the generic
// thread does (the same double and float operations in its order), and
// where the eight pixels are covered and their taps lie inside the region
// unclamped (i >= x0, i + 1 <= x1, j >= y0, j + 1 <= y1), both taps of a
// row are read as one 32-bit element (one channel, elementsAt) or 8 bytes
// (three channels, into the slots of blendSlots3) and blended in the lanes.
// Eight uncovered pixels are left as they are.  Returns the first pixel of the
// first step that is neither (the caller takes it through the passes) or of
// the row's last pixels short of a step.  `limit`: the largest offset from
// the base at which a read of a row's taps (4 bytes for one channel, 8 for
// three) ends inside the region's span.
template <typename K, int C, bool perspective>
__attribute__((target("avx2"))) inline int warpRowBytes(const K& k, int y, int x, int limit,
                                                        std::uint8_t* __restrict row) {
    const auto& src = k.src;
    const double Y = static_cast<double>(k.dstY + y);
    const __m256d m00 = _mm256_set1_pd(k.map.m[0][0]), m10 = _mm256_set1_pd(k.map.m[1][0]);
    const __m256d m01Y = _mm256_set1_pd(k.map.m[0][1] * Y), m11Y = _mm256_set1_pd(k.map.m[1][1] * Y);
    const __m256d m02 = _mm256_set1_pd(k.map.m[0][2]), m12 = _mm256_set1_pd(k.map.m[1][2]);
    const __m256d m20 = _mm256_set1_pd(k.map.m[2][0]), m21Y = _mm256_set1_pd(k.map.m[2][1] * Y);
    const __m256d m22 = _mm256_set1_pd(k.map.m[2][2]);
    const __m256d lx = _mm256_set1_pd(src.x0), hx = _mm256_set1_pd(src.x1);
    const __m256d ly = _mm256_set1_pd(src.y0), hy = _mm256_set1_pd(src.y1);
    const __m256d hx1 = _mm256_set1_pd(src.x1 - 1.0), hy1 = _mm256_set1_pd(src.y1 - 1.0);
    const __m256d half = _mm256_set1_pd(0.5), zero = _mm256_setzero_pd();
    const __m256d first = _mm256_setr_pd(0, 1, 2, 3), second = _mm256_setr_pd(4, 5, 6, 7);
    const __m256i pitch = _mm256_set1_epi32(static_cast<int>(src.pitch)), last = _mm256_set1_epi32(limit);
    const __m256i bytes = _mm256_set1_epi32(0xff);
    const __m256 one = _mm256_set1_ps(1.f), none = _mm256_setzero_ps(), most = _mm256_set1_ps(255.f);
    constexpr int floorDown = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
    for (; x + 8 <= k.width; x += 8) {
        // Lanes 0 to 3 in [0], 4 to 7 in [1].
        __m256d sx[2], sy[2], fx[2], fy[2], ok[2];
        const __m256d X0 = _mm256_set1_pd(static_cast<double>(k.dstX + x));
        for (int h = 0; h < 2; ++h) {
            const __m256d X = _mm256_add_pd(X0, h ? second : first);
            sx[h] = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(m00, X), m01Y), m02);
            sy[h] = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(m10, X), m11Y), m12);
            ok[h] = _mm256_castsi256_pd(_mm256_set1_epi32(-1));
            if constexpr (perspective) {
                const __m256d w = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(m20, X), m21Y), m22);
                ok[h] = _mm256_cmp_pd(w, zero, _CMP_NEQ_UQ);
                sx[h] = _mm256_div_pd(sx[h], w);
                sy[h] = _mm256_div_pd(sy[h], w);
            }
            // Ordered tests: NaN and far-away positions are not covered.
            const __m256d nx = _mm256_round_pd(_mm256_add_pd(sx[h], half), floorDown);
            const __m256d ny = _mm256_round_pd(_mm256_add_pd(sy[h], half), floorDown);
            ok[h] = _mm256_and_pd(
                ok[h], _mm256_and_pd(_mm256_cmp_pd(nx, lx, _CMP_GE_OQ), _mm256_cmp_pd(nx, hx, _CMP_LE_OQ)));
            ok[h] = _mm256_and_pd(
                ok[h], _mm256_and_pd(_mm256_cmp_pd(ny, ly, _CMP_GE_OQ), _mm256_cmp_pd(ny, hy, _CMP_LE_OQ)));
        }
        const int covered = _mm256_movemask_pd(ok[0]) | _mm256_movemask_pd(ok[1]) << 4;
        if (covered == 0) continue;
        if (covered != 0xff) return x;
        __m256d inside = _mm256_castsi256_pd(_mm256_set1_epi32(-1));
        for (int h = 0; h < 2; ++h) {
            fx[h] = _mm256_round_pd(sx[h], floorDown);
            fy[h] = _mm256_round_pd(sy[h], floorDown);
            inside = _mm256_and_pd(
                inside, _mm256_and_pd(_mm256_cmp_pd(fx[h], lx, _CMP_GE_OQ), _mm256_cmp_pd(fx[h], hx1, _CMP_LE_OQ)));
            inside = _mm256_and_pd(
                inside, _mm256_and_pd(_mm256_cmp_pd(fy[h], ly, _CMP_GE_OQ), _mm256_cmp_pd(fy[h], hy1, _CMP_LE_OQ)));
        }
        if (_mm256_movemask_pd(inside) != 0xf) return x;
        const __m256i i = _mm256_setr_m128i(_mm256_cvttpd_epi32(fx[0]), _mm256_cvttpd_epi32(fx[1]));
        const __m256i j = _mm256_setr_m128i(_mm256_cvttpd_epi32(fy[0]), _mm256_cvttpd_epi32(fy[1]));
        const __m256i upper =
            _mm256_add_epi32(_mm256_mullo_epi32(j, pitch), C == 1 ? i : _mm256_add_epi32(i, _mm256_add_epi32(i, i)));
        const __m256i lower = _mm256_add_epi32(upper, pitch);
        if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(lower, last)) != 0) return x;
        const __m256 a = _mm256_setr_m128(_mm256_cvtpd_ps(_mm256_sub_pd(sx[0], fx[0])),
                                          _mm256_cvtpd_ps(_mm256_sub_pd(sx[1], fx[1])));
        const __m256 b = _mm256_setr_m128(_mm256_cvtpd_ps(_mm256_sub_pd(sy[0], fy[0])),
                                          _mm256_cvtpd_ps(_mm256_sub_pd(sy[1], fy[1])));
        alignas(32) int at[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(at), upper);
        if constexpr (C == 3) {
            alignas(32) std::uint8_t up[64], lo[64];
            for (int q = 0; q < 8; ++q) {
                std::memcpy(up + 8 * q, src.base + at[q], 8);
                std::memcpy(lo + 8 * q, src.base + src.pitch + at[q], 8);
            }
            blendSlots3(up, lo, a, b, row + 3 * x);
            continue;
        }
        const __m256i u = elementsAt(src.base, at), l = elementsAt(src.base + src.pitch, at);
        const __m256 na = _mm256_sub_ps(one, a), nb = _mm256_sub_ps(one, b);
        // Bytes 0 and 1 of each element: the left and right taps.
        const __m256 ul = _mm256_cvtepi32_ps(_mm256_and_si256(u, bytes));
        const __m256 ur = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(u, 8), bytes));
        const __m256 ll = _mm256_cvtepi32_ps(_mm256_and_si256(l, bytes));
        const __m256 lr = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(l, 8), bytes));
        const __m256 top = _mm256_add_ps(_mm256_mul_ps(na, ul), _mm256_mul_ps(a, ur));
        const __m256 bottom = _mm256_add_ps(_mm256_mul_ps(na, ll), _mm256_mul_ps(a, lr));
        const __m256 v = _mm256_add_ps(_mm256_mul_ps(nb, top), _mm256_mul_ps(b, bottom));
        const __m256 r = _mm256_round_ps(v, _MM_FROUND_CUR_DIRECTION | _MM_FROUND_NO_EXC);
        const __m256i q = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(r, none), most));
        storeBytes1(q, row + x);
    }
    return x;
}
#endif

// Pass 3 for pixels [b, e): sampleLinear's blend, into out (the block's
// first pixel).
// wide: the three-byte rows may take the AVX2 vectors (warpBlendBytes3).
template <typename T, int C>
ZORV_INLINE void warpBlend(const WarpPositions& p, const WarpTaps<T, C>& taps, int b, int e, T* __restrict out,
                           bool wide) {
    constexpr int S = WarpTaps<T, C>::kSlot;
    const T* __restrict up = taps.up;
    const T* __restrict lo = taps.lo;
    const float* __restrict wa = p.a;
    const float* __restrict wb = p.b;
    int x = b;
#if defined(ZORV_WARP_BLEND_BYTES3)
    if constexpr (std::is_same<T, std::uint8_t>::value && C == 3) {
        static_assert(S == 8, "slots of 8 bytes");
        if (wide) x = warpBlendBytes3(wa, wb, up, lo, b, e, out);
    }
#else
    (void)wide;
#endif
    for (; x < e; ++x) {
        const float a = wa[x], bw = wb[x];
        for (int c = 0; c < C; ++c) {
            const float top = (1.f - a) * static_cast<float>(up[x * S + c]) + a * static_cast<float>(up[x * S + C + c]);
            const float bottom =
                (1.f - a) * static_cast<float>(lo[x * S + c]) + a * static_cast<float>(lo[x * S + C + c]);
            out[x * C + c] = Store<T>::apply((1.f - bw) * top + bw * bottom);
        }
    }
}

// Pixels [x0, x0 + n) of row y through the three passes, into out (pixel
// x0).
template <typename K, typename T, int C, bool perspective, bool narrow>
ZORV_INLINE void warpPasses(const K& k, int y, int x0, int n, T* out, bool wide, WarpPositions& p,
                            WarpTaps<T, C>& taps) {
    const int covered = warpPositions<K, T, C, perspective, narrow>(k, y, x0, n, p);
    if (covered == n) {
        warpGather<T, C, narrow>(k.src, p, 0, n, taps);
        warpBlend<T, C>(p, taps, 0, n, out, wide);
        return;
    }
    // Runs of covered pixels.
    for (int x = 0; x < n && covered > 0;) {
        while (x < n && !p.covered[x]) ++x;
        const int b = x;
        while (x < n && p.covered[x]) ++x;
        if (b == x) break;
        warpGather<T, C, narrow>(k.src, p, b, x, taps);
        warpBlend<T, C>(p, taps, b, x, out, wide);
    }
}

// bytes: 8-bit rows of one channel or three may run in AVX2 lanes
// (warpRowBytes).
template <typename K, typename T, int C, bool perspective, bool narrow>
ZORV_INLINE void warpLinearRowsWith(const K& k, int y0, int y1, bool wide, bool bytes) {
    WarpPositions p;
    WarpTaps<T, C> taps;
#if defined(ZORV_WARP_BLEND_BYTES3)
    if constexpr (narrow && std::is_same<T, std::uint8_t>::value && (C == 1 || C == 3)) {
        // The last offset from the base at which a read of a row's taps
        // ends inside the region's span (narrow: the span's end fits an int).
        constexpr int reads = C == 1 ? 4 : 8;
        const long long end = static_cast<long long>(k.src.y1) * k.src.pitch + (k.src.x1 + 1LL) * C;
        if (bytes && end >= reads) {
            const int limit = static_cast<int>(end - reads);
            for (int y = y0; y < y1; ++y) {
                T* row = pixelAt<T, C>(k.dst, k.dstPitch, k.dstX, k.dstY + y);
                for (int x = 0; x < k.width;) {
                    x = warpRowBytes<K, C, perspective>(k, y, x, limit, row);
                    const int n = k.width - x < 8 ? k.width - x : 8;
                    if (n == 0) break;
                    warpPasses<K, T, C, perspective, narrow>(k, y, x, n, row + static_cast<long long>(x) * C, wide, p, taps);
                    x += n;
                }
            }
            return;
        }
    }
#endif
    (void)bytes;
    for (int y = y0; y < y1; ++y)
        for (int x0 = 0; x0 < k.width; x0 += kWarpBlock) {
            const int n = k.width - x0 < kWarpBlock ? k.width - x0 : kWarpBlock;
            T* out = pixelAt<T, C>(k.dst, k.dstPitch, k.dstX + x0, k.dstY + y);
            warpPasses<K, T, C, perspective, narrow>(k, y, x0, n, out, wide, p, taps);
        }
}

template <typename K, typename T, int C, bool perspective>
ZORV_INLINE void warpLinearRows(const K& k, int y0, int y1) {
    bool wide = false, bytes = false;
#if defined(ZORV_WARP_BLEND_BYTES3)
    const bool avx2 = __builtin_cpu_supports("avx2");
    wide = avx2 && warpBlendWide().load(std::memory_order_relaxed);
    bytes = avx2 && warpBytesWide().load(std::memory_order_relaxed);
#endif
    if (narrowOffsets(k.src) && warpNarrowOffsets().load(std::memory_order_relaxed))
        warpLinearRowsWith<K, T, C, perspective, true>(k, y0, y1, wide, bytes);
    else
        warpLinearRowsWith<K, T, C, perspective, false>(k, y0, y1, wide, bytes);
}

}  // namespace geom
}  // namespace prims
}  // namespace zorv
