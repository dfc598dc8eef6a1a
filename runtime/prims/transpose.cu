// Transposition of an image, on the primitives' current stream.
#include "zorvPrimsGeometry.h"

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace zorv {
namespace prims {

namespace {

constexpr int kTile = 16;

// Blocks of 16 x 16 threads over the width x height destination (the
// source is height x width).  Each block reads its tile of the source into
// shared memory in source order, then writes the transposed tile, so that on
// the device both the reads and the writes of neighbouring threads touch
// neighbouring samples.  Pitches in bytes.  Block row 0 of a launch starts
// at destination row `rowBase`, so a tall destination is covered by several
// launches within the device's grid limit.
template <typename T, int C>
struct kernel_prim_transpose {
    const unsigned char* src;
    unsigned char* dst;
    long long srcPitch, dstPitch;
    int width, height, rowBase;   // the destination's size

    struct Shared {
        T tile[kTile][kTile + 1][C];  // one spare column keeps the columns apart
    };
    static constexpr int phases = 2;

    ZORV_HD void phase(int p, const ZorvThread& t, Shared& sh) const {
        const int tx = static_cast<int>(t.threadIdx.x), ty = static_cast<int>(t.threadIdx.y);
        const int bx = static_cast<int>(t.blockIdx.x) * kTile, by = rowBase + static_cast<int>(t.blockIdx.y) * kTile;
        if (p == 0) {
            // Source pixel (by + tx, bx + ty): the block's destination rows
            // are source columns, its destination columns source rows.
            const int x = by + tx, y = bx + ty;
            if (x >= height || y >= width) return;
            const T* s =
                reinterpret_cast<const T*>(src + static_cast<long long>(y) * srcPitch) + static_cast<long long>(x) * C;
            for (int c = 0; c < C; ++c) sh.tile[ty][tx][c] = s[c];
        } else {
            // Destination pixel (bx + tx, by + ty) is source pixel (by + ty, bx + tx).
            const int x = bx + tx, y = by + ty;
            if (x >= width || y >= height) return;
            T* d = reinterpret_cast<T*>(dst + static_cast<long long>(y) * dstPitch) + static_cast<long long>(x) * C;
            for (int c = 0; c < C; ++c) d[c] = sh.tile[tx][ty][c];
        }
    }

#if !defined(__CUDACC__)
    // Destination rows [y0, y1), that is source columns [y0, y1) (of a
    // launch whose grid covers the destination, so rowBase is 0): each
    // worker writes whole destination rows, and no cache line of the
    // destination is written by two.  Pixels of 1, 2 or 4 bytes go in
    // square blocks of 16-byte rows turned in vector registers, three-byte
    // pixels in blocks of 4 x 4, in bands of source rows; the rest (other
    // pixel sizes, the last columns and rows of the image) in tiles turned
    // in a local buffer, read along source rows and written along
    // destination rows.
    static constexpr int kSide = 32, kRows = 32;   // tile source columns, rows
    static constexpr int kBand = 64;               // band rows
    static constexpr int kBand3 = 16;              // band rows of three-byte pixels (their source rows are long)
    
    // Blocks: pixels of E bytes, N to a 16-byte row, N x N of them.
    static constexpr int E = static_cast<int>(sizeof(T)) * C;
    static constexpr bool kBlocks = E == 1 || E == 2 || E == 4;
    static constexpr int N = 16 / E;
    typedef typename std::conditional<E == 1, std::uint8_t,
                                      typename std::conditional<E == 2, std::uint16_t, std::uint32_t>::type>::type Lane;
    typedef Lane Row __attribute__((vector_size(16)));
    // Lanes 0 .. N/2 - 1 (high: N/2 .. N - 1) of a and b, interleaved.
    template <bool high, std::size_t... I>
    ZORV_INLINE static Row interleave(Row a, Row b, std::index_sequence<I...>) {
        return __builtin_shuffle(a, b, Row{static_cast<Lane>((I % 2 ? N : 0) + I / 2 + (high ? N / 2 : 0))...});
    }
    // N x N pixels from rows `pitch` apart into rows `outPitch` apart.
    // Interleaving row k with row k + N/2 into rows 2k and 2k + 1 moves
    // the pixel at (row r, column c) to (row (2r + c / (N/2)) mod N, column
    // (2c + r / (N/2)) mod N): the bits of r and c rotate by one between
    // them, so log2 N rounds exchange r and c.
    ZORV_INLINE static void turn(const unsigned char* in, long long pitch, unsigned char* out, long long outPitch) {
        Row r[N], t[N];
        for (int k = 0; k < N; ++k) std::memcpy(&r[k], in + k * pitch, 16);
        for (int round = 1; round < N; round *= 2) {
            for (int k = 0; k < N / 2; ++k) {
                t[2 * k] = interleave<false>(r[k], r[k + N / 2], std::make_index_sequence<N>());
                t[2 * k + 1] = interleave<true>(r[k], r[k + N / 2], std::make_index_sequence<N>());
            }
            for (int k = 0; k < N; ++k) r[k] = t[k];
        }
        for (int k = 0; k < N; ++k) std::memcpy(out + k * outPitch, &r[k], 16);
    }

#if defined(__x86_64__) && defined(__GNUC__)
    // Three-byte pixels: 4 x 4 of them, each row of four read as 16 bytes
    // (12 and the next 4, which must lie in the row), spread to one pixel
    // per 32-bit lane, turned as 4-byte pixels are, and packed back to 12
    // bytes per destination row.  The byte shuffles need SSSE3: compiled
    // for it, and called only where the processor has it.
    typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));
    typedef std::uint32_t Words4 __attribute__((vector_size(16)));
    typedef std::uint64_t Longs2 __attribute__((vector_size(16)));
    static constexpr bool kTurn3 = E == 3;
    __attribute__((target("ssse3"))) static void turn3(const unsigned char* in, long long pitch,
                                                       unsigned char* out, long long outPitch) {
        Words4 r[4], t[4];
        for (int k = 0; k < 4; ++k) {
            Bytes16 b;
            std::memcpy(&b, in + k * pitch, 16);
            r[k] = reinterpret_cast<Words4>(__builtin_shuffle(b, Bytes16{0, 1, 2, 0, 3, 4, 5, 0, 6, 7, 8, 0, 9, 10, 11, 0}));
        }
        for (int round = 0; round < 2; ++round) {
            for (int k = 0; k < 2; ++k) {
                t[2 * k] = __builtin_shuffle(r[k], r[k + 2], Words4{0, 4, 1, 5});
                t[2 * k + 1] = __builtin_shuffle(r[k], r[k + 2], Words4{2, 6, 3, 7});
            }
            for (int k = 0; k < 4; ++k) r[k] = t[k];
        }
        for (int k = 0; k < 4; ++k) {
            const Bytes16 b = __builtin_shuffle(reinterpret_cast<Bytes16>(r[k]),
                                                Bytes16{0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 0, 0, 0, 0});
            // Two plain stores (a 12-byte copy through memory would stall
            // on reading back part of a vector store).
            const std::uint64_t lo = reinterpret_cast<Longs2>(b)[0];
            const std::uint32_t hi = reinterpret_cast<Words4>(b)[2];
            std::memcpy(out + k * outPitch, &lo, 8);
            std::memcpy(out + k * outPitch + 8, &hi, 4);
        }
    }
    static bool canTurn3() { return __builtin_cpu_supports("ssse3"); }
#else
    static constexpr bool kTurn3 = false;
    static void turn3(const unsigned char*, long long, unsigned char*, long long) {}
    static bool canTurn3() { return false; }
#endif

    // Source columns [x0, x1) of source rows [r0, r1), in tiles.
    ZORV_INLINE void tiles(int x0, int x1, int r0, int r1) const {
        T tile[kSide][kRows * C];
        for (int yb = r0; yb < r1; yb += kRows) {
            const int ny = yb + kRows < r1 ? kRows : r1 - yb;
            for (int xb = x0; xb < x1; xb += kSide) {
                const int nx = xb + kSide < x1 ? kSide : x1 - xb;
                for (int j = 0; j < ny; ++j) {
                    const T* s = reinterpret_cast<const T*>(src + static_cast<long long>(yb + j) * srcPitch) +
                                 static_cast<long long>(xb) * C;
                    for (int i = 0; i < nx; ++i)
                        for (int c = 0; c < C; ++c) tile[i][j * C + c] = s[i * C + c];
                }
                for (int i = 0; i < nx; ++i) {
                    T* d = reinterpret_cast<T*>(dst + static_cast<long long>(xb + i) * dstPitch) +
                           static_cast<long long>(yb) * C;
                    if (ny == kRows)
                        std::memcpy(d, tile[i], sizeof tile[i]);
                    else
                        std::memcpy(d, tile[i], sizeof(T) * C * static_cast<std::size_t>(ny));
                }
            }
        }
    }

    ZORV_INLINE void cpuRows(int y0, int y1) const {
        const int srcRows = width, srcCols = height;
        if (kTurn3 && canTurn3()) {
            // Blocks of four pixels whose 16-byte reads stay in the row.
            const int wholeRows = srcRows / 4 * 4;
            int blocksEnd = y0;
            while (blocksEnd + 4 <= y1 && 3 * blocksEnd + 16 <= 3 * srcCols) blocksEnd += 4;
            for (int yb = 0; yb < wholeRows; yb += kBand3) {
                const int rows = yb + kBand3 < wholeRows ? kBand3 : wholeRows - yb;
                for (int xb = y0; xb < blocksEnd; xb += 4)
                    for (int jb = 0; jb < rows; jb += 4)
                        turn3(src + static_cast<long long>(yb + jb) * srcPitch + 3 * xb, srcPitch,
                              dst + static_cast<long long>(xb) * dstPitch + 3 * (yb + jb), dstPitch);
            }
            tiles(blocksEnd, y1, 0, srcRows);
            tiles(y0, blocksEnd, wholeRows, srcRows);
        } else if constexpr (!kBlocks) {
            tiles(y0, y1, 0, srcRows);
        } else {
            const int wholeRows = srcRows / N * N;
            // Blocks whose 16-byte source rows lie inside the image; the
            // last of them may reach past y1 and is then turned in a local
            // block, of which only rows y0 .. y1 are kept.
            int blocksEnd = y1;
            unsigned char local[N * 16];
            for (int yb = 0; yb < wholeRows; yb += kBand) {
                const int rows = yb + kBand < wholeRows ? kBand : wholeRows - yb;
                int xb = y0;
                for (; xb < y1 && xb + N <= srcCols; xb += N) {
                    const int n = y1 - xb < N ? y1 - xb : N;
                    for (int jb = 0; jb < rows; jb += N) {
                        const unsigned char* in = src + static_cast<long long>(yb + jb) * srcPitch + xb * E;
                        unsigned char* out = dst + static_cast<long long>(xb) * dstPitch + (yb + jb) * E;
                        if (n == N) {
                            turn(in, srcPitch, out, dstPitch);
                        } else {
                            turn(in, srcPitch, local, 16);
                            for (int k = 0; k < n; ++k) std::memcpy(out + k * dstPitch, local + 16 * k, 16);
                        }
                    }
                }
                blocksEnd = xb;
            }
            tiles(blocksEnd, y1, 0, srcRows);
            tiles(y0, blocksEnd, wholeRows, srcRows);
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
    k.width = oSrcROI.height;
    k.height = oSrcROI.width;
    const zorv::rt::Dim3 block(kTile, kTile, 1);
    const unsigned int gridX = (static_cast<unsigned int>(k.width) + kTile - 1) / kTile;
    const long long blockRows = (static_cast<long long>(k.height) + kTile - 1) / kTile;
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
