// Properties of complex images: magnitude, phase, real and imaginary parts,
// each also divided by the image height.
#include "zorvit.h"
#include "zorvInternals.h"
#include "phaseRows_cpu.h"

// Every property kernel reads re = src[y * srcPitch + 2x] and
// im = src[y * srcPitch + 2x + 1] and writes one float at dst[y * dstPitch + x]
// (pitches in floats).  The scaled forms multiply by the reciprocal of the
// height.  `rows` is the kernel's CPU row body, if it has one.
#define ZORV_FFT_PROPERTY_KERNEL(name, expr, rows)                                                 \
    struct name {                                                                                  \
        const float* src;                                                                          \
        float* dst;                                                                                \
        int width, height, srcPitch, dstPitch;                                                     \
        ZORV_PIXEL_KERNEL;                                                                         \
        ZORV_HD void operator()(const ZorvThread& t) const {                                       \
            const int x = t.x(), y = t.y();                                                        \
            if (x >= width || y >= height) return;                                                 \
            const float* s = src + static_cast<long long>(y) * srcPitch + 2 * static_cast<long long>(x); \
            [[maybe_unused]] const float re = s[0];                                                \
            [[maybe_unused]] const float im = s[1];                                                \
            [[maybe_unused]] const float invHeight = zorv::dm::rcp(static_cast<float>(height));    \
            dst[static_cast<long long>(y) * dstPitch + x] = (expr);                                \
        }                                                                                          \
        rows                                                                                       \
    }

// The phase on the CPU backend: a cheaper double evaluation across x, its
// rounding taken where it is certainly the kernel's atan2's, the kernel's
// function elsewhere (phaseRows_cpu.h).
#if defined(__CUDACC__)
#define ZORV_FFT_PHASE_ROWS(scaled)
#else
#define ZORV_FFT_PHASE_ROWS(scaled)                                                                \
    ZORV_INLINE void cpuRows(int y0, int y1) const {                                               \
        zorv::transforms::cpu::phaseRows<scaled>(src, dst, width, srcPitch, dstPitch, y0, y1,      \
                                                 zorv::dm::rcp(static_cast<float>(height)));       \
    }
#endif

ZORV_FFT_PROPERTY_KERNEL(kernel_get_magnitude, zorv::dm::sqrt(re * re + im * im), );
ZORV_FFT_PROPERTY_KERNEL(kernel_get_magnitude_scaled, zorv::dm::sqrt(re * re + im * im) * invHeight, );
ZORV_FFT_PROPERTY_KERNEL(kernel_get_phase, zorv::dm::atan2(im, re), ZORV_FFT_PHASE_ROWS(false));
ZORV_FFT_PROPERTY_KERNEL(kernel_get_phase_scaled, zorv::dm::atan2(im, re) * invHeight, ZORV_FFT_PHASE_ROWS(true));
ZORV_FFT_PROPERTY_KERNEL(kernel_get_real, re, );
ZORV_FFT_PROPERTY_KERNEL(kernel_get_real_scaled, re * invHeight, );
ZORV_FFT_PROPERTY_KERNEL(kernel_get_imag, im, );
ZORV_FFT_PROPERTY_KERNEL(kernel_get_imag_scaled, im * invHeight, );

#undef ZORV_FFT_PHASE_ROWS
#undef ZORV_FFT_PROPERTY_KERNEL

namespace {

template <typename K>
ZorvStatus launchProperty(const float* src, float* dst, int width, int height, int srcPitch, int dstPitch,
                          zorvStream_t stream) {
    const dim3 block(16, 16);
    return __zorvLaunch(__zorvGetGrid(width, height, block), block, stream,
                        K{src, dst, width, height, srcPitch, dstPitch});
}

}  // namespace

ZorvStatus zorv_get_fft_property(float* pSrc, float* pDst, Zorv32u srcWidth, Zorv32u srcHeight, Zorv32u srcPitch,
                                 Zorv32u dstPitch, ZorvFFTProp prop, zorvStream_t internal_stream) {
    if (!pSrc || !pDst) return ZORV_NULL_POINTER_ERROR;
    if (srcWidth > 0x7fffffffu || srcHeight > 0x7fffffffu) return ZORV_INVALID_ARG_ERROR;
    if (srcPitch < 8ULL * srcWidth || dstPitch < 4ULL * srcWidth || srcPitch % 4 != 0 || dstPitch % 4 != 0 ||
        srcPitch > 0x7fffffffu || dstPitch > 0x7fffffffu)
        return ZORV_INVALID_ARG_ERROR;
    const int w = static_cast<int>(srcWidth), h = static_cast<int>(srcHeight);
    const int sp = static_cast<int>(srcPitch / 4), dp = static_cast<int>(dstPitch / 4);
    switch (prop) {
        case ZORV_FFT_MAGNITUDE: return launchProperty<kernel_get_magnitude>(pSrc, pDst, w, h, sp, dp, internal_stream);
        case ZORV_FFT_SCALED_MAGNITUDE:
            return launchProperty<kernel_get_magnitude_scaled>(pSrc, pDst, w, h, sp, dp, internal_stream);
        case ZORV_FFT_PHASE: return launchProperty<kernel_get_phase>(pSrc, pDst, w, h, sp, dp, internal_stream);
        case ZORV_FFT_SCALED_PHASE:
            return launchProperty<kernel_get_phase_scaled>(pSrc, pDst, w, h, sp, dp, internal_stream);
        case ZORV_FFT_REAL: return launchProperty<kernel_get_real>(pSrc, pDst, w, h, sp, dp, internal_stream);
        case ZORV_FFT_SCALED_REAL:
            return launchProperty<kernel_get_real_scaled>(pSrc, pDst, w, h, sp, dp, internal_stream);
        case ZORV_FFT_IMAGINARY: return launchProperty<kernel_get_imag>(pSrc, pDst, w, h, sp, dp, internal_stream);
        case ZORV_FFT_SCALED_IMAGINARY:
            return launchProperty<kernel_get_imag_scaled>(pSrc, pDst, w, h, sp, dp, internal_stream);
        default: return ZORV_NOT_SUPPORTED_MODE_ERROR;
    }
}

namespace zorv {
namespace imageTransforms {

ZorvStatus fftGetProperty(const ZorvImage& src, ZorvImage& dst, const ZorvFFTProp prop, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    // Complex values are floats: a 32-bit integer image is no complex image.
    if (src.depth() != 32 || src.isSigned()) return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    if (src.channels() != 2) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
    // The property has another type than the complex image.
    if (&dst == &src) return ZORV_INPLACE_OP_NOT_SUPPORTED;
    if (prop < ZORV_FFT_MAGNITUDE || prop > ZORV_FFT_SCALED_IMAGINARY) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    const zorvStream_t s = __zorvStream(stream);
    if (dst.isInitialized()) {
        if (dst.width() != src.width() || dst.height() != src.height() || dst.type() != ZORV_32FC1)
            return ZORV_NOT_SUPPORTED_MODE_ERROR;
    } else {
        const ZorvStatus st = dst.create(src.width(), src.height(), ZORV_32FC1);
        if (st != ZORV_SUCCESS) return st;
    }
    return zorv_get_fft_property(src.ptr<float>(), dst.ptr<float>(), static_cast<Zorv32u>(src.width()),
                                 static_cast<Zorv32u>(src.height()), static_cast<Zorv32u>(src.pitch()),
                                 static_cast<Zorv32u>(dst.pitch()), prop, s);
}

}  // namespace imageTransforms
}  // namespace zorv
