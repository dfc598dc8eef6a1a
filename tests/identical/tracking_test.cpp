// Feature tracking: the CPU backend's tracking from the 8-bit levels against
// the generic level steps (float images, gradient images, one thread per
// point), over points inside, near and outside the borders, several window
// shapes (empty ones too), iteration counts, pyramid depths and pitches.
#include <cstring>
#include <random>

#include "identical.h"
#include "zorvcv.h"

namespace {

using namespace identical;
using Point = ZorvPointValue2D<float, float>;

struct TrackCase {
    int width, height, levels, winW, winH, iterations;
    int pitch;          // 0: the allocator's
    float sub = 0.5f;   // the size factor between levels
};
std::string trackName(const ::testing::TestParamInfo<TrackCase>& i) {
    const TrackCase& c = i.param;
    return std::to_string(c.width) + "x" + std::to_string(c.height) + "_levels" + std::to_string(c.levels) + "_win" +
           (c.winW < 0 ? "m" + std::to_string(-c.winW) : std::to_string(c.winW)) + "x" + std::to_string(c.winH) +
           "_it" + std::to_string(c.iterations) + (c.pitch ? "_pitch" + std::to_string(c.pitch) : "") +
           (c.sub != 0.5f ? "_sub" + std::to_string(static_cast<int>(c.sub * 100)) : "");
}
// Test listings show the case, as its name does.
void PrintTo(const TrackCase& c, std::ostream* os) { *os << trackName(::testing::TestParamInfo<TrackCase>(c, 0)); }
const TrackCase kTrackCases[] = {
    {97, 61, 0, 7, 7, 10, 0},    {97, 61, 2, 21, 21, 30, 0},  {161, 83, 1, 8, 5, 5, 0},
    {64, 48, 2, 1, 1, 3, 0},     {33, 17, 0, 0, 0, 2, 0},     {200, 120, 3, 13, 9, 20, 0},
    {97, 61, 2, 21, 21, 30, 160}, {201, 67, 1, 9, 15, 12, 256}, {33, 17, 1, 41, 35, 6, 0},
    {33, 17, 0, -3, 5, 4, 0},    {97, 61, 1, 7, 7, 0, 0},      {97, 61, 11, 7, 7, 8, 0, 0.9f},
    // Window widths that leave 3 and 7 columns past whole groups of eight
    // (the others above leave 1, 5 and 7).
    {97, 61, 1, 3, 3, 6, 0},     {129, 77, 2, 11, 19, 8, 0},  {150, 90, 2, 23, 11, 15, 192},
};

struct Tracking : Specialised, ::testing::WithParamInterface<TrackCase> {};

TEST_P(Tracking, PointsMatchTheGenericThreads) {
    const TrackCase& c = GetParam();
    // A smooth random scene (so the steps move) and a second frame with
    // noise, both through random samples smoothed by a running mean.
    std::vector<Zorv8u> a = zorvtest::randomSamples<Zorv8u>(static_cast<std::size_t>(c.width) * c.height, 0, 256, 3);
    for (int pass = 0; pass < 3; ++pass)
        for (std::size_t i = 1; i + 1 < a.size(); ++i) a[i] = static_cast<Zorv8u>((a[i - 1] + 2 * a[i] + a[i + 1]) / 4);
    std::vector<Zorv8u> b(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) b[i] = a[(i + 1) % a.size()];
    ZorvImage first = c.pitch ? ZorvImage(c.width, c.height, c.pitch, 8, 1) : ZorvImage(c.width, c.height, 8, 1);
    ZorvImage second = c.pitch ? ZorvImage(c.width, c.height, c.pitch, 8, 1) : ZorvImage(c.width, c.height, 8, 1);
    zorvtest::put(first, a.data());
    zorvtest::put(second, b.data());

    std::mt19937 gen(17);
    std::uniform_real_distribution<float> px(-3.f, c.width + 3.f), py(-3.f, c.height + 3.f);
    std::vector<Point> in;
    for (int i = 0; i < 77; ++i) in.push_back(Point(px(gen), py(gen), 0.f));
    in.push_back(Point(0.f, 0.f, 0.f));
    in.push_back(Point(c.width - 0.01f, c.height - 0.01f, 0.f));
    in.push_back(Point(5.f, 5.f, -2.f));   // left as it is
    in.push_back(Point(6.f, 6.f, -4.f));

    std::vector<Point> out[2];
    for (int pass = 0; pass < 2; ++pass) {
        rt::cpu::setSpecialisedKernels(pass == 0);
        Point* tracked = nullptr;
        std::vector<Point> copy = in;
        const ZorvTrackingCriteria crit(c.levels, ZorvSize(c.winW, c.winH), c.iterations, 20.f, 0.01f, c.sub);
        ASSERT_EQ(ZORV_SUCCESS, zorv::computerVision::trackFeatures(first, second, copy.data(), tracked,
                                                                    static_cast<Zorv32s>(copy.size()), crit,
                                                                    ZorvStream()));
        out[pass].assign(tracked, tracked + copy.size());
        delete[] tracked;
    }
    rt::cpu::setSpecialisedKernels(true);
    int moved = 0;
    for (const Point& p : out[1]) moved += p.val == 0.f;
    if (c.winW > 1 && c.iterations > 0) {
        EXPECT_GT(moved, 10) << "too few points tracked for the comparison to mean much";
    }
    for (std::size_t i = 0; i < in.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "point " << i << " from (" << in[i].x << ", " << in[i].y << ")");
        EXPECT_EQ(0, std::memcmp(&out[0][i], &out[1][i], sizeof(Point)))
            << "body (" << out[0][i].x << ", " << out[0][i].y << ", " << out[0][i].val << ") generic ("
            << out[1][i].x << ", " << out[1][i].y << ", " << out[1][i].val << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, Tracking, ::testing::ValuesIn(kTrackCases), trackName);

}  // namespace
