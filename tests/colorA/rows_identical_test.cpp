// The CPU row bodies and tables of the colour operations against the generic
// kernels: every case runs once through the specialisation and once through
// the generic kernel (cpu::setSpecialisedKernels(false)), and the results
// must be identical to the bit, on odd sizes, explicit pitches and every
// pattern, depth and channel order the operation takes.
#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "cu/ColorOperations/labRows_cpu.h"
#include "cu/ColorOperations/matrixRows_cpu.h"
#include "cu/ColorOperations/pointRows_cpu.h"
#include "support/zorvTest.h"
#include "zorvInternals.h"
#include "zorvco.h"
#include "zorvRuntime.h"

namespace {

namespace rt = zorv::rt;
namespace co = zorv::colorOperations;

struct Shape {
    int width, height, pitch;   // pitch 0: the allocator's
};
const Shape kShapes[] = {{1, 1, 0}, {2, 3, 0}, {4, 4, 0}, {5, 5, 0}, {17, 3, 0}, {97, 61, 0}, {97, 61, 1024},
                         {130, 7, 0}};

// Random samples over the type's range (16-bit: up to 65535 whatever the
// data bits, so the clamp to the data range is reached).
ZorvImage source(const Shape& s, ZorvType type, unsigned seed, int dataBits = 0) {
    ZorvImage img;
    int depth = 0, channels = 0;
    zorv::getParameters(type, depth, channels);
    const ZorvStatus st =
        s.pitch ? img.create(s.width, s.height, s.pitch, depth, channels) : img.create(s.width, s.height, type);
    EXPECT_EQ(ZORV_SUCCESS, st);
    if (dataBits) {
        EXPECT_EQ(ZORV_SUCCESS, img.setDataBits(dataBits));
    }
    const std::size_t n = static_cast<std::size_t>(s.width) * s.height * channels;
    if (depth == 8) {
        std::vector<Zorv8u> v = zorvtest::randomSamples<Zorv8u>(n, 0, 256, seed);
        zorvtest::put(img, v.data());
    } else {
        std::vector<Zorv16u> v = zorvtest::randomSamples<Zorv16u>(n, 0, 65536, seed);
        zorvtest::put(img, v.data());
    }
    return img;
}

using Op = zorvtest::ImageOp;
using zorvtest::bytesWith;

// Shapes with the allocator's pitch (pad < 0) or the row plus `pad`
// samples, so that odd pads start rows at odd addresses; widths past one
// block of the row bodies (256 pixels) and with a partial last block, and
// of one and two whole blocks of the matrix rows in AVX2 lanes (32 pixels).
struct PaddedShape {
    int width, height, pad;
};
const PaddedShape kPaddedShapes[] = {{1, 1, -1},  {2, 3, 0},   {17, 3, -1},  {17, 3, 5},   {31, 3, 2},
                                     {32, 3, 1},  {33, 5, -1}, {63, 2, -1},  {64, 2, 3},   {65, 3, 7},
                                     {97, 61, -1}, {97, 61, 3}, {130, 7, 1},  {257, 4, -1}, {300, 2, 33}};

std::string shapeName(const PaddedShape& s) {
    const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
    return s.pad < 0 ? size : size + " pad " + std::to_string(s.pad);
}

// An image of the shape's size and pitch.
ZorvStatus createPadded(ZorvImage& img, const PaddedShape& s, int depth, int channels) {
    if (s.pad < 0) return img.create(s.width, s.height, depth, channels);
    const int sampleBytes = depth / 8;
    return img.create(s.width, s.height, (s.width * channels + s.pad) * sampleBytes, depth, channels);
}

// Random samples over the type's range (floats in [-0.5, 1.5]) in the
// channel order `order`.
ZorvImage paddedSource(const PaddedShape& s, ZorvType type, ZorvChannelSeq order, unsigned seed) {
    int depth = 0, channels = 0;
    zorv::getParameters(type, depth, channels);
    const bool isFloat = type == ZORV_32FC1 || type == ZORV_32FC3 || type == ZORV_32FC4;
    ZorvImage img;
    EXPECT_EQ(ZORV_SUCCESS, createPadded(img, s, depth, channels));
    const std::size_t n = static_cast<std::size_t>(s.width) * s.height * channels;
    if (isFloat) {
        const std::vector<float> v = zorvtest::randomSamples<float>(n, -0.5, 1.5, seed);
        zorvtest::put(img, v.data());
    } else if (depth == 8) {
        const std::vector<Zorv8u> v = zorvtest::randomSamples<Zorv8u>(n, 0, 256, seed);
        zorvtest::put(img, v.data());
    } else {
        const std::vector<Zorv16u> v = zorvtest::randomSamples<Zorv16u>(n, 0, 65536, seed);
        zorvtest::put(img, v.data());
    }
    img.setChannelSequence(order);
    return img;
}

class ColourRows : public zorvtest::NoFaults {};

// body() once for each form of the bounded matrix and gray rows that this
// processor can take: its own choice, and on a processor whose 512-bit
// vectors run as two halves also the 512-bit form's 16-pixel steps alone
// (wideMatrixBlocks() cleared) and the AVX2 lanes (where its choice for the
// matrix rows is the 512-bit form in registers), and the planes.
template <typename Body>
void forEachMatrixRowForm(const Body& body) {
    namespace cc = zorv::color::cpu;
    struct Form {
        bool halved, wide, blocks;
        const char* name;
    };
    const Form forms[] = {{true, true, true, "the processor's own form"},
                          {true, true, false, "the 512-bit form's 16-pixel steps"},
                          {true, false, true, "the AVX2 lanes"},
                          {false, true, true, "the planes"}};
    for (const Form& f : forms) {
        if (&f != forms && !cc::halvedWideVectors()) continue;
        if ((!f.wide || !f.blocks) && !cc::matrixPixelsWide()) continue;
        SCOPED_TRACE(f.name);
        cc::halvedPixelLanes().store(f.halved);
        cc::wideRowForms().store(f.wide);
        cc::wideMatrixBlocks().store(f.blocks);
        body();
    }
    cc::halvedPixelLanes().store(true);
    cc::wideRowForms().store(true);
    cc::wideMatrixBlocks().store(true);
}

TEST_F(ColourRows, DemosaicMatchesTheGenericKernels) {
    const ZorvBayerSeq patterns[] = {ZORV_BAYER_BGGR,    ZORV_BAYER_GBRG,    ZORV_BAYER_GRBG,    ZORV_BAYER_RGGB,
                                     ZORV_BAYER_BGGR_HQ, ZORV_BAYER_GRBG_HQ, ZORV_BAYER_RGGB_HQ, ZORV_BAYER_GBRG_HQ};
    struct Depth {
        ZorvType type;
        int dataBits;
    };
    const Depth depths[] = {{ZORV_8UC1, 0}, {ZORV_16UC1, 16}, {ZORV_16UC1, 12}};
    unsigned seed = 3;
    for (ZorvBayerSeq p : patterns)
        for (const Depth& d : depths)
            for (const Shape& shape : kShapes) {
                SCOPED_TRACE("pattern " + std::to_string(p) + " type " + std::to_string(d.type) + " bits " +
                             std::to_string(d.dataBits) + " " + std::to_string(shape.width) + "x" +
                             std::to_string(shape.height) + " pitch " + std::to_string(shape.pitch));
                const ZorvImage src = source(shape, d.type, ++seed, d.dataBits);
                const Op op = [p](const ZorvImage& s, ZorvImage& o, const ZorvStream& st) {
                    return co::demosaic(s, o, p, st);
                };
                ASSERT_EQ(bytesWith(false, op, src), bytesWith(true, op, src));
            }
}

// The vectorisable cube root of the L*a*b* row body is the kernel maths' for
// every float of its range.
TEST_F(ColourRows, CubeRootIsTheKernelMathsOverItsWholeRange) {
    std::uint32_t lo, hi;
    std::memcpy(&lo, &zorv::color::cpu::kCubeRootLow, sizeof lo);
    std::memcpy(&hi, &zorv::color::cpu::kCubeRootHigh, sizeof hi);
    long long differ = 0;
    float first = 0.f;
    for (std::uint32_t u = lo; u <= hi; ++u) {
        float v;
        std::memcpy(&v, &u, sizeof v);
        if (zorv::color::cpu::cubeRoot(v) != zorv::dm::cbrt(v) && differ++ == 0) first = v;
    }
    EXPECT_EQ(0, differ) << "first at " << first;
}

#if defined(ZORV_PIXEL_BYTE_PERMUTES)
// How many floats with bits in [lo, hi) get another cube root from the
// L*a*b* row body's AVX2 lanes than from the kernel maths, the first at
// `first`: runs of the lanes' most, the last run's pad repeating lo.
__attribute__((target("avx2,fma"))) long long cubeRootLanesDiffer(std::uint32_t lo, std::uint32_t hi, float& first) {
    constexpr int most = zorv::color::cpu::kCubeRootLanesMost;
    alignas(32) float x[most], c[most];
    long long differ = 0;
    for (std::uint32_t u = lo; u < hi; u += most) {
        const int count = hi - u < static_cast<std::uint32_t>(most) ? static_cast<int>(hi - u) : most;
        for (int i = 0; i < most; ++i) {
            const std::uint32_t bits = i < count ? u + i : lo;
            std::memcpy(&x[i], &bits, sizeof bits);
        }
        zorv::color::cpu::cubeRootLanes(x, c, (count + 7) & ~7);
        for (int i = 0; i < count; ++i)
            if (c[i] != zorv::dm::cbrt(x[i]) && differ++ == 0) first = x[i];
    }
    return differ;
}
#endif

// The AVX2 lanes' cube root is the kernel maths' for every float of their
// range, [2^-7, 2).
TEST_F(ColourRows, CubeRootLanesAreTheKernelMathsOverTheirWholeRange) {
#if defined(ZORV_PIXEL_BYTE_PERMUTES)
    if (!zorv::color::cpu::labLanes()) GTEST_SKIP() << "the lanes need AVX2 and FMA without AVX-512";
    const float low = 0x1p-7f;
    std::uint32_t lo, hi;
    std::memcpy(&lo, &low, sizeof lo);
    std::memcpy(&hi, &zorv::color::cpu::kCubeRootLanesHigh, sizeof hi);
    float first = 0.f;
    EXPECT_EQ(0, cubeRootLanesDiffer(lo, hi, first)) << "first at " << first;
#else
    GTEST_SKIP() << "no AVX2 lanes in this build";
#endif
}

// A block of the L*a*b* row body in AVX2 lanes against labSums and the
// bounded store pixel by pixel, for every pixel count of a block (tails of
// every length past the vectors of 8 and 32 pixels) in both channel
// orders, with the bytes past the block untouched; and a table whose
// values take the cube root past its range, which the block reports.
TEST_F(ColourRows, LabBlockLanesAreTheRowBodysValues) {
#if defined(ZORV_PIXEL_BYTE_PERMUTES)
    namespace cc = zorv::color::cpu;
    if (!cc::labLanes()) GTEST_SKIP() << "the lanes need AVX2 and FMA without AVX-512";
    constexpr int most = cc::kLabBlock;
    float lin[256];
    for (int v = 0; v < 256; ++v)
        lin[v] = 100.f * static_cast<float>(std::pow((v / 255.0 + 0.055) / 1.055, 2.4));
    const std::vector<Zorv8u> pixels = zorvtest::randomSamples<Zorv8u>(3 * most, 0, 256, 11);
    const float scale = 255.f, delta = 128.f;
    using Block = bool (*)(const std::uint8_t*, std::uint8_t*, int, const float*, float, float);
    const struct {
        int r, b;
        Block block;
    } orders[] = {{2, 0, &cc::labBlockLanes<2, 0>}, {0, 2, &cc::labBlockLanes<0, 2>}};
    for (const auto& order : orders)
        for (int n = 1; n <= most; ++n) {
            std::vector<Zorv8u> out(3 * most + 1, 0xEE);
            ASSERT_FALSE(order.block(pixels.data(), out.data(), n, lin, scale, delta)) << n << " pixels";
            for (int i = 0; i < n; ++i) {
                const Zorv8u* p = &pixels[3 * i];
                float l, a, b;
                cc::labSums(lin[p[order.r]], lin[p[1]], lin[p[order.b]], scale, delta, l, a, b);
                const Zorv8u want[3] = {cc::boundedSumByte(l), cc::boundedSumByte(a), cc::boundedSumByte(b)};
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(want[k], out[3 * i + k]) << "red at " << order.r << ", " << n << " pixels, sample " << k
                                                       << " of " << i;
            }
            for (int byte = 3 * n; byte <= 3 * most; ++byte) ASSERT_EQ(0xEE, out[byte]) << n << " pixels";
        }
    float large[256];
    for (float& v : large) v = 300.f;   // every argument near 3
    std::vector<Zorv8u> out(3 * most);
    const bool outside = cc::labBlockLanes<2, 0>(pixels.data(), out.data(), most, large, scale, delta);
    EXPECT_TRUE(outside);
#else
    GTEST_SKIP() << "no AVX2 lanes in this build";
#endif
}

// The table of the way back from L*a*b* gives the kernel's 8-bit sample of
// every float of its range, and 0 below it.  The range holds 126 million
// floats: the check is spread over threads.
TEST_F(ColourRows, CompandTableIsTheKernelsSampleOverItsWholeRange) {
    using zorv::color::cpu::CompandTable;
    const CompandTable& table = CompandTable::get();
    ASSERT_TRUE(table.exact());
    std::uint32_t lo, hi;
    std::memcpy(&lo, &CompandTable::kLow, sizeof lo);
    std::memcpy(&hi, &CompandTable::kHigh, sizeof hi);
    constexpr int parts = 8;
    std::vector<long long> differ(parts, 0);
    std::vector<std::uint32_t> first(parts, 0);
    std::vector<std::thread> workers;
    for (int p = 0; p < parts; ++p)
        workers.emplace_back([&, p] {
            const std::uint32_t b = lo + static_cast<std::uint32_t>((static_cast<unsigned long long>(hi - lo) * p) / parts);
            const std::uint32_t e = lo + static_cast<std::uint32_t>((static_cast<unsigned long long>(hi - lo) * (p + 1)) / parts);
            for (std::uint32_t u = b; u < e; ++u) {
                float c;
                std::memcpy(&c, &u, sizeof c);
                if (table(u) != zorv::color::cpu::srgbByte(c) && differ[p]++ == 0) first[p] = u;
            }
        });
    for (std::thread& w : workers) w.join();
    for (int p = 0; p < parts; ++p) EXPECT_EQ(0, differ[p]) << "first at float bits " << std::hex << first[p];

    // Below the range the kernel's sample is 0.
    const float below[] = {std::nextafter(CompandTable::kLow, 0.f), 1e-4f, std::numeric_limits<float>::denorm_min(),
                           0.f, -0.f, -1e-30f, -0.5f, -1e30f, -std::numeric_limits<float>::infinity()};
    for (float c : below) EXPECT_EQ(0, zorv::color::cpu::srgbByte(c)) << c;
}

// L*a*b* both ways on 8-bit images in both channel orders (of the source
// for rgb2Lab, of the destination for Lab2rgb), every sample value in
// every channel (random images), and the destination pitch of its own.
TEST_F(ColourRows, LabBothWaysMatchTheGenericKernels) {
    const struct {
        const char* name;
        ZorvStatus (*convert)(const ZorvImage&, ZorvImage&, const ZorvStream&);
    } ops[] = {{"rgb2Lab", co::rgb2Lab}, {"Lab2rgb", co::Lab2rgb}};
    // Besides the common shapes: rows past one block of the row bodies (256
    // pixels) with a partial last block, and rows at odd addresses.
    std::vector<Shape> shapes(std::begin(kShapes), std::end(kShapes));
    shapes.insert(shapes.end(), {{257, 3, 0}, {300, 3, 901}, {529, 2, 1601}});
    unsigned seed = 40;
    for (const auto& n : ops)
        for (ZorvChannelSeq order : {ZORV_CHANNEL_SEQ_BGR, ZORV_CHANNEL_SEQ_RGB})
            for (const Shape& shape : shapes) {
                SCOPED_TRACE(std::string(n.name) + " order " + std::to_string(order) + " " +
                             std::to_string(shape.width) + "x" + std::to_string(shape.height) + " pitch " +
                             std::to_string(shape.pitch));
                ZorvImage src = source(shape, ZORV_8UC3, ++seed);
                src.setChannelSequence(order);
                const Op op = [&n, order](const ZorvImage& s, ZorvImage& o, const ZorvStream& st) {
                    if (!o.isInitialized()) {
                        const ZorvStatus created = o.create(s.width(), s.height(), s.type());
                        if (created != ZORV_SUCCESS) return created;
                    }
                    o.setChannelSequence(order);
                    return n.convert(s, o, st);
                };
                ASSERT_EQ(bytesWith(false, op, src), bytesWith(true, op, src));
            }
}

// Every 8-bit triple once through the operation: 4096 x 4096 pixels are
// too many for one image, so each of 256 images holds all pairs of channels
// 0 and 1 for one value of channel 2.
void everyTriple(const Op& op) {
    ZorvImage src;
    ASSERT_EQ(ZORV_SUCCESS, src.create(256, 256, ZORV_8UC3));
    std::vector<Zorv8u> v(256 * 256 * 3);
    for (int c2 = 0; c2 < 256; ++c2) {
        for (int c1 = 0; c1 < 256; ++c1)
            for (int c0 = 0; c0 < 256; ++c0) {
                Zorv8u* px = &v[(static_cast<std::size_t>(c1) * 256 + c0) * 3];
                px[0] = static_cast<Zorv8u>(c0);
                px[1] = static_cast<Zorv8u>(c1);
                px[2] = static_cast<Zorv8u>(c2);
            }
        zorvtest::put(src, v.data());
        ASSERT_EQ(bytesWith(false, op, src), bytesWith(true, op, src)) << "channel 2 at " << c2;
    }
}

TEST_F(ColourRows, Rgb2LabOfEveryColour) {
    everyTriple([](const ZorvImage& s, ZorvImage& o, const ZorvStream& st) { return co::rgb2Lab(s, o, st); });
}

TEST_F(ColourRows, Lab2RgbOfEveryTriple) {
    everyTriple([](const ZorvImage& s, ZorvImage& o, const ZorvStream& st) { return co::Lab2rgb(s, o, st); });
}

TEST_F(ColourRows, Hsv2RgbOfEveryTriple) {
    everyTriple([](const ZorvImage& s, ZorvImage& o, const ZorvStream& st) { return co::hsv2rgb(s, o, st); });
}

TEST_F(ColourRows, Hsv2RgbOnOddShapesAndPitches) {
    unsigned seed = 60;
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(std::to_string(shape.width) + "x" + std::to_string(shape.height) + " pitch " +
                     std::to_string(shape.pitch));
        const ZorvImage src = source(shape, ZORV_8UC3, ++seed);
        const Op op = [](const ZorvImage& s, ZorvImage& o, const ZorvStream& st) { return co::hsv2rgb(s, o, st); };
        ASSERT_EQ(bytesWith(false, op, src), bytesWith(true, op, src));
    }
}

// The matrix conversions: YCbCr both ways in both channel orders, and
// channel mixing with weights and offsets that leave the sample range.
TEST_F(ColourRows, MatrixConversionsMatchTheGenericKernels) {
    float mix[12] = {0.9f, 0.35f, -0.2f, 12.5f, -0.4f, 1.3f, 0.2f, -30.f, 0.07f, 0.05f, 1.1f, 0.25f};
    // The identity but for the column of b (colour balance).
    float balance[12] = {1.f, 0.0123f, 0.f, 0.f, 0.f, 1.0456f, 0.f, 0.f, 0.f, 0.00784f, 1.f, 0.f};
    struct Named {
        std::string name;
        Op op;
    };
    const Named ops[] = {
        {"rgb2ycbcr", [](const ZorvImage& s, ZorvImage& o, const ZorvStream& st) { return co::rgb2ycbcr(s, o, st); }},
        {"ycbcr2rgb", [](const ZorvImage& s, ZorvImage& o, const ZorvStream& st) { return co::ycbcr2rgb(s, o, st); }},
        {"channelMix",
         [&mix](const ZorvImage& s, ZorvImage& o, const ZorvStream& st) { return co::channelMix(s, o, mix, st); }},
        {"channelMix balance",
         [&balance](const ZorvImage& s, ZorvImage& o, const ZorvStream& st) {
             return co::channelMix(s, o, balance, st);
         }},
    };
    forEachMatrixRowForm([&] {
        unsigned seed = 80;
        for (const Named& n : ops)
            for (ZorvChannelSeq order : {ZORV_CHANNEL_SEQ_BGR, ZORV_CHANNEL_SEQ_RGB})
                for (const Shape& shape : kShapes) {
                    SCOPED_TRACE(n.name + " order " + std::to_string(order) + " " + std::to_string(shape.width) +
                                 "x" + std::to_string(shape.height) + " pitch " + std::to_string(shape.pitch));
                    ZorvImage src = source(shape, ZORV_8UC3, ++seed);
                    src.setChannelSequence(order);
                    ASSERT_EQ(bytesWith(false, n.op, src), bytesWith(true, n.op, src));
                }
    });
}

// The matrix row body truncates before it clamps only for matrices whose
// sums over 8-bit samples are finite and stay within the int range.
TEST_F(ColourRows, MatrixRowsTakeTheIntegerClampOnlyForBoundedSums) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float m[12];
        bool bounded;
    };
    const Case cases[] = {
        {"YCbCr forward", {0.256788254f, 0.50412941f, 0.0979058892f, 16.f, -0.148223534f, -0.2909922f, 0.43921572f,
                           128.f, 0.43921572f, -0.367788255f, -0.071427457f, 128.f}, true},
        {"YCbCr inverse", {1.16438103f, 0.f, 1.59601951f, -222.9216f, 1.16438103f, -0.391756505f, -0.812965512f,
                           135.575394f, 1.16438103f, 2.01722836f, 0.f, -276.836304f}, true},
        {"NaN weight", {1, 0, 0, 0, 0, nan, 0, 0, 0, 0, 1, 0}, false},
        {"infinite offset", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -inf}, false},
        {"weight whose sums leave int", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1e10f, 0}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.bounded, zorv::color::cpu::boundedSums(c.m)) << c.name;
}

// Histogram equalisation (its remap through the table rows) on odd shapes
// and pitches, of random images and of images with a few values only.
TEST_F(ColourRows, HistEqMatchesTheGenericKernels) {
    unsigned seed = 90;
    const Op op = [](const ZorvImage& s, ZorvImage& o, const ZorvStream& st) { return co::histEq(s, o, st); };
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(std::to_string(shape.width) + "x" + std::to_string(shape.height) + " pitch " +
                     std::to_string(shape.pitch));
        const ZorvImage noise = source(shape, ZORV_8UC1, ++seed);
        ASSERT_EQ(bytesWith(false, op, noise), bytesWith(true, op, noise));
        ZorvImage few = source(shape, ZORV_8UC1, ++seed);
        std::vector<Zorv8u> v = zorvtest::get<Zorv8u>(few);
        for (Zorv8u& x : v) x = static_cast<Zorv8u>(x & 0xC1);   // four values, 0 and 193 among them
        zorvtest::put(few, v.data());
        ASSERT_EQ(bytesWith(false, op, few), bytesWith(true, op, few));
    }
}

// The vector lookups of one- and three-channel table rows (AVX-512 VBMI
// byte permutes, AVX2 byte shuffles) against the tables read sample by
// sample: every sample value, every row length up to three blocks of 64
// pixels and a tail, in place and apart.
TEST_F(ColourRows, TableRowVectorsAreTheTableLookup) {
#if defined(ZORV_TABLE_BYTE_PERMUTES)
    using Row = void (*)(const Zorv8u*, Zorv8u*, int, const Zorv8u*);
    using Row3 = void (*)(const Zorv8u*, Zorv8u*, int, const Zorv8u (*)[256]);
    struct Way {
        const char* name;
        bool has;
        Row one;
        Row3 three;
    };
    const Way ways[] = {
        {"permutes", __builtin_cpu_supports("avx512vbmi") != 0, &zorv::color::cpu::tableRowPermutes,
         &zorv::color::cpu::tableRowPermutes3},
        {"AVX2 shuffles", __builtin_cpu_supports("avx2") != 0,
         [](const Zorv8u* s, Zorv8u* d, int n, const Zorv8u* table) {
             zorv::color::cpu::tableRowShuffles(s, d, n, zorv::color::cpu::tableShuffleRows(table), table);
         },
         [](const Zorv8u* s, Zorv8u* d, int n, const Zorv8u (*table)[256]) {
             const zorv::color::cpu::TableShuffleRows t[3] = {zorv::color::cpu::tableShuffleRows(table[0]),
                                                              zorv::color::cpu::tableShuffleRows(table[1]),
                                                              zorv::color::cpu::tableShuffleRows(table[2])};
             zorv::color::cpu::tableRowShuffles3(s, d, n, t, table);
         }},
    };
    Zorv8u table[3][256];
    for (int k = 0; k < 3; ++k) {
        const std::vector<Zorv8u> t = zorvtest::randomSamples<Zorv8u>(256, 0, 256, 5 + k);
        std::copy(t.begin(), t.end(), table[k]);
    }
    int ran = 0;
    for (const Way& w : ways) {
        for (const int channels : {1, 3}) {
            if (!w.has) continue;
            ++ran;
            SCOPED_TRACE(std::string(w.name) + ", " + std::to_string(channels) + " channels");
            const int size = 200 * channels;
            std::vector<Zorv8u> src(size);
            for (int i = 0; i < size; ++i) src[i] = static_cast<Zorv8u>(255 - (i * 37) % 256);
            const auto run = [&](const Zorv8u* s, Zorv8u* d, int pixels) {
                if (channels == 1)
                    w.one(s, d, pixels, table[0]);
                else
                    w.three(s, d, 3 * pixels, table);
            };
            for (int n = 0; n <= 200; ++n) {
                std::vector<Zorv8u> apart(size, 0xEE), inPlace = src;
                run(src.data(), apart.data(), n);
                run(inPlace.data(), inPlace.data(), n);
                for (int i = 0; i < size; ++i) {
                    const Zorv8u expected = i < n * channels ? table[i % channels][src[i]] : 0xEE;
                    ASSERT_EQ(expected, apart[i]) << "length " << n << " sample " << i;
                    ASSERT_EQ(i < n * channels ? expected : src[i], inPlace[i])
                        << "in place, length " << n << " sample " << i;
                }
            }
            // Every sample value in every channel and every position of a block.
            std::vector<Zorv8u> every(256 * 3 * channels), out(every.size());
            for (std::size_t i = 0; i < every.size(); ++i) every[i] = static_cast<Zorv8u>(i / channels);
            run(every.data(), out.data(), static_cast<int>(every.size()) / channels);
            for (std::size_t i = 0; i < every.size(); ++i)
                ASSERT_EQ(table[i % channels][every[i]], out[i]) << "sample " << i;
        }
    }
    if (!ran) GTEST_SKIP() << "neither AVX2 nor AVX-512 VBMI on this processor";
#else
    GTEST_SKIP() << "no vector byte lookups in this build";
#endif
}

// The gray, L*a*b*, YCbCr and YUV conversions on every type and channel order
// they take, each source and destination with a pitch of its own (odd
// pads: rows at odd addresses), against the generic kernels.  The
// destination takes the source's order (the order Lab2rgb and ycbcr2rgb
// write in).
TEST_F(ColourRows, ConversionsOnEveryTypeOrderAndPitch) {
    using Convert = ZorvStatus (*)(const ZorvImage&, ZorvImage&, const ZorvStream&);
    const Convert gray = co::rgb2gray;
    const struct Case {
        const char* name;
        Convert convert;
        std::vector<ZorvType> types;
        bool toGray;
    } cases[] = {
        {"rgb2gray", gray, {ZORV_8UC3, ZORV_8UC4, ZORV_16UC3, ZORV_16UC4, ZORV_32FC3}, true},
        {"rgb2gray weighted",
         [](const ZorvImage& s, ZorvImage& o, const ZorvStream& st) {
             return co::rgb2gray(s, o, ZorvScalar(0.2, 0.7, 0.1), st);
         },
         {ZORV_8UC3},
         true},
        {"rgb2Lab", co::rgb2Lab, {ZORV_8UC3, ZORV_32FC3}, false},
        {"Lab2rgb", co::Lab2rgb, {ZORV_8UC3, ZORV_32FC3}, false},
        {"rgb2ycbcr", co::rgb2ycbcr, {ZORV_8UC3, ZORV_16UC3, ZORV_32FC3}, false},
        {"ycbcr2rgb", co::ycbcr2rgb, {ZORV_8UC3, ZORV_16UC3, ZORV_32FC3}, false},
        {"rgb2hsv", co::rgb2hsv, {ZORV_8UC3, ZORV_32FC3}, false},
        {"rgb2yuv", co::rgb2yuv, {ZORV_8UC3, ZORV_16UC3}, false},
        {"yuv2rgb", co::yuv2rgb, {ZORV_8UC3, ZORV_16UC3}, false},
    };
    forEachMatrixRowForm([&] {
        unsigned seed = 200;
        for (const Case& c : cases)
            for (ZorvType type : c.types) {
                int depth = 0, channels = 0;
                zorv::getParameters(type, depth, channels);
                const ZorvChannelSeq orders[2] = {channels == 4 ? ZORV_CHANNEL_SEQ_BGRA : ZORV_CHANNEL_SEQ_BGR,
                                                  channels == 4 ? ZORV_CHANNEL_SEQ_RGBA : ZORV_CHANNEL_SEQ_RGB};
                for (ZorvChannelSeq order : orders)
                    for (const PaddedShape& shape : kPaddedShapes) {
                        SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(type) + " order " +
                                     std::to_string(order) + " " + shapeName(shape));
                        const ZorvImage src = paddedSource(shape, type, order, ++seed);
                        // The destination's pad differs from the source's.
                        const PaddedShape dstShape{shape.width, shape.height, shape.pad < 0 ? 7 : -1};
                        const Op op = [&c, &dstShape, depth, channels, order](const ZorvImage& s, ZorvImage& o,
                                                                              const ZorvStream& st) {
                            const ZorvStatus created = createPadded(o, dstShape, depth, c.toGray ? 1 : channels);
                            if (created != ZORV_SUCCESS) return created;
                            if (!c.toGray) o.setChannelSequence(order);
                            return c.convert(s, o, st);
                        };
                        ASSERT_EQ(bytesWith(false, op, src), bytesWith(true, op, src));
                    }
            }
    });
}

TEST_F(ColourRows, Rgb2HsvOfEveryColour) {
    everyTriple([](const ZorvImage& s, ZorvImage& o, const ZorvStream& st) { return co::rgb2hsv(s, o, st); });
}

TEST_F(ColourRows, Rgb2GrayOfEveryColour) {
    forEachMatrixRowForm([] {
        everyTriple([](const ZorvImage& s, ZorvImage& o, const ZorvStream& st) { return co::rgb2gray(s, o, st); });
    });
}

// The vector splits of three-byte pixels into planes and the merges back
// (AVX-512 VBMI byte permutes, 64 pixels a vector; AVX2 byte shuffles, 32)
// against sample-by-sample copies, for every whole number of vectors up to
// a block, with the bytes around the destination untouched.
TEST_F(ColourRows, PixelShufflesSplitAndMergeThePlanes) {
#if defined(ZORV_PIXEL_BYTE_PERMUTES)
    using Split = void (*)(const Zorv8u*, Zorv8u*, Zorv8u*, Zorv8u*, int);
    using Merge = void (*)(const Zorv8u*, const Zorv8u*, const Zorv8u*, Zorv8u*, int);
    struct Way {
        const char* name;
        const char* feature;
        int vector;
        Split split;
        Merge merge;
    };
    const Way ways[] = {
        {"permutes", "avx512vbmi", 64, &zorv::color::cpu::splitPixels, &zorv::color::cpu::mergePixels},
        {"AVX2 shuffles", "avx2", 32, &zorv::color::cpu::splitPixels32, &zorv::color::cpu::mergePixels32},
    };
    const std::vector<Zorv8u> pixels = zorvtest::randomSamples<Zorv8u>(3 * 256, 0, 256, 7);
    int ran = 0;
    for (const Way& w : ways) {
        const bool has = std::string(w.feature) == "avx2" ? __builtin_cpu_supports("avx2")
                                                          : __builtin_cpu_supports("avx512vbmi");
        if (!has) continue;
        ++ran;
        for (int n = 0; n <= 256; n += w.vector) {
            std::vector<Zorv8u> planes(3 * 256 + 1, 0xEE);
            w.split(pixels.data(), &planes[0], &planes[256], &planes[512], n);
            for (int k = 0; k < 3; ++k)
                for (int i = 0; i < 256; ++i)
                    ASSERT_EQ(i < n ? pixels[3 * i + k] : 0xEE, planes[256 * k + i])
                        << w.name << ", " << n << " pixels, sample " << k << " of " << i;
            std::vector<Zorv8u> merged(3 * 256 + 1, 0xEE);
            w.merge(&planes[0], &planes[256], &planes[512], merged.data(), n);
            for (int b = 0; b <= 3 * 256; ++b)
                ASSERT_EQ(b < 3 * n ? pixels[b] : 0xEE, merged[b]) << w.name << ", " << n << " pixels, byte " << b;
        }
    }
    if (!ran) GTEST_SKIP() << "neither AVX2 nor AVX-512 VBMI on this processor";
#else
    GTEST_SKIP() << "no vector byte shuffles in this build";
#endif
}

#if defined(ZORV_PIXEL_BYTE_PERMUTES)
// A way of the matrix rows in AVX2 lanes: source samples i0, i1, i2 are a,
// b, c, output k goes to sample o_k.
struct MatrixPixelWay {
    const char* name;
    int in[3], out[3];
    void (*run)(const Zorv8u* q, Zorv8u* o, const float* m, int n);
};
template <int i0, int i1, int i2, int o0, int o1, int o2>
void matrixPixels(const Zorv8u* q, Zorv8u* o, const float* m, int n) {
    using zorv::color::cpu::MatrixShape;
    if (m[1] == 0.f && m[10] == 0.f)
        zorv::color::cpu::boundedMatrixPixels<i0, i1, i2, o0, o1, o2, MatrixShape::inverse>(q, o, m, n);
    else if (zorv::color::cpu::columnShape(m))
        zorv::color::cpu::boundedMatrixPixels<i0, i1, i2, o0, o1, o2, MatrixShape::column>(q, o, m, n);
    else
        zorv::color::cpu::boundedMatrixPixels<i0, i1, i2, o0, o1, o2, MatrixShape::full>(q, o, m, n);
}
const MatrixPixelWay kMatrixPixelWays[] = {
    {"BGR in", {2, 1, 0}, {0, 1, 2}, &matrixPixels<2, 1, 0, 0, 1, 2>},
    {"BGR out", {0, 1, 2}, {2, 1, 0}, &matrixPixels<0, 1, 2, 2, 1, 0>},
};

// The loop's sums of the n pixels q against o, the way's results; "" when
// every byte agrees, else the first that does not.
std::string matrixPixelMismatch(const MatrixPixelWay& w, const float* m, const Zorv8u* q, const Zorv8u* o, int n) {
    const bool inverse = m[1] == 0.f && m[10] == 0.f;
    for (int i = 0; i < n; ++i) {
        const float x = q[3 * i + w.in[0]], y = q[3 * i + w.in[1]], z = q[3 * i + w.in[2]];
        const float s[3] = {inverse ? m[0] * x + m[2] * z + m[3] : m[0] * x + m[1] * y + m[2] * z + m[3],
                            m[4] * x + m[5] * y + m[6] * z + m[7],
                            inverse ? m[8] * x + m[9] * y + m[11] : m[8] * x + m[9] * y + m[10] * z + m[11]};
        for (int k = 0; k < 3; ++k)
            if (zorv::color::cpu::boundedSumByte(s[k]) != o[3 * i + w.out[k]])
                return std::string(w.name) + ", output " + std::to_string(k) + " of pixel " + std::to_string(i) +
                       " (" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) + ") of " +
                       std::to_string(n);
    }
    return "";
}
#endif

// The bounded sums in AVX2 lanes (the matrix and gray row bodies on
// processors without AVX-512) against the loop's own sum of every 8-bit
// triple: the YCbCr matrices, a channel mix that leaves the range on both
// sides, the identity but for one column (which the lanes take in fewer
// steps), and weights whose sums pass the 16-bit range, where the
// narrowings saturate; the gray sums from planes and from three-byte
// pixels; and sums stored as they are.  The rows from pixels run one row
// of 65531 pixels (its first and last blocks, and a part of 27 pixels
// after them) for each first sample, the matrices in one of two sample
// orders.
TEST_F(ColourRows, BoundedSumLanesAreTheLoopsSums) {
#if defined(ZORV_PIXEL_BYTE_PERMUTES)
    namespace cc = zorv::color::cpu;
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor";
    struct Matrix {
        const char* name;
        float m[12];
    };
    const Matrix matrices[] = {
        {"YCbCr forward", {0.256788254f, 0.50412941f, 0.0979058892f, 16.f, -0.148223534f, -0.2909922f, 0.43921572f,
                           128.f, 0.43921572f, -0.367788255f, -0.071427457f, 128.f}},
        {"YCbCr inverse", {1.16438103f, 0.f, 1.59601951f, -222.9216f, 1.16438103f, -0.391756505f, -0.812965512f,
                           135.575394f, 1.16438103f, 2.01722836f, 0.f, -276.836304f}},
        {"mix", {0.9f, 0.35f, -0.2f, 12.5f, -0.4f, 1.3f, 0.2f, -30.f, 0.07f, 0.05f, 1.1f, 0.25f}},
        {"past 16 bits", {300.5f, -1000.f, 0.f, 3.f, -77.25f, 0.f, 999.f, -40000.f, 0.f, 0.f, 0.f, 0.f}},
        // The identity but for the column of b (colour balance), in the
        // lanes' fewer steps: small weights, and weights past both ends.
        {"balance", {1.f, 0.0123f, 0.f, 0.f, 0.f, 1.0456f, 0.f, 0.f, 0.f, 0.00784f, 1.f, 0.f}},
        {"column past the range", {1.f, 0.9f, 0.f, 0.f, -0.f, 1.7f, 0.f, -0.f, 0.f, -0.8f, 1.f, 0.f}},
    };
    constexpr int n = 65536 - 5;   // every (b, c) of one a
    std::vector<Zorv8u> a(n), b(n), c(n), gray(n), pixels(3 * n), out(3 * n);
    for (int i = 0; i < n; ++i) {
        b[i] = static_cast<Zorv8u>(i >> 8);
        c[i] = static_cast<Zorv8u>(i & 255);
    }
    for (std::size_t mi = 0; mi < sizeof matrices / sizeof matrices[0]; ++mi) {
        const Matrix& mx = matrices[mi];
        const MatrixPixelWay& way = kMatrixPixelWays[mi % 2];
        for (int av = 0; av < 256; ++av) {
            for (int i = 0; i < n; ++i) {
                pixels[3 * i + way.in[0]] = static_cast<Zorv8u>(av);
                pixels[3 * i + way.in[1]] = b[i];
                pixels[3 * i + way.in[2]] = c[i];
            }
            way.run(pixels.data(), out.data(), mx.m, n);
            ASSERT_EQ("", matrixPixelMismatch(way, mx.m, pixels.data(), out.data(), n)) << mx.name;
        }
    }
    // The gray sums from planes (four-byte pixels) and from three-byte
    // pixels, whose row of 65531 pixels ends in a part of 27.
    const float w[][3] = {{0.299f, 0.587f, 0.114f}, {0.114f, 0.587f, 0.299f}, {500.25f, 1000.f, 0.5f}};
    std::vector<Zorv8u> grayOfPixels(n);
    for (const auto& wv : w)
        for (int av = 0; av < 256; ++av) {
            std::fill(a.begin(), a.end(), static_cast<Zorv8u>(av));
            const int done = cc::boundedGrayLanes(a.data(), b.data(), c.data(), gray.data(), wv[0], wv[1], wv[2], n);
            ASSERT_EQ(n & ~31, done);
            for (int i = 0; i < n; ++i) {
                pixels[3 * i] = a[i];
                pixels[3 * i + 1] = b[i];
                pixels[3 * i + 2] = c[i];
            }
            cc::boundedGrayPixels(pixels.data(), grayOfPixels.data(), wv[0], wv[1], wv[2], n);
            for (int i = 0; i < n; ++i) {
                const float s0 = a[i], s1 = b[i], s2 = c[i];
                const Zorv8u want = cc::boundedSumByte(wv[1] * s1 + wv[0] * s0 + wv[2] * s2);
                if (i < done) {
                    ASSERT_EQ(want, gray[i]) << "weights " << wv[0] << ", gray of (" << av << ", " << int(b[i])
                                             << ", " << int(c[i]) << ")";
                }
                ASSERT_EQ(want, grayOfPixels[i]) << "from pixels, weights " << wv[0] << ", gray of (" << av << ", "
                                                 << int(b[i]) << ", " << int(c[i]) << ")";
            }
        }
    // Sums stored as they are: values at and around the steps of the
    // truncation and the clamps, and random ones over the whole bound.
    std::vector<float> sums = {0.f, -0.f, 0.5f, -0.5f, -0.99f, -1.f, 1.f, 254.99f, 255.f, 255.5f, 256.f, 32767.5f,
                               32768.f, -32769.f, 65535.f, 1e9f, -1e9f, 0x1.fffffep29f, -0x1.fffffep29f};
    const std::vector<float> noise = zorvtest::randomSamples<float>(4096, -1e6, 1e6, 5);
    sums.insert(sums.end(), noise.begin(), noise.end());
    const std::vector<float> near = zorvtest::randomSamples<float>(4096, -3, 260, 6);
    sums.insert(sums.end(), near.begin(), near.end());
    std::vector<Zorv8u> bytes(sums.size());
    const int m = static_cast<int>(sums.size());
    const int done = cc::boundedBytesLanes(sums.data(), bytes.data(), m);
    ASSERT_EQ(m & ~31, done);
    for (int i = 0; i < done; ++i) ASSERT_EQ(cc::boundedSumByte(sums[i]), bytes[i]) << "the sum " << sums[i];
#else
    GTEST_SKIP() << "no vector byte shuffles in this build";
#endif
}

#if defined(ZORV_PIXEL_BYTE_PERMUTES) && defined(__linux__)
// Four regions of `span` bytes (enough for a row of kLongestGuardedRow
// three-byte pixels), each between inaccessible pages, so that an access
// beyond a row placed at a region's start or end faults; and the row
// lengths to try: every length up to seven blocks of 32 pixels, and a few
// longer.
constexpr int kLongestGuardedRow = 2000;
struct GuardedRegions {
    long page = sysconf(_SC_PAGESIZE);
    long span = (3 * kLongestGuardedRow + page - 1) / page * page;
    long total = 4 * span + 5 * page;
    void* map = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    Zorv8u* region[4] = {};
    std::vector<int> lengths;
    GuardedRegions() {
        if (map == MAP_FAILED) return;
        auto* base = static_cast<Zorv8u*>(map);
        for (int r = 0; r < 5; ++r) EXPECT_EQ(0, mprotect(base + r * (span + page), page, PROT_NONE));
        for (int r = 0; r < 4; ++r) region[r] = base + page + r * (span + page);
        for (int len = 1; len <= 7 * 32; ++len) lengths.push_back(len);
        for (int len : {255, 256, 257, 1919, 1920, kLongestGuardedRow}) lengths.push_back(len);
    }
    ~GuardedRegions() {
        if (map != MAP_FAILED) munmap(map, total);
    }
    // Where a row of `bytes` bytes in region r starts: at the region's start
    // (atEnd false) or ending at its end.
    Zorv8u* row(int r, std::size_t bytes, bool atEnd) const { return atEnd ? region[r] + span - bytes : region[r]; }
};
#endif

// The matrix rows in AVX2 lanes read and write nothing outside their row:
// rows of every length up to seven blocks, and a few longer, placed
// against an inaccessible page before them and one after them (an access
// beyond the row faults), source and destination both; and in place
// (source and destination one row) they give what they give out of place.
TEST_F(ColourRows, MatrixPixelLanesKeepToTheirRow) {
#if defined(ZORV_PIXEL_BYTE_PERMUTES) && defined(__linux__)
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor";
    const float mix[12] = {0.9f, 0.35f, -0.2f, 12.5f, -0.4f, 1.3f, 0.2f, -30.f, 0.07f, 0.05f, 1.1f, 0.25f};
    const GuardedRegions g;
    ASSERT_NE(MAP_FAILED, g.map);
    const std::vector<Zorv8u> random = zorvtest::randomSamples<Zorv8u>(3 * kLongestGuardedRow, 0, 256, 9);
    for (const MatrixPixelWay& way : kMatrixPixelWays)
        for (const float* m : {mix, static_cast<const float*>(nullptr)}) {
            const float ycbcr[12] = {1.16438103f, 0.f, 1.59601951f, -222.9216f, 1.16438103f, -0.391756505f,
                                     -0.812965512f, 135.575394f, 1.16438103f, 2.01722836f, 0.f, -276.836304f};
            if (!m) m = ycbcr;
            for (int len : g.lengths) {
                const std::size_t bytes = 3 * static_cast<std::size_t>(len);
                for (int flush = 0; flush < 2; ++flush) {
                    // flush 0: the rows start their regions; 1: they end them.
                    Zorv8u* q = g.row(0, bytes, flush);
                    Zorv8u* o = g.row(1, bytes, flush);
                    std::memcpy(q, random.data(), bytes);
                    way.run(q, o, m, len);
                    ASSERT_EQ("", matrixPixelMismatch(way, m, q, o, len)) << "flush " << flush;
                    Zorv8u* inPlace = g.row(2 + flush, bytes, flush);
                    std::memcpy(inPlace, random.data(), bytes);
                    way.run(inPlace, inPlace, m, len);
                    ASSERT_EQ(0, std::memcmp(o, inPlace, bytes)) << way.name << ", in place, " << len << " pixels";
                }
            }
        }
#else
    GTEST_SKIP() << "no vector byte shuffles in this build";
#endif
}

// The gray and RGB to YUV rows in AVX2 lanes from three-byte pixels, the
// same way: every row keeps to itself at either end of its region, each
// pixel gets the loop's gray sum and the YUV kernel's integers (both
// channel orders), and YUV in place gives what it gives out of place.
TEST_F(ColourRows, GrayAndYuvPixelLanesKeepToTheirRow) {
#if defined(ZORV_PIXEL_BYTE_PERMUTES) && defined(__linux__)
    namespace cc = zorv::color::cpu;
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor";
    const GuardedRegions g;
    ASSERT_NE(MAP_FAILED, g.map);
    const std::vector<Zorv8u> random = zorvtest::randomSamples<Zorv8u>(3 * kLongestGuardedRow, 0, 256, 13);
    const float w0 = 0.114f, w1 = 0.587f, w2 = 0.299f;
    using Yuv = void (*)(const Zorv8u*, Zorv8u*, int);
    const struct {
        int r, b;
        Yuv run;
    } orders[] = {{2, 0, &cc::rgbToYuvPixels<2, 0>}, {0, 2, &cc::rgbToYuvPixels<0, 2>}};
    for (int len : g.lengths) {
        const std::size_t bytes = 3 * static_cast<std::size_t>(len);
        for (int flush = 0; flush < 2; ++flush) {
            SCOPED_TRACE(std::to_string(len) + " pixels, flush " + std::to_string(flush));
            Zorv8u* q = g.row(0, bytes, flush);
            std::memcpy(q, random.data(), bytes);
            Zorv8u* gray = g.row(1, len, flush);
            cc::boundedGrayPixels(q, gray, w0, w1, w2, len);
            for (int i = 0; i < len; ++i) {
                const float s0 = q[3 * i], s1 = q[3 * i + 1], s2 = q[3 * i + 2];
                ASSERT_EQ(cc::boundedSumByte(w1 * s1 + w0 * s0 + w2 * s2), gray[i]) << "gray of pixel " << i;
            }
            for (const auto& order : orders) {
                Zorv8u* o = g.row(1, bytes, flush);
                order.run(q, o, len);
                for (int i = 0; i < len; ++i) {
                    const int R = q[3 * i + order.r], G = q[3 * i + 1], B = q[3 * i + order.b];
                    const int want[3] = {std::min(((66 * R + 129 * G + 25 * B + 128) >> 8) + 16, 255),
                                         std::clamp(((-38 * R - 74 * G + 112 * B + 128) >> 8) + 128, 0, 255),
                                         std::clamp(((112 * R - 94 * G - 18 * B + 128) >> 8) + 128, 0, 255)};
                    for (int k = 0; k < 3; ++k)
                        ASSERT_EQ(want[k], o[3 * i + k]) << "red at " << order.r << ", sample " << k << " of " << i;
                }
                Zorv8u* inPlace = g.row(2 + flush, bytes, flush);
                std::memcpy(inPlace, random.data(), bytes);
                order.run(inPlace, inPlace, len);
                ASSERT_EQ(0, std::memcmp(o, inPlace, bytes)) << "red at " << order.r << ", in place";
            }
        }
    }
#else
    GTEST_SKIP() << "no vector byte shuffles in this build";
#endif
}

// The byte-permute lookup of a float table (the L*a*b* row body's sRGB
// curve) against the table read entry by entry: every index, whole vectors
// up to a block, the floats after the last vector untouched.
TEST_F(ColourRows, FloatTablePermutesAreTheTableLookup) {
#if defined(ZORV_PIXEL_BYTE_PERMUTES)
    if (!__builtin_cpu_supports("avx512vbmi")) GTEST_SKIP() << "no AVX-512 VBMI on this processor";
    const std::vector<float> table = zorvtest::randomSamples<float>(256, -1e6, 1e6, 11);
    zorv::color::cpu::FloatTableBytes bytes;
    for (int v = 0; v < 256; ++v) {
        unsigned char e[4];
        std::memcpy(e, &table[v], 4);
        for (int k = 0; k < 4; ++k) bytes.byte[k][v] = e[k];
    }
    std::vector<Zorv8u> idx(256);
    for (int i = 0; i < 256; ++i) idx[i] = static_cast<Zorv8u>((i * 157 + 3) % 256);   // every value once
    for (int n = 0; n <= 256; n += 64) {
        std::vector<float> out(257, -7.f);
        zorv::color::cpu::tableFloats(idx.data(), out.data(), n, bytes);
        for (int i = 0; i <= 256; ++i)
            ASSERT_EQ(i < n ? table[idx[i]] : -7.f, out[i]) << n << " indices, at " << i;
    }
#else
    GTEST_SKIP() << "no byte permutes in this build";
#endif
}

// YCbCr of every 8-bit triple, both ways (each way's default order).
TEST_F(ColourRows, YCbCrOfEveryTriple) {
    forEachMatrixRowForm([] {
        everyTriple([](const ZorvImage& s, ZorvImage& o, const ZorvStream& st) { return co::rgb2ycbcr(s, o, st); });
        everyTriple([](const ZorvImage& s, ZorvImage& o, const ZorvStream& st) { return co::ycbcr2rgb(s, o, st); });
    });
}

// YUV to RGB of every 8-bit triple, through the AVX2 lanes where the
// processor has them and through the vector extension's blocks alone.
TEST_F(ColourRows, Yuv2RgbOfEveryTriple) {
    for (bool lanes : {true, false}) {
        SCOPED_TRACE(lanes ? "lanes" : "blocks");
        zorv::color::cpu::yuvLanes().store(lanes);
        everyTriple([](const ZorvImage& s, ZorvImage& o, const ZorvStream& st) { return co::yuv2rgb(s, o, st); });
    }
    zorv::color::cpu::yuvLanes().store(true);
}

// RGB to YUV of every 8-bit triple, in both channel orders (the source's),
// through the AVX2 lanes where the processor has them and through the
// kernel's own loop.
TEST_F(ColourRows, Rgb2YuvOfEveryTriple) {
    for (bool lanes : {true, false})
        for (ZorvChannelSeq order : {ZORV_CHANNEL_SEQ_BGR, ZORV_CHANNEL_SEQ_RGB}) {
            SCOPED_TRACE(std::string(lanes ? "lanes" : "loop") + ", order " + std::to_string(order));
            zorv::color::cpu::yuvLanes().store(lanes);
            everyTriple([order](const ZorvImage& s, ZorvImage& o, const ZorvStream& st) {
                ZorvImage ordered(s);
                ordered.setChannelSequence(order);
                return co::rgb2yuv(ordered, o, st);
            });
        }
    zorv::color::cpu::yuvLanes().store(true);
}

}  // namespace
