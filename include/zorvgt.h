// zorvgt.h - geometry transforms: crop, flip, resize, transpose, and affine
// and perspective warps.
//
// Every operation queues its work on the stream it is given and returns
// without waiting.  Resampling (resize, warps) follows the rules of the
// library's geometry primitives: pixel centres on integer coordinates,
// nearest, linear or cubic (parameter -0.75) interpolation chosen by
// ZorvInterpolationType, edge pixels repeated for neighbours outside the
// source, integer results rounded to nearest and clamped.
#pragma once

#include "zorvDefs.h"
#include "zorvCore.h"

namespace zorv {
namespace geometryTransforms {

// Cuts `top`, `bottom`, `left` and `right` pixels off the edges: dst receives
// the (width - left - right) x (height - top - bottom) block that starts at
// column `left`, row `top`, in its top-left corner.  Any type of depth 8, 16
// or 32; an allocated dst must have the source's depth and channel count and
// be at least the block's size.
ZORV_EXPORT ZorvStatus crop(const ZorvImage& src, ZorvImage& dst, const Zorv32s top, const Zorv32s bottom,
                            const Zorv32s left, const Zorv32s right, const ZorvStream& stream);

// Mirrors rows (ZORV_FLIP_UP_DOWN), columns (ZORV_FLIP_LEFT_RIGHT) or both.
// 8U, 16U and 32F with 1 or 3 channels; dst of the source's size and type
// (created when empty).
ZORV_EXPORT ZorvStatus flipImage(const ZorvImage& src, ZorvImage& dst, const ZorvFlipType type,
                                 const ZorvStream& stream);

// Scales src onto dst, which must be allocated: its size is the requested
// size.  Channel count and depth must agree.  Equal sizes copy the image.
ZORV_EXPORT ZorvStatus resize(const ZorvImage& src, ZorvImage& dst, ZorvInterpolationType inter,
                              const ZorvStream& stream);

// Swaps rows and columns: dst (height x width, created when empty) pixel
// (x, y) is src pixel (y, x).
ZORV_EXPORT ZorvStatus transpose(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream);

// Warps of 8U, 16U and 32F images with 1 or 3 channels.  dst is zero-filled
// first, then every pixel whose source position has a nearest source pixel
// inside the source is written.  An empty dst is created with the source's
// size and type; an allocated one may have any size.
//   warpAffine:          coeffs (2 rows) carry source positions to destination positions;
//   warpAffineBack:      coeffs carry destination pixels to the source positions they read;
//   warpPerspective:     as warpAffine with a 3 x 3 matrix (division by the third row);
//   warpPerspectiveBack: as warpAffineBack with a 3 x 3 matrix.
// A singular or non-finite matrix, a null `coeffs` or an interpolation
// outside the enumeration gives ZORV_INTERNAL_CALL_ERROR (after the fill).
ZORV_EXPORT ZorvStatus warpAffine(const ZorvImage& src, ZorvImage& dst, Zorv64f (*coeffs)[3],
                                  ZorvInterpolationType interp, const ZorvStream& stream);
ZORV_EXPORT ZorvStatus warpAffineBack(const ZorvImage& src, ZorvImage& dst, Zorv64f (*coeffs)[3],
                                      ZorvInterpolationType interp, const ZorvStream& stream);
ZORV_EXPORT ZorvStatus warpPerspective(const ZorvImage& src, ZorvImage& dst, Zorv64f (*coeffs)[3],
                                       ZorvInterpolationType interp, const ZorvStream& stream);
ZORV_EXPORT ZorvStatus warpPerspectiveBack(const ZorvImage& src, ZorvImage& dst, Zorv64f (*coeffs)[3],
                                           ZorvInterpolationType interp, const ZorvStream& stream);

}  // namespace geometryTransforms
}  // namespace zorv

// ===== rotation and taper
// ===== end of rotation and taper

// ---------------------------------------------------------------- lower level
// Flip of a width x height image of 1 or 3 channels; `pitch` (bytes) serves
// both images.  type 0 up-down, 1 left-right, 2 both; another type gives
// ZORV_NOT_SUPPORTED_MODE_ERROR.
template <int channels>
ZORV_EXPORT ZorvStatus zorv_flip_16u(Zorv16u* src, Zorv16u* dst, int width, int height, int pitch, ZorvFlipType type,
                                     zorvStream_t stream);
template <int channels>
ZORV_EXPORT ZorvStatus zorv_flip_32f(Zorv32f* src, Zorv32f* dst, int width, int height, int pitch, ZorvFlipType type,
                                     zorvStream_t stream);

// Resize of a srcWidth x srcHeight image onto a dstWidth x dstHeight one
// (pitches in bytes).  Equal sizes: one device-to-device copy, whatever the
// interpolation.  Otherwise the resize primitive; any failure of it gives
// ZORV_INTERNAL_CALL_ERROR.
ZORV_EXPORT ZorvStatus zorv_resize_8u_c1(Zorv8u* src, Zorv8u* dst, Zorv32s srcWidth, Zorv32s srcHeight,
                                         Zorv32s srcPitch, Zorv32s dstWidth, Zorv32s dstHeight, Zorv32s dstPitch,
                                         ZorvInterpolationType mode, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_resize_8u_c3(Zorv8u* src, Zorv8u* dst, Zorv32s srcWidth, Zorv32s srcHeight,
                                         Zorv32s srcPitch, Zorv32s dstWidth, Zorv32s dstHeight, Zorv32s dstPitch,
                                         ZorvInterpolationType mode, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_resize_16u_c1(Zorv16u* src, Zorv16u* dst, Zorv32s srcWidth, Zorv32s srcHeight,
                                          Zorv32s srcPitch, Zorv32s dstWidth, Zorv32s dstHeight, Zorv32s dstPitch,
                                          ZorvInterpolationType mode, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_resize_16u_c3(Zorv16u* src, Zorv16u* dst, Zorv32s srcWidth, Zorv32s srcHeight,
                                          Zorv32s srcPitch, Zorv32s dstWidth, Zorv32s dstHeight, Zorv32s dstPitch,
                                          ZorvInterpolationType mode, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_resize_32f_c1(Zorv32f* src, Zorv32f* dst, Zorv32s srcWidth, Zorv32s srcHeight,
                                          Zorv32s srcPitch, Zorv32s dstWidth, Zorv32s dstHeight, Zorv32s dstPitch,
                                          ZorvInterpolationType mode, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_resize_32f_c3(Zorv32f* src, Zorv32f* dst, Zorv32s srcWidth, Zorv32s srcHeight,
                                          Zorv32s srcPitch, Zorv32s dstWidth, Zorv32s dstHeight, Zorv32s dstPitch,
                                          ZorvInterpolationType mode, zorvStream_t stream);
