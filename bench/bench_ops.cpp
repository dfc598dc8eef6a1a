// The operations of the benchmark program and their OpenCV counterparts.
//
// Where OpenCV has no function with exactly our semantics, the counterpart
// is the function a user would reach for, doing the same amount of work:
//   threshold   (our per-channel range to 255/0)   cv::threshold, THRESH_BINARY
//   inRange     (three channels: any channel)       cv::inRange (all channels)
//   multiplyC   (image times a number)              cv::multiply with a Scalar
//   minMax      (per channel)                       cv::minMaxIdx over all samples
//   calcHist    (three channels at once)            cv::calcHist once per channel
#include "bench.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "zorvKernel.h"
#include "zorvRuntime.h"
#include "zorval.h"
#include "zorvde.h"
#include "zorvis.h"

namespace zorvbench {

// These labels end up in the registered benchmark names through typeLabel. A type without a case
// here shows as "?", so two such types would share one label.
const char* typeName(ZorvType t) {
    switch (t) {
        case ZORV_8UC1: return "8UC1";
        case ZORV_8UC3: return "8UC3";
        case ZORV_16UC1: return "16UC1";
        case ZORV_16UC2: return "16UC2";
        case ZORV_16UC3: return "16UC3";
        case ZORV_32FC1: return "32FC1";
        case ZORV_32FC3: return "32FC3";
        default: return "?";
    }
}

// OpenCV type with the same sample depth and channel count. The -1 of the default is not checked
// by payloadBytes or setUp, so a type listed for an operation needs a case here first.
int cvType(ZorvType t) {
    switch (t) {
        case ZORV_8UC1: return CV_8UC1;
        case ZORV_8UC3: return CV_8UC3;
        case ZORV_16UC1: return CV_16UC1;
        case ZORV_16UC2: return CV_16UC2;
        case ZORV_16UC3: return CV_16UC3;
        case ZORV_32FC1: return CV_32FC1;
        case ZORV_32FC3: return CV_32FC3;
        default: return -1;
    }
}

// Bytes of the pixels alone, without row padding: 640 x 480 in 8UC3 is 640 * 480 * 3 = 921600. The
// width is widened before the product, so large images do not overflow an int.
long long payloadBytes(int width, int height, ZorvType t) {
    const int cv = cvType(t);
    return static_cast<long long>(width) * height * CV_ELEM_SIZE(cv);
}

// An operation's own traffic function takes precedence. Otherwise the sum is sources plus result:
// add on 640 x 480 8UC3 counts 2 * 921600 + 921600 = 2764800 bytes. A reduction has no dstType and
// counts its source only.
long long trafficBytes(const BenchOp& op, int width, int height, ZorvType t) {
    if (op.traffic) return op.traffic(width, height, t);
    long long bytes = op.sources * payloadBytes(width, height, t);
    if (op.dstType) bytes += payloadBytes(width, height, op.dstType(t));
    return bytes;
}

namespace {

ZorvType sameType(ZorvType t) { return t; }
// Everything but 8UC3 maps to one float channel, so this fits only operations limited to the two
// 8-bit types of k8u.
ZorvType toFloat(ZorvType t) { return t == ZORV_8UC3 ? ZORV_32FC3 : ZORV_32FC1; }
ZorvType mask8u(ZorvType) { return ZORV_8UC1; }
// Depth is kept for the two types of kThreeChannel; any type other than 32FC3 gives 8UC1.
ZorvType oneChannel(ZorvType t) { return t == ZORV_32FC3 ? ZORV_32FC1 : ZORV_8UC1; }

constexpr double kLow = 64.0, kHigh = 192.0;   // ranges of threshold and inRange
constexpr double kFactor = 2.0;                 // the constant of multiplyC (exact on both sides)

// ---------------------------------------------------------------- ours
// The same copy as a kernel through the launcher: what the worker pool
// moves when a kernel does nothing but load and store.
struct kernel_copy_bytes {
    const unsigned char* src;
    unsigned char* dst;
    int width, height, srcPitch, dstPitch;   // width in bytes
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        // The grid is rounded up to whole blocks, so some threads lie right of or below the image
        // and must not touch memory.
        if (x >= width || y >= height) return;
        // The row offset is formed in 64 bits, since y times the pitch can exceed an int on a
        // large image.
        dst[static_cast<long long>(y) * dstPitch + x] = src[static_cast<long long>(y) * srcPitch + x];
    }
};

// Treats a row as plain bytes, so one kernel serves all sample types: a 640-pixel 32FC3 row
// becomes 7680 threads wide.
ZorvStatus zCopyKernel(Env& e) {
    const kernel_copy_bytes k{e.src1.ptr<unsigned char>(), e.dst.ptr<unsigned char>(),
                              static_cast<int>(payloadBytes(e.width, 1, e.type)), e.height, e.src1.pitch(),
                              e.dst.pitch()};
    const zorv::rt::Dim3 block(16, 16);
    // Rounds up to cover the last partial block: 1080 rows need 68 blocks, which is 1088 rows, and
    // the kernel drops the 8 extra.
    const zorv::rt::Dim3 grid((k.width + 15) / 16, (k.height + 15) / 16);
    return zorv::rt::launch(grid, block, static_cast<zorvStream_t>(e.stream.ptr()), k) == zorv::rt::Error::Success
               ? ZORV_SUCCESS
               : ZORV_CUDA_KERNEL_EXECUTION_ERROR;
}

ZorvStatus zCopy(Env& e) {
    // Only the payload of each row is copied; the padding up to the pitch is left out, as in
    // payloadBytes.
    const std::size_t row = static_cast<std::size_t>(payloadBytes(e.width, 1, e.type));
    return zorv::rt::memcpy2D(e.dst.ptr(), e.dst.pitch(), e.src1.ptr(), e.src1.pitch(), row, e.height,
                              zorv::rt::CopyKind::DeviceToDevice) == zorv::rt::Error::Success
               ? ZORV_SUCCESS
               : ZORV_MEMCPY_D2D_ERROR;
}
ZorvStatus zConvert(Env& e) { return zorv::dataExchange::convertScale(e.src1, e.dst, 1.f / 255, 0.f, e.stream); }
ZorvStatus zAdd(Env& e) { return zorv::arithmeticLogical::add(e.src1, e.src2, e.dst, e.stream); }
ZorvStatus zSubtract(Env& e) { return zorv::arithmeticLogical::subtract(e.src1, e.src2, e.dst, e.stream); }
ZorvStatus zMultiplyC(Env& e) { return zorv::arithmeticLogical::multiply(e.src1, kFactor, e.dst, e.stream); }
ZorvStatus zAbsDiff(Env& e) { return zorv::arithmeticLogical::absDiff(e.src1, e.src2, e.dst, e.stream); }
ZorvStatus zDivide(Env& e) { return zorv::arithmeticLogical::divide(e.src1, e.src2, e.dst, e.stream); }
ZorvStatus zThreshold(Env& e) {
    return zorv::dataExchange::threshold(e.src1, e.dst, ZorvScalar(kLow, kLow, kLow), ZorvScalar(kHigh, kHigh, kHigh),
                                         e.stream);
}
ZorvStatus zInRange(Env& e) {
    return zorv::arithmeticLogical::inRange(e.src1, static_cast<float>(kLow), static_cast<float>(kHigh), e.dst,
                                            e.stream);
}
ZorvStatus zGetChannel(Env& e) { return zorv::dataExchange::getChannel(e.src1, e.dst, 1, e.stream); }
ZorvStatus zMinMax(Env& e) { return zorv::imageStatistics::minMax(e.src1, e.r1, e.r2, e.stream); }
ZorvStatus zMean(Env& e) { return zorv::imageStatistics::mean(e.src1, e.r1, e.stream); }
ZorvStatus zMeanStdDev(Env& e) { return zorv::imageStatistics::meanStdDev(e.src1, e.r1, e.r2, e.stream); }
ZorvStatus zSum(Env& e) { return zorv::imageStatistics::sum(e.src1, e.r1, e.stream); }
ZorvStatus zCalcHist(Env& e) { return zorv::imageStatistics::calcHist(e.src1, e.hist, e.stream); }

// ---------------------------------------------------------------- OpenCV
// Keeps a result of a reduction alive.
void keep(double v) { benchmark::DoNotOptimize(v); }

void cCopy(Env& e) { e.m1.copyTo(e.mdst); }
// The target depth comes from mdst, which setUp has already created with the operation's result
// type.
void cConvert(Env& e) { e.m1.convertTo(e.mdst, CV_MAT_DEPTH(e.mdst.type()), 1.0 / 255, 0.0); }
void cAdd(Env& e) { cv::add(e.m1, e.m2, e.mdst); }
void cSubtract(Env& e) { cv::subtract(e.m1, e.m2, e.mdst); }
// Scalar::all sets all four components; a Scalar built from one number would multiply the second
// and third channels by 0.
void cMultiplyC(Env& e) { cv::multiply(e.m1, cv::Scalar::all(kFactor), e.mdst); }
void cAbsDiff(Env& e) { cv::absdiff(e.m1, e.m2, e.mdst); }
void cDivide(Env& e) { cv::divide(e.m1, e.m2, e.mdst); }
// The comparison is strict: a sample of 64 gives 0 and 65 gives 255. There is no upper bound here,
// unlike the range in zThreshold.
void cThreshold(Env& e) { cv::threshold(e.m1, e.mdst, kLow, 255.0, cv::THRESH_BINARY); }
void cInRange(Env& e) { cv::inRange(e.m1, cv::Scalar::all(kLow), cv::Scalar::all(kHigh), e.mdst); }
void cGetChannel(Env& e) { cv::extractChannel(e.m1, e.mdst, 1); }
void cMinMax(Env& e) {
    double mn = 0, mx = 0;
    // reshape(1) views the same data as one channel without copying, because minMaxIdx does not
    // take multi-channel input here.
    cv::minMaxIdx(e.m1.reshape(1), &mn, &mx);
    keep(mn + mx);
}
// The call computes the means of all channels; keeping the first is enough to stop the result from
// being discarded.
void cMean(Env& e) { keep(cv::mean(e.m1)[0]); }
void cMeanStdDev(Env& e) {
    cv::Scalar m, s;
    cv::meanStdDev(e.m1, m, s);
    keep(m[0] + s[0]);
}
void cSum(Env& e) { keep(cv::sum(e.m1)[0]); }
void cCalcHist(Env& e) {
    const int bins = 256;
    // The upper bound is exclusive, so 256 is needed to count samples of 255, and each of the 256
    // bins holds one value.
    const float range[] = {0.f, 256.f};
    const float* ranges[] = {range};
    // Accumulation is off, so each channel overwrites mhist and the last one remains. Only the
    // time matters, not the histogram.
    for (int c = 0; c < e.m1.channels(); ++c)
        cv::calcHist(&e.m1, 1, &c, cv::Mat(), e.mhist, 1, &bins, ranges, true, false);
}

void prepareHist(Env& e) { e.hist.create(e.type, ZORV_PTR_HOST); }

const std::vector<ZorvType> kAll = {ZORV_8UC1, ZORV_8UC3, ZORV_32FC1};
const std::vector<ZorvType> k8u = {ZORV_8UC1, ZORV_8UC3};
const std::vector<ZorvType> kThreeChannel = {ZORV_8UC3, ZORV_32FC3};
// The copies also give the baseline of getChannel's 32FC3 source and of the
// 16-bit operations with no counterpart.
const std::vector<ZorvType> kCopied = {ZORV_8UC1,  ZORV_8UC3,  ZORV_16UC1, ZORV_16UC2,
                                       ZORV_16UC3, ZORV_32FC1, ZORV_32FC3};

}  // namespace

// The registered benchmarks keep references to these elements, so the vector must outlive the runs
// and never change; the static local ensures the first.
const std::vector<BenchOp>& operations() {
    static const std::vector<BenchOp> ops = {
        {"copy", kCopied, 1, &sameType, &zCopy, &cCopy, false, nullptr},
        {"copyKernel", kCopied, 1, &sameType, &zCopyKernel, &cCopy, true, nullptr},
        {"convertScale", k8u, 1, &toFloat, &zConvert, &cConvert, true, nullptr},
        {"add", kAll, 2, &sameType, &zAdd, &cAdd, true, nullptr},
        {"subtract", kAll, 2, &sameType, &zSubtract, &cSubtract, true, nullptr},
        {"multiplyC", kAll, 1, &sameType, &zMultiplyC, &cMultiplyC, true, nullptr},
        {"absDiff", kAll, 2, &sameType, &zAbsDiff, &cAbsDiff, true, nullptr},
        {"divide", kAll, 2, &sameType, &zDivide, &cDivide, true, nullptr},
        {"threshold", k8u, 1, &sameType, &zThreshold, &cThreshold, true, nullptr},
        {"inRange", kAll, 1, &mask8u, &zInRange, &cInRange, true, nullptr},
        {"getChannel", kThreeChannel, 1, &oneChannel, &zGetChannel, &cGetChannel, true, nullptr},
        {"minMax", kAll, 1, nullptr, &zMinMax, &cMinMax, false, nullptr},
        {"mean", kAll, 1, nullptr, &zMean, &cMean, false, nullptr},
        {"meanStdDev", kAll, 1, nullptr, &zMeanStdDev, &cMeanStdDev, false, nullptr},
        {"sum", kAll, 1, nullptr, &zSum, &cSum, false, nullptr},
        {"calcHist", k8u, 1, nullptr, &zCalcHist, &cCalcHist, false, &prepareHist},
    };
    return ops;
}

// Builds one case's images for both libraries and returns false as soon as one of ours cannot be
// created or uploaded; runCase then skips the case.
bool setUp(Env& e, const BenchOp& op, int width, int height, ZorvType t) {
    e.width = width;
    e.height = height;
    e.type = t;
    // The fixed seed gives the separate zorv and opencv runs of a case identical pixels.
    cv::RNG rng(0x5eed);
    e.m1.create(height, width, cvType(t));
    // The upper bound is exclusive for integers, so samples run from 0 to 255, in 16-bit images
    // too.
    rng.fill(e.m1, cv::RNG::UNIFORM, 0, 256);
    if (e.src1.create(width, height, t) != ZORV_SUCCESS) return false;
    if (e.src1.upload(e.m1.data, static_cast<int>(e.m1.step)) != ZORV_SUCCESS) return false;
    // At most two sources are made here; an operation that needs more, such as focusStack, builds
    // them in its prepare step.
    if (op.sources > 1) {
        e.m2.create(height, width, cvType(t));
        rng.fill(e.m2, cv::RNG::UNIFORM, 1, 256);   // a divisor that is never 0
        if (e.src2.create(width, height, t) != ZORV_SUCCESS) return false;
        if (e.src2.upload(e.m2.data, static_cast<int>(e.m2.step)) != ZORV_SUCCESS) return false;
    }
    if (op.dstType) {
        const ZorvType dt = op.dstType(t);
        if (e.dst.create(width, height, dt) != ZORV_SUCCESS) return false;
        // Allocating and filling the result now, in its final size and type, lets the OpenCV calls
        // reuse the buffer instead of allocating it while timed.
        e.mdst = cv::Mat::zeros(height, width, cvType(dt));
    }
    // Runs after the images exist because a prepare step may read src1 or replace dst, as
    // prepareV210Source does.
    if (op.prepare) op.prepare(e);
    // Waits for work queued during set-up, which would otherwise run into the first timed
    // iteration.
    e.stream.sync();
    return true;
}

}  // namespace zorvbench
