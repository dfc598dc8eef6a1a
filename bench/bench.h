// bench.h - the cases of the benchmark program (internal to bench/).
//
// A case is one operation on one image size and source type.  It runs once
// through our CPU backend and once through OpenCV's CPU function on the same
// pixels: the Env holds both copies of the images and whatever the operation
// writes its results into, created before timing starts, so that neither
// side allocates inside the timed loop.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "zorvCore.h"

namespace zorvbench {

struct Env {
    int width = 0, height = 0;
    ZorvType type = ZORV_NO_TYPE;   // source type
    ZorvStream stream;              // the legacy default stream
    // Ours: device images.
    ZorvImage src1, src2, dst;
    ZorvScalar r1, r2;              // results of the reductions
    ZorvHistogram hist;
    // OpenCV: the same pixels in host images.
    cv::Mat m1, m2, mdst;
    cv::Mat mhist;
    // Extra results and parameters of operations with more than one
    // (gradients, filters, frames), set up by an operation's prepare.
    ZorvImage dst2, aux1, aux2;
    cv::Mat mdst2, mkernel, mkernel2;
    ZorvFilter filter;
    // Whatever else a case's set-up prepares (its own images, points, ...).
    std::shared_ptr<void> extra;
};

struct BenchOp {
    std::string name;
    std::vector<ZorvType> types;     // source types the operation is run on
    int sources;                     // images read: 1 or 2
    ZorvType (*dstType)(ZorvType);   // type of the image result; null for reductions
    ZorvStatus (*ours)(Env&);
    void (*opencv)(Env&);            // null: no OpenCV counterpart (ours only)
    bool async;                      // ours may return before its work is done
    void (*prepare)(Env&);           // extra set-up (may be null)
    // Bytes one run reads and writes, where sources and dstType do not tell
    // (null: they do).
    long long (*traffic)(int width, int height, ZorvType t) = nullptr;
};

// Every operation, in the order of the table: the point operations,
// reductions and histograms, then the colour conversions and filters.
const std::vector<BenchOp>& operations();
const std::vector<BenchOp>& colourFilterOperations();
// Geometry, transforms and vision (bench_geometry_vision.cpp): run after the
// above.  Their results have their own sizes and types, so they set up
// their images themselves (`prepare`, `dstType` null) and only the ratio
// applies to them.
const std::vector<BenchOp>& geometryVisionOperations();
// Float operations per second a pixel kernel reaches through the launcher
// with the current thread count (the best of 20 runs over a 1080p image).
double measureFlops();

// Operations with no OpenCV counterpart (bench_nocounterpart.cpp): only
// ours runs (`opencv` null), set against the copy bandwidth.
const std::vector<BenchOp>& noCounterpartOperations();

// Type name without the prefix ("8UC1"); the OpenCV type of a pixel type.
const char* typeName(ZorvType t);
int cvType(ZorvType t);
// Bytes of the pixels of a width x height image (no row padding).
long long payloadBytes(int width, int height, ZorvType t);
// Bytes one run of the operation reads and writes.
long long trafficBytes(const BenchOp& op, int width, int height, ZorvType t);

// Fills the Env: random sources (a fixed seed, the second source never 0),
// uploaded to our images, and results of the right type on both sides.
// False when an image could not be created or filled.
bool setUp(Env& env, const BenchOp& op, int width, int height, ZorvType t);

}  // namespace zorvbench
