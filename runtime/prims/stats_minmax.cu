// Minimum, maximum and both, per channel.
#include "statsOps.h"

namespace zorv {
namespace prims {

template <typename T, int C>
PrimStatus minGetBufferHostSize(Size roi, int* bufferSize) {
    return stats::scratchSize<stats::MinMaxOp<T, C>>(roi, bufferSize);
}
template <typename T, int C>
PrimStatus maxGetBufferHostSize(Size roi, int* bufferSize) {
    return stats::scratchSize<stats::MinMaxOp<T, C>>(roi, bufferSize);
}
template <typename T, int C>
PrimStatus minMaxGetBufferHostSize(Size roi, int* bufferSize) {
    return stats::scratchSize<stats::MinMaxOp<T, C>>(roi, bufferSize);
}

namespace {
template <typename T, int C>
PrimStatus minMaxRun(const T* pSrc, int srcStep, Size roi, T* pMin, T* pMax, Zorv8u* buffer, Stream stream) {
    if (stats::injectedFailure()) return kCudaKernelExecutionError;
    const PrimStatus s = stats::checkImage(pSrc, srcStep, roi, C);
    if (s != kSuccess) return s;
    return stats::run(stats::MinMaxOp<T, C>{pSrc, srcStep, pMin, pMax}, roi, buffer, stream);
}
}  // namespace

template <typename T, int C>
PrimStatus min(const T* pSrc, int srcStep, Size roi, Zorv8u* pDeviceBuffer, T* pMin, Stream stream) {
    if (!pMin) return kNullPointerError;
    return minMaxRun<T, C>(pSrc, srcStep, roi, pMin, nullptr, pDeviceBuffer, stream);
}
template <typename T, int C>
PrimStatus max(const T* pSrc, int srcStep, Size roi, Zorv8u* pDeviceBuffer, T* pMax, Stream stream) {
    if (!pMax) return kNullPointerError;
    return minMaxRun<T, C>(pSrc, srcStep, roi, nullptr, pMax, pDeviceBuffer, stream);
}
template <typename T, int C>
PrimStatus minMax(const T* pSrc, int srcStep, Size roi, T* pMin, T* pMax, Zorv8u* pDeviceBuffer, Stream stream) {
    if (!pMin || !pMax) return kNullPointerError;
    return minMaxRun<T, C>(pSrc, srcStep, roi, pMin, pMax, pDeviceBuffer, stream);
}

#define ZORV_INSTANTIATE(T, C)                                                                    \
    template PrimStatus minGetBufferHostSize<T, C>(Size, int*);                                   \
    template PrimStatus maxGetBufferHostSize<T, C>(Size, int*);                                   \
    template PrimStatus minMaxGetBufferHostSize<T, C>(Size, int*);                                \
    template PrimStatus min<T, C>(const T*, int, Size, Zorv8u*, T*, Stream);                              \
    template PrimStatus max<T, C>(const T*, int, Size, Zorv8u*, T*, Stream);                              \
    template PrimStatus minMax<T, C>(const T*, int, Size, T*, T*, Zorv8u*, Stream);
ZORV_INSTANTIATE(Zorv8u, 1)
ZORV_INSTANTIATE(Zorv8u, 3)
ZORV_INSTANTIATE(Zorv16u, 1)
ZORV_INSTANTIATE(Zorv16u, 3)
ZORV_INSTANTIATE(Zorv32f, 1)
ZORV_INSTANTIATE(Zorv32f, 3)
#undef ZORV_INSTANTIATE

}  // namespace prims
}  // namespace zorv
