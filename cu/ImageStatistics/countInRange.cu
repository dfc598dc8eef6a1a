// Count of samples inside an inclusive range, per channel (8-bit and float
// sources).  8-bit bounds are truncated to an unsigned 32-bit integer
// (negative and NaN give 0) of which the low 8 bits are kept.
#include "zorvStatsCall.h"

namespace {
namespace prims = zorv::prims;

inline Zorv8u bound8u(Zorv64f v) {
    Zorv32u u;
    if (!(v > 0.0)) u = 0;   // negative, zero and NaN
    else if (v >= 4294967295.0) u = 4294967295u;
    else u = static_cast<Zorv32u>(v);
    return static_cast<Zorv8u>(u & 0xffu);
}
inline Zorv32f bound32f(Zorv64f v) { return static_cast<Zorv32f>(v); }

template <typename T, int channels>
ZorvStatus countRun(T* src, ZorvScalar& count, int width, int height, int pitch, const T* lo, const T* hi,
                    zorvStream_t stream) {
    const prims::Size roi{width, height};
    prims::setStream(stream);
    int host[channels];
    // The scratch-size query is not looked at: after a failed query the
    // primitive refuses the missing scratch buffer.
    const ZorvStatus s = __zorvReduceCall<int>(
        [&](int* bytes) { return prims::countInRangeGetBufferHostSize<T, channels>(roi, bytes); },
        [&](Zorv8u* buffer, int* r0, int*) {
            return prims::countInRange<T, channels>(src, pitch, roi, r0, lo, hi, buffer, stream);
        },
        channels, 1, host, static_cast<int*>(nullptr), ZorvStatsErrors{ZORV_SUCCESS, ZORV_INTERNAL_FUNCTION_CALL_ERROR},
        false, stream);
    if (__zorvResultsWritten(s))
        for (int c = 0; c < channels; ++c) count[c] = static_cast<Zorv64f>(host[c]);
    return s;
}
}  // namespace

template <int channels>
ZorvStatus zorv_countInRange_8u(Zorv8u* src, ZorvScalar& count, int width, int height, int pitch,
                                const ZorvScalar& rangeMin, const ZorvScalar& rangeMax, zorvStream_t stream) {
    Zorv8u lo[channels], hi[channels];
    for (int c = 0; c < channels; ++c) {
        lo[c] = bound8u(rangeMin[c]);
        hi[c] = bound8u(rangeMax[c]);
    }
    return countRun<Zorv8u, channels>(src, count, width, height, pitch, lo, hi, stream);
}
template <int channels>
ZorvStatus zorv_countInRange_32f(Zorv32f* src, ZorvScalar& count, int width, int height, int pitch,
                                 const ZorvScalar& rangeMin, const ZorvScalar& rangeMax, zorvStream_t stream) {
    Zorv32f lo[channels], hi[channels];
    for (int c = 0; c < channels; ++c) {
        lo[c] = bound32f(rangeMin[c]);
        hi[c] = bound32f(rangeMax[c]);
    }
    return countRun<Zorv32f, channels>(src, count, width, height, pitch, lo, hi, stream);
}

template ZorvStatus zorv_countInRange_8u<1>(Zorv8u*, ZorvScalar&, int, int, int, const ZorvScalar&,
                                            const ZorvScalar&, zorvStream_t);
template ZorvStatus zorv_countInRange_8u<3>(Zorv8u*, ZorvScalar&, int, int, int, const ZorvScalar&,
                                            const ZorvScalar&, zorvStream_t);
template ZorvStatus zorv_countInRange_32f<1>(Zorv32f*, ZorvScalar&, int, int, int, const ZorvScalar&,
                                             const ZorvScalar&, zorvStream_t);
template ZorvStatus zorv_countInRange_32f<3>(Zorv32f*, ZorvScalar&, int, int, int, const ZorvScalar&,
                                             const ZorvScalar&, zorvStream_t);

namespace zorv {
namespace imageStatistics {

ZorvStatus countInRange(const ZorvImage& src, ZorvScalar& count, const ZorvScalar& rangeMin,
                        const ZorvScalar& rangeMax, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    const zorvStream_t s = __zorvStream(stream);
    const int w = src.width(), h = src.height(), p = src.pitch();
    switch (src.type()) {
        case ZORV_8UC1: return zorv_countInRange_8u<1>(src.ptr<Zorv8u>(), count, w, h, p, rangeMin, rangeMax, s);
        case ZORV_8UC3: return zorv_countInRange_8u<3>(src.ptr<Zorv8u>(), count, w, h, p, rangeMin, rangeMax, s);
        case ZORV_32FC1: return zorv_countInRange_32f<1>(src.ptr<Zorv32f>(), count, w, h, p, rangeMin, rangeMax, s);
        case ZORV_32FC3: return zorv_countInRange_32f<3>(src.ptr<Zorv32f>(), count, w, h, p, rangeMin, rangeMax, s);
        default: return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    }
}

}  // namespace imageStatistics
}  // namespace zorv
