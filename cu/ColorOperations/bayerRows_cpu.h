// bayerRows_cpu.h - CPU row body of the bilinear and gradient-corrected
// demosaicing kernels (internal to bayer2rgb.cu; compiled only outside nvcc).
//
// Every formula of the kernel is an integer sum scaled by a power of two and
// clamped to [0, top] before it is truncated; the sums and the scaled values
// are exact in single precision for 8- and 16-bit samples (below 2^22, in
// halves at worst), so the float result truncated toward zero is the
// integer sum shifted right (a floor, equal after the clamp at 0):
//   bilinear: diag / 4, (N + S + W + E) / 4, (N + S) / 2, (W + E) / 2;
//   high quality: (4c + 2(N + S + W + E) - far) / 8,
//     (12c + 4 diag - 3 far) / 16 and (10c + 8(W + E) - 2 diag - 2 farH + farV) / 16
//     (and its transpose).
// Pixels at least two samples from every edge are computed so, both
// colours of a row's pattern for every x and the right one kept (a select
// that vectorises); the frame of two pixels keeps the kernel's own code.
#pragma once

#if !defined(__CUDACC__)

#include <algorithm>

namespace zorv {
namespace color {
namespace cpu {

// Colour `own` of a site of the pattern and its neighbourhood sums: the
// blue, green and red results.
template <bool hq, int own, int horiz>
ZORV_INLINE void bayerSite(int c, int N, int S, int W, int E, int diag, int farV, int farH, int top, int* out) {
    int o[3];
    o[own] = c;
    if constexpr (own != 1) {
        if constexpr (hq) {
            o[1] = (4 * c + 2 * (N + S + W + E) - (farV + farH)) >> 3;
            o[2 - own] = (12 * c + 4 * diag - 3 * (farV + farH)) >> 4;
        } else {
            o[2 - own] = diag >> 2;
            o[1] = 0;   // chosen by the caller (it depends on far samples)
        }
    } else {
        constexpr int vert = 2 - horiz;
        if constexpr (hq) {
            o[horiz] = (10 * c + 8 * (W + E) - 2 * diag - 2 * farH + farV) >> 4;
            o[vert] = (10 * c + 8 * (N + S) - 2 * diag - 2 * farV + farH) >> 4;
        } else {
            o[horiz] = (W + E) >> 1;
            o[vert] = (N + S) >> 1;
        }
    }
    for (int i = 0; i < 3; ++i) out[i] = std::min(std::max(o[i], 0), top);
}

// Pixels [x0, x1) of one row, r[j] the mosaic rows y - 2 + j: e0 and o0 are
// the colours at even and odd x, e1 and o1 those of their right neighbours
// (the horizontal colour of a green site).
template <typename T, bool hq, int e0, int e1, int o0, int o1>
ZORV_INLINE void bayerRow(const T* const* r, T* d, int x0, int x1, int top) {
    // In chunks: the three colours into planes first (whole vectors), then
    // interleaved into the row.
    constexpr int chunk = 128;
    T plane[3][chunk];
    for (int c0 = x0; c0 < x1; c0 += chunk) {
        const int n = x1 - c0 < chunk ? x1 - c0 : chunk;
        for (int i = 0; i < n; ++i) {
            const int x = c0 + i;
            const int c = r[2][x], N = r[1][x], S = r[3][x], W = r[2][x - 1], E = r[2][x + 1];
            const int diag = r[1][x - 1] + r[1][x + 1] + r[3][x - 1] + r[3][x + 1];
            const int farV = r[0][x] + r[4][x], farH = r[2][x - 2] + r[2][x + 2];
            int ev[3], od[3];
            bayerSite<hq, e0, e1>(c, N, S, W, E, diag, farV, farH, top, ev);
            bayerSite<hq, o0, o1>(c, N, S, W, E, diag, farV, farH, top, od);
            if constexpr (!hq) {
                // The green of a red or blue site: all four neighbours when
                // the sample two to the right is at least the one two to the
                // left.
                const int g = r[2][x + 2] >= r[2][x - 2] ? (N + S + W + E) >> 2 : (N + S) >> 1;
                const int gc = std::min(g, top);
                if (e0 != 1) ev[1] = gc;
                if (o0 != 1) od[1] = gc;
            }
            const bool odd = x & 1;
            plane[0][i] = static_cast<T>(odd ? od[0] : ev[0]);
            plane[1][i] = static_cast<T>(odd ? od[1] : ev[1]);
            plane[2][i] = static_cast<T>(odd ? od[2] : ev[2]);
        }
        T* p = d + 3 * c0;
        for (int i = 0; i < n; ++i) {
            p[3 * i] = plane[0][i];
            p[3 * i + 1] = plane[1][i];
            p[3 * i + 2] = plane[2][i];
        }
    }
}

// Rows [y0, y1) of a width x height mosaic read through `tex` into dst
// (rows dstPitch elements apart, blue green red).  Colour{}(px, py) is the
// pattern's colour of cell position (px, py); edge(x, y) runs the kernel's
// own code for one pixel.
template <typename T, bool hq, typename Colour, typename Edge>
ZORV_INLINE void bayerRows(const zorv::rt::TexView2D<T>& tex, T* dst, long long dstPitch, int width, int height,
                           int top, int y0, int y1, const Edge& edge) {
    constexpr Colour colour{};
    const int w = std::min(width, tex.width), h = std::min(height, tex.height);
    for (int y = y0; y < y1; ++y) {
        T* d = dst + static_cast<long long>(y) * dstPitch;
        if (y < 2 || y >= h - 2 || w < 5) {
            for (int x = 0; x < width; ++x) edge(x, y);
            continue;
        }
        const T* r[5];
        for (int j = 0; j < 5; ++j) r[j] = tex.row(y - 2 + j);
        for (int x = 0; x < 2; ++x) edge(x, y);
        if (y & 1)
            bayerRow<T, hq, colour(0, 1), colour(1, 1), colour(1, 1), colour(0, 1)>(r, d, 2, w - 2, top);
        else
            bayerRow<T, hq, colour(0, 0), colour(1, 0), colour(1, 0), colour(0, 0)>(r, d, 2, w - 2, top);
        for (int x = w - 2; x < width; ++x) edge(x, y);
    }
}

}  // namespace cpu
}  // namespace color
}  // namespace zorv

#endif  // !__CUDACC__
