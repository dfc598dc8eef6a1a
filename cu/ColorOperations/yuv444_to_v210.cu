// 16-bit YCbCr 4:4:4 to v210, through a dense 4:2:2 intermediate.
#include "zorvInternals.h"
#include "zorvco.h"

// Pixel 2x (Y, Cr, Cb) and pixel 2x + 1's Y of row y become the pair
// Cb, Y0, Cr, Y1; the odd pixel's chroma is dropped.  inPitch in elements.
struct k444_422 {
    const Zorv16u* in;
    Zorv16u* out;
    int pairs, inPitch, height;

    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= pairs || y >= height) return;
        const Zorv16u* p = in + static_cast<long long>(y) * inPitch + 6 * x;
        Zorv16u* o = out + 4 * (static_cast<long long>(y) * pairs + x);
        o[0] = p[2];
        o[1] = p[0];
        o[2] = p[1];
        o[3] = p[3];
    }
};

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

// Packs height x raw_pitch bytes' worth of groups.
void zorv_yuv422_to_v210(const Zorv16u* yuv_422, Zorv32u* v210, int /*width*/, int height, int /*pitch422*/,
                         int raw_pitch, zorvStream_t stream) {
    const long long elemnt_count = static_cast<long long>(height) * raw_pitch;
    const long long blocks = ((elemnt_count / 4) / 4 + 255) / 256;
    __zorvLaunch(dim3(static_cast<unsigned int>(blocks)), dim3(256), stream,
                 k422_v210{yuv_422, v210, elemnt_count / 4});
}

}  // namespace

ZorvStatus zorv_yuv444_to_v210(Zorv16u* d_444, Zorv32u* image_raw, int srcWidth, int srcPitch, int srcHeight,
                               int dstPitch, zorvStream_t stream) {
    // Rows of whole groups with no padding: otherwise the packing would read
    // past the intermediate.
    if (srcWidth < 6 || srcWidth % 6 != 0 || srcHeight < 1 || static_cast<long long>(dstPitch) * 3 != 8LL * srcWidth)
        return ZORV_INVALID_ARG_ERROR;
    ZorvDeviceBuffer temp_422;
    if (!temp_422.alloc(static_cast<std::size_t>(srcWidth) * srcHeight * 4)) return ZORV_MEM_ALLOC_ERR;
    const dim3 block(16, 16);
    __zorvLaunch(__zorvGetGrid(srcWidth, srcHeight, block), block, stream,
                 k444_422{d_444, temp_422.as<Zorv16u>(), srcWidth / 2, srcPitch / 2, srcHeight});
    zorv_yuv422_to_v210(temp_422.as<Zorv16u>(), image_raw, srcWidth, srcHeight, srcWidth * 4, dstPitch, stream);
    return temp_422.free() ? ZORV_SUCCESS : ZORV_MEMFREE_ERR;   // the release waits for the device
}

namespace zorv {
namespace colorOperations {

ZorvStatus YUV444TOV210(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const zorvStream_t s = __zorvStream(stream);
    if (src.depth() != 16) return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    // Six samples per pair are read from each source row; height x raw
    // pitch bytes are written into the destination.
    if (src.channels() != 3) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
    if (!dst.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (dst.height() < src.height()) return ZORV_INVALID_ARG_ERROR;
    return zorv_yuv444_to_v210(src.ptr<Zorv16u>(), dst.ptr<Zorv32u>(), src.width(), src.pitch(), src.height(),
                               dst.pitch(), s);
}

}  // namespace colorOperations
}  // namespace zorv
