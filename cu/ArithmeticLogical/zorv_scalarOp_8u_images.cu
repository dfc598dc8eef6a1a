// Kernel instances of the image-image arithmetic whose first source is 8-bit
// (see zorv_scalarTables.h).
#define ZORV_UNIT_u8 ZORV_KEEP
#define ZORV_WITH_NUMBERS 0
#include "zorv_scalarInstances.h"

#if !defined(__CUDACC__)
std::atomic<bool>& zorv::arithmeticLogical::cpu::quotientWide() {
    static std::atomic<bool> allowed{true};
    return allowed;
}
std::atomic<bool>& zorv::arithmeticLogical::cpu::quotientIntegers() {
    static std::atomic<bool> allowed{true};
    return allowed;
}
#endif
