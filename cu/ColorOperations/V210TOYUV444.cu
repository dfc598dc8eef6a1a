// v210 to 16-bit YCbCr 4:4:4, through a dense 4:2:2 intermediate.
#include "zorvInternals.h"
#include "zorvco.h"

// Thread i unpacks the group of words 4i to 4i + 3 (three 10-bit fields
// each, low field first) into samples 12i to 12i + 11.  n counts words; a
// trailing partial group is left alone.
struct v210_to_yuv422_unpack_kernel {
    Zorv32u* raw;
    Zorv16u* out;
    long long n;

    ZORV_HD void operator()(const ZorvThread& t) const {
        const long long i = static_cast<long long>(t.blockIdx.x) * t.blockDim.x + t.threadIdx.x;
        if (4 * i + 3 >= n) return;
        const Zorv32u* w = raw + 4 * i;
        Zorv16u* s = out + 12 * i;
        for (int k = 0; k < 4; ++k) {
            const Zorv32u v = w[k];
            s[3 * k] = static_cast<Zorv16u>(v & 0x3ffu);
            s[3 * k + 1] = static_cast<Zorv16u>((v >> 10) & 0x3ffu);
            s[3 * k + 2] = static_cast<Zorv16u>((v >> 20) & 0x3ffu);
        }
    }
};

// Pair x of row y (Cb, Y0, Cr, Y1) becomes pixels 2x and 2x + 1 as
// (Y, Cr, Cb) each; outPitch in elements.
struct yuv422_to_444_16u_c2_kernel {
    Zorv16u* in;
    Zorv16u* out;
    int pairs, height, outPitch, inPairsPerRow;

    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= pairs || y >= height) return;
        const Zorv16u* p = in + 4 * (static_cast<long long>(y) * inPairsPerRow + x);
        const Zorv16u cb = p[0], y0 = p[1], cr = p[2], y1 = p[3];
        Zorv16u* o = out + static_cast<long long>(y) * outPitch + 6 * x;
        o[0] = y0;
        o[1] = cr;
        o[2] = cb;
        o[3] = y1;
        o[4] = cr;
        o[5] = cb;
    }
};

ZorvStatus v210_raw_to_422(Zorv32u*& raw, Zorv16u* image_422, Zorv32s /*width*/, Zorv32s /*pitch*/, Zorv32s height,
                           Zorv32s raw_pitch, zorvStream_t internal_stream) {
    const long long elements = static_cast<long long>(raw_pitch) * height;
    const long long blocks = (elements / 16 + 255) / 256;
    __zorvLaunch(dim3(static_cast<unsigned int>(blocks)), dim3(256), internal_stream,
                 v210_to_yuv422_unpack_kernel{raw, image_422, elements / 4});
    return ZORV_SUCCESS;
}

ZorvStatus zorv_v210_to_yuv444(Zorv32u* pSrc, Zorv16u* pDst, int width, int pitch, int height, int raw_pitch,
                               zorvStream_t internal_stream) {
    // The raw buffer is one run of groups: rows must hold whole groups with
    // no padding, or the 4:2:2 intermediate would be overrun.
    if (width < 6 || width % 6 != 0 || height < 1 || static_cast<long long>(raw_pitch) * 3 != 8LL * width)
        return ZORV_INVALID_ARG_ERROR;
    ZorvDeviceBuffer d_yuv_422;
    if (!d_yuv_422.alloc(static_cast<std::size_t>(width) * height * 4)) return ZORV_MEM_ALLOC_ERR;
    Zorv16u* image422 = d_yuv_422.as<Zorv16u>();
    v210_raw_to_422(pSrc, image422, width, pitch, height, raw_pitch, internal_stream);
    const dim3 block(16, 16);
    __zorvLaunch(__zorvGetGrid(width, height, block), block, internal_stream,
                 yuv422_to_444_16u_c2_kernel{image422, pDst, width / 2, height, pitch / 2, width / 2});
    if (zorv::rt::deviceSynchronize() != zorv::rt::Error::Success) return ZORV_CUDA_KERNEL_EXECUTION_ERROR;
    return d_yuv_422.free() ? ZORV_SUCCESS : ZORV_MEMFREE_ERR;
}

namespace zorv {
namespace colorOperations {

ZorvStatus V210TOYUV444(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const zorvStream_t s = __zorvStream(stream);
    if (dst.depth() != 16) return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    // Six samples per pair are written into each destination row, and
    // height x raw pitch bytes are read from the source.
    if (dst.channels() != 3) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
    if (src.height() < dst.height()) return ZORV_INVALID_ARG_ERROR;
    return zorv_v210_to_yuv444(src.ptr<Zorv32u>(), dst.ptr<Zorv16u>(), dst.width(), dst.pitch(), dst.height(),
                               src.pitch(), s);
}

}  // namespace colorOperations
}  // namespace zorv
