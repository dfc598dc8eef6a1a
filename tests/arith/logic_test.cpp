// Bitwise logic and shifts: every operation on every supported type against
// OpenCV or the bit formula, shift counts at and beyond the word, and the
// destination rules of each function.
#include "arithTest.h"

using namespace arithtest;

namespace {

const ZorvType kTypes[] = {ZORV_8UC1, ZORV_8UC3, ZORV_16UC1, ZORV_16UC3};

cv::Mat matOf(ZorvType t, const std::vector<double>& s) {
    cv::Mat m(H, W, CV_MAKETYPE(t / 4 == 0 ? CV_8U : CV_16U, channelsOf(t)));
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (t / 4 == 0) m.ptr<std::uint8_t>()[i] = static_cast<std::uint8_t>(s[i]);
        else m.ptr<std::uint16_t>()[i] = static_cast<std::uint16_t>(s[i]);
    }
    return m;
}

class LogicTypes : public ::testing::TestWithParam<ZorvType> {};

TEST_P(LogicTypes, ImageFormsMatchOpenCV) {
    const ZorvType t = GetParam();
    const std::vector<double> sa = samples(t, 31), sb = samples(t, 32);
    ZorvImage a = make(t, sa), b = make(t, sb);
    const cv::Mat ma = matOf(t, sa), mb = matOf(t, sb);
    ZorvStream stream(true);
    for (int op = 0; op < 3; ++op) {
        SCOPED_TRACE(op);
        ZorvImage d;
        const ZorvStatus st = op == 0 ? al::AND(a, b, d, stream) : op == 1 ? al::OR(a, b, d, stream)
                                                                          : al::XOR(a, b, d, stream);
        ASSERT_EQ(st, ZORV_SUCCESS);
        EXPECT_EQ(d.type(), t);
        stream.sync();
        cv::Mat m;
        if (op == 0) cv::bitwise_and(ma, mb, m);
        else if (op == 1) cv::bitwise_or(ma, mb, m);
        else cv::bitwise_xor(ma, mb, m);
        EXPECT_EQ(firstMismatch(read(d), samplesOf(m)), "");
    }
    ZorvImage n;
    ASSERT_EQ(al::NOT(a, n, stream), ZORV_SUCCESS);
    stream.sync();
    cv::Mat m;
    cv::bitwise_not(ma, m);
    EXPECT_EQ(firstMismatch(read(n), samplesOf(m)), "");
}

// With an integer: AND, OR, XOR keep the low bits of the result; the shifts
// by every count from -1 to 33 and far beyond.
TEST_P(LogicTypes, NumberFormsMatchTheBitRules) {
    const ZorvType t = GetParam();
    const long long maxVal = t / 4 == 0 ? 255 : 65535;
    const std::vector<double> sa = samples(t, 33);
    ZorvImage a = make(t, sa);
    auto check = [&](const char* what, ZorvStatus st, const ZorvImage& d, auto rule) {
        SCOPED_TRACE(what);
        ASSERT_EQ(st, ZORV_SUCCESS);
        const std::vector<double> got = read(d);
        for (std::size_t i = 0; i < sa.size(); ++i)
            ASSERT_EQ(got[i], static_cast<double>(rule(static_cast<long long>(sa[i])))) << "sample " << sa[i];
    };
    for (int v : {0, 1, 0x5A5A, -1, 256, 65536 + 3, -70000}) {
        SCOPED_TRACE(v);
        ZorvImage d1, d2, d3;
        check("AND", al::AND(a, v, d1, ZorvStream()), d1, [&](long long s) { return (s & v) & maxVal; });
        check("OR", al::OR(a, v, d2, ZorvStream()), d2, [&](long long s) { return (s | v) & maxVal; });
        check("XOR", al::XOR(a, v, d3, ZorvStream()), d3, [&](long long s) { return (s ^ v) & maxVal; });
    }
    std::vector<int> counts;
    for (int n = -1; n <= 33; ++n) counts.push_back(n);
    counts.push_back(1000);
    counts.push_back(-2147483647 - 1);
    for (int n : counts) {
        SCOPED_TRACE(n);
        ZorvImage l, r;
        // SHL: the shifted value as a signed 32-bit integer, sign bit set
        // gives 0, above the maximum the maximum.
        check("SHL", al::SHL(a, n, l, ZorvStream()), l, [&](long long s) -> long long {
            if (n < 0 || n > 31) return 0;
            const long long wide = (s << n) & 0xFFFFFFFFLL;
            if (wide >= 0x80000000LL) return 0;
            return wide > maxVal ? maxVal : wide;
        });
        check("SHR", al::SHR(a, n, r, ZorvStream()), r,
              [&](long long s) -> long long { return (n < 0 || n > 31) ? 0 : (s >> n); });
    }
}
INSTANTIATE_TEST_SUITE_P(Types, LogicTypes, ::testing::ValuesIn(kTypes),
                         [](const ::testing::TestParamInfo<ZorvType>& i) { return typeName(i.param); });

TEST(Logic, ShiftExamples) {
    struct Case {
        bool left;
        ZorvType t;
        double s;
        int n;
        double want;
    };
    const Case cases[] = {{true, ZORV_8UC1, 1, 7, 128},       {true, ZORV_8UC1, 1, 8, 255},
                          {true, ZORV_8UC1, 128, 23, 255},    {true, ZORV_8UC1, 128, 24, 0},
                          {true, ZORV_16UC1, 65535, 1, 65535}, {false, ZORV_8UC1, 255, 4, 15},
                          {true, ZORV_8UC1, 200, 1, 255},     {true, ZORV_8UC1, 1, 32, 0},
                          {false, ZORV_8UC1, 255, 32, 0},     {true, ZORV_8UC1, 1, -1, 0},
                          {false, ZORV_16UC3, 255, -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.s) + (c.left ? " << " : " >> ") + std::to_string(c.n));
        ZorvImage a = make(c.t, std::vector<double>(W * H * channelsOf(c.t), c.s)), d;
        ASSERT_EQ(c.left ? al::SHL(a, c.n, d, ZorvStream()) : al::SHR(a, c.n, d, ZorvStream()), ZORV_SUCCESS);
        for (double v : read(d)) ASSERT_EQ(v, c.want);
    }
    // OR with a wide integer drops the high bits; XOR with -1 is NOT.
    ZorvImage a = make(ZORV_8UC1, std::vector<double>(W * H, 200)), o, x, n;
    ASSERT_EQ(al::OR(a, 256, o, ZorvStream()), ZORV_SUCCESS);
    for (double v : read(o)) ASSERT_EQ(v, 200);
    ZorvImage r = make(ZORV_8UC1, samples(ZORV_8UC1, 3));
    ASSERT_EQ(al::XOR(r, -1, x, ZorvStream()), ZORV_SUCCESS);
    ASSERT_EQ(al::NOT(r, n, ZorvStream()), ZORV_SUCCESS);
    EXPECT_EQ(read(x), read(n));
}

// Each function's destination comparison, creation and unsupported-type
// status.
TEST(Logic, DestinationRulesByFunction) {
    enum Fn { AndImages, AndNumber, Not, Shl, Shr };
    auto call = [](Fn f, const ZorvImage& s, ZorvImage& d) {
        switch (f) {
            case AndImages: return al::AND(s, s, d, ZorvStream());
            case AndNumber: return al::AND(s, 3, d, ZorvStream());
            case Not: return al::NOT(s, d, ZorvStream());
            case Shl: return al::SHL(s, 1, d, ZorvStream());
            default: return al::SHR(s, 1, d, ZorvStream());
        }
    };
    struct Case {
        Fn f;
        ZorvStatus unsupported;      // for a float source
        bool comparesType;           // an 8SC1 destination for an 8UC1 source is refused
        ZorvType createdFrom16S;     // destination created for a 16SC1 source
    };
    const Case cases[] = {
        {AndImages, ZORV_NOT_SUPPORTED_MODE_ERROR, false, ZORV_16UC1},
        {AndNumber, ZORV_TYPE_NOT_SUPPORTED_ERROR, false, ZORV_16UC1},
        {Not, ZORV_NOT_SUPPORTED_MODE_ERROR, true, ZORV_16SC1},
        {Shl, ZORV_TYPE_NOT_SUPPORTED_ERROR, false, ZORV_16SC1},
        {Shr, ZORV_TYPE_NOT_SUPPORTED_ERROR, true, ZORV_16UC1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        ZorvImage empty, d;
        EXPECT_EQ(call(c.f, empty, d), ZORV_IMAGE_NOT_INITIALIZED);
        EXPECT_FALSE(d.isInitialized());

        // A float source: the destination is created first, then refused.
        ZorvImage f(W, H, ZORV_32FC1), df;
        EXPECT_EQ(call(c.f, f, df), c.unsupported);
        EXPECT_EQ(df.type(), ZORV_32FC1);

        ZorvImage s16(W, H, ZORV_16SC1), d16;
        call(c.f, s16, d16);
        EXPECT_EQ(d16.type(), c.createdFrom16S);

        // Destination of the right size and depth but signed; another
        // channel count; another width.
        ZorvImage u8 = make(ZORV_8UC1, std::vector<double>(W * H, 6)), s8(W, H, ZORV_8SC1);
        const ZorvStatus st = call(c.f, u8, s8);
        EXPECT_EQ(st, c.comparesType ? ZORV_NOT_SUPPORTED_MODE_ERROR : ZORV_SUCCESS);
        ZorvImage c3(W, H, ZORV_8UC3), wide(W + 1, H, ZORV_8UC1);
        const std::vector<double> before(W * H * 3, 1.0);
        upload(c3, before);
        EXPECT_EQ(call(c.f, u8, c3), ZORV_NOT_SUPPORTED_MODE_ERROR);
        EXPECT_EQ(read(c3), before);
        EXPECT_EQ(call(c.f, u8, wide), ZORV_NOT_SUPPORTED_MODE_ERROR);
    }
    // Two sources of equal size with other channel counts or depths:
    // refused before anything is created.
    ZorvImage a(W, H, ZORV_8UC1), b3(W, H, ZORV_8UC3), b16(W, H, ZORV_16UC1), d;
    EXPECT_EQ(al::OR(a, b3, d, ZorvStream()), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(al::XOR(a, b16, d, ZorvStream()), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_FALSE(d.isInitialized());
}

TEST(Logic, InPlaceAndPitches) {
    const std::vector<double> sa = samples(ZORV_16UC3, 8), sb = samples(ZORV_16UC3, 9);
    ZorvImage a = make(ZORV_16UC3, sa), b = make(ZORV_16UC3, sb);
    ASSERT_EQ(al::AND(a, b, a, ZorvStream()), ZORV_SUCCESS);
    ASSERT_EQ(al::SHR(b, 3, b, ZorvStream()), ZORV_SUCCESS);
    const std::vector<double> ga = read(a), gb = read(b);
    for (std::size_t i = 0; i < sa.size(); ++i) {
        ASSERT_EQ(ga[i], static_cast<double>(static_cast<int>(sa[i]) & static_cast<int>(sb[i])));
        ASSERT_EQ(gb[i], static_cast<double>(static_cast<int>(sb[i]) >> 3));
    }
    // One pitch addresses every image: a destination with its own pitch is
    // refused and left untouched.
    ZorvImage padded(W, H, a.pitch() + 64, 16, 3);
    fillRaw(padded, 0x11);
    EXPECT_EQ(al::NOT(a, padded, ZorvStream()), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(al::XOR(a, b, padded, ZorvStream()), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(al::SHL(a, 1, padded, ZorvStream()), ZORV_NOT_SUPPORTED_MODE_ERROR);
    for (unsigned char v : rawRows(padded)) ASSERT_EQ(v, 0x11);
}

}  // namespace
