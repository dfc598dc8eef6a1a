// launch_cuda.cuh - the CUDA backend's launcher (included by zorvLaunch.h
// in translation units that nvcc compiles).
//
// Every kernel object runs through one generic __global__ entry that builds
// its ZorvThread from the built-in indices.  Phased kernels get a second
// entry: their Shared block in __shared__ memory, a barrier between phases.
// A launch the configuration check refuses never reaches the device; a
// launch the device refuses (or a device that is not there) is reported
// through the runtime's launch error.
#pragma once

#include <cuda_runtime.h>

namespace zorv {
namespace rt {
namespace detail {

// Before a launch: refuses a stream that is not live (else *native is its
// CUDA stream), and takes an error left over from an earlier call off
// CUDA's slot without recording it, so that the launch is not blamed for it.
Error beginLaunch(Stream stream, cudaStream_t* native);
// After a launch: the launch's own error (recorded as the last error), or
// Success once the launch is queued.
Error endLaunch();

__device__ __forceinline__ ZorvThread cudaThread() {
    ZorvThread t;
    t.blockIdx = Dim3(blockIdx.x, blockIdx.y, blockIdx.z);
    t.threadIdx = Dim3(threadIdx.x, threadIdx.y, threadIdx.z);
    t.blockDim = Dim3(blockDim.x, blockDim.y, blockDim.z);
    t.gridDim = Dim3(gridDim.x, gridDim.y, gridDim.z);
    t.gx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    t.gy = static_cast<int>(blockIdx.y * blockDim.y + threadIdx.y);
    return t;
}

template <typename K>
__global__ void zorvKernelEntry(const K k) {
    k(cudaThread());
}

template <typename K>
__global__ void zorvPhasedEntry(const K k) {
    using Shared = typename K::Shared;
    // Raw storage, as on the CPU backend: Shared is never constructed, and
    // shared memory starts with whatever the block finds there.
    __shared__ alignas(Shared) unsigned char storage[sizeof(Shared)];
    Shared& sh = *reinterpret_cast<Shared*>(storage);
    const ZorvThread t = cudaThread();
    for (int p = 0; p < K::phases; ++p) {
        if (p > 0) __syncthreads();
        k.phase(p, t, sh);
    }
}

}  // namespace detail

template <typename K>
Error launch(const Dim3& grid, const Dim3& block, Stream stream, const K& k) {
    Error e = detail::checkLaunch(grid, block, detail::SharedSize<K>::value);
    if (e != Error::Success) return e;
    cudaStream_t s = nullptr;
    e = detail::beginLaunch(stream, &s);
    if (e != Error::Success) return e;
    if constexpr (detail::IsPhased<K>::value)
        detail::zorvPhasedEntry<K><<<grid, block, 0, s>>>(k);
    else
        detail::zorvKernelEntry<K><<<grid, block, 0, s>>>(k);
    return detail::endLaunch();
}

}  // namespace rt
}  // namespace zorv
