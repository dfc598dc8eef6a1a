// zorvgt.h - geometry transforms: crop, flip, resize, transpose, and affine
// and perspective warps.
//
// Every operation queues its work on the stream it is given and returns
// without waiting.  dst must not be the source object
// (ZORV_INPLACE_OP_NOT_SUPPORTED, nothing written), except for the region
// form of rotate, which gives in place what it gives into another image.
// Resampling (resize, warps) follows the rules of the library's geometry
// primitives: pixel centres on integer coordinates,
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
// (x, y) is src pixel (y, x).  A transpose the primitive refuses gives
// ZORV_INTERNAL_CALL_ERROR.
ZORV_EXPORT ZorvStatus transpose(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream);

// Warps of 8U, 16U and 32F images with 1 or 3 channels.  dst is zero-filled
// first, then every pixel whose source position has a nearest source pixel
// inside the source is written.  An empty dst is created with the source's
// size and type; an allocated one may have any size.
//   warpAffine:          coeffs (2 rows) carry source positions to destination positions;
//   warpAffineBack:      coeffs carry destination pixels to the source positions they read;
//   warpPerspective:     as warpAffine with a 3 x 3 matrix (division by the third row);
//   warpPerspectiveBack: as warpAffineBack with a 3 x 3 matrix.
// A null `coeffs` gives ZORV_INVALID_ARG_ERROR and dst the source object
// ZORV_INPLACE_OP_NOT_SUPPORTED, before dst is created or filled; a failed
// creation gives its status.  A singular or non-finite matrix or an
// interpolation outside the enumeration gives ZORV_INTERNAL_CALL_ERROR
// (after the fill).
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
namespace zorv {
namespace rt {
// Four-component texel (uchar4, ushort4, float4 in CUDA terms); defined in
// the runtime's sampling header.  The three-channel rotation passes its
// temporary as Vec4<unsigned char>, Vec4<unsigned short> or Vec4<float>.
template <typename T>
struct Vec4;
}  // namespace rt

namespace geometryTransforms {

// Rotation by `angle` degrees about a source pixel.  With y growing
// downwards a positive angle turns the picture counter-clockwise as
// displayed; the map is cv::getRotationMatrix2D's (scale 1).  Each
// destination pixel reads the source at its inversely rotated position
// (x', y') through a bilinear filter whose texel centres lie at i + 0.5: it
// blends the four source pixels around (x' - 0.5, y' - 0.5) with weights of 8
// fractional bits, reading 0 outside the source; integer results are
// truncated.  So a rotation by 0 degrees gives the mean of each pixel and its
// upper and left neighbours, not a copy.  8U, 16U and 32F with 1 or 3
// channels, anything else ZORV_NOT_SUPPORTED_MODE_ERROR.  Three-channel
// rotations go through a four-channel copy of the source (the CPU backend
// reads the source in place and makes none) and wait for their work before
// returning; one-channel rotations do not wait.
//
// rotate: dst keeps its canvas.  An empty dst is created with the source's
// size and type; an allocated one must have the source's depth and channel
// count and may have any size.  `center` must be a pixel of the source and
// the angle finite (else ZORV_INVALID_ARG_ERROR); dst must not be src
// (ZORV_INPLACE_OP_NOT_SUPPORTED).
ZORV_EXPORT ZorvStatus rotate(const ZorvImage& src, ZorvImage& dst, const Zorv32f angle,
                              const ZorvPoint2D<int> center, const ZorvStream& stream);

// Rotation of the region `roi` only: dst becomes a copy of src (whatever it
// held before) whose region is replaced by the region rotated about `center`
// (relative to the region's corner) inside a canvas of the region's size;
// the region's corners that the turned content leaves are 0.  A region that
// leaves the source gives ZORV_INVALID_ROI_ERROR and a NaN or infinite angle
// ZORV_INVALID_ARG_ERROR (dst untouched); a centre outside the region
// ZORV_INVALID_ARG_ERROR (dst already a copy of src).
// The region is copied out on the default stream; the call waits for its
// work before returning.
ZORV_EXPORT ZorvStatus rotate(const ZorvImage& src, ZorvImage& dst, const Zorv32f angle,
                              const ZorvPoint2D<int> center, const ZorvRect& roi, const ZorvStream& stream);

// Rotation about the source's middle onto a canvas that holds all of the
// turned image: its integer bounding box plus one pixel (so 0 degrees adds 1
// to an even and 2 to an odd size), the source's middle in the canvas's
// middle.  dst is released and re-created with that size and the source's
// type, whatever it was; a failed creation gives ZORV_MEM_ALLOC_ERR.  A dst
// that already has that size and type is kept instead (its buffer and pitch
// stay; every pixel is written, and its channel order and data bits become
// a new image's), after the same wait for the device.  dst must not be src;
// a non-finite angle gives ZORV_INVALID_ARG_ERROR.
ZORV_EXPORT ZorvStatus rotateNoCrop(const ZorvImage& src, ZorvImage& dst, const Zorv32f angle,
                                    const ZorvStream& stream);

// Enlarges an 8-bit image (1 or 3 channels) by a frame of the given widths:
// dst is (width + taperLeft + taperRight) x (height + taperTop + taperBottom)
// with the source unchanged at (taperLeft, taperTop).  A frame pixel at
// distance d from the image fades from the image's nearest border pixel e
// toward the channel's mean m: e - (e - m) * d / (w / 2) while d <= w / 2
// (w the source width, halved in integers; the first frame column on the
// right and row at the bottom have d = 0 and repeat the border, the first
// column on the left and row at the top have d = 1), m beyond; truncated.
// Corners belong to one side each, pinwheel-wise: top-left to the left band,
// top-right to the top, bottom-right to the right, bottom-left to the bottom.
// An allocated dst must have the source's channels, depth and that size
// (else ZORV_NOT_SUPPORTED_MODE_ERROR); margins and both sums of opposite
// margins must stay below 32768 (else ZORV_INVALID_ARG_ERROR).  The means,
// the split into planes and the merge run on the default stream; the call
// waits for the device before each plane's frame.  Other depths give the
// mean's refusal or ZORV_TYPE_NOT_SUPPORTED_ERROR; a step that fails (the
// split, a plane's copy or frame, the merge) gives that step's status.
ZORV_EXPORT ZorvStatus taper(const ZorvImage& src, ZorvImage& dst, Zorv32u taperLeft, Zorv32u taperRight,
                             Zorv32u taperTop, Zorv32u taperBottom, const ZorvStream& stream);

}  // namespace geometryTransforms
}  // namespace zorv

// Rotation of a srcWidth x srcHeight image onto a dstWidth x dstHeight one
// (pitches in bytes) about `center`, translated by `rotationOffset` after
// the rotation.  T and depth: (unsigned char, 8), (unsigned short, 16),
// (float, 32).  The three-channel form first copies the source into `c4`, a
// four-channel buffer of at least the source's size with pitch c4Pitch
// (C4T = zorv::rt::Vec4<T>).  A source or c4 the filter cannot read (null,
// empty, a pitch shorter than the row or not a whole number of texels) gives
// ZORV_TEXTURE_BIND_ERROR, a null dst ZORV_NULL_POINTER_ERROR, a dst pitch
// shorter than its row ZORV_INVALID_ARG_ERROR, all before anything is
// queued; a launch the device refuses ZORV_CUDA_KERNEL_EXECUTION_ERROR.
template <typename T, int depth>
ZORV_EXPORT ZorvStatus zorv_rotate_c1(const T* src, T* dst, Zorv32s srcWidth, Zorv32s srcHeight, Zorv32s srcPitch,
                                      Zorv32s dstWidth, Zorv32s dstHeight, Zorv32s dstPitch, Zorv32f angle,
                                      ZorvPoint2D<int> center, ZorvPoint2D<float> rotationOffset,
                                      zorvStream_t stream);
template <typename T, typename C4T, int depth>
ZORV_EXPORT ZorvStatus zorv_rotate_c3(const T* src, T* dst, C4T* c4, Zorv32s srcWidth, Zorv32s srcHeight,
                                      Zorv32s srcPitch, Zorv32s dstWidth, Zorv32s dstHeight, Zorv32s dstPitch,
                                      Zorv32s c4Pitch, Zorv32f angle, ZorvPoint2D<int> center,
                                      ZorvPoint2D<float> rotationOffset, zorvStream_t stream);

// Launch entry of the channel-appending kernel: dst pixel (x, y) becomes the
// three samples of src pixel (x, y) and 0.  Pitches in elements of ST and of
// DT (= zorv::rt::Vec4<ST>).
template <typename ST, typename DT>
ZORV_EXPORT ZorvStatus kernel_append_channel(const ST* src, DT* dst, int width, int height, int spitch, int dpitch,
                                             zorvStream_t stream);

// Taper of one 8-bit plane toward meanVal (pitches in bytes): copies the
// source into the block of dst at (taperLeft, taperTop), waits for the
// device, then queues the frame on `stream`.  Refused before anything is
// written: a null pointer (ZORV_NULL_POINTER_ERROR), an empty source, a pitch
// shorter than its row or margins the 16-bit frame arithmetic cannot carry
// (ZORV_INVALID_ARG_ERROR), a dst of another size than the enlarged source
// (ZORV_NOT_SUPPORTED_MODE_ERROR).  A failed copy gives
// ZORV_MEMCPY_D2D_ERROR, a failed wait ZORV_INTERNAL_CALL_ERROR, a launch the
// device refuses ZORV_CUDA_KERNEL_EXECUTION_ERROR.
ZORV_EXPORT ZorvStatus zorv_taper_8uC1(Zorv8u* src, Zorv32s srcWidth, Zorv32s srcHeight, Zorv32s srcPitch,
                                       Zorv8u* dst, Zorv32s dstWidth, Zorv32s dstHeight, Zorv32s dstPitch,
                                       Zorv32u taperLeft, Zorv32u taperRight, Zorv32u taperTop,
                                       Zorv32u taperBottom, Zorv64f meanVal, zorvStream_t stream);

// Launch entry of the frame kernel over a width x height 8-bit image (pitch
// in bytes) whose block, inside margins left, right, top, bottom, already
// holds the source.
ZORV_EXPORT ZorvStatus taperKernel(Zorv8u* dst, int width, int height, int pitch, short left, short right, short top,
                                   short bottom, double mean, zorvStream_t stream);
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
