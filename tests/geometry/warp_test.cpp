// Warps against cv::warpAffine / cv::warpPerspective (WARP_INVERSE_MAP for
// the Back forms), closed-form scenes, and their refusals.
//
// Conventions shared with OpenCV: pixel centres on integer coordinates; the
// Back forms sample the source at M (x, y); the forward forms invert M.
// Coverage (ours): a destination pixel is written when floor(sx + 0.5),
// floor(sy + 0.5) lies inside the source; all others keep the zero fill.
// That is OpenCV's nearest-neighbour rule with BORDER_TRANSPARENT.
// Tolerances:
//   * nearest: exact, except where a coordinate lies within 1/256 of a
//     halfway point: OpenCV's affine path rounds positions to 1/1024 pixel
//     first, so the two may pick different neighbours there.  Such pixels
//     are left out of every comparison (a few per image);
//   * linear and cubic, source positions on a 1/32 grid (GridBack): OpenCV
//     quantises positions to 1/32 pixel, so on this grid its positions are
//     exact and its weights too (8-bit linear) or within 2^-16 (8-bit
//     cubic), float elsewhere: 1 for integer types (rounding of halfway
//     values), 1e-5 for floats in [0, 1);
//   * linear and cubic, any matrix (Smooth, 8-bit scene with at most 14 and
//     12 levels per pixel in x and y): OpenCV's position is within 1/64 pixel
//     in each coordinate, so its value is within (14 + 12) / 64 * 1.25 (cubic
//     overshoot) = 0.51 of ours before rounding; after both round, they
//     differ by at most 1.
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>

#include "geomTest.h"
#include "prims/zorvPrimsGeometry.h"

namespace gt = zorv::geometryTransforms;
using geomtest::makeDestination;
using geomtest::makeImage;
using geomtest::toMat;

namespace {

enum class Kind { Affine, AffineBack, Perspective, PerspectiveBack };
const char* kindName(Kind k) {
    switch (k) {
        case Kind::Affine: return "Affine";
        case Kind::AffineBack: return "AffineBack";
        case Kind::Perspective: return "Perspective";
        default: return "PerspectiveBack";
    }
}
bool isBack(Kind k) { return k == Kind::AffineBack || k == Kind::PerspectiveBack; }
bool isPerspective(Kind k) { return k == Kind::Perspective || k == Kind::PerspectiveBack; }

// A matrix of 2 or 3 rows as the operations take it.
struct Matrix {
    double c[3][3];
};

ZorvStatus runWarp(Kind k, const ZorvImage& src, ZorvImage& dst, Matrix& m, int interp, const ZorvStream& s) {
    const ZorvInterpolationType i = static_cast<ZorvInterpolationType>(interp);
    switch (k) {
        case Kind::Affine: return gt::warpAffine(src, dst, m.c, i, s);
        case Kind::AffineBack: return gt::warpAffineBack(src, dst, m.c, i, s);
        case Kind::Perspective: return gt::warpPerspective(src, dst, m.c, i, s);
        default: return gt::warpPerspectiveBack(src, dst, m.c, i, s);
    }
}

// OpenCV's result on a destination that starts zero.
cv::Mat cvWarp(Kind k, const cv::Mat& in, const Matrix& m, cv::Size size, int inter, int border) {
    cv::Mat ref = cv::Mat::zeros(size, in.type());
    const int flags = inter | (isBack(k) ? cv::WARP_INVERSE_MAP : 0);
    if (isPerspective(k)) {
        const cv::Mat M(3, 3, CV_64F, const_cast<double*>(&m.c[0][0]));
        cv::warpPerspective(in, ref, M, size, flags, border);
    } else {
        const cv::Mat M(2, 3, CV_64F, const_cast<double*>(&m.c[0][0]));
        cv::warpAffine(in, ref, M, size, flags, border);
    }
    return ref;
}

// Where the reference puts each destination pixel: `covered` (ours, by the
// nearest-pixel rule) and `clear` (no coordinate within 1/256 of a halfway
// point, where the rounding of positions decides).
struct Coverage {
    cv::Mat covered, clear;
};
Coverage coverage(Kind k, const Matrix& m, int sw, int sh, int dw, int dh) {
    cv::Mat M(3, 3, CV_64F, cv::Scalar(0));
    for (int r = 0; r < (isPerspective(k) ? 3 : 2); ++r)
        for (int c = 0; c < 3; ++c) M.at<double>(r, c) = m.c[r][c];
    if (!isPerspective(k)) M.at<double>(2, 2) = 1;
    if (!isBack(k)) M = M.inv(cv::DECOMP_LU);
    Coverage cv_{cv::Mat(dh, dw, CV_8U), cv::Mat(dh, dw, CV_8U)};
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
            double sx = M.at<double>(0, 0) * x + M.at<double>(0, 1) * y + M.at<double>(0, 2);
            double sy = M.at<double>(1, 0) * x + M.at<double>(1, 1) * y + M.at<double>(1, 2);
            const double w = M.at<double>(2, 0) * x + M.at<double>(2, 1) * y + M.at<double>(2, 2);
            sx /= w;
            sy /= w;
            const double nx = std::floor(sx + 0.5), ny = std::floor(sy + 0.5);
            cv_.covered.at<unsigned char>(y, x) = nx >= 0 && nx < sw && ny >= 0 && ny < sh;
            const double ex = std::fabs(sx + 0.5 - std::round(sx + 0.5)),
                         ey = std::fabs(sy + 0.5 - std::round(sy + 0.5));
            cv_.clear.at<unsigned char>(y, x) = ex > 1.0 / 256 && ey > 1.0 / 256;
        }
    return cv_;
}

// The matrices of the comparisons: a rotation by 17 degrees with scale 0.93,
// and a mild homography; both leave part of the destination uncovered.
Matrix affineMatrix() {
    const double a = 17.0 * M_PI / 180.0, s = 0.93;
    return Matrix{{{s * std::cos(a), -s * std::sin(a), 14.3}, {s * std::sin(a), s * std::cos(a), -9.1}, {0, 0, 1}}};
}
Matrix perspectiveMatrix() { return Matrix{{{0.9, 0.08, 3.2}, {-0.05, 1.05, -2.7}, {0.0008, -0.0011, 1.0}}}; }
Matrix matrixFor(Kind k) { return isPerspective(k) ? perspectiveMatrix() : affineMatrix(); }

int cvInter(int interp) {
    return interp == ZORV_INTER_NEAREST  ? cv::INTER_NEAREST
           : interp == ZORV_INTER_LINEAR ? cv::INTER_LINEAR
                                         : cv::INTER_CUBIC;
}

// Runs one warp of `in` into a 83 x 71 destination with a pitch of its own
// (junk first: the zero fill must reach every pixel) and compares with
// OpenCV on the clear pixels that we cover; checks that the pixels we do not
// cover are 0.
void compare(Kind k, ZorvType t, const cv::Mat& in, Matrix m, int interp, double tol) {
    const int dw = 83, dh = 71;
    ZorvImage src, dst;
    makeImage(src, t, in, 16);
    makeDestination(dst, t, dw, dh, 28);
    ZorvStream stream(true);
    ASSERT_EQ(ZORV_SUCCESS, runWarp(k, src, dst, m, interp, stream));
    EXPECT_EQ(geomtest::handle(stream), zorv::prims::getStream());
    stream.sync();
    const cv::Mat got = toMat(dst);
    const int border = interp == ZORV_INTER_NEAREST ? cv::BORDER_TRANSPARENT : cv::BORDER_REPLICATE;
    const cv::Mat ref = cvWarp(k, in, m, cv::Size(dw, dh), cvInter(interp), border);
    const Coverage cov = coverage(k, m, in.cols, in.rows, dw, dh);
    cv::Mat inside = cov.covered & cov.clear, outside = (cov.covered == 0) & cov.clear;
    ASSERT_GT(cv::countNonZero(inside), dw * dh / 3);
    ASSERT_GT(cv::countNonZero(outside), dw * dh / 20);
    ASSERT_GT(cv::countNonZero(cov.clear), dw * dh * 9 / 10);  // (the 1/32 grid has exact halves)
    int bad = 0;
    double worst = geomtest::maxDiff(got, ref, inside, tol, &bad);
    EXPECT_EQ(0, bad) << "covered pixels, largest difference " << worst;
    worst = geomtest::maxDiff(got, cv::Mat::zeros(got.size(), got.type()), outside, 0, &bad);
    EXPECT_EQ(0, bad) << "pixels not covered, largest value " << worst;
    EXPECT_TRUE(geomtest::paddingIntact(dst));
}

struct WarpCase {
    Kind kind;
    ZorvType type;
    int interp;
};
void PrintTo(const WarpCase& c, std::ostream* os) {
    *os << kindName(c.kind) << "_" << geomtest::typeName(c.type) << "_inter" << c.interp;
}

std::vector<WarpCase> allKindsAndTypes(std::initializer_list<int> interps) {
    std::vector<WarpCase> v;
    for (Kind k : {Kind::Affine, Kind::AffineBack, Kind::Perspective, Kind::PerspectiveBack})
        for (ZorvType t : geomtest::kTypes)
            for (int i : interps) v.push_back(WarpCase{k, t, i});
    return v;
}

class WarpNearest : public ::testing::TestWithParam<WarpCase> {};
TEST_P(WarpNearest, MatchesOpenCV) {
    const WarpCase c = GetParam();
    compare(c.kind, c.type, geomtest::randomMat(c.type, 97, 61, 31), matrixFor(c.kind), ZORV_INTER_NEAREST, 0);
}
INSTANTIATE_TEST_SUITE_P(Cases, WarpNearest, ::testing::ValuesIn(allKindsAndTypes({ZORV_INTER_NEAREST})));

// Source positions on a 1/32-pixel grid: M's entries are multiples of 1/32.
class WarpGridBack : public ::testing::TestWithParam<WarpCase> {};
TEST_P(WarpGridBack, MatchesOpenCV) {
    const WarpCase c = GetParam();
    const Matrix m{{{0.875, 0.15625, 3.25}, {-0.09375, 1.03125, -2.5}, {0, 0, 1}}};
    const double tol = geomtest::depthOf(c.type) == 32 ? 1e-5 : 1;
    compare(Kind::AffineBack, c.type, geomtest::randomMat(c.type, 97, 61, 37), m, c.interp, tol);
}
std::vector<WarpCase> gridCases() {
    std::vector<WarpCase> v;
    for (ZorvType t : geomtest::kTypes)
        for (int i : {ZORV_INTER_LINEAR, ZORV_INTER_CUBIC}) v.push_back(WarpCase{Kind::AffineBack, t, i});
    return v;
}
INSTANTIATE_TEST_SUITE_P(Cases, WarpGridBack, ::testing::ValuesIn(gridCases()));

class WarpSmooth : public ::testing::TestWithParam<WarpCase> {};
TEST_P(WarpSmooth, MatchesOpenCV) {
    const WarpCase c = GetParam();
    compare(c.kind, c.type, geomtest::smoothMat(c.type, 97, 61), matrixFor(c.kind), c.interp, 1);
}
std::vector<WarpCase> smoothCases() {
    std::vector<WarpCase> v;
    for (Kind k : {Kind::Affine, Kind::AffineBack, Kind::Perspective, Kind::PerspectiveBack})
        for (ZorvType t : {ZORV_8UC1, ZORV_8UC3})
            for (int i : {ZORV_INTER_LINEAR, ZORV_INTER_CUBIC}) v.push_back(WarpCase{k, t, i});
    return v;
}
INSTANTIATE_TEST_SUITE_P(Cases, WarpSmooth, ::testing::ValuesIn(smoothCases()));

// ---------------------------------------------------------------- scenes

// Identity into an empty destination: a copy of the source's size and type.
TEST(WarpScene, IdentityCopies) {
    for (ZorvType t : geomtest::kTypes)
        for (Kind k : {Kind::Affine, Kind::AffineBack, Kind::Perspective, Kind::PerspectiveBack}) {
            const cv::Mat in = geomtest::randomMat(t, 97, 61, 41);
            ZorvImage src, dst;
            makeImage(src, t, in, 4);
            // The perspective forms divide by the third row: 2 I is the identity too.
            Matrix m = isPerspective(k) ? Matrix{{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}}
                                        : Matrix{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
            ZorvStream stream;
            ASSERT_EQ(ZORV_SUCCESS, runWarp(k, src, dst, m, ZORV_INTER_NEAREST, stream));
            EXPECT_EQ(src.type(), dst.type());
            EXPECT_TRUE(geomtest::hasSize(dst, 97, 61));
            int bad = 0;
            geomtest::maxDiff(toMat(dst), in, cv::Mat(), 0, &bad);
            EXPECT_EQ(0, bad) << kindName(k) << " " << geomtest::typeName(t);
        }
}

// x' = x + 10: the forward form moves the image 10 pixels to the right, the
// Back form 10 pixels to the left; the columns left over are 0.  Linear and
// cubic sample pixel centres exactly here, so they copy too.
TEST(WarpScene, TranslationByTen) {
    const cv::Mat in = geomtest::randomMat(ZORV_16UC3, 97, 61, 43);
    ZorvImage src;
    makeImage(src, ZORV_16UC3, in);
    const cv::Mat zero = cv::Mat::zeros(61, 10, in.type());
    for (int interp : {ZORV_INTER_NEAREST, ZORV_INTER_LINEAR, ZORV_INTER_CUBIC}) {
        Matrix m{{{1, 0, 10}, {0, 1, 0}, {0, 0, 1}}};
        ZorvImage right, left;
        ZorvStream stream;
        ASSERT_EQ(ZORV_SUCCESS, gt::warpAffine(src, right, m.c, static_cast<ZorvInterpolationType>(interp), stream));
        ASSERT_EQ(ZORV_SUCCESS, gt::warpAffineBack(src, left, m.c, static_cast<ZorvInterpolationType>(interp), stream));
        const cv::Mat r = toMat(right), l = toMat(left);
        int bad = 0;
        geomtest::maxDiff(r(cv::Rect(0, 0, 10, 61)), zero, cv::Mat(), 0, &bad);
        EXPECT_EQ(0, bad);
        geomtest::maxDiff(r(cv::Rect(10, 0, 87, 61)), in(cv::Rect(0, 0, 87, 61)), cv::Mat(), 0, &bad);
        EXPECT_EQ(0, bad);
        geomtest::maxDiff(l(cv::Rect(87, 0, 10, 61)), zero, cv::Mat(), 0, &bad);
        EXPECT_EQ(0, bad);
        geomtest::maxDiff(l(cv::Rect(0, 0, 87, 61)), in(cv::Rect(10, 0, 87, 61)), cv::Mat(), 0, &bad);
        EXPECT_EQ(0, bad) << "interp " << interp;
    }
}

// A destination larger than the source gets the moved image where the map
// puts it and 0 everywhere else.
TEST(WarpScene, LargerDestination) {
    const cv::Mat in = geomtest::randomMat(ZORV_32FC1, 40, 30, 47);
    ZorvImage src, dst;
    makeImage(src, ZORV_32FC1, in);
    makeDestination(dst, ZORV_32FC1, 61, 52, 12);
    Matrix m{{{1, 0, 5}, {0, 1, 7}, {0, 0, 1}}};
    ZorvStream stream;
    ASSERT_EQ(ZORV_SUCCESS, gt::warpAffine(src, dst, m.c, ZORV_INTER_LINEAR, stream));
    cv::Mat ref = cv::Mat::zeros(52, 61, CV_32FC1);
    in.copyTo(ref(cv::Rect(5, 7, 40, 30)));
    int bad = 0;
    geomtest::maxDiff(toMat(dst), ref, cv::Mat(), 0, &bad);
    EXPECT_EQ(0, bad);
    EXPECT_TRUE(geomtest::paddingIntact(dst));
}

TEST(WarpRefusals, InOrder) {
    ZorvStream stream(true);
    Matrix id{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    ZorvImage empty, dst;
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, gt::warpAffine(empty, dst, id.c, ZORV_INTER_LINEAR, stream));
    EXPECT_FALSE(dst.isInitialized());

    ZorvImage src(40, 30, ZORV_8UC3);
    ASSERT_EQ(ZORV_SUCCESS, src.set(9.0, stream));
    // The zero fill would wipe the source before the warp reads it.
    EXPECT_EQ(ZORV_INPLACE_OP_NOT_SUPPORTED, gt::warpAffineBack(src, src, id.c, ZORV_INTER_LINEAR, stream));

    // Another depth or channel count: refused, the destination untouched.
    ZorvImage gray;
    makeDestination(gray, ZORV_8UC1, 40, 30, 0);
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, gt::warpPerspective(src, gray, id.c, ZORV_INTER_LINEAR, stream));
    ZorvImage deep;
    makeDestination(deep, ZORV_16UC3, 40, 30, 0);
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, gt::warpAffine(src, deep, id.c, ZORV_INTER_LINEAR, stream));
    for (unsigned char b : geomtest::rawBytes(gray)) ASSERT_EQ(0xEE, b);

    // An unsupported type: refused after the destination was created.
    ZorvImage four(20, 10, ZORV_8UC4), fourOut;
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, gt::warpAffine(four, fourOut, id.c, ZORV_INTER_LINEAR, stream));
    EXPECT_EQ(ZORV_8UC4, fourOut.type());
    EXPECT_TRUE(geomtest::hasSize(fourOut, 20, 10));

    // The primitive's refusals, each after the zero fill.
    Matrix singular{{{1, 2, 0}, {2, 4, 0}, {0, 0, 1}}};
    Matrix flat{{{1, 0, 0}, {0, 1, 0}, {1, 1, 0}}};  // perspective with a zero determinant
    Matrix notFinite{{{1, 0, std::numeric_limits<double>::quiet_NaN()}, {0, 1, 0}, {0, 0, 1}}};
    struct Refused {
        Kind kind;
        Matrix* m;
        int interp;
    };
    const Refused refused[] = {{Kind::Affine, &id, 0},         {Kind::AffineBack, &id, 5},
                               {Kind::Perspective, &id, -1},   {Kind::PerspectiveBack, &id, 4},
                               {Kind::Affine, &singular, 2},   {Kind::AffineBack, &singular, 2},
                               {Kind::Perspective, &flat, 1},  {Kind::PerspectiveBack, &flat, 1},
                               {Kind::Affine, &notFinite, 1},  {Kind::PerspectiveBack, &notFinite, 3}};
    for (const Refused& r : refused) {
        ZorvImage out;
        makeDestination(out, ZORV_8UC3, 33, 21, 8);
        const ZorvStatus st = runWarp(r.kind, src, out, *r.m, r.interp, stream);
        EXPECT_EQ(ZORV_INTERNAL_CALL_ERROR, st) << kindName(r.kind) << " interp " << r.interp;
        stream.sync();
        int bad = 0;
        const cv::Mat got = toMat(out);
        geomtest::maxDiff(got, cv::Mat::zeros(got.size(), got.type()), cv::Mat(), 0, &bad);
        EXPECT_EQ(0, bad) << "zero fill";
        EXPECT_TRUE(geomtest::paddingIntact(out));
    }

    // A primitive that fails.
    ZorvImage out;
    zorv::rt::injectFault(zorv::rt::Fault::Primitive);
    EXPECT_EQ(ZORV_INTERNAL_CALL_ERROR, gt::warpAffine(src, out, id.c, ZORV_INTER_LINEAR, stream));
    zorv::rt::clearFaults();
    stream.sync();
}

// Null coefficients are refused before the destination is created or
// zero-filled, by every form; a destination that cannot be created gives the
// creation's status and stays empty.
TEST(WarpRefusals, BeforeTheDestination) {
    const cv::Mat in = geomtest::randomMat(ZORV_8UC3, 33, 21, 4);
    ZorvImage src;
    makeImage(src, ZORV_8UC3, in);
    ZorvStream stream(true);
    using Warp = ZorvStatus (*)(const ZorvImage&, ZorvImage&, Zorv64f(*)[3], ZorvInterpolationType,
                                const ZorvStream&);
    const struct {
        const char* name;
        Warp warp;
    } forms[] = {{"warpAffine", gt::warpAffine},
                 {"warpAffineBack", gt::warpAffineBack},
                 {"warpPerspective", gt::warpPerspective},
                 {"warpPerspectiveBack", gt::warpPerspectiveBack}};
    Matrix id{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    for (const auto& f : forms) {
        ZorvImage out, none;
        makeDestination(out, ZORV_8UC3, 33, 21, 8);
        EXPECT_EQ(ZORV_INVALID_ARG_ERROR, f.warp(src, out, nullptr, ZORV_INTER_LINEAR, stream)) << f.name;
        EXPECT_EQ(ZORV_INVALID_ARG_ERROR, f.warp(src, none, nullptr, ZORV_INTER_LINEAR, stream)) << f.name;
        EXPECT_FALSE(none.isInitialized()) << f.name;
        stream.sync();
        for (unsigned char b : geomtest::rawBytes(out)) ASSERT_EQ(0xEE, b) << f.name;

        zorv::rt::injectFault(zorv::rt::Fault::Alloc);
        EXPECT_EQ(ZORV_MEM_ALLOC_ERR, f.warp(src, none, id.c, ZORV_INTER_LINEAR, stream)) << f.name;
        zorv::rt::clearFaults();
        EXPECT_FALSE(none.isInitialized()) << f.name;
    }
    stream.sync();
}

// ---------------------------------------------------------------- the primitive

// A source region limits what is read and covered; a destination region
// what is written (the rest of the destination keeps its bytes).
TEST(WarpPrimitive, Regions) {
    namespace prims = zorv::prims;
    const cv::Mat in = geomtest::randomMat(ZORV_8UC1, 60, 40, 53);
    ZorvImage src, dst;
    makeImage(src, ZORV_8UC1, in);
    makeDestination(dst, ZORV_8UC1, 50, 45, 0, 0x77);
    const double shift[2][3] = {{1, 0, 3}, {0, 1, 2}};  // destination (x, y) reads source (x + 3, y + 2)
    const prims::Rect sr{10, 5, 30, 20}, dr{4, 6, 40, 30};
    prims::setStream(nullptr);
    ASSERT_EQ(prims::kSuccess,
              (prims::warpAffineBack<Zorv8u, 1>(src.ptr<Zorv8u>(), prims::Size{60, 40}, src.pitch(), sr,
                                                dst.ptr<Zorv8u>(), dst.pitch(), dr, shift, prims::kInterNearest)));
    const cv::Mat got = toMat(dst);
    for (int y = 0; y < 45; ++y)
        for (int x = 0; x < 50; ++x) {
            const int sx = x + 3, sy = y + 2;
            const bool inDst = x >= dr.x && x < dr.x + dr.width && y >= dr.y && y < dr.y + dr.height;
            const bool inSrc = sx >= sr.x && sx < sr.x + sr.width && sy >= sr.y && sy < sr.y + sr.height;
            const int want = inDst && inSrc ? in.at<unsigned char>(sy, sx) : 0x77;
            ASSERT_EQ(want, got.at<unsigned char>(y, x)) << x << "," << y;
        }
}

TEST(WarpPrimitive, Refusals) {
    namespace prims = zorv::prims;
    ZorvImage a(20, 10, ZORV_32FC1), b(7, 5, ZORV_32FC1);
    const Zorv32f* s = a.ptr<Zorv32f>();
    Zorv32f* d = b.ptr<Zorv32f>();
    const double id[2][3] = {{1, 0, 0}, {0, 1, 0}};
    const prims::Size ss{20, 10};
    const prims::Rect sr{0, 0, 20, 10}, dr{0, 0, 7, 5};
    const int sp = a.pitch(), dp = b.pitch();
    auto call = [&](const Zorv32f* ps, prims::Size ssz, int sstep, prims::Rect srr, Zorv32f* pd, int dstep,
                    prims::Rect drr, const double (*c)[3], int mode) {
        return prims::warpAffineBack<Zorv32f, 1>(ps, ssz, sstep, srr, pd, dstep, drr, c, mode);
    };
    EXPECT_EQ(prims::kNullPointerError, call(nullptr, ss, sp, sr, d, dp, dr, id, 1));
    EXPECT_EQ(prims::kNullPointerError, call(s, ss, sp, sr, nullptr, dp, dr, id, 1));
    EXPECT_EQ(prims::kNullPointerError, call(s, ss, sp, sr, d, dp, dr, nullptr, 1));
    EXPECT_EQ(prims::kSizeError, call(s, prims::Size{20, 0}, sp, sr, d, dp, dr, id, 1));
    EXPECT_EQ(prims::kRoiError, call(s, ss, sp, prims::Rect{20, 0, 5, 5}, d, dp, dr, id, 1));  // misses the image
    EXPECT_EQ(prims::kRoiError, call(s, ss, sp, prims::Rect{0, 0, 0, 5}, d, dp, dr, id, 1));
    EXPECT_EQ(prims::kRoiError, call(s, ss, sp, sr, d, dp, prims::Rect{-1, 0, 7, 5}, id, 1));
    EXPECT_EQ(prims::kRoiError, call(s, ss, sp, sr, d, dp, prims::Rect{0, 0, 7, 0}, id, 1));
    EXPECT_EQ(prims::kStepError, call(s, ss, 79, sr, d, dp, dr, id, 1));                       // row is 80 bytes
    EXPECT_EQ(prims::kStepError, call(s, ss, sp, sr, d, 27, dr, id, 1));                       // row is 28 bytes
    EXPECT_EQ(prims::kStepError, call(s, ss, sp, sr, d, 28, prims::Rect{1, 0, 7, 5}, id, 1));  // right edge at 32 bytes
    const double singular[2][3] = {{0, 0, 1}, {0, 0, 1}};
    EXPECT_EQ(prims::kCoefficientError, call(s, ss, sp, sr, d, dp, dr, singular, 1));
    for (int mode : {0, 3, 8}) EXPECT_EQ(prims::kInterpolationError, call(s, ss, sp, sr, d, dp, dr, id, mode));
    // A source region partly outside the image is clipped to it.
    EXPECT_EQ(prims::kSuccess, call(s, ss, sp, prims::Rect{-5, -5, 100, 100}, d, dp, dr, id, 1));
    zorv::rt::deviceSynchronize();
}

// The forward forms invert their matrix: warping forward with M and back
// with M's inverse give the same image away from rounding ties.
TEST(WarpPrimitive, ForwardIsBackOfInverse) {
    const cv::Mat in = geomtest::randomMat(ZORV_32FC3, 97, 61, 59);
    ZorvImage src;
    makeImage(src, ZORV_32FC3, in);
    Matrix m = perspectiveMatrix();
    cv::Mat inv = cv::Mat(3, 3, CV_64F, &m.c[0][0]).inv(cv::DECOMP_LU);
    Matrix mi;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) mi.c[r][c] = inv.at<double>(r, c);
    ZorvImage fwd, back;
    ZorvStream stream;
    ASSERT_EQ(ZORV_SUCCESS, gt::warpPerspective(src, fwd, m.c, ZORV_INTER_CUBIC, stream));
    ASSERT_EQ(ZORV_SUCCESS, gt::warpPerspectiveBack(src, back, mi.c, ZORV_INTER_CUBIC, stream));
    const Coverage cov = coverage(Kind::Perspective, m, 97, 61, 97, 61);
    int bad = 0;
    const double worst = geomtest::maxDiff(toMat(fwd), toMat(back), cov.clear, 1e-4, &bad);
    EXPECT_EQ(0, bad) << worst;
}

}  // namespace
