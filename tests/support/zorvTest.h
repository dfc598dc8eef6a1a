// Shared helpers of the test suites.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "zorvCore.h"
#include "zorvRuntime.h"

namespace zorvtest {

// Readable names for test parameters (gtest prints unknown structs as raw bytes).
inline std::string typeName(ZorvType t) {
    static const char* const depths[] = {"8U", "8S", "16U", "16S", "32F", "32S", "64F"};
    const int i = static_cast<int>(t);
    if (i < 0 || i >= 28) return i == ZORV_NO_TYPE ? "none" : "type" + std::to_string(i);
    return std::string(depths[i / 4]) + "C" + std::to_string(i % 4 + 1);
}

inline const char* faultName(zorv::rt::Fault f) {
    static const char* const names[] = {"Alloc", "Free", "Copy", "Memset", "StreamCreate", "HostAlloc",
                                        "HostRegister", "Primitive", "BufferSize", "FftPlan", "FftExec",
                                        "RandCreate", "RandGenerate", "BlasCreate", "BlasSetStream", "BlasCall",
                                        "Sync"};
    const int i = static_cast<int>(f);
    return i >= 0 && i < static_cast<int>(sizeof(names) / sizeof(names[0])) ? names[i] : "fault?";
}

inline std::string statusName(ZorvStatus s) { return zorvStatusString(s); }

// Bytes of one image row without padding.
inline std::size_t rowBytes(const ZorvImage& img) {
    return static_cast<std::size_t>(img.width()) * img.channels() * (img.depth() / 8);
}

// Writes tightly packed rows into an image through the runtime directly
// (independent of the image's own transfer functions).
inline void put(ZorvImage& img, const void* host) {
    ASSERT_EQ(zorv::rt::memcpy2D(img.ptr(), img.pitch(), host, rowBytes(img), rowBytes(img), img.height(),
                                 zorv::rt::CopyKind::HostToDevice),
              zorv::rt::Error::Success);
}

// Reads an image's rows tightly packed (synchronous: waits for queued work).
template <typename T>
inline std::vector<T> get(const ZorvImage& img) {
    std::vector<T> out(rowBytes(img) * img.height() / sizeof(T));
    EXPECT_EQ(zorv::rt::memcpy2D(out.data(), rowBytes(img), img.ptr(), img.pitch(), rowBytes(img), img.height(),
                                 zorv::rt::CopyKind::DeviceToHost),
              zorv::rt::Error::Success);
    return out;
}

// Deterministic random samples.
template <typename T>
inline std::vector<T> randomSamples(std::size_t n, double lo, double hi, unsigned seed = 1234) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(lo, hi);
    std::vector<T> v(n);
    for (auto& x : v) x = static_cast<T>(d(gen));
    return v;
}

// Switches the CPU backend to immediate mode for one scope.
struct ImmediateMode {
    ImmediateMode() { zorv::rt::cpu::setExecutionMode(zorv::rt::cpu::ExecutionMode::Immediate); }
    ~ImmediateMode() { zorv::rt::cpu::setExecutionMode(zorv::rt::cpu::ExecutionMode::Deferred); }
};

// Every test leaves no fault armed behind.
struct NoFaults : ::testing::Test {
    void TearDown() override { zorv::rt::clearFaults(); }
};

// Restores the CPU specialisations (row bodies) whatever a test does.
struct Specialised : NoFaults {
    void TearDown() override {
        zorv::rt::cpu::setSpecialisedKernels(true);
        NoFaults::TearDown();
    }
};

using ImageOp = std::function<ZorvStatus(const ZorvImage&, ZorvImage&, const ZorvStream&)>;

// The destination's bytes (rows without padding) after one operation, with
// the CPU specialisations on or off: the comparison of a row body with the
// generic kernel it stands for.
inline std::vector<unsigned char> bytesWith(bool specialised, const ImageOp& op, const ZorvImage& src) {
    zorv::rt::cpu::setSpecialisedKernels(specialised);
    ZorvImage dst;
    ZorvStream stream;
    EXPECT_EQ(ZORV_SUCCESS, op(src, dst, stream));
    stream.sync();
    zorv::rt::cpu::setSpecialisedKernels(true);
    return get<unsigned char>(dst);
}

}  // namespace zorvtest
