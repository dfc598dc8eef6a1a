// Histogram equalisation against the closed form
// round(255 x (pixels <= v) / pixels), its small cases, the refusals and
// the failures of its temporaries.
#include <cmath>

#include <opencv2/core.hpp>

#include "colorTest.h"

namespace co = zorv::colorOperations;
using colortest::makeImage;
using colortest::makePair;
using colortest::toMat;
using zorv::rt::Fault;

namespace {

// Per value: the exact share in double, and whether it lies so close to a
// half that single-precision prefix sums may round it the other way.
struct Expected {
    // Rounded to nearest with halves going up, as floor(s + 0.5) gives for these non-negative
    // shares.
    int value[256];
    bool nearHalf[256];
};

Expected closedForm(const cv::Mat& m) {
    long long counts[256] = {};
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x) ++counts[m.at<Zorv8u>(y, x)];
    Expected e{};
    long long cum = 0;
    const double n = static_cast<double>(m.total());
    for (int v = 0; v < 256; ++v) {
        // The running count takes in v itself, so it is the number of pixels <= v. With the pixels
        // {0, 255, 255, 0}, cum stays 2 for v = 0..254 and s is 255 x 2 / 4 = 127.5; at v = 255
        // cum is 4 and s is 255.
        cum += counts[v];
        const double s = 255.0 * static_cast<double>(cum) / n;
        e.value[v] = static_cast<int>(std::floor(s + 0.5));
        // Distance of the fraction from one half: 127.5 gives 0 and is flagged, while 127.502
        // gives 0.002 and must match exactly.
        e.nearHalf[v] = std::fabs(s - std::floor(s) - 0.5) < 1e-3;
    }
    return e;
}

struct EqCase {
    // Extra pitch for each image. A negative dstExtra leaves the destination empty, so that histEq
    // has to create it.
    int w, h, srcExtra, dstExtra;
    double lo, hi;   // sample range
};
void PrintTo(const EqCase& c, std::ostream* os) { *os << c.w << "x" << c.h << " +" << c.srcExtra << "/+" << c.dstExtra << " pitch, samples " << c.lo << ".." << c.hi; }

class HistEq : public ::testing::TestWithParam<EqCase> {};

TEST_P(HistEq, MatchesClosedForm) {
    const EqCase k = GetParam();
    colortest::Pair p;
    makePair(p, ZORV_8UC1, k.w, k.h, k.srcExtra, 31);
    cv::RNG rng(5);
    // lo and hi lie three standard deviations from the mean: 40..90 becomes mean 65 and deviation
    // 8.33, so a few samples may fall outside. The new samples replace those from makePair, hence
    // the second upload below; without it p.img and p.mat would differ.
    rng.fill(p.mat, cv::RNG::NORMAL, (k.lo + k.hi) / 2, (k.hi - k.lo) / 6);   // a peaked histogram
    zorvtest::put(p.img, p.mat.data);
    ZorvImage dst;
    if (k.dstExtra >= 0) makeImage(dst, ZORV_8UC1, k.w, k.h, k.dstExtra);
    ZorvStream stream(true);
    ASSERT_EQ(co::histEq(p.img, dst, stream), ZORV_SUCCESS);
    // Asked before anything is read back and without a stream.sync(), so it is the call itself
    // that must have waited.
    EXPECT_EQ(zorv::rt::cpu::pendingWork(), 0u);   // complete when it returns
    const Expected e = closedForm(p.mat);
    const cv::Mat got = toMat(dst);
    int wrong = 0;
    for (int y = 0; y < k.h; ++y)
        for (int x = 0; x < k.w; ++x) {
            const int v = p.mat.at<Zorv8u>(y, x), out = got.at<Zorv8u>(y, x);
            // A difference of exactly one passes, and only for values flagged as near a half;
            // anything else counts as wrong.
            if (out != e.value[v] && !(e.nearHalf[v] && std::abs(out - e.value[v]) == 1)) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
    if (k.dstExtra > 0) {
        EXPECT_TRUE(colortest::paddingIntact(dst));
    }
}

INSTANTIATE_TEST_SUITE_P(Images, HistEq,
                         ::testing::Values(EqCase{17, 3, 0, -1, 0, 255}, EqCase{97, 61, 29, 3, 40, 90},
                                           EqCase{640, 480, 0, 0, 0, 255}, EqCase{33, 47, 0, 64, 200, 255}));

// px is passed on as a bare pointer, so it must hold at least w x h samples.
ZorvImage gray(int w, int h, const std::vector<Zorv8u>& px) {
    ZorvImage img(w, h, ZORV_8UC1);
    zorvtest::put(img, px.data());
    return img;
}

TEST(HistEqSmall, ConstantAndTwoValues) {
    ZorvImage flat(7, 5, ZORV_8UC1), dst;
    ASSERT_EQ(flat.set(42.0, ZorvStream()), ZORV_SUCCESS);
    ASSERT_EQ(co::histEq(flat, dst, ZorvStream()), ZORV_SUCCESS);
    // All 35 pixels are <= 42, so the share is 35 / 35 and the output 255, whatever the constant
    // is.
    for (Zorv8u v : zorvtest::get<Zorv8u>(dst)) ASSERT_EQ(v, 255);

    // 255 x 0.5 = 127.5 rounds away from zero.
    ZorvImage two = gray(2, 2, {0, 255, 255, 0}), out;
    ASSERT_EQ(co::histEq(two, out, ZorvStream()), ZORV_SUCCESS);
    EXPECT_EQ(zorvtest::get<Zorv8u>(out), (std::vector<Zorv8u>{128, 255, 255, 128}));
}

TEST(HistEqSmall, MonotonicAndLowerLevel) {
    std::vector<Zorv8u> ramp(256 * 3);
    // 37 is odd, so i x 37 modulo 256 runs through all byte values; dividing by 1, 2 or 3 in turn
    // then makes duplicates and gaps. The first entries are 0, 18, 24 and 111.
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<Zorv8u>((i * 37) % 256 / (1 + i % 3));
    ZorvImage src = gray(256, 3, ramp), dst(256, 3, ZORV_8UC1);
    // One pitch serves both images, which is why dst is created with the size and type of src.
    ASSERT_EQ(zorv_histEq_8u_C1(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), 256, 3, src.pitch(), nullptr), ZORV_SUCCESS);
    const std::vector<Zorv8u> out = zorvtest::get<Zorv8u>(dst);
    int table[256];
    // -1 marks a value that has not occurred yet; it cannot clash with an output, which is 0..255.
    std::fill(table, table + 256, -1);
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        ASSERT_TRUE(table[ramp[i]] < 0 || table[ramp[i]] == out[i]);   // one output per value
        table[ramp[i]] = out[i];
    }
    int last = -1;
    for (int v = 0; v < 256; ++v)
        if (table[v] >= 0) {
            // Equal neighbours are allowed, since two shares can round to the same output.
            EXPECT_GE(table[v], last);
            last = table[v];
        }
    EXPECT_EQ(last, 255);   // the largest value present
}

TEST(HistEqSmall, Refusals) {
    ZorvStream stream;
    ZorvImage none, dst, rgb(4, 4, ZORV_8UC3), u16(4, 4, ZORV_16UC1), src(4, 4, ZORV_8UC1), tall(4, 5, ZORV_8UC1);
    EXPECT_EQ(co::histEq(none, dst, stream), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(co::histEq(rgb, dst, stream), ZORV_TYPE_NOT_SUPPORTED_ERROR);
    EXPECT_EQ(co::histEq(u16, dst, stream), ZORV_TYPE_NOT_SUPPORTED_ERROR);
    EXPECT_FALSE(dst.isInitialized());
    EXPECT_EQ(co::histEq(src, tall, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
}

class HistEqFaults : public zorvtest::NoFaults {};

// The histogram's counters, then the table: either failing stops the call
// before anything is launched, with nothing left allocated.
TEST_F(HistEqFaults, TemporariesThatCannotBeAllocated) {
    // dst is created up front so that its own allocation does not use up one of the counted ones
    // below.
    ZorvImage src = gray(2, 2, {1, 2, 3, 4}), dst(2, 2, ZORV_8UC1);
    const std::vector<Zorv8u> before = zorvtest::get<Zorv8u>(dst);
    // Taken once src and dst exist, so a later difference can only come from what histEq leaves
    // behind.
    const std::size_t live = zorv::rt::liveDeviceAllocations();
    for (int skip = 0; skip < 2; ++skip) {
        // skip is the number of allocations let through first: 0 fails the counters, 1 lets them
        // succeed and fails the table, which also tests that the counters are released.
        zorv::rt::injectFault(Fault::Alloc, skip);
        EXPECT_EQ(co::histEq(src, dst, ZorvStream()), ZORV_MEM_ALLOC_ERR) << skip;
        EXPECT_EQ(zorv::rt::liveDeviceAllocations(), live);
        EXPECT_EQ(zorvtest::get<Zorv8u>(dst), before);
    }
}

}  // namespace
