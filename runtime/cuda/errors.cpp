// The CUDA backend's error mapping: CUDA runtime results onto the layer's
// own errors.  Texts, names and the per-thread last error are common code.
#include "cuda/rtCuda.h"

namespace zorv {
namespace rt {
namespace gpu {

Error fromCuda(cudaError_t e) {
    switch (e) {
        case cudaSuccess: return Error::Success;
        case cudaErrorInvalidValue:
        case cudaErrorInvalidSymbol:
        case cudaErrorMissingConfiguration: return Error::InvalidValue;
        case cudaErrorMemoryAllocation:
        case cudaErrorMemoryValueTooLarge: return Error::MemoryAllocation;
        case cudaErrorInvalidDevicePointer: return Error::InvalidDevicePointer;
        case cudaErrorInvalidHostPointer: return Error::InvalidHostPointer;
        case cudaErrorInvalidPitchValue: return Error::InvalidPitchValue;
        case cudaErrorInvalidMemcpyDirection: return Error::InvalidMemcpyDirection;
        // The device refuses the configuration: bad shape, or more registers
        // or shared memory than a block may have.
        case cudaErrorInvalidConfiguration:
        case cudaErrorLaunchOutOfResources:
        case cudaErrorCooperativeLaunchTooLarge: return Error::InvalidConfiguration;
        case cudaErrorInvalidResourceHandle:
        case cudaErrorContextIsDestroyed: return Error::InvalidResourceHandle;
        case cudaErrorInvalidDevice: return Error::InvalidDevice;
        case cudaErrorNoDevice:
        case cudaErrorDevicesUnavailable:
        case cudaErrorInitializationError:
        case cudaErrorStartupFailure:
        case cudaErrorDeviceUninitialized:
        case cudaErrorSystemNotReady: return Error::NoDevice;
        case cudaErrorInsufficientDriver:
        case cudaErrorCallRequiresNewerDriver:
        case cudaErrorStubLibrary:
        case cudaErrorSystemDriverMismatch:
        case cudaErrorCompatNotSupportedOnDevice: return Error::InsufficientDriver;
        case cudaErrorNotReady: return Error::NotReady;
        case cudaErrorHostMemoryAlreadyRegistered: return Error::HostMemoryAlreadyRegistered;
        case cudaErrorHostMemoryNotRegistered: return Error::HostMemoryNotRegistered;
        // The kernel ran and faulted, or cannot run on this device at all.
        case cudaErrorLaunchFailure:
        case cudaErrorPriorLaunchFailure:
        case cudaErrorIllegalAddress:
        case cudaErrorLaunchTimeout:
        case cudaErrorIllegalInstruction:
        case cudaErrorMisalignedAddress:
        case cudaErrorInvalidAddressSpace:
        case cudaErrorInvalidPc:
        case cudaErrorHardwareStackError:
        case cudaErrorAssert:
        case cudaErrorECCUncorrectable:
        case cudaErrorInvalidDeviceFunction:
        case cudaErrorNoKernelImageForDevice:
        case cudaErrorInvalidKernelImage:
        case cudaErrorInvalidPtx:
        case cudaErrorUnsupportedPtxVersion: return Error::LaunchFailure;
        case cudaErrorNotSupported:
        case cudaErrorNotPermitted:
        case cudaErrorNotYetImplemented: return Error::NotSupported;
        default: return Error::Unknown;
    }
}

Error check(cudaError_t e) {
    if (e == cudaSuccess) return Error::Success;
    // Consume CUDA's copy; sticky errors (a lost context, no driver) stay
    // with CUDA and come back from every later call anyway.
    (void)cudaGetLastError();
    return detail::fail(fromCuda(e));
}

}  // namespace gpu
}  // namespace rt
}  // namespace zorv
