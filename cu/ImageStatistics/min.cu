// Minimum per channel.
#include "zorvStatsCall.h"

namespace {
template <typename T, int channels>
ZorvStatus minRun(T* pSrc, Zorv64f* minVal, int width, int height, int pitch, zorvStream_t stream) {
    namespace prims = zorv::prims;
    const prims::Size roi{width, height};
    prims::setStream(stream);
    T host[channels];
    const ZorvStatus s = __zorvReduceCall<T>(
        [&](int* bytes) { return prims::minGetBufferHostSize<T, channels>(roi, bytes); },
        [&](Zorv8u* buffer, T* r0, T*) { return prims::min<T, channels>(pSrc, pitch, roi, buffer, r0, stream); },
        channels, 1, host, static_cast<T*>(nullptr), ZorvStatsErrors{ZORV_INTERNAL_CALL_ERROR, ZORV_INTERNAL_CALL_ERROR},
        false, stream);
    if (__zorvResultsWritten(s))
        for (int c = 0; c < channels; ++c) minVal[c] = static_cast<Zorv64f>(host[c]);
    return s;
}
}  // namespace

template <int channels>
ZorvStatus zorv_min_8u(Zorv8u* pSrc, Zorv64f* minVal, Zorv32s width, Zorv32s height, Zorv32s pitch,
                       zorvStream_t stream) {
    return minRun<Zorv8u, channels>(pSrc, minVal, width, height, pitch, stream);
}
template <int channels>
ZorvStatus zorv_min_16u(Zorv16u* pSrc, Zorv64f* minVal, Zorv32s width, Zorv32s height, Zorv32s pitch,
                        zorvStream_t stream) {
    return minRun<Zorv16u, channels>(pSrc, minVal, width, height, pitch, stream);
}
template <int channels>
ZorvStatus zorv_min_32f(Zorv32f* pSrc, Zorv64f* minVal, Zorv32s width, Zorv32s height, Zorv32s pitch,
                        zorvStream_t stream) {
    return minRun<Zorv32f, channels>(pSrc, minVal, width, height, pitch, stream);
}

template ZorvStatus zorv_min_8u<1>(Zorv8u*, Zorv64f*, Zorv32s, Zorv32s, Zorv32s, zorvStream_t);
template ZorvStatus zorv_min_8u<3>(Zorv8u*, Zorv64f*, Zorv32s, Zorv32s, Zorv32s, zorvStream_t);
template ZorvStatus zorv_min_16u<1>(Zorv16u*, Zorv64f*, Zorv32s, Zorv32s, Zorv32s, zorvStream_t);
template ZorvStatus zorv_min_16u<3>(Zorv16u*, Zorv64f*, Zorv32s, Zorv32s, Zorv32s, zorvStream_t);
template ZorvStatus zorv_min_32f<1>(Zorv32f*, Zorv64f*, Zorv32s, Zorv32s, Zorv32s, zorvStream_t);
template ZorvStatus zorv_min_32f<3>(Zorv32f*, Zorv64f*, Zorv32s, Zorv32s, Zorv32s, zorvStream_t);

namespace zorv {
namespace imageStatistics {

ZorvStatus min(const ZorvImage& src, ZorvScalar& minValue, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const zorvStream_t s = __zorvStream(stream);
    Zorv64f* v = minValue.vals();
    const int w = src.width(), h = src.height(), p = src.pitch();
    switch (src.type()) {
        case ZORV_8UC1: return zorv_min_8u<1>(src.ptr<Zorv8u>(), v, w, h, p, s);
        case ZORV_8UC3: return zorv_min_8u<3>(src.ptr<Zorv8u>(), v, w, h, p, s);
        case ZORV_16UC1: return zorv_min_16u<1>(src.ptr<Zorv16u>(), v, w, h, p, s);
        case ZORV_16UC3: return zorv_min_16u<3>(src.ptr<Zorv16u>(), v, w, h, p, s);
        case ZORV_32FC1: return zorv_min_32f<1>(src.ptr<Zorv32f>(), v, w, h, p, s);
        case ZORV_32FC3: return zorv_min_32f<3>(src.ptr<Zorv32f>(), v, w, h, p, s);
        default: return ZORV_NOT_SUPPORTED_MODE_ERROR;
    }
}

}  // namespace imageStatistics
}  // namespace zorv
