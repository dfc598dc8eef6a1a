// Count of samples in an inclusive range, per channel; and the dot product.
#include "statsOps.h"

namespace zorv {
namespace prims {

template <typename T, int C>
PrimStatus countInRangeGetBufferHostSize(Size roi, int* bufferSize) {
    return stats::scratchSize<stats::CountInRangeOp<T, C>>(roi, bufferSize);
}

template <typename T, int C>
PrimStatus countInRange(const T* pSrc, int srcStep, Size roi, int* pCounts, const T* lowerBound,
                        const T* upperBound, Zorv8u* pDeviceBuffer, Stream stream) {
    if (stats::injectedFailure()) return kCudaKernelExecutionError;
    if (!pCounts || !lowerBound || !upperBound) return kNullPointerError;
    const PrimStatus s = stats::checkImage(pSrc, srcStep, roi, C);
    if (s != kSuccess) return s;
    stats::CountInRangeOp<T, C> op{};
    op.src = pSrc;
    op.step = srcStep;
    op.pCounts = pCounts;
    for (int c = 0; c < C; ++c) {
        op.lo[c] = lowerBound[c];
        op.hi[c] = upperBound[c];
    }
    return stats::run(op, roi, pDeviceBuffer, stream);
}

template <int C>
PrimStatus dotProdGetBufferHostSize_32f64f(Size roi, int* bufferSize) {
    return stats::scratchSize<stats::DotOp<C>>(roi, bufferSize);
}

template <int C>
PrimStatus dotProd_32f64f(const Zorv32f* pSrc1, int src1Step, const Zorv32f* pSrc2, int src2Step, Size roi,
                          Zorv64f* pDp, Zorv8u* pDeviceBuffer, Stream stream) {
    if (stats::injectedFailure()) return kCudaKernelExecutionError;
    if (!pDp) return kNullPointerError;
    PrimStatus s = stats::checkImage(pSrc1, src1Step, roi, C);
    if (s == kSuccess) s = stats::checkImage(pSrc2, src2Step, roi, C);
    if (s != kSuccess) return s;
    return stats::run(stats::DotOp<C>{pSrc1, src1Step, pSrc2, src2Step, pDp}, roi, pDeviceBuffer, stream);
}

#define ZORV_INSTANTIATE(T, C)                                                          \
    template PrimStatus countInRangeGetBufferHostSize<T, C>(Size, int*);                \
    template PrimStatus countInRange<T, C>(const T*, int, Size, int*, const T*, const T*, Zorv8u*, Stream);
ZORV_INSTANTIATE(Zorv8u, 1)
ZORV_INSTANTIATE(Zorv8u, 3)
ZORV_INSTANTIATE(Zorv32f, 1)
ZORV_INSTANTIATE(Zorv32f, 3)
#undef ZORV_INSTANTIATE

template PrimStatus dotProdGetBufferHostSize_32f64f<1>(Size, int*);
template PrimStatus dotProdGetBufferHostSize_32f64f<3>(Size, int*);
template PrimStatus dotProd_32f64f<1>(const Zorv32f*, int, const Zorv32f*, int, Size, Zorv64f*, Zorv8u*, Stream);
template PrimStatus dotProd_32f64f<3>(const Zorv32f*, int, const Zorv32f*, int, Size, Zorv64f*, Zorv8u*, Stream);

}  // namespace prims
}  // namespace zorv
