// Linear warps: the CPU backend's row body against one generic thread per
// pixel, for every type, affine and perspective maps, both directions,
// destinations larger and smaller than the source, maps that leave much of
// the destination uncovered, and sources whose last pixel ends the buffer;
// the rows' taps as byte offsets (where they fit an int) with the vector
// blends, with and without the 8-bit rows in AVX2 lanes, and as rows times
// the pitch with the scalar ones.  8-bit regions away from the corner,
// explicit pitches, maps with positions at rounding steps, w near 0, huge
// and NaN positions, on a source that ends against an inaccessible page.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "identical.h"
#include "prims/warpRows_cpu.h"
#include "prims/zorvPrimsGeometry.h"
#include "zorvgt.h"

namespace {

using namespace identical;
namespace prims = zorv::prims;

// The rows' forms the tests run: taps as byte offsets, vector blends, 8-bit
// rows in AVX2 lanes.
struct RowForm {
    bool narrow, blendWide, bytesWide;
    const char* name;
};
const RowForm kRowForms[] = {{true, true, true, "byte offsets, vector blends, 8-bit lanes"},
                             {true, true, false, "byte offsets, vector blends, passes alone"},
                             {false, false, false, "rows times the pitch, scalar blends"}};
void useForm(const RowForm& f) {
    zorv::prims::geom::warpNarrowOffsets().store(f.narrow);
    zorv::prims::geom::warpBlendWide().store(f.blendWide);
    zorv::prims::geom::warpBytesWide().store(f.bytesWide);
}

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
            // Widths a few pixels off a multiple of 8, a pitch not a
            // multiple of the pixel, near-identity maps (most steps inside).
            out.push_back({t, kind, {45, 29, 0}, 43, 31, 1.5, 1.02, 1e-4});
            out.push_back({t, kind, {1037, 9, 1037 * bytesOf(t) + 24}, 1029, 9, 0.2, 0.98, 0.0});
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
    for (const RowForm& form : kRowForms) {
        SCOPED_TRACE(form.name);
        useForm(form);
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
    useForm(kRowForms[0]);
}

INSTANTIATE_TEST_SUITE_P(Maps, Warp, ::testing::ValuesIn(warpCases()), warpName);

// An 8-bit back map of a region of the source into a region of the
// destination, both away from the corner.
struct RegionCase {
    const char* name;
    bool perspective;
    double m[3][3];
    prims::Rect src, dst;   // the source region ends the source's last row or not
};
constexpr int kSrcW = 203, kSrcH = 77, kDstW = 181, kDstH = 67;
const RegionCase kRegionCases[] = {
    {"turn", false, {{0.99, -0.12, 14.3}, {0.12, 0.99, -6.1}, {0, 0, 1}}, {5, 3, 190, 70}, {3, 2, 170, 60}},
    {"turnToTheEnd", false, {{1.01, 0.03, 9.2}, {-0.03, 1.01, 11.6}, {0, 0, 1}}, {4, 2, 199, 75}, {0, 0, 181, 67}},
    // Every weight 0 or one half: blends at the rounding steps.
    {"halfSteps", false, {{1, 0, 10.5}, {0, 1, 5.5}, {0, 0, 1}}, {4, 2, 199, 75}, {1, 1, 179, 65}},
    {"wholeSteps", false, {{1, 0, 21}, {0, 1, 9}, {0, 0, 1}}, {4, 2, 199, 75}, {1, 1, 179, 65}},
    {"onePoint", false, {{1e-12, 0, 100.2}, {0, 1e-12, 30.7}, {0, 0, 1}}, {4, 2, 199, 75}, {2, 3, 170, 60}},
    {"huge", false, {{1e150, 0, 0}, {0, 1e150, 0}, {0, 0, 1}}, {0, 0, 203, 77}, {0, 0, 181, 67}},
    // Infinities of both signs meet: NaN positions.
    {"nan", false, {{1e308, -1e308, 50}, {0, 1, 10}, {0, 0, 1}}, {0, 0, 203, 77}, {0, 0, 181, 67}},
    {"keystone", true, {{0.9, 0.1, 20}, {-0.1, 0.9, 18}, {2e-4, -1e-4, 1}}, {4, 2, 199, 75}, {0, 0, 181, 67}},
    // w = 0.02 X - 0.001 Y - 1 crosses 0 in the destination.
    {"wNearZero", true, {{1, 0, 30}, {0, 1, 10}, {0.02, -0.001, -1}}, {4, 2, 199, 75}, {0, 0, 181, 67}},
    {"wTiny", true, {{1e-3, 0, 0.05}, {0, 1e-3, 0.02}, {0, 0, 1e-3}}, {4, 2, 199, 75}, {0, 0, 181, 67}},
};

// The destination bytes of the back map from `src` (whose last byte ends
// the mapping before an inaccessible page), a pattern outside what is
// written.
template <int C>
std::vector<Zorv8u> warpRegion(const Zorv8u* src, int srcPitch, const RegionCase& c, int dstPitch) {
    std::vector<Zorv8u> dst(static_cast<std::size_t>(dstPitch) * kDstH, 0x5A);
    const prims::Size size{kSrcW, kSrcH};
    const prims::PrimStatus st =
        c.perspective ? prims::warpPerspectiveBack<Zorv8u, C>(src, size, srcPitch, c.src, dst.data(), dstPitch, c.dst,
                                                              c.m, prims::kInterLinear)
                      : prims::warpAffineBack<Zorv8u, C>(src, size, srcPitch, c.src, dst.data(), dstPitch, c.dst,
                                                         c.m, prims::kInterLinear);
    EXPECT_EQ(prims::kSuccess, st);
    EXPECT_EQ(rt::Error::Success, rt::deviceSynchronize());
    return dst;
}

template <int C>
void expectRegionsIdentical() {
    const long page = sysconf(_SC_PAGESIZE);
    const int srcPitch = kSrcW * C + 5, dstPitch = kDstW * C + 13;
    const long bytes = static_cast<long>(kSrcH - 1) * srcPitch + kSrcW * C;
    const long span = (bytes + page - 1) / page * page;
    void* map = mmap(nullptr, span + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, map);
    auto* base = static_cast<Zorv8u*>(map);
    ASSERT_EQ(0, mprotect(base + span, page, PROT_NONE));
    Zorv8u* src = base + span - bytes;
    const std::vector<Zorv8u> random = zorvtest::randomSamples<Zorv8u>(bytes, 0, 256, 31);
    std::memcpy(src, random.data(), bytes);
    for (const RegionCase& c : kRegionCases) {
        SCOPED_TRACE(c.name);
        rt::cpu::setSpecialisedKernels(false);
        const std::vector<Zorv8u> generic = warpRegion<C>(src, srcPitch, c, dstPitch);
        rt::cpu::setSpecialisedKernels(true);
        for (const RowForm& form : kRowForms) {
            SCOPED_TRACE(form.name);
            useForm(form);
            const std::vector<Zorv8u> rows = warpRegion<C>(src, srcPitch, c, dstPitch);
            std::size_t first = 0;
            while (first < rows.size() && rows[first] == generic[first]) ++first;
            EXPECT_EQ(rows.size(), first) << "differs first at byte " << first;
        }
    }
    useForm(kRowForms[0]);
    munmap(map, span + page);
}

struct WarpRegions : Specialised {};

TEST_F(WarpRegions, OneChannelMatchesTheGenericKernel) { expectRegionsIdentical<1>(); }
TEST_F(WarpRegions, ThreeChannelsMatchTheGenericKernel) { expectRegionsIdentical<3>(); }

}  // namespace
