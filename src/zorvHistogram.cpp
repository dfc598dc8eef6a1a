// ZorvHistogram: bin counters in device, host or page-locked memory.
#include <atomic>
#include <cstring>

#include "zorvCore.h"
#include "zorvInternals.h"

namespace rt = zorv::rt;

namespace {
// Live histograms whose counters are page-locked: a device reset would free
// their blocks under them, so the reset refuses while there are any.
std::atomic<int> g_pageLocked{0};
}  // namespace

// Read by zorv::device::resetCurrentDevice to decide whether a reset may go ahead.
int __zorvPageLockedHistograms() { return g_pageLocked.load(); }

ZorvHistogram::ZorvHistogram() : _init(false), _hist(nullptr), _bins(0), _type(ZORV_NO_TYPE), _loc(ZORV_PTR_NONE) {}

ZorvHistogram::ZorvHistogram(Zorv32s bins, ZorvPointerType loc) : ZorvHistogram() { create(bins, loc); }

ZorvHistogram::ZorvHistogram(ZorvType type, ZorvPointerType loc) : ZorvHistogram() { create(type, loc); }

ZorvHistogram::ZorvHistogram(const ZorvHistogram& other) : ZorvHistogram() { copyFrom(other); }

ZorvHistogram& ZorvHistogram::operator=(const ZorvHistogram& other) {
    if (this != &other) {
        // The old counters must go first, because create refuses a histogram that is already set
        // up.
        release();
        copyFrom(other);
    }
    return *this;
}

ZorvHistogram::~ZorvHistogram() { release(); }

// Expects an empty histogram. If the source is empty or the allocation fails, this one stays
// empty.
void ZorvHistogram::copyFrom(const ZorvHistogram& other) {
    if (!other._init || create(other._bins, other._loc) != ZORV_SUCCESS) return;
    // create(bins, loc) marks the type as unknown, so the source's type has to be put back after
    // it.
    _type = other._type;
    const std::size_t bytes = static_cast<std::size_t>(_bins) * sizeof(Zorv32u);
    if (_loc == ZORV_PTR_DEVICE)
        rt::memcpy(_hist, other._hist, bytes, rt::CopyKind::DeviceToDevice);
    else
        std::memcpy(_hist, other._hist, bytes);
}

// Allocates zeroed counters in the chosen memory. The members are set only at the end, so a failed
// call leaves the histogram empty.
ZorvStatus ZorvHistogram::create(Zorv32s bins, ZorvPointerType loc) {
    if (bins < 1 || _init) return ZORV_INVALID_ARG_ERROR;
    const std::size_t bytes = static_cast<std::size_t>(bins) * sizeof(Zorv32u);
    void* p = nullptr;
    switch (loc) {
        case ZORV_PTR_DEVICE:
            if (rt::malloc(&p, bytes) != rt::Error::Success) return ZORV_MEM_ALLOC_ERR;
            rt::memsetAsync(p, 0, bytes, nullptr);
            break;
        case ZORV_PTR_HOST:
            p = new Zorv32u[static_cast<std::size_t>(bins)];
            std::memset(p, 0, bytes);
            break;
        case ZORV_PTR_HOST_PAGE_LOCKED:
            if (rt::hostAlloc(&p, bytes) != rt::Error::Success) return ZORV_MEM_ALLOC_ERR;
            std::memset(p, 0, bytes);
            // Counted only once the block exists; release takes it off again, and the two must
            // stay paired or device resets would be refused for good.
            ++g_pageLocked;
            break;
        default: return ZORV_INVALID_ARG_ERROR;
    }
    _hist = static_cast<Zorv32u*>(p);
    _loc = loc;
    _init = true;
    _bins = bins;
    _type = ZORV_UNKNOWN_TYPE;
    return ZORV_SUCCESS;
}

ZorvStatus ZorvHistogram::create(ZorvType type, ZorvPointerType loc) {
    // An existing histogram is kept as it is and reported as success, even if its type or location
    // differs from the request. The form taking a bin count returns an error instead.
    if (_init) return ZORV_SUCCESS;
    Zorv32s bins;
    switch (type) {
        case ZORV_8UC1: bins = 256; break;
        // Three channels get three full sets of bins, 3 * 256 here and 3 * 65536 for 16 bits.
        case ZORV_8UC3: bins = 768; break;
        case ZORV_16UC1: bins = 65536; break;
        case ZORV_16UC3: bins = 196608; break;
        default: return ZORV_TYPE_NOT_SUPPORTED_ERROR;
    }
    const ZorvStatus st = create(bins, loc);
    if (st != ZORV_SUCCESS) {
        release();
        return st;
    }
    // Set last, since create(bins, loc) has just stored the unknown type.
    _type = type;
    return ZORV_SUCCESS;
}

// Frees with the call that matches how create allocated, which is why _loc must stay unchanged
// while the histogram is live. Releasing an empty one succeeds and does nothing.
ZorvStatus ZorvHistogram::release() {
    if (!_init) return ZORV_SUCCESS;
    switch (_loc) {
        case ZORV_PTR_DEVICE: rt::free(_hist); break;
        case ZORV_PTR_HOST: delete[] _hist; break;
        case ZORV_PTR_HOST_PAGE_LOCKED:
            rt::freeHost(_hist);
            // Lowered only after the block is freed, so a count of zero means that no page-locked
            // block is still held.
            --g_pageLocked;
            break;
        default: return ZORV_UNKNOWN_ERROR;
    }
    _hist = nullptr;
    _init = false;
    _loc = ZORV_PTR_NONE;
    _type = ZORV_NO_TYPE;
    _bins = 0;
    return ZORV_SUCCESS;
}
