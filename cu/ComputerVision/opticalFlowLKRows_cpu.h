// opticalFlowLKRows_cpu.h - the CPU backend's body of the dense Lucas-Kanade
// kernel (internal to opticalFlowPyramidLK.cu): the pixels of a row in
// groups of kLanes, each step of the refinement taken for the whole group
// before the next, so the group's pixels fill the vector lanes.
//
// Every pixel goes through the generic thread's operations in its order:
// the structure tensor summed over the window in the same order, the same
// coordinates of the displaced reads of the second frame, its linear filter
// (index, 8-bit weight, clamped texels, the four products summed in order),
// the same mismatch sums and updates.  A pixel leaves the iteration when
// the generic thread would (its lane stops updating; the group stops when
// every lane has), so the flow is bit for bit the generic one.  Two things
// are formed differently with equal values:
//   * the row part of a displaced read (its y coordinate, texel rows and
//     weight) depends only on the window row, so it is formed once per row
//     of the window and lane instead of once per tap;
//   * the two texels of a row of the filter are taken from one 4-byte read
//     inside the row, and a texel's normalised value t / 255 through a
//     double product, which rounds to the same float for every byte (the
//     static_assert below checks all 256).
// Shapes the groups do not cover (a level narrower than a group plus the
// window, a frame view that is not the level's, a read mode other than the
// clamped linear one) run the generic thread per pixel.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "zorvInternals.h"

namespace zorv {
namespace cvcpu {

// t / 255 as a float, for an 8-bit t: the product in double is within half
// a double ulp of t / 255, which lies at least 1/510 of a float ulp from
// a rounding boundary (its binary expansion repeats t's 8 bits), so it rounds
// as the float division does.
ZORV_HD ZORV_INLINE constexpr float normalised8(std::uint32_t t) {
    return static_cast<float>(static_cast<double>(t) * (1.0 / 255.0));
}
constexpr bool normalised8Exact() {
    for (std::uint32_t t = 0; t < 256; ++t)
        if (normalised8(t) != static_cast<float>(t) / 255.0f) return false;
    return true;
}
static_assert(normalised8Exact(), "the double product must give the float division's value for every byte");

// Four bytes from p, any alignment (a form the vectoriser gathers).
typedef std::uint32_t Unaligned32 __attribute__((aligned(1), may_alias));
ZORV_INLINE std::uint32_t load4(const std::uint8_t* p) { return *reinterpret_cast<const Unaligned32*>(p); }

// The filter's texel index of a coordinate (floorIndex) and its 8-bit weight
// (weight8 of the fraction), as the linear read forms them.
ZORV_INLINE void linearTap(float c, int* index, float* weight) {
    const float cb = c - 0.5f;
    const float f = zorv::dm::floor(cb);
    *index = !(f == f) ? 0
             : f >= 1073741824.0f ? 1073741824
             : f <= -1073741824.0f ? -1073741824
                                   : static_cast<int>(f);
    const float frac = cb - f;
    const float a = zorv::dm::floor(frac * 256.0f + 0.5f) / 256.0f;
    *weight = frac == frac ? a : 0.0f;
}

ZORV_INLINE int clampIndex(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

// Rows [y0, y1) of the kernel k (its members and views as the generic
// thread reads them).
template <typename K>
ZORV_INLINE void lucasKanadeRows(const K& k, int y0, int y1) {
    constexpr int kLanes = 16;
    const int w = k.winW, h = k.winH, W = k.width, H = k.height;
    const auto& I = k.Itex;
    const auto& J = k.Jtex;
    const bool grouped = w >= 0 && h >= 0 && W >= 4 && W - 2 * w >= kLanes && I.base && J.base &&
                         I.width == W && I.height == H && J.width == W && J.height == H &&
                         J.address == zorv::rt::AddressMode::Clamp && J.filter == zorv::rt::FilterMode::Linear &&
                         static_cast<unsigned long long>(J.pitch) * static_cast<unsigned long long>(H) <= INT_MAX;
    if (!grouped) {
        ZorvThread t;
        t.blockIdx = zorv::rt::Dim3(0, 0, 0);
        t.threadIdx = zorv::rt::Dim3(0, 0, 0);
        t.blockDim = zorv::rt::Dim3(1, 1, 1);
        t.gridDim = zorv::rt::Dim3(1, 1, 1);
        for (int y = y0; y < y1; ++y) {
            t.gy = y;
            for (int x = 0; x < W; ++x) {
                t.gx = x;
                k(t);
            }
        }
        return;
    }
    // Only pixels whose window lies inside the level are refined.
    const int rowBegin = y0 > h ? y0 : h, rowEnd = y1 < H - h ? y1 : H - h;
    const int xBegin = w, xEnd = W - w;
    const int pitchJ = static_cast<int>(J.pitch);
    const float right = static_cast<float>(W - 1), bottom = static_cast<float>(H - 1);
    const float thr = k.errorThreshold;

    alignas(64) float gx[kLanes], gy[kLanes], vx[kLanes], vy[kLanes];
    alignas(64) float sxx[kLanes], sxy[kLanes], syy[kLanes], inv[kLanes], bx[kLanes], by[kLanes];
    alignas(64) float wy[kLanes];             // row weight of the displaced reads
    alignas(64) int row0[kLanes], row1[kLanes];   // their texel rows, as byte offsets
    alignas(64) int live[kLanes];
    const int span = kLanes + 2 * w;
    std::vector<float> iSpanStore(static_cast<std::size_t>(span));
    float* const iSpan = iSpanStore.data();

    for (int y = rowBegin; y < rowEnd; ++y) {
        float* const GxRow = k.Gx + static_cast<long long>(y) * k.flowPitch;
        float* const GyRow = k.Gy + static_cast<long long>(y) * k.flowPitch;
        for (int start = xBegin; start < xEnd; start += kLanes) {
            // The last group of a row ends at the region's end; its lanes
            // before `first` were refined by the group before it.
            const int x0 = start + kLanes <= xEnd ? start : xEnd - kLanes;
            const int first = start - x0;
            for (int l = 0; l < kLanes; ++l) {
                gx[l] = GxRow[x0 + l];
                gy[l] = GyRow[x0 + l];
                vx[l] = 0.0f;
                vy[l] = 0.0f;
                live[l] = l >= first;
            }
            for (int it = 0; it < k.iterations; ++it) {
                if (it == 0) {
                    for (int l = 0; l < kLanes; ++l) sxx[l] = sxy[l] = syy[l] = 0.0f;
                    for (int j = -h; j <= h; ++j) {
                        const long long g = static_cast<long long>(y + j) * k.gradPitch + x0;
                        const float* const ixRow = k.Ix + g;
                        const float* const iyRow = k.Iy + g;
                        for (int i = -w; i <= w; ++i)
                            for (int l = 0; l < kLanes; ++l) {
                                const float ix = ixRow[i + l], iy = iyRow[i + l];
                                sxx[l] += ix * ix;
                                sxy[l] += ix * iy;
                                syy[l] += iy * iy;
                            }
                    }
                    for (int l = 0; l < kLanes; ++l) inv[l] = 1.0f / (sxx[l] * syy[l] - sxy[l] * sxy[l] + 1e-12f);
                }
                for (int l = 0; l < kLanes; ++l) bx[l] = by[l] = 0.0f;
                for (int j = -h; j <= h; ++j) {
                    const float yf = static_cast<float>(y + j);
                    for (int l = 0; l < kLanes; ++l) {
                        int r;
                        float b;
                        linearTap(yf + gy[l] + vy[l] + 0.5f, &r, &b);
                        wy[l] = b;
                        row0[l] = clampIndex(r, H) * pitchJ;
                        row1[l] = clampIndex(r + 1, H) * pitchJ;
                    }
                    const long long g = static_cast<long long>(y + j) * k.gradPitch + x0;
                    const float* const ixRow = k.Ix + g;
                    const float* const iyRow = k.Iy + g;
                    // The first frame's samples of the window row as floats
                    // (the conversion of the generic read), so that every
                    // value of the lane loop below is 32 bits wide.
                    const std::uint8_t* const iRow = I.row(y + j) + x0 - w;
                    for (int n = 0; n < span; ++n) iSpan[n] = static_cast<float>(iRow[n]);
                    for (int i = -w; i <= w; ++i) {
                        const int xi = x0 + i;
                        for (int l = 0; l < kLanes; ++l) {
                            int c;
                            float a;
                            linearTap(static_cast<float>(xi + l) + gx[l] + vx[l] + 0.5f, &c, &a);
                            const int c0 = clampIndex(c, W), c1 = clampIndex(c + 1, W);
                            // Both texels of a filter row lie in the four bytes
                            // from cb, which stay inside the row.
                            const int cb = c0 < W - 4 ? c0 : W - 4;
                            const std::uint32_t s0 = static_cast<std::uint32_t>(c0 - cb) * 8u;
                            const std::uint32_t s1 = static_cast<std::uint32_t>(c1 - cb) * 8u;
                            const int o0 = row0[l] + cb, o1 = row1[l] + cb;
                            const std::uint32_t top = load4(J.base + o0);
                            const std::uint32_t bot = load4(J.base + o1);
                            const float b = wy[l];
                            float v = ((1.0f - a) * (1.0f - b)) * normalised8((top >> s0) & 255u);
                            v = v + (a * (1.0f - b)) * normalised8((top >> s1) & 255u);
                            v = v + ((1.0f - a) * b) * normalised8((bot >> s0) & 255u);
                            v = v + (a * b) * normalised8((bot >> s1) & 255u);
                            const float dI = iSpan[w + i + l] - 255.0f * v;
                            bx[l] += dI * ixRow[i + l];
                            by[l] += dI * iyRow[i + l];
                        }
                    }
                }
                int any = 0;
                for (int l = 0; l < kLanes; ++l) {
                    const float dvx = inv[l] * (syy[l] * bx[l] - sxy[l] * by[l]);
                    const float dvy = inv[l] * (sxx[l] * by[l] - sxy[l] * bx[l]);
                    const int on = live[l];
                    vx[l] = on ? vx[l] + dvx : vx[l];
                    vy[l] = on ? vy[l] + dvy : vy[l];
                    const bool done = zorv::dm::fabs(dvx) < thr && zorv::dm::fabs(dvy) < thr;
                    live[l] = on && !done;
                    any |= live[l];
                }
                if (!any) break;
            }
            for (int l = first; l < kLanes; ++l) {
                const int x = x0 + l;
                float fx = gx[l] + vx[l], fy = gy[l] + vy[l];
                if (!(x + fx >= 0.0f && x + fx <= right)) fx = 0.0f;
                if (!(y + fy >= 0.0f && y + fy <= bottom)) fy = 0.0f;
                GxRow[x] = fx;
                GyRow[x] = fy;
            }
        }
    }
}

}  // namespace cvcpu
}  // namespace zorv
