// rtCommon.h - pieces of the runtime layer shared by both backends (internal).
#pragma once

#include "zorvRuntime.h"

namespace zorv {
namespace rt {
namespace detail {

// Records e as the calling thread's last error and returns it.  Success and
// NotReady (a query's answer, not a failure) are not recorded.
Error fail(Error e);

}  // namespace detail
}  // namespace rt
}  // namespace zorv
