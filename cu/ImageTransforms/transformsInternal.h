// Pieces shared by the image-transform sources (internal).
#pragma once

#include <cstddef>
#include <cstdint>

#include "zorvInternals.h"

namespace zorv {
namespace transforms {

// A pitched device buffer that lives for one call; freed on every return
// path.  free() reports whether the release succeeded.
class PitchedBuffer {
public:
    PitchedBuffer() = default;
    PitchedBuffer(const PitchedBuffer&) = delete;
    PitchedBuffer& operator=(const PitchedBuffer&) = delete;
    ~PitchedBuffer() { free(); }
    bool alloc(std::size_t widthBytes, std::size_t height) {
        free();
        return zorv::rt::mallocPitch(&_p, &_pitch, widthBytes, height) == zorv::rt::Error::Success;
    }
    bool free() {
        if (!_p) return true;
        const bool ok = zorv::rt::free(_p) == zorv::rt::Error::Success;
        _p = nullptr;
        return ok;
    }
    template <typename T>
    T* as() const { return static_cast<T*>(_p); }
    std::size_t pitch() const { return _pitch; }

private:
    void* _p = nullptr;
    std::size_t _pitch = 0;
};

// Texel type of a texture depth.
template <int depth>
struct TexelOf;
template <>
struct TexelOf<8> { using type = std::uint8_t; };

// Clamped, point-sampled view of pitched memory: the reads of a texture
// reference with unnormalised coordinates.
template <typename T>
inline zorv::rt::TexView2D<T> clampedView(const void* base, int widthElems, int height, std::size_t pitch) {
    zorv::rt::TexView2D<T> v;
    v.base = static_cast<const T*>(base);
    v.width = widthElems;
    v.height = height;
    v.pitch = pitch;
    v.address = zorv::rt::AddressMode::Clamp;
    v.filter = zorv::rt::FilterMode::Point;
    return v;
}

// Byte address of pixel (x, y) of an interleaved image.
inline void* pixelAt(void* base, std::size_t pitch, long long x, long long y, long long pixelBytes) {
    return static_cast<unsigned char*>(base) + static_cast<std::size_t>(y) * pitch +
           static_cast<std::size_t>(x * pixelBytes);
}
inline const void* pixelAt(const void* base, std::size_t pitch, long long x, long long y, long long pixelBytes) {
    return static_cast<const unsigned char*>(base) + static_cast<std::size_t>(y) * pitch +
           static_cast<std::size_t>(x * pixelBytes);
}

// One device-to-device rectangle copy on the stream.
inline bool copyRect(void* dst, std::size_t dstPitch, const void* src, std::size_t srcPitch, long long rowBytes,
                     long long rows, zorvStream_t stream) {
    return zorv::rt::memcpy2DAsync(dst, dstPitch, src, srcPitch, static_cast<std::size_t>(rowBytes),
                                   static_cast<std::size_t>(rows), zorv::rt::CopyKind::DeviceToDevice,
                                   stream) == zorv::rt::Error::Success;
}

}  // namespace transforms
}  // namespace zorv
