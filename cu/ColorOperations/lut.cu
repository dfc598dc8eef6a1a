// Lookup tables given as one-row images.
#include "zorvInternals.h"
#include "zorvco.h"

// 8-bit lookup.  same: one single-channel table serves every channel
// (lut[v]); otherwise a three-channel table, channel c of value v at byte
// 3v + c (a one-channel source reads byte v of the row).  Element pitches:
// `pitch` the source's, `dstPitch` the destination's.
template <int channels, bool same>
struct kernel_lut_8u {
    Zorv8u* src;
    Zorv8u* lut;
    Zorv8u* dst;
    int width, height, pitch, dstPitch;
    ZORV_PIXEL_KERNEL;

    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const Zorv8u* s = src + static_cast<long long>(y) * pitch + channels * x;
        Zorv8u* d = dst + static_cast<long long>(y) * dstPitch + channels * x;
        for (int c = 0; c < channels; ++c) {
            const int v = s[c];
            d[c] = (same || channels == 1) ? lut[v] : lut[3 * v + c];
        }
    }
};

template <int channels, bool same>
struct kernel_lut_16u {
    Zorv16u* src;
    Zorv16u* lut;
    Zorv16u* dst;
    int width, height, pitch, dstPitch;
    ZORV_PIXEL_KERNEL;

    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const Zorv16u* s = src + static_cast<long long>(y) * pitch + channels * x;
        Zorv16u* d = dst + static_cast<long long>(y) * dstPitch + channels * x;
        for (int c = 0; c < channels; ++c) {
            const int v = s[c];
            d[c] = (same || channels == 1) ? lut[v] : lut[3 * v + c];
        }
    }
};

namespace {

// A table is one row of 256 (8UC1), 768 (8UC3), 65536 (16UC1) or 196608
// (16UC3) pixels.
bool ValidateMapping(const ZorvImage& mapping) {
    if (mapping.height() != 1) return false;
    switch (mapping.type()) {
        case ZORV_8UC1: return mapping.width() == 256;
        case ZORV_8UC3: return mapping.width() == 768;
        case ZORV_16UC1: return mapping.width() == 65536;
        case ZORV_16UC3: return mapping.width() == 196608;
        default: return false;
    }
}

template <typename K, typename T>
ZorvStatus launchLut(const ZorvImage& src, const ZorvImage& lut, ZorvImage& dst, zorvStream_t stream) {
    const int e = static_cast<int>(sizeof(T));
    const dim3 block(16, 16);
    const dim3 grid = __zorvGetGrid(src.width(), src.height(), block);
    __zorvLaunch(grid, block, stream,
                 K{src.ptr<T>(), lut.ptr<T>(), dst.ptr<T>(), src.width(), src.height(), src.pitch() / e,
                   dst.pitch() / e});
    return ZORV_SUCCESS;
}

template <int channels>
ZorvStatus zorv_lut_8u(const ZorvImage& src, const ZorvImage& lut, ZorvImage& dst, ZorvType lutType,
                       zorvStream_t stream) {
    switch (lutType) {
        case ZORV_8UC1: return launchLut<kernel_lut_8u<channels, true>, Zorv8u>(src, lut, dst, stream);
        case ZORV_8UC3: return launchLut<kernel_lut_8u<channels, false>, Zorv8u>(src, lut, dst, stream);
        default: return ZORV_INVALID_ARG_ERROR;
    }
}

template <int channels>
ZorvStatus zorv_lut_16u(const ZorvImage& src, const ZorvImage& lut, ZorvImage& dst, ZorvType lutType,
                        zorvStream_t stream) {
    switch (lutType) {
        case ZORV_16UC1: return launchLut<kernel_lut_16u<channels, true>, Zorv16u>(src, lut, dst, stream);
        default: return ZORV_INVALID_ARG_ERROR;
    }
}

}  // namespace

namespace zorv {
namespace colorOperations {

ZorvStatus LUT(const ZorvImage& src, const ZorvImage& mapping, ZorvImage& dst, const ZorvStream& stream) {
    if (!src.isInitialized() || !mapping.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (!ValidateMapping(mapping)) return ZORV_INVALID_ARG_ERROR;
    if (src.depth() != mapping.depth()) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    // Writing into the table while other pixels still look entries up in it
    // would make the result depend on the order of the threads.
    if (&dst == &mapping || (dst.isInitialized() && dst.ptr() == mapping.ptr())) return ZORV_INPLACE_OP_NOT_SUPPORTED;
    if (dst.isInitialized()) {
        if (dst.width() != src.width() || dst.height() != src.height() || dst.type() != src.type())
            return ZORV_NOT_SUPPORTED_MODE_ERROR;
    } else {
        const ZorvStatus st = dst.create(src.width(), src.height(), src.type());
        if (st != ZORV_SUCCESS) return st;
    }
    const zorvStream_t s = __zorvStream(stream);
    switch (src.type()) {
        case ZORV_8UC1: return zorv_lut_8u<1>(src, mapping, dst, mapping.type(), s);
        case ZORV_8UC3: return zorv_lut_8u<3>(src, mapping, dst, mapping.type(), s);
        case ZORV_16UC1: return zorv_lut_16u<1>(src, mapping, dst, mapping.type(), s);
        default: return ZORV_TYPE_NOT_SUPPORTED_ERROR;
    }
}

}  // namespace colorOperations
}  // namespace zorv
