// Dark-channel dehazing of three-channel 8- and 16-bit images with a
// caller-supplied atmospheric light per channel.
//
// Two kernels on the caller's stream: the dark channel (per pixel, the
// smallest sample divided by its channel's light) into a temporary float
// image, then the recovery (I - A) / t + A with a transmission t from the
// 3 x 3 neighbourhood of the dark channel.  The outermost rows and columns
// of a destination the call creates receive the source's pixels; those of a
// caller's destination are not written.
//
// The recovery reads the source only at its own pixel and the neighbourhood
// from the dark image, so a call with the source as destination gives the
// result of an out-of-place call.
#include "colorInternal.h"
#include "zorvco.h"
#if defined(ZORV_BACKEND_CPU)
#include "dehazeRows_cpu.h"
#endif

// Pitches reach the kernels in bytes; each kernel divides them itself.
template <typename T>
struct DarkKernel {
    T* src;
    float* dark;
    int max0, max1, max2;
    int width, height;
    size_t pitch, darkPitch;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const T* p = src + static_cast<size_t>(y) * (pitch / sizeof(T)) + 3 * static_cast<size_t>(x);
        const float d0 = static_cast<float>(p[0]) * zorv::dm::rcp(static_cast<float>(max0));
        const float d1 = static_cast<float>(p[1]) * zorv::dm::rcp(static_cast<float>(max1));
        const float d2 = static_cast<float>(p[2]) * zorv::dm::rcp(static_cast<float>(max2));
        dark[static_cast<size_t>(y) * (darkPitch / sizeof(float)) + x] = zorv::color::minf(zorv::color::minf(d0, d1), d2);
    }
};

// M is the sample type's full scale; dstPitch (bytes) is the destination's
// pitch, the source's in the documented one-pitch form.  With copyFrame the
// frame threads copy their source pixel instead of leaving it alone.
template <typename T, int M>
struct RecoveryKernel {
    T* src;
    float* dark;
    T* dst;
    int max0, max1, max2;
    int width, height;
    size_t pitch, darkPitch;
    size_t dstPitch;
    bool copyFrame;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const size_t at = static_cast<size_t>(y) * (pitch / sizeof(T)) + 3 * static_cast<size_t>(x);
        const size_t dAt = static_cast<size_t>(y) * (dstPitch / sizeof(T)) + 3 * static_cast<size_t>(x);
        if (x < 1 || y < 1 || x > width - 2 || y > height - 2) {
            if (copyFrame)
                for (int k = 0; k < 3; ++k) dst[dAt + k] = src[at + k];
            return;
        }
        const size_t dp = darkPitch / sizeof(float);
        const float full = static_cast<float>(M);
        float sum = 0.f, n = full;
        for (int i = x - 1; i <= x + 1; ++i)       // column by column,
            for (int j = y - 1; j <= y + 1; ++j) {  // top to bottom in each
                const float v = dark[static_cast<size_t>(j) * dp + i];
                sum += v;
                n = zorv::color::minf(n, v);
            }
        const float m = sum * 0.11111111f;
        const float centre = dark[static_cast<size_t>(y) * dp + x];
        const float d = centre < m ? n : m;
        const float tr = zorv::color::minf(1.f, zorv::color::fma(d, -0.8f, 1.f));
        const float r = zorv::dm::rcp(tr);
        const int A[3] = {max0, max1, max2};
        for (int k = 0; k < 3; ++k) {
            const float diff = static_cast<float>(static_cast<int>(src[at + k]) - A[k]);
            const float J = zorv::color::minf(zorv::color::fma(diff, r, static_cast<float>(A[k])), full);
            dst[dAt + k] = zorv::dm::satCast<T>(J, 0.f, full);
        }
    }
};

using dark_Krnl2 = DarkKernel<Zorv8u>;
using dark_Krnl2_16 = DarkKernel<Zorv16u>;
using dehazeKrnl2 = RecoveryKernel<Zorv8u, 255>;
using dehazeKrnl2_16 = RecoveryKernel<Zorv16u, 65535>;

namespace {

bool lightValid(int max0, int max1, int max2) { return max0 > 0 && max1 > 0 && max2 > 0; }

// Pitches in bytes.  The temporary dark image is released before the call
// returns; its release waits for the device, so both kernels have finished.
template <typename T, typename DK, typename RK>
ZorvStatus dehazeImage(T* src, T* dst, int max0, int max1, int max2, int width, int height, int pitch,
                       int dstPitch, bool copyFrame, zorvStream_t stream) {
    if (!lightValid(max0, max1, max2)) return ZORV_INVALID_ARG_ERROR;
#if defined(ZORV_BACKEND_CPU)
    // The CPU backend's single pass (dehazeRows_cpu.h): the same pixels with
    // no dark image, for images that do not share memory; it waits for the
    // device like the generic form.
    if (zorv::rt::cpu::specialisedKernels() &&
        zorv::color::apartImages(src, static_cast<long long>(pitch) * height, dst,
                                 static_cast<long long>(dstPitch) * height)) {
        constexpr int M = sizeof(T) == 1 ? 255 : 65535;
        const dim3 block(16, 16);
        const ZorvStatus st = __zorvLaunch(
            __zorvGetGrid(width, height, block), block, stream,
            zorv::color::kernel_dehaze_rows<T, M>{src, dst, max0, max1, max2, width, height,
                                                  static_cast<size_t>(static_cast<long long>(pitch)),
                                                  static_cast<size_t>(static_cast<long long>(dstPitch)), copyFrame});
        if (st != ZORV_SUCCESS) return st;
        return zorv::rt::deviceSynchronize() == zorv::rt::Error::Success ? ZORV_SUCCESS
                                                                         : ZORV_CUDA_KERNEL_EXECUTION_ERROR;
    }
#endif
    ZorvImage dark;
    const ZorvStatus created = dark.create(width, height, ZORV_32FC1);
    if (created != ZORV_SUCCESS) return created;
    const dim3 block(16, 16);
    const dim3 grid = __zorvGetGrid(width, height, block);
    const size_t sp = static_cast<size_t>(static_cast<long long>(pitch));
    const size_t dkp = static_cast<size_t>(dark.pitch());
    ZorvStatus st = __zorvLaunch(grid, block, stream,
                                 DK{src, dark.ptr<float>(), max0, max1, max2, width, height, sp, dkp});
    if (st == ZORV_SUCCESS)
        st = __zorvLaunch(grid, block, stream,
                          RK{src, dark.ptr<float>(), dst, max0, max1, max2, width, height, sp, dkp,
                             static_cast<size_t>(static_cast<long long>(dstPitch)), copyFrame});
    dark.release();
    return st;
}

}  // namespace

ZorvStatus zorv_dehaze_8u(Zorv8u* src, Zorv8u* dst, int max0, int max1, int max2, int width, int height, int pitch,
                          zorvStream_t stream) {
    return dehazeImage<Zorv8u, dark_Krnl2, dehazeKrnl2>(src, dst, max0, max1, max2, width, height, pitch, pitch,
                                                        false, stream);
}

ZorvStatus zorv_dehaze_16u(Zorv16u* src, Zorv16u* dst, int max0, int max1, int max2, int width, int height,
                           int pitch, zorvStream_t stream) {
    return dehazeImage<Zorv16u, dark_Krnl2_16, dehazeKrnl2_16>(src, dst, max0, max1, max2, width, height, pitch,
                                                               pitch, false, stream);
}

namespace zorv {
namespace color {

ZorvStatus dehazeFramed(const ZorvImage& src, ZorvImage& dst, int max, zorvStream_t stream) {
    const int w = src.width(), h = src.height(), sp = src.pitch(), dp = dst.pitch();
    switch (src.type()) {
        case ZORV_8UC3:
            return dehazeImage<Zorv8u, dark_Krnl2, dehazeKrnl2>(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), max, max, max, w,
                                                                h, sp, dp, true, stream);
        case ZORV_16UC3:
            return dehazeImage<Zorv16u, dark_Krnl2_16, dehazeKrnl2_16>(src.ptr<Zorv16u>(), dst.ptr<Zorv16u>(), max,
                                                                       max, max, w, h, sp, dp, true, stream);
        default: return ZORV_TYPE_NOT_SUPPORTED_ERROR;
    }
}

}  // namespace color

namespace colorOperations {

ZorvStatus dehaze(const ZorvImage& src, ZorvImage& dst, int max0, int max1, int max2, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (src.channels() != 3) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
    const zorvStream_t s = __zorvStream(stream);
    if (!lightValid(max0, max1, max2)) return ZORV_INVALID_ARG_ERROR;
    const bool created = !dst.isInitialized();
    const ZorvStatus prepared = zorv::color::prepareLike(src, dst);
    if (prepared != ZORV_SUCCESS) return prepared;
    const int w = src.width(), h = src.height(), sp = src.pitch(), dp = dst.pitch();
    switch (src.type()) {
        case ZORV_8UC3:
            return dehazeImage<Zorv8u, dark_Krnl2, dehazeKrnl2>(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), max0, max1, max2,
                                                                w, h, sp, dp, created, s);
        case ZORV_16UC3:
            return dehazeImage<Zorv16u, dark_Krnl2_16, dehazeKrnl2_16>(src.ptr<Zorv16u>(), dst.ptr<Zorv16u>(), max0,
                                                                       max1, max2, w, h, sp, dp, created, s);
        default: return ZORV_TYPE_NOT_SUPPORTED_ERROR;
    }
}

}  // namespace colorOperations
}  // namespace zorv
