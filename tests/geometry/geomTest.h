// Shared pieces of the geometry tests: images with a matching OpenCV matrix,
// test images, comparisons.
#pragma once

#include <opencv2/core.hpp>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "support/zorvTest.h"
#include "zorvInternals.h"
#include "zorvgt.h"

namespace geomtest {

// The six types the resampling operations take.
constexpr ZorvType kTypes[] = {ZORV_8UC1, ZORV_8UC3, ZORV_16UC1, ZORV_16UC3, ZORV_32FC1, ZORV_32FC3};

inline int depthOf(ZorvType t) {
    int depth = 0, ch = 0;
    zorv::getParameters(t, depth, ch);
    return depth < 0 ? -depth : depth;
}
inline int channelsOf(ZorvType t) {
    int depth = 0, ch = 0;
    zorv::getParameters(t, depth, ch);
    return ch;
}
inline int cvTypeOf(ZorvType t) {
    int depth = 0, ch = 0;
    zorv::getParameters(t, depth, ch);
    int d = CV_64F;
    switch (depth) {
        case 8: d = CV_8U; break;
        case -8: d = CV_8S; break;
        case 16: d = CV_16U; break;
        case -16: d = CV_16S; break;
        case 32: d = CV_32F; break;
        case -32: d = CV_32S; break;
        default: break;
    }
    return CV_MAKETYPE(d, ch);
}
inline std::string typeName(ZorvType t) {
    static const char* depths[] = {"8U", "8S", "16U", "16S", "32F", "32S", "64F"};
    const int i = static_cast<int>(t);
    return std::string(depths[i / 4]) + "C" + std::to_string(i % 4 + 1);
}

// Random samples over the whole range of integer types, floats in [0, 1).
inline cv::Mat randomMat(ZorvType t, int w, int h, unsigned seed) {
    cv::Mat m(h, w, cvTypeOf(t));
    cv::RNG rng(seed);
    const int depth = depthOf(t);
    rng.fill(m, cv::RNG::UNIFORM, 0.0, depth == 8 ? 256.0 : depth == 16 ? 65536.0 : 1.0);
    return m;
}

// A smooth scene: in 8-bit units v = 128 + 60 sin(0.2 x + 0.1 y + c) +
// 40 cos(0.15 y - 0.05 x + c), so |dv/dx| <= 14 and |dv/dy| <= 12 levels
// per pixel; 16-bit images hold 257 v, float images v / 255.
inline cv::Mat smoothMat(ZorvType t, int w, int h) {
    const int ch = channelsOf(t), depth = depthOf(t);
    cv::Mat m(h, w, cvTypeOf(t));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < ch; ++c) {
                const double v =
                    128.0 + 60.0 * std::sin(0.2 * x + 0.1 * y + c) + 40.0 * std::cos(0.15 * y - 0.05 * x + c);
                if (depth == 8)
                    m.ptr<Zorv8u>(y)[x * ch + c] = static_cast<Zorv8u>(std::lround(v));
                else if (depth == 16)
                    m.ptr<Zorv16u>(y)[x * ch + c] = static_cast<Zorv16u>(std::lround(v * 257.0));
                else
                    m.ptr<float>(y)[x * ch + c] = static_cast<float>(v / 255.0);
            }
    return m;
}

// Writes junk into every byte of an image (padding included), so that a
// read or write outside the rows shows.
inline void fillJunk(ZorvImage& img, unsigned char junk = 0xEE) {
    std::vector<unsigned char> v(static_cast<std::size_t>(img.pitch()) * img.height(), junk);
    ASSERT_EQ(zorv::rt::memcpy(img.ptr(), v.data(), v.size(), zorv::rt::CopyKind::HostToDevice),
              zorv::rt::Error::Success);
}

// An image of type t holding m; extraPitch > 0 gives an explicit pitch that
// many bytes longer than the row, its padding filled with junk.
inline void makeImage(ZorvImage& img, ZorvType t, const cv::Mat& m, int extraPitch = 0) {
    img.release();
    const int row = m.cols * static_cast<int>(m.elemSize());
    int depth = 0, ch = 0;
    zorv::getParameters(t, depth, ch);
    const ZorvStatus s =
        extraPitch > 0 ? img.create(m.cols, m.rows, row + extraPitch, depth, ch) : img.create(m.cols, m.rows, t);
    ASSERT_EQ(s, ZORV_SUCCESS);
    if (extraPitch > 0) fillJunk(img);
    ASSERT_TRUE(m.isContinuous());
    zorvtest::put(img, m.data);
}

// An allocated destination of w x h, with an explicit pitch when extraPitch
// > 0, every byte set to `junk`.
inline void makeDestination(ZorvImage& img, ZorvType t, int w, int h, int extraPitch, unsigned char junk = 0xEE) {
    img.release();
    int depth = 0, ch = 0;
    zorv::getParameters(t, depth, ch);
    const int row = w * ch * (depth < 0 ? -depth : depth) / 8;
    const ZorvStatus s = extraPitch > 0 ? img.create(w, h, row + extraPitch, depth, ch) : img.create(w, h, t);
    ASSERT_EQ(s, ZORV_SUCCESS);
    fillJunk(img, junk);
}

// The image's rows as a matrix (synchronous).
inline cv::Mat toMat(const ZorvImage& img) {
    int depth = 0, ch = 0;
    zorv::getParameters(img.type(), depth, ch);
    cv::Mat m(img.height(), img.width(), cvTypeOf(img.type()));
    const std::size_t row = static_cast<std::size_t>(img.width()) * m.elemSize();
    EXPECT_EQ(
        zorv::rt::memcpy2D(m.data, m.step, img.ptr(), img.pitch(), row, img.height(), zorv::rt::CopyKind::DeviceToHost),
        zorv::rt::Error::Success);
    return m;
}

// The whole buffer of an image, padding included (synchronous).
inline std::vector<unsigned char> rawBytes(const ZorvImage& img) {
    std::vector<unsigned char> v(static_cast<std::size_t>(img.pitch()) * img.height());
    EXPECT_EQ(zorv::rt::memcpy(v.data(), img.ptr(), v.size(), zorv::rt::CopyKind::DeviceToHost),
              zorv::rt::Error::Success);
    return v;
}

// True when the padding bytes of every row (beyond the payload) still hold
// `junk`.
inline bool paddingIntact(const ZorvImage& img, unsigned char junk = 0xEE) {
    const std::vector<unsigned char> v = rawBytes(img);
    const std::size_t row = zorvtest::rowBytes(img);
    for (int y = 0; y < img.height(); ++y)
        for (std::size_t i = row; i < static_cast<std::size_t>(img.pitch()); ++i)
            if (v[static_cast<std::size_t>(y) * img.pitch() + i] != junk) return false;
    return true;
}

// Largest |a - b| over the samples of pixels where mask is non-zero (all
// pixels when mask is empty); count receives how many samples exceed tol.
inline double maxDiff(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask, double tol, int* count) {
    cv::Mat da, db;
    a.convertTo(da, CV_64F);
    b.convertTo(db, CV_64F);
    const int ch = a.channels();
    double worst = 0;
    *count = 0;
    for (int y = 0; y < a.rows; ++y)
        for (int x = 0; x < a.cols; ++x) {
            if (!mask.empty() && !mask.at<unsigned char>(y, x)) continue;
            for (int c = 0; c < ch; ++c) {
                const double d = std::fabs(da.ptr<double>(y)[x * ch + c] - db.ptr<double>(y)[x * ch + c]);
                if (!(d <= tol)) ++*count;
                if (d > worst || d != d) worst = d;
            }
        }
    return worst;
}

// Whether an image is allocated with the given size.
inline ::testing::AssertionResult hasSize(const ZorvImage& img, int w, int h) {
    if (img.isInitialized() && img.width() == w && img.height() == h) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "image " << (img.isInitialized() ? "" : "(empty) ") << img.width() << " x "
                                         << img.height() << ", expected " << w << " x " << h;
}

inline zorvStream_t handle(const ZorvStream& s) { return static_cast<zorvStream_t>(s.ptr()); }

}  // namespace geomtest
