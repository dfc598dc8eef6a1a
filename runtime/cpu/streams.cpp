// Streams of the CPU backend: queues, ordering, synchronisation points and
// the two execution modes.
//
// A created stream's handle is an opaque number that is never handed out
// twice in a process, so a destroyed (or reset) handle is always refused
// with InvalidResourceHandle instead of reaching another stream.
#include <atomic>
#include <climits>
#include <cstdint>
#include <map>
#include <mutex>
#include <new>

#include "common/rtCommon.h"
#include "cpu/queue_cpu.h"

namespace zorv {
namespace rt {
namespace cpu {
namespace impl {

namespace {

using detail::WorkItem;
using Seq = unsigned long long;

struct StreamQueue {
    WorkItem* head = nullptr;
    WorkItem* tail = nullptr;
    bool isDefault = false;
};

struct QueueState {
    std::mutex lock;                   // guards everything below
    std::recursive_mutex exec;         // held while queued work runs
    StreamQueue legacy;                // the legacy default stream
    std::map<std::uintptr_t, StreamQueue*> streams;
    std::uintptr_t nextId = 1;
    Seq seq = 0;                       // last sequence number handed out
    std::size_t pending = 0;           // queued, not yet started
    std::atomic<int> mode{static_cast<int>(ExecutionMode::Immediate)};
    QueueState() { legacy.isDefault = true; }
};

// Never destroyed: queued work and streams stay reachable at exit, and no
// static destructor can run before a late user of the queues.
QueueState& Q() {
    static QueueState* q = new QueueState;
    return *q;
}

// Handles are tagged numbers, not addresses.
constexpr std::uintptr_t kHandleBase = 0x5a0000000000ull;
constexpr std::uintptr_t kHandleStep = 0x40;

Stream handleOf(std::uintptr_t id) { return reinterpret_cast<Stream>(kHandleBase + id * kHandleStep); }

// Caller holds Q().lock.
StreamQueue* lookupLocked(Stream s) {
    QueueState& q = Q();
    if (s == nullptr) return &q.legacy;
    auto it = q.streams.find(reinterpret_cast<std::uintptr_t>(s));
    return it == q.streams.end() ? nullptr : it->second;
}

StreamQueue* lookup(Stream s) {
    std::lock_guard<std::mutex> g(Q().lock);
    return lookupLocked(s);
}

bool immediate() { return Q().mode.load() == static_cast<int>(ExecutionMode::Immediate); }

void drainUntil(StreamQueue* s, Seq limit);

// Runs, on every created stream, the items numbered up to limit.
void drainCreatedUntil(Seq limit) {
    QueueState& q = Q();
    for (;;) {
        StreamQueue* target = nullptr;
        {
            std::lock_guard<std::mutex> g(q.lock);
            for (auto& kv : q.streams)
                if (kv.second->head && kv.second->head->seq <= limit) {
                    target = kv.second;
                    break;
                }
        }
        if (!target) return;
        drainUntil(target, limit);
    }
}

// Runs the items of s numbered up to limit, each after what it waits for.
// Caller holds exec.  Stream objects are only deleted under exec, so s stays
// valid throughout.
void drainUntil(StreamQueue* s, Seq limit) {
    QueueState& q = Q();
    for (;;) {
        Seq headSeq;
        {
            std::lock_guard<std::mutex> g(q.lock);
            if (!s->head || s->head->seq > limit) return;
            headSeq = s->head->seq;
        }
        if (s->isDefault)
            drainCreatedUntil(headSeq - 1);
        else
            drainUntil(&q.legacy, headSeq - 1);
        WorkItem* it;
        {
            std::lock_guard<std::mutex> g(q.lock);
            it = s->head;
            if (!it || it->seq != headSeq) continue;
            s->head = it->next;
            if (!s->head) s->tail = nullptr;
            --q.pending;
        }
        it->next = nullptr;
        it->run();
        delete it;
    }
}

Seq currentSeq() {
    std::lock_guard<std::mutex> g(Q().lock);
    return Q().seq;
}

void deleteItems(StreamQueue* s) {
    while (s->head) {
        WorkItem* n = s->head->next;
        delete s->head;
        s->head = n;
    }
    s->tail = nullptr;
}

struct HostFnItem final : WorkItem {
    HostFn fn;
    void* userData;
    HostFnItem(HostFn f, void* u) : fn(f), userData(u) {}
    void run() override { fn(userData); }
};

}  // namespace

std::recursive_mutex& execLock() { return Q().exec; }

bool validStream(Stream s) { return lookup(s) != nullptr; }

Error submit(Stream s, WorkItem* item) {
    QueueState& q = Q();
    const bool now = immediate();
    std::unique_lock<std::recursive_mutex> ex(q.exec, std::defer_lock);
    if (now) ex.lock();
    StreamQueue* sq;
    Seq seq;
    {
        std::lock_guard<std::mutex> g(q.lock);
        sq = lookupLocked(s);
        if (!sq) {
            delete item;
            return detail::fail(Error::InvalidResourceHandle);
        }
        item->next = nullptr;
        item->seq = seq = ++q.seq;
        if (sq->tail)
            sq->tail->next = item;
        else
            sq->head = item;
        sq->tail = item;
        ++q.pending;
    }
    if (now) drainUntil(sq, seq);
    return Error::Success;
}

void drainAllLocked() {
    const Seq limit = currentSeq();
    drainUntil(&Q().legacy, limit);
    drainCreatedUntil(limit);
}

void discardAllLocked() {
    QueueState& q = Q();
    std::lock_guard<std::mutex> g(q.lock);
    deleteItems(&q.legacy);
    for (auto& kv : q.streams) {
        deleteItems(kv.second);
        delete kv.second;
    }
    q.streams.clear();
    q.pending = 0;
}

}  // namespace impl

void setExecutionMode(ExecutionMode mode) {
    impl::Q().mode.store(static_cast<int>(mode));
    if (mode == ExecutionMode::Immediate) {
        // Nothing may stay queued once work runs when it is queued.
        std::lock_guard<std::recursive_mutex> ex(impl::execLock());
        impl::drainAllLocked();
    }
}

ExecutionMode executionMode() { return static_cast<ExecutionMode>(impl::Q().mode.load()); }

std::size_t pendingWork() {
    std::lock_guard<std::mutex> g(impl::Q().lock);
    return impl::Q().pending;
}

}  // namespace cpu

Error streamCreate(Stream* stream) {
    if (!stream) return detail::fail(Error::InvalidValue);
    if (faultHit(Fault::StreamCreate)) return detail::fail(Error::MemoryAllocation);
    cpu::impl::QueueState& q = cpu::impl::Q();
    cpu::impl::StreamQueue* sq = new (std::nothrow) cpu::impl::StreamQueue;
    if (!sq) return detail::fail(Error::MemoryAllocation);
    std::lock_guard<std::mutex> g(q.lock);
    const std::uintptr_t id = q.nextId++;
    const Stream h = cpu::impl::handleOf(id);
    q.streams[reinterpret_cast<std::uintptr_t>(h)] = sq;
    *stream = h;
    return Error::Success;
}

Error streamDestroy(Stream stream) {
    using namespace cpu::impl;
    if (stream == nullptr) return detail::fail(Error::InvalidResourceHandle);
    std::lock_guard<std::recursive_mutex> ex(execLock());
    StreamQueue* sq = lookup(stream);
    if (!sq) return detail::fail(Error::InvalidResourceHandle);
    // Queued work completes before the stream goes.
    for (;;) {
        drainUntil(sq, currentSeq());
        std::lock_guard<std::mutex> g(Q().lock);
        if (sq->head) continue;   // queued meanwhile by another thread
        Q().streams.erase(reinterpret_cast<std::uintptr_t>(stream));
        break;
    }
    delete sq;
    return Error::Success;
}

Error streamQuery(Stream stream) {
    using namespace cpu::impl;
    std::lock_guard<std::recursive_mutex> ex(execLock());
    bool busy;
    StreamQueue* sq;
    {
        std::lock_guard<std::mutex> g(Q().lock);
        sq = lookupLocked(stream);
        if (!sq) return detail::fail(Error::InvalidResourceHandle);
        busy = sq->head != nullptr;
    }
    if (!busy) return Error::Success;
    // Work was pending: it runs now, so a polling loop ends, but this query
    // still reports it as not finished.
    drainUntil(sq, currentSeq());
    return Error::NotReady;
}

Error streamSynchronize(Stream stream) {
    using namespace cpu::impl;
    std::lock_guard<std::recursive_mutex> ex(execLock());
    StreamQueue* sq = lookup(stream);
    if (!sq) return detail::fail(Error::InvalidResourceHandle);
    drainUntil(sq, currentSeq());
    return Error::Success;
}

Error deviceSynchronize() {
    std::lock_guard<std::recursive_mutex> ex(cpu::impl::execLock());
    cpu::impl::drainAllLocked();
    if (faultHit(Fault::Sync)) return detail::fail(Error::LaunchFailure);
    return Error::Success;
}

Error launchHostFunc(Stream stream, HostFn fn, void* userData) {
    if (!fn) return detail::fail(Error::InvalidValue);
    if (!cpu::impl::validStream(stream)) return detail::fail(Error::InvalidResourceHandle);
    cpu::impl::HostFnItem* item = new (std::nothrow) cpu::impl::HostFnItem(fn, userData);
    if (!item) return detail::fail(Error::MemoryAllocation);
    return cpu::impl::submit(stream, item);
}

}  // namespace rt
}  // namespace zorv
