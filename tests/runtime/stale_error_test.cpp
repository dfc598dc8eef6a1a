// A failure is reported by the call that failed, once: a later launch that
// succeeds neither fails nor leaves that failure as the last error.  The
// single-value transform's out-of-place copy is checked like any copy.
#include <vector>

#include "fft/zorvFft.h"
#include "rtTest.h"

namespace {

namespace rt = zorv::rt;
namespace fft = zorv::fft;
using rt::Error;

struct StaleErrors : zorvtest::NoFaults {
    void SetUp() override { rt::getLastError(); }
};

TEST_F(StaleErrors, LaunchAfterAFailedCallIsNotBlamedForIt) {
    int x = 0;
    EXPECT_EQ(rt::free(&x), Error::InvalidDevicePointer);   // not a device buffer
    EXPECT_EQ(rt::getLastError(), Error::InvalidDevicePointer);
    EXPECT_EQ(rttest::store(&x, 5, nullptr), Error::Success);
    EXPECT_EQ(rt::deviceSynchronize(), Error::Success);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(rt::getLastError(), Error::Success);
}

TEST_F(StaleErrors, SingleValueTransformCopiesThroughTheCheckedCopy) {
    rttest::DeviceBuffer in(sizeof(fft::Complex)), out(sizeof(fft::Complex));
    const fft::Complex v{3.5f, -1.25f};
    ASSERT_EQ(rt::memcpy(in.p, &v, sizeof v, rt::CopyKind::HostToDevice), Error::Success);
    fft::Plan plan = nullptr;
    ASSERT_EQ(fft::plan2d(&plan, 1, 1, fft::Type::C2C), fft::Status::Success);
    rttest::ScopedStream s;
    ASSERT_EQ(fft::setStream(plan, s), fft::Status::Success);

    fft::Complex* pin = in.as<fft::Complex>();
    EXPECT_EQ(fft::execC2C(plan, pin, out.as<fft::Complex>(), fft::Direction::Forward), fft::Status::Success);
    EXPECT_EQ(fft::execC2C(plan, pin, pin, fft::Direction::Inverse), fft::Status::Success);   // in place: nothing
    fft::Complex r{0, 0};
    ASSERT_EQ(rt::memcpy(&r, out.p, sizeof r, rt::CopyKind::DeviceToHost), Error::Success);
    EXPECT_EQ(r.x, 3.5f);
    EXPECT_EQ(r.y, -1.25f);
    EXPECT_EQ(rt::getLastError(), Error::Success);

    // A destination that is no device buffer is refused by the copy, which
    // records its error once; the next launch is not blamed for it.
    std::vector<fft::Complex> host(1);
    EXPECT_EQ(fft::execC2C(plan, pin, host.data(), fft::Direction::Forward), fft::Status::ExecFailed);
    EXPECT_NE(rt::getLastError(), Error::Success);
    int x = 0;
    EXPECT_EQ(rttest::store(&x, 1, s), Error::Success);
    EXPECT_EQ(rt::streamSynchronize(s), Error::Success);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(rt::getLastError(), Error::Success);
    EXPECT_EQ(fft::destroy(plan), fft::Status::Success);
}

// Stream handles are tagged numbers that are never handed out again, so a
// destroyed stream's handle can never reach a later stream.
TEST_F(StaleErrors, StreamHandlesAreNeverReused) {
    std::vector<rt::Stream> seen;
    for (int i = 0; i < 64; ++i) {
        rt::Stream s = nullptr;
        ASSERT_EQ(rt::streamCreate(&s), Error::Success);
        for (rt::Stream old : seen) {
            ASSERT_NE(s, old);
            EXPECT_EQ(rt::streamQuery(old), Error::InvalidResourceHandle);
        }
        seen.push_back(s);
        ASSERT_EQ(rt::streamDestroy(s), Error::Success);
    }
    rt::getLastError();
}

}  // namespace
