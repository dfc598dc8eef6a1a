// The primitives' current stream: one setting per host thread.
#include "zorvPrims.h"

namespace zorv {
namespace prims {

namespace {
thread_local Stream t_stream = nullptr;
}

void setStream(Stream stream) { t_stream = stream; }
Stream getStream() { return t_stream; }

}  // namespace prims
}  // namespace zorv
