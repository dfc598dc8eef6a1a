// zorvPrimsConvert.h - sample-type conversion primitives.
//
// Same common rules as the geometry primitives: device pointers at the
// images' first pixels, steps in bytes, work queued on `stream` (by
// default the calling thread's current stream of the primitives), nothing queued when an error is returned.
#pragma once

#include <cstdint>

#include "zorvPrims.h"

namespace zorv {
namespace prims {

// Every 8-bit sample of the oSizeROI region becomes the float of the same
// value (exact).
// Errors: kNullPointerError, kSizeError (a size not positive), kStepError (a
// step smaller than its row, or a destination step that is not a whole
// number of floats), kCudaKernelExecutionError (the launch was refused).
PrimStatus convert8u32f_C1R(const std::uint8_t* pSrc, int nSrcStep, float* pDst, int nDstStep, Size oSizeROI,
                            Stream stream = getStream());

}  // namespace prims
}  // namespace zorv
