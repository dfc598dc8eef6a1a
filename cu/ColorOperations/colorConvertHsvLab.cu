// HSV and CIE L*a*b* conversions of 8UC3 and 32FC3 images (the rest of the
// colour-conversion family, with the conventions of colorConvert.cu: an
// instance per channel order, nothing launched for other orders, clamping
// then truncation for 8-bit results).
//
// The exported functions address both images with one pitch; the public
// operations pass each image its own.
#include <type_traits>

#include "colorInternal.h"
#include "hsvRows_cpu.h"
#include "labRows_cpu.h"
#include "zorvco.h"

using zorv::color::maxf;
using zorv::color::minf;
using zorv::color::rowOffset;
using zorv::color::SeqPos;
using zorv::color::storeSample;

// ================================================================ kernels

// H, S, V in fractions (hue of a turn: red 0, green 1/3, blue 2/3); 8-bit
// samples are read as fractions of 255 and written back times 255.
template <typename T, bool saturate, int minVal, int maxVal, int seq>
struct kernel_rgb2hsv {
    T* src;
    T* dst;
    int width, height, pitch;
    int dstPitch;
    ZORV_PIXEL_KERNEL;
    // Inlined into the launcher's pixel loop, so that the loop vectorises.
    ZORV_HD ZORV_INLINE void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const T* p = src + rowOffset(y, pitch) + 3 * x;
        float R = p[SeqPos<seq>::r], G = p[1], B = p[SeqPos<seq>::b];
        if constexpr (std::is_same<T, Zorv8u>::value) {
            R *= 0.003921569f;
            G *= 0.003921569f;
            B *= 0.003921569f;
        }
        float H, S, V;
        zorv::color::hsvOf(R, G, B, H, S, V);
        T* d = dst + rowOffset(y, dstPitch) + 3 * x;
        if constexpr (std::is_same<T, Zorv8u>::value) {
            d[0] = storeSample<T, minVal, maxVal, saturate>(H * 255.f);
            d[1] = storeSample<T, minVal, maxVal, saturate>(S * 255.f);
            d[2] = storeSample<T, minVal, maxVal, saturate>(V * 255.f);
        } else {
            d[0] = static_cast<T>(H);
            d[1] = static_cast<T>(S);
            d[2] = static_cast<T>(V);
        }
    }
#if !defined(__CUDACC__)
    // 8-bit images: the same pixel arithmetic over planes of a block of the
    // row (hsvFromRgbRows), so that no three-byte pixel is gathered or
    // scattered sample by sample.
    template <typename U = T, typename = typename std::enable_if<std::is_same<U, Zorv8u>::value && saturate &&
                                                                 minVal == 0 && maxVal == 255>::type>
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        zorv::color::cpu::hsvFromRgbRows<SeqPos<seq>::r, SeqPos<seq>::b>(src, pitch, dst, dstPitch, width, y0, y1);
    }
#endif
};

namespace {

// A float fraction as the integer steps take it: times 255, truncated,
// low 8 bits kept.
ZORV_HD ZORV_INLINE int hsvByte(float v) { return zorv::dm::toIntSat(v * 255.f) & 0xFF; }

}  // namespace

// Integer HSV to B, G, R in channels 0, 1, 2 (no channel order).  With
// `scale`, the samples are fractions: quantised to bytes on the way in and
// divided by 255 on the way out.
template <typename T, bool scale>
struct kernel_hsv2bgr {
    T* src;
    T* dst;
    int width, height, pitch;
    int dstPitch;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const T* p = src + rowOffset(y, pitch) + 3 * x;
        int H, S, V;
        if constexpr (scale) {
            H = hsvByte(static_cast<float>(p[0]));
            S = hsvByte(static_cast<float>(p[1]));
            V = hsvByte(static_cast<float>(p[2]));
        } else {
            H = static_cast<int>(p[0]);
            S = static_cast<int>(p[1]);
            V = static_cast<int>(p[2]);
        }
        int R, G, B;
        if (S == 0) {
            R = G = B = V;
        } else {
            const int region = H / 43;
            const int rem = (H - 43 * region) * 6;
            const int pp = (V * (255 - S)) >> 8;
            const int q = (V * (255 - ((S * rem) >> 8))) >> 8;
            const int tt = (V * (255 - ((S * (255 - rem)) >> 8))) >> 8;
            switch (region) {
                case 0: R = V; G = tt; B = pp; break;
                case 1: R = q; G = V; B = pp; break;
                case 2: R = pp; G = V; B = tt; break;
                case 3: R = pp; G = q; B = V; break;
                case 4: R = tt; G = pp; B = V; break;
                default: R = V; G = pp; B = q; break;
            }
        }
        T* d = dst + rowOffset(y, dstPitch) + 3 * x;
        if constexpr (scale) {
            d[0] = static_cast<T>(static_cast<float>(B) * (1.0f / 255.0f));
            d[1] = static_cast<T>(static_cast<float>(G) * (1.0f / 255.0f));
            d[2] = static_cast<T>(static_cast<float>(R) * (1.0f / 255.0f));
        } else {
            d[0] = static_cast<T>(B);
            d[1] = static_cast<T>(G);
            d[2] = static_cast<T>(R);
        }
    }
#if !defined(__CUDACC__)
    // 8-bit samples: the same integer steps with selects (hsvRows_cpu.h).
    template <typename U = T, typename = std::enable_if_t<std::is_same<U, Zorv8u>::value && !scale>>
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        zorv::color::cpu::hsvRows(src, pitch, dst, dstPitch, width, y0, y1);
    }
#endif
};

namespace {

// sRGB companding undone, on a 0..100 scale.
ZORV_HD ZORV_INLINE float linearise(float c) {
    const float v = c > 0.04045f
                        ? zorv::color::powPositive(static_cast<float>((static_cast<double>(c) + 0.055) / 1.055), 2.4f)
                        : c * (1.0f / 12.92f);
    return v * 100.f;
}

ZORV_HD ZORV_INLINE float labF(float t) { return t > 0.008856f ? zorv::dm::cbrt(t) : 7.787f * t + 16.f / 116.f; }

ZORV_HD ZORV_INLINE float labFInverse(float f) {
    const float f3 = f * f * f;
    return static_cast<double>(f3) > 0.008856 ? f3 : (f - 16.f / 116.f) / 7.787f;
}

// L*a*b* (D65) to linear R, G, B.
ZORV_HD ZORV_INLINE void labToLinear(float L, float a, float b, float& R, float& G, float& B) {
    const float fy = (L + 16.f) / 116.f;
    const float fx = fy + a * 0.002f;
    const float fz = fy - b * 0.005f;
    const float X = 0.95047f * labFInverse(fx), Y = labFInverse(fy), Z = 1.08883f * labFInverse(fz);
    R = 3.2406f * X - 1.5372f * Y - 0.4986f * Z;
    G = -0.9689f * X + 1.8758f * Y + 0.0415f * Z;
    B = 0.0557f * X - 0.2040f * Y + 1.0570f * Z;
}

#if !defined(__CUDACC__)
// The kernel's steps for the CPU row body (a named function object, so that
// it is inlined into the row loop).
struct LabToLinear {
    ZORV_INLINE void operator()(float L, float a, float b, float& R, float& G, float& B) const {
        labToLinear(L, a, b, R, G, B);
    }
};
#endif

}  // namespace

// sRGB (samples divided by scale) to L*a*b* (D65).  8-bit output: L* x
// scale / 100, a* + delta, b* + delta, clamped; float output as computed.
template <typename T, int minVal, int maxVal, bool saturate, int seq>
struct kernel_rgb2lab {
    T* src;
    T* dst;
    int width, height, pitch;
    float scale, delta;
    int dstPitch;
    ZORV_PIXEL_KERNEL;
    // Inlined into the launcher's pixel loop: its vector clones run it (out
    // of line it is the baseline code).
    ZORV_HD ZORV_INLINE void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const T* p = src + rowOffset(y, pitch) + 3 * x;
        const float inv = zorv::dm::rcp(scale);
        const float R = linearise(static_cast<float>(p[SeqPos<seq>::r]) * inv);
        const float G = linearise(static_cast<float>(p[1]) * inv);
        const float B = linearise(static_cast<float>(p[SeqPos<seq>::b]) * inv);
        const float X = 0.412453f * R + 0.357580f * G + 0.180423f * B;
        const float Y = 0.212671f * R + 0.715160f * G + 0.072169f * B;
        const float Z = 0.019334f * R + 0.119193f * G + 0.950227f * B;
        const float fx = labF(X * 0.01052111f), fy = labF(Y * 0.01f), fz = labF(Z * 0.00918417f);
        const float L = 116.f * fy - 16.f;
        const float a = 500.f * (fx - fy);
        const float b = 200.f * (fy - fz);
        T* d = dst + rowOffset(y, dstPitch) + 3 * x;
        if constexpr (saturate) {
            d[0] = storeSample<T, minVal, maxVal, saturate>(L * scale * 0.01f);
            d[1] = storeSample<T, minVal, maxVal, saturate>(a + delta);
            d[2] = storeSample<T, minVal, maxVal, saturate>(b + delta);
        } else {
            d[0] = static_cast<T>(L);
            d[1] = static_cast<T>(a);
            d[2] = static_cast<T>(b);
        }
    }
#if !defined(__CUDACC__)
    // 8-bit samples: the sRGB curve from a table and a cube root that
    // vectorises, both the kernel's values (labRows_cpu.h).
    template <typename U = T, typename = std::enable_if_t<std::is_same<U, Zorv8u>::value && saturate>>
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        const float inv = zorv::dm::rcp(scale);
        float lin[256];
        for (int v = 0; v < 256; ++v) lin[v] = linearise(static_cast<float>(v) * inv);
        zorv::color::cpu::labRows<SeqPos<seq>::r, SeqPos<seq>::b>(
            src, pitch, dst, dstPitch, width, y0, y1, lin, scale, delta,
            [](float v) { return storeSample<T, minVal, maxVal, saturate>(v); },
            zorv::rt::cpu::GenericPixel<kernel_rgb2lab>{this});
    }
#endif
};

// L*a*b* (L* = sample / scale, a* and b* less delta) to sRGB; 8-bit results
// times 255 and clamped, float results unclamped.
template <typename T, int minVal, int maxVal, bool saturate, int seq>
struct kernel_lab2rgb {
    T* src;
    T* dst;
    int width, height, pitch;
    float scale, delta;
    int dstPitch;
    ZORV_PIXEL_KERNEL;
    // Inlined into the launcher's pixel loop: its vector clones run it (out
    // of line it is the baseline code).
    ZORV_HD ZORV_INLINE void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const T* p = src + rowOffset(y, pitch) + 3 * x;
        const float L = zorv::dm::div(static_cast<float>(p[0]), scale);
        const float a = static_cast<float>(p[1]) - delta, b = static_cast<float>(p[2]) - delta;
        float R, G, B;
        labToLinear(L, a, b, R, G, B);
        R = zorv::color::srgbCompand(R);
        G = zorv::color::srgbCompand(G);
        B = zorv::color::srgbCompand(B);
        T* d = dst + rowOffset(y, dstPitch) + 3 * x;
        if constexpr (saturate) {
            d[SeqPos<seq>::r] = storeSample<T, minVal, maxVal, saturate>(R * 255.f);
            d[1] = storeSample<T, minVal, maxVal, saturate>(G * 255.f);
            d[SeqPos<seq>::b] = storeSample<T, minVal, maxVal, saturate>(B * 255.f);
        } else {
            d[SeqPos<seq>::r] = static_cast<T>(R);
            d[1] = static_cast<T>(G);
            d[SeqPos<seq>::b] = static_cast<T>(B);
        }
    }
#if !defined(__CUDACC__)
    // 8-bit samples: the linear values as the kernel computes them, the
    // companded samples from the table of the kernel's values (labRows_cpu.h).
    template <typename U = T, typename = std::enable_if_t<std::is_same<U, Zorv8u>::value && saturate>>
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        zorv::color::cpu::rgbFromLabRows<SeqPos<seq>::r, SeqPos<seq>::b>(
            src, pitch, dst, dstPitch, width, y0, y1, scale, delta, LabToLinear{},
            zorv::color::cpu::CompandTable::get(), zorv::rt::cpu::GenericPixel<kernel_lab2rgb>{this});
    }
#endif
};

// ================================================================ host side

namespace {

constexpr int kRGB = ZORV_CHANNEL_SEQ_RGB, kBGR = ZORV_CHANNEL_SEQ_BGR;

template <typename T>
int elems(int bytePitch) {
    return bytePitch / static_cast<int>(sizeof(T));
}

template <typename T>
ZorvStatus toHsv(T* src, T* dst, int width, int height, int srcPitch, int dstPitch, ZorvChannelSeq seq,
                 zorvStream_t s) {
    constexpr bool sat = std::is_same<T, Zorv8u>::value;
    constexpr int hi = sat ? 255 : 0;
    const int sp = elems<T>(srcPitch), dp = elems<T>(dstPitch);
    if (seq == ZORV_CHANNEL_SEQ_RGB)
        return zorv::color::launch2D(width, height, s, kernel_rgb2hsv<T, sat, 0, hi, kRGB>{src, dst, width, height, sp, dp});
    if (seq == ZORV_CHANNEL_SEQ_BGR)
        return zorv::color::launch2D(width, height, s, kernel_rgb2hsv<T, sat, 0, hi, kBGR>{src, dst, width, height, sp, dp});
    return ZORV_SUCCESS;
}

template <typename T>
ZorvStatus fromHsv(T* src, T* dst, int width, int height, int srcPitch, int dstPitch, zorvStream_t s) {
    constexpr bool scale = std::is_same<T, float>::value;
    return zorv::color::launch2D(width, height, s,
                                 kernel_hsv2bgr<T, scale>{src, dst, width, height, elems<T>(srcPitch), elems<T>(dstPitch)});
}

template <template <typename, int, int, bool, int> class K, typename T>
ZorvStatus labLaunch(T* src, T* dst, int width, int height, int srcPitch, int dstPitch, ZorvChannelSeq seq,
                     float scale, float delta, zorvStream_t s) {
    constexpr bool sat = std::is_same<T, Zorv8u>::value;
    constexpr int hi = sat ? 255 : 0;
    const int sp = elems<T>(srcPitch), dp = elems<T>(dstPitch);
    if (seq == ZORV_CHANNEL_SEQ_RGB)
        return zorv::color::launch2D(width, height, s,
                                     K<T, 0, hi, sat, kRGB>{src, dst, width, height, sp, scale, delta, dp});
    if (seq == ZORV_CHANNEL_SEQ_BGR)
        return zorv::color::launch2D(width, height, s,
                                     K<T, 0, hi, sat, kBGR>{src, dst, width, height, sp, scale, delta, dp});
    return ZORV_SUCCESS;
}

// (scale, delta) of each direction and depth.
ZorvStatus toLab(Zorv8u* src, Zorv8u* dst, int w, int h, int sp, int dp, ZorvChannelSeq seq, zorvStream_t s) {
    return labLaunch<kernel_rgb2lab>(src, dst, w, h, sp, dp, seq, 255.f, 128.f, s);
}
ZorvStatus toLab(Zorv32f* src, Zorv32f* dst, int w, int h, int sp, int dp, ZorvChannelSeq seq, zorvStream_t s) {
    return labLaunch<kernel_rgb2lab>(src, dst, w, h, sp, dp, seq, 1.f, 0.f, s);
}
ZorvStatus fromLab(Zorv8u* src, Zorv8u* dst, int w, int h, int sp, int dp, ZorvChannelSeq seq, zorvStream_t s) {
    return labLaunch<kernel_lab2rgb>(src, dst, w, h, sp, dp, seq, 2.55f, 128.f, s);
}
ZorvStatus fromLab(Zorv32f* src, Zorv32f* dst, int w, int h, int sp, int dp, ZorvChannelSeq seq, zorvStream_t s) {
    return labLaunch<kernel_lab2rgb>(src, dst, w, h, sp, dp, seq, 1.f, 0.f, s);
}

}  // namespace

// ================================================================ lower-level functions

ZorvStatus zorv_rgbToHsv_8u_c3(Zorv8u* src, Zorv8u* dst, const int width, const int height, const int pitch,
                               ZorvChannelSeq seq, zorvStream_t stream) {
    return toHsv(src, dst, width, height, pitch, pitch, seq, stream);
}
ZorvStatus zorv_rgbToHsv_32f_c3(Zorv32f* src, Zorv32f* dst, const int width, const int height, const int pitch,
                                ZorvChannelSeq seq, zorvStream_t stream) {
    return toHsv(src, dst, width, height, pitch, pitch, seq, stream);
}
ZorvStatus zorv_hsvToBgr_8u_c3(Zorv8u* src, Zorv8u* dst, const int width, const int height, const int pitch,
                               zorvStream_t stream) {
    return fromHsv(src, dst, width, height, pitch, pitch, stream);
}
ZorvStatus zorv_hsvToBgr_32f_c3(Zorv32f* src, Zorv32f* dst, const int width, const int height, const int pitch,
                                zorvStream_t stream) {
    return fromHsv(src, dst, width, height, pitch, pitch, stream);
}
ZorvStatus zorv_rgbToLab_8u_C3(Zorv8u* pSrc, Zorv8u* pDst, int width, int pitch, int height,
                               ZorvChannelSeq channelSeq, zorvStream_t stream) {
    return toLab(pSrc, pDst, width, height, pitch, pitch, channelSeq, stream);
}
ZorvStatus zorv_rgbToLab_32f_C3(Zorv32f* pSrc, Zorv32f* pDst, int width, int pitch, int height,
                                ZorvChannelSeq channelSeq, zorvStream_t stream) {
    return toLab(pSrc, pDst, width, height, pitch, pitch, channelSeq, stream);
}
ZorvStatus zorv_LabToRgb_8u_C3(Zorv8u* pSrc, Zorv8u* pDst, int width, int pitch, int height,
                               ZorvChannelSeq channelSeq, zorvStream_t stream) {
    return fromLab(pSrc, pDst, width, height, pitch, pitch, channelSeq, stream);
}
ZorvStatus zorv_LabToRgb_32f_C3(Zorv32f* pSrc, Zorv32f* pDst, int width, int pitch, int height,
                                ZorvChannelSeq channelSeq, zorvStream_t stream) {
    return fromLab(pSrc, pDst, width, height, pitch, pitch, channelSeq, stream);
}

// ================================================================ public operations

namespace zorv {
namespace colorOperations {

ZorvStatus rgb2hsv(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    const ZorvStatus prepared = zorv::color::prepareThreeChannel(src, dst);
    if (prepared != ZORV_SUCCESS) return prepared;
    const zorvStream_t s = __zorvStream(stream);
    const int w = src.width(), h = src.height(), sp = src.pitch(), dp = dst.pitch();
    switch (src.type()) {
        case ZORV_8UC3: return toHsv(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), w, h, sp, dp, src.channelSeq(), s);
        case ZORV_32FC3: return toHsv(src.ptr<Zorv32f>(), dst.ptr<Zorv32f>(), w, h, sp, dp, src.channelSeq(), s);
        default: return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    }
}

ZorvStatus hsv2rgb(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    const ZorvStatus prepared = zorv::color::prepareThreeChannel(src, dst);
    if (prepared != ZORV_SUCCESS) return prepared;
    const zorvStream_t s = __zorvStream(stream);
    const int w = src.width(), h = src.height(), sp = src.pitch(), dp = dst.pitch();
    switch (src.type()) {
        case ZORV_8UC3: return fromHsv(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), w, h, sp, dp, s);
        case ZORV_32FC3: return fromHsv(src.ptr<Zorv32f>(), dst.ptr<Zorv32f>(), w, h, sp, dp, s);
        default: return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    }
}

ZorvStatus rgb2Lab(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (&dst == &src) return ZORV_INPLACE_OP_NOT_SUPPORTED;
    if (src.channels() != 3) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
    const zorvStream_t s = __zorvStream(stream);
    const ZorvStatus prepared = zorv::color::prepareLike(src, dst);
    if (prepared != ZORV_SUCCESS) return prepared;
    const int w = src.width(), h = src.height(), sp = src.pitch(), dp = dst.pitch();
    ZorvStatus st;
    switch (src.type()) {
        case ZORV_8UC3: st = toLab(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), w, h, sp, dp, src.channelSeq(), s); break;
        case ZORV_32FC3: st = toLab(src.ptr<Zorv32f>(), dst.ptr<Zorv32f>(), w, h, sp, dp, src.channelSeq(), s); break;
        default: return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    }
    dst.setChannelSequence(ZORV_CHANNEL_SEQ_RGB);
    return st;
}

ZorvStatus Lab2rgb(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    const ZorvStatus prepared = zorv::color::prepareThreeChannel(src, dst);
    if (prepared != ZORV_SUCCESS) return prepared;
    const zorvStream_t s = __zorvStream(stream);
    const int w = src.width(), h = src.height(), sp = src.pitch(), dp = dst.pitch();
    switch (src.type()) {
        case ZORV_8UC3: return fromLab(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), w, h, sp, dp, dst.channelSeq(), s);
        case ZORV_32FC3: return fromLab(src.ptr<Zorv32f>(), dst.ptr<Zorv32f>(), w, h, sp, dp, dst.channelSeq(), s);
        default: return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    }
}

}  // namespace colorOperations
}  // namespace zorv
