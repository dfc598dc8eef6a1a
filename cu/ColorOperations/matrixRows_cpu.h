// matrixRows_cpu.h - CPU row bodies of the 3 x 4 colour-matrix kernels on
// 8-bit three-channel images (YCbCr both ways, channel mixing) and of the
// fixed-weight gray sum on 8-bit three- and four-channel images (internal
// to colorConvert.cu and channelMix.cu; compiled only outside nvcc).
//
// out_k = m[4k] a + m[4k + 1] b + m[4k + 2] c + m[4k + 3], summed left to
// right as the kernels do, for a block of pixels at once: the samples are
// taken apart into planes, the three sums computed over the planes (whole
// vectors) and the results interleaved back, so every sample gets the
// kernel's float value and conversion.
//
// The kernels' store clamps the float to [0, 255] (NaN to 0) and truncates.
// Where the sums cannot be NaN or leave the int range (finite weights, as
// the fixed YCbCr tables have), truncating first and clamping the integer
// gives the same byte, and that loop vectorises without mask steps.
#pragma once

#if !defined(__CUDACC__)

#include <cstdint>

#include "zorvKernel.h"

namespace zorv {
namespace color {
namespace cpu {

// The kernels' 8-bit store of a sum v that is finite and below 2^31 in
// magnitude: truncated, then clamped to [0, 255].
ZORV_INLINE std::uint8_t boundedSumByte(float v) {
    int t = static_cast<int>(v);
    t = t > 0 ? t : 0;
    return static_cast<std::uint8_t>(t < 255 ? t : 255);
}

// Whether every sum of the matrix m over 8-bit samples is finite and below
// 2^30 in magnitude (so boundedSumByte applies to it).
inline bool boundedSums(const float* m) {
    for (int k = 0; k < 3; ++k) {
        float bound = 0.f;
        for (int j = 0; j < 4; ++j) {
            const float w = m[4 * k + j] < 0.f ? -m[4 * k + j] : m[4 * k + j];
            if (!(w <= 0x1p20f)) return false;   // NaN, infinite or large
            bound += j < 3 ? 255.f * w : w;
        }
        if (!(bound < 0x1p30f)) return false;
    }
    return true;
}

// Rows [y0, y1): a, b, c are samples i0, i1, i2 of each source pixel and
// out_k goes to sample o_k of the destination pixel; store(v) converts a
// sum into a sample.
template <int i0, int i1, int i2, int o0, int o1, int o2, typename Store>
ZORV_INLINE void matrixRowsWith(const std::uint8_t* src, long long pitch, std::uint8_t* dst, long long dstPitch,
                                int width, const float* m, int y0, int y1, const Store& store) {
    constexpr int chunk = 256;
    std::uint8_t in[3][chunk];
    std::uint8_t out[3][chunk];
    const float m00 = m[0], m01 = m[1], m02 = m[2], m03 = m[3];
    const float m10 = m[4], m11 = m[5], m12 = m[6], m13 = m[7];
    const float m20 = m[8], m21 = m[9], m22 = m[10], m23 = m[11];
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* p = src + static_cast<long long>(y) * pitch;
        std::uint8_t* d = dst + static_cast<long long>(y) * dstPitch;
        for (int x0 = 0; x0 < width; x0 += chunk) {
            const int n = width - x0 < chunk ? width - x0 : chunk;
            const std::uint8_t* q = p + 3 * x0;
            for (int i = 0; i < n; ++i) {
                in[0][i] = q[3 * i + i0];
                in[1][i] = q[3 * i + i1];
                in[2][i] = q[3 * i + i2];
            }
            for (int i = 0; i < n; ++i) {
                const float a = in[0][i], b = in[1][i], c = in[2][i];
                out[0][i] = store(m00 * a + m01 * b + m02 * c + m03);
                out[1][i] = store(m10 * a + m11 * b + m12 * c + m13);
                out[2][i] = store(m20 * a + m21 * b + m22 * c + m23);
            }
            std::uint8_t* o = d + 3 * x0;
            for (int i = 0; i < n; ++i) {
                o[3 * i + o0] = out[0][i];
                o[3 * i + o1] = out[1][i];
                o[3 * i + o2] = out[2][i];
            }
        }
    }
}

// The rows with the kernels' 8-bit store `store` (storeSample into
// [0, 255]), through boundedSumByte where the matrix allows.
template <int i0, int i1, int i2, int o0, int o1, int o2, typename Store>
ZORV_INLINE void matrixRows(const std::uint8_t* src, long long pitch, std::uint8_t* dst, long long dstPitch,
                            int width, const float* m, int y0, int y1, const Store& store) {
    if (boundedSums(m))
        matrixRowsWith<i0, i1, i2, o0, o1, o2>(src, pitch, dst, dstPitch, width, m, y0, y1,
                                               [](float v) { return boundedSumByte(v); });
    else
        matrixRowsWith<i0, i1, i2, o0, o1, o2>(src, pitch, dst, dstPitch, width, m, y0, y1, store);
}

// Rows [y0, y1) of the gray sum of `channels`-channel pixels (samples 0, 1
// and 2 of each): gray = (w1 s1 + w0 s0) + w2 s2, summed as the kernel
// does, over planes of a block of pixels.  The weights are positive and
// finite and their sum below 2^20, so the sum is at least +0 and
// boundedSumByte gives the kernel's clamp and truncation.
template <int channels>
ZORV_INLINE void graySumRows(const std::uint8_t* src, long long pitch, std::uint8_t* dst, long long dstPitch,
                             int width, float w0, float w1, float w2, int y0, int y1) {
    constexpr int chunk = 256;
    std::uint8_t in[3][chunk];
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* p = src + static_cast<long long>(y) * pitch;
        std::uint8_t* d = dst + static_cast<long long>(y) * dstPitch;
        for (int x0 = 0; x0 < width; x0 += chunk) {
            const int n = width - x0 < chunk ? width - x0 : chunk;
            const std::uint8_t* q = p + channels * x0;
            for (int i = 0; i < n; ++i) {
                in[0][i] = q[channels * i];
                in[1][i] = q[channels * i + 1];
                in[2][i] = q[channels * i + 2];
            }
            std::uint8_t* o = d + x0;
            for (int i = 0; i < n; ++i) {
                const float s0 = in[0][i], s1 = in[1][i], s2 = in[2][i];
                o[i] = boundedSumByte(w1 * s1 + w0 * s0 + w2 * s2);
            }
        }
    }
}

}  // namespace cpu
}  // namespace color
}  // namespace zorv

#endif  // !__CUDACC__
