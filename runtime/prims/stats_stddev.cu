// Mean and standard deviation of one channel: whole one-channel image,
// channel of interest of a three-channel image, both also under a mask.
#include "statsOps.h"

namespace zorv {
namespace prims {

template <typename T, int C>
PrimStatus meanStdDevGetBufferHostSize(Size roi, int* bufferSize) {
    return stats::scratchSize<stats::MeanStdDevOp<T, C, false>>(roi, bufferSize);
}
template <typename T, int C>
PrimStatus meanStdDevMaskedGetBufferHostSize(Size roi, int* bufferSize) {
    return stats::scratchSize<stats::MeanStdDevOp<T, C, true>>(roi, bufferSize);
}

namespace {
template <typename T, int C, bool masked>
PrimStatus meanStdDevRun(const T* pSrc, int srcStep, const Zorv8u* pMask, int maskStep, Size roi, int nCOI,
                         Zorv8u* buffer, Zorv64f* pMean, Zorv64f* pStdDev, Stream stream) {
    if (stats::injectedFailure()) return kCudaKernelExecutionError;
    if (!pMean || !pStdDev) return kNullPointerError;
    PrimStatus s = stats::checkImage(pSrc, srcStep, roi, C);
    if (s != kSuccess) return s;
    if (masked) {
        s = stats::checkImage(pMask, maskStep, roi, 1);
        if (s != kSuccess) return s;
    }
    if (nCOI < 1 || nCOI > C) return kBadArgumentError;
    return stats::run(stats::MeanStdDevOp<T, C, masked>{pSrc, srcStep, pMask, maskStep, nCOI - 1, pMean, pStdDev},
                      roi, buffer, stream);
}
}  // namespace

template <typename T>
PrimStatus meanStdDev(const T* pSrc, int srcStep, Size roi, Zorv8u* pDeviceBuffer, Zorv64f* pMean,
                      Zorv64f* pStdDev, Stream stream) {
    return meanStdDevRun<T, 1, false>(pSrc, srcStep, nullptr, 0, roi, 1, pDeviceBuffer, pMean, pStdDev, stream);
}
template <typename T>
PrimStatus meanStdDevCOI(const T* pSrc, int srcStep, Size roi, int nCOI, Zorv8u* pDeviceBuffer, Zorv64f* pMean,
                         Zorv64f* pStdDev, Stream stream) {
    return meanStdDevRun<T, 3, false>(pSrc, srcStep, nullptr, 0, roi, nCOI, pDeviceBuffer, pMean, pStdDev, stream);
}
template <typename T>
PrimStatus meanStdDevMasked(const T* pSrc, int srcStep, const Zorv8u* pMask, int maskStep, Size roi,
                            Zorv8u* pDeviceBuffer, Zorv64f* pMean, Zorv64f* pStdDev, Stream stream) {
    return meanStdDevRun<T, 1, true>(pSrc, srcStep, pMask, maskStep, roi, 1, pDeviceBuffer, pMean, pStdDev, stream);
}
template <typename T>
PrimStatus meanStdDevMaskedCOI(const T* pSrc, int srcStep, const Zorv8u* pMask, int maskStep, Size roi, int nCOI,
                               Zorv8u* pDeviceBuffer, Zorv64f* pMean, Zorv64f* pStdDev, Stream stream) {
    return meanStdDevRun<T, 3, true>(pSrc, srcStep, pMask, maskStep, roi, nCOI, pDeviceBuffer, pMean, pStdDev, stream);
}

#define ZORV_INSTANTIATE(T)                                                                                   \
    template PrimStatus meanStdDevGetBufferHostSize<T, 1>(Size, int*);                                        \
    template PrimStatus meanStdDevGetBufferHostSize<T, 3>(Size, int*);                                        \
    template PrimStatus meanStdDevMaskedGetBufferHostSize<T, 1>(Size, int*);                                  \
    template PrimStatus meanStdDevMaskedGetBufferHostSize<T, 3>(Size, int*);                                  \
    template PrimStatus meanStdDev<T>(const T*, int, Size, Zorv8u*, Zorv64f*, Zorv64f*, Stream);                      \
    template PrimStatus meanStdDevCOI<T>(const T*, int, Size, int, Zorv8u*, Zorv64f*, Zorv64f*, Stream);              \
    template PrimStatus meanStdDevMasked<T>(const T*, int, const Zorv8u*, int, Size, Zorv8u*, Zorv64f*,       \
                                            Zorv64f*, Stream);                                                        \
    template PrimStatus meanStdDevMaskedCOI<T>(const T*, int, const Zorv8u*, int, Size, int, Zorv8u*,         \
                                               Zorv64f*, Zorv64f*, Stream);
ZORV_INSTANTIATE(Zorv8u)
ZORV_INSTANTIATE(Zorv16u)
ZORV_INSTANTIATE(Zorv32f)
#undef ZORV_INSTANTIATE

}  // namespace prims
}  // namespace zorv
