// Rank filters of 8-bit images with 1 or 3 channels: minimum and maximum
// over a window of any size inside a region, and the median and mode
// filters over square windows of 3, 5, 7 or 9 on the whole image.
//
// All four read through a clamped, point-sampled view (tex8u); a
// three-channel image is a view three times as wide, so the clamp acts on
// samples.  The minimum and maximum read a copy of the region, so their
// windows are clamped at the region's edges and the destination may be the
// source (the CPU rows read the region in the source itself when the
// destination lies apart from it: the same bytes).  The median and mode
// kernels run in 4 x 4 blocks, each thread sorting its windows in its own
// slice of the block's shared memory.
#include "zorvif.h"
#include "zorvInternals.h"
#include "filterInternal.h"
#include "rankRows_cpu.h"

#if !defined(__CUDACC__)
std::atomic<bool>& zorv::filtering::cpu::rankWide() {
    static std::atomic<bool> allowed{true};
    return allowed;
}
std::atomic<bool>& zorv::filtering::cpu::extremeHalvedLanes() {
    static std::atomic<bool> on{true};
    return on;
}
#endif

namespace {

using zorv::filtering::fetchClamped;
using zorv::filtering::fetchInside;
using zorv::rt::TexView2D;

// A coordinate brought to [-1, n]: every coordinate beyond an edge of an
// n-wide view reads that edge's sample, as the one just beyond it does.
ZORV_HD ZORV_INLINE long long toEdge(long long v, long long n) { return v < -1 ? -1 : (v > n ? n : v); }

// Minimum (isMax false, starting from `start` = 255) or maximum (isMax
// true, from 0) of channel c over the window of pixel (x, y) of the
// width x height view.  Samples beyond the view repeat its edge, and the
// extreme of repeated samples is that of one of them, so the window is first
// cut to one step beyond the view on each side: the same result, in time
// bounded by the view whatever the window's size.
template <int channels, bool isMax>
ZORV_HD ZORV_INLINE int windowExtreme(const TexView2D<unsigned char>& tex, int width, int height, int x, int y, int c,
                                      int fWidth, int fHeight, int anchorX, int anchorY, int start) {
    const long long x0 = static_cast<long long>(x) + anchorX, y0 = static_cast<long long>(y) + anchorY;
    int m = start;
    if (fWidth < 1 || fHeight < 1) return m;
    const long long u0 = toEdge(x0, width), u1 = toEdge(x0 + fWidth - 1, width);
    const long long r0 = toEdge(y0, height), r1 = toEdge(y0 + fHeight - 1, height);
    const bool inside = u0 >= 0 && u1 < width && r0 >= 0 && r1 < height;
    for (long long r = r0; r <= r1; ++r)
        for (long long u = u0; u <= u1; ++u) {
            const long long e = u * channels + c;
            const int v = inside ? fetchInside(tex, e, r) : fetchClamped(tex, e, r);
            if (isMax)
                m = v > m ? v : m;
            else
                m = v < m ? v : m;
        }
    return m;
}

}  // namespace

// Thread (x, y) of the region (width x height, relative to its origin): per
// channel, the minimum over the window of columns x + anchorX + i
// (i < fWidth) and rows y + anchorY + j (j < fHeight) of the region view
// `tex`, starting from maxVal, into row y, element x * channels + c of
// `out` (rows `pitch` elements apart).
template <typename T, int depth, int channels, int maxVal>
struct kernel_min_filter {
    T* out;
    int width, height, pitch, fWidth, fHeight, anchorX, anchorY;
    TexView2D<T> tex;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        T* o = out + static_cast<long long>(y) * pitch + static_cast<long long>(x) * channels;
        for (int c = 0; c < channels; ++c)
            o[c] = static_cast<T>(
                windowExtreme<channels, false>(tex, width, height, x, y, c, fWidth, fHeight, anchorX, anchorY, maxVal));
    }
#if !defined(__CUDACC__)
    // Separable on the CPU (rankRows_cpu.h); the generic windows otherwise.
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        if (zorv::filtering::cpu::extremeRows<channels, false>(tex, out, width, pitch, fWidth, fHeight, anchorX,
                                                             anchorY, maxVal, y0, y1))
            return;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < channels; ++c)
                    out[static_cast<long long>(y) * pitch + static_cast<long long>(x) * channels + c] =
                        static_cast<T>(windowExtreme<channels, false>(tex, width, height, x, y, c, fWidth, fHeight,
                                                                    anchorX, anchorY, maxVal));
    }
#endif
};

// As kernel_min_filter with the maximum, starting from minVal.
template <typename T, int depth, int channels, int minVal>
struct kernel_max_filter {
    T* out;
    int width, height, pitch, fWidth, fHeight, anchorX, anchorY;
    TexView2D<T> tex;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        T* o = out + static_cast<long long>(y) * pitch + static_cast<long long>(x) * channels;
        for (int c = 0; c < channels; ++c)
            o[c] = static_cast<T>(
                windowExtreme<channels, true>(tex, width, height, x, y, c, fWidth, fHeight, anchorX, anchorY, minVal));
    }
#if !defined(__CUDACC__)
    // Separable on the CPU (rankRows_cpu.h); the generic windows otherwise.
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        if (zorv::filtering::cpu::extremeRows<channels, true>(tex, out, width, pitch, fWidth, fHeight, anchorX,
                                                             anchorY, minVal, y0, y1))
            return;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < channels; ++c)
                    out[static_cast<long long>(y) * pitch + static_cast<long long>(x) * channels + c] =
                        static_cast<T>(windowExtreme<channels, true>(tex, width, height, x, y, c, fWidth, fHeight,
                                                                    anchorX, anchorY, minVal));
    }
#endif
};

template struct kernel_min_filter<unsigned char, 8, 1, 255>;
template struct kernel_min_filter<unsigned char, 8, 3, 255>;
template struct kernel_max_filter<unsigned char, 8, 1, 0>;
template struct kernel_max_filter<unsigned char, 8, 3, 0>;

namespace zorv {
namespace filtering {

// Which sample of a sorted window a square rank filter keeps.
enum class RankRule { RunLength, Middle };

// The k x k window of channel c centred on pixel (x, y), sorted ascending
// in place in w, and the sample the rule keeps:
//   RunLength: walking from the second sample on, a run of equal values
//     (counted from 1) becomes the result whenever it grows longer than
//     every earlier run (the best count starts at 0): the most frequent
//     value, the smallest among equally frequent ones, except that a
//     smallest value occurring once is never chosen;
//   Middle: the sample at (k * k - 1) / 2.
// Any correct sort gives the same ordered samples; insertion sort does it
// in about a quarter of a bubble sort's steps.
template <int channels, int k, RankRule rule, typename T>
ZORV_HD ZORV_INLINE T rankOfWindow(const TexView2D<T>& tex, int x, int y, int c, T* w) {
    constexpr int n = k * k, r = k / 2;
    int idx = 0;
    for (int j = 0; j < k; ++j)
        for (int i = 0; i < k; ++i)
            w[idx++] = fetchClamped(tex, static_cast<long long>(x - r + i) * channels + c,
                                    static_cast<long long>(y) - r + j);
    for (int i = 1; i < n; ++i) {
        const T v = w[i];
        int j = i - 1;
        while (j >= 0 && w[j] > v) {
            w[j + 1] = w[j];
            --j;
        }
        w[j + 1] = v;
    }
    if (rule == RankRule::Middle) return w[(n - 1) / 2];
    T result = w[0];
    int best = 0, run = 1;
    for (int i = 1; i < n; ++i) {
        run = w[i] == w[i - 1] ? run + 1 : 1;
        if (run > best) {
            best = run;
            result = w[i];
        }
    }
    return result;
}

// The per-pixel work of both square kernels: every channel of pixel (x, y)
// through the thread's slice of shared memory.
template <int channels, int k, RankRule rule, typename T, typename Shared>
ZORV_HD ZORV_INLINE void rankPixel(const TexView2D<T>& tex, T* dst, int width, int height, int pitch,
                                   const ZorvThread& t, Shared& sh) {
    const int x = t.x(), y = t.y();
    const int id = t.localId();
    if (x >= width || y >= height || id >= 16) return;
    T* w = sh.window[id];
    T* o = dst + static_cast<long long>(y) * pitch + static_cast<long long>(x) * channels;
    for (int c = 0; c < channels; ++c) o[c] = rankOfWindow<channels, k, rule>(tex, x, y, c, w + c * k * k);
}

}  // namespace filtering
}  // namespace zorv

// Thread (x, y) of a width x height image, in blocks of 4 x 4: per channel,
// the run-length rule over the sorted centred fWidth x fHeight window (see
// rankOfWindow) into row y, element x * channels + c of dst (rows `pitch`
// elements apart).  `src` is the source the view `tex` reads.  Each of the
// 16 threads owns channels x fWidth x fHeight bytes of shared memory.
template <typename T, int depth, int channels, int fWidth, int fHeight>
struct kernel_median_small_shared {
    static_assert(fWidth == fHeight, "square windows only");
    const T* src;   // not read: a documented parameter, kept in place; the samples come through `tex`
    T* dst;
    int width, height, pitch;
    TexView2D<T> tex;
    struct Shared {
        T window[16][channels * fWidth * fHeight];
    };
    static constexpr int phases = 1;
    ZORV_HD void phase(int, const ZorvThread& t, Shared& sh) const {
        zorv::filtering::rankPixel<channels, fWidth, zorv::filtering::RankRule::RunLength>(tex, dst, width, height,
                                                                                          pitch, t, sh);
    }
#if !defined(__CUDACC__)
    // Blocks of windows through a sorting network (rankRows_cpu.h).
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        T w[fWidth * fHeight];
        zorv::filtering::cpu::rankRows<channels, fWidth, false>(
            tex, dst, width, pitch, y0, y1, [&](int x, int y, int c) {
                return zorv::filtering::rankOfWindow<channels, fWidth, zorv::filtering::RankRule::RunLength>(tex, x, y, c, w);
            });
    }
#endif
};

// As kernel_median_small_shared with the middle rule: the sample at
// (fWidth * fHeight - 1) / 2 of the sorted window.
template <typename T, int depth, int channels, int fWidth, int fHeight>
struct kernel_mode_small_shared {
    static_assert(fWidth == fHeight, "square windows only");
    const T* src;   // not read: a documented parameter, kept in place; the samples come through `tex`
    T* dst;
    int width, height, pitch;
    TexView2D<T> tex;
    struct Shared {
        T window[16][channels * fWidth * fHeight];
    };
    static constexpr int phases = 1;
    ZORV_HD void phase(int, const ZorvThread& t, Shared& sh) const {
        zorv::filtering::rankPixel<channels, fWidth, zorv::filtering::RankRule::Middle>(tex, dst, width, height, pitch,
                                                                                       t, sh);
    }
#if !defined(__CUDACC__)
    // Blocks of windows through a sorting network (rankRows_cpu.h).
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        T w[fWidth * fHeight];
        zorv::filtering::cpu::rankRows<channels, fWidth, true>(
            tex, dst, width, pitch, y0, y1, [&](int x, int y, int c) {
                return zorv::filtering::rankOfWindow<channels, fWidth, zorv::filtering::RankRule::Middle>(tex, x, y, c, w);
            });
    }
#endif
};

#define ZORV_RANK_KERNEL_INSTANCES(ch, k)                                  \
    template struct kernel_median_small_shared<unsigned char, 8, ch, k, k>; \
    template struct kernel_mode_small_shared<unsigned char, 8, ch, k, k>;
ZORV_RANK_KERNEL_INSTANCES(1, 3)
ZORV_RANK_KERNEL_INSTANCES(1, 5)
ZORV_RANK_KERNEL_INSTANCES(1, 7)
ZORV_RANK_KERNEL_INSTANCES(1, 9)
ZORV_RANK_KERNEL_INSTANCES(3, 3)
ZORV_RANK_KERNEL_INSTANCES(3, 5)
ZORV_RANK_KERNEL_INSTANCES(3, 7)
ZORV_RANK_KERNEL_INSTANCES(3, 9)
#undef ZORV_RANK_KERNEL_INSTANCES

namespace {

// ---------------------------------------------------------------- minimum and maximum

// The window must have a column and a row (ZORV_INVALID_ARG_ERROR) and the
// region must be a non-empty part of the width x height image
// (ZORV_INVALID_ROI_ERROR).
ZorvStatus extremeArguments(const ZorvRect& roi, const ZorvSize& filterSize, long long width, long long height) {
    if (filterSize.width < 1 || filterSize.height < 1) return ZORV_INVALID_ARG_ERROR;
    const long long rx = roi.x, ry = roi.y, rw = roi.width, rh = roi.height;
    if (rx < 0 || ry < 0 || rw < 1 || rh < 1 || rx + rw > width || ry + rh > height) return ZORV_INVALID_ROI_ERROR;
    return ZORV_SUCCESS;
}

// The region filter with a pitch (bytes) per image, in the documented order
// of steps and statuses.  Waits for the device before it returns.
template <int channels, bool isMax>
ZorvStatus regionExtreme(const Zorv8u* input, long long inPitch, Zorv8u* output, long long outPitch, long long width,
                         long long height, const ZorvRect& roi, const ZorvSize& filterSize,
                         const ZorvPoint2D<int>& anchor, zorvStream_t stream) {
    const ZorvStatus checked = extremeArguments(roi, filterSize, width, height);
    if (checked != ZORV_SUCCESS) return checked;
    const long long rx = roi.x, ry = roi.y, rw = roi.width, rh = roi.height;
    const long long regionRow = rw * channels, imageRow = width * channels;

    // The region in a buffer of its own: windows are clamped to it, and the
    // destination may be the source.  The copy writes every sample the
    // kernel reads.
    zorv::filtering::PitchedBuffer region;
    TexView2D<unsigned char> tex;
    if (!region.allocScratch(regionRow, rh)) return ZORV_MEM_ALLOC_ERR;
    const Zorv8u* origin = input ? input + ry * inPitch + rx * channels : nullptr;
    if (zorv::rt::memcpy2DAsync(region.get(), static_cast<std::size_t>(region.pitch()), origin,
                                static_cast<std::size_t>(inPitch), static_cast<std::size_t>(regionRow),
                                static_cast<std::size_t>(rh), zorv::rt::CopyKind::DeviceToDevice,
                                stream) != zorv::rt::Error::Success)
        return ZORV_MEMCPY_D2A_ERROR;
    if (!zorv::filtering::bindView(tex, region.get(), regionRow, rh, region.pitch())) return ZORV_TEXTURE_BIND_ERROR;
#if !defined(__CUDACC__)
    // The CPU rows read the region where it lies in the source when the
    // destination does not overlap the source: nothing writes the source
    // before the kernel runs, so these are the copy's bytes, and the rows
    // do not fetch lines that the copy has just written on other cores
    // (at four threads that cost three times the filter itself).  The
    // generic kernel reads the copy.
    if (zorv::rt::cpu::specialisedKernels() && origin &&
        !zorv::filtering::overlaps(input, zorv::filtering::spanBytes(inPitch, imageRow, height), output,
                                   zorv::filtering::spanBytes(outPitch, imageRow, height)) &&
        !zorv::filtering::bindView(tex, origin, regionRow, rh, inPitch))
        return ZORV_TEXTURE_BIND_ERROR;
#endif
    // Every pixel outside the region keeps this copy of the source (a
    // region of the whole image leaves none).
    const bool whole = rx == 0 && ry == 0 && rw == width && rh == height;
    if (input != output && !whole &&
        zorv::rt::memcpy2DAsync(output, static_cast<std::size_t>(outPitch), input, static_cast<std::size_t>(inPitch),
                                static_cast<std::size_t>(imageRow), static_cast<std::size_t>(height),
                                zorv::rt::CopyKind::DeviceToDevice, stream) != zorv::rt::Error::Success)
        return ZORV_MEMCPY_ERROR;

    const dim3 block(16, 16);
    const dim3 grid = __zorvGetGrid(static_cast<int>(rw), static_cast<int>(rh), block);
    Zorv8u* out = output + ry * outPitch + rx * channels;
    const int pitch = static_cast<int>(outPitch);
    ZorvStatus launched;
    if (isMax)
        launched = __zorvLaunch(grid, block, stream,
                                kernel_max_filter<unsigned char, 8, channels, 0>{
                                    out, static_cast<int>(rw), static_cast<int>(rh), pitch, filterSize.width,
                                    filterSize.height, anchor.x, anchor.y, tex});
    else
        launched = __zorvLaunch(grid, block, stream,
                                kernel_min_filter<unsigned char, 8, channels, 255>{
                                    out, static_cast<int>(rw), static_cast<int>(rh), pitch, filterSize.width,
                                    filterSize.height, anchor.x, anchor.y, tex});
    // Freeing the region waits for the device: the result is complete here.
    if (!region.free()) return launched != ZORV_SUCCESS ? launched : ZORV_MEMFREE_ARRAY_ERR;
    return launched;
}

// ---------------------------------------------------------------- median and mode

template <int channels, zorv::filtering::RankRule rule, int k>
ZorvStatus launchRank(const Zorv8u* src, Zorv8u* dst, int width, int height, int pitch,
                      const TexView2D<unsigned char>& tex, zorvStream_t stream) {
    const dim3 block(4, 4);
    const dim3 grid = __zorvGetGrid(width, height, block);
    if (rule == zorv::filtering::RankRule::RunLength)
        return __zorvLaunch(grid, block, stream,
                            kernel_median_small_shared<unsigned char, 8, channels, k, k>{src, dst, width, height,
                                                                                         pitch, tex});
    return __zorvLaunch(grid, block, stream,
                        kernel_mode_small_shared<unsigned char, 8, channels, k, k>{src, dst, width, height, pitch, tex});
}

// A square rank filter with a pitch (bytes) per image; a source that
// overlaps the destination is read from a copy.
template <int channels, zorv::filtering::RankRule rule>
ZorvStatus squareRank(const Zorv8u* src, long long srcPitch, Zorv8u* dst, long long dstPitch, int width, int height,
                      const ZorvSize& filterSize, zorvStream_t stream) {
    TexView2D<unsigned char> tex;
    if (!zorv::filtering::bindView(tex, src, static_cast<long long>(width) * channels, height, srcPitch))
        return ZORV_TEXTURE_BIND_ERROR;
    const int k = filterSize.width;
    if (filterSize.height != k || (k != 3 && k != 5 && k != 7 && k != 9)) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    if (!dst) return ZORV_NULL_POINTER_ERROR;
    const long long row = static_cast<long long>(width) * channels;
    zorv::filtering::SourceCopy copy;
    if (zorv::filtering::overlaps(src, zorv::filtering::spanBytes(srcPitch, row, height), dst,
                                  zorv::filtering::spanBytes(dstPitch, row, height))) {
        const ZorvStatus st = copy.take(src, srcPitch, row, height, stream);
        if (st != ZORV_SUCCESS) return st;
        src = static_cast<const Zorv8u*>(copy.get());
        if (!zorv::filtering::bindView(tex, src, row, height, copy.pitch())) return ZORV_TEXTURE_BIND_ERROR;
    }
    const int pitch = static_cast<int>(dstPitch);
    switch (k) {
        case 3: return launchRank<channels, rule, 3>(src, dst, width, height, pitch, tex, stream);
        case 5: return launchRank<channels, rule, 5>(src, dst, width, height, pitch, tex, stream);
        case 7: return launchRank<channels, rule, 7>(src, dst, width, height, pitch, tex, stream);
        default: return launchRank<channels, rule, 9>(src, dst, width, height, pitch, tex, stream);
    }
}

}  // namespace

// ---------------------------------------------------------------- lower level

template <int channels>
ZorvStatus zorv_min_filter_8u_r(Zorv8u* input, Zorv8u* output, Zorv32u width, Zorv32u pitch, Zorv32u height,
                                ZorvRect roi, ZorvSize filterSize, ZorvPoint2D<int> anchor, zorvStream_t stream) {
    return regionExtreme<channels, false>(input, pitch, output, pitch, width, height, roi, filterSize, anchor, stream);
}
template <int channels>
ZorvStatus zorv_max_filter_8u_r(Zorv8u* input, Zorv8u* output, Zorv32u width, Zorv32u pitch, Zorv32u height,
                                ZorvRect roi, ZorvSize filterSize, ZorvPoint2D<int> anchor, zorvStream_t stream) {
    return regionExtreme<channels, true>(input, pitch, output, pitch, width, height, roi, filterSize, anchor, stream);
}
template <int channels>
ZorvStatus zorv_median_filter_8u(Zorv8u* src, Zorv8u* dst, int width, int height, int pitch,
                                 const ZorvSize& filterSize, zorvStream_t stream) {
    return squareRank<channels, zorv::filtering::RankRule::RunLength>(src, pitch, dst, pitch, width, height,
                                                                      filterSize, stream);
}
template <int channels>
ZorvStatus zorv_mode_filter_8u(Zorv8u* src, Zorv8u* dst, int width, int height, int pitch, const ZorvSize& filterSize,
                               zorvStream_t stream) {
    return squareRank<channels, zorv::filtering::RankRule::Middle>(src, pitch, dst, pitch, width, height, filterSize,
                                                                   stream);
}

#define ZORV_RANK_INSTANCES(ch)                                                                                     \
    template ZorvStatus zorv_min_filter_8u_r<ch>(Zorv8u*, Zorv8u*, Zorv32u, Zorv32u, Zorv32u, ZorvRect, ZorvSize,  \
                                                 ZorvPoint2D<int>, zorvStream_t);                                   \
    template ZorvStatus zorv_max_filter_8u_r<ch>(Zorv8u*, Zorv8u*, Zorv32u, Zorv32u, Zorv32u, ZorvRect, ZorvSize,  \
                                                 ZorvPoint2D<int>, zorvStream_t);                                   \
    template ZorvStatus zorv_median_filter_8u<ch>(Zorv8u*, Zorv8u*, int, int, int, const ZorvSize&, zorvStream_t); \
    template ZorvStatus zorv_mode_filter_8u<ch>(Zorv8u*, Zorv8u*, int, int, int, const ZorvSize&, zorvStream_t);
ZORV_RANK_INSTANCES(1)
ZORV_RANK_INSTANCES(3)
#undef ZORV_RANK_INSTANCES

// ---------------------------------------------------------------- public

namespace {

// An allocated destination must match the source's width, height, depth
// and channel count; an empty one is created with the source's size and
// type.
ZorvStatus prepareDestination(const ZorvImage& src, ZorvImage& dst) {
    if (dst.isInitialized())
        return dst.width() == src.width() && dst.height() == src.height() && dst.depth() == src.depth() &&
                       dst.channels() == src.channels()
                   ? ZORV_SUCCESS
                   : ZORV_NOT_SUPPORTED_MODE_ERROR;
    const ZorvStatus created = dst.create(src.size(), src.type());
    if (created != ZORV_SUCCESS) return created;
    return dst.isInitialized() ? ZORV_SUCCESS : ZORV_MEM_ALLOC_ERR;
}

// Each image is addressed with its own pitch: a destination created with a
// pitch of its own is served, never overrun.
template <bool isMax>
ZorvStatus extremeFilter(const ZorvImage& src, ZorvImage& dst, const ZorvRect& roi, const ZorvSize& filterSize,
                         const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    // Refused before the destination is created or written.
    const ZorvStatus checked = extremeArguments(roi, filterSize, src.width(), src.height());
    if (checked != ZORV_SUCCESS) return checked;
    const zorvStream_t s = __zorvStream(stream);
    const ZorvStatus st = prepareDestination(src, dst);
    if (st != ZORV_SUCCESS) return st;
    const ZorvPoint2D<int> anchor = __zorvDefaultAnchor(filterSize.width, filterSize.height);
    switch (src.type()) {
        case ZORV_8UC1:
            return regionExtreme<1, isMax>(src.ptr<Zorv8u>(), src.pitch(), dst.ptr<Zorv8u>(), dst.pitch(), src.width(),
                                           src.height(), roi, filterSize, anchor, s);
        case ZORV_8UC3:
            return regionExtreme<3, isMax>(src.ptr<Zorv8u>(), src.pitch(), dst.ptr<Zorv8u>(), dst.pitch(), src.width(),
                                           src.height(), roi, filterSize, anchor, s);
        default: return ZORV_NOT_SUPPORTED_MODE_ERROR;
    }
}

template <zorv::filtering::RankRule rule>
ZorvStatus rankFilter(const ZorvImage& src, ZorvImage& dst, const ZorvSize& filterSize, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const zorvStream_t s = __zorvStream(stream);
    const bool created = !dst.isInitialized();
    const ZorvStatus st = prepareDestination(src, dst);
    if (st != ZORV_SUCCESS) return st;
    if (created) dst.setChannelSequence(src.channelSeq());
    switch (src.type()) {
        case ZORV_8UC1:
            return squareRank<1, rule>(src.ptr<Zorv8u>(), src.pitch(), dst.ptr<Zorv8u>(), dst.pitch(), src.width(),
                                       src.height(), filterSize, s);
        case ZORV_8UC3:
            return squareRank<3, rule>(src.ptr<Zorv8u>(), src.pitch(), dst.ptr<Zorv8u>(), dst.pitch(), src.width(),
                                       src.height(), filterSize, s);
        default: return ZORV_TYPE_NOT_SUPPORTED_ERROR;
    }
}

}  // namespace

namespace zorv {
namespace imageFiltering {

ZorvStatus minFilter(const ZorvImage& src, ZorvImage& dst, const ZorvRect& roi, const ZorvSize& filterSize,
                     const ZorvStream& stream) {
    return extremeFilter<false>(src, dst, roi, filterSize, stream);
}

ZorvStatus maxFilter(const ZorvImage& src, ZorvImage& dst, const ZorvRect& roi, const ZorvSize& filterSize,
                     const ZorvStream& stream) {
    return extremeFilter<true>(src, dst, roi, filterSize, stream);
}

// The median filter keeps the most frequent value of each window and the
// mode filter its middle value (see zorvif.h).
ZorvStatus medianFilter(const ZorvImage& src, ZorvImage& dst, const ZorvRect&, const ZorvSize& filterSize,
                        const ZorvStream& stream) {
    return rankFilter<zorv::filtering::RankRule::RunLength>(src, dst, filterSize, stream);
}

ZorvStatus modeFilter(const ZorvImage& src, ZorvImage& dst, const ZorvRect&, const ZorvSize& filterSize,
                      const ZorvStream& stream) {
    return rankFilter<zorv::filtering::RankRule::Middle>(src, dst, filterSize, stream);
}

}  // namespace imageFiltering
}  // namespace zorv
