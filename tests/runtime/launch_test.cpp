// Launches: the device's limits and the last error, the three ways the CPU
// backend runs a grid (flat pixel rows, exact blocks, phases with shared
// memory), atomics, and flushing of subnormals inside a launch.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "rtTest.h"

namespace {

namespace rt = zorv::rt;
using rt::CopyKind;
using rt::Dim3;
using rt::Error;

// Launches small kernels on the CPU backend and compares what they wrote with results computed on
// the host. Kernels carry raw pointers to host vectors or device buffers, so a test waits for the
// device, or copies back with a blocking call, before it looks at the data or lets it go. Tagged
// pixel kernels, untagged kernels and kernels with phases take different routes through the same
// launch call, and the tests tell them apart by what the threads observe. The last error and the
// worker count persist between launches: the fixture clears the first, and tests that change the
// second put it back.
struct Launch : zorvtest::NoFaults {
    void SetUp() override { rt::getLastError(); }
    void TearDown() override {
        rt::deviceSynchronize();
        rt::getLastError();
        zorvtest::NoFaults::TearDown();
    }
};

// Counts the threads that ran.
struct kernel_count {
    unsigned int* n;
    // Threads of one grid may run on several workers at once, so a plain increment could lose
    // counts.
    ZORV_HD void operator()(const ZorvThread&) const { zorv::dm::atomicAdd(n, 1u); }
};

struct LimitCase {
    const char* what;
    Dim3 grid, block;
    bool accepted;
};

TEST_F(Launch, ConfigurationsTheDeviceRefusesDoNotRun) {
    // Most entries sit in pairs on either side of a limit. The block of 33 x 32 respects both
    // per-axis limits but has 1056 threads, over the total of 1024. Zero extents are refused as
    // well, not treated as an empty launch that succeeds.
    const LimitCase cases[] = {
        {"1024 threads", Dim3(1), Dim3(32, 32, 1), true},
        {"1025 threads", Dim3(1), Dim3(1025, 1, 1), false},
        {"block 33 x 32", Dim3(1), Dim3(33, 32, 1), false},
        {"block y 1024", Dim3(1), Dim3(1, 1024, 1), true},
        {"block y 1025", Dim3(1), Dim3(1, 1025, 1), false},
        {"block z 64", Dim3(1), Dim3(1, 1, 64), true},
        {"block z 65", Dim3(1), Dim3(1, 1, 65), false},
        {"grid y 65535", Dim3(1, 65535, 1), Dim3(1), true},
        {"grid y 65536", Dim3(1, 65536, 1), Dim3(1), false},
        {"grid z 65536", Dim3(1, 1, 65536), Dim3(1), false},
        {"grid x 2^31", Dim3(2147483648u, 1, 1), Dim3(1), false},
        {"grid x 0", Dim3(0, 1, 1), Dim3(16, 16, 1), false},
        {"grid z 0", Dim3(4, 4, 0), Dim3(16, 16, 1), false},
        {"block x 0", Dim3(4, 4, 1), Dim3(0, 16, 1), false},
        {"block y 0", Dim3(4, 4, 1), Dim3(16, 0, 1), false},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.what);
        unsigned int* n = new unsigned int(0);
        const Error e = rt::launch(c.grid, c.block, nullptr, kernel_count{n});
        // A launch may still be running when it returns, so the counter can be read and deleted
        // only after this.
        ASSERT_EQ(rt::deviceSynchronize(), Error::Success);
        // The leading 1ull makes the whole product 64 bits wide; the refused grid with x = 2^31 is
        // multiplied here too.
        const unsigned long long threads = 1ull * c.grid.x * c.grid.y * c.grid.z * c.block.x * c.block.y * c.block.z;
        if (c.accepted) {
            EXPECT_EQ(e, Error::Success);
            EXPECT_EQ(*n, threads);
            EXPECT_EQ(rt::peekAtLastError(), Error::Success);
        } else {
            EXPECT_EQ(e, Error::InvalidConfiguration);
            // A refusal has to come before any thread runs, not part of the way through the grid.
            EXPECT_EQ(*n, 0u);
            EXPECT_EQ(rt::peekAtLastError(), Error::InvalidConfiguration);   // peek keeps it
            EXPECT_EQ(rt::peekAtLastError(), Error::InvalidConfiguration);
            EXPECT_EQ(rt::getLastError(), Error::InvalidConfiguration);      // get clears it
            EXPECT_EQ(rt::getLastError(), Error::Success);
        }
        delete n;
    }
}

TEST_F(Launch, LastErrorBelongsToTheThread) {
    unsigned int n = 0;
    // A block of 2048 threads is over the limit, which leaves an error on this thread only.
    ASSERT_EQ(rt::launch(Dim3(1), Dim3(2048), nullptr, kernel_count{&n}), Error::InvalidConfiguration);
    // Starts as something other than Success, so the value checked below must come from the new
    // thread.
    Error other = Error::Unknown;
    std::thread([&] { other = rt::peekAtLastError(); }).join();
    EXPECT_EQ(other, Error::Success);
    EXPECT_EQ(rt::getLastError(), Error::InvalidConfiguration);
}

// Asks for 49153 bytes, one more than 48 KB. An array of unsigned char brings no padding, so the
// size is exact.
struct BigShared {
    struct Shared {
        unsigned char bytes[48 * 1024 + 1];
    };
    static constexpr int phases = 1;
    ZORV_HD void phase(int, const ZorvThread&, Shared&) const {}
};

// Uses exactly 49152 bytes, the largest size accepted. The 32 threads write separate bytes, and
// only thread 0 stores to ran, so no atomic is needed.
struct FullShared {
    struct Shared {
        unsigned char bytes[48 * 1024];
    };
    static constexpr int phases = 1;
    int* ran;
    ZORV_HD void phase(int, const ZorvThread& t, Shared& sh) const {
        sh.bytes[t.localId()] = 1;
        if (t.localId() == 0) *ran = 1;
    }
};

TEST_F(Launch, SharedMemoryIsLimitedTo48KB) {
    EXPECT_EQ(rt::launch(Dim3(1), Dim3(32), nullptr, BigShared{}), Error::InvalidConfiguration);
    EXPECT_EQ(rt::getLastError(), Error::InvalidConfiguration);
    int ran = 0;
    EXPECT_EQ(rt::launch(Dim3(1), Dim3(32), nullptr, FullShared{&ran}), Error::Success);
    ASSERT_EQ(rt::deviceSynchronize(), Error::Success);
    EXPECT_EQ(ran, 1);
}

// ---------------------------------------------------------------- pixel kernels

constexpr float kMarker = -1.0f;

// Writes f(x, y) = x + 1000 y into a float image (pitch in elements).
struct kernel_coords_pixel {
    float* dst;
    int width, height, pitch;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        // Grids are rounded up to whole blocks, so threads can lie outside the image: with 17
        // columns and blocks of 16, x runs to 31 and threads 17 to 31 must leave here.
        if (x >= width || y >= height) return;
        // Widths in these tests do not exceed 1000, so no two pixels share a value and a misplaced
        // write shows. The largest, 640 + 479000, is still exact in a float.
        dst[y * pitch + x] = static_cast<float>(x + 1000 * y);
    }
};

// The same body without the tag: runs block by block over the whole grid.
struct kernel_coords_blocks {
    float* dst;
    int width, height, pitch;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        dst[y * pitch + x] = static_cast<float>(x + 1000 * y);
    }
};

struct PixelCase {
    int width, height;
    Dim3 block;
    int extraGrid;   // blocks added to the grid in x and y
};
void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.width << "x" << c.height << " block " << c.block.x << "x" << c.block.y << " +" << c.extraGrid << " blocks"; }

// Derives from Launch to keep its setup and teardown, and adds the parameter interface separately
// because Launch is a plain fixture.
class PixelKernels : public Launch, public ::testing::WithParamInterface<PixelCase> {};

// Fills a whole pitched allocation with the marker, runs K over it, copies everything back and
// counts wrong elements. A failed ASSERT leaves only this helper; the calling test carries on.
template <typename K>
void runCoords(const PixelCase& c) {
    void* p = nullptr;
    std::size_t pitchBytes = 0;
    // An explicit pitch larger than the row: padding must stay untouched.
    ASSERT_EQ(rt::mallocPitch(&p, &pitchBytes, c.width * sizeof(float) + 100, c.height), Error::Success);
    // The runtime may round the pitch up, so the returned value is used. It must be a multiple of
    // sizeof(float) for the host vector to match the byte counts copied below.
    const int pitch = static_cast<int>(pitchBytes / sizeof(float));
    std::vector<float> host(static_cast<std::size_t>(pitch) * c.height, kMarker);
    ASSERT_EQ(rt::memcpy(p, host.data(), pitchBytes * c.height, CopyKind::HostToDevice), Error::Success);
    // Rounds up to whole blocks: 17 x 3 with 16 x 16 blocks gives 2 x 1, or 5 x 4 with three
    // extra. The extra blocks lie wholly outside the image and must write nothing.
    Dim3 grid((c.width + c.block.x - 1) / c.block.x + c.extraGrid, (c.height + c.block.y - 1) / c.block.y + c.extraGrid);
    ASSERT_EQ(rt::launch(grid, c.block, nullptr, K{static_cast<float*>(p), c.width, c.height, pitch}), Error::Success);
    // There is no synchronize after the launch, so this check relies on the blocking copy running
    // after the kernel.
    ASSERT_EQ(rt::memcpy(host.data(), p, pitchBytes * c.height, CopyKind::DeviceToHost), Error::Success);
    int wrong = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < pitch; ++x) {
            // The scan covers the full pitch, so a write into the padding counts as wrong. The
            // marker is negative and can never equal a pixel value.
            const float want = x < c.width ? static_cast<float>(x + 1000 * y) : kMarker;
            wrong += host[static_cast<std::size_t>(y) * pitch + x] != want;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(rt::free(p), Error::Success);
}

// Both routes have to produce the same image from the same body.
TEST_P(PixelKernels, WriteExactlyTheImage) {
    runCoords<kernel_coords_pixel>(GetParam());
    runCoords<kernel_coords_blocks>(GetParam());
}

// The sizes leave partly filled blocks: 641 columns need a 41st block for a single column, and
// 1000 columns in blocks of 256 leave 24 of 1024 threads idle.
INSTANTIATE_TEST_SUITE_P(Sizes, PixelKernels,
                         ::testing::Values(PixelCase{17, 3, Dim3(16, 16), 0}, PixelCase{17, 3, Dim3(16, 16), 3},
                                           PixelCase{1, 1, Dim3(16, 16), 0}, PixelCase{97, 61, Dim3(16, 16), 0},
                                           PixelCase{641, 480, Dim3(16, 16), 1}, PixelCase{1000, 7, Dim3(256, 1), 0},
                                           PixelCase{5, 300, Dim3(4, 4), 2}),
                         [](const ::testing::TestParamInfo<PixelCase>& i) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique; the first two cases differ only in the extra blocks, so
                             // that number is part of the name.
                             const PixelCase& c = i.param;
                             return std::to_string(c.width) + "x" + std::to_string(c.height) + "_block" +
                                    std::to_string(c.block.x) + "x" + std::to_string(c.block.y) + "_extra" +
                                    std::to_string(c.extraGrid);
                         });

// Records the block width each thread saw.
template <bool tagged>
struct kernel_seenBlock;
// The tag is a declaration in the class body, so the tagged and untagged variants are separate
// specialisations with the same operator.
template <>
struct kernel_seenBlock<true> {
    unsigned int* seen;
    int width, height;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        if (t.x() < width && t.y() < height) seen[t.y() * width + t.x()] = t.blockDim.x;
    }
};
template <>
struct kernel_seenBlock<false> {
    unsigned int* seen;
    int width, height;
    ZORV_HD void operator()(const ZorvThread& t) const {
        if (t.x() < width && t.y() < height) seen[t.y() * width + t.x()] = t.blockDim.x;
    }
};

TEST_F(Launch, TaggedPixelKernelsRunAsFlatRows) {
    // The flat path (what lets simple bodies vectorise) runs the kernel's own
    // extent with a 1 x 1 block; untagged kernels see the real block.
    const int w = 33, h = 5;
    // Zero is not a possible block width, so a pixel that was never visited also fails the
    // comparison.
    std::vector<unsigned int> tagged(w * h, 0), plain(w * h, 0);
    // 3 x 1 blocks of 16 x 16 span 48 x 16 threads, more than the 33 x 5 pixels in both
    // directions.
    const Dim3 grid(3, 1), block(16, 16);
    ASSERT_EQ(rt::launch(grid, block, nullptr, kernel_seenBlock<true>{tagged.data(), w, h}), Error::Success);
    ASSERT_EQ(rt::launch(grid, block, nullptr, kernel_seenBlock<false>{plain.data(), w, h}), Error::Success);
    ASSERT_EQ(rt::deviceSynchronize(), Error::Success);
    EXPECT_EQ(tagged, std::vector<unsigned int>(w * h, 1u));
    EXPECT_EQ(plain, std::vector<unsigned int>(w * h, 16u));
}

// The flat route must take the smaller of grid and image in each direction. Running the kernel's
// full extent would also fill columns 32 to 39 and rows 16 to 39.
TEST_F(Launch, PixelKernelOnAGridSmallerThanItsImageRunsOnlyTheGrid) {
    const int w = 40, h = 40, pitch = 40;
    std::vector<float> img(w * h, kMarker);
    // 2 x 1 blocks of 16 x 16 cover 32 x 16 pixels of the 40 x 40 image.
    ASSERT_EQ(rt::launch(Dim3(2, 1), Dim3(16, 16), nullptr, kernel_coords_pixel{img.data(), w, h, pitch}),
              Error::Success);
    ASSERT_EQ(rt::deviceSynchronize(), Error::Success);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            wrong += img[y * pitch + x] != (x < 32 && y < 16 ? static_cast<float>(x + 1000 * y) : kMarker);
    EXPECT_EQ(wrong, 0);
}

// ---------------------------------------------------------------- exact grids

// Records every field of its thread at the thread's global linear index.
struct kernel_where {
    unsigned int* out;   // 8 values per thread
    ZORV_HD void operator()(const ZorvThread& t) const {
        // Linear block number with x running fastest. In the 3 x 2 x 2 grid, block (1, 1, 1) is (1
        // * 2 + 1) * 3 + 1 = 10, so with 24 threads per block its records start at thread 240.
        const unsigned int block =
            (t.blockIdx.z * t.gridDim.y + t.blockIdx.y) * t.gridDim.x + t.blockIdx.x;
        const unsigned int i = block * t.blockSize() + t.localId();
        unsigned int* o = out + 8 * static_cast<std::size_t>(i);
        o[0] = t.blockIdx.x;
        o[1] = t.blockIdx.y;
        o[2] = t.blockIdx.z;
        o[3] = t.threadIdx.x;
        o[4] = t.threadIdx.y;
        o[5] = t.threadIdx.z;
        o[6] = static_cast<unsigned int>(t.x());
        o[7] = static_cast<unsigned int>(t.y());
    }
};

TEST_F(Launch, ExactGridSeesEveryBlockAndThreadIndex) {
    for (const auto& shape : {std::pair<Dim3, Dim3>{Dim3(3, 2, 2), Dim3(4, 3, 2)},
                              std::pair<Dim3, Dim3>{Dim3(64, 16, 1), Dim3(8, 8, 1)}}) {
        const Dim3 g = shape.first, b = shape.second;
        const std::size_t threads = 1ull * g.x * g.y * g.z * b.x * b.y * b.z;
        // No expected index comes near this fill value, so a thread that never ran is counted as
        // wrong.
        std::vector<unsigned int> out(8 * threads, 0xFFFFFFFFu);
        ASSERT_EQ(rt::launch(g, b, nullptr, kernel_where{out.data()}), Error::Success);
        ASSERT_EQ(rt::deviceSynchronize(), Error::Success);
        // i advances once per innermost step, so the nesting below, blocks then threads with x
        // innermost, must match the index the kernel computes.
        std::size_t i = 0, wrong = 0;
        for (unsigned bz = 0; bz < g.z; ++bz)
            for (unsigned by = 0; by < g.y; ++by)
                for (unsigned bx = 0; bx < g.x; ++bx)
                    for (unsigned tz = 0; tz < b.z; ++tz)
                        for (unsigned ty = 0; ty < b.y; ++ty)
                            for (unsigned tx = 0; tx < b.x; ++tx, ++i) {
                                // The last two entries tie x() and y() to block index times block
                                // size plus thread index.
                                const unsigned int want[8] = {bx, by, bz, tx, ty, tz, bx * b.x + tx, by * b.y + ty};
                                wrong += std::memcmp(&out[8 * i], want, sizeof want) != 0;
                            }
        EXPECT_EQ(wrong, 0u) << "grid " << g.x << "x" << g.y << "x" << g.z;
    }
}

// ---------------------------------------------------------------- phases and atomics

// Sum of each block of 256 values by a tree over shared memory: phase 0
// loads, phases 1..8 halve, phase 9 publishes.  Any thread running ahead of
// a barrier reads a slot its partner has not written yet.
struct kernel_blockSum {
    const int* src;
    int n;
    int* blockSums;
    unsigned long long* total;
    struct Shared {
        int v[256];
    };
    // One load, eight halvings because 256 is 2^8, and one publish. A different block size would
    // need a different count.
    static constexpr int phases = 10;
    ZORV_HD void phase(int p, const ZorvThread& t, Shared& sh) const {
        const int tid = t.localId();
        if (p == 0) {
            const int i = t.x();
            // Pads the last block with zeros: for n = 1000 the fourth block covers 768 to 1023,
            // and indices 1000 to 1023 have no source value.
            sh.v[tid] = i < n ? src[i] : 0;
        } else if (p < 9) {
            // The stride goes from 128 in phase 1 down to 1 in phase 8, which leaves the block's
            // sum in slot 0.
            const int stride = 256 >> p;
            // Within a phase, threads below the stride write their own slots and read slots at or
            // above it, which nobody writes, so thread order inside a phase does not matter.
            if (tid < stride) sh.v[tid] += sh.v[tid + stride];
        } else if (tid == 0) {
            blockSums[t.blockIdx.x] = sh.v[0];
            // The total is shared by all blocks, which may run on different workers; the per-block
            // slot above has a single writer.
            zorv::dm::atomicAdd(total, static_cast<unsigned long long>(sh.v[0]));
        }
    }
};

TEST_F(Launch, PhasedKernelSumsBlocks) {
    // 1000 gives four blocks with the last one partly filled; 2^18 gives 1024 full blocks.
    for (int n : {1000, 1 << 18}) {
        SCOPED_TRACE(n);
        std::mt19937 gen(n);
        std::vector<int> src(n);
        for (int& v : src) v = static_cast<int>(gen() % 1000);
        const int blocks = (n + 255) / 256;
        // The source values are not negative, so -1 marks a block that never published.
        std::vector<int> sums(blocks, -1);
        unsigned long long total = 0;
        ASSERT_EQ(rt::launch(Dim3(blocks), Dim3(256), nullptr, kernel_blockSum{src.data(), n, sums.data(), &total}),
                  Error::Success);
        ASSERT_EQ(rt::deviceSynchronize(), Error::Success);
        unsigned long long want = 0;
        int wrong = 0;
        for (int b = 0; b < blocks; ++b) {
            long long s = 0;
            for (int i = b * 256; i < n && i < (b + 1) * 256; ++i) s += src[i];
            wrong += sums[b] != s;
            want += s;
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(total, want);
    }
}

// A histogram by atomics from many threads at once.
struct kernel_hist {
    const unsigned char* src;
    int n;
    unsigned int* bins;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int i = t.x();
        // Masking with 15 squeezes the values into 16 bins, so workers collide often and a lost
        // update would show in the counts.
        if (i < n) zorv::dm::atomicAdd(&bins[src[i] & 15], 1u);
    }
};

TEST_F(Launch, AtomicsFromAllWorkers) {
    const int n = 1 << 21;
    std::vector<unsigned char> src(n);
    std::mt19937 gen(7);
    for (auto& v : src) v = static_cast<unsigned char>(gen());
    std::vector<unsigned int> bins(16, 0), want(16, 0);
    for (unsigned char v : src) ++want[v & 15];
    ASSERT_EQ(rt::launch(Dim3((n + 255) / 256), Dim3(256), nullptr, kernel_hist{src.data(), n, bins.data()}),
              Error::Success);
    ASSERT_EQ(rt::deviceSynchronize(), Error::Success);
    EXPECT_EQ(bins, want);
}

TEST_F(Launch, NumberOfWorkersIsHonoured) {
    // Remembered because the setting outlives the test; passing 0 below must bring back this
    // number.
    const int all = rt::cpu::numThreads();
    EXPECT_GE(all, 1);
    rt::cpu::setNumThreads(1);
    EXPECT_EQ(rt::cpu::numThreads(), 1);
    runCoords<kernel_coords_pixel>(PixelCase{641, 480, Dim3(16, 16), 0});
    rt::cpu::setNumThreads(0);
    EXPECT_EQ(rt::cpu::numThreads(), all);
}

// Counts the runs of each pixel.
struct kernel_countRuns {
    unsigned int* runs;
    int width, height;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        // An atomic count keeps both runs if two workers take the same pixel at the same moment.
        if (t.x() < width && t.y() < height) zorv::dm::atomicAdd(&runs[t.y() * width + t.x()], 1u);
    }
};

// Each participant takes its own share of the rows first and then the
// others' from their ends: every pixel still runs exactly once a launch,
// for worker counts above the cores (late workers' shares are taken by
// the others) and launches of a few rows (fewer participants than workers,
// one chunk each).
TEST_F(Launch, EveryPixelRunsOnceWhateverTheWorkerCount) {
    const int all = rt::cpu::numThreads();
    struct Shape {
        int width, height;
    };
    for (int threads : {2, 3, 4, 7, 16, 64})
        for (const Shape& s : {Shape{1000, 3}, Shape{257, 131}, Shape{64, 4096}}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(s.width) + "x" +
                         std::to_string(s.height));
            rt::cpu::setNumThreads(threads);
            std::vector<unsigned int> runs(static_cast<std::size_t>(s.width) * s.height, 0u);
            const int launches = 20;
            // The launches are queued without waiting in between and add to the same counters, so
            // the pixels must end at 20.
            for (int i = 0; i < launches; ++i)
                ASSERT_EQ(rt::launch(Dim3((s.width + 15) / 16, (s.height + 15) / 16), Dim3(16, 16), nullptr,
                                     kernel_countRuns{runs.data(), s.width, s.height}),
                          Error::Success);
            ASSERT_EQ(rt::deviceSynchronize(), Error::Success);
            std::size_t wrong = 0;
            // Too few and too many runs both count as wrong, so skipped rows and rows taken twice
            // are detected.
            for (unsigned int r : runs) wrong += r != static_cast<unsigned int>(launches);
            EXPECT_EQ(wrong, 0u);
        }
    rt::cpu::setNumThreads(0);
    EXPECT_EQ(rt::cpu::numThreads(), all);
}

// ---------------------------------------------------------------- subnormals

struct kernel_scale {
    const float* src;
    float* dst;
    int width, height;
    float factor;   // a member, so the compiler cannot fold the product
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        if (t.x() >= width || t.y() >= height) return;
        const int i = t.y() * width + t.x();
        dst[i] = src[i] * factor;
    }
};

float hostProduct(float a, float b) {
    // Volatile operands force the multiplication to happen at run time, under the thread's current
    // floating-point mode, instead of being folded by the compiler.
    volatile float va = a, vb = b;
    return va * vb;
}

TEST_F(Launch, SubnormalsAreFlushedInsideLaunchesOnly) {
    const float sub = FLT_MIN / 4.0f;   // subnormal
    // If the host itself flushed subnormals, the zeros expected below would prove nothing about
    // launches.
    ASSERT_NE(hostProduct(sub, 1.0f), 0.0f);
#if defined(__x86_64__)
    // This register holds the calling thread's SSE floating-point modes, including how subnormals
    // are treated.
    const unsigned int csr = _mm_getcsr();
#endif
    // Small (calling thread) and large (worker team) launches.
    for (int width : {8, 1 << 16}) {
        SCOPED_TRACE(width);
        const int height = 4;
        // The destination starts at 1, so a zero found later was written by the kernel.
        std::vector<float> src(width * height, sub), dst(width * height, 1.0f);
        src[1] = FLT_MIN;   // a normal operand whose product is subnormal
        // An ordinary value as a control: it must come through unharmed.
        src[2] = 3.0f;
        const float factor = 1.0f;
        // Width 8 needs one block and width 65536 needs 4096; a block height of 4 covers all the
        // rows with one row of blocks.
        ASSERT_EQ(rt::launch(Dim3((width + 15) / 16, 1), Dim3(16, 4), nullptr,
                             kernel_scale{src.data(), dst.data(), width, height, factor}),
                  Error::Success);
        ASSERT_EQ(rt::deviceSynchronize(), Error::Success);
        EXPECT_EQ(dst[0], 0.0f);
        // The far end of the image may belong to another worker than element 0, so flushing has to
        // be in force there too.
        EXPECT_EQ(dst[width * height - 1], 0.0f);
        EXPECT_EQ(dst[2], 3.0f);
        // Halving makes FLT_MIN the interesting operand: it is normal itself, so a zero here shows
        // that results are flushed, not only inputs.
        ASSERT_EQ(rt::launch(Dim3((width + 15) / 16, 1), Dim3(16, 4), nullptr,
                             kernel_scale{src.data(), dst.data(), width, height, 0.5f}),
                  Error::Success);
        ASSERT_EQ(rt::deviceSynchronize(), Error::Success);
        EXPECT_EQ(dst[1], 0.0f);   // FLT_MIN / 2 flushed
        EXPECT_EQ(dst[2], 1.5f);
    }
    // The host's own setting is back.
    EXPECT_EQ(hostProduct(sub, 1.0f), sub);
#if defined(__x86_64__)
    // Compares the whole register, so a launch that ran on this thread must have put it back
    // exactly as it was.
    EXPECT_EQ(_mm_getcsr(), csr);
#endif
}

}  // namespace
