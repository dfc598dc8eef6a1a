// Histograms of 8-bit images and histogram equalisation: the counting
// kernel (shared by both), zorv::imageStatistics::calcHist, and the table
// and remapping kernels of zorv::colorOperations::histEq.
#include "pointRows_cpu.h"
#include "zorvInternals.h"
#include "zorvco.h"
#include "zorvis.h"

// Counts the samples of a width x height image (row pitch `pitch` bytes,
// `channels` interleaved samples) into channels x 256 counters at
// `histogram`, which it does not clear.  Launched with blocks of exactly
// 16 x 16 threads, one per bin: each block counts in shared memory first
// and then adds its non-zero counters to the global ones.
template <int channels>
struct kernel_getHist {
    Zorv8u* src;
    Zorv32u* histogram;
    Zorv32s width, height, pitch;

    struct Shared {
        Zorv32u counts[channels * 256];
    };
    static constexpr int phases = 3;

    ZORV_HD void phase(int p, const ZorvThread& t, Shared& sh) const {
        const int bin = static_cast<int>(t.threadIdx.y * 16 + t.threadIdx.x);
        if (p == 0) {
            for (int c = 0; c < channels; ++c) sh.counts[c * 256 + bin] = 0;
        } else if (p == 1) {
            const int x = t.x(), y = t.y();
            if (x >= width || y >= height) return;
            const Zorv8u* px = src + static_cast<long long>(y) * pitch + x * channels;
            for (int c = 0; c < channels; ++c) zorv::dm::atomicAdd(&sh.counts[c * 256 + px[c]], 1u);
        } else {
            for (int c = 0; c < channels; ++c) {
                const Zorv32u n = sh.counts[c * 256 + bin];
                if (n != 0) zorv::dm::atomicAdd(&histogram[c * 256 + bin], n);
            }
        }
    }

#if !defined(__CUDACC__)
    // CPU body: the samples of rows [y0, y1) are counted in private counters
    // and each non-zero count is added to the global counter once, as a
    // block adds its shared counts; the sums are the same (unsigned, modulo
    // 2^32) in any order.  One channel keeps four interleaved sets of
    // counters so that runs of equal samples do not wait on one counter.
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        constexpr int sets = channels == 1 ? 4 : 1;
        Zorv32u counts[sets][channels * 256] = {};
        const int w = width;
        for (int y = y0; y < y1; ++y) {
            const Zorv8u* row = src + static_cast<long long>(y) * pitch;
            if constexpr (channels == 1) {
                int x = 0;
                for (; x + 4 <= w; x += 4) {
                    ++counts[0][row[x]];
                    ++counts[1][row[x + 1]];
                    ++counts[2][row[x + 2]];
                    ++counts[3][row[x + 3]];
                }
                for (; x < w; ++x) ++counts[0][row[x]];
            } else {
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < channels; ++c) ++counts[0][c * 256 + row[x * channels + c]];
            }
        }
        for (int i = 0; i < channels * 256; ++i) {
            Zorv32u n = 0;
            for (int s = 0; s < sets; ++s) n += counts[s][i];
            if (n != 0) zorv::dm::atomicAdd(&histogram[i], n);
        }
    }
#endif
};

template struct kernel_getHist<1>;
template struct kernel_getHist<3>;

ZorvStatus zorv_get_hist_8u(Zorv8u* src, ZorvHistogram& hist, const int width, const int height, const int pitch,
                            const int channels, zorvStream_t stream) {
    if (channels != 1 && channels != 3) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
    const ZorvPointerType loc = hist.location();
    // Counters we do not have are never written: an empty histogram, or one
    // with fewer than 256 counters per channel, is refused.
    if (!hist.isInitialized() || !hist.hist() || loc == ZORV_PTR_NONE) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    if (hist.binCount() < 256 * channels) return ZORV_NOT_SUPPORTED_MODE_ERROR;

    const bool onDevice = loc == ZORV_PTR_DEVICE;
    ZorvDeviceBuffer temp;
    Zorv32u* counters = hist.hist();
    if (!onDevice) {
        const std::size_t bytes = static_cast<std::size_t>(hist.binCount()) * sizeof(Zorv32u);
        if (!temp.alloc(bytes)) return ZORV_MEM_ALLOC_ERR;
        if (zorv::rt::memsetAsync(temp.get(), 0, bytes, stream) != zorv::rt::Error::Success) return ZORV_MEMSET_ERR;
        counters = temp.as<Zorv32u>();
    }

    const dim3 block(16, 16);
    const dim3 grid = __zorvGetGrid(width, height, block);
    const ZorvStatus launched =
        channels == 1 ? __zorvLaunch(grid, block, stream, kernel_getHist<1>{src, counters, width, height, pitch})
                      : __zorvLaunch(grid, block, stream, kernel_getHist<3>{src, counters, width, height, pitch});
    if (launched != ZORV_SUCCESS || onDevice) return launched;

    // Host histograms: fresh counts over the first channels x 256 counters.
    const std::size_t countBytes = static_cast<std::size_t>(channels) * 256 * sizeof(Zorv32u);
    if (zorv::rt::memcpyAsync(hist.hist(), temp.get(), countBytes, zorv::rt::CopyKind::DeviceToHost, stream) !=
        zorv::rt::Error::Success)
        return ZORV_MEMCPY_D2H_ERROR;
    zorv::rt::streamSynchronize(stream);   // the counts are in the histogram from here on
    return temp.free() ? ZORV_SUCCESS : ZORV_MEMFREE_ERR;
}

namespace zorv {
namespace imageStatistics {

ZorvStatus calcHist(const ZorvImage& src, ZorvHistogram& hist, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (src.depth() != 8) return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    if (!hist.isInitialized()) hist.create(src.type(), ZORV_PTR_HOST);   // a type without bins stays empty
    if (hist.binCount() != 256 && hist.binCount() != 768) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    const zorvStream_t s = __zorvStream(stream);
    return zorv_get_hist_8u(src.ptr<Zorv8u>(), hist, src.width(), src.height(), src.pitch(), src.channels(), s);
}

}  // namespace imageStatistics
}  // namespace zorv

// ---------------------------------------------------------------- equalisation

// The equalisation table, built by one block of 256 threads: thread t takes
// p_t = counts[t] x scale, then the inclusive prefix c_t = p_0 + ... + p_t in
// increasing index order, and stores 255 x c_t rounded half away from zero.
struct kernel_equalize {
    Zorv32u* counts;
    Zorv8u* table;
    float scale;

    struct Shared {
        float p[256];
    };
    static constexpr int phases = 2;

    ZORV_HD void phase(int ph, const ZorvThread& t, Shared& sh) const {
        const int i = t.localId();
        if (i >= 256) return;
        if (ph == 0) {
            sh.p[i] = static_cast<float>(counts[i]) * scale;
            return;
        }
        float c = 0.0f;
        for (int k = 0; k <= i; ++k) c += sh.p[k];
        float v = 255.0f * c;
        float r = zorv::dm::floor(v);
        if (v - r >= 0.5f) r += 1.0f;
        r = r > 255.0f ? 255.0f : (r < 0.0f ? 0.0f : r);
        table[i] = static_cast<Zorv8u>(static_cast<int>(r));
    }
};

// dst = equalizedHist[src] per pixel.  `equalizedHist` is the device table
// that kernel_equalize wrote earlier on the same stream.  Element pitches of
// each image.
struct kernel_remap {
    Zorv8u* src;
    Zorv8u* dst;
    Zorv32s width, height, pitch;
    const Zorv8u* equalizedHist;
    Zorv32s dstPitch;
    ZORV_PIXEL_KERNEL;

    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        dst[static_cast<long long>(y) * dstPitch + x] = equalizedHist[src[static_cast<long long>(y) * pitch + x]];
    }
#if !defined(__CUDACC__)
    // Rows through the table (pointRows_cpu.h).
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        zorv::color::cpu::tableRows<1>(src, pitch, dst, dstPitch, width, y0, y1,
                                       reinterpret_cast<const Zorv8u(*)[256]>(equalizedHist));
    }
#endif
};

namespace {

// Count, build the table, remap; returns once the work is complete (the
// temporaries' release waits for the device).
ZorvStatus histEqImpl(Zorv8u* src, Zorv8u* dst, int width, int height, int srcPitch, int dstPitch,
                      zorvStream_t stream) {
    ZorvHistogram hist(ZORV_8UC1, ZORV_PTR_DEVICE);
    if (!hist.isInitialized()) return ZORV_MEM_ALLOC_ERR;
    ZorvDeviceBuffer dev_equalized_hist;
    if (!dev_equalized_hist.alloc(256)) return ZORV_MEM_ALLOC_ERR;
    Zorv8u* table = dev_equalized_hist.as<Zorv8u>();

    const dim3 block(16, 16);
    const dim3 grid = __zorvGetGrid(width, height, block);
    __zorvLaunch(grid, block, stream, kernel_getHist<1>{src, hist.hist(), width, height, srcPitch});
    const long long pixels = static_cast<long long>(width) * height;
    const float scale = 1.0f / static_cast<float>(pixels);
    __zorvLaunch(dim3(1, 1), dim3(256, 1), stream, kernel_equalize{hist.hist(), table, scale});
    __zorvLaunch(grid, block, stream, kernel_remap{src, dst, width, height, srcPitch, table, dstPitch});
    // The table must outlive the remap: wait for the stream before the
    // temporaries go.
    zorv::rt::streamSynchronize(stream);
    return ZORV_SUCCESS;
}

}  // namespace

ZorvStatus zorv_histEq_8u_C1(Zorv8u* src, Zorv8u* dst, Zorv32s width, Zorv32s height, Zorv32s pitch,
                             zorvStream_t stream) {
    return histEqImpl(src, dst, width, height, pitch, pitch, stream);
}

namespace zorv {
namespace colorOperations {

ZorvStatus histEq(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (src.type() != ZORV_8UC1) return ZORV_TYPE_NOT_SUPPORTED_ERROR;
    const zorvStream_t s = __zorvStream(stream);
    if (dst.isInitialized()) {
        if (dst.width() != src.width() || dst.height() != src.height() || dst.depth() != src.depth() ||
            dst.channels() != src.channels())
            return ZORV_NOT_SUPPORTED_MODE_ERROR;
    } else {
        const ZorvStatus st = dst.create(src.width(), src.height(), src.type());
        if (st != ZORV_SUCCESS) return st;
    }
    return histEqImpl(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), src.width(), src.height(), src.pitch(), dst.pitch(), s);
}

}  // namespace colorOperations
}  // namespace zorv
