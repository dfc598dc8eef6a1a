// Convolution: imageFilter on whole images and regions, compared with
// cv::filter2D on the interleaved rows (which reproduces the clamp on
// samples), closed forms for the edge rule and saturation, and the
// lower-level functions.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <climits>
#include <cmath>
#include <utility>

#include "filterTest.h"

namespace imf = zorv::imageFiltering;
using filtertest::makeImage;
using filtertest::toMat;

namespace {

// Weights for a case.  Integer images get multiples of 1/64 (8-bit) or 1/8
// (16-bit) in [-1/4, 1/2]: every product and partial sum is then exact in
// single precision, so the result is exactly trunc(reference) clamped, and a
// rounding in place of the truncation shows.  Float images get arbitrary
// weights in the same range.
ZorvFilter makeFilter(ZorvType t, int fw, int fh, const ZorvPoint2D<int>* anchor, unsigned seed) {
    ZorvFilter f = anchor ? ZorvFilter(fw, fh, *anchor) : ZorvFilter(fw, fh);
    cv::RNG rng(seed);
    const int depth = filtertest::depthOf(t);
    const double step = depth == 8 ? 1.0 / 64 : depth == 16 ? 1.0 / 8 : 0.0;
    for (int i = 0; i < fw * fh; ++i) {
        const double w = rng.uniform(-0.25, 0.5);
        f[i] = static_cast<float>(step > 0 ? std::floor(w / step) * step : w);
    }
    return f;
}

// Compares a filtered image with the double-precision reference on the
// pixels where `inside` says so (all when null).  Integer results: the
// reference snapped to the weights' grid (it is exact up to OpenCV's own
// rounding), truncated and clamped to [0, maxVal], must match exactly.
// Float results: within (n + 1) 2^-24 sum |w s| of the reference, the bound
// of an n-term single-precision sum (plus a little for the reference).
::testing::AssertionResult matches(const cv::Mat& got, const cv::Mat& ref, const cv::Mat& refAbs, ZorvType t,
                                   int taps, double maxVal, const cv::Rect* inside = nullptr) {
    const int ch = got.channels(), depth = filtertest::depthOf(t);
    const double step = depth == 8 ? 1.0 / 64 : 1.0 / 8;
    cv::Mat g;
    got.reshape(1).convertTo(g, CV_64F);
    int bad = 0;
    std::string first;
    for (int y = 0; y < g.rows; ++y)
        for (int e = 0; e < g.cols; ++e) {
            if (inside && !inside->contains(cv::Point(e / ch, y))) continue;
            const double r = ref.at<double>(y, e), v = g.at<double>(y, e);
            bool ok;
            double want = r;
            if (depth == 32) {
                ok = std::fabs(v - r) <= (taps + 1) * std::ldexp(1.0, -24) * refAbs.at<double>(y, e) + 1e-9;
            } else {
                want = std::trunc(std::round(r / step) * step);
                want = want < 0 ? 0 : (want > maxVal ? maxVal : want);
                ok = v == want;
            }
            if (!ok && bad++ == 0)
                first = "sample " + std::to_string(e) + ", row " + std::to_string(y) + ": got " + std::to_string(v) +
                        ", expected " + std::to_string(want);
        }
    if (bad == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bad << " samples differ, first at " << first;
}

// ---------------------------------------------------------------- against filter2D

struct FilterCase {
    ZorvType type;
    int w, h, extraPitch;
    int fw, fh;
    bool customAnchor;
    int ax, ay;
};
void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << filtertest::typeName(c.type) << "_" << c.w << "x" << c.h << "_pitch+" << c.extraPitch << "_filter" << c.fw
        << "x" << c.fh;
    if (c.customAnchor) *os << "_anchor" << c.ax << "," << c.ay;
}

class Convolution : public ::testing::TestWithParam<FilterCase> {};

TEST_P(Convolution, MatchesFilter2DOnInterleavedRows) {
    const FilterCase c = GetParam();
    const cv::Mat in = filtertest::randomMat(c.type, c.w, c.h, 11);
    const ZorvPoint2D<int> anchor(c.ax, c.ay);
    const ZorvFilter f = makeFilter(c.type, c.fw, c.fh, c.customAnchor ? &anchor : nullptr, 5);
    ASSERT_TRUE(f.isInitialized());
    const cv::Mat k = filtertest::weightsOf(f);
    const cv::Mat ref = filtertest::correlate(in, k, f.anchor().x, f.anchor().y);
    const cv::Mat refAbs = filtertest::correlate(in, cv::abs(k), f.anchor().x, f.anchor().y);
    const double maxVal = filtertest::depthOf(c.type) == 8 ? 255 : 65535;

    ZorvImage src;
    makeImage(src, c.type, in, c.extraPitch);
    ZorvStream stream(true);

    // An empty destination is created with the source's size and type.
    ZorvImage dst;
    ASSERT_EQ(ZORV_SUCCESS, imf::imageFilter(src, dst, f, stream));
    ASSERT_TRUE(dst.isInitialized());
    EXPECT_EQ(src.type(), dst.type());
    stream.sync();
    EXPECT_TRUE(matches(toMat(dst), ref, refAbs, c.type, c.fw * c.fh, maxVal));

    // An allocated destination with a pitch of its own: written with it,
    // padding untouched.
    ZorvImage own;
    makeImage(own, c.type, cv::Mat(), 72, c.w, c.h);
    ASSERT_EQ(ZORV_SUCCESS, imf::imageFilter(src, own, f, stream));
    stream.sync();
    EXPECT_TRUE(matches(toMat(own), ref, refAbs, c.type, c.fw * c.fh, maxVal));
    EXPECT_TRUE(filtertest::paddingIntact(own));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Convolution,
    ::testing::Values(FilterCase{ZORV_8UC1, 97, 61, 0, 3, 3, false, 0, 0},
                      FilterCase{ZORV_8UC3, 97, 61, 40, 5, 3, false, 0, 0},
                      FilterCase{ZORV_8UC3, 17, 3, 0, 3, 3, true, 0, 0},       // window after the pixel
                      FilterCase{ZORV_8UC1, 97, 61, 0, 32, 16, false, 0, 0},   // 512 coefficients
                      FilterCase{ZORV_8UC1, 17, 3, 0, 1, 1, false, 0, 0},
                      FilterCase{ZORV_16UC1, 17, 3, 24, 7, 7, false, 0, 0},    // window taller than the image
                      FilterCase{ZORV_16UC3, 17, 3, 0, 4, 4, false, 0, 0},     // even: one more after the centre
                      FilterCase{ZORV_16UC3, 97, 61, 16, 3, 5, true, -2, -4},  // window before the pixel
                      FilterCase{ZORV_32FC1, 97, 61, 0, 5, 1, false, 0, 0},
                      FilterCase{ZORV_32FC1, 97, 61, 8, 1, 5, false, 0, 0},
                      FilterCase{ZORV_32FC1, 33, 20, 0, 4, 3, true, -3, -2},
                      FilterCase{ZORV_32FC3, 97, 61, 48, 7, 7, false, 0, 0},
                      FilterCase{ZORV_32FC3, 17, 3, 0, 6, 2, false, 0, 0}));

// ---------------------------------------------------------------- regions

struct RegionCase {
    ZorvType type;
    ZorvRect roi;
};
void PrintTo(const RegionCase& c, std::ostream* os) {
    *os << filtertest::typeName(c.type) << "_roi" << c.roi.x << "_" << c.roi.y << "_" << c.roi.width << "x"
        << c.roi.height;
}

class ConvolutionRegion : public ::testing::TestWithParam<RegionCase> {};

// Inside the region the pixels are filtered as in the whole-image form;
// outside they equal the source (copyOutliers) or keep the destination's
// bytes.  The region may reach outside the image.
TEST_P(ConvolutionRegion, FiltersInsideCopiesOrKeepsOutside) {
    const RegionCase c = GetParam();
    const int w = 97, h = 61;
    const cv::Mat in = filtertest::randomMat(c.type, w, h, 21);
    const ZorvFilter f = makeFilter(c.type, 5, 3, nullptr, 9);
    const cv::Mat k = filtertest::weightsOf(f);
    const cv::Mat ref = filtertest::correlate(in, k, f.anchor().x, f.anchor().y);
    const cv::Mat refAbs = filtertest::correlate(in, cv::abs(k), f.anchor().x, f.anchor().y);
    const double maxVal = filtertest::depthOf(c.type) == 8 ? 255 : 65535;
    const cv::Rect image(0, 0, w, h);
    const cv::Rect inside = cv::Rect(c.roi.x, c.roi.y, c.roi.width, c.roi.height) & image;

    ZorvImage src;
    makeImage(src, c.type, in, 24);
    ZorvStream stream(true);
    for (bool copyOutliers : {true, false}) {
        SCOPED_TRACE(copyOutliers ? "copyOutliers" : "outliers left alone");
        ZorvImage dst;
        makeImage(dst, c.type, cv::Mat(), 40, w, h, 0x5A);
        ASSERT_EQ(ZORV_SUCCESS, imf::imageFilter(src, dst, c.roi, f, copyOutliers, stream));
        stream.sync();
        const cv::Mat got = toMat(dst);
        EXPECT_TRUE(matches(got, ref, refAbs, c.type, 15, maxVal, &inside));
        cv::Mat outside(h, w, CV_8U, cv::Scalar(1));
        outside(inside).setTo(0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (!outside.at<unsigned char>(y, x)) continue;
                const std::size_t px = got.elemSize();
                const unsigned char* g = got.ptr(y) + x * px;
                if (copyOutliers) {
                    ASSERT_EQ(0, std::memcmp(g, in.ptr(y) + x * px, px)) << "pixel " << x << ", " << y;
                } else {
                    for (std::size_t b = 0; b < px; ++b) ASSERT_EQ(0x5A, g[b]) << "pixel " << x << ", " << y;
                }
            }
        EXPECT_TRUE(filtertest::paddingIntact(dst, 0x5A));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConvolutionRegion,
                         ::testing::Values(RegionCase{ZORV_8UC3, ZorvRect(10, 5, 40, 30)},
                                           RegionCase{ZORV_8UC1, ZorvRect(90, 50, 20, 20)},     // past the corner
                                           RegionCase{ZORV_16UC1, ZorvRect(-5, -3, 12, 9)},     // before the origin
                                           RegionCase{ZORV_16UC3, ZorvRect(0, 0, 97, 61)},      // the whole image
                                           RegionCase{ZORV_32FC1, ZorvRect(200, 0, 10, 10)},    // wholly outside
                                           RegionCase{ZORV_32FC3, ZorvRect(30, 20, 0, 10)},     // empty
                                           RegionCase{ZORV_32FC3, ZorvRect(96, 0, 1, 61)}));    // last column

// ---------------------------------------------------------------- closed forms

// The only non-zero weight at column 0, row 0 with anchor (-1, -1) moves the
// image one pixel right and down; along the top row and the left column the
// clamp repeats the edge, and on a three-channel image every channel of the
// left edge reads sample 0 of the row (channel 0 of pixel 0).
TEST(ConvolutionEdges, ShiftRepeatsEdgeSamples) {
    const int w = 17, h = 3;
    cv::Mat in(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y)
        for (int e = 0; e < 3 * w; ++e) in.ptr(y)[e] = static_cast<unsigned char>(y * 60 + e);
    ZorvFilter f(3, 3);
    f(0, 0) = 1.0f;
    ZorvImage src, dst;
    makeImage(src, ZORV_8UC3, in);
    ZorvStream stream(true);
    ASSERT_EQ(ZORV_SUCCESS, imf::imageFilter(src, dst, f, stream));
    stream.sync();
    const cv::Mat got = toMat(dst);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const int sy = y == 0 ? 0 : y - 1;
                const int e = x == 0 ? 0 : 3 * (x - 1) + c;
                ASSERT_EQ(in.ptr(sy)[e], got.ptr(y)[3 * x + c]) << x << ", " << y << ", channel " << c;
            }
    // The top-left pixel is the corner pixel's first sample in all channels.
    EXPECT_EQ(0, got.ptr(0)[1]);
    EXPECT_EQ(0, got.ptr(0)[2]);
}

// Integer results are clamped to the type and truncated toward zero; the
// upper bound follows the source's significant bits; float results are
// never clamped.
TEST(ConvolutionValues, SaturationAndTruncation) {
    ZorvStream stream(true);
    struct Case {
        float weight;
        int expected;
    };
    ZorvImage src8;
    makeImage(src8, ZORV_8UC1, cv::Mat(5, 7, CV_8U, cv::Scalar(100)));
    for (const Case c : {Case{3.007f, 255}, Case{-0.04f, 0}, Case{0.179f, 17}, Case{0.2f, 20}}) {
        ZorvFilter f(1, 1);
        f[0] = c.weight;
        ZorvImage dst;
        ASSERT_EQ(ZORV_SUCCESS, imf::imageFilter(src8, dst, f, stream));
        stream.sync();
        const cv::Mat got = toMat(dst);
        EXPECT_EQ(0, cv::countNonZero(got != c.expected)) << "weight " << c.weight;
    }

    // 16 bits with 12 significant: 4000 x 1.5 stops at 4095; with 16 it does not.
    ZorvImage src16;
    makeImage(src16, ZORV_16UC3, cv::Mat(4, 9, CV_16UC3, cv::Scalar(4000, 4000, 4000)));
    ZorvFilter f(3, 3);
    f(1, 1) = 1.5f;
    for (int bits : {12, 16}) {
        ASSERT_EQ(ZORV_SUCCESS, src16.setDataBits(bits));
        ZorvImage dst;
        ASSERT_EQ(ZORV_SUCCESS, imf::imageFilter(src16, dst, f, stream));
        stream.sync();
        const cv::Mat got = toMat(dst).reshape(1);
        EXPECT_EQ(0, cv::countNonZero(got != (bits == 12 ? 4095 : 6000))) << bits << " bits";
    }

    // A Laplacian of a float peak is negative around it.
    cv::Mat peak = cv::Mat::zeros(9, 9, CV_32F);
    peak.at<float>(4, 4) = 1.0f;
    ZorvImage srcF, dstF;
    makeImage(srcF, ZORV_32FC1, peak);
    ASSERT_EQ(ZORV_SUCCESS, imf::imageFilter(srcF, dstF, ZorvSpecialFilters::laplacian(0.0f), stream));
    stream.sync();
    const cv::Mat lap = toMat(dstF);
    EXPECT_FLOAT_EQ(-4.0f, lap.at<float>(4, 4));
    EXPECT_FLOAT_EQ(1.0f, lap.at<float>(3, 4));
    EXPECT_FLOAT_EQ(0.0f, lap.at<float>(3, 3));
}

// A row filter smooths along rows only, a column filter along columns only.
TEST(ConvolutionValues, RowAndColumnAverages) {
    // Columns alternate 0 / 100 and rows are constant: a 5 x 1 average changes
    // the image, a 1 x 5 one does not.
    cv::Mat in(7, 11, CV_32F);
    for (int y = 0; y < in.rows; ++y)
        for (int x = 0; x < in.cols; ++x) in.at<float>(y, x) = (x % 2) ? 100.0f : 0.0f;
    ZorvImage src;
    makeImage(src, ZORV_32FC1, in);
    ZorvStream stream(true);
    ZorvImage rows, cols;
    ASSERT_EQ(ZORV_SUCCESS, imf::imageFilter(src, rows, ZorvSpecialFilters::average(ZorvSize(5, 1)), stream));
    ASSERT_EQ(ZORV_SUCCESS, imf::imageFilter(src, cols, ZorvSpecialFilters::average(ZorvSize(1, 5)), stream));
    stream.sync();
    const cv::Mat r = toMat(rows), c = toMat(cols);
    EXPECT_NEAR(40.0, r.at<float>(3, 4), 1e-4);   // 0, 100, 0, 100, 0
    EXPECT_NEAR(60.0, r.at<float>(3, 5), 1e-4);   // 100, 0, 100, 0, 100
    for (int y = 0; y < in.rows; ++y)
        for (int x = 0; x < in.cols; ++x) ASSERT_NEAR(in.at<float>(y, x), c.at<float>(y, x), 1e-4);
}

// Sobel's weights through the convolution give the Sobel gradX of
// imageGradients: upper row minus lower row with weights 1, 2, 1.
TEST(ConvolutionValues, SobelFilterIsGradientX) {
    const cv::Mat in = filtertest::randomMat(ZORV_32FC3, 23, 13, 4);
    ZorvImage src, conv, gx, gy;
    makeImage(src, ZORV_32FC3, in);
    ZorvStream stream(true);
    ASSERT_EQ(ZORV_SUCCESS, imf::imageFilter(src, conv, ZorvSpecialFilters::sobel(), stream));
    ASSERT_EQ(ZORV_SUCCESS, imf::imageGradients(src, gx, gy, ZORV_GRADIENT_SOBEL_3x3, stream));
    stream.sync();
    const cv::Mat a = toMat(conv), b = toMat(gx);
    double worst = cv::norm(a, b, cv::NORM_INF);
    EXPECT_LE(worst, 1e-5);   // both sums of 6 terms of samples below 1, weights up to 2
}

// An empty filter sums nothing: every pixel is 0.
TEST(ConvolutionValues, EmptyFilterGivesZero) {
    ZorvStream stream(true);
    for (ZorvType t : {ZORV_8UC3, ZORV_32FC1}) {
        ZorvImage src, dst;
        makeImage(src, t, filtertest::randomMat(t, 17, 3, 2, 100));
        ASSERT_EQ(ZORV_SUCCESS, imf::imageFilter(src, dst, ZorvFilter(), stream));
        stream.sync();
        EXPECT_EQ(0, cv::countNonZero(toMat(dst).reshape(1))) << filtertest::typeName(t);
    }
}

// ---------------------------------------------------------------- the coefficients travel with the launch

// The weights are taken when the work is queued: changing or dropping the
// filter afterwards, or queueing another filter on another stream before
// either runs, changes neither result.
TEST(ConvolutionCoefficients, TakenWhenQueued) {
    const cv::Mat in = filtertest::randomMat(ZORV_8UC1, 31, 17, 8);
    ZorvImage src;
    makeImage(src, ZORV_8UC1, in);
    ZorvStream s1(true), s2(true);
    ZorvImage a, b;
    {
        ZorvFilter blur = ZorvSpecialFilters::average(ZorvSize(3, 3));
        ZorvFilter shift(3, 3);
        shift(2, 2) = 1.0f;
        ASSERT_EQ(ZORV_SUCCESS, imf::imageFilter(src, a, blur, s1));
        ASSERT_EQ(ZORV_SUCCESS, imf::imageFilter(src, b, shift, s2));
        blur(1, 1) = 100.0f;
        shift(2, 2) = 0.0f;
        ASSERT_GT(zorv::rt::cpu::pendingWork(), 0u);   // nothing has run yet
    }   // both filters released here
    s1.sync();
    s2.sync();
    cv::Mat blurRef, shiftRef;
    cv::Mat in64;
    in.convertTo(in64, CV_64F);
    cv::filter2D(in64, blurRef, CV_64F, cv::Mat(3, 3, CV_64F, cv::Scalar(1.0 / 9)), cv::Point(-1, -1), 0,
                 cv::BORDER_REPLICATE);
    const cv::Mat ga = toMat(a), gb = toMat(b);
    int bad = 0;
    for (int y = 0; y < in.rows; ++y)
        for (int x = 0; x < in.cols; ++x) {
            // Nine weights of 1/9 in single precision: within 1e-3 of the mean.
            const double r = blurRef.at<double>(y, x);
            const int v = ga.at<unsigned char>(y, x);
            if (v != static_cast<int>(std::trunc(r - 1e-3)) && v != static_cast<int>(std::trunc(r + 1e-3))) ++bad;
            const int sy = std::min(y + 1, in.rows - 1), sx = std::min(x + 1, in.cols - 1);
            ASSERT_EQ(in.at<unsigned char>(sy, sx), gb.at<unsigned char>(y, x));
        }
    EXPECT_EQ(0, bad);
}

// ---------------------------------------------------------------- refusals

TEST(ConvolutionChecks, Statuses) {
    ZorvStream stream(true);
    const ZorvFilter f = ZorvSpecialFilters::average(ZorvSize(3, 3));
    ZorvImage src;
    makeImage(src, ZORV_8UC1, filtertest::randomMat(ZORV_8UC1, 17, 3, 1));

    ZorvImage empty, dst;
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, imf::imageFilter(empty, dst, f, stream));
    EXPECT_FALSE(dst.isInitialized());
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, imf::imageFilter(empty, dst, ZorvRect(0, 0, 1, 1), f, true, stream));
    EXPECT_EQ(ZORV_INPLACE_OP_NOT_SUPPORTED, imf::imageFilter(src, src, f, stream));
    EXPECT_EQ(ZORV_INPLACE_OP_NOT_SUPPORTED, imf::imageFilter(src, src, ZorvRect(0, 0, 5, 2), f, false, stream));

    // An allocated destination of another width, height, depth or channels.
    for (ZorvType t : {ZORV_8UC3, ZORV_16UC1}) {
        ZorvImage other(17, 3, t);
        EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, imf::imageFilter(src, other, f, stream));
    }
    ZorvImage wider(18, 3, ZORV_8UC1);
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, imf::imageFilter(src, wider, f, stream));

    // Types outside the six: refused after the destination was created.
    for (ZorvType t : {ZORV_8UC4, ZORV_16SC1, ZORV_32SC1, ZORV_8UC2}) {
        ZorvImage s(9, 4, t), d;
        EXPECT_EQ(ZORV_TYPE_NOT_SUPPORTED_ERROR, imf::imageFilter(s, d, f, stream)) << t;
        EXPECT_TRUE(d.isInitialized());
        EXPECT_EQ(t, d.type());
    }

    // More than 512 coefficients would not fit the launch's block: refused,
    // nothing written.
    ZorvImage junk;
    makeImage(junk, ZORV_8UC1, cv::Mat(), 0, 17, 3);
    const ZorvFilter big(27, 19);   // 513
    EXPECT_EQ(ZORV_INVALID_ARG_ERROR, imf::imageFilter(src, junk, big, stream));
    EXPECT_EQ(ZORV_INVALID_ARG_ERROR, imf::imageFilter(src, junk, ZorvRect(0, 0, 3, 3), big, true, stream));
    stream.sync();
    EXPECT_TRUE(filtertest::allBytes(toMat(junk), 0xEE));
}

// Refusals come before anything is created, copied or queued: a filter too
// large for the launch's block leaves an empty destination empty, and an
// in-place lower-level call does not copy its source first (the armed
// allocation fault is not reached); an image without a row or a column is
// no source.
TEST(ConvolutionChecks, RefusedBeforeAnythingIsTouched) {
    ZorvStream stream(true);
    const zorvStream_t s = filtertest::handle(stream);
    ZorvImage src;
    makeImage(src, ZORV_8UC1, filtertest::randomMat(ZORV_8UC1, 17, 3, 4));
    const ZorvFilter big(27, 19);   // 513
    {
        ZorvImage none;
        EXPECT_EQ(ZORV_INVALID_ARG_ERROR, imf::imageFilter(src, none, big, stream));
        EXPECT_FALSE(none.isInitialized());
        EXPECT_EQ(ZORV_INVALID_ARG_ERROR, imf::imageFilter(src, none, ZorvRect(0, 0, 3, 3), big, true, stream));
        EXPECT_FALSE(none.isInitialized());
    }
    const std::size_t live = zorv::rt::liveDeviceAllocations();
    zorv::rt::injectFault(zorv::rt::Fault::Alloc);
    EXPECT_EQ(ZORV_INVALID_ARG_ERROR, zorv_filter_8u<1>(src.ptr<Zorv8u>(), src.ptr<Zorv8u>(), 17, 3, src.pitch(), 8,
                                                        big, s));
    EXPECT_EQ(ZORV_INVALID_ARG_ERROR, zorv_filter_8u_r<1>(src.ptr<Zorv8u>(), src.ptr<Zorv8u>(), 17, 3, src.pitch(), 8,
                                                          big, ZorvRect(0, 0, 3, 3), true, s));
    EXPECT_TRUE(zorv::rt::faultHit(zorv::rt::Fault::Alloc)) << "a copy was attempted";
    zorv::rt::clearFaults();
    EXPECT_EQ(live, zorv::rt::liveDeviceAllocations());

    ZorvImage dst;
    makeImage(dst, ZORV_8UC1, cv::Mat(), 0, 17, 3);
    const ZorvFilter f = ZorvSpecialFilters::average(ZorvSize(3, 3));
    const int sizes[][2] = {{0, 3}, {17, 0}, {-1, 3}, {17, -5}, {INT_MIN, 3}};
    for (const auto& wh : sizes) {
        EXPECT_EQ(ZORV_TEXTURE_BIND_ERROR,
                  zorv_filter_8u<1>(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), wh[0], wh[1], src.pitch(), 8, f, s))
            << wh[0] << " x " << wh[1];
        EXPECT_EQ(ZORV_TEXTURE_BIND_ERROR, zorv_filter_32f_r<3>(src.ptr<Zorv32f>(), dst.ptr<Zorv32f>(), wh[0], wh[1],
                                                                src.pitch(), 0, f, ZorvRect(0, 0, 1, 1), true, s))
            << wh[0] << " x " << wh[1];
    }
    stream.sync();
    EXPECT_TRUE(filtertest::allBytes(toMat(dst), 0xEE));
}

// Filter sizes at the ends of the int range: the default anchor is computed
// without overflow ((1 - width) / 2 exactly), and sizes that cannot hold
// coefficients are refused.
TEST(FilterObject, ExtremeSizes) {
    const ZorvPoint2D<int> a = __zorvDefaultAnchor(INT_MIN, INT_MAX);
    EXPECT_EQ(1073741824, a.x);
    EXPECT_EQ(-1073741823, a.y);
    const ZorvPoint2D<int> b = __zorvDefaultAnchor(INT_MAX, -INT_MAX);
    EXPECT_EQ(-1073741823, b.x);
    EXPECT_EQ(1073741824, b.y);
    for (const auto& wh : {std::pair<int, int>{INT_MIN, 3}, {3, INT_MIN}, {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}}) {
        ZorvFilter f(wh.first, wh.second);
        EXPECT_FALSE(f.isInitialized()) << wh.first << " x " << wh.second;
        EXPECT_FALSE(ZorvSpecialFilters::average(ZorvSize(wh.first, wh.second)).isInitialized());
    }
}

// ---------------------------------------------------------------- lower level

// One pitch for both images; a destination that is the source reads a copy
// of it; a source that cannot be read is refused.
TEST(ConvolutionLowerLevel, OnePitchInPlaceAndRefusals) {
    const cv::Mat in = filtertest::randomMat(ZORV_32FC3, 29, 11, 6);
    ZorvImage src, dst;
    makeImage(src, ZORV_32FC3, in, 20);
    makeImage(dst, ZORV_32FC3, cv::Mat(), 20, 29, 11);
    ASSERT_EQ(src.pitch(), dst.pitch());
    ZorvStream stream(true);
    const ZorvFilter f = ZorvSpecialFilters::gaussian(ZorvSize(5, 5), 1.2f);
    ASSERT_EQ(ZORV_SUCCESS, zorv_filter_32f<3>(src.ptr<Zorv32f>(), dst.ptr<Zorv32f>(), 29, 11, src.pitch(), 32, f,
                                               filtertest::handle(stream)));
    stream.sync();
    const cv::Mat expected = toMat(dst);
    const cv::Mat ref = filtertest::correlate(in, filtertest::weightsOf(f), -2, -2);
    const cv::Mat refAbs = filtertest::correlate(in, cv::abs(filtertest::weightsOf(f)), -2, -2);
    EXPECT_TRUE(matches(expected, ref, refAbs, ZORV_32FC3, 25, 0));
    EXPECT_TRUE(filtertest::paddingIntact(dst));

    // In place through the lower level: the same result as out of place.
    ASSERT_EQ(ZORV_SUCCESS, zorv_filter_32f<3>(src.ptr<Zorv32f>(), src.ptr<Zorv32f>(), 29, 11, src.pitch(), 32, f,
                                               filtertest::handle(stream)));
    stream.sync();
    EXPECT_TRUE(filtertest::sameMat(expected, toMat(src)));

    // The region form of 8-bit with one pitch.
    const cv::Mat in8 = filtertest::randomMat(ZORV_8UC1, 29, 11, 3);
    ZorvImage s8, d8;
    makeImage(s8, ZORV_8UC1, in8);
    makeImage(d8, ZORV_8UC1, cv::Mat(), 0, 29, 11);
    ASSERT_EQ(ZORV_SUCCESS, zorv_filter_8u_r<1>(s8.ptr<Zorv8u>(), d8.ptr<Zorv8u>(), 29, 11, s8.pitch(), 8, f,
                                                ZorvRect(3, 2, 4, 4), false, filtertest::handle(stream)));
    stream.sync();
    const cv::Mat g8 = toMat(d8);
    EXPECT_EQ(0xEE, g8.at<unsigned char>(0, 0));
    EXPECT_NE(0xEE, g8.at<unsigned char>(2, 3));

    EXPECT_EQ(ZORV_TEXTURE_BIND_ERROR, zorv_filter_8u<1>(nullptr, d8.ptr<Zorv8u>(), 29, 11, d8.pitch(), 8, f,
                                                         filtertest::handle(stream)));
    // A pitch shorter than the row cannot be read as rows.
    EXPECT_EQ(ZORV_TEXTURE_BIND_ERROR, zorv_filter_16u<3>(reinterpret_cast<Zorv16u*>(s8.ptr<Zorv8u>()),
                                                          reinterpret_cast<Zorv16u*>(d8.ptr<Zorv8u>()), 10, 2, 32, 16,
                                                          f, filtertest::handle(stream)));
    EXPECT_EQ(ZORV_INVALID_ARG_ERROR, zorv_filter_8u<3>(s8.ptr<Zorv8u>(), d8.ptr<Zorv8u>(), 9, 11, s8.pitch(), 8,
                                                        ZorvFilter(32, 17), filtertest::handle(stream)));
}

}  // namespace
