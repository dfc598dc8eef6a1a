// Fourier transforms on the CUDA backend: cuFFT.
//
// A shape with a dimension of 1 is the 1-D transform of the other dimension
// and is planned as one; a single value is its own transform (an execution
// out of place copies it on the stream, through the runtime's checked copy).
#include <new>

#include <cuda_runtime_api.h>
#include <cufft.h>

#include "cuda/rtCuda.h"
#include "zorvFft.h"

static_assert(sizeof(cufftComplex) == sizeof(zorv::fft::Complex), "complex layouts differ");

namespace zorv {
namespace fft {

struct PlanImpl {
    cufftHandle handle;
    bool identity;        // 1 x 1: no cuFFT plan
    zorv::rt::Stream stream;
};

namespace {

Status fromCufft(cufftResult s) {
    switch (s) {
        case CUFFT_SUCCESS: return Status::Success;
        case CUFFT_INVALID_PLAN: return Status::InvalidPlan;
        case CUFFT_ALLOC_FAILED: return Status::AllocFailed;
        case CUFFT_INVALID_TYPE: return Status::InvalidType;
        case CUFFT_INVALID_VALUE: return Status::InvalidValue;
        case CUFFT_INTERNAL_ERROR: return Status::InternalError;
        case CUFFT_EXEC_FAILED: return Status::ExecFailed;
        case CUFFT_SETUP_FAILED: return Status::SetupFailed;
        case CUFFT_INVALID_SIZE: return Status::InvalidSize;
        case CUFFT_NOT_SUPPORTED: return Status::NotSupported;
        default: return Status::InternalError;
    }
}

}  // namespace

Status plan2d(Plan* plan, int nx, int ny, Type type) {
    if (!plan) return Status::InvalidValue;
    *plan = nullptr;
    if (type != Type::C2C) return Status::InvalidType;
    if (nx < 1 || ny < 1) return Status::InvalidSize;
    if (zorv::rt::faultHit(zorv::rt::Fault::FftPlan)) return Status::AllocFailed;
    PlanImpl* p = new (std::nothrow) PlanImpl{0, nx == 1 && ny == 1, nullptr};
    if (!p) return Status::AllocFailed;
    if (p->identity) {
        *plan = p;
        return Status::Success;
    }
    const Status s = fromCufft(nx == 1   ? cufftPlan1d(&p->handle, ny, CUFFT_C2C, 1)
                               : ny == 1 ? cufftPlan1d(&p->handle, nx, CUFFT_C2C, 1)
                                         : cufftPlan2d(&p->handle, nx, ny, CUFFT_C2C));
    if (s != Status::Success) {
        delete p;
        return s;
    }
    *plan = p;
    return Status::Success;
}

Status setStream(Plan plan, zorv::rt::Stream stream) {
    if (!plan) return Status::InvalidPlan;
    cudaStream_t native = nullptr;   // the CUDA stream behind the runtime's handle
    if (!zorv::rt::gpu::lookupStream(stream, &native)) return Status::InvalidValue;
    plan->stream = stream;
    if (plan->identity) return Status::Success;
    return fromCufft(cufftSetStream(plan->handle, native));
}

Status execC2C(Plan plan, Complex* idata, Complex* odata, Direction direction) {
    if (!plan) return Status::InvalidPlan;
    if (!idata || !odata) return Status::InvalidValue;
    if (direction != Direction::Forward && direction != Direction::Inverse) return Status::InvalidValue;
    if (zorv::rt::faultHit(zorv::rt::Fault::FftExec)) return Status::ExecFailed;
    if (plan->identity) {
        if (idata == odata) return Status::Success;
        // A failed copy is reported and recorded like any runtime call, and
        // leaves nothing behind on CUDA's error slot for a later launch.
        return zorv::rt::memcpyAsync(odata, idata, sizeof(Complex), zorv::rt::CopyKind::DeviceToDevice,
                                     plan->stream) == zorv::rt::Error::Success
                   ? Status::Success
                   : Status::ExecFailed;
    }
    return fromCufft(cufftExecC2C(plan->handle, reinterpret_cast<cufftComplex*>(idata),
                                  reinterpret_cast<cufftComplex*>(odata),
                                  direction == Direction::Forward ? CUFFT_FORWARD : CUFFT_INVERSE));
}

Status destroy(Plan plan) {
    if (!plan) return Status::InvalidPlan;
    const Status s = plan->identity ? Status::Success : fromCufft(cufftDestroy(plan->handle));
    delete plan;
    return s;
}

}  // namespace fft
}  // namespace zorv
