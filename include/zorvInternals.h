// zorvInternals.h - helpers shared by the library's sources (not installed).
//
// Launch grid, host saturation, interpolation mapping, the launch helper
// that reports refused launches, and small conversions from the runtime
// layer's results to statuses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zorvDefs.h"
#include "zorvCore.h"
#include "../runtime/zorvRuntime.h"
#include "../runtime/zorvSampling.h"

#if !defined(__CUDACC__)
using dim3 = zorv::rt::Dim3;
#endif

// ceil(width / block.x) x ceil(height / block.y) x 1, in unsigned arithmetic.
inline dim3 __zorvGetGrid(const int width, const int height, const dim3& block) {
    const unsigned int w = static_cast<unsigned int>(width), h = static_cast<unsigned int>(height);
    return dim3((w + block.x - 1) / block.x, (h + block.y - 1) / block.y, 1);
}

// Host conversion to a pixel type: below _min gives _min, above _max gives
// _max (compared in T1), otherwise truncation; NaN gives 0 for integer T2.
template <typename T1, typename T2>
inline T2 __zorvSaturate(const T1 val, const T2 _min, const T2 _max) {
    if (val < static_cast<T1>(_min)) return _min;
    if (val > static_cast<T1>(_max)) return _max;
    if (!(val == val)) return static_cast<T2>(0);
    return static_cast<T2>(val);
}

namespace zorv {
// Pixel type of (depth magnitude, channels, signed); ZORV_NO_TYPE when none.
ZORV_EXPORT ZorvType getType(int depth, int channels, bool isSigned);
// Depth argument (negative for signed groups) and channel count of a type;
// 0 and 0 for anything that is not one of the 28 pixel types.
ZORV_EXPORT void getParameters(ZorvType type, int& depth, int& channels);
}  // namespace zorv

// ZORV_INTER_NEAREST 1, LINEAR 2, CUBIC 4, anything else 0.
inline int interpolation_to_NPP(ZorvInterpolationType type) {
    switch (type) {
        case ZORV_INTER_NEAREST: return 1;
        case ZORV_INTER_LINEAR: return 2;
        case ZORV_INTER_CUBIC: return 4;
        default: return 0;
    }
}

// The stream handle an operation launches on.
// Live histograms with page-locked counters (src/zorvHistogram.cpp).
ZORV_EXPORT int __zorvPageLockedHistograms();

inline zorvStream_t __zorvStream(const ZorvStream& stream) { return static_cast<zorvStream_t>(stream.ptr()); }

// Element size of a depth magnitude in bytes.
inline int __zorvElemBytes(int depth) { return depth / 8; }

// Row payload and buffer sizes in 64 bits; false when a size does not fit
// the 32-bit fields that describe it.
inline bool __zorvRowBytes(long long width, long long channels, long long depthBits, long long* out) {
    const long long v = width * channels * (depthBits / 8);
    if (width < 0 || channels < 0 || depthBits < 0 || v > 0x7fffffffLL) return false;
    *out = v;
    return true;
}

#if defined(__CUDACC__) || !defined(ZORV_BACKEND_CUDA)
// Launches a kernel object; a configuration the device refuses runs
// nothing and gives ZORV_CUDA_KERNEL_EXECUTION_ERROR.
template <typename K>
inline ZorvStatus __zorvLaunch(const dim3& grid, const dim3& block, zorvStream_t stream, const K& kernel) {
    return zorv::rt::launch(grid, block, stream, kernel) == zorv::rt::Error::Success
               ? ZORV_SUCCESS
               : ZORV_CUDA_KERNEL_EXECUTION_ERROR;
}
#endif

// The status of a failed copy in a direction.
inline ZorvStatus __zorvCopyStatus(zorv::rt::CopyKind kind) {
    switch (kind) {
        case zorv::rt::CopyKind::HostToDevice: return ZORV_MEMCPY_H2D_ERROR;
        case zorv::rt::CopyKind::DeviceToHost: return ZORV_MEMCPY_D2H_ERROR;
        case zorv::rt::CopyKind::DeviceToDevice: return ZORV_MEMCPY_D2D_ERROR;
        default: return ZORV_MEMCPY_ERROR;
    }
}

// A device buffer that lives for one call; freed on every return path.
// free() reports whether the release succeeded.
class ZorvDeviceBuffer {
public:
    ZorvDeviceBuffer() = default;
    ZorvDeviceBuffer(const ZorvDeviceBuffer&) = delete;
    ZorvDeviceBuffer& operator=(const ZorvDeviceBuffer&) = delete;
    ~ZorvDeviceBuffer() { free(); }
    bool alloc(std::size_t bytes) {
        free();
        return zorv::rt::malloc(&_p, bytes) == zorv::rt::Error::Success;
    }
    bool free() {
        if (!_p) return true;
        const bool ok = zorv::rt::free(_p) == zorv::rt::Error::Success;
        _p = nullptr;
        return ok;
    }
    void* get() const { return _p; }
    template <typename T>
    T* as() const { return static_cast<T*>(_p); }

private:
    void* _p = nullptr;
};
