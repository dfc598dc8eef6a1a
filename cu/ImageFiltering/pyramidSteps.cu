// The pyramids' fused steps on the CPU backend (pyramidSteps.h).
//
// Filter and halve: a destination row of the smaller level is the linear
// halving of two filtered rows of the larger one (whose pixels may also be
// copied into another image on the way); the filtered rows are formed by
// the convolution's row body (each result the filter's own: for 8-bit
// levels and a Gaussian, through the row body's separable route) into row
// buffers, and halved as the resize halves.  Enlarge and subtract: a row
// range of the enlarged smaller
// level is formed by the resize's row body into a buffer and subtracted
// from the larger level's rows in place, saturating at 0 as the 8-bit
// subtraction does.  Each kernel's thread computes its pixel with the
// generic code of the steps it replaces.
#include "pyramidSteps.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "zorvInternals.h"
#include "filterInternal.h"

#if defined(ZORV_BACKEND_CPU)
#include "filterRows_cpu.h"
#include "prims/resizeRows_cpu.h"
#include "prims/zorvPrimsGeometryKernels.h"
#endif

namespace zorv {
namespace filtering {

#if defined(ZORV_BACKEND_CPU)

namespace {

namespace geom = zorv::prims::geom;

constexpr int kMaxCoeffs = 512;

// Pixel (x, y) of the smaller level: the four filtered samples under it,
// (2x, 2y) to (2x + 1, 2y + 1) of the larger level, blended with the
// weights 0.5 of the halving.
template <typename T, int C, bool saturate>
struct kernel_filter_halve {
    TexView2D<T> tex;   // the larger level: 2 width x C samples by 2 height rows
    unsigned char* dst;
    long long dstPitch;   // bytes
    unsigned char* copy;  // where the larger level's pixels are also copied (null: nowhere)
    long long copyPitch;  // bytes
    int width, height;    // of the smaller level
    int fWidth, fHeight, anchorX, anchorY;
    float lo, hi;         // bounds of the filter's integer results
    float coeffs[kMaxCoeffs];
    // Four filtered samples a pixel, each several elements' work: small
    // levels still spread over the workers.
    static constexpr long cpuRowCost = 8;
    ZORV_PIXEL_KERNEL;
    ZORV_HD ZORV_INLINE void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        T p[2][2][C];
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
                convolvePixel<T, C, saturate>(tex, coeffs, 2 * width, 2 * height, fWidth, fHeight, anchorX, anchorY,
                                              2 * x + dx, 2 * y + dy, lo, hi, p[dy][dx]);
        if (copy)
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const T* in = tex.row(2 * y + dy) + static_cast<long long>(2 * x + dx) * C;
                    T* to = geom::pixelAt<T, C>(copy, copyPitch, 2 * x + dx, 2 * y + dy);
                    for (int c = 0; c < C; ++c) to[c] = in[c];
                }
        const float a = 0.5f, b = 0.5f;
        T* out = geom::pixelAt<T, C>(dst, dstPitch, x, y);
        for (int c = 0; c < C; ++c) {
            const float top = (1.f - a) * static_cast<float>(p[0][0][c]) + a * static_cast<float>(p[0][1][c]);
            const float bottom = (1.f - a) * static_cast<float>(p[1][0][c]) + a * static_cast<float>(p[1][1][c]);
            out[c] = geom::Store<T>::apply((1.f - b) * top + b * bottom);
        }
    }
    // The rows in stretches of columns of about kStripSamples samples (an
    // even number of pixels of the larger level), each stretch's rows from
    // its own ring of source rows: a whole row's ring would not stay in the
    // L1 cache.  Every sample is the same wherever the stretches fall.
    static constexpr int kStripSamples = 1024;
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        const int big = 2 * width;   // pixels of the larger level
        const int strips = std::max(1, (big * C + kStripSamples - 1) / kStripSamples);
        const int stripWidth = ((big + strips - 1) / strips + 1) / 2 * 2;
        std::vector<T> rows, v;
        const bool lanes = geom::halvesInLanes<T, C>();
        for (int xs = 0; xs < big; xs += stripWidth) {
            const int w = std::min(stripWidth, big - xs);   // even
            cpu::ConvolvedRows<T, C> conv;
            if (!conv.init(tex, w, coeffs, fWidth, fHeight, anchorX, anchorY, xs)) {
                ZorvThread t{};
                for (int y = y0; y < y1; ++y)
                    for (int x = xs / 2; x < (xs + w) / 2; ++x) {
                        t.gx = x;
                        t.gy = y;
                        (*this)(t);
                    }
                continue;
            }
            const std::size_t n = static_cast<std::size_t>(w) * C;
            rows.resize(2 * n);
            v.resize(n + geom::kSpare);
            if constexpr (saturate) conv.initSaturated(lo, hi);
            for (int y = y0; y < y1; ++y) {
                if constexpr (saturate) {
                    conv.rowPairSaturated(2 * y, rows.data(), rows.data() + n);
                } else {
                    const auto st = [](float s) { return static_cast<T>(s); };
                    conv.row(2 * y, rows.data(), st);
                    conv.row(2 * y + 1, rows.data() + n, st);
                }
                geom::halveRowWith<T, C>(rows.data(), rows.data() + n,
                                         geom::pixelAt<T, C>(dst, dstPitch, xs / 2, y), w / 2, v.data(), lanes);
                // The copy's rows from the source rows just read.
                if (copy)
                    for (int r = 2 * y; r < 2 * y + 2; ++r)
                        std::memcpy(geom::pixelAt<T, C>(copy, copyPitch, xs, r), tex.row(r) + static_cast<long long>(xs) * C,
                                    n * sizeof(T));
            }
        }
    }
};

// Pixel (x, y) of the larger level, exactly twice the smaller one in both
// directions, minus the linear enlargement of the smaller one at it,
// saturated at 0.
//
// The enlargement's positions are x / 2 - 1/4: pixel 2m blends source
// columns m - 1 and m with the weights 1/4 and 3/4, pixel 2m + 1 columns m
// and m + 1 with 3/4 and 1/4 (indices clamped), and rows likewise.  On
// 8-bit samples every product and sum of the blend is a multiple of 1/16
// below 256, held exactly in single precision, so the blend is S / 16 for
// the integer S = sum of the four samples times 1, 3, 3 or 9, and its
// rounding to nearest, halves to even, is integer arithmetic: the row body
// forms 4 x the horizontal blends of a source row as integers and rounds
// S / 16 with shifts.
template <int C>
struct kernel_up_subtract {
    geom::Source<Zorv8u, C> src;   // the smaller level
    unsigned char* dst;            // the larger level, read and written
    long long dstPitch;
    int width, height;             // of the larger level
    int srcW, srcH;
    double scaleX, scaleY;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        Zorv8u up[C];
        geom::sampleLinear(src, src.x0 + (x + 0.5) * scaleX - 0.5, src.y0 + (y + 0.5) * scaleY - 0.5, up);
        Zorv8u* out = geom::pixelAt<Zorv8u, C>(dst, dstPitch, x, y);
        for (int c = 0; c < C; ++c) {
            const int r = out[c] - up[c];
            out[c] = static_cast<Zorv8u>(r < 0 ? 0 : r);
        }
    }
    // 4 x the horizontal blends of source row r: even[i] for pixel 2m,
    // odd[i] for pixel 2m + 1, i = m C + c.
    ZORV_INLINE void blends(int r, std::uint16_t* __restrict even, std::uint16_t* __restrict odd) const {
        const Zorv8u* __restrict s = src.row(r);
        const int n = srcW * C;
        for (int i = 0; i < C; ++i) even[i] = static_cast<std::uint16_t>(4 * s[i]);
        for (int i = C; i < n; ++i) even[i] = static_cast<std::uint16_t>(s[i - C] + 3 * s[i]);
        for (int i = 0; i < n - C; ++i) odd[i] = static_cast<std::uint16_t>(3 * s[i] + s[i + C]);
        for (int i = n - C; i < n; ++i) odd[i] = static_cast<std::uint16_t>(4 * s[i]);
    }
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        const int n = srcW * C;
        std::vector<std::uint16_t> sums(4 * static_cast<std::size_t>(n));
        std::uint16_t* e0 = sums.data();
        std::uint16_t* o0 = e0 + n;
        std::uint16_t* e1 = o0 + n;
        std::uint16_t* o1 = e1 + n;
        // The enlarged row's even and odd pixels (one spare sample each for
        // the interleave's wider moves), and the enlarged row.
        std::vector<Zorv8u> halves(2 * static_cast<std::size_t>(n) + 2), up(2 * static_cast<std::size_t>(n));
        Zorv8u* __restrict ue = halves.data();
        Zorv8u* __restrict uo = ue + n + 1;
        const auto rounded = [](int s16) {
            return static_cast<Zorv8u>((s16 >> 4) + ((s16 & 15) + ((s16 >> 4) & 1) > 8));
        };
        for (int y = y0; y < y1; ++y) {
            // Row y blends rows j and j + 1 (clamped), the upper one with
            // weight 1/4 for even y and 3/4 for odd y.
            const int j = (y - 1) >> 1;
            const int upper = (y & 1) ? 3 : 1, lower = 4 - upper;
            blends(src.cy(j), e0, o0);
            blends(src.cy(j + 1), e1, o1);
            for (int i = 0; i < n; ++i) ue[i] = rounded(upper * e0[i] + lower * e1[i]);
            for (int i = 0; i < n; ++i) uo[i] = rounded(upper * o0[i] + lower * o1[i]);
            Zorv8u* __restrict u = up.data();
            if constexpr (C == 1) {
                for (int m = 0; m < srcW; ++m) {
                    u[2 * m] = ue[m];
                    u[2 * m + 1] = uo[m];
                }
            } else {
                // Pixel moves of four samples, each overwriting the spare
                // sample of the one before; the last pixel exactly.
                for (int m = 0; m + 1 < srcW; ++m) {
                    std::memcpy(u + 2 * C * m, ue + C * m, C + 1);
                    std::memcpy(u + 2 * C * m + C, uo + C * m, C + 1);
                }
                std::memcpy(u + 2 * C * (srcW - 1), ue + C * (srcW - 1), C);
                std::memcpy(u + 2 * C * (srcW - 1) + C, uo + C * (srcW - 1), C);
            }
            Zorv8u* __restrict out = geom::pixelAt<Zorv8u, C>(dst, dstPitch, 0, y);
            for (int k = 0; k < 2 * n; ++k) {
                const int d = out[k] - u[k];
                out[k] = static_cast<Zorv8u>(d < 0 ? 0 : d);
            }
        }
    }
};

bool sameShape(const ZorvImage& a, const ZorvImage& b) { return a.type() == b.type(); }

template <typename T, int C, bool saturate>
ZorvStatus filterHalve(const ZorvImage& larger, ZorvImage& smaller, ZorvImage* copy, const ZorvFilter& filter,
                       bool* taken) {
    kernel_filter_halve<T, C, saturate> k{};
    *taken = bindView(k.tex, larger.ptr(), static_cast<long long>(larger.width()) * C, larger.height(),
                      larger.pitch());
    if (!*taken) return ZORV_SUCCESS;
    k.dst = smaller.ptr<unsigned char>();
    k.dstPitch = smaller.pitch();
    k.copy = copy ? copy->ptr<unsigned char>() : nullptr;
    k.copyPitch = copy ? copy->pitch() : 0;
    k.width = smaller.width();
    k.height = smaller.height();
    k.fWidth = filter.width();
    k.fHeight = filter.height();
    k.anchorX = filter.anchor().x;
    k.anchorY = filter.anchor().y;
    const int maxVal = saturate ? maxForDataBits(larger.dataBits()) : 0;
    k.lo = static_cast<float>(static_cast<T>(0));
    k.hi = static_cast<float>(static_cast<T>(maxVal));
    std::memcpy(k.coeffs, filter.coeffs(), static_cast<std::size_t>(k.fWidth) * k.fHeight * sizeof(float));
    const dim3 block(16, 16);
    return __zorvLaunch(__zorvGetGrid(k.width, k.height, block), block, __zorvStream(ZorvStream(false)), k);
}

template <int C>
ZorvStatus upSubtract(ZorvImage& larger, const ZorvImage& smaller) {
    kernel_up_subtract<C> k{};
    k.src = geom::Source<Zorv8u, C>{smaller.ptr<unsigned char>(), smaller.pitch(), 0, 0, smaller.width() - 1,
                                     smaller.height() - 1};
    k.dst = larger.ptr<unsigned char>();
    k.dstPitch = larger.pitch();
    k.width = larger.width();
    k.height = larger.height();
    k.srcW = smaller.width();
    k.srcH = smaller.height();
    k.scaleX = static_cast<double>(k.srcW) / k.width;
    k.scaleY = static_cast<double>(k.srcH) / k.height;
    const dim3 block(16, 16);
    return __zorvLaunch(__zorvGetGrid(k.width, k.height, block), block, __zorvStream(ZorvStream(false)), k);
}

// The fused step, with larger's pixels also copied into *copy (null: no
// copy).
bool filterHalveStep(const ZorvImage& larger, ZorvImage& smaller, ZorvImage* copy, const ZorvFilter& filter,
                     ZorvInterpolationType interpolation, ZorvStatus* status) {
    if (!zorv::rt::cpu::specialisedKernels() || interpolation != ZORV_INTER_LINEAR) return false;
    if (!larger.isInitialized() || !smaller.isInitialized() || !sameShape(larger, smaller)) return false;
    if (static_cast<long long>(larger.width()) != 2LL * smaller.width() ||
        static_cast<long long>(larger.height()) != 2LL * smaller.height())
        return false;
    if (!filter.coeffs() || filter.width() < 1 || filter.height() < 1 ||
        static_cast<long long>(filter.width()) * filter.height() > kMaxCoeffs)
        return false;
    bool taken = false;
    ZorvStatus st = ZORV_SUCCESS;
    switch (larger.type()) {
        case ZORV_8UC1: st = filterHalve<Zorv8u, 1, true>(larger, smaller, copy, filter, &taken); break;
        case ZORV_8UC3: st = filterHalve<Zorv8u, 3, true>(larger, smaller, copy, filter, &taken); break;
        case ZORV_16UC1: st = filterHalve<Zorv16u, 1, true>(larger, smaller, copy, filter, &taken); break;
        case ZORV_16UC3: st = filterHalve<Zorv16u, 3, true>(larger, smaller, copy, filter, &taken); break;
        case ZORV_32FC1: st = filterHalve<Zorv32f, 1, false>(larger, smaller, copy, filter, &taken); break;
        case ZORV_32FC3: st = filterHalve<Zorv32f, 3, false>(larger, smaller, copy, filter, &taken); break;
        default: return false;
    }
    if (taken) *status = st;
    return taken;
}

// Whether the byte ranges of two images' buffers meet.
bool buffersMeet(const ZorvImage& a, const ZorvImage& b) {
    const auto lo = [](const ZorvImage& i) { return reinterpret_cast<std::uintptr_t>(i.ptr()); };
    const auto hi = [&lo](const ZorvImage& i) {
        return lo(i) + static_cast<std::uintptr_t>(i.pitch()) * static_cast<std::uintptr_t>(i.height());
    };
    return lo(a) < hi(b) && lo(b) < hi(a);
}

}  // namespace

bool pyramidFilterHalve(const ZorvImage& larger, ZorvImage& smaller, const ZorvFilter& filter,
                        ZorvInterpolationType interpolation, ZorvStatus* status) {
    return filterHalveStep(larger, smaller, nullptr, filter, interpolation, status);
}

bool pyramidCopyFilterHalve(const ZorvImage& src, ZorvImage& copy, ZorvImage& smaller, const ZorvFilter& filter,
                            ZorvInterpolationType interpolation, ZorvStatus* status) {
    if (!src.isInitialized() || !copy.isInitialized() || !smaller.isInitialized()) return false;
    if (copy.width() != src.width() || copy.height() != src.height() || copy.type() != src.type()) return false;
    if (buffersMeet(copy, src) || buffersMeet(copy, smaller)) return false;
    return filterHalveStep(src, smaller, &copy, filter, interpolation, status);
}

bool pyramidLaplacianStep(ZorvImage& larger, ZorvImage& smaller, const ZorvFilter& filter,
                          ZorvInterpolationType interpolation, ZorvStatus* status) {
    const ZorvType type = larger.type();
    if (type != ZORV_8UC1 && type != ZORV_8UC3) return false;
    // The subtraction takes images of one pitch only: a larger level whose
    // pitch differs from the temporary's is left as it is by the documented
    // steps, which then run.
    const std::size_t row = static_cast<std::size_t>(larger.width()) * larger.channels();
    if (static_cast<std::size_t>(larger.pitch()) != zorv::rt::cpu::allocationPitch(row)) return false;
    ZorvStatus reduced = ZORV_SUCCESS;
    if (!pyramidFilterHalve(larger, smaller, filter, interpolation, &reduced)) return false;
    // smaller is half of larger, both allocated, of one 8-bit type.
    const ZorvStatus subtracted = type == ZORV_8UC1 ? upSubtract<1>(larger, smaller) : upSubtract<3>(larger, smaller);
    *status = reduced != ZORV_SUCCESS ? reduced : subtracted;
    return true;
}

#else

bool pyramidFilterHalve(const ZorvImage&, ZorvImage&, const ZorvFilter&, ZorvInterpolationType, ZorvStatus*) {
    return false;
}
bool pyramidCopyFilterHalve(const ZorvImage&, ZorvImage&, ZorvImage&, const ZorvFilter&, ZorvInterpolationType,
                            ZorvStatus*) {
    return false;
}
bool pyramidLaplacianStep(ZorvImage&, ZorvImage&, const ZorvFilter&, ZorvInterpolationType, ZorvStatus*) {
    return false;
}

#endif

}  // namespace filtering
}  // namespace zorv
