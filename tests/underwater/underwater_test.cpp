// Underwater enhancement against a host model of its documented steps
// (channel means, compensation weights, mixing, cumulative histograms, cut
// levels, tables), closed-form cases of the stretch, the argument checks and
// failures of its steps, and the colour-constancy correction.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "support/zorvTest.h"
#include "zorvInternals.h"
#include "zorvif.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace rt = zorv::rt;

const ZorvEnhancementParams kParams(false, 0, 0.0);

// A ZORV_8UC3 (or other) image with `extra` bytes of padding per row (0: the
// allocator's pitch), padding bytes 0xEE, and the tightly packed samples.
void makeImage(ZorvImage& img, ZorvType type, int w, int h, int extra, const Bytes& samples) {
    int depth = 0, ch = 0;
    zorv::getParameters(type, depth, ch);
    img.release();
    const int row = w * ch * std::abs(depth) / 8;
    ASSERT_EQ(extra > 0 ? img.create(w, h, row + extra, depth, ch) : img.create(w, h, type), ZORV_SUCCESS);
    Bytes junk(static_cast<std::size_t>(img.pitch()) * h, 0xEE);
    ASSERT_EQ(rt::memcpy(img.ptr(), junk.data(), junk.size(), rt::CopyKind::HostToDevice), rt::Error::Success);
    if (!samples.empty()) zorvtest::put(img, samples.data());
}

bool paddingIntact(const ZorvImage& img) {
    Bytes b(static_cast<std::size_t>(img.pitch()) * img.height());
    EXPECT_EQ(rt::memcpy(b.data(), img.ptr(), b.size(), rt::CopyKind::DeviceToHost), rt::Error::Success);
    const std::size_t row = zorvtest::rowBytes(img);
    for (int y = 0; y < img.height(); ++y)
        for (std::size_t i = row; i < static_cast<std::size_t>(img.pitch()); ++i)
            if (b[static_cast<std::size_t>(y) * img.pitch() + i] != 0xEE) return false;
    return true;
}

// ------------------------------------------------------------------ host model

// Table of one plane stretched from vmin to vmax.
void stretchTable(int vmin, int vmax, std::uint8_t* t) {
    for (int i = 0; i < 256; ++i)
        t[i] = i < vmin ? 0 : i < vmax ? static_cast<std::uint8_t>(((i - vmin) * 255) / ((vmax - vmin) + 0.5)) : 255;
}

struct Model {
    float mix[12];
    int vmin[3], vmax[3];   // planes blue, green, red
    Bytes out;
};

// The stretch of an 8UC3 image: per plane, cut levels from the cumulative
// histogram and the table between them (127 for a degenerate plane).
// `rgb`: the image's order is RGB (red plane = channel 0), else BGR.
void stretchModel(const Bytes& mixed, long long n, bool rgb, Model& m) {
    const float N = static_cast<float>(n);
    const float low = N * 1.01f / 100.f, high[3] = {N * 0.9699f, N * 0.9699f, N * 0.9899f};
    m.out.assign(mixed.size(), 0);
    for (int plane = 0; plane < 3; ++plane) {
        const int ch = rgb ? 2 - plane : plane;   // memory channel of the plane
        unsigned count[256] = {};
        for (long long i = 0; i < n; ++i) ++count[mixed[3 * i + ch]];
        float cum[256];
        cum[0] = static_cast<float>(count[0]);
        for (int i = 1; i < 256; ++i) cum[i] = static_cast<float>(count[i]) + cum[i - 1];
        int vmin = 255;
        for (int i = 0; i < 255; ++i)
            if (cum[i] > low) {
                vmin = i;
                break;
            }
        int vmax = 255;
        if (cum[255] > high[plane]) {
            vmax = 0;
            for (int i = 254; i >= 0; --i)
                if (cum[i] <= high[plane]) {
                    vmax = i;
                    break;
                }
        }
        m.vmin[plane] = vmin;
        m.vmax[plane] = vmax;
        std::uint8_t t[256];
        if (vmax > vmin) stretchTable(vmin, vmax, t);
        else std::fill(t, t + 256, 127);
        for (long long i = 0; i < n; ++i) m.out[3 * i + ch] = t[mixed[3 * i + ch]];
    }
}

Model stretchOnly(const Bytes& img, int w, int h, bool rgb) {
    Model m;
    stretchModel(img, static_cast<long long>(w) * h, rgb, m);
    return m;
}

// Compensation (means in memory order, weights of channel 1, the mix in
// single precision, clamped and truncated), then the stretch.
Model hostModel(const Bytes& img, int w, int h, bool rgb) {
    Model m;
    const long long n = static_cast<long long>(w) * h;
    double sum[3] = {0, 0, 0};
    for (long long i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) sum[c] += img[3 * i + c];
    const float b = static_cast<float>(sum[0] / n), g = static_cast<float>(sum[1] / n),
                r = static_cast<float>(sum[2] / n);
    const float id[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    std::copy(id, id + 12, m.mix);
    if (b <= g && g >= r) {
        m.mix[9] += (g - r) / 255.f;
        m.mix[1] += (g - b) / 255.f;
    } else if (g <= r && b <= r) {
        m.mix[1] += (r - b) / 255.f;
        m.mix[5] += (r - g) / 255.f;
    } else if (b >= g && b >= r) {
        m.mix[9] += (b - r) / 255.f;
        m.mix[5] += (b - g) / 255.f;
    }
    Bytes mixed(img.size());
    for (long long i = 0; i < n; ++i) {
        const float s0 = img[3 * i], s1 = img[3 * i + 1], s2 = img[3 * i + 2];
        for (int c = 0; c < 3; ++c) {
            const float* k = m.mix + 4 * c;
            float v = k[0] * s0;
            v = v + k[1] * s1;
            v = v + k[2] * s2;
            v = v + k[3];
            mixed[3 * i + c] = static_cast<std::uint8_t>(v < 0.f ? 0 : v > 255.f ? 255 : static_cast<int>(v));
        }
    }
    stretchModel(mixed, n, rgb, m);
    return m;
}

// Random channels in [lo, hi) per channel.
Bytes randomImage(int w, int h, const int lo[3], const int hi[3], unsigned seed) {
    std::mt19937 gen(seed);
    Bytes v(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < v.size(); ++i) {
        std::uniform_int_distribution<int> d(lo[i % 3], hi[i % 3] - 1);
        v[i] = static_cast<std::uint8_t>(d(gen));
    }
    return v;
}

// ------------------------------------------------------------------ against the model

struct Case {
    const char* name;
    int w, h, srcExtra, dstExtra;   // dstExtra < 0: dst left empty
    int lo[3], hi[3];
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Underwater : public ::testing::TestWithParam<Case> {};

// Means that select each weighting case (and a sample range that makes the
// stretch do something), odd sizes and padded rows on either side.
TEST_P(Underwater, MatchesHostModel) {
    const Case k = GetParam();
    const Bytes host = randomImage(k.w, k.h, k.lo, k.hi, 17u + k.w);
    ZorvImage src, dst;
    makeImage(src, ZORV_8UC3, k.w, k.h, k.srcExtra, host);
    if (k.dstExtra >= 0) makeImage(dst, ZORV_8UC3, k.w, k.h, k.dstExtra, {});
    ZorvStream stream(true);
    ASSERT_EQ(zorv::imageFiltering::underwaterFilter(src, dst, kParams, stream), ZORV_SUCCESS);
    stream.sync();
    const Model m = hostModel(host, k.w, k.h, false);
    ASSERT_TRUE(dst.isInitialized());
    EXPECT_EQ(dst.type(), ZORV_8UC3);
    EXPECT_EQ(zorvtest::get<std::uint8_t>(dst), m.out);
    if (k.dstExtra > 0) {
        EXPECT_TRUE(paddingIntact(dst));
    }
    EXPECT_EQ(zorvtest::get<std::uint8_t>(src), host);   // the source is only read
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Underwater,
    ::testing::Values(Case{"greenLargest", 17, 3, 0, -1, {20, 80, 10}, {100, 200, 70}},
                      Case{"redLargest", 97, 61, 13, -1, {10, 30, 120}, {90, 110, 250}},
                      Case{"blueLargest", 31, 19, 0, 7, {110, 20, 30}, {256, 120, 100}},
                      Case{"fullRange", 64, 32, 5, 0, {0, 0, 0}, {256, 256, 256}},
                      Case{"narrow", 16, 16, 0, 3, {60, 100, 40}, {70, 140, 45}}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The model takes each weighting branch for the cases above (guards the
// cases themselves).
TEST(UnderwaterModel, CasesReachEachBranch) {
    const int lo[3] = {20, 80, 10}, hi[3] = {100, 200, 70};
    const Model g = hostModel(randomImage(17, 3, lo, hi, 34), 17, 3, false);
    EXPECT_GT(g.mix[9], 0.f);
    EXPECT_GT(g.mix[1], 0.f);
    EXPECT_EQ(g.mix[5], 1.f);
    const int lo2[3] = {10, 30, 120}, hi2[3] = {90, 110, 250};
    const Model r = hostModel(randomImage(97, 61, lo2, hi2, 114), 97, 61, false);
    EXPECT_GT(r.mix[1], 0.f);
    EXPECT_GT(r.mix[5], 1.f);
    EXPECT_EQ(r.mix[9], 0.f);
    const int lo3[3] = {110, 20, 30}, hi3[3] = {256, 120, 100};
    const Model b = hostModel(randomImage(31, 19, lo3, hi3, 48), 31, 19, false);
    EXPECT_GT(b.mix[9], 0.f);
    EXPECT_GT(b.mix[5], 1.f);
    EXPECT_EQ(b.mix[1], 0.f);
}

// The weights of the documented example: means (60, 120, 40).
TEST(UnderwaterModel, GreenLargestWeights) {
    Bytes img(4 * 3);
    for (int i = 0; i < 4; ++i) {
        img[3 * i] = 60;
        img[3 * i + 1] = 120;
        img[3 * i + 2] = 40;
    }
    const Model m = hostModel(img, 2, 2, false);
    EXPECT_NEAR(m.mix[9], 0.3137f, 1e-4f);
    EXPECT_NEAR(m.mix[1], 0.2353f, 1e-4f);
}

// In place: the source is read completely before the destination is written.
TEST(UnderwaterFilter, InPlace) {
    const int lo[3] = {10, 30, 120}, hi[3] = {90, 110, 250};
    const Bytes host = randomImage(23, 11, lo, hi, 5);
    ZorvImage img;
    makeImage(img, ZORV_8UC3, 23, 11, 9, host);
    ZorvStream stream(true);
    ASSERT_EQ(zorv::imageFiltering::underwaterFilter(img, img, kParams, stream), ZORV_SUCCESS);
    stream.sync();
    EXPECT_EQ(zorvtest::get<std::uint8_t>(img), hostModel(host, 23, 11, false).out);
}

// An RGB image's red plane is channel 0: it gets the red cut, and the result
// keeps the source's layout and order.
TEST(UnderwaterFilter, RgbOrderKeepsLayout) {
    const int lo[3] = {120, 30, 10}, hi[3] = {250, 110, 90};
    const Bytes host = randomImage(29, 13, lo, hi, 8);
    ZorvImage src, dst, dstRgb;
    makeImage(src, ZORV_8UC3, 29, 13, 0, host);
    src.setChannelSequence(ZORV_CHANNEL_SEQ_RGB);
    makeImage(dstRgb, ZORV_8UC3, 29, 13, 4, {});
    dstRgb.setChannelSequence(ZORV_CHANNEL_SEQ_RGB);
    ZorvStream stream(true);
    ASSERT_EQ(zorv::imageFiltering::underwaterFilter(src, dst, kParams, stream), ZORV_SUCCESS);
    ASSERT_EQ(zorv::imageFiltering::underwaterFilter(src, dstRgb, kParams, stream), ZORV_SUCCESS);
    stream.sync();
    const Model m = hostModel(host, 29, 13, true);
    EXPECT_NE(m.out, hostModel(host, 29, 13, false).out);   // the red cut lands elsewhere
    EXPECT_EQ(dst.channelSeq(), ZORV_CHANNEL_SEQ_RGB);
    EXPECT_EQ(zorvtest::get<std::uint8_t>(dst), m.out);
    EXPECT_EQ(zorvtest::get<std::uint8_t>(dstRgb), m.out);
}

// A BGR destination of an RGB source receives blue, green, red.
TEST(UnderwaterFilter, RgbSourceIntoBgrDestination) {
    const int lo[3] = {120, 30, 10}, hi[3] = {250, 110, 90};
    const Bytes host = randomImage(15, 9, lo, hi, 9);
    ZorvImage src, dst;
    makeImage(src, ZORV_8UC3, 15, 9, 0, host);
    src.setChannelSequence(ZORV_CHANNEL_SEQ_RGB);
    makeImage(dst, ZORV_8UC3, 15, 9, 0, {});
    ZorvStream stream(true);
    ASSERT_EQ(zorv::imageFiltering::underwaterFilter(src, dst, kParams, stream), ZORV_SUCCESS);
    stream.sync();
    Bytes expected = hostModel(host, 15, 9, true).out;
    for (std::size_t i = 0; i < expected.size(); i += 3) std::swap(expected[i], expected[i + 2]);
    EXPECT_EQ(zorvtest::get<std::uint8_t>(dst), expected);
}

// ------------------------------------------------------------------ closed-form stretch

// Each channel holds the same 100 values (so the means agree and the mixing
// is the identity): 1 x 5, 9 x 10, 9 each of 11 .. 19, 5 x 20, 4 x 21.  Low
// cut 1.01: level 5 (cumulative 1) is passed over, vmin = 10; high cuts
// 96.99 and 98.99: cumulative 96 at 20 and 100 at 21, vmax = 20.  The table
// maps 5 -> 0, 10 -> 0, 15 -> 121, 19 -> 218, 20 and 21 -> 255.
TEST(UnderwaterFilter, StretchBetweenCutLevels) {
    std::vector<int> values = {5};
    values.insert(values.end(), 9, 10);
    for (int v = 11; v <= 19; ++v) values.insert(values.end(), 9, v);
    values.insert(values.end(), 5, 20);
    values.insert(values.end(), 4, 21);
    ASSERT_EQ(values.size(), 100u);
    Bytes host(300);
    for (int i = 0; i < 100; ++i)
        for (int c = 0; c < 3; ++c) host[3 * i + c] = static_cast<std::uint8_t>(values[(i + 37 * c) % 100]);
    const int expect[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 24, 48, 72, 97, 121, 145, 170, 194, 218, 255, 255};
    ZorvImage src, dst;
    makeImage(src, ZORV_8UC3, 10, 10, 0, host);
    ZorvStream stream(true);
    ASSERT_EQ(zorv::imageFiltering::underwaterFilter(src, dst, kParams, stream), ZORV_SUCCESS);
    stream.sync();
    const Bytes out = zorvtest::get<std::uint8_t>(dst);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], expect[host[i]]) << "sample " << i;
    const Model m = hostModel(host, 10, 10, false);
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(m.vmin[p], 10);
        EXPECT_EQ(m.vmax[p], 20);
    }
    EXPECT_EQ(m.out, out);
}

// A plane of one value has no two distinct cut levels and becomes 127; the
// others are stretched as usual.
TEST(UnderwaterFilter, DegeneratePlanesBecome127) {
    struct Flat {
        int lo[3], hi[3];
        int flatChannel;   // -1: every channel
    };
    const Flat cases[] = {{{60, 120, 40}, {61, 121, 41}, -1},   // one colour everywhere
                          {{0, 0, 0}, {1, 1, 1}, -1},           // black
                          {{255, 255, 255}, {256, 256, 256}, -1},
                          {{10, 90, 20}, {200, 91, 220}, 1}};   // green flat, mixed by itself only
    for (const Flat& f : cases) {
        const Bytes host = randomImage(19, 7, f.lo, f.hi, 3);
        ZorvImage src, dst;
        makeImage(src, ZORV_8UC3, 19, 7, 0, host);
        ZorvStream stream(true);
        ASSERT_EQ(zorv::imageFiltering::underwaterFilter(src, dst, kParams, stream), ZORV_SUCCESS);
        stream.sync();
        const Bytes out = zorvtest::get<std::uint8_t>(dst);
        for (std::size_t i = 0; i < out.size(); ++i)
            if (f.flatChannel < 0 || static_cast<int>(i % 3) == f.flatChannel) {
                ASSERT_EQ(out[i], 127) << i;
            }
        EXPECT_EQ(out, hostModel(host, 19, 7, false).out);
    }
}

// Equal means leave the mixing at the identity.
TEST(UnderwaterModel, EqualMeansKeepIdentity) {
    Bytes img = {100, 100, 100, 90, 110, 100, 110, 90, 100};
    const Model m = hostModel(img, 3, 1, false);
    const float id[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(m.mix[i], id[i]);
}

// ------------------------------------------------------------------ streams

// Work on a created stream: the source's upload is still queued when the
// call starts, and the result is complete after stream.sync() alone.
TEST(UnderwaterFilter, CompleteAfterStreamSync) {
    const int lo[3] = {20, 80, 10}, hi[3] = {100, 200, 70};
    const Bytes host = randomImage(41, 27, lo, hi, 11);
    ZorvImage src, dst;
    ASSERT_EQ(src.create(41, 27, ZORV_8UC3), ZORV_SUCCESS);
    ZorvStream stream(true);
    ASSERT_EQ(src.upload(host.data(), 41 * 3, stream), ZORV_SUCCESS);
    ASSERT_EQ(zorv::imageFiltering::underwaterFilter(src, dst, kParams, stream), ZORV_SUCCESS);
    stream.sync();
    EXPECT_EQ(rt::cpu::pendingWork(), 0u);
    EXPECT_EQ(zorvtest::get<std::uint8_t>(dst), hostModel(host, 41, 27, false).out);
}

// The exported stages: enhance_fusion gives what the operation gives;
// stretch_contrast alone is the stretch without compensation (its means are
// not used), into an empty or an allocated destination.
TEST(UnderwaterFilter, StagesAgree) {
    const int lo[3] = {10, 30, 120}, hi[3] = {90, 110, 250};
    const Bytes host = randomImage(21, 5, lo, hi, 12);
    ZorvImage src, a, b, c, d;
    makeImage(src, ZORV_8UC3, 21, 5, 6, host);
    makeImage(d, ZORV_8UC3, 21, 5, 2, {});
    ZorvStream stream(true);
    ASSERT_EQ(zorv::imageFiltering::underwaterFilter(src, a, kParams, stream), ZORV_SUCCESS);
    ASSERT_EQ(enhance_fusion(src, b, kParams, stream), ZORV_SUCCESS);
    stretch_contrast(src, c, 0.f, 0.f, 0.f, stream);
    stretch_contrast(src, d, 1.f, 2.f, 3.f, stream);
    stream.sync();
    EXPECT_EQ(zorvtest::get<std::uint8_t>(a), zorvtest::get<std::uint8_t>(b));
    const Bytes stretched = stretchOnly(host, 21, 5, false).out;
    EXPECT_NE(stretched, hostModel(host, 21, 5, false).out);   // the compensation matters here
    EXPECT_EQ(zorvtest::get<std::uint8_t>(c), stretched);
    EXPECT_EQ(zorvtest::get<std::uint8_t>(d), stretched);
}

// ------------------------------------------------------------------ arguments and failures

class UnderwaterErrors : public zorvtest::NoFaults {};

TEST_F(UnderwaterErrors, Refusals) {
    ZorvImage empty, dst;
    EXPECT_EQ(zorv::imageFiltering::underwaterFilter(empty, dst, kParams, ZorvStream()), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_FALSE(dst.isInitialized());
    for (ZorvType t : {ZORV_8UC1, ZORV_8UC4, ZORV_16UC3, ZORV_32FC3}) {
        ZorvImage src;
        makeImage(src, t, 8, 4, 0, {});
        EXPECT_EQ(zorv::imageFiltering::underwaterFilter(src, dst, kParams, ZorvStream()),
                  ZORV_TYPE_NOT_SUPPORTED_ERROR)
            << t;
        EXPECT_FALSE(dst.isInitialized());
    }
    ZorvImage src;
    makeImage(src, ZORV_8UC3, 8, 4, 0, Bytes(8 * 4 * 3, 50));
    struct Bad {
        ZorvType type;
        int w, h;
    };
    for (const Bad& b : {Bad{ZORV_8UC4, 8, 4}, Bad{ZORV_8UC3, 7, 4}, Bad{ZORV_8UC3, 8, 5}, Bad{ZORV_16UC3, 8, 4}}) {
        ZorvImage d;
        makeImage(d, b.type, b.w, b.h, 0, {});
        EXPECT_EQ(zorv::imageFiltering::underwaterFilter(src, d, kParams, ZorvStream()),
                  ZORV_NOT_SUPPORTED_MODE_ERROR);
        EXPECT_TRUE(paddingIntact(d));
        const Bytes junk = zorvtest::get<std::uint8_t>(d);
        EXPECT_TRUE(std::all_of(junk.begin(), junk.end(), [](std::uint8_t v) { return v == 0xEE; }));
    }
    // A channel order without a plane mapping in the destination is refused
    // by the merge, and reported.
    ZorvImage d;
    makeImage(d, ZORV_8UC3, 8, 4, 0, {});
    d.setChannelSequence(ZORV_CHANNEL_SEQ_NONE);
    EXPECT_EQ(zorv::imageFiltering::underwaterFilter(src, d, kParams, ZorvStream()), ZORV_NOT_SUPPORTED_MODE_ERROR);
    // stretch_contrast reports nothing and leaves an unusable call's dst as it was.
    ZorvImage gray, untouched;
    makeImage(gray, ZORV_8UC1, 8, 4, 0, {});
    stretch_contrast(gray, untouched, 0.f, 0.f, 0.f, ZorvStream());
    EXPECT_FALSE(untouched.isInitialized());
}

// True when an armed allocation fault is still pending (the call did not
// reach it); consumes it either way.
bool allocFaultPending(int skip) {
    bool pending = false;
    for (int i = 0; i <= skip && !pending; ++i) {
        void* p = nullptr;
        if (rt::malloc(&p, 64) != rt::Error::Success) pending = true;
        else rt::free(p);
    }
    rt::clearFaults();
    return pending;
}

// Every allocation the call makes may fail: the call then reports a failure
// (never a success with dst unwritten) and leaks nothing.
TEST_F(UnderwaterErrors, AllocationFailuresAreReported) {
    const int lo[3] = {20, 80, 10}, hi[3] = {100, 200, 70};
    const Bytes host = randomImage(17, 9, lo, hi, 2);
    ZorvImage src;
    makeImage(src, ZORV_8UC3, 17, 9, 0, host);
    const Bytes expected = hostModel(host, 17, 9, false).out;
    int failures = 0;
    for (int skip = 0; skip < 200; ++skip) {
        const std::size_t before = rt::liveDeviceAllocations();
        ZorvStatus st;
        {
            ZorvImage dst;
            ZorvStream stream(true);
            rt::injectFault(rt::Fault::Alloc, skip);
            st = zorv::imageFiltering::underwaterFilter(src, dst, kParams, stream);
            stream.sync();
            const bool pending = allocFaultPending(skip);
            if (pending) {
                ASSERT_EQ(st, ZORV_SUCCESS) << "skip " << skip;
                EXPECT_EQ(zorvtest::get<std::uint8_t>(dst), expected);
            } else {
                EXPECT_NE(st, ZORV_SUCCESS) << "skip " << skip;
                if (skip == 0) {
                    EXPECT_EQ(st, ZORV_MEM_ALLOC_ERR);   // the destination itself
                    EXPECT_FALSE(dst.isInitialized());
                }
                ++failures;
            }
        }
        EXPECT_EQ(rt::liveDeviceAllocations(), before) << "skip " << skip;
        if (st == ZORV_SUCCESS) break;
    }
    // dst, compensated image, planes, tables and the statistics' scratch.
    EXPECT_GE(failures, 8);
}

// ------------------------------------------------------------------ colour constancy

// Channels held at powers of two (4, 8, 16), so that pow and the sums are
// exact: the estimates are the channel values themselves for any order p.
// Gains per mode and the expected samples (tolerance 1 where the gain is a
// float ratio k / e that need not be exact; the product then lies within a
// few ulp of its ideal value and truncation may fall one below).
TEST(CorrectColor, GainsPerMode) {
    struct Mode {
        int m;
        int expect[3];
        int tolerance;
    };
    const Mode modes[] = {{0, {9, 9, 9}, 1},   // k = 28 / 3, every channel ~9.33
                          {1, {16, 16, 16}, 0},
                          {2, {16, 16, 16}, 1},
                          {3, {16, 64, 255}, 0},   // g = e: squares, clamped
                          {-1, {16, 64, 255}, 0}};
    const int w = 13, h = 5;
    Bytes host(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < host.size(); ++i) host[i] = static_cast<std::uint8_t>(4 << (i % 3));
    ZorvImage src;
    makeImage(src, ZORV_8UC3, w, h, 11, host);   // a padded source
    for (int p : {1, 2}) {
        for (const Mode& md : modes) {
            ZorvImage dst;
            ZorvStream stream(true);
            correct_color(src, p, md.m, dst, stream);
            stream.sync();
            ASSERT_TRUE(dst.isInitialized());
            EXPECT_EQ(dst.type(), ZORV_8UC3);
            const Bytes out = zorvtest::get<std::uint8_t>(dst);
            for (std::size_t i = 0; i < out.size(); ++i)
                ASSERT_NEAR(out[i], md.expect[i % 3], md.tolerance) << "p " << p << " m " << md.m << " at " << i;
        }
    }
}

// A grey-world correction of a mixed image: channel c is scaled by
// mean / e_c, so the three corrected channel means come out equal to within
// the truncation of the samples (below 1).
TEST(CorrectColor, GreyWorldEqualisesMeans) {
    const int lo[3] = {20, 60, 100}, hi[3] = {40, 80, 140};
    const Bytes host = randomImage(37, 21, lo, hi, 4);
    ZorvImage src, dst;
    makeImage(src, ZORV_8UC3, 37, 21, 0, host);
    correct_color(src, 1, 0, dst, ZorvStream());
    const Bytes out = zorvtest::get<std::uint8_t>(dst);
    double mean[3] = {0, 0, 0};
    for (std::size_t i = 0; i < out.size(); ++i) mean[i % 3] += out[i];
    for (double& v : mean) v /= 37.0 * 21.0;
    EXPECT_NEAR(mean[0], mean[1], 1.5);
    EXPECT_NEAR(mean[1], mean[2], 1.5);
    EXPECT_GT(mean[0], 60.0);
    EXPECT_LT(mean[0], 85.0);
}

TEST(CorrectColor, OnlyThreeChannelSources) {
    ZorvImage empty, gray, dst;
    correct_color(empty, 1, 0, dst, ZorvStream());
    EXPECT_FALSE(dst.isInitialized());
    makeImage(gray, ZORV_8UC1, 8, 4, 0, Bytes(32, 9));
    correct_color(gray, 1, 0, dst, ZorvStream());
    EXPECT_FALSE(dst.isInitialized());
}

}  // namespace
