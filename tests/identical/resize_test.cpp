// The resize primitive: the CPU backend's row bodies (horizontal sums per
// source row, and the exact halving) against one generic thread per pixel,
// for every type, whole images and regions, shrinking, halving and
// enlarging, linear and cubic.
#include "identical.h"
#include "prims/zorvPrimsGeometry.h"

namespace {

using namespace identical;
namespace prims = zorv::prims;

struct ResizeCase {
    ZorvType type;
    int mode;                  // prims::kInterLinear or kInterCubic
    Shape src;
    prims::Rect srcRoi;        // width 0: the whole source
    int dstW, dstH, dstPitch;  // dstPitch 0: the allocator's
    prims::Rect dstRoi;        // width 0: the whole destination
};

std::string resizeName(const ::testing::TestParamInfo<ResizeCase>& i) {
    const ResizeCase& c = i.param;
    std::string n = std::string(typeName(c.type)) + (c.mode == prims::kInterLinear ? "_linear_" : "_cubic_") +
                    shapeName(c.src);
    if (c.srcRoi.width) n += "_roi" + std::to_string(c.srcRoi.x) + "_" + std::to_string(c.srcRoi.width);
    n += "_to" + std::to_string(c.dstW) + "x" + std::to_string(c.dstH);
    if (c.dstPitch) n += "p" + std::to_string(c.dstPitch);
    if (c.dstRoi.width) n += "_droi" + std::to_string(c.dstRoi.x);
    return n + "_" + std::to_string(i.index);
}

std::vector<ResizeCase> resizeCases() {
    std::vector<ResizeCase> out;
    for (ZorvType t : kTypes)
        for (int mode : {prims::kInterLinear, prims::kInterCubic}) {
            out.push_back({t, mode, {98, 62, 0}, {0, 0, 0, 0}, 49, 31, 0, {0, 0, 0, 0}});          // halving
            out.push_back({t, mode, {97, 61, 0}, {0, 0, 0, 0}, 48, 30, 0, {0, 0, 0, 0}});          // almost
            out.push_back({t, mode, {98, 62, 1536}, {0, 0, 0, 0}, 49, 31, 1024, {0, 0, 0, 0}});    // pitches
            out.push_back({t, mode, {97, 61, 0}, {5, 3, 60, 40}, 30, 20, 0, {0, 0, 0, 0}});        // halving a region
            out.push_back({t, mode, {97, 61, 0}, {4, 7, 81, 50}, 23, 37, 0, {0, 0, 0, 0}});        // odd ratios
            out.push_back({t, mode, {17, 3, 0}, {0, 0, 0, 0}, 41, 11, 0, {0, 0, 0, 0}});           // enlarging
            out.push_back({t, mode, {2, 2, 0}, {0, 0, 0, 0}, 1, 1, 0, {0, 0, 0, 0}});
            out.push_back({t, mode, {1, 1, 0}, {0, 0, 0, 0}, 5, 3, 0, {0, 0, 0, 0}});
            out.push_back({t, mode, {641, 37, 0}, {0, 0, 0, 0}, 300, 90, 0, {7, 5, 280, 80}});    // into a region
            out.push_back({t, mode, {640, 38, 0}, {0, 0, 0, 0}, 320, 19, 0, {0, 0, 0, 0}});
        }
    return out;
}

struct Resize : Specialised, ::testing::WithParamInterface<ResizeCase> {};

TEST_P(Resize, MatchesTheGenericKernel) {
    const ResizeCase& c = GetParam();
    ZorvImage src = source(c.src, c.type, 23);
    int depth = 0, channels = 0;
    zorv::getParameters(c.type, depth, channels);
    ZorvImage dst;
    ASSERT_EQ(ZORV_SUCCESS, c.dstPitch ? dst.create(c.dstW, c.dstH, c.dstPitch, depth, channels)
                                       : dst.create(c.dstW, c.dstH, c.type));
    const prims::Rect sr = c.srcRoi.width ? c.srcRoi : prims::Rect{0, 0, c.src.width, c.src.height};
    const prims::Rect dr = c.dstRoi.width ? c.dstRoi : prims::Rect{0, 0, c.dstW, c.dstH};
    const Results r = bothWays([&] {
        // A pattern outside the destination region shows stray writes.
        EXPECT_EQ(rt::Error::Success, rt::memset2D(dst.ptr(), dst.pitch(), 0x5A, dst.pitch(), dst.height()));
        const prims::Size ss{c.src.width, c.src.height}, ds{c.dstW, c.dstH};
        prims::PrimStatus st = prims::kSuccess;
        switch (c.type) {
            case ZORV_8UC1:
                st = prims::resize<Zorv8u, 1>(src.ptr<Zorv8u>(), src.pitch(), ss, sr, dst.ptr<Zorv8u>(), dst.pitch(), ds,
                                              dr, c.mode);
                break;
            case ZORV_8UC3:
                st = prims::resize<Zorv8u, 3>(src.ptr<Zorv8u>(), src.pitch(), ss, sr, dst.ptr<Zorv8u>(), dst.pitch(), ds,
                                              dr, c.mode);
                break;
            case ZORV_16UC1:
                st = prims::resize<Zorv16u, 1>(src.ptr<Zorv16u>(), src.pitch(), ss, sr, dst.ptr<Zorv16u>(), dst.pitch(),
                                               ds, dr, c.mode);
                break;
            case ZORV_16UC3:
                st = prims::resize<Zorv16u, 3>(src.ptr<Zorv16u>(), src.pitch(), ss, sr, dst.ptr<Zorv16u>(), dst.pitch(),
                                               ds, dr, c.mode);
                break;
            case ZORV_32FC1:
                st = prims::resize<Zorv32f, 1>(src.ptr<Zorv32f>(), src.pitch(), ss, sr, dst.ptr<Zorv32f>(), dst.pitch(),
                                               ds, dr, c.mode);
                break;
            default:
                st = prims::resize<Zorv32f, 3>(src.ptr<Zorv32f>(), src.pitch(), ss, sr, dst.ptr<Zorv32f>(), dst.pitch(),
                                               ds, dr, c.mode);
        }
        EXPECT_EQ(prims::kSuccess, st);
        return std::vector<ZorvImage*>{&dst};
    });
    expectIdentical(r);
}

INSTANTIATE_TEST_SUITE_P(Cases, Resize, ::testing::ValuesIn(resizeCases()), resizeName);

}  // namespace
