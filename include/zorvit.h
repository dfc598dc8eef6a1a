// zorvit.h - image transforms: the 2-D Fourier transform, its magnitude,
// phase, real and imaginary parts, the quadrant shift, and one level of the
// 2-D Haar wavelet and its inverse.
//
// A complex image is ZORV_32FC2 (ZORV_COMPLEX32): real part, then imaginary
// part.  fft2 and the Haar transforms wait for their work (they free device
// temporaries before returning); fftShift and fftGetProperty return once
// their work is queued.  An output that is an input image, or two outputs
// that are one image, give ZORV_INPLACE_OP_NOT_SUPPORTED, except fftShift,
// which works in place.
#pragma once

#include "zorvDefs.h"
#include "zorvCore.h"

namespace zorv {
namespace imageTransforms {

// Forward, unnormalised 2-D DFT of an 8-bit one-channel image:
// F(u, v) = sum over y < H, x < W of f(x, y) exp(-2 pi i (u x / W + v y / H)),
// stored at column u, row v of a ZORV_32FC2 image of the source's size.
// An unallocated source gives ZORV_NOT_SUPPORTED_MODE_ERROR; a transform
// that cannot be planned or run (its work area included)
// ZORV_INTERNAL_CALL_ERROR, with dst unwritten.
ZORV_EXPORT ZorvStatus fft2(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream);

// Swaps the diagonal quadrants of a 32-bit image of any channel count, so
// that the zero frequency moves to the centre: with hw = width / 2 and
// hh = height / 2, dst(x, y) = src((x + hw) mod 2hw, (y + hh) mod 2hh) for
// x < 2hw and y < 2hh.  For an odd width the last column, for an odd height
// the last row, of dst is left as it was.  dst may be the source itself.
ZORV_EXPORT ZorvStatus fftShift(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream);

// One property of every value of a complex image into a one-channel float
// image: magnitude, phase (atan2(im, re), radians), real or imaginary part;
// the scaled forms divide by the image height.  The source must be
// ZORV_32FC2 (another depth or a signed type ZORV_DEPTH_NOT_SUPPORTED_ERROR,
// another channel count ZORV_CHANNEL_NOT_SUPPORTED_ERROR) and an allocated
// dst ZORV_32FC1 of its size (else ZORV_NOT_SUPPORTED_MODE_ERROR); a prop
// outside the enumeration gives ZORV_NOT_SUPPORTED_MODE_ERROR before dst is
// created.
ZORV_EXPORT ZorvStatus fftGetProperty(const ZorvImage& src, ZorvImage& dst, const ZorvFFTProp prop,
                                      const ZorvStream& stream);

// One level of the 2-D Haar wavelet of an 8-bit image (1 or 3 channels) with
// even width and height, into four half-size images: for each 2 x 2 block
// p00 p01 / p10 p11 of one channel
//   approx = (p00 + p01 + p10 + p11) / 4     detailX  = (p00 - p01 + p10 - p11) / 4
//   detailY = (p00 + p01 - p10 - p11) / 4    detailXY = (p00 - p01 - p10 + p11) / 4
// each truncated toward zero into 8 bits, negative values stored as 0.
ZORV_EXPORT ZorvStatus haarFwd(const ZorvImage& src, ZorvImage& dstApprox, ZorvImage& dstDetailX,
                               ZorvImage& dstDetailY, ZorvImage& dstDetailXY, const ZorvStream& stream);

// The inverse: from approximation A and details X, Y, Z (equal size and
// type) a double-size image with, per 2 x 2 block,
//   (2x, 2y) = A + X + Y + Z        (2x + 1, 2y) = A - X + Y - Z
//   (2x, 2y + 1) = A + X - Y - Z    (2x + 1, 2y + 1) = A - X - Y + Z
// each truncated toward zero and saturated into 8 bits.
ZORV_EXPORT ZorvStatus haarInv(const ZorvImage& srcApprox, const ZorvImage& srcDetailX,
                               const ZorvImage& srcDetailY, const ZorvImage& srcDetailXY, ZorvImage& dst,
                               const ZorvStream& stream);

}  // namespace imageTransforms
}  // namespace zorv

// ---------------------------------------------------------------- lower level
// Raw device pointers, pitches in bytes.

// Forward DFT of an 8-bit one-channel image into interleaved complex floats.
ZORV_EXPORT ZorvStatus zorv_fft2_8u32f_c1(Zorv8u* src, Zorv32f* dst, Zorv32s width, Zorv32s height,
                                          Zorv32s srcPitch, Zorv32s dstPitch, zorvStream_t stream);

// Quadrant shift; one pitch serves source and destination.
ZORV_EXPORT ZorvStatus zorv_fftshift2_32f(Zorv32f* pSrc, Zorv32f* pDst, Zorv32s width, Zorv32s height,
                                          Zorv32s pitch, Zorv32s channels, zorvStream_t stream);

// One property of a complex image (srcWidth complex values per row); a prop
// outside the enumeration gives ZORV_NOT_SUPPORTED_MODE_ERROR.
ZORV_EXPORT ZorvStatus zorv_get_fft_property(float* pSrc, float* pDst, Zorv32u srcWidth, Zorv32u srcHeight,
                                             Zorv32u srcPitch, Zorv32u dstPitch, ZorvFFTProp prop,
                                             zorvStream_t internal_stream);

// Haar transforms of 8-bit images with 1 or 3 channels.  The forward form
// writes its four outputs with dstPitch, the inverse reads its four inputs
// with srcPitch; srcWidth x srcHeight is the size of the image being
// decomposed (forward) or of each input (inverse).
template <int channels>
ZORV_EXPORT ZorvStatus zorv_haar_8u(Zorv8u* pSrc, Zorv32s srcWidth, Zorv32s srcHeight, Zorv32s srcPitch,
                                    Zorv8u* pApprox, Zorv8u* pDetailX, Zorv8u* pDetailY, Zorv8u* pDetailXY,
                                    Zorv32s dstPitch, zorvStream_t stream);
template <int channels>
ZORV_EXPORT ZorvStatus zorv_haar_inv_8u(Zorv8u* pApprox, Zorv8u* pDetailX, Zorv8u* pDetailY, Zorv8u* pDetailXY,
                                        Zorv32s srcWidth, Zorv32s srcHeight, Zorv32s srcPitch, Zorv8u* pDst,
                                        Zorv32s dstPitch, zorvStream_t stream);
