// Dense flow with caller arrays that are page-locked already, the Gaussian
// pyramid driver under failed steps (which used to crash it or succeed with
// another flow), its guess propagation on levels that halve by different
// ratios in x and y, and window half-sizes that mean nothing.
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "cv/visionTest.h"
#include "support/zorvTest.h"
#include "zorvCore.h"
#include "zorvInternals.h"
#include "zorvcv.h"

// The guess propagation of the Gaussian-pyramid driver (exported by the
// library without a header).
ZorvStatus _passGuess2(float* bigX, float* bigY, float* smallX, float* smallY, const ZorvSize& bigSize,
                       const ZorvSize& smallSize, const int bigPitch, const int smallPitch, zorvStream_t stream);

namespace {

namespace cvz = zorv::computerVision;
constexpr float kUnwritten = 12345.0f;

ZorvImage frame(int w, int h, double sx, double sy) {
    std::vector<Zorv8u> px(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = x - sx, v = y - sy;
            px[static_cast<std::size_t>(y) * w + x] =
                static_cast<Zorv8u>(std::lround(128.0 + 60.0 * std::sin(u / 4.1 + 0.3) * std::cos(v / 3.7) +
                                                30.0 * std::sin((u + v) / 6.3)));
        }
    ZorvImage img(w, h, ZORV_8UC1);
    zorvtest::put(img, px.data());
    return img;
}

// Flow arrays of n floats in page-locked memory from the runtime.
struct PinnedFlow {
    float* x = nullptr;
    float* y = nullptr;
    explicit PinnedFlow(std::size_t n) {
        void* a = nullptr;
        void* b = nullptr;
        EXPECT_EQ(zorv::rt::hostAlloc(&a, n * sizeof(float)), zorv::rt::Error::Success);
        EXPECT_EQ(zorv::rt::hostAlloc(&b, n * sizeof(float)), zorv::rt::Error::Success);
        x = static_cast<float*>(a);
        y = static_cast<float*>(b);
        for (std::size_t i = 0; i < n; ++i) x[i] = y[i] = kUnwritten;
    }
    ~PinnedFlow() {
        (void)zorv::rt::freeHost(x);
        (void)zorv::rt::freeHost(y);
    }
};

using Driver = ZorvStatus (*)(const ZorvImage&, const ZorvImage&, float*, float*, zorvStream_t);

ZorvStatus dense(const ZorvImage& a, const ZorvImage& b, float* fx, float* fy, zorvStream_t s) {
    return zorv_opticalFlowPyramidLK(a.ptr<Zorv8u>(), b.ptr<Zorv8u>(), a.width(), a.pitch(), a.height(), fx, fy,
                                     ZorvSize(3, 3), 1, 0.5f, 10, 0.01f, s);
}
ZorvStatus gaussian(const ZorvImage& a, const ZorvImage& b, float* fx, float* fy, zorvStream_t s) {
    return zorv_opticalFlowPyramidLK2(a, b, fx, fy, ZorvSize(3, 3), 1, 0.5f, 10, 0.01f, s);
}

// Arrays allocated page-locked, or registered by the caller, are used as
// they are (they used to be refused with ZORV_MEMORY_PINNING_ERROR and no
// flow written): the same flow as into pageable arrays, and a caller's
// registration is still in place afterwards.
TEST(PyrLKHostArrays, PageLockedArraysAreUsedAsTheyAre) {
    const int w = 37, h = 29;
    const std::size_t n = static_cast<std::size_t>(w) * h;
    const ZorvImage a = frame(w, h, 0, 0), b = frame(w, h, 0.6, -0.4);
    ZorvStream s(true);
    for (Driver drive : {dense, gaussian}) {
        std::vector<float> rx(n, kUnwritten), ry(n, kUnwritten);
        ASSERT_EQ(drive(a, b, rx.data(), ry.data(), __zorvStream(s)), ZORV_SUCCESS);

        PinnedFlow pinned(n);
        EXPECT_EQ(drive(a, b, pinned.x, pinned.y, __zorvStream(s)), ZORV_SUCCESS);
        EXPECT_EQ(std::vector<float>(pinned.x, pinned.x + n), rx);
        EXPECT_EQ(std::vector<float>(pinned.y, pinned.y + n), ry);

        std::vector<float> gx(n, kUnwritten), gy(n, kUnwritten);
        ASSERT_EQ(zorv::rt::hostRegister(gx.data(), n * sizeof(float)), zorv::rt::Error::Success);
        EXPECT_EQ(drive(a, b, gx.data(), gy.data(), __zorvStream(s)), ZORV_SUCCESS);
        EXPECT_EQ(gx, rx);
        EXPECT_EQ(gy, ry);
        EXPECT_EQ(zorv::rt::hostUnregister(gx.data()), zorv::rt::Error::Success);   // still the caller's
        EXPECT_EQ(zorv::rt::hostUnregister(gy.data()), zorv::rt::Error::HostMemoryNotRegistered);
        (void)zorv::rt::getLastError();
    }
}

// The Gaussian-pyramid driver reports the first failed step and writes no
// flow; every allocation of the call fails in turn (one of them used to
// crash it: the y flow of a level was never checked).
TEST(PyrLKGaussianDriver, FailedAllocationsAreReported) {
    VISION_IN_CHILD(120, [] {
        const int w = 33, h = 25;
        const std::size_t n = static_cast<std::size_t>(w) * h;
        const ZorvImage a = frame(w, h, 0, 0), b = frame(w, h, 0.5, 0.25);
        ZorvStream s(true);
        std::string why;
        for (int k = 0;; ++k) {
            std::vector<float> fx(n, kUnwritten), fy(n, kUnwritten);
            const std::size_t before = zorv::rt::liveDeviceAllocations();
            zorv::rt::injectFault(zorv::rt::Fault::Alloc, k);
            const ZorvStatus st = gaussian(a, b, fx.data(), fy.data(), __zorvStream(s));
            const bool reached = !visiontest::stillArmed(zorv::rt::Fault::Alloc, k);
            zorv::rt::clearFaults();
            if (!reached) break;
            const std::string at = "allocation " + std::to_string(k) + ": ";
            if (st == ZORV_SUCCESS) why += at + "success reported\n";
            if (fx[0] != kUnwritten || fy[n - 1] != kUnwritten) why += at + "flow written\n";
            if (zorv::rt::liveDeviceAllocations() != before) why += at + "memory left\n";
        }
        return why;
    });
}

// A 33 x 24 level over a 16 x 12 one: the guess scales by 33 / 16 in x and by
// 2 in y (both axes used to take the width ratio).
TEST(PyrLKGaussianDriver, GuessPassesWithOneRatioPerAxis) {
    const ZorvSize big(33, 24), small(16, 12);
    ZorvImage bx(big.width, big.height, ZORV_32FC1), by(big.width, big.height, ZORV_32FC1);
    ZorvImage sx(small.width, small.height, ZORV_32FC1), sy(small.width, small.height, ZORV_32FC1);
    std::vector<float> cx(static_cast<std::size_t>(small.width) * small.height),
        cy(static_cast<std::size_t>(small.width) * small.height);
    for (int y = 0; y < small.height; ++y)
        for (int x = 0; x < small.width; ++x) {
            cx[static_cast<std::size_t>(y) * small.width + x] = 1.0f + x;
            cy[static_cast<std::size_t>(y) * small.width + x] = 100.0f + y;
        }
    zorvtest::put(sx, cx.data());
    zorvtest::put(sy, cy.data());
    ZorvStream s(true);
    ASSERT_EQ(_passGuess2(bx.ptr<float>(), by.ptr<float>(), sx.ptr<float>(), sy.ptr<float>(), big, small, bx.pitch(),
                          sx.pitch(), __zorvStream(s)),
              ZORV_SUCCESS);
    const std::vector<float> fx = zorvtest::get<float>(bx), fy = zorvtest::get<float>(by);
    const float rx = 33.0f / 16.0f, ry = 2.0f;
    for (int y = 0; y < big.height; ++y)
        for (int x = 0; x < big.width; ++x) {
            int ix = static_cast<int>(static_cast<float>(x) / rx), iy = static_cast<int>(static_cast<float>(y) / ry);
            ix = ix > small.width - 1 ? small.width - 1 : ix;
            iy = iy > small.height - 1 ? small.height - 1 : iy;
            const std::size_t f = static_cast<std::size_t>(y) * big.width + x;
            ASSERT_EQ(fx[f], rx * (1.0f + ix)) << x << "," << y;
            ASSERT_EQ(fy[f], ry * (100.0f + iy)) << x << "," << y;
        }
}

// Window half-sizes below 0 mean nothing (INT_MIN used to overflow the
// border test): refused by both drivers before any flow is written.
TEST(PyrLKStatus, NegativeWindowHalfSizesAreRefused) {
    const int w = 32, h = 24;
    const ZorvImage a = frame(w, h, 0, 0), b = frame(w, h, 1, 0);
    std::vector<float> fx(w * h, kUnwritten), fy(w * h, kUnwritten);
    ZorvStream s(true);
    for (const ZorvSize win : {ZorvSize(-1, 2), ZorvSize(2, -1), ZorvSize(INT_MIN, INT_MIN)}) {
        EXPECT_EQ(cvz::opticalFlowPyrLKDense(a, b, fx.data(), fy.data(),
                                             ZorvTrackingCriteria(1, win, 5, 0.f, 0.01f, 0.5f), s),
                  ZORV_INVALID_ARG_ERROR);
        EXPECT_EQ(zorv_opticalFlowPyramidLK2(a, b, fx.data(), fy.data(), win, 1, 0.5f, 5, 0.01f, __zorvStream(s)),
                  ZORV_INVALID_ARG_ERROR);
    }
    EXPECT_EQ(fx[0], kUnwritten);
}

}  // namespace
