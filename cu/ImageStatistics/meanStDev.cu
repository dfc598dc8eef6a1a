// Mean and standard deviation per channel, of the whole image or of the
// pixels a mask selects.  Three-channel images are reduced one channel of
// interest at a time, the three calls sharing one scratch buffer.
#include "zorvStatsCall.h"

namespace {
namespace prims = zorv::prims;

template <typename T, int channels>
ZorvStatus meanStdDevRun(T* pSrc, Zorv64f* mean, Zorv64f* stDev, int width, int height, int pitch,
                         zorvStream_t stream) {
    const prims::Size roi{width, height};
    prims::setStream(stream);
    return __zorvReduceCall<Zorv64f>(
        [&](int* bytes) { return prims::meanStdDevGetBufferHostSize<T, channels>(roi, bytes); },
        [&](Zorv8u* buffer, Zorv64f* means, Zorv64f* devs) {
            if constexpr (channels == 1) {
                return prims::meanStdDev<T>(pSrc, pitch, roi, buffer, means, devs, stream);
            } else {
                for (int c = 0; c < channels; ++c) {
                    const prims::PrimStatus st =
                        prims::meanStdDevCOI<T>(pSrc, pitch, roi, c + 1, buffer, means + c, devs + c, stream);
                    if (st != prims::kSuccess) return st;
                }
                return prims::kSuccess;
            }
        },
        channels, 2, mean, stDev,
        ZorvStatsErrors{ZORV_INTERNAL_FUNCTION_CALL_ERROR, ZORV_INTERNAL_FUNCTION_CALL_ERROR}, true, stream);
}

template <typename T, int channels>
ZorvStatus meanStdDevMaskedRun(T* pSrc, Zorv64f* mean, Zorv64f* stDev, int width, int height, int pitch,
                               const Zorv8u* mask, int maskPitch, zorvStream_t stream) {
    const prims::Size roi{width, height};
    prims::setStream(stream);
    return __zorvReduceCall<Zorv64f>(
        [&](int* bytes) { return prims::meanStdDevMaskedGetBufferHostSize<T, channels>(roi, bytes); },
        [&](Zorv8u* buffer, Zorv64f* means, Zorv64f* devs) {
            if constexpr (channels == 1) {
                return prims::meanStdDevMasked<T>(pSrc, pitch, mask, maskPitch, roi, buffer, means, devs, stream);
            } else {
                for (int c = 0; c < channels; ++c) {
                    const prims::PrimStatus st = prims::meanStdDevMaskedCOI<T>(pSrc, pitch, mask, maskPitch, roi,
                                                                               c + 1, buffer, means + c, devs + c, stream);
                    if (st != prims::kSuccess) return st;
                }
                return prims::kSuccess;
            }
        },
        channels, 2, mean, stDev,
        ZorvStatsErrors{ZORV_INTERNAL_FUNCTION_CALL_ERROR, ZORV_INTERNAL_FUNCTION_CALL_ERROR}, true, stream);
}
}  // namespace

template <int channels>
ZorvStatus zorv_mean_stdev_8u(Zorv8u* pSrc, Zorv64f* mean, Zorv64f* stDev, Zorv32s width, Zorv32s height,
                              Zorv32s pitch, zorvStream_t stream) {
    return meanStdDevRun<Zorv8u, channels>(pSrc, mean, stDev, width, height, pitch, stream);
}
template <int channels>
ZorvStatus zorv_mean_stdev_16u(Zorv16u* pSrc, Zorv64f* mean, Zorv64f* stDev, Zorv32s width, Zorv32s height,
                               Zorv32s pitch, zorvStream_t stream) {
    return meanStdDevRun<Zorv16u, channels>(pSrc, mean, stDev, width, height, pitch, stream);
}
template <int channels>
ZorvStatus zorv_mean_stdev_32f(Zorv32f* pSrc, Zorv64f* mean, Zorv64f* stDev, Zorv32s width, Zorv32s height,
                               Zorv32s pitch, zorvStream_t stream) {
    return meanStdDevRun<Zorv32f, channels>(pSrc, mean, stDev, width, height, pitch, stream);
}
template <int channels>
ZorvStatus zorv_mean_stdev_8u_masked(Zorv8u* pSrc, Zorv64f* mean, Zorv64f* stDev, Zorv32s width, Zorv32s height,
                                     Zorv32s pitch, Zorv8u* mask, Zorv32s maskPitch, zorvStream_t stream) {
    return meanStdDevMaskedRun<Zorv8u, channels>(pSrc, mean, stDev, width, height, pitch, mask, maskPitch, stream);
}
template <int channels>
ZorvStatus zorv_mean_stdev_16u_masked(Zorv16u* pSrc, Zorv64f* mean, Zorv64f* stDev, Zorv32s width, Zorv32s height,
                                      Zorv32s pitch, Zorv8u* mask, Zorv32s maskPitch, zorvStream_t stream) {
    return meanStdDevMaskedRun<Zorv16u, channels>(pSrc, mean, stDev, width, height, pitch, mask, maskPitch,
                                                  stream);
}
template <int channels>
ZorvStatus zorv_mean_stdev_32f_masked(Zorv32f* pSrc, Zorv64f* mean, Zorv64f* stDev, Zorv32s width, Zorv32s height,
                                      Zorv32s pitch, Zorv8u* mask, Zorv32s maskPitch, zorvStream_t stream) {
    return meanStdDevMaskedRun<Zorv32f, channels>(pSrc, mean, stDev, width, height, pitch, mask, maskPitch,
                                                  stream);
}

#define ZORV_INSTANTIATE(sfx, T, C)                                                                          \
    template ZorvStatus zorv_mean_stdev_##sfx<C>(T*, Zorv64f*, Zorv64f*, Zorv32s, Zorv32s, Zorv32s,          \
                                                 zorvStream_t);                                              \
    template ZorvStatus zorv_mean_stdev_##sfx##_masked<C>(T*, Zorv64f*, Zorv64f*, Zorv32s, Zorv32s, Zorv32s, \
                                                          Zorv8u*, Zorv32s, zorvStream_t);
ZORV_INSTANTIATE(8u, Zorv8u, 1)
ZORV_INSTANTIATE(8u, Zorv8u, 3)
ZORV_INSTANTIATE(16u, Zorv16u, 1)
ZORV_INSTANTIATE(16u, Zorv16u, 3)
ZORV_INSTANTIATE(32f, Zorv32f, 1)
ZORV_INSTANTIATE(32f, Zorv32f, 3)
#undef ZORV_INSTANTIATE

namespace zorv {
namespace imageStatistics {

ZorvStatus meanStdDev(const ZorvImage& src, ZorvScalar& meanValue, ZorvScalar& stdDevValue,
                      const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const zorvStream_t s = __zorvStream(stream);
    Zorv64f* m = meanValue.vals();
    Zorv64f* d = stdDevValue.vals();
    const int w = src.width(), h = src.height(), p = src.pitch();
    switch (src.type()) {
        case ZORV_8UC1: return zorv_mean_stdev_8u<1>(src.ptr<Zorv8u>(), m, d, w, h, p, s);
        case ZORV_8UC3: return zorv_mean_stdev_8u<3>(src.ptr<Zorv8u>(), m, d, w, h, p, s);
        case ZORV_16UC1: return zorv_mean_stdev_16u<1>(src.ptr<Zorv16u>(), m, d, w, h, p, s);
        case ZORV_16UC3: return zorv_mean_stdev_16u<3>(src.ptr<Zorv16u>(), m, d, w, h, p, s);
        case ZORV_32FC1: return zorv_mean_stdev_32f<1>(src.ptr<Zorv32f>(), m, d, w, h, p, s);
        case ZORV_32FC3: return zorv_mean_stdev_32f<3>(src.ptr<Zorv32f>(), m, d, w, h, p, s);
        default: return ZORV_NOT_SUPPORTED_MODE_ERROR;
    }
}

ZorvStatus meanStdDev(const ZorvImage& src, ZorvScalar& meanValue, ZorvScalar& stdDevValue, const ZorvImage& mask,
                      const ZorvStream& stream) {
    if (!src.isInitialized() || !mask.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    // The mask is read pixel by pixel over the source's extent.
    if (mask.type() != ZORV_8UC1 || mask.width() < src.width() || mask.height() < src.height())
        return ZORV_NOT_SUPPORTED_MODE_ERROR;
    const zorvStream_t s = __zorvStream(stream);
    Zorv64f* m = meanValue.vals();
    Zorv64f* d = stdDevValue.vals();
    const int w = src.width(), h = src.height(), p = src.pitch(), mp = mask.pitch();
    Zorv8u* mk = mask.ptr<Zorv8u>();
    switch (src.type()) {
        case ZORV_8UC1: return zorv_mean_stdev_8u_masked<1>(src.ptr<Zorv8u>(), m, d, w, h, p, mk, mp, s);
        case ZORV_8UC3: return zorv_mean_stdev_8u_masked<3>(src.ptr<Zorv8u>(), m, d, w, h, p, mk, mp, s);
        case ZORV_16UC1: return zorv_mean_stdev_16u_masked<1>(src.ptr<Zorv16u>(), m, d, w, h, p, mk, mp, s);
        case ZORV_16UC3: return zorv_mean_stdev_16u_masked<3>(src.ptr<Zorv16u>(), m, d, w, h, p, mk, mp, s);
        case ZORV_32FC1: return zorv_mean_stdev_32f_masked<1>(src.ptr<Zorv32f>(), m, d, w, h, p, mk, mp, s);
        case ZORV_32FC3: return zorv_mean_stdev_32f_masked<3>(src.ptr<Zorv32f>(), m, d, w, h, p, mk, mp, s);
        default: return ZORV_NOT_SUPPORTED_MODE_ERROR;
    }
}

}  // namespace imageStatistics
}  // namespace zorv
