// padImage against OpenCV's copyMakeBorder with a constant border.
#include <opencv2/core.hpp>

#include <ostream>

#include "deTest.h"

namespace {

// Checks padImage, which copies an image into a larger one and fills the added border with a
// constant per channel. The main test works out the border value the call should write, builds the
// expected picture with OpenCV's copyMakeBorder, and compares it with a destination the call
// creates and with one allocated beforehand. The refusal tests give one bad argument at a time and
// look at the status and at what became of the destination. The last test calls the 16-bit
// function beneath padImage directly, to reach errors that depend on raw pointers and pitches.
struct PadCase {
    int cvDepth, depthArg, channels, dataBits;
    int top, bottom, left, right;
    // One value for each channel; entries past the channel count are not used for the expected
    // border.
    float values[3];
};

void PrintTo(const PadCase& p, std::ostream* os) {
    *os << p.depthArg << "bit_c" << p.channels << "_bits" << p.dataBits << "_" << p.top << "_" << p.bottom << "_"
        << p.left << "_" << p.right;
}

class Pad : public ::testing::TestWithParam<PadCase> {};

TEST_P(Pad, MatchesCopyMakeBorder) {
    const PadCase pc = GetParam();
    const int w = 97, h = 61;
    // Samples of 16-bit images are drawn up to 4096 even in the 10-bit case, whose limit is 1023.
    // The reference keeps them as they are, so only the border may be limited to the significant
    // bits, never the copied interior.
    const cv::Mat in = detest::randomMat(w, h, CV_MAKETYPE(pc.cvDepth, pc.channels), 21, 0, pc.depthArg == 8 ? 256 : 4096);
    ZorvImage src;
    detest::fromMat(in, src, pc.depthArg, 20);
    // This has to come before padImage, because the limit for 16-bit border values follows from
    // the source's significant bits: 12 bits give 4095.
    ASSERT_EQ(ZORV_SUCCESS, src.setDataBits(pc.dataBits));
    ZorvImage dst;
    ZorvStream stream(true);
    ASSERT_EQ(ZORV_SUCCESS,
              zorv::dataExchange::padImage(src, dst, pc.top, pc.bottom, pc.left, pc.right, pc.values, stream));
    stream.sync();
    EXPECT_EQ(w + pc.left + pc.right, dst.width());
    EXPECT_EQ(h + pc.top + pc.bottom, dst.height());
    EXPECT_EQ(src.type(), dst.type());
    // Border values: saturated to the type (8 bits) or to the significant
    // bits (16 bits), truncated.
    const double maxV = pc.depthArg == 8 ? 255.0 : static_cast<double>((1u << pc.dataBits) - 1u);
    cv::Scalar border;
    for (int c = 0; c < pc.channels; ++c) {
        const double v = pc.values[c];
        // Limiting comes first, then truncation. In the cases below -3 becomes 0, 7.9 becomes 7,
        // 300 becomes 255, 5000 with 12 bits becomes 4095, and 1024 with 10 bits becomes 1023.
        border[c] = v < 0 ? 0 : (v > maxV ? maxV : std::trunc(v));
    }
    cv::Mat ref;
    cv::copyMakeBorder(in, ref, pc.top, pc.bottom, pc.left, pc.right, cv::BORDER_CONSTANT, border);
    EXPECT_EQ(0, detest::countDiff(detest::toMat(dst), ref));

    // Again into an allocated destination with a pitch of its own.
    ZorvImage padded;
    // In the third case the width is 97 + 0 + 17 = 114 pixels, so a row has 114 * 3 = 342 bytes
    // and the pitch is 350.
    const int rowBytes = dst.width() * pc.channels * pc.depthArg / 8;
    ASSERT_EQ(ZORV_SUCCESS, padded.create(dst.width(), dst.height(), rowBytes + 8, pc.depthArg, pc.channels));
    ASSERT_EQ(ZORV_SUCCESS,
              zorv::dataExchange::padImage(src, padded, pc.top, pc.bottom, pc.left, pc.right, pc.values, stream));
    stream.sync();
    EXPECT_EQ(0, detest::countDiff(detest::toMat(padded), ref));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Pad,
    ::testing::Values(PadCase{CV_8U, 8, 1, 8, 1, 2, 3, 4, {7.9f, 0, 0}},
                      PadCase{CV_8U, 8, 1, 8, 0, 0, 0, 0, {1, 0, 0}},
                      PadCase{CV_8U, 8, 3, 8, 5, 0, 0, 17, {-3.f, 128.f, 300.f}},
                      PadCase{CV_16U, 16, 1, 12, 2, 3, 20, 1, {5000.f, 0, 0}},
                      PadCase{CV_16U, 16, 3, 16, 17, 17, 1, 1, {65535.5f, 1000.2f, 70000.f}},
                      PadCase{CV_16U, 16, 3, 10, 0, 33, 0, 2, {1023.f, 1024.f, 12.f}}));

TEST(PadRefusals, Checks) {
    ZorvStream stream;
    const float v[3] = {1, 2, 3};
    ZorvImage empty, dst;
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, zorv::dataExchange::padImage(empty, dst, 1, 1, 1, 1, v, stream));

    ZorvImage src(100, 50, ZORV_8UC1);
    EXPECT_EQ(ZORV_NULL_POINTER_ERROR, zorv::dataExchange::padImage(src, dst, 1, 1, 1, 1, nullptr, stream));
    EXPECT_EQ(ZORV_INVALID_ARG_ERROR, zorv::dataExchange::padImage(src, dst, -1, 1, 1, 1, v, stream));
    EXPECT_EQ(ZORV_INVALID_ARG_ERROR, zorv::dataExchange::padImage(src, dst, 1, 1, 1, -2, v, stream));
    // The padded width would be 100 + 0x7fffffff + 1, more than a 32-bit int can hold, so the sum
    // must be caught before it is used as a size.
    EXPECT_EQ(ZORV_INVALID_ARG_ERROR, zorv::dataExchange::padImage(src, dst, 0, 0, 0x7fffffff, 1, v, stream));
    EXPECT_FALSE(dst.isInitialized());

    // The right size is 100 + 3 + 4 = 107 by 50 + 1 + 2 = 53, so this destination is one column
    // short. The two after it have the right size and differ only in depth or in channel count.
    ZorvImage wrongSize(106, 53, ZORV_8UC1);
    EXPECT_EQ(ZORV_INVALID_ARG_ERROR, zorv::dataExchange::padImage(src, wrongSize, 1, 2, 3, 4, v, stream));
    ZorvImage c3(100, 50, ZORV_8UC3), d16(107, 53, ZORV_16UC3), d1(107, 53, ZORV_8UC1);
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, zorv::dataExchange::padImage(c3, d16, 1, 2, 3, 4, v, stream));
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, zorv::dataExchange::padImage(c3, d1, 1, 2, 3, 4, v, stream));

    ZorvImage f(10, 10, ZORV_32FC1), fd;
    EXPECT_EQ(ZORV_DEPTH_NOT_SUPPORTED_ERROR, zorv::dataExchange::padImage(f, fd, 1, 1, 1, 1, v, stream));

    // Four channels: the interior is copied, the border refused.
    ZorvImage c4(10, 10, ZORV_8UC4), c4d;
    zorvtest::put(c4, std::vector<Zorv8u>(10 * 10 * 4, 9).data());
    EXPECT_EQ(ZORV_CHANNEL_NOT_SUPPORTED_ERROR, zorv::dataExchange::padImage(c4, c4d, 1, 1, 1, 1, v, stream));
    EXPECT_EQ(12, c4d.width());
    // With one row and one column of border, pixel (1, 1) is the first pixel of the source, so the
    // 9 proves the interior was copied although the call returned an error.
    EXPECT_EQ(9.0, c4d.get(1, 1, 0));
    stream.sync();
}

TEST(PadRefusals, FailedCreationQueuesNothing) {
    ZorvImage src(10, 10, ZORV_8UC1), dst;
    const float v[1] = {1};
    ZorvStream stream;
    // Taken before the call and compared afterwards, so the test does not depend on the queue
    // being empty at the start.
    const std::size_t pending = zorv::rt::cpu::pendingWork();
    zorv::rt::injectFault(zorv::rt::Fault::Alloc);
    EXPECT_EQ(ZORV_MEM_ALLOC_ERR, zorv::dataExchange::padImage(src, dst, 1, 1, 1, 1, v, stream));
    zorv::rt::clearFaults();
    EXPECT_FALSE(dst.isInitialized());
    EXPECT_EQ(pending, zorv::rt::cpu::pendingWork());
}

TEST(PadLowerLevel, RefusesWhatCannotBeServed) {
    // The destination is 10 + 1 + 1 = 12 in each direction, the size the padding needs, so each
    // call below fails only for the argument it spoils.
    ZorvImage src(10, 10, ZORV_16UC1), dst(12, 12, ZORV_16UC1);
    const float v[1] = {1};
    EXPECT_EQ(ZORV_NULL_POINTER_ERROR, zorv_pad_16u(src.ptr<Zorv16u>(), dst.ptr<Zorv16u>(), 10, 10, src.pitch(),
                                                    dst.pitch(), 1, 1, 1, 1, 1, nullptr, 16, nullptr));
    EXPECT_EQ(ZORV_INVALID_ARG_ERROR, zorv_pad_16u(src.ptr<Zorv16u>(), dst.ptr<Zorv16u>(), 10, 10, src.pitch(),
                                                   dst.pitch(), 1, -1, 1, 1, 1, v, 16, nullptr));
    // A copy the runtime refuses (the destination pitch is smaller than a
    // row) is reported.
    EXPECT_EQ(ZORV_MEMCPY_D2D_ERROR, zorv_pad_16u(src.ptr<Zorv16u>(), dst.ptr<Zorv16u>(), 10, 10, src.pitch(), 4,
                                                  1, 1, 1, 1, 1, v, 16, nullptr));
}

}  // namespace
