// bayerRows_cpu.h - CPU row body of the bilinear and gradient-corrected
// demosaicing kernels (internal to bayer2rgb.cu; compiled only outside nvcc).
//
// Every formula of the kernel is an integer sum scaled by a power of two and
// clamped to [0, top] before it is truncated; the sums and the scaled values
// are exact in single precision for 8- and 16-bit samples (below 2^22, in
// halves at worst), so the float result truncated toward zero is the
// integer sum shifted right (a floor, equal after the clamp at 0):
//   bilinear: diag / 4, (N + S + W + E) / 4, (N + S) / 2, (W + E) / 2;
//   high quality: (4c + 2(N + S + W + E) - far) / 8,
//     (12c + 4 diag - 3 far) / 16 and (10c + 8(W + E) - 2 diag - 2 farH + farV) / 16
//     (and its transpose).
// For 8-bit mosaics every sum lies within +-7140, so the row body works in
// 16-bit lanes, for 16-bit mosaics in 32 bits.
//
// The clamped reads are the rows y - 2 to y + 2 with their index clamped
// to the image and, at the two (or three) pixels nearest each side, the
// columns clamped likewise.  In between, the row is taken two pixels at a
// time, one green site and one red or blue site: each pair of samples is
// read as one word of twice the sample's width whose low and high halves
// are the even and the odd sample (so a vector of words holds the even
// pixels in one vector and the odd ones in another, with no shuffle), each
// site gets only its own formulas, and the two results are joined into one
// word again, so that each colour leaves as a plane in pixel order; the
// three planes are then interleaved into the row (8-bit planes by the
// byte shuffles of matrixRows_cpu.h where the processor has them).
#pragma once

#if !defined(__CUDACC__)

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "matrixRows_cpu.h"

namespace zorv {
namespace color {
namespace cpu {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pairs of samples are read as little-endian words");

// The integer type of the sums for samples of type T, and the word that
// holds two samples.
template <typename T>
using BayerWide = std::conditional_t<sizeof(T) == 1, std::int16_t, std::int32_t>;
template <typename T>
using BayerPair = std::conditional_t<sizeof(T) == 1, std::uint16_t, std::uint32_t>;

// The sums around one pixel: c the centre, ns = N + S, we = W + E, diag the
// four diagonal neighbours, farV and farH the samples two away above and
// below, left and right, farW and farE the last two alone.
template <typename W>
struct BayerSums {
    W c, ns, we, diag, farV, farH, farW, farE;
};

// v narrowed to W (it fits).
template <typename W>
ZORV_INLINE W bayerW(int v) {
    return static_cast<W>(v);
}

// A green site: the colour of its left and right neighbours (rowC) and the
// colour above and below (other), before the clamp.  Every sum is narrowed
// to W before it is shifted (it fits), so that vectorised loops stay in
// W's lanes.
template <typename W, bool hq>
ZORV_INLINE void bayerGreenSite(const BayerSums<W>& n, W& rowC, W& other) {
    if constexpr (hq) {
        const W base = bayerW<W>(10 * n.c - 2 * n.diag);
        rowC = bayerW<W>(bayerW<W>(base + 8 * n.we - 2 * n.farH + n.farV) >> 4);
        other = bayerW<W>(bayerW<W>(base + 8 * n.ns - 2 * n.farV + n.farH) >> 4);
    } else {
        rowC = bayerW<W>(n.we >> 1);
        other = bayerW<W>(n.ns >> 1);
    }
}

// A red or blue site: green and the other of red and blue, before the clamp.
template <typename W, bool hq>
ZORV_INLINE void bayerColourSite(const BayerSums<W>& n, W& g, W& other) {
    if constexpr (hq) {
        const W far = bayerW<W>(n.farV + n.farH);
        g = bayerW<W>(bayerW<W>(4 * n.c + 2 * (n.ns + n.we) - far) >> 3);
        other = bayerW<W>(bayerW<W>(12 * n.c + 4 * n.diag - 3 * far) >> 4);
    } else {
        // All four neighbours when the sample two to the right is at least
        // the one two to the left.
        g = n.farE >= n.farW ? bayerW<W>(bayerW<W>(n.ns + n.we) >> 2) : bayerW<W>(n.ns >> 1);
        other = bayerW<W>(n.diag >> 2);
    }
}

template <typename W>
ZORV_INLINE W bayerClamp(W v, W top) {
    const W zero = 0;
    return std::min(std::max(v, zero), top);
}

// Pixel x of a row of a width-sample mosaic, r[j] the mosaic rows y - 2 + j
// (clamped), every column clamped; green sites at x of parity gpar.
template <typename T, bool hq>
ZORV_INLINE void bayerEdgePixel(const T* const* r, T* d, int x, int width, int gpar, bool blueRow,
                                BayerWide<T> top) {
    using W = BayerWide<T>;
    const int w2 = std::max(x - 2, 0), w1 = std::max(x - 1, 0);
    const int e1 = std::min(x + 1, width - 1), e2 = std::min(x + 2, width - 1);
    BayerSums<W> n;
    n.c = r[2][x];
    n.ns = static_cast<W>(r[1][x] + r[3][x]);
    n.we = static_cast<W>(r[2][w1] + r[2][e1]);
    n.diag = static_cast<W>(r[1][w1] + r[1][e1] + r[3][w1] + r[3][e1]);
    n.farV = static_cast<W>(r[0][x] + r[4][x]);
    n.farW = r[2][w2];
    n.farE = r[2][e2];
    n.farH = static_cast<W>(n.farW + n.farE);
    W rowC = n.c, g = n.c, other;
    if ((x & 1) == gpar)
        bayerGreenSite<W, hq>(n, rowC, other);
    else
        bayerColourSite<W, hq>(n, g, other);
    T* p = d + 3 * x;
    p[blueRow ? 0 : 2] = static_cast<T>(bayerClamp(rowC, top));
    p[1] = static_cast<T>(bayerClamp(g, top));
    p[blueRow ? 2 : 0] = static_cast<T>(bayerClamp(other, top));
}

// Two samples (x, x + 1) of a row as one word.
template <typename T>
ZORV_INLINE BayerPair<T> bayerPairAt(const T* row, int x) {
    BayerPair<T> v;
    std::memcpy(&v, row + x, sizeof v);
    return v;
}

// The clamped results of the even and the odd pixel stored at p as one
// word, so that the vectorised loop writes whole vectors.
template <typename T, typename W>
ZORV_INLINE void bayerJoin(T* p, const W* v, W top) {
    using P = BayerPair<T>;
    const P word = static_cast<P>(static_cast<P>(bayerClamp(v[0], top)) |
                                  static_cast<P>(static_cast<P>(bayerClamp(v[1], top)) << (8 * sizeof(T))));
    std::memcpy(p, &word, sizeof word);
}

// Pixels [x0, x0 + 2 * pairs) of a row, x0 even, 2 <= x0 and x0 + 2 * pairs
// <= width - 2 with an even count, r[j] the mosaic rows y - 2 + j (clamped):
// no column needs clamping.  Green sites at even x when greenEven; the
// row's red or blue sites are blue when blueRow.
template <typename T, bool hq, bool greenEven, bool blueRow>
ZORV_INLINE void bayerSpan(const T* const* r, T* __restrict d, int x0, int pairs, BayerWide<T> top,
                           [[maybe_unused]] PixelShuffles shuffles) {
    using W = BayerWide<T>;
    using P = BayerPair<T>;
    constexpr int bits = 8 * sizeof(T);
    constexpr P low = static_cast<P>((P(1) << bits) - 1);
    constexpr int chunk = 128;   // pairs
    alignas(64) T plane[3][2 * chunk];
    for (int k0 = 0; k0 < pairs; k0 += chunk) {
        int n = std::min(chunk, pairs - k0);
        // A last part that is not a multiple of 32 pairs (a whole number of
        // the vector loop's steps in every clone) starts early enough to be
        // one where the span is that long, so that no pair goes through the
        // loop's scalar remainder: the pairs done twice get the same values
        // again.
        if (const int whole = (n + 31) & ~31; whole != n && whole <= pairs) {
            k0 = pairs - whole;
            n = whole;
        }
        const int xs = x0 + 2 * k0;
        const T* __restrict q0 = r[0] + xs;
        const T* __restrict q1 = r[1] + xs;
        const T* __restrict q2 = r[2] + xs;
        const T* __restrict q3 = r[3] + xs;
        const T* __restrict q4 = r[4] + xs;
        for (int k = 0; k < n; ++k) {
            const int x = 2 * k;
            // Samples x - 2 .. x + 3 of the centre row, x - 1 .. x + 2 of
            // the rows above and below, x and x + 1 of the far rows.
            const P cm = bayerPairAt(q2, x - 2), c0 = bayerPairAt(q2, x), cp = bayerPairAt(q2, x + 2);
            const P um = bayerPairAt(q1, x - 2), u0 = bayerPairAt(q1, x), up = bayerPairAt(q1, x + 2);
            const P dm = bayerPairAt(q3, x - 2), d0 = bayerPairAt(q3, x), dp = bayerPairAt(q3, x + 2);
            const P f0 = bayerPairAt(q0, x), f4 = bayerPairAt(q4, x);
            const W sm2 = static_cast<W>(cm & low), sm1 = static_cast<W>(cm >> bits);
            const W s0 = static_cast<W>(c0 & low), s1 = static_cast<W>(c0 >> bits);
            const W s2 = static_cast<W>(cp & low), s3 = static_cast<W>(cp >> bits);
            const W um1 = static_cast<W>(um >> bits), u0e = static_cast<W>(u0 & low), u0o = static_cast<W>(u0 >> bits),
                    up2 = static_cast<W>(up & low);
            const W dm1 = static_cast<W>(dm >> bits), d0e = static_cast<W>(d0 & low), d0o = static_cast<W>(d0 >> bits),
                    dp2 = static_cast<W>(dp & low);
            // The even pixel x and the odd pixel x + 1.
            BayerSums<W> e, o;
            e.c = s0;
            e.ns = static_cast<W>(u0e + d0e);
            e.we = static_cast<W>(sm1 + s1);
            e.diag = static_cast<W>(um1 + u0o + dm1 + d0o);
            e.farV = static_cast<W>((f0 & low) + (f4 & low));
            e.farW = sm2;
            e.farE = s2;
            e.farH = static_cast<W>(sm2 + s2);
            o.c = s1;
            o.ns = static_cast<W>(u0o + d0o);
            o.we = static_cast<W>(s0 + s2);
            o.diag = static_cast<W>(u0e + up2 + d0e + dp2);
            o.farV = static_cast<W>((f0 >> bits) + (f4 >> bits));
            o.farW = sm1;
            o.farE = s3;
            o.farH = static_cast<W>(sm1 + s3);
            const BayerSums<W>& green = greenEven ? e : o;
            const BayerSums<W>& colour = greenEven ? o : e;
            W gC, gO, cG, cO;
            bayerGreenSite<W, hq>(green, gC, gO);
            bayerColourSite<W, hq>(colour, cG, cO);
            // Results at the green and at the colour site, colour by colour.
            const W gB = blueRow ? gC : gO, gR = blueRow ? gO : gC;
            const W cB = blueRow ? colour.c : cO, cR = blueRow ? cO : colour.c;
            const W vB[2] = {greenEven ? gB : cB, greenEven ? cB : gB};
            const W vG[2] = {greenEven ? green.c : cG, greenEven ? cG : green.c};
            const W vR[2] = {greenEven ? gR : cR, greenEven ? cR : gR};
            bayerJoin(plane[0] + 2 * k, vB, top);
            bayerJoin(plane[1] + 2 * k, vG, top);
            bayerJoin(plane[2] + 2 * k, vR, top);
        }
        T* __restrict p = d + 3 * xs;
        if constexpr (sizeof(T) == 1) {
            // Whole vectors of 8-bit pixels by the byte shuffles where the
            // processor has them (matrixRows_cpu.h).
            planesToPixels<0, 1, 2>(plane[0], plane[1], plane[2], p, 2 * n, shuffles);
        } else {
            for (int i = 0; i < 2 * n; ++i) {
                p[3 * i] = plane[0][i];
                p[3 * i + 1] = plane[1][i];
                p[3 * i + 2] = plane[2][i];
            }
        }
    }
}

// Rows [y0, y1) of a width x height mosaic read through `tex` into dst
// (rows dstPitch elements apart, blue green red).  Colour{}(px, py) is the
// pattern's colour of cell position (px, py); edge(x, y) runs the kernel's
// own code for one pixel (for a kernel whose size is not its mosaic's).
template <typename T, bool hq, typename Colour, typename Edge>
ZORV_INLINE void bayerRows(const zorv::rt::TexView2D<T>& tex, T* dst, long long dstPitch, int width, int height,
                           int top, int y0, int y1, const Edge& edge) {
    constexpr Colour colour{};
    const int w = width, h = height;
    if (w != tex.width || h != tex.height) {
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < width; ++x) edge(x, y);
        return;
    }
    const BayerWide<T> wideTop = static_cast<BayerWide<T>>(top);
    const PixelShuffles shuffles = pixelShuffles();
    // Pairs (x, x + 1) with 2 <= x and x + 3 < w.
    const int pairs = w >= 6 ? (w - 4) / 2 : 0;
    const int inner0 = std::min(2, w), inner1 = inner0 + 2 * pairs;
    for (int y = y0; y < y1; ++y) {
        T* d = dst + static_cast<long long>(y) * dstPitch;
        const T* r[5];
        for (int j = 0; j < 5; ++j) r[j] = tex.row(std::min(std::max(y - 2 + j, 0), h - 1));
        // Green at x of parity gpar; the row's other colour.
        const int gpar = colour(0, y & 1) == 1 ? 0 : 1;
        const bool blueRow = colour(1 - gpar, y & 1) == 0;
        for (int x = 0; x < inner0; ++x) bayerEdgePixel<T, hq>(r, d, x, w, gpar, blueRow, wideTop);
        if (gpar == 0) {
            if (blueRow)
                bayerSpan<T, hq, true, true>(r, d, inner0, pairs, wideTop, shuffles);
            else
                bayerSpan<T, hq, true, false>(r, d, inner0, pairs, wideTop, shuffles);
        } else {
            if (blueRow)
                bayerSpan<T, hq, false, true>(r, d, inner0, pairs, wideTop, shuffles);
            else
                bayerSpan<T, hq, false, false>(r, d, inner0, pairs, wideTop, shuffles);
        }
        for (int x = inner1; x < w; ++x) bayerEdgePixel<T, hq>(r, d, x, w, gpar, blueRow, wideTop);
    }
}

}  // namespace cpu
}  // namespace color
}  // namespace zorv

#endif  // !__CUDACC__
