// Rotation against closed forms (quarter turns, constant images, the shifted
// copy of rotateNoCrop by 0 degrees) and against cv::warpAffine with
// cv::getRotationMatrix2D.
//
// Sampling convention: the rotation reads the source at the inversely
// rotated position p through a filter whose texel centres lie at i + 0.5,
// that is OpenCV's bilinear interpolation (centres on integers) at p - 0.5.
// The OpenCV reference therefore warps with the inverse of
// getRotationMatrix2D shifted by -0.5 in x and y (WARP_INVERSE_MAP) and a
// zero constant border.
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

#include "rotateTest.h"
#include "zorvco.h"

namespace {

namespace gt = zorv::geometryTransforms;
using rottest::at;

constexpr ZorvType kTypes[] = {ZORV_8UC1, ZORV_8UC3, ZORV_16UC1, ZORV_16UC3, ZORV_32FC1, ZORV_32FC3};

// The inverse map of the rotation about `center` plus `offset`, in double:
// destination pixel (x, y) reads source position (m[0] x + m[1] y + m[2],
// m[3] x + m[4] y + m[5]) in the filter's coordinates (centres at i + 0.5).
struct Inverse {
    double m[6];
    void apply(double x, double y, double* xs, double* ys) const {
        *xs = m[0] * x + m[1] * y + m[2];
        *ys = m[3] * x + m[4] * y + m[5];
    }
};
Inverse inverseOf(double angle, ZorvPoint2D<int> center, ZorvPoint2D<float> offset = ZorvPoint2D<float>()) {
    cv::Mat fwd = cv::getRotationMatrix2D(cv::Point2f(center.x, center.y), angle, 1.0);
    fwd.at<double>(0, 2) += offset.x;
    fwd.at<double>(1, 2) += offset.y;
    cv::Mat inv;
    cv::invertAffineTransform(fwd, inv);
    Inverse r;
    for (int i = 0; i < 6; ++i) r.m[i] = inv.at<double>(i / 3, i % 3);
    return r;
}

// OpenCV's rotation in the library's sampling convention.
cv::Mat openCvRotation(const cv::Mat& src, const Inverse& inv, cv::Size size) {
    cv::Mat M(2, 3, CV_64F);
    for (int i = 0; i < 6; ++i) M.at<double>(i / 3, i % 3) = inv.m[i];
    M.at<double>(0, 2) -= 0.5;
    M.at<double>(1, 2) -= 0.5;
    cv::Mat out;
    cv::warpAffine(src, out, M, size, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    return out;
}

// The mean of pixels (X - 1 .. X, Y - 1 .. Y), 0 outside the image: what the
// filter gives at an integer position (all four weights 1/2 x 1/2);
// truncated for integer images.
double twoByTwoMean(const cv::Mat& m, int X, int Y, int c) {
    const double s = at(m, X - 1, Y - 1, c) + at(m, X, Y - 1, c) + at(m, X - 1, Y, c) + at(m, X, Y, c);
    return m.depth() == CV_32F ? s / 4.0 : std::floor(s / 4.0);
}

// Counts samples of `got` that differ from the closed form of a rotation by a
// multiple of 90 degrees, whose inverse map sends pixels to integer positions.
int quarterTurnMismatches(const cv::Mat& src, const cv::Mat& got, const Inverse& inv) {
    int bad = 0;
    for (int y = 0; y < got.rows; ++y)
        for (int x = 0; x < got.cols; ++x) {
            double xs, ys;
            inv.apply(x, y, &xs, &ys);
            const int X = static_cast<int>(std::lround(xs)), Y = static_cast<int>(std::lround(ys));
            for (int c = 0; c < got.channels(); ++c) {
                const double want = twoByTwoMean(src, X, Y, c);
                // Float images: four products by 1/4 and three sums of values below 1.
                const double tol = src.depth() == CV_32F ? 3e-7 : 0.0;
                if (std::fabs(at(got, x, y, c) - want) > tol) {
                    if (bad < 5)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": " << at(got, x, y, c)
                                      << " != " << want;
                    ++bad;
                }
            }
        }
    return bad;
}

// ---------------------------------------------------------------- quarter turns

struct QuarterCase {
    ZorvType type;
    float angle;
    ZorvPoint2D<int> center;
};
std::ostream& operator<<(std::ostream& os, const QuarterCase& c) {
    return os << rottest::typeName(c.type) << " by " << c.angle << " about (" << c.center.x << ", " << c.center.y
              << ")";
}
std::vector<QuarterCase> quarterCases() {
    std::vector<QuarterCase> v;
    for (ZorvType t : kTypes)
        for (float a : {0.f, 90.f, 180.f, 270.f, -90.f}) v.push_back({t, a, ZorvPoint2D<int>(18, 11)});
    v.push_back({ZORV_8UC1, 90.f, ZorvPoint2D<int>(0, 0)});
    v.push_back({ZORV_16UC3, 180.f, ZorvPoint2D<int>(36, 22)});
    return v;
}

class RotateQuarterTurn : public ::testing::TestWithParam<QuarterCase> {};

// Odd sizes and explicit pitches on both sides, so the grid's last blocks
// and the rows' padding are reached.
TEST_P(RotateQuarterTurn, IsTheTwoByTwoMeanOfTheTurnedSource) {
    const QuarterCase& c = GetParam();
    const cv::Mat host = rottest::randomMat(c.type, 37, 23, 7);
    const ZorvImage src = rottest::toDevice(host, c.type, 37 * 16 + 24);
    ZorvImage dst = rottest::paddedImage(37, 23, c.type, 40);
    ZorvStream stream(true);
    ASSERT_EQ(ZORV_SUCCESS, gt::rotate(src, dst, c.angle, c.center, stream));
    stream.sync();
    EXPECT_EQ(0, quarterTurnMismatches(host, rottest::toHost(dst), inverseOf(c.angle, c.center)));
}
INSTANTIATE_TEST_SUITE_P(Cases, RotateQuarterTurn, ::testing::ValuesIn(quarterCases()));

// ---------------------------------------------------------------- OpenCV

struct CvCase {
    ZorvType type;
    float angle;
    ZorvPoint2D<int> center;
};
std::ostream& operator<<(std::ostream& os, const CvCase& c) {
    return os << rottest::typeName(c.type) << " by " << c.angle << " about (" << c.center.x << ", " << c.center.y
              << ")";
}
std::vector<CvCase> cvCases() {
    std::vector<CvCase> v;
    for (ZorvType t : kTypes)
        for (float a : {17.5f, -33.f, 123.f, 200.25f}) v.push_back({t, a, ZorvPoint2D<int>(30, 20)});
    v.push_back({ZORV_8UC1, 45.f, ZorvPoint2D<int>(3, 44)});
    v.push_back({ZORV_32FC3, -71.f, ZorvPoint2D<int>(60, 0)});
    return v;
}

// Compares a rotation with OpenCV's on a smooth scene.  Where the source
// position p (OpenCV's coordinates) has all four neighbours inside the
// source, both interpolate the same pixels and differ only in position
// rounding: OpenCV rounds p to 1/32 pixel (error up to 1/64 per axis), the
// filter's weights to 1/256 (error up to 1/512).  Bilinear interpolation
// changes by at most G (the largest step between adjacent samples) per
// pixel of movement along either axis, so the exact values differ by at
// most 2 G (1/64 + 1/512).  Integer results: OpenCV rounds to nearest (0.5),
// the rotation truncates (below 1), so ours - OpenCV lies in
// (-(bound + 1.5), bound + 0.5].  Where p is more than one pixel outside the
// source both read only the zero border.  The band in between is skipped.
void expectLikeOpenCv(const cv::Mat& host, const cv::Mat& got, const Inverse& inv) {
    const cv::Mat ref = openCvRotation(host, inv, got.size());
    const bool isFloat = host.depth() == CV_32F;
    const double bound = 2.0 * rottest::maxStep(host) * (1.0 / 64 + 1.0 / 512);
    const double lo = isFloat ? -(bound + 1e-6) : -(bound + 1.5), hi = isFloat ? bound + 1e-6 : bound + 0.5;
    int inside = 0, outside = 0, bad = 0;
    for (int y = 0; y < got.rows; ++y)
        for (int x = 0; x < got.cols; ++x) {
            double xs, ys;
            inv.apply(x, y, &xs, &ys);
            const double px = xs - 0.5, py = ys - 0.5;
            const double m = 0.02;   // the kernel's single-precision position is within 1e-4 of p
            const bool in = px >= m && py >= m && px <= host.cols - 1 - m && py <= host.rows - 1 - m;
            const bool out = px < -1 - m || py < -1 - m || px > host.cols + m || py > host.rows + m;
            if (!in && !out) continue;
            (in ? inside : outside)++;
            for (int c = 0; c < got.channels(); ++c) {
                const double d = at(got, x, y, c) - at(ref, x, y, c);
                const bool ok = in ? (d > lo && d <= hi) : at(got, x, y, c) == 0.0;
                if (!ok) {
                    if (bad < 5)
                        ADD_FAILURE() << (in ? "inside" : "outside") << " pixel (" << x << ", " << y << ") channel "
                                      << c << ": " << at(got, x, y, c) << " vs OpenCV " << at(ref, x, y, c);
                    ++bad;
                }
            }
        }
    EXPECT_EQ(bad, 0);
    EXPECT_GT(inside, got.rows * got.cols / 10);   // the comparison saw the picture
}

class RotateVsOpenCv : public ::testing::TestWithParam<CvCase> {};

TEST_P(RotateVsOpenCv, AgreesWithinThePositionRounding) {
    const CvCase& c = GetParam();
    const cv::Mat host = rottest::smoothMat(c.type, 61, 47);
    const ZorvImage src = rottest::toDevice(host, c.type);
    ZorvImage dst;
    ZorvStream stream(true);
    ASSERT_EQ(ZORV_SUCCESS, gt::rotate(src, dst, c.angle, c.center, stream));
    ASSERT_EQ(src.type(), dst.type());
    ASSERT_EQ(61, dst.width());
    ASSERT_EQ(47, dst.height());
    stream.sync();
    expectLikeOpenCv(host, rottest::toHost(dst), inverseOf(c.angle, c.center));
}
INSTANTIATE_TEST_SUITE_P(Cases, RotateVsOpenCv, ::testing::ValuesIn(cvCases()));

// An allocated destination keeps its canvas, whatever its size.
TEST(RotateCanvas, AllocatedDestinationKeepsItsSize) {
    const cv::Mat host = rottest::smoothMat(ZORV_16UC1, 40, 30);
    const ZorvImage src = rottest::toDevice(host, ZORV_16UC1);
    ZorvImage dst(70, 25, ZORV_16UC1);
    ZorvStream stream(true);
    ASSERT_EQ(ZORV_SUCCESS, gt::rotate(src, dst, 30.f, ZorvPoint2D<int>(20, 15), stream));
    EXPECT_EQ(70, dst.width());
    EXPECT_EQ(25, dst.height());
    stream.sync();
    expectLikeOpenCv(host, rottest::toHost(dst), inverseOf(30.0, ZorvPoint2D<int>(20, 15)));
}

// ---------------------------------------------------------------- constant images

TEST(RotateConstant, StaysConstantWhereTheFilterReadsOnlyTheImage) {
    for (ZorvType t : kTypes)
        for (float angle : {33.f, 77.7f, -141.f}) {
            SCOPED_TRACE(rottest::typeName(t) + " by " + std::to_string(angle));
            const double v = rottest::depthOf(t) == 32 ? 0.7071 : rottest::depthOf(t) == 16 ? 51234 : 201;
            cv::Mat host(29, 41, rottest::cvTypeOf(t), cv::Scalar::all(v));
            const ZorvImage src = rottest::toDevice(host, t);
            ZorvImage dst;
            ZorvStream stream(true);
            ASSERT_EQ(ZORV_SUCCESS, gt::rotate(src, dst, angle, ZorvPoint2D<int>(20, 14), stream));
            const cv::Mat got = rottest::toHost(dst);
            const Inverse inv = inverseOf(angle, ZorvPoint2D<int>(20, 14));
            const double want = rottest::depthOf(t) == 32 ? static_cast<double>(static_cast<float>(v)) : v;
            int bad = 0, seen = 0;
            for (int y = 0; y < got.rows; ++y)
                for (int x = 0; x < got.cols; ++x) {
                    double xs, ys;
                    inv.apply(x, y, &xs, &ys);
                    if (xs < 0.51 || ys < 0.51 || xs > host.cols - 0.51 || ys > host.rows - 0.51) continue;
                    ++seen;
                    for (int c = 0; c < got.channels(); ++c)
                        // Float weights add up to 1 exactly; four products and three sums round.
                        bad += std::fabs(at(got, x, y, c) - want) > (rottest::depthOf(t) == 32 ? 4e-7 : 0.0);
                }
            EXPECT_EQ(bad, 0);
            EXPECT_GT(seen, 500);
        }
}

// ---------------------------------------------------------------- three channels

// The four-channel path gives per channel what the one-channel path gives
// for that plane.
TEST(RotateThreeChannels, EqualsThreeOneChannelRotations) {
    for (ZorvType t : {ZORV_8UC3, ZORV_16UC3, ZORV_32FC3}) {
        SCOPED_TRACE(rottest::typeName(t));
        const ZorvType planeType = static_cast<ZorvType>(t - 2);
        const cv::Mat host = rottest::randomMat(t, 53, 31, 11);
        std::vector<cv::Mat> planes;
        cv::split(host, planes);
        const ZorvImage src = rottest::toDevice(host, t);
        ZorvImage dst;
        ZorvStream stream(true);
        ASSERT_EQ(ZORV_SUCCESS, gt::rotate(src, dst, 27.f, ZorvPoint2D<int>(25, 16), stream));
        std::vector<cv::Mat> got;
        cv::split(rottest::toHost(dst), got);
        for (int k = 0; k < 3; ++k) {
            const ZorvImage p = rottest::toDevice(planes[k], planeType);
            ZorvImage r;
            ASSERT_EQ(ZORV_SUCCESS, gt::rotate(p, r, 27.f, ZorvPoint2D<int>(25, 16), stream));
            EXPECT_EQ(0.0, cv::norm(rottest::toHost(r), got[k], cv::NORM_INF)) << "channel " << k;
        }
    }
}

// A three-channel rotation frees its four-channel copy before returning,
// which waits for its kernels (and waits as well where it reads the source
// in place); a one-channel rotation returns with its work queued.
TEST(RotateWaits, ThreeChannelsAndRegionsWaitOneChannelDoesNot) {
    namespace cpu = zorv::rt::cpu;
    ASSERT_EQ(cpu::executionMode(), cpu::ExecutionMode::Deferred);
    const ZorvImage one = rottest::toDevice(rottest::randomMat(ZORV_8UC1, 33, 17, 1), ZORV_8UC1);
    const ZorvImage three = rottest::toDevice(rottest::randomMat(ZORV_8UC3, 33, 17, 2), ZORV_8UC3);
    ZorvStream stream(true);
    ZorvImage a, b, c;
    ASSERT_EQ(zorv::rt::deviceSynchronize(), zorv::rt::Error::Success);
    ASSERT_EQ(ZORV_SUCCESS, gt::rotate(one, a, 10.f, ZorvPoint2D<int>(3, 3), stream));
    EXPECT_GT(cpu::pendingWork(), 0u);
    stream.sync();
    ASSERT_EQ(ZORV_SUCCESS, gt::rotate(three, b, 10.f, ZorvPoint2D<int>(3, 3), stream));
    EXPECT_EQ(cpu::pendingWork(), 0u);
    ASSERT_EQ(ZORV_SUCCESS, gt::rotate(one, c, 10.f, ZorvPoint2D<int>(3, 3), ZorvRect(2, 2, 20, 10), stream));
    EXPECT_EQ(cpu::pendingWork(), 0u);
}

// ---------------------------------------------------------------- region

class RotateRegion : public ::testing::TestWithParam<ZorvType> {};

// A half turn of a 100 x 50 block about its middle, in a 160 x 90 image: the
// block is the closed form of its own half turn with zeros beyond the block
// (the rest of the image is not read), every other pixel is the source's.
TEST_P(RotateRegion, TurnsTheBlockAndKeepsTheRest) {
    const ZorvType t = GetParam();
    const cv::Mat host = rottest::randomMat(t, 160, 90, 5);
    const ZorvImage src = rottest::toDevice(host, t);
    const ZorvRect roi(10, 20, 100, 50);
    for (bool allocated : {false, true}) {
        SCOPED_TRACE(allocated ? "allocated destination" : "empty destination");
        ZorvImage dst;
        if (allocated) {
            ASSERT_EQ(ZORV_SUCCESS, dst.create(7, 5, t));   // replaced by the copy of the source
        }
        ZorvStream stream(true);
        ASSERT_EQ(ZORV_SUCCESS, gt::rotate(src, dst, 180.f, ZorvPoint2D<int>(50, 25), roi, stream));
        ASSERT_EQ(160, dst.width());
        ASSERT_EQ(90, dst.height());
        ASSERT_EQ(t, dst.type());
        const cv::Mat got = rottest::toHost(dst);
        cv::Mat outside = got.clone(), hostOutside = host.clone();
        outside(cv::Rect(10, 20, 100, 50)).setTo(cv::Scalar::all(0));
        hostOutside(cv::Rect(10, 20, 100, 50)).setTo(cv::Scalar::all(0));
        EXPECT_EQ(0.0, cv::norm(outside, hostOutside, cv::NORM_INF));
        const cv::Mat block = host(cv::Rect(10, 20, 100, 50)).clone();
        const cv::Mat turned = got(cv::Rect(10, 20, 100, 50)).clone();
        EXPECT_EQ(0, quarterTurnMismatches(block, turned, inverseOf(180.0, ZorvPoint2D<int>(50, 25))));
    }
}
INSTANTIATE_TEST_SUITE_P(Types, RotateRegion, ::testing::Values(ZORV_8UC1, ZORV_16UC3, ZORV_32FC3),
                         [](const ::testing::TestParamInfo<ZorvType>& i) { return rottest::typeName(i.param); });

TEST(RotateRegionInPlace, TurnsTheBlockOfTheImageItself) {
    const cv::Mat host = rottest::randomMat(ZORV_8UC1, 40, 30, 9);
    ZorvImage img = rottest::toDevice(host, ZORV_8UC1);
    ZorvStream stream(true);
    ASSERT_EQ(ZORV_SUCCESS, gt::rotate(img, img, 90.f, ZorvPoint2D<int>(10, 10), ZorvRect(20, 10, 20, 20), stream));
    const cv::Mat got = rottest::toHost(img);
    EXPECT_EQ(0.0, cv::norm(got(cv::Rect(0, 0, 20, 30)), host(cv::Rect(0, 0, 20, 30)), cv::NORM_INF));
    EXPECT_EQ(0, quarterTurnMismatches(host(cv::Rect(20, 10, 20, 20)).clone(), got(cv::Rect(20, 10, 20, 20)).clone(),
                                       inverseOf(90.0, ZorvPoint2D<int>(10, 10))));
}

// ---------------------------------------------------------------- rotateNoCrop

struct CanvasCase {
    int w, h;
    float angle;
    int ow, oh;
};

// The canvas is the integer bounding box of the turned rectangle plus one
// pixel: at 0 degrees w + 1 (even) or w + 2 (odd); at 90 degrees the
// single-precision cosine of the converted angle is -4.4e-8, not 0, which
// pushes 640 x 480 over to 483 x 641.  45 degrees: half extents
// (100 + 50) / 2 cos 45 = 53.03 each way, 54 + 54 + 1 = 109.  30 degrees on
// 7 x 4: half extents 4.03 and 3.48, so 11 x 9.  At 180 degrees the sine
// is -8.7e-8: 320 + 2.1e-5 rounds up to the next float above 320 (spacing
// 3.05e-5) and 240 + 2.8e-5 to the second above 240, so 640 x 480 becomes
// 643 x 483.
TEST(RotateNoCrop, CanvasSizes) {
    const CanvasCase cases[] = {{640, 480, 0.f, 641, 481}, {5, 3, 0.f, 7, 5},       {640, 480, 90.f, 483, 641},
                                {100, 50, 45.f, 109, 109}, {7, 4, 30.f, 11, 9},     {1, 1, 0.f, 3, 3},
                                {640, 480, 180.f, 643, 483}, {640, 480, -90.f, 483, 641}};
    ZorvStream stream(true);
    for (const CanvasCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " by " + std::to_string(c.angle));
        ZorvImage src(c.w, c.h, ZORV_8UC1), dst;
        ASSERT_EQ(ZORV_SUCCESS, src.set(9.0, stream));
        ASSERT_EQ(ZORV_SUCCESS, gt::rotateNoCrop(src, dst, c.angle, stream));
        EXPECT_EQ(c.ow, dst.width());
        EXPECT_EQ(c.oh, dst.height());
        stream.sync();
    }
}

// At 0 degrees an even-sized source lands half a pixel off the filter's
// centres, so the canvas is an exact copy moved by one pixel with a zero
// first row and column; an odd size lands on them, giving 2 x 2 means.
TEST(RotateNoCrop, ZeroDegreesIsAShiftedCopyForEvenSizes) {
    for (ZorvType t : kTypes) {
        SCOPED_TRACE(rottest::typeName(t));
        const cv::Mat host = rottest::randomMat(t, 40, 20, 3);
        const ZorvImage src = rottest::toDevice(host, t);
        ZorvImage dst;
        ZorvStream stream(true);
        ASSERT_EQ(ZORV_SUCCESS, gt::rotateNoCrop(src, dst, 0.f, stream));
        ASSERT_EQ(41, dst.width());
        ASSERT_EQ(21, dst.height());
        cv::Mat want(21, 41, host.type(), cv::Scalar::all(0));
        host.copyTo(want(cv::Rect(1, 1, 40, 20)));
        EXPECT_EQ(0.0, cv::norm(rottest::toHost(dst), want, cv::NORM_INF));
    }
    const cv::Mat odd = rottest::randomMat(ZORV_16UC3, 5, 3, 4);
    const ZorvImage src = rottest::toDevice(odd, ZORV_16UC3);
    ZorvImage dst;
    ZorvStream stream(true);
    ASSERT_EQ(ZORV_SUCCESS, gt::rotateNoCrop(src, dst, 0.f, stream));
    ASSERT_EQ(7, dst.width());
    ASSERT_EQ(5, dst.height());
    const cv::Mat got = rottest::toHost(dst);
    int bad = 0;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            for (int c = 0; c < 3; ++c) bad += at(got, x, y, c) != twoByTwoMean(odd, x - 1, y - 1, c);
    EXPECT_EQ(0, bad);
}

TEST(RotateNoCrop, AgreesWithOpenCv) {
    for (ZorvType t : kTypes) {
        SCOPED_TRACE(rottest::typeName(t));
        const cv::Mat host = rottest::smoothMat(t, 57, 34);
        const ZorvImage src = rottest::toDevice(host, t);
        ZorvImage dst;
        ZorvStream stream(true);
        ASSERT_EQ(ZORV_SUCCESS, gt::rotateNoCrop(src, dst, 30.f, stream));
        ASSERT_EQ(t, dst.type());
        // Corners at +-(28.5 cos 30 + 17 sin 30, 28.5 sin 30 + 17 cos 30) = +-(33.2, 28.97).
        ASSERT_EQ(69, dst.width());
        ASSERT_EQ(59, dst.height());
        const ZorvPoint2D<float> offset((69 - 57) * 0.5f, (59 - 34) * 0.5f);
        stream.sync();
        expectLikeOpenCv(host, rottest::toHost(dst), inverseOf(30.0, ZorvPoint2D<int>(28, 17), offset));
    }
}

TEST(RotateNoCrop, RecreatesTheDestination) {
    const ZorvImage src = rottest::toDevice(rottest::randomMat(ZORV_8UC1, 20, 10, 1), ZORV_8UC1);
    ZorvImage dst(5, 5, ZORV_32FC1);
    ZorvStream stream(true);
    ASSERT_EQ(ZORV_SUCCESS, gt::rotateNoCrop(src, dst, 0.f, stream));
    EXPECT_EQ(ZORV_8UC1, dst.type());
    EXPECT_EQ(21, dst.width());
    EXPECT_EQ(11, dst.height());
    // An unsupported type is refused after the destination was re-created.
    const ZorvImage four(20, 10, ZORV_8UC4);
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, gt::rotateNoCrop(four, dst, 0.f, stream));
    EXPECT_EQ(ZORV_8UC4, dst.type());
    EXPECT_EQ(21, dst.width());
    stream.sync();
}

// A destination that already is the canvas (its size, the source's type)
// ends as a re-created one: the same pixels, a new image's channel order and
// data bits, whatever it held.
TEST(RotateNoCrop, AnAllocatedCanvasEndsAsANewOne) {
    for (ZorvType t : {ZORV_8UC1, ZORV_16UC3, ZORV_32FC3}) {
        const ZorvImage src = rottest::toDevice(rottest::randomMat(t, 31, 17, 3), t);
        ZorvStream stream(true);
        ZorvImage fresh;
        ASSERT_EQ(ZORV_SUCCESS, gt::rotateNoCrop(src, fresh, 33.f, stream));
        ZorvImage kept(fresh.width(), fresh.height(), t);
        ASSERT_EQ(ZORV_SUCCESS, kept.set(77.0, stream));
        kept.setChannelSequence(ZORV_CHANNEL_SEQ_RGB);
        ASSERT_EQ(ZORV_SUCCESS, kept.setDataBits(5));
        ASSERT_EQ(ZORV_SUCCESS, gt::rotateNoCrop(src, kept, 33.f, stream));
        EXPECT_EQ(fresh.channelSeq(), kept.channelSeq()) << rottest::typeName(t);
        EXPECT_EQ(fresh.dataBits(), kept.dataBits());
        EXPECT_EQ(0.0, cv::norm(rottest::toHost(fresh), rottest::toHost(kept), cv::NORM_INF));
    }
}

// ---------------------------------------------------------------- refusals

struct RotateRefusals : zorvtest::Specialised {};

TEST_F(RotateRefusals, ArgumentsInOrder) {
    const ZorvImage src = rottest::toDevice(rottest::randomMat(ZORV_8UC1, 20, 10, 1), ZORV_8UC1);
    const ZorvImage empty;
    ZorvStream stream(true);
    ZorvImage dst;
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, gt::rotate(empty, dst, 5.f, ZorvPoint2D<int>(0, 0), stream));
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED,
              gt::rotate(empty, dst, 5.f, ZorvPoint2D<int>(0, 0), ZorvRect(0, 0, 1, 1), stream));
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, gt::rotateNoCrop(empty, dst, 5.f, stream));
    EXPECT_FALSE(dst.isInitialized());

    // The centre must be a pixel of the source; nothing is created otherwise.
    for (const ZorvPoint2D<int>& c : {ZorvPoint2D<int>(-1, 0), ZorvPoint2D<int>(20, 0), ZorvPoint2D<int>(0, -1),
                                      ZorvPoint2D<int>(0, 10)}) {
        EXPECT_EQ(ZORV_INVALID_ARG_ERROR, gt::rotate(src, dst, 5.f, c, stream)) << c.x << ", " << c.y;
        EXPECT_FALSE(dst.isInitialized());
    }
    EXPECT_EQ(ZORV_SUCCESS, gt::rotate(src, dst, 5.f, ZorvPoint2D<int>(19, 9), stream));

    ZorvImage self = rottest::toDevice(rottest::randomMat(ZORV_8UC1, 20, 10, 1), ZORV_8UC1);
    EXPECT_EQ(ZORV_INPLACE_OP_NOT_SUPPORTED, gt::rotate(self, self, 5.f, ZorvPoint2D<int>(1, 1), stream));
    EXPECT_EQ(ZORV_INPLACE_OP_NOT_SUPPORTED, gt::rotateNoCrop(self, self, 5.f, stream));
    EXPECT_EQ(20, self.width());

    // An allocated destination of another depth or channel count is left as it was.
    for (ZorvType other : {ZORV_16UC1, ZORV_8UC3}) {
        ZorvImage wrong(20, 10, other);
        ASSERT_EQ(ZORV_SUCCESS, wrong.set(3.0, stream));
        EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, gt::rotate(src, wrong, 5.f, ZorvPoint2D<int>(1, 1), stream));
        EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR,
                  gt::rotate(src, wrong, 5.f, ZorvPoint2D<int>(1, 1), ZorvRect(0, 0, 5, 5), stream));
        EXPECT_EQ(other, wrong.type());
        EXPECT_EQ(3.0, wrong.get(7, 7, 0));
    }

    // A type outside the six: an empty destination is left allocated with it.
    const ZorvImage four(20, 10, ZORV_8UC4);
    ZorvImage fourOut;
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, gt::rotate(four, fourOut, 5.f, ZorvPoint2D<int>(1, 1), stream));
    EXPECT_EQ(ZORV_8UC4, fourOut.type());
    const ZorvImage signedImg(20, 10, ZORV_16SC1);
    ZorvImage signedOut;
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, gt::rotate(signedImg, signedOut, 5.f, ZorvPoint2D<int>(1, 1), stream));

    // A non-finite angle has no canvas.
    ZorvImage kept(3, 3, ZORV_8UC1);
    EXPECT_EQ(ZORV_INVALID_ARG_ERROR, gt::rotateNoCrop(src, kept, NAN, stream));
    EXPECT_EQ(ZORV_INVALID_ARG_ERROR, gt::rotateNoCrop(src, kept, INFINITY, stream));
    EXPECT_EQ(3, kept.width());
    // Nor a matrix: the canvas-keeping forms refuse it too, before the
    // destination is created or written.
    for (float angle : {NAN, INFINITY, -INFINITY}) {
        ZorvImage canvas(20, 10, ZORV_8UC1), none;
        ASSERT_EQ(ZORV_SUCCESS, canvas.set(3.0, stream));
        EXPECT_EQ(ZORV_INVALID_ARG_ERROR, gt::rotate(src, canvas, angle, ZorvPoint2D<int>(1, 1), stream)) << angle;
        EXPECT_EQ(ZORV_INVALID_ARG_ERROR, gt::rotate(src, none, angle, ZorvPoint2D<int>(1, 1), stream)) << angle;
        EXPECT_FALSE(none.isInitialized());
        EXPECT_EQ(ZORV_INVALID_ARG_ERROR,
                  gt::rotate(src, canvas, angle, ZorvPoint2D<int>(1, 1), ZorvRect(0, 0, 5, 5), stream))
            << angle;
        EXPECT_EQ(ZORV_INVALID_ARG_ERROR, gt::rotate(src, none, angle, ZorvPoint2D<int>(1, 1), ZorvRect(0, 0, 5, 5),
                                                     stream))
            << angle;
        EXPECT_FALSE(none.isInitialized());
        EXPECT_EQ(3.0, canvas.get(7, 7, 0));
        EXPECT_EQ(3.0, canvas.get(0, 0, 0));
    }
    stream.sync();
}

TEST_F(RotateRefusals, RegionMustLieInsideTheSource) {
    const cv::Mat host = rottest::randomMat(ZORV_8UC1, 20, 10, 1);
    const ZorvImage src = rottest::toDevice(host, ZORV_8UC1);
    ZorvStream stream(true);
    const ZorvRect bad[] = {ZorvRect(-1, 0, 5, 5), ZorvRect(0, -1, 5, 5), ZorvRect(16, 0, 5, 5),
                            ZorvRect(0, 6, 5, 5),  ZorvRect(0, 0, 0, 5),  ZorvRect(0, 0, 5, -2),
                            ZorvRect(2147483600, 0, 100, 5)};
    for (const ZorvRect& r : bad) {
        ZorvImage dst;
        EXPECT_EQ(ZORV_INVALID_ROI_ERROR, gt::rotate(src, dst, 5.f, ZorvPoint2D<int>(0, 0), r, stream))
            << r.x << ", " << r.y << ", " << r.width << ", " << r.height;
        EXPECT_FALSE(dst.isInitialized());
    }
    // A region at the far corner is fine.
    ZorvImage dst;
    EXPECT_EQ(ZORV_SUCCESS, gt::rotate(src, dst, 5.f, ZorvPoint2D<int>(2, 2), ZorvRect(15, 5, 5, 5), stream));
    // A centre outside the region (not the source): the destination is already the source's copy.
    ZorvImage copy;
    EXPECT_EQ(ZORV_INVALID_ARG_ERROR, gt::rotate(src, copy, 5.f, ZorvPoint2D<int>(5, 2), ZorvRect(0, 0, 5, 5), stream));
    ASSERT_TRUE(copy.isInitialized());
    EXPECT_EQ(0.0, cv::norm(rottest::toHost(copy), host, cv::NORM_INF));
}

TEST_F(RotateRefusals, FailedAllocationsQueueNothing) {
    namespace rt = zorv::rt;
    const ZorvImage one = rottest::toDevice(rottest::randomMat(ZORV_8UC1, 20, 10, 1), ZORV_8UC1);
    const ZorvImage three = rottest::toDevice(rottest::randomMat(ZORV_32FC3, 20, 10, 1), ZORV_32FC3);
    ZorvStream stream(true);
    ASSERT_EQ(rt::deviceSynchronize(), rt::Error::Success);
    {
        ZorvImage dst;
        rt::injectFault(rt::Fault::Alloc);
        EXPECT_EQ(ZORV_MEM_ALLOC_ERR, gt::rotate(one, dst, 5.f, ZorvPoint2D<int>(1, 1), stream));
        EXPECT_FALSE(dst.isInitialized());
    }
    // The four-channel copy cannot be made (the generic path: the CPU
    // backend's specialisations make none).
    rt::cpu::setSpecialisedKernels(false);
    {
        ZorvImage dst(20, 10, ZORV_32FC3);
        rt::injectFault(rt::Fault::Alloc);
        EXPECT_EQ(ZORV_MEM_ALLOC_ERR, gt::rotate(three, dst, 5.f, ZorvPoint2D<int>(1, 1), stream));
    }
    for (int skip : {0, 1}) {
        ZorvImage dst;
        rt::injectFault(rt::Fault::Alloc, skip);
        EXPECT_EQ(ZORV_MEM_ALLOC_ERR, gt::rotateNoCrop(three, dst, 5.f, stream)) << skip;
        rt::clearFaults();
    }
    rt::cpu::setSpecialisedKernels(true);
    // With them, a three-channel rotation allocates nothing but its
    // destination.
    {
        ZorvImage dst(20, 10, ZORV_32FC3);
        rt::injectFault(rt::Fault::Alloc);
        EXPECT_EQ(ZORV_SUCCESS, gt::rotate(three, dst, 5.f, ZorvPoint2D<int>(1, 1), stream));
        rt::clearFaults();
        ZorvImage canvas;
        rt::injectFault(rt::Fault::Alloc, 1);
        EXPECT_EQ(ZORV_SUCCESS, gt::rotateNoCrop(three, canvas, 5.f, stream));
        rt::clearFaults();
    }
    for (int skip : {0, 1}) {   // the copy of the source, then the region's temporary
        ZorvImage dst;
        rt::injectFault(rt::Fault::Alloc, skip);
        EXPECT_EQ(ZORV_MEM_ALLOC_ERR,
                  gt::rotate(one, dst, 5.f, ZorvPoint2D<int>(1, 1), ZorvRect(0, 0, 5, 5), stream))
            << skip;
        rt::clearFaults();
    }
    EXPECT_EQ(rt::cpu::pendingWork(), 0u);
}

// ---------------------------------------------------------------- lower level

TEST(RotateLowerLevel, RefusesWhatTheFilterCannotReadBeforeQueuing) {
    namespace rt = zorv::rt;
    ZorvImage src(20, 10, ZORV_16UC1), dst(20, 10, ZORV_16UC1);
    ZorvImage src3(20, 10, ZORV_16UC3), dst3(20, 10, ZORV_16UC3), c4(20, 10, ZORV_16UC4);
    const ZorvPoint2D<int> c(3, 3);
    const ZorvPoint2D<float> o(0.f, 0.f);
    ASSERT_EQ(rt::deviceSynchronize(), rt::Error::Success);
    auto one = [&](const Zorv16u* s, int sp, Zorv16u* d, int dp) {
        return zorv_rotate_c1<unsigned short, 16>(s, d, 20, 10, sp, 20, 10, dp, 5.f, c, o, nullptr);
    };
    EXPECT_EQ(ZORV_TEXTURE_BIND_ERROR, one(nullptr, src.pitch(), dst.ptr<Zorv16u>(), dst.pitch()));
    EXPECT_EQ(ZORV_TEXTURE_BIND_ERROR, one(src.ptr<Zorv16u>(), 38, dst.ptr<Zorv16u>(), dst.pitch()));
    EXPECT_EQ(ZORV_TEXTURE_BIND_ERROR, one(src.ptr<Zorv16u>(), 41, dst.ptr<Zorv16u>(), dst.pitch()));
    EXPECT_EQ(ZORV_NULL_POINTER_ERROR, one(src.ptr<Zorv16u>(), src.pitch(), nullptr, dst.pitch()));
    EXPECT_EQ(ZORV_INVALID_ARG_ERROR, one(src.ptr<Zorv16u>(), src.pitch(), dst.ptr<Zorv16u>(), 38));
    using V = rt::Vec4<unsigned short>;
    auto three = [&](int sp, int c4p) {
        return zorv_rotate_c3<unsigned short, V, 16>(src3.ptr<Zorv16u>(), dst3.ptr<Zorv16u>(), c4.ptr<V>(), 20, 10, sp,
                                                     20, 10, dst3.pitch(), c4p, 5.f, c, o, nullptr);
    };
    EXPECT_EQ(ZORV_TEXTURE_BIND_ERROR, three(src3.pitch(), 20 * 8 - 8));   // c4 rows would overlap
    EXPECT_EQ(ZORV_TEXTURE_BIND_ERROR, three(20 * 6 - 2, c4.pitch()));     // so would the source's
    EXPECT_EQ(rt::cpu::pendingWork(), 0u);
    EXPECT_EQ(ZORV_SUCCESS, three(src3.pitch(), c4.pitch()));
    ASSERT_EQ(rt::deviceSynchronize(), rt::Error::Success);
}

}  // namespace
