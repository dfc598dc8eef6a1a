// getChannel against OpenCV's extractChannel.
#include <ostream>

#include "deTest.h"

namespace {

// Checks getChannel, which copies one channel of an interleaved image into a one-channel image,
// against answers obtained another way. The parameterised test takes OpenCV's extractChannel as
// its reference for several depths and channel counts. The row test runs the same 8-bit input with
// the specialised kernels off and then on, and needs equal output. The refusal tests use the state
// of the destination and the count of pending work to show how far a failing call got. A call may
// leave work queued on its stream, so results are compared only after sync.
struct ChanCase {
    int cvDepth, depthArg, channels;
};

void PrintTo(const ChanCase& c, std::ostream* os) { *os << c.depthArg << "bit_c" << c.channels; }

class GetChannel : public ::testing::TestWithParam<ChanCase> {};

TEST_P(GetChannel, MatchesExtractChannel) {
    const ChanCase cc = GetParam();
    const cv::Mat in = detest::randomMat(97, 61, CV_MAKETYPE(cc.cvDepth, cc.channels), 9, 0, 250);
    ZorvImage src;
    detest::fromMat(in, src, cc.depthArg, 44);
    for (int c = 0; c < cc.channels; ++c) {
        SCOPED_TRACE(c);
        // For 8-bit samples the pitch below is 97 + 4 = 101 bytes for a 97-byte row, so a kernel
        // that stepped by the row width would put every row after the first in the wrong place.
        ZorvImage empty, padded;
        // One destination created by the call, one with a pitch of its own.
        ASSERT_EQ(ZORV_SUCCESS, padded.create(97, 61, 97 * cc.depthArg / 8 + 4, cc.depthArg, 1));
        ZorvStream stream(true);
        ASSERT_EQ(ZORV_SUCCESS, zorv::dataExchange::getChannel(src, empty, c, stream));
        ASSERT_EQ(ZORV_SUCCESS, zorv::dataExchange::getChannel(src, padded, c, stream));
        stream.sync();
        EXPECT_EQ(1, empty.channels());
        EXPECT_EQ(src.depth(), empty.depth());
        cv::Mat ref;
        cv::extractChannel(in, ref, c);
        EXPECT_EQ(0, detest::countDiff(detest::toMat(empty), ref));
        EXPECT_EQ(0, detest::countDiff(detest::toMat(padded), ref));
    }
}

INSTANTIATE_TEST_SUITE_P(Types, GetChannel,
                         ::testing::Values(ChanCase{CV_8U, 8, 3}, ChanCase{CV_16U, 16, 3}, ChanCase{CV_32F, 32, 3},
                                           ChanCase{CV_8U, 8, 4}, ChanCase{CV_16U, 16, 4}, ChanCase{CV_32F, 32, 4}));

// The 8-bit three-channel rows (blocks of 64 pixels by byte permutes where
// the processor has them) against the generic kernel: rows shorter than a
// block, one block, a block and a bit, many blocks, explicit pitches on
// both sides.
class GetChannelRows : public zorvtest::Specialised {};

TEST_F(GetChannelRows, ThreeChannelBytesMatchTheGenericKernel) {
    struct Shape {
        int width, height, srcPitch, dstPitch;   // pitches 0: the allocator's
    };
    // A 65-pixel row takes 195 source bytes and 65 destination bytes, so the pitches 200 and 70
    // leave 5 spare bytes on each side.
    const Shape shapes[] = {{1, 3, 0, 0},      {63, 4, 0, 0},   {64, 5, 0, 0},   {65, 3, 200, 70},
                            {130, 7, 400, 0}, {191, 2, 0, 200}, {1921, 3, 5800, 1950}};
    unsigned seed = 40;
    for (const Shape& sh : shapes)
        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE(std::to_string(sh.width) + "x" + std::to_string(sh.height) + " pitches " +
                         std::to_string(sh.srcPitch) + "/" + std::to_string(sh.dstPitch) + " channel " +
                         std::to_string(c));
            ZorvImage src = sh.srcPitch ? ZorvImage(sh.width, sh.height, sh.srcPitch, 8, 3)
                                        : ZorvImage(sh.width, sh.height, ZORV_8UC3);
            const std::vector<Zorv8u> samples =
                zorvtest::randomSamples<Zorv8u>(static_cast<std::size_t>(sh.width) * sh.height * 3, 0, 256, ++seed);
            zorvtest::put(src, samples.data());
            std::vector<Zorv8u> out[2];
            for (int specialised = 0; specialised < 2; ++specialised) {
                ZorvImage dst;
                if (sh.dstPitch) {
                    ASSERT_EQ(ZORV_SUCCESS, dst.create(sh.width, sh.height, sh.dstPitch, 8, 1));
                }
                // The switch is not tied to the stream or the image. It stays set through the call
                // and the sync, so that it also covers work run only at the sync, and is then put
                // back to true.
                zorv::rt::cpu::setSpecialisedKernels(specialised != 0);
                ZorvStream stream;
                ASSERT_EQ(ZORV_SUCCESS, zorv::dataExchange::getChannel(src, dst, c, stream));
                stream.sync();
                zorv::rt::cpu::setSpecialisedKernels(true);
                out[specialised] = zorvtest::get<Zorv8u>(dst);
            }
            ASSERT_EQ(out[0], out[1]);
            for (int i = 0; i < sh.width * sh.height; ++i) {
                // Equal outputs would not reveal an error that both kernels share, so the result
                // is also checked against the input. For channel 1, pixel 2 must be samples[3 * 2
                // + 1], the value at index 7.
                ASSERT_EQ(samples[static_cast<std::size_t>(3 * i + c)], out[1][static_cast<std::size_t>(i)]) << i;
            }
        }
}

TEST(GetChannelRefusals, Checks) {
    ZorvStream stream;
    ZorvImage empty, dst;
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, zorv::dataExchange::getChannel(empty, dst, 0, stream));

    ZorvImage c3(16, 8, ZORV_8UC3);
    // Valid indices for this image are 0 to 2, so 3 is the first one past the end. That dst is
    // still uninitialised afterwards shows the index is checked before a destination is created.
    EXPECT_EQ(ZORV_INVALID_ARG_ERROR, zorv::dataExchange::getChannel(c3, dst, 3, stream));
    EXPECT_EQ(ZORV_INVALID_ARG_ERROR, zorv::dataExchange::getChannel(c3, dst, -1, stream));
    EXPECT_FALSE(dst.isInitialized());

    ZorvImage three(16, 8, ZORV_8UC3);
    EXPECT_EQ(ZORV_CHANNEL_NOT_SUPPORTED_ERROR, zorv::dataExchange::getChannel(c3, three, 0, stream));
    // An allocated destination of another depth or size would be written
    // past its rows.
    ZorvImage deep(16, 8, ZORV_16UC1), small(15, 8, ZORV_8UC1), shortImg(16, 7, ZORV_8UC1);
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, zorv::dataExchange::getChannel(c3, deep, 0, stream));
    // One image is a column short and the other a row short, so width and height are each tested
    // alone.
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, zorv::dataExchange::getChannel(c3, small, 0, stream));
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, zorv::dataExchange::getChannel(c3, shortImg, 0, stream));

    // One-channel and two-channel sources: no instance, after the empty
    // destination was created.
    ZorvImage g(16, 8, ZORV_8UC1), d1;
    EXPECT_EQ(ZORV_TYPE_NOT_SUPPORTED_ERROR, zorv::dataExchange::getChannel(g, d1, 0, stream));
    EXPECT_EQ(ZORV_8UC1, d1.type());
    // Channel 1 exists in this image, so the refusal comes from the signed 16-bit type and not
    // from the index.
    ZorvImage s3(16, 8, ZORV_16SC3), d2;
    EXPECT_EQ(ZORV_TYPE_NOT_SUPPORTED_ERROR, zorv::dataExchange::getChannel(s3, d2, 1, stream));
}

TEST(GetChannelRefusals, FailedCreationQueuesNothing) {
    ZorvImage c3(16, 8, ZORV_8UC3), dst;
    ZorvStream stream;
    const std::size_t pending = zorv::rt::cpu::pendingWork();
    // The fault is set once c3 has its memory, so the allocation that fails is the one for dst.
    zorv::rt::injectFault(zorv::rt::Fault::Alloc);
    EXPECT_EQ(ZORV_MEM_ALLOC_ERR, zorv::dataExchange::getChannel(c3, dst, 1, stream));
    zorv::rt::clearFaults();
    EXPECT_FALSE(dst.isInitialized());
    EXPECT_EQ(pending, zorv::rt::cpu::pendingWork());
}

}  // namespace
