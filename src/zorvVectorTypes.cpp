// ZorvScalar: four per-channel values in page-locked host memory.
#include <new>

#include "zorvDefs.h"
#include "zorvInternals.h"

namespace rt = zorv::rt;

namespace {
Zorv64f __dummy = 0;
}

void ZorvScalar::init(Zorv64f a, Zorv64f b, Zorv64f c, Zorv64f d, bool isInt) {
    void* p = nullptr;
    _pinned = rt::hostAlloc(&p, 4 * sizeof(Zorv64f)) == rt::Error::Success;
    // Without page-locked memory the values still need a home: fall back to
    // the ordinary heap rather than writing through a null pointer.
    _vals = _pinned ? static_cast<Zorv64f*>(p) : new Zorv64f[4];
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

ZorvScalar::~ZorvScalar() {
    if (_pinned)
        rt::freeHost(_vals);
    else
        delete[] _vals;
}

Zorv64f& ZorvScalar::operator[](int i) {
    if (i >= 0 && i <= 3 && _vals) return _vals[i];
    __dummy = 0;
    return __dummy;
}

const Zorv64f& ZorvScalar::operator[](int i) const {
    if (i >= 0 && i <= 3 && _vals) return _vals[i];
    __dummy = 0;
    return __dummy;
}

ZorvScalar ZorvScalar::operator-() const { return ZorvScalar(-_vals[0], -_vals[1], -_vals[2], -_vals[3]); }
