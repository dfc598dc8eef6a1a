// Steps of the image pyramids that the CPU backend runs as one pass each
// (internal to the library; src/zorvPyramid.cpp uses them).  Each returns
// false when it does not apply, and the caller runs the documented
// operations; when it returns true the step has been queued on the default
// stream with its result in *status, the same pixels the operations give.
#pragma once

#include "zorvCore.h"

namespace zorv {
namespace filtering {

// imageFilter(larger, temporary, filter), then resize(temporary, smaller,
// interpolation), without the temporary: for a linear halving (larger
// exactly twice smaller in both directions, one type).
bool pyramidFilterHalve(const ZorvImage& larger, ZorvImage& smaller, const ZorvFilter& filter,
                        ZorvInterpolationType interpolation, ZorvStatus* status);

// copy = src (same size and type, buffers apart), then the step above from
// src into smaller, in one pass that reads src once.
bool pyramidCopyFilterHalve(const ZorvImage& src, ZorvImage& copy, ZorvImage& smaller, const ZorvFilter& filter,
                            ZorvInterpolationType interpolation, ZorvStatus* status);

// One level of a shrinking Laplacian pyramid on 8-bit images: the step
// above into smaller, then resize(smaller, temporary of larger's size,
// interpolation) and subtract(larger, temporary, larger), without the
// temporaries.
bool pyramidLaplacianStep(ZorvImage& larger, ZorvImage& smaller, const ZorvFilter& filter,
                          ZorvInterpolationType interpolation, ZorvStatus* status);

}  // namespace filtering
}  // namespace zorv
