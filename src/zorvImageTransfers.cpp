// ZorvImage: transfers between host and device, device-to-device region
// copies, per-sample access and type conversion.
#include <cstring>
#include <utility>

#include "zorvCore.h"
#include "zorvde.h"
#include "zorvInternals.h"
#include "cu/DataExchange/dataExchangeInternal.h"

namespace {

using zorv::rt::CopyKind;
using zorv::rt::Error;

// Three 16-bit channels give 3 * 16 / 8 = 6 bytes. The 64-bit result carries over into the offset
// and row calculations of the callers, which could overflow an int.
long long bytesPerPixel(const ZorvImage& img) {
    return static_cast<long long>(img.channels()) * img.depth() / 8;
}

// A region with positive extent whose pixels lie inside width x height.
bool regionInside(long long x, long long y, long long w, long long h, long long width, long long height) {
    // The parameters are 64-bit so that x + w cannot wrap for any int input. In an image 10 wide,
    // x = 8 with w = 2 just fits and w = 3 does not. An empty extent counts as outside.
    return w > 0 && h > 0 && x >= 0 && y >= 0 && x + w <= width && y + h <= height;
}

// The pitch is in bytes and includes the row padding: with pitch 512 and 3 bytes per pixel, pixel
// (2, 1) starts at 1 * 512 + 2 * 3 = 518.
unsigned char* pixelAddress(void* base, long long pitch, long long bpp, long long x, long long y) {
    return static_cast<unsigned char*>(base) + y * pitch + x * bpp;
}

// Turns a runtime error into the status for the direction of the copy, so kind must match the kind
// given to the copy itself.
ZorvStatus copied(Error e, CopyKind kind) { return e == Error::Success ? ZORV_SUCCESS : __zorvCopyStatus(kind); }

// The size of the whole allocation with its row padding, for the copies that move the image as one
// block.
std::size_t wholeBytes(const ZorvImage& img) {
    return static_cast<std::size_t>(img.pitch()) * static_cast<std::size_t>(img.height());
}

// The pixel bytes of one row without padding. The 2D copies use it as their width, so padding on
// either side is not touched.
std::size_t rowBytes(const ZorvImage& img) {
    return static_cast<std::size_t>(img.width()) * static_cast<std::size_t>(bytesPerPixel(img));
}

// The region roi of the host buffer into img with its top-left pixel at
// offset; a region outside the image (or with a negative origin in the
// host buffer) is refused before any copy.
ZorvStatus uploadRegion(ZorvImage& img, const void* src, const ZorvRect& roi, int hostPitch,
                        const ZorvPoint2D<int>& offset, const zorvStream_t* stream) {
    if (!img.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    // The extent of roi serves both sides, but its origin belongs to the host buffer, while offset
    // is the place in the image. The size of the host buffer is not known here, so the caller must
    // make sure that roi lies inside it.
    if (roi.x < 0 || roi.y < 0 ||
        !regionInside(offset.x, offset.y, roi.width, roi.height, img.width(), img.height()))
        return ZORV_INVALID_ROI_ERROR;
    const long long bpp = bytesPerPixel(img);
    const unsigned char* h = static_cast<const unsigned char*>(src);
    // A null pointer is left null instead of being moved to a meaningless address that no longer
    // looks null. The host buffer uses the pixel size of the image but has its own pitch.
    if (h) h += static_cast<long long>(roi.y) * hostPitch + roi.x * bpp;
    unsigned char* d = pixelAddress(img.ptr(), img.pitch(), bpp, offset.x, offset.y);
    const std::size_t w = static_cast<std::size_t>(roi.width * bpp);
    const std::size_t hp = static_cast<std::size_t>(hostPitch);
    // A null stream pointer selects the plain copy. With a stream the call may return before the
    // copy has finished, so the host buffer must stay valid until then.
    const Error e = stream ? zorv::rt::memcpy2DAsync(d, img.pitch(), h, hp, w, roi.height, CopyKind::HostToDevice,
                                                     *stream)
                           : zorv::rt::memcpy2D(d, img.pitch(), h, hp, w, roi.height, CopyKind::HostToDevice);
    return copied(e, CopyKind::HostToDevice);
}

// The region roi of img into the host buffer with its top-left pixel at
// offset.
ZorvStatus downloadRegion(const ZorvImage& img, void* dst, const ZorvPoint2D<int>& offset, int hostPitch,
                          const ZorvRect& roi, const zorvStream_t* stream) {
    if (!img.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    // The mirror of uploadRegion: here roi lies in the image and is checked in full, while offset
    // is the place in the host buffer, of which only the sign can be checked.
    if (offset.x < 0 || offset.y < 0 || !regionInside(roi.x, roi.y, roi.width, roi.height, img.width(), img.height()))
        return ZORV_INVALID_ROI_ERROR;
    const long long bpp = bytesPerPixel(img);
    unsigned char* h = static_cast<unsigned char*>(dst);
    if (h) h += static_cast<long long>(offset.y) * hostPitch + offset.x * bpp;
    const unsigned char* d = pixelAddress(img.ptr(), img.pitch(), bpp, roi.x, roi.y);
    const std::size_t w = static_cast<std::size_t>(roi.width * bpp);
    const std::size_t hp = static_cast<std::size_t>(hostPitch);
    // The same choice as in uploadRegion. With a stream, the host buffer must not be read until
    // the stream has done the copy.
    const Error e = stream ? zorv::rt::memcpy2DAsync(h, hp, d, img.pitch(), w, roi.height, CopyKind::DeviceToHost,
                                                     *stream)
                           : zorv::rt::memcpy2D(h, hp, d, img.pitch(), w, roi.height, CopyKind::DeviceToHost);
    return copied(e, CopyKind::DeviceToHost);
}

}  // namespace

// ---------------------------------------------------------------- uploads
// Every form reports a copy the runtime refuses (a host pitch smaller than
// the row among them) with ZORV_MEMCPY_H2D_ERROR.

ZorvStatus ZorvImage::upload(const void* src, int hostPitch) {
    if (!_init) return ZORV_IMAGE_NOT_INITIALIZED;
    // Each side steps by its own pitch, so a tightly packed host buffer works with a padded image.
    return copied(zorv::rt::memcpy2D(_data, _pitch, src, static_cast<std::size_t>(hostPitch), rowBytes(*this),
                                     _height, CopyKind::HostToDevice),
                  CopyKind::HostToDevice);
}

ZorvStatus ZorvImage::upload(const void* src, int hostPitch, const ZorvStream& stream) {
    if (!_init) return ZORV_IMAGE_NOT_INITIALIZED;
    return copied(zorv::rt::memcpy2DAsync(_data, _pitch, src, static_cast<std::size_t>(hostPitch), rowBytes(*this),
                                          _height, CopyKind::HostToDevice, __zorvStream(stream)),
                  CopyKind::HostToDevice);
}

ZorvStatus ZorvImage::upload(const void* src, ZorvRect roi, int hostPitch, ZorvPoint2D<int> offset) {
    return uploadRegion(*this, src, roi, hostPitch, offset, nullptr);
}

ZorvStatus ZorvImage::upload(const void* src, ZorvRect roi, int hostPitch, ZorvPoint2D<int> offset,
                             const ZorvStream& stream) {
    const zorvStream_t s = __zorvStream(stream);
    // The address of the local handle is enough, because uploadRegion reads it before returning.
    return uploadRegion(*this, src, roi, hostPitch, offset, &s);
}

ZorvStatus ZorvImage::upload(const void* src) {
    if (!_init) return ZORV_IMAGE_NOT_INITIALIZED;
    // Copies one block of pitch * height bytes, so src must have the same pitch as the image. With
    // 300 bytes of pixels per row and a pitch of 512, 512 bytes are read for each row, the last
    // included.
    return copied(zorv::rt::memcpy(_data, src, wholeBytes(*this), CopyKind::HostToDevice), CopyKind::HostToDevice);
}

ZorvStatus ZorvImage::upload(const void* src, const ZorvStream& stream) {
    if (!_init) return ZORV_IMAGE_NOT_INITIALIZED;
    return copied(zorv::rt::memcpyAsync(_data, src, wholeBytes(*this), CopyKind::HostToDevice, __zorvStream(stream)),
                  CopyKind::HostToDevice);
}

// ---------------------------------------------------------------- downloads

ZorvStatus ZorvImage::download(void* dst, int hostPitch) const {
    if (!_init) return ZORV_IMAGE_NOT_INITIALIZED;
    return copied(zorv::rt::memcpy2D(dst, static_cast<std::size_t>(hostPitch), _data, _pitch, rowBytes(*this),
                                     _height, CopyKind::DeviceToHost),
                  CopyKind::DeviceToHost);
}

ZorvStatus ZorvImage::download(void* dst, int hostPitch, const ZorvStream& stream) const {
    if (!_init) return ZORV_IMAGE_NOT_INITIALIZED;
    return copied(zorv::rt::memcpy2DAsync(dst, static_cast<std::size_t>(hostPitch), _data, _pitch, rowBytes(*this),
                                          _height, CopyKind::DeviceToHost, __zorvStream(stream)),
                  CopyKind::DeviceToHost);
}

ZorvStatus ZorvImage::download(void* dst, ZorvPoint2D<int> offset, int hostPitch, ZorvRect roi) {
    return downloadRegion(*this, dst, offset, hostPitch, roi, nullptr);
}

ZorvStatus ZorvImage::download(void* dst, ZorvPoint2D<int> offset, int hostPitch, ZorvRect roi,
                               const ZorvStream& stream) {
    const zorvStream_t s = __zorvStream(stream);
    return downloadRegion(*this, dst, offset, hostPitch, roi, &s);
}

ZorvStatus ZorvImage::download(void* dst) const {
    if (!_init) return ZORV_IMAGE_NOT_INITIALIZED;
    // Writes pitch * height bytes, padding included, so dst must be that large and its rows lie at
    // the image's pitch. Use the form with a host pitch for a packed buffer.
    return copied(zorv::rt::memcpy(dst, _data, wholeBytes(*this), CopyKind::DeviceToHost), CopyKind::DeviceToHost);
}

ZorvStatus ZorvImage::download(void* dst, const ZorvStream& stream) const {
    if (!_init) return ZORV_IMAGE_NOT_INITIALIZED;
    return copied(zorv::rt::memcpyAsync(dst, _data, wholeBytes(*this), CopyKind::DeviceToHost, __zorvStream(stream)),
                  CopyKind::DeviceToHost);
}

// ---------------------------------------------------------------- device copy

ZorvStatus ZorvImage::copyTo(ZorvImage& dst, ZorvPoint2D<int> offset, ZorvRect roi, const ZorvStream& stream) const {
    if (!_init) return ZORV_IMAGE_NOT_INITIALIZED;
    // Checked before dst is touched, so a bad region does not allocate anything.
    if (!regionInside(roi.x, roi.y, roi.width, roi.height, _width, _height)) return ZORV_INVALID_ROI_ERROR;
    if (!dst.isInitialized()) {
        // A new destination is exactly as large as roi, so afterwards only the offset (0, 0)
        // passes the region check below.
        const ZorvStatus st = dst.create(roi.width, roi.height, _type);
        if (st != ZORV_SUCCESS) return st;
    }
    const long long bpp = bytesPerPixel(*this);
    // The copy moves this image's bytes per pixel: a destination with other
    // pixels would be written past its rows.
    if (bytesPerPixel(dst) != bpp) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    if (!regionInside(offset.x, offset.y, roi.width, roi.height, dst.width(), dst.height()))
        return ZORV_INVALID_ROI_ERROR;
    const unsigned char* s = pixelAddress(_data, _pitch, bpp, roi.x, roi.y);
    unsigned char* d = pixelAddress(dst.ptr(), dst.pitch(), bpp, offset.x, offset.y);
    return copied(zorv::rt::memcpy2DAsync(d, dst.pitch(), s, _pitch, static_cast<std::size_t>(roi.width * bpp),
                                          roi.height, CopyKind::DeviceToDevice, __zorvStream(stream)),
                  CopyKind::DeviceToDevice);
}

// ---------------------------------------------------------------- per sample

Zorv64f ZorvImage::get(int x, int y, int c) const {
    // An empty image has zero width and height, so this test also turns it away before _data is
    // used.
    if (x < 0 || y < 0 || c < 0 || x >= _width || y >= _height || c >= _channels) return 0.0;
    // create accepts larger powers of two as a depth, such as 128, but raw below holds only 8
    // bytes.
    if (_depth != 8 && _depth != 16 && _depth != 32 && _depth != 64) return 0.0;
    const int bytes = _depth / 8;
    // Channels are interleaved, so the offset counts samples and then bytes: with 3 channels of 16
    // bits, x = 2 and c = 1 lie (2 * 3 + 1) * 2 = 14 bytes into the row.
    const unsigned char* p = static_cast<const unsigned char*>(_data) + static_cast<long long>(y) * _pitch +
                             (static_cast<long long>(x) * _channels + c) * bytes;
    unsigned char raw[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // A failed read gives 0.
    if (zorv::rt::memcpy(raw, p, static_cast<std::size_t>(bytes), CopyKind::DeviceToHost) != Error::Success)
        return 0.0;
    // The sample arrives as raw bytes and is copied into a variable of its own type, which avoids
    // alignment and aliasing trouble. Each of these types fits a double exactly.
    switch (_depth) {
        case 8: {
            if (_signed) {
                signed char v;
                std::memcpy(&v, raw, 1);
                return v;
            }
            return raw[0];
        }
        case 16: {
            if (_signed) {
                short v;
                std::memcpy(&v, raw, 2);
                return v;
            }
            unsigned short v;
            std::memcpy(&v, raw, 2);
            return v;
        }
        case 32: {
            if (_signed) {
                int v;
                std::memcpy(&v, raw, 4);
                return v;
            }
            // At 32 bits an image without the sign flag holds floats, not unsigned integers.
            float v;
            std::memcpy(&v, raw, 4);
            return v;
        }
        default: {
            double v;
            std::memcpy(&v, raw, 8);
            return v;
        }
    }
}

ZorvScalar ZorvImage::get(int x, int y) const {
    ZorvScalar s;
    // Each channel is a separate read from the device, so downloading the image is far cheaper
    // when many pixels are needed. The second bound keeps the index within the four values of a
    // scalar.
    for (int c = 0; c < _channels && c < 4; ++c) s[c] = get(x, y, c);
    return s;
}

// Converts the value to the sample type on the host, then writes just those bytes to the device.
// Samples next to it are not changed, and an empty image fails the range test.
ZorvStatus ZorvImage::set(int x, int y, int c, Zorv64f value) {
    if (x < 0 || y < 0 || c < 0 || x >= _width || y >= _height || c >= _channels) return ZORV_INVALID_ARG_ERROR;
    unsigned char raw[8];
    int bytes = 0;
    switch (_depth) {
        case 8:
            if (_signed) {
                // The integer cases pass the limits of their sample type as bounds, because
                // converting an out-of-range double straight to an integer type is undefined.
                const signed char v = __zorvSaturate<double, signed char>(value, -128, 127);
                std::memcpy(raw, &v, 1);
            } else {
                const unsigned char v = __zorvSaturate<double, unsigned char>(value, 0, 255);
                std::memcpy(raw, &v, 1);
            }
            bytes = 1;
            break;
        case 16:
            if (_signed) {
                const short v = __zorvSaturate<double, short>(value, -32768, 32767);
                std::memcpy(raw, &v, 2);
            } else {
                const unsigned short v = __zorvSaturate<double, unsigned short>(value, 0, 65535);
                std::memcpy(raw, &v, 2);
            }
            bytes = 2;
            break;
        case 32:
            if (_signed) {
                // The lower bound is written as a subtraction because 2147483648 does not fit an
                // int, so negating that literal would not give an int.
                const int v = __zorvSaturate<double, int>(value, -2147483647 - 1, 2147483647);
                std::memcpy(raw, &v, 4);
            } else {
                // Floats are stored without integer bounds; the value is only rounded to float
                // precision.
                const float v = static_cast<float>(value);
                std::memcpy(raw, &v, 4);
            }
            bytes = 4;
            break;
        case 64:
            std::memcpy(raw, &value, 8);
            bytes = 8;
            break;
        default: return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    }
    unsigned char* p = static_cast<unsigned char*>(_data) + static_cast<long long>(y) * _pitch +
                       (static_cast<long long>(x) * _channels + c) * bytes;
    // This copy has to be the plain one, not the stream form, because raw is a local array that is
    // gone after the return.
    return copied(zorv::rt::memcpy(p, raw, static_cast<std::size_t>(bytes), CopyKind::HostToDevice),
                  CopyKind::HostToDevice);
}

ZorvStatus ZorvImage::set(int x, int y, const ZorvScalar& values) {
    // Without this test an empty image, which has no channels, would skip the loop and report
    // success.
    if (x < 0 || y < 0 || x >= _width || y >= _height) return ZORV_INVALID_ARG_ERROR;
    ZorvStatus first = ZORV_SUCCESS;
    for (int c = 0; c < _channels; ++c) {
        const ZorvStatus st = set(x, y, c, values[c]);
        // A failed channel does not stop the others, and the first error is the one returned. The
        // pixel may therefore be partly updated when this reports a failure.
        if (first == ZORV_SUCCESS && st != ZORV_SUCCESS) first = st;
    }
    return first;
}

// ---------------------------------------------------------------- conversion

ZorvStatus ZorvImage::convertTo(ZorvImage& dst, ZorvType type, Zorv32f alpha, Zorv32f beta,
                                const ZorvStream& stream) {
    if (!_init) return ZORV_IMAGE_NOT_INITIALIZED;
    int depth = 0, channels = 0;
    if (&dst != this) {
        // A destination that already has the wanted type keeps its buffer; convertScale receives
        // it with the size it has.
        if (dst.isInitialized() && dst.type() == type)
            return zorv::dataExchange::convertScale(*this, dst, alpha, beta, stream);
        zorv::getParameters(type, depth, channels);
        // Tested before dst is released, so a refused type leaves its old contents in place. An
        // unknown type yields zero channels and is caught here too, since an initialised image has
        // at least one.
        if (channels != _channels) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
        if (dst.isInitialized()) {
            // create does nothing and reports success on a live image, so the old buffer has to be
            // released first or dst would keep its old type.
            const ZorvStatus st = dst.release();
            if (st != ZORV_SUCCESS) return st;
        }
        // A failed creation is reported: convertScale would otherwise create
        // dst with this image's type and convert into the wrong type.
        const ZorvStatus st = dst.create(_width, _height, depth, channels);
        if (st != ZORV_SUCCESS) return st;
        return zorv::dataExchange::convertScale(*this, dst, alpha, beta, stream);
    }
    // With an unchanged type the samples keep their size, so the conversion can write into the
    // same buffer.
    if (type == _type) return zorv::dataExchange::convertScale(*this, *this, alpha, beta, stream);
    zorv::getParameters(type, depth, channels);
    if (channels != _channels) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
    // In place to another type: refuse an unsupported pair while the image is
    // still intact, convert into a new image and only then let it take the
    // place of the old one, so a failed allocation leaves the image unchanged.
    if (!__zorvConvertScaleSupported(_type, type)) return ZORV_TYPE_NOT_SUPPORTED_ERROR;
    ZorvImage converted;
    const ZorvStatus st = converted.create(_width, _height, depth, channels);
    if (st != ZORV_SUCCESS) return st;
    // create picks a default sequence from the channel count, BGR for three channels, so a
    // different order would be lost without this line.
    converted.setChannelSequence(_channelSequence);
    converted.setDataBits(_dataBits);   // keeps the new full depth when the old bits exceed it
    const ZorvStatus conv = zorv::dataExchange::convertScale(*this, converted, alpha, beta, stream);
    // Up to here only the local image has been changed, so an early return frees the new buffer
    // and keeps the old image.
    if (conv != ZORV_SUCCESS) return conv;
    // Trade buffers and descriptions; `converted` frees the old buffer on
    // return, and a device free waits for the conversion that reads it.
    std::swap(_init, converted._init);
    // Every field must be exchanged together. A pitch or depth left behind would no longer
    // describe the buffer it sits beside.
    std::swap(_signed, converted._signed);
    std::swap(_data, converted._data);
    std::swap(_width, converted._width);
    std::swap(_height, converted._height);
    std::swap(_pitch, converted._pitch);
    std::swap(_depth, converted._depth);
    std::swap(_channels, converted._channels);
    std::swap(_dataBits, converted._dataBits);
    std::swap(_channelSequence, converted._channelSequence);
    std::swap(_type, converted._type);
    return ZORV_SUCCESS;
}

ZorvStatus ZorvImage::convertTo(ZorvImage& dst, int depth, Zorv32f alpha, Zorv32f beta, const ZorvStream& stream) {
    // The magnitude in 64 bits: negating INT_MIN in int would overflow.
    const long long mag = depth < 0 ? -static_cast<long long>(depth) : depth;
    // Refusing large values here keeps the narrowing to int below exact.
    if (mag > 64) return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    // Keeps the channel count of this image and takes the sign from the depth: -16 on a 3-channel
    // image gives type 14. Depths such as 24 or -64 have no type and are refused on the next line.
    const ZorvType type = zorv::getType(static_cast<int>(mag), _channels, depth < 0);
    if (type == ZORV_NO_TYPE) return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    return convertTo(dst, type, alpha, beta, stream);
}
