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
//
// 8-bit samples with saturated 8-bit results and a filter that is nearly
// the product of a column and a row (a Gaussian) take a cheaper exact
// route, SeparableSplit below: a vertical and a horizontal pass give an
// approximation of each sum with a proven bound on its distance from the
// kernel's own float sum, which decides the result wherever the bound
// keeps it clear of an integer; the few samples it does not decide are
// summed in the kernel's order.
#pragma once

#if !defined(__CUDACC__)

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "zorvKernel.h"

namespace zorv {
namespace filtering {
namespace cpu {

constexpr int kConvBlock = 64;

// Sixteen float lanes; the compiler maps them onto the vector width of each
// clone (a product and a sum per lane, as the scalar code does).
typedef float ConvVec __attribute__((vector_size(64)));
typedef int ConvIntVec __attribute__((vector_size(64)));
typedef unsigned char ConvByteVec __attribute__((vector_size(16)));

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

// The four vectors of a block of samples at p: c x them, or b += c x them.
struct ConvBlockSums {
    ConvVec s0, s1, s2, s3;
};
ZORV_INLINE void loadVec(const float* p, ConvVec& x) { std::memcpy(&x, p, sizeof x); }
ZORV_INLINE void weightedBlock(const float* p, float c, ConvBlockSums& b) {
    loadVec(p, b.s0);
    loadVec(p + 16, b.s1);
    loadVec(p + 32, b.s2);
    loadVec(p + 48, b.s3);
    b.s0 *= c;
    b.s1 *= c;
    b.s2 *= c;
    b.s3 *= c;
}
ZORV_INLINE void addWeightedBlock(const float* p, float c, ConvBlockSums& b) {
    ConvVec x0, x1, x2, x3;
    loadVec(p, x0);
    loadVec(p + 16, x1);
    loadVec(p + 32, x2);
    loadVec(p + 48, x3);
    b.s0 += c * x0;
    b.s1 += c * x1;
    b.s2 += c * x2;
    b.s3 += c * x3;
}
// b += c x (the samples at p + those at q).
ZORV_INLINE void addPairBlock(const float* p, const float* q, float c, ConvBlockSums& b) {
    ConvVec x0, x1, x2, x3, z0, z1, z2, z3;
    loadVec(p, x0);
    loadVec(p + 16, x1);
    loadVec(p + 32, x2);
    loadVec(p + 48, x3);
    loadVec(q, z0);
    loadVec(q + 16, z1);
    loadVec(q + 32, z2);
    loadVec(q + 48, z3);
    b.s0 += c * (x0 + z0);
    b.s1 += c * (x1 + z1);
    b.s2 += c * (x2 + z2);
    b.s3 += c * (x3 + z3);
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
    std::unique_ptr<float[]> data;   // a slot is written before it is read
    std::vector<long long> holds;   // the (unclamped) row each slot holds

    // Whether a ring of `rows` widened rows of `len` floats is worth making.
    static bool fits(long long rows, long long len) { return rows * len <= (4LL << 20); }

    void init(const zorv::rt::TexView2D<T>& t, long long first, int length, int rows) {
        tex = &t;
        lo = first;
        len = length;
        count = rows;
        data.reset(new float[static_cast<std::size_t>(len) * static_cast<std::size_t>(count)]);
        holds.assign(static_cast<std::size_t>(count), -(1LL << 62));
    }

    // Row v (clamped to the view), widened; formed if its slot holds another.
    ZORV_INLINE const float* row(long long v) {
        const long long m = v % count;
        const std::size_t slot = static_cast<std::size_t>(m < 0 ? m + count : m);
        float* __restrict out = data.get() + slot * static_cast<std::size_t>(len);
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
            float* __restrict to = out + kIn;
            const int m = static_cast<int>(kOut - kIn);
            for (int k = 0; k < m; ++k) to[k] = static_cast<float>(in[k]);
            for (long long k = kOut; k < len; ++k) out[k] = end;
        }
        return out;
    }
};

// Samples of 8-bit saturated convolutions that the separable route left to
// the kernel's order (a count for tests; one addition per row that has any).
std::atomic<long long>& separableFallbacks();

// A filter seen as the product of a column and a row, for sums of 8-bit
// samples (0 to 255) whose results are truncated into [lo, hi].
//
// Why the route is exact.  Let S = sum w_k v_k be the exact sum over the n
// = fWidth x fHeight taps, S_def the kernel's float sum (n rounded products
// and additions in its order) and A the approximation: V = sum_j col_j v_j
// down each column, then A = sum_i row_i V_i along the row, in float.  With
// u = 2^-24 and g(m) = m u / (1 - m u), a float dot product of m terms is
// within g(m) sum |terms| of the exact one, so
//   |S_def - S| <= g(n) 255 sum|w|
//   |S - S'|    <= 255 sum |w_ji - col_j row_i|   (S' the exact product sum)
//   |S' - A|    <= 255 sum|col| sum|row| (g(fh) + g(fw)(1 + g(fh)))
// (subnormals, flushed or not, move each of these by less than 2^-100).
// delta >= their sum, so S_def lies in [A - delta, A + delta], and rounding
// is monotonic: fl(A - delta) <= S_def <= fl(A + delta).  Truncation is
// monotonic too, so when both ends truncate to one integer k, S_def does,
// and the kernel's result satCast(S_def, lo, hi) = trunc(clamp(S_def)) is
// clamp(k, lo, hi) (clamping to integer bounds commutes with truncation).
// Otherwise the sample is summed in the kernel's order.
//
// Mirrored factors (odd m >= 3 taps) let each pass add the two samples
// under equal factors first: exact for the 8-bit samples of the vertical
// pass, one more rounding for the sums of the horizontal one, so each term
// carries at most (m + 1) / 2 + 1 <= m roundings and the last bound holds
// as it is.
struct SeparableSplit {
    std::vector<float> col, row;   // fHeight and fWidth factors
    float delta = 0.f;
    bool usable = false;
    bool symmetric = false;        // both factors palindromes of odd length

    // Worth it only where the two passes are much cheaper than the window,
    // and only for filters whose bound leaves most sums decided.
    bool init(const float* w, int fw, int fh) {
        usable = false;
        const long long taps = static_cast<long long>(fw) * fh;
        if (fw < 2 || fh < 2 || taps < fw + fh + 8) return false;
        int pivot = 0;
        for (long long k = 0; k < taps; ++k) {
            if (!std::isfinite(w[k])) return false;
            if (std::fabs(w[k]) > std::fabs(w[pivot])) pivot = static_cast<int>(k);
        }
        const int q = pivot % fw, p = pivot / fw;
        const double wpq = w[pivot];
        if (wpq == 0.0 || std::fabs(wpq) < 0x1p-60) return false;
        col.resize(static_cast<std::size_t>(fh));
        row.resize(static_cast<std::size_t>(fw));
        for (int j = 0; j < fh; ++j) col[static_cast<std::size_t>(j)] = w[j * fw + q];
        for (int i = 0; i < fw; ++i) row[static_cast<std::size_t>(i)] = static_cast<float>(w[p * fw + i] / wpq);
        double wSum = 0, colSum = 0, rowSum = 0, residual = 0;
        for (int j = 0; j < fh; ++j)
            for (int i = 0; i < fw; ++i) {
                const double wji = w[j * fw + i];
                wSum += std::fabs(wji);
                residual += std::fabs(wji - static_cast<double>(col[static_cast<std::size_t>(j)]) *
                                                static_cast<double>(row[static_cast<std::size_t>(i)]));
            }
        for (float c : col) colSum += std::fabs(c);
        for (float r : row) rowSum += std::fabs(r);
        const auto g = [](long long m) {
            const double mu = static_cast<double>(m) * 0x1p-24;
            return mu / (1.0 - mu);
        };
        const double definition = g(taps) * 255.0 * wSum;
        const double split = 255.0 * residual;
        const double passes = 255.0 * colSum * rowSum * (g(fh) + g(fw) * (1.0 + g(fh)));
        // The double sums above err by far less than the 10^-6 added.
        const double bound = (definition + split + passes) * (1.0 + 1e-6) + 0x1p-100;
        // Sums and their approximations stay far inside int range.
        if (!(bound < 1.0 / 64) || !(255.0 * colSum * rowSum < 0x1p20) || !(255.0 * wSum < 0x1p20)) return false;
        symmetric = fw % 2 == 1 && fh % 2 == 1 && std::equal(col.begin(), col.end(), col.rbegin()) &&
                    std::equal(row.begin(), row.end(), row.rbegin());
        delta = static_cast<float>(bound);
        if (static_cast<double>(delta) < bound) delta = std::nextafter(delta, 1.f);
        usable = true;
        return true;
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
    // The separable route (8-bit samples, saturated results).
    SeparableSplit split;
    std::unique_ptr<float[]> columns;           // the vertical pass of a row
    std::unique_ptr<unsigned char[]> flags;     // its undecided samples
    float lo = 0.f, hi = 0.f;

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

    // Results truncated into [lo, hi] (satCast) from here on: rowSaturated
    // takes the separable route where it applies.  After init().
    void initSaturated(float l, float h) {
        lo = l;
        hi = h;
        if constexpr (std::is_same<T, unsigned char>::value) {
            if (split.init(coeffs, fWidth, fHeight)) {
                columns.reset(new float[static_cast<std::size_t>(ring.len)]);
                flags.reset(new unsigned char[static_cast<std::size_t>(n)]);
            }
        }
    }

    // Output row y into out (n samples), satCast(sum, lo, hi) each.
    ZORV_INLINE void rowSaturated(int y, T* __restrict out) {
        if constexpr (std::is_same<T, unsigned char>::value) {
            if (split.usable) {
                // The common Gaussian sizes with their taps unrolled.
                if (fWidth == 5 && fHeight == 5 && split.symmetric)
                    separableRow<5, 5, true>(y, out);
                else if (fWidth == 7 && fHeight == 7 && split.symmetric)
                    separableRow<7, 7, true>(y, out);
                else
                    separableRow<0, 0, false>(y, out);
                return;
            }
        }
        const float l = lo, h = hi;
        row(y, out, [l, h](float v) { return zorv::dm::satCast<T>(v, l, h); });
    }

    // The vertical pass into columns, then blocks of the horizontal pass,
    // each sample decided or summed in the kernel's order (SeparableSplit).
    // FW, FH: the filter's size, or 0 for fWidth, fHeight; Sym: both
    // factors read the same backwards (the sizes odd), so each pass adds
    // mirrored samples before weighting them.
    template <int FW, int FH, bool Sym>
    ZORV_INLINE void separableRow(int y, T* __restrict out) {
        constexpr int block = kConvBlock;
        static_assert(block == 64, "four vectors of sixteen lanes");
        const int fw = FW ? FW : fWidth, fh = FH ? FH : fHeight;
        for (int j = 0; j < fh; ++j)
            rows[static_cast<std::size_t>(j)] = ring.row(static_cast<long long>(y) + anchorY + j);
        const float* const* src = rows.data();
        const float* cw = split.col.data();
        const float* rw = split.row.data();
        float* __restrict v = columns.get();
        const long long len = ring.len;   // at least a block
        for (long long k0 = 0; k0 < len; k0 += block) {
            const long long k = std::min(k0, len - block);
            ConvBlockSums s;
            if constexpr (Sym) {
                weightedBlock(src[fh / 2] + k, cw[fh / 2], s);
#pragma GCC unroll 4
                for (int j = 0; j < fh / 2; ++j) addPairBlock(src[j] + k, src[fh - 1 - j] + k, cw[j], s);
            } else {
                weightedBlock(src[0] + k, cw[0], s);
#pragma GCC unroll 8
                for (int j = 1; j < fh; ++j) addWeightedBlock(src[j] + k, cw[j], s);
            }
            std::memcpy(v + k, &s.s0, sizeof s.s0);
            std::memcpy(v + k + 16, &s.s1, sizeof s.s1);
            std::memcpy(v + k + 32, &s.s2, sizeof s.s2);
            std::memcpy(v + k + 48, &s.s3, sizeof s.s3);
        }
        // Each block's results go straight to out (a row shorter than a
        // block through a spare one) with a byte per sample in open whose
        // bit 0 is set where the sample is not decided: kl and kh differ by
        // at most 1 (delta < 1/2), so their exclusive or is 0 or odd.
        const ConvVec d = ConvVec{} + split.delta;
        const ConvIntVec loK = ConvIntVec{} + static_cast<int>(lo), hiK = ConvIntVec{} + static_cast<int>(hi);
        alignas(64) unsigned char spare[2 * block];
        unsigned char* __restrict to = n >= block ? out : spare;
        unsigned char* __restrict open = n >= block ? flags.get() : spare + block;
        for (long long e0 = 0; e0 < n; e0 += block) {
            const long long b = n >= block ? std::min(e0, n - block) : 0;
            ConvBlockSums a;
            if constexpr (Sym) {
                weightedBlock(v + b + fw / 2 * channels, rw[fw / 2], a);
#pragma GCC unroll 4
                for (int i = 0; i < fw / 2; ++i)
                    addPairBlock(v + b + i * channels, v + b + (fw - 1 - i) * channels, rw[i], a);
            } else {
                weightedBlock(v + b, rw[0], a);
#pragma GCC unroll 8
                for (int i = 1; i < fw; ++i) addWeightedBlock(v + b + i * channels, rw[i], a);
            }
            const auto decide = [&](const ConvVec& sum, long long q) __attribute__((always_inline)) {
                const ConvIntVec kl = __builtin_convertvector(sum - d, ConvIntVec);
                const ConvIntVec kh = __builtin_convertvector(sum + d, ConvIntVec);
                ConvIntVec k = kh < loK ? loK : kh;
                k = k > hiK ? hiK : k;
                const ConvByteVec kb = __builtin_convertvector(k, ConvByteVec);
                const ConvByteVec xb = __builtin_convertvector(kl ^ kh, ConvByteVec);
                std::memcpy(to + q, &kb, sizeof kb);
                std::memcpy(open + q, &xb, sizeof xb);
            };
            decide(a.s0, b);
            decide(a.s1, b + 16);
            decide(a.s2, b + 32);
            decide(a.s3, b + 48);
        }
        long long undecided = 0;
        for (long long w0 = 0; w0 < n; w0 += 8) {
            unsigned long long word = 0;
            if (w0 + 8 <= n)
                std::memcpy(&word, open + w0, 8);
            else
                std::memcpy(&word, open + w0, static_cast<std::size_t>(n - w0));
            word &= 0x0101010101010101ULL;
            while (word) {
                const long long e = w0 + (__builtin_ctzll(word) >> 3);
                word &= word - 1;
                float sum = 0.0f;
                for (int j = 0; j < fh; ++j) {
                    const float* r = src[j] + e;
                    for (int i = 0; i < fw; ++i) sum += coeffs[j * fw + i] * r[i * channels];
                }
                to[e] = zorv::dm::satCast<T>(sum, lo, hi);
                ++undecided;
            }
        }
        if (n < block) std::memcpy(out, spare, static_cast<std::size_t>(n));
        if (undecided) separableFallbacks().fetch_add(undecided, std::memory_order_relaxed);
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

// As convolveRows with every sum stored as satCast(sum, lo, hi).
template <typename T, int channels, typename Pixel>
ZORV_INLINE void convolveRowsSaturated(const zorv::rt::TexView2D<T>& tex, T* dst, long long pitch, int width,
                                       const float* coeffs, int fWidth, int fHeight, int anchorX, int anchorY, int y0,
                                       int y1, float lo, float hi, const Pixel& pixel) {
    ConvolvedRows<T, channels> conv;
    if (!conv.init(tex, width, coeffs, fWidth, fHeight, anchorX, anchorY)) {
        convolveRowsDirect<T, channels>(
            tex, dst, pitch, width, coeffs, fWidth, fHeight, anchorX, anchorY, y0, y1,
            [lo, hi](float v) { return zorv::dm::satCast<T>(v, lo, hi); }, pixel);
        return;
    }
    conv.initSaturated(lo, hi);
    for (int y = y0; y < y1; ++y) conv.rowSaturated(y, dst + static_cast<long long>(y) * pitch);
}

}  // namespace cpu
}  // namespace filtering
}  // namespace zorv

#endif  // !__CUDACC__
