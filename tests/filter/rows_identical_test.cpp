// The CPU row bodies of the filters against the generic kernels: every case
// runs once through the row body and once through the generic kernel
// (cpu::setSpecialisedKernels(false)), and the results must be identical to
// the bit, on odd sizes, explicit pitches, one and three channels, windows
// that reach past every border, and images with many equal samples (where
// the run-length rule's ties are decided).
#include <functional>
#include <string>
#include <vector>

#include "support/zorvTest.h"
#include "zorvInternals.h"
#include "zorvif.h"
#include "zorvRuntime.h"
#include "cu/ImageFiltering/rankRows_cpu.h"

namespace {

namespace rt = zorv::rt;
namespace fi = zorv::imageFiltering;

struct Shape {
    int width, height, pitch;   // pitch 0: the allocator's
};
// Narrower than a block of windows, a block and a bit, several blocks.
const Shape kShapes[] = {{1, 1, 0}, {2, 5, 0}, {17, 3, 0}, {70, 4, 0}, {97, 61, 0}, {97, 61, 1024}, {641, 7, 0}};

// And for the minimum and maximum, rows of samples just below, at and just
// past one, two, three and four vectors of 32 (the three-column rows shift
// whole vectors, and keep them in registers from two vectors on), with and
// without pitches.
const Shape kExtremeShapes[] = {{1, 1, 0},   {2, 5, 0},   {17, 3, 0},  {70, 4, 0},    {97, 61, 0}, {97, 61, 1024},
                                {641, 7, 0}, {31, 6, 0},  {32, 9, 0},  {33, 4, 160},  {64, 3, 0},  {65, 8, 0},
                                {11, 5, 0},  {21, 2, 96}, {22, 7, 0},  {63, 5, 0},    {95, 4, 0},  {96, 5, 0},
                                {127, 6, 0}, {128, 3, 0}, {129, 5, 448}, {43, 4, 0}};

// Samples in [0, levels): few levels give long runs of equal samples.
ZorvImage source(const Shape& s, ZorvType type, int levels, unsigned seed) {
    ZorvImage img;
    int depth = 0, channels = 0;
    zorv::getParameters(type, depth, channels);
    const ZorvStatus st =
        s.pitch ? img.create(s.width, s.height, s.pitch, depth, channels) : img.create(s.width, s.height, type);
    EXPECT_EQ(ZORV_SUCCESS, st);
    const std::size_t n = static_cast<std::size_t>(s.width) * s.height * channels;
    std::vector<Zorv8u> v = zorvtest::randomSamples<Zorv8u>(n, 0, levels, seed);
    zorvtest::put(img, v.data());
    return img;
}

// The operation's result through the row bodies or the generic kernels.
using Op = zorvtest::ImageOp;
std::vector<Zorv8u> runWith(bool specialised, const Op& op, const ZorvImage& src, const Shape& shape) {
    rt::cpu::setSpecialisedKernels(specialised);
    ZorvImage dst;
    if (shape.pitch) {
        // A destination with a pitch of its own, unlike the source's.
        EXPECT_EQ(ZORV_SUCCESS, dst.create(src.width(), src.height(), shape.pitch + 64, src.depth(), src.channels()));
    }
    ZorvStream stream;
    EXPECT_EQ(ZORV_SUCCESS, op(src, dst, stream));
    stream.sync();
    rt::cpu::setSpecialisedKernels(true);
    return zorvtest::get<Zorv8u>(dst);
}

struct Case {
    std::string name;
    Op op;
};

// Minimum and maximum: square, wide, tall and even windows, and windows
// that reach past the region on both sides (cut to it), on the whole image
// and on a region inside it.
std::vector<Case> extremeCases() {
    std::vector<Case> cases;
    const ZorvSize windows[] = {ZorvSize(3, 3),   ZorvSize(1, 1),   ZorvSize(4, 2),      ZorvSize(7, 1), ZorvSize(1, 6),
                                ZorvSize(9, 9),   ZorvSize(150, 3), ZorvSize(2, 130), ZorvSize(1000, 1000)};
    for (const ZorvSize& w : windows)
        for (int region = 0; region < 2; ++region)
            for (int isMax = 0; isMax < 2; ++isMax) {
                const std::string name = std::string(isMax ? "max" : "min") + std::to_string(w.width) + "x" +
                                         std::to_string(w.height) + (region ? "region" : "");
                cases.push_back({name, [w, region, isMax](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) {
                                     const ZorvRect roi = region ? ZorvRect(s.width() / 3, s.height() / 4,
                                                                            s.width() - s.width() / 3 - s.width() / 5,
                                                                            s.height() - s.height() / 4)
                                                                 : ZorvRect(0, 0, s.width(), s.height());
                                     return isMax ? fi::maxFilter(s, d, roi, w, st) : fi::minFilter(s, d, roi, w, st);
                                 }});
            }
    return cases;
}

std::vector<Case> rankCases() {
    std::vector<Case> cases;
    for (int k : {3, 5, 7, 9}) {
        const ZorvSize size(k, k);
        cases.push_back({"median" + std::to_string(k), [size](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) {
                             return fi::medianFilter(s, d, ZorvRect(0, 0, 0, 0), size, st);
                         }});
        cases.push_back({"mode" + std::to_string(k), [size](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) {
                             return fi::modeFilter(s, d, ZorvRect(0, 0, 0, 0), size, st);
                         }});
    }
    for (Case& c : extremeCases()) cases.push_back(std::move(c));
    return cases;
}


// Convolution: the result's bytes for every depth the operation takes.
template <typename T>
std::vector<T> samples(int n, double lo, double hi, unsigned seed) {
    return zorvtest::randomSamples<T>(static_cast<std::size_t>(n), lo, hi, seed);
}

ZorvImage anySource(const Shape& s, ZorvType type, unsigned seed) {
    ZorvImage img;
    int depth = 0, channels = 0;
    zorv::getParameters(type, depth, channels);
    const ZorvStatus st =
        s.pitch ? img.create(s.width, s.height, s.pitch * (depth == 8 ? 1 : depth / 8), depth, channels)
                : img.create(s.width, s.height, type);
    EXPECT_EQ(ZORV_SUCCESS, st);
    const int n = s.width * s.height * channels;
    if (depth == 8) {
        std::vector<Zorv8u> v = samples<Zorv8u>(n, 0, 256, seed);
        zorvtest::put(img, v.data());
    } else if (depth == 16) {
        std::vector<Zorv16u> v = samples<Zorv16u>(n, 0, 65536, seed);
        zorvtest::put(img, v.data());
    } else {
        std::vector<float> v = samples<float>(n, -300.0, 300.0, seed);
        zorvtest::put(img, v.data());
    }
    return img;
}

using zorvtest::bytesWith;

// Filters of several shapes and anchors (centred, at a corner, outside the
// window), with negative and fractional coefficients so that results leave
// the sample range on both sides.
std::vector<ZorvFilter> testFilters() {
    std::vector<ZorvFilter> out;
    struct F {
        int w, h, ax, ay;
    };
    const F shapes[] = {{5, 5, -2, -2}, {3, 3, -1, -1}, {1, 1, 0, 0}, {7, 2, 0, -1}, {2, 9, -5, 3}, {4, 4, -9, -9},
                       {11, 11, -5, -5}, {19, 19, -9, -9}, {1, 40, 0, -20}, {70, 1, -35, 0}};
    unsigned seed = 70;
    for (const F& f : shapes) {
        ZorvFilter filter(f.w, f.h, ZorvPoint2D<int>(f.ax, f.ay));
        const std::vector<float> c = zorvtest::randomSamples<float>(static_cast<std::size_t>(f.w * f.h), -0.7, 1.3, ++seed);
        for (int i = 0; i < f.w * f.h; ++i) filter[i] = c[static_cast<std::size_t>(i)];
        out.push_back(filter);
    }
    out.push_back(ZorvSpecialFilters::gaussian(ZorvSize(5, 5), 1.1f));
    return out;
}

class FilterRows : public zorvtest::NoFaults {};

TEST_F(FilterRows, ConvolutionMatchesTheGenericKernel) {
    unsigned seed = 90;
    const std::vector<ZorvFilter> filters = testFilters();
    for (std::size_t f = 0; f < filters.size(); ++f)
        for (ZorvType type : {ZORV_8UC1, ZORV_8UC3, ZORV_16UC1, ZORV_16UC3, ZORV_32FC1, ZORV_32FC3})
            for (const Shape& shape : kShapes) {
                SCOPED_TRACE("filter " + std::to_string(f) + " type " + std::to_string(type) + " " +
                             std::to_string(shape.width) + "x" + std::to_string(shape.height) + " pitch " +
                             std::to_string(shape.pitch));
                const ZorvImage src = anySource(shape, type, ++seed);
                const ZorvFilter& filter = filters[f];
                const Op op = [&filter](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) {
                    return fi::imageFilter(s, d, filter, st);
                };
                ASSERT_EQ(bytesWith(false, op, src), bytesWith(true, op, src));
            }
}

// A case's name, type and shape for the failure messages.
std::string caseTrace(const std::string& name, ZorvType type, const Shape& shape) {
    return name + " " + (type == ZORV_8UC1 ? "8UC1 " : "8UC3 ") + std::to_string(shape.width) + "x" +
           std::to_string(shape.height) + " pitch " + std::to_string(shape.pitch);
}

// Both widths of the row bodies: 64 lanes (where the processor has
// AVX-512, also where its 512-bit vectors run as two halves) and 32.
TEST_F(FilterRows, RankAndExtremeFiltersMatchTheGenericKernels) {
    unsigned seed = 11;
    zorv::filtering::cpu::extremeHalvedLanes().store(false);
    for (bool wide : {true, false}) {
        zorv::filtering::cpu::rankWide().store(wide);
        for (const Case& c : rankCases())
            for (ZorvType type : {ZORV_8UC1, ZORV_8UC3})
                for (const Shape& shape : kShapes)
                    for (int levels : {256, 3}) {
                        SCOPED_TRACE(caseTrace(c.name, type, shape) + " levels " + std::to_string(levels) +
                                     (wide ? " wide" : " narrow"));
                        const ZorvImage src = source(shape, type, levels, ++seed);
                        const std::vector<Zorv8u> generic = runWith(false, c.op, src, shape);
                        const std::vector<Zorv8u> rows = runWith(true, c.op, src, shape);
                        ASSERT_EQ(generic, rows);
                    }
    }
    zorv::filtering::cpu::rankWide().store(true);
    zorv::filtering::cpu::extremeHalvedLanes().store(true);
}

// The minimum and maximum in place give the bytes they give into another
// image: the generic kernel filtering the image in place against the row
// bodies writing apart, for every window and region above over rows around
// one and two vectors, both widths.
TEST_F(FilterRows, ExtremeFiltersApartMatchTheGenericKernelsInPlace) {
    unsigned seed = 300;
    zorv::filtering::cpu::extremeHalvedLanes().store(false);
    for (bool wide : {true, false}) {
        zorv::filtering::cpu::rankWide().store(wide);
        for (const Case& c : extremeCases())
            for (ZorvType type : {ZORV_8UC1, ZORV_8UC3})
                for (const Shape& shape : kExtremeShapes) {
                    SCOPED_TRACE(caseTrace(c.name, type, shape) + (wide ? " wide" : " narrow"));
                    ++seed;
                    ZorvImage self = source(shape, type, 256, seed);
                    rt::cpu::setSpecialisedKernels(false);
                    ZorvStream stream;
                    const ZorvStatus st = c.op(self, self, stream);
                    stream.sync();
                    rt::cpu::setSpecialisedKernels(true);
                    ASSERT_EQ(ZORV_SUCCESS, st);
                    const ZorvImage src = source(shape, type, 256, seed);
                    ASSERT_EQ(zorvtest::get<Zorv8u>(self), runWith(true, c.op, src, shape));
                }
    }
    zorv::filtering::cpu::rankWide().store(true);
    zorv::filtering::cpu::extremeHalvedLanes().store(true);
}

// A destination that overlaps the source without being it (the lower-level
// calls take raw rows): the row bodies read the region's copy then, as the
// generic kernel does, and not the source rows the filter is overwriting.
// Whole-image regions, so the only copy is the region's.
TEST_F(FilterRows, ExtremeFiltersIntoAnOverlappingDestinationReadTheCopy) {
    struct Overlap {
        int rows, bytes;   // the destination's start: rows x pitch + bytes past the source's
    };
    const Overlap overlaps[] = {{2, 0}, {0, 1}, {1, 5}, {-1, 0}};
    const int width = 97, height = 23, pitch = 320;
    unsigned seed = 700;
    for (const Overlap& o : overlaps)
        for (int isMax = 0; isMax < 2; ++isMax)
            for (int channels : {1, 3}) {
                SCOPED_TRACE(std::string(isMax ? "max" : "min") + " channels " + std::to_string(channels) +
                             " rows " + std::to_string(o.rows) + " bytes " + std::to_string(o.bytes));
                ++seed;
                const std::size_t bytes = static_cast<std::size_t>(pitch) * (height + 4);
                const std::vector<Zorv8u> start = zorvtest::randomSamples<Zorv8u>(bytes, 0, 256, seed);
                std::vector<Zorv8u> results[2];
                for (int specialised = 0; specialised < 2; ++specialised) {
                    ZorvImage buffer;
                    ASSERT_EQ(ZORV_SUCCESS, buffer.create(pitch, height + 4, pitch, 8, 1));
                    zorvtest::put(buffer, start.data());
                    Zorv8u* in = buffer.ptr<Zorv8u>() + 2 * pitch;
                    Zorv8u* out = in + o.rows * pitch + o.bytes;
                    rt::cpu::setSpecialisedKernels(specialised != 0);
                    ZorvStream stream;
                    const ZorvRect roi(0, 0, width, height);
                    const ZorvSize window(3, 3);
                    const ZorvPoint2D<int> anchor(-1, -1);
                    ZorvStatus st;
                    if (channels == 1)
                        st = isMax ? zorv_max_filter_8u_r<1>(in, out, width, pitch, height, roi, window, anchor,
                                                             static_cast<zorvStream_t>(stream.ptr()))
                                   : zorv_min_filter_8u_r<1>(in, out, width, pitch, height, roi, window, anchor,
                                                             static_cast<zorvStream_t>(stream.ptr()));
                    else
                        st = isMax ? zorv_max_filter_8u_r<3>(in, out, width, pitch, height, roi, window, anchor,
                                                             static_cast<zorvStream_t>(stream.ptr()))
                                   : zorv_min_filter_8u_r<3>(in, out, width, pitch, height, roi, window, anchor,
                                                             static_cast<zorvStream_t>(stream.ptr()));
                    stream.sync();
                    rt::cpu::setSpecialisedKernels(true);
                    ASSERT_EQ(ZORV_SUCCESS, st);
                    results[specialised] = zorvtest::get<Zorv8u>(buffer);
                }
                ASSERT_EQ(results[0], results[1]);
            }
}

// Gradients of every kernel type: both results, for 8-bit and float
// sources with one and three channels (float sources include negative and
// fractional samples).
TEST_F(FilterRows, GradientsMatchTheGenericKernels) {
    unsigned seed = 120;
    const ZorvGradientKernelType kinds[] = {ZORV_GRADIENT_CENTRAL_DIFFERENCE, ZORV_GRADIENT_SOBEL_3x3,
                                            ZORV_GRADIENT_SCHARR_3x3, ZORV_GRADIENT_PREWITT_3x3};
    for (ZorvGradientKernelType kind : kinds)
        for (ZorvType type : {ZORV_8UC1, ZORV_8UC3, ZORV_32FC1, ZORV_32FC3})
            for (const Shape& shape : kShapes) {
                SCOPED_TRACE("kind " + std::to_string(kind) + " type " + std::to_string(type) + " " +
                             std::to_string(shape.width) + "x" + std::to_string(shape.height) + " pitch " +
                             std::to_string(shape.pitch));
                const ZorvImage src = anySource(shape, type, ++seed);
                std::vector<unsigned char> results[2][2];
                for (int specialised = 0; specialised < 2; ++specialised) {
                    rt::cpu::setSpecialisedKernels(specialised != 0);
                    ZorvImage gx, gy;
                    ZorvStream stream;
                    ASSERT_EQ(ZORV_SUCCESS, fi::imageGradients(src, gx, gy, kind, stream));
                    stream.sync();
                    rt::cpu::setSpecialisedKernels(true);
                    results[specialised][0] = zorvtest::get<unsigned char>(gx);
                    results[specialised][1] = zorvtest::get<unsigned char>(gy);
                }
                ASSERT_EQ(results[0][0], results[1][0]);
                ASSERT_EQ(results[0][1], results[1][1]);
            }
}

}  // namespace
