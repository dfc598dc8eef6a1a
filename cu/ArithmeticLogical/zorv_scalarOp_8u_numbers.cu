// Kernel instances of the 8-bit arithmetic with numbers and of the
// single-input mathematics (see zorv_scalarTables.h).
#define ZORV_UNIT_u8 ZORV_KEEP
#define ZORV_WITH_IMAGES 0
#include "zorv_scalarInstances.h"

#if !defined(__CUDACC__)
std::atomic<zorv::arithmeticLogical::cpu::ByteTableForm>& zorv::arithmeticLogical::cpu::byteTableForm() {
    static std::atomic<ByteTableForm> form{ByteTableForm::automatic};
    return form;
}
#endif
