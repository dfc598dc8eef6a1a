// Fixed-pattern-noise correction with calibration frames: the flat-field
// correction FPNCorrection and the black-frame subtraction fpn.
#include <climits>
#include <iostream>

#include "zorvInternals.h"
#include "zorvco.h"

namespace zorv {
namespace color {

// One sample of the flat-field correction, hi the largest result.
template <typename T>
ZORV_HD ZORV_INLINE T fpnSample(T s, T w, T b, float gain, float hi) {
    const float bc = static_cast<float>(b);
    const float v = (static_cast<float>(s) - bc) * gain * zorv::dm::rcp(static_cast<float>(w) - bc);
    return zorv::dm::satCast<T>(v, 0.0f, hi);
}

}  // namespace color
}  // namespace zorv

#if !defined(__CUDACC__)
#include "fpnRows_cpu.h"
#endif

// Each sample: (s - b) x gain x (1 / (w - b)), limited to [0, bitsConv] and
// truncated.  Element pitches; `pitch` is the source's, the other images
// carry their own.  Where white equals black the reciprocal is infinite:
// a sample above black then gives bitsConv, one at or below it 0.
template <typename T, int channels>
struct kernel_fpn_correction {
    T* pSrc;
    T* pDst;
    int width, height, pitch;
    float gain;
    Zorv32u bitsConv;
    T* whiteImage;
    T* blackImage;
    int dstPitch, whitePitch, blackPitch;
    ZORV_PIXEL_KERNEL;

    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const T* s = pSrc + static_cast<long long>(y) * pitch + channels * x;
        const T* w = whiteImage + static_cast<long long>(y) * whitePitch + channels * x;
        const T* b = blackImage + static_cast<long long>(y) * blackPitch + channels * x;
        T* d = pDst + static_cast<long long>(y) * dstPitch + channels * x;
        const float hi = static_cast<float>(bitsConv);
        for (int c = 0; c < channels; ++c) d[c] = zorv::color::fpnSample(s[c], w[c], b[c], gain, hi);
    }
#if !defined(__CUDACC__)
    // Whole rows as flat loops over their samples (fpnRows_cpu.h).
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        zorv::color::cpu::fpnRows(pSrc, pitch, whiteImage, whitePitch, blackImage, blackPitch, pDst, dstPitch,
                                  channels * width, gain, static_cast<float>(bitsConv), y0, y1);
    }
#endif
};

// out[i] = max(0, in[i] - black[i]) over n bytes.
struct fpnCUDA {
    unsigned char* out;
    const unsigned char* in;
    const char* black;
    long long n;

    ZORV_HD void operator()(const ZorvThread& t) const {
        const long long i = static_cast<long long>(t.blockIdx.x) * t.blockDim.x + t.threadIdx.x;
        if (i >= n) return;
        const int v = static_cast<int>(in[i]) - static_cast<int>(static_cast<unsigned char>(black[i]));
        out[i] = static_cast<unsigned char>(v > 0 ? v : 0);
    }
#if !defined(__CUDACC__)
    // Bytes [begin, end) in one loop the compiler vectorises.
    static constexpr long cpuCostPerItem = 1;
    long cpuItemCount() const { return static_cast<long>(n); }
    ZORV_INLINE void cpuItems(long begin, long end) const {
        unsigned char* o = out;
        const unsigned char* a = in;
        const unsigned char* b = reinterpret_cast<const unsigned char*>(black);
        for (long i = begin; i < end; ++i) o[i] = a[i] > b[i] ? static_cast<unsigned char>(a[i] - b[i]) : 0;
    }
#endif
};

namespace {

template <typename T, int channels>
ZorvStatus launchFpn(T* src, T* dst, T* white, T* black, int width, int height, int srcPitch, int dstPitch,
                     int whitePitch, int blackPitch, float gain, Zorv32u bitsConv, zorvStream_t stream) {
    const int e = static_cast<int>(sizeof(T));
    const dim3 block(16, 16);
    const dim3 grid = __zorvGetGrid(width, height, block);
    __zorvLaunch(grid, block, stream,
                 kernel_fpn_correction<T, channels>{src, dst, width, height, srcPitch / e, gain, bitsConv, white,
                                                    black, dstPitch / e, whitePitch / e, blackPitch / e});
    return ZORV_SUCCESS;
}

Zorv32u bits16(int dataBits) { return (1u << (static_cast<unsigned int>(dataBits) & 31u)) - 1u; }

// Same size, type and so sample interpretation.
bool sameSizeAndType(const ZorvImage& a, const ZorvImage& b) {
    return a.width() == b.width() && a.height() == b.height() && a.type() == b.type();
}

}  // namespace

ZorvStatus zorvFPNCorrection8u(Zorv8u* pSrc, Zorv8u* pDst, Zorv8u* whiteImage, Zorv8u* blackImage, ZorvSize imgSize,
                               int pitch, Zorv32f gain, zorvStream_t stream) {
    if (!pSrc) return ZORV_NULL_POINTER_ERROR;
    if (imgSize.width < 1 || imgSize.height < 1) return ZORV_SIZE_ERROR;
    return launchFpn<Zorv8u, 1>(pSrc, pDst, whiteImage, blackImage, imgSize.width, imgSize.height, pitch, pitch,
                                pitch, pitch, gain, 255u, stream);
}

ZorvStatus zorvFPNCorrection16u(Zorv16u* pSrc, Zorv16u* pDst, Zorv16u* whiteImage, Zorv16u* blackImage,
                                ZorvSize imgSize, int pitch, int channels, float gain, int dataBits,
                                zorvStream_t stream) {
    const Zorv32u bitsConv = bits16(dataBits);
    switch (channels) {
        case 1:
            return launchFpn<Zorv16u, 1>(pSrc, pDst, whiteImage, blackImage, imgSize.width, imgSize.height, pitch,
                                         pitch, pitch, pitch, gain, bitsConv, stream);
        case 3:
            return launchFpn<Zorv16u, 3>(pSrc, pDst, whiteImage, blackImage, imgSize.width, imgSize.height, pitch,
                                         pitch, pitch, pitch, gain, bitsConv, stream);
        default: return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
    }
}

namespace zorv {
namespace colorOperations {

ZorvStatus FPNCorrection(const ZorvImage& src, ZorvImage& dst, const ZorvImage& white, const ZorvImage& black,
                         Zorv32f gain, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    // The frames are read like the source: they must be allocated and of its
    // size and type.
    if (!white.isInitialized() || !black.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (!sameSizeAndType(white, src) || !sameSizeAndType(black, src)) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    if (dst.isInitialized()) {
        if (!sameSizeAndType(dst, src)) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    } else {
        const ZorvStatus st =
            dst.create(src.width(), src.height(), src.isSigned() ? -src.depth() : src.depth(), src.channels());
        if (st != ZORV_SUCCESS) return st;
    }
    const zorvStream_t s = __zorvStream(stream);
    const int w = src.width(), h = src.height();
    if (src.depth() == 8) {
        // Every channel is corrected alike: a row is width x channels samples.
        return launchFpn<Zorv8u, 1>(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), white.ptr<Zorv8u>(), black.ptr<Zorv8u>(),
                                    w * src.channels(), h, src.pitch(), dst.pitch(), white.pitch(), black.pitch(),
                                    gain, 255u, s);
    }
    if (src.depth() == 16) {
        Zorv16u *ps = src.ptr<Zorv16u>(), *pd = dst.ptr<Zorv16u>(), *pw = white.ptr<Zorv16u>(),
                *pb = black.ptr<Zorv16u>();
        const Zorv32u bitsConv = bits16(src.dataBits());
        switch (src.channels()) {
            case 1:
                return launchFpn<Zorv16u, 1>(ps, pd, pw, pb, w, h, src.pitch(), dst.pitch(), white.pitch(),
                                             black.pitch(), gain, bitsConv, s);
            case 3:
                return launchFpn<Zorv16u, 3>(ps, pd, pw, pb, w, h, src.pitch(), dst.pitch(), white.pitch(),
                                             black.pitch(), gain, bitsConv, s);
            default: return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
        }
    }
    return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
}

ZorvStatus fpn(ZorvImage& output, const ZorvImage& input, const ZorvImage& blackImage) {
    zorv::rt::Error e = zorv::rt::peekAtLastError();
    if (e != zorv::rt::Error::Success)
        std::cout << "FPN before " << static_cast<int>(e) << " " << zorv::rt::errorString(e) << std::endl;
    // An empty output would launch an empty grid, which the runtime refuses
    // with an error that stays pending.  Both inputs are read over the
    // output's bytes: they must hold as many.
    if (!output.isInitialized() || !input.isInitialized() || !blackImage.isInitialized())
        return ZORV_IMAGE_NOT_INITIALIZED;
    const long long sizeOfData = static_cast<long long>(output.pitch()) * output.height();
    if (static_cast<long long>(input.pitch()) * input.height() < sizeOfData ||
        static_cast<long long>(blackImage.pitch()) * blackImage.height() < sizeOfData)
        return ZORV_NOT_SUPPORTED_MODE_ERROR;
    const int threadsPerBlock = 256;
    const long long blocksPerGrid = (sizeOfData + threadsPerBlock - 1) / threadsPerBlock;
    const dim3 grid(static_cast<unsigned int>(blocksPerGrid > UINT_MAX ? UINT_MAX : blocksPerGrid));
    __zorvLaunch(grid, dim3(threadsPerBlock), nullptr,
                 fpnCUDA{output.ptr<unsigned char>(), input.ptr<unsigned char>(), blackImage.ptr<char>(), sizeOfData});
    e = zorv::rt::peekAtLastError();
    if (e != zorv::rt::Error::Success)
        std::cout << "FPN kernel " << static_cast<int>(e) << " " << zorv::rt::errorString(e) << std::endl;
    return ZORV_SUCCESS;
}

}  // namespace colorOperations
}  // namespace zorv
