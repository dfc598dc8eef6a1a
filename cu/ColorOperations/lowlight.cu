// Low-light enhancement: an inverted dark image looks hazy, so the image is
// inverted, dehazed with the full-scale value as atmospheric light and
// inverted back.  Composed of public operations run on temporary default
// streams; no kernels of its own.  The first failing step's status is
// returned.
#include "zorval.h"
#include "zorvco.h"
#include "zorvInternals.h"

namespace zorv {
namespace colorOperations {

ZorvStatus lowlight(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (src.channels() != 3) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
    (void)__zorvStream(stream);
    if (dst.isInitialized()) {
        if (dst.width() != src.width() || dst.height() != src.height() || dst.channels() != src.channels() ||
            dst.depth() != src.depth())
            return ZORV_NOT_SUPPORTED_MODE_ERROR;
    } else {
        const ZorvStatus st = dst.create(src.width(), src.height(), src.type());
        if (st != ZORV_SUCCESS) return st;
    }
    int M;
    switch (src.type()) {
        case ZORV_8UC3: M = 255; break;
        case ZORV_16UC3: M = 65535; break;
        default: return ZORV_TYPE_NOT_SUPPORTED_ERROR;
    }

    // The subtractions want images of one pitch: inv is pitched like the
    // source and enh like the destination.  enh starts as a copy of inv, so
    // its frame, which the dehazing leaves alone (the whole of an image too
    // small for an interior), gives M - (M - src) = src.
    const int w = src.width(), h = src.height(), depth = src.depth();
    ZorvImage inv, enh;
    ZorvStatus made = inv.create(w, h, src.pitch(), depth, 3);
    if (made == ZORV_SUCCESS) made = enh.create(w, h, dst.pitch(), depth, 3);
    if (made != ZORV_SUCCESS) return made;
    ZorvStatus st;
    {
        ZorvStream s0(false);
        st = zorv::arithmeticLogical::subtract(static_cast<Zorv64f>(M), src, inv, s0);
    }
    if (st != ZORV_SUCCESS) return st;
    // A synchronous copy: it follows the subtraction on the default stream.
    if (zorv::rt::memcpy2D(enh.ptr(), static_cast<std::size_t>(enh.pitch()), inv.ptr(),
                           static_cast<std::size_t>(inv.pitch()), static_cast<std::size_t>(w) * 3 * (depth / 8),
                           static_cast<std::size_t>(h), zorv::rt::CopyKind::DeviceToDevice) != zorv::rt::Error::Success)
        return ZORV_MEMCPY_D2D_ERROR;
    {
        ZorvStream s1(false);
        st = dehaze(inv, enh, M, M, M, s1);
    }
    if (st != ZORV_SUCCESS) return st;
    {
        ZorvStream s2(false);
        st = zorv::arithmeticLogical::subtract(static_cast<Zorv64f>(M), enh, dst, s2);
    }
    return st;
}

}  // namespace colorOperations
}  // namespace zorv
