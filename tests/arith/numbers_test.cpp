// Arithmetic between an image and a number or a per-channel scalar: the
// type table, operand order, the float rounding of the number, destination
// rules and the store rule.
#include <cmath>
#include <limits>

#include "arithTest.h"

using namespace arithtest;

namespace {

// Source and destination type of one supported combination.
struct Row {
    ZorvType s, d;
};
// GoogleTest prints a test parameter through this operator; without it a Row would appear as raw
// bytes in a failure message.
std::ostream& operator<<(std::ostream& os, const Row& r) { return os << typeName(r.s) << "->" << typeName(r.d); }

// Both types of a row have the same channel count, which the reference relies on, and the
// destination is never narrower than the source: six rows keep the type and six widen it.
const Row kRows[] = {{ZORV_8UC1, ZORV_8UC1},   {ZORV_8UC3, ZORV_8UC3},   {ZORV_16UC1, ZORV_16UC1},
                     {ZORV_16UC3, ZORV_16UC3}, {ZORV_32FC1, ZORV_32FC1}, {ZORV_32FC3, ZORV_32FC3},
                     {ZORV_8UC1, ZORV_16UC1},  {ZORV_8UC3, ZORV_16UC3},  {ZORV_8UC1, ZORV_32FC1},
                     {ZORV_8UC3, ZORV_32FC3},  {ZORV_16UC1, ZORV_32FC1}, {ZORV_16UC3, ZORV_32FC3}};

// The eight forms behind one signature: number v (or values v[c]) and
// image sample a.
enum Form { AddC, SubC, MulC, DivC, AddS, SubS, MulS, DivS };
// Indexed by Form, so the order must match the enum.
const char* kFormNames[] = {"add c", "subtract c", "multiply c", "divide c",
                            "add s", "subtract s", "multiply s", "divide s"};

// Subtraction and division take the number first, giving v - a and v / a. The number forms read
// v[0] alone, while the scalar forms pass all three values.
ZorvStatus run(Form f, const ZorvImage& src, const double v[3], ZorvImage& dst, const ZorvStream& st) {
    const ZorvScalar s(v[0], v[1], v[2]);
    switch (f) {
        case AddC: return al::add(src, v[0], dst, st);
        case SubC: return al::subtract(v[0], src, dst, st);
        case MulC: return al::multiply(src, v[0], dst, st);
        case DivC: return al::divide(v[0], src, dst, st);
        case AddS: return al::add(src, s, dst, st);
        case SubS: return al::subtract(s, src, dst, st);
        case MulS: return al::multiply(src, s, dst, st);
        default: return al::divide(s, src, dst, st);
    }
}
// Holds only while the four scalar forms come last in the enum.
bool isScalar(Form f) { return f >= AddS; }

// r on float copies: OpenCV for sums, differences and products with the
// number rounded to float; the quotient v / a by the IEEE division.
std::vector<float> reference(Form f, const std::vector<double>& a, const float v[3], int ch) {
    // The enum lists the operations in the same order in both halves, so the remainder drops the
    // number or scalar distinction: SubC is 1 and SubS is 5, and both give 1.
    const int op = f % 4;
    std::vector<float> r(a.size());
    if (op == 3) {
        // Samples are interleaved, so i % ch is the channel. A zero sample gives an infinity, or
        // NaN for 0 / 0, and both must survive until the store rule is applied.
        for (std::size_t i = 0; i < a.size(); ++i) r[i] = v[i % ch] / static_cast<float>(a[i]);
        return r;
    }
    const cv::Mat m = mat32f(a, ch);
    // An image filled with the values lets one OpenCV call serve number and scalar forms alike.
    // The values are already floats, so passing them through the double scalar loses nothing.
    const cv::Mat vm(m.size(), m.type(), cv::Scalar(v[0], v[1], v[2]));
    cv::Mat out;
    if (op == 0) cv::add(m, vm, out);
    else if (op == 1) cv::subtract(vm, m, out);
    else cv::multiply(m, vm, out);
    // OpenCV allocated this output itself, so its rows are contiguous and one index runs over the
    // whole image.
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = out.ptr<float>()[i];
    return r;
}

class NumberTable : public ::testing::TestWithParam<Row> {};

// Computes each form in float on the host, applies the destination's store rule and compares every
// sample with the image result.
TEST_P(NumberTable, EveryFormMatchesTheReference) {
    const Row row = GetParam();
    const int ch = channelsOf(row.s);
    const std::vector<double> sa = samples(row.s, 21);
    ZorvImage a = make(row.s, sa);
    ZorvStream stream(true);
    // Numbers with fractions and a double that is not a float; the scalar
    // forms get three different values.
    const double values[][3] = {{37.3, -12.6, 250.25}, {-0.1, 3.5, 1000.0 / 3.0}, {2.0, 0.5, 70000.0}};
    for (int fi = AddC; fi <= DivS; ++fi) {
        const Form f = static_cast<Form>(fi);
        for (const auto& v3 : values) {
            SCOPED_TRACE(std::string(kFormNames[f]) + " " + std::to_string(v3[0]));
            double v[3] = {v3[0], v3[1], v3[2]};
            // The reference picks a value by channel, so for the number forms all three entries
            // must equal the one number that run() passes.
            if (!isScalar(f)) v[1] = v[2] = v[0];
            // The call receives the doubles, while the reference works with their float values:
            // 1000 / 3 becomes about 333.33334. This is how the test pins the rounding of the
            // number.
            const float vf[3] = {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
            // Allocated in advance because an empty destination would be created with the source's
            // type, and the widening rows would never be exercised.
            ZorvImage d(W, H, row.d);
            fillRaw(d, 0xAB);
            ASSERT_EQ(run(f, a, v, d, stream), ZORV_SUCCESS);
            stream.sync();
            const std::vector<float> r = reference(f, sa, vf, ch);
            std::vector<double> want(r.size());
            for (std::size_t i = 0; i < r.size(); ++i) want[i] = store(row.d, r[i]);
            EXPECT_EQ(firstMismatch(read(d), want), "");
            EXPECT_TRUE(paddingIntact(d, 0xAB));
        }
    }
}
// No name generator is given, so the tests are named by their index in kRows; inserting a row
// shifts the names after it.
INSTANTIATE_TEST_SUITE_P(Rows, NumberTable, ::testing::ValuesIn(kRows));

// The Part's examples, one sample value each.
TEST(NumberArithmetic, StoreRuleEdges) {
    // a is the image sample, v the number and want the stored result; for subtraction and division
    // v is the left operand.
    struct Case {
        Form f;
        ZorvType s, d;
        double a, v, want;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Integer destinations drop the fraction and clamp: 100 + 10.7 = 110.7 stores 110, 255 / 2 =
    // 127.5 stores 127, 10 - 20 stores 0 and 40000 * 2 stores 65535 in 16 bits. 255 / 0 is +inf
    // and stores 255, -1 / 0 is -inf and stores 0, and 0 / 0 is NaN and stores 0. 1e300 becomes
    // infinity as a float, so it stores 255 in 8 bits and inf in a float image.
    const Case cases[] = {
        {AddC, ZORV_8UC1, ZORV_8UC1, 10, -20, 0},       {AddC, ZORV_8UC1, ZORV_8UC1, 250, -20, 230},
        {AddC, ZORV_8UC1, ZORV_8UC1, 100, 10.7, 110},   {SubC, ZORV_8UC1, ZORV_8UC1, 10, 300, 255},
        {SubC, ZORV_8UC1, ZORV_8UC1, 10, 0, 0},         {MulC, ZORV_16UC1, ZORV_16UC1, 3, 0.5, 1},
        {MulC, ZORV_16UC1, ZORV_16UC1, 40000, 2, 65535}, {MulC, ZORV_16UC1, ZORV_32FC1, 40000, 2, 80000},
        {DivC, ZORV_8UC1, ZORV_8UC1, 0, 255, 255},      {DivC, ZORV_8UC1, ZORV_8UC1, 2, 255, 127},
        {DivC, ZORV_8UC1, ZORV_8UC1, 0, 0, 0},          {DivC, ZORV_8UC1, ZORV_8UC1, 7, -1, 0},
        {DivC, ZORV_8UC1, ZORV_8UC1, 0, -1, 0},         {DivC, ZORV_8UC1, ZORV_8UC1, 51, 255, 5},
        {SubC, ZORV_32FC1, ZORV_32FC1, 0.25, 1, 0.75},  {SubC, ZORV_32FC1, ZORV_32FC1, 3, 1, -2},
        {AddC, ZORV_8UC1, ZORV_8UC1, 0, 1e300, 255},    {AddC, ZORV_32FC1, ZORV_32FC1, 0, 1e300, inf},
        {MulC, ZORV_8UC1, ZORV_16UC1, 200, 2, 400},     {DivC, ZORV_32FC1, ZORV_32FC1, 0, -2, -inf},
        {AddS, ZORV_8UC1, ZORV_8UC1, 10, -20, 0},       {DivS, ZORV_16UC1, ZORV_16UC1, 0, 5, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(kFormNames[c.f]) + " " + std::to_string(c.a) + ", " + std::to_string(c.v));
        ZorvImage a = make(c.s, std::vector<double>(W * H, c.a)), d(W, H, c.d);
        // Equal values let one row format serve the number and the scalar forms.
        const double v[3] = {c.v, c.v, c.v};
        ASSERT_EQ(run(c.f, a, v, d, ZorvStream()), ZORV_SUCCESS);
        for (double x : read(d)) ASSERT_EQ(x, c.want);
    }
    // 0 / 0 in float is NaN.
    ZorvImage z = make(ZORV_32FC1, std::vector<double>(W * H, 0.0)), d;
    ASSERT_EQ(al::divide(0.0, z, d, ZorvStream()), ZORV_SUCCESS);
    for (double x : read(d)) ASSERT_TRUE(std::isnan(x));
}

// Value c of the scalar goes to channel c; a one-channel image uses value 0.
TEST(NumberArithmetic, ScalarValuesByChannel) {
    ZorvImage a3 = make(ZORV_8UC3, std::vector<double>(W * H * 3, 10.0)), d3;
    ASSERT_EQ(al::add(a3, ZorvScalar(1.0, 2.0, 3.0), d3, ZorvStream()), ZORV_SUCCESS);
    const std::vector<double> g3 = read(d3);
    // The index modulo 3 is the channel, so the expected samples repeat 11, 12, 13.
    for (std::size_t i = 0; i < g3.size(); ++i) ASSERT_EQ(g3[i], 11.0 + i % 3);
    ZorvImage a1 = make(ZORV_8UC1, std::vector<double>(W * H, 10.0)), d1;
    ASSERT_EQ(al::add(a1, ZorvScalar(1.0, 2.0, 3.0), d1, ZorvStream()), ZORV_SUCCESS);
    for (double v : read(d1)) ASSERT_EQ(v, 11.0);
}

TEST(NumberArithmetic, DestinationRules) {
    ZorvImage empty, d;
    EXPECT_EQ(al::add(empty, 1.0, d, ZorvStream()), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(al::subtract(ZorvScalar(1.0), empty, d, ZorvStream()), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_FALSE(d.isInitialized());

    // A destination of another size or channel count is left untouched.
    ZorvImage a = make(ZORV_16UC1, samples(ZORV_16UC1, 3));
    // Each destination breaks one rule only, the width or the channel count, so each refusal has a
    // single possible cause.
    ZorvImage wide(W + 1, H, ZORV_16UC1), c3(W, H, ZORV_16UC3);
    EXPECT_EQ(al::multiply(a, 2.0, wide, ZorvStream()), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(al::multiply(a, ZorvScalar(2.0), c3, ZorvStream()), ZORV_NOT_SUPPORTED_MODE_ERROR);
    // No row narrows.
    const std::vector<double> before(W * H, 9.0);
    ZorvImage narrow = make(ZORV_8UC1, before);
    EXPECT_EQ(al::add(a, 1.0, narrow, ZorvStream()), ZORV_NOT_SUPPORTED_MODE_ERROR);
    // The known fill of 9 proves that the refused call wrote no pixel.
    EXPECT_EQ(read(narrow), before);

    // Created destinations keep the source's type; for an unsupported source
    // the depth forms leave an unsigned (or float) image behind, the type
    // forms the source's own type.
    struct Case {
        Form f;
        ZorvType s, created;
        ZorvStatus status;
    };
    // The error rows show which form belongs to which group: add c turns 16SC1 into 16UC1 and
    // multiply c turns 32SC1 into 32FC1, while subtract c, divide c and add s leave the source's
    // type.
    const Case cases[] = {
        {AddC, ZORV_8UC3, ZORV_8UC3, ZORV_SUCCESS},       {DivC, ZORV_32FC1, ZORV_32FC1, ZORV_SUCCESS},
        {SubS, ZORV_16UC3, ZORV_16UC3, ZORV_SUCCESS},     {AddC, ZORV_16SC1, ZORV_16UC1, ZORV_NOT_SUPPORTED_MODE_ERROR},
        {MulC, ZORV_32SC1, ZORV_32FC1, ZORV_NOT_SUPPORTED_MODE_ERROR},
        {SubC, ZORV_16SC1, ZORV_16SC1, ZORV_NOT_SUPPORTED_MODE_ERROR},
        {AddS, ZORV_16SC1, ZORV_16SC1, ZORV_NOT_SUPPORTED_MODE_ERROR},
        {DivC, ZORV_64FC1, ZORV_64FC1, ZORV_NOT_SUPPORTED_MODE_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(kFormNames[c.f]) + " " + typeName(c.s));
        ZorvImage s(W, H, c.s), out;
        const double v[3] = {1.0, 1.0, 1.0};
        EXPECT_EQ(run(c.f, s, v, out, ZorvStream()), c.status);
        // Checked after a refusal as well, because the destination is created before the type is
        // rejected and stays allocated.
        EXPECT_EQ(out.type(), c.created);
    }
}

TEST(NumberArithmetic, InPlaceAndOwnPitches) {
    const std::vector<double> sa = samples(ZORV_16UC1, 4);
    ZorvImage a = make(ZORV_16UC1, sa);
    ASSERT_EQ(al::multiply(a, 2.0, a, ZorvStream()), ZORV_SUCCESS);
    const std::vector<double> got = read(a);
    // The expectation uses the samples kept in sa, as the image has been overwritten. A sample of
    // 40000 must clamp to 65535, and the largest product, 131070, is still exact in a float.
    for (std::size_t i = 0; i < sa.size(); ++i) ASSERT_EQ(got[i], std::min(65535.0, 2 * sa[i]));

    // Same-type forms address the destination with the source's pitch:
    // another pitch is refused.  The wider forms take each pitch.
    ZorvImage padded(W, H, a.pitch() + 64, 16, 1);
    EXPECT_EQ(al::add(a, 1.0, padded, ZorvStream()), ZORV_NOT_SUPPORTED_MODE_ERROR);
    ZorvImage s8 = make(ZORV_8UC3, samples(ZORV_8UC3, 5));
    // Three floats take 12 bytes per pixel, so each row ends in 192 spare bytes and the pitch
    // differs from that of the 8-bit source.
    ZorvImage f(W, H, W * 12 + 192, 32, 3);
    fillRaw(f, 0xAB);
    ASSERT_EQ(al::subtract(ZorvScalar(1.0, 2.0, 3.0), s8, f, ZorvStream()), ZORV_SUCCESS);
    const std::vector<double> s = read(s8), g = read(f);
    // Small whole numbers are exact in float, so equality holds, and nothing is clamped: a sample
    // of 200 in channel 2 gives 3 - 200 = -197.
    for (std::size_t i = 0; i < s.size(); ++i) ASSERT_EQ(g[i], (1.0 + i % 3) - s[i]);
    EXPECT_TRUE(paddingIntact(f, 0xAB));
}

}  // namespace
