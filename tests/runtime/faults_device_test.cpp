// Fault injection for every kind, the device description and error texts.
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "rtTest.h"

namespace {

namespace rt = zorv::rt;
using rt::CopyKind;
using rt::Error;
using rt::Fault;

// Makes ordinary runtime calls while a fault is armed and checks which call fails, with what error
// and what it leaves behind, then pins down the device description and the error tables. A test
// arms a kind with a skip count, the runtime calls of that kind count it down, and the last error
// is read back after the outcome. Armed faults and the last error outlive a single call, so the
// fixture clears the error before a test and lets queued work finish before the base class tears
// down. The device and error-text tests need no faults and run without the fixture.
struct Faults : zorvtest::NoFaults {
    void SetUp() override { rt::getLastError(); }
    void TearDown() override {
        rt::deviceSynchronize();
        zorvtest::NoFaults::TearDown();
    }
};

// One call of a kind, made under a fault: what it returns when the fault hits.
struct FaultCase {
    const char* what;
    Fault kind;
    Error natural;
    // Run four times per case, so a closure that uses up a resource has to take a fresh one on
    // each run.
    std::function<Error()> call;
};

TEST_F(Faults, EveryKindFailsWithItsNaturalErrorOnTheChosenCall) {
    rttest::DeviceBuffer d(256);
    std::vector<unsigned char> host(256, 1);
    std::vector<void*> devs, pinned;
    std::vector<rt::Stream> streams;
    // Four registrations of 512 bytes use the first 2048 bytes; the ranges never overlap because
    // nextReg also advances on the call that fails.
    std::vector<unsigned char> regs(4096);
    int nextReg = 0;
    // One buffer per call of the free case: slots 0 to 3 are used up by its four calls, slots 4 to
    // 7 stay for the cleanup.
    void* toFree[8] = {};
    int nextFree = 0;
    for (void*& p : toFree) ASSERT_EQ(rt::malloc(&p, 16), Error::Success);

    // Blocking, asynchronous and 2D variants share one fault kind, so each gets its own case to
    // show that it consults the counter. The shapes fit the 256-byte buffer exactly: the 2D host
    // copy spans 4 rows of pitch 64, and the device-to-device copy moves bytes 128 to 255 onto 0
    // to 127 without overlap.
    const FaultCase cases[] = {
        {"malloc", Fault::Alloc, Error::MemoryAllocation,
         [&] {
             void* p = nullptr;
             const Error e = rt::malloc(&p, 64);
             // Only a successful call hands over something to release; the faulted one adds
             // nothing to the list.
             if (e == Error::Success) devs.push_back(p);
             return e;
         }},
        {"mallocPitch", Fault::Alloc, Error::MemoryAllocation,
         [&] {
             void* p = nullptr;
             std::size_t pitch = 0;
             const Error e = rt::mallocPitch(&p, &pitch, 17, 3);
             if (e == Error::Success) devs.push_back(p);
             return e;
         }},
        {"free", Fault::Free, Error::InvalidValue, [&] { return rt::free(toFree[nextFree++]); }},
        {"memcpy", Fault::Copy, Error::InvalidValue,
         [&] { return rt::memcpy(d.p, host.data(), 256, CopyKind::HostToDevice); }},
        {"memcpyAsync", Fault::Copy, Error::InvalidValue,
         [&] { return rt::memcpyAsync(host.data(), d.p, 256, CopyKind::DeviceToHost, nullptr); }},
        {"memcpy2D", Fault::Copy, Error::InvalidValue,
         [&] { return rt::memcpy2D(d.p, 64, host.data(), 32, 32, 4, CopyKind::HostToDevice); }},
        {"memcpy2DAsync", Fault::Copy, Error::InvalidValue,
         [&] { return rt::memcpy2DAsync(d.p, 64, d.bytesAt(128), 64, 64, 2, CopyKind::DeviceToDevice, nullptr); }},
        {"memset", Fault::Memset, Error::InvalidValue, [&] { return rt::memset(d.p, 0, 256); }},
        {"memsetAsync", Fault::Memset, Error::InvalidValue, [&] { return rt::memsetAsync(d.p, 0, 256, nullptr); }},
        {"memset2D", Fault::Memset, Error::InvalidValue, [&] { return rt::memset2D(d.p, 64, 0, 17, 4); }},
        {"memset2DAsync", Fault::Memset, Error::InvalidValue,
         [&] { return rt::memset2DAsync(d.p, 64, 0, 17, 4, nullptr); }},
        {"streamCreate", Fault::StreamCreate, Error::MemoryAllocation,
         [&] {
             rt::Stream s = nullptr;
             const Error e = rt::streamCreate(&s);
             if (e == Error::Success) streams.push_back(s);
             return e;
         }},
        {"hostAlloc", Fault::HostAlloc, Error::MemoryAllocation,
         [&] {
             void* p = nullptr;
             const Error e = rt::hostAlloc(&p, 64);
             if (e == Error::Success) pinned.push_back(p);
             return e;
         }},
        {"hostRegister", Fault::HostRegister, Error::MemoryAllocation,
         [&] { return rt::hostRegister(regs.data() + 512 * nextReg++, 512); }},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        // skip = 1: the first call passes, the second fails, the third passes.
        rt::injectFault(c.kind, 1);
        EXPECT_EQ(c.call(), Error::Success);
        // Holds for later cases too, because the read after the failing call below has already
        // cleared that error.
        EXPECT_EQ(rt::getLastError(), Error::Success);
        EXPECT_EQ(c.call(), c.natural);
        EXPECT_EQ(rt::getLastError(), c.natural);   // a failed call sets the last error
        // The fault is used up by one hit, so it needs no clearing before this call.
        EXPECT_EQ(c.call(), Error::Success);
        // Armed and cleared: nothing fails.
        rt::injectFault(c.kind);
        rt::clearFaults();
        // With skip 0 this very call would fail if clearing had left the fault armed.
        EXPECT_EQ(c.call(), Error::Success);
        ASSERT_EQ(rt::deviceSynchronize(), Error::Success);   // before host buffers go
    }
    // The failed free left its buffer alive; it can still be freed.
    EXPECT_EQ(rt::free(toFree[1]), Error::Success);
    // nextFree is 4 here, so slots 4 to 7 are released; slots 0, 2 and 3 went in the loop.
    for (int i = nextFree; i < 8; ++i) EXPECT_EQ(rt::free(toFree[i]), Error::Success);
    for (void* p : devs) EXPECT_EQ(rt::free(p), Error::Success);
    for (void* p : pinned) EXPECT_EQ(rt::freeHost(p), Error::Success);
    for (rt::Stream s : streams) EXPECT_EQ(rt::streamDestroy(s), Error::Success);
    // Walks the same 512-byte steps as the registrations. Index 1 was the faulted call, so its
    // range must be unknown to the runtime.
    for (int i = 0; i < nextReg; ++i)   // the second registration failed
        EXPECT_EQ(rt::hostUnregister(regs.data() + 512 * i),
                  i == 1 ? Error::HostMemoryNotRegistered : Error::Success);
}

TEST_F(Faults, AFailedFreeKeepsTheBuffer) {
    void* p = nullptr;
    ASSERT_EQ(rt::malloc(&p, 32), Error::Success);
    // Taken as a baseline after the allocation, so buffers that are alive elsewhere do not matter.
    const std::size_t live = rt::liveDeviceAllocations();
    rt::injectFault(Fault::Free);
    EXPECT_EQ(rt::free(p), Error::InvalidValue);
    EXPECT_EQ(rt::liveDeviceAllocations(), live);
    EXPECT_EQ(rt::memset(p, 0, 32), Error::Success);   // still usable
    EXPECT_EQ(rt::free(p), Error::Success);
    EXPECT_EQ(rt::free(nullptr), Error::Success);      // never fails
}

TEST_F(Faults, LaterFacilitiesUseTheSameCounters) {
    // Covers the kinds from Primitive up to, but not including, Count_, and relies on their values
    // being contiguous.
    for (int k = static_cast<int>(Fault::Primitive); k < static_cast<int>(Fault::Count_); ++k) {
        const Fault f = static_cast<Fault>(k);
        // Skip 2 lets two queries pass, hits on the third and is spent by the fourth.
        rt::injectFault(f, 2);
        EXPECT_FALSE(rt::faultHit(f));
        EXPECT_FALSE(rt::faultHit(f));
        EXPECT_TRUE(rt::faultHit(f));
        EXPECT_FALSE(rt::faultHit(f));
    }
    rt::injectFault(Fault::Alloc, 0);
    rt::injectFault(Fault::Alloc, 1);   // arming again replaces the pending fault
    // Had the first arming with skip 0 survived, this query would already hit.
    EXPECT_FALSE(rt::faultHit(Fault::Alloc));
    EXPECT_TRUE(rt::faultHit(Fault::Alloc));
    EXPECT_FALSE(rt::faultHit(Fault::Count_));   // not a kind
}

// ---------------------------------------------------------------- device

TEST(Device, OneDeviceTheHostCpu) {
    // Neither value is a valid answer, so a call that succeeds without writing its result is
    // caught.
    int n = -1, d = -1;
    EXPECT_EQ(rt::getDeviceCount(&n), Error::Success);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(rt::getDevice(&d), Error::Success);
    EXPECT_EQ(d, 0);
    EXPECT_EQ(rt::setDevice(0), Error::Success);
    EXPECT_EQ(rt::setDevice(1), Error::InvalidDevice);
    EXPECT_EQ(rt::setDevice(-1), Error::InvalidDevice);
    EXPECT_EQ(rt::getLastError(), Error::InvalidDevice);
    // The two refused selections must not have moved the current device.
    EXPECT_EQ(rt::getDevice(&d), Error::Success);
    EXPECT_EQ(d, 0);
}

TEST(Device, Properties) {
    rt::DeviceProp p;
    // A non-zero fill exposes fields the call fails to write, which zeroed memory could hide.
    std::memset(&p, 0x5A, sizeof p);
    ASSERT_EQ(rt::getDeviceProperties(&p, 0), Error::Success);
    const std::string name(p.name);
    // A length below the array size means the terminator lies inside the array.
    EXPECT_LT(name.size(), sizeof p.name);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(name.rfind("zorv CPU backend (", 0), 0u) << name;
    EXPECT_EQ(name.back(), ')');
    EXPECT_EQ(p.major, 7);
    EXPECT_EQ(p.minor, 5);
    // Processor count and memory size are asked of the system at run time, so the test holds on
    // any machine.
    EXPECT_EQ(p.multiProcessorCount, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_EQ(p.asyncEngineCount, 1);
    EXPECT_EQ(p.totalGlobalMem,
              static_cast<std::size_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
    EXPECT_EQ(p.totalConstMem, 65536u);
    EXPECT_EQ(p.textureAlignment, 512u);
    EXPECT_EQ(p.sharedMemPerBlock, rt::kMaxSharedPerBlock);
    EXPECT_GE(p.clockRate, 0);
    EXPECT_EQ(p.maxThreadsPerBlock, 1024);
    EXPECT_EQ(p.maxThreadsDim[0], 1024);
    EXPECT_EQ(p.maxThreadsDim[1], 1024);
    EXPECT_EQ(p.maxThreadsDim[2], 64);
    EXPECT_EQ(p.maxGridSize[0], 2147483647);
    EXPECT_EQ(p.maxGridSize[1], 65535);
    EXPECT_EQ(p.maxGridSize[2], 65535);
    EXPECT_EQ(p.warpSize, 32);

    rt::DeviceProp q;
    std::memset(&q, 0x5A, sizeof q);
    // A copy of the filled record, compared bytewise after the refused calls to detect even a
    // partial write.
    const rt::DeviceProp untouched = q;
    EXPECT_EQ(rt::getDeviceProperties(&q, 1), Error::InvalidDevice);
    EXPECT_EQ(rt::getDeviceProperties(&q, -1), Error::InvalidDevice);
    EXPECT_EQ(std::memcmp(&q, &untouched, sizeof q), 0);   // record left as it was
    EXPECT_EQ(rt::getDeviceProperties(nullptr, 0), Error::InvalidValue);
    // Clears the error left by the refused calls, since no fixture does it here.
    rt::getLastError();
}

TEST(Errors, EveryCodeHasANameAndAText) {
    std::set<std::string> names, texts;
    for (int e = static_cast<int>(Error::Success); e <= static_cast<int>(Error::Unknown); ++e) {
        const char* n = rt::errorName(static_cast<Error>(e));
        const char* t = rt::errorString(static_cast<Error>(e));
        ASSERT_NE(n, nullptr);
        ASSERT_NE(t, nullptr);
        EXPECT_GT(std::strlen(t), 0u);
        names.insert(n);
        texts.insert(t);
    }
    // Counts the codes on the basis that Success is 0 and the values have no gaps. The sets hold
    // string contents and drop duplicates, so two codes sharing a name or a text would make a set
    // smaller than this.
    const std::size_t codes = static_cast<std::size_t>(Error::Unknown) + 1;
    EXPECT_EQ(names.size(), codes);
    EXPECT_EQ(texts.size(), codes);
    EXPECT_STREQ(rt::errorName(Error::InvalidPitchValue), "InvalidPitchValue");
    // Values outside the enumeration must still give a printable string.
    EXPECT_NE(rt::errorString(static_cast<Error>(999)), nullptr);
    EXPECT_NE(rt::errorName(static_cast<Error>(-1)), nullptr);
}

}  // namespace
