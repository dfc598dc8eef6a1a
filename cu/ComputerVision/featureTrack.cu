// Pyramidal Kanade-Lucas-Tomasi feature tracking.
//
// Both frames are resampled from full resolution to a pyramid of levels
// (linear resize primitive), and each point's displacement is refined from
// the coarsest level to full resolution by Newton steps on the 2 x 2
// gradient system of a window around it, one thread per feature.
//
// The module's texture reads are sampling views over pitched float images
// (the level images and their gradients), clamp addressing; the tracking
// kernel reads them through the linear filter at unnormalised coordinates
// (texel centres at half-integer positions), the gradient kernel reads the
// level images texel by texel, so the gradients are exact central
// differences on every call.
//
// The CPU backend tracks each level straight from its 8-bit images, the
// frames themselves at full resolution (featureTrackItems_cpu.h): the same
// points, bit for bit, without the float images and gradient images.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "featureTrackItems_cpu.h"
#include "prims/zorvPrimsConvert.h"
#include "prims/zorvPrimsGeometry.h"
#include "zorvcv.h"
#include "zorvInternals.h"

namespace {

using FeaturePoint = ZorvPointValue2D<float, float>;
using LevelView = zorv::rt::TexView2D<float>;

LevelView pointView(const float* base, int width, int height, std::size_t pitchBytes) {
    return LevelView{base, width, height, pitchBytes};
}
LevelView linearView(const float* base, int width, int height, std::size_t pitchBytes) {
    LevelView v{base, width, height, pitchBytes};
    v.filter = zorv::rt::FilterMode::Linear;
    return v;
}

// A pitched device image that lives for one call.
struct PitchedBuffer {
    void* p = nullptr;
    std::size_t pitch = 0;
    PitchedBuffer() = default;
    PitchedBuffer(const PitchedBuffer&) = delete;
    PitchedBuffer& operator=(const PitchedBuffer&) = delete;
    ~PitchedBuffer() { release(); }
    bool alloc(std::size_t widthBytes, std::size_t height) {
        release();
        return zorv::rt::mallocPitch(&p, &pitch, widthBytes, height) == zorv::rt::Error::Success;
    }
    bool release() {
        if (!p) return true;
        const bool ok = zorv::rt::free(p) == zorv::rt::Error::Success;
        p = nullptr;
        return ok;
    }
};

}  // namespace

// ---------------------------------------------------------------- kernels

// Central differences of both level images at pixel (x, y), written at
// element y x widthStep + x of the four gradient buffers.
struct _calculateTrackerGradientsKernel {
    float* imageX1;
    float* imageY1;
    float* imageX2;
    float* imageY2;
    Zorv32s width, widthStep, height;
    LevelView tex_image1, tex_image2;
    ZORV_PIXEL_KERNEL;

    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const long long i = static_cast<long long>(y) * widthStep + x;
        imageX1[i] = (tex_image1.fetch(x + 1, y) - tex_image1.fetch(x - 1, y)) * 0.5f;
        imageY1[i] = (tex_image1.fetch(x, y + 1) - tex_image1.fetch(x, y - 1)) * 0.5f;
        imageX2[i] = (tex_image2.fetch(x + 1, y) - tex_image2.fetch(x - 1, y)) * 0.5f;
        imageY2[i] = (tex_image2.fetch(x, y + 1) - tex_image2.fetch(x, y - 1)) * 0.5f;
    }
};

// One feature at one level of scale `scale`; 16 x 1 blocks.
struct _trackFeatures_Kernel {
    FeaturePoint* features1;
    FeaturePoint* features2;
    int featureCount, imageWidth, imageHeight, iterations, windowWidth, windowHeight, halfWidth, halfHeight;
    float scale, errorThreshold, maxResidue;
    LevelView tex_image1, tex_image2, tex_gradX1, tex_gradY1, tex_gradX2, tex_gradY2;

    // A NaN coordinate lies nowhere in the image: outside, like an infinite one.
    ZORV_HD ZORV_INLINE bool outside(float x, float y) const {
        return !(x >= 0.0f && y >= 0.0f && x < static_cast<float>(imageWidth) && y < static_cast<float>(imageHeight));
    }

    ZORV_HD void operator()(const ZorvThread& t) const {
        const int i = static_cast<int>(t.blockIdx.x * t.blockDim.x + t.threadIdx.x);
        if (i >= featureCount) return;
        FeaturePoint& f2 = features2[i];
        if (f2.val == -2.0f || f2.val == -4.0f) return;
        const float p1x = scale * features1[i].x, p1y = scale * features1[i].y;
        float p2x = scale * f2.x, p2y = scale * f2.y;
        f2.val = -3.0f;
        if (outside(p1x, p1y) || outside(p2x, p2y)) {
            f2.val = -4.0f;
            return;
        }
        float residue = 0.0f;
        for (int it = 0; it < iterations; ++it) {
            float gxx = 0.0f, gxy = 0.0f, gyy = 0.0f, ex = 0.0f, ey = 0.0f;
            residue = 0.0f;
            for (int oy = -halfHeight; oy <= halfHeight; ++oy) {
                for (int ox = -halfWidth; ox <= halfWidth; ++ox) {
                    const float ax = p1x + ox, ay = p1y + oy, bx = p2x + ox, by = p2y + oy;
                    const float diff = tex_image1(ax, ay) - tex_image2(bx, by);
                    const float gx = tex_gradX1(ax, ay) + tex_gradX2(bx, by);
                    const float gy = tex_gradY1(ax, ay) + tex_gradY2(bx, by);
                    gxx += gx * gx;
                    gxy += gx * gy;
                    gyy += gy * gy;
                    ex += diff * gx;
                    ey += diff * gy;
                    residue += diff < 0.0f ? -diff : diff;
                }
            }
            const Step st = step(gxx, gxy, gyy, ex, ey, &p2x, &p2y, f2);
            if (st == Step::Weak) return;
            if (st == Step::Converged) break;
        }
        finish(f2, p1x, p1y, p2x, p2y, residue);
    }

    enum class Step { Moved, Converged, Weak };
    // The Newton step from the window sums: the point moves by the solution
    // (status 0), or is marked -2 when the matrix is too weak.
    ZORV_HD ZORV_INLINE Step step(float gxx, float gxy, float gyy, float ex, float ey, float* p2x, float* p2y,
                                  FeaturePoint& f2) const {
        const float det = gxx * gyy - gxy * gxy;
        if ((det < 0.0f ? -det : det) <= 0.01f) {
            f2.val = -2.0f;
            return Step::Weak;
        }
        const float dx = (gyy * ex - gxy * ey) / det;
        const float dy = (gxx * ey - gxy * ex) / det;
        *p2x += dx;
        *p2y += dy;
        f2.val = 0.0f;
        return (dx < 0.0f ? -dx : dx) < errorThreshold && (dy < 0.0f ? -dy : dy) < errorThreshold ? Step::Converged
                                                                                                    : Step::Moved;
    }
    // After the steps: -4 outside the level, else the position in full
    // resolution and -5 when the window's mean difference is above maxResidue.
    ZORV_HD ZORV_INLINE void finish(FeaturePoint& f2, float p1x, float p1y, float p2x, float p2y,
                                    float residue) const {
        if (outside(p1x, p1y) || outside(p2x, p2y)) {
            f2.val = -4.0f;
            return;
        }
        f2.x = p2x / scale;
        f2.y = p2y / scale;
        if (residue / static_cast<float>(windowWidth * windowHeight) > maxResidue) f2.val = -5.0f;
    }
};

#if defined(ZORV_BACKEND_CPU)
// The CPU backend's tracking of one level (featureTrackItems_cpu.h): the
// points of the generic kernel `track` (its views unused) read straight
// from the level's 8-bit images, with no float images or gradients; one
// thread per point, 16 x 1 blocks, as the generic kernel.
struct _trackFeatures8u_Kernel {
    _trackFeatures_Kernel track;
    const std::uint8_t* image1;
    const std::uint8_t* image2;
    long long pitch;   // bytes, of both images

    static constexpr long cpuCostPerItem = 65536;
    long cpuItemCount() const { return track.featureCount; }
    ZORV_INLINE void cpuItems(long begin, long end) const { zorv::cvcpu::trackFeatureItems(*this, begin, end); }
    void operator()(const ZorvThread& t) const {
        const long i = static_cast<long>(t.blockIdx.x) * t.blockDim.x + t.threadIdx.x;
        if (i < track.featureCount) cpuItems(i, i + 1);
    }
};
#endif

// ---------------------------------------------------------------- host steps

namespace {

// The views of the level being tracked, made by the level step and copied
// into its kernels.
struct LevelTextures {
    LevelView tex_image1, tex_image2, tex_gradX1, tex_gradY1, tex_gradX2, tex_gradY2;
};

ZorvStatus _calculateTrackerGradients(float* imageX1, float* imageY1, float* imageX2, float* imageY2, Zorv32u width,
                                      Zorv32u widthStep, Zorv32u height, const LevelTextures& level,
                                      zorvStream_t internal_stream) {
    const dim3 block(16, 16);
    const _calculateTrackerGradientsKernel k{imageX1,
                                             imageY1,
                                             imageX2,
                                             imageY2,
                                             static_cast<Zorv32s>(width),
                                             static_cast<Zorv32s>(widthStep),
                                             static_cast<Zorv32s>(height),
                                             level.tex_image1,
                                             level.tex_image2};
    return __zorvLaunch(__zorvGetGrid(static_cast<int>(width), static_cast<int>(height), block), block,
                        internal_stream, k);
}

ZorvStatus _trackFeatures(FeaturePoint* dev_feats1, FeaturePoint* dev_feats2, Zorv32s featureCount,
                          Zorv32s imageWidth, Zorv32s imageHeight, Zorv32s iterations, ZorvSize windowsSize,
                          Zorv32f subSampling, Zorv32f errorThreshold, Zorv32f maxResidue,
                          const LevelTextures& level, zorvStream_t internal_stream) {
    if (featureCount <= 0) return ZORV_SUCCESS;   // no blocks to run
    const dim3 block(16, 1);
    const dim3 grid((static_cast<unsigned int>(featureCount) + 15u) / 16u, 1);
    const _trackFeatures_Kernel k{dev_feats1,
                                  dev_feats2,
                                  featureCount,
                                  imageWidth,
                                  imageHeight,
                                  iterations,
                                  windowsSize.width,
                                  windowsSize.height,
                                  windowsSize.width >> 1,
                                  windowsSize.height >> 1,
                                  subSampling,
                                  errorThreshold,
                                  maxResidue,
                                  level.tex_image1,
                                  level.tex_image2,
                                  level.tex_gradX1,
                                  level.tex_gradY1,
                                  level.tex_gradX2,
                                  level.tex_gradY2};
    return __zorvLaunch(grid, block, internal_stream, k);
}

// One pyramid level of W x H pixels whose 8-bit images share the pitch
// widthStep; subSampling receives the level's scale.  Refused launches are
// reported as internal call errors: the points would otherwise come back
// untracked with a success.
ZorvStatus _zorvTrackFeatures(Zorv8u* image1, Zorv8u* image2, Zorv32s width, Zorv32s widthStep, Zorv32s height,
                              FeaturePoint* features1, FeaturePoint* features2, Zorv32s featureCount,
                              Zorv32s iterations, Zorv32f subSampling, ZorvSize windowSize, Zorv32f errorThreshold,
                              Zorv32f maxResidue, zorvStream_t internal_stream) {
    namespace prims = zorv::prims;
    const std::size_t W = static_cast<std::size_t>(width), H = static_cast<std::size_t>(height);
    PitchedBuffer f_image1, f_image2;
    if (!f_image1.alloc(W * sizeof(float), H) || !f_image2.alloc(W * sizeof(float), H)) return ZORV_MEM_ALLOC_ERR;
    const prims::Size size{width, height};
    if (prims::convert8u32f_C1R(image1, widthStep, static_cast<float*>(f_image1.p), static_cast<int>(f_image1.pitch),
                                size) != prims::kSuccess ||
        prims::convert8u32f_C1R(image2, widthStep, static_cast<float*>(f_image2.p), static_cast<int>(f_image2.pitch),
                                size) != prims::kSuccess)
        return ZORV_INTERNAL_CALL_ERROR;

    LevelTextures level{};
    level.tex_image1 = pointView(static_cast<float*>(f_image1.p), width, height, f_image1.pitch);
    level.tex_image2 = pointView(static_cast<float*>(f_image2.p), width, height, f_image2.pitch);

    // Gradient buffers of H rows of widthStep floats: the 8-bit pitch in
    // bytes is their row stride in elements.
    const std::size_t gradBytes = H * static_cast<std::size_t>(widthStep) * sizeof(float);
    ZorvDeviceBuffer img1X, img1Y, img2X, img2Y;
    if (!img1X.alloc(gradBytes) || !img1Y.alloc(gradBytes) || !img2X.alloc(gradBytes) || !img2Y.alloc(gradBytes))
        return ZORV_MEM_ALLOC_ERR;
    if (_calculateTrackerGradients(img1X.as<float>(), img1Y.as<float>(), img2X.as<float>(), img2Y.as<float>(),
                                   static_cast<Zorv32u>(width), static_cast<Zorv32u>(widthStep),
                                   static_cast<Zorv32u>(height), level, internal_stream) != ZORV_SUCCESS)
        return ZORV_INTERNAL_CALL_ERROR;

    const std::size_t gradPitch = static_cast<std::size_t>(widthStep) * sizeof(float);
    level.tex_gradX1 = linearView(img1X.as<float>(), width, height, gradPitch);
    level.tex_gradY1 = linearView(img1Y.as<float>(), width, height, gradPitch);
    level.tex_gradX2 = linearView(img2X.as<float>(), width, height, gradPitch);
    level.tex_gradY2 = linearView(img2Y.as<float>(), width, height, gradPitch);
    level.tex_image1.filter = zorv::rt::FilterMode::Linear;
    level.tex_image2.filter = zorv::rt::FilterMode::Linear;

    const ZorvStatus tracked = _trackFeatures(features1, features2, featureCount, width, height, iterations,
                                              windowSize, subSampling, errorThreshold, maxResidue, level,
                                              internal_stream);
    if (tracked != ZORV_SUCCESS) return ZORV_INTERNAL_FUNCTION_CALL_ERROR;

    if (!f_image1.release() || !f_image2.release() || !img1X.free() || !img1Y.free() || !img2X.free() ||
        !img2Y.free())
        return ZORV_MEMFREE_ERR;
    return ZORV_SUCCESS;
}

#if defined(ZORV_BACKEND_CPU)
// The level step of the CPU backend: W x H pixels of 8-bit images that
// share the pitch widthStep.  Where the generic step would fail (a level
// without pixels, which the conversion refuses; a gradient grid the device
// refuses), this one fails alike; it needs no buffers.
ZorvStatus _trackLevel8u(const Zorv8u* image1, const Zorv8u* image2, Zorv32s width, Zorv32s widthStep,
                         Zorv32s height, FeaturePoint* features1, FeaturePoint* features2, Zorv32s featureCount,
                         Zorv32s iterations, Zorv32f subSampling, ZorvSize windowSize, Zorv32f errorThreshold,
                         Zorv32f maxResidue, zorvStream_t internal_stream) {
    if (width <= 0 || height <= 0 || (height + 15) / 16 > 65535) return ZORV_INTERNAL_FUNCTION_CALL_ERROR;
    if (featureCount <= 0) return ZORV_SUCCESS;
    _trackFeatures8u_Kernel k{};
    k.track = _trackFeatures_Kernel{features1,
                                    features2,
                                    featureCount,
                                    width,
                                    height,
                                    iterations,
                                    windowSize.width,
                                    windowSize.height,
                                    windowSize.width >> 1,
                                    windowSize.height >> 1,
                                    subSampling,
                                    errorThreshold,
                                    maxResidue,
                                    {},
                                    {},
                                    {},
                                    {},
                                    {},
                                    {}};
    k.image1 = image1;
    k.image2 = image2;
    k.pitch = widthStep;
    const dim3 block(16, 1);
    const dim3 grid((static_cast<unsigned int>(featureCount) + 15u) / 16u, 1);
    return __zorvLaunch(grid, block, internal_stream, k) == ZORV_SUCCESS ? ZORV_SUCCESS
                                                                          : ZORV_INTERNAL_FUNCTION_CALL_ERROR;
}
#endif

// What the tracking refuses before any work (ZORV_INVALID_ARG_ERROR unless
// said): a negative feature count or level count, a level count that reaches
// past the first level without pixels (see reachableLevels) or is not below
// the frame's longer side (a pyramid cannot shrink by a pixel per level for
// longer: with a factor close to 1 the levels would repeat), and a window
// more than twice as wide or high as the frame (plus one): such a window
// reads only replicated edge texels beyond the frame, and its cost would
// follow the argument instead of the image.  The window's width times its
// height must also fit the kernel's int.
// The number of levels to build, level 0 included.  The build stops at the
// first level that truncates to no pixels, which the resize refuses with its
// message; a count that reaches past that level asks for levels that can
// never exist and is refused here (-1), so the work follows the image, not
// the count.
int reachableLevels(Zorv32s width, Zorv32s height, Zorv32s pyramidLevels, Zorv32f subSampling) {
    float s = 1.0f;
    for (Zorv32s l = 0; l < pyramidLevels; ++l, s *= subSampling)
        if (static_cast<int>(s * static_cast<float>(width)) < 1 || static_cast<int>(s * static_cast<float>(height)) < 1)
            return -1;   // level l is empty and level l + 1 is asked for
    return pyramidLevels + 1;
}

ZorvStatus checkArguments(const Zorv8u* image1, const Zorv8u* image2, Zorv32s width, Zorv32s widthStep,
                          Zorv32s height, const FeaturePoint* features1, Zorv32s featureCount, Zorv32s pyramidLevels,
                          ZorvSize windowSize, Zorv32f subSampling) {
    if (!image1 || !image2 || (featureCount > 0 && !features1)) return ZORV_NULL_POINTER_ERROR;
    if (width < 1 || height < 1 || widthStep < width) return ZORV_SIZE_ERROR;
    if (featureCount < 0 || pyramidLevels < 0 || pyramidLevels >= (width > height ? width : height))
        return ZORV_INVALID_ARG_ERROR;
    const long long windowPixels = 1LL * windowSize.width * windowSize.height;
    if (windowSize.width > 2LL * width + 1 || windowSize.height > 2LL * height + 1 || windowPixels > 2147483647LL ||
        windowPixels < -2147483647LL)
        return ZORV_INVALID_ARG_ERROR;
    if (reachableLevels(width, height, pyramidLevels, subSampling) < 0) return ZORV_INVALID_ARG_ERROR;
    return ZORV_SUCCESS;
}

}  // namespace

ZorvStatus zorv_trackFeatures(Zorv8u* image1, Zorv8u* image2, Zorv32s width, Zorv32s widthStep, Zorv32s height,
                              ZorvPointValue2D<float, float>* features1, ZorvPointValue2D<float, float>*& features2,
                              Zorv32s featureCount, Zorv32s pyramidLevels, ZorvSize windowSize, Zorv32f maxResidue,
                              Zorv32s iterations, Zorv32f errorThreshold, Zorv32f subSampling,
                              zorvStream_t internal_stream) {
    namespace prims = zorv::prims;
    using zorv::rt::CopyKind;
    using zorv::rt::Error;
    if (!(subSampling > 0.0f && subSampling < 1.0f)) return ZORV_INVALID_ARG_ERROR;
    const ZorvStatus checked = checkArguments(image1, image2, width, widthStep, height, features1, featureCount,
                                              pyramidLevels, windowSize, subSampling);
    if (checked != ZORV_SUCCESS) return checked;

    const int levels = reachableLevels(width, height, pyramidLevels, subSampling);
    std::unique_ptr<PitchedBuffer[]> pyramid1(new PitchedBuffer[levels]);
    std::unique_ptr<PitchedBuffer[]> pyramid2(new PitchedBuffer[levels]);
    std::unique_ptr<std::size_t[]> level_pitch(new std::size_t[levels]);
    std::unique_ptr<int[]> levelWidth(new int[levels]), levelHeight(new int[levels]);

    prims::setStream(internal_stream);

#if defined(ZORV_BACKEND_CPU)
    // The CPU backend tracks from the 8-bit levels themselves, and its full
    // resolution level is the frames: the same-size linear resize samples
    // every pixel at its own centre (weights 0), a copy.
    const bool direct = zorv::rt::cpu::specialisedKernels();
#else
    const bool direct = false;
#endif
    std::unique_ptr<const Zorv8u*[]> level1(new const Zorv8u*[levels]), level2(new const Zorv8u*[levels]);

    float s = 1.0f;
    for (int l = 0; l < levels; ++l, s *= subSampling) {
        const int lw = static_cast<int>(s * static_cast<float>(width));
        const int lh = static_cast<int>(s * static_cast<float>(height));
        levelWidth[l] = lw;
        levelHeight[l] = lh;
        if (direct && l == 0) {
            level_pitch[0] = static_cast<std::size_t>(widthStep);
            level1[0] = image1;
            level2[0] = image2;
            continue;
        }
        // A level that truncates to no pixels has no images; the resize
        // below refuses it.
        if (lw > 0 && lh > 0 &&
            (!pyramid1[l].alloc(static_cast<std::size_t>(lw), static_cast<std::size_t>(lh)) ||
             !pyramid2[l].alloc(static_cast<std::size_t>(lw), static_cast<std::size_t>(lh)) ||
             pyramid1[l].pitch != pyramid2[l].pitch))
            return ZORV_MEM_ALLOC_ERR;
        level_pitch[l] = pyramid1[l].pitch;
        level1[l] = static_cast<const Zorv8u*>(pyramid1[l].p);
        level2[l] = static_cast<const Zorv8u*>(pyramid2[l].p);
        const prims::Size srcSize{width, height}, dstSize{lw, lh};
        const prims::Rect srcRect{0, 0, width, height}, dstRect{0, 0, lw, lh};
        const Zorv8u* frames[2] = {image1, image2};
        PitchedBuffer* levelsOf[2] = {&pyramid1[l], &pyramid2[l]};
        for (int f = 0; f < 2; ++f) {
            const prims::PrimStatus st =
                prims::resize<Zorv8u, 1>(frames[f], widthStep, srcSize, srcRect, static_cast<Zorv8u*>(levelsOf[f]->p),
                                         static_cast<int>(level_pitch[l]), dstSize, dstRect, prims::kInterLinear);
            if (st != prims::kSuccess) {
                std::printf("NPP Error: %d \n", st);
                return ZORV_INTERNAL_CALL_ERROR;
            }
        }
    }

    const std::size_t bytes = static_cast<std::size_t>(featureCount) * sizeof(FeaturePoint);
    ZorvDeviceBuffer dev_feats1, dev_feats2;
    if (bytes > 0) {
        if (!dev_feats1.alloc(bytes) || !dev_feats2.alloc(bytes)) return ZORV_MEM_ALLOC_ERR;
        if (zorv::rt::memcpyAsync(dev_feats1.get(), features1, bytes, CopyKind::HostToDevice, internal_stream) !=
                Error::Success ||
            zorv::rt::memcpyAsync(dev_feats2.get(), features1, bytes, CopyKind::HostToDevice, internal_stream) !=
                Error::Success)
            return ZORV_MEMCPY_H2D_ERROR;
    }

    float scale = std::pow(subSampling, static_cast<float>(pyramidLevels));
    for (int l = pyramidLevels; l >= 0; --l, scale /= subSampling) {
        // The tracking scale is formed differently from the building one; a
        // size that rounds one pixel larger must not reach past the level's
        // images.
        int lw = static_cast<int>(scale * static_cast<float>(width));
        int lh = static_cast<int>(scale * static_cast<float>(height));
        if (lw > levelWidth[l]) lw = levelWidth[l];
        if (lh > levelHeight[l]) lh = levelHeight[l];
        ZorvStatus tracked;
#if defined(ZORV_BACKEND_CPU)
        if (direct) {
            tracked = _trackLevel8u(level1[l], level2[l], lw, static_cast<Zorv32s>(level_pitch[l]), lh,
                                    dev_feats1.as<FeaturePoint>(), dev_feats2.as<FeaturePoint>(), featureCount,
                                    iterations, scale, windowSize, errorThreshold, maxResidue, internal_stream);
        } else
#endif
        {
            tracked = _zorvTrackFeatures(const_cast<Zorv8u*>(level1[l]), const_cast<Zorv8u*>(level2[l]), lw,
                                         static_cast<Zorv32s>(level_pitch[l]), lh, dev_feats1.as<FeaturePoint>(),
                                         dev_feats2.as<FeaturePoint>(), featureCount, iterations, scale, windowSize,
                                         errorThreshold, maxResidue, internal_stream);
        }
        if (tracked != ZORV_SUCCESS) return ZORV_INTERNAL_FUNCTION_CALL_ERROR;
    }

    // The array goes to the caller only once it holds the results.
    FeaturePoint* out = new FeaturePoint[static_cast<std::size_t>(featureCount)];
    if ((bytes > 0 && zorv::rt::memcpyAsync(out, dev_feats2.get(), bytes, CopyKind::DeviceToHost, internal_stream) !=
                          Error::Success) ||
        zorv::rt::streamSynchronize(internal_stream) != Error::Success) {
        delete[] out;
        return ZORV_MEMCPY_D2H_ERROR;
    }
    features2 = out;

    for (int l = 0; l < levels; ++l)
        if (!pyramid1[l].release() || !pyramid2[l].release()) return ZORV_MEMFREE_ERR;
    if (!dev_feats1.free() || !dev_feats2.free()) return ZORV_MEMFREE_ERR;
    return ZORV_SUCCESS;
}

namespace zorv {
namespace computerVision {

// Both frames are read with the pitch of `previous`: a `next` with another
// pitch is refused rather than read past its rows.
ZorvStatus trackFeatures(const ZorvImage& previous, const ZorvImage& next, ZorvPointValue2D<float, float>* inputFeatures,
                         ZorvPointValue2D<float, float>*& trackedFeatures, const Zorv32s featureCount,
                         ZorvTrackingCriteria criteria, const ZorvStream& stream) {
    if (!previous.isInitialized() || !next.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (previous.depth() != 8) return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    if (previous.channels() != 1) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
    if (next.width() != previous.width() || next.height() != previous.height() ||
        next.depth() != previous.depth() || next.channels() != previous.channels() ||
        next.pitch() != previous.pitch())
        return ZORV_NOT_SUPPORTED_MODE_ERROR;
    const zorvStream_t s = __zorvStream(stream);
    return zorv_trackFeatures(previous.ptr<Zorv8u>(), next.ptr<Zorv8u>(), previous.width(), previous.pitch(),
                              previous.height(), inputFeatures, trackedFeatures, featureCount, criteria.pyramidLevels,
                              criteria.windowSize, criteria.maxResidue, criteria.iterations, criteria.errorThreshold,
                              criteria.subSampling, s);
}

}  // namespace computerVision
}  // namespace zorv
