// zorvPrimsGeometry.h - geometry primitives: resize, affine and perspective
// warps (forward and back forms) and transposition.
//
// Common rules:
//   * T is Zorv8u, Zorv16u or Zorv32f, C the channel count (1 or 3) of the
//     interleaved images; pointers point at the images' first pixels (not at
//     a region's), steps are row pitches in bytes;
//   * the work is queued on `stream`, the last argument (by default the
//     calling thread's current stream of the primitives, setStream), and the
//     primitive returns once it is queued; nothing is queued when a
//     primitive returns an error;
//   * interpolation modes: kInterNearest (1), kInterLinear (2), kInterCubic
//     (4); anything else gives kInterpolationError.
//
// Sampling (resize and warps alike).  Pixel (i, j) of an image is the point
// (i, j): pixel centres sit on integer coordinates.
//   * nearest: the pixel whose centre is nearest, floor(x + 0.5) (for the
//     resize the exact integer form below);
//   * linear: the four pixels around the position, weights (1 - a, a) and
//     (1 - b, b) with a, b the fractional parts of the position, in single
//     precision;
//   * cubic: the sixteen pixels around the position, cubic convolution with
//     the kernel of parameter -0.75 (|t| <= 1: 1.25|t|^3 - 2.25|t|^2 + 1;
//     1 < |t| < 2: -0.75|t|^3 + 3.75|t|^2 - 6|t| + 3), in single precision;
//   * neighbours outside the source region repeat its edge pixels;
//   * integer results are rounded to nearest (halfway cases to even) and
//     clamped to the type's range; float results are stored as computed.
//     A nearest-neighbour read copies the source sample unchanged.
//   Positions are computed in double precision, the same way on both
//   backends.
#pragma once

#include "zorvPrims.h"

namespace zorv {
namespace prims {

constexpr PrimStatus kInterpolationError = -22;  // interpolation mode not 1, 2 or 4
constexpr PrimStatus kCoefficientError = -24;    // warp matrix singular or not finite
constexpr PrimStatus kRoiError = -57;            // a region outside its image, or empty

constexpr int kInterNearest = 1;
constexpr int kInterLinear = 2;
constexpr int kInterCubic = 4;

// ---------------------------------------------------------------- resize
// Scales the region oSrcRectROI of the source (an image of oSrcSize pixels)
// onto the region oDstRectROI of the destination (oDstSize pixels); every
// destination pixel of the region is written.  With sw x sh the source
// region's size and dw x dh the destination region's, destination pixel
// (dx, dy) of the region (counted from its corner) reads the source position
//   sx = (dx + 0.5) * sw / dw - 0.5,  sy = (dy + 0.5) * sh / dh - 0.5
// (pixel centres of the two regions in correspondence), offset by the
// source region's corner; nearest neighbour takes the pixel
//   floor((2 dx + 1) sw / (2 dw))   (exact integer arithmetic)
// and likewise in y.  Shrinking samples the same way: there is no averaging
// over the pixels a destination pixel covers.
// Errors: kNullPointerError, kSizeError (an image size not positive),
// kRoiError (a region empty or not inside its image), kStepError (a step
// smaller than its image's row, or not a multiple of the sample size),
// kInterpolationError,
// kCudaKernelExecutionError (the launch was refused).
template <typename T, int C>
PrimStatus resize(const T* pSrc, int nSrcStep, Size oSrcSize, Rect oSrcRectROI, T* pDst, int nDstStep, Size oDstSize,
                  Rect oDstRectROI, int eInterpolation, Stream stream = getStream());

// ---------------------------------------------------------------- warps
// Coefficients are read on the host when the primitive is called; the
// caller's array may change afterwards.
//   affine:      x' = c[0][0] x + c[0][1] y + c[0][2],  y' = c[1][0] x + c[1][1] y + c[1][2]
//   perspective: x' = (c[0][0] x + c[0][1] y + c[0][2]) / (c[2][0] x + c[2][1] y + c[2][2]),
//                y' = (c[1][0] x + c[1][1] y + c[1][2]) / (the same)
// The Back forms take the map from destination pixels to source positions;
// the forward forms the map from source to destination, which they invert
// (in double precision) first.
//
// Coverage: a destination pixel of oDstROI is written when the nearest
// source pixel to its source position, (floor(sx + 0.5), floor(sy + 0.5)),
// lies inside the source region (oSrcROI clipped to the image); every other
// pixel keeps its value.  The rule is the same for the three modes, so they
// cover the same pixels.  A perspective denominator of 0 covers nothing.
// oDstROI must lie inside the destination image (whose size the primitive
// does not know): nDstStep is checked against its right edge.
// Errors: kNullPointerError (also a null coefficient array), kSizeError,
// kRoiError (oSrcROI misses the source image, or oDstROI is empty or has a
// negative corner), kStepError (a step smaller than its row, or not a
// multiple of the sample size), kCoefficientError (a coefficient not finite,
// or a singular matrix: affine c00 c11 - c01 c10 = 0, perspective
// determinant 0), kInterpolationError, kCudaKernelExecutionError.
template <typename T, int C>
PrimStatus warpAffine(const T* pSrc, Size oSrcSize, int nSrcStep, Rect oSrcROI, T* pDst, int nDstStep, Rect oDstROI,
                      const double aCoeffs[2][3], int eInterpolation,
                      Stream stream = getStream());
template <typename T, int C>
PrimStatus warpAffineBack(const T* pSrc, Size oSrcSize, int nSrcStep, Rect oSrcROI, T* pDst, int nDstStep, Rect oDstROI,
                          const double aCoeffs[2][3], int eInterpolation,
                          Stream stream = getStream());
template <typename T, int C>
PrimStatus warpPerspective(const T* pSrc, Size oSrcSize, int nSrcStep, Rect oSrcROI, T* pDst, int nDstStep,
                           Rect oDstROI, const double aCoeffs[3][3], int eInterpolation,
                           Stream stream = getStream());
template <typename T, int C>
PrimStatus warpPerspectiveBack(const T* pSrc, Size oSrcSize, int nSrcStep, Rect oSrcROI, T* pDst, int nDstStep,
                               Rect oDstROI, const double aCoeffs[3][3], int eInterpolation,
                               Stream stream = getStream());

// ---------------------------------------------------------------- transpose
// Destination pixel (x, y) = source pixel (y, x), every channel, for the
// oSrcROI.width x oSrcROI.height source; the destination is
// oSrcROI.height x oSrcROI.width pixels.
// Errors: kNullPointerError, kSizeError, kStepError,
// kCudaKernelExecutionError.
template <typename T, int C>
PrimStatus transpose(const T* pSrc, int nSrcStep, T* pDst, int nDstStep, Size oSrcROI,
                     Stream stream = getStream());

}  // namespace prims
}  // namespace zorv
