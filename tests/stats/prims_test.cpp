// The statistics primitives' own contract: argument refusals, scratch-size
// queries, results in device memory in stream order.
#include "prims/zorvPrimsStats.h"
#include "statsTest.h"

namespace prims = zorv::prims;

namespace {

TEST(StatsPrimitives, RefuseBadArguments) {
    ZorvImage img(10, 4, ZORV_8UC3);
    ZorvDeviceBuffer buf, res;
    // Wrapped in a lambda because the comma in <Zorv8u, 3> would split the arguments of the
    // assertion macros.
    const auto query = [](prims::Size r, int* n) { return prims::meanStdDevGetBufferHostSize<Zorv8u, 3>(r, n); };
    int bytes = 0;
    ASSERT_EQ(query(prims::Size{10, 4}, &bytes), prims::kSuccess);
    ASSERT_GT(bytes, 0);
    ASSERT_TRUE(buf.alloc(bytes));
    // Room for two doubles: the mean goes to m and the deviation to m + 1.
    ASSERT_TRUE(res.alloc(2 * sizeof(Zorv64f)));
    Zorv8u* b = buf.as<Zorv8u>();
    Zorv64f* m = res.as<Zorv64f>();
    const Zorv8u* src = img.ptr<Zorv8u>();
    // The calls below start from one valid argument set and spoil a single argument each, so the
    // status can be traced to that argument.
    const prims::Size roi{10, 4};
    EXPECT_EQ(query(prims::Size{0, 4}, &bytes), prims::kSizeError);
    EXPECT_EQ(query(roi, nullptr), prims::kNullPointerError);
    EXPECT_EQ(prims::meanStdDevCOI<Zorv8u>(nullptr, img.pitch(), roi, 1, b, m, m + 1), prims::kNullPointerError);
    EXPECT_EQ(prims::meanStdDevCOI<Zorv8u>(src, img.pitch(), roi, 1, nullptr, m, m + 1), prims::kNullPointerError);
    EXPECT_EQ(prims::meanStdDevCOI<Zorv8u>(src, img.pitch(), roi, 1, b, nullptr, m + 1), prims::kNullPointerError);
    EXPECT_EQ(prims::meanStdDevCOI<Zorv8u>(src, 29, roi, 1, b, m, m + 1), prims::kStepError);   // row is 30 bytes
    EXPECT_EQ(prims::meanStdDevCOI<Zorv8u>(src, img.pitch(), prims::Size{10, -1}, 1, b, m, m + 1), prims::kSizeError);
    // The channel of interest counts from 1: for three channels 0 and 4 are refused, and 3 is
    // accepted below.
    EXPECT_EQ(prims::meanStdDevCOI<Zorv8u>(src, img.pitch(), roi, 0, b, m, m + 1), prims::kBadArgumentError);
    EXPECT_EQ(prims::meanStdDevCOI<Zorv8u>(src, img.pitch(), roi, 4, b, m, m + 1), prims::kBadArgumentError);
    EXPECT_EQ(prims::meanStdDevMaskedCOI<Zorv8u>(src, img.pitch(), nullptr, 10, roi, 1, b, m, m + 1),
              prims::kNullPointerError);
    // A mask has one byte per pixel, so a 10-pixel row needs a step of at least 10.
    EXPECT_EQ(prims::meanStdDevMaskedCOI<Zorv8u>(src, img.pitch(), src, 9, roi, 1, b, m, m + 1), prims::kStepError);
    EXPECT_EQ(prims::meanStdDevCOI<Zorv8u>(src, img.pitch(), roi, 3, b, m, m + 1), prims::kSuccess);
    // The accepted call may still be running; wait before buf and res are released at the end of
    // the scope.
    zorv::rt::deviceSynchronize();
}

// Results land in device memory in stream order: a primitive queued before
// a copy on the same stream is complete when the copy runs.
TEST(StatsPrimitives, ResultsFollowStreamOrder) {
    ZorvImage img(33, 17, ZORV_16UC1);
    std::vector<Zorv16u> v(33 * 17);
    // 33 * 17 = 561 samples valued 0 to 560, all within 16 bits.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<Zorv16u>(i);
    zorvtest::put(img, v.data());
    ZorvStream stream(true);
    const zorvStream_t s = static_cast<zorvStream_t>(stream.ptr());
    // The primitives take their stream from this shared setting, not from an argument. Without it
    // the sum would not be queued on the stream that the copy uses.
    prims::setStream(s);
    const prims::Size roi{33, 17};
    int bytes = 0;
    const prims::PrimStatus q = prims::sumGetBufferHostSize<Zorv16u, 1>(roi, &bytes);
    ASSERT_EQ(q, prims::kSuccess);
    ZorvDeviceBuffer buf, res;
    ASSERT_TRUE(buf.alloc(bytes));
    ASSERT_TRUE(res.alloc(sizeof(Zorv64f)));
    const prims::PrimStatus r =
        prims::sum<Zorv16u, 1>(img.ptr<Zorv16u>(), img.pitch(), roi, buf.as<Zorv8u>(), res.as<Zorv64f>());
    ASSERT_EQ(r, prims::kSuccess);
    // Unsigned samples cannot sum to -1, so a copy that never ran would show.
    Zorv64f host = -1;
    // Deliberately no sync between the sum and this copy: only stream order guarantees the value.
    // host must stay alive until the sync below.
    ASSERT_EQ(zorv::rt::memcpyAsync(&host, res.get(), sizeof host, zorv::rt::CopyKind::DeviceToHost, s),
              zorv::rt::Error::Success);
    stream.sync();
    EXPECT_EQ(host, 560.0 * 561.0 / 2.0);   // 0 + 1 + ... + 560
    // Puts the shared setting back to the default stream, since this test's own stream is about to
    // be destroyed.
    prims::setStream(nullptr);
}

}  // namespace
