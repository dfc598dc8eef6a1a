// Mean, sum and L2 norm, per channel.
#include "statsOps.h"

namespace zorv {
namespace prims {

namespace {
template <typename T, int C, stats::SumKind kind>
PrimStatus sumRun(const T* pSrc, int srcStep, Size roi, Zorv8u* buffer, Zorv64f* out, Stream stream) {
    if (stats::injectedFailure()) return kCudaKernelExecutionError;
    if (!out) return kNullPointerError;
    const PrimStatus s = stats::checkImage(pSrc, srcStep, roi, C);
    if (s != kSuccess) return s;
    const long long count = static_cast<long long>(roi.width) * roi.height;
    return stats::run(stats::SumOp<T, C, kind>{pSrc, srcStep, count, out}, roi, buffer, stream);
}
}  // namespace

template <typename T, int C>
PrimStatus meanGetBufferHostSize(Size roi, int* bufferSize) {
    return stats::scratchSize<stats::SumOp<T, C, stats::SumKind::Mean>>(roi, bufferSize);
}
template <typename T, int C>
PrimStatus sumGetBufferHostSize(Size roi, int* bufferSize) {
    return stats::scratchSize<stats::SumOp<T, C, stats::SumKind::Sum>>(roi, bufferSize);
}
template <typename T, int C>
PrimStatus normL2GetBufferHostSize(Size roi, int* bufferSize) {
    return stats::scratchSize<stats::SumOp<T, C, stats::SumKind::NormL2>>(roi, bufferSize);
}

template <typename T, int C>
PrimStatus mean(const T* pSrc, int srcStep, Size roi, Zorv8u* pDeviceBuffer, Zorv64f* pMean, Stream stream) {
    return sumRun<T, C, stats::SumKind::Mean>(pSrc, srcStep, roi, pDeviceBuffer, pMean, stream);
}
template <typename T, int C>
PrimStatus sum(const T* pSrc, int srcStep, Size roi, Zorv8u* pDeviceBuffer, Zorv64f* pSum, Stream stream) {
    return sumRun<T, C, stats::SumKind::Sum>(pSrc, srcStep, roi, pDeviceBuffer, pSum, stream);
}
template <typename T, int C>
PrimStatus normL2(const T* pSrc, int srcStep, Size roi, Zorv64f* pNorm, Zorv8u* pDeviceBuffer, Stream stream) {
    return sumRun<T, C, stats::SumKind::NormL2>(pSrc, srcStep, roi, pDeviceBuffer, pNorm, stream);
}

#define ZORV_INSTANTIATE(T, C)                                                   \
    template PrimStatus meanGetBufferHostSize<T, C>(Size, int*);                 \
    template PrimStatus sumGetBufferHostSize<T, C>(Size, int*);                  \
    template PrimStatus normL2GetBufferHostSize<T, C>(Size, int*);               \
    template PrimStatus mean<T, C>(const T*, int, Size, Zorv8u*, Zorv64f*, Stream);      \
    template PrimStatus sum<T, C>(const T*, int, Size, Zorv8u*, Zorv64f*, Stream);       \
    template PrimStatus normL2<T, C>(const T*, int, Size, Zorv64f*, Zorv8u*, Stream);
ZORV_INSTANTIATE(Zorv8u, 1)
ZORV_INSTANTIATE(Zorv8u, 3)
ZORV_INSTANTIATE(Zorv16u, 1)
ZORV_INSTANTIATE(Zorv16u, 3)
ZORV_INSTANTIATE(Zorv32f, 1)
ZORV_INSTANTIATE(Zorv32f, 3)
#undef ZORV_INSTANTIATE

}  // namespace prims
}  // namespace zorv
