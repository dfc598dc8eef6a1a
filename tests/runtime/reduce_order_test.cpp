// The order of a reduction is fixed by the width alone: the CPU backend's
// reduce (whole chunks per worker, lanes side by side, integer rows at once)
// and the GPU's mirrored form (one thread per lane of every chunk, then one
// combining thread), run here on the CPU launcher from the same definitions,
// give the same bits for float sums, deviations, dot products and minima
// over NaN and signed zeros, at every shape of the chunking.
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "prims/statsOps.h"
#include "rtTest.h"

namespace {

namespace rt = zorv::rt;
namespace st = zorv::prims::stats;
using rttest::DeviceBuffer;

struct Shape {
    const char* name;
    int width, height;
};
void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

// Chunks of several rows with a ragged last one, one-row chunks (width beyond
// the chunk target), a single chunk, widths that are not a multiple of the
// lane count, and a column.
const Shape kShapes[] = {{"w17_h3", 17, 3},         {"w1923_h61", 1923, 61}, {"w40001_h3", 40001, 3},
                         {"w1_h70001", 1, 70001},  {"w8_h4097", 8, 4097},   {"w333_h333", 333, 333}};

// The op under a type of the test's own, so that its CPU reduction is
// instantiated here and not shared with the library's copy.
template <typename Op>
struct Local : Op {};

struct ReduceOrder : zorvtest::NoFaults, ::testing::WithParamInterface<Shape> {
    // A device image of w x h pixels of `channels` floats, rows padded to an
    // odd number of extra samples, with a few NaNs, signed zeros and
    // magnitudes far apart so that any change of order shows in the bits.
    template <typename T>
    DeviceBuffer* image(int channels, int* step, unsigned seed, bool specials) {
        const Shape& s = GetParam();
        const int rowSamples = s.width * channels + 3;
        *step = rowSamples * static_cast<int>(sizeof(T));
        const std::size_t n = static_cast<std::size_t>(rowSamples) * s.height;
        const bool integer = std::numeric_limits<T>::is_integer;
        std::vector<T> v = zorvtest::randomSamples<T>(n, integer ? 0.0 : -1000.0, integer ? 255.0 : 1000.0, seed);
        if (specials && !std::numeric_limits<T>::is_integer) {
            for (std::size_t i = 0; i < n; i += 97) v[i] = static_cast<T>(v[i] * 1e7);
            for (std::size_t i = 5; i < n; i += 1009) v[i] = -0.f;
        }
        bufs.emplace_back(new DeviceBuffer(n * sizeof(T)));
        EXPECT_EQ(rt::memcpy(bufs.back()->p, v.data(), n * sizeof(T), rt::CopyKind::HostToDevice), rt::Error::Success);
        return bufs.back().get();
    }
    // Runs op through both forms and compares the bytes of its results.
    template <typename Base, typename MakeOp>
    void compare(const MakeOp& makeBase, std::size_t resultBytes) {
        using Op = Local<Base>;
        const auto make = [&](void* o) { return Op{makeBase(o)}; };
        const Shape& s = GetParam();
        DeviceBuffer outCpu(resultBytes), outGpu(resultBytes);
        std::size_t a = 0, b = 0;
        ASSERT_EQ(rt::reduceScratchBytes<Op>(s.width, s.height, &a), rt::Error::Success);
        ASSERT_EQ(rt::detail::reduceMirroredScratchBytes<Op>(s.width, s.height, &b), rt::Error::Success);
        DeviceBuffer sa(a), sb(b);
        ASSERT_EQ(rt::reduce(make(outCpu.p), s.width, s.height, sa.p, a, nullptr), rt::Error::Success);
        ASSERT_EQ(rt::detail::reduceMirrored(make(outGpu.p), s.width, s.height, sb.p, b, nullptr),
                  rt::Error::Success);
        std::vector<unsigned char> x(resultBytes), y(resultBytes);
        ASSERT_EQ(rt::memcpy(x.data(), outCpu.p, resultBytes, rt::CopyKind::DeviceToHost), rt::Error::Success);
        ASSERT_EQ(rt::memcpy(y.data(), outGpu.p, resultBytes, rt::CopyKind::DeviceToHost), rt::Error::Success);
        EXPECT_EQ(0, std::memcmp(x.data(), y.data(), resultBytes)) << "results differ in their bits";
    }
    std::vector<std::unique_ptr<DeviceBuffer>> bufs;
};

TEST_P(ReduceOrder, FloatSumsMeansAndNormsMatchBitForBit) {
    int step = 0;
    const Zorv32f* src = image<Zorv32f>(3, &step, 1, false)->as<Zorv32f>();
    const long long count = static_cast<long long>(GetParam().width) * GetParam().height;
    using Sum = st::SumOp<Zorv32f, 3, st::SumKind::Sum>;
    using Norm = st::SumOp<Zorv32f, 3, st::SumKind::NormL2>;
    compare<Sum>([&](void* o) { return Sum{src, step, count, static_cast<Zorv64f*>(o)}; }, 3 * sizeof(Zorv64f));
    compare<Norm>([&](void* o) { return Norm{src, step, count, static_cast<Zorv64f*>(o)}; }, 3 * sizeof(Zorv64f));
}

TEST_P(ReduceOrder, DeviationsAndDotProductsMatchBitForBit) {
    int step = 0, step2 = 0;
    const Zorv32f* a = image<Zorv32f>(1, &step, 2, true)->as<Zorv32f>();
    const Zorv32f* b = image<Zorv32f>(1, &step2, 3, true)->as<Zorv32f>();
    using Dev = st::MeanStdDevOp<Zorv32f, 1, false>;
    using Dot = st::DotOp<1>;
    compare<Dev>(
        [&](void* o) {
            Zorv64f* r = static_cast<Zorv64f*>(o);
            return Dev{a, step, nullptr, 0, 0, r, r + 1};
        },
        2 * sizeof(Zorv64f));
    compare<Dot>([&](void* o) { return Dot{a, step, b, step2, static_cast<Zorv64f*>(o)}; }, sizeof(Zorv64f));
}

TEST_P(ReduceOrder, FloatMinimaOverNaNAndSignedZerosMatchBitForBit) {
    int step = 0;
    DeviceBuffer* img = image<Zorv32f>(3, &step, 4, true);
    // NaNs make a minimum depend on the order it meets them in.
    const Zorv32f nan = std::numeric_limits<float>::quiet_NaN();
    for (long off : {3L, 1000L, 50001L}) {
        const std::size_t at = static_cast<std::size_t>(off) * sizeof(Zorv32f);
        if (at + sizeof nan <= img->bytes) {
            ASSERT_EQ(rt::memcpy(img->bytesAt(at), &nan, sizeof nan, rt::CopyKind::HostToDevice), rt::Error::Success);
        }
    }
    const Zorv32f* src = img->as<Zorv32f>();
    using MinMax = st::MinMaxOp<Zorv32f, 3>;
    compare<MinMax>(
        [&](void* o) {
            Zorv32f* r = static_cast<Zorv32f*>(o);
            return MinMax{src, step, r, r + 3};
        },
        6 * sizeof(Zorv32f));
}

TEST_P(ReduceOrder, IntegerRowsAndCountsMatch) {
    int step = 0;
    const Zorv8u* src = image<Zorv8u>(1, &step, 5, false)->as<Zorv8u>();
    const long long count = static_cast<long long>(GetParam().width) * GetParam().height;
    using Sum = st::SumOp<Zorv8u, 1, st::SumKind::NormL2>;   // the CPU sums whole rows
    using Dev = st::MeanStdDevOp<Zorv8u, 1, false>;
    using Count = st::CountInRangeOp<Zorv8u, 1>;
    compare<Sum>([&](void* o) { return Sum{src, step, count, static_cast<Zorv64f*>(o)}; }, sizeof(Zorv64f));
    compare<Dev>(
        [&](void* o) {
            Zorv64f* r = static_cast<Zorv64f*>(o);
            return Dev{src, step, nullptr, 0, 0, r, r + 1};
        },
        2 * sizeof(Zorv64f));
    compare<Count>([&](void* o) { return Count{src, step, {10}, {200}, static_cast<int*>(o)}; }, sizeof(int));
}

INSTANTIATE_TEST_SUITE_P(Shapes, ReduceOrder, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& i) { return std::string(i.param.name); });

}  // namespace
