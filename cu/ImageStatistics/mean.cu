// Mean per channel.  The 8-bit forms put the primitives back on the legacy
// default stream after their primitive.
#include "zorvStatsCall.h"

namespace {
template <typename T, int channels>
ZorvStatus meanRun(T* pSrc, Zorv64f* meanVal, int width, int height, int pitch, zorvStream_t stream) {
    namespace prims = zorv::prims;
    const prims::Size roi{width, height};
    prims::setStream(stream);
    return __zorvReduceCall<Zorv64f>(
        [&](int* bytes) { return prims::meanGetBufferHostSize<T, channels>(roi, bytes); },
        [&](Zorv8u* buffer, Zorv64f* r0, Zorv64f*) {
            const prims::PrimStatus st = prims::mean<T, channels>(pSrc, pitch, roi, buffer, r0, stream);
            if (st == prims::kSuccess && sizeof(T) == 1) prims::setStream(nullptr);
            return st;
        },
        channels, 1, meanVal, static_cast<Zorv64f*>(nullptr),
        ZorvStatsErrors{ZORV_INTERNAL_CALL_ERROR, ZORV_INTERNAL_CALL_ERROR}, false, stream);
}
}  // namespace

template <int channels>
ZorvStatus zorv_mean_8u(Zorv8u* pSrc, Zorv64f* meanVal, Zorv32s width, Zorv32s height, Zorv32s pitch,
                        zorvStream_t stream) {
    return meanRun<Zorv8u, channels>(pSrc, meanVal, width, height, pitch, stream);
}
template <int channels>
ZorvStatus zorv_mean_16u(Zorv16u* pSrc, Zorv64f* meanVal, Zorv32s width, Zorv32s height, Zorv32s pitch,
                         zorvStream_t stream) {
    return meanRun<Zorv16u, channels>(pSrc, meanVal, width, height, pitch, stream);
}
template <int channels>
ZorvStatus zorv_mean_32f(Zorv32f* pSrc, Zorv64f* meanVal, Zorv32s width, Zorv32s height, Zorv32s pitch,
                         zorvStream_t stream) {
    return meanRun<Zorv32f, channels>(pSrc, meanVal, width, height, pitch, stream);
}

template ZorvStatus zorv_mean_8u<1>(Zorv8u*, Zorv64f*, Zorv32s, Zorv32s, Zorv32s, zorvStream_t);
template ZorvStatus zorv_mean_8u<3>(Zorv8u*, Zorv64f*, Zorv32s, Zorv32s, Zorv32s, zorvStream_t);
template ZorvStatus zorv_mean_16u<1>(Zorv16u*, Zorv64f*, Zorv32s, Zorv32s, Zorv32s, zorvStream_t);
template ZorvStatus zorv_mean_16u<3>(Zorv16u*, Zorv64f*, Zorv32s, Zorv32s, Zorv32s, zorvStream_t);
template ZorvStatus zorv_mean_32f<1>(Zorv32f*, Zorv64f*, Zorv32s, Zorv32s, Zorv32s, zorvStream_t);
template ZorvStatus zorv_mean_32f<3>(Zorv32f*, Zorv64f*, Zorv32s, Zorv32s, Zorv32s, zorvStream_t);

namespace zorv {
namespace imageStatistics {

ZorvStatus mean(const ZorvImage& src, ZorvScalar& meanValue, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const zorvStream_t s = __zorvStream(stream);
    Zorv64f* v = meanValue.vals();
    const int w = src.width(), h = src.height(), p = src.pitch();
    switch (src.type()) {
        case ZORV_8UC1: return zorv_mean_8u<1>(src.ptr<Zorv8u>(), v, w, h, p, s);
        case ZORV_8UC3: return zorv_mean_8u<3>(src.ptr<Zorv8u>(), v, w, h, p, s);
        case ZORV_16UC1: return zorv_mean_16u<1>(src.ptr<Zorv16u>(), v, w, h, p, s);
        case ZORV_16UC3: return zorv_mean_16u<3>(src.ptr<Zorv16u>(), v, w, h, p, s);
        case ZORV_32FC1: return zorv_mean_32f<1>(src.ptr<Zorv32f>(), v, w, h, p, s);
        case ZORV_32FC3: return zorv_mean_32f<3>(src.ptr<Zorv32f>(), v, w, h, p, s);
        default: return ZORV_NOT_SUPPORTED_MODE_ERROR;
    }
}

}  // namespace imageStatistics
}  // namespace zorv
