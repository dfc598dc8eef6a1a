// ZorvPyramid: level geometry, argument checks and lifecycle, and the
// Gaussian and Laplacian builders against the same composition of the
// public resize, filter and subtract run by hand.
#include <cmath>
#include <limits>
#include <vector>

#include "support/zorvTest.h"
#include "zorvCore.h"
#include "zorval.h"
#include "zorvgt.h"
#include "zorvif.h"

namespace {

using zorvtest::get;
using zorvtest::put;

// Fills an image with random samples from 0 up to hi, picking the sample type from the depth: 32
// is float, 16 is Zorv16u and anything else is Zorv8u. A new depth needs its own branch, or its
// rows are filled as bytes.
ZorvImage makeImage(int w, int h, ZorvType type, unsigned seed, double hi) {
    ZorvImage img(w, h, type);
    EXPECT_TRUE(img.isInitialized());
    if (img.depth() == 32) {
        // Dividing the row's bytes by the sample size counts samples, not pixels, so the channels
        // of types such as ZORV_32FC3 are filled too.
        const auto v = zorvtest::randomSamples<float>(zorvtest::rowBytes(img) / 4 * h, 0.0, hi, seed);
        put(img, v.data());
    } else if (img.depth() == 16) {
        const auto v = zorvtest::randomSamples<Zorv16u>(zorvtest::rowBytes(img) / 2 * h, 0.0, hi, seed);
        put(img, v.data());
    } else {
        const auto v = zorvtest::randomSamples<Zorv8u>(zorvtest::rowBytes(img) * h, 0.0, hi, seed);
        put(img, v.data());
    }
    return img;
}

// Compares exactly, floats included, so the expected image must come from the same library calls
// in the same order as the builder. T has to match the image's depth. The size and type checks
// come first because the loop indexes vb by the length of va. A failed ASSERT leaves only this
// helper; the calling test carries on.
template <typename T>
void expectSame(const ZorvImage& a, const ZorvImage& b) {
    ASSERT_EQ(a.width(), b.width());
    ASSERT_EQ(a.height(), b.height());
    ASSERT_EQ(a.type(), b.type());
    const auto va = get<T>(a), vb = get<T>(b);
    for (std::size_t i = 0; i < va.size(); ++i) ASSERT_EQ(va[i], vb[i]) << "sample " << i;
}

// The size of dst sets the resize factor. EXPECT is used because the ASSERT macros need a function
// that returns void.
ZorvImage resized(const ZorvImage& src, const ZorvSize& size, ZorvInterpolationType inter) {
    ZorvImage dst(size, src.type());
    EXPECT_EQ(zorv::geometryTransforms::resize(src, dst, inter, ZorvStream(false)), ZORV_SUCCESS);
    return dst;
}

// The result has the source's own type, so integer images are brought back to whole numbers after
// the filter, before any later resize sees them.
ZorvImage filtered(const ZorvImage& src, const ZorvFilter& f) {
    ZorvImage dst(src.size(), src.type());
    EXPECT_EQ(zorv::imageFiltering::imageFilter(src, dst, f, ZorvStream(false)), ZORV_SUCCESS);
    return dst;
}

// Computes a - b in the type of a. The callers pass float images, so negative detail survives.
ZorvImage minus(const ZorvImage& a, const ZorvImage& b) {
    ZorvImage dst(a.size(), a.type());
    EXPECT_EQ(zorv::arithmeticLogical::subtract(a, b, dst, ZorvStream(false)), ZORV_SUCCESS);
    return dst;
}

// ---------------------------------------------------------------- geometry

struct GeometryCase {
    // Size of the base image, which is level 0 when scale is at most 1 and the last level when it
    // is above 1.
    int w, h, levels;
    float scale;
    // Expected sizes by level index, largest first; the test reads one entry for each of the
    // levels.
    std::vector<ZorvSize> sizes;
};

// Each size comes from the already truncated neighbour, not from the base. 13 x 7 at 0.75 gives
// 9.75 -> 9 and 5.25 -> 5, then 6.75 -> 6 and 3.75 -> 3; going straight from 13 by 0.5625 would
// give 7 instead of 6. Above 1 the chain runs from the last level up: 5 -> 7 -> 10 at 1.5.
TEST(PyramidGeometry, LevelSizesTruncateLevelAfterLevel) {
    const GeometryCase cases[] = {
        {640, 480, 3, 0.5f, {ZorvSize(640, 480), ZorvSize(320, 240), ZorvSize(160, 120)}},
        {640, 480, 3, 2.0f, {ZorvSize(2560, 1920), ZorvSize(1280, 960), ZorvSize(640, 480)}},
        {13, 7, 3, 0.75f, {ZorvSize(13, 7), ZorvSize(9, 5), ZorvSize(6, 3)}},
        {17, 3, 3, 1.0f, {ZorvSize(17, 3), ZorvSize(17, 3), ZorvSize(17, 3)}},
        {5, 3, 3, 1.5f, {ZorvSize(10, 6), ZorvSize(7, 4), ZorvSize(5, 3)}},
    };
    for (const auto& c : cases) {
        ZorvPyramid p;
        ASSERT_EQ(p.create(ZorvSize(c.w, c.h), ZORV_8UC1, c.levels, c.scale), ZORV_SUCCESS);
        EXPECT_TRUE(p.isInitialized());
        EXPECT_EQ(p.levels(), c.levels);
        EXPECT_EQ(p.scale(), c.scale);
        for (int i = 0; i < c.levels; ++i) {
            EXPECT_EQ(p[i].width(), c.sizes[i].width) << c.scale << " level " << i;
            EXPECT_EQ(p[i].height(), c.sizes[i].height) << c.scale << " level " << i;
            EXPECT_EQ(p[i].type(), ZORV_8UC1);
        }
        // Addresses are compared because at scale 1 all levels have the same size.
        EXPECT_EQ(&p.largest(), &p[0]);
        EXPECT_EQ(&p.smallest(), &p[c.levels - 1]);
    }
}

// Halving 8 x 2 gives 4 x 1 and then a height of 0. A level without pixels stays unallocated, yet
// the pyramid itself counts as created.
TEST(PyramidGeometry, LevelsBelowOnePixelStayEmpty) {
    ZorvPyramid p(ZorvSize(8, 2), ZORV_32FC1, 3, 0.5f);
    ASSERT_TRUE(p.isInitialized());
    EXPECT_TRUE(p[1].isInitialized());
    EXPECT_EQ(p[1].height(), 1);
    EXPECT_FALSE(p[2].isInitialized());   // 2 x 0
}

// ---------------------------------------------------------------- lifecycle

TEST(PyramidLifecycle, BadArgumentsRefusedOnlyWhenNotCreated) {
    // NaN compares false with everything, so a plain "scale <= 0" test would let it through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct { int levels; float scale; } bad[] = {{0, 0.5f}, {-2, 0.5f}, {3, 0.0f}, {3, -0.5f}, {3, nan}};
    ZorvImage src = makeImage(9, 7, ZORV_8UC1, 1, 255);
    for (const auto& b : bad) {
        ZorvPyramid p;
        // The four calls share p, so each also relies on the one before having left it not
        // created; a created pyramid would answer with success.
        EXPECT_EQ(p.create(ZorvSize(9, 7), ZORV_8UC1, b.levels, b.scale), ZORV_INVALID_ARG_ERROR);
        EXPECT_EQ(p.create(src, b.levels, b.scale, ZORV_INTER_LINEAR), ZORV_INVALID_ARG_ERROR);
        EXPECT_EQ(p.createGaussian(src, b.levels, b.scale, ZorvSize(3, 3), 1.0f, ZORV_INTER_LINEAR),
                  ZORV_INVALID_ARG_ERROR);
        EXPECT_EQ(p.createLaplacian(src, b.levels, b.scale, ZorvSize(3, 3), 1.0f, ZORV_INTER_LINEAR),
                  ZORV_INVALID_ARG_ERROR);
        EXPECT_FALSE(p.isInitialized());
        EXPECT_EQ(p.levels(), 0);

        // On a created pyramid the same arguments are not checked: create returns success and
        // keeps the old levels, scale, size and type.
        ZorvPyramid q(ZorvSize(9, 7), ZORV_8UC1, 2, 0.5f);
        EXPECT_EQ(q.create(ZorvSize(30, 30), ZORV_32FC1, b.levels, b.scale), ZORV_SUCCESS);
        EXPECT_EQ(q.levels(), 2);
        EXPECT_EQ(q.scale(), 0.5f);
        EXPECT_EQ(q[0].width(), 9);
        EXPECT_EQ(q[0].type(), ZORV_8UC1);
    }
}

TEST(PyramidLifecycle, AccessorsOfMissingLevelsGiveTheSharedEmptyImage) {
    ZorvPyramid none;
    EXPECT_FALSE(none.largest().isInitialized());
    EXPECT_FALSE(none.smallest().isInitialized());
    // Equal addresses show that missing levels share one object rather than each getting an empty
    // image of its own.
    EXPECT_EQ(&none.largest(), &none.smallest());
    const ZorvPyramid& cnone = none;
    EXPECT_EQ(&cnone[0], &none.largest());

    ZorvPyramid p(ZorvSize(6, 6), ZORV_8UC1, 2, 0.5f);
    // -1 and 2 are the indices just outside a pyramid of two levels.
    EXPECT_EQ(&p[-1], &none.largest());
    EXPECT_EQ(&p[2], &none.largest());
    // The non-const form releases what a caller allocated through it.
    ASSERT_EQ(p[5].create(4, 4, ZORV_8UC1), ZORV_SUCCESS);
    EXPECT_FALSE(p[5].isInitialized());
}

TEST(PyramidLifecycle, ReleaseTwiceAndRecreate) {
    ZorvPyramid p(ZorvSize(10, 10), ZORV_16UC1, 3, 0.5f);
    // Taken while p holds its levels of 10, 5 and 2 pixels a side, one allocation each. The first
    // release must drop the count by exactly 3 and the second by nothing.
    const std::size_t before = zorv::rt::liveDeviceAllocations();
    EXPECT_EQ(p.release(), ZORV_SUCCESS);
    EXPECT_EQ(p.release(), ZORV_SUCCESS);
    EXPECT_EQ(zorv::rt::liveDeviceAllocations(), before - 3);
    EXPECT_FALSE(p.isInitialized());
    EXPECT_EQ(p.levels(), 0);
    EXPECT_EQ(p.scale(), 0.0f);
    ASSERT_EQ(p.create(ZorvSize(20, 4), ZORV_32FC1, 2, 0.5f), ZORV_SUCCESS);
    EXPECT_EQ(p[1].width(), 10);
    EXPECT_EQ(p[1].type(), ZORV_32FC1);
}

// ---------------------------------------------------------------- image form

TEST(PyramidImageForm, EachLevelIsResampledFromTheSource) {
    ZorvImage src = makeImage(97, 61, ZORV_8UC3, 2, 255);
    ZorvPyramid shrink(src, 3, 0.5f, ZORV_INTER_NEAREST);
    ASSERT_EQ(shrink.levels(), 3);
    expectSame<Zorv8u>(shrink[0], src);   // same-size resize copies
    // Levels 1 and 2 are both resized straight from src, unlike the Gaussian builder, which works
    // from the level before.
    for (int i = 1; i < 3; ++i) expectSame<Zorv8u>(shrink[i], resized(src, shrink[i].size(), ZORV_INTER_NEAREST));

    // Growing pyramids resample linearly whatever was asked.
    ZorvPyramid grow(src, 2, 1.5f, ZORV_INTER_CUBIC);
    expectSame<Zorv8u>(grow[1], src);
    // 97 x 61 times 1.5 is 145.5 x 91.5, truncated to 145 x 91.
    expectSame<Zorv8u>(grow[0], resized(src, ZorvSize(145, 91), ZORV_INTER_LINEAR));

    ZorvPyramid same(src, 2, 1.0f, ZORV_INTER_NEAREST);
    expectSame<Zorv8u>(same[0], src);
    expectSame<Zorv8u>(same[1], src);
}

TEST(PyramidImageForm, EmptySourceGivesACreatedPyramidOfEmptyLevels) {
    ZorvImage empty;
    ZorvPyramid p;
    EXPECT_EQ(p.create(empty, 2, 0.5f, ZORV_INTER_LINEAR), ZORV_SUCCESS);
    EXPECT_TRUE(p.isInitialized());
    EXPECT_FALSE(p[0].isInitialized());
    EXPECT_FALSE(p[1].isInitialized());
}

// ---------------------------------------------------------------- Gaussian

TEST(PyramidGaussian, ShrinkingFiltersThenReduces) {
    const ZorvType types[] = {ZORV_8UC1, ZORV_16UC1, ZORV_32FC3};
    for (ZorvType type : types) {
        ZorvImage src = makeImage(97, 61, type, 3, 1000);
        ZorvPyramid p;
        ASSERT_EQ(p.createGaussian(src, 3, 0.5f, ZorvSize(5, 5), 1.2f, ZORV_INTER_LINEAR), ZORV_SUCCESS);
        const ZorvFilter g = ZorvSpecialFilters::gaussian(ZorvSize(5, 5), 1.2f);
        // The filter runs at the larger size before each reduction, and l2 starts from l1, not
        // from src: 97 x 61 -> 48 x 30 -> 24 x 15.
        ZorvImage l1 = resized(filtered(src, g), ZorvSize(48, 30), ZORV_INTER_LINEAR);
        ZorvImage l2 = resized(filtered(l1, g), ZorvSize(24, 15), ZORV_INTER_LINEAR);
        if (src.depth() == 32) {
            expectSame<float>(p[0], src);
            expectSame<float>(p[1], l1);
            expectSame<float>(p[2], l2);
        } else if (src.depth() == 16) {
            expectSame<Zorv16u>(p[1], l1);
            expectSame<Zorv16u>(p[2], l2);
        } else {
            expectSame<Zorv8u>(p[1], l1);
            expectSame<Zorv8u>(p[2], l2);
        }
    }
}

// Growing starts at the last level, which is the source unchanged, and works towards level 0: 17 x
// 3 -> 34 x 6 -> 68 x 12. Each level is resized first and filtered afterwards, and the filtered
// result feeds the next. The cubic interpolation is honoured here, unlike in the image form.
TEST(PyramidGaussian, GrowingEnlargesThenFilters) {
    ZorvImage src = makeImage(17, 3, ZORV_32FC1, 4, 1);
    ZorvPyramid p;
    ASSERT_EQ(p.createGaussian(src, 3, 2.0f, ZorvSize(3, 3), 0.8f, ZORV_INTER_CUBIC), ZORV_SUCCESS);
    const ZorvFilter g = ZorvSpecialFilters::gaussian(ZorvSize(3, 3), 0.8f);
    expectSame<float>(p[2], src);
    ZorvImage l1 = filtered(resized(src, ZorvSize(34, 6), ZORV_INTER_CUBIC), g);
    expectSame<float>(p[1], l1);
    expectSame<float>(p[0], filtered(resized(l1, ZorvSize(68, 12), ZORV_INTER_CUBIC), g));
}

TEST(PyramidGaussian, CreatedPyramidIsRefilledOverItsOwnLevels) {
    ZorvImage src = makeImage(40, 20, ZORV_32FC1, 5, 1);
    ZorvPyramid p(ZorvSize(40, 20), ZORV_32FC1, 2, 0.5f);
    // Asking for more levels than exist touches only the two there are.
    ASSERT_EQ(p.createGaussian(src, 5, 0.5f, ZorvSize(3, 3), 1.0f, ZORV_INTER_LINEAR), ZORV_SUCCESS);
    EXPECT_EQ(p.levels(), 2);
    const ZorvFilter g = ZorvSpecialFilters::gaussian(ZorvSize(3, 3), 1.0f);
    expectSame<float>(p[1], resized(filtered(src, g), ZorvSize(20, 10), ZORV_INTER_LINEAR));
}

// ---------------------------------------------------------------- Laplacian

TEST(PyramidLaplacian, ShrinkingLevelsHoldTheirDetail) {
    ZorvImage src = makeImage(61, 37, ZORV_32FC1, 6, 100);
    ZorvPyramid p;
    ASSERT_EQ(p.createLaplacian(src, 2, 0.5f, ZorvSize(5, 5), 1.0f, ZORV_INTER_LINEAR), ZORV_SUCCESS);
    const ZorvFilter g = ZorvSpecialFilters::gaussian(ZorvSize(5, 5), 1.0f);
    // Level 0 is the source minus this reduced image enlarged back to 61 x 37.
    ZorvImage g1 = resized(filtered(src, g), ZorvSize(30, 18), ZORV_INTER_LINEAR);
    expectSame<float>(p[0], minus(src, resized(g1, src.size(), ZORV_INTER_LINEAR)));
    // The last level holds detail too, so the builder needs one reduction beyond it, 15 x 9, which
    // no level stores.
    ZorvImage half = resized(filtered(g1, g), ZorvSize(15, 9), ZORV_INTER_LINEAR);
    expectSame<float>(p[1], minus(g1, resized(half, g1.size(), ZORV_INTER_LINEAR)));
}

// Halving 17 x 1 gives a height of 0, so there is no smaller image to enlarge and the filtered
// source is subtracted directly.
TEST(PyramidLaplacian, SingleLevelOfAOnePixelHighSourceIsSourceMinusFiltered) {
    ZorvImage src = makeImage(17, 1, ZORV_32FC1, 7, 10);
    ZorvPyramid p;
    ASSERT_EQ(p.createLaplacian(src, 1, 0.5f, ZorvSize(3, 3), 1.0f, ZORV_INTER_LINEAR), ZORV_SUCCESS);
    const ZorvFilter g = ZorvSpecialFilters::gaussian(ZorvSize(3, 3), 1.0f);
    expectSame<float>(p[0], minus(src, filtered(src, g)));
}

// Builds the same level in 8 bits and in float. Where the float detail is negative, the unsigned
// level must be 0. Nearest neighbour copies pixels without mixing them, which leaves the filter as
// the only step that rounds differently.
TEST(PyramidLaplacian, UnsignedLevelsKeepOnlyThePositiveDetail) {
    ZorvImage src = makeImage(33, 21, ZORV_8UC1, 8, 255);
    ZorvImage asFloat;
    ASSERT_EQ(src.convertTo(asFloat, ZORV_32FC1, 1.0f, 0.0f, ZorvStream(false)), ZORV_SUCCESS);
    ZorvPyramid p8, pf;
    ASSERT_EQ(p8.createLaplacian(src, 1, 0.5f, ZorvSize(3, 3), 1.0f, ZORV_INTER_NEAREST), ZORV_SUCCESS);
    ASSERT_EQ(pf.createLaplacian(asFloat, 1, 0.5f, ZorvSize(3, 3), 1.0f, ZORV_INTER_NEAREST), ZORV_SUCCESS);
    const auto v8 = get<Zorv8u>(p8[0]);
    const auto vf = get<float>(pf[0]);
    int negatives = 0;
    for (std::size_t i = 0; i < v8.size(); ++i) {
        if (vf[i] < 0.0f) {
            ++negatives;
            EXPECT_EQ(v8[i], 0) << i;
        } else {
            // The 8-bit path truncates the filter and so differs by at most one.
            EXPECT_NEAR(v8[i], vf[i], 1.0) << i;
        }
    }
    // Without at least one negative sample the clamping branch would never have been tested.
    EXPECT_GT(negatives, 0);
}

// Each level is an image minus its enlarged, filtered and reduced-back form. Level 1 does this to
// the 9 x 5 source through 18 x 10, level 0 to the 18 x 10 enlargement through 36 x 20.
TEST(PyramidLaplacian, GrowingLevelsHoldTheirDetail) {
    ZorvImage src = makeImage(9, 5, ZORV_32FC1, 9, 100);
    ZorvPyramid p;
    ASSERT_EQ(p.createLaplacian(src, 2, 2.0f, ZorvSize(3, 3), 1.0f, ZORV_INTER_LINEAR), ZORV_SUCCESS);
    const ZorvFilter g = ZorvSpecialFilters::gaussian(ZorvSize(3, 3), 1.0f);
    ZorvImage big = resized(src, ZorvSize(18, 10), ZORV_INTER_LINEAR);
    expectSame<float>(p[1], minus(src, resized(filtered(big, g), src.size(), ZORV_INTER_LINEAR)));
    // Starts from the unfiltered enlargement; the growing Gaussian builder passes on the filtered
    // one.
    ZorvImage twice = resized(big, ZorvSize(36, 20), ZORV_INTER_LINEAR);
    expectSame<float>(p[0], minus(big, resized(filtered(twice, g), big.size(), ZORV_INTER_LINEAR)));
}

}  // namespace
