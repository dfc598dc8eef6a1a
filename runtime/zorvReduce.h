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
//   static constexpr int lanes = L;                    L partials per chunk
// for an Acc whose combine the compiler may not reorder (floating-point
// sums, and minima or maxima of floats, are otherwise one serial chain), and
//   Acc loadRow(int y, int width) const;               CPU: a whole row at once
// for integer accumulators, where it gives the same value as the loads.
//
// The order of every combine is fixed by the width alone, the same on both
// backends, for any number of CPU workers and on every GPU:
//   * the rows are cut into chunks of reduceChunkRows(width) rows;
//   * a chunk has L lanes (ReduceLanes): lane j is identity() combined with
//     load(x, y) for the chunk's elements with x mod L == j, row after row,
//     x rising (reduceLane);
//   * a chunk's partial is lane 0 combined with lanes 1 .. L-1 in order;
//   * the total is identity() combined with the partials in chunk order.
// (For an op whose combine is exact the GPU cuts a chunk into more lanes:
// any order gives that op the same value.)
// CPU backend: the workers reduce whole chunks (all lanes of a chunk at once,
// which vectorises) into per-chunk partials in the scratch buffer, combined
// in chunk order.  CUDA backend (reduceMirrored below, compiled for both so
// that the CPU tests can run it too): one thread per lane of every chunk,
// then one thread combines lanes, chunks and calls finish.
#pragma once

#include "zorvRuntime.h"

namespace zorv {
namespace rt {
namespace detail {

// Rows per chunk: about 32K elements, at least one row.  A pure function of
// the width, so that the partition (and with it the order of every floating
// point addition) is the same for any number of workers and on any device.
ZORV_HD inline long reduceChunkRows(int width) {
    const long target = 32768;
    const long w = width > 0 ? width : 1;
    const long r = target / w;
    return r < 1 ? 1 : r;
}

ZORV_HD inline long reduceChunkCount(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    const long r = reduceChunkRows(width);
    return (static_cast<long>(height) + r - 1) / r;
}

// Partial results per chunk: Op::lanes when the op asks for several, else one.
template <typename Op, typename = void>
struct ReduceLanes {
    static constexpr int value = 1;
};
template <typename Op>
struct ReduceLanes<Op, decltype(void(Op::lanes))> {
    static constexpr int value = Op::lanes > 1 ? Op::lanes : 1;
};

// An op whose combine is exact (integer counters, minima and maxima of
// integers: any order gives the same value) says so with
//   static constexpr bool exact = true;
// the mirrored form then splits each chunk into more lanes than the CPU's,
// which changes no result and gives the GPU more threads.
template <typename Op, typename = void>
struct ReduceExact {
    static constexpr bool value = false;
};
template <typename Op>
struct ReduceExact<Op, decltype(void(Op::exact))> {
    static constexpr bool value = Op::exact;
};
constexpr int kExactLanes = 32;
template <typename Op>
struct MirrorLanes {
    static constexpr int value = ReduceExact<Op>::value && ReduceLanes<Op>::value < kExactLanes
                                     ? kExactLanes
                                     : ReduceLanes<Op>::value;
};

// Lane `lane` of chunk `chunk`: identity, then the loads of x = lane,
// lane + L, ... of every row of the chunk in turn (L: the op's lanes, or
// more for an exact op).
template <typename Op, int L = ReduceLanes<Op>::value>
ZORV_HD typename Op::Acc reduceLane(const Op& op, int width, int height, long chunk, int lane) {
    const long rows = reduceChunkRows(width);
    const long y0 = chunk * rows;
    const long y1 = y0 + rows < height ? y0 + rows : height;
    typename Op::Acc acc = Op::identity();
    for (long y = y0; y < y1; ++y) {
        const int yi = static_cast<int>(y);
#if defined(__CUDA_ARCH__)
#pragma unroll 8
#endif
        for (int x = lane; x < width; x += L) Op::combine(acc, op.load(x, yi));
    }
    return acc;
}

#if !defined(ZORV_BACKEND_CUDA) || defined(__CUDACC__)
// ---------------------------------------------------------------- mirrored order on launches
// The reduction as the GPU runs it, from the same definitions as the CPU's:
// kernel_reduce_lanes computes every lane of every chunk (one thread each,
// blocks of kReduceLaneBlock threads), kernel_reduce_combine then combines
// them in the fixed order and finishes.
constexpr unsigned int kReduceLaneBlock = 128;

template <typename Op>
struct kernel_reduce_lanes {
    Op op;
    int width, height;
    long chains;   // chunks * lanes
    typename Op::Acc* lanes;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const long i = static_cast<long>(t.blockIdx.x) * t.blockDim.x + t.threadIdx.x;
        if (i >= chains) return;
        constexpr int L = MirrorLanes<Op>::value;
        lanes[i] = reduceLane<Op, L>(op, width, height, i / L, static_cast<int>(i % L));
    }
};

template <typename Op>
struct kernel_reduce_combine {
    Op op;
    long chunks;
    const typename Op::Acc* lanes;
    ZORV_HD void operator()(const ZorvThread&) const {
        constexpr int L = MirrorLanes<Op>::value;
        typename Op::Acc total = Op::identity();
        for (long c = 0; c < chunks; ++c) {
            typename Op::Acc part = lanes[c * L];
            for (int j = 1; j < L; ++j) Op::combine(part, lanes[c * L + j]);
            Op::combine(total, part);
        }
        op.finish(total);
    }
};

// Scratch of reduceMirrored: one Acc per lane of every chunk (at least one).
template <typename Op>
Error reduceMirroredScratchBytes(int width, int height, std::size_t* bytes) {
    if (!bytes || width < 0 || height < 0) return Error::InvalidValue;
    const long n = reduceChunkCount(width, height) * MirrorLanes<Op>::value;
    *bytes = static_cast<std::size_t>(n > 0 ? n : 1) * sizeof(typename Op::Acc);
    return Error::Success;
}

template <typename Op>
Error reduceMirrored(const Op& op, int width, int height, void* scratch, std::size_t scratchBytes, Stream stream) {
    std::size_t need = 0;
    Error e = reduceMirroredScratchBytes<Op>(width, height, &need);
    if (e != Error::Success) return e;
    if (!scratch || scratchBytes < need) return Error::InvalidValue;
    typename Op::Acc* lanes = static_cast<typename Op::Acc*>(scratch);
    const long chunks = reduceChunkCount(width, height);
    const long chains = chunks * MirrorLanes<Op>::value;
    if (chains > 0) {
        const long blocks = (chains + kReduceLaneBlock - 1) / kReduceLaneBlock;
        e = launch(Dim3(static_cast<unsigned int>(blocks)), Dim3(kReduceLaneBlock), stream,
                   kernel_reduce_lanes<Op>{op, width, height, chains, lanes});
        if (e != Error::Success) return e;
    }
    return launch(Dim3(1), Dim3(1), stream, kernel_reduce_combine<Op>{op, chunks, lanes});
}
#endif

}  // namespace detail
}  // namespace rt
}  // namespace zorv

#if defined(ZORV_BACKEND_CUDA)
#  if defined(__CUDACC__)
#    include "cuda/reduce_cuda.cuh"
#  endif
   // Host-only translation units of the CUDA build cannot run reductions.
#else
#  include "cpu/reduce_cpu.h"
#endif
