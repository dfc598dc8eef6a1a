// Launch support of the CPU backend: configuration checks, the decision to
// run or queue, and the worker team that spreads a grid over the cores.
#include <atomic>
#include <new>

#include <omp.h>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "common/rtCommon.h"
#include "cpu/queue_cpu.h"

namespace zorv {
namespace rt {

namespace {

std::atomic<int> g_numThreads{0};   // 0: all cores

// Below this much work (items x cost) a launch stays on the calling thread:
// waking the team costs more than it saves.
constexpr double kSerialWork = 32768.0;

int effectiveThreads() {
    const int n = g_numThreads.load();
    if (n > 0) return n;
    const int m = omp_get_max_threads();
    return m > 0 ? m : 1;
}

// Subnormal operands and results are flushed to zero while a kernel runs,
// as on the device; the thread's previous setting comes back afterwards.
class FlushToZero {
public:
#if defined(__x86_64__) || defined(__i386__)
    FlushToZero() : _saved(_mm_getcsr()) { _mm_setcsr(_saved | kFtzDaz); }
    ~FlushToZero() { _mm_setcsr(_saved); }

private:
    static constexpr unsigned int kFtzDaz = 0x8040;   // FTZ (bit 15) | DAZ (bit 6)
    unsigned int _saved;
#elif defined(__aarch64__)
    FlushToZero() : _saved(__builtin_aarch64_get_fpcr()) { __builtin_aarch64_set_fpcr(_saved | kFz); }
    ~FlushToZero() { __builtin_aarch64_set_fpcr(_saved); }

private:
    static constexpr unsigned int kFz = 1u << 24;     // FPCR.FZ
    unsigned int _saved;
#endif
    FlushToZero(const FlushToZero&) = delete;
    FlushToZero& operator=(const FlushToZero&) = delete;
};

// Start of chunk c of n items split into chunks pieces (no overflow).
long chunkStart(long n, long chunks, long c) {
    return static_cast<long>(static_cast<__int128>(n) * c / chunks);
}

}  // namespace

namespace detail {

Error checkLaunch(const Dim3& grid, const Dim3& block, std::size_t sharedBytes) {
    const unsigned long long threads =
        static_cast<unsigned long long>(block.x) * block.y * block.z;
    const bool ok = block.x >= 1 && block.y >= 1 && block.z >= 1 && block.x <= kMaxBlockDimX &&
                    block.y <= kMaxBlockDimY && block.z <= kMaxBlockDimZ && threads <= kMaxThreadsPerBlock &&
                    grid.x >= 1 && grid.y >= 1 && grid.z >= 1 && grid.x <= kMaxGridDimX &&
                    grid.y <= kMaxGridDimY && grid.z <= kMaxGridDimZ && sharedBytes <= kMaxSharedPerBlock;
    return ok ? Error::Success : fail(Error::InvalidConfiguration);
}

bool runNow(Stream s, Error* err) {
    if (!cpu::impl::validStream(s)) {
        *err = fail(Error::InvalidResourceHandle);
        return false;
    }
    *err = Error::Success;
    return cpu::executionMode() == cpu::ExecutionMode::Immediate && cpu::pendingWork() == 0;
}

Error enqueue(Stream s, WorkItem* item) { return cpu::impl::submit(s, item); }

void parallelFor(long n, long costPerItem, RangeFn fn, const void* ctx) {
    if (n <= 0) return;
    const int maxThreads = effectiveThreads();
    const double work = static_cast<double>(n) * static_cast<double>(costPerItem < 1 ? 1 : costPerItem);
    if (maxThreads <= 1 || n == 1 || work < kSerialWork || omp_in_parallel()) {
        FlushToZero ftz;
        fn(ctx, 0, n);
        return;
    }
    const int team = n < maxThreads ? static_cast<int>(n) : maxThreads;
    // A few contiguous chunks per worker, handed out as workers free up, so
    // uneven rows or blocks do not leave the team waiting for one straggler.
    const long chunks = n < 4L * team ? n : 4L * team;
#pragma omp parallel num_threads(team)
    {
        FlushToZero ftz;
#pragma omp for schedule(dynamic, 1)
        for (long c = 0; c < chunks; ++c) fn(ctx, chunkStart(n, chunks, c), chunkStart(n, chunks, c + 1));
    }
}

}  // namespace detail

namespace cpu {

void setNumThreads(int n) { g_numThreads.store(n < 0 ? 0 : n); }

int numThreads() { return effectiveThreads(); }

}  // namespace cpu
}  // namespace rt
}  // namespace zorv
