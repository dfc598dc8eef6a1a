// Bayer demosaicing against synthetic scenes with known colours.
//
// A scene whose channels are affine in x and y is reproduced exactly by
// both methods away from the border: every bilinear average of symmetric
// neighbours of an affine field is its centre value, and the gradient
// corrections of the high-quality kernels are discrete Laplacians of an
// affine field, which vanish.
#include <ostream>

#include "colorTest.h"

namespace co = zorv::colorOperations;
using colortest::toMat;

namespace {

enum { B = 0, G = 1, R = 2 };

// Colour (output channel) of pixel (x, y) under a pattern, from the table of
// patterns: the 2 x 2 cell read row by row.
int siteColour(ZorvBayerSeq seq, int x, int y) {
    static const int bggr[4] = {B, G, G, R}, gbrg[4] = {G, B, R, G}, grbg[4] = {G, R, B, G}, rggb[4] = {R, G, G, B};
    const int i = (y & 1) * 2 + (x & 1);
    switch (seq) {
        case ZORV_BAYER_BGGR:
        case ZORV_BAYER_BGGR_HQ: return bggr[i];
        case ZORV_BAYER_GBRG:
        case ZORV_BAYER_GBRG_HQ: return gbrg[i];
        case ZORV_BAYER_GRBG:
        case ZORV_BAYER_GRBG_HQ: return grbg[i];
        default: return rggb[i];
    }
}

bool highQuality(ZorvBayerSeq seq) { return seq >= ZORV_BAYER_BGGR_HQ; }

// Scene value of channel c at (x, y): affine, kept inside [0, 255 k].
int scene(int c, int x, int y, int k) {
    switch (c) {
        case B: return k * (10 + x + 5 * y);
        case G: return k * (240 - 2 * x - y);
        default: return k * (20 + 3 * x + 2 * y);
    }
}

template <typename T>
cv::Mat mosaicOf(ZorvBayerSeq seq, int w, int h, int k) {
    cv::Mat m(h, w, sizeof(T) == 1 ? CV_8UC1 : CV_16UC1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m.at<T>(y, x) = static_cast<T>(scene(siteColour(seq, x, y), x, y, k));
    return m;
}

struct SceneCase {
    ZorvBayerSeq seq;
    int depth;
};

void PrintTo(const SceneCase& c, std::ostream* os) { *os << "pattern" << c.seq << "_" << c.depth << "bit"; }

class BayerScene : public ::testing::TestWithParam<SceneCase> {};

template <typename T>
void checkScene(ZorvBayerSeq seq) {
    const int w = 37, h = 29, k = sizeof(T) == 1 ? 1 : 200;
    const cv::Mat mosaic = mosaicOf<T>(seq, w, h, k);
    ZorvImage src, dst;
    colortest::fromMat(mosaic, src, 10);
    colortest::allocImage(dst, w, h, sizeof(T) == 1 ? ZORV_8UC3 : ZORV_16UC3, 22);
    ZorvStream stream(true);
    ASSERT_EQ(ZORV_SUCCESS, co::demosaic(src, dst, seq, stream));
    stream.sync();
    const cv::Mat out = toMat(dst);
    const int margin = highQuality(seq) ? 2 : 1;
    int wrong = 0;
    for (int y = margin; y < h - margin; ++y)
        for (int x = margin; x < w - margin; ++x) {
            const T* p = out.ptr<T>(y) + 3 * x;
            for (int c = 0; c < 3; ++c) wrong += p[c] != scene(c, x, y, k);
        }
    EXPECT_EQ(0, wrong);
    // Every sample of the mosaic is its own colour in the output, border included.
    int own = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) own += out.ptr<T>(y)[3 * x + siteColour(seq, x, y)] != mosaic.at<T>(y, x);
    EXPECT_EQ(0, own);
}

TEST_P(BayerScene, AffineSceneIsReproduced) {
    const SceneCase sc = GetParam();
    if (sc.depth == 8)
        checkScene<Zorv8u>(sc.seq);
    else
        checkScene<Zorv16u>(sc.seq);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, BayerScene,
    ::testing::Values(SceneCase{ZORV_BAYER_BGGR, 8}, SceneCase{ZORV_BAYER_GBRG, 8}, SceneCase{ZORV_BAYER_GRBG, 8},
                      SceneCase{ZORV_BAYER_RGGB, 8}, SceneCase{ZORV_BAYER_BGGR_HQ, 8}, SceneCase{ZORV_BAYER_GRBG_HQ, 8},
                      SceneCase{ZORV_BAYER_RGGB_HQ, 8}, SceneCase{ZORV_BAYER_GBRG_HQ, 8}, SceneCase{ZORV_BAYER_BGGR, 16},
                      SceneCase{ZORV_BAYER_GBRG, 16}, SceneCase{ZORV_BAYER_GRBG, 16}, SceneCase{ZORV_BAYER_RGGB, 16},
                      SceneCase{ZORV_BAYER_BGGR_HQ, 16}, SceneCase{ZORV_BAYER_GRBG_HQ, 16},
                      SceneCase{ZORV_BAYER_RGGB_HQ, 16}, SceneCase{ZORV_BAYER_GBRG_HQ, 16}));

// ---------------------------------------------------------------- documented cases

std::vector<Zorv8u> run8(const cv::Mat& mosaic, ZorvBayerSeq seq, ZorvStatus* st = nullptr) {
    ZorvImage src, dst;
    colortest::fromMat(mosaic, src);
    ZorvStream stream;
    const ZorvStatus s = co::demosaic(src, dst, seq, stream);
    if (st) *st = s;
    EXPECT_EQ(ZORV_SUCCESS, s);
    return s == ZORV_SUCCESS ? zorvtest::get<Zorv8u>(dst) : std::vector<Zorv8u>();
}

TEST(BayerCases, UniformMosaicEverywhere) {
    for (int size : {16, 7}) {
        const cv::Mat m(size, size, CV_8UC1, cv::Scalar(93));
        for (ZorvBayerSeq seq : {ZORV_BAYER_GRBG, ZORV_BAYER_GBRG_HQ}) {
            EXPECT_EQ(std::vector<Zorv8u>(size * size * 3, 93), run8(m, seq)) << size << " " << seq;
        }
    }
}

// Red sites 200, blue 50, green 100 in an RGGB layout.
cv::Mat threeLevels(int w, int h) {
    cv::Mat m(h, w, CV_8UC1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int c = siteColour(ZORV_BAYER_RGGB, x, y);
            m.at<Zorv8u>(y, x) = c == R ? 200 : c == B ? 50 : 100;
        }
    return m;
}

TEST(BayerCases, PatternNamesBlueAndRed) {
    const int w = 12, h = 10;
    const cv::Mat m = threeLevels(w, h);
    const std::vector<Zorv8u> rggb = run8(m, ZORV_BAYER_RGGB), bggr = run8(m, ZORV_BAYER_BGGR);
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            const int i = 3 * (y * w + x);
            ASSERT_EQ((std::vector<Zorv8u>{50, 100, 200}), std::vector<Zorv8u>(&rggb[i], &rggb[i] + 3)) << x << "," << y;
            ASSERT_EQ((std::vector<Zorv8u>{200, 100, 50}), std::vector<Zorv8u>(&bggr[i], &bggr[i] + 3)) << x << "," << y;
        }
    // A red site in column 0: its left neighbour reads the red sample itself.
    EXPECT_EQ(125, rggb[3 * (2 * w + 0) + 1]);
}

// At a red or blue site green takes all four neighbours when the sample two
// to the right is not smaller than the one two to the left, else only the
// upper and lower ones.
TEST(BayerCases, GreenDirectionRule) {
    cv::Mat m(12, 12, CV_8UC1, cv::Scalar(100));
    m.at<Zorv8u>(3, 4) = 10;    // N of the red site (4, 4)
    m.at<Zorv8u>(5, 4) = 30;    // S
    m.at<Zorv8u>(4, 3) = 200;   // W
    m.at<Zorv8u>(4, 5) = 200;   // E
    m.at<Zorv8u>(4, 6) = 50;    // two to the right, below the one two to the left
    std::vector<Zorv8u> out = run8(m, ZORV_BAYER_RGGB);
    EXPECT_EQ(20, out[3 * (4 * 12 + 4) + 1]);    // (10 + 30) / 2
    m.at<Zorv8u>(4, 6) = 100;                    // equal: all four
    out = run8(m, ZORV_BAYER_RGGB);
    EXPECT_EQ(110, out[3 * (4 * 12 + 4) + 1]);   // (10 + 30 + 200 + 200) / 4
}

// Next to a sharp vertical edge the gradient correction overshoots: red at
// (8, 5) computes 302.8 and blue at (7, 4) -47.8 (RGGB, 0 left of column 8,
// 255 from it); they are stored as 255 and 0.
TEST(BayerCases, HighQualityClampsOvershoot) {
    cv::Mat m(12, 16, CV_8UC1, cv::Scalar(0));
    m.colRange(8, 16).setTo(255);
    const std::vector<Zorv8u> out = run8(m, ZORV_BAYER_RGGB_HQ);
    EXPECT_EQ(255, out[3 * (5 * 16 + 8) + R]);
    EXPECT_EQ(0, out[3 * (4 * 16 + 7) + B]);
    EXPECT_EQ(31, out[3 * (4 * 16 + 7) + R]);    // 255 / 8, truncated
    EXPECT_EQ(223, out[3 * (4 * 16 + 8) + G]);   // 1785 / 8
}

TEST(BayerCases, SixteenBitMaximumFollowsDataBits) {
    const cv::Mat m(5, 6, CV_16UC1, cv::Scalar(5000));
    for (int bits : {12, 16}) {
        ZorvImage src, dst;
        colortest::fromMat(m, src);
        ASSERT_EQ(ZORV_SUCCESS, src.setDataBits(bits));
        ZorvStream stream;
        for (ZorvBayerSeq seq : {ZORV_BAYER_BGGR, ZORV_BAYER_RGGB_HQ}) {
            ASSERT_EQ(ZORV_SUCCESS, co::demosaic(src, dst, seq, stream));
            EXPECT_EQ(std::vector<Zorv16u>(90, bits == 12 ? 4095 : 5000), zorvtest::get<Zorv16u>(dst)) << bits;
        }
    }
}

TEST(BayerRefusals, CodesInOrder) {
    ZorvStream stream;
    ZorvImage empty, dst;
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, co::demosaic(empty, dst, ZORV_BAYER_RGGB, stream));
    ZorvImage c3(8, 8, ZORV_8UC3);
    EXPECT_EQ(ZORV_CHANNEL_NOT_SUPPORTED_ERROR, co::demosaic(c3, dst, ZORV_BAYER_RGGB, stream));
    ZorvImage src(8, 8, ZORV_8UC1), d1(8, 8, ZORV_8UC1), dn(8, 7, ZORV_8UC3), dd(8, 8, ZORV_16UC3);
    EXPECT_EQ(ZORV_CHANNEL_NOT_SUPPORTED_ERROR, co::demosaic(src, d1, ZORV_BAYER_RGGB, stream));
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, co::demosaic(src, dn, ZORV_BAYER_RGGB, stream));
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, co::demosaic(src, dd, ZORV_BAYER_RGGB, stream));
    for (int bad : {0, 9, -1}) {
        ZorvImage out;
        EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, co::demosaic(src, out, static_cast<ZorvBayerSeq>(bad), stream));
        EXPECT_EQ(ZORV_8UC3, out.type());   // created before the pattern is looked at
    }
    ZorvImage f(8, 8, ZORV_32FC1), fd;
    EXPECT_EQ(ZORV_DEPTH_NOT_SUPPORTED_ERROR, co::demosaic(f, fd, ZORV_BAYER_RGGB, stream));
    EXPECT_EQ(ZORV_32FC3, fd.type());
    // The lower-level functions.
    ZorvImage out(8, 8, ZORV_8UC3);
    EXPECT_EQ(ZORV_NULL_POINTER_ERROR, zorv_bayerToRgb_8u_C1(nullptr, out.ptr<Zorv8u>(), ZorvSize(8, 8), 64, 64,
                                                             ZORV_BAYER_RGGB, nullptr));
    EXPECT_EQ(ZORV_SIZE_ERROR, zorv_bayerToRgb_8u_C1(src.ptr<Zorv8u>(), out.ptr<Zorv8u>(), ZorvSize(0, 8),
                                                     src.pitch(), out.pitch(), ZORV_BAYER_RGGB, nullptr));
    EXPECT_EQ(ZORV_SIZE_ERROR, zorv_bayerToRgb_16u_C1(dd.ptr<Zorv16u>(), dd.ptr<Zorv16u>(), ZorvSize(8, 0), 64, 64,
                                                      ZORV_BAYER_RGGB, 16, nullptr));
}

// A grid the device refuses (more than 65535 rows of blocks) runs nothing
// and is reported.
TEST(BayerRefusals, RefusedLaunchIsReported) {
    const int h = 16 * 65536 + 1;
    ZorvImage src(1, h, ZORV_8UC1), dst;
    ZorvStream stream;
    EXPECT_EQ(ZORV_CUDA_KERNEL_EXECUTION_ERROR, co::demosaic(src, dst, ZORV_BAYER_BGGR, stream));
}

}  // namespace
