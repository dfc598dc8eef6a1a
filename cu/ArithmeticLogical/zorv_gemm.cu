// Matrix products of one-channel float images: C = A x B, A x A^T and
// A^T x A.  One thread per output element with a plain loop over the shared
// dimension, accumulated in single precision; meant for small matrices.
#include "zorvInternals.h"
#include "zorval.h"

// c (m x k) = a (m x n) x b (n x k); pitches in elements.
template <typename T>
struct kernel_mat_mul {
    const T* a;
    const T* b;
    T* c;
    int m, n, k, ap, bp, cp;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= k || y >= m) return;
        T s = 0;
        for (int l = 0; l < n; ++l) s += a[static_cast<long long>(y) * ap + l] * b[static_cast<long long>(l) * bp + x];
        c[static_cast<long long>(y) * cp + x] = s;
    }
};

// b (m x m) = a x a^T for a m x n.
template <typename T>
struct kernel_aat {
    const T* a;
    T* b;
    int m, n, ap, bp;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= m || y >= m) return;
        T s = 0;
        for (int l = 0; l < n; ++l) s += a[static_cast<long long>(y) * ap + l] * a[static_cast<long long>(x) * ap + l];
        b[static_cast<long long>(y) * bp + x] = s;
    }
};

// b (n x n) = a^T x a for a m x n.
template <typename T>
struct kernel_ata {
    const T* a;
    T* b;
    int m, n, ap, bp;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= n || y >= n) return;
        T s = 0;
        for (int l = 0; l < m; ++l) s += a[static_cast<long long>(l) * ap + y] * a[static_cast<long long>(l) * ap + x];
        b[static_cast<long long>(y) * bp + x] = s;
    }
};

template struct kernel_mat_mul<float>;
template struct kernel_aat<float>;
template struct kernel_ata<float>;

ZorvStatus zorv_matmul_32fc1(float* a, float* b, float* c, int m, int n, int k, int ap, int bp, int cp,
                             zorvStream_t stream) {
    const dim3 block(16, 16);
    const dim3 grid((k + 15) / 16, (m + 15) / 16);
    return __zorvLaunch(grid, block, stream, kernel_mat_mul<float>{a, b, c, m, n, k, ap >> 2, bp >> 2, cp >> 2});
}

ZorvStatus zorv_mat_mul_trans_32fc1(float* a, float* b, int m, int n, int ap, int bp, zorvStream_t stream) {
    const dim3 block(16, 16);
    return __zorvLaunch(__zorvGetGrid(m, m, block), block, stream, kernel_aat<float>{a, b, m, n, ap >> 2, bp >> 2});
}

ZorvStatus zorv_mat_trans_mul_32fc1(float* a, float* b, int m, int n, int ap, int bp, zorvStream_t stream) {
    const dim3 block(16, 16);
    return __zorvLaunch(__zorvGetGrid(n, n, block), block, stream, kernel_ata<float>{a, b, m, n, ap >> 2, bp >> 2});
}

namespace {
// The destination is the source object itself, or shares its buffer.
inline bool sameImage(const ZorvImage& a, const ZorvImage& b) {
    return &a == &b || (a.isInitialized() && b.isInitialized() && a.ptr() == b.ptr());
}
}  // namespace

namespace zorv {
namespace arithmeticLogical {

ZorvStatus matMul(const ZorvImage& A, const ZorvImage& B, ZorvImage& C, const ZorvStream& stream) {
    if (!A.isInitialized() || !B.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    // Every output element reads a whole row of A and column of B.
    if (sameImage(C, A) || sameImage(C, B)) return ZORV_INPLACE_OP_NOT_SUPPORTED;
    if (A.width() != B.height()) return ZORV_SIZE_ERROR;
    if (A.type() != ZORV_32FC1) return ZORV_TYPE_NOT_SUPPORTED_ERROR;
    if (B.type() != A.type()) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    if (C.isInitialized()) {
        if (C.width() != B.width() || C.height() != A.height()) return ZORV_SIZE_ERROR;
        if (C.type() != A.type()) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    } else {
        const ZorvStatus s = C.create(B.width(), A.height(), A.type());
        if (s != ZORV_SUCCESS) return s;
    }
    return zorv_matmul_32fc1(A.ptr<float>(), B.ptr<float>(), C.ptr<float>(), A.height(), A.width(), B.width(),
                             A.pitch(), B.pitch(), C.pitch(), __zorvStream(stream));
}

ZorvStatus matMulTrans(const ZorvImage& A, ZorvImage& B, bool trans, const ZorvStream& stream) {
    if (!A.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (sameImage(B, A)) return ZORV_INPLACE_OP_NOT_SUPPORTED;
    if (A.type() != ZORV_32FC1) return ZORV_TYPE_NOT_SUPPORTED_ERROR;
    const int side = trans ? A.width() : A.height();
    if (B.isInitialized()) {
        if (B.type() != A.type()) return ZORV_NOT_SUPPORTED_MODE_ERROR;
        if (B.width() != side || B.height() != side) return ZORV_SIZE_ERROR;
    } else {
        const ZorvStatus s = B.create(side, side, A.type());
        if (s != ZORV_SUCCESS) return s;
    }
    const zorvStream_t s = __zorvStream(stream);
    return trans ? zorv_mat_trans_mul_32fc1(A.ptr<float>(), B.ptr<float>(), A.height(), A.width(), A.pitch(),
                                            B.pitch(), s)
                 : zorv_mat_mul_trans_32fc1(A.ptr<float>(), B.ptr<float>(), A.height(), A.width(), A.pitch(),
                                            B.pitch(), s);
}

}  // namespace arithmeticLogical
}  // namespace zorv
