// Crop: one 2-D device-to-device copy of the kept block.
#include "zorvgt.h"
#include "zorvInternals.h"

namespace {

// Copies the (srcWidth - left - right) x (srcHeight - top - bottom) block at
// (left, top) into dst's top-left corner.  The copy's own result is not
// looked at.
template <typename T>
ZorvStatus zorv_crop(const T* src, T* dst, int srcWidth, int srcHeight, int srcPitch, int dstWidth, int dstHeight,
                     int dstPitch, int channels, int top, int bottom, int left, int right, zorvStream_t stream) {
    (void)dstWidth;
    (void)dstHeight;
    const long long px = static_cast<long long>(channels) * static_cast<long long>(sizeof(T));
    const long long rows = static_cast<long long>(srcHeight) - top - bottom;
    const long long rowBytes = (static_cast<long long>(srcWidth) - left - right) * px;
    const unsigned char* from =
        reinterpret_cast<const unsigned char*>(src) + static_cast<long long>(top) * srcPitch + left * px;
    zorv::rt::memcpy2DAsync(dst, static_cast<std::size_t>(dstPitch), from, static_cast<std::size_t>(srcPitch),
                            static_cast<std::size_t>(rowBytes), static_cast<std::size_t>(rows),
                            zorv::rt::CopyKind::DeviceToDevice, stream);
    return ZORV_SUCCESS;
}

}  // namespace

namespace zorv {
namespace geometryTransforms {

ZorvStatus crop(const ZorvImage& src, ZorvImage& dst, const Zorv32s top, const Zorv32s bottom, const Zorv32s left,
                const Zorv32s right, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const zorvStream_t s = __zorvStream(stream);
    if (&dst == &src) return ZORV_INPLACE_OP_NOT_SUPPORTED;
    // The kept block, in 64 bits: margins far out of range give a size no
    // image can have (and are refused below).
    const long long keptW = static_cast<long long>(src.width()) - left - right;
    const long long keptH = static_cast<long long>(src.height()) - top - bottom;
    ZorvStatus created = ZORV_SUCCESS;
    if (dst.isInitialized()) {
        if (dst.depth() != src.depth() || dst.channels() != src.channels()) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    } else {
        const int w = keptW > 0 && keptW <= 0x7fffffffLL ? static_cast<int>(keptW) : 0;
        const int h = keptH > 0 && keptH <= 0x7fffffffLL ? static_cast<int>(keptH) : 0;
        created = dst.create(w, h, src.type());
    }
    const int depth = src.depth();
    if (depth != 8 && depth != 16 && depth != 32) return ZORV_TYPE_NOT_SUPPORTED_ERROR;
    if (top < 0 || bottom < 0 || left < 0 || right < 0) return ZORV_INVALID_ARG_ERROR;
    if (keptW <= 0 || keptH <= 0) return ZORV_INVALID_ARG_ERROR;
    if (!dst.isInitialized()) return created != ZORV_SUCCESS ? created : ZORV_MEM_ALLOC_ERR;
    // The copy writes the whole block: a smaller destination is refused
    // rather than written past its end.
    if (dst.width() < keptW || dst.height() < keptH) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    const int w = src.width(), h = src.height(), sp = src.pitch(), dp = dst.pitch(), ch = src.channels();
    switch (depth) {
        case 8:
            return zorv_crop<Zorv8u>(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), w, h, sp, dst.width(), dst.height(), dp, ch,
                                     top, bottom, left, right, s);
        case 16:
            return zorv_crop<Zorv16u>(src.ptr<Zorv16u>(), dst.ptr<Zorv16u>(), w, h, sp, dst.width(), dst.height(), dp,
                                      ch, top, bottom, left, right, s);
        default:
            return zorv_crop<Zorv32f>(src.ptr<Zorv32f>(), dst.ptr<Zorv32f>(), w, h, sp, dst.width(), dst.height(), dp,
                                      ch, top, bottom, left, right, s);
    }
}

}  // namespace geometryTransforms
}  // namespace zorv
