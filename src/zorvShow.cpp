// ZorvImage::show: a member kept for callers that use it; it shows nothing
// (zorv::showImage shows an image in a window).
#include "zorvCore.h"

ZorvStatus ZorvImage::show(const std::string& /*windowName*/, int /*delay*/) const { return ZORV_SUCCESS; }
