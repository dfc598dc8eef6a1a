// CPU specialisations against the generic kernels they stand in for: each
// case runs the operation twice, once through the specialised CPU body (or
// row loads of a reduction) and once through the generic kernel
// (cpu::setSpecialisedKernels(false)), and the results must be identical to
// the bit.
#include <cmath>
#include <limits>
#include <vector>

#include "support/zorvTest.h"
#include "zorvInternals.h"
#include "zorvde.h"
#include "zorvis.h"
#include "zorvRuntime.h"

namespace {

namespace rt = zorv::rt;

using zorvtest::Specialised;

struct Shape {
    int width, height, pitch;   // pitch 0: the allocator's
};
const Shape kShapes[] = {{1, 1, 0}, {17, 3, 0}, {97, 61, 0}, {97, 61, 1024}, {640, 37, 0}};

// A source image of the type with random samples over the type's range,
// plus runs of equal samples.
ZorvImage source(const Shape& s, ZorvType type, unsigned seed) {
    ZorvImage img;
    int depth = 0, channels = 0;
    zorv::getParameters(type, depth, channels);
    const ZorvStatus st = s.pitch ? img.create(s.width, s.height, s.pitch, depth, channels)
                                  : img.create(s.width, s.height, type);
    EXPECT_EQ(ZORV_SUCCESS, st);
    const std::size_t n = static_cast<std::size_t>(s.width) * s.height * channels;
    if (depth == 8) {
        std::vector<Zorv8u> v = zorvtest::randomSamples<Zorv8u>(n, 0, 256, seed);
        for (std::size_t i = 0; i < n / 4; ++i) v[i] = 200;
        zorvtest::put(img, v.data());
    } else {
        std::vector<Zorv16u> v = zorvtest::randomSamples<Zorv16u>(n, 0, 65536, seed);
        for (std::size_t i = 0; i < n / 4; ++i) v[i] = 40000;
        zorvtest::put(img, v.data());
    }
    return img;
}

template <typename T>
std::vector<T> thresholdWith(bool specialised, const ZorvImage& src, const ZorvScalar& lo, const ZorvScalar& hi) {
    rt::cpu::setSpecialisedKernels(specialised);
    ZorvImage dst;
    ZorvStream stream;
    EXPECT_EQ(ZORV_SUCCESS, zorv::dataExchange::threshold(src, dst, lo, hi, stream));
    stream.sync();
    return zorvtest::get<T>(dst);
}

// Bounds around every edge of the integer test: fractions, the ends of the
// range, beyond them, empty ranges, infinities and NaN.
struct Bounds {
    double lo, hi;
};
std::vector<Bounds> boundsFor(double top) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    return {{0, top},         {63.5, 191.5},  {64, 192},    {-5, 0},        {-0.25, 0.25}, {top, top},
            {top - 0.5, 1e9}, {top + 1, 1e9}, {100, 99.5},  {100, 100},     {-inf, inf},   {nan, 100},
            {10, nan},        {-1e9, -1},     {0.999, 1.0}, {1e-30, 2e-30}, {top - 1, top - 0.75}};
}

template <typename T>
void compareThreshold(ZorvType type, double top) {
    const std::vector<Bounds> bounds = boundsFor(top);
    int depth = 0, channels = 0;
    zorv::getParameters(type, depth, channels);
    for (const Shape& s : kShapes)
        for (std::size_t b = 0; b < bounds.size(); ++b) {
            SCOPED_TRACE(testing::Message() << s.width << " x " << s.height << " pitch " << s.pitch << ", bounds ["
                                            << bounds[b].lo << ", " << bounds[b].hi << "]");
            const ZorvImage src = source(s, type, 7 + static_cast<unsigned>(b));
            // Three channels: a different pair of bounds for each.
            const Bounds& g = bounds[(b + 5) % bounds.size()];
            const Bounds& r = bounds[(b + 11) % bounds.size()];
            const ZorvScalar lo = channels == 1 ? ZorvScalar(bounds[b].lo) : ZorvScalar(bounds[b].lo, g.lo, r.lo);
            const ZorvScalar hi = channels == 1 ? ZorvScalar(bounds[b].hi) : ZorvScalar(bounds[b].hi, g.hi, r.hi);
            const std::vector<T> fast = thresholdWith<T>(true, src, lo, hi);
            const std::vector<T> generic = thresholdWith<T>(false, src, lo, hi);
            ASSERT_EQ(generic.size(), fast.size());
            std::size_t differ = 0;
            for (std::size_t i = 0; i < fast.size(); ++i) differ += fast[i] != generic[i];
            EXPECT_EQ(0u, differ);
        }
}

TEST_F(Specialised, Threshold8uC1) { compareThreshold<Zorv8u>(ZORV_8UC1, 255); }
TEST_F(Specialised, Threshold8uC3) { compareThreshold<Zorv8u>(ZORV_8UC3, 255); }
TEST_F(Specialised, Threshold16uC1) { compareThreshold<Zorv16u>(ZORV_16UC1, 65535); }
TEST_F(Specialised, Threshold16uC3) { compareThreshold<Zorv16u>(ZORV_16UC3, 65535); }

// The integer bounds meet the float test exactly at the ends: a range that
// holds a single sample value keeps exactly that value.
TEST_F(Specialised, ThresholdSingleValueRange) {
    const int w = 256, h = 1;
    std::vector<Zorv8u> all(w);
    for (int i = 0; i < w; ++i) all[i] = static_cast<Zorv8u>(i);
    ZorvImage src(w, h, ZORV_8UC1);
    zorvtest::put(src, all.data());
    for (int v : {0, 1, 127, 254, 255}) {
        SCOPED_TRACE(v);
        const std::vector<Zorv8u> out = thresholdWith<Zorv8u>(true, src, ZorvScalar(v - 0.5), ZorvScalar(v + 0.5));
        for (int i = 0; i < w; ++i) EXPECT_EQ(i == v ? 255 : 0, out[i]) << i;
    }
}

std::vector<Zorv32u> histogramWith(bool specialised, const ZorvImage& src, ZorvPointerType loc, int calls) {
    rt::cpu::setSpecialisedKernels(specialised);
    ZorvHistogram hist(src.type(), loc);
    ZorvStream stream;
    if (loc == ZORV_PTR_DEVICE) {
        EXPECT_EQ(rt::Error::Success,
                  rt::memset(hist.hist(), 0, static_cast<std::size_t>(hist.binCount()) * sizeof(Zorv32u)));
    }
    for (int c = 0; c < calls; ++c) EXPECT_EQ(ZORV_SUCCESS, zorv::imageStatistics::calcHist(src, hist, stream));
    stream.sync();
    std::vector<Zorv32u> out(static_cast<std::size_t>(hist.binCount()));
    const rt::CopyKind kind = loc == ZORV_PTR_DEVICE ? rt::CopyKind::DeviceToHost : rt::CopyKind::HostToHost;
    EXPECT_EQ(rt::Error::Success, rt::memcpy(out.data(), hist.hist(), out.size() * sizeof(Zorv32u), kind));
    return out;
}

TEST_F(Specialised, Histograms) {
    const Shape shapes[] = {{1, 1, 0}, {17, 3, 0}, {97, 61, 1024}, {1920, 41, 0}};
    for (ZorvType type : {ZORV_8UC1, ZORV_8UC3})
        for (const Shape& s : shapes)
            for (ZorvPointerType loc : {ZORV_PTR_HOST, ZORV_PTR_DEVICE}) {
                // Device histograms add up over calls.
                const int calls = loc == ZORV_PTR_DEVICE ? 2 : 1;
                SCOPED_TRACE(testing::Message() << type << ": " << s.width << " x " << s.height << " pitch "
                                                << s.pitch << ", location " << loc);
                const ZorvImage src = source(s, type, 3);
                const std::vector<Zorv32u> fast = histogramWith(true, src, loc, calls);
                const std::vector<Zorv32u> generic = histogramWith(false, src, loc, calls);
                EXPECT_EQ(generic, fast);
                unsigned long long total = 0;
                for (Zorv32u n : fast) total += n;
                EXPECT_EQ(static_cast<unsigned long long>(calls) * s.width * s.height * src.channels(), total);
            }
}

// One value everywhere: every sample lands on one counter.
TEST_F(Specialised, HistogramOfAConstantImage) {
    ZorvImage src(333, 77, ZORV_8UC3);
    ZorvStream stream;
    ASSERT_EQ(ZORV_SUCCESS, src.set(ZorvScalar(9.0, 0.0, 255.0), stream));
    stream.sync();
    const std::vector<Zorv32u> fast = histogramWith(true, src, ZORV_PTR_HOST, 1);
    EXPECT_EQ(histogramWith(false, src, ZORV_PTR_HOST, 1), fast);
    EXPECT_EQ(333u * 77u, fast[9]);
    EXPECT_EQ(333u * 77u, fast[256 + 0]);
    EXPECT_EQ(333u * 77u, fast[512 + 255]);
}

// Integer reductions taking whole rows at once (8-bit, one channel) against
// the reduction of single samples: the same integers, so the same doubles.
// A row longer than the 32-bit runs (65536 samples) and all-255 rows reach
// the carries.
TEST_F(Specialised, EightBitReductionsByRows) {
    const Shape shapes[] = {{1, 1, 0}, {97, 61, 1024}, {1920, 37, 0}, {70001, 3, 0}};
    for (const Shape& s : shapes)
        for (int fill : {-1, 255}) {
            SCOPED_TRACE(testing::Message() << s.width << " x " << s.height << ", fill " << fill);
            ZorvImage src = source(s, ZORV_8UC1, 11);
            ZorvStream stream;
            if (fill >= 0) {
                ASSERT_EQ(ZORV_SUCCESS, src.set(static_cast<double>(fill), stream));
                stream.sync();
            }
            double got[2][5];
            for (int pass = 0; pass < 2; ++pass) {
                rt::cpu::setSpecialisedKernels(pass == 0);
                ZorvScalar sum, mean, m, sd, norm;
                ASSERT_EQ(ZORV_SUCCESS, zorv::imageStatistics::sum(src, sum, stream));
                ASSERT_EQ(ZORV_SUCCESS, zorv::imageStatistics::mean(src, mean, stream));
                ASSERT_EQ(ZORV_SUCCESS, zorv::imageStatistics::meanStdDev(src, m, sd, stream));
                ASSERT_EQ(ZORV_SUCCESS, zorv::imageStatistics::norm(src, norm, stream));
                const double v[5] = {sum[0], mean[0], m[0], sd[0], norm[0]};
                for (int i = 0; i < 5; ++i) got[pass][i] = v[i];
            }
            for (int i = 0; i < 5; ++i) EXPECT_EQ(got[1][i], got[0][i]) << "result " << i;
            if (fill == 255) {
                EXPECT_EQ(255.0 * s.width * s.height, got[0][0]);
            }
        }
}

}  // namespace
