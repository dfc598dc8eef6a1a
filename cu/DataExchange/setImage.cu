// Whole-image, per-channel and single-channel fills of ZorvImage.
#include "zorvde.h"
#include "zorvInternals.h"
#include "prims/zorvPrimsFill.h"

// Writes val into channel `channel` of every pixel; pitch in elements.
template <typename T, int channels>
struct kernel_set_channel {
    T* dst;
    int width, height, pitch, channel;
    T val;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        dst[static_cast<long long>(y) * pitch + x * channels + channel] = val;
    }
};

namespace {

zorv::prims::Size roiOf(int width, int height) { return zorv::prims::Size{width, height}; }

// The channel fill's conversion of integer values: truncation toward zero
// to an unsigned 32-bit integer (negative values and NaN give 0, values of
// 2^32 and above the largest), whose low bits the sample keeps.
unsigned int toUnsigned32(Zorv64f v) {
    if (!(v > 0.0)) return 0u;
    if (v >= 4294967296.0) return 0xffffffffu;
    return static_cast<unsigned int>(v);
}

template <typename T, int channels>
ZorvStatus setChannel(ZorvImage& image, int channel, T val, zorvStream_t stream) {
    const dim3 block(16, 16);
    const dim3 grid = __zorvGetGrid(image.width(), image.height(), block);
    kernel_set_channel<T, channels> k;
    k.dst = image.ptr<T>();
    k.width = image.width();
    k.height = image.height();
    k.pitch = image.pitch() / static_cast<int>(sizeof(T));
    k.channel = channel;
    k.val = val;
    return __zorvLaunch(grid, block, stream, k);
}

}  // namespace

// ---------------------------------------------------------------- lower level
// The fills' own statuses are not looked at: every form returns success.

ZorvStatus zorv_set_8uc1(unsigned char* dst, int width, int height, int pitch, const Zorv64f value,
                         zorvStream_t stream) {
    const unsigned char v = __zorvSaturate<double, unsigned char>(value, 0, 255);
    zorv::rt::memset2DAsync(dst, static_cast<std::size_t>(pitch), v, static_cast<std::size_t>(width),
                            static_cast<std::size_t>(height), stream);
    return ZORV_SUCCESS;
}

ZorvStatus zorv_set_16uc1(unsigned short* dst, int width, int height, int pitch, const Zorv64f value,
                          zorvStream_t stream) {
    const unsigned short v = __zorvSaturate<double, unsigned short>(value, 0, 65535);
    zorv::prims::setStream(stream);
    zorv::prims::set_16u_C1R(v, dst, pitch, roiOf(width, height), stream);
    return ZORV_SUCCESS;
}

ZorvStatus zorv_set_32fc1(float* dst, int width, int height, int pitch, const Zorv64f value, zorvStream_t stream) {
    zorv::prims::setStream(stream);
    zorv::prims::set_32f_C1R(static_cast<float>(value), dst, pitch, roiOf(width, height), stream);
    return ZORV_SUCCESS;
}

ZorvStatus zorv_set_8uc3(unsigned char* dst, int width, int height, int pitch, const ZorvScalar& values,
                         zorvStream_t stream) {
    const unsigned char v[3] = {__zorvSaturate<double, unsigned char>(values[0], 0, 255),
                                __zorvSaturate<double, unsigned char>(values[1], 0, 255),
                                __zorvSaturate<double, unsigned char>(values[2], 0, 255)};
    zorv::prims::setStream(stream);
    zorv::prims::set_8u_C3R(v, dst, pitch, roiOf(width, height), stream);
    return ZORV_SUCCESS;
}

ZorvStatus zorv_set_16uc3(unsigned short* dst, int width, int height, int pitch, const ZorvScalar& values,
                          zorvStream_t stream) {
    const unsigned short v[3] = {__zorvSaturate<double, unsigned short>(values[0], 0, 65535),
                                 __zorvSaturate<double, unsigned short>(values[1], 0, 65535),
                                 __zorvSaturate<double, unsigned short>(values[2], 0, 65535)};
    zorv::prims::setStream(stream);
    zorv::prims::set_16u_C3R(v, dst, pitch, roiOf(width, height), stream);
    return ZORV_SUCCESS;
}

ZorvStatus zorv_set_32fc3(float* dst, int width, int height, int pitch, const ZorvScalar& values,
                          zorvStream_t stream) {
    const float v[3] = {static_cast<float>(values[0]), static_cast<float>(values[1]), static_cast<float>(values[2])};
    zorv::prims::setStream(stream);
    zorv::prims::set_32f_C3R(v, dst, pitch, roiOf(width, height), stream);
    return ZORV_SUCCESS;
}

// ---------------------------------------------------------------- members

ZorvStatus ZorvImage::set(const Zorv64f value, const ZorvStream& stream) {
    if (!isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const zorvStream_t s = __zorvStream(stream);
    switch (type()) {
        case ZORV_8UC1: return zorv_set_8uc1(ptr<unsigned char>(), width(), height(), pitch(), value, s);
        case ZORV_16UC1: return zorv_set_16uc1(ptr<unsigned short>(), width(), height(), pitch(), value, s);
        case ZORV_32FC1: return zorv_set_32fc1(ptr<float>(), width(), height(), pitch(), value, s);
        case ZORV_8UC3:
        case ZORV_16UC3:
        case ZORV_32FC3: return set(ZorvScalar(value, value, value), stream);
        default: return ZORV_TYPE_NOT_SUPPORTED_ERROR;
    }
}

ZorvStatus ZorvImage::set(const ZorvScalar& values, const ZorvStream& stream) {
    if (!isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const zorvStream_t s = __zorvStream(stream);
    switch (type()) {
        case ZORV_8UC1: return zorv_set_8uc1(ptr<unsigned char>(), width(), height(), pitch(), values[0], s);
        case ZORV_8UC3: return zorv_set_8uc3(ptr<unsigned char>(), width(), height(), pitch(), values, s);
        case ZORV_16UC1: return zorv_set_16uc1(ptr<unsigned short>(), width(), height(), pitch(), values[0], s);
        case ZORV_16UC3: return zorv_set_16uc3(ptr<unsigned short>(), width(), height(), pitch(), values, s);
        case ZORV_32FC1: return zorv_set_32fc1(ptr<float>(), width(), height(), pitch(), values[0], s);
        case ZORV_32FC3: return zorv_set_32fc3(ptr<float>(), width(), height(), pitch(), values, s);
        default: return ZORV_TYPE_NOT_SUPPORTED_ERROR;
    }
}

ZorvStatus ZorvImage::set(const int channel, const Zorv64f value, const ZorvStream& stream) {
    if (!isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const zorvStream_t s = __zorvStream(stream);
    const ZorvType t = type();
    if (t != ZORV_8UC1 && t != ZORV_8UC3 && t != ZORV_16UC1 && t != ZORV_16UC3 && t != ZORV_32FC1 && t != ZORV_32FC3)
        return ZORV_TYPE_NOT_SUPPORTED_ERROR;
    if (channel < 0 || channel >= channels()) return ZORV_INVALID_ARG_ERROR;
    switch (t) {
        case ZORV_8UC1:
            return setChannel<unsigned char, 1>(*this, channel, static_cast<unsigned char>(toUnsigned32(value)), s);
        case ZORV_8UC3:
            return setChannel<unsigned char, 3>(*this, channel, static_cast<unsigned char>(toUnsigned32(value)), s);
        case ZORV_16UC1:
            return setChannel<unsigned short, 1>(*this, channel, static_cast<unsigned short>(toUnsigned32(value)), s);
        case ZORV_16UC3:
            return setChannel<unsigned short, 3>(*this, channel, static_cast<unsigned short>(toUnsigned32(value)), s);
        case ZORV_32FC1: return setChannel<float, 1>(*this, channel, static_cast<float>(value), s);
        default: return setChannel<float, 3>(*this, channel, static_cast<float>(value), s);
    }
}
