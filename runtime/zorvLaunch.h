// zorvLaunch.h - kernel launches.
//
//   zorv::rt::launch(grid, block, stream, kernelObject)
//
// runs kernelObject over grid x block threads on the stream and returns
// Success, or InvalidConfiguration (also kept as the thread's last error)
// when the device would refuse the configuration; a refused launch runs
// nothing.  The kernel object is captured by value when it is queued.
#pragma once

#include "zorvRuntime.h"
#include "zorvKernel.h"

namespace zorv {
namespace rt {

// Device launch limits shared by both backends (the limits of every device
// the library targets).
constexpr unsigned int kMaxThreadsPerBlock = 1024;
constexpr unsigned int kMaxBlockDimX = 1024, kMaxBlockDimY = 1024, kMaxBlockDimZ = 64;
constexpr unsigned int kMaxGridDimX = 2147483647u, kMaxGridDimY = 65535, kMaxGridDimZ = 65535;
constexpr std::size_t kMaxSharedPerBlock = 48 * 1024;

namespace detail {
// Checks a configuration against the limits; on refusal records
// InvalidConfiguration as the last error.
Error checkLaunch(const Dim3& grid, const Dim3& block, std::size_t sharedBytes);

template <typename K, typename = void>
struct IsPixelKernel { static constexpr bool value = false; };
template <typename K>
struct IsPixelKernel<K, typename K::zorv_pixel_kernel> {   // the tag is an alias of void
    static constexpr bool value = true;
};
template <typename K, typename = void>
struct IsPhased { static constexpr bool value = false; };
template <typename K>
struct IsPhased<K, decltype(void(sizeof(typename K::Shared)), void(K::phases))> {
    static constexpr bool value = true;
};
template <typename K, bool phased = IsPhased<K>::value>
struct SharedSize { static constexpr std::size_t value = 0; };
template <typename K>
struct SharedSize<K, true> { static constexpr std::size_t value = sizeof(typename K::Shared); };
}  // namespace detail

}  // namespace rt
}  // namespace zorv

#if defined(ZORV_BACKEND_CUDA)
#  if defined(__CUDACC__)
#    include "cuda/launch_cuda.cuh"
#  endif
   // Host-only translation units of the CUDA build cannot launch kernels.
#else
#  include "cpu/launch_cpu.h"
#endif
