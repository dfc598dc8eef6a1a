// Rotations: the CPU backend's row bodies (8-bit rows whole in AVX2 lanes and,
// as every other type, in passes: footprints in vector lanes, the
// texels gathered, fixed-point or float blends) and its reading of a
// three-channel source in place of the four-channel copy, against one
// generic thread per pixel reading the copy, for every type, whole canvases,
// other canvases, the enlarged canvas, regions and the lower-level
// three-channel form.  Angles and centres put much of each canvas outside
// the source and every source edge under the filter.
#include <cmath>

#include <atomic>

#include "identical.h"
#include "zorvgt.h"

namespace zorv {
namespace rotation {
namespace rows {
std::atomic<bool>& rotateBytesWide();   // rotateRows_cpu.h (not a header tests include)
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

struct RotateCase {
    ZorvType type;
    Form form;
    Shape src;
    float angle;
    int corner;   // centre: 0 the middle, 1 the first pixel, 2 the last
};

std::string angleName(float a) {
    std::string s = std::to_string(static_cast<int>(std::lround(a * 10.f)));
    return s[0] == '-' ? "m" + s.substr(1) : s;
}
std::string rotateName(const ::testing::TestParamInfo<RotateCase>& i) {
    const RotateCase& c = i.param;
    return std::string(typeName(c.type)) + "_" + formName(c.form) + "_" + shapeName(c.src) + "_deg" +
           angleName(c.angle) + "_c" + std::to_string(c.corner) + "_" + std::to_string(i.index);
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
        if (depth != 8) continue;
        // The 8-bit rows' steps of eight pixels: widths about a step, rows
        // that end the buffer (the last steps' reads reach its end), wide
        // rows whose steps lie inside, steep and shallow turns, turns by
        // right angles, and canvases whose rows are partly or not at all
        // over the source.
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

struct Rotate : Specialised, ::testing::WithParamInterface<RotateCase> {};

TEST_P(Rotate, MatchesTheGenericKernel) {
    const RotateCase& c = GetParam();
    const ZorvImage src = source(c.src, c.type, 47);
    const int w = c.src.width, h = c.src.height;
    int depth = 0, channels = 0;
    zorv::getParameters(c.type, depth, channels);
    ZorvImage dst, c4;
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "8-bit rows in vector lanes" : "8-bit rows in passes");
        zorv::rotation::rows::rotateBytesWide().store(wide);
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
    zorv::rotation::rows::rotateBytesWide().store(true);
}

INSTANTIATE_TEST_SUITE_P(Turns, Rotate, ::testing::ValuesIn(rotateCases()), rotateName);

}  // namespace
