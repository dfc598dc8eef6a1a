// phaseRows_cpu.h - CPU row body of the phase kernels of complex images
// (internal to fftUtil.cu and its tests; compiled only outside nvcc).
//
// The phase is the kernel's atan2 (zorv::dm::atan2), a double-precision
// evaluation (two divisions and a 21-term series) rounded once to float, so
// it is 29 bits finer than its result.  Nearly every value of a spectrum
// has normal, finite parts, and for those the row body computes a cheaper
// double approximation (one division, an 8-term polynomial) whose distance
// to the kernel's double value is bounded (atan2Approx below).  Where that
// value is far enough from every float rounding boundary, its rounding is
// the kernel's result; the rest (about one value in 8000), and every value
// with a zero, subnormal, infinite or NaN part, is computed again with the
// kernel's own function.  The approximation runs across x with selects only,
// so that the loop vectorises; a lane to compute again is marked (one byte
// per value).
#pragma once

#if !defined(__CUDACC__)

#include <cfloat>
#include <cstdint>
#include <cstring>

#include "zorvKernel.h"

namespace zorv {
namespace transforms {
namespace cpu {

// atan2(y, x) as zorv::dm::atan2 computes it, with `again` set where that
// is not certain (then the kernel's function decides).
//
// With mn <= mx the smaller and larger of |y| and |x| (normal floats) and
// T = mn / mx, the angle before the sign of y is A = atan T (the x axis is
// nearer), pi/2 - A (the y axis is) or pi minus either (x < 0), in (0, pi].
// Below T = tan(pi/8) the polynomial runs on q = mn / mx, above on
// q = (mn - mx) / (mn + mx) = tan(A - pi/4), whose parts are exact (mn and
// mx then differ by at most two binades, the sum fits 27 bits), so q is one
// rounding off its value and |q| <= tan(pi/8) (1 + 2^-22) either way.  With
// u = 2^-53:
//  - P(z), z = q^2, approximates atan(q) / q to 2^-40.26 on [0, 0.1716]
//    (a Chebyshev fit, its error checked on a grid of 1e5 points, the
//    derivative of the error bounding it in between); q, z, Horner's
//    roundings and the product q P add under 5u: relative to atan q, the
//    approximation is within 2^-40.1.
//  - Adding pi/4, subtracting from pi/2 and from pi (rounded constants,
//    rounded sums) never cancel (each result is at least the magnitude of
//    the term it adds), and add under 3u relative each: the value ra is
//    within 2^-40.05 R of the true angle R.
//  - The kernel's value rk: its quotient t is u off T, its
//    (t - 1) / (t + 1) within 1.6u of its value (absolute), its series to
//    w^43 truncated below 2^-61 relative, its Horner roundings under 3u;
//    with the same three folds rk is within 16u R (2^-49 R) of R.
// So |ra - rk| < 2^-40 ra.  For ra in [2^e, 2^(e+1)) that is under 2^13
// units in the last place of the double (2^(e-52)); a float rounding
// boundary (a midpoint between floats) has its low 29 bits equal to 2^28.
// When those bits of ra lie at least 2^15 units from 2^28, no boundary
// lies within 2^-40 ra of ra (boundaries outside its binade are at least
// 2^27 units away), so rk rounds to the same float as ra.  Results below
// 2^-126 (1 + 2^-26) are left to the kernel (its flush to zero, which ra
// cannot reach otherwise), as are parts that are not normal and finite.
ZORV_INLINE float atan2Approx(float y, float x, unsigned char& again) {
    const float ay = y < 0.f ? -y : y, ax = x < 0.f ? -x : x;
    const bool steep = ay > ax;
    const float mnf = steep ? ax : ay, mxf = steep ? ay : ax;
    // A NaN lands in mnf (y) or mxf (x) and fails its comparison.
    const bool normal = mnf >= FLT_MIN && mxf <= FLT_MAX;
    // T > tan(pi/8), as mn / tan(pi/8) > mx: the product neither flushes
    // (mn is normal, the factor is 1 + sqrt 2) nor errs where it overflows.
    const bool high = mnf * 0x1.3504f4p+1f > mxf;
    const double mn = mnf, mx = mxf;
    const double q = (high ? mn - mx : mn) / (high ? mn + mx : mx);
    const double z = q * q;
    double p = -0x1.3471be2d54c9cp-5;
    p = 0x1.1da7e1180c5f2p-4 + z * p;
    p = -0x1.70555708fc013p-4 + z * p;
    p = 0x1.c6cc23d7d5257p-4 + z * p;
    p = -0x1.249090f51a59cp-3 + z * p;
    p = 0x1.99999044c253fp-3 + z * p;
    p = -0x1.5555554ba1d37p-2 + z * p;
    p = 0x1.fffffffffe565p-1 + z * p;
    double a = q * p;
    a = high ? zorv::dm::detail::kQuarterPi + a : a;
    a = steep ? zorv::dm::detail::kHalfPi - a : a;
    a = x < 0.f ? zorv::dm::detail::kPi - a : a;
    std::uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    const bool nearBoundary = (bits & 0x1fffffffu) - (0x10000000u - 0x8000u) < 0x10000u;
    again = (!normal || nearBoundary || a < 0x1.0000004p-126) ? 1 : 0;
    // The float's sign is y's (copied: both are normal where it counts).
    const float f = static_cast<float>(a);
    std::uint32_t fb, yb;
    std::memcpy(&fb, &f, sizeof fb);
    std::memcpy(&yb, &y, sizeof yb);
    fb |= yb & 0x80000000u;
    float out;
    std::memcpy(&out, &fb, sizeof out);
    return out;
}

// Rows [y0, y1) of the phase of interleaved complex values (pitches in
// floats), each multiplied by `scale` when `scaled`.  Returns how many
// values were computed with the kernel's own function.
template <bool scaled>
ZORV_INLINE long long phaseRows(const float* src, float* dst, int width, long long srcPitch, long long dstPitch,
                                int y0, int y1, float scale) {
    constexpr int chunk = 512;
    unsigned char again[chunk];
    long long slow = 0;
    for (int y = y0; y < y1; ++y) {
        const float* s = src + static_cast<long long>(y) * srcPitch;
        float* d = dst + static_cast<long long>(y) * dstPitch;
        for (int x0 = 0; x0 < width; x0 += chunk) {
            const int n = width - x0 < chunk ? width - x0 : chunk;
            const float* __restrict p = s + 2 * static_cast<long long>(x0);
            float* __restrict o = d + x0;
            for (int i = 0; i < n; ++i) {
                const float a = atan2Approx(p[2 * i + 1], p[2 * i], again[i]);
                o[i] = scaled ? a * scale : a;
            }
            // Marks are rare: look at them eight at a time.
            for (int i = n; i % 8 != 0; ++i) again[i] = 0;
            for (int i0 = 0; i0 < n; i0 += 8) {
                std::uint64_t word;
                std::memcpy(&word, again + i0, sizeof word);
                if (word == 0) continue;
                for (int i = i0; i < i0 + 8 && i < n; ++i)
                    if (again[i]) {
                        const float a = zorv::dm::atan2(p[2 * i + 1], p[2 * i]);
                        o[i] = scaled ? a * scale : a;
                        ++slow;
                    }
            }
        }
    }
    return slow;
}

}  // namespace cpu
}  // namespace transforms
}  // namespace zorv

#endif  // !__CUDACC__
