// Conversions between RGB-family images and gray, YUV, packed UYVY and
// YCbCr.  The HSV and Lab conversions of the same family are in
// colorConvertHsvLab.cu.
//
// Kernels are instantiated per channel order; the host picks the instance
// from one image's order and launches nothing for an order without one.
// The YUV and YCbCr kernels carry a destination pitch of their own: the
// exported functions pass the source's pitch for both images, the public
// operations each image's own.
#include <type_traits>

#include "colorInternal.h"
#include "matrixRows_cpu.h"
#include "zorvco.h"

using zorv::color::rowOffset;
using zorv::color::SeqPos;
using zorv::color::storeSample;

#if !defined(__CUDACC__)
std::atomic<bool>& zorv::color::cpu::yuvLanes() {
    static std::atomic<bool> on{true};
    return on;
}
std::atomic<bool>& zorv::color::cpu::halvedPixelLanes() {
    static std::atomic<bool> on{true};
    return on;
}
std::atomic<bool>& zorv::color::cpu::wideRowForms() {
    static std::atomic<bool> on{true};
    return on;
}
#endif

// ================================================================ kernels

// gray = 0.587 G + w0 s0 + w2 s2, with 0.299 for red and 0.114 for blue at
// the positions of the order (RGB/RGBA: red first; BGR/BGRA: blue first).
template <typename T, int channels, int seq>
struct kernel_rgb2gray {
    T* pSrc;
    T* pDst;
    Zorv32s width, height, srcPitch, dstPitch;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        constexpr float w0 = SeqPos<seq>::r == 0 ? 0.299f : 0.114f;
        constexpr float w2 = SeqPos<seq>::r == 0 ? 0.114f : 0.299f;
        const T* p = pSrc + rowOffset(y, srcPitch) + channels * x;
        const float v = 0.587f * static_cast<float>(p[1]) + w0 * static_cast<float>(p[0]) +
                        w2 * static_cast<float>(p[2]);
        pDst[rowOffset(y, dstPitch) + x] = storeSample<T, 0, (sizeof(T) == 1 ? 255 : 65535), (sizeof(T) < 4)>(v);
    }
#if !defined(__CUDACC__)
    // 8-bit images: planes, the sums, the integer clamp (matrixRows_cpu.h).
    template <typename U = T, typename = std::enable_if_t<std::is_same<U, Zorv8u>::value>>
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        constexpr float w0 = SeqPos<seq>::r == 0 ? 0.299f : 0.114f;
        constexpr float w2 = SeqPos<seq>::r == 0 ? 0.114f : 0.299f;
        zorv::color::cpu::graySumRows<channels>(pSrc, srcPitch, pDst, dstPitch, width, w0, 0.587f, w2, y0, y1);
    }
#endif
};

// v = (r s0 + g s1) + b s2 with the caller's weights (already in channel
// order); integer results clamped to [minVal, maxVal].
template <typename T, int channels, int minVal, int maxVal, bool saturate>
struct kernel_grayscale {
    T* pSrc;
    T* pDst;
    int width, height, srcPitch, dstPitch;
    Zorv32f r, g, b;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const T* p = pSrc + rowOffset(y, srcPitch) + channels * x;
        const float v = (r * static_cast<float>(p[0]) + g * static_cast<float>(p[1])) + b * static_cast<float>(p[2]);
        pDst[rowOffset(y, dstPitch) + x] = storeSample<T, minVal, maxVal, saturate>(v);
    }
};

// The gray sample into channels 0, 1, 2 (and 0 into channel 3).
template <typename T, int channels>
struct kernel_gray2rgb {
    T* src;
    T* dst;
    int width, height, spitch, dpitch;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const T v = src[rowOffset(y, spitch) + x];
        T* d = dst + rowOffset(y, dpitch) + channels * x;
        d[0] = v;
        d[1] = v;
        d[2] = v;
        if (channels == 4) d[3] = T(0);
    }
};

namespace {

ZORV_HD ZORV_INLINE int clampByte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// BT.601 studio-range YUV in integers (arithmetic shifts).
ZORV_HD ZORV_INLINE void yuvFromRgb8(int R, int G, int B, int& Y, int& U, int& V) {
    Y = ((66 * R + 129 * G + 25 * B + 128) >> 8) + 16;
    Y = Y > 255 ? 255 : Y;
    U = clampByte(((-38 * R - 74 * G + 112 * B + 128) >> 8) + 128);
    V = clampByte(((112 * R - 94 * G - 18 * B + 128) >> 8) + 128);
}

}  // namespace

template <int channels, int seq>
struct kernel_rgb2yuv {
    Zorv8u* pSrc;
    Zorv8u* pDst;
    int width, pitch, height;
    int dstPitch;
    ZORV_PIXEL_KERNEL;
    // The pixel at p into the pixel at d.
    ZORV_HD ZORV_INLINE static void pixel(const Zorv8u* p, Zorv8u* d) {
        int Y, U, V;
        yuvFromRgb8(p[SeqPos<seq>::r], p[1], p[SeqPos<seq>::b], Y, U, V);
        d[0] = static_cast<Zorv8u>(Y);
        d[1] = static_cast<Zorv8u>(U);
        d[2] = static_cast<Zorv8u>(V);
    }
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        pixel(pSrc + rowOffset(y, pitch) + channels * x, pDst + rowOffset(y, dstPitch) + channels * x);
    }
#if !defined(__CUDACC__)
    // Three-channel images: the same integers in AVX2 16-bit lanes where the
    // processor has them (matrixRows_cpu.h), else pixel by pixel.
    template <int c = channels, typename = std::enable_if_t<c == 3>>
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        [[maybe_unused]] bool lanes = false;
#if defined(ZORV_PIXEL_BYTE_PERMUTES)
        lanes = __builtin_cpu_supports("avx2") && zorv::color::cpu::yuvLanes().load(std::memory_order_relaxed);
#endif
        for (int y = y0; y < y1; ++y) {
            const Zorv8u* p = pSrc + rowOffset(y, pitch);
            Zorv8u* d = pDst + rowOffset(y, dstPitch);
#if defined(ZORV_PIXEL_BYTE_PERMUTES)
            if (lanes) {
                zorv::color::cpu::rgbToYuvPixels<SeqPos<seq>::r, SeqPos<seq>::b>(p, d, width);
                continue;
            }
#endif
            for (int x = 0; x < width; ++x) pixel(p + 3 * x, d + 3 * x);
        }
    }
#endif
};

// Float formulas without chroma offset: negative chroma becomes 0.
template <int channels, int seq>
struct kernel_rgb2yuv_16 {
    Zorv16u* pSrc;
    Zorv16u* pDst;
    int width, pitch, height;
    int dstPitch;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const Zorv16u* p = pSrc + rowOffset(y, pitch) + channels * x;
        const float R = p[SeqPos<seq>::r], G = p[1], B = p[SeqPos<seq>::b];
        const float Y = 0.299f * R + 0.587f * G + 0.114f * B;
        const float U = -0.168736f * R - 0.331264f * G + 0.5f * B;
        // The two negative terms in double precision, the sum rounded to float.
        const float V = static_cast<float>(static_cast<double>(0.5f * R) - 0.418688 * static_cast<double>(G) -
                                           0.081312 * static_cast<double>(B));
        Zorv16u* d = pDst + rowOffset(y, dstPitch) + channels * x;
        d[0] = zorv::dm::toU16Sat(Y);
        d[1] = zorv::dm::toU16Sat(U);
        d[2] = zorv::dm::toU16Sat(V);
    }
};

template <int channels, int seq>
struct kernel_yuv2rgb {
    Zorv8u* pSrc;
    Zorv8u* pDst;
    int width, pitch, height;
    int dstPitch;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const Zorv8u* p = pSrc + rowOffset(y, pitch) + channels * x;
        const int C = p[0] - 16, D = p[1] - 128, E = p[2] - 128;
        const int R = clampByte((298 * C + 409 * E + 128) >> 8);
        const int G = clampByte((298 * C - 100 * D - 208 * E + 128) >> 8);
        const int B = clampByte((298 * C + 516 * D + 128) >> 8);
        Zorv8u* d = pDst + rowOffset(y, dstPitch) + channels * x;
        d[SeqPos<seq>::r] = static_cast<Zorv8u>(R);
        d[1] = static_cast<Zorv8u>(G);
        d[SeqPos<seq>::b] = static_cast<Zorv8u>(B);
    }
#if !defined(__CUDACC__)
    // Three-channel images: planes, the same integers in 16-bit lanes,
    // interleaving (matrixRows_cpu.h).
    template <int c = channels, typename = std::enable_if_t<c == 3>>
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        zorv::color::cpu::yuvToRgbRows<SeqPos<seq>::r, SeqPos<seq>::b>(pSrc, pitch, pDst, dstPitch, width, y0, y1);
    }
#endif
};

template <int channels, int seq>
struct kernel_yuv2rgb_16 {
    Zorv16u* pSrc;
    Zorv16u* pDst;
    int width, pitch, height;
    int dstPitch;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const Zorv16u* p = pSrc + rowOffset(y, pitch) + channels * x;
        const float Y = p[0];
        const float D = static_cast<float>(p[1] - 128), E = static_cast<float>(p[2] - 128);
        const float R = Y + 1.4075f * E;
        const float G = Y - 0.3455f * D - 0.7169f * E;
        const float B = Y + 1.779f * D;
        Zorv16u* d = pDst + rowOffset(y, dstPitch) + channels * x;
        d[SeqPos<seq>::r] = zorv::dm::toU16Sat(R);
        d[1] = zorv::dm::toU16Sat(G);
        d[SeqPos<seq>::b] = zorv::dm::toU16Sat(B);
    }
};

// UYVY from a BGR image; pitches in bytes.  Byte 2x + 1 is the pixel's Y,
// byte 2x its U (even x) or V (odd x).
struct kernel_rgb2uyvy {
    Zorv8u* src;
    Zorv8u* dst;
    int width, srcPitch, height, dstPitch;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const Zorv8u* p = src + rowOffset(y, srcPitch) + 3 * x;
        int Y, U, V;
        yuvFromRgb8(p[2], p[1], p[0], Y, U, V);
        Zorv8u* d = dst + rowOffset(y, dstPitch) + 2 * x;
        d[0] = static_cast<Zorv8u>((x & 1) ? V : U);
        d[1] = static_cast<Zorv8u>(Y);
    }
};

// out_i = m[i][0] R + m[i][1] G + m[i][2] B + m[i][3] with m = ycbcr.
template <typename T, int channels, int minVal, int maxVal, bool saturate, int seq>
struct kernel_rgb2YCbCr {
    T* src;
    T* dst;
    int width, height, pitch;
    int dstPitch;
    zorv::color::ColorMatrix ycbcr;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const T* p = src + rowOffset(y, pitch) + channels * x;
        const float R = p[SeqPos<seq>::r], G = p[1], B = p[SeqPos<seq>::b];
        const float* m = ycbcr.m;
        const float o0 = m[0] * R + m[1] * G + m[2] * B + m[3];
        const float o1 = m[4] * R + m[5] * G + m[6] * B + m[7];
        const float o2 = m[8] * R + m[9] * G + m[10] * B + m[11];
        T* d = dst + rowOffset(y, dstPitch) + channels * x;
        d[0] = storeSample<T, minVal, maxVal, saturate>(o0);
        d[1] = storeSample<T, minVal, maxVal, saturate>(o1);
        d[2] = storeSample<T, minVal, maxVal, saturate>(o2);
    }
#if !defined(__CUDACC__)
    // Three-channel 8-bit images: planes, sums, interleaving (matrixRows_cpu.h).
    template <typename U = T, typename = std::enable_if_t<std::is_same<U, Zorv8u>::value && channels == 3 && saturate>>
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        zorv::color::cpu::matrixRows<SeqPos<seq>::r, 1, SeqPos<seq>::b, 0, 1, 2>(src, pitch, dst, dstPitch, width, ycbcr.m, y0, y1, [](float v) {
            return storeSample<T, minVal, maxVal, saturate>(v);
        });
    }
#endif
};

// R, G, B = rows 0, 1, 2 of ycbcr applied to (Y, Cb, Cr), written at the
// positions of the order.
template <typename T, int channels, int minVal, int maxVal, bool saturate, int seq>
struct kernel_YCbCr2rgb {
    T* src;
    T* dst;
    int width, height, pitch;
    int dstPitch;
    zorv::color::ColorMatrix ycbcr;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const T* p = src + rowOffset(y, pitch) + channels * x;
        const float Y = p[0], Cb = p[1], Cr = p[2];
        const float* m = ycbcr.m;
        const float R = m[0] * Y + m[1] * Cb + m[2] * Cr + m[3];
        const float G = m[4] * Y + m[5] * Cb + m[6] * Cr + m[7];
        const float B = m[8] * Y + m[9] * Cb + m[10] * Cr + m[11];
        T* d = dst + rowOffset(y, dstPitch) + channels * x;
        d[SeqPos<seq>::r] = storeSample<T, minVal, maxVal, saturate>(R);
        d[1] = storeSample<T, minVal, maxVal, saturate>(G);
        d[SeqPos<seq>::b] = storeSample<T, minVal, maxVal, saturate>(B);
    }
#if !defined(__CUDACC__)
    // Three-channel 8-bit images: planes, sums, interleaving (matrixRows_cpu.h).
    template <typename U = T, typename = std::enable_if_t<std::is_same<U, Zorv8u>::value && channels == 3 && saturate>>
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        zorv::color::cpu::matrixRows<0, 1, 2, SeqPos<seq>::r, 1, SeqPos<seq>::b>(src, pitch, dst, dstPitch, width, ycbcr.m, y0, y1, [](float v) {
            return storeSample<T, minVal, maxVal, saturate>(v);
        });
    }
#endif
};

// ================================================================ host side

namespace {

constexpr int kRGB = ZORV_CHANNEL_SEQ_RGB, kBGR = ZORV_CHANNEL_SEQ_BGR, kRGBA = ZORV_CHANNEL_SEQ_RGBA,
              kBGRA = ZORV_CHANNEL_SEQ_BGRA;

template <typename T>
int elems(int bytePitch) {
    return bytePitch / static_cast<int>(sizeof(T));
}

// Integer range and saturation of a sample type's kernel instances.
template <typename T>
struct Range {
    static constexpr int lo = 0, hi = sizeof(T) == 1 ? 255 : 65535;
    static constexpr bool sat = true;
};
template <>
struct Range<float> {
    static constexpr int lo = 0, hi = 0;
    static constexpr bool sat = false;
};

// ---- gray

template <typename T, int channels>
ZorvStatus grayFixed(T* src, T* dst, int width, int height, int srcPitch, int dstPitch, ZorvChannelSeq seq,
                     zorvStream_t s) {
    const int sp = elems<T>(srcPitch), dp = elems<T>(dstPitch);
    constexpr int first = channels == 3 ? kRGB : kBGRA, second = channels == 3 ? kBGR : kRGBA;
    if (seq == first)
        return zorv::color::launch2D(width, height, s, kernel_rgb2gray<T, channels, first>{src, dst, width, height, sp, dp});
    if (seq == second)
        return zorv::color::launch2D(width, height, s,
                                     kernel_rgb2gray<T, channels, second>{src, dst, width, height, sp, dp});
    return ZORV_SUCCESS;
}

template <typename T>
ZorvStatus grayWeighted(T* src, T* dst, int width, int height, int srcPitch, int dstPitch, const ZorvScalar& c,
                        ZorvChannelSeq seq, zorvStream_t s) {
    float r, g, b;
    if (seq == ZORV_CHANNEL_SEQ_RGB) {
        r = static_cast<float>(c[0]);
        g = static_cast<float>(c[1]);
        b = static_cast<float>(c[2]);
    } else if (seq == ZORV_CHANNEL_SEQ_BGR) {
        r = static_cast<float>(c[2]);
        g = static_cast<float>(c[1]);
        b = static_cast<float>(c[0]);
    } else {
        return ZORV_SUCCESS;
    }
    kernel_grayscale<T, 3, Range<T>::lo, Range<T>::hi, Range<T>::sat> k{
        src, dst, width, height, elems<T>(srcPitch), elems<T>(dstPitch), r, g, b};
    return zorv::color::launch2D(width, height, s, k);
}

// ---- YUV (pitches in bytes, each image its own)

template <template <int, int> class K, typename T>
ZorvStatus yuvLaunch(T* src, T* dst, int width, int height, int srcPitch, int dstPitch, ZorvChannelSeq seq,
                     zorvStream_t s) {
    const int sp = elems<T>(srcPitch), dp = elems<T>(dstPitch);
    if (seq == ZORV_CHANNEL_SEQ_RGB) return zorv::color::launch2D(width, height, s, K<3, kRGB>{src, dst, width, sp, height, dp});
    if (seq == ZORV_CHANNEL_SEQ_BGR) return zorv::color::launch2D(width, height, s, K<3, kBGR>{src, dst, width, sp, height, dp});
    return ZORV_SUCCESS;
}

// ---- YCbCr

// Forward table: BT.601 studio-range weights divided by 255; offsets 16k,
// 128k, 128k with k = 1 (8-bit), 257 (16-bit), 1/255 (float).
zorv::color::ColorMatrix forwardTable(float o0, float o1, float o2) {
    return zorv::color::ColorMatrix{{0.256788254f, 0.50412941f, 0.0979058892f, o0,     //
                                     -0.148223534f, -0.2909922f, 0.43921572f, o1,      //
                                     0.43921572f, -0.367788255f, -0.071427457f, o2}};
}
template <typename T>
zorv::color::ColorMatrix forwardTable();
template <>
zorv::color::ColorMatrix forwardTable<Zorv8u>() { return forwardTable(16.f, 128.f, 128.f); }
template <>
zorv::color::ColorMatrix forwardTable<Zorv16u>() { return forwardTable(4112.f, 32896.f, 32896.f); }
template <>
zorv::color::ColorMatrix forwardTable<float>() { return forwardTable(0.0627451017f, 0.501960814f, 0.501960814f); }

zorv::color::ColorMatrix inverseTable(float o0, float o1, float o2) {
    return zorv::color::ColorMatrix{{1.16438103f, 0.f, 1.59601951f, o0,            //
                                     1.16438103f, -0.391756505f, -0.812965512f, o1,  //
                                     1.16438103f, 2.01722836f, 0.f, o2}};
}
template <typename T>
zorv::color::ColorMatrix inverseTable();
template <>
zorv::color::ColorMatrix inverseTable<Zorv8u>() { return inverseTable(-222.9216f, 135.575394f, -276.836304f); }
template <>
zorv::color::ColorMatrix inverseTable<Zorv16u>() {
    return inverseTable(-222.9216f * 257.f, 135.575394f * 257.f, -276.836304f * 257.f);
}
template <>
zorv::color::ColorMatrix inverseTable<float>() { return inverseTable(-0.874202371f, 0.531668186f, -1.08563256f); }

template <template <typename, int, int, int, bool, int> class K, typename T, int channels>
ZorvStatus ycbcrLaunch(T* src, T* dst, int width, int height, int srcPitch, int dstPitch, ZorvChannelSeq seq,
                       const zorv::color::ColorMatrix& table, zorvStream_t s) {
    const int sp = elems<T>(srcPitch), dp = elems<T>(dstPitch);
    constexpr int lo = Range<T>::lo, hi = Range<T>::hi;
    constexpr bool sat = Range<T>::sat;
    if (seq == ZORV_CHANNEL_SEQ_RGB)
        return zorv::color::launch2D(width, height, s, K<T, channels, lo, hi, sat, kRGB>{src, dst, width, height, sp, dp, table});
    if (seq == ZORV_CHANNEL_SEQ_BGR)
        return zorv::color::launch2D(width, height, s, K<T, channels, lo, hi, sat, kBGR>{src, dst, width, height, sp, dp, table});
    return ZORV_SUCCESS;
}

// The forward kernels take RGBA like RGB and BGRA like BGR at 8 and 16 bits.
template <typename T, int channels>
ZorvStatus toYCbCr(T* src, T* dst, int width, int height, int srcPitch, int dstPitch, ZorvChannelSeq seq,
                   zorvStream_t s) {
    if (!std::is_same<T, float>::value) {
        if (seq == ZORV_CHANNEL_SEQ_RGBA) seq = ZORV_CHANNEL_SEQ_RGB;
        if (seq == ZORV_CHANNEL_SEQ_BGRA) seq = ZORV_CHANNEL_SEQ_BGR;
    }
    return ycbcrLaunch<kernel_rgb2YCbCr, T, channels>(src, dst, width, height, srcPitch, dstPitch, seq,
                                                      forwardTable<T>(), s);
}

template <typename T, int channels>
ZorvStatus fromYCbCr(T* src, T* dst, int width, int height, int srcPitch, int dstPitch, ZorvChannelSeq seq,
                     zorvStream_t s) {
    return ycbcrLaunch<kernel_YCbCr2rgb, T, channels>(src, dst, width, height, srcPitch, dstPitch, seq,
                                                      inverseTable<T>(), s);
}

// The 8-bit inverse step (not exported).
template <int channels>
ZorvStatus zorv_YCbCr2rgb_8u(Zorv8u* src, Zorv8u* dst, int width, int height, int srcPitch, int dstPitch,
                             ZorvChannelSeq seq, zorvStream_t s) {
    return fromYCbCr<Zorv8u, channels>(src, dst, width, height, srcPitch, dstPitch, seq, s);
}

// Gray to colour (not exported); pitches in bytes.
template <typename T, int channels>
ZorvStatus zorv_grayToRgb(T* src, T* dst, int width, int height, int spitch, int dpitch, zorvStream_t s) {
    return zorv::color::launch2D(width, height, s,
                                 kernel_gray2rgb<T, channels>{src, dst, width, height, elems<T>(spitch), elems<T>(dpitch)});
}

}  // namespace

// ================================================================ lower-level functions

ZorvStatus zorv_rgbToGray_8u_C3(Zorv8u* src, Zorv8u* dst, int width, int height, int srcPitch, int dstPitch,
                                ZorvChannelSeq channelSeq, zorvStream_t stream) {
    return grayFixed<Zorv8u, 3>(src, dst, width, height, srcPitch, dstPitch, channelSeq, stream);
}
ZorvStatus zorv_rgbToGray_16u_C3(Zorv16u* src, Zorv16u* dst, int width, int height, int srcPitch, int dstPitch,
                                 ZorvChannelSeq channelSeq, zorvStream_t stream) {
    return grayFixed<Zorv16u, 3>(src, dst, width, height, srcPitch, dstPitch, channelSeq, stream);
}
ZorvStatus zorv_rgbToGray_32f_C3(Zorv32f* src, Zorv32f* dst, int width, int height, int srcPitch, int dstPitch,
                                 ZorvChannelSeq channelSeq, zorvStream_t stream) {
    return grayFixed<Zorv32f, 3>(src, dst, width, height, srcPitch, dstPitch, channelSeq, stream);
}
ZorvStatus zorv_rgbaToGray_8u_C4(Zorv8u* src, Zorv8u* dst, int width, int height, int srcPitch, int dstPitch,
                                 ZorvChannelSeq channelSeq, zorvStream_t stream) {
    return grayFixed<Zorv8u, 4>(src, dst, width, height, srcPitch, dstPitch, channelSeq, stream);
}
ZorvStatus zorv_rgbaToGray_16u_C4(Zorv16u* src, Zorv16u* dst, int width, int height, int srcPitch, int dstPitch,
                                  ZorvChannelSeq channelSeq, zorvStream_t stream) {
    return grayFixed<Zorv16u, 4>(src, dst, width, height, srcPitch, dstPitch, channelSeq, stream);
}

ZorvStatus zorv_colorToGray_8u_C3(Zorv8u* src, Zorv8u* dst, int width, int height, int srcPitch, int dstPitch,
                                  const ZorvScalar& rgbCoeffs, ZorvChannelSeq channelSeq, zorvStream_t stream) {
    return grayWeighted(src, dst, width, height, srcPitch, dstPitch, rgbCoeffs, channelSeq, stream);
}
ZorvStatus zorv_colorToGray_16u_C3(Zorv16u* src, Zorv16u* dst, int width, int height, int srcPitch, int dstPitch,
                                   const ZorvScalar& rgbCoeffs, ZorvChannelSeq channelSeq, zorvStream_t stream) {
    return grayWeighted(src, dst, width, height, srcPitch, dstPitch, rgbCoeffs, channelSeq, stream);
}
ZorvStatus zorv_colorToGray_32f_C3(Zorv32f* src, Zorv32f* dst, int width, int height, int srcPitch, int dstPitch,
                                   const ZorvScalar& rgbCoeffs, ZorvChannelSeq channelSeq, zorvStream_t stream) {
    return grayWeighted(src, dst, width, height, srcPitch, dstPitch, rgbCoeffs, channelSeq, stream);
}

ZorvStatus zorv_rgbToYuv_8u_C3(Zorv8u* src, Zorv8u* dst, int width, int pitch, int height,
                               ZorvChannelSeq channelSeq, zorvStream_t stream) {
    return yuvLaunch<kernel_rgb2yuv>(src, dst, width, height, pitch, pitch, channelSeq, stream);
}
ZorvStatus zorv_rgbToYuv_16u_C3(Zorv16u* src, Zorv16u* dst, int width, int pitch, int height,
                                ZorvChannelSeq channelSeq, zorvStream_t stream) {
    return yuvLaunch<kernel_rgb2yuv_16>(src, dst, width, height, pitch, pitch, channelSeq, stream);
}
ZorvStatus zorv_yuvToRgb_8u_C3(Zorv8u* src, Zorv8u* dst, int width, int pitch, int height,
                               ZorvChannelSeq channelSeq, zorvStream_t stream) {
    return yuvLaunch<kernel_yuv2rgb>(src, dst, width, height, pitch, pitch, channelSeq, stream);
}
ZorvStatus zorv_yuvToRgb_16u_C3(Zorv16u* src, Zorv16u* dst, int width, int height, int pitch,
                                ZorvChannelSeq channelSeq, zorvStream_t stream) {
    return yuvLaunch<kernel_yuv2rgb_16>(src, dst, width, height, pitch, pitch, channelSeq, stream);
}

ZorvStatus zorv_rgb2yuv422_8u(Zorv8u* src, Zorv8u* dst, int srcWidth, int srcHeight, int srcPitch, int dstPitch,
                              zorvStream_t stream) {
    return zorv::color::launch2D(srcWidth, srcHeight, stream,
                                 kernel_rgb2uyvy{src, dst, srcWidth, srcPitch, srcHeight, dstPitch});
}

template <int channels>
ZorvStatus zorv_rgbToYCbCr_8u(Zorv8u* src, Zorv8u* dst, int width, int height, int pitch, ZorvChannelSeq seq,
                              zorvStream_t stream) {
    return toYCbCr<Zorv8u, channels>(src, dst, width, height, pitch, pitch, seq, stream);
}
template <int channels>
ZorvStatus zorv_rgbToYCbCr_16u(Zorv16u* src, Zorv16u* dst, int width, int height, int pitch, ZorvChannelSeq seq,
                               zorvStream_t stream) {
    return toYCbCr<Zorv16u, channels>(src, dst, width, height, pitch, pitch, seq, stream);
}
template <int channels>
ZorvStatus zorv_rgbToYCbCr_32f(Zorv32f* src, Zorv32f* dst, int width, int height, int pitch, ZorvChannelSeq seq,
                               zorvStream_t stream) {
    return toYCbCr<Zorv32f, channels>(src, dst, width, height, pitch, pitch, seq, stream);
}
template <int channels>
ZorvStatus zorv_YCbCr2rgb_16u(Zorv16u* src, Zorv16u* dst, int width, int height, int pitch, ZorvChannelSeq seq,
                              zorvStream_t stream) {
    return fromYCbCr<Zorv16u, channels>(src, dst, width, height, pitch, pitch, seq, stream);
}
template <int channels>
ZorvStatus zorv_YCbCr2rgb_32f(Zorv32f* src, Zorv32f* dst, int width, int height, int pitch, ZorvChannelSeq seq,
                              zorvStream_t stream) {
    return fromYCbCr<Zorv32f, channels>(src, dst, width, height, pitch, pitch, seq, stream);
}

template ZORV_EXPORT ZorvStatus zorv_rgbToYCbCr_8u<3>(Zorv8u*, Zorv8u*, int, int, int, ZorvChannelSeq, zorvStream_t);
template ZORV_EXPORT ZorvStatus zorv_rgbToYCbCr_16u<3>(Zorv16u*, Zorv16u*, int, int, int, ZorvChannelSeq,
                                                       zorvStream_t);
template ZORV_EXPORT ZorvStatus zorv_rgbToYCbCr_32f<3>(Zorv32f*, Zorv32f*, int, int, int, ZorvChannelSeq,
                                                       zorvStream_t);
template ZORV_EXPORT ZorvStatus zorv_YCbCr2rgb_16u<3>(Zorv16u*, Zorv16u*, int, int, int, ZorvChannelSeq, zorvStream_t);
template ZORV_EXPORT ZorvStatus zorv_YCbCr2rgb_32f<3>(Zorv32f*, Zorv32f*, int, int, int, ZorvChannelSeq, zorvStream_t);

// ================================================================ public operations

namespace zorv {
namespace colorOperations {

using zorv::color::depthArg;
using zorv::color::sameSize;

ZorvStatus rgb2gray(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (&dst == &src) return ZORV_INPLACE_OP_NOT_SUPPORTED;
    if (src.channels() != 3 && src.channels() != 4) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
    const zorvStream_t s = __zorvStream(stream);
    if (dst.isInitialized()) {
        if (dst.channels() != 1) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
        if (!sameSize(src, dst) || !zorv::color::sameDepth(src, dst)) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    } else {
        const ZorvStatus st = dst.create(src.width(), src.height(), depthArg(src), 1);
        if (st != ZORV_SUCCESS) return st;
    }
    const int w = src.width(), h = src.height(), sp = src.pitch(), dp = dst.pitch();
    const ZorvChannelSeq seq = src.channelSeq();
    switch (src.type()) {
        case ZORV_8UC3: return zorv_rgbToGray_8u_C3(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), w, h, sp, dp, seq, s);
        case ZORV_8UC4: return zorv_rgbaToGray_8u_C4(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), w, h, sp, dp, seq, s);
        case ZORV_16UC3: return zorv_rgbToGray_16u_C3(src.ptr<Zorv16u>(), dst.ptr<Zorv16u>(), w, h, sp, dp, seq, s);
        case ZORV_16UC4: return zorv_rgbaToGray_16u_C4(src.ptr<Zorv16u>(), dst.ptr<Zorv16u>(), w, h, sp, dp, seq, s);
        case ZORV_32FC3: return zorv_rgbToGray_32f_C3(src.ptr<Zorv32f>(), dst.ptr<Zorv32f>(), w, h, sp, dp, seq, s);
        default: return ZORV_NOT_SUPPORTED_MODE_ERROR;
    }
}

ZorvStatus rgb2gray(const ZorvImage& src, ZorvImage& dst, const ZorvScalar& coeffs, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (&dst == &src) return ZORV_INPLACE_OP_NOT_SUPPORTED;
    if (src.channels() != 3) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
    const zorvStream_t s = __zorvStream(stream);
    if (dst.isInitialized()) {
        if (dst.channels() != 1) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
        if (!sameSize(src, dst) || !zorv::color::sameDepth(src, dst)) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    } else {
        const ZorvStatus st = dst.create(src.width(), src.height(), depthArg(src), 1);
        if (st != ZORV_SUCCESS) return st;
    }
    const int w = src.width(), h = src.height(), sp = src.pitch(), dp = dst.pitch();
    const ZorvChannelSeq seq = src.channelSeq();
    switch (src.type()) {
        case ZORV_8UC3:
            return zorv_colorToGray_8u_C3(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), w, h, sp, dp, coeffs, seq, s);
        case ZORV_16UC3:
            return zorv_colorToGray_16u_C3(src.ptr<Zorv16u>(), dst.ptr<Zorv16u>(), w, h, sp, dp, coeffs, seq, s);
        case ZORV_32FC3:
            return zorv_colorToGray_32f_C3(src.ptr<Zorv32f>(), dst.ptr<Zorv32f>(), w, h, sp, dp, coeffs, seq, s);
        default: return ZORV_NOT_SUPPORTED_MODE_ERROR;
    }
}

ZorvStatus gray2rgb(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (&dst == &src) return ZORV_INPLACE_OP_NOT_SUPPORTED;
    if (src.channels() != 1) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
    const zorvStream_t s = __zorvStream(stream);
    if (dst.isInitialized()) {
        if (!sameSize(src, dst) || dst.depth() != src.depth()) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    } else {
        const ZorvStatus st = dst.create(src.width(), src.height(), depthArg(src), 3);
        if (st != ZORV_SUCCESS) return st;
    }
    const int w = src.width(), h = src.height(), sp = src.pitch(), dp = dst.pitch();
    const ZorvType st = src.type(), dt = dst.type();
    if (st == ZORV_8UC1 && dt == ZORV_8UC3)
        return zorv_grayToRgb<Zorv8u, 3>(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), w, h, sp, dp, s);
    if (st == ZORV_16UC1 && dt == ZORV_16UC3)
        return zorv_grayToRgb<Zorv16u, 3>(src.ptr<Zorv16u>(), dst.ptr<Zorv16u>(), w, h, sp, dp, s);
    if (st == ZORV_32FC1 && dt == ZORV_32FC3)
        return zorv_grayToRgb<Zorv32f, 3>(src.ptr<Zorv32f>(), dst.ptr<Zorv32f>(), w, h, sp, dp, s);
    if (st == ZORV_8UC1 && dt == ZORV_8UC4)
        return zorv_grayToRgb<Zorv8u, 4>(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), w, h, sp, dp, s);
    if (st == ZORV_16UC1 && dt == ZORV_16UC4)
        return zorv_grayToRgb<Zorv16u, 4>(src.ptr<Zorv16u>(), dst.ptr<Zorv16u>(), w, h, sp, dp, s);
    if (st == ZORV_32FC1 && dt == ZORV_32FC4)
        return zorv_grayToRgb<Zorv32f, 4>(src.ptr<Zorv32f>(), dst.ptr<Zorv32f>(), w, h, sp, dp, s);
    return ZORV_TYPE_NOT_SUPPORTED_ERROR;
}

// Replaces the image by its three-channel version.  What the conversion
// would refuse is refused before the image is touched, and a conversion
// that fails afterwards (out of memory) puts the original back.
ZorvStatus gray2rgb(ZorvImage& srcDst, const ZorvStream& stream) {
    if (!srcDst.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (srcDst.channels() != 1) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
    const ZorvType t = srcDst.type();
    if (t != ZORV_8UC1 && t != ZORV_16UC1 && t != ZORV_32FC1) return ZORV_TYPE_NOT_SUPPORTED_ERROR;
    const ZorvImage copy(srcDst);
    if (!copy.isInitialized()) return ZORV_MEM_ALLOC_ERR;
    const ZorvStatus released = srcDst.release();
    if (released != ZORV_SUCCESS) return released;
    const ZorvStatus st = gray2rgb(copy, srcDst, stream);
    if (st != ZORV_SUCCESS && !srcDst.isInitialized()) srcDst = copy;
    return st;
}

namespace {

// The YUV conversions at 8 and 16 bits; the RGB side's channel order is the
// source's going to YUV, the destination's coming back.
template <template <int, int> class Kernel8, template <int, int> class Kernel16>
ZorvStatus yuvConvert(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream, bool rgbIsSource) {
    const ZorvStatus prepared = zorv::color::prepareThreeChannel(src, dst);
    if (prepared != ZORV_SUCCESS) return prepared;
    const zorvStream_t s = __zorvStream(stream);
    const int w = src.width(), h = src.height();
    const ZorvChannelSeq seq = rgbIsSource ? src.channelSeq() : dst.channelSeq();
    switch (src.depth()) {
        case 8:
            return yuvLaunch<Kernel8>(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), w, h, src.pitch(), dst.pitch(), seq, s);
        case 16:
            return yuvLaunch<Kernel16>(src.ptr<Zorv16u>(), dst.ptr<Zorv16u>(), w, h, src.pitch(), dst.pitch(), seq,
                                       s);
        default: return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    }
}

}  // namespace

ZorvStatus rgb2yuv(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    return yuvConvert<kernel_rgb2yuv, kernel_rgb2yuv_16>(src, dst, stream, true);
}

ZorvStatus yuv2rgb(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    return yuvConvert<kernel_yuv2rgb, kernel_yuv2rgb_16>(src, dst, stream, false);
}

ZorvStatus rgb2yuv422(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (src.channels() != 3) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
    const zorvStream_t s = __zorvStream(stream);
    if (dst.isInitialized()) {
        if (!sameSize(src, dst) || dst.depth() != src.depth() || dst.channels() != 2)
            return ZORV_NOT_SUPPORTED_MODE_ERROR;
    } else {
        const ZorvStatus st = dst.create(src.width(), src.height(), ZORV_8UC2);
        if (st != ZORV_SUCCESS) return st;
    }
    if (src.type() != ZORV_8UC3) return ZORV_TYPE_NOT_SUPPORTED_ERROR;
    return zorv::color::launch2D(
        src.width(), src.height(), s,
        kernel_rgb2uyvy{src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), src.width(), src.pitch(), src.height(), dst.pitch()});
}

ZorvStatus rgb2ycbcr(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    const ZorvStatus prepared = zorv::color::prepareThreeChannel(src, dst);
    if (prepared != ZORV_SUCCESS) return prepared;
    const zorvStream_t s = __zorvStream(stream);
    // The source's order is read before the destination is marked RGB, so a
    // conversion onto the source itself reads the source's true order.
    const ZorvChannelSeq seq = src.channelSeq();
    dst.setChannelSequence(ZORV_CHANNEL_SEQ_RGB);
    const int w = src.width(), h = src.height(), sp = src.pitch(), dp = dst.pitch();
    switch (src.type()) {
        case ZORV_8UC3: return toYCbCr<Zorv8u, 3>(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), w, h, sp, dp, seq, s);
        case ZORV_16UC3: return toYCbCr<Zorv16u, 3>(src.ptr<Zorv16u>(), dst.ptr<Zorv16u>(), w, h, sp, dp, seq, s);
        case ZORV_32FC3: return toYCbCr<Zorv32f, 3>(src.ptr<Zorv32f>(), dst.ptr<Zorv32f>(), w, h, sp, dp, seq, s);
        default: return ZORV_TYPE_NOT_SUPPORTED_ERROR;
    }
}

ZorvStatus ycbcr2rgb(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    const ZorvStatus prepared = zorv::color::prepareThreeChannel(src, dst);
    if (prepared != ZORV_SUCCESS) return prepared;
    const zorvStream_t s = __zorvStream(stream);
    const int w = src.width(), h = src.height(), sp = src.pitch(), dp = dst.pitch();
    const ZorvChannelSeq seq = dst.channelSeq();
    switch (src.type()) {
        case ZORV_8UC3: return zorv_YCbCr2rgb_8u<3>(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), w, h, sp, dp, seq, s);
        case ZORV_16UC3: return fromYCbCr<Zorv16u, 3>(src.ptr<Zorv16u>(), dst.ptr<Zorv16u>(), w, h, sp, dp, seq, s);
        case ZORV_32FC3: return fromYCbCr<Zorv32f, 3>(src.ptr<Zorv32f>(), dst.ptr<Zorv32f>(), w, h, sp, dp, seq, s);
        default: return ZORV_TYPE_NOT_SUPPORTED_ERROR;
    }
}

}  // namespace colorOperations
}  // namespace zorv
