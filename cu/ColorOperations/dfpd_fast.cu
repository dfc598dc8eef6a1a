// Directional demosaicing (directional filtering with a posteriori
// decision) of the four plain Bayer patterns, 8 and 16 bits.
//
// Pass 1 stores the raw sample in all three channels and, at red and blue
// sites, the green estimate of the direction (row or column) whose colour
// differences vary less, recording the choice in a per-pixel map.  Pass 2
// fills red and blue at green sites from the colour differences of their
// neighbours, pass 3 the missing colour at red and blue sites along the
// recorded direction.  Output channels: 0 blue, 1 green, 2 red.
//
// The mosaic is read through a sampling view made by each call with the
// border rule (reads outside the image give 0); nothing about the reads
// outlives a call.
#include <type_traits>

#include "colorInternal.h"
#include "dfpdPattern.h"
#include "dfpdRows_cpu.h"
#include "zorvInternals.h"
#include "zorvco.h"

namespace {

using zorv::rt::AddressMode;
using zorv::rt::TexView2D;

}  // namespace

#if !defined(__CUDACC__)
std::atomic<int>& zorv::color::cpu::dfpdForm() {
    static std::atomic<int> form{zorv::color::cpu::kDfpdOwnForm};
    return form;
}
#endif

template <typename T>
ZORV_HD ZORV_INLINE T dfpd_store(float v, unsigned int minVal, unsigned int maxVal) {
    return zorv::dm::satCast<T>(v, static_cast<float>(minVal), static_cast<float>(maxVal));
}

// Pass 1: raw samples everywhere, directional green at red and blue sites.
template <ZorvBayerSeq seq, int depth, typename T>
struct kernel_dfpd_1 {
    TexView2D<T> tex;   // the mosaic (tex8u or tex16u)
    T* dst;
    int width, height, pitch;
    bool* sigmaVArr;
    int sigmaPitch;
    unsigned int minVal, maxVal;
    ZORV_PIXEL_KERNEL;

    ZORV_HD ZORV_INLINE float s(int x, int y) const { return static_cast<float>(tex.fetch(x, y)); }
    // Five-tap green estimate at a[i] from a[i - 2] to a[i + 2] of one row
    // or column, and the colour difference there.
    ZORV_HD ZORV_INLINE static float g5(const float* a, int i) {
        return (a[i - 1] + a[i + 1]) / 2.0f + (2.0f * a[i] - a[i - 2] - a[i + 2]) / 4.0f;
    }
    ZORV_HD ZORV_INLINE static float d5(const float* a, int i) { return g5(a, i) - a[i]; }

    template <bool inside>
    ZORV_HD ZORV_INLINE float at(int x, int y) const {
        return inside ? static_cast<float>(tex.row(y)[x]) : s(x, y);
    }
    template <bool inside>
    ZORV_HD ZORV_INLINE void window(int x, int y, float* row, float* col, float* up, float* down, float* left,
                                    float* right) const {
        for (int k = 0; k < 11; ++k) {
            row[k] = at<inside>(x - 4 + k, y);
            col[k] = at<inside>(x, y - 4 + k);
        }
        for (int k = 0; k < 7; ++k) {
            up[k] = at<inside>(x - 2 + k, y - 2);
            down[k] = at<inside>(x - 2 + k, y + 2);
            left[k] = at<inside>(x - 2, y - 2 + k);
            right[k] = at<inside>(x + 2, y - 2 + k);
        }
    }

    // Inlined into the launcher's pixel loop: its vector clones run it (out
    // of line it is the baseline code).
    ZORV_HD ZORV_INLINE void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        T* px = dst + static_cast<long long>(y) * pitch + 3 * x;
        const unsigned int raw = static_cast<unsigned int>(tex.fetch(x, y));
        const T v = static_cast<T>(raw < minVal ? minVal : (raw > maxVal ? maxVal : raw));
        px[0] = v;
        px[1] = v;
        px[2] = v;
        if (dfpd_colorAt<seq>(x, y) == 1) return;

        // The window: row y from x - 4 to x + 6 and column x from y - 4 to
        // y + 6; rows y -/+ 2 from x - 2 to x + 4 and columns x -/+ 2 from
        // y - 2 to y + 4.  Away from the border it is read without the
        // address rule.
        float row[11], col[11], up[7], down[7], left[7], right[7];
        if (x >= 4 && y >= 4 && x + 6 < width && y + 6 < height)
            window<true>(x, y, row, col, up, down, left, right);
        else
            window<false>(x, y, row, col, up, down, left, right);
        // Index of x in row[] is 4, in up[] / down[] 2; likewise for y.
        const float DH = zorv::dm::fabs(d5(row, 2) - d5(row, 4)) + zorv::dm::fabs(d5(row, 4) - d5(row, 6)) +
                         zorv::dm::fabs(d5(row, 6) - d5(row, 8)) + zorv::dm::fabs(d5(up, 2) - d5(up, 4)) +
                         zorv::dm::fabs(d5(down, 2) - d5(down, 4));
        const float DV = zorv::dm::fabs(d5(col, 2) - d5(col, 4)) + zorv::dm::fabs(d5(col, 4) - d5(col, 6)) +
                         zorv::dm::fabs(d5(col, 6) - d5(col, 8)) + zorv::dm::fabs(d5(left, 2) - d5(left, 4)) +
                         zorv::dm::fabs(d5(right, 2) - d5(right, 4));
        const bool vertical = DV < DH;
        px[1] = dfpd_store<T>(vertical ? g5(col, 4) : g5(row, 4), minVal, maxVal);
        sigmaVArr[static_cast<long long>(y) * sigmaPitch + x] = vertical;
    }
};

// Pass 2: red and blue at interior green sites.
template <ZorvBayerSeq seq, typename T>
struct kernel_dfpd_2 {
    T* dst;
    int width, height, pitch;
    unsigned int minVal, maxVal;
    ZORV_PIXEL_KERNEL;

    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x < 1 || y < 1 || x > width - 2 || y > height - 2) return;
        if (dfpd_colorAt<seq>(x, y) != 1) return;
        const long long p = static_cast<long long>(y) * pitch + 3 * x;
        const float g = static_cast<float>(dst[p + 1]);
        // The colour of the row (left and right neighbours) and of the column.
        const int qRow = dfpd_colorAt<seq>(x + 1, y), qCol = dfpd_colorAt<seq>(x, y + 1);
        const long long l = p - 3, r = p + 3, u = p - pitch, d = p + pitch;
        const float vRow = g + ((static_cast<float>(dst[l + qRow]) - static_cast<float>(dst[l + 1])) +
                                (static_cast<float>(dst[r + qRow]) - static_cast<float>(dst[r + 1]))) /
                                   2.0f;
        const float vCol = g + ((static_cast<float>(dst[u + qCol]) - static_cast<float>(dst[u + 1])) +
                                (static_cast<float>(dst[d + qCol]) - static_cast<float>(dst[d + 1]))) /
                                   2.0f;
        dst[p + qRow] = dfpd_store<T>(vRow, minVal, maxVal);
        dst[p + qCol] = dfpd_store<T>(vCol, minVal, maxVal);
    }
};

// Pass 3: the missing colour at interior red and blue sites, along the
// direction that pass 1 chose.
template <ZorvBayerSeq seq, typename T>
struct kernel_dfpd_3 {
    T* dst;
    int width, height, pitch;
    bool* sigmaVArr;
    int sigmaPitch;
    unsigned int minVal, maxVal;
    ZORV_PIXEL_KERNEL;

    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x < 1 || y < 1 || x > width - 2 || y > height - 2) return;
        const int own = dfpd_colorAt<seq>(x, y);
        if (own == 1) return;
        const int miss = 2 - own;
        const long long p = static_cast<long long>(y) * pitch + 3 * x;
        const bool vertical = sigmaVArr[static_cast<long long>(y) * sigmaPitch + x];
        const long long a = vertical ? p - pitch : p - 3, b = vertical ? p + pitch : p + 3;
        const float v = static_cast<float>(dst[p + own]) +
                        ((static_cast<float>(dst[a + miss]) - static_cast<float>(dst[a + own])) +
                         (static_cast<float>(dst[b + miss]) - static_cast<float>(dst[b + own]))) /
                            2.0f;
        dst[p + miss] = dfpd_store<T>(v, minVal, maxVal);
    }
};

// Every call reads with the border rule already; kept for callers that
// ask for it.
void setAllBorderMode2() {}

namespace {

template <ZorvBayerSeq seq, int depth, typename T>
ZorvStatus dfpdSimple(T* src, T* dst, int width, int height, int spitch, int dpitch, int databits,
                      zorvStream_t stream) {
    const int maxInt = static_cast<int>(powf(2.0f, static_cast<float>(databits))) - 1;
    const unsigned int typeMax = depth == 8 ? 255u : 65535u;
    const unsigned int minVal = 0;
    const unsigned int maxVal =
        maxInt < 0 ? 0u : (static_cast<unsigned int>(maxInt) > typeMax ? typeMax : static_cast<unsigned int>(maxInt));

    const TexView2D<T> tex{src, width, height, static_cast<std::size_t>(spitch), AddressMode::Border};
    const int pitch = dpitch / static_cast<int>(sizeof(T));
    const dim3 block(16, 16);
    const dim3 grid = __zorvGetGrid(width, height, block);
#if defined(ZORV_BACKEND_CPU)
    // The CPU backend's single pass (dfpdRows_cpu.h): the same bytes with no
    // decision map and no wait, for images that do not share memory; one
    // thread per band of rows.
    if (zorv::rt::cpu::specialisedKernels() &&
        zorv::color::apartImages(src, static_cast<long long>(spitch) * height, dst,
                                 static_cast<long long>(dpitch) * height)) {
        zorv::color::cpu::dfpdLaunchRows<T, seq>(tex, dst, width, height, pitch, maxVal,
                                                 static_cast<long long>(dpitch) * height, stream);
        return ZORV_SUCCESS;
    }
#endif
    void* map = nullptr;
    std::size_t mapPitch = 0;
    if (zorv::rt::mallocPitch(&map, &mapPitch, static_cast<std::size_t>(width), static_cast<std::size_t>(height)) !=
        zorv::rt::Error::Success)
        return ZORV_MEM_ALLOC_ERR;
    bool* sigmaV = static_cast<bool*>(map);
    const int sigmaPitch = static_cast<int>(mapPitch);
    __zorvLaunch(grid, block, stream,
                 kernel_dfpd_1<seq, depth, T>{tex, dst, width, height, pitch, sigmaV, sigmaPitch, minVal, maxVal});
    __zorvLaunch(grid, block, stream, kernel_dfpd_2<seq, T>{dst, width, height, pitch, minVal, maxVal});
    __zorvLaunch(grid, block, stream,
                 kernel_dfpd_3<seq, T>{dst, width, height, pitch, sigmaV, sigmaPitch, minVal, maxVal});
    zorv::rt::free(map);   // waits for the passes that read the map
    return ZORV_SUCCESS;
}

}  // namespace

template <ZorvBayerSeq seq>
ZorvStatus zorv_demosaic_DFPD_simple_8u_fast(Zorv8u* src, Zorv8u* dst, int width, int height, int spitch, int dpitch,
                                             int databits, zorvStream_t stream) {
    return dfpdSimple<seq, 8, Zorv8u>(src, dst, width, height, spitch, dpitch, databits, stream);
}

template <ZorvBayerSeq seq>
ZorvStatus zorv_demosaic_DFPD_simple_16u_fast(Zorv16u* src, Zorv16u* dst, int width, int height, int spitch,
                                              int dpitch, int databits, zorvStream_t stream) {
    return dfpdSimple<seq, 16, Zorv16u>(src, dst, width, height, spitch, dpitch, databits, stream);
}

#define ZORV_DFPD_INSTANCES(seq)                                                                                   \
    template ZorvStatus zorv_demosaic_DFPD_simple_8u_fast<seq>(Zorv8u*, Zorv8u*, int, int, int, int,   \
                                                                           int, zorvStream_t);                    \
    template ZorvStatus zorv_demosaic_DFPD_simple_16u_fast<seq>(Zorv16u*, Zorv16u*, int, int, int,     \
                                                                            int, int, zorvStream_t);
ZORV_DFPD_INSTANCES(ZORV_BAYER_BGGR)
ZORV_DFPD_INSTANCES(ZORV_BAYER_GBRG)
ZORV_DFPD_INSTANCES(ZORV_BAYER_GRBG)
ZORV_DFPD_INSTANCES(ZORV_BAYER_RGGB)
#undef ZORV_DFPD_INSTANCES

namespace {

// Calls run with the sensor's Bayer order as a compile-time constant.
template <class Run>
ZorvStatus withBayerSeq(ZorvBayerSeq seq, const Run& run) {
    switch (seq) {
        case ZORV_BAYER_BGGR: return run(std::integral_constant<ZorvBayerSeq, ZORV_BAYER_BGGR>{});
        case ZORV_BAYER_GBRG: return run(std::integral_constant<ZorvBayerSeq, ZORV_BAYER_GBRG>{});
        case ZORV_BAYER_GRBG: return run(std::integral_constant<ZorvBayerSeq, ZORV_BAYER_GRBG>{});
        case ZORV_BAYER_RGGB: return run(std::integral_constant<ZorvBayerSeq, ZORV_BAYER_RGGB>{});
        default: return ZORV_INVALID_ARG_ERROR;
    }
}

}  // namespace

ZorvStatus zorv_demosaic_dfpd_8u_fast(Zorv8u* src, Zorv8u* dst, int width, int height, int spitch, int dpitch,
                                      int databits, ZorvBayerSeq seq, bool /*refine*/, zorvStream_t stream) {
    return withBayerSeq(seq, [&](auto order) {
        return zorv_demosaic_DFPD_simple_8u_fast<decltype(order)::value>(src, dst, width, height, spitch, dpitch,
                                                                         databits, stream);
    });
}

ZorvStatus zorv_demosaic_dfpd_16u_fast(Zorv16u* src, Zorv16u* dst, int width, int height, int spitch, int dpitch,
                                       int databits, ZorvBayerSeq seq, bool /*refine*/, zorvStream_t stream) {
    return withBayerSeq(seq, [&](auto order) {
        return zorv_demosaic_DFPD_simple_16u_fast<decltype(order)::value>(src, dst, width, height, spitch, dpitch,
                                                                          databits, stream);
    });
}

namespace zorv {
namespace colorOperations {

ZorvStatus demosaicDFPD(const ZorvImage& src, ZorvImage& dst, const ZorvBayerSeq sensorAlignment, const bool refine,
                        const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const zorvStream_t s = __zorvStream(stream);
    if (src.channels() != 1) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
    if (dst.isInitialized()) {
        if (dst.channels() != 3) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
        if (dst.width() != src.width() || dst.height() != src.height() || dst.depth() != src.depth())
            return ZORV_NOT_SUPPORTED_MODE_ERROR;
    } else {
        const ZorvStatus st =
            dst.create(src.width(), src.height(), src.isSigned() ? -src.depth() : src.depth(), 3);
        if (st != ZORV_SUCCESS) return st;
    }
    switch (src.depth()) {
        case 8:
            return zorv_demosaic_dfpd_8u_fast(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), src.width(), src.height(),
                                              src.pitch(), dst.pitch(), src.dataBits(), sensorAlignment, refine, s);
        case 16:
            return zorv_demosaic_dfpd_16u_fast(src.ptr<Zorv16u>(), dst.ptr<Zorv16u>(), src.width(), src.height(),
                                               src.pitch(), dst.pitch(), src.dataBits(), sensorAlignment, refine,
                                               s);
        default: return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    }
}

}  // namespace colorOperations
}  // namespace zorv
