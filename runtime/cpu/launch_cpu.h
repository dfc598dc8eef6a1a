// launch_cpu.h - the CPU backend's launcher (included by zorvLaunch.h).
//
// Five ways to run a grid:
//   * kernels with a CPU body for whole rows (cpuRows, below) whose grid
//     covers their width x height: rows spread over the workers;
//   * kernels with a CPU body for ranges of items (cpuItems, below) whose
//     one-dimensional grid covers their items: items spread over the workers;
//   * pixel kernels (ZORV_PIXEL_KERNEL) whose grid covers their width x height:
//     rows spread over the workers, a flat x loop over [0, width) in each row,
//     so the kernel's own bounds check folds away and simple bodies vectorise;
//   * phased kernels: blocks spread over the workers; in each block every
//     thread runs phase p before any runs p + 1, with one Shared per block;
//   * everything else: blocks spread over the workers, threads in order.
// Work is queued on the stream's queue in deferred mode and run at once in
// immediate mode.
//
// The row loops of pixel kernels, CPU row bodies and reductions are compiled
// three times on x86-64 with GCC: for the portable baseline, for AVX2 with
// FMA (x86-64-v3) and for AVX-512 (x86-64-v4), picked once at load time by
// what the processor has.  All compute the same values: everything that
// instantiates them is compiled without contraction and without
// reassociation of floating-point arithmetic, so only the vector width
// differs (an explicit fmaf is one instruction in both wider forms, a call
// in the baseline, and rounds once in all three).  The wider forms also
// have the byte shuffles that interleaved three-channel rows need.
#pragma once

#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace zorv {
namespace rt {

namespace cpu {
// Kernels with a CPU body for whole rows run it (true, the default) or run
// their generic grid like every other kernel (false), so that tests can
// compare the two.  Read when the work runs.
void setSpecialisedKernels(bool on);
bool specialisedKernels();
// The pitch mallocPitch gives rows of widthBytes bytes (0: none fits), so
// that a host shortcut can tell which pitch a temporary it leaves out would
// have had.
std::size_t allocationPitch(std::size_t widthBytes);
}  // namespace cpu

namespace detail {
// The worker count a ZORV_NUM_THREADS text asks for: a whole number of at
// least 0 with nothing but blanks around it, capped at cpu::kMaxThreads;
// anything else gives 0 (all cores).
int parseThreadCount(const char* text);
}  // namespace detail

namespace detail {

// Splits [0, n) into chunks over the worker pool (the calling thread takes
// part; small n runs on the calling thread).  Subnormals are flushed to zero
// while fn runs.  fn(ctx, begin, end).
using RangeFn = void (*)(const void* ctx, long begin, long end);
void parallelFor(long n, long costPerItem, RangeFn fn, const void* ctx);

// A queued unit of work.
struct WorkItem {
    virtual ~WorkItem() = default;
    virtual void run() = 0;
    WorkItem* next = nullptr;
    unsigned long long seq = 0;
};
// True when work for this stream runs at once (immediate mode and nothing
// queued anywhere); false in deferred mode.  Sets *err for an invalid stream.
bool runNow(Stream s, Error* err);
// Queues an item on the stream (takes ownership).
Error enqueue(Stream s, WorkItem* item);

// Under ThreadSanitizer the clones' load-time resolvers (IFUNCs) are
// instrumented and run before the sanitizer's runtime is set up, which
// crashes every program at start: such builds keep the portable loop only.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(ZORV_NO_CPU_DISPATCH) && \
    !defined(__SANITIZE_THREAD__)
#define ZORV_CPU_DISPATCH __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define ZORV_CPU_DISPATCH
#endif

template <typename K>
struct PixelRows {
    ZORV_CPU_DISPATCH static void run(const void* ctx, long begin, long end) {
        const K k = *static_cast<const K*>(ctx);   // local copy: members are loop invariants
        ZorvThread t;
        t.blockIdx = Dim3(0, 0, 0);
        t.threadIdx = Dim3(0, 0, 0);
        t.blockDim = Dim3(1, 1, 1);
        t.gridDim = Dim3(1, 1, 1);
        const int w = k.width, h = k.height;
        for (long y = begin; y < end; ++y) {
            const int yi = static_cast<int>(y);
            // Never taken (rows lie inside the image), but with it the
            // compiler knows y < height inside the x loop and drops the
            // kernel's own test, which otherwise keeps the stores of
            // larger bodies conditional and the loop scalar.
            if (yi >= h) break;
            t.gy = yi;
            for (int x = 0; x < w; ++x) {
                t.gx = x;
                k(t);
            }
        }
    }
};

// A kernel may carry, on the CPU backend only, a body for whole rows of its
// image:
//     void cpuRows(int y0, int y1) const;
// It must leave memory exactly as the kernel's threads would for the pixels
// of rows [y0, y1) (anything several row ranges add to, such as counters,
// it updates with atomics), and it is only used when the kernel has int
// members width and height and the grid covers them.  Such a body is a CPU
// specialisation: it exists where the generic kernel is much slower on a CPU
// (atomics in shared memory, float arithmetic that integers do exactly) and
// is tested against the generic kernel.
template <typename K, typename = void>
struct HasCpuRows : std::false_type {};
template <typename K>
struct HasCpuRows<K, decltype(std::declval<const K&>().cpuRows(0, 0))> : std::true_type {};

// A kernel with such a body may say how many elements of work each of its
// pixels counts as in the split over the workers (static constexpr long
// cpuRowCost; default 1): a pixel of a filtered halving forms four filtered
// samples.
template <typename K, typename = void>
struct CpuRowCost { static constexpr long value = 1; };
template <typename K>
struct CpuRowCost<K, decltype(void(K::cpuRowCost))> { static constexpr long value = K::cpuRowCost; };

template <typename K>
struct CpuRows {
    ZORV_CPU_DISPATCH static void run(const void* ctx, long begin, long end) {
        const K k = *static_cast<const K*>(ctx);
        k.cpuRows(static_cast<int>(begin), static_cast<int>(end));
    }
};

// A kernel of independent items on a one-dimensional grid (one thread per
// item) may carry, on the CPU backend only, a body for ranges of items:
//     long cpuItemCount() const;
//     void cpuItems(long begin, long end) const;
// used when the grid's threads cover cpuItemCount() items.  It must leave
// memory exactly as the threads of items [begin, end) would.  Such kernels
// do much work per item (a search per feature point, say), so each item
// counts as cpuCostPerItem elements (default 1024) in the split over the
// workers.
template <typename K, typename = void>
struct HasCpuItems : std::false_type {};
template <typename K>
struct HasCpuItems<K, decltype(std::declval<const K&>().cpuItems(0L, 0L), void(std::declval<const K&>().cpuItemCount()))>
    : std::true_type {};

template <typename K, typename = void>
struct CpuCostPerItem { static constexpr long value = 1024; };
template <typename K>
struct CpuCostPerItem<K, decltype(void(K::cpuCostPerItem))> { static constexpr long value = K::cpuCostPerItem; };

template <typename K>
struct CpuItems {
    ZORV_CPU_DISPATCH static void run(const void* ctx, long begin, long end) {
        const K& k = *static_cast<const K*>(ctx);
        k.cpuItems(begin, end);
    }
};

// True when a two-dimensional grid covers the kernel's width x height.
template <typename K>
bool coversImage(const K& k, const Dim3& grid, const Dim3& block) {
    const unsigned long long coverX = static_cast<unsigned long long>(grid.x) * block.x;
    const unsigned long long coverY = static_cast<unsigned long long>(grid.y) * block.y;
    return grid.z * block.z == 1 && k.width >= 0 && k.height >= 0 &&
           coverX >= static_cast<unsigned long long>(k.width) && coverY >= static_cast<unsigned long long>(k.height);
}

template <typename K>
struct GridCtx {
    const K* k;
    Dim3 grid, block;
};

inline void blockCoords(long b, const Dim3& grid, Dim3* bi) {
    const long gx = grid.x, gy = grid.y;
    bi->x = static_cast<unsigned int>(b % gx);
    bi->y = static_cast<unsigned int>((b / gx) % gy);
    bi->z = static_cast<unsigned int>(b / (gx * gy));
}

template <typename K>
struct ExactBlocks {
    static void run(const void* c, long begin, long end) {
        const GridCtx<K>& g = *static_cast<const GridCtx<K>*>(c);
        const K k = *g.k;
        ZorvThread t;
        t.blockDim = g.block;
        t.gridDim = g.grid;
        for (long b = begin; b < end; ++b) {
            blockCoords(b, g.grid, &t.blockIdx);
            for (unsigned int tz = 0; tz < g.block.z; ++tz)
                for (unsigned int ty = 0; ty < g.block.y; ++ty) {
                    t.gy = static_cast<int>(t.blockIdx.y * g.block.y + ty);
                    for (unsigned int tx = 0; tx < g.block.x; ++tx) {
                        t.threadIdx = Dim3(tx, ty, tz);
                        t.gx = static_cast<int>(t.blockIdx.x * g.block.x + tx);
                        k(t);
                    }
                }
        }
    }
};

template <typename K>
struct PhasedBlocks {
    static void run(const void* c, long begin, long end) {
        const GridCtx<K>& g = *static_cast<const GridCtx<K>*>(c);
        const K k = *g.k;
        // Shared memory is uninitialised on the device: fill with a pattern.
        alignas(64) unsigned char storage[sizeof(typename K::Shared)];
        ZorvThread t;
        t.blockDim = g.block;
        t.gridDim = g.grid;
        for (long b = begin; b < end; ++b) {
            std::memset(storage, 0xCD, sizeof storage);
            typename K::Shared* sh = reinterpret_cast<typename K::Shared*>(storage);
            blockCoords(b, g.grid, &t.blockIdx);
            for (int p = 0; p < K::phases; ++p)
                for (unsigned int tz = 0; tz < g.block.z; ++tz)
                    for (unsigned int ty = 0; ty < g.block.y; ++ty) {
                        t.gy = static_cast<int>(t.blockIdx.y * g.block.y + ty);
                        for (unsigned int tx = 0; tx < g.block.x; ++tx) {
                            t.threadIdx = Dim3(tx, ty, tz);
                            t.gx = static_cast<int>(t.blockIdx.x * g.block.x + tx);
                            k.phase(p, t, *sh);
                        }
                    }
        }
    }
};

template <typename K>
void runGrid(const K& k, const Dim3& grid, const Dim3& block) {
    const long threadsPerBlock = static_cast<long>(block.x) * block.y * block.z;
    if constexpr (HasCpuRows<K>::value) {
        if (cpu::specialisedKernels() && coversImage(k, grid, block)) {
            parallelFor(k.height, static_cast<long>(k.width) * CpuRowCost<K>::value, &CpuRows<K>::run, &k);
            return;
        }
    }
    if constexpr (HasCpuItems<K>::value) {
        const unsigned long long threads = static_cast<unsigned long long>(grid.x) * block.x;
        const long n = k.cpuItemCount();
        if (cpu::specialisedKernels() && grid.y * grid.z * block.y * block.z == 1 && n >= 0 &&
            threads >= static_cast<unsigned long long>(n)) {
            parallelFor(n, CpuCostPerItem<K>::value, &CpuItems<K>::run, &k);
            return;
        }
    }
    if constexpr (IsPhased<K>::value) {
        GridCtx<K> g{&k, grid, block};
        parallelFor(static_cast<long>(grid.x) * grid.y * grid.z, threadsPerBlock * K::phases,
                    &PhasedBlocks<K>::run, &g);
    } else {
        if constexpr (IsPixelKernel<K>::value) {
            if (coversImage(k, grid, block)) {
                parallelFor(k.height, k.width, &PixelRows<K>::run, &k);
                return;
            }
        }
        GridCtx<K> g{&k, grid, block};
        parallelFor(static_cast<long>(grid.x) * grid.y * grid.z, threadsPerBlock, &ExactBlocks<K>::run, &g);
    }
}

template <typename K>
struct LaunchItem final : WorkItem {
    K k;
    Dim3 grid, block;
    LaunchItem(const K& kk, const Dim3& g, const Dim3& b) : k(kk), grid(g), block(b) {}
    void run() override { runGrid(k, grid, block); }
};

}  // namespace detail

template <typename K>
Error launch(const Dim3& grid, const Dim3& block, Stream stream, const K& k) {
    Error e = detail::checkLaunch(grid, block, detail::SharedSize<K>::value);
    if (e != Error::Success) return e;
    if (detail::runNow(stream, &e)) {
        detail::runGrid(k, grid, block);
        return Error::Success;
    }
    if (e != Error::Success) return e;
    detail::LaunchItem<K>* item = new (std::nothrow) detail::LaunchItem<K>(k, grid, block);
    if (!item) return Error::MemoryAllocation;
    return detail::enqueue(stream, item);
}

}  // namespace rt
}  // namespace zorv
