// Low-light enhancement: M - dehaze(M - src) with the full-scale value M,
// checked against the composition of the public operations and against the
// dehazing's known field values, and its refusals.
#include "colorTest.h"
#include "zorval.h"

namespace co = zorv::colorOperations;
using colortest::makePair;
using colortest::sameMat;
using colortest::toMat;

namespace {

// The documented field values of the dehazing: samples of 200 with light
// 255 become 107 inside; so a field of 55 comes out 255 - 107 = 148 inside
// and 255 - 55 = 200 on the frame, which the dehazing leaves as the copy of
// the source.
TEST(Lowlight, FieldValues) {
    ZorvImage src(9, 7, ZORV_8UC3), dst;
    ASSERT_EQ(src.set(55.0, ZorvStream()), ZORV_SUCCESS);
    ZorvStream stream(true);
    ASSERT_EQ(co::lowlight(src, dst, stream), ZORV_SUCCESS);
    ZorvStream().sync();   // the work runs on the default stream
    EXPECT_EQ(dst.type(), ZORV_8UC3);
    const cv::Mat got = toMat(dst);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) {
            const bool frame = x == 0 || y == 0 || x == 8 || y == 6;
            ASSERT_EQ(got.at<cv::Vec3b>(y, x), frame ? cv::Vec3b(200, 200, 200) : cv::Vec3b(148, 148, 148))
                << x << "," << y;
        }
}

struct LowCase {
    ZorvType type;
    int w, h, extra;
};
void PrintTo(const LowCase& c, std::ostream* os) { *os << zorvtest::typeName(c.type) << " " << c.w << "x" << c.h << " +" << c.extra << " pitch"; }

class LowlightComposition : public ::testing::TestWithParam<LowCase> {};

// The same steps through the public operations give the same samples, and a
// second call gives the same output.
TEST_P(LowlightComposition, EqualsInvertDehazeInvert) {
    const LowCase k = GetParam();
    colortest::Pair p;
    makePair(p, k.type, k.w, k.h, k.extra, 13);
    const double M = p.img.depth() == 8 ? 255.0 : 65535.0;
    ZorvImage dst;
    ASSERT_EQ(co::lowlight(p.img, dst, ZorvStream()), ZORV_SUCCESS);

    ZorvStream s;
    ZorvImage inv(p.img), enh(p.img), expected(p.img);
    ASSERT_EQ(zorv::arithmeticLogical::subtract(M, p.img, inv, s), ZORV_SUCCESS);
    ASSERT_EQ(co::dehaze(inv, enh, static_cast<int>(M), static_cast<int>(M), static_cast<int>(M), s), ZORV_SUCCESS);
    ASSERT_EQ(zorv::arithmeticLogical::subtract(M, enh, expected, s), ZORV_SUCCESS);
    EXPECT_TRUE(sameMat(toMat(dst), toMat(expected)));

    ZorvImage again;
    ASSERT_EQ(co::lowlight(p.img, again, ZorvStream()), ZORV_SUCCESS);
    EXPECT_TRUE(sameMat(toMat(again), toMat(dst)));
}

INSTANTIATE_TEST_SUITE_P(Types, LowlightComposition,
                         ::testing::Values(LowCase{ZORV_8UC3, 97, 61, 0}, LowCase{ZORV_16UC3, 33, 17, 0}));

TEST(Lowlight, Refusals) {
    ZorvStream stream;
    ZorvImage none, dst;
    EXPECT_EQ(co::lowlight(none, dst, stream), ZORV_IMAGE_NOT_INITIALIZED);
    ZorvImage gray(5, 4, ZORV_8UC1);
    EXPECT_EQ(co::lowlight(gray, dst, stream), ZORV_CHANNEL_NOT_SUPPORTED_ERROR);
    EXPECT_FALSE(dst.isInitialized());
    ZorvImage src(5, 4, ZORV_8UC3), deep(5, 4, ZORV_16UC3), narrow(4, 4, ZORV_8UC3);
    EXPECT_EQ(co::lowlight(src, deep, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(co::lowlight(src, narrow, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    ZorvImage f(5, 4, ZORV_32FC3);
    EXPECT_EQ(co::lowlight(f, dst, stream), ZORV_TYPE_NOT_SUPPORTED_ERROR);
    EXPECT_EQ(dst.type(), ZORV_32FC3);
}

}  // namespace
