// The convolution row body's separable route for 8-bit images (a filter
// close to the product of a column and a row, such as a Gaussian): every
// result equals the generic kernel's (cpu::setSpecialisedKernels(false)) to
// the bit.  Random sources decide almost every sample on the route; smooth
// and constant sources put many sums next to an integer, where the route
// must hand the sample to the kernel's own order (counted, so the tests
// know that happened); flat tiles (several values in a block of samples,
// runs a step of 1 apart), and flat areas with a stray sample anywhere in
// a window, tell flat windows from nearly flat ones; linear
// ramps put a symmetric filter's exact sums on the middle samples; flat
// ends of the rows and flat bands of rows beside random samples put the
// blocks with undecided samples at the rows' first and last blocks only, or
// in every block of a row.  Filters
// that are not close to a product, and sizes where the route does not pay,
// keep the plain row body.  Each runs with the 8-lane rows deciding in
// explicit AVX2 lanes (where the processor has them) and without.
#include <cmath>
#include <string>
#include <vector>

#include "support/zorvTest.h"
#include "zorvInternals.h"
#include "zorvif.h"
#include "zorvRuntime.h"
#include "cu/ImageFiltering/filterRows_cpu.h"

namespace {

namespace fi = zorv::imageFiltering;
using zorvtest::bytesWith;

struct Shape {
    int width, height, pitch;   // pitch 0: the allocator's
};
// Rows shorter than a block of 32 samples, of one block and a sample (33 x 1
// and 11 x 3), longer ones ending inside a block, and explicit pitches.  Of
// rows of 98 samples (one channel) and 102 (34 pixels of three), the block
// at 64 is the last of 32 samples whose 5 x 5 windows lie inside the row;
// of rows of 130 samples and 138 (46 pixels of three), the block at 64 is
// the last of 64 samples (16 lanes) to have them inside, and a pitch past
// the row puts other bytes after it.
const Shape kShapes[] = {{1, 1, 0},   {2, 5, 0},     {17, 3, 0},     {31, 6, 0},  {33, 9, 256},
                         {70, 4, 0},  {97, 61, 0},   {97, 61, 1024}, {641, 7, 0}, {98, 5, 0},
                         {34, 5, 0},  {130, 6, 448}, {46, 6, 448}};

enum class Pattern {
    Random, Smooth, Constant200, Constant37, Constant255, Speckled, Patches, Linear, Mosaic, Steps, FlatEnds
};
const char* patternName(Pattern p) {
    switch (p) {
        case Pattern::Random: return "random";
        case Pattern::Smooth: return "smooth";
        case Pattern::Constant200: return "constant200";
        case Pattern::Constant255: return "constant255";
        case Pattern::Speckled: return "speckled";
        case Pattern::Patches: return "patches";
        case Pattern::Linear: return "linear";
        case Pattern::Mosaic: return "mosaic";
        case Pattern::Steps: return "steps";
        case Pattern::FlatEnds: return "flatEnds";
        default: return "constant37";
    }
}

ZorvImage source(const Shape& s, int channels, Pattern p, unsigned seed) {
    ZorvImage img;
    const ZorvStatus st = s.pitch ? img.create(s.width, s.height, s.pitch, 8, channels)
                                  : img.create(s.width, s.height, channels == 1 ? ZORV_8UC1 : ZORV_8UC3);
    EXPECT_EQ(ZORV_SUCCESS, st);
    const std::size_t n = static_cast<std::size_t>(s.width) * s.height * channels;
    std::vector<Zorv8u> v = zorvtest::randomSamples<Zorv8u>(n, 0, 256, seed);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t x = i / channels % s.width, y = i / channels / s.width;
        if (p == Pattern::Smooth)   // a gentle ramp: neighbouring windows share most of their sums
            v[i] = static_cast<Zorv8u>(60 + (x / 7 + y / 5 + i % channels * 20) % 120);
        else if (p == Pattern::Constant200)
            v[i] = 200;
        else if (p == Pattern::Constant37)
            v[i] = 37;
        else if (p == Pattern::Constant255)   // the brightest windows
            v[i] = 255;
        else if (p == Pattern::Speckled)   // flat, but for one sample in about 40 anywhere in a window
            v[i] = v[i] % 40 == 0 ? static_cast<Zorv8u>(v[i] / 40 * 7) : 200;
        else if (p == Pattern::Patches)   // flat tiles of several colours beside noisy ones
            v[i] = (x / 13 + y / 9) % 3 ? static_cast<Zorv8u>(30 + (x / 13 * 5 + y / 9 * 3 + i % channels) % 7 * 30)
                                        : v[i];
        else if (p == Pattern::Linear)   // a plane of slopes 1 and 2 rising from 40 to 250, then from 40 again
            v[i] = static_cast<Zorv8u>(40 + (x + 2 * y + 30 * (i % channels)) % 211);
        else if (p == Pattern::Mosaic) {   // flat tiles about 7 pixels wide, several a block, beside noisy ones;
            const std::size_t t = x * 7 / 52;   // the channels alike in every other tile
            if ((t + y / 6) % 4 != 3)
                v[i] = static_cast<Zorv8u>(20 + (t * 3 + y / 6 * 5 + i % channels * (t % 2)) % 9 * 25);
        } else if (p == Pattern::Steps) {   // flat runs, each one above or two below the run before
            v[i] = static_cast<Zorv8u>(99 + (x / 6 + y / 4 + i % channels) % 3);
        } else if (p == Pattern::FlatEnds) {   // random but for flat ends of 6 pixels and every third band of 8 rows
            if (x < 6 || x + 6 >= static_cast<std::size_t>(s.width) || y / 8 % 3 == 1)
                v[i] = static_cast<Zorv8u>(120 + i % channels * 40);
        }
    }
    zorvtest::put(img, v.data());
    return img;
}

struct FilterCase {
    std::string name;
    ZorvFilter filter;
    bool separable;   // whether the route may take it (close to a product, large enough)
};

ZorvFilter product(const std::vector<float>& col, const std::vector<float>& row, ZorvPoint2D<int> anchor) {
    ZorvFilter f(static_cast<int>(row.size()), static_cast<int>(col.size()), anchor);
    for (std::size_t j = 0; j < col.size(); ++j)
        for (std::size_t i = 0; i < row.size(); ++i) f(static_cast<int>(i), static_cast<int>(j)) = col[j] * row[i];
    return f;
}

std::vector<FilterCase> filterCases() {
    std::vector<FilterCase> out;
    const struct {
        int w, h;
        float sigma;
        bool separable;
    } gaussians[] = {{3, 3, 0.5f, false}, {3, 3, 2.0f, false}, {5, 5, 0.5f, true}, {5, 5, 1.0f, true},
                     {5, 5, 2.0f, true},  {5, 5, 3.0f, true},  {7, 7, 1.5f, true}, {7, 7, 3.0f, true},
                     {5, 7, 1.0f, true},  {9, 9, 2.0f, true}};
    for (const auto& g : gaussians)
        out.push_back({"gaussian" + std::to_string(g.w) + "x" + std::to_string(g.h) + "_sigma" +
                           std::to_string(static_cast<int>(g.sigma * 10)),
                       ZorvSpecialFilters::gaussian(ZorvSize(g.w, g.h), g.sigma), g.separable});
    // A binomial product anchored at a corner: every sum is exact, so the
    // constant sources sit exactly on integers.
    out.push_back({"binomialCorner", product({1 / 16.f, 4 / 16.f, 6 / 16.f, 4 / 16.f, 1 / 16.f},
                                             {1 / 16.f, 4 / 16.f, 6 / 16.f, 4 / 16.f, 1 / 16.f}, ZorvPoint2D<int>(0, 0)),
                   true});
    // Negative factors: results below 0 and above 255 are clamped.
    out.push_back({"signedProduct", product({-0.5f, 1.25f, 2.0f, 1.25f, -0.5f}, {0.75f, -0.4f, 1.1f, -0.4f, 0.75f},
                                            ZorvPoint2D<int>(-2, -2)),
                   true});
    // Not close to a product: the plain row body.
    ZorvFilter random(5, 5, ZorvPoint2D<int>(-2, -2));
    const std::vector<float> c = zorvtest::randomSamples<float>(25, -0.2, 0.3, 77);
    for (int i = 0; i < 25; ++i) random[i] = c[static_cast<std::size_t>(i)];
    out.push_back({"random5x5", random, false});
    // A Gaussian with one coefficient moved by a thousandth of the sum: too
    // far from a product for the route's bound.
    ZorvFilter nudged = ZorvSpecialFilters::gaussian(ZorvSize(5, 5), 1.0f);
    nudged(1, 3) = nudged(1, 3) + 0.001f;
    out.push_back({"nudgedGaussian", nudged, false});
    // Gains just below and above the one where 8-bit sums can pass 255: the
    // first needs no clamping, the second clamps the brightest windows.
    for (float gain : {1.003f, 1.01f}) {
        ZorvFilter bright = ZorvSpecialFilters::gaussian(ZorvSize(5, 5), 1.0f);
        for (int i = 0; i < 25; ++i) bright[i] = bright[i] * gain;
        out.push_back({"gaussianGain" + std::to_string(gain), bright, true});
    }
    // Binomial products of sums 2 and -1, exact on whole numbers: their sums
    // fall on integers past the clamp bounds (256, -1) and inside them.
    const std::vector<float> binomial = {1 / 16.f, 4 / 16.f, 6 / 16.f, 4 / 16.f, 1 / 16.f};
    std::vector<float> doubled = binomial, negated = binomial;
    for (float& w : doubled) w *= 2;
    for (float& w : negated) w = -w;
    out.push_back({"binomialDoubled", product(binomial, doubled, ZorvPoint2D<int>(-2, -2)), true});
    out.push_back({"binomialNegated", product(binomial, negated, ZorvPoint2D<int>(-2, -2)), true});
    return out;
}

const FilterCase& filterCase(const std::vector<FilterCase>& cases, const std::string& name) {
    for (const FilterCase& f : cases)
        if (f.name == name) return f;
    ADD_FAILURE() << "no filter " << name;
    return cases.front();
}

class SeparableRows : public zorvtest::NoFaults {
protected:
    void TearDown() override {
        zorv::filtering::cpu::separableFma().store(true);
        zorv::filtering::cpu::separableWide().store(true);
        zorv::filtering::cpu::separableAvx2().store(true);
        zorv::filtering::cpu::separableVbmi().store(true);
        zorvtest::NoFaults::TearDown();
    }
};

// With fused multiply-adds (where the processor has them) and without, in
// 16 lanes (where it has 512-bit vectors) and in 8, those deciding in AVX2
// lanes (where it has them) and not; the last mode runs the 16 lanes with
// flat samples looked up value by value rather than by the byte permutes.
TEST_F(SeparableRows, MatchTheGenericKernelOnEveryImage) {
    unsigned seed = 300;
    long long undecided = 0;   // over the sources that put sums next to integers
    for (int mode = 0; mode < 9; ++mode)
    for (const FilterCase& f : filterCases())
        for (int channels : {1, 3})
            for (Pattern p : {Pattern::Random, Pattern::Smooth, Pattern::Constant200, Pattern::Constant37,
                              Pattern::Constant255, Pattern::Speckled, Pattern::Patches, Pattern::Linear,
                              Pattern::Mosaic, Pattern::Steps, Pattern::FlatEnds})
                for (const Shape& shape : kShapes) {
                    const int m = mode < 8 ? mode : 7;
                    const bool fma = m & 1, wide = m & 2, avx2 = m & 4, vbmi = mode < 8;
                    zorv::filtering::cpu::separableVbmi().store(vbmi);
                    zorv::filtering::cpu::separableFma().store(fma);
                    zorv::filtering::cpu::separableWide().store(wide);
                    zorv::filtering::cpu::separableAvx2().store(avx2);
                    SCOPED_TRACE(f.name + (fma ? " fused" : "") + (wide ? " wide" : "") + (avx2 ? " avx2 " : " ") + (vbmi ? "" : "byValue ") +
                                 std::to_string(channels) + " channels " + patternName(p) + " " +
                                 std::to_string(shape.width) + "x" + std::to_string(shape.height) + " pitch " +
                                 std::to_string(shape.pitch));
                    const ZorvImage src = source(shape, channels, p, ++seed);
                    const ZorvFilter& filter = f.filter;
                    const zorvtest::ImageOp op = [&filter](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) {
                        return fi::imageFilter(s, d, filter, st);
                    };
                    const std::vector<unsigned char> generic = bytesWith(false, op, src);
                    const long long before = zorv::filtering::cpu::separableFallbacks().load();
                    ASSERT_EQ(generic, bytesWith(true, op, src));
                    const long long handed = zorv::filtering::cpu::separableFallbacks().load() - before;
                    if (!f.separable) {
                        EXPECT_EQ(0, handed);
                    } else if (p != Pattern::Random) {
                        undecided += handed;
                    }
                }
    EXPECT_GT(undecided, 0);
}

// A constant source under a filter whose sums are exact: every sum is an
// integer, no sample is decided by the route, and each goes to the kernel's
// order.
TEST_F(SeparableRows, HandsSumsOnIntegersToTheKernelsOrder) {
    const std::vector<FilterCase> cases = filterCases();
    const ZorvImage src = source({97, 61, 0}, 3, Pattern::Constant200, 1);
    const ZorvFilter& filter = filterCase(cases, "binomialCorner").filter;
    const zorvtest::ImageOp op = [&filter](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) {
        return fi::imageFilter(s, d, filter, st);
    };
    for (bool avx2 : {false, true}) {
        SCOPED_TRACE(avx2 ? "AVX2 lanes" : "without AVX2 lanes");
        zorv::filtering::cpu::separableAvx2().store(avx2);
        const long long before = zorv::filtering::cpu::separableFallbacks().load();
        const std::vector<unsigned char> rows = bytesWith(true, op, src);
        EXPECT_EQ(97 * 61 * 3, zorv::filtering::cpu::separableFallbacks().load() - before);
        EXPECT_EQ(bytesWith(false, op, src), rows);
        EXPECT_EQ(std::vector<unsigned char>(rows.size(), 200), rows);
    }
}

// Sums exactly on 256 or on -1 have the ends of their bounds on either side
// of a clamp bound (255 and 256, -1 and 0): the AVX2 lanes clamp both ends
// to one result and decide the sample, the other rows hand it to the
// kernel's order; a sum on 254 has both ends inside, and goes there on
// every route.  (The 16 lanes are off: the 8-lane rows run.)
TEST_F(SeparableRows, DecideEndsAcrossAClampBoundInAvx2Lanes) {
    const std::vector<FilterCase> cases = filterCases();
    const struct {
        const char* filter;
        Zorv8u value, result;
        bool inside;
    } sums[] = {{"binomialDoubled", 128, 255, false}, {"binomialNegated", 1, 0, false},
                {"binomialDoubled", 127, 254, true}};
    zorv::filtering::cpu::separableWide().store(false);
    for (bool avx2 : {false, true})
        for (const auto& c : sums) {
            SCOPED_TRACE(std::string(c.filter) + " on " + std::to_string(c.value) + (avx2 ? ", AVX2 lanes" : ""));
            zorv::filtering::cpu::separableAvx2().store(avx2);
            ZorvImage src = source({70, 9, 0}, 1, Pattern::Constant37, 1);
            zorvtest::put(src, std::vector<Zorv8u>(70 * 9, c.value).data());
            const ZorvFilter& filter = filterCase(cases, c.filter).filter;
            const zorvtest::ImageOp op = [&filter](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) {
                return fi::imageFilter(s, d, filter, st);
            };
            const long long before = zorv::filtering::cpu::separableFallbacks().load();
            const std::vector<unsigned char> rows = bytesWith(true, op, src);
            const long long handed = zorv::filtering::cpu::separableFallbacks().load() - before;
            const bool lanes = avx2 && zorv::filtering::cpu::avx2Vectors();
            EXPECT_EQ(lanes && !c.inside ? 0 : 70 * 9, handed);
            EXPECT_EQ(bytesWith(false, op, src), rows);
            EXPECT_EQ(std::vector<unsigned char>(rows.size(), c.result), rows);
        }
}

// Fewer significant bits lower the saturation bound the route clamps to.
TEST_F(SeparableRows, ClampToTheSourcesSignificantBits) {
    unsigned seed = 500;
    for (bool avx2 : {false, true})
    for (int bits : {6, 7})
        for (int channels : {1, 3}) {
            zorv::filtering::cpu::separableAvx2().store(avx2);
            SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(channels) + " channels" +
                         (avx2 ? ", AVX2 lanes" : ""));
            ZorvImage src = source({97, 61, 0}, channels, Pattern::Random, ++seed);
            ASSERT_EQ(ZORV_SUCCESS, src.setDataBits(bits));
            const ZorvFilter filter = ZorvSpecialFilters::gaussian(ZorvSize(5, 5), 1.0f);
            const zorvtest::ImageOp op = [&filter](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) {
                return fi::imageFilter(s, d, filter, st);
            };
            const std::vector<unsigned char> rows = bytesWith(true, op, src);
            EXPECT_EQ(bytesWith(false, op, src), rows);
            unsigned char top = 0;
            for (unsigned char b : rows) top = b > top ? b : top;
            EXPECT_EQ((1 << bits) - 1, top);
        }
}

}  // namespace
