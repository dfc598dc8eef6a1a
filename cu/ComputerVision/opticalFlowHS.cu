// Horn-Schunck optical flow of two 8-bit gray frames.
//
// One launch, one thread per pixel: each thread forms the brightness
// derivatives of its 2 x 2 x 2 cube of the two frames and iterates the
// Horn-Schunck update on its own flow value in registers.  The frames are
// read as packed rows through 1-D views (the library's texture reads), which
// give 0 past the last pixel.  The flow is copied back into the caller's host
// arrays on the call's stream and the call waits for it.
#include "opticalFlowHSItems_cpu.h"
#include <climits>

#include "zorvcv.h"
#include "zorvInternals.h"

// Thread i (pixel index, i < pixels): the cube a00 = A[i], a10 = A[i + 1],
// a01 = A[i + width], a11 = A[i + width + 1] and the same of B; integer
// derivative sums divided by 4 (truncating toward zero), then `iterations`
// rounds of the update from u = v = 0.  width is the frame width, a full int
// so that frames wider than 65535 keep their lower neighbours, and pixels the
// bound range of both frames (width x height); threads past it write nothing.
struct derivatives {
    using Frame = zorv::rt::TexView1D<std::uint8_t>;
    float* u;
    float* v;
    int width;
    int iterations;
    float lambda;
    int pixels;
    Frame texMemA, texMemB;

    // Element j of a frame as a signed value; 0 past the frame, as a 1-D
    // texture fetch reads outside its bound range.
    ZORV_HD ZORV_INLINE static int texel(const Frame& f, long long j) {
        return j < f.width ? static_cast<int>(f.fetch(static_cast<int>(j))) : 0;
    }

    ZORV_HD void operator()(const ZorvThread& t) const {
        const long long i = static_cast<long long>(t.blockIdx.x) * t.blockDim.x + t.threadIdx.x;
        if (i >= pixels) return;
        const long long right = i + 1, down = i + width, diag = i + width + 1;
        const int a00 = texel(texMemA, i), a10 = texel(texMemA, right);
        const int a01 = texel(texMemA, down), a11 = texel(texMemA, diag);
        const int b00 = texel(texMemB, i), b10 = texel(texMemB, right);
        const int b01 = texel(texMemB, down), b11 = texel(texMemB, diag);

        const float Ex = static_cast<float>(((a10 - a00) + (a11 - a01) + (b10 - b00) + (b11 - b01)) / 4);
        const float Ey = static_cast<float>(((a01 - a00) + (a11 - a10) + (b01 - b00) + (b11 - b10)) / 4);
        const float Et = static_cast<float>(((b00 - a00) + (b10 - a10) + (b01 - a01) + (b11 - a11)) / 4);

        const float D = lambda * lambda + Ex * Ex + Ey * Ey;
        const float r = zorv::dm::rcp(D);
        float uu = 0.0f, vv = 0.0f;
        for (int k = 0; k < iterations; ++k) {
            uu = uu - Ex * (Ex * uu + Ey * vv + Et) * r;
            vv = vv - Ey * (Ex * uu + Ey * vv + Et) * r;
        }
        u[i] = uu;
        v[i] = vv;
    }
#if !defined(__CUDACC__)
    // The CPU backend runs groups of pixels in vector lanes (opticalFlowHSItems_cpu.h).
    static constexpr long cpuCostPerItem = 64;
    long cpuItemCount() const { return pixels; }
    ZORV_INLINE void cpuItems(long begin, long end) const { zorv::cvcpu::hornSchunckItems(*this, begin, end); }
#endif
};

namespace {

// What the lower-level function refuses before touching the device: fewer
// than 256 pixels (or a size that is not positive or does not fit the
// 32-bit indices of the launch), then a missing buffer.
ZorvStatus checkFlowCall(const void* imgA, const void* imgB, long long width, long long height, const void* u,
                         const void* v) {
    const long long n = width * height;
    if (width <= 0 || height <= 0 || n < 256 || n > INT_MAX) return ZORV_SIZE_ERROR;
    if (!imgA || !imgB || !u || !v) return ZORV_NULL_POINTER_ERROR;
    return ZORV_SUCCESS;
}

}  // namespace

// The flow buffers, the launch and the copies back are checked: a refused
// step would otherwise hand the caller unwritten arrays as a success.
ZorvStatus zorv_calcOpticalFlowHS_8u_C1(Zorv8u* imgA, Zorv8u* imgB, int imageWidth, int imageHeight, Zorv32f* u,
                                        Zorv32f* v, bool usePrevious, Zorv32f lambda, Zorv32s criteria,
                                        zorvStream_t stream) {
    (void)usePrevious;   // the flow always starts from zero
    const ZorvStatus checked = checkFlowCall(imgA, imgB, imageWidth, imageHeight, u, v);
    if (checked != ZORV_SUCCESS) return checked;
    const int N = imageWidth * imageHeight;
    const std::size_t bytes = static_cast<std::size_t>(N) * sizeof(float);

    // d_u and d_v are the two halves of one buffer.
    ZorvDeviceBuffer d_uv;
    if (!d_uv.alloc(2 * bytes)) return ZORV_MEM_ALLOC_ERR;
    float* const d_u = d_uv.as<float>();
    float* const d_v = d_u + N;

    derivatives kernel{d_u, d_v, imageWidth, criteria, lambda, N,
                       derivatives::Frame{imgA, N}, derivatives::Frame{imgB, N}};
    const dim3 block(256, 1);
    const dim3 grid((static_cast<unsigned int>(N) + 255u) / 256u, 1);
    const ZorvStatus launched = __zorvLaunch(grid, block, stream, kernel);
    if (launched != ZORV_SUCCESS) return launched;

    using zorv::rt::CopyKind;
    using zorv::rt::Error;
    // Each field crosses as imageHeight rows of imageWidth floats (packed on
    // both sides): the same bytes as one span, in rows a copy can share out.
    const std::size_t row = static_cast<std::size_t>(imageWidth) * sizeof(float);
    const std::size_t rows = static_cast<std::size_t>(imageHeight);
    if (zorv::rt::memcpy2DAsync(u, row, d_u, row, row, rows, CopyKind::DeviceToHost, stream) != Error::Success ||
        zorv::rt::memcpy2DAsync(v, row, d_v, row, row, rows, CopyKind::DeviceToHost, stream) != Error::Success ||
        zorv::rt::streamSynchronize(stream) != Error::Success)
        return ZORV_MEMCPY_D2H_ERROR;
    // The free is not looked at: the flow has already arrived.
    d_uv.free();
    return ZORV_SUCCESS;
}

namespace zorv {
namespace computerVision {

// The lower-level function reads packed rows; frames whose rows are padded
// to a pitch are first packed into temporaries on the same stream.
ZorvStatus opticalFlowHS(const ZorvImage& previous, const ZorvImage& next, Zorv32f* flowX, Zorv32f* flowY,
                         const bool usePrevious, const Zorv32f lambda, const Zorv32s iterations,
                         const ZorvStream& stream) {
    if (!previous.isInitialized() || !next.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (previous.depth() != 8) return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    if (previous.channels() != 1) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
    if (next.width() != previous.width() || next.height() != previous.height() ||
        next.depth() != previous.depth() || next.channels() != previous.channels())
        return ZORV_NOT_SUPPORTED_MODE_ERROR;
    const zorvStream_t s = __zorvStream(stream);

    const int width = previous.width(), height = previous.height();
    const ZorvStatus checked = checkFlowCall(previous.ptr(), next.ptr(), width, height, flowX, flowY);
    if (checked != ZORV_SUCCESS) return checked;

    const ZorvImage* const frames[2] = {&previous, &next};
    Zorv8u* packed[2] = {previous.ptr<Zorv8u>(), next.ptr<Zorv8u>()};
    ZorvDeviceBuffer temp[2];
    for (int f = 0; f < 2; ++f) {
        if (frames[f]->pitch() == width) continue;
        if (!temp[f].alloc(static_cast<std::size_t>(width) * height)) return ZORV_MEM_ALLOC_ERR;
        if (zorv::rt::memcpy2DAsync(temp[f].get(), static_cast<std::size_t>(width), frames[f]->ptr(),
                                    static_cast<std::size_t>(frames[f]->pitch()), static_cast<std::size_t>(width),
                                    static_cast<std::size_t>(height), zorv::rt::CopyKind::DeviceToDevice,
                                    s) != zorv::rt::Error::Success)
            return ZORV_MEMCPY_D2D_ERROR;
        packed[f] = temp[f].as<Zorv8u>();
    }
    return zorv_calcOpticalFlowHS_8u_C1(packed[0], packed[1], width, height, flowX, flowY, usePrevious, lambda,
                                        iterations, s);
}

}  // namespace computerVision
}  // namespace zorv
