// Helpers of the image-transform suites: images with an optional explicit
// pitch whose padding holds a marker, raw reads of a whole buffer, and
// deterministic samples.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "support/zorvTest.h"
#include "zorvCore.h"
#include "zorvInternals.h"
#include "zorvit.h"

namespace trtest {

namespace it = zorv::imageTransforms;

constexpr float kEps = std::numeric_limits<float>::epsilon();
constexpr unsigned char kPad = 0xEE;   // marker in pitch padding and unwritten pixels

// Allocates an image of a type, with `extraPitch` bytes of padding beyond
// the row when positive, and fills its whole buffer with `fill`.
inline void makeImage(ZorvImage& img, int w, int h, ZorvType type, int extraPitch = 0,
                      unsigned char fill = kPad) {
    img.release();
    int depth = 0, ch = 0;
    zorv::getParameters(type, depth, ch);
    const int row = w * ch * (depth < 0 ? -depth : depth) / 8;
    const ZorvStatus s = extraPitch > 0 ? img.create(w, h, row + extraPitch, depth, ch) : img.create(w, h, type);
    ASSERT_EQ(s, ZORV_SUCCESS);
    std::vector<unsigned char> junk(static_cast<std::size_t>(img.pitch()) * h, fill);
    ASSERT_EQ(zorv::rt::memcpy(img.ptr(), junk.data(), junk.size(), zorv::rt::CopyKind::HostToDevice),
              zorv::rt::Error::Success);
}

// The whole buffer, padding included (synchronous).
inline std::vector<unsigned char> rawBuffer(const ZorvImage& img) {
    std::vector<unsigned char> out(static_cast<std::size_t>(img.pitch()) * img.height());
    EXPECT_EQ(zorv::rt::memcpy(out.data(), img.ptr(), out.size(), zorv::rt::CopyKind::DeviceToHost),
              zorv::rt::Error::Success);
    return out;
}

// True when every padding byte of every row still holds kPad.
inline bool paddingIntact(const ZorvImage& img) {
    const std::vector<unsigned char> raw = rawBuffer(img);
    const std::size_t row = zorvtest::rowBytes(img);
    for (int y = 0; y < img.height(); ++y)
        for (std::size_t b = row; b < static_cast<std::size_t>(img.pitch()); ++b)
            if (raw[static_cast<std::size_t>(y) * img.pitch() + b] != kPad) return false;
    return true;
}

inline std::vector<Zorv8u> randomBytes(std::size_t n, unsigned seed, int lo = 0, int hi = 255) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    std::vector<Zorv8u> v(n);
    for (auto& x : v) x = static_cast<Zorv8u>(d(gen));
    return v;
}

// Bytes of a float written by a fresh allocation or by makeImage's fill.
inline bool isMarker(float v, unsigned char fill) {
    unsigned char b[4];
    std::memcpy(b, &v, 4);
    return b[0] == fill && b[1] == fill && b[2] == fill && b[3] == fill;
}

}  // namespace trtest
