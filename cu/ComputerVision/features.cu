// Corner detection: goodFeaturesToTrack.
//
// The response of every region pixel (smaller eigenvalue of the gradient
// structure tensor, or a Harris measure) is computed on the device from
// central-difference gradients; each 7 x 7 cell of the region keeps its
// strongest response as a candidate.  The candidates (one per cell) are
// copied to the host, stable-sorted by descending response and thinned by
// a quality threshold and a minimum (Chebyshev) distance.  The CPU backend
// forms the candidates in one pass from the source, with no gradient or
// response image (cornerCells_cpu.h), where that gives the same bits.
//
// The module's texture reads are sampling views, built afresh on every call
// and carried inside the kernel objects (no state outside the call):
//   textureImage  the 8-bit source, clamp addressing (reads outside repeat
//                 the nearest edge pixel);
//   textureX/Y    the two gradient images, border addressing (0 outside);
//   textureEig    the response image, border addressing.
#if !defined(__CUDACC__) && !defined(THRUST_DEVICE_SYSTEM)
// The CPU build has no device system of its own: Thrust's device system is
// the sequential C++ one (only the host sort below is used).
#define THRUST_DEVICE_SYSTEM THRUST_DEVICE_SYSTEM_CPP
#endif
#include <thrust/execution_policy.h>
#include <thrust/functional.h>
#include <thrust/sort.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cornerCells_cpu.h"
#include "zorvcv.h"
#include "zorvInternals.h"

namespace {

using FeaturePoint = ZorvPointValue2D<float, float>;
using ImageView = zorv::rt::TexView2D<std::uint8_t>;
using FloatView = zorv::rt::TexView2D<float>;

constexpr int kCellSize = 7;   // the candidate cells are 7 x 7 region pixels

FloatView borderView(const float* base, int width, int height, std::size_t pitchBytes) {
    FloatView v{base, width, height, pitchBytes};
    v.address = zorv::rt::AddressMode::Border;
    return v;
}

}  // namespace

// ---------------------------------------------------------------- kernels

// Cells of `size` pixels covering n pixels, formed without overflow.
ZORV_HD ZORV_INLINE int cellCount(int n, int size) {
    return static_cast<int>((static_cast<long long>(n) + size - 1) / size);
}

// Central differences of region pixel (x, y), read from the source at
// (roiX + x, roiY + y); gradX and gradY share gradPitch (elements).
struct derivativeKernel {
    float* gradX;
    float* gradY;
    Zorv32s width, gradPitch, height;
    int roiX, roiY;
    ImageView textureImage;

    // A source coordinate far outside the image (a region offset near the
    // integer limits) reads the nearest edge like any other outside one; it
    // is formed in 64 bits so that it cannot wrap.
    ZORV_HD ZORV_INLINE static int clampTo(long long v, int n) {
        return v < 0 ? 0 : (v >= n ? n - 1 : static_cast<int>(v));
    }

    // The two differences of region pixel (x, y) of a region at (roiX, roiY).
    ZORV_HD ZORV_INLINE static void differences(const ImageView& textureImage, int roiX, int roiY, int x, int y,
                                                float* gx, float* gy) {
        const long long sx = static_cast<long long>(roiX) + x, sy = static_cast<long long>(roiY) + y;
        const int w = textureImage.width, h = textureImage.height;
        const int cx = clampTo(sx, w), cy = clampTo(sy, h);
        const float l = static_cast<float>(textureImage.fetch(clampTo(sx - 1, w), cy));
        const float r = static_cast<float>(textureImage.fetch(clampTo(sx + 1, w), cy));
        const float u = static_cast<float>(textureImage.fetch(cx, clampTo(sy - 1, h)));
        const float d = static_cast<float>(textureImage.fetch(cx, clampTo(sy + 1, h)));
        *gx = (r - l) * 0.5f;
        *gy = (d - u) * 0.5f;
    }

    ZORV_PIXEL_KERNEL;   // the region's width x height, one thread per pixel
    ZORV_HD ZORV_INLINE void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const long long i = static_cast<long long>(y) * gradPitch + x;
        differences(textureImage, roiX, roiY, x, y, &gradX[i], &gradY[i]);
    }
};

// Sums of the gradient products over the window of offsets -h..h around
// (x, y), h = blockSize / 2, of a width x height region; window pixels
// outside the region read 0.  Those zeros change no sum, so the loops cover
// only the part of the window inside the region: the work is bounded by the
// region whatever the block size.  grad(x, y, &gx, &gy) gives the gradients
// of a region pixel.
struct StructureTensor {
    float xx, xy, yy;
    template <typename Grad>
    ZORV_HD ZORV_INLINE static StructureTensor sum(const Grad& grad, int x, int y, int blockSize, int width,
                                                   int height) {
        const int h = blockSize / 2;
        const int dxLo = -h > -x ? -h : -x, dxHi = h < width - 1 - x ? h : width - 1 - x;
        const int dyLo = -h > -y ? -h : -y, dyHi = h < height - 1 - y ? h : height - 1 - y;
        StructureTensor s{0.0f, 0.0f, 0.0f};
        for (int dy = dyLo; dy <= dyHi; ++dy) {
            for (int dx = dxLo; dx <= dxHi; ++dx) {
                float a, b;
                grad(x + dx, y + dy, &a, &b);
                s.xx += a * a;
                s.xy += a * b;
                s.yy += b * b;
            }
        }
        return s;
    }
    // From the two gradient images (the views' size is the region's).
    struct Images {
        const FloatView& gx;
        const FloatView& gy;
        ZORV_HD ZORV_INLINE void operator()(int x, int y, float* a, float* b) const {
            *a = gx.fetch(x, y);
            *b = gy.fetch(x, y);
        }
    };
    ZORV_HD ZORV_INLINE static StructureTensor at(const FloatView& gx, const FloatView& gy, int x, int y,
                                                  int blockSize) {
        return sum(Images{gx, gy}, x, y, blockSize, gx.width, gx.height);
    }
};

// The responses of the structure tensor (xx, xy, yy): the smaller
// eigenvalue, Harris' det - k trace^2 and det / (trace + 1e-9).
ZORV_HD ZORV_INLINE float kltResponse(float xx, float xy, float yy) {
    const float d = yy - xx;
    return ((xx + yy) - zorv::dm::sqrt(d * d + 4.0f * xy * xy)) * 0.5f;
}
ZORV_HD ZORV_INLINE float harrisResponse(float xx, float xy, float yy, float k) {
    const float det = xx * yy - xy * xy;
    const float trace = xx + yy;
    return det - k * trace * trace;
}
ZORV_HD ZORV_INLINE float olvaneResponse(float xx, float xy, float yy) {
    const float det = xx * yy - xy * xy;
    const float trace = xx + yy;
    return det / (trace + 1e-9f);
}

// The smaller eigenvalue of the structure tensor.
struct kernel_klt {
    float* eigenValues;
    Zorv32s width, eigenPitch, height, blockSize;
    FloatView textureX, textureY;

    ZORV_PIXEL_KERNEL;   // the region's width x height, one thread per pixel
    ZORV_HD ZORV_INLINE void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const StructureTensor s = StructureTensor::at(textureX, textureY, x, y, blockSize);
        eigenValues[static_cast<long long>(y) * eigenPitch + x] = kltResponse(s.xx, s.xy, s.yy);
    }
};

// Harris: det - k trace^2, or (useOlvane) det / (trace + 1e-9).
struct kernel_harris {
    float* eigenValues;
    Zorv32s width, eigenPitch, height;
    int blockSize;
    Zorv32f k;
    bool useOlvane;
    FloatView textureX, textureY;

    ZORV_PIXEL_KERNEL;   // the region's width x height, one thread per pixel
    ZORV_HD ZORV_INLINE void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const StructureTensor s = StructureTensor::at(textureX, textureY, x, y, blockSize);
        eigenValues[static_cast<long long>(y) * eigenPitch + x] =
            useOlvane ? olvaneResponse(s.xx, s.xy, s.yy) : harrisResponse(s.xx, s.xy, s.yy, k);
    }
};

// The best response of cell (cx, cy): the window of windowSize x
// windowSize pixels around the cell's centre scanned column by column, a
// strictly greater value replacing the best (starting from 0 at the
// centre), written to the cell's slot.  Cells whose centre lies outside the
// region keep their zeroed slot.  response(x, y) reads the response of a
// region pixel, 0 outside the region.
template <typename Response>
ZORV_HD ZORV_INLINE void selectCell(const Response& response, FeaturePoint* goodFeatures, int cx, int cy,
                                    Zorv32s roiWidth, Zorv32s roiHeight, int roiX, int roiY, Zorv32s windowSize) {
    const int cellsX = cellCount(roiWidth, windowSize), cellsY = cellCount(roiHeight, windowSize);
    if (cx >= cellsX || cy >= cellsY) return;
    const int half = windowSize / 2;
    const int px = cx * windowSize + half, py = cy * windowSize + half;
    if (px >= roiWidth || py >= roiHeight) return;
    int bestX = px, bestY = py;
    float best = 0.0f;
    for (int dx = -half; dx <= half; ++dx) {
        for (int dy = -half; dy <= half; ++dy) {
            const float v = response(px + dx, py + dy);
            if (v > best) {
                best = v;
                bestX = px + dx;
                bestY = py + dy;
            }
        }
    }
    FeaturePoint& out = goodFeatures[static_cast<long long>(cy) * cellsX + cx];
    out.x = static_cast<float>(static_cast<long long>(roiX) + bestX);
    out.y = static_cast<float>(static_cast<long long>(roiY) + bestY);
    out.val = best;
}

// The best response of each cell, read from the response image.
struct kernel_selectGood {
    FeaturePoint* goodFeatures;
    Zorv32s roiWidth, eigenPitch, roiHeight;
    int roiX, roiY;
    Zorv32s windowSize;
    FloatView textureEig;

    struct Eig {
        const FloatView& v;
        ZORV_HD ZORV_INLINE float operator()(int x, int y) const { return v.fetch(x, y); }
    };
    ZORV_HD void operator()(const ZorvThread& t) const {
        selectCell(Eig{textureEig}, goodFeatures, t.x(), t.y(), roiWidth, roiHeight, roiX, roiY, windowSize);
    }
};

#if defined(ZORV_BACKEND_CPU)
// The CPU backend's candidate step in one launch, one thread per cell
// (cornerCells_cpu.h): gradients, window sums, responses and the cell scan
// straight from the source, with no gradient or response image.  Its
// threads compute what the three generic passes leave in each slot: the
// response of a region pixel from the central differences of the source,
// and the scan of kernel_selectGood.
struct kernel_cornerCells {
    FeaturePoint* goodFeatures;
    const std::uint8_t* src;
    int srcWidth, srcHeight;
    long long srcPitch;   // bytes
    int roiX, roiY;
    Zorv32s roiWidth, roiHeight, blockSize, windowSize;
    bool useHarris, useOlvane;
    Zorv32f k;
    // The grid: one row of threads per row of cells, and as many threads in
    // a row as a band of cells has pixels (7 region rows), so that the
    // launcher weighs a row by its work; threads past the cells do nothing.
    int width, height;

    ZORV_INLINE static float klt(float xx, float xy, float yy) { return kltResponse(xx, xy, yy); }
    ZORV_INLINE static float harris(float xx, float xy, float yy, float k) { return harrisResponse(xx, xy, yy, k); }
    ZORV_INLINE static float olvane(float xx, float xy, float yy) { return olvaneResponse(xx, xy, yy); }

    struct SourceGradients {
        const kernel_cornerCells& c;
        ImageView image;
        ZORV_INLINE void operator()(int x, int y, float* a, float* b) const {
            derivativeKernel::differences(image, c.roiX, c.roiY, x, y, a, b);
        }
    };
    struct Responses {
        const kernel_cornerCells& c;
        ZORV_INLINE float operator()(int x, int y) const {
            if (x < 0 || y < 0 || x >= c.roiWidth || y >= c.roiHeight) return 0.0f;   // border addressing
            const ImageView image{c.src, c.srcWidth, c.srcHeight, static_cast<std::size_t>(c.srcPitch)};
            const StructureTensor s =
                StructureTensor::sum(SourceGradients{c, image}, x, y, c.blockSize, c.roiWidth, c.roiHeight);
            if (!c.useHarris) return kltResponse(s.xx, s.xy, s.yy);
            return c.useOlvane ? olvaneResponse(s.xx, s.xy, s.yy) : harrisResponse(s.xx, s.xy, s.yy, c.k);
        }
    };
    void operator()(const ZorvThread& t) const {
        selectCell(Responses{*this}, goodFeatures, t.x(), t.y(), roiWidth, roiHeight, roiX, roiY, windowSize);
    }
    // The slot of cell (cx, cy), its centre inside the region.
    ZORV_INLINE void store(int cx, int cy, int bestX, int bestY, float best) const {
        FeaturePoint& out = goodFeatures[static_cast<long long>(cy) * cellCount(roiWidth, windowSize) + cx];
        out.x = static_cast<float>(static_cast<long long>(roiX) + bestX);
        out.y = static_cast<float>(static_cast<long long>(roiY) + bestY);
        out.val = best;
    }
    ZORV_INLINE void cpuRows(int y0, int y1) const { zorv::cvcpu::cornerCellRows(*this, y0, y1); }
};
#endif

// ---------------------------------------------------------------- host steps

namespace {

// textureImage: the source as the gradient kernel reads it.
ZorvStatus _calculateGradients(float* gradX, float* gradY, Zorv32u roiWidth, Zorv32u gradPitch, Zorv32u roiHeight,
                               int roiX, int roiY, const ImageView& textureImage, zorvStream_t stream) {
    const dim3 block(16, 16);
    const derivativeKernel k{gradX,
                             gradY,
                             static_cast<Zorv32s>(roiWidth),
                             static_cast<Zorv32s>(gradPitch / sizeof(float)),
                             static_cast<Zorv32s>(roiHeight),
                             roiX,
                             roiY,
                             textureImage};
    return __zorvLaunch(__zorvGetGrid(static_cast<int>(roiWidth), static_cast<int>(roiHeight), block), block, stream,
                        k);
}

// Gradients, then the response map.  windowSize is not used.  A gradient
// image that cannot be created, or a refused launch, is reported: the
// response map would otherwise be left unwritten.
ZorvStatus _getFeatures(float* eigenValues, Zorv32s roiWidth, Zorv32s eigenPitch, Zorv32s roiHeight,
                        Zorv32s windowSize, Zorv32s blockSize, int roiX, int roiY, bool useHarris, Zorv32f k,
                        bool useOlvane, const ImageView& textureImage, zorvStream_t stream) {
    (void)windowSize;
    ZorvImage gradX_i(roiWidth, roiHeight, 32, 1);
    ZorvImage gradY_i(roiWidth, roiHeight, 32, 1);
    if (!gradX_i.isInitialized() || !gradY_i.isInitialized() || gradX_i.pitch() != gradY_i.pitch())
        return ZORV_MEM_ALLOC_ERR;
    const Zorv32s gradPitch = gradX_i.pitch();
    const ZorvStatus g = _calculateGradients(gradX_i.ptr<float>(), gradY_i.ptr<float>(), roiWidth, gradPitch,
                                             roiHeight, roiX, roiY, textureImage, stream);
    if (g != ZORV_SUCCESS) return g;

    const FloatView textureX = borderView(gradX_i.ptr<float>(), roiWidth, roiHeight, gradPitch);
    const FloatView textureY = borderView(gradY_i.ptr<float>(), roiWidth, roiHeight, gradPitch);
    const dim3 block(16, 16);
    const dim3 grid = __zorvGetGrid(roiWidth, roiHeight, block);
    const Zorv32s pitch = eigenPitch / static_cast<Zorv32s>(sizeof(float));
    ZorvStatus launched;
    if (useHarris) {
        launched = __zorvLaunch(grid, block, stream,
                                kernel_harris{eigenValues, roiWidth, pitch, roiHeight, blockSize, k, useOlvane,
                                              textureX, textureY});
    } else {
        launched = __zorvLaunch(grid, block, stream,
                                kernel_klt{eigenValues, roiWidth, pitch, roiHeight, blockSize, textureX, textureY});
    }
    // The gradient images are freed here; a device free waits for the
    // queued launches that read them.
    return launched;
}

ZorvStatus _selectGoodFeatures(float* eigenValues, FeaturePoint* goodFeatures, Zorv32s roiWidth, Zorv32s eigenPitch,
                               Zorv32s roiHeight, Zorv32s windowSize, int roiX, int roiY, zorvStream_t stream) {
    const FloatView textureEig = borderView(eigenValues, roiWidth, roiHeight, eigenPitch);
    const int cellsX = cellCount(roiWidth, windowSize), cellsY = cellCount(roiHeight, windowSize);
    const dim3 block(16, 16);
    return __zorvLaunch(__zorvGetGrid(cellsX, cellsY, block), block, stream,
                        kernel_selectGood{goodFeatures, roiWidth, eigenPitch / static_cast<Zorv32s>(sizeof(float)),
                                          roiHeight, roiX, roiY, windowSize, textureEig});
}

}  // namespace

namespace {

// Chebyshev test: both coordinates within offset - 1 of each other.  A
// non-positive offset has a negative tolerance and so suppresses nothing; it
// is answered before offset - 1 is formed, which cannot then wrap.
inline bool inRange(Zorv32f featureX, Zorv32f featureY, Zorv32f candidateX, Zorv32f candidateY, Zorv32s offset) {
    if (offset <= 0) return false;
    const float tol = static_cast<float>(offset - 1);
    const float dx = featureX - candidateX, dy = featureY - candidateY;
    return (dx < 0 ? -dx : dx) <= tol && (dy < 0 ? -dy : dy) <= tol;
}

}  // namespace

bool IsInRange(Zorv32f featureX, Zorv32f featureY, Zorv32f candidateX, Zorv32f candidateY, Zorv32s offset) {
    return inRange(featureX, featureY, candidateX, candidateY, offset);
}

namespace {
// Sort order of the candidates: strongest response first.
struct Descending {
    bool operator()(const FeaturePoint& lhs, const FeaturePoint& rhs) const { return lhs.val > rhs.val; }
};
}  // namespace

namespace {
// Thrust's stable sort of the candidates, strongest first.  Every
// candidate's response is +0 or above 0 (the cell scan starts from +0 and
// takes only greater values; unused slots are zeroed), so the responses as
// keys sorted by thrust::greater, which Thrust runs as a stable radix sort,
// give the very order of the comparison sort; a list with a NaN or a
// negative response (none arises) takes the comparison sort itself.
void sortDescending(FeaturePoint* list, long long n) {
    std::vector<float> keys(static_cast<std::size_t>(n));
    std::vector<Zorv32s> order(static_cast<std::size_t>(n));
    bool plain = true;
    for (long long i = 0; i < n; ++i) {
        const float v = list[i].val;
        plain = plain && !std::signbit(v) && !std::isnan(v);
        keys[static_cast<std::size_t>(i)] = v;
        order[static_cast<std::size_t>(i)] = static_cast<Zorv32s>(i);
    }
    if (!plain) {
        thrust::stable_sort(thrust::seq, list, list + n, Descending{});
        return;
    }
    thrust::stable_sort_by_key(thrust::seq, keys.begin(), keys.end(), order.begin(), thrust::greater<float>());
    std::vector<FeaturePoint> sorted(static_cast<std::size_t>(n));
    for (long long i = 0; i < n; ++i) sorted[static_cast<std::size_t>(i)] = list[order[static_cast<std::size_t>(i)]];
    std::copy(sorted.begin(), sorted.end(), list);
}
}  // namespace

// The sort order as a function (the sort itself uses Descending, the same
// test inlined).
bool _ZorvPointValueDescend(const ZorvPointValue2D<float, float>& lhs, const ZorvPointValue2D<float, float>& rhs) {
    return Descending{}(lhs, rhs);
}

namespace {

// Accepted points binned in square cells of at least the range test's
// tolerance plus 2, so that every accepted point the test can find near a
// candidate lies in the candidate's cell or one of its 8 neighbours: the
// test's float difference is within half a unit of the exact one for
// coordinates below 2^22, and the cell index is a floor of the exact
// coordinate over the cell side.  The binning serves lists whose
// coordinates are all finite and below 2^22 in magnitude (image and region
// coordinates); any other list is thinned by scanning every accepted point.
class AcceptedGrid {
public:
    bool init(const FeaturePoint* list, Zorv32s n, float tol) {
        constexpr double kLimit = 4194304.0;   // 2^22
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        for (Zorv32s i = 0; i < n; ++i) {
            const double x = list[i].x, y = list[i].y;
            if (!(x > -kLimit && x < kLimit && y > -kLimit && y < kLimit)) return false;   // NaN too
            if (i == 0 || x < x0) x0 = x;
            if (i == 0 || y < y0) y0 = y;
            if (i == 0 || x > x1) x1 = x;
            if (i == 0 || y > y1) y1 = y;
        }
        _x0 = x0;
        _y0 = y0;
        // At least tol + 2; larger where the list is sparse, so that there
        // are no more cells than about four per point.
        const double spanX = x1 - x0 + 1.0, spanY = y1 - y0 + 1.0;
        _cell = static_cast<double>(tol) + 2.0;
        const double cap = 4.0 * n + 64.0;
        if ((spanX / _cell + 1.0) * (spanY / _cell + 1.0) > cap) {
            const double byArea = std::sqrt(spanX * spanY / cap) + 1.0;
            if (byArea > _cell) _cell = byArea;
        }
        while ((std::floor(spanX / _cell) + 1.0) * (std::floor(spanY / _cell) + 1.0) > cap) _cell *= 2.0;
        _cols = static_cast<int>(std::floor(spanX / _cell)) + 1;
        _rows = static_cast<int>(std::floor(spanY / _cell)) + 1;
        _head.assign(static_cast<std::size_t>(_cols) * _rows, -1);
        _next.assign(static_cast<std::size_t>(n), -1);
        return true;
    }

    void insert(const FeaturePoint& p, Zorv32s index) {
        int& h = _head[cellIndex(column(p.x), row(p.y))];
        _next[static_cast<std::size_t>(index)] = h;
        h = index;
    }

    // Whether an accepted point lies within the test's reach of c.
    bool near(const FeaturePoint& c, const FeaturePoint* accepted, Zorv32s offset) const {
        const int cx = column(c.x), cy = row(c.y);
        for (int y = cy > 0 ? cy - 1 : 0; y <= cy + 1 && y < _rows; ++y)
            for (int x = cx > 0 ? cx - 1 : 0; x <= cx + 1 && x < _cols; ++x)
                for (int j = _head[cellIndex(x, y)]; j >= 0; j = _next[static_cast<std::size_t>(j)])
                    if (inRange(accepted[j].x, accepted[j].y, c.x, c.y, offset)) return true;
        return false;
    }

private:
    int column(float x) const { return clampTo(std::floor((static_cast<double>(x) - _x0) / _cell), _cols); }
    int row(float y) const { return clampTo(std::floor((static_cast<double>(y) - _y0) / _cell), _rows); }
    static int clampTo(double v, int n) { return v < 0 ? 0 : (v >= n ? n - 1 : static_cast<int>(v)); }
    std::size_t cellIndex(int x, int y) const { return static_cast<std::size_t>(y) * _cols + x; }

    double _x0 = 0, _y0 = 0, _cell = 1;
    int _cols = 0, _rows = 0;
    std::vector<int> _head, _next;
};

// The thinning of a sorted list of n points into `accepted` (room for n): a
// point joins when it reaches the quality threshold and no accepted point
// lies within minimumDistance - 1 of it in both coordinates; the first point
// always joins.  Each point's fate depends only on the points accepted
// before it, so stopping once `wanted` points are accepted gives the same
// first points as thinning the whole list.  Returns the number accepted.
Zorv32s thinSorted(const FeaturePoint* list, Zorv32s n, Zorv32s minimumDistance, Zorv32f quality, Zorv32s wanted,
                   FeaturePoint* accepted) {
    if (n <= 0 || wanted <= 0) return 0;
    const float thresh = quality * list[0].val;
    Zorv32s count = 0;
    accepted[count++] = list[0];
    AcceptedGrid grid;
    // A distance of 0 or less suppresses nothing; otherwise the grid, when
    // the list's coordinates allow it.
    const bool spaced = minimumDistance > 0;
    const bool binned = spaced && grid.init(list, n, static_cast<float>(minimumDistance - 1));
    if (binned) grid.insert(list[0], 0);
    for (Zorv32s i = 1; i < n && count < wanted; ++i) {
        const FeaturePoint& c = list[i];
        if (!(c.val >= thresh)) continue;   // below the threshold, or NaN
        bool near = false;
        if (binned) {
            near = grid.near(c, accepted, minimumDistance);
        } else if (spaced) {
            for (Zorv32s j = 0; j < count && !near; ++j)
                near = inRange(accepted[j].x, accepted[j].y, c.x, c.y, minimumDistance);
        }
        if (near) continue;
        if (binned) grid.insert(c, count);
        accepted[count++] = c;
    }
    return count;
}

// Thins the list in place, at most `wanted` points: the accepted points go
// to the front; the count becomes the number accepted when that is fewer.
void thinInPlace(FeaturePoint* list, Zorv32s* count, Zorv32s minimumDistance, Zorv32f quality, Zorv32s wanted) {
    const Zorv32s n = *count;
    if (n <= 0) {
        *count = 0;
        return;
    }
    std::vector<FeaturePoint> accepted(static_cast<std::size_t>(n));
    const Zorv32s kept = thinSorted(list, n, minimumDistance, quality, wanted, accepted.data());
    if (kept < *count) *count = kept;
    for (Zorv32s i = 0; i < kept; ++i) list[i] = accepted[static_cast<std::size_t>(i)];
}

}  // namespace

// Thins the sorted array in place: a point joins when it reaches the
// quality threshold and no accepted point lies within minimumDistance - 1 in
// both coordinates.  The first point is always accepted.
ZorvStatus _selectBestFeatures(ZorvPointValue2D<float, float>* host_featurelist, Zorv32s minimumDistance,
                               Zorv32s* count, Zorv32f quality) {
    if (!count || (*count > 0 && !host_featurelist)) return ZORV_NULL_POINTER_ERROR;
    thinInPlace(host_featurelist, count, minimumDistance, quality, *count);
    return ZORV_SUCCESS;
}

ZorvStatus zorv_goodFeaturesToTrack(Zorv8u* pSrc, Zorv32s srcWidth, Zorv32s srcPitch, Zorv32s srcHeight, ZorvRect roi,
                                    ZorvPointValue2D<float, float>*& host_featureList, Zorv32s* featureCount,
                                    ZorvFeaturesAlgorithm algo, Zorv32f quality, Zorv32s minimumDistance,
                                    Zorv32s blockSize, Zorv32f k, zorvStream_t stream) {
    using zorv::rt::Error;
    if (!pSrc || !featureCount) return ZORV_NULL_POINTER_ERROR;
    if (srcWidth < 1 || srcHeight < 1 || srcPitch < srcWidth) return ZORV_SIZE_ERROR;
    const bool useHarris = algo == ZORV_FEATURES_HARRIS || algo == ZORV_FEATURES_HARRIS_OLVANE;
    const bool useOlvane = algo == ZORV_FEATURES_HARRIS_OLVANE;
    // A quality (or a Harris k) that is not finite selects nothing sensible,
    // and a negative block size names no window: refused before any work.
    if (!std::isfinite(quality) || (useHarris && !useOlvane && !std::isfinite(k)) || blockSize < 0)
        return ZORV_INVALID_ARG_ERROR;
    if (*featureCount < 0) *featureCount = 0;

    // A region without cells has no candidates: an empty result.
    if (roi.width <= 0 || roi.height <= 0) {
        host_featureList = new FeaturePoint[0];
        *featureCount = 0;
        return ZORV_SUCCESS;
    }
    const int cellsX = cellCount(roi.width, kCellSize), cellsY = cellCount(roi.height, kCellSize);
    const long long cells = static_cast<long long>(cellsX) * cellsY;
    const std::size_t bytes = static_cast<std::size_t>(cells) * sizeof(FeaturePoint);

    const ImageView textureImage{pSrc, srcWidth, srcHeight, static_cast<std::size_t>(srcPitch)};

#if defined(ZORV_BACKEND_CPU)
    // The CPU backend forms the candidates in one pass from the source
    // (cornerCells_cpu.h) where its integer window sums are exact.
    const bool onePass = zorv::rt::cpu::specialisedKernels() && blockSize / 2 <= zorv::cvcpu::kCornerMaxHalf;
#else
    const bool onePass = false;
#endif
    ZorvImage eigenImage;
    if (!onePass) {
        eigenImage.create(roi.width, roi.height, 32, 1);
        if (!eigenImage.isInitialized()) return ZORV_MEM_ALLOC_ERR;
    }
    const Zorv32s eigenPitch = eigenImage.pitch();

    ZorvDeviceBuffer dev_featurelist;
    if (!dev_featurelist.alloc(bytes)) return ZORV_MEM_ALLOC_ERR;
    if (zorv::rt::memsetAsync(dev_featurelist.get(), 0, bytes, stream) != Error::Success) return ZORV_MEMSET_ERR;

    if (onePass) {
#if defined(ZORV_BACKEND_CPU)
        const kernel_cornerCells cells{dev_featurelist.as<FeaturePoint>(),
                                       pSrc,
                                       srcWidth,
                                       srcHeight,
                                       srcPitch,
                                       roi.x,
                                       roi.y,
                                       roi.width,
                                       roi.height,
                                       blockSize,
                                       kCellSize,
                                       useHarris,
                                       useOlvane,
                                       k,
                                       static_cast<int>(std::min<long long>(1LL * kCellSize * roi.width, INT_MAX)),
                                       cellsY};
        const dim3 block(16, 16);
        if (__zorvLaunch(__zorvGetGrid(cells.width, cellsY, block), block, stream, cells) != ZORV_SUCCESS)
            return ZORV_INTERNAL_FUNCTION_CALL_ERROR;
#endif
    } else {
        const ZorvStatus responded = _getFeatures(eigenImage.ptr<float>(), roi.width, eigenPitch, roi.height,
                                                  kCellSize, blockSize, roi.x, roi.y, useHarris, k, useOlvane,
                                                  textureImage, stream);
        if (responded != ZORV_SUCCESS) return ZORV_INTERNAL_FUNCTION_CALL_ERROR;

        if (_selectGoodFeatures(eigenImage.ptr<float>(), dev_featurelist.as<FeaturePoint>(), roi.width, eigenPitch,
                                roi.height, kCellSize, roi.x, roi.y, stream) != ZORV_SUCCESS)
            return ZORV_INTERNAL_FUNCTION_CALL_ERROR;
    }

    FeaturePoint* list = new FeaturePoint[static_cast<std::size_t>(cells)];
    host_featureList = list;
    if (zorv::rt::memcpyAsync(list, dev_featurelist.get(), bytes, zorv::rt::CopyKind::DeviceToHost, stream) !=
            Error::Success ||
        zorv::rt::streamSynchronize(stream) != Error::Success)
        return ZORV_MEMCPY_D2H_ERROR;

    sortDescending(list, cells);

    // Only the first *featureCount accepted points are delivered: the
    // thinning stops there.
    Zorv32s count = static_cast<Zorv32s>(cells);
    thinInPlace(list, &count, minimumDistance, quality, *featureCount);
    if (count < *featureCount) *featureCount = count;

    if (!dev_featurelist.free()) return ZORV_MEMFREE_ERR;
    return ZORV_SUCCESS;
}

namespace zorv {
namespace computerVision {

ZorvStatus goodFeaturesToTrack(const ZorvImage& src, const ZorvRect& roi, ZorvPointValue2D<float, float>*& output,
                               Zorv32s& maxFeatures, ZorvFeaturesCriteria criteria, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const zorvStream_t s = __zorvStream(stream);
    if (src.type() != ZORV_8UC1) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    return zorv_goodFeaturesToTrack(src.ptr<Zorv8u>(), src.width(), src.pitch(), src.height(), roi, output,
                                    &maxFeatures, criteria.algorithm, criteria.featureQuality,
                                    criteria.minimumDistance, criteria.blockSize, criteria.k, s);
}

}  // namespace computerVision
}  // namespace zorv
