// Corner detection: the CPU backend's one-pass candidates (gradients, window
// sums, responses and cell scan per band of cells) against the generic
// gradient, response and cell kernels: the whole sorted candidate array and
// the count, over every measure, block sizes on both sides of the largest
// exact one, odd sizes, an explicit pitch, regions that reach past the
// image, flat and textured scenes, and regions whose bands of cells are
// spread over the workers.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "identical.h"
#include "zorvcv.h"

namespace {

using namespace identical;
using Point = ZorvPointValue2D<float, float>;

enum class Scene { Textured, Noise, Flat };

// One row of the test table. roi may reach past the image or miss it altogether, because the rows
// are meant to cover both. name becomes the suffix of the test's name, so it must be unique and
// hold only letters, digits or underscores.
struct CornerCase {
    const char* name;
    int width, height, pitch;   // pitch 0: the allocator's
    ZorvRect roi;
    ZorvFeaturesAlgorithm algo;
    int blockSize;
    Scene scene;
};
// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the struct's raw bytes.
void PrintTo(const CornerCase& c, std::ostream* os) { *os << c.name; }

constexpr ZorvFeaturesAlgorithm kKlt = ZORV_FEATURES_KLT, kHarris = ZORV_FEATURES_HARRIS,
                                kOlvane = ZORV_FEATURES_HARRIS_OLVANE;
// regionOutsideTheImage ends at x = -50 + 35 = -15 and y = -40 + 29 = -11, so it shares no pixel
// with the image. regionNearIntMax ends at INT_MAX - 10, so its right edge still fits an int.
const CornerCase kCornerCases[] = {
    {"textured97x61", 97, 61, 0, ZorvRect(0, 0, 97, 61), kKlt, 3, Scene::Textured},
    {"regionWithPitch", 97, 61, 160, ZorvRect(13, 7, 45, 33), kKlt, 3, Scene::Textured},
    {"harris17x3", 17, 3, 0, ZorvRect(0, 0, 17, 3), kHarris, 3, Scene::Noise},
    {"olvane3x17", 3, 17, 0, ZorvRect(0, 0, 3, 17), kOlvane, 5, Scene::Noise},
    {"single1x1", 1, 1, 0, ZorvRect(0, 0, 1, 1), kKlt, 3, Scene::Noise},
    {"wide641x37", 641, 37, 0, ZorvRect(0, 0, 641, 37), kKlt, 3, Scene::Textured},
    {"harrisPastTheEdge", 97, 61, 0, ZorvRect(80, 50, 30, 20), kHarris, 3, Scene::Textured},
    {"regionAroundTheImage", 20, 15, 0, ZorvRect(-3, -2, 40, 30), kKlt, 3, Scene::Textured},
    {"regionOutsideTheImage", 40, 30, 0, ZorvRect(-50, -40, 35, 29), kKlt, 3, Scene::Noise},
    {"regionNearIntMax", 40, 30, 0, ZorvRect(INT_MAX - 40, 3, 30, 20), kKlt, 3, Scene::Noise},
    {"block0", 61, 47, 0, ZorvRect(0, 0, 61, 47), kKlt, 0, Scene::Noise},
    {"block1", 61, 47, 0, ZorvRect(0, 0, 61, 47), kHarris, 1, Scene::Noise},
    {"block4", 61, 47, 0, ZorvRect(0, 0, 61, 47), kOlvane, 4, Scene::Textured},
    {"block15LargestExact", 61, 47, 0, ZorvRect(0, 0, 61, 47), kKlt, 15, Scene::Noise},
    {"block16Generic", 61, 47, 0, ZorvRect(0, 0, 61, 47), kKlt, 16, Scene::Noise},
    {"block31Generic", 61, 47, 0, ZorvRect(0, 0, 61, 47), kHarris, 31, Scene::Textured},
    {"flat", 50, 36, 0, ZorvRect(0, 0, 50, 36), kKlt, 3, Scene::Flat},
    {"width8", 97, 61, 0, ZorvRect(5, 5, 8, 40), kKlt, 3, Scene::Textured},
    // Large enough for the bands of cells to be spread over the workers.
    {"bands640x480", 640, 480, 0, ZorvRect(0, 0, 640, 480), kKlt, 3, Scene::Textured},
    {"bandsHarrisPitch", 641, 483, 704, ZorvRect(2, 1, 639, 481), kHarris, 5, Scene::Textured},
};

// Smoothed noise with bright rectangles (corners of every strength), pure
// noise, or one grey level.
std::vector<Zorv8u> scene(int w, int h, Scene kind, unsigned seed) {
    // The cast comes first so that the product is computed in std::size_t, not int.
    const std::size_t n = static_cast<std::size_t>(w) * h;
    if (kind == Scene::Flat) return std::vector<Zorv8u>(n, 90);
    std::vector<Zorv8u> v = zorvtest::randomSamples<Zorv8u>(n, 0, 256, seed);
    if (kind == Scene::Noise) return v;
    // Works in place on the samples as one long run: v[i - 1] is already smoothed when v[i] is
    // computed, and the end of one row blends into the start of the next. The first and last
    // samples keep their values, and i + 1 < n leaves a one-pixel image alone.
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 1; i + 1 < n; ++i) v[i] = static_cast<Zorv8u>((v[i - 1] + 2 * v[i] + v[i + 1]) / 4);
    // For 97x61, r = 3 starts at (111 % 97, 69 % 61) = (14, 8) and covers 16x12 pixels. Rectangles
    // are cut at the right and bottom edges, and none is drawn when w < 6 or h < 5.
    for (int r = 0; r < 6; ++r) {
        const int x0 = (r * 37) % w, y0 = (r * 23) % h;
        for (int y = y0; y < y0 + h / 5 && y < h; ++y)
            for (int x = x0; x < x0 + w / 6 && x < w; ++x) v[static_cast<std::size_t>(y) * w + x] = 230;
    }
    return v;
}

struct Outcome {
    ZorvStatus status;
    Zorv32s count;
    std::vector<Point> all;
};

// Runs the detector once with the chosen kernels. The kernel switch outlives the call, so it is
// set before and put back to specialised after, whatever the status.
Outcome detect(const ZorvImage& img, const CornerCase& c, Zorv32s wanted, bool specialised) {
    rt::cpu::setSpecialisedKernels(specialised);
    Point* out = nullptr;
    Outcome o{ZORV_SUCCESS, wanted, {}};
    o.status = zorv::computerVision::goodFeaturesToTrack(img, c.roi, out, o.count,
                                                         ZorvFeaturesCriteria(c.algo, 0.01f, 4, c.blockSize, 0.05f),
                                                         ZorvStream());
    rt::cpu::setSpecialisedKernels(true);
    if (o.status == ZORV_SUCCESS) {
        // One entry per 7x7 cell of the region, partial cells included: 97x61 gives 14 * 9 = 126.
        // The size comes from the region as given, not clipped to the image, so a region outside
        // it still yields entries to compare.
        const long long cells = 1LL * ((c.roi.width + 6) / 7) * ((c.roi.height + 6) / 7);
        o.all.assign(out, out + cells);
        // The array belongs to the caller after a successful call; after a failure, out is neither
        // read nor freed.
        delete[] out;
    }
    return o;
}

struct Corners : Specialised, ::testing::WithParamInterface<CornerCase> {};

TEST_P(Corners, CandidatesMatchTheGenericKernels) {
    const CornerCase& c = GetParam();
    ZorvImage img;
    ASSERT_EQ(ZORV_SUCCESS, c.pitch ? img.create(c.width, c.height, c.pitch, 8, 1)
                                    : img.create(c.width, c.height, ZORV_8UC1));
    const std::vector<Zorv8u> px = scene(c.width, c.height, c.scene, 29);
    zorvtest::put(img, px.data());
    // The largest region has 92 * 69 = 6348 cells, so 1 << 20 never limits the result, while 10
    // can.
    for (const Zorv32s wanted : {10, 1 << 20}) {
        SCOPED_TRACE(testing::Message() << "maxFeatures " << wanted);
        const Outcome body = detect(img, c, wanted, true), generic = detect(img, c, wanted, false);
        // Checked first, so that two runs failing alike cannot pass as a match.
        ASSERT_EQ(ZORV_SUCCESS, generic.status);
        ASSERT_EQ(generic.status, body.status);
        EXPECT_EQ(generic.count, body.count);
        ASSERT_EQ(generic.all.size(), body.all.size());
        for (std::size_t i = 0; i < generic.all.size(); ++i) {
            // Compares bytes rather than values: a difference in the last bit fails, and so does 0
            // against -0.
            ASSERT_EQ(0, std::memcmp(&generic.all[i], &body.all[i], sizeof(Point)))
                << "entry " << i << ": body (" << body.all[i].x << ", " << body.all[i].y << ", " << body.all[i].val
                << ") generic (" << generic.all[i].x << ", " << generic.all[i].y << ", " << generic.all[i].val
                << ")";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, Corners, ::testing::ValuesIn(kCornerCases),
                         [](const ::testing::TestParamInfo<CornerCase>& i) { return std::string(i.param.name); });

}  // namespace
