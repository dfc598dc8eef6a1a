// Taper: an 8-bit image enlarged by a frame that fades from the image's
// border pixels toward the channel's mean.  The image is copied into the
// middle of the destination, then one kernel writes the frame in double
// precision.  Three-channel images are split into planes, each plane is
// tapered toward its channel's mean, and the planes are merged back.
// The CPU backend takes the means and copies the block in one pass over the
// source, then writes the frame rows of all channels at once.
#include <climits>
#include <cstring>
#include <vector>

#include "zorvgt.h"
#include "zorvco.h"
#include "zorvis.h"
#include "zorvInternals.h"
#if !defined(__CUDACC__)
#include "cu/ColorOperations/pointRows_cpu.h"
#include "taperRows_cpu.h"
#endif
#if defined(ZORV_BACKEND_CPU)
#include "cu/ImageStatistics/zorvStatsCall.h"
#include "prims/byteSums_cpu.h"
#include "zorvReduce.h"
#endif

namespace zorv {
namespace taperDevice {

// One thread per destination pixel (16 x 16 blocks); pitch in bytes, which
// for 8-bit samples is the pitch in elements.  The block L <= x < W - R,
// T <= y < H - B holds the source and is not written.  Every frame pixel
// belongs to one side, cut like a pinwheel:
//   left   x < L,      y < H - B   d = L - x        e = (L, max(y, T))
//   right  x >= W - R, y >= T      d = x - (W - R)  e = (W - R - 1, min(y, H - B - 1))
//   bottom y >= H - B, x < W - R   d = y - (H - B)  e = (max(x, L), H - B - 1)
//   top    y < T,      x >= L      d = T - y        e = (min(x, W - R - 1), T)
// With K = (srcW / 2)^2 (integer halving of the source width), the pixel is
// e - (e - mean) sqrt(d^2 / K) while d^2 <= K and the mean beyond,
// truncated.  d = 0 repeats e (also for a source narrower than 2 pixels,
// where K is 0).  The exported launch entry taperKernel runs it.
// The library's planes are one channel (C = 1); the CPU backend also runs
// three interleaved channels at once, channel c fading toward mean[c], which
// is what three planes give.
template <int C>
struct TaperFrame {
    unsigned char* dst;
    int width, height, pitch;
    short left, right, top, bottom;
    double mean[C];
    ZORV_PIXEL_KERNEL;

    // The side of frame pixel (x, y): its distance d from the block and the
    // block pixel (ex, ey) it fades from.
    ZORV_HD ZORV_INLINE void side(unsigned int x, unsigned int y, unsigned int* d, unsigned int* ex,
                                  unsigned int* ey) const {
        const unsigned int W = static_cast<unsigned int>(width), H = static_cast<unsigned int>(height);
        const unsigned int L = static_cast<unsigned short>(left), R = static_cast<unsigned short>(right);
        const unsigned int T = static_cast<unsigned short>(top), B = static_cast<unsigned short>(bottom);
        const unsigned int xr = W - R, yb = H - B;   // first column right of, first row below the block
        if (x < L && y < yb) {
            *d = L - x;
            *ex = L;
            *ey = y > T ? y : T;
        } else if (x >= xr && y >= T) {
            *d = x - xr;
            *ex = xr - 1;
            *ey = y < yb - 1 ? y : yb - 1;
        } else if (y >= yb && x < xr) {
            *d = y - yb;
            *ex = x > L ? x : L;
            *ey = yb - 1;
        } else {
            *d = T - y;
            *ex = x < xr - 1 ? x : xr - 1;
            *ey = T;
        }
    }

    // K = (srcW / 2)^2 as the frame's formula takes it.
    ZORV_HD ZORV_INLINE double halfSquared() const {
        const short lr = static_cast<short>(left + right);
        const int half = (width - lr) / 2;
        return static_cast<double>(half) * static_cast<double>(half);
    }

    ZORV_HD void operator()(const ZorvThread& t) const {
        const unsigned int x = static_cast<unsigned int>(t.x()), y = static_cast<unsigned int>(t.y());
        const unsigned int W = static_cast<unsigned int>(width), H = static_cast<unsigned int>(height);
        if (x >= W || y >= H) return;
        const unsigned int L = static_cast<unsigned short>(left), R = static_cast<unsigned short>(right);
        const unsigned int T = static_cast<unsigned short>(top), B = static_cast<unsigned short>(bottom);
        if (x >= L && x < W - R && y >= T && y < H - B) return;
        const double K = halfSquared();
        unsigned int d, ex, ey;
        side(x, y, &d, &ex, &ey);
        for (int c = 0; c < C; ++c) {
            const double e = static_cast<double>(dst[static_cast<long long>(ey) * pitch + ex * C + c]);
            const double d2 = static_cast<double>(d) * static_cast<double>(d);
            double v;
            if (d == 0)
                v = e;
            else if (d2 <= K)
                v = e - (e - mean[c]) * zorv::dm::sqrtd(d2 / K);
            else
                v = mean[c];
            dst[static_cast<long long>(y) * pitch + x * C + c] = static_cast<unsigned char>(static_cast<int>(v));
        }
    }

#if !defined(__CUDACC__)
    // The CPU backend's frame, row by row: the block is skipped rather than
    // tested pixel by pixel, sqrt(d^2 / K) is taken once per distance d, and
    // the samples are formed in loops over pixels without branches, which
    // the compiler vectorises (the long rows above and below the block
    // through byte tables, sideRows).  A sample at distance d fades
    // while d = 0 or d^2 <= K (so up to some distance, as d rises), with root
    // 0 at d = 0, where e - (e - mean) 0 is e exactly; beyond, it is the
    // mean.  Every value is the generic pixel's formula, in its order, for
    // the same border value and distance.
    ZORV_INLINE static double root(unsigned int d, double K) {
        const double d2 = static_cast<double>(d) * static_cast<double>(d);
        return d == 0 || d2 > K ? 0.0 : zorv::dm::sqrtd(d2 / K);
    }
    ZORV_INLINE static bool fades(unsigned int d, double K) {
        const double d2 = static_cast<double>(d) * static_cast<double>(d);
        return d == 0 || d2 <= K;
    }
    ZORV_INLINE static unsigned char store(double v) { return static_cast<unsigned char>(static_cast<int>(v)); }

    // Pixels of a top or bottom row, all at one distance (root r), each
    // fading from the border pixel at the same place in `e`.
    ZORV_INLINE static void sideRun(const unsigned char* __restrict e, unsigned char* __restrict out, int pixels,
                                    double r, const double (&m)[C]) {
        for (int x = 0; x < pixels; ++x)
            for (int c = 0; c < C; ++c) {
                const double ev = static_cast<double>(e[x * C + c]);
                out[x * C + c] = store(ev - (ev - m[c]) * r);
            }
    }

    // The same pixels through a table per channel: a sample's value depends
    // on its border sample alone, so each of the 256 is formed once, by
    // the same expression, and the row is looked up (pointRows_cpu.h: AVX2
    // byte shuffles where the processor has them), or for one channel, with
    // AVX2, formed by the integer multiply-add that gives every entry of the
    // table where there is one (taperRows_cpu.h).  For rows of many
    // samples, where the tables cost little against the lookups' gain.
    static constexpr int kTableSamples = 1024;
    ZORV_INLINE static void sideRows(const unsigned char* e, unsigned char* out, int pixels, double r,
                                     const double (&m)[C]) {
        if (C * pixels < kTableSamples) {
            sideRun(e, out, pixels, r, m);
            return;
        }
        Zorv8u table[C][256];
        for (int c = 0; c < C; ++c)
            for (int v = 0; v < 256; ++v) {
                const double ev = static_cast<double>(v);
                table[c][v] = store(ev - (ev - m[c]) * r);
            }
#if defined(ZORV_TAPER_AFFINE)
        AffineTable affine;
        if (C == 1 && __builtin_cpu_supports("avx2") && affineTable(table[0], 1.0 - r, &affine)) {
            for (int i = affineRowAvx2(e, out, pixels, affine); i < pixels; ++i) out[i] = table[0][e[i]];
            return;
        }
#endif
        zorv::color::cpu::tableRows<C>(e, 0, out, 0, pixels, 0, 1, table);
    }

    // Pixels of a band beside the block, pixel x with its own root rs[x],
    // all fading from one border pixel: ev its samples, em their
    // differences from the channel means.
    ZORV_INLINE static void bandRun(const double (&ev)[C], const double (&em)[C], const double* __restrict rs,
                                    unsigned char* __restrict out, int pixels) {
        for (int x = 0; x < pixels; ++x) {
            const double r = rs[x];
            for (int c = 0; c < C; ++c) out[x * C + c] = store(ev[c] - em[c] * r);
        }
    }

    // Pixels of the channel means.
    ZORV_INLINE static void meanRun(const unsigned char (&mb)[C], unsigned char* __restrict out, int pixels) {
        for (int x = 0; x < pixels; ++x)
            for (int c = 0; c < C; ++c) out[x * C + c] = mb[c];
    }

    ZORV_INLINE void cpuRows(int y0, int y1) const {
        const unsigned int W = static_cast<unsigned int>(width), H = static_cast<unsigned int>(height);
        const unsigned int L = static_cast<unsigned short>(left), R = static_cast<unsigned short>(right);
        const unsigned int T = static_cast<unsigned short>(top), B = static_cast<unsigned short>(bottom);
        const unsigned int xr = W - R, yb = H - B;
        const double K = halfSquared();
        // The farthest distance that still fades, at most the widest margin.
        unsigned int widest = L > R ? L : R;
        if (T > widest) widest = T;
        if (B > widest) widest = B;
        unsigned int reach = 0;
        while (reach < widest && fades(reach + 1, K)) ++reach;
        double m[C];
        unsigned char mb[C];
        for (int c = 0; c < C; ++c) {
            m[c] = mean[c];
            mb[c] = store(m[c]);
        }
        // The roots of the fading pixels of the bands: the left band's
        // pixels x >= L - reach (distance L - x), the right band's pixels
        // x < xr + reach + 1 (distance x - xr).
        const unsigned int leftMean = L > reach ? L - reach : 0;
        const unsigned int rightFade = R < reach + 1 ? R : reach + 1;
        std::vector<double> leftRoots(L - leftMean), rightRoots(rightFade);
        for (unsigned int x = leftMean; x < L; ++x) leftRoots[x - leftMean] = root(L - x, K);
        for (unsigned int x = 0; x < rightFade; ++x) rightRoots[x] = root(x, K);
        // A band fading from the border pixel `border`.
        const auto band = [&](const unsigned char* border, unsigned char* out, bool isLeft) {
            double ev[C], em[C];
            for (int c = 0; c < C; ++c) {
                ev[c] = static_cast<double>(border[c]);
                em[c] = ev[c] - m[c];
            }
            if (isLeft) {
                meanRun(mb, out, static_cast<int>(leftMean));
                bandRun(ev, em, leftRoots.data(), out + leftMean * C, static_cast<int>(L - leftMean));
            } else {
                bandRun(ev, em, rightRoots.data(), out, static_cast<int>(rightFade));
                meanRun(mb, out + rightFade * C, static_cast<int>(R - rightFade));
            }
        };
        // A top or bottom row at distance d: the pixels above or below the
        // block's columns, from the border row `edge`.
        const auto side = [&](const unsigned char* edge, unsigned char* out, unsigned int d) {
            const int pixels = static_cast<int>(xr - L);
            if (d <= reach)
                sideRows(edge, out, pixels, root(d, K), m);
            else
                meanRun(mb, out, pixels);
        };
        // `pixels` copies of the corner pixel fading from `border` at distance d.
        const auto corner = [&](const unsigned char* border, unsigned char* out, unsigned int pixels, unsigned int d) {
            unsigned char px[C];
            for (int c = 0; c < C; ++c) {
                const double ev = static_cast<double>(border[c]);
                px[c] = d <= reach ? store(ev - (ev - m[c]) * root(d, K)) : mb[c];
            }
            meanRun(px, out, static_cast<int>(pixels));
        };
        for (unsigned int y = static_cast<unsigned int>(y0); y < static_cast<unsigned int>(y1); ++y) {
            unsigned char* row = dst + static_cast<long long>(y) * pitch;
            if (y < T) {
                // The left band (border pixel (L, T)), then the top side at
                // distance T - y, the top-right corner fading from (xr - 1, T).
                const unsigned char* edge = dst + static_cast<long long>(T) * pitch;
                band(edge + L * C, row, true);
                side(edge + L * C, row + L * C, T - y);
                corner(edge + (xr - 1) * C, row + xr * C, R, T - y);
            } else if (y >= yb) {
                // The bottom side at distance y - yb, the bottom-left corner
                // fading from (L, yb - 1), then the right band (border pixel
                // (xr - 1, yb - 1)).
                const unsigned char* edge = dst + static_cast<long long>(yb - 1) * pitch;
                corner(edge + L * C, row, L, y - yb);
                side(edge + L * C, row + L * C, y - yb);
                band(edge + (xr - 1) * C, row + xr * C, false);
            } else {
                band(row + L * C, row, true);
                band(row + (xr - 1) * C, row + xr * C, false);
            }
        }
    }
#endif
};

#if defined(ZORV_BACKEND_CPU)
// The CPU backend's one pass over the source for the mean and the block: a
// reduction whose loads copy each source pixel into the destination's block
// (the reduction loads every pixel exactly once) and return its samples.
// The channel sums are integers, exact in any order, and `finish` divides
// them by the pixel count as the mean does, so the means are its bits.
template <int C>
struct TaperBlockOp {
    struct Acc {
        unsigned long long s[C];
    };
    const unsigned char* src;
    long long srcPitch;
    unsigned char* block;   // the destination's pixel (left, top)
    long long dstPitch;
    long long count;        // pixels
    double* out;            // C means, device memory
    static constexpr bool exact = true;
    static Acc identity() {
        Acc a;
        for (int c = 0; c < C; ++c) a.s[c] = 0;
        return a;
    }
    static void combine(Acc& a, const Acc& b) {
        for (int c = 0; c < C; ++c) a.s[c] += b.s[c];
    }
    Acc load(int x, int y) const {
        const unsigned char* p = src + y * srcPitch + x * C;
        unsigned char* q = block + y * dstPitch + x * C;
        Acc a;
        for (int c = 0; c < C; ++c) {
            q[c] = p[c];
            a.s[c] = p[c];
        }
        return a;
    }
    // A whole row.  One channel: copied and summed in one run
    // (byteRunSums).  Three channels: copied in blocks of 48 samples (a
    // whole number of pixels) whose samples are summed in 16-bit lanes, one
    // per position in the block, so each lane holds one channel; the lanes
    // go into the 64-bit sums every kBlocks blocks, before they could
    // overflow (257 x 255 is 65535).
    typedef unsigned char Bytes16 __attribute__((vector_size(16)));
    typedef unsigned short Lanes16 __attribute__((vector_size(32)));
    static constexpr int kBlock = 48, kBlocks = 257;
    Acc loadRow(int y, int width) const {
        const unsigned char* __restrict p = src + y * srcPitch;
        unsigned char* __restrict q = block + y * dstPitch;
        const long n = static_cast<long>(width) * C;
        Acc a = identity();
        if constexpr (C == 1) {
            a.s[0] = zorv::prims::stats::byteRunSums<zorv::prims::stats::kByteSums | zorv::prims::stats::kByteCopy>(
                         p, q, n)
                         .sum;
            return a;
        }
        long i = 0;
        while (n - i >= kBlock) {
            Lanes16 lane[3] = {};
            for (int b = 0; b < kBlocks && n - i >= kBlock; ++b, i += kBlock)
                for (int k = 0; k < 3; ++k) {
                    Bytes16 v;
                    std::memcpy(&v, p + i + 16 * k, 16);
                    std::memcpy(q + i + 16 * k, &v, 16);
                    lane[k] += __builtin_convertvector(v, Lanes16);
                }
            for (int k = 0; k < 3; ++k)
                for (int j = 0; j < 16; ++j) a.s[(16 * k + j) % C] += lane[k][j];
        }
        for (int j = 0; i < n; ++i, ++j) {
            q[i] = p[i];
            a.s[j % C] += p[i];
        }
        return a;
    }
    void finish(const Acc& t) const {
        for (int c = 0; c < C; ++c)
            out[c] = count > 0 ? static_cast<double>(t.s[c]) / static_cast<double>(count) : 0.0;
    }
};
#endif
}  // namespace taperDevice
}  // namespace zorv

namespace {

// The kernel carries the margins and the sums of opposite margins in 16 bits.
bool marginsFit(Zorv32u left, Zorv32u right, Zorv32u top, Zorv32u bottom) {
    return left < 32768u && right < 32768u && top < 32768u && bottom < 32768u && left + right < 32768u &&
           top + bottom < 32768u;
}

// The enlarged size, false when it is not an image size.
bool enlarged(int width, int height, Zorv32u left, Zorv32u right, Zorv32u top, Zorv32u bottom, int* w, int* h) {
    const long long ew = static_cast<long long>(width) + left + right;
    const long long eh = static_cast<long long>(height) + top + bottom;
    if (width < 1 || height < 1 || ew > INT_MAX || eh > INT_MAX) return false;
    *w = static_cast<int>(ew);
    *h = static_cast<int>(eh);
    return true;
}

}  // namespace

ZorvStatus taperKernel(Zorv8u* dst, int width, int height, int pitch, short left, short right, short top,
                       short bottom, double mean, zorvStream_t stream) {
    const dim3 block(16, 16);
    return __zorvLaunch(__zorvGetGrid(width, height, block), block, stream,
                        zorv::taperDevice::TaperFrame<1>{dst, width, height, pitch, left, right, top, bottom, {mean}});
}

ZorvStatus zorv_taper_8uC1(Zorv8u* src, Zorv32s srcWidth, Zorv32s srcHeight, Zorv32s srcPitch, Zorv8u* dst,
                           Zorv32s dstWidth, Zorv32s dstHeight, Zorv32s dstPitch, Zorv32u taperLeft,
                           Zorv32u taperRight, Zorv32u taperTop, Zorv32u taperBottom, Zorv64f meanVal,
                           zorvStream_t stream) {
    if (!src || !dst) return ZORV_NULL_POINTER_ERROR;
    int w = 0, h = 0;
    if (!marginsFit(taperLeft, taperRight, taperTop, taperBottom) ||
        !enlarged(srcWidth, srcHeight, taperLeft, taperRight, taperTop, taperBottom, &w, &h) || srcPitch < srcWidth ||
        dstPitch < dstWidth)
        return ZORV_INVALID_ARG_ERROR;
    // The frame reads the block's border: the destination must be exactly the
    // enlarged source.
    if (w != dstWidth || h != dstHeight) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    // The source into the block; synchronous, so it follows all earlier work.
    Zorv8u* block = dst + static_cast<long long>(taperTop) * dstPitch + taperLeft;
    if (zorv::rt::memcpy2D(block, static_cast<std::size_t>(dstPitch), src, static_cast<std::size_t>(srcPitch),
                           static_cast<std::size_t>(srcWidth), static_cast<std::size_t>(srcHeight),
                           zorv::rt::CopyKind::DeviceToDevice) != zorv::rt::Error::Success)
        return __zorvCopyStatus(zorv::rt::CopyKind::DeviceToDevice);
    if (zorv::rt::deviceSynchronize() != zorv::rt::Error::Success) return ZORV_INTERNAL_CALL_ERROR;
    return taperKernel(dst, dstWidth, dstHeight, dstPitch, static_cast<short>(taperLeft),
                       static_cast<short>(taperRight), static_cast<short>(taperTop), static_cast<short>(taperBottom),
                       meanVal, stream);
}

#if defined(ZORV_BACKEND_CPU)
namespace {

// The CPU backend's taper of a C-channel source into its enlarged
// destination: the mean's road (scratch and result buffers, the pass on the
// legacy default stream, so after all earlier work, the means copied back
// and waited for), with the block copied by the same pass, then the frame on
// the caller's stream.  The primitives' stream is left on the legacy default
// stream, as the 8-bit mean leaves it.
// Samples in the rows above or below the block from which the frame is
// launched in three parts (about 50 microseconds of one worker's time).
constexpr long long kSplitSamples = 131072;

template <int C>
ZorvStatus taperOnePass(const ZorvImage& src, ZorvImage& dst, Zorv32u taperLeft, Zorv32u taperRight,
                        Zorv32u taperTop, Zorv32u taperBottom, zorvStream_t stream) {
    using Op = zorv::taperDevice::TaperBlockOp<C>;
    const int w = src.width(), h = src.height();
    std::size_t scratchBytes = 0;
    Zorv64f means[C];
    const ZorvStatus st = __zorvReduceCall<Zorv64f>(
        [&](int* bytes) {
            if (zorv::rt::reduceScratchBytes<Op>(w, h, &scratchBytes) != zorv::rt::Error::Success ||
                scratchBytes > static_cast<std::size_t>(INT_MAX))
                return zorv::prims::kSizeError;
            *bytes = static_cast<int>(scratchBytes);
            return zorv::prims::kSuccess;
        },
        [&](Zorv8u* scratch, Zorv64f* result, Zorv64f*) {
            const Op op{src.ptr<Zorv8u>(), src.pitch(),
                        dst.ptr<Zorv8u>() + static_cast<long long>(taperTop) * dst.pitch() + C * static_cast<long long>(taperLeft),
                        dst.pitch(), static_cast<long long>(w) * h, result};
            return zorv::rt::reduce(op, w, h, scratch, scratchBytes, nullptr) == zorv::rt::Error::Success
                       ? zorv::prims::kSuccess
                       : zorv::prims::kCudaKernelExecutionError;
        },
        C, 1, means, static_cast<Zorv64f*>(nullptr), ZorvStatsErrors{ZORV_INTERNAL_CALL_ERROR, ZORV_INTERNAL_CALL_ERROR},
        false, nullptr);
    zorv::prims::setStream(nullptr);
    if (st != ZORV_SUCCESS) return st;
    // The frame: one launch, or, when the rows above or below the block
    // hold so many samples that the worker given them would finish long
    // after the others (each launch spreads its rows evenly, and those rows
    // are whole rows of the frame), three: the rows above, beside and below
    // the block.  Each is the frame of a view of some of the destination's
    // rows with margins that make its sides those of the whole frame: the
    // top view ends with the block's first row and has no bottom margin,
    // the bottom view starts with the block's last row and has no top
    // margin, the middle view has neither; the border rows the views share
    // are written twice with the same values.
    const int W = dst.width(), H = dst.height();
    const int T = static_cast<int>(taperTop), B = static_cast<int>(taperBottom);
    const bool split = static_cast<long long>(T > B ? T : B) * W * C >= kSplitSamples;
    struct View {
        int first, rows;
        short top, bottom;
    };
    const View whole[1] = {{0, H, static_cast<short>(T), static_cast<short>(B)}};
    const View views[3] = {{0, T > 0 ? T + 1 : 0, static_cast<short>(T), 0},
                           {T, H - T - B, 0, 0},
                           {H - B - 1, B > 0 ? B + 1 : 0, 0, static_cast<short>(B)}};
    const dim3 block(16, 16);
    const View* first = split ? views : whole;
    const int count = split ? 3 : 1;
    for (const View* v = first; v != first + count; ++v) {
        if (v->rows == 0) continue;
        zorv::taperDevice::TaperFrame<C> frame{dst.ptr<Zorv8u>() + static_cast<long long>(v->first) * dst.pitch(),
                                              W, v->rows, dst.pitch(), static_cast<short>(taperLeft),
                                              static_cast<short>(taperRight), v->top, v->bottom, {}};
        for (int c = 0; c < C; ++c) frame.mean[c] = means[c];
        const ZorvStatus launched = __zorvLaunch(__zorvGetGrid(W, v->rows, block), block, stream, frame);
        if (launched != ZORV_SUCCESS) return launched;
    }
    return ZORV_SUCCESS;
}

}  // namespace
#endif

namespace zorv {
namespace geometryTransforms {

ZorvStatus taper(const ZorvImage& src, ZorvImage& dst, Zorv32u taperLeft, Zorv32u taperRight, Zorv32u taperTop,
                 Zorv32u taperBottom, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (&dst == &src) return ZORV_INPLACE_OP_NOT_SUPPORTED;
    const zorvStream_t s = __zorvStream(stream);
    int w = 0, h = 0;
    if (!marginsFit(taperLeft, taperRight, taperTop, taperBottom) ||
        !enlarged(src.width(), src.height(), taperLeft, taperRight, taperTop, taperBottom, &w, &h))
        return ZORV_INVALID_ARG_ERROR;
    if (!dst.isInitialized()) {
        dst.create(w, h, src.type());
    } else if (dst.channels() != src.channels() || dst.depth() != src.depth() || dst.width() != w ||
               dst.height() != h) {
        return ZORV_NOT_SUPPORTED_MODE_ERROR;
    }
    // Also how a destination that could not be created shows: it has no channels.
    if (dst.channels() != src.channels()) return ZORV_NOT_SUPPORTED_MODE_ERROR;

#if defined(ZORV_BACKEND_CPU)
    // The CPU backend takes the means and copies the block in one pass, and
    // tapers three interleaved channels at once in place of the planes
    // (channel c toward means[c], as the planes and their merge give when
    // both images order their channels alike).
    // (A frame too tall for one launch of the frame kernel takes the
    // documented road, which reports the refused launch.)
    if (zorv::rt::cpu::specialisedKernels() &&
        __zorvGetGrid(w, h, dim3(16, 16)).y <= zorv::rt::kMaxGridDimY) {
        const ZorvChannelSeq seq = src.channelSeq();
        if (src.type() == ZORV_8UC1)
            return taperOnePass<1>(src, dst, taperLeft, taperRight, taperTop, taperBottom, s);
        if (src.type() == ZORV_8UC3 && dst.channelSeq() == seq &&
            (seq == ZORV_CHANNEL_SEQ_RGB || seq == ZORV_CHANNEL_SEQ_BGR))
            return taperOnePass<3>(src, dst, taperLeft, taperRight, taperTop, taperBottom, s);
    }
#endif

    ZorvScalar means;
    ZorvStatus st = zorv::imageStatistics::mean(src, means, ZorvStream(false));
    if (st != ZORV_SUCCESS) return st;

    if (src.type() == ZORV_8UC1)
        return zorv_taper_8uC1(src.ptr<Zorv8u>(), src.width(), src.height(), src.pitch(), dst.ptr<Zorv8u>(),
                               dst.width(), dst.height(), dst.pitch(), taperLeft, taperRight, taperTop, taperBottom,
                               means[0], s);
    if (src.type() != ZORV_8UC3) return ZORV_TYPE_NOT_SUPPORTED_ERROR;

    // Planes and their enlarged copies; released on return, after the merge.
    ZorvImage r, g, b, ro, go, bo;
    st = zorv::colorOperations::channelSplit(src, r, g, b, ZorvStream(false));
    if (st != ZORV_SUCCESS) return st;
    ZorvImage* planes[3] = {&ro, &go, &bo};
    for (ZorvImage* p : planes) {
        st = p->create(r.width() + static_cast<int>(taperLeft + taperRight),
                       r.height() + static_cast<int>(taperTop + taperBottom), r.type());
        if (st != ZORV_SUCCESS) return st;
    }
    // Each plane fades toward the mean of the interleaved channel it came
    // from: red is channel 0 of an RGB image and channel 2 of a BGR one.
    const bool rgb = src.channelSeq() == ZORV_CHANNEL_SEQ_RGB;
    const Zorv64f redMean = means[rgb ? 0 : 2], greenMean = means[1], blueMean = means[rgb ? 2 : 0];
    const struct {
        const ZorvImage& in;
        ZorvImage& out;
        Zorv64f mean;
    } steps[3] = {{r, ro, redMean}, {b, bo, blueMean}, {g, go, greenMean}};
    for (const auto& p : steps) {
        st = zorv_taper_8uC1(p.in.ptr<Zorv8u>(), p.in.width(), p.in.height(), p.in.pitch(), p.out.ptr<Zorv8u>(),
                             p.out.width(), p.out.height(), p.out.pitch(), taperLeft, taperRight, taperTop,
                             taperBottom, p.mean, s);
        if (st != ZORV_SUCCESS) return st;
    }
    return zorv::colorOperations::channelMerge(ro, go, bo, dst, ZorvStream(false));
}

}  // namespace geometryTransforms
}  // namespace zorv
