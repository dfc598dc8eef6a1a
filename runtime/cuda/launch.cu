// Launch support of the CUDA backend: the configuration check (the same
// limits as the CPU backend, so both refuse the same launches) and the
// error handling around a launch.  Compiled by nvcc: Dim3 is CUDA's dim3
// here, as in every translation unit that launches.
#include "cuda/rtCuda.h"

namespace zorv {
namespace rt {
namespace detail {

Error checkLaunch(const Dim3& grid, const Dim3& block, std::size_t sharedBytes) {
    const unsigned long long threads = static_cast<unsigned long long>(block.x) * block.y * block.z;
    const bool ok = block.x >= 1 && block.y >= 1 && block.z >= 1 && block.x <= kMaxBlockDimX &&
                    block.y <= kMaxBlockDimY && block.z <= kMaxBlockDimZ && threads <= kMaxThreadsPerBlock &&
                    grid.x >= 1 && grid.y >= 1 && grid.z >= 1 && grid.x <= kMaxGridDimX &&
                    grid.y <= kMaxGridDimY && grid.z <= kMaxGridDimZ && sharedBytes <= kMaxSharedPerBlock;
    return ok ? Error::Success : fail(Error::InvalidConfiguration);
}

Error beginLaunch(Stream stream, cudaStream_t* native) {
    if (!gpu::lookupStream(stream, native)) return fail(Error::InvalidResourceHandle);
    // An error left on CUDA's slot by an earlier call belongs to that call,
    // which reported it (every runtime call goes through gpu::check); it is
    // taken off so that endLaunch sees this launch's own result, and it is
    // not recorded again as the last error, where it would be read as a
    // failure of this launch.  A sticky error (a lost context) comes back
    // from the launch itself.
    (void)cudaGetLastError();
    return Error::Success;
}

Error endLaunch() { return gpu::check(cudaGetLastError()); }

}  // namespace detail
}  // namespace rt
}  // namespace zorv
