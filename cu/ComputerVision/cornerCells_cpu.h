// cornerCells_cpu.h - the CPU backend's body of the corner detection's
// candidate step (internal to features.cu): rows of 7 x 7 cells, each
// cell's candidate formed straight from the source, without the gradient
// and response images of the generic passes.
//
// The generic passes write two gradient images, a response image, then
// scan each cell of the response image.  Here, per band of cells:
//   * the gradients are integer differences k = I(x + 1) - I(x - 1) of the
//     clamped source (the generic gradient is k * 0.5f, exactly);
//   * the window sums of the products are integer sums of k products: each
//     product (k / 2)(k' / 2) is a multiple of 1/4 below 2^14, so with at
//     most 15 x 15 terms (half window 7 or less) every partial sum of the
//     generic float loop is a multiple of 1/4 below 2^22, held exactly
//     whatever the order; float(sum) * 0.25f is then that float sum, bit
//     for bit, and the sums may run as column sums then row sums;
//   * the response is the generic kernels' own formula on those sums;
//   * the cell scan reads the band of responses as the generic scan reads
//     the response image (responses outside the region read 0, which never
//     replaces the best, so they are not visited).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "zorvInternals.h"

namespace zorv {
namespace cvcpu {

// The largest half window whose sums this body forms exactly.
constexpr int kCornerMaxHalf = 7;

// The source row sy (clamped) as the gradient reads it around region
// columns 0 .. width - 1: entry j is the pixel at source column
// roiX - 1 + j, clamped, for j in [0, width + 2).  Points into the source
// when no column is clamped, else into buf.
ZORV_INLINE const std::uint8_t* cornerSourceLine(const std::uint8_t* src, int srcWidth, int srcHeight,
                                                  long long srcPitch, long long roiX, long long sy, int width,
                                                  std::uint8_t* buf) {
    const long long cy = sy < 0 ? 0 : (sy >= srcHeight ? srcHeight - 1 : sy);
    const std::uint8_t* row = src + cy * srcPitch;
    const long long x0 = roiX - 1, n = static_cast<long long>(width) + 2;
    long long lo = -x0, hi = srcWidth - x0;   // [lo, hi): entries inside the row
    lo = lo < 0 ? 0 : (lo > n ? n : lo);
    hi = hi < lo ? lo : (hi > n ? n : hi);
    if (lo == 0 && hi == n) return row + x0;
    for (long long j = 0; j < lo; ++j) buf[j] = row[0];
    if (hi > lo) std::memcpy(buf + lo, row + x0 + lo, static_cast<std::size_t>(hi - lo));
    for (long long j = hi; j < n; ++j) buf[j] = row[srcWidth - 1];
    return buf;
}

// The gradient products xx, xy, yy (integer differences) of region row y
// of the candidate kernel k into out (three rows of width entries); line
// holds three source lines.
template <typename K>
ZORV_INLINE void cornerProducts(const K& k, int y, int width, std::int32_t* __restrict out, std::uint8_t* line) {
    const std::size_t w = static_cast<std::size_t>(width);
    const long long sy = static_cast<long long>(k.roiY) + y;
    const std::uint8_t* up =
        cornerSourceLine(k.src, k.srcWidth, k.srcHeight, k.srcPitch, k.roiX, sy - 1, width, line);
    const std::uint8_t* mid =
        cornerSourceLine(k.src, k.srcWidth, k.srcHeight, k.srcPitch, k.roiX, sy, width, line + (w + 2));
    const std::uint8_t* down =
        cornerSourceLine(k.src, k.srcWidth, k.srcHeight, k.srcPitch, k.roiX, sy + 1, width, line + 2 * (w + 2));
    std::int32_t* __restrict xx = out;
    std::int32_t* __restrict xy = out + w;
    std::int32_t* __restrict yy = out + 2 * w;
    for (std::size_t x = 0; x < w; ++x) {
        const std::int32_t gx = static_cast<std::int32_t>(mid[x + 2]) - static_cast<std::int32_t>(mid[x]);
        const std::int32_t gy = static_cast<std::int32_t>(down[x + 1]) - static_cast<std::int32_t>(up[x + 1]);
        xx[x] = gx * gx;
        xy[x] = gx * gy;
        yy[x] = gy * gy;
    }
}

// Cell rows [cy0, cy1) of the candidate kernel k (its members as the
// generic cell threads read them).
template <typename K>
ZORV_INLINE void cornerCellRows(const K& k, int cy0, int cy1) {
    const int W = k.roiWidth, H = k.roiHeight, h = k.blockSize / 2, cs = k.windowSize, half = cs / 2;
    if (h > kCornerMaxHalf || W <= 0 || H <= 0 || cs != 7) {
        // Shapes this body does not cover: the generic cell threads.
        ZorvThread t;
        const int cellsX = cs > 0 && W > 0 ? static_cast<int>((static_cast<long long>(W) + cs - 1) / cs) : 0;
        for (int cy = cy0; cy < cy1; ++cy)
            for (int cx = 0; cx < cellsX; ++cx) {
                t.gx = cx;
                t.gy = cy;
                k(t);
            }
        return;
    }
    const int R = 2 * h + 1;
    const std::size_t w = static_cast<std::size_t>(W);
    // Cells whose centre lies inside the region, in each direction.
    const int cellsX = W > half ? (W - half - 1) / cs + 1 : 0;
    if (cellsX == 0) return;

    std::vector<std::uint8_t> lineBuf(3 * (w + 2));
    std::vector<std::int32_t> ring(3 * static_cast<std::size_t>(R) * w);   // products of R rows: xx, xy, yy
    std::vector<std::int32_t> col(3 * (w + 2 * h), 0);                     // column sums, h zeros each side
    std::vector<std::int32_t> sums(3 * w);                                 // window sums of one row
    std::vector<float> band(static_cast<std::size_t>(cs) * w);            // responses of one cell row
    std::vector<float> colMax(w);                                          // maxima of the band's columns

    int next = -1;   // the next region row whose products are to be formed
    for (int cy = cy0; cy < cy1; ++cy) {
        const int py = cy * cs + half;
        if (py >= H) break;   // this and later cells keep their zeroed slots
        const int yA = cy * cs, yB = yA + cs < H ? yA + cs : H;
        for (int y = yA; y < yB; ++y) {
            const int r0 = y - h > 0 ? y - h : 0, r1 = y + h < H - 1 ? y + h : H - 1;
            if (next < r0) next = r0;
            for (; next <= r1; ++next)
                cornerProducts(k, next, W, ring.data() + static_cast<std::size_t>(next % R) * 3 * w, lineBuf.data());
            // Column sums over rows r0 .. r1 of the window.
            std::int32_t* __restrict cxx = col.data() + h;
            std::int32_t* __restrict cxy = cxx + (w + 2 * h);
            std::int32_t* __restrict cyy = cxy + (w + 2 * h);
            {
                const std::int32_t* s = ring.data() + static_cast<std::size_t>(r0 % R) * 3 * w;
                for (std::size_t x = 0; x < w; ++x) {
                    cxx[x] = s[x];
                    cxy[x] = s[w + x];
                    cyy[x] = s[2 * w + x];
                }
            }
            for (int r = r0 + 1; r <= r1; ++r) {
                const std::int32_t* s = ring.data() + static_cast<std::size_t>(r % R) * 3 * w;
                for (std::size_t x = 0; x < w; ++x) {
                    cxx[x] += s[x];
                    cxy[x] += s[w + x];
                    cyy[x] += s[2 * w + x];
                }
            }
            // Row sums over the window's columns (the zeros beyond the
            // region add nothing), then the response.
            std::int32_t* __restrict sxx = sums.data();
            std::int32_t* __restrict sxy = sxx + w;
            std::int32_t* __restrict syy = sxy + w;
            for (std::size_t x = 0; x < w; ++x) {
                sxx[x] = cxx[static_cast<long>(x) - h];
                sxy[x] = cxy[static_cast<long>(x) - h];
                syy[x] = cyy[static_cast<long>(x) - h];
            }
            for (int d = 1 - h; d <= h; ++d)
                for (std::size_t x = 0; x < w; ++x) {
                    sxx[x] += cxx[static_cast<long>(x) + d];
                    sxy[x] += cxy[static_cast<long>(x) + d];
                    syy[x] += cyy[static_cast<long>(x) + d];
                }
            float* __restrict out = band.data() + static_cast<std::size_t>(y - yA) * w;
            if (!k.useHarris) {
                for (std::size_t x = 0; x < w; ++x)
                    out[x] = K::klt(static_cast<float>(sxx[x]) * 0.25f, static_cast<float>(sxy[x]) * 0.25f,
                                    static_cast<float>(syy[x]) * 0.25f);
            } else if (k.useOlvane) {
                for (std::size_t x = 0; x < w; ++x)
                    out[x] = K::olvane(static_cast<float>(sxx[x]) * 0.25f, static_cast<float>(sxy[x]) * 0.25f,
                                       static_cast<float>(syy[x]) * 0.25f);
            } else {
                const float kk = k.k;
                for (std::size_t x = 0; x < w; ++x)
                    out[x] = K::harris(static_cast<float>(sxx[x]) * 0.25f, static_cast<float>(sxy[x]) * 0.25f,
                                       static_cast<float>(syy[x]) * 0.25f, kk);
            }
        }
        // The cells of this row.  The generic scan, column by column from
        // 0 at the centre with a strictly greater value replacing the best,
        // ends at the first place (in that order) holding the largest
        // value M when M > 0, and at the centre with 0 otherwise: so the
        // maxima of the band's columns first, then the first column and
        // row that hold M.
        const int rows = yB - yA;
        float* __restrict top = colMax.data();
        for (std::size_t x = 0; x < w; ++x) top[x] = 0.0f;
        for (int r = 0; r < rows; ++r) {
            const float* __restrict v = band.data() + static_cast<std::size_t>(r) * w;
            for (std::size_t x = 0; x < w; ++x) top[x] = v[x] > top[x] ? v[x] : top[x];
        }
        for (int cx = 0; cx < cellsX; ++cx) {
            const int px = cx * cs + half;
            const int xA = cx * cs, xB = xA + cs < W ? xA + cs : W;
            float best = 0.0f;
            for (int x = xA; x < xB; ++x) best = top[x] > best ? top[x] : best;
            int bestX = px, bestY = py;
            if (best > 0.0f) {
                bestX = xA;
                while (top[bestX] != best) ++bestX;
                bestY = 0;
                while (band[static_cast<std::size_t>(bestY) * w + static_cast<std::size_t>(bestX)] != best) ++bestY;
                bestY += yA;
            }
            k.store(cx, cy, bestX, bestY, best);
        }
    }
}

}  // namespace cvcpu
}  // namespace zorv
