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
// halves, 64 samples a step) where the processor has them, the byte
// shuffles of AVX2 (16 sub-tables, 32 or 64 samples a step) where it has
// AVX2 and no AVX-512, both through pointRows_cpu.h, and sample by sample
// on processors without AVX2.  Every form reads the same table, so every
// byte is the generic kernel's.  A processor with AVX-512 but without VBMI
// runs the kernel's own pixel loop instead, whose 512-bit float lanes are
// faster there than the 256-bit shuffles.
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
#include <cstdint>
#include <cstring>

#include "cu/ColorOperations/pointRows_cpu.h"
#include "zorvKernel.h"

namespace zorv {
namespace arithmeticLogical {
namespace cpu {

// How the rows are formed: through the table with the byte permutes, the
// byte shuffles or one sample at a time, or by the kernel's own pixel loop
// (as the launcher runs it without a row body).  Where the processor has
// AVX-512 but not VBMI, that loop (in 512-bit lanes) is faster than the
// AVX2 byte shuffles; without AVX2 the table read sample by sample is
// faster than the loop's 128-bit lanes.
enum class ByteTableForm { automatic, permutes, shuffles, samples, pixelLoop };

// The form asked for (automatic: by the processor; tests ask for each form
// the processor has in turn).
std::atomic<ByteTableForm>& byteTableForm();

// The form the rows take here and now: the one asked for where the
// processor has it, else the table sample by sample.
ZORV_INLINE ByteTableForm byteTableFormHere() {
    ByteTableForm f = byteTableForm().load(std::memory_order_relaxed);
#if defined(ZORV_TABLE_BYTE_PERMUTES)
    const bool vbmi = __builtin_cpu_supports("avx512vbmi"), avx2 = __builtin_cpu_supports("avx2");
    if (f == ByteTableForm::automatic)
        f = vbmi ? ByteTableForm::permutes
                 : __builtin_cpu_supports("x86-64-v4") ? ByteTableForm::pixelLoop
                                                       : avx2 ? ByteTableForm::shuffles : ByteTableForm::samples;
    if ((f == ByteTableForm::permutes && !vbmi) || (f == ByteTableForm::shuffles && !avx2)) f = ByteTableForm::samples;
#else
    if (f == ByteTableForm::automatic) f = ByteTableForm::pixelLoop;
    if (f == ByteTableForm::permutes || f == ByteTableForm::shuffles) f = ByteTableForm::samples;
#endif
    return f;
}

// Rows [y0, y1) of the kernel by its own pixel loop, as the launcher's
// pixel rows run it (a copy of the kernel, whose members are then loop
// invariants).
template <typename K>
ZORV_INLINE void kernelPixelRows(const K& kernel, int y0, int y1) {
    const K k = kernel;
    ZorvThread t{};
    for (int y = y0; y < y1; ++y) {
        if (y >= k.height) break;   // never taken; lets the kernel's own test fold away
        t.gy = y;
        for (int x = 0; x < k.width; ++x) {
            t.gx = x;
            k(t);
        }
    }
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
ZORV_INLINE void byteTableRows(ByteTableForm form, const Zorv8u* src, Zorv8u* dst, long long pitch, int samples,
                               int y0, int y1, const Zorv8u (*table)[256]) {
    const ByteRuns r = byteRuns(src, dst, pitch, samples, y0, y1);
#if defined(ZORV_TABLE_BYTE_PERMUTES)
    if (form == ByteTableForm::permutes) {
        for (int k = 0; k < r.count; ++k)
            color::cpu::tableRowPermutes(r.src + k * r.pitch, r.dst + k * r.pitch, r.length, table[0]);
        return;
    }
    if (form == ByteTableForm::shuffles) {
        color::cpu::tableRowsShuffled<1>(r.src, r.pitch, r.dst, r.pitch, r.length, 0, r.count, table);
        return;
    }
#else
    (void)form;
#endif
    for (int k = 0; k < r.count; ++k)
        color::cpu::tableSamples<1>(r.src + k * r.pitch, r.dst + k * r.pitch, r.length, table);
}

// Rows [y0, y1) of `width` three-sample pixels, sample c of each pixel
// through table[c].
ZORV_INLINE void byteTableRows3(ByteTableForm form, const Zorv8u* src, Zorv8u* dst, long long pitch, int width,
                                int y0, int y1, const Zorv8u (*table)[256]) {
    const ByteRuns r = byteRuns(src, dst, pitch, 3 * width, y0, y1);
#if defined(ZORV_TABLE_BYTE_PERMUTES)
    if (form == ByteTableForm::permutes) {
        for (int k = 0; k < r.count; ++k)
            color::cpu::tableRowPermutes3(r.src + k * r.pitch, r.dst + k * r.pitch, r.length, table);
        return;
    }
    if (form == ByteTableForm::shuffles) {
        color::cpu::tableRowsShuffled<3>(r.src, r.pitch, r.dst, r.pitch, r.length / 3, 0, r.count, table);
        return;
    }
#else
    (void)form;
#endif
    for (int k = 0; k < r.count; ++k)
        color::cpu::tableSamples<3>(r.src + k * r.pitch, r.dst + k * r.pitch, r.length, table);
}

// Rows of `channels`-sample pixels through the tables of their channels
// (channels 1 or 3): one run through table[0] when every channel's table
// is the same.
template <int channels>
ZORV_INLINE void channelTableRows(ByteTableForm form, const Zorv8u* src, Zorv8u* dst, long long pitch, int width,
                                  int y0, int y1, const Zorv8u (*table)[256]) {
    static_assert(channels == 1 || channels == 3, "one or three channels");
    if constexpr (channels == 3) {
        if (std::memcmp(table[0], table[1], 256) != 0 || std::memcmp(table[0], table[2], 256) != 0) {
            byteTableRows3(form, src, dst, pitch, width, y0, y1, table);
            return;
        }
    }
    byteTableRows(form, src, dst, pitch, channels * width, y0, y1, table);
}

}  // namespace cpu
}  // namespace arithmeticLogical
}  // namespace zorv

#endif  // !__CUDACC__
