// Streams of the CUDA backend: blocking streams (ordered with the legacy
// default stream), queries, synchronisation and host functions.
//
// A created stream's handle is a tagged number of our own, never handed out
// twice in a process, that maps to the CUDA stream: the driver may give a
// later stream the cudaStream_t value of a destroyed one, so a stale handle
// keyed by that value would silently reach the new stream.  A destroyed
// handle (or one a device reset took away) is refused with
// InvalidResourceHandle instead of reaching the runtime, which does not
// check.  The CPU backend's handles follow the same scheme.
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "cuda/rtCuda.h"

namespace zorv {
namespace rt {

namespace {

// Handles are kHandleBase + id * kHandleStep: far from any address, never 0.
constexpr std::uintptr_t kHandleBase = 0x5c0000000000ull;
constexpr std::uintptr_t kHandleStep = 0x40;

struct StreamState {
    std::mutex lock;
    std::unordered_map<std::uintptr_t, cudaStream_t> live;
    std::uintptr_t nextId = 1;
};

StreamState& S() {
    static StreamState* s = new StreamState;   // never destroyed: streams may go during exit
    return *s;
}

std::uintptr_t key(Stream s) { return reinterpret_cast<std::uintptr_t>(s); }

}  // namespace

namespace gpu {

bool lookupStream(Stream s, cudaStream_t* out) {
    if (s == nullptr) {
        *out = nullptr;
        return true;
    }
    std::lock_guard<std::mutex> g(S().lock);
    auto it = S().live.find(key(s));
    if (it == S().live.end()) return false;
    *out = it->second;
    return true;
}

bool streamLive(Stream s) {
    cudaStream_t n;
    return lookupStream(s, &n);
}

void forgetStreams() {
    std::lock_guard<std::mutex> g(S().lock);
    S().live.clear();
}

}  // namespace gpu

Error streamCreate(Stream* stream) {
    if (!stream) return detail::fail(Error::InvalidValue);
    if (faultHit(Fault::StreamCreate)) return detail::fail(Error::MemoryAllocation);
    cudaStream_t s = nullptr;
    const Error e = gpu::check(cudaStreamCreate(&s));   // default flags: a blocking stream
    if (e != Error::Success) return e;
    std::lock_guard<std::mutex> g(S().lock);
    const Stream h = reinterpret_cast<Stream>(kHandleBase + S().nextId++ * kHandleStep);
    S().live[key(h)] = s;
    *stream = h;
    return Error::Success;
}

Error streamDestroy(Stream stream) {
    if (stream == nullptr) return detail::fail(Error::InvalidResourceHandle);
    cudaStream_t s;
    if (!gpu::lookupStream(stream, &s)) return detail::fail(Error::InvalidResourceHandle);
    // Returns at once; work still queued on the stream completes first.
    const Error e = gpu::check(cudaStreamDestroy(s));
    if (e == Error::Success) {
        std::lock_guard<std::mutex> g(S().lock);
        S().live.erase(key(stream));
    }
    return e;
}

Error streamQuery(Stream stream) {
    cudaStream_t s;
    if (!gpu::lookupStream(stream, &s)) return detail::fail(Error::InvalidResourceHandle);
    return gpu::check(cudaStreamQuery(s));
}

Error streamSynchronize(Stream stream) {
    cudaStream_t s;
    if (!gpu::lookupStream(stream, &s)) return detail::fail(Error::InvalidResourceHandle);
    return gpu::check(cudaStreamSynchronize(s));
}

Error deviceSynchronize() {
    const Error e = gpu::check(cudaDeviceSynchronize());
    if (e == Error::Success && faultHit(Fault::Sync)) return detail::fail(Error::LaunchFailure);
    return e;
}

Error launchHostFunc(Stream stream, HostFn fn, void* userData) {
    if (!fn) return detail::fail(Error::InvalidValue);
    cudaStream_t s;
    if (!gpu::lookupStream(stream, &s)) return detail::fail(Error::InvalidResourceHandle);
    return gpu::check(cudaLaunchHostFunc(s, fn, userData));
}

// The CPU backend's execution controls mean nothing on the GPU: work runs
// when the device gets to it, and nothing waits in a host queue.
namespace cpu {

void setExecutionMode(ExecutionMode) {}
ExecutionMode executionMode() { return ExecutionMode::Immediate; }
void setNumThreads(int) {}
int numThreads() { return 1; }
std::size_t pendingWork() { return 0; }
std::size_t keptDeviceBytes() { return 0; }

}  // namespace cpu
}  // namespace rt
}  // namespace zorv
