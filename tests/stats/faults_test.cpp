// Every status the reductions map from a failing scratch-size query,
// allocation, primitive, copy or release, reached through the runtime
// layer's fault injection; with what each failure leaves behind.
#include <functional>

#include "statsTest.h"

namespace is = zorv::imageStatistics;
using zorv::rt::Fault;

namespace {

// Runs each image reduction with one failure injected at a chosen step, then checks the returned
// status, the caller's result scalars and the number of live device buffers. The table supplies
// the cases; the fixture builds a small image and a mask for each, and call() turns a Family into
// the matching reduction. The fault must be set after the fixture's own allocations and copies, or
// those would use it up. A second, undisturbed call then has to succeed.
enum class Family { Min, Max, MinMax, Mean, Sum, Norm, MeanStdDev, Masked, Count };

// One injected failure. skip is how many operations of that kind succeed first, so Alloc with skip
// 1 fails the second allocation, which is the result buffer after the scratch buffer.
struct FaultCase {
    const char* name;
    Family family;
    int channels;
    Fault kind;
    int skip;
    ZorvStatus expected;
};
// GoogleTest finds this overload by argument-dependent lookup and uses it to describe a failing
// parameter. The position is printed from one, so skip 0 shows as #1.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name << " (" << zorvtest::faultName(c.kind) << " #" << c.skip + 1 << ", " << c.channels << " channels) -> " << zorvtest::statusName(c.expected); }

// Whether the results reach the caller despite the failure.
bool resultsWritten(ZorvStatus s) { return s == ZORV_SUCCESS || s == ZORV_MEMFREE_ERR; }

class ReductionFaults : public ::testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override {
        const int ch = GetParam().channels;
        src.create(19, 5, ch == 1 ? ZORV_8UC1 : ZORV_8UC3);
        std::vector<Zorv8u> v(19 * 5 * ch);
        // Values run from 3 to 52, never zero and not all equal. Each reduction's first result is
        // then positive, which the test relies on to tell a real result from the sentinel.
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<Zorv8u>(3 + i % 50);
        zorvtest::put(src, v.data());
        mask.create(19, 5, ZORV_8UC1);
        // All ones, so the mask selects the whole image and the masked mean is positive too.
        std::vector<Zorv8u> m(19 * 5, 1);
        zorvtest::put(mask, m.data());
    }
    // A fault that a failing test never reached would otherwise fire in the next one.
    void TearDown() override { zorv::rt::clearFaults(); }

    ZorvStatus call(Family f) {
        switch (f) {
            case Family::Min: return is::min(src, a, stream);
            case Family::Max: return is::max(src, a, stream);
            case Family::MinMax: return is::minMax(src, a, b, stream);
            case Family::Mean: return is::mean(src, a, stream);
            case Family::Sum: return is::sum(src, a, stream);
            case Family::Norm: return is::norm(src, a, stream);
            case Family::MeanStdDev: return is::meanStdDev(src, a, b, stream);
            case Family::Masked: return is::meanStdDev(src, a, b, mask, stream);
            // The bounds span the full 8-bit range, so all 95 pixels of a channel count and the
            // result cannot be zero.
            case Family::Count: return is::countInRange(src, a, ZorvScalar(0.0, 0.0, 0.0), ZorvScalar(255.0, 255.0, 255.0), stream);
        }
        // Reached only if f holds a value outside the enumerators.
        return ZORV_UNKNOWN_ERROR;
    }

    ZorvImage src, mask;
    // Both start at the sentinel, -7 in each of the four entries, so any write by a failed call
    // shows up. Reductions with a single result leave b alone.
    ZorvScalar a = statstest::sentinel(), b = statstest::sentinel();
    ZorvStream stream{true};
};

TEST_P(ReductionFaults, MapsTheFailureAndCleansUp) {
    const FaultCase& k = GetParam();
    // Taken after SetUp, so the images are already in the count and only buffers from the
    // reduction can change it.
    const std::size_t liveBefore = zorv::rt::liveDeviceAllocations();
    zorv::rt::injectFault(k.kind, k.skip);
    const ZorvStatus s = call(k.family);
    EXPECT_EQ(s, k.expected) << zorvStatusString(s);
    EXPECT_FALSE(zorv::rt::faultHit(k.kind)) << "the fault was not reached";
    // A failed release comes after the results have been copied out, so it still delivers them,
    // unlike the other failures.
    if (resultsWritten(k.expected)) {
        EXPECT_NE(a[0], -7.0);
        EXPECT_GT(a[0], 0.0);
    } else if (k.kind != Fault::Copy || k.skip == 0) {
        // (A failed second copy comes after the first was queued.)
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(a[c], -7.0) << "a failed call wrote results";
            EXPECT_EQ(b[c], -7.0) << "a failed call wrote results";
        }
    }
    // When the release itself is made to fail, the buffer may stay allocated, so the count proves
    // nothing there.
    if (k.kind != Fault::Free) {
        EXPECT_EQ(zorv::rt::liveDeviceAllocations(), liveBefore) << "a buffer leaked";
    }
    // The next call works again.
    EXPECT_EQ(call(k.family), ZORV_SUCCESS);
}

// Two codes cover a failing query or primitive, depending on the reduction: min, max, minMax, mean
// and sum expect CALL, while norm, both meanStdDev forms and countInRange expect FUNC.
constexpr ZorvStatus CALL = ZORV_INTERNAL_CALL_ERROR;
constexpr ZorvStatus FUNC = ZORV_INTERNAL_FUNCTION_CALL_ERROR;
constexpr ZorvStatus ALLOC = ZORV_MEM_ALLOC_ERR;
constexpr ZorvStatus D2H = ZORV_MEMCPY_D2H_ERROR;
constexpr ZorvStatus FREE = ZORV_MEMFREE_ERR;

// The skip values encode the order of steps inside each reduction, so reordering its allocations,
// copies or releases means revisiting these rows. For example, the plain meanStdDev releases its
// means first and its scratch buffer last, hence skip 0 and skip 2. With three channels it runs
// its primitive once per channel, so skips 0 to 2 each hit a different channel.
const FaultCase kCases[] = {
    // one result buffer: scratch, then result
    {"min_query", Family::Min, 1, Fault::BufferSize, 0, CALL},
    {"min_scratch", Family::Min, 3, Fault::Alloc, 0, ALLOC},
    {"min_result", Family::Min, 1, Fault::Alloc, 1, ALLOC},
    {"min_prim", Family::Min, 3, Fault::Primitive, 0, CALL},
    {"min_copy", Family::Min, 1, Fault::Copy, 0, D2H},
    {"min_free_scratch", Family::Min, 1, Fault::Free, 0, FREE},
    {"min_free_result", Family::Min, 3, Fault::Free, 1, FREE},
    {"max_query", Family::Max, 3, Fault::BufferSize, 0, CALL},
    {"max_prim", Family::Max, 1, Fault::Primitive, 0, CALL},
    {"max_copy", Family::Max, 3, Fault::Copy, 0, D2H},
    {"mean_query", Family::Mean, 1, Fault::BufferSize, 0, CALL},
    {"mean_result", Family::Mean, 3, Fault::Alloc, 1, ALLOC},
    {"mean_prim", Family::Mean, 1, Fault::Primitive, 0, CALL},
    {"mean_copy", Family::Mean, 3, Fault::Copy, 0, D2H},
    {"mean_free", Family::Mean, 1, Fault::Free, 1, FREE},
    {"sum_query", Family::Sum, 3, Fault::BufferSize, 0, CALL},
    {"sum_scratch", Family::Sum, 1, Fault::Alloc, 0, ALLOC},
    {"sum_prim", Family::Sum, 3, Fault::Primitive, 0, CALL},
    {"sum_copy", Family::Sum, 1, Fault::Copy, 0, D2H},
    {"sum_free", Family::Sum, 3, Fault::Free, 0, FREE},
    {"norm_query", Family::Norm, 1, Fault::BufferSize, 0, FUNC},
    {"norm_scratch", Family::Norm, 3, Fault::Alloc, 0, ALLOC},
    {"norm_prim", Family::Norm, 3, Fault::Primitive, 0, FUNC},
    {"norm_copy", Family::Norm, 1, Fault::Copy, 0, D2H},
    {"norm_free", Family::Norm, 1, Fault::Free, 0, FREE},
    // two result buffers: scratch, minima (means), maxima (deviations)
    {"minmax_query", Family::MinMax, 1, Fault::BufferSize, 0, CALL},
    {"minmax_scratch", Family::MinMax, 3, Fault::Alloc, 0, ALLOC},
    {"minmax_minima", Family::MinMax, 1, Fault::Alloc, 1, ALLOC},
    {"minmax_maxima", Family::MinMax, 3, Fault::Alloc, 2, ALLOC},
    {"minmax_prim", Family::MinMax, 3, Fault::Primitive, 0, CALL},
    {"minmax_copy_minima", Family::MinMax, 1, Fault::Copy, 0, D2H},
    {"minmax_copy_maxima", Family::MinMax, 3, Fault::Copy, 1, D2H},
    {"minmax_free_last", Family::MinMax, 1, Fault::Free, 2, FREE},
    {"stddev_query", Family::MeanStdDev, 1, Fault::BufferSize, 0, FUNC},
    {"stddev_scratch", Family::MeanStdDev, 3, Fault::Alloc, 0, ALLOC},
    {"stddev_devs", Family::MeanStdDev, 1, Fault::Alloc, 2, ALLOC},
    {"stddev_prim", Family::MeanStdDev, 1, Fault::Primitive, 0, FUNC},
    {"stddev_prim_coi1", Family::MeanStdDev, 3, Fault::Primitive, 0, FUNC},
    {"stddev_prim_coi2", Family::MeanStdDev, 3, Fault::Primitive, 1, FUNC},
    {"stddev_prim_coi3", Family::MeanStdDev, 3, Fault::Primitive, 2, FUNC},
    {"stddev_copy_devs", Family::MeanStdDev, 3, Fault::Copy, 1, D2H},
    {"stddev_free_means", Family::MeanStdDev, 1, Fault::Free, 0, FREE},
    {"stddev_free_scratch", Family::MeanStdDev, 3, Fault::Free, 2, FREE},
    {"masked_query", Family::Masked, 3, Fault::BufferSize, 0, FUNC},
    {"masked_means", Family::Masked, 1, Fault::Alloc, 1, ALLOC},
    {"masked_prim", Family::Masked, 1, Fault::Primitive, 0, FUNC},
    {"masked_prim_coi3", Family::Masked, 3, Fault::Primitive, 2, FUNC},
    {"masked_copy", Family::Masked, 3, Fault::Copy, 0, D2H},
    {"masked_free", Family::Masked, 1, Fault::Free, 1, FREE},
    // countInRange does not look at its query: the primitive then refuses
    // the missing scratch buffer.
    {"count_query", Family::Count, 1, Fault::BufferSize, 0, FUNC},
    {"count_scratch", Family::Count, 3, Fault::Alloc, 0, ALLOC},
    {"count_result", Family::Count, 1, Fault::Alloc, 1, ALLOC},
    {"count_prim", Family::Count, 3, Fault::Primitive, 0, FUNC},
    {"count_copy", Family::Count, 1, Fault::Copy, 0, D2H},
    {"count_free", Family::Count, 3, Fault::Free, 1, FREE},
};

// The row name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Steps, ReductionFaults, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

}  // namespace
