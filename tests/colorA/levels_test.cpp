// Levels, channel mixing (against OpenCV's transform for float images) and
// automatic colour balance.
#include <opencv2/core.hpp>

#include <cmath>

#include "colorTest.h"

namespace co = zorv::colorOperations;
using colortest::fromMat;
using colortest::toMat;

namespace {

// ---------------------------------------------------------------- levels

// The documented per-sample rule with its byte levels.
Zorv8u levelsRule(int v, int inMin, int inMax, int outMin, int outMax, int lowClip, int highClip) {
    // Samples at or beyond a clip level pass through before any scaling, so with clip levels 0 and
    // 255 the bytes 0 and 255 stay as they are.
    if (v <= lowClip || v >= highClip) return static_cast<Zorv8u>(v);
    // The tiny term only matters when v equals inMin, because adding it to a float of 1 or more
    // changes nothing. The test compares results exactly, so keep the multiplication by a
    // reciprocal and the order of operations: rearranging them can shift a result across a whole
    // number, which the cast then turns into a difference of 1.
    const float r = static_cast<float>(outMin) + static_cast<float>(outMax - outMin) *
                                                     (static_cast<float>(v - inMin) + 1e-12f) *
                                                     (1.0f / static_cast<float>(inMax - inMin));
    // Clamping has to come before the cast, since converting a float outside the byte range to an
    // unsigned byte is undefined.
    if (r < outMin) return static_cast<Zorv8u>(outMin);
    if (r > outMax) return static_cast<Zorv8u>(outMax);
    // The cast truncates: 127.5 becomes 127.
    return static_cast<Zorv8u>(r);
}

TEST(Adjust, StretchesTheImageRange) {
    // Values 10 .. 200; all levels at full range.
    cv::Mat in(7, 30, CV_8UC1);
    // The ramp rises by 190/209 a step, less than 1, so no value from 10 to 200 is skipped. That
    // guarantees the check on 105 below runs, at i = 105.
    for (int i = 0; i < 210; ++i) in.at<Zorv8u>(i / 30, i % 30) = static_cast<Zorv8u>(10 + (i * 190) / 209);
    ZorvImage img;
    fromMat(in, img, 6);
    ZorvStream stream(true);
    // The call works in place, so the untouched matrix `in` supplies the original samples for the
    // comparison. The first two scalars are the clip levels; the input range 10 to 200 is not
    // passed but has to come from the image itself.
    ASSERT_EQ(ZORV_SUCCESS, co::adjust(img, ZorvScalar(0.0), ZorvScalar(1.0), ZorvScalar(0.0), ZorvScalar(1.0), stream));
    stream.sync();
    const cv::Mat out = toMat(img);
    EXPECT_EQ(0, out.at<Zorv8u>(0, 0));   // 10 becomes 0
    for (int i = 0; i < 210; ++i) {
        const int v = in.at<Zorv8u>(i / 30, i % 30);
        ASSERT_EQ(levelsRule(v, 10, 200, 0, 255, 0, 255), out.at<Zorv8u>(i / 30, i % 30)) << v;
        if (v == 105) {
            // 255 * (105 - 10) / 190 = 127.5, truncated to 127; a rounding implementation would
            // give 128.
            EXPECT_EQ(127, out.at<Zorv8u>(i / 30, i % 30));
        }
    }
}

TEST(Adjust, ThreeChannelsHaveTheirOwnLevels) {
    const int w = 97, h = 61;
    const cv::Mat in = colortest::randomMat(w, h, CV_8UC3, 19, 20, 230);
    ZorvImage img;
    fromMat(in, img, 18);
    // As bytes the clip levels are 25..229, 127..255 and 0..178, and the output levels 51..204,
    // 0..255 and 76..153. The values -0.2 and 1.5 lie outside 0..1 on purpose, to reach both
    // clamps of the conversion.
    const ZorvScalar lowIn(0.1, 0.5, -0.2), highIn(0.9, 1.5, 0.7), lowOut(0.2, 0.0, 0.3), highOut(0.8, 1.0, 0.6);
    ZorvStream stream(true);
    ASSERT_EQ(ZORV_SUCCESS, co::adjust(img, lowIn, highIn, lowOut, highOut, stream));
    stream.sync();
    double mn[3], mx[3];
    std::vector<cv::Mat> planes;
    cv::split(in, planes);
    // Each channel is stretched from its own minimum and maximum, so the planes are measured
    // separately.
    for (int c = 0; c < 3; ++c) cv::minMaxLoc(planes[c], &mn[c], &mx[c]);
    // Levels as bytes: v x 255 clamped and truncated.
    const auto b = [](double v) { return v <= 0 ? 0 : v >= 1 ? 255 : static_cast<int>(v * 255); };
    const cv::Mat out = toMat(img);
    // Mismatches are counted over all 17751 samples and reported once, rather than printing a
    // failure for each.
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const int v = in.at<cv::Vec3b>(y, x)[c];
                // The argument order differs between the two: levelsRule takes the output levels
                // before the clip levels, while adjust takes the clip levels first.
                wrong += out.at<cv::Vec3b>(y, x)[c] != levelsRule(v, int(mn[c]), int(mx[c]), b(lowOut[c]),
                                                                   b(highOut[c]), b(lowIn[c]), b(highIn[c]));
            }
    EXPECT_EQ(0, wrong);
}

TEST(Adjust, ClipLevelsAndUniformImages) {
    ZorvStream stream;
    ZorvImage img(6, 1, ZORV_8UC1);
    zorvtest::put(img, std::vector<Zorv8u>{10, 100, 127, 128, 200, 255}.data());
    // lowClip 127: everything up to 127 stays; highClip 255: 255 stays.
    ASSERT_EQ(ZORV_SUCCESS, co::adjust(img, ZorvScalar(0.5), ZorvScalar(1.0), ZorvScalar(0.0), ZorvScalar(1.0), stream));
    const std::vector<Zorv8u> out = zorvtest::get<Zorv8u>(img);
    EXPECT_EQ(10, out[0]);
    EXPECT_EQ(100, out[1]);
    EXPECT_EQ(127, out[2]);
    // The clip level does not narrow the measured range: the minimum is still 10, although 10
    // itself is left alone. So 128 becomes 255 * 118 / 245 = 122.8, truncated to 122, which is
    // below the unchanged 127.
    EXPECT_EQ(levelsRule(128, 10, 255, 0, 255, 127, 255), out[3]);
    EXPECT_EQ(255, out[5]);
    // Uniform image: a division by zero sends every sample inside the clip
    // range to outMax, or to 0 when outMax equals outMin.
    ZorvImage flat(4, 3, ZORV_8UC1);
    colortest::fillBytes(flat, 90);
    ASSERT_EQ(ZORV_SUCCESS,
              co::adjust(flat, ZorvScalar(-0.2), ZorvScalar(1.5), ZorvScalar(0.1), ZorvScalar(0.6), stream));
    // In the rule's arithmetic the tiny positive term times an infinite reciprocal is infinite,
    // which clamps to outMax.
    EXPECT_EQ(std::vector<Zorv8u>(12, 153), zorvtest::get<Zorv8u>(flat));   // 0.6 x 255
    // The previous call overwrote the image, so it is filled again.
    colortest::fillBytes(flat, 90);
    ASSERT_EQ(ZORV_SUCCESS,
              co::adjust(flat, ZorvScalar(0.0), ZorvScalar(1.0), ZorvScalar(0.4), ZorvScalar(0.4), stream));
    // With equal output levels the product is zero times infinity, a NaN. It fails both clamp
    // comparisons, so the result is 0 and not the output level 102. The expected value is written
    // out because casting a NaN to a byte in levelsRule would be undefined.
    EXPECT_EQ(std::vector<Zorv8u>(12, 0), zorvtest::get<Zorv8u>(flat));
}

TEST(Adjust, Refusals) {
    ZorvStream stream;
    const ZorvScalar z(0.0), o(1.0);
    ZorvImage empty;
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, co::adjust(empty, z, o, z, o, stream));
    // The levels are valid in each call, which leaves the image type as the reason for refusal.
    for (ZorvType t : {ZORV_16UC1, ZORV_8UC4, ZORV_32FC3}) {
        ZorvImage img(4, 4, t);
        EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, co::adjust(img, z, o, z, o, stream)) << t;
    }
}

// ---------------------------------------------------------------- channel mixing

TEST(ChannelMix, FloatMatchesTransform) {
    const int w = 97, h = 61;
    const cv::Mat in = colortest::randomMat(w, h, CV_32FC3, 2, -100, 100);
    // Three rows of four, one row per output channel: three weights, then an offset. Channel 0 is
    // 0.5 a - 0.25 b + 1.5 c + 3. Inputs of both signs give negative results too, and these must
    // match the transform without being clamped to zero.
    float m[12] = {0.5f, -0.25f, 1.5f, 3.f, 2.f, 0.f, -1.f, -7.f, 0.1f, 0.2f, 0.3f, 0.f};
    ZorvImage src, dst;
    fromMat(in, src, 20);
    colortest::allocImage(dst, w, h, ZORV_32FC3, 4);
    ZorvStream stream(true);
    ASSERT_EQ(ZORV_SUCCESS, co::channelMix(src, dst, m, stream));
    stream.sync();
    cv::Mat ref;
    cv::transform(in, ref, cv::Mat(3, 4, CV_32F, m));
    EXPECT_LT(colortest::maxDiff(ref, toMat(dst)), 1e-3);   // |values| < 600: a few float ulps
}

TEST(ChannelMix, IntegerResultsClampToDataBits) {
    ZorvStream stream;
    const int w = 17, h = 3;
    const cv::Mat in = colortest::randomMat(w, h, CV_8UC3, 4, 0, 256);
    // The destination starts uninitialized, so channelMix has to allocate it.
    ZorvImage src, dst;
    fromMat(in, src, 8);
    // Row 0 peaks at 255 * 0.875 + 10 = 233.1 and never clamps, row 1 spans -255 to 510 and can
    // reach both ends, and row 2 is at least 300, so it always gives 255. The weights are exact
    // binary fractions, which keeps the float sums exact in any order of addition.
    float m[12] = {0.5f, 0.25f, 0.125f, 10.f, -1.f, 2.f, 0.f, 0.f, 0.f, 0.f, 1.f, 300.f};
    ASSERT_EQ(ZORV_SUCCESS, co::channelMix(src, dst, m, stream));
    const cv::Mat out = toMat(dst);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int i = 0; i < 3; ++i) {
                const cv::Vec3b p = in.at<cv::Vec3b>(y, x);
                const float v = m[4 * i] * p[0] + m[4 * i + 1] * p[1] + m[4 * i + 2] * p[2] + m[4 * i + 3];
                const int want = v <= 0 ? 0 : v >= 255 ? 255 : static_cast<int>(v);
                wrong += out.at<cv::Vec3b>(y, x)[i] != want;
            }
    EXPECT_EQ(0, wrong);
    // A 16-bit image with 12 significant bits clamps at 4095.
    ZorvImage u(2, 1, ZORV_16UC3), ud;
    zorvtest::put(u, std::vector<Zorv16u>{1000, 2000, 3000, 4000, 100, 0}.data());
    ASSERT_EQ(ZORV_SUCCESS, u.setDataBits(12));
    float twice[12] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0};
    ASSERT_EQ(ZORV_SUCCESS, co::channelMix(u, ud, twice, stream));
    // 2000 doubles to 4000 and fits, while 3000 gives 6000, which 16 bits could hold but 12
    // cannot.
    EXPECT_EQ((std::vector<Zorv16u>{2000, 4000, 4095, 4095, 200, 0}), zorvtest::get<Zorv16u>(ud));
}

TEST(ChannelMix, SwapChannelsInPlace) {
    ZorvStream stream;
    ZorvImage img(1, 1, ZORV_8UC3);
    zorvtest::put(img, std::vector<Zorv8u>{1, 2, 3}.data());
    float swap[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0};
    // Source and destination are the same image, so a pixel's three samples must be read before
    // the first is written. Otherwise 3 would overwrite 1 and the result would be 3, 2, 3.
    ASSERT_EQ(ZORV_SUCCESS, co::channelMix(img, img, swap, stream));
    EXPECT_EQ((std::vector<Zorv8u>{3, 2, 1}), zorvtest::get<Zorv8u>(img));
}

// The matrix travels with the launch: the caller may overwrite its array at
// once, and work queued on two streams keeps its own matrix.
TEST(ChannelMix, MatrixIsTakenWhenCalled) {
    ZorvImage src(3, 2, ZORV_8UC3), a, b;
    colortest::fillBytes(src, 10);
    float m[12] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0};
    ZorvStream s1(true), s2(true);
    ASSERT_EQ(ZORV_SUCCESS, co::channelMix(src, a, m, s1));
    // Only the nonzero entries change, so the matrix stays diagonal and now triples instead of
    // doubling.
    for (float& v : m) v = v != 0 ? 3.f : 0.f;
    ASSERT_EQ(ZORV_SUCCESS, co::channelMix(src, b, m, s2));
    for (float& v : m) v = -1.f;   // neither launch may see this
    // Work must still be queued here; had both launches already run, overwriting the array would
    // prove nothing.
    ASSERT_GT(zorv::rt::cpu::pendingWork(), 0u);
    s1.sync();
    s2.sync();
    // 10 doubled and 10 tripled. A launch that read the final matrix of -1 would produce negative
    // sums, clamped to 0.
    EXPECT_EQ(std::vector<Zorv8u>(18, 20), zorvtest::get<Zorv8u>(a));
    EXPECT_EQ(std::vector<Zorv8u>(18, 30), zorvtest::get<Zorv8u>(b));
}

TEST(ChannelMix, Refusals) {
    ZorvStream stream;
    float m[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    ZorvImage empty, dst;
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, co::channelMix(empty, dst, m, stream));
    ZorvImage c1(4, 4, ZORV_8UC1);
    EXPECT_EQ(ZORV_CHANNEL_NOT_SUPPORTED_ERROR, co::channelMix(c1, dst, m, stream));
    ZorvImage src(4, 4, ZORV_8UC3), d16(4, 4, ZORV_16UC3);
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, co::channelMix(src, d16, m, stream));
    ZorvImage s32(4, 4, ZORV_32SC3), sd;
    EXPECT_EQ(ZORV_DEPTH_NOT_SUPPORTED_ERROR, co::channelMix(s32, sd, m, stream));
    ZorvImage nd;
    EXPECT_EQ(ZORV_NULL_POINTER_ERROR, co::channelMix(src, nd, nullptr, stream));
}

// ---------------------------------------------------------------- automatic balance

// The balanced pixel of a uniform image (s0, s1, s2) with the weights w0, w1,
// w2 added to column 1 of the identity.
std::vector<Zorv8u> balanced(const int s[3], const float w[3]) {
    std::vector<Zorv8u> v(3);
    for (int i = 0; i < 3; ++i) {
        // Row i of the identity, with its weight added in column 1, so every channel gains a share
        // of source channel 1. For {50, 100, 80} channel 0 becomes 50 + 100 * 50 / 255 = 69.6,
        // stored as 69: the gap narrows but does not close.
        const float m[3] = {i == 0 ? 1.f : 0.f, (i == 1 ? 1.f : 0.f) + w[i], i == 2 ? 1.f : 0.f};
        const float r = m[0] * s[0] + m[1] * s[1] + m[2] * s[2] + 0.f;
        // No lower clamp is needed, since the samples and weights used here are never negative.
        v[i] = static_cast<Zorv8u>(r >= 255 ? 255 : r);
    }
    return v;
}

TEST(AutoColor, DocumentedRules) {
    struct Case {
        int s[3];
        float w[3];
    };
    // Each weight is the largest mean minus the channel's own mean, divided by 255, so the largest
    // channel gets 0.
    const Case cases[] = {
        {{50, 100, 80}, {50 / 255.f, 0, 20 / 255.f}},    // green largest
        {{100, 50, 80}, {0, 50 / 255.f, 20 / 255.f}},    // channel 0 largest
        {{40, 60, 90}, {50 / 255.f, 30 / 255.f, 0}},     // channel 2 largest
        {{70, 70, 70}, {0, 0, 0}},                       // equal means: a copy
    };
    for (const Case& c : cases) {
        ZorvImage src(9, 5, ZORV_8UC3), dst;
        std::vector<Zorv8u> px;
        for (int i = 0; i < 45; ++i) px.insert(px.end(), {Zorv8u(c.s[0]), Zorv8u(c.s[1]), Zorv8u(c.s[2])});
        zorvtest::put(src, px.data());
        ZorvStream stream(true);
        ASSERT_EQ(ZORV_SUCCESS, co::autoColor(src, dst, stream));
        const std::vector<Zorv8u> out = zorvtest::get<Zorv8u>(dst);
        const std::vector<Zorv8u> want = balanced(c.s, c.w);
        EXPECT_EQ(want, std::vector<Zorv8u>(out.begin(), out.begin() + 3)) << c.s[0] << " " << c.s[1] << " " << c.s[2];
    }
}

TEST(AutoColor, RandomImageFromItsMeans) {
    const int w = 97, h = 61;
    cv::Mat in = colortest::randomMat(w, h, CV_8UC3, 31, 0, 256);
    // Halving must come before the copy to src and before the means are taken, so that all of them
    // describe the same pixels.
    in.forEach<cv::Vec3b>([](cv::Vec3b& p, const int*) { p[1] = static_cast<Zorv8u>(p[1] / 2); });   // green smallest
    ZorvImage src, dst;
    fromMat(in, src, 10);
    ZorvStream stream;
    ASSERT_EQ(ZORV_SUCCESS, co::autoColor(src, dst, stream));
    const cv::Scalar mean = cv::mean(in);
    const float m0 = float(mean[0]), m1 = float(mean[1]), m2 = float(mean[2]);
    float col1[3] = {0, 1, 0};
    // Ties go to channel 1 first, then to channel 2. With three equal means the gaps are zero and
    // the matrix stays the identity.
    if (m0 <= m1 && m1 >= m2) {
        col1[2] += (m1 - m2) / 255.f;
        col1[0] += (m1 - m0) / 255.f;
    } else if (m1 <= m2 && m0 <= m2) {
        col1[0] += (m2 - m0) / 255.f;
        col1[1] += (m2 - m1) / 255.f;
    } else {
        col1[1] += (m0 - m1) / 255.f;
        col1[2] += (m0 - m2) / 255.f;
    }
    cv::Mat ref;
    // The computed column lands at indices 1, 5 and 9 of the row-major matrix.
    const float mtx[12] = {1, col1[0], 0, 0, 0, col1[1], 0, 0, 0, col1[2], 1, 0};
    cv::transform(in, ref, cv::Mat(3, 4, CV_32F, const_cast<float*>(mtx)));
    // transform rounds where the twist truncates.
    EXPECT_LE(colortest::maxDiff(ref, toMat(dst)), 1);
}

TEST(AutoColor, Refusals) {
    ZorvStream stream;
    ZorvImage empty, dst;
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, co::autoColor(empty, dst, stream));
    ZorvImage c1(4, 4, ZORV_8UC1);
    EXPECT_EQ(ZORV_CHANNEL_NOT_SUPPORTED_ERROR, co::autoColor(c1, dst, stream));
    // Neither refused call may have allocated the destination.
    EXPECT_FALSE(dst.isInitialized());
    // The types agree here and only the width differs; an initialized destination of the wrong
    // size is refused, not reallocated.
    ZorvImage src(4, 4, ZORV_8UC3), wide(5, 4, ZORV_8UC3);
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, co::autoColor(src, wide, stream));
    ZorvImage s8(4, 4, ZORV_8SC3), sd;
    EXPECT_EQ(ZORV_DEPTH_NOT_SUPPORTED_ERROR, co::autoColor(s8, sd, stream));
}

}  // namespace
