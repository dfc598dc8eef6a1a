// Affine and perspective warps, forward and back forms, on the primitives'
// current stream.
#include <cmath>

#include "zorvPrimsGeometry.h"
#include "zorvPrimsGeometryKernels.h"
#include "warpRows_cpu.h"

#include <type_traits>

namespace zorv {
namespace prims {

namespace {

// The map from destination pixels to source positions (row-major 3 x 3; the
// last row is 0 0 1 for an affine map).
struct BackMap {
    double m[3][3];
};

// One thread per pixel of the width x height destination region with corner
// (dstX, dstY).  The pixel is written when the nearest source pixel to its
// source position lies in the source region.
template <typename T, int C, int mode, bool perspective>
struct kernel_prim_warp {
    geom::Source<T, C> src;
    unsigned char* dst;
    long long dstPitch;
    int dstX, dstY;
    int width, height;
    BackMap map;
    ZORV_PIXEL_KERNEL;
    // Inlined into the CPU launcher's row loop, which is compiled once per
    // vector width (the floors and roundings become single instructions).
    ZORV_HD ZORV_INLINE void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const double X = static_cast<double>(dstX + x), Y = static_cast<double>(dstY + y);
        double sx = map.m[0][0] * X + map.m[0][1] * Y + map.m[0][2];
        double sy = map.m[1][0] * X + map.m[1][1] * Y + map.m[1][2];
        if constexpr (perspective) {
            const double w = map.m[2][0] * X + map.m[2][1] * Y + map.m[2][2];
            if (w == 0.0) return;
            sx = sx / w;
            sy = sy / w;
        }
        // Coverage, also the nearest pixel; NaN and far-away positions fail
        // the comparisons.
        const double nx = geom::floorD(sx + 0.5), ny = geom::floorD(sy + 0.5);
        if (!(nx >= src.x0 && nx <= src.x1 && ny >= src.y0 && ny <= src.y1)) return;
        T* out = geom::pixelAt<T, C>(dst, dstPitch, dstX + x, dstY + y);
        if constexpr (mode == kInterNearest) {
            geom::sampleNearest(src, static_cast<int>(nx), static_cast<int>(ny), out);
        } else if constexpr (mode == kInterLinear) {
            geom::sampleLinear(src, sx, sy, out);
        } else {
            geom::sampleCubic(src, sx, sy, out);
        }
    }
#if !defined(__CUDACC__)
    // Linear: positions in vector lanes, then the taps (warpRows_cpu.h).
    template <int M = mode, typename std::enable_if<M == kInterLinear, int>::type = 0>
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        geom::warpLinearRows<kernel_prim_warp, T, C, perspective>(*this, y0, y1);
    }
#endif
};

bool finite(double v) { return std::isfinite(v); }

// Affine rows as a 3 x 3 map; false when not finite or singular.
bool affineMap(const double c[2][3], BackMap* out) {
    for (int r = 0; r < 2; ++r)
        for (int k = 0; k < 3; ++k) {
            if (!finite(c[r][k])) return false;
            out->m[r][k] = c[r][k];
        }
    out->m[2][0] = 0.0;
    out->m[2][1] = 0.0;
    out->m[2][2] = 1.0;
    const double det = c[0][0] * c[1][1] - c[0][1] * c[1][0];
    return det != 0.0 && finite(det);
}

bool perspectiveMap(const double c[3][3], BackMap* out) {
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) {
            if (!finite(c[r][k])) return false;
            out->m[r][k] = c[r][k];
        }
    const double(&m)[3][3] = out->m;
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    return det != 0.0 && finite(det);
}

// The inverse of an affine map (last row 0 0 1); false when singular.
bool invertAffine(BackMap* map) {
    const double(&m)[3][3] = map->m;
    const double det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    const double a = m[1][1] / det, b = -m[0][1] / det, d = -m[1][0] / det, e = m[0][0] / det;
    const double c = -(a * m[0][2] + b * m[1][2]), f = -(d * m[0][2] + e * m[1][2]);
    const BackMap inv{{{a, b, c}, {d, e, f}, {0.0, 0.0, 1.0}}};
    for (int r = 0; r < 2; ++r)
        for (int k = 0; k < 3; ++k)
            if (!finite(inv.m[r][k])) return false;
    *map = inv;
    return true;
}

// The inverse of a 3 x 3 map (adjugate over determinant); false when singular.
bool invertPerspective(BackMap* map) {
    const double(&m)[3][3] = map->m;
    double adj[3][3];
    adj[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    adj[0][1] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
    adj[0][2] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    adj[1][0] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    adj[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
    adj[1][2] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
    adj[2][0] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    adj[2][1] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
    adj[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    const double det = m[0][0] * adj[0][0] + m[0][1] * adj[1][0] + m[0][2] * adj[2][0];
    if (det == 0.0 || !finite(det)) return false;
    BackMap inv;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) {
            inv.m[r][k] = adj[r][k] / det;
            if (!finite(inv.m[r][k])) return false;
        }
    *map = inv;
    return true;
}

template <typename T, int C, int mode, bool perspective>
PrimStatus launchWarp(const T* pSrc, int nSrcStep, Rect s, T* pDst, int nDstStep, Rect d, const BackMap& map,
                      Stream stream) {
    kernel_prim_warp<T, C, mode, perspective> k;
    k.src = geom::Source<T, C>{
        reinterpret_cast<const unsigned char*>(pSrc), nSrcStep, s.x, s.y, s.x + s.width - 1, s.y + s.height - 1};
    k.dst = reinterpret_cast<unsigned char*>(pDst);
    k.dstPitch = nDstStep;
    k.dstX = d.x;
    k.dstY = d.y;
    k.width = d.width;
    k.height = d.height;
    k.map = map;
    const zorv::rt::Dim3 block(16, 16, 1);
    const zorv::rt::Dim3 grid((static_cast<unsigned int>(d.width) + 15u) / 16u,
                              (static_cast<unsigned int>(d.height) + 15u) / 16u, 1);
    return zorv::rt::launch(grid, block, stream, k) == zorv::rt::Error::Success ? kSuccess
                                                                                     : kCudaKernelExecutionError;
}

enum class Kind { Affine, AffineBack, Perspective, PerspectiveBack };

// Checks in the order: pointers, sizes, regions, steps, coefficients,
// interpolation.
template <typename T, int C>
PrimStatus warp(Kind kind, const T* pSrc, Size oSrcSize, int nSrcStep, Rect oSrcROI, T* pDst, int nDstStep,
                Rect oDstROI, const double* coeffs, int eInterpolation, Stream stream) {
    if (!pSrc || !pDst || !coeffs) return kNullPointerError;
    if (oSrcSize.width <= 0 || oSrcSize.height <= 0) return kSizeError;
    // The source region clipped to the image.
    const long long sx0 = oSrcROI.x > 0 ? oSrcROI.x : 0, sy0 = oSrcROI.y > 0 ? oSrcROI.y : 0;
    long long sx1 = static_cast<long long>(oSrcROI.x) + oSrcROI.width;
    long long sy1 = static_cast<long long>(oSrcROI.y) + oSrcROI.height;
    if (sx1 > oSrcSize.width) sx1 = oSrcSize.width;
    if (sy1 > oSrcSize.height) sy1 = oSrcSize.height;
    if (oSrcROI.width <= 0 || oSrcROI.height <= 0 || sx1 <= sx0 || sy1 <= sy0) return kRoiError;
    const Rect s{static_cast<int>(sx0), static_cast<int>(sy0), static_cast<int>(sx1 - sx0),
                 static_cast<int>(sy1 - sy0)};
    if (oDstROI.width <= 0 || oDstROI.height <= 0 || oDstROI.x < 0 || oDstROI.y < 0) return kRoiError;
    const long long px = static_cast<long long>(C) * static_cast<long long>(sizeof(T));
    const int sample = static_cast<int>(sizeof(T));
    if (nSrcStep <= 0 || nSrcStep < oSrcSize.width * px || nDstStep <= 0 ||
        nDstStep < (static_cast<long long>(oDstROI.x) + oDstROI.width) * px || nSrcStep % sample != 0 ||
        nDstStep % sample != 0)
        return kStepError;
    BackMap map;
    const bool perspective = kind == Kind::Perspective || kind == Kind::PerspectiveBack;
    bool ok = perspective ? perspectiveMap(reinterpret_cast<const double(*)[3]>(coeffs), &map)
                          : affineMap(reinterpret_cast<const double(*)[3]>(coeffs), &map);
    if (ok && kind == Kind::Affine) ok = invertAffine(&map);
    if (ok && kind == Kind::Perspective) ok = invertPerspective(&map);
    if (!ok) return kCoefficientError;
    if (eInterpolation != kInterNearest && eInterpolation != kInterLinear && eInterpolation != kInterCubic)
        return kInterpolationError;
    if (zorv::rt::faultHit(zorv::rt::Fault::Primitive)) return kCudaKernelExecutionError;
    if (perspective) {
        switch (eInterpolation) {
            case kInterNearest:
                return launchWarp<T, C, kInterNearest, true>(pSrc, nSrcStep, s, pDst, nDstStep, oDstROI, map, stream);
            case kInterLinear:
                return launchWarp<T, C, kInterLinear, true>(pSrc, nSrcStep, s, pDst, nDstStep, oDstROI, map, stream);
            default: return launchWarp<T, C, kInterCubic, true>(pSrc, nSrcStep, s, pDst, nDstStep, oDstROI, map, stream);
        }
    }
    switch (eInterpolation) {
        case kInterNearest:
            return launchWarp<T, C, kInterNearest, false>(pSrc, nSrcStep, s, pDst, nDstStep, oDstROI, map, stream);
        case kInterLinear:
            return launchWarp<T, C, kInterLinear, false>(pSrc, nSrcStep, s, pDst, nDstStep, oDstROI, map, stream);
        default: return launchWarp<T, C, kInterCubic, false>(pSrc, nSrcStep, s, pDst, nDstStep, oDstROI, map, stream);
    }
}

}  // namespace

template <typename T, int C>
PrimStatus warpAffine(const T* pSrc, Size oSrcSize, int nSrcStep, Rect oSrcROI, T* pDst, int nDstStep, Rect oDstROI,
                      const double aCoeffs[2][3], int eInterpolation, Stream stream) {
    return warp<T, C>(Kind::Affine, pSrc, oSrcSize, nSrcStep, oSrcROI, pDst, nDstStep, oDstROI,
                      aCoeffs ? aCoeffs[0] : nullptr, eInterpolation, stream);
}
template <typename T, int C>
PrimStatus warpAffineBack(const T* pSrc, Size oSrcSize, int nSrcStep, Rect oSrcROI, T* pDst, int nDstStep, Rect oDstROI,
                          const double aCoeffs[2][3], int eInterpolation, Stream stream) {
    return warp<T, C>(Kind::AffineBack, pSrc, oSrcSize, nSrcStep, oSrcROI, pDst, nDstStep, oDstROI,
                      aCoeffs ? aCoeffs[0] : nullptr, eInterpolation, stream);
}
template <typename T, int C>
PrimStatus warpPerspective(const T* pSrc, Size oSrcSize, int nSrcStep, Rect oSrcROI, T* pDst, int nDstStep,
                           Rect oDstROI, const double aCoeffs[3][3], int eInterpolation, Stream stream) {
    return warp<T, C>(Kind::Perspective, pSrc, oSrcSize, nSrcStep, oSrcROI, pDst, nDstStep, oDstROI,
                      aCoeffs ? aCoeffs[0] : nullptr, eInterpolation, stream);
}
template <typename T, int C>
PrimStatus warpPerspectiveBack(const T* pSrc, Size oSrcSize, int nSrcStep, Rect oSrcROI, T* pDst, int nDstStep,
                               Rect oDstROI, const double aCoeffs[3][3], int eInterpolation, Stream stream) {
    return warp<T, C>(Kind::PerspectiveBack, pSrc, oSrcSize, nSrcStep, oSrcROI, pDst, nDstStep, oDstROI,
                      aCoeffs ? aCoeffs[0] : nullptr, eInterpolation, stream);
}

#define ZORV_WARP_INSTANCES(T, C)                                                                                 \
    template PrimStatus warpAffine<T, C>(const T*, Size, int, Rect, T*, int, Rect, const double[2][3], int, Stream);      \
    template PrimStatus warpAffineBack<T, C>(const T*, Size, int, Rect, T*, int, Rect, const double[2][3], int, Stream);  \
    template PrimStatus warpPerspective<T, C>(const T*, Size, int, Rect, T*, int, Rect, const double[3][3], int, Stream); \
    template PrimStatus warpPerspectiveBack<T, C>(const T*, Size, int, Rect, T*, int, Rect, const double[3][3], int, Stream);
ZORV_WARP_INSTANCES(Zorv8u, 1)
ZORV_WARP_INSTANCES(Zorv8u, 3)
ZORV_WARP_INSTANCES(Zorv16u, 1)
ZORV_WARP_INSTANCES(Zorv16u, 3)
ZORV_WARP_INSTANCES(Zorv32f, 1)
ZORV_WARP_INSTANCES(Zorv32f, 3)
#undef ZORV_WARP_INSTANCES

#if !defined(__CUDACC__)
std::atomic<bool>& geom::warpNarrowOffsets() {
    static std::atomic<bool> allowed{true};
    return allowed;
}
std::atomic<bool>& geom::warpBlendWide() {
    static std::atomic<bool> allowed{true};
    return allowed;
}
std::atomic<bool>& geom::warpBytesWide() {
    static std::atomic<bool> allowed{true};
    return allowed;
}
#endif

}  // namespace prims
}  // namespace zorv
