// Feature tracking on scenes moved by a known amount, and its status codes.
#include <algorithm>
#include <cmath>
#include <string>
#include <random>
#include <vector>

#include "support/zorvTest.h"
#include "zorvcv.h"

namespace {

using Point = ZorvPointValue2D<float, float>;

// A smooth scene of Gaussian blobs, sampled with its origin moved by
// (sx, sy): frame(x, y) = scene(x - sx, y - sy).
std::vector<Zorv8u> blobs(int w, int h, float sx, float sy) {
    std::mt19937 gen(42);
    std::uniform_real_distribution<float> px(0, float(w)), py(0, float(h)), amp(-90, 90), sg(3.0f, 6.0f);
    struct Blob { float x, y, a, s; };
    std::vector<Blob> b(40);
    for (auto& q : b) q = Blob{px(gen), py(gen), amp(gen), sg(gen)};
    std::vector<Zorv8u> img(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float v = 128;
            for (const Blob& q : b) {
                const float dx = x - sx - q.x, dy = y - sy - q.y;
                v += q.a * std::exp(-(dx * dx + dy * dy) / (2 * q.s * q.s));
            }
            img[y * w + x] = Zorv8u(std::lround(std::min(255.f, std::max(0.f, v))));
        }
    return img;
}

ZorvImage upload(const std::vector<Zorv8u>& px, int w, int h) {
    ZorvImage img(w, h, 8, 1);
    zorvtest::put(img, px.data());
    return img;
}

struct Tracked {
    ZorvStatus status;
    std::vector<Point> pts;
};

Tracked track(const ZorvImage& a, const ZorvImage& b, std::vector<Point> in, ZorvTrackingCriteria c) {
    Point* out = nullptr;
    ZorvStream stream;
    Tracked t{zorv::computerVision::trackFeatures(a, b, in.data(), out, int(in.size()), c, stream), {}};
    if (t.status == ZORV_SUCCESS) {
        t.pts.assign(out, out + in.size());
        delete[] out;
    }
    return t;
}

std::vector<Point> corners(const ZorvImage& img, int n) {
    Point* out = nullptr;
    Zorv32s count = n;
    ZorvStream stream;
    EXPECT_EQ(zorv::computerVision::goodFeaturesToTrack(img, ZorvRect(0, 0, img.width(), img.height()), out, count,
                                                        ZorvFeaturesCriteria(ZORV_FEATURES_KLT, 0.05f, 8, 5, 0),
                                                        stream),
              ZORV_SUCCESS);
    std::vector<Point> v(out, out + count);
    delete[] out;
    return v;
}

struct ShiftCase {
    float dx, dy;
    int levels;
    float subSampling;
};
void PrintTo(const ShiftCase& c, std::ostream* os) { *os << "shift (" << c.dx << ", " << c.dy << "), " << c.levels << " levels, subsampling " << c.subSampling; }

class TrackShift : public ::testing::TestWithParam<ShiftCase> {};

// The frames differ by a sub-pixel move of a smooth scene: every point well
// inside that converges moves by it.  The tolerance covers the 8-bit
// rounding of both frames and the texture unit's 8-bit interpolation
// weights (1/256 pixel), far below the move itself.
TEST_P(TrackShift, FollowsAKnownMove) {
    const ShiftCase c = GetParam();
    const int w = 161, h = 121;
    const ZorvImage a = upload(blobs(w, h, 0, 0), w, h);
    const ZorvImage b = upload(blobs(w, h, c.dx, c.dy), w, h);
    std::vector<Point> in = corners(a, 60);
    ASSERT_GE(in.size(), 10u);
    const Tracked t = track(a, b, in, ZorvTrackingCriteria(c.levels, ZorvSize(11, 11), 20, 1000.f, 0.01f, c.subSampling));
    ASSERT_EQ(t.status, ZORV_SUCCESS);
    int good = 0, inside = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i].x < 12 || in[i].y < 12 || in[i].x > w - 13 || in[i].y > h - 13) continue;
        ++inside;
        if (t.pts[i].val != 0.f) continue;
        EXPECT_NEAR(t.pts[i].x - in[i].x, c.dx, 0.15f) << i;
        EXPECT_NEAR(t.pts[i].y - in[i].y, c.dy, 0.15f) << i;
        ++good;
    }
    EXPECT_GE(good, inside * 9 / 10);
}

INSTANTIATE_TEST_SUITE_P(Moves, TrackShift,
                         ::testing::Values(ShiftCase{0.6f, -0.3f, 0, 0.5f}, ShiftCase{2.3f, -1.6f, 2, 0.5f},
                                           ShiftCase{-5.4f, 3.2f, 3, 0.5f}, ShiftCase{1.7f, 2.1f, 1, 0.7f}));

// One Newton step at full resolution on the host: window sums of the
// linearly interpolated frames (texel centres at half-integers, 8-bit
// weights, edges clamped) and of their central-difference gradients.
struct HostLevel {
    int w, h;
    std::vector<float> img, gx, gy;
    HostLevel(const std::vector<Zorv8u>& px, int w_, int h_) : w(w_), h(h_), img(px.begin(), px.end()), gx(w * h), gy(w * h) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                gx[y * w + x] = (at(img, x + 1, y) - at(img, x - 1, y)) * 0.5f;
                gy[y * w + x] = (at(img, x, y + 1) - at(img, x, y - 1)) * 0.5f;
            }
    }
    float at(const std::vector<float>& v, int x, int y) const {
        x = std::min(std::max(x, 0), w - 1);
        y = std::min(std::max(y, 0), h - 1);
        return v[y * w + x];
    }
    float sample(const std::vector<float>& v, float x, float y) const {
        const float xb = x - 0.5f, yb = y - 0.5f;
        const int i = int(std::floor(xb)), j = int(std::floor(yb));
        const float a = std::floor((xb - std::floor(xb)) * 256.f + 0.5f) / 256.f;
        const float b = std::floor((yb - std::floor(yb)) * 256.f + 0.5f) / 256.f;
        float r = (1 - a) * (1 - b) * at(v, i, j);
        r = r + a * (1 - b) * at(v, i + 1, j);
        r = r + (1 - a) * b * at(v, i, j + 1);
        return r + a * b * at(v, i + 1, j + 1);
    }
};

TEST(Tracking, OneStepMatchesAHostModel) {
    const int w = 57, h = 43;
    const std::vector<Zorv8u> pa = blobs(w, h, 0, 0), pb = blobs(w, h, 0.8f, -0.4f);
    const HostLevel A(pa, w, h), B(pb, w, h);
    const ZorvImage a = upload(pa, w, h), b = upload(pb, w, h);
    const std::vector<Point> in = {Point(20.25f, 17.5f, 0), Point(33, 25.75f, 0), Point(1.5f, 40, 0)};
    const Tracked t = track(a, b, in, ZorvTrackingCriteria(0, ZorvSize(9, 7), 1, 1000.f, 0.01f, 0.5f));
    ASSERT_EQ(t.status, ZORV_SUCCESS);
    for (std::size_t i = 0; i < in.size(); ++i) {
        float gxx = 0, gxy = 0, gyy = 0, ex = 0, ey = 0;
        for (int oy = -3; oy <= 3; ++oy)
            for (int ox = -4; ox <= 4; ++ox) {
                const float x = in[i].x + ox, y = in[i].y + oy;
                const float d = A.sample(A.img, x, y) - B.sample(B.img, x, y);
                const float gx = A.sample(A.gx, x, y) + B.sample(B.gx, x, y);
                const float gy = A.sample(A.gy, x, y) + B.sample(B.gy, x, y);
                gxx += gx * gx, gxy += gx * gy, gyy += gy * gy, ex += d * gx, ey += d * gy;
            }
        const float det = gxx * gyy - gxy * gxy;
        ASSERT_GT(std::fabs(det), 0.01f);
        EXPECT_EQ(t.pts[i].val, 0.f);
        EXPECT_NEAR(t.pts[i].x, in[i].x + (gyy * ex - gxy * ey) / det, 1e-4f) << i;
        EXPECT_NEAR(t.pts[i].y, in[i].y + (gxx * ey - gxy * ex) / det, 1e-4f) << i;
    }
}

TEST(Tracking, IdenticalFramesKeepEveryPoint) {
    const int w = 97, h = 61;
    const ZorvImage a = upload(blobs(w, h, 0, 0), w, h);
    std::vector<Point> in = corners(a, 30);
    ASSERT_FALSE(in.empty());
    for (int levels : {0, 2}) {
        const Tracked t = track(a, a, in, ZorvTrackingCriteria(levels, ZorvSize(7, 7), 10, 1000.f, 0.01f, 0.5f));
        ASSERT_EQ(t.status, ZORV_SUCCESS);
        for (std::size_t i = 0; i < in.size(); ++i) {
            EXPECT_EQ(t.pts[i].val, 0.f) << i;
            EXPECT_EQ(t.pts[i].x, in[i].x) << i;
            EXPECT_EQ(t.pts[i].y, in[i].y) << i;
        }
    }
}

TEST(Tracking, StatusCodes) {
    const int w = 64, h = 48;
    const ZorvImage a = upload(blobs(w, h, 0, 0), w, h);
    const ZorvImage b = upload(blobs(w, h, 1.0f, 0.5f), w, h);
    std::vector<Zorv8u> flatPx(w * h, 77);
    const ZorvImage flat = upload(flatPx, w, h);
    const ZorvTrackingCriteria crit(0, ZorvSize(7, 7), 10, 1000.f, 0.01f, 0.5f);

    // Points outside (x below 0, x of the width) keep their input with -4;
    // a point 2 pixels from the edge is tracked; input -2 and -4 stay.
    const std::vector<Point> in = {Point(-1, 10, 5), Point(float(w), 10, 5), Point(2, 2, 1),
                                   Point(30, 20, -2), Point(31, 21, -4)};
    const Tracked t = track(a, a, in, crit);
    ASSERT_EQ(t.status, ZORV_SUCCESS);
    EXPECT_EQ(t.pts[0].val, -4.f);
    EXPECT_EQ(t.pts[0].x, -1.f);
    EXPECT_EQ(t.pts[1].val, -4.f);
    EXPECT_EQ(t.pts[1].x, float(w));
    EXPECT_NE(t.pts[2].val, -4.f);
    EXPECT_EQ(t.pts[3].val, -2.f);
    EXPECT_EQ(t.pts[3].x, 30.f);
    EXPECT_EQ(t.pts[4].val, -4.f);

    // No gradient: -2, position unchanged.
    const Tracked f = track(flat, flat, {Point(20, 20, 0)}, crit);
    ASSERT_EQ(f.status, ZORV_SUCCESS);
    EXPECT_EQ(f.pts[0].val, -2.f);
    EXPECT_EQ(f.pts[0].x, 20.f);

    // No iterations: -3, position unchanged.
    const Tracked z = track(a, b, {Point(20, 20, 0)}, ZorvTrackingCriteria(1, ZorvSize(7, 7), 0, 1000.f, 0.01f, 0.5f));
    ASSERT_EQ(z.status, ZORV_SUCCESS);
    EXPECT_EQ(z.pts[0].val, -3.f);
    EXPECT_EQ(z.pts[0].x, 20.f);

    // Residue above the limit: -5, the position still written.
    const std::vector<Point> corner = corners(a, 1);
    ASSERT_EQ(corner.size(), 1u);
    const Tracked r = track(a, b, corner, ZorvTrackingCriteria(0, ZorvSize(7, 7), 1, -1.f, 0.01f, 0.5f));
    ASSERT_EQ(r.status, ZORV_SUCCESS);
    EXPECT_EQ(r.pts[0].val, -5.f);
    EXPECT_NE(r.pts[0].x, corner[0].x);

    // No features: an empty result.
    const Tracked e = track(a, b, {}, crit);
    EXPECT_EQ(e.status, ZORV_SUCCESS);
}

TEST(Tracking, ArgumentChecks) {
    const ZorvImage a(32, 24, 8, 1), b(32, 24, 8, 1);
    std::vector<Point> in(1, Point(5, 5, 0));
    for (float sub : {0.f, 1.f, -0.5f, 1.5f})
        EXPECT_EQ(track(a, b, in, ZorvTrackingCriteria(1, ZorvSize(7, 7), 5, 10, 0.01f, sub)).status,
                  ZORV_INVALID_ARG_ERROR)
            << sub;
    const ZorvTrackingCriteria c(1, ZorvSize(7, 7), 5, 10, 0.01f, 0.5f);
    EXPECT_EQ(track(ZorvImage(), b, in, c).status, ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(track(a, ZorvImage(), in, c).status, ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(track(ZorvImage(32, 24, 16, 1), b, in, c).status, ZORV_DEPTH_NOT_SUPPORTED_ERROR);
    EXPECT_EQ(track(ZorvImage(32, 24, 8, 3), b, in, c).status, ZORV_CHANNEL_NOT_SUPPORTED_ERROR);
    EXPECT_EQ(track(a, ZorvImage(33, 24, 8, 1), in, c).status, ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(track(a, ZorvImage(32, 24, 128, 8, 1), in, c).status, ZORV_NOT_SUPPORTED_MODE_ERROR);
}

TEST(Tracking, ALevelWithoutPixelsIsRefusedWithTheResizeMessage) {
    const ZorvImage a(32, 24, 8, 1), b(32, 24, 8, 1);
    // 0.1^2 x 24 truncates to 0 rows.
    ::testing::internal::CaptureStdout();
    const Tracked t = track(a, b, {Point(5, 5, 0)}, ZorvTrackingCriteria(2, ZorvSize(7, 7), 5, 10, 0.01f, 0.1f));
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(t.status, ZORV_INTERNAL_CALL_ERROR);
    EXPECT_EQ(printed.rfind("NPP Error: ", 0), 0u) << printed;
    EXPECT_EQ(printed.substr(printed.size() - 2), " \n");
}

TEST(Tracking, LevelSizesFollowTheScale) {
    // 0.5 with two levels on 640 x 480: tracked from 160 x 120 to full size;
    // a point at (630, 470) lies inside every level and keeps its place on
    // identical frames, one at (639.5, 10) too.
    const int w = 640, h = 480;
    const ZorvImage a = upload(blobs(w, h, 0, 0), w, h);
    const Tracked t = track(a, a, {Point(630, 470, 0), Point(639.5f, 10, 0), Point(640, 10, 0)},
                            ZorvTrackingCriteria(2, ZorvSize(7, 7), 5, 1000.f, 0.01f, 0.5f));
    ASSERT_EQ(t.status, ZORV_SUCCESS);
    EXPECT_NE(t.pts[0].val, -4.f);
    EXPECT_NE(t.pts[1].val, -4.f);
    EXPECT_EQ(t.pts[2].val, -4.f);
}

struct TrackFault {
    bool generic;   // the generic level steps (what the device runs), or the CPU backend's
    int levels;
    zorv::rt::Fault kind;
    int skip;
    ZorvStatus status;
};
void PrintTo(const TrackFault& c, std::ostream* os) {
    *os << (c.generic ? "generic " : "cpu ") << c.levels << " levels " << zorvtest::faultName(c.kind) << " #"
        << c.skip + 1 << " -> " << zorvtest::statusName(c.status);
}

class TrackingFaults : public zorvtest::Specialised, public ::testing::WithParamInterface<TrackFault> {};

// Each failing step gives its status and leaves no device memory behind.
// The CPU backend tracks from the 8-bit levels without the generic level
// step's buffers and conversions (and its full-resolution level is the
// frames themselves), so its own cases reach the steps it has.
TEST_P(TrackingFaults, ReportsAndCleansUp) {
    const TrackFault& c = GetParam();
    const int w = 40, h = 30;
    const ZorvImage a = upload(blobs(w, h, 0, 0), w, h), b = upload(blobs(w, h, 0.5f, 0), w, h);
    const std::size_t before = zorv::rt::liveDeviceBytes();
    zorv::rt::cpu::setSpecialisedKernels(!c.generic);
    zorv::rt::injectFault(c.kind, c.skip);
    ::testing::internal::CaptureStdout();
    const Tracked t =
        track(a, b, {Point(20, 15, 0)}, ZorvTrackingCriteria(c.levels, ZorvSize(7, 7), 3, 1000.f, 0.01f, 0.5f));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(t.status, c.status);
    EXPECT_FALSE(zorv::rt::faultHit(c.kind)) << "the fault was not reached";
    zorv::rt::clearFaults();
    EXPECT_EQ(zorv::rt::liveDeviceBytes(), before);
}

// Generic, one level: two pyramid images per frame pair, the resizes, the
// feature buffers and copies, then the level's conversions and buffers.
// CPU backend: the feature buffers and copies, and with a second level its
// images and resizes.
INSTANTIATE_TEST_SUITE_P(
    Steps, TrackingFaults,
    ::testing::Values(TrackFault{true, 0, zorv::rt::Fault::Alloc, 0, ZORV_MEM_ALLOC_ERR},
                      TrackFault{true, 0, zorv::rt::Fault::Primitive, 0, ZORV_INTERNAL_CALL_ERROR},
                      TrackFault{true, 0, zorv::rt::Fault::Alloc, 2, ZORV_MEM_ALLOC_ERR},
                      TrackFault{true, 0, zorv::rt::Fault::Copy, 0, ZORV_MEMCPY_H2D_ERROR},
                      TrackFault{true, 0, zorv::rt::Fault::Primitive, 2, ZORV_INTERNAL_FUNCTION_CALL_ERROR},
                      TrackFault{true, 0, zorv::rt::Fault::Alloc, 4, ZORV_INTERNAL_FUNCTION_CALL_ERROR},
                      TrackFault{true, 0, zorv::rt::Fault::Copy, 2, ZORV_MEMCPY_D2H_ERROR},
                      TrackFault{false, 0, zorv::rt::Fault::Alloc, 0, ZORV_MEM_ALLOC_ERR},
                      TrackFault{false, 0, zorv::rt::Fault::Alloc, 1, ZORV_MEM_ALLOC_ERR},
                      TrackFault{false, 0, zorv::rt::Fault::Copy, 1, ZORV_MEMCPY_H2D_ERROR},
                      TrackFault{false, 0, zorv::rt::Fault::Copy, 2, ZORV_MEMCPY_D2H_ERROR},
                      TrackFault{false, 1, zorv::rt::Fault::Alloc, 1, ZORV_MEM_ALLOC_ERR},
                      TrackFault{false, 1, zorv::rt::Fault::Primitive, 1, ZORV_INTERNAL_CALL_ERROR},
                      TrackFault{false, 1, zorv::rt::Fault::Alloc, 2, ZORV_MEM_ALLOC_ERR}));

}  // namespace
