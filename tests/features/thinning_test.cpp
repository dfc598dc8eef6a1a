// The thinning of the sorted candidates (quality threshold and minimum
// distance) against the plain algorithm kept here as the reference: every
// candidate tested against every accepted point, over the whole list.  The
// library stops once enough points are accepted and looks near points up in
// a grid; it must return the same points in the same order.
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/zorvTest.h"
#include "zorvcv.h"

namespace {

namespace cvz = zorv::computerVision;
using Point = ZorvPointValue2D<float, float>;

// The reference: the quadratic scan over all candidates.
std::vector<Point> referenceThinning(const std::vector<Point>& sorted, int minDist, float quality) {
    std::vector<Point> accepted;
    if (sorted.empty()) return accepted;
    const float thresh = quality * sorted[0].val;
    accepted.push_back(sorted[0]);
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        const Point& c = sorted[i];
        bool near = false;
        for (std::size_t j = 0; j < accepted.size() && !near; ++j)
            near = IsInRange(accepted[j].x, accepted[j].y, c.x, c.y, minDist);
        if (!near && c.val >= thresh) accepted.push_back(c);
    }
    return accepted;
}

// The same value, NaN included.
bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

void expectPrefix(const std::vector<Point>& got, int count, const std::vector<Point>& ref, int wanted) {
    ASSERT_EQ(count, std::min<int>(wanted, static_cast<int>(ref.size())));
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(same(got[i].x, ref[i].x) && same(got[i].y, ref[i].y) && same(got[i].val, ref[i].val))
            << i << ": " << got[i].x << "," << got[i].y << "," << got[i].val << " against " << ref[i].x << ","
            << ref[i].y << "," << ref[i].val;
    }
}

// A textured scene: squares of several sizes over a smooth ground and
// noise, corners of every strength.
ZorvImage texturedScene(int w, int h, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> noise(0, 24);
    std::vector<Zorv8u> px(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool a = ((x / 13) + (y / 9)) % 3 == 0, b = ((x / 5) * (y / 7)) % 11 == 0;
            const double g = 70.0 + 40.0 * std::sin(0.07 * x) * std::cos(0.05 * y);
            px[static_cast<std::size_t>(y) * w + x] = static_cast<Zorv8u>(g + (a ? 90 : 0) + (b ? 40 : 0) + noise(gen));
        }
    ZorvImage img(w, h, ZORV_8UC1);
    zorvtest::put(img, px.data());
    return img;
}

struct ThinCase {
    const char* name;
    int minDist;
    float quality;
    int wanted;
};
void PrintTo(const ThinCase& c, std::ostream* os) { *os << c.name; }

class ThinningScenes : public ::testing::TestWithParam<ThinCase> {};

// The sorted candidates come from the detection itself with nothing thinned
// (quality -1, no distance); the detection with the case's parameters must
// deliver the reference's first points.
TEST_P(ThinningScenes, DetectionDeliversTheReferencePoints) {
    const ThinCase& c = GetParam();
    for (const auto& [w, h, seed] : {std::tuple<int, int, unsigned>{641, 479, 3}, {203, 117, 8}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const ZorvImage img = texturedScene(w, h, seed);
        const ZorvRect roi(0, 0, w, h);
        const int cells = ((w + 6) / 7) * ((h + 6) / 7);
        ZorvStream s(true);
        Point* all = nullptr;
        Zorv32s n = cells;
        ASSERT_EQ(cvz::goodFeaturesToTrack(img, roi, all, n, ZorvFeaturesCriteria(ZORV_FEATURES_KLT, -1.0f, 0, 3, 0), s),
                  ZORV_SUCCESS);
        ASSERT_EQ(n, cells);
        const std::vector<Point> sorted(all, all + cells);
        delete[] all;
        const std::vector<Point> ref = referenceThinning(sorted, c.minDist, c.quality);

        Point* out = nullptr;
        Zorv32s count = c.wanted;
        ASSERT_EQ(cvz::goodFeaturesToTrack(img, roi, out, count,
                                           ZorvFeaturesCriteria(ZORV_FEATURES_KLT, c.quality, c.minDist, 3, 0), s),
                  ZORV_SUCCESS);
        const std::vector<Point> got(out, out + cells);
        delete[] out;
        expectPrefix(got, count, ref, c.wanted);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ThinningScenes,
                         ::testing::Values(ThinCase{"dist10_500", 10, 0.001f, 500}, ThinCase{"dist3_all", 3, 0.0f, 1 << 30},
                                           ThinCase{"dist1_100", 1, 0.01f, 100}, ThinCase{"dist0", 0, 0.05f, 2000},
                                           ThinCase{"dist25_quality", 25, 0.2f, 1 << 30},
                                           ThinCase{"dist2_one", 2, 0.0f, 1}, ThinCase{"none", 7, 0.01f, 0}),
                         [](const ::testing::TestParamInfo<ThinCase>& i) { return std::string(i.param.name); });

// The exported thinning on lists no detection gives: random real
// coordinates with ties, NaN values and coordinates, infinities, points far
// beyond any image, distances at the integer limits.
TEST(ThinningLists, ExportedThinningMatchesTheReference) {
    std::mt19937 gen(17);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Kind {
        const char* name;
        float spread;
        bool specials;
    } kinds[] = {{"integers", 300.0f, false}, {"reals", 57.3f, false}, {"specials", 200.0f, true},
                 {"far", 3.0e9f, false},      {"tight", 4.0f, false}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        std::uniform_real_distribution<float> pos(-k.spread, k.spread);
        std::uniform_int_distribution<int> val(0, 40);
        std::vector<Point> list(700);
        for (std::size_t i = 0; i < list.size(); ++i) {
            float x = pos(gen), y = pos(gen);
            if (std::string(k.name) == "integers") x = std::round(x), y = std::round(y);
            list[i] = Point(x, y, static_cast<float>(val(gen)));
            if (k.specials && i % 37 == 5) list[i].x = nan;
            if (k.specials && i % 41 == 7) list[i].y = inf;
            if (k.specials && i % 43 == 9) list[i].val = nan;
        }
        std::stable_sort(list.begin(), list.end(), [](const Point& a, const Point& b) { return a.val > b.val; });
        for (int d : {INT_MIN, -3, 0, 1, 2, 5, 30, 1000, INT_MAX}) {
            for (float q : {0.0f, 0.3f}) {
                SCOPED_TRACE(std::to_string(d) + " " + std::to_string(q));
                const std::vector<Point> ref = referenceThinning(list, d, q);
                std::vector<Point> got = list;
                Zorv32s count = static_cast<Zorv32s>(got.size());
                ASSERT_EQ(_selectBestFeatures(got.data(), d, &count, q), ZORV_SUCCESS);
                expectPrefix(got, count, ref, static_cast<int>(list.size()));
            }
        }
    }
}

}  // namespace
