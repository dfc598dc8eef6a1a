// Rotations: the CPU backend's row bodies (8-bit rows and one-channel float
// rows whole in AVX2 lanes and, as every other type, in passes: footprints
// in vector lanes, the texels gathered, fixed-point or float blends) and its
// reading of a three-channel source in place of the four-channel copy,
// against one generic thread per pixel reading the copy, for every type,
// whole canvases, other canvases, the enlarged canvas, regions and the
// lower-level three-channel form.  Angles and centres put much of each
// canvas outside the source and every source edge under the filter.  Float
// sources with NaN, infinite and huge samples, and sources whose last byte
// ends the mapping before an inaccessible page.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>

#include <atomic>
#include <limits>

#include "identical.h"
#include "zorvgt.h"

namespace zorv {
namespace rotation {
namespace rows {
// rotateRows_cpu.h (not a header tests include)
std::atomic<bool>& rotateBytesWide();
std::atomic<bool>& rotateFloatsWide();
}
}  // namespace rotation
}  // namespace zorv

namespace {

using namespace identical;
namespace gt = zorv::geometryTransforms;

enum class Form { Canvas, OtherCanvas, NoCrop, Region, LowerLevel };
const char* formName(Form f) {
    switch (f) {
        case Form::Canvas: return "canvas";
        case Form::OtherCanvas: return "otherCanvas";
        case Form::NoCrop: return "noCrop";
        case Form::Region: return "region";
        default: return "lowerLevel";
    }
}

// Float sources: random samples, or with NaNs, or with infinities and huge
// values among them.  NaNs of one kind only: where two NaNs meet in a sum,
// which of them comes out is the compiler's choice of operand order, in the
// generic kernel as in the rows (and the device gives its own NaN), so the
// sources keep the NaNs they make apart; an infinity times a weight of 0,
// or infinities of both signs summed, give the processor's default NaN.
enum class Samples { Random, NaNs, Infinities };

struct RotateCase {
    ZorvType type;
    Form form;
    Shape src;
    float angle;
    int corner;   // centre: 0 the middle, 1 the first pixel, 2 the last
    Samples samples = Samples::Random;
};

std::string angleName(float a) {
    std::string s = std::to_string(static_cast<int>(std::lround(a * 10.f)));
    return s[0] == '-' ? "m" + s.substr(1) : s;
}
std::string rotateName(const ::testing::TestParamInfo<RotateCase>& i) {
    const RotateCase& c = i.param;
    const char* samples = c.samples == Samples::NaNs ? "_nans" : c.samples == Samples::Infinities ? "_infs" : "";
    return std::string(typeName(c.type)) + "_" + formName(c.form) + "_" + shapeName(c.src) + "_deg" +
           angleName(c.angle) + "_c" + std::to_string(c.corner) + samples + "_" + std::to_string(i.index);
}
// Test listings show the case, as its name does.
void PrintTo(const RotateCase& c, std::ostream* os) { *os << rotateName(::testing::TestParamInfo<RotateCase>(c, 0)); }

std::vector<RotateCase> rotateCases() {
    std::vector<RotateCase> out;
    for (ZorvType t : kTypes) {
        std::vector<Shape> shapes(std::begin(kShapes), std::end(kShapes));
        // Rows without padding whose end is the end of the buffer: a read
        // past the last pixel leaves it.
        shapes.push_back({64, 5, 64 * bytesOf(t)});
        for (const Shape& s : shapes) {
            out.push_back({t, Form::Canvas, s, 30.f, 0});
            out.push_back({t, Form::Canvas, s, 0.f, 2});
            out.push_back({t, Form::OtherCanvas, s, -73.5f, 1});
            out.push_back({t, Form::NoCrop, s, 200.7f, 0});
        }
        out.push_back({t, Form::Region, {97, 61, 0}, 17.f, 0});
        out.push_back({t, Form::Region, {97, 61, 1536}, -120.f, 2});
        int depth = 0, channels = 0;
        zorv::getParameters(t, depth, channels);
        if (channels == 3) {
            out.push_back({t, Form::LowerLevel, {97, 61, 1536}, 41.f, 0});
            out.push_back({t, Form::LowerLevel, {64, 5, 64 * bytesOf(t)}, -9.f, 2});
        }
        if (depth == 32) {
            // NaN and infinite samples through every weight, 0 among them
            // (an infinity times 0 is NaN): at right angles, steep, with
            // the source's edges under the filter and rows that end the
            // buffer.
            for (Samples k : {Samples::NaNs, Samples::Infinities}) {
                for (const Shape& s : {Shape{97, 61, 0}, Shape{61, 40, 61 * bytesOf(t)}, Shape{300, 200, 0}})
                    for (float angle : {0.f, 30.f, 90.f, -45.3f, 89.9f})
                        out.push_back({t, Form::Canvas, s, angle, 0, k});
                out.push_back({t, Form::NoCrop, {97, 61, 1536}, 200.7f, 0, k});
                out.push_back({t, Form::Canvas, {64, 5, 64 * bytesOf(t)}, 0.f, 2, k});
            }
        }
        if (depth == 16 || (depth == 32 && channels == 3)) continue;
        // The lanes' steps of eight pixels (8-bit rows, one-channel float
        // rows): widths about a step, rows that end the buffer (the last
        // steps' reads reach its end), wide rows whose steps lie inside,
        // steep and shallow turns, turns by right angles, and canvases
        // whose rows are partly or not at all over the source.
        const Shape lanes[] = {{8, 8, 0},   {9, 7, 0},   {23, 11, 0}, {16, 16, 64}, {61, 40, 61 * bytesOf(t)},
                               {300, 200, 0}};
        for (const Shape& s : lanes)
            for (float angle : {0.3f, -45.3f, 89.9f, 90.f, 180.f}) {
                out.push_back({t, Form::Canvas, s, angle, 0});
                out.push_back({t, Form::NoCrop, s, angle, 0});
            }
        out.push_back({t, Form::OtherCanvas, {300, 200, 0}, 12.5f, 2});
        out.push_back({t, Form::Canvas, {300, 200, 0}, 0.f, 1});
        if (channels == 3) {
            out.push_back({t, Form::LowerLevel, {300, 200, 0}, 30.f, 0});
            out.push_back({t, Form::LowerLevel, {61, 40, 61 * bytesOf(t)}, 90.f, 2});
        }
    }
    return out;
}

// n float samples of the kind in [-50, 300), with, scattered so that some
// footprints hold several: quiet NaNs and zeros of both signs, or
// infinities of both signs, huge values whose weighted sums overflow and
// zeros of both signs.
std::vector<float> floatSamples(std::size_t n, Samples kind, unsigned seed) {
    std::vector<float> v = zorvtest::randomSamples<float>(n, -50, 300, seed);
    if (kind == Samples::Random) return v;
    const float inf = std::numeric_limits<float>::infinity();
    const float nans[] = {std::numeric_limits<float>::quiet_NaN(), -0.0f, 0.0f};
    const float infs[] = {inf, -inf, 3e38f, -3e38f, -0.0f};
    const float* special = kind == Samples::NaNs ? nans : infs;
    const std::size_t count = kind == Samples::NaNs ? 3 : 5;
    for (std::size_t i = 0; i < n; i += 13) v[i] = special[(i / 13) % count];
    for (std::size_t i = 5; i < n; i += 37) v[i] = special[(i / 37 + 1) % count];
    return v;
}

ZorvPoint2D<int> centreOf(int corner, int w, int h) {
    if (corner == 1) return ZorvPoint2D<int>(0, 0);
    if (corner == 2) return ZorvPoint2D<int>(w - 1, h - 1);
    return ZorvPoint2D<int>(w / 2, h / 2);
}

// zorv_rotate_c3 of the type's instance, with its own four-channel buffer.
template <typename T, int depth>
ZorvStatus lowerLevel(const ZorvImage& src, ZorvImage& dst, ZorvImage& c4, const RotateCase& c) {
    using C4 = zorv::rt::Vec4<T>;
    return zorv_rotate_c3<T, C4, depth>(src.ptr<T>(), dst.ptr<T>(), c4.ptr<C4>(), src.width(), src.height(),
                                        src.pitch(), dst.width(), dst.height(), dst.pitch(), c4.pitch(), c.angle,
                                        centreOf(c.corner, src.width(), src.height()), ZorvPoint2D<float>(2.5f, -1.f),
                                        __zorvStream(ZorvStream()));
}

// The lanes of 8-bit and float rows on or off.
void setLanes(bool wide) {
    zorv::rotation::rows::rotateBytesWide().store(wide);
    zorv::rotation::rows::rotateFloatsWide().store(wide);
}

struct Rotate : Specialised, ::testing::WithParamInterface<RotateCase> {};

TEST_P(Rotate, MatchesTheGenericKernel) {
    const RotateCase& c = GetParam();
    ZorvImage src = source(c.src, c.type, 47);
    const int w = c.src.width, h = c.src.height;
    int depth = 0, channels = 0;
    zorv::getParameters(c.type, depth, channels);
    if (c.samples != Samples::Random)
        zorvtest::put(src, floatSamples(static_cast<std::size_t>(w) * h * channels, c.samples, 47).data());
    ZorvImage dst, c4;
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "rows in vector lanes" : "rows in passes");
        setLanes(wide);
        const Results res = bothWays([&] {
            dst.release();
            c4.release();
            ZorvStatus st = ZORV_SUCCESS;
            const ZorvStream stream;
            switch (c.form) {
                case Form::Canvas: st = gt::rotate(src, dst, c.angle, centreOf(c.corner, w, h), stream); break;
                case Form::OtherCanvas:
                    EXPECT_EQ(ZORV_SUCCESS, dst.create(w + 13, h / 2 + 7, c.type));
                    st = gt::rotate(src, dst, c.angle, centreOf(c.corner, w, h), stream);
                    break;
                case Form::NoCrop: st = gt::rotateNoCrop(src, dst, c.angle, stream); break;
                case Form::Region: {
                    const ZorvRect roi(5, 3, w - 11, h - 20);
                    st = gt::rotate(src, dst, c.angle, centreOf(c.corner, roi.width, roi.height), roi, stream);
                    break;
                }
                default:
                    EXPECT_EQ(ZORV_SUCCESS, dst.create(w + 3, h + 2, c.type));
                    EXPECT_EQ(ZORV_SUCCESS, c4.create(w, h, depth, 4));
                    st = depth == 8    ? lowerLevel<Zorv8u, 8>(src, dst, c4, c)
                         : depth == 16 ? lowerLevel<Zorv16u, 16>(src, dst, c4, c)
                                       : lowerLevel<Zorv32f, 32>(src, dst, c4, c);
                    break;
            }
            EXPECT_EQ(ZORV_SUCCESS, st);
            if (c.form == Form::LowerLevel) return std::vector<ZorvImage*>{&dst, &c4};
            return std::vector<ZorvImage*>{&dst};
        });
        expectIdentical(res);
    }
    setLanes(true);
}

INSTANTIATE_TEST_SUITE_P(Turns, Rotate, ::testing::ValuesIn(rotateCases()), rotateName);

// One-channel sources whose last byte ends the mapping before an
// inaccessible page (a read past the last texel faults), rotated by the
// lower-level form into a destination whose rows are padded, about
// centres and offsets that put the last texels under the filter of whole
// steps.
struct EndCase {
    float angle;
    int cx, cy;
    float ox, oy;
};
const EndCase kEndCases[] = {{0.f, 0, 0, 0.f, 0.f},       {0.f, 0, 0, 1.f, 1.f},          {0.f, 0, 0, 0.75f, 0.25f},
                             {0.3f, 120, 40, 0.f, 0.f},   {-0.3f, 120, 40, 1.f, 1.f},     {90.f, 60, 20, 3.f, 0.5f},
                             {180.f, 60, 20, 0.5f, 0.5f}, {30.f, 100, 38, 0.f, 0.f},      {-89.9f, 0, 40, 0.f, 0.f},
                             {45.f, 121, 40, -20.f, 5.f}, {-170.f, 121, 40, 2.5f, -1.5f}, {0.f, 121, 40, 0.5f, 0.5f}};

constexpr int kEndW = 122, kEndH = 41, kEndDstW = 131, kEndDstH = 45;

// The destination bytes of every end case, a pattern outside what is
// written.
template <typename T, int depth>
std::vector<std::vector<unsigned char>> endResults(const unsigned char* src, int srcPitch, int dstPitch) {
    std::vector<std::vector<unsigned char>> out;
    for (const EndCase& c : kEndCases) {
        std::vector<unsigned char> dst(static_cast<std::size_t>(dstPitch) * kEndDstH, 0x5A);
        const ZorvStatus st =
            zorv_rotate_c1<T, depth>(reinterpret_cast<const T*>(src), reinterpret_cast<T*>(dst.data()), kEndW, kEndH,
                                     srcPitch, kEndDstW, kEndDstH, dstPitch, c.angle, ZorvPoint2D<int>(c.cx, c.cy),
                                     ZorvPoint2D<float>(c.ox, c.oy), __zorvStream(ZorvStream()));
        EXPECT_EQ(ZORV_SUCCESS, st);
        EXPECT_EQ(rt::Error::Success, rt::deviceSynchronize());
        out.push_back(std::move(dst));
    }
    return out;
}

template <typename T, int depth>
void expectEndsIdentical(const std::vector<T>& samples) {
    const long page = sysconf(_SC_PAGESIZE);
    const int srcPitch = (kEndW + 3) * static_cast<int>(sizeof(T));
    const int dstPitch = (kEndDstW + 5) * static_cast<int>(sizeof(T));
    const long bytes = static_cast<long>(kEndH - 1) * srcPitch + kEndW * static_cast<long>(sizeof(T));
    const long span = (bytes + page - 1) / page * page;
    void* map = mmap(nullptr, span + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, map);
    auto* base = static_cast<unsigned char*>(map);
    ASSERT_EQ(0, mprotect(base + span, page, PROT_NONE));
    unsigned char* src = base + span - bytes;
    for (int y = 0; y < kEndH; ++y)
        std::memcpy(src + static_cast<long>(y) * srcPitch, &samples[static_cast<std::size_t>(y) * kEndW],
                    kEndW * sizeof(T));
    rt::cpu::setSpecialisedKernels(false);
    const auto generic = endResults<T, depth>(src, srcPitch, dstPitch);
    rt::cpu::setSpecialisedKernels(true);
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "rows in vector lanes" : "rows in passes");
        setLanes(wide);
        const auto rows = endResults<T, depth>(src, srcPitch, dstPitch);
        for (std::size_t k = 0; k < generic.size(); ++k) {
            std::size_t first = 0;
            while (first < rows[k].size() && rows[k][first] == generic[k][first]) ++first;
            EXPECT_EQ(rows[k].size(), first) << "case " << k << " differs first at byte " << first;
        }
    }
    setLanes(true);
    munmap(map, span + page);
}

struct RotateEnds : Specialised {};

TEST_F(RotateEnds, BytesMatchTheGenericKernel) {
    expectEndsIdentical<Zorv8u, 8>(zorvtest::randomSamples<Zorv8u>(kEndW * kEndH, 0, 256, 29));
}
TEST_F(RotateEnds, FloatsMatchTheGenericKernel) {
    for (Samples k : {Samples::Random, Samples::NaNs, Samples::Infinities}) {
        SCOPED_TRACE(k == Samples::Random ? "random" : k == Samples::NaNs ? "NaNs" : "infinities");
        expectEndsIdentical<float, 32>(floatSamples(kEndW * kEndH, k, 29));
    }
}

}  // namespace
