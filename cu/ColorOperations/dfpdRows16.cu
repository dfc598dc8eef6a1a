// The directional demosaicing's CPU row body for 16-bit samples, its four
// patterns (dfpdRowsLaunch_cpu.h).
#include "dfpdRowsLaunch_cpu.h"

#if defined(ZORV_BACKEND_CPU) && !defined(__CUDACC__)
ZORV_DFPD_ROWS_INSTANCES(Zorv16u)
#endif
