// Device control and properties.
#include <cstring>

#include "zorvDefs.h"
#include "zorvInternals.h"

namespace rt = zorv::rt;

namespace zorv {
namespace device {

// Maps a compute capability to its cores per multiprocessor. Zero means the pair is not in the
// table, and getDeviceProperties then reports zero total cores as well.
int coresPerMultiProcessor(int major, int minor) {
    switch (major) {
        case 1: return 8;
        case 2: return minor == 0 ? 32 : 48;
        case 3: return 192;
        case 5: return 128;
        case 6: return minor == 0 ? 64 : (minor == 1 || minor == 2) ? 128 : 0;
        case 7: return 64;
        case 8: return minor == 0 ? 64 : (minor == 6 || minor == 7 || minor == 9) ? 128 : 0;
        case 9: return minor == 0 ? 128 : 0;
        default: return 0;
    }
}

// Returns -1 on failure, because 0 is a valid device number.
int getCurentDevice() {
    int device = -1;
    if (rt::getDevice(&device) != rt::Error::Success) return -1;
    return device;
}

// A failed query and a machine without devices both give 0, so a loop over the devices simply does
// not run.
int getDeviceCount() {
    int count = 0;
    if (rt::getDeviceCount(&count) != rt::Error::Success) return 0;
    return count;
}

ZorvStatus setCurrentDevice(int device) {
    return rt::setDevice(device) == rt::Error::Success ? ZORV_SUCCESS : ZORV_INVALID_DEVICE_ERROR;
}

// The check comes before the reset because the blocks cannot be recovered afterwards. Release or
// destroy the page-locked histograms first, then call this again.
ZorvStatus resetCurrentDevice() {
    // A reset frees every page-locked block of the process; a live
    // page-locked histogram would be left pointing at freed memory.
    if (__zorvPageLockedHistograms() > 0) return ZORV_MEMFREE_ERR;
    rt::deviceReset();
    return ZORV_SUCCESS;
}

ZorvStatus syncCurrentDevice() {
    return rt::deviceSynchronize() == rt::Error::Success ? ZORV_SUCCESS : ZORV_UNKNOWN_ERROR;
}

// Fills a local record first and writes to props only once the query has succeeded.
ZorvStatus getDeviceProperties(int device, ZorvDeviceProperties& props) {
    rt::DeviceProp p;
    std::memset(&p, 0, sizeof p);
    // An unknown device leaves the record as the caller gave it.
    if (rt::getDeviceProperties(&p, device) != rt::Error::Success) return ZORV_INVALID_DEVICE_ERROR;
    std::memcpy(props.name, p.name, sizeof props.name);
    // The copy takes the whole field, so a name that fills it would otherwise end without a
    // terminator.
    props.name[sizeof props.name - 1] = '\0';
    props.multiProcessorCount = p.multiProcessorCount;
    props.coresPerMultiProcessor = coresPerMultiProcessor(p.major, p.minor);
    props.totalCores = props.multiProcessorCount * props.coresPerMultiProcessor;
    // The minor number becomes the first decimal: major 8 and minor 6 give 8.6.
    props.computeCapability = static_cast<float>(p.major) + static_cast<float>(p.minor) / 10.0f;
    props.asyncEngineCount = p.asyncEngineCount;
    props.totalGlobalMem = p.totalGlobalMem;
    props.totalConstMem = p.totalConstMem;
    props.textureAlignment = static_cast<Zorv32s>(p.textureAlignment);
    props.clockRate = p.clockRate;
    return ZORV_SUCCESS;
}

ZorvStatus setNumThreads(int n) {
    // Only negative counts are refused here; zero is passed on to the runtime.
    if (n < 0) return ZORV_INVALID_ARG_ERROR;
    rt::cpu::setNumThreads(n);
    return ZORV_SUCCESS;
}

int getNumThreads() { return rt::cpu::numThreads(); }

}  // namespace device
}  // namespace zorv
