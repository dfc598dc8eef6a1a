// Affine and perspective warps through the warp primitives: the destination
// is zero-filled, then the primitive writes the pixels the map reaches.
#include "zorvgt.h"
#include "zorvInternals.h"
#include "prims/zorvPrimsGeometry.h"

namespace {

namespace prims = zorv::prims;

enum class WarpKind { Affine, AffineBack, Perspective, PerspectiveBack };

template <typename T, int channels>
prims::PrimStatus callWarp(WarpKind kind, const T* src, int srcWidth, int srcHeight, int srcPitch, T* dst, int dstWidth,
                           int dstHeight, int dstPitch, Zorv64f (*coeffs)[3], int mode, zorvStream_t stream) {
    const prims::Size size{srcWidth, srcHeight};
    const prims::Rect srcRoi{0, 0, srcWidth, srcHeight};
    const prims::Rect dstRoi{0, 0, dstWidth, dstHeight};
    switch (kind) {
        case WarpKind::Affine:
            return prims::warpAffine<T, channels>(src, size, srcPitch, srcRoi, dst, dstPitch, dstRoi, coeffs, mode,
                                                  stream);
        case WarpKind::AffineBack:
            return prims::warpAffineBack<T, channels>(src, size, srcPitch, srcRoi, dst, dstPitch, dstRoi, coeffs, mode,
                                                      stream);
        case WarpKind::Perspective:
            return prims::warpPerspective<T, channels>(src, size, srcPitch, srcRoi, dst, dstPitch, dstRoi, coeffs,
                                                       mode, stream);
        default:
            return prims::warpPerspectiveBack<T, channels>(src, size, srcPitch, srcRoi, dst, dstPitch, dstRoi, coeffs,
                                                           mode, stream);
    }
}

// The per-depth step: zero fill (not checked), the primitives' stream (set as
// well as passed), the warp; anything but success from the primitive is ZORV_INTERNAL_CALL_ERROR.
template <typename T, int channels>
ZorvStatus warpStep(WarpKind kind, T* src, T* dst, int srcWidth, int srcHeight, int srcPitch, int dstWidth,
                    int dstHeight, int dstPitch, Zorv64f (*coeffs)[3], ZorvInterpolationType interp,
                    zorvStream_t stream) {
    const std::size_t row = static_cast<std::size_t>(dstWidth < 0 ? 0 : dstWidth) * channels * sizeof(T);
    zorv::rt::memset2DAsync(dst, static_cast<std::size_t>(dstPitch), 0, row,
                            static_cast<std::size_t>(dstHeight < 0 ? 0 : dstHeight), stream);
    prims::setStream(stream);
    const prims::PrimStatus st = callWarp<T, channels>(kind, src, srcWidth, srcHeight, srcPitch, dst, dstWidth,
                                                       dstHeight, dstPitch, coeffs, interpolation_to_NPP(interp),
                                                       stream);
    return st == prims::kSuccess ? ZORV_SUCCESS : ZORV_INTERNAL_CALL_ERROR;
}

// The element type and channel count of a supported image type.
template <typename T, int C>
struct Pixel {
    using Elem = T;
    static constexpr int channels = C;
};

// f(Pixel<T, C>{}) for the six supported types, ZORV_NOT_SUPPORTED_MODE_ERROR
// for any other.
template <typename F>
ZorvStatus byType(ZorvType type, F&& f) {
    switch (type) {
        case ZORV_8UC1: return f(Pixel<Zorv8u, 1>{});
        case ZORV_8UC3: return f(Pixel<Zorv8u, 3>{});
        case ZORV_16UC1: return f(Pixel<Zorv16u, 1>{});
        case ZORV_16UC3: return f(Pixel<Zorv16u, 3>{});
        case ZORV_32FC1: return f(Pixel<Zorv32f, 1>{});
        case ZORV_32FC3: return f(Pixel<Zorv32f, 3>{});
        default: return ZORV_NOT_SUPPORTED_MODE_ERROR;
    }
}

// The public road shared by the four operations.  Everything that can be
// refused without the primitive is refused before the destination is
// created or filled.
ZorvStatus warpImage(WarpKind kind, const ZorvImage& src, ZorvImage& dst, Zorv64f (*coeffs)[3],
                     ZorvInterpolationType interp, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    // The zero fill would erase the source before the warp reads it.
    if (&dst == &src) return ZORV_INPLACE_OP_NOT_SUPPORTED;
    if (!coeffs) return ZORV_INVALID_ARG_ERROR;
    const zorvStream_t s = __zorvStream(stream);
    if (!dst.isInitialized()) {
        const ZorvStatus st = dst.create(src.size(), src.depth(), src.channels());
        if (st != ZORV_SUCCESS) return st;
        if (!dst.isInitialized()) return ZORV_MEM_ALLOC_ERR;
    } else if (dst.depth() != src.depth() || dst.channels() != src.channels()) {
        return ZORV_NOT_SUPPORTED_MODE_ERROR;
    }
    return byType(src.type(), [&](auto px) {
        using T = typename decltype(px)::Elem;
        return warpStep<T, decltype(px)::channels>(kind, src.ptr<T>(), dst.ptr<T>(), src.width(), src.height(),
                                                   src.pitch(), dst.width(), dst.height(), dst.pitch(), coeffs,
                                                   interp, s);
    });
}

}  // namespace

namespace zorv {
namespace geometryTransforms {

ZorvStatus warpAffine(const ZorvImage& src, ZorvImage& dst, Zorv64f (*coeffs)[3], ZorvInterpolationType interp,
                      const ZorvStream& stream) {
    return warpImage(WarpKind::Affine, src, dst, coeffs, interp, stream);
}
ZorvStatus warpAffineBack(const ZorvImage& src, ZorvImage& dst, Zorv64f (*coeffs)[3], ZorvInterpolationType interp,
                          const ZorvStream& stream) {
    return warpImage(WarpKind::AffineBack, src, dst, coeffs, interp, stream);
}
ZorvStatus warpPerspective(const ZorvImage& src, ZorvImage& dst, Zorv64f (*coeffs)[3], ZorvInterpolationType interp,
                           const ZorvStream& stream) {
    return warpImage(WarpKind::Perspective, src, dst, coeffs, interp, stream);
}
ZorvStatus warpPerspectiveBack(const ZorvImage& src, ZorvImage& dst, Zorv64f (*coeffs)[3], ZorvInterpolationType interp,
                               const ZorvStream& stream) {
    return warpImage(WarpKind::PerspectiveBack, src, dst, coeffs, interp, stream);
}

}  // namespace geometryTransforms
}  // namespace zorv
