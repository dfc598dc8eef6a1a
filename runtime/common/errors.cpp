// Error texts and the per-thread last error.
#include "common/rtCommon.h"

namespace zorv {
namespace rt {

namespace {

// Keeps the last failure of each thread and turns error codes into names and texts. Failures are
// stored through detail::fail, which hands the code back so that a caller can record and return in
// one expression. Being thread-local, the value needs no lock, and a thread sees only its own
// failures.
thread_local Error t_lastError = Error::Success;

struct ErrorText {
    Error code;
    const char* name;
    const char* text;
};

// Entries are found by their code, not their position, so their order is free. A code without an
// entry gets the fallback strings.
constexpr ErrorText kErrors[] = {
    {Error::Success, "Success", "no error"},
    {Error::InvalidValue, "InvalidValue", "invalid argument"},
    {Error::MemoryAllocation, "MemoryAllocation", "out of memory"},
    {Error::InvalidDevicePointer, "InvalidDevicePointer", "invalid device pointer"},
    {Error::InvalidHostPointer, "InvalidHostPointer", "invalid host pointer"},
    {Error::InvalidPitchValue, "InvalidPitchValue", "invalid pitch argument"},
    {Error::InvalidMemcpyDirection, "InvalidMemcpyDirection", "invalid copy direction for memcpy"},
    {Error::InvalidConfiguration, "InvalidConfiguration", "invalid configuration argument"},
    {Error::InvalidResourceHandle, "InvalidResourceHandle", "invalid resource handle"},
    {Error::InvalidDevice, "InvalidDevice", "invalid device ordinal"},
    {Error::NoDevice, "NoDevice", "no CUDA-capable device is detected"},
    {Error::InsufficientDriver, "InsufficientDriver",
     "CUDA driver version is insufficient for CUDA runtime version"},
    {Error::NotReady, "NotReady", "device not ready"},
    {Error::HostMemoryAlreadyRegistered, "HostMemoryAlreadyRegistered",
     "part or all of the requested memory range is already mapped"},
    {Error::HostMemoryNotRegistered, "HostMemoryNotRegistered",
     "pointer does not correspond to a registered memory region"},
    {Error::LaunchFailure, "LaunchFailure", "unspecified launch failure"},
    {Error::NotSupported, "NotSupported", "operation not supported"},
    {Error::Unknown, "Unknown", "unknown error"},
};

// Returns null for a code that is not in the table; both callers test for that.
const ErrorText* find(Error e) {
    for (const ErrorText& t : kErrors)
        if (t.code == e) return &t;
    return nullptr;
}

}  // namespace

const char* errorString(Error e) {
    const ErrorText* t = find(e);
    return t ? t->text : "unrecognized error code";
}

const char* errorName(Error e) {
    const ErrorText* t = find(e);
    return t ? t->name : "UnrecognizedError";
}

// Reading resets the value: after one InvalidValue the first call returns it and the next returns
// Success.
Error getLastError() {
    const Error e = t_lastError;
    t_lastError = Error::Success;
    return e;
}

// Leaves the stored error in place, unlike getLastError.
Error peekAtLastError() { return t_lastError; }

namespace detail {

// A later Success does not clear an earlier failure, but a later failure replaces it.
Error fail(Error e) {
    if (e != Error::Success && e != Error::NotReady) t_lastError = e;
    return e;
}

}  // namespace detail
}  // namespace rt
}  // namespace zorv
