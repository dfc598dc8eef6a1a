// zorvPrimsGeometryKernels.h - the sampling shared by the resize and warp
// primitives (internal to runtime/prims).  The rules are those documented in
// zorvPrimsGeometry.h.
#pragma once

#include <cmath>
#include <cstdint>

#include "../zorvKernel.h"
#include "zorvPrimsGeometry.h"

namespace zorv {
namespace prims {
namespace geom {

ZORV_HD ZORV_INLINE double floorD(double v) {
#if defined(__CUDA_ARCH__)
    return ::floor(v);
#else
    return std::floor(v);
#endif
}

// An interpolated value as stored in a sample of type T.
template <typename T>
struct Store;
template <>
struct Store<std::uint8_t> {
    ZORV_HD ZORV_INLINE static std::uint8_t apply(float v) {
        return dm::satCast<std::uint8_t>(dm::rint(v), 0.f, 255.f);
    }
};
template <>
struct Store<std::uint16_t> {
    ZORV_HD ZORV_INLINE static std::uint16_t apply(float v) {
        return dm::satCast<std::uint16_t>(dm::rint(v), 0.f, 65535.f);
    }
};
template <>
struct Store<float> {
    ZORV_HD ZORV_INLINE static float apply(float v) { return v; }
};

// The source region: pixels [x0, x1] x [y0, y1] of an image whose rows are
// `pitch` bytes apart.  Reads outside the region repeat its edge.
template <typename T, int C>
struct Source {
    const unsigned char* base;
    long long pitch;
    int x0, y0, x1, y1;

    ZORV_HD ZORV_INLINE const T* row(int y) const {
        return reinterpret_cast<const T*>(base + static_cast<long long>(y) * pitch);
    }
    ZORV_HD ZORV_INLINE int cx(int x) const { return x < x0 ? x0 : (x > x1 ? x1 : x); }
    ZORV_HD ZORV_INLINE int cy(int y) const { return y < y0 ? y0 : (y > y1 ? y1 : y); }
};

// Destination pixel (x, y) of an image whose rows are `pitch` bytes apart.
template <typename T, int C>
ZORV_HD ZORV_INLINE T* pixelAt(unsigned char* base, long long pitch, int x, int y) {
    return reinterpret_cast<T*>(base + static_cast<long long>(y) * pitch) + static_cast<long long>(x) * C;
}

// Nearest neighbour: pixel (ix, iy), which lies inside the region.
template <typename T, int C>
ZORV_HD ZORV_INLINE void sampleNearest(const Source<T, C>& s, int ix, int iy, T* out) {
    const T* p = s.row(iy) + static_cast<long long>(ix) * C;
    for (int c = 0; c < C; ++c) out[c] = p[c];
}

// Bilinear at (sx, sy); floor(sx) and floor(sy) must fit an int.
template <typename T, int C>
ZORV_HD ZORV_INLINE void sampleLinear(const Source<T, C>& s, double sx, double sy, T* out) {
    const double fx = floorD(sx), fy = floorD(sy);
    const int i = static_cast<int>(fx), j = static_cast<int>(fy);
    const float a = static_cast<float>(sx - fx), b = static_cast<float>(sy - fy);
    const long long i0 = static_cast<long long>(s.cx(i)) * C, i1 = static_cast<long long>(s.cx(i + 1)) * C;
    const T* r0 = s.row(s.cy(j));
    const T* r1 = s.row(s.cy(j + 1));
    for (int c = 0; c < C; ++c) {
        const float top = (1.f - a) * static_cast<float>(r0[i0 + c]) + a * static_cast<float>(r0[i1 + c]);
        const float bottom = (1.f - a) * static_cast<float>(r1[i0 + c]) + a * static_cast<float>(r1[i1 + c]);
        out[c] = Store<T>::apply((1.f - b) * top + b * bottom);
    }
}

// Cubic convolution weights of the taps at -1, 0, 1 and 2 from the position
// with fractional part f; they sum to 1.
ZORV_HD ZORV_INLINE void cubicWeights(float f, float w[4]) {
    const float d0 = 1.f + f, d1 = f, d2 = 1.f - f;  // distances of the first three taps
    w[0] = ((-0.75f * d0 + 3.75f) * d0 - 6.f) * d0 + 3.f;
    w[1] = (1.25f * d1 - 2.25f) * d1 * d1 + 1.f;
    w[2] = (1.25f * d2 - 2.25f) * d2 * d2 + 1.f;
    w[3] = 1.f - w[0] - w[1] - w[2];
}

// Bicubic at (sx, sy); floor(sx) and floor(sy) must fit an int.
template <typename T, int C>
ZORV_HD ZORV_INLINE void sampleCubic(const Source<T, C>& s, double sx, double sy, T* out) {
    const double fx = floorD(sx), fy = floorD(sy);
    const int i = static_cast<int>(fx), j = static_cast<int>(fy);
    float wx[4], wy[4];
    cubicWeights(static_cast<float>(sx - fx), wx);
    cubicWeights(static_cast<float>(sy - fy), wy);
    long long col[4];
    for (int k = 0; k < 4; ++k) col[k] = static_cast<long long>(s.cx(i - 1 + k)) * C;
    float acc[C];
    for (int c = 0; c < C; ++c) acc[c] = 0.f;
    for (int r = 0; r < 4; ++r) {
        const T* row = s.row(s.cy(j - 1 + r));
        for (int c = 0; c < C; ++c) {
            float h = 0.f;
            for (int k = 0; k < 4; ++k) h += wx[k] * static_cast<float>(row[col[k] + c]);
            acc[c] += wy[r] * h;
        }
    }
    for (int c = 0; c < C; ++c) out[c] = Store<T>::apply(acc[c]);
}

}  // namespace geom
}  // namespace prims
}  // namespace zorv
