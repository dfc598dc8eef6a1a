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
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "rowTargets_cpu.h"
#include "zorvKernel.h"
#include "zorvLaunch.h"

#if ZORV_ROWS_AVX2_LANES || ZORV_ROWS_WIDE_LANES
#include <immintrin.h>
#endif

#if ZORV_ROWS_WIDE_LANES
// The wide target with the AVX-512 byte permutes (VBMI), which the wide
// target's processors need not have: the 16-lane undecided pass that looks
// the flat samples' results up in registers, run only where the processor
// has them (vbmiBytes()).
#define ZORV_ROWS_VBMI __attribute__((target("arch=x86-64-v4,avx512vbmi")))
#define ZORV_ROWS_VBMI_INLINE __attribute__((target("arch=x86-64-v4,avx512vbmi"), always_inline)) inline
#endif

namespace zorv {
namespace filtering {
namespace cpu {

// The widest block of samples the rows compute at once (4 x 16 lanes).
constexpr int kConvBlock = 64;

// The first sample of the block at e0 of a row of n samples computed
// `block` samples at a time: the last block is moved back to end at the
// row's end, and a row shorter than a block is one block from 0 (of which
// the row's samples are kept).
ZORV_INLINE long long blockStart(long long e0, long long n, int block) {
    return n >= block ? std::min(e0, n - block) : 0;
}

// The blocks of a pass over a row of n bytes (count of them, block q from
// blockStart(q * block)) and where their results go: the row itself (the
// block at b's at to + b), or for a row shorter than a block a spare block,
// copied into the row by finish().
template <int block>
struct BlockBytes {
    alignas(64) unsigned char spare[block];
    unsigned char* row;
    long long n, count;
    unsigned char* to;
    ZORV_INLINE BlockBytes(unsigned char* out, long long samples)
        : row(out), n(samples), count((samples + block - 1) / block), to(samples >= block ? out : spare) {}
    ZORV_INLINE void finish() {
        if (n < block) std::memcpy(row, spare, static_cast<std::size_t>(n));
    }
};

// Vectors of L float lanes (the compiler maps them onto the vector width of
// each clone: a product and a sum per lane, as the scalar code does) and the
// separable route's operations on blocks of four of them (4 L samples): the
// block at p times c (weighted), b += c x the block (addWeighted), b += c x
// (the block at p + the block at q) (addPair).  The rows run with 16 lanes
// where the processor has 512-bit vectors and with 8 elsewhere: generic
// vectors wider than the clone's registers spill to memory.
//
// The route's passes (SeparableSplit) may fuse each product with its sum: a
// fused multiply-add rounds once where a product and a sum round twice, so
// the route's error bound holds as it is.  Written lane by lane, the vector
// clones make each loop one fused instruction; Fused is false where the
// processor has none (the baseline clone would call fmaf).
template <int L>
struct LaneVectors {
    typedef float Vec __attribute__((vector_size(4 * L)));
    typedef int IntVec __attribute__((vector_size(4 * L)));
    typedef unsigned char ByteVec __attribute__((vector_size(L)));
    typedef unsigned char IntBytes __attribute__((vector_size(4 * L)));   // an IntVec's bytes
};
template <int L>
struct Lanes {
    using Vec = typename LaneVectors<L>::Vec;
    using IntVec = typename LaneVectors<L>::IntVec;
    using ByteVec = typename LaneVectors<L>::ByteVec;
    static constexpr int block = 4 * L;
    struct Sums {
        Vec s0, s1, s2, s3;
    };
    static ZORV_INLINE void load(const float* p, Vec& x) { std::memcpy(&x, p, sizeof x); }
    // The low byte of each lane, as a conversion to bytes keeps it.  AVX-512
    // narrows in one instruction; for the 8 lanes of AVX2, which has no
    // such instruction, GCC would take the lanes apart one by one, so
    // those pick the bytes with a shuffle.
    static ZORV_INLINE ByteVec lowBytes(const IntVec& k) {
        if constexpr (L == 16) {
            return __builtin_convertvector(k, ByteVec);
        } else {
            using Bytes = typename LaneVectors<L>::IntBytes;
            constexpr unsigned char b = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : 3;
            Bytes x;
            std::memcpy(&x, &k, sizeof x);
            const Bytes y = __builtin_shuffle(x, Bytes{b, b + 4, b + 8, b + 12, b + 16, b + 20, b + 24, b + 28, b, b + 4,
                                                       b + 8, b + 12, b + 16, b + 20, b + 24, b + 28, b, b + 4, b + 8,
                                                       b + 12, b + 16, b + 20, b + 24, b + 28, b, b + 4, b + 8, b + 12,
                                                       b + 16, b + 20, b + 24, b + 28});
            ByteVec out;
            std::memcpy(&out, &y, sizeof out);
            return out;
        }
    }
    static ZORV_INLINE void weighted(const float* p, float c, Sums& b) {
        load(p, b.s0);
        load(p + L, b.s1);
        load(p + 2 * L, b.s2);
        load(p + 3 * L, b.s3);
        b.s0 *= c;
        b.s1 *= c;
        b.s2 *= c;
        b.s3 *= c;
    }
    template <bool Fused>
    static ZORV_INLINE void mulAdd(float c, const Vec& x, Vec& s) {
        if constexpr (Fused) {
            for (int l = 0; l < L; ++l) s[l] = __builtin_fmaf(c, x[l], s[l]);
        } else {
            s += c * x;
        }
    }
    template <bool Fused>
    static ZORV_INLINE void addWeighted(const float* p, float c, Sums& b) {
        Vec x0, x1, x2, x3;
        load(p, x0);
        load(p + L, x1);
        load(p + 2 * L, x2);
        load(p + 3 * L, x3);
        mulAdd<Fused>(c, x0, b.s0);
        mulAdd<Fused>(c, x1, b.s1);
        mulAdd<Fused>(c, x2, b.s2);
        mulAdd<Fused>(c, x3, b.s3);
    }
    template <bool Fused>
    static ZORV_INLINE void addPair(const float* p, const float* q, float c, Sums& b) {
        Vec x0, x1, x2, x3, z0, z1, z2, z3;
        load(p, x0);
        load(p + L, x1);
        load(p + 2 * L, x2);
        load(p + 3 * L, x3);
        load(q, z0);
        load(q + L, z1);
        load(q + 2 * L, z2);
        load(q + 3 * L, z3);
        mulAdd<Fused>(c, x0 + z0, b.s0);
        mulAdd<Fused>(c, x1 + z1, b.s1);
        mulAdd<Fused>(c, x2 + z2, b.s2);
        mulAdd<Fused>(c, x3 + z3, b.s3);
    }
};

// Whether the separable route's rows of L lanes keep a 16-bit mask of each
// vector's undecided lanes (16 lanes: AVX-512 compares into mask
// registers), rather than each block's lanes or-ed over its four vectors.
template <int L>
constexpr bool kLaneMasks = L == 16 && kWideRows;

// The lanes where two vectors of 16 ints differ, as a mask: one AVX-512
// compare into a mask register.  Generic vectors cannot name a mask
// register, and the intrinsics, compiled for their own targets, cannot be
// inlined through the row bodies' target-neutral inline functions; the row
// bodies of 16 lanes run only in code compiled for AVX-512.
template <typename IntVec>
ZORV_INLINE unsigned short differingLanes(const IntVec& a, const IntVec& b) {
    static_assert(sizeof(IntVec) == 64, "16 lanes of 32 bits");
    unsigned short m;
    asm("vpcmpd $4, %2, %1, %0" : "=k"(m) : "v"(a), "v"(b));
    return m;
}

#if ZORV_ROWS_AVX2_LANES
// The decisions of a block of 32 samples of the separable route in AVX2
// lanes (SeparableSplit), from its four vectors of sums: both ends of each
// sum's bound truncated, narrowed to bytes by the saturating packs (which
// clamp every int into [0, 255]; with Clamp, then into [lo, hi]) and
// compared there.  The upper ends' bytes go to out in order, and the result
// is the mask of the samples whose two ends differ (undecided) in the packs'
// order: bit 4 r + l for lane l < 4 of vector r, bit 16 + 4 r + l - 4 for
// lane l >= 4 (avx2LaneBits puts them in order).  Ends that differ before
// the clamp and agree after it leave one result for every sum between them
// (satCast is monotonic), so that sample is decided.
template <bool Clamp, typename Sums>
ZORV_ROWS_AVX2_INLINE unsigned decideBlockAvx2(const Sums& a, __m256 d, __m256i loB, __m256i hiB,
                                               unsigned char* out) {
    const __m256 s[4] = {(__m256)a.s0, (__m256)a.s1, (__m256)a.s2, (__m256)a.s3};
    __m256i kl[4], kh[4];
    for (int r = 0; r < 4; ++r) {
        kl[r] = _mm256_cvttps_epi32(_mm256_sub_ps(s[r], d));
        kh[r] = _mm256_cvttps_epi32(_mm256_add_ps(s[r], d));
    }
    __m256i lb = _mm256_packus_epi16(_mm256_packs_epi32(kl[0], kl[1]), _mm256_packs_epi32(kl[2], kl[3]));
    __m256i hb = _mm256_packus_epi16(_mm256_packs_epi32(kh[0], kh[1]), _mm256_packs_epi32(kh[2], kh[3]));
    if constexpr (Clamp) {
        lb = _mm256_max_epu8(_mm256_min_epu8(lb, hiB), loB);
        hb = _mm256_max_epu8(_mm256_min_epu8(hb, hiB), loB);
    }
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permutevar8x32_epi32(hb, order));
    return ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lb, hb)));
}

// 32 bytes from p.
ZORV_ROWS_AVX2_INLINE __m256i loadBytesAvx2(const unsigned char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// out[k] = p[k] as a float for k < 8: one zero-extending load and one
// conversion.
ZORV_ROWS_AVX2_INLINE void widenEightAvx2(const unsigned char* p, float* out) {
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    _mm256_storeu_ps(out, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(b)));
}
// to[k] = in[k] as a float for k < m: 32 at a time, then 8, then one by
// one.
ZORV_ROWS_AVX2 inline void widenBytesAvx2(const unsigned char* __restrict in, float* __restrict to, int m) {
    int k = 0;
    for (; k + 32 <= m; k += 32) {
        widenEightAvx2(in + k, to + k);
        widenEightAvx2(in + k + 8, to + k + 8);
        widenEightAvx2(in + k + 16, to + k + 16);
        widenEightAvx2(in + k + 24, to + k + 24);
    }
    for (; k + 8 <= m; k += 8) widenEightAvx2(in + k, to + k);
    for (; k < m; ++k) to[k] = static_cast<float>(in[k]);
}

// The bytes of `among` (0 or 0xff each) whose byte of c is v: their bytes
// of result become r, and they leave rest.
ZORV_ROWS_AVX2_INLINE void flatValueAvx2(__m256i c, int v, int r, __m256i among, __m256i& result, __m256i& rest) {
    const __m256i hit = _mm256_and_si256(_mm256_cmpeq_epi8(c, _mm256_set1_epi8(static_cast<char>(v))), among);
    result = _mm256_blendv_epi8(result, _mm256_set1_epi8(static_cast<char>(r)), hit);
    rest = _mm256_andnot_si256(hit, rest);
}
#endif

// A block's mask from decideBlockAvx2 with bit 8 r + l for lane l of vector
// r.
inline unsigned long long avx2LaneBits(unsigned m) {
    unsigned long long bits = 0;
    for (int r = 0; r < 4; ++r)
        bits |= static_cast<unsigned long long>(((m >> (4 * r)) & 15u) | (((m >> (16 + 4 * r)) & 15u) << 4)) << (8 * r);
    return bits;
}

// The kernel's sums, in its order, for N vectors of L samples each, vector
// r for the samples e[r] to e[r] + L - 1, into s[r]: the taps of sample e
// start at rows[j] + e (one row pointer per filter row, columns `step`
// elements apart), and lane l of vector r runs the kernel's products and
// additions for its sample.  The N sums are independent chains, run side
// by side.  FW, FH: the filter's size, or 0 for fw, fh.
template <int L, int N, int FW, int FH>
ZORV_INLINE void kernelOrderSums(const float* const* rows, const long long* e, const float* coeffs, int fw, int fh,
                                 int step, typename Lanes<L>::Vec (&s)[N]) {
    using Vec = typename Lanes<L>::Vec;
    const int w = FW ? FW : fw, h = FH ? FH : fh;
    for (int r = 0; r < N; ++r) s[r] = Vec{};
    for (int j = 0; j < h; ++j) {
        const float* row = rows[j];
        const float* c = coeffs + j * w;
        for (int i = 0; i < w; ++i) {
            const float* p = row + i * step;
            for (int r = 0; r < N; ++r) {
                Vec x;
                Lanes<L>::load(p + e[r], x);
                s[r] += c[i] * x;
            }
        }
    }
}

// sum[l] = the window's sum for sample l of a block of 4 L samples whose
// first sample's taps start at rows[j] (one row pointer per filter row,
// columns `step` elements apart), in the kernel's order.  The block's sums
// are four vectors, kept in registers.
template <int L>
ZORV_INLINE void convolveBlock(const float* const* rows, const float* coeffs, int fWidth, int fHeight, int step,
                               float* __restrict out) {
    const long long at[4] = {0, L, 2 * L, 3 * L};
    typename Lanes<L>::Vec s[4];
    kernelOrderSums<L, 4, 0, 0>(rows, at, coeffs, fWidth, fHeight, step, s);
    for (int r = 0; r < 4; ++r) std::memcpy(out + r * L, &s[r], sizeof s[r]);
}

// The targets of the separable route's rows (rowTargets_cpu.h): 16 lanes
// compiled for AVX-512 only, 8 lanes for AVX2 with FMA and for the baseline.

// Whether the processor fuses multiply-adds in hardware.
inline bool hardwareFma() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("fma");
#else
    return true;
#endif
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

// The first 64-byte boundary at or after p (an allocation 16 floats longer
// than needed holds what follows it).
inline float* alignedFloats(float* p) {
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
    return p + ((64 - a % 64) % 64) / sizeof(float);
}

// Widened float rows of a view: row v of the ring holds, at index k, the
// sample at element lo + k of source row v (both clamped to the view).
template <typename T>
struct WidenedRows {
    const zorv::rt::TexView2D<T>* tex = nullptr;
    long long lo = 0;        // element of the source under index 0
    int len = 0;             // floats per widened row
    int stride = 0;          // floats from a slot to the next: len rounded up to 64 bytes
    int count = 0;           // rows in the ring
    std::unique_ptr<float[]> storage;
    float* data = nullptr;   // 64-byte aligned; a slot is written before it is read
    std::vector<long long> holds;   // the (unclamped) row each slot holds
    bool bytesAvx2 = false;  // bytes widened in explicit AVX2 lanes (widenBytesAvx2)

    // Whether a ring of `rows` widened rows of `len` floats is worth making.
    static bool fits(long long rows, long long len) { return rows * len <= (4LL << 20); }

    void init(const zorv::rt::TexView2D<T>& t, long long first, int length, int rows) {
        tex = &t;
        lo = first;
        len = length;
        stride = (length + 15) / 16 * 16;
        count = rows;
        storage.reset(new float[static_cast<std::size_t>(stride) * static_cast<std::size_t>(count) + 16]);
        data = alignedFloats(storage.get());
        holds.assign(static_cast<std::size_t>(count), -(1LL << 62));
    }

    // Row v (clamped to the view), widened; formed if its slot holds another.
    ZORV_INLINE const float* row(long long v) {
        const long long m = v % count;
        const std::size_t slot = static_cast<std::size_t>(m < 0 ? m + count : m);
        float* __restrict out = data + slot * static_cast<std::size_t>(stride);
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
            prefetchBelow(r, in, m);
            if (!widenedInLanes(in, to, m))
                for (int k = 0; k < m; ++k) to[k] = static_cast<float>(in[k]);
            for (long long k = kOut; k < len; ++k) out[k] = end;
        }
        return out;
    }

    // The cache lines of the m samples from in (source row r) in the row
    // two below, the one a pair of output rows later widens into the next
    // slot.  A ring reads a stretch of each source row, the next stretch a
    // pitch further on (mostly on another page of memory, which the
    // processor's own prefetchers do not run into); asked for now, the
    // lines arrive while this pair is filtered.  A prefetch reads nothing
    // into the rows, so the results are as before.
    static constexpr int kPrefetchRows = 2;
    ZORV_INLINE void prefetchBelow(long long r, const T* in, int m) const {
        if (r + kPrefetchRows >= tex->height) return;
        const char* below = reinterpret_cast<const char*>(in) + kPrefetchRows * tex->pitch;
        const long long bytes = static_cast<long long>(m) * static_cast<long long>(sizeof(T));
        for (long long k = 0; k < bytes; k += 64) __builtin_prefetch(below + k);
    }

    // Whether m samples from in went to `to` in AVX2 lanes (bytes where the
    // processor has AVX2 and the tests' switch allows).
    ZORV_INLINE bool widenedInLanes(const T* __restrict in, float* __restrict to, int m) const {
#if ZORV_ROWS_AVX2_LANES
        if constexpr (std::is_same<T, unsigned char>::value) {
            if (bytesAvx2) {
                widenBytesAvx2(in, to, m);
                return true;
            }
        }
#endif
        (void)in, (void)to, (void)m;
        return false;
    }
};

// Samples of 8-bit saturated convolutions that the separable route left to
// the kernel's order (a count for tests; one addition per range of rows that has any).
std::atomic<long long>& separableFallbacks();
// Whether the separable route may fuse its multiply-adds where the
// processor has them (set; tests clear it to run the unfused passes).
std::atomic<bool>& separableFma();
// Whether the convolution rows may run with 16 lanes where the processor has
// 512-bit vectors (set; tests clear it to run the 8-lane rows).
std::atomic<bool>& separableWide();
// Whether the separable route's 8-lane rows may decide their samples in
// explicit AVX2 lanes where the processor has AVX2 and FMA (set; tests
// clear it to run the rows the compiler vectorises alone).
std::atomic<bool>& separableAvx2();
// Whether the separable route's 16-lane rows may look flat samples' results
// up with the AVX-512 byte permutes where the processor has them (set;
// tests clear it to run the value-by-value lookup).
std::atomic<bool>& separableVbmi();
// Whether the processor has the byte permutes (ZORV_ROWS_VBMI).
inline bool vbmiBytes() {
#if ZORV_ROWS_WIDE_LANES
    return __builtin_cpu_supports("avx512vbmi");
#else
    return false;
#endif
}

// A filter seen as the product of a column and a row, for sums of 8-bit
// samples (0 to 255) whose results are truncated into [lo, hi].
//
// Why the route is exact.  Let S = sum w_k v_k be the exact sum over the n
// = fWidth x fHeight taps, S_def the kernel's float sum (n rounded products
// and additions in its order) and A the approximation: V = sum_j col_j v_j
// down each column, then A = sum_i row_i V_i along the row, in float.  With
// u = 2^-24 and g(m) = m u / (1 - m u), a float dot product of m terms is
// within g(m) sum |terms| of the exact one.  So the kernel's k-th partial
// sum has |s_k| <= 255 W_k (1 + g(k)), W_k = |w_1| + ... + |w_k| over its
// first k taps in its order; its k-th product errs by at most u |w_k v_k|
// and its k-th addition (k >= 2; the first adds to 0, exactly) by at most
// u |s_k| / (1 - u), so
//   |S_def - S| <= 255 u (W_n + (1 + g(n)) / (1 - u) (W_2 + ... + W_n))
// (about half of g(n) 255 W_n for a Gaussian, whose small taps come
// first), and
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
// as it is.  Fusing a product with its sum (one rounding for two) only
// removes roundings, so the passes may fuse where the processor can.
struct SeparableSplit {
    std::vector<float> col, row;   // fHeight and fWidth factors
    float delta = 0.f;
    bool usable = false;
    bool symmetric = false;        // both factors palindromes of odd length
    bool nonNegative = false;      // no coefficient below 0
    double weightSum = 0;          // sum |w|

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
        // The kernel's taps in its order (rows outer, columns inner).
        double partials = 0, running = 0;
        for (long long k = 0; k < taps; ++k) {
            running += std::fabs(static_cast<double>(w[k]));
            if (k > 0) partials += running;
        }
        const double u = 0x1p-24;
        const double definition = 255.0 * u * (wSum + (1.0 + g(taps)) / (1.0 - u) * partials);
        const double split = 255.0 * residual;
        const double passes = 255.0 * colSum * rowSum * (g(fh) + g(fw) * (1.0 + g(fh)));
        // The double sums above err by far less than the 10^-6 added.
        const double bound = (definition + split + passes) * (1.0 + 1e-6) + 0x1p-100;
        // Sums and their approximations stay far inside int range.
        if (!(bound < 1.0 / 64) || !(255.0 * colSum * rowSum < 0x1p20) || !(255.0 * wSum < 0x1p20)) return false;
        nonNegative = std::all_of(w, w + taps, [](float x) { return x >= 0.f; });
        weightSum = wSum;
        symmetric = fw % 2 == 1 && fh % 2 == 1 && std::equal(col.begin(), col.end(), col.rbegin()) &&
                    std::equal(row.begin(), row.end(), row.rbegin());
        delta = static_cast<float>(bound);
        if (static_cast<double>(delta) < bound) delta = std::nextafter(delta, 1.f);
        usable = true;
        return true;
    }
};

template <typename T, int channels>
struct ConvolvedRows;

// One row, or a pair, of the separable route (ConvolvedRows::separableRows)
// for one filter shape in L lanes: a function of its own, compiled for the
// targets of its width (ZORV_ROWS_WIDE, ZORV_ROWS_NARROW), so that the
// shapes' bodies are not all inlined into the launcher's clones; one call
// per row pair.  Avx2: 8 lanes deciding in explicit AVX2 lanes
// (ZORV_ROWS_AVX2, ConvolvedRows::separableRowsAvx2).
template <typename T, int channels, int FW, int FH, bool Sym, bool Fused, bool Clamp, int L, bool Avx2 = false>
struct SeparableRows {
    static_assert(L == 8 && !Avx2, "8 or 16 lanes");
    ZORV_ROWS_NARROW static void run(ConvolvedRows<T, channels>* c, int y, T* out0, T* out1);
};
template <typename T, int channels, int FW, int FH, bool Sym, bool Fused, bool Clamp>
struct SeparableRows<T, channels, FW, FH, Sym, Fused, Clamp, 16> {
    ZORV_ROWS_WIDE static void run(ConvolvedRows<T, channels>* c, int y, T* out0, T* out1);
};
template <typename T, int channels, int FW, int FH, bool Sym, bool Fused, bool Clamp>
struct SeparableRows<T, channels, FW, FH, Sym, Fused, Clamp, 8, true> {
    ZORV_ROWS_AVX2 static void run(ConvolvedRows<T, channels>* c, int y, T* out0, T* out1);
};

// Output rows of the convolution one at a time, from a ring of widened
// source rows.  init() says whether the ring is worth making.
// The undecided samples of a row of the separable route
// (ConvolvedRows::resolveUndecided), a function of its own as SeparableRows.
template <typename T, int channels, int FW, int FH, bool Sym, bool Fused, bool Clamp, int L, bool Avx2 = false>
struct UndecidedRows {
    static_assert(L == 8 && !Avx2, "8 or 16 lanes");
    __attribute__((noinline)) ZORV_ROWS_NARROW static void run(ConvolvedRows<T, channels>* c,
                                                                const float* const* src, const float* v, T* to,
                                                                long long blocks);
};
template <typename T, int channels, int FW, int FH, bool Sym, bool Fused, bool Clamp>
struct UndecidedRows<T, channels, FW, FH, Sym, Fused, Clamp, 16> {
    __attribute__((noinline)) ZORV_ROWS_WIDE static void run(ConvolvedRows<T, channels>* c, const float* const* src,
                                                              const T* const* bytes, T* to, long long listed);
};
// 16 lanes with the byte permutes (ZORV_ROWS_VBMI,
// ConvolvedRows::resolveUndecidedVbmi).
#if ZORV_ROWS_WIDE_LANES
template <typename T, int channels, int FW, int FH, bool Sym, bool Fused, bool Clamp>
struct UndecidedRows<T, channels, FW, FH, Sym, Fused, Clamp, 16, true> {
    __attribute__((noinline)) ZORV_ROWS_VBMI static void run(ConvolvedRows<T, channels>* c, const float* const* src,
                                                              const T* const* bytes, T* to, long long listed);
};
#endif
template <typename T, int channels, int FW, int FH, bool Sym, bool Fused, bool Clamp>
struct UndecidedRows<T, channels, FW, FH, Sym, Fused, Clamp, 8, true> {
    __attribute__((noinline)) ZORV_ROWS_AVX2 static void run(ConvolvedRows<T, channels>* c, const float* const* src,
                                                              const T* const* bytes, T* to, long long listed);
};

template <typename T, int channels>
struct ConvolvedRows {
    const float* coeffs = nullptr;
    int fWidth = 0, fHeight = 0, anchorY = 0;
    long long n = 0;   // samples of a row
    WidenedRows<T> ring;
    std::vector<const float*> rows, at;
    std::vector<const T*> sourceRows;   // the source rows under rows (clamped), for the flat lanes' bytes
    // The separable route (8-bit samples, saturated results).
    SeparableSplit split;
    std::unique_ptr<float[]> columns;           // the vertical passes of two rows
    std::unique_ptr<unsigned char[]> flags;     // the undecided lanes of a row's blocks
    std::unique_ptr<int[]> flagged;             // with AVX2 or 16 lanes, the row's blocks that have any
    float lo = 0.f, hi = 0.f;
    bool fused = false;     // the separable passes fuse multiply-adds
    bool inRange = false;   // the separable route's integers need no clamping
    bool wide = false;      // the rows run with 16 lanes, not 8
    bool avx2 = false;      // the separable route's 8-lane rows decide in explicit AVX2 lanes
    bool vbmi = false;      // the 16-lane rows look flat samples up with the byte permutes
    bool flatWhole = false; // flatBytes formed (and flatTable whole)
    short flatTable[256];   // flatResult's values, -1 until formed
    alignas(64) unsigned char flatBytes[256];   // with flatWhole, flatResult(v) for every v
    // The samples these rows left to the kernel's order, for
    // separableFallbacks: one atomic addition per ConvolvedRows, not one a
    // row (the workers' additions to one shared line cost more than a
    // row's undecided pass on a random image).
    long long undecidedCount = 0;

    ConvolvedRows() = default;
    ConvolvedRows(const ConvolvedRows&) = delete;
    ConvolvedRows& operator=(const ConvolvedRows&) = delete;
    ~ConvolvedRows() {
        if (undecidedCount) separableFallbacks().fetch_add(undecidedCount, std::memory_order_relaxed);
    }

    // Rows of `width` pixels; with `first`, those of the stretch of pixels
    // [first, first + width) of the view's rows (its samples still clamped
    // to the whole row).
    bool init(const zorv::rt::TexView2D<T>& tex, int width, const float* c, int fw, int fh, int anchorX, int ay,
              int first = 0) {
        n = static_cast<long long>(width) * channels;
        const long long span = std::max(n, static_cast<long long>(kConvBlock)) +
                               static_cast<long long>(fw - 1) * channels;
        if (fw < 1 || fh < 1 || n < 1 || !WidenedRows<T>::fits(fh + 1, span)) return false;
        coeffs = c;
        fWidth = fw;
        fHeight = fh;
        anchorY = ay;
        // One row more than a window: a pair of output rows reads fh + 1.
        ring.init(tex, (static_cast<long long>(first) + anchorX) * channels, static_cast<int>(span), fh + 1);
        wide = wideVectors() && separableWide().load(std::memory_order_relaxed);
        avx2 = avx2Vectors() && separableAvx2().load(std::memory_order_relaxed);
        vbmi = wide && vbmiBytes() && separableVbmi().load(std::memory_order_relaxed);
        // Widened floats equal their bytes exactly, however they are formed.
        ring.bytesAvx2 = avx2;
        rows.resize(static_cast<std::size_t>(fh + 1));
        sourceRows.resize(static_cast<std::size_t>(fh + 1));
        at.resize(static_cast<std::size_t>(fh));
        return true;
    }

    // Output row y into out (n samples), each sum through store.
    template <typename Store>
    ZORV_INLINE void row(int y, T* __restrict out, const Store& store) {
        // (Builds without the wide targets do not compile the 16 lanes.)
        if constexpr (kWideRows) {
            if (wide) {
                rowLanes<16>(y, out, store);
                return;
            }
        }
        rowLanes<8>(y, out, store);
    }
    template <int L, typename Store>
    ZORV_INLINE void rowLanes(int y, T* __restrict out, const Store& store) {
        constexpr int block = Lanes<L>::block;
        float sums[block];
        for (int j = 0; j < fHeight; ++j)
            rows[static_cast<std::size_t>(j)] = ring.row(static_cast<long long>(y) + anchorY + j);
        for (long long e0 = 0; e0 < n; e0 += block) {
            // The last block ends at the row's end; a row shorter than a
            // block is computed as one block and its samples kept.
            const long long b = blockStart(e0, n, block);
            for (int j = 0; j < fHeight; ++j) at[static_cast<std::size_t>(j)] = rows[static_cast<std::size_t>(j)] + b;
            convolveBlock<L>(at.data(), coeffs, fWidth, fHeight, channels, sums);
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
                std::fill(flatTable, flatTable + 256, static_cast<short>(-1));
                flatWhole = false;
                std::memset(flatBytes, 0, sizeof flatBytes);
                columns.reset(new float[2 * static_cast<std::size_t>(ring.stride) + 16]);
                // A byte per lane of each block, or 8 bytes of masks per
                // block of 16 lanes: at most n / 4 + 16 bytes.
                flags.reset(new unsigned char[static_cast<std::size_t>(n / 4 + 16)]);
                flagged.reset(new int[static_cast<std::size_t>(n / Lanes<8>::block + 1)]);
                fused = hardwareFma() && separableFma().load(std::memory_order_relaxed);
                // With no negative coefficient, the kernel's sum S of 8-bit
                // samples lies in [0, 255 sum w (1 + 2^-20)] (its float
                // roundings move it by less), and the route's two ends lie
                // within 2 delta of it, so when that stays below 256 both
                // truncate into [0, 255] = [lo, hi] as they are.
                // The AVX2 decisions clamp bytes (lo and hi are integers).
                avx2 = avx2 && 0.f <= lo && lo <= hi && hi <= 255.f;
                inRange = lo == 0.f && hi == 255.f && split.nonNegative &&
                          255.0 * split.weightSum * (1.0 + 0x1p-20) + 2.0 * split.delta < 256.0;
            }
        }
    }

    // The kernel's result for a window whose samples are all c (the
    // kernel's products and additions in its order), formed once per value.
    unsigned char flatResult(int v) {
        if (flatTable[v] < 0) {
            const float c = static_cast<float>(v);
            float sum = 0.0f;
            for (int k = 0; k < fWidth * fHeight; ++k) sum += coeffs[k] * c;
            flatTable[v] = zorv::dm::satCast<unsigned char>(sum, lo, hi);
        }
        return static_cast<unsigned char>(flatTable[v]);
    }

    // flatResult(v) for all 256 values at once into flatBytes (and
    // flatTable): each lane's products and additions are flatResult's own,
    // in its order, the values side by side.
    ZORV_INLINE void formFlatBytes() {
        float sums[256], values[256];
        for (int v = 0; v < 256; ++v) {
            sums[v] = 0.0f;
            values[v] = static_cast<float>(v);
        }
        const int taps = fWidth * fHeight;
        for (int k = 0; k < taps; ++k) {
            const float w = coeffs[k];
            for (int v = 0; v < 256; ++v) sums[v] += w * values[v];
        }
        for (int v = 0; v < 256; ++v) {
            flatBytes[v] = zorv::dm::satCast<unsigned char>(sums[v], lo, hi);
            flatTable[v] = flatBytes[v];
        }
        flatWhole = true;
    }

    // Whether the windows of the L samples e to e + L - 1 (taps from rows[j]
    // + e, fw x fh of them, `channels` elements apart) each hold one value
    // throughout: every row equals the first over the windows' span, and
    // the first repeats itself every `channels` elements, so that sample e
    // + l's window holds src[0][e + l] alone.
    template <int L, int FW, int FH>
    ZORV_INLINE bool flatWindows(const float* const* src, long long e, int fw, int fh) {
        using V = Lanes<L>;
        using IntVec = typename V::IntVec;
        const int w = FW ? FW : fw, h = FH ? FH : fh;
        const long long span = L + static_cast<long long>(w - 1) * channels;
        // The rows hold whole numbers: equal values have equal bits.  The
        // loads at `at` cover [0, span) (the last one ends at its end).
        const float* first = src[0] + e;
        IntVec diff = {}, x0, x;
        for (long long o = 0;; o += L) {
            const long long at = std::min(o, span - L);
            std::memcpy(&x0, first + at, sizeof x0);
            for (int j = 1; j < h; ++j) {
                std::memcpy(&x, src[j] + e + at, sizeof x);
                diff |= x ^ x0;
            }
            if (at == span - L) break;
        }
        // Element k against k + channels, for k in [0, span - channels)
        // (the route's filters are at least 2 x 2, so this runs).
        const long long last = span - channels - L;
        if (last >= 0)
            for (long long o = 0;; o += L) {
                const long long at = std::min(o, last);
                std::memcpy(&x0, first + at, sizeof x0);
                std::memcpy(&x, first + at + channels, sizeof x);
                diff |= x ^ x0;
                if (at == last) break;
            }
        unsigned long long words[L / 2], any = 0;
        std::memcpy(words, &diff, sizeof words);
        for (unsigned long long x : words) any |= x;
        return any == 0;
    }

    // Output row y into out (n samples), satCast(sum, lo, hi) each.
    ZORV_INLINE void rowSaturated(int y, T* __restrict out) {
        if constexpr (std::is_same<T, unsigned char>::value) {
            if (split.usable) {
                separable(y, out, nullptr);
                return;
            }
        }
        const float l = lo, h = hi;
        row(y, out, [l, h](float v) { return zorv::dm::satCast<T>(v, l, h); });
    }

    // Output rows y and y + 1 into out0 and out1, as rowSaturated; the
    // separable route's vertical passes of the two share their reads.
    ZORV_INLINE void rowPairSaturated(int y, T* __restrict out0, T* __restrict out1) {
        if constexpr (std::is_same<T, unsigned char>::value) {
            if (split.usable) {
                separable(y, out0, out1);
                return;
            }
        }
        rowSaturated(y, out0);
        rowSaturated(y + 1, out1);
    }

    // The common Gaussian sizes have their taps unrolled, with fused
    // multiply-adds where the processor has them; without, the general
    // loops.
    void separable(int y, T* out0, T* out1) {
        // A processor with 512-bit vectors fuses multiply-adds; the unfused
        // rows (tests) run 8 lanes, deciding in explicit AVX2 lanes where
        // the processor has them.
        if constexpr (kWideRows) {
            if (wide && fused) {
                separableLanes<16>(y, out0, out1);
                return;
            }
        }
#if ZORV_ROWS_AVX2_LANES
        if (avx2) {
            separableLanes<8, true>(y, out0, out1);
            return;
        }
#endif
        separableLanes<8>(y, out0, out1);
    }
    template <int L, bool Avx2 = false>
    void separableLanes(int y, T* out0, T* out1) {
        using zorv::filtering::cpu::SeparableRows;
        const bool sym = split.symmetric;
        if (fused && fWidth == 5 && fHeight == 5 && sym) {
            if (inRange)
                SeparableRows<T, channels, 5, 5, true, true, false, L, Avx2>::run(this, y, out0, out1);
            else
                SeparableRows<T, channels, 5, 5, true, true, true, L, Avx2>::run(this, y, out0, out1);
        } else if (fused && fWidth == 7 && fHeight == 7 && sym) {
            if (inRange)
                SeparableRows<T, channels, 7, 7, true, true, false, L, Avx2>::run(this, y, out0, out1);
            else
                SeparableRows<T, channels, 7, 7, true, true, true, L, Avx2>::run(this, y, out0, out1);
        } else if (fused || L == 16) {
            SeparableRows<T, channels, 0, 0, false, true, true, L, Avx2>::run(this, y, out0, out1);
        } else if constexpr (L == 8) {
            SeparableRows<T, channels, 0, 0, false, false, true, L, Avx2>::run(this, y, out0, out1);
        }
    }

    // The vertical passes of output row y and, with pair, of y + 1, into
    // the columns v0 and v1 (the rows of their windows from rows[0] and
    // rows[1]).
    template <int FH, bool Sym, bool Fused, int L>
    ZORV_INLINE void verticalPasses(int y, bool pair, float* __restrict v0, float* __restrict v1) {
        const int fh = FH ? FH : fHeight;
        for (int j = 0; j < fh + pair; ++j)
            rows[static_cast<std::size_t>(j)] = ring.row(static_cast<long long>(y) + anchorY + j);
        if constexpr (FH > 0) {
            if (pair)
                verticalPair<FH, Sym, Fused, L>(v0, v1);
            else
                verticalPass<FH, Sym, Fused, L>(rows.data(), v0);
        } else {
            verticalPass<FH, Sym, Fused, L>(rows.data(), v0);
            if (pair) verticalPass<FH, Sym, Fused, L>(rows.data() + 1, v1);
        }
    }

    // Output row y (and y + 1 into out1 unless it is null) by the separable
    // route: the vertical passes into columns, then the horizontal pass of
    // each.
    template <int FW, int FH, bool Sym, bool Fused, bool Clamp, int L>
    ZORV_INLINE void separableRows(int y, T* __restrict out0, T* __restrict out1) {
        float* __restrict v0 = alignedFloats(columns.get());
        float* __restrict v1 = v0 + ring.stride;
        verticalPasses<FH, Sym, Fused, L>(y, out1 != nullptr, v0, v1);
        if constexpr (kLaneMasks<L>) sourceRowsOf<FH>(y, out1 != nullptr);
        horizontalPass<FW, FH, Sym, Fused, Clamp, L>(rows.data(), sourceRows.data(), v0, out0);
        if (out1) horizontalPass<FW, FH, Sym, Fused, Clamp, L>(rows.data() + 1, sourceRows.data() + 1, v1, out1);
    }

    // The source rows (clamped) under the rows of output row y's window
    // and, with pair, of y + 1's, into sourceRows: the bytes the flat
    // lanes compare.
    template <int FH>
    ZORV_INLINE void sourceRowsOf(int y, bool pair) {
        const int fh = FH ? FH : fHeight;
        const long long last = ring.tex->height - 1;
        for (int j = 0; j < fh + pair; ++j) {
            const long long r = std::min(std::max(static_cast<long long>(y) + anchorY + j, 0LL), last);
            sourceRows[static_cast<std::size_t>(j)] = ring.tex->row(static_cast<int>(r));
        }
    }

#if ZORV_ROWS_AVX2_LANES
    // As separableRows, each block decided in explicit AVX2 lanes
    // (decideBlockAvx2), its mask of undecided samples kept as a 32-bit
    // word, four bytes a block, for the undecided pass.
    template <int FW, int FH, bool Sym, bool Fused, bool Clamp>
    ZORV_ROWS_AVX2_INLINE void separableRowsAvx2(int y, T* __restrict out0, T* __restrict out1) {
        float* __restrict v0 = alignedFloats(columns.get());
        float* __restrict v1 = v0 + ring.stride;
        verticalPasses<FH, Sym, Fused, 8>(y, out1 != nullptr, v0, v1);
        sourceRowsOf<FH>(y, out1 != nullptr);
        horizontalPassAvx2<FW, FH, Sym, Fused, Clamp>(rows.data(), sourceRows.data(), v0, out0);
        if (out1) horizontalPassAvx2<FW, FH, Sym, Fused, Clamp>(rows.data() + 1, sourceRows.data() + 1, v1, out1);
    }
    template <int FW, int FH, bool Sym, bool Fused, bool Clamp>
    ZORV_ROWS_AVX2_INLINE void horizontalPassAvx2(const float* const* src, const T* const* srcBytes,
                                                  const float* __restrict v, T* __restrict out) {
        constexpr int block = Lanes<8>::block;
        // Locals: the byte stores through out may alias this object.
        const long long n = this->n;
        float rf[FW ? FW : 1];
        const float* rw = rowFactors<FW>(rf);
        const __m256 d = _mm256_set1_ps(split.delta);
        const __m256i loB = _mm256_set1_epi8(static_cast<char>(static_cast<int>(lo)));
        const __m256i hiB = _mm256_set1_epi8(static_cast<char>(static_cast<int>(hi)));
        BlockBytes<block> bytes(out, n);
        unsigned char* __restrict to = bytes.to;
        unsigned char* __restrict open = flags.get();
        // The blocks with undecided samples are listed as they are decided
        // (every block's index is written, the count moves on past the
        // flagged ones only); a row with none (about half the rows of a
        // random image) needs no undecided pass.
        int* __restrict list = flagged.get();
        long long listed = 0;
        for (long long q = 0; q < bytes.count; ++q) {
            const long long b = blockStart(q * block, n, block);
            typename Lanes<8>::Sums a;
            horizontalSums<FW, Sym, Fused, 8>(v, rw, b, a);
            const unsigned m = decideBlockAvx2<Clamp>(a, d, loB, hiB, to + b);
            std::memcpy(open + 4 * q, &m, sizeof m);
            list[listed] = static_cast<int>(q);
            listed += m != 0;
        }
        if (listed)
            UndecidedRows<T, channels, FW, FH, Sym, Fused, Clamp, 8, true>::run(this, src, srcBytes, to, listed);
        bytes.finish();
    }
#endif

    // The row factors of the horizontal pass: FW of them copied into rf, or
    // the split's own.
    template <int FW>
    ZORV_INLINE const float* rowFactors(float* rf) const {
        if constexpr (FW > 0) {
            for (int i = 0; i < FW; ++i) rf[i] = split.row[static_cast<std::size_t>(i)];
            return rf;
        }
        return split.row.data();
    }

    // The vertical pass of the window whose rows start at src, into v.
    template <int FH, bool Sym, bool Fused, int L>
    ZORV_INLINE void verticalPass(const float* const* src, float* __restrict v) {
        using V = Lanes<L>;
        constexpr int block = V::block;
        const int fh = FH ? FH : fHeight;
        const float* cw = split.col.data();
        const long long len = ring.len;   // at least a block
        for (long long k0 = 0; k0 < len; k0 += block) {
            const long long k = std::min(k0, len - block);
            typename V::Sums s;
            if constexpr (Sym) {
                V::weighted(src[fh / 2] + k, cw[fh / 2], s);
#pragma GCC unroll 4
                for (int j = 0; j < fh / 2; ++j)
                    V::template addPair<Fused>(src[j] + k, src[fh - 1 - j] + k, cw[j], s);
            } else {
                V::weighted(src[0] + k, cw[0], s);
#pragma GCC unroll 8
                for (int j = 1; j < fh; ++j) V::template addWeighted<Fused>(src[j] + k, cw[j], s);
            }
            std::memcpy(v + k, &s.s0, sizeof s.s0);
            std::memcpy(v + k + L, &s.s1, sizeof s.s1);
            std::memcpy(v + k + 2 * L, &s.s2, sizeof s.s2);
            std::memcpy(v + k + 3 * L, &s.s3, sizeof s.s3);
        }
    }

    // The vector at p, in a register of its own: GCC otherwise folds the
    // load into each use of it, and the rows the two windows of
    // verticalPair share would each be loaded twice (ten 64-byte loads a
    // step for the 5 x 5 filter, where six do).  The value is the same.
    template <int L>
    static ZORV_INLINE void loadOnce(const float* p, typename Lanes<L>::Vec& to) {
        typename Lanes<L>::Vec x;
        Lanes<L>::load(p, x);
        asm("" : "+v"(x));
        to = x;
    }

    // The vertical passes of the windows at rows[0] and rows[1] (FH + 1
    // rows in all), a vector of samples at a time: each source vector is
    // read once for both.  The sums are those of verticalPass.
    template <int FH, bool Sym, bool Fused, int L>
    ZORV_INLINE void verticalPair(float* __restrict v0, float* __restrict v1) {
        using V = Lanes<L>;
        const float* const* src = rows.data();
        const float* r[FH + 1];
        for (int j = 0; j <= FH; ++j) r[j] = src[j];
        float cw[FH];
        for (int j = 0; j < FH; ++j) cw[j] = split.col[static_cast<std::size_t>(j)];
        const long long len = ring.len;   // at least a block
        for (long long k0 = 0; k0 < len; k0 += L) {
            const long long k = std::min<long long>(k0, len - L);
            typename V::Vec x[FH + 1];
#pragma GCC unroll 8
            for (int j = 0; j <= FH; ++j) {
                if constexpr (L == 16) {
                    loadOnce<L>(r[j] + k, x[j]);
                } else {
                    V::load(r[j] + k, x[j]);
                }
            }
            typename V::Vec a, b;
            if constexpr (Sym) {
                a = cw[FH / 2] * x[FH / 2];
                b = cw[FH / 2] * x[FH / 2 + 1];
#pragma GCC unroll 4
                for (int j = 0; j < FH / 2; ++j) {
                    V::template mulAdd<Fused>(cw[j], x[j] + x[FH - 1 - j], a);
                    V::template mulAdd<Fused>(cw[j], x[j + 1] + x[FH - j], b);
                }
            } else {
                a = cw[0] * x[0];
                b = cw[0] * x[1];
#pragma GCC unroll 8
                for (int j = 1; j < FH; ++j) {
                    V::template mulAdd<Fused>(cw[j], x[j], a);
                    V::template mulAdd<Fused>(cw[j], x[j + 1], b);
                }
            }
            std::memcpy(v0 + k, &a, sizeof a);
            std::memcpy(v1 + k, &b, sizeof b);
        }
    }

    // The horizontal pass's sums of the block of samples [b, b + 4 L) over
    // the vertical pass v.  rw: the row factors.
    template <int FW, bool Sym, bool Fused, int L>
    ZORV_INLINE void horizontalSums(const float* __restrict v, const float* rw, long long b,
                                    typename Lanes<L>::Sums& a) const {
        using V = Lanes<L>;
        const int fw = FW ? FW : fWidth;
        if constexpr (Sym) {
            V::weighted(v + b + fw / 2 * channels, rw[fw / 2], a);
#pragma GCC unroll 4
            for (int i = 0; i < fw / 2; ++i)
                V::template addPair<Fused>(v + b + i * channels, v + b + (fw - 1 - i) * channels, rw[i], a);
        } else {
            V::weighted(v + b, rw[0], a);
#pragma GCC unroll 8
            for (int i = 1; i < fw; ++i) V::template addWeighted<Fused>(v + b + i * channels, rw[i], a);
        }
    }

    // Blocks of the horizontal pass over the vertical pass v of the window
    // whose rows start at src (over the source rows srcBytes), each sample
    // decided or summed in the kernel's order (SeparableSplit).  FW, FH: the filter's size, or 0 for
    // fWidth, fHeight; Sym: both factors read the same backwards (the sizes
    // odd), so each pass adds mirrored samples before weighting them;
    // Fused: each pass fuses its multiply-adds; Clamp: the integers are
    // clamped into [lo, hi] (not needed where inRange holds).
    template <int FW, int FH, bool Sym, bool Fused, bool Clamp, int L>
    ZORV_INLINE void horizontalPass(const float* const* src, const T* const* srcBytes, const float* __restrict v,
                                    T* __restrict out) {
        using V = Lanes<L>;
        using Vec = typename V::Vec;
        using IntVec = typename V::IntVec;
        using ByteVec = typename V::ByteVec;
        constexpr int block = V::block;
        // Locals: the byte stores through out may alias this object.
        const long long n = this->n;
        float rf[FW ? FW : 1];
        const float* rw = rowFactors<FW>(rf);
        // Each block's results go straight to out (a row shorter than a
        // block through a spare one).  kl and kh differ by at most 1 (delta
        // < 1/2), so a sample is undecided exactly where they differ, or
        // where their exclusive or is odd.  With 16 lanes each vector's mask
        // of those goes to `open` (the block's four make one 64-bit word);
        // with 8, the block's lanes of the exclusive or, or-ed over its four
        // vectors.  The (rare) blocks with an undecided lane are resolved
        // afterwards (UndecidedRows, a function of its own, which keeps this
        // loop's registers free): with 16 lanes those blocks are listed as
        // they are decided, as horizontalPassAvx2 lists its own, and a row
        // with none makes no call; with 8 that pass finds them.
        const Vec d = Vec{} + split.delta;
        const IntVec loK = IntVec{} + static_cast<int>(lo), hiK = IntVec{} + static_cast<int>(hi);
        BlockBytes<block> bytes(out, n);
        unsigned char* __restrict to = bytes.to;
        unsigned char* __restrict open = flags.get();
        int* __restrict list = flagged.get();
        long long listed = 0;
        for (long long q = 0; q < bytes.count; ++q) {
            const long long b = blockStart(q * block, n, block);
            typename V::Sums a;
            horizontalSums<FW, Sym, Fused, L>(v, rw, b, a);
            IntVec odd = {};
            unsigned long long masks = 0;   // with 16 lanes, the block's four masks
            const auto decide = [&](const Vec& sum, int r) __attribute__((always_inline)) {
                const IntVec kl = __builtin_convertvector(sum - d, IntVec);
                const IntVec kh = __builtin_convertvector(sum + d, IntVec);
                if constexpr (kLaneMasks<L>) {
                    masks |= static_cast<unsigned long long>(differingLanes(kl, kh)) << (16 * r);
                } else {
                    odd |= kl ^ kh;
                }
                if constexpr (Clamp) {
                    IntVec k = kh < loK ? loK : kh;
                    k = k > hiK ? hiK : k;
                    return V::lowBytes(k);
                } else {
                    return V::lowBytes(kh);
                }
            };
            const ByteVec k0 = decide(a.s0, 0), k1 = decide(a.s1, 1), k2 = decide(a.s2, 2), k3 = decide(a.s3, 3);
            std::memcpy(to + b, &k0, sizeof k0);
            std::memcpy(to + b + L, &k1, sizeof k1);
            std::memcpy(to + b + 2 * L, &k2, sizeof k2);
            std::memcpy(to + b + 3 * L, &k3, sizeof k3);
            if constexpr (kLaneMasks<L>) {
                std::memcpy(open + 8 * q, &masks, sizeof masks);
                list[listed] = static_cast<int>(q);
                listed += masks != 0;
            } else {
                const ByteVec ob = V::lowBytes(odd);
                std::memcpy(open + q * L, &ob, sizeof ob);
            }
        }
        if constexpr (kLaneMasks<L>) {
            (void)v;
            if (listed) {
#if ZORV_ROWS_WIDE_LANES
                if (vbmi)
                    UndecidedRows<T, channels, FW, FH, Sym, Fused, Clamp, L, true>::run(this, src, srcBytes, to,
                                                                                        listed);
                else
#endif
                    UndecidedRows<T, channels, FW, FH, Sym, Fused, Clamp, L>::run(this, src, srcBytes, to, listed);
            }
        } else {
            (void)srcBytes, (void)list, (void)listed;
            UndecidedRows<T, channels, FW, FH, Sym, Fused, Clamp, L, false>::run(this, src, v, to, bytes.count);
        }
        bytes.finish();
    }

    // The undecided samples' state through a row's blocks: the vectors
    // queued for the kernel's order (their first samples) and the count.
    struct UndecidedQueue {
        static constexpr int kGroup = 8, kQueue = 64;
        long long todo[kQueue];
        int queued = 0;
        long long undecided = 0;
    };

    // The undecided samples of a row's blocks after horizontalPass in 8
    // lanes: `to` holds the row's decided results, `open` each block's
    // lanes or-ed over its vectors, which the block's sums, formed again,
    // then take apart (16 lanes: resolveUndecidedWide).
    //
    // Each vector with an undecided lane has all its lanes summed in the
    // kernel's order (a lane's products and additions are the kernel's own,
    // one lane per sample) and stored whole: a decided lane's integer is
    // the kernel's too.  Smooth or flat content leaves most samples
    // undecided: there a symmetric filter's exact sum is the middle sample's
    // integer, which only the kernel's roundings settle.  A vector whose
    // windows hold one value throughout (flat content) takes that value's
    // kernel result from flatResult; the others are summed kGroup (then half
    // as many) at a time, independent chains that keep the adders busy, the
    // rest one by one.  A vector with one undecided lane sums just that
    // sample.  The ring's rows hold a whole block and the taps past it, and
    // `to` a whole block.
    template <int FW, int FH, bool Sym, bool Fused, bool Clamp, int L>
    ZORV_INLINE void resolveUndecided(const float* const* src, const float* __restrict v, T* __restrict to,
                                      long long blocks) {
        static_assert(!kLaneMasks<L>, "16 lanes: resolveUndecidedWide");
        using V = Lanes<L>;
        using Vec = typename V::Vec;
        using IntVec = typename V::IntVec;
        using ByteVec = typename V::ByteVec;
        constexpr int block = V::block;
        const long long n = this->n;
        const unsigned char* open = flags.get();
        const float* rw = split.row.data();
        const Vec d = Vec{} + split.delta;
        UndecidedQueue queue;
        for (long long q = 0; q < blocks; ++q) {
            // Bit l of `pending` stands for sample b + l (lane l % L of
            // vector l / L).
            unsigned long long pending = 0;
            {
                unsigned long long words[L / 8], any = 0;
                std::memcpy(words, open + q * L, sizeof words);
                for (unsigned long long w : words) any |= w;
                if (!(any & 0x0101010101010101ULL)) continue;
            }
            const long long b = blockStart(q * block, n, block);
            {
                typename V::Sums a;
                horizontalSums<FW, Sym, Fused, L>(v, rw, b, a);
                const Vec* s4[4] = {&a.s0, &a.s1, &a.s2, &a.s3};
                for (int r = 0; r < 4; ++r) {
                    const IntVec x = (__builtin_convertvector(*s4[r] - d, IntVec) ^
                                          __builtin_convertvector(*s4[r] + d, IntVec)) & 1;
                    const ByteVec xb = V::lowBytes(x);
                    unsigned long long half[L / 8];
                    std::memcpy(half, &xb, sizeof half);
                    // Bytes of 0 or 1 to bits: the product gathers bit 0 of
                    // byte i into bit 56 + i, with no carries between them.
                    for (int h = 0; h < L / 8; ++h)
                        pending |= ((half[h] * 0x0102040810204080ULL) >> 56) << (L * r + 8 * h);
                }
            }
            pending &= newLanes<L>(q, b);
            queue.undecided += __builtin_popcountll(pending);
            resolveVectors<FW, FH, Clamp, L>(src, to, b, pending, true, queue);
        }
        finishUndecided<FW, FH, Clamp, L>(src, to, queue);
    }

#if ZORV_ROWS_AVX2_LANES
    // As resolveUndecided after horizontalPassAvx2, for the `listed`
    // blocks of its list (flagged) that have undecided samples, each
    // block's undecided lanes read from its 32-bit mask.  Blocks whose
    // windows lie inside the source rows (`bytes`: the source row under
    // each filter row) first find their samples whose windows hold one
    // value throughout, all 32 at once from the source bytes
    // (flatLanesAvx2), and take those samples' results from flatResult; the vectors left with undecided lanes go on
    // as in resolveUndecided (none of them is flat).  Blocks whose windows
    // reach past the rows' ends (whose taps the ring holds clamped) test
    // their vectors for flat windows in the ring, as resolveUndecided does.
    template <int FW, int FH, bool Clamp>
    ZORV_ROWS_AVX2_INLINE void resolveUndecidedAvx2(const float* const* src, const T* const* bytes, T* __restrict to,
                                                    long long listed) {
        constexpr int block = Lanes<8>::block;
        const int fw = FW ? FW : fWidth;
        const long long lo = ring.lo;
        // Blocks from b = first to b = last read the source bytes
        // [lo + b, lo + b + reach) of each row, inside [0, width).
        const long long reach = block + static_cast<long long>(fw - 1) * channels;
        const long long first = std::max(0LL, -lo), last = ring.tex->width - lo - reach;
        const int* list = flagged.get();
        UndecidedQueue queue;
        for (long long k = 0; k < listed; ++k)
            resolveBlockAvx2<FW, FH, Clamp>(src, bytes, to, list[k], first, last, queue);
        finishUndecided<FW, FH, Clamp, 8>(src, to, queue);
    }

    // Block q of resolveUndecidedAvx2, which has undecided samples; blocks
    // from b = first to b = last have their windows inside the source rows.
    template <int FW, int FH, bool Clamp>
    ZORV_ROWS_AVX2_INLINE void resolveBlockAvx2(const float* const* src, const T* const* bytes, T* __restrict to,
                                                long long q, long long first, long long last, UndecidedQueue& queue) {
        constexpr int block = Lanes<8>::block;
        unsigned m;
        std::memcpy(&m, flags.get() + 4 * q, sizeof m);
        const long long b = blockStart(q * block, n, block);
        // The masks stay in the packs' order unless lanes are left.
        const unsigned long long fresh = newLanes<8>(q, b);
        queue.undecided += fresh == ~0ULL ? __builtin_popcount(m) : __builtin_popcountll(avx2LaneBits(m) & fresh);
        // A lone undecided sample is summed as it is.
        const bool inside = b >= first && b <= last && (m & (m - 1));
        const unsigned rest = inside ? m & ~flatLanesAvx2<FW, FH>(bytes, ring.lo + b, to + b) : m;
        if (rest) resolveVectors<FW, FH, Clamp, 8>(src, to, b, avx2LaneBits(rest) & fresh, !inside, queue);
    }

    // The samples of the block at element `at` of the source rows `bytes`
    // (one a filter row; 32 samples, each window's first tap at its own
    // element) whose windows hold one value throughout, as a mask in the
    // order of decideBlockAvx2's: every tap equal to the first, compared as
    // bytes, the block's 32 windows at once.  Their kernel results
    // (flatResult) go to out; its other bytes stay as they are.  Inside the
    // rows the ring's floats are these bytes, so a window of the one value
    // v is the window whose kernel sum (its products and additions in its
    // order) flatResult(v) forms; a decided sample's byte is that result
    // too, so every flat sample may take it.
    template <int FW, int FH>
    ZORV_ROWS_AVX2_INLINE unsigned flatLanesAvx2(const T* const* bytes, long long at, T* __restrict out) {
        const int fw = FW ? FW : fWidth, fh = FH ? FH : fHeight;
        const __m256i c = loadBytesAvx2(bytes[0] + at);
        // Two chains of and-ed compares, for the even and the odd taps.
        __m256i even = _mm256_set1_epi8(-1), odd = even;
#pragma GCC unroll 8
        for (int j = 0; j < fh; ++j) {
            const T* row = bytes[j] + at;
#pragma GCC unroll 8
            for (int i = 0; i < fw; ++i) {
                if (j == 0 && i == 0) continue;
                const __m256i same = _mm256_cmpeq_epi8(loadBytesAvx2(row + i * channels), c);
                if (i & 1)
                    odd = _mm256_and_si256(odd, same);
                else
                    even = _mm256_and_si256(even, same);
            }
        }
        const __m256i flat = _mm256_and_si256(even, odd);
        // The inverse of decideBlockAvx2's permute: the mask in the packs'
        // order.
        const __m256i packs = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
        const unsigned lanes = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_permutevar8x32_epi32(flat, packs)));
        if (!lanes) return 0;
        // The flat samples by value: those of the first flat sample and of
        // the channels - 1 after it side by side (flat content of one colour
        // has one value a channel), then any others one at a time.
        __m256i result = loadBytesAvx2(out), rest = flat;
        const T* first = bytes[0] + at + std::min(__builtin_ctz(_mm256_movemask_epi8(flat)), 32 - channels);
        for (int k = 0; k < channels; ++k) flatValueAvx2(c, first[k], flatResult(first[k]), flat, result, rest);
        for (unsigned left; (left = static_cast<unsigned>(_mm256_movemask_epi8(rest))) != 0;) {
            const int v = bytes[0][at + __builtin_ctz(left)];
            flatValueAvx2(c, v, flatResult(v), rest, result, rest);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), result);
        return lanes;
    }
#endif

#if ZORV_ROWS_WIDE_LANES
    // As resolveUndecidedAvx2 after horizontalPass in 16 lanes, for the
    // `listed` blocks of its list (flagged), each block's undecided lanes
    // read from its four 16-bit masks (bit l for sample b + l, in order).
    // Blocks whose windows lie inside the source rows (`bytes`) find their
    // samples whose windows hold one value throughout, all 64 at once from
    // the source bytes (flatLanesWide), and take those samples' results
    // from flatResult; the vectors left with undecided lanes go on as in
    // resolveUndecided (none of them is flat).  Blocks whose windows reach
    // past the rows' ends test their vectors for flat windows in the ring.
    template <int FW, int FH, bool Clamp>
    ZORV_ROWS_WIDE_INLINE void resolveUndecidedWide(const float* const* src, const T* const* bytes, T* __restrict to,
                                                    long long listed) {
        constexpr int block = Lanes<16>::block;
        const int fw = FW ? FW : fWidth;
        const long long lo = ring.lo;
        // Blocks from b = first to b = last read the source bytes
        // [lo + b, lo + b + reach) of each row, inside [0, width).
        const long long reach = block + static_cast<long long>(fw - 1) * channels;
        const long long first = std::max(0LL, -lo), last = ring.tex->width - lo - reach;
        const int* list = flagged.get();
        UndecidedQueue queue;
        for (long long k = 0; k < listed; ++k)
            resolveBlockWide<FW, FH, Clamp>(src, bytes, to, list[k], first, last, queue);
        finishUndecided<FW, FH, Clamp, 16>(src, to, queue);
    }

    // Block q of resolveUndecidedWide, which has undecided samples; blocks
    // from b = first to b = last have their windows inside the source rows.
    template <int FW, int FH, bool Clamp>
    ZORV_ROWS_WIDE_INLINE void resolveBlockWide(const float* const* src, const T* const* bytes, T* __restrict to,
                                                long long q, long long first, long long last, UndecidedQueue& queue) {
        constexpr int block = Lanes<16>::block;
        unsigned long long pending;
        std::memcpy(&pending, flags.get() + 8 * q, sizeof pending);
        const long long b = blockStart(q * block, n, block);
        pending &= newLanes<16>(q, b);
        queue.undecided += __builtin_popcountll(pending);
        // A lone undecided sample is summed as it is.
        const bool inside = b >= first && b <= last && (pending & (pending - 1));
        const unsigned long long rest = inside ? pending & ~flatLanesWide<FW, FH>(bytes, ring.lo + b, to + b) : pending;
        if (rest) resolveVectors<FW, FH, Clamp, 16>(src, to, b, rest, !inside, queue);
    }

    // The samples of the block at element `at` of the source rows `bytes`
    // (one a filter row; 64 samples, each window's first tap at its own
    // element) whose windows hold one value throughout, as a mask (bit l
    // for sample l): every tap's bytes against the first's, their
    // differences or-ed together, the block's 64 windows at once.  Their
    // kernel results (flatResult) go to out; its other bytes stay as they
    // are.  As in flatLanesAvx2, a flat window of the value v inside the
    // rows is the window whose kernel sum flatResult(v) forms, and a
    // decided sample's byte is that result too.
    template <int FW, int FH>
    ZORV_ROWS_WIDE_INLINE unsigned long long flatLanesWide(const T* const* bytes, long long at, T* __restrict out) {
        const unsigned long long flat = flatMaskWide<FW, FH>(bytes, at);
        if (!flat) return 0;
        // The flat samples by value: those of the first flat sample and of
        // the channels - 1 after it, then any others one at a time.
        const __m512i c = _mm512_loadu_si512(bytes[0] + at);
        __m512i result = _mm512_loadu_si512(out);
        unsigned long long rest = flat;
        const T* firstFlat = bytes[0] + at + std::min(__builtin_ctzll(flat), 64 - channels);
        for (int k = 0; k < channels; ++k) flatValueWide(c, firstFlat[k], flatResult(firstFlat[k]), flat, result, rest);
        while (rest) {
            const int v = bytes[0][at + __builtin_ctzll(rest)];
            flatValueWide(c, v, flatResult(v), rest, result, rest);
        }
        _mm512_storeu_si512(out, result);
        return flat;
    }

    // The mask of flatLanesWide (bit l: sample l's window holds one value
    // throughout), with nothing written.
    template <int FW, int FH>
    ZORV_ROWS_WIDE_INLINE unsigned long long flatMaskWide(const T* const* bytes, long long at) {
        const int fw = FW ? FW : fWidth, fh = FH ? FH : fHeight;
        const __m512i c = _mm512_loadu_si512(bytes[0] + at);
        // Two chains of or-ed differences (a | (b ^ c), one ternary logic
        // each), for the even and the odd taps.
        __m512i even = _mm512_setzero_si512(), odd = even;
#pragma GCC unroll 8
        for (int j = 0; j < fh; ++j) {
            const T* row = bytes[j] + at;
#pragma GCC unroll 8
            for (int i = 0; i < fw; ++i) {
                if (j == 0 && i == 0) continue;
                const __m512i x = _mm512_loadu_si512(row + i * channels);
                if (i & 1)
                    odd = _mm512_ternarylogic_epi32(odd, x, c, 0xf6);
                else
                    even = _mm512_ternarylogic_epi32(even, x, c, 0xf6);
            }
        }
        const __m512i diff = _mm512_or_si512(even, odd);
        return _mm512_testn_epi8_mask(diff, diff);
    }

    // As resolveUndecidedWide, each listed block's flat samples looked up
    // in flatBytes (formed here, once) by their first tap's byte, all 64 at
    // once and without branches: the table's four 64-byte quarters in
    // registers, two two-table byte permutes (the low 7 bits of the value
    // pick one of 128 entries) and a blend on the value's top bit.  The
    // same results as flatLanesWide's (flatResult's), so the same bytes.
    template <int FW, int FH, bool Clamp>
    ZORV_ROWS_VBMI_INLINE void resolveUndecidedVbmi(const float* const* src, const T* const* bytes, T* __restrict to,
                                                    long long listed) {
        constexpr int block = Lanes<16>::block;
        const int fw = FW ? FW : fWidth;
        const long long lo = ring.lo;
        const long long reach = block + static_cast<long long>(fw - 1) * channels;
        const long long first = std::max(0LL, -lo), last = ring.tex->width - lo - reach;
        // The table is formed when a first block has flat samples (random
        // images have few or none).
        __m512i t0 = _mm512_loadu_si512(flatBytes), t1 = _mm512_loadu_si512(flatBytes + 64);
        __m512i t2 = _mm512_loadu_si512(flatBytes + 128), t3 = _mm512_loadu_si512(flatBytes + 192);
        const int* list = flagged.get();
        UndecidedQueue queue;
        for (long long k = 0; k < listed; ++k) {
            const long long q = list[k];
            unsigned long long pending;
            std::memcpy(&pending, flags.get() + 8 * q, sizeof pending);
            const long long b = blockStart(q * block, n, block);
            pending &= newLanes<16>(q, b);
            queue.undecided += __builtin_popcountll(pending);
            // A lone undecided sample is summed as it is.
            const bool inside = b >= first && b <= last && (pending & (pending - 1));
            unsigned long long rest = pending;
            if (inside) {
                const unsigned long long flat = flatMaskWide<FW, FH>(bytes, lo + b);
                if (flat && !flatWhole) {
                    formFlatBytes();
                    t0 = _mm512_loadu_si512(flatBytes);
                    t1 = _mm512_loadu_si512(flatBytes + 64);
                    t2 = _mm512_loadu_si512(flatBytes + 128);
                    t3 = _mm512_loadu_si512(flatBytes + 192);
                }
                const __m512i c = _mm512_loadu_si512(bytes[0] + lo + b);
                const __m512i low = _mm512_permutex2var_epi8(t0, c, t1);
                const __m512i high = _mm512_permutex2var_epi8(t2, c, t3);
                _mm512_mask_storeu_epi8(to + b, flat, _mm512_mask_blend_epi8(_mm512_movepi8_mask(c), low, high));
                rest &= ~flat;
            }
            if (rest) resolveVectors<FW, FH, Clamp, 16>(src, to, b, rest, !inside, queue);
        }
        finishUndecided<FW, FH, Clamp, 16>(src, to, queue);
    }

    // The lanes of `among` whose byte of c is v: their bytes of result
    // become r, and they leave rest.
    static ZORV_ROWS_WIDE_INLINE void flatValueWide(__m512i c, int v, int r, unsigned long long among,
                                                    __m512i& result, unsigned long long& rest) {
        const unsigned long long hit = _mm512_mask_cmpeq_epi8_mask(among, c, _mm512_set1_epi8(static_cast<char>(v)));
        result = _mm512_mask_mov_epi8(result, hit, _mm512_set1_epi8(static_cast<char>(r)));
        rest &= ~hit;
    }
#endif

    // The new samples of block q, from b = blockStart(q block) (bit l:
    // sample b + l), [q block, b + keep): those before q block were decided
    // with the block before.  All bits for a block in place and whole.
    template <int L>
    ZORV_INLINE unsigned long long newLanes(long long q, long long b) const {
        constexpr int block = Lanes<L>::block;
        const long long keep = std::min<long long>(block, n - b);
        return (keep == block ? ~0ULL : (1ULL << keep) - 1) & (~0ULL << (q * block - b));
    }

    // The vectors of the block at b with undecided samples (`pending`, bit
    // l for sample b + l): one such sample summed alone, a vector of flat
    // windows from flatResult (with tryFlat), the others queued.
    template <int FW, int FH, bool Clamp, int L>
    ZORV_INLINE void resolveVectors(const float* const* src, T* __restrict to, long long b,
                                    unsigned long long pending, bool tryFlat, UndecidedQueue& queue) {
        const int fw = FW ? FW : fWidth, fh = FH ? FH : fHeight;
        for (int r = 0; r < 4; ++r) {
            const unsigned long long lanes = (pending >> (L * r)) & ((1ULL << L) - 1);
            if (!lanes) continue;
            const long long e0 = b + L * r;
            if (!(lanes & (lanes - 1))) {
                const long long e = e0 + __builtin_ctzll(lanes);
                float sum = 0.0f;
                for (int j = 0; j < fh; ++j) {
                    const float* row = src[j] + e;
                    for (int i = 0; i < fw; ++i) sum += coeffs[j * fw + i] * row[i * channels];
                }
                to[e] = zorv::dm::satCast<T>(sum, lo, hi);
                continue;
            }
            if (tryFlat && flatWindows<L, FW, FH>(src, e0, fw, fh)) {
                const float* first = src[0] + e0;
                if constexpr (channels == 1) {
                    std::memset(to + e0, flatResult(static_cast<int>(first[0])), L);
                } else {
                    unsigned char k[channels];
                    for (int c = 0; c < channels; ++c) k[c] = flatResult(static_cast<int>(first[c]));
                    for (int l = 0; l < L; ++l) to[e0 + l] = k[l % channels];
                }
            } else {
                queue.todo[queue.queued++] = e0;
                if (queue.queued == UndecidedQueue::kQueue) kernelOrderVectors<FW, FH, Clamp, L>(src, to, queue);
            }
        }
    }

    // The queued vectors summed in the kernel's order, kGroup (then half as
    // many) side by side, the rest one by one.  The sums are finite and far
    // inside int range: truncating, then clamping to the integer bounds, is
    // satCast.
    template <int FW, int FH, bool Clamp, int L>
    ZORV_INLINE void kernelOrderVectors(const float* const* src, T* __restrict to, UndecidedQueue& queue) {
        using V = Lanes<L>;
        using Vec = typename V::Vec;
        using IntVec = typename V::IntVec;
        using ByteVec = typename V::ByteVec;
        constexpr int kGroup = UndecidedQueue::kGroup;
        const int fw = FW ? FW : fWidth, fh = FH ? FH : fHeight;
        const IntVec loK = IntVec{} + static_cast<int>(lo), hiK = IntVec{} + static_cast<int>(hi);
        const auto store = [&](unsigned char* dst, const Vec& sum) __attribute__((always_inline)) {
            IntVec k = __builtin_convertvector(sum, IntVec);
            if constexpr (Clamp) {
                k = k < loK ? loK : k;
                k = k > hiK ? hiK : k;
            }
            const ByteVec kb = V::lowBytes(k);
            std::memcpy(dst, &kb, sizeof kb);
        };
        const int queued = queue.queued;
        const long long* todo = queue.todo;
        int k = 0;
        for (; k + kGroup <= queued; k += kGroup) {
            Vec s8[kGroup];
            kernelOrderSums<L, kGroup, FW, FH>(src, todo + k, coeffs, fw, fh, channels, s8);
            for (int r = 0; r < kGroup; ++r) store(to + todo[k + r], s8[r]);
        }
        if (k + kGroup / 2 <= queued) {
            Vec s4[kGroup / 2];
            kernelOrderSums<L, kGroup / 2, FW, FH>(src, todo + k, coeffs, fw, fh, channels, s4);
            for (int r = 0; r < kGroup / 2; ++r) store(to + todo[k + r], s4[r]);
            k += kGroup / 2;
        }
        for (; k < queued; ++k) {
            Vec s1[1];
            kernelOrderSums<L, 1, FW, FH>(src, todo + k, coeffs, fw, fh, channels, s1);
            store(to + todo[k], s1[0]);
        }
        queue.queued = 0;
    }

    // The end of a row's undecided pass: the vectors still queued, and the
    // count (added to separableFallbacks once, when the rows are done).
    template <int FW, int FH, bool Clamp, int L>
    ZORV_INLINE void finishUndecided(const float* const* src, T* __restrict to, UndecidedQueue& queue) {
        kernelOrderVectors<FW, FH, Clamp, L>(src, to, queue);
        undecidedCount += queue.undecided;
    }
};

template <typename T, int channels, int FW, int FH, bool Sym, bool Fused, bool Clamp, int L, bool Avx2>
void SeparableRows<T, channels, FW, FH, Sym, Fused, Clamp, L, Avx2>::run(ConvolvedRows<T, channels>* c, int y,
                                                                            T* out0, T* out1) {
    c->template separableRows<FW, FH, Sym, Fused, Clamp, L>(y, out0, out1);
}
template <typename T, int channels, int FW, int FH, bool Sym, bool Fused, bool Clamp>
void SeparableRows<T, channels, FW, FH, Sym, Fused, Clamp, 16>::run(ConvolvedRows<T, channels>* c, int y, T* out0,
                                                                       T* out1) {
    c->template separableRows<FW, FH, Sym, Fused, Clamp, 16>(y, out0, out1);
}

#if ZORV_ROWS_AVX2_LANES
template <typename T, int channels, int FW, int FH, bool Sym, bool Fused, bool Clamp>
void SeparableRows<T, channels, FW, FH, Sym, Fused, Clamp, 8, true>::run(ConvolvedRows<T, channels>* c, int y,
                                                                            T* out0, T* out1) {
    c->template separableRowsAvx2<FW, FH, Sym, Fused, Clamp>(y, out0, out1);
}
#endif

template <typename T, int channels, int FW, int FH, bool Sym, bool Fused, bool Clamp, int L, bool Avx2>
void UndecidedRows<T, channels, FW, FH, Sym, Fused, Clamp, L, Avx2>::run(ConvolvedRows<T, channels>* c,
                                                                            const float* const* src, const float* v,
                                                                            T* to, long long blocks) {
    c->template resolveUndecided<FW, FH, Sym, Fused, Clamp, L>(src, v, to, blocks);
}
#if ZORV_ROWS_WIDE_LANES
template <typename T, int channels, int FW, int FH, bool Sym, bool Fused, bool Clamp>
void UndecidedRows<T, channels, FW, FH, Sym, Fused, Clamp, 16>::run(ConvolvedRows<T, channels>* c,
                                                                       const float* const* src,
                                                                       const T* const* bytes, T* to,
                                                                       long long listed) {
    c->template resolveUndecidedWide<FW, FH, Clamp>(src, bytes, to, listed);
}
template <typename T, int channels, int FW, int FH, bool Sym, bool Fused, bool Clamp>
void UndecidedRows<T, channels, FW, FH, Sym, Fused, Clamp, 16, true>::run(ConvolvedRows<T, channels>* c,
                                                                             const float* const* src,
                                                                             const T* const* bytes, T* to,
                                                                             long long listed) {
    c->template resolveUndecidedVbmi<FW, FH, Clamp>(src, bytes, to, listed);
}
#endif
#if ZORV_ROWS_AVX2_LANES
template <typename T, int channels, int FW, int FH, bool Sym, bool Fused, bool Clamp>
void UndecidedRows<T, channels, FW, FH, Sym, Fused, Clamp, 8, true>::run(ConvolvedRows<T, channels>* c,
                                                                          const float* const* src,
                                                                          const T* const* bytes, T* to,
                                                                          long long listed) {
    c->template resolveUndecidedAvx2<FW, FH, Clamp>(src, bytes, to, listed);
}
#endif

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
    int y = y0;
    for (; y + 1 < y1; y += 2)
        conv.rowPairSaturated(y, dst + static_cast<long long>(y) * pitch, dst + static_cast<long long>(y + 1) * pitch);
    if (y < y1) conv.rowSaturated(y, dst + static_cast<long long>(y) * pitch);
}

}  // namespace cpu
}  // namespace filtering
}  // namespace zorv

#endif  // !__CUDACC__
