// YUV, packed UYVY and YCbCr conversions: documented pixels, the per-pixel
// formulas over random images of odd sizes and explicit pitches, and round
// trips whose error the quantisation bounds.
#include <algorithm>
#include <cmath>

#include "colorTest.h"

namespace co = zorv::colorOperations;
using colortest::fromMat;
using colortest::toMat;

namespace {

int clampByte(int v) { return std::min(255, std::max(0, v)); }

// The studio-range integer formulas (Y, U, V of R, G, B).
cv::Vec3i yuv8(int R, int G, int B) {
    // The sum cannot be negative for byte inputs, so only an upper limit is applied. White gives
    // (220 * 255 + 128) >> 8 = 219, plus 16 = 235.
    const int Y = std::min(255, ((66 * R + 129 * G + 25 * B + 128) >> 8) + 16);
    // The shift must round down for negative sums. For pure red, -38 * 255 + 128 = -9562, and
    // shifting by 8 gives -38, so U = 90; a division rounding toward zero would give 91.
    const int U = clampByte(((-38 * R - 74 * G + 112 * B + 128) >> 8) + 128);
    const int V = clampByte(((112 * R - 94 * G - 18 * B + 128) >> 8) + 128);
    return cv::Vec3i(Y, U, V);
}

cv::Vec3b pixel3(const ZorvImage& img, int x, int y) {
    // Converts the whole image to reach one pixel, which is fine for the tiny images used here.
    // The image must hold three 8-bit samples, as at<cv::Vec3b> reads it that way, and at() takes
    // the row first.
    const cv::Mat m = toMat(img);
    return m.at<cv::Vec3b>(y, x);
}

// The samples must have the element type of type and are given in stored order. seq only tells the
// conversions how to read them, so the same bytes can stand for red or blue.
ZorvImage onePixel(ZorvType type, const void* samples, ZorvChannelSeq seq) {
    ZorvImage img(1, 1, type);
    zorvtest::put(img, samples);
    img.setChannelSequence(seq);
    return img;
}

// ---------------------------------------------------------------- YUV

TEST(Yuv8, DocumentedPixels) {
    ZorvStream stream;
    // red is stored first sample first and only means red because r is marked RGB below; marked
    // BGR, the same bytes would be blue. Its result is Y = 66 + 16 = 82, U = 90 and V = 112 + 128
    // = 240.
    const Zorv8u white[3] = {255, 255, 255}, black[3] = {0, 0, 0}, red[3] = {255, 0, 0};
    ZorvImage w = onePixel(ZORV_8UC3, white, ZORV_CHANNEL_SEQ_BGR), k = onePixel(ZORV_8UC3, black, ZORV_CHANNEL_SEQ_BGR),
              r = onePixel(ZORV_8UC3, red, ZORV_CHANNEL_SEQ_RGB), out;
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2yuv(w, out, stream));
    EXPECT_EQ(cv::Vec3b(235, 128, 128), pixel3(out, 0, 0));
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2yuv(k, out, stream));
    EXPECT_EQ(cv::Vec3b(16, 128, 128), pixel3(out, 0, 0));
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2yuv(r, out, stream));
    EXPECT_EQ(cv::Vec3b(82, 90, 240), pixel3(out, 0, 0));

    const Zorv8u yWhite[3] = {235, 128, 128}, yBlack[3] = {16, 128, 128};
    ZorvImage yw = onePixel(ZORV_8UC3, yWhite, ZORV_CHANNEL_SEQ_BGR), yk = onePixel(ZORV_8UC3, yBlack, ZORV_CHANNEL_SEQ_BGR),
              rgb;
    // White comes back as (298 * 219 + 128) >> 8 = 255, as 128 is zero chroma. Black has Y - 16 =
    // 0, which leaves only the rounding term and gives 0.
    ASSERT_EQ(ZORV_SUCCESS, co::yuv2rgb(yw, rgb, stream));
    EXPECT_EQ(cv::Vec3b(255, 255, 255), pixel3(rgb, 0, 0));
    EXPECT_EQ(ZORV_CHANNEL_SEQ_BGR, rgb.channelSeq());
    ASSERT_EQ(ZORV_SUCCESS, co::yuv2rgb(yk, rgb, stream));
    EXPECT_EQ(cv::Vec3b(0, 0, 0), pixel3(rgb, 0, 0));
}

// Random images of both orders against the formulas, source and destination
// with different pitches.
TEST(Yuv8, ForwardAndBackFollowTheFormulas) {
    const int w = 97, h = 61;
    const cv::Mat in = colortest::randomMat(w, h, CV_8UC3, 21, 0, 256);
    ZorvImage src;
    fromMat(in, src, 20);
    // Streams built with true are followed by sync() before results are read in this file; the
    // tests with a default stream read them straight away. Changing the constructor argument
    // therefore means adding a sync().
    ZorvStream stream(true);
    for (ZorvChannelSeq seq : {ZORV_CHANNEL_SEQ_BGR, ZORV_CHANNEL_SEQ_RGB}) {
        SCOPED_TRACE(seq);
        // Index of red and blue in a stored pixel: 0 and 2 for RGB, 2 and 0 for BGR. Green is at 1
        // in both.
        const int ri = seq == ZORV_CHANNEL_SEQ_RGB ? 0 : 2, bi = 2 - ri;
        src.setChannelSequence(seq);
        ZorvImage yuv, back;
        colortest::allocImage(yuv, w, h, ZORV_8UC3, 4);
        ASSERT_EQ(ZORV_SUCCESS, co::rgb2yuv(src, yuv, stream));
        colortest::allocImage(back, w, h, ZORV_8UC3, 36);
        // yuv2rgb writes in the order its destination is marked with, so back must be allocated
        // and marked before the call. A destination made by the call would be BGR.
        back.setChannelSequence(seq);
        ASSERT_EQ(ZORV_SUCCESS, co::yuv2rgb(yuv, back, stream));
        stream.sync();
        const cv::Mat ym = toMat(yuv), bm = toMat(back);
        int wrongFwd = 0, wrongBack = 0, worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const cv::Vec3b p = in.at<cv::Vec3b>(y, x), q = ym.at<cv::Vec3b>(y, x), b = bm.at<cv::Vec3b>(y, x);
                if (cv::Vec3i(q[0], q[1], q[2]) != yuv8(p[ri], p[1], p[bi])) ++wrongFwd;
                const int C = q[0] - 16, D = q[1] - 128, E = q[2] - 128;
                // Example: pure red was stored as (82, 90, 240), so C = 66, D = -38 and E = 112.
                // Red is 65604 >> 8 = 256, clamped to 255, green is 300 >> 8 = 1 and blue is 188
                // >> 8 = 0, one unit away from the source.
                const cv::Vec3i rgb(clampByte((298 * C + 409 * E + 128) >> 8),
                                    clampByte((298 * C - 100 * D - 208 * E + 128) >> 8),
                                    clampByte((298 * C + 516 * D + 128) >> 8));
                if (cv::Vec3i(b[ri], b[1], b[bi]) != rgb) ++wrongBack;
                // in and back hold their samples in the same order, so equal indices can be
                // compared without ri and bi.
                for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(b[c]) - int(p[c])));
            }
        EXPECT_EQ(0, wrongFwd);
        EXPECT_EQ(0, wrongBack);
        // Y keeps 220 of 256 levels and each chroma 225, with a rounding of
        // up to half a step on each and the matrix's gain on the chroma
        // errors (up to 2.02 for blue): a few units at most.
        EXPECT_LE(worst, 5);
    }
}

TEST(Yuv8, InPlaceAndOrdersWithoutKernel) {
    ZorvStream stream;
    const cv::Mat in = colortest::randomMat(17, 3, CV_8UC3, 4, 0, 256);
    ZorvImage img, ref;
    fromMat(in, img);
    fromMat(in, ref);
    // Source and destination are the same image, so each pixel's three samples must be read before
    // any is overwritten. The out-of-place result from an equal copy is the reference.
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2yuv(img, img, stream));
    ZorvImage out;
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2yuv(ref, out, stream));
    EXPECT_EQ(0, colortest::maxDiff(toMat(out), toMat(img)));
    // Only RGB and BGR have kernels.
    img.setChannelSequence(ZORV_CHANNEL_SEQ_BGRA);
    const cv::Mat before = toMat(img);
    // An order without a kernel still returns success and leaves the samples alone, so a success
    // code by itself does not prove that anything was converted.
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2yuv(img, img, stream));
    ASSERT_EQ(ZORV_SUCCESS, co::yuv2rgb(img, img, stream));
    EXPECT_EQ(0, colortest::maxDiff(before, toMat(img)));
}

float toFloatV(float R, float G, float B) {
    // Only the first product is computed in float; the rest runs in double and is rounded once at
    // the end. An all-float sum could differ in the last bits.
    return static_cast<float>(static_cast<double>(0.5f * R) - 0.418688 * G - 0.081312 * B);
}

// The limits are tested before the cast because converting an out-of-range float to an integer is
// undefined. Values inside the range are truncated, so 7470.99 becomes 7470.
Zorv16u sat16(float v) { return v <= 0.f ? 0 : v >= 65535.f ? 65535 : static_cast<Zorv16u>(v); }

TEST(Yuv16, FloatFormulasWithoutChromaOffset) {
    ZorvStream stream;
    // For blue the V sum is about -0.081 x 65535, well below zero. With no offset added at 16 bits
    // such chroma is lost to the clamp, which is why v[2] is 0.
    const Zorv16u blue[3] = {65535, 0, 0};   // BGR
    ZorvImage b = onePixel(ZORV_16UC3, blue, ZORV_CHANNEL_SEQ_BGR), out;
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2yuv(b, out, stream));
    const std::vector<Zorv16u> v = zorvtest::get<Zorv16u>(out);
    EXPECT_EQ(7470, v[0]);    // 0.114 x 65535
    EXPECT_EQ(32767, v[1]);   // 0.5 x 65535
    EXPECT_EQ(0, v[2]);       // negative chroma clamped

    const int w = 31, h = 9;
    const cv::Mat in = colortest::randomMat(w, h, CV_16UC3, 6, 0, 65536);
    ZorvImage src, yuv, back;
    fromMat(in, src, 14);
    src.setChannelSequence(ZORV_CHANNEL_SEQ_RGB);
    colortest::allocImage(yuv, w, h, ZORV_16UC3, 2);
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2yuv(src, yuv, stream));
    // The inverse is fed the random source itself, not yuv, so its inputs cover the whole 16-bit
    // range and its check does not depend on the forward result. back is made by the call, so red
    // is at index 2.
    ASSERT_EQ(ZORV_SUCCESS, co::yuv2rgb(src, back, stream));   // back is BGR
    const cv::Mat ym = toMat(yuv), bm = toMat(back);
    int off = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const cv::Vec3w p = in.at<cv::Vec3w>(y, x), q = ym.at<cv::Vec3w>(y, x), r = bm.at<cv::Vec3w>(y, x);
            const float R = p[0], G = p[1], B = p[2];
            const Zorv16u Y = sat16(0.299f * R + 0.587f * G + 0.114f * B);
            const Zorv16u U = sat16(-0.168736f * R - 0.331264f * G + 0.5f * B);
            const Zorv16u V = sat16(toFloatV(R, G, B));
            // One unit for the order of the float sums.
            off += std::abs(q[0] - Y) > 1 || std::abs(q[1] - U) > 1 || std::abs(q[2] - V) > 1;
            // The inverse reads (R, G, B) of the source as (Y, U, V).
            const float D = static_cast<float>(p[1] - 128), E = static_cast<float>(p[2] - 128);
            const Zorv16u Ro = sat16(p[0] + 1.4075f * E), Go = sat16(p[0] - 0.3455f * D - 0.7169f * E),
                          Bo = sat16(p[0] + 1.779f * D);
            off += std::abs(r[2] - Ro) > 1 || std::abs(r[1] - Go) > 1 || std::abs(r[0] - Bo) > 1;
        }
    EXPECT_EQ(0, off);
}

TEST(Yuv, Refusals) {
    ZorvStream stream;
    ZorvImage empty, dst;
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, co::rgb2yuv(empty, dst, stream));
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, co::yuv2rgb(empty, dst, stream));
    ZorvImage c1(4, 4, ZORV_8UC1);
    EXPECT_EQ(ZORV_CHANNEL_NOT_SUPPORTED_ERROR, co::rgb2yuv(c1, dst, stream));
    EXPECT_EQ(ZORV_CHANNEL_NOT_SUPPORTED_ERROR, co::yuv2rgb(c1, dst, stream));
    // Three ways for an existing destination not to match: depth, channel count and width. All of
    // them give the same mode error.
    ZorvImage src(4, 4, ZORV_8UC3), d16(4, 4, ZORV_16UC3), d4(4, 4, ZORV_8UC4), dw(5, 4, ZORV_8UC3);
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, co::rgb2yuv(src, d16, stream));
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, co::rgb2yuv(src, d4, stream));
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, co::yuv2rgb(src, dw, stream));
    ZorvImage f(4, 4, ZORV_32FC3), fd;
    EXPECT_EQ(ZORV_DEPTH_NOT_SUPPORTED_ERROR, co::rgb2yuv(f, fd, stream));
    // The destination is made before the depth is refused, so it stays behind with the source's
    // type. It matches f in the next call, which therefore reaches the depth check too.
    EXPECT_EQ(ZORV_32FC3, fd.type());
    EXPECT_EQ(ZORV_DEPTH_NOT_SUPPORTED_ERROR, co::yuv2rgb(f, fd, stream));
    // Signed samples of a supported depth are read as unsigned.
    ZorvImage s8(1, 1, ZORV_8SC3), sd;
    // Read as signed, these bytes would be -1. The expected 235 is the Y of white, so they were
    // taken as 255.
    zorvtest::put(s8, std::vector<Zorv8u>{255, 255, 255}.data());
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2yuv(s8, sd, stream));
    EXPECT_EQ((std::vector<Zorv8u>{235, 128, 128}), zorvtest::get<Zorv8u>(sd));
}

// ---------------------------------------------------------------- UYVY

TEST(Uyvy, DocumentedLayout) {
    ZorvStream stream;
    ZorvImage two(2, 1, ZORV_8UC3), out;
    zorvtest::put(two, std::vector<Zorv8u>{255, 255, 255, 0, 0, 0}.data());
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2yuv422(two, out, stream));
    EXPECT_EQ(ZORV_8UC2, out.type());
    // Each pixel becomes two bytes, chroma first: U and Y for the first pixel, V and Y for the
    // second. Here that is 128, 235 from white and 128, 16 from black.
    EXPECT_EQ((std::vector<Zorv8u>{128, 235, 128, 16}), zorvtest::get<Zorv8u>(out));
    // Odd width: the last pixel stores its U and Y.  Pixels are BGR.
    ZorvImage three(3, 1, ZORV_8UC3), out3;
    zorvtest::put(three, std::vector<Zorv8u>{0, 0, 255, 255, 0, 0, 0, 255, 0}.data());
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2yuv422(three, out3, stream));
    // The three colours have different chroma, so the expected bytes 90, 82, 110, 41, 54, 144 show
    // that each pixel stores its own U or V. Averaging over a pair would give other values.
    const cv::Vec3i red = yuv8(255, 0, 0), blue = yuv8(0, 0, 255), green = yuv8(0, 255, 0);
    EXPECT_EQ((std::vector<Zorv8u>{Zorv8u(red[1]), Zorv8u(red[0]), Zorv8u(blue[2]), Zorv8u(blue[0]),
                                   Zorv8u(green[1]), Zorv8u(green[0])}),
              zorvtest::get<Zorv8u>(out3));
}

TEST(Uyvy, RandomImageWithPitches) {
    const int w = 97, h = 61;
    const cv::Mat in = colortest::randomMat(w, h, CV_8UC3, 77, 0, 256);
    ZorvImage src, dst;
    fromMat(in, src, 12);
    src.setChannelSequence(ZORV_CHANNEL_SEQ_RGB);   // not consulted: always B, G, R
    colortest::allocImage(dst, w, h, ZORV_8UC2, 30);
    ZorvStream stream(true);
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2yuv422(src, dst, stream));
    stream.sync();
    const cv::Mat out = toMat(dst);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const cv::Vec3b p = in.at<cv::Vec3b>(y, x);
            const cv::Vec3i q = yuv8(p[2], p[1], p[0]);
            const cv::Vec2b o = out.at<cv::Vec2b>(y, x);
            // Y is the second byte in each pair. Even columns hold U and odd ones V; with 97
            // columns the last index is 96, so each row ends on a U without a partner.
            wrong += o[1] != q[0] || o[0] != ((x & 1) ? q[2] : q[1]);
        }
    EXPECT_EQ(0, wrong);
}

TEST(Uyvy, Refusals) {
    ZorvStream stream;
    ZorvImage empty, dst;
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, co::rgb2yuv422(empty, dst, stream));
    ZorvImage c4(4, 2, ZORV_8UC4);
    EXPECT_EQ(ZORV_CHANNEL_NOT_SUPPORTED_ERROR, co::rgb2yuv422(c4, dst, stream));
    // The destination needs two channels and the width of the source: d3 fails on the first and dn
    // on the second.
    ZorvImage src(4, 2, ZORV_8UC3), d3(4, 2, ZORV_8UC3), dn(3, 2, ZORV_8UC2);
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, co::rgb2yuv422(src, d3, stream));
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, co::rgb2yuv422(src, dn, stream));
    ZorvImage u16(4, 2, ZORV_16UC3), ud;
    EXPECT_EQ(ZORV_TYPE_NOT_SUPPORTED_ERROR, co::rgb2yuv422(u16, ud, stream));
    EXPECT_EQ(ZORV_8UC2, ud.type());   // left behind
}

// ---------------------------------------------------------------- YCbCr

// The documented tables, in double precision.
const double kFwd[3][3] = {{65.481 / 255, 128.553 / 255, 24.966 / 255},
                           {-37.797 / 255, -74.203 / 255, 112.0 / 255},
                           {112.0 / 255, -93.786 / 255, -18.214 / 255}};
// In 8-bit units, so they are scaled by Depth::k below. Both chroma rows of kFwd add up to 0, so
// gray keeps chroma at exactly 128, while the Y row adds up to 219/255, which takes white to 219 +
// 16 = 235.
const double kFwdOff[3] = {16, 128, 128};

TEST(YCbCr, DocumentedPixels) {
    ZorvStream stream;
    const Zorv8u black[3] = {0, 0, 0}, white[3] = {255, 255, 255}, ycc[3] = {235, 128, 128};
    ZorvImage k = onePixel(ZORV_8UC3, black, ZORV_CHANNEL_SEQ_BGR), out;
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2ycbcr(k, out, stream));
    EXPECT_EQ(cv::Vec3b(16, 128, 128), pixel3(out, 0, 0));
    EXPECT_EQ(ZORV_CHANNEL_SEQ_RGB, out.channelSeq());
    ZorvImage wh = onePixel(ZORV_8UC3, white, ZORV_CHANNEL_SEQ_BGR);
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2ycbcr(wh, out, stream));
    EXPECT_EQ(235, pixel3(out, 0, 0)[0]);
    // Float images run from 0 to 1, so offsets and results are divided by 255 and white has Y =
    // 235/255.
    const float fw[3] = {1.f, 1.f, 1.f};
    ZorvImage f = onePixel(ZORV_32FC3, fw, ZORV_CHANNEL_SEQ_BGR), fo;
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2ycbcr(f, fo, stream));
    EXPECT_NEAR(235.0 / 255, zorvtest::get<float>(fo)[0], 1e-6);
    ZorvImage yc = onePixel(ZORV_8UC3, ycc, ZORV_CHANNEL_SEQ_BGR), rgb;
    ASSERT_EQ(ZORV_SUCCESS, co::ycbcr2rgb(yc, rgb, stream));
    // (254.998, 255.0005, 254.998) truncated; written as B, G, R.
    EXPECT_EQ(cv::Vec3b(254, 255, 254), pixel3(rgb, 0, 0));
    EXPECT_EQ(ZORV_CHANNEL_SEQ_BGR, rgb.channelSeq());
}

TEST(YCbCr, ForwardAgainstTheTableAndRoundTrip) {
    const int w = 97, h = 61;
    ZorvStream stream(true);
    struct Depth {
        int cvType;
        // k scales the offsets to the sample range and top bounds the random input. At 16 bits,
        // 255 * 257 = 65535, so the Y offset becomes 16 * 257 = 4112; for floats it is 16/255.
        double k, top;
    };
    for (const Depth d : {Depth{CV_8UC3, 1, 256}, Depth{CV_16UC3, 257, 65536}, Depth{CV_32FC3, 1.0 / 255, 1}}) {
        SCOPED_TRACE(d.cvType);
        const cv::Mat in = colortest::randomMat(w, h, d.cvType, 13, 0, d.top);
        ZorvImage src, ycc, back;
        fromMat(in, src, 16);
        src.setChannelSequence(ZORV_CHANNEL_SEQ_BGR);
        ASSERT_EQ(ZORV_SUCCESS, co::rgb2ycbcr(src, ycc, stream));
        // ycc is created by the call before, so its type is known only from here on. Only its
        // pixels have to wait for the sync below.
        colortest::allocImage(back, w, h, ycc.type(), 8);   // BGR
        ASSERT_EQ(ZORV_SUCCESS, co::ycbcr2rgb(ycc, back, stream));
        stream.sync();
        cv::Mat inD, yD, bD;
        // All three depths are widened to double, so one loop can check them and differences of
        // unsigned samples cannot wrap.
        in.convertTo(inD, CV_64FC3);
        toMat(ycc).convertTo(yD, CV_64FC3);
        toMat(back).convertTo(bD, CV_64FC3);
        const bool integer = d.cvType != CV_32FC3;
        const double maxV = d.cvType == CV_8UC3 ? 255 : 65535;
        double worstFwd = 0, worstBack = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const cv::Vec3d p = inD.at<cv::Vec3d>(y, x), q = yD.at<cv::Vec3d>(y, x), b = bD.at<cv::Vec3d>(y, x);
                // The source is BGR while the columns of kFwd are in R, G, B order, so the samples
                // are reversed here.
                const double rgb[3] = {p[2], p[1], p[0]};
                for (int r = 0; r < 3; ++r) {
                    double v = kFwd[r][0] * rgb[0] + kFwd[r][1] * rgb[1] + kFwd[r][2] * rgb[2] + kFwdOff[r] * d.k;
                    // Integer results are clamped first and then cut to a whole number, which
                    // matches truncation as nothing negative is left. Float results are neither
                    // clamped nor cut, so maxV has no effect on them.
                    if (integer) v = std::floor(std::min(maxV, std::max(0.0, v)));
                    worstFwd = std::max(worstFwd, std::abs(q[r] - v));
                }
                for (int c = 0; c < 3; ++c) worstBack = std::max(worstBack, std::abs(b[c] - p[c]));
            }
        if (integer) {
            // A float sum one ulp off a whole number truncates one unit away.
            EXPECT_LE(worstFwd, 1.0);
            // Truncation twice (up to one unit each, the second after the
            // inverse matrix's gain of at most 1.16 + 2.02 on Y and Cb):
            // a few units, in 8-bit or 16-bit units alike.
            EXPECT_LE(worstBack, 5.0);
        } else {
            EXPECT_LE(worstFwd, 1e-5);
            EXPECT_LE(worstBack, 1e-4);
        }
    }
}

TEST(YCbCr, OrdersAndInPlace) {
    ZorvStream stream;
    const cv::Mat in = colortest::randomMat(17, 3, CV_8UC3, 9, 0, 256);
    ZorvImage bgr, bgra, ref, out;
    fromMat(in, bgr);
    fromMat(in, bgra);
    bgra.setChannelSequence(ZORV_CHANNEL_SEQ_BGRA);   // converts like BGR at 8 bits
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2ycbcr(bgr, ref, stream));
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2ycbcr(bgra, out, stream));
    EXPECT_EQ(0, colortest::maxDiff(toMat(ref), toMat(out)));
    // In place reads the source's own order, as out of place does, and
    // marks the result RGB.
    for (const ZorvChannelSeq seq : {ZORV_CHANNEL_SEQ_RGB, ZORV_CHANNEL_SEQ_BGR, ZORV_CHANNEL_SEQ_BGRA}) {
        SCOPED_TRACE(seq);
        ZorvImage img, other, want;
        fromMat(in, img, 5);
        fromMat(in, other);
        img.setChannelSequence(seq);
        other.setChannelSequence(seq);
        // The reference comes from a separate copy with the same order mark and is computed out of
        // place. img was loaded with another pitch argument, so the comparison covers that as
        // well.
        ASSERT_EQ(ZORV_SUCCESS, co::rgb2ycbcr(other, want, stream));
        ASSERT_EQ(ZORV_SUCCESS, co::rgb2ycbcr(img, img, stream));
        EXPECT_EQ(0, colortest::maxDiff(toMat(want), toMat(img)));
        EXPECT_EQ(ZORV_CHANNEL_SEQ_RGB, img.channelSeq());
    }
    // One BGR pixel (B, G, R) = (10, 100, 250): Y = 0.2568 x 250 + 0.5041 x
    // 100 + 0.0979 x 10 + 16 = 131.6, truncated to 131; read as RGB it
    // would be 93.
    {
        // The image is left at its default order, which is BGR; that is what makes 250 the red
        // sample.
        ZorvImage px(1, 1, ZORV_8UC3);
        zorvtest::put(px, std::vector<Zorv8u>{10, 100, 250}.data());
        ASSERT_EQ(ZORV_SUCCESS, co::rgb2ycbcr(px, px, stream));
        EXPECT_EQ(131, zorvtest::get<Zorv8u>(px)[0]);
    }
    // Float images take RGB and BGR only; the inverse takes its order from
    // the destination.
    ZorvImage f(3, 2, ZORV_32FC3), fd(3, 2, ZORV_32FC3);
    // Zero bytes are 0.f, and even a black pixel would have given Y = 16/255, so zeros afterwards
    // show that nothing was written. The samples of f are never set, as no kernel reads them.
    colortest::fillBytes(fd, 0);
    f.setChannelSequence(ZORV_CHANNEL_SEQ_BGRA);
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2ycbcr(f, fd, stream));
    EXPECT_EQ(std::vector<float>(18, 0.f), zorvtest::get<float>(fd));
    ZorvImage d8(17, 3, ZORV_8UC3);
    colortest::fillBytes(d8, 3);
    // The inverse has no kernel for this order, so it returns success and the fill value 3 stays
    // in all 17 * 3 * 3 samples. The order of the source plays no part.
    d8.setChannelSequence(ZORV_CHANNEL_SEQ_LUMINANCE);
    ASSERT_EQ(ZORV_SUCCESS, co::ycbcr2rgb(ref, d8, stream));
    EXPECT_EQ(std::vector<Zorv8u>(17 * 3 * 3, 3), zorvtest::get<Zorv8u>(d8));
}

TEST(YCbCr, Refusals) {
    ZorvStream stream;
    ZorvImage empty, dst;
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, co::rgb2ycbcr(empty, dst, stream));
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, co::ycbcr2rgb(empty, dst, stream));
    ZorvImage c4(2, 2, ZORV_8UC4);
    EXPECT_EQ(ZORV_CHANNEL_NOT_SUPPORTED_ERROR, co::rgb2ycbcr(c4, dst, stream));
    EXPECT_EQ(ZORV_CHANNEL_NOT_SUPPORTED_ERROR, co::ycbcr2rgb(c4, dst, stream));
    ZorvImage src(2, 2, ZORV_8UC3), d16(2, 2, ZORV_16UC3);
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, co::rgb2ycbcr(src, d16, stream));
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, co::ycbcr2rgb(src, d16, stream));
    // The order is set before the type is refused.
    ZorvImage s8(2, 2, ZORV_8SC3), sd;
    EXPECT_EQ(ZORV_TYPE_NOT_SUPPORTED_ERROR, co::rgb2ycbcr(s8, sd, stream));
    EXPECT_EQ(ZORV_8SC3, sd.type());
    EXPECT_EQ(ZORV_CHANNEL_SEQ_RGB, sd.channelSeq());
    ZorvImage sd2;
    EXPECT_EQ(ZORV_TYPE_NOT_SUPPORTED_ERROR, co::ycbcr2rgb(s8, sd2, stream));
    EXPECT_EQ(ZORV_CHANNEL_SEQ_BGR, sd2.channelSeq());
}

}  // namespace
