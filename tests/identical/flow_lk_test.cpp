// Dense Lucas-Kanade flow: the CPU backend's body (a row's pixels in vector
// lanes, each leaving the iteration on its own) against one generic thread
// per pixel, on textured frames with flat patches and noise, moved by a
// small and by a large shift (displaced reads clamped at the borders, flow
// components reported as 0), for odd sizes, explicit pitches, several
// levels, windows, iteration counts and thresholds, and levels too narrow
// for a group of lanes.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cu/ComputerVision/opticalFlowLKRows_cpu.h"
#include "identical.h"
#include "zorvcv.h"

namespace {

using namespace identical;

struct LKCase {
    int width, height, pitch;   // pitch 0: the allocator's
    int levels, winW, winH, iterations;
    float threshold;
    float shiftX, shiftY;
};
// A number in a test name: '.' as 'p', '-' as 'm' (1.6 -> 1p6, -0.7 -> m0p7).
std::string numberName(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    std::string out;
    for (const char* c = text; *c; ++c) out += *c == '.' ? 'p' : (*c == '-' ? 'm' : *c);
    return out;
}
std::string lkName(const ::testing::TestParamInfo<LKCase>& i) {
    const LKCase& c = i.param;
    return std::to_string(c.width) + "x" + std::to_string(c.height) + (c.pitch ? "p" + std::to_string(c.pitch) : "") +
           "_levels" + std::to_string(c.levels) + "_win" + std::to_string(c.winW) + "x" + std::to_string(c.winH) +
           "_it" + std::to_string(c.iterations) + "_thr" + numberName(c.threshold) + "_shift" +
           numberName(c.shiftX) + "_" + numberName(c.shiftY);
}
// Test listings show the case, as its name does.
void PrintTo(const LKCase& c, std::ostream* os) { *os << lkName(::testing::TestParamInfo<LKCase>(c, 0)); }
const LKCase kLKCases[] = {
    {97, 61, 0, 0, 2, 2, 5, 0.01f, 1.6f, -0.7f},      {97, 61, 160, 1, 2, 2, 5, 0.f, 1.6f, -0.7f},
    {161, 83, 0, 2, 2, 2, 5, 0.01f, 6.5f, 3.2f},      {161, 83, 224, 2, 3, 1, 20, 0.001f, -2.3f, 4.1f},
    {641, 37, 0, 1, 4, 2, 7, 0.05f, 1.2f, 0.4f},      {200, 120, 0, 3, 7, 7, 10, 0.01f, 9.f, -5.f},
    {97, 61, 0, 0, 0, 0, 3, 0.01f, 0.8f, 0.3f},       {97, 61, 0, 1, 2, 2, 0, 0.01f, 1.6f, -0.7f},
    {97, 61, 0, 0, 2, 2, 1, 0.01f, 1.6f, -0.7f},      {19, 13, 0, 0, 2, 2, 5, 0.01f, 1.6f, -0.7f},
    {20, 13, 0, 0, 2, 1, 5, 0.01f, 1.6f, -0.7f},      {21, 9, 96, 0, 2, 1, 5, 0.01f, -1.6f, 0.7f},
    {1920 / 8 + 3, 1080 / 8 + 1, 0, 2, 2, 2, 5, 0.01f, 1.6f, -0.7f},
    // Levels whose refined region is exactly one group of 32 lanes, or one pixel short of it.
    {36, 20, 0, 0, 2, 2, 5, 0.01f, 1.6f, -0.7f},      {35, 20, 0, 0, 2, 2, 5, 0.01f, 1.6f, -0.7f},
    {34, 20, 64, 0, 1, 2, 5, 0.01f, -0.6f, 1.7f},
};

// A textured scene: random samples smoothed three times by a 3 x 3 mean
// (so Lucas-Kanade's steps move), a flat patch (no gradient: the structure
// tensor is zero there) and the scene sampled at (x - sx, y - sy) with
// bilinear weights plus a little noise for the second frame.
std::vector<Zorv8u> textured(int w, int h, float sx, float sy, unsigned seed) {
    const int pad = 16;
    const int bw = w + 2 * pad, bh = h + 2 * pad;
    std::vector<float> base = zorvtest::randomSamples<float>(static_cast<std::size_t>(bw) * bh, 0, 255, 77);
    for (int pass = 0; pass < 3; ++pass) {
        std::vector<float> next(base.size());
        for (int y = 0; y < bh; ++y)
            for (int x = 0; x < bw; ++x) {
                float s = 0.f;
                int n = 0;
                for (int j = -1; j <= 1; ++j)
                    for (int i = -1; i <= 1; ++i) {
                        const int xx = x + i, yy = y + j;
                        if (xx < 0 || yy < 0 || xx >= bw || yy >= bh) continue;
                        s += base[static_cast<std::size_t>(yy) * bw + xx];
                        ++n;
                    }
                next[static_cast<std::size_t>(y) * bw + x] = s / n;
            }
        base.swap(next);
    }
    const std::vector<float> noise = zorvtest::randomSamples<float>(static_cast<std::size_t>(w) * h, -2, 2, seed);
    std::vector<Zorv8u> px(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float fx = x - sx + pad, fy = y - sy + pad;
            fx = fx < 0 ? 0 : (fx > bw - 2 ? bw - 2 : fx);
            fy = fy < 0 ? 0 : (fy > bh - 2 ? bh - 2 : fy);
            const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
            const float a = fx - ix, b = fy - iy;
            auto at = [&](int xx, int yy) { return base[static_cast<std::size_t>(yy) * bw + xx]; };
            float v = (1 - a) * (1 - b) * at(ix, iy) + a * (1 - b) * at(ix + 1, iy) + (1 - a) * b * at(ix, iy + 1) +
                      a * b * at(ix + 1, iy + 1);
            if (x > w / 2 && x < w / 2 + 9 && y > h / 3 && y < h / 3 + 7) v = 140.f;   // flat patch
            v = (v - 128.f) * 4.f + 128.f + noise[static_cast<std::size_t>(y) * w + x];
            px[static_cast<std::size_t>(y) * w + x] = static_cast<Zorv8u>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    return px;
}

ZorvImage frameOf(const LKCase& c, const std::vector<Zorv8u>& px) {
    ZorvImage img;
    const ZorvStatus st =
        c.pitch ? img.create(c.width, c.height, c.pitch, 8, 1) : img.create(c.width, c.height, ZORV_8UC1);
    EXPECT_EQ(ZORV_SUCCESS, st);
    zorvtest::put(img, px.data());
    return img;
}

struct FlowLK : Specialised, ::testing::WithParamInterface<LKCase> {};

// The forms of the rows that run here: the texels taken once per window
// (where neighbouring taps share them), with a row's products of weights
// formed once (where the columns' weights are equal) or tap by tap; the
// texels taken tap by tap by byte permutes; the compiler's loop.
struct TapForm {
    bool permutes, shared, rowWeights;
    const char* name;
};
const TapForm kTapForms[] = {{true, true, true, "texels once per window, weights once per row"},
                             {true, true, false, "texels once per window"},
                             {true, false, false, "byte permutes tap by tap"},
                             {false, false, false, "compiler's loop"}};
void setTapForm(const TapForm& f) {
    zorv::cvcpu::lucasKanadePermutes().store(f.permutes);
    zorv::cvcpu::lucasKanadeSharedTexels().store(f.shared);
    zorv::cvcpu::lucasKanadeRowWeights().store(f.rowWeights);
}
void resetTapForm() { setTapForm(kTapForms[0]); }

// Flow of both drivers with the specialisations on (pass 0) and off, the
// texels of the displaced reads taken by byte permutes (where the processor
// has them) and by the compiler's loop.
TEST_P(FlowLK, MatchesTheGenericKernel) {
    const LKCase& c = GetParam();
    ZorvImage a = frameOf(c, textured(c.width, c.height, 0.f, 0.f, 5));
    ZorvImage b = frameOf(c, textured(c.width, c.height, c.shiftX, c.shiftY, 6));
    const std::size_t n = static_cast<std::size_t>(c.width) * c.height;
    const ZorvTrackingCriteria crit(c.levels, ZorvSize(c.winW, c.winH), c.iterations, 0.f, c.threshold, 0.5f);
    for (int run = 0; run < 8; ++run) {
        const int driver = run % 2;
        const TapForm& form = kTapForms[run / 2];
        setTapForm(form);
        SCOPED_TRACE(form.name);
        SCOPED_TRACE(driver == 0 ? "opticalFlowPyrLKDense" : "zorv_opticalFlowPyramidLK2");
        std::vector<float> fx[2], fy[2];
        for (int pass = 0; pass < 2; ++pass) {
            rt::cpu::setSpecialisedKernels(pass == 0);
            fx[pass].assign(n, -1.f);
            fy[pass].assign(n, -1.f);
            ZorvStream s;
            const ZorvStatus st =
                driver == 0 ? zorv::computerVision::opticalFlowPyrLKDense(a, b, fx[pass].data(), fy[pass].data(),
                                                                          crit, s)
                            : zorv_opticalFlowPyramidLK2(a, b, fx[pass].data(), fy[pass].data(), crit.windowSize,
                                                         c.levels, 0.5f, c.iterations, c.threshold, __zorvStream(s));
            ASSERT_EQ(ZORV_SUCCESS, st);
        }
        rt::cpu::setSpecialisedKernels(true);
        long firstX = -1, firstY = -1, moved = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (firstX < 0 && std::memcmp(&fx[0][i], &fx[1][i], sizeof(float)) != 0) firstX = static_cast<long>(i);
            if (firstY < 0 && std::memcmp(&fy[0][i], &fy[1][i], sizeof(float)) != 0) firstY = static_cast<long>(i);
            moved += fx[1][i] != 0.f;
        }
        resetTapForm();
        EXPECT_EQ(-1, firstX) << "x flow differs first at pixel " << firstX;
        EXPECT_EQ(-1, firstY) << "y flow differs first at pixel " << firstY;
        if (c.iterations > 0 && c.winW > 0) {
            EXPECT_GT(moved, static_cast<long>(n / 8)) << "too few pixels moved for the comparison to mean much";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FlowLK, ::testing::ValuesIn(kLKCases), lkName);

}  // namespace

// One level of the dense flow, refined from the guesses in Gx and Gy.
ZorvStatus _calcOpticalFlowLK2(Zorv8u* prevImg, Zorv8u* nextImg, int width, int height, int pitch, float* Gx,
                               float* Gy, int flow_pitch, const ZorvSize& windowSize, int iterations,
                               Zorv32f errorThreshold, zorvStream_t stream);

namespace {

// One level refined from tiny negative guesses of many magnitudes.  Where a
// window's displaced coordinates cross a power of two (columns and rows 8 to
// 512 here), x + g rounds to a coarser step on one side than on the other,
// so the texel columns (or rows) of neighbouring taps can be two apart and
// the taps no longer share texels: those groups must take their texels tap
// by tap.
TEST_F(FlowLK, TinyGuessesAcrossPowersOfTwo) {
    const int width = 600, height = 80;
    const LKCase c{width, height, 0, 0, 2, 2, 3, 0.f, 0.f, 0.f};
    ZorvImage a = frameOf(c, textured(width, height, 0.f, 0.f, 7));
    ZorvImage b = frameOf(c, textured(width, height, 0.3f, -0.2f, 8));
    const std::size_t n = static_cast<std::size_t>(width) * height;
    const std::vector<float> m = zorvtest::randomSamples<float>(2 * n, 1.f, 2.f, 9);
    const std::vector<float> e = zorvtest::randomSamples<float>(2 * n, 10.f, 26.f, 10);
    std::vector<float> guess(2 * n);
    for (std::size_t i = 0; i < 2 * n; ++i) guess[i] = -std::ldexp(m[i], -static_cast<int>(e[i]));
    for (const TapForm& form : kTapForms) {
        setTapForm(form);
        SCOPED_TRACE(form.name);
        std::vector<float> fx[2], fy[2];
        for (int pass = 0; pass < 2; ++pass) {
            rt::cpu::setSpecialisedKernels(pass == 0);
            ZorvImage gx(width, height, ZORV_32FC1), gy(width, height, ZORV_32FC1);
            zorvtest::put(gx, guess.data());
            zorvtest::put(gy, guess.data() + n);
            ZorvStream s;
            ASSERT_EQ(ZORV_SUCCESS, _calcOpticalFlowLK2(a.ptr<Zorv8u>(), b.ptr<Zorv8u>(), width, height, a.pitch(),
                                                        gx.ptr<float>(), gy.ptr<float>(), gx.pitch(),
                                                        ZorvSize(c.winW, c.winH), c.iterations, c.threshold,
                                                        __zorvStream(s)));
            s.sync();
            fx[pass] = zorvtest::get<float>(gx);
            fy[pass] = zorvtest::get<float>(gy);
        }
        rt::cpu::setSpecialisedKernels(true);
        resetTapForm();
        long firstX = -1, firstY = -1;
        for (std::size_t i = 0; i < n && (firstX < 0 || firstY < 0); ++i) {
            if (firstX < 0 && std::memcmp(&fx[0][i], &fx[1][i], sizeof(float)) != 0) firstX = static_cast<long>(i);
            if (firstY < 0 && std::memcmp(&fy[0][i], &fy[1][i], sizeof(float)) != 0) firstY = static_cast<long>(i);
        }
        EXPECT_EQ(-1, firstX) << "x flow differs first at pixel " << firstX;
        EXPECT_EQ(-1, firstY) << "y flow differs first at pixel " << firstY;
    }
}

}  // namespace
