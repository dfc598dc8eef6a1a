// Correlation-based alignment: argument checks, the early exits, and the
// recovery of a known affine warp of a synthetic scene, against OpenCV.
#include <cmath>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/video/tracking.hpp>

#include "support/zorvTest.h"
#include "zorvCore.h"
#include "zorvcv.h"

namespace {

namespace cvz = zorv::computerVision;

// A smooth scene of several waves, 8-bit, sampled at (x, y).
double scene(double x, double y) {
    return 128.0 + 50.0 * std::sin(0.15 * x + 0.05 * y) + 35.0 * std::cos(0.11 * y - 0.06 * x) +
           20.0 * std::sin(0.05 * (x + y) + 1.0);
}

Zorv8u sample(double v) { return static_cast<Zorv8u>(std::lround(std::fmin(255.0, std::fmax(0.0, v)))); }

// The input: the scene on its own pixel grid.
cv::Mat makeInput(int w, int h) {
    cv::Mat m(h, w, CV_8UC1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m.at<Zorv8u>(y, x) = sample(scene(x, y));
    return m;
}

// The template: template pixel (x, y) shows the scene at warp(x, y).
cv::Mat makeTemplate(int w, int h, const double a[2][3]) {
    cv::Mat m(h, w, CV_8UC1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            m.at<Zorv8u>(y, x) =
                sample(scene(a[0][0] * x + a[0][1] * y + a[0][2], a[1][0] * x + a[1][1] * y + a[1][2]));
    return m;
}

void toImage(const cv::Mat& m, ZorvImage& img, int pitch = 0) {
    ASSERT_EQ(pitch > 0 ? img.create(m.cols, m.rows, pitch, 8, 1) : img.create(m.cols, m.rows, ZORV_8UC1),
              ZORV_SUCCESS);
    std::vector<Zorv8u> rows(m.total());
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x) rows[static_cast<std::size_t>(y) * m.cols + x] = m.at<Zorv8u>(y, x);
    zorvtest::put(img, rows.data());
}

void identity(double t[2][3]) { initEye(t); }

TEST(FindTransformECC, RefusesImagesItCannotAlign) {
    ZorvImage a8(17, 3, ZORV_8UC1), b8(17, 3, ZORV_8UC1), a16(17, 3, ZORV_16UC1), none;
    ASSERT_EQ(a8.set(7.0, ZorvStream(false)), ZORV_SUCCESS);
    ASSERT_EQ(b8.set(9.0, ZorvStream(false)), ZORV_SUCCESS);
    double t[2][3];
    struct Case {
        ZorvImage* templ;
        ZorvImage* input;
        ZorvStatus expected;
    } cases[] = {
        {&none, &b8, ZORV_IMAGE_NOT_INITIALIZED},
        {&a8, &none, ZORV_IMAGE_NOT_INITIALIZED},
        {&a8, &a16, ZORV_NOT_SUPPORTED_MODE_ERROR},
        {&a16, &a16, ZORV_TYPE_NOT_SUPPORTED_ERROR},
    };
    for (const Case& c : cases) {
        identity(t);
        EXPECT_EQ(cvz::findTransformECC(*c.templ, *c.input, t, 10, 1e-4, ZorvStream(false)), c.expected);
        EXPECT_EQ(t[0][0], 1.0);
        EXPECT_EQ(t[0][2], 0.0);
    }
    EXPECT_EQ(cvz::findTransformECC(a8, b8, nullptr, 10, 1e-4, ZorvStream(false)), ZORV_NULL_POINTER_ERROR);
}

// No iteration: a count of 0 or less, or an epsilon above 0.5 (the first
// test compares |-1 - (-eps)| = 1 - eps with eps).
TEST(FindTransformECC, LeavesTheWarpWhenNoIterationRuns) {
    const double truth[2][3] = {{1.0, 0.0, 2.0}, {0.0, 1.0, 1.0}};
    ZorvImage templ, input;
    toImage(makeTemplate(41, 29, truth), templ);
    toImage(makeInput(47, 33), input);
    struct Case {
        int iterations;
        double eps;
    } cases[] = {{0, 1e-4}, {-3, 1e-4}, {20, 0.6}};
    for (const Case& c : cases) {
        double t[2][3] = {{1.01, 0.02, 0.5}, {-0.01, 0.98, 0.25}};
        EXPECT_EQ(cvz::findTransformECC(templ, input, t, c.iterations, c.eps, ZorvStream(false)), ZORV_SUCCESS);
        EXPECT_EQ(t[0][0], 1.01);
        EXPECT_EQ(t[0][1], 0.02);
        EXPECT_EQ(t[0][2], 0.5);
        EXPECT_EQ(t[1][0], -0.01);
        EXPECT_EQ(t[1][1], 0.98);
        EXPECT_EQ(t[1][2], 0.25);
    }
}

// An image aligned with itself: the correlation is 1 from the start and the
// update is the least-squares fit of a zero error, so the warp barely moves.
TEST(FindTransformECC, KeepsTheIdentityOfAnImageWithItself) {
    ZorvImage img;
    toImage(makeInput(53, 37), img);
    double t[2][3];
    identity(t);
    EXPECT_EQ(cvz::findTransformECC(img, img, t, 5, 1e-6, ZorvStream(false)), ZORV_SUCCESS);
    EXPECT_NEAR(t[0][0], 1.0, 1e-4);
    EXPECT_NEAR(t[0][1], 0.0, 1e-4);
    EXPECT_NEAR(t[1][0], 0.0, 1e-4);
    EXPECT_NEAR(t[1][1], 1.0, 1e-4);
    EXPECT_NEAR(t[0][2], 0.0, 1e-3);
    EXPECT_NEAR(t[1][2], 0.0, 1e-3);
}

// A template cut from the scene by a known affine map, an input of another
// size (and one with a wider pitch).  The samples are rounded to 8 bits
// (error up to 0.5 against slopes of several levels per pixel, i.e. under
// 0.1 pixel per sample and averaging out over 5917 samples) and the warps
// interpolate bilinearly, so the fitted map may differ from the true one by
// a few hundredths of a pixel: the translation within 0.02 pixel and the
// linear part within 5e-4 (0.05 pixel across the 97 columns).
// OpenCV, run on the same pair without its pre-smoothing, lands on the same
// map within the same bounds.
TEST(FindTransformECC, RecoversAKnownAffineWarpLikeOpenCV) {
    const double truth[2][3] = {{1.02, 0.03, 5.0}, {-0.02, 0.99, 4.0}};
    const cv::Mat tm = makeTemplate(97, 61, truth), im = makeInput(111, 75);

    cv::Mat ref = cv::Mat::eye(2, 3, CV_32F);
    cv::findTransformECC(tm, im, ref, cv::MOTION_AFFINE,
                         cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 200, 1e-7), cv::noArray(),
                         1);

    for (int pitch : {0, 192}) {
        SCOPED_TRACE(pitch);
        ZorvImage templ, input;
        toImage(tm, templ);
        toImage(im, input, pitch);
        double t[2][3];
        identity(t);
        ASSERT_EQ(cvz::findTransformECC(templ, input, t, 200, 1e-7, ZorvStream(false)), ZORV_SUCCESS);
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c) {
                const double tol = c == 2 ? 0.02 : 5e-4;
                EXPECT_NEAR(t[r][c], truth[r][c], tol) << r << "," << c;
                EXPECT_NEAR(t[r][c], ref.at<float>(r, c), tol) << r << "," << c;
            }
    }
}

// The inverted scene correlates at -1: the update would minimise the
// correlation, so the call stops with the message.
TEST(FindTransformECC, StopsOnAnticorrelatedImages) {
    cv::Mat im = makeInput(45, 31), inv = 255 - im;
    ZorvImage templ, input;
    toImage(inv, templ);
    toImage(im, input);
    double t[2][3];
    identity(t);
    testing::internal::CaptureStdout();
    const ZorvStatus st = cvz::findTransformECC(templ, input, t, 10, 1e-6, ZorvStream(false));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(st, ZORV_UNKNOWN_ERROR);
    EXPECT_EQ(out,
              "The algorithm stopped before its convergence. The correlation is going to be minimized. Images may be "
              "uncorrelated or non-overlapped\n");
    EXPECT_EQ(t[0][0], 1.0);
    EXPECT_EQ(t[1][2], 0.0);
}

// A flat input has no gradients: the Hessian is zero, its inverse fails,
// and the call stops before the first update with the warp as it was.
TEST(FindTransformECC, EndsOnATexturelessInput) {
    ZorvImage templ, input;
    toImage(makeInput(31, 23), templ);
    toImage(cv::Mat(23, 31, CV_8UC1, cv::Scalar(90)), input);
    double t[2][3];
    identity(t);
    testing::internal::CaptureStdout();
    const ZorvStatus st = cvz::findTransformECC(templ, input, t, 20, 1e-6, ZorvStream(false));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(st, ZORV_SINGULAR_MATRIX_ERROR);
    EXPECT_EQ(out, "");
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(t[r][c], r == c ? 1.0 : 0.0);
}

}  // namespace
