// The forward Haar level: the CPU backend's single pass against the generic
// row pass, column pass and quadrant copies.
#include "identical.h"
#include "zorvit.h"

namespace {

using namespace identical;

struct HaarCase {
    Shape shape;
    ZorvType type;
};
std::string haarName(const ::testing::TestParamInfo<HaarCase>& i) {
    return shapeName(i.param.shape) + (i.param.type == ZORV_8UC1 ? "_8UC1" : "_8UC3");
}
// Test listings show the case, as its name does.
void PrintTo(const HaarCase& c, std::ostream* os) { *os << haarName(::testing::TestParamInfo<HaarCase>(c, 0)); }
std::vector<HaarCase> haarCases() {
    std::vector<HaarCase> out;
    for (ZorvType t : {ZORV_8UC1, ZORV_8UC3}) {
        out.push_back({{2, 2, 0}, t});
        out.push_back({{18, 4, 0}, t});
        out.push_back({{98, 62, 0}, t});
        out.push_back({{98, 62, 1536}, t});
        out.push_back({{642, 38, 0}, t});
        // Rows of blocks around the vector steps: 32 blocks of one channel,
        // and for three channels the 34 samples the first step needs, its
        // 32-sample steps and the last step that overlaps the one before;
        // every other width at an odd pitch.
        const int channels = t == ZORV_8UC1 ? 1 : 3;
        int i = 0;
        for (int w : {22, 24, 62, 64, 66, 68, 128, 130, 190, 194}) {
            const int pitch = i++ % 2 ? channels * w + 7 : 0;
            out.push_back({{w, 6, pitch}, t});
        }
    }
    return out;
}

struct HaarFused : Specialised, ::testing::WithParamInterface<HaarCase> {};

// The four outputs of the level of src, with the row bodies and without.
void expectHaarIdentical(const ZorvImage& src) {
    ZorvImage q[4];
    const Results r = bothWays([&] {
        for (ZorvImage& img : q) img.release();
        EXPECT_EQ(ZORV_SUCCESS, zorv::imageTransforms::haarFwd(src, q[0], q[1], q[2], q[3], ZorvStream()));
        return std::vector<ZorvImage*>{&q[0], &q[1], &q[2], &q[3]};
    });
    expectIdentical(r);
}

TEST_P(HaarFused, MatchesThePassesOfTheGenericKernels) {
    const HaarCase& c = GetParam();
    expectHaarIdentical(source(c.shape, c.type, 11));
}

INSTANTIATE_TEST_SUITE_P(Shapes, HaarFused, ::testing::ValuesIn(haarCases()), haarName);

// Blocks whose four samples are 0 or 255 in all 16 ways, and 1 to 3 beside
// 0, give every output its extremes (sums of 1020, differences of -510 and
// 510) and the smallest sums that truncate to 0, in every lane of the
// vector rows and in their scalar tails (70 blocks a row).
TEST_F(Specialised, HaarBlocksAtTheExtremes) {
    for (ZorvType type : {ZORV_8UC1, ZORV_8UC3}) {
        SCOPED_TRACE(type == ZORV_8UC1 ? "8UC1" : "8UC3");
        const int channels = type == ZORV_8UC1 ? 1 : 3, blocks = 70, w = 2 * blocks, h = 4;
        std::vector<Zorv8u> v(static_cast<std::size_t>(w) * h * channels);
        for (int y = 0; y < h; y += 2)
            for (int b = 0; b < blocks; ++b)
                for (int c = 0; c < channels; ++c) {
                    const int k = b + 5 * c + 7 * y;
                    for (int q = 0; q < 4; ++q) {
                        const int sample = k % 20 < 16 ? ((k % 16) >> q & 1) * 255 : (q == k % 4 ? k % 20 - 15 : 0);
                        const int row = y + q / 2, col = 2 * b + q % 2;
                        v[(static_cast<std::size_t>(row) * w + col) * channels + c] = static_cast<Zorv8u>(sample);
                    }
                }
        ZorvImage src(w, h, type);
        zorvtest::put(src, v.data());
        expectHaarIdentical(src);
    }
}

// The lower-level form takes odd sizes (the last column and row are not
// read) and one pitch for the four outputs, here larger than their rows;
// the wider source's three-channel rows end past the vector steps.
TEST_F(Specialised, HaarOddSourceWithSharedOutputPitch) {
    for (int channels : {1, 3})
        for (const Shape s : {Shape{37, 23, 0}, Shape{71, 5, 0}}) {
            SCOPED_TRACE(channels);
            SCOPED_TRACE(shapeName(s));
            ZorvImage src = source(s, channels == 1 ? ZORV_8UC1 : ZORV_8UC3, 5);
            const int h = s.height / 2;
            Results r;
            for (int pass = 0; pass < 2; ++pass) {
                rt::cpu::setSpecialisedKernels(pass == 0);
                ZorvImage out(200, 4 * h, ZORV_8UC1);   // four stacked outputs, 0xAB beyond their rows
                ASSERT_EQ(rt::Error::Success, rt::memset2D(out.ptr(), out.pitch(), 0xAB, out.pitch(), 4 * h));
                Zorv8u* o = out.ptr<Zorv8u>();
                const ZorvStatus st = channels == 1
                    ? zorv_haar_8u<1>(src.ptr<Zorv8u>(), s.width, s.height, src.pitch(), o, o + h * out.pitch(),
                                      o + 2 * h * out.pitch(), o + 3 * h * out.pitch(), out.pitch(), nullptr)
                    : zorv_haar_8u<3>(src.ptr<Zorv8u>(), s.width, s.height, src.pitch(), o, o + h * out.pitch(),
                                      o + 2 * h * out.pitch(), o + 3 * h * out.pitch(), out.pitch(), nullptr);
                ASSERT_EQ(ZORV_SUCCESS, st);
                (pass == 0 ? r.withBodies : r.generic).push_back(zorvtest::get<unsigned char>(out));
            }
            rt::cpu::setSpecialisedKernels(true);
            expectIdentical(r);
        }
}

}  // namespace
