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
