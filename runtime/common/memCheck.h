// memCheck.h - the registry of live ranges and the checks of copies and
// memsets made against it, shared by both backends (internal).
//
// The backend's memory functions fill the registry; the checks only read
// its maps, so the caller holds registry().lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

#include "zorvRuntime.h"

namespace zorv {
namespace rt {
namespace detail {

using RangeMap = std::map<std::uintptr_t, std::size_t>;   // base -> bytes

// The live ranges the backend has handed out, under one lock.
struct Registry {
    std::mutex lock;
    RangeMap device;               // live device allocations
    std::size_t deviceBytes = 0;
    RangeMap host;                 // hostAlloc blocks
    RangeMap registered;           // hostRegister ranges (the CPU backend's; CUDA keeps its own)
};

// The process's registry; never destroyed, as frees and the CPU backend's
// queues may still use it while the process exits.
Registry& registry();

inline std::uintptr_t addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// The entry of m that contains p, or end().
RangeMap::const_iterator containing(const RangeMap& m, std::uintptr_t p);

// True when [p, p + n) overlaps an entry of m (n > 0).
bool overlaps(const RangeMap& m, std::uintptr_t p, std::size_t n);

// Bytes a 2-D range spans: pitch * (height - 1) + width; false on overflow.
bool span2D(std::size_t pitch, std::size_t width, std::size_t height, std::size_t* out);

// A 2-D region; 1-D copies are one row.
struct Region {
    void* dst;
    std::size_t dpitch;
    const void* src;
    std::size_t spitch;
    std::size_t width, height;
};

// Checks a copy against the live device allocations.  *noop is set for an
// empty region (Success, nothing to do).
Error checkCopy(const RangeMap& device, const Region& r, CopyKind kind, bool* noop);

// Checks a memset of width x height bytes at p (rows pitch apart).
Error checkMemset(const RangeMap& device, const void* p, std::size_t pitch, std::size_t width,
                  std::size_t height, bool* noop);

}  // namespace detail
}  // namespace rt
}  // namespace zorv
