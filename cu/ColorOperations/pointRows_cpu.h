// pointRows_cpu.h - CPU row bodies of the per-pixel colour kernels (internal
// to channelMix.cu, colorPick.cu, adjust.cu, borderMask.cu and
// blackgammaLUT.cu; CPU backend only).
//
// The generic kernels compute one pixel per thread; run as a flat loop over
// a row, their three interleaved channels and per-pixel branches keep the
// compiler from vectorising them.  These bodies give every sample the very
// value of the generic kernel:
//   channel mixing, colour picking  the same float expressions in the same
//                                   order, over blocks of pixels split into
//                                   planes so that the arithmetic vectorises;
//   levels                          a 256-entry table per channel, filled by
//                                   the kernel's own sample function;
//   border masks                    row copies and fills;
//   black-level / gamma tables      the table read and the clamps in
//                                   integers (exact: table entries and
//                                   bounds are integers below 2^24).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zorvInternals.h"

namespace zorv {
namespace color {
namespace cpu {

constexpr int kBlock = 64;   // pixels a block: three planes of floats stay in L1

// out_i = m[4i] s0 + m[4i + 1] s1 + m[4i + 2] s2 + m[4i + 3], clamped to
// [lo, hi] and truncated (saturate) or converted as it is.  Source pitch in
// bytes, destination pitch in elements; dst may be src (a block is read
// before it is written).
template <typename T, bool saturate>
ZORV_INLINE void twistRows(const T* src, std::size_t srcPitch, T* dst, long long dstPitch, int width, int y0, int y1,
                           const float* coeffs, float lo, float hi) {
    float m[12];
    for (int i = 0; i < 12; ++i) m[i] = coeffs[i];
    for (int y = y0; y < y1; ++y) {
        const T* s = reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(src) +
                                                static_cast<std::size_t>(y) * srcPitch);
        T* d = dst + static_cast<long long>(y) * dstPitch;
        for (int x0 = 0; x0 < width; x0 += kBlock) {
            const int n = width - x0 < kBlock ? width - x0 : kBlock;
            float p0[kBlock], p1[kBlock], p2[kBlock];
            const T* sb = s + 3 * x0;
            for (int i = 0; i < n; ++i) {
                p0[i] = static_cast<float>(sb[3 * i]);
                p1[i] = static_cast<float>(sb[3 * i + 1]);
                p2[i] = static_cast<float>(sb[3 * i + 2]);
            }
            T* db = d + 3 * x0;
            for (int i = 0; i < n; ++i) {
                for (int c = 0; c < 3; ++c) {
                    const float v = m[4 * c] * p0[i] + m[4 * c + 1] * p1[i] + m[4 * c + 2] * p2[i] + m[4 * c + 3];
                    if constexpr (saturate) {
                        db[3 * i + c] = zorv::dm::satCast<T>(v, lo, hi);
                    } else {
                        db[3 * i + c] = static_cast<T>(v);
                    }
                }
            }
        }
    }
}

// Colour picking of 8-bit BGR: `primary` (0 blue, 1 green, 2 red) is kept
// where it exceeds both others, and by more than threshold; elsewhere the
// pixel becomes sat8(0.3 r + 0.59 g + 0.11 b).  Pitches in bytes.
template <int primary>
ZORV_INLINE void pickRows(const Zorv8u* src, std::size_t srcPitch, Zorv8u* dst, std::size_t dstPitch, int width,
                          int y0, int y1, float threshold) {
    constexpr int o1 = primary == 2 ? 1 : 2;   // the first other channel: red's green, else red
    constexpr int o2 = primary == 0 ? 1 : 0;   // the second: green's and red's blue, blue's green
    for (int y = y0; y < y1; ++y) {
        const Zorv8u* s = src + static_cast<std::size_t>(y) * srcPitch;
        Zorv8u* d = dst + static_cast<std::size_t>(y) * dstPitch;
        for (int x0 = 0; x0 < width; x0 += kBlock) {
            const int n = width - x0 < kBlock ? width - x0 : kBlock;
            Zorv8u c[3][kBlock];
            const Zorv8u* sb = s + 3 * x0;
            for (int i = 0; i < n; ++i) {
                c[0][i] = sb[3 * i];
                c[1][i] = sb[3 * i + 1];
                c[2][i] = sb[3 * i + 2];
            }
            Zorv8u out[3][kBlock];
            for (int i = 0; i < n; ++i) {
                const float b = c[0][i], g = c[1][i], r = c[2][i];
                const float p = c[primary][i], q1 = c[o1][i], q2 = c[o2][i];
                const bool keep = (p > q1) & (p > q2) & (p - q1 > threshold) & (p - q2 > threshold);
                const Zorv8u gray = zorv::dm::satCast<Zorv8u>(0.3f * r + 0.59f * g + 0.11f * b, 0.f, 255.f);
                out[0][i] = keep ? c[0][i] : gray;
                out[1][i] = keep ? c[1][i] : gray;
                out[2][i] = keep ? c[2][i] : gray;
            }
            Zorv8u* db = d + 3 * x0;
            for (int i = 0; i < n; ++i) {
                db[3 * i] = out[0][i];
                db[3 * i + 1] = out[1][i];
                db[3 * i + 2] = out[2][i];
            }
        }
    }
}

#if !defined(__CUDACC__) && defined(__GNUC__) && defined(__x86_64__)
#define ZORV_TABLE_BYTE_PERMUTES 1
// n samples through one 256-entry table with the byte permutes of
// AVX-512 VBMI: 64 samples at a time, each looked up in both halves of the
// table (the permute takes the index modulo 128) and the half picked by the
// index's top bit.  dst may be src.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline void tableRowPermutes(const Zorv8u* s, Zorv8u* d,
                                                                                   int n, const Zorv8u* table) {
    typedef unsigned char Bytes __attribute__((vector_size(64)));
    Bytes t0, t1, t2, t3;
    std::memcpy(&t0, table, 64);
    std::memcpy(&t1, table + 64, 64);
    std::memcpy(&t2, table + 128, 64);
    std::memcpy(&t3, table + 192, 64);
    int i = 0;
    for (; i + 64 <= n; i += 64) {
        Bytes v;
        std::memcpy(&v, s + i, 64);
        const Bytes low = __builtin_shuffle(t0, t1, v), high = __builtin_shuffle(t2, t3, v);
        const Bytes upper = -(v >> 7);   // 0xff where the index is 128 or more
        const Bytes r = low ^ ((low ^ high) & upper);
        std::memcpy(d + i, &r, 64);
    }
    for (; i < n; ++i) d[i] = table[s[i]];
}
#endif

// Every sample of `channels`-channel 8-bit rows through its channel's
// 256-entry table; dst may be src.  Eight samples are read and written as
// one 64-bit word; one channel takes the byte permutes where the processor
// has them.  Pitches in bytes.
template <int channels>
ZORV_INLINE void tableRows(const Zorv8u* src, long long srcPitch, Zorv8u* dst, long long dstPitch, int width, int y0,
                           int y1, const Zorv8u (*table)[256]) {
#if defined(ZORV_TABLE_BYTE_PERMUTES)
    if (channels == 1 && __builtin_cpu_supports("avx512vbmi")) {
        for (int y = y0; y < y1; ++y)
            tableRowPermutes(src + static_cast<long long>(y) * srcPitch, dst + static_cast<long long>(y) * dstPitch,
                             width, table[0]);
        return;
    }
#endif
    constexpr int chunk = 8 * channels;   // whole words and whole pixels
    const int n = channels * width;
    for (int y = y0; y < y1; ++y) {
        const Zorv8u* s = src + static_cast<long long>(y) * srcPitch;
        Zorv8u* d = dst + static_cast<long long>(y) * dstPitch;
        int i = 0;
        for (; i + chunk <= n; i += chunk)
            for (int w = 0; w < channels; ++w) {
                std::uint64_t v;
                std::memcpy(&v, s + i + 8 * w, 8);
                std::uint64_t r = 0;
                for (int b = 0; b < 8; ++b)
                    r |= static_cast<std::uint64_t>(table[(8 * w + b) % channels][(v >> (8 * b)) & 0xffu]) << (8 * b);
                std::memcpy(d + i + 8 * w, &r, 8);
            }
        for (; i < n; ++i) d[i] = table[i % channels][s[i]];
    }
}

// Frame painting: rows y < top or y >= height - bottom, and columns
// x < left or x >= width - right, take the mask; the rest is copied (dst
// may be src).  Pitches in elements.
template <typename T, int channels>
ZORV_INLINE void borderRows(const T* src, long long srcPitch, T* dst, long long dstPitch, int width, int height,
                            int top, int bottom, int left, int right, const T* mask, int y0, int y1) {
    const int right0 = width - right > left ? width - right : left;   // first right-frame column
    for (int y = y0; y < y1; ++y) {
        const T* s = src + static_cast<long long>(y) * srcPitch;
        T* d = dst + static_cast<long long>(y) * dstPitch;
        const bool frameRow = y < top || y >= height - bottom;
        const int a = frameRow ? width : left, b = frameRow ? width : right0;
        for (int x = 0; x < a; ++x)
            for (int k = 0; k < channels; ++k) d[channels * x + k] = mask[k];
        if (b > a && s != d)
            std::memmove(d + channels * a, s + channels * a, sizeof(T) * channels * static_cast<std::size_t>(b - a));
        for (int x = b; x < width; ++x)
            for (int k = 0; k < channels; ++k) d[channels * x + k] = mask[k];
    }
}

// clamp(table[min(i, maxVal)], minVal, maxVal).
ZORV_INLINE int lutMap(const Zorv16u* t, int i, int minVal, int maxVal) {
    const int v = t[i > maxVal ? maxVal : i];
    return v < minVal ? minVal : v > maxVal ? maxVal : v;
}

// The map of every 8-bit sample value, per channel (maxVal at most 255).
ZORV_INLINE void lutTable(const Zorv16u* const* tables, int minVal, int maxVal, Zorv8u (*out)[256]) {
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 256; ++i) out[k][i] = static_cast<Zorv8u>(lutMap(tables[k], i, minVal, maxVal));
}

// dst[k] = clamp(table_k[min(src[k], maxVal)], minVal, maxVal) for the three
// channels.  Pitches in elements.
template <typename T>
ZORV_INLINE void lutRows(const T* src, long long srcPitch, T* dst, long long dstPitch, int width, int y0, int y1,
                         const Zorv16u* const* tables, int minVal, int maxVal) {
    const Zorv16u* __restrict t0 = tables[0];
    const Zorv16u* __restrict t1 = tables[1];
    const Zorv16u* __restrict t2 = tables[2];
    auto map = [minVal, maxVal](const Zorv16u* __restrict t, int i) {
        return static_cast<T>(lutMap(t, i, minVal, maxVal));
    };
    for (int y = y0; y < y1; ++y) {
        const T* s = src + static_cast<long long>(y) * srcPitch;
        T* d = dst + static_cast<long long>(y) * dstPitch;   // may be s: each sample is read before it is written
        for (int x = 0; x < width; ++x) {
            d[3 * x] = map(t0, s[3 * x]);
            d[3 * x + 1] = map(t1, s[3 * x + 1]);
            d[3 * x + 2] = map(t2, s[3 * x + 2]);
        }
    }
}

}  // namespace cpu
}  // namespace color
}  // namespace zorv
