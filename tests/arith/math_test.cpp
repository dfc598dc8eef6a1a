// Single-input mathematics: each function on each source type against the
// C library, the rounding and NaN rows, and the destination rules.
#include <cmath>
#include <limits>

#include "arithTest.h"

using namespace arithtest;

namespace {

using Fn = ZorvStatus (*)(const ZorvImage&, ZorvImage&, const ZorvStream&);

// Only one and three channels are told apart: 16UC1 gives 32FC1, and any count other than one
// gives 32FC3. A source with two or four channels would need a branch of its own.
ZorvType floatOf(ZorvType t) { return channelsOf(t) == 1 ? ZORV_32FC1 : ZORV_32FC3; }

// Non-negative samples for the roots and logarithms, negative ones too for
// the float sources of cbrt and exp.
std::vector<double> inputs(ZorvType t, unsigned seed, bool negatives) {
    // Integer samples pass through unchanged, so the negatives flag matters for float types alone.
    std::vector<double> s = samples(t, seed);
    if (isFloat(t))
        for (std::size_t i = 0; i < s.size(); ++i) {
            // Rounding to float here means the float image holds exactly the value that the
            // expected result is later computed from, so the tolerances need not cover an input
            // conversion error.
            s[i] = static_cast<float>(s[i] / 100.0);   // [-10, 10]
            if (!negatives) s[i] = std::fabs(s[i]);
        }
    return s;
}

// exp and pow go through base-2 exponential and logarithm: the exponent
// x * log2(e) (or p * log2(v)) carries a relative rounding error of about
// 2^-23 (two roundings), an absolute error of |exponent| * 2^-23 that the
// exponential turns into a relative error of |exponent| * ln 2 * 2^-23 in
// the result (below 4e-6 for exponents up to 40), plus the exponential's own
// last-place error.
double expTolerance(double want, double exponent) {
    // 0.6931 is ln 2 and 1.2e-7 lies just above 2^-23; the fixed 2.4e-7 keeps about two such steps
    // when the exponent is near 0. For an exponent of 10 the relative bound is 8.3e-7 + 2.4e-7,
    // about 1.07e-6. The bound scales with the expected value, so an expected 0 must be met
    // exactly.
    return std::fabs(want) * (std::fabs(exponent) * 0.6931 * 1.2e-7 + 2.4e-7);
}

// Runs three functions per type on one shared stream. cbrt also gets the negative float inputs,
// while sqrt gets the non-negative set, because a negative root is NaN and has its own row in the
// exact table.
TEST(SingleInput, ExpSqrtCbrtOnEverySourceType) {
    const ZorvType types[] = {ZORV_8UC1, ZORV_8UC3, ZORV_16UC1, ZORV_16UC3, ZORV_32FC1, ZORV_32FC3};
    for (ZorvType t : types) {
        SCOPED_TRACE(typeName(t));
        const std::vector<double> sx = inputs(t, 41, true), sr = inputs(t, 42, false);
        ZorvImage x = make(t, sx), r = make(t, sr), e, q, c;
        ZorvStream stream(true);
        // exp of integers overflows past 88: keep those rows in range.
        std::vector<double> small(sx);
        // The remainder maps both 255 and 65535 to 15, and no integer input reaches 80. Float
        // inputs already lie within [-10, 10] and stay as they are.
        for (double& v : small) v = isFloat(t) ? v : std::fmod(v, 80.0);
        ZorvImage xs = make(t, small);
        ASSERT_EQ(al::exp(xs, e, stream), ZORV_SUCCESS);
        ASSERT_EQ(al::sqrt(r, q, stream), ZORV_SUCCESS);
        ASSERT_EQ(al::cbrt(x, c, stream), ZORV_SUCCESS);
        for (const ZorvImage* d : {&e, &q, &c}) EXPECT_EQ(d->type(), floatOf(t));
        // The destination types are checked before this point, since creation has to be finished
        // when each call returns. The pixels are compared only after the stream has completed its
        // work.
        stream.sync();
        const std::vector<double> ge = read(e), gq = read(q), gc = read(c);
        for (std::size_t i = 0; i < sx.size(); ++i) {
            const float v = static_cast<float>(small[i]);
            const double want = std::exp(static_cast<double>(v));
            // 1.4427 is log2(e), which turns v into the base-2 exponent the tolerance expects. The
            // largest integer input, 79, gives an exponent of about 114 and a relative bound near
            // 9.7e-6.
            ASSERT_NEAR(ge[i], want, expTolerance(want, v * 1.4427)) << "exp " << v;
            // The square root must match exactly: the cast selects the float overload, so the
            // expected value is rounded once, to float, and not computed in double.
            ASSERT_EQ(gq[i], std::sqrt(static_cast<float>(sr[i]))) << "sqrt " << sr[i];
            // cbrt: within two units in the last place of the true root.
            const double root = std::cbrt(sx[i]);
            // The bound is relative, so a zero input has zero tolerance and its root must be
            // exactly 0.
            ASSERT_NEAR(gc[i], root, std::fabs(root) * 2.4e-7) << "cbrt " << sx[i];
        }
    }
}

// Bases are kept non-negative because the method takes log2 of the base. The powers cover a
// square, a root, a reciprocal and a fraction that no float holds exactly.
TEST(SingleInput, PowThroughBase2) {
    const ZorvType types[] = {ZORV_8UC1, ZORV_8UC3, ZORV_16UC1, ZORV_16UC3, ZORV_32FC1, ZORV_32FC3};
    for (ZorvType t : types)
        for (double p : {2.0, 0.5, -1.0, 1.0 / 3.0}) {
            SCOPED_TRACE(typeName(t) + " ^ " + std::to_string(p));
            std::vector<double> s = inputs(t, 43, false);
            for (double& v : s)
                if (v == 0) v = 1;   // zero bases have rows of their own below
            ZorvImage a = make(t, s), d;
            ASSERT_EQ(al::pow(a, p, d, ZorvStream()), ZORV_SUCCESS);
            ASSERT_EQ(d.type(), floatOf(t));
            const std::vector<double> got = read(d);
            for (std::size_t i = 0; i < s.size(); ++i) {
                // The reference raises to the power as rounded to float, so 1/3 is compared as
                // about 0.33333334. Otherwise the rounding of the power would count as an error of
                // the result.
                const float pf = static_cast<float>(p);
                const double want = std::pow(s[i], static_cast<double>(pf));
                // The exponent is p * log2(v): for 65535 squared it is about 32, which gives a
                // relative bound near 2.9e-6.
                ASSERT_NEAR(got[i], want, expTolerance(want, pf * std::log2(s[i]))) << s[i];
            }
        }
}

// The rows of the table with exact results, NaN and infinities.
TEST(SingleInput, ExactNaNAndInfiniteRows) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        double v, power, want;
    };
    // These rows follow from 2^(p * log2(v)), not from std::pow. log2(-2) is NaN, so (-2)^2 is NaN
    // and not 4. log2(0) is -inf, so power 2 gives 2^-inf = 0, power -1 gives inf, and power 0
    // gives 0 * -inf = NaN where std::pow returns 1. The power 1e-300 becomes 0 as a float, so 5
    // gives 2^0 = 1.
    const Case powCases[] = {{"negative base", -2.0, 2.0, nan},  {"zero, positive power", 0.0, 2.0, 0.0},
                             {"zero, negative power", 0.0, -1.0, inf}, {"zero, power 0", 0.0, 0.0, nan},
                             {"one", 1.0, 7.5, 1.0},              {"tiny power", 5.0, 1e-300, 1.0}};
    for (const Case& c : powCases) {
        SCOPED_TRACE(c.what);
        ZorvImage a = make(ZORV_32FC1, std::vector<double>(W * H, c.v)), d;
        ASSERT_EQ(al::pow(a, c.power, d, ZorvStream()), ZORV_SUCCESS);
        // NaN is unequal to itself, so the NaN rows could not pass a plain equality check.
        for (double g : read(d)) ASSERT_TRUE(same(g, c.want)) << g;
    }
    struct One {
        const char* what;
        Fn fn;
        double v, want;
    };
    // Ties in round go to the even neighbour: 0.5 gives 0, 1.5 and 2.5 both give 2, 3.5 gives 4
    // and -2.5 gives -2. e^100 is about 2.7e43, above the largest float of about 3.4e38, so it is
    // stored as infinity.
    const One cases[] = {
        {"sqrt -1", al::sqrt, -1.0, nan},  {"sqrt 16", al::sqrt, 16.0, 4.0},     {"cbrt -8", al::cbrt, -8.0, -2.0},
        {"cbrt 27", al::cbrt, 27.0, 3.0},  {"cbrt 0", al::cbrt, 0.0, 0.0},       {"cbrt inf", al::cbrt, inf, inf},
        {"cbrt -inf", al::cbrt, -inf, -inf}, {"exp 0", al::exp, 0.0, 1.0},        {"exp -inf", al::exp, -inf, 0.0},
        {"exp 100", al::exp, 100.0, inf},  {"round 0.5", al::round, 0.5, 0.0},   {"round 1.5", al::round, 1.5, 2.0},
        {"round 2.5", al::round, 2.5, 2.0}, {"round 3.5", al::round, 3.5, 4.0},  {"round -2.5", al::round, -2.5, -2.0},
        {"round 2.6", al::round, 2.6, 3.0}, {"floor -0.5", al::floor, -0.5, -1.0}, {"floor 2.999", al::floor, 2.999, 2.0},
        {"ceil 1.2", al::ceil, 1.2, 2.0},  {"ceil -0.5", al::ceil, -0.5, -0.0},  {"abs -3.5", al::abs, -3.5, 3.5},
        {"abs nan", al::abs, nan, nan},    {"round nan", al::round, nan, nan},   {"floor inf", al::floor, inf, inf},
    };
    for (const One& c : cases) {
        SCOPED_TRACE(c.what);
        ZorvImage a = make(ZORV_32FC1, std::vector<double>(W * H, c.v)), d;
        ASSERT_EQ(c.fn(a, d, ZorvStream()), ZORV_SUCCESS);
        for (double g : read(d)) ASSERT_TRUE(same(g, c.want)) << g;
    }
    // ceil(-0.5) is -0.0 and abs(-0.0) is +0.0.
    ZorvImage m = make(ZORV_32FC1, std::vector<double>(W * H, -0.5)), c, z = make(ZORV_32FC1, std::vector<double>(W * H, -0.0)), za;
    ASSERT_EQ(al::ceil(m, c, ZorvStream()), ZORV_SUCCESS);
    ASSERT_EQ(al::abs(z, za, ZorvStream()), ZORV_SUCCESS);
    // -0.0 and 0.0 compare equal, so only the sign bit can tell the two results apart.
    for (double g : read(c)) ASSERT_TRUE(std::signbit(g));
    for (double g : read(za)) ASSERT_FALSE(std::signbit(g));
}

TEST(SingleInput, RoundingMatchesTheCLibrary) {
    for (ZorvType t : {ZORV_32FC1, ZORV_32FC3}) {
        std::vector<double> s = samples(t, 44);
        // The step of 4 shares no factor with 3, so in a three-channel image the halfway values at
        // 0, 4, 8 and so on reach every channel.
        for (std::size_t i = 0; i < s.size(); i += 4) s[i] = std::floor(s[i]) + 0.5;   // halfway cases
        ZorvImage a = make(t, s), f, c, r;
        ASSERT_EQ(al::floor(a, f, ZorvStream()), ZORV_SUCCESS);
        ASSERT_EQ(al::ceil(a, c, ZorvStream()), ZORV_SUCCESS);
        ASSERT_EQ(al::round(a, r, ZorvStream()), ZORV_SUCCESS);
        const std::vector<double> gf = read(f), gc = read(c), gr = read(r);
        for (std::size_t i = 0; i < s.size(); ++i) {
            const float v = static_cast<float>(s[i]);
            ASSERT_EQ(gf[i], std::floor(v));
            ASSERT_EQ(gc[i], std::ceil(v));
            // nearbyint follows the current rounding mode, by default ties to even, so 2.5 gives
            // 2. std::round would give 3 and does not fit as a reference here.
            ASSERT_EQ(gr[i], std::nearbyint(v)) << v;
        }
    }
}

TEST(SingleInput, AbsKeepsTheSourceType) {
    for (ZorvType t : {ZORV_8UC1, ZORV_8UC3, ZORV_16UC1, ZORV_16UC3, ZORV_32FC1, ZORV_32FC3}) {
        SCOPED_TRACE(typeName(t));
        const std::vector<double> s = samples(t, 45);
        ZorvImage a = make(t, s), d;
        ASSERT_EQ(al::abs(a, d, ZorvStream()), ZORV_SUCCESS);
        ASSERT_EQ(d.type(), t);
        const std::vector<double> got = read(d);
        // The expected value is not cast to float, so this relies on samples() yielding values
        // that a float holds exactly.
        for (std::size_t i = 0; i < s.size(); ++i) ASSERT_EQ(got[i], std::fabs(s[i]));
        // The source is overwritten, but abs of an absolute value changes nothing, so the earlier
        // result stays the right expectation.
        ASSERT_EQ(al::abs(a, a, ZorvStream()), ZORV_SUCCESS);   // in place
        EXPECT_EQ(read(a), got);
    }
}

TEST(SingleInput, DestinationRules) {
    ZorvImage empty, d;
    EXPECT_EQ(al::sqrt(empty, d, ZorvStream()), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(al::pow(empty, 2.0, d, ZorvStream()), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_FALSE(d.isInitialized());

    ZorvImage u8(W, H, ZORV_8UC1), u16c3(W, H, ZORV_16UC3), f1(W, H, ZORV_32FC1);
    // One row is one call: dst and dstWidth describe the destination before it, after its type
    // once the call has returned. The type is checked on refusals too.
    struct Case {
        const char* what;
        Fn fn;
        const ZorvImage* src;
        ZorvType dst;    // ZORV_NO_TYPE: unallocated
        int dstWidth;
        ZorvStatus status;
        ZorvType after;
    };
    // Rows that break two rules at once pin the order of the checks: a 16UC1 destination that is
    // also one pixel too wide reports the depth, not the size. floor of an 8-bit image depends on
    // the destination's state: an empty one is created as 8UC1 and the mode error returned, while
    // an existing 8UC1 gives the depth error. abs reports a wrong width and a wrong type with the
    // same status.
    const Case cases[] = {
        {"exp creates float", al::exp, &u16c3, ZORV_NO_TYPE, W, ZORV_SUCCESS, ZORV_32FC3},
        {"sqrt into 8-bit", al::sqrt, &u8, ZORV_8UC1, W, ZORV_DEPTH_NOT_SUPPORTED_ERROR, ZORV_8UC1},
        {"channels first", al::sqrt, &u8, ZORV_32FC3, W, ZORV_NOT_SUPPORTED_MODE_ERROR, ZORV_32FC3},
        {"then type", al::cbrt, &u8, ZORV_16UC1, W + 1, ZORV_DEPTH_NOT_SUPPORTED_ERROR, ZORV_16UC1},
        {"then size", al::exp, &u8, ZORV_32FC1, W + 1, ZORV_NOT_SUPPORTED_MODE_ERROR, ZORV_32FC1},
        {"float four channels", al::sqrt, &u8, ZORV_32FC4, W, ZORV_NOT_SUPPORTED_MODE_ERROR, ZORV_32FC4},
        {"floor of 8-bit", al::floor, &u8, ZORV_NO_TYPE, W, ZORV_NOT_SUPPORTED_MODE_ERROR, ZORV_8UC1},
        {"floor again", al::floor, &u8, ZORV_8UC1, W, ZORV_DEPTH_NOT_SUPPORTED_ERROR, ZORV_8UC1},
        {"round of float", al::round, &f1, ZORV_NO_TYPE, W, ZORV_SUCCESS, ZORV_32FC1},
        {"ceil of 8-bit into float", al::ceil, &u8, ZORV_32FC1, W, ZORV_NOT_SUPPORTED_MODE_ERROR, ZORV_32FC1},
        {"abs other width", al::abs, &u8, ZORV_8UC1, W + 1, ZORV_NOT_SUPPORTED_MODE_ERROR, ZORV_8UC1},
        {"abs other type", al::abs, &u8, ZORV_16UC1, W, ZORV_NOT_SUPPORTED_MODE_ERROR, ZORV_16UC1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZorvImage out;
        // Without this step the image stays empty, which is what makes the function create it.
        if (c.dst != ZORV_NO_TYPE) {
            ASSERT_EQ(out.create(c.dstWidth, H, c.dst), ZORV_SUCCESS);
        }
        EXPECT_EQ(c.fn(*c.src, out, ZorvStream()), c.status);
        EXPECT_EQ(out.type(), c.after);
    }
    // pow follows the same rules.
    ZorvImage p(W, H, ZORV_8UC1);
    EXPECT_EQ(al::pow(u8, 2.0, p, ZorvStream()), ZORV_DEPTH_NOT_SUPPORTED_ERROR);
    ZorvImage s16(W, H, ZORV_16SC1), q;
    EXPECT_EQ(al::pow(s16, 2.0, q, ZorvStream()), ZORV_NOT_SUPPORTED_MODE_ERROR);
    // The float destination is created before the signed source is refused, so a caller finds an
    // allocated image after the error.
    EXPECT_EQ(q.type(), ZORV_32FC1);
}

// Float outputs take their own pitch; abs shares the source's and refuses
// another; in place on a float image.
TEST(SingleInput, PitchesAndInPlace) {
    const std::vector<double> s = samples(ZORV_16UC1, 46);
    ZorvImage a = make(ZORV_16UC1, s);
    ZorvImage d(W, H, W * 4 + 320, 32, 1);
    // The marker bytes show any write past the W * 4 bytes of a row.
    fillRaw(d, 0xAB);
    ASSERT_EQ(al::sqrt(a, d, ZorvStream()), ZORV_SUCCESS);
    const std::vector<double> g = read(d);
    for (std::size_t i = 0; i < s.size(); ++i) ASSERT_EQ(g[i], std::sqrt(static_cast<float>(s[i])));
    EXPECT_TRUE(paddingIntact(d, 0xAB));
    ZorvImage padded(W, H, a.pitch() + 64, 16, 1);
    // Size and type match the source here, so the pitch is the sole cause of the refusal.
    EXPECT_EQ(al::abs(a, padded, ZorvStream()), ZORV_NOT_SUPPORTED_MODE_ERROR);

    const std::vector<double> f = samples(ZORV_32FC3, 47);
    ZorvImage x = make(ZORV_32FC3, f);
    ASSERT_EQ(al::floor(x, x, ZorvStream()), ZORV_SUCCESS);
    const std::vector<double> gx = read(x);
    // x now holds the results, so the expected values come from f, the copy of the samples in host
    // memory.
    for (std::size_t i = 0; i < f.size(); ++i) ASSERT_EQ(gx[i], std::floor(static_cast<float>(f[i])));
}

}  // namespace
