// featureTrackItems_cpu.h - the CPU backend's body of the tracking kernel
// (internal to featureTrack.cu): ranges of feature points, each tracked as
// one thread of the generic kernel tracks it, with what does not change
// between Newton steps computed once.
//
// The generic thread reads six linearly filtered texels per window pixel
// and step.  Here:
//   * the three reads of the first frame (image, x and y gradient at the
//     fixed position p1 + offset) are taken once per point and level;
//   * the reads of the second frame at p2 + (ox, oy) share, per window
//     column, the texel index and 8-bit weight of bx = p2x + ox, and per
//     window row those of by = p2y + oy, exactly as the filter forms them;
//     the three images of that frame share them too;
//   * each filtered value is then the filter's own sum, in its order,
//     w00 t00 + w10 t10 + w01 t01 + w11 t11.
// The sums of the step run over the window in the generic order, so every
// point comes out bit for bit as the generic kernel leaves it.
#pragma once

#include <vector>

#include "zorvInternals.h"

namespace zorv {
namespace cvcpu {

// Per window column (or row): clamped texel indices of the two taps and
// the weight of the second.
struct Taps {
    std::vector<int> i0, i1;
    std::vector<float> w;
    void resize(int n) {
        i0.resize(static_cast<std::size_t>(n));
        i1.resize(static_cast<std::size_t>(n));
        w.resize(static_cast<std::size_t>(n));
    }
    // Taps of the positions base + o for o = -half .. half along an axis
    // of n texels, as the linear filter forms them.
    ZORV_INLINE void set(float base, int half, int n) {
        for (int o = -half, k = 0; o <= half; ++o, ++k) {
            const float c = base + o;
            const float cb = c - 0.5f;
            const int i = zorv::rt::sampling::floorIndex(cb);
            w[k] = zorv::rt::sampling::weight8(cb - zorv::dm::floor(cb));
            int a = i, b = i + 1;
            zorv::rt::sampling::ClampToEdge::index(a, n);
            zorv::rt::sampling::ClampToEdge::index(b, n);
            i0[k] = a;
            i1[k] = b;
        }
    }
};

template <typename View>
inline bool clampedFilter(const View& v) {
    return v.width > 0 && v.height > 0 && v.address == zorv::rt::AddressMode::Clamp &&
           v.filter == zorv::rt::FilterMode::Linear;
}

// Points [begin, end) of the tracking kernel k (its members and views as
// the generic thread reads them).
template <typename K>
ZORV_INLINE void trackFeatureItems(const K& k, long begin, long end) {
    using Point = ZorvPointValue2D<float, float>;
    const int hw = k.halfWidth, hh = k.halfHeight;
    const bool shortcut = hw >= 0 && hh >= 0 && clampedFilter(k.tex_image2) && clampedFilter(k.tex_gradX2) &&
                          clampedFilter(k.tex_gradY2) && k.tex_gradX2.width == k.tex_image2.width &&
                          k.tex_gradY2.width == k.tex_image2.width && k.tex_gradX2.height == k.tex_image2.height &&
                          k.tex_gradY2.height == k.tex_image2.height;
    if (!shortcut) {
        // Shapes this body does not cover: the generic thread per point.
        ZorvThread t;
        t.blockDim = zorv::rt::Dim3(1, 1, 1);
        t.threadIdx = zorv::rt::Dim3(0, 0, 0);
        for (long i = begin; i < end; ++i) {
            t.blockIdx = zorv::rt::Dim3(static_cast<unsigned int>(i), 0, 0);
            k(t);
        }
        return;
    }
    const int nx = 2 * hw + 1, ny = 2 * hh + 1;
    const std::size_t window = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
    std::vector<float> i1(window), gx1(window), gy1(window);
    Taps cols, rows;
    cols.resize(nx);
    rows.resize(ny);
    const int W = k.tex_image2.width, H = k.tex_image2.height;

    for (long i = begin; i < end; ++i) {
        Point& f2 = k.features2[i];
        if (f2.val == -2.0f || f2.val == -4.0f) continue;
        const float p1x = k.scale * k.features1[i].x, p1y = k.scale * k.features1[i].y;
        float p2x = k.scale * f2.x, p2y = k.scale * f2.y;
        f2.val = -3.0f;
        if (k.outside(p1x, p1y) || k.outside(p2x, p2y)) {
            f2.val = -4.0f;
            continue;
        }
        for (int oy = -hh, n = 0; oy <= hh; ++oy)
            for (int ox = -hw; ox <= hw; ++ox, ++n) {
                const float ax = p1x + ox, ay = p1y + oy;
                i1[n] = k.tex_image1(ax, ay);
                gx1[n] = k.tex_gradX1(ax, ay);
                gy1[n] = k.tex_gradY1(ax, ay);
            }
        float residue = 0.0f;
        bool weak = false;
        for (int it = 0; it < k.iterations; ++it) {
            cols.set(p2x, hw, W);
            rows.set(p2y, hh, H);
            float gxx = 0.0f, gxy = 0.0f, gyy = 0.0f, ex = 0.0f, ey = 0.0f;
            residue = 0.0f;
            for (int r = 0, n = 0; r < ny; ++r) {
                const float b = rows.w[r];
                const float* im0 = k.tex_image2.row(rows.i0[r]);
                const float* im1 = k.tex_image2.row(rows.i1[r]);
                const float* gx0 = k.tex_gradX2.row(rows.i0[r]);
                const float* gxr1 = k.tex_gradX2.row(rows.i1[r]);
                const float* gy0 = k.tex_gradY2.row(rows.i0[r]);
                const float* gyr1 = k.tex_gradY2.row(rows.i1[r]);
                for (int c = 0; c < nx; ++c, ++n) {
                    const float a = cols.w[c];
                    const int u0 = cols.i0[c], u1 = cols.i1[c];
                    const float w00 = (1.0f - a) * (1.0f - b), w10 = a * (1.0f - b);
                    const float w01 = (1.0f - a) * b, w11 = a * b;
                    float v = w00 * im0[u0];
                    v = v + w10 * im0[u1];
                    v = v + w01 * im1[u0];
                    const float im2 = v + w11 * im1[u1];
                    v = w00 * gx0[u0];
                    v = v + w10 * gx0[u1];
                    v = v + w01 * gxr1[u0];
                    const float gx2 = v + w11 * gxr1[u1];
                    v = w00 * gy0[u0];
                    v = v + w10 * gy0[u1];
                    v = v + w01 * gyr1[u0];
                    const float gy2 = v + w11 * gyr1[u1];
                    const float diff = i1[n] - im2;
                    const float gx = gx1[n] + gx2;
                    const float gy = gy1[n] + gy2;
                    gxx += gx * gx;
                    gxy += gx * gy;
                    gyy += gy * gy;
                    ex += diff * gx;
                    ey += diff * gy;
                    residue += diff < 0.0f ? -diff : diff;
                }
            }
            const auto st = k.step(gxx, gxy, gyy, ex, ey, &p2x, &p2y, f2);
            if (st == K::Step::Weak) {
                weak = true;
                break;
            }
            if (st == K::Step::Converged) break;
        }
        if (!weak) k.finish(f2, p1x, p1y, p2x, p2y, residue);
    }
}

}  // namespace cvcpu
}  // namespace zorv
