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
                           int dstHeight, int dstPitch, Zorv64f (*coeffs)[3], int mode) {
    const prims::Size size{srcWidth, srcHeight};
    const prims::Rect srcRoi{0, 0, srcWidth, srcHeight};
    const prims::Rect dstRoi{0, 0, dstWidth, dstHeight};
    switch (kind) {
        case WarpKind::Affine:
            return prims::warpAffine<T, channels>(src, size, srcPitch, srcRoi, dst, dstPitch, dstRoi, coeffs, mode);
        case WarpKind::AffineBack:
            return prims::warpAffineBack<T, channels>(src, size, srcPitch, srcRoi, dst, dstPitch, dstRoi, coeffs, mode);
        case WarpKind::Perspective:
            return prims::warpPerspective<T, channels>(src, size, srcPitch, srcRoi, dst, dstPitch, dstRoi, coeffs,
                                                       mode);
        default:
            return prims::warpPerspectiveBack<T, channels>(src, size, srcPitch, srcRoi, dst, dstPitch, dstRoi, coeffs,
                                                           mode);
    }
}

// The per-depth step: zero fill (not checked), the primitives' stream, the
// warp; anything but success from the primitive is ZORV_INTERNAL_CALL_ERROR.
template <typename T, int channels>
ZorvStatus warpStep(WarpKind kind, T* src, T* dst, int srcWidth, int srcHeight, int srcPitch, int dstWidth,
                    int dstHeight, int dstPitch, Zorv64f (*coeffs)[3], ZorvInterpolationType interp,
                    zorvStream_t stream) {
    const std::size_t row = static_cast<std::size_t>(dstWidth < 0 ? 0 : dstWidth) * channels * sizeof(T);
    zorv::rt::memset2DAsync(dst, static_cast<std::size_t>(dstPitch), 0, row,
                            static_cast<std::size_t>(dstHeight < 0 ? 0 : dstHeight), stream);
    prims::setStream(stream);
    const prims::PrimStatus st = callWarp<T, channels>(kind, src, srcWidth, srcHeight, srcPitch, dst, dstWidth,
                                                       dstHeight, dstPitch, coeffs, interpolation_to_NPP(interp));
    return st == prims::kSuccess ? ZORV_SUCCESS : ZORV_INTERNAL_CALL_ERROR;
}

#define ZORV_WARP_STEPS(name, kind)                                                                            \
    template <int channels>                                                                                    \
    ZorvStatus name##8u(Zorv8u* src, Zorv8u* dst, int srcWidth, int srcHeight, int srcPitch, int dstWidth,     \
                        int dstHeight, int dstPitch, Zorv64f (*coeffs)[3], ZorvInterpolationType interp,       \
                        zorvStream_t stream) {                                                                 \
        return warpStep<Zorv8u, channels>(kind, src, dst, srcWidth, srcHeight, srcPitch, dstWidth, dstHeight,  \
                                          dstPitch, coeffs, interp, stream);                                   \
    }                                                                                                          \
    template <int channels>                                                                                    \
    ZorvStatus name##16u(Zorv16u* src, Zorv16u* dst, int srcWidth, int srcHeight, int srcPitch, int dstWidth,  \
                         int dstHeight, int dstPitch, Zorv64f (*coeffs)[3], ZorvInterpolationType interp,      \
                         zorvStream_t stream) {                                                                \
        return warpStep<Zorv16u, channels>(kind, src, dst, srcWidth, srcHeight, srcPitch, dstWidth, dstHeight, \
                                           dstPitch, coeffs, interp, stream);                                  \
    }                                                                                                          \
    template <int channels>                                                                                    \
    ZorvStatus name##32f(Zorv32f* src, Zorv32f* dst, int srcWidth, int srcHeight, int srcPitch, int dstWidth,  \
                         int dstHeight, int dstPitch, Zorv64f (*coeffs)[3], ZorvInterpolationType interp,      \
                         zorvStream_t stream) {                                                                \
        return warpStep<Zorv32f, channels>(kind, src, dst, srcWidth, srcHeight, srcPitch, dstWidth, dstHeight, \
                                           dstPitch, coeffs, interp, stream);                                  \
    }

ZORV_WARP_STEPS(zorv_warp_affine_, WarpKind::Affine)
ZORV_WARP_STEPS(zorv_warp_affine_back_, WarpKind::AffineBack)
ZORV_WARP_STEPS(zorv_warp_perspective_, WarpKind::Perspective)
ZORV_WARP_STEPS(zorv_warp_perspective_back_, WarpKind::PerspectiveBack)
#undef ZORV_WARP_STEPS

// The steps of one operation, one per depth.
struct WarpSteps {
    ZorvStatus (*u8c1)(Zorv8u*, Zorv8u*, int, int, int, int, int, int, Zorv64f (*)[3], ZorvInterpolationType,
                       zorvStream_t);
    ZorvStatus (*u8c3)(Zorv8u*, Zorv8u*, int, int, int, int, int, int, Zorv64f (*)[3], ZorvInterpolationType,
                       zorvStream_t);
    ZorvStatus (*u16c1)(Zorv16u*, Zorv16u*, int, int, int, int, int, int, Zorv64f (*)[3], ZorvInterpolationType,
                        zorvStream_t);
    ZorvStatus (*u16c3)(Zorv16u*, Zorv16u*, int, int, int, int, int, int, Zorv64f (*)[3], ZorvInterpolationType,
                        zorvStream_t);
    ZorvStatus (*f32c1)(Zorv32f*, Zorv32f*, int, int, int, int, int, int, Zorv64f (*)[3], ZorvInterpolationType,
                        zorvStream_t);
    ZorvStatus (*f32c3)(Zorv32f*, Zorv32f*, int, int, int, int, int, int, Zorv64f (*)[3], ZorvInterpolationType,
                        zorvStream_t);
};

const WarpSteps kAffine{zorv_warp_affine_8u<1>,  zorv_warp_affine_8u<3>,  zorv_warp_affine_16u<1>,
                        zorv_warp_affine_16u<3>, zorv_warp_affine_32f<1>, zorv_warp_affine_32f<3>};
const WarpSteps kAffineBack{zorv_warp_affine_back_8u<1>,  zorv_warp_affine_back_8u<3>,  zorv_warp_affine_back_16u<1>,
                            zorv_warp_affine_back_16u<3>, zorv_warp_affine_back_32f<1>, zorv_warp_affine_back_32f<3>};
const WarpSteps kPerspective{zorv_warp_perspective_8u<1>,  zorv_warp_perspective_8u<3>,  zorv_warp_perspective_16u<1>,
                             zorv_warp_perspective_16u<3>, zorv_warp_perspective_32f<1>, zorv_warp_perspective_32f<3>};
const WarpSteps kPerspectiveBack{zorv_warp_perspective_back_8u<1>,  zorv_warp_perspective_back_8u<3>,
                                 zorv_warp_perspective_back_16u<1>, zorv_warp_perspective_back_16u<3>,
                                 zorv_warp_perspective_back_32f<1>, zorv_warp_perspective_back_32f<3>};

// The public road shared by the four operations.
ZorvStatus warpImage(const WarpSteps& steps, const ZorvImage& src, ZorvImage& dst, Zorv64f (*coeffs)[3],
                     ZorvInterpolationType interp, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    // The zero fill would erase the source before the warp reads it.
    if (&dst == &src) return ZORV_INPLACE_OP_NOT_SUPPORTED;
    const zorvStream_t s = __zorvStream(stream);
    if (!dst.isInitialized()) {
        (void)dst.create(src.size(), src.depth(), src.channels());  // a failure shows as a null destination below
    } else if (dst.depth() != src.depth() || dst.channels() != src.channels()) {
        return ZORV_NOT_SUPPORTED_MODE_ERROR;
    }
    const int sw = src.width(), sh = src.height(), sp = src.pitch();
    const int dw = dst.width(), dh = dst.height(), dp = dst.pitch();
    switch (src.type()) {
        case ZORV_8UC1:
            return steps.u8c1(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), sw, sh, sp, dw, dh, dp, coeffs, interp, s);
        case ZORV_8UC3:
            return steps.u8c3(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), sw, sh, sp, dw, dh, dp, coeffs, interp, s);
        case ZORV_16UC1:
            return steps.u16c1(src.ptr<Zorv16u>(), dst.ptr<Zorv16u>(), sw, sh, sp, dw, dh, dp, coeffs, interp, s);
        case ZORV_16UC3:
            return steps.u16c3(src.ptr<Zorv16u>(), dst.ptr<Zorv16u>(), sw, sh, sp, dw, dh, dp, coeffs, interp, s);
        case ZORV_32FC1:
            return steps.f32c1(src.ptr<Zorv32f>(), dst.ptr<Zorv32f>(), sw, sh, sp, dw, dh, dp, coeffs, interp, s);
        case ZORV_32FC3:
            return steps.f32c3(src.ptr<Zorv32f>(), dst.ptr<Zorv32f>(), sw, sh, sp, dw, dh, dp, coeffs, interp, s);
        default: return ZORV_NOT_SUPPORTED_MODE_ERROR;
    }
}

}  // namespace

namespace zorv {
namespace geometryTransforms {

ZorvStatus warpAffine(const ZorvImage& src, ZorvImage& dst, Zorv64f (*coeffs)[3], ZorvInterpolationType interp,
                      const ZorvStream& stream) {
    return warpImage(kAffine, src, dst, coeffs, interp, stream);
}
ZorvStatus warpAffineBack(const ZorvImage& src, ZorvImage& dst, Zorv64f (*coeffs)[3], ZorvInterpolationType interp,
                          const ZorvStream& stream) {
    return warpImage(kAffineBack, src, dst, coeffs, interp, stream);
}
ZorvStatus warpPerspective(const ZorvImage& src, ZorvImage& dst, Zorv64f (*coeffs)[3], ZorvInterpolationType interp,
                           const ZorvStream& stream) {
    return warpImage(kPerspective, src, dst, coeffs, interp, stream);
}
ZorvStatus warpPerspectiveBack(const ZorvImage& src, ZorvImage& dst, Zorv64f (*coeffs)[3], ZorvInterpolationType interp,
                               const ZorvStream& stream) {
    return warpImage(kPerspectiveBack, src, dst, coeffs, interp, stream);
}

}  // namespace geometryTransforms
}  // namespace zorv
