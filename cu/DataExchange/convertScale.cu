// Conversion between pixel types with a scale and an offset.
#include "zorvde.h"
#include "zorvInternals.h"
#include "dataExchangeInternal.h"

#include <type_traits>

#if !defined(__CUDACC__)
#include "convertRows_cpu.h"
#endif

// dst = src * scale + offset per sample, in single precision; with saturate
// the result is clamped to [minVal, maxVal] and truncated toward zero (NaN
// gives 0), without it stored as it is.  Pitches in elements, each image its
// own.
template <typename T1, typename T2, int channels, bool saturate>
struct kernel_convert_scale {
    const T1* src;
    T2* dst;
    int width, height, srcPitch, dstPitch;
    float scale, offset;
    T2 minVal, maxVal;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const T1* s = src + static_cast<long long>(y) * srcPitch + x * channels;
        T2* d = dst + static_cast<long long>(y) * dstPitch + x * channels;
        for (int c = 0; c < channels; ++c) {
            const float v = static_cast<float>(s[c]) * scale + offset;
            if constexpr (saturate) {
                d[c] = zorv::dm::satCast<T2>(v, static_cast<float>(minVal), static_cast<float>(maxVal));
            } else {
                d[c] = static_cast<T2>(v);
            }
        }
    }
#if !defined(__CUDACC__)
    // 8-bit samples to floats: results larger than the caches hold by
    // streaming stores (convertRows_cpu.h), others through the pixel loop
    // the launcher would run.
    template <typename U = T1, typename = std::enable_if_t<std::is_same<U, unsigned char>::value &&
                                                           std::is_same<T2, float>::value && !saturate>>
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        const bool streamed = zorv::dataExchange::cpu::streamedConversion(static_cast<long long>(width) * height *
                                                                          channels * static_cast<long long>(sizeof(T2)));
        if (streamed) {
            for (int y = y0; y < y1; ++y)
                zorv::dataExchange::cpu::streamFloatRow(src + static_cast<long long>(y) * srcPitch,
                                                        dst + static_cast<long long>(y) * dstPitch, scale, offset,
                                                        width * channels);
            zorv::dataExchange::cpu::streamedRowsWritten();
            return;
        }
        ZorvThread t{};
        for (int y = y0; y < y1; ++y) {
            if (y >= height) break;   // never taken; lets the kernel's own test fold away
            t.gy = y;
            for (int x = 0; x < width; ++x) {
                t.gx = x;
                (*this)(t);
            }
        }
    }
#endif
};

namespace {

template <typename T1, typename T2, int channels, bool saturate>
ZorvStatus launchConvert(const ZorvImage& src, ZorvImage& dst, float scale, float offset, T2 minVal, T2 maxVal,
                         zorvStream_t stream) {
    const dim3 block(16, 16);
    const dim3 grid = __zorvGetGrid(src.width(), src.height(), block);
    kernel_convert_scale<T1, T2, channels, saturate> k;
    k.src = src.ptr<T1>();
    k.dst = dst.ptr<T2>();
    k.width = src.width();
    k.height = src.height();
    k.srcPitch = src.pitch() / static_cast<int>(sizeof(T1));
    k.dstPitch = dst.pitch() / static_cast<int>(sizeof(T2));
    k.scale = scale;
    k.offset = offset;
    k.minVal = minVal;
    k.maxVal = maxVal;
    return __zorvLaunch(grid, block, stream, k);
}

typedef ZorvStatus (*ConvertFn)(const ZorvImage&, ZorvImage&, float, float, zorvStream_t);

template <typename T1, typename T2, int channels, bool saturate, long long lo, long long hi>
ZorvStatus convertRow(const ZorvImage& src, ZorvImage& dst, float scale, float offset, zorvStream_t stream) {
    return launchConvert<T1, T2, channels, saturate>(src, dst, scale, offset, static_cast<T2>(lo),
                                                     static_cast<T2>(hi), stream);
}

struct ConvertRow {
    ZorvType src, dst;
    ConvertFn fn;
};

// The supported pairs, walked in this order.
const ConvertRow kConvertRows[] = {
    {ZORV_8UC1, ZORV_8UC1, &convertRow<unsigned char, unsigned char, 1, true, 0, 255>},
    {ZORV_8UC3, ZORV_8UC3, &convertRow<unsigned char, unsigned char, 3, true, 0, 255>},
    {ZORV_16UC1, ZORV_16UC1, &convertRow<unsigned short, unsigned short, 1, true, 0, 65535>},
    {ZORV_16UC3, ZORV_16UC3, &convertRow<unsigned short, unsigned short, 3, true, 0, 65535>},
    {ZORV_32FC1, ZORV_32FC1, &convertRow<float, float, 1, false, 0, 0>},
    {ZORV_32FC3, ZORV_32FC3, &convertRow<float, float, 3, false, 0, 0>},
    {ZORV_8UC1, ZORV_32FC1, &convertRow<unsigned char, float, 1, false, 0, 0>},
    {ZORV_8UC3, ZORV_32FC3, &convertRow<unsigned char, float, 3, false, 0, 0>},
    {ZORV_16UC1, ZORV_32FC1, &convertRow<unsigned short, float, 1, false, 0, 0>},
    {ZORV_16UC3, ZORV_32FC3, &convertRow<unsigned short, float, 3, false, 0, 0>},
    {ZORV_8UC1, ZORV_16UC1, &convertRow<unsigned char, unsigned short, 1, true, 0, 65535>},
    {ZORV_8UC3, ZORV_16UC3, &convertRow<unsigned char, unsigned short, 3, true, 0, 65535>},
    {ZORV_32FC1, ZORV_8UC1, &convertRow<float, unsigned char, 1, true, 0, 255>},
    {ZORV_32FC3, ZORV_8UC3, &convertRow<float, unsigned char, 3, true, 0, 255>},
    {ZORV_32FC1, ZORV_16UC1, &convertRow<float, unsigned short, 1, true, 0, 65535>},
    {ZORV_32FC3, ZORV_16UC3, &convertRow<float, unsigned short, 3, true, 0, 65535>},
    {ZORV_16UC1, ZORV_8UC1, &convertRow<unsigned short, unsigned char, 1, true, 0, 255>},
    {ZORV_16UC3, ZORV_8UC3, &convertRow<unsigned short, unsigned char, 3, true, 0, 255>},
};

const ConvertRow* findRow(ZorvType src, ZorvType dst) {
    for (const ConvertRow& r : kConvertRows)
        if (r.src == src && r.dst == dst) return &r;
    return nullptr;
}

}  // namespace

bool __zorvConvertScaleSupported(ZorvType src, ZorvType dst) { return findRow(src, dst) != nullptr; }

namespace zorv {
namespace dataExchange {

ZorvStatus convertScale(const ZorvImage& src, ZorvImage& dst, const Zorv32f scale, const Zorv32f offset,
                        const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const zorvStream_t s = __zorvStream(stream);
    if (dst.isInitialized()) {
        if (dst.width() != src.width() || dst.height() != src.height() || dst.channels() != src.channels())
            return ZORV_NOT_SUPPORTED_MODE_ERROR;
    } else {
        // A failed creation leaves dst without a type, which no row matches.
        dst.create(src.width(), src.height(), src.type());
    }
    const ConvertRow* row = findRow(src.type(), dst.type());
    if (!row) return ZORV_TYPE_NOT_SUPPORTED_ERROR;
    return row->fn(src, dst, scale, offset, s);
}

}  // namespace dataExchange
}  // namespace zorv
