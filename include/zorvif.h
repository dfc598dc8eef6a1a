// zorvif.h - image filtering: convolution with a ZorvFilter (whole image or
// a region), gradients, and the minimum, maximum, median and mode filters.
//
// Neighbours outside the image repeat the nearest edge sample.  Three-channel
// images are read as rows of interleaved samples, and the edge rule acts on
// those samples: left of the first pixel every channel reads the row's first
// sample (channel 0 of pixel 0), right of the last pixel the row's last
// sample (channel 2 of the last pixel).  Rows above and below repeat the
// first and last row.
//
// Every operation queues its work on the stream it is given and returns
// without waiting, except minFilter and maxFilter, which return when their
// result is complete, and calls whose source is also a destination, which
// read a temporary copy of the source and wait before freeing it.
#pragma once

#include "zorvDefs.h"
#include "zorvCore.h"

namespace zorv {
namespace imageFiltering {

// Convolution with `filter`: for every channel c,
//   dst(x, y) = sum over rows j < filter.height(), columns i < filter.width()
//               of filter(i, j) * src(x + anchor.x + i, y + anchor.y + j),
// summed in single precision.  8U, 16U and 32F with 1 or 3 channels; dst of
// the source's size and type (created when empty), never the source object.
// Integer results are clamped to [0, 2^dataBits - 1] of the source and
// truncated toward zero; float results are stored as they are.  A filter may
// hold at most 512 coefficients (ZORV_INVALID_ARG_ERROR otherwise, before
// the destination is created or written); an empty filter gives zeros.
ZORV_EXPORT ZorvStatus imageFilter(const ZorvImage& src, ZorvImage& dst, const ZorvFilter& filter,
                                   const ZorvStream& stream);
// The same for the pixels inside `roi` (which may reach outside the image);
// the others receive the source pixel when copyOutliers is true and are left
// alone otherwise.
ZORV_EXPORT ZorvStatus imageFilter(const ZorvImage& src, ZorvImage& dst, const ZorvRect& roi, const ZorvFilter& filter,
                                   bool copyOutliers, const ZorvStream& stream);

// Derivatives of an 8-bit or 32-bit float image with 1 or 3 channels into two
// float images of its size and channel count (created when empty), in the
// units of the source samples, with S the source channel at (u, v):
//   central difference  gradX = S(x+1, y) - S(x-1, y)   gradY = S(x, y+1) - S(x, y-1)
//   Sobel, Scharr, Prewitt (weights w = 1, 2, 1 / 3, 10, 3 / 1, 1, 1):
//     gradX = sum_i w_i S(x-1+i, y-1) - sum_i w_i S(x-1+i, y+1)   (upper row minus lower row)
//     gradY = sum_i w_i S(x+1, y-1+i) - sum_i w_i S(x-1, y-1+i)   (right column minus left column)
// The source is 8UC1, 8UC3, 32FC1 or 32FC3 and allocated outputs are 32F
// (else ZORV_NOT_SUPPORTED_MODE_ERROR; other channel counts
// ZORV_CHANNEL_NOT_SUPPORTED_ERROR).  gradX, gradY and src must be three
// different images (ZORV_INPLACE_OP_NOT_SUPPORTED), and a type outside the
// enumeration gives ZORV_NOT_SUPPORTED_MODE_ERROR, both before an output is
// created or written.
ZORV_EXPORT ZorvStatus imageGradients(const ZorvImage& src, ZorvImage& gradX, ZorvImage& gradY,
                                      const ZorvGradientKernelType type, const ZorvStream& stream);

// Minimum / maximum of each channel over a filterSize window (any size,
// default anchor: centred, the extra column and row of an even size after the
// centre) for the pixels of `roi`, which must lie inside the image; windows
// are clamped to the region, not the image.  Pixels outside the region keep
// the source's values.  8UC1 and 8UC3; dst may be the source.  A window
// without a column or a row gives ZORV_INVALID_ARG_ERROR, a region that is
// empty or leaves the image ZORV_INVALID_ROI_ERROR, both before dst is
// created or written.  The work per pixel is bounded by the region, whatever
// the window's size.  These wait for their work before returning.
ZORV_EXPORT ZorvStatus minFilter(const ZorvImage& src, ZorvImage& dst, const ZorvRect& roi, const ZorvSize& filterSize,
                                 const ZorvStream& stream);
ZORV_EXPORT ZorvStatus maxFilter(const ZorvImage& src, ZorvImage& dst, const ZorvRect& roi, const ZorvSize& filterSize,
                                 const ZorvStream& stream);

// Whole-image rank filters of 8UC1 and 8UC3 images over a centred k x k
// window, k = 3, 5, 7 or 9 (ZORV_NOT_SUPPORTED_MODE_ERROR otherwise); `roi`
// is not used.  Each channel's window is sorted, then
//   medianFilter writes the most frequent value of the window: the sorted
//     samples are walked from the second on, and a run of equal values
//     becomes the result when it grows longer than every earlier run (so the
//     smallest of equally frequent values wins, and a window of all-different
//     values gives its second-smallest value);
//   modeFilter writes the middle sample of the sorted window.
// dst may be the source: the call then filters from a copy of it, and waits
// for its work before it frees the copy.
ZORV_EXPORT ZorvStatus medianFilter(const ZorvImage& src, ZorvImage& dst, const ZorvRect& roi,
                                    const ZorvSize& filterSize, const ZorvStream& stream);
ZORV_EXPORT ZorvStatus modeFilter(const ZorvImage& src, ZorvImage& dst, const ZorvRect& roi,
                                  const ZorvSize& filterSize, const ZorvStream& stream);

}  // namespace imageFiltering
}  // namespace zorv

// ===== underwater
namespace zorv {
namespace imageFiltering {

// Underwater enhancement of a ZORV_8UC3 image: a colour compensation that
// mixes a share of channel 1 (green) into the other channels, chosen from
// the three channel means, then a per-channel contrast stretch between the
// levels that cut 1.01 % of the pixels at the dark end and 3.01 % (channels
// 0 and 1) or 1.01 % (channel 2) at the bright end.  A channel without two
// distinct cut levels becomes 127.  Channels are taken in memory order for
// BGR images (and every order but RGB); an RGB image's channel 0 is its red.
// dst has the source's size and type (created with the source's channel
// order when empty); dst may be src.  `p` is not used.
// The means and the mixing run on the legacy default stream and the call
// waits for the means and the stretch's histograms; the rest is queued on
// `stream`.  Returns the status of the first step that fails.
ZORV_EXPORT ZorvStatus underwaterFilter(const ZorvImage& src, ZorvImage& dst, ZorvEnhancementParams p,
                                        const ZorvStream& stream);

}  // namespace imageFiltering
}  // namespace zorv

// The two stages of underwaterFilter, for callers that want one of them.
// enhance_fusion: compensation, then stretch_contrast of the compensated
// image into output (checks no arguments of its own; underwaterFilter does).
ZORV_EXPORT ZorvStatus enhance_fusion(const ZorvImage& input, ZorvImage& output, ZorvEnhancementParams p,
                                      const ZorvStream& stream);
// The per-channel contrast stretch of an 8UC3 image into dst, reporting
// nothing (a refused step leaves dst unwritten).  The means are not used.
ZORV_EXPORT void stretch_contrast(const ZorvImage& src_g, ZorvImage& dst, float meanB, float meanG, float meanR,
                                  const ZorvStream& stream);

// Grey-world family colour constancy: channel estimates e_c, the means of
// order p of floor(sample^p) over channels 0, 1, 2 of a three-channel image,
// give gains g_c by mode m (0: mean of the estimates / e_c; 1: largest
// estimate / e_c; 2: the same on the estimates normalised to unit length;
// any other m: g_c = e_c), and dst = src with channel c multiplied by g_c
// (zorv::arithmeticLogical::multiply with a scalar: an empty dst gets the
// source's type, results clamped to it).  Reports nothing; a source that is
// not a three-channel image, or a step that fails, leaves dst unwritten.
ZORV_EXPORT void correct_color(const ZorvImage& src, int p, int m, ZorvImage& dst, const ZorvStream& stream);
// ===== end of underwater

// ---------------------------------------------------------------- lower level
// Raw device pointers; pitches in bytes.  Where one pitch is given it
// addresses every image of the call.  A source that is the destination
// buffer itself is read from a temporary copy.

// Convolution of a width x height image of `channels` (1 or 3) samples per
// pixel; integer results clamped to [0, 2^dataBits - 1].  A filter of more
// than 512 coefficients gives ZORV_INVALID_ARG_ERROR, a source that cannot
// be read (null, empty, pitch shorter than the row) ZORV_TEXTURE_BIND_ERROR.
template <int channels>
ZORV_EXPORT ZorvStatus zorv_filter_8u(Zorv8u* src, Zorv8u* dst, int width, int height, int pitch, Zorv32s dataBits,
                                      const ZorvFilter& filter, zorvStream_t stream);
template <int channels>
ZORV_EXPORT ZorvStatus zorv_filter_16u(Zorv16u* src, Zorv16u* dst, int width, int height, int pitch,
                                       Zorv32s dataBits, const ZorvFilter& filter, zorvStream_t stream);
template <int channels>
ZORV_EXPORT ZorvStatus zorv_filter_32f(Zorv32f* src, Zorv32f* dst, int width, int height, int pitch,
                                       Zorv32s dataBits, const ZorvFilter& filter, zorvStream_t stream);
// The region forms: pixels inside roi filtered, the others copied from the
// source (copyOutliers) or left alone.
template <int channels>
ZORV_EXPORT ZorvStatus zorv_filter_8u_r(Zorv8u* src, Zorv8u* dst, int width, int height, int pitch, Zorv32s dataBits,
                                        const ZorvFilter& filter, const ZorvRect& roi, bool copyOutliers,
                                        zorvStream_t stream);
template <int channels>
ZORV_EXPORT ZorvStatus zorv_filter_16u_r(Zorv16u* src, Zorv16u* dst, int width, int height, int pitch,
                                         Zorv32s dataBits, const ZorvFilter& filter, const ZorvRect& roi,
                                         bool copyOutliers, zorvStream_t stream);
template <int channels>
ZORV_EXPORT ZorvStatus zorv_filter_32f_r(Zorv32f* src, Zorv32f* dst, int width, int height, int pitch,
                                         Zorv32s dataBits, const ZorvFilter& filter, const ZorvRect& roi,
                                         bool copyOutliers, zorvStream_t stream);

// Gradients of an 8-bit source (pitch srcPitch) into two float images, both
// written with dstPitch; of a float source, one pitch for all three.  A
// source that cannot be read gives ZORV_TEXTURE_BIND_ERROR, a type outside
// the enumeration ZORV_NOT_SUPPORTED_MODE_ERROR, channels other than 1 and 3
// ZORV_CHANNEL_NOT_SUPPORTED_ERROR, outputs that overlap each other
// ZORV_INPLACE_OP_NOT_SUPPORTED, all before anything is written.
ZORV_EXPORT ZorvStatus zorv_grad_8u32f(Zorv8u* src, Zorv32f* dstX, Zorv32f* dstY, const int width, const int height,
                                       Zorv32s srcPitch, Zorv32s dstPitch, Zorv32s channels,
                                       ZorvGradientKernelType type, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_grad_32f(float* src, float* dstX, float* dstY, const int width, const int height,
                                     const int pitch, Zorv32s channels, ZorvGradientKernelType type,
                                     zorvStream_t stream);

// Minimum / maximum over the region roi of a width x height 8-bit image
// (note the argument order width, pitch, height).  The whole image is copied
// to output first; the region is read from a copy of itself, so output may
// be input.  Waits for the work before returning.
//   ZORV_INVALID_ARG_ERROR   filterSize without a column or a row
//   ZORV_INVALID_ROI_ERROR   roi empty or not inside the image
//   ZORV_MEM_ALLOC_ERR       the region's buffer
//   ZORV_MEMCPY_D2A_ERROR    copying the region
//   ZORV_MEMCPY_ERROR        copying the image to output
//   ZORV_MEMFREE_ARRAY_ERR   freeing the region's buffer
template <int channels>
ZORV_EXPORT ZorvStatus zorv_min_filter_8u_r(Zorv8u* input, Zorv8u* output, Zorv32u width, Zorv32u pitch,
                                            Zorv32u height, ZorvRect roi, ZorvSize filterSize,
                                            ZorvPoint2D<int> anchor, zorvStream_t stream);
template <int channels>
ZORV_EXPORT ZorvStatus zorv_max_filter_8u_r(Zorv8u* input, Zorv8u* output, Zorv32u width, Zorv32u pitch,
                                            Zorv32u height, ZorvRect roi, ZorvSize filterSize,
                                            ZorvPoint2D<int> anchor, zorvStream_t stream);

// Median (most frequent value) and mode (middle value) filters, see
// medianFilter and modeFilter; filterSize 3 x 3, 5 x 5, 7 x 7 or 9 x 9.
template <int channels>
ZORV_EXPORT ZorvStatus zorv_median_filter_8u(Zorv8u* src, Zorv8u* dst, int width, int height, int pitch,
                                             const ZorvSize& filterSize, zorvStream_t stream);
template <int channels>
ZORV_EXPORT ZorvStatus zorv_mode_filter_8u(Zorv8u* src, Zorv8u* dst, int width, int height, int pitch,
                                           const ZorvSize& filterSize, zorvStream_t stream);
