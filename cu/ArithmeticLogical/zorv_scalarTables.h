// zorv_scalarTables.h - the type tables of the per-pixel arithmetic.
//
// Each table below lists, in dispatch order, the type combinations one kernel
// family serves.  The same lists generate the explicit kernel instances
// (zorv_scalarInstances.h, split over the zorv_scalarOp_<unit>.cu files) and
// the dispatch chains of the operations (zorv_scalarOp.cu), so the two cannot
// drift apart.  The first column names the translation unit that holds the
// row's instances (the element type of the first source).
#pragma once

#include "zorvDefs.h"

namespace zorv {
namespace arithmeticLogical {
namespace detail {

// Operation codes of the per-pixel kernels.
enum Opcode : int {
    kAdd = 0,
    kSubtract = 1,
    kMultiply = 2,
    kDivide = 3,
    kAnd = 4,
    kOr = 5,
    kXor = 6,
    kPow = 8,
    kAbsDiff = 9,
    kShl = 10,
    kShr = 11,
    kExp = 12,
    kAbs = 13,
    kSqrt = 14,
    kCbrt = 15,
    kFloor = 20,
    kCeil = 21,
    kRound = 22
};

// The number is the left operand of subtraction and division.
constexpr bool preconstantOf(int opcode) { return opcode == kSubtract || opcode == kDivide; }

// What a pixel type means to a kernel: element type, channels, the clamp of
// a destination of that type, and the shift from byte to element pitch.
template <ZorvType type>
struct Px;
#define ZORV_PX(TYPE, ELEM, CH, LO, HI, SAT, SHIFT)                         \
    template <>                                                             \
    struct Px<TYPE> {                                                       \
        using T = ELEM;                                                     \
        static constexpr int channels = CH, minVal = LO, maxVal = HI;       \
        static constexpr bool saturate = SAT;                               \
        static constexpr int pitchShift = SHIFT;                            \
    };
ZORV_PX(ZORV_8UC1, Zorv8u, 1, 0, 255, true, 0)
ZORV_PX(ZORV_8UC3, Zorv8u, 3, 0, 255, true, 0)
ZORV_PX(ZORV_16UC1, Zorv16u, 1, 0, 65535, true, 1)
ZORV_PX(ZORV_16UC3, Zorv16u, 3, 0, 65535, true, 1)
ZORV_PX(ZORV_32FC1, Zorv32f, 1, 0, 0, false, 2)
ZORV_PX(ZORV_32FC3, Zorv32f, 3, 0, 0, false, 2)
#undef ZORV_PX

template <ZorvType type>
using PxT = typename Px<type>::T;

}  // namespace detail
}  // namespace arithmeticLogical
}  // namespace zorv

// ---------------------------------------------------------------- image with image
// X(unit, src1, src2, dst, template): st = kernel_arithmetic_st, dt1 and dt2
// the two kernel_arithmetic_dt forms (shared source pitch, own pitches).
#define ZORV_ARITH_IMAGE_ROWS(X)                          \
    X(u8, ZORV_8UC1, ZORV_8UC1, ZORV_8UC1, st)            \
    X(u8, ZORV_8UC3, ZORV_8UC3, ZORV_8UC3, st)            \
    X(u16, ZORV_16UC1, ZORV_16UC1, ZORV_16UC1, st)        \
    X(u16, ZORV_16UC3, ZORV_16UC3, ZORV_16UC3, st)        \
    X(f32, ZORV_32FC1, ZORV_32FC1, ZORV_32FC1, st)        \
    X(f32, ZORV_32FC3, ZORV_32FC3, ZORV_32FC3, st)        \
    X(u8, ZORV_8UC1, ZORV_8UC1, ZORV_16UC1, dt1)          \
    X(u8, ZORV_8UC3, ZORV_8UC3, ZORV_16UC3, dt1)          \
    X(u8, ZORV_8UC1, ZORV_8UC1, ZORV_32FC1, dt1)          \
    X(u8, ZORV_8UC3, ZORV_8UC3, ZORV_32FC3, dt1)          \
    X(u16, ZORV_16UC1, ZORV_16UC1, ZORV_32FC1, dt1)       \
    X(u16, ZORV_16UC3, ZORV_16UC3, ZORV_32FC3, dt1)       \
    X(u8, ZORV_8UC1, ZORV_16UC1, ZORV_16UC1, dt2)         \
    X(u8, ZORV_8UC3, ZORV_16UC3, ZORV_16UC3, dt2)         \
    X(u16, ZORV_16UC1, ZORV_8UC1, ZORV_16UC1, dt2)        \
    X(u16, ZORV_16UC3, ZORV_8UC3, ZORV_16UC3, dt2)        \
    X(u8, ZORV_8UC1, ZORV_32FC1, ZORV_32FC1, dt2)         \
    X(u8, ZORV_8UC3, ZORV_32FC3, ZORV_32FC3, dt2)         \
    X(f32, ZORV_32FC1, ZORV_8UC1, ZORV_32FC1, dt2)        \
    X(f32, ZORV_32FC3, ZORV_8UC3, ZORV_32FC3, dt2)        \
    X(u8, ZORV_8UC1, ZORV_16UC1, ZORV_32FC1, dt2)         \
    X(u8, ZORV_8UC3, ZORV_16UC3, ZORV_32FC3, dt2)         \
    X(u16, ZORV_16UC1, ZORV_8UC1, ZORV_32FC1, dt2)        \
    X(u16, ZORV_16UC3, ZORV_8UC3, ZORV_32FC3, dt2)        \
    X(u16, ZORV_16UC1, ZORV_32FC1, ZORV_32FC1, dt2)       \
    X(u16, ZORV_16UC3, ZORV_32FC3, ZORV_32FC3, dt2)       \
    X(f32, ZORV_32FC1, ZORV_16UC1, ZORV_32FC1, dt2)       \
    X(f32, ZORV_32FC3, ZORV_16UC3, ZORV_32FC3, dt2)

// Y(opcode, row...) for each operation of the image-image table.
#define ZORV_ARITH_IMAGE_OPS(Y, ...) \
    Y(0, __VA_ARGS__) Y(1, __VA_ARGS__) Y(2, __VA_ARGS__) Y(3, __VA_ARGS__) Y(9, __VA_ARGS__)

// ---------------------------------------------------------------- image with a number
// X(unit, src, dst, template): st = kernel_arithmetic_constant_st or
// kernel_arithmetic_scalar_st, dt = the wider-output forms.
#define ZORV_ARITH_NUMBER_ROWS(X)                \
    X(u8, ZORV_8UC1, ZORV_8UC1, st)              \
    X(u8, ZORV_8UC3, ZORV_8UC3, st)              \
    X(u16, ZORV_16UC1, ZORV_16UC1, st)           \
    X(u16, ZORV_16UC3, ZORV_16UC3, st)           \
    X(f32, ZORV_32FC1, ZORV_32FC1, st)           \
    X(f32, ZORV_32FC3, ZORV_32FC3, st)           \
    X(u8, ZORV_8UC1, ZORV_16UC1, dt)             \
    X(u8, ZORV_8UC3, ZORV_16UC3, dt)             \
    X(u8, ZORV_8UC1, ZORV_32FC1, dt)             \
    X(u8, ZORV_8UC3, ZORV_32FC3, dt)             \
    X(u16, ZORV_16UC1, ZORV_32FC1, dt)           \
    X(u16, ZORV_16UC3, ZORV_32FC3, dt)

// Y(opcode, row...): the number is on the left for 1 and 3 (preconstantOf).
#define ZORV_ARITH_NUMBER_OPS(Y, ...) Y(0, __VA_ARGS__) Y(1, __VA_ARGS__) Y(2, __VA_ARGS__) Y(3, __VA_ARGS__)

// ---------------------------------------------------------------- single input
// X(unit, src, dst): pow (kernel_arithmetic_constant_dt, opcode 8) and the
// float-producing kernel_arithmetic_siso of exp, sqrt and cbrt.
#define ZORV_MATH_FLOAT_ROWS(X)        \
    X(u8, ZORV_8UC1, ZORV_32FC1)       \
    X(u8, ZORV_8UC3, ZORV_32FC3)       \
    X(u16, ZORV_16UC1, ZORV_32FC1)     \
    X(u16, ZORV_16UC3, ZORV_32FC3)     \
    X(f32, ZORV_32FC1, ZORV_32FC1)     \
    X(f32, ZORV_32FC3, ZORV_32FC3)
#define ZORV_MATH_FLOAT_OPS(Y, ...) Y(12, __VA_ARGS__) Y(14, __VA_ARGS__) Y(15, __VA_ARGS__)

// floor, ceil and round: float sources only.
#define ZORV_MATH_ROUND_ROWS(X)        \
    X(f32, ZORV_32FC1, ZORV_32FC1)     \
    X(f32, ZORV_32FC3, ZORV_32FC3)
#define ZORV_MATH_ROUND_OPS(Y, ...) Y(20, __VA_ARGS__) Y(21, __VA_ARGS__) Y(22, __VA_ARGS__)

// abs: the same-type kernel_arithmetic_siso, opcode 13.
#define ZORV_MATH_ABS_ROWS(X)          \
    X(u8, ZORV_8UC1, ZORV_8UC1)        \
    X(u8, ZORV_8UC3, ZORV_8UC3)        \
    X(u16, ZORV_16UC1, ZORV_16UC1)     \
    X(u16, ZORV_16UC3, ZORV_16UC3)     \
    X(f32, ZORV_32FC1, ZORV_32FC1)     \
    X(f32, ZORV_32FC3, ZORV_32FC3)

// ---------------------------------------------------------------- logic and shifts
// X(unit, src): dispatch on the (first) source type only.
#define ZORV_LOGIC_ROWS(X) \
    X(logic, ZORV_8UC1)    \
    X(logic, ZORV_8UC3)    \
    X(logic, ZORV_16UC1)   \
    X(logic, ZORV_16UC3)
#define ZORV_LOGIC_IMAGE_OPS(Y, ...) Y(4, __VA_ARGS__) Y(5, __VA_ARGS__) Y(6, __VA_ARGS__)
#define ZORV_LOGIC_NUMBER_OPS(Y, ...) \
    Y(4, __VA_ARGS__) Y(5, __VA_ARGS__) Y(6, __VA_ARGS__) Y(10, __VA_ARGS__) Y(11, __VA_ARGS__)

// ---------------------------------------------------------------- range mask
// X(src): one kernel_inRange_single instance per source type.
#define ZORV_INRANGE_ROWS(X) \
    X(ZORV_8UC1)             \
    X(ZORV_8UC3)             \
    X(ZORV_16UC1)            \
    X(ZORV_16UC3)            \
    X(ZORV_32FC1)            \
    X(ZORV_32FC3)
