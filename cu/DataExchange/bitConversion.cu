// Bit-depth conversion: samples with FROM significant bits rescaled to TO
// significant bits.
#include "zorvde.h"
#include "zorvInternals.h"

// One thread per sample; width is the number of samples per row.  The input
// is clamped to from_max, scaled, rounded to nearest (halfway to even) and
// clamped to to_max, so 0 maps to 0 and from_max to to_max exactly.  Each
// image is addressed with its own pitch in elements.
template <typename TS, typename TD>
struct BitConversionBody {
    ZORV_HD ZORV_INLINE static TD convert(TS v, float scale, unsigned from_max, unsigned to_max) {
        const unsigned in = static_cast<unsigned>(v) > from_max ? from_max : static_cast<unsigned>(v);
        float r = zorv::dm::rint(static_cast<float>(in) * scale);
        r = (r == r) ? r : 0.f;
        const float top = static_cast<float>(to_max);
        r = r > top ? top : r;
        return static_cast<TD>(static_cast<unsigned>(r));
    }
};

struct kernel_bitConversion_8u8u {
    const unsigned char* src;
    unsigned char* dst;
    int width, srcPitch, height, dstPitch;
    float scale;
    unsigned from_max, to_max;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        dst[static_cast<long long>(y) * dstPitch + x] = BitConversionBody<unsigned char, unsigned char>::convert(
            src[static_cast<long long>(y) * srcPitch + x], scale, from_max, to_max);
    }
};

struct kernel_bitConversion_16u16u {
    const unsigned short* src;
    unsigned short* dst;
    int width, srcPitch, height, dstPitch;
    float scale;
    unsigned from_max, to_max;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        dst[static_cast<long long>(y) * dstPitch + x] = BitConversionBody<unsigned short, unsigned short>::convert(
            src[static_cast<long long>(y) * srcPitch + x], scale, from_max, to_max);
    }
};

struct kernel_bitConversion_8u16u {
    const unsigned char* src;
    unsigned short* dst;
    int width, srcPitch, height, dstPitch;
    float scale;
    unsigned from_max, to_max;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        dst[static_cast<long long>(y) * dstPitch + x] = BitConversionBody<unsigned char, unsigned short>::convert(
            src[static_cast<long long>(y) * srcPitch + x], scale, from_max, to_max);
    }
};

struct kernel_bitConversion_16u8u {
    const unsigned short* src;
    unsigned char* dst;
    int width, srcPitch, height, dstPitch;
    float scale;
    unsigned from_max, to_max;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        dst[static_cast<long long>(y) * dstPitch + x] = BitConversionBody<unsigned short, unsigned char>::convert(
            src[static_cast<long long>(y) * srcPitch + x], scale, from_max, to_max);
    }
};

namespace {

// The shared body of the four lower-level functions: byte pitches, each
// image its own.
template <typename K, typename TS, typename TD>
ZorvStatus bitConvert(TS* pSrc, TD* pDst, int srcWidth, int srcPitch, int srcHeight, int nChannels, int dstPitch,
                      Zorv8u FROM, Zorv8u TO, zorvStream_t stream) {
    if (static_cast<unsigned>(FROM) > 8u * sizeof(TS) || static_cast<unsigned>(TO) > 8u * sizeof(TD))
        return ZORV_INVALID_ARG_ERROR;
    const long long n = static_cast<long long>(srcWidth) * nChannels;
    if (n <= 0 || srcHeight <= 0) return ZORV_SUCCESS;   // nothing to convert
    if (n > 0x7fffffffLL) return ZORV_INVALID_ARG_ERROR;
    const unsigned from_max = (1u << FROM) - 1u, to_max = (1u << TO) - 1u;
    const float scale = static_cast<float>(to_max) / static_cast<float>(from_max);
    const dim3 block(16, 16);
    const dim3 grid((static_cast<unsigned>(n) + 15) / 16, (static_cast<unsigned>(srcHeight) + 15) / 16);
    K k;
    k.src = pSrc;
    k.dst = pDst;
    k.width = static_cast<int>(n);
    k.srcPitch = srcPitch / static_cast<int>(sizeof(TS));
    k.height = srcHeight;
    k.dstPitch = dstPitch / static_cast<int>(sizeof(TD));
    k.scale = scale;
    k.from_max = from_max;
    k.to_max = to_max;
    return __zorvLaunch(grid, block, stream, k);
}

}  // namespace

ZorvStatus zorv_bitConversion_8u(unsigned char* pSrc, unsigned char* pDst, int srcWidth, int srcPitch, int srcHeight,
                                 int nChannels, Zorv8u FROM, Zorv8u TO, zorvStream_t internal_stream) {
    return bitConvert<kernel_bitConversion_8u8u>(pSrc, pDst, srcWidth, srcPitch, srcHeight, nChannels, srcPitch, FROM,
                                                 TO, internal_stream);
}

ZorvStatus zorv_bitConversion_16u(unsigned short* pSrc, unsigned short* pDst, int srcWidth, int srcPitch,
                                  int srcHeight, int nChannels, Zorv8u FROM, Zorv8u TO, zorvStream_t internal_stream) {
    return bitConvert<kernel_bitConversion_16u16u>(pSrc, pDst, srcWidth, srcPitch, srcHeight, nChannels, srcPitch,
                                                   FROM, TO, internal_stream);
}

ZorvStatus zorv_bitConversion_8u_16u(unsigned char* pSrc, unsigned short* pDst, int srcWidth, int srcPitch,
                                     int srcHeight, int nChannels, int dstPitch, Zorv8u FROM, Zorv8u TO,
                                     zorvStream_t internal_stream) {
    return bitConvert<kernel_bitConversion_8u16u>(pSrc, pDst, srcWidth, srcPitch, srcHeight, nChannels, dstPitch,
                                                  FROM, TO, internal_stream);
}

ZorvStatus zorv_bitConversion_16u_8u(unsigned short* pSrc, unsigned char* pDst, int srcWidth, int srcPitch,
                                     int srcHeight, int nChannels, int dstPitch, Zorv8u FROM, Zorv8u TO,
                                     zorvStream_t internal_stream) {
    return bitConvert<kernel_bitConversion_16u8u>(pSrc, pDst, srcWidth, srcPitch, srcHeight, nChannels, dstPitch,
                                                  FROM, TO, internal_stream);
}

namespace zorv {
namespace dataExchange {

ZorvStatus bitConversion(const ZorvImage& src, const ZorvImage& dst, const ZorvStream& stream) {
    if (!src.isInitialized() || !dst.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const zorvStream_t s = __zorvStream(stream);
    const Zorv8u FROM = static_cast<Zorv8u>(src.dataBits()), TO = static_cast<Zorv8u>(dst.dataBits());
    const int sd = src.depth(), dd = dst.depth();
    const bool known = (sd == 8 || sd == 16) && (dd == 8 || dd == 16);
    if (!known) return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    // Every launch writes the source's rows of width x channels samples: the
    // destination must hold them.
    if (static_cast<long long>(dst.width()) * dst.channels() < static_cast<long long>(src.width()) * src.channels() ||
        dst.height() < src.height())
        return ZORV_NOT_SUPPORTED_MODE_ERROR;
    if (sd == 8 && dd == 8)
        return bitConvert<kernel_bitConversion_8u8u>(src.ptr<unsigned char>(), dst.ptr<unsigned char>(), src.width(),
                                                     src.pitch(), src.height(), src.channels(), dst.pitch(), FROM, TO,
                                                     s);
    if (sd == 8 && dd == 16)
        return zorv_bitConversion_8u_16u(src.ptr<unsigned char>(), dst.ptr<unsigned short>(), src.width(),
                                         src.pitch(), src.height(), src.channels(), dst.pitch(), FROM, TO, s);
    if (sd == 16 && dd == 8)
        return zorv_bitConversion_16u_8u(src.ptr<unsigned short>(), dst.ptr<unsigned char>(), src.width(),
                                         src.pitch(), src.height(), src.channels(), dst.pitch(), FROM, TO, s);
    return bitConvert<kernel_bitConversion_16u16u>(src.ptr<unsigned short>(), dst.ptr<unsigned short>(), src.width(),
                                                   src.pitch(), src.height(), src.channels(), dst.pitch(), FROM, TO,
                                                   s);
}

}  // namespace dataExchange
}  // namespace zorv
