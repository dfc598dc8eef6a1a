// Low-light enhancement: an inverted dark image looks hazy, so the image is
// inverted, dehazed with the full-scale value as atmospheric light and
// inverted back.  Composed of public operations run on temporary default
// streams; no kernels of its own.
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

    ZorvImage inv(src);
    ZorvImage enh(src);
    {
        ZorvStream s0(false);
        zorv::arithmeticLogical::subtract(static_cast<Zorv64f>(M), src, inv, s0);
    }
    {
        ZorvStream s1(false);
        dehaze(inv, enh, M, M, M, s1);
    }
    {
        ZorvStream s2(false);
        zorv::arithmeticLogical::subtract(static_cast<Zorv64f>(M), enh, dst, s2);
    }
    return ZORV_SUCCESS;
}

}  // namespace colorOperations
}  // namespace zorv
