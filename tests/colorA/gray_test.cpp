// Gray conversions: the fixed luma weights (against OpenCV's float
// conversion and the documented per-pixel rule), the caller's weights and
// gray to colour.
#include <opencv2/imgproc.hpp>

#include <ostream>

#include "colorTest.h"

namespace co = zorv::colorOperations;
using colortest::fromMat;
using colortest::toMat;

namespace {

// The documented sum: 0.587 G first, then the weighted sample of channel 0,
// then that of channel 2 (0.299 for red, 0.114 for blue), truncated for
// integer samples.
double grayRule(double s0, double s1, double s2, bool redFirst, bool integer) {
    // The weight belongs to the colour and not to the position: sample 0 takes red's 0.299 in RGB
    // order and blue's 0.114 in BGR order.
    const float w0 = redFirst ? 0.299f : 0.114f, w2 = redFirst ? 0.114f : 0.299f;
    // The sum stays in float and starts with green because rounding depends on precision and
    // order. Near a whole number another order could truncate to a neighbouring value, and the
    // integer cases are compared exactly.
    const float v = 0.587f * static_cast<float>(s1) + w0 * static_cast<float>(s0) + w2 * static_cast<float>(s2);
    return integer ? static_cast<double>(static_cast<int>(v)) : static_cast<double>(v);
}

// An extraPitch of 0 also leaves the destination empty, so that rgb2gray has to create it; any
// other value makes the test allocate a padded one.
struct GrayCase {
    int cvDepth, channels;
    ZorvChannelSeq seq;
    int extraPitch;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter
// in readable form.
void PrintTo(const GrayCase& c, std::ostream* os) {
    *os << "depth" << c.cvDepth << "_c" << c.channels << "_seq" << c.seq << "_pad" << c.extraPitch;
}

class GrayFixed : public ::testing::TestWithParam<GrayCase> {};

TEST_P(GrayFixed, FollowsTheLumaRule) {
    const GrayCase gc = GetParam();
    const int w = 97, h = 61;
    // The integer bounds are one past the largest sample of their depth (255 and 65535); float
    // samples span 0 to 1.
    const double top = gc.cvDepth == CV_8U ? 256 : gc.cvDepth == CV_16U ? 65536 : 1.0;
    const cv::Mat in = colortest::randomMat(w, h, CV_MAKETYPE(gc.cvDepth, gc.channels), 11, 0, top);
    ZorvImage src, dst;
    fromMat(in, src, gc.extraPitch);
    src.setChannelSequence(gc.seq);
    // The destination gets 4 more than the source's padding, so a conversion that used one image's
    // pitch for both would put rows in the wrong place.
    if (gc.extraPitch) colortest::allocImage(dst, w, h, gc.cvDepth == CV_8U    ? ZORV_8UC1
                                                       : gc.cvDepth == CV_16U ? ZORV_16UC1
                                                                              : ZORV_32FC1,
                                             gc.extraPitch + 4);
    ZorvStream stream(true);
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2gray(src, dst, stream));
    // Streams built with true are synced before their results are read; the tests with a default
    // stream read straight after the call.
    stream.sync();
    ASSERT_EQ(1, dst.channels());
    ASSERT_EQ(src.depth(), dst.depth());
    const cv::Mat out = toMat(dst);
    // Double holds 8-bit, 16-bit and float samples exactly, so one loop serves the three depths
    // without loosening the comparison.
    cv::Mat inD, outD;
    in.convertTo(inD, CV_64F);
    out.convertTo(outD, CV_64F);
    const bool redFirst = gc.seq == ZORV_CHANNEL_SEQ_RGB || gc.seq == ZORV_CHANNEL_SEQ_RGBA;
    const bool integer = gc.cvDepth != CV_32F;
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The step is the channel count, but only samples 0 to 2 enter the rule: a fourth
            // channel must not affect the gray value.
            const double* p = inD.ptr<double>(y) + gc.channels * x;
            const double want = grayRule(p[0], p[1], p[2], redFirst, integer);
            const double got = outD.at<double>(y, x);
            // Integers must match exactly, which also pins the truncation; floats may differ by
            // 1e-6. Counting gives one failure at the end instead of up to 5917 (97 x 61).
            if (integer ? got != want : std::abs(got - want) > 1e-6) ++wrong;
        }
    EXPECT_EQ(0, wrong);
    // Integer depths are left out because OpenCV rounds its integer grays, while the rule here
    // truncates.
    if (!integer) {
        // OpenCV's float conversion uses the same weights.
        cv::Mat ref;
        cv::cvtColor(in, ref, gc.channels == 3 ? (redFirst ? cv::COLOR_RGB2GRAY : cv::COLOR_BGR2GRAY)
                                               : (redFirst ? cv::COLOR_RGBA2GRAY : cv::COLOR_BGRA2GRAY));
        EXPECT_LT(colortest::maxDiff(ref, out), 1e-6);
    }
}

// Each depth and channel count runs in both orders, one with padding and one without. Float
// appears with three channels only, since a float four-channel source is refused (see
// CodesInOrder).
INSTANTIATE_TEST_SUITE_P(
    Types, GrayFixed,
    ::testing::Values(GrayCase{CV_8U, 3, ZORV_CHANNEL_SEQ_BGR, 0}, GrayCase{CV_8U, 3, ZORV_CHANNEL_SEQ_RGB, 24},
                      GrayCase{CV_16U, 3, ZORV_CHANNEL_SEQ_BGR, 24}, GrayCase{CV_16U, 3, ZORV_CHANNEL_SEQ_RGB, 0},
                      GrayCase{CV_32F, 3, ZORV_CHANNEL_SEQ_BGR, 0}, GrayCase{CV_32F, 3, ZORV_CHANNEL_SEQ_RGB, 24},
                      GrayCase{CV_8U, 4, ZORV_CHANNEL_SEQ_BGRA, 24}, GrayCase{CV_8U, 4, ZORV_CHANNEL_SEQ_RGBA, 0},
                      GrayCase{CV_16U, 4, ZORV_CHANNEL_SEQ_BGRA, 0}, GrayCase{CV_16U, 4, ZORV_CHANNEL_SEQ_RGBA, 24}));

TEST(GrayFixedEdges, OrderDecidesWhichSampleIsRed) {
    ZorvImage src(1, 1, ZORV_8UC3), dst;
    // No order has been set, and the expected 76 shows that a new three-channel image is read as
    // BGR, so the 255 is red: 76.245 before truncation.
    zorvtest::put(src, std::vector<Zorv8u>{0, 0, 255}.data());
    ZorvStream stream;
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2gray(src, dst, stream));
    EXPECT_EQ(76, zorvtest::get<Zorv8u>(dst)[0]);   // 0.299 x 255, truncated
    // Only the order changes, not the bytes: the same 255 now counts as blue, giving 29.07 and so
    // 29.
    src.setChannelSequence(ZORV_CHANNEL_SEQ_RGB);
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2gray(src, dst, stream));
    EXPECT_EQ(29, zorvtest::get<Zorv8u>(dst)[0]);   // 0.114 x 255
}

TEST(GrayFixedEdges, OrderWithoutKernelWritesNothing) {
    ZorvImage src(5, 3, ZORV_8UC3), dst(5, 3, ZORV_8UC1);
    colortest::fillBytes(src, 100);
    // The call reports success even though no kernel runs, so the sevens are what shows that the
    // destination was left untouched.
    colortest::fillBytes(dst, 7);
    src.setChannelSequence(ZORV_CHANNEL_SEQ_LUMINANCE);
    ZorvStream stream;
    EXPECT_EQ(ZORV_SUCCESS, co::rgb2gray(src, dst, stream));
    EXPECT_EQ(std::vector<Zorv8u>(15, 7), zorvtest::get<Zorv8u>(dst));
    ZorvImage c4(5, 3, ZORV_8UC4);   // a four-channel image takes BGRA and RGBA only
    c4.setChannelSequence(ZORV_CHANNEL_SEQ_BGR);
    EXPECT_EQ(ZORV_SUCCESS, co::rgb2gray(c4, dst, stream));
    EXPECT_EQ(std::vector<Zorv8u>(15, 7), zorvtest::get<Zorv8u>(dst));
}

TEST(GrayFixedRefusals, CodesInOrder) {
    ZorvStream stream;
    ZorvImage empty, dst;
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, co::rgb2gray(empty, dst, stream));
    ZorvImage src(6, 4, ZORV_8UC3);
    EXPECT_EQ(ZORV_INPLACE_OP_NOT_SUPPORTED, co::rgb2gray(src, src, stream));
    ZorvImage one(6, 4, ZORV_8UC1), two(6, 4, ZORV_8UC2);
    EXPECT_EQ(ZORV_CHANNEL_NOT_SUPPORTED_ERROR, co::rgb2gray(one, dst, stream));
    EXPECT_EQ(ZORV_CHANNEL_NOT_SUPPORTED_ERROR, co::rgb2gray(two, dst, stream));
    // The channel check comes before the destination is created, so both refusals leave dst empty.
    // The float four-channel case below passes that check and fails later, with its destination
    // already made.
    EXPECT_FALSE(dst.isInitialized());
    ZorvImage three(6, 4, ZORV_8UC3);
    EXPECT_EQ(ZORV_CHANNEL_NOT_SUPPORTED_ERROR, co::rgb2gray(src, three, stream));
    // Each destination differs from what is wanted in one respect, width or depth, so each refusal
    // has a single cause.
    ZorvImage narrow(5, 4, ZORV_8UC1), deep(6, 4, ZORV_16UC1);
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, co::rgb2gray(src, narrow, stream));
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, co::rgb2gray(src, deep, stream));
    // A float four-channel source has no kernel; its destination is made first.
    ZorvImage f4(6, 4, ZORV_32FC4), fd;
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, co::rgb2gray(f4, fd, stream));
    EXPECT_EQ(ZORV_32FC1, fd.type());
}

// ---------------------------------------------------------------- caller's weights

TEST(GrayWeighted, WeightsFollowRedGreenBlue) {
    const int w = 17, h = 3;
    const cv::Mat in = colortest::randomMat(w, h, CV_8UC3, 5, 0, 256);
    ZorvImage src, dst;
    fromMat(in, src, 12);
    // Three different weights make a swap of red and blue visible: red 200, green 100, blue 40
    // gives 100 + 25 + 5 = 130, but 20 + 25 + 25 = 70 when swapped. They add up to 0.875, so no
    // 8-bit sum reaches the clamp.
    const ZorvScalar weights(0.5, 0.25, 0.125);   // red, green, blue
    ZorvStream stream(true);
    for (ZorvChannelSeq seq : {ZORV_CHANNEL_SEQ_BGR, ZORV_CHANNEL_SEQ_RGB}) {
        SCOPED_TRACE(seq);
        // The pixels are uploaded once and only their order changes; the second pass also writes
        // into the destination made by the first.
        src.setChannelSequence(seq);
        ASSERT_EQ(ZORV_SUCCESS, co::rgb2gray(src, dst, weights, stream));
        stream.sync();
        const std::vector<Zorv8u> out = zorvtest::get<Zorv8u>(dst);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const cv::Vec3b p = in.at<cv::Vec3b>(y, x);
                const float r = seq == ZORV_CHANNEL_SEQ_RGB ? p[0] : p[2], b = seq == ZORV_CHANNEL_SEQ_RGB ? p[2] : p[0];
                // Exact in float: the weights are powers of two.
                const int want = static_cast<int>(0.5f * r + 0.25f * p[1] + 0.125f * b);
                // The index has no pitch term: get returns the rows without their padding.
                ASSERT_EQ(want, out[y * w + x]) << x << "," << y;
            }
    }
}

TEST(GrayWeighted, ClampsIntegersAndKeepsFloats) {
    ZorvStream stream;
    ZorvImage f(1, 1, ZORV_32FC3), fd(1, 1, ZORV_32FC1);
    zorvtest::put(f, std::vector<float>{0.5f, 0.25f, 2.0f}.data());
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2gray(f, fd, ZorvScalar(1.0, 1.0, 1.0), stream));
    EXPECT_FLOAT_EQ(2.75f, zorvtest::get<float>(fd)[0]);   // the sum, unclamped
    ZorvImage b(1, 1, ZORV_8UC3), bd;
    zorvtest::put(b, std::vector<Zorv8u>{200, 100, 50}.data());
    // The sum is 350, which must saturate; keeping only the low eight bits would give 94.
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2gray(b, bd, ZorvScalar(1.0, 1.0, 1.0), stream));
    EXPECT_EQ(255, zorvtest::get<Zorv8u>(bd)[0]);
    // The image is still in its default BGR order, so red is the last sample, 50, and the sum of
    // -50 clamps to 0.
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2gray(b, bd, ZorvScalar(-1.0, 0.0, 0.0), stream));
    EXPECT_EQ(0, zorvtest::get<Zorv8u>(bd)[0]);
    ZorvImage u(1, 1, ZORV_16UC3), ud;
    zorvtest::put(u, std::vector<Zorv16u>{60000, 60000, 60000}.data());
    // Each sample adds 30000, and the total of 90000 is above the 16-bit maximum.
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2gray(u, ud, ZorvScalar(0.5, 0.5, 0.5), stream));
    EXPECT_EQ(65535, zorvtest::get<Zorv16u>(ud)[0]);
}

TEST(GrayWeighted, Refusals) {
    ZorvStream stream;
    const ZorvScalar wts(1.0, 1.0, 1.0);
    // Four channels are refused here although the fixed-weight overload converts 8-bit BGRA and
    // RGBA.
    ZorvImage c4(4, 4, ZORV_8UC4), dst;
    EXPECT_EQ(ZORV_CHANNEL_NOT_SUPPORTED_ERROR, co::rgb2gray(c4, dst, wts, stream));
    // With three channels the image passes the channel check, so it is the signed depth that gets
    // refused.
    ZorvImage s8(4, 4, ZORV_8SC3);
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, co::rgb2gray(s8, dst, wts, stream));
    ZorvImage rgba(4, 4, ZORV_8UC3), d2(4, 4, ZORV_8UC1);
    colortest::fillBytes(d2, 9);
    rgba.setChannelSequence(ZORV_CHANNEL_SEQ_RGBA);   // no instance: nothing written
    EXPECT_EQ(ZORV_SUCCESS, co::rgb2gray(rgba, d2, wts, stream));
    EXPECT_EQ(std::vector<Zorv8u>(16, 9), zorvtest::get<Zorv8u>(d2));
}

// ---------------------------------------------------------------- gray to colour

TEST(GrayToColour, CopiesIntoThreeOrFourChannels) {
    ZorvStream stream;
    const cv::Mat in = colortest::randomMat(17, 3, CV_16UC1, 3, 0, 65536);
    ZorvImage src, dst3, dst4;
    fromMat(in, src, 10);
    // An empty destination is created with three channels, as dst3 shows, so a caller who wants
    // four must allocate the image first.
    colortest::allocImage(dst4, 17, 3, ZORV_16UC4, 8);
    ASSERT_EQ(ZORV_SUCCESS, co::gray2rgb(src, dst3, stream));
    ASSERT_EQ(ZORV_SUCCESS, co::gray2rgb(src, dst4, stream));
    EXPECT_EQ(ZORV_16UC3, dst3.type());
    EXPECT_EQ(ZORV_CHANNEL_SEQ_BGR, dst3.channelSeq());
    cv::Mat want3, want4;
    cv::cvtColor(in, want3, cv::COLOR_GRAY2BGR);
    // Channel 3 becomes 0 (OpenCV would write the maximum there).
    std::vector<cv::Mat> planes{in, in, in, cv::Mat::zeros(in.size(), CV_16UC1)};
    cv::merge(planes, want4);
    EXPECT_EQ(0, colortest::maxDiff(want3, toMat(dst3)));
    EXPECT_EQ(0, colortest::maxDiff(want4, toMat(dst4)));
}

TEST(GrayToColour, DocumentedPixelsAndRefusals) {
    ZorvStream stream;
    ZorvImage g(1, 1, ZORV_8UC1);
    zorvtest::put(g, std::vector<Zorv8u>{77}.data());
    ZorvImage c3, c4(1, 1, ZORV_8UC4);
    ASSERT_EQ(ZORV_SUCCESS, co::gray2rgb(g, c3, stream));
    EXPECT_EQ((std::vector<Zorv8u>{77, 77, 77}), zorvtest::get<Zorv8u>(c3));
    ASSERT_EQ(ZORV_SUCCESS, co::gray2rgb(g, c4, stream));
    EXPECT_EQ((std::vector<Zorv8u>{77, 77, 77, 0}), zorvtest::get<Zorv8u>(c4));
    // Against the 1 x 1 8-bit source, deep differs in depth, gray in channel count and wide in
    // width. The channel count has its own code, ZORV_TYPE_NOT_SUPPORTED_ERROR.
    ZorvImage deep(1, 1, ZORV_16UC3), gray(1, 1, ZORV_8UC1), wide(2, 1, ZORV_8UC3);
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, co::gray2rgb(g, deep, stream));
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, co::gray2rgb(g, wide, stream));
    EXPECT_EQ(ZORV_TYPE_NOT_SUPPORTED_ERROR, co::gray2rgb(g, gray, stream));
    // Passing one image twice is refused; conversion in place has its own overload with a single
    // image argument.
    EXPECT_EQ(ZORV_INPLACE_OP_NOT_SUPPORTED, co::gray2rgb(g, g, stream));
    // c3 holds the three-channel result of the first conversion above, so this check depends on
    // that call having run.
    EXPECT_EQ(ZORV_CHANNEL_NOT_SUPPORTED_ERROR, co::gray2rgb(c3, gray, stream));
    ZorvImage s8(1, 1, ZORV_8SC1), sd;
    EXPECT_EQ(ZORV_TYPE_NOT_SUPPORTED_ERROR, co::gray2rgb(s8, sd, stream));
    EXPECT_EQ(ZORV_8SC3, sd.type());   // created before the refusal
}

TEST(GrayToColourInPlace, ReplacesTheImage) {
    ZorvStream stream(true);
    // The range from -5 to 5 shows that float samples are copied as they are, neither scaled nor
    // clamped to 0 to 1.
    const cv::Mat in = colortest::randomMat(33, 7, CV_32FC1, 8, -5, 5);
    ZorvImage img;
    fromMat(in, img, 20);
    ASSERT_EQ(ZORV_SUCCESS, co::gray2rgb(img, stream));
    stream.sync();
    // A pixel grows from 4 to 12 bytes, so the same ZorvImage object must now hold new storage.
    ASSERT_EQ(ZORV_32FC3, img.type());
    cv::Mat want;
    cv::cvtColor(in, want, cv::COLOR_GRAY2BGR);
    EXPECT_EQ(0, colortest::maxDiff(want, toMat(img)));
}

// A refusal leaves the caller's image as it was (the conversion's checks run
// before the image is released).
TEST(GrayToColourInPlace, RefusalKeepsTheImage) {
    ZorvStream stream;
    ZorvImage empty;
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, co::gray2rgb(empty, stream));
    ZorvImage c3(4, 2, ZORV_8UC3);
    colortest::fillBytes(c3, 42);
    EXPECT_EQ(ZORV_CHANNEL_NOT_SUPPORTED_ERROR, co::gray2rgb(c3, stream));
    ASSERT_EQ(ZORV_8UC3, c3.type());
    EXPECT_EQ(std::vector<Zorv8u>(24, 42), zorvtest::get<Zorv8u>(c3));
    // One channel passes the channel check, so this refusal comes from the 64-bit depth and covers
    // a later check than c3 does.
    ZorvImage d(4, 2, ZORV_64FC1);
    EXPECT_EQ(ZORV_TYPE_NOT_SUPPORTED_ERROR, co::gray2rgb(d, stream));
    EXPECT_EQ(ZORV_64FC1, d.type());
}

// Out of device memory for the copy: the image is kept too.
class GrayToColourFaults : public zorvtest::NoFaults {};

TEST_F(GrayToColourFaults, FailedAllocationKeepsTheImage) {
    ZorvStream stream;
    ZorvImage g(4, 2, ZORV_8UC1);
    colortest::fillBytes(g, 5);
    // The fault is set after g is allocated and filled, so that it hits an allocation inside
    // gray2rgb. Without a count it fails the first one, the copy; the count of 1 further down lets
    // that succeed and fails the next.
    zorv::rt::injectFault(zorv::rt::Fault::Alloc);
    EXPECT_EQ(ZORV_MEM_ALLOC_ERR, co::gray2rgb(g, stream));
    // Faults are cleared before the image is read back, so the checks below cannot run into an
    // injected failure.
    zorv::rt::clearFaults();
    ASSERT_EQ(ZORV_8UC1, g.type());
    EXPECT_EQ(std::vector<Zorv8u>(8, 5), zorvtest::get<Zorv8u>(g));
    // Out of memory for the new image: the original comes back.
    zorv::rt::injectFault(zorv::rt::Fault::Alloc, 1);
    EXPECT_EQ(ZORV_MEM_ALLOC_ERR, co::gray2rgb(g, stream));
    zorv::rt::clearFaults();
    ASSERT_EQ(ZORV_8UC1, g.type());
    // The type alone would not prove recovery: the eight fives show that the pixels came back as
    // well.
    EXPECT_EQ(std::vector<Zorv8u>(8, 5), zorvtest::get<Zorv8u>(g));
}

}  // namespace
