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
PrimStatus minMaxRun(const T* pSrc, int srcStep, Size roi, T* pMin, T* pMax, Zorv8u* buffer) {
    if (stats::injectedFailure()) return kCudaKernelExecutionError;
    const PrimStatus s = stats::checkImage(pSrc, srcStep, roi, C);
    if (s != kSuccess) return s;
    return stats::run(stats::MinMaxOp<T, C>{pSrc, srcStep, pMin, pMax}, roi, buffer);
}
}  // namespace

template <typename T, int C>
PrimStatus min(const T* pSrc, int srcStep, Size roi, Zorv8u* pDeviceBuffer, T* pMin) {
    if (!pMin) return kNullPointerError;
    return minMaxRun<T, C>(pSrc, srcStep, roi, pMin, nullptr, pDeviceBuffer);
}
template <typename T, int C>
PrimStatus max(const T* pSrc, int srcStep, Size roi, Zorv8u* pDeviceBuffer, T* pMax) {
    if (!pMax) return kNullPointerError;
    return minMaxRun<T, C>(pSrc, srcStep, roi, nullptr, pMax, pDeviceBuffer);
}
template <typename T, int C>
PrimStatus minMax(const T* pSrc, int srcStep, Size roi, T* pMin, T* pMax, Zorv8u* pDeviceBuffer) {
    if (!pMin || !pMax) return kNullPointerError;
    return minMaxRun<T, C>(pSrc, srcStep, roi, pMin, pMax, pDeviceBuffer);
}

#define ZORV_INSTANTIATE(T, C)                                                                    \
    template PrimStatus minGetBufferHostSize<T, C>(Size, int*);                                   \
    template PrimStatus maxGetBufferHostSize<T, C>(Size, int*);                                   \
    template PrimStatus minMaxGetBufferHostSize<T, C>(Size, int*);                                \
    template PrimStatus min<T, C>(const T*, int, Size, Zorv8u*, T*);                              \
    template PrimStatus max<T, C>(const T*, int, Size, Zorv8u*, T*);                              \
    template PrimStatus minMax<T, C>(const T*, int, Size, T*, T*, Zorv8u*);
ZORV_INSTANTIATE(Zorv8u, 1)
ZORV_INSTANTIATE(Zorv8u, 3)
ZORV_INSTANTIATE(Zorv16u, 1)
ZORV_INSTANTIATE(Zorv16u, 3)
ZORV_INSTANTIATE(Zorv32f, 1)
ZORV_INSTANTIATE(Zorv32f, 3)
#undef ZORV_INSTANTIATE

}  // namespace prims
}  // namespace zorv
