// Kernel instances of the bitwise logic and shifts (see zorv_scalarTables.h).
#define ZORV_UNIT_logic ZORV_KEEP
#include "zorv_scalarInstances.h"
