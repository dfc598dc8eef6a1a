// The reductions of zorv::imageStatistics against OpenCV's CPU functions on
// random images of every supported type, odd sizes and explicit pitches.
#include <algorithm>
#include <cmath>
#include <tuple>

#include <opencv2/core.hpp>

#include "prims/zorvPrims.h"
#include "statsTest.h"

namespace is = zorv::imageStatistics;
using statstest::Pair;
using statstest::channelOf;

namespace {

struct Shape {
    int w, h, extraPitch;
};
void PrintTo(const Shape& c, std::ostream* os) { *os << c.w << "x" << c.h << " +" << c.extraPitch << " pitch"; }

class Reductions : public ::testing::TestWithParam<std::tuple<ZorvType, Shape>> {
protected:
    void SetUp() override {
        const Shape sh = std::get<1>(GetParam());
        statstest::makePair(p, std::get<0>(GetParam()), sh.w, sh.h, sh.extraPitch, 77);
        isFloat = p.img.depth() == 32;
        ch = p.img.channels();
        for (int c = 0; c < ch; ++c) {
            cv::Mat one = channelOf(p.mat, c);
            cv::Mat d;
            one.convertTo(d, CV_64F);
            absSum[c] = cv::sum(cv::abs(d))[0];
            peak[c] = cv::norm(d, cv::NORM_INF);
        }
    }
    // Double sums of float samples: each addition rounds by at most one part
    // in 2^53 of the running |sum|, so n additions stay below n * 1.2e-16 of
    // the sum of magnitudes; 1e-10 covers n up to about 10^6.  Integer sums
    // are exact.
    double sumTol(int c) const { return isFloat ? 1e-10 * absSum[c] : 0.0; }
    Pair p;
    bool isFloat = false;
    int ch = 1;
    double absSum[3] = {0, 0, 0}, peak[3] = {0, 0, 0};
    ZorvStream stream{true};
};

TEST_P(Reductions, MinMaxMatchMinMaxLoc) {
    ZorvScalar mn = statstest::sentinel(), mx = statstest::sentinel();
    ZorvScalar mn2 = statstest::sentinel(), mx2 = statstest::sentinel();
    ASSERT_EQ(is::min(p.img, mn, stream), ZORV_SUCCESS);
    ASSERT_EQ(is::max(p.img, mx, stream), ZORV_SUCCESS);
    ASSERT_EQ(is::minMax(p.img, mn2, mx2, stream), ZORV_SUCCESS);
    for (int c = 0; c < ch; ++c) {
        double lo = 0, hi = 0;
        cv::minMaxLoc(channelOf(p.mat, c), &lo, &hi);
        EXPECT_EQ(mn[c], lo) << "channel " << c;
        EXPECT_EQ(mx[c], hi) << "channel " << c;
        EXPECT_EQ(mn2[c], lo) << "channel " << c;
        EXPECT_EQ(mx2[c], hi) << "channel " << c;
    }
    for (int c = ch; c < 4; ++c) {
        EXPECT_EQ(mn[c], -7.0);
        EXPECT_EQ(mx2[c], -7.0);
    }
}

TEST_P(Reductions, SumMeanNormMatchOpenCV) {
    ZorvScalar s = statstest::sentinel(), m = statstest::sentinel(), n = statstest::sentinel();
    ASSERT_EQ(is::sum(p.img, s, stream), ZORV_SUCCESS);
    ASSERT_EQ(is::mean(p.img, m, stream), ZORV_SUCCESS);
    ASSERT_EQ(is::norm(p.img, n, stream), ZORV_SUCCESS);
    const cv::Scalar refSum = cv::sum(p.mat), refMean = cv::mean(p.mat);
    const double count = static_cast<double>(p.img.width()) * p.img.height();
    for (int c = 0; c < ch; ++c) {
        EXPECT_NEAR(s[c], refSum[c], sumTol(c)) << "channel " << c;
        EXPECT_NEAR(m[c], refMean[c], sumTol(c) / count + 1e-12 * peak[c]) << "channel " << c;
        const double refNorm = cv::norm(channelOf(p.mat, c), cv::NORM_L2);
        // Squares of 8/16-bit samples sum exactly; float squares are exact in
        // double and their sum is bounded as above, relative to the sum itself.
        EXPECT_NEAR(n[c], refNorm, 1e-10 * refNorm) << "channel " << c;
    }
    for (int c = ch; c < 4; ++c) EXPECT_EQ(n[c], -7.0);
}

TEST_P(Reductions, MeanStdDevMatchesOpenCV) {
    ZorvScalar m = statstest::sentinel(), d = statstest::sentinel();
    ASSERT_EQ(is::meanStdDev(p.img, m, d, stream), ZORV_SUCCESS);
    cv::Scalar rm, rd;
    cv::meanStdDev(p.mat, rm, rd);
    for (int c = 0; c < ch; ++c) {
        EXPECT_NEAR(m[c], rm[c], 1e-9 * peak[c]) << "channel " << c;
        // var = E[x^2] - mean^2 in double on both sides: the cancellation
        // costs about 1e-16 of peak^2, i.e. well below 1e-6 of peak in std.
        EXPECT_NEAR(d[c], rd[c], 1e-6 * peak[c]) << "channel " << c;
    }
    for (int c = ch; c < 4; ++c) EXPECT_EQ(d[c], -7.0);
}

TEST_P(Reductions, MaskedMeanStdDevMatchesOpenCV) {
    // A mask with values 0, 1 and 200, wider and higher than the source.
    const int w = p.img.width(), h = p.img.height();
    cv::Mat mask(h + 2, w + 5, CV_8U);
    cv::RNG rng(5);
    for (int y = 0; y < mask.rows; ++y)
        for (int x = 0; x < mask.cols; ++x) {
            const int r = rng.uniform(0, 3);
            mask.at<unsigned char>(y, x) = r == 0 ? 0 : r == 1 ? 1 : 200;
        }
    ZorvImage zmask(mask.cols, mask.rows, ZORV_8UC1);
    zorvtest::put(zmask, mask.data);
    ZorvScalar m = statstest::sentinel(), d = statstest::sentinel();
    ASSERT_EQ(is::meanStdDev(p.img, m, d, zmask, stream), ZORV_SUCCESS);
    cv::Scalar rm, rd;
    cv::meanStdDev(p.mat, rm, rd, mask(cv::Rect(0, 0, w, h)));
    for (int c = 0; c < ch; ++c) {
        EXPECT_NEAR(m[c], rm[c], 1e-9 * peak[c]) << "channel " << c;
        EXPECT_NEAR(d[c], rd[c], 1e-6 * peak[c]) << "channel " << c;
    }
}

std::string shapeName(const ::testing::TestParamInfo<std::tuple<ZorvType, Shape>>& info) {
    static const char* names[] = {"8UC1", "", "8UC3", "", "", "", "", "", "16UC1", "", "16UC3", "",
                                  "",     "", "",     "", "32FC1", "", "32FC3"};
    const Shape s = std::get<1>(info.param);
    return std::string(names[std::get<0>(info.param)]) + "_" + std::to_string(s.w) + "x" + std::to_string(s.h) +
           (s.extraPitch ? "_pitched" : "");
}

// countInRange takes 8-bit and float sources only.
class CountInRange : public Reductions {};

TEST_P(CountInRange, MatchesInRange) {
    const bool f = isFloat;
    ZorvScalar lo(f ? -250.5 : 40.0, f ? 0.0 : 0.0, f ? -1000.0 : 128.0, 0.0);
    ZorvScalar hi(f ? 250.5 : 200.0, f ? 999.0 : 255.0, f ? -999.0 : 128.0, 0.0);
    ZorvScalar count = statstest::sentinel();
    ASSERT_EQ(is::countInRange(p.img, count, lo, hi, stream), ZORV_SUCCESS);
    for (int c = 0; c < ch; ++c) {
        cv::Mat inside;
        cv::inRange(channelOf(p.mat, c), cv::Scalar(lo[c]), cv::Scalar(hi[c]), inside);
        EXPECT_EQ(count[c], static_cast<double>(cv::countNonZero(inside))) << "channel " << c;
    }
    for (int c = ch; c < 4; ++c) EXPECT_EQ(count[c], -7.0);
}

const std::vector<Shape> kShapes = {Shape{17, 3, 0}, Shape{97, 61, 0}, Shape{97, 61, 136}, Shape{1, 1, 0},
                                   Shape{300, 257, 0}};

INSTANTIATE_TEST_SUITE_P(Types, Reductions,
                         ::testing::Combine(::testing::Values(ZORV_8UC1, ZORV_8UC3, ZORV_16UC1, ZORV_16UC3,
                                                              ZORV_32FC1, ZORV_32FC3),
                                            ::testing::ValuesIn(kShapes)),
                         shapeName);
INSTANTIATE_TEST_SUITE_P(Types, CountInRange,
                         ::testing::Combine(::testing::Values(ZORV_8UC1, ZORV_8UC3, ZORV_32FC1, ZORV_32FC3),
                                            ::testing::ValuesIn(kShapes)),
                         shapeName);

// ------------------------------------------------------------------ exactness and determinism

// 16-bit samples at the top of their range over 4 million pixels: a float
// accumulator would lose the sum; the 64-bit one keeps it, and the deviation
// of a constant image is exactly 0.
TEST(ReductionsExact, LargeSixteenBitSumsAreExact) {
    const int w = 2048, h = 2048;
    ZorvImage img(w, h, ZORV_16UC1);
    std::vector<Zorv16u> v(static_cast<std::size_t>(w) * h, 65535);
    zorvtest::put(img, v.data());
    ZorvStream stream(true);
    ZorvScalar s, m, d;
    ASSERT_EQ(is::sum(img, s, stream), ZORV_SUCCESS);
    ASSERT_EQ(is::meanStdDev(img, m, d, stream), ZORV_SUCCESS);
    EXPECT_EQ(s[0], 65535.0 * w * h);
    EXPECT_EQ(m[0], 65535.0);
    EXPECT_EQ(d[0], 0.0);
}

// One- and three-channel 8-bit sums, means, norms, deviations, minima and
// maxima, whose CPU rows take blocks of samples position by position into
// counters and extremes (the sums in 16 or 32 bits over runs) and, for one
// channel, sum in vector lanes of 32 and 64 samples widened every 16384
// steps of 64: the exact integers (and their square roots for the norm and
// the deviation) on rows shorter than a block, a block and a bit, around
// each vector width, longer than a run and than a run of lanes, at odd
// pitches, with random samples, with every sample 255 (the counters'
// largest totals) and with samples in a narrow range but for one low
// sample in a row's last pixel and one high in its first (the extremes at
// both ends of a row), with the row bodies and without.
TEST(ReductionsExact, EightBitRowSumsAreExact) {
    struct Case {
        int w, h, extraPitch;
    };
    const Case cases[] = {{1, 1, 0},     {15, 3, 0},    {16, 2, 5},    {17, 3, 0},     {31, 2, 3},   {32, 3, 7},
                          {33, 2, 1},    {63, 2, 0},    {64, 2, 7},    {65, 3, 0},     {95, 2, 0},   {96, 3, 0},
                          {97, 61, 64},  {127, 2, 0},   {129, 3, 1},   {1920, 4, 13},  {8192, 2, 0}, {8193, 2, 0},
                          {65537, 2, 0}, {2 * 16384 * 64 + 97, 1, 0}};
    enum Fill { random, all255, narrow };
    ZorvStream stream(true);
    for (ZorvType type : {ZORV_8UC1, ZORV_8UC3})
        for (const Case& c : cases)
            for (Fill fill : {random, all255, narrow}) {
                const int ch = type == ZORV_8UC3 ? 3 : 1;
                SCOPED_TRACE(std::to_string(ch) + " channels " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                             (fill == all255 ? " all 255" : fill == random ? " random" : " narrow"));
                ZorvImage img;
                ASSERT_EQ(ZORV_SUCCESS, img.create(c.w, c.h, c.w * ch + c.extraPitch, 8, ch));
                const std::size_t n = static_cast<std::size_t>(c.w) * c.h * ch;
                std::vector<Zorv8u> v = fill == all255   ? std::vector<Zorv8u>(n, 255)
                                        : fill == random ? zorvtest::randomSamples<Zorv8u>(n, 0, 256, 3)
                                                         : zorvtest::randomSamples<Zorv8u>(n, 60, 190, 4);
                if (fill == narrow) {
                    const std::size_t row = static_cast<std::size_t>(c.w) * ch, y = static_cast<std::size_t>(c.h) / 2;
                    v[y * row + row - 1 - (ch > 1 ? 1 : 0)] = 9;   // channel 1 of the row's last pixel
                    v[y * row + (ch > 1 ? 2 : 0)] = 241;           // channel 2 of its first
                }
                zorvtest::put(img, v.data());
                unsigned long long sum[3] = {0, 0, 0}, squares[3] = {0, 0, 0};
                Zorv8u lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
                for (std::size_t i = 0; i < n; ++i) {
                    sum[i % ch] += v[i];
                    squares[i % ch] += static_cast<unsigned long long>(v[i]) * v[i];
                    lo[i % ch] = std::min(lo[i % ch], v[i]);
                    hi[i % ch] = std::max(hi[i % ch], v[i]);
                }
                const double pixels = static_cast<double>(c.w) * c.h;
                for (bool rows : {true, false}) {
                    zorv::rt::cpu::setSpecialisedKernels(rows);
                    ZorvScalar s, m, l2, mn, mx, dm, dd;
                    ASSERT_EQ(is::sum(img, s, stream), ZORV_SUCCESS);
                    ASSERT_EQ(is::mean(img, m, stream), ZORV_SUCCESS);
                    ASSERT_EQ(is::norm(img, l2, stream), ZORV_SUCCESS);
                    ASSERT_EQ(is::minMax(img, mn, mx, stream), ZORV_SUCCESS);
                    ASSERT_EQ(is::meanStdDev(img, dm, dd, stream), ZORV_SUCCESS);
                    zorv::rt::cpu::setSpecialisedKernels(true);
                    for (int k = 0; k < ch; ++k) {
                        EXPECT_EQ(s[k], static_cast<double>(sum[k])) << "channel " << k << (rows ? " rows" : "");
                        EXPECT_EQ(m[k], static_cast<double>(sum[k]) / pixels) << "channel " << k;
                        EXPECT_EQ(l2[k], std::sqrt(static_cast<double>(squares[k]))) << "channel " << k;
                        EXPECT_EQ(mn[k], static_cast<double>(lo[k])) << "channel " << k << (rows ? " rows" : "");
                        EXPECT_EQ(mx[k], static_cast<double>(hi[k])) << "channel " << k << (rows ? " rows" : "");
                        // The deviation from the exact sums, as the reduction finishes it.
                        const double mean = static_cast<double>(sum[k]) / pixels;
                        const double var = static_cast<double>(squares[k]) / pixels - mean * mean;
                        EXPECT_EQ(dm[k], mean) << "channel " << k;
                        EXPECT_EQ(dd[k], std::sqrt(var > 0.0 ? var : 0.0)) << "channel " << k;
                    }
                }
            }
}

// The CPU backend's partition of the rows does not depend on the worker
// count, so float sums are bit-identical with one thread and with all.
TEST(ReductionsExact, FloatSumsDoNotDependOnThreadCount) {
    Pair p;
    statstest::makePair(p, ZORV_32FC3, 1023, 517, 0, 9);
    ZorvStream stream(true);
    const int before = zorv::rt::cpu::numThreads();
    ZorvScalar one, all, dOne, dAll, mOne, mAll;
    zorv::rt::cpu::setNumThreads(1);
    ASSERT_EQ(is::sum(p.img, one, stream), ZORV_SUCCESS);
    ASSERT_EQ(is::meanStdDev(p.img, mOne, dOne, stream), ZORV_SUCCESS);
    zorv::rt::cpu::setNumThreads(0);
    ASSERT_EQ(is::sum(p.img, all, stream), ZORV_SUCCESS);
    ASSERT_EQ(is::meanStdDev(p.img, mAll, dAll, stream), ZORV_SUCCESS);
    zorv::rt::cpu::setNumThreads(before);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(one[c], all[c]);
        EXPECT_EQ(dOne[c], dAll[c]);
    }
}

// ------------------------------------------------------------------ documented edge cases

TEST(ReductionsEdges, UninitialisedAndUnsupportedSources) {
    ZorvImage none;
    ZorvStream stream;
    ZorvScalar a, b;
    EXPECT_EQ(is::min(none, a, stream), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(is::max(none, a, stream), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(is::mean(none, a, stream), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(is::meanStdDev(none, a, b, stream), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(is::sum(none, a, stream), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(is::norm(none, a, stream), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(is::minMax(none, a, b, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(is::countInRange(none, a, a, b, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);

    ZorvImage rgba(5, 4, ZORV_8UC4), u16(5, 4, ZORV_16UC1), s16(5, 4, ZORV_16SC1), f64(5, 4, ZORV_64FC1);
    EXPECT_EQ(is::mean(rgba, a, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(is::min(s16, a, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(is::minMax(f64, a, b, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(is::norm(rgba, a, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(is::countInRange(u16, a, a, b, stream), ZORV_DEPTH_NOT_SUPPORTED_ERROR);
    EXPECT_EQ(is::countInRange(rgba, a, a, b, stream), ZORV_DEPTH_NOT_SUPPORTED_ERROR);
}

TEST(ReductionsEdges, MaskChecks) {
    ZorvImage src(9, 7, ZORV_8UC1), small(9, 6, ZORV_8UC1), narrow(8, 7, ZORV_8UC1), wide(9, 7, ZORV_16UC1),
        rgb(9, 7, ZORV_8UC3), none;
    ZorvStream stream;
    ZorvScalar m = statstest::sentinel(), d = statstest::sentinel();
    EXPECT_EQ(is::meanStdDev(none, m, d, src, stream), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(is::meanStdDev(src, m, d, none, stream), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(is::meanStdDev(src, m, d, small, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(is::meanStdDev(src, m, d, narrow, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(is::meanStdDev(src, m, d, wide, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(is::meanStdDev(src, m, d, rgb, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(m[0], -7.0);
}

TEST(ReductionsEdges, EmptyMaskGivesZeroMeanAndDeviation) {
    ZorvImage src(9, 7, ZORV_32FC3), mask(9, 7, ZORV_8UC1);
    std::vector<float> v(9 * 7 * 3, 42.f);
    std::vector<Zorv8u> z(9 * 7, 0);
    zorvtest::put(src, v.data());
    zorvtest::put(mask, z.data());
    ZorvStream stream(true);
    ZorvScalar m = statstest::sentinel(), d = statstest::sentinel();
    ASSERT_EQ(is::meanStdDev(src, m, d, mask, stream), ZORV_SUCCESS);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(m[c], 0.0);
        EXPECT_EQ(d[c], 0.0);
    }
    EXPECT_EQ(m[3], -7.0);
}

TEST(ReductionsEdges, CountInRangeBoundsOfEightBitSources) {
    // Samples 0..255, one of each, in a 16 x 16 image.
    ZorvImage img(16, 16, ZORV_8UC1);
    std::vector<Zorv8u> v(256);
    for (int i = 0; i < 256; ++i) v[i] = static_cast<Zorv8u>(i);
    zorvtest::put(img, v.data());
    ZorvStream stream(true);
    struct Case {
        double lo, hi, expected;
    } cases[] = {
        {10.9, 20.2, 11},    // truncated to 10 and 20, both inclusive
        {-5.0, 3.0, 4},      // a negative bound counts from 0
        {0.0, 256.0, 1},     // 256 keeps its low 8 bits: 0
        {200.0, 300.0, 0},   // 300 becomes 44, below the lower bound
        {NAN, 0.0, 1},       // NaN gives 0
        {7.0, 7.0, 1},
        {255.0, 255.0, 1},
    };
    for (const Case& k : cases) {
        ZorvScalar count;
        ASSERT_EQ(is::countInRange(img, count, ZorvScalar(k.lo), ZorvScalar(k.hi), stream), ZORV_SUCCESS);
        EXPECT_EQ(count[0], k.expected) << k.lo << " .. " << k.hi;
        EXPECT_EQ(count[0], std::floor(count[0]));
    }
}

TEST(ReductionsEdges, EightBitMeanLeavesThePrimitivesOnTheDefaultStream) {
    ZorvImage u8(7, 5, ZORV_8UC1), u16(7, 5, ZORV_16UC3), f32(7, 5, ZORV_32FC1);
    ZorvStream stream(true);
    const zorvStream_t own = static_cast<zorvStream_t>(stream.ptr());
    ASSERT_NE(own, nullptr);
    ZorvScalar m;
    ASSERT_EQ(is::mean(u8, m, stream), ZORV_SUCCESS);
    EXPECT_EQ(zorv::prims::getStream(), nullptr);
    ASSERT_EQ(is::mean(u16, m, stream), ZORV_SUCCESS);
    EXPECT_EQ(zorv::prims::getStream(), own);
    zorv::prims::setStream(nullptr);
    ASSERT_EQ(is::norm(f32, m, stream), ZORV_SUCCESS);
    EXPECT_EQ(zorv::prims::getStream(), own);
}

// The exported helpers of the colour adjustment give exactly the template's
// results, on the host once they return.
TEST(ReductionsEdges, MinMaxHelpersOfTheColourAdjustment) {
    Pair p;
    statstest::makePair(p, ZORV_8UC3, 33, 9, 40, 3);
    ZorvStream stream(true);
    const zorvStream_t s = static_cast<zorvStream_t>(stream.ptr());
    Zorv64f mn[3], mx[3], mn3[3], mx3[3];
    ASSERT_EQ(zorv_minMax_8uC3(p.img.ptr<Zorv8u>(), mn, mx, 33, 9, p.img.pitch(), s), ZORV_SUCCESS);
    ASSERT_EQ(zorv_minMax_8u<3>(p.img.ptr<Zorv8u>(), mn3, mx3, 33, 9, p.img.pitch(), s), ZORV_SUCCESS);
    for (int c = 0; c < 3; ++c) {
        double lo, hi;
        cv::minMaxLoc(channelOf(p.mat, c), &lo, &hi);
        EXPECT_EQ(mn[c], lo);
        EXPECT_EQ(mx[c], hi);
        EXPECT_EQ(mn3[c], lo);
        EXPECT_EQ(mx3[c], hi);
    }
    // The first channel of the same buffer, seen as a one-channel image
    // three times as wide.
    Zorv64f a, b;
    ASSERT_EQ(zorv_minMax_8uC1(p.img.ptr<Zorv8u>(), &a, &b, 99, 9, p.img.pitch(), s), ZORV_SUCCESS);
    double lo, hi;
    cv::minMaxLoc(p.mat.reshape(1), &lo, &hi);
    EXPECT_EQ(a, lo);
    EXPECT_EQ(b, hi);
}

}  // namespace
