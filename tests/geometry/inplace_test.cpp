// Every filtering, geometry and transform operation that takes a source and
// a destination, called with one image as both: either the result equals the
// out-of-place call into a copy of the source, or the call is refused with
// ZORV_INPLACE_OP_NOT_SUPPORTED and the image is left as it was.
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/zorvTest.h"
#include "zorvgt.h"
#include "zorvif.h"
#include "zorvInternals.h"
#include "zorvit.h"

namespace gt = zorv::geometryTransforms;
namespace imf = zorv::imageFiltering;
namespace it = zorv::imageTransforms;

namespace {

// Runs a table of operations against one fixed contract for shared images. Each InPlaceCase pairs
// an operation, wrapped in a lambda, with an image type, a size and the expected outcome. The
// parameterised test builds a random source, passes one copy of it as both arguments, and then
// judges the status and the samples according to that outcome. The wrappers share one filter,
// matrix, region and centre, so changing one of these affects several cases. A separate test at
// the end covers two outputs of a single call being the same image.
enum class InPlace { SameResult, Refused };

using Op = std::function<ZorvStatus(const ZorvImage& src, ZorvImage& dst, const ZorvStream& s)>;

// One row of the table. The op must hand its src and dst straight on to the operation, because the
// test passes the same object for both and a copy made in between would hide the sharing.
struct InPlaceCase {
    // Becomes part of the GoogleTest test name, so it must be unique in the table and hold only
    // letters and digits.
    const char* name;
    ZorvType type;
    int width, height;
    InPlace expected;
    Op op;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in its messages;
// without it the struct would be shown as raw bytes.
void PrintTo(const InPlaceCase& c, std::ostream* os) { *os << c.name; }

// An image with an explicit pitch 24 bytes past the row, holding random
// samples (floats in [0, 1), so that every value is an ordinary number).
ZorvImage randomImage(ZorvType t, int w, int h, unsigned seed) {
    int depth = 0, channels = 0;
    zorv::getParameters(t, depth, channels);
    // getParameters reports signed integer depths as negative numbers, so the sign is dropped
    // before any size is computed.
    const int bits = depth < 0 ? -depth : depth;
    ZorvImage img;
    // For 17 x 13 ZORV_16UC3 the row is 17 * 3 * 16 / 8 = 102 bytes and the pitch 126. EXPECT is
    // used because GoogleTest's ASSERT macros cannot return from a function that has a result.
    EXPECT_EQ(ZORV_SUCCESS, img.create(w, h, w * channels * bits / 8 + 24, depth, channels));
    const std::size_t n = static_cast<std::size_t>(w) * h * channels;
    // A float type missing from this list would fall into the byte branch below and get arbitrary
    // bit patterns, NaN and infinities included.
    if (t == ZORV_32FC1 || t == ZORV_32FC2 || t == ZORV_32FC3) {
        const std::vector<float> v = zorvtest::randomSamples<float>(n, 0.0, 1.0, seed);
        zorvtest::put(img, v.data());
    } else {
        std::mt19937 gen(seed);
        // Holds tightly packed rows without the pitch padding: 17 * 13 * 3 * 16 / 8 = 1326 bytes
        // for the 16UC3 example.
        std::vector<unsigned char> v(n * bits / 8);
        for (auto& b : v) b = static_cast<unsigned char>(gen());
        zorvtest::put(img, v.data());
    }
    return img;
}

// Size and type are compared first, then the samples byte for byte, so floats must match in every
// bit and no tolerance applies. The pitch is not compared.
bool sameImage(const ZorvImage& a, const ZorvImage& b) {
    return a.width() == b.width() && a.height() == b.height() && a.type() == b.type() &&
           zorvtest::get<unsigned char>(a) == zorvtest::get<unsigned char>(b);
}

// A shift by (2, 1). The last row 0 0 1 lets the same matrix serve the affine and the perspective
// forms. It is not const because the warps take a pointer to non-const rows.
Zorv64f kShift[3][3] = {{1, 0, 2}, {0, 1, 1}, {0, 0, 1}};
// The filter is built on the first call, inside a running test, rather than during static
// initialisation, and the reference stays valid for later cases.
const ZorvFilter& blur() {
    static const ZorvFilter f = ZorvSpecialFilters::average(ZorvSize(3, 3));
    return f;
}

class InPlaceTable : public ::testing::TestWithParam<InPlaceCase> {};

TEST_P(InPlaceTable, EqualsOutOfPlaceOrIsRefused) {
    const InPlaceCase& c = GetParam();
    ZorvStream stream(true);
    const ZorvImage src = randomImage(c.type, c.width, c.height, 7);
    // Must own its pixels: src is both the unchanged reference for a refusal and the input of the
    // separate call made after img has been written.
    ZorvImage img(src);
    const ZorvStatus st = c.op(img, img, stream);
    // Wait for queued work, since the comparisons below read the samples.
    stream.sync();
    if (c.expected == InPlace::Refused) {
        EXPECT_EQ(ZORV_INPLACE_OP_NOT_SUPPORTED, st);
        EXPECT_TRUE(sameImage(src, img)) << "the image was changed";
        // Refused cases end here, so their out-of-place call is not made.
        return;
    }
    // Starting from a copy of src, rather than an empty image, gives the region operations an
    // allocated destination whose untouched pixels match those left in img.
    ZorvImage out(src);
    // Without a successful reference there is nothing to compare, so this one stops the test,
    // while the checks on the in-place call are both reported.
    ASSERT_EQ(ZORV_SUCCESS, c.op(src, out, stream));
    stream.sync();
    EXPECT_EQ(ZORV_SUCCESS, st);
    EXPECT_TRUE(sameImage(out, img)) << "in place differs from out of place";
}

// Lies strictly inside the 17 x 13 images, so the region cases also compare pixels outside it.
const ZorvRect kRoi(2, 1, 11, 9);
const ZorvPoint2D<int> kCentre(4, 3);

// The transpose case is square so that its result fits the source's own size and only the sharing
// can cause the refusal. The odd sides 17 and 13 mean fftShift cannot work by swapping equal
// quadrants.
INSTANTIATE_TEST_SUITE_P(
    Operations, InPlaceTable,
    ::testing::Values(
        // filtering
        InPlaceCase{"imageFilter", ZORV_16UC3, 17, 13, InPlace::Refused,
                    [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) {
                        return imf::imageFilter(s, d, blur(), st);
                    }},
        InPlaceCase{"imageFilterRegion", ZORV_8UC1, 17, 13, InPlace::Refused,
                    [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) {
                        // Giving a region does not make imageFilter accept a shared image, unlike
                        // the min, max, median and mode filters below.
                        return imf::imageFilter(s, d, kRoi, blur(), true, st);
                    }},
        InPlaceCase{"imageGradientsX", ZORV_32FC1, 17, 13, InPlace::Refused,
                    [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) {
                        // A separate, empty second output, so only the X gradient shares the
                        // source; the next case swaps the roles.
                        ZorvImage y;
                        return imf::imageGradients(s, d, y, ZORV_GRADIENT_SOBEL_3x3, st);
                    }},
        InPlaceCase{"imageGradientsY", ZORV_32FC3, 17, 13, InPlace::Refused,
                    [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) {
                        ZorvImage x;
                        return imf::imageGradients(s, x, d, ZORV_GRADIENT_CENTRAL_DIFFERENCE, st);
                    }},
        InPlaceCase{"minFilter", ZORV_8UC3, 17, 13, InPlace::SameResult,
                    [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) {
                        return imf::minFilter(s, d, kRoi, ZorvSize(5, 3), st);
                    }},
        InPlaceCase{"maxFilter", ZORV_8UC1, 17, 13, InPlace::SameResult,
                    [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) {
                        return imf::maxFilter(s, d, kRoi, ZorvSize(4, 6), st);
                    }},
        InPlaceCase{"medianFilter", ZORV_8UC3, 17, 13, InPlace::SameResult,
                    [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) {
                        return imf::medianFilter(s, d, kRoi, ZorvSize(5, 5), st);
                    }},
        InPlaceCase{"modeFilter", ZORV_8UC1, 17, 13, InPlace::SameResult,
                    [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) {
                        return imf::modeFilter(s, d, kRoi, ZorvSize(3, 3), st);
                    }},
        InPlaceCase{"underwaterFilter", ZORV_8UC3, 17, 13, InPlace::SameResult,
                    [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) {
                        return imf::underwaterFilter(s, d, ZorvEnhancementParams(false, 0, 0.0), st);
                    }},
        // geometry
        InPlaceCase{"crop", ZORV_8UC3, 17, 13, InPlace::Refused,
                    [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) {
                        return gt::crop(s, d, 1, 2, 3, 4, st);
                    }},
        InPlaceCase{"flipImage", ZORV_16UC1, 17, 13, InPlace::Refused,
                    [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) {
                        return gt::flipImage(s, d, ZORV_FLIP_BOTH_DIRECTIONS, st);
                    }},
        InPlaceCase{"resize", ZORV_32FC3, 17, 13, InPlace::Refused,
                    [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) {
                        // Both sizes are equal here, where resize between separate images is a
                        // plain copy; sharing is still refused.
                        return gt::resize(s, d, ZORV_INTER_LINEAR, st);
                    }},
        InPlaceCase{"transpose", ZORV_8UC1, 13, 13, InPlace::Refused,
                    [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) { return gt::transpose(s, d, st); }},
        InPlaceCase{"warpAffine", ZORV_8UC3, 17, 13, InPlace::Refused,
                    [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) {
                        return gt::warpAffine(s, d, kShift, ZORV_INTER_NEAREST, st);
                    }},
        InPlaceCase{"warpAffineBack", ZORV_16UC3, 17, 13, InPlace::Refused,
                    [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) {
                        return gt::warpAffineBack(s, d, kShift, ZORV_INTER_LINEAR, st);
                    }},
        InPlaceCase{"warpPerspective", ZORV_32FC1, 17, 13, InPlace::Refused,
                    [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) {
                        return gt::warpPerspective(s, d, kShift, ZORV_INTER_CUBIC, st);
                    }},
        InPlaceCase{"warpPerspectiveBack", ZORV_8UC1, 17, 13, InPlace::Refused,
                    [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) {
                        return gt::warpPerspectiveBack(s, d, kShift, ZORV_INTER_LINEAR, st);
                    }},
        InPlaceCase{"rotate", ZORV_8UC3, 17, 13, InPlace::Refused,
                    [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) {
                        return gt::rotate(s, d, 30.f, kCentre, st);
                    }},
        InPlaceCase{"rotateRegion", ZORV_16UC1, 17, 13, InPlace::SameResult,
                    [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) {
                        // The overload with a region accepts a shared image, while the one above
                        // without a region refuses it.
                        return gt::rotate(s, d, 30.f, kCentre, kRoi, st);
                    }},
        InPlaceCase{"rotateRegion3", ZORV_32FC3, 17, 13, InPlace::SameResult,
                    [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) {
                        return gt::rotate(s, d, -75.f, kCentre, kRoi, st);
                    }},
        InPlaceCase{"rotateNoCrop", ZORV_32FC1, 17, 13, InPlace::Refused,
                    [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) {
                        return gt::rotateNoCrop(s, d, 30.f, st);
                    }},
        InPlaceCase{"taper", ZORV_8UC1, 17, 13, InPlace::Refused,
                    [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) {
                        return gt::taper(s, d, 2, 3, 1, 4, st);
                    }},
        // transforms
        InPlaceCase{"fft2", ZORV_8UC1, 17, 13, InPlace::Refused,
                    [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) { return it::fft2(s, d, st); }},
        InPlaceCase{"fftShift", ZORV_32FC2, 17, 13, InPlace::SameResult,
                    [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) { return it::fftShift(s, d, st); }},
        InPlaceCase{"fftGetProperty", ZORV_32FC2, 17, 13, InPlace::Refused,
                    [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) {
                        return it::fftGetProperty(s, d, ZORV_FFT_PHASE, st);
                    }},
        InPlaceCase{"haarFwdApprox", ZORV_8UC3, 18, 14, InPlace::Refused,
                    [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) {
                        // Only the first output is the source; the next case shares the last one
                        // instead, so the check is exercised at both ends of the output list.
                        ZorvImage x, y, xy;
                        return it::haarFwd(s, d, x, y, xy, st);
                    }},
        InPlaceCase{"haarFwdDetailXY", ZORV_8UC1, 18, 14, InPlace::Refused,
                    [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) {
                        ZorvImage a, x, y;
                        return it::haarFwd(s, a, x, y, d, st);
                    }},
        InPlaceCase{"haarInv", ZORV_8UC1, 9, 7, InPlace::Refused,
                    [](const ZorvImage& s, ZorvImage& d, const ZorvStream& st) {
                        // All four inputs are the same image, so the destination coincides with
                        // each of them.
                        return it::haarInv(s, s, s, s, d, st);
                    }}),
    [](const ::testing::TestParamInfo<InPlaceCase>& i) { return std::string(i.param.name); });

// Two outputs of one call that are one image would lose a result.
TEST(InPlaceOutputs, SharedOutputsAreRefused) {
    ZorvStream stream(true);
    const ZorvImage src = randomImage(ZORV_8UC1, 18, 14, 3);
    ZorvImage a, b, c;
    EXPECT_EQ(ZORV_INPLACE_OP_NOT_SUPPORTED, it::haarFwd(src, a, b, a, c, stream));
    // The refusal must come before any output is allocated; the next call also relies on a still
    // being empty.
    EXPECT_FALSE(a.isInitialized());
    EXPECT_EQ(ZORV_INPLACE_OP_NOT_SUPPORTED, imf::imageGradients(src, a, a, ZORV_GRADIENT_SOBEL_3x3, stream));
    EXPECT_FALSE(a.isInitialized());
}

}  // namespace
