// Focus stacking: stacks whose sharp regions are known, the selection of an
// input by the (smoothed) stack map, the progress text, the refusals and
// the contrast clip of the stack map.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/zorvTest.h"
#include "zorvCore.h"
#include "zorvcv.h"

namespace {

namespace cvz = zorv::computerVision;

// Reach of the measure's two filters (5 + 9 pixels): beyond it from a
// region's edge, a pixel's measure sees only its own region.
constexpr int kReach = 14;

// The operation with its progress text captured (returned through text).
ZorvStatus stackQuietly(ZorvImage* images, int n, ZorvImage& sharp, const ZorvFilter& f, const ZorvStream& stream,
                        std::string* text = nullptr) {
    testing::internal::CaptureStdout();
    const ZorvStatus st = cvz::focusStack(images, n, sharp, f, stream);
    const std::string out = testing::internal::GetCapturedStdout();
    if (text) *text = out;
    return st;
}

template <typename T>
ZorvImage makeImage(int w, int h, ZorvType type, const std::vector<T>& px) {
    ZorvImage img(w, h, type);
    EXPECT_TRUE(img.isInitialized());
    zorvtest::put(img, px.data());
    return img;
}

// Input k of a stack of n vertical strips of stripW columns: strip k carries
// a random texture of amplitude amp about mid (different in each channel),
// every other strip is flat at mid, as if out of focus.
template <typename T>
std::vector<T> stripInput(int k, int n, int stripW, int h, double mid, double amp, unsigned seed) {
    const int w = n * stripW;
    std::mt19937 gen(seed + k);
    std::uniform_real_distribution<double> d(-amp, amp);
    std::vector<T> px(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const double v = x / stripW == k ? mid + d(gen) : mid;
                px[(static_cast<std::size_t>(y) * w + x) * 3 + c] = static_cast<T>(v);
            }
    return px;
}

template <typename T>
void checkKnownRegions(ZorvType type, double mid, double amp) {
    const int n = 3, stripW = 2 * kReach + 11, h = 23, w = n * stripW;
    std::vector<std::vector<T>> px;
    std::vector<ZorvImage> stack;
    for (int k = 0; k < n; ++k) {
        px.push_back(stripInput<T>(k, n, stripW, h, mid, amp, 77));
        stack.push_back(makeImage(w, h, type, px.back()));
    }
    ZorvStream stream(true);
    ZorvImage sharp;
    ASSERT_EQ(stackQuietly(stack.data(), n, sharp, ZorvFilter(), stream), ZORV_SUCCESS);
    ASSERT_EQ(sharp.type(), type);
    ASSERT_EQ(sharp.width(), w);
    ASSERT_EQ(sharp.height(), h);
    const std::vector<T> out = zorvtest::get<T>(sharp);
    int checked = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int k = x / stripW, off = x - k * stripW;
            if (off < kReach || off >= stripW - kReach) continue;
            for (int c = 0; c < 3; ++c) {
                const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 3 + c;
                ASSERT_EQ(out[i], px[k][i]) << "x " << x << " y " << y << " c " << c;
            }
            ++checked;
        }
    EXPECT_EQ(checked, n * (stripW - 2 * kReach) * h);
    // Every output sample is one of the inputs' samples at that place.
    for (std::size_t i = 0; i < out.size(); ++i)
        EXPECT_TRUE(out[i] == px[0][i] || out[i] == px[1][i] || out[i] == px[2][i]) << i;
}

// The 16-bit stack uses samples far above 255: they are copied, not scaled.
TEST(FocusStack, TakesEachRegionFromTheInputWhereItIsSharp) {
    checkKnownRegions<Zorv8u>(ZORV_8UC3, 128.0, 100.0);
    checkKnownRegions<Zorv16u>(ZORV_16UC3, 40000.0, 20000.0);
}

TEST(FocusStack, OneInputGivesItself) {
    const int w = 17, h = 3;
    const auto px = zorvtest::randomSamples<Zorv8u>(static_cast<std::size_t>(w) * h * 3, 0, 255);
    ZorvImage in = makeImage(w, h, ZORV_8UC3, px);
    std::vector<Zorv32f> avg(9, 1.0f / 9.0f);
    for (const ZorvFilter& f : {ZorvFilter(), ZorvFilter(3, 3, avg.data())}) {
        ZorvImage sharp;
        ZorvStream stream(true);
        ASSERT_EQ(stackQuietly(&in, 1, sharp, f, stream), ZORV_SUCCESS);
        EXPECT_EQ(zorvtest::get<Zorv8u>(sharp), px);
    }
}

// Input 1 is textured everywhere, the others flat at distinct levels (input
// 0 black, measure 0), so the map is 1 everywhere; a 3 x 1 filter with the
// centre coefficient s scales the map to s, which selects input round(s)
// (halves away from zero) clamped to the stack.  A 1 x 1 filter is skipped.
TEST(FocusStack, SmoothedMapSelectsTheRoundedClampedInput) {
    const int w = 33, h = 19, n = 5;
    const int levels[n] = {0, 0, 60, 120, 180};
    std::vector<ZorvImage> stack;
    std::vector<std::vector<Zorv8u>> px;
    for (int k = 0; k < n; ++k) {
        px.push_back(k == 1 ? zorvtest::randomSamples<Zorv8u>(static_cast<std::size_t>(w) * h * 3, 0, 255, 5)
                            : std::vector<Zorv8u>(static_cast<std::size_t>(w) * h * 3,
                                                  static_cast<Zorv8u>(levels[k])));
        stack.push_back(makeImage(w, h, ZORV_8UC3, px.back()));
    }
    auto run = [&](int fw, float centre) {
        std::vector<Zorv32f> coeffs(fw, 0.0f);
        coeffs[fw / 2] = centre;
        ZorvImage sharp;
        ZorvStream stream(true);
        EXPECT_EQ(stackQuietly(stack.data(), n, sharp, ZorvFilter(fw, 1, coeffs.data()), stream), ZORV_SUCCESS);
        return zorvtest::get<Zorv8u>(sharp);
    };
    // Where the texture's response crosses zero a flat input's tiny measure
    // (the filters' coefficient sums are not exactly 0 in float) may win:
    // such pixels are rare and left out below.
    const std::vector<Zorv8u> plain = run(1, 3.0f);
    std::vector<bool> textured(static_cast<std::size_t>(w) * h);
    int count = 0;
    for (std::size_t p = 0; p < textured.size(); ++p) {
        textured[p] = true;
        for (int c = 0; c < 3; ++c) textured[p] = textured[p] && plain[p * 3 + c] == px[1][p * 3 + c];
        count += textured[p];
    }
    EXPECT_GE(count, w * h * 98 / 100);
    // A filter of more coefficients than the convolution takes (529) leaves
    // the map alone.
    struct Case {
        int fw;
        float centre;
        int expected;
    } cases[] = {{3, 2.5f, 3}, {3, 1.5f, 2}, {3, -0.4f, 0}, {3, 7.0f, 4}, {3, 0.0f, 0}, {3, 1.0f, 1}, {529, 2.5f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.centre);
        const std::vector<Zorv8u> out = run(c.fw, c.centre);
        int bad = 0;
        for (std::size_t p = 0; p < textured.size(); ++p)
            for (int ch = 0; ch < 3 && textured[p]; ++ch) bad += out[p * 3 + ch] != px[c.expected][p * 3 + ch];
        EXPECT_EQ(bad, 0);
    }
}

// The counter is rewritten in place: one backspace per digit shown.
TEST(FocusStack, PrintsItsProgress) {
    const int w = 17, h = 3, n = 12;
    std::vector<ZorvImage> stack;
    for (int k = 0; k < n; ++k)
        stack.push_back(makeImage(w, h, ZORV_8UC3, std::vector<Zorv8u>(w * h * 3, static_cast<Zorv8u>(k))));
    ZorvImage sharp;
    ZorvStream stream(true);
    std::string out;
    ASSERT_EQ(stackQuietly(stack.data(), n, sharp, ZorvFilter(), stream, &out), ZORV_SUCCESS);
    std::string expected = "\nCreating stack map from image: 1";
    for (int i = 0; i < n; ++i) expected += std::string(i >= 10 ? 2 : 1, '\b') + std::to_string(i + 1);
    expected += "\nDenoising stack map..\nCreating final output from stack map..\nGenerating 8-bit Output";
    EXPECT_EQ(out, expected);
}

TEST(FocusStack, RefusesStacksItCannotMerge) {
    const int w = 17, h = 3;
    std::vector<ZorvImage> stack;
    for (int k = 0; k < 3; ++k) stack.emplace_back(w, h, ZORV_8UC3);
    stack.emplace_back(w + 1, h, ZORV_8UC3);
    ZorvStream stream(true);

    // Index 3 of another width; the output is not touched.
    {
        std::vector<ZorvImage> s = {stack[0], stack[1], stack[3], stack[2]};
        ZorvImage sharp;
        std::string out;
        EXPECT_EQ(stackQuietly(s.data(), 4, sharp, ZorvFilter(), stream, &out), ZORV_DIFFERENT_IMAGE_SIZE_ERROR);
        EXPECT_EQ(out, "Different Image Size Encountered At Index 2\n");
        EXPECT_FALSE(sharp.isInitialized());
    }
    ZorvImage gray(w, h, ZORV_8UC1), wide(w, h, ZORV_16UC3), none;
    struct Case {
        std::vector<ZorvImage> images;
        int count;
        ZorvStatus expected;
    } cases[] = {
        {{stack[0]}, 0, ZORV_SIZE_ERROR},
        {{gray, gray}, 2, ZORV_TYPE_NOT_SUPPORTED_ERROR},
        {{stack[0], wide}, 2, ZORV_NOT_SUPPORTED_MODE_ERROR},
        {{stack[0], none}, 2, ZORV_DIFFERENT_IMAGE_SIZE_ERROR},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.expected);
        ZorvImage sharp;
        EXPECT_EQ(stackQuietly(c.images.data(), c.count, sharp, ZorvFilter(), stream), c.expected);
        EXPECT_FALSE(sharp.isInitialized());
    }
    // An input with a pitch of its own (copies of images take the default
    // pitch, so the pair is made in place).
    {
        std::vector<ZorvImage> pair(2);
        ASSERT_EQ(pair[0].create(w, h, ZORV_8UC3), ZORV_SUCCESS);
        ASSERT_EQ(pair[1].create(w, h, pair[0].pitch() + 64, 8, 3), ZORV_SUCCESS);
        ZorvImage out;
        EXPECT_EQ(stackQuietly(pair.data(), 2, out, ZorvFilter(), stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
        EXPECT_FALSE(out.isInitialized());
    }
    ZorvImage sharp;
    EXPECT_EQ(cvz::focusStack(nullptr, 2, sharp, ZorvFilter(), stream), ZORV_NULL_POINTER_ERROR);
}

// An allocated output of another size or type is made anew with the
// stack's shape.
TEST(FocusStack, RemakesAnOutputOfAnotherShape) {
    const int w = 17, h = 3;
    const auto px = zorvtest::randomSamples<Zorv16u>(static_cast<std::size_t>(w) * h * 3, 0, 65535);
    ZorvImage in = makeImage(w, h, ZORV_16UC3, px);
    ZorvImage sharp(5, 2, ZORV_8UC3);
    ZorvStream stream(true);
    std::string out;
    ASSERT_EQ(stackQuietly(&in, 1, sharp, ZorvFilter(), stream, &out), ZORV_SUCCESS);
    EXPECT_NE(out.find("Generating 16-bit Output"), std::string::npos);
    ASSERT_EQ(sharp.type(), ZORV_16UC3);
    ASSERT_EQ(sharp.width(), w);
    EXPECT_EQ(zorvtest::get<Zorv16u>(sharp), px);
}

// A best measure below LowCont names NoImage; one equal to it keeps its index.
TEST(FocusStack, ClipStackMarksLowContrastPixels) {
    const int w = 19, h = 5;
    std::vector<Zorv32f> val(w * h), idx(w * h, 3.0f);
    for (int i = 0; i < w * h; ++i) val[i] = i % 3 == 0 ? 9.5f : (i % 3 == 1 ? 10.0f : 250.0f);
    ZorvImage stackVal = makeImage(w, h, ZORV_32FC1, val), stack = makeImage(w, h, ZORV_32FC1, idx);
    ZorvImage clip(w, h, ZORV_32FC1);
    ZorvStream stream(true);
    ASSERT_EQ(zorv_clip_stack(stackVal.ptr<Zorv32f>(), stack.ptr<Zorv32f>(), clip.ptr<Zorv32f>(), 7, 10, w, h,
                              clip.pitch(), static_cast<zorvStream_t>(stream.ptr())),
              ZORV_SUCCESS);
    const auto out = zorvtest::get<Zorv32f>(clip);
    for (int i = 0; i < w * h; ++i) EXPECT_EQ(out[i], i % 3 == 0 ? 7.0f : 3.0f) << i;
}

// A strictly larger measure takes the pixel; a tie keeps the earlier index.
TEST(FocusStack, OrderStackKeepsTheFirstOfEqualMeasures) {
    const int w = 17, h = 3;
    std::vector<Zorv32f> m(w * h), best(w * h, 5.0f), idx(w * h, 1.0f);
    for (int i = 0; i < w * h; ++i) m[i] = static_cast<Zorv32f>(i % 3 + 4);   // 4, 5, 6
    ZorvImage measure = makeImage(w, h, ZORV_32FC1, m), val = makeImage(w, h, ZORV_32FC1, best),
              stack = makeImage(w, h, ZORV_32FC1, idx);
    ZorvStream stream(true);
    ASSERT_EQ(zorv_order_stack_32fc1(measure.ptr<Zorv32f>(), val.ptr<Zorv32f>(), stack.ptr<Zorv32f>(), 2, w, h,
                                     stack.pitch(), stack.pitch(), static_cast<zorvStream_t>(stream.ptr())),
              ZORV_SUCCESS);
    const auto v = zorvtest::get<Zorv32f>(val), s = zorvtest::get<Zorv32f>(stack);
    for (int i = 0; i < w * h; ++i) {
        EXPECT_EQ(v[i], i % 3 == 2 ? 6.0f : 5.0f) << i;
        EXPECT_EQ(s[i], i % 3 == 2 ? 2.0f : 1.0f) << i;
    }
}

}  // namespace
