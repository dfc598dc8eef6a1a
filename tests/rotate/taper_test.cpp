// Taper against the frame rule written out on the host: the pinwheel of
// sides, the distance to the block, the fade e - (e - m) sqrt(d^2 / K)
// toward the mean while d <= srcW / 2 and the mean beyond, truncated.
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

#include "rotateTest.h"
#include "zorvco.h"

namespace {

namespace gt = zorv::geometryTransforms;
using rottest::at;

struct Margins {
    unsigned l, r, t, b;
};

// The tapered plane of one channel of `src` toward `mean`, from the rule.
cv::Mat expectedTaper(const cv::Mat& src, int c, const Margins& m, double mean) {
    const int W = src.cols + m.l + m.r, H = src.rows + m.t + m.b;
    const int L = m.l, R = m.r, T = m.t, B = m.b;
    cv::Mat out(H, W, CV_8UC1);
    const double K = std::pow(static_cast<double>(src.cols / 2), 2.0);
    auto block = [&](int x, int y) { return at(src, x - L, y - T, c); };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (x >= L && x < W - R && y >= T && y < H - B) {
                out.at<unsigned char>(y, x) = static_cast<unsigned char>(block(x, y));
                continue;
            }
            int d;
            double e;
            if (x < L && y < H - B) {
                d = L - x;
                e = block(L, std::max(y, T));
            } else if (x >= W - R && y >= T) {
                d = x - (W - R);
                e = block(W - R - 1, std::min(y, H - B - 1));
            } else if (y >= H - B && x < W - R) {
                d = y - (H - B);
                e = block(std::max(x, L), H - B - 1);
            } else {
                d = T - y;
                e = block(std::min(x, W - R - 1), T);
            }
            const double d2 = static_cast<double>(d) * d;
            const double v = d == 0 ? e : d2 <= K ? e - (e - mean) * std::sqrt(d2 / K) : mean;
            out.at<unsigned char>(y, x) = static_cast<unsigned char>(static_cast<int>(v));
        }
    return out;
}

double channelMean(const cv::Mat& m, int c) {
    double s = 0.0;
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x) s += at(m, x, y, c);
    return s / (static_cast<double>(m.rows) * m.cols);
}

struct TaperCase {
    int w, h;
    Margins m;
    const char* what;
};
std::ostream& operator<<(std::ostream& os, const TaperCase& c) { return os << c.what; }

class TaperOneChannel : public ::testing::TestWithParam<TaperCase> {};

// Source and destination with explicit pitches; the destination allocated
// by the caller with the enlarged size.
TEST_P(TaperOneChannel, FrameFollowsTheRule) {
    const TaperCase& c = GetParam();
    const cv::Mat host = rottest::randomMat(ZORV_8UC1, c.w, c.h, 17);
    const ZorvImage src = rottest::toDevice(host, ZORV_8UC1, c.w + 29);
    ZorvImage dst = rottest::paddedImage(c.w + c.m.l + c.m.r, c.h + c.m.t + c.m.b, ZORV_8UC1, 13);
    ZorvStream stream(true);
    ASSERT_EQ(ZORV_SUCCESS, gt::taper(src, dst, c.m.l, c.m.r, c.m.t, c.m.b, stream));
    stream.sync();
    const cv::Mat got = rottest::toHost(dst);
    const cv::Mat want = expectedTaper(host, 0, c.m, channelMean(host, 0));
    EXPECT_EQ(0, cv::countNonZero(got != want));
}
INSTANTIATE_TEST_SUITE_P(
    Cases, TaperOneChannel,
    ::testing::Values(TaperCase{61, 23, {5, 7, 3, 4}, "odd"}, TaperCase{17, 3, {9, 0, 0, 12}, "marginsBeyondHalfWidth"},
                      TaperCase{9, 40, {6, 6, 30, 2}, "tall"}, TaperCase{1, 5, {2, 3, 1, 1}, "onePixelWide"},
                      TaperCase{33, 20, {0, 0, 0, 0}, "noMargins"}, TaperCase{20, 10, {0, 8, 0, 0}, "rightOnly"},
                      TaperCase{20, 10, {0, 0, 6, 0}, "topOnly"}),
    [](const ::testing::TestParamInfo<TaperCase>& i) { return std::string(i.param.what); });

// The documented example: 640 x 480, margins 10, 20, 30, 40.
TEST(TaperOneChannel, LargeImageLandmarks) {
    const cv::Mat host = rottest::randomMat(ZORV_8UC1, 640, 480, 3);
    const ZorvImage src = rottest::toDevice(host, ZORV_8UC1);
    ZorvImage dst;
    ZorvStream stream(true);
    ASSERT_EQ(ZORV_SUCCESS, gt::taper(src, dst, 10, 20, 30, 40, stream));
    ASSERT_EQ(670, dst.width());
    ASSERT_EQ(550, dst.height());
    ASSERT_EQ(ZORV_8UC1, dst.type());
    stream.sync();
    const cv::Mat got = rottest::toHost(dst);
    const double mean = channelMean(host, 0);
    EXPECT_EQ(0, cv::countNonZero(got(cv::Rect(10, 30, 640, 480)) != host));
    // (0, 100): left band, d = 10, e = source (0, 70), K = 320^2.
    const double e = at(host, 0, 70, 0);
    EXPECT_NEAR(at(got, 0, 100, 0), std::trunc(e - (e - mean) * 10.0 / 320.0), 1.0);
    // The first right column and bottom row repeat the border (d = 0) ...
    for (int y = 30; y < 550; y += 37) EXPECT_EQ(at(got, 650, y, 0), at(host, 639, std::min(y - 30, 479), 0));
    for (int x = 0; x < 650; x += 41) EXPECT_EQ(at(got, x, 510, 0), at(host, std::max(x - 10, 0), 479, 0));
    // ... the first left column is already moved by 1 / 320.
    const double e1 = at(host, 0, 200, 0);
    EXPECT_NEAR(at(got, 9, 230, 0), std::trunc(e1 - (e1 - mean) / 320.0), 1.0);
    EXPECT_EQ(0, cv::countNonZero(got != expectedTaper(host, 0, Margins{10, 20, 30, 40}, mean)));
}

// ---------------------------------------------------------------- three channels

// Channel k of a test image: values alternating m_k - 5 and m_k + 5 on a
// checkerboard of an even number of pixels, so the channel's mean is m_k.
cv::Mat channelsWithMeans(int w, int h, const double (&m)[3]) {
    cv::Mat img(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) img.ptr<unsigned char>(y)[3 * x + c] = static_cast<unsigned char>(m[c] + ((x + y) % 2 ? 5 : -5));
    return img;
}

// Each plane fades toward the mean of the interleaved channel it came from,
// whatever the order: far frame pixels (d beyond half the width) hold that
// mean, and the whole result equals three one-channel tapers of the planes.
TEST(TaperThreeChannels, EachChannelFadesTowardItsOwnMean) {
    const double means[3] = {10, 20, 30};
    const cv::Mat host = channelsWithMeans(12, 8, means);
    const Margins mg{9, 2, 1, 10};
    for (ZorvChannelSeq seq : {ZORV_CHANNEL_SEQ_BGR, ZORV_CHANNEL_SEQ_RGB}) {
        SCOPED_TRACE(seq == ZORV_CHANNEL_SEQ_BGR ? "BGR" : "RGB");
        ZorvImage src = rottest::toDevice(host, ZORV_8UC3);
        src.setChannelSequence(seq);
        ZorvImage dst;
        ZorvStream stream(true);
        ASSERT_EQ(ZORV_SUCCESS, gt::taper(src, dst, mg.l, mg.r, mg.t, mg.b, stream));
        ASSERT_EQ(12 + 11, dst.width());
        ASSERT_EQ(8 + 11, dst.height());
        ASSERT_EQ(ZORV_8UC3, dst.type());
        cv::Mat got = rottest::toHost(dst);
        // The destination is created in BGR order: with an RGB source the merge
        // stores the planes the other way round.
        if (seq == ZORV_CHANNEL_SEQ_RGB && dst.channelSeq() == ZORV_CHANNEL_SEQ_BGR) cv::cvtColor(got, got, cv::COLOR_BGR2RGB);
        std::vector<cv::Mat> planes;
        cv::split(got, planes);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(means[k], at(planes[k], 0, 5, 0)) << "channel " << k;    // left band, d = 9 > 12 / 2
            EXPECT_EQ(means[k], at(planes[k], 5, 18, 0)) << "channel " << k;   // bottom band, d = 9
            EXPECT_EQ(0, cv::countNonZero(planes[k] != expectedTaper(host, k, mg, means[k]))) << "channel " << k;
        }
    }
}

// ---------------------------------------------------------------- refusals

struct TaperRefusals : zorvtest::NoFaults {};

TEST_F(TaperRefusals, InOrder) {
    const cv::Mat host = rottest::randomMat(ZORV_8UC1, 20, 10, 1);
    const ZorvImage src = rottest::toDevice(host, ZORV_8UC1);
    ZorvStream stream(true);
    const ZorvImage empty;
    ZorvImage dst;
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, gt::taper(empty, dst, 1, 1, 1, 1, stream));
    EXPECT_FALSE(dst.isInitialized());

    ZorvImage self = rottest::toDevice(host, ZORV_8UC1);
    EXPECT_EQ(ZORV_INPLACE_OP_NOT_SUPPORTED, gt::taper(self, self, 1, 1, 1, 1, stream));

    // The frame arithmetic carries margins and their sums in 16 bits.
    EXPECT_EQ(ZORV_INVALID_ARG_ERROR, gt::taper(src, dst, 32768, 0, 0, 0, stream));
    EXPECT_EQ(ZORV_INVALID_ARG_ERROR, gt::taper(src, dst, 0, 0, 20000, 20000, stream));
    EXPECT_EQ(ZORV_INVALID_ARG_ERROR, gt::taper(src, dst, 0xffffffffu, 2, 0, 0, stream));
    EXPECT_FALSE(dst.isInitialized());

    // Allocated destinations of another channel count, depth or size are left alone.
    struct Shape {
        int w, h;
        ZorvType t;
    };
    for (const Shape& sh : {Shape{22, 12, ZORV_8UC3}, Shape{22, 12, ZORV_16UC1}, Shape{23, 12, ZORV_8UC1},
                            Shape{22, 11, ZORV_8UC1}}) {
        ZorvImage w(sh.w, sh.h, sh.t);
        EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, gt::taper(src, w, 1, 1, 1, 1, stream)) << rottest::typeName(sh.t);
        EXPECT_EQ(sh.t, w.type());
        EXPECT_EQ(sh.w, w.width());
    }

    // A destination that cannot be created shows as a channel mismatch.
    zorv::rt::injectFault(zorv::rt::Fault::Alloc);
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, gt::taper(src, dst, 1, 1, 1, 1, stream));
    zorv::rt::clearFaults();
    EXPECT_FALSE(dst.isInitialized());

    // Other depths: refused by the type check, after the mean (16-bit), or by the mean (four channels).
    const ZorvImage deep(20, 10, ZORV_16UC1);
    ZorvImage deepOut;
    EXPECT_EQ(ZORV_TYPE_NOT_SUPPORTED_ERROR, gt::taper(deep, deepOut, 1, 1, 1, 1, stream));
    EXPECT_EQ(ZORV_16UC1, deepOut.type());
    const ZorvImage four(20, 10, ZORV_8UC4);
    ZorvImage fourOut;
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, gt::taper(four, fourOut, 1, 1, 1, 1, stream));

    // A three-channel image whose order names no red plane cannot be split.
    ZorvImage odd = rottest::toDevice(rottest::randomMat(ZORV_8UC3, 20, 10, 2), ZORV_8UC3);
    odd.setChannelSequence(ZORV_CHANNEL_SEQ_NONE);
    ZorvImage oddOut;
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, gt::taper(odd, oddOut, 1, 1, 1, 1, stream));
    stream.sync();
}

// The lower-level function refuses what it cannot serve before writing
// anything, and reports the steps that fail.
TEST(TaperLowerLevel, RefusesAndReports) {
    ZorvImage src(10, 5, ZORV_8UC1), dst(13, 7, ZORV_8UC1);
    ZorvStream stream(true);
    ASSERT_EQ(ZORV_SUCCESS, src.set(50.0, stream));
    ASSERT_EQ(ZORV_SUCCESS, dst.set(7.0, stream));
    Zorv8u* s = src.ptr<Zorv8u>();
    Zorv8u* d = dst.ptr<Zorv8u>();
    const int sp = src.pitch(), dp = dst.pitch();
    struct Refusal {
        const char* name;
        Zorv8u *s, *d;
        int sw, sp, dp;
        Zorv32u left;
        ZorvStatus expected;
    };
    const Refusal refusals[] = {{"wrong size", s, d, 10, sp, dp, 2, ZORV_NOT_SUPPORTED_MODE_ERROR},
                                {"null source", nullptr, d, 10, sp, dp, 1, ZORV_NULL_POINTER_ERROR},
                                {"null destination", s, nullptr, 10, sp, dp, 1, ZORV_NULL_POINTER_ERROR},
                                {"empty source", s, d, 0, sp, dp, 13, ZORV_INVALID_ARG_ERROR},
                                {"short source pitch", s, d, 10, 9, dp, 1, ZORV_INVALID_ARG_ERROR},
                                {"short destination pitch", s, d, 10, sp, 12, 1, ZORV_INVALID_ARG_ERROR},
                                {"margin beyond 16 bits", s, d, 10, sp, dp, 40000, ZORV_INVALID_ARG_ERROR}};
    for (const Refusal& r : refusals) {
        EXPECT_EQ(r.expected, zorv_taper_8uC1(r.s, r.sw, 5, r.sp, r.d, 13, 7, r.dp, r.left, 2, 1, 1, 40.0,
                                              static_cast<zorvStream_t>(stream.ptr())))
            << r.name;
        stream.sync();
        EXPECT_EQ(0, cv::countNonZero(rottest::toHost(dst) != 7)) << r.name;
    }

    // The block copy fails: reported, nothing queued.
    zorv::rt::injectFault(zorv::rt::Fault::Copy);
    EXPECT_EQ(ZORV_MEMCPY_D2D_ERROR,
              zorv_taper_8uC1(s, 10, 5, sp, d, 13, 7, dp, 2, 1, 1, 1, 40.0, static_cast<zorvStream_t>(stream.ptr())));
    zorv::rt::clearFaults();
    stream.sync();
    EXPECT_EQ(0, cv::countNonZero(rottest::toHost(dst) != 7));

    ASSERT_EQ(ZORV_SUCCESS, zorv_taper_8uC1(s, 10, 5, sp, d, 13, 7, dp, 2, 1, 1, 1, 40.0, nullptr));
    const cv::Mat got = rottest::toHost(dst);
    EXPECT_EQ(50.0, at(got, 2, 1, 0));
    EXPECT_EQ(50.0, at(got, 12, 6, 0));   // bottom-right corner: right band, d = 0
}

// A frame the device cannot launch (more than 65535 rows of blocks) is
// reported.
TEST(TaperLowerLevel, RefusedLaunchIsReported) {
    const int h = 65536 * 16 + 1;
    ZorvImage src(1, h, ZORV_8UC1), dst(2, h, ZORV_8UC1);
    EXPECT_EQ(ZORV_CUDA_KERNEL_EXECUTION_ERROR, zorv_taper_8uC1(src.ptr<Zorv8u>(), 1, h, src.pitch(),
                                                                dst.ptr<Zorv8u>(), 2, h, dst.pitch(), 1, 0, 0, 0,
                                                                40.0, nullptr));
}

// Whichever copy of the operation fails (the means', the split's, a
// plane's, the merge's), the call never reports success with a destination
// other than the one a clean run gives.
TEST(TaperFaults, NoSuccessWithoutTheResult) {
    for (ZorvType t : {ZORV_8UC1, ZORV_8UC3}) {
        const ZorvImage src = rottest::toDevice(rottest::randomMat(t, 17, 3, 8), t);
        ZorvStream stream(true);
        ZorvImage want;
        ASSERT_EQ(ZORV_SUCCESS, gt::taper(src, want, 3, 2, 1, 4, stream));
        const cv::Mat ref = rottest::toHost(want);
        int failures = 0;
        for (int skip = 0; skip < 40; ++skip) {
            ZorvImage got(17 + 5, 3 + 5, t);
            ASSERT_EQ(ZORV_SUCCESS, got.set(1.0, stream));
            stream.sync();
            zorv::rt::injectFault(zorv::rt::Fault::Copy, skip);
            const ZorvStatus st = gt::taper(src, got, 3, 2, 1, 4, stream);
            zorv::rt::clearFaults();
            stream.sync();
            if (st != ZORV_SUCCESS) {
                ++failures;
                continue;
            }
            EXPECT_EQ(0, cv::countNonZero(rottest::toHost(got).reshape(1) != ref.reshape(1)))
                << rottest::typeName(t) << ": copy " << skip << " failed, yet success";
        }
        EXPECT_GT(failures, 0) << rottest::typeName(t);
    }
}

}  // namespace
