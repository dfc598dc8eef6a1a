// Gradients: closed forms on ramps, cv::Sobel / cv::Scharr where the
// formulas match (one channel), cv::filter2D on the interleaved rows for
// every operator and channel count, and the refusals.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "filterTest.h"

namespace imf = zorv::imageFiltering;
using filtertest::makeImage;
using filtertest::toMat;

namespace {

constexpr ZorvGradientKernelType kOperators[] = {ZORV_GRADIENT_CENTRAL_DIFFERENCE, ZORV_GRADIENT_SOBEL_3x3,
                                                 ZORV_GRADIENT_SCHARR_3x3, ZORV_GRADIENT_PREWITT_3x3};

// The operators as 3 x 3 correlation weights (anchor (-1, -1)): gradX first,
// gradY second.
void weights(ZorvGradientKernelType type, cv::Mat& kx, cv::Mat& ky) {
    kx = cv::Mat::zeros(3, 3, CV_64F);
    ky = cv::Mat::zeros(3, 3, CV_64F);
    if (type == ZORV_GRADIENT_CENTRAL_DIFFERENCE) {
        kx.at<double>(1, 0) = -1;
        kx.at<double>(1, 2) = 1;
        ky.at<double>(0, 1) = -1;
        ky.at<double>(2, 1) = 1;
        return;
    }
    const double a = type == ZORV_GRADIENT_SCHARR_3x3 ? 3 : 1;
    const double b = type == ZORV_GRADIENT_SOBEL_3x3 ? 2 : type == ZORV_GRADIENT_SCHARR_3x3 ? 10 : 1;
    const double w[3] = {a, b, a};
    for (int i = 0; i < 3; ++i) {
        kx.at<double>(0, i) = w[i];    // upper row
        kx.at<double>(2, i) = -w[i];   // minus lower row
        ky.at<double>(i, 2) = w[i];    // right column
        ky.at<double>(i, 0) = -w[i];   // minus left column
    }
}

// Largest |a - b| over two one-channel double views of the same samples.
double worst(const cv::Mat& got, const cv::Mat& ref) {
    cv::Mat g;
    got.reshape(1).convertTo(g, CV_64F);
    return cv::norm(g, ref, cv::NORM_INF);
}

struct GradCase {
    ZorvType type;
    int w, h, extraPitch;
};
void PrintTo(const GradCase& c, std::ostream* os) {
    *os << filtertest::typeName(c.type) << "_" << c.w << "x" << c.h << "_pitch+" << c.extraPitch;
}

class Gradients : public ::testing::TestWithParam<GradCase> {};

// Every operator against filter2D on the interleaved rows with the same
// weights.  8-bit sources give sums of small integers, exact in single
// precision; float sources in [0, 1) give at most 8 terms of size below 10,
// so single precision stays within 1e-5.
TEST_P(Gradients, MatchFilter2DOnInterleavedRows) {
    const GradCase c = GetParam();
    const cv::Mat in = filtertest::randomMat(c.type, c.w, c.h, 17);
    ZorvImage src;
    makeImage(src, c.type, in, c.extraPitch);
    ZorvStream stream(true);
    const double tol = filtertest::depthOf(c.type) == 8 ? 0.0 : 1e-5;
    const ZorvType out = filtertest::channelsOf(c.type) == 3 ? ZORV_32FC3 : ZORV_32FC1;
    for (ZorvGradientKernelType type : kOperators) {
        SCOPED_TRACE(type);
        cv::Mat kx, ky;
        weights(type, kx, ky);
        const cv::Mat rx = filtertest::correlate(in, kx, -1, -1), ry = filtertest::correlate(in, ky, -1, -1);

        ZorvImage gx, gy;   // created as float images of the source's shape
        ASSERT_EQ(ZORV_SUCCESS, imf::imageGradients(src, gx, gy, type, stream));
        ASSERT_EQ(out, gx.type());
        ASSERT_EQ(out, gy.type());
        stream.sync();
        EXPECT_LE(worst(toMat(gx), rx), tol);
        EXPECT_LE(worst(toMat(gy), ry), tol);

        // Outputs with pitches of their own, different from each other.
        ZorvImage ox, oy;
        makeImage(ox, out, cv::Mat(), 36, c.w, c.h);
        makeImage(oy, out, cv::Mat(), 100, c.w, c.h);
        ASSERT_EQ(ZORV_SUCCESS, imf::imageGradients(src, ox, oy, type, stream));
        stream.sync();
        EXPECT_LE(worst(toMat(ox), rx), tol);
        EXPECT_LE(worst(toMat(oy), ry), tol);
        EXPECT_TRUE(filtertest::paddingIntact(ox));
        EXPECT_TRUE(filtertest::paddingIntact(oy));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Gradients,
                         ::testing::Values(GradCase{ZORV_8UC1, 97, 61, 0}, GradCase{ZORV_8UC3, 97, 61, 24},
                                           GradCase{ZORV_8UC3, 17, 3, 0}, GradCase{ZORV_32FC1, 17, 3, 12},
                                           GradCase{ZORV_32FC3, 97, 61, 0}, GradCase{ZORV_8UC1, 1, 1, 0}));

// On one channel the formulas are OpenCV's derivatives: the central
// difference is cv::Sobel with ksize 1 (weights -1, 0, 1, no smoothing), and
// for the 3 x 3 operators the axes and the sign of the vertical derivative
// are swapped: gradY is cv::Sobel's (or Scharr's) d/dx and gradX minus its
// d/dy.
TEST(GradientsOpenCV, SobelAndScharrOneChannel) {
    const cv::Mat in = filtertest::randomMat(ZORV_8UC1, 97, 61, 23);
    ZorvImage src;
    makeImage(src, ZORV_8UC1, in);
    ZorvStream stream(true);
    for (ZorvGradientKernelType type :
         {ZORV_GRADIENT_CENTRAL_DIFFERENCE, ZORV_GRADIENT_SOBEL_3x3, ZORV_GRADIENT_SCHARR_3x3}) {
        cv::Mat dx, dy, wantX, wantY;
        if (type == ZORV_GRADIENT_SCHARR_3x3) {
            cv::Scharr(in, dx, CV_64F, 1, 0, 1, 0, cv::BORDER_REPLICATE);
            cv::Scharr(in, dy, CV_64F, 0, 1, 1, 0, cv::BORDER_REPLICATE);
        } else {
            const int ksize = type == ZORV_GRADIENT_SOBEL_3x3 ? 3 : 1;
            cv::Sobel(in, dx, CV_64F, 1, 0, ksize, 1, 0, cv::BORDER_REPLICATE);
            cv::Sobel(in, dy, CV_64F, 0, 1, ksize, 1, 0, cv::BORDER_REPLICATE);
        }
        if (type == ZORV_GRADIENT_CENTRAL_DIFFERENCE) {
            wantX = dx;
            wantY = dy;
        } else {
            wantX = -dy;
            wantY = dx;
        }
        ZorvImage gx, gy;
        ASSERT_EQ(ZORV_SUCCESS, imf::imageGradients(src, gx, gy, type, stream));
        stream.sync();
        EXPECT_EQ(0.0, worst(toMat(gx), wantX)) << type;
        EXPECT_EQ(0.0, worst(toMat(gy), wantY)) << type;
    }
}

// The documented values on ramps: S = x and S = y, 8-bit.
TEST(GradientsClosedForm, Ramps) {
    const int w = 9, h = 7;
    cv::Mat rx(h, w, CV_8U), ry(h, w, CV_8U);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            rx.at<unsigned char>(y, x) = static_cast<unsigned char>(x);
            ry.at<unsigned char>(y, x) = static_cast<unsigned char>(y);
        }
    ZorvImage sx, sy;
    makeImage(sx, ZORV_8UC1, rx);
    makeImage(sy, ZORV_8UC1, ry);
    ZorvStream stream(true);
    struct Case {
        ZorvGradientKernelType type;
        bool rampInX;
        float gxInside, gxEdge, gyInside, gyEdge;   // edge: first / last column (S = x) or row (S = y)
    };
    const Case cases[] = {
        {ZORV_GRADIENT_CENTRAL_DIFFERENCE, true, 2, 1, 0, 0},  {ZORV_GRADIENT_CENTRAL_DIFFERENCE, false, 0, 0, 2, 1},
        {ZORV_GRADIENT_SOBEL_3x3, true, 0, 0, 8, 4},           {ZORV_GRADIENT_SOBEL_3x3, false, -8, -4, 0, 0},
        {ZORV_GRADIENT_SCHARR_3x3, true, 0, 0, 32, 16},        {ZORV_GRADIENT_PREWITT_3x3, true, 0, 0, 6, 3},
        {ZORV_GRADIENT_PREWITT_3x3, false, -6, -3, 0, 0},
    };
    for (const Case& c : cases) {
        ZorvImage gx, gy;
        ASSERT_EQ(ZORV_SUCCESS, imf::imageGradients(c.rampInX ? sx : sy, gx, gy, c.type, stream));
        stream.sync();
        const cv::Mat mx = toMat(gx), my = toMat(gy);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool edge = c.rampInX ? (x == 0 || x == w - 1) : (y == 0 || y == h - 1);
                ASSERT_EQ(edge ? c.gxEdge : c.gxInside, mx.at<float>(y, x)) << c.type << " at " << x << ", " << y;
                ASSERT_EQ(edge ? c.gyEdge : c.gyInside, my.at<float>(y, x)) << c.type << " at " << x << ", " << y;
            }
    }
    // A constant image has no gradient anywhere.  (With three channels the
    // samples must all be equal: at the left and right edges the neighbours
    // are other channels' samples.)
    ZorvImage flat;
    makeImage(flat, ZORV_32FC3, cv::Mat(5, 6, CV_32FC3, cv::Scalar(0.6, 0.6, 0.6)));
    for (ZorvGradientKernelType type : kOperators) {
        ZorvImage gx, gy;
        ASSERT_EQ(ZORV_SUCCESS, imf::imageGradients(flat, gx, gy, type, stream));
        stream.sync();
        EXPECT_EQ(0, cv::countNonZero(toMat(gx).reshape(1))) << type;
        EXPECT_EQ(0, cv::countNonZero(toMat(gy).reshape(1))) << type;
    }
}

// Three channels: the left neighbour of the first pixel is sample 0 of the
// row for every channel, the right neighbour of the last pixel the row's
// last sample.
TEST(GradientsClosedForm, EdgeSamplesOfInterleavedRows) {
    // One row, two pixels: samples 10 20 30 | 40 50 60.
    cv::Mat in(1, 2, CV_8UC3);
    const unsigned char v[6] = {10, 20, 30, 40, 50, 60};
    std::memcpy(in.data, v, 6);
    ZorvImage src, gx, gy;
    makeImage(src, ZORV_8UC3, in);
    ZorvStream stream(true);
    ASSERT_EQ(ZORV_SUCCESS, imf::imageGradients(src, gx, gy, ZORV_GRADIENT_CENTRAL_DIFFERENCE, stream));
    stream.sync();
    const cv::Mat m = toMat(gx);
    const float* g = m.ptr<float>(0);
    // Pixel 0: right neighbour minus sample 0.  Pixel 1: sample 5 minus left neighbour.
    EXPECT_EQ(40 - 10, g[0]);
    EXPECT_EQ(50 - 10, g[1]);
    EXPECT_EQ(60 - 10, g[2]);
    EXPECT_EQ(60 - 10, g[3]);
    EXPECT_EQ(60 - 20, g[4]);
    EXPECT_EQ(60 - 30, g[5]);
    EXPECT_EQ(0, cv::countNonZero(toMat(gy).reshape(1)));
}

// An output that is the source, or both outputs the same image, would lose
// one of the results or overwrite the caller's source: refused before
// anything is created or written.
TEST(GradientsInPlace, AliasesRefused) {
    for (ZorvType t : {ZORV_8UC1, ZORV_32FC3}) {
        const cv::Mat in = filtertest::randomMat(t, 17, 3, 5);
        ZorvImage src, gx, gy;
        makeImage(src, t, in, 8);
        const ZorvType out = filtertest::channelsOf(t) == 1 ? ZORV_32FC1 : ZORV_32FC3;
        makeImage(gx, out, cv::Mat(), 0, 17, 3);
        ZorvStream stream(true);
        struct Alias {
            const char* name;
            ZorvImage* x;
            ZorvImage* y;
        };
        const Alias aliases[] = {
            {"gradX is gradY", &gx, &gx}, {"gradX is src", &src, &gy}, {"gradY is src", &gx, &src}};
        for (const Alias& a : aliases) {
            EXPECT_EQ(ZORV_INPLACE_OP_NOT_SUPPORTED,
                      imf::imageGradients(src, *a.x, *a.y, ZORV_GRADIENT_SOBEL_3x3, stream))
                << filtertest::typeName(t) << ": " << a.name;
            stream.sync();
            EXPECT_TRUE(filtertest::sameMat(in, toMat(src))) << filtertest::typeName(t) << ": " << a.name;
            EXPECT_TRUE(filtertest::allBytes(toMat(gx), 0xEE)) << filtertest::typeName(t) << ": " << a.name;
            EXPECT_FALSE(gy.isInitialized()) << filtertest::typeName(t) << ": " << a.name;
        }
    }
}

// Through the lower level a float source that is also an output is read
// from a copy: the same result as out of place.  Two outputs on one buffer
// are refused.
TEST(GradientsInPlace, LowerLevelSourceAsOutput) {
    const cv::Mat in = filtertest::randomMat(ZORV_32FC1, 33, 21, 5);
    ZorvImage src, a, b, gy;
    makeImage(src, ZORV_32FC1, in);
    makeImage(a, ZORV_32FC1, cv::Mat(), 0, 33, 21);
    makeImage(b, ZORV_32FC1, cv::Mat(), 0, 33, 21);
    makeImage(gy, ZORV_32FC1, cv::Mat(), 0, 33, 21);
    ASSERT_EQ(src.pitch(), a.pitch());
    ZorvStream stream(true);
    const zorvStream_t s = filtertest::handle(stream);
    ASSERT_EQ(ZORV_SUCCESS, zorv_grad_32f(src.ptr<Zorv32f>(), a.ptr<Zorv32f>(), b.ptr<Zorv32f>(), 33, 21, src.pitch(),
                                          1, ZORV_GRADIENT_SCHARR_3x3, s));
    ASSERT_EQ(ZORV_SUCCESS, zorv_grad_32f(src.ptr<Zorv32f>(), src.ptr<Zorv32f>(), gy.ptr<Zorv32f>(), 33, 21,
                                          src.pitch(), 1, ZORV_GRADIENT_SCHARR_3x3, s));
    stream.sync();
    EXPECT_TRUE(filtertest::sameMat(toMat(a), toMat(src)));
    EXPECT_TRUE(filtertest::sameMat(toMat(b), toMat(gy)));
    EXPECT_EQ(ZORV_INPLACE_OP_NOT_SUPPORTED, zorv_grad_32f(gy.ptr<Zorv32f>(), a.ptr<Zorv32f>(), a.ptr<Zorv32f>(), 33,
                                                           21, a.pitch(), 1, ZORV_GRADIENT_SOBEL_3x3, s));
}

TEST(GradientsChecks, Statuses) {
    ZorvStream stream(true);
    ZorvImage empty, gx, gy;
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, imf::imageGradients(empty, gx, gy, ZORV_GRADIENT_SOBEL_3x3, stream));
    EXPECT_FALSE(gx.isInitialized());

    // 16-bit: the outputs are created as float images first.
    {
        ZorvImage s(9, 4, ZORV_16UC1), x, y;
        EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, imf::imageGradients(s, x, y, ZORV_GRADIENT_SOBEL_3x3, stream));
        EXPECT_EQ(ZORV_32FC1, x.type());
        EXPECT_EQ(ZORV_32FC1, y.type());
    }
    // Four channels pass the depth test and are refused by channel count.
    {
        ZorvImage s(9, 4, ZORV_8UC4), x, y;
        EXPECT_EQ(ZORV_CHANNEL_NOT_SUPPORTED_ERROR, imf::imageGradients(s, x, y, ZORV_GRADIENT_PREWITT_3x3, stream));
        EXPECT_EQ(ZORV_32FC4, x.type());
    }
    ZorvImage src;
    makeImage(src, ZORV_8UC1, filtertest::randomMat(ZORV_8UC1, 9, 4, 3));
    // Allocated outputs: width, height and channels first, depth after.
    {
        ZorvImage x(10, 4, ZORV_32FC1), y;
        EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, imf::imageGradients(src, x, y, ZORV_GRADIENT_SOBEL_3x3, stream));
        EXPECT_FALSE(y.isInitialized());
        ZorvImage x3(9, 4, ZORV_32FC3);
        EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, imf::imageGradients(src, x3, y, ZORV_GRADIENT_SOBEL_3x3, stream));
        ZorvImage x8(9, 4, ZORV_8UC1), y2;
        EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, imf::imageGradients(src, x8, y2, ZORV_GRADIENT_SOBEL_3x3, stream));
        EXPECT_TRUE(y2.isInitialized());
    }
    // A type outside the enumeration is refused before an output is created
    // or written, whatever the channel count.
    for (int type : {7, -1, 4}) {
        ZorvImage x, y;
        makeImage(x, ZORV_32FC1, cv::Mat(), 0, 9, 4);
        EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR,
                  imf::imageGradients(src, x, y, static_cast<ZorvGradientKernelType>(type), stream))
            << type;
        stream.sync();
        EXPECT_TRUE(filtertest::allBytes(toMat(x), 0xEE)) << type;
        EXPECT_FALSE(y.isInitialized()) << type;
        ZorvImage s4(9, 4, ZORV_8UC4), x4, y4;
        EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR,
                  imf::imageGradients(s4, x4, y4, static_cast<ZorvGradientKernelType>(type), stream))
            << type;
        EXPECT_FALSE(x4.isInitialized()) << type;
        // The lower level refuses it too.
        EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR,
                  zorv_grad_8u32f(src.ptr<Zorv8u>(), x.ptr<Zorv32f>(), x.ptr<Zorv32f>() + 1, 9, 4, src.pitch(), 0, 1,
                                  static_cast<ZorvGradientKernelType>(type), filtertest::handle(stream)))
            << type;
    }
    // Signed sources are not 8-bit or float samples; outputs must be float,
    // not 32-bit integers.  Nothing is written.
    for (ZorvType t : {ZORV_8SC1, ZORV_8SC3, ZORV_32SC1, ZORV_32SC3}) {
        ZorvImage s(9, 4, t), x, y;
        EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, imf::imageGradients(s, x, y, ZORV_GRADIENT_SOBEL_3x3, stream)) << t;
    }
    {
        ZorvImage x, y;
        makeImage(x, ZORV_32SC1, cv::Mat(), 0, 9, 4);
        EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, imf::imageGradients(src, x, y, ZORV_GRADIENT_SOBEL_3x3, stream));
        ZorvImage fx, fy;
        makeImage(fy, ZORV_32SC1, cv::Mat(), 0, 9, 4);
        EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, imf::imageGradients(src, fx, fy, ZORV_GRADIENT_SOBEL_3x3, stream));
        stream.sync();
        EXPECT_TRUE(filtertest::allBytes(toMat(x), 0xEE));
        EXPECT_TRUE(filtertest::allBytes(toMat(fy), 0xEE));
    }
}

// The lower-level functions: one output pitch for both outputs of an 8-bit
// source, one pitch for everything of a float source; channel counts and
// unreadable sources refused.
TEST(GradientsLowerLevel, PitchesAndRefusals) {
    const cv::Mat in = filtertest::randomMat(ZORV_8UC3, 21, 9, 2);
    ZorvImage src, x, y;
    makeImage(src, ZORV_8UC3, in, 8);
    makeImage(x, ZORV_32FC3, cv::Mat(), 44, 21, 9);
    makeImage(y, ZORV_32FC3, cv::Mat(), 44, 21, 9);
    ZorvStream stream(true);
    const zorvStream_t s = filtertest::handle(stream);
    ASSERT_EQ(ZORV_SUCCESS, zorv_grad_8u32f(src.ptr<Zorv8u>(), x.ptr<Zorv32f>(), y.ptr<Zorv32f>(), 21, 9, src.pitch(),
                                            x.pitch(), 3, ZORV_GRADIENT_SOBEL_3x3, s));
    stream.sync();
    cv::Mat kx, ky;
    weights(ZORV_GRADIENT_SOBEL_3x3, kx, ky);
    EXPECT_EQ(0.0, worst(toMat(x), filtertest::correlate(in, kx, -1, -1)));
    EXPECT_EQ(0.0, worst(toMat(y), filtertest::correlate(in, ky, -1, -1)));
    EXPECT_TRUE(filtertest::paddingIntact(x));
    EXPECT_TRUE(filtertest::paddingIntact(y));

    const cv::Mat inF = filtertest::randomMat(ZORV_32FC1, 21, 9, 4);
    ZorvImage f, fx, fy;
    makeImage(f, ZORV_32FC1, inF, 20);
    makeImage(fx, ZORV_32FC1, cv::Mat(), 20, 21, 9);
    makeImage(fy, ZORV_32FC1, cv::Mat(), 20, 21, 9);
    ASSERT_EQ(ZORV_SUCCESS, zorv_grad_32f(f.ptr<Zorv32f>(), fx.ptr<Zorv32f>(), fy.ptr<Zorv32f>(), 21, 9, f.pitch(), 1,
                                          ZORV_GRADIENT_CENTRAL_DIFFERENCE, s));
    stream.sync();
    weights(ZORV_GRADIENT_CENTRAL_DIFFERENCE, kx, ky);
    EXPECT_LE(worst(toMat(fx), filtertest::correlate(inF, kx, -1, -1)), 1e-6);
    EXPECT_LE(worst(toMat(fy), filtertest::correlate(inF, ky, -1, -1)), 1e-6);

    EXPECT_EQ(ZORV_CHANNEL_NOT_SUPPORTED_ERROR,
              zorv_grad_8u32f(src.ptr<Zorv8u>(), x.ptr<Zorv32f>(), y.ptr<Zorv32f>(), 21, 9, src.pitch(), x.pitch(),
                              2, ZORV_GRADIENT_SOBEL_3x3, s));
    EXPECT_EQ(ZORV_TEXTURE_BIND_ERROR, zorv_grad_8u32f(nullptr, x.ptr<Zorv32f>(), y.ptr<Zorv32f>(), 21, 9,
                                                       src.pitch(), x.pitch(), 3, ZORV_GRADIENT_SOBEL_3x3, s));
    EXPECT_EQ(ZORV_TEXTURE_BIND_ERROR, zorv_grad_32f(nullptr, fx.ptr<Zorv32f>(), fy.ptr<Zorv32f>(), 21, 9, f.pitch(),
                                                     1, ZORV_GRADIENT_SOBEL_3x3, s));
}

}  // namespace
