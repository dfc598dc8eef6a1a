// One level of the 2-D Haar wavelet of 8-bit images.
//
// A row pass halves each pair of neighbours into their mean and half
// difference (means in the left half of a float image, differences in the
// right); a column pass does the same down the columns into an 8-bit image
// whose four quadrants are the approximation and the horizontal, vertical
// and diagonal details, which are then copied into the four outputs.  The
// passes read through clamped, point-sampled views, the library's texture
// reads.
#include "zorvit.h"
#include "zorvInternals.h"
#include "transformsInternal.h"
#include "haarFused_cpu.h"

// Thread (x, y), x < halfWidth, y < height: a = texel 2x and b = texel
// 2x + 1 of row y, per channel; (a + b) / 2 into column x and (a - b) / 2
// into column x + halfWidth of row y.  pitch in floats.
template <int depth, int channels>
struct kernel_haar_row_32f {
    float* rfImage;
    int halfWidth, height, pitch;
    zorv::rt::TexView2D<typename zorv::transforms::TexelOf<depth>::type> tex8u;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= halfWidth || y >= height) return;
        float* row = rfImage + static_cast<long long>(y) * pitch;
        for (int c = 0; c < channels; ++c) {
            const float a = static_cast<float>(tex8u.fetch(channels * (2 * x) + c, y));
            const float b = static_cast<float>(tex8u.fetch(channels * (2 * x + 1) + c, y));
            row[channels * x + c] = (a + b) * 0.5f;
            row[channels * (x + halfWidth) + c] = (a - b) * 0.5f;
        }
    }
};

// Thread (x, y), x < width, y < halfHeight: p = texel (x, 2y) and
// q = texel (x, 2y + 1), per channel; (p + q) / 2 into row y and (p - q) / 2
// into row y + halfHeight, truncated toward zero into 8 bits (negative
// values give 0).  pitch in elements of T.
template <typename T, int channels>
struct kernel_haar_col_32f {
    T* cfImage;
    int width, halfHeight, pitch;
    zorv::rt::TexView2D<float> tex32f;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= halfHeight) return;
        T* top = cfImage + static_cast<long long>(y) * pitch;
        T* bottom = cfImage + static_cast<long long>(y + halfHeight) * pitch;
        for (int c = 0; c < channels; ++c) {
            const int xi = channels * x + c;
            const float p = tex32f.fetch(xi, 2 * y);
            const float q = tex32f.fetch(xi, 2 * y + 1);
            top[xi] = zorv::dm::toU8Sat((p + q) * 0.5f);
            bottom[xi] = zorv::dm::toU8Sat((p - q) * 0.5f);
        }
    }
};

namespace {

using zorv::transforms::clampedView;
using zorv::transforms::copyRect;
using zorv::transforms::PitchedBuffer;
using zorv::transforms::pixelAt;

// The forward transform with a pitch per output.
template <int channels>
ZorvStatus haarForward(const Zorv8u* pSrc, int srcWidth, int srcHeight, int srcPitch, Zorv8u* const out[4],
                       const int outPitch[4], zorvStream_t stream) {
    if (!pSrc) return ZORV_NULL_POINTER_ERROR;
    for (int i = 0; i < 4; ++i)
        if (!out[i]) return ZORV_NULL_POINTER_ERROR;
    if (srcWidth < 2 || srcHeight < 2) return ZORV_INVALID_ARG_ERROR;
    const long long texels = static_cast<long long>(srcWidth) * channels;
    const int halfWidth = srcWidth / 2, halfHeight = srcHeight / 2;
    const long long quadrantRow = static_cast<long long>(halfWidth) * channels;
    if (texels > 0x7fffffffLL || srcPitch < texels) return ZORV_INVALID_ARG_ERROR;
    for (int i = 0; i < 4; ++i)
        if (outPitch[i] < quadrantRow) return ZORV_INVALID_ARG_ERROR;
    const int W = static_cast<int>(texels);
    const dim3 block(16, 16);

#if defined(ZORV_BACKEND_CPU)
    // The CPU backend's single pass (haarFused_cpu.h): the same values with
    // no temporaries; it waits for its work like the generic passes.
    if (zorv::rt::cpu::specialisedKernels()) {
        zorv::transforms::kernel_haar_fused<channels> k{pSrc, {out[0], out[1], out[2], out[3]},
                                                        {outPitch[0], outPitch[1], outPitch[2], outPitch[3]},
                                                        srcPitch, halfWidth, halfHeight};
        const ZorvStatus st = __zorvLaunch(__zorvGetGrid(halfWidth, halfHeight, block), block, stream, k);
        if (st != ZORV_SUCCESS) return st;
        return zorv::rt::streamSynchronize(stream) == zorv::rt::Error::Success ? ZORV_SUCCESS
                                                                                : ZORV_CUDA_KERNEL_EXECUTION_ERROR;
    }
#endif

    // Row pass: source (tex8u) into rowFilteredImage.
    PitchedBuffer rowFilteredImage;
    if (!rowFilteredImage.alloc(static_cast<std::size_t>(texels) * sizeof(float), srcHeight))
        return ZORV_MEM_ALLOC_ERR;
    const std::size_t rfiPitch = rowFilteredImage.pitch();
    kernel_haar_row_32f<8, channels> row{rowFilteredImage.as<float>(), halfWidth, srcHeight,
                                         static_cast<int>(rfiPitch / sizeof(float)),
                                         clampedView<std::uint8_t>(pSrc, W, srcHeight, srcPitch)};
    ZorvStatus st = __zorvLaunch(__zorvGetGrid(halfWidth, srcHeight, block), block, stream, row);
    if (st != ZORV_SUCCESS) return st;

    // Column pass: rowFilteredImage (tex32f) into colFilteredImage.
    PitchedBuffer colFilteredImage;
    if (!colFilteredImage.alloc(static_cast<std::size_t>(texels), srcHeight)) return ZORV_MEM_ALLOC_ERR;
    const std::size_t cfiPitch = colFilteredImage.pitch();
    kernel_haar_col_32f<Zorv8u, channels> col{colFilteredImage.as<Zorv8u>(), srcWidth, halfHeight,
                                              static_cast<int>(cfiPitch),
                                              clampedView<float>(rowFilteredImage.as<float>(), W, srcHeight,
                                                                 rfiPitch)};
    st = __zorvLaunch(__zorvGetGrid(srcWidth, halfHeight, block), block, stream, col);
    if (st != ZORV_SUCCESS) return st;

    // Quadrants into the outputs: approximation, DetailX, DetailY, DetailXY.
    const long long origin[4][2] = {{0, 0}, {halfWidth, 0}, {0, halfHeight}, {halfWidth, halfHeight}};
    for (int i = 0; i < 4; ++i) {
        if (!copyRect(out[i], static_cast<std::size_t>(outPitch[i]),
                      pixelAt(colFilteredImage.as<Zorv8u>(), cfiPitch, origin[i][0], origin[i][1], channels),
                      cfiPitch, quadrantRow, halfHeight, stream))
            return ZORV_MEMCPY_D2D_ERROR;
    }
    const bool rowFreed = rowFilteredImage.free();
    const bool colFreed = colFilteredImage.free();
    return rowFreed && colFreed ? ZORV_SUCCESS : ZORV_MEMFREE_ERR;
}

}  // namespace

template <int channels>
ZorvStatus zorv_haar_8u(Zorv8u* pSrc, Zorv32s srcWidth, Zorv32s srcHeight, Zorv32s srcPitch, Zorv8u* pApprox,
                        Zorv8u* pDetailX, Zorv8u* pDetailY, Zorv8u* pDetailXY, Zorv32s dstPitch,
                        zorvStream_t stream) {
    Zorv8u* const out[4] = {pApprox, pDetailX, pDetailY, pDetailXY};
    const int pitches[4] = {dstPitch, dstPitch, dstPitch, dstPitch};
    return haarForward<channels>(pSrc, srcWidth, srcHeight, srcPitch, out, pitches, stream);
}

template ZORV_EXPORT ZorvStatus zorv_haar_8u<1>(Zorv8u*, Zorv32s, Zorv32s, Zorv32s, Zorv8u*, Zorv8u*, Zorv8u*,
                                                Zorv8u*, Zorv32s, zorvStream_t);
template ZORV_EXPORT ZorvStatus zorv_haar_8u<3>(Zorv8u*, Zorv32s, Zorv32s, Zorv32s, Zorv8u*, Zorv8u*, Zorv8u*,
                                                Zorv8u*, Zorv32s, zorvStream_t);

namespace zorv {
namespace imageTransforms {

// The outputs are written with their own pitches.  An allocated output must
// also have the source's type: 8-bit coefficients in an image of another
// depth would be misread.
ZorvStatus haarFwd(const ZorvImage& src, ZorvImage& dstApprox, ZorvImage& dstDetailX, ZorvImage& dstDetailY,
                   ZorvImage& dstDetailXY, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (src.width() % 2 != 0 || src.height() % 2 != 0) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    const zorvStream_t s = __zorvStream(stream);
    const int w = src.width() / 2, h = src.height() / 2;
    ZorvImage* const outputs[4] = {&dstApprox, &dstDetailX, &dstDetailY, &dstDetailXY};
    // An output that is the source, or two outputs that are one image, would
    // lose a result.
    for (int i = 0; i < 4; ++i) {
        if (outputs[i] == &src) return ZORV_INPLACE_OP_NOT_SUPPORTED;
        for (int j = i + 1; j < 4; ++j)
            if (outputs[i] == outputs[j]) return ZORV_INPLACE_OP_NOT_SUPPORTED;
    }
    for (ZorvImage* o : outputs) {
        if (o->isInitialized()) {
            if (o->channels() != src.channels() || o->width() != w || o->height() != h || o->type() != src.type())
                return ZORV_NOT_SUPPORTED_MODE_ERROR;
        } else {
            const ZorvStatus st = o->create(w, h, src.type());
            if (st != ZORV_SUCCESS) return st;
        }
    }
    Zorv8u* const out[4] = {dstApprox.ptr<Zorv8u>(), dstDetailX.ptr<Zorv8u>(), dstDetailY.ptr<Zorv8u>(),
                            dstDetailXY.ptr<Zorv8u>()};
    const int pitches[4] = {dstApprox.pitch(), dstDetailX.pitch(), dstDetailY.pitch(), dstDetailXY.pitch()};
    switch (src.type()) {
        case ZORV_8UC1:
            return haarForward<1>(src.ptr<Zorv8u>(), src.width(), src.height(), src.pitch(), out, pitches, s);
        case ZORV_8UC3:
            return haarForward<3>(src.ptr<Zorv8u>(), src.width(), src.height(), src.pitch(), out, pitches, s);
        default: return ZORV_TYPE_NOT_SUPPORTED_ERROR;
    }
}

}  // namespace imageTransforms
}  // namespace zorv
