// The forward 2-D Fourier transform of 8-bit images.
//
// The samples are widened into a packed complex work buffer, transformed in
// place by a 2-D complex-to-complex plan of height x width on the
// operation's stream, and interleaved into the complex destination.  The
// plan and the buffer live for one call; freeing the buffer waits for the
// device, so the transform is complete when fft2 returns.
#include "zorvit.h"
#include "zorvInternals.h"
#include "fft/zorvFft.h"

using zorv::fft::Complex;

// dst[y * dstPitch + x] = (src[y * srcPitch + x], 0); pitches in elements.
template <typename T>
struct kernel_convert_c1_32c {
    const T* src;
    Complex* dst;
    int width, height, srcPitch, dstPitch;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        Complex v;
        v.x = static_cast<float>(src[static_cast<long long>(y) * srcPitch + x]);
        v.y = 0.0f;
        dst[static_cast<long long>(y) * dstPitch + x] = v;
    }
};

// Complex values into interleaved floats (real part first); srcPitch in
// complex values, dstPitch in floats.
struct kernel_convert_32c_32fc2 {
    const Complex* src;
    float* dst;
    int width, height, srcPitch, dstPitch;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const Complex v = src[static_cast<long long>(y) * srcPitch + x];
        float* d = dst + static_cast<long long>(y) * dstPitch + 2 * static_cast<long long>(x);
        d[0] = v.x;
        d[1] = v.y;
    }
};

namespace {

// Owns a plan for one call.
struct ScopedPlan {
    zorv::fft::Plan plan = nullptr;
    ~ScopedPlan() { release(); }
    void release() {
        if (plan) zorv::fft::destroy(plan);
        plan = nullptr;
    }
};

}  // namespace

// A plan that cannot be made or run is reported as ZORV_INTERNAL_CALL_ERROR
// and leaves the destination untouched.
ZorvStatus zorv_fft2_8u32f_c1(Zorv8u* src, Zorv32f* dst, Zorv32s width, Zorv32s height, Zorv32s srcPitch,
                              Zorv32s dstPitch, zorvStream_t stream) {
    if (!src || !dst) return ZORV_NULL_POINTER_ERROR;
    if (width < 1 || height < 1) return ZORV_INVALID_ARG_ERROR;
    const long long dstRow = 8LL * width;
    if (srcPitch < width || dstPitch < dstRow || dstPitch % 4 != 0) return ZORV_INVALID_ARG_ERROR;
#if defined(ZORV_BACKEND_CPU)
    // The CPU backend transforms the samples' rows straight into the
    // destination's (runtime/fft): the same values without the work buffer,
    // the two conversion passes and their traffic; it waits for its work as
    // the free of the buffer does, and refuses the sizes whose conversion
    // grid the device refuses.
    if (zorv::rt::cpu::specialisedKernels()) {
        const dim3 grid = __zorvGetGrid(width, height, dim3(16, 16));
        int device = 0;
        zorv::rt::DeviceProp prop;
        if (zorv::rt::getDevice(&device) != zorv::rt::Error::Success ||
            zorv::rt::getDeviceProperties(&prop, device) != zorv::rt::Error::Success ||
            grid.x > static_cast<unsigned>(prop.maxGridSize[0]) || grid.y > static_cast<unsigned>(prop.maxGridSize[1]))
            return ZORV_CUDA_KERNEL_EXECUTION_ERROR;
        ScopedPlan fftPlan;
        if (zorv::fft::plan2d(&fftPlan.plan, height, width, zorv::fft::Type::C2C) != zorv::fft::Status::Success ||
            zorv::fft::setStream(fftPlan.plan, stream) != zorv::fft::Status::Success ||
            zorv::fft::cpu::execForward8u(fftPlan.plan, src, static_cast<std::size_t>(srcPitch), dst,
                                          static_cast<std::size_t>(dstPitch)) != zorv::fft::Status::Success)
            return ZORV_INTERNAL_CALL_ERROR;
        fftPlan.release();
        return zorv::rt::streamSynchronize(stream) == zorv::rt::Error::Success ? ZORV_SUCCESS
                                                                                : ZORV_CUDA_KERNEL_EXECUTION_ERROR;
    }
#endif
    ZorvDeviceBuffer cmplx_image;
    const std::size_t values = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (!cmplx_image.alloc(values * sizeof(Complex))) return ZORV_MEM_ALLOC_ERR;
    Complex* work = cmplx_image.as<Complex>();

    const dim3 block(16, 16);
    const dim3 grid = __zorvGetGrid(width, height, block);
    ZorvStatus st = __zorvLaunch(grid, block, stream, kernel_convert_c1_32c<Zorv8u>{src, work, width, height,
                                                                                    srcPitch, width});
    if (st != ZORV_SUCCESS) return st;

    ScopedPlan fftPlan;
    if (zorv::fft::plan2d(&fftPlan.plan, height, width, zorv::fft::Type::C2C) != zorv::fft::Status::Success ||
        zorv::fft::setStream(fftPlan.plan, stream) != zorv::fft::Status::Success ||
        zorv::fft::execC2C(fftPlan.plan, work, work, zorv::fft::Direction::Forward) != zorv::fft::Status::Success)
        return ZORV_INTERNAL_CALL_ERROR;

    st = __zorvLaunch(grid, block, stream,
                      kernel_convert_32c_32fc2{work, dst, width, height, width, dstPitch / 4});
    fftPlan.release();
    if (!cmplx_image.free() && st == ZORV_SUCCESS) return ZORV_MEMFREE_ERR;
    return st;
}

namespace zorv {
namespace imageTransforms {

ZorvStatus fft2(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    if (src.channels() != 1) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
    // The spectrum has another type than the image.
    if (&dst == &src) return ZORV_INPLACE_OP_NOT_SUPPORTED;
    const zorvStream_t s = __zorvStream(stream);
    if (dst.isInitialized()) {
        if (dst.width() != src.width() || dst.height() != src.height()) return ZORV_NOT_SUPPORTED_MODE_ERROR;
        // Complex values are floats: a 32-bit integer image is no destination.
        if (dst.depth() != 32 || dst.isSigned()) return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
        if (dst.channels() != 2) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
    } else {
        const ZorvStatus st = dst.create(src.width(), src.height(), ZORV_32FC2);
        if (st != ZORV_SUCCESS) return st;
    }
    if (src.depth() != 8 || src.isSigned()) return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    return zorv_fft2_8u32f_c1(src.ptr<Zorv8u>(), dst.ptr<Zorv32f>(), src.width(), src.height(), src.pitch(),
                              dst.pitch(), s);
}

}  // namespace imageTransforms
}  // namespace zorv
