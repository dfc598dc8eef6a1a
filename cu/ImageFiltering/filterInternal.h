// Pieces shared by the filtering sources (internal): the clamped reads the
// filters sample through, binding a source to one, and the temporary copy of
// a source that is also the destination.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zorvInternals.h"

namespace zorv {
namespace filtering {

using zorv::rt::TexView2D;

// Points a clamped, point-sampled view at widthElems x height elements of
// pitched memory: the reads of a texture reference with unnormalised
// coordinates (an interleaved image is widthElems = width x channels wide,
// so the clamp acts on samples).  False, and the view left unusable, when
// the memory cannot be read as such: no base, an empty extent, more
// elements than an int holds, or a pitch shorter than the row.
template <typename T>
inline bool bindView(TexView2D<T>& view, const void* base, long long widthElems, long long height,
                     long long pitchBytes) {
    view = TexView2D<T>{nullptr, 0, 0, 0, zorv::rt::AddressMode::Clamp, zorv::rt::FilterMode::Point};
    if (!base || widthElems <= 0 || height <= 0 || widthElems > 0x7fffffffLL || height > 0x7fffffffLL) return false;
    if (pitchBytes < widthElems * static_cast<long long>(sizeof(T))) return false;
    view.base = static_cast<const T*>(base);
    view.width = static_cast<int>(widthElems);
    view.height = static_cast<int>(height);
    view.pitch = static_cast<std::size_t>(pitchBytes);
    return true;
}

// Element e of row r under the view's clamp, for coordinates that may lie
// anywhere in 64 bits: they are first brought to at most one step outside the
// view, where the clamp gives the same edge element.
template <typename T>
ZORV_HD ZORV_INLINE T fetchClamped(const TexView2D<T>& view, long long e, long long r) {
    const long long ec = e < -1 ? -1 : (e > view.width ? view.width : e);
    const long long rc = r < -1 ? -1 : (r > view.height ? view.height : r);
    return view.fetch(static_cast<int>(ec), static_cast<int>(rc));
}

// Element e of row r inside the view, no clamping.
template <typename T>
ZORV_HD ZORV_INLINE T fetchInside(const TexView2D<T>& view, long long e, long long r) {
    return view.row(static_cast<int>(r))[e];
}

// All channels of output pixel (x, y) of a width x height image:
//   out[c] = sum over j < fHeight, i < fWidth of
//            coeffs[j * fWidth + i] * source(channel c, x + anchorX + i, y + anchorY + j)
// summed in single precision, rows outer, columns inner.  Integer results go
// through [lo, hi] and truncation (NaN gives 0); float results are stored as
// they are.
template <typename T, int channels, bool saturate>
ZORV_HD ZORV_INLINE void convolvePixel(const TexView2D<T>& tex, const float* coeffs, int width, int height,
                                       int fWidth, int fHeight, int anchorX, int anchorY, int x, int y, float lo,
                                       float hi, T* out) {
    const long long x0 = static_cast<long long>(x) + anchorX, y0 = static_cast<long long>(y) + anchorY;
    float sum[channels];
    for (int c = 0; c < channels; ++c) sum[c] = 0.0f;
    if (x0 >= 0 && x0 + fWidth <= width && y0 >= 0 && y0 + fHeight <= height) {
        // The whole window lies inside: no sample needs the clamp.
        for (int j = 0; j < fHeight; ++j) {
            const long long r = y0 + j;
            for (int i = 0; i < fWidth; ++i) {
                const float w = coeffs[j * fWidth + i];
                const long long e = (x0 + i) * channels;
                for (int c = 0; c < channels; ++c) sum[c] += w * static_cast<float>(fetchInside(tex, e + c, r));
            }
        }
    } else {
        for (int j = 0; j < fHeight; ++j) {
            const long long r = y0 + j;
            for (int i = 0; i < fWidth; ++i) {
                const float w = coeffs[j * fWidth + i];
                const long long e = (x0 + i) * channels;
                for (int c = 0; c < channels; ++c) sum[c] += w * static_cast<float>(fetchClamped(tex, e + c, r));
            }
        }
    }
    for (int c = 0; c < channels; ++c) {
        if constexpr (saturate)
            out[c] = zorv::dm::satCast<T>(sum[c], lo, hi);
        else
            out[c] = static_cast<T>(sum[c]);
    }
}

// A pitched device buffer that lives for one call; freed on every return
// path.  free() reports whether the release succeeded.
class PitchedBuffer {
public:
    PitchedBuffer() = default;
    PitchedBuffer(const PitchedBuffer&) = delete;
    PitchedBuffer& operator=(const PitchedBuffer&) = delete;
    ~PitchedBuffer() { free(); }
    bool alloc(long long widthBytes, long long height) { return allocWith(zorv::rt::mallocPitch, widthBytes, height); }
    // For a buffer that is written before it is read (no debugging fill on
    // the CPU backend).
    bool allocScratch(long long widthBytes, long long height) {
        return allocWith(zorv::rt::mallocPitchScratch, widthBytes, height);
    }
    bool free() {
        if (!_p) return true;
        const bool ok = zorv::rt::free(_p) == zorv::rt::Error::Success;
        _p = nullptr;
        return ok;
    }
    void* get() const { return _p; }
    long long pitch() const { return static_cast<long long>(_pitch); }

private:
    template <typename Allocate>
    bool allocWith(const Allocate& allocate, long long widthBytes, long long height) {
        free();
        if (allocate(&_p, &_pitch, static_cast<std::size_t>(widthBytes), static_cast<std::size_t>(height)) ==
            zorv::rt::Error::Success)
            return true;
        _p = nullptr;
        return false;
    }

    void* _p = nullptr;
    std::size_t _pitch = 0;
};

// A copy of a source for the duration of one call, taken when the source is
// also the destination of a kernel that reads neighbours: the kernel then
// reads the copy and never a sample it has already overwritten.  The buffer
// is freed on destruction, which waits for the device.
class SourceCopy {
public:
    // Copies rows of rowBytes from src (pitch srcPitch) on the stream;
    // ZORV_MEM_ALLOC_ERR or ZORV_MEMCPY_D2D_ERROR when that fails.
    ZorvStatus take(const void* src, long long srcPitch, long long rowBytes, long long rows, zorvStream_t stream) {
        if (rowBytes <= 0 || rows <= 0) return ZORV_SUCCESS;
        if (!_buf.allocScratch(rowBytes, rows)) return ZORV_MEM_ALLOC_ERR;   // the copy writes every row
        if (zorv::rt::memcpy2DAsync(_buf.get(), static_cast<std::size_t>(_buf.pitch()), src,
                                    static_cast<std::size_t>(srcPitch), static_cast<std::size_t>(rowBytes),
                                    static_cast<std::size_t>(rows), zorv::rt::CopyKind::DeviceToDevice,
                                    stream) != zorv::rt::Error::Success)
            return __zorvCopyStatus(zorv::rt::CopyKind::DeviceToDevice);
        return ZORV_SUCCESS;
    }
    const void* get() const { return _buf.get(); }
    long long pitch() const { return _buf.pitch(); }

private:
    PitchedBuffer _buf;
};

// Whether two row ranges [a, a + aBytes) and [b, b + bBytes) share a byte.
inline bool overlaps(const void* a, long long aBytes, const void* b, long long bBytes) {
    if (!a || !b || aBytes <= 0 || bBytes <= 0) return false;
    const std::uintptr_t pa = reinterpret_cast<std::uintptr_t>(a), pb = reinterpret_cast<std::uintptr_t>(b);
    return pa < pb + static_cast<std::uintptr_t>(bBytes) && pb < pa + static_cast<std::uintptr_t>(aBytes);
}

// The extent in bytes of rows rows of rowBytes at pitch (the last row
// without its padding).
inline long long spanBytes(long long pitch, long long rowBytes, long long rows) {
    if (rows <= 0 || rowBytes <= 0) return 0;
    return (rows - 1) * pitch + rowBytes;
}

// Saturation bounds of integer results: 0 and 2^dataBits - 1 in 32-bit
// arithmetic, the shift count taken modulo 32.
inline int maxForDataBits(Zorv32s dataBits) {
    return static_cast<int>((1u << (static_cast<unsigned int>(dataBits) & 31u)) - 1u);
}

}  // namespace filtering
}  // namespace zorv
