// Row steps that are not a whole number of samples: the fill, statistics,
// transpose, resize, warp and conversion primitives refuse them with their step error before anything is
// queued (on a GPU a row starting at an odd address is a misaligned access
// that loses the context), and the exported lower-level statistics
// functions pass the refusal on without writing a result.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "prims/zorvPrimsConvert.h"
#include "prims/zorvPrimsFill.h"
#include "prims/zorvPrimsGeometry.h"
#include "prims/zorvPrimsStats.h"
#include "rtTest.h"
#include "zorvis.h"

namespace {

namespace prims = zorv::prims;
using rttest::DeviceBuffer;

// The sides differ, so a transpose's destination row (3 pixels) has another byte length than its
// source row (7 pixels).
constexpr int kW = 7, kH = 3;   // a 7 x 3 region
// Enough for the largest fixed step used with these buffers: 128 bytes over 3 rows takes 384, and
// the 7 destination rows of a transpose at step 64 take 448.
constexpr std::size_t kBytes = 4096;

// One primitive called with a source (and destination) step; `row` is the
// region's row in bytes, `sample` the sample size.
struct StepCase {
    // Also becomes the googletest parameter name, so it must be unique and hold nothing but
    // letters, digits and underscores.
    const char* name;
    // The row has no padding; the test adds to it to form a step. The sample is one channel value,
    // not a pixel: a three-channel float row has sample 4, not 12.
    int row, sample;
    // Every case shares this signature and ignores what it doesn't need. What b holds depends on
    // the case: a second image, a mask, or results that are not doubles.
    std::function<prims::PrimStatus(void* a, void* b, Zorv8u* scratch, Zorv64f* res, int step)> call;
};

// Googletest finds this by argument lookup when it prints a parameter; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

// The lambdas capture by value because they outlive this function: the returned cases are called
// much later, when roi, whole and shift are gone. In the two-image cases one step varies and the
// other is fixed at a valid value, so a refusal can be put down to the step under test.
std::vector<StepCase> stepCases() {
    const prims::Size roi{kW, kH};
    std::vector<StepCase> c;
    // Row 14, sample 2: step 15 must be refused and 16 accepted.
    c.push_back({"set_16u_C1R", kW * 2, 2, [=](void* a, void*, Zorv8u*, Zorv64f*, int st) {
                     return prims::set_16u_C1R(7, static_cast<Zorv16u*>(a), st, roi);
                 }});
    // The row is 7 * 12 = 84 bytes. Steps 85, 86 and 87 are refused and 88 is accepted, although
    // 88 is no multiple of the 12-byte pixel: the rule is whole samples, not whole pixels.
    c.push_back({"set_32f_C3R", kW * 12, 4, [=](void* a, void*, Zorv8u*, Zorv64f*, int st) {
                     const float v[3] = {1.f, 2.f, 3.f};
                     return prims::set_32f_C3R(v, static_cast<Zorv32f*>(a), st, roi);
                 }});
    // The fixed destination step of 64 holds a row of 3 samples (6 bytes) and is even, so it can't
    // cause the refusal.
    c.push_back({"transpose_16u_C1_src", kW * 2, 2, [=](void* a, void* b, Zorv8u*, Zorv64f*, int st) {
                     return prims::transpose<Zorv16u, 1>(static_cast<Zorv16u*>(a), st, static_cast<Zorv16u*>(b),
                                                         64, roi);
                 }});
    // The destination of a 7 x 3 transpose has rows of 3 pixels.
    c.push_back({"transpose_32f_C3_dst", kH * 12, 4, [=](void* a, void* b, Zorv8u*, Zorv64f*, int st) {
                     // Here the source step is the fixed one: 128 holds the 84-byte row and is a
                     // multiple of 4. The destination steps run from 37 to 39, then 40.
                     return prims::transpose<Zorv32f, 3>(static_cast<Zorv32f*>(a), 128, static_cast<Zorv32f*>(b),
                                                         st, roi);
                 }});
    c.push_back({"sum_32f_C1", kW * 4, 4, [=](void* a, void*, Zorv8u* s, Zorv64f* r, int st) {
                     return prims::sum<Zorv32f, 1>(static_cast<Zorv32f*>(a), st, roi, s, r);
                 }});
    // With 2-byte samples there is one bad step to try, 43; the accepted 44 again splits the
    // 6-byte pixel.
    c.push_back({"mean_16u_C3", kW * 6, 2, [=](void* a, void*, Zorv8u* s, Zorv64f* r, int st) {
                     return prims::mean<Zorv16u, 3>(static_cast<Zorv16u*>(a), st, roi, s, r);
                 }});
    // The result pointer comes before the scratch buffer here, the other way round from sum and
    // mean.
    c.push_back({"normL2_32f_C3", kW * 12, 4, [=](void* a, void*, Zorv8u* s, Zorv64f* r, int st) {
                     return prims::normL2<Zorv32f, 3>(static_cast<Zorv32f*>(a), st, roi, r, s);
                 }});
    // The result has the type of the samples, so it goes into b and not into the double buffer.
    c.push_back({"min_16u_C1", kW * 2, 2, [=](void* a, void* b, Zorv8u* s, Zorv64f*, int st) {
                     return prims::min<Zorv16u, 1>(static_cast<Zorv16u*>(a), st, roi, s, static_cast<Zorv16u*>(b));
                 }});
    c.push_back({"max_32f_C3", kW * 12, 4, [=](void* a, void* b, Zorv8u* s, Zorv64f*, int st) {
                     return prims::max<Zorv32f, 3>(static_cast<Zorv32f*>(a), st, roi, s, static_cast<Zorv32f*>(b));
                 }});
    // Both results share b, side by side as two floats.
    c.push_back({"minMax_32f_C1", kW * 4, 4, [=](void* a, void* b, Zorv8u* s, Zorv64f*, int st) {
                     Zorv32f* m = static_cast<Zorv32f*>(b);
                     return prims::minMax<Zorv32f, 1>(static_cast<Zorv32f*>(a), st, roi, m, m + 1, s);
                 }});
    c.push_back({"meanStdDev_16u", kW * 2, 2, [=](void* a, void*, Zorv8u* s, Zorv64f* r, int st) {
                     return prims::meanStdDev<Zorv16u>(static_cast<Zorv16u*>(a), st, roi, s, r, r + 1);
                 }});
    c.push_back({"meanStdDevCOI_32f", kW * 12, 4, [=](void* a, void*, Zorv8u* s, Zorv64f* r, int st) {
                     return prims::meanStdDevCOI<Zorv32f>(static_cast<Zorv32f*>(a), st, roi, 2, s, r, r + 1);
                 }});
    // The mask lies in b with a step of 7 bytes, which is valid because its samples are single
    // bytes. The test has zeroed b, so the accepted call runs with an all-zero mask and must still
    // succeed.
    c.push_back({"meanStdDevMasked_32f", kW * 4, 4, [=](void* a, void* b, Zorv8u* s, Zorv64f* r, int st) {
                     return prims::meanStdDevMasked<Zorv32f>(static_cast<Zorv32f*>(a), st, static_cast<Zorv8u*>(b),
                                                             kW, roi, s, r, r + 1);
                 }});
    c.push_back({"countInRange_32f_C3", kW * 12, 4, [=](void* a, void* b, Zorv8u* s, Zorv64f*, int st) {
                     const Zorv32f lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
                     return prims::countInRange<Zorv32f, 3>(static_cast<Zorv32f*>(a), st, roi, static_cast<int*>(b),
                                                            lo, hi, s);
                 }});
    // The first image keeps step 64 for its 28-byte rows, so the check on the second image's step
    // is tested by itself.
    c.push_back({"dotProd_32f64f_C1_second", kW * 4, 4, [=](void* a, void* b, Zorv8u* s, Zorv64f* r, int st) {
                     return prims::dotProd_32f64f<1>(static_cast<Zorv32f*>(a), 64, static_cast<Zorv32f*>(b), st, roi,
                                                     r, s);
                 }});
    // Resize and warps: a 7 x 3 image into (or from) one of the same size.
    const prims::Rect whole{0, 0, kW, kH};
    c.push_back({"resize_16u_C1_src", kW * 2, 2, [=](void* a, void* b, Zorv8u*, Zorv64f*, int st) {
                     return prims::resize<Zorv16u, 1>(static_cast<Zorv16u*>(a), st, roi, whole,
                                                      static_cast<Zorv16u*>(b), 64, roi, whole, prims::kInterLinear);
                 }});
    // The source step of 128 is valid, which leaves the destination step as the one reason to
    // refuse.
    c.push_back({"resize_32f_C3_dst", kW * 12, 4, [=](void* a, void* b, Zorv8u*, Zorv64f*, int st) {
                     return prims::resize<Zorv32f, 3>(static_cast<Zorv32f*>(a), 128, roi, whole,
                                                      static_cast<Zorv32f*>(b), st, roi, whole, prims::kInterCubic);
                 }});
    // An identity with a translation of half a pixel in x and minus a quarter in y. It can be
    // inverted, so it suits both the forward and the backward warp below.
    const double shift[2][3] = {{1, 0, 0.5}, {0, 1, -0.25}};
    c.push_back({"warpAffine_32f_C1_src", kW * 4, 4, [=](void* a, void* b, Zorv8u*, Zorv64f*, int st) {
                     return prims::warpAffine<Zorv32f, 1>(static_cast<Zorv32f*>(a), roi, st, whole,
                                                          static_cast<Zorv32f*>(b), 64, whole, shift,
                                                          prims::kInterLinear);
                 }});
    // Row 42 with 2-byte samples: 43 is refused, 44 accepted, while the source stays at 64.
    c.push_back({"warpAffineBack_16u_C3_dst", kW * 6, 2, [=](void* a, void* b, Zorv8u*, Zorv64f*, int st) {
                     return prims::warpAffineBack<Zorv16u, 3>(static_cast<Zorv16u*>(a), roi, 64, whole,
                                                              static_cast<Zorv16u*>(b), st, whole, shift,
                                                              prims::kInterNearest);
                 }});
    // The source is packed at an odd step of 7, which is fine for one-byte samples; the 4-byte
    // destination samples set the rule here.
    c.push_back({"convert8u32f_C1R_dst", kW * 4, 4, [=](void* a, void* b, Zorv8u*, Zorv64f*, int st) {
                     return prims::convert8u32f_C1R(static_cast<Zorv8u*>(a), kW, static_cast<Zorv32f*>(b), st, roi);
                 }});
    return c;
}

struct PrimSteps : zorvtest::NoFaults, ::testing::WithParamInterface<StepCase> {};

// Tries each step that is too long by less than a sample, then one that is longer by exactly a
// sample. The last call is the control: it differs from the refused ones in the step alone, so
// their error can't come from another argument.
TEST_P(PrimSteps, StepMustBeWholeSamples) {
    const StepCase& c = GetParam();
    // The result buffer holds 8 doubles; the cases above write at most three.
    DeviceBuffer a(kBytes), b(kBytes), scratch(kBytes), res(64);
    ASSERT_EQ(zorv::rt::memset(a.p, 0, kBytes), zorv::rt::Error::Success);
    ASSERT_EQ(zorv::rt::memset(b.p, 0, kBytes), zorv::rt::Error::Success);
    // The primitives are called without a stream, so it is chosen here and doesn't depend on what
    // an earlier test selected.
    prims::setStream(nullptr);
    auto run = [&](int step) { return c.call(a.p, b.p, scratch.as<Zorv8u>(), res.as<Zorv64f>(), step); };
    // Every step below holds the row; only whole samples are accepted.
    for (int extra = 1; extra < c.sample; ++extra) {
        EXPECT_EQ(run(c.row + extra), prims::kStepError) << "step " << c.row + extra;
        // Checked after every refused step, so a failure points at the step that queued something.
        // The count must already be zero when the loop starts, so the setup may not leave work
        // pending.
        EXPECT_EQ(zorv::rt::cpu::pendingWork(), 0u) << "a refused call queued work";
    }
    EXPECT_EQ(run(c.row + c.sample), prims::kSuccess);
    // Finishes the accepted call's work before the buffers it uses are freed at the end of the
    // scope.
    EXPECT_EQ(zorv::rt::deviceSynchronize(), zorv::rt::Error::Success);
}

INSTANTIATE_TEST_SUITE_P(Primitives, PrimSteps, ::testing::ValuesIn(stepCases()),
                         [](const ::testing::TestParamInfo<StepCase>& i) { return std::string(i.param.name); });

// The exported lower-level statistics functions reach the primitives with
// the caller's pitch: an odd pitch is an error and no result is written.
TEST(PrimSteps, ExportedStatisticsRefuseOddPitch) {
    // All-zero bytes read as zero both as floats and as 16-bit integers, so one image serves every
    // call and the expected result is 0.
    DeviceBuffer img(kBytes);
    ASSERT_EQ(zorv::rt::memset(img.p, 0, kBytes), zorv::rt::Error::Success);
    Zorv32f* f = img.as<Zorv32f>();
    Zorv16u* u = img.as<Zorv16u>();
    const zorvStream_t s = nullptr;
    // Two result pointers, because the minMax and mean_stdev functions fill two; the other calls
    // ignore the second.
    struct Call {
        const char* name;
        std::function<ZorvStatus(Zorv64f*, Zorv64f*, int pitch)> run;
        // An even pitch that holds the row and is a multiple of the sample size: 44 for a 42-byte
        // row, 84 for one that fits exactly.
        int goodPitch;
    };
    // Capturing by reference is enough here, since the calls run inside this scope.
    const std::vector<Call> calls = {
        {"zorv_sum_32f<1>", [&](Zorv64f* r, Zorv64f*, int p) { return zorv_sum_32f<1>(f, r, kW, kH, p, s); }, 32},
        {"zorv_sum_16u<3>", [&](Zorv64f* r, Zorv64f*, int p) { return zorv_sum_16u<3>(u, r, kW, kH, p, s); }, 44},
        {"zorv_mean_32f<3>", [&](Zorv64f* r, Zorv64f*, int p) { return zorv_mean_32f<3>(f, r, kW, kH, p, s); }, 84},
        {"zorv_norm_32f<1>", [&](Zorv64f* r, Zorv64f*, int p) { return zorv_norm_32f<1>(f, r, kW, kH, p, s); }, 32},
        {"zorv_min_16u<1>", [&](Zorv64f* r, Zorv64f*, int p) { return zorv_min_16u<1>(u, r, kW, kH, p, s); }, 16},
        {"zorv_max_32f<1>", [&](Zorv64f* r, Zorv64f*, int p) { return zorv_max_32f<1>(f, r, kW, kH, p, s); }, 32},
        {"zorv_minMax_32f<1>",
         [&](Zorv64f* r, Zorv64f* q, int p) { return zorv_minMax_32f<1>(f, r, q, kW, kH, p, s); }, 32},
        {"zorv_mean_stdev_32f<1>",
         [&](Zorv64f* r, Zorv64f* q, int p) { return zorv_mean_stdev_32f<1>(f, r, q, kW, kH, p, s); }, 32},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        // A zero image can't give -7, so a changed element betrays a write. Three elements leave
        // room for one result per channel.
        Zorv64f r[3] = {-7, -7, -7}, q[3] = {-7, -7, -7};
        // Adding 1 to an even pitch makes it odd, which no 2- or 4-byte sample divides; 33 still
        // holds the 28-byte row, so length is not the reason for the error.
        EXPECT_NE(c.run(r, q, c.goodPitch + 1), ZORV_SUCCESS);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(r[i], -7);
            EXPECT_EQ(q[i], -7);
        }
        // Uses the same arrays again: r[0] going from -7 to 0 shows that a successful call does
        // write there, which gives the check above its meaning.
        EXPECT_EQ(c.run(r, q, c.goodPitch), ZORV_SUCCESS);
        EXPECT_EQ(r[0], 0);
    }
    zorv::rt::getLastError();
}

}  // namespace
