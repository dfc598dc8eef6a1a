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
// BT.601 studio-range YCbCr of 8U, 16U and 32F images; rgb2ycbcr reads the
// source's order, then marks the destination as RGB (so a conversion onto
// the source itself reads the source's true order).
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
// for the whole device before it returns; a failed wait gives
// ZORV_CUDA_KERNEL_EXECUTION_ERROR.
ZORV_EXPORT ZorvStatus blackGammaLUT(const ZorvImage& src, ZorvImage& dst, Zorv16u* redLUT, Zorv16u* greenLUT,
                                     Zorv16u* blueLUT, const ZorvStream& stream);
// Copies an 8- or 16-bit 1- or 3-channel image and paints a frame (widths
// top, bottom, left, right) with mask (one value per channel, sample units).
// A negative width, or widths adding up to more than the image, give
// ZORV_INVALID_ARG_ERROR before the destination is created.
ZORV_EXPORT ZorvStatus borderMask(const ZorvImage& src, ZorvImage& dst, Zorv32s top, Zorv32s bottom, Zorv32s left,
                                  Zorv32s right, const Zorv32f* mask, const ZorvStream& stream);
// Keeps the pixels of an 8UC3 BGR image where `color` exceeds both other
// channels by more than threshold; the others become gray.  A colour
// outside ZorvColor gives ZORV_INVALID_ARG_ERROR before the destination is
// created.
ZORV_EXPORT ZorvStatus colorPick(const ZorvImage& src, ZorvImage& dst, const ZorvColor color,
                                 const Zorv32f threshold, const ZorvStream& stream);

// ---------------------------------------------------------------- dehazing
// Dark-channel dehazing of an 8UC3 or 16UC3 image with atmospheric light
// max0, max1, max2 (channels 0, 1, 2 in memory order, sample units, each
// above 0, else ZORV_INVALID_ARG_ERROR before the destination is created).
// The outermost rows and columns are not dehazed: a destination the call
// creates gets the source's pixels there (all of them in an image under
// 3 x 3), a caller's destination keeps what it held.  dst may be src.
// Returns after its kernels have finished.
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
// ZORV_INVALID_ARG_ERROR; the frame of dst is not written).  Return after
// both kernels have finished.
ZORV_EXPORT ZorvStatus zorv_dehaze_8u(Zorv8u* src, Zorv8u* dst, int max0, int max1, int max2, int width,
                                      int height, int pitch, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_dehaze_16u(Zorv16u* src, Zorv16u* dst, int max0, int max1, int max2, int width,
                                       int height, int pitch, zorvStream_t stream);

// ===== colour B
// Directional demosaicing, fixed-pattern-noise correction, tone curves and
// lookup tables, histogram equalisation, low-light enhancement, channel
// split and merge, and the packed 10-bit v210 video format.

namespace zorv {
namespace colorOperations {

// Directional filtering with a posteriori decision on a one-channel 8- or
// 16-bit mosaic of one of the four plain patterns.  Channel 0 of the
// result is blue, 1 green, 2 red; values are limited to 2^dataBits - 1.
// `refine` has no effect.
ZORV_EXPORT ZorvStatus demosaicDFPD(const ZorvImage& src, ZorvImage& dst, const ZorvBayerSeq sensorAlignment,
                                    const bool refine, const ZorvStream& stream);

// Flat-field correction: gain * (src - black) / (white - black), limited to
// the data's code range.  The frames, and an allocated destination, have the
// source's size and exact type (else ZORV_NOT_SUPPORTED_MODE_ERROR).  8-bit
// images of any channel count are corrected sample by sample; 16-bit ones
// have 1 or 3 channels.
ZORV_EXPORT ZorvStatus FPNCorrection(const ZorvImage& src, ZorvImage& dst, const ZorvImage& white,
                                     const ZorvImage& black, Zorv32f gain, const ZorvStream& stream);
// Byte-wise max(0, input - blackImage) over output.pitch() x output.height()
// bytes, on the default stream.  Prints pending runtime errors (before and
// after its launch) to standard output; they are neither cleared nor
// returned.  Returns ZORV_IMAGE_NOT_INITIALIZED when an image is not
// allocated and ZORV_NOT_SUPPORTED_MODE_ERROR when an input holds fewer
// bytes than the output, launching nothing; ZORV_SUCCESS otherwise.
ZORV_EXPORT ZorvStatus fpn(ZorvImage& output, const ZorvImage& input, const ZorvImage& blackImage);

// Power-law curve: maxVal * (v / maxVal)^(1 / gamma) on 8- and 16-bit
// images with 1 or 3 channels.
ZORV_EXPORT ZorvStatus gammaCorrect(const ZorvImage& src, ZorvImage& dst, const Zorv32f gamma,
                                    const ZorvStream& stream);
// c * ln(1 + v) into a ZORV_32FC* image (an allocated destination of
// another depth: ZORV_DEPTH_NOT_SUPPORTED_ERROR; a 32-bit integer one:
// ZORV_NOT_SUPPORTED_MODE_ERROR).
ZORV_EXPORT ZorvStatus logTransform(const ZorvImage& src, ZorvImage& dst, const Zorv32f c, const ZorvStream& stream);
// Table lookup; `mapping` is a one-row table: ZORV_8UC1 of 256 entries,
// ZORV_8UC3 of 768 pixels, ZORV_16UC1 of 65536 entries (ZORV_16UC3 of
// 196608 pixels passes the table checks but serves no source).  The table
// cannot be the destination (ZORV_INPLACE_OP_NOT_SUPPORTED).
ZORV_EXPORT ZorvStatus LUT(const ZorvImage& src, const ZorvImage& mapping, ZorvImage& dst,
                           const ZorvStream& stream);
// 255 where the sample (one channel) or the luminance 0.3 R + 0.59 G + 0.11 B
// (three channels, RGB or BGR order) reaches threshold x 255, else 0.
ZORV_EXPORT ZorvStatus imageBinary(const ZorvImage& src, ZorvImage& dst, const Zorv32f threshold,
                                   const ZorvStream& stream);

// Histogram equalisation of an 8-bit one-channel image:
// v -> round(255 x (pixels <= v) / pixels).  Returns once the result is
// complete.
ZORV_EXPORT ZorvStatus histEq(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream);

// Brightening by inversion and dehazing: M - dehaze(M - src) with M the
// full-scale value, on the default stream (`stream` is not used).  The
// outermost rows and columns, and the whole of an image under 3 x 3, come
// out as the source.  The first failing step's status is returned.
ZORV_EXPORT ZorvStatus lowlight(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream);

// Planes of a three-channel image and back; the interleaved image's channel
// order (RGB or BGR) decides which channel is which plane.  Allocated planes
// must have one channel (else ZORV_NOT_SUPPORTED_MODE_ERROR); each plane is
// read or written at its own pitch.
ZORV_EXPORT ZorvStatus channelSplit(const ZorvImage& src, ZorvImage& red, ZorvImage& green, ZorvImage& blue,
                                    const ZorvStream& stream);
ZORV_EXPORT ZorvStatus channelMerge(const ZorvImage& red, const ZorvImage& green, const ZorvImage& blue,
                                    ZorvImage& dst, const ZorvStream& stream);

// v210 (10-bit 4:2:2, six pixels in four 32-bit words) and 16-bit YCbCr.
// The 4:4:4 image is ZORV_16UC3 with Y, Cr, Cb in channels 0, 1, 2; the
// 4:2:2 source is ZORV_16UC2, pixel 2k holding (Cb, Y) and pixel 2k + 1
// (Cr, Y) of pair k.  Both images are allocated by the caller; each is read
// and written row by row at its own pitch.  A w-pixel row is ceil(w / 6)
// groups of 16 bytes: the v210 image must have at least as many rows, each
// holding those bytes, and a pitch that is a multiple of 4 (else
// ZORV_INVALID_ARG_ERROR).  Packing clamps samples above 1023 to 1023;
// samples past the end of a row (a last group's missing pixels) pack as 0
// and are not unpacked.  YUV422TOV210 cannot work in place
// (ZORV_INPLACE_OP_NOT_SUPPORTED).  The conversions from v210 and from
// 4:2:2 wait for the device.
ZORV_EXPORT ZorvStatus V210TOYUV444(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream);
ZORV_EXPORT ZorvStatus YUV444TOV210(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream);
ZORV_EXPORT ZorvStatus YUV422TOV210(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream);

}  // namespace colorOperations
}  // namespace zorv

// ---------------------------------------------------------------- lower-level functions (colour B)
// Raw device pointers, pitches in bytes.  Where one pitch is given it
// addresses every image of the call.

// Every call of the directional demosaicing reads the mosaic with the
// border rule (reads outside the image give 0); this does nothing and is
// kept for callers.
ZORV_EXPORT void setAllBorderMode2();
ZORV_EXPORT ZorvStatus zorv_demosaic_dfpd_8u_fast(Zorv8u* src, Zorv8u* dst, int width, int height, int spitch,
                                                  int dpitch, int databits, ZorvBayerSeq seq, bool refine,
                                                  zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_demosaic_dfpd_16u_fast(Zorv16u* src, Zorv16u* dst, int width, int height, int spitch,
                                                   int dpitch, int databits, ZorvBayerSeq seq, bool refine,
                                                   zorvStream_t stream);
template <ZorvBayerSeq seq>
ZORV_EXPORT ZorvStatus zorv_demosaic_DFPD_simple_8u_fast(Zorv8u* src, Zorv8u* dst, int width, int height,
                                                         int spitch, int dpitch, int databits,
                                                         zorvStream_t stream);
template <ZorvBayerSeq seq>
ZORV_EXPORT ZorvStatus zorv_demosaic_DFPD_simple_16u_fast(Zorv16u* src, Zorv16u* dst, int width, int height,
                                                          int spitch, int dpitch, int databits,
                                                          zorvStream_t stream);

ZORV_EXPORT ZorvStatus zorvFPNCorrection8u(Zorv8u* pSrc, Zorv8u* pDst, Zorv8u* whiteImage, Zorv8u* blackImage,
                                           ZorvSize imgSize, int pitch, Zorv32f gain, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorvFPNCorrection16u(Zorv16u* pSrc, Zorv16u* pDst, Zorv16u* whiteImage,
                                            Zorv16u* blackImage, ZorvSize imgSize, int pitch, int channels,
                                            float gain, int dataBits, zorvStream_t stream);

ZORV_EXPORT ZorvStatus zorv_imageBinary_8u_C1(Zorv8u* src, Zorv8u* dst, Zorv32s width, Zorv32s height,
                                              Zorv32s pitch, Zorv32f level, zorvStream_t stream);
// Orders other than RGB and BGR are refused with ZORV_NOT_SUPPORTED_MODE_ERROR.
ZORV_EXPORT ZorvStatus zorv_imageBinary_8u_C3(Zorv8u* pSrc, Zorv8u* pDst, int width, int height, int srcPitch,
                                              int dstPitch, ZorvChannelSeq seq, Zorv32f level,
                                              zorvStream_t stream);

// Equalises into dst; returns once the work is complete.
ZORV_EXPORT ZorvStatus zorv_histEq_8u_C1(Zorv8u* src, Zorv8u* dst, Zorv32s width, Zorv32s height, Zorv32s pitch,
                                         zorvStream_t stream);

// srcPitch: the interleaved image's for the split, the planes' for the
// merge; dstPitch the other.  Orders other than RGB and BGR are refused with
// ZORV_NOT_SUPPORTED_MODE_ERROR.
ZORV_EXPORT ZorvStatus zorv_split_8u_C3(Zorv8u* src, Zorv8u* red, Zorv8u* green, Zorv8u* blue, Zorv32s width,
                                        Zorv32s height, Zorv32s srcPitch, Zorv32s dstPitch, ZorvChannelSeq seq,
                                        zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_split_16u_C3(Zorv16u* src, Zorv16u* red, Zorv16u* green, Zorv16u* blue, Zorv32s width,
                                         Zorv32s height, Zorv32s srcPitch, Zorv32u dstPitch, ZorvChannelSeq seq,
                                         zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_split_32f_C3(Zorv32f* src, Zorv32f* red, Zorv32f* green, Zorv32f* blue, Zorv32s width,
                                         Zorv32s height, Zorv32s srcPitch, Zorv32u dstPitch, ZorvChannelSeq seq,
                                         zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_merge_8u_C3(Zorv8u* red, Zorv8u* green, Zorv8u* blue, Zorv8u* dst, Zorv32s width,
                                        Zorv32s height, Zorv32s srcPitch, Zorv32s dstPitch, ZorvChannelSeq seq,
                                        zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_merge_16u_C3(Zorv16u* red, Zorv16u* green, Zorv16u* blue, Zorv16u* dst, Zorv32s width,
                                         Zorv32s height, Zorv32s srcPitch, Zorv32s dstPitch, ZorvChannelSeq seq,
                                         zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_merge_32f_C3(Zorv32f* red, Zorv32f* green, Zorv32f* blue, Zorv32f* dst, Zorv32s width,
                                         Zorv32s height, Zorv32s srcPitch, Zorv32s dstPitch, ZorvChannelSeq seq,
                                         zorvStream_t stream);

// v210 <-> 16-bit YCbCr, row by row.  `pitch` is the 4:4:4 image's,
// `raw_pitch` the v210 image's: at least ceil(width / 6) x 16 bytes and a
// multiple of 4, else ZORV_INVALID_ARG_ERROR (also for an empty size).
ZORV_EXPORT ZorvStatus zorv_v210_to_yuv444(Zorv32u* pSrc, Zorv16u* pDst, int width, int pitch, int height,
                                           int raw_pitch, zorvStream_t internal_stream);
// Unpacks `height` v210 rows into 4:2:2 rows of `pitch` bytes, 2 x width
// samples each (nothing is written past them).
ZORV_EXPORT ZorvStatus v210_raw_to_422(Zorv32u*& raw, Zorv16u* image_422, Zorv32s width, Zorv32s pitch,
                                       Zorv32s height, Zorv32s raw_pitch, zorvStream_t internal_stream);
ZORV_EXPORT ZorvStatus zorv_yuv444_to_v210(Zorv16u* d_444, Zorv32u* image_raw, int srcWidth, int srcPitch,
                                           int srcHeight, int dstPitch, zorvStream_t stream);
// ===== end of colour B
