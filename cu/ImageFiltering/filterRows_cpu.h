// filterRows_cpu.h - CPU row body of the convolution kernel (internal to
// imfilter.cu; compiled only outside nvcc).
//
// Each output row is computed for a block of consecutive samples at once:
// the block's sums start at zero and take the window's products in the
// kernel's order (rows outer, columns inner), one vector operation for all
// samples of the block, so every sample gets the same float sum as its own
// thread would.  Rows above and below the image are the clamped ones, as
// the kernel reads them; pixels whose window reaches past the left or right
// edge run the kernel's own code.
#pragma once

#if !defined(__CUDACC__)

#include <algorithm>

#include "zorvKernel.h"

namespace zorv {
namespace filtering {
namespace cpu {

// Rows [y0, y1) of the convolution of the view `tex` (width x channels
// samples by its height) with the fWidth x fHeight coefficients; store(sum)
// converts a sum into a sample, pixel(x, y) runs the kernel for one pixel.
template <typename T, int channels, typename Store, typename Pixel>
ZORV_INLINE void convolveRows(const zorv::rt::TexView2D<T>& tex, T* dst, long long pitch, int width,
                              const float* coeffs, int fWidth, int fHeight, int anchorX, int anchorY, int y0, int y1,
                              const Store& store, const Pixel& pixel) {
    constexpr int block = 64;
    // Pixels [xBegin, xEnd) have their window's columns inside the image.
    const long long xb = std::max(0LL, -static_cast<long long>(anchorX));
    const long long xe = std::min(static_cast<long long>(width),
                                  static_cast<long long>(width) - fWidth - anchorX + 1);
    const int xBegin = static_cast<int>(std::min<long long>(xb, width));
    const int xEnd = static_cast<int>(std::max<long long>(xe, xBegin));
    const int eBegin = xBegin * channels, eEnd = xEnd * channels;
    const long long lastRow = tex.height - 1;
    for (int y = y0; y < y1; ++y) {
        T* out = dst + static_cast<long long>(y) * pitch;
        for (int x = 0; x < xBegin; ++x) pixel(x, y);
        for (int e0 = eBegin; e0 < eEnd; e0 += block) {
            const int n = std::min(block, eEnd - e0);
            float sum[block];
            for (int l = 0; l < block; ++l) sum[l] = 0.0f;
            for (int j = 0; j < fHeight; ++j) {
                const long long r = std::min(std::max(static_cast<long long>(y) + anchorY + j, 0LL), lastRow);
                const T* row = tex.row(static_cast<int>(r)) + e0 + static_cast<long long>(anchorX) * channels;
                for (int i = 0; i < fWidth; ++i) {
                    const float w = coeffs[j * fWidth + i];
                    const T* s = row + i * channels;
                    if (n == block)
                        for (int l = 0; l < block; ++l) sum[l] += w * static_cast<float>(s[l]);
                    else
                        for (int l = 0; l < n; ++l) sum[l] += w * static_cast<float>(s[l]);
                }
            }
            for (int l = 0; l < n; ++l) out[e0 + l] = store(sum[l]);
        }
        for (int x = xEnd; x < width; ++x) pixel(x, y);
    }
}

}  // namespace cpu
}  // namespace filtering
}  // namespace zorv

#endif  // !__CUDACC__
