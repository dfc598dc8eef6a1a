// zorvRand.h - pseudo-random number generation on a stream.
//
// A generator is created, pointed at a stream, asked for uniform floats in
// (0, 1] written to device memory, and destroyed.  Generation is queued on
// the generator's stream in stream order and does not wait.  A fresh
// generator always starts from the same default seed, so equal requests on
// fresh generators give equal values; successive requests on one generator
// continue its sequence.
//
// CPU backend: our own counter-based generator (Philox-4x32-10).  CUDA
// backend: cuRAND (its default pseudo-random generator and default seed).
// The two give different values; only the properties above are common.
#pragma once

#include <cstddef>

#include "../zorvRuntime.h"

namespace zorv {
namespace rng {

// Results, with the numbering of the vendor library they stand in for.
enum class Status : int {
    Success = 0,
    VersionMismatch = 100,
    NotInitialized = 101,        // null or destroyed generator
    AllocationFailed = 102,      // the generator could not be created
    TypeError = 103,             // unknown generator type
    OutOfRange = 104,
    LengthNotMultiple = 105,
    LaunchFailure = 201,         // generation could not be queued
    InitializationFailed = 203,
    InternalError = 999
};

enum class RngType : int {
    PseudoDefault = 100
};

struct GeneratorImpl;
typedef GeneratorImpl* Generator;

Status createGenerator(Generator* gen, RngType type);
Status setStream(Generator gen, zorv::rt::Stream stream);
// n floats in (0, 1] into device memory at out.
Status generateUniform(Generator gen, float* out, std::size_t n);
Status destroyGenerator(Generator gen);

}  // namespace rng
}  // namespace zorv
