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

Error beginLaunch(Stream stream) {
    if (!gpu::streamLive(stream)) return fail(Error::InvalidResourceHandle);
    const cudaError_t stale = cudaGetLastError();
    if (stale != cudaSuccess) fail(gpu::fromCuda(stale));
    return Error::Success;
}

Error endLaunch() { return gpu::check(cudaGetLastError()); }

}  // namespace detail
}  // namespace rt
}  // namespace zorv
