// The primitives' current stream: one process-wide setting.
#include "zorvPrims.h"

namespace zorv {
namespace prims {

namespace {
zorv::rt::Stream g_stream = nullptr;
}

void setStream(zorv::rt::Stream stream) { g_stream = stream; }
zorv::rt::Stream getStream() { return g_stream; }

}  // namespace prims
}  // namespace zorv
