// reduce_cpu.h - the CPU backend's reductions (included by zorvReduce.h,
// which fixes the order of every combine; this file computes it with whole
// chunks per worker, the lanes of a chunk side by side).
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "../zorvLaunch.h"

namespace zorv {
namespace rt {
namespace detail {

template <typename Op>
struct ReduceCtx {
    const Op* op;
    int width, height;
    long rows;
    typename Op::Acc* partials;
    bool rowLoads;   // use Op::loadRow where it exists
};

// An op may offer, on the CPU only, the combine of a whole row's loads:
//     Acc loadRow(int y, int width) const;
// for integer accumulators, where any order of the additions gives the same
// value; it is used while cpu::specialisedKernels() is on.
template <typename Op, typename = void>
struct HasLoadRow : std::false_type {};
template <typename Op>
struct HasLoadRow<Op, decltype(void(std::declval<const Op&>().loadRow(0, 0)))> : std::true_type {};

// Each chunk is reduced row after row; with L lanes, element x of a row goes
// to partial x mod L and the partials are combined in lane order at the end
// of the chunk.  Either way the order of every combine depends only on the
// width, never on the number of workers.
template <typename Op>
struct ReduceChunks {
    ZORV_CPU_DISPATCH static void run(const void* c, long begin, long end) {
        const ReduceCtx<Op>& g = *static_cast<const ReduceCtx<Op>*>(c);
        const Op op = *g.op;   // local copy: members are loop invariants
        const int w = g.width;
        constexpr int L = ReduceLanes<Op>::value;
        for (long ch = begin; ch < end; ++ch) {
            const long y0 = ch * g.rows;
            const long y1 = y0 + g.rows < g.height ? y0 + g.rows : g.height;
            if constexpr (L == 1) {
                typename Op::Acc acc = Op::identity();
                bool rows = false;
                if constexpr (HasLoadRow<Op>::value) {
                    if (g.rowLoads) {
                        for (long y = y0; y < y1; ++y) Op::combine(acc, op.loadRow(static_cast<int>(y), w));
                        rows = true;
                    }
                }
                if (!rows)
                    for (long y = y0; y < y1; ++y)
                        for (int x = 0; x < w; ++x) Op::combine(acc, op.load(x, static_cast<int>(y)));
                g.partials[ch] = acc;
            } else {
                typename Op::Acc lane[L];
                for (int j = 0; j < L; ++j) lane[j] = Op::identity();
                for (long y = y0; y < y1; ++y) {
                    const int yi = static_cast<int>(y);
                    int x = 0;
                    for (; x + L <= w; x += L)
                        for (int j = 0; j < L; ++j) Op::combine(lane[j], op.load(x + j, yi));
                    for (int j = 0; x < w; ++x, ++j) Op::combine(lane[j], op.load(x, yi));
                }
                for (int j = 1; j < L; ++j) Op::combine(lane[0], lane[j]);
                g.partials[ch] = lane[0];
            }
        }
    }
};

template <typename Op>
void runReduce(const Op& op, int width, int height, typename Op::Acc* partials) {
    const long n = reduceChunkCount(width, height);
    ReduceCtx<Op> ctx{&op, width, height, reduceChunkRows(width), partials, cpu::specialisedKernels()};
    if (n > 0) parallelFor(n, ctx.rows * width, &ReduceChunks<Op>::run, &ctx);
    typename Op::Acc total = Op::identity();
    for (long c = 0; c < n; ++c) Op::combine(total, partials[c]);
    op.finish(total);
}

template <typename Op>
struct ReduceItem final : WorkItem {
    Op op;
    int width, height;
    typename Op::Acc* partials;
    ReduceItem(const Op& o, int w, int h, typename Op::Acc* p) : op(o), width(w), height(h), partials(p) {}
    void run() override { runReduce(op, width, height, partials); }
};

}  // namespace detail

template <typename Op>
Error reduceScratchBytes(int width, int height, std::size_t* bytes) {
    if (!bytes || width < 0 || height < 0) return Error::InvalidValue;
    const long n = detail::reduceChunkCount(width, height);
    *bytes = static_cast<std::size_t>(n > 0 ? n : 1) * sizeof(typename Op::Acc);
    return Error::Success;
}

template <typename Op>
Error reduce(const Op& op, int width, int height, void* scratch, std::size_t scratchBytes, Stream stream) {
    std::size_t need = 0;
    Error e = reduceScratchBytes<Op>(width, height, &need);
    if (e != Error::Success) return e;
    if (!scratch || scratchBytes < need) return Error::InvalidValue;
    typename Op::Acc* partials = static_cast<typename Op::Acc*>(scratch);
    if (detail::runNow(stream, &e)) {
        detail::runReduce(op, width, height, partials);
        return Error::Success;
    }
    if (e != Error::Success) return e;
    detail::ReduceItem<Op>* item = new (std::nothrow) detail::ReduceItem<Op>(op, width, height, partials);
    if (!item) return Error::MemoryAllocation;
    return detail::enqueue(stream, item);
}

}  // namespace rt
}  // namespace zorv
