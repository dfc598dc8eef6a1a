// Helpers of the multi-thread suite: a record of every result a pipeline
// produces (statuses, image bytes, host values), and a way to run one job
// per host thread at once.
#pragma once

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/zorvTest.h"
#include "zorvCore.h"

namespace threadstest {

// Everything one run produced, in the order it was produced.
struct Record {
    std::vector<std::string> names;
    std::vector<std::vector<unsigned char>> values;

    void bytes(const std::string& name, const void* p, std::size_t n) {
        names.push_back(name);
        const unsigned char* b = static_cast<const unsigned char*>(p);
        values.emplace_back(b, b + n);
    }
    void status(const std::string& name, ZorvStatus s) { bytes(name + " status", &s, sizeof s); }
    // The image's rows, tightly packed, after its stream has finished; an
    // empty image records nothing but its emptiness.
    void image(const std::string& name, const ZorvImage& img, const ZorvStream& stream) {
        stream.sync();
        if (!img.isInitialized()) {
            bytes(name + " (empty)", nullptr, 0);
            return;
        }
        const std::size_t row = zorvtest::rowBytes(img);
        std::vector<unsigned char> host(row * img.height());
        const ZorvStatus s = img.download(host.data(), static_cast<int>(row), stream);
        stream.sync();
        status(name + " download", s);
        const int shape[3] = {img.width(), img.height(), static_cast<int>(img.type())};
        bytes(name + " shape", shape, sizeof shape);
        bytes(name, host.data(), host.size());
    }
    void scalar(const std::string& name, const ZorvScalar& v) { bytes(name, v.vals(), 4 * sizeof(Zorv64f)); }
};

// Compares a run with the reference run, naming the first differing item.
inline void expectSame(const Record& ref, const Record& got, const std::string& who) {
    ASSERT_EQ(ref.names, got.names) << who;
    for (std::size_t i = 0; i < ref.values.size(); ++i)
        EXPECT_TRUE(ref.values[i] == got.values[i]) << who << ": " << ref.names[i] << " differs";
}

// Runs job(i) for i in [0, n) on n host threads started together.
inline void runTogether(int n, const std::function<void(int)>& job) {
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < n) std::this_thread::yield();
            job(i);
        });
    for (auto& t : threads) t.join();
}

}  // namespace threadstest
