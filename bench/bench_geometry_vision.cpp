// Geometry, transforms and vision against their OpenCV counterparts.
//
// Each case prepares its own images (results of other sizes and types than
// the source) in a State held by the Env.  Counterparts, where OpenCV has no
// function with exactly our semantics:
//   resizeHalf*        cv::resize to half the size, same interpolation
//   flip               cv::flip, both axes
//   warpAffine/Persp.  cv::warpAffine / cv::warpPerspective, constant 0 border
//   rotate             cv::warpAffine with cv::getRotationMatrix2D, linear
//   rotateNoCrop       the same onto the enlarged canvas
//   taper              cv::copyMakeBorder, BORDER_REPLICATE (32-pixel frame)
//   pyrGaussian        cv::buildPyramid, 4 levels
//   pyrLaplacian       cv::buildPyramid, then pyrUp and subtract per level
//   pyrDown            createGaussian with 2 levels against cv::pyrDown
//   pyrDownScene       the same on the textured scene (flat shapes and
//                      smooth noise, where many sums sit next to integers)
//   fft2               8-bit to float and cv::dft, complex output
//   fftMagnitude/Phase cv::magnitude / cv::phase of the split planes
//   haarFwd            cv::resize INTER_AREA to half (the approximation only)
//   ecc                cv::findTransformECC, affine, 20 iterations, no smoothing
//   goodFeatures       cv::goodFeaturesToTrack, 500 corners
//   trackFeatures      cv::calcOpticalFlowPyrLK, 500 points, 3 levels, 21 x 21
//   flowHS, flowLKDense cv::calcOpticalFlowFarneback (for reference: other work)
// Corners, tracking, alignment and flows run on a textured scene (shapes
// and blurred noise), the second frame moved by a sub-pixel amount;
// pyrDownScene on the scene in the case's channels.
#include "bench.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <chrono>
#include <cstdio>

#include "zorvKernel.h"
#include "zorvRuntime.h"
#include "zorvcv.h"
#include "zorvgt.h"
#include "zorvit.h"

namespace zorvbench {

namespace {

using Point = ZorvPointValue2D<float, float>;

// Which members are filled, and what they mean, depends on the prepare function. For example, b is
// the second frame in the tracking cases, the input spectrum for fftMagnitude and fftPhase, and a
// result of haarFwd. An operation must therefore be paired in the table with a prepare that sets
// up what it reads.
struct State {
    ZorvImage a, b, c, d, e;       // our results and second inputs
    cv::Mat ma, mb, mc, md;        // OpenCV's
    std::vector<cv::Mat> mpyr, mlap;
    ZorvPyramid pyr;
    // Passed as it is to both warpAffine and warpPerspective, since the array decays to a pointer
    // to rows of three doubles.
    double warp[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}};
    cv::Mat mwarp;
    std::vector<Point> points;
    std::vector<cv::Point2f> mpoints, mnext;
    std::vector<float> fx, fy;
};

// Null when the set-up gave up before storing a State. The cast is unchecked, so extra must hold
// nothing but a State in the cases of this table.
State* st(Env& e) { return static_cast<State*>(e.extra.get()); }

// The type t has to agree with the depth and channels of m, as nothing here compares them. The row
// step goes along because the rows of a Mat may be padded.
ZorvStatus upload(ZorvImage& img, const cv::Mat& m, ZorvType t) {
    const ZorvStatus s = img.create(m.cols, m.rows, t);
    if (s != ZORV_SUCCESS) return s;
    return img.upload(m.data, static_cast<int>(m.step));
}

// A textured scene: boxes and discs of many grey levels over blurred noise.
cv::Mat scene(int width, int height, int channels) {
    cv::Mat noise(height, width, CV_8UC(channels));
    // The fixed seed gives the same scene for the same size and channel count, so repeated runs
    // work on identical pixels.
    cv::RNG rng(0x5cede);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::Mat img;
    // The empty size lets OpenCV derive the kernel size from sigma 2.
    cv::GaussianBlur(noise, img, cv::Size(0, 0), 2.0);
    // One shape per 4000 pixels, but at least 8: 1920 x 1080 gives 518, while 100 x 100 would give
    // 2 and is raised to 8.
    const int shapes = std::max(8, width * height / 4000);
    for (int i = 0; i < shapes; ++i) {
        const cv::Point p(rng.uniform(0, width), rng.uniform(0, height));
        // The upper bound is exclusive, so a height of 1080 gives 2 to 53. The inner max keeps the
        // range from being empty on small images, where r is then 2.
        const int r = rng.uniform(2, std::max(3, std::min(width, height) / 20));
        const cv::Scalar c(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
        // Odd shapes are boxes, even ones discs. A box with r = 9 reaches 9 pixels right and 7
        // down from p; parts outside the image are clipped.
        if (i % 2)
            cv::rectangle(img, p, p + cv::Point(r, r * 2 / 3 + 1), c, cv::FILLED);
        else
            cv::circle(img, p, r, c, cv::FILLED);
    }
    return img;
}

// The scene moved by (dx, dy) and turned by `degrees` about its middle.
cv::Mat moved(const cv::Mat& img, double dx, double dy, double degrees) {
    // The matrix turns about the middle, and adding to its last column shifts the result after the
    // turn. warpAffine takes it as the map from source to result, so with 0 degrees a detail at
    // (x, y) appears at (x + dx, y + dy).
    cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(img.cols / 2.f, img.rows / 2.f), degrees, 1.0);
    m.at<double>(0, 2) += dx;
    m.at<double>(1, 2) += dy;
    cv::Mat out;
    // Reflection fills the uncovered strip at the edges with texture. A constant border would put
    // a false straight edge into the second frame.
    cv::warpAffine(img, out, m, img.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    return out;
}

// ---------------------------------------------------------------- set-up

// Results at half size (resize, Haar), at transposed size, or of the
// source's size.
void prepareHalf(Env& e) {
    auto s = std::make_shared<State>();
    // The max keeps a one-pixel side at 1 instead of 0. Only haarFwd needs all four images; the
    // resizes write to a alone.
    const int w = std::max(1, e.width / 2), h = std::max(1, e.height / 2);
    for (ZorvImage* img : {&s->a, &s->b, &s->c, &s->d})
        if (img->create(w, h, e.type) != ZORV_SUCCESS) return;
    s->ma = cv::Mat::zeros(h, w, cvType(e.type));
    // Stored last, here as in the other set-ups, so a failed create never leaves a half-built
    // State behind.
    e.extra = s;
}

void prepareTransposed(Env& e) {
    auto s = std::make_shared<State>();
    if (s->a.create(e.height, e.width, e.type) != ZORV_SUCCESS) return;
    // cv::Mat takes rows first, so passing e.width first gives the swapped shape, the same as that
    // of s->a.
    s->ma = cv::Mat::zeros(e.width, e.height, cvType(e.type));
    e.extra = s;
}

void prepareSame(Env& e) {
    auto s = std::make_shared<State>();
    if (s->a.create(e.width, e.height, e.type) != ZORV_SUCCESS) return;
    s->ma = cv::Mat::zeros(e.height, e.width, cvType(e.type));
    e.extra = s;
}

// The warp: a turn by 10 degrees about the middle, scale 0.9, and for the
// perspective a mild keystone.
void prepareWarp(Env& e) {
    prepareSame(e);
    // prepareSame returns nothing; a missing State is the only sign that it failed.
    if (!st(e)) return;
    State& s = *st(e);
    const cv::Mat r = cv::getRotationMatrix2D(cv::Point2f(e.width / 2.f, e.height / 2.f), 10.0, 0.9);
    s.mwarp = cv::Mat::eye(3, 3, CV_64F);
    // The copy goes through the row range into mwarp itself because size and type match: the
    // rotation matrix is 2 x 3 doubles. The bottom row of the identity stays as it was.
    r.copyTo(s.mwarp.rowRange(0, 2));
    // Only the perspective cases read this row. At the corner (1920, 1080) the divisor becomes 1 +
    // 0.0384 - 0.0108 = 1.0276, which pulls that corner in by nearly 3 percent.
    s.mwarp.at<double>(2, 0) = 2e-5;
    s.mwarp.at<double>(2, 1) = -1e-5;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) s.warp[i][j] = s.mwarp.at<double>(i, j);
}

void prepareTaper(Env& e) {
    auto s = std::make_shared<State>();
    // 64 is the 32-pixel frame on both sides, so 1920 x 1080 becomes 1984 x 1144. The width of the
    // frame is repeated in zTaper and cTaper and has to change in all three.
    if (s->a.create(e.width + 64, e.height + 64, e.type) != ZORV_SUCCESS) return;
    e.extra = s;
}

void preparePyramid(Env& e) {
    auto s = std::make_shared<State>();
    // The size, 4 levels and factor 0.5 have to match what zPyrGaussian and zPyrLaplacian pass
    // later. A width of 1920 gives levels 1920, 960, 480 and 240 wide.
    if (s->pyr.create(ZorvSize(e.width, e.height), e.type, 4, 0.5f) != ZORV_SUCCESS) return;
    e.extra = s;
}

void preparePyrDown(Env& e) {
    auto s = std::make_shared<State>();
    if (s->pyr.create(ZorvSize(e.width, e.height), e.type, 2, 0.5f) != ZORV_SUCCESS) return;
    e.extra = s;
}

void preparePyrDownScene(Env& e) {
    preparePyrDown(e);
    if (!st(e)) return;
    const cv::Mat m = scene(e.width, e.height, CV_MAT_CN(cvType(e.type)));
    // The scene replaces the source on both sides, so that ours and OpenCV still work on the same
    // pixels.
    m.copyTo(e.m1);
    // Dropping the State makes zPyrDown return an error instead of timing whatever src1 holds
    // after a failed upload.
    if (upload(e.src1, m, e.type) != ZORV_SUCCESS) e.extra.reset();
}

void prepareFft(Env& e) {
    auto s = std::make_shared<State>();
    if (s->a.create(e.width, e.height, ZORV_32FC2) != ZORV_SUCCESS) return;
    s->ma = cv::Mat::zeros(e.height, e.width, CV_32FC2);
    // Scratch space for the float copy of the source in cFft; with the right size and type already
    // there, convertTo does not allocate.
    s->mb = cv::Mat::zeros(e.height, e.width, CV_32FC1);
    e.extra = s;
}

// A spectrum to take properties of: the transform of the source.
void prepareSpectrum(Env& e) {
    auto s = std::make_shared<State>();
    cv::Mat f, spectrum;
    e.m1.convertTo(f, CV_32F);
    cv::dft(f, spectrum, cv::DFT_COMPLEX_OUTPUT);
    // OpenCV's transform is the input for both sides, so differences between the two transforms
    // cannot affect these cases. Ours reads it interleaved, while cv::magnitude and cv::phase want
    // the separate planes split off below.
    if (upload(s->b, spectrum, ZORV_32FC2) != ZORV_SUCCESS) return;
    if (s->a.create(e.width, e.height, ZORV_32FC1) != ZORV_SUCCESS) return;
    std::vector<cv::Mat> planes;
    cv::split(spectrum, planes);
    s->mb = planes[0];
    s->mc = planes[1];
    s->ma = cv::Mat::zeros(e.height, e.width, CV_32FC1);
    e.extra = s;
}

// Two frames of the scene: the second moved by (1.6, -0.7) pixels.  For
// the alignment the second is turned by one degree more.
void prepareFrames(Env& e, double degrees) {
    auto s = std::make_shared<State>();
    const cv::Mat first = scene(e.width, e.height, 1);
    const cv::Mat second = moved(first, 1.6, -0.7, degrees);
    first.copyTo(e.m1);
    s->mb = second;
    // Frames are uploaded as ZORV_8UC1 whatever e.type says, so rows using this set-up must stay
    // on kGray.
    if (upload(e.src1, first, ZORV_8UC1) != ZORV_SUCCESS || upload(s->b, second, ZORV_8UC1) != ZORV_SUCCESS)
        return;
    e.extra = s;
}

void prepareCorners(Env& e) { prepareFrames(e, 0.0); }

void prepareTracking(Env& e) {
    prepareFrames(e, 0.0);
    if (!st(e)) return;
    State& s = *st(e);
    // Both trackers get the points OpenCV finds here, so they follow the same ones. 500 is an
    // upper limit; a small image may yield fewer.
    cv::goodFeaturesToTrack(e.m1, s.mpoints, 500, 0.01, 10);
    for (const cv::Point2f& p : s.mpoints) s.points.push_back(Point(p.x, p.y, 0.f));
}

void prepareEcc(Env& e) { prepareFrames(e, 1.0); }

void prepareFlow(Env& e) {
    prepareFrames(e, 0.0);
    if (!st(e)) return;
    State& s = *st(e);
    // The cast makes the product a size_t, so that it cannot overflow int on large images. Both
    // arrays hold one float per pixel.
    s.fx.resize(static_cast<std::size_t>(e.width) * e.height);
    s.fy.resize(s.fx.size());
}

// ---------------------------------------------------------------- ours

#define ZB_STATE                                         \
    State* sp = st(e);                                   \
    if (!sp) return ZORV_MEM_ALLOC_ERR;                  \
    State& s = *sp

// ZB_STATE leaves the function with ZORV_MEM_ALLOC_ERR when there is no State, and otherwise
// declares s. It declares names and contains a return, so it belongs once at the top of a function
// body. No factor is passed to resize; the size of s.a sets it.
ZorvStatus zResizeLinear(Env& e) {
    ZB_STATE;
    return zorv::geometryTransforms::resize(e.src1, s.a, ZORV_INTER_LINEAR, e.stream);
}
ZorvStatus zResizeCubic(Env& e) {
    ZB_STATE;
    return zorv::geometryTransforms::resize(e.src1, s.a, ZORV_INTER_CUBIC, e.stream);
}
ZorvStatus zTranspose(Env& e) {
    ZB_STATE;
    return zorv::geometryTransforms::transpose(e.src1, s.a, e.stream);
}
ZorvStatus zFlip(Env& e) {
    ZB_STATE;
    return zorv::geometryTransforms::flipImage(e.src1, s.a, ZORV_FLIP_BOTH_DIRECTIONS, e.stream);
}
ZorvStatus zWarpAffine(Env& e) {
    ZB_STATE;
    return zorv::geometryTransforms::warpAffine(e.src1, s.a, s.warp, ZORV_INTER_LINEAR, e.stream);
}
ZorvStatus zWarpPerspective(Env& e) {
    ZB_STATE;
    return zorv::geometryTransforms::warpPerspective(e.src1, s.a, s.warp, ZORV_INTER_LINEAR, e.stream);
}
ZorvStatus zRotate(Env& e) {
    ZB_STATE;
    // The centre is in whole pixels here and in floats in cRotate. They agree for even sizes; a
    // width of 1919 gives 959 here and 959.5 there.
    return zorv::geometryTransforms::rotate(e.src1, s.a, 30.f, ZorvPoint2D<int>(e.width / 2, e.height / 2),
                                            e.stream);
}
ZorvStatus zRotateNoCrop(Env& e) {
    ZB_STATE;
    return zorv::geometryTransforms::rotateNoCrop(e.src1, s.a, 30.f, e.stream);
}
ZorvStatus zTaper(Env& e) {
    ZB_STATE;
    return zorv::geometryTransforms::taper(e.src1, s.a, 32, 32, 32, 32, e.stream);
}
ZorvStatus zPyrGaussian(Env& e) {
    ZB_STATE;
    return s.pyr.createGaussian(e.src1, 4, 0.5f, ZorvSize(5, 5), 1.0f);
}
ZorvStatus zPyrLaplacian(Env& e) {
    ZB_STATE;
    return s.pyr.createLaplacian(e.src1, 4, 0.5f, ZorvSize(5, 5), 1.0f);
}
ZorvStatus zPyrDown(Env& e) {
    ZB_STATE;
    return s.pyr.createGaussian(e.src1, 2, 0.5f, ZorvSize(5, 5), 1.0f);
}
ZorvStatus zFft(Env& e) {
    ZB_STATE;
    return zorv::imageTransforms::fft2(e.src1, s.a, e.stream);
}
ZorvStatus zMagnitude(Env& e) {
    ZB_STATE;
    return zorv::imageTransforms::fftGetProperty(s.b, s.a, ZORV_FFT_MAGNITUDE, e.stream);
}
ZorvStatus zPhase(Env& e) {
    ZB_STATE;
    return zorv::imageTransforms::fftGetProperty(s.b, s.a, ZORV_FFT_PHASE, e.stream);
}
ZorvStatus zHaar(Env& e) {
    ZB_STATE;
    return zorv::imageTransforms::haarFwd(e.src1, s.a, s.b, s.c, s.d, e.stream);
}
ZorvStatus zEcc(Env& e) {
    ZB_STATE;
    // Declared inside the function so that each run starts again from the identity. Starting from
    // an earlier result would leave less to refine.
    double t[2][3] = {{1, 0, 0}, {0, 1, 0}};
    const ZorvStatus r = zorv::computerVision::findTransformECC(e.src1, s.b, t, 20, -1.0, e.stream);
    benchmark::DoNotOptimize(t[0][2]);
    // An update that would lower the correlation ends the refinement early
    // with a message; the work done until then is what is timed.
    return r == ZORV_UNKNOWN_ERROR ? ZORV_SUCCESS : r;
}
ZorvStatus zGoodFeatures(Env& e) {
    Point* out = nullptr;
    Zorv32s count = 500;
    const ZorvFeaturesCriteria c(ZORV_FEATURES_KLT, 0.01f, 10, 3, 0.04f);
    const ZorvStatus r = zorv::computerVision::goodFeaturesToTrack(e.src1, ZorvRect(0, 0, e.width, e.height), out,
                                                                   count, c, e.stream);
    // Reached on failure too; if out is still null, delete[] does nothing.
    delete[] out;
    return r;
}
ZorvStatus zTrack(Env& e) {
    ZB_STATE;
    Point* out = nullptr;
    // A fresh copy for each run, because the tracker gets a non-const pointer and all runs should
    // start from the same points. The copy is part of the timed work.
    std::vector<Point> in = s.points;
    // The 2, 21 x 21, 30 and 0.01 are repeated in cTrack and have to be changed together with it.
    const ZorvTrackingCriteria c(2, ZorvSize(21, 21), 30, 1e9f, 0.01f, 0.5f);
    const ZorvStatus r = zorv::computerVision::trackFeatures(e.src1, s.b, in.data(), out,
                                                             static_cast<Zorv32s>(in.size()), c, e.stream);
    delete[] out;
    return r;
}
ZorvStatus zFlowHS(Env& e) {
    ZB_STATE;
    return zorv::computerVision::opticalFlowHS(e.src1, s.b, s.fx.data(), s.fy.data(), false, 1.0f, 10, e.stream);
}
ZorvStatus zFlowLK(Env& e) {
    ZB_STATE;
    const ZorvTrackingCriteria c(2, ZorvSize(2, 2), 5, 0.f, 0.01f, 0.5f);
    return zorv::computerVision::opticalFlowPyrLKDense(e.src1, s.b, s.fx.data(), s.fy.data(), c, e.stream);
}

// ---------------------------------------------------------------- OpenCV

void cResizeLinear(Env& e) { cv::resize(e.m1, st(e)->ma, st(e)->ma.size(), 0, 0, cv::INTER_LINEAR); }
// The target size is taken from ma, so prepareHalf must have allocated it. With a size given,
// OpenCV ignores the two zero factors.
void cResizeCubic(Env& e) { cv::resize(e.m1, st(e)->ma, st(e)->ma.size(), 0, 0, cv::INTER_CUBIC); }
void cTranspose(Env& e) { cv::transpose(e.m1, st(e)->ma); }
// A negative code flips about both axes.
void cFlip(Env& e) { cv::flip(e.m1, st(e)->ma, -1); }
void cWarpAffine(Env& e) {
    // warpAffine wants a 2 x 3 matrix, so the perspective row is left out.
    cv::warpAffine(e.m1, st(e)->ma, st(e)->mwarp.rowRange(0, 2), e.m1.size(), cv::INTER_LINEAR);
}
void cWarpPerspective(Env& e) { cv::warpPerspective(e.m1, st(e)->ma, st(e)->mwarp, e.m1.size(), cv::INTER_LINEAR); }
void cRotate(Env& e) {
    const cv::Mat r = cv::getRotationMatrix2D(cv::Point2f(e.width / 2.f, e.height / 2.f), 30.0, 1.0);
    cv::warpAffine(e.m1, st(e)->ma, r, e.m1.size(), cv::INTER_LINEAR);
}
void cRotateNoCrop(Env& e) {
    cv::Mat r = cv::getRotationMatrix2D(cv::Point2f(e.width / 2.f, e.height / 2.f), 30.0, 1.0);
    // The upright box around the turned image, about 2203 x 1896 for 1920 x 1080. The sign of the
    // angle does not matter, as 30 and -30 degrees give the same box.
    const cv::Rect box = cv::RotatedRect(cv::Point2f(e.width / 2.f, e.height / 2.f), cv::Size2f(e.width, e.height),
                                         30.f).boundingRect();
    // Moves the image centre to the middle of the larger canvas, roughly 142 right and 408 down in
    // that example. Without it the corners would be cut off.
    r.at<double>(0, 2) += box.width / 2.0 - e.width / 2.0;
    r.at<double>(1, 2) += box.height / 2.0 - e.height / 2.0;
    cv::warpAffine(e.m1, st(e)->ma, r, box.size(), cv::INTER_LINEAR);
}
void cTaper(Env& e) { cv::copyMakeBorder(e.m1, st(e)->ma, 32, 32, 32, 32, cv::BORDER_REPLICATE); }
// The 3 is the last level's index, counted from 0, so this gives the same four levels as ours.
void cPyrGaussian(Env& e) { cv::buildPyramid(e.m1, st(e)->mpyr, 3); }
void cPyrLaplacian(Env& e) {
    State& s = *st(e);
    cv::buildPyramid(e.m1, s.mpyr, 3);
    s.mlap.resize(s.mpyr.size());
    for (std::size_t i = 0; i + 1 < s.mpyr.size(); ++i) {
        // The target size is needed for odd levels: 135 rows shrink to 68, which would grow back
        // to 136 by default, and subtract needs equal sizes.
        cv::pyrUp(s.mpyr[i + 1], s.mb, s.mpyr[i].size());
        cv::subtract(s.mpyr[i], s.mb, s.mlap[i]);
    }
    // The coarsest level has nothing below it to subtract and is kept as it is. The assignment
    // shares the pixels with mpyr instead of copying them.
    s.mlap.back() = s.mpyr.back();
}
void cPyrDown(Env& e) { cv::pyrDown(e.m1, st(e)->ma); }
void cFft(Env& e) {
    State& s = *st(e);
    // The conversion is timed as well, because zFft also starts from the 8-bit source.
    e.m1.convertTo(s.mb, CV_32F);
    cv::dft(s.mb, s.ma, cv::DFT_COMPLEX_OUTPUT);
}
void cMagnitude(Env& e) { cv::magnitude(st(e)->mb, st(e)->mc, st(e)->ma); }
void cPhase(Env& e) { cv::phase(st(e)->mb, st(e)->mc, st(e)->ma); }
// At exactly half size INTER_AREA averages each 2 x 2 block: 10, 20, 30 and 40 give 25.
void cHaar(Env& e) { cv::resize(e.m1, st(e)->ma, st(e)->ma.size(), 0, 0, cv::INTER_AREA); }
void cEcc(Env& e) {
    cv::Mat warp = cv::Mat::eye(2, 3, CV_32F);
    // OpenCV throws when the refinement breaks down. Swallowing that here corresponds to zEcc
    // turning ZORV_UNKNOWN_ERROR into success.
    try {
        cv::findTransformECC(e.m1, st(e)->mb, warp, cv::MOTION_AFFINE,
                             cv::TermCriteria(cv::TermCriteria::COUNT, 20, 0), cv::noArray(), 1);
    } catch (const cv::Exception&) {
        // A diverging refinement; its work so far is what is timed.
    }
    benchmark::DoNotOptimize(warp.data);
}
void cGoodFeatures(Env& e) {
    std::vector<cv::Point2f> corners;
    cv::goodFeaturesToTrack(e.m1, corners, 500, 0.01, 10, cv::noArray(), 3, false, 0.04);
    benchmark::DoNotOptimize(corners.data());
}
void cTrack(Env& e) {
    State& s = *st(e);
    std::vector<unsigned char> status;
    std::vector<float> err;
    // The maximum level 2 counts from 0 and so means three levels. mnext is kept in the State and
    // its memory is reused between runs.
    cv::calcOpticalFlowPyrLK(e.m1, s.mb, s.mpoints, s.mnext, status, err, cv::Size(21, 21), 2,
                             cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01));
}
void cFarneback(Env& e) {
    State& s = *st(e);
    // With flags 0 the flow left in mc by the previous run is not taken as a starting guess, so
    // each run does the full work.
    cv::calcOpticalFlowFarneback(e.m1, s.mb, s.mc, 0.5, 3, 15, 3, 5, 1.2, 0);
}

const std::vector<ZorvType> k8u = {ZORV_8UC1, ZORV_8UC3};
const std::vector<ZorvType> kGeometry = {ZORV_8UC1, ZORV_8UC3, ZORV_32FC1};
const std::vector<ZorvType> kC3 = {ZORV_8UC3};
const std::vector<ZorvType> kGray = {ZORV_8UC1};

// 8 independent chains of 16 multiply-adds (a multiply, then an add: no
// contraction) per element: 256 float operations each, vectorised across x
// by the launcher's row loop.
struct kernel_flops {
    float* data;
    int width, height;
    ZORV_PIXEL_KERNEL;
    ZORV_HD ZORV_INLINE void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        // The grid is rounded up to whole 16 x 16 blocks, so some calls fall outside the image:
        // 1080 rows need 68 blocks, which cover 1088. Without this check those would write past
        // the end of data.
        if (x >= width || y >= height) return;
        float* p = data + static_cast<long long>(y) * width + x;
        float v[8];
        // Different starting values keep the eight chains distinct, so they cannot be merged into
        // one calculation.
        for (int c = 0; c < 8; ++c) v[c] = *p + static_cast<float>(c);
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 8; ++c) v[c] = v[c] * 0.999f + 0.5f;
        // The sum uses all chains, so none can be dropped as dead code. It is also the next run's
        // input and grows about eightfold per run: from 1 to about 1e19 after 20 runs, well within
        // float, but many more runs would reach infinity.
        float s = 0.f;
        for (int c = 0; c < 8; ++c) s += v[c];
        *p = s;
    }
};

}  // namespace

double measureFlops() {
    const int w = 1920, h = 1080;
    std::vector<float> img(static_cast<std::size_t>(w) * h, 1.f);
    const kernel_flops k{img.data(), w, h};
    const zorv::rt::Dim3 block(16, 16), grid((w + 15) / 16, (h + 15) / 16);
    double best = 0;
    for (int rep = 0; rep < 20; ++rep) {
        const auto t0 = std::chrono::steady_clock::now();
        // The clock is read as soon as launch returns, so the figure relies on the work being
        // finished by then. A failed launch gives 0, which callers must not divide by.
        if (zorv::rt::launch(grid, block, nullptr, k) != zorv::rt::Error::Success) return 0;
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Counts only the chains, 8 x 16 x 2 per pixel, and not the additions before and after
        // them. One run is about 5.3e8 operations, so 1 ms would give 5.3e11 per second.
        const double flops = 256.0 * w * h / s;
        if (flops > best) best = flops;
    }
    benchmark::DoNotOptimize(img.data());
    return best;
}

const std::vector<BenchOp>& geometryVisionOperations() {
    // Each prepare has to supply the State members that both functions of its row use. pyrDown and
    // pyrDownScene differ only in that entry, and the two flow rows share one OpenCV function.
    static const std::vector<BenchOp> ops = {
        {"resizeHalfLinear", kGeometry, 1, nullptr, &zResizeLinear, &cResizeLinear, true, &prepareHalf},
        {"resizeHalfCubic", kGeometry, 1, nullptr, &zResizeCubic, &cResizeCubic, true, &prepareHalf},
        {"transpose", kGeometry, 1, nullptr, &zTranspose, &cTranspose, true, &prepareTransposed},
        {"flip", kGeometry, 1, nullptr, &zFlip, &cFlip, true, &prepareSame},
        {"warpAffine", kGeometry, 1, nullptr, &zWarpAffine, &cWarpAffine, true, &prepareWarp},
        {"warpPerspective", kGeometry, 1, nullptr, &zWarpPerspective, &cWarpPerspective, true, &prepareWarp},
        {"rotate", kGeometry, 1, nullptr, &zRotate, &cRotate, true, &prepareSame},
        {"rotateNoCrop", kGeometry, 1, nullptr, &zRotateNoCrop, &cRotateNoCrop, true, &prepareSame},
        {"taper", k8u, 1, nullptr, &zTaper, &cTaper, true, &prepareTaper},
        {"pyrGaussian", k8u, 1, nullptr, &zPyrGaussian, &cPyrGaussian, true, &preparePyramid},
        {"pyrLaplacian", k8u, 1, nullptr, &zPyrLaplacian, &cPyrLaplacian, true, &preparePyramid},
        {"pyrDown", k8u, 1, nullptr, &zPyrDown, &cPyrDown, true, &preparePyrDown},
        {"pyrDownScene", k8u, 1, nullptr, &zPyrDown, &cPyrDown, true, &preparePyrDownScene},
        {"fft2", kGray, 1, nullptr, &zFft, &cFft, true, &prepareFft},
        {"fftMagnitude", kGray, 1, nullptr, &zMagnitude, &cMagnitude, true, &prepareSpectrum},
        {"fftPhase", kGray, 1, nullptr, &zPhase, &cPhase, true, &prepareSpectrum},
        {"haarFwd", k8u, 1, nullptr, &zHaar, &cHaar, true, &prepareHalf},
        {"ecc", kGray, 1, nullptr, &zEcc, &cEcc, false, &prepareEcc},
        {"goodFeatures", kGray, 1, nullptr, &zGoodFeatures, &cGoodFeatures, false, &prepareCorners},
        {"trackFeatures", kGray, 1, nullptr, &zTrack, &cTrack, false, &prepareTracking},
        {"flowHS", kGray, 1, nullptr, &zFlowHS, &cFarneback, false, &prepareFlow},
        {"flowLKDense", kGray, 1, nullptr, &zFlowLK, &cFarneback, false, &prepareFlow},
    };
    return ops;
}

}  // namespace zorvbench
