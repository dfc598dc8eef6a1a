// Kernel instances of the arithmetic and mathematics whose first source is
// float (see zorv_scalarTables.h).
#define ZORV_UNIT_f32 ZORV_KEEP
#include "zorv_scalarInstances.h"
