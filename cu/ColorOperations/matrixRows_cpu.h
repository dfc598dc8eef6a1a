// matrixRows_cpu.h - CPU row bodies of the 3 x 4 colour-matrix kernels on
// 8-bit three-channel images (YCbCr both ways, channel mixing), of the
// fixed-weight gray sum on 8-bit three- and four-channel images and of the
// 8-bit integer YUV conversions both ways (internal to colorConvert.cu and
// channelMix.cu; compiled only outside nvcc).
//
// out_k = m[4k] a + m[4k + 1] b + m[4k + 2] c + m[4k + 3], summed left to
// right as the kernels do, for a block of pixels at once: the samples are
// taken apart into planes, the three sums computed over the planes (whole
// vectors) and the results interleaved back, so every sample gets the
// kernel's float value and conversion.  The bounded sums in AVX2 lanes do
// the same in registers, from the pixels' bytes to the pixels' bytes.
//
// The kernels' store clamps the float to [0, 255] (NaN to 0) and truncates.
// Where the sums cannot be NaN or leave the int range (finite weights, as
// the fixed YCbCr tables have), truncating first and clamping the integer
// gives the same byte, and that loop vectorises without mask steps.
#pragma once

#if !defined(__CUDACC__)

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "zorvKernel.h"

namespace zorv {
namespace color {
namespace cpu {

// How three-byte pixels are taken apart into planes and put back: whole
// vectors through AVX-512 VBMI byte permutes or AVX2 byte shuffles where
// the processor has them (pixelShuffles() says which), else sample by
// sample.  Every way moves the same bytes to the same places.
enum class PixelShuffles { none, avx2, permutes };

// Whether wideMatrixPixels and pickRowWide (pointRows_cpu.h) take 64
// pixels a step with whole-vector loads and stores where a row has them
// (set; tests clear them to run the 16-pixel steps alone).
std::atomic<bool>& wideMatrixBlocks();
std::atomic<bool>& widePickBlocks();
// Whether the column matrices take their byte tables (columnTablePixels)
// where they can (set; tests clear it to run the float sums for them all).
std::atomic<bool>& columnTableRows();

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define ZORV_PIXEL_BYTE_PERMUTES 1

inline PixelShuffles pixelShuffles() {
    if (__builtin_cpu_supports("avx512vbmi")) return PixelShuffles::permutes;
    if (__builtin_cpu_supports("avx2")) return PixelShuffles::avx2;
    return PixelShuffles::none;
}

// Three-byte pixels taken apart into planes and put back together with the
// byte permutes of AVX-512 VBMI, 64 pixels (three vectors) at a time: each
// plane vector, and each pixel vector, is two permutes of two vectors.
// The planes' callers check __builtin_cpu_supports("avx512vbmi").
typedef unsigned char PixelBytes __attribute__((vector_size(64)));

// The permute indices: split[k] gathers sample k of 64 pixels (first from
// the first two pixel vectors, then from the third), merge[v] builds pixel
// vector v (first from planes 0 and 1, then from plane 2).
struct PixelPermutes {
    unsigned char split[3][2][64];
    unsigned char merge[3][2][64];
};
constexpr PixelPermutes pixelPermutes() {
    PixelPermutes t{};
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 64; ++j) {
            const int s = 3 * j + k;   // the sample's byte among the three vectors
            t.split[k][0][j] = static_cast<unsigned char>(s < 128 ? s : 0);
            t.split[k][1][j] = static_cast<unsigned char>(s < 128 ? j : 64 + s - 128);
        }
    for (int v = 0; v < 3; ++v)
        for (int m = 0; m < 64; ++m) {
            const int byte = 64 * v + m, j = byte / 3, k = byte % 3;   // sample k of pixel j
            t.merge[v][0][m] = static_cast<unsigned char>(k == 0 ? j : k == 1 ? 64 + j : 0);
            t.merge[v][1][m] = static_cast<unsigned char>(k == 2 ? 64 + j : m);
        }
    return t;
}
constexpr PixelPermutes kPixelPermutes = pixelPermutes();

// Samples 0, 1 and 2 of the n pixels at q into planes s0, s1, s2; n a
// multiple of 64.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline void splitPixels(const std::uint8_t* q, std::uint8_t* s0,
                                                                             std::uint8_t* s1, std::uint8_t* s2,
                                                                             int n) {
    PixelBytes idx[3][2];
    std::memcpy(idx, kPixelPermutes.split, sizeof idx);
    std::uint8_t* planes[3] = {s0, s1, s2};
    for (int i = 0; i < n; i += 64) {
        PixelBytes a, b, c;
        std::memcpy(&a, q + 3 * i, 64);
        std::memcpy(&b, q + 3 * i + 64, 64);
        std::memcpy(&c, q + 3 * i + 128, 64);
        for (int k = 0; k < 3; ++k) {
            const PixelBytes v = __builtin_shuffle(__builtin_shuffle(a, b, idx[k][0]), c, idx[k][1]);
            std::memcpy(planes[k] + i, &v, 64);
        }
    }
}

// The n pixels at o from planes s0, s1, s2 (samples 0, 1, 2); n a multiple
// of 64.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline void mergePixels(const std::uint8_t* s0,
                                                                             const std::uint8_t* s1,
                                                                             const std::uint8_t* s2, std::uint8_t* o,
                                                                             int n) {
    PixelBytes idx[3][2];
    std::memcpy(idx, kPixelPermutes.merge, sizeof idx);
    for (int i = 0; i < n; i += 64) {
        PixelBytes a, b, c;
        std::memcpy(&a, s0 + i, 64);
        std::memcpy(&b, s1 + i, 64);
        std::memcpy(&c, s2 + i, 64);
        for (int v = 0; v < 3; ++v) {
            const PixelBytes w = __builtin_shuffle(__builtin_shuffle(a, b, idx[v][0]), c, idx[v][1]);
            std::memcpy(o + 3 * i + 64 * v, &w, 64);
        }
    }
}

// The byte shuffles of three-sample pixels of `bytes`-byte samples within
// each 128-bit half of an AVX2 vector (48 bytes, three 16-byte parts: 16
// pixels of bytes or 8 of 16-bit words): split[k][p] picks the bytes of
// sample k from part p (0x80: none), merge[p][k] the bytes of part p from
// plane k.
struct PixelShuffleMasks {
    unsigned char split[3][3][32];
    unsigned char merge[3][3][32];
};
constexpr PixelShuffleMasks pixelShuffleMasks(int bytes) {
    PixelShuffleMasks t{};
    const int perPart = 16 / bytes;   // samples in a 16-byte part
    for (int k = 0; k < 3; ++k)
        for (int part = 0; part < 3; ++part)
            for (int m = 0; m < 32; ++m) {
                const int j = m % 16 / bytes, b = m % bytes;   // byte b of the sample of pixel j of the half
                const int s = 3 * j + k - perPart * part;      // its sample k in this part
                t.split[k][part][m] = static_cast<unsigned char>(s >= 0 && s < perPart ? bytes * s + b : 0x80);
                const int byte = 16 * part + m % 16, w = byte / bytes;   // byte m % 16 of this part, in sample w
                t.merge[part][k][m] = static_cast<unsigned char>(w % 3 == k ? bytes * (w / 3) + byte % bytes : 0x80);
            }
    return t;
}
constexpr PixelShuffleMasks kPixelShuffleMasks = pixelShuffleMasks(1);
constexpr PixelShuffleMasks kWordPixelShuffleMasks = pixelShuffleMasks(2);

// 16 bytes at lo in the low half, 16 at hi in the high half.
__attribute__((target("avx2"))) inline __m256i loadHalves(const std::uint8_t* lo, const std::uint8_t* hi) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)), 1);
}

__attribute__((target("avx2"))) inline __m256i shuffleMask(const unsigned char* b) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
}

// The 96 bytes at p (32 three-byte pixels with m = &kPixelShuffleMasks, 16
// of three words with &kWordPixelShuffleMasks) as three plane vectors:
// each 128-bit half takes 48 bytes apart, the low halves the first, the
// high halves the next.
__attribute__((target("avx2"))) inline void splitPixelVectors(const std::uint8_t* p, const PixelShuffleMasks* m,
                                                              __m256i (&plane)[3]) {
    const __m256i part[3] = {loadHalves(p, p + 48), loadHalves(p + 16, p + 64), loadHalves(p + 32, p + 80)};
    for (int k = 0; k < 3; ++k)
        plane[k] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(part[0], shuffleMask(m->split[k][0])),
                                                   _mm256_shuffle_epi8(part[1], shuffleMask(m->split[k][1]))),
                                   _mm256_shuffle_epi8(part[2], shuffleMask(m->split[k][2])));
}

// The reverse of splitPixelVectors: the three plane vectors as the 96
// bytes at o.
__attribute__((target("avx2"))) inline void mergePixelVectors(const __m256i (&plane)[3], const PixelShuffleMasks* m,
                                                              std::uint8_t* o) {
    __m256i part[3];
    for (int p = 0; p < 3; ++p)
        part[p] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(plane[0], shuffleMask(m->merge[p][0])),
                                                  _mm256_shuffle_epi8(plane[1], shuffleMask(m->merge[p][1]))),
                                  _mm256_shuffle_epi8(plane[2], shuffleMask(m->merge[p][2])));
    // Low halves: bytes 0 to 47 of the 96; high halves: 48 to 95.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_permute2x128_si256(part[0], part[1], 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32), _mm256_permute2x128_si256(part[2], part[0], 0x30));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 64), _mm256_permute2x128_si256(part[1], part[2], 0x31));
}

// splitPixels with AVX2 byte shuffles, 32 pixels (96 bytes) at a time; n a
// multiple of 32.
__attribute__((target("avx2"))) inline void splitPixels32(const std::uint8_t* q, std::uint8_t* s0, std::uint8_t* s1,
                                                          std::uint8_t* s2, int n) {
    std::uint8_t* planes[3] = {s0, s1, s2};
    for (int i = 0; i < n; i += 32) {
        __m256i plane[3];
        splitPixelVectors(q + 3 * i, &kPixelShuffleMasks, plane);
        for (int k = 0; k < 3; ++k) _mm256_storeu_si256(reinterpret_cast<__m256i*>(planes[k] + i), plane[k]);
    }
}

// mergePixels with AVX2 byte shuffles, 32 pixels at a time; n a multiple
// of 32.
__attribute__((target("avx2"))) inline void mergePixels32(const std::uint8_t* s0, const std::uint8_t* s1,
                                                          const std::uint8_t* s2, std::uint8_t* o, int n) {
    for (int i = 0; i < n; i += 32) {
        const __m256i plane[3] = {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s0 + i)),
                                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s1 + i)),
                                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s2 + i))};
        mergePixelVectors(plane, &kPixelShuffleMasks, o + 3 * i);
    }
}
#else
inline PixelShuffles pixelShuffles() { return PixelShuffles::none; }
#endif

// The kernels' 8-bit store of a sum v that is finite and below 2^31 in
// magnitude: truncated, then clamped to [0, 255].
ZORV_INLINE std::uint8_t boundedSumByte(float v) {
    int t = static_cast<int>(v);
    t = t > 0 ? t : 0;
    return static_cast<std::uint8_t>(t < 255 ? t : 255);
}

struct BoundedStore {
    ZORV_INLINE std::uint8_t operator()(float v) const { return boundedSumByte(v); }
};

// Whether every sum of the matrix m over 8-bit samples is finite and below
// 2^30 in magnitude (so boundedSumByte applies to it).
ZORV_INLINE bool boundedSums(const float* m) {
    for (int k = 0; k < 3; ++k) {
        float bound = 0.f;
        for (int j = 0; j < 4; ++j) {
            const float w = m[4 * k + j] < 0.f ? -m[4 * k + j] : m[4 * k + j];
            if (!(w <= 0x1p20f)) return false;   // NaN, infinite or large
            bound += j < 3 ? 255.f * w : w;
        }
        if (!(bound < 0x1p30f)) return false;
    }
    return true;
}

// The column matrices (MatrixShape::column) through byte tables: out_1 =
// m11 b depends on b alone, and out_0 = a + m01 b (out_2 = m21 b + c
// likewise) is a + floor(m01 b) whenever the rounded sum cannot reach the
// next integer.  With P = m01 b >= 0 and I = floor(P), a + P lies in
// [a + I, a + I + 1); below 510 the sum's rounding moves it by at most
// 2^-16, so if I + 1 - P > 2^-16 the float sum truncates to a + I, and the
// store's byte is a + I saturated at 255 (as it is for any P >= 255).  The
// tables are filled once a call from the kernel's own products; a matrix
// with a negative weight in the column, or a product within 2^-16 below an
// integer, keeps the float sums.
// The tables do not depend on the flush of subnormals to zero: a product
// of a subnormal weight is a zero or a subnormal either way, whose table
// byte is 0 (a negative one may miss the tables in one mode only).  So
// channel mixing fills them once a call, before the launch.
struct ColumnTables {
    std::uint8_t add[3][256];   // out_k's byte from b: a + add[0][b], add[1][b], c + add[2][b]
    bool exact = false;         // what columnTables returned
};
ZORV_INLINE bool columnTables(const float* m, ColumnTables& t) {
    // Written without early exits so that the loop vectorises: it runs
    // once for every range of rows a worker takes.  (I + 1) - P is exact in
    // floats for P in [1, 255) (Sterbenz) and above 2^-16 for P < 1.
    bool exact = true;
    for (int b = 0; b < 256; ++b) {
        const float sample = static_cast<float>(b);
        t.add[1][b] = boundedSumByte(m[5] * sample);
        for (int k = 0; k < 3; k += 2) {
            const float product = m[4 * k + 1] * sample;
            const float below = product < 255.f ? product : 255.f;
            const int whole = below > 0.f ? static_cast<int>(below) : 0;
            exact &= product >= 0.f && (product >= 255.f || static_cast<float>(whole + 1) - product > 0x1p-16f);
            t.add[k][b] = static_cast<std::uint8_t>(whole);
        }
    }
    t.exact = exact;
    return exact;
}

#if defined(ZORV_PIXEL_BYTE_PERMUTES)
// The bounded sums in AVX2 lanes, for processors with AVX2 but not
// AVX-512, where the compiler's own loops spend more on the store's
// clamp than on the sums: eight samples a vector, each product and sum
// the loop's own in its order (no fused multiply-adds), and the store's
// truncation followed by the saturating narrowings of 32-bit to 16-bit
// and 16-bit to unsigned 8-bit lanes, which clamp every 32-bit integer to
// [0, 255] as boundedSumByte does.
inline bool boundedSumLanes() {
    return __builtin_cpu_supports("avx2") && !__builtin_cpu_supports("x86-64-v4");
}
// Where the processor runs 512-bit vectors as two 256-bit halves (the
// runtime's test), the planes' 512-bit permutes and the compiler's 16-lane
// loop cost what two AVX2 steps do, and the matrix and gray rows from
// pixels to pixels in AVX2 lanes take less time.
using zorv::rt::cpu::halvedWideVectors;
__attribute__((target("avx2"))) inline __m256 bytesToFloats8(const std::uint8_t* p) {
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
// 32 bytes from the sums of four vectors (lanes 0-7 of v[0], then v[1]...).
__attribute__((target("avx2"))) inline void storeBoundedBytes32(const __m256 (&v)[4], std::uint8_t* out) {
    const __m256i w01 = _mm256_packs_epi32(_mm256_cvttps_epi32(v[0]), _mm256_cvttps_epi32(v[1]));
    const __m256i w23 = _mm256_packs_epi32(_mm256_cvttps_epi32(v[2]), _mm256_cvttps_epi32(v[3]));
    // Each 128-bit half of the narrowed bytes holds four from each vector
    // (the low half lanes 0-3, the high half 4-7): one permute of 32-bit
    // groups puts them in order.
    const __m256i b = _mm256_packus_epi16(w01, w23);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_permutevar8x32_epi32(b, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
}
// out[i] = boundedSumByte(v[i]) for whole vectors of 32 of n finite sums
// below 2^30 in magnitude; returns how many were done.
__attribute__((target("avx2"))) inline int boundedBytesLanes(const float* v, std::uint8_t* out, int n) {
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256 x[4] = {_mm256_loadu_ps(v + i), _mm256_loadu_ps(v + i + 8), _mm256_loadu_ps(v + i + 16),
                             _mm256_loadu_ps(v + i + 24)};
        storeBoundedBytes32(x, out + i);
    }
    return i;
}
// The matrix sums straight from three-byte pixels to three-byte pixels,
// 32 pixels a step, with no planes in memory.  Each 32-byte load holds
// eight pixels: the low half pixels 0 to 3 from its fifth byte on (the load
// starts four bytes before them), the high half pixels 4 to 7 from its
// first, so one in-lane byte shuffle a sample takes eight of them into
// 32-bit lanes for the conversion to float.  The sums are the loop's own
// products and adds in its order; the truncated sums are narrowed by the
// saturating packs and interleaved by one more byte shuffle in registers.
struct MatrixPixelMasks {
    unsigned char sample[3][32];   // sample k of the eight pixels of a load into 32-bit lanes
};
constexpr MatrixPixelMasks matrixPixelMasks() {
    MatrixPixelMasks t{};
    for (int k = 0; k < 3; ++k)
        for (int m = 0; m < 32; ++m) {
            const int half = m / 16, lane = (m % 16) / 4, byte = m % 4;
            t.sample[k][m] = static_cast<unsigned char>(byte ? 0x80 : (half ? 0 : 4) + 3 * lane + k);
        }
    return t;
}
constexpr MatrixPixelMasks kMatrixPixelMasks = matrixPixelMasks();

// The load of the eight pixels at q (see above), which reads the four
// bytes before q and the four after the last pixel, unless atRowStart
// (the load then starts at q) or atRowEnd (it ends at the last pixel):
// those are moved into place by a permute of 32-bit groups.
template <bool atRowStart, bool atRowEnd>
__attribute__((target("avx2"))) inline __m256i loadMatrixPixels8(const std::uint8_t* q) {
    if (atRowStart)
        return _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)),
                                           _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6));
    if (atRowEnd)
        return _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q - 8)),
                                           _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 7));
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q - 4));
}

// The matrices whose sums the lanes take in fewer steps: `inverse` has
// m[1] = m[10] = 0 (matrixRowsWith's inverseShape); `column` is the
// identity but for its column of b (m[1], m[5], m[9], as colour balance
// forms it), so out_0 = a + m01 b, out_1 = m11 b and out_2 = m21 b + c:
// a product by one is the sample itself and each term left out is a zero
// added (see matrixRowsWith), which the 8-bit store does not see.
enum class MatrixShape { full, inverse, column };

ZORV_INLINE bool columnShape(const float* m) {
    return m[0] == 1.f && m[2] == 0.f && m[3] == 0.f && m[4] == 0.f && m[6] == 0.f && m[7] == 0.f && m[8] == 0.f &&
           m[10] == 1.f && m[11] == 0.f;
}

// The samples that pick[k] picks of the eight pixels at q (see
// loadMatrixPixels8) as floats, x[k] lane j from pixel j.
template <bool atRowStart, bool atRowEnd>
__attribute__((target("avx2"), always_inline)) inline void matrixPixelFloats8(const std::uint8_t* q,
                                                                              const __m256i (&pick)[3],
                                                                              __m256 (&x)[3]) {
    const __m256i v = loadMatrixPixels8<atRowStart, atRowEnd>(q);
    for (int k = 0; k < 3; ++k) x[k] = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(v, pick[k]));
}

// The three truncated sums of the eight pixels at q (samples i0, i1, i2 of
// each are a, b, c) in 32-bit lanes.
template <MatrixShape shape, bool atRowStart, bool atRowEnd>
__attribute__((target("avx2"))) inline void boundedMatrixSums8(const std::uint8_t* q, const float* m,
                                                               const __m256i (&pick)[3], __m256i (&out)[3]) {
    constexpr bool inverseShape = shape == MatrixShape::inverse;
    __m256 x[3];
    matrixPixelFloats8<atRowStart, atRowEnd>(q, pick, x);
    if constexpr (shape == MatrixShape::column) {
        out[0] = _mm256_cvttps_epi32(_mm256_add_ps(x[0], _mm256_mul_ps(_mm256_set1_ps(m[1]), x[1])));
        out[1] = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_set1_ps(m[5]), x[1]));
        out[2] = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(m[9]), x[1]), x[2]));
        return;
    }
    for (int k = 0; k < 3; ++k) {
        __m256 s = _mm256_mul_ps(_mm256_set1_ps(m[4 * k]), x[0]);
        if (!(inverseShape && k == 0)) s = _mm256_add_ps(s, _mm256_mul_ps(_mm256_set1_ps(m[4 * k + 1]), x[1]));
        if (!(inverseShape && k == 2)) s = _mm256_add_ps(s, _mm256_mul_ps(_mm256_set1_ps(m[4 * k + 2]), x[2]));
        out[k] = _mm256_cvttps_epi32(_mm256_add_ps(s, _mm256_set1_ps(m[4 * k + 3])));
    }
}

// The byte shuffles that interleave the outputs of four pixels in each
// 128-bit half: out[w] takes, from bytes 0-3 (output 0), 4-7 (output 1)
// and 8 + 4w to 11 + 4w (output 2) of a half, the 12 bytes of its four
// pixels with output k at sample o_k.
template <int o0, int o1, int o2>
struct MatrixOutMasks {
    unsigned char out[2][32];
    constexpr MatrixOutMasks() : out{} {
        const int pos[3] = {o0, o1, o2};
        for (int w = 0; w < 2; ++w)
            for (int m = 0; m < 32; ++m) {
                const int byte = m % 16, pixel = byte / 3;
                int k = 0;
                while (pos[k] != byte % 3) ++k;
                const int from = k == 2 ? 8 + 4 * w : 4 * k;
                out[w][m] = static_cast<unsigned char>(byte < 12 ? from + pixel : 0x80);
            }
    }
};

// 32 pixels at q into 32 at o (q == o allowed; q is read whole before o is
// written): out_k goes to sample o_k.  The edges are those of the first
// and the last load.  Each pair of loads gives two vectors of 12 bytes in
// each half (four pixels); they are stored 16 bytes a half in pixel
// order, each store's last four bytes written again by the next, and the
// block's last 12 bytes as 8 and 4, so nothing past the block is written.
template <int o0, int o1, int o2, MatrixShape shape, bool atRowStart, bool atRowEnd>
__attribute__((target("avx2"))) inline void boundedMatrixBlock(const std::uint8_t* q, std::uint8_t* o, const float* m,
                                                               const __m256i (&pick)[3], const __m256i (&outMask)[2]) {
    __m256i a[4][3];
    boundedMatrixSums8<shape, atRowStart, false>(q, m, pick, a[0]);
    boundedMatrixSums8<shape, false, false>(q + 24, m, pick, a[1]);
    boundedMatrixSums8<shape, false, false>(q + 48, m, pick, a[2]);
    boundedMatrixSums8<shape, false, atRowEnd>(q + 72, m, pick, a[3]);
    __m128i half[8];   // pixels 4h to 4h + 3 in bytes 0-11 of half[h]
    for (int j = 0; j < 4; j += 2) {
        const __m256i last = _mm256_packs_epi32(a[j][2], a[j + 1][2]);
        for (int w = 0; w < 2; ++w) {
            const __m256i b = _mm256_packus_epi16(_mm256_packs_epi32(a[j + w][0], a[j + w][1]), last);
            const __m256i v = _mm256_shuffle_epi8(b, outMask[w]);
            half[2 * (j + w)] = _mm256_castsi256_si128(v);
            half[2 * (j + w) + 1] = _mm256_extracti128_si256(v, 1);
        }
    }
    for (int h = 0; h < 7; ++h) _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 12 * h), half[h]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 84), half[7]);
    const int tail = _mm_cvtsi128_si32(_mm_srli_si128(half[7], 8));
    std::memcpy(o + 92, &tail, 4);
}

// A row of n three-byte pixels at q through `step`, 32 pixels a block:
// step.block<atRowStart, atRowEnd>(q, o) turns the 32 pixels at q into
// Step::outBytes bytes a pixel at o, and it is told when its block starts
// or ends the row (its loads then keep to the row).  The last n % 32
// pixels go through a block on the stack, with four bytes of room on
// either side of it.  A step that reads its block whole before it writes
// may take q == o.
template <typename Step>
__attribute__((target("avx2"), always_inline)) inline void pixelBlockRow(const Step& step, const std::uint8_t* q,
                                                                         std::uint8_t* o, int n) {
    constexpr int outBytes = Step::outBytes;
    const int whole = n & ~31;
    if (whole == 32) {
        step.template block<true, true>(q, o);
    } else if (whole) {
        step.template block<true, false>(q, o);
        int x = 32;
        for (; x + 32 < whole; x += 32) step.template block<false, false>(q + 3 * x, o + outBytes * x);
        step.template block<false, true>(q + 3 * x, o + outBytes * x);
    }
    if (const int rest = n - whole) {
        alignas(32) std::uint8_t in[4 + 96 + 4] = {};
        alignas(32) std::uint8_t out[96];
        std::memcpy(in + 4, q + 3 * whole, 3 * rest);
        step.template block<false, false>(in + 4, out);
        std::memcpy(o + outBytes * whole, out, outBytes * rest);
    }
}

// pick[k] takes sample i_k of the eight pixels of a load into 32-bit lanes.
template <int i0, int i1, int i2>
__attribute__((target("avx2"))) inline void matrixPixelPicks(__m256i (&pick)[3]) {
    const int in[3] = {i0, i1, i2};
    for (int k = 0; k < 3; ++k)
        pick[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kMatrixPixelMasks.sample[in[k]]));
}

template <int o0, int o1, int o2, MatrixShape shape>
struct BoundedMatrixStep {
    static constexpr int outBytes = 3;
    const float* m;
    const __m256i (&pick)[3];
    const __m256i (&outMask)[2];
    template <bool atRowStart, bool atRowEnd>
    __attribute__((target("avx2"), always_inline)) void block(const std::uint8_t* q, std::uint8_t* o) const {
        boundedMatrixBlock<o0, o1, o2, shape, atRowStart, atRowEnd>(q, o, m, pick, outMask);
    }
};

// A row of n three-byte pixels at q into n at o (q == o allowed): out_k =
// boundedSumByte(m_k0 a + m_k1 b + m_k2 c + m_k3) (with the terms that
// `shape` leaves out left out, as the loop leaves them), every pixel in
// the blocks above.  A block's loads reach four bytes into the next block,
// which is not yet written; the last whole block's stop at the row's end.
template <int i0, int i1, int i2, int o0, int o1, int o2, MatrixShape shape>
__attribute__((target("avx2"))) inline void boundedMatrixPixels(const std::uint8_t* q, std::uint8_t* o,
                                                                const float* m, int n) {
    __m256i pick[3], outMask[2];
    matrixPixelPicks<i0, i1, i2>(pick);
    constexpr MatrixOutMasks<o0, o1, o2> outMasks{};
    for (int w = 0; w < 2; ++w) outMask[w] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(outMasks.out[w]));
    pixelBlockRow(BoundedMatrixStep<o0, o1, o2, shape>{m, pick, outMask}, q, o, n);
}

// The matrix sums from three-byte pixels to three-byte pixels in 512-bit
// registers (AVX-512 VBMI), 16 pixels (48 bytes) a step, for processors
// whose 512-bit vectors run as two halves: half the instructions of the
// AVX2 lanes for the same products and adds, the weights held in registers
// (32 of them) rather than taken from memory each block.  One byte permute
// a sample puts sample i_k of each pixel in the low byte of a 32-bit lane
// (the other bytes those of 2^23, kept by the permute's mask: the float
// 2^23 + s, whose fused products give the loop's products exactly, see
// biasedSamples); the sums are the loop's own in its order; the truncated
// sums are narrowed by the saturating
// packs, which work within each 128-bit quarter (bytes 0-3 out_0, 4-7
// out_1, 8-11 out_2 of four pixels), and one more byte permute puts them in
// pixel order.  A row's last n % 16 pixels take the same step with a
// masked load and store of their bytes, so nothing past the row is read or
// written; a step reads its 48 bytes whole before it writes them (q == o
// allowed).
struct WideMatrixIndices {
    unsigned char pick[3][64];     // sample k of 16 pixels into 32-bit lanes (bytes 0, 4, ...)
    unsigned char pickUp[3][64];   // the same for pixels whose bytes start 16 bytes into the vector
    unsigned char out[64];         // the packed sums into pixel order, out_k to sample o_k
    unsigned char join[3][64];     // vector j of 64 pixels from the packed sums of groups j and j + 1
};
template <int i0, int i1, int i2, int o0, int o1, int o2>
constexpr WideMatrixIndices wideMatrixIndices() {
    WideMatrixIndices t{};
    const int in[3] = {i0, i1, i2}, at[3] = {o0, o1, o2};
    for (int k = 0; k < 3; ++k)
        for (int m = 0; m < 64; ++m) {
            t.pick[k][m] = static_cast<unsigned char>(m % 4 ? 0 : 3 * (m / 4) + in[k]);
            t.pickUp[k][m] = static_cast<unsigned char>(m % 4 ? 0 : 16 + 3 * (m / 4) + in[k]);
        }
    for (int pixel = 0; pixel < 16; ++pixel)
        for (int k = 0; k < 3; ++k)
            t.out[3 * pixel + at[k]] = static_cast<unsigned char>(16 * (pixel / 4) + 4 * k + pixel % 4);
    // Byte b of 64 pixels: pixel b / 3 (group of 16 g, pixel p in it),
    // sample b % 3 = o_k; vector b / 64 = j permutes groups j (indices
    // 0-63) and j + 1 (64-127).
    for (int b = 0; b < 192; ++b) {
        const int pixel = b / 3, g = pixel / 16, p = pixel % 16, j = b / 64;
        int k = 0;
        while (at[k] != b % 3) ++k;
        t.join[j][b % 64] = static_cast<unsigned char>(64 * (g - j) + 16 * (p / 4) + 4 * k + p % 4);
    }
    return t;
}

struct WideMatrixRegisters {
    __m512 w[12];
    __m512 offset[12];   // -2^23 w[k] (exact: |w[k]| <= 2^20)
    __m512i pick[3], out, biased;
};

// The unmasked conversions and permutes written with a mask of every lane
// (the same instructions; GCC's unmasked forms start from an undefined
// vector that its uninitialised-use warning reports).
constexpr __mmask16 all16 = 0xffff;
__attribute__((target("avx512f"), always_inline)) inline __m512i cvtt16(__m512 v) {
    return _mm512_maskz_cvttps_epi32(all16, v);
}

// Samples into floats without a conversion: a sample s put in the low byte
// of a lane whose other bytes are those of 2^23 (0x4b000000) is the float
// 2^23 + s, and the product w s of the loop is fma(w, 2^23 + s, -2^23 w):
// w (2^23 + s) - 2^23 w is w s exactly, rounded once, as the product is
// (-2^23 w is exact for |w| <= 2^20, boundedSums' limit; an exact zero
// comes out +0 where w s may be -0, which no sum but a zero one shows and
// the byte store does not see).  The sample itself is 2^23 + s - 2^23.
constexpr float kSampleBias = 0x1p23f;
__attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline __m512 biasedSamples(
    __m512i biased, __m512i pick, __m512i v) {
    return _mm512_castsi512_ps(_mm512_mask_permutexvar_epi8(biased, 0x1111111111111111ull, pick, v));
}
__attribute__((target("avx512f"), always_inline)) inline __m512 biasedProduct(__m512 w, __m512 x, __m512 offset) {
    return _mm512_fmadd_ps(w, x, offset);
}
__attribute__((target("avx512f"), always_inline)) inline __m512 unbiasedSample(__m512 x) {
    return _mm512_sub_ps(x, _mm512_set1_ps(kSampleBias));
}

// The packed sums of the 16 pixels whose samples the permutes `pick` take
// from v (bytes 16 (p / 4) + 4 k + p % 4: out_k of pixel p).
template <MatrixShape shape>
__attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline __m512i wideMatrixSums(
    const WideMatrixRegisters& r, const __m512i (&pick)[3], __m512i v) {
    constexpr bool inverseShape = shape == MatrixShape::inverse;
    __m512 x[3];   // 2^23 + sample
    for (int k = 0; k < 3; ++k) x[k] = biasedSamples(r.biased, pick[k], v);
    __m512i sum[3];
    if constexpr (shape == MatrixShape::column) {
        sum[0] = cvtt16(_mm512_add_ps(unbiasedSample(x[0]), biasedProduct(r.w[1], x[1], r.offset[1])));
        sum[1] = cvtt16(biasedProduct(r.w[5], x[1], r.offset[5]));
        sum[2] = cvtt16(_mm512_add_ps(biasedProduct(r.w[9], x[1], r.offset[9]), unbiasedSample(x[2])));
    } else {
        for (int k = 0; k < 3; ++k) {
            __m512 t = biasedProduct(r.w[4 * k], x[0], r.offset[4 * k]);
            if (!(inverseShape && k == 0))
                t = _mm512_add_ps(t, biasedProduct(r.w[4 * k + 1], x[1], r.offset[4 * k + 1]));
            if (!(inverseShape && k == 2))
                t = _mm512_add_ps(t, biasedProduct(r.w[4 * k + 2], x[2], r.offset[4 * k + 2]));
            sum[k] = cvtt16(_mm512_add_ps(t, r.w[4 * k + 3]));
        }
    }
    return _mm512_packus_epi16(_mm512_packs_epi32(sum[0], sum[1]), _mm512_packs_epi32(sum[2], sum[2]));
}

template <MatrixShape shape>
__attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline void wideMatrixStep(
    const WideMatrixRegisters& r, const std::uint8_t* q, std::uint8_t* o, __mmask64 bytes) {
    const __m512i b = wideMatrixSums<shape>(r, r.pick, _mm512_maskz_loadu_epi8(bytes, q));
    _mm512_mask_storeu_epi8(o, bytes, _mm512_maskz_permutexvar_epi8(~0ull, r.out, b));
}

// A row of n three-byte pixels at q into n at o (q == o allowed), as
// boundedMatrixPixels gives it: 64 pixels (192 bytes) a step where the row
// has them, read by four whole-vector loads (bytes 0, 48, 96 and 128 of the
// step, the last group's samples picked 16 bytes up) before any is written,
// and written by three whole-vector stores, each put together from the
// packed sums of two groups by one two-vector byte permute; then 16
// pixels a step as above.
template <int i0, int i1, int i2, int o0, int o1, int o2, MatrixShape shape>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline void wideMatrixPixels(const std::uint8_t* q,
                                                                                   std::uint8_t* o, const float* m,
                                                                                   int n) {
    static constexpr WideMatrixIndices t = wideMatrixIndices<i0, i1, i2, o0, o1, o2>();
    WideMatrixRegisters r;
    for (int k = 0; k < 12; ++k) {
        r.w[k] = _mm512_set1_ps(m[k]);
        r.offset[k] = _mm512_set1_ps(-kSampleBias * m[k]);
    }
    for (int k = 0; k < 3; ++k) r.pick[k] = _mm512_loadu_si512(t.pick[k]);
    r.biased = _mm512_set1_epi32(0x4b000000);
    r.out = _mm512_loadu_si512(t.out);
    constexpr __mmask64 whole = 0xffffffffffffull;   // the 48 bytes of 16 pixels
    int x = 0;
    if (wideMatrixBlocks().load(std::memory_order_relaxed)) {
        __m512i up[3], join[3];
        for (int k = 0; k < 3; ++k) {
            up[k] = _mm512_loadu_si512(t.pickUp[k]);
            join[k] = _mm512_loadu_si512(t.join[k]);
        }
        for (; x + 64 <= n; x += 64) {
            const std::uint8_t* s = q + 3 * x;
            const __m512i v0 = _mm512_loadu_si512(s), v1 = _mm512_loadu_si512(s + 48),
                          v2 = _mm512_loadu_si512(s + 96), v3 = _mm512_loadu_si512(s + 128);
            const __m512i b0 = wideMatrixSums<shape>(r, r.pick, v0), b1 = wideMatrixSums<shape>(r, r.pick, v1),
                          b2 = wideMatrixSums<shape>(r, r.pick, v2), b3 = wideMatrixSums<shape>(r, up, v3);
            std::uint8_t* d = o + 3 * x;
            _mm512_storeu_si512(d, _mm512_permutex2var_epi8(b0, join[0], b1));
            _mm512_storeu_si512(d + 64, _mm512_permutex2var_epi8(b1, join[1], b2));
            _mm512_storeu_si512(d + 128, _mm512_permutex2var_epi8(b2, join[2], b3));
        }
    }
    for (; x + 16 <= n; x += 16) wideMatrixStep<shape>(r, q + 3 * x, o + 3 * x, whole);
    if (x < n) wideMatrixStep<shape>(r, q + 3 * x, o + 3 * x, whole >> (48 - 3 * (n - x)));
}

// The spread of sample b: byte p of vector j of 64 pixels (192 bytes) gets
// the b of its pixel, from the step's vectors j and j + 1 (vector 2 from
// 1 and 2), and the byte masks of the three samples in each vector.
struct ColumnTableIndices {
    unsigned char spread[3][64];
};
template <int i1>
constexpr ColumnTableIndices columnTableIndices() {
    ColumnTableIndices t{};
    for (int j = 0; j < 3; ++j)
        for (int p = 0; p < 64; ++p) {
            const int pixel = (64 * j + p) / 3, from = j == 2 ? 64 : 64 * j;
            t.spread[j][p] = static_cast<unsigned char>(3 * pixel + i1 - from);
        }
    return t;
}

// A row of n three-byte pixels at q into n at o (q == o allowed) through
// the tables, out_k to sample o_k: 64 pixels a step, three whole-vector
// loads before the stores, sample b spread to each byte of its pixel by a
// byte permute, looked up in the three tables (both halves of each, as
// tableRowPermutes3) and added with unsigned saturation to the samples a
// and c in place (out_1 is the table's byte); the rest of the row through
// the float sums of wideMatrixPixels.
template <int i0, int i1, int i2, int o0, int o1, int o2>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline void columnTablePixels(const std::uint8_t* q,
                                                                                    std::uint8_t* o,
                                                                                    const ColumnTables& t,
                                                                                    const float* m, int n) {
    static_assert(i0 == o0 && i1 == o1 && i2 == o2, "the tables add out_0 and out_2 to samples in place");
    static constexpr ColumnTableIndices ix = columnTableIndices<i1>();
    __m512i table[3][4], spread[3];
    for (int k = 0; k < 3; ++k) {
        for (int h = 0; h < 4; ++h) table[k][h] = _mm512_loadu_si512(t.add[k] + 64 * h);
        spread[k] = _mm512_loadu_si512(ix.spread[k]);
    }
    // at[r]: the bytes p of a vector with p % 3 == r; byte p of vector j
    // is sample (j + p) % 3 of its pixel (64 = 1 mod 3).
    constexpr __mmask64 at[3] = {0x9249249249249249ull, 0x2492492492492492ull, 0x4924924924924924ull};
    constexpr int pos[3] = {i0, i1, i2};
    int x = 0;
    for (; x + 64 <= n; x += 64) {
        const std::uint8_t* s = q + 3 * x;
        const __m512i v[3] = {_mm512_loadu_si512(s), _mm512_loadu_si512(s + 64), _mm512_loadu_si512(s + 128)};
        std::uint8_t* d = o + 3 * x;
#pragma GCC unroll 3
        for (int j = 0; j < 3; ++j) {
            const __m512i b = j == 1 ? _mm512_maskz_permutexvar_epi8(~0ull, spread[1], v[1])
                                     : _mm512_permutex2var_epi8(v[j == 0 ? 0 : 1], spread[j], v[j == 0 ? 1 : 2]);
            const __mmask64 upper = _mm512_movepi8_mask(b);   // b is 128 or more
            __m512i r[3];
#pragma GCC unroll 3
            for (int k = 0; k < 3; ++k)
                r[k] = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(table[k][0], b, table[k][1]),
                                              _mm512_permutex2var_epi8(table[k][2], b, table[k][3]));
            // The byte masks of samples i0, i1 and i2 in vector j.
            const __mmask64 m0 = at[(pos[0] + 3 - j % 3) % 3], m1 = at[(pos[1] + 3 - j % 3) % 3];
            __m512i add = _mm512_mask_blend_epi8(m1, r[2], r[1]);
            add = _mm512_mask_blend_epi8(m0, add, r[0]);
            // out_1 is the table's byte: the sample there counts as zero.
            _mm512_storeu_si512(d + 64 * j, _mm512_adds_epu8(_mm512_maskz_mov_epi8(~m1, v[j]), add));
        }
    }
    if (x < n) wideMatrixPixels<i0, i1, i2, o0, o1, o2, MatrixShape::column>(q + 3 * x, o + 3 * x, m, n - x);
}

// The gray sums w1 s1 + w0 s0 + w2 s2 of three-byte pixels (samples 0, 1,
// 2), in the loop's order, from the pixels' bytes to the gray bytes in
// registers: eight pixels a load, as the matrix rows take them.
struct BoundedGrayStep {
    static constexpr int outBytes = 1;
    const __m256 (&w)[3];
    const __m256i (&pick)[3];
    template <bool atRowStart, bool atRowEnd>
    __attribute__((target("avx2"), always_inline)) __m256 sums8(const std::uint8_t* q) const {
        __m256 x[3];
        matrixPixelFloats8<atRowStart, atRowEnd>(q, pick, x);
        return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(w[1], x[1]), _mm256_mul_ps(w[0], x[0])),
                             _mm256_mul_ps(w[2], x[2]));
    }
    template <bool atRowStart, bool atRowEnd>
    __attribute__((target("avx2"), always_inline)) void block(const std::uint8_t* q, std::uint8_t* o) const {
        const __m256 v[4] = {sums8<atRowStart, false>(q), sums8<false, false>(q + 24), sums8<false, false>(q + 48),
                             sums8<false, atRowEnd>(q + 72)};
        storeBoundedBytes32(v, o);
    }
};

// A row of n three-byte pixels at q into n gray bytes at o:
// boundedSumByte(w1 s1 + w0 s0 + w2 s2).
__attribute__((target("avx2"))) inline void boundedGrayPixels(const std::uint8_t* q, std::uint8_t* o, float w0,
                                                             float w1, float w2, int n) {
    const __m256 w[3] = {_mm256_set1_ps(w0), _mm256_set1_ps(w1), _mm256_set1_ps(w2)};
    __m256i pick[3];
    matrixPixelPicks<0, 1, 2>(pick);
    pixelBlockRow(BoundedGrayStep{w, pick}, q, o, n);
}

// o = boundedSumByte(w1 s1 + w0 s0 + w2 s2) for whole vectors of 32 of the
// n samples; returns how many were done.
__attribute__((target("avx2"))) inline int boundedGrayLanes(const std::uint8_t* s0, const std::uint8_t* s1,
                                                            const std::uint8_t* s2, std::uint8_t* o, float w0,
                                                            float w1, float w2, int n) {
    const __m256 v0 = _mm256_set1_ps(w0), v1 = _mm256_set1_ps(w1), v2 = _mm256_set1_ps(w2);
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256 v[4];
        for (int j = 0; j < 4; ++j) {
            const __m256 s = _mm256_add_ps(_mm256_mul_ps(v1, bytesToFloats8(s1 + i + 8 * j)),
                                           _mm256_mul_ps(v0, bytesToFloats8(s0 + i + 8 * j)));
            v[j] = _mm256_add_ps(s, _mm256_mul_ps(v2, bytesToFloats8(s2 + i + 8 * j)));
        }
        storeBoundedBytes32(v, o + i);
    }
    return i;
}
#endif

// Whether the bounded matrix and gray rows may take the AVX2 lanes from
// pixels to pixels where the processor has AVX2 and runs 512-bit vectors
// as two halves (set; tests clear it to run the planes there).
std::atomic<bool>& halvedPixelLanes();
// Whether the bounded matrix rows, the 8-bit flat-field rows and colour
// picking take their 512-bit forms in registers (wideMatrixPixels,
// fpnRowWide, pickRowWide) where the processor runs 512-bit vectors as two
// halves (set; tests clear it to run the AVX2 lanes there, or the planes
// for colour picking).
std::atomic<bool>& wideRowForms();

#if defined(ZORV_PIXEL_BYTE_PERMUTES)
// Whether the bounded matrix and gray rows take the AVX2 lanes (from
// pixels to pixels; four-channel gray from planes): on processors with
// AVX2 but not AVX-512 (boundedSumLanes), and on those whose 512-bit
// vectors run as two halves unless halvedPixelLanes() is cleared; else the
// planes (AVX-512 permutes and the compiler's loop).
ZORV_INLINE bool matrixPixelLanes() {
    return boundedSumLanes() || (__builtin_cpu_supports("avx2") && halvedWideVectors() &&
                                 halvedPixelLanes().load(std::memory_order_relaxed));
}
// Whether the bounded matrix rows take wideMatrixPixels: on processors
// with AVX-512 VBMI whose 512-bit vectors run as two halves, unless
// wideRowForms() or halvedPixelLanes() is cleared.
ZORV_INLINE bool matrixPixelsWide() {
    return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") && halvedWideVectors() &&
           wideRowForms().load(std::memory_order_relaxed) &&
           halvedPixelLanes().load(std::memory_order_relaxed);
}
#else
inline bool boundedSumLanes() { return false; }
inline bool halvedWideVectors() { return false; }
ZORV_INLINE bool matrixPixelLanes() { return false; }
ZORV_INLINE bool matrixPixelsWide() { return false; }
#endif

// Samples i0, i1 and i2 of the n `channels`-channel pixels at q into planes
// s0, s1 and s2: whole vectors of three-byte pixels in the way `shuffles`
// names, the rest sample by sample.
template <int channels, int i0, int i1, int i2>
ZORV_INLINE void pixelsToPlanes(const std::uint8_t* q, std::uint8_t* s0, std::uint8_t* s1, std::uint8_t* s2, int n,
                                PixelShuffles shuffles) {
    int i = 0;
#if defined(ZORV_PIXEL_BYTE_PERMUTES)
    if (channels == 3 && shuffles != PixelShuffles::none) {
        std::uint8_t* at[3] = {};   // the plane of each sample position
        at[i0] = s0;
        at[i1] = s1;
        at[i2] = s2;
        if (shuffles == PixelShuffles::permutes) {
            i = n & ~63;
            splitPixels(q, at[0], at[1], at[2], i);
        } else {
            i = n & ~31;
            splitPixels32(q, at[0], at[1], at[2], i);
        }
    }
#else
    (void)shuffles;
#endif
    for (; i < n; ++i) {
        s0[i] = q[channels * i + i0];
        s1[i] = q[channels * i + i1];
        s2[i] = q[channels * i + i2];
    }
}

// Planes s0, s1 and s2 into samples i0, i1 and i2 of n three-byte pixels
// at q, the reverse of pixelsToPlanes: whole vectors in the way `shuffles`
// names, the rest sample by sample.
template <int i0, int i1, int i2>
ZORV_INLINE void planesToPixels(const std::uint8_t* s0, const std::uint8_t* s1, const std::uint8_t* s2,
                                std::uint8_t* q, int n, PixelShuffles shuffles) {
    int i = 0;
#if defined(ZORV_PIXEL_BYTE_PERMUTES)
    if (shuffles != PixelShuffles::none) {
        const std::uint8_t* at[3] = {};   // the plane of each sample position
        at[i0] = s0;
        at[i1] = s1;
        at[i2] = s2;
        if (shuffles == PixelShuffles::permutes) {
            i = n & ~63;
            mergePixels(at[0], at[1], at[2], q, i);
        } else {
            i = n & ~31;
            mergePixels32(at[0], at[1], at[2], q, i);
        }
    }
#else
    (void)shuffles;
#endif
    for (; i < n; ++i) {
        q[3 * i + i0] = s0[i];
        q[3 * i + i1] = s1[i];
        q[3 * i + i2] = s2[i];
    }
}

// Rows [y0, y1): a, b, c are samples i0, i1, i2 of each source pixel and
// out_k goes to sample o_k of the destination pixel; store(v) converts a
// sum into a sample.
// With `inverseShape` the matrix has m[1] = m[10] = 0 (no b in out_0, no c
// in out_2, as the YCbCr to RGB matrices have) and those terms are left
// out: a zero weight times a sample is a zero, and adding a zero changes
// a sum at most in the sign of a zero result, which the 8-bit store does
// not see.
template <int i0, int i1, int i2, int o0, int o1, int o2, bool inverseShape, typename Store>
ZORV_INLINE void matrixRowsWith(const std::uint8_t* src, long long pitch, std::uint8_t* dst, long long dstPitch,
                                int width, const float* m, int y0, int y1, const Store& store,
                                const ColumnTables* given = nullptr) {
    static_assert(i0 + i1 + i2 == 3 && i0 * i1 * i2 == 0 && o0 + o1 + o2 == 3 && o0 * o1 * o2 == 0,
                  "the positions are an order of 0, 1, 2");
    constexpr int chunk = 256;
    std::uint8_t in[3][chunk];
    std::uint8_t out[3][chunk];
    const float m00 = m[0], m01 = m[1], m02 = m[2], m03 = m[3];
    const float m10 = m[4], m11 = m[5], m12 = m[6], m13 = m[7];
    const float m20 = m[8], m21 = m[9], m22 = m[10], m23 = m[11];
    const PixelShuffles shuffles = pixelShuffles();
    [[maybe_unused]] const bool lanes = matrixPixelLanes();
    [[maybe_unused]] const bool wide = matrixPixelsWide();
#if defined(ZORV_PIXEL_BYTE_PERMUTES)
    const bool column = columnShape(m);
    // The caller's tables (filled for m), else filled here.
    ColumnTables own;
    const ColumnTables& tables = given ? *given : own;
    const bool tabled = wide && column && std::is_same<Store, BoundedStore>::value && i0 == o0 && i1 == o1 &&
                        i2 == o2 && columnTableRows().load(std::memory_order_relaxed) &&
                        (given ? given->exact : columnTables(m, own));
#endif
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* p = src + static_cast<long long>(y) * pitch;
        std::uint8_t* d = dst + static_cast<long long>(y) * dstPitch;
#if defined(ZORV_PIXEL_BYTE_PERMUTES)
        // Bounded sums on processors with halved 512-bit vectors and VBMI
        // (matrixPixelsWide), or with AVX2 but not AVX-512, or with halved
        // 512-bit vectors (matrixPixelLanes): the whole row from pixels to
        // pixels in registers.
        if constexpr (std::is_same<Store, BoundedStore>::value)
            if (wide) {
                if constexpr (!inverseShape && i0 == o0 && i1 == o1 && i2 == o2)
                    if (tabled) {
                        columnTablePixels<i0, i1, i2, o0, o1, o2>(p, d, tables, m, width);
                        continue;
                    }
                if (!inverseShape && column)
                    wideMatrixPixels<i0, i1, i2, o0, o1, o2, MatrixShape::column>(p, d, m, width);
                else
                    wideMatrixPixels<i0, i1, i2, o0, o1, o2,
                                     inverseShape ? MatrixShape::inverse : MatrixShape::full>(p, d, m, width);
                continue;
            }
        if constexpr (std::is_same<Store, BoundedStore>::value)
            if (lanes) {
                if (!inverseShape && column)
                    boundedMatrixPixels<i0, i1, i2, o0, o1, o2, MatrixShape::column>(p, d, m, width);
                else
                    boundedMatrixPixels<i0, i1, i2, o0, o1, o2,
                                        inverseShape ? MatrixShape::inverse : MatrixShape::full>(p, d, m, width);
                continue;
            }
#endif
        for (int x0 = 0; x0 < width; x0 += chunk) {
            const int n = width - x0 < chunk ? width - x0 : chunk;
            pixelsToPlanes<3, i0, i1, i2>(p + 3 * x0, in[0], in[1], in[2], n, shuffles);
            for (int i = 0; i < n; ++i) {
                const float a = in[0][i], b = in[1][i], c = in[2][i];
                if constexpr (inverseShape) {
                    out[0][i] = store(m00 * a + m02 * c + m03);
                    out[1][i] = store(m10 * a + m11 * b + m12 * c + m13);
                    out[2][i] = store(m20 * a + m21 * b + m23);
                } else {
                    out[0][i] = store(m00 * a + m01 * b + m02 * c + m03);
                    out[1][i] = store(m10 * a + m11 * b + m12 * c + m13);
                    out[2][i] = store(m20 * a + m21 * b + m22 * c + m23);
                }
            }
            planesToPixels<o0, o1, o2>(out[0], out[1], out[2], d + 3 * x0, n, shuffles);
        }
    }
}

// The rows with the kernels' 8-bit store `store` (storeSample into
// [0, 255]), through boundedSumByte where the matrix allows.
// `tables`, if given, are columnTables' for m.
template <int i0, int i1, int i2, int o0, int o1, int o2, typename Store>
ZORV_INLINE void matrixRows(const std::uint8_t* src, long long pitch, std::uint8_t* dst, long long dstPitch,
                            int width, const float* m, int y0, int y1, const Store& store,
                            const ColumnTables* tables = nullptr) {
    if (boundedSums(m)) {
        if (m[1] == 0.f && m[10] == 0.f)
            matrixRowsWith<i0, i1, i2, o0, o1, o2, true>(src, pitch, dst, dstPitch, width, m, y0, y1, BoundedStore{});
        else
            matrixRowsWith<i0, i1, i2, o0, o1, o2, false>(src, pitch, dst, dstPitch, width, m, y0, y1, BoundedStore{},
                                                          tables);
    } else {
        matrixRowsWith<i0, i1, i2, o0, o1, o2, false>(src, pitch, dst, dstPitch, width, m, y0, y1, store);
    }
}

// Rows [y0, y1) of the gray sum of `channels`-channel pixels (samples 0, 1
// and 2 of each): gray = (w1 s1 + w0 s0) + w2 s2, summed as the kernel
// does, over planes of a block of pixels (three-byte pixels in the AVX2
// lanes: from the pixels to the gray bytes in registers).  The weights are
// positive and finite and their sum below 2^20, so the sum is at least +0
// and boundedSumByte gives the kernel's clamp and truncation.
template <int channels>
ZORV_INLINE void graySumRows(const std::uint8_t* src, long long pitch, std::uint8_t* dst, long long dstPitch,
                             int width, float w0, float w1, float w2, int y0, int y1) {
    constexpr int chunk = 256;
    std::uint8_t in[3][chunk];
    const PixelShuffles shuffles = pixelShuffles();
    [[maybe_unused]] const bool lanes = matrixPixelLanes();
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* p = src + static_cast<long long>(y) * pitch;
        std::uint8_t* d = dst + static_cast<long long>(y) * dstPitch;
#if defined(ZORV_PIXEL_BYTE_PERMUTES)
        if (channels == 3 && lanes) {
            boundedGrayPixels(p, d, w0, w1, w2, width);
            continue;
        }
#endif
        for (int x0 = 0; x0 < width; x0 += chunk) {
            const int n = width - x0 < chunk ? width - x0 : chunk;
            pixelsToPlanes<channels, 0, 1, 2>(p + channels * x0, in[0], in[1], in[2], n, shuffles);
            std::uint8_t* o = d + x0;
            int i = 0;
#if defined(ZORV_PIXEL_BYTE_PERMUTES)
            if (lanes) i = boundedGrayLanes(in[0], in[1], in[2], o, w0, w1, w2, n);
#endif
            for (; i < n; ++i) {
                const float s0 = in[0][i], s1 = in[1][i], s2 = in[2][i];
                o[i] = boundedSumByte(w1 * s1 + w0 * s0 + w2 * s2);
            }
        }
    }
}

// Rows [y0, y1) of 8-bit YUV (src, three-byte pixels) into RGB with red
// at sample r and blue at sample b (dst), the kernel's integers: with C =
// Y - 16, D = U - 128, E = V - 128,
//   R = clamp((298 C + 409 E + 128) >> 8)
//   G = clamp((298 C - 100 D - 208 E + 128) >> 8)
//   B = clamp((298 C + 516 D + 128) >> 8).
// Taking the multiples of 256 out of the sums (298 = 256 + 42, 409 = 256 +
// 153, -208 = -256 + 48, 516 = 512 + 4) moves them past the shift exactly
// (an arithmetic shift is a floor division):
//   R = C + E + ((42 C + 153 E + 128) >> 8)
//   G = C - E + ((42 C - 100 D + 48 E + 128) >> 8)
//   B = C + 2 D + ((42 C + 4 D + 128) >> 8),
// and every value of these lies in [-20128, 29597], so they run in signed
// 16-bit lanes, 16 pixels a vector; the clamp to [0, 255] is the
// narrowing's saturation.
typedef std::int16_t YuvLanes __attribute__((vector_size(32)));
typedef std::uint8_t PlaneBytes16 __attribute__((vector_size(16)));

// Rows [y0, y1) of three-byte pixels (src) into three-byte pixels (dst),
// 16 pixels at a time over planes: samples i0, i1, i2 of each source pixel
// go to planes a, b, c, block(a, b, c, x, y, z) writes 16 results of each
// of the three output planes, and those go to samples o0, o1, o2 of each
// destination pixel.  The lanes past a row's end compute from zeros and
// are not stored.  A block with a member wide(a, b, c, x, y, z, count)
// takes the first pixels of the planes there first (returning how many; a
// multiple of 16), each as its operator() would.
template <typename Block, typename = void>
struct HasWideBlocks : std::false_type {};
template <typename Block>
struct HasWideBlocks<Block, decltype(void(std::declval<const Block&>().wide(nullptr, nullptr, nullptr, nullptr,
                                                                             nullptr, nullptr, 0)))>
    : std::true_type {};

template <int i0, int i1, int i2, int o0, int o1, int o2, typename Block>
ZORV_INLINE void planeBlockRows(const std::uint8_t* src, long long pitch, std::uint8_t* dst, long long dstPitch,
                                int width, int y0, int y1, const Block& block) {
    constexpr int chunk = 256, lanes = 16;
    std::uint8_t in[3][chunk];
    std::uint8_t out[3][chunk];
    const PixelShuffles shuffles = pixelShuffles();
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* p = src + static_cast<long long>(y) * pitch;
        std::uint8_t* d = dst + static_cast<long long>(y) * dstPitch;
        for (int x0 = 0; x0 < width; x0 += chunk) {
            const int n = width - x0 < chunk ? width - x0 : chunk;
            pixelsToPlanes<3, i0, i1, i2>(p + 3 * x0, in[0], in[1], in[2], n, shuffles);
            const int whole = (n + lanes - 1) / lanes * lanes;
            for (int k = 0; k < 3; ++k)
                for (int i = n; i < whole; ++i) in[k][i] = 0;
            int first = 0;
            if constexpr (HasWideBlocks<Block>::value)
                first = block.wide(in[0], in[1], in[2], out[0], out[1], out[2], whole);
            for (int i = first; i < whole; i += lanes) {
                PlaneBytes16 a, b, c;
                std::memcpy(&a, in[0] + i, sizeof a);
                std::memcpy(&b, in[1] + i, sizeof b);
                std::memcpy(&c, in[2] + i, sizeof c);
                PlaneBytes16 x, yv, z;
                block(a, b, c, x, yv, z);
                std::memcpy(out[0] + i, &x, sizeof x);
                std::memcpy(out[1] + i, &yv, sizeof yv);
                std::memcpy(out[2] + i, &z, sizeof z);
            }
            planesToPixels<o0, o1, o2>(out[0], out[1], out[2], d + 3 * x0, n, shuffles);
        }
    }
}

// Whether the 8-bit YUV rows, both ways, may take AVX2 lanes where the
// processor has them (yuvToRgbLanes, rgbToYuvPixels; tests clear it to run
// the vector extension's blocks and the kernel's own loop alone).
std::atomic<bool>& yuvLanes();

#if defined(ZORV_PIXEL_BYTE_PERMUTES)
// 16 bytes at p as 16-bit lanes.
__attribute__((target("avx2"))) inline __m256i yuvWords(const std::uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
// 32 pixels' 16-bit lanes (v[0]: pixels 0-15) into bytes, clamped to
// [0, 255]; the narrowing packs 128-bit halves (pixels 0-7, 16-23, 8-15,
// 24-31), the permute puts them in order.
__attribute__((target("avx2"))) inline void yuvStoreBytes(std::uint8_t* out, const __m256i (&v)[2]) {
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(v[0], v[1]), 0xd8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
}

// YuvToRgbBlock's integers for the first count - count % 32 pixels of the
// planes y, u, v (AVX2: compiled for it, called only where the processor
// has it), 32 pixels a step in two vectors of 16-bit lanes: the products
// by the multiplies (the compiler's shifts and adds for its constant
// factors take more steps), the clamp to [0, 255] by the saturating
// narrowing of 16-bit lanes to bytes, the same bytes.  Returns the pixels
// done.
__attribute__((target("avx2"))) inline int yuvToRgbLanes(const std::uint8_t* yp, const std::uint8_t* up,
                                                         const std::uint8_t* vp, std::uint8_t* r, std::uint8_t* g,
                                                         std::uint8_t* b, int count) {
    const __m256i k16 = _mm256_set1_epi16(16), k128 = _mm256_set1_epi16(128);
    const __m256i k42 = _mm256_set1_epi16(42), k153 = _mm256_set1_epi16(153);
    const __m256i kMinus100 = _mm256_set1_epi16(-100), k48 = _mm256_set1_epi16(48);
    int i = 0;
    for (; i + 32 <= count; i += 32) {
        __m256i R[2], G[2], B[2];
        for (int h = 0; h < 2; ++h) {
            const __m256i C = _mm256_sub_epi16(yuvWords(yp + i + 16 * h), k16);
            const __m256i D = _mm256_sub_epi16(yuvWords(up + i + 16 * h), k128);
            const __m256i E = _mm256_sub_epi16(yuvWords(vp + i + 16 * h), k128);
            const __m256i c42 = _mm256_add_epi16(_mm256_mullo_epi16(C, k42), k128);
            R[h] = _mm256_add_epi16(
                _mm256_add_epi16(C, E),
                _mm256_srai_epi16(_mm256_add_epi16(c42, _mm256_mullo_epi16(E, k153)), 8));
            G[h] = _mm256_add_epi16(
                _mm256_sub_epi16(C, E),
                _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(c42, _mm256_mullo_epi16(D, kMinus100)),
                                                   _mm256_mullo_epi16(E, k48)),
                                  8));
            B[h] = _mm256_add_epi16(_mm256_add_epi16(C, _mm256_slli_epi16(D, 1)),
                                    _mm256_srai_epi16(_mm256_add_epi16(c42, _mm256_slli_epi16(D, 2)), 8));
        }
        yuvStoreBytes(r + i, R);
        yuvStoreBytes(g + i, G);
        yuvStoreBytes(b + i, B);
    }
    return i;
}

// 8-bit RGB to YUV, the kernel's integers:
//   Y = ((66 R + 129 G + 25 B + 128) >> 8) + 16, at most 255
//   U = clamp(((-38 R - 74 G + 112 B + 128) >> 8) + 128)
//   V = clamp(((112 R - 94 G - 18 B + 128) >> 8) + 128),
// 32 pixels a step in AVX2 lanes.  The samples are split into plane
// vectors and paired into 16-bit lanes, (R, G), (B, G) and (B, 128), and
// each pair is multiplied by two byte weights and summed by vpmaddubsw,
// which saturates at the signed 16-bit range; no pair here reaches it:
// 66 R + 60 G <= 32130, 25 B + 69 G <= 23970 (60 + 69 = 129), -38 R - 74 G
// >= -28560, 112 B + 128 <= 28688, 112 R - 94 G and -18 B + 128 within
// [-23970, 28560].  Y's two pairs and 4224 (the 128 and 16 << 8) are at
// most 60324, a 16-bit unsigned sum, whose logical shift is Y (at most 235:
// the cap never acts).  U's and V's sums lie in [-28432, 28688], their
// arithmetic shift is the kernel's floor division, in [-112, 112], which
// the signed narrowing keeps and flipping the top bit moves by 128: U and
// V lie in [16, 240] and the clamp never acts either.  The pairs of the
// low and high halves of the planes (unpacklo, unpackhi) narrow back into
// pixel order.
__attribute__((target("avx2"))) inline __m256i byteWeights(int first, int second) {
    return _mm256_set1_epi16(static_cast<short>(((static_cast<unsigned>(second) & 0xffu) << 8) |
                                                (static_cast<unsigned>(first) & 0xffu)));
}

// 32 pixels at q (red at sample r, blue at b) into 32 YUV pixels at o;
// q == o allowed: the block is read whole before it is written.
template <int r, int b>
struct RgbToYuvStep {
    static constexpr int outBytes = 3;
    template <bool atRowStart, bool atRowEnd>
    __attribute__((target("avx2"), always_inline)) void block(const std::uint8_t* q, std::uint8_t* o) const {
        __m256i plane[3];
        splitPixelVectors(q, &kPixelShuffleMasks, plane);
        const __m256i R = plane[r], G = plane[1], B = plane[b], top = _mm256_set1_epi8(static_cast<char>(0x80));
        __m256i Y[2], U[2], V[2];
        for (int h = 0; h < 2; ++h) {
            const __m256i rg = h ? _mm256_unpackhi_epi8(R, G) : _mm256_unpacklo_epi8(R, G);
            const __m256i bg = h ? _mm256_unpackhi_epi8(B, G) : _mm256_unpacklo_epi8(B, G);
            const __m256i bk = h ? _mm256_unpackhi_epi8(B, top) : _mm256_unpacklo_epi8(B, top);
            Y[h] = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(rg, byteWeights(66, 60)),
                                                                       _mm256_maddubs_epi16(bg, byteWeights(25, 69))),
                                                      _mm256_set1_epi16(4224)),
                                     8);
            U[h] = _mm256_srai_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(rg, byteWeights(-38, -74)),
                                                      _mm256_maddubs_epi16(bk, byteWeights(112, 1))),
                                     8);
            V[h] = _mm256_srai_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(rg, byteWeights(112, -94)),
                                                      _mm256_maddubs_epi16(bk, byteWeights(-18, 1))),
                                     8);
        }
        const __m256i out[3] = {_mm256_packus_epi16(Y[0], Y[1]),
                                _mm256_xor_si256(_mm256_packs_epi16(U[0], U[1]), top),
                                _mm256_xor_si256(_mm256_packs_epi16(V[0], V[1]), top)};
        mergePixelVectors(out, &kPixelShuffleMasks, o);
    }
};

// A row of n three-byte RGB pixels at q into n YUV pixels at o (q == o
// allowed).
template <int r, int b>
__attribute__((target("avx2"))) inline void rgbToYuvPixels(const std::uint8_t* q, std::uint8_t* o, int n) {
    pixelBlockRow(RgbToYuvStep<r, b>{}, q, o, n);
}
#endif

// 16 pixels of YUV to R, G, B.
struct YuvToRgbBlock {
    // The planes' first pixels in AVX2 lanes where the processor has them.
    bool lanes = false;
    ZORV_INLINE int wide([[maybe_unused]] const std::uint8_t* yp, [[maybe_unused]] const std::uint8_t* up,
                         [[maybe_unused]] const std::uint8_t* vp, [[maybe_unused]] std::uint8_t* r,
                         [[maybe_unused]] std::uint8_t* g, [[maybe_unused]] std::uint8_t* b,
                         [[maybe_unused]] int count) const {
#if defined(ZORV_PIXEL_BYTE_PERMUTES)
        if (lanes) return yuvToRgbLanes(yp, up, vp, r, g, b, count);
#endif
        return 0;
    }
    ZORV_INLINE void operator()(const PlaneBytes16& yb, const PlaneBytes16& ub, const PlaneBytes16& vb,
                                PlaneBytes16& r, PlaneBytes16& g, PlaneBytes16& b) const {
        const YuvLanes zero = {}, top = zero + 255;
        const YuvLanes C = __builtin_convertvector(yb, YuvLanes) - 16;
        const YuvLanes D = __builtin_convertvector(ub, YuvLanes) - 128;
        const YuvLanes E = __builtin_convertvector(vb, YuvLanes) - 128;
        const YuvLanes c42 = 42 * C + 128;
        YuvLanes R = C + E + ((c42 + 153 * E) >> 8);
        YuvLanes G = C - E + ((c42 - 100 * D + 48 * E) >> 8);
        YuvLanes B = C + 2 * D + ((c42 + 4 * D) >> 8);
        R = R < zero ? zero : (R > top ? top : R);
        G = G < zero ? zero : (G > top ? top : G);
        B = B < zero ? zero : (B > top ? top : B);
        r = __builtin_convertvector(R, PlaneBytes16);
        g = __builtin_convertvector(G, PlaneBytes16);
        b = __builtin_convertvector(B, PlaneBytes16);
    }
};

template <int r, int b>
ZORV_INLINE void yuvToRgbRows(const std::uint8_t* src, long long pitch, std::uint8_t* dst, long long dstPitch,
                              int width, int y0, int y1) {
    YuvToRgbBlock block;
#if defined(ZORV_PIXEL_BYTE_PERMUTES)
    block.lanes = __builtin_cpu_supports("avx2") && yuvLanes().load(std::memory_order_relaxed);
#endif
    planeBlockRows<0, 1, 2, r, 1, b>(src, pitch, dst, dstPitch, width, y0, y1, block);
}

}  // namespace cpu
}  // namespace color
}  // namespace zorv

#endif  // !__CUDACC__
