// rotateRows_cpu.h - the CPU backend's row body of the rotations (internal
// to rotate.cu).
//
// A destination row is done in blocks of kRotateBlock pixels, each in three
// passes over small arrays that stay in the first-level cache:
//   1. footprints: each pixel's source position and the linear filter's
//      texel indices and 8-bit weights, as the kernel forms them, with
//      arithmetic and selects only, so it runs in vector lanes;
//   2. taps: the four texels' samples copied into one array per texel, 0
//      for a texel outside the source (plain loads; the only scalar part);
//   3. blends: the kernel's blend, per sample in its order (fixed point for
//      integer samples, the filter's float sum for float ones), over
//      contiguous arrays, in vector lanes again.
// Every value is the kernel's, bit for bit.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "zorvInternals.h"
#include "prims/warpRows_cpu.h"

namespace zorv {
namespace rotation {
namespace rows {

using prims::geom::copyPixel;
using prims::geom::kPixelCopy;

// Pixels per block of a row.
constexpr int kRotateBlock = 256;

// Texel (i, j) of a source read as C samples: texels `stride` samples
// apart, rows `pitch` bytes apart (one channel: stride 1; the four-channel
// copy: stride 4, of which three are read; an interleaved three-channel
// image: stride 3).
template <typename T, int C, int stride>
struct Texels {
    const unsigned char* base;
    long long pitch;
    int width, height;
    ZORV_INLINE const T* at(int i, int j) const {
        return reinterpret_cast<const T*>(base + static_cast<long long>(j) * pitch) + static_cast<long long>(i) * stride;
    }
};

// Pass 1's results for one block.
struct Footprints {
    int i[kRotateBlock], j[kRotateBlock];
    float a[kRotateBlock], b[kRotateBlock];   // the 8-bit weights of the right and lower texels
};

// Pass 1 for pixels [x0, x0 + n) of row y (sourcePosition, then the linear
// filter's footprint).
ZORV_INLINE void footprints(int x0, int n, int y, Zorv32f a, Zorv32f b, Zorv32f tx, Zorv32f ty, Footprints& f) {
    namespace smp = zorv::rt::sampling;
    int* __restrict fi = f.i;
    int* __restrict fj = f.j;
    float* __restrict fa = f.a;
    float* __restrict fb = f.b;
    for (int x = 0; x < n; ++x) {
        float xs, ys;
        sourcePosition(x0 + x, y, a, b, tx, ty, &xs, &ys);
        const float xb = xs - 0.5f, yb = ys - 0.5f;
        fi[x] = smp::floorIndex(xb);
        fj[x] = smp::floorIndex(yb);
        fa[x] = smp::weight8(xb - zorv::dm::floor(xb));
        fb[x] = smp::weight8(yb - zorv::dm::floor(yb));
    }
}

// The four texels' samples of a block's pixels, one array per texel (upper
// left, upper right, lower left, lower right), C samples a pixel; padded
// for the wide copies.
template <typename T, int C>
struct Taps {
    T t[4][kRotateBlock * C + 16 / sizeof(T)];
};

// Pass 2: border addressing, texels outside the source read 0.  Pixels
// whose four texels lie inside copy two pairs of neighbours; wide copies
// (kPixelCopy) read past a texel only inside the source's span.
template <typename T, int C, int stride>
ZORV_INLINE void gather(const Texels<T, C, stride>& s, const Footprints& f, int n, Taps<T, C>& taps) {
    T* __restrict t00 = taps.t[0];
    T* __restrict t10 = taps.t[1];
    T* __restrict t01 = taps.t[2];
    T* __restrict t11 = taps.t[3];
    constexpr bool wideInside = stride * sizeof(T) >= static_cast<std::size_t>(kPixelCopy<T, C>);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(s.at(s.width, s.height - 1));
    for (int x = 0; x < n; ++x) {
        const int i = f.i[x], j = f.j[x];
        T* d[4] = {t00 + x * C, t10 + x * C, t01 + x * C, t11 + x * C};
        if (i >= 0 && i < s.width - 1 && j >= 0 && j < s.height - 1) {
            const T* u = s.at(i, j);
            const T* l = s.at(i, j + 1);
            if (wideInside || reinterpret_cast<std::uintptr_t>(l + stride) + kPixelCopy<T, C> <= end) {
                copyPixel<T, C>(d[0], u);
                copyPixel<T, C>(d[1], u + stride);
                copyPixel<T, C>(d[2], l);
                copyPixel<T, C>(d[3], l + stride);
                continue;
            }
        }
        for (int k = 0; k < 4; ++k) {
            const int ii = i + (k & 1), jj = j + (k >> 1);
            const bool in = ii >= 0 && ii < s.width && jj >= 0 && jj < s.height;
            const T* p = in ? s.at(ii, jj) : nullptr;
            for (int c = 0; c < C; ++c) d[k][c] = in ? p[c] : T(0);
        }
    }
}

// Pass 3, integer samples: blend() of the footprint's weights in 256ths.
// The weights add up to 65536, so every partial sum is below 2^32 and 32
// bits hold the kernel's exact sum.
template <typename T, int C>
ZORV_INLINE void blendFixed(const Footprints& f, const Taps<T, C>& taps, int n, T* __restrict out) {
    const T* __restrict t00 = taps.t[0];
    const T* __restrict t10 = taps.t[1];
    const T* __restrict t01 = taps.t[2];
    const T* __restrict t11 = taps.t[3];
    for (int x = 0; x < n; ++x) {
        const std::uint32_t a1 = static_cast<std::uint32_t>(static_cast<int>(f.a[x] * 256.0f));
        const std::uint32_t b1 = static_cast<std::uint32_t>(static_cast<int>(f.b[x] * 256.0f));
        const std::uint32_t a0 = 256u - a1, b0 = 256u - b1;
        for (int c = 0; c < C; ++c) {
            const int k = x * C + c;
            const std::uint32_t sum = a0 * b0 * t00[k] + a1 * b0 * t10[k] + a0 * b1 * t01[k] + a1 * b1 * t11[k];
            out[k] = static_cast<T>(sum >> 16);
        }
    }
}

// Pass 3, float samples: the linear filter's weighted sum, in its order.
template <int C>
ZORV_INLINE void blendFloat(const Footprints& f, const Taps<float, C>& taps, int n, float* __restrict out) {
    const float* __restrict t00 = taps.t[0];
    const float* __restrict t10 = taps.t[1];
    const float* __restrict t01 = taps.t[2];
    const float* __restrict t11 = taps.t[3];
    for (int x = 0; x < n; ++x) {
        const float a = f.a[x], b = f.b[x];
        const float w00 = (1.0f - a) * (1.0f - b), w10 = a * (1.0f - b), w01 = (1.0f - a) * b, w11 = a * b;
        for (int c = 0; c < C; ++c) {
            const int k = x * C + c;
            float r = w00 * t00[k];
            r = r + w10 * t10[k];
            r = r + w01 * t01[k];
            out[k] = r + w11 * t11[k];
        }
    }
}

// Rows [y0, y1) of a width-pixel destination whose rows are `pitch`
// elements apart, C samples a pixel.
template <typename T, int C, int stride>
ZORV_INLINE void rotateRows(const Texels<T, C, stride>& s, T* dst, int width, int pitch, Zorv32f a, Zorv32f b,
                            Zorv32f tx, Zorv32f ty, int y0, int y1) {
    Footprints f;
    Taps<T, C> taps;
    for (int y = y0; y < y1; ++y) {
        for (int x0 = 0; x0 < width; x0 += kRotateBlock) {
            const int n = width - x0 < kRotateBlock ? width - x0 : kRotateBlock;
            T* out = dst + static_cast<long long>(y) * pitch + static_cast<long long>(x0) * C;
            footprints(x0, n, y, a, b, tx, ty, f);
            gather<T, C, stride>(s, f, n, taps);
            if constexpr (std::is_same<T, float>::value)
                blendFloat<C>(f, taps, n, out);
            else
                blendFixed<T, C>(f, taps, n, out);
        }
    }
}

// The samples of view v (texels of `stride` samples of S) as texels of C
// samples.
template <typename S, int C, int stride, typename V>
ZORV_INLINE Texels<S, C, stride> texels(const V& v) {
    return {reinterpret_cast<const unsigned char*>(v.base), static_cast<long long>(v.pitch), v.width, v.height};
}

}  // namespace rows
}  // namespace rotation
}  // namespace zorv
