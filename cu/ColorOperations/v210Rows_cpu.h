// v210Rows_cpu.h - the v210 conversions in one pass, for the CPU backend
// (internal to V210TOYUV444.cu, yuv444_to_v210.cu and YUV422TOV210.cu).
//
// The generic conversions between v210 and 4:4:4 go through a 4:2:2
// intermediate: a temporary image as large as the frame, two kernels and a
// wait.  On a CPU the temporary and the extra pass over memory cost far more
// than the bit fiddling, so the CPU backend computes each output word or
// pixel straight from the input with the very rules of the two kernels:
//   unpacking   4:2:2 sample i is field i % 3 of word i / 3 of the row
//               (group i / 12, word (i % 12) / 3);
//   4:2:2 pairs pair p is samples 4p .. 4p + 3 (Cb, Y0, Cr, Y1); pixel 2p
//               is (Y0, Cr, Cb), pixel 2p + 1 (Y1, Cr, Cb);
//   packing     sample i of a group, below the row's sample count, clamped
//               to 1023, goes to field i % 3 of word i / 3; others are 0.
// They read and write at once, so a call whose images share memory (in
// place) takes the generic form, whose intermediate holds every sample
// before the first is written.  Each kernel has a generic form (one thread per output pixel or group)
// and a row body that runs whole groups without per-sample tests; they are
// tested byte for byte against the generic two-kernel conversions.
#pragma once

#include "colorInternal.h"
#include "v210.h"

namespace zorv {
namespace v210 {

// Sample i of a v210 row.
ZORV_HD ZORV_INLINE Zorv16u unpacked(const Zorv32u* row, int i) {
    return static_cast<Zorv16u>((row[i / 3] >> (10 * (i % 3))) & 0x3ffu);
}

// Sample i of the 4:2:2 row that a 4:4:4 row of `pixels` pixels gives
// (the odd pixel's chroma dropped, a missing last Y as 0).
ZORV_HD ZORV_INLINE Zorv16u from444(const Zorv16u* row, int i, int pixels) {
    const int p = i / 4;
    const Zorv16u* px = row + 6LL * p;
    switch (i % 4) {
        case 0: return px[2];
        case 1: return px[0];
        case 2: return px[1];
        default: return 2 * p + 1 < pixels ? px[3] : Zorv16u(0);
    }
}

}  // namespace v210
}  // namespace zorv

// Thread (x, y): pixel x of 4:4:4 row y (Y, Cr, Cb) from v210 row y.
// Pitches in elements (32-bit words, 16-bit samples).
struct kernel_v210_to_444_rows {
    const Zorv32u* raw;
    Zorv16u* out;
    int width, height, rawPitch, outPitch;
    ZORV_PIXEL_KERNEL;

    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const Zorv32u* w = raw + static_cast<long long>(y) * rawPitch;
        const int p = 4 * (x / 2);
        Zorv16u* o = out + static_cast<long long>(y) * outPitch + 3LL * x;
        o[0] = zorv::v210::unpacked(w, p + 1 + 2 * (x % 2));
        o[1] = zorv::v210::unpacked(w, p + 2);
        o[2] = zorv::v210::unpacked(w, p);
    }
#if !defined(__CUDACC__)
    // Whole groups of six pixels from their four words, a block of groups at
    // a time: the fields into a row of 4:2:2 samples, then the pairs into
    // pixels (both loops vectorise); the last pixels of a row that ends
    // inside a group as the threads do them.
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        constexpr int kGroups = 32;
        const int full = width / 6;
        Zorv16u s[12 * kGroups];
        for (int y = y0; y < y1; ++y) {
            const Zorv32u* w = raw + static_cast<long long>(y) * rawPitch;
            Zorv16u* o = out + static_cast<long long>(y) * outPitch;
            for (int g0 = 0; g0 < full; g0 += kGroups) {
                const int n = full - g0 < kGroups ? full - g0 : kGroups;
                const Zorv32u* wb = w + 4LL * g0;
                for (int m = 0; m < 4 * n; ++m) {
                    const Zorv32u v = wb[m];
                    s[3 * m] = static_cast<Zorv16u>(v & 0x3ffu);
                    s[3 * m + 1] = static_cast<Zorv16u>((v >> 10) & 0x3ffu);
                    s[3 * m + 2] = static_cast<Zorv16u>((v >> 20) & 0x3ffu);
                }
                Zorv16u* px = o + 18LL * g0;
                for (int p = 0; p < 3 * n; ++p) {   // the block's pairs
                    const Zorv16u cb = s[4 * p], y0v = s[4 * p + 1], cr = s[4 * p + 2], y1v = s[4 * p + 3];
                    px[6 * p] = y0v;
                    px[6 * p + 1] = cr;
                    px[6 * p + 2] = cb;
                    px[6 * p + 3] = y1v;
                    px[6 * p + 4] = cr;
                    px[6 * p + 5] = cb;
                }
            }
            ZorvThread t;
            t.gy = y;
            for (t.gx = 6 * full; t.gx < width; ++t.gx) (*this)(t);
        }
    }
#endif
};

// Thread (g, y): group g of v210 row y from 4:2:2 samples that `sample(row,
// i)` gives; `width` counts the groups of a row, `samples` the 4:2:2
// samples a row holds.  The source pitch in elements, the v210 pitch in
// words.
template <typename Source>
struct kernel_v210_pack_rows {
    const Zorv16u* in;
    Zorv32u* raw;
    int width, height, inPitch, rawPitch, samples, pixels;
    ZORV_PIXEL_KERNEL;

    ZORV_HD ZORV_INLINE void group(const Zorv16u* s, Zorv32u* w, int g, bool whole) const {
        for (int k = 0; k < 4; ++k) {
            Zorv32u word = 0;
            for (int j = 0; j < 3; ++j) {
                const int i = 12 * g + 3 * k + j;
                if (whole || i < samples) word |= zorv::v210::field(Source::sample(s, i, pixels)) << (10 * j);
            }
            w[4 * g + k] = word;
        }
    }

    ZORV_HD void operator()(const ZorvThread& t) const {
        const int g = t.x(), y = t.y();
        if (g >= width || y >= height) return;
        group(in + static_cast<long long>(y) * inPitch, raw + static_cast<long long>(y) * rawPitch, g, false);
    }
#if !defined(__CUDACC__)
    // Groups whose twelve samples all exist (Source::wholeGroups) a block
    // at a time: the block's 4:2:2 samples (Source::whole), then three
    // clamped fields a word (both loops vectorise); the rest as the threads
    // do them.
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        constexpr int kGroups = 32;
        const int whole = Source::wholeGroups(samples, pixels);
        const int full = whole < width ? whole : width;
        Zorv16u buffer[12 * kGroups];
        for (int y = y0; y < y1; ++y) {
            const Zorv16u* s = in + static_cast<long long>(y) * inPitch;
            Zorv32u* w = raw + static_cast<long long>(y) * rawPitch;
            for (int g0 = 0; g0 < full; g0 += kGroups) {
                const int n = full - g0 < kGroups ? full - g0 : kGroups;
                const Zorv16u* b = Source::whole(s, g0, n, buffer);
                Zorv32u* wb = w + 4LL * g0;
                for (int m = 0; m < 4 * n; ++m)
                    wb[m] = zorv::v210::field(b[3 * m]) | (zorv::v210::field(b[3 * m + 1]) << 10) |
                            (zorv::v210::field(b[3 * m + 2]) << 20);
            }
            for (int g = full; g < width; ++g) group(s, w, g, false);
        }
    }
#endif
};

namespace zorv {
namespace v210 {

// The two sources of the packer: a 4:2:2 row as it is, and the 4:2:2 row
// that a 4:4:4 row gives.
// wholeGroups: groups of a row whose twelve samples all come from the
// source; whole: the 4:2:2 samples of groups g0 .. g0 + n - 1 of them (in
// the row itself, or in `buffer`).
struct Samples422 {
    ZORV_HD ZORV_INLINE static Zorv16u sample(const Zorv16u* row, int i, int) { return row[i]; }
    static int wholeGroups(int samples, int) { return samples / 12; }
    ZORV_INLINE static const Zorv16u* whole(const Zorv16u* row, int g0, int, Zorv16u*) { return row + 12LL * g0; }
};
struct Samples444 {
    ZORV_HD ZORV_INLINE static Zorv16u sample(const Zorv16u* row, int i, int pixels) {
        return from444(row, i, pixels);
    }
    // The six pixels of the group exist (so does every Y1).
    static int wholeGroups(int, int pixels) { return pixels / 6; }
    ZORV_INLINE static const Zorv16u* whole(const Zorv16u* row, int g0, int n, Zorv16u* buffer) {
        const Zorv16u* px = row + 18LL * g0;
        for (int p = 0; p < 3 * n; ++p) {   // the pairs
            buffer[4 * p] = px[6 * p + 2];
            buffer[4 * p + 1] = px[6 * p];
            buffer[4 * p + 2] = px[6 * p + 1];
            buffer[4 * p + 3] = px[6 * p + 3];
        }
        return buffer;
    }
};

}  // namespace v210
}  // namespace zorv
