// The kernel maths of zorv::dm against glibc's float functions: a dense set
// of floats (every float with ZORV_KMATH_EXHAUSTIVE=1) for the one-argument
// functions, a dense set of pairs for atan2.  The bound
// is 1 ulp: both are within about half an ulp of the exact value (ours
// rounds a double result with an error below 2^-50 once, glibc's are nearly
// correctly rounded), so they can differ by one rounding at most.  As in
// kernels, subnormal arguments and results are zeros here: the reference is
// glibc's value at the flushed argument, flushed.  The CPU backend's phase
// rows are compared with the kernel's atan2 bit for bit on the same pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cu/ImageTransforms/phaseRows_cpu.h"
#include "support/zorvTest.h"
#include "zorvKernel.h"
#include "zorvit.h"

namespace {

std::uint32_t bits(float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}
float fromBits(std::uint32_t u) {
    float v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}
float flush(float v) { return std::fabs(v) < FLT_MIN ? std::copysign(0.f, v) : v; }

// Distance in ulps on the ordered line of floats; a zero's sign counts.
long long ulps(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : 1LL << 40;
    if (a == 0.f && b == 0.f) return std::signbit(a) == std::signbit(b) ? 0 : 1LL << 40;
    auto key = [](float f) {
        const std::uint32_t u = bits(f);
        return (u & 0x80000000u) ? -static_cast<long long>(u & 0x7fffffffu) : static_cast<long long>(u);
    };
    const long long d = key(a) - key(b);
    return d < 0 ? -d : d;
}

// A cheap, well-mixed hash of an index (splitmix64's finaliser).
std::uint64_t mix(std::uint64_t z) {
    z += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

int workers() {
    const unsigned n = std::thread::hardware_concurrency();
    return static_cast<int>(std::max(1u, std::min(n, 8u)));
}

struct Worst {
    long long ulps = 0;
    std::uint64_t count = 0;   // results more than 1 ulp away
    std::string first;
};

// Runs check(i) for i in [0, n) on several threads; check returns the ulp
// distance and describes a case on request.
template <typename Check, typename Describe>
Worst sweep(std::uint64_t n, const Check& check, const Describe& describe) {
    const int t = workers();
    std::vector<Worst> w(t);
    std::vector<std::thread> pool;
    for (int k = 0; k < t; ++k)
        pool.emplace_back([&, k] {
            Worst& me = w[k];
            const std::uint64_t lo = n * k / t, hi = n * (k + 1) / t;
            for (std::uint64_t i = lo; i < hi; ++i) {
                const long long d = check(i);
                if (d > me.ulps) me.ulps = d;
                if (d > 1 && me.count++ == 0) me.first = describe(i);
            }
        });
    for (auto& th : pool) th.join();
    Worst all;
    for (const Worst& x : w) {
        all.ulps = std::max(all.ulps, x.ulps);
        if (x.count && all.first.empty()) all.first = x.first;
        all.count += x.count;
    }
    return all;
}

struct Unary {
    const char* name;
    float (*ours)(float);
    float (*glibc)(float);
};
void PrintTo(const Unary& u, std::ostream* os) { *os << u.name; }

float glibcExp2(float v) { return ::exp2f(v); }
float glibcLog2(float v) { return ::log2f(v); }
float glibcCbrt(float v) { return ::cbrtf(v); }
float oursExp2(float v) { return zorv::dm::exp2(v); }
float oursLog2(float v) { return zorv::dm::log2(v); }
float oursCbrt(float v) { return zorv::dm::cbrt(v); }

const Unary kUnary[] = {{"exp2", oursExp2, glibcExp2}, {"log2", oursLog2, glibcLog2}, {"cbrt", oursCbrt, glibcCbrt}};

struct KernelMaths : ::testing::TestWithParam<Unary> {};

// The floats a run covers: with ZORV_KMATH_EXHAUSTIVE=1 in the environment
// every one of the 2^32 (about a minute on eight threads; run for every
// change of these functions), otherwise every 16th bit pattern, the offset
// turning with the binade so that all low mantissa bits occur, and every
// float of the binades where the reductions meet: [1/2, 8) and their
// negatives, which holds both branches of each reduction and all three
// octaves of the cube root, and [64, 128), the top of exp2's range.
struct FloatSet {
    bool all;
    static constexpr std::uint64_t kBinades = 4 * 2 * (1ULL << 23);   // [1/2, 8), both signs
    static constexpr std::uint64_t kTop = 2 * (1ULL << 23);           // [64, 128), both signs
    std::uint64_t size() const { return all ? 1ULL << 32 : (1ULL << 28) + kBinades + kTop; }
    std::uint32_t at(std::uint64_t i) const {
        if (all) return static_cast<std::uint32_t>(i);
        if (i < (1ULL << 28)) {
            const std::uint32_t u = static_cast<std::uint32_t>(i) << 4;
            return u | ((u >> 23) & 15u);
        }
        i -= 1ULL << 28;
        const std::uint32_t sign = (i & 1) ? 0x80000000u : 0u;
        i >>= 1;
        if (i < kBinades / 2) return sign | (static_cast<std::uint32_t>(126u << 23) + static_cast<std::uint32_t>(i));
        i -= kBinades / 2;
        return sign | (static_cast<std::uint32_t>(133u << 23) + static_cast<std::uint32_t>(i));
    }
};

FloatSet floatSet() {
    const char* e = std::getenv("ZORV_KMATH_EXHAUSTIVE");
    return FloatSet{e && std::string(e) == "1"};
}

TEST_P(KernelMaths, FloatsWithinOneUlpOfGlibc) {
    const Unary f = GetParam();
    const FloatSet set = floatSet();
    const Worst w = sweep(
        set.size(),
        [&](std::uint64_t i) {
            const float x = fromBits(set.at(i));
            return ulps(f.ours(x), flush(f.glibc(flush(x))));
        },
        [&](std::uint64_t i) {
            const float x = fromBits(set.at(i));
            std::ostringstream s;
            s.precision(9);
            s << f.name << "(" << x << ") = " << f.ours(x) << ", glibc " << flush(f.glibc(flush(x)));
            return s.str();
        });
    EXPECT_EQ(w.count, 0u) << w.first;
    EXPECT_LE(w.ulps, 1);
}

INSTANTIATE_TEST_SUITE_P(Functions, KernelMaths, ::testing::ValuesIn(kUnary),
                         [](const ::testing::TestParamInfo<Unary>& i) { return std::string(i.param.name); });

TEST(KernelMaths, ExactCasesAreExact) {
    for (int k = -126; k < 128; ++k) {
        const float p = std::ldexp(1.f, k);
        ASSERT_EQ(zorv::dm::exp2(static_cast<float>(k)), p) << k;
        ASSERT_EQ(zorv::dm::log2(p), static_cast<float>(k)) << k;
    }
    for (int c = 1; c <= 255; ++c) {   // c^3 < 2^24 is exact in float
        const float v = static_cast<float>(c * c * c);
        ASSERT_EQ(zorv::dm::cbrt(v), static_cast<float>(c)) << c;
        ASSERT_EQ(zorv::dm::cbrt(-v), -static_cast<float>(c)) << c;
    }
    EXPECT_EQ(zorv::dm::exp2(0.f), 1.f);
    EXPECT_EQ(zorv::dm::log2(1.f), 0.f);
    EXPECT_TRUE(std::isinf(zorv::dm::exp2(128.f)));
    EXPECT_EQ(zorv::dm::exp2(-127.f), 0.f);   // below the smallest normal: flushed
    EXPECT_EQ(zorv::dm::log2(0.f), -INFINITY);
    EXPECT_EQ(zorv::dm::log2(1e-40f), -INFINITY);   // a subnormal argument is a zero
    EXPECT_TRUE(std::isnan(zorv::dm::log2(-1.f)));
    EXPECT_TRUE(std::signbit(zorv::dm::cbrt(-0.f)));
}

// Pairs for atan2: every pair of a set of values (every binade with
// mantissas from both ends and the middle, both signs, the special values,
// subnormals, NaNs with payloads, the neighbours of the reduction's
// threshold tan(pi/8) and of 1), then random pairs of close magnitude
// (where the reduction steps meet).
struct Atan2Pairs {
    std::vector<float> v;
    std::uint64_t crossed = 0;
    static constexpr std::uint64_t kRandom = 1ULL << 25;
    Atan2Pairs() {
        v = {0.f,      -0.f,    INFINITY, -INFINITY, NAN,    -NAN,   fromBits(0x7f800001u), fromBits(0xffc12345u),
             FLT_MIN,  -FLT_MIN, FLT_MAX, -FLT_MAX,  1e-40f, -1e-40f, fromBits(1u),         fromBits(0x807fffffu),
             1.f,      -1.f};
        std::mt19937 gen(7);
        for (int e = -126; e < 128; ++e)
            for (std::uint32_t m : {0u, 1u, 0x2aaaaau, 0x400000u, 0x5a827au, 0x7fffffu, 0u}) {
                const std::uint32_t mm = m ? m : gen() & 0x7fffffu;
                const float x = fromBits((static_cast<std::uint32_t>(e + 127) << 23) | mm);
                v.push_back(x);
                v.push_back(-x);
            }
        for (float c : {0.41421356f, 1.f, 2.41421356f})
            for (int k = -3; k <= 3; ++k) {
                const float n = fromBits(bits(c) + static_cast<std::uint32_t>(k));
                v.push_back(n);
                v.push_back(-n);
            }
        crossed = static_cast<std::uint64_t>(v.size()) * v.size();
    }
    std::uint64_t size() const { return crossed + kRandom; }
    void at(std::uint64_t i, float* y, float* x) const {
        if (i < crossed) {
            *y = v[i / v.size()];
            *x = v[i % v.size()];
            return;
        }
        const std::uint64_t h = mix(i), k = mix(h);
        const std::uint32_t e = 1 + static_cast<std::uint32_t>(h % 254);
        const int d = static_cast<int>((h >> 20) % 5) - 2;   // exponents at most 2 apart
        const std::uint32_t ex = static_cast<std::uint32_t>(std::max(1, std::min(254, static_cast<int>(e) + d)));
        *y = fromBits((static_cast<std::uint32_t>(h >> 32) & 0x80000000u) | (e << 23) | (k & 0x7fffffu));
        *x = fromBits((static_cast<std::uint32_t>(k >> 32) & 0x80000000u) | (ex << 23) | ((k >> 23) & 0x7fffffu));
    }
};

TEST(KernelMaths, Atan2WithinOneUlpOfGlibc) {
    const Atan2Pairs pairs;
    const Worst w = sweep(
        pairs.size(),
        [&](std::uint64_t i) {
            float y, x;
            pairs.at(i, &y, &x);
            return ulps(zorv::dm::atan2(y, x), flush(::atan2f(flush(y), flush(x))));
        },
        [&](std::uint64_t i) {
            float y, x;
            pairs.at(i, &y, &x);
            std::ostringstream s;
            s.precision(9);
            s << "atan2(" << y << ", " << x << ") = " << zorv::dm::atan2(y, x) << ", glibc "
              << flush(::atan2f(flush(y), flush(x)));
            return s.str();
        });
    EXPECT_EQ(w.count, 0u) << w.first;
    EXPECT_LE(w.ulps, 1);
    EXPECT_EQ(zorv::dm::atan2(0.f, 0.f), 0.f);
    EXPECT_FALSE(std::signbit(zorv::dm::atan2(0.f, 0.f)));
    EXPECT_EQ(zorv::dm::atan2(-0.f, -0.f), -static_cast<float>(M_PI));
}

// The CPU backend's phase rows give the kernel's atan2 to the bit (NaN
// included) for every pair: their vector form for normal, finite parts and
// the kernel's own function for the others.  Run here on rows of the pairs
// and, as the library's build compiles them (the vector code the CPU
// backend runs), through the phase kernel on images of the pairs.
TEST(KernelMaths, PhaseRowsGiveTheKernelsAtan2) {
    const Atan2Pairs pairs;
    const int width = 4093, rows = 1024;   // odd width: every vector tail occurs
    const std::uint64_t batch = static_cast<std::uint64_t>(width) * rows;
    ZorvImage spectrum(width, rows, ZORV_32FC2), phase;
    std::vector<float> in(2 * batch), want(batch), here(batch);
    std::uint64_t differ[2] = {0, 0};
    std::string first[2];
    for (std::uint64_t b0 = 0; b0 < pairs.size(); b0 += batch) {
        const std::uint64_t n = std::min(batch, pairs.size() - b0);
        for (std::uint64_t j = 0; j < batch; ++j) {
            float y = 0.f, x = 0.f;
            if (j < n) pairs.at(b0 + j, &y, &x);
            in[2 * j] = x;
            in[2 * j + 1] = y;
        }
        sweep(
            rows,
            [&](std::uint64_t r) {
                for (std::uint64_t j = r * width; j < (r + 1) * width; ++j)
                    want[j] = zorv::dm::atan2(in[2 * j + 1], in[2 * j]);
                zorv::transforms::cpu::phaseRows<false>(in.data(), here.data(), width, 2LL * width, width,
                                                        static_cast<int>(r), static_cast<int>(r) + 1, 1.f);
                return 0LL;
            },
            [](std::uint64_t) { return std::string(); });
        zorvtest::put(spectrum, in.data());
        ASSERT_EQ(ZORV_SUCCESS, zorv::imageTransforms::fftGetProperty(spectrum, phase, ZORV_FFT_PHASE, ZorvStream()));
        const std::vector<float> library = zorvtest::get<float>(phase);
        for (int k = 0; k < 2; ++k) {
            const std::vector<float>& got = k == 0 ? here : library;
            for (std::uint64_t j = 0; j < n; ++j)
                if (bits(got[j]) != bits(want[j]) && differ[k]++ == 0) {
                    std::ostringstream s;
                    s.precision(9);
                    s << "atan2(" << in[2 * j + 1] << ", " << in[2 * j] << "): rows " << std::hex << bits(got[j])
                      << ", kernel " << bits(want[j]);
                    first[k] = s.str();
                }
        }
    }
    EXPECT_EQ(differ[0], 0u) << "row body built here: " << first[0];
    EXPECT_EQ(differ[1], 0u) << "through the library: " << first[1];
}

}  // namespace
