// The CPU backend's demosaicing row bodies (bilinear, high quality and the
// single pass of the directional demosaicing) against the generic kernels:
// every case runs once with the specialisations and once without
// (cpu::setSpecialisedKernels(false)) and the destinations must agree to
// the byte.  Each method, pattern and depth runs a table of shapes: sizes
// where every pixel is on the frame (1 x 1 to 7 x 6), odd sizes, explicit
// source and destination pitches, and widths around the column strips of
// the directional body (up to 2032 columns for 8 bits, 496 for 16, in
// strips of equal width).  The directional body also runs with several
// worker counts (each splits the rows into other bands, a thread going on
// from its last band where the next one it takes starts there), on
// mosaics of one shape in turn (no launch goes on from another's bands),
// from several host threads at once, as the kernel's threads (a queued
// launch run after the specialisations are turned off) and, for 8 bits,
// on a destination large enough to be streamed past the caches and on
// widths around the ends of its output vectors.
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "cu/ColorOperations/dfpdRows_cpu.h"
#include "support/zorvTest.h"
#include "zorvInternals.h"
#include "zorvRuntime.h"
#include "zorvco.h"

namespace {

namespace co = zorv::colorOperations;

struct Method {
    const char* name;
    ZorvBayerSeq seq;
    bool directional;   // demosaicDFPD, else demosaic
};
const Method kMethods[] = {
    {"BGGR", ZORV_BAYER_BGGR, false},         {"GBRG", ZORV_BAYER_GBRG, false},
    {"GRBG", ZORV_BAYER_GRBG, false},         {"RGGB", ZORV_BAYER_RGGB, false},
    {"BGGR_HQ", ZORV_BAYER_BGGR_HQ, false},   {"GBRG_HQ", ZORV_BAYER_GBRG_HQ, false},
    {"GRBG_HQ", ZORV_BAYER_GRBG_HQ, false},   {"RGGB_HQ", ZORV_BAYER_RGGB_HQ, false},
    {"DFPD_BGGR", ZORV_BAYER_BGGR, true},     {"DFPD_GBRG", ZORV_BAYER_GBRG, true},
    {"DFPD_GRBG", ZORV_BAYER_GRBG, true},     {"DFPD_RGGB", ZORV_BAYER_RGGB, true},
};

void PrintTo(const Method& m, std::ostream* os) { *os << m.name; }

struct Depth {
    const char* name;
    ZorvType type;
    int dataBits;   // the clamp of the 16-bit bodies and of the directional one
};
const Depth kDepths[] = {{"8u", ZORV_8UC1, 8},
                         {"8u6bits", ZORV_8UC1, 6},
                         {"16u", ZORV_16UC1, 16},
                         {"16u12bits", ZORV_16UC1, 12},
                         {"16u10bits", ZORV_16UC1, 10}};

void PrintTo(const Depth& d, std::ostream* os) { *os << d.name; }

struct Shape {
    int width, height;
    int srcExtra, dstExtra;   // bytes beyond the row in an explicit pitch; 0: the allocator's
};
const Shape kShapes[] = {{1, 1, 0, 0},     {2, 2, 0, 0},    {3, 2, 0, 0},      {2, 5, 0, 0},   {5, 5, 0, 0},
                         {6, 7, 0, 0},     {7, 6, 0, 0},    {17, 3, 0, 0},     {3, 17, 0, 0},  {9, 11, 4, 6},
                         {97, 61, 0, 0},   {97, 61, 70, 0}, {97, 61, 0, 130},  {130, 7, 2, 2}, {128, 9, 0, 0},
                         {129, 13, 0, 0},  {256, 10, 0, 0}, {257, 12, 8, 0},   {641, 37, 0, 0}, {300, 19, 64, 64},
                         {496, 9, 0, 0},   {497, 8, 0, 6},  {993, 6, 0, 0},    {1008, 5, 0, 0}, {1009, 7, 2, 0},
                         {1010, 4, 0, 0},  {2017, 3, 0, 0}, {2031, 5, 0, 0},   {2033, 4, 2, 0}, {2034, 3, 0, 0},
                         {4100, 3, 0, 10}};

std::string shapeName(const Shape& s) {
    std::ostringstream o;
    o << s.width << "x" << s.height;
    if (s.srcExtra) o << " src+" << s.srcExtra;
    if (s.dstExtra) o << " dst+" << s.dstExtra;
    return o.str();
}

// A mosaic of random samples over the whole type (16-bit samples beyond
// the data bits included, so the clamp is reached), a quarter of them one
// repeated value (ties of the directional decision).
ZorvImage mosaic(const Shape& s, const Depth& d, unsigned seed) {
    ZorvImage img;
    int depth = 0, channels = 0;
    zorv::getParameters(d.type, depth, channels);
    const int bytes = depth / 8;
    EXPECT_EQ(ZORV_SUCCESS, s.srcExtra ? img.create(s.width, s.height, s.width * bytes + s.srcExtra, depth, 1)
                                       : img.create(s.width, s.height, d.type));
    EXPECT_EQ(ZORV_SUCCESS, img.setDataBits(d.dataBits));
    const std::size_t n = static_cast<std::size_t>(s.width) * s.height;
    if (depth == 8) {
        std::vector<Zorv8u> v = zorvtest::randomSamples<Zorv8u>(n, 0, 256, seed);
        for (std::size_t i = 0; i < n / 4; ++i) v[i * 7 % n] = 90;
        zorvtest::put(img, v.data());
    } else {
        std::vector<Zorv16u> v = zorvtest::randomSamples<Zorv16u>(n, 0, 65536, seed);
        for (std::size_t i = 0; i < n / 4; ++i) v[i * 7 % n] = 3000;
        zorvtest::put(img, v.data());
    }
    return img;
}

// The destination rows (no padding) after one call, specialised or not.
std::vector<unsigned char> run(bool specialised, const Method& m, const ZorvImage& src, const Shape& s) {
    zorv::rt::cpu::setSpecialisedKernels(specialised);
    ZorvImage dst;
    if (s.dstExtra) {
        const int bytes = src.depth() / 8;
        EXPECT_EQ(ZORV_SUCCESS, dst.create(s.width, s.height, 3 * s.width * bytes + s.dstExtra, src.depth(), 3));
        EXPECT_EQ(zorv::rt::Error::Success,
                  zorv::rt::memset(dst.ptr(), 0xCD, static_cast<std::size_t>(dst.pitch()) * dst.height()));
    }
    ZorvStream stream;
    const ZorvStatus st = m.directional ? co::demosaicDFPD(src, dst, m.seq, false, stream)
                                        : co::demosaic(src, dst, m.seq, stream);
    EXPECT_EQ(ZORV_SUCCESS, st);
    stream.sync();
    zorv::rt::cpu::setSpecialisedKernels(true);
    return zorvtest::get<unsigned char>(dst);
}

// "" when equal, else where the first sample differs and both values.
std::string firstDifference(const std::vector<unsigned char>& generic, const std::vector<unsigned char>& fast,
                            int width, int bytesPerSample) {
    if (generic.size() != fast.size()) return "sizes differ";
    for (std::size_t i = 0; i < generic.size(); i += bytesPerSample) {
        if (std::memcmp(&generic[i], &fast[i], bytesPerSample) == 0) continue;
        unsigned a = 0, b = 0;
        std::memcpy(&a, &generic[i], bytesPerSample);
        std::memcpy(&b, &fast[i], bytesPerSample);
        const std::size_t sample = i / bytesPerSample, pixel = sample / 3;
        std::ostringstream o;
        o << "pixel (" << pixel % width << ", " << pixel / width << ") channel " << sample % 3 << ": generic " << a
          << ", row body " << b;
        return o.str();
    }
    return "";
}

// The forms of the directional body's 8-bit rows (dfpdForm): the
// processor's own (512-bit lanes where it has AVX-512 VBMI), the planes,
// and the AVX2 lanes; each runs body, 16-bit samples only the first (they
// have one form).
template <typename Body>
void forEachDfpdForm(const Method& m, ZorvType type, const Body& body) {
    namespace cc = zorv::color::cpu;
    struct Form {
        int form;
        const char* name;
    };
    const Form forms[] = {{cc::kDfpdOwnForm, "the processor's own form"},
                          {cc::kDfpdPlanes, "the planes"},
                          {cc::kDfpdAvx2Lanes, "the AVX2 lanes"}};
    for (const Form& f : forms) {
        if (&f != forms && (!m.directional || type != ZORV_8UC1)) break;
        SCOPED_TRACE(f.name);
        cc::dfpdForm().store(f.form);
        body();
        cc::dfpdForm().store(cc::kDfpdOwnForm);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

using Case = std::tuple<Method, Depth>;

class DemosaicRows : public zorvtest::Specialised, public ::testing::WithParamInterface<Case> {};

TEST_P(DemosaicRows, MatchGenericKernels) {
    const Method& m = std::get<0>(GetParam());
    const Depth& d = std::get<1>(GetParam());
    unsigned seed = 11;
    for (const Shape& s : kShapes) {
        SCOPED_TRACE(shapeName(s));
        const ZorvImage src = mosaic(s, d, ++seed);
        const std::vector<unsigned char> generic = run(false, m, src, s);
        forEachDfpdForm(m, d.type, [&] {
            ASSERT_EQ("", firstDifference(generic, run(true, m, src, s), s.width, src.depth() / 8));
        });
    }
}

INSTANTIATE_TEST_SUITE_P(AllPatterns, DemosaicRows,
                         ::testing::Combine(::testing::ValuesIn(kMethods), ::testing::ValuesIn(kDepths)),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             return std::string(std::get<0>(i.param).name) + "_" + std::get<1>(i.param).name;
                         });

// The directional body splits the rows into bands by the worker count in
// force when it runs (a few per worker, each reading the rows around it
// again, unless its thread goes on from the band above): every split
// gives the generic kernels' bytes.  The shapes hold up to 16 bands; the
// widest takes two column strips per band for 8 bits, the next one two
// for 16 bits.
class DfpdBands : public zorvtest::Specialised, public ::testing::WithParamInterface<Case> {
protected:
    void TearDown() override {
        zorv::rt::cpu::setNumThreads(threadsBefore);
        zorvtest::Specialised::TearDown();
    }
    const int threadsBefore = zorv::rt::cpu::numThreads();
};

TEST_P(DfpdBands, EveryWorkerCountGivesTheGenericBytes) {
    const Method& m = std::get<0>(GetParam());
    const Depth& d = std::get<1>(GetParam());
    const Shape shapes[] = {{611, 433, 0, 0}, {1203, 221, 6, 10}, {37, 777, 0, 0}, {2101, 130, 0, 4}};
    unsigned seed = 101;
    for (const Shape& s : shapes) {
        const ZorvImage src = mosaic(s, d, ++seed);
        const std::vector<unsigned char> generic = run(false, m, src, s);
        for (const int threads : {1, 2, 3, 5, 8, 13}) {
            SCOPED_TRACE(shapeName(s) + ", " + std::to_string(threads) + " workers");
            zorv::rt::cpu::setNumThreads(threads);
            forEachDfpdForm(m, d.type, [&] {
                ASSERT_EQ("", firstDifference(generic, run(true, m, src, s), s.width, src.depth() / 8));
            });
            if (HasFatalFailure()) return;
        }
    }
}

// A thread keeps the pipeline of its last band for the next band of the
// same launch: mosaics of one shape in turn, where a thread may well take
// a band starting where its band of the call before ended, each give
// their own generic bytes.
TEST_P(DfpdBands, LaunchesInTurnGiveTheirOwnBytes) {
    const Method& m = std::get<0>(GetParam());
    const Depth& d = std::get<1>(GetParam());
    const Shape s{640, 480, 0, 0};
    const ZorvImage src[] = {mosaic(s, d, 401), mosaic(s, d, 402), mosaic(s, d, 403)};
    std::vector<unsigned char> generic[3];
    for (int i = 0; i < 3; ++i) generic[i] = run(false, m, src[i], s);
    for (const int threads : {1, 2, 3, 4}) {
        zorv::rt::cpu::setNumThreads(threads);
        for (int call = 0; call < 12; ++call) {
            SCOPED_TRACE(std::to_string(threads) + " workers, call " + std::to_string(call));
            ASSERT_EQ("", firstDifference(generic[call % 3], run(true, m, src[call % 3], s), s.width,
                                          src[0].depth() / 8));
        }
    }
}

// Host threads calling at once: while one launch holds the workers,
// another runs all its items on its own thread, its bands run by run.
TEST_P(DfpdBands, HostThreadsAtOnceGiveTheirOwnBytes) {
    const Method& m = std::get<0>(GetParam());
    const Depth& d = std::get<1>(GetParam());
    const Shape s{701, 397, 0, 0};
    constexpr int kCallers = 3;
    std::vector<ZorvImage> src;
    std::vector<std::vector<unsigned char>> generic;
    for (int i = 0; i < kCallers; ++i) {
        src.push_back(mosaic(s, d, 501 + i));
        generic.push_back(run(false, m, src.back(), s));
    }
    zorv::rt::cpu::setNumThreads(4);
    std::vector<std::vector<unsigned char>> fast[kCallers];
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i)
        callers.emplace_back([&, i] {
            ZorvStream stream(true);
            for (int call = 0; call < 8; ++call) {
                ZorvImage dst;
                if (co::demosaicDFPD(src[i], dst, m.seq, false, stream) != ZORV_SUCCESS) return;
                stream.sync();
                fast[i].push_back(zorvtest::get<unsigned char>(dst));
            }
        });
    for (std::thread& t : callers) t.join();
    for (int i = 0; i < kCallers; ++i) {
        ASSERT_EQ(8u, fast[i].size());
        for (std::size_t call = 0; call < fast[i].size(); ++call) {
            SCOPED_TRACE("caller " + std::to_string(i) + ", call " + std::to_string(call));
            ASSERT_EQ("", firstDifference(generic[i], fast[i][call], s.width, src[0].depth() / 8));
        }
    }
}

// A launch queued with the row body that runs once the specialisations
// are off goes to the kernel's threads, one band each (through the
// launcher's entry for ranges of items): under one and four workers, the
// generic bytes.
TEST_P(DfpdBands, BandsRunAsThreadsGiveTheGenericBytes) {
    const Method& m = std::get<0>(GetParam());
    const Depth& d = std::get<1>(GetParam());
    const Shape shapes[] = {{611, 433, 0, 0}, {2101, 130, 0, 4}};
    unsigned seed = 601;
    for (const Shape& s : shapes) {
        const ZorvImage src = mosaic(s, d, ++seed);
        const std::vector<unsigned char> generic = run(false, m, src, s);
        for (const int threads : {1, 4}) {
            SCOPED_TRACE(shapeName(s) + ", " + std::to_string(threads) + " workers");
            zorv::rt::cpu::setNumThreads(threads);
            ZorvImage dst;
            ZorvStream stream;
            ASSERT_EQ(ZORV_SUCCESS, co::demosaicDFPD(src, dst, m.seq, false, stream));
            zorv::rt::cpu::setSpecialisedKernels(false);   // before the queued launch runs
            stream.sync();
            zorv::rt::cpu::setSpecialisedKernels(true);
            ASSERT_EQ("", firstDifference(generic, zorvtest::get<unsigned char>(dst), s.width, src.depth() / 8));
        }
    }
}

// The threads of a launch take its bands as they go (the one after their
// last, the first of a run, or the middle of the longest stretch left):
// many more bands than workers, a worker count falling after a larger one
// (runs begun by a thread's run of the launch before that has no such run
// now), and more bands than the taken bands are kept for (item by item).
TEST_P(DfpdBands, BandsTakenAsTheThreadsGoGiveTheGenericBytes) {
    const Method& m = std::get<0>(GetParam());
    const Depth& d = std::get<1>(GetParam());
    struct Run {
        Shape s;
        std::vector<int> threads;
    };
    const Run runs[] = {{{1040, 1100, 0, 0}, {2, 7, 1, 4, 2}},
                        {{37, 2600, 0, 6}, {3, 9}},
                        {{1040, 8300, 0, 0}, {70}}};   // 518 bands (8-bit samples only: the walk is the same)
    unsigned seed = 701;
    for (const Run& r : runs) {
        if (r.s.height > 4000 && d.type != ZORV_8UC1) continue;
        const ZorvImage src = mosaic(r.s, d, ++seed);
        const std::vector<unsigned char> generic = run(false, m, src, r.s);
        for (const int threads : r.threads)
            for (int call = 0; call < 3; ++call) {
                SCOPED_TRACE(shapeName(r.s) + ", " + std::to_string(threads) + " workers, call " +
                             std::to_string(call));
                zorv::rt::cpu::setNumThreads(threads);
                ASSERT_EQ("", firstDifference(generic, run(true, m, src, r.s), r.s.width, src.depth() / 8));
            }
    }
}

const Method kDirectional[] = {kMethods[8], kMethods[9], kMethods[10], kMethods[11]};

INSTANTIATE_TEST_SUITE_P(AllPatterns, DfpdBands,
                         ::testing::Combine(::testing::ValuesIn(kDirectional), ::testing::ValuesIn(kDepths)),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             return std::string(std::get<0>(i.param).name) + "_" + std::get<1>(i.param).name;
                         });

// A destination of 4 MB or more (in the 512-bit form 8 MB, or 4 MB a
// worker) is streamed past the caches, in whole cache lines where a row
// starts on one (32-byte blocks in the AVX2 lanes): an odd width, a pitch
// that puts rows at every alignment, one that alternates rows on a line
// and rows half a line in, and the allocator's pitch, below and above
// 8 MB, under one worker and several, in each form.
class DfpdStreamed : public zorvtest::Specialised, public ::testing::WithParamInterface<Method> {
protected:
    const int threadsBefore = zorv::rt::cpu::numThreads();
};

TEST_P(DfpdStreamed, LargeDestinationsGiveTheGenericBytes) {
    const Depth d{"8u", ZORV_8UC1, 8};
    const Shape shapes[] = {{1503, 1001, 0, 7}, {1536, 1000, 0, 32}, {1536, 1000, 0, 0},
                            {1503, 1901, 0, 7}, {1536, 1850, 0, 32}};   // 8 MB and more
    unsigned seed = 201;
    for (const Shape& s : shapes) {
        SCOPED_TRACE(shapeName(s));
        ASSERT_GE(3LL * s.width * s.height, 4LL << 20);
        const ZorvImage src = mosaic(s, d, ++seed);
        const std::vector<unsigned char> generic = run(false, GetParam(), src, s);
        for (const int threads : {1, 4}) {
            SCOPED_TRACE(std::to_string(threads) + " workers");
            zorv::rt::cpu::setNumThreads(threads);
            forEachDfpdForm(GetParam(), d.type, [&] {
                ASSERT_EQ("", firstDifference(generic, run(true, GetParam(), src, s), s.width, 1));
            });
            zorv::rt::cpu::setNumThreads(threadsBefore);
            if (HasFatalFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllPatterns, DfpdStreamed, ::testing::ValuesIn(kDirectional),
                         [](const ::testing::TestParamInfo<Method>& i) { return std::string(i.param.name); });

// The 8-bit output rows form 32 pixels a vector (64 in the 512-bit lanes),
// pass 3 masked to the interior columns only in the vectors that reach the
// frame: widths whose last interior column falls at every place around a
// vector's end (one and two strips, and around the widest single strip),
// with 6 and 8 data bits, in each form of the rows.
class DfpdOutputVectors : public zorvtest::Specialised, public ::testing::WithParamInterface<Method> {};

TEST_P(DfpdOutputVectors, FrameColumnsAroundEachVectorGiveTheGenericBytes) {
    const Depth depths[] = {kDepths[0], kDepths[1]};
    const int widths[] = {30,   31,   32,   33,   34,   35,   62,   63,   64,   65,   66,   67,   95,   98,
                          99,   126,  127,  128,  129,  130,  131,  190,  193,  1018, 1019, 1022, 1023, 2030,
                          2031, 2032, 2033, 2034, 2035};
    unsigned seed = 301;
    for (const Depth& d : depths)
        for (const int w : widths) {
            const Shape s{w, 6, w % 3, 5 * (w % 2)};
            SCOPED_TRACE(std::string(d.name) + " " + shapeName(s));
            const ZorvImage src = mosaic(s, d, ++seed);
            const std::vector<unsigned char> generic = run(false, GetParam(), src, s);
            forEachDfpdForm(GetParam(), d.type, [&] {
                ASSERT_EQ("", firstDifference(generic, run(true, GetParam(), src, s), s.width, 1));
            });
            if (HasFatalFailure()) return;
        }
}

INSTANTIATE_TEST_SUITE_P(AllPatterns, DfpdOutputVectors, ::testing::ValuesIn(kDirectional),
                         [](const ::testing::TestParamInfo<Method>& i) { return std::string(i.param.name); });

// The single pass needs no decision map: under a failing allocation it
// still gives the generic kernels' result.  (The generic form's refusal
// is tested in colorB's DfpdFaults.)
class DfpdSinglePass : public zorvtest::Specialised {};

TEST_F(DfpdSinglePass, AllocatesNothing) {
    const Shape s{33, 21, 0, 0};
    const Depth d{"8u", ZORV_8UC1, 8};
    const ZorvImage src = mosaic(s, d, 5);
    const std::vector<unsigned char> generic = run(false, kMethods[8], src, s);
    ZorvImage dst(s.width, s.height, ZORV_8UC3);
    ZorvStream stream;
    const std::size_t live = zorv::rt::liveDeviceAllocations();
    zorv::rt::injectFault(zorv::rt::Fault::Alloc);
    ASSERT_EQ(ZORV_SUCCESS, co::demosaicDFPD(src, dst, kMethods[8].seq, false, stream));
    zorv::rt::clearFaults();
    stream.sync();
    EXPECT_EQ(live, zorv::rt::liveDeviceAllocations());
    EXPECT_EQ(generic, zorvtest::get<unsigned char>(dst));
}

}  // namespace
