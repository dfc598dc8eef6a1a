// zorval.h - arithmetic and logical operations (zorv::arithmeticLogical).
//
// Per-pixel arithmetic between images, constants and scalars with clamping
// to the output type, bitwise logic and shifts, single-input mathematics and
// range masks.  Every operation checks its arguments, creates an unallocated
// output, queues its work on the stream and returns without waiting.
//
// Below the operations come the exported launch entries of the per-pixel
// kernels: one function template per kernel template, named after it and
// taking the kernel's parameters followed by the stream.  Each launches its
// kernel on 16 x 16 blocks over width x height.  The library instantiates
// exactly the combinations its operations dispatch to; other combinations do
// not link.
//
// Threads: no operation keeps state between calls; host threads may run
// operations at once on their own destinations and streams.
#pragma once

#include "zorvDefs.h"
#include "zorvCore.h"

namespace zorv {
namespace arithmeticLogical {

// ------------------------------------------------------------------ image with image
// dst may be src1 or src2.  An unallocated dst gets the size and channels of
// src1 and the larger source depth; an allocated one selects the output type
// (allocate it wider to keep sums and products, float to keep negatives).
ZORV_EXPORT ZorvStatus add(const ZorvImage& src1, const ZorvImage& src2, ZorvImage& dst, const ZorvStream& stream);
ZORV_EXPORT ZorvStatus subtract(const ZorvImage& src1, const ZorvImage& src2, ZorvImage& dst,
                                const ZorvStream& stream);
ZORV_EXPORT ZorvStatus multiply(const ZorvImage& src1, const ZorvImage& src2, ZorvImage& dst,
                                const ZorvStream& stream);
ZORV_EXPORT ZorvStatus divide(const ZorvImage& src1, const ZorvImage& src2, ZorvImage& dst,
                              const ZorvStream& stream);
ZORV_EXPORT ZorvStatus absDiff(const ZorvImage& src1, const ZorvImage& src2, ZorvImage& dst,
                               const ZorvStream& stream);

// ------------------------------------------------------------------ image with a number
// The number stands right of add and multiply and left of subtract and
// divide. Image minus v is add of -v; image over v has no form here: the
// `/` and `/=` operators on ZorvImage divide by a number through the
// image-by-image divide, correctly rounded like it.
// The number is rounded to float; a scalar gives one value per channel.
ZORV_EXPORT ZorvStatus add(const ZorvImage& src, Zorv64f value, ZorvImage& dst, const ZorvStream& stream);
ZORV_EXPORT ZorvStatus subtract(Zorv64f value, const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream);
ZORV_EXPORT ZorvStatus multiply(const ZorvImage& src, Zorv64f value, ZorvImage& dst, const ZorvStream& stream);
ZORV_EXPORT ZorvStatus divide(Zorv64f value, const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream);
ZORV_EXPORT ZorvStatus add(const ZorvImage& src, const ZorvScalar& values, ZorvImage& dst,
                           const ZorvStream& stream);
ZORV_EXPORT ZorvStatus subtract(const ZorvScalar& values, const ZorvImage& src, ZorvImage& dst,
                                const ZorvStream& stream);
ZORV_EXPORT ZorvStatus multiply(const ZorvImage& src, const ZorvScalar& values, ZorvImage& dst,
                                const ZorvStream& stream);
ZORV_EXPORT ZorvStatus divide(const ZorvScalar& values, const ZorvImage& src, ZorvImage& dst,
                              const ZorvStream& stream);

// ------------------------------------------------------------------ logic and shifts
// Unsigned 8-bit and 16-bit images with 1 or 3 channels.  SHL saturates at
// the type's maximum; shift counts outside 0 to 31 give 0.
ZORV_EXPORT ZorvStatus AND(const ZorvImage& src1, const ZorvImage& src2, ZorvImage& dst, const ZorvStream& stream);
ZORV_EXPORT ZorvStatus OR(const ZorvImage& src1, const ZorvImage& src2, ZorvImage& dst, const ZorvStream& stream);
ZORV_EXPORT ZorvStatus XOR(const ZorvImage& src1, const ZorvImage& src2, ZorvImage& dst, const ZorvStream& stream);
ZORV_EXPORT ZorvStatus AND(const ZorvImage& src, const int value, ZorvImage& dst, const ZorvStream& stream);
ZORV_EXPORT ZorvStatus OR(const ZorvImage& src, const int value, ZorvImage& dst, const ZorvStream& stream);
ZORV_EXPORT ZorvStatus XOR(const ZorvImage& src, const int value, ZorvImage& dst, const ZorvStream& stream);
ZORV_EXPORT ZorvStatus NOT(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream);
ZORV_EXPORT ZorvStatus SHL(const ZorvImage& src, const int value, ZorvImage& dst, const ZorvStream& stream);
ZORV_EXPORT ZorvStatus SHR(const ZorvImage& src, const int value, ZorvImage& dst, const ZorvStream& stream);

// ------------------------------------------------------------------ single-input mathematics
// All but abs write a float image with the source's channels; abs keeps the
// source type.  floor, ceil and round take float images only.
ZORV_EXPORT ZorvStatus pow(const ZorvImage& src, const Zorv64f power, ZorvImage& dst, const ZorvStream& stream);
ZORV_EXPORT ZorvStatus exp(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream);
ZORV_EXPORT ZorvStatus abs(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream);
ZORV_EXPORT ZorvStatus sqrt(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream);
ZORV_EXPORT ZorvStatus cbrt(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream);
ZORV_EXPORT ZorvStatus floor(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream);
ZORV_EXPORT ZorvStatus ceil(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream);
ZORV_EXPORT ZorvStatus round(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream);

// ------------------------------------------------------------------ range mask
// dst: 255 where a pixel lies in [rangeMin, rangeMax] (any channel for three
// channels), 0 elsewhere; created as ZORV_8UC1.  Only a ZORV_8UC1 source may
// be its own destination.
ZORV_EXPORT ZorvStatus inRange(const ZorvImage& src, const Zorv32f rangeMin, const Zorv32f rangeMax, ZorvImage& dst,
                               const ZorvStream& stream);

// Lower-level range mask: spitch in elements of T, dpitch in bytes.  The
// bounds are converted to T (integer T: truncated to an unsigned 32-bit
// value, low bits kept).  T is Zorv8u, Zorv16u or Zorv32f, channels 1 or 3.
template <typename T, int channels>
ZORV_EXPORT ZorvStatus zorv_inRange(const T* src, Zorv8u* dst, int width, int height, int spitch, int dpitch,
                                    const Zorv32f minVal, const Zorv32f maxVal, zorvStream_t stream);

// ------------------------------------------------------------------ kernel launch entries
// Pitches in elements of the image they describe.  Sample c of pixel (x, y)
// is element y * pitch + x * channels + c.  Operation codes (`opcode`):
// 0 add, 1 subtract, 2 multiply, 3 divide, 4 AND, 5 OR, 6 XOR, 8 pow,
// 9 absolute difference, 10 SHL, 11 SHR, 12 exp, 13 abs, 14 sqrt, 15 cbrt,
// 20 floor, 21 ceil, 22 round.  minVal/maxVal (dstMin/dstMax) and saturate
// give the destination's clamp: 0-255 for Zorv8u, 0-65535 for Zorv16u, none
// (0, 0, false) for Zorv32f.

// All three images of T, addressed with one pitch.
template <typename T, int channels, int minVal, int maxVal, int opcode, bool saturate>
ZORV_EXPORT ZorvStatus kernel_arithmetic_st(const T* src1, const T* src2, T* dst, int width, int height, int pitch,
                                            zorvStream_t stream);
// Sources of T1 (both addressed with srcPitch), destination of T2.
template <typename T1, typename T2, int channels, int dstMin, int dstMax, int opcode, bool saturate>
ZORV_EXPORT ZorvStatus kernel_arithmetic_dt(const T1* src1, const T1* src2, T2* dst, int width, int height,
                                            int srcPitch, int dstPitch, zorvStream_t stream);
// Sources of T1 and T2, destination of T3, each with its own pitch.
template <typename T1, typename T2, typename T3, int channels, int dstMin, int dstMax, int opcode, bool saturate>
ZORV_EXPORT ZorvStatus kernel_arithmetic_dt(const T1* src1, const T2* src2, T3* dst, int width, int height,
                                            int src1Pitch, int src2Pitch, int dstPitch, zorvStream_t stream);

// Image with one number; preconstant puts the number on the left.
template <typename T, int channels, int minVal, int maxVal, int opcode, bool saturate, bool preconstant>
ZORV_EXPORT ZorvStatus kernel_arithmetic_constant_st(const T* src, const Zorv32f val, T* dst, int width, int height,
                                                     int pitch, zorvStream_t stream);
template <typename T1, typename T2, int channels, int dstMin, int dstMax, int opcode, bool saturate, bool preconstant>
ZORV_EXPORT ZorvStatus kernel_arithmetic_constant_dt(const T1* src, const Zorv32f val, T2* dst, int width,
                                                     int height, int srcPitch, int dstPitch, zorvStream_t stream);

// Image with one number per channel (val3 is carried but not read).
template <typename T, int channels, int minVal, int maxVal, int opcode, bool saturate, bool preconstant>
ZORV_EXPORT ZorvStatus kernel_arithmetic_scalar_st(const T* src, const Zorv32f val0, const Zorv32f val1,
                                                   const Zorv32f val2, const Zorv32f val3, T* dst, int width,
                                                   int height, int pitch, zorvStream_t stream);
template <typename T1, typename T2, int channels, int dstMin, int dstMax, int opcode, bool saturate, bool preconstant>
ZORV_EXPORT ZorvStatus kernel_arithmetic_scalar_dt(const T1* src, const Zorv32f val0, const Zorv32f val1,
                                                   const Zorv32f val2, const Zorv32f val3, T2* dst, int width,
                                                   int height, int srcPitch, int dstPitch, zorvStream_t stream);

// Single input to float (exp, sqrt, cbrt, floor, ceil, round).
template <typename T, int channels, int opcode>
ZORV_EXPORT ZorvStatus kernel_arithmetic_siso(const T* src, Zorv32f* dst, int width, int height, int spitch,
                                              int dpitch, zorvStream_t stream);
// Single input to its own type (abs), one pitch for both images.
template <typename T, int channels, int minVal, int maxVal, int opcode, bool saturate>
ZORV_EXPORT ZorvStatus kernel_arithmetic_siso(const T* src, T* dst, int width, int height, int pitch,
                                              zorvStream_t stream);

// Bitwise logic and shifts; one pitch for every image.
template <typename T, int channels, int opcode, int maxVal>
ZORV_EXPORT ZorvStatus kernel_logical_b(const T* src1, const T* src2, T* dst, int width, int height, int pitch,
                                        zorvStream_t stream);
template <typename T, int channels, int opcode, int maxVal>
ZORV_EXPORT ZorvStatus kernel_logical_constant(const T* src, const int val, T* dst, int width, int height, int pitch,
                                               zorvStream_t stream);
template <typename T, int channels>
ZORV_EXPORT ZorvStatus kernel_not(const T* src, T* dst, int width, int height, int pitch, zorvStream_t stream);

// Range mask: spitch in elements, dpitch in bytes.
template <typename T, int channels>
ZORV_EXPORT ZorvStatus kernel_inRange_single(const T* src, Zorv8u* dst, int width, int height, int spitch,
                                             int dpitch, const T minVal, const T maxVal, zorvStream_t stream);

}  // namespace arithmeticLogical
}  // namespace zorv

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
