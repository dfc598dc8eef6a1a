// warpRows_cpu.h - the CPU backend's row body of the linear warps (internal
// to warp.cu).
//
// A destination row is done in blocks of kWarpBlock pixels, each in three
// passes over small arrays that stay in the first-level cache:
//   1. positions: for every pixel of the block, what the generic thread
//      derives from its position (the source position in double precision,
//      the coverage test, the floors, the clamped taps and the float
//      weights), with nothing but arithmetic and selects, so it runs in
//      vector lanes;
//   2. taps: for each run of covered pixels, the two pairs of taps copied
//      into the upper and lower arrays of texelPairs_cpu.h (plain loads; the
//      only part that stays scalar);
//   3. blends: the thread's blend of the four taps, per sample in its
//      order, from those arrays, so it runs in vector lanes again.
// Every value is the thread's, bit for bit.  Uncovered pixels are not
// written.
#pragma once

#include <cstdint>

#include "texelPairs_cpu.h"
#include "zorvPrimsGeometryKernels.h"

namespace zorv {
namespace prims {
namespace geom {

constexpr int kWarpBlock = kPairBlock;

// Pass 1's results for one block.
struct WarpPositions {
    int covered[kWarpBlock];
    int step[kWarpBlock];    // elements from the left tap to the right one (0 or C)
    long long upper[kWarpBlock], lower[kWarpBlock];   // bytes from the base to the left taps
    float a[kWarpBlock], b[kWarpBlock];
};

// Pass 1 for pixels [x0, x0 + n) of row y: the generic thread's steps, with
// 0 standing in for the position of an uncovered pixel (whose values are
// not used; it keeps the floors inside an int and the taps inside the
// region).  Returns the number of covered pixels.
template <typename K, typename T, int C, bool perspective>
ZORV_INLINE int warpPositions(const K& k, int y, int x0, int n, WarpPositions& p) {
    const auto& src = k.src;
    const double m00 = k.map.m[0][0], m01 = k.map.m[0][1], m02 = k.map.m[0][2];
    const double m10 = k.map.m[1][0], m11 = k.map.m[1][1], m12 = k.map.m[1][2];
    const double m20 = k.map.m[2][0], m21 = k.map.m[2][1], m22 = k.map.m[2][2];
    const double lx = src.x0, hx = src.x1, ly = src.y0, hy = src.y1;
    const int ix0 = src.x0, ix1 = src.x1, iy0 = src.y0, iy1 = src.y1;
    const double Y = static_cast<double>(k.dstY + y);
    int* __restrict cov = p.covered;
    int* __restrict step = p.step;
    long long* __restrict upper = p.upper;
    long long* __restrict lower = p.lower;
    // The primitive's pitches are ints, so the row offsets are products of
    // two ints.
    const int pitch = static_cast<int>(src.pitch);
    float* __restrict wa = p.a;
    float* __restrict wb = p.b;
    int count = 0;
    for (int x = 0; x < n; ++x) {
        const double X = static_cast<double>(k.dstX + x0 + x);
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
        ok = ok & (nx >= lx) & (nx <= hx) & (ny >= ly) & (ny <= hy);
        cov[x] = ok ? 1 : 0;
        count += ok ? 1 : 0;
        sx = ok ? sx : 0.0;
        sy = ok ? sy : 0.0;
        const double fx = floorD(sx), fy = floorD(sy);
        const int i = static_cast<int>(fx), j = static_cast<int>(fy);
        wa[x] = static_cast<float>(sx - fx);
        wb[x] = static_cast<float>(sy - fy);
        const int i0 = i < ix0 ? ix0 : (i > ix1 ? ix1 : i);
        const int i1 = i + 1 < ix0 ? ix0 : (i + 1 > ix1 ? ix1 : i + 1);
        const int j0 = j < iy0 ? iy0 : (j > iy1 ? iy1 : j);
        const int j1 = j + 1 < iy0 ? iy0 : (j + 1 > iy1 ? iy1 : j + 1);
        const long long left = static_cast<long long>(i0 * C) * static_cast<long long>(sizeof(T));
        step[x] = (i1 - i0) * C;
        upper[x] = static_cast<long long>(j0) * pitch + left;
        lower[x] = static_cast<long long>(j1) * pitch + left;
    }
    return count;
}

template <typename T, int C>
using WarpTaps = TexelPairs<T, C>;

// Pass 2 for pixels [b, e): the taps' pairs.  A tap pair side by side is
// one move unless the move would read past the region's span (the first
// row's start to the end of the last row's last pixel); an edge pixel's
// pair (both taps clamped to one pixel) is copied sample by sample.
template <typename T, int C>
ZORV_INLINE void warpGather(const Source<T, C>& src, const WarpPositions& p, int b, int e, WarpTaps<T, C>& taps) {
    constexpr int S = WarpTaps<T, C>::kSlot;
    T* __restrict up = taps.up;
    T* __restrict lo = taps.lo;
    const std::uintptr_t end =
        reinterpret_cast<std::uintptr_t>(src.row(src.y1) + static_cast<long long>(src.x1 + 1) * C);
    // Rows a page or more apart: the pairs kPairAhead pixels on are
    // prefetched (a slanted row reads many such rows).
    const bool ahead = src.pitch >= 4096;
    for (int x = b; x < e; ++x) {
        if (ahead && x + kPairAhead < e) {
            __builtin_prefetch(src.base + p.upper[x + kPairAhead]);
            __builtin_prefetch(src.base + p.lower[x + kPairAhead]);
        }
        const T* u = reinterpret_cast<const T*>(src.base + p.upper[x]);
        const T* l = reinterpret_cast<const T*>(src.base + p.lower[x]);
        const int s = p.step[x];
        if (s == C && WarpTaps<T, C>::movable(l, end)) {
            WarpTaps<T, C>::copyPair(up + x * S, u);
            WarpTaps<T, C>::copyPair(lo + x * S, l);
            continue;
        }
        for (int c = 0; c < C; ++c) {
            up[x * S + c] = u[c];
            up[x * S + C + c] = u[s + c];
            lo[x * S + c] = l[c];
            lo[x * S + C + c] = l[s + c];
        }
    }
}

// Pass 3 for pixels [b, e): sampleLinear's blend, into out (the block's
// first pixel).
template <typename T, int C>
ZORV_INLINE void warpBlend(const WarpPositions& p, const WarpTaps<T, C>& taps, int b, int e, T* __restrict out) {
    constexpr int S = WarpTaps<T, C>::kSlot;
    const T* __restrict up = taps.up;
    const T* __restrict lo = taps.lo;
    const float* __restrict wa = p.a;
    const float* __restrict wb = p.b;
    for (int x = b; x < e; ++x) {
        const float a = wa[x], bw = wb[x];
        for (int c = 0; c < C; ++c) {
            const float top = (1.f - a) * static_cast<float>(up[x * S + c]) + a * static_cast<float>(up[x * S + C + c]);
            const float bottom =
                (1.f - a) * static_cast<float>(lo[x * S + c]) + a * static_cast<float>(lo[x * S + C + c]);
            out[x * C + c] = Store<T>::apply((1.f - bw) * top + bw * bottom);
        }
    }
}

template <typename K, typename T, int C, bool perspective>
ZORV_INLINE void warpLinearRows(const K& k, int y0, int y1) {
    WarpPositions p;
    WarpTaps<T, C> taps;
    for (int y = y0; y < y1; ++y) {
        for (int x0 = 0; x0 < k.width; x0 += kWarpBlock) {
            const int n = k.width - x0 < kWarpBlock ? k.width - x0 : kWarpBlock;
            T* out = pixelAt<T, C>(k.dst, k.dstPitch, k.dstX + x0, k.dstY + y);
            const int covered = warpPositions<K, T, C, perspective>(k, y, x0, n, p);
            if (covered == n) {
                warpGather<T, C>(k.src, p, 0, n, taps);
                warpBlend<T, C>(p, taps, 0, n, out);
                continue;
            }
            // Runs of covered pixels.
            for (int x = 0; x < n && covered > 0;) {
                while (x < n && !p.covered[x]) ++x;
                const int b = x;
                while (x < n && p.covered[x]) ++x;
                if (b == x) break;
                warpGather<T, C>(k.src, p, b, x, taps);
                warpBlend<T, C>(p, taps, b, x, out);
            }
        }
    }
}

}  // namespace geom
}  // namespace prims
}  // namespace zorv
