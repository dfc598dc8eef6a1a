// Operations with no OpenCV counterpart: dehazing, low-light enhancement,
// the underwater filter, focus stacking, fixed-pattern-noise correction, the
// v210 conversions, levels, colour balance, channel mixing, colour picking,
// border masks and black-level / gamma tables.
//
// Only our side runs; bench/compare sets each against the copy bandwidth at
// the same size and sample type.  Their bytes are what the operation must
// read and write once: every source image plus the result (the v210 images
// at their packed size, the focus stack's three inputs, the calibration
// frames of the flat-field correction).  Work an operation does beyond that
// (adjust's range measurement, a composed operation's intermediate images)
// is not counted: it is what the bandwidth goal measures.
#include "bench.h"

#include <vector>

#include <opencv2/core.hpp>

#include "zorvco.h"
#include "zorvcv.h"
#include "zorvif.h"

namespace zorvbench {

namespace {

constexpr int kStack = 3;   // inputs of the focus stack

struct State {
    ZorvImage a, b;                 // second and third sources (frames, v210 images)
    ZorvImage stack[kStack];
    std::vector<Zorv16u> lut[3];
    float mix[12] = {0.9f, 0.1f, 0.05f, 3.f, 0.05f, 0.8f, 0.1f, -2.f, 0.2f, 0.1f, 0.7f, 1.f};
};

State* st(Env& e) { return static_cast<State*>(e.extra.get()); }
State& fresh(Env& e) {
    e.extra = std::make_shared<State>();
    return *st(e);
}

bool fill(ZorvImage& img, int width, int height, ZorvType t, int lo, int hi, unsigned seed) {
    cv::Mat m(height, width, cvType(t));
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, lo, hi);
    return img.create(width, height, t) == ZORV_SUCCESS && img.upload(m.data, static_cast<int>(m.step)) == ZORV_SUCCESS;
}

int bits(ZorvType t) { return t == ZORV_8UC1 || t == ZORV_8UC3 ? 8 : 16; }

// ---------------------------------------------------------------- set-ups
// Calibration frames: black in [0, 16), white in [200, 256) of full scale.
void prepareFrames(Env& e) {
    State& s = fresh(e);
    const int scale = bits(e.type) == 8 ? 1 : 256;
    fill(s.a, e.width, e.height, e.type, 200 * scale, 256 * scale, 0xfa1);
    fill(s.b, e.width, e.height, e.type, 0, 16 * scale, 0xb1a);
}

// A v210 image of the frame: 8-bit rows of whole groups.
bool v210Image(ZorvImage& img, int width, int height) {
    const int row = (width + 5) / 6 * 16;
    return img.create(row, height, 8, 1) == ZORV_SUCCESS;
}
void prepareV210Source(Env& e) {
    State& s = fresh(e);
    v210Image(s.a, e.width, e.height);
    zorv::colorOperations::YUV444TOV210(e.src1, s.a, e.stream);   // samples to unpack
    e.dst.create(e.width, e.height, ZORV_16UC3);
}
void prepareV210Dest(Env& e) {
    v210Image(fresh(e).a, e.width, e.height);
}

void prepareStack(Env& e) {
    State& s = fresh(e);
    for (int k = 0; k < kStack; ++k) fill(s.stack[k], e.width, e.height, e.type, 0, 256, 0x5a + k);
}

// Tables of 2^dataBits entries: an inverted ramp.
void prepareLut(Env& e) {
    State& s = fresh(e);
    const std::size_t n = std::size_t(1) << e.src1.dataBits();
    for (auto& t : s.lut) {
        t.resize(n);
        for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<Zorv16u>(n - 1 - i);
    }
}
void prepareMix(Env& e) { fresh(e); }

// ---------------------------------------------------------------- bytes
long long v210Bytes(int width, int height) { return 16LL * ((width + 5) / 6) * height; }
// V210TOYUV444: the packed source and the 4:4:4 result; the packers the
// other way round.  The type is the 16-bit image's.
long long v210Traffic(int width, int height, ZorvType t) {
    return v210Bytes(width, height) + payloadBytes(width, height, t);
}

// ---------------------------------------------------------------- ours
namespace co = zorv::colorOperations;

ZorvStatus zDehaze(Env& e) {
    const int m = bits(e.type) == 8 ? 230 : 59000;
    return co::dehaze(e.src1, e.dst, m, m, m, e.stream);
}
ZorvStatus zLowlight(Env& e) { return co::lowlight(e.src1, e.dst, e.stream); }
ZorvStatus zUnderwater(Env& e) {
    return zorv::imageFiltering::underwaterFilter(e.src1, e.dst, ZorvEnhancementParams(true, 1, 0.0), e.stream);
}
ZorvStatus zFocusStack(Env& e) {
    return zorv::computerVision::focusStack(st(e)->stack, kStack, e.dst, ZorvFilter(1, 1), e.stream);
}
ZorvStatus zFpnCorrection(Env& e) { return co::FPNCorrection(e.src1, e.dst, st(e)->a, st(e)->b, 0.9f, e.stream); }
ZorvStatus zFpn(Env& e) { return co::fpn(e.dst, e.src1, e.src2); }
ZorvStatus zV210To444(Env& e) { return co::V210TOYUV444(st(e)->a, e.dst, e.stream); }
ZorvStatus z444ToV210(Env& e) { return co::YUV444TOV210(e.src1, st(e)->a, e.stream); }
ZorvStatus z422ToV210(Env& e) { return co::YUV422TOV210(e.src1, st(e)->a, e.stream); }
ZorvStatus zAdjust(Env& e) {
    return co::adjust(e.src1, ZorvScalar(0.1, 0.1, 0.1), ZorvScalar(0.9, 0.9, 0.9), ZorvScalar(0.05, 0.05, 0.05),
                      ZorvScalar(0.95, 0.95, 0.95), e.stream);
}
ZorvStatus zAutoColor(Env& e) { return co::autoColor(e.src1, e.dst, e.stream); }
ZorvStatus zChannelMix(Env& e) { return co::channelMix(e.src1, e.dst, st(e)->mix, e.stream); }
ZorvStatus zColorPick(Env& e) { return co::colorPick(e.src1, e.dst, ZORV_COLOR_GREEN, 20.f, e.stream); }
ZorvStatus zBorderMask(Env& e) {
    const Zorv32f mask[3] = {10.f, 20.f, 30.f};
    return co::borderMask(e.src1, e.dst, 16, 16, 24, 24, mask, e.stream);
}
ZorvStatus zBlackGamma(Env& e) {
    State& s = *st(e);
    return co::blackGammaLUT(e.src1, e.dst, s.lut[0].data(), s.lut[1].data(), s.lut[2].data(), e.stream);
}

ZorvType sameType(ZorvType t) { return t; }

const std::vector<ZorvType> kC3 = {ZORV_8UC3, ZORV_16UC3};
const std::vector<ZorvType> k8uC3 = {ZORV_8UC3};
const std::vector<ZorvType> k8u = {ZORV_8UC1, ZORV_8UC3};
const std::vector<ZorvType> k8u16u = {ZORV_8UC1, ZORV_8UC3, ZORV_16UC1, ZORV_16UC3};
const std::vector<ZorvType> kMix = {ZORV_8UC3, ZORV_16UC3, ZORV_32FC3};
const std::vector<ZorvType> k8uC1 = {ZORV_8UC1};
const std::vector<ZorvType> k444 = {ZORV_16UC3};
const std::vector<ZorvType> k422 = {ZORV_16UC2};

}  // namespace

const std::vector<BenchOp>& noCounterpartOperations() {
    static const std::vector<BenchOp> ops = {
        {"dehaze", kC3, 1, &sameType, &zDehaze, nullptr, false, nullptr},
        {"lowlight", kC3, 1, &sameType, &zLowlight, nullptr, true, nullptr},
        {"underwaterFilter", k8uC3, 1, &sameType, &zUnderwater, nullptr, true, nullptr},
        {"focusStack", k8uC3, kStack, &sameType, &zFocusStack, nullptr, true, &prepareStack},
        {"FPNCorrection", k8u16u, 3, &sameType, &zFpnCorrection, nullptr, true, &prepareFrames},
        {"fpn", k8uC1, 2, &sameType, &zFpn, nullptr, true, nullptr},
        {"V210TOYUV444", k444, 0, nullptr, &zV210To444, nullptr, false, &prepareV210Source, &v210Traffic},
        {"YUV444TOV210", k444, 0, nullptr, &z444ToV210, nullptr, true, &prepareV210Dest, &v210Traffic},
        {"YUV422TOV210", k422, 0, nullptr, &z422ToV210, nullptr, false, &prepareV210Dest, &v210Traffic},
        {"adjust", k8u, 1, &sameType, &zAdjust, nullptr, true, nullptr},
        {"autoColor", k8uC3, 1, &sameType, &zAutoColor, nullptr, true, nullptr},
        {"channelMix", kMix, 1, &sameType, &zChannelMix, nullptr, true, &prepareMix},
        {"colorPick", k8uC3, 1, &sameType, &zColorPick, nullptr, true, nullptr},
        {"borderMask", k8u16u, 1, &sameType, &zBorderMask, nullptr, true, nullptr},
        {"blackGammaLUT", kC3, 1, &sameType, &zBlackGamma, nullptr, false, &prepareLut},
    };
    return ops;
}

}  // namespace zorvbench
