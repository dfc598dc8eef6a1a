// The quadrant shift of 32-bit images: four device-to-device copies swap
// the diagonal quadrants, moving the zero frequency of a spectrum to the
// centre.
#include "zorvit.h"
#include "zorvInternals.h"
#include "transformsInternal.h"

namespace {

using zorv::transforms::copyRect;
using zorv::transforms::pixelAt;

// With hw = width / 2 and hh = height / 2, the quadrants of hw x hh pixels
// at (0, 0), (hw, 0), (0, hh) and (hw, hh) are copied in the order
// bottom-right to top-left, bottom-left to top-right, top-right to
// bottom-left, top-left to bottom-right.  An odd last column or row is
// neither read nor written.
ZorvStatus shiftQuadrants(const void* src, std::size_t srcPitch, void* dst, std::size_t dstPitch, int width,
                          int height, int channels, zorvStream_t stream) {
    const long long halfWidth = width / 2, halfHeight = height / 2;
    const long long pixelBytes = 4LL * channels;
    const long long bytes = halfWidth * pixelBytes;
    struct Move {
        long long sx, sy, dx, dy;
    };
    const Move moves[4] = {{halfWidth, halfHeight, 0, 0},
                           {0, halfHeight, halfWidth, 0},
                           {halfWidth, 0, 0, halfHeight},
                           {0, 0, halfWidth, halfHeight}};
    for (const Move& m : moves) {
        if (!copyRect(pixelAt(dst, dstPitch, m.dx, m.dy, pixelBytes), dstPitch,
                      pixelAt(src, srcPitch, m.sx, m.sy, pixelBytes), srcPitch, bytes, halfHeight, stream))
            return ZORV_MEMCPY_D2D_ERROR;
    }
    return ZORV_SUCCESS;
}

bool validShape(long long width, long long height, long long channels, long long pitch) {
    return width >= 0 && height >= 0 && channels >= 1 && pitch >= width * channels * 4;
}

}  // namespace

ZorvStatus zorv_fftshift2_32f(Zorv32f* pSrc, Zorv32f* pDst, Zorv32s width, Zorv32s height, Zorv32s pitch,
                              Zorv32s channels, zorvStream_t stream) {
    if (!pSrc || !pDst) return ZORV_NULL_POINTER_ERROR;
    if (!validShape(width, height, channels, pitch)) return ZORV_INVALID_ARG_ERROR;
    return shiftQuadrants(pSrc, static_cast<std::size_t>(pitch), pDst, static_cast<std::size_t>(pitch), width,
                          height, channels, stream);
}

namespace zorv {
namespace imageTransforms {

// Each image is addressed with its own pitch.  In place, the source is
// first copied into a temporary (later copies would read quadrants that
// earlier ones overwrote); freeing it waits for the device.
ZorvStatus fftShift(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (src.depth() != 32) return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    const zorvStream_t s = __zorvStream(stream);
    if (dst.isInitialized()) {
        if (dst.width() != src.width() || dst.height() != src.height() || dst.depth() != src.depth() ||
            dst.channels() != src.channels())
            return ZORV_NOT_SUPPORTED_MODE_ERROR;
    } else {
        const ZorvStatus st =
            dst.create(src.width(), src.height(), src.isSigned() ? -src.depth() : src.depth(), src.channels());
        if (st != ZORV_SUCCESS) return st;
    }
    if (&dst != &src) {
        if (dst.pitch() == src.pitch())
            return zorv_fftshift2_32f(src.ptr<Zorv32f>(), dst.ptr<Zorv32f>(), src.width(), src.height(),
                                      src.pitch(), src.channels(), s);
        return shiftQuadrants(src.ptr(), static_cast<std::size_t>(src.pitch()), dst.ptr(),
                              static_cast<std::size_t>(dst.pitch()), src.width(), src.height(), src.channels(), s);
    }
    const long long rowBytes = 4LL * src.width() * src.channels();
    ZorvDeviceBuffer copy;
    if (!copy.alloc(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(src.height())))
        return ZORV_MEM_ALLOC_ERR;
    if (!zorv::transforms::copyRect(copy.get(), static_cast<std::size_t>(rowBytes), src.ptr(),
                                    static_cast<std::size_t>(src.pitch()), rowBytes, src.height(), s))
        return ZORV_MEMCPY_D2D_ERROR;
    const ZorvStatus st = shiftQuadrants(copy.get(), static_cast<std::size_t>(rowBytes), dst.ptr(),
                                         static_cast<std::size_t>(dst.pitch()), src.width(), src.height(),
                                         src.channels(), s);
    if (!copy.free() && st == ZORV_SUCCESS) return ZORV_MEMFREE_ERR;
    return st;
}

}  // namespace imageTransforms
}  // namespace zorv
