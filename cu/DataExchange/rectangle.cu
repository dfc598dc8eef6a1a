// Filled rectangles in 8-bit images.
#include "zorvde.h"
#include "zorvInternals.h"

// Fills a width x height block of 3-channel pixels starting at src with
// (r, g, b) in interleaved positions 0, 1, 2; pitch in bytes.
template <typename T>
struct kernel_rectangle_c3 {
    T* src;
    int width, height, pitch;
    T r, g, b;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        T* p = reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(src) + static_cast<long long>(y) * pitch) + 3 * x;
        p[0] = r;
        p[1] = g;
        p[2] = b;
    }
};

ZorvStatus zorv_rectangle_8u_c1(unsigned char* img, const ZorvRect& rect, const int pitch, const double value,
                                zorvStream_t stream) {
    if (rect.width <= 0 || rect.height <= 0) return ZORV_SUCCESS;
    const unsigned char v = __zorvSaturate<double, unsigned char>(value, 0, 255);
    unsigned char* start = img + static_cast<long long>(rect.y) * pitch + rect.x;
    zorv::rt::memset2DAsync(start, static_cast<std::size_t>(pitch), v, static_cast<std::size_t>(rect.width),
                            static_cast<std::size_t>(rect.height), stream);
    return ZORV_SUCCESS;
}

ZorvStatus zorv_rectangle_8u_c3(unsigned char* img, const ZorvRect& rect, const int pitch, const ZorvScalar& color,
                                zorvStream_t stream) {
    if (rect.width <= 0 || rect.height <= 0) return ZORV_SUCCESS;
    kernel_rectangle_c3<unsigned char> k;
    k.src = img + static_cast<long long>(rect.y) * pitch + 3LL * rect.x;
    k.width = rect.width;
    k.height = rect.height;
    k.pitch = pitch;
    k.r = __zorvSaturate<double, unsigned char>(color[0], 0, 255);
    k.g = __zorvSaturate<double, unsigned char>(color[1], 0, 255);
    k.b = __zorvSaturate<double, unsigned char>(color[2], 0, 255);
    const dim3 block(16, 16);
    const dim3 grid((static_cast<unsigned>(rect.width) + 15) / 16, (static_cast<unsigned>(rect.height) + 15) / 16);
    return __zorvLaunch(grid, block, stream, k);
}

namespace zorv {
namespace dataExchange {

ZorvStatus rectangle(ZorvImage& image, const ZorvRect& rect, const ZorvScalar& color, const ZorvStream& stream) {
    if (!image.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const zorvStream_t s = __zorvStream(stream);
    const bool gray = image.type() == ZORV_8UC1;
    if (!gray && (image.depth() != 8 || image.channels() != 3)) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    // Clip to the image, in 64 bits; an empty intersection draws nothing.
    const long long x0 = rect.x < 0 ? 0 : rect.x, y0 = rect.y < 0 ? 0 : rect.y;
    long long x1 = static_cast<long long>(rect.x) + rect.width, y1 = static_cast<long long>(rect.y) + rect.height;
    if (x1 > image.width()) x1 = image.width();
    if (y1 > image.height()) y1 = image.height();
    if (x1 <= x0 || y1 <= y0) return ZORV_SUCCESS;
    const ZorvRect clipped(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                           static_cast<int>(y1 - y0));
    if (gray) return zorv_rectangle_8u_c1(image.ptr<unsigned char>(), clipped, image.pitch(), color[0], s);
    return zorv_rectangle_8u_c3(image.ptr<unsigned char>(), clipped, image.pitch(), color, s);
}

}  // namespace dataExchange
}  // namespace zorv
