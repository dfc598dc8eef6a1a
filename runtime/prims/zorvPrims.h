// zorvPrims.h - image primitives of our own, with the contracts of the
// vendor primitives the library was designed around (constant fills,
// statistics with scratch-size queries, dot product, resize, warps,
// transpose, conversion).  They are kernels of the library, so both
// backends run the same code.
//
// Each primitive takes device pointers with row pitches in bytes and a
// region size, runs on the primitives' current stream and returns a
// PrimStatus: 0 success, negative error, positive warning.
#pragma once

#include "../zorvRuntime.h"

namespace zorv {
namespace prims {

typedef int PrimStatus;
constexpr PrimStatus kSuccess = 0;
constexpr PrimStatus kNullPointerError = -8;
constexpr PrimStatus kSizeError = -6;
constexpr PrimStatus kStepError = -14;
constexpr PrimStatus kMemoryAllocationError = -12;
constexpr PrimStatus kCudaKernelExecutionError = -3;
constexpr PrimStatus kBadArgumentError = -5;
constexpr PrimStatus kNotSupportedModeError = -9999;

struct Size { int width, height; };
struct Rect { int x, y, width, height; };

// The current stream of every later primitive of the process.
void setStream(zorv::rt::Stream stream);
zorv::rt::Stream getStream();

}  // namespace prims
}  // namespace zorv
