// zorvPrimsStats.h - statistics primitives: minimum, maximum, both, mean,
// mean and standard deviation (whole image, channel of interest, masked),
// sum, L2 norm, count in range and the dot product.
//
// Contracts (those of the vendor primitives the library was designed around):
//   * T is Zorv8u, Zorv16u or Zorv32f; C the channel count (1 or 3) of the
//     interleaved source, which is reduced over the whole roi;
//   * step is the row pitch in bytes; results go to device memory, C values
//     per result (one for the channel-of-interest and masked forms);
//   * each primitive needs a device scratch buffer of the size its query
//     (the ...GetBufferHostSize function of the same family and shape) reports
//     for the roi, allocated by the caller;
//   * the work runs on `stream`, the last argument (by default the calling
//     thread's current stream of the primitives, setStream); a primitive
//     returns once its work is queued;
//   * sums of integer samples are exact (64-bit), of float samples in double;
//     the standard deviation divides by the number of samples taken; a mask
//     selects the pixels whose mask byte is non-zero, and with no pixel
//     selected mean and standard deviation are 0;
//   * countInRange counts samples with lower <= v <= upper, per channel;
//   * dotProd (32f samples, double result) sums src1 * src2 per channel.
// Errors: kNullPointerError (a pointer is null), kSizeError (roi empty or
// negative), kStepError (a pitch smaller than the row, or not a
// multiple of the sample size), kBadArgumentError
// (channel of interest outside 1..3), kCudaKernelExecutionError (the work
// could not be queued).  Queries fail with kSizeError or
// kMemoryAllocationError (a scratch size beyond an int).
#pragma once

#include "zorvPrims.h"

namespace zorv {
namespace prims {

// ---------------------------------------------------------------- scratch sizes
template <typename T, int C> PrimStatus minGetBufferHostSize(Size roi, int* bufferSize);
template <typename T, int C> PrimStatus maxGetBufferHostSize(Size roi, int* bufferSize);
template <typename T, int C> PrimStatus minMaxGetBufferHostSize(Size roi, int* bufferSize);
template <typename T, int C> PrimStatus meanGetBufferHostSize(Size roi, int* bufferSize);
template <typename T, int C> PrimStatus sumGetBufferHostSize(Size roi, int* bufferSize);
template <typename T, int C> PrimStatus normL2GetBufferHostSize(Size roi, int* bufferSize);
// C == 1: whole one-channel image; C == 3: one channel of interest of three.
template <typename T, int C> PrimStatus meanStdDevGetBufferHostSize(Size roi, int* bufferSize);
template <typename T, int C> PrimStatus meanStdDevMaskedGetBufferHostSize(Size roi, int* bufferSize);
template <typename T, int C> PrimStatus countInRangeGetBufferHostSize(Size roi, int* bufferSize);
template <int C> PrimStatus dotProdGetBufferHostSize_32f64f(Size roi, int* bufferSize);

// ---------------------------------------------------------------- primitives
template <typename T, int C>
PrimStatus min(const T* pSrc, int srcStep, Size roi, Zorv8u* pDeviceBuffer, T* pMin,
               Stream stream = getStream());
template <typename T, int C>
PrimStatus max(const T* pSrc, int srcStep, Size roi, Zorv8u* pDeviceBuffer, T* pMax,
               Stream stream = getStream());
template <typename T, int C>
PrimStatus minMax(const T* pSrc, int srcStep, Size roi, T* pMin, T* pMax, Zorv8u* pDeviceBuffer,
                  Stream stream = getStream());
template <typename T, int C>
PrimStatus mean(const T* pSrc, int srcStep, Size roi, Zorv8u* pDeviceBuffer, Zorv64f* pMean,
                Stream stream = getStream());
template <typename T, int C>
PrimStatus sum(const T* pSrc, int srcStep, Size roi, Zorv8u* pDeviceBuffer, Zorv64f* pSum,
               Stream stream = getStream());
template <typename T, int C>
PrimStatus normL2(const T* pSrc, int srcStep, Size roi, Zorv64f* pNorm, Zorv8u* pDeviceBuffer,
                  Stream stream = getStream());

// One-channel image.
template <typename T>
PrimStatus meanStdDev(const T* pSrc, int srcStep, Size roi, Zorv8u* pDeviceBuffer, Zorv64f* pMean,
                      Zorv64f* pStdDev, Stream stream = getStream());
// Channel of interest nCOI (1, 2 or 3) of a three-channel image.
template <typename T>
PrimStatus meanStdDevCOI(const T* pSrc, int srcStep, Size roi, int nCOI, Zorv8u* pDeviceBuffer, Zorv64f* pMean,
                         Zorv64f* pStdDev, Stream stream = getStream());
// Under an 8-bit mask covering roi (row pitch maskStep bytes).
template <typename T>
PrimStatus meanStdDevMasked(const T* pSrc, int srcStep, const Zorv8u* pMask, int maskStep, Size roi,
                            Zorv8u* pDeviceBuffer, Zorv64f* pMean, Zorv64f* pStdDev,
                            Stream stream = getStream());
template <typename T>
PrimStatus meanStdDevMaskedCOI(const T* pSrc, int srcStep, const Zorv8u* pMask, int maskStep, Size roi, int nCOI,
                               Zorv8u* pDeviceBuffer, Zorv64f* pMean, Zorv64f* pStdDev,
                               Stream stream = getStream());

// Bounds are host arrays of C values; pCounts receives C counts.
template <typename T, int C>
PrimStatus countInRange(const T* pSrc, int srcStep, Size roi, int* pCounts, const T* lowerBound,
                        const T* upperBound, Zorv8u* pDeviceBuffer, Stream stream = getStream());

template <int C>
PrimStatus dotProd_32f64f(const Zorv32f* pSrc1, int src1Step, const Zorv32f* pSrc2, int src2Step, Size roi,
                          Zorv64f* pDp, Zorv8u* pDeviceBuffer, Stream stream = getStream());

}  // namespace prims
}  // namespace zorv
