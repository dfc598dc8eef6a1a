// Range checks of copies and memsets against the registry of live device
// allocations: the device side must lie inside one live allocation, the host
// side must not touch device memory, pitches must hold their rows.  Both
// backends answer the same bad call the same way.
#include "common/memCheck.h"

namespace zorv {
namespace rt {
namespace detail {

namespace {

// The device side of a copy or memset.
Error checkDevice(const RangeMap& device, const void* p, std::size_t n) {
    if (!p) return Error::InvalidDevicePointer;
    const std::uintptr_t a = addr(p);
    auto it = containing(device, a);
    if (it == device.end()) return Error::InvalidDevicePointer;
    if (n > it->first + it->second - a) return Error::InvalidValue;   // runs past the buffer
    return Error::Success;
}

// The host side of a copy: must not lie in (or run into) device memory.
Error checkHost(const RangeMap& device, const void* p, std::size_t n) {
    if (!p) return Error::InvalidValue;
    const std::uintptr_t a = addr(p);
    if (n > UINTPTR_MAX - a) return Error::InvalidValue;
    if (overlaps(device, a, n)) return Error::InvalidValue;
    return Error::Success;
}

bool validKind(CopyKind k) {
    return k == CopyKind::HostToHost || k == CopyKind::HostToDevice || k == CopyKind::DeviceToHost ||
           k == CopyKind::DeviceToDevice;
}

}  // namespace

Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

RangeMap::const_iterator containing(const RangeMap& m, std::uintptr_t p) {
    auto it = m.upper_bound(p);
    if (it == m.begin()) return m.end();
    --it;
    return p - it->first < it->second ? it : m.end();
}

bool overlaps(const RangeMap& m, std::uintptr_t p, std::size_t n) {
    auto it = m.upper_bound(p + n - 1);
    if (it == m.begin()) return false;
    --it;
    return it->first + it->second > p;
}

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

Error checkCopy(const RangeMap& device, const Region& r, CopyKind kind, bool* noop) {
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
    Error e = dstDevice ? checkDevice(device, r.dst, dspan) : checkHost(device, r.dst, dspan);
    if (e != Error::Success) return e;
    return srcDevice ? checkDevice(device, r.src, sspan) : checkHost(device, r.src, sspan);
}

Error checkMemset(const RangeMap& device, const void* p, std::size_t pitch, std::size_t width,
                  std::size_t height, bool* noop) {
    *noop = false;
    if (width == 0 || height == 0) {
        *noop = true;
        return Error::Success;
    }
    if (width > pitch) return Error::InvalidPitchValue;
    std::size_t span;
    if (!span2D(pitch, width, height, &span)) return Error::InvalidValue;
    return checkDevice(device, p, span);
}

}  // namespace detail

// ---------------------------------------------------------------- leak tests

std::size_t liveDeviceBytes() {
    std::lock_guard<std::mutex> g(detail::registry().lock);
    return detail::registry().deviceBytes;
}

std::size_t liveDeviceAllocations() {
    std::lock_guard<std::mutex> g(detail::registry().lock);
    return detail::registry().device.size();
}

std::size_t liveHostAllocations() {
    std::lock_guard<std::mutex> g(detail::registry().lock);
    return detail::registry().host.size();
}

}  // namespace rt
}  // namespace zorv
