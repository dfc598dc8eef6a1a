// Helpers of the arithmetic suites: images built from sample lists, samples
// read back as doubles, the store rule of each destination type, and checks
// that nothing outside an image's rows was written.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "support/zorvTest.h"
#include "zorvCore.h"
#include "zorval.h"

namespace arithtest {

namespace al = zorv::arithmeticLogical;

// The odd fixture size: one partial block in each direction.
constexpr int W = 17, H = 3;

inline int channelsOf(ZorvType t) { return t % 4 + 1; }
inline bool isFloat(ZorvType t) { return t >= ZORV_32FC1 && t <= ZORV_32FC4; }
inline int bytesOf(ZorvType t) {
    switch (t / 4) {
        case 0: case 1: return 1;
        case 2: case 3: return 2;
        case 6: return 8;
        default: return 4;
    }
}

inline std::string typeName(ZorvType t) {
    static const char* groups[] = {"8U", "8S", "16U", "16S", "32F", "32S", "64F"};
    if (t < 0 || t > ZORV_64FC4) return "none";
    return std::string(groups[t / 4]) + "C" + std::to_string(channelsOf(t));
}

// Writes samples (packed rows) into an allocated image, converting to its
// element type.
inline void upload(ZorvImage& img, const std::vector<double>& s) {
    const ZorvType t = img.type();
    const std::size_t n = static_cast<std::size_t>(img.width()) * img.height() * img.channels();
    ASSERT_EQ(s.size(), n);
    std::vector<unsigned char> raw(n * bytesOf(t));
    for (std::size_t i = 0; i < n; ++i) {
        switch (t / 4) {
            case 0: raw[i] = static_cast<std::uint8_t>(s[i]); break;
            case 1: reinterpret_cast<std::int8_t*>(raw.data())[i] = static_cast<std::int8_t>(s[i]); break;
            case 2: reinterpret_cast<std::uint16_t*>(raw.data())[i] = static_cast<std::uint16_t>(s[i]); break;
            case 3: reinterpret_cast<std::int16_t*>(raw.data())[i] = static_cast<std::int16_t>(s[i]); break;
            case 4: reinterpret_cast<float*>(raw.data())[i] = static_cast<float>(s[i]); break;
            case 5: reinterpret_cast<std::int32_t*>(raw.data())[i] = static_cast<std::int32_t>(s[i]); break;
            default: reinterpret_cast<double*>(raw.data())[i] = s[i]; break;
        }
    }
    zorvtest::put(img, raw.data());
}

inline ZorvImage make(ZorvType t, const std::vector<double>& s, int w = W, int h = H) {
    ZorvImage img(w, h, t);
    EXPECT_TRUE(img.isInitialized());
    upload(img, s);
    return img;
}

// Samples of an image as doubles (synchronous).
inline std::vector<double> read(const ZorvImage& img) {
    const ZorvType t = img.type();
    const std::vector<unsigned char> raw = zorvtest::get<unsigned char>(img);
    const std::size_t n = raw.size() / bytesOf(t);
    std::vector<double> s(n);
    for (std::size_t i = 0; i < n; ++i) {
        switch (t / 4) {
            case 0: s[i] = raw[i]; break;
            case 1: s[i] = reinterpret_cast<const std::int8_t*>(raw.data())[i]; break;
            case 2: s[i] = reinterpret_cast<const std::uint16_t*>(raw.data())[i]; break;
            case 3: s[i] = reinterpret_cast<const std::int16_t*>(raw.data())[i]; break;
            case 4: s[i] = reinterpret_cast<const float*>(raw.data())[i]; break;
            case 5: s[i] = reinterpret_cast<const std::int32_t*>(raw.data())[i]; break;
            default: s[i] = reinterpret_cast<const double*>(raw.data())[i]; break;
        }
    }
    return s;
}

// Random samples valid for a type: integers over the whole range, floats in
// [-1000, 1000] with fractions.  The first samples are the edge values.
inline std::vector<double> samples(ZorvType t, std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<double> s(n);
    const double hi = t / 4 == 0 ? 255.0 : (t / 4 == 2 ? 65535.0 : 0.0);
    std::uniform_int_distribution<int> di(0, static_cast<int>(hi));
    std::uniform_real_distribution<double> df(-1000.0, 1000.0);
    for (std::size_t i = 0; i < n; ++i) s[i] = isFloat(t) ? static_cast<float>(df(gen)) : di(gen);
    const double edges[] = {0.0, hi, 1.0};
    for (std::size_t i = 0; i < 3 && i < n && !isFloat(t); ++i) s[i] = edges[i];
    return s;
}
inline std::vector<double> samples(ZorvType t, unsigned seed) {
    return samples(t, static_cast<std::size_t>(W) * H * channelsOf(t), seed);
}

// The store rule: clamp to the integer type's range then truncate (NaN 0),
// or keep the float.
inline double store(ZorvType dst, float r) {
    if (isFloat(dst)) return r;
    const float hi = dst / 4 == 0 ? 255.f : 65535.f;
    if (std::isnan(r)) return 0.0;
    if (r < 0.f) return 0.0;
    if (r > hi) return hi;
    return std::trunc(r);
}

// Equal, or both NaN.
inline bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Float copy of packed samples as an OpenCV matrix of w x h x channels.
inline cv::Mat mat32f(const std::vector<double>& s, int channels, int w = W, int h = H) {
    cv::Mat m(h, w, CV_MAKETYPE(CV_32F, channels));
    for (int i = 0; i < h * w * channels; ++i) m.ptr<float>()[i] = static_cast<float>(s[i]);
    return m;
}
inline std::vector<double> samplesOf(const cv::Mat& m) {
    cv::Mat f;
    m.convertTo(f, CV_MAKETYPE(CV_32F, m.channels()));
    const std::size_t n = f.total() * f.channels();
    std::vector<double> s(n);
    for (std::size_t i = 0; i < n; ++i) s[i] = f.ptr<float>()[i];
    return s;
}

// The whole buffer of an image, padding included.
inline std::vector<unsigned char> rawRows(const ZorvImage& img) {
    std::vector<unsigned char> out(static_cast<std::size_t>(img.pitch()) * img.height());
    EXPECT_EQ(zorv::rt::memcpy2D(out.data(), img.pitch(), img.ptr(), img.pitch(), img.pitch(), img.height(),
                                 zorv::rt::CopyKind::DeviceToHost),
              zorv::rt::Error::Success);
    return out;
}
inline void fillRaw(ZorvImage& img, unsigned char value) {
    ASSERT_EQ(zorv::rt::memset2D(img.ptr(), img.pitch(), value, img.pitch(), img.height()), zorv::rt::Error::Success);
}
// True when every byte past the row payload still holds value.
inline bool paddingIntact(const ZorvImage& img, unsigned char value) {
    const std::vector<unsigned char> raw = rawRows(img);
    const std::size_t row = zorvtest::rowBytes(img);
    for (int y = 0; y < img.height(); ++y)
        for (std::size_t x = row; x < static_cast<std::size_t>(img.pitch()); ++x)
            if (raw[static_cast<std::size_t>(y) * img.pitch() + x] != value) return false;
    return true;
}

// First mismatch between two sample lists, for messages.
inline std::string firstMismatch(const std::vector<double>& got, const std::vector<double>& want) {
    if (got.size() != want.size()) return "sizes " + std::to_string(got.size()) + " vs " + std::to_string(want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        if (!same(got[i], want[i]))
            return "sample " + std::to_string(i) + ": got " + std::to_string(got[i]) + ", want " +
                   std::to_string(want[i]);
    return "";
}

}  // namespace arithtest
