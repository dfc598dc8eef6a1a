// Transposition of an image, on the primitives' current stream.
#include "zorvPrimsGeometry.h"

#include <cstdint>
#include <cstring>

namespace zorv {
namespace prims {

namespace {

constexpr int kTile = 16;

// Blocks of 16 x 16 threads over the width x height source.  Each block
// reads its tile of the source into shared memory in source order, then
// writes the transposed tile, so that on the device both the reads and the
// writes of neighbouring threads touch neighbouring samples.  Pitches in
// bytes.  Block row 0 of a launch starts at source row `rowBase`, so a tall
// image is covered by several launches within the device's grid limit.
template <typename T, int C>
struct kernel_prim_transpose {
    const unsigned char* src;
    unsigned char* dst;
    long long srcPitch, dstPitch;
    int width, height, rowBase;

    struct Shared {
        T tile[kTile][kTile + 1][C];  // one spare column keeps the columns apart
    };
    static constexpr int phases = 2;

    ZORV_HD void phase(int p, const ZorvThread& t, Shared& sh) const {
        const int tx = static_cast<int>(t.threadIdx.x), ty = static_cast<int>(t.threadIdx.y);
        const int bx = static_cast<int>(t.blockIdx.x) * kTile, by = rowBase + static_cast<int>(t.blockIdx.y) * kTile;
        if (p == 0) {
            const int x = bx + tx, y = by + ty;  // source pixel
            if (x >= width || y >= height) return;
            const T* s =
                reinterpret_cast<const T*>(src + static_cast<long long>(y) * srcPitch) + static_cast<long long>(x) * C;
            for (int c = 0; c < C; ++c) sh.tile[ty][tx][c] = s[c];
        } else {
            // Destination pixel (by + tx, bx + ty) is source pixel (bx + ty, by + tx).
            const int x = by + tx, y = bx + ty;
            if (x >= height || y >= width) return;
            T* d = reinterpret_cast<T*>(dst + static_cast<long long>(y) * dstPitch) + static_cast<long long>(x) * C;
            for (int c = 0; c < C; ++c) d[c] = sh.tile[tx][ty][c];
        }
    }

#if !defined(__CUDACC__)
    // Source rows [y0, y1) (of a launch whose grid covers the image, so
    // rowBase is 0), in square tiles turned in a local buffer: the reads of
    // a tile run along source rows and its writes along destination rows.
    static constexpr int kSide = 32, kRows = 32;   // tile columns, rows

    // 8 x 8 bytes from rows `pitch` apart into rows `outPitch` apart,
    // turned in eight 64-bit words: swap the off-diagonal bytes, then pairs,
    // then quads.
    ZORV_INLINE static void turn8x8(const unsigned char* in, long long pitch, void* outv, int outPitch) {
        unsigned char* out = static_cast<unsigned char*>(outv);
        std::uint64_t r[8];
        for (int k = 0; k < 8; ++k) std::memcpy(&r[k], in + k * pitch, 8);
        const std::uint64_t m1 = 0x00FF00FF00FF00FFull, m2 = 0x0000FFFF0000FFFFull, m4 = 0x00000000FFFFFFFFull;
        for (int k = 0; k < 8; k += 2) {
            const std::uint64_t t = ((r[k] >> 8) ^ r[k + 1]) & m1;
            r[k + 1] ^= t;
            r[k] ^= t << 8;
        }
        for (int k = 0; k < 8; k += 4)
            for (int q = 0; q < 2; ++q) {
                const std::uint64_t t = ((r[k + q] >> 16) ^ r[k + q + 2]) & m2;
                r[k + q + 2] ^= t;
                r[k + q] ^= t << 16;
            }
        for (int q = 0; q < 4; ++q) {
            const std::uint64_t t = ((r[q] >> 32) ^ r[q + 4]) & m4;
            r[q + 4] ^= t;
            r[q] ^= t << 32;
        }
        for (int k = 0; k < 8; ++k) std::memcpy(out + k * outPitch, &r[k], 8);
    }
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        T tile[kSide][kRows * C];
        for (int yb = y0; yb < y1; yb += kRows) {
            const int ny = yb + kRows < y1 ? kRows : y1 - yb;
            for (int xb = 0; xb < width; xb += kSide) {
                const int nx = xb + kSide < width ? kSide : width - xb;
                if (sizeof(T) * C == 1 && nx == kSide && ny == kRows) {
                    for (int j = 0; j < kRows; j += 8)
                        for (int i = 0; i < kSide; i += 8) turn8x8(src + static_cast<long long>(yb + j) * srcPitch + xb + i,
                                                                   srcPitch, &tile[i][j], kRows);
                } else {
                    for (int j = 0; j < ny; ++j) {
                        const T* s = reinterpret_cast<const T*>(src + static_cast<long long>(yb + j) * srcPitch) +
                                     static_cast<long long>(xb) * C;
                        for (int i = 0; i < nx; ++i)
                            for (int c = 0; c < C; ++c) tile[i][j * C + c] = s[i * C + c];
                    }
                }
                for (int i = 0; i < nx; ++i)
                    std::memcpy(reinterpret_cast<T*>(dst + static_cast<long long>(xb + i) * dstPitch) +
                                    static_cast<long long>(yb) * C,
                                tile[i], sizeof(T) * C * static_cast<std::size_t>(ny));
            }
        }
    }
#endif
};

}  // namespace

template <typename T, int C>
PrimStatus transpose(const T* pSrc, int nSrcStep, T* pDst, int nDstStep, Size oSrcROI, Stream stream) {
    if (!pSrc || !pDst) return kNullPointerError;
    if (oSrcROI.width <= 0 || oSrcROI.height <= 0) return kSizeError;
    const long long px = static_cast<long long>(C) * static_cast<long long>(sizeof(T));
    // Steps must hold their rows and be whole numbers of samples (rows must
    // start where a GPU can load and store a T).
    const int sample = static_cast<int>(sizeof(T));
    if (nSrcStep <= 0 || nSrcStep < oSrcROI.width * px || nDstStep <= 0 || nDstStep < oSrcROI.height * px ||
        nSrcStep % sample != 0 || nDstStep % sample != 0)
        return kStepError;
    if (zorv::rt::faultHit(zorv::rt::Fault::Primitive)) return kCudaKernelExecutionError;
    kernel_prim_transpose<T, C> k;
    k.src = reinterpret_cast<const unsigned char*>(pSrc);
    k.dst = reinterpret_cast<unsigned char*>(pDst);
    k.srcPitch = nSrcStep;
    k.dstPitch = nDstStep;
    k.width = oSrcROI.width;
    k.height = oSrcROI.height;
    const zorv::rt::Dim3 block(kTile, kTile, 1);
    const unsigned int gridX = (static_cast<unsigned int>(oSrcROI.width) + kTile - 1) / kTile;
    const long long blockRows = (static_cast<long long>(oSrcROI.height) + kTile - 1) / kTile;
    for (long long first = 0; first < blockRows; first += zorv::rt::kMaxGridDimY) {
        const long long n = blockRows - first < zorv::rt::kMaxGridDimY ? blockRows - first : zorv::rt::kMaxGridDimY;
        k.rowBase = static_cast<int>(first * kTile);
        if (zorv::rt::launch(zorv::rt::Dim3(gridX, static_cast<unsigned int>(n), 1), block, stream, k) !=
            zorv::rt::Error::Success)
            return kCudaKernelExecutionError;
    }
    return kSuccess;
}

#define ZORV_TRANSPOSE_INSTANCE(T, C) template PrimStatus transpose<T, C>(const T*, int, T*, int, Size, Stream);
ZORV_TRANSPOSE_INSTANCE(Zorv8u, 1)
ZORV_TRANSPOSE_INSTANCE(Zorv8u, 3)
ZORV_TRANSPOSE_INSTANCE(Zorv16u, 1)
ZORV_TRANSPOSE_INSTANCE(Zorv16u, 3)
ZORV_TRANSPOSE_INSTANCE(Zorv32f, 1)
ZORV_TRANSPOSE_INSTANCE(Zorv32f, 3)
#undef ZORV_TRANSPOSE_INSTANCE

}  // namespace prims
}  // namespace zorv
