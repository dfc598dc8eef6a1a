// The CPU row bodies of channel mixing, colour picking, levels, border
// masks, black-level / gamma tables, dehazing and low-light enhancement (in
// one pass), the black-frame subtraction and the v210 conversions against
// the generic kernels (zorv::rt::cpu::setSpecialisedKernels(false)): random
// images of odd sizes, single rows and columns, explicit pitches on both
// sides, every channel count and type an operation takes, and parameters
// that reach the clamps, the frames and the table ends.  The whole buffer
// of each result is compared, padding included, so a body that writes past
// a row shows as well as one that computes another value.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "colorTest.h"
#include "cu/ColorOperations/blackGammaRows_cpu.h"
#include "cu/ColorOperations/matrixRows_cpu.h"
#include "identical/identical.h"

namespace co = zorv::colorOperations;
using identical::Shape;

namespace {

struct Case {
    std::string name;   // readable: operation, type, variant
    ZorvType type;
    std::function<ZorvStatus(ZorvImage& src, ZorvImage& dst)> run;
    bool inPlace = false;   // run writes its source (the destination starts as a copy of it)
};

// Destination padding: 40 bytes past the row (a whole number of samples of
// every type), unlike the source's.
constexpr int kDstExtra = 40;

// The first byte in which the run with the row bodies and the generic run
// differ (-1: none).
void expectSameBytes(const std::vector<unsigned char>& bodies, const std::vector<unsigned char>& generic) {
    ASSERT_EQ(bodies.size(), generic.size());
    long first = -1;
    for (std::size_t i = 0; i < bodies.size() && first < 0; ++i)
        if (bodies[i] != generic[i]) first = static_cast<long>(i);
    EXPECT_EQ(-1, first) << "first differing byte " << first;
}

// The bytes of the destination after `c` ran once with the row bodies and
// once with the generic kernels, each time on a fresh destination.
void expectSameBothWays(const Case& c, const Shape& s, unsigned seed) {
    ZorvImage src = identical::source(s, c.type, seed);
    std::vector<unsigned char> out[2];
    for (int pass = 0; pass < 2; ++pass) {
        zorv::rt::cpu::setSpecialisedKernels(pass == 0);
        ZorvImage dst = c.inPlace ? identical::source(s, c.type, seed) : ZorvImage();
        if (!c.inPlace) colortest::makeImage(dst, c.type, s.width, s.height, kDstExtra);
        EXPECT_EQ(ZORV_SUCCESS, c.run(src, dst)) << (pass == 0 ? "row bodies" : "generic");
        EXPECT_EQ(zorv::rt::Error::Success, zorv::rt::deviceSynchronize());
        out[pass] = colortest::rawBytes(dst);
    }
    zorv::rt::cpu::setSpecialisedKernels(true);
    expectSameBytes(out[0], out[1]);
}

// Coefficients that push results past both ends of every range.
float kMix[12] = {0.9f, 0.35f, -0.2f, 3.5f, -0.45f, 1.3f, 0.2f, -20.f, 0.7f, 0.6f, 0.33f, 1.25f};

// Tables with entries above every clamp: entry i of table k is
// (7919 i + 13 + 101 k) mod 2^16, or the same in every table (k = 0: the
// form that maps every channel through one table).
struct Tables {
    std::vector<Zorv16u> t[3];
    Tables(int bits, bool oneMap) {
        const std::size_t n = std::size_t(1) << bits;
        for (int k = 0; k < 3; ++k) {
            t[k].resize(n);
            const unsigned shift = oneMap ? 0u : 101u * k;
            for (std::size_t i = 0; i < n; ++i) t[k][i] = static_cast<Zorv16u>((7919u * i + 13u + shift) % 65536u);
        }
    }
};

// How the three tables are passed: their own entries, three tables of the
// same entries, or one table three times.
enum class TableKind { Own, SameEntries, OneTable };

// The source's data bits size the tables.
ZorvStatus lut(ZorvImage& src, ZorvImage& dst, int bits, TableKind kind = TableKind::Own) {
    EXPECT_EQ(ZORV_SUCCESS, src.setDataBits(bits));
    Tables t(bits, kind != TableKind::Own);
    Zorv16u* const first = t.t[0].data();
    if (kind == TableKind::OneTable) return co::blackGammaLUT(src, dst, first, first, first, ZorvStream());
    return co::blackGammaLUT(src, dst, first, t.t[1].data(), t.t[2].data(), ZorvStream());
}

std::vector<Case> cases() {
    std::vector<Case> out;
    for (ZorvType t : {ZORV_8UC3, ZORV_16UC3, ZORV_32FC3})
        out.push_back({std::string("channelMix_") + (t == ZORV_8UC3 ? "8UC3" : t == ZORV_16UC3 ? "16UC3" : "32FC3"), t,
                       [](ZorvImage& a, ZorvImage& b) { return co::channelMix(a, b, kMix, ZorvStream()); }});
    out.push_back({"channelMix_16UC3_12bits", ZORV_16UC3, [](ZorvImage& a, ZorvImage& b) {
                       EXPECT_EQ(ZORV_SUCCESS, a.setDataBits(12));
                       return co::channelMix(a, b, kMix, ZorvStream());
                   }});
    out.push_back({"channelMix_8UC3_inPlace", ZORV_8UC3,
                   [](ZorvImage&, ZorvImage& b) { return co::channelMix(b, b, kMix, ZorvStream()); }, true});
    // The identity but for the column of channel 1 (as colour balance forms
    // it), with zeros of either sign, and the balance itself.
    for (const auto& [zero, zeroName] : {std::pair<float, const char*>{0.f, ""}, {-0.f, "_negativeZeros"}}) {
        const float z = zero;
        out.push_back({std::string("channelMix_8UC3_column") + zeroName, ZORV_8UC3, [z](ZorvImage& a, ZorvImage& b) {
                           float m[12] = {1.f, 0.37f, z, z, z, 1.9f, z, z, z, -0.61f, 1.f, z};
                           return co::channelMix(a, b, m, ZorvStream());
                       }});
    }
    // Column matrices for the byte tables: weights of the column at least
    // zero (the tables), a product just below an integer and subnormal
    // weights; and full matrices with weights at the bounded sums' limit
    // and subnormal ones (the fused products).
    const struct {
        const char* name;
        float m[12];
    } matrices[] = {
        {"columnTables", {1.f, 0.37f, 0.f, 0.f, 0.f, 1.9f, 0.f, 0.f, 0.f, 0.61f, 1.f, 0.f}},
        {"columnTablesSaturated", {1.f, 3.7f, 0.f, 0.f, 0.f, 0.25f, 0.f, 0.f, 0.f, 300.f, 1.f, 0.f}},
        {"columnNearIntegers", {1.f, 0.99999994f, 0.f, 0.f, 0.f, 0.99999994f, 0.f, 0.f, 0.f, 2.9999998f, 1.f, 0.f}},
        {"columnSubnormal", {1.f, 1e-40f, 0.f, 0.f, 0.f, 3e-39f, 0.f, 0.f, 0.f, 0x1p-149f, 1.f, 0.f}},
        {"largeWeights", {0x1p20f, -0x1p20f, 0.3333333f, 0.5f, -0x1p19f, 0x1p19f, 1.f, -0x1p19f, 0.1f, 0.2f, -0.3f, 0x1p20f}},
        {"subnormalWeights", {1e-40f, 0.7f, -3e-39f, 1e-41f, -0x1p-149f, 0.9f, 0.2f, 0.f, 0.6f, 2e-39f, 0.3f, -1e-39f}},
    };
    for (const auto& mat : matrices) {
        std::vector<float> m(mat.m, mat.m + 12);
        out.push_back({std::string("channelMix_8UC3_") + mat.name, ZORV_8UC3, [m](ZorvImage& a, ZorvImage& b) {
                           std::vector<float> c = m;
                           return co::channelMix(a, b, c.data(), ZorvStream());
                       }});
    }
    out.push_back({"autoColor_8UC3", ZORV_8UC3,
                   [](ZorvImage& a, ZorvImage& b) { return co::autoColor(a, b, ZorvStream()); }});
    out.push_back({"channelMix_16UC3_inPlace", ZORV_16UC3,
                   [](ZorvImage&, ZorvImage& b) { return co::channelMix(b, b, kMix, ZorvStream()); }, true});
    // Infinite weights: sums of either infinity, and NaN where one meets a
    // zero sample or the other infinity.
    out.push_back({"channelMix_16UC3_infinite", ZORV_16UC3, [](ZorvImage& a, ZorvImage& b) {
                       const float inf = std::numeric_limits<float>::infinity();
                       float m[12] = {inf, 0.f, 0.f, 0.f, 0.5f, -inf, 0.f, 100.f, inf, -inf, 1.f, 0.f};
                       return co::channelMix(a, b, m, ZorvStream());
                   }});

    const struct {
        ZorvColor color;
        const char* name;
    } colours[] = {{ZORV_COLOR_RED, "red"}, {ZORV_COLOR_GREEN, "green"}, {ZORV_COLOR_BLUE, "blue"}};
    for (const auto& c : colours)
        for (const auto& [th, thName] : {std::pair<float, const char*>{-1.f, "negative"}, {0.f, "zero"},
                                          {1.f, "one"}, {20.5f, "20half"}, {120.f, "120"},
                                          {-300.f, "belowEveryDifference"}, {-254.5f, "minus254half"},
                                          {254.5f, "254half"}, {255.f, "255"}}) {
            const ZorvColor colour = c.color;
            const float th_ = th;
            out.push_back({std::string("colorPick_") + c.name + "_" + thName, ZORV_8UC3,
                           [colour, th_](ZorvImage& a, ZorvImage& b) {
                               return co::colorPick(a, b, colour, th_, ZorvStream());
                           }});
        }
    out.push_back({"colorPick_NaN", ZORV_8UC3, [](ZorvImage& a, ZorvImage& b) {
                       const float nan = std::numeric_limits<float>::quiet_NaN();
                       return co::colorPick(a, b, ZORV_COLOR_GREEN, nan, ZorvStream());
                   }});
    out.push_back({"colorPick_red_inPlace", ZORV_8UC3,
                   [](ZorvImage&, ZorvImage& b) { return co::colorPick(b, b, ZORV_COLOR_RED, 10.f, ZorvStream()); },
                   true});

    // Levels work in place; the clips and ranges differ per channel, or
    // the scalars are the same in every channel (three equal tables where
    // the channels' ranges agree, and always for the flat output).
    for (ZorvType t : {ZORV_8UC1, ZORV_8UC3}) {
        const std::string tn = t == ZORV_8UC1 ? "8UC1" : "8UC3";
        out.push_back({"adjust_" + tn, t,
                       [](ZorvImage&, ZorvImage& b) {
                           return co::adjust(b, ZorvScalar(0.1, 0.2, 0.0), ZorvScalar(0.9, 0.7, 1.0),
                                             ZorvScalar(0.05, 0.3, 0.0), ZorvScalar(0.95, 0.6, 1.0), ZorvStream());
                       },
                       true});
        out.push_back({"adjust_" + tn + "_sameLevels", t,
                       [](ZorvImage&, ZorvImage& b) {
                           return co::adjust(b, ZorvScalar(0.1, 0.1, 0.1), ZorvScalar(0.9, 0.9, 0.9),
                                             ZorvScalar(0.05, 0.05, 0.05), ZorvScalar(0.95, 0.95, 0.95), ZorvStream());
                       },
                       true});
        out.push_back({"adjust_" + tn + "_flatOutput", t,
                       [](ZorvImage&, ZorvImage& b) {
                           return co::adjust(b, ZorvScalar(0.0, 0.0, 0.0), ZorvScalar(1.0, 1.0, 1.0),
                                             ZorvScalar(0.5, 0.5, 0.5), ZorvScalar(0.5, 0.5, 0.5), ZorvStream());
                       },
                       true});
    }

    const Zorv32f mask[3] = {7.9f, 300.f, 65535.f};
    for (ZorvType t : {ZORV_8UC1, ZORV_8UC3, ZORV_16UC1, ZORV_16UC3}) {
        const std::string tn = t == ZORV_8UC1 ? "8UC1" : t == ZORV_8UC3 ? "8UC3" : t == ZORV_16UC1 ? "16UC1" : "16UC3";
        const struct {
            int top, bottom, left, right;
            const char* name;
        } frames[] = {{0, 0, 0, 0, "none"}, {1, 0, 0, 1, "topRight"}, {0, 1, 1, 0, "bottomLeft"}};
        for (const auto& f : frames)
            out.push_back({"borderMask_" + tn + "_" + f.name, t, [f, mask](ZorvImage& a, ZorvImage& b) {
                               return co::borderMask(a, b, f.top, f.bottom, f.left, f.right, mask, ZorvStream());
                           }});
        // Frames as wide as the image allows, and in place.
        out.push_back({"borderMask_" + tn + "_whole", t, [mask](ZorvImage& a, ZorvImage& b) {
                           return co::borderMask(a, b, a.height() / 2, a.height() - a.height() / 2, a.width() / 2,
                                                 a.width() - a.width() / 2, mask, ZorvStream());
                       }});
        out.push_back({"borderMask_" + tn + "_inPlace", t,
                       [mask](ZorvImage&, ZorvImage& b) {
                           return co::borderMask(b, b, b.height() / 3, b.height() / 4, b.width() / 3, b.width() / 5,
                                                 mask, ZorvStream());
                       },
                       true});
    }

    for (int bits : {8, 6, 0})
        out.push_back({"blackGammaLUT_8UC3_" + std::to_string(bits) + "bits", ZORV_8UC3,
                       [bits](ZorvImage& a, ZorvImage& b) { return lut(a, b, bits); }});
    for (int bits : {16, 10, 1, 0})
        out.push_back({"blackGammaLUT_16UC3_" + std::to_string(bits) + "bits", ZORV_16UC3,
                       [bits](ZorvImage& a, ZorvImage& b) { return lut(a, b, bits); }});
    out.push_back({"blackGammaLUT_16UC3_inPlace", ZORV_16UC3,
                   [](ZorvImage&, ZorvImage& b) { return lut(b, b, 12); }, true});
    // One map for every channel: the 16-bit rows through one table.
    for (const auto& [kind, kindName] : {std::pair<TableKind, const char*>{TableKind::SameEntries, "sameEntries"},
                                         {TableKind::OneTable, "oneTable"}}) {
        const TableKind k = kind;
        for (int bits : {16, 15, 10, 1, 0})
            out.push_back({"blackGammaLUT_16UC3_" + std::string(kindName) + "_" + std::to_string(bits) + "bits",
                           ZORV_16UC3, [bits, k](ZorvImage& a, ZorvImage& b) { return lut(a, b, bits, k); }});
        out.push_back({"blackGammaLUT_16UC3_" + std::string(kindName) + "_inPlace", ZORV_16UC3,
                       [k](ZorvImage&, ZorvImage& b) { return lut(b, b, 12, k); }, true});
        out.push_back({"blackGammaLUT_8UC3_" + std::string(kindName), ZORV_8UC3,
                       [k](ZorvImage& a, ZorvImage& b) { return lut(a, b, 8, k); }});
    }
    out.push_back({"blackGammaLUT_8UC3_inPlace", ZORV_8UC3,
                   [](ZorvImage&, ZorvImage& b) { return lut(b, b, 8); }, true});

    // Dehazing into the caller's destination (frame left alone), into one
    // it creates (frame copied), in place (the generic form both ways), with
    // lights below and at full scale; low-light enhancement likewise.
    for (ZorvType t : {ZORV_8UC3, ZORV_16UC3}) {
        const bool b8 = t == ZORV_8UC3;
        const std::string tn = b8 ? "8UC3" : "16UC3";
        const int l0 = b8 ? 230 : 59000, l1 = b8 ? 17 : 4000, l2 = b8 ? 255 : 65535;
        out.push_back({"dehaze_" + tn, t, [=](ZorvImage& a, ZorvImage& b) {
                           return co::dehaze(a, b, l0, l1, l2, ZorvStream());
                       }});
        out.push_back({"dehaze_" + tn + "_created", t, [=](ZorvImage& a, ZorvImage& b) {
                           b.release();
                           return co::dehaze(a, b, l2, l0, l1, ZorvStream());
                       }});
        out.push_back({"dehaze_" + tn + "_inPlace", t,
                       [=](ZorvImage&, ZorvImage& b) { return co::dehaze(b, b, l0, l2, l1, ZorvStream()); }, true});
        out.push_back({"lowlight_" + tn, t,
                       [](ZorvImage& a, ZorvImage& b) { return co::lowlight(a, b, ZorvStream()); }});
        out.push_back({"lowlight_" + tn + "_created", t, [](ZorvImage& a, ZorvImage& b) {
                           b.release();
                           return co::lowlight(a, b, ZorvStream());
                       }});
        out.push_back({"lowlight_" + tn + "_inPlace", t,
                       [](ZorvImage&, ZorvImage& b) { return co::lowlight(b, b, ZorvStream()); }, true});
    }

    // The flat-field correction with frames of their own pitch: full-range
    // frames (white below black as often as above), and frames of a few
    // levels, where white often equals black (an infinite reciprocal, and
    // NaN where the sample equals black too); gains that saturate, are
    // negative or zero, one (whole results at the clamp's ends), small
    // and negative (results in (-1, 0), which truncate to 0), infinite of
    // either sign and NaN (every product infinite or NaN: the ends of the
    // 8-bit rows' conversion); 16-bit sources with fewer data bits.
    for (ZorvType t : {ZORV_8UC1, ZORV_8UC3, ZORV_16UC1, ZORV_16UC3})
        for (int levels : {65536, 3})
            for (const auto& g :
                 {std::make_pair(0.9f, "0_9"), std::make_pair(300.f, "300"), std::make_pair(-2.5f, "minus2_5"),
                  std::make_pair(0.f, "0"), std::make_pair(1.f, "1"), std::make_pair(-0.001f, "minus0_001"),
                  std::make_pair(std::numeric_limits<float>::infinity(), "inf"),
                  std::make_pair(-std::numeric_limits<float>::infinity(), "minusInf"),
                  std::make_pair(std::numeric_limits<float>::quiet_NaN(), "NaN")}) {
                const float gain = g.first;
                const std::string tn = t == ZORV_8UC1 ? "8UC1" : t == ZORV_8UC3 ? "8UC3" : t == ZORV_16UC1 ? "16UC1" : "16UC3";
                out.push_back({"FPNCorrection_" + tn + "_levels" + std::to_string(levels) + "_gain" + g.second,
                               t, [levels, gain](ZorvImage& a, ZorvImage& b) {
                                   int depth = 0, channels = 0;
                                   zorv::getParameters(a.type(), depth, channels);
                                   const int e = depth / 8, max = depth == 8 ? 256 : 65536;
                                   ZorvImage frame[2];
                                   for (int k = 0; k < 2; ++k) {
                                       EXPECT_EQ(ZORV_SUCCESS, frame[k].create(a.width(), a.height(),
                                                                               a.width() * channels * e + 24 * (k + 1),
                                                                               depth, channels));
                                       const std::size_t n = static_cast<std::size_t>(a.width()) * a.height() * channels;
                                       const int top = levels < max ? levels : max;
                                       if (depth == 8) {
                                           const std::vector<Zorv8u> v = zorvtest::randomSamples<Zorv8u>(n, 0, top, 20 + k);
                                           zorvtest::put(frame[k], v.data());
                                       } else {
                                           const std::vector<Zorv16u> v = zorvtest::randomSamples<Zorv16u>(n, 0, top, 20 + k);
                                           zorvtest::put(frame[k], v.data());
                                       }
                                   }
                                   if (levels < max) {
                                       // The source in the frames' few levels too, so it often equals black.
                                       const std::size_t n = static_cast<std::size_t>(a.width()) * a.height() * channels;
                                       if (depth == 8) {
                                           const std::vector<Zorv8u> v = zorvtest::randomSamples<Zorv8u>(n, 0, levels, 22);
                                           zorvtest::put(a, v.data());
                                       } else {
                                           const std::vector<Zorv16u> v = zorvtest::randomSamples<Zorv16u>(n, 0, levels, 22);
                                           zorvtest::put(a, v.data());
                                       }
                                   } else if (depth == 16) {
                                       EXPECT_EQ(ZORV_SUCCESS, a.setDataBits(12));
                                   }
                                   return co::FPNCorrection(a, b, frame[0], frame[1], gain, ZorvStream());
                               }});
            }

    // The black-frame subtraction runs over the output's whole buffer, the
    // inputs' bytes at the same offsets: both inputs get the output's pitch.
    for (ZorvType t : {ZORV_8UC1, ZORV_8UC3, ZORV_16UC1})
        out.push_back({std::string("fpn_") + (t == ZORV_8UC1 ? "8UC1" : t == ZORV_8UC3 ? "8UC3" : "16UC1"), t,
                       [](ZorvImage& a, ZorvImage& b) {
                           int depth = 0, channels = 0;
                           zorv::getParameters(a.type(), depth, channels);
                           ZorvImage in, black;
                           EXPECT_EQ(ZORV_SUCCESS, in.create(b.width(), b.height(), b.pitch(), depth, channels));
                           EXPECT_EQ(ZORV_SUCCESS, black.create(b.width(), b.height(), b.pitch(), depth, channels));
                           const std::size_t n = static_cast<std::size_t>(b.pitch()) * b.height();
                           const std::vector<Zorv8u> x = zorvtest::randomSamples<Zorv8u>(n, 0, 256, 3);
                           const std::vector<Zorv8u> y = zorvtest::randomSamples<Zorv8u>(n, 0, 256, 4);
                           EXPECT_EQ(zorv::rt::Error::Success,
                                     zorv::rt::memcpy(in.ptr(), x.data(), n, zorv::rt::CopyKind::HostToDevice));
                           EXPECT_EQ(zorv::rt::Error::Success,
                                     zorv::rt::memcpy(black.ptr(), y.data(), n, zorv::rt::CopyKind::HostToDevice));
                           return co::fpn(b, in, black);
                       }});
    return out;
}

const std::vector<Case>& allCases() {
    static const std::vector<Case> c = cases();
    return c;
}

struct Param {
    std::size_t index;
    Shape shape;
};
std::string paramName(const ::testing::TestParamInfo<Param>& i) {
    return allCases()[i.param.index].name + "_" + identical::shapeName(i.param.shape);
}
void PrintTo(const Param& p, std::ostream* os) { *os << paramName(::testing::TestParamInfo<Param>(p, 0)); }
std::vector<Param> params() {
    std::vector<Param> out;
    for (std::size_t k = 0; k < allCases().size(); ++k)
        for (const Shape& s : identical::kShapes) out.push_back({k, s});
    return out;
}

struct PointRowBodies : identical::Specialised, ::testing::WithParamInterface<Param> {};

// The forms of a case's rows this processor can take: its own choice, and
// on a processor whose 512-bit vectors run as two halves (whose choice for
// the 8-bit flat-field correction, channel mixing and colour picking is
// the 512-bit forms in registers) the column matrices' float sums in
// place of their byte tables (columnTableRows() cleared), the 16-pixel
// steps of those forms alone for the 8-bit mixing and picking
// (wideMatrixBlocks(), widePickBlocks() cleared), the AVX2 lanes or, for
// colour picking and 16-bit channel mixing, the planes (wideRowForms()
// cleared), and the forms of other AVX-512 processors (halvedPixelLanes()
// cleared): the compiler's 16-lane loop for the correction, the planes for
// the mixing; for the 16-bit tables, read sample by sample there, the
// gathers (scalarTableReads() cleared).  Colour balance is 8-bit mixing.
template <typename Body>
void forEachRowForm(const std::string& name, const Body& body) {
    namespace cc = zorv::color::cpu;
    const bool fpn8 = name.rfind("FPNCorrection_8", 0) == 0,
               mix8 = name.rfind("channelMix_8UC3", 0) == 0 || name.rfind("autoColor", 0) == 0,
               mix16 = name.rfind("channelMix_16UC3", 0) == 0, pick = name.rfind("colorPick", 0) == 0,
               lut16 = name.rfind("blackGammaLUT_16UC3", 0) == 0;
    struct Form {
        bool halved, wide, blocks, tables, scalarReads, taken;
        const char* name;
    };
    const bool halved = cc::halvedWideVectors() && cc::matrixPixelsWide();   // with its switches set
    const Form forms[] = {
        {true, true, true, true, true, true, "the processor's own form"},
        {true, true, true, false, true, halved && mix8, "the column matrices' float sums"},
        {true, true, false, true, true, halved && (mix8 || pick), "the 16-pixel steps alone"},
        {true, false, true, true, true, halved && (fpn8 || mix8 || mix16 || pick), "the AVX2 lanes or the planes"},
        {false, true, true, true, true, halved && (fpn8 || mix8), "the 512-bit loop or planes"},
        {true, true, true, true, false, cc::tableReadsScalar() && lut16, "the gathers"}};
    for (const Form& f : forms) {
        if (!f.taken) continue;
        SCOPED_TRACE(f.name);
        cc::halvedPixelLanes().store(f.halved);
        cc::wideRowForms().store(f.wide);
        cc::wideMatrixBlocks().store(f.blocks);
        cc::widePickBlocks().store(f.blocks);
        cc::columnTableRows().store(f.tables);
        cc::scalarTableReads().store(f.scalarReads);
        body();
    }
    cc::halvedPixelLanes().store(true);
    cc::wideRowForms().store(true);
    cc::wideMatrixBlocks().store(true);
    cc::widePickBlocks().store(true);
    cc::columnTableRows().store(true);
    cc::scalarTableReads().store(true);
}

TEST_P(PointRowBodies, MatchTheGenericKernel) {
    const Param& p = GetParam();
    const Case& c = allCases()[p.index];
    forEachRowForm(c.name, [&] { expectSameBothWays(c, p.shape, 17u + static_cast<unsigned>(p.index)); });
}

INSTANTIATE_TEST_SUITE_P(Cases, PointRowBodies, ::testing::ValuesIn(params()), paramName);

// The vector steps of the 16-bit channel mixing (16 pixels), of the 8-bit
// mixing (32 pixels, 16 and 64 in 512-bit registers; the identity but for
// a column as well), of the three-channel tables (32 pixels, 64 with the
// byte permutes), of the 8-bit flat-field correction (32 samples, 64 in
// 512-bit registers), of colour picking (16 and 64 pixels in 512-bit
// registers) and of the 16-bit tables (16 samples; 48 for three tables):
// widths just below, at and past one and two steps, with and without an
// explicit pitch, in each form of the rows.
TEST(PointRowBodySteps, WidthsAroundAStepMatchTheGenericKernel) {
    const std::vector<Case>& all = allCases();
    for (std::size_t k = 0; k < all.size(); ++k) {
        const std::string& name = all[k].name;
        bool stepped = false;
        for (const char* prefix : {"channelMix_16UC3", "channelMix_8UC3", "autoColor", "adjust_8UC3",
                                   "FPNCorrection_8UC1", "FPNCorrection_8UC3_levels65536", "colorPick_green",
                                   "blackGammaLUT_16UC3_16bits", "blackGammaLUT_16UC3_sameEntries_16bits",
                                   "blackGammaLUT_16UC3_oneTable_10bits"})
            stepped = stepped || name.rfind(prefix, 0) == 0;
        if (!stepped) continue;
        forEachRowForm(name, [&] {
            for (int w : {15, 16, 31, 32, 33, 47, 48, 63, 64, 65, 79, 127, 128, 129, 143})
                for (int pitch : {0, 8 * w + 24}) {
                    SCOPED_TRACE(name + " " + std::to_string(w) + (pitch ? " pitched" : ""));
                    expectSameBothWays(all[k], Shape{w, 3, pitch}, 5u + static_cast<unsigned>(k));
                }
        });
    }
}

// Which three 16-bit tables the gathers reach from the first by 32-bit
// indices: offsets in bytes of the second and third table from the first
// (only the addresses are compared; nothing is read).
TEST(BlackGammaTableOffsets, WithinAGathersIndexOnly) {
    const struct {
        long long second, third;
        bool near;
        int entries[2];
    } cases[] = {{131072, 262144, true, {65536, 131072}},
                 {-131072, 131072, true, {-65536, 65536}},
                 {0, 0, true, {0, 0}},
                 {2LL << 30, -(2LL << 30), true, {1 << 30, -(1 << 30)}},
                 {(2LL << 30) + 2, 0, false, {0, 0}},
                 {0, -(2LL << 30) - 2, false, {0, 0}},
                 {131073, 0, false, {0, 0}}};
    const std::uintptr_t base = std::uintptr_t(1) << 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.second) + " " + std::to_string(c.third));
        const Zorv16u* tables[3] = {reinterpret_cast<const Zorv16u*>(base),
                                    reinterpret_cast<const Zorv16u*>(base + c.second),
                                    reinterpret_cast<const Zorv16u*>(base + c.third)};
        int off[3] = {-1, -1, -1};
        ASSERT_EQ(c.near, zorv::color::cpu::tableOffsets(tables, off));
        if (c.near) {
            EXPECT_EQ(0, off[0]);
            EXPECT_EQ(c.entries[0], off[1]);
            EXPECT_EQ(c.entries[1], off[2]);
        }
    }
}

// ---------------------------------------------------------------- matrix arithmetic
// Weights across the bounded sums' range: zeros of both signs, subnormals,
// the limit 2^20, products just below integers, and random bit patterns of
// every exponent up to the limit.
std::vector<float> matrixWeights() {
    std::vector<float> w = {0.f, -0.f, 1e-45f, -1e-40f, 0x1p-126f, 0x1p20f, -0x1p20f, 1.f, 0.99999994f,
                            2.9999998f, 0.3333333f, 0.37f, -0.61f, 255.f, 254.99998f, 0.0039215684f};
    unsigned x = 12345u;
    while (w.size() < 400) {
        x = x * 1664525u + 1013904223u;
        float f;
        const unsigned bits = x & 0x4a7fffffu;   // exponents up to 2^21, both signs
        std::memcpy(&f, &bits, 4);
        if (std::fabs(f) <= 0x1p20f) w.push_back(f);
    }
    return w;
}

#if defined(ZORV_PIXEL_BYTE_PERMUTES)
// The fused product of a sample biased by 2^23 with every weight above and
// every sample, against the rounded product (zeros compared by value).
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) long fusedProductMismatches(const std::vector<float>& w) {
    namespace cc = zorv::color::cpu;
    long bad = 0;
    for (float weight : w) {
        alignas(64) float got[256];
        for (int s0 = 0; s0 < 256; s0 += 16) {
            const __m512i samples = _mm512_add_epi32(_mm512_set1_epi32(s0),
                                                     _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
            const __m512 biased = _mm512_castsi512_ps(_mm512_or_si512(samples, _mm512_set1_epi32(0x4b000000)));
            _mm512_store_ps(got + s0, cc::biasedProduct(_mm512_set1_ps(weight), biased,
                                                        _mm512_set1_ps(-cc::kSampleBias * weight)));
        }
        for (int s = 0; s < 256; ++s) {
            const float want = weight * static_cast<float>(s);
            unsigned a, b;
            std::memcpy(&a, &got[s], 4);
            std::memcpy(&b, &want, 4);
            bad += !(a == b || (got[s] == 0.f && want == 0.f));
        }
    }
    return bad;
}
#endif

TEST(MatrixRowArithmetic, FusedBiasedProductsAreTheRoundedProducts) {
#if defined(ZORV_PIXEL_BYTE_PERMUTES)
    if (!__builtin_cpu_supports("avx512vbmi")) GTEST_SKIP() << "no AVX-512 VBMI";
    EXPECT_EQ(0, fusedProductMismatches(matrixWeights()));
#else
    GTEST_SKIP() << "no byte permutes in this build";
#endif
}

// Where columnTables accepts a column, its bytes are the float sum's store
// for every pair of samples; and it accepts the plain weights.
TEST(MatrixRowArithmetic, ColumnTablesAreTheFloatSumsWhereTheyAreTaken) {
#if defined(ZORV_PIXEL_BYTE_PERMUTES)
    namespace cc = zorv::color::cpu;
    int taken = 0;
    for (float weight : matrixWeights()) {
        float m[12] = {1.f, weight, 0.f, 0.f, 0.f, weight, 0.f, 0.f, 0.f, weight, 1.f, 0.f};
        cc::ColumnTables t;
        if (!cc::columnTables(m, t)) continue;
        ++taken;
        long bad = 0;
        for (int b = 0; b < 256; ++b) {
            const float product = weight * static_cast<float>(b);
            bad += t.add[1][b] != cc::boundedSumByte(product);
            for (int a = 0; a < 256; ++a) {
                const int sum = a + t.add[0][b];
                bad += (sum < 255 ? sum : 255) != cc::boundedSumByte(static_cast<float>(a) + product);
            }
        }
        EXPECT_EQ(0, bad) << "weight " << weight;
    }
    EXPECT_GT(taken, 100);
    for (float weight : {0.37f, 0.61f, 1.9f, 0.f}) {
        float m[12] = {1.f, weight, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, weight, 1.f, 0.f};
        cc::ColumnTables t;
        EXPECT_TRUE(cc::columnTables(m, t)) << weight;
    }
#else
    GTEST_SKIP() << "no byte permutes in this build";
#endif
}

// ---------------------------------------------------------------- v210
// The single passes against the generic two-kernel conversions: widths on
// both sides of a group's six pixels, odd widths (a last pair with one
// pixel), padded rows on both sides, samples above 1023 (clamped when
// packed) and every bit of the v210 words set at random (bits 30 and 31
// ignored when unpacked).
struct V210Shape {
    int width, height, extra;   // extra: bytes of padding past each row, both images
};
std::string v210Name(const ::testing::TestParamInfo<V210Shape>& i) {
    return std::to_string(i.param.width) + "x" + std::to_string(i.param.height) +
           (i.param.extra ? "p" + std::to_string(i.param.extra) : "");
}
void PrintTo(const V210Shape& s, std::ostream* os) { *os << v210Name(::testing::TestParamInfo<V210Shape>(s, 0)); }
const V210Shape kV210Shapes[] = {{1, 1, 0}, {2, 3, 0}, {5, 2, 8}, {6, 4, 0}, {7, 3, 12}, {12, 2, 0},
                                 {13, 5, 4}, {97, 9, 0}, {97, 9, 36}, {641, 3, 0}};

struct V210Bodies : identical::Specialised, ::testing::WithParamInterface<V210Shape> {};

// An image of `rowBytes` bytes a row (`extra` more of pitch) with random bytes
// everywhere, padding included; 16-bit samples in [0, 1100).
ZorvImage randomImage(int width, int height, int depth, int channels, int extra, unsigned seed, bool samples16) {
    ZorvImage img;
    const int row = width * channels * depth / 8;
    EXPECT_EQ(ZORV_SUCCESS, img.create(width, height, row + extra, depth, channels));
    const std::size_t n = static_cast<std::size_t>(img.pitch()) * height;
    std::vector<Zorv8u> bytes = zorvtest::randomSamples<Zorv8u>(n, 0, 256, seed);
    if (samples16) {
        const std::vector<Zorv16u> s = zorvtest::randomSamples<Zorv16u>(n / 2, 0, 1100, seed + 1);
        std::memcpy(bytes.data(), s.data(), n / 2 * 2);
    }
    EXPECT_EQ(zorv::rt::Error::Success, zorv::rt::memcpy(img.ptr(), bytes.data(), n, zorv::rt::CopyKind::HostToDevice));
    return img;
}

// A v210 image for `width` pixels: rows of whole groups, 0xEE everywhere.
ZorvImage v210Image(int width, int height, int extra) {
    ZorvImage img;
    const int row = (width + 5) / 6 * 16;
    EXPECT_EQ(ZORV_SUCCESS, img.create(row, height, row + extra, 8, 1));
    const std::vector<unsigned char> junk(static_cast<std::size_t>(img.pitch()) * height, 0xEE);
    EXPECT_EQ(zorv::rt::Error::Success,
              zorv::rt::memcpy(img.ptr(), junk.data(), junk.size(), zorv::rt::CopyKind::HostToDevice));
    return img;
}

template <typename Run>
void expectSameV210(const Run& run) {
    std::vector<unsigned char> out[2];
    for (int pass = 0; pass < 2; ++pass) {
        zorv::rt::cpu::setSpecialisedKernels(pass == 0);
        out[pass] = run();
    }
    zorv::rt::cpu::setSpecialisedKernels(true);
    expectSameBytes(out[0], out[1]);
}

TEST_P(V210Bodies, UnpackingMatchesTheGenericKernels) {
    const V210Shape& s = GetParam();
    const int row = (s.width + 5) / 6 * 16;
    const ZorvImage raw = randomImage(row, s.height, 8, 1, s.extra, 5, false);
    expectSameV210([&] {
        ZorvImage yuv;
        colortest::makeImage(yuv, ZORV_16UC3, s.width, s.height, s.extra + 2);
        EXPECT_EQ(ZORV_SUCCESS, co::V210TOYUV444(raw, yuv, ZorvStream()));
        return colortest::rawBytes(yuv);
    });
}

TEST_P(V210Bodies, PackingFromFourFourFourMatchesTheGenericKernels) {
    const V210Shape& s = GetParam();
    const ZorvImage yuv = randomImage(s.width, s.height, 16, 3, s.extra + 2, 6, true);
    expectSameV210([&] {
        ZorvImage raw = v210Image(s.width, s.height, s.extra);
        EXPECT_EQ(ZORV_SUCCESS, co::YUV444TOV210(yuv, raw, ZorvStream()));
        return colortest::rawBytes(raw);
    });
}

TEST_P(V210Bodies, PackingFromFourTwoTwoMatchesTheGenericKernel) {
    const V210Shape& s = GetParam();
    const ZorvImage yuv = randomImage(s.width, s.height, 16, 2, s.extra, 7, true);
    expectSameV210([&] {
        ZorvImage raw = v210Image(s.width, s.height, s.extra + 4);
        EXPECT_EQ(ZORV_SUCCESS, co::YUV422TOV210(yuv, raw, ZorvStream()));
        return colortest::rawBytes(raw);
    });
}

INSTANTIATE_TEST_SUITE_P(Shapes, V210Bodies, ::testing::ValuesIn(kV210Shapes), v210Name);

}  // namespace
