// Extraction of one channel of a 3- or 4-channel image.
#include <type_traits>

#include "zorvde.h"
#include "zorvInternals.h"
#include "channelRows_cpu.h"

// dst(x, y) = channel `channel` of src(x, y); pitches in elements.
template <typename T, int channels>
struct kernel_get_channel {
    const T* src;
    T* dst;
    int width, height, spitch, dpitch, channel;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        dst[static_cast<long long>(y) * dpitch + x] = src[static_cast<long long>(y) * spitch + x * channels + channel];
    }
#if !defined(__CUDACC__)
    // 8-bit three-channel rows: whole blocks of 64 pixels by byte permutes
    // where the processor has AVX-512 VBMI (channelRows_cpu.h), the rest
    // through the pixel loop the launcher would run.
    template <typename U = T, typename = std::enable_if_t<std::is_same<U, unsigned char>::value && channels == 3>>
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        const bool permutes = zorv::dataExchange::cpu::channelPermutes();
        ZorvThread t{};
        for (int y = y0; y < y1; ++y) {
            if (y >= height) break;   // never taken; lets the kernel's own test fold away
            int x = 0;
            if (permutes)
                x = zorv::dataExchange::cpu::channelBytes64(src + static_cast<long long>(y) * spitch,
                                                            dst + static_cast<long long>(y) * dpitch, channel, width);
            t.gy = y;
            for (; x < width; ++x) {
                t.gx = x;
                (*this)(t);
            }
        }
    }
#endif
};

namespace {

template <typename T, int channels>
ZorvStatus launchGetChannel(const ZorvImage& src, ZorvImage& dst, int channel, zorvStream_t stream) {
    const dim3 block(16, 16);
    const dim3 grid = __zorvGetGrid(src.width(), src.height(), block);
    kernel_get_channel<T, channels> k;
    k.src = src.ptr<T>();
    k.dst = dst.ptr<T>();
    k.width = src.width();
    k.height = src.height();
    k.spitch = src.pitch() / static_cast<int>(sizeof(T));
    k.dpitch = dst.pitch() / static_cast<int>(sizeof(T));
    k.channel = channel;
    return __zorvLaunch(grid, block, stream, k);
}

}  // namespace

namespace zorv {
namespace dataExchange {

ZorvStatus getChannel(const ZorvImage& src, ZorvImage& dst, const int channel, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const zorvStream_t s = __zorvStream(stream);
    if (channel < 0 || channel >= src.channels()) return ZORV_INVALID_ARG_ERROR;
    if (!dst.isInitialized()) {
        const ZorvStatus st = dst.create(src.width(), src.height(), src.isSigned() ? -src.depth() : src.depth(), 1);
        if (st != ZORV_SUCCESS) return st;
    } else {
        if (dst.channels() != 1) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
        if (dst.depth() != src.depth() || dst.width() != src.width() || dst.height() != src.height())
            return ZORV_NOT_SUPPORTED_MODE_ERROR;
    }
    switch (src.type()) {
        case ZORV_8UC3: return launchGetChannel<unsigned char, 3>(src, dst, channel, s);
        case ZORV_16UC3: return launchGetChannel<unsigned short, 3>(src, dst, channel, s);
        case ZORV_32FC3: return launchGetChannel<float, 3>(src, dst, channel, s);
        case ZORV_8UC4: return launchGetChannel<unsigned char, 4>(src, dst, channel, s);
        case ZORV_16UC4: return launchGetChannel<unsigned short, 4>(src, dst, channel, s);
        case ZORV_32FC4: return launchGetChannel<float, 4>(src, dst, channel, s);
        default: return ZORV_TYPE_NOT_SUPPORTED_ERROR;
    }
}

}  // namespace dataExchange
}  // namespace zorv
