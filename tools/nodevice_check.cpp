// nodevice_check - runs the CUDA build of the library where no GPU (or no
// driver) is present and checks that it fails cleanly: statuses, never a
// crash.  One line per check, a summary, exit status 1 when a check failed.
// On a machine with a device it says so and checks nothing.
#include <cstdio>
#include <cstring>

#include "zorvCore.h"
#include "zorvInternals.h"
#include "blas/zorvBlas.h"
#include "rand/zorvRand.h"

namespace rt = zorv::rt;

// These four are declared by hand, not through a header, so the parameter lists must match their
// definitions exactly. A changed parameter shows up as a link error, but a changed return type may
// link unnoticed.
ZorvStatus nodeviceLaunchPixel(zorvStream_t stream);
ZorvStatus nodeviceLaunchPhased(zorvStream_t stream);
ZorvStatus nodeviceLaunchRefused(zorvStream_t stream);
bool nodeviceReduce(zorv::rt::Error* sizeError, zorv::rt::Error* runError);

namespace {

// Only check() changes these; main() turns them into the summary line and the exit status.
int g_passed = 0, g_failed = 0;

// A failed check is counted and the run goes on, so one run reports every failure. Code after a
// check therefore cannot assume that it held.
void check(bool ok, const char* what) {
    std::printf("%s  %s\n", ok ? "ok  " : "FAIL", what);
    (ok ? g_passed : g_failed)++;
}

// Which of the two comes back depends on the machine: a missing or too old driver, or a working
// driver that finds no GPU. Checks that use this accept either one.
bool isNoDeviceError(rt::Error e) { return e == rt::Error::NoDevice || e == rt::Error::InsufficientDriver; }

void devices() {
    check(zorv::device::getDeviceCount() == 0, "device count is 0");
    // Starting at -1 shows that the failing call itself stored the 0.
    int n = -1;
    const rt::Error e = rt::getDeviceCount(&n);
    check(n == 0 && isNoDeviceError(e), "runtime device count fails with no device / insufficient driver");
    check(zorv::device::getCurentDevice() == -1, "current device is -1");
    check(zorv::device::setCurrentDevice(0) == ZORV_INVALID_DEVICE_ERROR,
          "setCurrentDevice(0) gives ZORV_INVALID_DEVICE_ERROR");
    ZorvDeviceProperties props;
    // With a non-zero fill, even a call that merely cleared the record would be noticed in the
    // comparison with the copy.
    std::memset(&props, 0x5A, sizeof props);
    ZorvDeviceProperties before = props;
    zorv::device::getDeviceProperties(0, props);
    check(std::memcmp(&props, &before, sizeof props) == 0, "getDeviceProperties(0) leaves the record untouched");
    check(zorv::device::syncCurrentDevice() == ZORV_UNKNOWN_ERROR, "syncCurrentDevice gives ZORV_UNKNOWN_ERROR");
    check(zorv::device::resetCurrentDevice() == ZORV_SUCCESS, "resetCurrentDevice gives ZORV_SUCCESS");
}

void images() {
    ZorvImage img;
    check(img.create(ZorvSize(97, 61), ZORV_8UC1) == ZORV_MEM_ALLOC_ERR, "ZorvImage::create gives ZORV_MEM_ALLOC_ERR");
    check(!img.isInitialized() && img.ptr() == nullptr && img.type() == ZORV_NO_TYPE,
          "a failed create leaves an empty image");
    check(img.create(17, 3, 256, 16, 3) == ZORV_MEM_ALLOC_ERR, "create with an explicit pitch gives ZORV_MEM_ALLOC_ERR");
    ZorvImage ctor(17, 3, ZORV_32FC3);
    check(!ctor.isInitialized(), "a constructed image is empty");
    // Both creates on img have failed by now, so the transfers, the copy and the release below all
    // meet an empty image. A create that succeeded would upset these checks too.
    unsigned char host[17 * 3] = {};
    check(img.upload(host) == ZORV_IMAGE_NOT_INITIALIZED, "upload to an empty image gives ZORV_IMAGE_NOT_INITIALIZED");
    check(img.download(host) == ZORV_IMAGE_NOT_INITIALIZED,
          "download from an empty image gives ZORV_IMAGE_NOT_INITIALIZED");
    ZorvImage copy(img);
    check(!copy.isInitialized(), "a copy of an empty image is empty");
    check(img.release() == ZORV_IMAGE_NOT_INITIALIZED, "release of an empty image gives ZORV_IMAGE_NOT_INITIALIZED");
}

void streams() {
    // A constructor returns no status, so the failed creation shows only in the accessors: default
    // flag, id 0 and null pointer.
    ZorvStream created(true);
    check(created.isDefault() && created.id() == 0 && created.ptr() == nullptr,
          "a stream that cannot be created acts as the default stream");
    check(!created.finished(), "finished() of the default stream is false");
    created.sync();
    // Reaching this line is the test. A crash or hang in sync() would show as missing output, not
    // as a FAIL line.
    check(true, "sync() of the default stream returns");
    created.create();
    created.destroy();
    check(created.isDefault(), "create()/destroy() again leave a default stream");
    ZorvStream def(false);
    check(def.ptr() == nullptr && def.isDefault() && def.id() == 0 && !def.finished(),
          "ZorvStream(false) is the default stream; finished() is false");
    rt::Stream s = nullptr;
    check(isNoDeviceError(rt::streamCreate(&s)) && s == nullptr, "runtime stream creation fails cleanly");
    // The handle is a made-up address that no create call returned. The query has to refuse it
    // without reading through it.
    check(rt::streamQuery(reinterpret_cast<rt::Stream>(0x1000)) == rt::Error::InvalidResourceHandle,
          "an unknown stream handle is refused");
}

void statusTexts() {
    // These comparisons pin the exact wording, so a changed message in the library needs the same
    // change here.
    check(std::strcmp(zorvStatusString(ZORV_SUCCESS), "ZORV: No Error") == 0, "status text of ZORV_SUCCESS");
    check(std::strcmp(zorvStatusString(ZORV_MEM_ALLOC_ERR), "ZORV: Device Memory Allocation Failed") == 0,
          "status text of ZORV_MEM_ALLOC_ERR");
    check(std::strcmp(zorvStatusString(static_cast<ZorvStatus>(-1000)), "ZORV: Unknown Error") == 0,
          "status text of an unknown code");
    check(std::strcmp(rt::errorName(rt::Error::InsufficientDriver), "InsufficientDriver") == 0 &&
              rt::errorString(rt::Error::NoDevice)[0] != '\0',
          "runtime error names and texts");
}

void hostObjects() {
    ZorvScalar sc(1.0, 2.0, 3.0);
    check(sc[0] == 1.0 && sc[2] == 3.0, "ZorvScalar keeps its values without page-locked memory");
    ZorvScalar sc2(sc);
    check(sc2[1] == 2.0, "ZorvScalar copies");
    ZorvFilter f;
    f.create(3, 3);
    check(true, "ZorvFilter::create returns");
    ZorvHistogram h;
    // The size is the same in both calls and only the memory location differs, so the failure
    // comes from needing device memory.
    check(h.create(256, ZORV_PTR_DEVICE) != ZORV_SUCCESS, "a device histogram cannot be created");
    check(h.create(256, ZORV_PTR_HOST) == ZORV_SUCCESS, "a host histogram can be created");
}

void runtimeLayer() {
    // p is shared by the allocations below and has to stay null after each failure; a stray value
    // left by the first would also fail the pitched check.
    void* p = nullptr;
    check(isNoDeviceError(rt::malloc(&p, 1024)) && p == nullptr, "device allocation fails cleanly");
    std::size_t pitch = 0;
    check(rt::mallocPitch(&p, &pitch, 100, 10) != rt::Error::Success && p == nullptr, "pitched allocation fails");
    // Two allocations have just failed, and neither may have been counted as live.
    check(rt::liveDeviceAllocations() == 0 && rt::liveDeviceBytes() == 0, "no live device allocations");
    check(rt::free(nullptr) == rt::Error::Success, "free(nullptr) succeeds");
    int dummy = 0;
    check(rt::free(&dummy) == rt::Error::InvalidDevicePointer, "free of host memory is refused");
    unsigned char host[64] = {};
    // This refusal is also the error that the next check reads, so no other runtime call should
    // come between them.
    check(rt::memcpy(&dummy, host, sizeof dummy, rt::CopyKind::HostToDevice) == rt::Error::InvalidDevicePointer,
          "a copy to memory that is not device memory is refused");
    // The order of the operands matters: getLastError() takes the error and clears it, then the
    // peek must no longer find it. Swapped, the peek would still see the refusal and the check
    // would fail.
    check(rt::getLastError() == rt::Error::InvalidDevicePointer && rt::peekAtLastError() != rt::Error::InvalidDevicePointer,
          "getLastError returns the refusal and clears it");
    check(rt::hostAlloc(&p, 64) != rt::Error::Success && rt::liveHostAllocations() == 0,
          "page-locked allocation fails cleanly");
    rt::injectFault(rt::Fault::Alloc);
    // Without the fault, the same kind of call gave a no-device error above, so MemoryAllocation
    // shows that the injected fault takes precedence.
    check(rt::malloc(&p, 16) == rt::Error::MemoryAllocation, "an injected allocation fault gives MemoryAllocation");
    // A fault left armed could disturb the launches and library checks that follow.
    rt::clearFaults();
}

void launches() {
    check(nodeviceLaunchPixel(nullptr) == ZORV_CUDA_KERNEL_EXECUTION_ERROR,
          "a pixel kernel launch gives ZORV_CUDA_KERNEL_EXECUTION_ERROR");
    // The launch status only says that execution failed; the reason is in the runtime's last
    // error, which this call also clears.
    check(isNoDeviceError(rt::getLastError()), "the launch's error is the missing device");
    check(nodeviceLaunchPhased(nullptr) == ZORV_CUDA_KERNEL_EXECUTION_ERROR,
          "a phased kernel launch gives ZORV_CUDA_KERNEL_EXECUTION_ERROR");
    // Drops the error of the phased launch, so that the next check reads only what the refused
    // launch leaves.
    rt::getLastError();
    // InvalidConfiguration is expected although there is no device either, so the block size has
    // to be refused before the missing device is reported.
    check(nodeviceLaunchRefused(nullptr) == ZORV_CUDA_KERNEL_EXECUTION_ERROR &&
              rt::getLastError() == rt::Error::InvalidConfiguration,
          "a block of 2048 threads is refused with InvalidConfiguration");
    check(nodeviceLaunchPixel(reinterpret_cast<zorvStream_t>(0x1000)) == ZORV_CUDA_KERNEL_EXECUTION_ERROR &&
              rt::getLastError() == rt::Error::InvalidResourceHandle,
          "a launch on an unknown stream is refused");
    // If a launch above returned the wrong status, && skipped its getLastError() and the error is
    // still pending. Clearing it keeps it out of the reduction.
    rt::getLastError();
    // Both start as Success, so a reduction that stored nothing would still fail the check through
    // runError.
    rt::Error sizeError = rt::Error::Success, runError = rt::Error::Success;
    nodeviceReduce(&sizeError, &runError);
    // The scratch size is arithmetic (the CPU's chunking), the run needs a device.
    check(sizeError == rt::Error::Success && runError != rt::Error::Success, "a reduction fails cleanly");
}

void libraries() {
    // Any status but Success will do here and for the matrix handle, but the handle must still be
    // null afterwards.
    zorv::rng::Generator gen = nullptr;
    check(zorv::rng::createGenerator(&gen, zorv::rng::RngType::PseudoDefault) != zorv::rng::Status::Success &&
              gen == nullptr,
          "a random generator cannot be created");
    zorv::blas::Handle blas = nullptr;
    check(zorv::blas::create(&blas) != zorv::blas::Status::Success && blas == nullptr,
          "a matrix library handle cannot be created");
}

}  // namespace

int main() {
    int n = 0;
    // A query that succeeds with a count of 0 does not skip the checks; devices() then reports a
    // failure, because it expects an error as well.
    if (rt::getDeviceCount(&n) == rt::Error::Success && n > 0) {
        std::printf("nodevice_check: %d CUDA device(s) present; the no-device checks do not apply\n", n);
        // Skipping also exits with 0, so only the printed line tells a skipped run from a passed
        // one.
        return 0;
    }
    // The failed count query may have left an error pending; the checks start without it.
    rt::getLastError();
    devices();
    images();
    streams();
    statusTexts();
    hostObjects();
    runtimeLayer();
    launches();
    libraries();
    std::printf("nodevice_check: %d passed, %d failed\n", g_passed, g_failed);
    return g_failed == 0 ? 0 : 1;
}
