// opticalFlowLKRows_cpu.h - the CPU backend's body of the dense Lucas-Kanade
// kernel (internal to opticalFlowPyramidLK.cu): the pixels of a row in
// groups of kLanes, each step of the refinement taken for the whole group
// before the next, so the group's pixels fill the vector lanes.
//
// Every pixel goes through the generic thread's operations in its order:
// the structure tensor summed over the window in the same order, the same
// coordinates of the displaced reads of the second frame, its linear filter
// (index, 8-bit weight, clamped texels, the four products summed in order),
// the same mismatch sums and updates.  A pixel leaves the iteration when
// the generic thread would (its lane stops updating; the group stops when
// every lane has), so the flow is bit for bit the generic one.  Some values
// are formed differently, with equal results:
//   * the x coordinate of a displaced read depends only on the window
//     column and the y coordinate only on the window row, so each axis of
//     the filter (texel indices and weight) is formed once per column, and
//     once per row, of the window and iteration instead of once per tap;
//   * a texel index is clamped in float before the conversion (see
//     linearAxis), which gives the same clamped texels;
//   * the texels of a window row are taken from one 8-byte read of each of
//     the two texel rows that covers the columns of up to six taps (the
//     columns never decrease along a window row; where they spread wider,
//     each tap reads its own 4 bytes), and a texel's normalised value
//     t / 255 is formed without a division, which rounds to the same float
//     for every byte (the static_assert below checks all 256); where the
//     processor has AVX-512 VBMI, the taps of those reads run sixteen lanes
//     a vector, each texel taken by a byte permute (PermuteTaps);
//   * where neighbouring taps read the same texels (a tap's second texel
//     column the next tap's first, a window row's second texel row the next
//     row's first: in every lane but where a coordinate crosses a power of
//     two), each texel is taken and normalised once for the taps that read
//     it, and where every column has the same weight, a window row's four
//     products of weights are formed once for its taps: the same floats.
// Shapes the groups do not cover (a level narrower than a group plus the
// window, a frame view that is not the level's, a read mode other than the
// clamped linear one) run the generic thread per pixel.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <vector>

#include "zorvInternals.h"

#if !defined(__CUDACC__)

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(ZORV_NO_CPU_DISPATCH) && \
    !defined(__SANITIZE_THREAD__)
#include <immintrin.h>
#define ZORV_LK_BYTE_PERMUTES 1
#define ZORV_LK_VBMI __attribute__((target("arch=x86-64-v4,avx512vbmi")))
#endif

namespace zorv {
namespace cvcpu {

// Whether the rows may take the texels of the displaced reads by byte
// permutes where the processor has AVX-512 VBMI (set; tests clear it to run
// the compiler's loop there).
std::atomic<bool>& lucasKanadePermutes();
// Whether those rows may take each texel of a window once (set; tests clear
// it to run the permutes tap by tap).
std::atomic<bool>& lucasKanadeSharedTexels();
// Whether those windows may form a window row's products of weights once
// where every column has the same weight (set; tests clear it to form them
// tap by tap).
std::atomic<bool>& lucasKanadeRowWeights();

// t / 255 as a float, for an 8-bit t, without a division: q = t 65793 / 2^24
// (65793 = 0x10101; t 65793 < 2^24, so the product of t and the float
// 65793 / 2^24 is exact) is t / 255 (1 - 2^-24), and q + q 2^-24 rounds as
// the division does.
ZORV_HD ZORV_INLINE constexpr float normalised8(std::uint32_t t) {
    const float q = static_cast<float>(t) * 0x1.0101p-8f;
    return q + q * 0x1p-24f;
}
constexpr bool normalised8Exact() {
    for (std::uint32_t t = 0; t < 256; ++t)
        if (normalised8(t) != static_cast<float>(t) / 255.0f) return false;
    return true;
}
static_assert(normalised8Exact(), "the division-free form must give the float division's value for every byte");

// Bytes from p, any alignment (forms the vectoriser gathers).
typedef std::uint32_t Unaligned32 __attribute__((aligned(1), may_alias));
typedef std::uint64_t Unaligned64 __attribute__((aligned(1), may_alias));
ZORV_INLINE std::uint32_t load4(const std::uint8_t* p) { return *reinterpret_cast<const Unaligned32*>(p); }
ZORV_INLINE std::uint64_t load8(const std::uint8_t* p) { return *reinterpret_cast<const Unaligned64*>(p); }

// One axis of a linear read at coordinate c over n texels (0 < n < 2^24):
// the clamped indices of the two texels and the 8-bit weight of the second,
// as the filter forms them.  Its index reads NaN as 0 and saturates far
// outside; once clamped to the axis only whether floor(c - 0.5) lies below
// 0, inside or past the end matters, so it is brought into [-1, n] before
// the conversion.
ZORV_INLINE void linearAxis(float c, int n, int* i0, int* i1, float* weight) {
    const float cb = c - 0.5f;
    const float f = zorv::dm::floor(cb);
    float fc = f == f ? f : 0.0f;
    const float top = static_cast<float>(n);
    fc = fc < -1.0f ? -1.0f : (fc > top ? top : fc);
    const int i = static_cast<int>(fc);
    const int last = n - 1;
    *i0 = i < 0 ? 0 : (i > last ? last : i);
    *i1 = i + 1 > last ? last : i + 1;
    const float frac = cb - f;
    const float a = zorv::dm::floor(frac * 256.0f + 0.5f) / 256.0f;
    *weight = frac == frac ? a : 0.0f;
}

constexpr int kLucasKanadeLanes = 32;
// Taps of a window row whose texels one 8-byte read of each texel row
// covers (a column block), and the texel columns they read.
constexpr int kBlockTaps = 6;
constexpr int kBlockTexels = kBlockTaps + 1;

// A window row's taps over one column block, for the group's lanes (the
// taps of PermuteTaps): the two texel rows' 8-byte reads of each lane start
// at the second frame's byte offsets row0 + base and row1 + base (base: the
// block's first texel column) and hold the texels of every tap of the
// block; spans holds the smallest and largest base of each vector of 16
// lanes; per column of the block (kLucasKanadeLanes values each), the two
// texel columns of each lane (col0, col1) and the weights a and a1 = 1 - a;
// per lane, the row's weights b and b1; per column (one value apart), the
// first frame's samples and the gradients at the lanes' pixels; the lanes'
// mismatch sums.
struct TapBlock {
    const std::uint8_t* frame;
    const int *row0, *row1, *base, *spans;
    const int *col0, *col1;
    const float *a, *a1, *b, *b1, *iSpan, *ix, *iy;
    float *bx, *by;
    int columns;
};

// A whole window's taps for the group's lanes, where neighbouring taps read
// the same texels (the taps of PermuteTaps::windows): a tap's second texel
// column is the next tap's first (col1 of column i is col0 of column i + 1
// in every lane) and a window row's second texel row the next row's first
// (row1 of row j is row0 of row j + 1), so each texel's normalised value is
// formed once and taken by the up to four taps that read it.  Per window row
// (kLucasKanadeLanes values each): row0, row1, b, b1; per window column:
// col0, col1, a, a1; per column block: base and spans as in TapBlock; the
// first frame's samples of the window (rows `span` apart) and the
// gradients' first window row (rows gradPitch apart), both from the
// window's first column; room for two rows of each block's normalised
// texels of one vector; the lanes' mismatch sums.
struct TapWindow {
    const std::uint8_t* frame;
    const int *row0, *row1, *base, *spans;
    const int *col0, *col1;
    const float *a, *a1, *b, *b1, *iWindow, *ix, *iy;
    float *texels, *bx, *by;
    long long gradPitch;
    int span, nx, ny, blocks;
};

// The taps as the compiler vectorises them (in lucasKanadeGroups): each
// texel shifted out of its lane's read.
struct CompilerTaps {
    static constexpr bool kShifts = true;
};

#if defined(ZORV_LK_BYTE_PERMUTES)
// The taps in 512-bit lanes, sixteen pixels a vector, each vector's sums
// kept in registers over the block.  The texel rows' bytes the vector's
// lanes read are loaded into a vector per row, or, where the lanes read
// different rows or far apart, the lanes' 8-byte reads are gathered into a
// pair of vectors per row (byte 8 l + d: lane l's byte d); either way a
// texel is taken into the low byte of its lane's 32 bits by one two-table
// byte permute (the others zeroed).  The rest is the compiler's loop's
// arithmetic in the same order.  normalised8's q + q 2^-24 is one fused
// step: q 2^-24 is exact, so the fused sum rounds as the sum does.
// (GCC 12's 512-bit intrinsics start from _mm512_undefined_* values, which
// its uninitialised-use analysis reports once they are inlined.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
struct PermuteTaps {
    static constexpr bool kShifts = false;
    ZORV_LK_VBMI static inline __m512 normalised(__m512i t) {
        const __m512 q = _mm512_mul_ps(_mm512_cvtepi32_ps(t), _mm512_set1_ps(0x1.0101p-8f));
        return _mm512_fmadd_ps(q, _mm512_set1_ps(0x1p-24f), q);
    }
    // One vector's reads, byte origin, row weights and sums.
    struct Lanes {
        __m512i top0, top1, bot0, bot1, origin;
        __m512 b, b1, bx, by;
    };
    ZORV_LK_VBMI static inline void start(const TapBlock& c, int o, Lanes& v) {
        const __m512i base = _mm512_loadu_si512(c.base + o);
        const __m512i r0 = _mm512_loadu_si512(c.row0 + o), r1 = _mm512_loadu_si512(c.row1 + o);
        // Where the vector's lanes read one texel row each and their reads
        // lie within 64 bytes (nearly always: the displacements vary slowly
        // along a row), the reads are those bytes of the rows, loaded as
        // they lie (through a mask, nothing past them), and a texel's byte
        // index is its column less the first read's (the second vector of
        // each pair is then not read); else it is its column less the
        // lane's read's, plus 8 l for lane l.
        const int first = c.spans[o / 8], last = c.spans[o / 8 + 1];
        if (last - first <= 56 && _mm512_cmpneq_epi32_mask(r0, _mm512_set1_epi32(c.row0[o])) == 0 &&
            _mm512_cmpneq_epi32_mask(r1, _mm512_set1_epi32(c.row1[o])) == 0) {
            const int bytes = last + 8 - first;
            const __mmask64 m = bytes == 64 ? ~0ull : (1ull << bytes) - 1;
            v.top0 = _mm512_maskz_loadu_epi8(m, c.frame + c.row0[o] + first);
            v.bot0 = _mm512_maskz_loadu_epi8(m, c.frame + c.row1[o] + first);
            v.top1 = v.bot1 = _mm512_setzero_si512();
            v.origin = _mm512_set1_epi32(first);
        } else {
            const __m512i at0 = _mm512_add_epi32(r0, base), at1 = _mm512_add_epi32(r1, base);
            v.top0 = _mm512_i32gather_epi64(_mm512_castsi512_si256(at0), c.frame, 1);
            v.top1 = _mm512_i32gather_epi64(_mm512_extracti64x4_epi64(at0, 1), c.frame, 1);
            v.bot0 = _mm512_i32gather_epi64(_mm512_castsi512_si256(at1), c.frame, 1);
            v.bot1 = _mm512_i32gather_epi64(_mm512_extracti64x4_epi64(at1, 1), c.frame, 1);
            v.origin = _mm512_sub_epi32(
                base, _mm512_setr_epi32(0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120));
        }
        v.b = _mm512_loadu_ps(c.b + o);
        v.b1 = _mm512_loadu_ps(c.b1 + o);
        v.bx = _mm512_loadu_ps(c.bx + o);
        v.by = _mm512_loadu_ps(c.by + o);
    }
    // The vector's tap of column i.
    ZORV_LK_VBMI static inline void tap(const TapBlock& c, int i, int o, Lanes& v) {
        constexpr __mmask64 low = 0x1111111111111111ull;
        const int ol = i * kLucasKanadeLanes + o;
        const __m512i i0 = _mm512_sub_epi32(_mm512_loadu_si512(c.col0 + ol), v.origin);
        const __m512i i1 = _mm512_sub_epi32(_mm512_loadu_si512(c.col1 + ol), v.origin);
        const __m512 n00 = normalised(_mm512_maskz_permutex2var_epi8(low, v.top0, i0, v.top1));
        const __m512 n10 = normalised(_mm512_maskz_permutex2var_epi8(low, v.top0, i1, v.top1));
        const __m512 n01 = normalised(_mm512_maskz_permutex2var_epi8(low, v.bot0, i0, v.bot1));
        const __m512 n11 = normalised(_mm512_maskz_permutex2var_epi8(low, v.bot0, i1, v.bot1));
        const __m512 a = _mm512_loadu_ps(c.a + ol), a1 = _mm512_loadu_ps(c.a1 + ol);
        __m512 s = _mm512_mul_ps(_mm512_mul_ps(a1, v.b1), n00);
        s = _mm512_add_ps(s, _mm512_mul_ps(_mm512_mul_ps(a, v.b1), n10));
        s = _mm512_add_ps(s, _mm512_mul_ps(_mm512_mul_ps(a1, v.b), n01));
        s = _mm512_add_ps(s, _mm512_mul_ps(_mm512_mul_ps(a, v.b), n11));
        const __m512 dI = _mm512_sub_ps(_mm512_loadu_ps(c.iSpan + i + o), _mm512_mul_ps(_mm512_set1_ps(255.0f), s));
        v.bx = _mm512_add_ps(v.bx, _mm512_mul_ps(dI, _mm512_loadu_ps(c.ix + i + o)));
        v.by = _mm512_add_ps(v.by, _mm512_mul_ps(dI, _mm512_loadu_ps(c.iy + i + o)));
    }
    // The bytes of one texel row (byte offsets rows[l]) that the vector's
    // lanes read over a column block, and the origin that turns a texel
    // column into its byte's index in them: the row's bytes as they lie
    // where the lanes read one row within 64 bytes; two rows' bytes, the
    // second in t1 (indices from 64), where they read two; else the lanes'
    // 8-byte reads gathered.
    struct RowBytes {
        __m512i t0, t1, origin;
    };
    ZORV_LK_VBMI static inline void rowBytes(const std::uint8_t* frame, const int* rows, const int* base,
                                            const int* spans, int o, RowBytes& v) {
        const __m512i r = _mm512_loadu_si512(rows + o);
        const int first = spans[o / 8], last = spans[o / 8 + 1];
        if (last - first <= 56) {
            const int ra = rows[o];
            const __mmask16 inA = _mm512_cmpeq_epi32_mask(r, _mm512_set1_epi32(ra));
            const int bytes = last + 8 - first;
            const __mmask64 m = bytes == 64 ? ~0ull : (1ull << bytes) - 1;
            const __m512i origin = _mm512_set1_epi32(first);
            if (inA == 0xFFFF) {
                v.t0 = _mm512_maskz_loadu_epi8(m, frame + ra + first);
                v.t1 = _mm512_setzero_si512();
                v.origin = origin;
                return;
            }
            const int rb = rows[o + __builtin_ctz(~static_cast<unsigned>(inA))];
            const __mmask16 inB = _mm512_cmpeq_epi32_mask(r, _mm512_set1_epi32(rb));
            if (static_cast<__mmask16>(inA | inB) == 0xFFFF) {
                v.t0 = _mm512_maskz_loadu_epi8(m, frame + ra + first);
                v.t1 = _mm512_maskz_loadu_epi8(m, frame + rb + first);
                v.origin = _mm512_mask_sub_epi32(origin, inB, origin, _mm512_set1_epi32(64));
                return;
            }
        }
        const __m512i at = _mm512_add_epi32(r, _mm512_loadu_si512(base + o));
        v.t0 = _mm512_i32gather_epi64(_mm512_castsi512_si256(at), frame, 1);
        v.t1 = _mm512_i32gather_epi64(_mm512_extracti64x4_epi64(at, 1), frame, 1);
        v.origin = _mm512_sub_epi32(_mm512_loadu_si512(base + o),
                                    _mm512_setr_epi32(0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120));
    }
    // The normalised texel of each lane at texel columns col[l].
    ZORV_LK_VBMI static inline __m512 texel(const RowBytes& v, const int* col) {
        constexpr __mmask64 low = 0x1111111111111111ull;
        const __m512i i = _mm512_sub_epi32(_mm512_loadu_si512(col), v.origin);
        return normalised(_mm512_maskz_permutex2var_epi8(low, v.t0, i, v.t1));
    }
    // Texel column t of the block of cols columns from column i0: the first
    // of its column t, or past the last column, that column's second.
    static inline const int* columnOf(const TapWindow& c, int i0, int cols, int t, int o) {
        constexpr int L = kLucasKanadeLanes;
        return t < cols ? c.col0 + (i0 + t) * L + o : c.col1 + (i0 + cols - 1) * L + o;
    }
    // The window's taps for the vector at lane o: rows outer, blocks and
    // their columns inner, as the taps run tap by tap; each block's texels
    // of the window row's second texel row are kept for the next row.
    ZORV_LK_VBMI static inline void window(const TapWindow& c, int o) {
        constexpr int L = kLucasKanadeLanes, kRow = kBlockTexels * 16;
        __m512 bx = _mm512_loadu_ps(c.bx + o), by = _mm512_loadu_ps(c.by + o);
        for (int j = 0; j < c.ny; ++j) {
            const float* const iSpan = c.iWindow + static_cast<long long>(j) * c.span;
            const float* const ixRow = c.ix + j * c.gradPitch;
            const float* const iyRow = c.iy + j * c.gradPitch;
            const __m512 b = _mm512_loadu_ps(c.b + j * L + o), b1 = _mm512_loadu_ps(c.b1 + j * L + o);
            for (int blk = 0; blk < c.blocks; ++blk) {
                const int i0 = blk * kBlockTaps, cols = i0 + kBlockTaps < c.nx ? kBlockTaps : c.nx - i0;
                const int* const base = c.base + blk * L;
                const int* const spans = c.spans + 4 * blk;
                float* const top = c.texels + (2 * blk + (j & 1)) * kRow;
                float* const bot = c.texels + (2 * blk + (~j & 1)) * kRow;
                RowBytes v;
                if (j == 0) {
                    rowBytes(c.frame, c.row0, base, spans, o, v);
                    for (int t = 0; t <= cols; ++t) _mm512_storeu_ps(top + 16 * t, texel(v, columnOf(c, i0, cols, t, o)));
                }
                rowBytes(c.frame, c.row1 + j * L, base, spans, o, v);
                __m512 n01 = texel(v, columnOf(c, i0, cols, 0, o));
                _mm512_storeu_ps(bot, n01);
                for (int i = 0; i < cols; ++i) {
                    const __m512 n11 = texel(v, columnOf(c, i0, cols, i + 1, o));
                    _mm512_storeu_ps(bot + 16 * (i + 1), n11);
                    const int ol = (i0 + i) * L + o;
                    const __m512 a = _mm512_loadu_ps(c.a + ol), a1 = _mm512_loadu_ps(c.a1 + ol);
                    __m512 s = _mm512_mul_ps(_mm512_mul_ps(a1, b1), _mm512_loadu_ps(top + 16 * i));
                    s = _mm512_add_ps(s, _mm512_mul_ps(_mm512_mul_ps(a, b1), _mm512_loadu_ps(top + 16 * (i + 1))));
                    s = _mm512_add_ps(s, _mm512_mul_ps(_mm512_mul_ps(a1, b), n01));
                    s = _mm512_add_ps(s, _mm512_mul_ps(_mm512_mul_ps(a, b), n11));
                    const int at = i0 + i + o;
                    const __m512 dI =
                        _mm512_sub_ps(_mm512_loadu_ps(iSpan + at), _mm512_mul_ps(_mm512_set1_ps(255.0f), s));
                    bx = _mm512_add_ps(bx, _mm512_mul_ps(dI, _mm512_loadu_ps(ixRow + at)));
                    by = _mm512_add_ps(by, _mm512_mul_ps(dI, _mm512_loadu_ps(iyRow + at)));
                    n01 = n11;
                }
            }
        }
        _mm512_storeu_ps(c.bx + o, bx);
        _mm512_storeu_ps(c.by + o, by);
    }
    // The same for a window of C columns (one block), the block's columns'
    // weights and a texel row's normalised texels kept in registers.  Where
    // every column of the window has the same weight in a lane (Same: the
    // lanes' x coordinates of neighbouring columns one apart, nearly always),
    // a window row's four products of weights are the same floats for every
    // tap of the row, and are formed once for it.
    template <int C, bool Same>
    ZORV_LK_VBMI static inline void narrowWindow(const TapWindow& c, int o) {
        static_assert(C >= 1 && C <= kBlockTaps, "one column block");
        constexpr int L = kLucasKanadeLanes;
        __m512 a[C], a1[C], top[C + 1];
#pragma GCC unroll 8
        for (int i = 0; i < C; ++i) {
            a[i] = _mm512_loadu_ps(c.a + (Same ? 0 : i) * L + o);
            a1[i] = _mm512_loadu_ps(c.a1 + (Same ? 0 : i) * L + o);
        }
        __m512 bx = _mm512_loadu_ps(c.bx + o), by = _mm512_loadu_ps(c.by + o);
        RowBytes v;
        rowBytes(c.frame, c.row0, c.base, c.spans, o, v);
#pragma GCC unroll 8
        for (int t = 0; t <= C; ++t) top[t] = texel(v, columnOf(c, 0, C, t, o));
        for (int j = 0; j < c.ny; ++j) {
            const float* const iSpan = c.iWindow + static_cast<long long>(j) * c.span + o;
            const float* const ixRow = c.ix + j * c.gradPitch + o;
            const float* const iyRow = c.iy + j * c.gradPitch + o;
            const __m512 b = _mm512_loadu_ps(c.b + j * L + o), b1 = _mm512_loadu_ps(c.b1 + j * L + o);
            const __m512 w00 = _mm512_mul_ps(a1[0], b1), w10 = _mm512_mul_ps(a[0], b1);
            const __m512 w01 = _mm512_mul_ps(a1[0], b), w11 = _mm512_mul_ps(a[0], b);
            rowBytes(c.frame, c.row1 + j * L, c.base, c.spans, o, v);
            __m512 n01 = texel(v, columnOf(c, 0, C, 0, o));
#pragma GCC unroll 8
            for (int i = 0; i < C; ++i) {
                const __m512 n11 = texel(v, columnOf(c, 0, C, i + 1, o));
                __m512 s = _mm512_mul_ps(Same ? w00 : _mm512_mul_ps(a1[i], b1), top[i]);
                s = _mm512_add_ps(s, _mm512_mul_ps(Same ? w10 : _mm512_mul_ps(a[i], b1), top[i + 1]));
                s = _mm512_add_ps(s, _mm512_mul_ps(Same ? w01 : _mm512_mul_ps(a1[i], b), n01));
                s = _mm512_add_ps(s, _mm512_mul_ps(Same ? w11 : _mm512_mul_ps(a[i], b), n11));
                const __m512 dI = _mm512_sub_ps(_mm512_loadu_ps(iSpan + i), _mm512_mul_ps(_mm512_set1_ps(255.0f), s));
                bx = _mm512_add_ps(bx, _mm512_mul_ps(dI, _mm512_loadu_ps(ixRow + i)));
                by = _mm512_add_ps(by, _mm512_mul_ps(dI, _mm512_loadu_ps(iyRow + i)));
                // Column i's first texel of this row is the next row's top.
                top[i] = n01;
                n01 = n11;
            }
            top[C] = n01;
        }
        _mm512_storeu_ps(c.bx + o, bx);
        _mm512_storeu_ps(c.by + o, by);
    }
    // Whether every column of the window has column 0's weight in each of
    // the vector's lanes (compared as bits; 1 - a follows a).
    ZORV_LK_VBMI static inline bool sameWeights(const TapWindow& c, int o) {
        const __m512i a0 = _mm512_loadu_si512(c.a + o);
        __mmask16 differ = 0;
        for (int i = 1; i < c.nx; ++i)
            differ |= _mm512_cmpneq_epi32_mask(_mm512_loadu_si512(c.a + i * kLucasKanadeLanes + o), a0);
        return differ == 0;
    }
    template <int C>
    ZORV_LK_VBMI static inline void narrowWindow(const TapWindow& c, int o) {
        if (lucasKanadeRowWeights().load(std::memory_order_relaxed) && sameWeights(c, o))
            narrowWindow<C, true>(c, o);
        else
            narrowWindow<C, false>(c, o);
    }
    // Whether every lane's neighbouring taps read the same texels: column
    // i's second texel column is column i + 1's first, row j's second texel
    // row row j + 1's first.
    ZORV_LK_VBMI static inline bool shared(const TapWindow& c) {
        constexpr int L = kLucasKanadeLanes;
        __mmask16 differ = 0;
        for (int o = 0; o < L; o += 16) {
            for (int i = 0; i + 1 < c.nx; ++i)
                differ |= _mm512_cmpneq_epi32_mask(_mm512_loadu_si512(c.col1 + i * L + o),
                                                   _mm512_loadu_si512(c.col0 + (i + 1) * L + o));
            for (int j = 0; j + 1 < c.ny; ++j)
                differ |= _mm512_cmpneq_epi32_mask(_mm512_loadu_si512(c.row1 + j * L + o),
                                                   _mm512_loadu_si512(c.row0 + (j + 1) * L + o));
        }
        return differ == 0;
    }
    // The window's taps for both vectors of the group.
    ZORV_LK_VBMI static inline void windows(const TapWindow& c) {
        switch (c.blocks == 1 ? c.nx : 0) {
            case 1:
                narrowWindow<1>(c, 0);
                narrowWindow<1>(c, 16);
                return;
            case 3:
                narrowWindow<3>(c, 0);
                narrowWindow<3>(c, 16);
                return;
            case 5:
                narrowWindow<5>(c, 0);
                narrowWindow<5>(c, 16);
                return;
            default:
                window(c, 0);
                window(c, 16);
        }
    }
    // The two vectors' taps side by side, column by column.
    ZORV_LK_VBMI static inline void block(const TapBlock& c) {
        static_assert(kLucasKanadeLanes == 32, "two vectors of sixteen lanes");
        Lanes v0, v1;
        start(c, 0, v0);
        start(c, 16, v1);
        for (int i = 0; i < c.columns; ++i) {
            tap(c, i, 0, v0);
            tap(c, i, 16, v1);
        }
        _mm512_storeu_ps(c.bx, v0.bx);
        _mm512_storeu_ps(c.by, v0.by);
        _mm512_storeu_ps(c.bx + 16, v1.bx);
        _mm512_storeu_ps(c.by + 16, v1.by);
    }
};
#endif

template <typename K, typename Taps>
ZORV_INLINE void lucasKanadeGroups(const K& k, int y0, int y1);

#if defined(ZORV_LK_BYTE_PERMUTES)
// The rows with PermuteTaps, compiled for their target on their own (one
// call per range of rows).
template <typename K>
__attribute__((noinline)) ZORV_LK_VBMI void lucasKanadeRowsPermutes(const K& k, int y0, int y1) {
    lucasKanadeGroups<K, PermuteTaps>(k, y0, y1);
}
#pragma GCC diagnostic pop
#endif

// Rows [y0, y1) of the kernel k (its members and views as the generic
// thread reads them).
template <typename K>
ZORV_INLINE void lucasKanadeRows(const K& k, int y0, int y1) {
#if defined(ZORV_LK_BYTE_PERMUTES)
    if (__builtin_cpu_supports("x86-64-v4") && __builtin_cpu_supports("avx512vbmi") &&
        lucasKanadePermutes().load(std::memory_order_relaxed)) {
        lucasKanadeRowsPermutes(k, y0, y1);
        return;
    }
#endif
    lucasKanadeGroups<K, CompilerTaps>(k, y0, y1);
}

template <typename K, typename Taps>
ZORV_INLINE void lucasKanadeGroups(const K& k, int y0, int y1) {
    constexpr int kLanes = kLucasKanadeLanes;
    constexpr int kBlock = kBlockTaps;
    const int w = k.winW, h = k.winH, W = k.width, H = k.height;
    const auto& I = k.Itex;
    const auto& J = k.Jtex;
    const bool grouped = w >= 0 && h >= 0 && W >= 8 && W - 2 * w >= kLanes && W < (1 << 24) && H < (1 << 24) &&
                         I.base && J.base && I.width == W && I.height == H && J.width == W && J.height == H &&
                         J.address == zorv::rt::AddressMode::Clamp && J.filter == zorv::rt::FilterMode::Linear &&
                         static_cast<unsigned long long>(J.pitch) * static_cast<unsigned long long>(H) <= INT_MAX;
    if (!grouped) {
        ZorvThread t;
        t.blockIdx = zorv::rt::Dim3(0, 0, 0);
        t.threadIdx = zorv::rt::Dim3(0, 0, 0);
        t.blockDim = zorv::rt::Dim3(1, 1, 1);
        t.gridDim = zorv::rt::Dim3(1, 1, 1);
        for (int y = y0; y < y1; ++y) {
            t.gy = y;
            for (int x = 0; x < W; ++x) {
                t.gx = x;
                k(t);
            }
        }
        return;
    }
    // Only pixels whose window lies inside the level are refined.
    const int rowBegin = y0 > h ? y0 : h, rowEnd = y1 < H - h ? y1 : H - h;
    const int xBegin = w, xEnd = W - w;
    const int nx = 2 * w + 1, ny = 2 * h + 1;
    const int blocks = (nx + kBlock - 1) / kBlock;
    const int pitchJ = static_cast<int>(J.pitch);
    const float right = static_cast<float>(W - 1), bottom = static_cast<float>(H - 1);
    const float thr = k.errorThreshold;

    alignas(64) float gx[kLanes], gy[kLanes], vx[kLanes], vy[kLanes];
    alignas(64) float sxx[kLanes], sxy[kLanes], syy[kLanes], inv[kLanes], bx[kLanes], by[kLanes];
    alignas(64) std::uint64_t top[kLanes], bot[kLanes];
    alignas(64) int live[kLanes];
    // Per window column: texel columns, weight and 1 - weight, and their bit
    // shifts inside the column block's 8-byte reads; per window row: texel
    // rows (byte offsets), weight and 1 - weight; per column block: the
    // first byte of its reads; the first frame's samples of the window
    // (rows of `span`), as floats: the conversion of the generic read.
    const std::size_t lanes = kLanes, nxl = static_cast<std::size_t>(nx) * lanes;
    const std::size_t nyl = static_cast<std::size_t>(ny) * lanes, nbl = static_cast<std::size_t>(blocks) * lanes;
    std::vector<int> ints(2 * nxl + 2 * nyl + nbl + 4 * static_cast<std::size_t>(blocks));
    std::vector<std::uint64_t> shifts(2 * nxl);
    const int span = kLanes + 2 * w;
    // With PermuteTaps, also two rows of each block's normalised texels of
    // one vector (TapWindow).
    const std::size_t texels = Taps::kShifts ? 0 : static_cast<std::size_t>(2 * blocks * kBlockTexels * 16);
    std::vector<float> floats(2 * nxl + 2 * nyl + static_cast<std::size_t>(ny) * static_cast<std::size_t>(span) +
                              texels);
    int* const col0 = ints.data();
    int* const col1 = col0 + nxl;
    std::uint64_t* const sh0 = shifts.data();
    std::uint64_t* const sh1 = sh0 + nxl;
    int* const row0 = col1 + nxl;
    int* const row1 = row0 + nyl;
    int* const blockBase = row1 + nyl;
    int* const spans = blockBase + nbl;   // per block and vector of 16: the first and last base (!Taps::kShifts)
    float* const ca = floats.data();
    float* const ca1 = ca + nxl;
    float* const rb = ca1 + nxl;
    float* const rb1 = rb + nyl;
    float* const iWindow = rb1 + nyl;
    float* const texelRows = iWindow + static_cast<std::size_t>(ny) * static_cast<std::size_t>(span);
#if defined(ZORV_LK_BYTE_PERMUTES)
    const bool sharedTexels = !Taps::kShifts && lucasKanadeSharedTexels().load(std::memory_order_relaxed);
#endif

    for (int y = rowBegin; y < rowEnd; ++y) {
        float* const GxRow = k.Gx + static_cast<long long>(y) * k.flowPitch;
        float* const GyRow = k.Gy + static_cast<long long>(y) * k.flowPitch;
        for (int start = xBegin; start < xEnd; start += kLanes) {
            // The last group of a row ends at the region's end; its lanes
            // before `first` were refined by the group before it.
            const int x0 = start + kLanes <= xEnd ? start : xEnd - kLanes;
            const int first = start - x0;
            for (int l = 0; l < kLanes; ++l) {
                gx[l] = GxRow[x0 + l];
                gy[l] = GyRow[x0 + l];
                vx[l] = 0.0f;
                vy[l] = 0.0f;
                live[l] = l >= first;
            }
            for (int it = 0; it < k.iterations; ++it) {
                if (it == 0) {
                    for (int j = 0; j < ny; ++j) {
                        const std::uint8_t* const iRow = I.row(y + j - h) + x0 - w;
                        float* const to = iWindow + j * span;
                        for (int n = 0; n < span; ++n) to[n] = static_cast<float>(iRow[n]);
                    }
                    for (int l = 0; l < kLanes; ++l) sxx[l] = sxy[l] = syy[l] = 0.0f;
                    for (int j = -h; j <= h; ++j) {
                        const long long g = static_cast<long long>(y + j) * k.gradPitch + x0;
                        const float* const ixRow = k.Ix + g;
                        const float* const iyRow = k.Iy + g;
                        for (int i = -w; i <= w; ++i)
                            for (int l = 0; l < kLanes; ++l) {
                                const float ix = ixRow[i + l], iy = iyRow[i + l];
                                sxx[l] += ix * ix;
                                sxy[l] += ix * iy;
                                syy[l] += iy * iy;
                            }
                    }
                    for (int l = 0; l < kLanes; ++l) inv[l] = 1.0f / (sxx[l] * syy[l] - sxy[l] * sxy[l] + 1e-12f);
                }
                // Both axes of the displaced reads.
                for (int i = 0; i < nx; ++i) {
                    const int xi = x0 + i - w;
                    int* const c0 = col0 + i * kLanes;
                    int* const c1 = col1 + i * kLanes;
                    float* const a = ca + i * kLanes;
                    float* const a1 = ca1 + i * kLanes;
                    for (int l = 0; l < kLanes; ++l) {
                        linearAxis(static_cast<float>(xi + l) + gx[l] + vx[l] + 0.5f, W, &c0[l], &c1[l], &a[l]);
                        a1[l] = 1.0f - a[l];
                    }
                }
                for (int j = 0; j < ny; ++j) {
                    const float yf = static_cast<float>(y + j - h);
                    int* const r0 = row0 + j * kLanes;
                    int* const r1 = row1 + j * kLanes;
                    float* const b = rb + j * kLanes;
                    float* const b1 = rb1 + j * kLanes;
                    for (int l = 0; l < kLanes; ++l) {
                        int t0, t1;
                        linearAxis(yf + gy[l] + vy[l] + 0.5f, H, &t0, &t1, &b[l]);
                        b1[l] = 1.0f - b[l];
                        r0[l] = t0 * pitchJ;
                        r1[l] = t1 * pitchJ;
                    }
                }
                // The 8-byte reads of a column block start at its first
                // texel column (kept inside the row) and must reach its last.
                int spread = 0;
                for (int blk = 0; blk < blocks; ++blk) {
                    const int i0 = blk * kBlock, i1 = i0 + kBlock < nx ? i0 + kBlock : nx;
                    int* const base = blockBase + blk * kLanes;
                    for (int l = 0; l < kLanes; ++l) {
                        const int c = col0[i0 * kLanes + l];
                        base[l] = c < W - 8 ? c : W - 8;
                    }
                    for (int i = i0; i < i1; ++i)
                        for (int l = 0; l < kLanes; ++l) {
                            const int d0 = col0[i * kLanes + l] - base[l], d1 = col1[i * kLanes + l] - base[l];
                            spread |= d0 < 0 || d1 > 7;
                            if constexpr (Taps::kShifts) {
                                sh0[i * kLanes + l] = static_cast<std::uint64_t>(d0 * 8);
                                sh1[i * kLanes + l] = static_cast<std::uint64_t>(d1 * 8);
                            }
                        }
                    if constexpr (!Taps::kShifts)
                        for (int v = 0; v < kLanes / 16; ++v) {
                            int lo = base[16 * v], hi = lo;
                            for (int l = 16 * v + 1; l < 16 * v + 16; ++l) {
                                lo = base[l] < lo ? base[l] : lo;
                                hi = base[l] > hi ? base[l] : hi;
                            }
                            spans[4 * blk + 2 * v] = lo;
                            spans[4 * blk + 2 * v + 1] = hi;
                        }
                }

                for (int l = 0; l < kLanes; ++l) bx[l] = by[l] = 0.0f;
                bool windowed = false;
#if defined(ZORV_LK_BYTE_PERMUTES)
                if constexpr (!Taps::kShifts) {
                    if (!spread && sharedTexels) {
                        const long long g = static_cast<long long>(y - h) * k.gradPitch + x0 - w;
                        const TapWindow c{J.base, row0, row1, blockBase, spans, col0, col1, ca, ca1, rb, rb1,
                                          iWindow, k.Ix + g, k.Iy + g, texelRows, bx, by, k.gradPitch, span,
                                          nx, ny, blocks};
                        if (Taps::shared(c)) {
                            Taps::windows(c);
                            windowed = true;
                        }
                    }
                }
#endif
                if (!windowed) {
                    for (int j = 0; j < ny; ++j) {
                        const long long g = static_cast<long long>(y + j - h) * k.gradPitch + x0 - w;
                        const float* const ixRow = k.Ix + g;
                        const float* const iyRow = k.Iy + g;
                        const float* const iSpan = iWindow + j * span;
                        const int* const r0 = row0 + j * kLanes;
                        const int* const r1 = row1 + j * kLanes;
                        const float* const b = rb + j * kLanes;
                        const float* const b1 = rb1 + j * kLanes;
                        for (int blk = 0; blk < blocks; ++blk) {
                            const int i0 = blk * kBlock, i1 = i0 + kBlock < nx ? i0 + kBlock : nx;
                            if constexpr (!Taps::kShifts) {
                                if (!spread) {
                                    const std::size_t at = static_cast<std::size_t>(i0) * kLanes;
                                    Taps::block(TapBlock{J.base, r0, r1, blockBase + blk * kLanes, spans + 4 * blk,
                                                         col0 + at, col1 + at, ca + at, ca1 + at, b, b1, iSpan + i0,
                                                         ixRow + i0, iyRow + i0, bx, by, i1 - i0});
                                    continue;
                                }
                            } else if (!spread) {
                                const int* const base = blockBase + blk * kLanes;
                                for (int l = 0; l < kLanes; ++l) {
                                    const int o0 = r0[l] + base[l], o1 = r1[l] + base[l];
                                    top[l] = load8(J.base + o0);
                                    bot[l] = load8(J.base + o1);
                                }
                            }
                            for (int i = i0; i < i1; ++i) {
                                const float* const a = ca + i * kLanes;
                                const float* const a1 = ca1 + i * kLanes;
                                if (!spread) {
                                    const std::uint64_t* const s0 = sh0 + i * kLanes;
                                    const std::uint64_t* const s1 = sh1 + i * kLanes;
                                    for (int l = 0; l < kLanes; ++l) {
                                        const std::uint32_t t00 = static_cast<std::uint32_t>(top[l] >> s0[l]) & 255u;
                                        const std::uint32_t t10 = static_cast<std::uint32_t>(top[l] >> s1[l]) & 255u;
                                        const std::uint32_t t01 = static_cast<std::uint32_t>(bot[l] >> s0[l]) & 255u;
                                        const std::uint32_t t11 = static_cast<std::uint32_t>(bot[l] >> s1[l]) & 255u;
                                        float v = (a1[l] * b1[l]) * normalised8(t00);
                                        v = v + (a[l] * b1[l]) * normalised8(t10);
                                        v = v + (a1[l] * b[l]) * normalised8(t01);
                                        v = v + (a[l] * b[l]) * normalised8(t11);
                                        const float dI = iSpan[i + l] - 255.0f * v;
                                        bx[l] += dI * ixRow[i + l];
                                        by[l] += dI * iyRow[i + l];
                                    }
                                } else {
                                    // Each tap reads the 4 bytes from its first
                                    // texel column, kept inside the row.
                                    const int* const c0 = col0 + i * kLanes;
                                    const int* const c1 = col1 + i * kLanes;
                                    for (int l = 0; l < kLanes; ++l) {
                                        const int cb = c0[l] < W - 4 ? c0[l] : W - 4;
                                        const std::uint32_t s0 = static_cast<std::uint32_t>(c0[l] - cb) * 8u;
                                        const std::uint32_t s1 = static_cast<std::uint32_t>(c1[l] - cb) * 8u;
                                        const int o0 = r0[l] + cb, o1 = r1[l] + cb;
                                        const std::uint32_t tr = load4(J.base + o0), br = load4(J.base + o1);
                                        float v = (a1[l] * b1[l]) * normalised8((tr >> s0) & 255u);
                                        v = v + (a[l] * b1[l]) * normalised8((tr >> s1) & 255u);
                                        v = v + (a1[l] * b[l]) * normalised8((br >> s0) & 255u);
                                        v = v + (a[l] * b[l]) * normalised8((br >> s1) & 255u);
                                        const float dI = iSpan[i + l] - 255.0f * v;
                                        bx[l] += dI * ixRow[i + l];
                                        by[l] += dI * iyRow[i + l];
                                    }
                                }
                            }
                        }
                    }
                }
                int any = 0;
                for (int l = 0; l < kLanes; ++l) {
                    const float dvx = inv[l] * (syy[l] * bx[l] - sxy[l] * by[l]);
                    const float dvy = inv[l] * (sxx[l] * by[l] - sxy[l] * bx[l]);
                    const int on = live[l];
                    vx[l] = on ? vx[l] + dvx : vx[l];
                    vy[l] = on ? vy[l] + dvy : vy[l];
                    // |d| < thr, as fabs(d) < thr compares, without branches.
                    const int done = (dvx < thr) & (-dvx < thr) & (dvy < thr) & (-dvy < thr);
                    live[l] = on & (done ^ 1);
                    any |= live[l];
                }
                if (!any) break;
            }
            for (int l = first; l < kLanes; ++l) {
                const int x = x0 + l;
                float fx = gx[l] + vx[l], fy = gy[l] + vy[l];
                if (!(x + fx >= 0.0f && x + fx <= right)) fx = 0.0f;
                if (!(y + fy >= 0.0f && y + fy <= bottom)) fy = 0.0f;
                GxRow[x] = fx;
                GyRow[x] = fy;
            }
        }
    }
}

}  // namespace cvcpu
}  // namespace zorv

#endif  // !__CUDACC__
