// dfpdRows_cpu.h - directional demosaicing in one pass, for the CPU backend
// (internal to dfpd_fast.cu, which calls dfpdLaunchRows, and to the units
// that instantiate it, dfpdRowsLaunch_cpu.h; compiled only outside nvcc).
//
// The generic form runs three kernels over the destination and a decision
// map; on a CPU the passes over the interleaved image, the map and the
// per-pixel branches cost far more than the arithmetic.  This body writes
// each destination row once, from a few rows of intermediate values kept
// in small buffers.
//
// Exactness.  Samples are integers below 2^16.  The five-tap estimates are
// multiples of 1/4 and below 2^18 in magnitude, their colour differences d
// and the sums D_H, D_V of absolute differences are multiples of 1/4 below
// 2^22, and the refinements of passes 2 and 3 are multiples of 1/2: every
// single-precision operation of the kernels is exact, whatever its order.
// So, in units of 1/4,
//   4 d_H(x) = 2 (s(x - 1) + s(x + 1)) - 2 s(x) - s(x - 2) - s(x + 2),
//   4 G_H(x) = 4 d_H(x) + 4 s(x)  (likewise along the column),
// the comparison D_V < D_H is that of the integer sums, and a stored value,
// clamped to [0, maxVal] and truncated toward zero, is the integer
// numerator shifted right (a floor; it differs from the truncation only
// below 0, where the clamp gives 0 to both).  For 8-bit samples every such
// integer lies within +-10200, so the body works in 16-bit lanes.
//
// Layout.  Along a row every value a pass needs sits at columns of one
// parity, two apart: the row is kept as two halves, even and odd columns,
// so that those neighbours are adjacent elements and each site gets only
// its own formulas, in loops the compiler vectorises.  With r the row,
// per half-column k (red or blue sites unless said otherwise):
//   dh(r)  = 4 d_H(k),  hd(r) = |dh(r)[k] - dh(r)[k + 1]|,  dv(r) = 4 d_V,
//   vd(r)  = |dv(r) - dv(r + 2)|,
//   D_H    = hd(r)[k - 1] + hd(r)[k] + hd(r)[k + 1] + hd(r - 2)[k] + hd(r + 2)[k],
//   D_V    = vd(r - 2)[k] + vd(r)[k] + vd(r + 2)[k] + vd(r)[k - 1] + vd(r)[k + 1],
//   e(r)   = raw - green of pass 1, and the direction chosen;
//   green sites: the row and column colours of pass 2 (vRow, vCol) from
//   e of the row and of the rows above and below, and dd = vCol - vRow;
//   the output row: pass 1's values, pass 2's at green sites and pass 3's
//   missing colour from the neighbours' dd (left and right: dd, above and
//   below: -dd).
// A row of output needs rows y - 6 to y + 8 of the mosaic.  The work is
// one item per band of rows, several bands per worker, so that a worker
// held up costs little; a band runs the pipeline from its own start (the
// rows it computes again beyond its own are about four rows' worth of
// work), or, where its thread's last band ended at its first row, goes on
// with the pipeline that band left (DfpdCarry); the threads take the bands
// of a launch so that they mostly do (DfpdTaken).  Rows go in strips of
// columns of equal width (one up to 2032 8-bit columns, so that bands can
// go on from one another; 496 16-bit ones), the buffers, a ring of rows
// per value, in the core's second-level cache (about 110 KB for 8-bit
// samples, on the heap, one set per thread).  For 8-bit samples the first
// passes of a step run as one loop and each 64 pixels of the output row
// (32 with AVX2 alone) are formed in registers and interleaved there by
// byte permutes (shuffles), the row written once: in 512-bit lanes where
// the processor has AVX-512 VBMI (dfpdFirstPassesWide, dfpdOutBytesWide),
// in AVX2 lanes where it has AVX2 (dfpdFirstPasses, dfpdOutBytes).  The
// compiler's loops over the passes and planes, interleaved afterwards,
// remain for 16-bit samples, other processors and tests (dfpdForm).  A
// large destination is written past the caches.
#pragma once

#if !defined(__CUDACC__)

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "zorvInternals.h"
#include "zorvRuntime.h"
// after the runtime's headers, which it needs
#include "bayerRows_cpu.h"

namespace zorv {
namespace color {
namespace cpu {

// Which form the 8-bit rows take (tests set it to run each here; every
// form gives the same bytes): kDfpdOwnForm, the processor's own (the
// 512-bit lanes where it has AVX-512 VBMI, else the AVX2 lanes where it
// has AVX2, else the planes); kDfpdPlanes, the compiler's loops over the
// passes and the output planes (interleaved by byte permutes with VBMI);
// kDfpdAvx2Lanes, the AVX2 lanes where the processor has AVX2.
enum DfpdForm : int { kDfpdOwnForm = 0, kDfpdPlanes = 1, kDfpdAvx2Lanes = 2 };
std::atomic<int>& dfpdForm();

// The lanes and the two-sample words of the demosaicing row bodies.
template <typename T>
using DfpdWide = BayerWide<T>;
template <typename T>
using DfpdPair = BayerPair<T>;

template <typename W>
ZORV_INLINE W dfpdW(int v) {
    return static_cast<W>(v);
}
// |a - b| (a - b fits W).
template <typename W>
ZORV_INLINE W dfpdAbsDiff(W a, W b) {
    return std::max(dfpdW<W>(a - b), dfpdW<W>(b - a));
}
// A computed value into [0, hi]; a sample (never negative) into it.
template <typename W>
ZORV_INLINE W dfpdClamp(W v, W hi) {
    return std::min(std::max(v, W(0)), hi);
}
template <typename W>
ZORV_INLINE W dfpdRaw(W v, W hi) {
    return std::min(v, hi);
}

// The buffers of one band: rings of rows of half-columns, every value in
// W.  A strip's passes run over kr half-columns [kSlack, kSlack + kr), kr
// a multiple of kLanes (whole vectors on every target, no loop tails); a
// pass reads its inputs up to two half-columns further, so the values
// within kMargin of the ends come from the slack and are wrong, and only
// the pairs in between, which none of those reach, are stored.  Each ring
// holds just the rows that are still to be read when the next is written.
template <typename T>
struct DfpdBuffers {
    using W = DfpdWide<T>;
    static constexpr int kLanes = 64 / static_cast<int>(sizeof(W));   // one vector of the widest target
    // 1024 (8-bit: rows to 2032 columns in one strip) or 256 (16-bit).
    static constexpr int kMaxRange = (sizeof(T) == 1 ? 32 : 16) * kLanes;
    static constexpr int kSlack = kLanes;                                // keeps the rows of the passes aligned
    static constexpr int kHalf = kMaxRange + 2 * kSlack;
    static constexpr int kMargin = 4;
    static constexpr int kMaxPairs = kMaxRange - 2 * kMargin;   // pairs stored per strip at most
    static constexpr int kS = 9, kD = 5, kHv = 5, kE = 3, kV = 2, kDd = 3;
    static constexpr int kRowsAbove = 10;   // the passes reach rows down to y0 - 10
    alignas(64) W s[kS][2][kHalf];   // the mosaic: even and odd columns, 0 outside the image
    // Values of a row that pass 1 reads together share a slot, one pointer
    // apart by kHalf: dh and dv, hd and vd (hd - vd alone in the fused
    // 8-bit passes, dfpdFirstPasses), e and the direction.
    alignas(64) W dhv[kD][2][kHalf];
    alignas(64) W hv[kHv][2][kHalf];
    alignas(64) W ev[kE][2][kHalf];   // the direction: -1 where the column estimate was chosen, else 0
    alignas(64) W vRow[kV][kHalf];
    alignas(64) W dd[kDd][kHalf];   // vCol - vRow
    alignas(64) T plane[3][2 * kMaxRange];

    // Row r >= -kRowsAbove of a ring of n rows.
    template <int n>
    ZORV_INLINE static int slot(int r) {
        return static_cast<int>(static_cast<unsigned>(r + kRowsAbove * n) % n);
    }
    W* dh(int r) { return dhv[slot<kD>(r)][0]; }
    W* dv(int r) { return dhv[slot<kD>(r)][1]; }
    W* hd(int r) { return hv[slot<kHv>(r)][0]; }
    W* vd(int r) { return hv[slot<kHv>(r)][1]; }
    W* e(int r) { return ev[slot<kE>(r)][0]; }
    W* vertical(int r) { return ev[slot<kE>(r)][1]; }

    // The slack the passes read beyond the range they write (kr
    // half-columns from kSlack): zero, so that the values it feeds into the
    // margins are defined.
    void clearSlack(int kr) {
        const auto ends = [kr](W* row) {
            std::memset(row, 0, sizeof(W) * kSlack);
            std::memset(row + kSlack + kr, 0, sizeof(W) * (kHalf - kSlack - kr));
        };
        for (auto& row : hv) {
            ends(row[0]);
            ends(row[1]);
        }
        for (auto& row : ev) ends(row[0]);
    }
};

// What a thread's last band left: its buffers, holding the pipeline of
// launch `launch` after its last step, that of the rows before `next`
// (one strip of the whole width).  A band of the same launch that starts
// at `next` goes on from there instead of starting over: every value the
// rings hold is a function of the mosaic alone, whichever band formed it.
template <typename T>
struct DfpdCarry {
    DfpdBuffers<T> buf;
    unsigned long long launch = 0;   // 0: nothing carried
    int next = 0;
    long band = 0;   // the band that starts at next
    long home = 0;   // the run of bands the thread began with last (DfpdTaken)
};
// Which bands of a launch have been taken (bit b: band b), shared by the
// threads that run its items: the launcher hands every range of items of a
// launch the same kernel object (CpuItems).  A copy starts with none taken.
struct DfpdTaken {
    static constexpr int kWords = 8;
    static constexpr long kMaxBands = 64 * kWords;   // more bands go to items by bandOf alone
    mutable std::atomic<std::uint64_t> word[kWords] = {};
    DfpdTaken() = default;
    DfpdTaken(const DfpdTaken&) : DfpdTaken() {}
    DfpdTaken& operator=(const DfpdTaken&) { return *this; }
    bool has(long b) const { return (word[b >> 6].load(std::memory_order_relaxed) >> (b & 63)) & 1; }
    // True for the one thread that takes band b.
    bool take(long b) const {
        const std::uint64_t bit = std::uint64_t(1) << (b & 63);
        return !(word[b >> 6].fetch_or(bit, std::memory_order_relaxed) & bit);
    }
};
// A number of its own for each launch (never 0).
inline unsigned long long dfpdNewLaunch() {
    static std::atomic<unsigned long long> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The row loops, over half-columns [0, n) of rows already offset to the
// strip's first half-column.  Red and blue sites c[k] of a row have their
// green neighbours at g[k + o] and g[k + o + 1] (o = -1 when they sit at
// even columns, 0 at odd ones), and likewise green sites their red and
// blue ones.

// Two samples (x, x + 1) of q as even and odd half-columns.
template <typename T, typename W>
ZORV_INLINE void dfpdSplit(const T* __restrict q, W* __restrict ev, W* __restrict od, int n) {
    using P = DfpdPair<T>;
    constexpr int bits = 8 * sizeof(T);
    constexpr P low = static_cast<P>((P(1) << bits) - 1);
    for (int k = 0; k < n; ++k) {
        P v;
        std::memcpy(&v, q + 2 * k, sizeof v);
        ev[k] = static_cast<W>(v & low);
        od[k] = static_cast<W>(v >> bits);
    }
}

// 4 d_H at c[k].
template <typename W>
ZORV_INLINE W dfpdDiffH(const W* c, const W* g, int k, int o) {
    return dfpdW<W>(2 * (g[k + o] + g[k + o + 1]) - 2 * c[k] - c[k - 1] - c[k + 1]);
}

// dh of a row over [0, n + 1), then hd over [0, n).
template <typename W>
ZORV_INLINE void dfpdHorizontal(const W* __restrict c, const W* __restrict g, W* __restrict dh, W* __restrict hd,
                                int o, int n) {
    for (int k = 0; k < n; ++k) dh[k] = dfpdDiffH(c, g, k, o);
    dh[n] = dfpdDiffH(c, g, n, o);
    for (int k = 0; k < n; ++k) hd[k] = dfpdAbsDiff<W>(dh[k], dh[k + 1]);
}

// dv of row r from the columns of rows r - 2 .. r + 2 and, withVd, vd of
// row r - 2 from its dv (up).
template <typename W, bool withVd>
ZORV_INLINE void dfpdVertical(const W* __restrict a, const W* __restrict b, const W* __restrict c,
                              const W* __restrict d, const W* __restrict e, const W* __restrict up, W* __restrict dv,
                              W* __restrict vd, int n) {
    for (int k = 0; k < n; ++k) {
        const W v = dfpdW<W>(2 * (b[k] + d[k]) - 2 * c[k] - a[k] - e[k]);
        dv[k] = v;
        if constexpr (withVd) vd[k] = dfpdAbsDiff<W>(up[k], v);
    }
}

// Pass 1 at red and blue sites: the direction, and e = raw - green as stored.
template <typename W>
ZORV_INLINE void dfpdGreen(const W* __restrict c, const W* __restrict h0, const W* __restrict h1,
                           const W* __restrict h2, const W* __restrict v0, const W* __restrict v1,
                           const W* __restrict v2, const W* __restrict dh, const W* __restrict dv, W* __restrict e,
                           W* __restrict vertical, W hi, int n) {
    for (int k = 0; k < n; ++k) {
        const W DH = dfpdW<W>(h1[k - 1] + h1[k] + h1[k + 1] + h0[k] + h2[k]);
        const W DV = dfpdW<W>(v0[k] + v1[k] + v2[k] + v1[k - 1] + v1[k + 1]);
        const bool v = DV < DH;
        const W along = dh[k], across = dv[k];   // both read, then one kept
        const W g4 = dfpdW<W>((v ? across : along) + 4 * c[k]);
        const W green = dfpdClamp<W>(dfpdW<W>(g4 >> 2), hi);
        e[k] = dfpdW<W>(dfpdRaw<W>(c[k], hi) - green);
        vertical[k] = v ? W(-1) : W(0);
    }
}

// Pass 2 at green sites g[k]: the colour of the row from e of the row
// (e[k + o], e[k + o + 1]), that of the column from the rows above and
// below (eu[k], ed[k]), kept as vRow and dd = vCol - vRow; off the
// interior both are the raw green.
template <typename W, bool inside>
ZORV_INLINE void dfpdRefine(const W* __restrict g, const W* __restrict e, const W* __restrict eu,
                            const W* __restrict ed, W* __restrict vRow, W* __restrict dd, int o, W hi, int k0,
                            int k1) {
    for (int k = k0; k < k1; ++k) {
        const W raw = dfpdRaw<W>(g[k], hi);
        if constexpr (inside) {
            const W r = dfpdClamp<W>(dfpdW<W>(dfpdW<W>(2 * raw + e[k + o] + e[k + o + 1]) >> 1), hi);
            const W c = dfpdClamp<W>(dfpdW<W>(dfpdW<W>(2 * raw + eu[k] + ed[k]) >> 1), hi);
            vRow[k] = r;
            dd[k] = dfpdW<W>(c - r);
        } else {
            vRow[k] = raw;
            dd[k] = 0;
        }
    }
}

// The rows around an output row that its pairs read.
template <typename W>
struct DfpdOutRows {
    const W *c, *g, *e, *vertical, *vRow, *dd, *ddUp, *ddDown;
};

// Pairs [k0, k1) of an output row into the planes (own colour of the red
// or blue sites, green, the other colour), pixel 2 (k - first) first.  Red and blue
// sites at even columns when rbEven; inside: their missing colour is
// refined from the green neighbours along the chosen direction, dd to the
// left and right, -dd above and below (pass 3).
template <typename T, typename W, bool rbEven, bool inside>
ZORV_INLINE void dfpdOut(const DfpdOutRows<W>& r, T* __restrict own, T* __restrict green, T* __restrict other, W hi,
                         int k0, int k1, int first) {
    using P = DfpdPair<T>;
    constexpr int bits = 8 * sizeof(T);
    constexpr int o = rbEven ? -1 : 0;   // c[k]'s green neighbours: half-columns k + o, k + o + 1
    const W* __restrict c = r.c;
    const W* __restrict g = r.g;
    const W* __restrict e = r.e;
    const W* __restrict vert = r.vertical;
    const W* __restrict vr = r.vRow;
    const W* __restrict dd = r.dd;
    const W* __restrict du = r.ddUp;
    const W* __restrict dn = r.ddDown;
    for (int k = k0; k < k1; ++k) {
        const W gC = vr[k], gG = dfpdRaw<W>(g[k], hi), gO = dfpdW<W>(vr[k] + dd[k]);
        const W cC = dfpdRaw<W>(c[k], hi);
        const W cG = dfpdW<W>(cC - e[k]);
        W cO = cC;
        if constexpr (inside) {
            const W twice = dfpdW<W>(2 * cC);
            const W across = dfpdW<W>(twice + dd[k + o] + dd[k + o + 1]);
            const W down = dfpdW<W>(twice - du[k] - dn[k]);
            // vert[k] is -1 or 0: a select by mask keeps the sum in W's lanes.
            const W sum = dfpdW<W>(across ^ ((across ^ down) & vert[k]));
            cO = dfpdClamp<W>(dfpdW<W>(sum >> 1), hi);
        }
        const P wC = rbEven ? static_cast<P>(static_cast<P>(cC) | static_cast<P>(static_cast<P>(gC) << bits))
                            : static_cast<P>(static_cast<P>(gC) | static_cast<P>(static_cast<P>(cC) << bits));
        const P wG = rbEven ? static_cast<P>(static_cast<P>(cG) | static_cast<P>(static_cast<P>(gG) << bits))
                            : static_cast<P>(static_cast<P>(gG) | static_cast<P>(static_cast<P>(cG) << bits));
        const P wO = rbEven ? static_cast<P>(static_cast<P>(cO) | static_cast<P>(static_cast<P>(gO) << bits))
                            : static_cast<P>(static_cast<P>(gO) | static_cast<P>(static_cast<P>(cO) << bits));
        const int i = 2 * (k - first);
        std::memcpy(own + i, &wC, sizeof wC);
        std::memcpy(green + i, &wG, sizeof wG);
        std::memcpy(other + i, &wO, sizeof wO);
    }
}

// n pixels of three planes into a row: blocks of 64 pixels (whole vectors
// on every target), the last one ending at n (it repeats a few pixels of
// the one before, with the same values).
template <typename T>
ZORV_INLINE void dfpdInterleave64(const T* __restrict b, const T* __restrict g, const T* __restrict r,
                                  T* __restrict d) {
    for (int i = 0; i < 64; ++i) {
        d[3 * i] = b[i];
        d[3 * i + 1] = g[i];
        d[3 * i + 2] = r[i];
    }
}
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define ZORV_DFPD_BYTE_PERMUTES 1
#include <immintrin.h>
// The indices of the permutes below: byte q of output vector j is channel
// (64 j + q) % 3 of pixel i = (64 j + q) / 3 of a block of 64; the first
// permute takes blue (index i) and green (64 + i) from their planes, the
// second keeps those and takes red (64 + i) from its plane.
struct DfpdInterleaveIndices {
    unsigned char first[3][64], second[3][64];
    constexpr DfpdInterleaveIndices() : first(), second() {
        for (int j = 0; j < 3; ++j)
            for (int q = 0; q < 64; ++q) {
                const int p = 64 * j + q, i = p / 3, c = p % 3;
                first[j][q] = static_cast<unsigned char>(c == 0 ? i : (c == 1 ? 64 + i : 0));
                second[j][q] = static_cast<unsigned char>(c == 2 ? 64 + i : q);
            }
    }
};
inline constexpr DfpdInterleaveIndices kDfpdInterleave{};

// dfpdInterleave for 8-bit planes (n >= 64) with the two-table byte
// permutes of AVX-512 VBMI: two per 64 bytes of the row.  With stream and
// d on a cache line, the whole blocks bypass the cache (the destination is
// written once and not read; fetching its lines for the stores held up
// the rest); the last, overlapping block is stored as usual (the bytes it
// repeats have the same values).
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline void dfpdInterleaveBytes(const Zorv8u* b,
                                                                                      const Zorv8u* g,
                                                                                      const Zorv8u* r, Zorv8u* d,
                                                                                      int n, bool stream) {
    typedef unsigned char Bytes __attribute__((vector_size(64)));
    Bytes first[3], second[3];
    std::memcpy(first, kDfpdInterleave.first, sizeof first);
    std::memcpy(second, kDfpdInterleave.second, sizeof second);
    const bool lines = stream && reinterpret_cast<std::uintptr_t>(d) % 64 == 0;
    for (int i = 0;; i += 64) {
        const int at = std::min(i, n - 64);
        Bytes vb, vg, vr;
        std::memcpy(&vb, b + at, 64);
        std::memcpy(&vg, g + at, 64);
        std::memcpy(&vr, r + at, 64);
        const bool whole = lines && at == i;
        for (int j = 0; j < 3; ++j) {
            const Bytes out = __builtin_shuffle(__builtin_shuffle(vb, vg, first[j]), vr, second[j]);
            if (whole)
                _mm512_stream_si512(reinterpret_cast<__m512i*>(d + 3 * at + 64 * j), reinterpret_cast<__m512i>(out));
            else
                std::memcpy(d + 3 * at + 64 * j, &out, 64);
        }
        if (at == n - 64) break;
    }
}

// The byte shuffles and selects that interleave 16 pixels of three planes
// (one 128-bit half of a vector each) into the 48 bytes of the pixels.
// Byte t of output vector j (j = 0, 1, 2; the same in both halves) is
// channel (j + t) % 3 of pixel (16 j + t) / 3, as 16 is 1 modulo 3: for a
// given t each channel goes to one output vector only, so one shuffle of
// each plane puts all its bytes in place (shuffle[c]), and each output
// vector selects per byte among the three (select[j][c]: -1 where byte t
// is channel c).
struct DfpdSpreadIndices {
    unsigned char shuffle[3][32];
    unsigned char select[3][3][32];
    constexpr DfpdSpreadIndices() : shuffle(), select() {
        for (int t = 0; t < 32; ++t) {
            const int u = t % 16;
            for (int c = 0; c < 3; ++c) {
                const int j = (c - u % 3 + 3) % 3;
                shuffle[c][t] = static_cast<unsigned char>((16 * j + u) / 3);
            }
            for (int j = 0; j < 3; ++j)
                for (int c = 0; c < 3; ++c) select[j][c][t] = (j + u) % 3 == c ? 0xFF : 0;
        }
    }
};
inline constexpr DfpdSpreadIndices kDfpdSpread{};

// 16 words from p; the words of a pixel pair's two bytes (those of the red
// or blue site first when rbEven), values in [0, 255]; the lanes (k +
// lane) that lie in (from, to).
__attribute__((target("avx2"), always_inline)) inline __m256i dfpdLoad16(const std::int16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
template <bool rbEven>
__attribute__((target("avx2"), always_inline)) inline __m256i dfpdPairBytes(__m256i site, __m256i green) {
    return rbEven ? _mm256_or_si256(site, _mm256_slli_epi16(green, 8))
                  : _mm256_or_si256(green, _mm256_slli_epi16(site, 8));
}
__attribute__((target("avx2"), always_inline)) inline __m256i dfpdLanesIn(int k, __m256i lanes, __m256i from,
                                                                          __m256i to) {
    const __m256i kv = _mm256_add_epi16(_mm256_set1_epi16(static_cast<std::int16_t>(k)), lanes);
    return _mm256_and_si256(_mm256_cmpgt_epi16(kv, from), _mm256_cmpgt_epi16(to, kv));
}

// 16 pairs of an 8-bit output row from half-column k (dfpdOut's
// arithmetic, 16 lanes a vector), the pass 3 colour where the lane's bit
// of inside is set (every lane when whole) and the raw one elsewhere, as
// the 96 bytes of its 32 pixels at d.  sp: kDfpdSpread's shuffles for the
// own colour, green and the other colour; sel: its selects of green and
// of the other colour for each output vector.
template <bool rbEven, bool whole>
__attribute__((target("avx2"), always_inline)) inline void dfpdOutChunk(const DfpdOutRows<std::int16_t>& r, int k,
                                                                        __m256i hi, __m256i inside,
                                                                        const __m256i (&sp)[3],
                                                                        const __m256i (&sel)[3][2], Zorv8u* d,
                                                                        bool stream) {
    constexpr int o = rbEven ? -1 : 0;
    const __m256i vr = dfpdLoad16(r.vRow + k), dd = dfpdLoad16(r.dd + k);
    const __m256i gC = vr;
    const __m256i gG = _mm256_min_epi16(dfpdLoad16(r.g + k), hi);
    const __m256i gO = _mm256_add_epi16(vr, dd);
    const __m256i cC = _mm256_min_epi16(dfpdLoad16(r.c + k), hi);
    const __m256i cG = _mm256_sub_epi16(cC, dfpdLoad16(r.e + k));
    const __m256i twice = _mm256_add_epi16(cC, cC);
    const __m256i across = _mm256_add_epi16(twice, _mm256_add_epi16(dfpdLoad16(r.dd + k + o), dfpdLoad16(r.dd + k + o + 1)));
    const __m256i down = _mm256_sub_epi16(twice, _mm256_add_epi16(dfpdLoad16(r.ddUp + k), dfpdLoad16(r.ddDown + k)));
    const __m256i sum = _mm256_blendv_epi8(across, down, dfpdLoad16(r.vertical + k));
    const __m256i refined =
        _mm256_min_epi16(_mm256_max_epi16(_mm256_srai_epi16(sum, 1), _mm256_setzero_si256()), hi);
    const __m256i cO = whole ? refined : _mm256_blendv_epi8(cC, refined, inside);
    // Every value lies in [0, 255]: the pixel pair's two bytes as one word.
    const __m256i own = dfpdPairBytes<rbEven>(cC, gC), grn = dfpdPairBytes<rbEven>(cG, gG),
                  other = dfpdPairBytes<rbEven>(cO, gO);
    const __m256i ownAt = _mm256_shuffle_epi8(own, sp[0]), grnAt = _mm256_shuffle_epi8(grn, sp[1]),
                  otherAt = _mm256_shuffle_epi8(other, sp[2]);
    __m256i out[3];
    for (int j = 0; j < 3; ++j)
        out[j] = _mm256_blendv_epi8(_mm256_blendv_epi8(ownAt, grnAt, sel[j][0]), otherAt, sel[j][1]);
    const __m256i v[3] = {_mm256_permute2x128_si256(out[0], out[1], 0x20),
                          _mm256_permute2x128_si256(out[2], out[0], 0x30),
                          _mm256_permute2x128_si256(out[1], out[2], 0x31)};
    for (int j = 0; j < 3; ++j) {
        if (stream)
            _mm256_stream_si256(reinterpret_cast<__m256i*>(d + 32 * j), v[j]);
        else
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32 * j), v[j]);
    }
}

// The n pixels of an 8-bit output row from half-column first (red and blue
// sites at even columns when rbEven, blue ones when blue) straight into d:
// dfpdOut and dfpdInterleave in one pass, each pixel written once.  The
// sites of half-columns [a, b) get pass 3's colour.  A last part of fewer
// than 32 pixels goes through a block on the stack.
template <bool rbEven>
__attribute__((target("avx2"))) inline void dfpdOutBytes(const DfpdOutRows<std::int16_t>& rows, bool blue,
                                                         std::int16_t top, int first, int n, int a, int b,
                                                         Zorv8u* d, bool stream) {
    // The row pointers as locals: the byte stores could otherwise change
    // them for all the compiler knows, and they would be read again each time.
    const DfpdOutRows<std::int16_t> r = rows;
    // The channels of the own colour, green and the other colour: blue's is 0.
    const int channel[3] = {blue ? 0 : 2, 1, blue ? 2 : 0};
    __m256i sp[3], sel[3][2];
    for (int c = 0; c < 3; ++c)
        sp[c] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kDfpdSpread.shuffle[channel[c]]));
    for (int j = 0; j < 3; ++j)
        for (int c = 1; c < 3; ++c)
            sel[j][c - 1] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kDfpdSpread.select[j][channel[c]]));
    const __m256i hi = _mm256_set1_epi16(top);
    const __m256i lanes = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m256i from = _mm256_set1_epi16(static_cast<std::int16_t>(a - 1));
    const __m256i to = _mm256_set1_epi16(static_cast<std::int16_t>(b));
    const bool lines = stream && reinterpret_cast<std::uintptr_t>(d) % 32 == 0;
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        const int k = first + i / 2;
        if (k >= a && k + 16 <= b)   // every lane gets pass 3
            dfpdOutChunk<rbEven, true>(r, k, hi, hi, sp, sel, d + 3 * i, lines);
        else
            dfpdOutChunk<rbEven, false>(r, k, hi, dfpdLanesIn(k, lanes, from, to), sp, sel, d + 3 * i, lines);
    }
    if (i < n) {
        alignas(32) Zorv8u block[96];
        const int k = first + i / 2;
        dfpdOutChunk<rbEven, false>(r, k, hi, dfpdLanesIn(k, lanes, from, to), sp, sel, block, false);
        std::memcpy(d + 3 * i, block, static_cast<std::size_t>(3 * (n - i)));
    }
}

// The rows of one step of the first passes for 8-bit samples (rows of one
// parity, so the red and blue sites share their columns and o): dv of row
// m - 2 from the sites' columns of rows m - 4 .. m, vd of row m - 4 from
// its dv; dh and hd of row m - 4 from its sites and greens; pass 1 of row
// m - 6 from its sites, the hd - vd of rows m - 8 and m - 6 and its dh
// and dv.  Pairs of values share a pointer (DfpdBuffers).
struct DfpdStepRows {
    const std::int16_t *s0, *s1, *s2, *s3, *s4;   // rows m - 4 .. m, sites' columns
    const std::int16_t *g4, *s6;                   // the greens of row m - 4, the sites of row m - 6
    std::int16_t *dhv2, *dhv4;                     // dh and dv of rows m - 2 and m - 4
    const std::int16_t* dhv6;
    std::int16_t* hv4;                             // hd - vd of rows m - 4, m - 6 and m - 8
    const std::int16_t *hv6, *hv8;
    std::int16_t* ev6;                             // e and the direction of row m - 6
};

// dfpdVertical, dfpdHorizontal and dfpdGreen of one step in one loop over
// half-columns [0, n) (n a multiple of 16), 16 lanes a vector.  Pass 1
// needs hd and vd only in D_H and D_V, and only whether D_V < D_H: the
// rows keep hd - vd (within +-2040), whose five sums give D_H - D_V
// (within +-10200), exactly.  Each row's hd - vd goes to pass 1 from a
// register, and dh at k + 1 is formed again in place of being read back.
// withVdH: vd and the horizontal pass as well as dv; withGreen: pass 1 too
// (which needs both).
__attribute__((target("avx2"), always_inline)) inline void dfpdStore16(std::int16_t* p, __m256i v) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
}
template <bool withVdH, bool withGreen>
__attribute__((target("avx2"))) inline void dfpdFirstPasses(const DfpdStepRows& rows, int o, std::int16_t top,
                                                            int n) {
    constexpr int P = DfpdBuffers<Zorv8u>::kHalf;   // the second value of a pair
    const DfpdStepRows r = rows;                    // as in dfpdOutBytes
    const __m256i hi = _mm256_set1_epi16(top);
    for (int k = 0; k < n; k += 16) {
        const __m256i dv = _mm256_sub_epi16(
            _mm256_slli_epi16(_mm256_sub_epi16(_mm256_add_epi16(dfpdLoad16(r.s1 + k), dfpdLoad16(r.s3 + k)),
                                               dfpdLoad16(r.s2 + k)),
                              1),
            _mm256_add_epi16(dfpdLoad16(r.s0 + k), dfpdLoad16(r.s4 + k)));
        dfpdStore16(r.dhv2 + P + k, dv);
        if constexpr (withVdH) {
            const __m256i vd = _mm256_abs_epi16(_mm256_sub_epi16(dfpdLoad16(r.dhv4 + P + k), dv));
            const __m256i c0 = dfpdLoad16(r.s0 + k - 1), c1 = dfpdLoad16(r.s0 + k), c2 = dfpdLoad16(r.s0 + k + 1),
                          c3 = dfpdLoad16(r.s0 + k + 2);
            const __m256i g1 = dfpdLoad16(r.g4 + k + o + 1);
            const __m256i dh = _mm256_sub_epi16(
                _mm256_slli_epi16(_mm256_sub_epi16(_mm256_add_epi16(dfpdLoad16(r.g4 + k + o), g1), c1), 1),
                _mm256_add_epi16(c0, c2));
            const __m256i dhNext = _mm256_sub_epi16(
                _mm256_slli_epi16(_mm256_sub_epi16(_mm256_add_epi16(g1, dfpdLoad16(r.g4 + k + o + 2)), c2), 1),
                _mm256_add_epi16(c1, c3));
            dfpdStore16(r.dhv4 + k, dh);
            const __m256i hv = _mm256_sub_epi16(_mm256_abs_epi16(_mm256_sub_epi16(dh, dhNext)), vd);
            dfpdStore16(r.hv4 + k, hv);
            if constexpr (withGreen) {
                const __m256i HV = _mm256_add_epi16(
                    _mm256_add_epi16(_mm256_add_epi16(dfpdLoad16(r.hv6 + k - 1), dfpdLoad16(r.hv6 + k)),
                                     _mm256_add_epi16(dfpdLoad16(r.hv6 + k + 1), dfpdLoad16(r.hv8 + k))),
                    hv);   // D_H - D_V
                const __m256i vertical = _mm256_cmpgt_epi16(HV, _mm256_setzero_si256());
                const __m256i site = dfpdLoad16(r.s6 + k);
                const __m256i g4 = _mm256_add_epi16(
                    _mm256_blendv_epi8(dfpdLoad16(r.dhv6 + k), dfpdLoad16(r.dhv6 + P + k), vertical),
                    _mm256_slli_epi16(site, 2));
                const __m256i green =
                    _mm256_min_epi16(_mm256_max_epi16(_mm256_srai_epi16(g4, 2), _mm256_setzero_si256()), hi);
                dfpdStore16(r.ev6 + k, _mm256_sub_epi16(_mm256_min_epi16(site, hi), green));
                dfpdStore16(r.ev6 + P + k, vertical);
            }
        }
    }
}

// The same two row loops in 512-bit vectors (32 half-columns, 64 pixels a
// vector), for processors with AVX-512 VBMI.  On those that run a 512-bit
// vector as two halves the work is the same, but half the instructions
// go through the front end.
#define ZORV_DFPD_WIDE_TARGET __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")))
ZORV_DFPD_WIDE_TARGET __attribute__((always_inline)) inline __m512i dfpdLoad32(const std::int16_t* p) {
    return _mm512_loadu_si512(p);
}
ZORV_DFPD_WIDE_TARGET __attribute__((always_inline)) inline void dfpdStore32(std::int16_t* p, __m512i v) {
    _mm512_store_si512(p, v);
}

// dfpdFirstPasses, 32 lanes a vector (n a multiple of 32).
template <bool withVdH, bool withGreen>
ZORV_DFPD_WIDE_TARGET inline void dfpdFirstPassesWide(const DfpdStepRows& rows, int o, std::int16_t top, int n) {
    constexpr int P = DfpdBuffers<Zorv8u>::kHalf;
    const DfpdStepRows r = rows;
    const __m512i hi = _mm512_set1_epi16(top), zero = _mm512_setzero_si512();
    for (int k = 0; k < n; k += 32) {
        const __m512i dv = _mm512_sub_epi16(
            _mm512_slli_epi16(_mm512_sub_epi16(_mm512_add_epi16(dfpdLoad32(r.s1 + k), dfpdLoad32(r.s3 + k)),
                                               dfpdLoad32(r.s2 + k)),
                              1),
            _mm512_add_epi16(dfpdLoad32(r.s0 + k), dfpdLoad32(r.s4 + k)));
        dfpdStore32(r.dhv2 + P + k, dv);
        if constexpr (withVdH) {
            const __m512i vd = _mm512_abs_epi16(_mm512_sub_epi16(dfpdLoad32(r.dhv4 + P + k), dv));
            const __m512i c0 = dfpdLoad32(r.s0 + k - 1), c1 = dfpdLoad32(r.s0 + k), c2 = dfpdLoad32(r.s0 + k + 1),
                          c3 = dfpdLoad32(r.s0 + k + 2);
            const __m512i g1 = dfpdLoad32(r.g4 + k + o + 1);
            const __m512i dh = _mm512_sub_epi16(
                _mm512_slli_epi16(_mm512_sub_epi16(_mm512_add_epi16(dfpdLoad32(r.g4 + k + o), g1), c1), 1),
                _mm512_add_epi16(c0, c2));
            const __m512i dhNext = _mm512_sub_epi16(
                _mm512_slli_epi16(_mm512_sub_epi16(_mm512_add_epi16(g1, dfpdLoad32(r.g4 + k + o + 2)), c2), 1),
                _mm512_add_epi16(c1, c3));
            dfpdStore32(r.dhv4 + k, dh);
            const __m512i hv = _mm512_sub_epi16(_mm512_abs_epi16(_mm512_sub_epi16(dh, dhNext)), vd);
            dfpdStore32(r.hv4 + k, hv);
            if constexpr (withGreen) {
                const __m512i HV = _mm512_add_epi16(
                    _mm512_add_epi16(_mm512_add_epi16(dfpdLoad32(r.hv6 + k - 1), dfpdLoad32(r.hv6 + k)),
                                     _mm512_add_epi16(dfpdLoad32(r.hv6 + k + 1), dfpdLoad32(r.hv8 + k))),
                    hv);   // D_H - D_V
                const __mmask32 vertical = _mm512_cmpgt_epi16_mask(HV, zero);
                const __m512i site = dfpdLoad32(r.s6 + k);
                const __m512i g4 =
                    _mm512_add_epi16(_mm512_mask_blend_epi16(vertical, dfpdLoad32(r.dhv6 + k), dfpdLoad32(r.dhv6 + P + k)),
                                     _mm512_slli_epi16(site, 2));
                const __m512i green = _mm512_min_epi16(_mm512_max_epi16(_mm512_srai_epi16(g4, 2), zero), hi);
                dfpdStore32(r.ev6 + k, _mm512_sub_epi16(_mm512_min_epi16(site, hi), green));
                dfpdStore32(r.ev6 + P + k, _mm512_movm_epi16(vertical));
            }
        }
    }
}

template <bool rbEven>
ZORV_DFPD_WIDE_TARGET __attribute__((always_inline)) inline __m512i dfpdPairBytesWide(__m512i site, __m512i green) {
    return rbEven ? _mm512_or_si512(site, _mm512_slli_epi16(green, 8))
                  : _mm512_or_si512(green, _mm512_slli_epi16(site, 8));
}
// The lanes of the vector from half-column k whose sites lie in [a, b).
ZORV_INLINE __mmask32 dfpdLanesInWide(int k, int a, int b) {
    const int lo = std::min(std::max(a - k, 0), 32), up = std::min(std::max(b - k, 0), 32);
    return static_cast<__mmask32>(((std::uint64_t(1) << up) - 1) & ~((std::uint64_t(1) << lo) - 1));
}

// dfpdOutChunk in 512-bit vectors: 32 pairs from half-column k, pass 3's
// colour in the lanes of inside (every lane when whole), the 192 bytes of
// their 64 pixels at d, interleaved by two-table byte permutes
// (kDfpdInterleave) of the planes blue, green and red; each store streamed
// where stream is set.
template <bool rbEven, bool whole>
ZORV_DFPD_WIDE_TARGET __attribute__((always_inline)) inline void dfpdOutChunkWide(
    const DfpdOutRows<std::int16_t>& r, int k, __m512i hi, __mmask32 inside, bool blue, const __m512i (&first)[3],
    const __m512i (&second)[3], Zorv8u* d, bool stream) {
    constexpr int o = rbEven ? -1 : 0;
    const __m512i zero = _mm512_setzero_si512();
    const __m512i vr = dfpdLoad32(r.vRow + k), dd = dfpdLoad32(r.dd + k);
    const __m512i gC = vr;
    const __m512i gG = _mm512_min_epi16(dfpdLoad32(r.g + k), hi);
    const __m512i gO = _mm512_add_epi16(vr, dd);
    const __m512i cC = _mm512_min_epi16(dfpdLoad32(r.c + k), hi);
    const __m512i cG = _mm512_sub_epi16(cC, dfpdLoad32(r.e + k));
    const __m512i twice = _mm512_add_epi16(cC, cC);
    const __m512i across =
        _mm512_add_epi16(twice, _mm512_add_epi16(dfpdLoad32(r.dd + k + o), dfpdLoad32(r.dd + k + o + 1)));
    const __m512i down =
        _mm512_sub_epi16(twice, _mm512_add_epi16(dfpdLoad32(r.ddUp + k), dfpdLoad32(r.ddDown + k)));
    const __m512i sum = _mm512_mask_blend_epi16(_mm512_movepi16_mask(dfpdLoad32(r.vertical + k)), across, down);
    const __m512i refined = _mm512_min_epi16(_mm512_max_epi16(_mm512_srai_epi16(sum, 1), zero), hi);
    const __m512i cO = whole ? refined : _mm512_mask_blend_epi16(inside, cC, refined);
    // Every value lies in [0, 255]: the pixel pair's two bytes as one word,
    // so each vector is a plane of 64 pixels.
    const __m512i own = dfpdPairBytesWide<rbEven>(cC, gC), grn = dfpdPairBytesWide<rbEven>(cG, gG),
                  other = dfpdPairBytesWide<rbEven>(cO, gO);
    const __m512i pb = blue ? own : other, pr = blue ? other : own;
    for (int j = 0; j < 3; ++j) {
        const __m512i out =
            _mm512_permutex2var_epi8(_mm512_permutex2var_epi8(pb, first[j], grn), second[j], pr);
        if (stream)
            _mm512_stream_si512(reinterpret_cast<__m512i*>(d + 64 * j), out);
        else
            _mm512_storeu_si512(d + 64 * j, out);
    }
}

// dfpdOutBytes in 512-bit vectors: the n pixels of an 8-bit output row
// from half-column first into d, the sites of half-columns [a, b) with
// pass 3's colour; whole lines streamed past the caches where stream is
// set and d starts on one; a last part of fewer than 64 pixels through a
// block on the stack.
template <bool rbEven>
ZORV_DFPD_WIDE_TARGET inline void dfpdOutBytesWide(const DfpdOutRows<std::int16_t>& rows, bool blue,
                                                   std::int16_t top, int first, int n, int a, int b, Zorv8u* d,
                                                   bool stream) {
    const DfpdOutRows<std::int16_t> r = rows;   // as in dfpdOutBytes
    __m512i p1[3], p2[3];
    for (int j = 0; j < 3; ++j) {
        p1[j] = _mm512_loadu_si512(kDfpdInterleave.first[j]);
        p2[j] = _mm512_loadu_si512(kDfpdInterleave.second[j]);
    }
    const __m512i hi = _mm512_set1_epi16(top);
    const bool lines = stream && reinterpret_cast<std::uintptr_t>(d) % 64 == 0;
    int i = 0;
    for (; i + 64 <= n; i += 64) {
        const int k = first + i / 2;
        if (k >= a && k + 32 <= b)   // every lane gets pass 3
            dfpdOutChunkWide<rbEven, true>(r, k, hi, 0, blue, p1, p2, d + 3 * i, lines);
        else
            dfpdOutChunkWide<rbEven, false>(r, k, hi, dfpdLanesInWide(k, a, b), blue, p1, p2, d + 3 * i, lines);
    }
    if (i < n) {
        alignas(64) Zorv8u block[192];
        const int k = first + i / 2;
        dfpdOutChunkWide<rbEven, false>(r, k, hi, dfpdLanesInWide(k, a, b), blue, p1, p2, block, false);
        std::memcpy(d + 3 * i, block, static_cast<std::size_t>(3 * (n - i)));
    }
}
#undef ZORV_DFPD_WIDE_TARGET
#endif

template <typename T>
ZORV_INLINE void dfpdInterleave(const T* b, const T* g, const T* r, T* d, int n, bool stream) {
#if defined(ZORV_DFPD_BYTE_PERMUTES)
    if constexpr (sizeof(T) == 1) {
        if (n >= 64 && __builtin_cpu_supports("avx512vbmi")) {
            dfpdInterleaveBytes(b, g, r, d, n, stream);
            return;
        }
    }
#endif
    (void)stream;
    if (n < 64) {
        for (int i = 0; i < n; ++i) {
            d[3 * i] = b[i];
            d[3 * i + 1] = g[i];
            d[3 * i + 2] = r[i];
        }
        return;
    }
    for (int i = 0;; i += 64) {
        const int at = std::min(i, n - 64);
        dfpdInterleave64(b + at, g + at, r + at, d + 3 * at);
        if (at == n - 64) break;
    }
}

// The fused kernel: the three passes of the directional demosaicing for
// bands of whole rows, one item per band (see cpuItems).  Colour{}(px, py)
// is the pattern's colour of cell position (px, py) (0 blue, 1 green, 2
// red); pitch in elements; results are clamped to [0, maxVal].
template <typename T, typename Colour>
struct kernel_dfpd_rows {
    using W = DfpdWide<T>;
    using B = DfpdBuffers<T>;
    zorv::rt::TexView2D<T> tex;   // the mosaic, border rule (0 outside)
    T* dst;
    int width, height, pitch;
    unsigned int maxVal;
    bool stream;   // a destination larger than the caches: 8-bit rows bypass them where they can
    unsigned long long launch;   // dfpdNewLaunch(): which carried pipelines are this launch's
    bool byItem = false;   // item i runs band bandOf(i) (the kernel's threads), else bands are taken (DfpdTaken)
    DfpdTaken taken{};

    // Whether a destination of dstBytes is streamed: from 4 MB; in the
    // 512-bit form from 8 MB, or 4 MB a worker (on Zen 4, four threads
    // wrote a 6 MB destination faster through the caches and 11 MB and
    // more faster past them; one thread wrote 6 MB faster past them).
    static constexpr long long kStreamBytes = 4ll << 20, kStreamBytesWide = 8ll << 20;
    static bool streamed(long long dstBytes) {
        if (form() != kWide) return dstBytes >= kStreamBytes;
        return dstBytes >= kStreamBytesWide || dstBytes / zorv::rt::cpu::numThreads() >= kStreamBytes;
    }

    // Bands: a few per worker (so that one held up costs little), of at
    // least kBandRows rows and kBandPixels pixels (so that the rows a band
    // reads beyond its own stay a small share).  The count depends on the
    // workers in force when the work runs; every split gives the same
    // bytes.  A launch needs a grid of maxBands() threads.  The bands lie
    // in runs, one per kBandsPerWorker bands (bandOf); an item takes the
    // band after its thread's last one while nobody else has, so that it
    // goes on with the pipeline it holds (DfpdCarry), and only the first
    // band of each run, or one taken over from a thread held up
    // (takeBand), forms the rows above its own again; so bands are many.
    static constexpr int kBandsPerWorker = 8;
    static constexpr long kBandRows = 16;
    static constexpr long kBandPixels = 16384;
    static constexpr long cpuCostPerItem = kBandPixels;
    static long maxBands(int height) { return std::max(1L, height / kBandRows); }
    long cpuItemCount() const {
        const long byWorkers = static_cast<long>(kBandsPerWorker) * zorv::rt::cpu::numThreads();
        const long byPixels = static_cast<long>(width) * height / kBandPixels;
        return std::max(1L, std::min({byWorkers, byPixels, maxBands(height)}));
    }
    // Item i of n: runs of consecutive bands, one run per kBandsPerWorker
    // bands; items q apart take one run's bands in order (q runs).
    static long runsOf(long n) { return (n + kBandsPerWorker - 1) / kBandsPerWorker; }
    static long bandOf(long i, long n) {
        const long q = runsOf(n), a = n / q, longer = n % q;
        const long r = i % q;
        return r * a + std::min(r, longer) + i / q;
    }
    // The item of [begin, end) after item i when the range is taken run
    // by run (items i, i + q, ... of run i % q, then those of the next run
    // that has any), begin - 1 for the first.  No loop: one around the
    // band's loop (the runs, or the search for the next one that has
    // items) made the register allocation of the inlined band several
    // times as long in the sanitizer build.  Where the range holds fewer
    // than q items, the runs without any are those from end % q up to
    // begin % q, so the one after them is that of begin.
    static long itemAfter(long i, long begin, long end, long q) {
        if (i >= begin && i + q < end) return i + q;
        const long r = i < begin ? 0 : i % q + 1;
        const long first = begin + ((r - begin % q) % q + q) % q;   // run r's first item from begin
        return first < end ? first : begin;
    }
    ZORV_INLINE void cpuItems(long begin, long end) const {
        const long n = cpuItemCount();
        // The buffers of the thread (and what they carry), or of this call
        // alone where they cannot be had.
        static thread_local std::unique_ptr<DfpdCarry<T>> carried;
        if (!carried) carried.reset(new (std::nothrow) DfpdCarry<T>);
        DfpdCarry<T> local;
        DfpdCarry<T>* const c = carried ? carried.get() : &local;
        // Each item takes a band (takeBand), so that a range of several
        // (all of them, where the launch stays on one thread) goes on from
        // one band to the next; by item, the range runs run by run to the
        // same end (itemAfter).
        const long q = runsOf(n);
        long i = itemAfter(begin - 1, begin, end, q);
        const bool claim = !byItem && n <= DfpdTaken::kMaxBands;
        for (long left = end - begin; left > 0; --left, i = itemAfter(i, begin, end, q)) {
            const long b = claim ? takeBand(*c, i, n, q) : bandOf(i, n);
            const int y0 = static_cast<int>(height * b / n), y1 = static_cast<int>(height * (b + 1) / n);
            const bool goOn = c->launch == launch && c->next == y0;
            c->launch = 0;
            if (rows(c->buf, y0, y1, goOn)) {
                c->launch = launch;
                c->next = y1;
                c->band = b + 1;
            }
        }
#if defined(ZORV_DFPD_BYTE_PERMUTES)
        if (stream) _mm_sfence();   // the streamed stores before the band counts as done
#endif
    }
    // Should the launcher run the threads instead, each runs its band.
    void operator()(const ZorvThread& t) const {
        const long i = static_cast<long>(t.blockIdx.x) * t.blockDim.x + t.threadIdx.x;
        // Through the launcher's entry for ranges of items, so that the
        // body is compiled once for each processor there and not once more
        // here.
        // Each thread is an item of its own kernel object (the launcher's
        // copy): its band is that of the item.
        if (i < cpuItemCount()) {
            kernel_dfpd_rows k = *this;
            k.byItem = true;
            zorv::rt::detail::CpuItems<kernel_dfpd_rows>::run(&k, i, i + 1);
        }
    }

private:
    // The band an item of the launch runs (each taken once: n items take
    // the n bands): the one after the thread's last band, so that it goes
    // on with the pipeline it holds; else the first band of its run of the
    // launch before (each thread keeps to the same rows from call to call)
    // or of another run nobody has begun; else, every run begun, the middle
    // of the longest stretch of bands not yet taken (the thread of the band
    // before it goes on into the first half).
    __attribute__((noinline)) long takeBand(DfpdCarry<T>& c, long i, long n, long q) const {
        if (c.launch == launch && c.band < n && taken.take(c.band)) return c.band;
        for (long j = 0; j < q; ++j) {
            const long r = (c.home + j) % q;
            if (taken.take(bandOf(r, n))) {   // items r < q take the first bands of the runs
                c.home = r;
                return bandOf(r, n);
            }
        }
        for (;;) {
            long from = -1, most = 0;
            for (long b = 0; b < n;) {
                if (taken.has(b)) {
                    ++b;
                    continue;
                }
                long e = b + 1;
                while (e < n && !taken.has(e)) ++e;
                if (e - b > most) {
                    from = b;
                    most = e - b;
                }
                b = e;
            }
            if (from < 0) return bandOf(i, n);   // none left (a count changed under the launch): the item's own
            if (taken.take(from + most / 2)) return from + most / 2;
        }
    }

    static constexpr int k0 = B::kSlack;   // the passes' first half-column
    static constexpr int kAhead = 4;      // rows prefetched ahead

    // Parity of the red and blue columns of row r, and whether they are blue.
    ZORV_INLINE static int rbParity(int r) {
        constexpr Colour colour{};
        return colour(0, r & 1) == 1 ? 1 : 0;
    }
    ZORV_INLINE static bool blueRow(int r) {
        constexpr Colour colour{};
        return colour(rbParity(r), r & 1) == 0;
    }
    // The offset o of the row loops for sites at columns of parity par.
    ZORV_INLINE static int offset(int par) { return par - 1; }
    ZORV_INLINE bool interiorRow(int r) const { return r >= 1 && r <= height - 2; }

    // One strip: column xb of half-column 0, kr half-columns per pass, the
    // pairs of n columns from sx0 stored.
    struct Strip {
        int xb, kr, sx0, n;
    };

    // The half-columns [*a, *b) of [k0, k0 + kr) whose column xb + 2k + par
    // lies in [1, width - 2].
    ZORV_INLINE void interior(const Strip& st, int par, int* a, int* b) const {
        const int lo = (1 - st.xb - par + 1) >> 1;            // ceil((1 - xb - par) / 2)
        const int hi = ((width - 2 - st.xb - par) >> 1) + 1;   // floor(...) + 1
        *a = std::min(std::max(lo, k0), k0 + st.kr);
        *b = std::max(std::min(hi, k0 + st.kr), *a);
    }

    // The mosaic row m, half-columns [k0 - 2, k0 + kr + 2) as halves.
    ZORV_INLINE void loadRow(B& buf, int m, const Strip& st) const {
        const int h0 = k0 - 2, n = st.kr + 4;
        W* ev = buf.s[B::template slot<B::kS>(m)][0] + h0;
        W* od = buf.s[B::template slot<B::kS>(m)][1] + h0;
        if (m < 0 || m >= height) {
            std::memset(ev, 0, sizeof(W) * n);
            std::memset(od, 0, sizeof(W) * n);
            return;
        }
        const T* row = tex.row(m);
        const int x0 = st.xb + 2 * h0;   // column of ev[0]
        // The strip's part of a row further down, into the cache ahead of
        // its turn (strips are too short for the processor's own prefetch).
        if (m + kAhead < height) {
            const char* next = reinterpret_cast<const char*>(tex.row(m + kAhead) + std::max(x0, 0));
            const int bytes = static_cast<int>(sizeof(T)) * (std::min(x0 + 2 * n, width) - std::max(x0, 0));
            for (int i = 0; i < bytes; i += 64) __builtin_prefetch(next + i);
        }
        // Pairs of columns inside the image [ka, kb), split as words; the
        // pairs before them lie wholly left of the image (x0 is even), those
        // after it right of it but for one that holds the last column of an
        // odd width.
        const int ka = std::min(std::max((1 - x0) >> 1, 0), n);
        const int kb = std::max(std::min((width - x0) >> 1, n), ka);
        // The passes' range [2, 2 + kr) on its own, so that its stores are
        // whole aligned vectors (the next pass reads them back at once).
        const auto split = [&](int a, int b) {
            a = std::max(a, ka);
            b = std::min(b, kb);
            if (b > a) dfpdSplit<T, W>(row + (x0 + 2 * a), ev + a, od + a, b - a);
        };
        split(0, 2);
        split(2, 2 + st.kr);
        split(2 + st.kr, n);
        if (ka > 0) {
            std::memset(ev, 0, sizeof(W) * ka);
            std::memset(od, 0, sizeof(W) * ka);
        }
        if (kb < n) {
            const int x = x0 + 2 * kb;
            ev[kb] = x < width ? static_cast<W>(row[x]) : W(0);
            od[kb] = 0;
            std::memset(ev + kb + 1, 0, sizeof(W) * (n - kb - 1));
            std::memset(od + kb + 1, 0, sizeof(W) * (n - kb - 1));
        }
    }

    ZORV_INLINE static const W* sRow(const B& buf, int r, int half) { return buf.s[B::template slot<B::kS>(r)][half]; }

    ZORV_INLINE static void horizontalRow(B& buf, int r, const Strip& st) {
        const int cp = rbParity(r);
        dfpdHorizontal<W>(sRow(buf, r, cp) + k0, sRow(buf, r, 1 - cp) + k0, buf.dh(r) + k0,
                          buf.hd(r) + k0, offset(cp), st.kr);
    }
    // dv at the columns of row r's red and blue sites, and vd of row r - 2.
    template <bool withVd>
    ZORV_INLINE static void verticalRow(B& buf, int r, const Strip& st) {
        const int cp = rbParity(r);
        dfpdVertical<W, withVd>(sRow(buf, r - 2, cp) + k0, sRow(buf, r - 1, cp) + k0, sRow(buf, r, cp) + k0,
                                sRow(buf, r + 1, cp) + k0, sRow(buf, r + 2, cp) + k0,
                                buf.dv(r - 2) + k0, buf.dv(r) + k0,
                                buf.vd(r - 2) + k0, st.kr);
    }
    ZORV_INLINE void greenRow(B& buf, int r, const Strip& st) const {
        const int cp = rbParity(r);
        dfpdGreen<W>(sRow(buf, r, cp) + k0, buf.hd(r - 2) + k0,
                     buf.hd(r) + k0, buf.hd(r + 2) + k0,
                     buf.vd(r - 2) + k0, buf.vd(r) + k0,
                     buf.vd(r + 2) + k0, buf.dh(r) + k0,
                     buf.dv(r) + k0, buf.e(r) + k0,
                     buf.vertical(r) + k0, static_cast<W>(maxVal), st.kr);
    }
    ZORV_INLINE void refineRow(B& buf, int r, const Strip& st) const {
        const int gp = 1 - rbParity(r);
        const W* g = sRow(buf, r, gp);
        const W *e = buf.e(r), *eu = buf.e(r - 1),
                *ed = buf.e(r + 1);
        W *vr = buf.vRow[B::template slot<B::kV>(r)], *dd = buf.dd[B::template slot<B::kDd>(r)];
        const W hi = static_cast<W>(maxVal);
        const int o = offset(gp), k1 = k0 + st.kr;
        if (!interiorRow(r)) {
            dfpdRefine<W, false>(g, e, eu, ed, vr, dd, o, hi, k0, k1);
            return;
        }
        // The whole range as interior, then the sites off it again.
        int a, b;
        interior(st, gp, &a, &b);
        dfpdRefine<W, true>(g, e, eu, ed, vr, dd, o, hi, k0, k1);
        dfpdRefine<W, false>(g, e, eu, ed, vr, dd, o, hi, k0, a);
        dfpdRefine<W, false>(g, e, eu, ed, vr, dd, o, hi, b, k1);
    }

    // The buffer rows output row y reads (cp: its red or blue sites' column
    // parity).
    ZORV_INLINE DfpdOutRows<W> outRows(B& buf, int y, int cp) const {
        return DfpdOutRows<W>{sRow(buf, y, cp),
                              sRow(buf, y, 1 - cp),
                              buf.e(y),
                              buf.vertical(y),
                              buf.vRow[B::template slot<B::kV>(y)],
                              buf.dd[B::template slot<B::kDd>(y)],
                              buf.dd[B::template slot<B::kDd>(y - 1)],
                              buf.dd[B::template slot<B::kDd>(y + 1)]};
    }

    // The stored pairs of output row y into the planes, then into dst.
    template <bool rbEven>
    ZORV_INLINE void outPairs(B& buf, int y, const Strip& st) const {
        const DfpdOutRows<W> r = outRows(buf, y, rbEven ? 0 : 1);
        const bool blue = blueRow(y);
        // Plane element 0 is the pixel of half-column first.
        constexpr int first = k0 + B::kMargin;
        T* own = buf.plane[blue ? 0 : 2];
        T* green = buf.plane[1];
        T* other = buf.plane[blue ? 2 : 0];
        const W hi = static_cast<W>(maxVal);
        const int k1 = first + (st.n + 1) / 2;
        if (!interiorRow(y)) {
            dfpdOut<T, W, rbEven, false>(r, own, green, other, hi, first, k1, first);
            return;
        }
        // The whole range as interior, then the pairs whose red or blue site
        // is off it again.
        int a, b;
        interior(st, rbEven ? 0 : 1, &a, &b);
        dfpdOut<T, W, rbEven, true>(r, own, green, other, hi, first, k1, first);
        dfpdOut<T, W, rbEven, false>(r, own, green, other, hi, first, std::min(a, k1), first);
        dfpdOut<T, W, rbEven, false>(r, own, green, other, hi, std::max(b, first), k1, first);
    }

#if defined(ZORV_DFPD_BYTE_PERMUTES)
    // outRow for 8-bit samples with AVX2: the pairs' values interleaved in
    // registers and stored once (dfpdOutBytes).
    ZORV_INLINE void outBytes(B& buf, int y, const Strip& st) const {
        const int cp = rbParity(y);
        const DfpdOutRows<W> r = outRows(buf, y, cp);
        constexpr int first = k0 + B::kMargin;
        int a = first, b = first;   // no pass 3 on the first and last rows
        if (interiorRow(y)) interior(st, cp, &a, &b);
        T* d = dst + static_cast<long long>(y) * pitch + 3 * static_cast<long long>(st.sx0);
        if (cp == 0)
            dfpdOutBytes<true>(r, blueRow(y), static_cast<W>(maxVal), first, st.n, a, b, d, stream);
        else
            dfpdOutBytes<false>(r, blueRow(y), static_cast<W>(maxVal), first, st.n, a, b, d, stream);
    }

    // outBytes in 512-bit vectors (dfpdOutBytesWide).
    ZORV_INLINE void outBytesWide(B& buf, int y, const Strip& st) const {
        const int cp = rbParity(y);
        const DfpdOutRows<W> r = outRows(buf, y, cp);
        constexpr int first = k0 + B::kMargin;
        int a = first, b = first;
        if (interiorRow(y)) interior(st, cp, &a, &b);
        T* d = dst + static_cast<long long>(y) * pitch + 3 * static_cast<long long>(st.sx0);
        if (cp == 0)
            dfpdOutBytesWide<true>(r, blueRow(y), static_cast<W>(maxVal), first, st.n, a, b, d, stream);
        else
            dfpdOutBytesWide<false>(r, blueRow(y), static_cast<W>(maxVal), first, st.n, a, b, d, stream);
    }

    // Step m of the first passes in one loop (dfpdFirstPasses): dv of row
    // m - 2 from row y0 - 4 on, vd and the horizontal pass of row m - 4
    // from y0 - 4 on, pass 1 of row m - 6 from y0 - 2 on (every step runs
    // them up to the rows the last one needs).
    template <bool wide>
    ZORV_INLINE void firstPasses(B& buf, int m, const Strip& st, int y0) const {
        if (m < y0 - 2) return;
        const int cp = rbParity(m);   // that of rows m - 2, m - 4 and m - 6 too
        const DfpdStepRows r{sRow(buf, m - 4, cp) + k0,        sRow(buf, m - 3, cp) + k0,
                             sRow(buf, m - 2, cp) + k0,        sRow(buf, m - 1, cp) + k0,
                             sRow(buf, m, cp) + k0,            sRow(buf, m - 4, 1 - cp) + k0,
                             sRow(buf, m - 6, cp) + k0,        buf.dh(m - 2) + k0,
                             buf.dh(m - 4) + k0,               buf.dh(m - 6) + k0,
                             buf.hd(m - 4) + k0,               buf.hd(m - 6) + k0,
                             buf.hd(m - 8) + k0,               buf.e(m - 6) + k0};
        const W hi = static_cast<W>(maxVal);
        if constexpr (wide) {
            if (m < y0)
                dfpdFirstPassesWide<false, false>(r, offset(cp), hi, st.kr);
            else if (m < y0 + 4)
                dfpdFirstPassesWide<true, false>(r, offset(cp), hi, st.kr);
            else
                dfpdFirstPassesWide<true, true>(r, offset(cp), hi, st.kr);
        } else {
            if (m < y0)
                dfpdFirstPasses<false, false>(r, offset(cp), hi, st.kr);
            else if (m < y0 + 4)
                dfpdFirstPasses<true, false>(r, offset(cp), hi, st.kr);
            else
                dfpdFirstPasses<true, true>(r, offset(cp), hi, st.kr);
        }
    }
#endif

    // The form of the rows (dfpdForm): the first passes in one loop and the
    // output rows formed in registers, in 512-bit lanes (kWide) or AVX2
    // lanes (kLanes256), for 8-bit samples; else the planes.
    enum Form { kPlaneLoops, kLanes256, kWide };
    ZORV_INLINE static Form form() {
#if defined(ZORV_DFPD_BYTE_PERMUTES)
        if constexpr (sizeof(T) == 1) {
            const int asked = dfpdForm().load(std::memory_order_relaxed);
            if (asked == kDfpdPlanes) return kPlaneLoops;
            const bool vbmi = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
                              __builtin_cpu_supports("avx512vl");
            if (vbmi && asked == kDfpdOwnForm) return kWide;
            if (__builtin_cpu_supports("avx2")) return kLanes256;
        }
#endif
        return kPlaneLoops;
    }

    ZORV_INLINE void outRow(B& buf, int y, const Strip& st, Form f) const {
#if defined(ZORV_DFPD_BYTE_PERMUTES)
        if constexpr (sizeof(T) == 1) {
            if (f == kWide) {
                outBytesWide(buf, y, st);
                return;
            }
            if (f == kLanes256) {
                outBytes(buf, y, st);
                return;
            }
        }
#endif
        (void)f;
        if (rbParity(y) == 0)
            outPairs<true>(buf, y, st);
        else
            outPairs<false>(buf, y, st);
        dfpdInterleave<T>(buf.plane[0], buf.plane[1], buf.plane[2],
                          dst + static_cast<long long>(y) * pitch + 3 * static_cast<long long>(st.sx0), st.n, stream);
    }

    // Rows [y0, y1) in strips of equal width; goOn: buf holds the pipeline
    // of the rows before y0 (one strip).  True when the pipeline of this
    // band's rows is left in buf, for a band from y1 to go on with.
    ZORV_INLINE bool rows(B& buf, int y0, int y1, bool goOn) const {
        constexpr int L = B::kLanes;
        if (width <= 0 || y1 <= y0) return false;
        const int pairs = (width + 1) / 2;
        const int strips = (pairs + B::kMaxPairs - 1) / B::kMaxPairs;
        const int per = (pairs + strips - 1) / strips;   // pairs per strip, the last one may have fewer
        const int kr = (per + 2 * B::kMargin + L - 1) / L * L;
        if (!goOn) buf.clearSlack(kr);
        for (int p0 = 0; p0 < pairs; p0 += per) {
            const int sx0 = 2 * p0;
            strip(buf, Strip{sx0 - 2 * (k0 + B::kMargin), kr, sx0, std::min(2 * per, width - sx0)}, y0, y1,
                  goOn && strips == 1);
        }
        return strips == 1;
    }

    // Rows [y0, y1) of a strip: the pipeline from its start, or from step
    // y0 + 8 on where buf holds that of the rows above (goOn: every step
    // before has run, up to the rows the output row y0 - 1 needed).  Each
    // step m loads row m and moves every pass one row on, in an order that
    // lets each ring hold just the rows still to be read.
    ZORV_INLINE void strip(B& buf, const Strip& st, int y0, int y1, bool goOn) const {
        const Form f = form();
        for (int m = goOn ? y0 + 8 : y0 - 6; m < y1 + 8; ++m) {
            loadRow(buf, m, st);
#if defined(ZORV_DFPD_BYTE_PERMUTES)
            if constexpr (sizeof(T) == 1) {
                if (f == kWide)
                    firstPasses<true>(buf, m, st, y0);
                else if (f == kLanes256)
                    firstPasses<false>(buf, m, st, y0);
            }
#endif
            if (f == kPlaneLoops) {
                // dv for rows [y0 - 4, y1 + 6), vd for [y0 - 4, y1 + 4).
                if (m - 2 >= y0 - 2 && m - 2 < y1 + 6)
                    verticalRow<true>(buf, m - 2, st);
                else if (m - 2 >= y0 - 4 && m - 2 < y1 + 6)
                    verticalRow<false>(buf, m - 2, st);
                if (m - 4 >= y0 - 4 && m - 4 < y1 + 4) horizontalRow(buf, m - 4, st);
                if (m - 6 >= y0 - 2 && m - 6 < y1 + 2) greenRow(buf, m - 6, st);
            }
            if (m - 7 >= y0 - 1 && m - 7 < y1 + 1) refineRow(buf, m - 7, st);
            if (m - 8 >= y0 && m - 8 < y1) outRow(buf, m - 8, st, f);
        }
    }
};

// Launches the body on stream for pattern seq (dstBytes: the size of the
// destination rows, from which they are streamed).  Defined in
// dfpdRowsLaunch_cpu.h; its instances are those of dfpdRows8.cu and
// dfpdRows16.cu.
template <typename T, ZorvBayerSeq seq>
void dfpdLaunchRows(const zorv::rt::TexView2D<T>& tex, T* dst, int width, int height, int pitch, unsigned int maxVal,
                    long long dstBytes, zorvStream_t stream);

}  // namespace cpu
}  // namespace color
}  // namespace zorv

#endif  // !__CUDACC__
