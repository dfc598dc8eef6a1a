// zorvco.h - colour operations: colour-space conversions, Bayer
// demosaicing, levels, colour balance and channel mixing, lookup tables,
// border masks, colour picking, dehazing and the rest of the colour family.
//
// Every operation queues its work on the stream it is given and returns
// without waiting, unless its notes say otherwise.  An empty destination is
// created with the shape the operation derives from its source; an
// allocated one keeps its buffer and must have the stated shape.  The
// lower-level zorv_* functions take raw device pointers, sizes in pixels,
// row pitches in bytes and a stream handle.
#pragma once

#include <cstddef>

#include "zorvDefs.h"
#include "zorvCore.h"

namespace zorv {
namespace colorOperations {

// ---------------------------------------------------------------- gray, YUV, YCbCr
// Three-channel conversions pick their kernel from one image's channel order
// (RGB or BGR; the four-channel gray conversion RGBA or BGRA); any other
// order writes nothing and still returns ZORV_SUCCESS.  Integer results are
// clamped to the sample range and truncated toward zero.

// gray = 0.299 R + 0.587 G + 0.114 B of a 3- or 4-channel 8U, 16U or 32F image.
ZORV_EXPORT ZorvStatus rgb2gray(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream);
// gray = coeffs[0] R + coeffs[1] G + coeffs[2] B of a 3-channel image (any
// weights; integer results clamped, float results as they are).
ZORV_EXPORT ZorvStatus rgb2gray(const ZorvImage& src, ZorvImage& dst, const ZorvScalar& coeffs,
                                const ZorvStream& stream);
// Copies a 1-channel image into channels 0 to 2 of a 3- or 4-channel one
// (channel 3 becomes 0).
ZORV_EXPORT ZorvStatus gray2rgb(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream);
// Replaces a 1-channel image by its 3-channel version.  A source the
// conversion refuses is left as it was.
ZORV_EXPORT ZorvStatus gray2rgb(ZorvImage& srcDst, const ZorvStream& stream);
// BT.601 YUV of 8-bit (integer formulas, Y in [16, 235]) and 16-bit (float
// formulas, chroma without offset) images; channels 0, 1, 2 = Y, U, V.
ZORV_EXPORT ZorvStatus rgb2yuv(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream);
ZORV_EXPORT ZorvStatus yuv2rgb(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream);
// Packs an 8UC3 BGR image into UYVY (ZORV_8UC2): each pixel pair is
// U(left) Y(left) V(right) Y(right).
ZORV_EXPORT ZorvStatus rgb2yuv422(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream);
// BT.601 studio-range YCbCr of 8U, 16U and 32F images; rgb2ycbcr marks the
// destination as RGB.
ZORV_EXPORT ZorvStatus rgb2ycbcr(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream);
ZORV_EXPORT ZorvStatus ycbcr2rgb(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream);

// ---------------------------------------------------------------- HSV, Lab
// 8UC3 and 32FC3.  HSV: hue as a fraction of a turn, saturation, value (each
// times 255 for 8-bit images).  hsv2rgb always writes B, G, R.
ZORV_EXPORT ZorvStatus rgb2hsv(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream);
ZORV_EXPORT ZorvStatus hsv2rgb(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream);
// CIE L*a*b* from sRGB, D65.  Float: L* in [0, 100], a*, b* unscaled; 8-bit:
// L* x 2.55, a* + 128, b* + 128.  rgb2Lab marks the destination as RGB.
ZORV_EXPORT ZorvStatus rgb2Lab(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream);
ZORV_EXPORT ZorvStatus Lab2rgb(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream);

// ---------------------------------------------------------------- demosaicing
// One-channel 8- or 16-bit mosaic to a three-channel image of the same
// depth, written as blue, green, red; bilinear (ZORV_BAYER_BGGR ...
// ZORV_BAYER_RGGB) or gradient-corrected (the _HQ patterns).  16-bit results
// are clamped to 2^dataBits - 1 of the source.
ZORV_EXPORT ZorvStatus demosaic(const ZorvImage& src, ZorvImage& dst, ZorvBayerSeq sensorAlignment,
                                const ZorvStream& stream);

// ---------------------------------------------------------------- levels, balance, mixing
// In-place levels of an 8UC1 or 8UC3 image: samples strictly between
// low_in and high_in are stretched from the image's own [min, max] to
// [low_out, high_out].  Levels are fractions of full scale.  Waits for the
// image's minimum and maximum before it queues its kernel.
ZORV_EXPORT ZorvStatus adjust(ZorvImage& srcDst, const ZorvScalar& low_in, const ZorvScalar& high_in,
                              const ZorvScalar& low_out, const ZorvScalar& high_out, const ZorvStream& stream);
// out_i = m[i][0] s0 + m[i][1] s1 + m[i][2] s2 + m[i][3] with coeffs a
// row-major 3 x 4 matrix (12 floats, read when the call is made); integer
// results are clamped to [0, 2^dataBits - 1].  8UC3, 16UC3, 32FC3.
ZORV_EXPORT ZorvStatus channelMix(const ZorvImage& src, ZorvImage& dst, float* coeffs, const ZorvStream& stream);
// Automatic colour balance from the channel means.  Runs on the legacy
// default stream, whatever stream it is given.
ZORV_EXPORT ZorvStatus autoColor(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream);

// ---------------------------------------------------------------- tables, masks, picking
// Maps channels 0, 1, 2 of an 8UC3 or 16UC3 image through redLUT, greenLUT
// and blueLUT (2^dataBits entries each, host memory); results clamped to
// 2^dataBits - 1.  A sample beyond the table reads its last entry.  Waits
// for the whole device before it returns.
ZORV_EXPORT ZorvStatus blackGammaLUT(const ZorvImage& src, ZorvImage& dst, Zorv16u* redLUT, Zorv16u* greenLUT,
                                     Zorv16u* blueLUT, const ZorvStream& stream);
// Copies an 8- or 16-bit 1- or 3-channel image and paints a frame (widths
// top, bottom, left, right) with mask (one value per channel, sample units).
ZORV_EXPORT ZorvStatus borderMask(const ZorvImage& src, ZorvImage& dst, Zorv32s top, Zorv32s bottom, Zorv32s left,
                                  Zorv32s right, const Zorv32f* mask, const ZorvStream& stream);
// Keeps the pixels of an 8UC3 BGR image where `color` exceeds both other
// channels by more than threshold; the others become gray.
ZORV_EXPORT ZorvStatus colorPick(const ZorvImage& src, ZorvImage& dst, const ZorvColor color,
                                 const Zorv32f threshold, const ZorvStream& stream);

// ---------------------------------------------------------------- dehazing
// Dark-channel dehazing of an 8UC3 or 16UC3 image with atmospheric light
// max0, max1, max2 (channels 0, 1, 2 in memory order, sample units, each
// above 0).  The outermost rows and columns of dst are not written.  Returns
// after its kernels have finished.
ZORV_EXPORT ZorvStatus dehaze(const ZorvImage& src, ZorvImage& dst, int max0, int max1, int max2,
                              const ZorvStream& stream);

}  // namespace colorOperations
}  // namespace zorv

// ================================================================ lower level
// Each returns ZORV_SUCCESS once its work is queued (or when a channel order
// has no kernel), ZORV_CUDA_KERNEL_EXECUTION_ERROR when the device refuses a
// launch, and the codes its notes name.  "One pitch" functions address both
// images with it.

// ---- gray, YUV, YCbCr
ZORV_EXPORT ZorvStatus zorv_rgbToGray_8u_C3(Zorv8u* src, Zorv8u* dst, int width, int height, int srcPitch,
                                            int dstPitch, ZorvChannelSeq channelSeq, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_rgbToGray_16u_C3(Zorv16u* src, Zorv16u* dst, int width, int height, int srcPitch,
                                             int dstPitch, ZorvChannelSeq channelSeq, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_rgbToGray_32f_C3(Zorv32f* src, Zorv32f* dst, int width, int height, int srcPitch,
                                             int dstPitch, ZorvChannelSeq channelSeq, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_rgbaToGray_8u_C4(Zorv8u* src, Zorv8u* dst, int width, int height, int srcPitch,
                                             int dstPitch, ZorvChannelSeq channelSeq, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_rgbaToGray_16u_C4(Zorv16u* src, Zorv16u* dst, int width, int height, int srcPitch,
                                              int dstPitch, ZorvChannelSeq channelSeq, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_colorToGray_8u_C3(Zorv8u* src, Zorv8u* dst, int width, int height, int srcPitch,
                                              int dstPitch, const ZorvScalar& rgbCoeffs, ZorvChannelSeq channelSeq,
                                              zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_colorToGray_16u_C3(Zorv16u* src, Zorv16u* dst, int width, int height, int srcPitch,
                                               int dstPitch, const ZorvScalar& rgbCoeffs,
                                               ZorvChannelSeq channelSeq, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_colorToGray_32f_C3(Zorv32f* src, Zorv32f* dst, int width, int height, int srcPitch,
                                               int dstPitch, const ZorvScalar& rgbCoeffs,
                                               ZorvChannelSeq channelSeq, zorvStream_t stream);
// One pitch.  Note the order of the size arguments.
ZORV_EXPORT ZorvStatus zorv_rgbToYuv_8u_C3(Zorv8u* src, Zorv8u* dst, int width, int pitch, int height,
                                           ZorvChannelSeq channelSeq, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_rgbToYuv_16u_C3(Zorv16u* src, Zorv16u* dst, int width, int pitch, int height,
                                            ZorvChannelSeq channelSeq, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_yuvToRgb_8u_C3(Zorv8u* src, Zorv8u* dst, int width, int pitch, int height,
                                           ZorvChannelSeq channelSeq, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_yuvToRgb_16u_C3(Zorv16u* src, Zorv16u* dst, int width, int height, int pitch,
                                            ZorvChannelSeq channelSeq, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_rgb2yuv422_8u(Zorv8u* src, Zorv8u* dst, int srcWidth, int srcHeight, int srcPitch,
                                          int dstPitch, zorvStream_t stream);
// One pitch; instantiated for channels = 3.
template <int channels>
ZORV_EXPORT ZorvStatus zorv_rgbToYCbCr_8u(Zorv8u* src, Zorv8u* dst, int width, int height, int pitch,
                                          ZorvChannelSeq seq, zorvStream_t stream);
template <int channels>
ZORV_EXPORT ZorvStatus zorv_rgbToYCbCr_16u(Zorv16u* src, Zorv16u* dst, int width, int height, int pitch,
                                           ZorvChannelSeq seq, zorvStream_t stream);
template <int channels>
ZORV_EXPORT ZorvStatus zorv_rgbToYCbCr_32f(Zorv32f* src, Zorv32f* dst, int width, int height, int pitch,
                                           ZorvChannelSeq seq, zorvStream_t stream);
template <int channels>
ZORV_EXPORT ZorvStatus zorv_YCbCr2rgb_16u(Zorv16u* src, Zorv16u* dst, int width, int height, int pitch,
                                          ZorvChannelSeq seq, zorvStream_t stream);
template <int channels>
ZORV_EXPORT ZorvStatus zorv_YCbCr2rgb_32f(Zorv32f* src, Zorv32f* dst, int width, int height, int pitch,
                                          ZorvChannelSeq seq, zorvStream_t stream);

// ---- HSV, Lab (one pitch)
ZORV_EXPORT ZorvStatus zorv_rgbToHsv_8u_c3(Zorv8u* src, Zorv8u* dst, const int width, const int height,
                                           const int pitch, ZorvChannelSeq seq, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_rgbToHsv_32f_c3(Zorv32f* src, Zorv32f* dst, const int width, const int height,
                                            const int pitch, ZorvChannelSeq seq, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_hsvToBgr_8u_c3(Zorv8u* src, Zorv8u* dst, const int width, const int height,
                                           const int pitch, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_hsvToBgr_32f_c3(Zorv32f* src, Zorv32f* dst, const int width, const int height,
                                            const int pitch, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_rgbToLab_8u_C3(Zorv8u* pSrc, Zorv8u* pDst, int width, int pitch, int height,
                                           ZorvChannelSeq channelSeq, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_rgbToLab_32f_C3(Zorv32f* pSrc, Zorv32f* pDst, int width, int pitch, int height,
                                            ZorvChannelSeq channelSeq, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_LabToRgb_8u_C3(Zorv8u* pSrc, Zorv8u* pDst, int width, int pitch, int height,
                                           ZorvChannelSeq channelSeq, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_LabToRgb_32f_C3(Zorv32f* pSrc, Zorv32f* pDst, int width, int pitch, int height,
                                            ZorvChannelSeq channelSeq, zorvStream_t stream);

// ---- demosaicing: ZORV_NULL_POINTER_ERROR for a null image, ZORV_SIZE_ERROR
// for an empty size, ZORV_NOT_SUPPORTED_MODE_ERROR for a pattern outside 1..8.
ZORV_EXPORT ZorvStatus zorv_bayerToRgb_8u_C1(Zorv8u* pSrc, Zorv8u* pDst, ZorvSize imgSize, size_t srcPitch,
                                             size_t dstPitch, ZorvBayerSeq bayerSeq, zorvStream_t internal_stream);
ZORV_EXPORT ZorvStatus zorv_bayerToRgb_16u_C1(Zorv16u* pSrc, Zorv16u* pDst, ZorvSize imgSize, size_t srcPitch,
                                              size_t dstPitch, ZorvBayerSeq bayerSeq, Zorv32s dataBits,
                                              zorvStream_t internal_stream);

// ---- levels and channel mixing (one pitch for the twist; coeffs: 12 host
// floats, ZORV_NULL_POINTER_ERROR when null)
ZORV_EXPORT ZorvStatus zorv_adjust_8u_C1(Zorv8u* srcDst, Zorv32s width, Zorv32s height, Zorv32s pitch,
                                         const ZorvScalar& LOW_IN, const ZorvScalar& HIGH_IN,
                                         const ZorvScalar& LOW_OUT, const ZorvScalar& HIGH_OUT,
                                         zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_adjust_8u_C3(Zorv8u* srcDst, Zorv32s width, Zorv32s height, Zorv32s pitch,
                                         const ZorvScalar& LOW_IN, const ZorvScalar& HIGH_IN,
                                         const ZorvScalar& LOW_OUT, const ZorvScalar& HIGH_OUT,
                                         zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_colorTwist_8u(Zorv8u* src, Zorv8u* dst, Zorv32s width, Zorv32s height, Zorv32s pitch,
                                          Zorv32s dataBits, Zorv32f* coeffs, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_colorTwist_16u(Zorv16u* src, Zorv16u* dst, Zorv32s width, Zorv32s height,
                                           Zorv32s pitch, Zorv32s dataBits, Zorv32f* coeffs, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_colorTwist_32f(Zorv32f* src, Zorv32f* dst, Zorv32s width, Zorv32s height,
                                           Zorv32s pitch, Zorv32s dataBits, Zorv32f* coeffs, zorvStream_t stream);

// ---- tables, masks, picking (one pitch).  The table functions wait for the
// whole device; they refuse null tables (ZORV_NULL_POINTER_ERROR) and
// dataBits outside 0 to the sample depth (ZORV_INVALID_ARG_ERROR).
ZORV_EXPORT ZorvStatus zorvBlackGammaLUT8u(Zorv8u* pSrc, Zorv8u* pDst, int srcWidth, int srcPitch, int srcHeight,
                                           int dataBits, Zorv16u* redLUT, Zorv16u* greenLUT, Zorv16u* blueLUT,
                                           zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorvBlackGammaLUT16u(Zorv16u* pSrc, Zorv16u* pDst, int srcWidth, int srcPitch,
                                            int srcHeight, int dataBits, Zorv16u* redLUT, Zorv16u* greenLUT,
                                            Zorv16u* blueLUT, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_borderMask_8u(Zorv8u* src, Zorv8u* dst, int width, int height, int pitch, int top,
                                          int bottom, int left, int right, int nChannels, const Zorv32f* mask,
                                          zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_borderMask_16u(Zorv16u* src, Zorv16u* dst, int width, int height, int pitch, int top,
                                           int bottom, int left, int right, int nChannels, const Zorv32f* mask,
                                           zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_colorPick_8u_c3(Zorv8u* pSrc, Zorv8u* pDst, Zorv32s width, Zorv32s height,
                                            Zorv32s pitch, ZorvChannelSeq channelSeq, ZorvColor color, float thresh,
                                            zorvStream_t stream);

// ---- dehazing (one pitch; atmospheric values at or below 0 give
// ZORV_INVALID_ARG_ERROR).  Return after both kernels have finished.
ZORV_EXPORT ZorvStatus zorv_dehaze_8u(Zorv8u* src, Zorv8u* dst, int max0, int max1, int max2, int width,
                                      int height, int pitch, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_dehaze_16u(Zorv16u* src, Zorv16u* dst, int max0, int max1, int max2, int width,
                                       int height, int pitch, zorvStream_t stream);

// ===== colour B
// ===== end of colour B
