// Kernel instances of the 8-bit arithmetic with numbers and of the
// single-input mathematics (see zorv_scalarTables.h).
#define ZORV_UNIT_u8 ZORV_KEEP
#define ZORV_WITH_IMAGES 0
#include "zorv_scalarInstances.h"
