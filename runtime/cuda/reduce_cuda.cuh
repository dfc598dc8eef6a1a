// reduce_cuda.cuh - the CUDA backend's reductions (included by zorvReduce.h
// in translation units that nvcc compiles).
//
// The GPU combines in exactly the CPU backend's order (zorvReduce.h): one
// thread per lane of every chunk, then one thread for the lanes, the chunks
// and finish.  Float sums, means, deviations, norms and dot products are
// therefore the same bits on the CPU and on every GPU, whatever its number
// of multiprocessors.  The price is parallelism: a 1920 x 1080 image has
// 64 chunks, so 512 threads of float chains (64 of integer ones) where a
// tree reduction would use the whole device; docs/gpu.md gives the cost.
#pragma once

#include "../zorvLaunch.h"
#include "rtCuda.h"

namespace zorv {
namespace rt {

template <typename Op>
Error reduceScratchBytes(int width, int height, std::size_t* bytes) {
    return detail::reduceMirroredScratchBytes<Op>(width, height, bytes);
}

template <typename Op>
Error reduce(const Op& op, int width, int height, void* scratch, std::size_t scratchBytes, Stream stream) {
    return detail::reduceMirrored(op, width, height, scratch, scratchBytes, stream);
}

}  // namespace rt
}  // namespace zorv
