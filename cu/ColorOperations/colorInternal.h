// Helpers shared by the colour operations: destination checks, channel
// positions of an order, and the few device maths the colour kernels need
// beyond zorv::dm.
#pragma once

#include <cmath>

#include "zorvInternals.h"

namespace zorv {
namespace color {

// The depth argument that recreates an image's depth (negative when signed).
inline int depthArg(const ZorvImage& img) { return img.isSigned() ? -img.depth() : img.depth(); }

inline bool sameSize(const ZorvImage& a, const ZorvImage& b) {
    return a.width() == b.width() && a.height() == b.height();
}

// Float images share their depth with the 32-bit integer images.
inline bool isFloat(const ZorvImage& img) { return img.depth() >= 32 && !img.isSigned(); }

// Equal depths and the same kind of sample: a 32-bit integer image never
// receives float results, nor the other way round.
inline bool sameDepth(const ZorvImage& a, const ZorvImage& b) {
    return a.depth() == b.depth() && isFloat(a) == isFloat(b);
}

// Width, height, channel count and depth equal (see sameDepth).
inline bool sameShape(const ZorvImage& a, const ZorvImage& b) {
    return sameSize(a, b) && a.channels() == b.channels() && sameDepth(a, b);
}

// The usual destination step: an allocated dst must have src's shape
// (ZORV_NOT_SUPPORTED_MODE_ERROR), an empty one is created like src.
inline ZorvStatus prepareLike(const ZorvImage& src, ZorvImage& dst) {
    if (dst.isInitialized()) return sameShape(src, dst) ? ZORV_SUCCESS : ZORV_NOT_SUPPORTED_MODE_ERROR;
    return dst.create(src.width(), src.height(), depthArg(src), src.channels());
}

// The usual start of a three-channel conversion: src allocated with three
// channels, dst prepared like it.
inline ZorvStatus prepareThreeChannel(const ZorvImage& src, ZorvImage& dst) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (src.channels() != 3) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
    return prepareLike(src, dst);
}

// 2^bits - 1 for a sample of `bits` significant bits, the shift count taken
// modulo 32 as the device's shift does; capped at the type's maximum.
inline int bitsMaximum(int bits, int typeMax) {
    const unsigned int v = (1u << (static_cast<unsigned int>(bits) & 31u)) - 1u;
    return v > static_cast<unsigned int>(typeMax) ? typeMax : static_cast<int>(v);
}

// 3 x 4 row-major colour matrix passed with a launch (the parameter block in
// place of a constant array).
struct ColorMatrix {
    Zorv32f m[12];
};

// Positions of R and B inside a pixel of channel order `seq` (G is at 1).
template <int seq>
struct SeqPos {
    static constexpr int r = (seq == ZORV_CHANNEL_SEQ_RGB || seq == ZORV_CHANNEL_SEQ_RGBA) ? 0 : 2;
    static constexpr int b = 2 - r;
};

// One thread per pixel: 16 x 16 blocks over width x height.
template <typename K>
inline ZorvStatus launch2D(int width, int height, zorvStream_t stream, const K& kernel) {
    const dim3 block(16, 16);
    return __zorvLaunch(__zorvGetGrid(width, height, block), block, stream, kernel);
}

// Element offset of row y (64-bit, so large images cannot overflow).
ZORV_HD ZORV_INLINE long long rowOffset(int y, long long pitch) { return static_cast<long long>(y) * pitch; }

// A float result stored into a sample: integer types clamp to [minVal,
// maxVal] (NaN gives 0) and truncate; without saturation the value is
// converted as it is.
template <typename T, int minVal, int maxVal, bool saturate>
ZORV_HD ZORV_INLINE T storeSample(float v) {
    if constexpr (saturate) {
        return zorv::dm::satCast<T>(v, static_cast<float>(minVal), static_cast<float>(maxVal));
    } else {
        return static_cast<T>(v);
    }
}

// ---- device maths beyond zorv::dm

// a * b + c rounded once (fmaf exists on both sides of the CUDA toolchain).
ZORV_HD ZORV_INLINE float fma(float a, float b, float c) { return ::fmaf(a, b, c); }

// b^e for b > 0 through the base-2 exponential and logarithm.
ZORV_HD ZORV_INLINE float powPositive(float b, float e) { return zorv::dm::exp2(e * zorv::dm::log2(b)); }

// The sRGB curve applied to a linear value (the L*a*b* conversion back).
ZORV_HD ZORV_INLINE float srgbCompand(float c) {
    return c > 0.0031308f ? 1.055f * powPositive(c, 1.0f / 2.4f) - 0.055f : 12.92f * c;
}

// Compare-and-select minimum and maximum (they vectorise).
ZORV_HD ZORV_INLINE float minf(float a, float b) { return b < a ? b : a; }

// Dehazing (dehaze.cu) of a three-channel 8- or 16-bit src into an
// allocated dst of its size and type, light `max` on every channel, the
// frame copied from src as for a destination dehaze creates.  Returns
// after its kernels have finished.
ZorvStatus dehazeFramed(const ZorvImage& src, ZorvImage& dst, int max, zorvStream_t stream);

// Buffers [a, a + aBytes) and [b, b + bBytes) share no byte.  The CPU
// backend's single-pass bodies read around the sample they write and
// serve only images that are apart.
inline bool apartImages(const void* a, long long aBytes, const void* b, long long bBytes) {
    const char* p = static_cast<const char*>(a);
    const char* q = static_cast<const char*>(b);
    return p + aBytes <= q || q + bBytes <= p;
}
ZORV_HD ZORV_INLINE float maxf(float a, float b) { return b > a ? b : a; }

// H, S, V (fractions; hue of a turn: red 0, green 1/3, blue 2/3) of R, G, B
// fractions.  Shared by the HSV kernel and its CPU row body.
ZORV_HD ZORV_INLINE void hsvOf(float R, float G, float B, float& H, float& S, float& V) {
    const float mx = maxf(maxf(R, G), B), mn = minf(minf(R, G), B);
    const float delta = mx - mn;
    H = 0.f;
    S = 0.f;
    V = mx;
    if (delta != 0.f) {
        S = delta * zorv::dm::rcp(mx);
        const float inv = zorv::dm::rcp(delta);
        const float half = delta * 0.5f;
        const float dR = ((mx - R) * 0.1666667f + half) * inv;
        const float dG = ((mx - G) * 0.1666667f + half) * inv;
        const float dB = ((mx - B) * 0.1666667f + half) * inv;
        if (R == mx)
            H = dB - dG;
        else if (G == mx)
            H = (1.0f / 3.0f) + dR - dB;
        else
            H = (2.0f / 3.0f) + dG - dR;
        if (H < 0.f) H += 1.f;
        if (H > 1.f) H -= 1.f;
    }
}

}  // namespace color
}  // namespace zorv
