// calcHist and its counting kernel against OpenCV's calcHist, the
// accumulation rules of each histogram location, the refusals, and the
// failures of the host path's buffer, clearing, copy and release.
#include <opencv2/imgproc.hpp>

#include "statsTest.h"

namespace is = zorv::imageStatistics;
using zorv::rt::Fault;

namespace {

// Returns every counter as a host vector, so a histogram in any location can be compared with ==.
// Device counters go through the runtime's copy, and the other two locations are read directly.
// Nothing here waits for a stream, so callers with a device histogram sync first.
std::vector<Zorv32u> countsOf(const ZorvHistogram& h) {
    std::vector<Zorv32u> out(h.binCount());
    // EXPECT rather than ASSERT, because a fatal assertion can only return from a void function.
    if (h.location() == ZORV_PTR_DEVICE)
        EXPECT_EQ(zorv::rt::memcpy(out.data(), h.hist(), out.size() * 4, zorv::rt::CopyKind::DeviceToHost),
                  zorv::rt::Error::Success);
    else
        std::copy(h.hist(), h.hist() + h.binCount(), out.begin());
    return out;
}

// Builds the reference in the library's bin layout: 256 counters for channel 0, then channel 1,
// then channel 2, so value v of channel c sits at c * 256 + v.
std::vector<Zorv32u> openCvCounts(const cv::Mat& m) {
    std::vector<Zorv32u> out;
    for (int c = 0; c < m.channels(); ++c) {
        cv::Mat one = statstest::channelOf(m, c), hist;
        const int size = 256;
        // OpenCV excludes the upper bound, so 256 is needed to count the value 255, and each bin
        // is exactly one value wide.
        const float range[] = {0.f, 256.f};
        const float* ranges[] = {range};
        cv::calcHist(&one, 1, nullptr, cv::Mat(), hist, 1, &size, ranges);
        // OpenCV returns float bins. The largest image here has 640 * 480 = 307200 pixels, far
        // below 2^24, so the cast back to integers is exact.
        for (int v = 0; v < 256; ++v) out.push_back(static_cast<Zorv32u>(hist.at<float>(v)));
    }
    return out;
}

struct HistCase {
    ZorvType type;
    int w, h, extraPitch;
    ZorvPointerType loc;
};
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as HistCase.
void PrintTo(const HistCase& c, std::ostream* os) { *os << zorvtest::typeName(c.type) << " " << c.w << "x" << c.h << " +" << c.extraPitch << " pitch, bins in " << (c.loc == ZORV_PTR_DEVICE ? "device" : c.loc == ZORV_PTR_HOST ? "host" : "page-locked") << " memory"; }

class CalcHist : public ::testing::TestWithParam<HistCase> {};

TEST_P(CalcHist, MatchesOpenCV) {
    const HistCase k = GetParam();
    statstest::Pair p;
    statstest::makePair(p, k.type, k.w, k.h, k.extraPitch, 21);
    ZorvHistogram hist(k.type, k.loc);
    ZorvStream stream(true);
    ASSERT_EQ(is::calcHist(p.img, hist, stream), ZORV_SUCCESS);
    // Only the device case waits. Host and page-locked counts are read straight after the call,
    // which also checks that they have arrived by the time it returns.
    if (k.loc == ZORV_PTR_DEVICE) stream.sync();
    EXPECT_EQ(countsOf(hist), openCvCounts(p.mat));
}

// The pitched cases hold padding bytes of 0xEE, so a kernel that read past the row would add
// counts to bin 238.
INSTANTIATE_TEST_SUITE_P(Images, CalcHist,
                         ::testing::Values(HistCase{ZORV_8UC1, 17, 3, 0, ZORV_PTR_HOST},
                                           HistCase{ZORV_8UC1, 97, 61, 72, ZORV_PTR_DEVICE},
                                           HistCase{ZORV_8UC3, 97, 61, 0, ZORV_PTR_HOST_PAGE_LOCKED},
                                           HistCase{ZORV_8UC3, 33, 47, 9, ZORV_PTR_HOST},
                                           HistCase{ZORV_8UC3, 640, 480, 0, ZORV_PTR_DEVICE},
                                           HistCase{ZORV_8UC1, 1, 1, 0, ZORV_PTR_HOST}));

TEST(CalcHistRules, ConstantImageInANewHostHistogram) {
    ZorvImage img(4, 4, ZORV_8UC1);
    std::vector<Zorv8u> v(16, 7);
    zorvtest::put(img, v.data());
    // Default-constructed without counters: calcHist itself has to create the 256 host bins
    // checked below.
    ZorvHistogram hist;
    ASSERT_EQ(is::calcHist(img, hist, ZorvStream()), ZORV_SUCCESS);
    ASSERT_TRUE(hist.isInitialized());
    EXPECT_EQ(hist.location(), ZORV_PTR_HOST);
    EXPECT_EQ(hist.binCount(), 256);
    std::vector<Zorv32u> expected(256, 0);
    expected[7] = 16;
    EXPECT_EQ(countsOf(hist), expected);
}

TEST(CalcHistRules, ThreeChannelsCountIntoTheirOwnBins) {
    ZorvImage img(5, 3, ZORV_8UC3);
    std::vector<Zorv8u> v;
    for (int i = 0; i < 15; ++i) v.insert(v.end(), {10, 20, 30});
    zorvtest::put(img, v.data());
    ZorvHistogram hist;
    ASSERT_EQ(is::calcHist(img, hist, ZorvStream()), ZORV_SUCCESS);
    ASSERT_EQ(hist.binCount(), 768);
    std::vector<Zorv32u> expected(768, 0);
    // Bins 10, 256 + 20 and 512 + 30, each holding all 5 * 3 = 15 pixels.
    expected[10] = expected[276] = expected[542] = 15;
    EXPECT_EQ(countsOf(hist), expected);
}

// Runs the same image twice into both kinds of histogram. Device counters keep their earlier
// counts and total 2 * 943 for the 41x23 image, while host counters are replaced and total 943.
TEST(CalcHistRules, DeviceCountsAddUpHostCountsAreFresh) {
    statstest::Pair p;
    statstest::makePair(p, ZORV_8UC1, 41, 23, 0, 4);
    const std::vector<Zorv32u> once = openCvCounts(p.mat);
    ZorvStream stream(true);
    ZorvHistogram dev(ZORV_8UC1, ZORV_PTR_DEVICE), host(ZORV_8UC1, ZORV_PTR_HOST);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(is::calcHist(p.img, dev, stream), ZORV_SUCCESS);
        ASSERT_EQ(is::calcHist(p.img, host, stream), ZORV_SUCCESS);
    }
    // The device counters are complete only once the stream has drained, so this has to precede
    // countsOf(dev).
    stream.sync();
    std::vector<Zorv32u> twice(once);
    for (auto& n : twice) n *= 2;
    EXPECT_EQ(countsOf(dev), twice);
    EXPECT_EQ(countsOf(host), once);
}

TEST(CalcHistRules, OneChannelLeavesTheOtherBinsOfALargerHistogram) {
    statstest::Pair p;
    statstest::makePair(p, ZORV_8UC1, 19, 7, 0, 8);
    ZorvHistogram hist(768, ZORV_PTR_HOST);
    // Each bin gets its own value, so a shifted write shows as well as an overwritten one. None
    // can pass for a count, as the image has only 19 * 7 = 133 pixels.
    for (int i = 0; i < 768; ++i) hist.hist()[i] = 1000u + i;
    ASSERT_EQ(is::calcHist(p.img, hist, ZorvStream()), ZORV_SUCCESS);
    const std::vector<Zorv32u> got = countsOf(hist), ref = openCvCounts(p.mat);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(got[i], ref[i]);
    for (int i = 256; i < 768; ++i) EXPECT_EQ(got[i], 1000u + i);
}

TEST(CalcHistRules, Refusals) {
    ZorvStream stream;
    ZorvImage none, u16(8, 8, ZORV_16UC1), rgba(8, 8, ZORV_8UC4), rgb(8, 8, ZORV_8UC3), gray(8, 8, ZORV_8UC1);
    ZorvHistogram empty;
    EXPECT_EQ(is::calcHist(none, empty, stream), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(is::calcHist(u16, empty, stream), ZORV_DEPTH_NOT_SUPPORTED_ERROR);
    EXPECT_EQ(is::calcHist(rgba, empty, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    // A refused call must not create the histogram as a side effect.
    EXPECT_FALSE(empty.isInitialized());
    EXPECT_EQ(empty.binCount(), 0);
    ZorvHistogram huge(65536, ZORV_PTR_HOST);
    EXPECT_EQ(is::calcHist(gray, huge, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    // 256 counters cannot take three channels' counts.
    ZorvHistogram small(256, ZORV_PTR_HOST);
    // A marker that no count could produce, since the image has 64 pixels per channel; it shows
    // that the refusal left the counters alone.
    small.hist()[0] = 99;
    EXPECT_EQ(is::calcHist(rgb, small, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(small.hist()[0], 99u);
    // The lower-level function: counters it does not have, channel counts it does not count.
    const zorvStream_t s = nullptr;
    EXPECT_EQ(zorv_get_hist_8u(gray.ptr<Zorv8u>(), empty, 8, 8, gray.pitch(), 1, s), ZORV_NOT_SUPPORTED_MODE_ERROR);
    // 768 bins would hold two channels, so the refusal of 2 comes from the channel count and not
    // from a lack of room.
    ZorvHistogram h768(768, ZORV_PTR_DEVICE);
    EXPECT_EQ(zorv_get_hist_8u(rgba.ptr<Zorv8u>(), h768, 8, 8, rgba.pitch(), 2, s), ZORV_CHANNEL_NOT_SUPPORTED_ERROR);
    EXPECT_EQ(zorv_get_hist_8u(rgba.ptr<Zorv8u>(), h768, 8, 8, rgba.pitch(), 4, s), ZORV_CHANNEL_NOT_SUPPORTED_ERROR);
}

// One failing step of the host path and the status it must produce. The name becomes part of the
// test's name, so it may hold only letters, digits and underscores.
struct HistFault {
    const char* name;
    Fault kind;
    ZorvStatus expected;
};
void PrintTo(const HistFault& c, std::ostream* os) { *os << c.name << " -> " << zorvtest::statusName(c.expected); }

class CalcHistFaults : public ::testing::TestWithParam<HistFault> {
protected:
    // Runs even after a failed assertion, so an armed fault cannot leak into the next test.
    void TearDown() override { zorv::rt::clearFaults(); }
};

// Host histograms: temporary buffer, clearing, copy back, release.
TEST_P(CalcHistFaults, HostPathReportsItsSteps) {
    const HistFault k = GetParam();
    ZorvImage img(20, 20, ZORV_8UC1);
    std::vector<Zorv8u> v(400, 3);
    zorvtest::put(img, v.data());
    ZorvHistogram hist(256, ZORV_PTR_HOST);
    // Old counts of 5 differ from the 400 that bin 3 receives from the constant image, so the
    // checks below can tell which set is present.
    for (int i = 0; i < 256; ++i) hist.hist()[i] = 5;
    ZorvStream stream(true);
    // Taken after the image and stream exist, so a return to this number means the call released
    // its own temporary buffer.
    const std::size_t live = zorv::rt::liveDeviceAllocations();
    // Armed last, because the setup above allocates and copies too and could otherwise run into
    // the fault.
    zorv::rt::injectFault(k.kind);
    EXPECT_EQ(is::calcHist(img, hist, stream), k.expected);
    EXPECT_FALSE(zorv::rt::faultHit(k.kind));
    stream.sync();
    // A failed release can leave the buffer counted as live, so the allocation check is limited to
    // the other faults.
    if (k.kind != Fault::Free) {
        EXPECT_EQ(zorv::rt::liveDeviceAllocations(), live);
        // No stale or partial counts are passed off: the old ones remain.
        EXPECT_EQ(hist.hist()[3], 5u);
    } else {
        EXPECT_EQ(hist.hist()[3], 400u);   // the counts arrived before the release failed
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, CalcHistFaults,
                         ::testing::Values(HistFault{"alloc", Fault::Alloc, ZORV_MEM_ALLOC_ERR},
                                           HistFault{"clear", Fault::Memset, ZORV_MEMSET_ERR},
                                           HistFault{"copy", Fault::Copy, ZORV_MEMCPY_D2H_ERROR},
                                           HistFault{"free", Fault::Free, ZORV_MEMFREE_ERR}),
                         [](const ::testing::TestParamInfo<HistFault>& i) { return std::string(i.param.name); });

}  // namespace
