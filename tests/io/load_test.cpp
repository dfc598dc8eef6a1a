// Loading image files: loadImage, the file-name create and constructor of
// ZorvImage, against OpenCV's reader on the same files.
#include <opencv2/imgcodecs.hpp>

#include <fstream>
#include <ostream>

#include "ioTest.h"
#include "zorvio.h"

namespace {

using iotest::maxDiff;
using iotest::toMat;

ZorvChannelSeq orderOf(int channels) {
    return channels == 3 ? ZORV_CHANNEL_SEQ_BGR : channels == 4 ? ZORV_CHANNEL_SEQ_BGRA : ZORV_CHANNEL_SEQ_LUMINANCE;
}

// The three ways of loading agree with the reference matrix.
void expectLoadsAs(const std::string& file, ZorvLoadType loadType, ZorvType type, const cv::Mat& ref) {
    const int channels = type % 4 + 1;
    const ZorvImage loaded = zorv::io::loadImage(file, loadType);
    const ZorvImage constructed(file, loadType);
    ZorvImage created;
    EXPECT_EQ(ZORV_SUCCESS, created.create(file, loadType));
    const ZorvImage* all[] = {&loaded, &constructed, &created};
    for (const ZorvImage* img : all) {
        ASSERT_TRUE(img->isInitialized());
        EXPECT_EQ(type, img->type());
        EXPECT_EQ(orderOf(channels), img->channelSeq());
        EXPECT_EQ(img->depth(), img->dataBits());
        EXPECT_EQ(0, maxDiff(toMat(*img), ref));
    }
}

// ---------------------------------------------------------------- the bundled scene

struct SceneCase {
    ZorvLoadType loadType;
    int cvFlag;
    ZorvType type;
};

void PrintTo(const SceneCase& c, std::ostream* os) { *os << "loadType_" << static_cast<int>(c.loadType); }

class LoadScene : public zorvtest::NoFaults, public ::testing::WithParamInterface<SceneCase> {};

TEST_P(LoadScene, MatchesOpenCV) {
    const SceneCase c = GetParam();
    const cv::Mat ref = cv::imread(iotest::scenePath(), c.cvFlag);
    ASSERT_FALSE(ref.empty()) << iotest::scenePath();
    ASSERT_EQ(320, ref.cols);
    ASSERT_EQ(240, ref.rows);
    expectLoadsAs(iotest::scenePath(), c.loadType, c.type, ref);
}

// 7 is no load type and reads as stored.
INSTANTIATE_TEST_SUITE_P(
    LoadTypes, LoadScene,
    ::testing::Values(SceneCase{ZORV_LOAD_IMAGE_DEFAULT, cv::IMREAD_UNCHANGED, ZORV_8UC3},
                      SceneCase{ZORV_LOAD_IMAGE_GRAYSCALE, cv::IMREAD_GRAYSCALE, ZORV_8UC1},
                      SceneCase{ZORV_LOAD_IMAGE_COLOR, cv::IMREAD_COLOR, ZORV_8UC3},
                      SceneCase{ZORV_LOAD_IMAGE_GRAYSCALE_KEEP_DEPTH, cv::IMREAD_ANYDEPTH, ZORV_8UC1},
                      SceneCase{ZORV_LOAD_IMAGE_COLOR_KEEP_DEPTH, cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR, ZORV_8UC3},
                      SceneCase{static_cast<ZorvLoadType>(7), cv::IMREAD_UNCHANGED, ZORV_8UC3}));

// The scene's sun is drawn in (B, G, R) = (60, 210, 250): the loaded samples
// are in BGR order.
TEST(LoadSceneOrder, ColourComesAsBgr) {
    const ZorvImage img = zorv::io::loadImage(iotest::scenePath(), ZORV_LOAD_IMAGE_COLOR);
    ASSERT_TRUE(img.isInitialized());
    EXPECT_EQ(60, img.get(255, 55, 0));
    EXPECT_EQ(210, img.get(255, 55, 1));
    EXPECT_EQ(250, img.get(255, 55, 2));
}

// ---------------------------------------------------------------- files OpenCV writes

struct FileCase {
    const char* file;
    int matType;
    double lo, hi;   // range of the random samples written
    ZorvLoadType loadType;
    int cvFlag;
    ZorvType type;
};

void PrintTo(const FileCase& c, std::ostream* os) {
    std::string f = c.file;
    for (char& ch : f)
        if (ch == '.') ch = '_';
    *os << f << "_loadType_" << static_cast<int>(c.loadType);
}

class LoadFile : public iotest::ScratchDir, public ::testing::WithParamInterface<FileCase> {};

TEST_P(LoadFile, MatchesOpenCV) {
    const FileCase c = GetParam();
    const std::string file = path(c.file);
    ASSERT_TRUE(cv::imwrite(file, iotest::randomMat(97, 61, c.matType, 17, c.lo, c.hi)));
    const cv::Mat ref = cv::imread(file, c.cvFlag);
    ASSERT_FALSE(ref.empty());
    expectLoadsAs(file, c.loadType, c.type, ref);
}

constexpr ZorvLoadType kNoLoadType = static_cast<ZorvLoadType>(7);

INSTANTIATE_TEST_SUITE_P(
    Formats, LoadFile,
    ::testing::Values(
        // 16-bit gray: the depth is kept only when asked for or as stored.
        FileCase{"gray16.png", CV_16UC1, 0, 65536, ZORV_LOAD_IMAGE_GRAYSCALE_KEEP_DEPTH, cv::IMREAD_ANYDEPTH,
                 ZORV_16UC1},
        FileCase{"gray16.png", CV_16UC1, 0, 65536, ZORV_LOAD_IMAGE_GRAYSCALE, cv::IMREAD_GRAYSCALE, ZORV_8UC1},
        FileCase{"gray16.png", CV_16UC1, 0, 65536, ZORV_LOAD_IMAGE_DEFAULT, cv::IMREAD_UNCHANGED, ZORV_16UC1},
        FileCase{"gray16.png", CV_16UC1, 0, 65536, ZORV_LOAD_IMAGE_COLOR, cv::IMREAD_COLOR, ZORV_8UC3},
        // 16-bit colour.
        FileCase{"color16.png", CV_16UC3, 0, 65536, ZORV_LOAD_IMAGE_COLOR_KEEP_DEPTH,
                 cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR, ZORV_16UC3},
        FileCase{"color16.png", CV_16UC3, 0, 65536, ZORV_LOAD_IMAGE_COLOR, cv::IMREAD_COLOR, ZORV_8UC3},
        FileCase{"color16.png", CV_16UC3, 0, 65536, ZORV_LOAD_IMAGE_GRAYSCALE_KEEP_DEPTH, cv::IMREAD_ANYDEPTH,
                 ZORV_16UC1},
        // Alpha: kept as stored (BGRA), dropped by the colour and gray loads.
        FileCase{"bgra.png", CV_8UC4, 0, 256, kNoLoadType, cv::IMREAD_UNCHANGED, ZORV_8UC4},
        FileCase{"bgra.png", CV_8UC4, 0, 256, ZORV_LOAD_IMAGE_DEFAULT, cv::IMREAD_UNCHANGED, ZORV_8UC4},
        FileCase{"bgra.png", CV_8UC4, 0, 256, ZORV_LOAD_IMAGE_COLOR, cv::IMREAD_COLOR, ZORV_8UC3},
        FileCase{"bgra.png", CV_8UC4, 0, 256, ZORV_LOAD_IMAGE_GRAYSCALE, cv::IMREAD_GRAYSCALE, ZORV_8UC1},
        // Float and double samples, negative ones included.
        FileCase{"float.tiff", CV_32FC1, -1, 2, ZORV_LOAD_IMAGE_DEFAULT, cv::IMREAD_UNCHANGED, ZORV_32FC1},
        FileCase{"float4.tiff", CV_32FC4, -1, 2, ZORV_LOAD_IMAGE_DEFAULT, cv::IMREAD_UNCHANGED, ZORV_32FC4},
        FileCase{"float.exr", CV_32FC3, -1, 2, ZORV_LOAD_IMAGE_DEFAULT, cv::IMREAD_UNCHANGED, ZORV_32FC3},
        FileCase{"double.tiff", CV_64FC1, -1, 2, ZORV_LOAD_IMAGE_DEFAULT, cv::IMREAD_UNCHANGED, ZORV_64FC1},
        // Other codecs.
        FileCase{"gray.pgm", CV_8UC1, 0, 256, ZORV_LOAD_IMAGE_COLOR, cv::IMREAD_COLOR, ZORV_8UC3},
        FileCase{"color.bmp", CV_8UC3, 0, 256, ZORV_LOAD_IMAGE_DEFAULT, cv::IMREAD_UNCHANGED, ZORV_8UC3},
        FileCase{"color.jpg", CV_8UC3, 0, 256, ZORV_LOAD_IMAGE_COLOR, cv::IMREAD_COLOR, ZORV_8UC3}));

// ---------------------------------------------------------------- refusals

using LoadRefusals = iotest::ScratchDir;

// "Image Not Found" is thrown as a character-string constant.
std::string thrownBy(const std::string& file, ZorvLoadType loadType) {
    try {
        zorv::io::loadImage(file, loadType);
    } catch (const char* what) {
        return what;
    }
    return "(nothing thrown)";
}

TEST_F(LoadRefusals, UnreadableFiles) {
    const std::string notImage = path("text.png");
    std::ofstream(notImage) << "not an image\n";
    for (const std::string& file : {path("missing.png"), notImage, dir_}) {
        SCOPED_TRACE(file);
        EXPECT_EQ("Image Not Found", thrownBy(file, ZORV_LOAD_IMAGE_COLOR));
        ZorvImage img;
        EXPECT_EQ(ZORV_INVALID_ARG_ERROR, img.create(file, ZORV_LOAD_IMAGE_COLOR));
        EXPECT_FALSE(img.isInitialized());
        EXPECT_FALSE(ZorvImage(file, ZORV_LOAD_IMAGE_DEFAULT).isInitialized());
    }
}

// A name is used whole or not at all: one with a NUL byte would otherwise
// read the file its first part names, here a real image.
TEST_F(LoadRefusals, UnusableNames) {
    const std::string file = path("scene.png");
    ASSERT_TRUE(cv::imwrite(file, iotest::randomMat(17, 3, CV_8UC3, 4, 0, 256)));
    const std::string withNul = file + std::string("\0.junk", 6);
    ASSERT_EQ(file.size() + 6, withNul.size());
    for (const std::string& name : {withNul, std::string("\0", 1), std::string()}) {
        SCOPED_TRACE(name.empty() ? "empty name" : "name with a NUL byte");
        EXPECT_EQ("Image Not Found", thrownBy(name, ZORV_LOAD_IMAGE_COLOR));
        ZorvImage img;
        EXPECT_EQ(ZORV_INVALID_ARG_ERROR, img.create(name, ZORV_LOAD_IMAGE_COLOR));
        EXPECT_FALSE(img.isInitialized());
        EXPECT_FALSE(ZorvImage(name, ZORV_LOAD_IMAGE_DEFAULT).isInitialized());
        // An allocated image of the file's shape is not written either.
        ZorvImage allocated(17, 3, ZORV_8UC3);
        EXPECT_EQ(ZORV_INVALID_ARG_ERROR, allocated.create(name, ZORV_LOAD_IMAGE_COLOR));
    }
}

// Signed samples have no image type of the loader's: an empty image, not an
// exception.
TEST_F(LoadRefusals, SignedSamples) {
    const std::string file = path("signed.tiff");
    ASSERT_TRUE(cv::imwrite(file, iotest::randomMat(17, 3, CV_16SC1, 3, -30000, 30000)));
    ASSERT_EQ(CV_16SC1, cv::imread(file, cv::IMREAD_UNCHANGED).type());
    ZorvImage img;
    EXPECT_EQ(ZORV_DEPTH_NOT_SUPPORTED_ERROR, img.create(file, ZORV_LOAD_IMAGE_DEFAULT));
    EXPECT_FALSE(img.isInitialized());
    EXPECT_FALSE(zorv::io::loadImage(file, ZORV_LOAD_IMAGE_DEFAULT).isInitialized());
    EXPECT_FALSE(ZorvImage(file, ZORV_LOAD_IMAGE_GRAYSCALE_KEEP_DEPTH).isInitialized());
    // Converted to 8-bit gray it loads.
    EXPECT_EQ(ZORV_8UC1, zorv::io::loadImage(file, ZORV_LOAD_IMAGE_GRAYSCALE).type());
}

// A failed allocation or upload leaves the image empty and no device memory
// behind.
TEST_F(LoadRefusals, DeviceFailures) {
    const std::string file = iotest::scenePath();
    const std::size_t live = zorv::rt::liveDeviceAllocations();
    struct Case {
        zorv::rt::Fault fault;
        ZorvStatus status;
    };
    for (const Case& c : {Case{zorv::rt::Fault::Alloc, ZORV_MEM_ALLOC_ERR},
                          Case{zorv::rt::Fault::Copy, ZORV_MEMCPY_H2D_ERROR}}) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        ZorvImage img;
        zorv::rt::injectFault(c.fault);
        EXPECT_EQ(c.status, img.create(file, ZORV_LOAD_IMAGE_COLOR));
        EXPECT_FALSE(img.isInitialized());

        zorv::rt::injectFault(c.fault);
        EXPECT_FALSE(zorv::io::loadImage(file, ZORV_LOAD_IMAGE_COLOR).isInitialized());
        zorv::rt::injectFault(c.fault);
        EXPECT_FALSE(ZorvImage(file, ZORV_LOAD_IMAGE_COLOR).isInitialized());
        zorv::rt::clearFaults();
        EXPECT_EQ(live, zorv::rt::liveDeviceAllocations());
    }
}

// ---------------------------------------------------------------- into an allocated image

class LoadIntoAllocated : public iotest::ScratchDir {
protected:
    // An image filled with 7 in every sample.
    static ZorvImage sevens(int width, int height, ZorvType type, int extraPitch = 0) {
        const int channels = type % 4 + 1;
        return iotest::fromMat(cv::Mat(height, width, CV_MAKETYPE(CV_8U, channels), cv::Scalar::all(7)), 8,
                               extraPitch);
    }
};

// The file's exact shape and type: the pixels replace the old ones in the
// same buffer, whatever its pitch.
TEST_F(LoadIntoAllocated, SameShapeReceivesThePixels) {
    const cv::Mat ref = cv::imread(iotest::scenePath(), cv::IMREAD_COLOR);
    for (int extraPitch : {0, 40}) {
        SCOPED_TRACE(extraPitch);
        ZorvImage img = sevens(320, 240, ZORV_8UC3, extraPitch);
        const void* buffer = img.ptr();
        ASSERT_EQ(ZORV_SUCCESS, img.create(iotest::scenePath(), ZORV_LOAD_IMAGE_COLOR));
        EXPECT_EQ(buffer, img.ptr());
        EXPECT_EQ(0, maxDiff(toMat(img), ref));
    }
}

// Any other shape or type would be filled from outside the loaded pixels:
// refused, the image unchanged.
TEST_F(LoadIntoAllocated, OtherShapeIsRefused) {
    struct Case {
        int width, height;
        ZorvType type;
        ZorvLoadType loadType;
    };
    for (const Case& c : {Case{97, 61, ZORV_8UC3, ZORV_LOAD_IMAGE_COLOR}, Case{640, 480, ZORV_8UC3, ZORV_LOAD_IMAGE_COLOR},
                          Case{320, 240, ZORV_8UC3, ZORV_LOAD_IMAGE_GRAYSCALE},
                          Case{320, 240, ZORV_8UC1, ZORV_LOAD_IMAGE_COLOR}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " type " + std::to_string(c.type));
        ZorvImage img = sevens(c.width, c.height, c.type);
        EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, img.create(iotest::scenePath(), c.loadType));
        EXPECT_EQ(c.type, img.type());
        EXPECT_EQ(c.width, img.width());
        const cv::Mat m = toMat(img);
        EXPECT_EQ(0, maxDiff(m, cv::Mat(m.size(), m.type(), cv::Scalar::all(7))));
    }
    // A 16-bit image of the file's size is no 8-bit one.
    ZorvImage deep(320, 240, ZORV_16UC3);
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, deep.create(iotest::scenePath(), ZORV_LOAD_IMAGE_COLOR));
    // An unreadable file is reported first.
    ZorvImage img = sevens(320, 240, ZORV_8UC3);
    EXPECT_EQ(ZORV_INVALID_ARG_ERROR, img.create(path("missing.png"), ZORV_LOAD_IMAGE_COLOR));
}

}  // namespace
