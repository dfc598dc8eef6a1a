// rtCuda.h - pieces shared by the CUDA backend's sources (internal).
//
// Every runtime call goes through check(): a failure becomes the layer's own
// error, is recorded as the thread's last error, and CUDA's own last error is
// consumed, so that a later launch is never blamed for an older failure.
#pragma once

#include <cuda_runtime.h>

#include "common/rtCommon.h"

namespace zorv {
namespace rt {
namespace gpu {

// The layer's error for a CUDA runtime result.
Error fromCuda(cudaError_t e);

// Success, or the mapped error recorded as the last error.
Error check(cudaError_t e);

// The CUDA stream behind a handle (streams.cpp): true, with *out set, for
// the legacy default stream (null) and for streams created and not yet
// destroyed (a device reset destroys them all); false for any other handle.
// Handles are our own tagged numbers, never reused, never a cudaStream_t.
bool lookupStream(Stream s, cudaStream_t* out);
bool streamLive(Stream s);

// After a successful device reset: the process's allocations and streams are
// gone, so the registries forget them (stale pointers are then refused).
void forgetMemory();
void forgetStreams();

}  // namespace gpu
}  // namespace rt
}  // namespace zorv
