// Pyramidal Lucas-Kanade dense optical flow of two 8-bit gray frames.
//
// Levels halve from full resolution; the flow is estimated on the coarsest
// level from zero, doubled and handed down as the starting guess of the next
// finer level, and refined there by the iterative Lucas-Kanade step, one
// thread per level pixel.  The first frame is read with element reads (Itex),
// the second as normalised floats with linear filtering (Jtex).  The result
// goes straight into the caller's host arrays, page-locked for the copy.
#include <vector>

#include "cvInternal.h"
#include "opticalFlowLKRows_cpu.h"
#include "zorvcv.h"
#include "zorvif.h"
#include "zorvInternals.h"
#include "prims/zorvPrimsGeometry.h"

namespace {

using ByteTex = zorv::rt::TexView2D<std::uint8_t>;
using NormTex = zorv::rt::TexView2D<std::uint8_t, zorv::rt::ReadMode::NormalizedFloat>;

// The two frame views of a level step, made as textures are bound: 8-bit
// texels, clamped addressing.  A frame that cannot be described (null, empty,
// pitch shorter than its row) is refused as a texture bind would be.
bool bindFrames(const Zorv8u* prevImg, const Zorv8u* nextImg, int width, int height, std::size_t pitch,
                ByteTex* Itex, NormTex* Jtex) {
    if (!prevImg || !nextImg || width < 1 || height < 1 || pitch < static_cast<std::size_t>(width)) return false;
    *Itex = ByteTex{prevImg, width, height, pitch, zorv::rt::AddressMode::Clamp, zorv::rt::FilterMode::Point};
    *Jtex = NormTex{nextImg, width, height, pitch, zorv::rt::AddressMode::Clamp, zorv::rt::FilterMode::Linear};
    return true;
}

// A pitched device buffer freed when it goes out of scope.
struct PitchedBuffer {
    void* p = nullptr;
    std::size_t pitch = 0;
    PitchedBuffer() = default;
    PitchedBuffer(const PitchedBuffer&) = delete;
    PitchedBuffer& operator=(const PitchedBuffer&) = delete;
    ~PitchedBuffer() { release(); }
    bool alloc(std::size_t widthBytes, std::size_t rows) {
        release();
        if (zorv::rt::mallocPitch(&p, &pitch, widthBytes, rows) != zorv::rt::Error::Success) {
            p = nullptr;
            pitch = 0;
            return false;
        }
        return true;
    }
    bool release() {
        if (!p) return true;
        const bool ok = zorv::rt::free(p) == zorv::rt::Error::Success;
        p = nullptr;
        return ok;
    }
    template <typename T>
    T* as() const { return static_cast<T*>(p); }
};

}  // namespace

// One Lucas-Kanade refinement per level pixel.  w and h (the window width and
// height arguments) are half-sizes: the window is (2w + 1) x (2h + 1), and
// only pixels whose window lies inside the level are refined; the others keep
// the guess they hold.  I is read at integer positions; J at the displaced
// position through the linear filter, at texel centres (x + 0.5, y + 0.5) so
// that integer positions read the samples themselves.  A flow component that
// would carry the pixel outside the level is reported as 0.
struct calcOFKernel {
    float* Gx;
    float* Gy;
    const float* Ix;
    const float* Iy;
    int winH, winW;
    int iterations;
    float errorThreshold;
    int width, height;
    int gradPitch;   // elements
    int flowPitch;   // elements
    ByteTex Itex;
    NormTex Jtex;
    ZORV_PIXEL_KERNEL;

    // Inlined into the CPU launcher's row loop (one copy per vector width).
    ZORV_HD ZORV_INLINE void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        const int w = winW, h = winH;
        if (x < w || x >= width - w || y < h || y >= height - h) return;
        const long long f = static_cast<long long>(y) * flowPitch + x;
        const float gx = Gx[f], gy = Gy[f];
        float vx = 0.0f, vy = 0.0f;
        float Gxx = 0.0f, Gxy = 0.0f, Gyy = 0.0f, inv = 0.0f;
        for (int k = 0; k < iterations; ++k) {
            if (k == 0) {
                for (int j = -h; j <= h; ++j)
                    for (int i = -w; i <= w; ++i) {
                        const long long g = static_cast<long long>(y + j) * gradPitch + (x + i);
                        const float ix = Ix[g], iy = Iy[g];
                        Gxx += ix * ix;
                        Gxy += ix * iy;
                        Gyy += iy * iy;
                    }
                inv = 1.0f / (Gxx * Gyy - Gxy * Gxy + 1e-12f);
            }
            float bx = 0.0f, by = 0.0f;
            for (int j = -h; j <= h; ++j)
                for (int i = -w; i <= w; ++i) {
                    const long long g = static_cast<long long>(y + j) * gradPitch + (x + i);
                    const float I = static_cast<float>(Itex.fetch(x + i, y + j));
                    const float J = 255.0f * Jtex(static_cast<float>(x + i) + gx + vx + 0.5f,
                                                  static_cast<float>(y + j) + gy + vy + 0.5f);
                    const float dI = I - J;
                    bx += dI * Ix[g];
                    by += dI * Iy[g];
                }
            const float dvx = inv * (Gyy * bx - Gxy * by);
            const float dvy = inv * (Gxx * by - Gxy * bx);
            vx += dvx;
            vy += dvy;
            if (zorv::dm::fabs(dvx) < errorThreshold && zorv::dm::fabs(dvy) < errorThreshold) break;
        }
        float fx = gx + vx, fy = gy + vy;
        if (!(x + fx >= 0.0f && x + fx <= static_cast<float>(width - 1))) fx = 0.0f;
        if (!(y + fy >= 0.0f && y + fy <= static_cast<float>(height - 1))) fy = 0.0f;
        Gx[f] = fx;
        Gy[f] = fy;
    }
#if !defined(__CUDACC__)
    // The CPU backend runs the pixels of a row in vector lanes (opticalFlowLKRows_cpu.h).
    ZORV_INLINE void cpuRows(int y0, int y1) const { zorv::cvcpu::lucasKanadeRows(*this, y0, y1); }
#endif
};

// fine(x, y) = 2 coarse(x >> 1, y >> 1); the coarse level is the fine one
// halved with truncation, so the last column or row of an odd fine size reads
// the coarse level's last one.
struct passGuessKernel {
    float* biggerX;
    float* biggerY;
    const float* smallerX;
    const float* smallerY;
    int width, height;     // the fine level
    int bigPitch;          // elements
    int smallPitch;        // elements
    ZORV_PIXEL_KERNEL;

    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const int sw = width >> 1, sh = height >> 1;
        int cx = x >> 1, cy = y >> 1;
        if (cx > sw - 1) cx = sw - 1;
        if (cy > sh - 1) cy = sh - 1;
        if (cx < 0 || cy < 0) return;
        const long long s = static_cast<long long>(cy) * smallPitch + cx;
        const long long b = static_cast<long long>(y) * bigPitch + x;
        biggerX[b] = 2.0f * smallerX[s];
        biggerY[b] = 2.0f * smallerY[s];
    }
};

// fine(x, y) = (ratioX coarseX(cx, cy), ratioY coarseY(cx, cy)) with
// cx = trunc(x / ratioX), cy = trunc(y / ratioY): each axis by the ratio of
// its own level sides, the coarse index kept inside the coarse level.
struct kernel_pass_guess {
    float* bigX;
    float* bigY;
    const float* smallX;
    const float* smallY;
    int width, height;          // the fine level
    int smallWidth, smallHeight;
    int bigPitch, smallPitch;   // elements
    float ratioX, ratioY;
    ZORV_PIXEL_KERNEL;

    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        int cx = static_cast<int>(static_cast<float>(x) / ratioX);
        int cy = static_cast<int>(static_cast<float>(y) / ratioY);
        cx = cx < 0 ? 0 : (cx > smallWidth - 1 ? smallWidth - 1 : cx);
        cy = cy < 0 ? 0 : (cy > smallHeight - 1 ? smallHeight - 1 : cy);
        const long long s = static_cast<long long>(cy) * smallPitch + cx;
        const long long b = static_cast<long long>(y) * bigPitch + x;
        bigX[b] = ratioX * smallX[s];
        bigY[b] = ratioY * smallY[s];
    }
};

namespace {

dim3 gridOf(int width, int height) {
    return dim3((static_cast<unsigned>(width) + 15u) / 16u, (static_cast<unsigned>(height) + 15u) / 16u);
}

// Page-locks a caller's array for the copy.  An array that is page-locked
// already (allocated page-locked, or registered by the caller, or the other
// flow array itself) is used as it is and stays so: *registered tells whether
// this call must unregister it.
bool pinForCopy(void* p, std::size_t bytes, bool* registered) {
    *registered = false;
    const zorv::rt::Error e = zorv::rt::hostRegister(p, bytes);
    if (e == zorv::rt::Error::Success) {
        *registered = true;
        return true;
    }
    if (e != zorv::rt::Error::HostMemoryAlreadyRegistered) return false;
    (void)zorv::rt::getLastError();   // an expected answer, not an error to leave pending
    return true;
}

// Copies the level-0 flow into the caller's arrays, page-locked for the
// copy, and waits for it.
ZorvStatus flowToHost(const float* fx, const float* fy, std::size_t flowPitch, Zorv32f* dx, Zorv32f* dy, int width,
                      int height, zorvStream_t stream) {
    const std::size_t row = static_cast<std::size_t>(width) * sizeof(float);
    const std::size_t bytes = row * static_cast<std::size_t>(height);
    bool ownX = false, ownY = false;
    if (!pinForCopy(dx, bytes, &ownX)) return ZORV_MEMORY_PINNING_ERROR;
    if (!pinForCopy(dy, bytes, &ownY)) {
        if (ownX) (void)zorv::rt::hostUnregister(dx);
        return ZORV_MEMORY_PINNING_ERROR;
    }
    using zorv::rt::CopyKind;
    using zorv::rt::Error;
    ZorvStatus status = ZORV_SUCCESS;
    if (zorv::rt::memcpy2DAsync(dx, row, fx, flowPitch, row, static_cast<std::size_t>(height),
                                CopyKind::DeviceToHost, stream) != Error::Success ||
        zorv::rt::memcpy2DAsync(dy, row, fy, flowPitch, row, static_cast<std::size_t>(height),
                                CopyKind::DeviceToHost, stream) != Error::Success)
        status = ZORV_MEMCPY_D2H_ERROR;
    // The arrays stay locked until the copies are done, whatever happened.
    if (zorv::rt::streamSynchronize(stream) != Error::Success) status = ZORV_MEMCPY_D2H_ERROR;
    if (ownX) (void)zorv::rt::hostUnregister(dx);
    if (ownY) (void)zorv::rt::hostUnregister(dy);
    return status;
}

// What both drivers refuse before touching the device: missing arrays, a
// negative level count, or one whose coarsest level would be empty, and
// negative window half-sizes.
ZorvStatus checkLevels(const void* a, const void* b, const void* dx, const void* dy, long long width,
                       long long height, int pyramidLevels, const ZorvSize& windowSize) {
    if (!a || !b || !dx || !dy) return ZORV_NULL_POINTER_ERROR;
    if (width < 1 || height < 1) return ZORV_SIZE_ERROR;
    if (pyramidLevels < 0 || pyramidLevels > 30 || (width >> pyramidLevels) < 1 || (height >> pyramidLevels) < 1)
        return ZORV_INVALID_ARG_ERROR;
    if (windowSize.width < 0 || windowSize.height < 0) return ZORV_INVALID_ARG_ERROR;
    return ZORV_SUCCESS;
}

}  // namespace

ZorvStatus _calcOpticalFlowLK(Zorv8u* prevImg, Zorv8u* nextImg, Zorv32u imgWidth, Zorv32u imgWidthStep,
                              Zorv32u imgWidthStepF, Zorv32u imgHeight, float* Gx, float* Gy, ZorvSize windowSize,
                              Zorv32u iterations, Zorv32f errorThreshold, zorvStream_t internal_stream) {
    const int W = static_cast<int>(imgWidth), H = static_cast<int>(imgHeight);
    PitchedBuffer Ix, Iy;
    if (!Ix.alloc(static_cast<std::size_t>(W) * sizeof(float), static_cast<std::size_t>(H)) ||
        !Iy.alloc(static_cast<std::size_t>(W) * sizeof(float), static_cast<std::size_t>(H)))
        return ZORV_MEM_ALLOC_ERR;
    const std::size_t gradientPitch = Ix.pitch;
    if (Iy.pitch != gradientPitch) return ZORV_MEM_ALLOC_ERR;   // both are made alike
    if (zorv::rt::memset2DAsync(Ix.p, gradientPitch, 0, static_cast<std::size_t>(W) * sizeof(float),
                                static_cast<std::size_t>(H), internal_stream) != zorv::rt::Error::Success ||
        zorv::rt::memset2DAsync(Iy.p, gradientPitch, 0, static_cast<std::size_t>(W) * sizeof(float),
                                static_cast<std::size_t>(H), internal_stream) != zorv::rt::Error::Success)
        return ZORV_MEMSET_ERR;
    if (zorv_grad_8u32f(prevImg, Ix.as<float>(), Iy.as<float>(), W, H, static_cast<Zorv32s>(imgWidthStep),
                        static_cast<Zorv32s>(gradientPitch), 1, ZORV_GRADIENT_CENTRAL_DIFFERENCE,
                        internal_stream) != ZORV_SUCCESS)
        return ZORV_INTERNAL_FUNCTION_CALL_ERROR;

    ByteTex Itex;
    NormTex Jtex;
    if (!bindFrames(prevImg, nextImg, W, H, imgWidthStep, &Itex, &Jtex)) return ZORV_TEXTURE_BIND_ERROR;
    const calcOFKernel kernel{Gx, Gy, Ix.as<float>(), Iy.as<float>(), windowSize.height, windowSize.width,
                              static_cast<int>(iterations), errorThreshold, W, H,
                              static_cast<int>(gradientPitch / 4), static_cast<int>(imgWidthStepF / 4), Itex, Jtex};
    const ZorvStatus launched = __zorvLaunch(gridOf(W, H), dim3(16, 16), internal_stream, kernel);
    if (launched != ZORV_SUCCESS) return launched;
    if (!Ix.release() || !Iy.release()) return ZORV_MEMFREE_ERR;
    return ZORV_SUCCESS;
}

ZorvStatus _passGuess(float* biggerX, float* biggerY, float* smallerX, float* smallerY, Zorv32u bigWidth,
                      Zorv32u bigWidthStep, Zorv32u smallWidthStep, Zorv32u bigHeight, zorvStream_t internal_stream) {
    const passGuessKernel kernel{biggerX, biggerY, smallerX, smallerY, static_cast<int>(bigWidth),
                                 static_cast<int>(bigHeight), static_cast<int>(bigWidthStep / 4),
                                 static_cast<int>(smallWidthStep / 4)};
    return __zorvLaunch(gridOf(kernel.width, kernel.height), dim3(16, 16), internal_stream, kernel);
}

ZorvStatus zorv_opticalFlowPyramidLK(Zorv8u* prevImg, Zorv8u* nextImg, Zorv32u imgWidth, Zorv32u imgWidthStep,
                                     Zorv32u imgHeight, Zorv32f* dx, Zorv32f* dy, ZorvSize windowSize,
                                     Zorv32s pyramidLevels, Zorv32f subsampling, Zorv32s maxIterations,
                                     Zorv32f errorThreshold, zorvStream_t internal_stream) {
    (void)subsampling;   // the levels always halve
    const ZorvStatus checked = checkLevels(prevImg, nextImg, dx, dy, imgWidth, imgHeight, pyramidLevels, windowSize);
    if (checked != ZORV_SUCCESS) return checked;
    const int levels = pyramidLevels + 1;
    const int width = static_cast<int>(imgWidth), height = static_cast<int>(imgHeight);
    std::vector<PitchedBuffer> pI(levels), pJ(levels), flowX(levels), flowY(levels);

    // Every level is resampled from the full-resolution frames.
    zorv::prims::setStream(internal_stream);
    for (int l = 0; l < levels; ++l) {
        const int w = width >> l, h = height >> l;
        const std::size_t wb = static_cast<std::size_t>(w), wf = wb * sizeof(float);
        if (!pI[l].alloc(wb, h) || !pJ[l].alloc(wb, h) || !flowX[l].alloc(wf, h) || !flowY[l].alloc(wf, h))
            return ZORV_MEM_ALLOC_ERR;
        if (zorv::rt::memset2DAsync(flowX[l].p, flowX[l].pitch, 0, wf, h, internal_stream) !=
                zorv::rt::Error::Success ||
            zorv::rt::memset2DAsync(flowY[l].p, flowY[l].pitch, 0, wf, h, internal_stream) !=
                zorv::rt::Error::Success)
            return ZORV_MEMSET_ERR;
        if (l == 0) {
            if (zorv::rt::memcpy2DAsync(pI[0].p, pI[0].pitch, prevImg, imgWidthStep, wb, h,
                                        zorv::rt::CopyKind::DeviceToDevice, internal_stream) !=
                    zorv::rt::Error::Success ||
                zorv::rt::memcpy2DAsync(pJ[0].p, pJ[0].pitch, nextImg, imgWidthStep, wb, h,
                                        zorv::rt::CopyKind::DeviceToDevice, internal_stream) !=
                    zorv::rt::Error::Success)
                return ZORV_MEMCPY_D2D_ERROR;
        } else {
            const zorv::prims::Size full{width, height};
            const zorv::prims::Rect fullRect{0, 0, width, height};
            const zorv::prims::Size lev{w, h};
            const zorv::prims::Rect levRect{0, 0, w, h};
            if (zorv::prims::resize<Zorv8u, 1>(prevImg, static_cast<int>(imgWidthStep), full, fullRect,
                                               pI[l].as<Zorv8u>(), static_cast<int>(pI[l].pitch), lev, levRect,
                                               zorv::prims::kInterLinear) != zorv::prims::kSuccess ||
                zorv::prims::resize<Zorv8u, 1>(nextImg, static_cast<int>(imgWidthStep), full, fullRect,
                                               pJ[l].as<Zorv8u>(), static_cast<int>(pJ[l].pitch), lev, levRect,
                                               zorv::prims::kInterLinear) != zorv::prims::kSuccess)
                return ZORV_INTERNAL_FUNCTION_CALL_ERROR;
        }
    }

    for (int l = pyramidLevels; l >= 0; --l) {
        const Zorv32u w = imgWidth >> l, h = imgHeight >> l;
        if (l < pyramidLevels &&
            _passGuess(flowX[l].as<float>(), flowY[l].as<float>(), flowX[l + 1].as<float>(),
                       flowY[l + 1].as<float>(), w, static_cast<Zorv32u>(flowX[l].pitch),
                       static_cast<Zorv32u>(flowX[l + 1].pitch), h, internal_stream) != ZORV_SUCCESS)
            return ZORV_INTERNAL_FUNCTION_CALL_ERROR;
        if (_calcOpticalFlowLK(pI[l].as<Zorv8u>(), pJ[l].as<Zorv8u>(), w, static_cast<Zorv32u>(pI[l].pitch),
                               static_cast<Zorv32u>(flowX[l].pitch), h, flowX[l].as<float>(),
                               flowY[l].as<float>(), windowSize, maxIterations < 0 ? 0u : Zorv32u(maxIterations),
                               errorThreshold, internal_stream) != ZORV_SUCCESS)
            return ZORV_INTERNAL_FUNCTION_CALL_ERROR;
    }
    return flowToHost(flowX[0].as<float>(), flowY[0].as<float>(), flowX[0].pitch, dx, dy, width, height,
                      internal_stream);
}

ZorvStatus _calcOpticalFlowLK2(Zorv8u* prevImg, Zorv8u* nextImg, int width, int height, int pitch, float* Gx,
                               float* Gy, int flow_pitch, const ZorvSize& windowSize, int iterations,
                               Zorv32f errorThreshold, zorvStream_t stream) {
    ZorvImage Ix(width, height, ZORV_32FC1), Iy(width, height, ZORV_32FC1);
    if (!Ix.isInitialized() || !Iy.isInitialized()) return ZORV_MEM_ALLOC_ERR;
    if (zorv_grad_8u32f(prevImg, Ix.ptr<float>(), Iy.ptr<float>(), width, height, pitch, Ix.pitch(), 1,
                        ZORV_GRADIENT_CENTRAL_DIFFERENCE, stream) != ZORV_SUCCESS)
        return ZORV_INTERNAL_FUNCTION_CALL_ERROR;
    ByteTex Itex;
    NormTex Jtex;
    if (!bindFrames(prevImg, nextImg, width, height, static_cast<std::size_t>(pitch), &Itex, &Jtex))
        return ZORV_TEXTURE_BIND_ERROR;
    const calcOFKernel kernel{Gx, Gy, Ix.ptr<float>(), Iy.ptr<float>(), windowSize.height, windowSize.width,
                              iterations < 0 ? 0 : iterations, errorThreshold, width, height, Ix.pitch() / 4,
                              flow_pitch / 4, Itex, Jtex};
    return __zorvLaunch(gridOf(width, height), dim3(16, 16), stream, kernel);
}

ZorvStatus _passGuess2(float* bigX, float* bigY, float* smallX, float* smallY, const ZorvSize& bigSize,
                       const ZorvSize& smallSize, const int bigPitch, const int smallPitch, zorvStream_t stream) {
    if (bigSize.width < 1 || bigSize.height < 1 || smallSize.width < 1 || smallSize.height < 1)
        return ZORV_SIZE_ERROR;
    const float ratioX = static_cast<float>(bigSize.width) / static_cast<float>(smallSize.width);
    const float ratioY = static_cast<float>(bigSize.height) / static_cast<float>(smallSize.height);
    const kernel_pass_guess kernel{bigX,           bigY,         smallX,         smallY,
                                   bigSize.width,  bigSize.height, smallSize.width, smallSize.height,
                                   bigPitch / 4,   smallPitch / 4, ratioX,         ratioY};
    return __zorvLaunch(gridOf(bigSize.width, bigSize.height), dim3(16, 16), stream, kernel);
}

ZorvStatus zorv_opticalFlowPyramidLK2(const ZorvImage& prev, const ZorvImage& next, float* dx, float* dy,
                                      ZorvSize windowSize, int pyramidLevels, float subsampling, int maxIterations,
                                      float errorThreshold, zorvStream_t stream) {
    (void)subsampling;
    if (!prev.isInitialized() || !next.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (prev.type() != ZORV_8UC1) return ZORV_TYPE_NOT_SUPPORTED_ERROR;
    if (next.type() != prev.type() || next.width() != prev.width() || next.height() != prev.height())
        return ZORV_NOT_SUPPORTED_MODE_ERROR;
    const ZorvStatus checked =
        checkLevels(prev.ptr(), next.ptr(), dx, dy, prev.width(), prev.height(), pyramidLevels, windowSize);
    if (checked != ZORV_SUCCESS) return checked;
    const int levels = pyramidLevels + 1;

    // Every step is checked and the first failure returned.  The levels all
    // exist (the check above keeps the coarsest one non-empty), so a level
    // that is not there is an allocation that failed.
    ZorvPyramid I, J;
    ZORV_CV_TRY(I.createGaussian(prev, levels, 0.5f, ZorvSize(5, 5), 0.5f, ZORV_INTER_LINEAR));
    ZORV_CV_TRY(J.createGaussian(next, levels, 0.5f, ZorvSize(5, 5), 0.5f, ZORV_INTER_LINEAR));
    ZorvPyramid FX, FY;
    ZORV_CV_TRY(FX.create(prev.size(), ZORV_32FC1, levels, 0.5f));
    ZORV_CV_TRY(FY.create(prev.size(), ZORV_32FC1, levels, 0.5f));
    for (int l = 0; l < levels; ++l) {
        if (!I[l].isInitialized() || !J[l].isInitialized() || !FX[l].isInitialized() || !FY[l].isInitialized())
            return ZORV_MEM_ALLOC_ERR;
        ZORV_CV_TRY(zorv::cvinternal::fillBytes(FX[l], 0));
        ZORV_CV_TRY(zorv::cvinternal::fillBytes(FY[l], 0));
    }
    // The default-stream work above comes before the flow's stream reads it.
    if (zorv::rt::deviceSynchronize() != zorv::rt::Error::Success) return ZORV_CUDA_KERNEL_EXECUTION_ERROR;

    for (int l = pyramidLevels; l >= 0; --l) {
        ZORV_CV_TRY(_calcOpticalFlowLK2(I[l].ptr<Zorv8u>(), J[l].ptr<Zorv8u>(), I[l].width(), I[l].height(),
                                         I[l].pitch(), FX[l].ptr<float>(), FY[l].ptr<float>(), FX[l].pitch(),
                                         windowSize, maxIterations, errorThreshold, stream));
        if (l > 0)
            ZORV_CV_TRY(_passGuess2(FX[l - 1].ptr<float>(), FY[l - 1].ptr<float>(), FX[l].ptr<float>(),
                                     FY[l].ptr<float>(), FX[l - 1].size(), FX[l].size(), FX[l - 1].pitch(),
                                     FX[l].pitch(), stream));
    }
    return flowToHost(FX[0].ptr<float>(), FY[0].ptr<float>(), static_cast<std::size_t>(FX[0].pitch()), dx, dy,
                      prev.width(), prev.height(), stream);
}

namespace zorv {
namespace computerVision {

ZorvStatus opticalFlowPyrLKDense(const ZorvImage& previous, const ZorvImage& next, Zorv32f* flowX, Zorv32f* flowY,
                                 ZorvTrackingCriteria criteria, const ZorvStream& stream) {
    if (!previous.isInitialized() || !next.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (next.width() != previous.width() || next.height() != previous.height() || next.type() != previous.type())
        return ZORV_NOT_SUPPORTED_MODE_ERROR;
    const zorvStream_t s = __zorvStream(stream);
    if (previous.type() != ZORV_8UC1) return ZORV_TYPE_NOT_SUPPORTED_ERROR;
    // Both frames are addressed with the first one's pitch.
    if (next.pitch() != previous.pitch()) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    return zorv_opticalFlowPyramidLK(previous.ptr<Zorv8u>(), next.ptr<Zorv8u>(),
                                     static_cast<Zorv32u>(previous.width()), static_cast<Zorv32u>(previous.pitch()),
                                     static_cast<Zorv32u>(previous.height()), flowX, flowY, criteria.windowSize,
                                     criteria.pyramidLevels, criteria.subSampling, criteria.iterations,
                                     criteria.errorThreshold, s);
}

}  // namespace computerVision
}  // namespace zorv

#if !defined(__CUDACC__)
std::atomic<bool>& zorv::cvcpu::lucasKanadePermutes() {
    static std::atomic<bool> allowed{true};
    return allowed;
}
std::atomic<bool>& zorv::cvcpu::lucasKanadeSharedTexels() {
    static std::atomic<bool> allowed{true};
    return allowed;
}
std::atomic<bool>& zorv::cvcpu::lucasKanadeRowWeights() {
    static std::atomic<bool> allowed{true};
    return allowed;
}
#endif
