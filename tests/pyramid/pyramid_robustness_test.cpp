// ZorvPyramid with scales that are not finite or give levels too large for
// an int, and with steps that fail.
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "support/zorvTest.h"
#include "zorvCore.h"

namespace {

ZorvImage source(int w, int h) {
    ZorvImage img(w, h, ZORV_8UC1);
    const auto px = zorvtest::randomSamples<Zorv8u>(static_cast<std::size_t>(w) * h, 0, 255, 21);
    zorvtest::put(img, px.data());
    return img;
}

// All four create forms refuse a scale that is not finite (an infinite one
// used to be accepted) and leave the pyramid not created.
TEST(PyramidScales, NonFiniteScalesAreRefusedByEveryForm) {
    const ZorvImage src = source(17, 3);
    const float inf = std::numeric_limits<float>::infinity();
    for (float scale : {inf, -inf, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(scale);
        ZorvPyramid a, b, c, d;
        EXPECT_EQ(a.create(src, 2, scale, ZORV_INTER_LINEAR), ZORV_INVALID_ARG_ERROR);
        EXPECT_EQ(b.create(src.size(), src.type(), 2, scale), ZORV_INVALID_ARG_ERROR);
        EXPECT_EQ(c.createGaussian(src, 2, scale, ZorvSize(3, 3), 1.0f, ZORV_INTER_LINEAR), ZORV_INVALID_ARG_ERROR);
        EXPECT_EQ(d.createLaplacian(src, 2, scale, ZorvSize(3, 3), 1.0f, ZORV_INTER_LINEAR), ZORV_INVALID_ARG_ERROR);
        for (const ZorvPyramid* p : {&a, &b, &c, &d}) {
            EXPECT_FALSE(p->isInitialized());
            EXPECT_EQ(p->levels(), 0);
        }
    }
}

// Growing by 1e20: level 2 has the base size; level 1 would be 1.7e21
// pixels wide, which no int holds, so it stays empty by the range check (the
// conversion used to be undefined), and level 0 with it; the call succeeds.
TEST(PyramidScales, LevelsTooLargeForAnIntStayEmpty) {
    ZorvPyramid p;
    ASSERT_EQ(p.create(ZorvSize(17, 3), ZORV_8UC1, 3, 1e20f), ZORV_SUCCESS);
    EXPECT_FALSE(p[0].isInitialized());
    EXPECT_FALSE(p[1].isInitialized());
    ASSERT_TRUE(p[2].isInitialized());
    EXPECT_EQ(p[2].width(), 17);
    EXPECT_EQ(p[2].height(), 3);
}

// A level, a temporary or a copy that fails is reported (the builders used
// to return success over missing or unwritten levels); the refusals of the
// steps are not (an empty source still gives a created pyramid).
TEST(PyramidScales, FailedStepsAreReported) {
    const ZorvImage src = source(21, 15);
    struct Case {
        zorv::rt::Fault kind;
        int skip;
        ZorvStatus expected;
    } cases[] = {{zorv::rt::Fault::Alloc, 0, ZORV_MEM_ALLOC_ERR},
                 {zorv::rt::Fault::Alloc, 2, ZORV_MEM_ALLOC_ERR},
                 {zorv::rt::Fault::Copy, 0, ZORV_MEMCPY_D2D_ERROR}};
    for (const Case& c : cases) {
        for (int form = 0; form < 3; ++form) {
            SCOPED_TRACE(std::to_string(form) + " skip " + std::to_string(c.skip));
            ZorvPyramid p;
            zorv::rt::injectFault(c.kind, c.skip);
            const ZorvStatus st =
                form == 0   ? p.create(src, 3, 0.5f, ZORV_INTER_LINEAR)
                : form == 1 ? p.createGaussian(src, 3, 0.5f, ZorvSize(3, 3), 1.0f, ZORV_INTER_LINEAR)
                            : p.createLaplacian(src, 3, 0.5f, ZorvSize(3, 3), 1.0f, ZORV_INTER_LINEAR);
            zorv::rt::clearFaults();
            EXPECT_EQ(st, c.expected);
        }
    }
    ZorvPyramid empty;
    EXPECT_EQ(empty.createGaussian(ZorvImage(), 2, 0.5f, ZorvSize(3, 3), 1.0f, ZORV_INTER_LINEAR), ZORV_SUCCESS);
    EXPECT_TRUE(empty.isInitialized());
}

}  // namespace

namespace {

// The empty image of missing levels is shared within a thread only: another
// thread's access (which releases it) does not take away what this thread
// allocated through it, nor the other way round.
TEST(PyramidThreads, TheSharedEmptyImageBelongsToOneThread) {
    ZorvPyramid p(ZorvSize(6, 6), ZORV_8UC1, 2, 0.5f);
    ZorvImage& mine = p[7];
    ASSERT_EQ(mine.create(4, 4, ZORV_8UC1), ZORV_SUCCESS);
    bool otherSawEmpty = false, otherKept = false;
    std::thread other([&] {
        ZorvImage& theirs = p[9];
        otherSawEmpty = !theirs.isInitialized();
        otherKept = theirs.create(3, 3, ZORV_8UC1) == ZORV_SUCCESS && theirs.isInitialized();
    });
    other.join();
    EXPECT_TRUE(otherSawEmpty);
    EXPECT_TRUE(otherKept);
    EXPECT_TRUE(mine.isInitialized());
    EXPECT_EQ(mine.width(), 4);
    EXPECT_FALSE(p[7].isInitialized());   // this thread's access releases it, as before
}

}  // namespace

namespace {

// A builder given one of the pyramid's own levels as its source equals the
// build from a copy of that level.
TEST(PyramidInPlace, AnOwnLevelAsTheSourceEqualsACopyOfIt) {
    for (float scale : {0.5f, 2.0f}) {
        for (int which : {0, 1}) {
            for (bool laplacian : {false, true}) {
                SCOPED_TRACE(std::to_string(scale) + " level " + std::to_string(which) + (laplacian ? " L" : " G"));
                ZorvPyramid own, separate;
                ASSERT_EQ(own.createGaussian(source(21, 15), 3, scale, ZorvSize(3, 3), 1.0f, ZORV_INTER_LINEAR),
                          ZORV_SUCCESS);
                ASSERT_EQ(separate.createGaussian(source(21, 15), 3, scale, ZorvSize(3, 3), 1.0f, ZORV_INTER_LINEAR),
                          ZORV_SUCCESS);
                const ZorvImage copy = own[which];
                auto build = [&](ZorvPyramid& p, const ZorvImage& src) {
                    return laplacian ? p.createLaplacian(src, 3, scale, ZorvSize(3, 3), 1.0f, ZORV_INTER_LINEAR)
                                     : p.createGaussian(src, 3, scale, ZorvSize(3, 3), 1.0f, ZORV_INTER_LINEAR);
                };
                ASSERT_EQ(build(own, own[which]), ZORV_SUCCESS);
                ASSERT_EQ(build(separate, copy), ZORV_SUCCESS);
                for (int l = 0; l < 3; ++l) {
                    ASSERT_EQ(own[l].isInitialized(), separate[l].isInitialized()) << l;
                    if (own[l].isInitialized()) {
                        EXPECT_EQ(zorvtest::get<Zorv8u>(own[l]), zorvtest::get<Zorv8u>(separate[l])) << l;
                    }
                }
            }
        }
    }
}

}  // namespace
