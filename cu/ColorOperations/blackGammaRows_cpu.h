// blackGammaRows_cpu.h - CPU rows of the 16-bit black-level / gamma tables
// by 32-bit gathers (internal to blackgammaLUT.cu; compiled only outside
// nvcc).
//
// The call passes the kernel its first table for all three channels when
// the caller's three tables hold the same entries (the same map, so the
// same results; every table is still copied).  A row is then one flat run
// of samples through one table: 2^16 16-bit entries (128 KB) read at random
// instead of three (384 KB), sixteen 32-bit offsets from that table a
// gather.  Three tables of their own whose copies lie within a 32-bit
// index of the first (tableOffsets; the call's buffers are allocated one
// after the other) are read the same way, each lane's index its sample's
// plus its channel's table's offset, sixteen samples a gather in place of
// the eight 64-bit addresses of pointRows_cpu.h's lutRowGathers16, which
// takes tables farther apart.  The reads wait on the second-level cache
// either way: random samples miss the first level on almost every read.
#pragma once

#if !defined(__CUDACC__)

#include <atomic>
#include <cstdint>

#include "pointRows_cpu.h"   // lutMap, lutRows, ZORV_TABLE_GATHERS

namespace zorv {
namespace color {
namespace cpu {

// The offsets in entries of the three tables from the first, where each
// fits a gather's 32-bit index with any sample added (false: they lie too
// far apart, or not a whole number of entries).
inline bool tableOffsets(const Zorv16u* const* tables, int (&off)[3]) {
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(tables[0]);
    for (int k = 0; k < 3; ++k) {
        const long long bytes = static_cast<long long>(reinterpret_cast<std::uintptr_t>(tables[k]) - first);
        if (bytes % 2 != 0 || bytes / 2 > (1LL << 30) || bytes / 2 < -(1LL << 30)) return false;
        off[k] = static_cast<int>(bytes / 2);
    }
    return true;
}

#if defined(ZORV_TABLE_GATHERS)
// Samples [0, n) of one row of three interleaved 16-bit channels, n a
// multiple of 48 (sixteen pixels), as lutRowGathers16 maps them, sixteen
// samples a gather: each lane's index is its sample's plus its channel's
// table's offset from the first table (tableOffsets).
__attribute__((target("avx512f,avx512bw,avx512vl"))) inline void lutRowGathersOffsets16(const Zorv16u* s,
                                                                                      Zorv16u* d, int n,
                                                                                      const Zorv16u* const* tables,
                                                                                      const int (&off)[3],
                                                                                      int minVal, int maxVal) {
    // Lane j of vector v of a step holds sample 16v + j, of channel (16v + j) % 3.
    __m512i offset[3], last[3];
    for (int v = 0; v < 3; ++v) {
        alignas(64) int o[16], l[16];
        for (int j = 0; j < 16; ++j) {
            const int k = (16 * v + j) % 3;
            o[j] = off[k];
            l[j] = tables[k][maxVal];
        }
        offset[v] = _mm512_load_si512(o);
        last[v] = _mm512_load_si512(l);
    }
    const __m512i top = _mm512_set1_epi32(maxVal), lo = _mm512_set1_epi32(minVal), entry = _mm512_set1_epi32(0xffff);
    for (int i = 0; i < n; i += 48)
        for (int v = 0; v < 3; ++v) {
            const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 16 * v));
            const __m512i idx = _mm512_maskz_min_epu32(0xffff, _mm512_maskz_cvtepu16_epi32(0xffff, raw), top);
            const __mmask16 inner = _mm512_cmpneq_epu32_mask(idx, top);
            __m512i got = _mm512_mask_i32gather_epi32(last[v], inner, _mm512_add_epi32(idx, offset[v]), tables[0], 2);
            got = _mm512_and_si512(got, entry);
            got = _mm512_maskz_min_epi32(0xffff, _mm512_maskz_max_epi32(0xffff, got, lo), top);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i + 16 * v), _mm512_maskz_cvtepi32_epi16(0xffff, got));
        }
}

// Samples [0, n) of one 16-bit row, n a multiple of 16, as lutRowsOneTable
// maps them: sixteen samples a gather.  A gather reads 32 bits, entries i
// and i + 1, so a sample whose index is the last entry (maxVal, where every
// index above maxVal also goes) takes that entry from a broadcast and its
// lane reads nothing; the clamp in integers, as lutRowGathers16's.  Each
// step reads its samples before it writes them (in place allowed).
__attribute__((target("avx512f,avx512bw,avx512vl"))) inline void lutRowGathersOneTable16(const Zorv16u* s,
                                                                                       Zorv16u* d, int n,
                                                                                       const Zorv16u* t,
                                                                                       int minVal, int maxVal) {
    const __m512i top = _mm512_set1_epi32(maxVal), last = _mm512_set1_epi32(t[maxVal]);
    const __m512i lo = _mm512_set1_epi32(minVal), entry = _mm512_set1_epi32(0xffff);
    for (int i = 0; i < n; i += 16) {
        const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        // (the zero-masked forms with every lane set: the plain ones start
        // from an undefined vector that the compiler warns about)
        const __m512i idx = _mm512_maskz_min_epu32(0xffff, _mm512_maskz_cvtepu16_epi32(0xffff, raw), top);
        const __mmask16 inner = _mm512_cmpneq_epu32_mask(idx, top);
        __m512i got = _mm512_mask_i32gather_epi32(last, inner, idx, t, 2);
        got = _mm512_and_si512(got, entry);
        got = _mm512_maskz_min_epi32(0xffff, _mm512_maskz_max_epi32(0xffff, got, lo), top);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm512_maskz_cvtepi32_epi16(0xffff, got));
    }
}
#endif

// dst[k] = clamp(t[min(src[k], maxVal)], minVal, maxVal) for every sample
// of rows [y0, y1) of `width` three-channel pixels.  Pitches in elements.
ZORV_INLINE void lutRowsOneTable(const Zorv16u* src, long long srcPitch, Zorv16u* dst, long long dstPitch, int width,
                                 int y0, int y1, const Zorv16u* t, int minVal, int maxVal) {
    const int n = 3 * width;
#if defined(ZORV_TABLE_GATHERS)
    const bool gathers = __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw");
#endif
    for (int y = y0; y < y1; ++y) {
        const Zorv16u* s = src + static_cast<long long>(y) * srcPitch;
        Zorv16u* d = dst + static_cast<long long>(y) * dstPitch;   // may be s
        int i = 0;
#if defined(ZORV_TABLE_GATHERS)
        if (gathers) {
            i = n / 16 * 16;
            lutRowGathersOneTable16(s, d, i, t, minVal, maxVal);
        }
#endif
        for (; i < n; ++i) d[i] = static_cast<Zorv16u>(lutMap(t, s[i], minVal, maxVal));
    }
}

// lutRows for 16-bit rows of three tables whose offsets from the first fit
// a gather's 32-bit index (tableOffsets): sixteen samples a gather in
// place of eight 64-bit addresses; elsewhere lutRows.
ZORV_INLINE void lutRowsNearTables(const Zorv16u* src, long long srcPitch, Zorv16u* dst, long long dstPitch,
                                   int width, int y0, int y1, const Zorv16u* const* tables, int minVal, int maxVal) {
#if defined(ZORV_TABLE_GATHERS)
    int off[3];
    if (__builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw") && tableOffsets(tables, off)) {
        for (int y = y0; y < y1; ++y) {
            const Zorv16u* s = src + static_cast<long long>(y) * srcPitch;
            Zorv16u* d = dst + static_cast<long long>(y) * dstPitch;   // may be s
            const int x0 = width / 16 * 16;
            lutRowGathersOffsets16(s, d, 3 * x0, tables, off, minVal, maxVal);
            for (int x = x0; x < width; ++x)
                for (int k = 0; k < 3; ++k)
                    d[3 * x + k] = static_cast<Zorv16u>(lutMap(tables[k], s[3 * x + k], minVal, maxVal));
        }
        return;
    }
#endif
    lutRows<Zorv16u>(src, srcPitch, dst, dstPitch, width, y0, y1, tables, minVal, maxVal);
}

// Whether 16-bit rows read their tables sample by sample where the
// processor runs 512-bit vectors as two halves (set; tests clear it to run
// the gathers there).
std::atomic<bool>& scalarTableReads();

// Whether this launch's 16-bit rows read their tables sample by sample: on
// processors whose 512-bit vectors run as two halves, whose gathers take
// longer than as many loads, unless scalarTableReads() is cleared.
inline bool tableReadsScalar() {
    return zorv::rt::cpu::halvedWideVectors() && scalarTableReads().load(std::memory_order_relaxed);
}

// lutRows sample by sample, one load of the table a sample.  Where minVal
// is at most 0 and maxVal at least 65535 every index lies in the table and
// every entry in [minVal, maxVal]: the map is the entry itself.
ZORV_INLINE void lutRowsScalar(const Zorv16u* src, long long srcPitch, Zorv16u* dst, long long dstPitch, int width,
                               int y0, int y1, const Zorv16u* const* tables, int minVal, int maxVal) {
    const Zorv16u* const t0 = tables[0];
    const Zorv16u* const t1 = tables[1];
    const Zorv16u* const t2 = tables[2];
    const bool whole = minVal <= 0 && maxVal >= 65535;
    for (int y = y0; y < y1; ++y) {
        const Zorv16u* s = src + static_cast<long long>(y) * srcPitch;
        Zorv16u* d = dst + static_cast<long long>(y) * dstPitch;   // may be s: each sample is read before it is written
        if (whole) {
            for (int x = 0; x < width; ++x) {
                const Zorv16u a = t0[s[3 * x]], b = t1[s[3 * x + 1]], c = t2[s[3 * x + 2]];
                d[3 * x] = a;
                d[3 * x + 1] = b;
                d[3 * x + 2] = c;
            }
        } else {
            for (int x = 0; x < width; ++x) {
                d[3 * x] = static_cast<Zorv16u>(lutMap(t0, s[3 * x], minVal, maxVal));
                d[3 * x + 1] = static_cast<Zorv16u>(lutMap(t1, s[3 * x + 1], minVal, maxVal));
                d[3 * x + 2] = static_cast<Zorv16u>(lutMap(t2, s[3 * x + 2], minVal, maxVal));
            }
        }
    }
}

}  // namespace cpu
}  // namespace color
}  // namespace zorv

#endif  // !__CUDACC__
