// ZorvScalar: four per-channel values held in the object.

#include "zorvDefs.h"
#include "zorvInternals.h"

namespace {
thread_local Zorv64f __dummy = 0;   // what an index out of range refers to, one per host thread
}

// The values live in the object: the statistics copy their results into
// them after a wait, and every other user reads them on the host, so
// page-locked memory would buy nothing, cost an allocation that serialises
// streams per scalar, and be freed under the object by a device reset.
void ZorvScalar::init(Zorv64f a, Zorv64f b, Zorv64f c, Zorv64f d, bool isInt) {
    _vals[0] = a;
    _vals[1] = b;
    _vals[2] = c;
    _vals[3] = d;
    _isInteger = isInt;
}

ZorvScalar::ZorvScalar() { init(0, 0, 0, 0, true); }
ZorvScalar::ZorvScalar(Zorv64f v) { init(v, v, v, v, false); }
ZorvScalar::ZorvScalar(Zorv32s v) { init(v, v, v, v, true); }
ZorvScalar::ZorvScalar(Zorv64f a, Zorv64f b, Zorv64f c) { init(a, b, c, 0, false); }
ZorvScalar::ZorvScalar(Zorv32s a, Zorv32s b, Zorv32s c) { init(a, b, c, 0, true); }
ZorvScalar::ZorvScalar(Zorv64f a, Zorv64f b, Zorv64f c, Zorv64f d) { init(a, b, c, d, false); }
ZorvScalar::ZorvScalar(Zorv32s a, Zorv32s b, Zorv32s c, Zorv32s d) { init(a, b, c, d, true); }
ZorvScalar::ZorvScalar(const ZorvScalar& o) { init(o._vals[0], o._vals[1], o._vals[2], o._vals[3], o._isInteger); }

ZorvScalar& ZorvScalar::operator=(const ZorvScalar& o) {
    if (this != &o) {
        for (int i = 0; i < 4; ++i) _vals[i] = o._vals[i];
        _isInteger = o._isInteger;
    }
    return *this;
}

ZorvScalar::~ZorvScalar() = default;

Zorv64f& ZorvScalar::operator[](int i) {
    if (i >= 0 && i <= 3) return _vals[i];
    __dummy = 0;
    return __dummy;
}

const Zorv64f& ZorvScalar::operator[](int i) const {
    if (i >= 0 && i <= 3) return _vals[i];
    __dummy = 0;
    return __dummy;
}

ZorvScalar ZorvScalar::operator-() const { return ZorvScalar(-_vals[0], -_vals[1], -_vals[2], -_vals[3]); }
