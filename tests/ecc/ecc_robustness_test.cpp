// Alignment when a step fails or the Hessian cannot be inverted: the call
// stops with the warp of the last completed iteration.  Failed creations used
// to crash (a null grid, a division by the width of an empty Hessian), so
// those cases run in a child process.
#include <cmath>
#include <string>
#include <vector>

#include "cv/visionTest.h"
#include "support/zorvTest.h"
#include "zorvCore.h"
#include "zorvcv.h"

namespace {

namespace cvz = zorv::computerVision;

ZorvImage fromSamples(int w, int h, double (*f)(int, int)) {
    std::vector<Zorv8u> px(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[static_cast<std::size_t>(y) * w + x] = static_cast<Zorv8u>(std::lround(f(x, y)));
    ZorvImage img(w, h, ZORV_8UC1);
    zorvtest::put(img, px.data());
    return img;
}

double waves(int x, int y) { return 128.0 + 60.0 * std::sin(0.21 * x + 0.07 * y) + 40.0 * std::cos(0.17 * y - 0.05 * x); }
double shiftedWaves(int x, int y) { return waves(x + 2, y + 1); }
// Constant along y: nothing constrains the vertical parameters.
double stripes(int x, int) { return 128.0 + 90.0 * std::sin(0.45 * x); }

struct Warp {
    double t[2][3];
    bool operator==(const Warp& o) const {
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c)
                if (t[r][c] != o.t[r][c]) return false;
        return true;
    }
};
constexpr Warp kStart{{{1.01, 0.02, 0.5}, {-0.01, 0.98, 0.25}}};

std::string show(const Warp& w) {
    std::string s;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) s += std::to_string(w.t[r][c]) + (c == 2 ? "; " : ", ");
    return s;
}

// Every working image the call creates fails in turn: ZORV_MEM_ALLOC_ERR
// and the caller's warp untouched.
TEST(FindTransformECCFailures, FailedCreationsLeaveTheWarp) {
    VISION_IN_CHILD(120, [] {
        ZorvImage templ = fromSamples(29, 21, shiftedWaves), input = fromSamples(33, 25, waves);
        std::string why;
        // 21 working images precede the first step.
        for (int k = 0; k < 21; ++k) {
            Warp w = kStart;
            zorv::rt::injectFault(zorv::rt::Fault::Alloc, k);
            const ZorvStatus st = cvz::findTransformECC(templ, input, w.t, 5, 1e-6, ZorvStream(false));
            zorv::rt::clearFaults();
            if (st != ZORV_MEM_ALLOC_ERR) why += "creation " + std::to_string(k) + ": " + std::to_string(st) + "\n";
            if (!(w == kStart)) why += "creation " + std::to_string(k) + " moved the warp\n";
        }
        return why;
    });
}

// Vertical stripes give a Hessian whose vertical rows are zero: the
// inversion fails and the call stops before the warp moves (it used to go
// on with the failed inverse and return a warp of entries near 2.4e7).
TEST(FindTransformECCFailures, SingularHessianKeepsTheWarp) {
    ZorvImage templ = fromSamples(31, 23, stripes), input = fromSamples(35, 27, stripes);
    Warp w = kStart;
    testing::internal::CaptureStdout();
    const ZorvStatus st = cvz::findTransformECC(templ, input, w.t, 10, 1e-6, ZorvStream(false));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(st, ZORV_SINGULAR_MATRIX_ERROR);
    EXPECT_TRUE(w == kStart) << show(w);
}

// Every BLAS call and every copy of the second iteration fails in turn: the
// call reports it and the warp is the one the first iteration left (a failed
// product used to leave the previous update in place, added again).
TEST(FindTransformECCFailures, AFailedStepOfALaterIterationKeepsTheLastGoodWarp) {
    VISION_IN_CHILD(120, [] {
        ZorvImage templ = fromSamples(29, 21, shiftedWaves), input = fromSamples(33, 25, waves);
        Warp first = kStart;
        if (cvz::findTransformECC(templ, input, first.t, 1, 0.0, ZorvStream(false)) != ZORV_SUCCESS)
            return std::string("the first iteration failed\n");
        std::string why;
        for (zorv::rt::Fault kind : {zorv::rt::Fault::BlasCall, zorv::rt::Fault::Copy, zorv::rt::Fault::Primitive}) {
            // The calls of this kind a call of n iterations makes: the first
            // k it does not reach.  One iteration makes the difference.
            auto calls = [&](int n) {
                for (int k = 0;; ++k) {
                    Warp w = kStart;
                    zorv::rt::injectFault(kind, k);
                    (void)cvz::findTransformECC(templ, input, w.t, n, 0.0, ZorvStream(false));
                    const bool reached = !visiontest::stillArmed(kind, k);
                    zorv::rt::clearFaults();
                    if (!reached) return k;
                }
            };
            const int before = calls(1), perIteration = calls(2) - before;
            int failed = 0;
            for (int j = 0; j < perIteration; ++j) {
                Warp w = kStart;
                zorv::rt::injectFault(kind, before + j);
                const ZorvStatus st = cvz::findTransformECC(templ, input, w.t, 5, 0.0, ZorvStream(false));
                zorv::rt::clearFaults();
                const std::string at = std::string(visiontest::faultName(kind)) + " " + std::to_string(j) + ": ";
                if (st == ZORV_SUCCESS) {
                    why += at + "success reported\n";
                    continue;
                }
                ++failed;
                if (!(w == first)) why += at + "warp " + show(w) + "instead of " + show(first) + "\n";
            }
            if (kind != zorv::rt::Fault::Primitive && failed == 0)
                why += std::string(visiontest::faultName(kind)) + ": no call in an iteration\n";
        }
        return why;
    });
}

}  // namespace
