// The user's choice of the CPU backend's thread count: the public call, the
// ZORV_NUM_THREADS environment variable read at start-up, and the pool
// spreading a launch over no more threads than asked for.
#include <sched.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

#include "support/zorvTest.h"
#include "zorvRuntime.h"

namespace {

namespace rt = zorv::rt;
using rt::Dim3;
using rt::Error;

int coresOfThisProcess() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return static_cast<int>(std::thread::hardware_concurrency());
    return CPU_COUNT(&set);
}

std::atomic<int> g_nextTag{1};

// Writes, for every pixel, a number that identifies the thread that ran it.
struct kernel_threadTag {
    int* tags;
    int width, height;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        thread_local const int tag = g_nextTag.fetch_add(1);
        tags[static_cast<long long>(y) * width + x] = tag;
    }
};

// The distinct threads that ran one large launch.
std::size_t threadsOfOneLaunch() {
    const int w = 1024, h = 1024;
    std::vector<int> tags(static_cast<std::size_t>(w) * h, 0);
    EXPECT_EQ(Error::Success,
              rt::launch(Dim3(w / 16, h / 16), Dim3(16, 16), nullptr, kernel_threadTag{tags.data(), w, h}));
    EXPECT_EQ(Error::Success, rt::deviceSynchronize());
    return std::set<int>(tags.begin(), tags.end()).size();
}

struct Threads : zorvtest::NoFaults {
    zorvtest::ImmediateMode immediate;
    void TearDown() override {
        zorv::device::setNumThreads(0);
        zorvtest::NoFaults::TearDown();
    }
};

TEST_F(Threads, PublicCallSetsTheCountAndZeroMeansAllCores) {
    const int all = coresOfThisProcess();
    EXPECT_EQ(ZORV_SUCCESS, zorv::device::setNumThreads(0));
    EXPECT_EQ(all, zorv::device::getNumThreads());
    EXPECT_EQ(all, rt::cpu::numThreads());

    struct Case {
        int asked, inForce;
    };
    const Case cases[] = {{1, 1}, {3, 3}, {64, 64}, {1024, 1024}, {1025, 1024}, {1 << 30, 1024}, {0, all}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "asked for " << c.asked);
        EXPECT_EQ(ZORV_SUCCESS, zorv::device::setNumThreads(c.asked));
        EXPECT_EQ(c.inForce, zorv::device::getNumThreads());
    }
}

TEST_F(Threads, NegativeCountIsRejectedAndChangesNothing) {
    ASSERT_EQ(ZORV_SUCCESS, zorv::device::setNumThreads(5));
    for (int n : {-1, -1000}) {
        EXPECT_EQ(ZORV_INVALID_ARG_ERROR, zorv::device::setNumThreads(n));
        EXPECT_EQ(5, zorv::device::getNumThreads());
    }
}

TEST_F(Threads, LaunchUsesNoMoreThreadsThanAskedFor) {
    ASSERT_EQ(ZORV_SUCCESS, zorv::device::setNumThreads(1));
    EXPECT_EQ(1u, threadsOfOneLaunch());
    for (int n : {2, 3}) {
        ASSERT_EQ(ZORV_SUCCESS, zorv::device::setNumThreads(n));
        // Workers that are late leave their share to the others, so fewer may
        // take part, never more.
        const std::size_t used = threadsOfOneLaunch();
        EXPECT_GE(used, 1u);
        EXPECT_LE(used, static_cast<std::size_t>(n));
    }
}

TEST(ThreadCountText, OnlyWholeNumbersCount) {
    struct Case {
        const char* text;
        int count;
    };
    const Case cases[] = {{"4", 4},     {" 7 ", 7},      {"0", 0},        {"1024", 1024},   {"1025", 1024},
                          {"99999999999999999999", 1024}, {"", 0},        {"  ", 0},        {"-3", 0},
                          {"+3", 0},    {"3x", 0},       {"x3", 0},       {"2.5", 0},       {"0x10", 0}};
    for (const Case& c : cases) EXPECT_EQ(c.count, rt::detail::parseThreadCount(c.text)) << '"' << c.text << '"';
}

// The variable is read when the library loads: the check runs in a fresh
// copy of this program started with it set.
TEST(ThreadCountEnvironment, IsReadAtStartUp) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int all = coresOfThisProcess();
    struct Case {
        const char* value;
        int inForce;
    };
    const Case cases[] = {{"3", 3}, {"0", all}, {"lots", all}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ZORV_NUM_THREADS=" << c.value);
        ASSERT_EQ(0, setenv("ZORV_NUM_THREADS", c.value, 1));
        EXPECT_EXIT(std::exit(zorv::device::getNumThreads() == c.inForce ? 0 : 1), testing::ExitedWithCode(0), "");
    }
    unsetenv("ZORV_NUM_THREADS");
}

}  // namespace
