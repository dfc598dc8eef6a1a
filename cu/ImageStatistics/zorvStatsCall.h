// zorvStatsCall.h - the common road of one reduction (internal to
// cu/ImageStatistics): scratch-size query, scratch and result buffers,
// the primitive, the copies back, the wait, and the release of every buffer.
#pragma once

#include <initializer_list>

#include "zorvInternals.h"
#include "zorvis.h"
#include "prims/zorvPrimsStats.h"

// How a family reports the failures of its query and primitive.
struct ZorvStatsErrors {
    ZorvStatus query;    // ZORV_SUCCESS: the query's status is not looked at
    ZorvStatus primitive;
};

// Releases every buffer in the order given; false when any release failed.
inline bool __zorvFreeAll(std::initializer_list<ZorvDeviceBuffer*> buffers) {
    bool ok = true;
    for (ZorvDeviceBuffer* b : buffers) ok = b->free() && ok;
    return ok;
}

// Runs one reduction with `results` (1 or 2) device arrays of `channels`
// elements of R, copied into host0 (and host1) on the host.
//   query(int* bytes) -> PrimStatus
//   prim(Zorv8u* scratch, R* result0, R* result1) -> PrimStatus
// On a failure before the copies nothing is written to the host arrays.
// A failed release is reported (ZORV_MEMFREE_ERR) after every buffer has been
// released; the host arrays hold the results then.
template <typename R, typename Query, typename Prim>
ZorvStatus __zorvReduceCall(const Query& query, const Prim& prim, int channels, int results, R* host0, R* host1,
                            const ZorvStatsErrors& errors, bool resultsFreedFirst, zorvStream_t stream) {
    int bytes = 0;
    if (query(&bytes) != zorv::prims::kSuccess && errors.query != ZORV_SUCCESS) return errors.query;
    ZorvDeviceBuffer scratch, res0, res1;
    const std::size_t resultBytes = static_cast<std::size_t>(channels) * sizeof(R);
    // A scratch size of 0 (an unexamined failed query) allocates nothing; the
    // primitive then refuses the missing buffer.
    if (bytes > 0 && !scratch.alloc(static_cast<std::size_t>(bytes))) return ZORV_MEM_ALLOC_ERR;
    if (!res0.alloc(resultBytes)) return ZORV_MEM_ALLOC_ERR;
    if (results > 1 && !res1.alloc(resultBytes)) return ZORV_MEM_ALLOC_ERR;
    if (prim(scratch.as<Zorv8u>(), res0.as<R>(), res1.as<R>()) != zorv::prims::kSuccess) return errors.primitive;
    using zorv::rt::CopyKind;
    if (zorv::rt::memcpyAsync(host0, res0.get(), resultBytes, CopyKind::DeviceToHost, stream) !=
        zorv::rt::Error::Success)
        return ZORV_MEMCPY_D2H_ERROR;
    if (results > 1 && zorv::rt::memcpyAsync(host1, res1.get(), resultBytes, CopyKind::DeviceToHost, stream) !=
                           zorv::rt::Error::Success)
        return ZORV_MEMCPY_D2H_ERROR;
    zorv::rt::streamSynchronize(stream);   // the results are on the host from here on
    const bool freed = resultsFreedFirst ? __zorvFreeAll({&res0, &res1, &scratch})
                                         : __zorvFreeAll({&scratch, &res0, &res1});
    return freed ? ZORV_SUCCESS : ZORV_MEMFREE_ERR;
}

// Whether a status leaves valid results in the host arrays.
inline bool __zorvResultsWritten(ZorvStatus s) { return s == ZORV_SUCCESS || s == ZORV_MEMFREE_ERR; }
