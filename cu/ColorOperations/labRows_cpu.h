// labRows_cpu.h - CPU row bodies of the 8-bit sRGB to L*a*b* kernel and back
// (internal to colorConvertHsvLab.cu; compiled only outside nvcc).
//
// The kernel spends its time in two library calls per sample: the sRGB
// curve (a power through exp2 and log2) and the cube root of L*a*b*'s f.
// The curve of an 8-bit sample takes 256 values: a table filled with the
// kernel's own function (read by byte permutes, 64 samples at a time, where
// the processor has AVX-512 VBMI).  The cube root (cubeRoot below) returns the
// kernel's value (zorv::dm::cbrt) for every float in [kCubeRootLow,
// kCubeRootHigh], which a test checks for each of them, with multiplies
// only where the kernel's takes four double divisions; arguments above the
// range (none from 8-bit samples, whose f arguments stay below 1.001) send
// the row back to the kernel's code.
//
// The way back (rgbFromLabRows) applies the sRGB curve, a power through exp2
// and log2, to values that depend on all three channels, so no table over
// the samples gives it.  Its 8-bit result is a step function of the linear
// value c, and a table of the steps over the bits of c gives it
// (CompandTable): the kernel's own function, evaluated where the steps lie
// when the table is built; a test checks it against the kernel's function
// for every float of the table's range.
#pragma once

#if !defined(__CUDACC__)

#include <cstdint>
#include <cstring>

#include "colorInternal.h"
#include "matrixRows_cpu.h"
#include "pointRows_cpu.h"
#include "zorvKernel.h"

namespace zorv {
namespace color {
namespace cpu {

constexpr float kCubeRootLow = 0.008856f, kCubeRootHigh = 2.0f;

// The cube root of a float x in [kCubeRootLow, kCubeRootHigh] as the
// kernel rounds it (zorv::dm::cbrt: the root to about an ulp of a double,
// then rounded to float), free of branches and divisions so that the row
// loop vectorises.  x = X 2^(3q) with X in [1, 8).  A polynomial in float
// gives w0, X^(-1/3) to 1.5e-6; then in double y0 = X w0^2 (w0^2 exact)
// and eps = 1 - X w0^3 (|eps| < 5e-6, to 2^-52), and
//     X^(1/3) = y0 (1 - eps)^(-2/3) = y0 (1 + 2/3 eps + 5/9 eps^2 + ...),
// where the terms left out stay below 6e-17 and the roundings of y0 and eps
// shift the result by half a unit of a double at most.  So the root is
// within 1.3 units of the true one, as the kernel's is, and rounds to the
// kernel's float; a test checks every float of the range.  Other arguments
// give some finite value (the row body uses none below the range).
ZORV_INLINE float cubeRoot(float x) {
    using zorv::dm::detail::bitsOf;
    using zorv::dm::detail::floatOf;
    const std::uint32_t a = bitsOf(x);
    // x = m 2^e with m in [1, 2); e = 3 q + r with r in {0, 1, 2}, from
    // n = e + 129 (at most 257): floor(n / 3) = (171 n) >> 9 there.
    const std::uint32_t n = (a >> 23) + 2;
    const std::uint32_t n3 = (n * 171u) >> 9;
    const std::uint32_t r = n - 3 * n3;
    const std::uint32_t mantissa = a & 0x007fffffu;
    const float t = floatOf(mantissa | 0x3f800000u) - 1.5f;   // m - 1.5, exact
    const float X = floatOf(mantissa | (127u + r) << 23);       // m 2^r
    // m^(-1/3) on [1, 2) (interpolation at Chebyshev nodes, within 1.1e-6),
    // times 2^(-r/3).
    float p = 0x1.49ddc2p-7f;
    p = p * t - 0x1.14ecd4p-6f;
    p = p * t + 0x1.93e73ep-6f;
    p = p * t - 0x1.6bca9cp-5f;
    p = p * t + 0x1.616d5ep-4f;
    p = p * t - 0x1.8d98f6p-3f;
    p = p * t + 0x1.bf45fp-1f;
    const float k = r == 0 ? 1.f : (r == 1 ? 0x1.965feap-1f : 0x1.428a3p-1f);
    const double w0 = static_cast<double>(p * k);
    const double y0 = static_cast<double>(X) * (w0 * w0);
    const double eps = 1.0 - y0 * w0;
    const double y = y0 + (y0 * eps) * (2.0 / 3.0 + eps * (5.0 / 9.0));   // X^(1/3) in [1, 2)
    // Times 2^q on the exponent (q = n3 - 43; the result is a normal float).
    return floatOf(bitsOf(static_cast<float>(y)) + ((n3 - 43u) << 23));
}

// Rows [y0, y1) of a three-channel 8-bit conversion in blocks of kLabBlock
// pixels: block(q, o, n) converts the n pixels at q into o and is true when
// a value left the range the row body serves; such a row is redone pixel by
// pixel with generic(x, y), the kernel's code.
constexpr int kLabBlock = 256;
template <typename Block, typename Generic>
ZORV_INLINE void blockRows(const std::uint8_t* src, long long pitch, std::uint8_t* dst, long long dstPitch, int width,
                           int y0, int y1, const Block& block, const Generic& generic) {
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* p = src + static_cast<long long>(y) * pitch;
        std::uint8_t* d = dst + static_cast<long long>(y) * dstPitch;
        bool outside = false;
        for (int x0 = 0; x0 < width; x0 += kLabBlock)
            outside |= block(p + 3 * x0, d + 3 * x0, width - x0 < kLabBlock ? width - x0 : kLabBlock);
        if (outside)
            for (int x = 0; x < width; ++x) generic(x, y);
    }
}

#if defined(ZORV_PIXEL_BYTE_PERMUTES)
// A 256-entry float table as four tables of bytes (byte k of every entry),
// for lookups with byte permutes.
struct FloatTableBytes {
    unsigned char byte[4][256];
};

// The permute indices that build float vector g (entries 16 g to 16 g + 15)
// of 64 looked-up floats from their four byte vectors: bytes 0 and 1 from
// the first two, bytes 2 and 3 from the last two, then the two joined.
struct FloatAssembly {
    unsigned char pairs[4][2][64];
    unsigned char join[64];
};
constexpr FloatAssembly floatAssembly() {
    FloatAssembly t{};
    for (int g = 0; g < 4; ++g)
        for (int m = 0; m < 64; ++m) {
            const int i = 16 * g + m / 4, k = m % 4;
            t.pairs[g][0][m] = static_cast<unsigned char>(k == 0 ? i : k == 1 ? 64 + i : 0);
            t.pairs[g][1][m] = static_cast<unsigned char>(k == 2 ? i : k == 3 ? 64 + i : 0);
        }
    for (int m = 0; m < 64; ++m) t.join[m] = static_cast<unsigned char>(m % 4 < 2 ? m : 64 + m);
    return t;
}
constexpr FloatAssembly kFloatAssembly = floatAssembly();

// out[i] = the table's entry idx[i] for n indices, n a multiple of 64:
// each byte of 64 entries through its byte table (tableLookup64), then the
// bytes put together into floats.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline void tableFloats(const std::uint8_t* idx, float* out,
                                                                             int n, const FloatTableBytes& table) {
    TableQuarters t[4];
    for (int k = 0; k < 4; ++k) t[k] = tableQuarters(table.byte[k]);
    PixelBytes pairs[4][2], join;
    std::memcpy(pairs, kFloatAssembly.pairs, sizeof pairs);
    std::memcpy(&join, kFloatAssembly.join, sizeof join);
    for (int i = 0; i < n; i += 64) {
        PixelBytes v;
        std::memcpy(&v, idx + i, 64);
        PixelBytes bytes[4];
        for (int k = 0; k < 4; ++k) bytes[k] = tableLookup64(t[k], v);
        for (int g = 0; g < 4; ++g) {
            const PixelBytes f = __builtin_shuffle(__builtin_shuffle(bytes[0], bytes[1], pairs[g][0]),
                                                   __builtin_shuffle(bytes[2], bytes[3], pairs[g][1]), join);
            std::memcpy(out + i + 16 * g, &f, 64);
        }
    }
}
#endif

// The values the kernel stores for linear R, G, B: L* times scale / 100
// and a*, b* plus delta (at l, a and b, which may be R, G and B); true when
// an argument of the cube root lies above its range.
ZORV_INLINE int labSums(float R, float G, float B, float scale, float delta, float& l, float& a, float& b) {
    const float X = 0.412453f * R + 0.357580f * G + 0.180423f * B;
    const float Y = 0.212671f * R + 0.715160f * G + 0.072169f * B;
    const float Z = 0.019334f * R + 0.119193f * G + 0.950227f * B;
    const float tx = X * 0.01052111f, ty = Y * 0.01f, tz = Z * 0.00918417f;
    const int outside = (tx > kCubeRootHigh) | (ty > kCubeRootHigh) | (tz > kCubeRootHigh);
    // Both sides of the curve, then the one the argument picks.
    const float cx = cubeRoot(tx), cy = cubeRoot(ty), cz = cubeRoot(tz);
    const float fx = tx > 0.008856f ? cx : 7.787f * tx + 16.f / 116.f;
    const float fy = ty > 0.008856f ? cy : 7.787f * ty + 16.f / 116.f;
    const float fz = tz > 0.008856f ? cz : 7.787f * tz + 16.f / 116.f;
    const float L = 116.f * fy - 16.f;
    l = L * scale * 0.01f;
    a = 500.f * (fx - fy) + delta;
    b = 200.f * (fy - fz) + delta;
    return outside;
}

#if defined(ZORV_PIXEL_BYTE_PERMUTES)
// The row body in AVX2 lanes, for processors with AVX2 and FMA but not
// AVX-512, where the compiler's loop over labSums reads the curve's table
// sample by sample through lane extracts and inserts, keeps its constants
// on the stack, and runs every step of three cube roots in one chain per
// vector, which the processor cannot overlap enough.
inline bool labLanes() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && !__builtin_cpu_supports("x86-64-v4");
}

// The lanes' cube root serves [2^-7, kCubeRootLanesHigh): exactly the eight
// binades of biased exponent 120 to 127, whose low three bits index the
// permutes below.
constexpr float kCubeRootLanesHigh = 2.0f;

// cubeRoot of n floats in [2^-7, 2) in AVX2 lanes (n a multiple of 8, at
// most kCubeRootLanesMost), the kernel's value for every one of them (a
// test checks each).  The steps are cubeRoot's, with these differences:
// the reduction x = X 2^(3q) is three permutes indexed by the binade (X's
// exponent, 2^(-r/3) and q on the result's exponent); the polynomial is
// evaluated by Estrin's scheme with fused steps (a shorter chain; w0 is
// still within 1.5e-6 of X^(-1/3), the interpolation's 1.1e-6 and a few
// float roundings); and in double, with z = X w0 and w0^2 (both exact),
// eps = 1 - z w0^2 rounds once (fused) and y0 = z w0 once, and the series
// step is one product and two fused multiply-adds: no double step rounds
// more often than there, so cubeRoot's bound stays.
//
// Two passes, each a short chain of steps per vector, so that the steps
// of different vectors overlap (one pass for a root's every step leaves
// the processor waiting on the chain): the float steps, eight values a
// vector, and the double steps, four; the second reads its floats from
// memory straight into the conversions, with no vector taken apart.
constexpr int kCubeRootLanesMost = kLabBlock;
__attribute__((target("avx2,fma"), always_inline)) inline void cubeRootLanes(const float* x, float* out, int n) {
    alignas(32) float X[kCubeRootLanesMost], w[kCubeRootLanesMost];
    alignas(32) std::int32_t q[kCubeRootLanesMost];
    constexpr int u = 1 << 23;   // one on the exponent
    // Binade 120 + i holds x = m 2^(i - 7) = (m 2^r) 2^(3q).
    const __m256i exponentOfX = _mm256_setr_epi32(129 * u, 127 * u, 128 * u, 129 * u, 127 * u, 128 * u, 129 * u,
                                                  127 * u);
    const __m256i qOfBinade = _mm256_setr_epi32(-3 * u, -2 * u, -2 * u, -2 * u, -u, -u, -u, 0);
    const float k0 = 1.f, k1 = 0x1.965feap-1f, k2 = 0x1.428a3p-1f;   // 2^(-r/3)
    const __m256 k = _mm256_setr_ps(k2, k0, k1, k2, k0, k1, k2, k0);
    for (int i = 0; i < n; i += 8) {
        const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(x + i));
        const __m256i binade = _mm256_srli_epi32(a, 23);   // the permutes read its low three bits
        const __m256i mantissa = _mm256_and_si256(a, _mm256_set1_epi32(0x007fffff));
        const __m256 t = _mm256_sub_ps(
            _mm256_castsi256_ps(_mm256_or_si256(mantissa, _mm256_set1_epi32(0x3f800000))), _mm256_set1_ps(1.5f));
        const __m256 t2 = _mm256_mul_ps(t, t);
        const __m256 p01 = _mm256_fmadd_ps(_mm256_set1_ps(-0x1.8d98f6p-3f), t, _mm256_set1_ps(0x1.bf45fp-1f));
        const __m256 p23 = _mm256_fmadd_ps(_mm256_set1_ps(-0x1.6bca9cp-5f), t, _mm256_set1_ps(0x1.616d5ep-4f));
        const __m256 p45 = _mm256_fmadd_ps(_mm256_set1_ps(-0x1.14ecd4p-6f), t, _mm256_set1_ps(0x1.93e73ep-6f));
        const __m256 p03 = _mm256_fmadd_ps(p23, t2, p01);
        const __m256 p46 = _mm256_fmadd_ps(_mm256_set1_ps(0x1.49ddc2p-7f), t2, p45);
        const __m256 p = _mm256_fmadd_ps(p46, _mm256_mul_ps(t2, t2), p03);
        _mm256_store_ps(w + i, _mm256_mul_ps(p, _mm256_permutevar8x32_ps(k, binade)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(X + i),
                           _mm256_or_si256(mantissa, _mm256_permutevar8x32_epi32(exponentOfX, binade)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(q + i), _mm256_permutevar8x32_epi32(qOfBinade, binade));
    }
    for (int i = 0; i < n; i += 4) {
        const __m256d w0 = _mm256_cvtps_pd(_mm_load_ps(w + i));
        const __m256d z = _mm256_mul_pd(_mm256_cvtps_pd(_mm_load_ps(X + i)), w0);
        const __m256d eps = _mm256_fnmadd_pd(z, _mm256_mul_pd(w0, w0), _mm256_set1_pd(1.0));
        const __m256d y0 = _mm256_mul_pd(z, w0);
        const __m256d c = _mm256_fmadd_pd(eps, _mm256_set1_pd(5.0 / 9.0), _mm256_set1_pd(2.0 / 3.0));
        const __m128 y = _mm256_cvtpd_ps(_mm256_fmadd_pd(_mm256_mul_pd(y0, eps), c, y0));   // X^(1/3) in [1, 2)
        _mm_store_si128(reinterpret_cast<__m128i*>(out + i),
                        _mm_add_epi32(_mm_castps_si128(y), _mm_load_si128(reinterpret_cast<const __m128i*>(q + i))));
    }
}

// m0 R + m1 G + m2 B, summed left to right.
__attribute__((target("avx2,fma"), always_inline)) inline __m256 sum8(__m256 R, __m256 G, __m256 B, float m0,
                                                                    float m1, float m2) {
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(m0), R), _mm256_mul_ps(_mm256_set1_ps(m1), G)),
                         _mm256_mul_ps(_mm256_set1_ps(m2), B));
}

// L*a*b*'s f (the kernel's labF) of eight arguments t below
// kCubeRootLanesHigh, their cube roots c.
__attribute__((target("avx2,fma"), always_inline)) inline __m256 labF8(__m256 t, __m256 c) {
    const __m256 linear = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(7.787f), t), _mm256_set1_ps(16.f / 116.f));
    return _mm256_blendv_ps(linear, c, _mm256_cmp_ps(t, _mm256_set1_ps(0.008856f), _CMP_GT_OQ));
}

// The row body's block in AVX2 lanes: n pixels at q (red at r, blue at b)
// into o, L*, a* and b* stored as the narrowing lanes store (the values
// bounded as labRows requires); true when an argument of the cube root
// left the lanes' range.  Passes over the block, each a short chain of
// steps per vector, so that the steps of different values overlap: the
// curve's values of the samples (scalar loads), the cube roots' arguments
// (every product and sum the kernel's, none fused), the cube roots, and
// L*a*b* with the bytes, merged into pixels 32 at a time.  The last pixels
// are padded with zeros to a whole number of 32 (computed, not stored).
template <int r, int b>
__attribute__((target("avx2,fma"))) inline bool labBlockLanes(const std::uint8_t* q, std::uint8_t* o, int n,
                                                              const float* lin, float scale, float delta) {
    alignas(32) float v[3][kLabBlock];   // the curve's values of samples 0, 1 and 2
    alignas(32) float t[3][kLabBlock], c[3][kLabBlock];
    alignas(32) std::uint8_t out[3][kLabBlock];
    const int whole = n & ~31, padded = (n + 31) & ~31;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        // Four pixels' samples from two loads; the compiler's loop of
        // gathers or lane-by-lane inserts takes longer than these loads and
        // stores, so the words go through an empty asm that it cannot look
        // into.
        std::uint64_t s0;
        std::uint32_t s1;
        std::memcpy(&s0, q + 3 * i, 8);
        std::memcpy(&s1, q + 3 * i + 8, 4);
        asm("" : "+r"(s0), "+r"(s1));
        for (int j = 0; j < 8; ++j) v[j % 3][i + j / 3] = lin[(s0 >> (8 * j)) & 0xFF];
        for (int j = 8; j < 12; ++j) v[j % 3][i + j / 3] = lin[(s1 >> (8 * (j - 8))) & 0xFF];
    }
    for (; i < padded; ++i)
        for (int k = 0; k < 3; ++k) v[k][i] = i < n ? lin[q[3 * i + k]] : 0.f;
    const __m256 high = _mm256_set1_ps(kCubeRootLanesHigh);
    __m256 outside = _mm256_setzero_ps();
    for (i = 0; i < padded; i += 8) {
        const __m256 R = _mm256_load_ps(v[r] + i), G = _mm256_load_ps(v[1] + i), B = _mm256_load_ps(v[b] + i);
        const __m256 tx = _mm256_mul_ps(sum8(R, G, B, 0.412453f, 0.357580f, 0.180423f), _mm256_set1_ps(0.01052111f));
        const __m256 ty = _mm256_mul_ps(sum8(R, G, B, 0.212671f, 0.715160f, 0.072169f), _mm256_set1_ps(0.01f));
        const __m256 tz = _mm256_mul_ps(sum8(R, G, B, 0.019334f, 0.119193f, 0.950227f), _mm256_set1_ps(0.00918417f));
        outside = _mm256_or_ps(outside, _mm256_cmp_ps(_mm256_max_ps(_mm256_max_ps(tx, ty), tz), high, _CMP_GE_OQ));
        _mm256_store_ps(t[0] + i, tx);
        _mm256_store_ps(t[1] + i, ty);
        _mm256_store_ps(t[2] + i, tz);
    }
    for (int k = 0; k < 3; ++k) cubeRootLanes(t[k], c[k], padded);
    const __m256 vscale = _mm256_set1_ps(scale), vdelta = _mm256_set1_ps(delta);
    for (i = 0; i < padded; i += 32) {
        __m256 L[4], A[4], B[4];
        for (int g = 0; g < 4; ++g) {
            const int at = i + 8 * g;
            const __m256 fx = labF8(_mm256_load_ps(t[0] + at), _mm256_load_ps(c[0] + at));
            const __m256 fy = labF8(_mm256_load_ps(t[1] + at), _mm256_load_ps(c[1] + at));
            const __m256 fz = labF8(_mm256_load_ps(t[2] + at), _mm256_load_ps(c[2] + at));
            const __m256 l = _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(116.f), fy), _mm256_set1_ps(16.f));
            L[g] = _mm256_mul_ps(_mm256_mul_ps(l, vscale), _mm256_set1_ps(0.01f));
            A[g] = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(500.f), _mm256_sub_ps(fx, fy)), vdelta);
            B[g] = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(200.f), _mm256_sub_ps(fy, fz)), vdelta);
        }
        storeBoundedBytes32(L, out[0] + i);
        storeBoundedBytes32(A, out[1] + i);
        storeBoundedBytes32(B, out[2] + i);
    }
    mergePixels32(out[0], out[1], out[2], o, whole);
    for (i = whole; i < n; ++i)
        for (int k = 0; k < 3; ++k) o[3 * i + k] = out[k][i];
    return _mm256_movemask_ps(outside) != 0;
}
#else
inline bool labLanes() { return false; }
#endif

// Rows [y0, y1) of the 8-bit conversion: `lin` is the table of the sRGB
// curve over the 256 sample values, r and b the positions of red and blue.
// A row with an argument of the cube root outside its range is redone with
// generic(x, y).
template <int r, int b, typename Store, typename Generic>
ZORV_INLINE void labRows(const std::uint8_t* src, long long pitch, std::uint8_t* dst, long long dstPitch, int width,
                         int y0, int y1, const float* lin, float scale, float delta, const Store& store,
                         const Generic& generic) {
#if defined(ZORV_PIXEL_BYTE_PERMUTES)
    // Where the processor has byte permutes: pixels taken apart into planes
    // and the table read by permutes, whole vectors at a time.
    const bool permutes = __builtin_cpu_supports("avx512vbmi");
    FloatTableBytes tableBytes;
    if (permutes)
        for (int v = 0; v < 256; ++v) {
            unsigned char e[4];
            std::memcpy(e, &lin[v], 4);
            for (int k = 0; k < 4; ++k) tableBytes.byte[k][v] = e[k];
        }
#endif
    // The narrowing lanes store as `store` does where every value is finite
    // and below 2^30.  With the curve's table at least 0 (the kernels' own
    // scales give [0, 1]), the cube roots' arguments are too, and within
    // a row the row body serves at most 2: f lies in [16/116, 2^(1/3)], so
    // |L*| <= 130, |a*| <= 565 and |b*| <= 226, and scale and delta up to
    // 2^20 keep the values below 2^30.
    bool nonNegative = true;
    for (int v = 0; v < 256; ++v) nonNegative &= lin[v] >= 0.f;
    const bool lanes = boundedSumLanes() && nonNegative && scale >= -0x1p20f && scale <= 0x1p20f &&
                       delta >= -0x1p20f && delta <= 0x1p20f;
    const PixelShuffles shuffles = pixelShuffles();
#if defined(ZORV_PIXEL_BYTE_PERMUTES)
    if (lanes && labLanes()) {
        const auto block = [&](const std::uint8_t* q, std::uint8_t* o, int n) __attribute__((always_inline)) {
            return labBlockLanes<r, b>(q, o, n, lin, scale, delta);
        };
        blockRows(src, pitch, dst, dstPitch, width, y0, y1, block, generic);
        return;
    }
#endif
    const auto block = [&](const std::uint8_t* q, std::uint8_t* o, int n) __attribute__((always_inline)) {
        float Rv[kLabBlock], Gv[kLabBlock], Bv[kLabBlock];
        std::uint8_t out[3][kLabBlock];
        int outside = 0;
        int i = 0;
#if defined(ZORV_PIXEL_BYTE_PERMUTES)
        if (permutes) {
            std::uint8_t planes[3][kLabBlock];
            i = n & ~63;
            splitPixels(q, planes[0], planes[1], planes[2], i);
            tableFloats(planes[r], Rv, i, tableBytes);
            tableFloats(planes[1], Gv, i, tableBytes);
            tableFloats(planes[b], Bv, i, tableBytes);
        }
#endif
        for (; i < n; ++i) {
            Rv[i] = lin[q[3 * i + r]];
            Gv[i] = lin[q[3 * i + 1]];
            Bv[i] = lin[q[3 * i + b]];
        }
        if (lanes) {
            // The sums into the float planes, then bytes through the
            // narrowing lanes: a loop that stored bytes would run as many
            // lanes as a vector of bytes holds and not fit the registers.
            for (i = 0; i < n; ++i) outside |= labSums(Rv[i], Gv[i], Bv[i], scale, delta, Rv[i], Gv[i], Bv[i]);
            int done = 0;
#if defined(ZORV_PIXEL_BYTE_PERMUTES)
            done = boundedBytesLanes(Rv, out[0], n);
            boundedBytesLanes(Gv, out[1], n);
            boundedBytesLanes(Bv, out[2], n);
#endif
            for (i = done; i < n; ++i) {
                out[0][i] = store(Rv[i]);
                out[1][i] = store(Gv[i]);
                out[2][i] = store(Bv[i]);
            }
            planesToPixels<0, 1, 2>(out[0], out[1], out[2], o, n, shuffles);
            return outside != 0;
        }
        for (i = 0; i < n; ++i) {
            float L, a, bb;
            outside |= labSums(Rv[i], Gv[i], Bv[i], scale, delta, L, a, bb);
            out[0][i] = store(L);
            out[1][i] = store(a);
            out[2][i] = store(bb);
        }
        for (i = 0; i < n; ++i) {
            o[3 * i] = out[0][i];
            o[3 * i + 1] = out[1][i];
            o[3 * i + 2] = out[2][i];
        }
        return outside != 0;
    };
    blockRows(src, pitch, dst, dstPitch, width, y0, y1, block, generic);
}

// The 8-bit sample of the way back from L*a*b* for a linear value c, as the
// kernel stores it: the sRGB curve, times 255, clamped and truncated.
ZORV_INLINE std::uint8_t srgbByte(float c) { return storeSample<std::uint8_t, 0, 255, true>(srgbCompand(c) * 255.f); }

// srgbByte over [kLow, kHigh) from a table of its steps.  A float's bits
// split into a bucket (sign, exponent and the top 7 bits of the mantissa)
// and a position in it (the low 16 bits).  The value never falls as c grows
// and rises by at most 1 within a bucket, so an entry holds the value at the
// bucket's first float (bits 17 up) and the position where it rises by 1
// (bits 0 to 16, 0x10000 where it does not).  Below kLow the value is 0:
// 12.92 c x 255 < 0.81 (and negative or zero values clamp to 0).  Linear
// values of 8-bit L*a*b* samples stay below 5.
class CompandTable {
public:
    static constexpr float kLow = 0x1p-12f, kHigh = 8.f;

    // The table, built on first use and never changed after.
    static const CompandTable& get() {
        static const CompandTable table;
        return table;
    }

    // Whether every bucket has the described shape (a test checks the
    // values themselves); where it does not, the kernel's code must run.
    bool exact() const { return _exact; }

    // The value for c in [kLow, kHigh) given its bits.
    ZORV_INLINE int operator()(std::uint32_t bits) const {
        const std::uint32_t j = (bits >> 16) - kFirst;
        const std::uint32_t e = _entry[j * (j < kBuckets)];   // an index, not a select of addresses: a gather
        return static_cast<int>(e >> 17) + ((bits & 0xFFFFu) >= (e & 0x1FFFFu) ? 1 : 0);
    }

private:
    static constexpr std::uint32_t kFirst = 0x3980u;   // bits of 2^-12, top 16
    static constexpr std::uint32_t kEnd = 0x4100u;     // bits of 8, top 16
    static constexpr std::uint32_t kBuckets = kEnd - kFirst;

    static int at(std::uint32_t bits) {
        float c;
        std::memcpy(&c, &bits, sizeof c);
        return srgbByte(c);
    }

    CompandTable() {
        for (std::uint32_t j = 0; j < kBuckets; ++j) {
            const std::uint32_t base = (kFirst + j) << 16;
            const int first = at(base), last = at(base | 0xFFFFu);
            std::uint32_t rise = 0x10000u;
            if (last == first + 1) {
                // The first position of the higher value: at(base | lo) is
                // first, at(base | hi) is last.
                std::uint32_t lo = 0, hi = 0xFFFFu;
                while (hi - lo > 1) {
                    const std::uint32_t mid = (lo + hi) / 2;
                    (at(base | mid) == first ? lo : hi) = mid;
                }
                rise = hi;
            } else if (last != first) {
                _exact = false;
            }
            _entry[j] = static_cast<std::uint32_t>(first) << 17 | rise;
        }
    }

    std::uint32_t _entry[kBuckets];
    bool _exact = true;
};

// Rows [y0, y1) of the 8-bit conversion back to sRGB: L* = sample 0 / scale,
// a* and b* samples 1 and 2 less delta; linear(L, a, b, R, G, B) gives the
// linear values, `table` their samples, written with red at r and blue at b.
// generic(x, y) runs the kernel's code for one pixel; a row with a linear
// value beyond the table is redone with it, and every row when the table is
// not exact.
template <int r, int b, typename Linear, typename Generic>
ZORV_INLINE void rgbFromLabRows(const std::uint8_t* src, long long pitch, std::uint8_t* dst, long long dstPitch,
                                int width, int y0, int y1, float scale, float delta, const Linear& linear,
                                const CompandTable& table, const Generic& generic) {
    if (!table.exact()) {
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < width; ++x) generic(x, y);
        return;
    }
    const auto block = [&](const std::uint8_t* q, std::uint8_t* o, int n) __attribute__((always_inline)) {
        float Lv[kLabBlock], Av[kLabBlock], Bv[kLabBlock];
        float lin[3][kLabBlock];
        std::uint8_t out[3][kLabBlock];
        int outside = 0;
        for (int i = 0; i < n; ++i) {
            Lv[i] = zorv::dm::div(static_cast<float>(q[3 * i]), scale);
            Av[i] = static_cast<float>(q[3 * i + 1]) - delta;
            Bv[i] = static_cast<float>(q[3 * i + 2]) - delta;
        }
        for (int i = 0; i < n; ++i) linear(Lv[i], Av[i], Bv[i], lin[0][i], lin[1][i], lin[2][i]);
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < n; ++i) {
                const float c = lin[k][i];
                std::uint32_t bits;
                std::memcpy(&bits, &c, sizeof bits);
                const int v = table(bits);   // looked up for every value: the loop stays free of branches
                outside |= c >= CompandTable::kHigh ? 1 : 0;
                out[k][i] = static_cast<std::uint8_t>(c >= CompandTable::kLow ? v : 0);
            }
        for (int i = 0; i < n; ++i) {
            o[3 * i + r] = out[0][i];
            o[3 * i + 1] = out[1][i];
            o[3 * i + b] = out[2][i];
        }
        return outside != 0;
    };
    blockRows(src, pitch, dst, dstPitch, width, y0, y1, block, generic);
}

}  // namespace cpu
}  // namespace color
}  // namespace zorv

#endif  // !__CUDACC__
