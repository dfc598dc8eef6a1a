// Pyramidal Lucas-Kanade dense flow: argument checks, the unrefined border,
// and smooth synthetic scenes moved by a known sub-pixel shift.
#include <algorithm>
#include <cmath>
#include <vector>

#include "support/zorvTest.h"
#include "zorvCore.h"
#include "zorvInternals.h"
#include "zorvcv.h"

namespace {

namespace cv = zorv::computerVision;

constexpr float kUnwritten = 12345.0f;

// A smooth scene (periods far above the window, so that Lucas-Kanade's
// linearisation holds) seen shifted by (sx, sy): next(x, y) = scene(x - sx,
// y - sy), so every pixel moves by (sx, sy).
std::vector<Zorv8u> scene(int w, int h, double sx, double sy) {
    std::vector<Zorv8u> px(static_cast<std::size_t>(w) * h);
    const double k = 2.0 * M_PI;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = x - sx, v = y - sy;
            const double s = 128.0 + 55.0 * std::sin(k * u / 29.0 + 0.3) * std::cos(k * v / 23.0) +
                             35.0 * std::sin(k * (u + v) / 41.0);
            px[static_cast<std::size_t>(y) * w + x] = static_cast<Zorv8u>(std::lround(s));
        }
    return px;
}

ZorvImage frame(int w, int h, const std::vector<Zorv8u>& px) {
    ZorvImage img(w, h, ZORV_8UC1);
    EXPECT_TRUE(img.isInitialized());
    zorvtest::put(img, px.data());
    return img;
}

struct Flow {
    std::vector<float> x, y;
    explicit Flow(std::size_t n) : x(n, kUnwritten), y(n, kUnwritten) {}
};

ZorvTrackingCriteria criteria(int levels, int win, int iterations, float threshold) {
    return ZorvTrackingCriteria(levels, ZorvSize(win, win), iterations, 0.0f, threshold, 0.5f);
}

// ---------------------------------------------------------------- argument checks

TEST(PyrLKStatus, ArgumentsAreCheckedInOrder) {
    ZorvImage a(32, 24, ZORV_8UC1), b(32, 24, ZORV_8UC1), other(31, 24, ZORV_8UC1), empty;
    ZorvImage a16(32, 24, ZORV_16UC1), b16(32, 24, ZORV_16UC1), c3(32, 24, ZORV_8UC3);
    Flow f(32 * 24);
    const auto c = criteria(1, 2, 5, 0.01f);
    ZorvStream s(false);
    EXPECT_EQ(cv::opticalFlowPyrLKDense(empty, b, f.x.data(), f.y.data(), c, s), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(cv::opticalFlowPyrLKDense(a, empty, f.x.data(), f.y.data(), c, s), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(cv::opticalFlowPyrLKDense(a, other, f.x.data(), f.y.data(), c, s), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(cv::opticalFlowPyrLKDense(a, b16, f.x.data(), f.y.data(), c, s), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(cv::opticalFlowPyrLKDense(a16, b16, f.x.data(), f.y.data(), c, s), ZORV_TYPE_NOT_SUPPORTED_ERROR);
    EXPECT_EQ(cv::opticalFlowPyrLKDense(c3, c3, f.x.data(), f.y.data(), c, s), ZORV_TYPE_NOT_SUPPORTED_ERROR);
    // Levels that cannot exist are refused rather than read.
    EXPECT_EQ(cv::opticalFlowPyrLKDense(a, b, f.x.data(), f.y.data(), criteria(-1, 2, 5, 0.01f), s),
              ZORV_INVALID_ARG_ERROR);
    EXPECT_EQ(cv::opticalFlowPyrLKDense(a, b, f.x.data(), f.y.data(), criteria(5, 2, 5, 0.01f), s),
              ZORV_INVALID_ARG_ERROR);
    EXPECT_EQ(cv::opticalFlowPyrLKDense(a, b, nullptr, f.y.data(), c, s), ZORV_NULL_POINTER_ERROR);
    EXPECT_EQ(f.x[0], kUnwritten);
    // Frames addressed with one pitch must share it.
    ZorvImage padded(32, 24, 64, 8, 1);
    ASSERT_TRUE(padded.isInitialized());
    if (padded.pitch() != a.pitch()) {
        EXPECT_EQ(cv::opticalFlowPyrLKDense(a, padded, f.x.data(), f.y.data(), c, s),
                  ZORV_NOT_SUPPORTED_MODE_ERROR);
    }
}

TEST(PyrLKStatus, AlternativeDriverChecksItsFrames) {
    ZorvImage a(32, 24, ZORV_8UC1), other(32, 25, ZORV_8UC1), empty, a16(32, 24, ZORV_16UC1);
    Flow f(32 * 24);
    ZorvStream s(false);
    const zorvStream_t st = __zorvStream(s);
    EXPECT_EQ(zorv_opticalFlowPyramidLK2(empty, a, f.x.data(), f.y.data(), ZorvSize(2, 2), 1, 0.5f, 5, 0.01f, st),
              ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(zorv_opticalFlowPyramidLK2(a16, a16, f.x.data(), f.y.data(), ZorvSize(2, 2), 1, 0.5f, 5, 0.01f, st),
              ZORV_TYPE_NOT_SUPPORTED_ERROR);
    EXPECT_EQ(zorv_opticalFlowPyramidLK2(a, other, f.x.data(), f.y.data(), ZorvSize(2, 2), 1, 0.5f, 5, 0.01f, st),
              ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(zorv_opticalFlowPyramidLK2(a, a, f.x.data(), f.y.data(), ZorvSize(2, 2), -1, 0.5f, 5, 0.01f, st),
              ZORV_INVALID_ARG_ERROR);
}

// Device steps that fail are reported, and nothing stays allocated or
// page-locked.
struct PyrLKFaults : zorvtest::NoFaults {};

TEST_F(PyrLKFaults, FailedStepsAreReported) {
    const struct { zorv::rt::Fault kind; int skip; int levels; ZorvStatus expected; } cases[] = {
        {zorv::rt::Fault::HostRegister, 0, 1, ZORV_MEMORY_PINNING_ERROR},
        {zorv::rt::Fault::HostRegister, 1, 1, ZORV_MEMORY_PINNING_ERROR},
        {zorv::rt::Fault::Alloc, 0, 0, ZORV_MEM_ALLOC_ERR},
        {zorv::rt::Fault::Alloc, 4, 0, ZORV_INTERNAL_FUNCTION_CALL_ERROR},   // a level's gradients
        {zorv::rt::Fault::Memset, 4, 1, ZORV_INTERNAL_FUNCTION_CALL_ERROR},  // zeroing them
        {zorv::rt::Fault::Primitive, 0, 1, ZORV_INTERNAL_FUNCTION_CALL_ERROR},
        {zorv::rt::Fault::Copy, 0, 0, ZORV_MEMCPY_D2D_ERROR},
        {zorv::rt::Fault::Copy, 2, 0, ZORV_MEMCPY_D2H_ERROR},
    };
    const int w = 33, h = 25;
    ZorvImage a = frame(w, h, scene(w, h, 0, 0)), b = frame(w, h, scene(w, h, 0.5, 0.5));
    ZorvStream s(true);
    for (const auto& c : cases) {
        const std::size_t allocs = zorv::rt::liveDeviceAllocations();
        const std::size_t pinned = zorv::rt::liveHostAllocations();
        Flow f(w * h);
        zorv::rt::injectFault(c.kind, c.skip);
        EXPECT_EQ(cv::opticalFlowPyrLKDense(a, b, f.x.data(), f.y.data(), criteria(c.levels, 2, 5, 0.01f), s),
                  c.expected)
            << static_cast<int>(c.kind) << " skip " << c.skip;
        zorv::rt::clearFaults();
        EXPECT_EQ(zorv::rt::liveDeviceAllocations(), allocs);
        EXPECT_EQ(zorv::rt::liveHostAllocations(), pinned);
    }
}

// ---------------------------------------------------------------- degenerate scenes

TEST(PyrLKFlow, ConstantFramesGiveZeroFlow) {
    const int w = 41, h = 29;
    ZorvImage a = frame(w, h, std::vector<Zorv8u>(w * h, 77)), b = frame(w, h, std::vector<Zorv8u>(w * h, 77));
    Flow f(w * h);
    ZorvStream s(true);
    ASSERT_EQ(cv::opticalFlowPyrLKDense(a, b, f.x.data(), f.y.data(), criteria(2, 3, 10, 0.01f), s), ZORV_SUCCESS);
    for (int i = 0; i < w * h; ++i) {
        ASSERT_EQ(f.x[i], 0.0f) << i;
        ASSERT_EQ(f.y[i], 0.0f) << i;
    }
}

TEST(PyrLKFlow, IdenticalTexturedFramesGiveZeroFlow) {
    // Sampling the second frame at its own pixels must read the pixels
    // themselves: no half-pixel bias.
    const int w = 64, h = 48;
    const auto px = scene(w, h, 0, 0);
    ZorvImage a = frame(w, h, px), b = frame(w, h, px);
    Flow f(w * h);
    ZorvStream s(true);
    ASSERT_EQ(cv::opticalFlowPyrLKDense(a, b, f.x.data(), f.y.data(), criteria(1, 4, 10, 0.001f), s), ZORV_SUCCESS);
    for (int i = 0; i < w * h; ++i) {
        ASSERT_NEAR(f.x[i], 0.0f, 1e-4f) << i;
        ASSERT_NEAR(f.y[i], 0.0f, 1e-4f) << i;
    }
}

TEST(PyrLKFlow, BorderPixelsAreNotRefined) {
    // 5 x 5 half-sizes on a 64 x 48 level: columns 5 to 58, rows 5 to 42.
    const int w = 64, h = 48;
    ZorvImage a = frame(w, h, scene(w, h, 0, 0)), b = frame(w, h, scene(w, h, 0.5, 0.25));
    Flow f(w * h);
    ZorvStream s(true);
    ASSERT_EQ(cv::opticalFlowPyrLKDense(a, b, f.x.data(), f.y.data(), criteria(0, 5, 10, 0.01f), s), ZORV_SUCCESS);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool inner = x >= 5 && x <= 58 && y >= 5 && y <= 42;
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            if (inner) {
                EXPECT_NE(f.x[i], 0.0f) << x << "," << y;
            } else {
                ASSERT_EQ(f.x[i], 0.0f) << x << "," << y;
                ASSERT_EQ(f.y[i], 0.0f) << x << "," << y;
            }
        }
}

// ---------------------------------------------------------------- known motion

struct ShiftCase {
    int w, h, levels, win;
    double sx, sy;
    double tolerance;
};

// Error of the interior flow (a margin of the window plus the shift's reach
// at the coarsest level, where the border pixels keep their guess).
void expectShift(const Flow& f, const ShiftCase& c, int margin) {
    double worst = 0.0, sum = 0.0;
    int n = 0;
    for (int y = margin; y < c.h - margin; ++y)
        for (int x = margin; x < c.w - margin; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * c.w + x;
            const double e = std::max(std::fabs(f.x[i] - c.sx), std::fabs(f.y[i] - c.sy));
            worst = std::max(worst, e);
            sum += e;
            ++n;
        }
    ASSERT_GT(n, 100);
    EXPECT_LT(sum / n, 0.04) << "mean error";
    EXPECT_LT(worst, c.tolerance) << c.w << "x" << c.h << " levels " << c.levels << " shift " << c.sx << ","
                                  << c.sy;
}

// The scene's 8-bit rounding perturbs each sample by up to 0.5 against
// gradients of about 10 per pixel, and the texture unit's 8-bit interpolation
// weights move a read by up to 1/512 pixel.  Averaged over the window that
// leaves about 0.02 pixel on average (the mean bound, 0.04); where the
// scene's structure is nearly one-directional the window's matrix is poorly
// conditioned and amplifies it several times across the structure (the worst
// bound, 0.15).  Shifts beyond the window need the coarser levels to bring
// the guess near.
TEST(PyrLKFlow, RecoversKnownShifts) {
    const ShiftCase cases[] = {
        {97, 61, 0, 4, 0.4, -0.3, 0.15},
        {97, 61, 2, 4, 1.5, -0.75, 0.15},
        {128, 96, 3, 4, 5.25, 3.5, 0.15},
        {129, 97, 2, 5, -2.6, 1.2, 0.15},
    };
    for (const auto& c : cases) {
        ZorvImage a = frame(c.w, c.h, scene(c.w, c.h, 0, 0)), b = frame(c.w, c.h, scene(c.w, c.h, c.sx, c.sy));
        Flow f(static_cast<std::size_t>(c.w) * c.h);
        ZorvStream s(true);
        ASSERT_EQ(cv::opticalFlowPyrLKDense(a, b, f.x.data(), f.y.data(), criteria(c.levels, c.win, 30, 1e-3f), s),
                  ZORV_SUCCESS);
        expectShift(f, c, 2 * (c.win + 1) + static_cast<int>(std::ceil(std::max(std::fabs(c.sx), std::fabs(c.sy)))));
    }
}

TEST(PyrLKFlow, AlternativeDriverRecoversAShift) {
    const ShiftCase c{97, 61, 2, 4, 1.5, -0.75, 0.15};
    ZorvImage a = frame(c.w, c.h, scene(c.w, c.h, 0, 0)), b = frame(c.w, c.h, scene(c.w, c.h, c.sx, c.sy));
    Flow f(static_cast<std::size_t>(c.w) * c.h);
    ZorvStream s(true);
    ASSERT_EQ(zorv_opticalFlowPyramidLK2(a, b, f.x.data(), f.y.data(), ZorvSize(c.win, c.win), c.levels, 0.5f, 30,
                                         1e-3f, __zorvStream(s)),
              ZORV_SUCCESS);
    expectShift(f, c, 2 * (c.win + 1) + static_cast<int>(std::ceil(std::max(std::fabs(c.sx), std::fabs(c.sy)))));
}

TEST(PyrLKFlow, ZeroIterationsKeepThePropagatedGuess) {
    // With no refinement anywhere every level passes zeros down.
    const int w = 64, h = 48;
    ZorvImage a = frame(w, h, scene(w, h, 0, 0)), b = frame(w, h, scene(w, h, 2, 1));
    Flow f(w * h);
    ZorvStream s(true);
    ASSERT_EQ(cv::opticalFlowPyrLKDense(a, b, f.x.data(), f.y.data(), criteria(2, 3, 0, 0.01f), s), ZORV_SUCCESS);
    for (int i = 0; i < w * h; ++i) ASSERT_EQ(f.x[i], 0.0f) << i;
}

}  // namespace
