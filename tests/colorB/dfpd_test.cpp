// Directional demosaicing against a direct host transcription of its three
// passes, synthetic scenes with known answers (a flat colour field, a
// uniform mosaic), the value limit of dataBits, and the refusals.
#include <cmath>

#include <opencv2/core.hpp>

#include "colorTest.h"

namespace co = zorv::colorOperations;
using colortest::makeImage;
using colortest::toMat;
using zorv::rt::Fault;

namespace {

// Colour of site (x, y): 0 blue, 1 green, 2 red, from the 2 x 2 cell of the
// pattern read row by row.
int colourAt(ZorvBayerSeq seq, int x, int y) {
    // The pattern value is used directly as the row index, so the table follows the numeric order
    // of ZorvBayerSeq and holds only for values 0 to 4. For row 4, {2, 1, 1, 0}, site (3, 2) gives
    // index 0 * 2 + 1 = 1, a green site.
    static const int cells[5][4] = {{1, 1, 1, 1}, {0, 1, 1, 2}, {1, 0, 2, 1}, {1, 2, 0, 1}, {2, 1, 1, 0}};
    return cells[seq][(y & 1) * 2 + (x & 1)];
}

// The three passes on the host; samples outside the mosaic read 0.
template <typename T>
cv::Mat reference(const cv::Mat& raw, ZorvBayerSeq seq, int dataBits) {
    const int W = raw.cols, H = raw.rows;
    // Largest storable value: 12 data bits give 4096 - 1 = 4095.
    const float top = static_cast<float>(static_cast<int>(std::pow(2.0f, static_cast<float>(dataBits))) - 1);
    auto s = [&](int x, int y) -> float {
        return (x < 0 || y < 0 || x >= W || y >= H) ? 0.0f : static_cast<float>(raw.at<T>(y, x));
    };
    // Clamps first, then truncates toward zero: with 12 bits, 4100 becomes 4095 and 74.9 becomes
    // 74. The lower clamp has to precede the cast, because converting a negative float to an
    // unsigned type is undefined.
    auto store = [&](float v) -> T { return static_cast<T>(v < 0.f ? 0.f : (v > top ? top : v)); };
    // Mean of the two neighbours in the row, corrected by a quarter of the second difference of
    // the site's own colour. It reads the raw mosaic up to two columns away, unclamped. With 150
    // on both sides and 220 at x - 2, x and x + 2, it gives 150 + 0 = 150.
    auto gH = [&](int x, int y) {
        return (s(x - 1, y) + s(x + 1, y)) / 2.0f + (2.0f * s(x, y) - s(x - 2, y) - s(x + 2, y)) / 4.0f;
    };
    auto gV = [&](int x, int y) {
        return (s(x, y - 1) + s(x, y + 1)) / 2.0f + (2.0f * s(x, y) - s(x, y - 2) - s(x, y + 2)) / 4.0f;
    };
    // Estimate minus raw sample at one site. It is meant to vary little along the direction in
    // which the estimate fits the scene.
    auto dH = [&](int x, int y) { return gH(x, y) - s(x, y); };
    auto dV = [&](int x, int y) { return gV(x, y) - s(x, y); };

    cv::Mat out(H, W, CV_MAKETYPE(cv::DataType<T>::depth, 3));
    // Holds 1 where the vertical estimate won. Green sites keep 0, and the third pass never looks
    // them up.
    cv::Mat vert(H, W, CV_8U, cv::Scalar(0));
    using Px = cv::Vec<T, 3>;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const T v = store(s(x, y));
            // All three channels start as the clamped raw sample. The later passes skip the
            // outermost rows and columns, so there channels 0 and 2 keep this value.
            out.at<Px>(y, x) = Px(v, v, v);
            if (colourAt(seq, x, y) == 1) continue;
            // Every offset is even, so all the sites compared have the same colour as (x, y). The
            // window is lopsided: dH(x + 4, y) itself reads two further, so the sum reaches x + 6
            // on the right but only x - 4 on the left.
            const float DH = std::fabs(dH(x - 2, y) - dH(x, y)) + std::fabs(dH(x, y) - dH(x + 2, y)) +
                             std::fabs(dH(x + 2, y) - dH(x + 4, y)) + std::fabs(dH(x, y - 2) - dH(x + 2, y - 2)) +
                             std::fabs(dH(x, y + 2) - dH(x + 2, y + 2));
            const float DV = std::fabs(dV(x, y - 2) - dV(x, y)) + std::fabs(dV(x, y) - dV(x, y + 2)) +
                             std::fabs(dV(x, y + 2) - dV(x, y + 4)) + std::fabs(dV(x - 2, y) - dV(x - 2, y + 2)) +
                             std::fabs(dV(x + 2, y) - dV(x + 2, y + 2));
            // The comparison is strict, so a tie counts as horizontal. The map and the green value
            // below must use the same test, or the third pass would interpolate along a direction
            // that the green did not come from.
            vert.at<Zorv8u>(y, x) = DV < DH;
            out.at<Px>(y, x)[1] = store(DV < DH ? gV(x, y) : gH(x, y));
        }
    // Later passes read the stored samples, already clamped and truncated, rather than the float
    // estimates; keeping fractions here would change the results.
    auto at = [&](int x, int y, int c) { return static_cast<float>(out.at<Px>(y, x)[c]); };
    // Second pass: red and blue at green sites. It writes only green sites and reads only
    // non-green neighbours, so working in place is independent of scan order. An image two pixels
    // wide or high has no interior and skips it.
    for (int y = 1; y < H - 1; ++y)
        for (int x = 1; x < W - 1; ++x) {
            if (colourAt(seq, x, y) != 1) continue;
            // The pattern repeats every two sites, so the left neighbour has the right one's
            // colour and the upper has the lower one's. At a green site one of qr and qc is red
            // and the other blue.
            const int qr = colourAt(seq, x - 1, y), qc = colourAt(seq, x, y - 1);
            const float g = at(x, y, 1);
            // Adds the mean colour difference of the two neighbours to the green here. With g =
            // 150 and neighbours of 220 with green 150, the result is 150 + (70 + 70) / 2 = 220.
            const float vr = g + ((at(x - 1, y, qr) - at(x - 1, y, 1)) + (at(x + 1, y, qr) - at(x + 1, y, 1))) / 2.0f;
            const float vc = g + ((at(x, y - 1, qc) - at(x, y - 1, 1)) + (at(x, y + 1, qc) - at(x, y + 1, 1))) / 2.0f;
            out.at<Px>(y, x)[qr] = store(vr);
            out.at<Px>(y, x)[qc] = store(vc);
        }
    // Third pass: the opposite colour at red and blue sites. It must follow the second, which
    // fills the channels it reads at the green neighbours. A neighbour on the border was not
    // filled and has three equal channels, so it contributes a difference of 0.
    for (int y = 1; y < H - 1; ++y)
        for (int x = 1; x < W - 1; ++x) {
            const int own = colourAt(seq, x, y);
            if (own == 1) continue;
            // Swaps blue (0) and red (2).
            const int miss = 2 - own;
            const bool v = vert.at<Zorv8u>(y, x) != 0;
            // Picks the two green neighbours along the direction recorded in the first pass: above
            // and below, or left and right.
            const int ax = v ? x : x - 1, ay = v ? y - 1 : y, bx = v ? x : x + 1, by = v ? y + 1 : y;
            out.at<Px>(y, x)[miss] =
                store(at(x, y, own) + ((at(ax, ay, miss) - at(ax, ay, own)) + (at(bx, by, miss) - at(bx, by, own))) / 2.0f);
        }
    return out;
}

struct DfpdCase {
    ZorvType type;
    ZorvBayerSeq seq;
    int w, h, srcExtra, dataBits;
};
void PrintTo(const DfpdCase& c, std::ostream* os) { *os << zorvtest::typeName(c.type) << " pattern " << static_cast<int>(c.seq) << " " << c.w << "x" << c.h << " +" << c.srcExtra << " pitch, " << c.dataBits << " bits"; }

class Dfpd : public ::testing::TestWithParam<DfpdCase> {};

// A smooth scene with edges, so that both directions get chosen.
cv::Mat scene(int depth, int w, int h, int dataBits, unsigned seed) {
    cv::Mat m(h, w, depth == 8 ? CV_8U : CV_16U);
    cv::RNG rng(seed);
    const double top = std::pow(2.0, dataBits) - 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The wave, the 9 x 7 tiles and the noise add at most 0.3 + 0.15 + 0.03 around 0.5, so
            // values stay within 0.02 to 0.98 of the top, about 5 to 249 for 8 bits.
            double v = 0.5 + 0.3 * std::sin(x * 0.7) * std::cos(y * 0.3) + ((x / 9 + y / 7) % 2 ? 0.15 : -0.15);
            v += rng.uniform(-0.03, 0.03);
            v = std::min(1.0, std::max(0.0, v)) * top;
            if (depth == 8) m.at<Zorv8u>(y, x) = static_cast<Zorv8u>(v);
            else m.at<Zorv16u>(y, x) = static_cast<Zorv16u>(v);
        }
    return m;
}

TEST_P(Dfpd, MatchesHostPasses) {
    const DfpdCase k = GetParam();
    const int depth = k.type == ZORV_8UC1 ? 8 : 16;
    // The scene is scaled by the type's depth, not by k.dataBits, so in the 10- and 12-bit cases
    // raw samples exceed the limit and the clamp in store() takes effect.
    const cv::Mat raw = scene(depth, k.w, k.h, depth, 3);   // samples over the whole type range
    ZorvImage src;
    makeImage(src, k.type, k.w, k.h, k.srcExtra);
    zorvtest::put(src, raw.data);
    // Cases at full depth leave the image's initial setting alone, so they also check that it acts
    // as the full type range.
    if (k.dataBits != depth) {
        ASSERT_EQ(src.setDataBits(k.dataBits), ZORV_SUCCESS);
    }
    ZorvImage dst;
    makeImage(dst, depth == 8 ? ZORV_8UC3 : ZORV_16UC3, k.w, k.h, 12);
    ZorvStream stream(true);
    ASSERT_EQ(co::demosaicDFPD(src, dst, k.seq, false, stream), ZORV_SUCCESS);
    stream.sync();
    const cv::Mat expected = depth == 8 ? reference<Zorv8u>(raw, k.seq, k.dataBits)
                                        : reference<Zorv16u>(raw, k.seq, k.dataBits);
    const cv::Mat got = toMat(dst);
    EXPECT_TRUE(colortest::sameMat(got, expected));
    if (k.dataBits < depth) {
        double hi = 0;
        // minMaxLoc needs a single channel, so the three are viewed as one wider row.
        cv::minMaxLoc(got.reshape(1), nullptr, &hi);
        EXPECT_LE(hi, std::pow(2.0, k.dataBits) - 1);
    }
    EXPECT_TRUE(colortest::paddingIntact(dst));
}

// Each pattern runs with both sample types. The 2 x 9 and 17 x 2 images have no interior and
// exercise the first pass alone; 17 x 3 has a single interior row.
INSTANTIATE_TEST_SUITE_P(Patterns, Dfpd,
                         ::testing::Values(DfpdCase{ZORV_8UC1, ZORV_BAYER_BGGR, 97, 61, 0, 8},
                                           DfpdCase{ZORV_8UC1, ZORV_BAYER_GBRG, 17, 3, 5, 8},
                                           DfpdCase{ZORV_8UC1, ZORV_BAYER_GRBG, 64, 33, 0, 8},
                                           DfpdCase{ZORV_8UC1, ZORV_BAYER_RGGB, 2, 9, 0, 8},
                                           DfpdCase{ZORV_16UC1, ZORV_BAYER_BGGR, 33, 17, 8, 16},
                                           DfpdCase{ZORV_16UC1, ZORV_BAYER_GBRG, 41, 29, 0, 12},
                                           DfpdCase{ZORV_16UC1, ZORV_BAYER_GRBG, 97, 61, 0, 10},
                                           DfpdCase{ZORV_16UC1, ZORV_BAYER_RGGB, 17, 2, 0, 16}));

// A field of one colour is reproduced exactly wherever no read that its
// values depend on leaves the image.
TEST(DfpdScene, FlatColourFieldIsExact) {
    // The direction choice reads up to 6 sites away, and the second and third passes add one each,
    // so 8 keeps everything inside: for x = 31, 31 + 8 = 39 is the last column.
    const int w = 40, h = 30, margin = 8;
    const int colour[3] = {40, 150, 220};   // blue, green, red
    for (ZorvBayerSeq seq : {ZORV_BAYER_BGGR, ZORV_BAYER_GBRG, ZORV_BAYER_GRBG, ZORV_BAYER_RGGB}) {
        cv::Mat raw(h, w, CV_8U);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) raw.at<Zorv8u>(y, x) = static_cast<Zorv8u>(colour[colourAt(seq, x, y)]);
        ZorvImage src(w, h, ZORV_8UC1), dst;
        zorvtest::put(src, raw.data);
        ASSERT_EQ(co::demosaicDFPD(src, dst, seq, true, ZorvStream()), ZORV_SUCCESS);
        EXPECT_EQ(dst.type(), ZORV_8UC3);
        EXPECT_EQ(dst.channelSeq(), ZORV_CHANNEL_SEQ_BGR);
        const cv::Mat got = toMat(dst);
        int wrong = 0;
        for (int y = margin; y < h - margin; ++y)
            for (int x = margin; x < w - margin; ++x)
                for (int c = 0; c < 3; ++c) wrong += got.at<cv::Vec3b>(y, x)[c] != colour[c];
        EXPECT_EQ(wrong, 0) << "pattern " << seq;
    }
}

TEST(DfpdScene, UniformMosaicAndTheBorder) {
    const int w = 24, h = 20, k = 100;
    ZorvImage src(w, h, ZORV_8UC1), dst;
    ASSERT_EQ(src.set(static_cast<double>(k), ZorvStream()), ZORV_SUCCESS);
    ASSERT_EQ(co::demosaicDFPD(src, dst, ZORV_BAYER_RGGB, false, ZorvStream()), ZORV_SUCCESS);
    const cv::Mat got = toMat(dst);
    // Away from the border both estimates give (k + k) / 2 + (2k - k - k) / 4 = k, and all colour
    // differences are 0.
    for (int y = 8; y < h - 8; ++y)
        for (int x = 8; x < w - 8; ++x) ASSERT_EQ(got.at<cv::Vec3b>(y, x), cv::Vec3b(k, k, k)) << x << "," << y;
    // The corner (0, 0) is a red site: both estimates see the zeros outside,
    // (0 + k) / 2 + (2k - 0 - k) / 4 = 0.75 k, and the border keeps the raw
    // sample in channels 0 and 2.
    EXPECT_EQ(got.at<cv::Vec3b>(0, 0), cv::Vec3b(k, 75, k));
    ZorvImage again, refined;
    ASSERT_EQ(co::demosaicDFPD(src, again, ZORV_BAYER_RGGB, false, ZorvStream()), ZORV_SUCCESS);
    ASSERT_EQ(co::demosaicDFPD(src, refined, ZORV_BAYER_RGGB, true, ZorvStream()), ZORV_SUCCESS);
    // Compares whole images, so the border must also agree for both values of the flag.
    EXPECT_TRUE(colortest::sameMat(toMat(again), toMat(refined)));
}

TEST(DfpdChecks, Refusals) {
    ZorvStream stream;
    ZorvImage none, dst, src(8, 8, ZORV_8UC1);
    EXPECT_EQ(co::demosaicDFPD(none, dst, ZORV_BAYER_BGGR, false, stream), ZORV_IMAGE_NOT_INITIALIZED);
    ZorvImage rgb(8, 8, ZORV_8UC3);
    EXPECT_EQ(co::demosaicDFPD(rgb, dst, ZORV_BAYER_BGGR, false, stream), ZORV_CHANNEL_NOT_SUPPORTED_ERROR);
    // Each destination differs from what the call needs in one property: channel count, width or
    // depth.
    ZorvImage four(8, 8, ZORV_8UC4), wide(9, 8, ZORV_8UC3), deep(8, 8, ZORV_16UC3);
    EXPECT_EQ(co::demosaicDFPD(src, four, ZORV_BAYER_BGGR, false, stream), ZORV_CHANNEL_NOT_SUPPORTED_ERROR);
    EXPECT_EQ(co::demosaicDFPD(src, wide, ZORV_BAYER_BGGR, false, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(co::demosaicDFPD(src, deep, ZORV_BAYER_BGGR, false, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    for (ZorvBayerSeq seq : {ZORV_BAYER_BLANK, ZORV_BAYER_RGGB_HQ, ZORV_BAYER_BGGR_HQ}) {
        // A fresh image per pattern, so the type checked below can only come from this call.
        ZorvImage d;
        EXPECT_EQ(co::demosaicDFPD(src, d, seq, false, stream), ZORV_INVALID_ARG_ERROR);
        EXPECT_EQ(d.type(), ZORV_8UC3);   // created before the pattern was looked at
    }
    ZorvImage f(8, 8, ZORV_32FC1), df;
    EXPECT_EQ(co::demosaicDFPD(f, df, ZORV_BAYER_BGGR, false, stream), ZORV_DEPTH_NOT_SUPPORTED_ERROR);
    EXPECT_EQ(df.type(), ZORV_32FC3);
}

// The exported passes read the mosaic with the border rule whatever ran
// before them: the same mosaic gives the same result before and after a
// public call (each call brings its own sampling view).
TEST(DfpdChecks, LowerLevelReadsDoNotDependOnEarlierCalls) {
    const int w = 13, h = 9;
    const cv::Mat raw8 = scene(8, w, h, 8, 5), raw16 = scene(16, w, h, 12, 5);
    ZorvImage s8, s16;
    makeImage(s8, ZORV_8UC1, w, h, 3);
    makeImage(s16, ZORV_16UC1, w, h, 6);
    zorvtest::put(s8, raw8.data);
    zorvtest::put(s16, raw16.data);
    // Builds new destinations on each run, prefilled with 0xEE, so the second run cannot pass on
    // samples left by the first.
    const auto lowerLevel = [&]() {
        ZorvImage d8, d16;
        makeImage(d8, ZORV_8UC3, w, h, 0);
        makeImage(d16, ZORV_16UC3, w, h, 0);
        EXPECT_EQ(zorv_demosaic_DFPD_simple_8u_fast<ZORV_BAYER_RGGB>(s8.ptr<Zorv8u>(), d8.ptr<Zorv8u>(), w, h,
                                                                     s8.pitch(), d8.pitch(), 8, nullptr),
                  ZORV_SUCCESS);
        EXPECT_EQ(zorv_demosaic_DFPD_simple_16u_fast<ZORV_BAYER_GBRG>(s16.ptr<Zorv16u>(), d16.ptr<Zorv16u>(), w, h,
                                                                      s16.pitch(), d16.pitch(), 12, nullptr),
                  ZORV_SUCCESS);
        return std::make_pair(toMat(d8), toMat(d16));
    };
    const auto before = lowerLevel();
    // Checked against the host passes first; otherwise two equally wrong runs would compare equal.
    EXPECT_TRUE(colortest::sameMat(before.first, reference<Zorv8u>(raw8, ZORV_BAYER_RGGB, 8)));
    EXPECT_TRUE(colortest::sameMat(before.second, reference<Zorv16u>(raw16, ZORV_BAYER_GBRG, 12)));
    ZorvImage any;
    ASSERT_EQ(co::demosaicDFPD(s8, any, ZORV_BAYER_BGGR, false, ZorvStream()), ZORV_SUCCESS);
    setAllBorderMode2();
    const auto after = lowerLevel();
    EXPECT_TRUE(colortest::sameMat(after.first, before.first));
    EXPECT_TRUE(colortest::sameMat(after.second, before.second));
}

class DfpdFaults : public zorvtest::Specialised {};

// The decision map belongs to the generic three-kernel form; the CPU
// backend's single pass has none (colorA's DfpdSinglePass).
TEST_F(DfpdFaults, DecisionMapThatCannotBeAllocated) {
    zorv::rt::cpu::setSpecialisedKernels(false);
    // Both images are created and filled before the fault is armed, so that their own allocations
    // cannot consume it.
    ZorvImage src(8, 8, ZORV_8UC1), dst(8, 8, ZORV_8UC3);
    ASSERT_EQ(src.set(50.0, ZorvStream()), ZORV_SUCCESS);
    ASSERT_EQ(dst.set(7.0, ZorvStream()), ZORV_SUCCESS);
    zorv::rt::injectFault(Fault::Alloc);
    EXPECT_EQ(co::demosaicDFPD(src, dst, ZORV_BAYER_GRBG, false, ZorvStream()), ZORV_MEM_ALLOC_ERR);
    // The old contents must survive, so the failure has to be detected before anything is written
    // to the destination.
    for (Zorv8u v : zorvtest::get<Zorv8u>(dst)) ASSERT_EQ(v, 7);
}

}  // namespace
