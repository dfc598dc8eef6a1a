// Helpers the data-exchange sources share with the image's own sources.
#pragma once

#include "zorvDefs.h"

// True when convertScale has a kernel instance for (source type,
// destination type).
bool __zorvConvertScaleSupported(ZorvType src, ZorvType dst);
