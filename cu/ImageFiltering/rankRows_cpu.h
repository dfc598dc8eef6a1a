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
// window's columns from a copy of that row widened by the edge samples.
#pragma once

#if !defined(__CUDACC__)

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "filterInternal.h"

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

// One block of windows: a vector of bytes, one sample per lane, as wide as
// the widest target's registers (the narrower clones split it).
constexpr int kRankLanes = 64;
typedef std::uint8_t RankVec __attribute__((vector_size(kRankLanes)));

template <int i, int j>
ZORV_INLINE void exchangeLanes(RankVec* w) {
    const RankVec a = w[i], b = w[j];
    w[i] = a < b ? a : b;
    w[j] = a < b ? b : a;
}

template <typename Net, std::size_t... I>
ZORV_INLINE void runNetwork(RankVec* w, std::index_sequence<I...>) {
    (exchangeLanes<Net::steps.s[I].lo, Net::steps.s[I].hi>(w), ...);
}

// ---------------------------------------------------------------- square rank rows

// Rows [y0, y1) of a square rank filter keeping the middle sample of each
// sorted window (middle) or the run-length choice over it: samples whose
// window lies inside the view's columns run in blocks through the network,
// the others through `edge(x, y, c)`, the generic per-pixel code.
template <int channels, int k, bool middle, typename Edge>
ZORV_INLINE void rankRows(const TexView2D<std::uint8_t>& tex, std::uint8_t* dst, int width, int pitch, int y0, int y1,
              const Edge& edge) {
    constexpr int n = k * k, r = k / 2, mid = (n - 1) / 2;
    using Net = RankNetwork<n, middle ? mid : -1>;
    RankVec w[n];
    const int samples = width * channels;
    // Samples [begin, end) have their window inside the view's columns.
    const int begin = r * channels;
    const int end = std::min(samples, tex.width - r * channels);
    for (int y = y0; y < y1; ++y) {
        std::uint8_t* out = dst + static_cast<long long>(y) * pitch;
        const std::uint8_t* rows[k];
        for (int j = 0; j < k; ++j) {
            const int yy = std::min(std::max(y - r + j, 0), tex.height - 1);
            rows[j] = tex.row(yy);
        }
        const bool blocks = end - begin >= kRankLanes;
        if (blocks) {
            for (int e0 = begin;; e0 += kRankLanes) {
                // The last block is moved back to end at `end`: the samples it
                // repeats get the same values again.
                if (e0 + kRankLanes > end) e0 = end - kRankLanes;
                for (int j = 0; j < k; ++j)
                    for (int i = 0; i < k; ++i)
                        __builtin_memcpy(&w[j * k + i], rows[j] + e0 + (i - r) * channels, sizeof(RankVec));
                runNetwork<Net>(w, std::make_index_sequence<Net::steps.count>{});
                if constexpr (middle) {
                    __builtin_memcpy(out + e0, &w[mid], sizeof(RankVec));
                } else {
                    const RankVec one = RankVec{} + 1;
                    RankVec result = w[0], best = RankVec{}, run = one;
                    for (int i = 1; i < n; ++i) {
                        run = w[i] == w[i - 1] ? run + 1 : one;
                        const auto longer = run > best;
                        best = longer ? run : best;
                        result = longer ? w[i] : result;
                    }
                    __builtin_memcpy(out + e0, &result, sizeof(RankVec));
                }
                if (e0 + kRankLanes >= end) break;
            }
        }
        // Everything outside the blocks: the generic code, sample by sample.
        const int b0 = blocks ? begin : samples, b1 = blocks ? end : samples;
        for (int e = 0; e < b0; ++e) out[e] = edge(e / channels, y, e % channels);
        for (int e = b1; e < samples; ++e) out[e] = edge(e / channels, y, e % channels);
    }
}

// ---------------------------------------------------------------- minimum and maximum rows

// Rows [y0, y1) of the region filter: out(x, y) for the width x height
// region (rows `pitch` apart) is the extreme of the view over columns
// x + anchorX + i (i < fWidth) and rows y + anchorY + j (j < fHeight), both
// clamped to the view.  False when the window is too wide for the widened
// row (the caller then runs the generic code).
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
    if (fWidth <= 0 || fHeight <= 0 || pad > (1 << 20) || fWidth > (1 << 20) || W <= 0) return false;
    static thread_local std::vector<std::uint8_t> buffer;
    const std::size_t need = static_cast<std::size_t>(W + 2 * pad);
    if (buffer.size() < need) buffer.resize(need);
    std::uint8_t* wide = buffer.data();
    std::uint8_t* col = wide + pad;   // col[e] for e in [-pad, W + pad)
    const int samples = width * channels;
    const auto pick = [](std::uint8_t a, std::uint8_t b) -> std::uint8_t {
        return isMax ? (a > b ? a : b) : (a < b ? a : b);
    };
    // Taps more than one pixel beyond the region repeat its edge samples, as
    // the tap one pixel beyond does (see windowExtreme): only rows and
    // columns that can differ are visited, so the work follows the region
    // whatever the window.  Rows: the window's rows clamped.  Columns: for
    // every pixel of the row, taps iLo .. iHi reach from at least one pixel
    // left of the region (or the window's first tap) to at least one pixel
    // right of it (or its last tap); a window wholly beyond one side keeps
    // one tap.
    const auto clampRow = [&](long long r) {
        return std::min(std::max(r, 0LL), static_cast<long long>(tex.height - 1));
    };
    long long iLo = std::max(0LL, -static_cast<long long>(width) - anchorX);
    long long iHi = std::min(static_cast<long long>(fWidth) - 1, static_cast<long long>(width) - anchorX);
    if (iLo > iHi) iLo = iHi = iHi < 0 ? 0 : static_cast<long long>(fWidth) - 1;
    const long long taps = iHi - iLo + 1;
    constexpr int L = kRankLanes;
    for (int y = y0; y < y1; ++y) {
        // Down the window's rows, a vector of samples at a time.
        const long long r0 = static_cast<long long>(y) + anchorY;
        const long long ra = clampRow(r0), rb = clampRow(r0 + fHeight - 1);
        int e = 0;
        for (; e + L <= W; e += L) {
            RankVec v = RankVec{} + static_cast<std::uint8_t>(start);
            for (long long rr = ra; rr <= rb; ++rr) {
                RankVec s;
                __builtin_memcpy(&s, tex.row(static_cast<int>(rr)) + e, sizeof s);
                v = isMax ? (v > s ? v : s) : (v < s ? v : s);
            }
            __builtin_memcpy(col + e, &v, sizeof v);
        }
        for (; e < W; ++e) {
            std::uint8_t v = static_cast<std::uint8_t>(start);
            for (long long rr = ra; rr <= rb; ++rr) v = pick(v, tex.row(static_cast<int>(rr))[e]);
            col[e] = v;
        }
        // The edge samples repeated outside the row, then across the columns.
        for (long long p = -pad; p < 0; ++p) col[p] = col[0];
        for (long long p = W; p < W + pad; ++p) col[p] = col[W - 1];
        std::uint8_t* o = out + static_cast<long long>(y) * pitch;
        const std::uint8_t* c0 = col + lo + iLo * channels;
        e = 0;
        for (; e + L <= samples; e += L) {
            RankVec v;
            __builtin_memcpy(&v, c0 + e, sizeof v);
            for (long long i = 1; i < taps; ++i) {
                RankVec s;
                __builtin_memcpy(&s, c0 + i * channels + e, sizeof s);
                v = isMax ? (v > s ? v : s) : (v < s ? v : s);
            }
            __builtin_memcpy(o + e, &v, sizeof v);
        }
        for (; e < samples; ++e) {
            std::uint8_t v = c0[e];
            for (long long i = 1; i < taps; ++i) v = pick(v, c0[i * channels + e]);
            o[e] = v;
        }
    }
    return true;
}

}  // namespace cpu
}  // namespace filtering
}  // namespace zorv

#endif  // !__CUDACC__
