// texelPairs_cpu.h - the tap arrays of the CPU row bodies that blend 2 x 2
// texels (the linear warps here, the rotations in cu/GeometryTransforms).
//
// A pixel's four texels are two horizontal pairs, (i, j) (i + 1, j) and
// (i, j + 1) (i + 1, j + 1).  The row bodies copy each pair into the pixel's
// slot of the upper or lower array, one move where the pair lies side by
// side in its row, and then blend from the slots in vector lanes: a slot is
// kSlot elements, the left texel's samples at 0, the right one's at
// `stride` (the elements from one texel to the next in the source).
#pragma once

#include <cstdint>
#include <cstring>

#include "../zorvKernel.h"

namespace zorv {
namespace prims {
namespace geom {

// Pixels per block of a row body.
constexpr int kPairBlock = 256;
// Pixels between the prefetch of a pixel's texel pairs and their copy.
constexpr int kPairAhead = 48;

constexpr int pow2AtLeast(int n) { return n <= 1 ? 1 : 2 * pow2AtLeast((n + 1) / 2); }

template <typename T, int stride>
struct TexelPairs {
    static constexpr int kSlot = pow2AtLeast(2 * stride);
    // A move reads kSlot elements from the left texel: past the pair when
    // the slot is longer.
    static constexpr bool kReadsPast = kSlot > 2 * stride;

    T up[kPairBlock * kSlot], lo[kPairBlock * kSlot];

    // The pair at p (texels p and p + stride) into a slot.
    static ZORV_INLINE void copyPair(T* slot, const T* p) { std::memcpy(slot, p, sizeof(T) * kSlot); }
    // True when a move from p stays before `end` (an address), the end of
    // what may be read.
    static ZORV_INLINE bool movable(const T* p, std::uintptr_t end) {
        return !kReadsPast || reinterpret_cast<std::uintptr_t>(p) + sizeof(T) * kSlot <= end;
    }
};

}  // namespace geom
}  // namespace prims
}  // namespace zorv
