// The shrinking Gaussian and Laplacian pyramids: the CPU backend's fused
// steps (filter and halve in one pass; for 8-bit Laplacian levels also the
// enlargement and subtraction in one pass) against the documented
// composition of imageFilter, resize and subtract through the generic
// kernels, for every type, exact and inexact halvings, explicit pitches,
// several filters (Gaussians of several sizes and widths on random, smooth,
// linear and flat-tiled 8-bit sources, their rows deciding in explicit AVX2
// lanes where the processor has them and not) and a 12-bit source.
#include "identical.h"

#include "cu/ImageFiltering/filterRows_cpu.h"

namespace {

using namespace identical;

struct PyramidCase {
    ZorvType type;
    Shape shape;
    bool laplacian;
    int kw, kh;                  // Gaussian kernel size
    float sigma;
    int dataBits;                // 0: the type's
    ZorvInterpolationType inter;
    bool pitchedLevels;          // levels made beforehand with a pitch of 4096 bytes
    int smooth = 0;              // 0: random samples; 1: a smooth ramp (sums next to integers); 2: a linear one;
                                 // 3: flat tiles over the ramp; 4: random but for flat row ends and bands
    bool avx2 = true;            // 8-bit rows may decide in AVX2 lanes (where the processor has them)
    bool vbmi = true;            // 16-lane rows may look flat samples up by byte permutes (where it has them)
};
std::string pyramidName(const ::testing::TestParamInfo<PyramidCase>& i) {
    const PyramidCase& c = i.param;
    std::string n = std::string(c.laplacian ? "Laplacian_" : "Gaussian_") + typeName(c.type) + "_" +
                    shapeName(c.shape) + "_k" + std::to_string(c.kw) + "x" + std::to_string(c.kh);
    if (c.dataBits) n += "_bits" + std::to_string(c.dataBits);
    if (c.inter != ZORV_INTER_LINEAR) n += "_nearest";
    if (c.pitchedLevels) n += "_pitchedLevels";
    if (c.sigma != 1.0f) n += "_sigma" + std::to_string(static_cast<int>(c.sigma * 10));
    if (c.smooth) n += c.smooth == 4 ? "_flatEnds" : c.smooth == 3 ? "_tiles" : c.smooth == 2 ? "_linear" : "_smooth";
    if (!c.avx2) n += "_noAvx2";
    if (!c.vbmi) n += "_byValue";
    return n;
}
// Test listings show the case, as its name does.
void PrintTo(const PyramidCase& c, std::ostream* os) {
    *os << pyramidName(::testing::TestParamInfo<PyramidCase>(c, 0));
}

std::vector<PyramidCase> pyramidCases() {
    // Exact halvings through every level (96 x 64), an odd level after the
    // first (194 x 38 gives 97 x 19), none (97 x 61), an explicit pitch,
    // rows wider than a block, rows filtered in several stretches of
    // columns of unequal widths (1542 x 10: two for one channel, five for
    // three), and images a level or the half-size copy cannot be made of.
    const Shape shapes[] = {{96, 64, 0}, {96, 64, 1536}, {194, 38, 0}, {97, 61, 0}, {640, 36, 0},
                            {1542, 10, 0}, {2, 2, 0},      {1, 1, 0},    {17, 3, 0}};
    std::vector<PyramidCase> out;
    for (bool laplacian : {false, true})
        for (ZorvType t : kTypes) {
            for (const Shape& s : shapes) out.push_back({t, s, laplacian, 5, 5, 1.0f, 0, ZORV_INTER_LINEAR, false});
            if (t == ZORV_8UC1 || t == ZORV_8UC3)
                for (const Shape& s : shapes)
                    out.push_back({t, s, laplacian, 5, 5, 1.0f, 0, ZORV_INTER_LINEAR, false, 0, false});
            out.push_back({t, {96, 64, 0}, laplacian, 3, 7, 2.0f, 0, ZORV_INTER_LINEAR, false});    // other anchors
            out.push_back({t, {96, 64, 0}, laplacian, 5, 5, 1.0f, 0, ZORV_INTER_NEAREST, false});   // not fused
            out.push_back({t, {96, 64, 0}, laplacian, 5, 5, 1.0f, 0, ZORV_INTER_LINEAR, true});
        }
    // 8-bit levels under Gaussians of several sizes and widths (the row
    // body's separable route where it pays, the plain one for 3 x 3), on
    // random, smooth and linear sources and flat tiles, odd sizes and an
    // explicit pitch, rows in several stretches.
    const struct {
        int k;
        float sigma;
    } gaussians[] = {{3, 0.5f}, {5, 0.5f}, {5, 2.0f}, {5, 3.0f}, {7, 1.5f}, {7, 3.0f}};
    for (bool laplacian : {false, true})
        for (ZorvType t : {ZORV_8UC1, ZORV_8UC3})
            for (const auto& g : gaussians)
                for (const Shape& s : {Shape{97, 61, 0}, Shape{194, 38, 1536}, Shape{1542, 10, 0}})
                    for (int smooth : {0, 1, 2, 3})
                        for (bool avx2 : {true, false})
                            out.push_back(
                                {t, s, laplacian, g.k, g.k, g.sigma, 0, ZORV_INTER_LINEAR, false, smooth, avx2});
    // Random levels with flat row ends and flat bands of rows under the
    // 5 x 5 Gaussian: the blocks with undecided samples at the ends of the
    // rows (of each stretch), or all the blocks of a row.
    for (bool laplacian : {false, true})
        for (ZorvType t : {ZORV_8UC1, ZORV_8UC3})
            for (const Shape& s : {Shape{97, 61, 0}, Shape{194, 38, 1536}, Shape{1542, 10, 0}})
                for (bool avx2 : {true, false})
                    out.push_back({t, s, laplacian, 5, 5, 1.0f, 0, ZORV_INTER_LINEAR, false, 4, avx2});
    // The 16-lane rows' flat samples looked up value by value rather than
    // by the byte permutes: random, smooth, linear, flat-tiled and
    // flat-ended sources, odd sizes, a pitch and several stretches.
    for (bool laplacian : {false, true})
        for (ZorvType t : {ZORV_8UC1, ZORV_8UC3})
            for (int k : {5, 7})
                for (const Shape& s : {Shape{97, 61, 0}, Shape{194, 38, 1536}, Shape{1542, 10, 0}})
                    for (int smooth : {0, 1, 2, 3, 4})
                        out.push_back({t, s, laplacian, k, k, k == 5 ? 1.0f : 1.5f, 0, ZORV_INTER_LINEAR, false,
                                       smooth, true, false});
    // Levels a few rows high at a pitch past the row, in several stretches:
    // each ring row asks for the lines of the row two below, which for the
    // last rows lies past the image (not asked for), and the first rows'
    // windows reach above it.  Random, flat-ended and linear sources.
    for (bool laplacian : {false, true})
        for (ZorvType t : {ZORV_8UC1, ZORV_8UC3})
            for (const Shape& s : {Shape{1542, 4, 4736}, Shape{1030, 6, 0}, Shape{98, 2, 320}})
                for (int smooth : {0, 2, 4})
                    out.push_back({t, s, laplacian, 5, 5, 1.0f, 0, ZORV_INTER_LINEAR, false, smooth, true});
    // The filter's bound follows the source's significant bits.
    for (bool laplacian : {false, true})
        for (ZorvType t : {ZORV_16UC1, ZORV_16UC3})
            out.push_back({t, {96, 64, 0}, laplacian, 5, 5, 1.0f, 12, ZORV_INTER_LINEAR, false});
    return out;
}

// A gentle ramp of 8-bit samples: many neighbouring windows with nearly
// equal samples, whose filtered sums lie next to integers; or (linear) a
// plane of slopes 1 and 3 rising from 30 to 249, then from 30 again, whose
// symmetric filters' exact sums are the middle samples; or (tiles) the ramp
// under flat tiles of 11 x 7 pixels, two in three, several in a block of
// samples, their channels alike in every other column of tiles; or (flat
// ends) random samples but for the first and last 6 pixels of each row
// and every third band of 8 rows, which are flat.
enum class Smooth { Ramp = 1, Linear = 2, Tiles = 3, FlatEnds = 4 };
ZorvImage smoothSource(const Shape& s, ZorvType type, Smooth kind) {
    ZorvImage img = source(s, type, 1);
    int depth = 0, channels = 0;
    zorv::getParameters(type, depth, channels);
    std::vector<Zorv8u> v(static_cast<std::size_t>(s.width) * s.height * channels);
    if (kind == Smooth::FlatEnds) v = zorvtest::randomSamples<Zorv8u>(v.size(), 0, 256, 41);
    for (std::size_t i = 0; i < v.size(); ++i) {
        const std::size_t x = i / channels % s.width, y = i / channels / s.width;
        const std::size_t tx = x / 11, ty = y / 7;
        if (kind == Smooth::FlatEnds) {
            if (x < 6 || x + 6 >= static_cast<std::size_t>(s.width) || y / 8 % 3 == 1)
                v[i] = static_cast<Zorv8u>(120 + i % channels * 40);
        } else if (kind == Smooth::Linear)
            v[i] = static_cast<Zorv8u>(30 + (x + 3 * y + 40 * (i % channels)) % 220);
        else if (kind == Smooth::Tiles && (tx + ty) % 3)
            v[i] = static_cast<Zorv8u>(40 + (tx * 5 + ty * 3 + i % channels * (tx % 2)) % 8 * 27);
        else
            v[i] = static_cast<Zorv8u>(50 + (x / 9 + y / 6) % 150 + (i % channels) * 10);
    }
    zorvtest::put(img, v.data());
    return img;
}

struct Pyramid : Specialised, ::testing::WithParamInterface<PyramidCase> {
    void TearDown() override {
        zorv::filtering::cpu::separableAvx2().store(true);
        zorv::filtering::cpu::separableVbmi().store(true);
        Specialised::TearDown();
    }
};

TEST_P(Pyramid, MatchesTheCompositionOfTheGenericKernels) {
    const PyramidCase& c = GetParam();
    zorv::filtering::cpu::separableAvx2().store(c.avx2);
    zorv::filtering::cpu::separableVbmi().store(c.vbmi);
    ZorvImage src =
        c.smooth ? smoothSource(c.shape, c.type, static_cast<Smooth>(c.smooth)) : source(c.shape, c.type, 31);
    if (c.dataBits) {
        ASSERT_EQ(ZORV_SUCCESS, src.setDataBits(c.dataBits));
    }
    ZorvPyramid pyr;
    const Results r = bothWays([&] {
        EXPECT_EQ(ZORV_SUCCESS, pyr.release());
        if (c.pitchedLevels) {
            // A pyramid refilled in place keeps its levels, whatever their pitch.
            EXPECT_EQ(ZORV_SUCCESS, pyr.create(src.size(), src.type(), 4, 0.5f));
            int depth = 0, channels = 0;
            zorv::getParameters(src.type(), depth, channels);
            for (int i = 0; i < pyr.levels(); ++i) {
                const ZorvSize size = pyr[i].size();
                EXPECT_EQ(ZORV_SUCCESS, pyr[i].release());
                EXPECT_EQ(ZORV_SUCCESS, pyr[i].create(size.width, size.height, 4096, depth, channels));
            }
        }
        const ZorvSize k(c.kw, c.kh);
        EXPECT_EQ(ZORV_SUCCESS, c.laplacian ? pyr.createLaplacian(src, 4, 0.5f, k, c.sigma, c.inter)
                                            : pyr.createGaussian(src, 4, 0.5f, k, c.sigma, c.inter));
        std::vector<ZorvImage*> levels;
        for (int i = 0; i < pyr.levels(); ++i)
            if (pyr[i].isInitialized()) levels.push_back(&pyr[i]);
        return levels;
    });
    expectIdentical(r);
}

INSTANTIATE_TEST_SUITE_P(Cases, Pyramid, ::testing::ValuesIn(pyramidCases()), pyramidName);

// Flat 8-bit levels put every Gaussian sum within rounding of an integer:
// the fused step's separable route leaves those samples to the kernel's
// order (counted), and the levels still match the generic composition.
TEST_F(Specialised, PyramidFlatLevelsGoThroughTheKernelsOrder) {
    for (bool avx2 : {true, false})
    for (ZorvType t : {ZORV_8UC1, ZORV_8UC3}) {
        SCOPED_TRACE(std::string(typeName(t)) + (avx2 ? " AVX2 lanes" : ""));
        zorv::filtering::cpu::separableAvx2().store(avx2);
        ZorvImage src = source({194, 38, 0}, t, 5);
        int depth = 0, channels = 0;
        zorv::getParameters(t, depth, channels);
        zorvtest::put(src, std::vector<Zorv8u>(static_cast<std::size_t>(194) * 38 * channels, 200).data());
        ZorvPyramid pyr;
        const long long before = zorv::filtering::cpu::separableFallbacks().load();
        const Results r = bothWays([&] {
            EXPECT_EQ(ZORV_SUCCESS, pyr.createGaussian(src, 3, 0.5f, ZorvSize(5, 5), 1.0f));
            std::vector<ZorvImage*> levels;
            for (int i = 0; i < pyr.levels(); ++i) levels.push_back(&pyr[i]);
            return levels;
        });
        expectIdentical(r);
        EXPECT_GT(zorv::filtering::cpu::separableFallbacks().load() - before, 0);
        // Flat levels stay flat (at the value the kernel's truncation gives).
        for (const std::vector<unsigned char>& level : r.withBodies)
            EXPECT_EQ(std::vector<unsigned char>(level.size(), level.front()), level);
    }
    zorv::filtering::cpu::separableAvx2().store(true);
}

}  // namespace
