// Taper: the CPU backend's road (the means and the block copy in one pass,
// the frame's rows only, in one launch or three) against the documented one
// (the mean, the copy, the generic kernel over every destination pixel), for
// margins of every kind.
#include "identical.h"
#include "zorvgt.h"

namespace {

using namespace identical;

struct TaperCase {
    Shape src;
    ZorvType type;
    unsigned left, right, top, bottom;
};
std::string taperName(const ::testing::TestParamInfo<TaperCase>& i) {
    const TaperCase& c = i.param;
    return shapeName(c.src) + (c.type == ZORV_8UC1 ? "_8UC1_" : "_8UC3_") + std::to_string(c.left) + "_" +
           std::to_string(c.right) + "_" + std::to_string(c.top) + "_" + std::to_string(c.bottom);
}
// Test listings show the case, as its name does.
void PrintTo(const TaperCase& c, std::ostream* os) { *os << taperName(::testing::TestParamInfo<TaperCase>(c, 0)); }
std::vector<TaperCase> taperCases() {
    std::vector<TaperCase> out;
    for (ZorvType t : {ZORV_8UC1, ZORV_8UC3}) {
        out.push_back({{97, 61, 0}, t, 8, 8, 8, 8});
        out.push_back({{97, 61, 1536}, t, 3, 11, 0, 5});
        out.push_back({{17, 3, 0}, t, 30, 1, 9, 40});    // margins beyond half the width: the mean
        out.push_back({{1, 1, 0}, t, 2, 3, 4, 5});       // K = 0
        out.push_back({{2, 7, 0}, t, 0, 0, 3, 0});
        out.push_back({{641, 37, 0}, t, 32, 32, 32, 32});
        out.push_back({{40, 30, 0}, t, 0, 0, 0, 0});
        // Rows above and below the block just long enough for the CPU
        // frame's byte tables (1024 samples), and one pixel short of them
        // (at an odd pitch).
        const int tableWidth = t == ZORV_8UC1 ? 1024 : 342;
        out.push_back({{tableWidth, 3, 0}, t, 2, 3, 4, 2});
        out.push_back({{tableWidth - 1, 3, 3 * tableWidth + 1}, t, 0, 0, 3, 3});
        // Blocks whose rows end around the one-channel copy's vectors of
        // 32 and 64 samples, at odd pitches.
        for (int w : {31, 32, 33, 63, 64, 65, 95, 129})
            out.push_back({{w, 5, w % 2 ? 4 * w + 1 : 0}, t, 4, 3, 2, 5});
        // Rows above and below the block wide enough that the frame is
        // launched in three parts (above, beside, below the block).
        out.push_back({{2100, 9, 0}, t, 5, 7, 64, 70});
        out.push_back({{2100, 1, 6400}, t, 0, 3, 70, 0});
    }
    return out;
}

struct Taper : Specialised, ::testing::WithParamInterface<TaperCase> {};

TEST_P(Taper, MatchesTheGenericKernel) {
    const TaperCase& c = GetParam();
    ZorvImage src = source(c.src, c.type, 31);
    ZorvImage dst;
    const Results r = bothWays([&] {
        dst.release();
        EXPECT_EQ(ZORV_SUCCESS,
                  zorv::geometryTransforms::taper(src, dst, c.left, c.right, c.top, c.bottom, ZorvStream()));
        return std::vector<ZorvImage*>{&dst};
    });
    expectIdentical(r);
}

INSTANTIATE_TEST_SUITE_P(Margins, Taper, ::testing::ValuesIn(taperCases()), taperName);

}  // namespace
