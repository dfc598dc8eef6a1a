// 16-bit YCbCr 4:4:4 to v210, through a 4:2:2 intermediate, row by row.
#include "v210.h"
#include "v210Rows_cpu.h"
#include "zorvco.h"

// Pixel 2x (Y, Cr, Cb) and pixel 2x + 1's Y of row y become the pair
// Cb, Y0, Cr, Y1 (Y1 = 0 past an odd width); the odd pixel's chroma is
// dropped.  inPitch in elements; the output has `pairs` pairs a row.
struct k444_422 {
    const Zorv16u* in;
    Zorv16u* out;
    int pairs, inPitch, height, width;

    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= pairs || y >= height) return;
        const Zorv16u* p = in + static_cast<long long>(y) * inPitch + 6 * x;
        Zorv16u* o = out + 4 * (static_cast<long long>(y) * pairs + x);
        o[0] = p[2];
        o[1] = p[0];
        o[2] = p[1];
        o[3] = 2 * x + 1 < width ? p[3] : Zorv16u(0);
    }
};

ZorvStatus zorv_yuv444_to_v210(Zorv16u* d_444, Zorv32u* image_raw, int srcWidth, int srcPitch, int srcHeight,
                               int dstPitch, zorvStream_t stream) {
    if (srcWidth < 1 || srcHeight < 1 || !zorv::v210::pitchServes(dstPitch, srcWidth)) return ZORV_INVALID_ARG_ERROR;
    const int pairs = (srcWidth + 1) / 2;
#if defined(ZORV_BACKEND_CPU)
    // The CPU backend's single pass (v210Rows_cpu.h): the same words with no
    // intermediate; it waits for the device as the intermediate's release does.
    if (zorv::rt::cpu::specialisedKernels() &&
        zorv::color::apartImages(d_444, static_cast<long long>(srcPitch) * srcHeight, image_raw,
                          static_cast<long long>(dstPitch) * srcHeight)) {
        const dim3 block(16, 16);
        const int groups = zorv::v210::groupsPerRow(srcWidth);
        const ZorvStatus st = __zorvLaunch(
            __zorvGetGrid(groups, srcHeight, block), block, stream,
            kernel_v210_pack_rows<zorv::v210::Samples444>{d_444, image_raw, groups, srcHeight, srcPitch / 2,
                                                          dstPitch / 4, 4 * pairs, srcWidth});
        if (st != ZORV_SUCCESS) return st;
        return zorv::rt::deviceSynchronize() == zorv::rt::Error::Success ? ZORV_SUCCESS
                                                                         : ZORV_CUDA_KERNEL_EXECUTION_ERROR;
    }
#endif
    ZorvDeviceBuffer temp_422;
    if (!temp_422.alloc(static_cast<std::size_t>(pairs) * srcHeight * 8)) return ZORV_MEM_ALLOC_ERR;
    const dim3 block(16, 16);
    __zorvLaunch(__zorvGetGrid(pairs, srcHeight, block), block, stream,
                 k444_422{d_444, temp_422.as<Zorv16u>(), pairs, srcPitch / 2, srcHeight, srcWidth});
    zorv::v210::pack(temp_422.as<Zorv16u>(), 8 * pairs, 4 * pairs, image_raw, dstPitch, srcWidth, srcHeight, stream);
    return temp_422.free() ? ZORV_SUCCESS : ZORV_MEMFREE_ERR;   // the release waits for the device
}

namespace zorv {
namespace colorOperations {

ZorvStatus YUV444TOV210(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const zorvStream_t s = __zorvStream(stream);
    if (src.depth() != 16) return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    // Three samples a pixel are read from each source row; each destination
    // row must hold the groups of a source row.
    if (src.channels() != 3) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
    if (!dst.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (!zorv::v210::imageServes(dst, src.width(), src.height())) return ZORV_INVALID_ARG_ERROR;
    return zorv_yuv444_to_v210(src.ptr<Zorv16u>(), dst.ptr<Zorv32u>(), src.width(), src.pitch(), src.height(),
                               dst.pitch(), s);
}

}  // namespace colorOperations
}  // namespace zorv
