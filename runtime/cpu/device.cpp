// The CPU backend's one device: the host CPU, described as a device of
// compute capability 7.5 (whose launch limits the backend enforces).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "common/rtCommon.h"
#include "cpu/queue_cpu.h"

namespace zorv {
namespace rt {

namespace {

// The value of the first "key : value" line of /proc/cpuinfo, or "".
std::string cpuInfo(const char* key) {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    const std::size_t klen = std::strlen(key);
    while (std::getline(in, line)) {
        if (line.compare(0, klen, key) != 0) continue;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        if (line.find_first_not_of(" \t", klen) != colon) continue;   // a longer key
        std::size_t b = line.find_first_not_of(" \t", colon + 1);
        if (b == std::string::npos) return std::string();
        std::size_t e = line.find_last_not_of(" \t\r");
        return line.substr(b, e - b + 1);
    }
    return std::string();
}

DeviceProp describe() {
    DeviceProp p;
    std::memset(&p, 0, sizeof p);
    std::string model = cpuInfo("model name");
    if (model.empty()) model = cpuInfo("Hardware");
    if (model.empty()) model = "unknown CPU";
    const std::string name = "zorv CPU backend (" + model + ")";
    std::strncpy(p.name, name.c_str(), sizeof p.name - 1);
    p.name[sizeof p.name - 1] = '\0';
    p.major = 7;
    p.minor = 5;
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    p.multiProcessorCount = cpus > 0 ? static_cast<int>(cpus) : static_cast<int>(std::thread::hardware_concurrency());
    if (p.multiProcessorCount < 1) p.multiProcessorCount = 1;
    p.asyncEngineCount = 1;
    p.totalGlobalMem = cpu::impl::physicalMemory();
    p.totalConstMem = 65536;
    p.textureAlignment = 512;
    p.sharedMemPerBlock = kMaxSharedPerBlock;
    const std::string mhz = cpuInfo("cpu MHz");
    const double clock = mhz.empty() ? 0.0 : std::strtod(mhz.c_str(), nullptr);
    p.clockRate = clock > 0.0 && clock < 2.0e6 ? static_cast<int>(clock * 1000.0 + 0.5) : 0;
    p.maxThreadsPerBlock = static_cast<int>(kMaxThreadsPerBlock);
    p.maxThreadsDim[0] = static_cast<int>(kMaxBlockDimX);
    p.maxThreadsDim[1] = static_cast<int>(kMaxBlockDimY);
    p.maxThreadsDim[2] = static_cast<int>(kMaxBlockDimZ);
    p.maxGridSize[0] = static_cast<int>(kMaxGridDimX);
    p.maxGridSize[1] = static_cast<int>(kMaxGridDimY);
    p.maxGridSize[2] = static_cast<int>(kMaxGridDimZ);
    p.warpSize = 32;
    return p;
}

}  // namespace

namespace cpu {
namespace impl {

std::size_t physicalMemory() {
    static const std::size_t bytes = [] {
        const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
        if (pages <= 0 || size <= 0) return static_cast<std::size_t>(1) << 32;
        return static_cast<std::size_t>(pages) * static_cast<std::size_t>(size);
    }();
    return bytes;
}

}  // namespace impl
}  // namespace cpu

Error getDeviceCount(int* count) {
    if (!count) return detail::fail(Error::InvalidValue);
    *count = 1;
    return Error::Success;
}

Error getDevice(int* device) {
    if (!device) return detail::fail(Error::InvalidValue);
    *device = 0;
    return Error::Success;
}

Error setDevice(int device) { return device == 0 ? Error::Success : detail::fail(Error::InvalidDevice); }

Error getDeviceProperties(DeviceProp* prop, int device) {
    if (!prop) return detail::fail(Error::InvalidValue);
    if (device != 0) return detail::fail(Error::InvalidDevice);
    static const DeviceProp props = describe();
    *prop = props;
    return Error::Success;
}

Error deviceReset() {
    // Queued work is dropped, not run; every buffer and stream of the device
    // goes, and their stale pointers and handles are refused from now on.
    // As on a GPU, page-locked blocks are freed and registrations dropped
    // too, so that tests here see what a reset does to objects holding them.
    std::lock_guard<std::recursive_mutex> ex(cpu::impl::execLock());
    cpu::impl::discardAllLocked();
    cpu::impl::releaseDeviceMemoryLocked();
    cpu::impl::releaseHostMemoryLocked();
    return Error::Success;
}

}  // namespace rt
}  // namespace zorv
