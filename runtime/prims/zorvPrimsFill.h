// zorvPrimsFill.h - constant fills of an image region.
//
// set_<type>_C<n>R(value, pDst, nDstStep, roi) writes the value (one value,
// or n values for n interleaved channels, value c into channel c) into every
// pixel of the roi.width x roi.height region at pDst, rows nDstStep bytes
// apart.  The fill is queued on `stream` (by default the calling thread's current
// stream of the primitives, getStream()).
//
// Results: kSuccess; kNullPointerError for a null pDst (or value array);
// kSizeError when roi.width or roi.height is not positive; kStepError when
// nDstStep is not positive, smaller than a row of the region or not a
// multiple of the sample size;
// kCudaKernelExecutionError when the launch is refused.  Nothing is queued
// on an error.
#pragma once

#include "zorvPrims.h"

namespace zorv {
namespace prims {

PrimStatus set_8u_C1R(const unsigned char value, unsigned char* pDst, int nDstStep, Size roi,
                      Stream stream = getStream());
PrimStatus set_8u_C3R(const unsigned char value[3], unsigned char* pDst, int nDstStep, Size roi,
                      Stream stream = getStream());
PrimStatus set_8u_C4R(const unsigned char value[4], unsigned char* pDst, int nDstStep, Size roi,
                      Stream stream = getStream());
PrimStatus set_16u_C1R(const unsigned short value, unsigned short* pDst, int nDstStep, Size roi,
                       Stream stream = getStream());
PrimStatus set_16u_C3R(const unsigned short value[3], unsigned short* pDst, int nDstStep, Size roi,
                       Stream stream = getStream());
PrimStatus set_16u_C4R(const unsigned short value[4], unsigned short* pDst, int nDstStep, Size roi,
                       Stream stream = getStream());
PrimStatus set_32f_C1R(const float value, float* pDst, int nDstStep, Size roi,
                       Stream stream = getStream());
PrimStatus set_32f_C3R(const float value[3], float* pDst, int nDstStep, Size roi,
                       Stream stream = getStream());
PrimStatus set_32f_C4R(const float value[4], float* pDst, int nDstStep, Size roi,
                       Stream stream = getStream());

}  // namespace prims
}  // namespace zorv
