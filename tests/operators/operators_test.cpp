// Operators of ZorvImage against the arithmetic done on the host: the
// operation each operator stands for, the value it passes (negated or
// reciprocal where it must) and the type of its result.
#include <climits>
#include <cmath>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/zorvTest.h"
#include "zorvCore.h"

namespace {

// Default image size. The tests that run many divisors or types on one image pass 17 x 3 instead.
constexpr int W = 97, H = 61;

// Relies on the enumeration holding the types in groups of four, ordered by channel count: the
// third member of a group has remainder 2 and thus 3 channels. The group number t / 4 used further
// down rests on the same layout. ZORV_NO_TYPE must not be passed in.
int channelsOf(ZorvType t) { return t % 4 + 1; }
bool isFloat(ZorvType t) { return t >= ZORV_32FC1 && t <= ZORV_32FC4; }

// Samples of an unsigned 8- or 16-bit or float image, as doubles.
std::vector<double> read(const ZorvImage& img) {
    // A double holds all 8-bit, 16-bit and float values exactly, so the comparisons lose nothing.
    // Any depth other than 8 or 16 is read as float.
    std::vector<double> s;
    switch (img.depth()) {
        case 8:
            for (auto v : zorvtest::get<std::uint8_t>(img)) s.push_back(v);
            break;
        case 16:
            for (auto v : zorvtest::get<std::uint16_t>(img)) s.push_back(v);
            break;
        default:
            for (auto v : zorvtest::get<float>(img)) s.push_back(v);
            break;
    }
    return s;
}

// An image of w x h of the type holding the samples; extraPitch > 0 gives it
// an explicit pitch that much longer than its rows.
ZorvImage make(ZorvType t, const std::vector<double>& s, int extraPitch = 0, int w = W, int h = H) {
    // Group 0 is 8-bit and group 2 is 16-bit; any other group is treated as 32-bit float, so a
    // signed type passed here would be filled with the wrong kind of sample.
    const int depth = t / 4 == 0 ? 8 : t / 4 == 2 ? 16 : 32;
    const int channels = channelsOf(t);
    ZorvImage img;
    // The pitch is in bytes: 97 three-channel 8-bit pixels take 291, and an extraPitch of 24 makes
    // that 315. EXPECT is used because gtest's ASSERT macros cannot stand in a function that
    // returns a value, so after a failed create the function still runs on.
    if (extraPitch > 0)
        EXPECT_EQ(ZORV_SUCCESS, img.create(w, h, w * channels * depth / 8 + extraPitch, depth, channels));
    else
        EXPECT_EQ(ZORV_SUCCESS, img.create(w, h, depth, channels));
    // The samples are laid out as packed rows, without the image's padding. The casts below need
    // values within the range of the type, since converting an out-of-range double to an integer
    // is undefined; samples() keeps to that range.
    std::vector<unsigned char> raw(s.size() * depth / 8);
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (depth == 8) raw[i] = static_cast<std::uint8_t>(s[i]);
        if (depth == 16) reinterpret_cast<std::uint16_t*>(raw.data())[i] = static_cast<std::uint16_t>(s[i]);
        if (depth == 32) reinterpret_cast<float*>(raw.data())[i] = static_cast<float>(s[i]);
    }
    zorvtest::put(img, raw.data());
    return img;
}

// Random samples over the type's range (floats in [-100, 100]), the range's
// ends first.
std::vector<double> samples(ZorvType t, unsigned seed, int w = W, int h = H) {
    std::mt19937 gen(seed);
    // Counts samples, not pixels: 97 * 61 * 3 = 17751 for a three-channel image. Integer types
    // need at least three samples because of the fixed values written below.
    const std::size_t n = static_cast<std::size_t>(w) * h * channelsOf(t);
    const int hi = t / 4 == 0 ? 255 : 65535;
    std::uniform_int_distribution<int> di(0, hi);
    std::uniform_real_distribution<float> df(-100.f, 100.f);
    std::vector<double> s(n);
    for (auto& v : s) v = isFloat(t) ? df(gen) : di(gen);
    // Fixed values at the front make sure the edges occur whatever the seed. Two integer images of
    // one type both start 0, maximum, 1, so a sum of them meets the upper clamp at index 1, and a
    // quotient meets 0 / 0 at index 0. Float images begin with a zero for the same reason.
    if (!isFloat(t)) {
        s[0] = 0;
        s[1] = hi;
        s[2] = 1;
    } else {
        s[0] = 0;
    }
    return s;
}

// Storing a single-precision result: clamped to the integer type's range
// and truncated (NaN gives 0), or kept as a float.
double store(ZorvType t, float r) {
    if (isFloat(t)) return r;
    const float hi = t / 4 == 0 ? 255.f : 65535.f;
    // NaN is tested on its own because it compares false with both limits and would otherwise
    // reach the truncation. For 8 bits, 300 gives 255, 2.9 gives 2, -1 gives 0, 255 / 0 is
    // infinite and gives 255, and 0 / 0 gives 0.
    if (std::isnan(r) || r < 0.f) return 0.0;
    return r > hi ? hi : std::trunc(r);
}

// Number of samples differing by more than tol (relative for floats);
// infinities and NaNs must match exactly.
int mismatches(const std::vector<double>& got, const std::vector<double>& want, ZorvType t, double tol,
               std::string* first) {
    // A size mismatch returns -1, so callers that expect 0 fail without any element being read out
    // of range.
    if (got.size() != want.size()) {
        *first = "sizes differ";
        return -1;
    }
    int n = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const double g = got[i], w = want[i];
        // Equality settles infinities of the same sign, while NaN needs its own test because it is
        // not equal to itself. The tolerance applies just to finite pairs, so an infinity is not
        // accepted in place of a large number.
        bool ok = g == w || (std::isnan(g) && std::isnan(w));
        if (!ok && std::isfinite(g) && std::isfinite(w))
            ok = std::fabs(g - w) <= (isFloat(t) ? tol * std::fabs(w) : tol);
        // The increment sits behind the short circuit, so it runs only for a failing sample, and
        // the message is written for the first one alone. If nothing fails, the string keeps its
        // earlier contents.
        if (!ok && n++ == 0)
            *first = "sample " + std::to_string(i) + ": got " + std::to_string(g) + ", want " + std::to_string(w);
    }
    return n;
}

// ---------------------------------------------------------------- the table

using Free = std::function<ZorvImage(const ZorvImage& a, const ZorvImage& b)>;
using Compound = std::function<void(ZorvImage& a, const ZorvImage& b)>;
// The value before it is stored, from samples a and b of channel c.
using Formula = std::function<float(float a, float b, int c)>;

// One row of the table: an operator, written as a call on images, next to the single-precision
// formula its pixels must follow. The formula gives the value before storing, so the same row
// serves both the free form and the compound form, whose result types may differ.
struct OpCase {
    const char* name;
    ZorvType aType, bType;   // bType ZORV_NO_TYPE: no second image
    Free expr;
    // Rows without a compound form pass nullptr, which makes an empty std::function; the test asks
    // for that before it calls it.
    Compound compound;   // empty when the operator has no compound form
    // The type of the new image from the free form. The compound form is checked against aType
    // instead, since the left image keeps its type.
    ZorvType resultType;
    Formula formula;
    // The rows of the table all pass 0, so the results have to match the host exactly.
    double tol;
};

void PrintTo(const OpCase& c, std::ostream* os) { *os << c.name; }

// The formulas index these four arrays by channel, so they must stay equal to the ZorvScalar
// literals in the table, and rows that use them may have at most three channels.
const float kS3[] = {1.f, 2.f, 3.f};          // ZorvScalar(1, 2, 3)
const float kF3[] = {1.5f, 2.5f, -3.25f};     // ZorvScalar(1.5, 2.5, -3.25)
const float kD3[] = {2.f, 4.f, 8.f};          // ZorvScalar(2, 4, 8)
const float kR3[] = {2.f, 0.5f, 4.f};         // ZorvScalar(2.0, 0.5, 4.0)
// Narrows to float, mainly for the integer results of the logic rows. Those stay below 2^24, so
// the conversion is exact.
float f(double v) { return static_cast<float>(v); }

// Formulas compute in float, as the expected results are defined in single precision, and leave
// clamping and truncation to store(). Hence a left shift is written as a multiplication: an 8-bit
// 200 shifted by 1 becomes 400 and is stored as 255, not wrapped to 144. XOR with 0x1FF is masked
// to the low byte instead: 0x12 gives 0x1ED and then 0xED.
std::vector<OpCase> cases() {
    using I = const ZorvImage&;
    // Marks rows with a single image. Their lambdas still take a second argument, which is an
    // empty image, and leave it unused.
    const ZorvType none = ZORV_NO_TYPE;
    // Some rows exist for their edge. Subtracting INT_MIN must act as adding 2147483648, a value
    // that negation in int cannot hold. Subtracting a 16-bit 65535 from 1000 is negative and is
    // stored as 0. Multiplying an 8-bit 3 by 0.5 gives 1.5 in the new float image but 1 in place.
    // The increment rows change a copy, because the operand is const and is later checked to be
    // unchanged.
    return {
        // ---- two images
        {"a_plus_b_8u", ZORV_8UC1, ZORV_8UC1, [](I a, I b) { return a + b; },
         [](ZorvImage& a, I b) { a += b; }, ZORV_8UC1, [](float a, float b, int) { return a + b; }, 0},
        {"a_plus_b_8u_16u", ZORV_8UC1, ZORV_16UC1, [](I a, I b) { return a + b; }, nullptr, ZORV_16UC1,
         [](float a, float b, int) { return a + b; }, 0},
        {"a_minus_b_8uc3", ZORV_8UC3, ZORV_8UC3, [](I a, I b) { return a - b; },
         [](ZorvImage& a, I b) { a -= b; }, ZORV_8UC3, [](float a, float b, int) { return a - b; }, 0},
        {"a_times_b_16u", ZORV_16UC1, ZORV_16UC1, [](I a, I b) { return a * b; },
         [](ZorvImage& a, I b) { a *= b; }, ZORV_16UC1, [](float a, float b, int) { return a * b; }, 0},
        {"a_over_b_32f", ZORV_32FC3, ZORV_32FC3, [](I a, I b) { return a / b; },
         [](ZorvImage& a, I b) { a /= b; }, ZORV_32FC3, [](float a, float b, int) { return a / b; }, 0},
        {"a_over_b_8u", ZORV_8UC1, ZORV_8UC1, [](I a, I b) { return a / b; },
         [](ZorvImage& a, I b) { a /= b; }, ZORV_8UC1, [](float a, float b, int) { return a / b; }, 0},
        // ---- integers: the image keeps its type
        {"a_plus_7", ZORV_8UC3, none, [](I a, I) { return a + 7; }, [](ZorvImage& a, I) { a += 7; }, ZORV_8UC3,
         [](float a, float, int) { return a + 7.f; }, 0},
        {"7_plus_a", ZORV_16UC1, none, [](I a, I) { return 7 + a; }, nullptr, ZORV_16UC1,
         [](float a, float, int) { return a + 7.f; }, 0},
        {"a_minus_1", ZORV_8UC3, none, [](I a, I) { return a - 1; }, [](ZorvImage& a, I) { a -= 1; }, ZORV_8UC3,
         [](float a, float, int) { return a + -1.f; }, 0},
        {"1000_minus_a", ZORV_16UC1, none, [](I a, I) { return 1000 - a; }, nullptr, ZORV_16UC1,
         [](float a, float, int) { return 1000.f - a; }, 0},
        {"a_times_3", ZORV_8UC1, none, [](I a, I) { return a * 3; }, [](ZorvImage& a, I) { a *= 3; }, ZORV_8UC1,
         [](float a, float, int) { return a * 3.f; }, 0},
        {"3_times_a", ZORV_32FC1, none, [](I a, I) { return 3 * a; }, nullptr, ZORV_32FC1,
         [](float a, float, int) { return a * 3.f; }, 0},
        {"a_over_2", ZORV_8UC3, none, [](I a, I) { return a / 2; }, [](ZorvImage& a, I) { a /= 2; }, ZORV_8UC3,
         [](float a, float, int) { return a / 2.f; }, 0},
        {"a_over_3", ZORV_16UC3, none, [](I a, I) { return a / 3; }, [](ZorvImage& a, I) { a /= 3; }, ZORV_16UC3,
         [](float a, float, int) { return a / 3.f; }, 0},
        {"a_over_0", ZORV_8UC1, none, [](I a, I) { return a / 0; }, [](ZorvImage& a, I) { a /= 0; }, ZORV_8UC1,
         [](float a, float, int) { return a / 0.f; }, 0},
        {"255_over_a", ZORV_8UC1, none, [](I a, I) { return 255 / a; }, nullptr, ZORV_8UC1,
         [](float a, float, int) { return 255.f / a; }, 0},
        {"a_minus_int_min", ZORV_32FC1, none, [](I a, I) { return a - INT_MIN; },
         [](ZorvImage& a, I) { a -= INT_MIN; }, ZORV_32FC1, [](float a, float, int) { return a + 2147483648.f; }, 0},
        // ---- doubles: a float result; in place the image keeps its type
        {"a_times_half", ZORV_8UC3, none, [](I a, I) { return a * 0.5; }, [](ZorvImage& a, I) { a *= 0.5; },
         ZORV_32FC3, [](float a, float, int) { return a * 0.5f; }, 0},
        {"half_times_a", ZORV_16UC1, none, [](I a, I) { return 0.5 * a; }, nullptr, ZORV_32FC1,
         [](float a, float, int) { return a * 0.5f; }, 0},
        {"a_plus_quarter", ZORV_8UC1, none, [](I a, I) { return a + 0.25; }, [](ZorvImage& a, I) { a += 0.25; },
         ZORV_32FC1, [](float a, float, int) { return a + 0.25f; }, 0},
        {"quarter_plus_a", ZORV_32FC3, none, [](I a, I) { return 0.25 + a; }, nullptr, ZORV_32FC3,
         [](float a, float, int) { return a + 0.25f; }, 0},
        {"a_minus_quarter", ZORV_8UC3, none, [](I a, I) { return a - 0.25; }, [](ZorvImage& a, I) { a -= 0.25; },
         ZORV_32FC3, [](float a, float, int) { return a + -0.25f; }, 0},
        {"1p5_minus_a", ZORV_8UC1, none, [](I a, I) { return 1.5 - a; }, nullptr, ZORV_32FC1,
         [](float a, float, int) { return 1.5f - a; }, 0},
        {"a_over_0p3", ZORV_16UC3, none, [](I a, I) { return a / 0.3; }, [](ZorvImage& a, I) { a /= 0.3; },
         ZORV_32FC3, [](float a, float, int) { return a / f(0.3); }, 0},
        {"2_over_a", ZORV_8UC1, none, [](I a, I) { return 2.0 / a; }, nullptr, ZORV_32FC1,
         [](float a, float, int) { return 2.f / a; }, 0},
        // ---- scalars: integer ones keep the type, others give float
        {"a_plus_int_scalar", ZORV_8UC3, none, [](I a, I) { return a + ZorvScalar(1, 2, 3); },
         [](ZorvImage& a, I) { a += ZorvScalar(1, 2, 3); }, ZORV_8UC3,
         [](float a, float, int c) { return a + kS3[c]; }, 0},
        {"int_scalar_plus_a", ZORV_16UC3, none, [](I a, I) { return ZorvScalar(1, 2, 3) + a; }, nullptr, ZORV_16UC3,
         [](float a, float, int c) { return a + kS3[c]; }, 0},
        {"a_plus_float_scalar", ZORV_8UC3, none, [](I a, I) { return a + ZorvScalar(1.5, 2.5, -3.25); },
         [](ZorvImage& a, I) { a += ZorvScalar(1.5, 2.5, -3.25); }, ZORV_32FC3,
         [](float a, float, int c) { return a + kF3[c]; }, 0},
        {"a_plus_scalar_one_channel", ZORV_8UC1, none, [](I a, I) { return a + ZorvScalar(1, 2, 3); }, nullptr,
         ZORV_8UC1, [](float a, float, int) { return a + 1.f; }, 0},
        {"a_minus_int_scalar", ZORV_8UC3, none, [](I a, I) { return a - ZorvScalar(1, 2, 3); },
         [](ZorvImage& a, I) { a -= ZorvScalar(1, 2, 3); }, ZORV_8UC3,
         [](float a, float, int c) { return a + -kS3[c]; }, 0},
        {"a_minus_float_scalar", ZORV_16UC3, none, [](I a, I) { return a - ZorvScalar(1.5, 2.5, -3.25); },
         [](ZorvImage& a, I) { a -= ZorvScalar(1.5, 2.5, -3.25); }, ZORV_32FC3,
         [](float a, float, int c) { return a + -kF3[c]; }, 0},
        {"int_scalar_minus_a", ZORV_8UC3, none, [](I a, I) { return ZorvScalar(100, 200, 300) - a; }, nullptr,
         ZORV_8UC3, [](float a, float, int c) { return 100.f * (c + 1) - a; }, 0},
        {"float_scalar_minus_a", ZORV_8UC3, none, [](I a, I) { return ZorvScalar(1.5, 2.5, -3.25) - a; }, nullptr,
         ZORV_32FC3, [](float a, float, int c) { return kF3[c] - a; }, 0},
        {"a_times_int_scalar", ZORV_8UC3, none, [](I a, I) { return a * ZorvScalar(1, 2, 3); },
         [](ZorvImage& a, I) { a *= ZorvScalar(1, 2, 3); }, ZORV_8UC3,
         [](float a, float, int c) { return a * kS3[c]; }, 0},
        {"float_scalar_times_a", ZORV_32FC3, none, [](I a, I) { return ZorvScalar(1.5, 2.5, -3.25) * a; }, nullptr,
         ZORV_32FC3, [](float a, float, int c) { return a * kF3[c]; }, 0},
        {"a_over_int_scalar", ZORV_8UC3, none, [](I a, I) { return a / ZorvScalar(2, 4, 8); },
         [](ZorvImage& a, I) { a /= ZorvScalar(2, 4, 8); }, ZORV_8UC3,
         [](float a, float, int c) { return a / kD3[c]; }, 0},
        {"a_over_float_scalar", ZORV_16UC3, none, [](I a, I) { return a / ZorvScalar(2.0, 0.5, 4.0); },
         [](ZorvImage& a, I) { a /= ZorvScalar(2.0, 0.5, 4.0); }, ZORV_32FC3,
         [](float a, float, int c) { return a / kR3[c]; }, 0},
        {"int_scalar_over_a", ZORV_8UC3, none, [](I a, I) { return ZorvScalar(2, 4, 8) / a; }, nullptr, ZORV_8UC3,
         [](float a, float, int c) { return kD3[c] / a; }, 0},
        // ---- logic and shifts
        {"a_and_b", ZORV_8UC1, ZORV_8UC1, [](I a, I b) { return a & b; }, [](ZorvImage& a, I b) { a &= b; },
         ZORV_8UC1, [](float a, float b, int) { return f(int(a) & int(b)); }, 0},
        {"a_or_b", ZORV_16UC3, ZORV_16UC3, [](I a, I b) { return a | b; }, [](ZorvImage& a, I b) { a |= b; },
         ZORV_16UC3, [](float a, float b, int) { return f(int(a) | int(b)); }, 0},
        {"a_xor_b", ZORV_8UC3, ZORV_8UC3, [](I a, I b) { return a ^ b; }, [](ZorvImage& a, I b) { a ^= b; },
         ZORV_8UC3, [](float a, float b, int) { return f(int(a) ^ int(b)); }, 0},
        {"a_and_0x0f0f", ZORV_16UC1, none, [](I a, I) { return a & 0x0F0F; },
         [](ZorvImage& a, I) { a &= 0x0F0F; }, ZORV_16UC1, [](float a, float, int) { return f(int(a) & 0x0F0F); }, 0},
        {"0xf0_or_a", ZORV_8UC1, none, [](I a, I) { return 0xF0 | a; }, [](ZorvImage& a, I) { a |= 0xF0; },
         ZORV_8UC1, [](float a, float, int) { return f(int(a) | 0xF0); }, 0},
        {"a_xor_0x1ff", ZORV_8UC3, none, [](I a, I) { return a ^ 0x1FF; }, [](ZorvImage& a, I) { a ^= 0x1FF; },
         ZORV_8UC3, [](float a, float, int) { return f((int(a) ^ 0x1FF) & 0xFF); }, 0},
        {"0x3c_xor_a", ZORV_16UC3, none, [](I a, I) { return 0x3C ^ a; }, nullptr, ZORV_16UC3,
         [](float a, float, int) { return f(int(a) ^ 0x3C); }, 0},
        {"not_a", ZORV_16UC3, none, [](I a, I) { return ~a; }, nullptr, ZORV_16UC3,
         [](float a, float, int) { return 65535.f - a; }, 0},
        {"a_shl_1", ZORV_8UC1, none, [](I a, I) { return a << 1; }, [](ZorvImage& a, I) { a <<= 1; }, ZORV_8UC1,
         [](float a, float, int) { return a * 2.f; }, 0},
        {"a_shl_3", ZORV_16UC1, none, [](I a, I) { return a << 3; }, [](ZorvImage& a, I) { a <<= 3; }, ZORV_16UC1,
         [](float a, float, int) { return a * 8.f; }, 0},
        {"a_shr_2", ZORV_16UC3, none, [](I a, I) { return a >> 2; }, [](ZorvImage& a, I) { a >>= 2; }, ZORV_16UC3,
         [](float a, float, int) { return f(int(a) >> 2); }, 0},
        // ---- unary minus: multiply by -1
        {"minus_a_8u", ZORV_8UC1, none, [](I a, I) { return -a; }, nullptr, ZORV_8UC1,
         [](float a, float, int) { return -a; }, 0},
        {"minus_a_32f", ZORV_32FC3, none, [](I a, I) { return -a; }, nullptr, ZORV_32FC3,
         [](float a, float, int) { return -a; }, 0},
        // ---- increments (the compound form is the prefix one)
        {"increment", ZORV_8UC1, none, [](I a, I) { ZorvImage c(a); return ++c; },
         [](ZorvImage& a, I) { ++a; }, ZORV_8UC1, [](float a, float, int) { return a + 1.f; }, 0},
        {"decrement", ZORV_32FC1, none, [](I a, I) { ZorvImage c(a); return --c; },
         [](ZorvImage& a, I) { --a; }, ZORV_32FC1, [](float a, float, int) { return a + -1.f; }, 0},
    };
}

// Each row of cases() becomes one test, named after its name field.
class Operators : public ::testing::TestWithParam<OpCase> {};

// The free form gives a new image of the case's type; the compound form
// writes the same values into the left image, stored as its own type.
TEST_P(Operators, MatchHostArithmetic) {
    const OpCase& c = GetParam();
    const std::vector<double> sa = samples(c.aType, 11);
    const bool twoImages = c.bType != ZORV_NO_TYPE;
    // A different seed from the first image, so the two agree only in the fixed leading values and
    // by chance; with equal images, swapped operands would go unnoticed in a subtraction or
    // division.
    std::vector<double> sb = twoImages ? samples(c.bType, 12) : std::vector<double>();
    const ZorvImage a = make(c.aType, sa);
    const ZorvImage b = twoImages ? make(c.bType, sb) : ZorvImage();
    const int channels = channelsOf(c.aType);
    // Builds the expected samples for a given storage type, so one formula yields both the float
    // result of the free form and the truncated result in place. Samples are interleaved, so i %
    // channels is the channel: sample 7 of a three-channel image belongs to channel 1.
    auto want = [&](ZorvType t) {
        std::vector<double> w(sa.size());
        for (std::size_t i = 0; i < sa.size(); ++i)
            w[i] = store(t, c.formula(static_cast<float>(sa[i]), twoImages ? static_cast<float>(sb[i]) : 0.f,
                                      static_cast<int>(i % channels)));
        return w;
    };
    std::string first;

    // Both operands are const and are made without an extra pitch, which some operations need
    // because the new result cannot take over an explicit one.
    const ZorvImage r = c.expr(a, b);
    ASSERT_TRUE(r.isInitialized());
    EXPECT_EQ(c.resultType, r.type());
    EXPECT_EQ(W, r.width());
    EXPECT_EQ(H, r.height());
    EXPECT_EQ(0, mismatches(read(r), want(c.resultType), c.resultType, c.tol, &first)) << first;
    // The operands are unchanged.
    EXPECT_EQ(0, mismatches(read(a), sa, c.aType, 0, &first)) << first;

    if (c.compound) {
        // In place the images may have a pitch of their own (the same one:
        // operations that address both with one pitch refuse others).
        ZorvImage left = make(c.aType, sa, 24);
        const ZorvImage right = twoImages ? make(c.bType, sb, 24) : ZorvImage();
        // The address is kept to show that the compound form writes into the buffer it was given
        // and does not swap in a new one.
        const void* buffer = left.ptr();
        c.compound(left, right);
        EXPECT_EQ(c.aType, left.type());
        EXPECT_EQ(buffer, left.ptr());
        EXPECT_EQ(0, mismatches(read(left), want(c.aType), c.aType, c.tol, &first)) << first;
    }
}

// The row names become part of the test names, so they must be unique and use only letters, digits
// and underscores. A leading digit is fine, since the name follows a prefix and a slash.
INSTANTIATE_TEST_SUITE_P(Table, Operators, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<OpCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- division by a number

// The quotients the issue of the reciprocal got wrong: each is exact.
TEST(OperatorDivision, ExactQuotientsStayExact) {
    // Multiplying by a rounded reciprocal can land just below the true quotient. For integer
    // images truncation then costs a whole unit: 41 / 41 would be stored as 0 instead of 1. The
    // expected values are therefore compared without a tolerance.
    struct Case {
        const char* what;
        ZorvType type;
        double sample, want;
        std::function<ZorvImage(const ZorvImage&)> expr;
        std::function<void(ZorvImage&)> compound;
    };
    using I = const ZorvImage&;
    // A nullptr in the expr place means that just the in-place form is tested for that row; the
    // other rows run both forms.
    const Case cases[] = {
        {"8u 41 / 41", ZORV_8UC1, 41, 1, [](I a) { return a / 41; }, [](ZorvImage& a) { a /= 41; }},
        {"16u 287 / 41", ZORV_16UC1, 287, 7, [](I a) { return a / 41; }, [](ZorvImage& a) { a /= 41; }},
        {"32f 49 / 7.0", ZORV_32FC1, 49, 7, [](I a) { return a / 7.0; }, [](ZorvImage& a) { a /= 7.0; }},
        {"8u 246 / 41.0", ZORV_8UC1, 246, 6, nullptr, [](ZorvImage& a) { a /= 41.0; }},
        {"8uc3 (41, 82, 123) / (41, 41, 41)", ZORV_8UC3, 123, 3, [](I a) { return a / ZorvScalar(41, 41, 41); },
         [](ZorvImage& a) { a /= ZorvScalar(41, 41, 41); }},
        {"16uc3 65535 / 3.0 per channel", ZORV_16UC3, 65535, 21845,
         [](I a) { return a / ZorvScalar(3.0, 3.0, 3.0); }, [](ZorvImage& a) { a /= ZorvScalar(3.0, 3.0, 3.0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole image holds one repeated sample, so the 17 * 3 pixels all have to give the
        // same quotient in each channel.
        const std::vector<double> s(17 * 3 * channelsOf(c.type), c.sample);
        const std::vector<double> want(s.size(), c.want);
        std::string first;
        if (c.expr) {
            const ZorvImage r = c.expr(make(c.type, s, 0, 17, 3));
            ASSERT_TRUE(r.isInitialized());
            // Compared under the type the operator returned, which is float for a double divisor.
            // The quotient is a whole number, so the expected value is the same for both storage
            // types.
            EXPECT_EQ(0, mismatches(read(r), want, r.type(), 0, &first)) << first;
        }
        ZorvImage left = make(c.type, s, 12, 17, 3);
        c.compound(left);
        EXPECT_EQ(0, mismatches(read(left), want, c.type, 0, &first)) << first;
    }
}

// Every supported type against every kind of divisor: the quotient is the
// host's single-precision division of the sample by the divisor rounded to
// float, stored by the result type's rule, with no tolerance.  The divisors
// include zero, exact integers the image type holds and ones it does not
// (negative, beyond its range, fractional), which travel differently.
struct DivisorCase {
    const char* name;
    ZorvType type;
};
// Prints the short name in gtest's messages in place of the raw bytes of the struct.
void PrintTo(const DivisorCase& c, std::ostream* os) { *os << c.name; }

class OperatorDivisionByNumbers : public ::testing::TestWithParam<DivisorCase> {};

// For each divisor the free form runs on an image without extra pitch and the compound form on a
// fresh one with 20 bytes of padding, since the division in place overwrites its samples. Both
// start from the same sample list.
TEST_P(OperatorDivisionByNumbers, MatchHostDivision) {
    const ZorvType t = GetParam().type;
    const int channels = channelsOf(t);
    std::vector<double> s = samples(t, 31, 17, 3);
    // Integral float samples too, so that exact quotients occur for floats.
    if (isFloat(t))
        for (std::size_t i = 0; i < s.size(); i += 2) s[i] = std::round(s[i]);
    // Covers one and three channels only, which are the channel counts the suite is instantiated
    // with. Adding a four-channel type would need another case here.
    const ZorvType floatType = channels == 1 ? ZORV_32FC1 : ZORV_32FC3;
    std::string first;
    // The divisor is rounded to float before the division, as is the sample. It is looked up per
    // channel, so a plain number has to be passed as a ZorvScalar that holds it in each of the
    // image's channels.
    auto want = [&](ZorvType out, const ZorvScalar& v) {
        std::vector<double> w(s.size());
        for (std::size_t i = 0; i < s.size(); ++i)
            w[i] = store(out, static_cast<float>(s[i]) / static_cast<float>(v[static_cast<int>(i % channels)]));
        return w;
    };
    // The ASSERT inside returns from this lambda alone, so after an empty result the remaining
    // divisors are still tested. The trace names the form that failed, next to the divisor traced
    // by the loop.
    auto check = [&](const char* form, ZorvType out, const ZorvImage& r, const ZorvScalar& v) {
        SCOPED_TRACE(form);
        ASSERT_TRUE(r.isInitialized());
        EXPECT_EQ(out, r.type());
        EXPECT_EQ(0, mismatches(read(r), want(out, v), out, 0, &first)) << first;
    };

    // For 8 bits, 256, 300 and beyond exceed the sample type: 255 / 300 is 0.85 and is stored as
    // 0. Dividing by 0 gives the type's maximum for positive samples and 0 for the zero sample; -1
    // and -3 give 0 throughout in integer images.
    for (int k : {1, 3, 7, 41, 255, 0, 256, 300, 65535, 70000, -1, -3}) {
        SCOPED_TRACE("k = " + std::to_string(k));
        const ZorvImage a = make(t, s, 0, 17, 3);
        check("a / k", t, a / k, ZorvScalar(static_cast<double>(k)));
        ZorvImage left = make(t, s, 20, 17, 3);
        left /= k;
        check("a /= k", t, left, ZorvScalar(static_cast<double>(k)));
    }
    // A double divisor gives a float image from the free form, while the compound form stores into
    // the original type. An 8-bit 255 divided by 1e-3 is about 255000 in the new image and 255 in
    // place.
    for (double d : {0.3, 2.5, 7.0, 0.0, -0.5, 1e-3, 1e30}) {
        SCOPED_TRACE("d = " + std::to_string(d));
        const ZorvImage a = make(t, s, 0, 17, 3);
        check("a / d", floatType, a / d, ZorvScalar(d));
        ZorvImage left = make(t, s, 20, 17, 3);
        left /= d;
        check("a /= d", t, left, ZorvScalar(d));
    }
    // The channels of a scalar differ on purpose: a zero, a negative or a too large entry sits
    // beside an ordinary one, so a choice of method made for one channel must not spoil the
    // others. One-channel images use just the first entry.
    const ZorvScalar scalars[] = {ZorvScalar(2, 41, 7), ZorvScalar(0, 300, -1), ZorvScalar(3, 70000, 1),
                                  ZorvScalar(0.5, 3.0, -2.25), ZorvScalar(41.0, 0.0, 1e-3)};
    for (const ZorvScalar& v : scalars) {
        SCOPED_TRACE("s = (" + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " + std::to_string(v[2]) +
                     ")" + (v.isInteger() ? " integer" : ""));
        const ZorvImage a = make(t, s, 0, 17, 3);
        // isInteger decides the result type: an integer scalar keeps the image's type, any other
        // gives float. The compound form below keeps the type either way.
        check("a / s", v.isInteger() ? t : floatType, a / v, v);
        ZorvImage left = make(t, s, 20, 17, 3);
        left /= v;
        check("a /= s", t, left, v);
    }
}

INSTANTIATE_TEST_SUITE_P(Types, OperatorDivisionByNumbers,
                         ::testing::Values(DivisorCase{"8UC1", ZORV_8UC1}, DivisorCase{"8UC3", ZORV_8UC3},
                                           DivisorCase{"16UC1", ZORV_16UC1}, DivisorCase{"16UC3", ZORV_16UC3},
                                           DivisorCase{"32FC1", ZORV_32FC1}, DivisorCase{"32FC3", ZORV_32FC3}),
                         [](const ::testing::TestParamInfo<DivisorCase>& info) { return std::string(info.param.name); });

// A refused division changes nothing and leaves no temporary behind.
TEST(OperatorDivision, RefusalsLeaveNothing) {
    // Taken before any image exists, so the final count can be read as the images still alive in
    // this test. The refused results are temporaries that are gone by the end of their statements;
    // anything beyond the two named images would be a leftover.
    const std::size_t live = zorv::rt::liveDeviceAllocations();
    const ZorvImage quad(17, 3, ZORV_8UC4), empty;
    EXPECT_FALSE((quad / 3).isInitialized());
    EXPECT_FALSE((quad / 300).isInitialized());
    EXPECT_FALSE((quad / 0.5).isInitialized());
    EXPECT_FALSE((empty / 3).isInitialized());
    EXPECT_FALSE((empty / ZorvScalar(0.5, 1.0, 2.0)).isInitialized());
    ZorvImage left(17, 3, ZORV_8UC4), none;
    // The in-place refusals are checked for memory here: a temporary made on the way to the
    // refusal must be gone again. The division of an empty image must not allocate one either.
    left /= 0.5;
    left /= 3;
    none /= 3;
    EXPECT_FALSE(none.isInitialized());
    EXPECT_EQ(live + 2, zorv::rt::liveDeviceAllocations());   // quad and left
}

// ---------------------------------------------------------------- expressions

// Temporaries chain; each step runs on the default stream in order.
TEST(OperatorExpressions, Chain) {
    const std::vector<double> sa = samples(ZORV_8UC3, 3), sb = samples(ZORV_8UC3, 4);
    const ZorvImage a = make(ZORV_8UC3, sa), b = make(ZORV_8UC3, sb);
    // The shifts and the sum stay 8-bit, the factor 0.5 turns the result into float, and the
    // integer 10 keeps it float. At index 1 both samples are 255, so 127 + 127 = 254, then 127,
    // then 117. At index 0 both are 0, and the -10 survives because nothing is clamped any more.
    const ZorvImage r = ((a >> 1) + (b >> 1)) * 0.5 - 10;
    ASSERT_EQ(ZORV_32FC3, r.type());
    std::vector<double> want(sa.size());
    for (std::size_t i = 0; i < sa.size(); ++i) {
        // The sum is passed through the 8-bit rule since that intermediate image is 8-bit. Two
        // halved samples add up to at most 254, so the clamp does not take effect.
        const float sum = store(ZORV_8UC3, f((int(sa[i]) >> 1) + (int(sb[i]) >> 1)));
        want[i] = (sum * 0.5f) + -10.f;
    }
    std::string first;
    EXPECT_EQ(0, mismatches(read(r), want, ZORV_32FC3, 0, &first)) << first;
}

// ---------------------------------------------------------------- channels

TEST(OperatorChannel, ExtractsEachChannel) {
    for (ZorvType t : {ZORV_8UC3, ZORV_16UC4, ZORV_32FC3}) {
        SCOPED_TRACE(t);
        const int channels = channelsOf(t);
        const std::vector<double> s = samples(t, 21, 17, 3);
        const ZorvImage img = make(t, s, 12, 17, 3);
        for (int c = 0; c < channels; ++c) {
            const ZorvImage plane = img[c];
            ASSERT_TRUE(plane.isInitialized());
            EXPECT_EQ(1, plane.channels());
            EXPECT_EQ(img.depth(), plane.depth());
            std::vector<double> want;
            // Takes every channels-th sample beginning at c: for channel 1 of three these are
            // samples 1, 4, 7 and so on. The samples are already in range, so store() leaves them
            // as they are and the planes can be compared for equality.
            for (std::size_t i = c; i < s.size(); i += channels) want.push_back(store(t, static_cast<float>(s[i])));
            EXPECT_EQ(want, read(plane));
        }
    }
}

// ---------------------------------------------------------------- increments

TEST(OperatorIncrement, PostfixReturnsTheOldValue) {
    const std::vector<double> s = samples(ZORV_8UC1, 5);
    std::vector<double> plus(s.size()), minus(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        plus[i] = store(ZORV_8UC1, static_cast<float>(s[i]) + 1.f);   // 255 stays 255
        minus[i] = store(ZORV_8UC1, static_cast<float>(s[i]) - 1.f);  // 0 stays 0
    }
    ZorvImage img = make(ZORV_8UC1, s);
    // The old value is read after the image has been changed, so the postfix form has to return
    // pixels of its own; a result that shared the image's buffer would show the new values.
    const ZorvImage old = img++;
    EXPECT_EQ(s, read(old));
    EXPECT_EQ(plus, read(img));

    // A fresh image, because img has already been incremented and its samples of 255 were clamped,
    // so decrementing it would not lead back to the original values.
    ZorvImage img2 = make(ZORV_8UC1, s);
    const ZorvImage old2 = img2--;
    EXPECT_EQ(s, read(old2));
    EXPECT_EQ(minus, read(img2));

    // The prefix forms return the image itself.
    EXPECT_EQ(&img, &++img);
    // Comparing addresses shows that a reference to the image comes back, not a copy.
    EXPECT_EQ(&img, &--img);
}

// There is nothing to copy or change in an empty image, so both the returned value and the image
// itself must stay without pixels.
TEST(OperatorIncrement, EmptyStaysEmpty) {
    ZorvImage empty;
    EXPECT_FALSE((empty++).isInitialized());
    EXPECT_FALSE((empty--).isInitialized());
    EXPECT_FALSE((++empty).isInitialized());
    EXPECT_FALSE((--empty).isInitialized());
    EXPECT_FALSE(empty.isInitialized());
}

// ---------------------------------------------------------------- refusals

// A refused operation gives an empty result (never an allocated image with
// unwritten pixels) and leaves the left image of a compound form unchanged.
TEST(OperatorRefusals, EmptyResultsAndUnchangedImages) {
    // The count is taken before the first image is made, so the six images that live to the end
    // account for the whole difference checked there.
    const std::size_t live = zorv::rt::liveDeviceAllocations();
    const std::vector<double> s = samples(ZORV_8UC1, 6);
    const ZorvImage a = make(ZORV_8UC1, s);
    const ZorvImage small(W - 1, H, ZORV_8UC1), c3(W, H, ZORV_8UC3), empty;
    const ZorvImage quad(W, H, ZORV_8UC4), f32(W, H, ZORV_32FC1), padded = make(ZORV_8UC1, s, 24);
    // The lambdas hold references to the images above and run in the loop below, while those
    // images are still in scope.
    struct Case {
        const char* what;
        std::function<ZorvImage()> expr;
    };
    // Most rows fail on one property of an operand: size, channel count, emptiness, or a float
    // type where bits are needed. Taking a channel out of a one-channel image is refused as well,
    // even with the valid index 0. The padded image has 97 + 24 = 121 bytes per row.
    const Case refused[] = {
        {"sizes differ", [&] { return a + small; }},
        {"channels differ", [&] { return a * c3; }},
        {"empty operand", [&] { return a - empty; }},
        {"empty image plus an integer", [&] { return empty + 1; }},
        {"empty image times a double", [&] { return empty * 0.5; }},
        {"four channels plus an integer", [&] { return quad + 1; }},
        {"four channels times a double", [&] { return quad * 0.5; }},
        {"four channels minus a float scalar", [&] { return quad - ZorvScalar(1.5, 1.5, 1.5); }},
        {"float AND", [&] { return f32 & 3; }},
        {"float shift", [&] { return f32 << 1; }},
        {"float NOT", [&] { return ~f32; }},
        {"negated four channels", [&] { return -quad; }},
        {"channel 3 of three", [&] { return c3[3]; }},
        {"channel -1", [&] { return c3[-1]; }},
        {"channel of a one-channel image", [&] { return a[0]; }},
        {"channel of an empty image", [&] { return empty[0]; }},
        // The new result cannot share an explicit pitch, and the 8-bit add
        // addresses source and result with one pitch.
        {"source with a pitch of its own", [&] { return padded + 1; }},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.expr().isInitialized());
    }

    // The four refusals run on the same image and one comparison follows, so a change made by one
    // of them would normally still be visible at the end.
    ZorvImage left = make(ZORV_8UC1, s);
    left += small;
    left *= c3;
    left -= empty;
    left /= small;
    std::string first;
    EXPECT_EQ(0, mismatches(read(left), s, ZORV_8UC1, 0, &first)) << first;
    // Bit operations and shifts have no float form, so the five compound operators must leave this
    // image alone. The reference is read back from the image itself before the first of them runs.
    ZorvImage leftF = make(ZORV_32FC1, samples(ZORV_32FC1, 7));
    const std::vector<double> before = read(leftF);
    leftF &= 3;
    leftF |= 3;
    leftF ^= 3;
    leftF <<= 1;
    leftF >>= 1;
    EXPECT_EQ(0, mismatches(read(leftF), before, ZORV_32FC1, 0, &first)) << first;

    // Nothing refused left device memory behind.
    left.release();
    // Both left images are still in scope, so they are released by hand; otherwise they would add
    // two to the count below.
    leftF.release();
    EXPECT_EQ(live + 6, zorv::rt::liveDeviceAllocations());   // a, small, c3, quad, f32 and padded
}

}  // namespace
