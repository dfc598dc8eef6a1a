// ZorvImage: allocation, release, construction and deep copies.
#include "zorvCore.h"
#include "zorvInternals.h"

namespace rt = zorv::rt;

namespace {
const ZorvImage _null_image;

// A depth's magnitude (its sign says signed samples), taken in 64 bits so that
// INT_MIN is refused instead of negated.
long long depthMagnitude(int depth) { return depth < 0 ? -static_cast<long long>(depth) : depth; }
bool validDepth(long long d) { return d % 8 == 0 && d > 0 && d <= 0x7fffffffLL && (d & (d - 1)) == 0; }
}  // namespace

void ZorvImage::reset() {
    _init = false;
    _signed = false;
    _data = nullptr;
    _width = _height = _pitch = _depth = _channels = _dataBits = 0;
    _channelSequence = ZORV_CHANNEL_SEQ_NONE;
    _type = ZORV_NO_TYPE;
}

ZorvImage::ZorvImage() { reset(); }
ZorvImage::ZorvImage(int width, int height, int depth, int channels) {
    reset();
    create(width, height, depth, channels);
}
ZorvImage::ZorvImage(int width, int height, int pitch, int depth, int channels) {
    reset();
    create(width, height, pitch, depth, channels);
}
ZorvImage::ZorvImage(const ZorvSize& size, int depth, int channels) {
    reset();
    create(size, depth, channels);
}
ZorvImage::ZorvImage(int width, int height, ZorvType type) {
    reset();
    create(width, height, type);
}
ZorvImage::ZorvImage(const ZorvSize& size, ZorvType type) {
    reset();
    create(size, type);
}

ZorvImage::~ZorvImage() { release(); }

const ZorvImage ZorvImage::null() { return _null_image; }

// Copies the rows of src into this image (device to device, legacy default
// stream, not waited for).
static void copyRows(const ZorvImage& src, ZorvImage& dst) {
    const std::size_t row = static_cast<std::size_t>(src.width()) * src.channels() * (src.depth() / 8);
    rt::memcpy2DAsync(dst.ptr(), dst.pitch(), src.ptr(), src.pitch(), row, src.height(),
                      rt::CopyKind::DeviceToDevice, nullptr);
}

ZorvImage::ZorvImage(const ZorvImage& other) {
    reset();
    if (!other._init) return;
    if (create(other.size(), other.type()) != ZORV_SUCCESS) return;
    _channelSequence = other._channelSequence;
    setDataBits(other._dataBits);
    copyRows(other, *this);
}

ZorvImage& ZorvImage::operator=(const ZorvImage& other) {
    if (!other._init || &other == this) return *this;
    if (_init && release() != ZORV_SUCCESS) {
        // The old buffer could not be freed: keep it and its contents rather
        // than copying into a buffer of another shape.
        return *this;
    }
    if (create(other.size(), other.type()) != ZORV_SUCCESS) return *this;
    _channelSequence = other._channelSequence;
    setDataBits(other._dataBits);
    copyRows(other, *this);
    return *this;
}

// Checks shared by both allocating forms: size, channels, depth, and a row
// payload the 32-bit fields can describe.
static ZorvStatus checkShape(int width, int height, int depth, int channels, long long* row) {
    if (width < 1 || height < 1) return ZORV_INVALID_ARG_ERROR;
    if (channels < 1 || channels > 4) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
    const long long d = depthMagnitude(depth);
    if (!validDepth(d)) return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    if (!__zorvRowBytes(width, channels, static_cast<int>(d), row)) return ZORV_INVALID_ARG_ERROR;
    return ZORV_SUCCESS;
}

void ZorvImage::adopt(void* data, int width, int height, int pitch, int depth, int channels) {
    const int d = depth < 0 ? -depth : depth;
    _data = data;
    _width = width;
    _height = height;
    _pitch = pitch;
    _depth = d;
    _channels = channels;
    _signed = depth < 0;
    _dataBits = d;
    _type = zorv::getType(d, channels, _signed);
    _init = true;
    _channelSequence = channels == 3   ? ZORV_CHANNEL_SEQ_BGR
                       : channels == 4 ? ZORV_CHANNEL_SEQ_BGRA
                                       : ZORV_CHANNEL_SEQ_LUMINANCE;
}

ZorvStatus ZorvImage::create(int width, int height, int depth, int channels) {
    if (_init) return ZORV_SUCCESS;
    long long row = 0;
    const ZorvStatus st = checkShape(width, height, depth, channels, &row);
    if (st != ZORV_SUCCESS) return st;
    void* p = nullptr;
    std::size_t pitch = 0;
    if (rt::mallocPitch(&p, &pitch, static_cast<std::size_t>(row), static_cast<std::size_t>(height)) !=
        rt::Error::Success)
        return ZORV_MEM_ALLOC_ERR;
    if (pitch > 0x7fffffffULL) {
        rt::free(p);
        return ZORV_INVALID_ARG_ERROR;
    }
    adopt(p, width, height, static_cast<int>(pitch), depth, channels);
    return ZORV_SUCCESS;
}

ZorvStatus ZorvImage::create(int width, int height, int pitch, int depth, int channels) {
    if (_init) return ZORV_SUCCESS;
    long long row = 0;
    const ZorvStatus st = checkShape(width, height, depth, channels, &row);
    if (st != ZORV_SUCCESS) return st;
    // A pitch below the row payload would make every row overlap the next;
    // kernels address rows in whole samples, so the pitch must hold a whole
    // number of them.
    const int sampleBytes = (depth < 0 ? -depth : depth) / 8;
    if (pitch <= 0 || pitch < row || pitch % sampleBytes != 0) return ZORV_INVALID_ARG_ERROR;
    const unsigned long long bytes = static_cast<unsigned long long>(pitch) * static_cast<unsigned long long>(height);
    void* p = nullptr;
    if (rt::malloc(&p, static_cast<std::size_t>(bytes)) != rt::Error::Success) return ZORV_MEM_ALLOC_ERR;
    adopt(p, width, height, pitch, depth, channels);
    return ZORV_SUCCESS;
}

ZorvStatus ZorvImage::create(const ZorvSize& size, int depth, int channels) {
    return create(size.width, size.height, depth, channels);
}

ZorvStatus ZorvImage::create(int width, int height, ZorvType type) {
    int depth = 0, channels = 0;
    zorv::getParameters(type, depth, channels);
    return create(width, height, depth, channels);
}

ZorvStatus ZorvImage::create(const ZorvSize& size, ZorvType type) { return create(size.width, size.height, type); }

ZorvStatus ZorvImage::release() {
    if (!_init) return ZORV_IMAGE_NOT_INITIALIZED;
    if (rt::free(_data) != rt::Error::Success) return ZORV_MEMFREE_ERR;
    reset();
    return ZORV_SUCCESS;
}

ZorvStatus ZorvImage::setDataBits(int bits) {
    if (bits < 0 || bits > _depth) return ZORV_INVALID_ARG_ERROR;
    _dataBits = bits;
    return ZORV_SUCCESS;
}
