// zorvde.h - data exchange: conversion between pixel types with scale and
// offset, bit-depth conversion, channel extraction, padding, random images,
// rectangles and thresholds.  The whole-image and per-channel fills are the
// ZorvImage::set members (zorvCore.h).
//
// Every operation queues its work on the stream it is given and returns
// without waiting.  The lower-level zorv_* functions take raw device
// pointers, row pitches in bytes and a stream handle.
//
// Threads: no operation keeps state between calls; host threads may run
// operations at once on their own destinations and streams.  The fills
// (ZorvImage::set) also make the stream the calling thread's current stream
// of the primitives, on that thread only.
#pragma once

#include "zorvDefs.h"
#include "zorvCore.h"

namespace zorv {
namespace dataExchange {

// dst = saturate(src * scale + offset) for the supported pairs of types
// (8U, 16U, 32F with 1 or 3 channels; see the table in convertScale.cu).  An
// empty dst is created with the source's type.  Integer results are clamped
// to the destination type's range and truncated toward zero.
ZORV_EXPORT ZorvStatus convertScale(const ZorvImage& src, ZorvImage& dst, const Zorv32f scale,
                                    const Zorv32f offset, const ZorvStream& stream);

// Rescales integer samples from src.dataBits() significant bits to
// dst.dataBits(); dst must be allocated already and large enough.
ZORV_EXPORT ZorvStatus bitConversion(const ZorvImage& src, const ZorvImage& dst, const ZorvStream& stream);

// Copies channel `channel` of a 3- or 4-channel image into a 1-channel image.
ZORV_EXPORT ZorvStatus getChannel(const ZorvImage& src, ZorvImage& dst, const int channel,
                                  const ZorvStream& stream);

// Surrounds an 8- or 16-bit image with a constant border; values holds one
// border value per channel (1 or 3 floats).
ZORV_EXPORT ZorvStatus padImage(const ZorvImage& src, ZorvImage& dst, const int top, const int bottom,
                                const int left, const int right, const Zorv32f* values,
                                const ZorvStream& stream);

// Per-channel range threshold of an 8- or 16-bit image: a sample s of channel
// c becomes the type's maximum (255 or 65535) when min[c] <= s <= max[c] and
// 0 otherwise.
ZORV_EXPORT ZorvStatus threshold(const ZorvImage& src, ZorvImage& dst, const ZorvScalar& minThresh,
                                 const ZorvScalar& maxThresh, const ZorvStream& stream);

// Fills a rectangle of an 8UC1 or 8UC3 image with a colour; the rectangle is
// clipped to the image.
ZORV_EXPORT ZorvStatus rectangle(ZorvImage& image, const ZorvRect& rect, const ZorvScalar& color,
                                 const ZorvStream& stream);

// Fills a 32-bit image with uniform random floats in (0, 1].  Every call
// starts a fresh generator with the default seed, so equal shapes give equal
// images.
ZORV_EXPORT ZorvStatus generateRandomImage(ZorvImage& src, const ZorvStream& stream);

}  // namespace dataExchange
}  // namespace zorv

// ---------------------------------------------------------------- lower level
// Bit-depth conversion.  The same-depth forms address the destination with
// the source's pitch.
ZORV_EXPORT ZorvStatus zorv_bitConversion_8u(unsigned char* pSrc, unsigned char* pDst, int srcWidth, int srcPitch,
                                             int srcHeight, int nChannels, Zorv8u FROM, Zorv8u TO,
                                             zorvStream_t internal_stream);
ZORV_EXPORT ZorvStatus zorv_bitConversion_16u(unsigned short* pSrc, unsigned short* pDst, int srcWidth,
                                              int srcPitch, int srcHeight, int nChannels, Zorv8u FROM, Zorv8u TO,
                                              zorvStream_t internal_stream);
ZORV_EXPORT ZorvStatus zorv_bitConversion_8u_16u(unsigned char* pSrc, unsigned short* pDst, int srcWidth,
                                                 int srcPitch, int srcHeight, int nChannels, int dstPitch,
                                                 Zorv8u FROM, Zorv8u TO, zorvStream_t internal_stream);
ZORV_EXPORT ZorvStatus zorv_bitConversion_16u_8u(unsigned short* pSrc, unsigned char* pDst, int srcWidth,
                                                 int srcPitch, int srcHeight, int nChannels, int dstPitch,
                                                 Zorv8u FROM, Zorv8u TO, zorvStream_t internal_stream);

// Constant fills (always ZORV_SUCCESS).
ZORV_EXPORT ZorvStatus zorv_set_8uc1(unsigned char* dst, int width, int height, int pitch, const Zorv64f value,
                                     zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_set_16uc1(unsigned short* dst, int width, int height, int pitch, const Zorv64f value,
                                      zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_set_32fc1(float* dst, int width, int height, int pitch, const Zorv64f value,
                                      zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_set_8uc3(unsigned char* dst, int width, int height, int pitch, const ZorvScalar& values,
                                     zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_set_16uc3(unsigned short* dst, int width, int height, int pitch,
                                      const ZorvScalar& values, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_set_32fc3(float* dst, int width, int height, int pitch, const ZorvScalar& values,
                                      zorvStream_t stream);

// Rectangles: img points at the image's first row; rect is not clipped here.
ZORV_EXPORT ZorvStatus zorv_rectangle_8u_c1(unsigned char* img, const ZorvRect& rect, const int pitch,
                                            const double value, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_rectangle_8u_c3(unsigned char* img, const ZorvRect& rect, const int pitch,
                                            const ZorvScalar& color, zorvStream_t stream);

// Random image of uniform floats in (0, 1].
ZORV_EXPORT ZorvStatus zorv_rand_32f(float* pDst, Zorv32u dstWidth, Zorv32u dstHeight, Zorv32u dstPitch,
                                     Zorv32u channels, zorvStream_t internal_stream);

// Padding: the destination is (srcWidth + left + right) x (srcHeight + top +
// bottom) pixels of the source's channel count.
ZORV_EXPORT ZorvStatus zorv_pad_8u(unsigned char* pSrc, unsigned char* pDst, int srcWidth, int srcHeight,
                                   int srcPitch, int dstPitch, int channels, int top, int bottom, int left, int right,
                                   const float* values, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_pad_16u(unsigned short* pSrc, unsigned short* pDst, int srcWidth, int srcHeight,
                                    int srcPitch, int dstPitch, int channels, int top, int bottom, int left,
                                    int right, const float* values, Zorv32s dataBits, zorvStream_t stream);

// Thresholds: one pitch serves source and destination.
ZORV_EXPORT ZorvStatus zorv_thresh_8u_c1(unsigned char* src, unsigned char* dst, int width, int height, int pitch,
                                         Zorv64f minThresh, Zorv64f maxThresh, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_thresh_16u_c1(unsigned short* src, unsigned short* dst, int width, int height,
                                          int pitch, Zorv64f minThresh, Zorv64f maxThresh, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_thresh_8u_c3(unsigned char* src, unsigned char* dst, int width, int height, int pitch,
                                         const Zorv64f* minThresh, const Zorv64f* maxThresh, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_thresh_16u_c3(unsigned short* src, unsigned short* dst, int width, int height,
                                          int pitch, const Zorv64f* minThresh, const Zorv64f* maxThresh,
                                          zorvStream_t stream);
