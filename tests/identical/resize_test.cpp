// The resize primitive: the CPU backend's row bodies (horizontal sums per
// source row, and the exact halving) against one generic thread per pixel,
// for every type, whole images and regions, shrinking, halving and
// enlarging, linear and cubic.  The linear halving also over widths around
// its steps, with and without the three-channel 8-bit lanes, at explicit
// pitches, on sources that end against an inaccessible page, with integer
// sums at every rounding step and floats whose halves flush or whose sums
// overflow.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "identical.h"
#include "prims/resizeRows_cpu.h"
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
// Test listings show the case, as its name does.
void PrintTo(const ResizeCase& c, std::ostream* os) { *os << resizeName(::testing::TestParamInfo<ResizeCase>(c, 0)); }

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

// Linear halvings of whole sources 2 w x 2 h onto w x h, both with pitches
// past their rows (odd for bytes), the source's last byte ending the
// mapping before an inaccessible page and a pattern in the destination's
// padding.  Widths around the lanes' steps of 8 pixels and their wider
// store, which needs 11 pixels left.
struct HalvingCase {
    int width, height;
};
const HalvingCase kHalvingCases[] = {{1, 1}, {2, 3}, {7, 2}, {8, 3}, {9, 1}, {10, 2}, {11, 3}, {12, 2}, {15, 3},
                                     {16, 2}, {18, 3}, {19, 2}, {24, 1}, {27, 3}, {33, 2}, {64, 3}, {67, 5}};

// Samples of a source for the halving: for integers, the four samples
// under destination sample k sum to k % 1021 (0 to 4 x 255, every rounding
// step, each parity of the quarter) in the lower half of the rows; for floats,
// random values with huge ones (whose sums would overflow), tiny normal
// ones (whose halves are subnormal and flush) and infinities.
template <typename T, int C>
std::vector<T> halvingSamples(int width, int height, int pitchElems, unsigned seed) {
    const int sw = 2 * width, sh = 2 * height;
    std::vector<T> v(static_cast<std::size_t>(sh - 1) * pitchElems + static_cast<std::size_t>(sw) * C);
    const std::vector<double> r = zorvtest::randomSamples<double>(v.size(), 0, 1, seed);
    for (std::size_t i = 0; i < v.size(); ++i) {
        if constexpr (std::is_integral<T>::value) {
            v[i] = static_cast<T>(r[i] * (sizeof(T) == 1 ? 256 : 65536));
        } else {
            const float edges[] = {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                                     std::numeric_limits<float>::min(), -1.5f * std::numeric_limits<float>::min(),
                                     std::numeric_limits<float>::infinity(), 0.f, -0.f, 3e38f};
            v[i] = r[i] < 0.3 ? edges[static_cast<int>(r[i] * 80) % 8] : static_cast<float>(r[i] * 600 - 250);
        }
    }
    if constexpr (std::is_integral<T>::value) {
        for (int y = height / 2; y < height; ++y)
            for (int i = 0; i < width * C; ++i) {
                const int x = i / C, c = i % C;
                const int s = (y * width * C + i) % 1021, q = s / 4, m = s % 4;
                T* top = v.data() + static_cast<std::size_t>(2 * y) * pitchElems + 2 * x * C + c;
                T* bottom = top + pitchElems;
                top[0] = static_cast<T>(q + (m > 0));
                top[C] = static_cast<T>(q + (m > 1));
                bottom[0] = static_cast<T>(q + (m > 2));
                bottom[C] = static_cast<T>(q);
            }
    }
    return v;
}

// The destination (with its padding) of the halving from src.
template <typename T, int C>
std::vector<T> halved(const T* src, int srcPitchBytes, const HalvingCase& c, int dstPitchElems) {
    std::vector<T> dst(static_cast<std::size_t>(dstPitchElems) * c.height);
    std::memset(dst.data(), 0x5A, dst.size() * sizeof(T));
    const prims::PrimStatus st = prims::resize<T, C>(
        src, srcPitchBytes, prims::Size{2 * c.width, 2 * c.height}, prims::Rect{0, 0, 2 * c.width, 2 * c.height},
        dst.data(), dstPitchElems * static_cast<int>(sizeof(T)), prims::Size{c.width, c.height},
        prims::Rect{0, 0, c.width, c.height}, prims::kInterLinear);
    EXPECT_EQ(prims::kSuccess, st);
    EXPECT_EQ(rt::Error::Success, rt::deviceSynchronize());
    return dst;
}

template <typename T, int C>
void expectHalvingsIdentical() {
    const long page = sysconf(_SC_PAGESIZE);
    const int padding = sizeof(T) == 1 ? 5 : 2;   // elements past each row
    for (const HalvingCase& c : kHalvingCases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const int srcPitch = 2 * c.width * C + padding, dstPitch = c.width * C + padding + 4;
        const std::vector<T> samples = halvingSamples<T, C>(c.width, c.height, srcPitch, 71 + c.width);
        const long bytes = static_cast<long>(samples.size() * sizeof(T));
        const long span = (bytes + page - 1) / page * page;
        void* map = mmap(nullptr, span + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(MAP_FAILED, map);
        auto* base = static_cast<unsigned char*>(map);
        ASSERT_EQ(0, mprotect(base + span, page, PROT_NONE));
        T* src = reinterpret_cast<T*>(base + span - bytes);
        std::memcpy(src, samples.data(), bytes);
        const int srcPitchBytes = srcPitch * static_cast<int>(sizeof(T));
        rt::cpu::setSpecialisedKernels(false);
        const std::vector<T> generic = halved<T, C>(src, srcPitchBytes, c, dstPitch);
        rt::cpu::setSpecialisedKernels(true);
        for (bool lanes : {true, false}) {
            SCOPED_TRACE(lanes ? "lanes" : "every sample formed");
            zorv::prims::geom::halvingLanes().store(lanes);
            const std::vector<T> rows = halved<T, C>(src, srcPitchBytes, c, dstPitch);
            std::size_t first = 0;
            while (first < rows.size() && std::memcmp(&rows[first], &generic[first], sizeof(T)) == 0) ++first;
            EXPECT_EQ(rows.size(), first) << "differs first at sample " << first;
        }
        zorv::prims::geom::halvingLanes().store(true);
        munmap(map, span + page);
    }
}

struct Halving : Specialised {};

TEST_F(Halving, BytesMatchTheGenericKernel) {
    expectHalvingsIdentical<Zorv8u, 1>();
    expectHalvingsIdentical<Zorv8u, 3>();
}
TEST_F(Halving, WordsMatchTheGenericKernel) {
    expectHalvingsIdentical<Zorv16u, 1>();
    expectHalvingsIdentical<Zorv16u, 3>();
}
TEST_F(Halving, FloatsMatchTheGenericKernel) {
    expectHalvingsIdentical<Zorv32f, 1>();
    expectHalvingsIdentical<Zorv32f, 3>();
}

}  // namespace
