// The phase of complex images: the CPU backend's row body against the
// generic phase kernels, plain and scaled by the height.
#include <cfloat>
#include <cmath>

#include "identical.h"
#include "zorvit.h"

namespace {

using namespace identical;

struct PhaseCase {
    Shape shape;
    ZorvFFTProp prop;
};
std::string phaseName(const ::testing::TestParamInfo<PhaseCase>& i) {
    return shapeName(i.param.shape) + (i.param.prop == ZORV_FFT_PHASE ? "_phase" : "_scaledPhase");
}
void PrintTo(const PhaseCase& c, std::ostream* os) { *os << phaseName(::testing::TestParamInfo<PhaseCase>(c, 0)); }
std::vector<PhaseCase> phaseCases() {
    std::vector<PhaseCase> out;
    for (ZorvFFTProp p : {ZORV_FFT_PHASE, ZORV_FFT_SCALED_PHASE})
        for (const Shape& s : kShapes) out.push_back({s, p});
    return out;
}

// A complex image of random parts over the whole exponent range (ratios
// whose angle is below the smallest normal float included), every 7th part one
// of the values the kernel treats apart (zeros of both signs, subnormals,
// infinities, NaN, the extremes).
ZorvImage spectrum(const Shape& s, unsigned seed) {
    ZorvImage img;
    const ZorvStatus st = s.pitch ? img.create(s.width, s.height, s.pitch, 32, 2)
                                  : img.create(s.width, s.height, ZORV_32FC2);
    EXPECT_EQ(ZORV_SUCCESS, st);
    const std::size_t n = static_cast<std::size_t>(s.width) * s.height * 2;
    std::vector<float> v = zorvtest::randomSamples<float>(n, -1, 1, seed);
    const float special[] = {0.f,     -0.f,     1e-40f,   -1e-40f,  INFINITY, -INFINITY, NAN,
                             FLT_MIN, -FLT_MAX, FLT_MAX,  1.f,      -1.f,     1e-30f,    1e30f};
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = std::ldexp(v[i], static_cast<int>(i * 2654435761u % 251) - 125);
        if (i % 7 == 3) v[i] = special[(i / 7) % (sizeof special / sizeof special[0])];
    }
    zorvtest::put(img, v.data());
    return img;
}

struct PhaseRows : Specialised, ::testing::WithParamInterface<PhaseCase> {};

TEST_P(PhaseRows, MatchTheGenericKernels) {
    const PhaseCase& c = GetParam();
    const ZorvImage src = spectrum(c.shape, 3);
    ZorvImage out;
    const Results r = bothWays([&] {
        out.release();
        EXPECT_EQ(ZORV_SUCCESS, zorv::imageTransforms::fftGetProperty(src, out, c.prop, ZorvStream()));
        return std::vector<ZorvImage*>{&out};
    });
    expectIdentical(r);
}

INSTANTIATE_TEST_SUITE_P(Shapes, PhaseRows, ::testing::ValuesIn(phaseCases()), phaseName);

}  // namespace
