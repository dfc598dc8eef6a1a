// zorvKernel.h - what a kernel body may use, on both backends.
//
// Host/device markers, the launch-shape types (Dim3, ZorvThread), the kernel
// tags understood by the launchers, device maths and atomics.  Kernel bodies
// include nothing else: no host library calls, no exceptions, no allocation,
// no std containers.
#pragma once

#include <cstdint>
#include <climits>
#include <cfloat>

#if defined(__CUDACC__)
#include <cuda_runtime.h>
#define ZORV_HD __host__ __device__
#define ZORV_DEVICE __device__
#define ZORV_INLINE __forceinline__
#else
#include <cmath>
#include <cstring>
#define ZORV_HD
#define ZORV_DEVICE
#define ZORV_INLINE inline __attribute__((always_inline))
#endif

namespace zorv {
namespace rt {

#if defined(__CUDACC__)
using Dim3 = ::dim3;
#else
struct Dim3 {
    unsigned int x, y, z;
    constexpr Dim3(unsigned int vx = 1, unsigned int vy = 1, unsigned int vz = 1) : x(vx), y(vy), z(vz) {}
};
#endif

}  // namespace rt
}  // namespace zorv

// The coordinates of one thread of a launch.  x() and y() are the global
// coordinates blockIdx * blockDim + threadIdx.  On the CPU backend a kernel
// tagged ZORV_PIXEL_KERNEL is run over its own [0, width) x [0, height) and
// only x() and y() are meaningful; untagged kernels see every field.
struct ZorvThread {
    zorv::rt::Dim3 blockIdx, threadIdx, blockDim, gridDim;
    int gx, gy;
    ZORV_HD ZORV_INLINE int x() const { return gx; }
    ZORV_HD ZORV_INLINE int y() const { return gy; }
    // Thread number inside its block (x fastest).
    ZORV_HD ZORV_INLINE int localId() const {
        return static_cast<int>((threadIdx.z * blockDim.y + threadIdx.y) * blockDim.x + threadIdx.x);
    }
    ZORV_HD ZORV_INLINE int blockSize() const {
        return static_cast<int>(blockDim.x * blockDim.y * blockDim.z);
    }
};

// Tag for kernels that use only x() and y() and carry int members `width`
// and `height` bounding the work: lets the CPU launcher run a flat,
// vectorisable loop over exactly that extent.
#define ZORV_PIXEL_KERNEL using zorv_pixel_kernel = void

// A kernel with shared memory and barriers is written in phases:
//   struct Shared { ... };                 // trivially constructible
//   static constexpr int phases = N;
//   ZORV_HD void phase(int p, const ZorvThread& t, Shared& sh) const;
// Every thread of a block runs phase p before any thread runs phase p + 1
// (__syncthreads() between phases on the GPU).  State that must survive a
// barrier lives in Shared (per-thread slots indexed by t.localId()).

namespace zorv {
namespace dm {  // device maths: same results on both backends where it matters

// Flush a subnormal to a zero of the same sign.
ZORV_HD ZORV_INLINE float ftz(float v) {
    const float a = v < 0.f ? -v : v;
    return (a < FLT_MIN) ? (v < 0.f ? -0.f : 0.f) : v;
}

// Reciprocal, correctly rounded on both backends.
ZORV_HD ZORV_INLINE float rcp(float v) {
#if defined(__CUDA_ARCH__)
    return __frcp_rn(v);
#else
    return 1.0f / v;
#endif
}

// Correctly rounded division.
ZORV_HD ZORV_INLINE float div(float a, float b) {
#if defined(__CUDA_ARCH__)
    return __fdiv_rn(a, b);
#else
    return a / b;
#endif
}

// Square root, correctly rounded on both backends.
ZORV_HD ZORV_INLINE float sqrt(float v) {
#if defined(__CUDA_ARCH__)
    return __fsqrt_rn(v);
#else
    return std::sqrt(v);
#endif
}

// Square root in double precision, correctly rounded on both backends.
ZORV_HD ZORV_INLINE double sqrtd(double v) {
#if defined(__CUDA_ARCH__)
    return __dsqrt_rn(v);
#else
    return std::sqrt(v);
#endif
}

ZORV_HD ZORV_INLINE float exp2(float v) {
#if defined(__CUDA_ARCH__)
    return ::exp2f(v);
#else
    return std::exp2(v);
#endif
}

ZORV_HD ZORV_INLINE float log2(float v) {
#if defined(__CUDA_ARCH__)
    return ::log2f(v);
#else
    return std::log2(v);
#endif
}

ZORV_HD ZORV_INLINE float cbrt(float v) {
#if defined(__CUDA_ARCH__)
    return ::cbrtf(v);
#else
    return std::cbrt(v);
#endif
}

// Angle of (x, y) in radians, in [-pi, pi]; atan2(0, 0) is 0.
ZORV_HD ZORV_INLINE float atan2(float y, float x) {
#if defined(__CUDA_ARCH__)
    return ::atan2f(y, x);
#else
    return std::atan2(y, x);
#endif
}

ZORV_HD ZORV_INLINE float fabs(float v) { return v < 0.f ? -v : (v == 0.f ? 0.f : v); }
ZORV_HD ZORV_INLINE float floor(float v) {
#if defined(__CUDA_ARCH__)
    return ::floorf(v);
#else
    return std::floor(v);
#endif
}
ZORV_HD ZORV_INLINE float ceil(float v) {
#if defined(__CUDA_ARCH__)
    return ::ceilf(v);
#else
    return std::ceil(v);
#endif
}

// Round to integral value, halfway cases to the even neighbour.
ZORV_HD ZORV_INLINE float rint(float v) {
#if defined(__CUDA_ARCH__)
    return ::rintf(v);
#else
    return std::nearbyint(v);   // default rounding mode: to nearest, ties to even
#endif
}

// Clamp to [lo, hi] (NaN gives 0) then truncate toward zero into T.  Written
// as compare-and-select so the CPU build vectorises it; lo and hi must lie in
// T's range.
template <typename T>
ZORV_HD ZORV_INLINE T satCast(float v, float lo, float hi) {
    float c = v < lo ? lo : v;
    c = c > hi ? hi : c;
    c = (v == v) ? c : 0.f;
    return static_cast<T>(static_cast<int>(c));
}

// Float to integer with the type's own range: NaN gives 0, out of range
// saturates, in range truncates toward zero.
ZORV_HD ZORV_INLINE int toIntSat(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483648.0f) return INT_MAX;
    if (v <= -2147483648.0f) return INT_MIN;
    return static_cast<int>(v);
}
ZORV_HD ZORV_INLINE unsigned int toUIntSat(float v) {
    if (!(v == v) || v <= 0.f) return 0u;
    if (v >= 4294967296.0f) return UINT_MAX;
    return static_cast<unsigned int>(v);
}
ZORV_HD ZORV_INLINE std::uint8_t toU8Sat(float v) { return satCast<std::uint8_t>(v, 0.f, 255.f); }
ZORV_HD ZORV_INLINE std::uint16_t toU16Sat(float v) { return satCast<std::uint16_t>(v, 0.f, 65535.f); }
ZORV_HD ZORV_INLINE std::int16_t toS16Sat(float v) { return satCast<std::int16_t>(v, -32768.f, 32767.f); }

// Float to integer, rounding to nearest even first, then saturating.
ZORV_HD ZORV_INLINE int toIntRn(float v) { return toIntSat(rint(v)); }

// ---------------------------------------------------------------- atomics
ZORV_HD ZORV_INLINE unsigned int atomicAdd(unsigned int* p, unsigned int v) {
#if defined(__CUDA_ARCH__)
    return ::atomicAdd(p, v);
#else
    return __atomic_fetch_add(p, v, __ATOMIC_RELAXED);
#endif
}
ZORV_HD ZORV_INLINE int atomicAdd(int* p, int v) {
#if defined(__CUDA_ARCH__)
    return ::atomicAdd(p, v);
#else
    return __atomic_fetch_add(p, v, __ATOMIC_RELAXED);
#endif
}
ZORV_HD ZORV_INLINE unsigned long long atomicAdd(unsigned long long* p, unsigned long long v) {
#if defined(__CUDA_ARCH__)
    return ::atomicAdd(p, v);
#else
    return __atomic_fetch_add(p, v, __ATOMIC_RELAXED);
#endif
}
ZORV_HD ZORV_INLINE float atomicAdd(float* p, float v) {
#if defined(__CUDA_ARCH__)
    return ::atomicAdd(p, v);
#else
    float old;
    __atomic_load(p, &old, __ATOMIC_RELAXED);
    float want;
    do {
        want = old + v;
    } while (!__atomic_compare_exchange(p, &old, &want, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED));
    return old;
#endif
}
ZORV_HD ZORV_INLINE int atomicMin(int* p, int v) {
#if defined(__CUDA_ARCH__)
    return ::atomicMin(p, v);
#else
    int old = __atomic_load_n(p, __ATOMIC_RELAXED);
    while (v < old && !__atomic_compare_exchange_n(p, &old, v, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    }
    return old;
#endif
}
ZORV_HD ZORV_INLINE int atomicMax(int* p, int v) {
#if defined(__CUDA_ARCH__)
    return ::atomicMax(p, v);
#else
    int old = __atomic_load_n(p, __ATOMIC_RELAXED);
    while (v > old && !__atomic_compare_exchange_n(p, &old, v, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    }
    return old;
#endif
}

}  // namespace dm
}  // namespace zorv
