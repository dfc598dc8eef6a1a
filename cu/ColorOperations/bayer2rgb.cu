// Bayer demosaicing of 8- and 16-bit mosaics: bilinear interpolation and
// the gradient-corrected linear interpolation of Malvar, He and Cutler
// (5 x 5 kernels in eighths), one kernel per pattern, method and depth.
//
// The mosaic is read through a sampling view with clamp addressing, so
// neighbours outside the image repeat the nearest edge sample.  Output
// channels are blue, green, red whatever order the destination carries.
#include "colorInternal.h"
#include "bayerRows_cpu.h"
#include "zorvco.h"

namespace {

// The 2 x 2 cell of a pattern, read row by row, two bits per site; a
// colour is its output channel (0 blue, 1 green, 2 red).
constexpr int cell(int c00, int c10, int c01, int c11) { return c00 | (c10 << 2) | (c01 << 4) | (c11 << 6); }
template <int pattern>
struct BayerCell {
    static constexpr int B = 0, G = 1, R = 2;
    static constexpr int bits = pattern == ZORV_BAYER_BGGR   ? cell(B, G, G, R)
                                : pattern == ZORV_BAYER_GBRG ? cell(G, B, R, G)
                                : pattern == ZORV_BAYER_GRBG ? cell(G, R, B, G)
                                                             : cell(R, G, G, B);
};

// Colour of cell position (px, py).
template <int pattern>
ZORV_HD ZORV_INLINE int bayerColour(int px, int py) {
    return (BayerCell<pattern>::bits >> (2 * (py * 2 + px))) & 3;
}
template <int pattern>
struct BayerColourOf {
    constexpr int operator()(int px, int py) const { return (BayerCell<pattern>::bits >> (2 * (py * 2 + px))) & 3; }
};

}  // namespace

// One kernel body for every pattern (BGGR, GBRG, GRBG, RGGB) and method;
// the documented kernels below are its instances.  bitsConv is the largest
// sample value (255 for 8-bit mosaics).
template <typename T, int pattern, bool hq>
struct kernel_bayer2rgb {
    zorv::rt::TexView2D<T> texIn;
    T* dst;
    int width, height;
    size_t dstPitch;   // elements
    Zorv32s bitsConv;
    ZORV_PIXEL_KERNEL;

    ZORV_HD ZORV_INLINE int s(int i, int j) const { return static_cast<int>(texIn.fetch(i, j)); }

    // Inlined into the launcher's pixel loop: its vector clones run it (out
    // of line it is the baseline code).
    ZORV_HD ZORV_INLINE void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const float top = static_cast<float>(bitsConv);
        const int own = bayerColour<pattern>(x & 1, y & 1);
        const int c = s(x, y);
        const int N = s(x, y - 1), S = s(x, y + 1), W = s(x - 1, y), E = s(x + 1, y);
        const int diag = s(x - 1, y - 1) + s(x + 1, y - 1) + s(x - 1, y + 1) + s(x + 1, y + 1);
        float out[3];
        out[own] = static_cast<float>(c);
        if (own != 1) {
            // Red or blue site: green, and the other of red and blue.
            if constexpr (hq) {
                const int farV = s(x, y - 2) + s(x, y + 2), farH = s(x - 2, y) + s(x + 2, y);
                out[1] = static_cast<float>(4 * c + 2 * (N + S + W + E) - (farV + farH)) * 0.125f;
                out[2 - own] = (static_cast<float>(6 * c + 2 * diag) - 1.5f * static_cast<float>(farV + farH)) * 0.125f;
            } else {
                out[2 - own] = static_cast<float>(diag) * 0.25f;
                out[1] = s(x + 2, y) >= s(x - 2, y) ? static_cast<float>(N + S + W + E) * 0.25f
                                                    : static_cast<float>(N + S) * 0.5f;
            }
        } else {
            // Green site: the colour of its left and right neighbours, and
            // the colour above and below.
            const int horiz = bayerColour<pattern>((x + 1) & 1, y & 1), vert = 2 - horiz;
            if constexpr (hq) {
                const int farV = s(x, y - 2) + s(x, y + 2), farH = s(x - 2, y) + s(x + 2, y);
                out[horiz] = (static_cast<float>(5 * c + 4 * (W + E) - diag - farH) + 0.5f * static_cast<float>(farV)) *
                             0.125f;
                out[vert] = (static_cast<float>(5 * c + 4 * (N + S) - diag - farV) + 0.5f * static_cast<float>(farH)) *
                            0.125f;
            } else {
                out[horiz] = static_cast<float>(W + E) * 0.5f;
                out[vert] = static_cast<float>(N + S) * 0.5f;
            }
        }
        T* d = dst + static_cast<long long>(y) * static_cast<long long>(dstPitch) + 3 * x;
        d[0] = zorv::dm::satCast<T>(out[0], 0.f, top);
        d[1] = zorv::dm::satCast<T>(out[1], 0.f, top);
        d[2] = zorv::dm::satCast<T>(out[2], 0.f, top);
    }
#if !defined(__CUDACC__)
    // The same sums in integers, vectorised across each row (bayerRows_cpu.h).
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        zorv::color::cpu::bayerRows<T, hq, BayerColourOf<pattern>>(
            texIn, dst, static_cast<long long>(dstPitch), width, height, bitsConv, y0, y1,
            zorv::rt::cpu::GenericPixel<kernel_bayer2rgb>{this});
    }
#endif
};

using bayer2rgb_BGGR_8u = kernel_bayer2rgb<Zorv8u, ZORV_BAYER_BGGR, false>;
using bayer2rgb_GBRG_8u = kernel_bayer2rgb<Zorv8u, ZORV_BAYER_GBRG, false>;
using bayer2rgb_GRBG_8u = kernel_bayer2rgb<Zorv8u, ZORV_BAYER_GRBG, false>;
using bayer2rgb_RGGB_8u = kernel_bayer2rgb<Zorv8u, ZORV_BAYER_RGGB, false>;
using bayer2rgb_BGGR_16u = kernel_bayer2rgb<Zorv16u, ZORV_BAYER_BGGR, false>;
using bayer2rgb_GBRG_16u = kernel_bayer2rgb<Zorv16u, ZORV_BAYER_GBRG, false>;
using bayer2rgb_GRBG_16u = kernel_bayer2rgb<Zorv16u, ZORV_BAYER_GRBG, false>;
using bayer2rgb_RGGB_16u = kernel_bayer2rgb<Zorv16u, ZORV_BAYER_RGGB, false>;
using bayer2rgb_BGGR_HQ = kernel_bayer2rgb<Zorv8u, ZORV_BAYER_BGGR, true>;
using bayer2rgb_GBRG_HQ = kernel_bayer2rgb<Zorv8u, ZORV_BAYER_GBRG, true>;
using bayer2rgb_GRBG_HQ = kernel_bayer2rgb<Zorv8u, ZORV_BAYER_GRBG, true>;
using bayer2rgb_RGGB_HQ = kernel_bayer2rgb<Zorv8u, ZORV_BAYER_RGGB, true>;
using bayer2rgb_BGGR_HQ_16u = kernel_bayer2rgb<Zorv16u, ZORV_BAYER_BGGR, true>;
using bayer2rgb_GBRG_HQ_16u = kernel_bayer2rgb<Zorv16u, ZORV_BAYER_GBRG, true>;
using bayer2rgb_GRBG_HQ_16u = kernel_bayer2rgb<Zorv16u, ZORV_BAYER_GRBG, true>;
using bayer2rgb_RGGB_HQ_16u = kernel_bayer2rgb<Zorv16u, ZORV_BAYER_RGGB, true>;

namespace {

// The documented launch: 16 x 16 blocks, (width / 16 + 1) x (height / 16 + 1).
template <typename K, typename T>
ZorvStatus launchBayer(T* pSrc, T* pDst, ZorvSize size, size_t srcPitch, size_t dstPitch, int bitsConv,
                       zorvStream_t stream) {
    K k;
    k.texIn = zorv::rt::TexView2D<T>{pSrc, size.width, size.height, srcPitch};
    k.dst = pDst;
    k.width = size.width;
    k.height = size.height;
    k.dstPitch = dstPitch / sizeof(T);
    k.bitsConv = bitsConv;
    const dim3 block(16, 16);
    const dim3 grid(static_cast<unsigned int>(size.width >> 4) + 1, static_cast<unsigned int>(size.height >> 4) + 1);
    return __zorvLaunch(grid, block, stream, k);
}

template <typename T, typename B1, typename B2, typename B3, typename B4, typename H1, typename H2, typename H3,
          typename H4>
ZorvStatus bayerDispatch(T* pSrc, T* pDst, ZorvSize size, size_t srcPitch, size_t dstPitch, ZorvBayerSeq seq,
                         int bitsConv, zorvStream_t s) {
    if (!pSrc || !pDst) return ZORV_NULL_POINTER_ERROR;
    if (size.height <= 0 || size.width <= 0) return ZORV_SIZE_ERROR;
    switch (seq) {
        case ZORV_BAYER_BGGR: return launchBayer<B1>(pSrc, pDst, size, srcPitch, dstPitch, bitsConv, s);
        case ZORV_BAYER_GBRG: return launchBayer<B2>(pSrc, pDst, size, srcPitch, dstPitch, bitsConv, s);
        case ZORV_BAYER_GRBG: return launchBayer<B3>(pSrc, pDst, size, srcPitch, dstPitch, bitsConv, s);
        case ZORV_BAYER_RGGB: return launchBayer<B4>(pSrc, pDst, size, srcPitch, dstPitch, bitsConv, s);
        case ZORV_BAYER_BGGR_HQ: return launchBayer<H1>(pSrc, pDst, size, srcPitch, dstPitch, bitsConv, s);
        case ZORV_BAYER_GRBG_HQ: return launchBayer<H3>(pSrc, pDst, size, srcPitch, dstPitch, bitsConv, s);
        case ZORV_BAYER_RGGB_HQ: return launchBayer<H4>(pSrc, pDst, size, srcPitch, dstPitch, bitsConv, s);
        case ZORV_BAYER_GBRG_HQ: return launchBayer<H2>(pSrc, pDst, size, srcPitch, dstPitch, bitsConv, s);
        default: return ZORV_NOT_SUPPORTED_MODE_ERROR;
    }
}

}  // namespace

ZorvStatus zorv_bayerToRgb_8u_C1(Zorv8u* pSrc, Zorv8u* pDst, ZorvSize imgSize, size_t srcPitch, size_t dstPitch,
                                 ZorvBayerSeq bayerSeq, zorvStream_t internal_stream) {
    return bayerDispatch<Zorv8u, bayer2rgb_BGGR_8u, bayer2rgb_GBRG_8u, bayer2rgb_GRBG_8u, bayer2rgb_RGGB_8u,
                         bayer2rgb_BGGR_HQ, bayer2rgb_GBRG_HQ, bayer2rgb_GRBG_HQ, bayer2rgb_RGGB_HQ>(
        pSrc, pDst, imgSize, srcPitch, dstPitch, bayerSeq, 255, internal_stream);
}

ZorvStatus zorv_bayerToRgb_16u_C1(Zorv16u* pSrc, Zorv16u* pDst, ZorvSize imgSize, size_t srcPitch, size_t dstPitch,
                                  ZorvBayerSeq bayerSeq, Zorv32s dataBits, zorvStream_t internal_stream) {
    const int bitsConv = zorv::color::bitsMaximum(dataBits, 65535);
    return bayerDispatch<Zorv16u, bayer2rgb_BGGR_16u, bayer2rgb_GBRG_16u, bayer2rgb_GRBG_16u, bayer2rgb_RGGB_16u,
                         bayer2rgb_BGGR_HQ_16u, bayer2rgb_GBRG_HQ_16u, bayer2rgb_GRBG_HQ_16u, bayer2rgb_RGGB_HQ_16u>(
        pSrc, pDst, imgSize, srcPitch, dstPitch, bayerSeq, bitsConv, internal_stream);
}

namespace zorv {
namespace colorOperations {

ZorvStatus demosaic(const ZorvImage& src, ZorvImage& dst, ZorvBayerSeq sensorAlignment, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const zorvStream_t s = __zorvStream(stream);
    if (src.channels() != 1) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
    if (dst.isInitialized()) {
        if (dst.channels() != 3) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
        if (!zorv::color::sameSize(src, dst) || dst.depth() != src.depth()) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    } else {
        const ZorvStatus st = dst.create(src.width(), src.height(), zorv::color::depthArg(src), 3);
        if (st != ZORV_SUCCESS) return st;
    }
    switch (src.depth()) {
        case 8:
            return zorv_bayerToRgb_8u_C1(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), src.size(), src.pitch(), dst.pitch(),
                                         sensorAlignment, s);
        case 16:
            return zorv_bayerToRgb_16u_C1(src.ptr<Zorv16u>(), dst.ptr<Zorv16u>(), src.size(), src.pitch(),
                                          dst.pitch(), sensorAlignment, src.dataBits(), s);
        default: return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    }
}

}  // namespace colorOperations
}  // namespace zorv
