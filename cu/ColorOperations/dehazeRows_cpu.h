// dehazeRows_cpu.h - dark-channel dehazing in one pass, for the CPU backend
// (internal to dehaze.cu).
//
// The generic form writes the dark channel of the whole image into a
// temporary float image, then recovers every pixel from the 3 x 3
// neighbourhood of it.  On a CPU the temporary (allocated, filled and read
// back) costs more than the arithmetic, so the CPU backend keeps three
// rows of the dark channel in a small buffer and recovers each row as soon
// as its neighbours are there, with the very operations of the two kernels
// in their order:
//   dark      min(min(s0 (1 / A0), s1 (1 / A1)), s2 (1 / A2))
//   recovery  the neighbourhood summed column by column, top to bottom in
//             each, and its minimum; t = min(1, fma(d, -0.8, 1)) with d the
//             minimum where the centre is below the mean (sum x 0.11111111)
//             and the mean elsewhere; J = min(fma(s - A, 1 / t, A), full).
// It reads source pixels around the one it writes, so it serves calls whose
// images do not share memory; the others take the generic form.
//
// With Invert it is the low-light enhancement M - dehaze(M - src) with light
// M on every channel, the composition's three passes in one: the source is
// read as M - s and the result stored as M - J, both exact in integers; its
// frame is the source (M - (M - s)).
#pragma once

#include <cstring>
#include <memory>
#include <new>

#include "colorInternal.h"

namespace zorv {
namespace color {

// Pitches in bytes.  copyFrame as in the recovery kernel: frame pixels are
// copied from the source, or left alone.
template <typename T, int M, bool Invert = false>
struct kernel_dehaze_rows {
    const T* src;
    T* dst;
    int max0, max1, max2;
    int width, height;
    size_t pitch, dstPitch;
    bool copyFrame;
    ZORV_PIXEL_KERNEL;

    ZORV_HD ZORV_INLINE const T* srcRow(int y) const {
        return reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(src) + static_cast<size_t>(y) * pitch);
    }
    ZORV_HD ZORV_INLINE T* dstRow(int y) const {
        return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(dst) + static_cast<size_t>(y) * dstPitch);
    }
    // A source sample as the dehazing sees it, and a result as it is stored.
    ZORV_HD ZORV_INLINE static int in(T v) { return Invert ? M - static_cast<int>(v) : static_cast<int>(v); }
    ZORV_HD ZORV_INLINE static T out(T v) { return Invert ? static_cast<T>(M - static_cast<int>(v)) : v; }
    ZORV_HD ZORV_INLINE float darkAt(const T* p) const {
        const float d0 = static_cast<float>(in(p[0])) * zorv::dm::rcp(static_cast<float>(max0));
        const float d1 = static_cast<float>(in(p[1])) * zorv::dm::rcp(static_cast<float>(max1));
        const float d2 = static_cast<float>(in(p[2])) * zorv::dm::rcp(static_cast<float>(max2));
        return minf(minf(d0, d1), d2);
    }
    // The recovery of one interior pixel from the dark values of its
    // neighbourhood, c[column][row].
    ZORV_HD ZORV_INLINE void recover(const float (&c)[3][3], const T* s, T* d) const {
        const float full = static_cast<float>(M);
        float sum = 0.f, n = full;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                sum += c[i][j];
                n = minf(n, c[i][j]);
            }
        const float m = sum * 0.11111111f;
        const float dd = c[1][1] < m ? n : m;
        const float tr = minf(1.f, fma(dd, -0.8f, 1.f));
        const float r = zorv::dm::rcp(tr);
        const int A[3] = {max0, max1, max2};
        for (int k = 0; k < 3; ++k) {
            const float diff = static_cast<float>(in(s[k]) - A[k]);
            const float J = minf(fma(diff, r, static_cast<float>(A[k])), full);
            d[k] = out(zorv::dm::satCast<T>(J, 0.f, full));
        }
    }

    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const T* s = srcRow(y) + 3 * static_cast<size_t>(x);
        T* d = dstRow(y) + 3 * static_cast<size_t>(x);
        if (x < 1 || y < 1 || x > width - 2 || y > height - 2) {
            if (copyFrame)
                for (int k = 0; k < 3; ++k) d[k] = s[k];
            return;
        }
        float c[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) c[i][j] = darkAt(srcRow(y - 1 + j) + 3 * static_cast<size_t>(x - 1 + i));
        recover(c, s, d);
    }

#if !defined(__CUDACC__)
    ZORV_INLINE void frameCopy(int y, int x0, int x1) const {
        if (copyFrame && x1 > x0)
            std::memcpy(dstRow(y) + 3 * static_cast<size_t>(x0), srcRow(y) + 3 * static_cast<size_t>(x0),
                        sizeof(T) * 3 * static_cast<size_t>(x1 - x0));
    }

    ZORV_INLINE void cpuRows(int y0, int y1) const {
        const int w = width, h = height;
        std::unique_ptr<float[]> buffer(new (std::nothrow) float[3 * static_cast<size_t>(w)]);
        if (!buffer) {   // no room for three rows: the threads' own way
            ZorvThread t;
            for (t.gy = y0; t.gy < y1; ++t.gy)
                for (t.gx = 0; t.gx < w; ++t.gx) (*this)(t);
            return;
        }
        const float r0 = zorv::dm::rcp(static_cast<float>(max0)), r1 = zorv::dm::rcp(static_cast<float>(max1)),
                    r2 = zorv::dm::rcp(static_cast<float>(max2));
        int held[3] = {-1, -1, -1};   // the dark row each slot holds
        auto darkRow = [&](int j) -> const float* {
            float* out = buffer.get() + static_cast<size_t>(j % 3) * w;
            if (held[j % 3] != j) {
                const T* p = srcRow(j);
                for (int x = 0; x < w; ++x) {
                    const float d0 = static_cast<float>(in(p[3 * x])) * r0;
                    const float d1 = static_cast<float>(in(p[3 * x + 1])) * r1;
                    const float d2 = static_cast<float>(in(p[3 * x + 2])) * r2;
                    out[x] = minf(minf(d0, d1), d2);
                }
                held[j % 3] = j;
            }
            return out;
        };
        const float full = static_cast<float>(M);
        const float A0 = static_cast<float>(max0), A1 = static_cast<float>(max1), A2 = static_cast<float>(max2);
        for (int y = y0; y < y1; ++y) {
            if (y < 1 || y > h - 2 || w < 3) {
                frameCopy(y, 0, w);
                continue;
            }
            const float* __restrict up = darkRow(y - 1);
            const float* __restrict mid = darkRow(y);
            const float* __restrict down = darkRow(y + 1);
            const T* __restrict s = srcRow(y);
            T* __restrict d = dstRow(y);
            for (int x = 1; x < w - 1; ++x) {
                float sum = 0.f, n = full;
                sum += up[x - 1], n = minf(n, up[x - 1]);
                sum += mid[x - 1], n = minf(n, mid[x - 1]);
                sum += down[x - 1], n = minf(n, down[x - 1]);
                sum += up[x], n = minf(n, up[x]);
                sum += mid[x], n = minf(n, mid[x]);
                sum += down[x], n = minf(n, down[x]);
                sum += up[x + 1], n = minf(n, up[x + 1]);
                sum += mid[x + 1], n = minf(n, mid[x + 1]);
                sum += down[x + 1], n = minf(n, down[x + 1]);
                const float m = sum * 0.11111111f;
                const float dd = mid[x] < m ? n : m;
                const float tr = minf(1.f, fma(dd, -0.8f, 1.f));
                const float r = zorv::dm::rcp(tr);
                const float J0 = minf(fma(static_cast<float>(in(s[3 * x]) - max0), r, A0), full);
                const float J1 = minf(fma(static_cast<float>(in(s[3 * x + 1]) - max1), r, A1), full);
                const float J2 = minf(fma(static_cast<float>(in(s[3 * x + 2]) - max2), r, A2), full);
                d[3 * x] = out(zorv::dm::satCast<T>(J0, 0.f, full));
                d[3 * x + 1] = out(zorv::dm::satCast<T>(J1, 0.f, full));
                d[3 * x + 2] = out(zorv::dm::satCast<T>(J2, 0.f, full));
            }
            frameCopy(y, 0, 1);
            frameCopy(y, w - 1, w);
        }
    }
#endif
};

}  // namespace color
}  // namespace zorv
