// Saving image files: what saveImage writes, read back with OpenCV.
#include <opencv2/imgcodecs.hpp>

#include <ostream>

#include "ioTest.h"
#include "zorval.h"
#include "zorvio.h"

namespace {

using iotest::fromMat;
using iotest::maxDiff;
using iotest::toMat;

// ---------------------------------------------------------------- types written as they are

struct SaveCase {
    const char* file;
    int matType;
    int depthArg;
    double lo, hi;
    int extraPitch;
};

void PrintTo(const SaveCase& c, std::ostream* os) {
    std::string f = c.file;
    for (char& ch : f)
        if (ch == '.') ch = '_';
    *os << f << (c.extraPitch ? "_pitched" : "");
}

class SaveFile : public iotest::ScratchDir, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveFile, ReadsBackUnchanged) {
    const SaveCase c = GetParam();
    const cv::Mat in = iotest::randomMat(97, 61, c.matType, 5, c.lo, c.hi);
    ZorvImage img = fromMat(in, c.depthArg, c.extraPitch);
    const std::string file = path(c.file);
    ASSERT_EQ(ZORV_SUCCESS, zorv::io::saveImage(img, file));
    EXPECT_EQ(0, maxDiff(cv::imread(file, cv::IMREAD_UNCHANGED), in));
    // Saving leaves the image as it was.
    EXPECT_EQ(0, maxDiff(toMat(img), in));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SaveFile,
    ::testing::Values(SaveCase{"gray.png", CV_8UC1, 8, 0, 256, 0}, SaveCase{"color.png", CV_8UC3, 8, 0, 256, 40},
                      SaveCase{"bgra.png", CV_8UC4, 8, 0, 256, 0}, SaveCase{"gray16.png", CV_16UC1, 16, 0, 65536, 6},
                      SaveCase{"color16.tiff", CV_16UC3, 16, 0, 65536, 0},
                      SaveCase{"bgra16.png", CV_16UC4, 16, 0, 65536, 0}, SaveCase{"color.bmp", CV_8UC3, 8, 0, 256, 0},
                      SaveCase{"gray.pgm", CV_8UC1, 8, 0, 256, 0},
                      // Float images with 4 channels and double images are
                      // handed to the codec unconverted.
                      SaveCase{"float4.tiff", CV_32FC4, 32, -1, 2, 0},
                      SaveCase{"double.tiff", CV_64FC1, 64, -1, 2, 16}));

using SaveImage = iotest::ScratchDir;

// A lossy codec: the file decodes as the one OpenCV writes from the same
// pixels.
TEST_F(SaveImage, JpegAsOpenCVWritesIt) {
    const cv::Mat scene = cv::imread(iotest::scenePath(), cv::IMREAD_COLOR);
    ASSERT_FALSE(scene.empty());
    ZorvImage img = fromMat(scene, 8, 20);
    ASSERT_EQ(ZORV_SUCCESS, zorv::io::saveImage(img, path("ours.jpg")));
    ASSERT_TRUE(cv::imwrite(path("ref.jpg"), scene));
    const cv::Mat ours = cv::imread(path("ours.jpg"), cv::IMREAD_UNCHANGED);
    EXPECT_EQ(0, maxDiff(ours, cv::imread(path("ref.jpg"), cv::IMREAD_UNCHANGED)));
    EXPECT_GT(maxDiff(ours, scene), 0);   // it is lossy: the comparison above means something
}

// ---------------------------------------------------------------- float images

// One- and three-channel float images are written as 8-bit samples
// saturate(v x 255), truncated; below 0 gives 0, above 1 gives 255.
class SaveFloat : public iotest::ScratchDir, public ::testing::WithParamInterface<int> {};

TEST_P(SaveFloat, ScaledTo8Bit) {
    const int channels = GetParam();
    cv::Mat in = iotest::randomMat(97, 61, CV_MAKETYPE(CV_32F, channels), 8, -0.2, 1.3);
    float* first = in.ptr<float>(0);
    const float fixed[] = {1.2f, -0.1f, 0.5f, 1.0f, 0.0f, 0.999f};
    for (int i = 0; i < 6; ++i) first[i] = fixed[i];
    ZorvImage img = fromMat(in, 32, channels == 3 ? 24 : 0);
    for (const char* name : {"float.png", "float.tiff"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(ZORV_SUCCESS, zorv::io::saveImage(img, path(name)));
        const cv::Mat back = cv::imread(path(name), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(CV_MAKETYPE(CV_8U, channels), back.type());
        cv::Mat expect(in.size(), back.type());
        const std::size_t n = in.total() * channels;
        for (std::size_t i = 0; i < n; ++i) {
            const float v = in.ptr<float>(0)[i] * 255.0f;
            expect.data[i] = static_cast<uchar>(v < 0.f ? 0.f : v > 255.f ? 255.f : v);
        }
        EXPECT_EQ(0, maxDiff(back, expect));
        EXPECT_EQ(255, back.data[0]);   // 1.2
        EXPECT_EQ(0, back.data[1]);     // -0.1
        EXPECT_EQ(127, back.data[2]);   // 0.5 x 255 = 127.5, truncated
        EXPECT_EQ(254, back.data[5]);   // 0.999 x 255 = 254.7
    }
    EXPECT_EQ(0, maxDiff(toMat(img), in));
}

INSTANTIATE_TEST_SUITE_P(Channels, SaveFloat, ::testing::Values(1, 3));

// The download waits for work queued on a stream of the caller's.
TEST_F(SaveImage, WaitsForQueuedWork) {
    const cv::Mat in = iotest::randomMat(97, 61, CV_8UC3, 4, 0, 256);
    const ZorvImage src = fromMat(in, 8);
    {
        ZorvStream stream(true);
        ZorvImage sum;
        ASSERT_EQ(ZORV_SUCCESS, zorv::arithmeticLogical::add(src, 10.0, sum, stream));
        ASSERT_EQ(ZORV_SUCCESS, zorv::io::saveImage(sum, path("sum.png")));
        cv::Mat expect;
        cv::add(in, cv::Scalar::all(10), expect);   // saturating, as the 8-bit add
        EXPECT_EQ(0, maxDiff(cv::imread(path("sum.png"), cv::IMREAD_UNCHANGED), expect));
    }
    {
        // To float in [0, 1] and back: the samples come back as the same
        // single-precision arithmetic gives them on the host.
        ZorvStream stream(true);
        ZorvImage unit(97, 61, ZORV_32FC3);
        ASSERT_EQ(ZORV_SUCCESS, zorv::arithmeticLogical::multiply(src, 1.0 / 255, unit, stream));
        ASSERT_EQ(ZORV_SUCCESS, zorv::io::saveImage(unit, path("unit.png")));
        cv::Mat expect(in.size(), in.type());
        const float scale = static_cast<float>(1.0 / 255);
        for (std::size_t i = 0; i < in.total() * 3; ++i) {
            const float u = static_cast<float>(in.data[i]) * scale;
            const float v = u * 255.0f;
            expect.data[i] = static_cast<uchar>(v > 255.f ? 255.f : v);
        }
        EXPECT_EQ(0, maxDiff(cv::imread(path("unit.png"), cv::IMREAD_UNCHANGED), expect));
    }
}

// ---------------------------------------------------------------- refusals

TEST_F(SaveImage, Refusals) {
    // Images are not copied into the table: a copy of an image without a
    // pixel type is empty.
    ZorvImage empty, s16(17, 3, ZORV_16SC1), s8(17, 3, ZORV_8SC3), s32(17, 3, ZORV_32SC1), noType;
    ZorvImage gray(17, 3, ZORV_8UC1), two(17, 3, ZORV_8UC2), twoFloat(17, 3, ZORV_32FC2);
    ASSERT_EQ(ZORV_SUCCESS, noType.create(5, 4, 128, 1));
    ASSERT_EQ(ZORV_NO_TYPE, noType.type());
    struct Case {
        const char* what;
        ZorvImage* image;
        const char* file;
        ZorvStatus status;
    };
    const Case cases[] = {
        {"empty", &empty, "empty.png", ZORV_IMAGE_NOT_INITIALIZED},
        {"16-bit signed", &s16, "signed.tiff", ZORV_DEPTH_NOT_SUPPORTED_ERROR},
        {"8-bit signed", &s8, "signed.png", ZORV_DEPTH_NOT_SUPPORTED_ERROR},
        {"32-bit signed", &s32, "signed.tiff", ZORV_DEPTH_NOT_SUPPORTED_ERROR},
        {"no pixel type", &noType, "notype.tiff", ZORV_DEPTH_NOT_SUPPORTED_ERROR},
        {"unknown extension", &gray, "image.xyz", ZORV_UNKNOWN_ERROR},
        {"no extension", &gray, "image", ZORV_UNKNOWN_ERROR},
        {"missing folder", &gray, "missing/image.png", ZORV_UNKNOWN_ERROR},
        {"two channels", &two, "two.png", ZORV_UNKNOWN_ERROR},
        {"float, two channels", &twoFloat, "two.tiff", ZORV_UNKNOWN_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.status, zorv::io::saveImage(*c.image, path(c.file)));
        EXPECT_FALSE(iotest::fileExists(path(c.file)));
    }
}

// A name is used whole or not at all: one with a NUL byte would otherwise
// write the file its first part names.  The image checks come first.
TEST_F(SaveImage, UnusableNames) {
    ZorvImage gray(17, 3, ZORV_8UC1), f32(17, 3, ZORV_32FC3), empty;
    const std::string withNul = path("image.png") + std::string("\0.junk", 6);
    for (ZorvImage* img : {&gray, &f32}) {
        SCOPED_TRACE(img->type());
        EXPECT_EQ(ZORV_INVALID_ARG_ERROR, zorv::io::saveImage(*img, withNul));
        EXPECT_EQ(ZORV_INVALID_ARG_ERROR, zorv::io::saveImage(*img, std::string("\0", 1)));
        EXPECT_EQ(ZORV_INVALID_ARG_ERROR, zorv::io::saveImage(*img, ""));
    }
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, zorv::io::saveImage(empty, ""));
    EXPECT_FALSE(iotest::fileExists(path("image.png")));
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

// A failed download is reported and no file of unwritten pixels is left.
TEST_F(SaveImage, FailedDownload) {
    for (ZorvType type : {ZORV_8UC3, ZORV_32FC1}) {
        SCOPED_TRACE(type);
        ZorvImage img(17, 3, type);
        zorv::rt::injectFault(zorv::rt::Fault::Copy);
        EXPECT_EQ(ZORV_MEMCPY_D2H_ERROR, zorv::io::saveImage(img, path("image.png")));
        zorv::rt::clearFaults();
        EXPECT_FALSE(iotest::fileExists(path("image.png")));
    }
}

}  // namespace
