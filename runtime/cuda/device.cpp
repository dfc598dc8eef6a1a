// Device control and properties of the CUDA backend.
#include <cstring>

#include "cuda/rtCuda.h"

namespace zorv {
namespace rt {

Error getDeviceCount(int* count) {
    if (!count) return detail::fail(Error::InvalidValue);
    int n = 0;
    const Error e = gpu::check(cudaGetDeviceCount(&n));
    // Without a driver or a device the runtime leaves the count unwritten.
    *count = e == Error::Success ? n : 0;
    return e;
}

Error getDevice(int* device) {
    if (!device) return detail::fail(Error::InvalidValue);
    int d = 0;
    const Error e = gpu::check(cudaGetDevice(&d));
    if (e == Error::Success) *device = d;
    return e;
}

Error setDevice(int device) { return gpu::check(cudaSetDevice(device)); }

Error deviceReset() {
    const Error e = gpu::check(cudaDeviceReset());
    if (e == Error::Success) {
        // Every allocation, page-locked block and stream of the process on
        // this device is gone.
        gpu::forgetMemory();
        gpu::forgetStreams();
    }
    return e;
}

Error getDeviceProperties(DeviceProp* prop, int device) {
    if (!prop) return detail::fail(Error::InvalidValue);
    cudaDeviceProp p;
    std::memset(&p, 0, sizeof p);
    const Error e = gpu::check(cudaGetDeviceProperties(&p, device));
    if (e != Error::Success) return e;   // the record stays as the caller gave it
    DeviceProp out;
    std::memset(&out, 0, sizeof out);
    static_assert(sizeof out.name == sizeof p.name, "device name lengths differ");
    std::memcpy(out.name, p.name, sizeof out.name);
    out.name[sizeof out.name - 1] = '\0';
    out.major = p.major;
    out.minor = p.minor;
    out.multiProcessorCount = p.multiProcessorCount;
    out.asyncEngineCount = p.asyncEngineCount;
    out.totalGlobalMem = p.totalGlobalMem;
    out.totalConstMem = p.totalConstMem;
    out.textureAlignment = p.textureAlignment;
    out.sharedMemPerBlock = p.sharedMemPerBlock;
    // The properties record has no clock rate any more; the attribute does.
    int clock = 0;
    if (cudaDeviceGetAttribute(&clock, cudaDevAttrClockRate, device) != cudaSuccess) {
        (void)cudaGetLastError();
        clock = 0;
    }
    out.clockRate = clock;
    out.maxThreadsPerBlock = p.maxThreadsPerBlock;
    for (int i = 0; i < 3; ++i) {
        out.maxThreadsDim[i] = p.maxThreadsDim[i];
        out.maxGridSize[i] = p.maxGridSize[i];
    }
    out.warpSize = p.warpSize;
    *prop = out;
    return Error::Success;
}

}  // namespace rt
}  // namespace zorv
