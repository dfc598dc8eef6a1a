// Streams of the CUDA backend: blocking streams (ordered with the legacy
// default stream), queries, synchronisation and host functions.
//
// Created streams are kept in a registry, so that a destroyed handle (or one
// a device reset took away) is refused with InvalidResourceHandle instead of
// reaching the runtime, which does not check.
#include <cstdint>
#include <mutex>
#include <unordered_set>

#include "cuda/rtCuda.h"

namespace zorv {
namespace rt {

namespace {

struct StreamState {
    std::mutex lock;
    std::unordered_set<std::uintptr_t> live;
};

StreamState& S() {
    static StreamState* s = new StreamState;   // never destroyed: streams may go during exit
    return *s;
}

std::uintptr_t key(Stream s) { return reinterpret_cast<std::uintptr_t>(s); }

}  // namespace

namespace gpu {

bool streamLive(Stream s) {
    if (s == nullptr) return true;
    std::lock_guard<std::mutex> g(S().lock);
    return S().live.count(key(s)) != 0;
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
    const Stream h = reinterpret_cast<Stream>(s);
    {
        std::lock_guard<std::mutex> g(S().lock);
        S().live.insert(key(h));
    }
    *stream = h;
    return Error::Success;
}

Error streamDestroy(Stream stream) {
    if (stream == nullptr) return detail::fail(Error::InvalidResourceHandle);
    if (!gpu::streamLive(stream)) return detail::fail(Error::InvalidResourceHandle);
    // Returns at once; work still queued on the stream completes first.
    const Error e = gpu::check(cudaStreamDestroy(gpu::native(stream)));
    if (e == Error::Success) {
        std::lock_guard<std::mutex> g(S().lock);
        S().live.erase(key(stream));
    }
    return e;
}

Error streamQuery(Stream stream) {
    if (!gpu::streamLive(stream)) return detail::fail(Error::InvalidResourceHandle);
    return gpu::check(cudaStreamQuery(gpu::native(stream)));
}

Error streamSynchronize(Stream stream) {
    if (!gpu::streamLive(stream)) return detail::fail(Error::InvalidResourceHandle);
    return gpu::check(cudaStreamSynchronize(gpu::native(stream)));
}

Error deviceSynchronize() {
    const Error e = gpu::check(cudaDeviceSynchronize());
    if (e == Error::Success && faultHit(Fault::Sync)) return detail::fail(Error::LaunchFailure);
    return e;
}

Error launchHostFunc(Stream stream, HostFn fn, void* userData) {
    if (!fn) return detail::fail(Error::InvalidValue);
    if (!gpu::streamLive(stream)) return detail::fail(Error::InvalidResourceHandle);
    return gpu::check(cudaLaunchHostFunc(gpu::native(stream), fn, userData));
}

// The CPU backend's execution controls mean nothing on the GPU: work runs
// when the device gets to it, and nothing waits in a host queue.
namespace cpu {

void setExecutionMode(ExecutionMode) {}
ExecutionMode executionMode() { return ExecutionMode::Immediate; }
void setNumThreads(int) {}
int numThreads() { return 1; }
std::size_t pendingWork() { return 0; }

}  // namespace cpu
}  // namespace rt
}  // namespace zorv
