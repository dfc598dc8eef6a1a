// The CPU backend's batched LU factorisation and inversion, written here in
// single precision with cuBLAS's semantics (see zorvBlas.h).  Each matrix of
// a batch is one thread of a launch, so the work is ordered on the stream
// like any kernel.
#include <new>

#include "zorvBlas.h"

namespace zorv {
namespace blas {

// Factorises and inverts batches of matrices on the CPU. A call checks its arguments, packs them
// into a kernel object and launches one single-thread block per matrix on the stream kept in the
// handle. The factorisation leaves L, U and the pivots in the caller's arrays and the inversion
// reads them there, so it has to run after the factorisation. Bad arguments come back at once as a
// Status, whereas a zero pivot shows only in the info array once the kernel has run.
struct Context {
    zorv::rt::Stream stream = nullptr;
};

namespace {

inline float absf(float v) { return v < 0.f ? -v : v; }

// P A = L U in place (unblocked, right-looking), as LAPACK's getf2.
struct kernel_blasGetrf {
    float* const* Aarray;
    int n, lda;
    int* pivots;
    int* info;
    void operator()(const ZorvThread& t) const {
        const int b = static_cast<int>(t.blockIdx.x);
        float* a = Aarray[b];
        // The offset is formed in 64 bits, since b * n can pass the range of int for a large
        // batch.
        int* piv = pivots + static_cast<long long>(b) * n;
        int firstZero = 0;
        for (int j = 0; j < n; ++j) {
            float* colj = a + static_cast<long long>(j) * lda;
            int p = j;
            float best = absf(colj[j]);
            // The strict comparison keeps the first of equal magnitudes: in a column 2, -2 the 2
            // stays the pivot. A NaN below the diagonal is not picked, as comparing with it is
            // false.
            for (int i = j + 1; i < n; ++i)
                if (absf(colj[i]) > best) {
                    best = absf(colj[i]);
                    p = i;
                }
            // Stored for a zero pivot too, so that the inversion can replay all n interchanges.
            piv[j] = p + 1;
            if (colj[p] != 0.f) {
                // Whole rows are swapped, including the multipliers already stored left of column
                // j, so that L matches the final row order.
                if (p != j)
                    for (int k = 0; k < n; ++k) {
                        float* col = a + static_cast<long long>(k) * lda;
                        const float tmp = col[j];
                        col[j] = col[p];
                        col[p] = tmp;
                    }
                // The swap has put the pivot on the diagonal. A column 2, 4 becomes 4, 2 with
                // pivot entry 2, and the multiplier stored below the diagonal is 2 * 0.25 = 0.5.
                const float r = 1.f / colj[j];
                for (int i = j + 1; i < n; ++i) colj[i] *= r;
            } else if (firstZero == 0) {
                // Kept 1-based so that 0 can mean no zero pivot; later zeros do not replace it.
                firstZero = j + 1;
            }
            // Subtracts column j's multipliers times row j from the columns to the right, which
            // leaves the next column ready for its pivot search.
            for (int k = j + 1; k < n; ++k) {
                float* colk = a + static_cast<long long>(k) * lda;
                const float u = colk[j];
                if (u != 0.f)
                    for (int i = j + 1; i < n; ++i) colk[i] -= colj[i] * u;
            }
        }
        info[b] = firstZero;
    }
};

// C = inv(A) from P A = L U: each column of C solves A x = e_k.
struct kernel_blasGetri {
    const float* const* Aarray;
    int n, lda;
    const int* pivots;
    float* const* Carray;
    int ldc;
    int* info;
    void operator()(const ZorvThread& t) const {
        const int b = static_cast<int>(t.blockIdx.x);
        const float* a = Aarray[b];
        float* c = Carray[b];
        const int* piv = pivots + static_cast<long long>(b) * n;
        // The whole diagonal is tested before C is written, so the divisions further down never
        // meet a zero.
        for (int i = 0; i < n; ++i)
            if (a[static_cast<long long>(i) * lda + i] == 0.f) {
                info[b] = i + 1;
                return;
            }
        // A is read again for each k after earlier columns of C were written, so the two must not
        // share memory.
        for (int k = 0; k < n; ++k) {
            float* x = c + static_cast<long long>(k) * ldc;
            for (int i = 0; i < n; ++i) x[i] = i == k ? 1.f : 0.f;
            for (int i = 0; i < n; ++i) {   // row interchanges in the order of the factorisation
                // With pivots 2, 2 the first step swaps rows 0 and 1 and the second does nothing,
                // turning e_0 = (1, 0) into (0, 1).
                const int p = piv[i] - 1;
                if (p != i) {
                    const float tmp = x[i];
                    x[i] = x[p];
                    x[p] = tmp;
                }
            }
            for (int j = 0; j < n; ++j) {   // L y = P e_k, unit diagonal
                const float yj = x[j];
                if (yj != 0.f)
                    for (int i = j + 1; i < n; ++i) x[i] -= a[static_cast<long long>(j) * lda + i] * yj;
            }
            for (int j = n - 1; j >= 0; --j) {   // U x = y
                x[j] /= a[static_cast<long long>(j) * lda + j];
                const float xj = x[j];
                if (xj != 0.f)
                    for (int i = 0; i < j; ++i) x[i] -= a[static_cast<long long>(j) * lda + i] * xj;
            }
        }
        info[b] = 0;
    }
};

// The handle is tested first, so a call with a null one does not use up an armed fault. The
// leading dimension must be at least 1 even when n is 0.
Status checkCall(Handle handle, int n, int lda, int batchSize) {
    if (!handle) return Status::NotInitialized;
    if (zorv::rt::faultHit(zorv::rt::Fault::BlasCall)) return Status::ExecutionFailed;
    if (n < 0 || lda < (n > 1 ? n : 1) || batchSize < 0) return Status::InvalidValue;
    return Status::Success;
}

template <typename K>
Status queue(Handle handle, int batchSize, const K& k) {
    // Nothing is launched for an empty batch or n of 0, so the info entries stay as they were.
    if (batchSize == 0 || k.n == 0) return Status::Success;
    return zorv::rt::launch(zorv::rt::Dim3(static_cast<unsigned int>(batchSize)), zorv::rt::Dim3(1), handle->stream,
                            k) == zorv::rt::Error::Success
               ? Status::Success
               : Status::ExecutionFailed;
}

}  // namespace

Status create(Handle* handle) {
    if (!handle) return Status::InvalidValue;
    if (zorv::rt::faultHit(zorv::rt::Fault::BlasCreate)) return Status::AllocFailed;
    *handle = new (std::nothrow) Context;
    return *handle ? Status::Success : Status::AllocFailed;
}

Status destroy(Handle handle) {
    if (!handle) return Status::NotInitialized;
    // Frees the handle only; the stream it refers to is left alone.
    delete handle;
    return Status::Success;
}

Status setStream(Handle handle, zorv::rt::Stream stream) {
    if (!handle) return Status::NotInitialized;
    if (zorv::rt::faultHit(zorv::rt::Fault::BlasSetStream)) return Status::InvalidValue;
    // Takes effect for later calls, as the stream is read when the work is launched.
    handle->stream = stream;
    return Status::Success;
}

Status sgetrfBatched(Handle handle, int n, float* const Aarray[], int lda, int* PivotArray, int* infoArray,
                     int batchSize) {
    const Status s = checkCall(handle, n, lda, batchSize);
    if (s != Status::Success) return s;
    // Tested even for an empty batch, so null arrays are refused there too.
    if (!Aarray || !PivotArray || !infoArray) return Status::InvalidValue;
    return queue(handle, batchSize, kernel_blasGetrf{Aarray, n, lda, PivotArray, infoArray});
}

Status sgetriBatched(Handle handle, int n, const float* const Aarray[], int lda, const int* PivotArray,
                     float* const Carray[], int ldc, int* infoArray, int batchSize) {
    const Status s = checkCall(handle, n, lda, batchSize);
    if (s != Status::Success) return s;
    if (ldc < (n > 1 ? n : 1)) return Status::InvalidValue;
    if (!Aarray || !PivotArray || !Carray || !infoArray) return Status::InvalidValue;
    return queue(handle, batchSize, kernel_blasGetri{Aarray, n, lda, PivotArray, Carray, ldc, infoArray});
}

}  // namespace blas
}  // namespace zorv
