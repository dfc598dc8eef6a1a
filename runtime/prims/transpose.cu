// Transposition of an image, on the primitives' current stream.
#include "zorvPrimsGeometry.h"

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
};

}  // namespace

template <typename T, int C>
PrimStatus transpose(const T* pSrc, int nSrcStep, T* pDst, int nDstStep, Size oSrcROI) {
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
        if (zorv::rt::launch(zorv::rt::Dim3(gridX, static_cast<unsigned int>(n), 1), block, getStream(), k) !=
            zorv::rt::Error::Success)
            return kCudaKernelExecutionError;
    }
    return kSuccess;
}

#define ZORV_TRANSPOSE_INSTANCE(T, C) template PrimStatus transpose<T, C>(const T*, int, T*, int, Size);
ZORV_TRANSPOSE_INSTANCE(Zorv8u, 1)
ZORV_TRANSPOSE_INSTANCE(Zorv8u, 3)
ZORV_TRANSPOSE_INSTANCE(Zorv16u, 1)
ZORV_TRANSPOSE_INSTANCE(Zorv16u, 3)
ZORV_TRANSPOSE_INSTANCE(Zorv32f, 1)
ZORV_TRANSPOSE_INSTANCE(Zorv32f, 3)
#undef ZORV_TRANSPOSE_INSTANCE

}  // namespace prims
}  // namespace zorv
