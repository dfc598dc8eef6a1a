// labRows_cpu.h - CPU row body of the 8-bit sRGB to L*a*b* kernel
// (internal to colorConvertHsvLab.cu; compiled only outside nvcc).
//
// The kernel spends its time in two library calls per sample: the sRGB
// curve (a power through exp2 and log2) and the cube root of L*a*b*'s f.
// The curve of an 8-bit sample takes 256 values: a table filled with the
// kernel's own function.  The cube root is the C library's single-precision
// one, written out so that it vectorises (cubeRoot below); it returns the
// library's value for every float in [kCubeRootLow, kCubeRootHigh], which
// a test checks for each of them.  Arguments above the range (none from
// 8-bit samples, whose f arguments stay below 1.001) send the row back to
// the kernel's code.
#pragma once

#if !defined(__CUDACC__)

#include <cstdint>
#include <cstring>

#include "zorvKernel.h"

namespace zorv {
namespace color {
namespace cpu {

constexpr float kCubeRootLow = 0.008856f, kCubeRootHigh = 2.0f;

// The cube root of a positive normal float as the C library computes it:
// x = m 2^e with m in [0.5, 1), a quadratic first guess u of m's root, one
// rational (Halley) step in double precision, the root of 2^(e mod 3), and
// 2^(e / 3) (C's truncating division and remainder).
ZORV_INLINE float cubeRoot(float x) {
    const std::uint32_t bits = __builtin_bit_cast(std::uint32_t, x);
    const int e = static_cast<int>((bits >> 23) & 0xffu) - 126;
    const float m = __builtin_bit_cast(float, (bits & 0x007fffffu) | 0x3f000000u);
    const float u = static_cast<float>(0.492659620528969547 + (0.697570460207922770 - 0.191502161678719066 * m) * m);
    const float u3 = u * u * u;
    const int q = e / 3, r = e % 3;
    // The root of 2^r as a sum with one term not zero (a select between
    // doubles on an int condition does not vectorise; this does, exactly).
    const double f = (r == -2) * (1.0 / 1.5874010519681994748) + (r == -1) * (1.0 / 1.2599210498948731648) +
                     (r == 0) * 1.0 + (r == 1) * 1.2599210498948731648 + (r == 2) * 1.5874010519681994748;
    const float y = static_cast<float>(u * (u3 + 2.0 * m) / (2.0 * u3 + m) * f);
    return y * __builtin_bit_cast(float, static_cast<std::uint32_t>(q + 127) << 23);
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
    float t[3][chunk], root[3][chunk];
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
                t[0][i] = X * 0.01052111f;
                t[1][i] = Y * 0.01f;
                t[2][i] = Z * 0.00918417f;
            }
            // Both sides of the curve, then the one the argument picks.
            for (int c = 0; c < 3; ++c)
                for (int i = 0; i < n; ++i) {
                    outside |= t[c][i] > kCubeRootHigh;
                    root[c][i] = cubeRoot(t[c][i]);
                }
            for (int i = 0; i < n; ++i) {
                const float tx = t[0][i], ty = t[1][i], tz = t[2][i];
                const float fx = tx > 0.008856f ? root[0][i] : 7.787f * tx + 16.f / 116.f;
                const float fy = ty > 0.008856f ? root[1][i] : 7.787f * ty + 16.f / 116.f;
                const float fz = tz > 0.008856f ? root[2][i] : 7.787f * tz + 16.f / 116.f;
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
