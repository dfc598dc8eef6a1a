// dfpdRows_cpu.h - directional demosaicing in one pass, for the CPU backend
// (internal to dfpd_fast.cu; compiled only outside nvcc).
//
// The generic form runs three kernels over the destination and a decision
// map; on a CPU the passes over the interleaved image, the map and the
// per-pixel branches cost far more than the arithmetic.  This body writes
// each destination row once, from a few rows of intermediate values kept
// in small buffers.
//
// Exactness.  Samples are integers below 2^16.  The five-tap estimates are
// multiples of 1/4 and below 2^18 in magnitude, their colour differences d
// and the sums D_H, D_V of absolute differences are multiples of 1/4 below
// 2^22, and the refinements of passes 2 and 3 are multiples of 1/2: every
// single-precision operation of the kernels is exact, whatever its order.
// So, in units of 1/4,
//   4 d_H(x) = 2 (s(x - 1) + s(x + 1)) - 2 s(x) - s(x - 2) - s(x + 2),
//   4 G_H(x) = 4 d_H(x) + 4 s(x)  (likewise along the column),
// the comparison D_V < D_H is that of the integer sums, and a stored value,
// clamped to [minVal, maxVal] and truncated toward zero, is the integer
// numerator shifted right (a floor; it differs from the truncation only
// below 0, where the clamp gives minVal = 0 to both).  For 8-bit samples
// every such integer lies within +-10200, so the body works in 16-bit lanes.
//
// Layout.  Along a row every value a pass needs sits at columns of one
// parity, two apart: the row is kept as two halves, even and odd columns,
// so that those neighbours are adjacent elements and each site gets only
// its own formulas, in loops the compiler vectorises.  With r the row,
// per half-column k (red or blue sites unless said otherwise):
//   hd(r)  = |4 d_H(k) - 4 d_H(k + 1)|,  dv(r) = 4 d_V,
//   vd(r)  = |dv(r) - dv(r + 2)|,
//   D_H    = hd(r)[k - 1] + hd(r)[k] + hd(r)[k + 1] + hd(r - 2)[k] + hd(r + 2)[k],
//   D_V    = vd(r - 2)[k] + vd(r)[k] + vd(r + 2)[k] + vd(r)[k - 1] + vd(r)[k + 1],
//   e(r)   = raw - green of pass 1, and the direction chosen;
//   green sites: the row and column colours of pass 2 (vRow, vCol) from
//   e of the row and of the rows above and below;
//   the output row: pass 1's values, pass 2's at green sites and pass 3's
//   missing colour from the neighbours' vCol - vRow.
// A row of output needs rows y - 6 to y + 8 of the mosaic; each range of
// rows runs that pipeline from its own start, and the image is taken in
// strips of columns so that the buffers (a ring of rows per value) stay
// small and in the cache.
#pragma once

#if !defined(__CUDACC__)

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "bayerRows_cpu.h"
#include "zorvInternals.h"

namespace zorv {
namespace color {
namespace cpu {

// The lanes and the two-sample words of the demosaicing row bodies.
template <typename T>
using DfpdWide = BayerWide<T>;
template <typename T>
using DfpdPair = BayerPair<T>;

template <typename W>
ZORV_INLINE W dfpdW(int v) {
    return static_cast<W>(v);
}
// |a - b|, both differences narrowed to W so that it stays in W's lanes.
template <typename W>
ZORV_INLINE W dfpdAbsDiff(W a, W b) {
    return std::max(dfpdW<W>(a - b), dfpdW<W>(b - a));
}
template <typename W>
ZORV_INLINE W dfpdClamp(W v, W lo, W hi) {
    return std::min(std::max(v, lo), hi);
}

// The buffers of one strip: rings of rows of half-columns, every value in
// W.  Every pass runs over the same kRange half-columns [kSlack, kSlack +
// kRange), a whole number of vectors for every target (no loop tails); a
// pass reads its inputs up to two half-columns further, so the values
// nearest the ends come from the zeroed slack and are wrong, but only the
// kPairs pairs in the middle, which none of those reach, are stored.
template <typename T>
struct DfpdBuffers {
    using W = DfpdWide<T>;
    static constexpr int kRange = 9 * (64 / static_cast<int>(sizeof(W)));   // 288 (8-bit) or 144 (16-bit)
    static constexpr int kSlack = 4;
    static constexpr int kHalf = kRange + 2 * kSlack;
    static constexpr int kFirst = kSlack + 4;     // half-column of the first stored pair
    static constexpr int kPairs = kRange - 8;     // pairs stored per strip
    static constexpr int kStrip = 2 * kPairs;     // columns stored per strip
    W s[16][2][kHalf];   // the mosaic: even and odd columns, 0 outside the image
    W hd[8][kHalf];
    W dv[8][kHalf];
    W vd[8][kHalf];
    W e[4][kHalf];
    W vertical[4][kHalf];   // -1 where the column estimate was chosen, else 0
    W vRow[4][kHalf];
    W vCol[4][kHalf];
    T plane[3][2 * kRange];

    // The slack of the rings the passes write (the mosaic's is loaded).
    ZORV_INLINE static void clearEnds(W* row) {
        for (int k = 0; k < kSlack; ++k) row[k] = row[kSlack + kRange + k] = 0;
    }
    ZORV_INLINE void clearSlack() {
        for (int i = 0; i < 8; ++i) {
            clearEnds(hd[i]);
            clearEnds(dv[i]);
            clearEnds(vd[i]);
        }
        for (int i = 0; i < 4; ++i) {
            clearEnds(e[i]);
            clearEnds(vertical[i]);
            clearEnds(vRow[i]);
            clearEnds(vCol[i]);
        }
    }
};

// The row loops, over half-columns [k0, k1).  Red and blue sites c[k] of a
// row have their green neighbours at g[k + o] and g[k + o + 1] (o = -1 when
// they sit at even columns, 0 at odd ones), and likewise green sites their
// red and blue ones.

// Two samples (x, x + 1) of q as even and odd half-columns.
template <typename T, typename W>
ZORV_INLINE void dfpdSplit(const T* __restrict q, W* __restrict ev, W* __restrict od, int n) {
    using P = DfpdPair<T>;
    constexpr int bits = 8 * sizeof(T);
    constexpr P low = static_cast<P>((P(1) << bits) - 1);
    for (int k = 0; k < n; ++k) {
        P v;
        std::memcpy(&v, q + 2 * k, sizeof v);
        ev[k] = static_cast<W>(v & low);
        od[k] = static_cast<W>(v >> bits);
    }
}

// 4 d_H at c[k].
template <typename W>
ZORV_INLINE W dfpdDiffH(const W* c, const W* g, int k, int o) {
    return dfpdW<W>(2 * (g[k + o] + g[k + o + 1]) - 2 * c[k] - c[k - 1] - c[k + 1]);
}

template <typename W>
ZORV_INLINE void dfpdHd(const W* __restrict c, const W* __restrict g, W* __restrict hd, int o, int k0, int k1) {
    for (int k = k0; k < k1; ++k) hd[k] = dfpdAbsDiff<W>(dfpdDiffH(c, g, k, o), dfpdDiffH(c, g, k + 1, o));
}

// 4 d_V from the columns of rows r - 2 .. r + 2.
template <typename W>
ZORV_INLINE void dfpdDv(const W* __restrict a, const W* __restrict b, const W* __restrict c, const W* __restrict d,
                        const W* __restrict e, W* __restrict dv, int k0, int k1) {
    for (int k = k0; k < k1; ++k) dv[k] = dfpdW<W>(2 * (b[k] + d[k]) - 2 * c[k] - a[k] - e[k]);
}

template <typename W>
ZORV_INLINE void dfpdVd(const W* __restrict a, const W* __restrict b, W* __restrict vd, int k0, int k1) {
    for (int k = k0; k < k1; ++k) vd[k] = dfpdAbsDiff<W>(a[k], b[k]);
}

// Pass 1 at red and blue sites: the direction, and e = raw - green as stored.
template <typename W>
ZORV_INLINE void dfpdGreen(const W* __restrict c, const W* __restrict g, const W* __restrict h0,
                           const W* __restrict h1, const W* __restrict h2, const W* __restrict v0,
                           const W* __restrict v1, const W* __restrict v2, const W* __restrict dv, W* __restrict e,
                           W* __restrict vertical, int o, W lo, W hi, int k0, int k1) {
    for (int k = k0; k < k1; ++k) {
        const W DH = dfpdW<W>(h1[k - 1] + h1[k] + h1[k + 1] + h0[k] + h2[k]);
        const W DV = dfpdW<W>(v0[k] + v1[k] + v2[k] + v1[k - 1] + v1[k + 1]);
        const bool v = DV < DH;
        const W along = dfpdDiffH(c, g, k, o), across = dv[k];   // both read, then one kept
        const W g4 = dfpdW<W>((v ? across : along) + 4 * c[k]);
        const W green = dfpdClamp<W>(dfpdW<W>(g4 >> 2), lo, hi);
        e[k] = dfpdW<W>(dfpdClamp<W>(c[k], lo, hi) - green);
        vertical[k] = v ? W(-1) : W(0);
    }
}

// Pass 2 at green sites g[k]: the colour of the row from e of the row
// (e[k + o], e[k + o + 1]), that of the column from the rows above and
// below (eu[k], ed[k]); off the interior both are the raw green.
template <typename W, bool inside>
ZORV_INLINE void dfpdRefine(const W* __restrict g, const W* __restrict e, const W* __restrict eu,
                            const W* __restrict ed, W* __restrict vRow, W* __restrict vCol, int o, W lo, W hi, int k0,
                            int k1) {
    for (int k = k0; k < k1; ++k) {
        const W raw = dfpdClamp<W>(g[k], lo, hi);
        if constexpr (inside) {
            vRow[k] = dfpdClamp<W>(dfpdW<W>(dfpdW<W>(2 * raw + e[k + o] + e[k + o + 1]) >> 1), lo, hi);
            vCol[k] = dfpdClamp<W>(dfpdW<W>(dfpdW<W>(2 * raw + eu[k] + ed[k]) >> 1), lo, hi);
        } else {
            vRow[k] = raw;
            vCol[k] = raw;
        }
    }
}

// The rows around an output row that its pairs read.
template <typename W>
struct DfpdOutRows {
    const W *c, *g, *e, *vertical, *vRow, *vCol, *vRowUp, *vColUp, *vRowDown, *vColDown;
};

// Pairs [k0, k1) of an output row into the planes (own colour of the red
// or blue sites, green, the other colour), pixel 2 (k - first) first.  Red
// and blue sites at even columns when rbEven; inside: their missing colour
// is refined from the green neighbours along the chosen direction, vCol -
// vRow to the left and right, vRow - vCol above and below (pass 3).
template <typename T, typename W, bool rbEven, bool inside>
ZORV_INLINE void dfpdOut(const DfpdOutRows<W>& r, T* __restrict own, T* __restrict green, T* __restrict other,
                         W lo, W hi, int k0, int k1, int first) {
    using P = DfpdPair<T>;
    constexpr int bits = 8 * sizeof(T);
    constexpr int o = rbEven ? -1 : 0;   // c[k]'s green neighbours: half-columns k + o, k + o + 1
    const W* __restrict c = r.c;
    const W* __restrict g = r.g;
    const W* __restrict e = r.e;
    const W* __restrict vert = r.vertical;
    const W* __restrict vr = r.vRow;
    const W* __restrict vc = r.vCol;
    const W* __restrict vru = r.vRowUp;
    const W* __restrict vcu = r.vColUp;
    const W* __restrict vrd = r.vRowDown;
    const W* __restrict vcd = r.vColDown;
    for (int k = k0; k < k1; ++k) {
        const W gC = vr[k], gG = dfpdClamp<W>(g[k], lo, hi), gO = vc[k];
        const W cC = dfpdClamp<W>(c[k], lo, hi);
        const W cG = dfpdW<W>(cC - e[k]);
        W cO = cC;
        if constexpr (inside) {
            const W across = dfpdW<W>(vc[k + o] - vr[k + o] + vc[k + o + 1] - vr[k + o + 1]);
            const W down = dfpdW<W>(vru[k] - vcu[k] + vrd[k] - vcd[k]);
            cO = dfpdClamp<W>(dfpdW<W>(dfpdW<W>(2 * cC + (vert[k] ? down : across)) >> 1), lo, hi);
        }
        const P wC = rbEven ? static_cast<P>(static_cast<P>(cC) | static_cast<P>(static_cast<P>(gC) << bits))
                            : static_cast<P>(static_cast<P>(gC) | static_cast<P>(static_cast<P>(cC) << bits));
        const P wG = rbEven ? static_cast<P>(static_cast<P>(cG) | static_cast<P>(static_cast<P>(gG) << bits))
                            : static_cast<P>(static_cast<P>(gG) | static_cast<P>(static_cast<P>(cG) << bits));
        const P wO = rbEven ? static_cast<P>(static_cast<P>(cO) | static_cast<P>(static_cast<P>(gO) << bits))
                            : static_cast<P>(static_cast<P>(gO) | static_cast<P>(static_cast<P>(cO) << bits));
        const int i = 2 * (k - first);
        std::memcpy(own + i, &wC, sizeof wC);
        std::memcpy(green + i, &wG, sizeof wG);
        std::memcpy(other + i, &wO, sizeof wO);
    }
}

// n pixels of three planes into a row: blocks of 64 pixels (whole vectors
// on every target), the last one ending at n (it repeats a few pixels of
// the one before, with the same values).
template <typename T>
ZORV_INLINE void dfpdInterleave64(const T* __restrict b, const T* __restrict g, const T* __restrict r,
                                  T* __restrict d) {
    for (int i = 0; i < 64; ++i) {
        d[3 * i] = b[i];
        d[3 * i + 1] = g[i];
        d[3 * i + 2] = r[i];
    }
}
template <typename T>
ZORV_INLINE void dfpdInterleave(const T* b, const T* g, const T* r, T* d, int n) {
    if (n < 64) {
        for (int i = 0; i < n; ++i) {
            d[3 * i] = b[i];
            d[3 * i + 1] = g[i];
            d[3 * i + 2] = r[i];
        }
        return;
    }
    for (int i = 0;; i += 64) {
        const int at = std::min(i, n - 64);
        dfpdInterleave64(b + at, g + at, r + at, d + 3 * at);
        if (at == n - 64) break;
    }
}

// The fused kernel: the three passes of the directional demosaicing for
// whole rows.  Colour{}(px, py) is the pattern's colour of cell position
// (px, py) (0 blue, 1 green, 2 red); pitch in elements.
template <typename T, typename Colour>
struct kernel_dfpd_rows {
    using W = DfpdWide<T>;
    using B = DfpdBuffers<T>;
    zorv::rt::TexView2D<T> tex;   // the mosaic, border rule (0 outside)
    T* dst;
    int width, height, pitch;
    unsigned int minVal, maxVal;

    // The launcher runs cpuRows; should it run the grid instead, each row is
    // done whole by its thread at x = 0.  Not a pixel kernel: the launcher's
    // vector loop would call this, and the whole row body in it, out of line.
    void operator()(const ZorvThread& t) const {
        if (t.x() == 0 && t.y() < height) cpuRows(t.y(), t.y() + 1);
    }

    ZORV_INLINE void cpuRows(int y0, int y1) const {
        B buf;
        buf.clearSlack();
        for (int sx0 = 0; sx0 < width; sx0 += B::kStrip) strip(buf, sx0, std::min(B::kStrip, width - sx0), y0, y1);
    }

private:
    static constexpr int k0 = B::kSlack, k1 = B::kSlack + B::kRange;   // the passes' half-columns
    static constexpr int kAhead = 4;                                     // rows prefetched ahead

    // Parity of the red and blue columns of row r, and whether they are blue.
    ZORV_INLINE static int rbParity(int r) {
        constexpr Colour colour{};
        return colour(0, r & 1) == 1 ? 1 : 0;
    }
    ZORV_INLINE static bool blueRow(int r) {
        constexpr Colour colour{};
        return colour(rbParity(r), r & 1) == 0;
    }
    // The offset o of the row loops for sites at columns of parity par.
    ZORV_INLINE static int offset(int par) { return par - 1; }
    ZORV_INLINE bool interiorRow(int r) const { return r >= 1 && r <= height - 2; }

    // The half-columns [*a, *b) of [k0, k1) whose column xb + 2k + par lies
    // in [1, width - 2].
    ZORV_INLINE void interior(int xb, int par, int* a, int* b) const {
        const int lo = (1 - xb - par + 1) >> 1;            // ceil((1 - xb - par) / 2)
        const int hi = ((width - 2 - xb - par) >> 1) + 1;   // floor(...) + 1
        *a = std::min(std::max(lo, k0), k1);
        *b = std::max(std::min(hi, k1), *a);
    }

    // The mosaic row m, columns xb + i for i in [0, 2 kHalf), as halves.
    ZORV_INLINE void loadRow(B& buf, int m, int xb) const {
        constexpr int n = B::kHalf;
        W* ev = buf.s[m & 15][0];
        W* od = buf.s[m & 15][1];
        if (m < 0 || m >= height) {
            std::memset(ev, 0, sizeof(W) * n);
            std::memset(od, 0, sizeof(W) * n);
            return;
        }
        const T* row = tex.row(m);
        // The strip's part of a row further down, into the cache ahead of
        // its turn (strips are too short for the processor's own prefetch).
        if (m + kAhead < height) {
            const char* next = reinterpret_cast<const char*>(tex.row(m + kAhead) + std::max(xb, 0));
            const int bytes = static_cast<int>(sizeof(T)) * (std::min(xb + 2 * n, width) - std::max(xb, 0));
            for (int i = 0; i < bytes; i += 64) __builtin_prefetch(next + i);
        }
        // Pairs of columns inside the image [ka, kb), split as words; the
        // pairs before them lie wholly left of the image (xb is even), those
        // after it right of it but for one that holds the last column of an
        // odd width.
        const int ka = std::min(std::max((1 - xb) >> 1, 0), n);
        const int kb = std::max(std::min((width - xb) >> 1, n), ka);
        if (kb > ka) dfpdSplit<T, W>(row + (xb + 2 * ka), ev + ka, od + ka, kb - ka);
        if (ka > 0) {
            std::memset(ev, 0, sizeof(W) * ka);
            std::memset(od, 0, sizeof(W) * ka);
        }
        if (kb < n) {
            const int x = xb + 2 * kb;
            ev[kb] = x < width ? static_cast<W>(row[x]) : W(0);
            od[kb] = 0;
            std::memset(ev + kb + 1, 0, sizeof(W) * (n - kb - 1));
            std::memset(od + kb + 1, 0, sizeof(W) * (n - kb - 1));
        }
    }

    ZORV_INLINE static void hdRow(B& buf, int r) {
        const int cp = rbParity(r);
        dfpdHd<W>(buf.s[r & 15][cp], buf.s[r & 15][1 - cp], buf.hd[r & 7], offset(cp), k0, k1);
    }
    // At the columns of row r's red and blue sites.
    ZORV_INLINE static void dvRow(B& buf, int r) {
        const int cp = rbParity(r);
        dfpdDv<W>(buf.s[(r - 2) & 15][cp], buf.s[(r - 1) & 15][cp], buf.s[r & 15][cp], buf.s[(r + 1) & 15][cp],
                  buf.s[(r + 2) & 15][cp], buf.dv[r & 7], k0, k1);
    }
    ZORV_INLINE static void vdRow(B& buf, int r) { dfpdVd<W>(buf.dv[r & 7], buf.dv[(r + 2) & 7], buf.vd[r & 7], k0, k1); }
    ZORV_INLINE void greenRow(B& buf, int r) const {
        const int cp = rbParity(r);
        dfpdGreen<W>(buf.s[r & 15][cp], buf.s[r & 15][1 - cp], buf.hd[(r - 2) & 7], buf.hd[r & 7],
                     buf.hd[(r + 2) & 7], buf.vd[(r - 2) & 7], buf.vd[r & 7], buf.vd[(r + 2) & 7], buf.dv[r & 7],
                     buf.e[r & 3], buf.vertical[r & 3], offset(cp), static_cast<W>(minVal), static_cast<W>(maxVal), k0,
                     k1);
    }
    ZORV_INLINE void refineRow(B& buf, int r, int xb) const {
        const int gp = 1 - rbParity(r);
        const W* g = buf.s[r & 15][gp];
        const W *e = buf.e[r & 3], *eu = buf.e[(r - 1) & 3], *ed = buf.e[(r + 1) & 3];
        W *vr = buf.vRow[r & 3], *vc = buf.vCol[r & 3];
        const W lo = static_cast<W>(minVal), hi = static_cast<W>(maxVal);
        const int o = offset(gp);
        if (!interiorRow(r)) {
            dfpdRefine<W, false>(g, e, eu, ed, vr, vc, o, lo, hi, k0, k1);
            return;
        }
        // The whole range as interior, then the sites off it again.
        int a, b;
        interior(xb, gp, &a, &b);
        dfpdRefine<W, true>(g, e, eu, ed, vr, vc, o, lo, hi, k0, k1);
        dfpdRefine<W, false>(g, e, eu, ed, vr, vc, o, lo, hi, k0, a);
        dfpdRefine<W, false>(g, e, eu, ed, vr, vc, o, lo, hi, b, k1);
    }

    template <bool rbEven>
    ZORV_INLINE void outPairs(B& buf, int y, int xb) const {
        const DfpdOutRows<W> r{buf.s[y & 15][rbEven ? 0 : 1], buf.s[y & 15][rbEven ? 1 : 0], buf.e[y & 3],
                               buf.vertical[y & 3],         buf.vRow[y & 3],               buf.vCol[y & 3],
                               buf.vRow[(y - 1) & 3],       buf.vCol[(y - 1) & 3],         buf.vRow[(y + 1) & 3],
                               buf.vCol[(y + 1) & 3]};
        const bool blue = blueRow(y);
        T* own = buf.plane[blue ? 0 : 2];
        T* other = buf.plane[blue ? 2 : 0];
        const W lo = static_cast<W>(minVal), hi = static_cast<W>(maxVal);
        if (!interiorRow(y)) {
            dfpdOut<T, W, rbEven, false>(r, own, buf.plane[1], other, lo, hi, k0, k1, k0);
            return;
        }
        // The whole range as interior, then the pairs whose red or blue site
        // is off it again.
        int a, b;
        interior(xb, rbEven ? 0 : 1, &a, &b);
        dfpdOut<T, W, rbEven, true>(r, own, buf.plane[1], other, lo, hi, k0, k1, k0);
        dfpdOut<T, W, rbEven, false>(r, own, buf.plane[1], other, lo, hi, k0, a, k0);
        dfpdOut<T, W, rbEven, false>(r, own, buf.plane[1], other, lo, hi, b, k1, k0);
    }

    // Output row y, columns [sx0, sx0 + n).
    ZORV_INLINE void outRow(B& buf, int y, int xb, int sx0, int n) const {
        if (rbParity(y) == 0)
            outPairs<true>(buf, y, xb);
        else
            outPairs<false>(buf, y, xb);
        constexpr int first = 2 * (B::kFirst - k0);
        dfpdInterleave<T>(buf.plane[0] + first, buf.plane[1] + first, buf.plane[2] + first,
                          dst + static_cast<long long>(y) * pitch + 3 * static_cast<long long>(sx0), n);
    }

    // Rows [y0, y1), columns [sx0, sx0 + n): the pipeline from its start.
    // Each step m loads row m and moves every pass one row on, in an order
    // that lets each ring hold just the rows still to be read.
    ZORV_INLINE void strip(B& buf, int sx0, int n, int y0, int y1) const {
        const int xb = sx0 - 2 * B::kFirst;   // column of half-column 0
        for (int m = y0 - 6; m < y1 + 8; ++m) {
            loadRow(buf, m, xb);
            if (m - 2 >= y0 - 4 && m - 2 < y1 + 6) dvRow(buf, m - 2);
            if (m - 4 >= y0 - 4 && m - 4 < y1 + 4) vdRow(buf, m - 4);
            if (m - 6 >= y0 - 2 && m - 6 < y1 + 2) greenRow(buf, m - 6);   // reads hd rows m - 8 .. m - 4
            if (m >= y0 - 4 && m < y1 + 4) hdRow(buf, m);
            if (m - 7 >= y0 - 1 && m - 7 < y1 + 1) refineRow(buf, m - 7, xb);
            if (m - 8 >= y0 && m - 8 < y1) outRow(buf, m - 8, xb, sx0, n);
        }
    }
};

}  // namespace cpu
}  // namespace color
}  // namespace zorv

#endif  // !__CUDACC__
