// The inverse of one level of the 2-D Haar wavelet of 8-bit images.
//
// The four inputs are assembled into the destination by the quadrant
// layout (approximation top left, DetailX top right, DetailY bottom left,
// DetailXY bottom right); a row pass turns each mean and half difference
// back into a pair of neighbours in a float image, and a column pass does
// the same down the columns into the destination, overwriting the
// assembled quadrants.
#include <climits>

#include "zorvit.h"
#include "zorvInternals.h"
#include "transformsInternal.h"

// Thread (x, y), x < halfWidth, y < srcHeight: s = texel x and d = texel
// x + halfWidth of row y, per channel; s + d into column 2x and s - d into
// column 2x + 1 of row y.  rfiPitch in floats.
template <int depth, int channels>
struct kernel_haar_inv_row {
    float* rfImage;
    int halfWidth, srcHeight, rfiPitch;
    zorv::rt::TexView2D<typename zorv::transforms::TexelOf<depth>::type> tex8u;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= halfWidth || y >= srcHeight) return;
        float* row = rfImage + static_cast<long long>(y) * rfiPitch;
        for (int c = 0; c < channels; ++c) {
            const float s = static_cast<float>(tex8u.fetch(channels * x + c, y));
            const float d = static_cast<float>(tex8u.fetch(channels * (x + halfWidth) + c, y));
            row[channels * (2 * x) + c] = s + d;
            row[channels * (2 * x + 1) + c] = s - d;
        }
    }
};

// Thread (x, y), x < srcWidth, y < halfHeight: s = texel (x, y) and
// d = texel (x, y + halfHeight), per channel; s + d into row 2y and s - d
// into row 2y + 1, truncated toward zero into 8 bits (negative values give
// 0, values above 255 give 255).  cfiPitch in elements of T.
template <typename T, int channels>
struct kernel_haar_inv_col {
    T* cfImage;
    int srcWidth, halfHeight, cfiPitch;
    zorv::rt::TexView2D<float> tex32f;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= srcWidth || y >= halfHeight) return;
        T* even = cfImage + static_cast<long long>(2 * y) * cfiPitch;
        T* odd = cfImage + static_cast<long long>(2 * y + 1) * cfiPitch;
        for (int c = 0; c < channels; ++c) {
            const int xi = channels * x + c;
            const float s = tex32f.fetch(xi, y);
            const float d = tex32f.fetch(xi, y + halfHeight);
            even[xi] = zorv::dm::toU8Sat(s + d);
            odd[xi] = zorv::dm::toU8Sat(s - d);
        }
    }
};

namespace {

using zorv::transforms::clampedView;
using zorv::transforms::copyRect;
using zorv::transforms::PitchedBuffer;
using zorv::transforms::pixelAt;

// The inverse transform with a pitch per input; w x h is each input's size.
template <int channels>
ZorvStatus haarInverse(const Zorv8u* const in[4], const int inPitch[4], int w, int h, Zorv8u* pDst, int dstPitch,
                       zorvStream_t stream) {
    for (int i = 0; i < 4; ++i)
        if (!in[i]) return ZORV_NULL_POINTER_ERROR;
    if (!pDst) return ZORV_NULL_POINTER_ERROR;
    if (w < 1 || h < 1 || w > INT_MAX / 2 || h > INT_MAX / 2) return ZORV_INVALID_ARG_ERROR;
    const long long quadrantRow = static_cast<long long>(w) * channels;
    const long long texels = 2 * quadrantRow;
    if (texels > 0x7fffffffLL || dstPitch < texels) return ZORV_INVALID_ARG_ERROR;
    for (int i = 0; i < 4; ++i)
        if (inPitch[i] < quadrantRow) return ZORV_INVALID_ARG_ERROR;
    const int W = static_cast<int>(texels), H = 2 * h;
    const std::size_t pitch = static_cast<std::size_t>(dstPitch);

    // Assemble the quadrants.
    const long long origin[4][2] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
    for (int i = 0; i < 4; ++i) {
        if (!copyRect(pixelAt(pDst, pitch, origin[i][0], origin[i][1], channels), pitch, in[i],
                      static_cast<std::size_t>(inPitch[i]), quadrantRow, h, stream))
            return ZORV_MEMCPY_D2D_ERROR;
    }

    // Row pass: the assembled image (tex8u) into rowFilteredImage.
    const dim3 block(16, 16);
    PitchedBuffer rowFilteredImage;
    if (!rowFilteredImage.alloc(static_cast<std::size_t>(texels) * sizeof(float), H)) return ZORV_MEM_ALLOC_ERR;
    const std::size_t rfiPitch = rowFilteredImage.pitch();
    kernel_haar_inv_row<8, channels> row{rowFilteredImage.as<float>(), w, H,
                                         static_cast<int>(rfiPitch / sizeof(float)),
                                         clampedView<std::uint8_t>(pDst, W, H, pitch)};
    ZorvStatus st = __zorvLaunch(__zorvGetGrid(w, H, block), block, stream, row);
    if (st != ZORV_SUCCESS) return st;

    // Column pass: rowFilteredImage (tex32f) into the destination.
    kernel_haar_inv_col<Zorv8u, channels> col{pDst, 2 * w, h, dstPitch,
                                              clampedView<float>(rowFilteredImage.as<float>(), W, H, rfiPitch)};
    st = __zorvLaunch(__zorvGetGrid(2 * w, h, block), block, stream, col);
    if (!rowFilteredImage.free() && st == ZORV_SUCCESS) return ZORV_MEMFREE_ERR;
    return st;
}

}  // namespace

template <int channels>
ZorvStatus zorv_haar_inv_8u(Zorv8u* pApprox, Zorv8u* pDetailX, Zorv8u* pDetailY, Zorv8u* pDetailXY,
                            Zorv32s srcWidth, Zorv32s srcHeight, Zorv32s srcPitch, Zorv8u* pDst, Zorv32s dstPitch,
                            zorvStream_t stream) {
    const Zorv8u* const in[4] = {pApprox, pDetailX, pDetailY, pDetailXY};
    const int pitches[4] = {srcPitch, srcPitch, srcPitch, srcPitch};
    return haarInverse<channels>(in, pitches, srcWidth, srcHeight, pDst, dstPitch, stream);
}

template ZORV_EXPORT ZorvStatus zorv_haar_inv_8u<1>(Zorv8u*, Zorv8u*, Zorv8u*, Zorv8u*, Zorv32s, Zorv32s, Zorv32s,
                                                    Zorv8u*, Zorv32s, zorvStream_t);
template ZORV_EXPORT ZorvStatus zorv_haar_inv_8u<3>(Zorv8u*, Zorv8u*, Zorv8u*, Zorv8u*, Zorv32s, Zorv32s, Zorv32s,
                                                    Zorv8u*, Zorv32s, zorvStream_t);

namespace zorv {
namespace imageTransforms {

// The details must have the approximation's size and type (they are read
// with its extent); each input is read with its own pitch.
ZorvStatus haarInv(const ZorvImage& srcApprox, const ZorvImage& srcDetailX, const ZorvImage& srcDetailY,
                   const ZorvImage& srcDetailXY, ZorvImage& dst, const ZorvStream& stream) {
    const ZorvImage* const inputs[4] = {&srcApprox, &srcDetailX, &srcDetailY, &srcDetailXY};
    for (const ZorvImage* i : inputs)
        if (!i->isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    // The result is twice the size of the inputs: none of them can hold it.
    for (const ZorvImage* i : inputs)
        if (i == &dst) return ZORV_INPLACE_OP_NOT_SUPPORTED;
    const zorvStream_t s = __zorvStream(stream);
    for (const ZorvImage* i : inputs)
        if (i->width() != srcApprox.width() || i->height() != srcApprox.height() || i->type() != srcApprox.type())
            return ZORV_NOT_SUPPORTED_MODE_ERROR;
    const long long width = 2LL * srcApprox.width(), height = 2LL * srcApprox.height();
    if (dst.isInitialized()) {
        if (dst.width() != width || dst.height() != height) return ZORV_INVALID_ARG_ERROR;
        if (dst.type() != srcApprox.type()) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    } else {
        if (width > INT_MAX || height > INT_MAX) return ZORV_INVALID_ARG_ERROR;
        const ZorvStatus st = dst.create(static_cast<int>(width), static_cast<int>(height), srcApprox.type());
        if (st != ZORV_SUCCESS) return st;
    }
    const Zorv8u* const in[4] = {srcApprox.ptr<Zorv8u>(), srcDetailX.ptr<Zorv8u>(), srcDetailY.ptr<Zorv8u>(),
                                 srcDetailXY.ptr<Zorv8u>()};
    const int pitches[4] = {srcApprox.pitch(), srcDetailX.pitch(), srcDetailY.pitch(), srcDetailXY.pitch()};
    switch (srcApprox.type()) {
        case ZORV_8UC1:
            return haarInverse<1>(in, pitches, srcApprox.width(), srcApprox.height(), dst.ptr<Zorv8u>(), dst.pitch(),
                                  s);
        case ZORV_8UC3:
            return haarInverse<3>(in, pitches, srcApprox.width(), srcApprox.height(), dst.ptr<Zorv8u>(), dst.pitch(),
                                  s);
        default: return ZORV_NOT_SUPPORTED_MODE_ERROR;
    }
}

}  // namespace imageTransforms
}  // namespace zorv
