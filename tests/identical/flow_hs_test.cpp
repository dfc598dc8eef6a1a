// Horn-Schunck flow: the CPU backend's body (pixels in vector lanes, direct
// reads away from the end of the frames) against one generic thread per
// pixel, for odd sizes, several iteration counts, lambda 0 (NaN in flat
// regions) and frames whose last rows read past the end.
#include <cstring>

#include "identical.h"
#include "zorvcv.h"

namespace {

using namespace identical;

struct FlowCase {
    int width, height, iterations;
    float lambda;
};
std::string flowName(const ::testing::TestParamInfo<FlowCase>& i) {
    const FlowCase& c = i.param;
    return std::to_string(c.width) + "x" + std::to_string(c.height) + "_it" + std::to_string(c.iterations) +
           (c.lambda == 0.f ? "_lambda0" : "_lambda1");
}
// Test listings show the case, as its name does.
void PrintTo(const FlowCase& c, std::ostream* os) { *os << flowName(::testing::TestParamInfo<FlowCase>(c, 0)); }
const FlowCase kFlowCases[] = {{16, 16, 1, 1.f}, {97, 61, 7, 1.f}, {97, 61, 3, 0.f},
                               {641, 37, 10, 1.f}, {33, 9, 0, 1.f}, {300, 3, 5, 0.5f}};

struct FlowHS : Specialised, ::testing::WithParamInterface<FlowCase> {};

TEST_P(FlowHS, MatchesTheGenericKernel) {
    const FlowCase& c = GetParam();
    const Shape s{c.width, c.height, 0};
    ZorvImage a = source(s, ZORV_8UC1, 51), b = source(s, ZORV_8UC1, 52);
    const std::size_t n = static_cast<std::size_t>(c.width) * c.height;
    std::vector<float> u[2], v[2];
    for (int pass = 0; pass < 2; ++pass) {
        rt::cpu::setSpecialisedKernels(pass == 0);
        u[pass].assign(n, -1.f);
        v[pass].assign(n, -1.f);
        ASSERT_EQ(ZORV_SUCCESS, zorv::computerVision::opticalFlowHS(a, b, u[pass].data(), v[pass].data(), false,
                                                                     c.lambda, c.iterations, ZorvStream()));
    }
    rt::cpu::setSpecialisedKernels(true);
    EXPECT_EQ(0, std::memcmp(u[0].data(), u[1].data(), n * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(v[0].data(), v[1].data(), n * sizeof(float)));
}

INSTANTIATE_TEST_SUITE_P(Cases, FlowHS, ::testing::ValuesIn(kFlowCases), flowName);

}  // namespace
