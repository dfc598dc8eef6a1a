// Sampling views: point and linear filtering, clamp and border addressing,
// element and normalised reads, one- and four-component texels.  Linear
// reads are checked against the texture unit's formula written out here in
// double precision, with weights kept to 8 fractional bits.
#include <cmath>
#include <random>

#include "rtTest.h"
#include "zorvSampling.h"

namespace {

namespace rt = zorv::rt;
using rt::AddressMode;
using rt::Dim3;
using rt::Error;
using rt::FilterMode;
using rt::ReadMode;
using rt::TexView1D;
using rt::TexView2D;
using rt::Vec4;

// Image lays texels out by sizeof and casts raw bytes to them, so hidden padding in these types
// would shift every texel after the first.
static_assert(sizeof(rt::Vec4u8) == 4 && alignof(rt::Vec4u8) == 4, "uchar4 layout");
static_assert(sizeof(rt::Vec4u16) == 8 && alignof(rt::Vec4u16) == 8, "ushort4 layout");
static_assert(sizeof(rt::Vec4f) == 16 && alignof(rt::Vec4f) == 16, "float4 layout");

// A pitched host image with padding that holds a marker, so that a read
// through the wrong pitch shows.
template <typename T>
struct Image {
    // In texels, without the padding; a view gets these as its limits, so the marker lies outside
    // them.
    int width, height;
    // Includes the padding: 7 bytes wide with 5 padding elements gives 12, and 9 four-byte texels
    // with 2 give 44.
    std::size_t pitch;   // bytes
    // Views point into this storage, so the image must outlive them and the vector must not be
    // resized while they are in use.
    std::vector<unsigned char> bytes;
    // Writes the marker to the padding and the texels alike; the caller then overwrites the texels
    // and the marker stays beyond each row's end.
    Image(int w, int h, int padElems, T marker) : width(w), height(h), pitch((w + padElems) * sizeof(T)) {
        bytes.resize(pitch * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w + padElems; ++x) at(x, y) = marker;
    }
    // Unchecked: y * pitch is a byte offset and x counts elements, so x from width up to the
    // padded width reaches the marker.
    T& at(int x, int y) { return reinterpret_cast<T*>(bytes.data() + y * pitch)[x]; }
    const T* data() const { return reinterpret_cast<const T*>(bytes.data()); }
    // The read mode is a template argument because it changes the type a read returns; callers
    // that want scaled values must name it.
    template <ReadMode R = ReadMode::ElementType>
    TexView2D<T, R> view(AddressMode a, FilterMode f) const {
        return TexView2D<T, R>{data(), width, height, pitch, a, f};
    }
};

// ---------------------------------------------------------------- reference

// Texel (i, j) as a double under an address mode.
template <typename Get>
double refTexel(Get get, int w, int h, int i, int j, AddressMode a) {
    // Must come before the clamping, which would turn an outside index into an edge texel. For
    // width 17, index -1 gives 0 under border and texel 0 under clamp.
    if (a == AddressMode::Border && (i < 0 || i >= w || j < 0 || j >= h)) return 0.0;
    // From here the indices are in range, so get needs no checks of its own.
    i = i < 0 ? 0 : (i >= w ? w - 1 : i);
    j = j < 0 ? 0 : (j >= h ? h - 1 : j);
    return get(i, j);
}

// Rounds to the nearest 1/256: 0.3 * 256 = 76.8 becomes 77/256. A fraction just below 1 rounds up
// to exactly 1, which gives the whole weight to the next texel.
double weight8(double frac) { return std::floor(frac * 256.0 + 0.5) / 256.0; }

// Blends the four texels around the coordinate. Texel centres lie at i + 0.5, so half a texel is
// taken off first: x = 1.0 becomes 0.5, which is halfway between texels 0 and 1.
template <typename Get>
double refLinear(Get get, int w, int h, double x, double y, AddressMode am) {
    const double xb = x - 0.5, yb = y - 0.5;
    // Needs floor, since a cast rounds towards zero: x = 0.2 gives -0.3, which lies between texels
    // -1 and 0, with weight 0.7 for texel 0.
    const int i = static_cast<int>(std::floor(xb)), j = static_cast<int>(std::floor(yb));
    const double a = weight8(xb - std::floor(xb)), b = weight8(yb - std::floor(yb));
    // Each neighbour goes through the address mode by itself, so near an edge under border the
    // result fades towards zero instead of switching at once.
    return (1 - a) * (1 - b) * refTexel(get, w, h, i, j, am) + a * (1 - b) * refTexel(get, w, h, i + 1, j, am) +
           (1 - a) * b * refTexel(get, w, h, i, j + 1, am) + a * b * refTexel(get, w, h, i + 1, j + 1, am);
}

// No half-texel shift here: texel i covers i up to, but not including, i + 1. Floor puts -0.01 in
// texel -1, outside the image.
template <typename Get>
double refPoint(Get get, int w, int h, double x, double y, AddressMode am) {
    return refTexel(get, w, h, static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)), am);
}

// Random coordinates over the image and a few texels beyond each edge.
std::vector<std::pair<float, float>> coordinates(int w, int h, unsigned seed) {
    // A fixed seed for each caller, so a failing coordinate comes back on the next run.
    std::mt19937 gen(seed);
    // Three texels beyond each edge are enough for a linear read to have all its neighbours
    // outside.
    std::uniform_real_distribution<float> dx(-3.f, w + 3.f), dy(-3.f, h + 3.f);
    std::vector<std::pair<float, float>> c;
    for (int k = 0; k < 2000; ++k) c.emplace_back(dx(gen), dy(gen));
    return c;
}

const AddressMode kModes[] = {AddressMode::Clamp, AddressMode::Border};

// Fills the image with pseudo-random bytes, not a gradient. The seed is fixed, so the same size
// gives the same image each time.
Image<unsigned char> ramp8(int w, int h) {
    Image<unsigned char> img(w, h, 5, 0xEE);
    std::mt19937 gen(3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.at(x, y) = static_cast<unsigned char>(gen());
    return img;
}

// ---------------------------------------------------------------- point

TEST(Sampling, PointReadsTheCellHoldingTheCoordinate) {
    Image<unsigned char> img = ramp8(7, 5);
    struct Case {
        float x, y;
        // The index before any clamping. For 1e30, which no int can hold, 1 << 30 stands in as an
        // index far past the right edge.
        int i, j;   // texel read under clamp; border reads 0 when outside
    } cases[] = {
        {0.0f, 0.0f, 0, 0},     {0.999f, 0.5f, 0, 0},  {1.0f, 0.5f, 1, 0},     {6.99f, 4.99f, 6, 4},
        {7.0f, 2.5f, 7, 2},     {-0.01f, 1.5f, -1, 1}, {-50.f, -50.f, -50, -50}, {3.5f, 5.0f, 3, 5},
        {1e30f, 2.5f, 1 << 30, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        // Clamps by hand to the 7 x 5 image; if that changes an index, the coordinate was outside.
        // For (7.0, 2.5), 7 becomes 6, so clamp reads texel (6, 2) and border reads 0.
        const int ci = c.i < 0 ? 0 : (c.i > 6 ? 6 : c.i), cj = c.j < 0 ? 0 : (c.j > 4 ? 4 : c.j);
        const bool inside = c.i == ci && c.j == cj;
        EXPECT_EQ(img.view(AddressMode::Clamp, FilterMode::Point)(c.x, c.y), img.at(ci, cj));
        EXPECT_EQ(img.view(AddressMode::Border, FilterMode::Point)(c.x, c.y), inside ? img.at(ci, cj) : 0);
        // In two dimensions an index fetch follows the address mode just like a coordinate read;
        // the one-dimensional fetch tested further down does not.
        EXPECT_EQ(img.view(AddressMode::Clamp, FilterMode::Point).fetch(c.i, c.j), img.at(ci, cj));
        EXPECT_EQ(img.view(AddressMode::Border, FilterMode::Point).fetch(c.i, c.j), inside ? img.at(ci, cj) : 0);
    }
}

// Compares exactly, since a point read returns a stored byte and does no arithmetic that could
// round.
TEST(Sampling, PointMatchesReferenceEverywhere) {
    Image<unsigned char> img = ramp8(17, 3);
    auto get = [&](int i, int j) { return static_cast<double>(img.at(i, j)); };
    for (AddressMode am : kModes)
        for (auto [x, y] : coordinates(17, 3, 1))
            ASSERT_EQ(img.view(am, FilterMode::Point)(x, y), refPoint(get, 17, 3, x, y, am)) << x << ", " << y;
}

// ---------------------------------------------------------------- linear

TEST(Sampling, LinearFloatMatchesQuantisedFormula) {
    // The padding value is far beyond the texels' range of 100, so even a small share of it in a
    // blend breaks the tolerance.
    Image<float> img(17, 3, 3, 1e9f);
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> v(-100.f, 100.f);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 17; ++x) img.at(x, y) = v(gen);
    auto get = [&](int i, int j) { return static_cast<double>(img.at(i, j)); };
    // Four float products of values up to 100 summed: a few ulps of 100.
    const double tol = 4e-5;
    for (AddressMode am : kModes)
        for (auto [x, y] : coordinates(17, 3, 2))
            ASSERT_NEAR(img.view(am, FilterMode::Linear)(x, y), refLinear(get, 17, 3, x, y, am), tol)
                << x << ", " << y << (am == AddressMode::Border ? " border" : " clamp");
}

TEST(Sampling, LinearNormalisedMatchesQuantisedFormula) {
    Image<unsigned char> img8 = ramp8(17, 3);
    Image<unsigned short> img16(17, 3, 2, 0xEEEE);
    // 255 * 257 is 65535, so a byte's full range spreads over 16 bits. Adding x can wrap for the
    // brightest texels, which does no harm: the reference reads the stored value.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 17; ++x) img16.at(x, y) = static_cast<unsigned short>(img8.at(x, y) * 257 + x);
    // The references scale each texel before blending, in double precision.
    auto get8 = [&](int i, int j) { return img8.at(i, j) / 255.0; };
    auto get16 = [&](int i, int j) { return img16.at(i, j) / 65535.0; };
    // Values at most 1: float rounding of four products and the quotients.
    const double tol = 1e-6;
    for (AddressMode am : kModes)
        for (auto [x, y] : coordinates(17, 3, 3)) {
            ASSERT_NEAR(img8.view<ReadMode::NormalizedFloat>(am, FilterMode::Linear)(x, y),
                        refLinear(get8, 17, 3, x, y, am), tol);
            ASSERT_NEAR(img16.view<ReadMode::NormalizedFloat>(am, FilterMode::Linear)(x, y),
                        refLinear(get16, 17, 3, x, y, am), tol);
        }
}

TEST(Sampling, LinearWeightsHaveEightFractionalBits) {
    // Values of 0 and 256 make a blend return the weight in units of 1/256, so the results below
    // show the rounding directly.
    const float t[2] = {0.0f, 256.0f};
    const TexView1D<float> v{t, 2, AddressMode::Clamp, FilterMode::Linear};
    EXPECT_EQ(v(0.5f), 0.0f);             // texel centres read exactly
    EXPECT_EQ(v(1.5f), 256.0f);
    EXPECT_EQ(v(0.8f), 77.0f);            // frac 0.3 -> 76.8 / 256 -> 77 / 256
    EXPECT_EQ(v(0.5f + 1.f / 1024), 0.0f);   // below half a step: weight 0
    EXPECT_EQ(v(0.5f + 3.f / 1024), 1.0f);   // 0.75 / 256 -> 1 / 256
    // The fraction 0.9999 * 256 = 255.97 rounds to 256, so texel 0 drops out entirely.
    EXPECT_EQ(v(1.4999f), 256.0f);        // weight rounds up to 1
    EXPECT_EQ(v(0.0f), 0.0f);             // clamped: both neighbours are texel 0
    EXPECT_EQ(v(100.0f), 256.0f);
    const TexView1D<float> b{t, 2, AddressMode::Border, FilterMode::Linear};
    EXPECT_EQ(b(0.0f), 0.0f);             // half of texel 0, half of the zero border
    EXPECT_EQ(b(2.0f), 128.0f);           // half of texel 1, half border
    // Centred on index 2, one past the end: that border texel has all the weight and texel 1 has
    // none.
    EXPECT_EQ(b(2.5f), 0.0f);
}

TEST(Sampling, TexelCentresReadExactlyIn2D) {
    Image<float> img(5, 4, 1, 0.f);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) img.at(x, y) = 0.1f * x + 7.3f * y;
    // At a centre both fractions are 0, so one texel has weight 1 and the others 0. That keeps the
    // last row and column exact under border too, where the next neighbour is outside.
    for (AddressMode am : kModes)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) EXPECT_EQ(img.view(am, FilterMode::Linear)(x + 0.5f, y + 0.5f), img.at(x, y));
}

TEST(Sampling, ElementReadsOfIntegersStayPointSampled) {
    // Integer element reads return the integer type, and the view is expected to ignore the linear
    // setting for them instead of blending.
    Image<unsigned char> img = ramp8(6, 2);
    for (auto [x, y] : coordinates(6, 2, 4))
        EXPECT_EQ(img.view(AddressMode::Clamp, FilterMode::Linear)(x, y),
                  img.view(AddressMode::Clamp, FilterMode::Point)(x, y));
}

// ---------------------------------------------------------------- read modes

TEST(Sampling, NormalisedReadsScaleByTheTypesMaximum) {
    // 51 / 255 and 13107 / 65535 are both exactly 0.2, so the two widths must give the same float.
    const unsigned char u8[4] = {0, 51, 128, 255};
    const unsigned short u16[3] = {0, 13107, 65535};
    const TexView1D<unsigned char, ReadMode::NormalizedFloat> v8{u8, 4};
    const TexView1D<unsigned short, ReadMode::NormalizedFloat> v16{u16, 3};
    EXPECT_EQ(v8.fetch(0), 0.0f);
    EXPECT_EQ(v8.fetch(1), 0.2f);
    EXPECT_EQ(v8.fetch(2), 128.0f / 255.0f);
    EXPECT_EQ(v8.fetch(3), 1.0f);
    EXPECT_EQ(v16.fetch(1), 0.2f);
    EXPECT_EQ(v16.fetch(2), 1.0f);
    EXPECT_EQ(v8(3.7f), 1.0f);   // point read of texel 3
    const float f[2] = {-2.5f, 1e6f};
    const TexView1D<float, ReadMode::NormalizedFloat> vf{f, 2};
    EXPECT_EQ(vf.fetch(0), -2.5f);   // floats pass unchanged
    EXPECT_EQ(vf.fetch(1), 1e6f);
}

// ---------------------------------------------------------------- one dimension

TEST(Sampling, OneDimensionalFetchReadsZeroOutsideWhateverTheMode) {
    const unsigned char d[5] = {10, 20, 30, 40, 50};
    // Fetching by index gives 0 at -1 and 5 even under clamp; the coordinate reads after this loop
    // do follow the mode.
    for (AddressMode am : kModes) {
        const TexView1D<unsigned char> v{d, 5, am, FilterMode::Point};
        EXPECT_EQ(v.fetch(-1), 0);
        EXPECT_EQ(v.fetch(5), 0);
        EXPECT_EQ(v.fetch(0), 10);
        EXPECT_EQ(v.fetch(4), 50);
    }
    const TexView1D<unsigned char> clamp{d, 5, AddressMode::Clamp, FilterMode::Point};
    const TexView1D<unsigned char> border{d, 5, AddressMode::Border, FilterMode::Point};
    EXPECT_EQ(clamp(-3.0f), 10);
    EXPECT_EQ(clamp(9.0f), 50);
    // Floor takes -0.5 to texel -1, outside; a cast towards zero would have read texel 0.
    EXPECT_EQ(border(-0.5f), 0);
    EXPECT_EQ(border(4.99f), 50);
    const TexView1D<unsigned char, ReadMode::NormalizedFloat> lin{d, 5, AddressMode::Clamp, FilterMode::Linear};
    // 1.0 lies halfway between the centres of texels 0 and 1, so the result is 15 / 255.
    EXPECT_FLOAT_EQ(lin(1.0f), (10.f / 255 + 20.f / 255) / 2);
    // The row index is ignored: with height 1 and y = 0.5 the reference gives row 0 the full
    // weight.
    auto get = [&](int i, int) { return d[i] / 255.0; };
    for (AddressMode am : kModes) {
        const TexView1D<unsigned char, ReadMode::NormalizedFloat> v{d, 5, am, FilterMode::Linear};
        // From two texels before the start to three past the end, in steps that don't line up with
        // the centres.
        for (float x = -2.f; x < 8.f; x += 0.037f)
            ASSERT_NEAR(v(x), refLinear(get, 5, 1, x, 0.5, am), 1e-6) << x;
    }
}

// ---------------------------------------------------------------- four components

TEST(Sampling, FourComponentTexelsFilterEachComponent) {
    Image<rt::Vec4u8> img(9, 4, 2, rt::Vec4u8{1, 2, 3, 4});
    std::mt19937 gen(9);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x)
            img.at(x, y) = rt::Vec4u8{static_cast<unsigned char>(gen()), static_cast<unsigned char>(gen()),
                                      static_cast<unsigned char>(gen()), 0};
    for (AddressMode am : kModes)
        for (auto [x, y] : coordinates(9, 4, 6)) {
            const rt::Vec4f r = img.view<ReadMode::NormalizedFloat>(am, FilterMode::Linear)(x, y);
            const float got[4] = {r.x, r.y, r.z, r.w};
            for (int c = 0; c < 4; ++c) {
                // Presents one component as a plain image of doubles, so the scalar reference can
                // check the four components in turn.
                auto get = [&](int i, int j) {
                    const rt::Vec4u8 t = img.at(i, j);
                    const unsigned char comp[4] = {t.x, t.y, t.z, t.w};
                    return comp[c] / 255.0;
                };
                ASSERT_NEAR(got[c], refLinear(get, 9, 4, x, y, am), 1e-6) << "component " << c;
            }
        }
    // Border: the whole texel is zero.
    const rt::Vec4u8 z = img.view(AddressMode::Border, FilterMode::Point)(-1.f, 2.f);
    // The bytes are promoted to int before the addition, so the sum can't wrap and is 0 only if
    // every component is.
    EXPECT_EQ(z.x + z.y + z.z + z.w, 0);
    const rt::Vec4u8 e = img.view(AddressMode::Clamp, FilterMode::Point)(-1.f, 2.f);
    EXPECT_EQ(e.x, img.at(0, 2).x);
    // The texels were stored with w = 0 while the padding has 4, so a read from the padding would
    // show here.
    EXPECT_EQ(e.w, 0);

    Image<rt::Vec4f> f(3, 2, 1, rt::Vec4f{9, 9, 9, 9});
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) f.at(x, y) = rt::Vec4f{float(x), float(y), float(x + y), -1.f};
    // x = 1.5 is the centre of column 1 and y = 1.0 is midway between rows 0 and 1. So x stays 1,
    // y averages 0 and 1, z averages 1 and 2, and the constant w is unchanged.
    const rt::Vec4f m = f.view(AddressMode::Clamp, FilterMode::Linear)(1.5f, 1.0f);   // halfway between rows
    EXPECT_EQ(m.x, 1.0f);
    EXPECT_EQ(m.y, 0.5f);
    EXPECT_EQ(m.z, 1.5f);
    EXPECT_EQ(m.w, -1.0f);
}

// ---------------------------------------------------------------- layouts

TEST(Sampling, InterleavedImageThroughOneComponentViewClampsOnElements) {
    // A 4 x 2 three-channel image read as 12 x 2 elements.
    Image<unsigned char> img(12, 2, 4, 0xEE);
    // Neighbouring elements of a row differ by 1, so being off by one channel changes the value.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 12; ++x) img.at(x, y) = static_cast<unsigned char>(10 * y + x);
    // Pixel p, channel c is element 3 * p + c. The view knows nothing of channels and clamps
    // single elements, so a read outside can land on another channel.
    const auto v = img.view(AddressMode::Clamp, FilterMode::Point);
    // Element -1 clamps to 0, which is channel 0 and not the channel 2 that was asked for. A
    // kernel that needs the same channel at the edge has to clamp the pixel index itself.
    EXPECT_EQ(v(-3.0f + 2, 1.5f), img.at(0, 1));    // left of pixel 0, channel 2: element 0
    EXPECT_EQ(v(12.0f + 1, 0.5f), img.at(11, 0));   // right of the last pixel, channel 1: last element
    EXPECT_EQ(v(3.0f + 1, 0.5f), img.at(4, 0));     // inside: pixel 1, channel 1
}

TEST(Sampling, EmptyViewsAndNanCoordinatesAreHarmless) {
    const float d[1] = {5.f};
    // Clamping to width - 1 would give index -1 here, so the empty size has to be handled first.
    // The pointer is valid and holds 5, which makes the expected 0 distinct from a stray read.
    const TexView2D<float> empty{d, 0, 0, 4, AddressMode::Clamp, FilterMode::Linear};
    EXPECT_EQ(empty(0.5f, 0.5f), 0.0f);
    EXPECT_EQ(empty.fetch(0, 0), 0.0f);
    const TexView2D<float> one{d, 1, 1, 4, AddressMode::Clamp, FilterMode::Linear};
    // Converting a NaN or an infinity to int is undefined in C++, so the view must deal with them
    // before the conversion.
    EXPECT_EQ(one(std::nanf(""), 0.5f), 5.0f);
    EXPECT_EQ(one(INFINITY, -INFINITY), 5.0f);
    const TexView2D<float> oneB{d, 1, 1, 4, AddressMode::Border, FilterMode::Point};
    EXPECT_EQ(oneB(std::nanf(""), std::nanf("")), 5.0f);   // a NaN coordinate reads texel 0
}

// ---------------------------------------------------------------- inside a kernel

struct kernel_resample {
    // The view is copied into the kernel but its texels are not: the memory it points to must stay
    // allocated until the launch has run.
    TexView2D<unsigned char, ReadMode::NormalizedFloat> src;
    float* dst;
    // This pitch counts floats, as the index below shows, unlike the view's pitch, which is in
    // bytes.
    int width, height, pitch;
    float dx, dy;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        // Launches cover whole blocks, so some threads lie beyond the image and would write
        // outside dst.
        if (x >= width || y >= height) return;
        // Adds no half texel, so the read falls between centres: x = 0 with dx = 0.3 blends the
        // outside texel -1 with texel 0, the latter at weight 205/256.
        dst[y * pitch + x] = src(x + dx, y + dy);
    }
};

TEST(Sampling, ViewsReadTheSameInsideALaunch) {
    const int w = 97, h = 61;
    Image<unsigned char> host = ramp8(w, h);
    // The allocator picks the device pitch, which may differ from the host image's 102 bytes; each
    // view must use its own.
    void* dev = nullptr;
    std::size_t pitch = 0;
    ASSERT_EQ(rt::mallocPitch(&dev, &pitch, w, h), Error::Success);
    ASSERT_EQ(rt::memcpy2D(dev, pitch, host.data(), host.pitch, w, h, rt::CopyKind::HostToDevice), Error::Success);
    // Normalised reads lie between 0 and 1, so a pixel the kernel failed to write stays at -1 and
    // counts as wrong.
    std::vector<float> out(w * h, -1.f);
    const TexView2D<unsigned char, ReadMode::NormalizedFloat> view{static_cast<const unsigned char*>(dev), w, h,
                                                                   pitch, AddressMode::Border, FilterMode::Linear};
    // Rounds up to whole 16 x 16 blocks: 97 x 61 needs 7 x 4 blocks, or 112 x 64 threads. The
    // kernel can write straight to the host vector because the CPU backend shares memory.
    ASSERT_EQ(rt::launch(Dim3((w + 15) / 16, (h + 15) / 16), Dim3(16, 16), nullptr,
                         kernel_resample{view, out.data(), w, h, w, 0.3f, -0.2f}),
              Error::Success);
    // The launch may still be queued, so this has to come before out is read and before dev is
    // freed.
    ASSERT_EQ(rt::deviceSynchronize(), Error::Success);
    const auto hv = host.view<ReadMode::NormalizedFloat>(AddressMode::Border, FilterMode::Linear);
    int wrong = 0;
    // Compares for exact equality, as the same read on the same texels should give the same float
    // in a kernel and on the host. Mismatches are counted, so a failure gives one number and not
    // up to 5917 messages.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) wrong += out[y * w + x] != hv(x + 0.3f, y - 0.2f);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(rt::free(dev), Error::Success);
}

}  // namespace
