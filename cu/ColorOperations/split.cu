// Split of a three-channel interleaved image into three planes.
#include "colorInternal.h"
#include "zorvco.h"

// r, g, b = channels 0, 1, 2 of rgb.  Element pitches, each named after
// its image.
template <typename T>
struct kernel_split3 {
    T* rgb;
    T* r;
    T* g;
    T* b;
    int width, height, rgbPitch, rPitch;
    int gPitch, bPitch;
    ZORV_PIXEL_KERNEL;

    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const T* p = rgb + static_cast<long long>(y) * rgbPitch + 3 * x;
        r[static_cast<long long>(y) * rPitch + x] = p[0];
        g[static_cast<long long>(y) * gPitch + x] = p[1];
        b[static_cast<long long>(y) * bPitch + x] = p[2];
    }
};

template struct kernel_split3<Zorv8u>;
template struct kernel_split3<Zorv16u>;
template struct kernel_split3<float>;

namespace {

// Byte pitches; channel 0 is red in RGB order and blue in BGR order.
template <typename T>
ZorvStatus splitImpl(T* src, T* red, T* green, T* blue, int width, int height, long long srcPitch,
                     long long redPitch, long long greenPitch, long long bluePitch, ZorvChannelSeq seq,
                     zorvStream_t stream) {
    const int e = static_cast<int>(sizeof(T));
    const int sp = static_cast<int>(srcPitch / e), rp = static_cast<int>(redPitch / e),
              gp = static_cast<int>(greenPitch / e), bp = static_cast<int>(bluePitch / e);
    const dim3 block(16, 16);
    const dim3 grid = __zorvGetGrid(width, height, block);
    switch (seq) {
        case ZORV_CHANNEL_SEQ_RGB:
            return __zorvLaunch(grid, block, stream, kernel_split3<T>{src, red, green, blue, width, height, sp, rp, gp, bp});
        case ZORV_CHANNEL_SEQ_BGR:
            return __zorvLaunch(grid, block, stream, kernel_split3<T>{src, blue, green, red, width, height, sp, bp, gp, rp});
        default: return ZORV_NOT_SUPPORTED_MODE_ERROR;   // which channel is red is not known
    }
}

}  // namespace

ZorvStatus zorv_split_8u_C3(Zorv8u* src, Zorv8u* red, Zorv8u* green, Zorv8u* blue, Zorv32s width, Zorv32s height,
                            Zorv32s srcPitch, Zorv32s dstPitch, ZorvChannelSeq seq, zorvStream_t stream) {
    return splitImpl(src, red, green, blue, width, height, srcPitch, dstPitch, dstPitch, dstPitch, seq, stream);
}

ZorvStatus zorv_split_16u_C3(Zorv16u* src, Zorv16u* red, Zorv16u* green, Zorv16u* blue, Zorv32s width,
                             Zorv32s height, Zorv32s srcPitch, Zorv32u dstPitch, ZorvChannelSeq seq,
                             zorvStream_t stream) {
    return splitImpl(src, red, green, blue, width, height, srcPitch, dstPitch, dstPitch, dstPitch, seq, stream);
}

ZorvStatus zorv_split_32f_C3(Zorv32f* src, Zorv32f* red, Zorv32f* green, Zorv32f* blue, Zorv32s width,
                             Zorv32s height, Zorv32s srcPitch, Zorv32u dstPitch, ZorvChannelSeq seq,
                             zorvStream_t stream) {
    return splitImpl(src, red, green, blue, width, height, srcPitch, dstPitch, dstPitch, dstPitch, seq, stream);
}

namespace zorv {
namespace colorOperations {

ZorvStatus channelSplit(const ZorvImage& src, ZorvImage& red, ZorvImage& green, ZorvImage& blue,
                        const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (src.channels() != 3) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
    const zorvStream_t s = __zorvStream(stream);
    ZorvImage* planes[3] = {&red, &green, &blue};
    for (ZorvImage* p : planes) {
        if (p->isInitialized()) {
            // Each plane is written one sample a pixel at its own pitch.
            if (!zorv::color::sameSize(*p, src) || !zorv::color::sameDepth(*p, src) || p->channels() != 1)
                return ZORV_NOT_SUPPORTED_MODE_ERROR;
        } else {
            const ZorvStatus st =
                p->create(src.width(), src.height(), src.isSigned() ? -src.depth() : src.depth(), 1);
            if (st != ZORV_SUCCESS) return st;
        }
    }
    const int w = src.width(), h = src.height();
    switch (src.type()) {
        case ZORV_8UC3:
            return splitImpl(src.ptr<Zorv8u>(), red.ptr<Zorv8u>(), green.ptr<Zorv8u>(), blue.ptr<Zorv8u>(), w, h,
                             src.pitch(), red.pitch(), green.pitch(), blue.pitch(), src.channelSeq(), s);
        case ZORV_16UC3:
            return splitImpl(src.ptr<Zorv16u>(), red.ptr<Zorv16u>(), green.ptr<Zorv16u>(), blue.ptr<Zorv16u>(), w,
                             h, src.pitch(), red.pitch(), green.pitch(), blue.pitch(), src.channelSeq(), s);
        case ZORV_32FC3:
            return splitImpl(src.ptr<Zorv32f>(), red.ptr<Zorv32f>(), green.ptr<Zorv32f>(), blue.ptr<Zorv32f>(), w,
                             h, src.pitch(), red.pitch(), green.pitch(), blue.pitch(), src.channelSeq(), s);
        default: return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    }
}

}  // namespace colorOperations
}  // namespace zorv
