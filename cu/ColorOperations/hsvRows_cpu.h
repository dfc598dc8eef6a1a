// hsvRows_cpu.h - CPU row bodies of the 8-bit HSV kernels (internal to
// colorConvertHsvLab.cu; compiled only outside nvcc).
//
// HSV to BGR: the kernel's integer steps for every pixel of a block of the
// row, in 16-bit lanes (every step's value fits them), with the six-way
// choice of the hue's region made arithmetically instead of by a branch;
// the values are the kernel's.  RGB to HSV: the kernel's own pixel arithmetic (hsvOf).  Both
// work on planes of a block, split from and merged back into three-byte
// pixels by vector byte shuffles where the processor has them.
#pragma once

#if !defined(__CUDACC__)

#include <cstdint>
#include <cstring>

#include "colorInternal.h"
#include "matrixRows_cpu.h"
#include "zorvKernel.h"

namespace zorv {
namespace color {
namespace cpu {

// Every value of the kernel's integer steps below stays in [0, 65535] (the
// largest, a product of two samples at most 255, is 65025), so they run in
// 16-bit lanes, 16 pixels a vector, with the same results: the sums of
// masked differences are ring operations whose true results lie in
// [0, 255], and the shifts and the division act on exact values.
typedef std::uint16_t HsvLanes __attribute__((vector_size(32)));

// 16 pixels of H, S, V to B, G, R.
struct HsvToBgrBlock {
    ZORV_INLINE void operator()(const PlaneBytes16& hb, const PlaneBytes16& sb, const PlaneBytes16& vb,
                                PlaneBytes16& bOut, PlaneBytes16& gOut, PlaneBytes16& rOut) const {
        const HsvLanes h = __builtin_convertvector(hb, HsvLanes), s = __builtin_convertvector(sb, HsvLanes),
                       v = __builtin_convertvector(vb, HsvLanes);
        const HsvLanes region = h / 43;
        const HsvLanes rem = (h - 43 * region) * 6;
        const HsvLanes pp = (v * (255 - s)) >> 8;
        const HsvLanes qq = (v * (255 - ((s * rem) >> 8))) >> 8;
        const HsvLanes tt = (v * (255 - ((s * (255 - rem)) >> 8))) >> 8;
        // The region's choice as sums of masked differences (no branch):
        // each channel is pp unless its region says otherwise; a pixel
        // without saturation is V throughout.
        const HsvLanes r0 = (HsvLanes)(region == 0), r1 = (HsvLanes)(region == 1), r2 = (HsvLanes)(region == 2),
                       r3 = (HsvLanes)(region == 3), r4 = (HsvLanes)(region == 4), r5 = (HsvLanes)(region == 5),
                       grey = (HsvLanes)(s == 0);
        HsvLanes R = pp + ((r0 | r5) & (v - pp)) + (r1 & (qq - pp)) + (r4 & (tt - pp));
        HsvLanes G = pp + (r0 & (tt - pp)) + ((r1 | r2) & (v - pp)) + (r3 & (qq - pp));
        HsvLanes B = pp + (r2 & (tt - pp)) + ((r3 | r4) & (v - pp)) + (r5 & (qq - pp));
        R += grey & (v - R);
        G += grey & (v - G);
        B += grey & (v - B);
        bOut = __builtin_convertvector(B, PlaneBytes16);
        gOut = __builtin_convertvector(G, PlaneBytes16);
        rOut = __builtin_convertvector(R, PlaneBytes16);
    }
};

// Rows [y0, y1) of 8-bit H, S, V (src, rows `pitch` bytes apart) into B, G,
// R (dst, rows dstPitch apart).
ZORV_INLINE void hsvRows(const std::uint8_t* src, long long pitch, std::uint8_t* dst, long long dstPitch, int width,
                         int y0, int y1) {
    planeBlockRows<0, 1, 2, 0, 1, 2>(src, pitch, dst, dstPitch, width, y0, y1, HsvToBgrBlock{});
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
    [[maybe_unused]] const bool lanes = boundedSumLanes();
    [[maybe_unused]] float sums[3][chunk];
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* p = src + static_cast<long long>(y) * pitch;
        std::uint8_t* d = dst + static_cast<long long>(y) * dstPitch;
        for (int x0 = 0; x0 < width; x0 += chunk) {
            const int n = width - x0 < chunk ? width - x0 : chunk;
            pixelsToPlanes<3, r, 1, b>(p + 3 * x0, in[0], in[1], in[2], n, shuffles);
            int i = 0;
#if defined(ZORV_PIXEL_BYTE_PERMUTES)
            if (lanes) {
                // The same values into float planes, then stored by the
                // narrowing lanes: H, S and V lie in [-1, 2] (the
                // difference delta, when not 0, is at least 1/255), so the
                // store's clamp and truncation is boundedSumByte's.
                // The samples are scaled into the float planes first: in
                // one loop with the arithmetic, its lanes (as many as a
                // vector of bytes holds) would not fit the registers.
                for (int c = 0; c < 3; ++c)
                    for (int k = 0; k < n; ++k) sums[c][k] = static_cast<float>(in[c][k]) * 0.003921569f;
                for (int k = 0; k < n; ++k) {
                    float H, S, V;
                    hsvOf(sums[0][k], sums[1][k], sums[2][k], H, S, V);
                    sums[0][k] = H * 255.f;
                    sums[1][k] = S * 255.f;
                    sums[2][k] = V * 255.f;
                }
                for (int c = 0; c < 3; ++c) i = boundedBytesLanes(sums[c], out[c], n);
            }
#endif
            for (; i < n; ++i) {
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
