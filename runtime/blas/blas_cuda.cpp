// The CUDA backend's batched LU factorisation and inversion: cuBLAS.
#include <cublas_v2.h>
#include <cuda_runtime.h>

#include "cuda/rtCuda.h"
#include "zorvBlas.h"

namespace zorv {
namespace blas {

// The handle is cuBLAS's own.
struct Context;

namespace {

// Context is only declared in this backend, so a Handle is a cuBLAS handle under another pointer
// type and must not be dereferenced.
inline cublasHandle_t native(Handle h) { return reinterpret_cast<cublasHandle_t>(h); }

// Translates by name, case by case; a cuBLAS code without a case here becomes InternalError.
inline Status fromCublas(cublasStatus_t s) {
    switch (s) {
        case CUBLAS_STATUS_SUCCESS: return Status::Success;
        case CUBLAS_STATUS_NOT_INITIALIZED: return Status::NotInitialized;
        case CUBLAS_STATUS_ALLOC_FAILED: return Status::AllocFailed;
        case CUBLAS_STATUS_INVALID_VALUE: return Status::InvalidValue;
        case CUBLAS_STATUS_ARCH_MISMATCH: return Status::ArchMismatch;
        case CUBLAS_STATUS_EXECUTION_FAILED: return Status::ExecutionFailed;
        case CUBLAS_STATUS_NOT_SUPPORTED: return Status::NotSupported;
        default: return Status::InternalError;
    }
}

}  // namespace

Status create(Handle* handle) {
    if (!handle) return Status::InvalidValue;
    if (zorv::rt::faultHit(zorv::rt::Fault::BlasCreate)) return Status::AllocFailed;
    // cuBLAS fills a local first, so the caller's handle is set to null when creation fails. The
    // two early returns above leave it untouched.
    cublasHandle_t h = nullptr;
    const Status s = fromCublas(cublasCreate_v2(&h));
    *handle = s == Status::Success ? reinterpret_cast<Handle>(h) : nullptr;
    return s;
}

Status destroy(Handle handle) {
    if (!handle) return Status::NotInitialized;
    return fromCublas(cublasDestroy_v2(native(handle)));
}

Status setStream(Handle handle, zorv::rt::Stream stream) {
    if (!handle) return Status::NotInitialized;
    // Comes after the null test, so only calls with a handle count towards an armed fault.
    if (zorv::rt::faultHit(zorv::rt::Fault::BlasSetStream)) return Status::InvalidValue;
    cudaStream_t s = nullptr;   // the CUDA stream behind the runtime's handle
    // cuBLAS needs the native stream, not the runtime's handle. When the lookup fails, cuBLAS is
    // not called and the stream set before stays in use.
    if (!zorv::rt::gpu::lookupStream(stream, &s)) return Status::InvalidValue;
    return fromCublas(cublasSetStream_v2(native(handle), s));
}

Status sgetrfBatched(Handle handle, int n, float* const Aarray[], int lda, int* PivotArray, int* infoArray,
                     int batchSize) {
    if (!handle) return Status::NotInitialized;
    if (zorv::rt::faultHit(zorv::rt::Fault::BlasCall)) return Status::ExecutionFailed;
    // Sizes and array pointers are passed on as given, so judging them is left to cuBLAS; only the
    // handle is tested here.
    return fromCublas(cublasSgetrfBatched(native(handle), n, Aarray, lda, PivotArray, infoArray, batchSize));
}

Status sgetriBatched(Handle handle, int n, const float* const Aarray[], int lda, const int* PivotArray,
                     float* const Carray[], int ldc, int* infoArray, int batchSize) {
    if (!handle) return Status::NotInitialized;
    if (zorv::rt::faultHit(zorv::rt::Fault::BlasCall)) return Status::ExecutionFailed;
    // Takes the same path as the factorisation, and expects its factors in Aarray and its pivots
    // in PivotArray.
    return fromCublas(
        cublasSgetriBatched(native(handle), n, Aarray, lda, PivotArray, Carray, ldc, infoArray, batchSize));
}

}  // namespace blas
}  // namespace zorv
