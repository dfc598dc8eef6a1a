// Shared pieces of the colour tests: device images from and to cv::Mat,
// explicit pitches and prefilled buffers.
#pragma once

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

#include "support/zorvTest.h"
#include "zorvCore.h"
#include "zorvRuntime.h"
#include "zorvco.h"

namespace colortest {

inline int cvDepthOf(const ZorvImage& img) {
    switch (img.depth()) {
        case 8: return img.isSigned() ? CV_8S : CV_8U;
        case 16: return img.isSigned() ? CV_16S : CV_16U;
        default: return CV_32F;
    }
}

// Synchronous download into a new matrix of the image's type.
inline cv::Mat toMat(const ZorvImage& img) {
    cv::Mat m(img.height(), img.width(), CV_MAKETYPE(cvDepthOf(img), img.channels()));
    EXPECT_EQ(ZORV_SUCCESS, img.download(m.data, static_cast<int>(m.step)));
    return m;
}

inline int depthOfCv(int cvDepth) { return cvDepth == CV_8U ? 8 : cvDepth == CV_16U ? 16 : 32; }

// Fills an image's whole buffer, padding included, with one byte
// (synchronous), so that unwritten samples and reads of the padding show.
inline void fillBytes(ZorvImage& img, int byte) {
    ASSERT_EQ(zorv::rt::Error::Success,
              zorv::rt::memset(img.ptr(), byte, static_cast<std::size_t>(img.pitch()) * img.height()));
}

// An image shaped like m; with extraPitch > 0 allocated with an explicit
// pitch that many bytes beyond the row, its padding filled with 0xEE.
inline void allocLike(const cv::Mat& m, ZorvImage& img, int extraPitch = 0) {
    img.release();
    const int depth = depthOfCv(m.depth());
    const int row = static_cast<int>(m.cols * m.elemSize());
    if (extraPitch > 0) {
        ASSERT_EQ(ZORV_SUCCESS, img.create(m.cols, m.rows, row + extraPitch, depth, m.channels()));
    } else {
        ASSERT_EQ(ZORV_SUCCESS, img.create(m.cols, m.rows, depth, m.channels()));
    }
    fillBytes(img, 0xEE);
}

// An image holding m (see allocLike for extraPitch).
inline void fromMat(const cv::Mat& m, ZorvImage& img, int extraPitch = 0) {
    allocLike(m, img, extraPitch);
    ASSERT_EQ(ZORV_SUCCESS, img.upload(m.data, static_cast<int>(m.step)));
}

// An empty image of type, size and pitch (row + extraPitch bytes when > 0).
inline void allocImage(ZorvImage& img, int w, int h, ZorvType type, int extraPitch = 0) {
    img.release();
    if (extraPitch > 0) {
        int depth = 0, ch = 0;
        switch (type) {
            case ZORV_8UC1: depth = 8; ch = 1; break;
            case ZORV_8UC2: depth = 8; ch = 2; break;
            case ZORV_8UC3: depth = 8; ch = 3; break;
            case ZORV_8UC4: depth = 8; ch = 4; break;
            case ZORV_16UC1: depth = 16; ch = 1; break;
            case ZORV_16UC3: depth = 16; ch = 3; break;
            case ZORV_16UC4: depth = 16; ch = 4; break;
            case ZORV_32FC1: depth = 32; ch = 1; break;
            case ZORV_32FC3: depth = 32; ch = 3; break;
            case ZORV_32FC4: depth = 32; ch = 4; break;
            default: FAIL() << "type without a pitch form here";
        }
        ASSERT_EQ(ZORV_SUCCESS, img.create(w, h, w * ch * depth / 8 + extraPitch, depth, ch));
    } else {
        ASSERT_EQ(ZORV_SUCCESS, img.create(w, h, type));
    }
    fillBytes(img, 0xEE);
}

// A random matrix (fixed seed), samples uniform in [lo, hi).
inline cv::Mat randomMat(int w, int h, int type, unsigned seed, double lo, double hi) {
    cv::Mat m(h, w, type);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, lo, hi);
    return m;
}

// Largest absolute difference between two matrices of one shape.
inline double maxDiff(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat da, db;
    a.convertTo(da, CV_64F);
    b.convertTo(db, CV_64F);
    return cv::norm(da.reshape(1), db.reshape(1), cv::NORM_INF);
}

}  // namespace colortest
