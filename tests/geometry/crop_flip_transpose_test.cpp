// Crop, flip and transpose: exact rearrangements, compared with OpenCV's
// submatrices, cv::flip and cv::transpose.
#include <opencv2/core.hpp>

#include <climits>

#include "geomTest.h"
#include "prims/zorvPrimsGeometry.h"

namespace gt = zorv::geometryTransforms;
using geomtest::makeDestination;
using geomtest::makeImage;
using geomtest::toMat;

namespace {

// Compares bytes, so float samples must match exactly, down to the sign of a zero. Going row by
// row leaves out whatever lies between rows, which matters because callers pass views cut out of
// larger images. The size and type check comes first, since the byte count of a row is taken from
// a alone.
bool sameMat(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return false;
    for (int y = 0; y < a.rows; ++y)
        if (std::memcmp(a.ptr(y), b.ptr(y), a.cols * a.elemSize()) != 0) return false;
    return true;
}

// ---------------------------------------------------------------- crop

struct CropCase {
    ZorvType type;
    // The last four are margins, the rows or columns removed from each side, not coordinates of
    // the kept block.
    int w, h, top, bottom, left, right;
};
// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter of a
// failing case, so it has to stay in the namespace of CropCase.
void PrintTo(const CropCase& c, std::ostream* os) {
    *os << geomtest::typeName(c.type) << "_" << c.w << "x" << c.h << "_" << c.top << "_" << c.bottom << "_" << c.left
        << "_" << c.right;
}

class Crop : public ::testing::TestWithParam<CropCase> {};

// Only the depth decides: signed and four-channel types are cropped too.
TEST_P(Crop, KeepsTheBlock) {
    const CropCase c = GetParam();
    const cv::Mat in = geomtest::randomMat(c.type, c.w, c.h, 7);
    ZorvImage src;
    makeImage(src, c.type, in, 24);
    ZorvStream stream(true);
    ZorvImage dst;
    ASSERT_EQ(ZORV_SUCCESS, gt::crop(src, dst, c.top, c.bottom, c.left, c.right, stream));
    // With 97 x 61 and margins 60, 0, 0, 96 this gives 97 - 0 - 96 = 1 by 61 - 60 - 0 = 1, a
    // single pixel.
    const int kw = c.w - c.left - c.right, kh = c.h - c.top - c.bottom;
    ASSERT_EQ(kw, dst.width());
    ASSERT_EQ(kh, dst.height());
    EXPECT_EQ(src.type(), dst.type());
    // The host reads dst below, so work still queued on the stream has to finish first.
    stream.sync();
    // A view into in, not a copy: its rows are as far apart as those of the full image, which
    // sameMat allows for.
    const cv::Mat block = in(cv::Rect(c.left, c.top, kw, kh));
    EXPECT_TRUE(sameMat(toMat(dst), block));

    // An allocated, larger destination with a pitch of its own: the block
    // lands in its top-left corner, the rest keeps its bytes.
    ZorvImage big;
    makeDestination(big, c.type, kw + 5, kh + 3, 40, 0x5A);
    ASSERT_EQ(ZORV_SUCCESS, gt::crop(src, big, c.top, c.bottom, c.left, c.right, stream));
    stream.sync();
    const cv::Mat got = toMat(big);
    EXPECT_TRUE(sameMat(got(cv::Rect(0, 0, kw, kh)), block));
    // The strip of 5 columns over the full height and the strip of 3 rows over the full width
    // together cover everything outside the block; they overlap in the 5 x 3 corner.
    const cv::Mat right = got(cv::Rect(kw, 0, 5, kh + 3)).clone(), below = got(cv::Rect(0, kh, kw + 5, 3)).clone();
    for (const cv::Mat* m : {&right, &below})
        for (int y = 0; y < m->rows; ++y)
            for (std::size_t i = 0; i < m->cols * m->elemSize(); ++i) ASSERT_EQ(0x5A, m->ptr(y)[i]);
    // The strips above end at the image's width, so the bytes between the row end and the pitch
    // need a check of their own.
    EXPECT_TRUE(geomtest::paddingIntact(big, 0x5A));
}

// Zero margins keep the whole image. Three cases shrink to one pixel at different places: 17 x 3
// keeps the last column of the middle row, the 16SC2 case the bottom left corner and the 32SC1
// case the top right one.
INSTANTIATE_TEST_SUITE_P(
    Cases, Crop,
    ::testing::Values(CropCase{ZORV_8UC3, 640, 480, 10, 20, 30, 40}, CropCase{ZORV_8UC1, 97, 61, 0, 0, 0, 0},
                      CropCase{ZORV_8UC4, 97, 61, 1, 2, 3, 4}, CropCase{ZORV_16UC1, 17, 3, 1, 1, 16, 0},
                      CropCase{ZORV_16SC2, 97, 61, 60, 0, 0, 96}, CropCase{ZORV_32FC3, 97, 61, 5, 7, 11, 13},
                      CropCase{ZORV_32SC1, 33, 20, 0, 19, 32, 0}));

TEST(CropExample, FirstPixelIsTheCorner) {
    // 640 x 480 with margins 10, 20, 30, 40: 570 x 450 starting at (30, 10).
    const cv::Mat in = geomtest::randomMat(ZORV_8UC3, 640, 480, 3);
    ZorvImage src;
    makeImage(src, ZORV_8UC3, in);
    ZorvImage dst;
    ZorvStream stream;
    ASSERT_EQ(ZORV_SUCCESS, gt::crop(src, dst, 10, 20, 30, 40, stream));
    EXPECT_TRUE(geomtest::hasSize(dst, 570, 450));
    // OpenCV's at() takes the row before the column, so the top margin 10 comes first and the left
    // margin 30 second.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(in.at<cv::Vec3b>(10, 30)[c], dst.get(0, 0, c));
}

TEST(CropRefusals, InOrder) {
    ZorvStream stream;
    ZorvImage empty, dst;
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, gt::crop(empty, dst, 0, 0, 0, 0, stream));
    // A refused source leaves the destination without an image.
    EXPECT_FALSE(dst.isInitialized());

    ZorvImage src(40, 30, ZORV_16UC3);
    EXPECT_EQ(ZORV_INPLACE_OP_NOT_SUPPORTED, gt::crop(src, src, 1, 1, 1, 1, stream));

    // Both have the 38 x 28 size that margins of 1 leave of 40 x 30, so the size cannot be the
    // reason for the refusal: the first differs in depth, the second in channel count.
    ZorvImage wrongDepth(38, 28, ZORV_8UC3), wrongChannels(38, 28, ZORV_16UC1);
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, gt::crop(src, wrongDepth, 1, 1, 1, 1, stream));
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, gt::crop(src, wrongChannels, 1, 1, 1, 1, stream));

    ZorvImage doubles(40, 30, ZORV_64FC1), d2;
    EXPECT_EQ(ZORV_TYPE_NOT_SUPPORTED_ERROR, gt::crop(doubles, d2, 1, 1, 1, 1, stream));

    // Each row is top, bottom, left, right for the 40 x 30 source. The extreme values guard the
    // arithmetic: 40 - INT_MAX - INT_MAX wrapped to 32 bits would be 42, which looks like a valid
    // width, so a plain int calculation could let that row through.
    const int bad[][4] = {{-1, 0, 0, 0},
                          {0, -1, 0, 0},
                          {0, 0, -1, 0},
                          {0, 0, 0, -1},  // negative margins
                          {0, 0, 20, 20},
                          {15, 15, 0, 0},
                          {0, 0, 40, 0},  // nothing left
                          {0, 0, INT_MAX, INT_MAX},
                          {INT_MAX, 1, 0, 0},
                          {0, 0, INT_MIN, 0}};
    for (const auto& m : bad) {
        ZorvImage out;
        EXPECT_EQ(ZORV_INVALID_ARG_ERROR, gt::crop(src, out, m[0], m[1], m[2], m[3], stream))
            << m[0] << " " << m[1] << " " << m[2] << " " << m[3];
    }

    // A destination smaller than the block is refused, never written past
    // its end.
    ZorvImage small;
    // One column short of the 38 x 28 block; shortOne below is one row short instead, so width and
    // height are tested separately.
    makeDestination(small, ZORV_16UC3, 37, 28, 0);
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, gt::crop(src, small, 1, 1, 1, 1, stream));
    ZorvImage shortOne;
    makeDestination(shortOne, ZORV_16UC3, 38, 27, 0);
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, gt::crop(src, shortOne, 1, 1, 1, 1, stream));
    // No fill value was passed to makeDestination, so 0xEE is what it left in the buffer; finding
    // it in every byte shows that the refused crop wrote nothing into small.
    for (unsigned char b : geomtest::rawBytes(small)) ASSERT_EQ(0xEE, b);
}

// ---------------------------------------------------------------- flip

struct FlipCase {
    ZorvType type;
    ZorvFlipType flip;
    int w, h;
};
void PrintTo(const FlipCase& c, std::ostream* os) {
    *os << geomtest::typeName(c.type) << "_flip" << static_cast<int>(c.flip) << "_" << c.w << "x" << c.h;
}

// OpenCV reads 0 as a flip about the horizontal axis, a positive code as one about the vertical
// axis and a negative code as both. Any value other than the two named here ends up as -1.
int cvFlipCode(ZorvFlipType f) { return f == ZORV_FLIP_UP_DOWN ? 0 : f == ZORV_FLIP_LEFT_RIGHT ? 1 : -1; }

class Flip : public ::testing::TestWithParam<FlipCase> {};

TEST_P(Flip, MatchesCvFlip) {
    const FlipCase c = GetParam();
    const cv::Mat in = geomtest::randomMat(c.type, c.w, c.h, 11);
    cv::Mat ref;
    cv::flip(in, ref, cvFlipCode(c.flip));
    ZorvImage src;
    makeImage(src, c.type, in, 8);
    ZorvStream stream(true);

    ZorvImage created;
    ASSERT_EQ(ZORV_SUCCESS, gt::flipImage(src, created, c.flip, stream));
    EXPECT_EQ(src.type(), created.type());
    // Into a destination whose pitch differs from the source's.
    ZorvImage own;
    makeDestination(own, c.type, c.w, c.h, 72);
    ASSERT_EQ(ZORV_SUCCESS, gt::flipImage(src, own, c.flip, stream));
    // One wait covers both flips, as they were queued on the same stream; neither result is read
    // before it.
    stream.sync();
    EXPECT_TRUE(sameMat(toMat(created), ref));
    EXPECT_TRUE(sameMat(toMat(own), ref));
    EXPECT_TRUE(geomtest::paddingIntact(own));
}

// Both sides of 97 x 61 are odd, so a flip has a line that must stay in place: column 48 goes to
// 96 - 48 = 48 and row 30 to 60 - 30 = 30.
std::vector<FlipCase> flipCases() {
    std::vector<FlipCase> v;
    for (ZorvType t : geomtest::kTypes)
        for (ZorvFlipType f : {ZORV_FLIP_UP_DOWN, ZORV_FLIP_LEFT_RIGHT, ZORV_FLIP_BOTH_DIRECTIONS})
            v.push_back(FlipCase{t, f, 97, 61});
    v.push_back(FlipCase{ZORV_8UC1, ZORV_FLIP_UP_DOWN, 17, 1});     // one row: a copy
    v.push_back(FlipCase{ZORV_8UC3, ZORV_FLIP_LEFT_RIGHT, 1, 17});  // one column: a copy
    v.push_back(FlipCase{ZORV_16UC3, ZORV_FLIP_BOTH_DIRECTIONS, 17, 3});
    return v;
}
INSTANTIATE_TEST_SUITE_P(Cases, Flip, ::testing::ValuesIn(flipCases()));

TEST(FlipLowerLevel, OnePitchServesBoth) {
    const cv::Mat in = geomtest::randomMat(ZORV_16UC3, 33, 9, 5);
    ZorvImage src, dst;
    makeImage(src, ZORV_16UC3, in);
    makeDestination(dst, ZORV_16UC3, 33, 9, 0);
    // The function takes a single pitch for source and destination, so the call below is valid
    // only if the two images agree on it.
    ASSERT_EQ(src.pitch(), dst.pitch());
    ZorvStream stream(true);
    ASSERT_EQ(ZORV_SUCCESS, zorv_flip_16u<3>(src.ptr<Zorv16u>(), dst.ptr<Zorv16u>(), 33, 9, src.pitch(),
                                             ZORV_FLIP_BOTH_DIRECTIONS, geomtest::handle(stream)));
    // The null pointers do not change the answer: an unknown flip type is reported as an
    // unsupported mode, not as a null pointer.
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR,
              zorv_flip_32f<1>(nullptr, nullptr, 33, 9, 256, static_cast<ZorvFlipType>(3), geomtest::handle(stream)));
    stream.sync();
    cv::Mat ref;
    cv::flip(in, ref, -1);
    EXPECT_TRUE(sameMat(toMat(dst), ref));
}

TEST(FlipRefusals, InOrder) {
    ZorvStream stream;
    ZorvImage empty, dst;
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, gt::flipImage(empty, dst, ZORV_FLIP_UP_DOWN, stream));
    EXPECT_FALSE(dst.isInitialized());

    ZorvImage src(20, 10, ZORV_8UC3);
    EXPECT_EQ(ZORV_INPLACE_OP_NOT_SUPPORTED, gt::flipImage(src, src, ZORV_FLIP_UP_DOWN, stream));
    // Each differs from the 20 x 10 8UC3 source in one property: width, height, depth or channel
    // count.
    ZorvImage wide(21, 10, ZORV_8UC3), tall(20, 11, ZORV_8UC3), deep(20, 10, ZORV_16UC3), gray(20, 10, ZORV_8UC1);
    for (ZorvImage* d : {&wide, &tall, &deep, &gray})
        EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, gt::flipImage(src, *d, ZORV_FLIP_UP_DOWN, stream));

    ZorvImage four(20, 10, ZORV_8UC4), fourOut;
    EXPECT_EQ(ZORV_TYPE_NOT_SUPPORTED_ERROR, gt::flipImage(four, fourOut, ZORV_FLIP_UP_DOWN, stream));
    // The destination is created before the type is refused, so a caller can get an error and an
    // allocated image from the same call.
    EXPECT_TRUE(fourOut.isInitialized());

    // Flip type 3: refused after the destination was created; nothing is
    // written into it (new device buffers hold 0xCD).
    ZorvImage created;
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, gt::flipImage(src, created, static_cast<ZorvFlipType>(3), stream));
    ASSERT_TRUE(created.isInitialized());
    EXPECT_EQ(src.type(), created.type());
    for (unsigned char b : geomtest::rawBytes(created)) ASSERT_EQ(0xCD, b);
}

// ---------------------------------------------------------------- transpose

struct TransposeCase {
    ZorvType type;
    int w, h;
};
void PrintTo(const TransposeCase& c, std::ostream* os) {
    *os << geomtest::typeName(c.type) << "_" << c.w << "x" << c.h;
}

class Transpose : public ::testing::TestWithParam<TransposeCase> {};

TEST_P(Transpose, MatchesCvTranspose) {
    const TransposeCase c = GetParam();
    const cv::Mat in = geomtest::randomMat(c.type, c.w, c.h, 13);
    cv::Mat ref;
    cv::transpose(in, ref);
    ZorvImage src;
    makeImage(src, c.type, in, 20);
    ZorvStream stream(true);
    ZorvImage created;
    ASSERT_EQ(ZORV_SUCCESS, gt::transpose(src, created, stream));
    EXPECT_TRUE(geomtest::hasSize(created, c.h, c.w));
    EXPECT_EQ(src.type(), created.type());
    // The call leaves the caller's stream set as the current one of zorv::prims, and later direct
    // primitive calls are affected by it. TallImage below therefore sets its own before it starts.
    EXPECT_EQ(geomtest::handle(stream), zorv::prims::getStream());
    ZorvImage own;
    // Width and height are swapped here, as transpose does not accept a destination with the
    // source's shape unless it is square.
    makeDestination(own, c.type, c.h, c.w, 36);
    ASSERT_EQ(ZORV_SUCCESS, gt::transpose(src, own, stream));
    // Transposing back restores the source.
    ZorvImage back;
    // This reads own before any sync, so it relies on the stream running its work in the order it
    // was queued.
    ASSERT_EQ(ZORV_SUCCESS, gt::transpose(own, back, stream));
    stream.sync();
    EXPECT_TRUE(sameMat(toMat(created), ref));
    EXPECT_TRUE(sameMat(toMat(own), ref));
    EXPECT_TRUE(geomtest::paddingIntact(own));
    EXPECT_TRUE(sameMat(toMat(back), in));
}

// 97 x 61 does not divide into blocks of 16: 61 rows are 3 blocks and 13 rows more, which
// exercises the partial block at the end. The single column and single row are the thinnest
// shapes, and for 32 x 32 the output's shape says nothing, so the content alone shows whether it
// was transposed.
std::vector<TransposeCase> transposeCases() {
    std::vector<TransposeCase> v;
    for (ZorvType t : geomtest::kTypes) v.push_back(TransposeCase{t, 97, 61});
    v.push_back(TransposeCase{ZORV_8UC1, 640, 480});
    v.push_back(TransposeCase{ZORV_8UC3, 1, 17});
    v.push_back(TransposeCase{ZORV_32FC1, 17, 1});
    v.push_back(TransposeCase{ZORV_16UC1, 32, 32});
    return v;
}
INSTANTIATE_TEST_SUITE_P(Cases, Transpose, ::testing::ValuesIn(transposeCases()));

TEST(TransposeRefusals, InOrder) {
    ZorvStream stream;
    ZorvImage empty, dst;
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, gt::transpose(empty, dst, stream));
    EXPECT_FALSE(dst.isInitialized());

    ZorvImage src(640, 480, ZORV_8UC1);
    EXPECT_EQ(ZORV_INPLACE_OP_NOT_SUPPORTED, gt::transpose(src, src, stream));
    ZorvImage unswapped(640, 480, ZORV_8UC1), wrongDepthAndSize(640, 480, ZORV_16UC1);
    EXPECT_EQ(ZORV_INVALID_ARG_ERROR, gt::transpose(src, unswapped, stream));
    EXPECT_EQ(ZORV_INVALID_ARG_ERROR, gt::transpose(src, wrongDepthAndSize, stream));  // size is looked at first
    // Both have the swapped size, so what is refused here is the depth and then the channel count.
    ZorvImage deep(480, 640, ZORV_16UC1), color(480, 640, ZORV_8UC3);
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, gt::transpose(src, deep, stream));
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, gt::transpose(src, color, stream));

    ZorvImage four(20, 10, ZORV_8UC4), fourOut;
    // Unlike flipImage, which answers ZORV_TYPE_NOT_SUPPORTED_ERROR for four channels, transpose
    // reports an unsupported mode. The output has still been created by then, already with swapped
    // sides.
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, gt::transpose(four, fourOut, stream));
    EXPECT_TRUE(geomtest::hasSize(fourOut, 10, 20));
    ZorvImage signedImg(20, 10, ZORV_16SC1), signedOut;
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, gt::transpose(signedImg, signedOut, stream));
}

// An image taller than one launch's grid covers (65535 rows of 16-row
// blocks) is transposed in several launches, all of it.
TEST(TransposePrimitive, TallImage) {
    // 65535 * 16 = 1048560 rows fill one launch; the 37 left over are two blocks of 16 and a
    // partial one of 5 rows.
    const int h = 65535 * 16 + 37;
    ZorvDeviceBuffer in, out;
    ASSERT_TRUE(in.alloc(h));
    ASSERT_TRUE(out.alloc(h));
    std::vector<Zorv8u> v(h);
    // i * 7 alone would repeat every 256 rows; adding i >> 8 stretches that to 65536, so rows
    // taken from a wrong offset show up. Row 1048560, the first of the second launch, holds 143
    // while row 0 holds 0.
    for (int i = 0; i < h; ++i) v[i] = static_cast<Zorv8u>(i * 7 + (i >> 8));
    ASSERT_EQ(zorv::rt::Error::Success, zorv::rt::memcpy(in.get(), v.data(), h, zorv::rt::CopyKind::HostToDevice));
    // An earlier test may have left its own stream set here, and that stream object is gone by
    // now.
    zorv::prims::setStream(nullptr);
    // The source is one byte wide with a step of 1 and the result is a single row of h bytes, so
    // both buffers hold the same bytes in the same order and can be compared directly.
    ASSERT_EQ(zorv::prims::kSuccess,
              (zorv::prims::transpose<Zorv8u, 1>(in.as<Zorv8u>(), 1, out.as<Zorv8u>(), h, zorv::prims::Size{1, h})));
    std::vector<Zorv8u> got(h);
    ASSERT_EQ(zorv::rt::Error::Success, zorv::rt::memcpy(got.data(), out.get(), h, zorv::rt::CopyKind::DeviceToHost));
    EXPECT_EQ(v, got);
}

TEST(TransposePrimitive, Refusals) {
    namespace prims = zorv::prims;
    ZorvImage a(10, 4, ZORV_32FC3), b(4, 10, ZORV_32FC3);
    const Zorv32f* s = a.ptr<Zorv32f>();
    Zorv32f* d = b.ptr<Zorv32f>();
    const prims::Size roi{10, 4};
    EXPECT_EQ(prims::kNullPointerError, (prims::transpose<Zorv32f, 3>(nullptr, a.pitch(), d, b.pitch(), roi)));
    EXPECT_EQ(prims::kNullPointerError, (prims::transpose<Zorv32f, 3>(s, a.pitch(), nullptr, b.pitch(), roi)));
    EXPECT_EQ(prims::kSizeError, (prims::transpose<Zorv32f, 3>(s, a.pitch(), d, b.pitch(), prims::Size{0, 4})));
    // 10 pixels of 3 floats take 120 bytes in the source, 4 such pixels 48 in the destination;
    // both steps tried are one byte too short.
    EXPECT_EQ(prims::kStepError, (prims::transpose<Zorv32f, 3>(s, 119, d, b.pitch(), roi)));  // row is 120 bytes
    EXPECT_EQ(prims::kStepError, (prims::transpose<Zorv32f, 3>(s, a.pitch(), d, 47, roi)));   // row is 48 bytes
    zorv::rt::injectFault(zorv::rt::Fault::Primitive);
    EXPECT_EQ(prims::kCudaKernelExecutionError, (prims::transpose<Zorv32f, 3>(s, a.pitch(), d, b.pitch(), roi)));
    // Cleared at once so that the injected fault cannot reach the calls that follow.
    zorv::rt::clearFaults();
    // A primitive that fails is reported, and nothing is written.
    ZorvStream stream;
    const std::vector<unsigned char> before = geomtest::rawBytes(b);
    zorv::rt::injectFault(zorv::rt::Fault::Primitive);
    // The wrapper does not pass on the primitive's own error code but turns it into
    // ZORV_INTERNAL_CALL_ERROR.
    EXPECT_EQ(ZORV_INTERNAL_CALL_ERROR, gt::transpose(a, b, stream));
    zorv::rt::clearFaults();
    // Waiting before the comparison makes sure that a write still queued on the stream would be
    // seen.
    stream.sync();
    EXPECT_EQ(before, geomtest::rawBytes(b));
}

}  // namespace
