// byteTableRows_cpu.h - CPU rows of the 8-bit point operations that map
// every sample through a table of 256 bytes per channel (internal to the
// kernels of zorv_scalarKernels.h; compiled only outside nvcc).
//
// An 8-bit sample has 256 values, so a kernel whose result for a sample
// depends only on that sample and its channel (an image with a number or a
// per-channel scalar into an 8-bit image, the 8-bit absolute value) is
// fully described by its results for those 256 values.  Its row body forms
// them with the kernel's own per-sample expression, inside the launch (so
// under the launch's flush-to-zero mode, as the generic kernel), and maps
// the rows through them: the byte permutes of AVX-512 VBMI (two 128-entry
// halves, 64 samples a step) or the byte shuffles of AVX2 (16 sub-tables,
// 32 or 64 samples a step) where the processor has them, through
// pointRows_cpu.h, else sample by sample.  Every form reads the same table,
// so every byte is the generic kernel's.
//
// A sample of channel c of a three-channel row is byte 3 x + c of it: with
// three different tables, each vector is looked up in all three and every
// byte keeps its channel's result (VBMI), or the pixels are taken apart
// into planes and put back (AVX2).  When the three tables are equal (a
// single number always) the row is one run of 3 x width samples through
// one table.
#pragma once

#if !defined(__CUDACC__)

#include <atomic>
#include <climits>
#include <cstring>

#include "cu/ColorOperations/pointRows_cpu.h"
#include "zorvKernel.h"

namespace zorv {
namespace arithmeticLogical {
namespace cpu {

// The widest way the table rows may read their tables: byte permutes,
// byte shuffles, or one sample at a time.  The rows take the widest that
// this allows and the processor has.
enum class ByteTableLanes { samples, shuffles, permutes };

// The widest form allowed (permutes; tests lower it to run the narrower
// forms on a processor that has the wider ones).
std::atomic<ByteTableLanes>& byteTableLanes();

// The form the rows take here and now.
ZORV_INLINE ByteTableLanes byteTableLanesHere() {
    const ByteTableLanes allowed = byteTableLanes().load(std::memory_order_relaxed);
#if defined(ZORV_TABLE_BYTE_PERMUTES)
    if (allowed == ByteTableLanes::permutes && __builtin_cpu_supports("avx512vbmi")) return ByteTableLanes::permutes;
    if (allowed != ByteTableLanes::samples && __builtin_cpu_supports("avx2")) return ByteTableLanes::shuffles;
#else
    (void)allowed;
#endif
    return ByteTableLanes::samples;
}

// The rows [y0, y1) of `samples` bytes each, at src and dst with the same
// pitch (bytes), as a list of runs: one run of every row when the rows
// touch (no padding between them) and their count fits an int, else one
// run a row.
struct ByteRuns {
    const Zorv8u* src;
    Zorv8u* dst;
    long long pitch;
    int length, count;
};
ZORV_INLINE ByteRuns byteRuns(const Zorv8u* src, Zorv8u* dst, long long pitch, int samples, int y0, int y1) {
    const long long first = static_cast<long long>(y0) * pitch, rows = y1 - y0;
    if (pitch == samples && rows * samples <= INT_MAX)
        return ByteRuns{src + first, dst + first, pitch, static_cast<int>(rows * samples), rows > 0 ? 1 : 0};
    return ByteRuns{src + first, dst + first, pitch, samples, static_cast<int>(rows > 0 ? rows : 0)};
}

// Every sample of rows [y0, y1) (`samples` bytes each; pitch in bytes, the
// same for both images; dst may be src) through one 256-entry table.
ZORV_INLINE void byteTableRows(const Zorv8u* src, Zorv8u* dst, long long pitch, int samples, int y0, int y1,
                               const Zorv8u (*table)[256]) {
    const ByteRuns r = byteRuns(src, dst, pitch, samples, y0, y1);
    const ByteTableLanes lanes = byteTableLanesHere();
#if defined(ZORV_TABLE_BYTE_PERMUTES)
    if (lanes == ByteTableLanes::permutes) {
        for (int k = 0; k < r.count; ++k)
            color::cpu::tableRowPermutes(r.src + k * r.pitch, r.dst + k * r.pitch, r.length, table[0]);
        return;
    }
    if (lanes == ByteTableLanes::shuffles) {
        color::cpu::tableRowsShuffled<1>(r.src, r.pitch, r.dst, r.pitch, r.length, 0, r.count, table);
        return;
    }
#else
    (void)lanes;
#endif
    const Zorv8u* t = table[0];
    for (int k = 0; k < r.count; ++k) {
        const Zorv8u* s = r.src + k * r.pitch;
        Zorv8u* d = r.dst + k * r.pitch;
        for (int i = 0; i < r.length; ++i) d[i] = t[s[i]];
    }
}

// Rows [y0, y1) of `width` three-sample pixels, sample c of each pixel
// through table[c].
ZORV_INLINE void byteTableRows3(const Zorv8u* src, Zorv8u* dst, long long pitch, int width, int y0, int y1,
                                const Zorv8u (*table)[256]) {
    const ByteRuns r = byteRuns(src, dst, pitch, 3 * width, y0, y1);
    const ByteTableLanes lanes = byteTableLanesHere();
#if defined(ZORV_TABLE_BYTE_PERMUTES)
    if (lanes == ByteTableLanes::permutes) {
        for (int k = 0; k < r.count; ++k)
            color::cpu::tableRowPermutes3(r.src + k * r.pitch, r.dst + k * r.pitch, r.length, table);
        return;
    }
    if (lanes == ByteTableLanes::shuffles) {
        color::cpu::tableRowsShuffled<3>(r.src, r.pitch, r.dst, r.pitch, r.length / 3, 0, r.count, table);
        return;
    }
#else
    (void)lanes;
#endif
    for (int k = 0; k < r.count; ++k) {
        const Zorv8u* s = r.src + k * r.pitch;
        Zorv8u* d = r.dst + k * r.pitch;
        for (int i = 0; i + 3 <= r.length; i += 3) {
            d[i] = table[0][s[i]];
            d[i + 1] = table[1][s[i + 1]];
            d[i + 2] = table[2][s[i + 2]];
        }
    }
}

// Rows of `channels`-sample pixels through the tables of their channels
// (channels 1 or 3): one run through table[0] when every channel's table
// is the same.
template <int channels>
ZORV_INLINE void channelTableRows(const Zorv8u* src, Zorv8u* dst, long long pitch, int width, int y0, int y1,
                                  const Zorv8u (*table)[256]) {
    static_assert(channels == 1 || channels == 3, "one or three channels");
    if constexpr (channels == 3) {
        if (std::memcmp(table[0], table[1], 256) != 0 || std::memcmp(table[0], table[2], 256) != 0) {
            byteTableRows3(src, dst, pitch, width, y0, y1, table);
            return;
        }
    }
    byteTableRows(src, dst, pitch, channels * width, y0, y1, table);
}

}  // namespace cpu
}  // namespace arithmeticLogical
}  // namespace zorv

#endif  // !__CUDACC__
