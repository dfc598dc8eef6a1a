// The forward transform of 8-bit images: the CPU backend's transform of the
// samples' rows straight into the destination against the generic path
// (conversion into the packed work buffer, transform in place, conversion
// out).
#include "identical.h"
#include "zorvit.h"

namespace {

using namespace identical;

struct Fft2Case {
    Shape shape;
    int dstPitch;   // bytes; 0: the allocator's
};
std::string fft2Name(const ::testing::TestParamInfo<Fft2Case>& i) {
    return shapeName(i.param.shape) + (i.param.dstPitch ? "_dst" + std::to_string(i.param.dstPitch) : "");
}
void PrintTo(const Fft2Case& c, std::ostream* os) { *os << fft2Name(::testing::TestParamInfo<Fft2Case>(c, 0)); }
std::vector<Fft2Case> fft2Cases() {
    std::vector<Fft2Case> out;
    for (const Shape& s : kShapes) out.push_back({s, 0});
    // Destination rows with a pitch that is no multiple of a complex value.
    out.push_back({{17, 3, 0}, 17 * 8 + 4});
    out.push_back({{97, 61, 1536}, 97 * 8 + 36});
    out.push_back({{1, 17, 0}, 12});
    return out;
}

struct Fft2Rows : Specialised, ::testing::WithParamInterface<Fft2Case> {};

TEST_P(Fft2Rows, MatchTheGenericPath) {
    const Fft2Case& c = GetParam();
    const ZorvImage src = source(c.shape, ZORV_8UC1, 9);
    ZorvImage out;
    const Results r = bothWays([&] {
        out.release();
        if (c.dstPitch) {
            EXPECT_EQ(ZORV_SUCCESS, out.create(c.shape.width, c.shape.height, c.dstPitch, 32, 2));
        }
        EXPECT_EQ(ZORV_SUCCESS, zorv::imageTransforms::fft2(src, out, ZorvStream()));
        return std::vector<ZorvImage*>{&out};
    });
    expectIdentical(r);
}

INSTANTIATE_TEST_SUITE_P(Shapes, Fft2Rows, ::testing::ValuesIn(fft2Cases()), fft2Name);

}  // namespace
