// Fourier transforms on the CUDA backend: cuFFT.
#include <new>

#include <cuda_runtime_api.h>
#include <cufft.h>

#include "zorvFft.h"

static_assert(sizeof(cufftComplex) == sizeof(zorv::fft::Complex), "complex layouts differ");

namespace zorv {
namespace fft {

struct PlanImpl {
    cufftHandle handle;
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
    PlanImpl* p = new (std::nothrow) PlanImpl{0};
    if (!p) return Status::AllocFailed;
    const Status s = fromCufft(cufftPlan2d(&p->handle, nx, ny, CUFFT_C2C));
    if (s != Status::Success) {
        delete p;
        return s;
    }
    *plan = p;
    return Status::Success;
}

Status setStream(Plan plan, zorv::rt::Stream stream) {
    if (!plan) return Status::InvalidPlan;
    // The CUDA backend's stream handles are the runtime's own.
    return fromCufft(cufftSetStream(plan->handle, reinterpret_cast<cudaStream_t>(stream)));
}

Status execC2C(Plan plan, Complex* idata, Complex* odata, Direction direction) {
    if (!plan) return Status::InvalidPlan;
    if (!idata || !odata) return Status::InvalidValue;
    if (direction != Direction::Forward && direction != Direction::Inverse) return Status::InvalidValue;
    if (zorv::rt::faultHit(zorv::rt::Fault::FftExec)) return Status::ExecFailed;
    return fromCufft(cufftExecC2C(plan->handle, reinterpret_cast<cufftComplex*>(idata),
                                  reinterpret_cast<cufftComplex*>(odata),
                                  direction == Direction::Forward ? CUFFT_FORWARD : CUFFT_INVERSE));
}

Status destroy(Plan plan) {
    if (!plan) return Status::InvalidPlan;
    const Status s = fromCufft(cufftDestroy(plan->handle));
    delete plan;
    return s;
}

}  // namespace fft
}  // namespace zorv
