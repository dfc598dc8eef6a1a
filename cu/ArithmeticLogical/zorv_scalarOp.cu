// zorv_scalarOp.cu - the per-pixel operations of zorv::arithmeticLogical:
// arithmetic between images and with numbers, bitwise logic and shifts, and
// the single-input mathematics.
//
// Each operation checks its arguments, creates an unallocated destination,
// then walks its dispatch table (zorv_scalarTables.h) and launches the first
// matching row's kernel instance through its launch entry.  The instances
// themselves are compiled in the zorv_scalarOp_<unit>.cu files.
//
// Kernels that address several images with one pitch are only launched when
// those images' pitches agree; otherwise the call is refused with
// ZORV_NOT_SUPPORTED_MODE_ERROR before anything is queued (images the library
// allocates with equal width, channels and depth always agree).
#include "zorvInternals.h"
#include "zorval.h"
#include "zorv_scalarTables.h"

namespace zorv {
namespace arithmeticLogical {

namespace {

using detail::Px;
using detail::PxT;

template <ZorvType type>
int elemPitch(const ZorvImage& img) {
    return img.pitch() >> Px<type>::pitchShift;
}

template <ZorvType type>
const PxT<type>* in(const ZorvImage& img) {
    return img.ptr<const PxT<type>>();
}

template <ZorvType type>
PxT<type>* out(const ZorvImage& img) {
    return img.ptr<PxT<type>>();
}

bool sameShape(const ZorvImage& a, const ZorvImage& b) {
    return a.width() == b.width() && a.height() == b.height() && a.channels() == b.channels();
}

bool sameSize(const ZorvImage& a, const ZorvImage& b) { return a.width() == b.width() && a.height() == b.height(); }

// ================================================================= image with image

template <ZorvType A, ZorvType B, ZorvType D, int opcode>
ZorvStatus imageRow_st(const ZorvImage& a, const ZorvImage& b, ZorvImage& d, zorvStream_t s) {
    if (b.pitch() != a.pitch() || d.pitch() != a.pitch()) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    return kernel_arithmetic_st<PxT<A>, Px<A>::channels, Px<D>::minVal, Px<D>::maxVal, opcode, Px<D>::saturate>(
        in<A>(a), in<B>(b), out<D>(d), a.width(), a.height(), elemPitch<A>(a), s);
}

template <ZorvType A, ZorvType B, ZorvType D, int opcode>
ZorvStatus imageRow_dt1(const ZorvImage& a, const ZorvImage& b, ZorvImage& d, zorvStream_t s) {
    if (b.pitch() != a.pitch()) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    return kernel_arithmetic_dt<PxT<A>, PxT<D>, Px<A>::channels, Px<D>::minVal, Px<D>::maxVal, opcode,
                                Px<D>::saturate>(in<A>(a), in<B>(b), out<D>(d), a.width(), a.height(),
                                                 elemPitch<A>(a), elemPitch<D>(d), s);
}

template <ZorvType A, ZorvType B, ZorvType D, int opcode>
ZorvStatus imageRow_dt2(const ZorvImage& a, const ZorvImage& b, ZorvImage& d, zorvStream_t s) {
    return kernel_arithmetic_dt<PxT<A>, PxT<B>, PxT<D>, Px<A>::channels, Px<D>::minVal, Px<D>::maxVal, opcode,
                                Px<D>::saturate>(in<A>(a), in<B>(b), out<D>(d), a.width(), a.height(),
                                                 elemPitch<A>(a), elemPitch<B>(b), elemPitch<D>(d), s);
}

template <int opcode>
ZorvStatus imageDispatch(const ZorvImage& a, const ZorvImage& b, ZorvImage& d, zorvStream_t s) {
    const ZorvType ta = a.type(), tb = b.type(), td = d.type();
#define ZORV_ROW(UNIT, A, B, D, KIND) \
    if (ta == A && tb == B && td == D) return imageRow_##KIND<A, B, D, opcode>(a, b, d, s);
    ZORV_ARITH_IMAGE_ROWS(ZORV_ROW)
#undef ZORV_ROW
    return ZORV_NOT_SUPPORTED_MODE_ERROR;
}

template <int opcode>
ZorvStatus imageOp(const ZorvImage& src1, const ZorvImage& src2, ZorvImage& dst, const ZorvStream& stream) {
    if (!src1.isInitialized() || !src2.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (!sameShape(src1, src2)) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    const zorvStream_t s = __zorvStream(stream);
    if (dst.isInitialized()) {
        if (!sameShape(dst, src1)) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    } else {
        const int maxDepth = src1.depth() > src2.depth() ? src1.depth() : src2.depth();
        const ZorvStatus st = dst.create(src1.width(), src1.height(), maxDepth, src1.channels());
        if (st != ZORV_SUCCESS) return st;
    }
    return imageDispatch<opcode>(src1, src2, dst, s);
}

// ================================================================= image with a number

// One value for every channel, or one per channel (val3 carried, not read).
struct Values {
    Zorv32f v[4];
};

template <ZorvType S, ZorvType D, int opcode, bool scalar>
ZorvStatus numberRow_st(const ZorvImage& src, const Values& v, ZorvImage& d, zorvStream_t s) {
    if (d.pitch() != src.pitch()) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    constexpr bool pre = detail::preconstantOf(opcode);
    if constexpr (scalar) {
        return kernel_arithmetic_scalar_st<PxT<S>, Px<S>::channels, Px<D>::minVal, Px<D>::maxVal, opcode,
                                           Px<D>::saturate, pre>(in<S>(src), v.v[0], v.v[1], v.v[2], v.v[3],
                                                                 out<D>(d), src.width(), src.height(),
                                                                 elemPitch<S>(src), s);
    } else {
        return kernel_arithmetic_constant_st<PxT<S>, Px<S>::channels, Px<D>::minVal, Px<D>::maxVal, opcode,
                                             Px<D>::saturate, pre>(in<S>(src), v.v[0], out<D>(d), src.width(),
                                                                   src.height(), elemPitch<S>(src), s);
    }
}

template <ZorvType S, ZorvType D, int opcode, bool scalar>
ZorvStatus numberRow_dt(const ZorvImage& src, const Values& v, ZorvImage& d, zorvStream_t s) {
    constexpr bool pre = detail::preconstantOf(opcode);
    if constexpr (scalar) {
        return kernel_arithmetic_scalar_dt<PxT<S>, PxT<D>, Px<S>::channels, Px<D>::minVal, Px<D>::maxVal, opcode,
                                           Px<D>::saturate, pre>(in<S>(src), v.v[0], v.v[1], v.v[2], v.v[3],
                                                                 out<D>(d), src.width(), src.height(),
                                                                 elemPitch<S>(src), elemPitch<D>(d), s);
    } else {
        return kernel_arithmetic_constant_dt<PxT<S>, PxT<D>, Px<S>::channels, Px<D>::minVal, Px<D>::maxVal,
                                             opcode, Px<D>::saturate, pre>(in<S>(src), v.v[0], out<D>(d),
                                                                           src.width(), src.height(),
                                                                           elemPitch<S>(src), elemPitch<D>(d), s);
    }
}

template <int opcode, bool scalar>
ZorvStatus numberDispatch(const ZorvImage& src, const Values& v, ZorvImage& d, zorvStream_t s) {
    const ZorvType ts = src.type(), td = d.type();
#define ZORV_ROW(UNIT, S, D, KIND) \
    if (ts == S && td == D) return numberRow_##KIND<S, D, opcode, scalar>(src, v, d, s);
    ZORV_ARITH_NUMBER_ROWS(ZORV_ROW)
#undef ZORV_ROW
    return ZORV_NOT_SUPPORTED_MODE_ERROR;
}

// How an unallocated destination is created: with the source's depth and
// channels (add, multiply, divide by a constant) or with its type (subtract
// from a constant, and the scalar forms).
enum class Create { Depth, Type };

template <int opcode, bool scalar, Create how>
ZorvStatus numberOp(const ZorvImage& src, const Values& v, ZorvImage& dst, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const zorvStream_t s = __zorvStream(stream);
    if (dst.isInitialized()) {
        if (!sameShape(dst, src)) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    } else {
        const ZorvStatus st = how == Create::Depth ? dst.create(src.width(), src.height(), src.depth(), src.channels())
                                                   : dst.create(src.width(), src.height(), src.type());
        if (st != ZORV_SUCCESS) return st;
    }
    return numberDispatch<opcode, scalar>(src, v, dst, s);
}

Values constant(Zorv64f value) {
    const Zorv32f f = static_cast<Zorv32f>(value);
    return Values{{f, f, f, f}};
}

Values perChannel(const ZorvScalar& values) {
    return Values{{static_cast<Zorv32f>(values[0]), static_cast<Zorv32f>(values[1]), static_cast<Zorv32f>(values[2]),
                   static_cast<Zorv32f>(values[3])}};
}

// ================================================================= logic and shifts

template <ZorvType S, int opcode>
ZorvStatus logicImageRow(const ZorvImage& a, const ZorvImage& b, ZorvImage& d, zorvStream_t s) {
    if (b.pitch() != a.pitch() || d.pitch() != a.pitch()) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    return kernel_logical_b<PxT<S>, Px<S>::channels, opcode, Px<S>::maxVal>(in<S>(a), in<S>(b), out<S>(d),
                                                                           a.width(), a.height(), elemPitch<S>(a), s);
}

template <ZorvType S, int opcode>
ZorvStatus logicNumberRow(const ZorvImage& a, int value, ZorvImage& d, zorvStream_t s) {
    if (d.pitch() != a.pitch()) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    return kernel_logical_constant<PxT<S>, Px<S>::channels, opcode, Px<S>::maxVal>(
        in<S>(a), value, out<S>(d), a.width(), a.height(), elemPitch<S>(a), s);
}

template <ZorvType S, int>
ZorvStatus logicNotRow(const ZorvImage& a, int, ZorvImage& d, zorvStream_t s) {
    if (d.pitch() != a.pitch()) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    return kernel_not<PxT<S>, Px<S>::channels>(in<S>(a), out<S>(d), a.width(), a.height(), elemPitch<S>(a), s);
}

template <int opcode>
ZorvStatus logicImageDispatch(const ZorvImage& a, const ZorvImage& b, ZorvImage& d, zorvStream_t s) {
    const ZorvType t = a.type();
#define ZORV_ROW(UNIT, S) \
    if (t == S) return logicImageRow<S, opcode>(a, b, d, s);
    ZORV_LOGIC_ROWS(ZORV_ROW)
#undef ZORV_ROW
    return ZORV_NOT_SUPPORTED_MODE_ERROR;
}

// Rows of the integer forms, the shifts and NOT (NOT ignores the number).
template <int opcode, bool isNot>
ZorvStatus logicNumberDispatch(const ZorvImage& a, int value, ZorvImage& d, zorvStream_t s, ZorvStatus unsupported) {
    const ZorvType t = a.type();
#define ZORV_ROW(UNIT, S)                                                                             \
    if (t == S) {                                                                                     \
        if constexpr (isNot) return logicNotRow<S, opcode>(a, value, d, s);                           \
        else return logicNumberRow<S, opcode>(a, value, d, s);                                        \
    }
    ZORV_LOGIC_ROWS(ZORV_ROW)
#undef ZORV_ROW
    return unsupported;
}

// What an allocated destination is compared on besides width and height,
// and how an unallocated one is created.
enum class Compare { DepthChannels, Type };

bool logicDstMatches(const ZorvImage& dst, const ZorvImage& src, Compare cmp) {
    if (!sameSize(dst, src)) return false;
    return cmp == Compare::Type ? dst.type() == src.type()
                                : dst.depth() == src.depth() && dst.channels() == src.channels();
}

ZorvStatus logicDestination(const ZorvImage& src, ZorvImage& dst, Compare cmp, Create how) {
    if (dst.isInitialized()) return logicDstMatches(dst, src, cmp) ? ZORV_SUCCESS : ZORV_NOT_SUPPORTED_MODE_ERROR;
    return how == Create::Depth ? dst.create(src.width(), src.height(), src.depth(), src.channels())
                                : dst.create(src.width(), src.height(), src.type());
}

template <int opcode>
ZorvStatus logicImageOp(const ZorvImage& src1, const ZorvImage& src2, ZorvImage& dst, const ZorvStream& stream) {
    if (!src1.isInitialized() || !src2.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (!sameShape(src1, src2) || src1.depth() != src2.depth()) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    const zorvStream_t s = __zorvStream(stream);
    const ZorvStatus st = logicDestination(src1, dst, Compare::DepthChannels, Create::Depth);
    if (st != ZORV_SUCCESS) return st;
    return logicImageDispatch<opcode>(src1, src2, dst, s);
}

template <int opcode, bool isNot>
ZorvStatus logicNumberOp(const ZorvImage& src, int value, ZorvImage& dst, const ZorvStream& stream, Compare cmp,
                         Create how, ZorvStatus unsupported) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const zorvStream_t s = __zorvStream(stream);
    const ZorvStatus st = logicDestination(src, dst, cmp, how);
    if (st != ZORV_SUCCESS) return st;
    return logicNumberDispatch<opcode, isNot>(src, value, dst, s, unsupported);
}

// ================================================================= single input

template <ZorvType S, ZorvType D>
ZorvStatus powRow(const ZorvImage& src, Zorv32f power, ZorvImage& d, zorvStream_t s) {
    return kernel_arithmetic_constant_dt<PxT<S>, Zorv32f, Px<S>::channels, 0, 0, detail::kPow, false, false>(
        in<S>(src), power, out<D>(d), src.width(), src.height(), elemPitch<S>(src), elemPitch<D>(d), s);
}

template <ZorvType S, ZorvType D, int opcode>
ZorvStatus toFloatRow(const ZorvImage& src, ZorvImage& d, zorvStream_t s) {
    return kernel_arithmetic_siso<PxT<S>, Px<S>::channels, opcode>(in<S>(src), out<D>(d), src.width(), src.height(),
                                                                  elemPitch<S>(src), elemPitch<D>(d), s);
}

template <ZorvType S, ZorvType D>
ZorvStatus absRow(const ZorvImage& src, ZorvImage& d, zorvStream_t s) {
    if (d.pitch() != src.pitch()) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    return kernel_arithmetic_siso<PxT<S>, Px<S>::channels, Px<S>::minVal, Px<S>::maxVal, detail::kAbs,
                                  Px<S>::saturate>(in<S>(src), out<D>(d), src.width(), src.height(),
                                                   elemPitch<S>(src), s);
}

ZorvStatus powDispatch(const ZorvImage& src, Zorv32f power, ZorvImage& d, zorvStream_t s) {
    const ZorvType ts = src.type(), td = d.type();
#define ZORV_ROW(UNIT, S, D) \
    if (ts == S && td == D) return powRow<S, D>(src, power, d, s);
    ZORV_MATH_FLOAT_ROWS(ZORV_ROW)
#undef ZORV_ROW
    return ZORV_NOT_SUPPORTED_MODE_ERROR;
}

template <int opcode>
ZorvStatus toFloatDispatch(const ZorvImage& src, ZorvImage& d, zorvStream_t s) {
    const ZorvType ts = src.type(), td = d.type();
#define ZORV_ROW(UNIT, S, D) \
    if (ts == S && td == D) return toFloatRow<S, D, opcode>(src, d, s);
    if constexpr (opcode == detail::kFloor || opcode == detail::kCeil || opcode == detail::kRound) {
        ZORV_MATH_ROUND_ROWS(ZORV_ROW)
    } else {
        ZORV_MATH_FLOAT_ROWS(ZORV_ROW)
    }
#undef ZORV_ROW
    return ZORV_NOT_SUPPORTED_MODE_ERROR;
}

ZorvStatus absDispatch(const ZorvImage& src, ZorvImage& d, zorvStream_t s) {
    const ZorvType ts = src.type(), td = d.type();
#define ZORV_ROW(UNIT, S, D) \
    if (ts == S && td == D) return absRow<S, D>(src, d, s);
    ZORV_MATH_ABS_ROWS(ZORV_ROW)
#undef ZORV_ROW
    return ZORV_NOT_SUPPORTED_MODE_ERROR;
}

// Destination of the float-producing functions: an allocated one must have
// the source's channels, a float type with one or three channels, and the
// source's size, checked in that order; an unallocated one is created as
// float (pow, exp, sqrt, cbrt) or with the source's type (floor, ceil, round).
ZorvStatus floatDestination(const ZorvImage& src, ZorvImage& dst, Create how) {
    if (dst.isInitialized()) {
        if (dst.channels() != src.channels()) return ZORV_NOT_SUPPORTED_MODE_ERROR;
        if (dst.type() != ZORV_32FC1 && dst.type() != ZORV_32FC3) return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
        if (!sameSize(dst, src)) return ZORV_NOT_SUPPORTED_MODE_ERROR;
        return ZORV_SUCCESS;
    }
    return how == Create::Depth ? dst.create(src.width(), src.height(), 32, src.channels())
                                : dst.create(src.width(), src.height(), src.type());
}

template <int opcode>
ZorvStatus toFloatOp(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const zorvStream_t s = __zorvStream(stream);
    constexpr bool rounding = opcode == detail::kFloor || opcode == detail::kCeil || opcode == detail::kRound;
    const ZorvStatus st = floatDestination(src, dst, rounding ? Create::Type : Create::Depth);
    if (st != ZORV_SUCCESS) return st;
    return toFloatDispatch<opcode>(src, dst, s);
}

}  // namespace

// ================================================================= public operations

ZorvStatus add(const ZorvImage& src1, const ZorvImage& src2, ZorvImage& dst, const ZorvStream& stream) {
    return imageOp<detail::kAdd>(src1, src2, dst, stream);
}
ZorvStatus subtract(const ZorvImage& src1, const ZorvImage& src2, ZorvImage& dst, const ZorvStream& stream) {
    return imageOp<detail::kSubtract>(src1, src2, dst, stream);
}
ZorvStatus multiply(const ZorvImage& src1, const ZorvImage& src2, ZorvImage& dst, const ZorvStream& stream) {
    return imageOp<detail::kMultiply>(src1, src2, dst, stream);
}
ZorvStatus divide(const ZorvImage& src1, const ZorvImage& src2, ZorvImage& dst, const ZorvStream& stream) {
    return imageOp<detail::kDivide>(src1, src2, dst, stream);
}
ZorvStatus absDiff(const ZorvImage& src1, const ZorvImage& src2, ZorvImage& dst, const ZorvStream& stream) {
    return imageOp<detail::kAbsDiff>(src1, src2, dst, stream);
}

ZorvStatus add(const ZorvImage& src, Zorv64f value, ZorvImage& dst, const ZorvStream& stream) {
    return numberOp<detail::kAdd, false, Create::Depth>(src, constant(value), dst, stream);
}
ZorvStatus subtract(Zorv64f value, const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    return numberOp<detail::kSubtract, false, Create::Type>(src, constant(value), dst, stream);
}
ZorvStatus multiply(const ZorvImage& src, Zorv64f value, ZorvImage& dst, const ZorvStream& stream) {
    return numberOp<detail::kMultiply, false, Create::Depth>(src, constant(value), dst, stream);
}
ZorvStatus divide(Zorv64f value, const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    return numberOp<detail::kDivide, false, Create::Depth>(src, constant(value), dst, stream);
}
ZorvStatus add(const ZorvImage& src, const ZorvScalar& values, ZorvImage& dst, const ZorvStream& stream) {
    return numberOp<detail::kAdd, true, Create::Type>(src, perChannel(values), dst, stream);
}
ZorvStatus subtract(const ZorvScalar& values, const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    return numberOp<detail::kSubtract, true, Create::Type>(src, perChannel(values), dst, stream);
}
ZorvStatus multiply(const ZorvImage& src, const ZorvScalar& values, ZorvImage& dst, const ZorvStream& stream) {
    return numberOp<detail::kMultiply, true, Create::Type>(src, perChannel(values), dst, stream);
}
ZorvStatus divide(const ZorvScalar& values, const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    return numberOp<detail::kDivide, true, Create::Type>(src, perChannel(values), dst, stream);
}

ZorvStatus AND(const ZorvImage& src1, const ZorvImage& src2, ZorvImage& dst, const ZorvStream& stream) {
    return logicImageOp<detail::kAnd>(src1, src2, dst, stream);
}
ZorvStatus OR(const ZorvImage& src1, const ZorvImage& src2, ZorvImage& dst, const ZorvStream& stream) {
    return logicImageOp<detail::kOr>(src1, src2, dst, stream);
}
ZorvStatus XOR(const ZorvImage& src1, const ZorvImage& src2, ZorvImage& dst, const ZorvStream& stream) {
    return logicImageOp<detail::kXor>(src1, src2, dst, stream);
}
ZorvStatus AND(const ZorvImage& src, const int value, ZorvImage& dst, const ZorvStream& stream) {
    return logicNumberOp<detail::kAnd, false>(src, value, dst, stream, Compare::DepthChannels, Create::Depth,
                                              ZORV_TYPE_NOT_SUPPORTED_ERROR);
}
ZorvStatus OR(const ZorvImage& src, const int value, ZorvImage& dst, const ZorvStream& stream) {
    return logicNumberOp<detail::kOr, false>(src, value, dst, stream, Compare::DepthChannels, Create::Depth,
                                             ZORV_TYPE_NOT_SUPPORTED_ERROR);
}
ZorvStatus XOR(const ZorvImage& src, const int value, ZorvImage& dst, const ZorvStream& stream) {
    return logicNumberOp<detail::kXor, false>(src, value, dst, stream, Compare::DepthChannels, Create::Depth,
                                              ZORV_TYPE_NOT_SUPPORTED_ERROR);
}
ZorvStatus NOT(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    return logicNumberOp<0, true>(src, 0, dst, stream, Compare::Type, Create::Type, ZORV_NOT_SUPPORTED_MODE_ERROR);
}
ZorvStatus SHL(const ZorvImage& src, const int value, ZorvImage& dst, const ZorvStream& stream) {
    return logicNumberOp<detail::kShl, false>(src, value, dst, stream, Compare::DepthChannels, Create::Type,
                                              ZORV_TYPE_NOT_SUPPORTED_ERROR);
}
ZorvStatus SHR(const ZorvImage& src, const int value, ZorvImage& dst, const ZorvStream& stream) {
    return logicNumberOp<detail::kShr, false>(src, value, dst, stream, Compare::Type, Create::Depth,
                                              ZORV_TYPE_NOT_SUPPORTED_ERROR);
}

ZorvStatus pow(const ZorvImage& src, const Zorv64f power, ZorvImage& dst, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const zorvStream_t s = __zorvStream(stream);
    const ZorvStatus st = floatDestination(src, dst, Create::Depth);
    if (st != ZORV_SUCCESS) return st;
    return powDispatch(src, static_cast<Zorv32f>(power), dst, s);
}
ZorvStatus exp(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    return toFloatOp<detail::kExp>(src, dst, stream);
}
ZorvStatus sqrt(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    return toFloatOp<detail::kSqrt>(src, dst, stream);
}
ZorvStatus cbrt(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    return toFloatOp<detail::kCbrt>(src, dst, stream);
}
ZorvStatus floor(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    return toFloatOp<detail::kFloor>(src, dst, stream);
}
ZorvStatus ceil(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    return toFloatOp<detail::kCeil>(src, dst, stream);
}
ZorvStatus round(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    return toFloatOp<detail::kRound>(src, dst, stream);
}
ZorvStatus abs(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const zorvStream_t s = __zorvStream(stream);
    if (dst.isInitialized()) {
        if (dst.type() != src.type() || !sameSize(dst, src)) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    } else {
        const ZorvStatus st = dst.create(src.width(), src.height(), src.type());
        if (st != ZORV_SUCCESS) return st;
    }
    return absDispatch(src, dst, s);
}

}  // namespace arithmeticLogical
}  // namespace zorv
