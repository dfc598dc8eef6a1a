// Focus stacking of colour images taken at different focus settings.
//
// Per input: the channel sum, filtered by an 11 x 11 Laplacian of Gaussian
// and a 19 x 19 Gaussian, taken in magnitude, is the focus measure; a stack
// kernel keeps per pixel the index of the input with the largest measure so
// far.  The map may be smoothed by the caller's filter; the output is then a
// gather, every pixel copied from the input its map value names through a
// device table of the inputs' data pointers.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "cvInternal.h"
#include "zorvcv.h"
#include "zorvInternals.h"
#include "zorval.h"
#include "zorvco.h"
#include "zorvif.h"

// idx = y step32 + x (floats) in all three maps: a strictly larger measure
// takes the pixel for input i, so a tie keeps the earlier input.
struct kernel_order_stack_32f {
    const float* ImgBW;
    float* StackVal;
    float* Stack;
    int i, width, height, step, step32;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const long long idx = static_cast<long long>(y) * step32 + x;
        if (ImgBW[idx] > StackVal[idx]) {
            StackVal[idx] = ImgBW[idx];
            Stack[idx] = static_cast<float>(i);
        }
    }
};

// The output pixel takes its three samples from input k, k the map value
// rounded half away from zero and clamped to [0, NoImage - 1]; a value that
// is not finite gives 0.
// stepInput and stepImage: row pitches of the inputs and of the output in
// samples; step32f: of the map in floats.
template <typename T>
struct kernel_build_sharp_image {
    T* const* ImgArr;
    const float* StackClip;
    T* SharpImg;
    int width, height, stepImage, stepInput, step32f, NoImage;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const float v = StackClip[static_cast<long long>(y) * step32f + x];
        const float r = v >= 0.0f ? v + 0.5f : v - 0.5f;
        int k;
        // A value that names no input (NaN or an infinity) takes input 0.
        if (!(r >= 1.0f) || !(v - v == 0.0f))
            k = 0;
        else if (r >= static_cast<float>(NoImage))
            k = NoImage - 1;
        else
            k = static_cast<int>(r);
        const T* src = ImgArr[k] + static_cast<long long>(y) * stepInput + 3LL * x;
        T* dst = SharpImg + static_cast<long long>(y) * stepImage + 3LL * x;
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
    }
};

// A map copy in which a pixel whose best measure is below LowCont names
// NoImage; step in floats.
struct kernel_remove_low_contrast {
    const float* StackVal;
    const float* Stack;
    float* StackClip;
    int NoImage, LowCont, width, height, step;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const long long idx = static_cast<long long>(y) * step + x;
        StackClip[idx] = StackVal[idx] < static_cast<float>(LowCont) ? static_cast<float>(NoImage) : Stack[idx];
    }
};

#if defined(ZORV_BACKEND_CPU)
// The CPU backend's focus measure steps without the three-channel float
// copy of each input and without the magnitude image.
//
// The channel sum of an input: the float conversion (scale 1, offset 0) of
// an 8- or 16-bit sample is the sample itself, and the weighted sum with
// weights 1, (R + G) + B, is an integer below 2^24, so both steps give the
// integer sum of the three samples, exactly.
template <typename T>
struct kernel_channel_sum {
    const T* src;
    float* dst;
    int width, height, srcPitch, dstPitch;   // in samples
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const T* p = src + static_cast<long long>(y) * srcPitch + 3LL * x;
        dst[static_cast<long long>(y) * dstPitch + x] = static_cast<float>((int(p[0]) + int(p[1])) + int(p[2]));
    }
};

// The stack kernel fed by the filtered channel sum, its magnitude taken on
// the way: the magnitude image holds |v| and only a value above the stored
// measure (at least 0) is kept, so which sign a zero or NaN gets cannot
// change what is stored.
struct kernel_order_stack_abs {
    const float* filtered;
    float* StackVal;
    float* Stack;
    int i, width, height, filteredPitch, valPitch, stackPitch;   // in floats
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const float m = zorv::dm::fabs(filtered[static_cast<long long>(y) * filteredPitch + x]);
        float& best = StackVal[static_cast<long long>(y) * valPitch + x];
        if (m > best) {
            best = m;
            Stack[static_cast<long long>(y) * stackPitch + x] = static_cast<float>(i);
        }
    }
};
#endif

namespace {

// Index of the first image whose width or height differs from the first's,
// or -1.
int validateImages(const ZorvImage* ImgArr, const int numImages) {
    for (int k = 1; k < numImages; ++k)
        if (ImgArr[k].width() != ImgArr[0].width() || ImgArr[k].height() != ImgArr[0].height()) return k;
    return -1;
}

// n x n, centred: -(1 / (pi c^4)) (1 - r2 / (2 c^2)) exp(-r2 / (2 c^2)).
ZorvFilter laplacianOfGaussian(int n, double c) {
    ZorvFilter f(ZorvSize(n, n));
    const int mid = n / 2;
    for (int r = 0; r < n; ++r)
        for (int s = 0; s < n; ++s) {
            const double x = s - mid, y = r - mid, r2 = x * x + y * y;
            f[r * n + s] = static_cast<Zorv32f>(-1.0 / (M_PI * c * c * c * c) * (1.0 - r2 / (2.0 * c * c)) *
                                                std::exp(-r2 / (2.0 * c * c)));
        }
    return f;
}

// n x n, centred, not normalised: exp(-r2 / (2 c^2)).
ZorvFilter gaussian(int n, double c) {
    ZorvFilter f(ZorvSize(n, n));
    const int mid = n / 2;
    for (int r = 0; r < n; ++r)
        for (int s = 0; s < n; ++s) {
            const double x = s - mid, y = r - mid, r2 = x * x + y * y;
            f[r * n + s] = static_cast<Zorv32f>(std::exp(-r2 / (2.0 * c * c)));
        }
    return f;
}

int digits(int v) {
    int d = 1;
    while (v >= 10) v /= 10, ++d;
    return d;
}

#if defined(ZORV_BACKEND_CPU)
// convertTo(32FC3, 1, 0) and rgb2gray with weights 1, 1, 1 in one pass.
ZorvStatus channelSum(const ZorvImage& in, ZorvImage& sum, zorvStream_t stream) {
    const dim3 block(16, 16, 1);
    const dim3 grid = __zorvGetGrid(in.width(), in.height(), block);
    const int dp = sum.pitch() / static_cast<int>(sizeof(float));
    if (in.type() == ZORV_8UC3)
        return __zorvLaunch(grid, block, stream,
                            kernel_channel_sum<Zorv8u>{in.ptr<Zorv8u>(), sum.ptr<Zorv32f>(), in.width(), in.height(),
                                                       in.pitch(), dp});
    return __zorvLaunch(grid, block, stream,
                        kernel_channel_sum<Zorv16u>{in.ptr<Zorv16u>(), sum.ptr<Zorv32f>(), in.width(), in.height(),
                                                    in.pitch() / 2, dp});
}

// abs into the measure image, then zorv_order_stack_32fc1 (with its wait),
// in one pass.
ZorvStatus orderStackOfMagnitude(const ZorvImage& filtered, ZorvImage& StackVal, ZorvImage& Stack, int i,
                                 zorvStream_t stream) {
    const dim3 block(16, 16, 1);
    const ZorvStatus launched = __zorvLaunch(
        __zorvGetGrid(Stack.width(), Stack.height(), block), block, stream,
        kernel_order_stack_abs{filtered.ptr<Zorv32f>(), StackVal.ptr<Zorv32f>(), Stack.ptr<Zorv32f>(), i,
                               Stack.width(), Stack.height(), filtered.pitch() / 4, StackVal.pitch() / 4,
                               Stack.pitch() / 4});
    if (zorv::rt::streamSynchronize(stream) != zorv::rt::Error::Success) return ZORV_INTERNAL_FUNCTION_CALL_ERROR;
    return launched;
}
#endif

template <typename T>
ZorvStatus zorv_build_sharp_image(T** ImgArr, const Zorv32f* StackClip, T* SharpImg, const int width,
                                  const int height, const int stepImage, const int stepInput, const int step32f,
                                  const int NoImage, zorvStream_t stream) {
    const int shift = sizeof(T) == 2 ? 1 : 0;
    const dim3 block(16, 16, 1);
    const ZorvStatus launched =
        __zorvLaunch(__zorvGetGrid(width, height, block), block, stream,
                     kernel_build_sharp_image<T>{ImgArr, StackClip, SharpImg, width, height, stepImage >> shift,
                                                 stepInput >> shift, step32f, NoImage});
    if (zorv::rt::streamSynchronize(stream) != zorv::rt::Error::Success) return ZORV_INTERNAL_FUNCTION_CALL_ERROR;
    return launched;
}

// The gather into sharpImage through a device table of the inputs' pointers.
// The table is made before the output is touched, so a table that cannot be
// made leaves the output as the caller gave it.
template <typename T>
ZorvStatus buildOutput(ZorvImage* ImgArr, const int numImages, const ZorvImage& Stack, ZorvImage& sharpImage,
                       zorvStream_t stream) {
    const std::size_t bytes = sizeof(T*) * static_cast<std::size_t>(numImages);
    std::unique_ptr<T*[]> arrayOfPointers(new (std::nothrow) T*[static_cast<std::size_t>(numImages)]);
    if (!arrayOfPointers) return ZORV_MEM_ALLOC_ERR;
    for (int k = 0; k < numImages; ++k) arrayOfPointers[k] = ImgArr[k].ptr<T>();
    ZorvDeviceBuffer d_arrayOfPointers;
    if (!d_arrayOfPointers.alloc(bytes)) return ZORV_MEM_ALLOC_ERR;
    if (zorv::rt::memcpyAsync(d_arrayOfPointers.get(), arrayOfPointers.get(), bytes,
                              zorv::rt::CopyKind::HostToDevice, stream) != zorv::rt::Error::Success)
        return ZORV_MEMCPY_H2D_ERROR;

    // An output of another shape is made anew: the gather covers the
    // output's size and reads the map and the inputs at that size.
    const int width = ImgArr[0].width(), height = ImgArr[0].height();
    const ZorvType type = ImgArr[0].type();
    if (sharpImage.isInitialized() &&
        (sharpImage.width() != width || sharpImage.height() != height || sharpImage.type() != type))
        sharpImage.release();
    if (sharpImage.create(width, height, type) != ZORV_SUCCESS || !sharpImage.isInitialized())
        return ZORV_MEM_ALLOC_ERR;

    const ZorvStatus built = zorv_build_sharp_image<T>(
        d_arrayOfPointers.as<T*>(), Stack.ptr<Zorv32f>(), sharpImage.ptr<T>(), sharpImage.width(),
        sharpImage.height(), sharpImage.pitch(), ImgArr[0].pitch(), Stack.pitch() / 4, numImages, stream);
    std::printf(sizeof(T) == 1 ? "\nGenerating 8-bit Output" : "\nGenerating 16-bit Output");
    const zorv::rt::Error pending = zorv::rt::peekAtLastError();
    if (pending != zorv::rt::Error::Success) std::printf("\nError: %s", zorv::rt::errorString(pending));
    std::fflush(stdout);
    if (!d_arrayOfPointers.free()) return ZORV_MEMFREE_ERR;
    return built;
}

}  // namespace

ZorvStatus zorv_order_stack_32fc1(const Zorv32f* ImgBW, Zorv32f* StackVal, Zorv32f* Stack, const int i,
                                  const int width, const int height, const int step, const int step32,
                                  zorvStream_t stream) {
    if (!ImgBW || !StackVal || !Stack) return ZORV_NULL_POINTER_ERROR;
    const dim3 block(16, 16, 1);
    const ZorvStatus launched =
        __zorvLaunch(__zorvGetGrid(width, height, block), block, stream,
                     kernel_order_stack_32f{ImgBW, StackVal, Stack, i, width, height, step, step32 >> 2});
    if (zorv::rt::streamSynchronize(stream) != zorv::rt::Error::Success) return ZORV_INTERNAL_FUNCTION_CALL_ERROR;
    return launched;
}

ZorvStatus zorv_clip_stack(const Zorv32f* StackVal, const Zorv32f* Stack, Zorv32f* StackClip, const int NoImage,
                           const int LowCont, const int width, const int height, const int step,
                           zorvStream_t stream) {
    const dim3 block(16, 16, 1);
    __zorvLaunch(__zorvGetGrid(width, height, block), block, stream,
                 kernel_remove_low_contrast{StackVal, Stack, StackClip, NoImage, LowCont, width, height, step >> 2});
    return zorv::rt::streamSynchronize(stream) == zorv::rt::Error::Success ? ZORV_SUCCESS
                                                                            : ZORV_INTERNAL_FUNCTION_CALL_ERROR;
}

namespace zorv {
namespace computerVision {

ZorvStatus focusStack(ZorvImage* ImgArr, const int numImages, ZorvImage& sharpImage, ZorvFilter denoiseFilter,
                      const ZorvStream& stream) {
    // Nothing to read: refused before the array is touched.
    if (!ImgArr) return ZORV_NULL_POINTER_ERROR;
    if (numImages < 1) return ZORV_SIZE_ERROR;
    const int bad = validateImages(ImgArr, numImages);
    if (bad >= 0) {
        std::printf("Different Image Size Encountered At Index %d\n", bad);
        std::fflush(stdout);
        return ZORV_DIFFERENT_IMAGE_SIZE_ERROR;
    }
    // The gather reads every input with the first input's sample size and
    // pitch: a stack that does not share them never reaches it.
    const ZorvType type = ImgArr[0].type();
    for (int k = 0; k < numImages; ++k)
        if (!ImgArr[k].isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (type != ZORV_8UC3 && type != ZORV_16UC3) return ZORV_TYPE_NOT_SUPPORTED_ERROR;
    for (int k = 1; k < numImages; ++k)
        if (ImgArr[k].type() != type || ImgArr[k].pitch() != ImgArr[0].pitch()) return ZORV_NOT_SUPPORTED_MODE_ERROR;

    zorvStream_t s = __zorvStream(stream);
    const int width = ImgArr[0].width(), height = ImgArr[0].height();

    const ZorvFilter Gauss2 = gaussian(19, 5.5);
    const ZorvFilter Laplace = laplacianOfGaussian(11, 1.0);

    // Every step is checked: a working image that cannot be made, or a step
    // that fails, ends the call before the output is touched.
    ZorvImage Stack(width, height, ZORV_32FC1), StackVal(width, height, ZORV_32FC1);
    ZorvImage ChannelSum(width, height, ZORV_32FC1), Temp, Scalled;
    if (!Stack.isInitialized() || !StackVal.isInitialized() || !ChannelSum.isInitialized())
        return ZORV_MEM_ALLOC_ERR;
    ZORV_CV_TRY(cvinternal::fillBytes(Stack, 0));
    ZORV_CV_TRY(cvinternal::fillBytes(StackVal, 0));

    std::printf("\nCreating stack map from image: 1");
    for (int i = 0; i < numImages; ++i) {
        bool fused = false;
#if defined(ZORV_BACKEND_CPU)
        if (zorv::rt::cpu::specialisedKernels()) {
            ZORV_CV_TRY(channelSum(ImgArr[i], ChannelSum, s));
            ZORV_CV_TRY(imageFiltering::imageFilter(ChannelSum, Temp, Laplace, stream));
            ZORV_CV_TRY(imageFiltering::imageFilter(Temp, ChannelSum, Gauss2, stream));
            ZORV_CV_TRY(orderStackOfMagnitude(ChannelSum, StackVal, Stack, i, s));
            fused = true;
        }
#endif
        if (!fused) {
            ZORV_CV_TRY(ImgArr[i].convertTo(Scalled, ZORV_32FC3, 1.0f, 0.0f, stream));
            ZORV_CV_TRY(colorOperations::rgb2gray(Scalled, ChannelSum, ZorvScalar(1.0, 1.0, 1.0), stream));
            ZORV_CV_TRY(imageFiltering::imageFilter(ChannelSum, Temp, Laplace, stream));
            ZORV_CV_TRY(imageFiltering::imageFilter(Temp, ChannelSum, Gauss2, stream));
            ZORV_CV_TRY(arithmeticLogical::abs(ChannelSum, Temp, stream));
            ZORV_CV_TRY(zorv_order_stack_32fc1(Temp.ptr<Zorv32f>(), StackVal.ptr<Zorv32f>(), Stack.ptr<Zorv32f>(),
                                               i, Stack.width(), Stack.height(), Stack.pitch(), StackVal.pitch(), s));
        }
        for (int d = digits(i == 0 ? 1 : i); d > 0; --d) std::printf("\b");
        std::printf("%d", i + 1);
        std::fflush(stdout);
    }
    ChannelSum.release();
    Scalled.release();
    std::printf("\nDenoising stack map..");

    // The smoothed map is the filter's own output: no copy back into Stack.
    // A filter the convolution refuses (more coefficients than it takes)
    // leaves the map alone; a step that fails ends the call.
    const ZorvImage* map = &Stack;
    if (denoiseFilter.width() > 1 || denoiseFilter.height() > 1) {
        const ZorvStatus smoothed = imageFiltering::imageFilter(Stack, Temp, denoiseFilter, stream);
        if (smoothed == ZORV_SUCCESS)
            map = &Temp;
        else if (smoothed != ZORV_INVALID_ARG_ERROR)
            return smoothed;
    }
    std::printf("\nCreating final output from stack map..");
    std::fflush(stdout);

    return type == ZORV_8UC3 ? buildOutput<Zorv8u>(ImgArr, numImages, *map, sharpImage, s)
                             : buildOutput<Zorv16u>(ImgArr, numImages, *map, sharpImage, s);
}

}  // namespace computerVision
}  // namespace zorv
