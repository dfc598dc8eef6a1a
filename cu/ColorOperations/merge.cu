// Merge of three planes into a three-channel interleaved image.
#include <initializer_list>

#include "colorInternal.h"
#include "zorvco.h"

// Channels 0, 1, 2 of rgb = r, g, b.  Element pitches, each named after
// its image.
template <typename T>
struct kernel_merge3 {
    T* r;
    T* g;
    T* b;
    T* rgb;
    Zorv32s width, height, rPitch, rgbPitch;
    Zorv32s gPitch, bPitch;
    ZORV_PIXEL_KERNEL;

    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        T* p = rgb + static_cast<long long>(y) * rgbPitch + 3 * x;
        p[0] = r[static_cast<long long>(y) * rPitch + x];
        p[1] = g[static_cast<long long>(y) * gPitch + x];
        p[2] = b[static_cast<long long>(y) * bPitch + x];
    }
};

template struct kernel_merge3<Zorv8u>;
template struct kernel_merge3<Zorv16u>;
template struct kernel_merge3<float>;

namespace {

// Byte pitches; channel 0 is red in RGB order and blue in BGR order.
template <typename T>
ZorvStatus mergeImpl(T* red, T* green, T* blue, T* dst, int width, int height, long long redPitch,
                     long long greenPitch, long long bluePitch, long long dstPitch, ZorvChannelSeq seq,
                     zorvStream_t stream) {
    const int e = static_cast<int>(sizeof(T));
    const int rp = static_cast<int>(redPitch / e), gp = static_cast<int>(greenPitch / e),
              bp = static_cast<int>(bluePitch / e), dp = static_cast<int>(dstPitch / e);
    const dim3 block(16, 16);
    const dim3 grid = __zorvGetGrid(width, height, block);
    switch (seq) {
        case ZORV_CHANNEL_SEQ_RGB:
            return __zorvLaunch(grid, block, stream, kernel_merge3<T>{red, green, blue, dst, width, height, rp, dp, gp, bp});
        case ZORV_CHANNEL_SEQ_BGR:
            return __zorvLaunch(grid, block, stream, kernel_merge3<T>{blue, green, red, dst, width, height, bp, dp, gp, rp});
        default: return ZORV_NOT_SUPPORTED_MODE_ERROR;   // which channel is red is not known
    }
}

}  // namespace

ZorvStatus zorv_merge_8u_C3(Zorv8u* red, Zorv8u* green, Zorv8u* blue, Zorv8u* dst, Zorv32s width, Zorv32s height,
                            Zorv32s srcPitch, Zorv32s dstPitch, ZorvChannelSeq seq, zorvStream_t stream) {
    return mergeImpl(red, green, blue, dst, width, height, srcPitch, srcPitch, srcPitch, dstPitch, seq, stream);
}

ZorvStatus zorv_merge_16u_C3(Zorv16u* red, Zorv16u* green, Zorv16u* blue, Zorv16u* dst, Zorv32s width,
                             Zorv32s height, Zorv32s srcPitch, Zorv32s dstPitch, ZorvChannelSeq seq,
                             zorvStream_t stream) {
    return mergeImpl(red, green, blue, dst, width, height, srcPitch, srcPitch, srcPitch, dstPitch, seq, stream);
}

ZorvStatus zorv_merge_32f_C3(Zorv32f* red, Zorv32f* green, Zorv32f* blue, Zorv32f* dst, Zorv32s width,
                             Zorv32s height, Zorv32s srcPitch, Zorv32s dstPitch, ZorvChannelSeq seq,
                             zorvStream_t stream) {
    return mergeImpl(red, green, blue, dst, width, height, srcPitch, srcPitch, srcPitch, dstPitch, seq, stream);
}

namespace zorv {
namespace colorOperations {

ZorvStatus channelMerge(const ZorvImage& red, const ZorvImage& green, const ZorvImage& blue, ZorvImage& dst,
                        const ZorvStream& stream) {
    if (!red.isInitialized() || !green.isInitialized() || !blue.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (red.channels() != 1) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
    for (const ZorvImage* p : {&green, &blue})
        if (!zorv::color::sameShape(*p, red))
            return ZORV_NOT_SUPPORTED_MODE_ERROR;
    const zorvStream_t s = __zorvStream(stream);
    if (dst.isInitialized()) {
        if (dst.channels() != 3) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
        if (!zorv::color::sameSize(dst, red) || !zorv::color::sameDepth(dst, red))
            return ZORV_NOT_SUPPORTED_MODE_ERROR;
    } else {
        const ZorvStatus st = dst.create(red.width(), red.height(), red.isSigned() ? -red.depth() : red.depth(), 3);
        if (st != ZORV_SUCCESS) return st;
    }
    const int w = red.width(), h = red.height();
    switch (red.type()) {
        case ZORV_8UC1:
            return mergeImpl(red.ptr<Zorv8u>(), green.ptr<Zorv8u>(), blue.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), w, h,
                             red.pitch(), green.pitch(), blue.pitch(), dst.pitch(), dst.channelSeq(), s);
        case ZORV_16UC1:
            return mergeImpl(red.ptr<Zorv16u>(), green.ptr<Zorv16u>(), blue.ptr<Zorv16u>(), dst.ptr<Zorv16u>(), w,
                             h, red.pitch(), green.pitch(), blue.pitch(), dst.pitch(), dst.channelSeq(), s);
        case ZORV_32FC1:
            return mergeImpl(red.ptr<Zorv32f>(), green.ptr<Zorv32f>(), blue.ptr<Zorv32f>(), dst.ptr<Zorv32f>(), w,
                             h, red.pitch(), green.pitch(), blue.pitch(), dst.pitch(), dst.channelSeq(), s);
        default: return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    }
}

}  // namespace colorOperations
}  // namespace zorv
