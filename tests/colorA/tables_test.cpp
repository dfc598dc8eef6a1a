// Black-level and gamma tables (against OpenCV's LUT), border masks
// (against a copy with painted rectangles) and colour picking.
#include <opencv2/core.hpp>

#include <climits>
#include <cmath>
#include <limits>

#include "colorTest.h"

namespace co = zorv::colorOperations;
using colortest::fromMat;
using colortest::toMat;

namespace {

// ---------------------------------------------------------------- tables

class BlackGamma : public zorvtest::NoFaults {};

// Runs one image through three different tables and through cv::LUT with the same values. Each
// table is distinct, so a table applied to the wrong channel, or samples read with the wrong
// pitch, would break the exact match.
TEST_F(BlackGamma, EightBitMatchesLut) {
    const int w = 97, h = 61;
    const cv::Mat in = colortest::randomMat(w, h, CV_8UC3, 41, 0, 256);
    std::vector<Zorv16u> t0(256), t1(256), t2(256);
    cv::Mat lut(1, 256, CV_8UC3);
    for (int i = 0; i < 256; ++i) {
        t0[i] = static_cast<Zorv16u>(i);                                             // identity
        // Example: i = 128 gives 255 * (128/255)^(1/2.2) = 186.4, stored as 186. The results stay
        // within 0 to 255, so the casts to Zorv8u below lose nothing.
        t1[i] = static_cast<Zorv16u>(std::lround(255 * std::pow(i / 255.0, 1 / 2.2)));   // gamma
        // The test before the subtraction keeps i - 16 from going negative, which would wrap to a
        // large unsigned entry: 16 gives 0, 17 gives 1 and 255 gives 239.
        t2[i] = static_cast<Zorv16u>(i < 16 ? 0 : i - 16);                           // black level
        // Channel c of the OpenCV table holds table tc, so the first table must serve the first
        // stored sample of a pixel, whatever colour that sample is.
        lut.at<cv::Vec3b>(0, i) = cv::Vec3b(Zorv8u(t0[i]), Zorv8u(t1[i]), Zorv8u(t2[i]));
    }
    ZorvImage src, dst;
    fromMat(in, src, 12);
    colortest::allocImage(dst, w, h, ZORV_8UC3, 4);
    ZorvStream stream(true);
    // No stream.sync() follows, unlike in the border mask and picking tests that build their
    // stream the same way. Reading dst back below relies on this call waiting by itself.
    ASSERT_EQ(ZORV_SUCCESS, co::blackGammaLUT(src, dst, t0.data(), t1.data(), t2.data(), stream));
    // The call waited for the device: nothing is left queued.
    EXPECT_EQ(0u, zorv::rt::cpu::pendingWork());
    cv::Mat ref;
    cv::LUT(in, lut, ref);
    EXPECT_EQ(0, colortest::maxDiff(ref, toMat(dst)));
}

// An image with n data bits has results capped at 2^n - 1: 255 at 8 bits and 4095 at 12. The
// tables hold 16-bit entries, so they can ask for more than that.
TEST_F(BlackGamma, ResultsClampBelowTwoToTheDataBits) {
    ZorvStream stream;
    std::vector<Zorv16u> id(256), big(256);
    for (int i = 0; i < 256; ++i) {
        id[i] = static_cast<Zorv16u>(i);
        big[i] = static_cast<Zorv16u>(i);
    }
    // Only entry 10 lies above 255. The first pixel (10, 10, 10) goes through big, id, big and
    // gives 300 capped to 255, then 10, then 255; the second pixel, all 20, comes out unchanged.
    big[10] = 300;
    ZorvImage src(2, 1, ZORV_8UC3), dst;
    // The temporary vector lives until the end of this full expression, so its data() pointer is
    // valid for the whole call but must not be kept afterwards.
    zorvtest::put(src, std::vector<Zorv8u>{10, 10, 10, 20, 20, 20}.data());
    ASSERT_EQ(ZORV_SUCCESS, co::blackGammaLUT(src, dst, big.data(), id.data(), big.data(), stream));
    EXPECT_EQ((std::vector<Zorv8u>{255, 10, 255, 20, 20, 20}), zorvtest::get<Zorv8u>(dst));
    EXPECT_EQ(8, dst.dataBits());

    // 12 significant bits: 4096-entry tables, results at most 4095, and a
    // sample beyond the table reads its last entry.
    std::vector<Zorv16u> t(4096), inv(4096);
    for (int i = 0; i < 4096; ++i) {
        // Entries pass 4095 from i = 2048 on, so sample 3000 looks up 6000 and is capped to 4095,
        // while sample 100 gives a plain 200. The table inv never needs the cap: 3000 gives 1095.
        t[i] = static_cast<Zorv16u>(2 * i);
        inv[i] = static_cast<Zorv16u>(4095 - i);
    }
    ZorvImage u(3, 1, ZORV_16UC3), ud;
    // The data bits must be set before the call, because they decide both the cap and how many
    // table entries are used. The tables here have just 4096 entries, while the tests that leave a
    // 16-bit image at its default pass 65536.
    ASSERT_EQ(ZORV_SUCCESS, u.setDataBits(12));
    // In the last pixel, 60000 is beyond the 4096-entry table and reads inv[4095], which is 0.
    // Reading with the unclamped index would run past the end of the table.
    zorvtest::put(u, std::vector<Zorv16u>{100, 100, 100, 3000, 3000, 3000, 4095, 60000, 4095}.data());
    ASSERT_EQ(ZORV_SUCCESS, co::blackGammaLUT(u, ud, t.data(), inv.data(), t.data(), stream));
    EXPECT_EQ(12, ud.dataBits());
    EXPECT_EQ((std::vector<Zorv16u>{200, 3995, 200, 4095, 1095, 4095, 4095, 0, 4095}), zorvtest::get<Zorv16u>(ud));
}

// A failed wait means the lookup may not have run: both depths report it,
// and the tables are freed all the same.
TEST_F(BlackGamma, FailedWaitIsReportedAtBothDepths) {
    ZorvStream stream;
    // 65536 entries cover each 16-bit sample value, so the same vector serves both image depths in
    // the loop.
    std::vector<Zorv16u> t(65536, 1);
    for (const ZorvType type : {ZORV_8UC3, ZORV_16UC3}) {
        ZorvImage src(5, 3, type), dst(5, 3, type);
        // Taken after src and dst exist, so memory for the images cannot shift the count. If it
        // differs after the call, the call itself kept or released something.
        const std::size_t live = zorv::rt::liveDeviceAllocations();
        // The fault is armed anew in each pass, and again before the direct call below, so each
        // expected error has its own injected failure.
        zorv::rt::injectFault(zorv::rt::Fault::Sync);
        EXPECT_EQ(ZORV_CUDA_KERNEL_EXECUTION_ERROR, co::blackGammaLUT(src, dst, t.data(), t.data(), t.data(), stream))
            << zorvtest::typeName(type);
        EXPECT_EQ(live, zorv::rt::liveDeviceAllocations());
    }
    ZorvImage s8(5, 3, ZORV_8UC3);
    zorv::rt::injectFault(zorv::rt::Fault::Sync);
    // This function takes the pitch between width and height, whereas zorv_borderMask_8u takes
    // width, height, pitch. One pitch serves both image pointers, and the 8 is the number of data
    // bits.
    EXPECT_EQ(ZORV_CUDA_KERNEL_EXECUTION_ERROR, zorvBlackGammaLUT8u(s8.ptr<Zorv8u>(), s8.ptr<Zorv8u>(), 5, s8.pitch(),
                                                                    3, 8, t.data(), t.data(), t.data(), nullptr));
}

// Each case is meant to fail for a single reason, so the other arguments are kept valid. Where the
// depth or channel count of the source is at fault, the destination starts out empty and cannot
// cause a mismatch error first.
TEST_F(BlackGamma, Refusals) {
    ZorvStream stream;
    std::vector<Zorv16u> t(65536, 0);
    Zorv16u* p = t.data();
    ZorvImage empty, dst;
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, co::blackGammaLUT(empty, dst, p, p, p, stream));
    ZorvImage c1(4, 4, ZORV_8UC1);
    EXPECT_EQ(ZORV_CHANNEL_NOT_SUPPORTED_ERROR, co::blackGammaLUT(c1, dst, p, p, p, stream));
    // d16 is already allocated with another depth. A destination that exists but does not match is
    // refused, not reallocated.
    ZorvImage src(4, 4, ZORV_8UC3), d16(4, 4, ZORV_16UC3);
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, co::blackGammaLUT(src, d16, p, p, p, stream));
    ZorvImage f(4, 4, ZORV_32FC3), fd;
    EXPECT_EQ(ZORV_DEPTH_NOT_SUPPORTED_ERROR, co::blackGammaLUT(f, fd, p, p, p, stream));
    ZorvImage out;
    EXPECT_EQ(ZORV_NULL_POINTER_ERROR, co::blackGammaLUT(src, out, p, nullptr, p, stream));
    // 9 data bits cannot fit an 8-bit sample. The direct call in the test above passes 8 in this
    // place and gets as far as the wait.
    EXPECT_EQ(ZORV_INVALID_ARG_ERROR,
              zorvBlackGammaLUT8u(src.ptr<Zorv8u>(), out.ptr<Zorv8u>(), 4, src.pitch(), 4, 9, p, p, p, nullptr));
    // A table buffer that cannot be allocated is reported, and nothing leaks.
    const std::size_t live = zorv::rt::liveDeviceAllocations();
    zorv::rt::injectFault(zorv::rt::Fault::Alloc, 1);
    EXPECT_EQ(ZORV_MEM_ALLOC_ERR, co::blackGammaLUT(src, out, p, p, p, stream));
    EXPECT_EQ(live, zorv::rt::liveDeviceAllocations());
    // This failure comes later than the allocation one: the upload of a table from host to device
    // fails once there is a buffer to fill. The unchanged count shows that this exit releases the
    // buffers as well.
    zorv::rt::injectFault(zorv::rt::Fault::Copy);
    EXPECT_EQ(ZORV_MEMCPY_H2D_ERROR, co::blackGammaLUT(src, out, p, p, p, stream));
    EXPECT_EQ(live, zorv::rt::liveDeviceAllocations());
}

// ---------------------------------------------------------------- border masks

cv::Mat framed(const cv::Mat& in, int top, int bottom, int left, int right, const cv::Scalar& colour) {
    // A cv::Mat copy shares its pixels with the original, so without clone() the painting would
    // alter the caller's input, which the tests still need.
    cv::Mat out = in.clone();
    out.rowRange(0, top).setTo(colour);
    // Ranges are half open: with 8 rows and bottom = 2 this paints rows 6 and 7. A width of 0
    // gives an empty range and paints nothing. Corners are painted twice in the same colour, so
    // the order of the four steps does not matter.
    out.rowRange(in.rows - bottom, in.rows).setTo(colour);
    out.colRange(0, left).setTo(colour);
    out.colRange(in.cols - right, in.cols).setTo(colour);
    return out;
}

TEST(BorderMask, DocumentedFrame) {
    const cv::Mat in = colortest::randomMat(10, 8, CV_8UC3, 3, 0, 256);
    ZorvImage src, dst;
    fromMat(in, src);
    const Zorv32f mask[3] = {255, 0, 0};
    ZorvStream stream;
    // The widths come in the order top, bottom, left, right. On this 10 x 8 image rows 1 to 5 and
    // columns 3 to 9 keep their 35 source pixels, and the other 45 take the mask colour.
    ASSERT_EQ(ZORV_SUCCESS, co::borderMask(src, dst, 1, 2, 3, 0, mask, stream));
    EXPECT_EQ(0, colortest::maxDiff(framed(in, 1, 2, 3, 0, cv::Scalar(255, 0, 0)), toMat(dst)));
    EXPECT_EQ(ZORV_INVALID_ARG_ERROR, co::borderMask(src, dst, 1, 2, 3, 8, mask, stream));   // 3 + 8 > 10
    EXPECT_EQ(ZORV_INVALID_ARG_ERROR, co::borderMask(src, dst, 5, 4, 0, 0, mask, stream));   // 5 + 4 > 8
    ZorvImage empty;
    // Both the source and the mask are bad here, so the result shows that the null mask is checked
    // first.
    EXPECT_EQ(ZORV_NULL_POINTER_ERROR, co::borderMask(empty, dst, 1, 1, 1, 1, nullptr, stream));
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, co::borderMask(empty, dst, 1, 1, 1, 1, mask, stream));
}

TEST(BorderMask, SixteenBitWithPitchesAndInPlace) {
    const int w = 97, h = 61;
    const cv::Mat in = colortest::randomMat(w, h, CV_16UC3, 8, 0, 65536);
    ZorvImage src, dst;
    fromMat(in, src, 14);
    colortest::allocImage(dst, w, h, ZORV_16UC3, 6);
    const Zorv32f mask[3] = {1000.7f, 65535.f, 70000.f};   // 70000 keeps its low 16 bits
    ZorvStream stream(true);
    // 17 + 80 equals the width of 97, so the side columns alone cover the image. A sum equal to
    // the width is accepted; only a larger one is refused. This call must come before the in-place
    // one, which overwrites src.
    ASSERT_EQ(ZORV_SUCCESS, co::borderMask(src, dst, 5, 0, 17, 80, mask, stream));
    ASSERT_EQ(ZORV_SUCCESS, co::borderMask(src, src, 5, 0, 17, 80, mask, stream));
    stream.sync();
    // Built from the host copy in, since src has been painted over by now. The fractions are
    // truncated, 1000.7 to 1000, and 70000 wraps to 4464.
    const cv::Mat want = framed(in, 5, 0, 17, 80, cv::Scalar(1000, 65535, 70000 - 65536));
    EXPECT_EQ(0, colortest::maxDiff(want, toMat(dst)));
    EXPECT_EQ(0, colortest::maxDiff(want, toMat(src)));
}

TEST(BorderMask, OneChannelAndMaskValues) {
    ZorvStream stream;
    const cv::Mat in = colortest::randomMat(17, 3, CV_8UC1, 2, 0, 256);
    ZorvImage src, dst;
    fromMat(in, src, 3);
    // A one-channel image has one mask value, so the array has a single element and reading a
    // second would run past its end.
    const Zorv32f one[1] = {128};
    ASSERT_EQ(ZORV_SUCCESS, co::borderMask(src, dst, 1, 1, 2, 2, one, stream));
    EXPECT_EQ(0, colortest::maxDiff(framed(in, 1, 1, 2, 2, cv::Scalar(128)), toMat(dst)));
    // Truncated, negative values 0, low 8 bits kept.
    ZorvImage px(1, 1, ZORV_8UC3), pd;
    // 256 and 300 keep only their low 8 bits, giving 0 and 300 - 256 = 44, so large values wrap
    // instead of saturating. Negative values do not wrap: -3 becomes 0.
    for (const auto& c : {std::make_pair(255.9f, 255), std::make_pair(256.f, 0), std::make_pair(-3.f, 0),
                          std::make_pair(300.f, 44)}) {
        const Zorv32f m[3] = {c.first, c.first, c.first};
        // A top width of 1 covers the single pixel, so the samples of px, which are never filled
        // in, have no effect on the result.
        ASSERT_EQ(ZORV_SUCCESS, co::borderMask(px, pd, 1, 0, 0, 0, m, stream));
        EXPECT_EQ(std::vector<Zorv8u>(3, Zorv8u(c.second)), zorvtest::get<Zorv8u>(pd)) << c.first;
    }
}

TEST(BorderMask, Refusals) {
    ZorvStream stream;
    const Zorv32f m[3] = {0, 0, 0};
    ZorvImage c2(4, 4, ZORV_8UC2), d;
    EXPECT_EQ(ZORV_CHANNEL_NOT_SUPPORTED_ERROR, co::borderMask(c2, d, 1, 1, 1, 1, m, stream));
    ZorvImage f(4, 4, ZORV_32FC1), fd;
    EXPECT_EQ(ZORV_DEPTH_NOT_SUPPORTED_ERROR, co::borderMask(f, fd, 1, 1, 1, 1, m, stream));
    ZorvImage src(4, 4, ZORV_8UC3), wrong(4, 4, ZORV_8UC1);
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, co::borderMask(src, wrong, 1, 1, 1, 1, m, stream));
}

// A negative width is no frame: refused before the destination is made,
// like widths that add up to more than the image.
TEST(BorderMask, NegativeAndOversizedWidths) {
    ZorvStream stream;
    const Zorv32f m[3] = {1, 2, 3};
    ZorvImage src(4, 3, ZORV_8UC3);
    // Looking only at sums is not enough: four times -4 adds up to less than the image size, and
    // INT_MAX + INT_MAX does not fit an int. In the plain cases, 3 + 2 exceeds 4 columns and 2 + 2
    // exceeds 3 rows.
    const int cases[][4] = {{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, -1}, {-4, -4, -4, -4},
                            {INT_MIN, 0, 0, 0}, {0, 0, 3, 2}, {2, 2, 0, 0}, {0, 0, INT_MAX, INT_MAX}};
    for (const auto& c : cases) {
        ZorvImage d;
        EXPECT_EQ(ZORV_INVALID_ARG_ERROR, co::borderMask(src, d, c[0], c[1], c[2], c[3], m, stream))
            << c[0] << " " << c[1] << " " << c[2] << " " << c[3];
        EXPECT_FALSE(d.isInitialized());
        EXPECT_EQ(ZORV_INVALID_ARG_ERROR, zorv_borderMask_8u(src.ptr<Zorv8u>(), src.ptr<Zorv8u>(), 4, 3, src.pitch(),
                                                             c[0], c[1], c[2], c[3], 3, m, nullptr));
    }
    // The whole image as frame is still a frame.
    ZorvImage d;
    ASSERT_EQ(ZORV_SUCCESS, co::borderMask(src, d, 0, 0, 4, 0, m, stream));
    const std::vector<Zorv8u> got = zorvtest::get<Zorv8u>(d);
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], m[i % 3]) << i;
}

// ---------------------------------------------------------------- colour picking

// Kept when the chosen primary exceeds both others by more than t, else
// gray = 0.3 r + 0.59 g + 0.11 b truncated.
cv::Vec3b pickRule(const cv::Vec3b& bgr, int color, float t) {
    const float b = bgr[0], g = bgr[1], r = bgr[2];
    // Any value other than red or green falls through to blue here; the range test on color below
    // keeps such values from picking anything.
    const float p = color == ZORV_COLOR_RED ? r : color == ZORV_COLOR_GREEN ? g : b;
    const float q1 = color == ZORV_COLOR_RED ? g : r, q2 = color == ZORV_COLOR_BLUE ? g : b;
    // p > q1 and p > q2 are not covered by the threshold tests: with a negative t, a pixel whose
    // samples are all equal would otherwise be kept. A NaN t makes the last two comparisons false,
    // so the pixel turns gray.
    if (color >= 0 && color <= 2 && p > q1 && p > q2 && p - q1 > t && p - q2 > t) return bgr;
    const Zorv8u gray = static_cast<Zorv8u>(0.3f * r + 0.59f * g + 0.11f * b);
    return cv::Vec3b(gray, gray, gray);
}

TEST(ColorPick, DocumentedPixels) {
    ZorvStream stream;
    ZorvImage src(3, 1, ZORV_8UC3), dst;
    // Pixels are stored B, G, R. The first has red ahead by 190 and 180, both above 50, and is
    // kept. The second has red only 20 ahead of green and becomes 60 + 106.2 + 1.1 = 167.3, so
    // 167.
    zorvtest::put(src, std::vector<Zorv8u>{10, 20, 200, 10, 180, 200, 90, 90, 90}.data());
    ASSERT_EQ(ZORV_SUCCESS, co::colorPick(src, dst, ZORV_COLOR_RED, 50.f, stream));
    const std::vector<Zorv8u> out = zorvtest::get<Zorv8u>(dst);
    EXPECT_EQ((std::vector<Zorv8u>{10, 20, 200, 167, 167, 167}), std::vector<Zorv8u>(out.begin(), out.begin() + 6));
    // The weights add up to 1, so the gray of (90, 90, 90) sits right at 90, where float rounding
    // before truncation may give 89. Only the equality of the three samples is checked.
    EXPECT_EQ(out[6], out[7]);
    EXPECT_EQ(out[7], out[8]);
}

// A pure red pixel exceeds the others by 255: kept below that threshold,
// not at it, and never for a NaN threshold (no comparison holds).
TEST(ColorPick, ThresholdsAtTheLargestDifference) {
    ZorvStream stream;
    ZorvImage src(1, 1, ZORV_8UC3), dst;
    zorvtest::put(src, std::vector<Zorv8u>{0, 0, 255}.data());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float threshold;
        bool kept;
    } cases[] = {{254.5f, true}, {254.99f, true}, {255.f, false}, {255.5f, false}, {nan, false}};
    for (const auto& c : cases) {
        ASSERT_EQ(ZORV_SUCCESS, co::colorPick(src, dst, ZORV_COLOR_RED, c.threshold, stream));
        // Pure red that is not kept turns into 0.3 x 255 = 76.5, truncated to 76.
        const std::vector<Zorv8u> want = c.kept ? std::vector<Zorv8u>{0, 0, 255} : std::vector<Zorv8u>{76, 76, 76};
        EXPECT_EQ(want, zorvtest::get<Zorv8u>(dst)) << "threshold " << c.threshold;
    }
}

TEST(ColorPick, RandomImagesEachPrimary) {
    const int w = 97, h = 61;
    const cv::Mat in = colortest::randomMat(w, h, CV_8UC3, 12, 0, 256);
    ZorvImage src;
    fromMat(in, src, 6);
    ZorvStream stream(true);
    for (ZorvColor c : {ZORV_COLOR_RED, ZORV_COLOR_GREEN, ZORV_COLOR_BLUE}) {
        SCOPED_TRACE(c);
        ZorvImage dst;
        colortest::allocImage(dst, w, h, ZORV_8UC3, 10);
        // Sample differences are whole numbers, so none can equal 40.5: 40 is rejected and 41
        // passes. Equality with the threshold is left to the test above.
        ASSERT_EQ(ZORV_SUCCESS, co::colorPick(src, dst, c, 40.5f, stream));
        stream.sync();
        const cv::Mat out = toMat(dst);
        int wrong = 0, kept = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const cv::Vec3b want = pickRule(in.at<cv::Vec3b>(y, x), c, 40.5f);
                // The comparison is exact, gray included, so pickRule and the kernel must agree
                // after truncation. Reordering the float sum in pickRule could move a value near a
                // whole number by one.
                wrong += out.at<cv::Vec3b>(y, x) != want;
                kept += want == in.at<cv::Vec3b>(y, x);
            }
        EXPECT_EQ(0, wrong);
        EXPECT_GT(kept, w * h / 10);   // both branches are taken
    }
}

TEST(ColorPick, Refusals) {
    ZorvStream stream;
    ZorvImage empty, dst;
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, co::colorPick(empty, dst, ZORV_COLOR_RED, 1.f, stream));
    ZorvImage c1(4, 4, ZORV_8UC1);
    EXPECT_EQ(ZORV_CHANNEL_NOT_SUPPORTED_ERROR, co::colorPick(c1, dst, ZORV_COLOR_RED, 1.f, stream));
    ZorvImage src(4, 4, ZORV_8UC3), d16(4, 4, ZORV_16UC3);
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, co::colorPick(src, d16, ZORV_COLOR_RED, 1.f, stream));
    ZorvImage u16(4, 4, ZORV_16UC3), ud;
    EXPECT_EQ(ZORV_DEPTH_NOT_SUPPORTED_ERROR, co::colorPick(u16, ud, ZORV_COLOR_RED, 1.f, stream));
    // The samples stay as they are and only the order mark changes. Picking needs BGR, which the
    // earlier calls got without setting it.
    src.setChannelSequence(ZORV_CHANNEL_SEQ_RGB);
    ZorvImage rd;
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, co::colorPick(src, rd, ZORV_COLOR_RED, 1.f, stream));
    EXPECT_EQ(ZORV_8UC3, rd.type());   // created before the order is looked at
}

// A colour outside the enumeration picks nothing: refused before the
// destination is made, and by the lower-level function.
TEST(ColorPick, ColourOutsideTheEnumeration) {
    ZorvStream stream;
    ZorvImage src(4, 4, ZORV_8UC3);
    // The valid colours are 0 to 2, as in pickRule, so -1 and 3 are the nearest values on either
    // side.
    for (int c : {-1, 3, 7, INT_MAX, INT_MIN}) {
        ZorvImage d;
        EXPECT_EQ(ZORV_INVALID_ARG_ERROR, co::colorPick(src, d, static_cast<ZorvColor>(c), 0.f, stream)) << c;
        EXPECT_FALSE(d.isInitialized());
        EXPECT_EQ(ZORV_INVALID_ARG_ERROR, zorv_colorPick_8u_c3(src.ptr<Zorv8u>(), src.ptr<Zorv8u>(), 4, 4, src.pitch(),
                                                               ZORV_CHANNEL_SEQ_BGR, static_cast<ZorvColor>(c), 0.f,
                                                               nullptr))
            << c;
    }
}

}  // namespace
