// The sweep's tables of operations: each public operation from one image
// to another (and from two images to one) with fixed valid parameters, the
// source it takes and a source of a type it does not take.  Shared by the
// bad-argument and the in-place tables.
#pragma once

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "sweepTest.h"
#include "zorval.h"
#include "zorvco.h"
#include "zorvcv.h"
#include "zorvde.h"
#include "zorvgt.h"
#include "zorvif.h"
#include "zorvis.h"
#include "zorvit.h"

namespace sweeptest {

namespace al = zorv::arithmeticLogical;
namespace co = zorv::colorOperations;
namespace cvz = zorv::computerVision;
namespace de = zorv::dataExchange;
namespace gt = zorv::geometryTransforms;
namespace fi = zorv::imageFiltering;
namespace is = zorv::imageStatistics;
namespace it = zorv::imageTransforms;

// An operation from one image to another, with fixed valid parameters, and
// the source it takes.
using UnaryFn = std::function<ZorvStatus(const ZorvImage&, ZorvImage&, const ZorvStream&)>;
// A table row is filled by position from a braced list, and its two sources have the same type, so
// swapping them would still compile. They are pointers to members, not images: a row exists before
// any fixture does, and a caller resolves it against its own Env as `env.*row.good` and passes the
// result to `fn`.
struct Unary {
    // Tells overloads apart: al::add is addConstant with a number, addScalar with a ZorvScalar and
    // plain add in the two-image table.
    const char* name;
    // Takes source, destination and stream and hands back the operation's status unchanged, so a
    // refusal can be tested as well as a success. The operation's other parameters are fixed
    // inside the lambda.
    UnaryFn fn;
    // For example &Env::g8, the 37 x 23 image with one 8-bit channel. The colour conversions from
    // three channels name c8 or c16, and invert names sq32, the 16 x 16 float image.
    ZorvImage Env::*good;
    // The bitwise rows get the float g32 and many others the 64-bit g64, while rgb2gray gets g8
    // and gray2rgb gets c8, which have the right depth but the wrong number of channels. A new row
    // needs a source that its operation really refuses, since one it accepts would turn the
    // bad-argument check into a normal call.
    ZorvImage Env::*wrongType;   // a source of a type (or channel count) the operation does not take
};

// These arrays live at namespace scope so that the capture-free lambdas can name them, and are
// inline so that several source files including this header share one object of each. The padImage
// row passes all four values although its source has one channel.
inline Zorv32f kPad[4] = {1, 2, 3, 4};
// The 3 x 3 identity, the same read by rows or by columns: applied as a matrix, it leaves (10, 20,
// 30) as (10, 20, 30).
inline float kMix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// One entry for each value a 16-bit sample can have, so the highest index, 65535, is still inside.
// With static storage and no initialiser, the entries start at zero. The blackGammaLUT row passes
// this one array for all three of its table arguments.
inline Zorv16u kLut[65536];
inline Zorv32f kMask[4] = {1, 1, 1, 1};

// Builds the table on the first call and returns the same object afterwards. A function-local
// static is initialised once, even with several threads calling, and is ready for callers that run
// during another source file's static initialisation, when a namespace-scope vector might not be
// built yet. The vector is const, so references to its rows stay valid while the program runs.
inline const std::vector<Unary>& unaries() {
    // In the lambdas a is the source, b the destination and s the stream, but the operations order
    // them differently: in subtract and divide the constant comes first, so subtractFromConstant
    // asks for 200 - a and divideConstant for 100 / a. The min, max, median and mode rows build
    // their rectangle from the image they are given, 37 x 23 for g8, so it follows whichever
    // source is passed. The warp rows make their matrix afresh on each call.
    static const std::vector<Unary> u = {
        // data exchange
        {"convertScale", [](auto& a, auto& b, auto& s) { return de::convertScale(a, b, 2.f, 1.f, s); }, &Env::g8, &Env::g64},
        {"getChannel", [](auto& a, auto& b, auto& s) { return de::getChannel(a, b, 1, s); }, &Env::c8, &Env::g64},
        {"padImage", [](auto& a, auto& b, auto& s) { return de::padImage(a, b, 1, 2, 3, 4, kPad, s); }, &Env::g8, &Env::g64},
        {"threshold", [](auto& a, auto& b, auto& s) { return de::threshold(a, b, ZorvScalar(10), ZorvScalar(200), s); }, &Env::g8, &Env::g64},
        // arithmetic and logic
        {"addConstant", [](auto& a, auto& b, auto& s) { return al::add(a, 3.0, b, s); }, &Env::g8, &Env::g64},
        {"subtractFromConstant", [](auto& a, auto& b, auto& s) { return al::subtract(200.0, a, b, s); }, &Env::g8, &Env::g64},
        {"multiplyConstant", [](auto& a, auto& b, auto& s) { return al::multiply(a, 1.5, b, s); }, &Env::g8, &Env::g64},
        {"divideConstant", [](auto& a, auto& b, auto& s) { return al::divide(100.0, a, b, s); }, &Env::g8, &Env::g64},
        {"addScalar", [](auto& a, auto& b, auto& s) { return al::add(a, ZorvScalar(1, 2, 3), b, s); }, &Env::c8, &Env::g64},
        {"subtractScalar", [](auto& a, auto& b, auto& s) { return al::subtract(ZorvScalar(90, 80, 70), a, b, s); }, &Env::c8, &Env::g64},
        {"multiplyScalar", [](auto& a, auto& b, auto& s) { return al::multiply(a, ZorvScalar(1, 2, 3), b, s); }, &Env::c8, &Env::g64},
        {"divideScalar", [](auto& a, auto& b, auto& s) { return al::divide(ZorvScalar(9, 8, 7), a, b, s); }, &Env::c8, &Env::g64},
        {"ANDConstant", [](auto& a, auto& b, auto& s) { return al::AND(a, 0x3c, b, s); }, &Env::g8, &Env::g32},
        {"ORConstant", [](auto& a, auto& b, auto& s) { return al::OR(a, 0x3c, b, s); }, &Env::g8, &Env::g32},
        {"XORConstant", [](auto& a, auto& b, auto& s) { return al::XOR(a, 0x3c, b, s); }, &Env::g8, &Env::g32},
        {"NOT", [](auto& a, auto& b, auto& s) { return al::NOT(a, b, s); }, &Env::g8, &Env::g32},
        {"SHL", [](auto& a, auto& b, auto& s) { return al::SHL(a, 2, b, s); }, &Env::g8, &Env::g32},
        {"SHR", [](auto& a, auto& b, auto& s) { return al::SHR(a, 2, b, s); }, &Env::g16, &Env::g32},
        {"pow", [](auto& a, auto& b, auto& s) { return al::pow(a, 1.5, b, s); }, &Env::g32, &Env::g64},
        {"exp", [](auto& a, auto& b, auto& s) { return al::exp(a, b, s); }, &Env::g32, &Env::g64},
        {"abs", [](auto& a, auto& b, auto& s) { return al::abs(a, b, s); }, &Env::g32, &Env::g64},
        {"sqrt", [](auto& a, auto& b, auto& s) { return al::sqrt(a, b, s); }, &Env::g32, &Env::g64},
        {"cbrt", [](auto& a, auto& b, auto& s) { return al::cbrt(a, b, s); }, &Env::g32, &Env::g64},
        {"floor", [](auto& a, auto& b, auto& s) { return al::floor(a, b, s); }, &Env::g32, &Env::g64},
        {"ceil", [](auto& a, auto& b, auto& s) { return al::ceil(a, b, s); }, &Env::g32, &Env::g64},
        {"round", [](auto& a, auto& b, auto& s) { return al::round(a, b, s); }, &Env::g32, &Env::g64},
        {"inRange", [](auto& a, auto& b, auto& s) { return al::inRange(a, 0.2f, 0.7f, b, s); }, &Env::g32, &Env::g64},
        {"invert", [](auto& a, auto& b, auto& s) { return al::invert(a, b, s); }, &Env::sq32, &Env::g8},
        // colour
        {"rgb2gray", [](auto& a, auto& b, auto& s) { return co::rgb2gray(a, b, s); }, &Env::c8, &Env::g8},
        {"gray2rgb", [](auto& a, auto& b, auto& s) { return co::gray2rgb(a, b, s); }, &Env::g8, &Env::c8},
        {"rgb2yuv", [](auto& a, auto& b, auto& s) { return co::rgb2yuv(a, b, s); }, &Env::c8, &Env::g8},
        {"yuv2rgb", [](auto& a, auto& b, auto& s) { return co::yuv2rgb(a, b, s); }, &Env::c8, &Env::g8},
        {"rgb2yuv422", [](auto& a, auto& b, auto& s) { return co::rgb2yuv422(a, b, s); }, &Env::c8, &Env::g8},
        {"rgb2ycbcr", [](auto& a, auto& b, auto& s) { return co::rgb2ycbcr(a, b, s); }, &Env::c8, &Env::g8},
        {"ycbcr2rgb", [](auto& a, auto& b, auto& s) { return co::ycbcr2rgb(a, b, s); }, &Env::c16, &Env::g8},
        {"rgb2hsv", [](auto& a, auto& b, auto& s) { return co::rgb2hsv(a, b, s); }, &Env::c8, &Env::g8},
        {"hsv2rgb", [](auto& a, auto& b, auto& s) { return co::hsv2rgb(a, b, s); }, &Env::c8, &Env::g8},
        {"rgb2Lab", [](auto& a, auto& b, auto& s) { return co::rgb2Lab(a, b, s); }, &Env::c8, &Env::g8},
        {"Lab2rgb", [](auto& a, auto& b, auto& s) { return co::Lab2rgb(a, b, s); }, &Env::c8, &Env::g8},
        {"demosaic", [](auto& a, auto& b, auto& s) { return co::demosaic(a, b, ZORV_BAYER_RGGB, s); }, &Env::g8, &Env::c8},
        {"demosaicDFPD", [](auto& a, auto& b, auto& s) { return co::demosaicDFPD(a, b, ZORV_BAYER_RGGB, false, s); }, &Env::g8, &Env::c8},
        {"channelMix", [](auto& a, auto& b, auto& s) { return co::channelMix(a, b, kMix, s); }, &Env::c8, &Env::g8},
        {"autoColor", [](auto& a, auto& b, auto& s) { return co::autoColor(a, b, s); }, &Env::c8, &Env::g8},
        {"blackGammaLUT", [](auto& a, auto& b, auto& s) { return co::blackGammaLUT(a, b, kLut, kLut, kLut, s); }, &Env::c16, &Env::g64},
        {"borderMask", [](auto& a, auto& b, auto& s) { return co::borderMask(a, b, 2, 3, 4, 5, kMask, s); }, &Env::g8, &Env::g64},
        {"colorPick", [](auto& a, auto& b, auto& s) { return co::colorPick(a, b, ZORV_COLOR_GREEN, 0.5f, s); }, &Env::c8, &Env::g8},
        {"dehaze", [](auto& a, auto& b, auto& s) { return co::dehaze(a, b, 200, 210, 220, s); }, &Env::c8, &Env::g8},
        {"gammaCorrect", [](auto& a, auto& b, auto& s) { return co::gammaCorrect(a, b, 0.8f, s); }, &Env::g8, &Env::g64},
        {"logTransform", [](auto& a, auto& b, auto& s) { return co::logTransform(a, b, 2.f, s); }, &Env::g8, &Env::g64},
        {"imageBinary", [](auto& a, auto& b, auto& s) { return co::imageBinary(a, b, 100.f, s); }, &Env::g8, &Env::g64},
        {"histEq", [](auto& a, auto& b, auto& s) { return co::histEq(a, b, s); }, &Env::g8, &Env::g64},
        {"lowlight", [](auto& a, auto& b, auto& s) { return co::lowlight(a, b, s); }, &Env::c8, &Env::g64},
        // filtering
        {"imageFilter", [](auto& a, auto& b, auto& s) { return fi::imageFilter(a, b, ZorvFilter(3, 3), s); }, &Env::g8, &Env::g64},
        {"minFilter", [](auto& a, auto& b, auto& s) { return fi::minFilter(a, b, ZorvRect(0, 0, a.width(), a.height()), ZorvSize(3, 3), s); }, &Env::g8, &Env::g64},
        {"maxFilter", [](auto& a, auto& b, auto& s) { return fi::maxFilter(a, b, ZorvRect(0, 0, a.width(), a.height()), ZorvSize(3, 3), s); }, &Env::g8, &Env::g64},
        {"medianFilter", [](auto& a, auto& b, auto& s) { return fi::medianFilter(a, b, ZorvRect(0, 0, a.width(), a.height()), ZorvSize(3, 3), s); }, &Env::g8, &Env::g64},
        {"modeFilter", [](auto& a, auto& b, auto& s) { return fi::modeFilter(a, b, ZorvRect(0, 0, a.width(), a.height()), ZorvSize(3, 3), s); }, &Env::g8, &Env::g64},
        {"underwaterFilter", [](auto& a, auto& b, auto& s) { return fi::underwaterFilter(a, b, ZorvEnhancementParams(true, 3, 0.5), s); }, &Env::c8, &Env::g64},
        // geometry
        {"crop", [](auto& a, auto& b, auto& s) { return gt::crop(a, b, 1, 2, 3, 4, s); }, &Env::g8, &Env::g64},
        {"flipImage", [](auto& a, auto& b, auto& s) { return gt::flipImage(a, b, ZORV_FLIP_LEFT_RIGHT, s); }, &Env::g8, &Env::g64},
        {"resize", [](auto& a, auto& b, auto& s) { return gt::resize(a, b, ZORV_INTER_LINEAR, s); }, &Env::g8, &Env::g64},
        {"transpose", [](auto& a, auto& b, auto& s) { return gt::transpose(a, b, s); }, &Env::g8, &Env::g64},
        {"warpAffine", [](auto& a, auto& b, auto& s) { Zorv64f m[2][3] = {{1, 0.1, 1}, {0, 1, 2}}; return gt::warpAffine(a, b, m, ZORV_INTER_LINEAR, s); }, &Env::g8, &Env::g64},
        {"warpAffineBack", [](auto& a, auto& b, auto& s) { Zorv64f m[2][3] = {{1, 0.1, 1}, {0, 1, 2}}; return gt::warpAffineBack(a, b, m, ZORV_INTER_LINEAR, s); }, &Env::g8, &Env::g64},
        {"warpPerspective", [](auto& a, auto& b, auto& s) { Zorv64f m[3][3] = {{1, 0.1, 1}, {0, 1, 2}, {0, 0, 1}}; return gt::warpPerspective(a, b, m, ZORV_INTER_LINEAR, s); }, &Env::g8, &Env::g64},
        {"warpPerspectiveBack", [](auto& a, auto& b, auto& s) { Zorv64f m[3][3] = {{1, 0.1, 1}, {0, 1, 2}, {0, 0, 1}}; return gt::warpPerspectiveBack(a, b, m, ZORV_INTER_LINEAR, s); }, &Env::g8, &Env::g64},
        {"rotate", [](auto& a, auto& b, auto& s) { return gt::rotate(a, b, 20.f, ZorvPoint2D<int>(10, 10), s); }, &Env::g8, &Env::g64},
        {"rotateNoCrop", [](auto& a, auto& b, auto& s) { return gt::rotateNoCrop(a, b, 20.f, s); }, &Env::g8, &Env::g64},
        {"taper", [](auto& a, auto& b, auto& s) { return gt::taper(a, b, 2, 3, 4, 5, s); }, &Env::g8, &Env::g64},
        // transforms
        {"fft2", [](auto& a, auto& b, auto& s) { return it::fft2(a, b, s); }, &Env::g8, &Env::g64},
        {"fftShift", [](auto& a, auto& b, auto& s) { return it::fftShift(a, b, s); }, &Env::g32, &Env::g64},
        {"fftGetProperty", [](auto& a, auto& b, auto& s) { return it::fftGetProperty(a, b, ZORV_FFT_MAGNITUDE, s); }, &Env::cplx, &Env::g64},
    };
    // Returned by const reference, so callers share the table instead of copying its std::function
    // objects.
    return u;
}

// Two images into one.
using BinaryFn = std::function<ZorvStatus(const ZorvImage&, const ZorvImage&, ZorvImage&, const ZorvStream&)>;
// Unlike Unary, this has one source member for both operands, which gives them the same size and
// type. There is no wrong-type field, so a test that wants a mismatch has to take another Env
// member itself.
struct Binary {
    const char* name;
    // The two sources come first, then the destination and the stream. The order of the sources
    // matters for subtract and divide.
    BinaryFn fn;
    ZorvImage Env::*good;
};

// Follows the same lifetime rules as unaries(): built once, on first use, and not changed
// afterwards.
inline const std::vector<Binary>& binaries() {
    // Inside the lambdas b is the second operand and hides the vector of the same name; d is the
    // destination. channelMerge takes three planes, so its row passes a twice, as first and third,
    // to fit the two-source signature: planes p and q are merged as (p, q, p).
    static const std::vector<Binary> b = {
        {"add", [](auto& a, auto& b, auto& d, auto& s) { return al::add(a, b, d, s); }, &Env::g8},
        {"subtract", [](auto& a, auto& b, auto& d, auto& s) { return al::subtract(a, b, d, s); }, &Env::g8},
        {"multiply", [](auto& a, auto& b, auto& d, auto& s) { return al::multiply(a, b, d, s); }, &Env::g8},
        {"divide", [](auto& a, auto& b, auto& d, auto& s) { return al::divide(a, b, d, s); }, &Env::g8},
        {"absDiff", [](auto& a, auto& b, auto& d, auto& s) { return al::absDiff(a, b, d, s); }, &Env::g8},
        {"AND", [](auto& a, auto& b, auto& d, auto& s) { return al::AND(a, b, d, s); }, &Env::g8},
        {"OR", [](auto& a, auto& b, auto& d, auto& s) { return al::OR(a, b, d, s); }, &Env::g8},
        {"XOR", [](auto& a, auto& b, auto& d, auto& s) { return al::XOR(a, b, d, s); }, &Env::g8},
        {"channelMerge", [](auto& a, auto& b, auto& d, auto& s) { return co::channelMerge(a, b, a, d, s); }, &Env::g8},
    };
    return b;
}

}  // namespace sweeptest
