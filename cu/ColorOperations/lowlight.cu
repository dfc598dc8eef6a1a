// Low-light enhancement: an inverted dark image looks hazy, so the image is
// inverted, dehazed with the full-scale value as atmospheric light and
// inverted back.  Composed of public operations and the dehazing's framed
// form, run on the default stream; no kernels of its own.  The first failing step's status is
// returned.
#include "zorval.h"
#include "zorvco.h"
#include "zorvInternals.h"
#include "colorInternal.h"
#if defined(ZORV_BACKEND_CPU)
#include "dehazeRows_cpu.h"
#endif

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
    // source, and the last one works in place on the destination.  The
    // dehazing copies its frame (the whole of an image too small for an
    // interior) from inv, so there the result is M - (M - src) = src.
#if defined(ZORV_BACKEND_CPU)
    // The CPU backend's single pass (dehazeRows_cpu.h) for images that do
    // not share memory: the same samples, queued on the default stream.
    if (zorv::rt::cpu::specialisedKernels() &&
        zorv::color::apartImages(src.ptr(), static_cast<long long>(src.pitch()) * src.height(), dst.ptr(),
                                 static_cast<long long>(dst.pitch()) * dst.height())) {
        const dim3 block(16, 16);
        const dim3 grid = __zorvGetGrid(src.width(), src.height(), block);
        const size_t sp = static_cast<size_t>(src.pitch()), dp = static_cast<size_t>(dst.pitch());
        const int w = src.width(), h = src.height();
        if (M == 255)
            return __zorvLaunch(grid, block, nullptr,
                                zorv::color::kernel_dehaze_rows<Zorv8u, 255, true>{
                                    src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), M, M, M, w, h, sp, dp, true});
        return __zorvLaunch(grid, block, nullptr,
                            zorv::color::kernel_dehaze_rows<Zorv16u, 65535, true>{
                                src.ptr<Zorv16u>(), dst.ptr<Zorv16u>(), M, M, M, w, h, sp, dp, true});
    }
#endif
    ZorvImage inv;
    const ZorvStatus made = inv.create(src.width(), src.height(), src.pitch(), src.depth(), 3);
    if (made != ZORV_SUCCESS) return made;
    ZorvStatus st;
    {
        ZorvStream s0(false);
        st = zorv::arithmeticLogical::subtract(static_cast<Zorv64f>(M), src, inv, s0);
    }
    if (st != ZORV_SUCCESS) return st;
    // On the default stream, after the subtraction; it waits for its work.
    st = zorv::color::dehazeFramed(inv, dst, M, nullptr);
    if (st != ZORV_SUCCESS) return st;
    {
        ZorvStream s2(false);
        st = zorv::arithmeticLogical::subtract(static_cast<Zorv64f>(M), dst, dst, s2);
    }
    return st;
}

}  // namespace colorOperations
}  // namespace zorv
