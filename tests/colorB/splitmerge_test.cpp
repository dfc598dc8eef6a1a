// Channel split and merge against cv::split and cv::merge, the plane
// mapping of each channel order, and the refusals.
#include <opencv2/core.hpp>

#include "colorTest.h"

namespace co = zorv::colorOperations;
using colortest::makeImage;
using colortest::makePair;
using colortest::sameMat;
using colortest::toMat;

namespace {

// One parameter set of the round trip. The test treats any order other than RGB as BGR, so seq
// should be one of those two.
struct SplitCase {
    ZorvType type;
    int w, h, extraPitch;
    ZorvChannelSeq seq;
};
// googletest finds this through argument-dependent lookup when it names a failing case, so it must
// stay in the namespace of SplitCase. Without it the parameter would be printed as raw bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << zorvtest::typeName(c.type) << " " << c.w << "x" << c.h << " +" << c.extraPitch << " pitch, order " << static_cast<int>(c.seq); }

class SplitMerge : public ::testing::TestWithParam<SplitCase> {};

// Split matches cv::split under the order's mapping; merging the planes back
// into an image of the same order gives the source again.  The planes have
// three different pitches.
TEST_P(SplitMerge, RoundTripMatchesOpenCV) {
    const SplitCase k = GetParam();
    colortest::Pair p;
    makePair(p, k.type, k.w, k.h, k.extraPitch, 7);
    p.img.setChannelSequence(k.seq);
    int depth = 0, ch = 0;
    zorv::getParameters(k.type, depth, ch);
    const ZorvType planeType = zorv::getType(depth, 1, false);
    // Red stays empty, so the split has to create it, while green and blue arrive already
    // allocated. Both ways of receiving a plane run in one call, and padding is checked only on
    // the two planes whose pitch the test chose.
    ZorvImage red, green, blue;
    makeImage(green, planeType, k.w, k.h, 40);   // two planes with pitches of their own
    makeImage(blue, planeType, k.w, k.h, 200);
    ZorvStream stream(true);
    ASSERT_EQ(co::channelSplit(p.img, red, green, blue, stream), ZORV_SUCCESS);
    stream.sync();

    std::vector<cv::Mat> cvPlanes;
    cv::split(p.mat, cvPlanes);
    // cv::split numbers planes by storage position. Red is plane 0 in RGB and plane 2 in BGR, blue
    // is the opposite end (2 - redIndex), and green is plane 1 in both.
    const int redIndex = k.seq == ZORV_CHANNEL_SEQ_RGB ? 0 : 2;
    EXPECT_TRUE(sameMat(toMat(red), cvPlanes[redIndex]));
    EXPECT_TRUE(sameMat(toMat(green), cvPlanes[1]));
    EXPECT_TRUE(sameMat(toMat(blue), cvPlanes[2 - redIndex]));
    EXPECT_TRUE(colortest::paddingIntact(green));
    EXPECT_TRUE(colortest::paddingIntact(blue));

    ZorvImage back;
    // A padded case gets 16 more than the source's extra pitch (24 becomes 40), so using one
    // image's pitch for the other would show. A case with 0 keeps 0.
    makeImage(back, k.type, k.w, k.h, k.extraPitch ? k.extraPitch + 16 : 0);
    // The merge places red and blue by the destination's order, so this must come before the call.
    // cvPlanes are still in the source's storage order, and the comparison below holds only if
    // both orders agree.
    back.setChannelSequence(k.seq);
    ASSERT_EQ(co::channelMerge(red, green, blue, back, stream), ZORV_SUCCESS);
    stream.sync();
    cv::Mat merged;
    cv::merge(cvPlanes, merged);
    EXPECT_TRUE(sameMat(toMat(back), merged));
    EXPECT_TRUE(colortest::paddingIntact(back));
}

// Each depth runs once in BGR and once in RGB. Widths 17, 33 and 97 are one more than a multiple
// of 16, so with 16 x 16 blocks the last column falls in a block that is mostly outside the image.
INSTANTIATE_TEST_SUITE_P(Types, SplitMerge,
                         ::testing::Values(SplitCase{ZORV_8UC3, 17, 3, 0, ZORV_CHANNEL_SEQ_BGR},
                                           SplitCase{ZORV_8UC3, 97, 61, 24, ZORV_CHANNEL_SEQ_RGB},
                                           SplitCase{ZORV_16UC3, 97, 61, 0, ZORV_CHANNEL_SEQ_BGR},
                                           SplitCase{ZORV_16UC3, 33, 17, 10, ZORV_CHANNEL_SEQ_RGB},
                                           SplitCase{ZORV_32FC3, 97, 61, 12, ZORV_CHANNEL_SEQ_BGR},
                                           SplitCase{ZORV_32FC3, 17, 3, 0, ZORV_CHANNEL_SEQ_RGB}));

// The samples are given in storage order, not as red, green, blue: in the default BGR order a is
// blue and c is red.
ZorvImage uniform3(Zorv8u a, Zorv8u b, Zorv8u c, int w = 5, int h = 4) {
    ZorvImage img(w, h, ZORV_8UC3);
    std::vector<Zorv8u> px;
    for (int i = 0; i < w * h; ++i) px.insert(px.end(), {a, b, c});
    zorvtest::put(img, px.data());
    return img;
}

// Index c counts interleaved samples from the start of the image. On a three-channel image 0 to 2
// stay in the first pixel; on a plane, 1 would already be the second pixel.
Zorv8u firstSample(const ZorvImage& img, int c = 0) { return zorvtest::get<Zorv8u>(img)[c]; }

TEST(ChannelSplit, OrderDecidesThePlanes) {
    ZorvStream stream;
    ZorvImage img = uniform3(10, 20, 30);   // created by the library: BGR
    ASSERT_EQ(img.channelSeq(), ZORV_CHANNEL_SEQ_BGR);
    ZorvImage r, g, b;
    ASSERT_EQ(co::channelSplit(img, r, g, b, stream), ZORV_SUCCESS);
    EXPECT_EQ(firstSample(r), 30);
    EXPECT_EQ(firstSample(g), 20);
    EXPECT_EQ(firstSample(b), 10);
    EXPECT_EQ(r.type(), ZORV_8UC1);

    // Only the label changes; the stored samples stay 10, 20, 30. Red therefore moves from the
    // third sample to the first. The planes made by the first split are reused, so this also
    // covers writing into existing planes.
    img.setChannelSequence(ZORV_CHANNEL_SEQ_RGB);
    ASSERT_EQ(co::channelSplit(img, r, g, b, stream), ZORV_SUCCESS);
    EXPECT_EQ(firstSample(r), 10);
    EXPECT_EQ(firstSample(b), 30);
}

TEST(ChannelMerge, EmptyDestinationIsBgr) {
    ZorvStream stream;
    // Three different values, so that a swapped channel shows in the merged pixel.
    ZorvImage r(4, 3, ZORV_8UC1), g(4, 3, ZORV_8UC1), b(4, 3, ZORV_8UC1);
    ASSERT_EQ(r.set(30.0, stream), ZORV_SUCCESS);
    ASSERT_EQ(g.set(20.0, stream), ZORV_SUCCESS);
    ASSERT_EQ(b.set(10.0, stream), ZORV_SUCCESS);
    ZorvImage dst;
    ASSERT_EQ(co::channelMerge(r, g, b, dst, stream), ZORV_SUCCESS);
    EXPECT_EQ(dst.type(), ZORV_8UC3);
    EXPECT_EQ(dst.channelSeq(), ZORV_CHANNEL_SEQ_BGR);
    EXPECT_EQ(firstSample(dst, 0), 10);
    EXPECT_EQ(firstSample(dst, 1), 20);
    EXPECT_EQ(firstSample(dst, 2), 30);

    // Splitting the merged image again must give back the planes, which ties the order written by
    // the merge to the order read by the split.
    ZorvImage r2, g2, b2;
    ASSERT_EQ(co::channelSplit(dst, r2, g2, b2, stream), ZORV_SUCCESS);
    EXPECT_EQ(zorvtest::get<Zorv8u>(r2), zorvtest::get<Zorv8u>(r));
    EXPECT_EQ(zorvtest::get<Zorv8u>(b2), zorvtest::get<Zorv8u>(b));

    // A destination that already exists keeps its own order: the same planes now land as 30, 20,
    // 10.
    ZorvImage rgb(4, 3, ZORV_8UC3);
    rgb.setChannelSequence(ZORV_CHANNEL_SEQ_RGB);
    ASSERT_EQ(co::channelMerge(r, g, b, rgb, stream), ZORV_SUCCESS);
    EXPECT_EQ(firstSample(rgb, 0), 30);
    EXPECT_EQ(firstSample(rgb, 2), 10);
}

TEST(ChannelSplit, Refusals) {
    ZorvStream stream;
    ZorvImage none, r, g, b;
    EXPECT_EQ(co::channelSplit(none, r, g, b, stream), ZORV_IMAGE_NOT_INITIALIZED);
    ZorvImage rgba(5, 4, ZORV_8UC4);
    EXPECT_EQ(co::channelSplit(rgba, r, g, b, stream), ZORV_CHANNEL_NOT_SUPPORTED_ERROR);
    // The channel count is checked before any plane is created. This must be asserted before the
    // next call, which does create them.
    EXPECT_FALSE(r.isInitialized());

    ZorvImage s32(5, 4, ZORV_32SC3);
    EXPECT_EQ(co::channelSplit(s32, r, g, b, stream), ZORV_DEPTH_NOT_SUPPORTED_ERROR);
    EXPECT_EQ(r.type(), ZORV_32SC1);   // the planes were created first
    EXPECT_EQ(b.type(), ZORV_32SC1);

    // A green plane of another height stops the call; red, checked first,
    // keeps what it got.
    ZorvImage img = uniform3(1, 2, 3);
    ZorvImage r2, g2(5, 3, ZORV_8UC1), b2;
    EXPECT_EQ(co::channelSplit(img, r2, g2, b2, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_TRUE(r2.isInitialized());
    EXPECT_FALSE(b2.isInitialized());

    // Every plane holds one sample a pixel: a three-channel plane (of the
    // source's size and depth) or an integer plane for float samples is
    // refused and left as it was.
    for (int which = 0; which < 3; ++which) {
        ZorvImage planes[3];
        // The unsuitable plane takes each position in turn while the other two start empty. The
        // fill value 9 does not occur in the source (1, 2, 3), so any write to the plane would be
        // seen.
        planes[which].create(5, 4, ZORV_8UC3);
        ASSERT_EQ(planes[which].set(9.0, stream), ZORV_SUCCESS);
        EXPECT_EQ(co::channelSplit(img, planes[0], planes[1], planes[2], stream), ZORV_NOT_SUPPORTED_MODE_ERROR)
            << which;
        for (Zorv8u v : zorvtest::get<Zorv8u>(planes[which])) ASSERT_EQ(v, 9);
    }
    // The green plane agrees with the source in size, depth and channel count. Only integer
    // against float differs, so a check on depth and channels alone would let it through.
    ZorvImage f3(5, 4, ZORV_32FC3), fr, fg(5, 4, ZORV_32SC1), fb;
    EXPECT_EQ(co::channelSplit(f3, fr, fg, fb, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);

    // A three-channel order that names no red channel is refused.
    img.setChannelSequence(ZORV_CHANNEL_SEQ_LUMINANCE);
    // Fresh planes, so that the order is the only possible reason for the refusal.
    ZorvImage r3, g3, b3;
    EXPECT_EQ(co::channelSplit(img, r3, g3, b3, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
}

TEST(ChannelMerge, Refusals) {
    ZorvStream stream;
    // dst is shared by the first four calls and must still be empty after them: faults in the
    // source planes are found before a destination is created.
    ZorvImage r(5, 4, ZORV_8UC1), g(5, 4, ZORV_8UC1), b(5, 4, ZORV_8UC1), none, dst;
    EXPECT_EQ(co::channelMerge(r, none, b, dst, stream), ZORV_IMAGE_NOT_INITIALIZED);
    ZorvImage r3(5, 4, ZORV_8UC3);
    EXPECT_EQ(co::channelMerge(r3, g, b, dst, stream), ZORV_CHANNEL_NOT_SUPPORTED_ERROR);
    ZorvImage narrow(4, 4, ZORV_8UC1), deep(5, 4, ZORV_16UC1);
    EXPECT_EQ(co::channelMerge(r, narrow, b, dst, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(co::channelMerge(r, g, deep, dst, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_FALSE(dst.isInitialized());
    // From here the sources are valid and the destination is at fault, first by channel count,
    // then by height.
    ZorvImage one(5, 4, ZORV_8UC1);
    EXPECT_EQ(co::channelMerge(r, g, b, one, stream), ZORV_CHANNEL_NOT_SUPPORTED_ERROR);
    ZorvImage tall(5, 5, ZORV_8UC3);
    EXPECT_EQ(co::channelMerge(r, g, b, tall, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    // An unsupported depth is noticed only after the destination has been created, so sdst ends up
    // allocated although the call fails.
    ZorvImage s1(5, 4, ZORV_32SC1), s2(5, 4, ZORV_32SC1), s3(5, 4, ZORV_32SC1), sdst;
    EXPECT_EQ(co::channelMerge(s1, s2, s3, sdst, stream), ZORV_DEPTH_NOT_SUPPORTED_ERROR);
    EXPECT_EQ(sdst.type(), ZORV_32SC3);
    // Size and type fit; only the order, which gives red and blue no place, is wrong.
    ZorvImage lum(5, 4, ZORV_8UC3);
    lum.setChannelSequence(ZORV_CHANNEL_SEQ_NONE);
    EXPECT_EQ(co::channelMerge(r, g, b, lum, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
}

// The lower-level functions use one pitch for the three planes.
TEST(ChannelSplit, LowerLevelSharedPlanePitch) {
    colortest::Pair p;
    makePair(p, ZORV_16UC3, 19, 7, 0, 3);
    ZorvImage r(19, 7, ZORV_16UC1), g(19, 7, ZORV_16UC1), b(19, 7, ZORV_16UC1);
    // The order is an argument here and the image's own label is not consulted, so planes[0] is
    // red. Passing r's pitch for all three planes relies on g and b having been created with the
    // same width and type.
    ASSERT_EQ(zorv_split_16u_C3(p.img.ptr<Zorv16u>(), r.ptr<Zorv16u>(), g.ptr<Zorv16u>(), b.ptr<Zorv16u>(), 19, 7,
                                p.img.pitch(), r.pitch(), ZORV_CHANNEL_SEQ_RGB, nullptr),
              ZORV_SUCCESS);
    std::vector<cv::Mat> planes;
    cv::split(p.mat, planes);
    EXPECT_TRUE(sameMat(toMat(r), planes[0]));
    EXPECT_TRUE(sameMat(toMat(b), planes[2]));
    ZorvImage back(19, 7, ZORV_16UC3);
    ASSERT_EQ(zorv_merge_16u_C3(r.ptr<Zorv16u>(), g.ptr<Zorv16u>(), b.ptr<Zorv16u>(), back.ptr<Zorv16u>(), 19, 7,
                                r.pitch(), back.pitch(), ZORV_CHANNEL_SEQ_RGB, nullptr),
              ZORV_SUCCESS);
    // Green was not compared above; it is covered here, since a wrong green plane would spoil the
    // merged image.
    EXPECT_TRUE(sameMat(toMat(back), p.mat));
    // A four-channel order is refused by the three-channel merge.
    EXPECT_EQ(zorv_merge_16u_C3(r.ptr<Zorv16u>(), g.ptr<Zorv16u>(), b.ptr<Zorv16u>(), back.ptr<Zorv16u>(), 19, 7,
                                r.pitch(), back.pitch(), ZORV_CHANNEL_SEQ_RGBA, nullptr),
              ZORV_NOT_SUPPORTED_MODE_ERROR);
}

}  // namespace

// A launch the device refuses (more rows than a grid can cover with 16 x 16
// blocks) runs nothing and is reported, not passed off as success.
TEST(SplitMergeLowLevel, RefusedLaunchIsReported) {
    ZorvImage packed(4, 1, ZORV_8UC3), r(4, 1, ZORV_8UC1), g(4, 1, ZORV_8UC1), b(4, 1, ZORV_8UC1);
    // 1048577 rows need 65537 blocks of 16, more than the 65535 CUDA allows in that grid
    // dimension. The images hold a single row, so the test depends on the launch never starting.
    const int tooManyRows = 65536 * 16 + 1;
    EXPECT_EQ(zorv_split_8u_C3(packed.ptr<Zorv8u>(), r.ptr<Zorv8u>(), g.ptr<Zorv8u>(), b.ptr<Zorv8u>(), 4,
                               tooManyRows, packed.pitch(), r.pitch(), ZORV_CHANNEL_SEQ_BGR, nullptr),
              ZORV_CUDA_KERNEL_EXECUTION_ERROR);
    EXPECT_EQ(zorv_merge_8u_C3(r.ptr<Zorv8u>(), g.ptr<Zorv8u>(), b.ptr<Zorv8u>(), packed.ptr<Zorv8u>(), 4,
                               tooManyRows, r.pitch(), packed.pitch(), ZORV_CHANNEL_SEQ_RGB, nullptr),
              ZORV_CUDA_KERNEL_EXECUTION_ERROR);
    zorv::rt::getLastError();
}
