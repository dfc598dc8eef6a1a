// zorvcv.h - computer vision: image pyramids, corner detection, feature
// tracking, dense optical flow, correlation-based alignment and focus
// stacking.
//
// The operations that return results on the host (feature points, flow
// fields) wait for their work before they return.  The lower-level zorv_*
// functions take raw device pointers and a stream handle.
#pragma once

#include "zorvDefs.h"
#include "zorvCore.h"

namespace zorv {
namespace computerVision {

// ---------------------------------------------------------------- dense flow: Horn-Schunck

// Dense flow between two 8-bit one-channel frames of equal size, at least
// 256 pixels, into caller-owned host arrays of width x height floats (rows
// packed, pixels per frame).  Each pixel takes the brightness derivatives of
// the 2 x 2 x 2 cube of the frames at (x, y), (x + 1, y), (x, y + 1),
// (x + 1, y + 1), each the sum of four integer differences divided by 4 and
// truncated toward zero:
//   Ex = sum over the cube of horizontal differences / 4
//   Ey = sum of vertical differences / 4
//   Et = sum of next - previous / 4
// and, from u = v = 0, repeats `iterations` times
//   u = u - Ex (Ex u + Ey v + Et) / (lambda^2 + Ex^2 + Ey^2)
//   v = v - Ey (Ex u + Ey v + Et) / (lambda^2 + Ex^2 + Ey^2)   (with the new u)
// on its own value; no smoothing passes between pixels.  The neighbours are
// taken in the packed layout: the last column pairs with the first pixel of
// the next row, and the last row's lower neighbours read 0.  A flat,
// unchanged region with lambda 0 gives NaN.  usePrevious has no effect.
// Waits for the flow to reach the host arrays before returning.
ZORV_EXPORT ZorvStatus opticalFlowHS(const ZorvImage& previous, const ZorvImage& next, Zorv32f* flowX,
                                     Zorv32f* flowY, const bool usePrevious, const Zorv32f lambda,
                                     const Zorv32s iterations, const ZorvStream& stream);

// ===== features and tracking

// Corner points of a region of an 8-bit one-channel image, strongest first.
// Every region pixel gets a response from the central-difference gradients
// summed over a blockSize window (offsets -blockSize/2 .. +blockSize/2,
// pixels outside the region count 0):
//   KLT (and any unknown algorithm): the smaller eigenvalue of the tensor
//   HARRIS:        det - k trace^2
//   HARRIS_OLVANE: det / (trace + 1e-9), k unused
// The window is clamped to the region (the pixels outside count 0), so the
// work is bounded by the region whatever blockSize is.  A negative blockSize,
// a featureQuality that is not finite and, for HARRIS, a k that is not
// finite are ZORV_INVALID_ARG_ERROR.
// Each 7 x 7 cell of the region keeps its strongest positive response (its
// centre with value 0 when none); the candidates are sorted by descending
// response (ties keep row-major cell order), and a candidate is kept when
// its response reaches featureQuality times the strongest one and no kept
// point lies within minimumDistance - 1 of it in both x and y (a
// minimumDistance of 0 or less suppresses nothing).  Region
// pixels outside the image read the nearest edge pixel; points are in image
// coordinates.
// On success `output` is a new array (array new, the caller deletes it with
// delete[]) of one point per cell, the selected features first, and
// maxFeatures holds the number of them delivered (at most its value on
// entry; a negative value counts as 0).  A region without cells gives an
// empty array and 0 features.  Waits for its work before returning.
ZORV_EXPORT ZorvStatus goodFeaturesToTrack(const ZorvImage& src, const ZorvRect& roi,
                                           ZorvPointValue2D<float, float>*& output, Zorv32s& maxFeatures,
                                           ZorvFeaturesCriteria criteria, const ZorvStream& stream);

// Pyramidal KLT tracking of featureCount points of `previous` into `next`
// (8-bit one-channel frames of equal size and pitch).  On success
// trackedFeatures is a new array (array new, caller deletes) of featureCount
// points: the tracked positions in full-resolution coordinates, `val` the
// status: 0 tracked, -2 gradient matrix too weak (|det| <= 0.01), -3 no
// step ran, -4 outside the image, -5 tracked but the mean absolute
// difference over the window exceeded maxResidue (a NaN position counts as
// outside).  Points whose `val` is -2 or -4 on input are left as they are.
// Refused with ZORV_INVALID_ARG_ERROR before any work: subSampling not
// strictly between 0 and 1, a negative featureCount or pyramidLevels, a
// pyramidLevels not below the frame's longer side or reaching past the
// first level that truncates to no pixels (that level itself reaches the
// resize, which refuses it), a window more than twice the frame's width or
// height plus one, and one whose width times height an int cannot hold.
// Waits for its work before returning.
ZORV_EXPORT ZorvStatus trackFeatures(const ZorvImage& previous, const ZorvImage& next,
                                     ZorvPointValue2D<float, float>* inputFeatures,
                                     ZorvPointValue2D<float, float>*& trackedFeatures, const Zorv32s featureCount,
                                     ZorvTrackingCriteria criteria, const ZorvStream& stream);

// ===== end of features and tracking

}  // namespace computerVision
}  // namespace zorv

// ---------------------------------------------------------------- lower level: Horn-Schunck

// The flow of two packed frames (rows of exactly imageWidth bytes) into host
// arrays u and v; criteria is the iteration count.  Waits for the copies.
ZORV_EXPORT ZorvStatus zorv_calcOpticalFlowHS_8u_C1(Zorv8u* imgA, Zorv8u* imgB, int imageWidth, int imageHeight,
                                                    Zorv32f* u, Zorv32f* v, bool usePrevious, Zorv32f lambda,
                                                    Zorv32s criteria, zorvStream_t stream);

// ===== features and tracking
// Lower level: the detection on a source with a byte pitch, and the tracking
// of two frames read with one byte pitch (widthStep).  host_featureList and
// features2 receive new arrays as above.  A null source, frame, count or
// (with a positive count) point array is ZORV_NULL_POINTER_ERROR.
ZORV_EXPORT ZorvStatus zorv_goodFeaturesToTrack(Zorv8u* pSrc, Zorv32s srcWidth, Zorv32s srcPitch, Zorv32s srcHeight,
                                                ZorvRect roi, ZorvPointValue2D<float, float>*& host_featureList,
                                                Zorv32s* featureCount, ZorvFeaturesAlgorithm algo, Zorv32f quality,
                                                Zorv32s minimumDistance, Zorv32s blockSize, Zorv32f k,
                                                zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_trackFeatures(Zorv8u* image1, Zorv8u* image2, Zorv32s width, Zorv32s widthStep,
                                          Zorv32s height, ZorvPointValue2D<float, float>* features1,
                                          ZorvPointValue2D<float, float>*& features2, Zorv32s featureCount,
                                          Zorv32s pyramidLevels, ZorvSize windowSize, Zorv32f maxResidue,
                                          Zorv32s iterations, Zorv32f errorThreshold, Zorv32f subSampling,
                                          zorvStream_t internal_stream);
// The host steps of the detection: the Chebyshev distance test (false for an
// offset of 0 or less), the sort order (strongest first) and the thinning of
// a sorted array in place (ZORV_NULL_POINTER_ERROR for a null count, or a
// null array with a positive count).
ZORV_EXPORT bool IsInRange(Zorv32f featureX, Zorv32f featureY, Zorv32f candidateX, Zorv32f candidateY,
                           Zorv32s offset);
ZORV_EXPORT bool _ZorvPointValueDescend(const ZorvPointValue2D<float, float>& lhs,
                                        const ZorvPointValue2D<float, float>& rhs);
ZORV_EXPORT ZorvStatus _selectBestFeatures(ZorvPointValue2D<float, float>* host_featurelist, Zorv32s minimumDistance,
                                           Zorv32s* count, Zorv32f quality);
// ===== end of features and tracking

// ===== pyramidal flow
namespace zorv {
namespace computerVision {

// Dense pyramidal Lucas-Kanade flow between two 8-bit one-channel frames of
// equal size, type and pitch, into caller-owned host arrays of width x height
// floats (rows packed), in full-resolution pixels.  criteria.pyramidLevels
// halved levels lie below full resolution (0 to at most the count that keeps
// the coarsest level non-empty; ZORV_INVALID_ARG_ERROR otherwise); each level
// is resampled linearly from the full frames.  The coarsest level starts from
// zero flow; each finer level starts from twice the coarser flow and refines
// it up to criteria.iterations times, stopping when both components of the
// update fall below criteria.errorThreshold.  windowSize holds half-sizes:
// the window is (2 w + 1) x (2 h + 1), and pixels nearer the level's border
// than that keep their guess.  A component that would carry its pixel outside
// the level is reported as 0.  maxResidue and subSampling are not used;
// negative window half-sizes are ZORV_INVALID_ARG_ERROR.  The host arrays are
// page-locked for the copy unless they already are (page-locked allocations
// and arrays the caller registered are used as they are and stay so).
// Waits for the flow to reach the host arrays before returning.
ZORV_EXPORT ZorvStatus opticalFlowPyrLKDense(const ZorvImage& previous, const ZorvImage& next, Zorv32f* flowX,
                                             Zorv32f* flowY, ZorvTrackingCriteria criteria,
                                             const ZorvStream& stream);

}  // namespace computerVision
}  // namespace zorv

// The driver of opticalFlowPyrLKDense on raw device frames sharing the row
// pitch imgWidthStep (bytes); subsampling is not used.
ZORV_EXPORT ZorvStatus zorv_opticalFlowPyramidLK(Zorv8u* prevImg, Zorv8u* nextImg, Zorv32u imgWidth,
                                                 Zorv32u imgWidthStep, Zorv32u imgHeight, Zorv32f* dx, Zorv32f* dy,
                                                 ZorvSize windowSize, Zorv32s pyramidLevels, Zorv32f subsampling,
                                                 Zorv32s maxIterations, Zorv32f errorThreshold,
                                                 zorvStream_t internal_stream);
// An alternative driver whose levels are Gaussian pyramids (ZorvPyramid,
// factor 0.5, 5 x 5 filter of sigma 0.5) of the two frames; the guess passes
// down by the ratio of the level sides, one per axis.  Every step is checked
// and the first failure returned.  Waits for the flow to reach dx, dy.
ZORV_EXPORT ZorvStatus zorv_opticalFlowPyramidLK2(const ZorvImage& prev, const ZorvImage& next, float* dx, float* dy,
                                                  ZorvSize windowSize, int pyramidLevels, float subsampling,
                                                  int maxIterations, float errorThreshold, zorvStream_t stream);
// ===== end of pyramidal flow

// ===== alignment and focus stacking

namespace zorv {
namespace computerVision {

// Refines the 2 x 3 affine warp t (template coordinates (x, y, 1) to input
// coordinates, as warpAffineBack takes it; the caller's values are the
// starting estimate) so that the input warped into the template frame
// matches the template under the enhanced correlation coefficient.  Both
// images ZORV_8UC1, of any sizes.  Iterates at most `iterations` times while
// the correlation changes by at least `epsilon`.  Every step runs on the
// default stream; `stream` is not used.  ZORV_IMAGE_NOT_INITIALIZED,
// ZORV_NOT_SUPPORTED_MODE_ERROR (types differ), ZORV_TYPE_NOT_SUPPORTED_ERROR,
// ZORV_NULL_POINTER_ERROR (no warp), ZORV_MEM_ALLOC_ERR (a working image
// cannot be created; the warp is unchanged), ZORV_SINGULAR_MATRIX_ERROR (the
// Hessian cannot be inverted, as for a template that constrains fewer than
// six parameters, or the correlation or the update is not finite),
// ZORV_UNKNOWN_ERROR with a message on standard output when the update would
// minimise the correlation, and the status of any step that fails.  On every
// failure the warp keeps the updates of the iterations completed before it.
ZORV_EXPORT ZorvStatus findTransformECC(ZorvImage& templ, ZorvImage& input, Zorv64f t[][3], Zorv32s iterations,
                                        Zorv64f epsilon, const ZorvStream& stream);

// Merges a stack of colour images of one scene taken at different focus
// settings (numImages inputs of equal size, all ZORV_8UC3 or all ZORV_16UC3,
// sharing the first input's pitch) into sharpImage, of the inputs' size and
// type (an allocated output of another shape is created anew).  Per pixel
// the focus measure is the magnitude of the channel sum filtered by an
// 11 x 11 Laplacian of Gaussian (c = 1) and a 19 x 19 Gaussian (c = 5.5,
// not normalised), edges clamped; the pixel is copied unchanged from the
// input with the largest measure (the earliest on ties, input 0 where every
// measure is 0).  A denoiseFilter wider or taller than 1 smooths the map of
// indices first (rounded half away from zero, clamped to the stack; a value
// that is not finite selects input 0).  Prints
// progress to standard output.  The per-image work runs on `stream`, and
// the call waits for it.  ZORV_NULL_POINTER_ERROR (no array), ZORV_SIZE_ERROR
// (numImages < 1), ZORV_DIFFERENT_IMAGE_SIZE_ERROR (with a message naming
// the first input of another size), ZORV_IMAGE_NOT_INITIALIZED,
// ZORV_TYPE_NOT_SUPPORTED_ERROR, ZORV_NOT_SUPPORTED_MODE_ERROR (inputs of
// another type or pitch than the first), ZORV_MEM_ALLOC_ERR (a working image
// or the pointer table), ZORV_MEMCPY_H2D_ERROR (the pointer table) and the
// status of any step that fails; on any of these failures sharpImage is left
// as it was, except when the final gather itself fails.
ZORV_EXPORT ZorvStatus focusStack(ZorvImage* ImgArr, const int numImages, ZorvImage& sharpImage,
                                  ZorvFilter denoiseFilter, const ZorvStream& stream);

}  // namespace computerVision
}  // namespace zorv

// ---------------------------------------------------------------- lower level: alignment

// The ECC iteration of findTransformECC: src is the template, dst the input
// (ZORV_IMAGE_NOT_INITIALIZED, ZORV_NULL_POINTER_ERROR for a missing map).
ZORV_EXPORT ZorvStatus zorv_ecc_8u_c1(ZorvImage& src, ZorvImage& dst, double map[][3], const int numberOfIterations,
                                      const double termination_eps);
// XGrid = x, YGrid = y over width x height; pitch in bytes.  ZORV_SUCCESS.
ZORV_EXPORT ZorvStatus zorv_generate_grid_32fc1(float* XGrid, float* YGrid, int width, int height, int pitch,
                                                zorvStream_t stream);
// Sets a 2 x 3 warp to the identity.
ZORV_EXPORT void initEye(double map[][3]);

// Folds the focus measure ImgBW of input i into the map: where it is strictly
// above StackVal, StackVal takes it and Stack takes i.  step and step32 are
// byte pitches (step32 serves all three maps; step is not used).  Waits for
// the stream: ZORV_INTERNAL_FUNCTION_CALL_ERROR when that fails, the launch's
// status when it was refused; ZORV_NULL_POINTER_ERROR for a null map.
ZORV_EXPORT ZorvStatus zorv_order_stack_32fc1(const Zorv32f* ImgBW, Zorv32f* StackVal, Zorv32f* Stack, const int i,
                                              const int width, const int height, const int step, const int step32,
                                              zorvStream_t stream);
// StackClip = NoImage where StackVal < LowCont, otherwise Stack; step is a
// byte pitch.  Waits for the stream as above.
ZORV_EXPORT ZorvStatus zorv_clip_stack(const Zorv32f* StackVal, const Zorv32f* Stack, Zorv32f* StackClip,
                                       const int NoImage, const int LowCont, const int width, const int height,
                                       const int step, zorvStream_t stream);

// ===== end of alignment and focus stacking
