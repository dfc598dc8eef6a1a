// Tone curves and lookup tables: gammaCorrect and logTransform against
// closed forms in double precision, LUT against cv::LUT, imageBinary against
// cv::threshold and the luminance formula, and the refusals of each.
#include <cmath>
#include <functional>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "colorTest.h"

namespace co = zorv::colorOperations;
using colortest::makeImage;
using colortest::makePair;
using colortest::sameMat;
using colortest::toMat;

namespace {

// ---------------------------------------------------------------- gamma

struct GammaCase {
    ZorvType type;
    int w, h, extraPitch;
    // The curve uses the exponent 1 / gamma. With gamma 0.5 the exponent is 2, so a 16-bit 1000
    // becomes 1000 * 1000 / 65535 = 15.26, truncated to 15.
    float gamma;
};
// Lets googletest print the case readably; it is found through the namespace of GammaCase.
void PrintTo(const GammaCase& c, std::ostream* os) { *os << zorvtest::typeName(c.type) << " " << c.w << "x" << c.h << " +" << c.extraPitch << " pitch, gamma " << c.gamma; }

class Gamma : public ::testing::TestWithParam<GammaCase> {};

// The single-precision power may differ from the exact one by a unit after
// truncation; 0 and the maximum sample are exact.
TEST_P(Gamma, MatchesPowerLaw) {
    const GammaCase k = GetParam();
    colortest::Pair p;
    makePair(p, k.type, k.w, k.h, k.extraPitch, 11);
    // Anything that is not 8 bits deep is taken as 16-bit, so the cases must keep to these two
    // depths.
    const double top = p.img.depth() == 8 ? 255.0 : 65535.0;
    // Make sure the extremes occur.
    cv::Mat flat = p.mat.reshape(1, 1);
    // reshape shares memory with p.mat, so these writes change p.mat itself. The element type of
    // at<> has to match the depth, hence the two branches.
    if (p.img.depth() == 8) {
        flat.at<Zorv8u>(0) = 0;
        flat.at<Zorv8u>(1) = 255;
    } else {
        flat.at<Zorv16u>(0) = 0;
        flat.at<Zorv16u>(1) = 65535;
    }
    // The image was filled before the extremes were planted. Without this second upload it would
    // differ from p.mat in the first two samples.
    zorvtest::put(p.img, p.mat.data);
    ZorvImage dst;
    makeImage(dst, k.type, k.w, k.h, k.extraPitch ? k.extraPitch + 32 : 0);
    ZorvStream stream(true);
    ASSERT_EQ(co::gammaCorrect(p.img, dst, k.gamma, stream), ZORV_SUCCESS);
    stream.sync();
    // One row with one channel lets a single loop visit every sample, whatever the channel count.
    cv::Mat got = toMat(dst).reshape(1, 1), src = p.mat.reshape(1, 1);
    cv::Mat gotD, srcD;
    got.convertTo(gotD, CV_64F);
    src.convertTo(srcD, CV_64F);
    int worst = 0;
    for (int i = 0; i < srcD.cols; ++i) {
        const double v = srcD.at<double>(i);
        // floor stands for the truncation to an integer sample. Both sides are then whole numbers,
        // and the limit of 1 below means one grey level.
        const double ref = std::floor(top * std::pow(v / top, 1.0 / k.gamma));
        const int diff = static_cast<int>(std::fabs(gotD.at<double>(i) - ref));
        worst = std::max(worst, diff);
    }
    EXPECT_LE(worst, 1);
    // Samples 0 and 1 are the planted extremes. They get no tolerance: black must stay black and
    // the maximum must not drop by one.
    EXPECT_EQ(gotD.at<double>(0), 0.0);
    EXPECT_EQ(gotD.at<double>(1), top);
    EXPECT_TRUE(colortest::paddingIntact(dst));
}

INSTANTIATE_TEST_SUITE_P(Types, Gamma,
                         ::testing::Values(GammaCase{ZORV_8UC1, 17, 3, 0, 2.2f}, GammaCase{ZORV_8UC3, 97, 61, 20, 0.45f},
                                           GammaCase{ZORV_16UC1, 97, 61, 6, 1.8f},
                                           GammaCase{ZORV_16UC3, 33, 9, 0, 0.5f}));

TEST(GammaCorrect, Refusals) {
    ZorvStream stream;
    ZorvImage none, dst;
    EXPECT_EQ(co::gammaCorrect(none, dst, 2.2f, stream), ZORV_IMAGE_NOT_INITIALIZED);
    ZorvImage f(5, 4, ZORV_32FC1);
    EXPECT_EQ(co::gammaCorrect(f, dst, 2.2f, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(dst.type(), ZORV_32FC1);   // created before the dispatch refused
    // Each destination has the right size and differs from the source in one property only, so
    // each call tests one check.
    ZorvImage src(5, 4, ZORV_8UC3), wrongChannels(5, 4, ZORV_8UC1), wrongDepth(5, 4, ZORV_16UC3);
    EXPECT_EQ(co::gammaCorrect(src, wrongChannels, 2.2f, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(co::gammaCorrect(src, wrongDepth, 2.2f, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
}

// ---------------------------------------------------------------- log

struct LogCase {
    ZorvType type;
    int w, h, extraPitch;
};
void PrintTo(const LogCase& c, std::ostream* os) { *os << zorvtest::typeName(c.type) << " " << c.w << "x" << c.h << " +" << c.extraPitch << " pitch"; }

class Log : public ::testing::TestWithParam<LogCase> {};

// c ln(1 + v) through log2 and a six-digit ln 2 (relative error 2.6e-7) and
// single-precision rounding: within 2e-6 relative.
TEST_P(Log, MatchesNaturalLog) {
    const LogCase k = GetParam();
    colortest::Pair p;
    makePair(p, k.type, k.w, k.h, k.extraPitch, 5);
    if (p.img.depth() == 32) {
        // Samples of -1 or less have no logarithm. The changed matrix is uploaded again so that
        // the image and the reference use the same values.
        p.mat = cv::abs(p.mat);   // 1 + v > 0
        zorvtest::put(p.img, p.mat.data);
    }
    const float c = 3.5f;
    // Left empty so that the call chooses the type: float samples with the source's channel count,
    // for integer sources too.
    ZorvImage dst;
    ZorvStream stream(true);
    ASSERT_EQ(co::logTransform(p.img, dst, c, stream), ZORV_SUCCESS);
    EXPECT_EQ(dst.depth(), 32);
    EXPECT_EQ(dst.channels(), p.img.channels());
    stream.sync();
    cv::Mat got = toMat(dst).reshape(1, 1), srcD;
    p.mat.reshape(1, 1).convertTo(srcD, CV_64F);
    double worst = 0.0;
    for (int i = 0; i < srcD.cols; ++i) {
        const double ref = c * std::log1p(srcD.at<double>(i));
        // The small term avoids 0 / 0 where v is 0 and the reference is 0. It also makes zero
        // strict: an error of 1e-7 there would count as 1e23, so only an exact 0 passes.
        worst = std::max(worst, std::fabs(got.at<float>(i) - ref) / (std::fabs(ref) + 1e-30));
    }
    EXPECT_LT(worst, 2e-6);
}

INSTANTIATE_TEST_SUITE_P(Types, Log,
                         ::testing::Values(LogCase{ZORV_8UC1, 17, 3, 0}, LogCase{ZORV_8UC3, 97, 61, 13},
                                           LogCase{ZORV_16UC1, 33, 17, 0}, LogCase{ZORV_16UC3, 17, 3, 4},
                                           LogCase{ZORV_32FC1, 97, 61, 8}, LogCase{ZORV_32FC3, 17, 3, 0}));

// Float results never land in a 32-bit integer image of the same depth and
// channel count: every colour operation with a float path refuses one and
// leaves it as it was.
TEST(FloatResults, IntegerDestinationsOfTheSameDepthAreRefused) {
    ZorvStream stream;
    // Three rows of four, an identity with a zero last column: a valid argument, so that only the
    // destination can cause the refusal.
    float mix[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    // Gives operations with different signatures one call shape for the loop below. The lambdas
    // hold stream and mix by reference, so they must not outlive this test.
    struct Op {
        const char* name;
        ZorvType src, dst;
        std::function<ZorvStatus(const ZorvImage&, ZorvImage&)> run;
    };
    const Op ops[] = {
        {"logTransform", ZORV_8UC3, ZORV_32SC3, [&](auto& s, auto& d) { return co::logTransform(s, d, 1.f, stream); }},
        {"rgb2gray", ZORV_32FC3, ZORV_32SC1, [&](auto& s, auto& d) { return co::rgb2gray(s, d, stream); }},
        {"rgb2grayWeights", ZORV_32FC3, ZORV_32SC1,
         [&](auto& s, auto& d) { return co::rgb2gray(s, d, ZorvScalar(1, 1, 1), stream); }},
        {"channelMix", ZORV_32FC3, ZORV_32SC3, [&](auto& s, auto& d) { return co::channelMix(s, d, mix, stream); }},
        {"rgb2ycbcr", ZORV_32FC3, ZORV_32SC3, [&](auto& s, auto& d) { return co::rgb2ycbcr(s, d, stream); }},
        {"ycbcr2rgb", ZORV_32FC3, ZORV_32SC3, [&](auto& s, auto& d) { return co::ycbcr2rgb(s, d, stream); }},
        {"rgb2hsv", ZORV_32FC3, ZORV_32SC3, [&](auto& s, auto& d) { return co::rgb2hsv(s, d, stream); }},
        {"Lab2rgb", ZORV_32FC3, ZORV_32SC3, [&](auto& s, auto& d) { return co::Lab2rgb(s, d, stream); }},
        {"channelSplit", ZORV_32FC3, ZORV_32SC1,
         [&](auto& s, auto& d) {
             // Only the red plane is an integer image. The other two start empty and are dropped
             // after the call.
             ZorvImage g, b;
             return co::channelSplit(s, d, g, b, stream);
         }},
    };
    for (const Op& op : ops) {
        // The source is never filled, because a refused call has no result that could depend on
        // it.
        ZorvImage src(3, 2, op.src), dst(3, 2, op.dst);
        // 3 x 2 pixels make 6, times the channels: 6 samples for the gray and plane results, 18
        // for the others.
        const std::size_t n = static_cast<std::size_t>(6) * dst.channels();
        zorvtest::put(dst, std::vector<Zorv32s>(n, 7).data());
        EXPECT_EQ(op.run(src, dst), ZORV_NOT_SUPPORTED_MODE_ERROR) << op.name;
        // The status alone is not enough: the sevens must survive, which shows that nothing was
        // written before the refusal. EXPECT lets the loop go on to the remaining operations.
        EXPECT_EQ(zorvtest::get<Zorv32s>(dst), std::vector<Zorv32s>(n, 7)) << op.name;
    }
}

TEST(LogTransform, EdgesAndRefusals) {
    ZorvStream stream;
    ZorvImage u8(2, 1, ZORV_8UC1), u16(2, 1, ZORV_16UC1);
    // The ends of each range. 1 + v has to be formed in a wider type than the sample, as 255 + 1
    // would wrap to 0 in 8 bits; the expected results are ln 256 = 5.545 and ln 65536 = 11.09.
    const Zorv8u a[] = {0, 255};
    const Zorv16u b[] = {0, 65535};
    zorvtest::put(u8, a);
    zorvtest::put(u16, b);
    ZorvImage d8, d16;
    ASSERT_EQ(co::logTransform(u8, d8, 1.0f, stream), ZORV_SUCCESS);
    ASSERT_EQ(co::logTransform(u16, d16, 1.0f, stream), ZORV_SUCCESS);
    const std::vector<float> r8 = zorvtest::get<float>(d8), r16 = zorvtest::get<float>(d16);
    EXPECT_EQ(r8[0], 0.0f);
    EXPECT_NEAR(r8[1], std::log(256.0), 1e-5);
    EXPECT_EQ(r16[0], 0.0f);
    EXPECT_NEAR(r16[1], std::log(65536.0), 2e-5);

    // wrong8 has the right size but cannot hold float results; wrongSize has the right type but is
    // one pixel too wide.
    ZorvImage none, dst, wrong8(2, 1, ZORV_8UC1), wrongSize(3, 1, ZORV_32FC1);
    EXPECT_EQ(co::logTransform(none, dst, 1.0f, stream), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(co::logTransform(u8, wrong8, 1.0f, stream), ZORV_DEPTH_NOT_SUPPORTED_ERROR);
    EXPECT_EQ(co::logTransform(u8, wrongSize, 1.0f, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    // A 32-bit integer image has the depth but would receive float bits.
    for (const ZorvType t : {ZORV_32SC1, ZORV_32SC3}) {
        ZorvImage src(2, 1, t == ZORV_32SC1 ? ZORV_8UC1 : ZORV_8UC3), ints(2, 1, t);
        // Six values are enough for both types: two pixels of three channels use all of them, two
        // of one channel use the first two.
        zorvtest::put(ints, std::vector<Zorv32s>(6, 7).data());
        EXPECT_EQ(co::logTransform(src, ints, 1.0f, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
        for (Zorv32s v : zorvtest::get<Zorv32s>(ints)) EXPECT_EQ(v, 7);
    }
    // A two-channel source is reported with the depth error, and only after the destination was
    // created as two-channel float.
    ZorvImage two(4, 4, ZORV_8UC2);
    EXPECT_EQ(co::logTransform(two, dst, 1.0f, stream), ZORV_DEPTH_NOT_SUPPORTED_ERROR);
    EXPECT_EQ(dst.type(), ZORV_32FC2);
}

// ---------------------------------------------------------------- LUT

cv::Mat randomTable(int cvType, int cols, unsigned seed) {
    cv::Mat t(1, cols, cvType);
    cv::RNG rng(seed);
    // The upper bound is exclusive, so 256 and 65536 still allow the largest sample. The fixed
    // seed makes the table the same in every run.
    rng.fill(t, cv::RNG::UNIFORM, 0, CV_MAT_DEPTH(cvType) == CV_8U ? 256 : 65536);
    return t;
}

ZorvImage tableImage(const cv::Mat& t) {
    // Only 8 and 16 bits are told apart; a table of any other depth would be uploaded as 16-bit.
    // The table is a single row, so t.data covers it without gaps.
    const int depth = t.depth() == CV_8U ? 8 : 16;
    ZorvImage img(t.cols, 1, depth, t.channels());
    zorvtest::put(img, t.data);
    return img;
}

struct LutCase {
    ZorvType srcType, tableType;
    int w, h, extraPitch;
};
void PrintTo(const LutCase& c, std::ostream* os) { *os << zorvtest::typeName(c.srcType) << " through a " << zorvtest::typeName(c.tableType) << " table, " << c.w << "x" << c.h << " +" << c.extraPitch << " pitch"; }

class Lut : public ::testing::TestWithParam<LutCase> {};

TEST_P(Lut, MatchesOpenCVLut) {
    const LutCase k = GetParam();
    colortest::Pair p;
    makePair(p, k.srcType, k.w, k.h, k.extraPitch, 9);
    int tDepth = 0, tCh = 0;
    zorv::getParameters(k.tableType, tDepth, tCh);
    const int entries = tDepth == 8 ? 256 : 65536;
    // A table must be entries times channels pixels wide. An 8UC3 table is thus 768 pixels of
    // three bytes, of which the reference below uses the first 768 bytes at most.
    const cv::Mat table = randomTable(CV_MAKETYPE(colortest::cvDepthOf(tDepth), tCh), entries * tCh, 4);
    ZorvImage mapping = tableImage(table);
    ZorvImage dst;
    makeImage(dst, k.srcType, k.w, k.h, k.extraPitch ? k.extraPitch + 8 : 0);
    ZorvStream stream(true);
    ASSERT_EQ(co::LUT(p.img, mapping, dst, stream), ZORV_SUCCESS);
    stream.sync();

    cv::Mat expected;
    if (tDepth == 16) {
        // The 16-bit reference is looked up sample by sample. The clone keeps p.mat unchanged, and
        // each value v is its own column index, up to 65535 in the last column.
        expected = p.mat.clone();
        expected.forEach<Zorv16u>([&](Zorv16u& v, const int*) { v = table.at<Zorv16u>(v); });
    } else if (tCh == 3 && p.mat.channels() == 3) {
        // Channel c of value v is byte 3v + c: pixel v of a 256-entry
        // three-channel table.
        cv::LUT(p.mat, cv::Mat(1, 256, CV_8UC3, table.data), expected);
    } else {
        // One table for every channel; a three-channel table read by a
        // one-channel source is a flat byte table.
        cv::LUT(p.mat, cv::Mat(1, 256, CV_8UC1, table.data), expected);
    }
    EXPECT_TRUE(sameMat(toMat(dst), expected));
    EXPECT_TRUE(colortest::paddingIntact(dst));
}

// All four pairings of one and three channels run at 8 bits. 16 bits has a single case, since
// three-channel 16-bit sources and tables are refused.
INSTANTIATE_TEST_SUITE_P(Tables, Lut,
                         ::testing::Values(LutCase{ZORV_8UC1, ZORV_8UC1, 97, 61, 0},
                                           LutCase{ZORV_8UC1, ZORV_8UC3, 17, 3, 30},
                                           LutCase{ZORV_8UC3, ZORV_8UC1, 97, 61, 5},
                                           LutCase{ZORV_8UC3, ZORV_8UC3, 33, 17, 0},
                                           LutCase{ZORV_16UC1, ZORV_16UC1, 97, 61, 14}));

TEST(LookupTable, IdentityReproducesTheSource) {
    colortest::Pair p;
    makePair(p, ZORV_8UC3, 41, 13, 0, 2);
    cv::Mat id(1, 256, CV_8UC1);
    // Entry v holds v, so an index off by one or a mixed-up channel changes the result.
    for (int v = 0; v < 256; ++v) id.at<Zorv8u>(v) = static_cast<Zorv8u>(v);
    ZorvImage mapping = tableImage(id), dst;
    ASSERT_EQ(co::LUT(p.img, mapping, dst, ZorvStream()), ZORV_SUCCESS);
    EXPECT_EQ(dst.type(), ZORV_8UC3);
    EXPECT_TRUE(sameMat(toMat(dst), p.mat));
}

TEST(LookupTable, Refusals) {
    ZorvStream stream;
    ZorvImage src8(9, 4, ZORV_8UC1), src16(9, 4, ZORV_16UC1), src16c3(9, 4, ZORV_16UC3), dst, none;
    ZorvImage t8(256, 1, ZORV_8UC1);
    EXPECT_EQ(co::LUT(none, t8, dst, stream), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(co::LUT(src8, none, dst, stream), ZORV_IMAGE_NOT_INITIALIZED);
    // Each table breaks the shape rule in one way: two rows, one entry short, three channels but
    // 256 wide instead of 768, one 16-bit entry short, or float samples.
    const ZorvImage badTables[] = {ZorvImage(256, 2, ZORV_8UC1), ZorvImage(255, 1, ZORV_8UC1),
                                   ZorvImage(256, 1, ZORV_8UC3), ZorvImage(65535, 1, ZORV_16UC1),
                                   ZorvImage(256, 1, ZORV_32FC1)};
    for (const ZorvImage& t : badTables) EXPECT_EQ(co::LUT(src8, t, dst, stream), ZORV_INVALID_ARG_ERROR);
    // Both widths are right for their channel counts (196608 is 3 * 65536), so the refusals below
    // come from how table and source combine.
    ZorvImage t16(65536, 1, ZORV_16UC1), t16c3(196608, 1, ZORV_16UC3);
    EXPECT_EQ(co::LUT(src8, t16, dst, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_FALSE(dst.isInitialized());
    EXPECT_EQ(co::LUT(src16c3, t16, dst, stream), ZORV_TYPE_NOT_SUPPORTED_ERROR);
    EXPECT_EQ(dst.type(), ZORV_16UC3);   // created before the dispatch refused
    // A new destination is needed, because dst now holds a three-channel image from the call
    // before.
    ZorvImage dst2;
    EXPECT_EQ(co::LUT(src16, t16c3, dst2, stream), ZORV_INVALID_ARG_ERROR);
    ZorvImage wrongType(9, 4, ZORV_8UC3);
    EXPECT_EQ(co::LUT(src8, t8, wrongType, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
}

// ---------------------------------------------------------------- imageBinary

TEST(ImageBinary, OneChannelMatchesThreshold) {
    colortest::Pair p;
    makePair(p, ZORV_8UC1, 97, 61, 11, 8);
    // Covers thresholds below 0 and above 1, both ends of the range, and values between them.
    for (float t : {-0.5f, 0.0f, 0.3f, 0.6f, 1.0f, 4.0f}) {
        ZorvImage dst;
        makeImage(dst, ZORV_8UC1, 97, 61, 3);
        ZorvStream stream(true);
        ASSERT_EQ(co::imageBinary(p.img, dst, t, stream), ZORV_SUCCESS);
        stream.sync();
        const float clamped = t < 0.f ? 0.f : (t > 1.f ? 1.f : t);
        // The fraction is cut to a whole level: 0.3 gives 76.5, so 76. cv::threshold passes v >
        // limit, hence level - 1. Level 0 gives a limit of -1, which every sample passes.
        const int level = static_cast<int>(clamped * 255.0f);
        cv::Mat expected;
        cv::threshold(p.mat, expected, level - 1, 255, cv::THRESH_BINARY);   // v >= level
        EXPECT_TRUE(sameMat(toMat(dst), expected)) << "threshold " << t;
        EXPECT_TRUE(colortest::paddingIntact(dst));
    }
}

// Runs one pixel, given in storage order, and returns its result. EXPECT is used because
// googletest's ASSERT needs a function returning void, so a failed call still goes on to read dst.
Zorv8u binaryOf(Zorv8u c0, Zorv8u c1, Zorv8u c2, ZorvChannelSeq seq, float threshold) {
    ZorvImage src(1, 1, ZORV_8UC3), dst;
    const Zorv8u px[] = {c0, c1, c2};
    zorvtest::put(src, px);
    src.setChannelSequence(seq);
    EXPECT_EQ(co::imageBinary(src, dst, threshold, ZorvStream()), ZORV_SUCCESS);
    EXPECT_EQ(dst.type(), ZORV_8UC1);
    return zorvtest::get<Zorv8u>(dst)[0];
}

// R 100, G 200, B 50: luminance 153.5, truncated to 153.
TEST(ImageBinary, LuminanceOfEachOrder) {
    // 0.6 gives level 153, which 153 just reaches. 0.61 gives 155, which it misses. The BGR lines
    // store the same colour the other way round and must agree.
    EXPECT_EQ(binaryOf(100, 200, 50, ZORV_CHANNEL_SEQ_RGB, 0.6f), 255);
    EXPECT_EQ(binaryOf(100, 200, 50, ZORV_CHANNEL_SEQ_RGB, 0.61f), 0);
    EXPECT_EQ(binaryOf(50, 200, 100, ZORV_CHANNEL_SEQ_BGR, 0.6f), 255);
    EXPECT_EQ(binaryOf(50, 200, 100, ZORV_CHANNEL_SEQ_BGR, 0.61f), 0);
    // A negative threshold clamps to level 0, so even black passes.
    EXPECT_EQ(binaryOf(0, 0, 0, ZORV_CHANNEL_SEQ_BGR, -1.0f), 255);
    // Red is 254 here: the luminance 254.7 is truncated to 254 and misses level 255.
    EXPECT_EQ(binaryOf(255, 255, 254, ZORV_CHANNEL_SEQ_BGR, 1.0f), 0);
    // 7 clamps to 1, level 255. White passes only if its weighted sum does not fall below 255
    // before truncation.
    EXPECT_EQ(binaryOf(255, 255, 255, ZORV_CHANNEL_SEQ_BGR, 7.0f), 255);
}

TEST(ImageBinary, ThreeChannelsWithPitches) {
    colortest::Pair p;
    makePair(p, ZORV_8UC3, 97, 61, 17, 12);
    // Makes v[0] the red sample in the reference loop; in BGR the weights 0.3 and 0.11 would have
    // to change places.
    p.img.setChannelSequence(ZORV_CHANNEL_SEQ_RGB);
    ZorvImage dst;
    makeImage(dst, ZORV_8UC1, 97, 61, 50);
    ASSERT_EQ(co::imageBinary(p.img, dst, 0.5f, ZorvStream()), ZORV_SUCCESS);
    const cv::Mat got = toMat(dst);
    int wrong = 0;
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 97; ++x) {
            const cv::Vec3b v = p.mat.at<cv::Vec3b>(y, x);
            // Kept in single precision on purpose of the cut to int: near a whole number, a double
            // sum could truncate to a different level.
            const int lum = static_cast<int>(0.3f * v[0] + 0.59f * v[1] + 0.11f * v[2]);
            // 0.5 * 255 is 127.5, cut to 127. Mismatches are counted, so a bad result gives one
            // failure instead of one for each pixel.
            wrong += got.at<Zorv8u>(y, x) != (lum >= 127 ? 255 : 0);
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(colortest::paddingIntact(dst));
}

TEST(ImageBinary, Refusals) {
    ZorvStream stream;
    ZorvImage none, dst, src3(4, 4, ZORV_8UC3), three(4, 4, ZORV_8UC3), other(4, 5, ZORV_8UC1);
    EXPECT_EQ(co::imageBinary(none, dst, 0.5f, stream), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(co::imageBinary(src3, three, 0.5f, stream), ZORV_CHANNEL_NOT_SUPPORTED_ERROR);
    EXPECT_EQ(co::imageBinary(src3, other, 0.5f, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    ZorvImage u16(4, 4, ZORV_16UC1);
    // The empty destination is created with the source's 16-bit type before the depth is refused.
    EXPECT_EQ(co::imageBinary(u16, dst, 0.5f, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(dst.type(), ZORV_16UC1);
    // Comes last because it spoils src3 for the checks above. d2 is new, as dst is by now a 16-bit
    // image and could be refused for that instead.
    src3.setChannelSequence(ZORV_CHANNEL_SEQ_LUMINANCE);
    ZorvImage d2;
    EXPECT_EQ(co::imageBinary(src3, d2, 0.5f, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
}

}  // namespace
