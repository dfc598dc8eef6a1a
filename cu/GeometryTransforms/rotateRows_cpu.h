// rotateRows_cpu.h - the CPU backend's row body of the rotations (internal
// to rotate.cu).
//
// A destination row is done in blocks of kRotateBlock pixels, each in three
// passes over small arrays that stay in the first-level cache:
//   1. footprints: each pixel's source position and the linear filter's
//      texel indices and 8-bit weights, as the kernel forms them, with
//      arithmetic and selects only, so it runs in vector lanes;
//   2. taps: the two texel pairs copied into the upper and lower arrays of
//      prims/texelPairs_cpu.h, 0 for a texel outside the source (plain
//      loads; the only scalar part);
//   3. blends: the kernel's blend, per sample in its order (fixed point for
//      integer samples, the filter's float sum for float ones), from those
//      arrays, in vector lanes again.
// Every value is the kernel's, bit for bit.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "zorvInternals.h"
#include "prims/texelPairs_cpu.h"

namespace zorv {
namespace rotation {
namespace rows {

using prims::geom::TexelPairs;

constexpr int kRotateBlock = prims::geom::kPairBlock;
constexpr int kAhead = prims::geom::kPairAhead;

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
    int inside[kRotateBlock];                 // 1: all four texels inside the source
    long long at[kRotateBlock];               // bytes from the base to texel (i, j) (used when inside)
};

// Pass 1 for pixels [x0, x0 + n) of row y (sourcePosition, then the linear
// filter's footprint).
template <typename T, int C, int stride>
ZORV_INLINE void footprints(const Texels<T, C, stride>& s, int x0, int n, int y, Zorv32f a, Zorv32f b, Zorv32f tx,
                            Zorv32f ty, Footprints& f) {
    namespace smp = zorv::rt::sampling;
    int* __restrict fi = f.i;
    int* __restrict fj = f.j;
    float* __restrict fa = f.a;
    float* __restrict fb = f.b;
    int* __restrict in = f.inside;
    long long* __restrict at = f.at;
    const int w = s.width, h = s.height;
    const int pitch = static_cast<int>(s.pitch);   // the lower-level functions' pitches are ints
    for (int x = 0; x < n; ++x) {
        float xs, ys;
        sourcePosition(x0 + x, y, a, b, tx, ty, &xs, &ys);
        const float xb = xs - 0.5f, yb = ys - 0.5f;
        fi[x] = smp::floorIndex(xb);
        fj[x] = smp::floorIndex(yb);
        fa[x] = smp::weight8(xb - zorv::dm::floor(xb));
        fb[x] = smp::weight8(yb - zorv::dm::floor(yb));
    }
    // Apart from the loop above, which vectorises only without them.
    for (int x = 0; x < n; ++x) {
        const int i = fi[x], j = fj[x];
        in[x] = (i >= 0) & (i < w - 1) & (j >= 0) & (j < h - 1);
        at[x] = static_cast<long long>(j) * pitch + static_cast<long long>(i) * (stride * static_cast<int>(sizeof(T)));
    }
}

// Pass 2: the texel pairs, border addressing: a texel outside the source
// reads 0.  A pixel whose four texels lie inside takes two moves, unless a
// move would read past the source's last texel; one whose four texels lie
// outside takes zeros.  The pairs kAhead pixels on are prefetched (the
// address of a pair outside is never read).
template <typename T, int C, int stride>
ZORV_INLINE void gather(const Texels<T, C, stride>& s, const Footprints& f, int n, TexelPairs<T, stride>& taps) {
    using Pairs = TexelPairs<T, stride>;
    constexpr int S = Pairs::kSlot;
    T* __restrict up = taps.up;
    T* __restrict lo = taps.lo;
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(s.at(s.width - 1, s.height - 1) + C);
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(s.base);
    for (int x = 0; x < n; ++x) {
        const int i = f.i[x], j = f.j[x];
        if (x + kAhead < n) {
            const std::uintptr_t q = base + static_cast<std::uintptr_t>(f.at[x + kAhead]);
            __builtin_prefetch(reinterpret_cast<const void*>(q));
            __builtin_prefetch(reinterpret_cast<const void*>(q + static_cast<std::uintptr_t>(s.pitch)));
        }
        if (f.inside[x]) {
            const T* u = reinterpret_cast<const T*>(s.base + f.at[x]);
            const T* l = reinterpret_cast<const T*>(s.base + f.at[x] + s.pitch);
            if (Pairs::movable(l, end)) {
                Pairs::copyPair(up + x * S, u);
                Pairs::copyPair(lo + x * S, l);
                continue;
            }
        }
        if (i < -1 || i >= s.width || j < -1 || j >= s.height) {   // all four outside
            std::memset(up + x * S, 0, sizeof(T) * S);
            std::memset(lo + x * S, 0, sizeof(T) * S);
            continue;
        }
        for (int k = 0; k < 4; ++k) {
            const int ii = i + (k & 1), jj = j + (k >> 1);
            const bool in = ii >= 0 && ii < s.width && jj >= 0 && jj < s.height;
            const T* p = in ? s.at(ii, jj) : nullptr;
            T* slot = (k >> 1 ? lo : up) + x * S + (k & 1) * stride;
            for (int c = 0; c < C; ++c) slot[c] = in ? p[c] : T(0);
        }
    }
}

// Pass 3, integer samples: blend() of the footprint's weights in 256ths.
// The weights add up to 65536, so every partial sum is below 2^32 and 32
// bits hold the kernel's exact sum.
template <typename T, int C, int stride>
ZORV_INLINE void blendFixed(const Footprints& f, const TexelPairs<T, stride>& taps, int n, T* __restrict out) {
    constexpr int S = TexelPairs<T, stride>::kSlot;
    const T* __restrict up = taps.up;
    const T* __restrict lo = taps.lo;
    for (int x = 0; x < n; ++x) {
        const std::uint32_t a1 = static_cast<std::uint32_t>(static_cast<int>(f.a[x] * 256.0f));
        const std::uint32_t b1 = static_cast<std::uint32_t>(static_cast<int>(f.b[x] * 256.0f));
        const std::uint32_t a0 = 256u - a1, b0 = 256u - b1;
        for (int c = 0; c < C; ++c) {
            const std::uint32_t sum = a0 * b0 * up[x * S + c] + a1 * b0 * up[x * S + stride + c] +
                                      a0 * b1 * lo[x * S + c] + a1 * b1 * lo[x * S + stride + c];
            out[x * C + c] = static_cast<T>(sum >> 16);
        }
    }
}

// Pass 3, float samples: the linear filter's weighted sum, in its order.
template <int C, int stride>
ZORV_INLINE void blendFloat(const Footprints& f, const TexelPairs<float, stride>& taps, int n, float* __restrict out) {
    constexpr int S = TexelPairs<float, stride>::kSlot;
    const float* __restrict up = taps.up;
    const float* __restrict lo = taps.lo;
    for (int x = 0; x < n; ++x) {
        const float a = f.a[x], b = f.b[x];
        const float w00 = (1.0f - a) * (1.0f - b), w10 = a * (1.0f - b), w01 = (1.0f - a) * b, w11 = a * b;
        for (int c = 0; c < C; ++c) {
            float r = w00 * up[x * S + c];
            r = r + w10 * up[x * S + stride + c];
            r = r + w01 * lo[x * S + c];
            out[x * C + c] = r + w11 * lo[x * S + stride + c];
        }
    }
}

// Rows [y0, y1) of a width-pixel destination whose rows are `pitch`
// elements apart, C samples a pixel.
template <typename T, int C, int stride>
ZORV_INLINE void rotateRows(const Texels<T, C, stride>& s, T* dst, int width, int pitch, Zorv32f a, Zorv32f b,
                            Zorv32f tx, Zorv32f ty, int y0, int y1) {
    Footprints f;
    TexelPairs<T, stride> taps;
    for (int y = y0; y < y1; ++y) {
        for (int x0 = 0; x0 < width; x0 += kRotateBlock) {
            const int n = width - x0 < kRotateBlock ? width - x0 : kRotateBlock;
            T* out = dst + static_cast<long long>(y) * pitch + static_cast<long long>(x0) * C;
            footprints(s, x0, n, y, a, b, tx, ty, f);
            gather<T, C, stride>(s, f, n, taps);
            if constexpr (std::is_same<T, float>::value)
                blendFloat<C, stride>(f, taps, n, out);
            else
                blendFixed<T, C, stride>(f, taps, n, out);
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
