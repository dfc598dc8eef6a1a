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
#include <cstring>

#if defined(__CUDACC__)
#include <cuda_runtime.h>
#define ZORV_HD __host__ __device__
#define ZORV_DEVICE __device__
#define ZORV_INLINE __forceinline__
#else
#include <cmath>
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

#if !defined(__CUDACC__)
namespace zorv {
namespace rt {
namespace cpu {
// The generic kernel's code for pixel (x, y) of a pixel kernel, kept out of
// line: a CPU row body runs it for edge pixels and rare rows, the one kernel
// code that the launcher's vector clones may call out of line
// (tools/clone_calls.py).  Not marked cold: a row loop that calls it at
// every row's ends would then be taken as cold too, and not vectorised.
template <typename K>
__attribute__((noinline)) void genericPixel(const K& k, int x, int y) {
    ZorvThread t{};
    t.gx = x;
    t.gy = y;
    k(t);
}
// genericPixel as the pixel(x, y) that row bodies take.
template <typename K>
struct GenericPixel {
    const K* k;
    ZORV_INLINE void operator()(int x, int y) const { genericPixel(*k, x, y); }
};
// Whether the processor runs 512-bit vectors as two 256-bit halves (AMD
// family 0x19: Zen 4; Zen 3, of the same family, has no AVX-512 at all).
// There some row bodies run faster in 256-bit lanes than in 512-bit ones.
// cpuid once; false off x86-64.
bool halvedWideVectors();
}  // namespace cpu
}  // namespace rt
}  // namespace zorv
#endif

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

// ---------------------------------------------------------------- transcendentals
// One implementation for both backends, computed in double precision from
// IEEE additions, multiplications and correctly rounded divisions only (no
// contraction on either backend), then rounded once to float: the CPU and
// every GPU compute the same bits, within 1 ulp of glibc's float functions
// (tests/kmath checks every float for the one-argument functions).  As
// everywhere in kernels, subnormal arguments and results are flushed to zero
// of the same sign, here explicitly, so that the result does not depend on
// the floating-point mode of the caller either.
namespace detail {

ZORV_HD ZORV_INLINE std::uint32_t bitsOf(float v) {
#if defined(__CUDA_ARCH__)
    return __float_as_uint(v);
#else
    std::uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
#endif
}
ZORV_HD ZORV_INLINE float floatOf(std::uint32_t u) {
#if defined(__CUDA_ARCH__)
    return __uint_as_float(u);
#else
    float v;
    std::memcpy(&v, &u, sizeof v);
    return v;
#endif
}
ZORV_HD ZORV_INLINE double doubleOf(std::uint64_t u) {
#if defined(__CUDA_ARCH__)
    return __longlong_as_double(static_cast<long long>(u));
#else
    double v;
    std::memcpy(&v, &u, sizeof v);
    return v;
#endif
}
// 2^k for -1022 <= k <= 1023, exactly.
ZORV_HD ZORV_INLINE double pow2(int k) { return doubleOf(static_cast<std::uint64_t>(k + 1023) << 52); }

constexpr std::uint32_t kInfBits = 0x7f800000u, kNaNBits = 0x7fc00000u, kSignBit = 0x80000000u;

// A double result rounded to float; below the smallest normal float it is a
// zero of its sign (the flush, decided on the double so that no float
// rounding mode or flush setting takes part).
ZORV_HD ZORV_INLINE float toFloatFtz(double r) {
    const double a = r < 0.0 ? -r : r;
    if (a < 0x1p-126) return r < 0.0 ? -0.f : 0.f;
    return static_cast<float>(r);
}

// The argument with a subnormal flushed to a zero of its sign (bitwise, so
// that no flush setting of the caller takes part).
ZORV_HD ZORV_INLINE std::uint32_t flushedBits(float v) {
    const std::uint32_t u = bitsOf(v);
    return (u & kInfBits) == 0 ? (u & kSignBit) : u;
}

// Round to the nearest integer (ties to even) for |x| < 2^51.
ZORV_HD ZORV_INLINE double roundNearest(double x) {
    const double shift = 0x1.8p52;
    const double t = x + shift;   // an expression statement of its own: no contraction, no reassociation
    return t - shift;
}

}  // namespace detail

// 2 to the power v.
ZORV_HD ZORV_INLINE float exp2(float v) {
    const std::uint32_t u = detail::flushedBits(v);
    const std::uint32_t a = u & ~detail::kSignBit;
    if (a > detail::kInfBits) return detail::floatOf(u | 0x00400000u);   // NaN stays NaN (quiet)
    const float x = detail::floatOf(u);
    if (x >= 128.f) return detail::floatOf(detail::kInfBits);
    if (x < -126.f) return 0.f;   // below the smallest normal float
    const double xd = x;
    const double k = detail::roundNearest(xd);
    const double f = xd - k;   // exact, |f| <= 1/2
    // 2^f = sum (f ln 2)^n / n!, n <= 13: truncation below 2^-56.
    double p = 0x1.816193166d0f9p-40;
    p = 0x1.c3bd650fc2986p-36 + f * p;
    p = 0x1.e8cac7351bb25p-32 + f * p;
    p = 0x1.e4cf5158b8ecap-28 + f * p;
    p = 0x1.b5253d395e7c4p-24 + f * p;
    p = 0x1.62c0223a5c824p-20 + f * p;
    p = 0x1.ffcbfc588b0c7p-17 + f * p;
    p = 0x1.430912f86c787p-13 + f * p;
    p = 0x1.5d87fe78a6731p-10 + f * p;
    p = 0x1.3b2ab6fba4e77p-7 + f * p;
    p = 0x1.c6b08d704a0c0p-5 + f * p;
    p = 0x1.ebfbdff82c58fp-3 + f * p;
    p = 0x1.62e42fefa39efp-1 + f * p;
    p = 0x1.0000000000000p+0 + f * p;
    return detail::toFloatFtz(p * detail::pow2(static_cast<int>(k)));
}

// Logarithm to base 2.
ZORV_HD ZORV_INLINE float log2(float v) {
    const std::uint32_t u = detail::flushedBits(v);
    const std::uint32_t a = u & ~detail::kSignBit;
    if (a > detail::kInfBits) return detail::floatOf(u | 0x00400000u);
    if (a == 0) return detail::floatOf(detail::kInfBits | detail::kSignBit);   // log2(+-0) = -inf
    if (u & detail::kSignBit) return detail::floatOf(detail::kNaNBits);
    if (a == detail::kInfBits) return detail::floatOf(detail::kInfBits);
    int e = static_cast<int>(u >> 23) - 127;
    double m = detail::floatOf((u & 0x007fffffu) | 0x3f800000u);   // [1, 2)
    if (m > 0x1.6a09e667f3bcdp+0) {   // sqrt(2): m in [sqrt(1/2), sqrt(2)]
        m = m * 0.5;
        e = e + 1;
    }
    // log2 m = 2 atanh(s) / ln 2 with s = (m - 1) / (m + 1), |s| <= 0.1716:
    // the series in s^2 to s^23, truncation below 2^-57.
    const double s = (m - 1.0) / (m + 1.0);
    const double z = s * s;
    double p = 0x1.00ecd7e080215p-3;
    p = 0x1.1964ec6fc9491p-3 + z * p;
    p = 0x1.3703c1f4d0ffep-3 + z * p;
    p = 0x1.5b9ac9b743f0dp-3 + z * p;
    p = 0x1.89f3b1694cffep-3 + z * p;
    p = 0x1.c68f568d31760p-3 + z * p;
    p = 0x1.0c9a84994022dp-2 + z * p;
    p = 0x1.484b13d7c02a9p-2 + z * p;
    p = 0x1.a61762a7aded9p-2 + z * p;
    p = 0x1.2776c50ef9bfep-1 + z * p;
    p = 0x1.ec709dc3a03fdp-1 + z * p;
    p = 0x1.71547652b82fep+1 + z * p;
    const double t = s * p;
    return detail::toFloatFtz(static_cast<double>(e) + t);
}

namespace detail {

// The cube root of a positive normal float (its bits), before the rounding
// to float: |v| = m 2^e = (m 2^r) 2^(3q) with r in {0, 1, 2}; on x = m 2^r
// in [1, 8) a chord of the root on its octave (within 2 %), then four Newton
// steps (the relative error squared each time, to 1e-28).  Free of branches
// on the value, so CPU row loops that need the kernel's cube root vectorise.
ZORV_HD ZORV_INLINE double cbrtPositiveNormal(std::uint32_t a) {
    const int e = static_cast<int>(a >> 23) - 127;
    const int q = (e >= 0 ? e : e - 2) / 3;
    const int r = e - 3 * q;
    const double x = static_cast<double>(floatOf((a & 0x007fffffu) | 0x3f800000u)) * pow2(r);
    // The octave's chord as a sum with one non-zero term (exact), which
    // vectorises where a select between doubles on an int does not.
    const double c0 = 0x1.4p-2 * x + 0x1.8p-1;                         // 0.25 x + 0.75  on [1, 2)
    const double c1 = 0x1.4f56eaebfeec7p-3 * x + 0x1.dd68e9bbaedb3p-1;  // chord on [2, 4)
    const double c2 = 0x1.a68056b0a470ep-4 * x + 0x1.2cbfd4a7adc79p+0;  // chord on [4, 8)
    double y = (r == 0 ? 1.0 : 0.0) * c0 + (r == 1 ? 1.0 : 0.0) * c1 + (r == 2 ? 1.0 : 0.0) * c2;
    for (int i = 0; i < 4; ++i) {
        const double y2 = y * y;
        const double d = (y2 * y - x) / (3.0 * y2);
        y = y - d;
    }
    return y * pow2(q);
}

}  // namespace detail

// Cube root (odd: cbrt(-v) = -cbrt(v)).
ZORV_HD ZORV_INLINE float cbrt(float v) {
    const std::uint32_t u = detail::flushedBits(v);
    const std::uint32_t a = u & ~detail::kSignBit;
    if (a > detail::kInfBits) return detail::floatOf(u | 0x00400000u);
    if (a == 0 || a == detail::kInfBits) return detail::floatOf(u);   // +-0, +-inf
    const double out = detail::cbrtPositiveNormal(a);
    return detail::toFloatFtz((u & detail::kSignBit) ? -out : out);
}

namespace detail {

constexpr double kPi = 0x1.921fb54442d18p+1, kHalfPi = 0x1.921fb54442d18p+0, kQuarterPi = 0x1.921fb54442d18p-1;
constexpr double kThreeQuarterPi = 0x1.2d97c7f3321d2p+1;

// The angle of (x, y) before the sign of y, in [0, pi], for finite non-zero
// magnitudes ay = |y| and ax = |x| (normal floats, as doubles) and the sign
// of x.  Selects only, no branches on the value, so that CPU row loops that
// need the kernel's atan2 vectorise.
ZORV_HD ZORV_INLINE double atan2Magnitudes(double ay, double ax, bool xNeg) {
    const bool steep = ay > ax;
    const double t = (steep ? ax : ay) / (steep ? ay : ax);   // [0, 1]
    // atan t = pi/4 + atan((t - 1) / (t + 1)) above tan(pi/8), so the
    // series runs on |w| <= tan(pi/8) = 0.4142 (to w^43, below 2^-57).
    const bool high = t > 0x1.a827999fcef32p-2;
    const double w = high ? (t - 1.0) / (t + 1.0) : t;
    const double z = w * w;
    double p = -0x1.7d05f417d05f4p-6;
    p = 0x1.8f9c18f9c18fap-6 + z * p;
    p = -0x1.a41a41a41a41ap-6 + z * p;
    p = 0x1.bacf914c1bad0p-6 + z * p;
    p = -0x1.d41d41d41d41dp-6 + z * p;
    p = 0x1.f07c1f07c1f08p-6 + z * p;
    p = -0x1.0842108421084p-5 + z * p;
    p = 0x1.1a7b9611a7b96p-5 + z * p;
    p = -0x1.2f684bda12f68p-5 + z * p;
    p = 0x1.47ae147ae147bp-5 + z * p;
    p = -0x1.642c8590b2164p-5 + z * p;
    p = 0x1.8618618618618p-5 + z * p;
    p = -0x1.af286bca1af28p-5 + z * p;
    p = 0x1.e1e1e1e1e1e1ep-5 + z * p;
    p = -0x1.1111111111111p-4 + z * p;
    p = 0x1.3b13b13b13b14p-4 + z * p;
    p = -0x1.745d1745d1746p-4 + z * p;
    p = 0x1.c71c71c71c71cp-4 + z * p;
    p = -0x1.2492492492492p-3 + z * p;
    p = 0x1.999999999999ap-3 + z * p;
    p = -0x1.5555555555555p-2 + z * p;
    p = 0x1.0000000000000p+0 + z * p;
    double at = w * p;
    at = high ? kQuarterPi + at : at;
    at = steep ? kHalfPi - at : at;
    return xNeg ? kPi - at : at;
}

}  // namespace detail

// Angle of (x, y) in radians, in [-pi, pi], with the signs and special
// values of C's atan2: atan2(+-0, +0) = +-0, atan2(+-0, -0) = +-pi,
// atan2(+-inf, +-inf) = +-pi/4 or +-3pi/4; atan2(0, 0) is 0.
ZORV_HD ZORV_INLINE float atan2(float y, float x) {
    const std::uint32_t uy = detail::flushedBits(y), ux = detail::flushedBits(x);
    const std::uint32_t ay = uy & ~detail::kSignBit, ax = ux & ~detail::kSignBit;
    const bool yNeg = (uy & detail::kSignBit) != 0, xNeg = (ux & detail::kSignBit) != 0;
    if (ay > detail::kInfBits || ax > detail::kInfBits) return detail::floatOf(detail::kNaNBits);
    double r;
    if (ay == 0) {
        r = xNeg ? detail::kPi : 0.0;
    } else if (ax == 0) {
        r = detail::kHalfPi;
    } else if (ay == detail::kInfBits) {
        r = ax == detail::kInfBits ? (xNeg ? detail::kThreeQuarterPi : detail::kQuarterPi) : detail::kHalfPi;
    } else if (ax == detail::kInfBits) {
        r = xNeg ? detail::kPi : 0.0;
    } else {
        r = detail::atan2Magnitudes(detail::floatOf(ay), detail::floatOf(ax), xNeg);
    }
    if (r == 0.0) return yNeg ? -0.f : 0.f;
    return detail::toFloatFtz(yNeg ? -r : r);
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
