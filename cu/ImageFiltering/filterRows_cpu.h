// filterRows_cpu.h - CPU row body of the convolution kernel (internal to
// imfilter.cu; compiled only outside nvcc).
//
// Each output row is computed for a block of consecutive samples at once:
// the block's sums start at zero and take the window's products in the
// kernel's order (rows outer, columns inner), one vector operation for all
// samples of the block, so every sample gets the same float sum as its own
// thread would.
//
// The source rows a range of output rows needs are converted to float once
// each, into a ring of rows widened by the clamped samples the window reads
// past the left and right edges (the samples the kernel's clamped reads
// give: element indices, not pixels, are clamped).  Rows above and below
// the image are the clamped ones, as the kernel reads them.  Every block is
// then the same straight-line sum, held in registers; the last block of a
// row is moved back to end at the row's end (its samples are computed
// twice, to the same values).  A ring too large for a worker (a very tall
// filter on a wide image) falls back to reading the source rows directly.
#pragma once

#if !defined(__CUDACC__)

#include <algorithm>
#include <cstring>
#include <vector>

#include "zorvKernel.h"

namespace zorv {
namespace filtering {
namespace cpu {

constexpr int kConvBlock = 64;

// Sixteen float lanes; the compiler maps them onto the vector width of each
// clone (a product and a sum per lane, as the scalar code does).
typedef float ConvVec __attribute__((vector_size(64)));

// sum[l] = the window's sum for sample l of a block whose first sample's
// taps start at rows[j] (one row pointer per filter row, columns `step`
// elements apart).  The block's sums are four vectors, kept in registers.
ZORV_INLINE void convolveBlock(const float* const* rows, const float* coeffs, int fWidth, int fHeight, int step,
                               float* __restrict out) {
    static_assert(kConvBlock == 64, "four vectors of sixteen lanes");
    ConvVec s0 = {}, s1 = {}, s2 = {}, s3 = {};
    for (int j = 0; j < fHeight; ++j) {
        const float* row = rows[j];
        const float* w = coeffs + j * fWidth;
        for (int i = 0; i < fWidth; ++i) {
            const float c = w[i];
            const float* s = row + i * step;
            ConvVec v0, v1, v2, v3;
            std::memcpy(&v0, s, sizeof v0);
            std::memcpy(&v1, s + 16, sizeof v1);
            std::memcpy(&v2, s + 32, sizeof v2);
            std::memcpy(&v3, s + 48, sizeof v3);
            s0 += c * v0;
            s1 += c * v1;
            s2 += c * v2;
            s3 += c * v3;
        }
    }
    std::memcpy(out, &s0, sizeof s0);
    std::memcpy(out + 16, &s1, sizeof s1);
    std::memcpy(out + 32, &s2, sizeof s2);
    std::memcpy(out + 48, &s3, sizeof s3);
}

// Rows [y0, y1) of the convolution of the view `tex` (width x channels
// samples by its height) with the fWidth x fHeight coefficients, reading the
// source rows directly; store(sum) converts a sum into a sample,
// pixel(x, y) runs the kernel for one pixel (the pixels whose window reaches
// past the left or right edge).
template <typename T, int channels, typename Store, typename Pixel>
ZORV_INLINE void convolveRowsDirect(const zorv::rt::TexView2D<T>& tex, T* dst, long long pitch, int width,
                                    const float* coeffs, int fWidth, int fHeight, int anchorX, int anchorY, int y0,
                                    int y1, const Store& store, const Pixel& pixel) {
    constexpr int block = kConvBlock;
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

// Widened float rows of a view: row v of the ring holds, at index k, the
// sample at element lo + k of source row v (both clamped to the view).
template <typename T>
struct WidenedRows {
    const zorv::rt::TexView2D<T>* tex = nullptr;
    long long lo = 0;        // element of the source under index 0
    int len = 0;             // floats per widened row
    int count = 0;           // rows in the ring
    std::vector<float> data;
    std::vector<long long> holds;   // the (unclamped) row each slot holds

    // Whether a ring of `rows` widened rows of `len` floats is worth making.
    static bool fits(long long rows, long long len) { return rows * len <= (4LL << 20); }

    void init(const zorv::rt::TexView2D<T>& t, long long first, int length, int rows) {
        tex = &t;
        lo = first;
        len = length;
        count = rows;
        data.assign(static_cast<std::size_t>(len) * static_cast<std::size_t>(count), 0.0f);
        holds.assign(static_cast<std::size_t>(count), -(1LL << 62));
    }

    // Row v (clamped to the view), widened; formed if its slot holds another.
    ZORV_INLINE const float* row(long long v) {
        const long long m = v % count;
        const std::size_t slot = static_cast<std::size_t>(m < 0 ? m + count : m);
        float* __restrict out = data.data() + slot * static_cast<std::size_t>(len);
        if (holds[slot] != v) {
            holds[slot] = v;
            const long long r = std::min(std::max(v, 0LL), static_cast<long long>(tex->height) - 1);
            const T* __restrict src = tex->row(static_cast<int>(r));
            const long long last = tex->width - 1;
            // Index k reads element lo + k: before element 0, inside, after the last.
            const long long kIn = std::min<long long>(std::max(-lo, 0LL), len);
            const long long kOut = std::max(kIn, std::min<long long>(last + 1 - lo, len));
            const float first = static_cast<float>(src[0]), end = static_cast<float>(src[last]);
            for (long long k = 0; k < kIn; ++k) out[k] = first;
            const T* __restrict in = src + (lo + kIn);
            for (long long k = kIn; k < kOut; ++k) out[k] = static_cast<float>(in[k - kIn]);
            for (long long k = kOut; k < len; ++k) out[k] = end;
        }
        return out;
    }
};

// Output rows of the convolution one at a time, from a ring of widened
// source rows.  init() says whether the ring is worth making.
template <typename T, int channels>
struct ConvolvedRows {
    const float* coeffs = nullptr;
    int fWidth = 0, fHeight = 0, anchorY = 0;
    long long n = 0;   // samples of a row
    WidenedRows<T> ring;
    std::vector<const float*> rows, at;

    bool init(const zorv::rt::TexView2D<T>& tex, int width, const float* c, int fw, int fh, int anchorX, int ay) {
        n = static_cast<long long>(width) * channels;
        const long long span = std::max(n, static_cast<long long>(kConvBlock)) +
                               static_cast<long long>(fw - 1) * channels;
        if (fw < 1 || fh < 1 || n < 1 || !WidenedRows<T>::fits(fh, span)) return false;
        coeffs = c;
        fWidth = fw;
        fHeight = fh;
        anchorY = ay;
        ring.init(tex, static_cast<long long>(anchorX) * channels, static_cast<int>(span), fh);
        rows.resize(static_cast<std::size_t>(fh));
        at.resize(static_cast<std::size_t>(fh));
        return true;
    }

    // Output row y into out (n samples), each sum through store.
    template <typename Store>
    ZORV_INLINE void row(int y, T* __restrict out, const Store& store) {
        constexpr int block = kConvBlock;
        float sums[block];
        for (int j = 0; j < fHeight; ++j)
            rows[static_cast<std::size_t>(j)] = ring.row(static_cast<long long>(y) + anchorY + j);
        for (long long e0 = 0; e0 < n; e0 += block) {
            // The last block ends at the row's end; a row shorter than a
            // block is computed as one block and its samples kept.
            const long long b = n >= block ? std::min(e0, n - block) : 0;
            for (int j = 0; j < fHeight; ++j) at[static_cast<std::size_t>(j)] = rows[static_cast<std::size_t>(j)] + b;
            convolveBlock(at.data(), coeffs, fWidth, fHeight, channels, sums);
            const long long keep = std::min<long long>(block, n - b);
            for (long long l = e0 - b; l < keep; ++l) out[b + l] = store(sums[l]);
        }
    }
};

// Rows [y0, y1) of the convolution; arguments as convolveRowsDirect.
template <typename T, int channels, typename Store, typename Pixel>
ZORV_INLINE void convolveRows(const zorv::rt::TexView2D<T>& tex, T* dst, long long pitch, int width,
                              const float* coeffs, int fWidth, int fHeight, int anchorX, int anchorY, int y0, int y1,
                              const Store& store, const Pixel& pixel) {
    ConvolvedRows<T, channels> conv;
    if (!conv.init(tex, width, coeffs, fWidth, fHeight, anchorX, anchorY)) {
        convolveRowsDirect<T, channels>(tex, dst, pitch, width, coeffs, fWidth, fHeight, anchorX, anchorY, y0, y1,
                                        store, pixel);
        return;
    }
    for (int y = y0; y < y1; ++y) conv.row(y, dst + static_cast<long long>(y) * pitch, store);
}

}  // namespace cpu
}  // namespace filtering
}  // namespace zorv

#endif  // !__CUDACC__
