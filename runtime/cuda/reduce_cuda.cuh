// reduce_cuda.cuh - the CUDA backend's reductions (included by zorvReduce.h
// in translation units that nvcc compiles).  CUB's device-wide reduction
// runs over the elements in row-major order; a one-thread launch then hands
// the total to Op::finish.  The scratch buffer holds the total first and
// CUB's temporary storage after it.
#pragma once

#include <cuda_runtime.h>
#include <cub/device/device_reduce.cuh>
#include <thrust/iterator/counting_iterator.h>

#include "../zorvLaunch.h"
#include "rtCuda.h"

namespace zorv {
namespace rt {
namespace detail {

constexpr std::size_t kReduceHead = 256;   // room for the total, keeps CUB's storage aligned

// CUB's results go through the backend's own mapping, so a failure is
// recorded as the last error like any other runtime call.
inline Error reduceError(cudaError_t e) { return gpu::check(e); }

template <typename Op>
struct ReduceLoad {
    Op op;
    long long width;
    ZORV_HD typename Op::Acc operator()(long long i) const {
        return op.load(static_cast<int>(i % width), static_cast<int>(i / width));
    }
};

template <typename Op>
struct ReduceCombine {
    ZORV_HD typename Op::Acc operator()(typename Op::Acc a, const typename Op::Acc& b) const {
        Op::combine(a, b);
        return a;
    }
};

template <typename Op>
struct ReduceFinish {
    Op op;
    const typename Op::Acc* total;
    ZORV_HD void operator()(const ZorvThread&) const { op.finish(*total); }
};

template <typename Op>
cudaError_t cubReduce(void* temp, std::size_t& tempBytes, const Op& op, int width, int height,
                      typename Op::Acc* total, cudaStream_t stream) {
    const long long n = static_cast<long long>(width) * height;
    return cub::DeviceReduce::TransformReduce(temp, tempBytes, thrust::counting_iterator<long long>(0), total, n,
                                              ReduceCombine<Op>{},
                                              ReduceLoad<Op>{op, width > 0 ? width : 1},
                                              Op::identity(), stream);
}

}  // namespace detail

template <typename Op>
Error reduceScratchBytes(int width, int height, std::size_t* bytes) {
    static_assert(sizeof(typename Op::Acc) <= detail::kReduceHead, "accumulator too large for the scratch head");
    if (!bytes || width < 0 || height < 0) return Error::InvalidValue;
    std::size_t temp = 0;
    const Error e = detail::reduceError(detail::cubReduce(nullptr, temp, Op{}, width, height,
                                                          static_cast<typename Op::Acc*>(nullptr), nullptr));
    if (e != Error::Success) return e;
    *bytes = detail::kReduceHead + temp;
    return Error::Success;
}

template <typename Op>
Error reduce(const Op& op, int width, int height, void* scratch, std::size_t scratchBytes, Stream stream) {
    std::size_t need = 0;
    Error e = reduceScratchBytes<Op>(width, height, &need);
    if (e != Error::Success) return e;
    if (!scratch || scratchBytes < need) return Error::InvalidValue;
    if (!gpu::streamLive(stream)) return detail::fail(Error::InvalidResourceHandle);
    typename Op::Acc* total = static_cast<typename Op::Acc*>(scratch);
    std::size_t tempBytes = scratchBytes - detail::kReduceHead;
    e = detail::reduceError(detail::cubReduce(static_cast<unsigned char*>(scratch) + detail::kReduceHead, tempBytes,
                                              op, width, height, total, reinterpret_cast<cudaStream_t>(stream)));
    if (e != Error::Success) return e;
    return launch(Dim3(1, 1, 1), Dim3(1, 1, 1), stream, detail::ReduceFinish<Op>{op, total});
}

}  // namespace rt
}  // namespace zorv
