// The CPU launcher's worker pool: every pixel runs exactly once for any
// number of threads and any image shape, launches from several host threads
// at once, results of one launch visible to the next, workers that went to
// sleep waking for new work, and reductions that do not depend on the
// number of threads.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "support/zorvTest.h"
#include "zorvReduce.h"
#include "zorvRuntime.h"

namespace {

namespace rt = zorv::rt;
using rt::Dim3;
using rt::Error;

// Adds one to the counter of every pixel it is run for.
struct kernel_touch {
    unsigned int* counts;
    int width, height;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        zorv::dm::atomicAdd(&counts[static_cast<long long>(y) * width + x], 1u);
    }
};

// dst = src + 1.
struct kernel_increment {
    const int* src;
    int* dst;
    int width, height;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const long long i = static_cast<long long>(y) * width + x;
        dst[i] = src[i] + 1;
    }
};

// A value that depends on the pixel and on who launched it.
struct kernel_pattern {
    int* dst;
    int width, height, tag;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        dst[static_cast<long long>(y) * width + x] = tag * 1000003 + y * width + x;
    }
};

Dim3 gridOf(int w, int h) { return Dim3((w + 15) / 16, (h + 15) / 16); }

struct Pool : zorvtest::NoFaults {
    zorvtest::ImmediateMode immediate;
    void TearDown() override {
        rt::cpu::setNumThreads(0);
        zorvtest::NoFaults::TearDown();
    }
};

struct Shape {
    int width, height;
};

TEST_F(Pool, EveryPixelRunsOnceForAnyNumberOfThreads) {
    const Shape shapes[] = {{1, 1}, {17, 3}, {3, 4099}, {4097, 5}, {1000, 333}};
    for (int threads : {1, 2, 3, 7, 0}) {
        rt::cpu::setNumThreads(threads);
        for (const Shape& s : shapes) {
            SCOPED_TRACE(testing::Message() << threads << " threads, " << s.width << " x " << s.height);
            std::vector<unsigned int> counts(static_cast<std::size_t>(s.width) * s.height, 0u);
            ASSERT_EQ(Error::Success, rt::launch(gridOf(s.width, s.height), Dim3(16, 16), nullptr,
                                                 kernel_touch{counts.data(), s.width, s.height}));
            std::size_t wrong = 0;
            for (unsigned int c : counts) wrong += c != 1u;
            EXPECT_EQ(0u, wrong);
        }
    }
}

TEST_F(Pool, EachLaunchSeesTheResultsOfThePreviousOne) {
    const int w = 640, h = 480, rounds = 200;
    std::vector<int> a(static_cast<std::size_t>(w) * h, 0), b(a.size(), -1);
    for (int r = 0; r < rounds; ++r) {
        const int* src = (r % 2 == 0) ? a.data() : b.data();
        int* dst = (r % 2 == 0) ? b.data() : a.data();
        ASSERT_EQ(Error::Success, rt::launch(gridOf(w, h), Dim3(16, 16), nullptr, kernel_increment{src, dst, w, h}));
    }
    const std::vector<int>& last = (rounds % 2 == 0) ? a : b;
    std::size_t wrong = 0;
    for (int v : last) wrong += v != rounds;
    EXPECT_EQ(0u, wrong);
}

TEST_F(Pool, SleepingWorkersWakeForNewWork) {
    const int w = 1024, h = 256;
    for (int r = 0; r < 3; ++r) {
        // Long enough for every worker to stop spinning and sleep.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::vector<unsigned int> counts(static_cast<std::size_t>(w) * h, 0u);
        ASSERT_EQ(Error::Success,
                  rt::launch(gridOf(w, h), Dim3(16, 16), nullptr, kernel_touch{counts.data(), w, h}));
        std::size_t wrong = 0;
        for (unsigned int c : counts) wrong += c != 1u;
        EXPECT_EQ(0u, wrong);
    }
}

// Immediate mode runs each launch on the thread that makes it, so host
// threads launching together contend for the pool; whichever does not get
// it runs its launch alone.  Every result must still be whole.
TEST_F(Pool, LaunchesFromSeveralHostThreadsAtOnce) {
    const int w = 513, h = 301, launches = 40, hosts = 4;
    std::vector<std::vector<int>> out(hosts, std::vector<int>(static_cast<std::size_t>(w) * h, 0));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int id = 0; id < hosts; ++id)
        threads.emplace_back([&, id] {
            for (int n = 0; n < launches; ++n) {
                std::vector<int>& dst = out[id];
                const int tag = id * launches + n;
                if (rt::launch(gridOf(w, h), Dim3(16, 16), nullptr, kernel_pattern{dst.data(), w, h, tag}) !=
                    Error::Success) {
                    ++failures;
                    continue;
                }
                for (int i = 0; i < w * h; i += 97)
                    if (dst[i] != tag * 1000003 + i) ++failures;
                if (dst[w * h - 1] != tag * 1000003 + w * h - 1) ++failures;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(0, failures.load());
}

// A float sum over an image: the facility's partition, and with it every
// addition, is fixed by the width alone, with one partial per chunk or with
// several lanes.
template <int L>
struct SumOp {
    typedef double Acc;
    static constexpr int lanes = L;
    const float* src;
    int width;
    double* out;
    ZORV_HD static Acc identity() { return 0.0; }
    ZORV_HD static void combine(Acc& a, const Acc& b) { a += b; }
    ZORV_HD Acc load(int x, int y) const { return src[static_cast<long long>(y) * width + x]; }
    ZORV_HD void finish(const Acc& t) const { *out = t; }
};

template <int L>
void sumsForThreadCounts() {
    const int w = 1921, h = 1083;
    const std::vector<float> img = zorvtest::randomSamples<float>(static_cast<std::size_t>(w) * h, -1e3, 1e3, 99);
    std::size_t bytes = 0;
    ASSERT_EQ(Error::Success, rt::reduceScratchBytes<SumOp<L>>(w, h, &bytes));
    std::vector<unsigned char> scratch(bytes);
    std::vector<double> sums;
    for (int threads : {1, 2, 5, 0}) {
        rt::cpu::setNumThreads(threads);
        double s = 0.0;
        ASSERT_EQ(Error::Success, rt::reduce(SumOp<L>{img.data(), w, &s}, w, h, scratch.data(), bytes, nullptr));
        sums.push_back(s);
    }
    for (std::size_t i = 1; i < sums.size(); ++i) EXPECT_EQ(0, std::memcmp(&sums[0], &sums[i], sizeof(double)));
    double exact = 0.0;   // in long double, as a sanity check of the value
    long double ld = 0;
    for (float v : img) ld += v;
    exact = static_cast<double>(ld);
    EXPECT_NEAR(exact, sums[0], 1e-9 * w * h * 1e3);
}

TEST_F(Pool, ReductionsDoNotDependOnTheNumberOfThreads) {
    sumsForThreadCounts<1>();
    sumsForThreadCounts<8>();
}

}  // namespace
