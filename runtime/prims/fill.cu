// Constant fills of an image region, on the caller's stream.
#include "zorvPrimsFill.h"

namespace zorv {
namespace prims {

namespace {

// One thread per pixel; pitch in bytes, a whole number of samples.
template <typename T, int channels>
struct kernel_prim_set {
    T* dst;
    int width, height, pitch;
    T val[channels];
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        T* row = reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(dst) + static_cast<long long>(y) * pitch);
        for (int c = 0; c < channels; ++c) row[x * channels + c] = val[c];
    }
};

template <typename T, int channels>
PrimStatus fill(const T* value, T* pDst, int nDstStep, Size roi, Stream stream) {
    if (!pDst || !value) return kNullPointerError;
    if (roi.width <= 0 || roi.height <= 0) return kSizeError;
    // A step that is not a whole number of samples would start rows where a
    // GPU cannot store a T (a misaligned address loses the device context).
    if (nDstStep <= 0 ||
        static_cast<long long>(nDstStep) < static_cast<long long>(roi.width) * channels * static_cast<long long>(sizeof(T)) ||
        nDstStep % static_cast<int>(sizeof(T)) != 0)
        return kStepError;
    if (zorv::rt::faultHit(zorv::rt::Fault::Primitive)) return kCudaKernelExecutionError;
    kernel_prim_set<T, channels> k;
    k.dst = pDst;
    k.width = roi.width;
    k.height = roi.height;
    k.pitch = nDstStep;
    for (int c = 0; c < channels; ++c) k.val[c] = value[c];
    const zorv::rt::Dim3 block(16, 16, 1);
    const zorv::rt::Dim3 grid((static_cast<unsigned int>(roi.width) + 15u) / 16u,
                              (static_cast<unsigned int>(roi.height) + 15u) / 16u, 1);
    return zorv::rt::launch(grid, block, stream, k) == zorv::rt::Error::Success ? kSuccess
                                                                                      : kCudaKernelExecutionError;
}

}  // namespace

PrimStatus set_8u_C1R(const unsigned char value, unsigned char* pDst, int nDstStep, Size roi, Stream stream) {
    return fill<unsigned char, 1>(&value, pDst, nDstStep, roi, stream);
}
PrimStatus set_8u_C3R(const unsigned char value[3], unsigned char* pDst, int nDstStep, Size roi, Stream stream) {
    return fill<unsigned char, 3>(value, pDst, nDstStep, roi, stream);
}
PrimStatus set_8u_C4R(const unsigned char value[4], unsigned char* pDst, int nDstStep, Size roi, Stream stream) {
    return fill<unsigned char, 4>(value, pDst, nDstStep, roi, stream);
}
PrimStatus set_16u_C1R(const unsigned short value, unsigned short* pDst, int nDstStep, Size roi, Stream stream) {
    return fill<unsigned short, 1>(&value, pDst, nDstStep, roi, stream);
}
PrimStatus set_16u_C3R(const unsigned short value[3], unsigned short* pDst, int nDstStep, Size roi, Stream stream) {
    return fill<unsigned short, 3>(value, pDst, nDstStep, roi, stream);
}
PrimStatus set_16u_C4R(const unsigned short value[4], unsigned short* pDst, int nDstStep, Size roi, Stream stream) {
    return fill<unsigned short, 4>(value, pDst, nDstStep, roi, stream);
}
PrimStatus set_32f_C1R(const float value, float* pDst, int nDstStep, Size roi, Stream stream) {
    return fill<float, 1>(&value, pDst, nDstStep, roi, stream);
}
PrimStatus set_32f_C3R(const float value[3], float* pDst, int nDstStep, Size roi, Stream stream) {
    return fill<float, 3>(value, pDst, nDstStep, roi, stream);
}
PrimStatus set_32f_C4R(const float value[4], float* pDst, int nDstStep, Size roi, Stream stream) {
    return fill<float, 4>(value, pDst, nDstStep, roi, stream);
}

}  // namespace prims
}  // namespace zorv
