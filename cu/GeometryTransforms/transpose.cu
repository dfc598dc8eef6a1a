// Transpose through the transpose primitive.
#include "zorvgt.h"
#include "zorvInternals.h"
#include "prims/zorvPrimsGeometry.h"

namespace {

// Sets the primitives' stream and transposes the width x height source; a
// primitive that refuses (nothing is then queued) gives
// ZORV_INTERNAL_CALL_ERROR.
template <typename T, int channels>
ZorvStatus zorv_transpose(T* src, T* dst, int width, int height, int srcPitch, Zorv32u dstPitch, zorvStream_t stream) {
    zorv::prims::setStream(stream);
    const zorv::prims::PrimStatus st = zorv::prims::transpose<T, channels>(
        src, srcPitch, dst, static_cast<int>(dstPitch), zorv::prims::Size{width, height}, stream);
    return st == zorv::prims::kSuccess ? ZORV_SUCCESS : ZORV_INTERNAL_CALL_ERROR;
}

template <int channels>
ZorvStatus zorv_transpose_8u(Zorv8u* src, Zorv8u* dst, int width, int height, int srcPitch, Zorv32u dstPitch,
                             zorvStream_t stream) {
    return zorv_transpose<Zorv8u, channels>(src, dst, width, height, srcPitch, dstPitch, stream);
}
template <int channels>
ZorvStatus zorv_transpose_16u(Zorv16u* src, Zorv16u* dst, int width, int height, int srcPitch, Zorv32u dstPitch,
                              zorvStream_t stream) {
    return zorv_transpose<Zorv16u, channels>(src, dst, width, height, srcPitch, dstPitch, stream);
}
template <int channels>
ZorvStatus zorv_transpose_32f(Zorv32f* src, Zorv32f* dst, int width, int height, int srcPitch, Zorv32u dstPitch,
                              zorvStream_t stream) {
    return zorv_transpose<Zorv32f, channels>(src, dst, width, height, srcPitch, dstPitch, stream);
}

}  // namespace

namespace zorv {
namespace geometryTransforms {

ZorvStatus transpose(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (&dst == &src) return ZORV_INPLACE_OP_NOT_SUPPORTED;
    const zorvStream_t s = __zorvStream(stream);
    if (dst.isInitialized()) {
        if (src.width() != dst.height() || src.height() != dst.width()) return ZORV_INVALID_ARG_ERROR;
        if (dst.depth() != src.depth() || dst.channels() != src.channels()) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    } else {
        const ZorvStatus st = dst.create(src.height(), src.width(), src.depth(), src.channels());
        if (st != ZORV_SUCCESS) return st;
    }
    const int w = src.width(), h = src.height(), sp = src.pitch();
    const Zorv32u dp = static_cast<Zorv32u>(dst.pitch());
    switch (src.type()) {
        case ZORV_8UC1: return zorv_transpose_8u<1>(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), w, h, sp, dp, s);
        case ZORV_8UC3: return zorv_transpose_8u<3>(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), w, h, sp, dp, s);
        case ZORV_16UC1: return zorv_transpose_16u<1>(src.ptr<Zorv16u>(), dst.ptr<Zorv16u>(), w, h, sp, dp, s);
        case ZORV_16UC3: return zorv_transpose_16u<3>(src.ptr<Zorv16u>(), dst.ptr<Zorv16u>(), w, h, sp, dp, s);
        case ZORV_32FC1: return zorv_transpose_32f<1>(src.ptr<Zorv32f>(), dst.ptr<Zorv32f>(), w, h, sp, dp, s);
        case ZORV_32FC3: return zorv_transpose_32f<3>(src.ptr<Zorv32f>(), dst.ptr<Zorv32f>(), w, h, sp, dp, s);
        default: return ZORV_NOT_SUPPORTED_MODE_ERROR;
    }
}

}  // namespace geometryTransforms
}  // namespace zorv
