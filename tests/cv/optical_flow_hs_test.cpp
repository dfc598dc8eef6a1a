// Horn-Schunck flow: argument checks, the per-pixel iteration against a host
// model of it, scenes with a known motion, and failures of the device steps.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/zorvTest.h"
#include "zorvCore.h"
#include "zorvInternals.h"
#include "zorvcv.h"

namespace {

namespace cv = zorv::computerVision;

constexpr float kUnwritten = 12345.0f;   // flow arrays start with this

using Frame = std::vector<Zorv8u>;

struct Flow {
    std::vector<float> u, v;
};

// An 8-bit one-channel image holding packed rows `px`; pitch 0 takes the
// library's own pitch, any other value is used as given.
void makeFrame(ZorvImage& img, int w, int h, const Frame& px, int pitch = 0) {
    img.release();
    ASSERT_EQ(pitch > 0 ? img.create(w, h, pitch, 8, 1) : img.create(w, h, ZORV_8UC1), ZORV_SUCCESS);
    // Padding holds a value that would change the flow if it were read.
    std::vector<Zorv8u> junk(static_cast<std::size_t>(img.pitch()) * h, 0xA5);
    ASSERT_EQ(zorv::rt::memcpy(img.ptr(), junk.data(), junk.size(), zorv::rt::CopyKind::HostToDevice),
              zorv::rt::Error::Success);
    zorvtest::put(img, px.data());
}

// Runs the operation into arrays that start as kUnwritten.
ZorvStatus runFlow(const ZorvImage& a, const ZorvImage& b, Flow& f, float lambda, int iterations,
                   const ZorvStream& stream, bool usePrevious = false) {
    const std::size_t n = static_cast<std::size_t>(a.isInitialized() ? a.width() : 16) *
                          (a.isInitialized() ? a.height() : 16);
    f.u.assign(n, kUnwritten);
    f.v.assign(n, kUnwritten);
    return cv::opticalFlowHS(a, b, f.u.data(), f.v.data(), usePrevious, lambda, iterations, stream);
}

// ---------------------------------------------------------------- host model
// The documented per-pixel rule, operation by operation in single precision
// with subnormal results flushed as on the device.

float ftz(float x) { return std::fabs(x) < std::numeric_limits<float>::min() ? 0.0f * x : x; }

Flow modelFlow(const Frame& A, const Frame& B, int w, int h, float lambda, int iterations) {
    const long long n = static_cast<long long>(w) * h;
    auto at = [n](const Frame& F, long long j) { return j < n ? static_cast<int>(F[j]) : 0; };
    Flow f;
    f.u.resize(n);
    f.v.resize(n);
    for (long long i = 0; i < n; ++i) {
        const long long r = i + 1, d = i + w, rd = i + w + 1;
        const int sx = (at(A, r) - at(A, i)) + (at(A, rd) - at(A, d)) + (at(B, r) - at(B, i)) + (at(B, rd) - at(B, d));
        const int sy = (at(A, d) - at(A, i)) + (at(A, rd) - at(A, r)) + (at(B, d) - at(B, i)) + (at(B, rd) - at(B, r));
        const int st = (at(B, i) - at(A, i)) + (at(B, r) - at(A, r)) + (at(B, d) - at(A, d)) + (at(B, rd) - at(A, rd));
        const float Ex = static_cast<float>(sx / 4), Ey = static_cast<float>(sy / 4), Et = static_cast<float>(st / 4);
        const float D = ftz(ftz(ftz(lambda * lambda) + ftz(Ex * Ex)) + ftz(Ey * Ey));
        const float rD = ftz(1.0f / D);
        float u = 0.0f, v = 0.0f;
        for (int k = 0; k < iterations; ++k) {
            float s = ftz(ftz(ftz(Ex * u) + ftz(Ey * v)) + Et);
            u = ftz(u - ftz(ftz(Ex * s) * rD));
            s = ftz(ftz(ftz(Ex * u) + ftz(Ey * v)) + Et);
            v = ftz(v - ftz(ftz(Ey * s) * rD));
        }
        f.u[i] = u;
        f.v[i] = v;
    }
    return f;
}

// Equal values, or both NaN.
bool same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

void expectSameFlow(const Flow& got, const Flow& want, int w, const std::string& what) {
    ASSERT_EQ(got.u.size(), want.u.size());
    int bad = 0;
    for (std::size_t i = 0; i < want.u.size() && bad < 5; ++i) {
        if (same(got.u[i], want.u[i]) && same(got.v[i], want.v[i])) continue;
        ADD_FAILURE() << what << " at (" << i % w << ", " << i / w << "): got (" << got.u[i] << ", " << got.v[i]
                      << "), want (" << want.u[i] << ", " << want.v[i] << ")";
        ++bad;
    }
}

Frame randomFrame(int w, int h, unsigned seed) {
    return zorvtest::randomSamples<Zorv8u>(static_cast<std::size_t>(w) * h, 0.0, 255.99, seed);
}

// A second frame near the first: each sample moved by up to +-spread.
Frame perturbed(const Frame& a, int spread, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> d(-spread, spread);
    Frame b(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int x = a[i] + d(gen);
        b[i] = static_cast<Zorv8u>(x < 0 ? 0 : (x > 255 ? 255 : x));
    }
    return b;
}

struct HornSchunck : zorvtest::NoFaults {};

// ---------------------------------------------------------------- arguments

struct ArgCase {
    const char* name;
    int pw, ph;   // previous: 0 x 0 leaves it unallocated
    ZorvType pt;
    int nw, nh;
    ZorvType nt;
    ZorvStatus want;
};

TEST_F(HornSchunck, RefusesUnsuitableFramesInCheckOrder) {
    const ArgCase cases[] = {
        {"previous unallocated", 0, 0, ZORV_8UC1, 20, 20, ZORV_8UC1, ZORV_IMAGE_NOT_INITIALIZED},
        {"next unallocated", 20, 20, ZORV_8UC1, 0, 0, ZORV_8UC1, ZORV_IMAGE_NOT_INITIALIZED},
        {"next unallocated before depth", 20, 20, ZORV_32FC1, 0, 0, ZORV_8UC1, ZORV_IMAGE_NOT_INITIALIZED},
        {"previous 16-bit", 20, 20, ZORV_16UC1, 20, 20, ZORV_8UC1, ZORV_DEPTH_NOT_SUPPORTED_ERROR},
        {"previous float", 20, 20, ZORV_32FC1, 20, 20, ZORV_32FC1, ZORV_DEPTH_NOT_SUPPORTED_ERROR},
        {"depth before channels", 20, 20, ZORV_16UC3, 20, 20, ZORV_8UC1, ZORV_DEPTH_NOT_SUPPORTED_ERROR},
        {"previous three channels", 20, 20, ZORV_8UC3, 20, 20, ZORV_8UC3, ZORV_CHANNEL_NOT_SUPPORTED_ERROR},
        {"next narrower", 20, 20, ZORV_8UC1, 19, 20, ZORV_8UC1, ZORV_NOT_SUPPORTED_MODE_ERROR},
        {"next shorter", 20, 20, ZORV_8UC1, 20, 19, ZORV_8UC1, ZORV_NOT_SUPPORTED_MODE_ERROR},
        {"next 16-bit", 20, 20, ZORV_8UC1, 20, 20, ZORV_16UC1, ZORV_NOT_SUPPORTED_MODE_ERROR},
        {"next three channels", 20, 20, ZORV_8UC1, 20, 20, ZORV_8UC3, ZORV_NOT_SUPPORTED_MODE_ERROR},
        {"mode before size", 15, 16, ZORV_8UC1, 16, 16, ZORV_8UC1, ZORV_NOT_SUPPORTED_MODE_ERROR},
        {"240 pixels", 15, 16, ZORV_8UC1, 15, 16, ZORV_8UC1, ZORV_SIZE_ERROR},
        {"255 pixels", 255, 1, ZORV_8UC1, 255, 1, ZORV_8UC1, ZORV_SIZE_ERROR},
        {"256 pixels", 16, 16, ZORV_8UC1, 16, 16, ZORV_8UC1, ZORV_SUCCESS},
        {"one row of 256", 256, 1, ZORV_8UC1, 256, 1, ZORV_8UC1, ZORV_SUCCESS},
    };
    const ZorvStream stream;
    for (const ArgCase& c : cases) {
        SCOPED_TRACE(c.name);
        ZorvImage a, b;
        if (c.pw) {
            ASSERT_EQ(a.create(c.pw, c.ph, c.pt), ZORV_SUCCESS);
            ASSERT_EQ(a.set(7.0, stream), ZORV_SUCCESS);
        }
        if (c.nw) {
            ASSERT_EQ(b.create(c.nw, c.nh, c.nt), ZORV_SUCCESS);
            ASSERT_EQ(b.set(9.0, stream), ZORV_SUCCESS);
        }
        Flow f;
        EXPECT_EQ(runFlow(a, b, f, 1.0f, 3, stream), c.want);
        if (c.want != ZORV_SUCCESS) {
            for (std::size_t i = 0; i < f.u.size(); ++i) ASSERT_TRUE(f.u[i] == kUnwritten && f.v[i] == kUnwritten);
        } else {
            for (std::size_t i = 0; i < f.u.size(); ++i) ASSERT_TRUE(f.u[i] != kUnwritten && f.v[i] != kUnwritten);
        }
    }
    EXPECT_EQ(zorv::rt::cpu::pendingWork(), 0u);
}

TEST_F(HornSchunck, MissingFlowArrayIsRefusedBeforeAnyWork) {
    ZorvImage a, b;
    makeFrame(a, 17, 17, randomFrame(17, 17, 1));
    makeFrame(b, 17, 17, randomFrame(17, 17, 2));
    std::vector<float> u(17 * 17, kUnwritten);
    const ZorvStream stream;
    const std::size_t live = zorv::rt::liveDeviceAllocations();
    EXPECT_EQ(cv::opticalFlowHS(a, b, u.data(), nullptr, false, 1.0f, 2, stream), ZORV_NULL_POINTER_ERROR);
    EXPECT_EQ(cv::opticalFlowHS(a, b, nullptr, u.data(), false, 1.0f, 2, stream), ZORV_NULL_POINTER_ERROR);
    EXPECT_EQ(zorv::rt::cpu::pendingWork(), 0u);
    EXPECT_EQ(zorv::rt::liveDeviceAllocations(), live);
    for (float x : u) ASSERT_EQ(x, kUnwritten);
}

// The lower-level function reads packed frames; its size rule counts
// pixels, refuses sizes that are not positive or that overflow 32 bits, and
// a missing buffer.
TEST_F(HornSchunck, LowerLevelSizeAndPointerChecks) {
    struct Case {
        int w, h;
        ZorvStatus want;
    };
    const Case cases[] = {
        {15, 16, ZORV_SIZE_ERROR},    {16, 16, ZORV_SUCCESS},        {1, 256, ZORV_SUCCESS},
        {0, 300, ZORV_SIZE_ERROR},    {-16, -16, ZORV_SIZE_ERROR},   {-256, 1, ZORV_SIZE_ERROR},
        {65536, 65536, ZORV_SIZE_ERROR},   // 2^32 pixels: wraps to 0 in 32 bits
        {65536, 32769, ZORV_SIZE_ERROR},   // wraps to a positive count
    };
    const std::size_t bytes = 64 * 64;
    ZorvDeviceBuffer a, b;
    ASSERT_TRUE(a.alloc(bytes) && b.alloc(bytes));
    ASSERT_EQ(zorv::rt::memset(a.get(), 3, bytes), zorv::rt::Error::Success);
    ASSERT_EQ(zorv::rt::memset(b.get(), 5, bytes), zorv::rt::Error::Success);
    std::vector<float> u(bytes, kUnwritten), v(bytes, kUnwritten);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        const std::size_t live = zorv::rt::liveDeviceAllocations();
        EXPECT_EQ(zorv_calcOpticalFlowHS_8u_C1(a.as<Zorv8u>(), b.as<Zorv8u>(), c.w, c.h, u.data(), v.data(), false,
                                               1.0f, 4, nullptr),
                  c.want);
        EXPECT_EQ(zorv::rt::liveDeviceAllocations(), live);
    }
    Zorv8u* const A = a.as<Zorv8u>();
    EXPECT_EQ(zorv_calcOpticalFlowHS_8u_C1(nullptr, A, 16, 16, u.data(), v.data(), false, 1.0f, 1, nullptr),
              ZORV_NULL_POINTER_ERROR);
    EXPECT_EQ(zorv_calcOpticalFlowHS_8u_C1(A, nullptr, 16, 16, u.data(), v.data(), false, 1.0f, 1, nullptr),
              ZORV_NULL_POINTER_ERROR);
    EXPECT_EQ(zorv_calcOpticalFlowHS_8u_C1(A, A, 16, 16, nullptr, v.data(), false, 1.0f, 1, nullptr),
              ZORV_NULL_POINTER_ERROR);
    EXPECT_EQ(zorv_calcOpticalFlowHS_8u_C1(A, A, 16, 16, u.data(), nullptr, false, 1.0f, 1, nullptr),
              ZORV_NULL_POINTER_ERROR);
    EXPECT_EQ(zorv_calcOpticalFlowHS_8u_C1(nullptr, A, 15, 16, u.data(), v.data(), false, 1.0f, 1, nullptr),
              ZORV_SIZE_ERROR);
}

// ---------------------------------------------------------------- against the host model

struct ModelCase {
    int w, h;
    int pitch;   // 0: the library's pitch (rows padded unless w is a multiple of 64)
    float lambda;
    int iterations;
    bool ownStream;
};

TEST_F(HornSchunck, MatchesThePerPixelIterationExactly) {
    const ModelCase cases[] = {
        {17, 17, 0, 1.0f, 1, false},     {17, 17, 0, 0.25f, 25, false},  {31, 9, 0, 7.5f, 3, true},
        {97, 61, 0, 1.0f, 12, false},    {97, 61, 97 + 37, 2.0f, 6, true},
        {64, 5, 64, 0.5f, 9, false},   // rows already packed: read in place
        {16, 16, 16, 3.0f, 40, false},   {256, 1, 0, 1.0f, 4, false},  {1, 300, 0, 1.0f, 4, true},
    };
    unsigned seed = 10;
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " pitch " + std::to_string(c.pitch) +
                     " lambda " + std::to_string(c.lambda) + " iterations " + std::to_string(c.iterations));
        // Random texture and a mild change, plus a pair of unrelated frames.
        const Frame A = randomFrame(c.w, c.h, ++seed);
        const Frame pairs[2][2] = {{A, perturbed(A, 6, ++seed)}, {A, randomFrame(c.w, c.h, ++seed)}};
        for (const auto& p : pairs) {
            const ZorvStream stream(c.ownStream);
            ZorvImage a, b;
            makeFrame(a, c.w, c.h, Frame(p[0].size(), 0), c.pitch);
            makeFrame(b, c.w, c.h, Frame(p[1].size(), 0), c.pitch);
            // Frames arrive on the call's stream, queued ahead of the flow.
            ASSERT_EQ(a.upload(p[0].data(), c.w, stream), ZORV_SUCCESS);
            ASSERT_EQ(b.upload(p[1].data(), c.w, stream), ZORV_SUCCESS);
            Flow f;
            ASSERT_EQ(runFlow(a, b, f, c.lambda, c.iterations, stream), ZORV_SUCCESS);
            expectSameFlow(f, modelFlow(p[0], p[1], c.w, c.h, c.lambda, c.iterations), c.w, "flow");
        }
    }
}

// A frame wider than 16 bits: the lower neighbours are one full row on.
TEST_F(HornSchunck, FrameWiderThan65535KeepsItsLowerNeighbours) {
    const int w = 70001, h = 3;
    const Frame A = randomFrame(w, h, 77), B = perturbed(A, 9, 78);
    ZorvImage a, b;
    makeFrame(a, w, h, A);
    makeFrame(b, w, h, B);
    Flow f;
    ASSERT_EQ(runFlow(a, b, f, 1.5f, 5, ZorvStream()), ZORV_SUCCESS);
    expectSameFlow(f, modelFlow(A, B, w, h, 1.5f, 5), w, "wide flow");
}

// ---------------------------------------------------------------- scenes with a known motion

// A ramp moving along its own gradient.  The derivative sums are exact
// multiples of 4 (slope s per pixel gives Ex = s, or Ey = s; a move d with
// s d integral gives Et = -s d), so from zero the iteration follows
//   flow_k = d (1 - q^k),  q = lambda^2 / (lambda^2 + s^2),
// along the ramp and stays exactly 0 across it.  Each round adds a few
// roundings of size 2^-24 |d|; the round is a contraction by q (at most 0.9
// here), so the accumulated error stays below 10 x 5 x 2^-24 |d| < 5e-6 |d|.
struct RampCase {
    bool vertical;
    int slope;      // grey levels per pixel
    float move;     // pixels per frame, slope * move integral
    float lambda;
    int iterations;
};

TEST_F(HornSchunck, RampMovedAlongItsGradientFollowsTheClosedForm) {
    const RampCase cases[] = {
        {false, 1, 1.0f, 1.0f, 1},   {false, 1, 1.0f, 1.0f, 30},   {false, 4, 0.5f, 1.0f, 8},
        {false, 8, -0.25f, 3.0f, 5}, {false, 1, -2.0f, 0.5f, 12},  {false, 2, 1.5f, 3.0f, 60},
        {true, 2, 1.5f, 1.0f, 6},    {true, 4, -0.75f, 2.0f, 20},  {true, 1, 1.0f, 3.0f, 3},
    };
    for (const RampCase& c : cases) {
        SCOPED_TRACE(std::string(c.vertical ? "vertical" : "horizontal") + " slope " + std::to_string(c.slope) +
                     " move " + std::to_string(c.move) + " lambda " + std::to_string(c.lambda) + " iterations " +
                     std::to_string(c.iterations));
        const int w = c.vertical ? 13 : 25, h = c.vertical ? 23 : 11;
        const int shift = static_cast<int>(std::lround(c.slope * c.move));
        Frame A(static_cast<std::size_t>(w) * h), B(A.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int value = 40 + c.slope * (c.vertical ? y : x);
                A[y * w + x] = static_cast<Zorv8u>(value);
                B[y * w + x] = static_cast<Zorv8u>(value - shift);   // B(p) = A(p - move)
            }
        ZorvImage a, b;
        makeFrame(a, w, h, A);
        makeFrame(b, w, h, B);
        Flow f;
        ASSERT_EQ(runFlow(a, b, f, c.lambda, c.iterations, ZorvStream()), ZORV_SUCCESS);
        const double q = double(c.lambda) * c.lambda / (double(c.lambda) * c.lambda + double(c.slope) * c.slope);
        const double along = c.move * (1.0 - std::pow(q, c.iterations));
        const double tol = 5e-6 * std::fabs(c.move) + 1e-7;
        for (int y = 0; y + 1 < h; ++y)
            for (int x = 0; x + 1 < w; ++x) {   // the cube lies inside the frame
                const float u = f.u[y * w + x], v = f.v[y * w + x];
                ASSERT_NEAR(c.vertical ? v : u, along, tol) << "at (" << x << ", " << y << ")";
                ASSERT_EQ(c.vertical ? u : v, 0.0f) << "at (" << x << ", " << y << ")";
            }
        // Rightward and downward moves give positive flow.
        EXPECT_EQ((c.vertical ? f.v[0] : f.u[0]) > 0, c.move > 0);
    }
}

// A smooth grating of period 24 (vertical bars), moved right by a fraction
// of a pixel, after enough rounds for the iteration to settle (q^k below
// 1e-20).  The settled flow is -Et / Ex.  Against the exact cube averages
// Sx, St of the unquantised pattern, each integer derivative is off by less
// than 2 (rounding the samples to 8 bits moves each average by at most 1,
// truncating the sum by less than 1 more), so
//   |u - d| <= (|St + d Sx| + 2 + 2 |d|) / |Ex|,
// where St + d Sx is the curvature error of the cube, computed here from the
// pattern itself.  Pixels with |Ex| >= 8 are checked, every pixel lies on
// the grating (v stays 0).
TEST_F(HornSchunck, SmoothGratingMovedBySubPixelAmounts) {
    const int w = 61, h = 7;
    const double period = 24.0, amp = 120.0, pi = 3.14159265358979323846;
    for (const double d : {0.5, 0.25, -0.4, 1.0}) {
        SCOPED_TRACE("move " + std::to_string(d));
        auto pattern = [&](double x) { return 128.0 + amp * std::sin(2.0 * pi * x / period); };
        Frame A(static_cast<std::size_t>(w) * h), B(A.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                A[y * w + x] = static_cast<Zorv8u>(std::lround(pattern(x)));
                B[y * w + x] = static_cast<Zorv8u>(std::lround(pattern(x - d)));
            }
        ZorvImage a, b;
        makeFrame(a, w, h, A);
        makeFrame(b, w, h, B);
        Flow f;
        ASSERT_EQ(runFlow(a, b, f, 1.0f, 20, ZorvStream()), ZORV_SUCCESS);
        int checked = 0;
        for (int y = 0; y + 1 < h; ++y)
            for (int x = 0; x + 1 < w; ++x) {
                const int i = y * w + x;
                const int sx = (A[i + 1] - A[i]) * 2 + (B[i + 1] - B[i]) * 2;   // rows are equal
                const int Ex = sx / 4;
                ASSERT_EQ(f.v[i], 0.0f);
                if (std::abs(Ex) < 8) continue;
                const double Sx = (pattern(x + 1) - pattern(x) + pattern(x + 1 - d) - pattern(x - d)) / 2.0;
                const double St = (pattern(x - d) - pattern(x) + pattern(x + 1 - d) - pattern(x + 1)) / 2.0;
                const double bound = (std::fabs(St + d * Sx) + 2.0 + 2.0 * std::fabs(d)) / std::abs(Ex);
                ASSERT_NEAR(f.u[i], d, bound) << "at (" << x << ", " << y << ")";
                ++checked;
            }
        EXPECT_GT(checked, w * (h - 1) / 3);
    }
}

// ---------------------------------------------------------------- documented edges

TEST_F(HornSchunck, NoIterationsGiveZeroFlow) {
    ZorvImage a, b;
    makeFrame(a, 17, 19, randomFrame(17, 19, 5));
    makeFrame(b, 17, 19, randomFrame(17, 19, 6));
    for (const int iterations : {0, -1, -1000}) {
        Flow f;
        ASSERT_EQ(runFlow(a, b, f, 1.0f, iterations, ZorvStream()), ZORV_SUCCESS);
        for (std::size_t i = 0; i < f.u.size(); ++i) ASSERT_TRUE(f.u[i] == 0.0f && f.v[i] == 0.0f) << i;
    }
}

TEST_F(HornSchunck, IdenticalFramesGiveZeroFlow) {
    const Frame A = randomFrame(23, 13, 8);
    ZorvImage a, b;
    makeFrame(a, 23, 13, A);
    makeFrame(b, 23, 13, A, 23 + 9);
    for (const float lambda : {0.1f, 1.0f, 50.0f}) {
        Flow f;
        ASSERT_EQ(runFlow(a, b, f, lambda, 17, ZorvStream()), ZORV_SUCCESS);
        for (std::size_t i = 0; i < f.u.size(); ++i) ASSERT_TRUE(f.u[i] == 0.0f && f.v[i] == 0.0f) << i;
    }
}

// lambda 0 over a flat, unchanged frame: where the whole cube lies in the
// frame every derivative is 0, so D is 0 and 0 times an infinite reciprocal
// is NaN.  The cubes that reach past the last pixel read 0 there, which
// gives them a gradient and Et 0: their flow stays 0.
TEST_F(HornSchunck, ZeroLambdaOnAFlatRegionGivesNaN) {
    const int w = 19, h = 15;
    const Frame A(static_cast<std::size_t>(w) * h, 100);
    ZorvImage a, b;
    makeFrame(a, w, h, A);
    makeFrame(b, w, h, A);
    Flow f;
    ASSERT_EQ(runFlow(a, b, f, 0.0f, 1, ZorvStream()), ZORV_SUCCESS);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int i = y * w + x;
            if (i + w + 1 < w * h) {
                ASSERT_TRUE(std::isnan(f.u[i]) && std::isnan(f.v[i])) << "at (" << x << ", " << y << ")";
            } else {
                ASSERT_TRUE(f.u[i] == 0.0f && f.v[i] == 0.0f) << "at (" << x << ", " << y << ")";
            }
        }
}

TEST_F(HornSchunck, UsePreviousChangesNothing) {
    const Frame A = randomFrame(29, 11, 20);
    ZorvImage a, b;
    makeFrame(a, 29, 11, A);
    makeFrame(b, 29, 11, perturbed(A, 10, 21));
    Flow off, on;
    const ZorvStream stream(true);
    ASSERT_EQ(runFlow(a, b, off, 1.0f, 7, stream, false), ZORV_SUCCESS);
    ASSERT_EQ(runFlow(a, b, on, 1.0f, 7, stream, true), ZORV_SUCCESS);
    expectSameFlow(on, off, 29, "usePrevious");
    // Starting again from flow left in the arrays changes nothing either.
    ASSERT_EQ(cv::opticalFlowHS(a, b, on.u.data(), on.v.data(), true, 1.0f, 7, stream), ZORV_SUCCESS);
    expectSameFlow(on, off, 29, "second call");
}

// ---------------------------------------------------------------- device failures

struct FaultCase {
    const char* name;
    bool padded;   // frames with padded rows are packed first
    zorv::rt::Fault kind;
    int skip;
    ZorvStatus want;
};

TEST_F(HornSchunck, FailedDeviceStepsAreReportedAndLeaveNothingBehind) {
    using zorv::rt::Fault;
    const FaultCase cases[] = {
        {"flow buffers", false, Fault::Alloc, 0, ZORV_MEM_ALLOC_ERR},   // u and v share one allocation
        {"copy of u", false, Fault::Copy, 0, ZORV_MEMCPY_D2H_ERROR},
        {"copy of v", false, Fault::Copy, 1, ZORV_MEMCPY_D2H_ERROR},
        {"packed previous", true, Fault::Alloc, 0, ZORV_MEM_ALLOC_ERR},
        {"packed next", true, Fault::Alloc, 1, ZORV_MEM_ALLOC_ERR},
        {"flow buffer after packing", true, Fault::Alloc, 2, ZORV_MEM_ALLOC_ERR},
        {"packing previous", true, Fault::Copy, 0, ZORV_MEMCPY_D2D_ERROR},
        {"packing next", true, Fault::Copy, 1, ZORV_MEMCPY_D2D_ERROR},
        {"copy of u after packing", true, Fault::Copy, 2, ZORV_MEMCPY_D2H_ERROR},
        {"copy of v after packing", true, Fault::Copy, 3, ZORV_MEMCPY_D2H_ERROR},
    };
    const int w = 32, h = 12;
    const Frame A = randomFrame(w, h, 30), B = perturbed(A, 5, 31);
    const Flow want = modelFlow(A, B, w, h, 1.0f, 4);
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        ZorvImage a, b;
        makeFrame(a, w, h, A, c.padded ? 0 : w);
        makeFrame(b, w, h, B, c.padded ? 0 : w);
        ASSERT_EQ(a.pitch() != w, c.padded);
        const ZorvStream stream(true);
        const std::size_t live = zorv::rt::liveDeviceAllocations();
        zorv::rt::injectFault(c.kind, c.skip);
        Flow f;
        EXPECT_EQ(runFlow(a, b, f, 1.0f, 4, stream), c.want);
        zorv::rt::clearFaults();
        stream.sync();
        EXPECT_EQ(zorv::rt::liveDeviceAllocations(), live);
        // The next call is unaffected.
        ASSERT_EQ(runFlow(a, b, f, 1.0f, 4, stream), ZORV_SUCCESS);
        expectSameFlow(f, want, w, "after the failure");
    }
}

}  // namespace
