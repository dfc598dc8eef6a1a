// zorv_scalarKernels.h - per-pixel kernels of the arithmetic and logical
// operations, and the definitions of their launch entries (declared in
// zorval.h).  Included only by the instantiation units zorv_scalarOp_<unit>.cu.
//
// Every kernel handles all channels of one pixel; samples are read into
// single precision (exact for 8-bit and 16-bit samples), combined, and stored
// by clamping to the destination's range and truncating toward zero (NaN
// gives 0), or stored as they are into float destinations.  Subnormal
// operands and results are flushed to zero by both backends' launch setup.
// The clamp is compare-and-select and the pixel kernels are tagged, so the
// CPU build runs them as flat, vectorised row loops.  The one-input kernels
// from 8-bit into 8-bit images carry a CPU row body that forms the 256
// results of their per-sample expression for each channel and maps the
// rows through them (byteTableRows_cpu.h); the 8-bit division of two
// images has CPU rows in vector lanes (divideRows_cpu.h).
#pragma once

#include <type_traits>

#include "zorvInternals.h"
#include "zorvKernel.h"
#include "zorval.h"

#if !defined(__CUDACC__)
#include "byteTableRows_cpu.h"
#include "divideRows_cpu.h"
#endif

namespace zorv {
namespace arithmeticLogical {
namespace device {

// r = a (op) b for the two-operand codes; pow is a^b through base-2
// logarithm and exponential.  Division is correctly rounded so that exact
// quotients stay exact (41 / 41 is 1, not the integer below).
template <int opcode>
ZORV_HD ZORV_INLINE float combine(float a, float b) {
    // The code is a template argument, so the choice is made while compiling and each kernel's
    // loop holds one operation with no branch per sample.
    if constexpr (opcode == 0) {
        return a + b;
    } else if constexpr (opcode == 1) {
        return a - b;
    } else if constexpr (opcode == 2) {
        return a * b;
    } else if constexpr (opcode == 3) {
        return zorv::dm::div(a, b);
    } else if constexpr (opcode == 8) {
        // a^b = 2^(b log2 a): for a = 8 and b = 2 the logarithm is 3, the product 6 and the result
        // 64. The form presumes a positive a, since a negative one has no real logarithm.
        return zorv::dm::exp2(b * zorv::dm::log2(a));
    } else {
        // The condition depends on the template argument, so it fails only when this branch is
        // instantiated with another code. The bitwise and shift codes (4, 5, 6, 10, 11) thus stop
        // the build here; they belong to the logical kernels.
        static_assert(opcode == 9, "not a two-operand operation");
        return zorv::dm::fabs(a - b);
    }
}

// The single-input codes.
template <int opcode>
ZORV_HD ZORV_INLINE float apply(float v) {
    if constexpr (opcode == 12) {
        // e^v as a power of two: 1.44269502 is log2(e) in single precision, so v = 1 gives
        // 2^1.44269502, about 2.71828.
        return zorv::dm::exp2(v * 1.44269502f);
    } else if constexpr (opcode == 13) {
        return zorv::dm::fabs(v);
    } else if constexpr (opcode == 14) {
        return zorv::dm::sqrt(v);
    } else if constexpr (opcode == 15) {
        return zorv::dm::cbrt(v);
    } else if constexpr (opcode == 20) {
        return zorv::dm::floor(v);
    } else if constexpr (opcode == 21) {
        return zorv::dm::ceil(v);
    } else {
        // Rejects two-operand codes at compile time, as the matching check in combine rejects the
        // single-input ones.
        static_assert(opcode == 22, "not a single-input operation");
        return zorv::dm::rint(v);
    }
}

// Store rule of a destination element type.
template <typename T, int lo, int hi, bool saturate>
ZORV_HD ZORV_INLINE T store(float r) {
    if constexpr (saturate) {
        // With bounds 0 and 255, r = 300 is stored as 255, -3 as 0 and 254.9 as 254: the fraction
        // is cut off, not rounded.
        return zorv::dm::satCast<T>(r, static_cast<float>(lo), static_cast<float>(hi));
    } else {
        // lo and hi are ignored here. The plain cast suits float destinations; for an integer T, a
        // value outside its range would make the conversion undefined, so such types need saturate
        // set.
        return static_cast<T>(r);
    }
}

// 8-bit add, subtract, multiply and absolute difference into 8-bit: every
// float intermediate is an exact integer (|r| <= 65025), so the clamped,
// truncated float result equals the clamped integer result.  The integer
// form vectorises for interleaved three-channel images too.
template <typename T, int opcode>
constexpr bool exactInIntegers() {
    // T(-1) > T(0) tells unsigned from signed: -1 wraps to 255 in an unsigned byte but stays below
    // 0 in a signed one. Division is left out because its quotients are not whole numbers in
    // general.
    return sizeof(T) == 1 && T(-1) > T(0) && (opcode == 0 || opcode == 1 || opcode == 2 || opcode == 9);
}

// Integer counterpart of combine followed by store, for samples of 0 to 255. Each branch clamps
// only the side its result can leave: sums reach 510 and products 65025 but neither falls below 0,
// while differences fall to -255 but never exceed 255. There is no check of the code here: the
// last branch takes whatever is not 0, 1 or 2, so callers must ask exactInIntegers first.
template <int opcode>
ZORV_HD ZORV_INLINE Zorv8u combine8u(int a, int b) {
    if constexpr (opcode == 0) {
        const int r = a + b;
        return static_cast<Zorv8u>(r > 255 ? 255 : r);
    } else if constexpr (opcode == 1) {
        // For example 10 - 20 = -10 is stored as 0, whereas the absolute difference below stores
        // 10.
        const int r = a - b;
        return static_cast<Zorv8u>(r < 0 ? 0 : r);
    } else if constexpr (opcode == 2) {
        const int r = a * b;
        return static_cast<Zorv8u>(r > 255 ? 255 : r);
    } else {
        const int r = a - b;
        return static_cast<Zorv8u>(r < 0 ? -r : r);
    }
}

// Element offset of pixel (x, y), in 64 bits.
ZORV_HD ZORV_INLINE long long at(int x, int y, int pitch, int channels) {
    // pitch counts elements, not bytes, and x counts pixels: with pitch 100 and 3 channels, pixel
    // (2, 3) starts at 3 * 100 + 2 * 3 = 306. The casts come before the products, because y *
    // pitch can pass the int range: 50000 * 50000 is 2.5e9.
    return static_cast<long long>(y) * pitch + static_cast<long long>(x) * channels;
}

// ---------------------------------------------------------------- image with image
template <typename T, int channels, int minVal, int maxVal, int opcode, bool saturate>
struct kernel_arithmetic_st {
    const T* src1;
    const T* src2;
    T* dst;
    // width and height are in pixels; the one pitch, in elements of T, holds for all three images.
    int width, height, pitch;
    ZORV_PIXEL_KERNEL;
    ZORV_HD ZORV_INLINE void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        // Whole 16 x 16 blocks overshoot an image whose sides are not multiples of 16. A width of
        // 100 needs 7 blocks, 112 threads, and the last 12 must leave here before they touch
        // memory past the row's pixels.
        if (x >= width || y >= height) return;
        const long long i = at(x, y, pitch, channels);
        for (int c = 0; c < channels; ++c) {
            // The bounds are tested as well as the type and code, because combine8u has 0 and 255
            // built in; an instance with other bounds must go through store to have them
            // respected.
            if constexpr (exactInIntegers<T, opcode>() && minVal == 0 && maxVal == 255) {
                dst[i + c] = combine8u<opcode>(src1[i + c], src2[i + c]);
            } else {
                const float r = combine<opcode>(static_cast<float>(src1[i + c]), static_cast<float>(src2[i + c]));
                dst[i + c] = store<T, minVal, maxVal, saturate>(r);
            }
        }
    }
#if !defined(__CUDACC__)
    // 8-bit quotients: whole vectors of each row's samples in the lanes of
    // divideRows_cpu.h, the rest by the kernel's own rule.
    template <typename U = T, typename = std::enable_if_t<std::is_same<U, Zorv8u>::value && opcode == 3 &&
                                                          minVal == 0 && maxVal == 255 && saturate>>
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        // The lane choice is made once for the whole range of rows y0 to y1 - 1 and handed to each
        // row.
        const auto lanes = zorv::arithmeticLogical::cpu::quotientLanes();
        // Counted in samples, not pixels: the quotient of a sample does not depend on its channel,
        // so interleaved rows are treated as one flat run.
        const int n = width * channels;
        for (int y = y0; y < y1; ++y) {
            const long long r = at(0, y, pitch, channels);
            // quotientRow returns how many samples it finished, and the loop below goes on from
            // there; a return of 0 leaves the whole row to the loop. Both must give the same
            // bytes, or results would change with a sample's position in the row.
            int i = zorv::arithmeticLogical::cpu::quotientRow(src1 + r, src2 + r, dst + r, n, lanes);
            for (; i < n; ++i)
                dst[r + i] = store<T, minVal, maxVal, saturate>(
                    combine<opcode>(static_cast<float>(src1[r + i]), static_cast<float>(src2[r + i])));
        }
    }
#endif
};

// Sources of one type sharing srcPitch, a wider destination.
template <typename T1, typename T2, int channels, int dstMin, int dstMax, int opcode, bool saturate>
struct kernel_arithmetic_dt {
    const T1* src1;
    const T1* src2;
    T2* dst;
    // Each pitch counts elements of its own image's type, so equal row lengths in bytes still give
    // different pitches when T1 and T2 differ in size.
    int width, height, srcPitch, dstPitch;
    ZORV_PIXEL_KERNEL;
    ZORV_HD ZORV_INLINE void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        // Two offsets are needed, as the same pixel lies at different element positions in the
        // source and destination.
        const long long s = at(x, y, srcPitch, channels), d = at(x, y, dstPitch, channels);
        for (int c = 0; c < channels; ++c) {
            const float r = combine<opcode>(static_cast<float>(src1[s + c]), static_cast<float>(src2[s + c]));
            // The bounds are those of T2, so a wider type keeps what an 8-bit store would clip:
            // 200 + 100 stays 300 when dstMax is 65535.
            dst[d + c] = store<T2, dstMin, dstMax, saturate>(r);
        }
    }
};

// Mixed source types, each image with its own pitch.
template <typename T1, typename T2, typename T3, int channels, int dstMin, int dstMax, int opcode, bool saturate>
struct kernel_arithmetic_dt_mixed {
    // Has a name of its own because class templates, unlike the launch functions, cannot be
    // overloaded on their template parameters.
    const T1* src1;
    const T2* src2;
    T3* dst;
    // Three independent pitches, each in elements of the image it belongs to; mixing them up would
    // read or write the wrong rows.
    int width, height, src1Pitch, src2Pitch, dstPitch;
    ZORV_PIXEL_KERNEL;
    ZORV_HD ZORV_INLINE void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const long long a = at(x, y, src1Pitch, channels), b = at(x, y, src2Pitch, channels),
                        d = at(x, y, dstPitch, channels);
        for (int c = 0; c < channels; ++c) {
            // Both samples are converted to float before they meet, so the operation does not
            // depend on which source has the wider type.
            const float r = combine<opcode>(static_cast<float>(src1[a + c]), static_cast<float>(src2[b + c]));
            dst[d + c] = store<T3, dstMin, dstMax, saturate>(r);
        }
    }
};

// ---------------------------------------------------------------- image with a number
template <int opcode, bool preconstant>
ZORV_HD ZORV_INLINE float withNumber(float a, float v) {
    // The order matters for subtraction, division and pow. With a = 10, v = 3 and code 1,
    // preconstant gives 3 - 10 = -7 and the other order 7; sums, products and absolute differences
    // come out the same either way.
    if constexpr (preconstant) {
        return combine<opcode>(v, a);
    } else {
        return combine<opcode>(a, v);
    }
}

// One sample s with the number v, stored by the destination's rule.
template <typename D, int dstMin, int dstMax, int opcode, bool saturate, bool preconstant, typename S>
ZORV_HD ZORV_INLINE D numberSample(S s, float v) {
    // The pixel loops and the 256-entry tables both go through this expression, which is why a
    // table entry equals what the pixel loop would store. A change to the rule belongs here, not
    // in one caller.
    return store<D, dstMin, dstMax, saturate>(withNumber<opcode, preconstant>(static_cast<float>(s), v));
}

#if !defined(__CUDACC__)
// The 8-bit row bodies: the channels that have a table of their own.
template <typename T, int channels>
constexpr bool byteTableKernel() {
    // Where this is false, enable_if takes cpuRows out of the kernel, so other types and channel
    // counts have no table body.
    return std::is_same<T, Zorv8u>::value && (channels == 1 || channels == 3);
}
#endif

// Combines every channel with the same number, with source and destination sharing type and pitch.
template <typename T, int channels, int minVal, int maxVal, int opcode, bool saturate, bool preconstant>
struct kernel_arithmetic_constant_st {
    const T* src;
    Zorv32f val;
    T* dst;
    int width, height, pitch;
    ZORV_PIXEL_KERNEL;
    ZORV_HD ZORV_INLINE void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const long long i = at(x, y, pitch, channels);
        for (int c = 0; c < channels; ++c)
            dst[i + c] = numberSample<T, minVal, maxVal, opcode, saturate, preconstant>(src[i + c], val);
    }
#if !defined(__CUDACC__)
    // 8-bit images: every channel takes one table, the sample expression's
    // 256 results (byteTableRows_cpu.h).
    template <typename U = T, typename = std::enable_if_t<byteTableKernel<U, channels>()>>
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        const cpu::ByteTableForm form = cpu::byteTableFormHere();
        // The table is built only for the look-up forms; with pixelLoop the rows run through
        // operator() instead.
        if (form == cpu::ByteTableForm::pixelLoop) return cpu::kernelPixelRows(*this, y0, y1);
        // The table lives on the stack of this call, so calls for separate row ranges share no
        // state. One table is enough, since val is the same for each channel.
        alignas(64) Zorv8u table[1][256];
        // The counter is an int because an 8-bit one would wrap from 255 to 0 and never reach 256.
        for (int v = 0; v < 256; ++v)
            table[0][v] = numberSample<T, minVal, maxVal, opcode, saturate, preconstant>(static_cast<T>(v), val);
        // The length passed is in samples: with a single table the channel of a sample is of no
        // concern, so 100 pixels of 3 channels are 300 look-ups.
        cpu::byteTableRows(form, src, dst, pitch, channels * width, y0, y1, table);
    }
#endif
};

// As the one-type kernel, but into a type and pitch of its own. It also carries the kPow
// instances, which have a float T2, both bounds 0 and saturate false, so that their results are
// neither clamped nor truncated.
template <typename T1, typename T2, int channels, int dstMin, int dstMax, int opcode, bool saturate, bool preconstant>
struct kernel_arithmetic_constant_dt {
    const T1* src;
    Zorv32f val;
    T2* dst;
    int width, height, srcPitch, dstPitch;
    ZORV_PIXEL_KERNEL;
    ZORV_HD ZORV_INLINE void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const long long s = at(x, y, srcPitch, channels), d = at(x, y, dstPitch, channels);
        for (int c = 0; c < channels; ++c)
            dst[d + c] = numberSample<T2, dstMin, dstMax, opcode, saturate, preconstant>(src[s + c], val);
    }
};

// Value c of the scalar for channel c (val3 is never read).
ZORV_HD ZORV_INLINE float channelValue(int c, float val0, float val1, float val2) {
    return c == 0 ? val0 : (c == 1 ? val1 : val2);
}

// Gives each channel its own number through channelValue; otherwise it follows the constant kernel
// with one type and one pitch.
template <typename T, int channels, int minVal, int maxVal, int opcode, bool saturate, bool preconstant>
struct kernel_arithmetic_scalar_st {
    const T* src;
    Zorv32f val0, val1, val2, val3;
    T* dst;
    int width, height, pitch;
    ZORV_PIXEL_KERNEL;
    ZORV_HD ZORV_INLINE void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const long long i = at(x, y, pitch, channels);
        for (int c = 0; c < channels; ++c)
            dst[i + c] = numberSample<T, minVal, maxVal, opcode, saturate, preconstant>(
                src[i + c], channelValue(c, val0, val1, val2));
    }
#if !defined(__CUDACC__)
    // 8-bit images: a table per channel, the sample expression's 256
    // results with that channel's value (byteTableRows_cpu.h).
    template <typename U = T, typename = std::enable_if_t<byteTableKernel<U, channels>()>>
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        const cpu::ByteTableForm form = cpu::byteTableFormHere();
        if (form == cpu::ByteTableForm::pixelLoop) return cpu::kernelPixelRows(*this, y0, y1);
        // 256 bytes per channel, so 768 for three. A single table would not do, because the same
        // sample value may give different results in different channels.
        alignas(64) Zorv8u table[channels][256];
        for (int c = 0; c < channels; ++c) {
            // Fetched once per channel, as it stays fixed over that channel's 256 entries.
            const float v = channelValue(c, val0, val1, val2);
            for (int s = 0; s < 256; ++s)
                table[c][s] = numberSample<T, minVal, maxVal, opcode, saturate, preconstant>(static_cast<T>(s), v);
        }
        // Takes the width in pixels, unlike byteTableRows with its sample count: the row code must
        // know which channel each sample belongs to in order to use the right table.
        cpu::channelTableRows<channels>(form, src, dst, pitch, width, y0, y1, table);
    }
#endif
};

// The per-channel numbers with a separate destination type and pitch. There is no table body, so
// the CPU build too computes each sample through numberSample.
template <typename T1, typename T2, int channels, int dstMin, int dstMax, int opcode, bool saturate, bool preconstant>
struct kernel_arithmetic_scalar_dt {
    const T1* src;
    Zorv32f val0, val1, val2, val3;
    T2* dst;
    int width, height, srcPitch, dstPitch;
    ZORV_PIXEL_KERNEL;
    ZORV_HD ZORV_INLINE void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const long long s = at(x, y, srcPitch, channels), d = at(x, y, dstPitch, channels);
        for (int c = 0; c < channels; ++c)
            dst[d + c] = numberSample<T2, dstMin, dstMax, opcode, saturate, preconstant>(
                src[s + c], channelValue(c, val0, val1, val2));
    }
};

// ---------------------------------------------------------------- single input
template <typename T, int channels, int opcode>
struct kernel_arithmetic_siso {
    const T* src;
    Zorv32f* dst;
    // spitch counts elements of T and dpitch counts floats.
    int width, height, spitch, dpitch;
    ZORV_PIXEL_KERNEL;
    ZORV_HD ZORV_INLINE void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const long long s = at(x, y, spitch, channels), d = at(x, y, dpitch, channels);
        // The destination is always float, so the result is written without store: the square root
        // of 2 stays about 1.41421 instead of becoming 1.
        for (int c = 0; c < channels; ++c) dst[d + c] = apply<opcode>(static_cast<float>(src[s + c]));
    }
};

// One sample s through a single-input code, stored by its type's rule.
template <typename T, int minVal, int maxVal, int opcode, bool saturate>
ZORV_HD ZORV_INLINE T singleSample(T s) {
    // Shared by the pixel loop and the table below, for the same reason as numberSample: both must
    // store identical values.
    return store<T, minVal, maxVal, saturate>(apply<opcode>(static_cast<float>(s)));
}

// Writes back into the source's own type, so results pass the store rule, unlike the float-output
// kernel above. The separate name is needed because the launch function overloads can share one
// but the structs cannot.
template <typename T, int channels, int minVal, int maxVal, int opcode, bool saturate>
struct kernel_arithmetic_siso_same {
    const T* src;
    T* dst;
    int width, height, pitch;
    ZORV_PIXEL_KERNEL;
    ZORV_HD ZORV_INLINE void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const long long i = at(x, y, pitch, channels);
        for (int c = 0; c < channels; ++c) dst[i + c] = singleSample<T, minVal, maxVal, opcode, saturate>(src[i + c]);
    }
#if !defined(__CUDACC__)
    // 8-bit images: one table, the sample expression's 256 results
    // (byteTableRows_cpu.h).
    template <typename U = T, typename = std::enable_if_t<byteTableKernel<U, channels>()>>
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        const cpu::ByteTableForm form = cpu::byteTableFormHere();
        if (form == cpu::ByteTableForm::pixelLoop) return cpu::kernelPixelRows(*this, y0, y1);
        alignas(64) Zorv8u table[1][256];
        // Entry v holds the result for sample value v, so the rows need only a look-up per sample,
        // whatever the operation costs.
        for (int v = 0; v < 256; ++v) table[0][v] = singleSample<T, minVal, maxVal, opcode, saturate>(static_cast<T>(v));
        cpu::byteTableRows(form, src, dst, pitch, channels * width, y0, y1, table);
    }
#endif
};

// ---------------------------------------------------------------- logic and shifts
template <typename T, int channels, int opcode, int maxVal>
struct kernel_logical_b {
    const T* src1;
    const T* src2;
    T* dst;
    int width, height, pitch;
    ZORV_PIXEL_KERNEL;
    ZORV_HD ZORV_INLINE void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const long long i = at(x, y, pitch, channels);
        for (int c = 0; c < channels; ++c) {
            // The operands are promoted to int for the bitwise operators, hence the casts back to
            // T. The result always fits T, so maxVal plays no part in this kernel.
            const T s = src1[i + c], u = src2[i + c];
            if constexpr (opcode == 4) {
                dst[i + c] = static_cast<T>(s & u);
            } else if constexpr (opcode == 5) {
                dst[i + c] = static_cast<T>(s | u);
            } else {
                // Shift codes are refused here; they exist only with a number, in bitsWith.
                static_assert(opcode == 6, "not a bitwise operation");
                dst[i + c] = static_cast<T>(s ^ u);
            }
        }
    }
};

// Shift of s by val: counts outside 0 to 31 give 0; SHL saturates at maxVal
// and a result with the sign bit set (as a signed 32-bit value) gives 0.
template <int opcode, int maxVal>
ZORV_HD ZORV_INLINE int bitsWith(int s, int val) {
    if constexpr (opcode == 4) {
        // The mask drops bits of val that lie above the sample's range. For example 5 | 496 = 501,
        // and 501 & 255 = 245. This works as a mask because maxVal is taken to be all ones in
        // binary, such as 255 or 65535.
        return (s & val) & maxVal;
    } else if constexpr (opcode == 5) {
        return (s | val) & maxVal;
    } else if constexpr (opcode == 6) {
        return (s ^ val) & maxVal;
    } else if constexpr (opcode == 10) {
        // As unsigned, a negative count turns into a huge one (-1 becomes 4294967295), so the
        // single test n > 31 catches both ends of the range.
        const unsigned int n = static_cast<unsigned int>(val);
        // The shift is done on unsigned values, where bits pushed out at the top are simply lost;
        // & 31u keeps the count below the width of the type.
        int r = n > 31u ? 0 : static_cast<int>(static_cast<unsigned int>(s) << (n & 31u));
        // This must come before the upper clamp. For 8-bit samples, 255 << 23 is still positive
        // and saturates to 255, but 255 << 24 sets the sign bit and gives 0. Small cases are
        // plain: 3 << 1 = 6, and 64 << 3 = 512 is stored as 255.
        r = r < 0 ? 0 : r;
        return r > maxVal ? maxVal : r;
    } else {
        static_assert(opcode == 11, "not a logical operation with a number");
        const unsigned int n = static_cast<unsigned int>(val);
        // Zeros enter from the top, so a non-negative s can only shrink and no clamp is needed:
        // 200 >> 3 is 25.
        return n > 31u ? 0 : static_cast<int>(static_cast<unsigned int>(s) >> (n & 31u));
    }
}

// One integer serves all channels; it is not converted to float, so every bit of val reaches
// bitsWith.
template <typename T, int channels, int opcode, int maxVal>
struct kernel_logical_constant {
    const T* src;
    int val;
    T* dst;
    int width, height, pitch;
    ZORV_PIXEL_KERNEL;
    ZORV_HD ZORV_INLINE void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const long long i = at(x, y, pitch, channels);
        // bitsWith works in int, and the cast back to T relies on maxVal matching T's range.
        for (int c = 0; c < channels; ++c)
            dst[i + c] = static_cast<T>(bitsWith<opcode, maxVal>(static_cast<int>(src[i + c]), val));
    }
};

// Needs no opcode or bounds, since inverting bits cannot leave the type.
template <typename T, int channels>
struct kernel_not {
    const T* src;
    T* dst;
    int width, height, pitch;
    ZORV_PIXEL_KERNEL;
    ZORV_HD ZORV_INLINE void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const long long i = at(x, y, pitch, channels);
        // ~ works on the promoted int, so for an 8-bit 5 it gives -6; the cast keeps the low byte,
        // 250, which is 255 - 5.
        for (int c = 0; c < channels; ++c) dst[i + c] = static_cast<T>(~src[i + c]);
    }
};

// 16 x 16 blocks over the kernel's width x height.
template <typename K>
inline ZorvStatus launchPixels(zorvStream_t stream, const K& k) {
    // z is left at its default of 1, as images have no depth.
    const dim3 block(16, 16);
    // Reads k.width and k.height, so every kernel struct launched here must have members of those
    // names, in pixels. The launch's status is returned as it comes.
    return __zorvLaunch(__zorvGetGrid(k.width, k.height, block), block, stream, k);
}

}  // namespace device

// ---------------------------------------------------------------- launch entries
template <typename T, int channels, int minVal, int maxVal, int opcode, bool saturate>
ZorvStatus kernel_arithmetic_st(const T* src1, const T* src2, T* dst, int width, int height, int pitch,
                                zorvStream_t stream) {
    // The braces fill the struct by position, so this list must follow the member order. Swapping
    // two int members, say height and pitch, would still compile and address the wrong memory.
    return device::launchPixels(stream, device::kernel_arithmetic_st<T, channels, minVal, maxVal, opcode, saturate>{
                                            src1, src2, dst, width, height, pitch});
}

// Chosen when the third template argument is a number, the channel count. Pointers, sizes and
// pitches go on unchecked, so they must be valid when they arrive.
template <typename T1, typename T2, int channels, int dstMin, int dstMax, int opcode, bool saturate>
ZorvStatus kernel_arithmetic_dt(const T1* src1, const T1* src2, T2* dst, int width, int height, int srcPitch,
                                int dstPitch, zorvStream_t stream) {
    return device::launchPixels(
        stream, device::kernel_arithmetic_dt<T1, T2, channels, dstMin, dstMax, opcode, saturate>{
                    src1, src2, dst, width, height, srcPitch, dstPitch});
}

// Chosen when the third template argument is a type, which rules the two-type overload out. The
// two also differ in their number of pitches, three against two.
template <typename T1, typename T2, typename T3, int channels, int dstMin, int dstMax, int opcode, bool saturate>
ZorvStatus kernel_arithmetic_dt(const T1* src1, const T2* src2, T3* dst, int width, int height, int src1Pitch,
                                int src2Pitch, int dstPitch, zorvStream_t stream) {
    return device::launchPixels(
        stream, device::kernel_arithmetic_dt_mixed<T1, T2, T3, channels, dstMin, dstMax, opcode, saturate>{
                    src1, src2, dst, width, height, src1Pitch, src2Pitch, dstPitch});
}

// saturate and preconstant are adjacent bools, so swapping them in an instance would compile and
// change both the operand order and the store rule.
template <typename T, int channels, int minVal, int maxVal, int opcode, bool saturate, bool preconstant>
ZorvStatus kernel_arithmetic_constant_st(const T* src, const Zorv32f val, T* dst, int width, int height, int pitch,
                                         zorvStream_t stream) {
    return device::launchPixels(
        stream, device::kernel_arithmetic_constant_st<T, channels, minVal, maxVal, opcode, saturate, preconstant>{
                    src, val, dst, width, height, pitch});
}

template <typename T1, typename T2, int channels, int dstMin, int dstMax, int opcode, bool saturate, bool preconstant>
ZorvStatus kernel_arithmetic_constant_dt(const T1* src, const Zorv32f val, T2* dst, int width, int height,
                                         int srcPitch, int dstPitch, zorvStream_t stream) {
    return device::launchPixels(
        stream,
        device::kernel_arithmetic_constant_dt<T1, T2, channels, dstMin, dstMax, opcode, saturate, preconstant>{
            src, val, dst, width, height, srcPitch, dstPitch});
}

// All four values travel to the kernel, though channelValue uses only the first three.
template <typename T, int channels, int minVal, int maxVal, int opcode, bool saturate, bool preconstant>
ZorvStatus kernel_arithmetic_scalar_st(const T* src, const Zorv32f val0, const Zorv32f val1, const Zorv32f val2,
                                       const Zorv32f val3, T* dst, int width, int height, int pitch,
                                       zorvStream_t stream) {
    return device::launchPixels(
        stream, device::kernel_arithmetic_scalar_st<T, channels, minVal, maxVal, opcode, saturate, preconstant>{
                    src, val0, val1, val2, val3, dst, width, height, pitch});
}

template <typename T1, typename T2, int channels, int dstMin, int dstMax, int opcode, bool saturate, bool preconstant>
ZorvStatus kernel_arithmetic_scalar_dt(const T1* src, const Zorv32f val0, const Zorv32f val1, const Zorv32f val2,
                                       const Zorv32f val3, T2* dst, int width, int height, int srcPitch,
                                       int dstPitch, zorvStream_t stream) {
    return device::launchPixels(
        stream,
        device::kernel_arithmetic_scalar_dt<T1, T2, channels, dstMin, dstMax, opcode, saturate, preconstant>{
            src, val0, val1, val2, val3, dst, width, height, srcPitch, dstPitch});
}

// The float-output form, recognised by its three template parameters and two pitches; the overload
// below has six and one.
template <typename T, int channels, int opcode>
ZorvStatus kernel_arithmetic_siso(const T* src, Zorv32f* dst, int width, int height, int spitch, int dpitch,
                                  zorvStream_t stream) {
    return device::launchPixels(stream, device::kernel_arithmetic_siso<T, channels, opcode>{
                                            src, dst, width, height, spitch, dpitch});
}

// Launches the _same struct: the function shares its name with the float-output form, but the
// kernel type does not.
template <typename T, int channels, int minVal, int maxVal, int opcode, bool saturate>
ZorvStatus kernel_arithmetic_siso(const T* src, T* dst, int width, int height, int pitch, zorvStream_t stream) {
    return device::launchPixels(
        stream, device::kernel_arithmetic_siso_same<T, channels, minVal, maxVal, opcode, saturate>{
                    src, dst, width, height, pitch});
}

template <typename T, int channels, int opcode, int maxVal>
ZorvStatus kernel_logical_b(const T* src1, const T* src2, T* dst, int width, int height, int pitch,
                            zorvStream_t stream) {
    return device::launchPixels(stream, device::kernel_logical_b<T, channels, opcode, maxVal>{
                                            src1, src2, dst, width, height, pitch});
}

// val stays an int all the way, and a shift count outside 0 to 31 is accepted here and resolved
// per sample in bitsWith.
template <typename T, int channels, int opcode, int maxVal>
ZorvStatus kernel_logical_constant(const T* src, const int val, T* dst, int width, int height, int pitch,
                                   zorvStream_t stream) {
    return device::launchPixels(stream, device::kernel_logical_constant<T, channels, opcode, maxVal>{
                                            src, val, dst, width, height, pitch});
}

// Takes no bounds or code, so type and channel count alone name an instance.
template <typename T, int channels>
ZorvStatus kernel_not(const T* src, T* dst, int width, int height, int pitch, zorvStream_t stream) {
    return device::launchPixels(stream, device::kernel_not<T, channels>{src, dst, width, height, pitch});
}

}  // namespace arithmeticLogical
}  // namespace zorv
