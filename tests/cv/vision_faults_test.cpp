// Every vision operation under a failed runtime step: for every k, the k-th
// allocation, copy, fill, primitive or linear-algebra call fails; the
// operation must not crash, must report a failure and must leave nothing
// allocated or registered.  Each operation runs in its own child process, as
// a crash here used to take the whole program with it.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "cv/visionTest.h"
#include "support/zorvTest.h"
#include "zorvCore.h"
#include "zorvInternals.h"
#include "zorvcv.h"

namespace {

namespace cvz = zorv::computerVision;
using Point = ZorvPointValue2D<float, float>;

// A smooth textured scene shifted by (sx, sy).
std::vector<Zorv8u> scene(int w, int h, double sx, double sy, int channels = 1) {
    std::vector<Zorv8u> px(static_cast<std::size_t>(w) * h * channels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                // Adding 3 to u for each channel shifts the pattern, so the channels of a colour
                // image do not hold the same values.
                const double u = x - sx + 3 * c, v = y - sy;
                // The two waves add at most 100 to either side of 128, so s stays within 28 to 228
                // and the cast to Zorv8u below cannot wrap.
                const double s = 128.0 + 60.0 * std::sin(0.41 * u + 0.13 * v) + 40.0 * std::cos(0.29 * v - 0.17 * u);
                px[(static_cast<std::size_t>(y) * w + x) * channels + c] = static_cast<Zorv8u>(std::lround(s));
            }
    return px;
}

ZorvImage image(int w, int h, ZorvType type, const std::vector<Zorv8u>& px) {
    ZorvImage img(w, h, type);
    zorvtest::put(img, px.data());
    return img;
}

using Op = std::function<ZorvStatus()>;
using Result = std::function<std::string()>;

// The bytes of host values, as a result to compare.
template <typename T>
std::string bytesOf(const T* p, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(p), n * sizeof(T));
}
std::string bytesOf(const ZorvImage& img) {
    // An uninitialised image gets a text of its own, so its result can be compared like any other
    // and no download is tried on an image without a buffer.
    if (!img.isInitialized()) return "empty";
    const std::vector<Zorv8u> px = zorvtest::get<Zorv8u>(img);
    return bytesOf(px.data(), px.size());
}

// All swept kinds over one operation, in the child.
std::string sweepAll(const std::string& name, const Op& op, const Result& result) {
    visiontest::quietStdout();
    // The first run has no fault injected. It shows that the operation works at all and yields the
    // reference that is handed to each sweep.
    const ZorvStatus first = op();
    // The result is read before the status is checked, because some result callbacks also release
    // what the operation created. Each call of op is meant to be paired with one call of result.
    const std::string reference = result();
    if (first != ZORV_SUCCESS) return name + ": fails without any fault\n";
    std::string why;
    // The kinds are swept one after another and their messages are joined, so a finding in one
    // kind does not stop the next from being tried.
    for (zorv::rt::Fault kind : visiontest::kSweptFaults)
        why += visiontest::faultSweep(name, kind, op, result, reference);
    return why;
}

// One parameter of the suite. The name becomes part of the GoogleTest test name, so it must be
// unique and hold only letters, digits and underscores.
struct SweptOp {
    const char* name;
    std::function<std::string()> run;
};
// GoogleTest finds this through the argument's namespace, so it has to stay in the same namespace
// as SweptOp. Without it a failure would print the raw bytes of the struct.
void PrintTo(const SweptOp& op, std::ostream* os) { *os << op.name; }

std::string eccSweep() {
    // The template is the same scene moved by (1.5, 1.0): its pixel at (x, y) shows what the input
    // has at (x - 1.5, y - 1.0), apart from rounding.
    ZorvImage templ = image(23, 17, ZORV_8UC1, scene(23, 17, 1.5, 1.0));
    ZorvImage input = image(27, 21, ZORV_8UC1, scene(27, 21, 0, 0));
    double t[2][3];
    return sweepAll(
        "findTransformECC",
        [&] {
            // The matrix is set afresh in each run. Otherwise a run would start from what the
            // previous one left in t, and its result could not be compared with the reference.
            initEye(t);
            return cvz::findTransformECC(templ, input, t, 3, 1e-9, ZorvStream(false));
        },
        [&] { return bytesOf(&t[0][0], 6); });
}

std::string focusSweep() {
    std::vector<ZorvImage> stack;
    // The three frames are the same colour scene moved right by 0, 1 and 2 pixels.
    for (int k = 0; k < 3; ++k) stack.push_back(image(19, 13, ZORV_8UC3, scene(19, 13, k, 0, 3)));
    // The weights add up to 1. The vector is declared outside the operation, so the pointer given
    // to the filter stays valid through all runs.
    std::vector<Zorv32f> smooth = {0.25f, 0.5f, 0.25f};
    ZorvImage sharp;
    return sweepAll(
        "focusStack",
        [&] {
            ZorvStream s(true);
            return cvz::focusStack(stack.data(), 3, sharp, ZorvFilter(3, 1, smooth.data()), s);
        },
        [&] {
            // The bytes are copied before the release, which returns sharp to the empty state, so
            // the next run has to create its output again and no image is still held between runs.
            const std::string r = bytesOf(sharp);
            sharp.release();
            return r;
        });
}

std::string flowSweep() {
    const int w = 33, h = 25;
    const ZorvImage a = image(w, h, ZORV_8UC1, scene(w, h, 0, 0)), b = image(w, h, ZORV_8UC1, scene(w, h, 0.5, 0.3));
    // Both vectors live outside the operations and are reused by the three sweeps. Each sweep
    // takes a reference from its own first run, so the values left by the one before do not
    // matter.
    std::vector<float> fx(w * h), fy(w * h);
    const Result flow = [&] { return bytesOf(fx.data(), fx.size()) + bytesOf(fy.data(), fy.size()); };
    std::string why = sweepAll(
        "opticalFlowPyrLKDense",
        [&] {
            // The stream is local to the operation, so its creation is part of each faulted run
            // and it is gone before the result is read.
            ZorvStream s(true);
            return cvz::opticalFlowPyrLKDense(a, b, fx.data(), fy.data(),
                                              ZorvTrackingCriteria(1, ZorvSize(2, 2), 5, 0.f, 0.01f, 0.5f), s);
        },
        flow);
    why += sweepAll(
        "opticalFlowHS",
        [&] {
            ZorvStream s(true);
            return cvz::opticalFlowHS(a, b, fx.data(), fy.data(), false, 1.0f, 20, s);
        },
        flow);
    why += sweepAll(
        "zorv_opticalFlowPyramidLK2",
        [&] {
            ZorvStream s(true);
            return zorv_opticalFlowPyramidLK2(a, b, fx.data(), fy.data(), ZorvSize(2, 2), 1, 0.5f, 5, 0.01f,
                                              __zorvStream(s));
        },
        flow);
    return why;
}

std::string featureSweep() {
    const int w = 40, h = 30;
    const ZorvImage a = image(w, h, ZORV_8UC1, scene(w, h, 0, 0)), b = image(w, h, ZORV_8UC1, scene(w, h, 0.5, 0.25));
    // The operation frees its output array before it returns, so it leaves a copy of the bytes
    // here, and the result callback only hands that copy over.
    std::string found;
    std::string why = sweepAll(
        "goodFeaturesToTrack",
        [&] {
            // Starting from null makes the delete[] below harmless when the call fails before it
            // has set the pointer.
            Point* out = nullptr;
            Zorv32s n = 8;
            ZorvStream s(true);
            const ZorvStatus st = cvz::goodFeaturesToTrack(a, ZorvRect(0, 0, w, h), out, n,
                                                           ZorvFeaturesCriteria(ZORV_FEATURES_KLT, 0.01f, 3, 3, 0), s);
            // The points are read only after success. On failure the text is cleared, so the bytes
            // of an earlier run cannot pass for the result of this one. The count n is read after
            // the call.
            found = st == ZORV_SUCCESS ? bytesOf(out, static_cast<std::size_t>(n)) : "";
            delete[] out;
            return st;
        },
        [&] { return found; });
    std::vector<Point> in = {Point(10, 10, 0), Point(20, 15, 0), Point(30, 20, 0)};
    why += sweepAll(
        "trackFeatures",
        [&] {
            Point* out = nullptr;
            ZorvStream s(true);
            const ZorvStatus st = cvz::trackFeatures(
                a, b, in.data(), out, 3, ZorvTrackingCriteria(1, ZorvSize(7, 7), 5, 1000.f, 0.01f, 0.5f), s);
            // The number of points is fixed at 3 here, so unlike above no count has to be read
            // back.
            found = st == ZORV_SUCCESS ? bytesOf(out, 3) : "";
            delete[] out;
            return st;
        },
        [&] { return found; });
    return why;
}

std::string pyramidSweep() {
    const ZorvImage src = image(21, 15, ZORV_8UC1, scene(21, 15, 0, 0));
    std::string why;
    for (float scale : {0.5f, 2.0f}) {
        const std::string at = scale < 1 ? " (shrinking)" : " (growing)";
        // One pyramid serves the three sweeps of a scale. This works because the result callback
        // below empties it after each run.
        ZorvPyramid p;
        // The levels' pixels; the pyramid is released before the leak check.
        const Result levels = [&] {
            std::string r;
            // A level without an initialised image adds the text "empty" and not pixels, so a
            // partly built pyramid still gives a result that can be compared.
            for (int l = 0; l < p.levels(); ++l) r += bytesOf(p[l]);
            p.release();
            return r;
        };
        why += sweepAll("ZorvPyramid::create" + at, [&] { return p.create(src, 3, scale, ZORV_INTER_LINEAR); },
                        levels);
        why += sweepAll(
            "ZorvPyramid::createGaussian" + at,
            [&] { return p.createGaussian(src, 3, scale, ZorvSize(3, 3), 1.0f, ZORV_INTER_LINEAR); }, levels);
        why += sweepAll(
            "ZorvPyramid::createLaplacian" + at,
            [&] { return p.createLaplacian(src, 3, scale, ZorvSize(3, 3), 1.0f, ZORV_INTER_LINEAR); }, levels);
    }
    return why;
}

class VisionFaultSweep : public ::testing::TestWithParam<SweptOp> {};

TEST_P(VisionFaultSweep, EveryFailedStepIsReportedAndCleanedUp) {
    VISION_IN_CHILD(240, GetParam().run);
}

// DenseFlow, Features and Pyramid each put several operations into one child, so a crash in an
// early one also keeps the later ones from running.
INSTANTIATE_TEST_SUITE_P(Operations, VisionFaultSweep,
                         ::testing::Values(SweptOp{"ECC", eccSweep}, SweptOp{"FocusStack", focusSweep},
                                           SweptOp{"DenseFlow", flowSweep}, SweptOp{"Features", featureSweep},
                                           SweptOp{"Pyramid", pyramidSweep}),
                         [](const ::testing::TestParamInfo<SweptOp>& i) { return std::string(i.param.name); });

}  // namespace
