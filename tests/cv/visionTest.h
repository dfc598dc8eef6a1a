// Helpers of the vision suites: running a case in a child process (for cases
// that crashed the process, or could run without end), and a fault sweep that
// fails the k-th runtime call of a kind for every k an operation reaches.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>

#include "support/zorvTest.h"
#include "zorvRuntime.h"

namespace visiontest {

// Runs the body (a callable, the last argument) in a child process (re-executed, so the CPU backend's worker
// threads start afresh) that is killed after `seconds`; the body returns the
// text of its failures, empty when it passed.  A crash, a hang or a failure
// fails the test and shows the child's text.
#define VISION_IN_CHILD(seconds, ...)                                             \
    do {                                                                           \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                            \
        EXPECT_EXIT(                                                               \
            {                                                                      \
                ::alarm(seconds);                                                  \
                const std::string why_ = (__VA_ARGS__)();                                 \
                std::fputs(why_.c_str(), stderr);                                  \
                std::fflush(stderr);                                               \
                std::_Exit(why_.empty() ? 0 : 1);                                  \
            },                                                                     \
            ::testing::ExitedWithCode(0), "");                                     \
    } while (0)

using zorvtest::faultName;

// The kinds of failure a vision operation can meet (host allocations fall
// back to ordinary memory, frees are not retried, so neither is swept).
constexpr zorv::rt::Fault kSweptFaults[] = {
    zorv::rt::Fault::Alloc,     zorv::rt::Fault::Copy,       zorv::rt::Fault::Memset,
    zorv::rt::Fault::Primitive, zorv::rt::Fault::BufferSize, zorv::rt::Fault::HostRegister,
    zorv::rt::Fault::BlasCreate, zorv::rt::Fault::BlasSetStream, zorv::rt::Fault::BlasCall};

// True when a fault armed with skip k was never reached: it fires within the
// next k + 1 calls of its kind only if it is still pending.
inline bool stillArmed(zorv::rt::Fault kind, int k) {
    for (int i = 0; i <= k; ++i)
        if (zorv::rt::faultHit(kind)) return true;
    return false;
}

// For k = 0, 1, ...: fail the k-th call of `kind` during op().  Every call
// that meets the failure must report a status other than success (or, where
// the failed call was one whose outcome the operation does not depend on,
// give exactly the fault-free result, as `result` describes it; `result`
// then drops what the operation made) and leave no device buffer,
// page-locked block or registration behind; the sweep ends at
// the first k the operation does not reach (which must succeed).  Returns
// the failures as text.
inline std::string faultSweep(const std::string& name, zorv::rt::Fault kind, const std::function<ZorvStatus()>& op,
                              const std::function<std::string()>& result, const std::string& reference,
                              int limit = 20000) {
    std::ostringstream why;
    for (int k = 0; k < limit; ++k) {
        const std::size_t device = zorv::rt::liveDeviceAllocations(), host = zorv::rt::liveHostAllocations();
        zorv::rt::injectFault(kind, k);
        const ZorvStatus st = op();
        const bool reached = !stillArmed(kind, k);
        zorv::rt::clearFaults();
        (void)zorv::rt::deviceSynchronize();
        (void)zorv::rt::getLastError();
        const std::string got = result();
        if (zorv::rt::liveDeviceAllocations() != device || zorv::rt::liveHostAllocations() != host)
            why << name << ": " << faultName(kind) << " #" << k << " left memory behind\n";
        if (!reached) {
            if (st != ZORV_SUCCESS) why << name << ": fails with " << st << " without any fault\n";
            return why.str();
        }
        if (st == ZORV_SUCCESS && got != reference)
            why << name << ": " << faultName(kind) << " #" << k << " failed, success reported with another result\n";
    }
    why << name << ": " << faultName(kind) << " still reached after " << limit << " calls\n";
    return why.str();
}

// Standard output of a child that runs an operation printing progress.
inline void quietStdout() { (void)std::freopen("/dev/null", "w", stdout); }

}  // namespace visiontest
