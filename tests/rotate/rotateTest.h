// Shared pieces of the rotation and taper tests: host images as cv::Mat,
// transfers with an explicit pitch, test scenes.
#pragma once

#include <opencv2/core.hpp>

#include <cmath>
#include <string>

#include "support/zorvTest.h"
#include "zorvInternals.h"
#include "zorvgt.h"

namespace rottest {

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
    const int depth = depthOf(t);
    const int d = depth == 8 ? CV_8U : depth == 16 ? CV_16U : CV_32F;
    return CV_MAKETYPE(d, channelsOf(t));
}
inline std::string typeName(ZorvType t) {
    const int depth = depthOf(t);
    return std::string(depth == 8 ? "8U" : depth == 16 ? "16U" : "32F") + "C" + std::to_string(channelsOf(t));
}
inline double fullScale(ZorvType t) {
    const int depth = depthOf(t);
    return depth == 8 ? 255.0 : depth == 16 ? 65535.0 : 1.0;
}

// A device copy of a host image; pitch 0 lets the image choose, another value
// is used as given (so rows end in padding the operations must not touch).
inline ZorvImage toDevice(const cv::Mat& m, ZorvType t, int pitch = 0) {
    ZorvImage img;
    const ZorvStatus st = pitch > 0 ? img.create(m.cols, m.rows, pitch, depthOf(t), channelsOf(t))
                                    : img.create(m.cols, m.rows, t);
    EXPECT_EQ(ZORV_SUCCESS, st);
    EXPECT_EQ(zorv::rt::memcpy2D(img.ptr(), img.pitch(), m.data, m.step, m.cols * m.elemSize(), m.rows,
                                 zorv::rt::CopyKind::HostToDevice),
              zorv::rt::Error::Success);
    return img;
}

// An empty image of the type with an explicit pitch `extra` bytes beyond the row.
inline ZorvImage paddedImage(int w, int h, ZorvType t, int extra) {
    ZorvImage img;
    const int row = w * channelsOf(t) * depthOf(t) / 8;
    EXPECT_EQ(ZORV_SUCCESS, img.create(w, h, row + extra, depthOf(t), channelsOf(t)));
    return img;
}

// The image's pixels (a synchronous copy: waits for queued work).
inline cv::Mat toHost(const ZorvImage& img) {
    const int depth = img.depth();
    const int d = depth == 8 ? CV_8U : depth == 16 ? CV_16U : CV_32F;
    cv::Mat m(img.height(), img.width(), CV_MAKETYPE(d, img.channels()));
    EXPECT_EQ(zorv::rt::memcpy2D(m.data, m.step, img.ptr(), img.pitch(), m.cols * m.elemSize(), m.rows,
                                 zorv::rt::CopyKind::DeviceToHost),
              zorv::rt::Error::Success);
    return m;
}

// Sample c of pixel (x, y) as a double, 0 outside the image.
inline double at(const cv::Mat& m, int x, int y, int c) {
    if (x < 0 || y < 0 || x >= m.cols || y >= m.rows) return 0.0;
    const int ch = m.channels();
    switch (m.depth()) {
        case CV_8U: return m.ptr<unsigned char>(y)[x * ch + c];
        case CV_16U: return m.ptr<unsigned short>(y)[x * ch + c];
        default: return m.ptr<float>(y)[x * ch + c];
    }
}

// Uniform random samples over the type's whole range (floats in [0, 1)).
inline cv::Mat randomMat(ZorvType t, int w, int h, unsigned seed) {
    cv::Mat m(h, w, cvTypeOf(t));
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 0.0, depthOf(t) == 32 ? 1.0 : fullScale(t) + 1.0);
    return m;
}

// A smooth scene: in 8-bit units v = 128 + 60 sin(0.11 x + 0.07 y + c) +
// 40 cos(0.09 y - 0.05 x + 2c), so neighbours differ by at most
// 60 * 0.11 + 40 * 0.05 < 9 levels across and 60 * 0.07 + 40 * 0.09 < 8
// down; 16-bit images hold 257 v, float images v / 255.
inline cv::Mat smoothMat(ZorvType t, int w, int h) {
    const int ch = channelsOf(t), depth = depthOf(t);
    cv::Mat m(h, w, cvTypeOf(t));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < ch; ++c) {
                const double v =
                    128.0 + 60.0 * std::sin(0.11 * x + 0.07 * y + c) + 40.0 * std::cos(0.09 * y - 0.05 * x + 2 * c);
                if (depth == 8)
                    m.ptr<unsigned char>(y)[x * ch + c] = static_cast<unsigned char>(std::lround(v));
                else if (depth == 16)
                    m.ptr<unsigned short>(y)[x * ch + c] = static_cast<unsigned short>(std::lround(v * 257.0));
                else
                    m.ptr<float>(y)[x * ch + c] = static_cast<float>(v / 255.0);
            }
    return m;
}

// The largest difference between horizontally or vertically adjacent samples.
inline double maxStep(const cv::Mat& m) {
    double g = 0.0;
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x)
            for (int c = 0; c < m.channels(); ++c) {
                if (x + 1 < m.cols) g = std::max(g, std::fabs(at(m, x + 1, y, c) - at(m, x, y, c)));
                if (y + 1 < m.rows) g = std::max(g, std::fabs(at(m, x, y + 1, c) - at(m, x, y, c)));
            }
    return g;
}

}  // namespace rottest
