// gradientRows_cpu.h - CPU row body of the gradient kernels (internal to
// gradientKernels.cu; compiled only outside nvcc).
//
// The samples of a row whose left and right neighbours lie inside the row
// are computed with the kernels' own expressions, written over whole rows
// so that they vectorise; rows above and below the image are the clamped
// ones, as the kernels read them, and the first and last pixel of each row
// run the kernels' own code.
#pragma once

#if !defined(__CUDACC__)

#include <algorithm>

#include "zorvKernel.h"

namespace zorv {
namespace filtering {
namespace cpu {

// Rows [y0, y1): central differences (central) or the 3 x 3 operator with
// weights (a, b, a) of the view `tex` into X and Y (rows pitch and pitchY
// floats apart); pixel(x, y) runs the kernel for one pixel.
template <int channels, bool central, int a, int b, typename T, typename Pixel>
ZORV_INLINE void gradientRows(const zorv::rt::TexView2D<T>& tex, float* X, long long pitch, float* Y,
                              long long pitchY, int width, int y0, int y1, const Pixel& pixel) {
    constexpr int ch = channels;
    const float fa = static_cast<float>(a), fb = static_cast<float>(b);
    const int last = tex.height - 1;
    for (int y = y0; y < y1; ++y) {
        const T* rt = tex.row(std::max(y - 1, 0));
        const T* rm = tex.row(y);
        const T* rb = tex.row(std::min(y + 1, last));
        float* gx = X + static_cast<long long>(y) * pitch;
        float* gy = Y + static_cast<long long>(y) * pitchY;
        if (width < 3) {
            for (int x = 0; x < width; ++x) pixel(x, y);
            continue;
        }
        pixel(0, y);
        const int e1 = (width - 1) * ch;
        for (int e = ch; e < e1; ++e) {
            if constexpr (central) {
                gx[e] = static_cast<float>(rm[e + ch]) - static_cast<float>(rm[e - ch]);
                gy[e] = static_cast<float>(rb[e]) - static_cast<float>(rt[e]);
            } else {
                const float tl = static_cast<float>(rt[e - ch]), tc = static_cast<float>(rt[e]),
                            tr = static_cast<float>(rt[e + ch]);
                const float ml = static_cast<float>(rm[e - ch]), mr = static_cast<float>(rm[e + ch]);
                const float bl = static_cast<float>(rb[e - ch]), bc = static_cast<float>(rb[e]),
                            br = static_cast<float>(rb[e + ch]);
                gx[e] = (fa * tl + fb * tc + fa * tr) - (fa * bl + fb * bc + fa * br);
                gy[e] = (fa * tr + fb * mr + fa * br) - (fa * tl + fb * ml + fa * bl);
            }
        }
        pixel(width - 1, y);
    }
}

// The row body of a gradient kernel k (members X, Y, width, height, pitch,
// pitchY, tex): gradientRows over a clamp-to-edge view of the image's
// extent, the kernel's own code for anything else.
template <int channels, bool central, int a, int b, typename K>
ZORV_INLINE void gradientKernelRows(const K& k, int y0, int y1) {
    const zorv::rt::cpu::GenericPixel<K> pixel{&k};
    if (k.tex.address != zorv::rt::AddressMode::Clamp || k.tex.width != k.width * channels ||
        k.tex.height != k.height) {
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < k.width; ++x) pixel(x, y);
        return;
    }
    gradientRows<channels, central, a, b>(k.tex, k.X, k.pitch, k.Y, k.pitchY, k.width, y0, y1, pixel);
}

}  // namespace cpu
}  // namespace filtering
}  // namespace zorv

#endif  // !__CUDACC__
