// The CPU row bodies and tables of the colour operations against the generic
// kernels: every case runs once through the specialisation and once through
// the generic kernel (cpu::setSpecialisedKernels(false)), and the results
// must be identical to the bit, on odd sizes, explicit pitches and every
// pattern, depth and channel order the operation takes.
#include <functional>
#include <string>
#include <vector>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "cu/ColorOperations/labRows_cpu.h"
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

using Op = std::function<ZorvStatus(const ZorvImage&, ZorvImage&, const ZorvStream&)>;

// The destination's bytes (rows without padding) after the operation, with
// the specialisations on or off.
std::vector<unsigned char> runWith(bool specialised, const Op& op, const ZorvImage& src) {
    rt::cpu::setSpecialisedKernels(specialised);
    ZorvImage dst;
    ZorvStream stream;
    EXPECT_EQ(ZORV_SUCCESS, op(src, dst, stream));
    stream.sync();
    rt::cpu::setSpecialisedKernels(true);
    return zorvtest::get<unsigned char>(dst);
}

class ColourRows : public zorvtest::NoFaults {};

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
                ASSERT_EQ(runWith(false, op, src), runWith(true, op, src));
            }
}

// The vectorisable cube root of the L*a*b* row body is the kernel's for
// every float of its range.
TEST_F(ColourRows, CubeRootIsTheKernelsOverItsWholeRange) {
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

// rgb2Lab of 8-bit images in both channel orders: every sample value in
// every channel (random images), and the destination pitch of its own.
TEST_F(ColourRows, Rgb2LabMatchesTheGenericKernel) {
    unsigned seed = 40;
    for (ZorvChannelSeq order : {ZORV_CHANNEL_SEQ_BGR, ZORV_CHANNEL_SEQ_RGB})
        for (const Shape& shape : kShapes) {
            SCOPED_TRACE("order " + std::to_string(order) + " " + std::to_string(shape.width) + "x" +
                         std::to_string(shape.height) + " pitch " + std::to_string(shape.pitch));
            ZorvImage src = source(shape, ZORV_8UC3, ++seed);
            src.setChannelSequence(order);
            const Op op = [](const ZorvImage& s, ZorvImage& o, const ZorvStream& st) { return co::rgb2Lab(s, o, st); };
            ASSERT_EQ(runWith(false, op, src), runWith(true, op, src));
        }
}

// Every 8-bit colour once: 4096 x 4096 pixels are too many for a test, so
// each of 256 images holds all (G, B) pairs for one R.
TEST_F(ColourRows, Rgb2LabOfEveryColour) {
    ZorvImage src;
    ASSERT_EQ(ZORV_SUCCESS, src.create(256, 256, ZORV_8UC3));
    std::vector<Zorv8u> v(256 * 256 * 3);
    const Op op = [](const ZorvImage& s, ZorvImage& o, const ZorvStream& st) { return co::rgb2Lab(s, o, st); };
    for (int r = 0; r < 256; r += 1) {
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                Zorv8u* px = &v[(static_cast<std::size_t>(g) * 256 + b) * 3];
                px[0] = static_cast<Zorv8u>(b);
                px[1] = static_cast<Zorv8u>(g);
                px[2] = static_cast<Zorv8u>(r);
            }
        zorvtest::put(src, v.data());
        ASSERT_EQ(runWith(false, op, src), runWith(true, op, src)) << "red " << r;
    }
}

}  // namespace
