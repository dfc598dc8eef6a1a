// Every operation that takes a source and a destination, called with one
// image as both: it either gives exactly the out-of-place result or refuses
// (a non-success status, the image as it was).  Never a silent difference.
#include <cstdlib>

#include "sweepOps.h"

namespace {

using namespace sweeptest;

struct InPlaceCase {
    std::string name;
    // Runs the operation on `io` as source and destination (in place), or
    // from `src` into `out`.
    std::function<ZorvStatus(ZorvImage& io, const ZorvStream&)> inPlace;
    std::function<ZorvStatus(const ZorvImage& src, ZorvImage& out, const ZorvStream&)> outOfPlace;
    ZorvImage Env::*source;
    const char* knownFault = nullptr;
    // The out-of-place destination starts as a copy of the source: for
    // operations documented to leave part of it unwritten (fftShift's odd
    // last column and row), which in place keeps the source's samples.
    bool outStartsAsSource = false;
};

void PrintTo(const InPlaceCase& c, std::ostream* os) { *os << c.name; }

std::vector<InPlaceCase> cases() {
    std::vector<InPlaceCase> t;
    for (const Unary& u : unaries()) {
        const UnaryFn fn = u.fn;
        t.push_back({u.name, [fn](ZorvImage& io, const ZorvStream& s) { return fn(io, io, s); }, fn, u.good});
    }
    for (const Binary& b : binaries()) {
        const BinaryFn fn = b.fn;
        // The second operand is the source's mirror image, so that the two
        // operands differ.
        auto other = [](const ZorvImage& a, const ZorvStream& s) {
            ZorvImage m;
            gt::flipImage(a, m, ZORV_FLIP_LEFT_RIGHT, s);
            return m;
        };
        t.push_back({std::string(b.name) + "_intoFirst",
                     [fn, other](ZorvImage& io, const ZorvStream& s) { const ZorvImage m = other(io, s); return fn(io, m, io, s); },
                     [fn, other](const ZorvImage& a, ZorvImage& out, const ZorvStream& s) { const ZorvImage m = other(a, s); return fn(a, m, out, s); },
                     b.good});
        t.push_back({std::string(b.name) + "_intoSecond",
                     [fn, other](ZorvImage& io, const ZorvStream& s) { const ZorvImage m = other(io, s); return fn(m, io, io, s); },
                     [fn, other](const ZorvImage& a, ZorvImage& out, const ZorvStream& s) { const ZorvImage m = other(a, s); return fn(m, a, out, s); },
                     b.good});
    }
    for (InPlaceCase& c : t) {
        if (c.name == "fftShift") c.outStartsAsSource = true;
    }
    return t;
}

class InPlace : public ::testing::TestWithParam<InPlaceCase> {};

TEST_P(InPlace, EqualsOutOfPlaceOrIsRefused) {
    const InPlaceCase& c = GetParam();
    // ZORV_SWEEP_ALL=1 runs the flagged cases too (to see which mends have landed).
    if (c.knownFault && !std::getenv("ZORV_SWEEP_ALL")) {
        GTEST_SKIP() << "known fault, fix pending: " << c.knownFault;
    }
    Env env;
    const ZorvImage& src = env.*c.source;
    ZorvImage out, io;
    ASSERT_EQ(io.create(src.width(), src.height(), src.type()), ZORV_SUCCESS);
    ASSERT_EQ(src.copyTo(io, ZorvPoint2D<int>(0, 0), ZorvRect(0, 0, src.width(), src.height()), env.s), ZORV_SUCCESS);
    env.s.sync();
    const Snapshot before = snapshot(io);

    if (c.outStartsAsSource) {
        ASSERT_EQ(out.create(src.width(), src.height(), src.type()), ZORV_SUCCESS);
        ASSERT_EQ(src.copyTo(out, ZorvPoint2D<int>(0, 0), ZorvRect(0, 0, src.width(), src.height()), env.s),
                  ZORV_SUCCESS);
    }
    ZorvStatus expected = c.outOfPlace(src, out, env.s);
    if (expected != ZORV_SUCCESS) {   // operations that want an allocated destination
        out.release();
        ASSERT_EQ(out.create(src.width(), src.height(), src.type()), ZORV_SUCCESS);
        expected = c.outOfPlace(src, out, env.s);
    }
    env.s.sync();
    ASSERT_EQ(expected, ZORV_SUCCESS) << "the out-of-place call itself fails";
    const ZorvStatus st = c.inPlace(io, env.s);
    env.s.sync();
    zorv::rt::deviceSynchronize();
    if (st != ZORV_SUCCESS) {
        EXPECT_TRUE(before == snapshot(io)) << "refused (" << st << ") but the image changed";
        return;
    }
    const Snapshot want = snapshot(out), got = snapshot(io);
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_EQ(got.type, want.type);
    EXPECT_TRUE(got.bytes == want.bytes) << "in place differs from out of place";
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, InPlace, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<InPlaceCase>& i) { return testName(i.param.name); });

}  // namespace
