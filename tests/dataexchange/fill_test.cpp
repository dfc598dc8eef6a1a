// The fills of ZorvImage (whole image, per-channel values, one channel) and
// the primitives' constant fills behind them.
#include <cstring>

#include <ostream>

#include "deTest.h"
#include "prims/zorvPrimsFill.h"

namespace {

// The tests create images from the type in some places and from the depth and channels in others,
// so the three fields must describe the same format.
struct FillCase {
    ZorvType type;
    int depthArg, channels;
};

void PrintTo(const FillCase& f, std::ostream* os) { *os << "type" << f.type; }

class Fill : public ::testing::TestWithParam<FillCase> {};

// Every sample of a 97 x 61 image with a padded pitch gets the value
// (OpenCV's setTo on integral values agrees with us: no rounding involved);
// the padding bytes after each row are left alone.
TEST_P(Fill, ScalarFillMatchesSetTo) {
    const FillCase fc = GetParam();
    const int w = 97, h = 61;
    ZorvImage img;
    const int rowBytes = w * fc.channels * fc.depthArg / 8;
    // The 20 extra bytes guarantee padding after every row, which the last loop of the test
    // depends on.
    ASSERT_EQ(ZORV_SUCCESS, img.create(w, h, rowBytes + 20, fc.depthArg, fc.channels));
    // The pattern covers the full pitch of every row, so the padding holds 0xA5 before the fill
    // and any write there shows.
    std::vector<std::uint8_t> pattern(static_cast<std::size_t>(img.pitch()) * h, 0xA5);
    ASSERT_EQ(ZORV_SUCCESS, img.upload(pattern.data()));
    const ZorvScalar values(10.0, 20.0, 30.0);
    ZorvStream stream(true);
    ASSERT_EQ(ZORV_SUCCESS, img.set(values, stream));
    stream.sync();
    cv::Mat ref(h, w, detest::cvType(img));
    ref.setTo(cv::Scalar(10, 20, 30));
    EXPECT_EQ(0, detest::countDiff(detest::toMat(img), ref));
    // The raw download is needed because the matrix used above holds only the samples and not the
    // padding.
    const auto raw = detest::downloadRaw(img);
    // The inner loop starts at the first byte after the samples and runs to the end of the pitch,
    // so it checks the padding alone.
    for (int y = 0; y < h; ++y)
        for (int b = rowBytes; b < img.pitch(); ++b) ASSERT_EQ(0xA5, raw[static_cast<std::size_t>(y) * img.pitch() + b]);
}

TEST_P(Fill, OneChannelLeavesTheOthers) {
    const FillCase fc = GetParam();
    const int w = 17, h = 3;
    ZorvImage img(w, h, fc.type);
    ZorvStream stream(true);
    ASSERT_EQ(ZORV_SUCCESS, img.set(5.0, stream));
    // The last channel is the one filled. With one channel that is channel 0, so the whole image
    // then takes the new value and there is no other channel to compare.
    const int c = fc.channels - 1;
    ASSERT_EQ(ZORV_SUCCESS, img.set(c, 300.0, stream));
    stream.sync();
    // Integer samples keep the low bits of the truncated value: 300 is 44
    // in 8 bits.
    const double want = fc.depthArg == 8 ? 44.0 : 300.0;
    // Every sample is checked: the chosen channel for the new value and the rest for the 5 of the
    // first fill, which also shows that the two fills ran in order.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < fc.channels; ++k) ASSERT_EQ(k == c ? want : 5.0, img.get(x, y, k)) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Types, Fill,
                         ::testing::Values(FillCase{ZORV_8UC1, 8, 1}, FillCase{ZORV_8UC3, 8, 3},
                                           FillCase{ZORV_16UC1, 16, 1}, FillCase{ZORV_16UC3, 16, 3},
                                           FillCase{ZORV_32FC1, 32, 1}, FillCase{ZORV_32FC3, 32, 3}));

TEST(FillValues, SaturationAndTruncation) {
    ZorvStream stream;
    struct V {
        ZorvType type;
        double in, want;
    };
    // Whole-image fills clamp and truncate, so 300 gives 255, -5 gives 0 and 1.9 gives 1. The
    // float cases are wanted as the nearest float widened to double, because 1e20 and -0.1 are not
    // exact in float.
    const V cases[] = {{ZORV_8UC1, 300.0, 255},   {ZORV_8UC1, -5.0, 0},      {ZORV_8UC1, 1.9, 1},
                       {ZORV_8UC3, 255.99, 255},  {ZORV_16UC1, 70000.0, 65535}, {ZORV_16UC3, 1234.9, 1234},
                       {ZORV_32FC1, 1e20, static_cast<double>(1e20f)}, {ZORV_32FC3, -0.1, static_cast<double>(-0.1f)}};
    for (const V& v : cases) {
        ZorvImage img(5, 2, v.type);
        ASSERT_EQ(ZORV_SUCCESS, img.set(v.in, stream));
        // Only the last pixel of the 5 x 2 image is read, which a fill that stopped early would
        // miss.
        for (int c = 0; c < img.channels(); ++c) EXPECT_EQ(v.want, img.get(4, 1, c)) << v.type << " " << v.in;
    }
    // Channel fills do not saturate: they keep the low bits, negatives give 0.
    ZorvImage g(3, 3, ZORV_8UC3);
    ASSERT_EQ(ZORV_SUCCESS, g.set(ZorvScalar(1.0, 2.0, 3.0), stream));
    // The negative value goes to channel 0 and 511.7 to channel 2. The latter truncates to 511,
    // whose low eight bits are all set, hence 255. Channel 1 must keep its 2.
    ASSERT_EQ(ZORV_SUCCESS, g.set(0, -7.0, stream));
    ASSERT_EQ(ZORV_SUCCESS, g.set(2, 511.7, stream));
    EXPECT_EQ(0.0, g.get(2, 2, 0));
    EXPECT_EQ(2.0, g.get(2, 2, 1));
    EXPECT_EQ(255.0, g.get(2, 2, 2));
}

TEST(FillValues, ScalarOnOneChannelImageUsesValueZero) {
    ZorvImage img(9, 4, ZORV_8UC1);
    ZorvStream stream;
    ASSERT_EQ(ZORV_SUCCESS, img.set(ZorvScalar(10.0, 20.0, 30.0), stream));
    // All 36 samples of the 9 x 4 image must hold the first value, so the second and third are
    // ignored.
    EXPECT_EQ(std::vector<Zorv8u>(36, 10), zorvtest::get<Zorv8u>(img));
}

TEST(FillValues, BgrOrderIsNotConsulted) {
    ZorvImage img(4, 4, ZORV_8UC3);
    // The sequence is changed before the fill, yet the values must still land by index: the first
    // in channel 0, the second in channel 1 and the third in channel 2.
    img.setChannelSequence(ZORV_CHANNEL_SEQ_RGB);
    ZorvStream stream;
    ASSERT_EQ(ZORV_SUCCESS, img.set(ZorvScalar(10.0, 20.0, 30.0), stream));
    const auto out = zorvtest::get<Zorv8u>(img);
    EXPECT_EQ(10, out[0]);
    EXPECT_EQ(20, out[1]);
    EXPECT_EQ(30, out[2]);
}

TEST(FillRefusals, TypesAndChannels) {
    ZorvStream stream;
    ZorvImage empty;
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, empty.set(1.0, stream));
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, empty.set(ZorvScalar(1.0), stream));
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, empty.set(0, 1.0, stream));
    // The refused types include unsupported depths as well as unsupported channel counts at a
    // supported depth, and each is tried with all three forms of the fill.
    for (ZorvType t : {ZORV_16SC1, ZORV_8UC4, ZORV_32SC1, ZORV_64FC1, ZORV_8UC2}) {
        ZorvImage img(4, 4, t);
        EXPECT_EQ(ZORV_TYPE_NOT_SUPPORTED_ERROR, img.set(7.0, stream)) << t;
        EXPECT_EQ(ZORV_TYPE_NOT_SUPPORTED_ERROR, img.set(ZorvScalar(7.0), stream)) << t;
        EXPECT_EQ(ZORV_TYPE_NOT_SUPPORTED_ERROR, img.set(0, 7.0, stream)) << t;
    }
    ZorvImage c3(4, 4, ZORV_8UC3), c1(4, 4, ZORV_32FC1);
    // Channel numbers run from 0 to the channel count minus 1, so 3 is one past the end for three
    // channels and 1 is for a single one.
    EXPECT_EQ(ZORV_INVALID_ARG_ERROR, c3.set(3, 1.0, stream));
    EXPECT_EQ(ZORV_INVALID_ARG_ERROR, c3.set(-1, 1.0, stream));
    EXPECT_EQ(ZORV_INVALID_ARG_ERROR, c1.set(1, 1.0, stream));
}

// The primitive fills run on the primitives' current stream, which the
// image fills set to the caller's stream.
TEST(FillStreams, QueuedOnTheCallersStream) {
    ZorvImage img(32, 32, ZORV_16UC3);
    ZorvStream stream(true);
    // The scalar outlives the check: freeing page-locked memory waits for
    // the device.
    const ZorvScalar values(1.0, 2.0, 3.0);
    // The count before the fill serves as the baseline, so work already pending does not disturb
    // the check that exactly one step was added.
    const std::size_t before = zorv::rt::cpu::pendingWork();
    ASSERT_EQ(ZORV_SUCCESS, img.set(values, stream));
    EXPECT_EQ(static_cast<zorvStream_t>(stream.ptr()), zorv::prims::getStream());
    // Deferred mode: nothing has run until the stream is synchronised.
    EXPECT_EQ(before + 1, zorv::rt::cpu::pendingWork());
    stream.sync();
    EXPECT_EQ(3.0, img.get(31, 31, 2));
    // The primitives' current stream is global and still refers to the local stream, which ends
    // with this test. Resetting it keeps later primitive calls from using a dead stream.
    zorv::prims::setStream(nullptr);
}

TEST(PrimFill, Contract) {
    using namespace zorv::prims;
    ZorvImage img(10, 4, ZORV_8UC3);
    const unsigned char v3[3] = {1, 2, 3};
    Zorv8u* p = img.ptr<Zorv8u>();
    // Sets the global stream explicitly, so this test does not depend on what an earlier one left
    // there.
    setStream(nullptr);
    EXPECT_EQ(kNullPointerError, set_8u_C3R(v3, nullptr, img.pitch(), Size{10, 4}));
    EXPECT_EQ(kNullPointerError, set_8u_C3R(nullptr, p, img.pitch(), Size{10, 4}));
    // An empty width and a negative height are both refused as a size error, so the primitive does
    // not treat a zero size as a successful no-op.
    EXPECT_EQ(kSizeError, set_8u_C3R(v3, p, img.pitch(), Size{0, 4}));
    EXPECT_EQ(kSizeError, set_8u_C3R(v3, p, img.pitch(), Size{10, -1}));
    EXPECT_EQ(kStepError, set_8u_C3R(v3, p, 0, Size{10, 4}));
    // Ten pixels of three bytes need 30, so 29 is the largest step that is still too short.
    EXPECT_EQ(kStepError, set_8u_C3R(v3, p, 29, Size{10, 4}));   // a row is 30 bytes
    // The arguments of the next call are valid, so only the injected fault can make it fail. The
    // check asks for any status but success and does not pin the code.
    zorv::rt::injectFault(zorv::rt::Fault::Primitive);
    EXPECT_NE(kSuccess, set_8u_C3R(v3, p, img.pitch(), Size{10, 4}));
    zorv::rt::clearFaults();
    // A sub-region: only its pixels change.
    ZorvStream sync;
    // Clears the image to zero, so that the pixels changed by the next fill stand out.
    ASSERT_EQ(ZORV_SUCCESS, img.set(0.0, sync));
    // One pitch down and 3 bytes along is pixel (1, 1), so the 2 x 2 region covers columns and
    // rows 1 to 2. The checks read two of its corners and its neighbours to the left, to the right
    // and below.
    EXPECT_EQ(kSuccess, set_8u_C3R(v3, p + img.pitch() + 3, img.pitch(), Size{2, 2}));
    EXPECT_EQ(0.0, img.get(0, 1, 0));
    EXPECT_EQ(1.0, img.get(1, 1, 0));
    EXPECT_EQ(3.0, img.get(2, 2, 2));
    EXPECT_EQ(0.0, img.get(3, 2, 2));
    EXPECT_EQ(0.0, img.get(1, 3, 0));
}

}  // namespace
