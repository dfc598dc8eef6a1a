// Constant borders around 8- and 16-bit images.
#include <climits>

#include "zorvde.h"
#include "zorvInternals.h"

// Over the whole padded image (width x height), writes the border value into
// every pixel of the top or bottom rows or the left or right columns of the
// given widths; the interior keeps what the copy put there.  Pitch in
// elements.
template <typename T>
struct kernel_pad_C1 {
    T* pDst;
    int width, height, pitch, top, bottom, left, right;
    T value;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        if (y < top || y >= height - bottom || x < left || x >= width - right)
            pDst[static_cast<long long>(y) * pitch + x] = value;
    }
};

template <typename T>
struct kernel_pad_C3 {
    T* pDst;
    int width, height, pitch, top, bottom, left, right;
    T valueR, valueG, valueB;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        if (y < top || y >= height - bottom || x < left || x >= width - right) {
            T* p = pDst + static_cast<long long>(y) * pitch + 3 * x;
            p[0] = valueR;
            p[1] = valueG;
            p[2] = valueB;
        }
    }
};

namespace {

template <typename T>
ZorvStatus pad(T* pSrc, T* pDst, int srcWidth, int srcHeight, int srcPitch, int dstPitch, int channels, int top,
               int bottom, int left, int right, const float* values, T maxValue, zorvStream_t stream) {
    if (!values) return ZORV_NULL_POINTER_ERROR;
    if (top < 0 || bottom < 0 || left < 0 || right < 0) return ZORV_INVALID_ARG_ERROR;
    const long long width = static_cast<long long>(srcWidth) + left + right;
    const long long height = static_cast<long long>(srcHeight) + top + bottom;
    if (width > INT_MAX || height > INT_MAX) return ZORV_INVALID_ARG_ERROR;
    // 1. The source into the destination at (left, top).
    const long long rowBytes = static_cast<long long>(srcWidth) * channels * static_cast<long long>(sizeof(T));
    T* at = reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(pDst) + static_cast<long long>(top) * dstPitch +
                                 static_cast<long long>(left) * channels * static_cast<long long>(sizeof(T)));
    if (zorv::rt::memcpy2DAsync(at, static_cast<std::size_t>(dstPitch), pSrc, static_cast<std::size_t>(srcPitch),
                                static_cast<std::size_t>(rowBytes), static_cast<std::size_t>(srcHeight),
                                zorv::rt::CopyKind::DeviceToDevice, stream) != zorv::rt::Error::Success)
        return ZORV_MEMCPY_D2D_ERROR;
    // 2. The border.
    const dim3 block(16, 16);
    const dim3 grid((static_cast<unsigned>(width) + 15) / 16, (static_cast<unsigned>(height) + 15) / 16);
    const int pitch = dstPitch / static_cast<int>(sizeof(T));
    if (channels == 1) {
        kernel_pad_C1<T> k{pDst, static_cast<int>(width), static_cast<int>(height), pitch, top, bottom, left, right,
                           __zorvSaturate<float, T>(values[0], 0, maxValue)};
        return __zorvLaunch(grid, block, stream, k);
    }
    if (channels == 3) {
        kernel_pad_C3<T> k{pDst,
                           static_cast<int>(width),
                           static_cast<int>(height),
                           pitch,
                           top,
                           bottom,
                           left,
                           right,
                           __zorvSaturate<float, T>(values[0], 0, maxValue),
                           __zorvSaturate<float, T>(values[1], 0, maxValue),
                           __zorvSaturate<float, T>(values[2], 0, maxValue)};
        return __zorvLaunch(grid, block, stream, k);
    }
    return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
}

}  // namespace

ZorvStatus zorv_pad_8u(unsigned char* pSrc, unsigned char* pDst, int srcWidth, int srcHeight, int srcPitch,
                       int dstPitch, int channels, int top, int bottom, int left, int right, const float* values,
                       zorvStream_t stream) {
    return pad<unsigned char>(pSrc, pDst, srcWidth, srcHeight, srcPitch, dstPitch, channels, top, bottom, left, right,
                              values, 255, stream);
}

ZorvStatus zorv_pad_16u(unsigned short* pSrc, unsigned short* pDst, int srcWidth, int srcHeight, int srcPitch,
                        int dstPitch, int channels, int top, int bottom, int left, int right, const float* values,
                        Zorv32s dataBits, zorvStream_t stream) {
    const int bits = dataBits < 0 ? 0 : (dataBits > 16 ? 16 : dataBits);
    const unsigned short maxValue = static_cast<unsigned short>((1u << bits) - 1u);
    return pad<unsigned short>(pSrc, pDst, srcWidth, srcHeight, srcPitch, dstPitch, channels, top, bottom, left,
                               right, values, maxValue, stream);
}

namespace zorv {
namespace dataExchange {

ZorvStatus padImage(const ZorvImage& src, ZorvImage& dst, const int top, const int bottom, const int left,
                    const int right, const Zorv32f* values, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const zorvStream_t s = __zorvStream(stream);
    if (!values) return ZORV_NULL_POINTER_ERROR;
    if (top < 0 || bottom < 0 || left < 0 || right < 0) return ZORV_INVALID_ARG_ERROR;
    const long long width = static_cast<long long>(left) + src.width() + right;
    const long long height = static_cast<long long>(top) + src.height() + bottom;
    if (width > INT_MAX || height > INT_MAX) return ZORV_INVALID_ARG_ERROR;
    if (dst.isInitialized()) {
        if (dst.width() != width || dst.height() != height) return ZORV_INVALID_ARG_ERROR;
        if (dst.channels() != src.channels() || dst.depth() != src.depth()) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    } else {
        const ZorvStatus st = dst.create(static_cast<int>(width), static_cast<int>(height),
                                         src.isSigned() ? -src.depth() : src.depth(), src.channels());
        if (st != ZORV_SUCCESS) return st;
    }
    switch (src.depth()) {
        case 8:
            return zorv_pad_8u(src.ptr<unsigned char>(), dst.ptr<unsigned char>(), src.width(), src.height(),
                               src.pitch(), dst.pitch(), src.channels(), top, bottom, left, right, values, s);
        case 16:
            return zorv_pad_16u(src.ptr<unsigned short>(), dst.ptr<unsigned short>(), src.width(), src.height(),
                                src.pitch(), dst.pitch(), src.channels(), top, bottom, left, right, values,
                                src.dataBits(), s);
        default: return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    }
}

}  // namespace dataExchange
}  // namespace zorv
