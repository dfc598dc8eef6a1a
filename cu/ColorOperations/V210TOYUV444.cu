// v210 to 16-bit YCbCr 4:4:4, through a 4:2:2 intermediate, row by row.
#include "v210.h"
#include "v210Rows_cpu.h"
#include "zorvco.h"

// Thread (g, y) unpacks group g of v210 row y (three 10-bit fields a word,
// low field first) into samples 12g to 12g + 11 of 4:2:2 row y, those below
// `samples`.  Pitches in elements (32-bit words, 16-bit samples).
struct v210_to_yuv422_unpack_kernel {
    const Zorv32u* raw;
    Zorv16u* out;
    int groups, height, rawPitch, outPitch, samples;

    ZORV_HD void operator()(const ZorvThread& t) const {
        const int g = t.x(), y = t.y();
        if (g >= groups || y >= height) return;
        const Zorv32u* w = raw + static_cast<long long>(y) * rawPitch + 4LL * g;
        Zorv16u* s = out + static_cast<long long>(y) * outPitch;
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < 3; ++j) {
                const int i = 12 * g + 3 * k + j;
                if (i < samples) s[i] = static_cast<Zorv16u>((w[k] >> (10 * j)) & 0x3ffu);
            }
    }
};

// Pair x of row y (Cb, Y0, Cr, Y1) becomes pixels 2x and, when the row has
// it, 2x + 1, as (Y, Cr, Cb) each; outPitch in elements.
struct yuv422_to_444_16u_c2_kernel {
    const Zorv16u* in;
    Zorv16u* out;
    int pairs, height, outPitch, inPairsPerRow, width;

    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= pairs || y >= height) return;
        const Zorv16u* p = in + 4 * (static_cast<long long>(y) * inPairsPerRow + x);
        const Zorv16u cb = p[0], y0 = p[1], cr = p[2], y1 = p[3];
        Zorv16u* o = out + static_cast<long long>(y) * outPitch + 6 * x;
        o[0] = y0;
        o[1] = cr;
        o[2] = cb;
        if (2 * x + 1 >= width) return;
        o[3] = y1;
        o[4] = cr;
        o[5] = cb;
    }
};

namespace {

// Pitches in bytes; `samples` of each 4:2:2 row are written.
ZorvStatus unpackRows(const Zorv32u* raw, int rawPitch, Zorv16u* out, int outPitch, int samples, int width,
                      int height, zorvStream_t stream) {
    const dim3 block(16, 16);
    const int groups = zorv::v210::groupsPerRow(width);
    return __zorvLaunch(__zorvGetGrid(groups, height, block), block, stream,
                        v210_to_yuv422_unpack_kernel{raw, out, groups, height, rawPitch / 4, outPitch / 2, samples});
}

}  // namespace

ZorvStatus v210_raw_to_422(Zorv32u*& raw, Zorv16u* image_422, Zorv32s width, Zorv32s pitch, Zorv32s height,
                           Zorv32s raw_pitch, zorvStream_t internal_stream) {
    if (width < 1 || height < 1 || !zorv::v210::pitchServes(raw_pitch, width)) return ZORV_INVALID_ARG_ERROR;
    return unpackRows(raw, raw_pitch, image_422, pitch, 2 * width, width, height, internal_stream);
}

ZorvStatus zorv_v210_to_yuv444(Zorv32u* pSrc, Zorv16u* pDst, int width, int pitch, int height, int raw_pitch,
                               zorvStream_t internal_stream) {
    if (width < 1 || height < 1 || !zorv::v210::pitchServes(raw_pitch, width)) return ZORV_INVALID_ARG_ERROR;
#if defined(ZORV_BACKEND_CPU)
    // The CPU backend's single pass (v210Rows_cpu.h): the same samples with
    // no intermediate (out of place); it waits for the device like the
    // generic form.
    if (zorv::rt::cpu::specialisedKernels() &&
        zorv::color::apartImages(pSrc, static_cast<long long>(raw_pitch) * height, pDst,
                                 static_cast<long long>(pitch) * height)) {
        const dim3 block(16, 16);
        const kernel_v210_to_444_rows k{pSrc, pDst, width, height, raw_pitch / 4, pitch / 2};
        const ZorvStatus st = __zorvLaunch(__zorvGetGrid(width, height, block), block, internal_stream, k);
        if (st != ZORV_SUCCESS) return st;
        return zorv::rt::deviceSynchronize() == zorv::rt::Error::Success ? ZORV_SUCCESS
                                                                         : ZORV_CUDA_KERNEL_EXECUTION_ERROR;
    }
#endif
    // The intermediate holds whole pairs: an odd width's last pixel keeps
    // the Cr of its pair.
    const int pairs = (width + 1) / 2;
    ZorvDeviceBuffer d_yuv_422;
    if (!d_yuv_422.alloc(static_cast<std::size_t>(pairs) * height * 8)) return ZORV_MEM_ALLOC_ERR;
    Zorv16u* image422 = d_yuv_422.as<Zorv16u>();
    unpackRows(pSrc, raw_pitch, image422, 8 * pairs, 4 * pairs, width, height, internal_stream);
    const dim3 block(16, 16);
    __zorvLaunch(__zorvGetGrid(pairs, height, block), block, internal_stream,
                 yuv422_to_444_16u_c2_kernel{image422, pDst, pairs, height, pitch / 2, pairs, width});
    if (zorv::rt::deviceSynchronize() != zorv::rt::Error::Success) return ZORV_CUDA_KERNEL_EXECUTION_ERROR;
    return d_yuv_422.free() ? ZORV_SUCCESS : ZORV_MEMFREE_ERR;
}

namespace zorv {
namespace colorOperations {

ZorvStatus V210TOYUV444(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const zorvStream_t s = __zorvStream(stream);
    if (dst.depth() != 16) return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    // Three samples a pixel are written into each destination row; each
    // source row must hold the groups of a destination row.
    if (dst.channels() != 3) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
    if (!zorv::v210::imageServes(src, dst.width(), dst.height())) return ZORV_INVALID_ARG_ERROR;
    return zorv_v210_to_yuv444(src.ptr<Zorv32u>(), dst.ptr<Zorv16u>(), dst.width(), dst.pitch(), dst.height(),
                               src.pitch(), s);
}

}  // namespace colorOperations
}  // namespace zorv
