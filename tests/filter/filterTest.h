// Shared pieces of the filtering tests: device images made from OpenCV
// matrices and read back into them, junk-filled padding, and references that
// reproduce the filters' edge rule on interleaved images.
//
// The edge rule: a three-channel image is sampled as rows of interleaved
// samples with the clamp acting on samples, so the left neighbour of pixel 0
// is sample 0 of the row for every channel.  OpenCV's BORDER_REPLICATE on
// the same rows seen as one-channel matrices (3 x width samples wide) does
// exactly that, once a window's column offsets are spread 3 samples apart.
#pragma once

#include <opencv2/core.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "support/zorvTest.h"
#include "zorvInternals.h"
#include "zorvif.h"

namespace filtertest {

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
    const int depth = depthOf(t), ch = channelsOf(t);
    return CV_MAKETYPE(depth == 8 ? CV_8U : depth == 16 ? CV_16U : CV_32F, ch);
}
inline std::string typeName(ZorvType t) {
    return std::string(depthOf(t) == 8 ? "8U" : depthOf(t) == 16 ? "16U" : "32F") + "C" +
           std::to_string(channelsOf(t));
}

// Random samples: 8- and 16-bit over their whole range, floats in [0, 1).
inline cv::Mat randomMat(ZorvType t, int w, int h, unsigned seed, double hi = -1) {
    cv::Mat m(h, w, cvTypeOf(t));
    cv::RNG rng(seed);
    const int depth = depthOf(t);
    if (hi < 0) hi = depth == 8 ? 256.0 : depth == 16 ? 65536.0 : 1.0;
    rng.fill(m, cv::RNG::UNIFORM, 0.0, hi);
    return m;
}

// Writes `junk` into every byte of an image, padding included.
inline void fillJunk(ZorvImage& img, unsigned char junk = 0xEE) {
    std::vector<unsigned char> v(static_cast<std::size_t>(img.pitch()) * img.height(), junk);
    ASSERT_EQ(zorv::rt::memcpy(img.ptr(), v.data(), v.size(), zorv::rt::CopyKind::HostToDevice),
              zorv::rt::Error::Success);
}

// An image of type t (extraPitch > 0: an explicit pitch that many bytes past
// the row, padding junk-filled) holding m, or only allocated and junk-filled
// when m is empty (then w x h).
inline void makeImage(ZorvImage& img, ZorvType t, const cv::Mat& m, int extraPitch = 0, int w = 0, int h = 0,
                      unsigned char junk = 0xEE) {
    img.release();
    if (!m.empty()) {
        w = m.cols;
        h = m.rows;
    }
    const int row = w * channelsOf(t) * depthOf(t) / 8;
    const ZorvStatus s = extraPitch > 0 ? img.create(w, h, row + extraPitch, depthOf(t), channelsOf(t))
                                        : img.create(w, h, t);
    ASSERT_EQ(ZORV_SUCCESS, s);
    fillJunk(img, junk);
    if (!m.empty()) {
        ASSERT_TRUE(m.isContinuous());
        zorvtest::put(img, m.data);
    }
}

// The image's rows as a matrix (synchronous).
inline cv::Mat toMat(const ZorvImage& img) {
    const int depth = img.depth();
    cv::Mat m(img.height(), img.width(),
              CV_MAKETYPE(depth == 8 ? CV_8U : depth == 16 ? CV_16U : CV_32F, img.channels()));
    EXPECT_EQ(zorv::rt::memcpy2D(m.data, m.step, img.ptr(), img.pitch(), zorvtest::rowBytes(img), img.height(),
                                 zorv::rt::CopyKind::DeviceToHost),
              zorv::rt::Error::Success);
    return m;
}

// True when every padding byte of the image still holds `junk`.
inline bool paddingIntact(const ZorvImage& img, unsigned char junk = 0xEE) {
    std::vector<unsigned char> v(static_cast<std::size_t>(img.pitch()) * img.height());
    EXPECT_EQ(zorv::rt::memcpy(v.data(), img.ptr(), v.size(), zorv::rt::CopyKind::DeviceToHost),
              zorv::rt::Error::Success);
    const std::size_t row = zorvtest::rowBytes(img);
    for (int y = 0; y < img.height(); ++y)
        for (std::size_t i = row; i < static_cast<std::size_t>(img.pitch()); ++i)
            if (v[static_cast<std::size_t>(y) * img.pitch() + i] != junk) return false;
    return true;
}

// True when every byte of the matrix equals b.
inline bool allBytes(const cv::Mat& m, unsigned char b) {
    for (int y = 0; y < m.rows; ++y)
        for (std::size_t i = 0; i < m.cols * m.elemSize(); ++i)
            if (m.ptr(y)[i] != b) return false;
    return true;
}

inline bool sameMat(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return false;
    for (int y = 0; y < a.rows; ++y)
        if (std::memcmp(a.ptr(y), b.ptr(y), a.cols * a.elemSize()) != 0) return false;
    return true;
}

// A window of fw x fh column / row weights laid out for OpenCV on the
// interleaved rows of a ch-channel image: weight (i, j) at column ch * i.
inline cv::Mat spreadKernel(const cv::Mat& k, int ch) {
    cv::Mat out = cv::Mat::zeros(k.rows, (k.cols - 1) * ch + 1, CV_64F);
    for (int j = 0; j < k.rows; ++j)
        for (int i = 0; i < k.cols; ++i) out.at<double>(j, i * ch) = k.at<double>(j, i);
    return out;
}

// Correlation of the interleaved rows of m with the fw x fh weights k placed
// at offset (ax, ay) from the output pixel (our anchor convention: weight
// (i, j) meets the sample at (x + ax + i, y + ay + j)), edge samples
// repeated on samples; in double precision, one-channel h x (w * ch).
inline cv::Mat correlate(const cv::Mat& m, const cv::Mat& k, int ax, int ay) {
    const int ch = m.channels();
    cv::Mat flat, out;
    m.reshape(1).convertTo(flat, CV_64F);
    cv::filter2D(flat, out, CV_64F, spreadKernel(k, ch), cv::Point(-ax * ch, -ay), 0, cv::BORDER_REPLICATE);
    return out;
}

// A ZorvFilter's weights as a double matrix.
inline cv::Mat weightsOf(const ZorvFilter& f) {
    cv::Mat k(f.height(), f.width(), CV_64F);
    for (int j = 0; j < f.height(); ++j)
        for (int i = 0; i < f.width(); ++i) k.at<double>(j, i) = f(i, j);
    return k;
}

inline zorvStream_t handle(const ZorvStream& s) { return static_cast<zorvStream_t>(s.ptr()); }

}  // namespace filtertest
