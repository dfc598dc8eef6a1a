// Focus stacking: the CPU backend's channel sum (in place of the float copy
// of each input and its weighted sum) and its stack step with the magnitude
// taken on the way, against the documented steps through the generic
// kernels, for both input types, odd sizes, an explicit pitch shared by the
// inputs, with and without smoothing of the map.
#include "identical.h"
#include "zorvcv.h"

namespace {

using namespace identical;

struct FocusCase {
    ZorvType type;
    Shape shape;
    bool denoise;
};
std::string focusName(const ::testing::TestParamInfo<FocusCase>& i) {
    return std::string(typeName(i.param.type)) + "_" + shapeName(i.param.shape) +
           (i.param.denoise ? "_denoised" : "");
}
// Test listings show the case, as its name does.
void PrintTo(const FocusCase& c, std::ostream* os) { *os << focusName(::testing::TestParamInfo<FocusCase>(c, 0)); }

std::vector<FocusCase> focusCases() {
    std::vector<FocusCase> out;
    for (ZorvType t : {ZORV_8UC3, ZORV_16UC3})
        for (const Shape& s : {Shape{1, 1, 0}, Shape{17, 3, 0}, Shape{3, 17, 0}, Shape{97, 61, 0},
                               Shape{97, 61, 1536}, Shape{641, 37, 0}})
            for (bool denoise : {false, true}) out.push_back({t, s, denoise});
    return out;
}

struct Focus : Specialised, ::testing::WithParamInterface<FocusCase> {};

TEST_P(Focus, MatchesTheStepsOfTheGenericKernels) {
    const FocusCase& c = GetParam();
    // Random inputs: the map names a different input from pixel to pixel.
    ZorvImage in[3] = {source(c.shape, c.type, 41), source(c.shape, c.type, 42), source(c.shape, c.type, 43)};
    ZorvFilter smooth = c.denoise ? ZorvFilter(3, 3) : ZorvFilter(1, 1);
    if (c.denoise)
        for (int k = 0; k < 9; ++k) smooth[k] = 1.0f / 9.0f;
    ZorvImage out;
    const Results r = bothWays([&] {
        out.release();
        EXPECT_EQ(ZORV_SUCCESS, zorv::computerVision::focusStack(in, 3, out, smooth, ZorvStream()));
        return std::vector<ZorvImage*>{&out};
    });
    expectIdentical(r);
}

INSTANTIATE_TEST_SUITE_P(Cases, Focus, ::testing::ValuesIn(focusCases()), focusName);

}  // namespace
