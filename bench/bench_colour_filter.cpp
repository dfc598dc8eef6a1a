// The colour conversions, demosaicing and filters of the benchmark program
// and their OpenCV counterparts.
//
// Counterparts where OpenCV's function differs from ours:
//   rgb2hsv, hsv2rgb      cvtColor ..HSV_FULL (hue over the whole byte range)
//   demosaicHQ, DFPD      cvtColor Bayer..2BGR_EA (OpenCV's edge-aware one)
//   imageFilterGauss      the same 5 x 5 Gaussian through GaussianBlur: what a
//                         user would pick (separable, fixed point); for
//                         reference, not a goal
//   gradients*            two derivative calls into 32F (Sobel, Scharr; the
//                         central difference as Sobel with ksize 1; Prewitt
//                         as two filter2D calls)
//   modeFilter (middle)   medianBlur; medianFilter (most frequent) too, the
//                         nearest function doing the same sort
//   minFilter, maxFilter  erode, dilate with a 3 x 3 rectangle
// Operations without a counterpart (dehaze, lowlight, ...) are in
// bench_nocounterpart.cpp.
#include "bench.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "zorvco.h"
#include "zorvif.h"

namespace zorvbench {

namespace {

// The mappings here serve as dstType entries in the table at the end. Each gets the source type of
// the case and returns the type its result image needs, so one row can cover several source types.
ZorvType same(ZorvType t) { return t; }
ZorvType gray(ZorvType) { return ZORV_8UC1; }
ZorvType colour8u(ZorvType) { return ZORV_8UC3; }
// Keeps three channels only for ZORV_8UC3; any other type becomes one-channel float.
// prepareGradients uses it too, so that dst2 gets the type the table gives dst.
ZorvType floatOf(ZorvType t) { return t == ZORV_8UC3 ? ZORV_32FC3 : ZORV_32FC1; }

// These lists are copied into the table when colourFilterOperations() first runs, so they must be
// constructed by then. A call from another file's static initialiser could come too early and copy
// empty lists.
const std::vector<ZorvType> k8uc1 = {ZORV_8UC1};
const std::vector<ZorvType> k8uc3 = {ZORV_8UC3};
const std::vector<ZorvType> k8u = {ZORV_8UC1, ZORV_8UC3};

namespace co = zorv::colorOperations;
namespace fi = zorv::imageFiltering;

// ---------------------------------------------------------------- colour
ZorvStatus zGray(Env& e) { return co::rgb2gray(e.src1, e.dst, e.stream); }
ZorvStatus zLab(Env& e) { return co::rgb2Lab(e.src1, e.dst, e.stream); }
ZorvStatus zLabInv(Env& e) { return co::Lab2rgb(e.src1, e.dst, e.stream); }
ZorvStatus zHsv(Env& e) { return co::rgb2hsv(e.src1, e.dst, e.stream); }
ZorvStatus zHsvInv(Env& e) { return co::hsv2rgb(e.src1, e.dst, e.stream); }
ZorvStatus zYuv(Env& e) { return co::rgb2yuv(e.src1, e.dst, e.stream); }
ZorvStatus zYuvInv(Env& e) { return co::yuv2rgb(e.src1, e.dst, e.stream); }
ZorvStatus zYcc(Env& e) { return co::rgb2ycbcr(e.src1, e.dst, e.stream); }
ZorvStatus zYccInv(Env& e) { return co::ycbcr2rgb(e.src1, e.dst, e.stream); }
ZorvStatus zBayer(Env& e) { return co::demosaic(e.src1, e.dst, ZORV_BAYER_BGGR, e.stream); }
ZorvStatus zBayerHQ(Env& e) { return co::demosaic(e.src1, e.dst, ZORV_BAYER_BGGR_HQ, e.stream); }
ZorvStatus zDfpd(Env& e) { return co::demosaicDFPD(e.src1, e.dst, ZORV_BAYER_BGGR, false, e.stream); }
ZorvStatus zHistEq(Env& e) { return co::histEq(e.src1, e.dst, e.stream); }

// OpenCV takes channel 0 as blue here. cvtColor writes into e.mdst without allocating as long as
// its size and type already fit the result.
void cGray(Env& e) { cv::cvtColor(e.m1, e.mdst, cv::COLOR_BGR2GRAY); }
void cLab(Env& e) { cv::cvtColor(e.m1, e.mdst, cv::COLOR_BGR2Lab); }
void cLabInv(Env& e) { cv::cvtColor(e.m1, e.mdst, cv::COLOR_Lab2BGR); }
void cHsv(Env& e) { cv::cvtColor(e.m1, e.mdst, cv::COLOR_BGR2HSV_FULL); }
// Has to stay a _FULL code like the forward conversion. The plain code reads hue in steps of two
// degrees, so a byte of 170 would mean 340 degrees instead of about 240.
void cHsvInv(Env& e) { cv::cvtColor(e.m1, e.mdst, cv::COLOR_HSV2BGR_FULL); }
void cYuv(Env& e) { cv::cvtColor(e.m1, e.mdst, cv::COLOR_BGR2YUV); }
void cYuvInv(Env& e) { cv::cvtColor(e.m1, e.mdst, cv::COLOR_YUV2BGR); }
// OpenCV stores Cr in channel 1 and Cb in channel 2.
void cYcc(Env& e) { cv::cvtColor(e.m1, e.mdst, cv::COLOR_BGR2YCrCb); }
void cYccInv(Env& e) { cv::cvtColor(e.m1, e.mdst, cv::COLOR_YCrCb2BGR); }
void cBayer(Env& e) { cv::cvtColor(e.m1, e.mdst, cv::COLOR_BayerBG2BGR); }
void cBayerEA(Env& e) { cv::cvtColor(e.m1, e.mdst, cv::COLOR_BayerBG2BGR_EA); }
// equalizeHist accepts only 8-bit images of one channel, so the histEq row has to stay on k8uc1.
void cHistEq(Env& e) { cv::equalizeHist(e.m1, e.mdst); }

// ---------------------------------------------------------------- filters
// A 5 x 5 Gaussian (sigma 1.1) for both sides.
void prepareFilter5(Env& e) {
    e.filter = ZorvSpecialFilters::gaussian(ZorvSize(5, 5), 1.1f);
    e.mkernel.create(5, 5, CV_32F);
    // The coefficients are copied one by one, so both sides filter with identical weights. Mind
    // the index order: at() takes the row first, the filter takes x first.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) e.mkernel.at<float>(y, x) = e.filter(x, y);
}
ZorvStatus zFilter(Env& e) { return fi::imageFilter(e.src1, e.dst, e.filter, e.stream); }
void cFilter2D(Env& e) {
    // The depth -1 keeps the source's depth and the anchor (-1, -1) means the kernel centre.
    // filter2D correlates without flipping the kernel, which makes no difference for a symmetric
    // Gaussian.
    cv::filter2D(e.m1, e.mdst, -1, e.mkernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
}
// Does not read e.mkernel, so its size and sigma have to be kept in step with prepareFilter5 by
// hand.
void cGaussian(Env& e) { cv::GaussianBlur(e.m1, e.mdst, cv::Size(5, 5), 1.1, 1.1, cv::BORDER_REPLICATE); }

// Gradients: dst is gradX, dst2 gradY (both float).
void prepareGradients(Env& e) {
    // Only the second gradient is set up here, as dst comes from the row's dstType. ZorvImage
    // takes the width first, cv::Mat the rows.
    e.dst2.create(e.width, e.height, floatOf(e.type));
    e.mdst2 = cv::Mat::zeros(e.height, e.width, cvType(floatOf(e.type)));
    // The Prewitt weights, read only by cPrewitt: right column minus left, and bottom row minus
    // top. On a ramp rising by 1 per column, each row of px gives 2 and the whole kernel 6.
    const float px[9] = {-1, 0, 1, -1, 0, 1, -1, 0, 1};
    const float py[9] = {-1, -1, -1, 0, 0, 0, 1, 1, 1};
    // The Mat constructor only wraps the local array, which is gone when this function returns.
    // clone() gives the Env its own copy.
    e.mkernel = cv::Mat(3, 3, CV_32F, const_cast<float*>(px)).clone();
    e.mkernel2 = cv::Mat(3, 3, CV_32F, const_cast<float*>(py)).clone();
}
// The kernel kind is a template argument, so that each instance has the plain signature that
// BenchOp::ours can point to.
template <ZorvGradientKernelType kind>
ZorvStatus zGradients(Env& e) {
    return fi::imageGradients(e.src1, e.dst, e.dst2, kind, e.stream);
}
void cCentral(Env& e) {
    // With ksize 1 the kernel is -1, 0, 1 without smoothing, and scale 1 does not halve the
    // difference: a ramp rising by 1 per pixel gives 2.
    cv::Sobel(e.m1, e.mdst, CV_32F, 1, 0, 1, 1, 0, cv::BORDER_REPLICATE);
    cv::Sobel(e.m1, e.mdst2, CV_32F, 0, 1, 1, 1, 0, cv::BORDER_REPLICATE);
}
void cSobel(Env& e) {
    cv::Sobel(e.m1, e.mdst, CV_32F, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
    cv::Sobel(e.m1, e.mdst2, CV_32F, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
}
void cScharr(Env& e) {
    cv::Scharr(e.m1, e.mdst, CV_32F, 1, 0, 1, 0, cv::BORDER_REPLICATE);
    cv::Scharr(e.m1, e.mdst2, CV_32F, 0, 1, 1, 0, cv::BORDER_REPLICATE);
}
void cPrewitt(Env& e) {
    // The explicit CV_32F matters: with -1 the result would be 8-bit and negative gradients would
    // be clamped to 0.
    cv::filter2D(e.m1, e.mdst, CV_32F, e.mkernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    cv::filter2D(e.m1, e.mdst2, CV_32F, e.mkernel2, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
}

// Rank filters over the whole image.
template <int k>
ZorvStatus zMode(Env& e) {
    return fi::modeFilter(e.src1, e.dst, ZorvRect(0, 0, e.width, e.height), ZorvSize(k, k), e.stream);
}
template <int k>
ZorvStatus zMedian(Env& e) {
    return fi::medianFilter(e.src1, e.dst, ZorvRect(0, 0, e.width, e.height), ZorvSize(k, k), e.stream);
}
template <int k>
void cMedianBlur(Env& e) {
    // medianBlur needs an odd k greater than 1. It serves both the mode and the median rows, so a
    // new size needs an instance on each side.
    cv::medianBlur(e.m1, e.mdst, k);
}
ZorvStatus zMin(Env& e) {
    return fi::minFilter(e.src1, e.dst, ZorvRect(0, 0, e.width, e.height), ZorvSize(3, 3), e.stream);
}
ZorvStatus zMax(Env& e) {
    return fi::maxFilter(e.src1, e.dst, ZorvRect(0, 0, e.width, e.height), ZorvSize(3, 3), e.stream);
}
void cErode(Env& e) {
    // An empty element makes OpenCV use a 3 x 3 rectangle, matching the ZorvSize(3, 3) in zMin.
    cv::erode(e.m1, e.mdst, cv::Mat(), cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
}
void cDilate(Env& e) {
    cv::dilate(e.m1, e.mdst, cv::Mat(), cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
}

}  // namespace

const std::vector<BenchOp>& colourFilterOperations() {
    // Built once, on the first call, so the returned reference stays valid. The entries follow the
    // field order of BenchOp and leave traffic at its null default. imageFilter5x5 and
    // imageFilterGauss run the same function of ours and differ only in the counterpart.
    static const std::vector<BenchOp> ops = {
        {"rgb2gray", k8uc3, 1, &gray, &zGray, &cGray, true, nullptr},
        {"rgb2Lab", k8uc3, 1, &same, &zLab, &cLab, true, nullptr},
        {"Lab2rgb", k8uc3, 1, &same, &zLabInv, &cLabInv, true, nullptr},
        {"rgb2hsv", k8uc3, 1, &same, &zHsv, &cHsv, true, nullptr},
        {"hsv2rgb", k8uc3, 1, &same, &zHsvInv, &cHsvInv, true, nullptr},
        {"rgb2yuv", k8uc3, 1, &same, &zYuv, &cYuv, true, nullptr},
        {"yuv2rgb", k8uc3, 1, &same, &zYuvInv, &cYuvInv, true, nullptr},
        {"rgb2ycbcr", k8uc3, 1, &same, &zYcc, &cYcc, true, nullptr},
        {"ycbcr2rgb", k8uc3, 1, &same, &zYccInv, &cYccInv, true, nullptr},
        {"demosaic", k8uc1, 1, &colour8u, &zBayer, &cBayer, true, nullptr},
        {"demosaicHQ", k8uc1, 1, &colour8u, &zBayerHQ, &cBayerEA, true, nullptr},
        {"demosaicDFPD", k8uc1, 1, &colour8u, &zDfpd, &cBayerEA, true, nullptr},
        {"histEq", k8uc1, 1, &same, &zHistEq, &cHistEq, false, nullptr},
        {"imageFilter5x5", k8uc1, 1, &same, &zFilter, &cFilter2D, true, &prepareFilter5},
        {"imageFilterGauss", k8uc1, 1, &same, &zFilter, &cGaussian, true, &prepareFilter5},
        {"gradientsCentral", k8uc1, 1, &floatOf, &zGradients<ZORV_GRADIENT_CENTRAL_DIFFERENCE>, &cCentral, true,
         &prepareGradients},
        {"gradientsSobel", k8uc1, 1, &floatOf, &zGradients<ZORV_GRADIENT_SOBEL_3x3>, &cSobel, true,
         &prepareGradients},
        {"gradientsScharr", k8uc1, 1, &floatOf, &zGradients<ZORV_GRADIENT_SCHARR_3x3>, &cScharr, true,
         &prepareGradients},
        {"gradientsPrewitt", k8uc1, 1, &floatOf, &zGradients<ZORV_GRADIENT_PREWITT_3x3>, &cPrewitt, true,
         &prepareGradients},
        {"modeFilter3x3", k8u, 1, &same, &zMode<3>, &cMedianBlur<3>, true, nullptr},
        {"modeFilter5x5", k8u, 1, &same, &zMode<5>, &cMedianBlur<5>, true, nullptr},
        {"medianFilter3x3", k8u, 1, &same, &zMedian<3>, &cMedianBlur<3>, true, nullptr},
        {"medianFilter5x5", k8u, 1, &same, &zMedian<5>, &cMedianBlur<5>, true, nullptr},
        {"minFilter3x3", k8u, 1, &same, &zMin, &cErode, false, nullptr},
        {"maxFilter3x3", k8u, 1, &same, &zMax, &cDilate, false, nullptr},
    };
    return ops;
}

}  // namespace zorvbench
