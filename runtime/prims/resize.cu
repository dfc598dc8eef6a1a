// Resize of an image region onto another, on the primitives' current stream.
#include "zorvPrimsGeometry.h"
#include "zorvPrimsGeometryKernels.h"
#include "resizeRows_cpu.h"

#include <type_traits>

#if !defined(__CUDACC__)
std::atomic<bool>& zorv::prims::geom::halvingLanes() {
    static std::atomic<bool> on{true};
    return on;
}
#endif

namespace zorv {
namespace prims {

namespace {

// One thread per destination pixel of the width x height destination region
// whose corner is (dstX, dstY).  srcW x srcH is the source region's size;
// scaleX = srcW / width and scaleY = srcH / height.
template <typename T, int C, int mode>
struct kernel_prim_resize {
    geom::Source<T, C> src;
    unsigned char* dst;
    long long dstPitch;
    int dstX, dstY;
    int width, height;
    int srcW, srcH;
    double scaleX, scaleY;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        T* out = geom::pixelAt<T, C>(dst, dstPitch, dstX + x, dstY + y);
        if constexpr (mode == kInterNearest) {
            // floor((x + 0.5) * srcW / width), exactly; always below srcW.
            const int ix = static_cast<int>((2LL * x + 1) * srcW / (2LL * width));
            const int iy = static_cast<int>((2LL * y + 1) * srcH / (2LL * height));
            geom::sampleNearest(src, src.x0 + ix, src.y0 + iy, out);
        } else {
            // Inside [-0.5, srcW - 0.5]: the floors fit an int.
            const double sx = src.x0 + (x + 0.5) * scaleX - 0.5;
            const double sy = src.y0 + (y + 0.5) * scaleY - 0.5;
            if constexpr (mode == kInterLinear) {
                geom::sampleLinear(src, sx, sy, out);
            } else {
                geom::sampleCubic(src, sx, sy, out);
            }
        }
    }
#if !defined(__CUDACC__)
    // Linear and cubic: horizontal sums once per source row (resizeRows_cpu.h).
    template <int M = mode, typename std::enable_if<M != kInterNearest, int>::type = 0>
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        geom::resizeRows<kernel_prim_resize, T, C, M == kInterLinear ? 2 : 4>(*this, y0, y1);
    }
#endif
};

bool inside(const Rect& r, const Size& s) {
    return r.width > 0 && r.height > 0 && r.x >= 0 && r.y >= 0 && static_cast<long long>(r.x) + r.width <= s.width &&
           static_cast<long long>(r.y) + r.height <= s.height;
}

template <typename T, int C, int mode>
PrimStatus launchResize(const T* pSrc, int nSrcStep, Rect s, T* pDst, int nDstStep, Rect d, Stream stream) {
    kernel_prim_resize<T, C, mode> k;
    k.src = geom::Source<T, C>{
        reinterpret_cast<const unsigned char*>(pSrc), nSrcStep, s.x, s.y, s.x + s.width - 1, s.y + s.height - 1};
    k.dst = reinterpret_cast<unsigned char*>(pDst);
    k.dstPitch = nDstStep;
    k.dstX = d.x;
    k.dstY = d.y;
    k.width = d.width;
    k.height = d.height;
    k.srcW = s.width;
    k.srcH = s.height;
    k.scaleX = static_cast<double>(s.width) / d.width;
    k.scaleY = static_cast<double>(s.height) / d.height;
    const zorv::rt::Dim3 block(16, 16, 1);
    const zorv::rt::Dim3 grid((static_cast<unsigned int>(d.width) + 15u) / 16u,
                              (static_cast<unsigned int>(d.height) + 15u) / 16u, 1);
    return zorv::rt::launch(grid, block, stream, k) == zorv::rt::Error::Success ? kSuccess
                                                                                     : kCudaKernelExecutionError;
}

}  // namespace

template <typename T, int C>
PrimStatus resize(const T* pSrc, int nSrcStep, Size oSrcSize, Rect oSrcRectROI, T* pDst, int nDstStep, Size oDstSize,
                  Rect oDstRectROI, int eInterpolation, Stream stream) {
    if (!pSrc || !pDst) return kNullPointerError;
    if (oSrcSize.width <= 0 || oSrcSize.height <= 0 || oDstSize.width <= 0 || oDstSize.height <= 0) return kSizeError;
    if (!inside(oSrcRectROI, oSrcSize) || !inside(oDstRectROI, oDstSize)) return kRoiError;
    const long long px = static_cast<long long>(C) * static_cast<long long>(sizeof(T));
    // Steps must hold their rows and be whole numbers of samples (rows must
    // start where a GPU can load and store a T).
    const int sample = static_cast<int>(sizeof(T));
    if (nSrcStep <= 0 || nSrcStep < oSrcSize.width * px || nDstStep <= 0 || nDstStep < oDstSize.width * px ||
        nSrcStep % sample != 0 || nDstStep % sample != 0)
        return kStepError;
    if (eInterpolation != kInterNearest && eInterpolation != kInterLinear && eInterpolation != kInterCubic)
        return kInterpolationError;
    if (zorv::rt::faultHit(zorv::rt::Fault::Primitive)) return kCudaKernelExecutionError;
    switch (eInterpolation) {
        case kInterNearest:
            return launchResize<T, C, kInterNearest>(pSrc, nSrcStep, oSrcRectROI, pDst, nDstStep, oDstRectROI, stream);
        case kInterLinear:
            return launchResize<T, C, kInterLinear>(pSrc, nSrcStep, oSrcRectROI, pDst, nDstStep, oDstRectROI, stream);
        default: return launchResize<T, C, kInterCubic>(pSrc, nSrcStep, oSrcRectROI, pDst, nDstStep, oDstRectROI, stream);
    }
}

#define ZORV_RESIZE_INSTANCE(T, C) \
    template PrimStatus resize<T, C>(const T*, int, Size, Rect, T*, int, Size, Rect, int, Stream);
ZORV_RESIZE_INSTANCE(Zorv8u, 1)
ZORV_RESIZE_INSTANCE(Zorv8u, 3)
ZORV_RESIZE_INSTANCE(Zorv16u, 1)
ZORV_RESIZE_INSTANCE(Zorv16u, 3)
ZORV_RESIZE_INSTANCE(Zorv32f, 1)
ZORV_RESIZE_INSTANCE(Zorv32f, 3)
#undef ZORV_RESIZE_INSTANCE

}  // namespace prims
}  // namespace zorv
