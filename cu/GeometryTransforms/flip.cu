// Flips: rows reversed, columns reversed, or both.
#include "zorvgt.h"
#include "zorvInternals.h"

namespace {

// Copies the channels of source pixel (x, y) to destination pixel (dx, dy).
template <typename T, int channels>
ZORV_HD ZORV_INLINE void movePixel(const T* src, T* dst, int x, int y, int dx, int dy, int pitch, int dstPitch) {
    const T* s = src + static_cast<long long>(y) * pitch + static_cast<long long>(x) * channels;
    T* d = dst + static_cast<long long>(dy) * dstPitch + static_cast<long long>(dx) * channels;
    for (int k = 0; k < channels; ++k) d[k] = s[k];
}

}  // namespace

// One thread per source pixel (x, y); every channel k of sample
// i = y * pitch + x * channels + k goes to its mirrored place.  `pitch`
// addresses the source and `dstPitch` the destination, both in elements
// (the exported lower-level functions pass one pitch for both).
template <typename T, int channels>
struct kernel_flipud {
    T* src;
    T* dst;
    int width, height, pitch, dstPitch;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        movePixel<T, channels>(src, dst, x, y, x, height - 1 - y, pitch, dstPitch);
    }
};

template <typename T, int channels>
struct kernel_fliplr {
    T* src;
    T* dst;
    int width, height, pitch, dstPitch;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        movePixel<T, channels>(src, dst, x, y, width - 1 - x, y, pitch, dstPitch);
    }
};

template <typename T, int channels>
struct kernel_flipboth {
    T* src;
    T* dst;
    int width, height, pitch, dstPitch;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        movePixel<T, channels>(src, dst, x, y, width - 1 - x, height - 1 - y, pitch, dstPitch);
    }
};

namespace {

// Pitches in bytes, each image its own.  The public operation calls this
// form for every type; the exported one-pitch functions below wrap it.
template <typename T, int channels>
ZorvStatus flip(T* src, T* dst, int width, int height, int srcPitch, int dstPitch, ZorvFlipType type,
                zorvStream_t stream) {
    const dim3 block(16, 16);
    const dim3 grid = __zorvGetGrid(width, height, block);
    const int sp = srcPitch / static_cast<int>(sizeof(T)), dp = dstPitch / static_cast<int>(sizeof(T));
    switch (type) {
        case ZORV_FLIP_UP_DOWN:
            return __zorvLaunch(grid, block, stream, kernel_flipud<T, channels>{src, dst, width, height, sp, dp});
        case ZORV_FLIP_LEFT_RIGHT:
            return __zorvLaunch(grid, block, stream, kernel_fliplr<T, channels>{src, dst, width, height, sp, dp});
        case ZORV_FLIP_BOTH_DIRECTIONS:
            return __zorvLaunch(grid, block, stream, kernel_flipboth<T, channels>{src, dst, width, height, sp, dp});
        default: return ZORV_NOT_SUPPORTED_MODE_ERROR;
    }
}

}  // namespace

template <int channels>
ZorvStatus zorv_flip_16u(Zorv16u* src, Zorv16u* dst, int width, int height, int pitch, ZorvFlipType type,
                         zorvStream_t stream) {
    return flip<Zorv16u, channels>(src, dst, width, height, pitch, pitch, type, stream);
}

template <int channels>
ZorvStatus zorv_flip_32f(Zorv32f* src, Zorv32f* dst, int width, int height, int pitch, ZorvFlipType type,
                         zorvStream_t stream) {
    return flip<Zorv32f, channels>(src, dst, width, height, pitch, pitch, type, stream);
}

template ZorvStatus zorv_flip_16u<1>(Zorv16u*, Zorv16u*, int, int, int, ZorvFlipType, zorvStream_t);
template ZorvStatus zorv_flip_16u<3>(Zorv16u*, Zorv16u*, int, int, int, ZorvFlipType, zorvStream_t);
template ZorvStatus zorv_flip_32f<1>(Zorv32f*, Zorv32f*, int, int, int, ZorvFlipType, zorvStream_t);
template ZorvStatus zorv_flip_32f<3>(Zorv32f*, Zorv32f*, int, int, int, ZorvFlipType, zorvStream_t);

namespace zorv {
namespace geometryTransforms {

ZorvStatus flipImage(const ZorvImage& src, ZorvImage& dst, const ZorvFlipType type, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (&dst == &src) return ZORV_INPLACE_OP_NOT_SUPPORTED;
    const zorvStream_t s = __zorvStream(stream);
    ZorvStatus created = ZORV_SUCCESS;
    if (dst.isInitialized()) {
        if (dst.width() != src.width() || dst.height() != src.height() || dst.depth() != src.depth() ||
            dst.channels() != src.channels())
            return ZORV_NOT_SUPPORTED_MODE_ERROR;
    } else {
        created = dst.create(src.size(), src.type());
    }
    const ZorvType t = src.type();
    if (t != ZORV_8UC1 && t != ZORV_8UC3 && t != ZORV_16UC1 && t != ZORV_16UC3 && t != ZORV_32FC1 && t != ZORV_32FC3)
        return ZORV_TYPE_NOT_SUPPORTED_ERROR;
    if (type != ZORV_FLIP_UP_DOWN && type != ZORV_FLIP_LEFT_RIGHT && type != ZORV_FLIP_BOTH_DIRECTIONS)
        return ZORV_NOT_SUPPORTED_MODE_ERROR;
    if (!dst.isInitialized()) return created != ZORV_SUCCESS ? created : ZORV_MEM_ALLOC_ERR;
    // Each image is addressed with its own pitch: a destination created with
    // a pitch of its own is served, never overrun.
    const int w = src.width(), h = src.height(), sp = src.pitch(), dp = dst.pitch();
    switch (t) {
        case ZORV_8UC1: return flip<Zorv8u, 1>(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), w, h, sp, dp, type, s);
        case ZORV_8UC3: return flip<Zorv8u, 3>(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), w, h, sp, dp, type, s);
        case ZORV_16UC1: return flip<Zorv16u, 1>(src.ptr<Zorv16u>(), dst.ptr<Zorv16u>(), w, h, sp, dp, type, s);
        case ZORV_16UC3: return flip<Zorv16u, 3>(src.ptr<Zorv16u>(), dst.ptr<Zorv16u>(), w, h, sp, dp, type, s);
        case ZORV_32FC1: return flip<Zorv32f, 1>(src.ptr<Zorv32f>(), dst.ptr<Zorv32f>(), w, h, sp, dp, type, s);
        default: return flip<Zorv32f, 3>(src.ptr<Zorv32f>(), dst.ptr<Zorv32f>(), w, h, sp, dp, type, s);
    }
}

}  // namespace geometryTransforms
}  // namespace zorv
