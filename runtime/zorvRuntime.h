// zorvRuntime.h - the platform layer of libzorv.
//
// Everything the library needs from the GPU runtime goes through this header:
// device memory and copies, streams, device control, last-error queries and
// kernel launches.  Two implementations exist: runtime/cpu (the host executes
// every launch) and runtime/cuda (the CUDA runtime).  No library code outside
// runtime/ includes a CUDA header or calls a CUDA function.
//
// Conventions:
//   * every call returns zorv::rt::Error (Success == 0); the library maps these
//     onto ZorvStatus itself, the runtime's codes never reach a caller;
//   * a null Stream is the legacy default stream; created streams are blocking
//     (ordered with the legacy default stream);
//   * copies and memsets are checked against the registry of live device
//     allocations (CPU backend); a range outside a buffer is refused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zorvDefs.h"   // zorvStream_t

namespace zorv {
namespace rt {

enum class Error : int {
    Success = 0,
    InvalidValue,            // bad argument (null, zero-size registration), a range past its buffer's end,
                             // the host side of a copy in device memory
    MemoryAllocation,        // out of device or page-locked memory
    InvalidDevicePointer,    // pointer is not (inside) a live device allocation
    InvalidHostPointer,      // freeHost of memory hostAlloc did not give
    InvalidPitchValue,       // pitch smaller than the row
    InvalidMemcpyDirection,  // not one of the four copy kinds
    InvalidConfiguration,    // launch configuration the device refuses
    InvalidResourceHandle,   // unknown or destroyed stream
    InvalidDevice,           // device index out of range
    NoDevice,                // no device present (CUDA backend without a GPU)
    InsufficientDriver,      // driver missing or too old (CUDA backend)
    NotReady,                // stream query: work still pending
    HostMemoryAlreadyRegistered,
    HostMemoryNotRegistered,
    LaunchFailure,
    NotSupported,
    Unknown
};

// Short English description of an Error (never null, static storage).
const char* errorString(Error e);
// Symbolic name such as "InvalidPitchValue" (never null, static storage).
const char* errorName(Error e);

// Last error of the calling thread: set by failed calls and refused launches.
// getLastError returns and clears it, peekAtLastError only returns it.
Error getLastError();
Error peekAtLastError();

// ---------------------------------------------------------------- streams
using Stream = zorvStream_t;   // null: the legacy default stream

Error streamCreate(Stream* stream);          // a blocking stream
Error streamDestroy(Stream stream);          // queued work still completes first
Error streamQuery(Stream stream);            // Success when idle, NotReady when work is pending
Error streamSynchronize(Stream stream);
Error deviceSynchronize();

// ---------------------------------------------------------------- memory
enum class CopyKind : int { HostToHost = 0, HostToDevice = 1, DeviceToHost = 2, DeviceToDevice = 3 };

Error malloc(void** ptr, std::size_t bytes);
// Pitched allocation: *pitch >= widthBytes, a multiple of pitchAlignment(),
// and a pure function of widthBytes (equal rows give equal pitches).
Error mallocPitch(void** ptr, std::size_t* pitch, std::size_t widthBytes, std::size_t height);
// As mallocPitch, for a buffer whose every byte that is read is written
// first (a scratch copy): the CPU backend leaves out the pattern it fills
// new buffers with.
Error mallocPitchScratch(void** ptr, std::size_t* pitch, std::size_t widthBytes, std::size_t height);
std::size_t pitchAlignment();
Error free(void* ptr);                       // waits for the device first; free(nullptr) is Success

Error memset(void* ptr, int value, std::size_t bytes);
Error memsetAsync(void* ptr, int value, std::size_t bytes, Stream stream);
Error memset2D(void* ptr, std::size_t pitch, int value, std::size_t widthBytes, std::size_t height);
Error memset2DAsync(void* ptr, std::size_t pitch, int value, std::size_t widthBytes, std::size_t height,
                    Stream stream);

Error memcpy(void* dst, const void* src, std::size_t bytes, CopyKind kind);
Error memcpyAsync(void* dst, const void* src, std::size_t bytes, CopyKind kind, Stream stream);
Error memcpy2D(void* dst, std::size_t dpitch, const void* src, std::size_t spitch,
               std::size_t widthBytes, std::size_t height, CopyKind kind);
Error memcpy2DAsync(void* dst, std::size_t dpitch, const void* src, std::size_t spitch,
                    std::size_t widthBytes, std::size_t height, CopyKind kind, Stream stream);

// Page-locked host memory and registration of caller memory.
Error hostAlloc(void** ptr, std::size_t bytes);
Error freeHost(void* ptr);
Error hostRegister(void* ptr, std::size_t bytes);
Error hostUnregister(void* ptr);

// Queue a host function on a stream (runs in stream order; used by the
// runtime's own facilities, e.g. reductions that finish on the host).
using HostFn = void (*)(void* userData);
Error launchHostFunc(Stream stream, HostFn fn, void* userData);

// ---------------------------------------------------------------- devices
struct DeviceProp {
    char name[256];
    int major, minor;
    int multiProcessorCount;
    int asyncEngineCount;
    std::size_t totalGlobalMem;
    std::size_t totalConstMem;
    std::size_t textureAlignment;
    std::size_t sharedMemPerBlock;
    int clockRate;                 // kHz
    int maxThreadsPerBlock;
    int maxThreadsDim[3];
    int maxGridSize[3];
    int warpSize;
};

Error getDeviceCount(int* count);
Error getDevice(int* device);
Error setDevice(int device);
Error deviceReset();                          // frees every allocation, page-locked block and stream
                                              // of the process; registrations are dropped
Error getDeviceProperties(DeviceProp* prop, int device);

// ---------------------------------------------------------------- test support
// Fault injection: the (skip + 1)-th next call of the given kind fails with the
// kind's natural error.  Works on both backends.  Later facilities (fft plans,
// random generators, blas handles, primitives) add their own kinds.
enum class Fault : int {
    Alloc = 0,        // malloc, mallocPitch
    Free,             // free
    Copy,             // every memcpy form
    Memset,           // every memset form
    StreamCreate,
    HostAlloc,        // hostAlloc
    HostRegister,     // hostRegister
    Primitive,        // primitives layer (runtime/prims)
    BufferSize,       // primitives' scratch-size queries
    FftPlan,
    FftExec,
    RandCreate,
    RandGenerate,
    BlasCreate,
    BlasSetStream,
    BlasCall,
    Sync,             // deviceSynchronize
    Count_
};
void injectFault(Fault kind, int skip = 0);
void clearFaults();
// Consumes one pending fault of the kind; true when this call must fail.
bool faultHit(Fault kind);

// Bytes currently allocated on the device / page-locked; used by leak tests.
std::size_t liveDeviceBytes();
std::size_t liveDeviceAllocations();
std::size_t liveHostAllocations();

namespace cpu {
// Immediate: queued work runs at once.  Deferred: queued work waits for a
// synchronisation point (sync copy or memset, stream/device sync, free,
// query).  The test suite runs deferred.
enum class ExecutionMode { Immediate, Deferred };
void setExecutionMode(ExecutionMode mode);
ExecutionMode executionMode();
// Number of threads a launch is spread over, the calling thread among them:
// n > 0 uses n (at most kMaxThreads; larger values are capped), 0 or less
// all the cores the process may run on.  The start-up value comes from the
// environment variable ZORV_NUM_THREADS, read once when the library loads
// (unset or not a whole number: all cores).  numThreads() is the count in
// force, with "all cores" resolved to their number.
constexpr int kMaxThreads = 1024;
void setNumThreads(int n);
int numThreads();
// Work items queued and not yet run (all streams).
std::size_t pendingWork();
// Bytes of freed device blocks kept for reuse by later allocations of their
// size (bounded; released when an allocation fails and by a device reset).
// They count in no live total above.
std::size_t keptDeviceBytes();
}  // namespace cpu

}  // namespace rt
}  // namespace zorv

#include "zorvLaunch.h"
