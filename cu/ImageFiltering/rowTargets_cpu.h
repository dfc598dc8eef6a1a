// rowTargets_cpu.h - the vector targets of the filters' row bodies that are
// compiled apart from the launcher (internal to cu/ImageFiltering).
//
// A row body written for one vector width runs well only on targets whose
// registers have that width: GCC keeps a generic vector wider than the
// target's registers in memory and splits every operation on it, and some
// (comparisons, selects, broadcasts) into single bytes.  So such bodies come
// in two widths, each a function of its own compiled for its targets: the
// wide one for AVX-512 only, run only where the processor has it; the
// narrow one for AVX2 and the baseline.  Builds without the launcher's
// clones (other compilers, ThreadSanitizer) compile and run only the narrow
// one (callers test kWideRows before naming the wide one).
//
// Some narrow bodies also come in explicit AVX2 lanes (intrinsics), compiled
// for AVX2 with FMA only and run only where the processor has both
// (ZORV_ROWS_AVX2; the code behind ZORV_ROWS_AVX2_LANES), and some wide
// ones use AVX-512 intrinsics in helpers of the wide target
// (ZORV_ROWS_WIDE_INLINE, behind ZORV_ROWS_WIDE_LANES).
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(ZORV_NO_CPU_DISPATCH) && \
    !defined(__SANITIZE_THREAD__)
#define ZORV_ROWS_WIDE __attribute__((target("arch=x86-64-v4")))
#define ZORV_ROWS_NARROW __attribute__((target_clones("arch=x86-64-v3", "default")))
#define ZORV_ROWS_AVX2 __attribute__((target("avx2,fma")))
#define ZORV_ROWS_AVX2_INLINE __attribute__((target("avx2,fma"), always_inline)) inline
#define ZORV_ROWS_AVX2_LANES 1
#define ZORV_ROWS_WIDE_INLINE __attribute__((target("arch=x86-64-v4"), always_inline)) inline
#define ZORV_ROWS_WIDE_LANES 1
namespace zorv {
namespace filtering {
namespace cpu {
constexpr bool kWideRows = true;
// Whether the wide bodies may run: the processor has every extension of
// their target (the test the launcher's clones make too).
inline bool wideVectors() { return __builtin_cpu_supports("x86-64-v4"); }
// Whether the bodies in explicit AVX2 lanes may run.
inline bool avx2Vectors() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }
}  // namespace cpu
}  // namespace filtering
}  // namespace zorv
#else
#define ZORV_ROWS_WIDE
#define ZORV_ROWS_NARROW
#define ZORV_ROWS_AVX2
#define ZORV_ROWS_AVX2_LANES 0
#define ZORV_ROWS_WIDE_LANES 0
namespace zorv {
namespace filtering {
namespace cpu {
constexpr bool kWideRows = false;
inline bool wideVectors() { return false; }
inline bool avx2Vectors() { return false; }
}  // namespace cpu
}  // namespace filtering
}  // namespace zorv
#endif
