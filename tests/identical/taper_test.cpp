// Taper: the CPU backend's road (the means and the block copy in one pass,
// the frame's rows only, in one launch or three) against the documented one
// (the mean, the copy, the generic kernel over every destination pixel), for
// margins of every kind.
#include <algorithm>
#include <cmath>
#include <vector>

#include "cu/GeometryTransforms/taperRows_cpu.h"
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
        // One-channel rows above and below the block formed 32 samples at
        // a time, with tails of 31 and 1 samples, at odd pitches.
        for (int w : {1055, 1057})
            out.push_back({{w, 4, 3 * w + 1}, t, 1, 2, 6, 5});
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

// A mean that is a whole number, and a row at distance srcW / 2, where the
// root is exactly 1 and every sample of the row is the mean's expression.
TEST_F(Specialised, TaperWholeMeanAndFullFade) {
    for (ZorvType type : {ZORV_8UC1, ZORV_8UC3}) {
        SCOPED_TRACE(type == ZORV_8UC1 ? "8UC1" : "8UC3");
        const int channels = type == ZORV_8UC1 ? 1 : 3, w = 1024, h = 2;
        std::vector<Zorv8u> v(static_cast<std::size_t>(w) * h * channels);
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<Zorv8u>(i / channels % 2 ? 76 : 78);
        ZorvImage src(w, h, type);
        zorvtest::put(src, v.data());
        ZorvImage dst;
        const Results r = bothWays([&] {
            dst.release();
            EXPECT_EQ(ZORV_SUCCESS, zorv::geometryTransforms::taper(src, dst, 0, 0, 514, 2, ZorvStream()));
            return std::vector<ZorvImage*>{&dst};
        });
        expectIdentical(r);
    }
}

// The multiply-add pairs of the one-channel rows: for tables of the frame's
// expression over means and roots, a pair found gives every entry, and the
// AVX2 rows give the table's values at every width around their step;
// nearly every such table has a pair, and a table that is no step of a line,
// or is one sample off one, has none.
TEST(TaperAffineRows, PairsGiveTheirTables) {
    using namespace zorv::taperDevice;
    int tables = 0, found = 0;
    for (double mean : {0.0, 0.5, 17.25, 77.0, 127.3, 200.999, 255.0})
        for (int d = 0; d <= 96; ++d) {
            const double r = std::sqrt(static_cast<double>(d) * d / (96.0 * 96.0));
            unsigned char table[256];
            for (int v = 0; v < 256; ++v) {
                const double ev = static_cast<double>(v);
                table[v] = static_cast<unsigned char>(static_cast<int>(ev - (ev - mean) * r));
            }
            ++tables;
            AffineTable t;
            if (!affineTable(table, 1.0 - r, &t)) continue;
            ++found;
            for (int v = 0; v < 256; ++v)
                ASSERT_EQ(table[v], (v * t.a + t.c) >> kAffineShift) << "mean " << mean << " d " << d << " v " << v;
#if defined(ZORV_TAPER_AFFINE)
            if (!__builtin_cpu_supports("avx2")) continue;
            std::vector<unsigned char> e(320), out(320);
            for (std::size_t i = 0; i < e.size(); ++i) e[i] = static_cast<unsigned char>(i * 37 + d);
            for (int n : {31, 32, 33, 63, 64, 95, 288}) {
                std::fill(out.begin(), out.end(), 0xAB);
                const int done = affineRowAvx2(e.data(), out.data(), n, t);
                ASSERT_EQ(n / 32 * 32, done);
                for (int i = 0; i < done; ++i) ASSERT_EQ(table[e[i]], out[i]) << "n " << n << " i " << i;
                for (int i = done; i < 320; ++i) ASSERT_EQ(0xAB, out[i]) << "n " << n << " i " << i;
            }
#endif
        }
    EXPECT_GE(found, tables - tables / 20);
    unsigned char bent[256];
    for (int v = 0; v < 256; ++v) bent[v] = static_cast<unsigned char>(v < 128 ? v : 255 - v);
    AffineTable t;
    EXPECT_FALSE(affineTable(bent, 1.0, &t));
    EXPECT_FALSE(affineTable(bent, 0.5, &t));
    // (v + 1) / 2 but for v = 3: with the slope's a = 2^21, v = 1 asks
    // c >= 2^21 and v = 3 asks c < 2^21, so there is no c.
    unsigned char offByOne[256];
    for (int v = 0; v < 256; ++v) offByOne[v] = static_cast<unsigned char>(v == 3 ? 1 : (v + 1) / 2);
    EXPECT_FALSE(affineTable(offByOne, 0.5, &t));
}

}  // namespace
