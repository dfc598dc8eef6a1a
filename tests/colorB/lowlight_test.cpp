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
// 255 become 107 inside; so a field of 55 comes out 255 - 107 = 148 inside.
// On the frame the dehazed image holds the inverted source, so the result
// there is the source itself.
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
            ASSERT_EQ(got.at<cv::Vec3b>(y, x), frame ? cv::Vec3b(55, 55, 55) : cv::Vec3b(148, 148, 148))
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
    ZorvImage inv(p.img), expected(p.img);
    ASSERT_EQ(zorv::arithmeticLogical::subtract(M, p.img, inv, s), ZORV_SUCCESS);
    ZorvImage enh(inv);   // the frame, which the dehazing leaves, holds M - src
    ASSERT_EQ(co::dehaze(inv, enh, static_cast<int>(M), static_cast<int>(M), static_cast<int>(M), s), ZORV_SUCCESS);
    ASSERT_EQ(zorv::arithmeticLogical::subtract(M, enh, expected, s), ZORV_SUCCESS);
    EXPECT_TRUE(sameMat(toMat(dst), toMat(expected)));

    ZorvImage again;
    ASSERT_EQ(co::lowlight(p.img, again, ZorvStream()), ZORV_SUCCESS);
    EXPECT_TRUE(sameMat(toMat(again), toMat(dst)));
}

INSTANTIATE_TEST_SUITE_P(Types, LowlightComposition,
                         ::testing::Values(LowCase{ZORV_8UC3, 97, 61, 0}, LowCase{ZORV_16UC3, 33, 17, 0}));

// Images too small for an interior and the frame of larger ones come back
// as the source, sample for sample, at both depths.
TEST(Lowlight, FrameAndSmallImagesAreTheSource) {
    for (const ZorvType type : {ZORV_8UC3, ZORV_16UC3})
        for (const cv::Size sz : {cv::Size(1, 1), cv::Size(2, 5), cv::Size(7, 2), cv::Size(17, 3)}) {
            SCOPED_TRACE(zorvtest::typeName(type) + " " + std::to_string(sz.width) + "x" + std::to_string(sz.height));
            colortest::Pair p;
            makePair(p, type, sz.width, sz.height, 6, 21);
            ZorvImage dst;
            ASSERT_EQ(co::lowlight(p.img, dst, ZorvStream()), ZORV_SUCCESS);
            const cv::Mat got = toMat(dst);
            for (int y = 0; y < sz.height; ++y)
                for (int x = 0; x < sz.width; ++x) {
                    if (x != 0 && y != 0 && x != sz.width - 1 && y != sz.height - 1) continue;
                    const cv::Mat a = got(cv::Rect(x, y, 1, 1)), b = p.mat(cv::Rect(x, y, 1, 1));
                    ASSERT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0) << x << "," << y;
                }
        }
}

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
