// rectangle: filled rectangles in 8UC1 and 8UC3 images, clipped to the
// image, against OpenCV's setTo on the clipped region.
#include <ostream>

#include "deTest.h"

namespace {

// Checks that rectangle fills the part of a rectangle that lies inside the image and leaves all
// other pixels alone. Each case runs on a one-channel and a three-channel image with random
// content, and the expected picture is a copy of that content with OpenCV's setTo applied to the
// clipped region. A separate test covers an empty image and pixel types the function refuses.
struct RectCase {
    ZorvRect rect;
};

void PrintTo(const RectCase& r, std::ostream* os) {
    *os << r.rect.x << "_" << r.rect.y << "_" << r.rect.width << "x" << r.rect.height;
}

class Rectangle : public ::testing::TestWithParam<RectCase> {};

TEST_P(Rectangle, MatchesSetToOnTheClippedRegion) {
    const ZorvRect r = GetParam().rect;
    for (int channels : {1, 3}) {
        SCOPED_TRACE(channels);
        const cv::Mat base = detest::randomMat(97, 61, CV_MAKETYPE(CV_8U, channels), 5);
        ZorvImage img;
        detest::fromMat(base, img, 8, 36);
        ZorvStream stream(true);
        // 300 saturates to 255, 7.9 truncates to 7.
        ASSERT_EQ(ZORV_SUCCESS, zorv::dataExchange::rectangle(img, r, ZorvScalar(300.0, 7.9, 40.0), stream));
        stream.sync();
        cv::Mat ref = base.clone();
        // The intersection does the clipping: (-5, -8, 12, 10) leaves 7 by 2 pixels at the origin,
        // and (90, 50, 30, 30) leaves 7 by 11.
        const cv::Rect clipped = cv::Rect(r.x, r.y, r.width, r.height) & cv::Rect(0, 0, 97, 61);
        // With nothing left after clipping the reference stays equal to the base, so the call must
        // succeed and change no pixel.
        if (clipped.area() > 0) ref(clipped).setTo(cv::Scalar(255, 7, 40));
        EXPECT_EQ(0, detest::countDiff(detest::toMat(img), ref));
    }
}

INSTANTIATE_TEST_SUITE_P(Rects, Rectangle,
                         ::testing::Values(RectCase{ZorvRect(3, 4, 20, 17)}, RectCase{ZorvRect(0, 0, 97, 61)},
                                           RectCase{ZorvRect(90, 50, 30, 30)},     // past the right and bottom
                                           RectCase{ZorvRect(-5, -8, 12, 10)},     // before the left and top
                                           RectCase{ZorvRect(-10, 20, 200, 1)},    // wider than the image
                                           RectCase{ZorvRect(100, 10, 5, 5)},      // entirely outside
                                           RectCase{ZorvRect(10, 10, 0, 5)},       // empty
                                           RectCase{ZorvRect(10, 10, -4, 5)}));

TEST(RectangleRefusals, Types) {
    ZorvStream stream;
    ZorvImage empty;
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, zorv::dataExchange::rectangle(empty, ZorvRect(0, 0, 1, 1), ZorvScalar(1.0), stream));
    // ZORV_8SC1 matches a supported type in size and channel count and differs only in being
    // signed.
    for (ZorvType t : {ZORV_16UC1, ZORV_8UC4, ZORV_32FC3, ZORV_8SC1}) {
        ZorvImage img(8, 8, t);
        EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR,
                  zorv::dataExchange::rectangle(img, ZorvRect(0, 0, 4, 4), ZorvScalar(1.0), stream))
            << t;
    }
}

}  // namespace
