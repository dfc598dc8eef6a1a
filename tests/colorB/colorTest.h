// Shared pieces of the colour-operation tests: device images paired with a
// cv::Mat of the same samples, with an optional explicit pitch.
#pragma once

#include <opencv2/core.hpp>

#include "support/zorvTest.h"
#include "zorvInternals.h"
#include "zorvco.h"

namespace colortest {

inline int cvDepthOf(int depth) { return depth == 8 ? CV_8U : depth == 16 ? CV_16U : CV_32F; }

// An image of the type, `extraPitch` bytes beyond the row (0: the
// allocator's pitch), padding filled with 0xEE so that a read of it shows.
inline void makeImage(ZorvImage& img, ZorvType type, int w, int h, int extraPitch = 0) {
    int depth = 0, ch = 0;
    zorv::getParameters(type, depth, ch);
    img.release();
    const int row = w * ch * (depth < 0 ? -depth : depth) / 8;
    ASSERT_EQ(extraPitch > 0 ? img.create(w, h, row + extraPitch, depth, ch) : img.create(w, h, type), ZORV_SUCCESS);
    std::vector<unsigned char> junk(static_cast<std::size_t>(img.pitch()) * h, 0xEE);
    ASSERT_EQ(zorv::rt::memcpy(img.ptr(), junk.data(), junk.size(), zorv::rt::CopyKind::HostToDevice),
              zorv::rt::Error::Success);
}

// The whole buffer of an image, padding included (synchronous).
inline std::vector<unsigned char> rawBytes(const ZorvImage& img) {
    std::vector<unsigned char> out(static_cast<std::size_t>(img.pitch()) * img.height());
    EXPECT_EQ(zorv::rt::memcpy(out.data(), img.ptr(), out.size(), zorv::rt::CopyKind::DeviceToHost),
              zorv::rt::Error::Success);
    return out;
}

// True when every padding byte of the image still holds 0xEE.
inline bool paddingIntact(const ZorvImage& img) {
    const std::vector<unsigned char> b = rawBytes(img);
    const std::size_t row = zorvtest::rowBytes(img);
    for (int y = 0; y < img.height(); ++y)
        for (std::size_t i = row; i < static_cast<std::size_t>(img.pitch()); ++i)
            if (b[static_cast<std::size_t>(y) * img.pitch() + i] != 0xEE) return false;
    return true;
}

// A device image and a continuous cv::Mat with the same random samples
// (8- and 16-bit over their range, floats in [-1000, 1000)).
struct Pair {
    ZorvImage img;
    cv::Mat mat;
};

inline void makePair(Pair& p, ZorvType type, int w, int h, int extraPitch, unsigned seed) {
    int depth = 0, ch = 0;
    zorv::getParameters(type, depth, ch);
    p.mat.create(h, w, CV_MAKETYPE(cvDepthOf(depth), ch));
    cv::RNG rng(seed);
    if (depth == 8) rng.fill(p.mat, cv::RNG::UNIFORM, 0, 256);
    else if (depth == 16) rng.fill(p.mat, cv::RNG::UNIFORM, 0, 65536);
    else rng.fill(p.mat, cv::RNG::UNIFORM, -1000.0, 1000.0);
    makeImage(p.img, type, w, h, extraPitch);
    zorvtest::put(p.img, p.mat.data);
}

// The samples of a device image as a continuous cv::Mat (synchronous).
inline cv::Mat toMat(const ZorvImage& img) {
    const int cvType = CV_MAKETYPE(cvDepthOf(img.depth()), img.channels());
    cv::Mat m(img.height(), img.width(), cvType);
    EXPECT_EQ(zorv::rt::memcpy2D(m.data, zorvtest::rowBytes(img), img.ptr(), img.pitch(), zorvtest::rowBytes(img),
                                 img.height(), zorv::rt::CopyKind::DeviceToHost),
              zorv::rt::Error::Success);
    return m;
}

inline bool sameMat(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0.0;
}

}  // namespace colortest
