// The quadrant shift and the properties of complex images: closed forms on
// odd and even sizes, explicit pitches, in-place shifts, argument checks.
#include <cmath>

#include "transformsTest.h"

using trtest::it::fftGetProperty;
using trtest::it::fftShift;

namespace {

// ---------------------------------------------------------------- fftShift

struct ShiftCase {
    // Channels are interleaved within a pixel. The count also selects the image type through
    // floatType, so it must be at least 1.
    int w, h, channels;
    // Extra row padding in bytes for each image. The in-place test has a single image and uses
    // srcExtra alone.
    int srcExtra, dstExtra;
};

void PrintTo(const ShiftCase& c, std::ostream* os) {
    *os << c.w << "x" << c.h << " c" << c.channels << " padding " << c.srcExtra << "," << c.dstExtra;
}

// Test names must be unique within a suite, and the suffix only tells whether there is padding,
// not how much. Two padded cases with equal size and channels, say 97x61c2 twice, would collide.
std::string shiftName(const ::testing::TestParamInfo<ShiftCase>& i) {
    return std::to_string(i.param.w) + "x" + std::to_string(i.param.h) + "c" + std::to_string(i.param.channels) +
           (i.param.srcExtra || i.param.dstExtra ? "_pitched" : "");
}

// Relies on the 32F types being numbered consecutively by channel count: 1 gives ZORV_32FC1
// itself, 3 gives the value two above it.
ZorvType floatType(int channels) { return static_cast<ZorvType>(ZORV_32FC1 + channels - 1); }

// Distinct values: sample s of pixel (x, y) holds 1000 y + 10 x + s.
std::vector<float> ramp(int w, int h, int ch) {
    std::vector<float> v(static_cast<std::size_t>(w) * h * ch);
    // The values stay distinct while 10 x + c is below 1000. The widest case, 97 columns with 2
    // channels, reaches 961. The largest value there, 1000 * 60 + 961 = 60961, is exact in float,
    // so results can be compared with ==.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < ch; ++c) v[(static_cast<std::size_t>(y) * w + x) * ch + c] = 1000.f * y + 10.f * x + c;
    return v;
}

// dst(x, y) = src((x + hw) mod 2hw, (y + hh) mod 2hh) inside 2hw x 2hh; an
// odd last column or row keeps what dst held.
void expectShifted(const std::vector<float>& src, const std::vector<float>& got, int w, int h, int ch,
                   unsigned char fill) {
    // Integer halves leave out an odd last column or row: w = 5 gives hw = 2 and a shifted region
    // 4 wide. A side of 1 gives a half of 0 and an empty region.
    const int hw = w / 2, hh = h / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < ch; ++c) {
                const float g = got[(static_cast<std::size_t>(y) * w + x) * ch + c];
                // This test has to come before the modulo. With w = 1 the divisor 2 * hw is 0, but
                // x >= 0 then holds for the whole image and the other branch is not entered.
                if (x >= 2 * hw || y >= 2 * hh) {
                    ASSERT_TRUE(trtest::isMarker(g, fill)) << "wrote (" << x << ", " << y << ")";
                } else {
                    // For w = 5, column 0 comes from column 2, and column 3 from (3 + 2) % 4 = 1.
                    const int sx = (x + hw) % (2 * hw), sy = (y + hh) % (2 * hh);
                    ASSERT_EQ(g, src[(static_cast<std::size_t>(sy) * w + sx) * ch + c]) << x << ", " << y;
                }
            }
}

class FftShiftSizes : public ::testing::TestWithParam<ShiftCase> {};

// Besides the moved values, this checks what must not change: the destination's row padding, its
// odd last column or row, and the source.
TEST_P(FftShiftSizes, SwapsDiagonalQuadrants) {
    const ShiftCase k = GetParam();
    ZorvImage src, dst;
    trtest::makeImage(src, k.w, k.h, floatType(k.channels), k.srcExtra);
    // The destination has to hold the kPad pattern before the call, since expectShifted recognises
    // unwritten pixels by it.
    trtest::makeImage(dst, k.w, k.h, floatType(k.channels), k.dstExtra);
    const std::vector<float> v = ramp(k.w, k.h, k.channels);
    zorvtest::put(src, v.data());
    ZorvStream stream(true);
    ASSERT_EQ(fftShift(src, dst, stream), ZORV_SUCCESS);
    // Waits for work that may still be queued on the stream before the pixels are read back.
    stream.sync();
    expectShifted(v, zorvtest::get<float>(dst), k.w, k.h, k.channels, trtest::kPad);
    EXPECT_TRUE(trtest::paddingIntact(dst));
    EXPECT_EQ(zorvtest::get<float>(src), v) << "the source changed";
}

// In place, the result is the out-of-place one.
TEST_P(FftShiftSizes, InPlaceMatchesOutOfPlace) {
    const ShiftCase k = GetParam();
    ZorvImage img;
    trtest::makeImage(img, k.w, k.h, floatType(k.channels), k.srcExtra);
    const std::vector<float> v = ramp(k.w, k.h, k.channels);
    zorvtest::put(img, v.data());
    // Counted after the image itself is allocated, so an equal count after the call means that the
    // temporary of the in-place path has been released.
    const std::size_t live = zorv::rt::liveDeviceAllocations();
    ASSERT_EQ(fftShift(img, img, ZorvStream()), ZORV_SUCCESS);
    EXPECT_EQ(zorv::rt::liveDeviceAllocations(), live);
    const std::vector<float> got = zorvtest::get<float>(img);
    // The unwritten last column or row keeps the source's own values.
    std::vector<float> expected = got;
    // expected starts as a copy of got, so it says nothing about an odd last column or row. Only
    // the even region is overwritten from v, and the loop below compares the rest with v directly.
    const int hw = k.w / 2, hh = k.h / 2;
    for (int y = 0; y < 2 * hh; ++y)
        for (int x = 0; x < 2 * hw; ++x)
            for (int c = 0; c < k.channels; ++c)
                expected[(static_cast<std::size_t>(y) * k.w + x) * k.channels + c] =
                    v[(static_cast<std::size_t>((y + hh) % (2 * hh)) * k.w + (x + hw) % (2 * hw)) * k.channels + c];
    for (std::size_t i = 0; i < got.size(); ++i) {
        // Turns the flat float index back into a pixel position. With 2 channels and w = 4, i = 13
        // is pixel 6, that is x = 2, y = 1.
        const int x = static_cast<int>(i / k.channels) % k.w, y = static_cast<int>(i / k.channels) / k.w;
        if (x >= 2 * hw || y >= 2 * hh) {
            ASSERT_EQ(got[i], v[i]);
        } else {
            ASSERT_EQ(got[i], expected[i]);
        }
    }
}

// Each shape runs through both tests above. In 1x1 and 1x6 the half width is 0, so nothing may
// move, even though 1x6 has an even height.
INSTANTIATE_TEST_SUITE_P(Shapes, FftShiftSizes,
                         ::testing::Values(ShiftCase{4, 4, 1, 0, 0}, ShiftCase{5, 4, 1, 0, 0},
                                           ShiftCase{4, 5, 2, 0, 0}, ShiftCase{5, 5, 3, 0, 0},
                                           ShiftCase{17, 3, 2, 0, 0}, ShiftCase{1, 1, 1, 0, 0},
                                           ShiftCase{1, 6, 2, 0, 0}, ShiftCase{97, 61, 2, 12, 40},
                                           ShiftCase{16, 8, 1, 0, 20}),
                         shiftName);

// Twice restores the image because each side is even: (x + 2 + 2) % 4 = x. With an odd side, the
// freshly created destinations would have a last column or row that the shift does not write.
TEST(FftShift, FourByFourMovesCornersAndTwiceRestores) {
    ZorvImage src, once, twice;
    trtest::makeImage(src, 4, 4, ZORV_32FC1);
    const std::vector<float> v = ramp(4, 4, 1);
    zorvtest::put(src, v.data());
    ASSERT_EQ(fftShift(src, once, ZorvStream()), ZORV_SUCCESS);
    ASSERT_EQ(once.type(), ZORV_32FC1);
    const std::vector<float> o = zorvtest::get<float>(once);
    EXPECT_EQ(o[2 * 4 + 2], v[0]);           // (0, 0) -> (2, 2)
    EXPECT_EQ(o[1 * 4 + 1], v[3 * 4 + 3]);   // (3, 3) -> (1, 1)
    ASSERT_EQ(fftShift(once, twice, ZorvStream()), ZORV_SUCCESS);
    EXPECT_EQ(zorvtest::get<float>(twice), v);
}

// A 32-bit integer source is accepted here, whereas ArgumentChecks has 8-bit data refused. The
// created image must keep the integer type and not become float.
TEST(FftShift, CreatesTheDestinationWithTheSourceType) {
    ZorvImage src(6, 4, ZORV_32SC3), dst;
    ASSERT_EQ(fftShift(src, dst, ZorvStream()), ZORV_SUCCESS);
    EXPECT_EQ(dst.type(), ZORV_32SC3);
    EXPECT_EQ(dst.size().width, 6);
    EXPECT_EQ(dst.size().height, 4);
}

TEST(FftShift, ArgumentChecks) {
    ZorvImage empty, dst;
    EXPECT_EQ(fftShift(empty, dst, ZorvStream()), ZORV_IMAGE_NOT_INITIALIZED);
    ZorvImage bytes(4, 4, ZORV_8UC1);
    // Only the depth is wrong here. The refusal has to come before the destination is created,
    // which the next check confirms.
    EXPECT_EQ(fftShift(bytes, dst, ZorvStream()), ZORV_DEPTH_NOT_SUPPORTED_ERROR);
    EXPECT_FALSE(dst.isInitialized());
    ZorvImage src(4, 4, ZORV_32FC2);
    // Each entry departs from the source in one respect (width, height, channels or depth), so
    // each check is exercised alone. They share one status.
    const struct {
        int w, h;
        ZorvType t;
    } wrong[] = {{5, 4, ZORV_32FC2}, {4, 3, ZORV_32FC2}, {4, 4, ZORV_32FC1}, {4, 4, ZORV_64FC2}, {4, 4, ZORV_16UC2}};
    for (const auto& k : wrong) {
        ZorvImage d(k.w, k.h, k.t);
        EXPECT_EQ(fftShift(src, d, ZorvStream()), ZORV_NOT_SUPPORTED_MODE_ERROR) << k.t;
    }
    EXPECT_EQ(zorv_fftshift2_32f(nullptr, src.ptr<Zorv32f>(), 4, 4, src.pitch(), 2, nullptr), ZORV_NULL_POINTER_ERROR);
    // A row takes 4 pixels * 2 channels * 4 bytes = 32 bytes, so a pitch of 31 is one byte short.
    EXPECT_EQ(zorv_fftshift2_32f(src.ptr<Zorv32f>(), src.ptr<Zorv32f>(), 4, 4, 31, 2, nullptr),
              ZORV_INVALID_ARG_ERROR);
}

TEST(FftShift, FailedCopyIsReported) {
    ZorvImage src(6, 4, ZORV_32FC1), dst(6, 4, ZORV_32FC1);
    // An out-of-place shift makes one copy per quadrant. skip lets that many copies succeed first,
    // so each of the four is made to fail in turn.
    for (int skip = 0; skip < 4; ++skip) {
        zorv::rt::injectFault(zorv::rt::Fault::Copy, skip);
        EXPECT_EQ(fftShift(src, dst, ZorvStream()), ZORV_MEMCPY_D2D_ERROR) << "copy " << skip;
        // False means that the fault has been used up, so the error above came from the injected
        // copy failure.
        EXPECT_FALSE(zorv::rt::faultHit(zorv::rt::Fault::Copy));
    }
    // In place: the temporary is released when its copy fails.
    const std::size_t live = zorv::rt::liveDeviceAllocations();
    zorv::rt::injectFault(zorv::rt::Fault::Copy);
    // Source and destination are the same image, which takes the path through a temporary. The
    // first copy is the one that fails.
    EXPECT_EQ(fftShift(src, src, ZorvStream()), ZORV_MEMCPY_D2D_ERROR);
    EXPECT_EQ(zorv::rt::liveDeviceAllocations(), live);
    // The image already exists, so the allocation that fails here is the temporary's.
    zorv::rt::injectFault(zorv::rt::Fault::Alloc);
    EXPECT_EQ(fftShift(src, src, ZorvStream()), ZORV_MEM_ALLOC_ERR);
    // Disarms a fault that was not reached, which would otherwise strike a later test.
    zorv::rt::clearFaults();
}

// ---------------------------------------------------------------- fftGetProperty

struct PropCase {
    ZorvFFTProp prop;
    // Also becomes the test's name suffix, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
};

// Closed forms in double; the kernel's float error is bounded per property:
// re^2 + im^2 rounds three times and the square root once (each at most half
// a unit of float rounding, relative), the scale by 1 / H twice more; atan2f
// is within 2 units; real and imaginary parts are copied exactly and scaled
// with two roundings.
double expected(ZorvFFTProp p, double re, double im, double h) {
    // The scaled forms divide by the height alone, not by the number of pixels: (3, 4) with h = 2
    // has magnitude 5 and scaled magnitude 2.5.
    switch (p) {
        case ZORV_FFT_MAGNITUDE: return std::hypot(re, im);
        case ZORV_FFT_SCALED_MAGNITUDE: return std::hypot(re, im) / h;
        case ZORV_FFT_PHASE: return std::atan2(im, re);
        case ZORV_FFT_SCALED_PHASE: return std::atan2(im, re) / h;
        case ZORV_FFT_REAL: return re;
        case ZORV_FFT_SCALED_REAL: return re / h;
        case ZORV_FFT_IMAGINARY: return im;
        case ZORV_FFT_SCALED_IMAGINARY: return im / h;
    }
    // Reached only for a value without a case above. A property added to the suite needs its own
    // case, or it would be compared with 0.
    return 0;
}

double relTolerance(ZorvFFTProp p) {
    switch (p) {
        case ZORV_FFT_MAGNITUDE: return 2 * trtest::kEps;
        case ZORV_FFT_SCALED_MAGNITUDE: return 3 * trtest::kEps;
        case ZORV_FFT_PHASE: return 2 * trtest::kEps;
        case ZORV_FFT_SCALED_PHASE: return 3 * trtest::kEps;
        // A tolerance of 0 makes ASSERT_NEAR demand equality, as these parts are plain copies.
        case ZORV_FFT_REAL: case ZORV_FFT_IMAGINARY: return 0;
        // Covers the scaled real and imaginary parts: two roundings of half a unit each make one
        // unit, with half a unit to spare. A new property would fall in here too.
        default: return 1.5 * trtest::kEps;
    }
}

void PrintTo(const PropCase& c, std::ostream* os) { *os << c.name; }

class FftProperties : public ::testing::TestWithParam<PropCase> {};

TEST_P(FftProperties, MatchClosedForms) {
    const ZorvFFTProp p = GetParam().prop;
    // Both sizes have an odd width, and even the smaller has 51 pixels, enough to hold the seven
    // special values.
    for (const auto& sz : {std::pair<int, int>{17, 3}, std::pair<int, int>{97, 61}}) {
        const int w = sz.first, h = sz.second;
        ZorvImage src, dst;
        trtest::makeImage(src, w, h, ZORV_32FC2, 24);
        trtest::makeImage(dst, w, h, ZORV_32FC1, 12);
        std::vector<float> v = zorvtest::randomSamples<float>(static_cast<std::size_t>(w) * h * 2, -500.0, 500.0, 3);
        // The axes, the origin and signed zeros.
        const float special[][2] = {{0.f, 0.f}, {-0.f, 0.f}, {3.f, 0.f}, {-3.f, 0.f}, {0.f, 2.f}, {0.f, -2.f},
                                    {-1.f, -0.f}};
        // Overwrites the first seven pixels. The sign of a zero matters for the phase: (-1, -0)
        // gives -pi where (-1, +0) would give +pi, a difference far beyond the tolerance.
        for (std::size_t i = 0; i < sizeof(special) / sizeof(special[0]); ++i) {
            v[2 * i] = special[i][0];
            v[2 * i + 1] = special[i][1];
        }
        zorvtest::put(src, v.data());
        ZorvStream stream(true);
        ASSERT_EQ(fftGetProperty(src, dst, p, stream), ZORV_SUCCESS);
        stream.sync();
        const std::vector<float> got = zorvtest::get<float>(dst);
        for (std::size_t i = 0; i < got.size(); ++i) {
            // The float inputs convert to double exactly, signed zeros included, so the reference
            // starts from the same numbers as the kernel.
            const double want = expected(p, v[2 * i], v[2 * i + 1], h);
            // The tolerance is relative, so where the closed form is 0, as for the magnitude at
            // the origin, the result must be exactly 0.
            ASSERT_NEAR(got[i], want, relTolerance(p) * std::fabs(want)) << "value " << i << " of " << w << "x" << h;
        }
        EXPECT_TRUE(trtest::paddingIntact(dst));
    }
}

INSTANTIATE_TEST_SUITE_P(All, FftProperties,
                         ::testing::Values(PropCase{ZORV_FFT_MAGNITUDE, "Magnitude"},
                                           PropCase{ZORV_FFT_SCALED_MAGNITUDE, "ScaledMagnitude"},
                                           PropCase{ZORV_FFT_PHASE, "Phase"},
                                           PropCase{ZORV_FFT_SCALED_PHASE, "ScaledPhase"},
                                           PropCase{ZORV_FFT_REAL, "Real"},
                                           PropCase{ZORV_FFT_SCALED_REAL, "ScaledReal"},
                                           PropCase{ZORV_FFT_IMAGINARY, "Imaginary"},
                                           PropCase{ZORV_FFT_SCALED_IMAGINARY, "ScaledImaginary"}),
                         [](const ::testing::TestParamInfo<PropCase>& i) { return std::string(i.param.name); });

// The chain fft2 then fftGetProperty: the real parts, and those divided by
// the height.
TEST(FftGetProperty, RealPartsOfATransform) {
    const int w = 17, h = 3;
    ZorvImage src, spec, re, scaled;
    trtest::makeImage(src, w, h, ZORV_8UC1);
    const std::vector<Zorv8u> px = trtest::randomBytes(w * h, 11);
    zorvtest::put(src, px.data());
    ASSERT_EQ(trtest::it::fft2(src, spec, ZorvStream()), ZORV_SUCCESS);
    ASSERT_EQ(fftGetProperty(spec, re, ZORV_FFT_REAL, ZorvStream()), ZORV_SUCCESS);
    ASSERT_EQ(fftGetProperty(spec, scaled, ZORV_FFT_SCALED_REAL, ZorvStream()), ZORV_SUCCESS);
    EXPECT_EQ(re.type(), ZORV_32FC1);
    const std::vector<float> s = zorvtest::get<float>(spec), r = zorvtest::get<float>(re),
                             q = zorvtest::get<float>(scaled);
    for (int i = 0; i < w * h; ++i) {
        EXPECT_EQ(r[i], s[2 * i]);
        // The reciprocal is formed in float first and then multiplied. Writing s / h would round
        // once instead of twice and could differ in the last bit, failing the exact comparison.
        EXPECT_EQ(q[i], s[2 * i] * (1.0f / h));
    }
}

// A property outside the enumeration is refused before the destination is
// created or written, by the lower level too.
TEST(FftGetProperty, UnknownPropertyIsRefused) {
    ZorvImage src(5, 3, ZORV_32FC2), kept(5, 3, ZORV_32FC1);
    for (int p : {8, -1, 1000}) {
        // Declared inside the loop so that each value meets an uninitialised destination.
        ZorvImage dst;
        EXPECT_EQ(fftGetProperty(src, dst, static_cast<ZorvFFTProp>(p), ZorvStream()), ZORV_NOT_SUPPORTED_MODE_ERROR)
            << p;
        EXPECT_FALSE(dst.isInitialized()) << p;
        EXPECT_EQ(fftGetProperty(src, kept, static_cast<ZorvFFTProp>(p), ZorvStream()), ZORV_NOT_SUPPORTED_MODE_ERROR)
            << p;
        // Pointers, sizes and pitches are all valid here, so only the property can cause the
        // refusal.
        EXPECT_EQ(zorv_get_fft_property(src.ptr<float>(), kept.ptr<float>(), 5, 3, src.pitch(), kept.pitch(),
                                        static_cast<ZorvFFTProp>(p), nullptr),
                  ZORV_NOT_SUPPORTED_MODE_ERROR)
            << p;
    }
    // kept goes through both levels for each of the three values, so this one pass at the end
    // covers all six calls.
    for (float x : zorvtest::get<float>(kept)) ASSERT_TRUE(trtest::isMarker(x, 0xCD)) << "a fresh buffer was written";
}

// Complex values are floats: a 32-bit integer source is no complex image,
// and a 32-bit integer image no destination for float properties.
TEST(FftGetProperty, IntegerImagesRefused) {
    ZorvImage ints(4, 4, ZORV_32SC2), none;
    EXPECT_EQ(fftGetProperty(ints, none, ZORV_FFT_REAL, ZorvStream()), ZORV_DEPTH_NOT_SUPPORTED_ERROR);
    EXPECT_FALSE(none.isInitialized());
    // intOut matches in size, channel count and bytes per pixel. Only its integer depth is wrong,
    // so a check on element size alone would let it through.
    ZorvImage src(4, 4, ZORV_32FC2), intOut(4, 4, ZORV_32SC1);
    EXPECT_EQ(fftGetProperty(src, intOut, ZORV_FFT_REAL, ZorvStream()), ZORV_NOT_SUPPORTED_MODE_ERROR);
    // The fill byte 0xCD repeated over four bytes: the refused call has written nothing.
    for (Zorv32s v : zorvtest::get<Zorv32s>(intOut)) ASSERT_EQ(v, static_cast<Zorv32s>(0xCDCDCDCD));
}

TEST(FftGetProperty, ArgumentChecks) {
    ZorvImage empty, dst;
    EXPECT_EQ(fftGetProperty(empty, dst, ZORV_FFT_REAL, ZorvStream()), ZORV_IMAGE_NOT_INITIALIZED);
    ZorvImage bytes(4, 4, ZORV_8UC2);
    EXPECT_EQ(fftGetProperty(bytes, dst, ZORV_FFT_REAL, ZorvStream()), ZORV_DEPTH_NOT_SUPPORTED_ERROR);
    // Right depth but one channel, so the check on the channel count is what answers.
    ZorvImage one(4, 4, ZORV_32FC1);
    EXPECT_EQ(fftGetProperty(one, dst, ZORV_FFT_REAL, ZorvStream()), ZORV_CHANNEL_NOT_SUPPORTED_ERROR);
    EXPECT_FALSE(dst.isInitialized());
    ZorvImage src(4, 4, ZORV_32FC2);
    // One departure per entry from the 4x4 single-channel float image that is required: width,
    // height, channels, depth.
    const struct {
        int w, h;
        ZorvType t;
    } wrong[] = {{5, 4, ZORV_32FC1}, {4, 5, ZORV_32FC1}, {4, 4, ZORV_32FC2}, {4, 4, ZORV_16UC1}};
    for (const auto& k : wrong) {
        ZorvImage d(k.w, k.h, k.t);
        EXPECT_EQ(fftGetProperty(src, d, ZORV_FFT_MAGNITUDE, ZorvStream()), ZORV_NOT_SUPPORTED_MODE_ERROR) << k.t;
    }
    EXPECT_EQ(zorv_get_fft_property(src.ptr<float>(), nullptr, 4, 4, src.pitch(), 64, ZORV_FFT_REAL, nullptr),
              ZORV_NULL_POINTER_ERROR);
    // A complex row takes 4 * 2 * 4 = 32 bytes, so 31 is too short, while the destination pitch of
    // 64 easily holds its 16 bytes.
    EXPECT_EQ(zorv_get_fft_property(src.ptr<float>(), src.ptr<float>(), 4, 4, 31, 64, ZORV_FFT_REAL, nullptr),
              ZORV_INVALID_ARG_ERROR);
}

}  // namespace
