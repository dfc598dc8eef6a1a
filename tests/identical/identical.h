// Shared pieces of the identical-output suite: each case runs an operation
// twice, through the CPU backend's specialised bodies and through the
// generic kernels (zorv::rt::cpu::setSpecialisedKernels(false)), and the
// results must agree to the bit.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/zorvTest.h"
#include "zorvInternals.h"
#include "zorvRuntime.h"

namespace identical {

namespace rt = zorv::rt;

// Restores the specialisations whatever a test does.
struct Specialised : zorvtest::NoFaults {
    void TearDown() override {
        rt::cpu::setSpecialisedKernels(true);
        zorvtest::NoFaults::TearDown();
    }
};

struct Shape {
    int width, height, pitch;   // pitch 0: the allocator's
};
inline std::string shapeName(const Shape& s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height) + (s.pitch ? "p" + std::to_string(s.pitch) : "");
}
// Odd sizes, single rows and columns, an explicit larger pitch, and one
// wide enough for every vector width.
const Shape kShapes[] = {{1, 1, 0}, {2, 2, 0}, {17, 3, 0}, {3, 17, 0}, {97, 61, 0}, {97, 61, 1536}, {641, 37, 0}};

// The types the geometry suites run, and their names in test names.
const ZorvType kTypes[] = {ZORV_8UC1, ZORV_8UC3, ZORV_16UC1, ZORV_16UC3, ZORV_32FC1, ZORV_32FC3};
inline const char* typeName(ZorvType t) {
    switch (t) {
        case ZORV_8UC1: return "8UC1";
        case ZORV_8UC3: return "8UC3";
        case ZORV_16UC1: return "16UC1";
        case ZORV_16UC3: return "16UC3";
        case ZORV_32FC1: return "32FC1";
        case ZORV_32FC3: return "32FC3";
        default: return "other";
    }
}

inline int bytesOf(ZorvType t) {
    int depth = 0, channels = 0;
    zorv::getParameters(t, depth, channels);
    return depth / 8 * channels;
}

// A source image of the type with random samples over the type's range
// (floats in [-50, 300)), a quarter of them one repeated value.
inline ZorvImage source(const Shape& s, ZorvType type, unsigned seed) {
    ZorvImage img;
    int depth = 0, channels = 0;
    zorv::getParameters(type, depth, channels);
    const ZorvStatus st = s.pitch ? img.create(s.width, s.height, s.pitch, depth, channels)
                                  : img.create(s.width, s.height, type);
    EXPECT_EQ(ZORV_SUCCESS, st);
    const std::size_t n = static_cast<std::size_t>(s.width) * s.height * channels;
    if (depth == 8) {
        std::vector<Zorv8u> v = zorvtest::randomSamples<Zorv8u>(n, 0, 256, seed);
        for (std::size_t i = 0; i < n / 4; ++i) v[i * 3 % n] = 200;
        zorvtest::put(img, v.data());
    } else if (depth == 16) {
        std::vector<Zorv16u> v = zorvtest::randomSamples<Zorv16u>(n, 0, 65536, seed);
        for (std::size_t i = 0; i < n / 4; ++i) v[i * 3 % n] = 40000;
        zorvtest::put(img, v.data());
    } else {
        std::vector<float> v = zorvtest::randomSamples<float>(n, -50, 300, seed);
        for (std::size_t i = 0; i < n / 4; ++i) v[i * 3 % n] = 77.25f;
        zorvtest::put(img, v.data());
    }
    return img;
}

// The bytes of every image `run` leaves, run once with the specialisations
// and once without; the caller compares them.
struct Results {
    std::vector<std::vector<unsigned char>> withBodies, generic;
};
inline Results bothWays(const std::function<std::vector<ZorvImage*>()>& run) {
    Results r;
    for (int pass = 0; pass < 2; ++pass) {
        rt::cpu::setSpecialisedKernels(pass == 0);
        std::vector<ZorvImage*> outs = run();
        EXPECT_EQ(rt::Error::Success, rt::deviceSynchronize());
        auto& into = pass == 0 ? r.withBodies : r.generic;
        for (ZorvImage* img : outs) into.push_back(zorvtest::get<unsigned char>(*img));
    }
    rt::cpu::setSpecialisedKernels(true);
    return r;
}

// Index of the first differing byte of each result (-1: all equal).
inline void expectIdentical(const Results& r) {
    ASSERT_EQ(r.withBodies.size(), r.generic.size());
    for (std::size_t i = 0; i < r.generic.size(); ++i) {
        ASSERT_EQ(r.withBodies[i].size(), r.generic[i].size()) << "result " << i;
        long first = -1;
        for (std::size_t j = 0; j < r.generic[i].size() && first < 0; ++j)
            if (r.withBodies[i][j] != r.generic[i][j]) first = static_cast<long>(j);
        EXPECT_EQ(-1, first) << "result " << i << " differs first at byte " << first;
    }
}

}  // namespace identical
