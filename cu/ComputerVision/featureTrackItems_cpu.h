// featureTrackItems_cpu.h - the CPU backend's tracking of one pyramid level
// (internal to featureTrack.cu): ranges of feature points read straight
// from the level's 8-bit images, each point tracked as one thread of the
// generic kernel tracks it.
//
// The generic level step converts both level images to float, writes four
// central-difference gradient images and lets each thread read six
// linearly filtered texels per window pixel and step.  Here no image is
// written:
//   * the texels a window reads (image value, x and y gradient) are formed
//     from the 8-bit image into a small patch, as the conversion and the
//     gradient kernel form them: float(I), (I(x + 1) - I(x - 1)) * 0.5f with
//     clamped neighbours; the second frame's patch has a margin, so that
//     the steps of a point (and often the next point) reuse it;
//   * the first frame's window (position p1 + offset, fixed) is read once
//     per point and level;
//   * the taps of the second frame at p2 + (ox, oy) share, per window
//     column, the texel index and 8-bit weight of bx = p2x + ox, and per
//     window row those of by = p2y + oy, exactly as the filter forms them;
//   * each filtered value is the filter's own sum, in its order,
//     w00 t00 + w10 t10 + w01 t01 + w11 t11, computed for a window row at
//     a time (contiguous texels when the row's taps are), as are the
//     products the step adds up;
//   * the six sums of the step then run over the window in the generic
//     order, each in one lane of a vector (addRowTerms), so every point
//     comes out bit for bit as the generic kernel leaves it;
//   * the taps of a step's positions are formed in vector lanes, the
//     sampling rules' floor, weight and clamp written as selects.
#pragma once

#if !defined(__CUDACC__)

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "zorvInternals.h"

namespace zorv {
namespace cvcpu {

// Window rows are laid out kLanes-aligned: the arithmetic of a row runs
// over whole vectors, the lanes past the window's columns on padding taps
// (finite values, never summed).
constexpr int kLanes = 16;
inline int paddedColumns(int n) { return (n + kLanes - 1) / kLanes * kLanes; }

// Per window column (or row): clamped texel indices of the two taps, the
// weight of the second and one minus it.  Entries past the window's n
// positions repeat the last taps with weight 0.
struct Taps {
    std::vector<int> i0, i1;
    std::vector<float> w, nw;   // a and 1 - a
    void resize(int padded) {
        const std::size_t m = static_cast<std::size_t>(padded > 0 ? padded : 0);
        i0.assign(m, 0);
        i1.assign(m, 0);
        w.assign(m, 0.0f);
        nw.assign(m, 1.0f);
    }
    // Taps of the positions base + o for o = -half .. half along an axis
    // of n texels, as the linear filter forms them; true when the taps are
    // consecutive texels (i0[k] = i0[0] + k, i1[k] = i0[k] + 1).
    // The taps first, a loop without dependences between positions (it
    // runs in vector lanes), then the test.
    ZORV_INLINE bool set(float base, int half, int n) {
        const int count = half >= 0 ? 2 * half + 1 : 0;
        int* __restrict t0 = i0.data();
        int* __restrict t1 = i1.data();
        float* __restrict wa = w.data();
        float* __restrict na = nw.data();
        for (int k = 0; k < count; ++k) {
            // The linear filter's index, weight and edge clamp.
            const float cb = base + static_cast<float>(k - half) - 0.5f;
            int i = rt::sampling::floorIndex(cb);
            int v = i + 1;
            const float a = rt::sampling::weight8(cb - zorv::dm::floor(cb));
            wa[k] = a;
            na[k] = 1.0f - a;
            rt::sampling::ClampToEdge::index(i, n);
            rt::sampling::ClampToEdge::index(v, n);
            t0[k] = i;
            t1[k] = v;
        }
        bool consecutive = true;
        for (int k = 0; k < count; ++k) consecutive &= (t0[k] == t0[0] + k) & (t1[k] == t0[k] + 1);
        for (int k = count; count > 0 && k < static_cast<int>(i0.size()); ++k) {
            t0[k] = t0[count - 1];
            t1[k] = t1[count - 1];
        }
        return consecutive;
    }
};

// n texels of a row whose neighbours lie inside the row: the value and
// the two central differences.
ZORV_INLINE void innerTexels(const std::uint8_t* __restrict row, const std::uint8_t* __restrict up,
                             const std::uint8_t* __restrict down, float* __restrict im, float* __restrict gx,
                             float* __restrict gy, int n) {
    for (int q = 0; q < n; ++q) {
        im[q] = static_cast<float>(row[q]);
        gx[q] = (static_cast<float>(row[q + 1]) - static_cast<float>(row[q - 1])) * 0.5f;
        gy[q] = (static_cast<float>(down[q]) - static_cast<float>(up[q])) * 0.5f;
    }
}

// Texels [c0, c0 + pw) x [r0, r0 + ph) of a level as the generic step
// reads them: the image value and the two central differences, rows
// `stride` apart (room for the padded lanes of a window row).
struct Patch {
    int c0 = 0, r0 = 0, pw = 0, ph = 0;
    std::size_t stride = 0;
    std::vector<float> im, gx, gy;

    bool covers(int cA, int cB, int rA, int rB) const {
        return pw > 0 && cA >= c0 && cB < c0 + pw && rA >= r0 && rB < r0 + ph;
    }
    // Columns [cA, cB] and rows [rA, rB], widened by margin where the
    // W x H image allows; rows padded for windows of `lanes` columns.
    ZORV_INLINE void fill(const std::uint8_t* img, long long pitch, int W, int H, int cA, int cB, int rA, int rB,
                          int margin, int lanes) {
        cA = cA - margin > 0 ? cA - margin : 0;
        rA = rA - margin > 0 ? rA - margin : 0;
        cB = cB + margin < W - 1 ? cB + margin : W - 1;
        rB = rB + margin < H - 1 ? rB + margin : H - 1;
        c0 = cA;
        r0 = rA;
        pw = cB - cA + 1;
        ph = rB - rA + 1;
        stride = static_cast<std::size_t>(pw) + static_cast<std::size_t>(lanes) + 2;
        const std::size_t n = stride * static_cast<std::size_t>(ph);
        if (im.size() < n) {
            im.resize(n);
            gx.resize(n);
            gy.resize(n);
        }
        for (int r = rA; r <= rB; ++r) {
            const std::uint8_t* row = img + r * pitch;
            const std::uint8_t* up = img + (r > 0 ? r - 1 : 0) * pitch;
            const std::uint8_t* down = img + (r < H - 1 ? r + 1 : H - 1) * pitch;
            const std::size_t at = static_cast<std::size_t>(r - rA) * stride;
            float* pi = im.data() + at;
            float* px = gx.data() + at;
            float* py = gy.data() + at;
            // Columns whose neighbours lie inside the row, then the (at most
            // two) edge columns with clamped neighbours.
            const int qA = cA > 1 ? cA : 1, qB = cB < W - 2 ? cB : W - 2;
            if (qA <= qB) {
                // Whole vectors where the row has the texels (the extra
                // columns land in the row's padding and are never read).
                const int n = qB - qA + 1, whole = paddedColumns(n);
                innerTexels(row + qA, up + qA, down + qA, pi + (qA - cA), px + (qA - cA), py + (qA - cA),
                            whole <= W - 1 - qA && whole <= lanes + pw - (qA - cA) ? whole : n);
            }
            const bool inner = qA <= qB;
            for (int q = cA; q <= cB; q = inner && q == qA - 1 ? qB + 1 : q + 1) {
                if (inner && q == qA) q = qB + 1;   // a range starting inside
                if (q > cB) break;
                const int l = q > 0 ? q - 1 : 0, rr = q < W - 1 ? q + 1 : W - 1;
                pi[q - cA] = static_cast<float>(row[q]);
                px[q - cA] = (static_cast<float>(row[rr]) - static_cast<float>(row[l])) * 0.5f;
                py[q - cA] = (static_cast<float>(down[q]) - static_cast<float>(up[q])) * 0.5f;
            }
        }
    }
};

// The filtered image value and gradients of window row r (its taps in
// rows, the columns' in cols) for `lanes` columns, from patch p.
template <bool consecutive>
ZORV_INLINE void filterRow(const Patch& p, const Taps& cols, const Taps& rows, int r, int lanes,
                           float* __restrict im, float* __restrict gx, float* __restrict gy) {
    const float b = rows.w[static_cast<std::size_t>(r)], nb = rows.nw[static_cast<std::size_t>(r)];
    const std::size_t j0 = static_cast<std::size_t>(rows.i0[static_cast<std::size_t>(r)] - p.r0) * p.stride;
    const std::size_t j1 = static_cast<std::size_t>(rows.i1[static_cast<std::size_t>(r)] - p.r0) * p.stride;
    const float* __restrict im0 = p.im.data() + j0;
    const float* __restrict im1 = p.im.data() + j1;
    const float* __restrict gx0 = p.gx.data() + j0;
    const float* __restrict gx1 = p.gx.data() + j1;
    const float* __restrict gy0 = p.gy.data() + j0;
    const float* __restrict gy1 = p.gy.data() + j1;
    const float* __restrict wa = cols.w.data();
    const float* __restrict na = cols.nw.data();
    const int* __restrict c0 = cols.i0.data();
    const int* __restrict c1 = cols.i1.data();
    const int base = cols.i0[0] - p.c0;
    for (int c = 0; c < lanes; ++c) {
        const int u0 = consecutive ? base + c : c0[c] - p.c0;
        const int u1 = consecutive ? base + c + 1 : c1[c] - p.c0;
        const float a = wa[c], n = na[c];
        const float w00 = n * nb, w10 = a * nb, w01 = n * b, w11 = a * b;
        float v = w00 * im0[u0];
        v = v + w10 * im0[u1];
        v = v + w01 * im1[u0];
        im[c] = v + w11 * im1[u1];
        v = w00 * gx0[u0];
        v = v + w10 * gx0[u1];
        v = v + w01 * gx1[u0];
        gx[c] = v + w11 * gx1[u1];
        v = w00 * gy0[u0];
        v = v + w10 * gy0[u1];
        v = v + w01 * gy1[u0];
        gy[c] = v + w11 * gy1[u1];
    }
}

// The filtered window of a frame: rows of `lanes` entries, the first
// `columns` of each formed.
ZORV_INLINE void filterWindow(const Patch& p, const Taps& cols, bool consecutive, const Taps& rows, int ny,
                              int lanes, int columns, float* im, float* gx, float* gy) {
    for (int r = 0; r < ny; ++r) {
        const std::size_t n = static_cast<std::size_t>(r) * static_cast<std::size_t>(lanes);
        if (consecutive) filterRow<true>(p, cols, rows, r, columns, im + n, gx + n, gy + n);
        else filterRow<false>(p, cols, rows, r, columns, im + n, gx + n, gy + n);
    }
}

// Asks for the cache lines of the texels a window around (px, py) reads
// from the W x H image img (a position outside reads nothing yet).
ZORV_INLINE void prefetchWindow(const std::uint8_t* img, long long pitch, int W, int H, float px, float py, int hw,
                                int hh, int margin) {
    if (!(px >= 0.0f && py >= 0.0f && px < static_cast<float>(W) && py < static_cast<float>(H))) return;
    const int x = static_cast<int>(px), y = static_cast<int>(py);
    const int x0 = x - hw - margin - 2 > 0 ? x - hw - margin - 2 : 0;
    const int x1 = x + hw + margin + 2 < W - 1 ? x + hw + margin + 2 : W - 1;
    const int y0 = y - hh - margin - 2 > 0 ? y - hh - margin - 2 : 0;
    const int y1 = y + hh + margin + 2 < H - 1 ? y + hh + margin + 2 : H - 1;
    for (int r = y0; r <= y1; ++r) {
        const std::uint8_t* row = img + r * pitch;
        for (int c = x0; c < x1; c += 64) __builtin_prefetch(row + c);
        __builtin_prefetch(row + x1);
    }
}

// The six sums of a step, one per lane of a vector (gxx, gxy, gyy, ex, ey,
// residue; the last two lanes are never read): each lane adds its term of
// one pixel after another in the generic order, so the six chains of
// dependent additions become one chain of vector additions and the terms
// are formed eight pixels at a time.
typedef float StepSums __attribute__((vector_size(32)));
typedef int StepLanes __attribute__((vector_size(32)));

// a - b or a + b of eight floats from memory (no vector crosses a
// function boundary: the portable target passes none in registers).
ZORV_INLINE void lanesDifference(StepSums& out, const float* a, const float* b) {
    StepSums x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    out = x - y;
}
ZORV_INLINE void lanesSum(StepSums& out, const float* a, const float* b) {
    StepSums x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    out = x + y;
}

// Adds the six terms of the first n pixels (n <= nx columns of one window
// row, the filtered values of both frames in i1 ... gy2) to the sums, pixel
// by pixel: the terms of eight pixels in six vectors (one term each), turned
// into eight vectors (one pixel each) by unpacks, in-lane shuffles and
// half swaps.
ZORV_INLINE void addRowTerms(StepSums& sums, const float* i1, const float* gx1, const float* gy1, const float* i2,
                             const float* gx2, const float* gy2, int n) {
    for (int c = 0; c < n; c += 8) {
        StepSums diff, gx, gy;
        lanesDifference(diff, i1 + c, i2 + c);
        lanesSum(gx, gx1 + c, gx2 + c);
        lanesSum(gy, gy1 + c, gy2 + c);
        const StepSums t0 = gx * gx, t1 = gx * gy, t2 = gy * gy, t3 = diff * gx, t4 = diff * gy;
        const StepSums t5 = diff < 0.0f ? -diff : diff;
        // Pairs of terms: pixels 0, 1 | 4, 5 (lo) and 2, 3 | 6, 7 (hi).
        const StepLanes lo = {0, 8, 1, 9, 4, 12, 5, 13}, hi = {2, 10, 3, 11, 6, 14, 7, 15};
        const StepSums a0 = __builtin_shuffle(t0, t1, lo), a1 = __builtin_shuffle(t0, t1, hi);
        const StepSums b0 = __builtin_shuffle(t2, t3, lo), b1 = __builtin_shuffle(t2, t3, hi);
        const StepSums e0 = __builtin_shuffle(t4, t5, lo), e1 = __builtin_shuffle(t4, t5, hi);
        // Four terms of pixels 0 | 4, 1 | 5, 2 | 6, 3 | 7; the last two of
        // pixels 1 | 5 and 3 | 7 moved to the front of their halves.
        const StepLanes first = {0, 1, 8, 9, 4, 5, 12, 13}, second = {2, 3, 10, 11, 6, 7, 14, 15};
        const StepLanes moved = {2, 3, 2, 3, 6, 7, 6, 7};
        const StepSums f0 = __builtin_shuffle(a0, b0, first), f1 = __builtin_shuffle(a0, b0, second);
        const StepSums f2 = __builtin_shuffle(a1, b1, first), f3 = __builtin_shuffle(a1, b1, second);
        const StepSums g1 = __builtin_shuffle(e0, moved), g3 = __builtin_shuffle(e1, moved);
        const StepLanes low = {0, 1, 2, 3, 8, 9, 10, 11}, high = {4, 5, 6, 7, 12, 13, 14, 15};
        const int m = n - c;
        sums += __builtin_shuffle(f0, e0, low);
        if (m > 1) sums += __builtin_shuffle(f1, g1, low);
        if (m > 2) sums += __builtin_shuffle(f2, e1, low);
        if (m > 3) sums += __builtin_shuffle(f3, g3, low);
        if (m > 4) sums += __builtin_shuffle(f0, e0, high);
        if (m > 5) sums += __builtin_shuffle(f1, g1, high);
        if (m > 6) sums += __builtin_shuffle(f2, e1, high);
        if (m > 7) sums += __builtin_shuffle(f3, g3, high);
    }
}

// Points [begin, end) of the level kernel k: k.track holds the level's
// parameters as the generic kernel gets them, k.image1 and k.image2 the
// level's 8-bit images (imageWidth x imageHeight, k.pitch bytes apart).
template <typename K>
ZORV_INLINE void trackFeatureItems(const K& k8, long begin, long end) {
    using Point = ZorvPointValue2D<float, float>;
    using Kernel = std::decay_t<decltype(k8.track)>;
    const Kernel& k = k8.track;
    const int W = k.imageWidth, H = k.imageHeight;
    const int hw = k.halfWidth, hh = k.halfHeight;
    const int nx = hw >= 0 ? 2 * hw + 1 : 0, ny = hh >= 0 ? 2 * hh + 1 : 0;
    const bool window = nx > 0 && ny > 0;   // an empty window reads nothing and sums to 0
    const int lanes = paddedColumns(nx);
    // The columns each row forms and each step's terms cover: the window's,
    // rounded up to 8 (the vectors of the narrower targets); the lanes past
    // them keep the zeros or the finite values of earlier points.
    const int used = (nx + 7) / 8 * 8;
    const std::size_t cells = static_cast<std::size_t>(lanes) * static_cast<std::size_t>(ny);
    // The first frame's filtered window and a row of the second's.
    std::vector<float> values(3 * cells + 3 * static_cast<std::size_t>(lanes));
    float* const i1 = values.data();
    float* const gx1 = i1 + cells;
    float* const gy1 = gx1 + cells;
    float* const i2 = gy1 + cells;
    float* const gx2 = i2 + lanes;
    float* const gy2 = gx2 + lanes;
    Taps cols, rows;
    cols.resize(lanes);
    rows.resize(ny);
    Patch first, second;
    constexpr int kMargin = 4;

    for (long i = begin; i < end; ++i) {
        // The windows of the next point are on their way while this one
        // is tracked.
        if (window && i + 1 < end) {
            const Point& n1 = k.features1[i + 1];
            const Point& n2 = k.features2[i + 1];
            prefetchWindow(k8.image1, k8.pitch, W, H, k.scale * n1.x, k.scale * n1.y, hw, hh, 0);
            prefetchWindow(k8.image2, k8.pitch, W, H, k.scale * n2.x, k.scale * n2.y, hw, hh, kMargin);
        }
        Point& f2 = k.features2[i];
        if (f2.val == -2.0f || f2.val == -4.0f) continue;
        const float p1x = k.scale * k.features1[i].x, p1y = k.scale * k.features1[i].y;
        float p2x = k.scale * f2.x, p2y = k.scale * f2.y;
        f2.val = -3.0f;
        if (k.outside(p1x, p1y) || k.outside(p2x, p2y)) {
            f2.val = -4.0f;
            continue;
        }
        if (window && k.iterations > 0) {
            const bool run = cols.set(p1x, hw, W);
            rows.set(p1y, hh, H);
            first.fill(k8.image1, k8.pitch, W, H, cols.i0[0], cols.i1[nx - 1], rows.i0[0], rows.i1[ny - 1], 0,
                       kLanes);
            filterWindow(first, cols, run, rows, ny, lanes, used, i1, gx1, gy1);
        }
        float residue = 0.0f;
        bool weak = false;
        for (int it = 0; it < k.iterations; ++it) {
            StepSums sums = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
            if (window) {
                const bool run = cols.set(p2x, hw, W);
                rows.set(p2y, hh, H);
                const int cA = cols.i0[0], cB = cols.i1[nx - 1], rA = rows.i0[0], rB = rows.i1[ny - 1];
                if (!second.covers(cA, cB, rA, rB))
                    second.fill(k8.image2, k8.pitch, W, H, cA, cB, rA, rB, kMargin, kLanes);
                // Row by row: the filtered values, then the terms of every
                // pixel added to the sums in the generic order.
                for (int r = 0; r < ny; ++r) {
                    const std::size_t n0 = static_cast<std::size_t>(r) * static_cast<std::size_t>(lanes);
                    if (run) filterRow<true>(second, cols, rows, r, used, i2, gx2, gy2);
                    else filterRow<false>(second, cols, rows, r, used, i2, gx2, gy2);
                    addRowTerms(sums, i1 + n0, gx1 + n0, gy1 + n0, i2, gx2, gy2, nx);
                }
            }
            const float gxx = sums[0], gxy = sums[1], gyy = sums[2], ex = sums[3], ey = sums[4];
            residue = sums[5];
            const typename Kernel::Step st = k.step(gxx, gxy, gyy, ex, ey, &p2x, &p2y, f2);
            if (st == Kernel::Step::Weak) {
                weak = true;
                break;
            }
            if (st == Kernel::Step::Converged) break;
        }
        if (!weak) k.finish(f2, p1x, p1y, p2x, p2y, residue);
    }
}

}  // namespace cvcpu
}  // namespace zorv

#endif  // !defined(__CUDACC__)
