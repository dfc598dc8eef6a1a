// Process-wide state under several host threads: the primitives' current
// stream, the numbering of created streams, and the reductions that wait for
// their own stream only.
#include <string>
#include <vector>

#include "prims/zorvPrimsStats.h"
#include "threadsTest.h"
#include "zorvCore.h"
#include "zorvInternals.h"
#include "zorvcv.h"
#include "zorvis.h"

namespace {

namespace prims = zorv::prims;
namespace rt = zorv::rt;

// A setting made on one thread moves neither the work nor the setting of
// another.
TEST(PrimitivesStream, TheSettingBelongsToTheCallingThread) {
    ZorvStream other(true);
    const rt::Stream h = static_cast<rt::Stream>(other.ptr());
    prims::setStream(nullptr);
    std::thread([h] {
        EXPECT_EQ(prims::getStream(), nullptr);   // every thread starts on the default stream
        prims::setStream(h);
        EXPECT_EQ(prims::getStream(), h);
    }).join();
    EXPECT_EQ(prims::getStream(), nullptr);
}

// The stream argument wins over the thread's setting: a sum queued on `mine`
// leaves the thread's current stream idle, in deferred mode.
TEST(PrimitivesStream, TheStreamArgumentIsWhereTheWorkGoes) {
    ZorvStream mine(true), current(true);
    const rt::Stream m = static_cast<rt::Stream>(mine.ptr()), c = static_cast<rt::Stream>(current.ptr());
    ZorvImage img(17, 3, ZORV_8UC1);
    ASSERT_EQ(img.set(3.0, ZorvStream()), ZORV_SUCCESS);
    mine.sync();
    int bytes = 0;
    ASSERT_EQ((prims::sumGetBufferHostSize<Zorv8u, 1>(prims::Size{17, 3}, &bytes)), prims::kSuccess);
    ZorvDeviceBuffer scratch, result;
    ASSERT_TRUE(scratch.alloc(static_cast<std::size_t>(bytes)));
    ASSERT_TRUE(result.alloc(sizeof(Zorv64f)));
    prims::setStream(c);
    ASSERT_EQ((prims::sum<Zorv8u, 1>(img.ptr<Zorv8u>(), img.pitch(), prims::Size{17, 3}, scratch.as<Zorv8u>(),
                                     result.as<Zorv64f>(), m)),
              prims::kSuccess);
    prims::setStream(nullptr);
    EXPECT_EQ(rt::streamQuery(c), rt::Error::Success);
    EXPECT_EQ(rt::streamQuery(m), rt::Error::NotReady);
    Zorv64f v = 0;
    ASSERT_EQ(rt::memcpyAsync(&v, result.get(), sizeof v, rt::CopyKind::DeviceToHost, m), rt::Error::Success);
    rt::streamSynchronize(m);
    EXPECT_EQ(v, 3.0 * 17 * 3);
}

// Reductions on their own streams and images from eight threads at once, in
// deferred mode: each result is on the host when its call returns.  (With
// one process-wide current stream a reduction could be queued on another
// thread's stream and return the fresh buffer's fill.)
TEST(ThreadedReductions, ResultsAreOnTheHostWhenTheCallReturns) {
    constexpr int kThreads = 8, kRounds = 40;
    std::atomic<int> wrong{0};
    threadstest::runTogether(kThreads, [&](int i) {
        ZorvStream s(true);
        const int w = 33 + i, h = 7 + i;
        ZorvImage img(w, h, ZORV_8UC3), gray(w, h, ZORV_8UC1), mask(w, h, ZORV_8UC1);
        img.set(ZorvScalar(i + 1, 2 * i + 1, 3), s);
        gray.set(static_cast<double>(i + 5), s);
        std::vector<Zorv8u> m(static_cast<std::size_t>(w) * h);
        for (std::size_t k = 0; k < m.size(); ++k) m[k] = static_cast<Zorv8u>(k % 3 == 0 ? 0 : 255);
        mask.upload(m.data(), w, s);
        const double n = static_cast<double>(w) * h;
        for (int r = 0; r < kRounds; ++r) {
            ZorvScalar sum, mean, sd, count;
            if (zorv::imageStatistics::sum(img, sum, s) != ZORV_SUCCESS || sum[0] != n * (i + 1) ||
                sum[1] != n * (2 * i + 1) || sum[2] != n * 3)
                wrong.fetch_add(1);
            if (zorv::imageStatistics::meanStdDev(gray, mean, sd, mask, s) != ZORV_SUCCESS || mean[0] != i + 5 ||
                sd[0] != 0)
                wrong.fetch_add(1);
            if (zorv::imageStatistics::countInRange(gray, count, ZorvScalar(i + 5), ZorvScalar(i + 5), s) !=
                    ZORV_SUCCESS ||
                count[0] != n)
                wrong.fetch_add(1);
        }
    });
    EXPECT_EQ(wrong.load(), 0);
}

// Streams created and destroyed on many threads at once keep the numbering:
// afterwards the next stream again takes the id that follows the live ones.
TEST(ThreadedStreams, CreationAndDestructionKeepTheNumbering) {
    ZorvStream probe(true);
    const Zorv32s first = probe.id();
    probe.destroy();
    threadstest::runTogether(8, [](int) {
        for (int k = 0; k < 2000; ++k) {
            ZorvStream a(true), b(true);
            EXPECT_FALSE(a.isDefault());
            EXPECT_FALSE(b.isDefault());
        }
    });
    ZorvStream after(true);
    EXPECT_EQ(after.id(), first);
}


// An operation queues every primitive on its own stream, whatever the calling
// thread's current stream was left at by earlier work: here a stream that
// has since been destroyed, which the runtime refuses.
TEST(PrimitivesStream, OperationsIgnoreTheThreadsLeftoverSetting) {
    const int w = 64, h = 48;
    std::vector<Zorv8u> a(static_cast<std::size_t>(w) * h), b(a.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto blob = [](int u, int v) { return (u / 8 + v / 8) % 2 ? 200 : 40; };
            a[y * w + x] = static_cast<Zorv8u>(blob(x, y));
            b[y * w + x] = static_cast<Zorv8u>(blob(x - 1, y));
        }
    ZorvStream s(true);
    ZorvImage prev(w, h, ZORV_8UC1), next(w, h, ZORV_8UC1);
    ASSERT_EQ(prev.upload(a.data(), w, s), ZORV_SUCCESS);
    ASSERT_EQ(next.upload(b.data(), w, s), ZORV_SUCCESS);
    ZorvPointValue2D<float, float> in[3];
    for (int i = 0; i < 3; ++i) in[i].x = 16.f + 8 * i, in[i].y = 16.f, in[i].val = 0;
    auto trackOnce = [&] {
        ZorvPointValue2D<float, float>* out = nullptr;
        EXPECT_EQ(zorv_trackFeatures(prev.ptr<Zorv8u>(), next.ptr<Zorv8u>(), w, prev.pitch(), h, in, out, 3, 1,
                                     ZorvSize(5, 5), 100.f, 10, 0.01f, 0.5f, static_cast<zorvStream_t>(s.ptr())),
                  ZORV_SUCCESS);
        std::vector<float> v;
        for (int i = 0; out && i < 3; ++i) v.insert(v.end(), {out[i].x, out[i].y, out[i].val});
        delete[] out;
        return v;
    };
    prims::setStream(nullptr);
    const std::vector<float> want = trackOnce();
    {
        ZorvStream gone(true);
        prims::setStream(static_cast<rt::Stream>(gone.ptr()));
    }
    const std::vector<float> got = trackOnce();
    prims::setStream(nullptr);
    EXPECT_EQ(got, want);
}

}  // namespace
