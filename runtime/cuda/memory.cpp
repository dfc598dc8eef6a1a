// Device memory, copies and memsets of the CUDA backend; page-locked host
// memory and registrations.
//
// The CUDA runtime does the work.  Before it is asked, every copy and memset
// is checked against a registry of the live allocations made here, as on the
// CPU backend: the device side must lie inside one live allocation, the host
// side must not touch device memory, pitches must hold their rows.  The GPU
// would otherwise write silently past a buffer into its neighbour, and both
// backends give the same answer to the same bad call.
#include <cstdint>
#include <map>
#include <mutex>

#include "common/memCheck.h"
#include "cuda/rtCuda.h"

namespace zorv {
namespace rt {

namespace {

using detail::addr;
using detail::overlaps;
using detail::Region;

// One mutex in this registry guards the device map, the host map and the deviceBytes total. It is
// not recursive, so a function that takes it must not call another one here that does, such as
// remember().
detail::Registry& M() { return detail::registry(); }

// Kinds not listed, DeviceToDevice among them, fall to the default. copy() has already had the
// kind and both addresses checked when it calls this.
cudaMemcpyKind nativeKind(CopyKind k) {
    switch (k) {
        case CopyKind::HostToHost: return cudaMemcpyHostToHost;
        case CopyKind::HostToDevice: return cudaMemcpyHostToDevice;
        case CopyKind::DeviceToHost: return cudaMemcpyDeviceToHost;
        default: return cudaMemcpyDeviceToDevice;
    }
}

// Checks a copy or memset against the live allocations.  *noop is set for an
// empty region (Success, nothing to do).
Error checkCopy(const Region& r, CopyKind kind, bool* noop) {
    // The lock covers the lookup and is released on return, so other threads can allocate and copy
    // while CUDA moves the data.
    std::lock_guard<std::mutex> g(M().lock);
    return detail::checkCopy(M().device, r, kind, noop);
}

Error checkMemset(const void* p, std::size_t pitch, std::size_t width, std::size_t height, bool* noop) {
    std::lock_guard<std::mutex> g(M().lock);
    return detail::checkMemset(M().device, p, pitch, width, height, noop);
}

// A null stream pointer asks for the blocking call. A pointer to a null Stream asks for the
// asynchronous call on the legacy default stream, so the two must not be confused.
Error copy(const Region& r, CopyKind kind, const Stream* stream) {
    if (faultHit(Fault::Copy)) return detail::fail(Error::InvalidValue);
    cudaStream_t ns = nullptr;
    // The handle is resolved before the region is checked, so a stale stream is refused even when
    // the copy is empty.
    if (stream && !gpu::lookupStream(*stream, &ns)) return detail::fail(Error::InvalidResourceHandle);
    bool noop;
    const Error e = checkCopy(r, kind, &noop);
    if (e != Error::Success) return detail::fail(e);
    if (noop) return Error::Success;
    const cudaMemcpyKind k = nativeKind(kind);
    // A single row needs no pitch and takes the flat call. memcpy() passes its whole length as
    // both pitches, and CUDA limits the pitch of a 2-D copy, so a long flat copy could be refused
    // on the 2-D path.
    if (r.height == 1)
        return gpu::check(stream ? cudaMemcpyAsync(r.dst, r.src, r.width, k, ns)
                                 : cudaMemcpy(r.dst, r.src, r.width, k));
    return gpu::check(stream ? cudaMemcpy2DAsync(r.dst, r.dpitch, r.src, r.spitch, r.width, r.height, k, ns)
                             : cudaMemcpy2D(r.dst, r.dpitch, r.src, r.spitch, r.width, r.height, k));
}

// Follows the same order as copy(): injected fault, stream handle, region check, empty region,
// then the flat or the pitched CUDA call.
Error fill(void* p, std::size_t pitch, int value, std::size_t width, std::size_t height, const Stream* stream) {
    if (faultHit(Fault::Memset)) return detail::fail(Error::InvalidValue);
    cudaStream_t ns = nullptr;
    if (stream && !gpu::lookupStream(*stream, &ns)) return detail::fail(Error::InvalidResourceHandle);
    bool noop;
    const Error e = checkMemset(p, pitch, width, height, &noop);
    if (e != Error::Success) return detail::fail(e);
    if (noop) return Error::Success;
    if (height == 1)
        return gpu::check(stream ? cudaMemsetAsync(p, value, width, ns) : cudaMemset(p, value, width));
    return gpu::check(stream ? cudaMemset2DAsync(p, pitch, value, width, height, ns)
                             : cudaMemset2D(p, pitch, value, width, height));
}

// Takes the registry lock itself, so callers must not hold it. The key is the start address, which
// is why free() accepts the start of a block but not a pointer into its middle.
void remember(void* p, std::size_t bytes) {
    std::lock_guard<std::mutex> g(M().lock);
    M().device[addr(p)] = bytes;
    M().deviceBytes += bytes;
}

}  // namespace

namespace gpu {

// Drops the records without freeing anything, since the reset has already released the memory. A
// later free() or freeHost() of an old pointer then finds no entry and fails before reaching CUDA.
void forgetMemory() {
    std::lock_guard<std::mutex> g(M().lock);
    M().device.clear();
    M().deviceBytes = 0;
    M().host.clear();
}

}  // namespace gpu

std::size_t pitchAlignment() {
    // cudaMallocPitch rounds rows to at least the texture pitch alignment of
    // the current device; without a device, the value of every supported GPU.
    static const std::size_t a = [] {
        int dev = 0, v = 0;
        // These results bypass gpu::check, so a machine without a device gets the fallback and no
        // error is recorded for the caller. The value, fallback included, is worked out on the
        // first call and kept.
        if (cudaGetDevice(&dev) == cudaSuccess &&
            cudaDeviceGetAttribute(&v, cudaDevAttrTexturePitchAlignment, dev) == cudaSuccess && v > 0)
            return static_cast<std::size_t>(v);
        (void)cudaGetLastError();
        return static_cast<std::size_t>(32);
    }();
    return a;
}

Error malloc(void** ptr, std::size_t bytes) {
    if (!ptr) return detail::fail(Error::InvalidValue);
    // The fault is tested before the size, so an injected failure also hits requests for zero
    // bytes.
    if (faultHit(Fault::Alloc)) return detail::fail(Error::MemoryAllocation);
    // An empty request succeeds with a null pointer and no registry entry; free() accepts that
    // null in turn.
    if (bytes == 0) {
        *ptr = nullptr;
        return Error::Success;
    }
    void* p = nullptr;
    const Error e = gpu::check(cudaMalloc(&p, bytes));
    // check() has already recorded the error, so it is returned as it is. The caller's pointer
    // stays unwritten on failure.
    if (e != Error::Success) return e;
    remember(p, bytes);
    *ptr = p;
    return Error::Success;
}

Error mallocPitch(void** ptr, std::size_t* pitch, std::size_t widthBytes, std::size_t height) {
    if (!ptr || !pitch) return detail::fail(Error::InvalidValue);
    if (faultHit(Fault::Alloc)) return detail::fail(Error::MemoryAllocation);
    // An empty shape still reports a usable pitch, the unpadded row: width 100 and height 0 give a
    // null pointer and pitch 100.
    if (widthBytes == 0 || height == 0) {
        *ptr = nullptr;
        *pitch = widthBytes;
        return Error::Success;
    }
    void* p = nullptr;
    std::size_t pi = 0;
    const Error e = gpu::check(cudaMallocPitch(&p, &pi, widthBytes, height));
    if (e != Error::Success) return e;
    // Keeps pi * height from wrapping, which would register a size smaller than the block. The
    // test for zero protects the division.
    if (pi != 0 && height > SIZE_MAX / pi) {   // cannot happen for memory that exists
        cudaFree(p);
        return detail::fail(Error::MemoryAllocation);
    }
    // The padding counts as part of the allocation: rows of 100 bytes at a pitch of 512 and a
    // height of 10 are recorded as 5120 bytes, not 1000.
    remember(p, pi * height);
    *ptr = p;
    *pitch = pi;
    return Error::Success;
}

// Device memory holds no pattern: the same allocation.
Error mallocPitchScratch(void** ptr, std::size_t* pitch, std::size_t widthBytes, std::size_t height) {
    return mallocPitch(ptr, pitch, widthBytes, height);
}

Error free(void* ptr) {
    if (!ptr) return Error::Success;
    if (faultHit(Fault::Free)) return detail::fail(Error::InvalidValue);
    {
        std::lock_guard<std::mutex> g(M().lock);
        // Refuses pointers this layer did not allocate, or has already forgotten, before CUDA sees
        // them.
        if (M().device.find(addr(ptr)) == M().device.end()) return detail::fail(Error::InvalidDevicePointer);
    }
    // cudaFree waits for the device first.
    const Error e = gpu::check(cudaFree(ptr));
    // A failed cudaFree leaves the entry in place, so the block still counts as live.
    if (e != Error::Success) return e;
    std::lock_guard<std::mutex> g(M().lock);
    // The lock was not held during cudaFree and forgetMemory() may have emptied the map meanwhile,
    // so the entry is looked up afresh and may be absent.
    auto it = M().device.find(addr(ptr));
    if (it != M().device.end()) {
        M().deviceBytes -= it->second;
        M().device.erase(it);
    }
    return Error::Success;
}

// A flat memset is one row whose pitch equals its width, so fill() takes its one-row path.
Error memset(void* ptr, int value, std::size_t bytes) { return fill(ptr, bytes, value, bytes, 1, nullptr); }

// The address of the by-value parameter is enough, because fill() reads the handle before it
// returns.
Error memsetAsync(void* ptr, int value, std::size_t bytes, Stream stream) {
    return fill(ptr, bytes, value, bytes, 1, &stream);
}

Error memset2D(void* ptr, std::size_t pitch, int value, std::size_t widthBytes, std::size_t height) {
    return fill(ptr, pitch, value, widthBytes, height, nullptr);
}

Error memset2DAsync(void* ptr, std::size_t pitch, int value, std::size_t widthBytes, std::size_t height,
                    Stream stream) {
    return fill(ptr, pitch, value, widthBytes, height, &stream);
}

// The region reads destination, its pitch, source, its pitch, width, height: 4096 bytes become one
// row of 4096 with both pitches 4096.
Error memcpy(void* dst, const void* src, std::size_t bytes, CopyKind kind) {
    return copy(Region{dst, bytes, src, bytes, bytes, 1}, kind, nullptr);
}

Error memcpyAsync(void* dst, const void* src, std::size_t bytes, CopyKind kind, Stream stream) {
    return copy(Region{dst, bytes, src, bytes, bytes, 1}, kind, &stream);
}

Error memcpy2D(void* dst, std::size_t dpitch, const void* src, std::size_t spitch, std::size_t widthBytes,
               std::size_t height, CopyKind kind) {
    return copy(Region{dst, dpitch, src, spitch, widthBytes, height}, kind, nullptr);
}

Error memcpy2DAsync(void* dst, std::size_t dpitch, const void* src, std::size_t spitch, std::size_t widthBytes,
                    std::size_t height, CopyKind kind, Stream stream) {
    return copy(Region{dst, dpitch, src, spitch, widthBytes, height}, kind, &stream);
}

// ---------------------------------------------------------------- host memory

Error hostAlloc(void** ptr, std::size_t bytes) {
    if (!ptr) return detail::fail(Error::InvalidValue);
    if (faultHit(Fault::HostAlloc)) return detail::fail(Error::MemoryAllocation);
    if (bytes == 0) {
        *ptr = nullptr;
        return Error::Success;
    }
    void* p = nullptr;
    const Error e = gpu::check(cudaMallocHost(&p, bytes));
    if (e != Error::Success) return e;
    std::lock_guard<std::mutex> g(M().lock);
    // Recorded so that freeHost() recognises the pointer and hostRegister() refuses to pin the
    // same range again.
    M().host[addr(p)] = bytes;
    *ptr = p;
    return Error::Success;
}

Error freeHost(void* ptr) {
    if (!ptr) return Error::Success;
    {
        std::lock_guard<std::mutex> g(M().lock);
        // hostRegister() adds nothing to this map, so memory pinned that way is refused here and
        // has to go through hostUnregister().
        if (M().host.find(addr(ptr)) == M().host.end()) return detail::fail(Error::InvalidHostPointer);
    }
    const Error e = gpu::check(cudaFreeHost(ptr));
    if (e != Error::Success) return e;
    std::lock_guard<std::mutex> g(M().lock);
    M().host.erase(addr(ptr));
    return Error::Success;
}

Error hostRegister(void* ptr, std::size_t bytes) {
    if (!ptr || bytes == 0) return detail::fail(Error::InvalidValue);
    if (faultHit(Fault::HostRegister)) return detail::fail(Error::MemoryAllocation);
    const std::uintptr_t a = addr(ptr);
    // The end address must not wrap, or the overlap tests below would compare a false range. With
    // 15 bytes left below UINTPTR_MAX, a length of 16 is refused.
    if (bytes > UINTPTR_MAX - a) return detail::fail(Error::InvalidValue);
    {
        std::lock_guard<std::mutex> g(M().lock);
        // Device memory cannot be pinned as host memory, so this is a bad argument. Overlap with a
        // hostAlloc() block gets its own error, since that memory is page-locked already.
        if (overlaps(M().device, a, bytes)) return detail::fail(Error::InvalidValue);
        if (overlaps(M().host, a, bytes)) return detail::fail(Error::HostMemoryAlreadyRegistered);
    }
    return gpu::check(cudaHostRegister(ptr, bytes, cudaHostRegisterDefault));
}

// Unlike free() and freeHost(), null is an error here. There is no registry entry to consult, so
// CUDA decides whether the pointer is registered and fromCuda() translates its answer.
Error hostUnregister(void* ptr) {
    if (!ptr) return detail::fail(Error::InvalidValue);
    return gpu::check(cudaHostUnregister(ptr));
}

}  // namespace rt
}  // namespace zorv
