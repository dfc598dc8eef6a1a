// Dehazing: the documented fields of known answers, the frame (kept in a
// caller's destination, the source's in a created one), in place, and
// random images against the method computed in double precision.
#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "colorTest.h"

namespace co = zorv::colorOperations;
using colortest::fromMat;
using colortest::toMat;

namespace {

// The method in double precision: dark channel, 3 x 3 mean and minimum,
// transmission and recovery, clamped to [0, M] and truncated.  Frame
// pixels are not computed (-1).
template <typename T>
cv::Mat dehazeReference(const cv::Mat& in, const int A[3], double M) {
    const int w = in.cols, h = in.rows;
    cv::Mat dark(h, w, CV_64F), out(h, w, CV_64FC3, cv::Scalar::all(-1));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const T* p = in.ptr<T>(y) + 3 * x;
            dark.at<double>(y, x) = std::min({p[0] / double(A[0]), p[1] / double(A[1]), p[2] / double(A[2])});
        }
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            double sum = 0, n = M;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i) {
                    sum += dark.at<double>(y + j, x + i);
                    n = std::min(n, dark.at<double>(y + j, x + i));
                }
            const double m = sum / 9, d = dark.at<double>(y, x) < m ? n : m;
            const double t = std::min(1.0, 1 - 0.8 * d);
            const T* p = in.ptr<T>(y) + 3 * x;
            for (int k = 0; k < 3; ++k) {
                const double J = std::min(M, (p[k] - A[k]) / t + A[k]);
                out.at<cv::Vec3d>(y, x)[k] = J <= 0 ? 0 : std::floor(J);
            }
        }
    return out;
}

TEST(Dehaze, UniformHazeField) {
    cv::Mat in(9, 11, CV_8UC3, cv::Scalar(200, 200, 200));
    ZorvImage src, dst;
    fromMat(in, src);
    ZorvStream stream;
    ASSERT_EQ(ZORV_SUCCESS, co::dehaze(src, dst, 255, 255, 255, stream));
    const cv::Mat out = toMat(dst);
    // d = 200/255, t = 0.372549, J = 107.37 at every interior sample.
    for (int y = 1; y < 8; ++y)
        for (int x = 1; x < 10; ++x) ASSERT_EQ(cv::Vec3b(107, 107, 107), out.at<cv::Vec3b>(y, x)) << x << "," << y;
    // Samples 0 and 255 keep their values.
    cv::Mat ends(5, 5, CV_8UC3, cv::Scalar(0, 255, 255));
    ZorvImage e, ed;
    fromMat(ends, e);
    ASSERT_EQ(ZORV_SUCCESS, co::dehaze(e, ed, 255, 255, 255, stream));
    EXPECT_EQ(cv::Vec3b(0, 255, 255), toMat(ed).at<cv::Vec3b>(2, 2));
}

TEST(Dehaze, DarkPixelAndItsNeighbours) {
    cv::Mat in(9, 9, CV_8UC3, cv::Scalar(200, 200, 200));
    in.at<cv::Vec3b>(4, 4) = cv::Vec3b(0, 0, 0);
    ZorvImage src, dst;
    fromMat(in, src);
    ZorvStream stream;
    ASSERT_EQ(ZORV_SUCCESS, co::dehaze(src, dst, 255, 255, 255, stream));
    const cv::Mat out = toMat(dst);
    EXPECT_EQ(cv::Vec3b(0, 0, 0), out.at<cv::Vec3b>(4, 4));   // below the mean: d = 0, t = 1
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i)
            if (i || j) {
                EXPECT_EQ(cv::Vec3b(130, 130, 130), out.at<cv::Vec3b>(4 + j, 4 + i)) << i << "," << j;
            }
    EXPECT_EQ(cv::Vec3b(107, 107, 107), out.at<cv::Vec3b>(1, 1));
}

TEST(Dehaze, RandomImagesAgainstDoublePrecision) {
    const int w = 97, h = 61;
    ZorvStream stream(true);
    {
        const cv::Mat in = colortest::randomMat(w, h, CV_8UC3, 6, 0, 256);
        const int A[3] = {255, 240, 250};
        ZorvImage src, dst;
        fromMat(in, src, 10);
        colortest::allocImage(dst, w, h, ZORV_8UC3, 22);
        ASSERT_EQ(ZORV_SUCCESS, co::dehaze(src, dst, A[0], A[1], A[2], stream));
        const cv::Mat ref = dehazeReference<Zorv8u>(in, A, 255), out = toMat(dst);
        double worst = 0;
        for (int y = 1; y < h - 1; ++y)
            for (int x = 1; x < w - 1; ++x)
                for (int k = 0; k < 3; ++k)
                    worst = std::max(worst, std::abs(out.at<cv::Vec3b>(y, x)[k] - ref.at<cv::Vec3d>(y, x)[k]));
        // Float against double moves a value by far less than one unit, so
        // truncation differs by at most one where it straddles an integer.
        EXPECT_LE(worst, 1);
    }
    {
        const cv::Mat in = colortest::randomMat(w, h, CV_16UC3, 7, 0, 65536);
        const int A[3] = {65535, 65535, 60000};
        ZorvImage src, dst;
        fromMat(in, src, 6);
        ASSERT_EQ(ZORV_SUCCESS, co::dehaze(src, dst, A[0], A[1], A[2], stream));
        const cv::Mat ref = dehazeReference<Zorv16u>(in, A, 65535), out = toMat(dst);
        double worst = 0;
        for (int y = 1; y < h - 1; ++y)
            for (int x = 1; x < w - 1; ++x)
                for (int k = 0; k < 3; ++k)
                    worst = std::max(worst, std::abs(out.at<cv::Vec3w>(y, x)[k] - ref.at<cv::Vec3d>(y, x)[k]));
        // With t down to 0.2 a float error of 1e-7 relative grows five
        // times over values up to 65535: a few units at most.
        EXPECT_LE(worst, 4);
    }
}

TEST(Dehaze, FrameIsNeverWritten) {
    ZorvStream stream;
    const cv::Mat in = colortest::randomMat(17, 5, CV_8UC3, 2, 0, 256);
    ZorvImage src, dst(17, 5, ZORV_8UC3);
    fromMat(in, src);
    colortest::fillBytes(dst, 7);
    ASSERT_EQ(ZORV_SUCCESS, co::dehaze(src, dst, 255, 255, 255, stream));
    // It returns after its kernels have finished.
    EXPECT_EQ(0u, zorv::rt::cpu::pendingWork());
    const cv::Mat out = toMat(dst);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 17; ++x)
            if (x == 0 || y == 0 || x == 16 || y == 4) {
                ASSERT_EQ(cv::Vec3b(7, 7, 7), out.at<cv::Vec3b>(y, x));
            }
    // Too small for an interior: nothing is written.
    for (const cv::Size sz : {cv::Size(2, 9), cv::Size(9, 2)}) {
        ZorvImage s(sz.width, sz.height, ZORV_8UC3), d(sz.width, sz.height, ZORV_8UC3);
        colortest::fillBytes(d, 7);
        ASSERT_EQ(ZORV_SUCCESS, co::dehaze(s, d, 255, 255, 255, stream));
        EXPECT_EQ(std::vector<Zorv8u>(sz.area() * 3, 7), zorvtest::get<Zorv8u>(d));
    }
}

// A destination the call creates is never handed back with fresh memory:
// its frame, and the whole of an image under 3 x 3, holds the source.
TEST(Dehaze, CreatedDestinationGetsTheSourceFrame) {
    ZorvStream stream;
    struct Case {
        int w, h, cvType;
    };
    for (const Case c : {Case{11, 8, CV_16UC3}, Case{17, 3, CV_8UC3}, Case{2, 2, CV_8UC3}, Case{1, 5, CV_16UC3},
                         Case{6, 2, CV_8UC3}, Case{3, 3, CV_16UC3}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const bool wide = c.cvType == CV_16UC3;
        const cv::Mat in = colortest::randomMat(c.w, c.h, c.cvType, 5, 0, wide ? 65536 : 256);
        ZorvImage src, dst;
        fromMat(in, src, 6);
        const int M = wide ? 65535 : 255;
        ASSERT_EQ(ZORV_SUCCESS, co::dehaze(src, dst, M, M, M, stream));
        const cv::Mat out = toMat(dst);
        const int A[3] = {M, M, M};
        const cv::Mat ref = wide ? dehazeReference<Zorv16u>(in, A, M) : dehazeReference<Zorv8u>(in, A, M);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const bool frame = x == 0 || y == 0 || x == c.w - 1 || y == c.h - 1;
                for (int k = 0; k < 3; ++k) {
                    const double got = wide ? out.at<cv::Vec3w>(y, x)[k] : out.at<cv::Vec3b>(y, x)[k];
                    const double want = wide ? in.at<cv::Vec3w>(y, x)[k] : in.at<cv::Vec3b>(y, x)[k];
                    if (frame)
                        ASSERT_EQ(want, got) << x << "," << y;
                    else
                        ASSERT_NEAR(ref.at<cv::Vec3d>(y, x)[k], got, 4) << x << "," << y;
                }
            }
    }
}

// In place: the recovery reads the source only at its own pixel and the
// neighbourhood from the dark image, so the result equals the out-of-place
// one, frame included.
TEST(Dehaze, InPlaceEqualsOutOfPlace) {
    ZorvStream stream(true);
    for (const int cvType : {CV_8UC3, CV_16UC3}) {
        const double top = cvType == CV_8UC3 ? 256 : 65536;
        const cv::Mat in = colortest::randomMat(37, 23, cvType, 8, 0, top);
        ZorvImage img, src, out;
        fromMat(in, img, 6);
        fromMat(in, src);
        const int light[3] = {static_cast<int>(top * 0.9), static_cast<int>(top * 0.95), static_cast<int>(top - 1)};
        ASSERT_EQ(ZORV_SUCCESS, co::dehaze(src, out, light[0], light[1], light[2], stream));
        ASSERT_EQ(ZORV_SUCCESS, co::dehaze(img, img, light[0], light[1], light[2], stream));
        EXPECT_EQ(0, colortest::maxDiff(toMat(out), toMat(img)));
    }
}

// The low-light enhancement's use: an allocated destination of the
// source's shape on the default stream, full-scale light; the frame keeps
// what the destination held.
TEST(Dehaze, InvertedImageWithFullScaleLight) {
    const cv::Mat in = colortest::randomMat(20, 10, CV_16UC3, 9, 0, 65536);
    ZorvImage inv, enh(20, 10, ZORV_16UC3);
    fromMat(in, inv);
    colortest::fillBytes(enh, 0);
    ASSERT_EQ(ZORV_SUCCESS, co::dehaze(inv, enh, 65535, 65535, 65535, ZorvStream(false)));
    const int A[3] = {65535, 65535, 65535};
    const cv::Mat ref = dehazeReference<Zorv16u>(in, A, 65535), out = toMat(enh);
    EXPECT_EQ(cv::Vec3w(0, 0, 0), out.at<cv::Vec3w>(0, 0));
    EXPECT_NEAR(ref.at<cv::Vec3d>(5, 5)[1], out.at<cv::Vec3w>(5, 5)[1], 4);
}

TEST(Dehaze, Refusals) {
    ZorvStream stream;
    ZorvImage empty, dst;
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, co::dehaze(empty, dst, 255, 255, 255, stream));
    ZorvImage c1(4, 4, ZORV_8UC1);
    EXPECT_EQ(ZORV_CHANNEL_NOT_SUPPORTED_ERROR, co::dehaze(c1, dst, 255, 255, 255, stream));
    EXPECT_FALSE(dst.isInitialized());
    ZorvImage src(4, 4, ZORV_8UC3), d16(4, 4, ZORV_16UC3);
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, co::dehaze(src, d16, 255, 255, 255, stream));
    ZorvImage f(4, 4, ZORV_32FC3), fd;
    EXPECT_EQ(ZORV_TYPE_NOT_SUPPORTED_ERROR, co::dehaze(f, fd, 255, 255, 255, stream));
    EXPECT_EQ(ZORV_32FC3, fd.type());
    // An atmospheric light at or below 0 would divide by zero or flip signs:
    // refused before the destination is made.
    ZorvImage out;
    EXPECT_EQ(ZORV_INVALID_ARG_ERROR, co::dehaze(src, out, 255, 0, 255, stream));
    EXPECT_EQ(ZORV_INVALID_ARG_ERROR, co::dehaze(src, out, 255, 255, -5, stream));
    EXPECT_EQ(ZORV_INVALID_ARG_ERROR, co::dehaze(src, out, INT_MIN, 255, 255, stream));
    EXPECT_FALSE(out.isInitialized());
}

class DehazeFaults : public zorvtest::NoFaults {};

// The dark image belongs to the generic two-kernel form; the CPU backend's
// single pass has none.
TEST_F(DehazeFaults, DarkImageAllocationFailure) {
    ZorvStream stream;
    ZorvImage src(8, 8, ZORV_8UC3), dst(8, 8, ZORV_8UC3);
    zorv::rt::cpu::setSpecialisedKernels(false);
    struct Restore {
        ~Restore() { zorv::rt::cpu::setSpecialisedKernels(true); }
    } restore;
    const std::size_t live = zorv::rt::liveDeviceAllocations();
    zorv::rt::injectFault(zorv::rt::Fault::Alloc);
    EXPECT_EQ(ZORV_MEM_ALLOC_ERR, co::dehaze(src, dst, 255, 255, 255, stream));
    EXPECT_EQ(live, zorv::rt::liveDeviceAllocations());
}

}  // namespace
