// dfpdRowsLaunch_cpu.h - the launch of the directional demosaicing's CPU
// row body (dfpdRows_cpu.h) for each pattern, instantiated for one depth
// by each of dfpdRows8.cu and dfpdRows16.cu.  The body is compiled once
// for each processor level of the launcher, for four patterns and two
// depths; in units of their own, those compile side by side with each
// other and with the generic kernels (dfpd_fast.cu).
#pragma once

#if !defined(__CUDACC__)

#include "dfpdPattern.h"
#include "dfpdRows_cpu.h"
#include "zorvInternals.h"

namespace zorv {
namespace color {
namespace cpu {

// The pattern as the row body takes it.
template <ZorvBayerSeq seq>
struct DfpdColour {
    constexpr int operator()(int x, int y) const { return dfpd_colorAt<seq>(x, y); }
};

// One thread per band of rows.
template <typename T, ZorvBayerSeq seq>
void dfpdLaunchRows(const zorv::rt::TexView2D<T>& tex, T* dst, int width, int height, int pitch, unsigned int maxVal,
                    long long dstBytes, zorvStream_t stream) {
    using Rows = kernel_dfpd_rows<T, DfpdColour<seq>>;
    const dim3 bandBlock(64);
    const dim3 bandGrid(static_cast<unsigned int>((Rows::maxBands(height) + 63) / 64));
    const bool large = Rows::streamed(dstBytes);
    __zorvLaunch(bandGrid, bandBlock, stream, Rows{tex, dst, width, height, pitch, maxVal, large, dfpdNewLaunch()});
}

}  // namespace cpu
}  // namespace color
}  // namespace zorv

// The launches of samples of type T, for the four patterns.
#define ZORV_DFPD_ROWS_INSTANCE(T, seq)                                                                             \
    template void zorv::color::cpu::dfpdLaunchRows<T, seq>(const zorv::rt::TexView2D<T>&, T*, int, int, int,       \
                                                           unsigned int, long long, zorvStream_t);
#define ZORV_DFPD_ROWS_INSTANCES(T)              \
    ZORV_DFPD_ROWS_INSTANCE(T, ZORV_BAYER_BGGR)  \
    ZORV_DFPD_ROWS_INSTANCE(T, ZORV_BAYER_GBRG)  \
    ZORV_DFPD_ROWS_INSTANCE(T, ZORV_BAYER_GRBG)  \
    ZORV_DFPD_ROWS_INSTANCE(T, ZORV_BAYER_RGGB)

#endif  // !__CUDACC__
