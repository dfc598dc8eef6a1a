// Launch support of the CPU backend: configuration checks, the decision to
// run or queue, and the worker pool that spreads a grid over the cores.
//
// The pool is persistent: its threads start with the first launch that
// needs them and then wait for work, spinning briefly and then sleeping on
// a futex.  A launch is cut into chunks that the calling thread and the
// workers claim one at a time; the launch is over when every chunk has run,
// whether or not every worker woke up in time.  (A fork-join team that
// waits for all its threads at a barrier stalls for a whole time slice
// whenever one of them is descheduled, which on a busy machine is most of
// the time.)  Nothing is allocated per launch.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>


#if defined(__linux__)
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#else
#include <condition_variable>
#endif

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#endif

#include "common/rtCommon.h"
#include "cpu/queue_cpu.h"

namespace zorv {
namespace rt {

namespace {

// The cores this process may run on (its affinity mask; every core the
// system reports where that is unknown).  Not OMP_NUM_THREADS: that one is
// a setting of other libraries.
int allCores() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
#endif
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

int clampThreads(long n) {
    if (n < 0) return 0;
    return n > cpu::kMaxThreads ? cpu::kMaxThreads : static_cast<int>(n);
}

// The start-up worker count: ZORV_NUM_THREADS when it holds a whole number
// of at least 0 (nothing but optional blanks around it), otherwise 0.
int threadsFromEnvironment() {
    const char* text = std::getenv("ZORV_NUM_THREADS");
    return text ? detail::parseThreadCount(text) : 0;
}

std::atomic<int> g_numThreads{threadsFromEnvironment()};   // 0: all cores
std::atomic<bool> g_specialised{true};

int effectiveThreads() {
    const int n = g_numThreads.load(std::memory_order_relaxed);
    if (n > 0) return n;
    static const int all = allCores();
    return all;
}

// Work is counted in items x cost (cost: elements per item, as the launcher
// passes it).  Below kSerialWork a launch stays on the calling thread; each
// further participant needs kWorkPerThread more; a chunk holds at least
// kWorkPerChunk, and there are at most kChunksPerThread per participant, so
// a slow participant holds up little and claiming stays cheap.
constexpr double kSerialWork = 32768.0;
constexpr double kWorkPerThread = 16384.0;
constexpr double kWorkPerChunk = 8192.0;
constexpr long kChunksPerThread = 8;

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

// Subnormal operands and results are flushed to zero while a kernel runs,
// as on the device; the thread's previous setting comes back afterwards.
// Pool workers run nothing but kernels and keep the setting for good.
class FlushToZero {
public:
#if defined(__x86_64__) || defined(__i386__)
    FlushToZero() : _saved(_mm_getcsr()) { _mm_setcsr(_saved | kFtzDaz); }
    ~FlushToZero() { _mm_setcsr(_saved); }
    static void setForGood() { _mm_setcsr(_mm_getcsr() | kFtzDaz); }

private:
    static constexpr unsigned int kFtzDaz = 0x8040;   // FTZ (bit 15) | DAZ (bit 6)
    unsigned int _saved;
#elif defined(__aarch64__)
    FlushToZero() : _saved(__builtin_aarch64_get_fpcr()) { __builtin_aarch64_set_fpcr(_saved | kFz); }
    ~FlushToZero() { __builtin_aarch64_set_fpcr(_saved); }
    static void setForGood() { __builtin_aarch64_set_fpcr(__builtin_aarch64_get_fpcr() | kFz); }

private:
    static constexpr unsigned int kFz = 1u << 24;     // FPCR.FZ
    unsigned int _saved;
#else
    static void setForGood() {}
#endif
public:
    FlushToZero(const FlushToZero&) = delete;
    FlushToZero& operator=(const FlushToZero&) = delete;
};

// Start of chunk c of n items split into chunks pieces (no overflow).
long chunkStart(long n, long chunks, long c) {
    return static_cast<long>(static_cast<__int128>(n) * c / chunks);
}

// ---------------------------------------------------------------- the pool
//
// One job at a time.  `word` holds the job's generation in its high bits
// and, in its low bits, kClosed while a job is being posted.  Posting a job
// first closes the word, then writes the job's fields and deals its chunks,
// then opens the word.
//
// Participant p (the caller is 0, worker id is id + 1) owns the chunks
// [first(p), first(p + 1)) of a job, so launches over the same rows give a
// participant about the same rows each time, and a row that one launch
// writes is mostly read by the next on the core that wrote it.  Each owner's
// range lives in a slot word of its own: the generation (kSlotGenBits), the
// next chunk from the front and the end of what is left.  The owner takes
// chunks from the front; a participant whose own are done takes the others'
// from their ends, so a participant that wakes late or is descheduled holds
// up nothing.  Every claim is a compare-and-swap that also checks the
// generation, so a worker that looks late at a finished job claims nothing
// (every slot of a finished job is empty, whatever fields it reads).
constexpr int kIndexBits = 24;
constexpr std::uint64_t kIndexMask = (std::uint64_t(1) << kIndexBits) - 1;
constexpr std::uint64_t kClosed = kIndexMask;
constexpr int kSlotChunkBits = 14;
constexpr int kSlotGenBits = 64 - 2 * kSlotChunkBits;
constexpr std::uint64_t kSlotChunkMask = (std::uint64_t(1) << kSlotChunkBits) - 1;
constexpr std::uint64_t kSlotGenMask = (std::uint64_t(1) << kSlotGenBits) - 1;
constexpr long kMaxChunks = 1L << 20;   // < kClosed
static_assert(cpu::kMaxThreads * kChunksPerThread <= static_cast<long>(kSlotChunkMask),
              "a job's chunk numbers fit a slot");

// A slot word: generation, front (next chunk to take) and back (one past the
// last one left).
inline std::uint64_t slotWord(std::uint64_t gen, long front, long back) {
    return ((gen & kSlotGenMask) << (2 * kSlotChunkBits)) | (static_cast<std::uint64_t>(front) << kSlotChunkBits) |
           static_cast<std::uint64_t>(back);
}
inline std::uint64_t slotGen(std::uint64_t v) { return v >> (2 * kSlotChunkBits); }
inline long slotFront(std::uint64_t v) { return static_cast<long>((v >> kSlotChunkBits) & kSlotChunkMask); }
inline long slotBack(std::uint64_t v) { return static_cast<long>(v & kSlotChunkMask); }

constexpr auto kSpin = std::chrono::microseconds(100);   // before a worker sleeps

// Set on pool workers for good and on a caller while it takes part in its
// own launch: a launch from there runs on the spot (the pool is not
// re-entrant).
thread_local bool t_inPool = false;

class Pool {
public:
    // Runs fn over [0, n) in `chunks` chunks on up to `participants`
    // threads, the caller included.  False when another thread's job holds
    // the pool (the caller then runs the range itself).
    bool run(long n, long chunks, int participants, detail::RangeFn fn, const void* ctx) {
        std::unique_lock<std::mutex> lock(_submit, std::try_to_lock);
        if (!lock.owns_lock()) return false;
        grow(participants - 1);
        const std::uint64_t gen = ++_gen;
        _word.store((gen << kIndexBits) | kClosed, std::memory_order_seq_cst);
        _fn.store(fn, std::memory_order_release);
        _ctx.store(ctx, std::memory_order_release);
        _n.store(n, std::memory_order_release);
        _chunks.store(chunks, std::memory_order_release);
        _participants.store(participants, std::memory_order_release);
        _done.store(0, std::memory_order_release);
        for (int p = 0; p < participants; ++p)
            _slots[p].v.store(slotWord(gen, chunkStart(chunks, participants, p), chunkStart(chunks, participants, p + 1)),
                              std::memory_order_release);
        _word.store(gen << kIndexBits, std::memory_order_release);
        wakeWorkers();
        {
            FlushToZero ftz;
            t_inPool = true;
            work(gen << kIndexBits, 0);
            t_inPool = false;
        }
        // Every chunk is claimed; wait for the ones still running elsewhere.
        for (unsigned spins = 0; _done.load(std::memory_order_acquire) < chunks; ++spins) {
            cpuRelax();
            if ((spins & 63) == 63) std::this_thread::yield();   // a worker holding a chunk may want this core
        }
        return true;
    }

private:
    // Claims and runs chunks of the job that w belongs to until none is left:
    // participant self's own from the front, then the others' from their ends.
    void work(std::uint64_t w, int self) {
        const std::uint64_t gen = (w >> kIndexBits) & kSlotGenMask;
        const detail::RangeFn fn = _fn.load(std::memory_order_acquire);
        const void* ctx = _ctx.load(std::memory_order_acquire);
        const long n = _n.load(std::memory_order_acquire);
        const long chunks = _chunks.load(std::memory_order_acquire);
        const int participants = _participants.load(std::memory_order_acquire);
        if (self >= participants) return;
        for (int k = 0; k < participants; ++k) {
            const int owner = self + k < participants ? self + k : self + k - participants;
            std::atomic<std::uint64_t>& slot = _slots[owner].v;
            std::uint64_t v = slot.load(std::memory_order_acquire);
            for (;;) {
                const long front = slotFront(v), back = slotBack(v);
                if (slotGen(v) != gen || front >= back) break;
                const long c = k == 0 ? front : back - 1;
                const std::uint64_t taken = k == 0 ? slotWord(gen, front + 1, back) : slotWord(gen, front, back - 1);
                if (slot.compare_exchange_weak(v, taken, std::memory_order_acq_rel, std::memory_order_acquire)) {
                    fn(ctx, chunkStart(n, chunks, c), chunkStart(n, chunks, c + 1));
                    _done.fetch_add(1, std::memory_order_acq_rel);
                    v = slot.load(std::memory_order_acquire);
                }
            }
        }
    }

    void workerMain(int id) {
        t_inPool = true;
        FlushToZero::setForGood();
        std::uint64_t lastGen = _word.load(std::memory_order_acquire) >> kIndexBits;
        for (;;) {
            const std::uint64_t w = waitForJob(lastGen);
            lastGen = w >> kIndexBits;
            if (id + 1 < _participants.load(std::memory_order_acquire)) work(w, id + 1);
        }
    }

    // The word of the first open job after generation lastGen.
    std::uint64_t waitForJob(std::uint64_t lastGen) {
        const auto ready = [lastGen](std::uint64_t w) {
            return (w >> kIndexBits) != lastGen && (w & kIndexMask) != kClosed;
        };
        const auto t0 = std::chrono::steady_clock::now();
        for (unsigned spins = 0;; ++spins) {
            const std::uint64_t w = _word.load(std::memory_order_acquire);
            if (ready(w)) return w;
            cpuRelax();
            if ((spins & 63) == 63) {
                // On a busy machine another thread (perhaps a worker still
                // holding a chunk of this launch) may be waiting for the core.
                std::this_thread::yield();
                if (std::chrono::steady_clock::now() - t0 > kSpin) break;
            }
        }
        for (;;) {
            const unsigned seq = _wakeSeq.load(std::memory_order_seq_cst);
            _sleepers.fetch_add(1, std::memory_order_seq_cst);
            if (!ready(_word.load(std::memory_order_seq_cst))) sleep(seq);
            _sleepers.fetch_sub(1, std::memory_order_seq_cst);
            const std::uint64_t w = _word.load(std::memory_order_acquire);
            if (ready(w)) return w;
        }
    }

    void wakeWorkers() {
        _wakeSeq.fetch_add(1, std::memory_order_seq_cst);
        if (_sleepers.load(std::memory_order_seq_cst) == 0) return;
#if defined(__linux__)
        syscall(SYS_futex, reinterpret_cast<unsigned*>(&_wakeSeq), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
#else
        std::lock_guard<std::mutex> g(_sleepLock);
        _sleepCv.notify_all();
#endif
    }

    // Sleeps until the wake sequence moves on from seq (or spuriously).
    void sleep(unsigned seq) {
#if defined(__linux__)
        syscall(SYS_futex, reinterpret_cast<unsigned*>(&_wakeSeq), FUTEX_WAIT_PRIVATE, seq, nullptr, nullptr, 0);
#else
        std::unique_lock<std::mutex> g(_sleepLock);
        _sleepCv.wait(g, [&] { return _wakeSeq.load() != seq; });
#endif
    }

    // Starts workers until there are at least `want`.  Caller holds _submit.
    void grow(int want) {
        while (_workers < want) {
            const int id = _workers;
            try {
                std::thread([this, id] { workerMain(id); }).detach();
            } catch (...) {
                return;   // no more threads: the ones there are (or the caller) do the work
            }
            ++_workers;
        }
    }

    std::mutex _submit;   // held by the thread whose job owns the pool
    int _workers = 0;     // under _submit
    std::uint64_t _gen = 0;
    alignas(64) std::atomic<std::uint64_t> _word{0};
    std::atomic<detail::RangeFn> _fn{nullptr};
    std::atomic<const void*> _ctx{nullptr};
    std::atomic<long> _n{0};
    std::atomic<long> _chunks{0};
    std::atomic<int> _participants{0};
    alignas(64) std::atomic<long> _done{0};
    struct alignas(64) Slot {
        std::atomic<std::uint64_t> v{0};
    };
    Slot _slots[cpu::kMaxThreads];
    alignas(64) std::atomic<unsigned> _wakeSeq{0};
    std::atomic<int> _sleepers{0};
#if !defined(__linux__)
    std::mutex _sleepLock;
    std::condition_variable _sleepCv;
#endif
};
static_assert(sizeof(std::atomic<unsigned>) == sizeof(unsigned), "the futex word is a plain 32-bit word");

// Never destroyed: the workers wait on it until the process ends.
Pool& pool() {
    static Pool* p = new Pool;
    return *p;
}

}  // namespace

namespace detail {

int parseThreadCount(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    if (*text < '0' || *text > '9') return 0;
    errno = 0;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0') return 0;
    return clampThreads(errno == ERANGE ? LONG_MAX : n);
}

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
    const double work = static_cast<double>(n) * static_cast<double>(costPerItem < 1 ? 1 : costPerItem);
    int participants = 1;
    if (work >= kSerialWork && n > 1 && !t_inPool) {
        const double byWork = work / kWorkPerThread;
        const int threads = effectiveThreads();
        participants = threads;
        if (n < participants) participants = static_cast<int>(n);
        if (byWork < participants) participants = byWork < 1.0 ? 1 : static_cast<int>(byWork);
    }
    if (participants > 1) {
        long chunks = participants * kChunksPerThread;
        const double byWork = work / kWorkPerChunk;
        if (byWork < chunks) chunks = static_cast<long>(byWork);
        if (chunks < participants) chunks = participants;
        if (chunks > n) chunks = n;
        if (chunks > kMaxChunks) chunks = kMaxChunks;
        if (pool().run(n, chunks, participants, fn, ctx)) return;
    }
    FlushToZero ftz;
    fn(ctx, 0, n);
}

}  // namespace detail

namespace cpu {

void setNumThreads(int n) { g_numThreads.store(clampThreads(n)); }

int numThreads() { return effectiveThreads(); }

void setSpecialisedKernels(bool on) { g_specialised.store(on, std::memory_order_relaxed); }

bool specialisedKernels() { return g_specialised.load(std::memory_order_relaxed); }

bool halvedWideVectors() {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool halved = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid(0, &a, &b, &c, &d)) return false;
        const bool amd = b == 0x68747541u && d == 0x69746e65u && c == 0x444d4163u;   // "AuthenticAMD"
        if (!amd || !__get_cpuid(1, &a, &b, &c, &d)) return false;
        const unsigned base = (a >> 8) & 0xfu;
        const unsigned family = base == 0xfu ? base + ((a >> 20) & 0xffu) : base;
        return family == 0x19u;
    }();
    return halved;
#else
    return false;
#endif
}

}  // namespace cpu
}  // namespace rt
}  // namespace zorv
