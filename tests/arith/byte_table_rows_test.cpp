// The CPU rows of the 8-bit point operations with a number (add, subtract
// from, multiply, divide into; one value or one per channel) and of the
// 8-bit absolute value, which map every sample through a table of the
// kernel's own results for the 256 sample values, against the generic
// kernel, byte for byte: one and three channels, widths about the vector
// steps (64 samples a permute, 32 and 64 a shuffle step, 192 and 96 bytes a
// three-table step), explicit pitches (the whole destination buffer is
// compared, padding included), rows that touch (pitch equal to the row's
// bytes), images large enough to be split over the workers, in place, and
// numbers that are non-integral, negative, huge, zero, signed zero,
// subnormal (flushed), NaN and infinite.  Each case runs in every form the
// processor has: byte permutes, byte shuffles, sample by sample, and the
// kernel's own pixel loop that processors with AVX-512 but no VBMI take.
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "arithTest.h"
#include "cu/ArithmeticLogical/byteTableRows_cpu.h"
#include "identical/identical.h"

using namespace arithtest;

namespace {

namespace bt = zorv::arithmeticLogical::cpu;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kSubnormal = 1e-40f;

enum class Op { add, subtractFrom, multiply, divideInto, abs };
const char* opName(Op op) {
    switch (op) {
        case Op::add: return "add";
        case Op::subtractFrom: return "subtractFrom";
        case Op::multiply: return "multiply";
        case Op::divideInto: return "divideInto";
        default: return "abs";
    }
}

// The operation on src into dst with one number (perChannel false) or the
// values as a per-channel scalar.
ZorvStatus run(Op op, bool perChannel, const float (&v)[3], const ZorvImage& src, ZorvImage& dst,
               const ZorvStream& s) {
    const ZorvScalar sc(v[0], v[1], v[2]);
    switch (op) {
        case Op::add: return perChannel ? al::add(src, sc, dst, s) : al::add(src, v[0], dst, s);
        case Op::subtractFrom: return perChannel ? al::subtract(sc, src, dst, s) : al::subtract(v[0], src, dst, s);
        case Op::multiply: return perChannel ? al::multiply(src, sc, dst, s) : al::multiply(src, v[0], dst, s);
        case Op::divideInto: return perChannel ? al::divide(sc, src, dst, s) : al::divide(v[0], src, dst, s);
        default: return al::abs(src, dst, s);
    }
}

struct Shape {
    int width, height, pitch;   // pitch 0: the allocator's; -1: the row's bytes (rows that touch)
};
std::string shapeName(const Shape& s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height) + " pitch " + std::to_string(s.pitch);
}

ZorvImage allocate(const Shape& sh, int channels) {
    ZorvImage img;
    const int pitch = sh.pitch < 0 ? sh.width * channels : sh.pitch;
    const ZorvStatus st = pitch ? img.create(sh.width, sh.height, pitch, 8, channels)
                                : img.create(sh.width, sh.height, 8, channels);
    EXPECT_EQ(st, ZORV_SUCCESS) << shapeName(sh);
    return img;
}

// A source of random samples, a fifth of them 0 or 255, padding random too.
ZorvImage source(const Shape& sh, int channels, unsigned seed) {
    ZorvImage img = allocate(sh, channels);
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> any(0, 255), pick(0, 9);
    std::vector<unsigned char> raw(static_cast<std::size_t>(img.pitch()) * img.height());
    for (unsigned char& b : raw) {
        const int k = pick(gen);
        b = static_cast<unsigned char>(k == 0 ? 0 : k == 1 ? 255 : any(gen));
    }
    EXPECT_EQ(zorv::rt::memcpy2D(img.ptr(), img.pitch(), raw.data(), img.pitch(), img.pitch(), img.height(),
                                 zorv::rt::CopyKind::HostToDevice),
              zorv::rt::Error::Success);
    return img;
}

// The whole destination buffer after the operation (in place: on a copy of
// the source), with the row bodies in the given form or with the generic
// kernels.
std::vector<unsigned char> result(Op op, bool perChannel, const float (&v)[3], const Shape& sh, int channels,
                                  unsigned seed, bool inPlace, bool specialised, bt::ByteTableForm form) {
    zorv::rt::cpu::setSpecialisedKernels(specialised);
    bt::byteTableForm().store(form);
    ZorvImage src = source(sh, channels, seed);
    ZorvImage own = allocate(sh, channels);
    ZorvImage& dst = inPlace ? src : own;
    if (!inPlace) fillRaw(own, 0x5C);
    ZorvStream stream(true);
    EXPECT_EQ(run(op, perChannel, v, src, dst, stream), ZORV_SUCCESS);
    stream.sync();
    std::vector<unsigned char> out = rawRows(dst);
    zorv::rt::cpu::setSpecialisedKernels(true);
    bt::byteTableForm().store(bt::ByteTableForm::automatic);
    return out;
}

class ByteTableRows : public zorvtest::Specialised {
protected:
    void TearDown() override {
        bt::byteTableForm().store(bt::ByteTableForm::automatic);
        zorvtest::Specialised::TearDown();
    }

    // Every form against the generic kernel for one case.
    void expectGeneric(Op op, bool perChannel, const float (&v)[3], const Shape& sh, int channels, unsigned seed,
                       bool inPlace = false) {
        SCOPED_TRACE(std::string(opName(op)) + (perChannel ? " per channel" : " number") + " C" +
                     std::to_string(channels) + " " + shapeName(sh) + (inPlace ? " in place" : "") + " values " +
                     std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " + std::to_string(v[2]));
        const std::vector<unsigned char> generic =
            result(op, perChannel, v, sh, channels, seed, inPlace, false, bt::ByteTableForm::automatic);
        for (bt::ByteTableForm form : {bt::ByteTableForm::automatic, bt::ByteTableForm::permutes,
                                       bt::ByteTableForm::shuffles, bt::ByteTableForm::samples,
                                       bt::ByteTableForm::pixelLoop}) {
            SCOPED_TRACE("form " + std::to_string(static_cast<int>(form)));
            identical::Results r;
            r.withBodies.push_back(result(op, perChannel, v, sh, channels, seed, inPlace, true, form));
            r.generic.push_back(generic);
            identical::expectIdentical(r);
        }
    }
};

const Shape kShapes[] = {{1, 1, 0},    {31, 3, 0},  {63, 2, 0},    {64, 3, -1},  {65, 5, 0},
                         {130, 3, 512}, {193, 4, -1}, {97, 9, 333}, {641, 61, 0}, {641, 61, 2000}};

// Numbers alone (one value for every channel): each operation, both
// channel counts, every shape.
TEST_F(ByteTableRows, NumbersMatchTheGenericKernel) {
    const float numbers[] = {2.f,   0.5f,   1.7f,        -3.25f, 0.f,  -0.f,   255.5f, 0.003f,
                             1e30f, -1e30f, kSubnormal, kNaN,   kInf, -kInf, 37.f};
    const Op ops[] = {Op::add, Op::subtractFrom, Op::multiply, Op::divideInto};
    unsigned seed = 100;
    for (Op op : ops)
        for (int channels : {1, 3})
            for (const Shape& sh : kShapes)
                for (float n : numbers) {
                    const float v[3] = {n, n, n};
                    expectGeneric(op, false, v, sh, channels, ++seed);
                }
}

// Per-channel values: three different tables, two equal, all equal (the
// one-table run), and the special values mixed.
TEST_F(ByteTableRows, PerChannelValuesMatchTheGenericKernel) {
    const float values[][3] = {{1.7f, 2.f, 0.5f},      {2.f, 2.f, 2.f},     {2.f, 2.f, 3.f},
                               {-3.25f, 300.f, 0.f},   {kNaN, kInf, -kInf}, {0.f, -0.f, kSubnormal},
                               {1e30f, 0.003f, -1e30f}, {129.5f, 7.f, 64.f}};
    const Op ops[] = {Op::add, Op::subtractFrom, Op::multiply, Op::divideInto};
    unsigned seed = 5000;
    for (Op op : ops)
        for (int channels : {1, 3})
            for (const Shape& sh : kShapes)
                for (const auto& v : values) expectGeneric(op, true, v, sh, channels, ++seed);
}

// In place (the destination is the source), and the absolute value.
TEST_F(ByteTableRows, InPlaceAndAbsMatchTheGenericKernel) {
    const float v[3] = {1.7f, 0.5f, 3.f};
    unsigned seed = 9000;
    for (int channels : {1, 3})
        for (const Shape& sh : kShapes) {
            expectGeneric(Op::multiply, false, v, sh, channels, ++seed, true);
            expectGeneric(Op::divideInto, true, v, sh, channels, ++seed, true);
            expectGeneric(Op::abs, false, v, sh, channels, ++seed);
            expectGeneric(Op::abs, false, v, sh, channels, ++seed, true);
        }
}

}  // namespace
