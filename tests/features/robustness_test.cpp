// Corner detection and tracking on arguments at the edges of their types:
// windows far larger than the region, distances and offsets near the integer
// limits, null host arrays, level and feature counts the image cannot use,
// and NaN positions.  Cases that used to crash, abort under the sanitizer or
// run without end run in a child process.
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cv/visionTest.h"
#include "support/zorvTest.h"
#include "zorvInternals.h"
#include "zorvcv.h"

namespace {

namespace cvz = zorv::computerVision;
using Point = ZorvPointValue2D<float, float>;

// Bright squares on a textured ground: corners everywhere.
ZorvImage texturedScene(int w, int h, unsigned seed) {
    std::vector<Zorv8u> px = zorvtest::randomSamples<Zorv8u>(static_cast<std::size_t>(w) * h, 10, 60, seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (((x / 6) + (y / 5)) % 3 == 0) px[static_cast<std::size_t>(y) * w + x] += 150;
    ZorvImage img(w, h, ZORV_8UC1);
    zorvtest::put(img, px.data());
    return img;
}

struct Corners {
    ZorvStatus status;
    std::vector<Point> points;
};

Corners detect(const ZorvImage& img, ZorvRect roi, int wanted, ZorvFeaturesCriteria c) {
    Point* out = nullptr;
    Zorv32s n = wanted;
    ZorvStream s(true);
    Corners r{cvz::goodFeaturesToTrack(img, roi, out, n, c, s), {}};
    if (r.status == ZORV_SUCCESS) r.points.assign(out, out + n);
    delete[] out;
    return r;
}

std::string samePoints(const std::vector<Point>& a, const std::vector<Point>& b, const std::string& what) {
    if (a.size() != b.size()) return what + ": another number of points\n";
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].val != b[i].val) return what + ": point differs\n";
    return "";
}

// The window covers the whole 28 x 21 region from every pixel once its half
// reaches 28, so every block size from 57 up gives the same features; the
// work must not grow with it (2^20 used to run for hours: the child is
// stopped after 60 s).
TEST(FeaturesBounds, BlockWindowIsClampedToTheRegion) {
    VISION_IN_CHILD(60, [] {
        const ZorvImage img = texturedScene(61, 47, 5);
        const ZorvRect roi(13, 9, 28, 21);
        std::string why;
        for (ZorvFeaturesAlgorithm algo : {ZORV_FEATURES_KLT, ZORV_FEATURES_HARRIS}) {
            const ZorvFeaturesCriteria base(algo, 0.01f, 3, 57, 0.04f);
            const Corners ref = detect(img, roi, 40, base);
            if (ref.status != ZORV_SUCCESS || ref.points.empty()) return std::string("no reference features\n");
            for (int block : {561, (1 << 20) + 1, INT_MAX}) {
                ZorvFeaturesCriteria c = base;
                c.blockSize = block;
                const Corners got = detect(img, roi, 40, c);
                if (got.status != ZORV_SUCCESS) why += "block " + std::to_string(block) + " failed\n";
                why += samePoints(got.points, ref.points, "block " + std::to_string(block));
            }
            // A negative block names no window.
            for (int block : {-1, INT_MIN}) {
                ZorvFeaturesCriteria none = base;
                none.blockSize = block;
                if (detect(img, roi, 40, none).status != ZORV_INVALID_ARG_ERROR)
                    why += "block " + std::to_string(block) + " accepted\n";
            }
        }
        return why;
    });
}

// A minimum distance of 0 or less suppresses nothing, INT_MIN included
// (offset - 1 used to wrap to INT_MAX and suppress every neighbour); region
// offsets near INT_MAX read the nearest edge and report coordinates beyond
// it instead of wrapping negative.
TEST(FeaturesBounds, ExtremeDistancesAndOffsets) {
    VISION_IN_CHILD(60, [] {
        std::string why;
        for (Zorv32s d : {0, -1, INT_MIN})
            if (IsInRange(10, 10, 10, 10, d)) why += "IsInRange(" + std::to_string(d) + ") suppresses\n";
        if (!IsInRange(10, 10, 11, 9, INT_MAX)) why += "IsInRange(INT_MAX) misses a neighbour\n";
        Point pts[3] = {Point(5, 5, 3), Point(5, 5, 2), Point(6, 5, 1)};
        Zorv32s n = 3;
        if (_selectBestFeatures(pts, INT_MIN, &n, 0.0f) != ZORV_SUCCESS || n != 3)
            why += "INT_MIN distance thinned the points\n";

        const ZorvImage img = texturedScene(40, 30, 7);
        const int x0 = INT_MAX - 20;
        const Corners c = detect(img, ZorvRect(x0, INT_MAX - 14, 14, 14), 4,
                                 ZorvFeaturesCriteria(ZORV_FEATURES_KLT, 0.0f, 0, 3, 0));
        if (c.status != ZORV_SUCCESS) return why + "far region refused\n";
        for (const Point& p : c.points)
            if (!(p.x >= static_cast<float>(x0) && p.y >= static_cast<float>(INT_MAX - 14)))
                why += "far region point wrapped to " + std::to_string(p.x) + "\n";
        return why;
    });
}

// A quality, or a Harris k, that is not finite selects nothing sensible.
TEST(FeaturesBounds, NonFiniteParametersAreRefused) {
    const ZorvImage img = texturedScene(30, 20, 9);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (float bad : {nan, inf, -inf}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(detect(img, ZorvRect(0, 0, 30, 20), 5, ZorvFeaturesCriteria(ZORV_FEATURES_KLT, bad, 3, 3, 0)).status,
                  ZORV_INVALID_ARG_ERROR);
        EXPECT_EQ(
            detect(img, ZorvRect(0, 0, 30, 20), 5, ZorvFeaturesCriteria(ZORV_FEATURES_HARRIS, 0.1f, 3, 3, bad)).status,
            ZORV_INVALID_ARG_ERROR);
        // k plays no part in the other measures.
        EXPECT_EQ(detect(img, ZorvRect(0, 0, 30, 20), 5,
                         ZorvFeaturesCriteria(ZORV_FEATURES_HARRIS_OLVANE, 0.1f, 3, 3, bad))
                      .status,
                  ZORV_SUCCESS);
    }
}

// Null arrays and counts of the exported host steps are refused.
TEST(FeaturesBounds, NullHostArraysAreRefused) {
    VISION_IN_CHILD(60, [] {
        std::string why;
        Zorv32s n = 4;
        Point pts[1];
        if (_selectBestFeatures(nullptr, 3, &n, 0.1f) != ZORV_NULL_POINTER_ERROR) why += "null list\n";
        if (_selectBestFeatures(pts, 3, nullptr, 0.1f) != ZORV_NULL_POINTER_ERROR) why += "null count\n";
        const ZorvImage img = texturedScene(20, 20, 3);
        Point* out = nullptr;
        ZorvStream s(true);
        if (zorv_goodFeaturesToTrack(img.ptr<Zorv8u>(), 20, img.pitch(), 20, ZorvRect(0, 0, 20, 20), out, nullptr,
                                     ZORV_FEATURES_KLT, 0.1f, 3, 3, 0, __zorvStream(s)) != ZORV_NULL_POINTER_ERROR)
            why += "null feature count\n";
        if (zorv_goodFeaturesToTrack(nullptr, 20, 20, 20, ZorvRect(0, 0, 20, 20), out, &n, ZORV_FEATURES_KLT, 0.1f, 3,
                                     3, 0, __zorvStream(s)) != ZORV_NULL_POINTER_ERROR)
            why += "null source\n";
        if (out != nullptr) why += "an array was returned\n";
        return why;
    });
}

// ---------------------------------------------------------------- tracking

struct Tracked {
    ZorvStatus status;
    std::vector<Point> points;
};

Tracked track(const ZorvImage& a, const ZorvImage& b, std::vector<Point> in, int count, ZorvTrackingCriteria c) {
    Point* out = nullptr;
    ZorvStream s(true);
    Tracked t{cvz::trackFeatures(a, b, in.data(), out, count, c, s), {}};
    if (t.status == ZORV_SUCCESS) t.points.assign(out, out + count);
    delete[] out;
    return t;
}

// Counts the image cannot use are refused before any work: no level is
// built (nothing printed) and nothing stays allocated.  INT_MIN levels used
// to throw std::bad_alloc, INT_MAX to overflow levels + 1, negative levels
// to succeed without tracking, a negative feature count to fail only after
// both pyramids were built.
TEST(TrackingBounds, CountsTheImageCannotUseAreRefusedFirst) {
    VISION_IN_CHILD(60, [] {
        const ZorvImage a = texturedScene(32, 24, 1), b = texturedScene(32, 24, 2);
        const std::vector<Point> in = {Point(10, 10, 0), Point(20, 12, 0)};
        const ZorvSize win(7, 7);
        struct Case {
            const char* name;
            int levels, count;
            float sub;
            ZorvSize window;
        } cases[] = {
            {"levels -1", -1, 2, 0.5f, win},          {"levels INT_MIN", INT_MIN, 2, 0.5f, win},
            {"levels INT_MAX", INT_MAX, 2, 0.5f, win}, {"levels past an empty level", 6, 2, 0.5f, win},
            {"levels of a factor near 1", 32, 2, 0.9999999f, win},
            {"count -1", 1, -1, 0.5f, win},            {"count INT_MIN", 1, INT_MIN, 0.5f, win},
            {"window 66 wide", 1, 2, 0.5f, ZorvSize(66, 7)}, {"window INT_MAX high", 1, 2, 0.5f, ZorvSize(7, INT_MAX)},
            {"window INT_MIN wide", 1, 2, 0.5f, ZorvSize(INT_MIN, 2)},
        };
        std::string why;
        for (const Case& c : cases) {
            const std::size_t before = zorv::rt::liveDeviceAllocations();
            ::testing::internal::CaptureStdout();
            const Tracked t = track(a, b, in, c.count, ZorvTrackingCriteria(c.levels, c.window, 5, 1000.f, 0.01f, c.sub));
            const std::string printed = ::testing::internal::GetCapturedStdout();
            if (t.status != ZORV_INVALID_ARG_ERROR)
                why += std::string(c.name) + ": status " + std::to_string(t.status) + "\n";
            if (!printed.empty()) why += std::string(c.name) + ": a level was built\n";
            if (zorv::rt::liveDeviceAllocations() != before) why += std::string(c.name) + ": memory left\n";
        }
        // The largest accepted window and level count still track.
        if (track(a, b, in, 2, ZorvTrackingCriteria(0, ZorvSize(65, 49), 2, 1000.f, 0.01f, 0.5f)).status !=
            ZORV_SUCCESS)
            why += "window 65 x 49 refused\n";
        if (track(a, b, in, 2, ZorvTrackingCriteria(3, win, 2, 1000.f, 0.01f, 0.5f)).status != ZORV_SUCCESS)
            why += "3 levels refused\n";
        return why;
    });
}

// A NaN coordinate lies outside the image, like an infinite one: -4, the
// position kept.
TEST(TrackingBounds, NaNPositionsAreOutside) {
    VISION_IN_CHILD(60, [] {
        const ZorvImage a = texturedScene(40, 30, 4), b = texturedScene(40, 30, 4);
        const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
        const std::vector<Point> in = {Point(nan, 10, 0), Point(10, nan, 0), Point(inf, 10, 0), Point(20, 15, 0)};
        std::string why;
        for (int levels : {0, 1}) {
            const Tracked t =
                track(a, b, in, 4, ZorvTrackingCriteria(levels, ZorvSize(7, 7), 5, 1000.f, 0.01f, 0.5f));
            if (t.status != ZORV_SUCCESS) return std::string("tracking failed\n");
            for (int i = 0; i < 3; ++i)
                if (t.points[i].val != -4.f || std::isnan(t.points[i].x) != std::isnan(in[i].x))
                    why += "point " + std::to_string(i) + " not outside at " + std::to_string(levels) + " levels\n";
            if (t.points[3].val != 0.f || t.points[3].x != 20.f) why += "the finite point moved\n";
        }
        return why;
    });
}

}  // namespace
