// Pseudo-random generation on the CUDA backend: cuRAND's default
// pseudo-random generator with its default seed.
#include <new>

#include <cuda_runtime_api.h>
#include <curand.h>

#include "cuda/rtCuda.h"
#include "zorvRand.h"

namespace zorv {
namespace rng {

// Backs each generator with a heap-allocated wrapper around a cuRAND handle and passes stream
// binding, generation and destruction on to that library. The cuRAND handle itself holds the
// stream and the position in the sequence, so a generator is created first, then bound to a
// stream, then asked for values. Results from cuRAND are translated into the runtime's own Status.
struct GeneratorImpl {
    curandGenerator_t gen;
};

namespace {

// A cuRAND code without a case here becomes InternalError, so the caller can't recover which one
// it was.
Status fromCurand(curandStatus_t s) {
    switch (s) {
        case CURAND_STATUS_SUCCESS: return Status::Success;
        case CURAND_STATUS_VERSION_MISMATCH: return Status::VersionMismatch;
        case CURAND_STATUS_NOT_INITIALIZED: return Status::NotInitialized;
        case CURAND_STATUS_ALLOCATION_FAILED: return Status::AllocationFailed;
        case CURAND_STATUS_TYPE_ERROR: return Status::TypeError;
        case CURAND_STATUS_OUT_OF_RANGE: return Status::OutOfRange;
        case CURAND_STATUS_LENGTH_NOT_MULTIPLE: return Status::LengthNotMultiple;
        case CURAND_STATUS_LAUNCH_FAILURE: return Status::LaunchFailure;
        case CURAND_STATUS_INITIALIZATION_FAILED: return Status::InitializationFailed;
        default: return Status::InternalError;
    }
}

}  // namespace

Status createGenerator(Generator* gen, RngType type) {
    if (!gen) return Status::NotInitialized;
    *gen = nullptr;
    // From here on a failure leaves *gen null, as it is written again only after cuRAND has
    // succeeded.
    if (type != RngType::PseudoDefault) return Status::TypeError;
    if (zorv::rt::faultHit(zorv::rt::Fault::RandCreate)) return Status::AllocationFailed;
    GeneratorImpl* g = new (std::nothrow) GeneratorImpl{nullptr};
    if (!g) return Status::AllocationFailed;
    const Status s = fromCurand(curandCreateGenerator(&g->gen, CURAND_RNG_PSEUDO_DEFAULT));
    if (s != Status::Success) {
        // cuRAND made no generator, so only the wrapper is freed.
        delete g;
        return s;
    }
    *gen = g;
    return Status::Success;
}

Status setStream(Generator gen, zorv::rt::Stream stream) {
    if (!gen) return Status::NotInitialized;
    cudaStream_t s = nullptr;   // the CUDA stream behind the runtime's handle
    // A failed lookup returns before cuRAND is called, so the generator keeps its previous stream.
    if (!zorv::rt::gpu::lookupStream(stream, &s)) return Status::LaunchFailure;
    return fromCurand(curandSetStream(gen->gen, s));
}

Status generateUniform(Generator gen, float* out, std::size_t n) {
    if (!gen) return Status::NotInitialized;
    if (zorv::rt::faultHit(zorv::rt::Fault::RandGenerate)) return Status::LaunchFailure;
    // Success means queued, not finished: out must stay allocated until the stream has run the
    // work.
    return fromCurand(curandGenerateUniform(gen->gen, out, n));
}

Status destroyGenerator(Generator gen) {
    if (!gen) return Status::NotInitialized;
    const Status s = fromCurand(curandDestroyGenerator(gen->gen));
    // The wrapper is freed even if cuRAND reports an error, so gen is dangling after this call
    // whatever the status.
    delete gen;
    return s;
}

}  // namespace rng
}  // namespace zorv
