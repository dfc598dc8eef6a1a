// The phase row body's approximation against the kernel's atan2: every value
// the row body writes must be zorv::dm::atan2's, whether its cheaper double
// evaluation decided the rounding or the kernel's function did.  The row
// body is called directly here (it reports how many values it computed with
// the kernel's function), and through fftGetProperty against the generic
// kernels on images of the same values.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <random>

#include "cu/ImageTransforms/phaseRows_cpu.h"
#include "identical.h"
#include "zorvit.h"

namespace {

using zorv::transforms::cpu::PhaseLanes;
using zorv::transforms::cpu::phaseRows;

// The row body's ways of running that this processor can run.
std::vector<PhaseLanes> testedLanes() {
    std::vector<PhaseLanes> out{PhaseLanes::compiler};
#if defined(ZORV_PHASE_AVX2_LANES)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) out.push_back(PhaseLanes::avx2);
    if (__builtin_cpu_supports("x86-64-v4")) out.push_back(PhaseLanes::avx512);
#endif
    return out;
}
const char* lanesName(PhaseLanes l) {
    return l == PhaseLanes::avx2 ? "AVX2 lanes" : l == PhaseLanes::avx512 ? "512-bit lanes" : "compiler's loop";
}

#if defined(__SANITIZE_ADDRESS__)
constexpr int kSweepBatches = 8;    // instrumented: 8 M pairs
#else
constexpr int kSweepBatches = 24;   // 24 M pairs
#endif
constexpr int kSweepWidth = 4096, kSweepHeight = 256;

std::uint32_t bitsOf(float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}
float floatOf(std::uint32_t u) {
    float v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

// Interleaved (re, im) pairs and the phase the row body gives them.
struct Pairs {
    std::vector<float> v;   // re, im, re, im, ...
    std::size_t size() const { return v.size() / 2; }
    void add(float re, float im) {
        v.push_back(re);
        v.push_back(im);
    }
};

// Runs the row body over the pairs as rows of `width` (the last row padded
// with ones) and expects each value to be the kernel's; returns how many
// the row body computed with the kernel's function.
long long expectKernelValues(const Pairs& pairs, int width, bool scaled, float scale, PhaseLanes lanes) {
    SCOPED_TRACE(lanesName(lanes));
    const int height = static_cast<int>((pairs.size() + width - 1) / width);
    std::vector<float> src(2 * static_cast<std::size_t>(width) * height, 1.f);
    std::copy(pairs.v.begin(), pairs.v.end(), src.begin());
    const long long dstPitch = width + 3;   // rows wider than the image
    std::vector<float> dst(static_cast<std::size_t>(dstPitch) * height, -7.f);
    const long long slow =
        scaled ? phaseRows<true>(src.data(), dst.data(), width, 2LL * width, dstPitch, 0, height, scale, lanes)
               : phaseRows<false>(src.data(), dst.data(), width, 2LL * width, dstPitch, 0, height, 1.f, lanes);
    long long wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float re = src[2 * (static_cast<std::size_t>(y) * width + x)];
            const float im = src[2 * (static_cast<std::size_t>(y) * width + x) + 1];
            const float a = zorv::dm::atan2(im, re);
            const float want = scaled ? a * scale : a;
            const float got = dst[static_cast<std::size_t>(y) * dstPitch + x];
            if (bitsOf(got) != bitsOf(want) && wrong++ < 5)
                ADD_FAILURE() << "atan2(" << std::hexfloat << im << ", " << re << "): " << got << ", kernel " << want
                              << std::defaultfloat;
            // The padding after each row stays untouched.
            if (x == width - 1) {
                EXPECT_EQ(-7.f, dst[static_cast<std::size_t>(y) * dstPitch + width]);
            }
        }
    EXPECT_EQ(0, wrong);
    return slow;
}

// The same in every way of running; returns how many values each computed
// with the kernel's function (the fewest).
long long expectKernelValues(const Pairs& pairs, int width, bool scaled, float scale = 1.f) {
    long long fewest = -1;
    for (PhaseLanes l : testedLanes()) {
        const long long slow = expectKernelValues(pairs, width, scaled, scale, l);
        if (fewest < 0 || slow < fewest) fewest = slow;
    }
    return fewest;
}

// A random normal float: random sign and significand, exponent in [lo, hi].
float randomNormal(std::mt19937_64& g, int lo, int hi) {
    const int e = lo + static_cast<int>(g() % static_cast<unsigned>(hi - lo + 1));
    const std::uint32_t m = static_cast<std::uint32_t>(g()) & 0x007fffffu;
    const std::uint32_t s = static_cast<std::uint32_t>(g() >> 40) & 0x80000000u;
    return floatOf(s | static_cast<std::uint32_t>(e + 127) << 23 | m);
}

// Random pairs in every quadrant: half with exponents drawn independently
// over the whole normal range (tiny and huge ratios, results flushed to
// zero), half within four binades of each other (every fold of the angle),
// one in 64 a part the kernel treats apart.
TEST(PhaseApprox, RandomSweepMatchesTheKernel) {
    std::mt19937_64 g(20261219);
    const float special[] = {0.f, -0.f, 1e-40f, -1e-40f, INFINITY, -INFINITY, NAN, FLT_MIN, -FLT_MAX, FLT_MAX};
    long long slow = 0, total = 0;
    for (int b = 0; b < kSweepBatches; ++b) {
        Pairs p;
        p.v.reserve(2 * static_cast<std::size_t>(kSweepWidth) * kSweepHeight);
        for (int i = 0; i < kSweepWidth * kSweepHeight; ++i) {
            float re, im;
            if (i % 2 == 0) {
                re = randomNormal(g, -126, 127);
                im = randomNormal(g, -126, 127);
            } else {
                const int e = -120 + static_cast<int>(g() % 240);
                re = randomNormal(g, e, e);
                im = randomNormal(g, e - 4, e + 4);
            }
            if (i % 64 == 7) (g() & 1 ? re : im) = special[g() % (sizeof special / sizeof special[0])];
            p.add(re, im);
        }
        slow += expectKernelValues(p, kSweepWidth, b % 4 == 3, 1.f / 1080);
        total += static_cast<long long>(p.size());
        if (HasFailure()) break;
    }
    // The specials (1/64) and the flushed results of independent exponents
    // go the kernel's way; the cheaper evaluation decides nearly all others.
    EXPECT_LT(slow, total / 10) << slow << " of " << total;
}

// Pairs on and next to the axes and the diagonals, ratios next to
// tan(pi/8) (where the evaluation switches its argument), next to 1, tiny
// and huge ratios around the smallest normal float result and around the
// ratios below which the AVX2 lanes leave a pair to the kernel, in all four
// quadrants, and every combination of zeros, subnormals, infinities and NaN.
Pairs structuredPairs() {
    Pairs p;
    const float scales[] = {FLT_MIN, 0x1p-100f, 0x1p-20f, 1.f, 3.f, 0x1p40f, 0x1p100f, FLT_MAX};
    const float ratios[] = {1.f,         0x1.fffffep-1f, 0x1.000002p+0f, 0x1.a82798p-2f, 0x1.a8279ap-2f, 0x1.a82796p-2f,
                            0x1p-126f,   0x1.000002p-126f, 0x1.fffffep-127f, 0x1p-24f, 0x1p-100f, 0x1p-60f,
                            0.5f,        0.1f,           0x1p+24f,       0x1p+100f};
    for (float s : scales)
        for (float r : ratios)
            for (int q = 0; q < 4; ++q) {
                const float re = s * ((q & 1) ? -1.f : 1.f);
                const float im = s * r * ((q & 2) ? -1.f : 1.f);
                if (std::isfinite(im) && std::fabs(im) >= FLT_MIN) {
                    p.add(re, im);
                    p.add(im, re);   // the other side of the diagonal
                }
            }
    // Every pair of the values the kernel treats apart, and with normal ones.
    const float apart[] = {0.f, -0.f, 1e-40f, -1e-40f, INFINITY, -INFINITY, NAN, FLT_MIN, -FLT_MAX, 1.f, -3.f};
    for (float re : apart)
        for (float im : apart) p.add(re, im);
    // Smallest results: |y| / |x| at 2^-126 and a unit of y's last place
    // either side (the kernel flushes results below 2^-126 to zero), over
    // several binades of x.
    for (int e = 0; e < 127; e += 7)
        for (std::uint32_t m : {0x1u, 0x400000u, 0x7ffffeu})
            for (std::uint32_t my : {m - 1, m, m + 1}) {
                const float x = floatOf(static_cast<std::uint32_t>(e + 127) << 23 | m);
                const float y = floatOf(static_cast<std::uint32_t>(e + 1) << 23 | my);
                p.add(x, y);
                p.add(-x, -y);
            }
    // Ratios at 2^-125 and 2^-124 and a unit either side (the AVX2 lanes
    // leave the pairs with |y| 2^124 <= |x| to the kernel), and the smaller
    // part at 16 and below, where that product overflows, against the
    // largest floats, on either side of the diagonal and in every quadrant.
    for (int e = -1; e < 128; e += 9)
        for (int r : {-125, -124})
            for (std::uint32_t m : {0x0u, 0x1u, 0x5a5a5au, 0x7fffffu}) {
                const float x = floatOf(static_cast<std::uint32_t>(e + 127) << 23 | m);
                const float y = std::ldexp(x, r);
                if (!(y >= FLT_MIN)) continue;
                for (float yy : {std::nextafter(y, 0.f), y, std::nextafter(y, INFINITY)})
                    for (int q = 0; q < 4; ++q) {
                        const float sx = (q & 1) ? -x : x, sy = (q & 2) ? -yy : yy;
                        p.add(sx, sy);
                        p.add(sy, sx);
                    }
            }
    for (float mn : {16.f, 0x1.fffffep3f, 0x1.000002p4f, 8.f, 32.f})
        for (float mx : {FLT_MAX, 0x1.fffffcp127f, 0x1p127f, INFINITY})
            for (int q = 0; q < 4; ++q) {
                const float sx = (q & 1) ? -mx : mx, sy = (q & 2) ? -mn : mn;
                p.add(sx, sy);
                p.add(sy, sx);
            }
    return p;
}

TEST(PhaseApprox, AxesDiagonalsAndExtremeRatios) {
    const Pairs p = structuredPairs();
    expectKernelValues(p, 17, false);
    expectKernelValues(p, 5, true, 1.f / 61);
}

// Pairs whose angle lies within 2^-42 (relative) of a midpoint between two
// floats: the cheaper evaluation cannot decide their rounding, and every one
// must go the kernel's way.  For a midpoint m, x runs over consecutive
// floats and y = x tan(m) rounded; about one x in 2^17 lands that close.
Pairs nearMidpointPairs(int midpoints, int tries) {
    Pairs p;
    std::mt19937_64 g(7);
    for (int k = 0; k < midpoints; ++k) {
        // A float in (0, pi), from tiny angles to near pi, and the midpoint above it.
        const float f = k % 4 == 0 ? randomNormal(g, -120, -2) : std::fabs(randomNormal(g, -2, 0)) * 1.5f;
        if (!(f > 0.f && f < 3.14159f)) continue;
        const double m = (static_cast<double>(f) + static_cast<double>(std::nextafter(f, 4.f))) / 2;
        const double tanM = std::tan(m);
        const float sx = m < 1.5707963267948966 ? 1.f : -1.f;
        for (int i = 0; i < tries; ++i) {
            const float x = sx * floatOf(0x3f800000u + static_cast<std::uint32_t>(i) * 5u + static_cast<std::uint32_t>(k));
            const float y = static_cast<float>(static_cast<double>(x) * tanM);
            if (!(y >= FLT_MIN)) continue;
            const double r = std::atan2(static_cast<double>(y), static_cast<double>(x));
            if (std::fabs(r - m) < 0x1p-42 * m) {
                p.add(x, y);
                p.add(x, -y);   // the mirror below the x axis, -m
            }
        }
    }
    return p;
}

TEST(PhaseApprox, NearFloatMidpointsGoTheKernelsWay) {
#if defined(__SANITIZE_ADDRESS__)
    const Pairs p = nearMidpointPairs(24, 1 << 18);
#else
    const Pairs p = nearMidpointPairs(96, 1 << 18);
#endif
    ASSERT_GE(p.size(), 16u);
    // One pair per row: each must be computed with the kernel's function.
    EXPECT_EQ(static_cast<long long>(p.size()), expectKernelValues(p, 1, false));
    EXPECT_EQ(static_cast<long long>(p.size()), expectKernelValues(p, 1, true, 1.f / 3));
    // Whole rows of them: whole vectors of eight, and a row's last few.
    EXPECT_EQ(static_cast<long long>(p.size()), expectKernelValues(p, 8, false));
    EXPECT_EQ(static_cast<long long>(p.size()), expectKernelValues(p, 13, true, 1.f / 3));
    // Among others in longer rows too.
    Pairs mixed = structuredPairs();
    mixed.v.insert(mixed.v.end(), p.v.begin(), p.v.end());
    EXPECT_LE(static_cast<long long>(p.size()), expectKernelValues(mixed, 97, false));
}

// Each value the kernel treats apart, as either part, at each position of
// a row among random normal pairs: every lane of whole vectors and of a
// row's last few values, in each way of running, so the lanes marked for
// the kernel's function are the values' own.  A value next to a float
// midpoint goes the same way.  Rows of 29 (three vectors of eight and five,
// every position) and of 269 (the AVX2 lanes' blocks of 128 values: two
// whole ones and one of a vector and five; the 512-bit lanes' steps of 64:
// four whole ones and one of 13; the positions at the start and end of each
// step), so a marked lane is found in whichever block, step and group it
// lies, with the other lanes of its block left as computed.
TEST(PhaseApprox, EveryLanePositionGoesTheKernelsWay) {
    const float apart[] = {0.f, -0.f, 1e-40f, -1e-40f, INFINITY, -INFINITY, NAN, -NAN, FLT_MAX};
    const Pairs near = nearMidpointPairs(8, 1 << 18);
    ASSERT_GE(near.size(), 1u);
    struct Case {
        int width;
        std::vector<int> positions;   // empty: every position
    };
    std::vector<int> blockEdges;
    for (int at = 0; at < 269; ++at)
        if (at % 64 < 9 || at % 64 > 55 || at > 255) blockEdges.push_back(at);
    for (const Case& c : {Case{29, {}}, Case{269, blockEdges}}) {
        SCOPED_TRACE(c.width);
        std::vector<int> positions = c.positions;
        if (positions.empty())
            for (int at = 0; at < c.width; ++at) positions.push_back(at);
        std::mt19937_64 g(29);
        const int width = c.width;
        Pairs p;
        long long marked = 0;
        const int kinds = 2 * static_cast<int>(sizeof apart / sizeof apart[0]) + 1;
        for (int k = 0; k < kinds; ++k)
            for (int at : positions) {
                for (int x = 0; x < width; ++x) {
                    float re = randomNormal(g, -20, 20), im = randomNormal(g, -20, 20);
                    if (x == at) {
                        if (k == kinds - 1) {
                            re = near.v[2 * (at % near.size())];
                            im = near.v[2 * (at % near.size()) + 1];
                        } else {
                            // FLT_MAX with a part of its size: finite, normal,
                            // and computed by the cheaper evaluation.
                            float& part = k % 2 ? im : re;
                            part = apart[k / 2];
                            if (part == FLT_MAX) (k % 2 ? re : im) = -0x1p127f;
                            else ++marked;
                        }
                        if (k == kinds - 1) ++marked;
                    }
                    p.add(re, im);
                }
            }
        EXPECT_LE(marked, expectKernelValues(p, width, false));
        EXPECT_LE(marked, expectKernelValues(p, width, true, 1.f / 7));
    }
}

// The same values through fftGetProperty, specialised against the generic
// kernels, plain and scaled, at odd widths and explicit pitches: a small
// image, and a 4 MB result of the caller's pitch whose rows start on 32
// bytes in turn with rows that do not.
struct PhaseApproxImages : zorvtest::Specialised {};

TEST_F(PhaseApproxImages, MatchTheGenericKernels) {
    struct Case {
        int width, minHeight, dstPitch;   // dstPitch 0: the result's own
    };
    for (const Case& c : {Case{97, 300, 0}, Case{1031, 1020, 4 * 1031 + 20}}) {
        SCOPED_TRACE(c.width);
        Pairs p = structuredPairs();
        const Pairs near = nearMidpointPairs(8, 1 << 18);
        p.v.insert(p.v.end(), near.v.begin(), near.v.end());
        std::mt19937_64 g(11);
        while (p.size() % c.width != 0 || p.size() < static_cast<std::size_t>(c.width) * c.minHeight)
            p.add(randomNormal(g, -126, 127), randomNormal(g, -126, 127));
        const int width = c.width, height = static_cast<int>(p.size() / width);
        ZorvImage src;
        ASSERT_EQ(ZORV_SUCCESS, src.create(width, height, 8 * width + 40, 32, 2));
        zorvtest::put(src, p.v.data());
        for (ZorvFFTProp prop : {ZORV_FFT_PHASE, ZORV_FFT_SCALED_PHASE}) {
            ZorvImage out;
            const identical::Results r = identical::bothWays([&] {
                out.release();
                if (c.dstPitch != 0) {
                    EXPECT_EQ(ZORV_SUCCESS, out.create(width, height, c.dstPitch, 32, 1));
                    EXPECT_EQ(ZORV_32FC1, out.type());
                }
                EXPECT_EQ(ZORV_SUCCESS, zorv::imageTransforms::fftGetProperty(src, out, prop, ZorvStream()));
                return std::vector<ZorvImage*>{&out};
            });
            identical::expectIdentical(r);
        }
    }
}

}  // namespace
