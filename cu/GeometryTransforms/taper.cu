// Taper: an 8-bit image enlarged by a frame that fades from the image's
// border pixels toward the channel's mean.  The image is copied into the
// middle of the destination, then one kernel writes the frame in double
// precision.  Three-channel images are split into planes, each plane is
// tapered toward its channel's mean, and the planes are merged back.
#include <climits>
#include <vector>

#include "zorvgt.h"
#include "zorvco.h"
#include "zorvis.h"
#include "zorvInternals.h"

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
    // The frame only, row by row: the block is skipped rather than tested
    // pixel by pixel, sqrt(d^2 / K) is taken once per distance d, and where
    // a stretch of a row has one distance (the top and bottom sides) its
    // values come from a table over the 256 border values.  Each value is
    // the generic pixel's formula for the same border value and distance.
    void cpuRows(int y0, int y1) const {
        const unsigned int W = static_cast<unsigned int>(width), H = static_cast<unsigned int>(height);
        const unsigned int L = static_cast<unsigned short>(left), R = static_cast<unsigned short>(right);
        const unsigned int T = static_cast<unsigned short>(top), B = static_cast<unsigned short>(bottom);
        const unsigned int xr = W - R, yb = H - B;
        const double K = halfSquared();
        unsigned int dmax = L > R ? L : R;
        if (T > dmax) dmax = T;
        if (B > dmax) dmax = B;
        std::vector<double> root(dmax + 1);
        for (unsigned int d = 1; d <= dmax; ++d) {
            const double d2 = static_cast<double>(d) * static_cast<double>(d);
            root[d] = d2 <= K ? zorv::dm::sqrtd(d2 / K) : 0.0;
        }
        const auto value = [&](unsigned char border, unsigned int d, int c) {
            const double e = static_cast<double>(border);
            const double d2 = static_cast<double>(d) * static_cast<double>(d);
            double v;
            if (d == 0)
                v = e;
            else if (d2 <= K)
                v = e - (e - mean[c]) * root[d];
            else
                v = mean[c];
            return static_cast<unsigned char>(static_cast<int>(v));
        };
        unsigned char table[C][256];
        const auto fill = [&](unsigned int d) {
            for (int c = 0; c < C; ++c)
                for (int v = 0; v < 256; ++v) table[c][v] = value(static_cast<unsigned char>(v), d, c);
        };
        for (unsigned int y = static_cast<unsigned int>(y0); y < static_cast<unsigned int>(y1); ++y) {
            unsigned char* row = dst + static_cast<long long>(y) * pitch;
            if (y < T) {
                // Left band (border pixel (L, T)), then the top side at distance T - y.
                const unsigned char* edge = dst + static_cast<long long>(T) * pitch;
                for (unsigned int x = 0; x < L; ++x)
                    for (int c = 0; c < C; ++c) row[x * C + c] = value(edge[L * C + c], L - x, c);
                fill(T - y);
                for (unsigned int x = L; x < xr; ++x)
                    for (int c = 0; c < C; ++c) row[x * C + c] = table[c][edge[x * C + c]];
                for (unsigned int x = xr; x < W; ++x)
                    for (int c = 0; c < C; ++c) row[x * C + c] = table[c][edge[(xr - 1) * C + c]];
            } else if (y >= yb) {
                // The bottom side at distance y - yb, then the right band (border pixel (xr - 1, yb - 1)).
                const unsigned char* edge = dst + static_cast<long long>(yb - 1) * pitch;
                fill(y - yb);
                for (unsigned int x = 0; x < L; ++x)
                    for (int c = 0; c < C; ++c) row[x * C + c] = table[c][edge[L * C + c]];
                for (unsigned int x = L; x < xr; ++x)
                    for (int c = 0; c < C; ++c) row[x * C + c] = table[c][edge[x * C + c]];
                for (unsigned int x = xr; x < W; ++x)
                    for (int c = 0; c < C; ++c) row[x * C + c] = value(edge[(xr - 1) * C + c], x - xr, c);
            } else {
                for (unsigned int x = 0; x < L; ++x)
                    for (int c = 0; c < C; ++c) row[x * C + c] = value(row[L * C + c], L - x, c);
                for (unsigned int x = xr; x < W; ++x)
                    for (int c = 0; c < C; ++c) row[x * C + c] = value(row[(xr - 1) * C + c], x - xr, c);
            }
        }
    }
#endif
};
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

    ZorvScalar means;
    ZorvStatus st = zorv::imageStatistics::mean(src, means, ZorvStream(false));
    if (st != ZORV_SUCCESS) return st;

    if (src.type() == ZORV_8UC1)
        return zorv_taper_8uC1(src.ptr<Zorv8u>(), src.width(), src.height(), src.pitch(), dst.ptr<Zorv8u>(),
                               dst.width(), dst.height(), dst.pitch(), taperLeft, taperRight, taperTop, taperBottom,
                               means[0], s);
    if (src.type() != ZORV_8UC3) return ZORV_TYPE_NOT_SUPPORTED_ERROR;
#if defined(ZORV_BACKEND_CPU)
    // The CPU backend tapers the three interleaved channels in place of the
    // planes (channel c toward means[c], as the planes and their merge give
    // when both images order their channels alike), without the split, the
    // plane images and the merge.
    const ZorvChannelSeq seq = src.channelSeq();
    if (zorv::rt::cpu::specialisedKernels() && dst.channelSeq() == seq &&
        (seq == ZORV_CHANNEL_SEQ_RGB || seq == ZORV_CHANNEL_SEQ_BGR)) {
        Zorv8u* block = dst.ptr<Zorv8u>() + static_cast<long long>(taperTop) * dst.pitch() + 3LL * taperLeft;
        if (zorv::rt::memcpy2D(block, static_cast<std::size_t>(dst.pitch()), src.ptr(),
                               static_cast<std::size_t>(src.pitch()), 3 * static_cast<std::size_t>(src.width()),
                               static_cast<std::size_t>(src.height()),
                               zorv::rt::CopyKind::DeviceToDevice) != zorv::rt::Error::Success)
            return __zorvCopyStatus(zorv::rt::CopyKind::DeviceToDevice);
        if (zorv::rt::deviceSynchronize() != zorv::rt::Error::Success) return ZORV_INTERNAL_CALL_ERROR;
        const dim3 block16(16, 16);
        return __zorvLaunch(__zorvGetGrid(dst.width(), dst.height(), block16), block16, s,
                            zorv::taperDevice::TaperFrame<3>{dst.ptr<Zorv8u>(), dst.width(), dst.height(),
                                                              dst.pitch(), static_cast<short>(taperLeft),
                                                              static_cast<short>(taperRight),
                                                              static_cast<short>(taperTop),
                                                              static_cast<short>(taperBottom),
                                                              {means[0], means[1], means[2]}});
    }
#endif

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
