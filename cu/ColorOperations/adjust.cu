// Levels of 8-bit images, in place: per channel, samples strictly between
// two clip levels are stretched from the image's own [min, max] to an
// output range.
#include "colorInternal.h"
#include "zorvco.h"
#if !defined(__CUDACC__)
#include "pointRows_cpu.h"
#endif
#include "zorvis.h"

namespace zorv {
namespace color {

// The six bytes of one channel, in the kernels' order.
struct AdjustLevels {
    Zorv8u inMin, inMax, outMin, outMax, lowClip, highClip;
};

// v <= lowClip or v >= highClip: unchanged; otherwise
// r = outMin + (outMax - outMin) ((v - inMin) + 1e-12) (1 / (inMax - inMin))
// in single precision, kept in [outMin, outMax] and truncated.  A uniform
// image divides by zero: the result is outMax, or 0 when outMax = outMin
// (0 x infinity).
ZORV_HD ZORV_INLINE Zorv8u adjustSample(Zorv8u v, Zorv8u inMin, Zorv8u inMax, Zorv8u outMin, Zorv8u outMax,
                                        Zorv8u lowClip, Zorv8u highClip) {
    if (v <= lowClip || v >= highClip) return v;
    const float outRange = static_cast<float>(static_cast<int>(outMax) - static_cast<int>(outMin));
    const float inRange = static_cast<float>(static_cast<int>(inMax) - static_cast<int>(inMin));
    const float dv = static_cast<float>(static_cast<int>(v) - static_cast<int>(inMin)) + 1e-12f;
    const float r = static_cast<float>(outMin) + outRange * dv * zorv::dm::rcp(inRange);
    if (r < static_cast<float>(outMin)) return outMin;
    if (r > static_cast<float>(outMax)) return outMax;
    return zorv::dm::satCast<Zorv8u>(r, 0.f, 255.f);
}

}  // namespace color
}  // namespace zorv

struct adjust_8u_C1_kernel {
    Zorv8u* srcDst;
    Zorv32s width, height, pitch;
    Zorv8u inMin, inMax, outMin, outMax, lowClip, highClip;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        Zorv8u* p = srcDst + zorv::color::rowOffset(y, pitch) + x;
        *p = zorv::color::adjustSample(*p, inMin, inMax, outMin, outMax, lowClip, highClip);
    }
#if !defined(__CUDACC__)
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        Zorv8u table[1][256];
        for (int v = 0; v < 256; ++v)
            table[0][v] = zorv::color::adjustSample(static_cast<Zorv8u>(v), inMin, inMax, outMin, outMax, lowClip,
                                                    highClip);
        zorv::color::cpu::tableRows<1>(srcDst, pitch, srcDst, pitch, width, y0, y1, table);
    }
#endif
};

// The six bytes of channel 0, of channel 1 and of channel 2.
struct adjust_8u_C3_kernel {
    Zorv8u* srcDst;
    Zorv32s width, height, pitch;
    zorv::color::AdjustLevels channel[3];
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        Zorv8u* p = srcDst + zorv::color::rowOffset(y, pitch) + 3 * x;
        for (int k = 0; k < 3; ++k) {
            const zorv::color::AdjustLevels& l = channel[k];
            p[k] = zorv::color::adjustSample(p[k], l.inMin, l.inMax, l.outMin, l.outMax, l.lowClip, l.highClip);
        }
    }
#if !defined(__CUDACC__)
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        Zorv8u table[3][256];
        for (int k = 0; k < 3; ++k) {
            const zorv::color::AdjustLevels& l = channel[k];
            for (int v = 0; v < 256; ++v)
                table[k][v] = zorv::color::adjustSample(static_cast<Zorv8u>(v), l.inMin, l.inMax, l.outMin, l.outMax,
                                                        l.lowClip, l.highClip);
        }
        zorv::color::cpu::tableRows<3>(srcDst, pitch, srcDst, pitch, width, y0, y1, table);
    }
#endif
};

namespace {

// A level (fraction of full scale) as a byte: below 0 gives 0, above 1 255.
Zorv8u levelByte(Zorv64f v) { return __zorvSaturate<double, unsigned char>(v * 255.0, 0, 255); }

// Levels of channel k from the measured range and the four scalars.
zorv::color::AdjustLevels levelsOf(int k, const Zorv64f* mn, const Zorv64f* mx, const ZorvScalar& lowIn,
                                   const ZorvScalar& highIn, const ZorvScalar& lowOut, const ZorvScalar& highOut) {
    return zorv::color::AdjustLevels{__zorvSaturate<double, unsigned char>(mn[k], 0, 255),
                                     __zorvSaturate<double, unsigned char>(mx[k], 0, 255),
                                     levelByte(lowOut[k]),
                                     levelByte(highOut[k]),
                                     levelByte(lowIn[k]),
                                     levelByte(highIn[k])};
}

}  // namespace

// The image's range is measured first (that call waits for its result; a
// failed measurement leaves the range at 0), then the kernel is queued.
ZorvStatus zorv_adjust_8u_C1(Zorv8u* srcDst, Zorv32s width, Zorv32s height, Zorv32s pitch, const ZorvScalar& LOW_IN,
                             const ZorvScalar& HIGH_IN, const ZorvScalar& LOW_OUT, const ZorvScalar& HIGH_OUT,
                             zorvStream_t stream) {
    Zorv64f mn[1] = {0}, mx[1] = {0};
    zorv_minMax_8uC1(srcDst, mn, mx, width, height, pitch, stream);
    const zorv::color::AdjustLevels l = levelsOf(0, mn, mx, LOW_IN, HIGH_IN, LOW_OUT, HIGH_OUT);
    return zorv::color::launch2D(width, height, stream,
                                 adjust_8u_C1_kernel{srcDst, width, height, pitch, l.inMin, l.inMax, l.outMin, l.outMax,
                                                     l.lowClip, l.highClip});
}

ZorvStatus zorv_adjust_8u_C3(Zorv8u* srcDst, Zorv32s width, Zorv32s height, Zorv32s pitch, const ZorvScalar& LOW_IN,
                             const ZorvScalar& HIGH_IN, const ZorvScalar& LOW_OUT, const ZorvScalar& HIGH_OUT,
                             zorvStream_t stream) {
    Zorv64f mn[3] = {0, 0, 0}, mx[3] = {0, 0, 0};
    zorv_minMax_8uC3(srcDst, mn, mx, width, height, pitch, stream);
    adjust_8u_C3_kernel k{srcDst, width, height, pitch, {}};
    for (int c = 0; c < 3; ++c) k.channel[c] = levelsOf(c, mn, mx, LOW_IN, HIGH_IN, LOW_OUT, HIGH_OUT);
    return zorv::color::launch2D(width, height, stream, k);
}

namespace zorv {
namespace colorOperations {

ZorvStatus adjust(ZorvImage& srcDst, const ZorvScalar& low_in, const ZorvScalar& high_in, const ZorvScalar& low_out,
                  const ZorvScalar& high_out, const ZorvStream& stream) {
    if (!srcDst.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const zorvStream_t s = __zorvStream(stream);
    switch (srcDst.type()) {
        case ZORV_8UC1:
            return zorv_adjust_8u_C1(srcDst.ptr<Zorv8u>(), srcDst.width(), srcDst.height(), srcDst.pitch(), low_in,
                                     high_in, low_out, high_out, s);
        case ZORV_8UC3:
            return zorv_adjust_8u_C3(srcDst.ptr<Zorv8u>(), srcDst.width(), srcDst.height(), srcDst.pitch(), low_in,
                                     high_in, low_out, high_out, s);
        default: return ZORV_NOT_SUPPORTED_MODE_ERROR;
    }
}

}  // namespace colorOperations
}  // namespace zorv
