// zorval.h - arithmetic and logical operations (zorv::arithmeticLogical).
#pragma once

#include "zorvDefs.h"
#include "zorvCore.h"

// ================================================================== matrices
// A one-channel float image of width w and height h is the h x w matrix
// whose row i is image row i (row-major, rows at the image's pitch).
namespace zorv {
namespace arithmeticLogical {

// Inverse of a square matrix by LU factorisation with partial pivoting.
// dst: same type, height = src width, width = src height; an unallocated dst
// is created packed (row pitch 4 n bytes).  Waits for the device.
// ZORV_SINGULAR_MATRIX_ERROR when a pivot is exactly zero.
ZORV_EXPORT ZorvStatus invert(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream);
// Per-channel dot product of two ZORV_32FC1 or ZORV_32FC3 images of equal
// size into result[0] (to [2]); waits for the result.
ZORV_EXPORT ZorvStatus dot(const ZorvImage& src1, const ZorvImage& src2, ZorvScalar& result,
                           const ZorvStream& stream);
// C = A x B.  C must not be A or B.
ZORV_EXPORT ZorvStatus matMul(const ZorvImage& A, const ZorvImage& B, ZorvImage& C, const ZorvStream& stream);
// B = A^T x A when trans is true, A x A^T when false.  B must not be A.
ZORV_EXPORT ZorvStatus matMulTrans(const ZorvImage& A, ZorvImage& B, bool trans, const ZorvStream& stream);

}  // namespace arithmeticLogical
}  // namespace zorv

// Lower-level matrix functions: pitches in bytes.
// Inverts the n x n matrix at src_d (destroying it) into dst_d.
ZORV_EXPORT ZorvStatus zorv_invert_32fc1(float* src_d, float* dst_d, int n, int spitch, int dpitch,
                                         zorvStream_t stream);
// c (m x k) = a (m x n) x b (n x k).
ZORV_EXPORT ZorvStatus zorv_matmul_32fc1(float* a, float* b, float* c, int m, int n, int k, int ap, int bp, int cp,
                                         zorvStream_t stream);
// b (m x m) = a x a^T for a m x n.
ZORV_EXPORT ZorvStatus zorv_mat_mul_trans_32fc1(float* a, float* b, int m, int n, int ap, int bp,
                                                zorvStream_t stream);
// b (n x n) = a^T x a for a m x n.
ZORV_EXPORT ZorvStatus zorv_mat_trans_mul_32fc1(float* a, float* b, int m, int n, int ap, int bp,
                                                zorvStream_t stream);
// ================================================================== end of matrices
