// Gradient kernels: the central difference and the 3 x 3 Sobel, Scharr and
// Prewitt operators.  Included by gradients.cu, which launches them; on its
// own this file defines templates only and compiles to nothing.
#ifndef ZORV_GRADIENT_KERNELS_CU
#define ZORV_GRADIENT_KERNELS_CU

#include <cstdint>

#include "zorvInternals.h"
#include "gradientRows_cpu.h"

namespace zorv {
namespace filtering {

// Element type of the view a kernel of the given depth reads (tex8 or
// tex32f).
template <int depth>
struct GradientTexel;
template <>
struct GradientTexel<8> { using type = std::uint8_t; };
template <>
struct GradientTexel<32> { using type = float; };

// Sample of channel c at pixel column u, row v, clamped on elements: u = -1
// reads element 0 of the row for every channel, u = width the row's last
// element.
template <int channels, typename T>
ZORV_HD ZORV_INLINE float gradSample(const zorv::rt::TexView2D<T>& tex, int u, int v, int c) {
    return static_cast<float>(tex.fetch(u * channels + c, v));
}

// The 3 x 3 operators with weights (a, b, a): gradX is the upper row minus
// the lower row, gradY the right column minus the left column.
template <int channels, int a, int b, typename T>
ZORV_HD ZORV_INLINE void gradient3x3(const zorv::rt::TexView2D<T>& tex, int x, int y, int c, float* gx, float* gy) {
    const float fa = static_cast<float>(a), fb = static_cast<float>(b);
    const float tl = gradSample<channels>(tex, x - 1, y - 1, c), tc = gradSample<channels>(tex, x, y - 1, c),
                tr = gradSample<channels>(tex, x + 1, y - 1, c);
    const float ml = gradSample<channels>(tex, x - 1, y, c), mr = gradSample<channels>(tex, x + 1, y, c);
    const float bl = gradSample<channels>(tex, x - 1, y + 1, c), bc = gradSample<channels>(tex, x, y + 1, c),
                br = gradSample<channels>(tex, x + 1, y + 1, c);
    *gx = (fa * tl + fb * tc + fa * tr) - (fa * bl + fb * bc + fa * br);
    *gy = (fa * tr + fb * mr + fa * br) - (fa * tl + fb * ml + fa * bl);
}

}  // namespace filtering
}  // namespace zorv

// Each kernel: thread (x, y) of a width x height image computes every
// channel of its pixel into X (row pitch `pitch` floats) and Y (row pitch
// `pitchY` floats; the lower-level functions pass one pitch for both).  `tex`
// is the source, width x channels samples by height rows.

// X = S(x+1, y) - S(x-1, y), Y = S(x, y+1) - S(x, y-1).
template <int depth, int channels>
struct kernel_central {
    float* X;
    float* Y;
    int width, height, pitch, pitchY;
    zorv::rt::TexView2D<typename zorv::filtering::GradientTexel<depth>::type> tex;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        float* gx = X + static_cast<long long>(y) * pitch + static_cast<long long>(x) * channels;
        float* gy = Y + static_cast<long long>(y) * pitchY + static_cast<long long>(x) * channels;
        for (int c = 0; c < channels; ++c) {
            using zorv::filtering::gradSample;
            gx[c] = gradSample<channels>(tex, x + 1, y, c) - gradSample<channels>(tex, x - 1, y, c);
            gy[c] = gradSample<channels>(tex, x, y + 1, c) - gradSample<channels>(tex, x, y - 1, c);
        }
    }
#if !defined(__CUDACC__)
    // Whole rows at once (gradientRows_cpu.h).
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        zorv::filtering::cpu::gradientKernelRows<channels, true, 0, 0>(*this, y0, y1);
    }
#endif
};

// The 3 x 3 operators, weights (a, b, a).
template <int depth, int channels, int a, int b>
struct kernel_gradient3x3 {
    float* X;
    float* Y;
    int width, height, pitch, pitchY;
    zorv::rt::TexView2D<typename zorv::filtering::GradientTexel<depth>::type> tex;
    ZORV_PIXEL_KERNEL;
    // Inlined into the launcher's pixel loop: its vector clones run it (out
    // of line it is the baseline code).
    ZORV_HD ZORV_INLINE void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        float* gx = X + static_cast<long long>(y) * pitch + static_cast<long long>(x) * channels;
        float* gy = Y + static_cast<long long>(y) * pitchY + static_cast<long long>(x) * channels;
        for (int c = 0; c < channels; ++c) zorv::filtering::gradient3x3<channels, a, b>(tex, x, y, c, gx + c, gy + c);
    }
#if !defined(__CUDACC__)
    // Whole rows at once (gradientRows_cpu.h).
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        zorv::filtering::cpu::gradientKernelRows<channels, false, a, b>(*this, y0, y1);
    }
#endif
};

// Sobel: weights 1, 2, 1.
template <int depth, int channels>
struct kernel_sobel3 : kernel_gradient3x3<depth, channels, 1, 2> {
    ZORV_PIXEL_KERNEL;
};
// Scharr: weights 3, 10, 3.
template <int depth, int channels>
struct kernel_scharr : kernel_gradient3x3<depth, channels, 3, 10> {
    ZORV_PIXEL_KERNEL;
};
// Prewitt: weights 1, 1, 1.
template <int depth, int channels>
struct kernel_prewitt : kernel_gradient3x3<depth, channels, 1, 1> {
    ZORV_PIXEL_KERNEL;
};

#endif  // ZORV_GRADIENT_KERNELS_CU
