// The exported lower-level functions: each, called on images of one pitch
// with its documented argument order, gives what its public operation gives.
#include <functional>
#include <string>

#include "colorTest.h"

namespace co = zorv::colorOperations;
using colortest::toMat;

namespace {

// Pairs a lower-level function with its public operation behind two uniform signatures, so one
// test body can run them all. The lambdas absorb the differing argument lists. `lower` gets the
// raw stream handle, `upper` the stream object, and `type` selects the input the test generates.
struct LowCase {
    const char* name;
    ZorvType type;
    std::function<ZorvStatus(const ZorvImage&, ZorvImage&, zorvStream_t)> lower;
    std::function<ZorvStatus(const ZorvImage&, ZorvImage&, const ZorvStream&)> upper;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LowCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const LowCase& c, std::ostream* os) { *os << c.name << " " << zorvtest::typeName(c.type); }

// T cannot be deduced from the argument, so each entry spells it out, and it has to agree with the
// entry's `type`. The pointer is writable even from a const image, which lets one helper serve
// source and destination.
template <typename T>
T* p(const ZorvImage& img) {
    return img.ptr<T>();
}

// The public calls in the table name no channel order, so a match also shows that they behave as
// the lower functions do when given this one.
const ZorvChannelSeq kBGR = ZORV_CHANNEL_SEQ_BGR;
// Channel 0 averages channels 0 and 1, channel 1 is kept, and channel 2 is a quarter of channel 0
// plus three quarters of itself. Each row sums to 1 with no offset, so results stay within the
// input range and clamping plays no part.
const float kMix[12] = {0.5f, 0.5f, 0, 0, 0, 1, 0, 0, 0.25f, 0, 0.75f, 0};
const Zorv32f kMask[3] = {1, 2, 3};

// Check the position of height and pitch when adding an entry, because the functions do not agree
// on it. Both lambdas of an entry must also pass the same parameters, or the comparison means
// nothing.
const LowCase kCases[] = {
    {"yuv8", ZORV_8UC3,
     [](const ZorvImage& s, ZorvImage& d, zorvStream_t st) {
         // Here the pitch comes before the height. One pitch describes both images, which is why
         // the test insists that theirs are equal.
         return zorv_rgbToYuv_8u_C3(p<Zorv8u>(s), p<Zorv8u>(d), s.width(), s.pitch(), s.height(), kBGR, st);
     },
     [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) { return co::rgb2yuv(s, d, st); }},
    {"yuv16", ZORV_16UC3,
     [](const ZorvImage& s, ZorvImage& d, zorvStream_t st) {
         return zorv_rgbToYuv_16u_C3(p<Zorv16u>(s), p<Zorv16u>(d), s.width(), s.pitch(), s.height(), kBGR, st);
     },
     [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) { return co::rgb2yuv(s, d, st); }},
    {"rgb8", ZORV_8UC3,
     [](const ZorvImage& s, ZorvImage& d, zorvStream_t st) {
         return zorv_yuvToRgb_8u_C3(p<Zorv8u>(s), p<Zorv8u>(d), s.width(), s.pitch(), s.height(), kBGR, st);
     },
     [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) { return co::yuv2rgb(s, d, st); }},
    {"rgb16", ZORV_16UC3,
     [](const ZorvImage& s, ZorvImage& d, zorvStream_t st) {
         // The 16-bit function takes height before pitch, the reverse of its 8-bit counterpart
         // above.
         return zorv_yuvToRgb_16u_C3(p<Zorv16u>(s), p<Zorv16u>(d), s.width(), s.height(), s.pitch(), kBGR, st);
     },
     [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) { return co::yuv2rgb(s, d, st); }},
    {"ycbcr8", ZORV_8UC3,
     [](const ZorvImage& s, ZorvImage& d, zorvStream_t st) {
         return zorv_rgbToYCbCr_8u<3>(p<Zorv8u>(s), p<Zorv8u>(d), s.width(), s.height(), s.pitch(), kBGR, st);
     },
     [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) { return co::rgb2ycbcr(s, d, st); }},
    {"ycbcr16", ZORV_16UC3,
     [](const ZorvImage& s, ZorvImage& d, zorvStream_t st) {
         return zorv_rgbToYCbCr_16u<3>(p<Zorv16u>(s), p<Zorv16u>(d), s.width(), s.height(), s.pitch(), kBGR, st);
     },
     [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) { return co::rgb2ycbcr(s, d, st); }},
    {"ycbcr32", ZORV_32FC3,
     [](const ZorvImage& s, ZorvImage& d, zorvStream_t st) {
         return zorv_rgbToYCbCr_32f<3>(p<Zorv32f>(s), p<Zorv32f>(d), s.width(), s.height(), s.pitch(), kBGR, st);
     },
     [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) { return co::rgb2ycbcr(s, d, st); }},
    {"ycbcrInv16", ZORV_16UC3,
     [](const ZorvImage& s, ZorvImage& d, zorvStream_t st) {
         return zorv_YCbCr2rgb_16u<3>(p<Zorv16u>(s), p<Zorv16u>(d), s.width(), s.height(), s.pitch(), kBGR, st);
     },
     [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) { return co::ycbcr2rgb(s, d, st); }},
    {"ycbcrInv32", ZORV_32FC3,
     [](const ZorvImage& s, ZorvImage& d, zorvStream_t st) {
         return zorv_YCbCr2rgb_32f<3>(p<Zorv32f>(s), p<Zorv32f>(d), s.width(), s.height(), s.pitch(), kBGR, st);
     },
     [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) { return co::ycbcr2rgb(s, d, st); }},
    {"hsv8", ZORV_8UC3,
     [](const ZorvImage& s, ZorvImage& d, zorvStream_t st) {
         return zorv_rgbToHsv_8u_c3(p<Zorv8u>(s), p<Zorv8u>(d), s.width(), s.height(), s.pitch(), kBGR, st);
     },
     [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) { return co::rgb2hsv(s, d, st); }},
    {"hsvInv32", ZORV_32FC3,
     [](const ZorvImage& s, ZorvImage& d, zorvStream_t st) {
         // No channel order is passed, unlike in the other colour conversions of this table.
         return zorv_hsvToBgr_32f_c3(p<Zorv32f>(s), p<Zorv32f>(d), s.width(), s.height(), s.pitch(), st);
     },
     [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) { return co::hsv2rgb(s, d, st); }},
    {"lab8", ZORV_8UC3,
     [](const ZorvImage& s, ZorvImage& d, zorvStream_t st) {
         return zorv_rgbToLab_8u_C3(p<Zorv8u>(s), p<Zorv8u>(d), s.width(), s.pitch(), s.height(), kBGR, st);
     },
     [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) { return co::rgb2Lab(s, d, st); }},
    {"labInv32", ZORV_32FC3,
     [](const ZorvImage& s, ZorvImage& d, zorvStream_t st) {
         return zorv_LabToRgb_32f_C3(p<Zorv32f>(s), p<Zorv32f>(d), s.width(), s.pitch(), s.height(), kBGR, st);
     },
     [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) { return co::Lab2rgb(s, d, st); }},
    {"twist16", ZORV_16UC3,
     [](const ZorvImage& s, ZorvImage& d, zorvStream_t st) {
         // The cast is needed because the parameter is a pointer to non-const float. kMix itself
         // is const, so a callee that wrote through it would cause undefined behaviour.
         return zorv_colorTwist_16u(p<Zorv16u>(s), p<Zorv16u>(d), s.width(), s.height(), s.pitch(), 16,
                                    const_cast<float*>(kMix), st);
     },
     [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) {
         return co::channelMix(s, d, const_cast<float*>(kMix), st);
     }},
    {"border8", ZORV_8UC3,
     [](const ZorvImage& s, ZorvImage& d, zorvStream_t st) {
         // The values 2, 1, 3, 4 and the mask must stay the same as in the public call below.
         return zorv_borderMask_8u(p<Zorv8u>(s), p<Zorv8u>(d), s.width(), s.height(), s.pitch(), 2, 1, 3, 4, 3, kMask,
                                   st);
     },
     [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) { return co::borderMask(s, d, 2, 1, 3, 4, kMask, st); }},
    {"pick8", ZORV_8UC3,
     [](const ZorvImage& s, ZorvImage& d, zorvStream_t st) {
         return zorv_colorPick_8u_c3(p<Zorv8u>(s), p<Zorv8u>(d), s.width(), s.height(), s.pitch(), kBGR,
                                     ZORV_COLOR_GREEN, 20.f, st);
     },
     [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) { return co::colorPick(s, d, ZORV_COLOR_GREEN, 20.f, st); }},
    {"dehaze16", ZORV_16UC3,
     [](const ZorvImage& s, ZorvImage& d, zorvStream_t st) {
         // The three dehaze values come before the image size here; in the other entries the size
         // directly follows the pointers.
         return zorv_dehaze_16u(p<Zorv16u>(s), p<Zorv16u>(d), 65535, 60000, 65535, s.width(), s.height(), s.pitch(), st);
     },
     [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) { return co::dehaze(s, d, 65535, 60000, 65535, st); }},
};

class LowerLevel : public ::testing::TestWithParam<LowCase> {};

// Runs both functions of a case on the same random source, each into its own destination, and
// demands identical output. It shows agreement between the two, not that either is correct.
TEST_P(LowerLevel, MatchesThePublicOperation) {
    const LowCase& c = GetParam();
    const int w = 23, h = 9;
    // Types other than the two named fall through to float, so a case with a new type needs a
    // branch here and in the line below.
    const int cvType = c.type == ZORV_8UC3 ? CV_8UC3 : c.type == ZORV_16UC3 ? CV_16UC3 : CV_32FC3;
    const double top = c.type == ZORV_8UC3 ? 256 : c.type == ZORV_16UC3 ? 65536 : 1;
    const cv::Mat in = colortest::randomMat(w, h, cvType, 4, 0, top);
    // The lower functions receive only raw pointers and cannot allocate, so the destinations are
    // created at full size beforehand.
    ZorvImage src, viaLower(w, h, c.type), viaUpper(w, h, c.type);
    colortest::fromMat(in, src);
    // Both destinations start from the same bytes, so a sample that both functions leave unwritten
    // compares equal instead of exposing leftover memory.
    colortest::fillBytes(viaLower, 0);
    colortest::fillBytes(viaUpper, 0);
    // The lower call passes only the source pitch. If the destination's differed, rows would be
    // written at the wrong offsets, so the test stops before calling it.
    ASSERT_EQ(src.pitch(), viaLower.pitch());
    ZorvStream stream(true);
    // Both calls go to the same stream, so the single sync below covers them, and it has to come
    // before either result is read.
    ASSERT_EQ(ZORV_SUCCESS, c.lower(src, viaLower, static_cast<zorvStream_t>(stream.ptr())));
    ASSERT_EQ(ZORV_SUCCESS, c.upper(src, viaUpper, stream));
    stream.sync();
    EXPECT_EQ(0, colortest::maxDiff(toMat(viaUpper), toMat(viaLower)));
}

// The case name becomes the end of the test name, as in
// Functions/LowerLevel.MatchesThePublicOperation/yuv8. GoogleTest therefore needs the names to be
// unique and made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Functions, LowerLevel, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LowCase>& i) { return std::string(i.param.name); });

// The gray functions turn three channels into one and take a pitch for each image, so they do not
// fit the table's single-pitch form and are tested separately.
TEST(LowerLevelGray, TwoPitchesAndWeights) {
    const cv::Mat in = colortest::randomMat(19, 5, CV_16UC3, 2, 0, 65536);
    ZorvImage src, a, b;
    colortest::fromMat(in, src, 6);
    colortest::allocImage(a, 19, 5, ZORV_16UC1, 10);
    colortest::allocImage(b, 19, 5, ZORV_16UC1);
    ZorvStream stream;
    const zorvStream_t s = static_cast<zorvStream_t>(stream.ptr());
    // After the size come the source pitch and then the destination pitch. Each image reports its
    // own, so they need not be equal.
    ASSERT_EQ(ZORV_SUCCESS, zorv_colorToGray_16u_C3(src.ptr<Zorv16u>(), a.ptr<Zorv16u>(), 19, 5, src.pitch(), a.pitch(),
                                                    ZorvScalar(0.2, 0.3, 0.5), kBGR, s));
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2gray(src, b, ZorvScalar(0.2, 0.3, 0.5), stream));
    EXPECT_EQ(0, colortest::maxDiff(toMat(a), toMat(b)));
    // The second pair passes no weights, so the lower function and the public overload must agree
    // on their defaults. Both reuse the destinations of the weighted pair.
    ASSERT_EQ(ZORV_SUCCESS, zorv_rgbToGray_16u_C3(src.ptr<Zorv16u>(), a.ptr<Zorv16u>(), 19, 5, src.pitch(), a.pitch(),
                                                  kBGR, s));
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2gray(src, b, stream));
    EXPECT_EQ(0, colortest::maxDiff(toMat(a), toMat(b)));
}

}  // namespace
