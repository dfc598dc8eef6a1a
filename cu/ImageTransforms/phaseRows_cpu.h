// phaseRows_cpu.h - CPU row body of the phase kernels of complex images
// (internal to fftUtil.cu and its tests; compiled only outside nvcc).
//
// The phase is the kernel's atan2 (zorv::dm::atan2), a double-precision
// evaluation (two divisions and a 21-term series) rounded once to float, so
// it is 29 bits finer than its result.  Nearly every value of a spectrum
// has normal, finite parts, and for those the row body computes a cheaper
// double approximation (one division, an 8-term polynomial) whose distance
// to the kernel's double value is bounded (atan2Approx below).  Where that
// value is far enough from every float rounding boundary, its rounding is
// the kernel's result; the rest (about one value in 8000), and every value
// with a zero, subnormal, infinite or NaN part, is computed again with the
// kernel's own function.  The approximation runs across x with selects only,
// so that the loop vectorises; a lane to compute again is marked (one byte
// per value).  On processors with AVX2 the same approximation runs in
// explicit lanes instead, in passes over short blocks of a row, with the
// same bound and the same values: AVX2 lanes (phaseRowsAvx2), or 512-bit
// ones where the processor has AVX-512 (phaseRowsAvx512).
#pragma once

#if !defined(__CUDACC__)

#include <cfloat>
#include <climits>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#include <immintrin.h>
#define ZORV_PHASE_AVX2_LANES 1
#endif

#include "zorvKernel.h"

namespace zorv {
namespace transforms {
namespace cpu {

// The coefficients of P (atan2Approx below), highest power first.
constexpr double kAtanPoly[8] = {-0x1.3471be2d54c9cp-5, 0x1.1da7e1180c5f2p-4, -0x1.70555708fc013p-4,
                                 0x1.c6cc23d7d5257p-4,  -0x1.249090f51a59cp-3, 0x1.99999044c253fp-3,
                                 -0x1.5555554ba1d37p-2, 0x1.fffffffffe565p-1};

// atan2(y, x) as zorv::dm::atan2 computes it, with `again` set where that
// is not certain (then the kernel's function decides).
//
// With mn <= mx the smaller and larger of |y| and |x| (normal floats) and
// T = mn / mx, the angle before the sign of y is A = atan T (the x axis is
// nearer), pi/2 - A (the y axis is) or pi minus either (x < 0), in (0, pi].
// Below T = tan(pi/8) the polynomial runs on q = mn / mx, above on
// q = (mn - mx) / (mn + mx) = tan(A - pi/4), whose parts are exact (mn and
// mx then differ by at most two binades, the sum fits 27 bits), so q is one
// rounding off its value and |q| <= tan(pi/8) (1 + 2^-22) either way.  With
// u = 2^-53:
//  - P(z), z = q^2, approximates atan(q) / q to 2^-40.26 on [0, 0.1716]
//    (a Chebyshev fit, its error checked on a grid of 1e5 points, the
//    derivative of the error bounding it in between); q, z, Horner's
//    roundings and the product q P add under 5u: relative to atan q, the
//    approximation is within 2^-40.1.
//  - Adding pi/4, subtracting from pi/2 and from pi (rounded constants,
//    rounded sums) never cancel (each result is at least the magnitude of
//    the term it adds), and add under 3u relative each: the value ra is
//    within 2^-40.05 R of the true angle R.
//  - The kernel's value rk: its quotient t is u off T, its
//    (t - 1) / (t + 1) within 1.6u of its value (absolute), its series to
//    w^43 truncated below 2^-61 relative, its Horner roundings under 3u;
//    with the same three folds rk is within 16u R (2^-49 R) of R.
// So |ra - rk| < 2^-40 ra.  For ra in [2^e, 2^(e+1)) that is under 2^13
// units in the last place of the double (2^(e-52)); a float rounding
// boundary (a midpoint between floats) has its low 29 bits equal to 2^28.
// When those bits of ra lie at least 2^15 units from 2^28, no boundary
// lies within 2^-40 ra of ra (boundaries outside its binade are at least
// 2^27 units away), so rk rounds to the same float as ra.  Results below
// 2^-126 (1 + 2^-26) are left to the kernel (its flush to zero, which ra
// cannot reach otherwise), as are parts that are not normal and finite.
ZORV_INLINE float atan2Approx(float y, float x, unsigned char& again) {
    const float ay = y < 0.f ? -y : y, ax = x < 0.f ? -x : x;
    const bool steep = ay > ax;
    const float mnf = steep ? ax : ay, mxf = steep ? ay : ax;
    // A NaN lands in mnf (y) or mxf (x) and fails its comparison.
    const bool normal = mnf >= FLT_MIN && mxf <= FLT_MAX;
    // T > tan(pi/8), as mn / tan(pi/8) > mx: the product neither flushes
    // (mn is normal, the factor is 1 + sqrt 2) nor errs where it overflows.
    const bool high = mnf * 0x1.3504f4p+1f > mxf;
    const double mn = mnf, mx = mxf;
    const double q = (high ? mn - mx : mn) / (high ? mn + mx : mx);
    const double z = q * q;
    double p = kAtanPoly[0];
    for (int k = 1; k < 8; ++k) p = kAtanPoly[k] + z * p;
    double a = q * p;
    a = high ? zorv::dm::detail::kQuarterPi + a : a;
    a = steep ? zorv::dm::detail::kHalfPi - a : a;
    a = x < 0.f ? zorv::dm::detail::kPi - a : a;
    std::uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    const bool nearBoundary = (bits & 0x1fffffffu) - (0x10000000u - 0x8000u) < 0x10000u;
    again = (!normal || nearBoundary || a < 0x1.0000004p-126) ? 1 : 0;
    // The float's sign is y's (copied: both are normal where it counts).
    const float f = static_cast<float>(a);
    std::uint32_t fb, yb;
    std::memcpy(&fb, &f, sizeof fb);
    std::memcpy(&yb, &y, sizeof yb);
    fb |= yb & 0x80000000u;
    float out;
    std::memcpy(&out, &fb, sizeof out);
    return out;
}

// How the row body evaluates the approximation: the compiler's vectorised
// loop over atan2Approx, the AVX2 lanes below (processors with AVX2 and FMA)
// or their 512-bit form (processors with AVX-512).  Each gives every value
// the kernel's atan2.
enum class PhaseLanes { compiler, avx2, avx512 };

#if defined(ZORV_PHASE_AVX2_LANES)
// The values first + i for each bit i of `marks` computed again with the
// kernel's function (times scale when `scaled`); returns how many.
template <bool scaled>
inline long long phaseAgain(unsigned marks, int first, const float* src, float* dst, float scale) {
    long long n = 0;
    for (; marks != 0; marks &= marks - 1, ++n) {
        const int i = first + __builtin_ctz(marks);
        const float a = zorv::dm::atan2(src[2 * i + 1], src[2 * i]);
        dst[i] = scaled ? a * scale : a;
    }
    return n;
}

inline PhaseLanes phaseLanes() {
    if (__builtin_cpu_supports("x86-64-v4")) return PhaseLanes::avx512;
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? PhaseLanes::avx2 : PhaseLanes::compiler;
}

// atan2Approx for eight values at a time in AVX2 lanes, for processors
// without AVX-512, where the compiler's loop over atan2Approx keeps 32
// values in flight and spills most of its double vectors.  The selects
// between the folds run on the eight float lanes, and the three folds
// become one: with m = 1 where tan(pi/8) < T (the sum and difference
// quotient), else 2 where the y axis is nearer, else 0, and m replaced by
// 4 - m where x < 0, and S the sign of the result before y's (-1 where
// exactly one of "the y axis is nearer" and "x < 0" holds), the angle
// before y's sign is
//     ra = m pi/4 + (S q) P(z),
// S folded into the quotient's numerator (a sign of exact parts) and the
// sum one fused multiply-add.  The bound of atan2Approx stays: the
// quotient, z and the polynomial are as there (the polynomial's Horner
// steps fused, which drops one rounding a step, and the product q P fused
// into the sum), the constant RN(m RN(pi/4)) is within 2u of m pi/4, the
// fused sum rounds once (u), and m pi/4 <= 2 R and |atan q| <= R in every
// case (the smallest R with m > 0 is pi/8, at m = 1), so ra is within
// 2^-40.1 R + 5u R < 2^-40 R of the true angle R, as there, and the same
// low 29 bits of ra decide.  Results below the smallest normal float are
// left to the kernel as there, found among the parts: ra < 2^-125 needs
// m = 0 (else ra >= pi/4 - pi/8), so ra = RN(q P(z)) with P(z) > 1 - 2^-20
// there, and q, within a factor 1 + u of mn / mx, lies below
// 2^-125 / (1 - 2^-19): every such pair has mn / mx < 2^-124, that is
// mn 2^124 < mx, a product that is exact or overflows (mn is normal).  The
// same test, unordered or not greater, takes infinite and NaN parts (a NaN
// lands in mn or mx, an infinite part in mx), so with mn < FLT_MIN it
// covers every pair the kernel treats apart.
//
// The float lanes carry m - 2 where x >= 0 and 2 - m where x < 0 (a
// magnitude of 2, 1 or 0 with the sign of -x), and the constant is formed
// as RN((m - 2 or 2 - m) RN(pi/4) + RN(pi/2)): RN(pi/2) is 2 RN(pi/4)
// exactly, so the fused multiply-add rounds the exact m RN(pi/4), the
// constant RN(m RN(pi/4)) above.
//
// The lanes run in four passes over a block of up to 128 values (the float
// selects, the quotients, the constant and the polynomial, the store),
// each pass a short chain of steps per eight values, so that the steps of
// different values overlap (one pass for everything leaves the processor
// waiting on each division and on the polynomial's steps in turn).  The
// store pass only gathers, across the block, whether any lane is near a
// midpoint or left to the kernel; where one is (one block in 60 or fewer
// of a spectrum), the lanes are looked at a group at a time afterwards,
// so the store pass holds no call and no per-group test.
//
// Per eight values, lanes of floats are in the order 0 1 4 5 2 3 6 7 (the
// 128-bit halves widen into the double vectors of values 0 1 4 5 and
// 2 3 6 7 as they are).
struct PhaseGroup {
    __m256 mn, mx, h, fold, ySign;                      // floats
    __m256d q[2], angle[2];                             // doubles
    unsigned apart;                                     // bit i: lane i
};

// The low (h = 0) or high four floats of v as doubles.
__attribute__((target("avx2,fma"), always_inline)) inline __m256d widenHalf(int h, const __m256& v) {
    return _mm256_cvtps_pd(_mm_loadu_ps(reinterpret_cast<const float*>(&v) + 4 * h));
}

// The float selects of the 8 interleaved (re, im) pairs at p.
__attribute__((target("avx2,fma"), always_inline)) inline void phaseParts8(const float* p, PhaseGroup& l) {
    const __m256 v0 = _mm256_loadu_ps(p), v1 = _mm256_loadu_ps(p + 8);
    const __m256 re = _mm256_shuffle_ps(v0, v1, 0x88), im = _mm256_shuffle_ps(v0, v1, 0xdd);
    const __m256 signMask = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(0x80000000u)));
    const __m256 ax = _mm256_andnot_ps(signMask, re), ay = _mm256_andnot_ps(signMask, im);
    const __m256 steep = _mm256_cmp_ps(ay, ax, _CMP_GT_OQ);
    // The smaller and larger part; where one is NaN, min returns x's and max
    // y's, so a NaN lands in mnf (x) or mxf (y) and fails its test below.
    const __m256 mnf = _mm256_min_ps(ay, ax), mxf = _mm256_max_ps(ax, ay);
    // Lanes whose parts are not normal and finite, or whose result lies
    // below 2^-125.
    l.apart = static_cast<unsigned>(_mm256_movemask_ps(
        _mm256_or_ps(_mm256_cmp_ps(mnf, _mm256_set1_ps(FLT_MIN), _CMP_NGE_UQ),
                     _mm256_cmp_ps(_mm256_mul_ps(mnf, _mm256_set1_ps(0x1p124f)), mxf, _CMP_NGT_UQ))));
    const __m256 high = _mm256_cmp_ps(_mm256_mul_ps(mnf, _mm256_set1_ps(0x1.3504f4p+1f)), mxf, _CMP_GT_OQ);
    const __m256 sign = _mm256_and_ps(_mm256_xor_ps(re, steep), signMask);
    // S mn, mx and S h, with h = 1 where the sum and difference quotient
    // runs, else 0 (see phaseQuotients8).
    l.mn = _mm256_xor_ps(mnf, sign);
    l.mx = mxf;
    l.h = _mm256_xor_ps(_mm256_and_ps(high, _mm256_set1_ps(1.f)), sign);
    // m - 2 (x >= 0) or 2 - m (x < 0): |m - 2| with the sign of -x.
    const __m256 m = _mm256_blendv_ps(_mm256_andnot_ps(steep, _mm256_set1_ps(2.f)), _mm256_set1_ps(1.f), high);
    l.fold = _mm256_or_ps(m, _mm256_andnot_ps(re, signMask));
    l.ySign = _mm256_and_ps(im, signMask);
}

// The quotients S q = (S mn - (S h) mx) / (mx + (S h)(S mn)), one rounding
// (each fused multiply-add forms its exact value: the product is 0 or a
// part, the result fits 27 bits).
__attribute__((target("avx2,fma"), always_inline)) inline void phaseQuotients8(PhaseGroup& l) {
    for (int h = 0; h < 2; ++h) {
        const __m256d mn = widenHalf(h, l.mn), mx = widenHalf(h, l.mx), sh = widenHalf(h, l.h);
        l.q[h] = _mm256_div_pd(_mm256_fnmadd_pd(sh, mx, mn), _mm256_fmadd_pd(sh, mn, mx));
    }
}

// ra = m pi/4 + (S q) P(z), the constant RN(m RN(pi/4)) formed here.
__attribute__((target("avx2,fma"), always_inline)) inline void phaseAngles8(PhaseGroup& l) {
    for (int h = 0; h < 2; ++h) {
        const __m256d q = l.q[h];
        const __m256d z = _mm256_mul_pd(q, q);
        __m256d p = _mm256_set1_pd(kAtanPoly[0]);
        for (int t = 1; t < 8; ++t) p = _mm256_fmadd_pd(z, p, _mm256_set1_pd(kAtanPoly[t]));
        const __m256d k = _mm256_fmadd_pd(widenHalf(h, l.fold), _mm256_set1_pd(zorv::dm::detail::kQuarterPi),
                                          _mm256_set1_pd(zorv::dm::detail::kHalfPi));
        l.angle[h] = _mm256_fmadd_pd(q, p, k);
    }
}

// All ones in the lanes (in the values' order) whose angle the low 29 bits
// of its double do not decide: those bits lie in [2^28 - 2^15, 2^28 + 2^15)
// when, shifted to the top and moved up by 2^18, they lie in
// [2^31, 2^31 + 2^19): as signed numbers, below INT_MIN + 2^19 (what wraps
// past 2^32 is small).
__attribute__((target("avx2,fma"), always_inline)) inline __m256i phaseNear8(const PhaseGroup& l) {
    const __m256 ra0 = _mm256_castpd_ps(l.angle[0]), ra1 = _mm256_castpd_ps(l.angle[1]);
    // The low 32 bits of the eight doubles, in the values' order.
    const __m256i low = _mm256_castps_si256(_mm256_shuffle_ps(ra0, ra1, 0x88));
    const __m256i u = _mm256_add_epi32(_mm256_slli_epi32(low, 3), _mm256_set1_epi32(1 << 18));
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(INT_MIN + (1 << 19)), u);
}

// The values of the group whose phase the kernel's function must give, bit
// i for value i.
__attribute__((target("avx2,fma"), always_inline)) inline unsigned phaseAgain8(const PhaseGroup& l) {
    const unsigned inOrder = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(phaseNear8(l))));
    const unsigned swapped = l.apart;
    // Bits 2, 3 of `swapped` are values 4, 5 and bits 4, 5 values 2, 3.
    return inOrder | (swapped & 0xc3u) | (swapped & 0x0cu) << 2 | (swapped & 0x30u) >> 2;
}

// o gets the 8 phases (times scale when `scaled`).
template <bool scaled>
__attribute__((target("avx2,fma"), always_inline)) inline void phaseStore8(const PhaseGroup& l, float* o,
                                                                            __m256 scale) {
    __m256 f = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(l.angle[0])), _mm256_cvtpd_ps(l.angle[1]), 1);
    f = _mm256_or_ps(f, l.ySign);
    if (scaled) f = _mm256_mul_ps(f, scale);
    _mm256_storeu_ps(o, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(f), 0xd8)));
}

// phaseRows in AVX2 lanes; a row's last values (fewer than eight) go
// through a copy padded with ones.
template <bool scaled>
__attribute__((target("avx2,fma"))) inline long long phaseRowsAvx2(const float* src, float* dst, int width,
                                                                   long long srcPitch, long long dstPitch, int y0,
                                                                   int y1, float scale) {
    constexpr int blockGroups = 16;
    const __m256 vscale = _mm256_set1_ps(scale);
    PhaseGroup lanes[blockGroups];
    long long slow = 0;
    for (int y = y0; y < y1; ++y) {
        const float* s = src + static_cast<long long>(y) * srcPitch;
        float* d = dst + static_cast<long long>(y) * dstPitch;
        for (int x0 = 0; x0 < width; x0 += 8 * blockGroups) {
            const int n = width - x0 < 8 * blockGroups ? width - x0 : 8 * blockGroups;
            // Groups of eight values, the last one of `rest` (1 to 7) where n is no multiple of 8.
            const int whole = n / 8, rest = n - 8 * whole, groups = whole + (rest != 0);
            const float* sb = s + 2 * static_cast<long long>(x0);
            float* db = d + x0;
            for (int g = 0; g < whole; ++g) phaseParts8(sb + 16 * g, lanes[g]);
            if (rest != 0) {
                float pairs[16];
                for (int i = 0; i < 16; ++i) pairs[i] = i < 2 * rest ? sb[16 * whole + i] : 1.f;
                phaseParts8(pairs, lanes[whole]);
            }
            for (int g = 0; g < groups; ++g) phaseQuotients8(lanes[g]);
            // The polynomial's pass reads no memory: the source of the
            // next block (in this row, or the next row's first) is fetched
            // into the cache meanwhile, a line (eight values) a group.
            const int nextX = x0 + 8 * blockGroups;
            const float* next = nextX < width ? s + 2 * static_cast<long long>(nextX)
                                              : (y + 1 < y1 ? s + srcPitch : nullptr);
            const int nextValues = next == nullptr ? 0 : (nextX < width ? width - nextX : width);
            const int fetched = nextValues >= 8 * groups ? groups : (nextValues + 7) / 8;
            int g = 0;
            for (; g < fetched; ++g) {
                _mm_prefetch(reinterpret_cast<const char*>(next + 16 * g), _MM_HINT_T0);
                phaseAngles8(lanes[g]);
            }
            for (; g < groups; ++g) phaseAngles8(lanes[g]);
            __m256i near = _mm256_setzero_si256();
            unsigned apart = 0;
            for (g = 0; g < whole; ++g) {
                phaseStore8<scaled>(lanes[g], db + 8 * g, vscale);
                near = _mm256_or_si256(near, phaseNear8(lanes[g]));
                apart |= lanes[g].apart;
            }
            if (rest != 0) {
                // The padding (pairs of ones: pi/4, whose double is far
                // from a midpoint) is neither stored nor marked.
                float out[8];
                phaseStore8<scaled>(lanes[whole], out, vscale);
                near = _mm256_or_si256(near, phaseNear8(lanes[whole]));
                apart |= lanes[whole].apart;
                for (int i = 0; i < rest; ++i) db[8 * whole + i] = out[i];
            }
            if (apart == 0 && _mm256_testz_si256(near, near)) continue;
            for (g = 0; g < groups; ++g) {
                unsigned again = phaseAgain8(lanes[g]);
                if (g == whole) again &= (1u << rest) - 1;
                slow += phaseAgain<scaled>(again, 8 * g, sb, db, scale);
            }
        }
    }
    return slow;
}

// The AVX2 lanes' steps for sixteen values at a time in 512-bit lanes, for
// processors with AVX-512 (where the compiler's loop over atan2Approx has no
// fused steps and runs its three folds apart).  Every value is computed as
// in the AVX2 lanes, with the same operations and roundings (their bound
// holds as it stands); only the bookkeeping differs: the lanes keep the
// values' order (the 256-bit halves widen into the doubles of values 0-7
// and 8-15), the tests give mask registers, the low 29 bits of each double
// are tested as they stand, and a row's last values (fewer than sixteen)
// are loaded and stored through a mask, the lanes past them pairs of ones
// (pi/4, far from a midpoint).
struct PhaseGroup16 {
    __m512 mn, mx, h, fold, ySign;                      // floats
    __m512d q[2], angle[2];                             // doubles
    unsigned apart;                                     // bit i: value i
};

#define ZORV_PHASE_WIDE_TARGET "arch=x86-64-v4"
// GCC 12's 512-bit intrinsics start from _mm512_undefined_* values, which
// its uninitialised-use analysis reports once they are inlined here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// The low (h = 0) or high eight floats of v as doubles.
__attribute__((target(ZORV_PHASE_WIDE_TARGET), always_inline)) inline __m512d widenHalf16(int h, const __m512& v) {
    return _mm512_cvtps_pd(h == 0 ? _mm512_castps512_ps256(v) : _mm512_extractf32x8_ps(v, 1));
}

// The float selects of the 16 interleaved (re, im) pairs at p, the first
// `count` of them read (the rest pairs of ones).
__attribute__((target(ZORV_PHASE_WIDE_TARGET), always_inline)) inline void phaseParts16(const float* p, int count,
                                                                                        PhaseGroup16& l) {
    const __m512 ones = _mm512_set1_ps(1.f);
    __m512 v0, v1;
    if (count >= 16) {
        v0 = _mm512_loadu_ps(p);
        v1 = _mm512_loadu_ps(p + 16);
    } else {
        const int n0 = count >= 8 ? 16 : count > 0 ? 2 * count : 0, n1 = count >= 8 ? 2 * count - 16 : 0;
        v0 = _mm512_mask_loadu_ps(ones, static_cast<__mmask16>((1u << n0) - 1), p);
        v1 = _mm512_mask_loadu_ps(ones, static_cast<__mmask16>((1u << n1) - 1), p + 16);
    }
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512 re = _mm512_permutex2var_ps(v0, even, v1);
    const __m512 im = _mm512_permutex2var_ps(v0, _mm512_add_epi32(even, _mm512_set1_epi32(1)), v1);
    const __m512i signMask = _mm512_set1_epi32(static_cast<int>(0x80000000u));
    const __m512 ax = _mm512_abs_ps(re), ay = _mm512_abs_ps(im);
    const __mmask16 steep = _mm512_cmp_ps_mask(ay, ax, _CMP_GT_OQ);
    // As in the AVX2 lanes: where one part is NaN, min gives x's and max
    // y's, so a NaN lands in mnf (x) or mxf (y) and fails its test below.
    const __m512 mnf = _mm512_min_ps(ay, ax), mxf = _mm512_max_ps(ax, ay);
    l.apart = static_cast<unsigned>(_mm512_cmp_ps_mask(mnf, _mm512_set1_ps(FLT_MIN), _CMP_NGE_UQ) |
                                    _mm512_cmp_ps_mask(_mm512_mul_ps(mnf, _mm512_set1_ps(0x1p124f)), mxf, _CMP_NGT_UQ));
    const __mmask16 high = _mm512_cmp_ps_mask(_mm512_mul_ps(mnf, _mm512_set1_ps(0x1.3504f4p+1f)), mxf, _CMP_GT_OQ);
    // The sign of x, flipped where the y axis is nearer.
    const __m512i reSign = _mm512_and_si512(_mm512_castps_si512(re), signMask);
    const __m512i sign = _mm512_mask_xor_epi32(reSign, steep, reSign, signMask);
    l.mn = _mm512_castsi512_ps(_mm512_xor_si512(_mm512_castps_si512(mnf), sign));
    l.mx = mxf;
    l.h = _mm512_castsi512_ps(_mm512_xor_si512(_mm512_maskz_mov_epi32(high, _mm512_castps_si512(ones)), sign));
    // m: 1 where high, else 0 where steep, else 2; with the sign of -x.
    const __m512 m = _mm512_mask_mov_ps(_mm512_maskz_mov_ps(static_cast<__mmask16>(~steep), _mm512_set1_ps(2.f)),
                                        high, ones);
    l.fold = _mm512_castsi512_ps(_mm512_or_si512(_mm512_castps_si512(m),
                                                 _mm512_andnot_si512(_mm512_castps_si512(re), signMask)));
    l.ySign = _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(im), signMask));
}

__attribute__((target(ZORV_PHASE_WIDE_TARGET), always_inline)) inline void phaseQuotients16(PhaseGroup16& l) {
    for (int h = 0; h < 2; ++h) {
        const __m512d mn = widenHalf16(h, l.mn), mx = widenHalf16(h, l.mx), sh = widenHalf16(h, l.h);
        l.q[h] = _mm512_div_pd(_mm512_fnmadd_pd(sh, mx, mn), _mm512_fmadd_pd(sh, mn, mx));
    }
}

__attribute__((target(ZORV_PHASE_WIDE_TARGET), always_inline)) inline void phaseAngles16(PhaseGroup16& l) {
    for (int h = 0; h < 2; ++h) {
        const __m512d q = l.q[h];
        const __m512d z = _mm512_mul_pd(q, q);
        __m512d p = _mm512_set1_pd(kAtanPoly[0]);
        for (int t = 1; t < 8; ++t) p = _mm512_fmadd_pd(z, p, _mm512_set1_pd(kAtanPoly[t]));
        const __m512d k = _mm512_fmadd_pd(widenHalf16(h, l.fold), _mm512_set1_pd(zorv::dm::detail::kQuarterPi),
                                          _mm512_set1_pd(zorv::dm::detail::kHalfPi));
        l.angle[h] = _mm512_fmadd_pd(q, p, k);
    }
}

// Bit i set where the low 29 bits of value i's double lie in
// [2^28 - 2^15, 2^28 + 2^15).
__attribute__((target(ZORV_PHASE_WIDE_TARGET), always_inline)) inline unsigned phaseNear16(const PhaseGroup16& l) {
    unsigned near = 0;
    for (int h = 0; h < 2; ++h) {
        const __m512i low = _mm512_and_si512(_mm512_castpd_si512(l.angle[h]), _mm512_set1_epi64(0x1fffffff));
        const __m512i off = _mm512_sub_epi64(low, _mm512_set1_epi64(0x10000000 - 0x8000));
        near |= static_cast<unsigned>(_mm512_cmplt_epu64_mask(off, _mm512_set1_epi64(0x10000))) << (8 * h);
    }
    return near;
}

// o gets the first `count` of the 16 phases (times scale when `scaled`).
template <bool scaled>
__attribute__((target(ZORV_PHASE_WIDE_TARGET), always_inline)) inline void phaseStore16(const PhaseGroup16& l,
                                                                                        float* o, int count,
                                                                                        __m512 scale) {
    __m512 f = _mm512_insertf32x8(_mm512_castps256_ps512(_mm512_cvtpd_ps(l.angle[0])), _mm512_cvtpd_ps(l.angle[1]), 1);
    f = _mm512_castsi512_ps(_mm512_or_si512(_mm512_castps_si512(f), _mm512_castps_si512(l.ySign)));
    if (scaled) f = _mm512_mul_ps(f, scale);
    if (count >= 16) _mm512_storeu_ps(o, f);
    else if (count > 0) _mm512_mask_storeu_ps(o, static_cast<__mmask16>((1u << count) - 1), f);
}

// phaseRows in 512-bit lanes, four groups of sixteen values a step, each
// step's groups side by side through every stage, held in registers (the
// stages of different groups overlap; the step's last groups may lie past
// the row, and load and store nothing).
template <bool scaled>
__attribute__((target(ZORV_PHASE_WIDE_TARGET))) inline long long phaseRowsAvx512(const float* src, float* dst,
                                                                               int width, long long srcPitch,
                                                                               long long dstPitch, int y0, int y1,
                                                                               float scale) {
    constexpr int stepGroups = 4;
    const __m512 vscale = _mm512_set1_ps(scale);
    long long slow = 0;
    for (int y = y0; y < y1; ++y) {
        const float* s = src + static_cast<long long>(y) * srcPitch;
        float* d = dst + static_cast<long long>(y) * dstPitch;
        for (int x0 = 0; x0 < width; x0 += 16 * stepGroups) {
            const int n = width - x0;
            const float* sb = s + 2 * static_cast<long long>(x0);
            float* db = d + x0;
            PhaseGroup16 l[stepGroups];
            for (int g = 0; g < stepGroups; ++g) phaseParts16(sb + 32 * g, n - 16 * g, l[g]);
            for (int g = 0; g < stepGroups; ++g) phaseQuotients16(l[g]);
            for (int g = 0; g < stepGroups; ++g) phaseAngles16(l[g]);
            unsigned again[stepGroups], marked = 0;
            for (int g = 0; g < stepGroups; ++g) {
                phaseStore16<scaled>(l[g], db + 16 * g, n - 16 * g, vscale);
                again[g] = phaseNear16(l[g]) | l[g].apart;
                marked |= again[g];
            }
            if (marked == 0) continue;
            for (int g = 0; g < stepGroups; ++g) {
                unsigned a = again[g];
                const int count = n - 16 * g;
                if (count < 16) a &= count <= 0 ? 0u : (1u << count) - 1;
                slow += phaseAgain<scaled>(a, 16 * g, sb, db, scale);
            }
        }
    }
    return slow;
}
#pragma GCC diagnostic pop
#undef ZORV_PHASE_WIDE_TARGET
#else
inline PhaseLanes phaseLanes() { return PhaseLanes::compiler; }
#endif

// Rows [y0, y1) of the phase of interleaved complex values (pitches in
// floats), each multiplied by `scale` when `scaled`, in the lanes `lanes`
// says.  Returns how many values were computed with the kernel's own
// function.
template <bool scaled>
ZORV_INLINE long long phaseRows(const float* src, float* dst, int width, long long srcPitch, long long dstPitch,
                                int y0, int y1, float scale, PhaseLanes lanes = phaseLanes()) {
#if defined(ZORV_PHASE_AVX2_LANES)
    if (lanes == PhaseLanes::avx2) return phaseRowsAvx2<scaled>(src, dst, width, srcPitch, dstPitch, y0, y1, scale);
    if (lanes == PhaseLanes::avx512)
        return phaseRowsAvx512<scaled>(src, dst, width, srcPitch, dstPitch, y0, y1, scale);
#else
    (void)lanes;
#endif
    constexpr int chunk = 512;
    unsigned char again[chunk];
    long long slow = 0;
    for (int y = y0; y < y1; ++y) {
        const float* s = src + static_cast<long long>(y) * srcPitch;
        float* d = dst + static_cast<long long>(y) * dstPitch;
        for (int x0 = 0; x0 < width; x0 += chunk) {
            const int n = width - x0 < chunk ? width - x0 : chunk;
            const float* __restrict p = s + 2 * static_cast<long long>(x0);
            float* __restrict o = d + x0;
            for (int i = 0; i < n; ++i) {
                const float a = atan2Approx(p[2 * i + 1], p[2 * i], again[i]);
                o[i] = scaled ? a * scale : a;
            }
            // Marks are rare: look at them eight at a time.
            for (int i = n; i % 8 != 0; ++i) again[i] = 0;
            for (int i0 = 0; i0 < n; i0 += 8) {
                std::uint64_t word;
                std::memcpy(&word, again + i0, sizeof word);
                if (word == 0) continue;
                for (int i = i0; i < i0 + 8 && i < n; ++i)
                    if (again[i]) {
                        const float a = zorv::dm::atan2(p[2 * i + 1], p[2 * i]);
                        o[i] = scaled ? a * scale : a;
                        ++slow;
                    }
            }
        }
    }
    return slow;
}

}  // namespace cpu
}  // namespace transforms
}  // namespace zorv

#endif  // !__CUDACC__
