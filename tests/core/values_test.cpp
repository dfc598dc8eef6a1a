// Scalars, histograms and filters.
#include <cmath>
#include <limits>
#include <vector>

#include "support/zorvTest.h"

using zorvtest::NoFaults;

// Each row pairs a built scalar with its four expected components and integer flag. One argument
// fills all four components, while three arguments leave the fourth at 0. Integer arguments set
// the flag and floating ones clear it. The negated row expects a cleared flag even though its
// operand was built from an integer.
TEST(Scalar, ConstructorsAndFlag) {
    struct Case { ZorvScalar s; double v[4]; bool isInt; };
    const Case cases[] = {
        {ZorvScalar(), {0, 0, 0, 0}, true},
        {ZorvScalar(5), {5, 5, 5, 5}, true},
        {ZorvScalar(5.0), {5, 5, 5, 5}, false},
        {ZorvScalar(1, 2, 3), {1, 2, 3, 0}, true},
        {ZorvScalar(1.5, 2.0, 3.0), {1.5, 2, 3, 0}, false},
        {ZorvScalar(1, 2, 3, 4), {1, 2, 3, 4}, true},
        {ZorvScalar(1.0, 2.0, 3.0, -4.0), {1, 2, 3, -4}, false},
        {-ZorvScalar(2), {-2, -2, -2, -2}, false},
    };
    // Exact comparison works here because each expected value, 1.5 included, is representable in
    // binary.
    for (const Case& c : cases) {
        for (int i = 0; i < 4; ++i) EXPECT_EQ(c.s[i], c.v[i]);
        EXPECT_EQ(c.s.isInteger(), c.isInt);
    }
}

TEST(Scalar, OutOfRangeIndexReadsZeroAndWritesAreLost) {
    ZorvScalar s(1.0, 2.0, 3.0, 4.0);
    EXPECT_EQ(s[4], 0.0);
    EXPECT_EQ(s[-1], 0.0);
    // The write must land outside the four components. They are then read through vals(), which
    // goes around the range handling of operator[]. The later read of s[5] shows that the 7 does
    // not come back through another index outside the range.
    s[4] = 7;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.vals()[i], i + 1.0);
    EXPECT_EQ(s[5], 0.0);
}

TEST(Scalar, CopiesAreDeep) {
    ZorvScalar a(1, 2, 3);
    ZorvScalar b(a);
    b[0] = 9;
    EXPECT_EQ(a[0], 1.0);
    // Different storage addresses show that the copy owns its values, beyond the one changed
    // element checked above.
    EXPECT_NE(a.vals(), b.vals());
    EXPECT_TRUE(b.isInteger());
    // The target starts as a floating scalar with a cleared flag, so the assignment has to carry
    // over the flag as well as the values.
    ZorvScalar c(0.5);
    c = a;
    EXPECT_EQ(c[2], 3.0);
    EXPECT_TRUE(c.isInteger());
}

TEST_F(NoFaults, ScalarSurvivesFailedPinning) {
    // The fault is armed before construction, so a host allocation made by the constructor would
    // meet it. The values must be readable either way.
    zorv::rt::injectFault(zorv::rt::Fault::HostAlloc);
    ZorvScalar s(1.0, 2.0, 3.0);
    EXPECT_EQ(s[2], 3.0);
}

TEST_F(NoFaults, HistogramByType) {
    struct Case { ZorvType type; int bins; };
    // The bin count is the number of sample values times the channel count: 2^8 = 256 for 8UC1, 3
    // x 256 = 768 for 8UC3, 2^16 = 65536 for 16UC1 and 3 x 65536 = 196608 for 16UC3.
    const Case cases[] = {{ZORV_8UC1, 256}, {ZORV_8UC3, 768}, {ZORV_16UC1, 65536}, {ZORV_16UC3, 196608}};
    for (const Case& c : cases) {
        ZorvHistogram h(c.type, ZORV_PTR_HOST);
        // This has to be an ASSERT, as the loop below reads through hist(). The ASSERT inside that
        // loop stops at the first bin that is not zero, instead of reporting up to 196608
        // failures.
        ASSERT_TRUE(h.isInitialized());
        EXPECT_EQ(h.binCount(), c.bins);
        EXPECT_EQ(h.type(), c.type);
        EXPECT_EQ(h.location(), ZORV_PTR_HOST);
        for (int i = 0; i < c.bins; ++i) ASSERT_EQ(h.hist()[i], 0u);
    }
    // A refused type must leave the object as it was after default construction, with neither a
    // buffer nor a recorded type.
    ZorvHistogram bad;
    EXPECT_EQ(bad.create(ZORV_32FC1, ZORV_PTR_HOST), ZORV_TYPE_NOT_SUPPORTED_ERROR);
    EXPECT_FALSE(bad.isInitialized());
    EXPECT_EQ(bad.type(), ZORV_NO_TYPE);
}

TEST_F(NoFaults, HistogramLocations) {
    for (ZorvPointerType loc : {ZORV_PTR_DEVICE, ZORV_PTR_HOST, ZORV_PTR_HOST_PAGE_LOCKED}) {
        // Built from a bare bin count, the histogram has no sample type to record, so type() gives
        // ZORV_UNKNOWN_TYPE. That differs from the ZORV_NO_TYPE of an empty histogram.
        ZorvHistogram h(300, loc);
        ASSERT_TRUE(h.isInitialized());
        EXPECT_EQ(h.binCount(), 300);
        EXPECT_EQ(h.type(), ZORV_UNKNOWN_TYPE);
        EXPECT_EQ(h.location(), loc);
        // The vector starts at 1, so the zeros checked below can come only from the histogram's
        // own memory.
        std::vector<Zorv32u> v(300, 1);
        // Device memory is not read through a host pointer here, so it goes through the runtime
        // copy: 300 bins of 4 bytes make 1200 bytes. The two host locations are read directly.
        if (loc == ZORV_PTR_DEVICE)
            ASSERT_EQ(zorv::rt::memcpy(v.data(), h.hist(), 1200, zorv::rt::CopyKind::DeviceToHost),
                      zorv::rt::Error::Success);
        else
            v.assign(h.hist(), h.hist() + 300);
        for (Zorv32u c : v) ASSERT_EQ(c, 0u);
        EXPECT_EQ(h.create(300, loc), ZORV_INVALID_ARG_ERROR);   // already initialised
        EXPECT_EQ(h.create(ZORV_8UC1, loc), ZORV_SUCCESS);       // by type: no change
        // The count stays at 300, although 8UC1 would give 256. Creating by type on an initialised
        // histogram therefore succeeds without resizing it, and a caller must release it first to
        // get another size.
        EXPECT_EQ(h.binCount(), 300);
        EXPECT_EQ(h.release(), ZORV_SUCCESS);
        EXPECT_FALSE(h.isInitialized());
        EXPECT_EQ(h.location(), ZORV_PTR_NONE);
        EXPECT_EQ(h.binCount(), 0);
        EXPECT_EQ(h.hist(), nullptr);
        // Releasing an empty histogram is also a success, unlike ZorvFilter::release(), which
        // returns false then.
        EXPECT_EQ(h.release(), ZORV_SUCCESS);
    }
}

TEST_F(NoFaults, HistogramArgumentErrors) {
    ZorvHistogram h;
    EXPECT_EQ(h.create(256, ZORV_PTR_NONE), ZORV_INVALID_ARG_ERROR);
    EXPECT_EQ(h.create(0, ZORV_PTR_HOST), ZORV_INVALID_ARG_ERROR);
    // The cast makes a location outside the named ones, which must be refused just as
    // ZORV_PTR_NONE is.
    EXPECT_EQ(h.create(256, static_cast<ZorvPointerType>(7)), ZORV_INVALID_ARG_ERROR);
    EXPECT_FALSE(h.isInitialized());
    // Each location has its own allocation path: the Alloc fault hits device memory and the
    // HostAlloc fault hits page-locked memory. Both must be reported as ZORV_MEM_ALLOC_ERR and
    // leave the histogram empty.
    zorv::rt::injectFault(zorv::rt::Fault::Alloc);
    EXPECT_EQ(h.create(256, ZORV_PTR_DEVICE), ZORV_MEM_ALLOC_ERR);
    EXPECT_FALSE(h.isInitialized());
    zorv::rt::injectFault(zorv::rt::Fault::HostAlloc);
    EXPECT_EQ(h.create(ZORV_8UC1, ZORV_PTR_HOST_PAGE_LOCKED), ZORV_MEM_ALLOC_ERR);
    EXPECT_FALSE(h.isInitialized());
    EXPECT_EQ(h.type(), ZORV_NO_TYPE);
}

TEST_F(NoFaults, HistogramCopiesAreDeep) {
    for (ZorvPointerType loc : {ZORV_PTR_DEVICE, ZORV_PTR_HOST, ZORV_PTR_HOST_PAGE_LOCKED}) {
        ZorvHistogram a(ZORV_8UC1, loc);
        std::vector<Zorv32u> v(256);
        // The counts are distinct and run up to 765, so bins that were shifted or cut to a byte
        // would show in the comparison.
        for (int i = 0; i < 256; ++i) v[i] = i * 3u;
        // The transfer covers 256 bins of 4 bytes, which is 1024 bytes.
        if (loc == ZORV_PTR_DEVICE)
            zorv::rt::memcpy(a.hist(), v.data(), 1024, zorv::rt::CopyKind::HostToDevice);
        else
            std::copy(v.begin(), v.end(), a.hist());
        // Copy construction and assignment to an empty histogram are separate paths, so both
        // results go through the same checks below.
        ZorvHistogram b(a);
        ZorvHistogram c;
        c = a;
        for (ZorvHistogram* h : {&b, &c}) {
            EXPECT_NE(h->hist(), a.hist());
            EXPECT_EQ(h->type(), ZORV_8UC1);
            std::vector<Zorv32u> got(256);
            if (loc == ZORV_PTR_DEVICE)
                zorv::rt::memcpy(got.data(), h->hist(), 1024, zorv::rt::CopyKind::DeviceToHost);
            else
                got.assign(h->hist(), h->hist() + 256);
            EXPECT_EQ(got, v);
        }
    }
}

// ------------------------------------------------------------------ filters

TEST(Filter, CreateAndRelease) {
    ZorvFilter f;
    EXPECT_FALSE(f.isInitialized());
    EXPECT_EQ(f.coeffs(), nullptr);
    // Releasing a filter that holds nothing returns false.
    EXPECT_FALSE(f.release());
    ASSERT_TRUE(f.create(3, 3));
    EXPECT_EQ(f.anchor().x, -1);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(f[i], 0.f);
    EXPECT_FALSE(f.create(5, 5));   // already initialised
    EXPECT_EQ(f.width(), 3);
    EXPECT_TRUE(f.release());
    EXPECT_EQ(f.width(), 0);
    EXPECT_EQ(f.anchor().x, -1);   // the anchor is kept
    EXPECT_FALSE(f.release());

    // Coefficients are stored row by row and addressed as (x, y). In the 3 x 2 grid, g(2, 1) is
    // element 1 * 3 + 2 = 5, which holds 6, and g(1, 0) is element 1, which holds 2.
    float c[6] = {1, 2, 3, 4, 5, 6};
    ZorvFilter g(ZorvSize(3, 2), ZorvPoint2D<int>(0, -1), c);
    ASSERT_TRUE(g.isInitialized());
    EXPECT_EQ(g(2, 1), 6.f);
    EXPECT_EQ(g(1, 0), 2.f);
    EXPECT_EQ(g.anchor().y, -1);
    // The cast gives the null a pointer type that matches the coefficient parameter. A null
    // coefficient pointer yields a grid of zeros rather than a refusal.
    ZorvFilter nullCoeffs(2, 2, static_cast<Zorv32f*>(nullptr));
    EXPECT_EQ(nullCoeffs[3], 0.f);
}

TEST(Filter, RefusesEmptyOrOversizedGrid) {
    // The last pair has positive sides, but its product is 2^32, which does not fit in a 32-bit
    // int. It must be refused by size and not pass with a wrapped count.
    for (auto wh : {std::pair<int, int>{0, 3}, {3, 0}, {-2, 2}, {65536, 65536}}) {
        ZorvFilter f;
        EXPECT_FALSE(f.create(wh.first, wh.second));
        EXPECT_FALSE(f.isInitialized());
    }
}

TEST(Filter, OutOfRangeElements) {
    ZorvFilter f = ZorvSpecialFilters::sobel();
    EXPECT_EQ(f[9], 0.f);
    // Column 3 is outside the grid, yet as a linear index 0 * 3 + 3 it would reach f(0, 1). Each
    // axis therefore needs its own range check. The write of 5 below would otherwise change f[3],
    // which the loop would catch.
    EXPECT_EQ(f(3, 0), 0.f);
    EXPECT_EQ(f(0, -1), 0.f);
    f[9] = 5.f;
    f(3, 0) = 5.f;
    const float sobel[9] = {1, 2, 1, 0, 0, 0, -1, -2, -1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(f[i], sobel[i]);
    // The 5 written outside the range must not be readable from another such index.
    EXPECT_EQ(f[10], 0.f);
}

TEST(Filter, CopiesAreDeep) {
    ZorvFilter a = ZorvSpecialFilters::scharr();
    ZorvFilter b(a);
    b[0] = 100;
    EXPECT_EQ(a[0], 3.f);
    EXPECT_NE(a.coeffs(), b.coeffs());
    ZorvFilter c;
    c = a;
    EXPECT_EQ(c[1], 10.f);
    // Moving hands the coefficients to d and leaves c uninitialised, so c must be created or
    // assigned again before use.
    ZorvFilter d(std::move(c));
    EXPECT_FALSE(c.isInitialized());
    EXPECT_EQ(d[7], -10.f);
}

TEST(SpecialFilters, FixedKernels) {
    struct Case { ZorvFilter f; float v[9]; };
    // The Laplacian rows show the argument limited to 0..1: -1 gives the same kernel as 0, and 5
    // gives that of 1. With a in that range the corners are a / (a + 1), the edges (1 - a) / (a +
    // 1) and the centre -4 / (a + 1). For a = 1 that is 0.5, 0 and -2.
    const Case cases[] = {
        {ZorvSpecialFilters::sobel(), {1, 2, 1, 0, 0, 0, -1, -2, -1}},
        {ZorvSpecialFilters::scharr(), {3, 10, 3, 0, 0, 0, -3, -10, -3}},
        {ZorvSpecialFilters::prewitt(), {1, 1, 1, 0, 0, 0, -1, -1, -1}},
        {ZorvSpecialFilters::laplacian(0.f), {0, 1, 0, 1, -4, 1, 0, 1, 0}},
        {ZorvSpecialFilters::laplacian(-1.f), {0, 1, 0, 1, -4, 1, 0, 1, 0}},
        {ZorvSpecialFilters::laplacian(5.f), {0.5f, 0, 0.5f, 0, -2, 0, 0.5f, 0, 0.5f}},
        {ZorvSpecialFilters::laplacian(0.2f),
         {0.2f / 1.2f, 0.8f / 1.2f, 0.2f / 1.2f, 0.8f / 1.2f, -4 / 1.2f, 0.8f / 1.2f, 0.2f / 1.2f, 0.8f / 1.2f,
          0.2f / 1.2f}},
        {ZorvSpecialFilters::unsharp(0.f), {0, -1, 0, -1, 5, -1, 0, -1, 0}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.f.width(), 3);
        EXPECT_EQ(c.f.anchor().x, -1);
        EXPECT_EQ(c.f.anchor().y, -1);
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(c.f[i], c.v[i], 1e-6f) << i;
    }
    // The sign bit is tested by itself because the comparison in the loop treats -0 and 0 as
    // equal.
    EXPECT_TRUE(std::signbit(ZorvSpecialFilters::unsharp(0.f)[0]));   // -0 / 1
    EXPECT_NEAR(ZorvSpecialFilters::laplacian(0.2f)[0], 0.1667f, 1e-4f);
}

TEST(SpecialFilters, Average) {
    ZorvFilter f = ZorvSpecialFilters::average(ZorvSize(3, 3));
    for (int i = 0; i < 9; ++i) EXPECT_EQ(f[i], 1.0f / 9);
    ZorvFilter g = ZorvSpecialFilters::average(ZorvSize(4, 2));
    // Anchors follow (1 - n) / 2 truncated toward zero: a side of 3 or 4 gives -1 and a side of 2
    // gives 0. The eight equal weights are 1 / 8 = 0.125, which a float holds exactly.
    EXPECT_EQ(g.anchor().x, -1);
    EXPECT_EQ(g.anchor().y, 0);
    EXPECT_EQ(g[7], 0.125f);
}

TEST(SpecialFilters, GaussianMatchesClosedForm) {
    ZorvFilter f = ZorvSpecialFilters::gaussian(ZorvSize(3, 3), 1.f);
    ASSERT_TRUE(f.isInitialized());
    // With sigma 1 the unscaled weights are 1 at the centre, exp(-0.5) = 0.6065 on the edges and
    // exp(-1) = 0.3679 in the corners. Their sum is about 4.8976, so the centre becomes 1 / 4.8976
    // = 0.2042.
    EXPECT_NEAR(f(1, 1), 0.2042f, 1e-4f);
    EXPECT_NEAR(f(1, 0), 0.1238f, 1e-4f);
    EXPECT_NEAR(f(0, 0), 0.0751f, 1e-4f);
    float s = 0;
    for (int i = 0; i < 9; ++i) s += f[i];
    EXPECT_NEAR(s, 1.f, 1e-6f);

    // Even sizes sit between samples: the 4 x 2 grid is symmetric.
    ZorvFilter e = ZorvSpecialFilters::gaussian(ZorvSize(4, 2), 0.8f);
    // Columns lie at offsets -1.5, -0.5, 0.5 and 1.5 and rows at -0.5 and 0.5. w0 belongs to the
    // four outer samples and w1 to the four inner ones, hence the factor 4 in the total. The 0.64
    // is sigma squared.
    const double w0 = std::exp(-(1.5 * 1.5 + 0.25) / (2 * 0.64)), w1 = std::exp(-(0.25 + 0.25) / (2 * 0.64));
    const double total = 4 * (w0 + w1);
    EXPECT_NEAR(e(0, 0), w0 / total, 1e-6);
    EXPECT_NEAR(e(1, 1), w1 / total, 1e-6);
    EXPECT_EQ(e(0, 0), e(3, 1));
}

TEST(SpecialFilters, GaussianWithoutPositiveSigmaIsEmpty) {
    // NaN is listed because it compares false with everything, so a test written as sigma <= 0
    // would let it through.
    for (float sigma : {0.f, -1.f, std::numeric_limits<float>::quiet_NaN()}) {
        ZorvFilter f = ZorvSpecialFilters::gaussian(ZorvSize(3, 3), sigma);
        EXPECT_FALSE(f.isInitialized()) << sigma;
    }
}
