// Linear warps: the CPU backend's row body against one generic thread per
// pixel, for every type, affine and perspective maps, both directions,
// destinations larger and smaller than the source, maps that leave much of
// the destination uncovered, and sources whose last pixel ends the buffer;
// the rows' taps as byte offsets (where they fit an int) with the vector
// blends, and as rows times the pitch with the scalar ones.
#include <cmath>

#include "identical.h"
#include "prims/warpRows_cpu.h"
#include "zorvgt.h"

namespace {

using namespace identical;

struct WarpCase {
    ZorvType type;
    int kind;   // 0 affine, 1 affine back, 2 perspective, 3 perspective back
    Shape src;
    int dstW, dstH;
    double angle, scale, keystone;
};
const char* kindName(int k) {
    static const char* n[] = {"affine", "affineBack", "perspective", "perspectiveBack"};
    return n[k];
}
std::string warpName(const ::testing::TestParamInfo<WarpCase>& i) {
    return std::string(typeName(i.param.type)) + "_" + kindName(i.param.kind) + "_" + shapeName(i.param.src) + "_to" +
           std::to_string(i.param.dstW) + "x" + std::to_string(i.param.dstH) + "_" + std::to_string(i.index);
}
// Test listings show the case, as its name does.
void PrintTo(const WarpCase& c, std::ostream* os) { *os << warpName(::testing::TestParamInfo<WarpCase>(c, 0)); }
std::vector<WarpCase> warpCases() {
    std::vector<WarpCase> out;
    for (ZorvType t : kTypes)
        for (int kind = 0; kind < 4; ++kind) {
            out.push_back({t, kind, {97, 61, 0}, 97, 61, 10.0, 0.9, 2e-4});
            out.push_back({t, kind, {97, 61, 1536}, 120, 80, -33.0, 1.3, -1e-3});
            out.push_back({t, kind, {17, 3, 0}, 41, 11, 90.0, 2.0, 0.0});
            out.push_back({t, kind, {641, 37, 0}, 300, 40, 3.0, 0.5, 1e-5});
            // Rows without padding whose end is the end of the buffer: a
            // read past the last pixel leaves it.
            out.push_back({t, kind, {64, 5, 64 * bytesOf(t)}, 64, 5, 0.7, 1.0, 0.0});
        }
    return out;
}

struct Warp : Specialised, ::testing::WithParamInterface<WarpCase> {};

TEST_P(Warp, MatchesTheGenericKernel) {
    const WarpCase& c = GetParam();
    ZorvImage src = source(c.src, c.type, 61);
    ZorvImage dst(c.dstW, c.dstH, c.type);
    const double r = c.angle * 3.14159265358979 / 180.0;
    const double cx = c.src.width / 2.0, cy = c.src.height / 2.0;
    double m[3][3] = {{c.scale * std::cos(r), -c.scale * std::sin(r), 0},
                      {c.scale * std::sin(r), c.scale * std::cos(r), 0},
                      {c.keystone, -c.keystone / 2, 1}};
    m[0][2] = cx - m[0][0] * cx - m[0][1] * cy + 3.3;
    m[1][2] = cy - m[1][0] * cx - m[1][1] * cy - 1.7;
    for (bool narrow : {true, false}) {
        SCOPED_TRACE(narrow ? "byte offsets, vector blends" : "rows times the pitch, scalar blends");
        zorv::prims::geom::warpNarrowOffsets().store(narrow);
        zorv::prims::geom::warpBlendWide().store(narrow);
        const Results res = bothWays([&] {
            namespace gt = zorv::geometryTransforms;
            ZorvStatus st = ZORV_SUCCESS;
            switch (c.kind) {
                case 0: st = gt::warpAffine(src, dst, m, ZORV_INTER_LINEAR, ZorvStream()); break;
                case 1: st = gt::warpAffineBack(src, dst, m, ZORV_INTER_LINEAR, ZorvStream()); break;
                case 2: st = gt::warpPerspective(src, dst, m, ZORV_INTER_LINEAR, ZorvStream()); break;
                default: st = gt::warpPerspectiveBack(src, dst, m, ZORV_INTER_LINEAR, ZorvStream()); break;
            }
            EXPECT_EQ(ZORV_SUCCESS, st);
            return std::vector<ZorvImage*>{&dst};
        });
        expectIdentical(res);
    }
    zorv::prims::geom::warpNarrowOffsets().store(true);
    zorv::prims::geom::warpBlendWide().store(true);
}

INSTANTIATE_TEST_SUITE_P(Maps, Warp, ::testing::ValuesIn(warpCases()), warpName);

}  // namespace
