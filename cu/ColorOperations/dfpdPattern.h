// dfpdPattern.h - the Bayer patterns of the directional demosaicing, as
// its generic kernels (dfpd_fast.cu) and its CPU row body
// (dfpdRowsLaunch_cpu.h) take them.
#pragma once

#include "zorvInternals.h"

// Colour of site (x, y) of pattern seq: 0 blue, 1 green, 2 red.
template <ZorvBayerSeq seq>
ZORV_HD ZORV_INLINE constexpr int dfpd_colorAt(int x, int y) {
    const int i = ((y & 1) << 1) | (x & 1);   // 0 (0,0), 1 (1,0), 2 (0,1), 3 (1,1)
    if (seq == ZORV_BAYER_BGGR) return i == 0 ? 0 : (i == 3 ? 2 : 1);
    if (seq == ZORV_BAYER_GBRG) return i == 1 ? 0 : (i == 2 ? 2 : 1);
    if (seq == ZORV_BAYER_GRBG) return i == 2 ? 0 : (i == 1 ? 2 : 1);
    return i == 3 ? 0 : (i == 0 ? 2 : 1);   // RGGB
}

