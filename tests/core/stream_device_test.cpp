// Streams, device control and the timer.
#include <chrono>
#include <cstring>
#include <thread>

#include "support/zorvTest.h"
#include "zorvInternals.h"

using zorvtest::NoFaults;

// Covers the life of a stream, the moment at which queued kernels run, the device queries and
// reset, and the timer. Stream ids follow a count of the streams alive, so the expected numbers
// hold only while each test's streams are destroyed at its end. Kernel work on a stream is held
// back until something synchronises, which lets a test observe it as unfinished.
TEST_F(NoFaults, DefaultStream) {
    ZorvStream s(false);
    EXPECT_EQ(s.ptr(), nullptr);
    EXPECT_TRUE(s.isDefault());
    EXPECT_EQ(s.id(), 0);
    s.create();   // a default stream stays one
    EXPECT_TRUE(s.isDefault());
    EXPECT_EQ(s.ptr(), nullptr);
    s.sync();
    EXPECT_TRUE(s.finished());
    s.destroy();
    EXPECT_TRUE(s.isDefault());
}

TEST_F(NoFaults, CreatedStreamsAreNumbered) {
    ZorvStream a(true), b(true);
    ASSERT_FALSE(a.isDefault());
    EXPECT_NE(a.ptr(), nullptr);
    EXPECT_EQ(b.id(), a.id() + 1);
    const int next = b.id();
    b.destroy();
    EXPECT_TRUE(b.isDefault());   // a destroyed stream stands for the default stream
    EXPECT_EQ(b.ptr(), nullptr);
    b.destroy();                  // counted once
    // With a as 1 and b as 2, destroying b brings the count to 1 and c becomes 2 again. Had the
    // second destroy been counted too, c would share the id of a.
    ZorvStream c(true);
    EXPECT_EQ(c.id(), next);
    EXPECT_TRUE(c.finished());
}

TEST_F(NoFaults, FirstStreamOfProcessHasIdOne) {
    // Streams made by earlier tests are destroyed again, so numbering restarts.
    ZorvStream s(true);
    EXPECT_EQ(s.id(), 1);
}

TEST_F(NoFaults, FailedStreamCreationLeavesDefaultStream) {
    // The fault strikes one creation only: the create() further down succeeds with nothing cleared
    // in between. The failed attempt is not counted either, so the retry gets id 1.
    zorv::rt::injectFault(zorv::rt::Fault::StreamCreate);
    ZorvStream s(true);
    EXPECT_TRUE(s.isDefault());
    EXPECT_EQ(s.id(), 0);
    EXPECT_EQ(s.ptr(), nullptr);
    s.sync();
    s.create();   // tries again
    EXPECT_FALSE(s.isDefault());
    EXPECT_EQ(s.id(), 1);
}

// The handle and its id travel together, and the source falls back to the default stream. If it
// kept the handle, two objects would claim the same stream.
TEST_F(NoFaults, StreamsMove) {
    ZorvStream a(true);
    void* h = a.ptr();
    ZorvStream b(std::move(a));
    EXPECT_EQ(b.ptr(), h);
    EXPECT_TRUE(a.isDefault());
    ZorvStream c;
    c = std::move(b);
    EXPECT_EQ(c.ptr(), h);
    EXPECT_EQ(c.id(), 1);
}

namespace {
// Writes one value to each pixel. Its pitch counts floats, so the caller divides the byte pitch by
// 4.
struct kernel_fill {
    float* dst;
    int width, height, pitch;
    float v;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        // A 33 x 9 image is covered by 3 x 1 blocks, that is 48 x 16 threads, and those beyond the
        // image must not write.
        if (t.x() >= width || t.y() >= height) return;
        dst[t.y() * pitch + t.x()] = v;
    }
};
}  // namespace

TEST_F(NoFaults, FinishedAndSyncSeeQueuedWork) {
    ZorvImage img(33, 9, ZORV_32FC1);
    ZorvStream s(true);
    kernel_fill k{img.ptr<float>(), 33, 9, img.pitch() / 4, 2.5f};
    ASSERT_EQ(__zorvLaunch(__zorvGetGrid(33, 9, dim3(16, 16)), dim3(16, 16), __zorvStream(s), k), ZORV_SUCCESS);
    // Deferred mode: the kernel is still queued until a synchronisation point.
    EXPECT_FALSE(s.finished());
    // The query above answered false but also let the queued kernel run, so asking again gives
    // true. A loop that polls finished() therefore comes to an end.
    EXPECT_TRUE(s.finished());
    // A value other than the first 2.5 makes the read-back prove that the second launch ran.
    k.v = 4.f;
    __zorvLaunch(__zorvGetGrid(33, 9, dim3(16, 16)), dim3(16, 16), __zorvStream(s), k);
    s.sync();
    EXPECT_EQ(zorv::rt::cpu::pendingWork(), 0u);
    for (float f : zorvtest::get<float>(img)) ASSERT_EQ(f, 4.f);
}

TEST_F(NoFaults, DeviceQueries) {
    EXPECT_EQ(zorv::device::getDeviceCount(), 1);
    EXPECT_EQ(zorv::device::getCurentDevice(), 0);
    EXPECT_EQ(zorv::device::setCurrentDevice(0), ZORV_SUCCESS);
    // Indices run from 0 to the count minus one, so the count itself is the first that is refused.
    EXPECT_EQ(zorv::device::setCurrentDevice(zorv::device::getDeviceCount()), ZORV_INVALID_DEVICE_ERROR);
    EXPECT_EQ(zorv::device::setCurrentDevice(-1), ZORV_INVALID_DEVICE_ERROR);
    EXPECT_EQ(zorv::device::syncCurrentDevice(), ZORV_SUCCESS);
}

TEST_F(NoFaults, DeviceProperties) {
    ZorvDeviceProperties p;
    // A non-zero fill makes a field that was left unwritten, or a name without its terminator,
    // likely to show in the checks.
    std::memset(&p, 0x5a, sizeof p);
    ASSERT_EQ(zorv::device::getDeviceProperties(0, p), ZORV_SUCCESS);
    EXPECT_GT(std::strlen(p.name), 0u);
    EXPECT_LT(std::strlen(p.name), 256u);
    EXPECT_GE(p.multiProcessorCount, 1);
    // The arguments 7 and 5 have to agree with the capability of 7.5 expected below; change both
    // together.
    EXPECT_EQ(p.coresPerMultiProcessor, zorv::device::coresPerMultiProcessor(7, 5));
    EXPECT_EQ(p.totalCores, p.multiProcessorCount * p.coresPerMultiProcessor);
    EXPECT_FLOAT_EQ(p.computeCapability, 7.5f);
    EXPECT_GT(p.totalGlobalMem, 0u);
    EXPECT_GT(p.totalConstMem, 0u);
    EXPECT_GT(p.textureAlignment, 0);
    EXPECT_GE(p.clockRate, 0);

    ZorvDeviceProperties untouched;
    std::memset(&untouched, 0x5a, sizeof untouched);
    ZorvDeviceProperties q = untouched;
    EXPECT_EQ(zorv::device::getDeviceProperties(1, q), ZORV_INVALID_DEVICE_ERROR);
    // A refused index must leave the caller's structure as it was, byte for byte.
    EXPECT_EQ(std::memcmp(&q, &untouched, sizeof q), 0);
}

// The lookup is exact: 8.8 gives 0 although 8.7 and 8.9 are known. A core count of 0 thus means an
// unlisted version, and a total computed from it is 0 as well.
TEST(DeviceCores, PublishedTable) {
    struct Case { int major, minor, cores; };
    const Case cases[] = {{1, 3, 8},   {2, 0, 32},  {2, 1, 48},  {3, 5, 192}, {4, 0, 0},   {5, 0, 128},
                          {5, 3, 128}, {6, 0, 64},  {6, 1, 128}, {6, 2, 128}, {7, 0, 64},  {7, 5, 64},
                          {8, 0, 64},  {8, 6, 128}, {8, 7, 128}, {8, 9, 128}, {8, 8, 0},   {9, 0, 128},
                          {10, 0, 0}};
    for (const Case& c : cases) EXPECT_EQ(zorv::device::coresPerMultiProcessor(c.major, c.minor), c.cores);
}

TEST_F(NoFaults, ResetFreesEverythingAndStalePointersAreRefused) {
    ZorvImage img(16, 16, ZORV_8UC1);
    // A bare handle has no owning object that would destroy it again after the reset.
    zorv::rt::Stream raw = nullptr;
    ASSERT_EQ(zorv::rt::streamCreate(&raw), zorv::rt::Error::Success);
    ASSERT_TRUE(img.isInitialized());
    // The reset frees the memory behind the image's back: `img` still holds its old pointer and
    // size, which the copy and the release below then try to use.
    EXPECT_EQ(zorv::device::resetCurrentDevice(), ZORV_SUCCESS);
    EXPECT_EQ(zorv::rt::liveDeviceAllocations(), 0u);
    std::vector<uint8_t> host(16 * 16);
    EXPECT_NE(zorv::rt::memcpy2D(host.data(), 16, img.ptr(), img.pitch(), 16, 16, zorv::rt::CopyKind::DeviceToHost),
              zorv::rt::Error::Success);
    EXPECT_EQ(img.release(), ZORV_MEMFREE_ERR);   // refused, not a crash
    EXPECT_EQ(zorv::rt::streamQuery(raw), zorv::rt::Error::InvalidResourceHandle);
    zorv::rt::getLastError();
}

TEST(Timer, MeasuresWallClock) {
    ZorvTimer t;
    EXPECT_EQ(t.GetElapsedTime(), 0.0);
    t.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    t.Stop();
    // Elapsed time is in seconds. A sleep lasts at least as long as asked, so the tolerance mainly
    // allows for a late wake-up, up to 350 ms in all.
    EXPECT_NEAR(t.GetElapsedTime(), 0.25, 0.1);
    t.Reset();
    EXPECT_EQ(t.GetElapsedTime(), 0.0);
}
