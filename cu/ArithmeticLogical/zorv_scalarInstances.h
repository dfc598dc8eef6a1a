// zorv_scalarInstances.h - explicit kernel instances, generated from the
// tables of zorv_scalarTables.h.
//
// An instantiation unit defines the row groups it holds as ZORV_KEEP
// (ZORV_UNIT_u8, ZORV_UNIT_u16, ZORV_UNIT_f32, ZORV_UNIT_logic: the first
// column of the tables; undefined groups are dropped) and may leave out the
// image-image or the number and single-input sections (ZORV_WITH_IMAGES,
// ZORV_WITH_NUMBERS, both 1 by default), then includes this file.  Every row
// lands in exactly one unit, so the units build in parallel and no instance
// is emitted twice.
#include "zorv_scalarKernels.h"
#include "zorv_scalarTables.h"

// Passes its text through unchanged. It is variadic because the instance lines carry commas in
// their template and parameter lists, and the preprocessor takes each of those for an argument
// separator.
#define ZORV_KEEP(...) __VA_ARGS__
// Swallows its whole argument, so the rows of a group that the unit does not hold leave nothing
// for the compiler, not even a declaration.
#define ZORV_DROP(...)
// Picks the group by pasting: unit u8 gives ZORV_UNIT_u8, which the rescan turns into ZORV_KEEP or
// ZORV_DROP and then applies to the rest. The rest is not next to the ##, so it is fully expanded
// first: nested row and operation macros are already instance lines when they are kept or dropped.
#define ZORV_IN_UNIT(unit, ...) ZORV_UNIT_##unit(__VA_ARGS__)
#ifndef ZORV_UNIT_u8
// The default stands behind #ifndef so that a ZORV_KEEP defined before the include wins. Without a
// default, the pasted name would stay in the text as an unknown identifier.
#define ZORV_UNIT_u8 ZORV_DROP
#endif
#ifndef ZORV_UNIT_u16
// Each group name is tested by itself, so a unit may keep several groups at once.
#define ZORV_UNIT_u16 ZORV_DROP
#endif
#ifndef ZORV_UNIT_f32
#define ZORV_UNIT_f32 ZORV_DROP
#endif
#ifndef ZORV_UNIT_logic
// The logic rows at the end depend on this group alone. Neither section switch below covers them,
// so only one unit may keep it, even where units split their other rows by section.
#define ZORV_UNIT_logic ZORV_DROP
#endif
#ifndef ZORV_WITH_IMAGES
// The sections test the value with #if, so a unit drops one by defining the switch as 0; leaving
// it undefined keeps the section.
#define ZORV_WITH_IMAGES 1
#endif
#ifndef ZORV_WITH_NUMBERS
// Two units that share a group need opposite values: images 1 and numbers 0 in one, 0 and 1 in the
// other. With the defaults in both, the group's instances would be emitted twice; with a section
// dropped in both, its entries would be missing at link time.
#define ZORV_WITH_NUMBERS 1
#endif

namespace zorv {
namespace arithmeticLogical {

using detail::Px;
using detail::PxT;

#if ZORV_WITH_IMAGES
// ---------------------------------------------------------------- image with image
#define ZORV_INST_IMAGE_st(OP, A, B, D)                                                                       \
    template ZorvStatus kernel_arithmetic_st<PxT<A>, Px<A>::channels, Px<D>::minVal, Px<D>::maxVal, OP,       \
                                             Px<D>::saturate>(const PxT<A>*, const PxT<A>*, PxT<A>*, int, int, \
                                                              int, zorvStream_t);
// One type A for both sources, a destination of type D, and two pitches. B is accepted only so
// that the kinds share one parameter list. Bounds and the saturate flag come from D, since they
// describe what is stored.
#define ZORV_INST_IMAGE_dt1(OP, A, B, D)                                                                        \
    template ZorvStatus kernel_arithmetic_dt<PxT<A>, PxT<D>, Px<A>::channels, Px<D>::minVal, Px<D>::maxVal, OP, \
                                             Px<D>::saturate>(const PxT<A>*, const PxT<A>*, PxT<D>*, int, int,   \
                                                              int, int, zorvStream_t);
// Two source types and three pitches. The third template argument is a type here but the channel
// count in dt1, which is how one function name resolves to the mixed-source overload. The channel
// count is read from A alone, so A and B of such a row must agree in it.
#define ZORV_INST_IMAGE_dt2(OP, A, B, D)                                                                     \
    template ZorvStatus kernel_arithmetic_dt<PxT<A>, PxT<B>, PxT<D>, Px<A>::channels, Px<D>::minVal,         \
                                             Px<D>::maxVal, OP, Px<D>::saturate>(                            \
        const PxT<A>*, const PxT<B>*, PxT<D>*, int, int, int, int, int, zorvStream_t);
// The row's KIND is pasted to st, dt1 or dt2. A new kind needs a macro of that name taking (OP, A,
// B, D).
#define ZORV_INST_IMAGE_OP(OP, A, B, D, KIND) ZORV_INST_IMAGE_##KIND(OP, A, B, D)
// The operation list receives the macro to apply and the row's types. Its whole output passes the
// unit filter together, so a row is kept or dropped with all its operations.
#define ZORV_INST_IMAGE_ROW(UNIT, A, B, D, KIND) \
    ZORV_IN_UNIT(UNIT, ZORV_ARITH_IMAGE_OPS(ZORV_INST_IMAGE_OP, A, B, D, KIND))
// No semicolon follows, as each instance line ends in its own. The rows must expand inside this
// namespace: an explicit instantiation belongs in its template's namespace or an enclosing one,
// and Px and PxT resolve through the using lines above.
ZORV_ARITH_IMAGE_ROWS(ZORV_INST_IMAGE_ROW)
#endif

#if ZORV_WITH_NUMBERS

// ---------------------------------------------------------------- image with a number
#define ZORV_INST_NUMBER_st(OP, S, D)                                                                           \
    template ZorvStatus kernel_arithmetic_constant_st<PxT<S>, Px<S>::channels, Px<D>::minVal, Px<D>::maxVal, OP, \
                                                      Px<D>::saturate, detail::preconstantOf(OP)>(               \
        const PxT<S>*, const Zorv32f, PxT<S>*, int, int, int, zorvStream_t);                                    \
    template ZorvStatus kernel_arithmetic_scalar_st<PxT<S>, Px<S>::channels, Px<D>::minVal, Px<D>::maxVal, OP,   \
                                                    Px<D>::saturate, detail::preconstantOf(OP)>(                 \
        const PxT<S>*, const Zorv32f, const Zorv32f, const Zorv32f, const Zorv32f, PxT<S>*, int, int, int,      \
        zorvStream_t);
#define ZORV_INST_NUMBER_dt(OP, S, D)                                                                            \
    template ZorvStatus kernel_arithmetic_constant_dt<PxT<S>, PxT<D>, Px<S>::channels, Px<D>::minVal,            \
                                                      Px<D>::maxVal, OP, Px<D>::saturate,                        \
                                                      detail::preconstantOf(OP)>(                                \
        const PxT<S>*, const Zorv32f, PxT<D>*, int, int, int, int, zorvStream_t);                               \
    template ZorvStatus kernel_arithmetic_scalar_dt<PxT<S>, PxT<D>, Px<S>::channels, Px<D>::minVal,              \
                                                    Px<D>::maxVal, OP, Px<D>::saturate,                          \
                                                    detail::preconstantOf(OP)>(                                  \
        const PxT<S>*, const Zorv32f, const Zorv32f, const Zorv32f, const Zorv32f, PxT<D>*, int, int, int, int, \
        zorvStream_t);
#define ZORV_INST_NUMBER_OP(OP, S, D, KIND) ZORV_INST_NUMBER_##KIND(OP, S, D)
#define ZORV_INST_NUMBER_ROW(UNIT, S, D, KIND) \
    ZORV_IN_UNIT(UNIT, ZORV_ARITH_NUMBER_OPS(ZORV_INST_NUMBER_OP, S, D, KIND))
ZORV_ARITH_NUMBER_ROWS(ZORV_INST_NUMBER_ROW)

// ---------------------------------------------------------------- single input
// pow: the wider-output constant template with a float destination, no clamp.
#define ZORV_INST_POW_ROW(UNIT, S, D)                                                                         \
    ZORV_IN_UNIT(UNIT, template ZorvStatus kernel_arithmetic_constant_dt<PxT<S>, Zorv32f, Px<S>::channels, 0, \
                                                                         0, detail::kPow, false, false>(      \
                           const PxT<S>*, const Zorv32f, Zorv32f*, int, int, int, int, zorvStream_t);)
ZORV_MATH_FLOAT_ROWS(ZORV_INST_POW_ROW)

#define ZORV_INST_FLOAT_OP(OP, S, D)                                                            \
    template ZorvStatus kernel_arithmetic_siso<PxT<S>, Px<S>::channels, OP>(const PxT<S>*, Zorv32f*, int, int, \
                                                                            int, int, zorvStream_t);
#define ZORV_INST_FLOAT_ROW(UNIT, S, D) ZORV_IN_UNIT(UNIT, ZORV_MATH_FLOAT_OPS(ZORV_INST_FLOAT_OP, S, D))
ZORV_MATH_FLOAT_ROWS(ZORV_INST_FLOAT_ROW)
#define ZORV_INST_ROUND_ROW(UNIT, S, D) ZORV_IN_UNIT(UNIT, ZORV_MATH_ROUND_OPS(ZORV_INST_FLOAT_OP, S, D))
ZORV_MATH_ROUND_ROWS(ZORV_INST_ROUND_ROW)

#define ZORV_INST_ABS_ROW(UNIT, S, D)                                                                          \
    ZORV_IN_UNIT(UNIT, template ZorvStatus kernel_arithmetic_siso<PxT<S>, Px<S>::channels, Px<S>::minVal,      \
                                                                  Px<S>::maxVal, detail::kAbs, Px<S>::saturate>( \
                           const PxT<S>*, PxT<S>*, int, int, int, zorvStream_t);)
ZORV_MATH_ABS_ROWS(ZORV_INST_ABS_ROW)
#endif

// ---------------------------------------------------------------- logic and shifts
#define ZORV_INST_LOGIC_IMAGE_OP(OP, S)                                                                \
    template ZorvStatus kernel_logical_b<PxT<S>, Px<S>::channels, OP, Px<S>::maxVal>(                  \
        const PxT<S>*, const PxT<S>*, PxT<S>*, int, int, int, zorvStream_t);
#define ZORV_INST_LOGIC_NUMBER_OP(OP, S)                                                               \
    template ZorvStatus kernel_logical_constant<PxT<S>, Px<S>::channels, OP, Px<S>::maxVal>(           \
        const PxT<S>*, const int, PxT<S>*, int, int, int, zorvStream_t);
#define ZORV_INST_LOGIC_ROW(UNIT, S)                                                                   \
    ZORV_IN_UNIT(UNIT, ZORV_LOGIC_IMAGE_OPS(ZORV_INST_LOGIC_IMAGE_OP, S)                               \
                           ZORV_LOGIC_NUMBER_OPS(ZORV_INST_LOGIC_NUMBER_OP, S) template ZorvStatus     \
                           kernel_not<PxT<S>, Px<S>::channels>(const PxT<S>*, PxT<S>*, int, int, int, \
                                                               zorvStream_t);)
ZORV_LOGIC_ROWS(ZORV_INST_LOGIC_ROW)

}  // namespace arithmeticLogical
}  // namespace zorv
