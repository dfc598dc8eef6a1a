// Helpers of the runtime layer's own tests.
#pragma once

#include <deque>
#include <vector>

#include "support/zorvTest.h"
#include "zorvRuntime.h"

namespace rttest {

namespace rt = zorv::rt;

// Appends its id to a log when it runs: host functions queued on streams
// show the order in which queued work ran.
struct Log {
    struct Mark {
        std::vector<int>* order;
        int id;
    };
    std::vector<int> order;
    std::deque<Mark> marks;   // stable addresses for queued user data

    static void run(void* p) {
        Mark* m = static_cast<Mark*>(p);
        m->order->push_back(m->id);
    }
    rt::Error queue(rt::Stream s, int id) {
        marks.push_back(Mark{&order, id});
        return rt::launchHostFunc(s, &Log::run, &marks.back());
    }
};

// One thread stores a value: a kernel whose effect the host can see
// without a synchronising copy (the CPU backend shares memory).
struct kernel_store {
    int* dst;
    int value;
    ZORV_HD void operator()(const ZorvThread& t) const {
        if (t.x() == 0 && t.y() == 0) *dst = value;
    }
};

inline rt::Error store(int* dst, int value, rt::Stream s) {
    return rt::launch(rt::Dim3(1), rt::Dim3(1), s, kernel_store{dst, value});
}

// A created stream for one scope.
struct ScopedStream {
    rt::Stream s = nullptr;
    ScopedStream() { EXPECT_EQ(rt::streamCreate(&s), rt::Error::Success); }
    ~ScopedStream() {
        if (s) rt::streamDestroy(s);
    }
    operator rt::Stream() const { return s; }
};

// A device buffer for one scope.
struct DeviceBuffer {
    void* p = nullptr;
    std::size_t bytes;
    explicit DeviceBuffer(std::size_t n) : bytes(n) { EXPECT_EQ(rt::malloc(&p, n), rt::Error::Success); }
    ~DeviceBuffer() {
        if (p) rt::free(p);
    }
    template <typename T>
    T* as() const { return static_cast<T*>(p); }
    unsigned char* bytesAt(std::size_t off) const { return static_cast<unsigned char*>(p) + off; }
};

// Runs the test body in immediate mode; the suite's deferred mode comes
// back afterwards even when the body fails.
struct ImmediateFixture : zorvtest::NoFaults {
    void SetUp() override { rt::cpu::setExecutionMode(rt::cpu::ExecutionMode::Immediate); }
    void TearDown() override {
        rt::cpu::setExecutionMode(rt::cpu::ExecutionMode::Deferred);
        zorvtest::NoFaults::TearDown();
    }
};

}  // namespace rttest
