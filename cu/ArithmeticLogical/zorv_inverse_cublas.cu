// Inverse of a square float matrix by batched LU factorisation (a batch of
// one) and inversion from the factors.
#include <initializer_list>

#include "zorvInternals.h"
#include "zorval.h"
#include "blas/zorvBlas.h"

ZorvStatus zorv_invert_32fc1(float* src_d, float* dst_d, int n, int spitch, int dpitch, zorvStream_t stream) {
    namespace blas = zorv::blas;
    using zorv::rt::CopyKind;
    using zorv::rt::Error;
    blas::Handle handle = nullptr;
    if (blas::create(&handle) != blas::Status::Success) return ZORV_INTERNAL_FUNCTION_CALL_ERROR;

    ZorvStatus status = ZORV_SUCCESS;
    ZorvDeviceBuffer pivots, info, aPtr, cPtr;
    const int lda = spitch / 4, ldc = dpitch / 4;
    int hostInfo = 0;
    if (blas::setStream(handle, stream) != blas::Status::Success) {
        status = ZORV_INTERNAL_FUNCTION_CALL_ERROR;
    } else if (!pivots.alloc(static_cast<std::size_t>(n) * sizeof(int)) || !info.alloc(sizeof(int)) ||
               !aPtr.alloc(sizeof(float*))) {
        status = ZORV_MEM_ALLOC_ERR;
    } else if (zorv::rt::memcpy(aPtr.get(), &src_d, sizeof(float*), CopyKind::HostToDevice) != Error::Success) {
        status = ZORV_MEMCPY_H2D_ERROR;
    } else {
        const blas::Status f = blas::sgetrfBatched(handle, n, aPtr.as<float*>(), lda, pivots.as<int>(),
                                                   info.as<int>(), 1);
        // The copy of INFO waits for the factorisation.
        if (f != blas::Status::Success) status = ZORV_INTERNAL_FUNCTION_CALL_ERROR;
        else if (zorv::rt::memcpy(&hostInfo, info.get(), sizeof(int), CopyKind::DeviceToHost) != Error::Success)
            status = ZORV_MEMCPY_D2H_ERROR;
        else if (hostInfo > 0) status = ZORV_SINGULAR_MATRIX_ERROR;
    }
    if (status == ZORV_SUCCESS) {
        if (!cPtr.alloc(sizeof(float*))) {
            status = ZORV_MEM_ALLOC_ERR;
        } else if (zorv::rt::memcpy(cPtr.get(), &dst_d, sizeof(float*), CopyKind::HostToDevice) != Error::Success) {
            status = ZORV_MEMCPY_H2D_ERROR;
        } else if (blas::sgetriBatched(handle, n, aPtr.as<const float*>(), lda, pivots.as<int>(),
                                       cPtr.as<float*>(), ldc, info.as<int>(), 1) != blas::Status::Success) {
            status = ZORV_INTERNAL_FUNCTION_CALL_ERROR;
        } else if (zorv::rt::memcpy(&hostInfo, info.get(), sizeof(int), CopyKind::DeviceToHost) !=
                   Error::Success) {
            status = ZORV_MEMCPY_D2H_ERROR;   // the inversion's completion cannot be waited for
        }
    }
    // Everything is released on every path; a failed release is reported
    // only when nothing failed before it.
    bool freed = true;
    for (ZorvDeviceBuffer* b : {&aPtr, &cPtr, &pivots, &info}) freed = b->free() && freed;
    const bool destroyed = blas::destroy(handle) == blas::Status::Success;
    if (status == ZORV_SUCCESS && !freed) status = ZORV_MEMFREE_ERR;
    if (status == ZORV_SUCCESS && !destroyed) status = ZORV_INTERNAL_FUNCTION_CALL_ERROR;
    return status;
}

namespace zorv {
namespace arithmeticLogical {

ZorvStatus invert(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (src.type() != ZORV_32FC1) return ZORV_TYPE_NOT_SUPPORTED_ERROR;
    if (src.width() != src.height()) return ZORV_SIZE_ERROR;
    const int n = src.width();
    const int continuous_pitch = src.width() * src.depth() / 8;
    if (dst.isInitialized()) {
        if (dst.type() != src.type()) return ZORV_NOT_SUPPORTED_MODE_ERROR;
        if (dst.height() != src.width() || dst.width() != src.height()) return ZORV_SIZE_ERROR;
    } else {
        const ZorvStatus s = dst.create(n, n, continuous_pitch, 32, 1);
        if (s != ZORV_SUCCESS) return s;
    }
    // The factorisation works in place on a packed copy of the source.
    ZorvImage packed;
    if (packed.create(n, n, continuous_pitch, 32, 1) != ZORV_SUCCESS) return ZORV_MEM_ALLOC_ERR;
    ZorvStatus status = src.copyTo(packed, ZorvPoint2D<int>(0, 0), ZorvRect(0, 0, n, n), stream);
    if (status == ZORV_SUCCESS)
        status = zorv_invert_32fc1(packed.ptr<float>(), dst.ptr<float>(), n, continuous_pitch, dst.pitch(),
                                   __zorvStream(stream));
    const ZorvStatus released = packed.release();
    return status == ZORV_SUCCESS && released != ZORV_SUCCESS ? ZORV_MEMFREE_ERR : status;
}

}  // namespace arithmeticLogical
}  // namespace zorv
