// The Haar wavelet and its inverse against closed-form host implementations
// (the coefficient formulas and the store rule), on one and three channels,
// odd half sizes and explicit pitches; the round trip; argument checks and
// failures of the temporaries and copies.
#include <array>
#include <cmath>

#include "transformsTest.h"

using trtest::it::haarFwd;
using trtest::it::haarInv;
using zorv::rt::Fault;

namespace {

// The store rule: truncation toward zero, negative values 0, above 255 255.
Zorv8u store(double v) { return v <= 0 ? 0 : v >= 255 ? 255 : static_cast<Zorv8u>(v); }

struct Planes {
    std::array<std::vector<Zorv8u>, 4> q;   // approximation, DetailX, DetailY, DetailXY
};

// The coefficients of every 2 x 2 block, per channel.  All sums of four
// bytes divided by 4 are exact in float as in double, so the kernels' two
// halvings give these values exactly.
Planes hostForward(const std::vector<Zorv8u>& p, int W, int H, int ch) {
    const int w = W / 2, h = H / 2;
    Planes r;
    for (auto& q : r.q) q.assign(static_cast<std::size_t>(w) * h * ch, 0);
    auto at = [&](int x, int y, int c) { return double(p[(static_cast<std::size_t>(y) * W + x) * ch + c]); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < ch; ++c) {
                const double p00 = at(2 * x, 2 * y, c), p01 = at(2 * x + 1, 2 * y, c), p10 = at(2 * x, 2 * y + 1, c),
                             p11 = at(2 * x + 1, 2 * y + 1, c);
                const std::size_t i = (static_cast<std::size_t>(y) * w + x) * ch + c;
                r.q[0][i] = store((p00 + p01 + p10 + p11) / 4);
                r.q[1][i] = store((p00 - p01 + p10 - p11) / 4);
                r.q[2][i] = store((p00 + p01 - p10 - p11) / 4);
                r.q[3][i] = store((p00 - p01 - p10 + p11) / 4);
            }
    return r;
}

// The inverse: integer sums, exact in float.
std::vector<Zorv8u> hostInverse(const Planes& in, int w, int h, int ch) {
    std::vector<Zorv8u> out(static_cast<std::size_t>(4) * w * h * ch);
    const int W = 2 * w;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < ch; ++c) {
                const std::size_t i = (static_cast<std::size_t>(y) * w + x) * ch + c;
                const double A = in.q[0][i], X = in.q[1][i], Y = in.q[2][i], Z = in.q[3][i];
                auto o = [&](int px, int py) -> Zorv8u& { return out[(static_cast<std::size_t>(py) * W + px) * ch + c]; };
                o(2 * x, 2 * y) = store(A + X + Y + Z);
                o(2 * x + 1, 2 * y) = store(A - X + Y - Z);
                o(2 * x, 2 * y + 1) = store(A + X - Y - Z);
                o(2 * x + 1, 2 * y + 1) = store(A - X - Y + Z);
            }
    return out;
}

struct HaarCase {
    int w, h;       // size of the image being decomposed
    int channels;
    int extra[5];   // explicit pitch padding: source (or destination), then the four quadrant images
};

void PrintTo(const HaarCase& c, std::ostream* os) {
    *os << c.w << "x" << c.h << " c" << c.channels << " padding " << c.extra[0] << "," << c.extra[1] << ","
        << c.extra[2] << "," << c.extra[3] << "," << c.extra[4];
}

std::string haarName(const ::testing::TestParamInfo<HaarCase>& i) {
    bool pitched = false;
    for (int e : i.param.extra) pitched = pitched || e > 0;
    return std::to_string(i.param.w) + "x" + std::to_string(i.param.h) + "c" + std::to_string(i.param.channels) +
           (pitched ? "_pitched" : "");
}

ZorvType byteType(int ch) { return ch == 1 ? ZORV_8UC1 : ZORV_8UC3; }

class HaarSizes : public ::testing::TestWithParam<HaarCase> {};

TEST_P(HaarSizes, ForwardMatchesTheCoefficientFormulas) {
    const HaarCase k = GetParam();
    ZorvImage src;
    std::array<ZorvImage, 4> out;
    trtest::makeImage(src, k.w, k.h, byteType(k.channels), k.extra[0]);
    for (int i = 0; i < 4; ++i)
        if (k.extra[i + 1] > 0) trtest::makeImage(out[i], k.w / 2, k.h / 2, byteType(k.channels), k.extra[i + 1]);
    const std::vector<Zorv8u> px =
        trtest::randomBytes(static_cast<std::size_t>(k.w) * k.h * k.channels, 100 + k.w + k.channels);
    zorvtest::put(src, px.data());
    ZorvStream stream(true);
    ASSERT_EQ(haarFwd(src, out[0], out[1], out[2], out[3], stream), ZORV_SUCCESS);
    EXPECT_EQ(zorv::rt::cpu::pendingWork(), 0u) << "haarFwd returns with its outputs complete";
    const Planes want = hostForward(px, k.w, k.h, k.channels);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(out[i].type(), byteType(k.channels));
        ASSERT_EQ(out[i].width(), k.w / 2);
        ASSERT_EQ(out[i].height(), k.h / 2);
        EXPECT_EQ(zorvtest::get<Zorv8u>(out[i]), want.q[i]) << "quadrant " << i;
        if (k.extra[i + 1] > 0) {
            EXPECT_TRUE(trtest::paddingIntact(out[i])) << "quadrant " << i;
        }
    }
}

// Random coefficients, sums above 255 and differences below 0 included.
TEST_P(HaarSizes, InverseMatchesTheReconstructionFormulas) {
    const HaarCase k = GetParam();
    const int w = k.w / 2, h = k.h / 2;
    std::array<ZorvImage, 4> in;
    Planes planes;
    for (int i = 0; i < 4; ++i) {
        trtest::makeImage(in[i], w, h, byteType(k.channels), k.extra[i + 1]);
        planes.q[i] = trtest::randomBytes(static_cast<std::size_t>(w) * h * k.channels, 7 * i + k.w, 0,
                                          i == 0 ? 255 : 128);
        zorvtest::put(in[i], planes.q[i].data());
    }
    ZorvImage dst;
    if (k.extra[0] > 0) trtest::makeImage(dst, k.w, k.h, byteType(k.channels), k.extra[0]);
    ZorvStream stream(true);
    ASSERT_EQ(haarInv(in[0], in[1], in[2], in[3], dst, stream), ZORV_SUCCESS);
    EXPECT_EQ(zorv::rt::cpu::pendingWork(), 0u) << "haarInv returns with its output complete";
    ASSERT_EQ(dst.type(), byteType(k.channels));
    ASSERT_EQ(dst.width(), k.w);
    ASSERT_EQ(dst.height(), k.h);
    EXPECT_EQ(zorvtest::get<Zorv8u>(dst), hostInverse(planes, w, h, k.channels));
    if (k.extra[0] > 0) {
        EXPECT_TRUE(trtest::paddingIntact(dst));
    }
}

// With every detail non-negative nothing is clipped, and each stored
// coefficient is its exact value (a multiple of 1/4) truncated: low by 0 to
// 3/4.  A reconstructed sample is the true one plus a signed sum of the four
// errors, so it is within 3 of the original, and (2x, 2y), which adds all
// four, is never above it.
TEST_P(HaarSizes, RoundTripIsWithinTheTruncationError) {
    const HaarCase k = GetParam();
    const std::size_t n = static_cast<std::size_t>(k.w) * k.h * k.channels;
    std::vector<Zorv8u> px = trtest::randomBytes(n, 31 + k.h, 0, 127);
    // Raise p00 of every block until no detail is negative.
    for (int y = 0; y < k.h; y += 2)
        for (int x = 0; x < k.w; x += 2)
            for (int c = 0; c < k.channels; ++c) {
                auto at = [&](int dx, int dy) -> Zorv8u& {
                    return px[(static_cast<std::size_t>(y + dy) * k.w + x + dx) * k.channels + c];
                };
                const int p01 = at(1, 0), p10 = at(0, 1), p11 = at(1, 1);
                const int need = std::max({p01 - p10 + p11, -p01 + p10 + p11, p01 + p10 - p11, int(at(0, 0))});
                at(0, 0) = static_cast<Zorv8u>(need);
            }
    ZorvImage src, back;
    std::array<ZorvImage, 4> q;
    trtest::makeImage(src, k.w, k.h, byteType(k.channels), k.extra[0]);
    zorvtest::put(src, px.data());
    ASSERT_EQ(haarFwd(src, q[0], q[1], q[2], q[3], ZorvStream()), ZORV_SUCCESS);
    ASSERT_EQ(haarInv(q[0], q[1], q[2], q[3], back, ZorvStream()), ZORV_SUCCESS);
    const std::vector<Zorv8u> got = zorvtest::get<Zorv8u>(back);
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_LE(std::abs(int(got[i]) - int(px[i])), 3) << "sample " << i;
        const std::size_t pixel = i / k.channels;
        if ((pixel % k.w) % 2 == 0 && (pixel / k.w) % 2 == 0) {
            ASSERT_LE(got[i], px[i]) << "sample " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, HaarSizes,
                         ::testing::Values(HaarCase{2, 2, 1, {0, 0, 0, 0, 0}}, HaarCase{34, 6, 1, {0, 0, 0, 0, 0}},
                                           HaarCase{34, 6, 3, {0, 0, 0, 0, 0}},
                                           HaarCase{194, 122, 1, {0, 0, 0, 0, 0}},
                                           HaarCase{194, 122, 3, {0, 0, 0, 0, 0}},
                                           HaarCase{34, 6, 3, {7, 3, 0, 70, 1}},
                                           HaarCase{36, 34, 1, {64, 0, 128, 5, 0}}),
                         haarName);

// ---------------------------------------------------------------- closed cases

TEST(Haar, TwoByTwoBlocks) {
    struct {
        Zorv8u p[4];
        Zorv8u q[4];
    } cases[] = {{{10, 20, 30, 40}, {25, 0, 0, 0}}, {{40, 30, 20, 10}, {25, 5, 10, 0}}};
    for (const auto& k : cases) {
        ZorvImage src(2, 2, ZORV_8UC1), a, x, y, z, back;
        zorvtest::put(src, k.p);
        ASSERT_EQ(haarFwd(src, a, x, y, z, ZorvStream()), ZORV_SUCCESS);
        EXPECT_EQ(zorvtest::get<Zorv8u>(a)[0], k.q[0]);
        EXPECT_EQ(zorvtest::get<Zorv8u>(x)[0], k.q[1]);
        EXPECT_EQ(zorvtest::get<Zorv8u>(y)[0], k.q[2]);
        EXPECT_EQ(zorvtest::get<Zorv8u>(z)[0], k.q[3]);
    }
    // (40, 30 / 20, 10) has no negative detail and comes back exactly.
    ZorvImage a(1, 1, ZORV_8UC1), x(1, 1, ZORV_8UC1), y(1, 1, ZORV_8UC1), z(1, 1, ZORV_8UC1), back;
    const Zorv8u va = 25, vx = 5, vy = 10, vz = 0;
    zorvtest::put(a, &va);
    zorvtest::put(x, &vx);
    zorvtest::put(y, &vy);
    zorvtest::put(z, &vz);
    ASSERT_EQ(haarInv(a, x, y, z, back, ZorvStream()), ZORV_SUCCESS);
    EXPECT_EQ(zorvtest::get<Zorv8u>(back), (std::vector<Zorv8u>{40, 30, 20, 10}));
}

TEST(Haar, ConstantImageRoundTripsExactly) {
    ZorvImage src, back;
    std::array<ZorvImage, 4> q;
    trtest::makeImage(src, 18, 10, ZORV_8UC3, 0, 173);
    ASSERT_EQ(haarFwd(src, q[0], q[1], q[2], q[3], ZorvStream()), ZORV_SUCCESS);
    for (Zorv8u v : zorvtest::get<Zorv8u>(q[0])) ASSERT_EQ(v, 173);
    for (int i = 1; i < 4; ++i)
        for (Zorv8u v : zorvtest::get<Zorv8u>(q[i])) ASSERT_EQ(v, 0);
    ASSERT_EQ(haarInv(q[0], q[1], q[2], q[3], back, ZorvStream()), ZORV_SUCCESS);
    EXPECT_EQ(zorvtest::get<Zorv8u>(back), zorvtest::get<Zorv8u>(src));
}

// A sum above 255 saturates instead of wrapping round to a dark value.
TEST(Haar, InverseSaturatesBrightSums) {
    ZorvImage a(1, 1, ZORV_8UC1), x(1, 1, ZORV_8UC1), y(1, 1, ZORV_8UC1), z(1, 1, ZORV_8UC1), back;
    const Zorv8u va = 191, vx = 63, vy = 63, vz = 0;   // the coefficients of (255, 255 / 255, 0)
    zorvtest::put(a, &va);
    zorvtest::put(x, &vx);
    zorvtest::put(y, &vy);
    zorvtest::put(z, &vz);
    ASSERT_EQ(haarInv(a, x, y, z, back, ZorvStream()), ZORV_SUCCESS);
    EXPECT_EQ(zorvtest::get<Zorv8u>(back), (std::vector<Zorv8u>{255, 191, 191, 65}));
}

// ---------------------------------------------------------------- arguments

TEST(Haar, ForwardArgumentChecks) {
    ZorvImage empty, a, x, y, z;
    EXPECT_EQ(haarFwd(empty, a, x, y, z, ZorvStream()), ZORV_IMAGE_NOT_INITIALIZED);
    ZorvImage odd(5, 4, ZORV_8UC1);
    EXPECT_EQ(haarFwd(odd, a, x, y, z, ZorvStream()), ZORV_NOT_SUPPORTED_MODE_ERROR);
    ZorvImage oddRows(4, 5, ZORV_8UC1);
    EXPECT_EQ(haarFwd(oddRows, a, x, y, z, ZorvStream()), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_FALSE(a.isInitialized() || x.isInitialized() || y.isInitialized() || z.isInitialized());

    // Unsupported type: the outputs made before the type is looked at stay.
    ZorvImage wide(8, 6, ZORV_16UC1);
    EXPECT_EQ(haarFwd(wide, a, x, y, z, ZorvStream()), ZORV_TYPE_NOT_SUPPORTED_ERROR);
    for (const ZorvImage* o : {&a, &x, &y, &z}) {
        EXPECT_EQ(o->type(), ZORV_16UC1);
        EXPECT_EQ(o->width(), 4);
        EXPECT_EQ(o->height(), 3);
    }

    // An allocated output of another size, channel count or type; checked in
    // the order approximation, DetailX, DetailY, DetailXY.
    ZorvImage src(8, 6, ZORV_8UC1);
    const struct {
        int w, h;
        ZorvType t;
    } wrong[] = {{5, 3, ZORV_8UC1}, {4, 2, ZORV_8UC1}, {4, 3, ZORV_8UC3}, {4, 3, ZORV_16UC1}, {4, 3, ZORV_8SC1}};
    for (int slot = 0; slot < 4; ++slot)
        for (const auto& k : wrong) {
            std::array<ZorvImage, 4> o;
            o[slot].create(k.w, k.h, k.t);
            EXPECT_EQ(haarFwd(src, o[0], o[1], o[2], o[3], ZorvStream()), ZORV_NOT_SUPPORTED_MODE_ERROR)
                << "slot " << slot << " type " << k.t;
            for (int j = slot + 1; j < 4; ++j) EXPECT_FALSE(o[j].isInitialized()) << "made past the failing check";
        }
}

TEST(Haar, InverseArgumentChecks) {
    ZorvImage a(4, 3, ZORV_8UC1), x(4, 3, ZORV_8UC1), y(4, 3, ZORV_8UC1), z(4, 3, ZORV_8UC1), empty;
    ZorvImage dst;
    EXPECT_EQ(haarInv(a, x, empty, z, dst, ZorvStream()), ZORV_IMAGE_NOT_INITIALIZED);
    // Details of another size or type than the approximation.
    ZorvImage small(3, 3, ZORV_8UC1), rgb(4, 3, ZORV_8UC3);
    EXPECT_EQ(haarInv(a, small, y, z, dst, ZorvStream()), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(haarInv(a, x, y, rgb, dst, ZorvStream()), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_FALSE(dst.isInitialized());
    // The destination: twice the size, else an invalid argument; the
    // approximation's type, else an unsupported mode.
    ZorvImage narrow(7, 6, ZORV_8UC1), shortRows(8, 5, ZORV_8UC1), other(8, 6, ZORV_8UC3);
    EXPECT_EQ(haarInv(a, x, y, z, narrow, ZorvStream()), ZORV_INVALID_ARG_ERROR);
    EXPECT_EQ(haarInv(a, x, y, z, shortRows, ZorvStream()), ZORV_INVALID_ARG_ERROR);
    EXPECT_EQ(haarInv(a, x, y, z, other, ZorvStream()), ZORV_NOT_SUPPORTED_MODE_ERROR);
    // An unsupported type: the destination is made first.
    ZorvImage w16(4, 3, ZORV_16UC1);
    EXPECT_EQ(haarInv(w16, w16, w16, w16, dst, ZorvStream()), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(dst.type(), ZORV_16UC1);
    EXPECT_EQ(dst.width(), 8);
    EXPECT_EQ(dst.height(), 6);
}

TEST(Haar, LowerLevelRefusesBadArguments) {
    ZorvImage src(8, 6, ZORV_8UC1), q(4, 3, ZORV_8UC1), dst(8, 6, ZORV_8UC1);
    Zorv8u* p = q.ptr<Zorv8u>();
    EXPECT_EQ(zorv_haar_8u<1>(nullptr, 8, 6, src.pitch(), p, p, p, p, q.pitch(), nullptr), ZORV_NULL_POINTER_ERROR);
    EXPECT_EQ(zorv_haar_8u<1>(src.ptr<Zorv8u>(), 1, 6, src.pitch(), p, p, p, p, q.pitch(), nullptr),
              ZORV_INVALID_ARG_ERROR);
    EXPECT_EQ(zorv_haar_8u<3>(src.ptr<Zorv8u>(), 8, 6, 8, p, p, p, p, q.pitch(), nullptr), ZORV_INVALID_ARG_ERROR);
    EXPECT_EQ(zorv_haar_inv_8u<1>(p, p, p, nullptr, 4, 3, q.pitch(), dst.ptr<Zorv8u>(), dst.pitch(), nullptr),
              ZORV_NULL_POINTER_ERROR);
    EXPECT_EQ(zorv_haar_inv_8u<3>(p, p, p, p, 4, 3, 4, dst.ptr<Zorv8u>(), dst.pitch(), nullptr),
              ZORV_INVALID_ARG_ERROR);
}

// ---------------------------------------------------------------- failures

struct HaarFault {
    const char* name;
    bool inverse;
    Fault kind;
    int skip;
    ZorvStatus want;
};

void PrintTo(const HaarFault& f, std::ostream* os) { *os << f.name; }

// The CPU backend computes the forward level in one pass without
// temporaries; these faults reach the temporaries and copies of the generic
// passes, which the device runs, so the cases run those.
class HaarFaults : public ::testing::TestWithParam<HaarFault> {
protected:
    void SetUp() override { zorv::rt::cpu::setSpecialisedKernels(false); }
    void TearDown() override {
        zorv::rt::cpu::setSpecialisedKernels(true);
        zorv::rt::clearFaults();
    }
};

// Outputs allocated beforehand, so the faults reach the temporaries and the
// copies; every temporary is released on every failing path.
TEST_P(HaarFaults, ReportsAndCleansUp) {
    const HaarFault k = GetParam();
    ZorvImage big(10, 6, ZORV_8UC3);
    std::array<ZorvImage, 4> q;
    for (auto& i : q) i.create(5, 3, ZORV_8UC3);
    const std::size_t live = zorv::rt::liveDeviceAllocations();
    zorv::rt::injectFault(k.kind, k.skip);
    const ZorvStatus s = k.inverse ? haarInv(q[0], q[1], q[2], q[3], big, ZorvStream())
                                   : haarFwd(big, q[0], q[1], q[2], q[3], ZorvStream());
    EXPECT_EQ(s, k.want);
    EXPECT_FALSE(zorv::rt::faultHit(k.kind)) << "the fault was not reached";
    if (k.kind != Fault::Free) {
        EXPECT_EQ(zorv::rt::liveDeviceAllocations(), live);
    }
    zorv::rt::deviceSynchronize();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, HaarFaults,
    ::testing::Values(HaarFault{"FwdRowBuffer", false, Fault::Alloc, 0, ZORV_MEM_ALLOC_ERR},
                      HaarFault{"FwdColumnBuffer", false, Fault::Alloc, 1, ZORV_MEM_ALLOC_ERR},
                      HaarFault{"FwdFirstCopy", false, Fault::Copy, 0, ZORV_MEMCPY_D2D_ERROR},
                      HaarFault{"FwdLastCopy", false, Fault::Copy, 3, ZORV_MEMCPY_D2D_ERROR},
                      HaarFault{"FwdFirstFree", false, Fault::Free, 0, ZORV_MEMFREE_ERR},
                      HaarFault{"FwdSecondFree", false, Fault::Free, 1, ZORV_MEMFREE_ERR},
                      HaarFault{"InvAssembly", true, Fault::Copy, 2, ZORV_MEMCPY_D2D_ERROR},
                      HaarFault{"InvRowBuffer", true, Fault::Alloc, 0, ZORV_MEM_ALLOC_ERR},
                      HaarFault{"InvFree", true, Fault::Free, 0, ZORV_MEMFREE_ERR}),
    [](const ::testing::TestParamInfo<HaarFault>& i) { return std::string(i.param.name); });

}  // namespace
