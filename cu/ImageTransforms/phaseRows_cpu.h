// phaseRows_cpu.h - CPU row body of the phase kernels of complex images
// (internal to fftUtil.cu; compiled only outside nvcc).
//
// The phase is the kernel's atan2 (zorv::dm::atan2): special cases as
// branches, then a double-precision evaluation bound by the latency of its
// divisions and its polynomial, one value at a time.  Nearly every value of
// a spectrum has normal, finite parts, for which the kernel computes the
// angle with zorv::dm::detail::atan2Magnitudes (selects, no branches) and
// then gives it y's sign, flushing results below the smallest normal float.
// The row body does exactly that across x, with the signs and the flush as
// selects, so that the loop vectorises; a lane with a zero, subnormal,
// infinite or NaN part is marked (one byte per value, which also lets the
// vectoriser keep several vectors of doubles in flight at once) and
// computed again with the kernel's own function.
#pragma once

#if !defined(__CUDACC__)

#include <cfloat>

#include "zorvKernel.h"

namespace zorv {
namespace transforms {
namespace cpu {

// atan2(y, x) for normal, finite y and x, as zorv::dm::atan2 computes it.
ZORV_INLINE float atan2Normal(float y, float x) {
    const double dy = y, dx = x;
    const double ay = dy < 0.0 ? -dy : dy, ax = dx < 0.0 ? -dx : dx;
    double r = zorv::dm::detail::atan2Magnitudes(ay, ax, dx < 0.0);
    r = r < 0x1p-126 ? 0.0 : r;   // a zero of y's sign below the smallest normal float
    return static_cast<float>(dy < 0.0 ? -r : r);
}

// 1 unless both parts are normal and finite (then atan2Normal is the kernel's value).
ZORV_INLINE unsigned char notNormal(float y, float x) {
    const float ay = y < 0.f ? -y : y, ax = x < 0.f ? -x : x;
    const bool normal = ay >= FLT_MIN && ay <= FLT_MAX && ax >= FLT_MIN && ax <= FLT_MAX;
    return normal ? 0 : 1;
}

// Rows [y0, y1) of the phase of interleaved complex values (pitches in
// floats), each multiplied by `scale` when `scaled`.
template <bool scaled>
ZORV_INLINE void phaseRows(const float* src, float* dst, int width, long long srcPitch, long long dstPitch, int y0,
                           int y1, float scale) {
    constexpr int chunk = 512;
    unsigned char other[chunk];
    for (int y = y0; y < y1; ++y) {
        const float* s = src + static_cast<long long>(y) * srcPitch;
        float* d = dst + static_cast<long long>(y) * dstPitch;
        for (int x0 = 0; x0 < width; x0 += chunk) {
            const int n = width - x0 < chunk ? width - x0 : chunk;
            const float* __restrict p = s + 2 * static_cast<long long>(x0);
            float* __restrict o = d + x0;
            for (int i = 0; i < n; ++i) {
                const float im = p[2 * i + 1], re = p[2 * i];
                other[i] = notNormal(im, re);
                const float a = atan2Normal(im, re);
                o[i] = scaled ? a * scale : a;
            }
            for (int i = 0; i < n; ++i)
                if (other[i]) {
                    const float a = zorv::dm::atan2(p[2 * i + 1], p[2 * i]);
                    o[i] = scaled ? a * scale : a;
                }
        }
    }
}

}  // namespace cpu
}  // namespace transforms
}  // namespace zorv

#endif  // !__CUDACC__
