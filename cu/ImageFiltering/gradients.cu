// Gradients of 8-bit and float images into two float images, with the
// central difference or the 3 x 3 Sobel, Scharr and Prewitt operators (the
// kernels are in gradientKernels.cu).  The source is read through a clamped,
// point-sampled view (tex8 for 8-bit sources, tex32f for float ones; a
// three-channel image is a view three times as wide, so the clamp acts on
// samples).
#include "zorvif.h"
#include "zorvInternals.h"
#include "filterInternal.h"
#include "gradientKernels.cu"

#define ZORV_GRADIENT_KERNEL_INSTANCES(depth, ch)     \
    template struct kernel_central<depth, ch>;        \
    template struct kernel_sobel3<depth, ch>;         \
    template struct kernel_scharr<depth, ch>;         \
    template struct kernel_prewitt<depth, ch>;
ZORV_GRADIENT_KERNEL_INSTANCES(8, 1)
ZORV_GRADIENT_KERNEL_INSTANCES(8, 3)
ZORV_GRADIENT_KERNEL_INSTANCES(32, 1)
ZORV_GRADIENT_KERNEL_INSTANCES(32, 3)
#undef ZORV_GRADIENT_KERNEL_INSTANCES

namespace {

using zorv::rt::TexView2D;

template <template <int, int> class Kernel, int depth, int channels>
ZorvStatus launchGradient(float* dstX, int pitchX, float* dstY, int pitchY, int width, int height,
                          const TexView2D<typename zorv::filtering::GradientTexel<depth>::type>& tex,
                          zorvStream_t stream) {
    Kernel<depth, channels> k{};
    k.X = dstX;
    k.Y = dstY;
    k.width = width;
    k.height = height;
    k.pitch = pitchX;
    k.pitchY = pitchY;
    k.tex = tex;
    const dim3 block(16, 16);
    return __zorvLaunch(__zorvGetGrid(width, height, block), block, stream, k);
}

template <int depth, int channels>
ZorvStatus launchByType(ZorvGradientKernelType type, float* dstX, int pitchX, float* dstY, int pitchY, int width,
                        int height, const TexView2D<typename zorv::filtering::GradientTexel<depth>::type>& tex,
                        zorvStream_t stream) {
    switch (type) {
        case ZORV_GRADIENT_CENTRAL_DIFFERENCE:
            return launchGradient<kernel_central, depth, channels>(dstX, pitchX, dstY, pitchY, width, height, tex,
                                                                   stream);
        case ZORV_GRADIENT_SOBEL_3x3:
            return launchGradient<kernel_sobel3, depth, channels>(dstX, pitchX, dstY, pitchY, width, height, tex,
                                                                  stream);
        case ZORV_GRADIENT_SCHARR_3x3:
            return launchGradient<kernel_scharr, depth, channels>(dstX, pitchX, dstY, pitchY, width, height, tex,
                                                                  stream);
        default:
            return launchGradient<kernel_prewitt, depth, channels>(dstX, pitchX, dstY, pitchY, width, height, tex,
                                                                   stream);
    }
}

// One of the four operators of the enumeration.
bool knownType(ZorvGradientKernelType type) {
    return type >= ZORV_GRADIENT_CENTRAL_DIFFERENCE && type <= ZORV_GRADIENT_PREWITT_3x3;
}

// Gradients with a pitch (bytes) per image.  A source that overlaps an
// output is read from a copy; outputs that overlap each other are refused,
// since one would overwrite the other.
template <int depth>
ZorvStatus gradients(const typename zorv::filtering::GradientTexel<depth>::type* src, long long srcPitch, float* dstX,
                     long long pitchX, float* dstY, long long pitchY, int width, int height, int channels,
                     ZorvGradientKernelType type, zorvStream_t stream) {
    using Texel = typename zorv::filtering::GradientTexel<depth>::type;
    TexView2D<Texel> tex;
    if (!zorv::filtering::bindView(tex, src, static_cast<long long>(width) * channels, height, srcPitch))
        return ZORV_TEXTURE_BIND_ERROR;
    if (!knownType(type)) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    if (channels != 1 && channels != 3) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
    if (!dstX || !dstY) return ZORV_NULL_POINTER_ERROR;

    const long long srcRow = static_cast<long long>(width) * channels * static_cast<long long>(sizeof(Texel));
    const long long outRow = static_cast<long long>(width) * channels * static_cast<long long>(sizeof(float));
    const long long srcSpan = zorv::filtering::spanBytes(srcPitch, srcRow, height);
    const long long spanX = zorv::filtering::spanBytes(pitchX, outRow, height);
    const long long spanY = zorv::filtering::spanBytes(pitchY, outRow, height);
    if (zorv::filtering::overlaps(dstX, spanX, dstY, spanY)) return ZORV_INPLACE_OP_NOT_SUPPORTED;
    zorv::filtering::SourceCopy copy;
    if (zorv::filtering::overlaps(src, srcSpan, dstX, spanX) || zorv::filtering::overlaps(src, srcSpan, dstY, spanY)) {
        const ZorvStatus st = copy.take(src, srcPitch, srcRow, height, stream);
        if (st != ZORV_SUCCESS) return st;
        if (!zorv::filtering::bindView(tex, copy.get(), static_cast<long long>(width) * channels, height,
                                       copy.pitch()))
            return ZORV_TEXTURE_BIND_ERROR;
    }
    const int px = static_cast<int>(pitchX / 4), py = static_cast<int>(pitchY / 4);
    return channels == 1 ? launchByType<depth, 1>(type, dstX, px, dstY, py, width, height, tex, stream)
                         : launchByType<depth, 3>(type, dstX, px, dstY, py, width, height, tex, stream);
}

}  // namespace

// ---------------------------------------------------------------- lower level

ZorvStatus zorv_grad_8u32f(Zorv8u* src, Zorv32f* dstX, Zorv32f* dstY, const int width, const int height,
                           Zorv32s srcPitch, Zorv32s dstPitch, Zorv32s channels, ZorvGradientKernelType type,
                           zorvStream_t stream) {
    return gradients<8>(src, srcPitch, dstX, dstPitch, dstY, dstPitch, width, height, channels, type, stream);
}

ZorvStatus zorv_grad_32f(float* src, float* dstX, float* dstY, const int width, const int height, const int pitch,
                         Zorv32s channels, ZorvGradientKernelType type, zorvStream_t stream) {
    return gradients<32>(src, pitch, dstX, pitch, dstY, pitch, width, height, channels, type, stream);
}

// ---------------------------------------------------------------- public

namespace {

// An allocated output must match the source's width, height and channel
// count (its type is looked at later); an empty one is created as a float
// image of that shape.
ZorvStatus prepareOutput(const ZorvImage& src, ZorvImage& out) {
    if (out.isInitialized())
        return out.width() == src.width() && out.height() == src.height() && out.channels() == src.channels()
                   ? ZORV_SUCCESS
                   : ZORV_NOT_SUPPORTED_MODE_ERROR;
    const ZorvStatus created = out.create(src.width(), src.height(), 32, src.channels());
    if (created != ZORV_SUCCESS) return created;
    return out.isInitialized() ? ZORV_SUCCESS : ZORV_MEM_ALLOC_ERR;
}

// Float samples: 32 bits deep and not a signed integer type.
bool isFloat(const ZorvImage& img) { return img.depth() == 32 && !img.isSigned(); }

}  // namespace

namespace zorv {
namespace imageFiltering {

ZorvStatus imageGradients(const ZorvImage& src, ZorvImage& gradX, ZorvImage& gradY, const ZorvGradientKernelType type,
                          const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    // One output would overwrite the other, or the source it reads.
    if (&gradX == &gradY || &gradX == &src || &gradY == &src) return ZORV_INPLACE_OP_NOT_SUPPORTED;
    if (!knownType(type)) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    const zorvStream_t s = __zorvStream(stream);
    ZorvStatus st = prepareOutput(src, gradX);
    if (st != ZORV_SUCCESS) return st;
    st = prepareOutput(src, gradY);
    if (st != ZORV_SUCCESS) return st;
    if (!isFloat(gradX) || !isFloat(gradY)) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    if (src.isSigned()) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    // Each output is written with its own pitch, so an output created with a
    // pitch of its own is never overrun.
    if (src.depth() == 8)
        return gradients<8>(src.ptr<Zorv8u>(), src.pitch(), gradX.ptr<Zorv32f>(), gradX.pitch(), gradY.ptr<Zorv32f>(),
                            gradY.pitch(), src.width(), src.height(), src.channels(), type, s);
    if (src.depth() == 32)
        return gradients<32>(src.ptr<Zorv32f>(), src.pitch(), gradX.ptr<Zorv32f>(), gradX.pitch(),
                             gradY.ptr<Zorv32f>(), gradY.pitch(), src.width(), src.height(), src.channels(), type, s);
    return ZORV_NOT_SUPPORTED_MODE_ERROR;
}

}  // namespace imageFiltering
}  // namespace zorv
