// Fixed-pattern-noise correction: FPNCorrection against the flat-field
// formula in double precision, fpn's byte-wise subtraction and its printed
// error lines, and the refusals of both.
#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>

#include <opencv2/core.hpp>

#include "colorTest.h"

namespace co = zorv::colorOperations;
using colortest::makeImage;
using colortest::toMat;

namespace {

struct Frames {
    ZorvImage src, white, black;
    cv::Mat s, w, b;
};

// Random frames with black < white; each image gets a pitch of its own.
void makeFrames(Frames& f, ZorvType type, int width, int height, int dataBits, unsigned seed) {
    int depth = 0, ch = 0;
    zorv::getParameters(type, depth, ch);
    const int cvType = CV_MAKETYPE(colortest::cvDepthOf(depth), ch);
    const double top = std::pow(2.0, dataBits);
    cv::RNG rng(seed);
    f.s.create(height, width, cvType);
    f.b.create(height, width, cvType);
    f.w.create(height, width, cvType);
    rng.fill(f.s, cv::RNG::UNIFORM, 0, top);
    rng.fill(f.b, cv::RNG::UNIFORM, 0, top / 4);
    cv::Mat span(height, width, cvType);
    rng.fill(span, cv::RNG::UNIFORM, 1, top / 2);
    f.w = f.b + span;
    makeImage(f.src, type, width, height, 6);
    makeImage(f.white, type, width, height, 22);
    makeImage(f.black, type, width, height, 0);
    if (depth == 16) f.src.setDataBits(dataBits);
    zorvtest::put(f.src, f.s.data);
    zorvtest::put(f.white, f.w.data);
    zorvtest::put(f.black, f.b.data);
}

struct FpnCase {
    ZorvType type;
    int w, h, dataBits;
    float gain;
};
void PrintTo(const FpnCase& c, std::ostream* os) { *os << zorvtest::typeName(c.type) << " " << c.w << "x" << c.h << ", " << c.dataBits << " bits, gain " << c.gain; }

class FlatField : public ::testing::TestWithParam<FpnCase> {};

// Single-precision quotient and product against double: the truncated
// results may differ by one where the exact value is within rounding of an
// integer.
TEST_P(FlatField, MatchesFormula) {
    const FpnCase k = GetParam();
    Frames f;
    makeFrames(f, k.type, k.w, k.h, k.dataBits, 17);
    ZorvImage dst;
    makeImage(dst, k.type, k.w, k.h, 10);
    ZorvStream stream(true);
    ASSERT_EQ(co::FPNCorrection(f.src, dst, f.white, f.black, k.gain, stream), ZORV_SUCCESS);
    stream.sync();
    cv::Mat got, s, w, b;
    toMat(dst).reshape(1, 1).convertTo(got, CV_64F);
    f.s.reshape(1, 1).convertTo(s, CV_64F);
    f.w.reshape(1, 1).convertTo(w, CV_64F);
    f.b.reshape(1, 1).convertTo(b, CV_64F);
    const double top = f.src.depth() == 8 ? 255.0 : std::pow(2.0, k.dataBits) - 1;
    int worst = 0, clampedHigh = 0;
    for (int i = 0; i < s.cols; ++i) {
        double v = (s.at<double>(i) - b.at<double>(i)) * k.gain / (w.at<double>(i) - b.at<double>(i));
        v = v < 0 ? 0 : (v > top ? top : std::floor(v));
        clampedHigh += v == top;
        worst = std::max(worst, static_cast<int>(std::fabs(got.at<double>(i) - v)));
    }
    EXPECT_LE(worst, 1);
    EXPECT_GT(clampedHigh, 0);   // the range limit was exercised
    EXPECT_TRUE(colortest::paddingIntact(dst));
}

INSTANTIATE_TEST_SUITE_P(Types, FlatField,
                         ::testing::Values(FpnCase{ZORV_8UC1, 97, 61, 8, 128.0f}, FpnCase{ZORV_8UC3, 17, 3, 8, 90.0f},
                                           FpnCase{ZORV_8UC2, 17, 3, 8, 70.0f}, FpnCase{ZORV_8UC4, 19, 5, 8, 100.0f},
                                           FpnCase{ZORV_16UC1, 97, 61, 12, 2000.0f},
                                           FpnCase{ZORV_16UC3, 33, 17, 16, 30000.0f}));

Zorv8u corrected8(Zorv8u s, Zorv8u w, Zorv8u b, float gain) {
    ZorvImage src(1, 1, ZORV_8UC1), white(1, 1, ZORV_8UC1), black(1, 1, ZORV_8UC1), dst;
    zorvtest::put(src, &s);
    zorvtest::put(white, &w);
    zorvtest::put(black, &b);
    EXPECT_EQ(co::FPNCorrection(src, dst, white, black, gain, ZorvStream()), ZORV_SUCCESS);
    return zorvtest::get<Zorv8u>(dst)[0];
}

TEST(FPNCorrection, KnownValues) {
    EXPECT_EQ(corrected8(132, 164, 100, 128.0f), 64);
    EXPECT_EQ(corrected8(164, 164, 100, 128.0f), 128);
    EXPECT_EQ(corrected8(100, 164, 100, 128.0f), 0);
    EXPECT_EQ(corrected8(240, 164, 100, 128.0f), 255);   // 280 before the limit
    EXPECT_EQ(corrected8(90, 164, 100, 128.0f), 0);      // below black
    // White equal to black: above black saturates, at or below it gives 0.
    EXPECT_EQ(corrected8(120, 100, 100, 1.0f), 255);
    EXPECT_EQ(corrected8(100, 100, 100, 1.0f), 0);
    EXPECT_EQ(corrected8(80, 100, 100, 1.0f), 0);
}

TEST(FPNCorrection, SixteenBitLimitFollowsDataBits) {
    ZorvImage src(1, 1, ZORV_16UC1), white(1, 1, ZORV_16UC1), black(1, 1, ZORV_16UC1), dst;
    const Zorv16u s = 3000, w = 1000, b = 0;
    zorvtest::put(src, &s);
    zorvtest::put(white, &w);
    zorvtest::put(black, &b);
    ASSERT_EQ(src.setDataBits(12), ZORV_SUCCESS);
    ASSERT_EQ(co::FPNCorrection(src, dst, white, black, 2000.0f, ZorvStream()), ZORV_SUCCESS);
    EXPECT_EQ(zorvtest::get<Zorv16u>(dst)[0], 4095);
}

TEST(FPNCorrection, Refusals) {
    ZorvStream stream;
    ZorvImage none, dst;
    ZorvImage s8(6, 4, ZORV_8UC1), w8(6, 4, ZORV_8UC1), b8(6, 4, ZORV_8UC1);
    EXPECT_EQ(co::FPNCorrection(none, dst, w8, b8, 1.0f, stream), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(co::FPNCorrection(s8, dst, none, b8, 1.0f, stream), ZORV_IMAGE_NOT_INITIALIZED);
    ZorvImage smallWhite(5, 4, ZORV_8UC1), wideBlack(6, 4, ZORV_16UC1);
    EXPECT_EQ(co::FPNCorrection(s8, dst, smallWhite, b8, 1.0f, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(co::FPNCorrection(s8, dst, w8, wideBlack, 1.0f, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_FALSE(dst.isInitialized());
    ZorvImage shortDst(6, 3, ZORV_8UC1), threeDst(6, 4, ZORV_8UC3);
    EXPECT_EQ(co::FPNCorrection(s8, shortDst, w8, b8, 1.0f, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(co::FPNCorrection(s8, threeDst, w8, b8, 1.0f, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);

    ZorvImage s4(6, 4, ZORV_16UC4), w4(6, 4, ZORV_16UC4), b4(6, 4, ZORV_16UC4), d4;
    EXPECT_EQ(co::FPNCorrection(s4, d4, w4, b4, 1.0f, stream), ZORV_CHANNEL_NOT_SUPPORTED_ERROR);
    EXPECT_EQ(d4.type(), ZORV_16UC4);   // created before the dispatch refused
    // Frames and destination of the source's depth and channel count but
    // another type are read or written with another meaning.
    ZorvImage sw8(6, 4, ZORV_8SC1), sd8(6, 4, ZORV_8SC1), d8;
    EXPECT_EQ(co::FPNCorrection(s8, d8, sw8, b8, 1.0f, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(co::FPNCorrection(s8, d8, w8, sw8, 1.0f, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_FALSE(d8.isInitialized());
    EXPECT_EQ(co::FPNCorrection(s8, sd8, w8, b8, 1.0f, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    ZorvImage sf(6, 4, ZORV_32FC1), wf(6, 4, ZORV_32FC1), bf(6, 4, ZORV_32FC1), df;
    EXPECT_EQ(co::FPNCorrection(sf, df, wf, bf, 1.0f, stream), ZORV_DEPTH_NOT_SUPPORTED_ERROR);

    EXPECT_EQ(zorvFPNCorrection8u(nullptr, s8.ptr<Zorv8u>(), w8.ptr<Zorv8u>(), b8.ptr<Zorv8u>(), ZorvSize(6, 4),
                                  s8.pitch(), 1.0f, nullptr),
              ZORV_NULL_POINTER_ERROR);
    EXPECT_EQ(zorvFPNCorrection8u(s8.ptr<Zorv8u>(), s8.ptr<Zorv8u>(), w8.ptr<Zorv8u>(), b8.ptr<Zorv8u>(),
                                  ZorvSize(0, 4), s8.pitch(), 1.0f, nullptr),
              ZORV_SIZE_ERROR);
    EXPECT_EQ(zorvFPNCorrection16u(s4.ptr<Zorv16u>(), s4.ptr<Zorv16u>(), w4.ptr<Zorv16u>(), b4.ptr<Zorv16u>(),
                                   ZorvSize(6, 4), s4.pitch(), 4, 1.0f, 16, nullptr),
              ZORV_CHANNEL_NOT_SUPPORTED_ERROR);
}

// ---------------------------------------------------------------- fpn

// Whole-buffer byte images (padding included) filled with one value.
ZorvImage bytesOf(int w, int h, int extra, Zorv8u v) {
    ZorvImage img;
    makeImage(img, ZORV_8UC1, w, h, extra);
    std::vector<Zorv8u> all(static_cast<std::size_t>(img.pitch()) * h, v);
    EXPECT_EQ(zorv::rt::memcpy(img.ptr(), all.data(), all.size(), zorv::rt::CopyKind::HostToDevice),
              zorv::rt::Error::Success);
    return img;
}

struct NoWork {
    ZORV_HD void operator()(const ZorvThread&) const {}
};

TEST(Fpn, SubtractsEveryByteOnTheDefaultStream) {
    zorv::rt::getLastError();   // an earlier failure would be printed
    for (auto [in, black, expected] : {std::tuple<int, int, int>{10, 20, 0}, {20, 10, 10}, {255, 0, 255}}) {
        ZorvImage input = bytesOf(37, 5, 11, static_cast<Zorv8u>(in));
        ZorvImage blackImage = bytesOf(37, 5, 11, static_cast<Zorv8u>(black));
        ZorvImage output = bytesOf(37, 5, 11, 77);
        testing::internal::CaptureStdout();
        EXPECT_EQ(co::fpn(output, input, blackImage), ZORV_SUCCESS);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        ZorvStream().sync();
        for (Zorv8u b : colortest::rawBytes(output)) ASSERT_EQ(b, expected);   // padding bytes too
    }
}

// An empty output is refused before anything is launched: no empty grid,
// so no error is left pending for later calls to print.
TEST(Fpn, RefusesAnEmptyOutputBeforeLaunching) {
    zorv::rt::getLastError();   // start clean
    ZorvImage none, input = bytesOf(8, 2, 0, 5), black = bytesOf(8, 2, 0, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(co::fpn(none, input, black), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(zorv::rt::peekAtLastError(), zorv::rt::Error::Success);

    ZorvImage output = bytesOf(8, 2, 0, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(co::fpn(output, input, black), ZORV_SUCCESS);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(zorvtest::get<Zorv8u>(output)[0], 4);
}

// An error left pending by someone else is printed before and after the
// launch, and neither cleared nor returned.
TEST(Fpn, PrintsPendingErrorsAndStillRuns) {
    zorv::rt::getLastError();   // start clean
    ZorvImage input = bytesOf(8, 2, 0, 5), black = bytesOf(8, 2, 0, 1), output = bytesOf(8, 2, 0, 0);
    zorv::rt::launch(dim3(0), dim3(256), nullptr, NoWork{});   // an empty grid leaves an error pending
    ASSERT_NE(zorv::rt::peekAtLastError(), zorv::rt::Error::Success);
    testing::internal::CaptureStdout();
    EXPECT_EQ(co::fpn(output, input, black), ZORV_SUCCESS);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("FPN before ", 0), 0u) << out;
    EXPECT_NE(out.find("\nFPN kernel "), std::string::npos) << out;
    EXPECT_EQ(zorvtest::get<Zorv8u>(output)[0], 4);   // the work ran all the same
    EXPECT_NE(zorv::rt::getLastError(), zorv::rt::Error::Success);
}

// Inputs smaller than the output's bytes would be read past their ends.
TEST(Fpn, RefusesInputsSmallerThanTheOutput) {
    ZorvImage output = bytesOf(64, 4, 0, 9), small = bytesOf(64, 3, 0, 1), input = bytesOf(64, 4, 0, 5), none;
    EXPECT_EQ(co::fpn(output, small, input), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(co::fpn(output, input, small), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(co::fpn(output, none, input), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(zorvtest::get<Zorv8u>(output)[0], 9);
}

}  // namespace
