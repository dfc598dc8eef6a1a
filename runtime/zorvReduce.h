// zorvReduce.h - reductions of a 2-D region, a facility of the runtime layer.
//
//   zorv::rt::reduceScratchBytes<Op>(width, height, &bytes)
//   zorv::rt::reduce(op, width, height, scratch, scratchBytes, stream)
//
// reduce() queues on the stream the reduction of op.load(x, y) over every
// x in [0, width), y in [0, height) with Op::combine, and then one call of
// op.finish(total) in device context, which writes the results wherever op
// points (device memory).  `scratch` is device memory of at least
// reduceScratchBytes() bytes that stays untouched by the caller until the
// stream has passed the reduction.
//
// An Op provides
//   typedef ... Acc;                                   trivially copyable
//   ZORV_HD static Acc identity();
//   ZORV_HD static void combine(Acc& a, const Acc& b); associative and commutative
//   ZORV_HD Acc load(int x, int y) const;              contribution of one element
//   ZORV_HD void finish(const Acc& total) const;       runs once, after the reduction
// and may provide
//   static constexpr int lanes = L;                    CPU: L partials per chunk
// for an Acc whose combine the compiler may not reorder (floating-point
// sums, and minima or maxima of floats, are otherwise one serial chain), and
//   Acc loadRow(int y, int width) const;               CPU: a whole row at once
// for integer accumulators, where it gives the same value as the loads.
//
// CPU backend: the rows are cut into chunks whose size depends only on the
// width; the workers reduce whole chunks into per-chunk partials in the
// scratch buffer, which are then combined in chunk order.  With lanes, a
// chunk's element x goes to partial x mod L first, and the L partials are
// combined in order.  The result does
// not depend on the number of threads.  CUDA backend: CUB's device-wide
// reduction over the elements in row-major order.
#pragma once

#include "zorvRuntime.h"

#if defined(ZORV_BACKEND_CUDA)
#  if defined(__CUDACC__)
#    include "cuda/reduce_cuda.cuh"
#  endif
   // Host-only translation units of the CUDA build cannot run reductions.
#else
#  include "cpu/reduce_cpu.h"
#endif
