// Streams: the ordering rules of blocking streams and the legacy default
// stream, synchronisation points, queries and the two execution modes.
#include <atomic>
#include <thread>

#include "rtTest.h"

namespace {

namespace rt = zorv::rt;
using rt::CopyKind;
using rt::Error;
using rttest::DeviceBuffer;
using rttest::Log;
using rttest::ScopedStream;

using Order = std::vector<int>;

// Queues small kernels and host functions on created streams and on the default stream, which is
// the null handle, then checks which of them have run after a given call. Two effects make that
// visible: a store into a local int, and the numbers in a Log, whose order is the order of
// execution; pendingWork counts what is still queued. The deferred tests need that mode to be
// active at the start and drain the device before their Log is destroyed. The immediate ones
// expect the same calls to have finished their work on return.
struct Deferred : zorvtest::NoFaults {
    void SetUp() override {
        ASSERT_EQ(rt::cpu::executionMode(), rt::cpu::ExecutionMode::Deferred);
        // Reading the last error also resets it to Success, so one left by an earlier test cannot
        // reach the checks here.
        rt::getLastError();
    }
    void TearDown() override {
        rt::deviceSynchronize();
        zorvtest::NoFaults::TearDown();
    }
    Log log;
};

TEST_F(Deferred, NothingRunsBeforeASynchronisationPoint) {
    ScopedStream a;
    int x = 0;
    ASSERT_EQ(rttest::store(&x, 1, a), Error::Success);
    ASSERT_EQ(log.queue(nullptr, 1), Error::Success);
    EXPECT_EQ(rt::cpu::pendingWork(), 2u);
    EXPECT_EQ(x, 0);
    EXPECT_TRUE(log.order.empty());
    ASSERT_EQ(rt::deviceSynchronize(), Error::Success);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(log.order, Order({1}));
    EXPECT_EQ(rt::cpu::pendingWork(), 0u);
}

TEST_F(Deferred, SyncingOneStreamLeavesAnotherAlone) {
    ScopedStream a, b;
    int x = 0;
    ASSERT_EQ(rttest::store(&x, 1, a), Error::Success);
    ASSERT_EQ(log.queue(b, 2), Error::Success);
    ASSERT_EQ(rt::streamSynchronize(b), Error::Success);
    EXPECT_EQ(log.order, Order({2}));
    EXPECT_EQ(x, 0);   // the kernel on a did not run
    EXPECT_EQ(rt::cpu::pendingWork(), 1u);
    ASSERT_EQ(rt::streamSynchronize(a), Error::Success);
    EXPECT_EQ(x, 1);
}

// Syncing a needs 3, which needs the earlier default item 2, which in turn needs 1 on b. So a sync
// on one stream can run work from another, yet it stops there: 4 was queued after 3 and is the one
// item left pending.
TEST_F(Deferred, CreatedStreamWaitsForEarlierDefaultStreamWork) {
    ScopedStream a, b;
    ASSERT_EQ(log.queue(b, 1), Error::Success);         // before the default item: b need not wait for it
    ASSERT_EQ(log.queue(nullptr, 2), Error::Success);   // waits for 1
    ASSERT_EQ(log.queue(a, 3), Error::Success);         // waits for 2
    ASSERT_EQ(log.queue(nullptr, 4), Error::Success);   // later: not needed by a's sync
    ASSERT_EQ(rt::streamSynchronize(a), Error::Success);
    EXPECT_EQ(log.order, Order({1, 2, 3}));
    EXPECT_EQ(rt::cpu::pendingWork(), 1u);
}

// Items 1 and 2 sit on different created streams and have no order between them, so the test
// checks only that three items ran and that 3 came last.
TEST_F(Deferred, DefaultStreamWaitsForEarlierWorkOnEveryStream) {
    ScopedStream a, b;
    ASSERT_EQ(log.queue(a, 1), Error::Success);
    ASSERT_EQ(log.queue(b, 2), Error::Success);
    ASSERT_EQ(log.queue(nullptr, 3), Error::Success);
    ASSERT_EQ(log.queue(a, 4), Error::Success);   // after the default item
    ASSERT_EQ(rt::streamSynchronize(nullptr), Error::Success);
    // Fatal on purpose, because back() on an empty vector is undefined.
    ASSERT_EQ(log.order.size(), 3u);
    EXPECT_EQ(log.order.back(), 3);
    EXPECT_EQ(rt::cpu::pendingWork(), 1u);   // 4 is still queued
    ASSERT_EQ(rt::streamSynchronize(a), Error::Success);
    EXPECT_EQ(log.order.back(), 4);
}

// The default items 2 and 4 link the two streams: 5 needs 4, 4 needs 3 on b, 3 needs 2, and 2
// needs 1. One sync on a therefore runs all five, in the order they were queued.
TEST_F(Deferred, ChainsAcrossStreamsKeepQueueOrder) {
    ScopedStream a, b;
    ASSERT_EQ(log.queue(a, 1), Error::Success);
    ASSERT_EQ(log.queue(nullptr, 2), Error::Success);
    ASSERT_EQ(log.queue(b, 3), Error::Success);
    ASSERT_EQ(log.queue(nullptr, 4), Error::Success);
    ASSERT_EQ(log.queue(a, 5), Error::Success);
    ASSERT_EQ(rt::streamSynchronize(a), Error::Success);
    EXPECT_EQ(log.order, Order({1, 2, 3, 4, 5}));
}

// The answer describes the stream as the query found it. The first query with work queued returns
// NotReady although x is already 7 when it returns, and the second returns Success, so a polling
// loop makes progress without a separate sync.
TEST_F(Deferred, QueryRunsPendingWorkButReportsItNotReady) {
    ScopedStream a;
    int x = 0;
    EXPECT_EQ(rt::streamQuery(a), Error::Success);
    ASSERT_EQ(rttest::store(&x, 7, a), Error::Success);
    EXPECT_EQ(rt::streamQuery(a), Error::NotReady);
    EXPECT_EQ(rt::getLastError(), Error::Success);   // an answer, not a failure
    EXPECT_EQ(x, 7);
    EXPECT_EQ(rt::streamQuery(a), Error::Success);
    ASSERT_EQ(log.queue(nullptr, 1), Error::Success);
    EXPECT_EQ(rt::streamQuery(nullptr), Error::NotReady);
    EXPECT_EQ(rt::streamQuery(nullptr), Error::Success);
}

TEST_F(Deferred, SynchronousTransfersAndFreeWaitForQueuedWork) {
    ScopedStream a;
    DeviceBuffer d(sizeof(int));
    std::vector<int> host(1, 0);
    // A kernel queued on a blocking stream is finished before a synchronous
    // copy on the default stream reads its output.
    ASSERT_EQ(rttest::store(d.as<int>(), 11, a), Error::Success);
    ASSERT_EQ(rt::memcpy(host.data(), d.p, sizeof(int), CopyKind::DeviceToHost), Error::Success);
    EXPECT_EQ(host[0], 11);

    int x = 0;
    ASSERT_EQ(rttest::store(&x, 1, a), Error::Success);
    // The memset goes to the default stream and touches only d, yet the unrelated store on a must
    // be finished when it returns.
    ASSERT_EQ(rt::memset(d.p, 0, sizeof(int)), Error::Success);
    EXPECT_EQ(x, 1);

    ASSERT_EQ(rttest::store(&x, 2, a), Error::Success);
    void* other = nullptr;
    ASSERT_EQ(rt::malloc(&other, 8), Error::Success);
    EXPECT_EQ(rt::cpu::pendingWork(), 1u);   // allocating is no synchronisation point
    // Freeing drains the whole queue, not just work that uses the buffer: the pending store writes
    // x and never touches other.
    ASSERT_EQ(rt::free(other), Error::Success);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(rt::cpu::pendingWork(), 0u);
}

TEST_F(Deferred, QueuedWorkKeepsTheArgumentsItWasQueuedWith) {
    int x = 0;
    rttest::kernel_store k{&x, 5};
    ASSERT_EQ(rt::launch(rt::Dim3(1), rt::Dim3(1), nullptr, k), Error::Success);
    // Changes the caller's copy between launch and execution; x must still become 5, so the queued
    // kernel cannot refer back to k.
    k.value = 6;
    ASSERT_EQ(rt::deviceSynchronize(), Error::Success);
    EXPECT_EQ(x, 5);

    DeviceBuffer d(4);
    int fill = 0x21;
    ASSERT_EQ(rt::memsetAsync(d.p, fill, 4, nullptr), Error::Success);
    fill = 0x22;
    ASSERT_EQ(rt::deviceSynchronize(), Error::Success);
    EXPECT_EQ(d.as<unsigned char>()[3], 0x21);
}

// Destroying runs the queued store first, so x is 3 on return. After that each call that takes the
// handle must refuse it without queuing anything, which the zero pending count confirms.
TEST_F(Deferred, DestroyDrainsItsStreamAndStaleHandlesAreRefused) {
    rt::Stream s = nullptr;
    ASSERT_EQ(rt::streamCreate(&s), Error::Success);
    ASSERT_NE(s, nullptr);
    int x = 0;
    ASSERT_EQ(rttest::store(&x, 3, s), Error::Success);
    ASSERT_EQ(rt::streamDestroy(s), Error::Success);
    EXPECT_EQ(x, 3);

    DeviceBuffer d(16);
    std::vector<unsigned char> host(16);
    EXPECT_EQ(rt::streamDestroy(s), Error::InvalidResourceHandle);
    EXPECT_EQ(rt::streamQuery(s), Error::InvalidResourceHandle);
    EXPECT_EQ(rt::streamSynchronize(s), Error::InvalidResourceHandle);
    EXPECT_EQ(rt::memcpyAsync(d.p, host.data(), 16, CopyKind::HostToDevice, s), Error::InvalidResourceHandle);
    EXPECT_EQ(rt::memsetAsync(d.p, 0, 16, s), Error::InvalidResourceHandle);
    // The null argument is never used, since the stale handle is refused before Log::run could be
    // called.
    EXPECT_EQ(rt::launchHostFunc(s, &Log::run, nullptr), Error::InvalidResourceHandle);
    EXPECT_EQ(rttest::store(&x, 4, s), Error::InvalidResourceHandle);
    EXPECT_EQ(rt::getLastError(), Error::InvalidResourceHandle);
    EXPECT_EQ(rt::cpu::pendingWork(), 0u);
    EXPECT_EQ(rt::streamDestroy(nullptr), Error::InvalidResourceHandle);   // the default stream stays

    // A handle is never handed out twice, so an old one cannot reach a new stream.
    rt::Stream t = nullptr;
    ASSERT_EQ(rt::streamCreate(&t), Error::Success);
    EXPECT_NE(t, s);
    EXPECT_EQ(rt::streamQuery(s), Error::InvalidResourceHandle);
    EXPECT_EQ(rt::streamDestroy(t), Error::Success);

    // A pointer to a live local is not a handle the runtime gave out, so it must be refused with
    // an error and not dereferenced as a stream.
    const rt::Stream forged = reinterpret_cast<rt::Stream>(&x);
    EXPECT_EQ(rt::streamSynchronize(forged), Error::InvalidResourceHandle);
    EXPECT_EQ(rt::streamCreate(nullptr), Error::InvalidValue);
    EXPECT_EQ(rt::launchHostFunc(nullptr, nullptr, nullptr), Error::InvalidValue);
}

// Each of the 4 threads queues 200 increments on its own stream, giving 800. Syncs fall at i = 49,
// 99, 149 and 199, so queuing, draining, creating and destroying overlap between threads. The
// counter is atomic because increments from different streams may run at the same time.
TEST_F(Deferred, ManyThreadsQueueAndSyncTheirOwnStreams) {
    std::atomic<int> count{0};
    auto bump = [](void* p) { static_cast<std::atomic<int>*>(p)->fetch_add(1); };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            rt::Stream s = nullptr;
            // A fatal assertion here returns from the lambda only, so the other threads carry on
            // and the joins below are still reached.
            ASSERT_EQ(rt::streamCreate(&s), Error::Success);
            for (int i = 0; i < 200; ++i) {
                ASSERT_EQ(rt::launchHostFunc(s, bump, &count), Error::Success);
                if (i % 50 == 49) {
                    ASSERT_EQ(rt::streamSynchronize(s), Error::Success);
                }
            }
            ASSERT_EQ(rt::streamDestroy(s), Error::Success);
        });
    // Joining must come before the count is read, and before count and bump go out of scope.
    for (auto& th : threads) th.join();
    EXPECT_EQ(count.load(), 800);
    EXPECT_EQ(rt::cpu::pendingWork(), 0u);
}

using Immediate = rttest::ImmediateFixture;

// No sync appears in this test: each effect is checked straight after the call that queued it,
// including the asynchronous copy, whose target is read directly through the device pointer.
TEST_F(Immediate, WorkRunsWhenQueued) {
    ScopedStream a;
    int x = 0;
    ASSERT_EQ(rttest::store(&x, 1, a), Error::Success);
    EXPECT_EQ(x, 1);
    Log log;
    ASSERT_EQ(log.queue(a, 1), Error::Success);
    ASSERT_EQ(log.queue(nullptr, 2), Error::Success);
    EXPECT_EQ(log.order, Order({1, 2}));
    DeviceBuffer d(4);
    std::vector<unsigned char> host(4, 9);
    ASSERT_EQ(rt::memcpyAsync(d.p, host.data(), 4, CopyKind::HostToDevice, a), Error::Success);
    EXPECT_EQ(d.as<unsigned char>()[0], 9);
    EXPECT_EQ(rt::cpu::pendingWork(), 0u);
    EXPECT_EQ(rt::streamQuery(a), Error::Success);
}

// Uses no fixture, as the test itself changes the mode. The store is still queued when the guard
// is constructed, and x must be 1 inside the block without a sync. Leaving the block restores
// deferred mode for later tests.
TEST(ExecutionMode, SwitchingToImmediateRunsWhatIsQueued) {
    ASSERT_EQ(rt::cpu::executionMode(), rt::cpu::ExecutionMode::Deferred);
    int x = 0;
    ASSERT_EQ(rttest::store(&x, 1, nullptr), Error::Success);
    {
        zorvtest::ImmediateMode immediate;
        EXPECT_EQ(rt::cpu::executionMode(), rt::cpu::ExecutionMode::Immediate);
        EXPECT_EQ(x, 1);
        EXPECT_EQ(rt::cpu::pendingWork(), 0u);
    }
    EXPECT_EQ(rt::cpu::executionMode(), rt::cpu::ExecutionMode::Deferred);
}

}  // namespace
