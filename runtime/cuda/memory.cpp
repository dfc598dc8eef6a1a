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

#include "cuda/rtCuda.h"

namespace zorv {
namespace rt {

namespace {

using Map = std::map<std::uintptr_t, std::size_t>;   // base -> bytes

struct MemState {
    std::mutex lock;
    Map device;          // live device allocations
    std::size_t deviceBytes = 0;
    Map host;            // hostAlloc blocks
};

MemState& M() {
    static MemState* m = new MemState;   // never destroyed: frees may run during exit
    return *m;
}

std::uintptr_t addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// The entry of map that contains p, or end().
Map::const_iterator containing(const Map& m, std::uintptr_t p) {
    auto it = m.upper_bound(p);
    if (it == m.begin()) return m.end();
    --it;
    return p - it->first < it->second ? it : m.end();
}

// True when [p, p + n) overlaps an entry of map (n > 0).
bool overlaps(const Map& m, std::uintptr_t p, std::size_t n) {
    auto it = m.upper_bound(p + n - 1);
    if (it == m.begin()) return false;
    --it;
    return it->first + it->second > p;
}

// Bytes a 2-D range spans: pitch * (height - 1) + width; false on overflow.
bool span2D(std::size_t pitch, std::size_t width, std::size_t height, std::size_t* out) {
    if (height == 0) {
        *out = 0;
        return true;
    }
    const std::size_t rows = height - 1;
    if (pitch != 0 && rows > (SIZE_MAX - width) / pitch) return false;
    *out = pitch * rows + width;
    return true;
}

// The device side of a copy or memset.  Caller holds M().lock.
Error checkDeviceLocked(const void* p, std::size_t n) {
    if (!p) return Error::InvalidDevicePointer;
    const std::uintptr_t a = addr(p);
    auto it = containing(M().device, a);
    if (it == M().device.end()) return Error::InvalidDevicePointer;
    if (n > it->first + it->second - a) return Error::InvalidValue;   // runs past the buffer
    return Error::Success;
}

// The host side of a copy: must not lie in (or run into) device memory.
Error checkHostLocked(const void* p, std::size_t n) {
    if (!p) return Error::InvalidValue;
    const std::uintptr_t a = addr(p);
    if (n > UINTPTR_MAX - a) return Error::InvalidValue;
    if (overlaps(M().device, a, n)) return Error::InvalidValue;
    return Error::Success;
}

bool validKind(CopyKind k) {
    return k == CopyKind::HostToHost || k == CopyKind::HostToDevice || k == CopyKind::DeviceToHost ||
           k == CopyKind::DeviceToDevice;
}

cudaMemcpyKind nativeKind(CopyKind k) {
    switch (k) {
        case CopyKind::HostToHost: return cudaMemcpyHostToHost;
        case CopyKind::HostToDevice: return cudaMemcpyHostToDevice;
        case CopyKind::DeviceToHost: return cudaMemcpyDeviceToHost;
        default: return cudaMemcpyDeviceToDevice;
    }
}

// A 2-D region; 1-D copies are one row.
struct Region {
    void* dst;
    std::size_t dpitch;
    const void* src;
    std::size_t spitch;
    std::size_t width, height;
};

// Checks a copy.  *noop is set for an empty region (Success, nothing to do).
Error checkCopy(const Region& r, CopyKind kind, bool* noop) {
    *noop = false;
    if (!validKind(kind)) return Error::InvalidMemcpyDirection;
    if (r.width == 0 || r.height == 0) {
        *noop = true;
        return Error::Success;
    }
    if (r.width > r.dpitch || r.width > r.spitch) return Error::InvalidPitchValue;
    std::size_t dspan, sspan;
    if (!span2D(r.dpitch, r.width, r.height, &dspan) || !span2D(r.spitch, r.width, r.height, &sspan))
        return Error::InvalidValue;
    const bool dstDevice = kind == CopyKind::HostToDevice || kind == CopyKind::DeviceToDevice;
    const bool srcDevice = kind == CopyKind::DeviceToHost || kind == CopyKind::DeviceToDevice;
    std::lock_guard<std::mutex> g(M().lock);
    Error e = dstDevice ? checkDeviceLocked(r.dst, dspan) : checkHostLocked(r.dst, dspan);
    if (e != Error::Success) return e;
    return srcDevice ? checkDeviceLocked(r.src, sspan) : checkHostLocked(r.src, sspan);
}

Error checkMemset(const void* p, std::size_t pitch, std::size_t width, std::size_t height, bool* noop) {
    *noop = false;
    if (width == 0 || height == 0) {
        *noop = true;
        return Error::Success;
    }
    if (width > pitch) return Error::InvalidPitchValue;
    std::size_t span;
    if (!span2D(pitch, width, height, &span)) return Error::InvalidValue;
    std::lock_guard<std::mutex> g(M().lock);
    return checkDeviceLocked(p, span);
}

Error copy(const Region& r, CopyKind kind, const Stream* stream) {
    if (faultHit(Fault::Copy)) return detail::fail(Error::InvalidValue);
    if (stream && !gpu::streamLive(*stream)) return detail::fail(Error::InvalidResourceHandle);
    bool noop;
    const Error e = checkCopy(r, kind, &noop);
    if (e != Error::Success) return detail::fail(e);
    if (noop) return Error::Success;
    const cudaMemcpyKind k = nativeKind(kind);
    if (r.height == 1)
        return gpu::check(stream ? cudaMemcpyAsync(r.dst, r.src, r.width, k, gpu::native(*stream))
                                 : cudaMemcpy(r.dst, r.src, r.width, k));
    return gpu::check(stream ? cudaMemcpy2DAsync(r.dst, r.dpitch, r.src, r.spitch, r.width, r.height, k,
                                                 gpu::native(*stream))
                             : cudaMemcpy2D(r.dst, r.dpitch, r.src, r.spitch, r.width, r.height, k));
}

Error fill(void* p, std::size_t pitch, int value, std::size_t width, std::size_t height, const Stream* stream) {
    if (faultHit(Fault::Memset)) return detail::fail(Error::InvalidValue);
    if (stream && !gpu::streamLive(*stream)) return detail::fail(Error::InvalidResourceHandle);
    bool noop;
    const Error e = checkMemset(p, pitch, width, height, &noop);
    if (e != Error::Success) return detail::fail(e);
    if (noop) return Error::Success;
    if (height == 1)
        return gpu::check(stream ? cudaMemsetAsync(p, value, width, gpu::native(*stream))
                                 : cudaMemset(p, value, width));
    return gpu::check(stream ? cudaMemset2DAsync(p, pitch, value, width, height, gpu::native(*stream))
                             : cudaMemset2D(p, pitch, value, width, height));
}

void remember(void* p, std::size_t bytes) {
    std::lock_guard<std::mutex> g(M().lock);
    M().device[addr(p)] = bytes;
    M().deviceBytes += bytes;
}

}  // namespace

namespace gpu {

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
    if (faultHit(Fault::Alloc)) return detail::fail(Error::MemoryAllocation);
    if (bytes == 0) {
        *ptr = nullptr;
        return Error::Success;
    }
    void* p = nullptr;
    const Error e = gpu::check(cudaMalloc(&p, bytes));
    if (e != Error::Success) return e;
    remember(p, bytes);
    *ptr = p;
    return Error::Success;
}

Error mallocPitch(void** ptr, std::size_t* pitch, std::size_t widthBytes, std::size_t height) {
    if (!ptr || !pitch) return detail::fail(Error::InvalidValue);
    if (faultHit(Fault::Alloc)) return detail::fail(Error::MemoryAllocation);
    if (widthBytes == 0 || height == 0) {
        *ptr = nullptr;
        *pitch = widthBytes;
        return Error::Success;
    }
    void* p = nullptr;
    std::size_t pi = 0;
    const Error e = gpu::check(cudaMallocPitch(&p, &pi, widthBytes, height));
    if (e != Error::Success) return e;
    if (pi != 0 && height > SIZE_MAX / pi) {   // cannot happen for memory that exists
        cudaFree(p);
        return detail::fail(Error::MemoryAllocation);
    }
    remember(p, pi * height);
    *ptr = p;
    *pitch = pi;
    return Error::Success;
}

Error free(void* ptr) {
    if (!ptr) return Error::Success;
    if (faultHit(Fault::Free)) return detail::fail(Error::InvalidValue);
    {
        std::lock_guard<std::mutex> g(M().lock);
        if (M().device.find(addr(ptr)) == M().device.end()) return detail::fail(Error::InvalidDevicePointer);
    }
    // cudaFree waits for the device first.
    const Error e = gpu::check(cudaFree(ptr));
    if (e != Error::Success) return e;
    std::lock_guard<std::mutex> g(M().lock);
    auto it = M().device.find(addr(ptr));
    if (it != M().device.end()) {
        M().deviceBytes -= it->second;
        M().device.erase(it);
    }
    return Error::Success;
}

Error memset(void* ptr, int value, std::size_t bytes) { return fill(ptr, bytes, value, bytes, 1, nullptr); }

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
    M().host[addr(p)] = bytes;
    *ptr = p;
    return Error::Success;
}

Error freeHost(void* ptr) {
    if (!ptr) return Error::Success;
    {
        std::lock_guard<std::mutex> g(M().lock);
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
    if (bytes > UINTPTR_MAX - a) return detail::fail(Error::InvalidValue);
    {
        std::lock_guard<std::mutex> g(M().lock);
        if (overlaps(M().device, a, bytes)) return detail::fail(Error::InvalidValue);
        if (overlaps(M().host, a, bytes)) return detail::fail(Error::HostMemoryAlreadyRegistered);
    }
    return gpu::check(cudaHostRegister(ptr, bytes, cudaHostRegisterDefault));
}

Error hostUnregister(void* ptr) {
    if (!ptr) return detail::fail(Error::InvalidValue);
    return gpu::check(cudaHostUnregister(ptr));
}

// ---------------------------------------------------------------- leak tests

std::size_t liveDeviceBytes() {
    std::lock_guard<std::mutex> g(M().lock);
    return M().deviceBytes;
}

std::size_t liveDeviceAllocations() {
    std::lock_guard<std::mutex> g(M().lock);
    return M().device.size();
}

std::size_t liveHostAllocations() {
    std::lock_guard<std::mutex> g(M().lock);
    return M().host.size();
}

}  // namespace rt
}  // namespace zorv
