// Pseudo-random generation on the CPU backend: Philox-4x32-10, a
// counter-based generator, so every block of four values is computed from
// its own counter and the launch parallelises like any pixel kernel.
#include <climits>
#include <new>

#include "zorvRand.h"

namespace zorv {
namespace rng {

struct GeneratorImpl {
    zorv::rt::Stream stream;
    unsigned long long seed;
    unsigned long long nextBlock;   // first counter of the next request
};

namespace {

constexpr unsigned long long kDefaultSeed = 0x2545F4914F6CDD1DULL;

ZORV_HD ZORV_INLINE unsigned int mulhilo(unsigned int a, unsigned int b, unsigned int* hi) {
    const unsigned long long p = static_cast<unsigned long long>(a) * b;
    *hi = static_cast<unsigned int>(p >> 32);
    return static_cast<unsigned int>(p);
}

// Ten rounds of Philox-4x32 on counter c with key (k0, k1).
ZORV_HD ZORV_INLINE void philox10(unsigned int c[4], unsigned int k0, unsigned int k1) {
    for (int r = 0; r < 10; ++r) {
        unsigned int hi0, hi1;
        const unsigned int lo0 = mulhilo(0xD2511F53u, c[0], &hi0);
        const unsigned int lo1 = mulhilo(0xCD9E8D57u, c[2], &hi1);
        const unsigned int n0 = hi1 ^ c[1] ^ k0, n2 = hi0 ^ c[3] ^ k1;
        c[0] = n0;
        c[1] = lo1;
        c[2] = n2;
        c[3] = lo0;
        k0 += 0x9E3779B9u;
        k1 += 0xBB67AE85u;
    }
}

// 24 high bits of r as a float in (0, 1]: (r >> 8) + 1 over 2^24, exact.
ZORV_HD ZORV_INLINE float toUnit(unsigned int r) {
    return static_cast<float>((r >> 8) + 1u) * (1.0f / 16777216.0f);
}

// Thread (x, y) produces block b = y * width + x: values 4b .. 4b + 3 of the
// request, from counter firstBlock + b.
struct kernel_philox_uniform {
    float* out;
    unsigned long long n;
    unsigned long long firstBlock;
    unsigned int k0, k1;
    int width, height;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const unsigned long long b = static_cast<unsigned long long>(y) * width + x;
        const unsigned long long base = b * 4;
        if (base >= n) return;
        const unsigned long long ctr = firstBlock + b;
        unsigned int c[4] = {static_cast<unsigned int>(ctr), static_cast<unsigned int>(ctr >> 32), 0u, 0u};
        philox10(c, k0, k1);
        const unsigned long long left = n - base;
        const int m = left < 4 ? static_cast<int>(left) : 4;
        for (int i = 0; i < m; ++i) out[base + i] = toUnit(c[i]);
    }
};

}  // namespace

Status createGenerator(Generator* gen, RngType type) {
    if (!gen) return Status::NotInitialized;
    *gen = nullptr;
    if (type != RngType::PseudoDefault) return Status::TypeError;
    if (zorv::rt::faultHit(zorv::rt::Fault::RandCreate)) return Status::AllocationFailed;
    GeneratorImpl* g = new (std::nothrow) GeneratorImpl{nullptr, kDefaultSeed, 0};
    if (!g) return Status::AllocationFailed;
    *gen = g;
    return Status::Success;
}

Status setStream(Generator gen, zorv::rt::Stream stream) {
    if (!gen) return Status::NotInitialized;
    gen->stream = stream;
    return Status::Success;
}

Status generateUniform(Generator gen, float* out, std::size_t n) {
    if (!gen) return Status::NotInitialized;
    if (n == 0) return Status::Success;
    if (!out) return Status::LaunchFailure;
    if (zorv::rt::faultHit(zorv::rt::Fault::RandGenerate)) return Status::LaunchFailure;
    // Lay the blocks out as rows of `width` blocks, at most 65535 rows.
    const unsigned long long blocks = (static_cast<unsigned long long>(n) + 3) / 4;
    unsigned long long width = 4096;
    if ((blocks + width - 1) / width > 65535) width = (blocks + 65534) / 65535;
    if (width > static_cast<unsigned long long>(INT_MAX) - 256) return Status::LaunchFailure;
    const unsigned long long rows = (blocks + width - 1) / width;
    kernel_philox_uniform k;
    k.out = out;
    k.n = n;
    k.firstBlock = gen->nextBlock;
    k.k0 = static_cast<unsigned int>(gen->seed);
    k.k1 = static_cast<unsigned int>(gen->seed >> 32);
    k.width = static_cast<int>(width);
    k.height = static_cast<int>(rows);
    const zorv::rt::Dim3 block(256, 1, 1);
    const zorv::rt::Dim3 grid(static_cast<unsigned int>((width + 255) / 256), static_cast<unsigned int>(rows), 1);
    if (zorv::rt::launch(grid, block, gen->stream, k) != zorv::rt::Error::Success) return Status::LaunchFailure;
    gen->nextBlock += blocks;
    return Status::Success;
}

Status destroyGenerator(Generator gen) {
    if (!gen) return Status::NotInitialized;
    delete gen;
    return Status::Success;
}

}  // namespace rng
}  // namespace zorv
