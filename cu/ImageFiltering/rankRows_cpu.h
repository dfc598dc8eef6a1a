// rankRows_cpu.h - CPU row bodies of the square rank filters and of the
// minimum and maximum filters (internal to nonLinearFilters.cu; compiled
// only outside nvcc).
//
// Square rank filters: the windows of a block of consecutive samples of a
// row are sorted together, one sample per vector lane, by a fixed network
// of compare-exchange steps (Batcher's odd-even merge sort, cut down to the
// window's size).  Every correct sort gives the same ordered samples, so the
// middle sample and the run-length walk over them are the generic kernel's.
// Samples whose window reaches past the left or right edge keep the generic
// per-pixel code (the edge rule acts on interleaved samples there); rows
// outside the image are replaced by the nearest row, as the clamp does.
//
// Minimum and maximum: the extreme over a window is the extreme over its
// rows of the extreme down each column, in any order; each output row takes
// the extreme down the window's rows for every sample, then across the
// window's columns from a copy of that row widened by the edge samples; a
// pair of rows of a centred window three columns wide keeps the extremes
// down the rows in registers and goes across them by lane shuffles.
#pragma once

#if !defined(__CUDACC__)

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "filterInternal.h"
#include "rowTargets_cpu.h"

namespace zorv {
namespace filtering {
namespace cpu {

// ---------------------------------------------------------------- sorting networks

struct Exchange {
    int lo, hi;   // after the step: w[lo] <= w[hi]
};

// The steps of a network that sorts n values (n <= 128) ascending: Batcher's
// network for the next power of two N, without the steps that touch an index
// at or above n (read as +infinity there, they never move anything). When
// only index `keep` is wanted (keep >= 0), steps that cannot reach it are
// dropped as well.
template <int n, int keep>
struct RankNetwork {
    static constexpr int pow2() {
        int p = 1;
        while (p < n) p <<= 1;
        return p;
    }
    static constexpr int kMax = 2048;
    struct Steps {
        Exchange s[kMax];
        int count;
    };
    static constexpr Steps build() {
        Steps all{};
        all.count = 0;
        const int N = pow2();
        for (int p = 1; p < N; p <<= 1)
            for (int k = p; k >= 1; k >>= 1)
                for (int j = k % p; j + k < N; j += 2 * k)
                    for (int i = 0; i < k && i < N - j - k; ++i)
                        if ((i + j) / (2 * p) == (i + j + k) / (2 * p) && i + j + k < n)
                            all.s[all.count++] = Exchange{i + j, i + j + k};
        if (keep < 0) return all;
        // Walk backwards from the wanted index: a step is needed when one of
        // its outputs is.
        bool needed[128] = {};
        bool used[kMax] = {};
        needed[keep] = true;
        for (int i = all.count - 1; i >= 0; --i)
            if (needed[all.s[i].lo] || needed[all.s[i].hi]) {
                used[i] = true;
                needed[all.s[i].lo] = needed[all.s[i].hi] = true;
            }
        Steps cut{};
        cut.count = 0;
        for (int i = 0; i < all.count; ++i)
            if (used[i]) cut.s[cut.count++] = all.s[i];
        return cut;
    }
    static constexpr Steps steps = build();
};

// Whether the rank and extreme rows may run their 64-lane bodies where the
// processor has AVX-512 (set; tests clear it to run the 32-lane ones).
std::atomic<bool>& rankWide();
// Whether the extreme rows take their 32-lane bodies where the processor
// runs 512-bit vectors as two halves (set; tests clear it to run the
// 64-lane ones there).  Their one compare a byte per window row costs the
// same split in two, and the wide body's longer edges and wider loads cost
// more; the rank rows' sorting networks keep the wide body.
std::atomic<bool>& extremeHalvedLanes();

// One block of windows: a vector of L bytes, one sample per lane, as wide as
// the registers of the targets it is compiled for (rowTargets_cpu.h): 64
// for AVX-512, 32 elsewhere.
template <int L>
struct RankLanes {
    typedef std::uint8_t Vec __attribute__((vector_size(L)));
    // The same vector at any address; reads through it stay whole vectors.
    typedef Vec At __attribute__((aligned(1), may_alias));
};

template <typename Vec, int i, int j>
ZORV_INLINE void exchangeLanes(Vec* w) {
    const Vec a = w[i], b = w[j];
    w[i] = a < b ? a : b;
    w[j] = a < b ? b : a;
}

template <typename Net, typename Vec, std::size_t... I>
ZORV_INLINE void runNetwork(Vec* w, std::index_sequence<I...>) {
    (exchangeLanes<Vec, Net::steps.s[I].lo, Net::steps.s[I].hi>(w), ...);
}

// ---------------------------------------------------------------- square rank rows

// The samples of a row whose windows lie inside the view's columns, [begin,
// end), when they fill at least a block of L; else begin == end.
template <int channels, int k>
ZORV_INLINE void rankBlockSpan(int viewWidth, int samples, int L, int& begin, int& end) {
    constexpr int r = k / 2;
    begin = r * channels;
    end = std::min(samples, viewWidth - r * channels);
    if (end - begin < L) begin = end = samples;
}

// Rows [y0, y1) of a square rank filter, the samples of rankBlockSpan: L of
// them at a time through the network, keeping the middle sample of each
// sorted window (middle) or the run-length choice over it.
template <int channels, int k, bool middle, int L>
ZORV_INLINE void rankBlockRows(const TexView2D<std::uint8_t>& tex, std::uint8_t* dst, int width, int pitch, int y0,
                               int y1) {
    constexpr int n = k * k, r = k / 2, mid = (n - 1) / 2;
    using Net = RankNetwork<n, middle ? mid : -1>;
    using Vec = typename RankLanes<L>::Vec;
    using At = typename RankLanes<L>::At;
    int begin = 0, end = 0;
    rankBlockSpan<channels, k>(tex.width, width * channels, L, begin, end);
    if (begin == end) return;
    Vec w[n];
    for (int y = y0; y < y1; ++y) {
        std::uint8_t* out = dst + static_cast<long long>(y) * pitch;
        const std::uint8_t* rows[k];
        for (int j = 0; j < k; ++j) {
            const int yy = std::min(std::max(y - r + j, 0), tex.height - 1);
            rows[j] = tex.row(yy);
        }
        for (int e0 = begin;; e0 += L) {
            // The last block is moved back to end at `end`: the samples it
            // repeats get the same values again.
            if (e0 + L > end) e0 = end - L;
            for (int j = 0; j < k; ++j)
                for (int i = 0; i < k; ++i) w[j * k + i] = *reinterpret_cast<const At*>(rows[j] + e0 + (i - r) * channels);
            // Small networks unrolled (the samples stay in registers);
            // the long ones of 7 x 7 and 9 x 9 windows as a loop over
            // their steps, which compiles in a fraction of the time.
            if constexpr (Net::steps.count <= 256) {
                runNetwork<Net>(w, std::make_index_sequence<Net::steps.count>{});
            } else {
                for (int i = 0; i < Net::steps.count; ++i) {
                    const Exchange x = Net::steps.s[i];
                    const Vec a = w[x.lo], b = w[x.hi];
                    w[x.lo] = a < b ? a : b;
                    w[x.hi] = a < b ? b : a;
                }
            }
            if constexpr (middle) {
                *reinterpret_cast<At*>(out + e0) = w[mid];
            } else {
                const Vec one = Vec{} + 1;
                Vec result = w[0], best = Vec{}, run = one;
                for (int i = 1; i < n; ++i) {
                    run = w[i] == w[i - 1] ? run + 1 : one;
                    const auto longer = run > best;
                    best = longer ? run : best;
                    result = longer ? w[i] : result;
                }
                *reinterpret_cast<At*>(out + e0) = result;
            }
            if (e0 + L >= end) break;
        }
    }
}

// rankBlockRows in 32 lanes (AVX2 and the baseline) or, in the
// specialisation, 64 (AVX-512): functions of their own, one call per range
// of rows.
template <int channels, int k, bool middle, int L>
struct RankRows {
    static_assert(L == 32, "32 or 64 lanes");
    ZORV_ROWS_NARROW static void run(const TexView2D<std::uint8_t>& tex, std::uint8_t* dst, int width, int pitch,
                                     int y0, int y1);
};
template <int channels, int k, bool middle>
struct RankRows<channels, k, middle, 64> {
    ZORV_ROWS_WIDE static void run(const TexView2D<std::uint8_t>& tex, std::uint8_t* dst, int width, int pitch,
                                   int y0, int y1);
};
template <int channels, int k, bool middle, int L>
void RankRows<channels, k, middle, L>::run(const TexView2D<std::uint8_t>& tex, std::uint8_t* dst, int width,
                                           int pitch, int y0, int y1) {
    rankBlockRows<channels, k, middle, L>(tex, dst, width, pitch, y0, y1);
}
template <int channels, int k, bool middle>
void RankRows<channels, k, middle, 64>::run(const TexView2D<std::uint8_t>& tex, std::uint8_t* dst, int width,
                                            int pitch, int y0, int y1) {
    rankBlockRows<channels, k, middle, 64>(tex, dst, width, pitch, y0, y1);
}

// Rows [y0, y1) of a square rank filter keeping the middle sample of each
// sorted window (middle) or the run-length choice over it: samples whose
// window lies inside the view's columns run in blocks through the network,
// the others through `edge(x, y, c)`, the generic per-pixel code.
template <int channels, int k, bool middle, typename Edge>
ZORV_INLINE void rankRows(const TexView2D<std::uint8_t>& tex, std::uint8_t* dst, int width, int pitch, int y0, int y1,
                          const Edge& edge) {
    // (Builds without the wide targets do not compile the wide rows.)
    const bool wide = wideVectors() && rankWide().load(std::memory_order_relaxed);
    if constexpr (kWideRows) {
        if (wide) RankRows<channels, k, middle, 64>::run(tex, dst, width, pitch, y0, y1);
    }
    if (!wide) RankRows<channels, k, middle, 32>::run(tex, dst, width, pitch, y0, y1);
    // Everything outside the blocks: the generic code, sample by sample.
    const int samples = width * channels;
    int b0 = 0, b1 = 0;
    rankBlockSpan<channels, k>(tex.width, samples, wide ? 64 : 32, b0, b1);
    for (int y = y0; y < y1; ++y) {
        std::uint8_t* out = dst + static_cast<long long>(y) * pitch;
        for (int e = 0; e < b0; ++e) out[e] = edge(e / channels, y, e % channels);
        for (int e = b1; e < samples; ++e) out[e] = edge(e / channels, y, e % channels);
    }
}

// ---------------------------------------------------------------- minimum and maximum rows

// The window of extremeRows, cut to the view.
struct ExtremeWindow {
    int fWidth, fHeight, anchorX, anchorY;
    long long lo, pad;   // the first column's offset in samples; samples needed beyond each edge
};

// a = the extreme of a and b (two samples, or two vectors lane by lane).
template <bool isMax, typename V>
ZORV_INLINE void extremeInto(V& a, const V& b) {
    a = isMax ? (a > b ? a : b) : (a < b ? a : b);
}
// The same with the vector of samples at p, at any address.  (RankLanes'
// unaligned type is named here: a template argument would lose its
// alignment.)
template <bool isMax, typename Vec>
ZORV_INLINE void extremeWith(Vec& a, const std::uint8_t* p) {
    const Vec b = *reinterpret_cast<const typename RankLanes<sizeof(Vec)>::At*>(p);
    extremeInto<isMax>(a, b);
}

// The lane indices that take a vector of L samples `channels` samples to the
// left and to the right across the vectors beside it: lane k of
// __builtin_shuffle(prev, cur, left) is the sample just `channels` before
// lane k of cur, of __builtin_shuffle(cur, next, right) the one `channels`
// after it.
template <int channels, int L, typename Vec, std::size_t... K>
ZORV_INLINE void shiftLanes(Vec& left, Vec& right, std::index_sequence<K...>) {
    left = Vec{static_cast<std::uint8_t>(K + L - channels)...};
    right = Vec{static_cast<std::uint8_t>(K + channels)...};
}

// Samples a widened row of extremeBlockRows holds beyond each edge of the
// row: the window's reach and a vector, rounded to whole cache lines.
inline long long extremeEdge(long long pad, int L) { return (pad + L + 63) / 64 * 64; }

// One output row o of extremeBlockRows from the extremes down its window's
// rows, col[e] for e in [0, W) (with `edge` samples of room on each side):
// the edge samples repeated outside the row, then the extreme across the
// window's columns (from offset lo, fWidth columns channels apart; FW of
// them when not 0).  (The pairs of rows of a centred window three columns
// wide keep their extremes down the rows in registers: extremePair3.)
template <int channels, bool isMax, int L, int FW>
ZORV_INLINE void extremeAcross(std::uint8_t* col, std::uint8_t* o, int W, int samples, int fWidth, long long lo,
                               long long pad) {
    using Vec = typename RankLanes<L>::Vec;
    using At = typename RankLanes<L>::At;
    if (FW) fWidth = FW;
    const std::uint8_t* c0 = col + lo;
    int e = 0;
    for (long long p = -pad; p < 0; ++p) col[p] = col[0];
    for (long long p = W; p < W + pad; ++p) col[p] = col[W - 1];
    for (; e + L <= samples; e += L) {
        Vec v = *reinterpret_cast<const At*>(c0 + e);
        for (int i = 1; i < fWidth; ++i) extremeWith<isMax>(v, c0 + static_cast<long long>(i) * channels + e);
        *reinterpret_cast<At*>(o + e) = v;
    }
    for (; e < samples; ++e) {
        std::uint8_t v = c0[e];
        for (int i = 1; i < fWidth; ++i) extremeInto<isMax>(v, c0[static_cast<long long>(i) * channels + e]);
        o[e] = v;
    }
}

// The extremes down the window's rows of the samples [e, e + L) for a pair
// of output rows: rows[0, fHeight) are the first row's window, rows[1,
// fHeight] the second's; the rows they share are taken once.
template <bool isMax, typename Vec>
ZORV_INLINE void downPair(const std::uint8_t* const* rows, int fHeight, const Vec& first, long long e, Vec& a,
                          Vec& b) {
    Vec v = first;
    int j = 1;
    if (fHeight > 1) {
        v = *reinterpret_cast<const typename RankLanes<sizeof(Vec)>::At*>(rows[1] + e);
        j = 2;
    }
    for (; j < fHeight; ++j) extremeWith<isMax>(v, rows[j] + e);
    a = v;
    b = v;
    extremeWith<isMax>(a, rows[0] + e);
    extremeWith<isMax>(b, rows[fHeight] + e);
}

// The extreme across three centred columns of the vector cur, with prev and
// next the vectors beside it (see shiftLanes), stored at o.
template <bool isMax, typename Vec>
ZORV_INLINE void across3(const Vec& prev, const Vec& cur, const Vec& next, const Vec& toLeft, const Vec& toRight,
                         std::uint8_t* o) {
    Vec v = __builtin_shuffle(prev, cur, toLeft);
    extremeInto<isMax>(v, cur);
    extremeInto<isMax>(v, __builtin_shuffle(cur, next, toRight));
    *reinterpret_cast<typename RankLanes<sizeof(Vec)>::At*>(o) = v;
}

// Outputs [e, W) of extremePair3 from the extremes down the rows in col,
// held for [e - L, W).
template <int channels, bool isMax, int L>
ZORV_INLINE void acrossTail3(std::uint8_t* col, std::uint8_t* o, long long e, int W) {
    using Vec = typename RankLanes<L>::Vec;
    for (long long x = W; x < W + channels; ++x) col[x] = col[W - 1];
    long long x = e;
    for (; x + L <= W; x += L) {
        Vec v = *reinterpret_cast<const typename RankLanes<L>::At*>(col + x - channels);
        extremeWith<isMax>(v, col + x);
        extremeWith<isMax>(v, col + x + channels);
        *reinterpret_cast<typename RankLanes<L>::At*>(o + x) = v;
    }
    for (; x < W; ++x) {
        std::uint8_t v = col[x - channels];
        extremeInto<isMax>(v, col[x]);
        extremeInto<isMax>(v, col[x + channels]);
        o[x] = v;
    }
}

// A pair of output rows o and o + pitch of a centred window three columns
// wide in 32 lanes, rows of W >= 64 samples: the extremes down the window's
// rows stay in registers, and each output vector takes its neighbours'
// samples from the vectors beside it by lane shuffles (the samples beyond an
// edge are the edge sample, as the view's clamp reads them).  Where the
// row ends between vectors, the last whole vector and the rest go
// through colA and colB and unaligned reads (acrossTail3).
template <int channels, bool isMax, int L, typename Vec>
ZORV_INLINE void extremePair3(const std::uint8_t* const* rows, int fHeight, const Vec& first, std::uint8_t* colA,
                              std::uint8_t* colB, std::uint8_t* o, int pitch, int W) {
    using At = typename RankLanes<L>::At;
    Vec toLeft, toRight;
    shiftLanes<channels, L>(toLeft, toRight, std::make_index_sequence<L>{});
    Vec curA, curB, nextA, nextB;
    downPair<isMax>(rows, fHeight, first, 0, curA, curB);
    Vec prevA = Vec{} + curA[0], prevB = Vec{} + curB[0];
    long long e = 0;
    for (; e + 2 * L <= W; e += L) {
        downPair<isMax>(rows, fHeight, first, e + L, nextA, nextB);
        across3<isMax>(prevA, curA, nextA, toLeft, toRight, o + e);
        across3<isMax>(prevB, curB, nextB, toLeft, toRight, o + pitch + e);
        prevA = curA;
        prevB = curB;
        curA = nextA;
        curB = nextB;
    }
    if (e + L == W) {
        across3<isMax>(prevA, curA, Vec{} + curA[L - 1], toLeft, toRight, o + e);
        across3<isMax>(prevB, curB, Vec{} + curB[L - 1], toLeft, toRight, o + pitch + e);
        return;
    }
    // Samples [e - L, W) down the rows, then [e, W) across them.
    *reinterpret_cast<At*>(colA + e - L) = prevA;
    *reinterpret_cast<At*>(colB + e - L) = prevB;
    *reinterpret_cast<At*>(colA + e) = curA;
    *reinterpret_cast<At*>(colB + e) = curB;
    for (long long x = e + L; x < W; ++x) {
        std::uint8_t v = first[0];
        for (int j = 1; j < fHeight; ++j) extremeInto<isMax>(v, rows[j][x]);
        colA[x] = v;
        colB[x] = v;
        extremeInto<isMax>(colA[x], rows[0][x]);
        extremeInto<isMax>(colB[x], rows[fHeight][x]);
    }
    acrossTail3<channels, isMax, L>(colA, o, e, W);
    acrossTail3<channels, isMax, L>(colB, o + pitch, e, W);
}

// Rows [y0, y1) of extremeRows for the window w, L samples at a time; a
// window of FW x FH samples when those are not 0 (the loops then unroll and
// the rows' addresses stay in registers).  Output rows go in pairs: rows y
// and y + 1 share all but one of their window's rows, whose extreme down
// them is taken once for both.
template <int channels, bool isMax, int L, int FW, int FH>
ZORV_INLINE void extremeBlockRows(const TexView2D<std::uint8_t>& tex, std::uint8_t* out, int width, int pitch,
                                  const ExtremeWindow& win, int start, int y0, int y1) {
    using Vec = typename RankLanes<L>::Vec;
    using At = typename RankLanes<L>::At;
    const int fWidth = FW ? FW : win.fWidth, fHeight = FH ? FH : win.fHeight, anchorY = win.anchorY;
    const long long lo = win.lo, pad = win.pad;
    const int W = tex.width;
    // The two widened rows, on cache lines: on the stack when they fit, else
    // for this call.
    const long long edge = extremeEdge(pad, L);
    const std::size_t span = static_cast<std::size_t>((W + 2 * edge + 63) / 64 * 64), need = 2 * span + 64;
    alignas(64) std::uint8_t local[16384];
    std::vector<std::uint8_t> heap;
    if (need > sizeof local) heap.resize(need);
    std::uint8_t* wide = local;
    if (need > sizeof local) {
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(heap.data());
        wide = heap.data() + ((64 - at % 64) % 64);
    }
    std::uint8_t* colA = wide + edge;   // colA[e] for e in [-edge, W + edge): row y
    std::uint8_t* colB = colA + span;   // and row y + 1
    // The window's rows of the pair of output rows, clamped to the view:
    // rows[0, fHeight) are row y's, rows[1, fHeight] row y + 1's.
    constexpr int kLocalRows = FH ? FH + 1 : 17;
    const std::uint8_t* rowsLocal[kLocalRows];
    std::vector<const std::uint8_t*> rowsHeap;
    if (fHeight + 1 > kLocalRows) rowsHeap.resize(static_cast<std::size_t>(fHeight) + 1);
    const std::uint8_t** rows = fHeight + 1 > kLocalRows ? rowsHeap.data() : rowsLocal;
    const int samples = width * channels;
    const Vec first = Vec{} + static_cast<std::uint8_t>(start);
    for (int y = y0; y < y1; y += 2) {
        const bool pair = y + 1 < y1;
        const long long r0 = static_cast<long long>(y) + anchorY;
        for (int j = 0; j <= fHeight; ++j)
            rows[j] = tex.row(static_cast<int>(std::min(std::max(r0 + j, 0LL), static_cast<long long>(tex.height - 1))));
        const std::uint8_t* last = rows[fHeight];
        std::uint8_t* o = out + static_cast<long long>(y) * pitch;
        if constexpr (FW == 3 && L == 32) {
            if (pair && lo == -channels && samples == W && W >= 2 * L) {
                extremePair3<channels, isMax, L>(rows, fHeight, first, colA, colB, o, pitch, W);
                continue;
            }
        }
        // Down the window's rows, a vector of samples at a time.
        int e = 0;
        if (pair) {
            for (; e + L <= W; e += L) {
                Vec v = first;
                for (int j = 1; j < fHeight; ++j) extremeWith<isMax>(v, rows[j] + e);
                Vec a = v, b = v;
                extremeWith<isMax>(a, rows[0] + e);
                extremeWith<isMax>(b, last + e);
                *reinterpret_cast<At*>(colA + e) = a;
                *reinterpret_cast<At*>(colB + e) = b;
            }
            for (; e < W; ++e) {
                std::uint8_t v = static_cast<std::uint8_t>(start);
                for (int j = 1; j < fHeight; ++j) extremeInto<isMax>(v, rows[j][e]);
                colA[e] = v;
                colB[e] = v;
                extremeInto<isMax>(colA[e], rows[0][e]);
                extremeInto<isMax>(colB[e], last[e]);
            }
        } else {
            for (; e + L <= W; e += L) {
                Vec v = first;
                for (int j = 0; j < fHeight; ++j) extremeWith<isMax>(v, rows[j] + e);
                *reinterpret_cast<At*>(colA + e) = v;
            }
            for (; e < W; ++e) {
                std::uint8_t v = static_cast<std::uint8_t>(start);
                for (int j = 0; j < fHeight; ++j) extremeInto<isMax>(v, rows[j][e]);
                colA[e] = v;
            }
        }
        extremeAcross<channels, isMax, L, FW>(colA, o, W, samples, fWidth, lo, pad);
        if (pair) extremeAcross<channels, isMax, L, FW>(colB, o + pitch, W, samples, fWidth, lo, pad);
    }
}

// The 3 x 3 window (the common erosion and dilation) unrolled, any other
// window by its own size.
template <int channels, bool isMax, int L>
ZORV_INLINE void extremeWindowRows(const TexView2D<std::uint8_t>& tex, std::uint8_t* out, int width, int pitch,
                                   const ExtremeWindow& win, int start, int y0, int y1) {
    if (win.fWidth == 3 && win.fHeight == 3)
        extremeBlockRows<channels, isMax, L, 3, 3>(tex, out, width, pitch, win, start, y0, y1);
    else
        extremeBlockRows<channels, isMax, L, 0, 0>(tex, out, width, pitch, win, start, y0, y1);
}

// extremeBlockRows in 32 lanes or, in the specialisation, 64 (as RankRows).
template <int channels, bool isMax, int L>
struct ExtremeRows {
    static_assert(L == 32, "32 or 64 lanes");
    ZORV_ROWS_NARROW static void run(const TexView2D<std::uint8_t>& tex, std::uint8_t* out, int width, int pitch,
                                     const ExtremeWindow& win, int start, int y0, int y1);
};
template <int channels, bool isMax>
struct ExtremeRows<channels, isMax, 64> {
    ZORV_ROWS_WIDE static void run(const TexView2D<std::uint8_t>& tex, std::uint8_t* out, int width, int pitch,
                                   const ExtremeWindow& win, int start, int y0, int y1);
};
template <int channels, bool isMax, int L>
void ExtremeRows<channels, isMax, L>::run(const TexView2D<std::uint8_t>& tex, std::uint8_t* out, int width, int pitch,
                                          const ExtremeWindow& win, int start, int y0, int y1) {
    extremeWindowRows<channels, isMax, L>(tex, out, width, pitch, win, start, y0, y1);
}
template <int channels, bool isMax>
void ExtremeRows<channels, isMax, 64>::run(const TexView2D<std::uint8_t>& tex, std::uint8_t* out, int width,
                                           int pitch, const ExtremeWindow& win, int start, int y0, int y1) {
    extremeWindowRows<channels, isMax, 64>(tex, out, width, pitch, win, start, y0, y1);
}

// Rows [y0, y1) of the region filter: out(x, y) for the width x height
// region (rows `pitch` apart) is the extreme of the view over columns
// x + anchorX + i (i < fWidth) and rows y + anchorY + j (j < fHeight), both
// clamped to the view.  False for windows or anchors reaching well beyond
// the view (the caller then runs the generic code).
template <int channels, bool isMax>
ZORV_INLINE bool extremeRows(const TexView2D<std::uint8_t>& tex, std::uint8_t* out, int width, int pitch, int fWidth,
                             int fHeight, int anchorX, int anchorY, int start, int y0, int y1) {
    if (fWidth <= 0 || fHeight <= 0 || width <= 0 || tex.height <= 0) return false;
    // Offsets beyond the view on either side read its edge from every pixel,
    // so the window is cut to [-n, n] offsets: the same extremes, in time
    // bounded by the view whatever the window's size.
    const auto cut = [](long long a, long long n) { return a < -n ? -n : (a > n ? n : a); };
    {
        const long long ax = cut(anchorX, width), bx = cut(static_cast<long long>(anchorX) + fWidth - 1, width);
        const long long ay = cut(anchorY, tex.height);
        const long long by = cut(static_cast<long long>(anchorY) + fHeight - 1, tex.height);
        anchorX = static_cast<int>(ax);
        fWidth = static_cast<int>(bx - ax + 1);
        anchorY = static_cast<int>(ay);
        fHeight = static_cast<int>(by - ay + 1);
    }
    const long long lo = static_cast<long long>(anchorX) * channels;
    const long long hi = (static_cast<long long>(anchorX) + fWidth - 1) * channels;
    const long long pad = std::max(std::max(-lo, hi), 0LL);
    const int W = tex.width;
    // Windows reaching more than a step beyond the view (which the generic
    // code cuts to the view) and far anchors keep the generic code: the
    // work here follows the window.
    if (fWidth <= 0 || fHeight <= 0 || W <= 0 || fWidth > width + 2 || fHeight > tex.height + 2 ||
        pad > static_cast<long long>(W) + 4 * channels)
        return false;
    const ExtremeWindow win{fWidth, fHeight, anchorX, anchorY, lo, pad};
    const bool wide = wideVectors() && rankWide().load(std::memory_order_relaxed) &&
                      !(zorv::rt::cpu::halvedWideVectors() && extremeHalvedLanes().load(std::memory_order_relaxed));
    if constexpr (kWideRows) {
        if (wide) ExtremeRows<channels, isMax, 64>::run(tex, out, width, pitch, win, start, y0, y1);
    }
    if (!wide) ExtremeRows<channels, isMax, 32>::run(tex, out, width, pitch, win, start, y0, y1);
    return true;
}

}  // namespace cpu
}  // namespace filtering
}  // namespace zorv

#endif  // !__CUDACC__
