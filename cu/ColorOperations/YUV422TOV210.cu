// 16-bit YCbCr 4:2:2 (Cb Y Cr Y per pair, dense rows) to v210.
#include "zorvInternals.h"
#include "zorvco.h"

namespace {

// Thread i packs samples 12i to 12i + 11 into words 4i to 4i + 3 as
// s0 + (s1 << 10) + (s2 << 20); samples must lie in 0 to 1023.  n counts
// words; a trailing partial group is left alone.
struct k422_v210 {
    const Zorv16u* in;
    Zorv32u* raw;
    long long n;

    ZORV_HD void operator()(const ZorvThread& t) const {
        const long long i = static_cast<long long>(t.blockIdx.x) * t.blockDim.x + t.threadIdx.x;
        if (4 * i + 3 >= n) return;
        const Zorv16u* s = in + 12 * i;
        Zorv32u* w = raw + 4 * i;
        for (int k = 0; k < 4; ++k)
            w[k] = static_cast<Zorv32u>(s[3 * k]) + (static_cast<Zorv32u>(s[3 * k + 1]) << 10) +
                   (static_cast<Zorv32u>(s[3 * k + 2]) << 20);
    }
};

}  // namespace

namespace zorv {
namespace colorOperations {

ZorvStatus YUV422TOV210(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const zorvStream_t s = __zorvStream(stream);
    if (src.depth() != 16) return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    if (!dst.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    // The source is read as one run of dense rows, 3/2 of the raw bytes
    // written: rows without padding, whole groups, a destination as tall.
    const long long srcRow = static_cast<long long>(src.width()) * src.channels() * 2;
    if (srcRow != src.pitch() || dst.pitch() % 16 != 0 || 2LL * src.pitch() != 3LL * dst.pitch() ||
        dst.height() < src.height())
        return ZORV_INVALID_ARG_ERROR;
    const long long elemnt_count = static_cast<long long>(src.height()) * dst.pitch();
    const long long blocks = ((elemnt_count / 4) / 4 + 255) / 256;
    __zorvLaunch(dim3(static_cast<unsigned int>(blocks)), dim3(256), s,
                 k422_v210{src.ptr<Zorv16u>(), dst.ptr<Zorv32u>(), elemnt_count / 4});
    if (zorv::rt::deviceSynchronize() != zorv::rt::Error::Success) return ZORV_CUDA_KERNEL_EXECUTION_ERROR;
    return ZORV_SUCCESS;
}

}  // namespace colorOperations
}  // namespace zorv
