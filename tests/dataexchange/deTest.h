// Helpers of the data-exchange tests: images to and from cv::Mat.
#pragma once

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "support/zorvTest.h"
#include "zorvCore.h"
#include "zorvde.h"
#include "zorvRuntime.h"

namespace detest {

inline int cvDepth(int depth, bool isSigned) {
    switch (depth) {
        case 8: return isSigned ? CV_8S : CV_8U;
        case 16: return isSigned ? CV_16S : CV_16U;
        case 32: return isSigned ? CV_32S : CV_32F;
        default: return CV_64F;
    }
}

inline int cvType(const ZorvImage& img) { return CV_MAKETYPE(cvDepth(img.depth(), img.isSigned()), img.channels()); }

// Synchronous download into a new matrix of the image's type.
inline cv::Mat toMat(const ZorvImage& img) {
    cv::Mat m(img.height(), img.width(), cvType(img));
    EXPECT_EQ(ZORV_SUCCESS, img.download(m.data, static_cast<int>(m.step)));
    return m;
}

// A random matrix of the given OpenCV type (fixed seed); floats in [lo, hi].
inline cv::Mat randomMat(int width, int height, int type, unsigned seed, double lo = 0, double hi = 256) {
    cv::Mat m(height, width, type);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, lo, hi);
    return m;
}

// An image holding m; with extraPitch > 0 it is allocated with an explicit
// pitch that many bytes longer than its rows.
inline void fromMat(const cv::Mat& m, ZorvImage& img, int depthArg, int extraPitch = 0) {
    const int rowBytes = static_cast<int>(m.cols * m.elemSize());
    if (extraPitch > 0) {
        ASSERT_EQ(ZORV_SUCCESS, img.create(m.cols, m.rows, rowBytes + extraPitch, depthArg, m.channels()));
    } else {
        ASSERT_EQ(ZORV_SUCCESS, img.create(m.cols, m.rows, depthArg, m.channels()));
    }
    ASSERT_EQ(ZORV_SUCCESS, img.upload(m.data, static_cast<int>(m.step)));
}

// The whole buffer (pitch x height bytes) as the device holds it, padding
// included (synchronous).
inline std::vector<std::uint8_t> downloadRaw(const ZorvImage& img) {
    std::vector<std::uint8_t> v(static_cast<std::size_t>(img.pitch()) * static_cast<std::size_t>(img.height()));
    EXPECT_EQ(zorv::rt::Error::Success,
              zorv::rt::memcpy(v.data(), img.ptr(), v.size(), zorv::rt::CopyKind::DeviceToHost));
    return v;
}

// Number of elements where a and b differ by more than tol.
inline int countDiff(const cv::Mat& a, const cv::Mat& b, double tol = 0) {
    cv::Mat d;
    cv::absdiff(a.reshape(1), b.reshape(1), d);
    d.convertTo(d, CV_64F);
    return cv::countNonZero(d > tol);
}

}  // namespace detest
