// threshold: per-channel inclusive range, compared with OpenCV's inRange on
// each channel (255 there is the type's maximum here).
#include <ostream>

#include "deTest.h"

namespace {

// Checks threshold, which sets a sample to the type's maximum when it lies within its channel's
// bounds and to 0 otherwise. The main test splits input and output into planes and compares each
// plane with OpenCV's inRange, for a destination the call creates and for one with a wider pitch.
// Small hand-written rows then pin down the bounds themselves, and the refusal tests cover types,
// sizes and a failed allocation.
struct ThreshCase {
    int cvDepth, depthArg, channels;
    // Bounds for each channel; with one channel only the first entry is compared.
    double lo[3], hi[3];
};

void PrintTo(const ThreshCase& t, std::ostream* os) {
    *os << t.depthArg << "bit_c" << t.channels << "_" << t.lo[0] << "_" << t.hi[0];
}

class Threshold : public ::testing::TestWithParam<ThreshCase> {};

TEST_P(Threshold, MatchesInRangePerChannel) {
    const ThreshCase tc = GetParam();
    const int w = 97, h = 61;
    const double top = tc.depthArg == 8 ? 256 : 65536;
    const cv::Mat in = detest::randomMat(w, h, CV_MAKETYPE(tc.cvDepth, tc.channels), 31, 0, top);
    ZorvImage src;
    detest::fromMat(in, src, tc.depthArg, 28);
    const ZorvScalar lo(tc.lo[0], tc.lo[1], tc.lo[2]), hi(tc.hi[0], tc.hi[1], tc.hi[2]);
    // With 0 the destination is left empty for the call to create. With 8 it is allocated first,
    // with 8 spare bytes per row: 97 * 3 * 2 + 8 = 590 for three 16-bit channels.
    for (int extra : {0, 8}) {
        SCOPED_TRACE(extra);
        ZorvImage dst;
        if (extra) {
            ASSERT_EQ(ZORV_SUCCESS, dst.create(w, h, w * tc.channels * tc.depthArg / 8 + extra, tc.depthArg, tc.channels));
        }
        ZorvStream stream(true);
        ASSERT_EQ(ZORV_SUCCESS, zorv::dataExchange::threshold(src, dst, lo, hi, stream));
        stream.sync();
        ASSERT_EQ(src.type(), dst.type());
        std::vector<cv::Mat> planes, outPlanes;
        cv::split(in, planes);
        cv::split(detest::toMat(dst), outPlanes);
        const double on = tc.depthArg == 8 ? 255 : 65535;
        for (int c = 0; c < tc.channels; ++c) {
            // Bounds of 10.5 and 99.5 become 11 and 99, which select the same whole numbers.
            cv::Mat mask, want;
            // Integral samples: [lo, hi] on floats is [ceil(lo), floor(hi)].
            cv::inRange(planes[c], cv::Scalar(std::ceil(tc.lo[c])), cv::Scalar(std::floor(tc.hi[c])), mask);
            // inRange marks hits with 255. For 16 bits the factor is 65535 / 255 = 257, which
            // turns 255 into 65535; for 8 bits it is 1.
            mask.convertTo(want, planes[c].type(), on / 255);
            EXPECT_EQ(0, detest::countDiff(outPlanes[c], want)) << "channel " << c;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Threshold,
                         ::testing::Values(ThreshCase{CV_8U, 8, 1, {100, 0, 0}, {200, 0, 0}},
                                           ThreshCase{CV_8U, 8, 1, {0, 0, 0}, {255, 0, 0}},
                                           ThreshCase{CV_8U, 8, 1, {10.5, 0, 0}, {99.5, 0, 0}},
                                           ThreshCase{CV_8U, 8, 3, {10, 50, 200}, {100, 60, 300}},
                                           ThreshCase{CV_16U, 16, 1, {1000, 0, 0}, {40000, 0, 0}},
                                           ThreshCase{CV_16U, 16, 3, {0, 30000, 60000}, {100, 50000, 65535}}));

TEST(ThresholdBounds, InclusiveAndEmptyRange) {
    ZorvImage src(4, 1, ZORV_8UC1), dst;
    // The samples sit on both bounds and one step outside them, so a strict comparison on either
    // side would show.
    zorvtest::put(src, std::vector<Zorv8u>{99, 100, 200, 201}.data());
    ZorvStream stream;
    ASSERT_EQ(ZORV_SUCCESS, zorv::dataExchange::threshold(src, dst, ZorvScalar(100.0), ZorvScalar(200.0), stream));
    EXPECT_EQ((std::vector<Zorv8u>{0, 255, 255, 0}), zorvtest::get<Zorv8u>(dst));
    // No sample can be at least 150 and at most 120, so a lower bound above the upper one is
    // accepted and gives zeros. dst still holds the earlier result, so those zeros must really be
    // written.
    ASSERT_EQ(ZORV_SUCCESS, zorv::dataExchange::threshold(src, dst, ZorvScalar(150.0), ZorvScalar(120.0), stream));
    EXPECT_EQ((std::vector<Zorv8u>{0, 0, 0, 0}), zorvtest::get<Zorv8u>(dst));
}

TEST(ThresholdRefusals, Checks) {
    ZorvStream stream;
    const ZorvScalar lo(0.0), hi(10.0);
    ZorvImage empty, dst;
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, zorv::dataExchange::threshold(empty, dst, lo, hi, stream));
    ZorvImage f(8, 8, ZORV_32FC1), fd;
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, zorv::dataExchange::threshold(f, fd, lo, hi, stream));
    ZorvImage c4(8, 8, ZORV_8UC4), c4d;
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, zorv::dataExchange::threshold(c4, c4d, lo, hi, stream));
    ZorvImage g(8, 8, ZORV_8UC1);
    // Both have the size of g, so the refusal is for depth in one and channel count in the other.
    for (ZorvType t : {ZORV_16UC1, ZORV_8UC3}) {
        ZorvImage other(8, 8, t);
        EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, zorv::dataExchange::threshold(g, other, lo, hi, stream)) << t;
    }
    // Each is one pixel short in a single direction, which tests width and height apart.
    ZorvImage narrow(7, 8, ZORV_8UC1), low(8, 7, ZORV_8UC1);
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, zorv::dataExchange::threshold(g, narrow, lo, hi, stream));
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, zorv::dataExchange::threshold(g, low, lo, hi, stream));
}

TEST(ThresholdRefusals, FailedCreationQueuesNothing) {
    ZorvImage src(10, 10, ZORV_8UC1), dst;
    ZorvStream stream;
    // The count before the call is the reference, since a failed creation must add nothing to the
    // queue.
    const std::size_t pending = zorv::rt::cpu::pendingWork();
    zorv::rt::injectFault(zorv::rt::Fault::Alloc);
    EXPECT_EQ(ZORV_MEM_ALLOC_ERR, zorv::dataExchange::threshold(src, dst, ZorvScalar(0.0), ZorvScalar(1.0), stream));
    zorv::rt::clearFaults();
    EXPECT_FALSE(dst.isInitialized());
    EXPECT_EQ(pending, zorv::rt::cpu::pendingWork());
}

}  // namespace
