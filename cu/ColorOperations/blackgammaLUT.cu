// Black-level and gamma tables: each channel of a three-channel 8- or
// 16-bit image mapped through its own caller table of 2^dataBits entries,
// results clamped to [0, 2^dataBits - 1].
//
// The tables are copied into device buffers of the call's own, and the
// call waits for the whole device before it frees them.  Where the three
// hold the same entries the kernel reads the first copy for every channel
// (the CPU rows then map a row through one table, blackGammaRows_cpu.h).
#include "colorInternal.h"
#include "zorvco.h"
#include <cstring>
#if !defined(__CUDACC__)
#include "blackGammaRows_cpu.h"
#include "pointRows_cpu.h"

std::atomic<bool>& zorv::color::cpu::scalarTableReads() {
    static std::atomic<bool> on{true};
    return on;
}
#endif

// dst[k] = table_k[src[k]] for k = 0, 1, 2 (red, green, blue tables in
// memory order), compared in float with minVal and maxVal.  A sample above
// maxVal (= table entries - 1) reads the last entry, so no read leaves a
// table.  Pitch in elements, one for both images.
// File-local: the lookup-table family has kernels of the same names.
namespace {
template <typename T>
struct LutKernel {
    T* src;
    T* dst;
    int width, height, pitch;
    Zorv16u* red;
    Zorv16u* green;
    Zorv16u* blue;
    int minVal, maxVal;
    int dstPitch;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const T* s = src + zorv::color::rowOffset(y, pitch) + 3 * x;
        T* d = dst + zorv::color::rowOffset(y, dstPitch) + 3 * x;
        const Zorv16u* tables[3] = {red, green, blue};
        for (int k = 0; k < 3; ++k) {
            const int i = static_cast<int>(s[k]);
            const float v = static_cast<float>(tables[k][i > maxVal ? maxVal : i]);
            d[k] = static_cast<T>(v < static_cast<float>(minVal)   ? minVal
                                  : v > static_cast<float>(maxVal) ? maxVal
                                                                   : static_cast<int>(v));
        }
    }
#if !defined(__CUDACC__)
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        const Zorv16u* const tables[3] = {red, green, blue};
        if constexpr (sizeof(T) == 1) {
            // At most 256 entries (dataBits <= 8): the whole map as byte tables.
            Zorv8u bytes[3][256];
            zorv::color::cpu::lutTable(tables, minVal, maxVal, bytes);
            zorv::color::cpu::tableRows<3>(src, pitch, dst, dstPitch, width, y0, y1, bytes);
        } else if (zorv::color::cpu::tableReadsScalar()) {
            zorv::color::cpu::lutRowsScalar(src, pitch, dst, dstPitch, width, y0, y1, tables, minVal, maxVal);
        } else if (red == green && red == blue) {
            // One table for every channel (blackGammaRows_cpu.h).
            zorv::color::cpu::lutRowsOneTable(src, pitch, dst, dstPitch, width, y0, y1, red, minVal, maxVal);
        } else {
            zorv::color::cpu::lutRowsNearTables(src, pitch, dst, dstPitch, width, y0, y1, tables, minVal, maxVal);
        }
    }
#endif
};

using kernel_lut_8u = LutKernel<Zorv8u>;
using kernel_lut_16u = LutKernel<Zorv16u>;
}  // namespace

namespace {

// pitches in bytes.  dataBits must lie in [0, bits of T] (the table has
// 2^dataBits entries and results are clamped below 2^dataBits).
template <typename T>
ZorvStatus blackGammaLut(T* pSrc, T* pDst, int width, int srcPitch, int height, int dataBits, int dstPitch,
                         Zorv16u* redLUT, Zorv16u* greenLUT, Zorv16u* blueLUT, zorvStream_t stream) {
    if (!redLUT || !greenLUT || !blueLUT) return ZORV_NULL_POINTER_ERROR;
    if (dataBits < 0 || dataBits > static_cast<int>(8 * sizeof(T))) return ZORV_INVALID_ARG_ERROR;
    const std::size_t lutCount = std::size_t(1) << dataBits;
    const std::size_t bytes = lutCount * sizeof(Zorv16u);
    ZorvDeviceBuffer tables[3];
    Zorv16u* host[3] = {redLUT, greenLUT, blueLUT};
    for (int k = 0; k < 3; ++k) {
        if (!tables[k].alloc(bytes)) return ZORV_MEM_ALLOC_ERR;
        if (zorv::rt::memcpy(tables[k].get(), host[k], bytes, zorv::rt::CopyKind::HostToDevice) !=
            zorv::rt::Error::Success)
            return ZORV_MEMCPY_H2D_ERROR;
    }
    const int maxVal = static_cast<int>(lutCount) - 1;
    // Tables of the same entries are one map: the kernel reads the first
    // copy for every channel, the same results from a third of the entries.
    const bool oneMap = (greenLUT == redLUT || std::memcmp(greenLUT, redLUT, bytes) == 0) &&
                        (blueLUT == redLUT || std::memcmp(blueLUT, redLUT, bytes) == 0);
    Zorv16u* const first = tables[0].as<Zorv16u>();
    const LutKernel<T> k{pSrc,
                         pDst,
                         width,
                         height,
                         srcPitch / static_cast<int>(sizeof(T)),
                         first,
                         oneMap ? first : tables[1].as<Zorv16u>(),
                         oneMap ? first : tables[2].as<Zorv16u>(),
                         0,
                         maxVal,
                         dstPitch / static_cast<int>(sizeof(T))};
    const ZorvStatus launched = zorv::color::launch2D(width, height, stream, k);
    if (launched != ZORV_SUCCESS) return launched;
    // A failed wait means the lookup may not have run: reported at both
    // depths (the tables are freed on the way out).
    if (zorv::rt::deviceSynchronize() != zorv::rt::Error::Success) return ZORV_CUDA_KERNEL_EXECUTION_ERROR;
    for (auto& b : tables) b.free();
    return ZORV_SUCCESS;
}

}  // namespace

ZorvStatus zorvBlackGammaLUT8u(Zorv8u* pSrc, Zorv8u* pDst, int srcWidth, int srcPitch, int srcHeight, int dataBits,
                               Zorv16u* redLUT, Zorv16u* greenLUT, Zorv16u* blueLUT, zorvStream_t stream) {
    return blackGammaLut(pSrc, pDst, srcWidth, srcPitch, srcHeight, dataBits, srcPitch, redLUT, greenLUT, blueLUT,
                         stream);
}

ZorvStatus zorvBlackGammaLUT16u(Zorv16u* pSrc, Zorv16u* pDst, int srcWidth, int srcPitch, int srcHeight,
                                int dataBits, Zorv16u* redLUT, Zorv16u* greenLUT, Zorv16u* blueLUT,
                                zorvStream_t stream) {
    return blackGammaLut(pSrc, pDst, srcWidth, srcPitch, srcHeight, dataBits, srcPitch, redLUT, greenLUT, blueLUT,
                         stream);
}

namespace zorv {
namespace colorOperations {

ZorvStatus blackGammaLUT(const ZorvImage& src, ZorvImage& dst, Zorv16u* redLUT, Zorv16u* greenLUT, Zorv16u* blueLUT,
                         const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const zorvStream_t s = __zorvStream(stream);
    if (src.channels() != 3) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
    if (dst.isInitialized()) {
        if (!zorv::color::sameShape(src, dst)) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    } else {
        const ZorvStatus st = dst.create(src.width(), src.height(), zorv::color::depthArg(src), src.channels());
        if (st != ZORV_SUCCESS) return st;
        dst.setDataBits(src.dataBits());
    }
    const int w = src.width(), h = src.height(), bits = src.dataBits();
    switch (src.depth()) {
        case 8:
            return blackGammaLut(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), w, src.pitch(), h, bits, dst.pitch(), redLUT,
                                 greenLUT, blueLUT, s);
        case 16:
            return blackGammaLut(src.ptr<Zorv16u>(), dst.ptr<Zorv16u>(), w, src.pitch(), h, bits, dst.pitch(), redLUT,
                                 greenLUT, blueLUT, s);
        default: return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    }
}

}  // namespace colorOperations
}  // namespace zorv
