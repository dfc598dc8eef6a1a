// opticalFlowHSItems_cpu.h - the CPU backend's body of the Horn-Schunck
// kernel (internal to opticalFlowHS.cu): pixels in groups of kLanes, each
// step of the iteration taken for the whole group before the next, so the
// group's pixels fill the vector lanes.  Every pixel goes through the
// generic thread's operations in its order (the derivatives in integers,
// then the same float updates), so the flow is bit for bit the generic one.
#pragma once

#include <cstdint>

#include "zorvInternals.h"

namespace zorv {
namespace cvcpu {

template <typename K>
ZORV_INLINE void hornSchunckItems(const K& k, long begin, long end) {
    constexpr int kLanes = 128;   // several vectors in flight: the steps of one pixel depend on each other
    float ex[kLanes] = {}, ey[kLanes] = {}, et[kLanes] = {}, rr[kLanes], uu[kLanes], vv[kLanes];
    for (long i0 = begin; i0 < end; i0 += kLanes) {
        const int n = end - i0 < kLanes ? static_cast<int>(end - i0) : kLanes;
        const long long last = i0 + n - 1 + k.width + 1;   // the group's farthest read
        if (last < k.texMemA.width && last < k.texMemB.width && i0 >= 0) {
            // Every read inside both frames: the texels are the bytes.
            const std::uint8_t* __restrict A = k.texMemA.base + i0;
            const std::uint8_t* __restrict B = k.texMemB.base + i0;
            const int w = k.width;
            for (int l = 0; l < n; ++l) {
                const int a00 = A[l], a10 = A[l + 1], a01 = A[l + w], a11 = A[l + w + 1];
                const int b00 = B[l], b10 = B[l + 1], b01 = B[l + w], b11 = B[l + w + 1];
                ex[l] = static_cast<float>(((a10 - a00) + (a11 - a01) + (b10 - b00) + (b11 - b01)) / 4);
                ey[l] = static_cast<float>(((a01 - a00) + (a11 - a10) + (b01 - b00) + (b11 - b10)) / 4);
                et[l] = static_cast<float>(((b00 - a00) + (b10 - a10) + (b01 - a01) + (b11 - a11)) / 4);
            }
        } else {
            for (int l = 0; l < n; ++l) {
                const long long i = i0 + l;
                const long long right = i + 1, down = i + k.width, diag = i + k.width + 1;
                const int a00 = K::texel(k.texMemA, i), a10 = K::texel(k.texMemA, right);
                const int a01 = K::texel(k.texMemA, down), a11 = K::texel(k.texMemA, diag);
                const int b00 = K::texel(k.texMemB, i), b10 = K::texel(k.texMemB, right);
                const int b01 = K::texel(k.texMemB, down), b11 = K::texel(k.texMemB, diag);
                ex[l] = static_cast<float>(((a10 - a00) + (a11 - a01) + (b10 - b00) + (b11 - b01)) / 4);
                ey[l] = static_cast<float>(((a01 - a00) + (a11 - a10) + (b01 - b00) + (b11 - b10)) / 4);
                et[l] = static_cast<float>(((b00 - a00) + (b10 - a10) + (b01 - a01) + (b11 - a11)) / 4);
            }
        }
        for (int l = 0; l < kLanes; ++l) {
            const float D = k.lambda * k.lambda + ex[l] * ex[l] + ey[l] * ey[l];
            rr[l] = zorv::dm::rcp(D);
            uu[l] = 0.0f;
            vv[l] = 0.0f;
        }
        for (int it = 0; it < k.iterations; ++it)
            for (int l = 0; l < kLanes; ++l) {
                uu[l] = uu[l] - ex[l] * (ex[l] * uu[l] + ey[l] * vv[l] + et[l]) * rr[l];
                vv[l] = vv[l] - ey[l] * (ex[l] * uu[l] + ey[l] * vv[l] + et[l]) * rr[l];
            }
        for (int l = 0; l < n; ++l) {
            k.u[i0 + l] = uu[l];
            k.v[i0 + l] = vv[l];
        }
    }
}

}  // namespace cvcpu
}  // namespace zorv
