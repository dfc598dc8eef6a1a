// Device memory, copies and memsets of the CPU backend, checked against a
// registry of live allocations; page-locked host memory and registrations.
//
// "Device" memory is host memory from the aligned allocator.  Every copy and
// memset is checked before it is queued: the device side must lie inside one
// live allocation, the host side must not touch device memory.  Host memory
// that is not ours cannot be checked.
//
// Synchronous copies and memsets act on the legacy default stream: they wait
// for everything queued before them, then run.  The asynchronous forms check
// at call time and run in stream order with their arguments as they were
// when queued; a host-to-device copy from pageable memory (not from
// hostAlloc, not registered) takes a snapshot of its source when it is
// queued, as the device's staging copy does, so the caller may reuse the
// buffer at once.  Copies from and to page-locked memory read and write the
// host buffer when they run.
//
// Freed device blocks of at least kKeepMin bytes are kept for reuse, as a
// GPU runtime pools its memory: a later allocation of the same rounded size
// takes the most recently freed one, whose pages are already in place (a
// fresh block faults in every page when it is first written).  A kept block
// is out of the registry: it is no live allocation, counts in no live byte
// total, and every use of its old pointer is refused as before.  At most
// kKeepBlocks blocks and keepBudget() bytes are kept, the oldest going back
// to the C library first; an allocation that fails releases them all and
// tries again, and a device reset releases them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define ZORV_KEPT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORV_KEPT_ASAN 1
#endif
#endif
#if defined(ZORV_KEPT_ASAN)
// A kept block is poisoned: a write through a freed pointer still fails.
#include <sanitizer/asan_interface.h>
#define ZORV_KEPT_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define ZORV_KEPT_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define ZORV_KEPT_POISON(p, n) ((void)(p), (void)(n))
#define ZORV_KEPT_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

#include "common/memCheck.h"
#include "common/rtCommon.h"
#include "cpu/queue_cpu.h"

namespace zorv {
namespace rt {

namespace {

constexpr std::size_t kAlign = 64;          // buffer and pitch alignment
constexpr unsigned char kFillByte = 0xCD;   // new buffers: unwritten pixels show

using detail::addr;
using detail::containing;
using detail::overlaps;
using detail::Region;
using detail::span2D;
using Map = detail::RangeMap;

detail::Registry& M() { return detail::registry(); }

bool roundUp(std::size_t v, std::size_t a, std::size_t* out) {
    if (v > SIZE_MAX - (a - 1)) return false;
    *out = (v + a - 1) / a * a;
    return true;
}

// Host memory that copies may read when they run (hostAlloc or registered).
bool pinnedLocked(const void* p, std::size_t n) {
    for (const Map* m : {&M().host, &M().registered}) {
        auto it = containing(*m, addr(p));
        if (it != m->end() && n <= it->first + it->second - addr(p)) return true;
    }
    return false;
}

// Copies and memsets of at least this many bytes are spread over the launch
// workers by rows (a single thread moves a fraction of what the memory
// system can), unless source and destination overlap.
constexpr std::size_t kParallelBytes = 256 * 1024;
constexpr std::size_t kFillRow = 64 * 1024;   // rows of a new block's fill

void copyRowRange(const Region& r, std::size_t y0, std::size_t y1) {
    unsigned char* d = static_cast<unsigned char*>(r.dst);
    const unsigned char* s = static_cast<const unsigned char*>(r.src);
    if (r.dpitch == r.width && r.spitch == r.width) {
        std::memmove(d + y0 * r.width, s + y0 * r.width, r.width * (y1 - y0));
        return;
    }
    for (std::size_t y = y0; y < y1; ++y) std::memmove(d + y * r.dpitch, s + y * r.spitch, r.width);
}

bool apart(const Region& r) {
    const std::uintptr_t d = addr(r.dst), s = addr(r.src);
    const std::uintptr_t dn = (r.height - 1) * r.dpitch + r.width, sn = (r.height - 1) * r.spitch + r.width;
    return d + dn <= s || s + sn <= d;
}

void copyRows(const Region& r) {
    if (r.width * r.height >= kParallelBytes && r.height > 1 && apart(r)) {
        detail::parallelFor(static_cast<long>(r.height), static_cast<long>(r.width / 16 + 1),
                            [](const void* ctx, long y0, long y1) {
                                copyRowRange(*static_cast<const Region*>(ctx), static_cast<std::size_t>(y0),
                                             static_cast<std::size_t>(y1));
                            },
                            &r);
        return;
    }
    copyRowRange(r, 0, r.height);
}

struct SetRegion {
    unsigned char* p;
    std::size_t pitch;
    int value;
    std::size_t width;
};

void setRowRange(const SetRegion& r, std::size_t y0, std::size_t y1) {
    if (r.pitch == r.width) {
        std::memset(r.p + y0 * r.width, r.value, r.width * (y1 - y0));
        return;
    }
    for (std::size_t y = y0; y < y1; ++y) std::memset(r.p + y * r.pitch, r.value, r.width);
}

void setRows(void* p, std::size_t pitch, int value, std::size_t width, std::size_t height) {
    const SetRegion r{static_cast<unsigned char*>(p), pitch, value, width};
    if (width * height >= kParallelBytes && height > 1) {
        detail::parallelFor(static_cast<long>(height), static_cast<long>(width / 16 + 1),
                            [](const void* ctx, long y0, long y1) {
                                setRowRange(*static_cast<const SetRegion*>(ctx), static_cast<std::size_t>(y0),
                                            static_cast<std::size_t>(y1));
                            },
                            &r);
        return;
    }
    setRowRange(r, 0, height);
}

// Checks a copy or memset against the live allocations.  Caller holds M().lock.
Error checkCopyLocked(const Region& r, CopyKind kind, bool* noop) {
    return detail::checkCopy(M().device, r, kind, noop);
}

Error checkMemsetLocked(const void* p, std::size_t pitch, std::size_t width, std::size_t height, bool* noop) {
    return detail::checkMemset(M().device, p, pitch, width, height, noop);
}

struct CopyItem final : detail::WorkItem {
    Region r;
    unsigned char* staging = nullptr;   // owned snapshot of a pageable source
    explicit CopyItem(const Region& rr) : r(rr) {}
    ~CopyItem() override { std::free(staging); }
    void run() override { copyRows(r); }
};

struct MemsetItem final : detail::WorkItem {
    void* p;
    std::size_t pitch;
    int value;
    std::size_t width, height;
    MemsetItem(void* pp, std::size_t pi, int v, std::size_t w, std::size_t h)
        : p(pp), pitch(pi), value(v), width(w), height(h) {}
    void run() override { setRows(p, pitch, value, width, height); }
};

Error copySync(const Region& r, CopyKind kind) {
    if (faultHit(Fault::Copy)) return detail::fail(Error::InvalidValue);
    std::lock_guard<std::recursive_mutex> ex(cpu::impl::execLock());
    bool noop;
    {
        std::lock_guard<std::mutex> g(M().lock);
        const Error e = checkCopyLocked(r, kind, &noop);
        if (e != Error::Success) return detail::fail(e);
    }
    if (noop) return Error::Success;
    cpu::impl::drainAllLocked();
    copyRows(r);
    return Error::Success;
}

Error copyAsync(const Region& r, CopyKind kind, Stream stream) {
    if (faultHit(Fault::Copy)) return detail::fail(Error::InvalidValue);
    if (!cpu::impl::validStream(stream)) return detail::fail(Error::InvalidResourceHandle);
    bool noop, stage;
    std::size_t sspan = 0;
    {
        std::lock_guard<std::mutex> g(M().lock);
        const Error e = checkCopyLocked(r, kind, &noop);
        if (e != Error::Success) return detail::fail(e);
        if (noop) return Error::Success;
        span2D(r.spitch, r.width, r.height, &sspan);
        stage = kind == CopyKind::HostToDevice && cpu::executionMode() == cpu::ExecutionMode::Deferred &&
                !pinnedLocked(r.src, sspan);
    }
    CopyItem* item = new (std::nothrow) CopyItem(r);
    if (!item) return detail::fail(Error::MemoryAllocation);
    if (stage) {
        item->staging = static_cast<unsigned char*>(std::malloc(sspan));
        if (!item->staging) {
            delete item;
            return detail::fail(Error::MemoryAllocation);
        }
        std::memcpy(item->staging, r.src, sspan);
        item->r.src = item->staging;
    }
    return cpu::impl::submit(stream, item);
}

Error memsetSync(void* p, std::size_t pitch, int value, std::size_t width, std::size_t height) {
    if (faultHit(Fault::Memset)) return detail::fail(Error::InvalidValue);
    std::lock_guard<std::recursive_mutex> ex(cpu::impl::execLock());
    bool noop;
    {
        std::lock_guard<std::mutex> g(M().lock);
        const Error e = checkMemsetLocked(p, pitch, width, height, &noop);
        if (e != Error::Success) return detail::fail(e);
    }
    if (noop) return Error::Success;
    cpu::impl::drainAllLocked();
    setRows(p, pitch, value, width, height);
    return Error::Success;
}

Error memsetAsyncImpl(void* p, std::size_t pitch, int value, std::size_t width, std::size_t height,
                      Stream stream) {
    if (faultHit(Fault::Memset)) return detail::fail(Error::InvalidValue);
    if (!cpu::impl::validStream(stream)) return detail::fail(Error::InvalidResourceHandle);
    {
        std::lock_guard<std::mutex> g(M().lock);
        bool noop;
        const Error e = checkMemsetLocked(p, pitch, width, height, &noop);
        if (e != Error::Success) return detail::fail(e);
        if (noop) return Error::Success;
    }
    MemsetItem* item = new (std::nothrow) MemsetItem(p, pitch, value, width, height);
    if (!item) return detail::fail(Error::MemoryAllocation);
    return cpu::impl::submit(stream, item);
}

// The pattern in the `rounded` bytes of block p; a large block in rows of
// kFillRow bytes over the launch workers.
void fillBlock(void* p, std::size_t rounded) {
    const std::size_t rows = rounded / kFillRow;
    setRows(p, kFillRow, kFillByte, kFillRow, rows);
    std::memset(static_cast<unsigned char*>(p) + rows * kFillRow, kFillByte, rounded - rows * kFillRow);
}

// An aligned block of at least bytes (bytes > 0), pattern-filled unless the
// caller writes it before reading it.
void* allocBlock(std::size_t bytes, bool fill = true) {
    std::size_t rounded;
    if (!roundUp(bytes, kAlign, &rounded)) return nullptr;
    void* p = std::aligned_alloc(kAlign, rounded);
    if (p && fill) fillBlock(p, rounded);
    return p;
}

// ---------------------------------------------------------------- kept blocks

constexpr std::size_t kKeepMin = 256 * 1024;   // smaller blocks go straight back
constexpr int kKeepBlocks = 8;

// Bytes kept at most: 256 MiB, or an eighth of the machine's memory if less.
std::size_t keepBudget() {
    const std::size_t eighth = cpu::impl::physicalMemory() / 8;
    const std::size_t most = std::size_t(256) << 20;
    return eighth < most ? eighth : most;
}

// Freed blocks, oldest first, under M().lock.  Plain data with nothing to
// destroy: frees may come while the process exits.
struct KeptBlock {
    void* p;
    std::size_t bytes;   // rounded
};
struct KeptBlocks {
    KeptBlock block[kKeepBlocks];
    int count;
    std::size_t bytes;
};
KeptBlocks g_kept;

// Takes block i out of the kept ones.
void* unkeepLocked(int i) {
    KeptBlocks& k = g_kept;
    const KeptBlock b = k.block[i];
    for (int j = i + 1; j < k.count; ++j) k.block[j - 1] = k.block[j];
    --k.count;
    k.bytes -= b.bytes;
    ZORV_KEPT_UNPOISON(b.p, b.bytes);
    return b.p;
}

void releaseKeptLocked() {
    while (g_kept.count > 0) std::free(unkeepLocked(0));
}

// The most recently kept block of `rounded` bytes, or null.
void* takeKept(std::size_t rounded) {
    if (rounded < kKeepMin) return nullptr;
    std::lock_guard<std::mutex> g(M().lock);
    for (int i = g_kept.count - 1; i >= 0; --i)
        if (g_kept.block[i].bytes == rounded) return unkeepLocked(i);
    return nullptr;
}

// Keeps the freed block p of `bytes` (as allocated) or gives it back to the
// C library.  Caller holds M().lock.
void keepOrFreeLocked(void* p, std::size_t bytes) {
    std::size_t rounded;
    const std::size_t budget = keepBudget();
    if (!roundUp(bytes, kAlign, &rounded) || rounded < kKeepMin || rounded > budget) {
        std::free(p);
        return;
    }
    KeptBlocks& k = g_kept;
    while (k.count > 0 && (k.count == kKeepBlocks || k.bytes > budget - rounded)) std::free(unkeepLocked(0));
    ZORV_KEPT_POISON(p, rounded);
    k.block[k.count++] = KeptBlock{p, rounded};
    k.bytes += rounded;
}

// A device block of at least bytes (bytes > 0): a kept one of its rounded
// size, or a new one (the kept ones released first if that fails).
void* deviceBlock(std::size_t bytes, bool fill) {
    std::size_t rounded;
    if (!roundUp(bytes, kAlign, &rounded)) return nullptr;
    void* p = takeKept(rounded);
    if (!p) p = std::aligned_alloc(kAlign, rounded);
    if (!p) {
        {
            std::lock_guard<std::mutex> g(M().lock);
            releaseKeptLocked();
        }
        p = std::aligned_alloc(kAlign, rounded);
    }
    if (p && fill) fillBlock(p, rounded);
    return p;
}

Error allocDevice(void** ptr, std::size_t bytes, bool fill = true) {
    if (bytes == 0) {
        *ptr = nullptr;
        return Error::Success;
    }
    {
        // The device holds at most the machine's physical memory at once.
        const std::size_t cap = cpu::impl::physicalMemory();
        std::lock_guard<std::mutex> g(M().lock);
        if (bytes > cap || M().deviceBytes > cap - bytes) return detail::fail(Error::MemoryAllocation);
    }
    void* p = deviceBlock(bytes, fill);
    if (!p) return detail::fail(Error::MemoryAllocation);
    std::lock_guard<std::mutex> g(M().lock);
    M().device[addr(p)] = bytes;
    M().deviceBytes += bytes;
    *ptr = p;
    return Error::Success;
}

}  // namespace

namespace cpu {
namespace impl {

void releaseDeviceMemoryLocked() {
    std::lock_guard<std::mutex> g(M().lock);
    for (auto& kv : M().device) std::free(reinterpret_cast<void*>(kv.first));
    M().device.clear();
    M().deviceBytes = 0;
    releaseKeptLocked();
}

void releaseHostMemoryLocked() {
    std::lock_guard<std::mutex> g(M().lock);
    for (auto& kv : M().host) std::free(reinterpret_cast<void*>(kv.first));
    M().host.clear();
    M().registered.clear();
}

}  // namespace impl
}  // namespace cpu

std::size_t pitchAlignment() { return kAlign; }

Error malloc(void** ptr, std::size_t bytes) {
    if (!ptr) return detail::fail(Error::InvalidValue);
    if (faultHit(Fault::Alloc)) return detail::fail(Error::MemoryAllocation);
    return allocDevice(ptr, bytes);
}

namespace cpu {
std::size_t keptDeviceBytes() {
    std::lock_guard<std::mutex> g(M().lock);
    return g_kept.bytes;
}

std::size_t allocationPitch(std::size_t widthBytes) {
    std::size_t p;
    return roundUp(widthBytes, kAlign, &p) ? p : 0;
}
}  // namespace cpu

namespace {

Error allocPitched(void** ptr, std::size_t* pitch, std::size_t widthBytes, std::size_t height, bool fill) {
    if (!ptr || !pitch) return detail::fail(Error::InvalidValue);
    if (faultHit(Fault::Alloc)) return detail::fail(Error::MemoryAllocation);
    std::size_t p;
    if (!roundUp(widthBytes, kAlign, &p)) return detail::fail(Error::MemoryAllocation);
    if (height != 0 && p > SIZE_MAX / height) return detail::fail(Error::MemoryAllocation);
    const Error e = allocDevice(ptr, p * height, fill);
    if (e == Error::Success) *pitch = p;
    return e;
}

}  // namespace

Error mallocPitch(void** ptr, std::size_t* pitch, std::size_t widthBytes, std::size_t height) {
    return allocPitched(ptr, pitch, widthBytes, height, true);
}

Error mallocPitchScratch(void** ptr, std::size_t* pitch, std::size_t widthBytes, std::size_t height) {
    return allocPitched(ptr, pitch, widthBytes, height, false);
}

Error free(void* ptr) {
    if (!ptr) return Error::Success;
    if (faultHit(Fault::Free)) return detail::fail(Error::InvalidValue);
    std::lock_guard<std::recursive_mutex> ex(cpu::impl::execLock());
    {
        std::lock_guard<std::mutex> g(M().lock);
        if (M().device.find(addr(ptr)) == M().device.end()) return detail::fail(Error::InvalidDevicePointer);
    }
    cpu::impl::drainAllLocked();   // queued work may still use the buffer
    std::lock_guard<std::mutex> g(M().lock);
    auto it = M().device.find(addr(ptr));
    if (it == M().device.end()) return detail::fail(Error::InvalidDevicePointer);
    const std::size_t bytes = it->second;
    M().deviceBytes -= bytes;
    M().device.erase(it);
    keepOrFreeLocked(ptr, bytes);
    return Error::Success;
}

Error memset(void* ptr, int value, std::size_t bytes) { return memsetSync(ptr, bytes, value, bytes, 1); }

Error memsetAsync(void* ptr, int value, std::size_t bytes, Stream stream) {
    return memsetAsyncImpl(ptr, bytes, value, bytes, 1, stream);
}

Error memset2D(void* ptr, std::size_t pitch, int value, std::size_t widthBytes, std::size_t height) {
    return memsetSync(ptr, pitch, value, widthBytes, height);
}

Error memset2DAsync(void* ptr, std::size_t pitch, int value, std::size_t widthBytes, std::size_t height,
                    Stream stream) {
    return memsetAsyncImpl(ptr, pitch, value, widthBytes, height, stream);
}

Error memcpy(void* dst, const void* src, std::size_t bytes, CopyKind kind) {
    return copySync(Region{dst, bytes, src, bytes, bytes, 1}, kind);
}

Error memcpyAsync(void* dst, const void* src, std::size_t bytes, CopyKind kind, Stream stream) {
    return copyAsync(Region{dst, bytes, src, bytes, bytes, 1}, kind, stream);
}

Error memcpy2D(void* dst, std::size_t dpitch, const void* src, std::size_t spitch, std::size_t widthBytes,
               std::size_t height, CopyKind kind) {
    return copySync(Region{dst, dpitch, src, spitch, widthBytes, height}, kind);
}

Error memcpy2DAsync(void* dst, std::size_t dpitch, const void* src, std::size_t spitch, std::size_t widthBytes,
                    std::size_t height, CopyKind kind, Stream stream) {
    return copyAsync(Region{dst, dpitch, src, spitch, widthBytes, height}, kind, stream);
}

// ---------------------------------------------------------------- host memory

Error hostAlloc(void** ptr, std::size_t bytes) {
    if (!ptr) return detail::fail(Error::InvalidValue);
    if (faultHit(Fault::HostAlloc)) return detail::fail(Error::MemoryAllocation);
    if (bytes == 0) {
        *ptr = nullptr;
        return Error::Success;
    }
    if (bytes > cpu::impl::physicalMemory()) return detail::fail(Error::MemoryAllocation);
    void* p = allocBlock(bytes);
    if (!p) return detail::fail(Error::MemoryAllocation);
    std::lock_guard<std::mutex> g(M().lock);
    M().host[addr(p)] = bytes;
    *ptr = p;
    return Error::Success;
}

Error freeHost(void* ptr) {
    if (!ptr) return Error::Success;
    std::lock_guard<std::recursive_mutex> ex(cpu::impl::execLock());
    {
        std::lock_guard<std::mutex> g(M().lock);
        if (M().host.find(addr(ptr)) == M().host.end()) return detail::fail(Error::InvalidHostPointer);
    }
    cpu::impl::drainAllLocked();   // queued copies may still use the buffer
    std::lock_guard<std::mutex> g(M().lock);
    auto it = M().host.find(addr(ptr));
    if (it == M().host.end()) return detail::fail(Error::InvalidHostPointer);
    M().host.erase(it);
    std::free(ptr);
    return Error::Success;
}

Error hostRegister(void* ptr, std::size_t bytes) {
    if (!ptr || bytes == 0) return detail::fail(Error::InvalidValue);
    if (faultHit(Fault::HostRegister)) return detail::fail(Error::MemoryAllocation);
    const std::uintptr_t a = addr(ptr);
    if (bytes > UINTPTR_MAX - a) return detail::fail(Error::InvalidValue);
    std::lock_guard<std::mutex> g(M().lock);
    if (overlaps(M().device, a, bytes)) return detail::fail(Error::InvalidValue);
    if (overlaps(M().registered, a, bytes) || overlaps(M().host, a, bytes))
        return detail::fail(Error::HostMemoryAlreadyRegistered);
    M().registered[a] = bytes;
    return Error::Success;
}

Error hostUnregister(void* ptr) {
    if (!ptr) return detail::fail(Error::InvalidValue);
    std::lock_guard<std::recursive_mutex> ex(cpu::impl::execLock());
    {
        std::lock_guard<std::mutex> g(M().lock);
        if (M().registered.find(addr(ptr)) == M().registered.end())
            return detail::fail(Error::HostMemoryNotRegistered);
    }
    cpu::impl::drainAllLocked();   // queued copies may still use the range
    std::lock_guard<std::mutex> g(M().lock);
    M().registered.erase(addr(ptr));
    return Error::Success;
}

}  // namespace rt
}  // namespace zorv
