// A device reset frees every page-locked block, on this backend as on a GPU.
// No live library object may be left pointing at one: scalars and filters
// keep their values in ordinary memory, and the reset refuses while a
// histogram with page-locked counters is alive.
#include <vector>

#include "rtTest.h"
#include "zorvCore.h"

namespace {

namespace rt = zorv::rt;
using ResetObjects = zorvtest::NoFaults;

TEST_F(ResetObjects, ScalarsAndFiltersHoldNoPageLockedMemory) {
    const std::size_t before = rt::liveHostAllocations();
    {
        ZorvScalar a, b(1.5), c(1, 2, 3), d(1.0, 2.0, 3.0, 4.0);
        ZorvScalar e(d), f = -c;
        ZorvFilter g(17, 3), h(ZorvSpecialFilters::gaussian(ZorvSize(5, 5), 1.f));
        ZorvFilter k(g);
        EXPECT_EQ(rt::liveHostAllocations(), before);
    }
    EXPECT_EQ(rt::liveHostAllocations(), before);
}

TEST_F(ResetObjects, ScalarsFiltersAndImagesSurviveAReset) {
    ZorvScalar s(1.0, 2.0, 3.0, 4.0);
    ZorvScalar t(5, 6, 7);
    ZorvFilter f = ZorvSpecialFilters::sobel();
    ZorvImage img(17, 3, ZORV_8UC1);
    ZorvHistogram device(ZORV_8UC1, ZORV_PTR_DEVICE), host(ZORV_8UC1, ZORV_PTR_HOST);
    ASSERT_TRUE(img.isInitialized() && device.isInitialized() && host.isInitialized());

    EXPECT_EQ(zorv::device::resetCurrentDevice(), ZORV_SUCCESS);
    EXPECT_EQ(rt::liveHostAllocations(), 0u);
    EXPECT_EQ(rt::liveDeviceAllocations(), 0u);

    for (int i = 0; i < 4; ++i) EXPECT_EQ(s[i], 1.0 + i);
    EXPECT_EQ(t[2], 7.0);
    s[3] = 9.0;
    EXPECT_EQ(s.vals()[3], 9.0);
    EXPECT_EQ(f(1, 0), 2.f);
    EXPECT_EQ(f(1, 2), -2.f);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(host.hist()[i], 0u);
    // The device's own buffers are gone: releasing them is refused, not a crash.
    EXPECT_EQ(img.release(), ZORV_MEMFREE_ERR);
    EXPECT_EQ(device.release(), ZORV_SUCCESS);
    rt::getLastError();
}

TEST_F(ResetObjects, ResetRefusedWhilePageLockedHistogramLives) {
    ZorvImage img(17, 3, ZORV_8UC1);
    ASSERT_TRUE(img.isInitialized());
    const std::size_t devices = rt::liveDeviceAllocations();
    {
        ZorvHistogram h(ZORV_8UC3, ZORV_PTR_HOST_PAGE_LOCKED);
        ASSERT_TRUE(h.isInitialized());
        h.hist()[767] = 42;
        ZorvHistogram copy(h);   // a second owner counts too
        EXPECT_EQ(zorv::device::resetCurrentDevice(), ZORV_MEMFREE_ERR);
        // Nothing was reset: the histograms and the image keep their memory.
        EXPECT_EQ(h.hist()[767], 42u);
        EXPECT_EQ(copy.hist()[767], 42u);
        EXPECT_EQ(rt::liveDeviceAllocations(), devices);
        std::vector<Zorv8u> host(17 * 3, 5);
        EXPECT_EQ(img.upload(host.data(), 17), ZORV_SUCCESS);
        EXPECT_EQ(h.release(), ZORV_SUCCESS);
        EXPECT_EQ(zorv::device::resetCurrentDevice(), ZORV_MEMFREE_ERR);   // the copy still lives
    }
    EXPECT_EQ(zorv::device::resetCurrentDevice(), ZORV_SUCCESS);
    EXPECT_EQ(rt::liveDeviceAllocations(), 0u);
    EXPECT_EQ(img.release(), ZORV_MEMFREE_ERR);
    rt::getLastError();
}

}  // namespace
