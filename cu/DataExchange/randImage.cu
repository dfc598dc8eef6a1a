// Images of uniform random floats.
#include "zorvde.h"
#include "zorvInternals.h"
#include "rand/zorvRand.h"

namespace {

// Owns a generator for one call.
struct ScopedGenerator {
    zorv::rng::Generator gen = nullptr;
    ~ScopedGenerator() {
        if (gen) zorv::rng::destroyGenerator(gen);
    }
};

}  // namespace

// A fresh generator (default type and seed) fills a packed buffer of
// width x channels x height floats, which is then copied into the image's
// rows.  A buffer that cannot be allocated, or a generator that cannot be
// created or run, leaves the image untouched: nothing is copied.
ZorvStatus zorv_rand_32f(float* pDst, Zorv32u dstWidth, Zorv32u dstHeight, Zorv32u dstPitch, Zorv32u channels,
                         zorvStream_t internal_stream) {
    const unsigned long long rowBytes = static_cast<unsigned long long>(dstWidth) * channels * sizeof(float);
    const unsigned long long n = static_cast<unsigned long long>(dstWidth) * channels * dstHeight;
    if (n == 0) return ZORV_SUCCESS;
    if (rowBytes > dstPitch) return ZORV_INVALID_ARG_ERROR;
    ZorvDeviceBuffer exact_data;
    if (!exact_data.alloc(static_cast<std::size_t>(n) * sizeof(float))) return ZORV_MEM_ALLOC_ERR;
    ScopedGenerator g;
    if (zorv::rng::createGenerator(&g.gen, zorv::rng::RngType::PseudoDefault) != zorv::rng::Status::Success)
        return ZORV_INTERNAL_CALL_ERROR;
    if (zorv::rng::setStream(g.gen, internal_stream) != zorv::rng::Status::Success ||
        zorv::rng::generateUniform(g.gen, exact_data.as<float>(), static_cast<std::size_t>(n)) !=
            zorv::rng::Status::Success)
        return ZORV_INTERNAL_CALL_ERROR;
    if (zorv::rt::memcpy2DAsync(pDst, dstPitch, exact_data.get(), static_cast<std::size_t>(rowBytes),
                                static_cast<std::size_t>(rowBytes), dstHeight, zorv::rt::CopyKind::DeviceToDevice,
                                internal_stream) != zorv::rt::Error::Success)
        return ZORV_MEMCPY_D2D_ERROR;
    // The buffer is freed on return; a device free waits for the copy.
    return ZORV_SUCCESS;
}

namespace zorv {
namespace dataExchange {

ZorvStatus generateRandomImage(ZorvImage& src, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const zorvStream_t s = __zorvStream(stream);
    if (src.depth() != 32) return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    // Signed 32-bit integer images would receive float bit patterns.
    if (src.isSigned()) return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    return zorv_rand_32f(src.ptr<float>(), static_cast<Zorv32u>(src.width()), static_cast<Zorv32u>(src.height()),
                         static_cast<Zorv32u>(src.pitch()), static_cast<Zorv32u>(src.channels()), s);
}

}  // namespace dataExchange
}  // namespace zorv
