// zorvco.h - colour operations.
#pragma once

#include "zorvCore.h"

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
// the data's code range.  The frames have the source's size and type.
ZORV_EXPORT ZorvStatus FPNCorrection(const ZorvImage& src, ZorvImage& dst, const ZorvImage& white,
                                     const ZorvImage& black, Zorv32f gain, const ZorvStream& stream);
// Byte-wise max(0, input - blackImage) over output.pitch() x output.height()
// bytes, on the default stream.  Prints pending runtime errors (before and
// after its launch) to standard output; returns ZORV_SUCCESS.
ZORV_EXPORT ZorvStatus fpn(ZorvImage& output, const ZorvImage& input, const ZorvImage& blackImage);

// Power-law curve: maxVal * (v / maxVal)^(1 / gamma) on 8- and 16-bit
// images with 1 or 3 channels.
ZORV_EXPORT ZorvStatus gammaCorrect(const ZorvImage& src, ZorvImage& dst, const Zorv32f gamma,
                                    const ZorvStream& stream);
// c * ln(1 + v) into a 32-bit float image.
ZORV_EXPORT ZorvStatus logTransform(const ZorvImage& src, ZorvImage& dst, const Zorv32f c, const ZorvStream& stream);
// Table lookup; `mapping` is a one-row table: ZORV_8UC1 of 256 entries,
// ZORV_8UC3 of 768 pixels, ZORV_16UC1 of 65536 entries (ZORV_16UC3 of
// 196608 pixels passes the table checks but serves no source).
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
// full-scale value, on the default stream (`stream` is not used).
ZORV_EXPORT ZorvStatus lowlight(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream);

// Planes of a three-channel image and back; the interleaved image's channel
// order (RGB or BGR) decides which channel is which plane.
ZORV_EXPORT ZorvStatus channelSplit(const ZorvImage& src, ZorvImage& red, ZorvImage& green, ZorvImage& blue,
                                    const ZorvStream& stream);
ZORV_EXPORT ZorvStatus channelMerge(const ZorvImage& red, const ZorvImage& green, const ZorvImage& blue,
                                    ZorvImage& dst, const ZorvStream& stream);

// v210 (10-bit 4:2:2, six pixels in four 32-bit words) and 16-bit YCbCr.
// The 4:4:4 image is ZORV_16UC3 with Y, Cr, Cb in channels 0, 1, 2; the
// v210 image's rows hold width x 8 / 3 bytes (width a multiple of 6) with
// no padding, the 4:2:2 source's rows Cb Y Cr Y with no padding.  Both
// images are allocated by the caller.  The conversions from v210 and from
// 4:2:2 wait for the device.
ZORV_EXPORT ZorvStatus V210TOYUV444(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream);
ZORV_EXPORT ZorvStatus YUV444TOV210(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream);
ZORV_EXPORT ZorvStatus YUV422TOV210(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream);

}  // namespace colorOperations
}  // namespace zorv

// ---------------------------------------------------------------- lower-level functions (colour B)
// Raw device pointers, pitches in bytes.  Where one pitch is given it
// addresses every image of the call.

// Sets the address mode of the mosaic reads of the directional demosaicing
// to border (reads outside the image give 0); stays set afterwards.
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

// v210 <-> 16-bit YCbCr.  `pitch` is the 4:4:4 image's, `raw_pitch` the
// v210 image's; the v210 buffer is processed as one run of height x
// raw_pitch bytes, so raw_pitch must be width x 8 / 3.
ZORV_EXPORT ZorvStatus zorv_v210_to_yuv444(Zorv32u* pSrc, Zorv16u* pDst, int width, int pitch, int height,
                                           int raw_pitch, zorvStream_t internal_stream);
// Unpacks height x raw_pitch bytes of v210 into dense 4:2:2 samples (width
// and pitch are not used).
ZORV_EXPORT ZorvStatus v210_raw_to_422(Zorv32u*& raw, Zorv16u* image_422, Zorv32s width, Zorv32s pitch,
                                       Zorv32s height, Zorv32s raw_pitch, zorvStream_t internal_stream);
ZORV_EXPORT ZorvStatus zorv_yuv444_to_v210(Zorv16u* d_444, Zorv32u* image_raw, int srcWidth, int srcPitch,
                                           int srcHeight, int dstPitch, zorvStream_t stream);
// ===== end of colour B
