// Corner detection against a host model of the whole pipeline, against
// scenes with known corners and against OpenCV's detector.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "support/zorvTest.h"
#include "zorvcv.h"

namespace {

using Point = ZorvPointValue2D<float, float>;

// Samples are packed row by row, w * h of them. Reads outside the image are clamped to the nearest
// edge pixel, so a gradient at x = 0 becomes half of pixel 1 minus pixel 0.
struct Gray {
    int w, h;
    std::vector<Zorv8u> px;
    Zorv8u at(int x, int y) const {
        x = std::min(std::max(x, 0), w - 1);
        y = std::min(std::max(y, 0), h - 1);
        return px[static_cast<std::size_t>(y) * w + x];
    }
};

// The detection as documented, on the host: gradients, tensor sums,
// response, one candidate per 7 x 7 cell, stable sort, thinning.
std::vector<Point> model(const Gray& g, ZorvRect roi, int algo, float quality, int minDist, int blockSize, float k,
                         int* count) {
    // The region must hold at least one pixel, because the thinning below starts from c[0]. On
    // entry *count is the number of points wanted, on return the number to compare.
    const int W = roi.width, H = roi.height;
    std::vector<float> gx(W * H), gy(W * H), e(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Gradients read the image, not the region: pixels just outside the region still
            // count, and only the image edge clamps.
            const int sx = roi.x + x, sy = roi.y + y;
            gx[y * W + x] = (float(g.at(sx + 1, sy)) - float(g.at(sx - 1, sy))) * 0.5f;
            gy[y * W + x] = (float(g.at(sx, sy + 1)) - float(g.at(sx, sy - 1))) * 0.5f;
        }
    // Unlike Gray::at, reads beyond the region give 0, so tensor windows and cell scans that hang
    // over its border add nothing from there.
    auto rd = [&](const std::vector<float>& v, int x, int y) {
        return (x < 0 || y < 0 || x >= W || y >= H) ? 0.0f : v[y * W + x];
    };
    // Half width of the window: block size 3 gives offsets -1 to 1, block size 5 gives -2 to 2.
    const int h = blockSize / 2;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // These sums are exact in float. Gradients are multiples of 0.5 up to 127.5, so
            // products are multiples of 0.25 up to 16256.25, and even 25 of them fit the 24-bit
            // mantissa. Rounding can only start in the response formulas.
            float xx = 0, xy = 0, yy = 0;
            for (int dy = -h; dy <= h; ++dy)
                for (int dx = -h; dx <= h; ++dx) {
                    const float a = rd(gx, x + dx, y + dy), b = rd(gy, x + dx, y + dy);
                    xx += a * a;
                    xy += a * b;
                    yy += b * b;
                }
            const float det = xx * yy - xy * xy, tr = xx + yy;
            // Any algo other than 1 and 2 takes the smaller eigenvalue of the tensor: xx = 4, yy =
            // 1, xy = 0 gives (5 - 3) / 2 = 1. Only algo 1 uses k. The 1e-9 in algo 2 turns 0 / 0
            // on flat ground into 0.
            float r;
            if (algo == 1) r = det - k * tr * tr;
            else if (algo == 2) r = det / (tr + 1e-9f);
            else r = ((xx + yy) - std::sqrt((yy - xx) * (yy - xx) + 4.0f * xy * xy)) * 0.5f;
            e[y * W + x] = r;
        }
    // Rounded up, so a partial cell at the right or bottom edge still gets a slot: 97 x 61 gives
    // 14 x 9.
    const int cx = (W + 6) / 7, cy = (H + 6) / 7;
    std::vector<Point> c(cx * cy);
    for (int j = 0; j < cy; ++j)
        for (int i = 0; i < cx; ++i) {
            // A cell whose centre falls outside the region keeps its default point. With width 45
            // there are 7 columns, and the last centre, 6 * 7 + 3 = 45, is already outside.
            const int px = i * 7 + 3, py = j * 7 + 3;
            if (px >= W || py >= H) continue;
            int bx = px, by = py;
            // Starting at 0 with a strict comparison means a cell without a positive response
            // yields its centre with value 0. The outer loop runs over columns, so among equal
            // maxima the leftmost column wins, then the topmost row.
            float best = 0;
            for (int dx = -3; dx <= 3; ++dx)
                for (int dy = -3; dy <= 3; ++dy) {
                    const float v = rd(e, px + dx, py + dy);
                    if (v > best) best = v, bx = px + dx, by = py + dy;
                }
            c[j * cx + i] = Point(float(roi.x + bx), float(roi.y + by), best);
        }
    // Equal responses must stay in cell order, row by row, since the thinning is greedy and its
    // result depends on which of them comes first.
    std::stable_sort(c.begin(), c.end(), [](const Point& a, const Point& b) { return a.val > b.val; });
    // The strongest candidate is accepted unconditionally, even with response 0.
    std::vector<Point> acc{c[0]};
    // The threshold is relative to the strongest response. Coordinates are whole pixels, so
    // distance minDist - 1 still counts as near: 5 rejects offsets up to 4 on both axes, 1 rejects
    // only the same pixel, and 0 gives -1, which rejects nothing.
    const float thresh = quality * c[0].val, tol = float(minDist - 1);
    for (std::size_t i = 1; i < c.size(); ++i) {
        bool near = false;
        // Distance is measured to accepted points only; a candidate that was itself rejected does
        // not suppress its neighbours.
        for (const Point& a : acc) near = near || (std::fabs(a.x - c[i].x) <= tol && std::fabs(a.y - c[i].y) <= tol);
        if (!near && c[i].val >= thresh) acc.push_back(c[i]);
    }
    *count = std::min<int>(std::max(*count, 0), int(acc.size()));
    // The list is not cut to the wanted number; only *count is, with negative requests becoming 0.
    return acc;
}

// Pitch 0 selects the constructor that takes no pitch; another value forces that row pitch, so
// tests can cover padded rows.
ZorvImage upload(const Gray& g, int pitch = 0) {
    ZorvImage img = pitch ? ZorvImage(g.w, g.h, pitch, 8, 1) : ZorvImage(g.w, g.h, 8, 1);
    zorvtest::put(img, g.px.data());
    return img;
}

// Bright axis-aligned rectangles on a dark, slightly textured ground.
Gray rectangles(int w, int h, const std::vector<ZorvRect>& rects) {
    // With ground 20 and rectangles 200, a straight edge has gradient (200 - 20) / 2 = 90 on the
    // pixels at both sides of it.
    Gray g{w, h, std::vector<Zorv8u>(static_cast<std::size_t>(w) * h, 20)};
    // Rectangles are clipped at the right and bottom only, so they must start at non-negative
    // coordinates.
    for (const ZorvRect& r : rects)
        for (int y = r.y; y < std::min(r.y + r.height, h); ++y)
            for (int x = r.x; x < std::min(r.x + r.width, w); ++x) g.px[y * w + x] = 200;
    return g;
}

// On success `all` holds the whole array, one point per cell, while `count` says how many leading
// points were selected. After a failure `all` is empty.
struct Detected {
    ZorvStatus status;
    std::vector<Point> all;
    int count;
};

Detected detect(const ZorvImage& img, ZorvRect roi, int wanted, ZorvFeaturesCriteria c) {
    Point* out = nullptr;
    Zorv32s n = wanted;
    ZorvStream stream;
    // Braced initialisers are evaluated left to right, so the last member reads n after the call
    // has updated it.
    Detected d{zorv::computerVision::goodFeaturesToTrack(img, roi, out, n, c, stream), {}, n};
    if (d.status == ZORV_SUCCESS) {
        // Must match the one-slot-per-cell size of the returned array, or the copy below reads
        // past its end.
        const int cells = ((roi.width + 6) / 7) * ((roi.height + 6) / 7);
        d.all.assign(out, out + (roi.width > 0 && roi.height > 0 ? cells : 0));
        // The array belongs to the caller after a successful call, and it is released here once
        // copied.
        delete[] out;
    }
    return d;
}

struct ModelCase {
    const char* name;
    // A plain int, so that values outside the enumeration can be passed as well.
    int algo;
    float quality;
    int minDist, blockSize;
    float k;
    ZorvRect roi;
    int pitch;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ModelCase; otherwise failures print the raw bytes of the struct.
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

class FeaturesModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(FeaturesModel, MatchesHostModel) {
    const ModelCase& c = GetParam();
    Gray g{97, 61, zorvtest::randomSamples<Zorv8u>(97 * 61, 0, 255, 77)};
    // Smooth the noise a little so that responses are spread, with ties rare.
    const ZorvImage img = upload(g, c.pitch);
    // Below the 126 cells of the full image, but above the 35, 15 and 12 cells of the three
    // smaller regions, where the accepted list alone limits the count.
    const int wanted = 40;
    const Detected d = detect(img, c.roi, wanted,
                              ZorvFeaturesCriteria(ZorvFeaturesAlgorithm(c.algo), c.quality, c.minDist, c.blockSize, c.k));
    ASSERT_EQ(d.status, ZORV_SUCCESS);
    // Goes in as the wanted number and comes back as the expected one.
    int expectCount = wanted;
    const std::vector<Point> ref = model(g, c.roi, c.algo, c.quality, c.minDist, c.blockSize, c.k, &expectCount);
    ASSERT_EQ(d.count, expectCount);
    // Values are compared for exact equality, so the model's response formulas must round just as
    // the detector's do; rearranging them can break this test.
    for (int i = 0; i < expectCount; ++i) {
        EXPECT_EQ(d.all[i].x, ref[i].x) << i;
        EXPECT_EQ(d.all[i].y, ref[i].y) << i;
        EXPECT_EQ(d.all[i].val, ref[i].val) << i;
    }
}

// The k of 123 in the "olvane" case would show up if that measure used it. Algorithms 3 and -1
// must behave like 0. The names become test names, so they need to be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, FeaturesModel,
    ::testing::Values(ModelCase{"klt", 0, 0.01f, 5, 3, 0.04f, ZorvRect(0, 0, 97, 61), 0},
                      ModelCase{"harris", 1, 0.05f, 3, 5, 0.04f, ZorvRect(0, 0, 97, 61), 0},
                      ModelCase{"olvane", 2, 0.1f, 1, 3, 123.0f, ZorvRect(0, 0, 97, 61), 0},
                      ModelCase{"unknownIsKlt", 3, 0.01f, 4, 3, 0.04f, ZorvRect(0, 0, 97, 61), 0},
                      ModelCase{"negativeIsKlt", -1, 0.0f, 0, 3, 0.04f, ZorvRect(0, 0, 97, 61), 0},
                      ModelCase{"regionPitch", 0, 0.02f, 6, 3, 0.04f, ZorvRect(13, 7, 45, 33), 160},
                      ModelCase{"regionPastEdge", 1, 0.02f, 3, 3, 0.06f, ZorvRect(80, 50, 30, 20), 0},
                      ModelCase{"width8", 0, 0.0f, 1, 3, 0.04f, ZorvRect(5, 5, 8, 40), 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The 8 x 14 region has 2 x 2 cells, and both cells of the second column stay unused.
TEST(Features, ArrayHoldsOnePointPerCellAndUnusedCellsAreZero) {
    Gray g{97, 61, zorvtest::randomSamples<Zorv8u>(97 * 61, 0, 255, 5)};
    const ZorvImage img = upload(g);
    // Width 8: the second column of cells has its centre (10) outside.
    const Detected d = detect(img, ZorvRect(0, 0, 8, 14), 100, ZorvFeaturesCriteria(ZORV_FEATURES_KLT, 0.f, 0, 3, 0));
    ASSERT_EQ(d.status, ZORV_SUCCESS);
    ASSERT_EQ(d.all.size(), 4u);
    EXPECT_EQ(d.count, 4);   // quality 0, no distance: every slot passes, zero slots too
    int zeros = 0;
    for (const Point& p : d.all) zeros += (p.x == 0 && p.y == 0 && p.val == 0);
    EXPECT_EQ(zeros, 2);
}

// Along a straight edge the gradient has one direction, so the determinant is 0 and none of the
// three measures responds positively; only corners remain.
TEST(Features, KnownCornersAreFoundByEveryMeasure) {
    const std::vector<ZorvRect> rects = {ZorvRect(20, 15, 30, 25), ZorvRect(70, 50, 40, 30)};
    const Gray g = rectangles(131, 97, rects);
    const ZorvImage img = upload(g, 192);
    // True corners lie between pixels: a rectangle at x = 20 of width 30 covers 20 to 49, so its
    // edges are at 19.5 and 49.5.
    std::vector<std::pair<float, float>> truth;
    for (const ZorvRect& r : rects)
        for (float x : {r.x - 0.5f, r.x + r.width - 0.5f})
            for (float y : {r.y - 0.5f, r.y + r.height - 0.5f}) truth.push_back({x, y});
    for (const ZorvFeaturesAlgorithm a : {ZORV_FEATURES_KLT, ZORV_FEATURES_HARRIS, ZORV_FEATURES_HARRIS_OLVANE}) {
        SCOPED_TRACE(int(a));
        // The minimum distance of 10 keeps neighbouring cells from reporting the same corner
        // twice, which would use up one of the 8 places.
        const Detected d = detect(img, ZorvRect(0, 0, 131, 97), 8, ZorvFeaturesCriteria(a, 0.1f, 10, 3, 0.04f));
        ASSERT_EQ(d.status, ZORV_SUCCESS);
        ASSERT_EQ(d.count, 8);
        // Every detected point lies within 1.5 pixels of a true corner (the
        // response peaks on the pixels either side of the edge), every
        // corner is detected once.
        std::vector<int> hits(truth.size(), 0);
        for (int i = 0; i < d.count; ++i) {
            int best = -1;
            for (std::size_t t = 0; t < truth.size(); ++t)
                if (std::fabs(d.all[i].x - truth[t].first) <= 1.5f && std::fabs(d.all[i].y - truth[t].second) <= 1.5f)
                    best = int(t);
            // Has to be fatal, as best = -1 would index before the start of hits.
            ASSERT_GE(best, 0) << d.all[i].x << "," << d.all[i].y;
            ++hits[best];
        }
        for (int h : hits) EXPECT_EQ(h, 1);
        for (int i = 1; i < d.count; ++i) EXPECT_GE(d.all[i - 1].val, d.all[i].val);
    }
}

TEST(Features, AgreesWithOpenCvOnKnownCorners) {
    const std::vector<ZorvRect> rects = {ZorvRect(12, 10, 25, 20), ZorvRect(60, 40, 20, 35)};
    const Gray g = rectangles(101, 83, rects);
    // The Mat wraps the samples without copying them, so g must outlive it.
    const cv::Mat m(g.h, g.w, CV_8UC1, const_cast<Zorv8u*>(g.px.data()));
    std::vector<cv::Point2f> cvCorners;
    // The final false selects the minimum-eigenvalue measure, the counterpart of KLT here. Only
    // positions are compared, since gradient scaling differs between the detectors; the quality
    // level is relative, so scale does not affect it.
    cv::goodFeaturesToTrack(m, cvCorners, 8, 0.1, 10, cv::noArray(), 3, false);
    // Without this an empty OpenCV result would let the loop below pass without checking anything.
    ASSERT_EQ(cvCorners.size(), 8u);
    const ZorvImage img = upload(g);
    const Detected d = detect(img, ZorvRect(0, 0, 101, 83), 8, ZorvFeaturesCriteria(ZORV_FEATURES_KLT, 0.1f, 10, 3, 0));
    ASSERT_EQ(d.count, 8);
    for (const cv::Point2f& p : cvCorners) {
        bool found = false;
        for (int i = 0; i < d.count; ++i)
            found = found || (std::fabs(d.all[i].x - p.x) <= 1.5f && std::fabs(d.all[i].y - p.y) <= 1.5f);
        EXPECT_TRUE(found) << p.x << "," << p.y;
    }
}

TEST(Features, RegionOffsetIsAddedAndRegionClampsToTheImage) {
    Gray g = rectangles(140, 80, {ZorvRect(105, 55, 40, 40)});   // the square runs past the image
    const ZorvImage img = upload(g);
    const Detected d =
        detect(img, ZorvRect(100, 50, 30, 20), 1, ZorvFeaturesCriteria(ZORV_FEATURES_KLT, 0.5f, 5, 3, 0));
    ASSERT_EQ(d.status, ZORV_SUCCESS);
    ASSERT_EQ(d.count, 1);
    // Only the square's top left corner, at (104.5, 54.5), lies in the region. Without the region
    // offset the result would be near (4.5, 4.5).
    EXPECT_NEAR(d.all[0].x, 104.5f, 0.5f);
    EXPECT_NEAR(d.all[0].y, 54.5f, 0.5f);
}

TEST(Features, FlatImageGivesCellCentres) {
    Gray g{30, 20, std::vector<Zorv8u>(600, 90)};
    const ZorvImage img = upload(g);
    // All responses are 0, so the threshold is 0 too and every slot passes it; distance alone
    // decides. The unused fifth-column slots at (0, 0) fall to the accepted point (3, 3), which is
    // within 7.
    const Detected d = detect(img, ZorvRect(0, 0, 30, 20), 100, ZorvFeaturesCriteria(ZORV_FEATURES_KLT, 0.5f, 8, 3, 0));
    ASSERT_EQ(d.status, ZORV_SUCCESS);
    // Cells 5 x 3, centres x = 3, 10, 17, 24 (31 is outside), y = 3, 10, 17;
    // centres 7 apart lie within 7 of each other, so every other one is kept.
    std::vector<std::pair<float, float>> kept;
    for (int i = 0; i < d.count; ++i) {
        EXPECT_EQ(d.all[i].val, 0.f);
        kept.push_back({d.all[i].x, d.all[i].y});
    }
    // The order is part of the check: equal values must keep the row-by-row order of their cells.
    const std::vector<std::pair<float, float>> want = {{3, 3}, {17, 3}, {3, 17}, {17, 17}};
    EXPECT_EQ(kept, want);
}

TEST(Features, FeatureCountEdgeCases) {
    Gray g{40, 30, zorvtest::randomSamples<Zorv8u>(1200, 0, 255, 9)};
    const ZorvImage img = upload(g);
    const ZorvFeaturesCriteria c(ZORV_FEATURES_KLT, 0.01f, 3, 3, 0);
    EXPECT_EQ(detect(img, ZorvRect(0, 0, 40, 30), 0, c).count, 0);
    EXPECT_EQ(detect(img, ZorvRect(0, 0, 40, 30), -5, c).count, 0);
    EXPECT_EQ(detect(img, ZorvRect(0, 0, 40, 30), 3, c).count, 3);
    // Width 0 gives (0 + 6) / 7 = 0 cells, which counts as success with no points rather than as
    // an error.
    const Detected empty = detect(img, ZorvRect(0, 0, 0, 30), 10, c);
    EXPECT_EQ(empty.status, ZORV_SUCCESS);
    EXPECT_EQ(empty.count, 0);
}

TEST(Features, ArgumentChecks) {
    Point* out = nullptr;
    Zorv32s n = 5;
    ZorvStream s;
    const ZorvFeaturesCriteria c(ZORV_FEATURES_KLT, 0.01f, 3, 3, 0);
    EXPECT_EQ(zorv::computerVision::goodFeaturesToTrack(ZorvImage(), ZorvRect(0, 0, 4, 4), out, n, c, s),
              ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(zorv::computerVision::goodFeaturesToTrack(ZorvImage(16, 16, 16, 1), ZorvRect(0, 0, 4, 4), out, n, c, s),
              ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(zorv::computerVision::goodFeaturesToTrack(ZorvImage(16, 16, 8, 3), ZorvRect(0, 0, 4, 4), out, n, c, s),
              ZORV_NOT_SUPPORTED_MODE_ERROR);
    // A refused call hands over no array, so there is nothing to free.
    EXPECT_EQ(out, nullptr);
}

TEST(Features, ThinningRules) {
    // Ties in the column-major scan and the Chebyshev distance, on the host steps.
    EXPECT_TRUE(IsInRange(10, 10, 12, 7, 4));
    // A distance equal to the minimum is already far enough.
    EXPECT_FALSE(IsInRange(10, 10, 14, 10, 4));
    EXPECT_FALSE(IsInRange(10, 10, 10, 10, 0));   // minimum distance 0: never near
    EXPECT_TRUE(IsInRange(10, 10, 10, 10, 1));
    EXPECT_FALSE(IsInRange(10, 10, 11, 10, 1));
    Point pts[4] = {Point(0, 0, 10), Point(1, 1, 9), Point(5, 0, std::nanf("")), Point(9, 9, 0.4f)};
    // Goes in as the number of candidates and comes back as the number kept.
    Zorv32s count = 4;
    EXPECT_EQ(_selectBestFeatures(pts, 3, &count, 0.05f), ZORV_SUCCESS);
    ASSERT_EQ(count, 1);   // (1,1) too near, NaN rejected, 0.4 below 0.05 x 10
    count = 4;
    // In float, 0.05f x 10 rounds to exactly 0.5, so the last point tests that the threshold is
    // inclusive.
    Point more[4] = {Point(0, 0, 10), Point(1, 1, 9), Point(5, 0, 1), Point(9, 9, 0.5f)};   // 0.5 reaches the threshold
    EXPECT_EQ(_selectBestFeatures(more, 3, &count, 0.05f), ZORV_SUCCESS);
    ASSERT_EQ(count, 3);
    // Survivors are moved to the front of the same array: (5, 0) takes the place of the rejected
    // (1, 1).
    EXPECT_EQ(more[1].x, 5.f);
    EXPECT_EQ(more[2].x, 9.f);
}

TEST(Features, EqualMaximaInACellPickTheFirstColumn) {
    // Ties of the cell scan: two identical crosses of response in one cell.
    // Build a flat image with two identical blobs; only their cell position
    // matters to the scan order, so check against the host model.
    Gray g{21, 21, std::vector<Zorv8u>(441, 50)};
    // Writes a 3 x 3 patch without clipping, so the centre must be at least one pixel from the
    // border.
    auto blob = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) g.px[(y + dy) * 21 + x + dx] = 0;
        g.px[y * 21 + x] = 250;
    };
    blob(9, 12);    // cell (1, 1) centre (10, 10): column -1, row +2
    // A row-by-row scan would meet this blob first, a column-by-column scan the other one, so the
    // result reveals the scan order.
    blob(11, 7);    // column +1, row -3
    const ZorvImage img = upload(g);
    const Detected d = detect(img, ZorvRect(0, 0, 21, 21), 1, ZorvFeaturesCriteria(ZORV_FEATURES_KLT, 0.f, 0, 3, 0));
    ASSERT_EQ(d.status, ZORV_SUCCESS);
    int n = 1;
    const std::vector<Point> ref = model(g, ZorvRect(0, 0, 21, 21), 0, 0.f, 0, 3, 0, &n);
    EXPECT_EQ(d.all[0].x, ref[0].x);
    EXPECT_EQ(d.all[0].y, ref[0].y);
    // Literal positions pin the tie rule even if the model and the detector were changed together.
    EXPECT_EQ(d.all[0].x, 9.f);
    EXPECT_EQ(d.all[0].y, 12.f);
}

struct DetectFault {
    zorv::rt::Fault kind;
    ZorvStatus status;
};
void PrintTo(const DetectFault& c, std::ostream* os) { *os << zorvtest::faultName(c.kind) << " -> " << zorvtest::statusName(c.status); }

// The base fixture already supplies the test class, so only the parameter interface is added;
// TestWithParam would bring in a second ::testing::Test base.
class FeaturesFaults : public zorvtest::NoFaults, public ::testing::WithParamInterface<DetectFault> {};

TEST_P(FeaturesFaults, ReportsAndCleansUp) {
    Gray g{40, 30, zorvtest::randomSamples<Zorv8u>(1200, 0, 255, 3)};
    const ZorvImage img = upload(g);
    // Taken after the upload, so the image's own memory is in both readings and only leftovers of
    // the call make a difference.
    const std::size_t before = zorv::rt::liveDeviceBytes();
    // Armed after the upload, so that the fault hits the detection and not the creation of the
    // image.
    zorv::rt::injectFault(GetParam().kind);
    Point* out = nullptr;
    Zorv32s n = 5;
    ZorvStream s;
    EXPECT_EQ(zorv::computerVision::goodFeaturesToTrack(img, ZorvRect(0, 0, 40, 30), out, n,
                                                        ZorvFeaturesCriteria(ZORV_FEATURES_KLT, 0.01f, 3, 3, 0), s),
              GetParam().status);
    // Harmless when the call failed before allocating, because out is still null then.
    delete[] out;   // a failed copy leaves the array with the caller
    zorv::rt::clearFaults();
    EXPECT_EQ(zorv::rt::liveDeviceBytes(), before);
}

INSTANTIATE_TEST_SUITE_P(Steps, FeaturesFaults,
                         ::testing::Values(DetectFault{zorv::rt::Fault::Alloc, ZORV_MEM_ALLOC_ERR},
                                           DetectFault{zorv::rt::Fault::Memset, ZORV_MEMSET_ERR},
                                           DetectFault{zorv::rt::Fault::Copy, ZORV_MEMCPY_D2H_ERROR}));

}  // namespace
