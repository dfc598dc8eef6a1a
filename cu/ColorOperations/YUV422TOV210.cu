// 16-bit YCbCr 4:2:2 (two samples a pixel, Cb Y Cr Y per pair) to v210,
// row by row.
#include "v210.h"
#include "v210Rows_cpu.h"
#include "zorvco.h"

namespace zorv {
namespace colorOperations {

ZorvStatus YUV422TOV210(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const zorvStream_t s = __zorvStream(stream);
    if (src.depth() != 16) return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    if (!dst.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    // A group's words would overwrite samples that other groups still read.
    if (&src == &dst || src.ptr() == dst.ptr()) return ZORV_INPLACE_OP_NOT_SUPPORTED;
    if (src.channels() != 2) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
    if (!zorv::v210::imageServes(dst, src.width(), src.height())) return ZORV_INVALID_ARG_ERROR;
#if defined(ZORV_BACKEND_CPU)
    // The CPU backend packs whole groups without per-sample tests
    // (v210Rows_cpu.h); the same words.
    if (zorv::rt::cpu::specialisedKernels()) {
        const dim3 block(16, 16);
        const int groups = zorv::v210::groupsPerRow(src.width());
        __zorvLaunch(__zorvGetGrid(groups, src.height(), block), block, s,
                     kernel_v210_pack_rows<zorv::v210::Samples422>{src.ptr<Zorv16u>(), dst.ptr<Zorv32u>(), groups,
                                                                   src.height(), src.pitch() / 2, dst.pitch() / 4,
                                                                   2 * src.width(), src.width()});
    } else
#endif
        zorv::v210::pack(src.ptr<Zorv16u>(), src.pitch(), 2 * src.width(), dst.ptr<Zorv32u>(), dst.pitch(),
                         src.width(), src.height(), s);
    if (zorv::rt::deviceSynchronize() != zorv::rt::Error::Success) return ZORV_CUDA_KERNEL_EXECUTION_ERROR;
    return ZORV_SUCCESS;
}

}  // namespace colorOperations
}  // namespace zorv
