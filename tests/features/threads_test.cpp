// Corner detection and tracking from several host threads at once, each with
// its own images and stream, give exactly the single-threaded results: the
// sampling views travel inside the kernels, nothing is shared between calls.
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "prims/zorvPrims.h"
#include "support/zorvTest.h"
#include "zorvInternals.h"
#include "zorvcv.h"

namespace {

namespace cvz = zorv::computerVision;
using Point = ZorvPointValue2D<float, float>;

// Squares of a size and offset of the camera's own on a textured ground,
// and the same scene moved by a sub-pixel step.
std::vector<Zorv8u> cameraScene(int w, int h, int camera, double dx, double dy) {
    std::vector<Zorv8u> px(static_cast<std::size_t>(w) * h);
    const int size = 7 + camera % 4;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = x - dx - camera, v = y - dy;
            const bool square = (static_cast<int>(std::floor(u / size)) + static_cast<int>(std::floor(v / size))) % 2;
            const double ground = 40.0 + 15.0 * std::sin(0.7 * u + 0.3 * camera) * std::cos(0.5 * v);
            px[static_cast<std::size_t>(y) * w + x] = static_cast<Zorv8u>(std::lround(ground + (square ? 140 : 0)));
        }
    return px;
}

struct Result {
    ZorvStatus detected = ZORV_UNKNOWN_ERROR, tracked = ZORV_UNKNOWN_ERROR;
    std::vector<Point> corners, moved;
};

// One camera's pipeline, on its own stream.
Result pipeline(int camera) {
    const int w = 97 + 8 * camera, h = 61 + 4 * camera;
    ZorvImage a(w, h, ZORV_8UC1), b(w, h, ZORV_8UC1);
    const std::vector<Zorv8u> pa = cameraScene(w, h, camera, 0, 0), pb = cameraScene(w, h, camera, 0.6, -0.3);
    zorvtest::put(a, pa.data());
    zorvtest::put(b, pb.data());
    ZorvStream stream(true);
    Result r;
    Point* found = nullptr;
    Zorv32s n = 60;
    r.detected = cvz::goodFeaturesToTrack(a, ZorvRect(0, 0, w, h), found, n,
                                          ZorvFeaturesCriteria(ZORV_FEATURES_KLT, 0.01f, 5, 3, 0), stream);
    if (r.detected != ZORV_SUCCESS) return r;
    r.corners.assign(found, found + n);
    delete[] found;
    Point* out = nullptr;
    r.tracked = cvz::trackFeatures(a, b, r.corners.data(), out, n,
                                   ZorvTrackingCriteria(2, ZorvSize(9, 9), 10, 1000.f, 0.01f, 0.5f), stream);
    if (r.tracked == ZORV_SUCCESS) r.moved.assign(out, out + n);
    delete[] out;
    return r;
}

void expectSame(const Result& got, const Result& want, int camera) {
    SCOPED_TRACE("camera " + std::to_string(camera));
    ASSERT_EQ(got.detected, ZORV_SUCCESS);
    ASSERT_EQ(got.tracked, ZORV_SUCCESS);
    ASSERT_EQ(got.corners.size(), want.corners.size());
    for (std::size_t i = 0; i < want.corners.size(); ++i) {
        EXPECT_EQ(got.corners[i].x, want.corners[i].x) << i;
        EXPECT_EQ(got.corners[i].y, want.corners[i].y) << i;
        EXPECT_EQ(got.corners[i].val, want.corners[i].val) << i;
        EXPECT_EQ(got.moved[i].x, want.moved[i].x) << i;
        EXPECT_EQ(got.moved[i].y, want.moved[i].y) << i;
        EXPECT_EQ(got.moved[i].val, want.moved[i].val) << i;
    }
}

// The tracking's resampling runs through the primitives, whose current
// stream must be the calling thread's own; a runtime that still keeps one
// for the whole process cannot run this test.
bool primitiveStreamIsPerThread() {
    ZorvStream mine(true);
    zorv::prims::setStream(__zorvStream(mine));
    zorv::rt::Stream seen = nullptr;
    std::thread([&seen] { seen = zorv::prims::getStream(); }).join();
    const bool own = seen != __zorvStream(mine);
    zorv::prims::setStream(nullptr);
    return own;
}

void runCameras() {
    if (!primitiveStreamIsPerThread()) GTEST_SKIP() << "the primitives' current stream is shared between threads";
    constexpr int kCameras = 6;
    std::vector<Result> alone;
    for (int c = 0; c < kCameras; ++c) {
        alone.push_back(pipeline(c));
        ASSERT_EQ(alone.back().tracked, ZORV_SUCCESS) << c;
        ASSERT_GT(alone.back().corners.size(), 10u) << c;
    }
    for (int round = 0; round < 3; ++round) {
        std::vector<Result> together(kCameras);
        std::vector<std::thread> threads;
        for (int c = 0; c < kCameras; ++c) threads.emplace_back([&together, c] { together[c] = pipeline(c); });
        for (std::thread& t : threads) t.join();
        for (int c = 0; c < kCameras; ++c) expectSame(together[c], alone[c], c);
    }
}

TEST(VisionThreads, CamerasOnTheirOwnThreadsMatchTheSingleThreadedRun) { runCameras(); }

TEST(VisionThreads, CamerasOnTheirOwnThreadsMatchInImmediateMode) {
    zorvtest::ImmediateMode immediate;
    runCameras();
}

}  // namespace
