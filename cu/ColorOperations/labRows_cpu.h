// labRows_cpu.h - CPU row body of the 8-bit sRGB to L*a*b* kernel
// (internal to colorConvertHsvLab.cu; compiled only outside nvcc).
//
// The kernel spends its time in two library calls per sample: the sRGB
// curve (a power through exp2 and log2) and the cube root of L*a*b*'s f.
// The curve of an 8-bit sample takes 256 values: a table filled with the
// kernel's own function.  The cube root is the kernel's (zorv::dm::cbrt)
// through its branch-free core, so that it vectorises (cubeRoot below); it
// returns the kernel's value for every float in [kCubeRootLow,
// kCubeRootHigh], which a test checks for each of them.  Arguments above
// the range (none from 8-bit samples, whose f arguments stay below 1.001)
// send the row back to the kernel's code.
#pragma once

#if !defined(__CUDACC__)

#include <cstdint>
#include <cstring>

#include "zorvKernel.h"

namespace zorv {
namespace color {
namespace cpu {

constexpr float kCubeRootLow = 0.008856f, kCubeRootHigh = 2.0f;

// The kernel's cube root (zorv::dm::cbrt) of a positive normal float: its
// branch-free core, so that the row loop vectorises and gives the kernel's bits.
ZORV_INLINE float cubeRoot(float x) {
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return static_cast<float>(zorv::dm::detail::cbrtPositiveNormal(bits));
}

// Rows [y0, y1) of the 8-bit conversion: `lin` is the table of the sRGB
// curve over the 256 sample values, r and b the positions of red and blue.
// generic(x, y) runs the kernel's code for one pixel; a row with an
// argument of the cube root outside its range is redone with it.
template <int r, int b, typename Store, typename Generic>
ZORV_INLINE void labRows(const std::uint8_t* src, long long pitch, std::uint8_t* dst, long long dstPitch, int width,
                         int y0, int y1, const float* lin, float scale, float delta, const Store& store,
                         const Generic& generic) {
    constexpr int chunk = 256;
    float Rv[chunk], Gv[chunk], Bv[chunk];
    std::uint8_t out[3][chunk];
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* p = src + static_cast<long long>(y) * pitch;
        std::uint8_t* d = dst + static_cast<long long>(y) * dstPitch;
        int outside = 0;
        for (int x0 = 0; x0 < width; x0 += chunk) {
            const int n = width - x0 < chunk ? width - x0 : chunk;
            const std::uint8_t* q = p + 3 * x0;
            for (int i = 0; i < n; ++i) {
                Rv[i] = lin[q[3 * i + r]];
                Gv[i] = lin[q[3 * i + 1]];
                Bv[i] = lin[q[3 * i + b]];
            }
            for (int i = 0; i < n; ++i) {
                const float R = Rv[i], G = Gv[i], B = Bv[i];
                const float X = 0.412453f * R + 0.357580f * G + 0.180423f * B;
                const float Y = 0.212671f * R + 0.715160f * G + 0.072169f * B;
                const float Z = 0.019334f * R + 0.119193f * G + 0.950227f * B;
                const float tx = X * 0.01052111f, ty = Y * 0.01f, tz = Z * 0.00918417f;
                outside |= (tx > kCubeRootHigh) | (ty > kCubeRootHigh) | (tz > kCubeRootHigh);
                // Both sides of the curve, then the one the argument picks.
                const float cx = cubeRoot(tx), cy = cubeRoot(ty), cz = cubeRoot(tz);
                const float fx = tx > 0.008856f ? cx : 7.787f * tx + 16.f / 116.f;
                const float fy = ty > 0.008856f ? cy : 7.787f * ty + 16.f / 116.f;
                const float fz = tz > 0.008856f ? cz : 7.787f * tz + 16.f / 116.f;
                const float L = 116.f * fy - 16.f;
                const float a = 500.f * (fx - fy);
                const float bb = 200.f * (fy - fz);
                out[0][i] = store(L * scale * 0.01f);
                out[1][i] = store(a + delta);
                out[2][i] = store(bb + delta);
            }
            std::uint8_t* o = d + 3 * x0;
            for (int i = 0; i < n; ++i) {
                o[3 * i] = out[0][i];
                o[3 * i + 1] = out[1][i];
                o[3 * i + 2] = out[2][i];
            }
        }
        if (outside)
            for (int x = 0; x < width; ++x) generic(x, y);
    }
}

}  // namespace cpu
}  // namespace color
}  // namespace zorv

#endif  // !__CUDACC__
