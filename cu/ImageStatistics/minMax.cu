// Minimum and maximum per channel in one pass.
#include "zorvStatsCall.h"

namespace {
template <typename T, int channels>
ZorvStatus minMaxRun(T* pSrc, Zorv64f* minVal, Zorv64f* maxVal, int width, int height, int pitch,
                     zorvStream_t stream) {
    namespace prims = zorv::prims;
    const prims::Size roi{width, height};
    prims::setStream(stream);
    T hostMin[channels], hostMax[channels];
    const ZorvStatus s = __zorvReduceCall<T>(
        [&](int* bytes) { return prims::minMaxGetBufferHostSize<T, channels>(roi, bytes); },
        [&](Zorv8u* buffer, T* r0, T* r1) { return prims::minMax<T, channels>(pSrc, pitch, roi, r0, r1, buffer, stream); },
        channels, 2, hostMin, hostMax, ZorvStatsErrors{ZORV_INTERNAL_CALL_ERROR, ZORV_INTERNAL_CALL_ERROR}, false,
        stream);
    if (__zorvResultsWritten(s))
        for (int c = 0; c < channels; ++c) {
            minVal[c] = static_cast<Zorv64f>(hostMin[c]);
            maxVal[c] = static_cast<Zorv64f>(hostMax[c]);
        }
    return s;
}
}  // namespace

template <int channels>
ZorvStatus zorv_minMax_8u(Zorv8u* pSrc, Zorv64f* minVal, Zorv64f* maxVal, int width, int height, int pitch,
                          zorvStream_t stream) {
    return minMaxRun<Zorv8u, channels>(pSrc, minVal, maxVal, width, height, pitch, stream);
}
template <int channels>
ZorvStatus zorv_minMax_16u(Zorv16u* pSrc, Zorv64f* minVal, Zorv64f* maxVal, int width, int height, int pitch,
                           zorvStream_t stream) {
    return minMaxRun<Zorv16u, channels>(pSrc, minVal, maxVal, width, height, pitch, stream);
}
template <int channels>
ZorvStatus zorv_minMax_32f(Zorv32f* pSrc, Zorv64f* minVal, Zorv64f* maxVal, int width, int height, int pitch,
                           zorvStream_t stream) {
    return minMaxRun<Zorv32f, channels>(pSrc, minVal, maxVal, width, height, pitch, stream);
}

template ZorvStatus zorv_minMax_8u<1>(Zorv8u*, Zorv64f*, Zorv64f*, int, int, int, zorvStream_t);
template ZorvStatus zorv_minMax_8u<3>(Zorv8u*, Zorv64f*, Zorv64f*, int, int, int, zorvStream_t);
template ZorvStatus zorv_minMax_16u<1>(Zorv16u*, Zorv64f*, Zorv64f*, int, int, int, zorvStream_t);
template ZorvStatus zorv_minMax_16u<3>(Zorv16u*, Zorv64f*, Zorv64f*, int, int, int, zorvStream_t);
template ZorvStatus zorv_minMax_32f<1>(Zorv32f*, Zorv64f*, Zorv64f*, int, int, int, zorvStream_t);
template ZorvStatus zorv_minMax_32f<3>(Zorv32f*, Zorv64f*, Zorv64f*, int, int, int, zorvStream_t);

ZorvStatus zorv_minMax_8uC1(Zorv8u* pSrc, Zorv64f* minVal, Zorv64f* maxVal, int width, int height, int pitch,
                            zorvStream_t stream) {
    return zorv_minMax_8u<1>(pSrc, minVal, maxVal, width, height, pitch, stream);
}
ZorvStatus zorv_minMax_8uC3(Zorv8u* pSrc, Zorv64f* minVal, Zorv64f* maxVal, int width, int height, int pitch,
                            zorvStream_t stream) {
    return zorv_minMax_8u<3>(pSrc, minVal, maxVal, width, height, pitch, stream);
}

namespace zorv {
namespace imageStatistics {

ZorvStatus minMax(const ZorvImage& src, ZorvScalar& minValue, ZorvScalar& maxValue, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    const zorvStream_t s = __zorvStream(stream);
    Zorv64f* mn = minValue.vals();
    Zorv64f* mx = maxValue.vals();
    const int w = src.width(), h = src.height(), p = src.pitch();
    switch (src.type()) {
        case ZORV_8UC1: return zorv_minMax_8u<1>(src.ptr<Zorv8u>(), mn, mx, w, h, p, s);
        case ZORV_8UC3: return zorv_minMax_8u<3>(src.ptr<Zorv8u>(), mn, mx, w, h, p, s);
        case ZORV_16UC1: return zorv_minMax_16u<1>(src.ptr<Zorv16u>(), mn, mx, w, h, p, s);
        case ZORV_16UC3: return zorv_minMax_16u<3>(src.ptr<Zorv16u>(), mn, mx, w, h, p, s);
        case ZORV_32FC1: return zorv_minMax_32f<1>(src.ptr<Zorv32f>(), mn, mx, w, h, p, s);
        case ZORV_32FC3: return zorv_minMax_32f<3>(src.ptr<Zorv32f>(), mn, mx, w, h, p, s);
        default: return ZORV_NOT_SUPPORTED_MODE_ERROR;
    }
}

}  // namespace imageStatistics
}  // namespace zorv
