// Per-channel dot product of two float images (double results).
#include "zorvInternals.h"
#include "zorval.h"
#include "prims/zorvPrimsStats.h"

namespace {

// Allocates the primitive's scratch buffer for a width x height region.
template <int depth, int channels>
inline ZorvStatus zorv_dot_get_npp_scratch_buffer(int width, int height, ZorvDeviceBuffer& buffer) {
    static_assert(depth == 32, "float samples only");
    int size = 0;
    if (zorv::prims::dotProdGetBufferHostSize_32f64f<channels>(zorv::prims::Size{width, height}, &size) !=
        zorv::prims::kSuccess)
        return ZORV_INTERNAL_CALL_ERROR;
    return buffer.alloc(static_cast<std::size_t>(size)) ? ZORV_SUCCESS : ZORV_MEM_ALLOC_ERR;
}

// Each source is read with its own pitch.  The values reach `res` only when
// every step succeeded; every buffer is released on every path.
template <int channels>
inline ZorvStatus zorv_dot_32f(const Zorv32f* a, int pitchA, const Zorv32f* b, int pitchB, int w, int h,
                               Zorv64f* res, zorvStream_t stream) {
    ZorvDeviceBuffer scratch, result;
    ZorvStatus s = zorv_dot_get_npp_scratch_buffer<32, channels>(w, h, scratch);
    if (s != ZORV_SUCCESS) return s;
    if (!result.alloc(channels * sizeof(Zorv64f))) return ZORV_MEM_ALLOC_ERR;
    if (zorv::prims::dotProd_32f64f<channels>(a, pitchA, b, pitchB, zorv::prims::Size{w, h}, result.as<Zorv64f>(),
                                              scratch.as<Zorv8u>(), stream) != zorv::prims::kSuccess)
        return ZORV_INTERNAL_CALL_ERROR;
    if (zorv::rt::memcpyAsync(res, result.get(), channels * sizeof(Zorv64f), zorv::rt::CopyKind::DeviceToHost,
                              stream) != zorv::rt::Error::Success)
        return ZORV_MEMCPY_D2H_ERROR;
    zorv::rt::streamSynchronize(stream);   // the values are in `res` from here on
    const bool freedScratch = scratch.free();
    const bool freedResult = result.free();
    return freedScratch && freedResult ? ZORV_SUCCESS : ZORV_MEMFREE_ERR;
}

}  // namespace

namespace zorv {
namespace arithmeticLogical {

ZorvStatus dot(const ZorvImage& src1, const ZorvImage& src2, ZorvScalar& result, const ZorvStream& stream) {
    if (!src1.isInitialized() || !src2.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (src1.width() != src2.width() || src1.height() != src2.height() || src1.type() != src2.type())
        return ZORV_NOT_SUPPORTED_MODE_ERROR;
    const zorvStream_t s = __zorvStream(stream);
    const int w = src1.width(), h = src1.height();
    switch (src1.type()) {
        case ZORV_32FC1:
            zorv::prims::setStream(s);
            return zorv_dot_32f<1>(src1.ptr<Zorv32f>(), src1.pitch(), src2.ptr<Zorv32f>(), src2.pitch(), w, h,
                                   result.vals(), s);
        case ZORV_32FC3:
            zorv::prims::setStream(s);
            return zorv_dot_32f<3>(src1.ptr<Zorv32f>(), src1.pitch(), src2.ptr<Zorv32f>(), src2.pitch(), w, h,
                                   result.vals(), s);
        default: return ZORV_TYPE_NOT_SUPPORTED_ERROR;
    }
}

}  // namespace arithmeticLogical
}  // namespace zorv
