// statsOps.h - the reductions behind the statistics primitives (internal to
// runtime/prims).  Each op reads one pixel (load), merges partial results
// (combine) and writes the primitive's results into device memory (finish).
#pragma once

#include <climits>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "zorvPrimsStats.h"
#include "../zorvReduce.h"
#if !defined(__CUDACC__)
#include "byteSums_cpu.h"
#endif

namespace zorv {
namespace prims {
namespace stats {

ZORV_HD ZORV_INLINE double dsqrt(double v) { return zorv::dm::sqrtd(v); }

template <typename T>
struct Sample;
template <>
struct Sample<Zorv8u> {
    typedef unsigned long long Sum;    // exact
    typedef unsigned long long Square;
    static constexpr Zorv8u lowest = 0, highest = 255;
};
template <>
struct Sample<Zorv16u> {
    typedef unsigned long long Sum;
    typedef unsigned long long Square;
    static constexpr Zorv16u lowest = 0, highest = 65535;
};
template <>
struct Sample<Zorv32f> {
    typedef double Sum;
    typedef double Square;
    static constexpr Zorv32f lowest = -std::numeric_limits<float>::infinity();
    static constexpr Zorv32f highest = std::numeric_limits<float>::infinity();
};

template <typename T>
ZORV_HD ZORV_INLINE const T* row(const T* base, int step, int y) {
    return reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(base) +
                                      static_cast<long long>(y) * step);
}

template <typename T>
ZORV_HD ZORV_INLINE typename Sample<T>::Square square(T v) {
    typedef typename Sample<T>::Square S;
    return static_cast<S>(v) * static_cast<S>(v);
}

#if !defined(__CUDACC__)
// The per-position partials v[0 .. n) of a row's blocks (position k holds
// channel k % C) folded in place: halved while each half's positions keep
// their channels (the half a multiple of C), which vectorises, where one
// step per position would cost more than the blocks.  Returns the number
// of partials left.
template <int C, typename V, typename Merge>
ZORV_INLINE int foldPositions(V* v, int n, const Merge& merge) {
    for (; n % 2 == 0 && n / 2 % C == 0; n /= 2)
        for (int k = 0; k < n / 2; ++k) v[k] = merge(v[k], v[k + n / 2]);
    return n;
}
#endif

// ---------------------------------------------------------------- min / max
template <typename T, int C>
struct MinMaxOp {
    struct Acc {
        T mn[C], mx[C];
    };
    const T* src;
    int step;
    T* pMin;   // may be null
    T* pMax;   // may be null
    static constexpr int lanes = std::numeric_limits<T>::is_integer ? 1 : 8;   // see zorvReduce.h
    static constexpr bool exact = std::numeric_limits<T>::is_integer;
    ZORV_HD static Acc identity() {
        Acc a;
        for (int c = 0; c < C; ++c) {
            a.mn[c] = Sample<T>::highest;
            a.mx[c] = Sample<T>::lowest;
        }
        return a;
    }
    ZORV_HD static void combine(Acc& a, const Acc& b) {
        for (int c = 0; c < C; ++c) {
            a.mn[c] = b.mn[c] < a.mn[c] ? b.mn[c] : a.mn[c];
            a.mx[c] = b.mx[c] > a.mx[c] ? b.mx[c] : a.mx[c];
        }
    }
    ZORV_HD Acc load(int x, int y) const {
        const T* p = row(src, step, y) + x * C;
        Acc a;
        for (int c = 0; c < C; ++c) a.mn[c] = a.mx[c] = p[c];
        return a;
    }
#if !defined(__CUDACC__)
    // CPU: a whole row of three-channel 8-bit samples at once, in blocks of
    // 96 samples (32 pixels) taken position by position into 96 minima and
    // maxima, each of whose samples belong to one channel (its position mod
    // 3); the same extremes as the loads'.  (One channel's loads vectorise
    // as they are.)
    template <typename U = T, typename = typename std::enable_if<sizeof(U) == 1 && C == 3>::type>
    ZORV_INLINE Acc loadRow(int y, int width) const {
        constexpr int kBlock = 96;
        const T* p = row(src, step, y);
        const long long n = static_cast<long long>(C) * width;
        T mn[kBlock], mx[kBlock];
        for (int k = 0; k < kBlock; ++k) {
            mn[k] = Sample<T>::highest;
            mx[k] = Sample<T>::lowest;
        }
        long long x = 0;
        for (; x + kBlock <= n; x += kBlock)
            for (int k = 0; k < kBlock; ++k) {
                const T v = p[x + k];
                mn[k] = v < mn[k] ? v : mn[k];
                mx[k] = v > mx[k] ? v : mx[k];
            }
        for (int k = 0; x < n; ++x, ++k) {
            const T v = p[x];
            mn[k] = v < mn[k] ? v : mn[k];
            mx[k] = v > mx[k] ? v : mx[k];
        }
        const int left = foldPositions<C>(mn, kBlock, [](T u, T v) { return v < u ? v : u; });
        foldPositions<C>(mx, kBlock, [](T u, T v) { return v > u ? v : u; });
        Acc a = identity();
        for (int k = 0; k < left; ++k) {
            const int c = k % C;
            a.mn[c] = mn[k] < a.mn[c] ? mn[k] : a.mn[c];
            a.mx[c] = mx[k] > a.mx[c] ? mx[k] : a.mx[c];
        }
        return a;
    }
#endif
    ZORV_HD void finish(const Acc& t) const {
        for (int c = 0; c < C; ++c) {
            if (pMin) pMin[c] = t.mn[c];
            if (pMax) pMax[c] = t.mx[c];
        }
    }
};

// ---------------------------------------------------------------- sum, mean, L2 norm
enum class SumKind { Sum, Mean, NormL2 };

template <typename T, int C, SumKind kind>
struct SumOp {
    typedef typename Sample<T>::Sum S;
    struct Acc {
        S s[C];
    };
    const T* src;
    int step;
    long long count;   // samples per channel
    Zorv64f* out;
    static constexpr int lanes = std::numeric_limits<T>::is_integer ? 1 : 8;
    static constexpr bool exact = std::numeric_limits<T>::is_integer;
    ZORV_HD static Acc identity() {
        Acc a;
        for (int c = 0; c < C; ++c) a.s[c] = 0;
        return a;
    }
    ZORV_HD static void combine(Acc& a, const Acc& b) {
        for (int c = 0; c < C; ++c) a.s[c] += b.s[c];
    }
    ZORV_HD Acc load(int x, int y) const {
        const T* p = row(src, step, y) + x * C;
        Acc a;
        for (int c = 0; c < C; ++c) a.s[c] = kind == SumKind::NormL2 ? square(p[c]) : static_cast<S>(p[c]);
        return a;
    }
#if !defined(__CUDACC__)
    // CPU: a whole row of one-channel 8-bit samples at once, summed exactly
    // (byteRunSums): the same integer as the sum of the loads.
    template <typename U = T, typename = typename std::enable_if<sizeof(U) == 1 && C == 1>::type>
    ZORV_INLINE Acc loadRow(int y, int width) const {
        constexpr int parts = kind == SumKind::NormL2 ? kByteSquares : kByteSums;
        const ByteRunSums r = byteRunSums<parts>(row(src, step, y), nullptr, width);
        Acc a;
        a.s[0] = kind == SumKind::NormL2 ? r.squares : r.sum;
        return a;
    }
    // Three-channel 8-bit rows likewise: blocks of 96 samples (32 pixels)
    // summed position by position into 96 counters, each of whose samples
    // belong to one channel (its position mod 3).  Plain sums count in 16
    // bits over runs of kWordRun blocks (kWordRun x 255 < 2^16), squares in
    // 32 bits over runs of kExactRun pixels; each run's counters are then
    // folded (in 32 and 64 bits) into the channels' totals.
    template <typename U = T, typename = typename std::enable_if<sizeof(U) == 1 && C == 3>::type, typename = void>
    ZORV_INLINE Acc loadRow(int y, int width) const {
        constexpr int kBlock = 96, kWordRun = 256;
        typedef typename std::conditional<kind == SumKind::NormL2, unsigned int, unsigned short>::type Counter;
        typedef typename std::conditional<kind == SumKind::NormL2, unsigned long long, unsigned int>::type Total;
        constexpr long long run = kind == SumKind::NormL2 ? 3LL * kExactRun : static_cast<long long>(kBlock) * kWordRun;
        const T* p = row(src, step, y);
        const long long n = 3LL * width;
        Acc a;
        for (int c = 0; c < 3; ++c) a.s[c] = 0;
        for (long long x0 = 0; x0 < n; x0 += run) {
            const long long x1 = n - x0 < run ? n : x0 + run;
            Counter acc[kBlock] = {};
            long long x = x0;
            for (; x + kBlock <= x1; x += kBlock)
                for (int k = 0; k < kBlock; ++k) {
                    const unsigned int v = p[x + k];
                    acc[k] = static_cast<Counter>(acc[k] + (kind == SumKind::NormL2 ? v * v : v));
                }
            for (int k = 0; x < x1; ++x, ++k) {
                const unsigned int v = p[x];
                acc[k] = static_cast<Counter>(acc[k] + (kind == SumKind::NormL2 ? v * v : v));
            }
            Total total[kBlock];
            for (int k = 0; k < kBlock; ++k) total[k] = acc[k];
            const int left = foldPositions<3>(total, kBlock, [](Total u, Total v) { return u + v; });
            for (int k = 0; k < left; ++k) a.s[k % 3] += total[k];
        }
        return a;
    }
#endif
    ZORV_HD void finish(const Acc& t) const {
        for (int c = 0; c < C; ++c) {
            const double v = static_cast<double>(t.s[c]);
            if (kind == SumKind::Sum) out[c] = v;
            else if (kind == SumKind::Mean) out[c] = count > 0 ? v / static_cast<double>(count) : 0.0;
            else out[c] = dsqrt(v);
        }
    }
};

// ---------------------------------------------------------------- mean and standard deviation
// One channel (coi) of a C-channel image, optionally under a mask.
template <typename T, int C, bool masked>
struct MeanStdDevOp {
    struct Acc {
        unsigned long long n;
        typename Sample<T>::Sum s;
        typename Sample<T>::Square q;
    };
    const T* src;
    int step;
    const Zorv8u* mask;
    int maskStep;
    int coi;   // 0-based
    Zorv64f* pMean;
    Zorv64f* pStdDev;
    static constexpr int lanes = std::numeric_limits<T>::is_integer ? 1 : 8;
    static constexpr bool exact = std::numeric_limits<T>::is_integer;
    ZORV_HD static Acc identity() {
        Acc a;
        a.n = 0;
        a.s = 0;
        a.q = 0;
        return a;
    }
    ZORV_HD static void combine(Acc& a, const Acc& b) {
        a.n += b.n;
        a.s += b.s;
        a.q += b.q;
    }
#if !defined(__CUDACC__)
    // CPU: a whole row of one-channel 8-bit samples at once (no mask), the
    // sums taken exactly as in SumOp::loadRow.
    template <typename U = T, typename = typename std::enable_if<sizeof(U) == 1 && C == 1 && !masked>::type>
    ZORV_INLINE Acc loadRow(int y, int width) const {
        const ByteRunSums r = byteRunSums<kByteSums | kByteSquares>(row(src, step, y), nullptr, width);
        Acc a;
        a.n = static_cast<unsigned long long>(width);
        a.s = r.sum;
        a.q = r.squares;
        return a;
    }
#endif
    ZORV_HD Acc load(int x, int y) const {
        Acc a;
        const T v = row(src, step, y)[x * C + coi];
        const bool take = !masked || row(mask, maskStep, y)[x] != 0;
        a.n = take ? 1u : 0u;
        a.s = take ? static_cast<typename Sample<T>::Sum>(v) : 0;
        a.q = take ? square(v) : 0;
        return a;
    }
    ZORV_HD void finish(const Acc& t) const {
        if (t.n == 0) {
            *pMean = 0.0;
            *pStdDev = 0.0;
            return;
        }
        const double n = static_cast<double>(t.n);
        const double m = static_cast<double>(t.s) / n;
        double var = static_cast<double>(t.q) / n - m * m;
        var = var > 0.0 ? var : 0.0;
        *pMean = m;
        *pStdDev = dsqrt(var);
    }
};

// ---------------------------------------------------------------- count in range
template <typename T, int C>
struct CountInRangeOp {
    struct Acc {
        long long n[C];
    };
    const T* src;
    int step;
    T lo[C], hi[C];
    int* pCounts;
    static constexpr bool exact = true;
    ZORV_HD static Acc identity() {
        Acc a;
        for (int c = 0; c < C; ++c) a.n[c] = 0;
        return a;
    }
    ZORV_HD static void combine(Acc& a, const Acc& b) {
        for (int c = 0; c < C; ++c) a.n[c] += b.n[c];
    }
    ZORV_HD Acc load(int x, int y) const {
        const T* p = row(src, step, y) + x * C;
        Acc a;
        for (int c = 0; c < C; ++c) a.n[c] = (p[c] >= lo[c] && p[c] <= hi[c]) ? 1 : 0;
        return a;
    }
    ZORV_HD void finish(const Acc& t) const {
        for (int c = 0; c < C; ++c) pCounts[c] = static_cast<int>(t.n[c]);
    }
};

// ---------------------------------------------------------------- dot product
template <int C>
struct DotOp {
    struct Acc {
        double d[C];
    };
    const Zorv32f* a;
    int stepA;
    const Zorv32f* b;
    int stepB;
    Zorv64f* out;
    static constexpr int lanes = 8;
    ZORV_HD static Acc identity() {
        Acc r;
        for (int c = 0; c < C; ++c) r.d[c] = 0.0;
        return r;
    }
    ZORV_HD static void combine(Acc& r, const Acc& o) {
        for (int c = 0; c < C; ++c) r.d[c] += o.d[c];
    }
    ZORV_HD Acc load(int x, int y) const {
        const Zorv32f* pa = row(a, stepA, y) + x * C;
        const Zorv32f* pb = row(b, stepB, y) + x * C;
        Acc r;
        for (int c = 0; c < C; ++c) r.d[c] = static_cast<double>(pa[c]) * static_cast<double>(pb[c]);
        return r;
    }
    ZORV_HD void finish(const Acc& t) const {
        for (int c = 0; c < C; ++c) out[c] = t.d[c];
    }
};

// ---------------------------------------------------------------- shared host steps
inline PrimStatus checkRoi(Size roi) { return (roi.width <= 0 || roi.height <= 0) ? kSizeError : kSuccess; }

// A source of roi.width pixels of `channels` samples of T per row.  A step
// that is not a whole number of samples is refused: rows would start at
// addresses a GPU cannot load a T from (a misaligned access loses the
// device context).
template <typename T>
PrimStatus checkImage(const T* p, int step, Size roi, int channels) {
    if (!p) return kNullPointerError;
    if (checkRoi(roi) != kSuccess) return kSizeError;
    const long long rowBytes = static_cast<long long>(channels) * static_cast<long long>(sizeof(T)) * roi.width;
    if (step <= 0 || static_cast<long long>(step) < rowBytes || step % static_cast<int>(sizeof(T)) != 0)
        return kStepError;
    return kSuccess;
}

template <typename Op>
PrimStatus scratchSize(Size roi, int* bufferSize) {
    if (zorv::rt::faultHit(zorv::rt::Fault::BufferSize)) return kCudaKernelExecutionError;
    if (!bufferSize) return kNullPointerError;
    if (checkRoi(roi) != kSuccess) return kSizeError;
    std::size_t bytes = 0;
    if (zorv::rt::reduceScratchBytes<Op>(roi.width, roi.height, &bytes) != zorv::rt::Error::Success)
        return kCudaKernelExecutionError;
    if (bytes > static_cast<std::size_t>(INT_MAX)) return kMemoryAllocationError;
    *bufferSize = static_cast<int>(bytes);
    return kSuccess;
}

template <typename Op>
PrimStatus run(const Op& op, Size roi, Zorv8u* buffer, Stream stream) {
    if (!buffer) return kNullPointerError;
    std::size_t bytes = 0;
    if (zorv::rt::reduceScratchBytes<Op>(roi.width, roi.height, &bytes) != zorv::rt::Error::Success)
        return kCudaKernelExecutionError;
    return zorv::rt::reduce(op, roi.width, roi.height, buffer, bytes, stream) == zorv::rt::Error::Success
               ? kSuccess
               : kCudaKernelExecutionError;
}

// The primitive's own failure, as fault injection asks for it.
inline bool injectedFailure() { return zorv::rt::faultHit(zorv::rt::Fault::Primitive); }

}  // namespace stats
}  // namespace prims
}  // namespace zorv
