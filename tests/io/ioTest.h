// Helpers of the image-file and display tests: matrices to and from images
// through the runtime directly, a scratch folder per test, the bundled data.
#pragma once

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "support/zorvTest.h"
#include "zorvCore.h"
#include "zorvRuntime.h"

namespace iotest {

inline int cvDepth(int depth, bool isSigned) {
    switch (depth) {
        case 8: return isSigned ? CV_8S : CV_8U;
        case 16: return isSigned ? CV_16S : CV_16U;
        case 32: return isSigned ? CV_32S : CV_32F;
        default: return CV_64F;
    }
}

inline int cvType(const ZorvImage& img) { return CV_MAKETYPE(cvDepth(img.depth(), img.isSigned()), img.channels()); }

// The image's pixels (synchronous, through the runtime).
inline cv::Mat toMat(const ZorvImage& img) {
    cv::Mat m(img.height(), img.width(), cvType(img));
    EXPECT_EQ(zorv::rt::memcpy2D(m.data, m.step, img.ptr(), img.pitch(), zorvtest::rowBytes(img), img.height(),
                                 zorv::rt::CopyKind::DeviceToHost),
              zorv::rt::Error::Success);
    return m;
}

// An image holding m, with an explicit pitch extraPitch bytes longer than
// its rows when extraPitch > 0.
inline ZorvImage fromMat(const cv::Mat& m, int depthArg, int extraPitch = 0) {
    ZorvImage img;
    const int rowBytes = static_cast<int>(m.cols * m.elemSize());
    const ZorvStatus st = extraPitch > 0 ? img.create(m.cols, m.rows, rowBytes + extraPitch, depthArg, m.channels())
                                         : img.create(m.cols, m.rows, depthArg, m.channels());
    EXPECT_EQ(ZORV_SUCCESS, st);
    if (st == ZORV_SUCCESS) {
        EXPECT_EQ(zorv::rt::memcpy2D(img.ptr(), img.pitch(), m.data, m.step, rowBytes, m.rows,
                                     zorv::rt::CopyKind::HostToDevice),
                  zorv::rt::Error::Success);
    }
    return img;
}

// A random matrix (fixed seed), samples uniform in [lo, hi).
inline cv::Mat randomMat(int width, int height, int type, unsigned seed, double lo, double hi) {
    cv::Mat m(height, width, type);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, lo, hi);
    return m;
}

// Largest absolute difference of two matrices of one type; -1 when their
// sizes or types differ.
inline double maxDiff(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return -1;
    return cv::norm(a.reshape(1), b.reshape(1), cv::NORM_INF);
}

// The bundled test image.
inline std::string scenePath() {
    const char* dir = std::getenv("ZORV_TEST_DATA");
    return std::string(dir && *dir ? dir : ZORV_TEST_DATA_DIR) + "/scene.png";
}

inline bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

// A fresh folder for one test's files, removed with them afterwards.
class ScratchDir : public zorvtest::NoFaults {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = ::testing::TempDir() + "zorv_io_" + std::to_string(::getpid()) + "_" + name;
        std::filesystem::remove_all(dir_);
        ASSERT_TRUE(std::filesystem::create_directory(dir_));
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        zorvtest::NoFaults::TearDown();
    }
    std::string path(const std::string& file) const { return dir_ + "/" + file; }
    std::string dir_;
};

}  // namespace iotest
