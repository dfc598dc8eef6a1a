// Operators of ZorvImage: each one runs a single arithmetic, logic or
// channel operation on a temporary default stream.
//
// Results of the free operators start empty, so that the operation creates
// them with the type it gives an empty destination; with a double operand or
// a non-integer scalar they start as a 32-bit float image with the operand's
// size and channels, so that the operation writes float results.  When the
// operation refuses, the result is released again: a failed expression is an
// empty image, never an allocated one with unwritten pixels.
#include "zorvCore.h"
#include "zorval.h"
#include "zorvde.h"

namespace al = zorv::arithmeticLogical;

namespace {

// The result image of a free operator, float when asked for.
ZorvImage startResult(const ZorvImage& a, bool asFloat) {
    if (asFloat && a.isInitialized()) return ZorvImage(a.size(), 32, a.channels());
    return ZorvImage();
}

// Releases a result the operation did not write.
void finish(ZorvStatus st, ZorvImage& r) {
    if (st != ZORV_SUCCESS && r.isInitialized()) r.release();
}

// -k in double precision, so that the most negative integer is negated too.
Zorv64f negated(Zorv32s k) { return -static_cast<Zorv64f>(k); }

// True when an image of type t holds every value of v that its channels use
// exactly: always for float images, integers in the type's range otherwise.
bool holdsExactly(ZorvType t, const ZorvScalar& v, int channels) {
    if (t == ZORV_32FC1 || t == ZORV_32FC3) return true;
    const double hi = (t == ZORV_8UC1 || t == ZORV_8UC3) ? 255.0 : 65535.0;
    for (int c = 0; c < channels && c < 4; ++c)
        if (!(v[c] >= 0.0 && v[c] <= hi && v[c] == static_cast<double>(static_cast<long long>(v[c])))) return false;
    return true;
}

// r = a / v, one value of v per channel: the arithmetic's image division with
// a divisor image holding v, so every quotient is rounded as divide rounds it
// (the sample over the value rounded to float, correctly rounded, then stored
// by the destination's rule; a zero divisor as divide documents it).  r is
// empty (it gets a's type), an allocated float image, or a itself.
//   - When the output type holds v exactly, the divisor has that type: the
//     result image itself, or a temporary with a's pitch when a is divided in
//     place.
//   - Otherwise (an integer output and a fractional, negative or too large
//     divisor) the quotients are computed as float into a temporary divisor
//     image and stored into r by convertScale with scale 1 and offset 0,
//     which clamps and truncates exactly as an integer destination of divide.
ZorvStatus divideBy(const ZorvImage& a, const ZorvScalar& v, ZorvImage& r, const ZorvStream& stream) {
    if (!a.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const bool inPlace = &r == &a;
    const ZorvType out = r.isInitialized() ? r.type() : a.type();
    ZorvStatus st = ZORV_SUCCESS;
    if (holdsExactly(out, v, a.channels())) {
        ZorvImage tmp;
        ZorvImage& divisor = inPlace ? tmp : r;
        if (inPlace)
            st = tmp.create(a.width(), a.height(), a.pitch(), a.depth(), a.channels());
        else if (!r.isInitialized())
            st = r.create(a.width(), a.height(), a.type());
        if (st == ZORV_SUCCESS) st = divisor.set(v, stream);
        return st == ZORV_SUCCESS ? al::divide(a, divisor, r, stream) : st;
    }
    ZorvImage quotient(a.width(), a.height(), 32, a.channels());
    st = quotient.set(v, stream);
    if (st == ZORV_SUCCESS) st = al::divide(a, quotient, quotient, stream);
    if (st == ZORV_SUCCESS && !r.isInitialized()) st = r.create(a.width(), a.height(), a.type());
    if (st == ZORV_SUCCESS) st = zorv::dataExchange::convertScale(quotient, r, 1.0f, 0.0f, stream);
    return st;
}

}  // namespace

// ================================================================== free operators
// The pattern of every binary operator: result, temporary default stream,
// one call, result released if the call refused.
#define ZORV_BINARY(decl, asFloat, call)  \
    decl {                                \
        ZorvImage r = startResult(a, asFloat); \
        ZorvStream stream(false);         \
        finish(call, r);                  \
        return r;                         \
    }

// ---------------------------------------------------------------- +
ZORV_BINARY(ZorvImage operator+(const ZorvImage& a, const ZorvImage& b), false, al::add(a, b, r, stream))
ZORV_BINARY(ZorvImage operator+(const ZorvImage& a, Zorv32s k), false,
            al::add(a, static_cast<Zorv64f>(k), r, stream))
ZORV_BINARY(ZorvImage operator+(Zorv32s k, const ZorvImage& a), false,
            al::add(a, static_cast<Zorv64f>(k), r, stream))
ZORV_BINARY(ZorvImage operator+(const ZorvImage& a, Zorv64f d), true, al::add(a, d, r, stream))
ZORV_BINARY(ZorvImage operator+(Zorv64f d, const ZorvImage& a), true, al::add(a, d, r, stream))
ZORV_BINARY(ZorvImage operator+(const ZorvImage& a, const ZorvScalar& s), !s.isInteger(), al::add(a, s, r, stream))
ZORV_BINARY(ZorvImage operator+(const ZorvScalar& s, const ZorvImage& a), !s.isInteger(), al::add(a, s, r, stream))

// ---------------------------------------------------------------- -
ZORV_BINARY(ZorvImage operator-(const ZorvImage& a, const ZorvImage& b), false, al::subtract(a, b, r, stream))
ZORV_BINARY(ZorvImage operator-(const ZorvImage& a, Zorv32s k), false, al::add(a, negated(k), r, stream))
ZORV_BINARY(ZorvImage operator-(Zorv32s k, const ZorvImage& a), false,
            al::subtract(static_cast<Zorv64f>(k), a, r, stream))
ZORV_BINARY(ZorvImage operator-(const ZorvImage& a, Zorv64f d), true, al::add(a, -d, r, stream))
ZORV_BINARY(ZorvImage operator-(Zorv64f d, const ZorvImage& a), true, al::subtract(d, a, r, stream))
ZORV_BINARY(ZorvImage operator-(const ZorvImage& a, const ZorvScalar& s), !s.isInteger(),
            al::add(a, -s, r, stream))
ZORV_BINARY(ZorvImage operator-(const ZorvScalar& s, const ZorvImage& a), !s.isInteger(),
            al::subtract(s, a, r, stream))

// ---------------------------------------------------------------- *
ZORV_BINARY(ZorvImage operator*(const ZorvImage& a, const ZorvImage& b), false, al::multiply(a, b, r, stream))
ZORV_BINARY(ZorvImage operator*(const ZorvImage& a, Zorv32s k), false,
            al::multiply(a, static_cast<Zorv64f>(k), r, stream))
ZORV_BINARY(ZorvImage operator*(Zorv32s k, const ZorvImage& a), false,
            al::multiply(a, static_cast<Zorv64f>(k), r, stream))
ZORV_BINARY(ZorvImage operator*(const ZorvImage& a, Zorv64f d), true, al::multiply(a, d, r, stream))
ZORV_BINARY(ZorvImage operator*(Zorv64f d, const ZorvImage& a), true, al::multiply(a, d, r, stream))
ZORV_BINARY(ZorvImage operator*(const ZorvImage& a, const ZorvScalar& s), !s.isInteger(),
            al::multiply(a, s, r, stream))
ZORV_BINARY(ZorvImage operator*(const ZorvScalar& s, const ZorvImage& a), !s.isInteger(),
            al::multiply(a, s, r, stream))

// ---------------------------------------------------------------- /
ZORV_BINARY(ZorvImage operator/(const ZorvImage& a, const ZorvImage& b), false, al::divide(a, b, r, stream))
ZORV_BINARY(ZorvImage operator/(const ZorvImage& a, Zorv32s k), false,
            divideBy(a, ZorvScalar(static_cast<Zorv64f>(k)), r, stream))
ZORV_BINARY(ZorvImage operator/(Zorv32s k, const ZorvImage& a), false,
            al::divide(static_cast<Zorv64f>(k), a, r, stream))
ZORV_BINARY(ZorvImage operator/(const ZorvImage& a, Zorv64f d), true, divideBy(a, ZorvScalar(d), r, stream))
ZORV_BINARY(ZorvImage operator/(Zorv64f d, const ZorvImage& a), true, al::divide(d, a, r, stream))
ZORV_BINARY(ZorvImage operator/(const ZorvImage& a, const ZorvScalar& s), !s.isInteger(),
            divideBy(a, s, r, stream))
ZORV_BINARY(ZorvImage operator/(const ZorvScalar& s, const ZorvImage& a), !s.isInteger(),
            al::divide(s, a, r, stream))

// ---------------------------------------------------------------- logic and shifts
ZORV_BINARY(ZorvImage operator&(const ZorvImage& a, const ZorvImage& b), false, al::AND(a, b, r, stream))
ZORV_BINARY(ZorvImage operator&(const ZorvImage& a, Zorv32s k), false, al::AND(a, k, r, stream))
ZORV_BINARY(ZorvImage operator&(Zorv32s k, const ZorvImage& a), false, al::AND(a, k, r, stream))
ZORV_BINARY(ZorvImage operator|(const ZorvImage& a, const ZorvImage& b), false, al::OR(a, b, r, stream))
ZORV_BINARY(ZorvImage operator|(const ZorvImage& a, Zorv32s k), false, al::OR(a, k, r, stream))
ZORV_BINARY(ZorvImage operator|(Zorv32s k, const ZorvImage& a), false, al::OR(a, k, r, stream))
ZORV_BINARY(ZorvImage operator^(const ZorvImage& a, const ZorvImage& b), false, al::XOR(a, b, r, stream))
ZORV_BINARY(ZorvImage operator^(const ZorvImage& a, Zorv32s k), false, al::XOR(a, k, r, stream))
ZORV_BINARY(ZorvImage operator^(Zorv32s k, const ZorvImage& a), false, al::XOR(a, k, r, stream))
ZORV_BINARY(ZorvImage operator~(const ZorvImage& a), false, al::NOT(a, r, stream))
ZORV_BINARY(ZorvImage operator<<(const ZorvImage& a, Zorv32s bits), false, al::SHL(a, bits, r, stream))
ZORV_BINARY(ZorvImage operator>>(const ZorvImage& a, Zorv32s bits), false, al::SHR(a, bits, r, stream))

#undef ZORV_BINARY

// ================================================================== members
// The image is source and destination; a refused operation changes nothing.
#define ZORV_COMPOUND(decl, call) \
    decl {                        \
        ZorvStream stream(false); \
        call;                     \
        return *this;             \
    }

ZORV_COMPOUND(ZorvImage& ZorvImage::operator+=(const ZorvImage& other), al::add(*this, other, *this, stream))
ZORV_COMPOUND(ZorvImage& ZorvImage::operator+=(Zorv32s value),
              al::add(*this, static_cast<Zorv64f>(value), *this, stream))
ZORV_COMPOUND(ZorvImage& ZorvImage::operator+=(Zorv64f value), al::add(*this, value, *this, stream))
ZORV_COMPOUND(ZorvImage& ZorvImage::operator+=(const ZorvScalar& values), al::add(*this, values, *this, stream))

ZORV_COMPOUND(ZorvImage& ZorvImage::operator-=(const ZorvImage& other), al::subtract(*this, other, *this, stream))
ZORV_COMPOUND(ZorvImage& ZorvImage::operator-=(Zorv32s value), al::add(*this, negated(value), *this, stream))
ZORV_COMPOUND(ZorvImage& ZorvImage::operator-=(Zorv64f value), al::add(*this, -value, *this, stream))
ZORV_COMPOUND(ZorvImage& ZorvImage::operator-=(const ZorvScalar& values), al::add(*this, -values, *this, stream))

ZORV_COMPOUND(ZorvImage& ZorvImage::operator*=(const ZorvImage& other), al::multiply(*this, other, *this, stream))
ZORV_COMPOUND(ZorvImage& ZorvImage::operator*=(Zorv32s value),
              al::multiply(*this, static_cast<Zorv64f>(value), *this, stream))
ZORV_COMPOUND(ZorvImage& ZorvImage::operator*=(Zorv64f value), al::multiply(*this, value, *this, stream))
ZORV_COMPOUND(ZorvImage& ZorvImage::operator*=(const ZorvScalar& values),
              al::multiply(*this, values, *this, stream))

ZORV_COMPOUND(ZorvImage& ZorvImage::operator/=(const ZorvImage& other), al::divide(*this, other, *this, stream))
ZORV_COMPOUND(ZorvImage& ZorvImage::operator/=(Zorv32s value),
              divideBy(*this, ZorvScalar(static_cast<Zorv64f>(value)), *this, stream))
ZORV_COMPOUND(ZorvImage& ZorvImage::operator/=(Zorv64f value), divideBy(*this, ZorvScalar(value), *this, stream))
ZORV_COMPOUND(ZorvImage& ZorvImage::operator/=(const ZorvScalar& values), divideBy(*this, values, *this, stream))

ZORV_COMPOUND(ZorvImage& ZorvImage::operator&=(const ZorvImage& other), al::AND(*this, other, *this, stream))
ZORV_COMPOUND(ZorvImage& ZorvImage::operator&=(Zorv32s value), al::AND(*this, value, *this, stream))
ZORV_COMPOUND(ZorvImage& ZorvImage::operator|=(const ZorvImage& other), al::OR(*this, other, *this, stream))
ZORV_COMPOUND(ZorvImage& ZorvImage::operator|=(Zorv32s value), al::OR(*this, value, *this, stream))
ZORV_COMPOUND(ZorvImage& ZorvImage::operator^=(const ZorvImage& other), al::XOR(*this, other, *this, stream))
ZORV_COMPOUND(ZorvImage& ZorvImage::operator^=(Zorv32s value), al::XOR(*this, value, *this, stream))
ZORV_COMPOUND(ZorvImage& ZorvImage::operator<<=(Zorv32s bits), al::SHL(*this, bits, *this, stream))
ZORV_COMPOUND(ZorvImage& ZorvImage::operator>>=(Zorv32s bits), al::SHR(*this, bits, *this, stream))

ZORV_COMPOUND(ZorvImage& ZorvImage::operator++(), al::add(*this, 1.0, *this, stream))
ZORV_COMPOUND(ZorvImage& ZorvImage::operator--(), al::add(*this, -1.0, *this, stream))

#undef ZORV_COMPOUND

// The copy is queued on the default stream before the increment, so it holds
// the old pixels.
ZorvImage ZorvImage::operator++(int) {
    ZorvImage old(*this);
    if (_init) ++*this;
    return old;
}

ZorvImage ZorvImage::operator--(int) {
    ZorvImage old(*this);
    if (_init) --*this;
    return old;
}

ZorvImage ZorvImage::operator-() const {
    ZorvImage r;
    ZorvStream stream(false);
    finish(al::multiply(*this, -1.0, r, stream), r);
    return r;
}

ZorvImage ZorvImage::operator[](int channel) const {
    ZorvImage r;
    ZorvStream stream(false);
    finish(zorv::dataExchange::getChannel(*this, r, channel, stream), r);
    return r;
}
