// zorvBlas.h - the dense linear algebra the library needs: batched LU
// factorisation with partial pivoting and inversion from it, with the
// contracts of cuBLAS's getrfBatched / getriBatched.
//
//   * matrices are column-major n x n with leading dimension lda (row-major
//     data handed over as it is is therefore seen transposed);
//   * Aarray / Carray are DEVICE arrays of batchSize device pointers;
//     PivotArray holds n pivots per matrix (1-based row numbers, LAPACK's
//     ipiv), infoArray one int per matrix, both in device memory;
//   * sgetrfBatched factorises in place: P A = L U, the pivot of column j the
//     first largest magnitude at or below the diagonal; info = i > 0 when
//     U(i, i) is exactly zero (the first such i; the factorisation is still
//     completed), 0 otherwise;
//   * sgetriBatched writes inv(A) into C from the factorisation; info = i > 0
//     when U(i, i) is exactly zero (C is then left unspecified);
//   * the work is queued on the handle's stream; the calls return once it is
//     queued.
// CPU backend: our own single-precision code, one matrix per launch thread.
// CUDA backend: cuBLAS.
#pragma once

#include "../zorvRuntime.h"

namespace zorv {
namespace blas {

enum class Status : int {
    Success = 0,
    NotInitialized = 1,
    AllocFailed = 3,
    InvalidValue = 7,
    ArchMismatch = 8,
    ExecutionFailed = 13,
    InternalError = 14,
    NotSupported = 15
};

struct Context;
typedef Context* Handle;

Status create(Handle* handle);
Status destroy(Handle handle);
Status setStream(Handle handle, zorv::rt::Stream stream);

Status sgetrfBatched(Handle handle, int n, float* const Aarray[], int lda, int* PivotArray, int* infoArray,
                     int batchSize);
Status sgetriBatched(Handle handle, int n, const float* const Aarray[], int lda, const int* PivotArray,
                     float* const Carray[], int ldc, int* infoArray, int batchSize);

}  // namespace blas
}  // namespace zorv
