// zorvFft.h - discrete Fourier transforms on a stream.
//
// A plan describes one transform shape; it is pointed at a stream, executed
// on device data and destroyed.  The only shape the library needs is the
// two-dimensional complex-to-complex transform:
//
//   plan2d(&plan, nx, ny, Type::C2C)   nx rows (the slower dimension) of ny
//                                      complex values (the faster one),
//                                      rows packed without padding
//   setStream(plan, stream)            later executions queue there
//   execC2C(plan, in, out, dir)        queued in stream order; in == out
//                                      transforms in place; AllocFailed
//                                      when the execution's scratch cannot
//                                      be had (nothing is then queued)
//   destroy(plan)                      may be called while an execution is
//                                      still queued: that execution completes
//
// Convention (unnormalised, as the vendor library): the forward transform of
// f is F(u, v) = sum over y < nx, x < ny of f(y, x) exp(-2 pi i (v y / nx +
// u x / ny)), stored at row v, column u; the inverse uses exp(+2 pi i ...)
// and does not divide by nx * ny, so inverse(forward(f)) = nx * ny * f.
// Single precision throughout.
//
// CPU backend: KissFFT (float), rows then columns, run as queued work on the
// stream.  CUDA backend: cuFFT.
#pragma once

#include "../zorvRuntime.h"

namespace zorv {
namespace fft {

// Results, with the numbering of the vendor library they stand in for.
enum class Status : int {
    Success = 0,
    InvalidPlan = 1,       // null or destroyed plan
    AllocFailed = 2,       // the plan's resources could not be had
    InvalidType = 3,
    InvalidValue = 4,      // null data, unknown direction
    InternalError = 5,
    ExecFailed = 6,        // the execution could not be queued
    SetupFailed = 7,
    InvalidSize = 8,       // a dimension below 1, or a transform too large
    NotSupported = 16
};

enum class Type : int {
    C2C = 0x29   // single-precision complex to complex
};

enum class Direction : int {
    Forward = -1,
    Inverse = 1
};

// One single-precision complex value: real part, then imaginary part (the
// layout of the vendor library's complex type).
struct alignas(8) Complex {
    float x, y;
};

struct PlanImpl;
typedef PlanImpl* Plan;

Status plan2d(Plan* plan, int nx, int ny, Type type);
Status setStream(Plan plan, zorv::rt::Stream stream);
Status execC2C(Plan plan, Complex* idata, Complex* odata, Direction direction);
Status destroy(Plan plan);

#if defined(ZORV_BACKEND_CPU)
namespace cpu {
// The forward transform of an 8-bit image of the plan's shape (each sample
// a real part, imaginary parts 0) into rows of interleaved complex floats
// (real part first) dstPitch bytes apart, a multiple of 4: the values
// execC2C gives on the samples widened into a packed buffer, without the
// buffer.  Queued on the plan's stream like execC2C.
Status execForward8u(Plan plan, const unsigned char* src, std::size_t srcPitch, float* dst, std::size_t dstPitch);
}  // namespace cpu
#endif

}  // namespace fft
}  // namespace zorv
