// hsvRows_cpu.h - CPU row bodies of the 8-bit HSV kernels (internal to
// colorConvertHsvLab.cu; compiled only outside nvcc).
//
// HSV to BGR: the kernel's integer steps for every pixel of a block of the
// row, with the six-way choice of the hue's region made arithmetically
// instead of by a branch, so that the block vectorises; the values are the
// kernel's.  RGB to HSV: the kernel's own pixel arithmetic (hsvOf).  Both
// work on planes of a block, split from and merged back into three-byte
// pixels by vector byte shuffles where the processor has them.
#pragma once

#if !defined(__CUDACC__)

#include <cstdint>

#include "colorInternal.h"
#include "matrixRows_cpu.h"
#include "zorvKernel.h"

namespace zorv {
namespace color {
namespace cpu {

// Rows [y0, y1) of 8-bit H, S, V (src, rows `pitch` bytes apart) into B, G,
// R (dst, rows dstPitch apart).
ZORV_INLINE void hsvRows(const std::uint8_t* src, long long pitch, std::uint8_t* dst, long long dstPitch, int width,
                         int y0, int y1) {
    constexpr int chunk = 256;
    std::uint8_t in[3][chunk];
    int H[chunk], S[chunk], V[chunk];
    std::uint8_t out[3][chunk];
    const PixelShuffles shuffles = pixelShuffles();
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* p = src + static_cast<long long>(y) * pitch;
        std::uint8_t* d = dst + static_cast<long long>(y) * dstPitch;
        for (int x0 = 0; x0 < width; x0 += chunk) {
            const int n = width - x0 < chunk ? width - x0 : chunk;
            pixelsToPlanes<3, 0, 1, 2>(p + 3 * x0, in[0], in[1], in[2], n, shuffles);
            // Widened apart: the pixel loop below vectorises over ints.
            for (int i = 0; i < n; ++i) {
                H[i] = in[0][i];
                S[i] = in[1][i];
                V[i] = in[2][i];
            }
            for (int i = 0; i < n; ++i) {
                const int h = H[i], s = S[i], v = V[i];
                const int region = h / 43;
                const int rem = (h - 43 * region) * 6;
                const int pp = (v * (255 - s)) >> 8;
                const int qq = (v * (255 - ((s * rem) >> 8))) >> 8;
                const int tt = (v * (255 - ((s * (255 - rem)) >> 8))) >> 8;
                // The region's choice as sums of masked differences (no
                // branch): each channel is pp unless its region says
                // otherwise; a pixel without saturation is V throughout.
                const int r0 = region == 0, r1 = region == 1, r2 = region == 2, r3 = region == 3,
                          r4 = region == 4, r5 = region == 5, grey = s == 0;
                int R = pp + (r0 | r5) * (v - pp) + r1 * (qq - pp) + r4 * (tt - pp);
                int G = pp + r0 * (tt - pp) + (r1 | r2) * (v - pp) + r3 * (qq - pp);
                int B = pp + r2 * (tt - pp) + (r3 | r4) * (v - pp) + r5 * (qq - pp);
                R += grey * (v - R);
                G += grey * (v - G);
                B += grey * (v - B);
                out[0][i] = static_cast<std::uint8_t>(B);
                out[1][i] = static_cast<std::uint8_t>(G);
                out[2][i] = static_cast<std::uint8_t>(R);
            }
            planesToPixels<0, 1, 2>(out[0], out[1], out[2], d + 3 * x0, n, shuffles);
        }
    }
}

// Rows [y0, y1) of 8-bit pixels with red at sample r and blue at sample b
// (src, rows `pitch` bytes apart) into H, S, V bytes (dst, rows dstPitch
// apart), each pixel as the kernel computes it.
template <int r, int b>
ZORV_INLINE void hsvFromRgbRows(const std::uint8_t* src, long long pitch, std::uint8_t* dst, long long dstPitch,
                                int width, int y0, int y1) {
    constexpr int chunk = 256;
    std::uint8_t in[3][chunk];
    std::uint8_t out[3][chunk];
    const PixelShuffles shuffles = pixelShuffles();
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* p = src + static_cast<long long>(y) * pitch;
        std::uint8_t* d = dst + static_cast<long long>(y) * dstPitch;
        for (int x0 = 0; x0 < width; x0 += chunk) {
            const int n = width - x0 < chunk ? width - x0 : chunk;
            pixelsToPlanes<3, r, 1, b>(p + 3 * x0, in[0], in[1], in[2], n, shuffles);
            for (int i = 0; i < n; ++i) {
                const float R = static_cast<float>(in[0][i]) * 0.003921569f;
                const float G = static_cast<float>(in[1][i]) * 0.003921569f;
                const float B = static_cast<float>(in[2][i]) * 0.003921569f;
                float H, S, V;
                hsvOf(R, G, B, H, S, V);
                out[0][i] = storeSample<std::uint8_t, 0, 255, true>(H * 255.f);
                out[1][i] = storeSample<std::uint8_t, 0, 255, true>(S * 255.f);
                out[2][i] = storeSample<std::uint8_t, 0, 255, true>(V * 255.f);
            }
            planesToPixels<0, 1, 2>(out[0], out[1], out[2], d + 3 * x0, n, shuffles);
        }
    }
}

}  // namespace cpu
}  // namespace color
}  // namespace zorv

#endif  // !__CUDACC__
