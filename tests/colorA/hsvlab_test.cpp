// HSV and Lab conversions against OpenCV's float conversions (the same
// definitions: hue in sixths of a turn, sRGB with D65 and the same matrix),
// the documented pixels, and exact properties of the integer HSV inverse.
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "colorTest.h"

namespace co = zorv::colorOperations;
using colortest::fromMat;
using colortest::toMat;

namespace {

const int kW = 97, kH = 61;

// Samples in [0, 1] of a random float image, with exact grays and primaries
// mixed in (the delta = 0 and max = channel branches).
cv::Mat floatScene(unsigned seed) {
    cv::Mat m = colortest::randomMat(kW, kH, CV_32FC3, seed, 0, 1);
    for (int x = 0; x < 8; ++x) {
        const float v = x / 7.f;
        m.at<cv::Vec3f>(0, x) = cv::Vec3f(v, v, v);
        m.at<cv::Vec3f>(1, x) = cv::Vec3f(x & 1 ? v : 0.f, x & 2 ? v : 0.f, x & 4 ? v : 0.f);
    }
    return m;
}

double hueDistance(double a, double b) {   // in turns, on the circle
    const double d = std::abs(a - b);
    return std::min(d, 1.0 - d);
}

// ---------------------------------------------------------------- HSV

TEST(Hsv, FloatMatchesOpenCV) {
    const cv::Mat in = floatScene(3);
    ZorvStream stream(true);
    for (ZorvChannelSeq seq : {ZORV_CHANNEL_SEQ_RGB, ZORV_CHANNEL_SEQ_BGR}) {
        SCOPED_TRACE(seq);
        ZorvImage src, dst;
        fromMat(in, src, 24);
        src.setChannelSequence(seq);
        colortest::allocImage(dst, kW, kH, ZORV_32FC3, 8);
        ASSERT_EQ(ZORV_SUCCESS, co::rgb2hsv(src, dst, stream));
        stream.sync();
        cv::Mat ref;
        cv::cvtColor(in, ref, seq == ZORV_CHANNEL_SEQ_RGB ? cv::COLOR_RGB2HSV : cv::COLOR_BGR2HSV);
        const cv::Mat out = toMat(dst);
        double worstH = 0, worstSV = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const cv::Vec3f r = ref.at<cv::Vec3f>(y, x), o = out.at<cv::Vec3f>(y, x);
                worstH = std::max(worstH, hueDistance(o[0], r[0] / 360.0));
                worstSV = std::max({worstSV, std::abs(double(o[1]) - r[1]), std::abs(double(o[2]) - r[2])});
            }
        // OpenCV divides by delta + FLT_EPSILON and v + FLT_EPSILON, which
        // moves dark pixels by up to FLT_EPSILON / v (about 1e-5 at v = 0.01,
        // the darkest channel maximum here).
        EXPECT_LT(worstH, 2e-5);
        EXPECT_LT(worstSV, 2e-5);
    }
}

TEST(Hsv, ByteImageIsTheFractionTimes255) {
    const cv::Mat in = colortest::randomMat(kW, kH, CV_8UC3, 8, 0, 256);
    ZorvImage src, dst;
    fromMat(in, src, 4);
    ZorvStream stream;
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2hsv(src, dst, stream));   // BGR
    cv::Mat f, ref;
    in.convertTo(f, CV_32FC3, 1.0 / 255);
    cv::cvtColor(f, ref, cv::COLOR_BGR2HSV);
    const cv::Mat out = toMat(dst);
    int off = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const cv::Vec3f r = ref.at<cv::Vec3f>(y, x);
            const cv::Vec3b o = out.at<cv::Vec3b>(y, x);
            const double want[3] = {r[0] / 360.0 * 255, r[1] * 255.0, r[2] * 255.0};
            for (int c = 0; c < 3; ++c) {
                // Truncation of a value that may lie a float ulp on the other
                // side of a whole number; hue 255 wraps to 0 near red.
                const double d = std::abs(o[c] - std::floor(want[c]));
                off += c == 0 ? (d > 1 && d < 254) : d > 1;
            }
        }
    EXPECT_EQ(0, off);
}

TEST(Hsv, DocumentedPixels) {
    ZorvStream stream;
    ZorvImage px(1, 1, ZORV_8UC3), out;
    zorvtest::put(px, std::vector<Zorv8u>{255, 0, 0}.data());
    px.setChannelSequence(ZORV_CHANNEL_SEQ_RGB);
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2hsv(px, out, stream));
    EXPECT_EQ((std::vector<Zorv8u>{0, 255, 255}), zorvtest::get<Zorv8u>(out));
    px.setChannelSequence(ZORV_CHANNEL_SEQ_BGR);   // the same bytes are blue
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2hsv(px, out, stream));
    EXPECT_EQ((std::vector<Zorv8u>{170, 255, 255}), zorvtest::get<Zorv8u>(out));
    zorvtest::put(px, std::vector<Zorv8u>{128, 128, 128}.data());
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2hsv(px, out, stream));
    EXPECT_EQ((std::vector<Zorv8u>{0, 0, 128}), zorvtest::get<Zorv8u>(out));

    ZorvImage hsv(1, 1, ZORV_8UC3), bgr(1, 1, ZORV_8UC3);
    bgr.setChannelSequence(ZORV_CHANNEL_SEQ_RGB);   // not consulted
    zorvtest::put(hsv, std::vector<Zorv8u>{0, 0, 200}.data());
    ASSERT_EQ(ZORV_SUCCESS, co::hsv2rgb(hsv, bgr, stream));
    EXPECT_EQ((std::vector<Zorv8u>{200, 200, 200}), zorvtest::get<Zorv8u>(bgr));
    zorvtest::put(hsv, std::vector<Zorv8u>{0, 255, 255}.data());
    ASSERT_EQ(ZORV_SUCCESS, co::hsv2rgb(hsv, bgr, stream));
    EXPECT_EQ((std::vector<Zorv8u>{0, 0, 255}), zorvtest::get<Zorv8u>(bgr));   // blue, green, red
}

// Every (H, S, V): the largest output is V and the smallest V (255 - S) >> 8.
// Against OpenCV's full-range conversion (hue 255 a whole turn): the sectors
// of 43 hue units with 6/256 per unit put a hue at most 1/16 of a sector
// away from 6 H / 255 (at H = 255), which moves the middle channel by up to
// V S / 255 / 16, 16 units, and the shifts by 8 cost one more.
TEST(Hsv, ByteInverseProperties) {
    cv::Mat in(256, 256, CV_8UC3);
    cv::RNG rng(5);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) in.at<cv::Vec3b>(y, x) = cv::Vec3b(x, y, rng.uniform(0, 256));
    ZorvImage src, dst;
    fromMat(in, src, 4);
    ZorvStream stream;
    ASSERT_EQ(ZORV_SUCCESS, co::hsv2rgb(src, dst, stream));
    const cv::Mat out = toMat(dst);
    cv::Mat ref;
    cv::cvtColor(in, ref, cv::COLOR_HSV2BGR_FULL);
    int wrong = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const cv::Vec3b h = in.at<cv::Vec3b>(y, x), o = out.at<cv::Vec3b>(y, x);
            const int mx = std::max({o[0], o[1], o[2]}), mn = std::min({o[0], o[1], o[2]});
            const int V = h[2], S = h[1];
            wrong += mx != V || mn != (S == 0 ? V : (V * (255 - S)) >> 8);
        }
    EXPECT_EQ(0, wrong);
    EXPECT_LE(colortest::maxDiff(ref, out), 17);
}

TEST(Hsv, FloatInverseQuantisesToBytes) {
    const cv::Mat in = floatScene(12);
    ZorvImage src, dst, bytes, bytesOut;
    fromMat(in, src);
    ZorvStream stream;
    ASSERT_EQ(ZORV_SUCCESS, co::hsv2rgb(src, dst, stream));
    // The byte form of the same input: v x 255 truncated.
    cv::Mat b(in.size(), CV_8UC3);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int c = 0; c < 3; ++c)
                b.at<cv::Vec3b>(y, x)[c] = static_cast<Zorv8u>(static_cast<int>(in.at<cv::Vec3f>(y, x)[c] * 255.f) & 0xFF);
    fromMat(b, bytes);
    ASSERT_EQ(ZORV_SUCCESS, co::hsv2rgb(bytes, bytesOut, stream));
    cv::Mat want;
    toMat(bytesOut).convertTo(want, CV_32FC3, 1.0 / 255);
    EXPECT_LT(colortest::maxDiff(want, toMat(dst)), 1e-6);
}

TEST(Hsv, RefusalsAndOrders) {
    ZorvStream stream;
    ZorvImage empty, dst;
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, co::rgb2hsv(empty, dst, stream));
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, co::hsv2rgb(empty, dst, stream));
    ZorvImage c4(3, 3, ZORV_8UC4);
    EXPECT_EQ(ZORV_CHANNEL_NOT_SUPPORTED_ERROR, co::rgb2hsv(c4, dst, stream));
    EXPECT_EQ(ZORV_CHANNEL_NOT_SUPPORTED_ERROR, co::hsv2rgb(c4, dst, stream));
    ZorvImage src(3, 3, ZORV_8UC3), f(3, 3, ZORV_32FC3);
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, co::rgb2hsv(src, f, stream));
    ZorvImage u16(3, 3, ZORV_16UC3), ud;
    EXPECT_EQ(ZORV_DEPTH_NOT_SUPPORTED_ERROR, co::rgb2hsv(u16, ud, stream));
    EXPECT_EQ(ZORV_16UC3, ud.type());
    EXPECT_EQ(ZORV_DEPTH_NOT_SUPPORTED_ERROR, co::hsv2rgb(u16, ud, stream));
    // In place, and an order without a kernel.
    const cv::Mat in = colortest::randomMat(9, 5, CV_8UC3, 1, 0, 256);
    ZorvImage img, ref, out;
    fromMat(in, img);
    fromMat(in, ref);
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2hsv(ref, out, stream));
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2hsv(img, img, stream));
    EXPECT_EQ(0, colortest::maxDiff(toMat(out), toMat(img)));
    img.setChannelSequence(ZORV_CHANNEL_SEQ_LUMINANCE);
    const cv::Mat before = toMat(img);
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2hsv(img, img, stream));
    EXPECT_EQ(0, colortest::maxDiff(before, toMat(img)));
}

// ---------------------------------------------------------------- Lab

// The CIE definitions in double precision (sRGB companding, the sRGB matrix
// and D65 white of 95.047, 100, 108.883).
cv::Vec3d labOf(double R, double G, double B) {
    const auto lin = [](double c) { return 100 * (c > 0.04045 ? std::pow((c + 0.055) / 1.055, 2.4) : c / 12.92); };
    R = lin(R);
    G = lin(G);
    B = lin(B);
    const double X = 0.412453 * R + 0.357580 * G + 0.180423 * B;
    const double Y = 0.212671 * R + 0.715160 * G + 0.072169 * B;
    const double Z = 0.019334 * R + 0.119193 * G + 0.950227 * B;
    const auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
    const double fx = f(X / 95.047), fy = f(Y / 100), fz = f(Z / 108.883);
    return cv::Vec3d(116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz));
}

TEST(Lab, FloatFollowsTheDefinition) {
    const cv::Mat in = floatScene(17);
    ZorvStream stream(true);
    for (ZorvChannelSeq seq : {ZORV_CHANNEL_SEQ_RGB, ZORV_CHANNEL_SEQ_BGR}) {
        SCOPED_TRACE(seq);
        ZorvImage src, lab, back;
        fromMat(in, src, 12);
        src.setChannelSequence(seq);
        ASSERT_EQ(ZORV_SUCCESS, co::rgb2Lab(src, lab, stream));
        EXPECT_EQ(ZORV_CHANNEL_SEQ_RGB, lab.channelSeq());
        colortest::allocImage(back, kW, kH, ZORV_32FC3, 4);
        back.setChannelSequence(seq);
        ASSERT_EQ(ZORV_SUCCESS, co::Lab2rgb(lab, back, stream));
        stream.sync();
        const bool rgb = seq == ZORV_CHANNEL_SEQ_RGB;
        const cv::Mat labOut = toMat(lab);
        double worst = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const cv::Vec3f p = in.at<cv::Vec3f>(y, x);
                const cv::Vec3d want = rgb ? labOf(p[0], p[1], p[2]) : labOf(p[2], p[1], p[0]);
                const cv::Vec3f got = labOut.at<cv::Vec3f>(y, x);
                for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(got[c] - want[c]));
            }
        // Single precision with powers through exp2 and log2: a* = 500 (fx -
        // fy) turns errors of a few float ulps in f into about 1e-4.
        EXPECT_LT(worst, 1e-3);
        // OpenCV interpolates its float Lab from tables (accurate to about
        // half a unit): a check of the definition, not of the arithmetic.
        cv::Mat ref, refBack;
        cv::cvtColor(in, ref, rgb ? cv::COLOR_RGB2Lab : cv::COLOR_BGR2Lab);
        EXPECT_LT(colortest::maxDiff(ref, labOut), 0.5);
        // The inverse matrix has four digits: an error up to 5e-5 in each
        // coefficient, up to about 1e-4 in linear RGB, and the companding's
        // slope (up to 12.92) makes that about 1.3e-3 in sRGB.
        cv::cvtColor(labOut, refBack, rgb ? cv::COLOR_Lab2RGB : cv::COLOR_Lab2BGR);
        EXPECT_LT(colortest::maxDiff(refBack, toMat(back)), 2e-3);
        EXPECT_LT(colortest::maxDiff(in, toMat(back)), 2e-3);   // round trip
    }
}

TEST(Lab, ByteImagesMatchOpenCV) {
    const cv::Mat in = colortest::randomMat(kW, kH, CV_8UC3, 23, 0, 256);
    ZorvImage src, lab, back;
    fromMat(in, src, 8);
    ZorvStream stream;
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2Lab(src, lab, stream));   // BGR source
    cv::Mat ref;
    cv::cvtColor(in, ref, cv::COLOR_BGR2Lab);
    // OpenCV rounds (L x 2.55, a + 128, b + 128) where these truncate, and
    // its tables add up to half a unit more.
    EXPECT_LE(colortest::maxDiff(ref, toMat(lab)), 2);
    ASSERT_EQ(ZORV_SUCCESS, co::Lab2rgb(lab, back, stream));   // back is created BGR
    cv::Mat refBack;
    cv::cvtColor(toMat(lab), refBack, cv::COLOR_Lab2BGR);
    EXPECT_LE(colortest::maxDiff(refBack, toMat(back)), 2);
}

TEST(Lab, DocumentedPixelsAndRefusals) {
    ZorvStream stream;
    ZorvImage black(1, 1, ZORV_8UC3), out;
    colortest::fillBytes(black, 0);
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2Lab(black, out, stream));
    EXPECT_EQ((std::vector<Zorv8u>{0, 128, 128}), zorvtest::get<Zorv8u>(out));
    EXPECT_EQ(ZORV_CHANNEL_SEQ_RGB, out.channelSeq());
    ZorvImage white(1, 1, ZORV_32FC3), wl;
    zorvtest::put(white, std::vector<float>{1, 1, 1}.data());
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2Lab(white, wl, stream));
    const std::vector<float> l = zorvtest::get<float>(wl);
    EXPECT_NEAR(100.f, l[0], 0.01f);
    EXPECT_NEAR(0.f, l[1], 0.01f);
    EXPECT_NEAR(0.f, l[2], 0.01f);

    ZorvImage empty, dst;
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, co::rgb2Lab(empty, dst, stream));
    EXPECT_EQ(ZORV_INPLACE_OP_NOT_SUPPORTED, co::rgb2Lab(black, black, stream));
    ZorvImage c1(1, 1, ZORV_8UC1);
    EXPECT_EQ(ZORV_CHANNEL_NOT_SUPPORTED_ERROR, co::rgb2Lab(c1, dst, stream));
    EXPECT_EQ(ZORV_CHANNEL_NOT_SUPPORTED_ERROR, co::Lab2rgb(c1, dst, stream));
    ZorvImage f(1, 1, ZORV_32FC3);
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, co::rgb2Lab(black, f, stream));
    // A refused depth leaves the destination's order alone.
    ZorvImage u16(1, 1, ZORV_16UC3), ud;
    EXPECT_EQ(ZORV_DEPTH_NOT_SUPPORTED_ERROR, co::rgb2Lab(u16, ud, stream));
    EXPECT_EQ(ZORV_CHANNEL_SEQ_BGR, ud.channelSeq());
    EXPECT_EQ(ZORV_DEPTH_NOT_SUPPORTED_ERROR, co::Lab2rgb(u16, ud, stream));
    // Lab to RGB in place is accepted; its order comes from the destination.
    ZorvImage lab(1, 1, ZORV_8UC3), expect;
    zorvtest::put(lab, std::vector<Zorv8u>{128, 150, 90}.data());
    ASSERT_EQ(ZORV_SUCCESS, co::Lab2rgb(lab, expect, stream));
    ASSERT_EQ(ZORV_SUCCESS, co::Lab2rgb(lab, lab, stream));
    EXPECT_EQ(zorvtest::get<Zorv8u>(expect), zorvtest::get<Zorv8u>(lab));
    // An order without a kernel writes nothing but still marks the result RGB.
    ZorvImage lum(1, 1, ZORV_8UC3), ld(1, 1, ZORV_8UC3);
    lum.setChannelSequence(ZORV_CHANNEL_SEQ_LUMINANCE);
    colortest::fillBytes(ld, 9);
    ASSERT_EQ(ZORV_SUCCESS, co::rgb2Lab(lum, ld, stream));
    EXPECT_EQ((std::vector<Zorv8u>{9, 9, 9}), zorvtest::get<Zorv8u>(ld));
    EXPECT_EQ(ZORV_CHANNEL_SEQ_RGB, ld.channelSeq());
}

}  // namespace
