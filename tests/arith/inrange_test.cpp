// Range masks: every source type against OpenCV (one channel) or the
// any-channel rule (three channels), the conversion of the bounds to integer
// samples, the destination rules, and the CPU rows of 8-bit three-channel
// masks against the generic kernel.
#include <cmath>
#include <limits>
#include <random>

#include "arithTest.h"
#include "cu/ArithmeticLogical/inRangeRows_cpu.h"
#include "identical/identical.h"

using namespace arithtest;

namespace {

// The bounds as the kernel compares them: float unchanged; for integer
// samples truncated to an unsigned 32-bit value, low bits kept.
double asSample(ZorvType t, float v) {
    if (isFloat(t)) return v;
    double u = std::isnan(v) || v <= 0 ? 0.0 : std::trunc(static_cast<double>(v));
    if (u > 4294967295.0) u = 4294967295.0;
    const unsigned long long bits = static_cast<unsigned long long>(u);
    return static_cast<double>(t / 4 == 0 ? (bits & 0xFF) : (bits & 0xFFFF));
}

TEST(InRange, EveryTypeMatchesTheReference) {
    const ZorvType types[] = {ZORV_8UC1, ZORV_8UC3, ZORV_16UC1, ZORV_16UC3, ZORV_32FC1, ZORV_32FC3};
    for (ZorvType t : types) {
        const int ch = channelsOf(t);
        const std::vector<double> s = samples(t, 51);
        ZorvImage src = make(t, s);
        const float bounds[][2] = {{60.f, 190.5f}, {-200.5f, 300.f}, {1000.f, 40000.f}, {5.f, 4.f}, {0.f, 0.f}};
        for (const auto& b : bounds) {
            SCOPED_TRACE(typeName(t) + " [" + std::to_string(b[0]) + ", " + std::to_string(b[1]) + "]");
            ZorvImage d;
            ZorvStream stream(true);
            ASSERT_EQ(al::inRange(src, b[0], b[1], d, stream), ZORV_SUCCESS);
            ASSERT_EQ(d.type(), ZORV_8UC1);
            stream.sync();
            const double lo = asSample(t, b[0]), hi = asSample(t, b[1]);
            std::vector<double> want(static_cast<std::size_t>(W) * H);
            if (ch == 1) {
                cv::Mat m;
                cv::inRange(mat32f(s, 1), cv::Scalar(lo), cv::Scalar(hi), m);
                want = samplesOf(m);
            } else {
                for (std::size_t p = 0; p < want.size(); ++p) {
                    bool any = false;
                    for (int c = 0; c < ch; ++c) any |= lo <= s[p * ch + c] && s[p * ch + c] <= hi;
                    want[p] = any ? 255 : 0;
                }
            }
            EXPECT_EQ(firstMismatch(read(d), want), "");
        }
    }
}

TEST(InRange, BoundsOnIntegerSamples) {
    struct Case {
        ZorvType t;
        float lo, hi;
        double sample, want;
    };
    const Case cases[] = {
        {ZORV_8UC1, 100, 200, 100, 255},   {ZORV_8UC1, 100, 200, 200, 255},   {ZORV_8UC1, 100, 200, 99, 0},
        {ZORV_8UC1, 100, 200, 201, 0},     {ZORV_8UC1, 0, 256, 0, 255},       {ZORV_8UC1, 0, 256, 1, 0},
        {ZORV_8UC1, 0, 255.9f, 255, 255},  {ZORV_8UC1, 44, 300, 44, 255},     {ZORV_8UC1, 44, 300, 45, 0},
        {ZORV_16UC1, -5, 65535.9f, 0, 255}, {ZORV_16UC1, -5, 65535.9f, 65535, 255},
        {ZORV_16UC1, 0, 65536, 1, 0},      {ZORV_16UC1, 0, 1e20f, 65535, 255},
        {ZORV_8UC1, std::numeric_limits<float>::quiet_NaN(), 10, 0, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(typeName(c.t) + " " + std::to_string(c.sample) + " in [" + std::to_string(c.lo) + ", " +
                     std::to_string(c.hi) + "]");
        ZorvImage s = make(c.t, std::vector<double>(W * H, c.sample)), d;
        ASSERT_EQ(al::inRange(s, c.lo, c.hi, d, ZorvStream()), ZORV_SUCCESS);
        for (double v : read(d)) ASSERT_EQ(v, c.want);
    }
}

TEST(InRange, ThreeChannelsAndFloatEdges) {
    std::vector<double> s(W * H * 3);
    for (int p = 0; p < W * H; ++p) {
        const bool second = p % 2 == 0;
        s[3 * p] = 10;
        s[3 * p + 1] = second ? 150 : 20;
        s[3 * p + 2] = 250;
    }
    ZorvImage a = make(ZORV_8UC3, s), d;
    ASSERT_EQ(al::inRange(a, 100, 200, d, ZorvStream()), ZORV_SUCCESS);
    const std::vector<double> g = read(d);
    for (int p = 0; p < W * H; ++p) ASSERT_EQ(g[p], p % 2 == 0 ? 255 : 0);

    std::vector<double> f(W * H, 0.5);
    f[0] = std::numeric_limits<double>::quiet_NaN();
    f[1] = std::nextafter(0.5f, 1.f);
    f[2] = std::nextafter(0.5f, 0.f);
    ZorvImage x = make(ZORV_32FC1, f), m;
    ASSERT_EQ(al::inRange(x, 0.5f, 0.5f, m, ZorvStream()), ZORV_SUCCESS);
    const std::vector<double> gm = read(m);
    for (int p = 0; p < W * H; ++p) ASSERT_EQ(gm[p], p < 3 ? 0 : 255);
}

TEST(InRange, DestinationRules) {
    ZorvImage empty, d;
    EXPECT_EQ(al::inRange(empty, 0, 1, d, ZorvStream()), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_FALSE(d.isInitialized());

    ZorvImage src = make(ZORV_16UC1, samples(ZORV_16UC1, 52));
    ZorvImage wide(W + 1, H, ZORV_8UC1);
    EXPECT_EQ(al::inRange(src, 0, 1, wide, ZorvStream()), ZORV_NOT_SUPPORTED_MODE_ERROR);

    // A destination of another type: the first width bytes of each row.
    ZorvImage f(W, H, ZORV_32FC1);
    fillRaw(f, 0x77);
    ASSERT_EQ(al::inRange(src, 0, 30000, f, ZorvStream()), ZORV_SUCCESS);
    const std::vector<unsigned char> raw = rawRows(f);
    const std::vector<double> s = read(src);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < f.pitch(); ++x) {
            const unsigned char v = raw[static_cast<std::size_t>(y) * f.pitch() + x];
            if (x < W) ASSERT_EQ(v, s[y * W + x] <= 30000 ? 255 : 0);
            else ASSERT_EQ(v, 0x77);
        }

    // An unsupported type leaves the created mask behind.
    ZorvImage c4(W, H, ZORV_32FC4), m;
    EXPECT_EQ(al::inRange(c4, 0, 1, m, ZorvStream()), ZORV_TYPE_NOT_SUPPORTED_ERROR);
    EXPECT_EQ(m.type(), ZORV_8UC1);
}

// The mask would overwrite samples still to be read unless each pixel is
// one byte: only an 8-bit one-channel source may be its own destination.
TEST(InRange, InPlace) {
    for (ZorvType t : {ZORV_8UC3, ZORV_16UC1, ZORV_32FC1}) {
        const std::vector<double> s = samples(t, 53);
        ZorvImage a = make(t, s);
        EXPECT_EQ(al::inRange(a, 0, 100, a, ZorvStream()), ZORV_INPLACE_OP_NOT_SUPPORTED);
        EXPECT_EQ(read(a), s);
    }
    const std::vector<double> s = samples(ZORV_8UC1, 54);
    ZorvImage a = make(ZORV_8UC1, s);
    ASSERT_EQ(al::inRange(a, 50, 100, a, ZorvStream()), ZORV_SUCCESS);
    const std::vector<double> g = read(a);
    for (std::size_t i = 0; i < s.size(); ++i) ASSERT_EQ(g[i], s[i] >= 50 && s[i] <= 100 ? 255 : 0);
}

// A mask with its own pitch, over several blocks.
TEST(InRange, OwnPitchesSeveralBlocks) {
    const int w = 97, h = 61;
    const std::vector<double> s = samples(ZORV_32FC3, static_cast<std::size_t>(w) * h * 3, 55);
    ZorvImage a = make(ZORV_32FC3, s, w, h), d(w, h, 256, 8, 1);
    fillRaw(d, 0x5C);
    ASSERT_EQ(al::inRange(a, -100.f, 100.f, d, ZorvStream()), ZORV_SUCCESS);
    const std::vector<double> g = read(d);
    for (int p = 0; p < w * h; ++p) {
        bool any = false;
        for (int c = 0; c < 3; ++c) any |= s[p * 3 + c] >= -100 && s[p * 3 + c] <= 100;
        ASSERT_EQ(g[p], any ? 255 : 0);
    }
    EXPECT_TRUE(paddingIntact(d, 0x5C));
}

// The CPU rows of 8-bit three-channel masks (blocks of 32 pixels in AVX2
// lanes, the rest pixel by pixel) against the generic kernel: widths about
// the block size and a full row, explicit pitches on both sides (the
// source's padding holds samples inside the range, the mask's a marker),
// bounds at 0 and 255, equal, crossed (lo > hi) and converted (256 is 0,
// negatives 0), and most samples at a bound or next to one.  The whole mask
// buffer is compared, padding included.
class InRangeRows : public zorvtest::Specialised {
    void TearDown() override {
        zorv::arithmeticLogical::cpu::rangeMaskWide().store(true);
        zorvtest::Specialised::TearDown();
    }
};

// Both forms of the rows where the processor has AVX-512 VBMI: 64 pixels a
// step by byte permutes, and the AVX2 lanes.
TEST_F(InRangeRows, ThreeChannelBytesMatchTheGenericKernel) {
    struct Shape {
        int width, height, srcPitch, dstPitch;   // pitch 0: the allocator's
    };
    const Shape shapes[] = {{1, 1, 0, 0},     {31, 3, 0, 0},      {32, 2, 0, 0},       {33, 5, 0, 0},
                            {63, 2, 0, 0},    {64, 3, 0, 0},      {65, 4, 256, 0},     {95, 7, 0, 0},
                            {97, 61, 512, 256}, {641, 3, 2048, 700}, {1920, 40, 0, 0}, {1921, 2, 5800, 1937}};
    const float bounds[][2] = {{64, 192}, {0, 0}, {255, 255}, {0, 255}, {5, 4}, {255, 0}, {200, 200},
                               {-3, 17.5f}, {100, 256}, {254.9f, 1000}};
    unsigned seed = 70;
    for (const bool wide : {true, false})
        for (const Shape& sh : shapes)
            for (const auto& b : bounds) {
                zorv::arithmeticLogical::cpu::rangeMaskWide().store(wide);
                SCOPED_TRACE(std::to_string(sh.width) + "x" + std::to_string(sh.height) + " pitches " +
                             std::to_string(sh.srcPitch) + "/" + std::to_string(sh.dstPitch) + " [" +
                             std::to_string(b[0]) + ", " + std::to_string(b[1]) + "]" + (wide ? " 64" : " 32"));
                const int lo = static_cast<int>(asSample(ZORV_8UC3, b[0]));
                const int hi = static_cast<int>(asSample(ZORV_8UC3, b[1]));
                std::mt19937 gen(++seed);
                std::uniform_int_distribution<int> pick(0, 7), any(0, 255);
                const int near[] = {lo - 1, lo, lo + 1, hi - 1, hi, hi + 1, 0, 255};
                std::vector<double> s(static_cast<std::size_t>(sh.width) * sh.height * 3);
                for (double& v : s) {
                    const int k = pick(gen), n = k < 7 ? near[k] : any(gen);
                    v = n < 0 || n > 255 ? any(gen) : n;
                }
                ZorvImage src = sh.srcPitch ? ZorvImage(sh.width, sh.height, sh.srcPitch, 8, 3)
                                            : ZorvImage(sh.width, sh.height, ZORV_8UC3);
                fillRaw(src, static_cast<unsigned char>(lo <= hi ? lo : 0));
                upload(src, s);
                std::vector<unsigned char> out[2];
                for (int pass = 0; pass < 2; ++pass) {
                    zorv::rt::cpu::setSpecialisedKernels(pass == 0);
                    ZorvImage d = sh.dstPitch ? ZorvImage(sh.width, sh.height, sh.dstPitch, 8, 1)
                                              : ZorvImage(sh.width, sh.height, ZORV_8UC1);
                    fillRaw(d, 0x5C);
                    ZorvStream stream(true);
                    ASSERT_EQ(al::inRange(src, b[0], b[1], d, stream), ZORV_SUCCESS);
                    stream.sync();
                    out[pass] = rawRows(d);
                }
                zorv::rt::cpu::setSpecialisedKernels(true);
                identical::Results r;
                r.withBodies.push_back(out[0]);
                r.generic.push_back(out[1]);
                identical::expectIdentical(r);
            }
}

}  // namespace
