// Resize through the resize primitive; equal sizes are a plain copy.
#include "zorvgt.h"
#include "zorvInternals.h"
#include "prims/zorvPrimsGeometry.h"

namespace {

template <typename T, int channels>
ZorvStatus resizeImage(T* src, T* dst, Zorv32s srcWidth, Zorv32s srcHeight, Zorv32s srcPitch, Zorv32s dstWidth,
                       Zorv32s dstHeight, Zorv32s dstPitch, ZorvInterpolationType mode, zorvStream_t stream) {
    if (srcWidth == dstWidth && srcHeight == dstHeight) {
        // The interpolation is not looked at here, nor the copy's result.
        const std::size_t row = static_cast<std::size_t>(srcWidth < 0 ? 0 : srcWidth) * channels * sizeof(T);
        zorv::rt::memcpy2DAsync(dst, static_cast<std::size_t>(dstPitch), src, static_cast<std::size_t>(srcPitch), row,
                                static_cast<std::size_t>(srcHeight < 0 ? 0 : srcHeight),
                                zorv::rt::CopyKind::DeviceToDevice, stream);
        return ZORV_SUCCESS;
    }
    namespace prims = zorv::prims;
    prims::setStream(stream);
    const prims::PrimStatus st = prims::resize<T, channels>(
        src, srcPitch, prims::Size{srcWidth, srcHeight}, prims::Rect{0, 0, srcWidth, srcHeight}, dst, dstPitch,
        prims::Size{dstWidth, dstHeight}, prims::Rect{0, 0, dstWidth, dstHeight}, interpolation_to_NPP(mode), stream);
    return st == prims::kSuccess ? ZORV_SUCCESS : ZORV_INTERNAL_CALL_ERROR;
}

}  // namespace

ZorvStatus zorv_resize_8u_c1(Zorv8u* src, Zorv8u* dst, Zorv32s srcWidth, Zorv32s srcHeight, Zorv32s srcPitch,
                             Zorv32s dstWidth, Zorv32s dstHeight, Zorv32s dstPitch, ZorvInterpolationType mode,
                             zorvStream_t stream) {
    return resizeImage<Zorv8u, 1>(src, dst, srcWidth, srcHeight, srcPitch, dstWidth, dstHeight, dstPitch, mode, stream);
}
ZorvStatus zorv_resize_8u_c3(Zorv8u* src, Zorv8u* dst, Zorv32s srcWidth, Zorv32s srcHeight, Zorv32s srcPitch,
                             Zorv32s dstWidth, Zorv32s dstHeight, Zorv32s dstPitch, ZorvInterpolationType mode,
                             zorvStream_t stream) {
    return resizeImage<Zorv8u, 3>(src, dst, srcWidth, srcHeight, srcPitch, dstWidth, dstHeight, dstPitch, mode, stream);
}
ZorvStatus zorv_resize_16u_c1(Zorv16u* src, Zorv16u* dst, Zorv32s srcWidth, Zorv32s srcHeight, Zorv32s srcPitch,
                              Zorv32s dstWidth, Zorv32s dstHeight, Zorv32s dstPitch, ZorvInterpolationType mode,
                              zorvStream_t stream) {
    return resizeImage<Zorv16u, 1>(src, dst, srcWidth, srcHeight, srcPitch, dstWidth, dstHeight, dstPitch, mode,
                                   stream);
}
ZorvStatus zorv_resize_16u_c3(Zorv16u* src, Zorv16u* dst, Zorv32s srcWidth, Zorv32s srcHeight, Zorv32s srcPitch,
                              Zorv32s dstWidth, Zorv32s dstHeight, Zorv32s dstPitch, ZorvInterpolationType mode,
                              zorvStream_t stream) {
    return resizeImage<Zorv16u, 3>(src, dst, srcWidth, srcHeight, srcPitch, dstWidth, dstHeight, dstPitch, mode,
                                   stream);
}
ZorvStatus zorv_resize_32f_c1(Zorv32f* src, Zorv32f* dst, Zorv32s srcWidth, Zorv32s srcHeight, Zorv32s srcPitch,
                              Zorv32s dstWidth, Zorv32s dstHeight, Zorv32s dstPitch, ZorvInterpolationType mode,
                              zorvStream_t stream) {
    return resizeImage<Zorv32f, 1>(src, dst, srcWidth, srcHeight, srcPitch, dstWidth, dstHeight, dstPitch, mode,
                                   stream);
}
ZorvStatus zorv_resize_32f_c3(Zorv32f* src, Zorv32f* dst, Zorv32s srcWidth, Zorv32s srcHeight, Zorv32s srcPitch,
                              Zorv32s dstWidth, Zorv32s dstHeight, Zorv32s dstPitch, ZorvInterpolationType mode,
                              zorvStream_t stream) {
    return resizeImage<Zorv32f, 3>(src, dst, srcWidth, srcHeight, srcPitch, dstWidth, dstHeight, dstPitch, mode,
                                   stream);
}

namespace zorv {
namespace geometryTransforms {

ZorvStatus resize(const ZorvImage& src, ZorvImage& dst, ZorvInterpolationType inter, const ZorvStream& stream) {
    // Never allocates: the destination's size is the request.
    if (!src.isInitialized() || !dst.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (&dst == &src) return ZORV_INPLACE_OP_NOT_SUPPORTED;
    const zorvStream_t s = __zorvStream(stream);
    if (src.channels() != dst.channels() || src.depth() != dst.depth()) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    const int sw = src.width(), sh = src.height(), sp = src.pitch();
    const int dw = dst.width(), dh = dst.height(), dp = dst.pitch();
    switch (src.type()) {
        case ZORV_8UC1:
            return zorv_resize_8u_c1(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), sw, sh, sp, dw, dh, dp, inter, s);
        case ZORV_8UC3:
            return zorv_resize_8u_c3(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), sw, sh, sp, dw, dh, dp, inter, s);
        case ZORV_16UC1:
            return zorv_resize_16u_c1(src.ptr<Zorv16u>(), dst.ptr<Zorv16u>(), sw, sh, sp, dw, dh, dp, inter, s);
        case ZORV_16UC3:
            return zorv_resize_16u_c3(src.ptr<Zorv16u>(), dst.ptr<Zorv16u>(), sw, sh, sp, dw, dh, dp, inter, s);
        case ZORV_32FC1:
            return zorv_resize_32f_c1(src.ptr<Zorv32f>(), dst.ptr<Zorv32f>(), sw, sh, sp, dw, dh, dp, inter, s);
        case ZORV_32FC3:
            return zorv_resize_32f_c3(src.ptr<Zorv32f>(), dst.ptr<Zorv32f>(), sw, sh, sp, dw, dh, dp, inter, s);
        default: return ZORV_TYPE_NOT_SUPPORTED_ERROR;
    }
}

}  // namespace geometryTransforms
}  // namespace zorv
