// Transposition: the CPU backend's row body (blocks turned in vector
// registers for pixels of 1, 2, 3 and 4 bytes, tiles for the rest and the
// edges) against the generic two-phase kernel.
#include "identical.h"
#include "zorvgt.h"

namespace {

using namespace identical;

struct TransposeCase {
    Shape shape;
    ZorvType type;
};
std::string transposeName(const ::testing::TestParamInfo<TransposeCase>& i) {
    return shapeName(i.param.shape) + "_" + typeName(i.param.type);
}
// Test listings show the case, as its name does.
void PrintTo(const TransposeCase& c, std::ostream* os) { *os << transposeName(::testing::TestParamInfo<TransposeCase>(c, 0)); }
std::vector<TransposeCase> transposeCases() {
    std::vector<TransposeCase> out;
    // The last two are large enough that the workers share the
    // destination rows, at boundaries that are no multiple of a block.
    const Shape shapes[] = {{1, 1, 0},     {17, 3, 0},  {3, 17, 0},   {64, 64, 0},  {97, 61, 0},
                            {97, 61, 1536}, {96, 70, 0}, {641, 37, 0}, {33, 130, 0}, {301, 203, 0},
                            {203, 301, 2560}};
    for (ZorvType t : kTypes)
        for (const Shape& s : shapes) out.push_back({s, t});
    return out;
}

struct Transpose : Specialised, ::testing::WithParamInterface<TransposeCase> {};

TEST_P(Transpose, MatchesTheGenericKernel) {
    const TransposeCase& c = GetParam();
    ZorvImage src = source(c.shape, c.type, 41);
    ZorvImage dst;
    const Results r = bothWays([&] {
        dst.release();
        EXPECT_EQ(ZORV_SUCCESS, zorv::geometryTransforms::transpose(src, dst, ZorvStream()));
        return std::vector<ZorvImage*>{&dst};
    });
    expectIdentical(r);
}

INSTANTIATE_TEST_SUITE_P(Shapes, Transpose, ::testing::ValuesIn(transposeCases()), transposeName);

}  // namespace
