// Resize against cv::resize, closed-form scenes, and its refusals.
//
// Sampling conventions shared with OpenCV: pixel centres in correspondence,
// sx = (dx + 0.5) * sw / dw - 0.5, edge pixels repeated; nearest neighbour
// floor((dx + 0.5) * sw / dw) is OpenCV's INTER_NEAREST_EXACT; cubic uses
// the same kernel (parameter -0.75).  Tolerances:
//   * nearest: exact, away from ties: where (dx + 0.5) * sw / dw is an
//     integer k, we take pixel k (the half-open cell [k, k + 1) holds the
//     position) and OpenCV takes k - 1; ResizeScene pins our choice;
//   * 8-bit linear and cubic: OpenCV quantises its weights (1/256 for
//     linear, 1/2048 for cubic), so on the smooth scene (at most 14 levels per
//     pixel) its value is within 14 * 2 / 512 (linear) or about 0.1 (cubic)
//     of the exact interpolant before rounding; ours is within float
//     rounding of it; both round, so the results differ by at most 1;
//   * 16-bit: OpenCV interpolates in float like us: at most 1 after
//     rounding, also on random samples;
//   * float (samples in [0, 1)): single-precision sums of at most 16 terms,
//     1e-5.
#include <opencv2/imgproc.hpp>

#include "geomTest.h"
#include "prims/zorvPrimsGeometry.h"

namespace gt = zorv::geometryTransforms;
using geomtest::makeDestination;
using geomtest::makeImage;
using geomtest::toMat;

namespace {

struct ResizeCase {
    ZorvType type;
    ZorvInterpolationType inter;
    int sw, sh, dw, dh;
};
void PrintTo(const ResizeCase& c, std::ostream* os) {
    *os << geomtest::typeName(c.type) << "_inter" << static_cast<int>(c.inter) << "_" << c.sw << "x" << c.sh << "_to_"
        << c.dw << "x" << c.dh;
}

int cvInter(ZorvInterpolationType i) {
    return i == ZORV_INTER_NEAREST  ? cv::INTER_NEAREST_EXACT
           : i == ZORV_INTER_LINEAR ? cv::INTER_LINEAR
                                    : cv::INTER_CUBIC;
}

// Destination pixels that do not lie on a nearest-neighbour tie row or
// column: (2 d + 1) s an exact multiple of 2 n.
cv::Mat awayFromTies(int sw, int sh, int dw, int dh) {
    cv::Mat mask(dh, dw, CV_8U);
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x)
            mask.at<unsigned char>(y, x) =
                ((2LL * x + 1) * sw % (2LL * dw) != 0 && (2LL * y + 1) * sh % (2LL * dh) != 0) ? 1 : 0;
    return mask;
}

double tolerance(ZorvType t, ZorvInterpolationType i) {
    if (i == ZORV_INTER_NEAREST) return 0;
    return geomtest::depthOf(t) == 32 ? 1e-5 : 1;
}

class Resize : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(Resize, MatchesOpenCV) {
    const ResizeCase c = GetParam();
    // Random samples except where OpenCV's weight quantisation needs the
    // smooth scene (8-bit linear and cubic).
    const bool smooth = geomtest::depthOf(c.type) == 8 && c.inter != ZORV_INTER_NEAREST;
    const cv::Mat in = smooth ? geomtest::smoothMat(c.type, c.sw, c.sh) : geomtest::randomMat(c.type, c.sw, c.sh, 17);
    cv::Mat ref;
    cv::resize(in, ref, cv::Size(c.dw, c.dh), 0, 0, cvInter(c.inter));
    ZorvImage src, dst;
    makeImage(src, c.type, in, 12);
    makeDestination(dst, c.type, c.dw, c.dh, 44);
    ZorvStream stream(true);
    ASSERT_EQ(ZORV_SUCCESS, gt::resize(src, dst, c.inter, stream));
    EXPECT_EQ(geomtest::handle(stream), zorv::prims::getStream());
    stream.sync();
    int bad = 0;
    const cv::Mat mask = c.inter == ZORV_INTER_NEAREST ? awayFromTies(c.sw, c.sh, c.dw, c.dh) : cv::Mat();
    const double worst = geomtest::maxDiff(toMat(dst), ref, mask, tolerance(c.type, c.inter), &bad);
    EXPECT_EQ(0, bad) << "largest difference " << worst;
    EXPECT_TRUE(geomtest::paddingIntact(dst));
}

std::vector<ResizeCase> resizeCases() {
    std::vector<ResizeCase> v;
    const int sizes[][2] = {{45, 30}, {150, 101}, {200, 17}};  // shrink, enlarge, stretch one way and shrink the other
    for (ZorvType t : geomtest::kTypes)
        for (ZorvInterpolationType i : {ZORV_INTER_NEAREST, ZORV_INTER_LINEAR, ZORV_INTER_CUBIC})
            for (const auto& s : sizes) v.push_back(ResizeCase{t, i, 97, 61, s[0], s[1]});
    v.push_back(ResizeCase{ZORV_8UC1, ZORV_INTER_LINEAR, 17, 3, 1, 1});
    v.push_back(ResizeCase{ZORV_32FC3, ZORV_INTER_CUBIC, 1, 1, 7, 5});
    v.push_back(ResizeCase{ZORV_16UC1, ZORV_INTER_NEAREST, 640, 480, 320, 240});
    return v;
}
INSTANTIATE_TEST_SUITE_P(Cases, Resize, ::testing::ValuesIn(resizeCases()));

// Halving the width of a 640 x 480 image keeps every row: linear takes the
// mean of each pair of columns, nearest the right one of each pair.
TEST(ResizeScene, HalvingTheWidth) {
    cv::Mat in(480, 640, CV_32FC1);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) in.at<float>(y, x) = static_cast<float>(y * 1000 + x);
    ZorvImage src, lin, nn;
    makeImage(src, ZORV_32FC1, in);
    makeDestination(lin, ZORV_32FC1, 320, 480, 0);
    makeDestination(nn, ZORV_32FC1, 320, 480, 0);
    ZorvStream stream;
    ASSERT_EQ(ZORV_SUCCESS, gt::resize(src, lin, ZORV_INTER_LINEAR, stream));
    ASSERT_EQ(ZORV_SUCCESS, gt::resize(src, nn, ZORV_INTER_NEAREST, stream));
    const cv::Mat l = toMat(lin), n = toMat(nn);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 320; ++x) {
            ASSERT_EQ(y * 1000 + 2 * x + 0.5f, l.at<float>(y, x)) << x << "," << y;
            ASSERT_EQ(y * 1000 + 2 * x + 1.f, n.at<float>(y, x)) << x << "," << y;
        }
}

// Equal sizes copy the samples, whatever the interpolation, each image with
// its own pitch, without touching the primitives' stream.
TEST(ResizeSameSize, CopiesBitExact) {
    for (ZorvType t : geomtest::kTypes)
        for (int inter : {0, 1, 3, 7}) {
            const cv::Mat in = geomtest::randomMat(t, 97, 61, 23);
            ZorvImage src, dst;
            makeImage(src, t, in, 4);
            makeDestination(dst, t, 97, 61, 60);
            ZorvStream stream(true);
            zorv::prims::setStream(nullptr);
            ASSERT_EQ(ZORV_SUCCESS, gt::resize(src, dst, static_cast<ZorvInterpolationType>(inter), stream));
            EXPECT_EQ(nullptr, zorv::prims::getStream());
            stream.sync();
            int bad = 0;
            geomtest::maxDiff(toMat(dst), in, cv::Mat(), 0, &bad);
            EXPECT_EQ(0, bad) << geomtest::typeName(t) << " inter " << inter;
            EXPECT_TRUE(geomtest::paddingIntact(dst));
        }
}

TEST(ResizeRefusals, InOrder) {
    ZorvStream stream;
    ZorvImage src(64, 48, ZORV_8UC3), empty;
    // Never allocates: an empty destination is refused and stays empty.
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, gt::resize(src, empty, ZORV_INTER_LINEAR, stream));
    EXPECT_FALSE(empty.isInitialized());
    ZorvImage dst(32, 24, ZORV_8UC3);
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, gt::resize(empty, dst, ZORV_INTER_LINEAR, stream));
    EXPECT_EQ(ZORV_INPLACE_OP_NOT_SUPPORTED, gt::resize(src, src, ZORV_INTER_LINEAR, stream));

    ZorvImage gray(32, 24, ZORV_8UC1);
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, gt::resize(src, gray, ZORV_INTER_LINEAR, stream));
    ZorvImage u16(64, 48, ZORV_16UC1), f32(32, 24, ZORV_32FC1);
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, gt::resize(u16, f32, ZORV_INTER_LINEAR, stream));
    // Signedness is not compared; the source's type decides.
    ZorvImage s16(32, 24, ZORV_16SC1);
    EXPECT_EQ(ZORV_SUCCESS, gt::resize(u16, s16, ZORV_INTER_LINEAR, stream));
    EXPECT_EQ(ZORV_TYPE_NOT_SUPPORTED_ERROR, gt::resize(s16, u16, ZORV_INTER_LINEAR, stream));

    ZorvImage four(64, 48, ZORV_8UC4), fourOut(32, 24, ZORV_8UC4);
    EXPECT_EQ(ZORV_TYPE_NOT_SUPPORTED_ERROR, gt::resize(four, fourOut, ZORV_INTER_LINEAR, stream));
    ZorvImage two(64, 48, ZORV_32FC2), twoOut(32, 24, ZORV_32FC2);
    EXPECT_EQ(ZORV_TYPE_NOT_SUPPORTED_ERROR, gt::resize(two, twoOut, ZORV_INTER_LINEAR, stream));

    // Another size with an interpolation outside the enumeration: the
    // primitive refuses mode 0.
    EXPECT_EQ(ZORV_INTERNAL_CALL_ERROR, gt::resize(src, dst, static_cast<ZorvInterpolationType>(0), stream));
    EXPECT_EQ(ZORV_INTERNAL_CALL_ERROR, gt::resize(src, dst, static_cast<ZorvInterpolationType>(4), stream));
    // A primitive that fails.
    zorv::rt::injectFault(zorv::rt::Fault::Primitive);
    EXPECT_EQ(ZORV_INTERNAL_CALL_ERROR, gt::resize(src, dst, ZORV_INTER_CUBIC, stream));
    zorv::rt::clearFaults();
    stream.sync();
}

TEST(InterpolationMapping, ToPrimitiveModes) {
    EXPECT_EQ(1, interpolation_to_NPP(ZORV_INTER_NEAREST));
    EXPECT_EQ(2, interpolation_to_NPP(ZORV_INTER_LINEAR));
    EXPECT_EQ(4, interpolation_to_NPP(ZORV_INTER_CUBIC));
    for (int v : {0, 4, 5, -1, 100}) EXPECT_EQ(0, interpolation_to_NPP(static_cast<ZorvInterpolationType>(v)));
    EXPECT_EQ(zorv::prims::kInterNearest, interpolation_to_NPP(ZORV_INTER_NEAREST));
    EXPECT_EQ(zorv::prims::kInterLinear, interpolation_to_NPP(ZORV_INTER_LINEAR));
    EXPECT_EQ(zorv::prims::kInterCubic, interpolation_to_NPP(ZORV_INTER_CUBIC));
}

// ---------------------------------------------------------------- the primitive

// A region of the source onto a region of the destination equals OpenCV's
// resize of the two submatrices (edges repeat inside the source region);
// the destination outside its region is not written.
TEST(ResizePrimitive, Regions) {
    namespace prims = zorv::prims;
    for (int mode : {prims::kInterNearest, prims::kInterLinear, prims::kInterCubic}) {
        const cv::Mat in = geomtest::randomMat(ZORV_32FC3, 97, 61, 29);
        ZorvImage src, dst;
        makeImage(src, ZORV_32FC3, in, 8);
        makeDestination(dst, ZORV_32FC3, 50, 40, 8, 0x00);
        const prims::Rect sr{10, 5, 40, 30}, dr{3, 2, 21, 33};
        prims::setStream(nullptr);
        ASSERT_EQ(prims::kSuccess,
                  (prims::resize<Zorv32f, 3>(src.ptr<Zorv32f>(), src.pitch(), prims::Size{97, 61}, sr,
                                             dst.ptr<Zorv32f>(), dst.pitch(), prims::Size{50, 40}, dr, mode)));
        cv::Mat ref(40, 50, CV_32FC3, cv::Scalar::all(0));
        cv::Mat part = ref(cv::Rect(dr.x, dr.y, dr.width, dr.height));
        const int inter = mode == prims::kInterNearest  ? cv::INTER_NEAREST_EXACT
                          : mode == prims::kInterLinear ? cv::INTER_LINEAR
                                                        : cv::INTER_CUBIC;
        cv::resize(in(cv::Rect(sr.x, sr.y, sr.width, sr.height)), part, part.size(), 0, 0, inter);
        cv::Mat mask(40, 50, CV_8U, cv::Scalar(1));
        if (mode == prims::kInterNearest)
            awayFromTies(sr.width, sr.height, dr.width, dr.height)
                .copyTo(mask(cv::Rect(dr.x, dr.y, dr.width, dr.height)));
        int bad = 0;
        const double worst = geomtest::maxDiff(toMat(dst), ref, mask, 1e-5, &bad);
        EXPECT_EQ(0, bad) << "mode " << mode << " largest difference " << worst;
    }
}

TEST(ResizePrimitive, Refusals) {
    namespace prims = zorv::prims;
    ZorvImage a(20, 10, ZORV_16UC1), b(7, 5, ZORV_16UC1);
    const Zorv16u* s = a.ptr<Zorv16u>();
    Zorv16u* d = b.ptr<Zorv16u>();
    const prims::Size ss{20, 10}, ds{7, 5};
    const prims::Rect sr{0, 0, 20, 10}, dr{0, 0, 7, 5};
    const int sp = a.pitch(), dp = b.pitch();
    auto call = [&](const Zorv16u* ps, int sstep, prims::Size ssz, prims::Rect srr, Zorv16u* pd, int dstep,
                    prims::Size dsz, prims::Rect drr,
                    int mode) { return prims::resize<Zorv16u, 1>(ps, sstep, ssz, srr, pd, dstep, dsz, drr, mode); };
    EXPECT_EQ(prims::kNullPointerError, call(nullptr, sp, ss, sr, d, dp, ds, dr, 2));
    EXPECT_EQ(prims::kNullPointerError, call(s, sp, ss, sr, nullptr, dp, ds, dr, 2));
    EXPECT_EQ(prims::kSizeError, call(s, sp, prims::Size{0, 10}, sr, d, dp, ds, dr, 2));
    EXPECT_EQ(prims::kSizeError, call(s, sp, ss, sr, d, dp, prims::Size{7, -1}, dr, 2));
    EXPECT_EQ(prims::kRoiError, call(s, sp, ss, prims::Rect{1, 0, 20, 10}, d, dp, ds, dr, 2));
    EXPECT_EQ(prims::kRoiError, call(s, sp, ss, prims::Rect{-1, 0, 5, 5}, d, dp, ds, dr, 2));
    EXPECT_EQ(prims::kRoiError, call(s, sp, ss, sr, d, dp, ds, prims::Rect{0, 0, 0, 5}, 2));
    EXPECT_EQ(prims::kRoiError, call(s, sp, ss, sr, d, dp, ds, prims::Rect{0, 1, 7, 5}, 2));
    EXPECT_EQ(prims::kStepError, call(s, 39, ss, sr, d, dp, ds, dr, 2));  // row is 40 bytes
    EXPECT_EQ(prims::kStepError, call(s, sp, ss, sr, d, 13, ds, dr, 2));  // row is 14 bytes
    for (int mode : {0, 3, 5, 8, 16}) EXPECT_EQ(prims::kInterpolationError, call(s, sp, ss, sr, d, dp, ds, dr, mode));
    zorv::rt::deviceSynchronize();
}

}  // namespace
