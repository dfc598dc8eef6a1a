// matrixRows_cpu.h - CPU row body of the 3 x 4 colour-matrix kernels on
// 8-bit three-channel images (YCbCr both ways, channel mixing; internal to
// colorConvert.cu and channelMix.cu; compiled only outside nvcc).
//
// out_k = m[4k] a + m[4k + 1] b + m[4k + 2] c + m[4k + 3], summed left to
// right as the kernels do, for a block of pixels at once: the samples are
// taken apart into planes, the three sums computed over the planes (whole
// vectors) and the results interleaved back, so every sample gets the
// kernel's float value and conversion.
#pragma once

#if !defined(__CUDACC__)

#include <cstdint>

#include "zorvKernel.h"

namespace zorv {
namespace color {
namespace cpu {

// Rows [y0, y1): a, b, c are samples i0, i1, i2 of each source pixel and
// out_k goes to sample o_k of the destination pixel; store(v) converts a
// sum into a sample.
template <int i0, int i1, int i2, int o0, int o1, int o2, typename Store>
ZORV_INLINE void matrixRows(const std::uint8_t* src, long long pitch, std::uint8_t* dst, long long dstPitch,
                            int width, const float* m, int y0, int y1, const Store& store) {
    constexpr int chunk = 256;
    float in[3][chunk];
    std::uint8_t out[3][chunk];
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* p = src + static_cast<long long>(y) * pitch;
        std::uint8_t* d = dst + static_cast<long long>(y) * dstPitch;
        for (int x0 = 0; x0 < width; x0 += chunk) {
            const int n = width - x0 < chunk ? width - x0 : chunk;
            const std::uint8_t* q = p + 3 * x0;
            for (int i = 0; i < n; ++i) {
                in[0][i] = static_cast<float>(q[3 * i + i0]);
                in[1][i] = static_cast<float>(q[3 * i + i1]);
                in[2][i] = static_cast<float>(q[3 * i + i2]);
            }
            for (int k = 0; k < 3; ++k) {
                const float m0 = m[4 * k], m1 = m[4 * k + 1], m2 = m[4 * k + 2], m3 = m[4 * k + 3];
                for (int i = 0; i < n; ++i) out[k][i] = store(m0 * in[0][i] + m1 * in[1][i] + m2 * in[2][i] + m3);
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

}  // namespace cpu
}  // namespace color
}  // namespace zorv

#endif  // !__CUDACC__
