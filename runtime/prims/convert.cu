// Sample-type conversions, on the caller's stream.
#include "../zorvKernel.h"
#include "zorvPrimsConvert.h"

namespace zorv {
namespace prims {

namespace {

// One thread per sample, 16 x 16 blocks; pitches in bytes.
struct kernel_prim_convert8u32f {
    const unsigned char* src;
    unsigned char* dst;
    long long srcPitch, dstPitch;
    int width, height;
    ZORV_PIXEL_KERNEL;

    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const float v = static_cast<float>(src[y * srcPitch + x]);
        reinterpret_cast<float*>(dst + y * dstPitch)[x] = v;
    }
};

}  // namespace

PrimStatus convert8u32f_C1R(const std::uint8_t* pSrc, int nSrcStep, float* pDst, int nDstStep, Size oSizeROI,
                            Stream stream) {
    if (!pSrc || !pDst) return kNullPointerError;
    if (oSizeROI.width <= 0 || oSizeROI.height <= 0) return kSizeError;
    // The destination's rows must start on whole floats.
    if (nSrcStep < oSizeROI.width || static_cast<long long>(nDstStep) < 4LL * oSizeROI.width || nDstStep % 4 != 0)
        return kStepError;
    if (zorv::rt::faultHit(zorv::rt::Fault::Primitive)) return kCudaKernelExecutionError;
    const kernel_prim_convert8u32f k{pSrc, reinterpret_cast<unsigned char*>(pDst), nSrcStep, nDstStep,
                                     oSizeROI.width, oSizeROI.height};
    const zorv::rt::Dim3 block(16, 16, 1);
    const zorv::rt::Dim3 grid((static_cast<unsigned int>(oSizeROI.width) + 15u) / 16u,
                              (static_cast<unsigned int>(oSizeROI.height) + 15u) / 16u, 1);
    return zorv::rt::launch(grid, block, stream, k) == zorv::rt::Error::Success ? kSuccess
                                                                                     : kCudaKernelExecutionError;
}

}  // namespace prims
}  // namespace zorv
