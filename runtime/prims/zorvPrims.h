// zorvPrims.h - image primitives of our own, with the contracts of the
// vendor primitives the library was designed around (constant fills,
// statistics with scratch-size queries, dot product, resize, warps,
// transpose, conversion).  They are kernels of the library, so both
// backends run the same code.
//
// Each primitive takes device pointers with row pitches in bytes and a
// region size, queues its work on the stream given as its last argument and
// returns a PrimStatus: 0 success, negative error, positive warning.  The
// stream argument may be left out: the work then goes to the calling
// thread's current stream of the primitives (setStream), so code written for
// the vendor's one-setter form keeps working, and host threads never see
// each other's setting.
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

using Stream = zorv::rt::Stream;

struct Size { int width, height; };
struct Rect { int x, y, width, height; };

// The current stream of the calling host thread: the stream of every later
// primitive that this thread calls without a stream argument.  Each thread
// starts on the legacy default stream (null); a setting made on one thread
// never moves another thread's work.
void setStream(Stream stream);
Stream getStream();

}  // namespace prims
}  // namespace zorv
