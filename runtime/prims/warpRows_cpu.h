// warpRows_cpu.h - the CPU backend's row body of the linear warps (internal
// to warp.cu).
//
// Each destination row is done in two passes.  The first forms, for every
// pixel of the row, what the generic thread derives from its position (the
// source position in double precision, the coverage test, the floors, the
// clamped taps and the float weights), with nothing but arithmetic, so it
// runs in vector lanes.  The second reads the four taps of the covered
// pixels and blends them exactly as the thread does.  The values are the
// thread's, bit for bit.
#pragma once

#include <vector>

#include "zorvPrimsGeometryKernels.h"

namespace zorv {
namespace prims {
namespace geom {

struct WarpRowScratch {
    std::vector<int> c0, c1;          // element offsets of the left and right taps in their rows
    std::vector<long long> r0, r1;    // byte offsets of the upper and lower rows
    std::vector<float> a, b;
    std::vector<unsigned char> covered;
    explicit WarpRowScratch(int n)
        : c0(n), c1(n), r0(n), r1(n), a(n), b(n), covered(n) {}
};

template <typename K, typename T, int C, bool perspective>
ZORV_INLINE void warpLinearRows(const K& k, int y0, int y1) {
    const int n = k.width;
    WarpRowScratch s(n > 0 ? n : 1);
    int* __restrict c0 = s.c0.data();
    int* __restrict c1 = s.c1.data();
    long long* __restrict r0 = s.r0.data();
    long long* __restrict r1 = s.r1.data();
    float* __restrict wa = s.a.data();
    float* __restrict wb = s.b.data();
    unsigned char* __restrict cov = s.covered.data();
    const Source<T, C>& src = k.src;
    const double m00 = k.map.m[0][0], m01 = k.map.m[0][1], m02 = k.map.m[0][2];
    const double m10 = k.map.m[1][0], m11 = k.map.m[1][1], m12 = k.map.m[1][2];
    const double m20 = k.map.m[2][0], m21 = k.map.m[2][1], m22 = k.map.m[2][2];
    const double x0 = src.x0, x1 = src.x1, yy0 = src.y0, yy1 = src.y1;
    const long long pitch = src.pitch;
    for (int y = y0; y < y1; ++y) {
        const double Y = static_cast<double>(k.dstY + y);
        for (int x = 0; x < n; ++x) {
            const double X = static_cast<double>(k.dstX + x);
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
            ok = ok & (nx >= x0) & (nx <= x1) & (ny >= yy0) & (ny <= yy1);
            cov[x] = ok;
            // Inside the region the floors fit an int; outside, the values
            // are not used and 0 stands in.
            sx = ok ? sx : 0.0;
            sy = ok ? sy : 0.0;
            const double fx = floorD(sx), fy = floorD(sy);
            const int i = static_cast<int>(fx), j = static_cast<int>(fy);
            wa[x] = static_cast<float>(sx - fx);
            wb[x] = static_cast<float>(sy - fy);
            const int i0 = i < src.x0 ? src.x0 : (i > src.x1 ? src.x1 : i);
            const int i1 = i + 1 < src.x0 ? src.x0 : (i + 1 > src.x1 ? src.x1 : i + 1);
            const int j0 = j < src.y0 ? src.y0 : (j > src.y1 ? src.y1 : j);
            const int j1 = j + 1 < src.y0 ? src.y0 : (j + 1 > src.y1 ? src.y1 : j + 1);
            c0[x] = i0 * C;
            c1[x] = i1 * C;
            r0[x] = static_cast<long long>(j0) * pitch;
            r1[x] = static_cast<long long>(j1) * pitch;
        }
        T* __restrict out = pixelAt<T, C>(k.dst, k.dstPitch, k.dstX, k.dstY + y);
        for (int x = 0; x < n; ++x) {
            if (!cov[x]) continue;
            const float a = wa[x], b = wb[x];
            const T* p0 = reinterpret_cast<const T*>(src.base + r0[x]);
            const T* p1 = reinterpret_cast<const T*>(src.base + r1[x]);
            for (int c = 0; c < C; ++c) {
                const float top = (1.f - a) * static_cast<float>(p0[c0[x] + c]) + a * static_cast<float>(p0[c1[x] + c]);
                const float bottom =
                    (1.f - a) * static_cast<float>(p1[c0[x] + c]) + a * static_cast<float>(p1[c1[x] + c]);
                out[static_cast<long long>(x) * C + c] = Store<T>::apply((1.f - b) * top + b * bottom);
            }
        }
    }
}

}  // namespace geom
}  // namespace prims
}  // namespace zorv
