// Launches for tools/nodevice_check: compiled by nvcc, so these go through
// the CUDA backend's generic entries exactly as the library's kernels do.
#include "zorvInternals.h"
#include "zorvReduce.h"

namespace {

struct kernel_fill {
    unsigned char* dst;
    int width, height, pitch;
    unsigned char value;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        dst[y * pitch + x] = value;
    }
};

struct kernel_blockSum {
    const unsigned int* src;
    unsigned int* dst;
    int n;
    struct Shared {
        unsigned int v[256];
    };
    static constexpr int phases = 2;
    ZORV_HD void phase(int p, const ZorvThread& t, Shared& sh) const {
        const int i = t.localId();
        if (p == 0) {
            sh.v[i] = t.x() < n ? src[t.x()] : 0u;
        } else if (i == 0) {
            unsigned int s = 0;
            for (int k = 0; k < t.blockSize(); ++k) s += sh.v[k];
            zorv::dm::atomicAdd(dst, s);
        }
    }
};

struct SumOp {
    typedef float Acc;
    const float* src;
    int pitch;
    float* out;
    ZORV_HD static Acc identity() { return 0.f; }
    ZORV_HD static void combine(Acc& a, const Acc& b) { a += b; }
    ZORV_HD Acc load(int x, int y) const { return src[y * pitch + x]; }
    ZORV_HD void finish(const Acc& total) const { *out = total; }
};

}  // namespace

ZorvStatus nodeviceLaunchPixel(zorvStream_t stream) {
    const dim3 block(16, 16);
    return __zorvLaunch(__zorvGetGrid(17, 3, block), block, stream, kernel_fill{nullptr, 17, 3, 17, 7});
}

ZorvStatus nodeviceLaunchPhased(zorvStream_t stream) {
    return __zorvLaunch(dim3(1), dim3(256), stream, kernel_blockSum{nullptr, nullptr, 97});
}

// A block of 2048 threads: more than any device allows.
ZorvStatus nodeviceLaunchRefused(zorvStream_t stream) {
    return __zorvLaunch(dim3(1), dim3(2048), stream, kernel_fill{nullptr, 17, 3, 17, 7});
}

// A reduction's scratch query and the reduction itself.
bool nodeviceReduce(zorv::rt::Error* sizeError, zorv::rt::Error* runError) {
    std::size_t bytes = 0;
    *sizeError = zorv::rt::reduceScratchBytes<SumOp>(97, 61, &bytes);
    static unsigned char scratch[4096];
    *runError = zorv::rt::reduce(SumOp{nullptr, 97, nullptr}, 97, 61, scratch, sizeof scratch, nullptr);
    return true;
}
