// queue_cpu.h - the CPU backend's work queues (internal to runtime/cpu).
//
// Every stream keeps a FIFO of work items; each item carries a process-wide
// sequence number taken when it is queued.  Ordering (all created streams are
// blocking):
//   * an item on the legacy default stream runs after every item queued
//     earlier on any stream;
//   * an item on a created stream runs after the items queued earlier on the
//     legacy default stream (which in turn wait for their own predecessors).
// Queued work runs on the thread that reaches a synchronisation point, one
// drain at a time (execLock()).  Lock order: execLock() before the queue
// lock before the memory registry's lock.
#pragma once

#include <mutex>

#include "zorvRuntime.h"

namespace zorv {
namespace rt {
namespace cpu {
namespace impl {

// Held while queued work runs.  Recursive so that a host function that
// itself synchronises does not deadlock.
std::recursive_mutex& execLock();

// True for null (the legacy default stream) and for live created streams.
bool validStream(Stream s);

// Queues an item on a stream (takes ownership, deletes it on refusal).  In
// immediate mode the item, and everything it must wait for, has run when
// this returns.  Refuses an unknown stream with InvalidResourceHandle (also
// recorded as the last error).
Error submit(Stream s, detail::WorkItem* item);

// Runs everything queued so far on every stream.  Caller holds execLock().
void drainAllLocked();

// Device reset: drops every queued item and every created stream.  Caller
// holds execLock().
void discardAllLocked();

// Device reset: frees every device allocation (memory.cpp).  Caller holds
// execLock().
void releaseDeviceMemoryLocked();

// Device reset: frees every page-locked block and forgets every
// registration (memory.cpp).  Caller holds execLock().
void releaseHostMemoryLocked();

// Bytes of physical memory: the device's "global memory" and the cap on
// what may be allocated at once.
std::size_t physicalMemory();

}  // namespace impl
}  // namespace cpu
}  // namespace rt
}  // namespace zorv
