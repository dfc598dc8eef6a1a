// The sweep's fixture: one set of source and destination images of every
// shape the public operations take, a snapshot of all of them (shape, buffer
// and bytes) to prove that a refused call wrote nothing, and the runtime's
// allocation counters to prove that it leaked nothing.
#pragma once

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "support/zorvTest.h"
#include "zorvCore.h"
#include "zorvRuntime.h"

namespace sweeptest {

constexpr int kW = 37, kH = 23;

struct Env {
    ZorvStream s{true};
    ZorvImage none;
    // sources, random samples
    ZorvImage g8{kW, kH, ZORV_8UC1}, c8{kW, kH, ZORV_8UC3}, c8a{kW, kH, ZORV_8UC4}, g16{kW, kH, ZORV_16UC1},
        c16{kW, kH, ZORV_16UC3}, g32{kW, kH, ZORV_32FC1}, c32{kW, kH, ZORV_32FC3}, cplx{kW, kH, ZORV_32FC2},
        g64{kW, kH, ZORV_64FC1}, small8{kW - 1, kH - 1, ZORV_8UC1}, small8c3{kW - 1, kH - 1, ZORV_8UC3},
        sq32{16, 16, ZORV_32FC1};
    // destinations, filled with 0x5a
    ZorvImage d8{kW, kH, ZORV_8UC1}, dc8{kW, kH, ZORV_8UC3}, d16{kW, kH, ZORV_16UC1}, dc16{kW, kH, ZORV_16UC3},
        d32{kW, kH, ZORV_32FC1}, dc32{kW, kH, ZORV_32FC3}, dcplx{kW, kH, ZORV_32FC2};

    Env() {
        unsigned seed = 7;
        for (ZorvImage* img : sources()) {
            const std::size_t n = zorvtest::rowBytes(*img) * img->height();
            std::vector<unsigned char> px = zorvtest::randomSamples<unsigned char>(n, 0, 255, seed++);
            if (img->depth() == 32 && img->type() != ZORV_32SC1)   // finite floats in [0, 1)
                for (std::size_t i = 0; i + 3 < n; i += 4) px[i + 3] = 0x3f, px[i + 2] &= 0x7f;
            if (img->depth() == 64)
                for (std::size_t i = 0; i + 7 < n; i += 8) px[i + 7] = 0x3f, px[i + 6] = 0xe0;
            zorvtest::put(*img, px.data());
        }
        for (ZorvImage* img : destinations())
            zorv::rt::memset2D(img->ptr(), img->pitch(), 0x5a, zorvtest::rowBytes(*img), img->height());
    }
    std::vector<ZorvImage*> sources() {
        return {&g8, &c8, &c8a, &g16, &c16, &g32, &c32, &cplx, &g64, &small8, &small8c3, &sq32};
    }
    std::vector<ZorvImage*> destinations() { return {&d8, &dc8, &d16, &dc16, &d32, &dc32, &dcplx}; }
    std::vector<ZorvImage*> all() {
        std::vector<ZorvImage*> v = sources();
        for (ZorvImage* d : destinations()) v.push_back(d);
        v.push_back(&none);
        return v;
    }
};

// Everything observable about an image.
struct Snapshot {
    bool init;
    const void* data;
    int width, height, pitch;
    ZorvType type;
    std::vector<unsigned char> bytes;
    bool operator==(const Snapshot& o) const {
        return init == o.init && data == o.data && width == o.width && height == o.height && pitch == o.pitch &&
               type == o.type && bytes == o.bytes;
    }
};

inline Snapshot snapshot(const ZorvImage& img) {
    Snapshot s{img.isInitialized(), img.ptr(), img.width(), img.height(), img.pitch(), img.type(), {}};
    if (s.init) s.bytes = zorvtest::get<unsigned char>(img);
    return s;
}

// A name gtest accepts.
inline std::string testName(const std::string& s) {
    std::string out;
    for (char c : s) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

}  // namespace sweeptest
