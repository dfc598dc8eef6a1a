// Shared pieces of the statistics tests: images with a matching OpenCV
// matrix, and per-channel views of it.
#pragma once

#include <opencv2/core.hpp>

#include "support/zorvTest.h"
#include "zorvInternals.h"
#include "zorvis.h"

namespace statstest {

inline int cvDepthOf(int depth) { return depth == 8 ? CV_8U : depth == 16 ? CV_16U : CV_32F; }

// A device image and the same samples as a continuous cv::Mat.
struct Pair {
    ZorvImage img;
    cv::Mat mat;
};

// Random samples (8- and 16-bit over their whole range, floats in
// [-1000, 1000)); `extraPitch` bytes beyond the row make the pitch explicit.
inline void makePair(Pair& p, ZorvType type, int w, int h, int extraPitch, unsigned seed) {
    int depth = 0, ch = 0;
    zorv::getParameters(type, depth, ch);
    p.mat.create(h, w, CV_MAKETYPE(cvDepthOf(depth), ch));
    cv::RNG rng(seed);
    if (depth == 8) rng.fill(p.mat, cv::RNG::UNIFORM, 0, 256);
    else if (depth == 16) rng.fill(p.mat, cv::RNG::UNIFORM, 0, 65536);
    else rng.fill(p.mat, cv::RNG::UNIFORM, -1000.0, 1000.0);
    p.img.release();
    const int row = w * ch * depth / 8;
    const ZorvStatus s = extraPitch > 0 ? p.img.create(w, h, row + extraPitch, depth, ch) : p.img.create(w, h, type);
    ASSERT_EQ(s, ZORV_SUCCESS);
    // Fill the padding with a value that would show if it were read.
    if (extraPitch > 0) {
        std::vector<unsigned char> junk(static_cast<std::size_t>(p.img.pitch()) * h, 0xEE);
        ASSERT_EQ(zorv::rt::memcpy(p.img.ptr(), junk.data(), junk.size(), zorv::rt::CopyKind::HostToDevice),
                  zorv::rt::Error::Success);
    }
    zorvtest::put(p.img, p.mat.data);
}

inline cv::Mat channelOf(const cv::Mat& m, int c) {
    cv::Mat out;
    cv::extractChannel(m, out, c);
    return out;
}

// A scalar whose four values show whether a call wrote them.
inline ZorvScalar sentinel() { return ZorvScalar(-7.0, -7.0, -7.0, -7.0); }

}  // namespace statstest
