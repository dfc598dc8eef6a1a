// bitConversion: FROM-bit samples onto the TO-bit range, rounded to nearest.
#include <cmath>

#include <ostream>

#include "deTest.h"

namespace {

// The kernel's rule: clamp to from_max, scale in single precision, round
// halfway to even, clamp to to_max.
unsigned expected(unsigned v, int from, int to) {
    const unsigned fromMax = (1u << from) - 1u, toMax = (1u << to) - 1u;
    // For 10 to 16 bits this is 65535 / 1023, about 64.06. The division is done in float on
    // purpose: a double would round some halfway cases differently from the rule above.
    const float scale = static_cast<float>(toMax) / static_cast<float>(fromMax);
    const unsigned in = v > fromMax ? fromMax : v;
    // nearbyint follows the current rounding mode, which by default is to nearest with ties to
    // even. std::round would send ties away from zero instead.
    const float r = std::nearbyint(static_cast<float>(in) * scale);
    return r > static_cast<float>(toMax) ? toMax : static_cast<unsigned>(r);
}

struct Case {
    int srcDepth, dstDepth, channels, from, to;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.srcDepth << "u_to_" << c.dstDepth << "u_c" << c.channels << "_bits" << c.from << "_to_" << c.to;
}

class BitConversion : public ::testing::TestWithParam<Case> {};

// TS and TD must be the sample types that belong to c.srcDepth and c.dstDepth, because the images
// are created from the depths while the host buffers use the types.
template <typename TS, typename TD>
void run(const Case& c, int dstExtraPitch) {
    const int w = 37, h = 11;
    // With 10 bits this is 1023, and the samples below reach a little past it to exercise the
    // clamp. With 8 bits in 8-bit samples the cap at 255 leaves no room above, so nothing wraps
    // when the values are narrowed to TS.
    const unsigned maxIn = (1u << c.from) - 1u;
    // Samples over the FROM range, a few above it, and both ends.
    auto v = zorvtest::randomSamples<unsigned>(static_cast<std::size_t>(w) * c.channels * h, 0,
                                               std::min(maxIn + 8, (1u << (8 * sizeof(TS))) - 1u) + 1.0, 11);
    // The first two samples are pinned to the ends of the range, so the checks of out[0] and
    // out[1] below do not depend on the random values.
    v[0] = 0;
    v[1] = maxIn;
    std::vector<TS> in(v.begin(), v.end());
    ZorvImage src(w, h, c.srcDepth, c.channels), dst;
    ASSERT_EQ(ZORV_SUCCESS, src.setDataBits(c.from));
    zorvtest::put(src, in.data());
    // For three 16-bit channels a row takes 37 * 3 * 16 / 8 = 222 bytes. The explicit pitch must
    // be at least that long.
    const int rowBytes = w * c.channels * c.dstDepth / 8;
    if (dstExtraPitch) {
        ASSERT_EQ(ZORV_SUCCESS, dst.create(w, h, rowBytes + dstExtraPitch, c.dstDepth, c.channels));
    } else {
        ASSERT_EQ(ZORV_SUCCESS, dst.create(w, h, c.dstDepth, c.channels));
    }
    // The image call takes no bit counts, so both images have to carry theirs before the
    // conversion.
    ASSERT_EQ(ZORV_SUCCESS, dst.setDataBits(c.to));
    ZorvStream stream(true);
    ASSERT_EQ(ZORV_SUCCESS, zorv::dataExchange::bitConversion(src, dst, stream));
    // The stream was created with true, so the work may still be queued here and the output must
    // not be read before this call.
    stream.sync();
    const auto out = zorvtest::get<TD>(dst);
    EXPECT_EQ(0u, out[0]);
    EXPECT_EQ((1u << c.to) - 1u, out[1]);
    int bad = 0;
    // Each comparison adds 0 or 1, which gives a single count instead of one failure message per
    // sample.
    for (std::size_t i = 0; i < in.size(); ++i) bad += out[i] != expected(in[i], c.from, c.to);
    EXPECT_EQ(0, bad);
}

TEST_P(BitConversion, MapsRangeOntoRange) {
    const Case c = GetParam();
    for (int extra : {0, 24}) {
        SCOPED_TRACE(extra);
        // Exactly one of these four lines applies to a case. A failed ASSERT inside run leaves
        // only run, so the other pitch is still tried.
        if (c.srcDepth == 8 && c.dstDepth == 8) run<Zorv8u, Zorv8u>(c, extra);
        if (c.srcDepth == 8 && c.dstDepth == 16) run<Zorv8u, Zorv16u>(c, extra);
        if (c.srcDepth == 16 && c.dstDepth == 8) run<Zorv16u, Zorv8u>(c, extra);
        if (c.srcDepth == 16 && c.dstDepth == 16) run<Zorv16u, Zorv16u>(c, extra);
    }
}

// The cases go both ways. From 8 to 3 bits, for example, the scale is 7 / 255, so a sample of 100
// gives 2.745 and lands on 3.
INSTANTIATE_TEST_SUITE_P(DepthPairs, BitConversion,
                         ::testing::Values(Case{16, 16, 1, 10, 16}, Case{16, 8, 1, 10, 8}, Case{16, 8, 3, 12, 8},
                                           Case{8, 16, 3, 8, 16}, Case{8, 16, 1, 6, 12}, Case{8, 8, 1, 4, 8},
                                           Case{8, 8, 3, 8, 3}, Case{16, 16, 3, 16, 10}));

TEST(BitConversionScale, TenBitsToSixteen) {
    // 65535 / 1023 = 64.06...: 512 lands on 32800 (32799.53 rounded).
    EXPECT_EQ(32800u, expected(512, 10, 16));
    ZorvImage src(1, 1, ZORV_16UC1), dst(1, 1, ZORV_16UC1);
    src.setDataBits(10);
    // The same sample as in the worked value above, this time sent through the library, so that
    // the reference function and the kernel are both held to 32800.
    ASSERT_EQ(ZORV_SUCCESS, src.set(0, 0, 0, 512));
    ZorvStream stream;
    ASSERT_EQ(ZORV_SUCCESS, zorv::dataExchange::bitConversion(src, dst, stream));
    EXPECT_EQ(32800.0, dst.get(0, 0, 0));
}

TEST(BitConversionRefusals, Checks) {
    ZorvStream stream;
    ZorvImage a(8, 4, ZORV_8UC1), b(8, 4, ZORV_8UC1), empty, f(8, 4, ZORV_32FC1);
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, zorv::dataExchange::bitConversion(a, empty, stream));
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, zorv::dataExchange::bitConversion(empty, a, stream));
    EXPECT_EQ(ZORV_DEPTH_NOT_SUPPORTED_ERROR, zorv::dataExchange::bitConversion(f, a, stream));
    EXPECT_EQ(ZORV_DEPTH_NOT_SUPPORTED_ERROR, zorv::dataExchange::bitConversion(a, f, stream));
    // A destination that cannot hold the source's rows.
    ZorvImage narrow(7, 4, ZORV_8UC1), low(8, 3, ZORV_8UC1);
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, zorv::dataExchange::bitConversion(a, narrow, stream));
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, zorv::dataExchange::bitConversion(a, low, stream));
    // The typed functions take the bit counts as plain arguments, so they have to refuse a count
    // such as 9 that an 8-bit sample cannot hold.
    EXPECT_EQ(ZORV_INVALID_ARG_ERROR,
              zorv_bitConversion_8u(a.ptr<Zorv8u>(), b.ptr<Zorv8u>(), 8, a.pitch(), 4, 1, 9, 8, nullptr));
    EXPECT_EQ(ZORV_INVALID_ARG_ERROR,
              zorv_bitConversion_16u_8u(nullptr, b.ptr<Zorv8u>(), 8, 16, 4, 1, a.pitch(), 16, 9, nullptr));
    // The same two images are accepted once the arguments fit, which shows that the refusals above
    // come from the arguments.
    EXPECT_EQ(ZORV_SUCCESS, zorv::dataExchange::bitConversion(a, b, stream));
    stream.sync();
}

}  // namespace
