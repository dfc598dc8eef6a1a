// zorvCore.h - the image container and the histogram.
#pragma once

#include <string>

#include "zorvDefs.h"

// A 2-D image in pitched device memory owned by the object.
class ZORV_EXPORT ZorvImage {
public:
    ZorvImage();
    ZorvImage(int width, int height, int depth, int channels);
    ZorvImage(int width, int height, int pitch, int depth, int channels);
    ZorvImage(const ZorvSize& size, int depth, int channels);
    ZorvImage(int width, int height, ZorvType type);
    ZorvImage(const ZorvSize& size, ZorvType type);
    // Loads an image file (see create(fileName, loadType)); empty on failure.
    ZorvImage(const std::string& fileName, ZorvLoadType loadType);
    ZorvImage(const ZorvImage& other);
    ZorvImage& operator=(const ZorvImage& other);
    ~ZorvImage();

    static const ZorvImage null();

    // ---- allocation
    ZorvStatus create(int width, int height, int depth, int channels);
    ZorvStatus create(int width, int height, int pitch, int depth, int channels);
    ZorvStatus create(const ZorvSize& size, int depth, int channels);
    ZorvStatus create(int width, int height, ZorvType type);
    ZorvStatus create(const ZorvSize& size, ZorvType type);
    // Reads an image file (zorvio.h: formats and load types).  An empty image
    // is created with the file's size, depth and channels; an allocated one
    // receives the pixels only when it has exactly that shape and type.
    ZorvStatus create(const std::string& fileName, ZorvLoadType loadType);
    ZorvStatus release();

    // ---- accessors
    Zorv32s width() const { return _width; }
    Zorv32s height() const { return _height; }
    Zorv32s pitch() const { return _pitch; }
    Zorv32s depth() const { return _depth; }
    Zorv32s channels() const { return _channels; }
    Zorv32s dataBits() const { return _dataBits; }
    ZorvChannelSeq channelSeq() const { return _channelSequence; }
    ZorvType type() const { return _type; }
    bool isInitialized() const { return _init; }
    bool isSigned() const { return _signed; }
    void* ptr() const { return _data; }
    ZorvSize size() const { return ZorvSize(_width, _height); }
    template <typename T>
    T* ptr() const { return static_cast<T*>(_data); }

    ZorvStatus setDataBits(int bits);
    void setChannelSequence(ZorvChannelSeq seq) { _channelSequence = seq; }

    // ---- transfers
    ZorvStatus upload(const void* src, int hostPitch);
    ZorvStatus upload(const void* src, int hostPitch, const ZorvStream& stream);
    ZorvStatus upload(const void* src, ZorvRect roi, int hostPitch, ZorvPoint2D<int> offset);
    ZorvStatus upload(const void* src, ZorvRect roi, int hostPitch, ZorvPoint2D<int> offset,
                      const ZorvStream& stream);
    ZorvStatus upload(const void* src);
    ZorvStatus upload(const void* src, const ZorvStream& stream);
    ZorvStatus download(void* dst, int hostPitch) const;
    ZorvStatus download(void* dst, int hostPitch, const ZorvStream& stream) const;
    ZorvStatus download(void* dst, ZorvPoint2D<int> offset, int hostPitch, ZorvRect roi);
    ZorvStatus download(void* dst, ZorvPoint2D<int> offset, int hostPitch, ZorvRect roi, const ZorvStream& stream);
    ZorvStatus download(void* dst) const;
    ZorvStatus download(void* dst, const ZorvStream& stream) const;
    ZorvStatus copyTo(ZorvImage& dst, ZorvPoint2D<int> offset, ZorvRect roi, const ZorvStream& stream) const;

    // ---- per-sample access (synchronous)
    Zorv64f get(int x, int y, int c) const;
    ZorvScalar get(int x, int y) const;
    ZorvStatus set(int x, int y, int c, Zorv64f value);
    ZorvStatus set(int x, int y, const ZorvScalar& values);

    // ---- fills (data exchange)
    ZorvStatus set(Zorv64f value, const ZorvStream& stream);
    ZorvStatus set(const ZorvScalar& value, const ZorvStream& stream);
    ZorvStatus set(int channel, Zorv64f value, const ZorvStream& stream);

    // ---- conversion
    ZorvStatus convertTo(ZorvImage& dst, ZorvType type, Zorv32f alpha, Zorv32f beta,
                         const ZorvStream& stream);
    ZorvStatus convertTo(ZorvImage& dst, int depth, Zorv32f alpha, Zorv32f beta,
                         const ZorvStream& stream);

    // ---- display: shows nothing and returns ZORV_SUCCESS (zorv::showImage
    // in zorvio.h shows an image in a window).
    ZorvStatus show(const std::string& windowName, int delay) const;

    // ---- operators (members; the free operators follow the class)
    // Each runs one operation on the default stream and reports nothing: a
    // refused operation leaves the image unchanged.
    ZorvImage& operator+=(const ZorvImage& other);
    ZorvImage& operator+=(Zorv32s value);
    ZorvImage& operator+=(Zorv64f value);
    ZorvImage& operator+=(const ZorvScalar& values);
    ZorvImage& operator-=(const ZorvImage& other);
    ZorvImage& operator-=(Zorv32s value);
    ZorvImage& operator-=(Zorv64f value);
    ZorvImage& operator-=(const ZorvScalar& values);
    ZorvImage& operator*=(const ZorvImage& other);
    ZorvImage& operator*=(Zorv32s value);
    ZorvImage& operator*=(Zorv64f value);
    ZorvImage& operator*=(const ZorvScalar& values);
    ZorvImage& operator/=(const ZorvImage& other);
    ZorvImage& operator/=(Zorv32s value);
    ZorvImage& operator/=(Zorv64f value);
    ZorvImage& operator/=(const ZorvScalar& values);
    ZorvImage& operator&=(const ZorvImage& other);
    ZorvImage& operator&=(Zorv32s value);
    ZorvImage& operator|=(const ZorvImage& other);
    ZorvImage& operator|=(Zorv32s value);
    ZorvImage& operator^=(const ZorvImage& other);
    ZorvImage& operator^=(Zorv32s value);
    ZorvImage& operator<<=(Zorv32s bits);
    ZorvImage& operator>>=(Zorv32s bits);
    ZorvImage& operator++();
    ZorvImage& operator--();
    ZorvImage operator++(int);   // the old value
    ZorvImage operator--(int);
    ZorvImage operator-() const;   // multiply by -1: an unsigned image gives zeros
    ZorvImage operator[](int channel) const;   // one channel of a 3- or 4-channel image

private:
    void reset();
    void adopt(void* data, int width, int height, int pitch, int depth, int channels);
    bool _init;
    bool _signed;
    void* _data;
    Zorv32s _width;
    Zorv32s _height;
    Zorv32s _pitch;
    Zorv32s _depth;
    Zorv32s _channels;
    Zorv32s _dataBits;
    ZorvChannelSeq _channelSequence;
    ZorvType _type;
};

// Bins of unsigned 32-bit counters in device, host or page-locked memory.
// Copies are deep.  While one with page-locked counters is alive,
// zorv::device::resetCurrentDevice refuses (the reset would free them).
class ZORV_EXPORT ZorvHistogram {
public:
    ZorvHistogram();
    ZorvHistogram(Zorv32s bins, ZorvPointerType loc);
    ZorvHistogram(ZorvType type, ZorvPointerType loc);
    ZorvHistogram(const ZorvHistogram& other);
    ZorvHistogram& operator=(const ZorvHistogram& other);
    ~ZorvHistogram();

    ZorvStatus create(Zorv32s bins, ZorvPointerType loc);
    ZorvStatus create(ZorvType type, ZorvPointerType loc);
    ZorvStatus release();

    bool isInitialized() const { return _init; }
    ZorvPointerType location() const { return _loc; }
    Zorv32s binCount() const { return _bins; }
    ZorvType type() const { return _type; }
    Zorv32u* hist() { return _hist; }
    const Zorv32u* hist() const { return _hist; }

private:
    void copyFrom(const ZorvHistogram& other);
    bool _init;
    Zorv32u* _hist;
    Zorv32s _bins;
    ZorvType _type;
    ZorvPointerType _loc;
};

// ================================================================== operators
// Image expressions.  Each operator runs one operation of
// zorv::arithmeticLogical (zorv::dataExchange::getChannel for []) on the
// default stream, queues its work and returns a new image.  The result has
// the type the operation gives an empty destination (the wider depth for two
// images), except with a double or a non-integer scalar, where it is a
// 32-bit float image with the operand's channels.  Nothing is reported: when
// the operation refuses (an empty operand, mismatched sizes, an unsupported
// type) the result is an empty image.
//   image - number is added as the negated number.  image / number divides
//   every sample by the number rounded to float, correctly rounded as
//   divide rounds (exact quotients stay exact: 41 / 41 is 1), then stores
//   it as the result type stores it; a zero divisor gives what divide gives
//   (an integer result's maximum, or 0 for a zero sample; a float result's
//   infinity, or NaN).  With a scalar, both work per channel.  The in-place
//   division, and one into an integer image whose type cannot hold the
//   divisor, use a temporary image whose release waits for the device.
ZORV_EXPORT ZorvImage operator+(const ZorvImage& a, const ZorvImage& b);
ZORV_EXPORT ZorvImage operator+(const ZorvImage& a, Zorv32s k);
ZORV_EXPORT ZorvImage operator+(Zorv32s k, const ZorvImage& a);
ZORV_EXPORT ZorvImage operator+(const ZorvImage& a, Zorv64f d);
ZORV_EXPORT ZorvImage operator+(Zorv64f d, const ZorvImage& a);
ZORV_EXPORT ZorvImage operator+(const ZorvImage& a, const ZorvScalar& s);
ZORV_EXPORT ZorvImage operator+(const ZorvScalar& s, const ZorvImage& a);

ZORV_EXPORT ZorvImage operator-(const ZorvImage& a, const ZorvImage& b);
ZORV_EXPORT ZorvImage operator-(const ZorvImage& a, Zorv32s k);
ZORV_EXPORT ZorvImage operator-(Zorv32s k, const ZorvImage& a);
ZORV_EXPORT ZorvImage operator-(const ZorvImage& a, Zorv64f d);
ZORV_EXPORT ZorvImage operator-(Zorv64f d, const ZorvImage& a);
ZORV_EXPORT ZorvImage operator-(const ZorvImage& a, const ZorvScalar& s);
ZORV_EXPORT ZorvImage operator-(const ZorvScalar& s, const ZorvImage& a);

ZORV_EXPORT ZorvImage operator*(const ZorvImage& a, const ZorvImage& b);
ZORV_EXPORT ZorvImage operator*(const ZorvImage& a, Zorv32s k);
ZORV_EXPORT ZorvImage operator*(Zorv32s k, const ZorvImage& a);
ZORV_EXPORT ZorvImage operator*(const ZorvImage& a, Zorv64f d);
ZORV_EXPORT ZorvImage operator*(Zorv64f d, const ZorvImage& a);
ZORV_EXPORT ZorvImage operator*(const ZorvImage& a, const ZorvScalar& s);
ZORV_EXPORT ZorvImage operator*(const ZorvScalar& s, const ZorvImage& a);

ZORV_EXPORT ZorvImage operator/(const ZorvImage& a, const ZorvImage& b);
ZORV_EXPORT ZorvImage operator/(const ZorvImage& a, Zorv32s k);
ZORV_EXPORT ZorvImage operator/(Zorv32s k, const ZorvImage& a);
ZORV_EXPORT ZorvImage operator/(const ZorvImage& a, Zorv64f d);
ZORV_EXPORT ZorvImage operator/(Zorv64f d, const ZorvImage& a);
ZORV_EXPORT ZorvImage operator/(const ZorvImage& a, const ZorvScalar& s);
ZORV_EXPORT ZorvImage operator/(const ZorvScalar& s, const ZorvImage& a);

// Bitwise logic and shifts: unsigned 8- and 16-bit images (zorval.h).
ZORV_EXPORT ZorvImage operator&(const ZorvImage& a, const ZorvImage& b);
ZORV_EXPORT ZorvImage operator&(const ZorvImage& a, Zorv32s k);
ZORV_EXPORT ZorvImage operator&(Zorv32s k, const ZorvImage& a);
ZORV_EXPORT ZorvImage operator|(const ZorvImage& a, const ZorvImage& b);
ZORV_EXPORT ZorvImage operator|(const ZorvImage& a, Zorv32s k);
ZORV_EXPORT ZorvImage operator|(Zorv32s k, const ZorvImage& a);
ZORV_EXPORT ZorvImage operator^(const ZorvImage& a, const ZorvImage& b);
ZORV_EXPORT ZorvImage operator^(const ZorvImage& a, Zorv32s k);
ZORV_EXPORT ZorvImage operator^(Zorv32s k, const ZorvImage& a);
ZORV_EXPORT ZorvImage operator~(const ZorvImage& a);
ZORV_EXPORT ZorvImage operator<<(const ZorvImage& a, Zorv32s bits);
ZORV_EXPORT ZorvImage operator>>(const ZorvImage& a, Zorv32s bits);
// ================================================================== end of operators

// ===== pyramid
// A fixed number of images of one pixel type whose sizes shrink or grow by a
// constant factor from level to level.  Level 0 is always the largest level:
// with a factor s < 1 it has the base size and level i the size of level
// i - 1 times s (width and height each truncated, level after level); with
// s >= 1 the last level has the base size and level i the size of level
// i + 1 times s.  A level whose size comes out below one pixel, or too large
// for an int, stays empty.
//
// Every operation runs on the default stream and returns once its work is
// queued.  A step that its callee refuses (an unsupported type, a level that
// stays empty) is passed over; a step that fails (an allocation, a copy or a
// launch) is reported: the remaining steps still run, and the first such
// status is returned.  Create on a created pyramid changes nothing and
// succeeds: release it first to re-shape it.  The builders refill a created pyramid in place,
// over at most levels() levels.  Accessors of a missing level, and of a
// pyramid that is not created, return one shared empty image (one per host
// thread, so that pyramids may be used from several threads at once).
class ZORV_EXPORT ZorvPyramid {
public:
    ZorvPyramid();
    // The image form of create (its status is dropped).
    ZorvPyramid(const ZorvImage& src, Zorv32s levels, Zorv32f scale,
                ZorvInterpolationType interpolation = ZORV_INTER_LINEAR);
    // The size form of create (its status is dropped).
    ZorvPyramid(const ZorvSize& size, ZorvType type, Zorv32s levels, Zorv32f scale);
    ZorvPyramid(const ZorvPyramid&) = delete;
    ZorvPyramid& operator=(const ZorvPyramid&) = delete;

    bool isInitialized() const { return _init; }
    Zorv32s levels() const { return _levels; }
    Zorv32f scale() const { return _scale; }
    const ZorvImage& largest() const;
    const ZorvImage& smallest() const;

    // Allocates the levels at the source's size and type and fills each by
    // resizing the source itself: with `interpolation` when scale < 1, always
    // linearly when scale >= 1.  levels < 1 or a scale not above 0 or not
    // finite give ZORV_INVALID_ARG_ERROR.
    ZorvStatus create(const ZorvImage& src, Zorv32s levels, Zorv32f scale,
                      ZorvInterpolationType interpolation = ZORV_INTER_LINEAR);
    // Allocates the levels only.
    ZorvStatus create(const ZorvSize& size, ZorvType type, Zorv32s levels, Zorv32f scale);
    // Gaussian pyramid: the source in the base level, each smaller level the
    // filtered larger one reduced (s < 1), or each larger level the smaller
    // one enlarged and then filtered (s >= 1).
    ZorvStatus createGaussian(const ZorvImage& src, Zorv32s levels, Zorv32f scale, const ZorvSize& kernelSize,
                              Zorv32f sigma, ZorvInterpolationType interpolation = ZORV_INTER_LINEAR);
    // Laplacian pyramid: every level, the last included, holds the level
    // minus its filtered copy resampled to the neighbouring size and back.
    // Unsigned levels keep only the positive part of the detail.
    ZorvStatus createLaplacian(const ZorvImage& src, Zorv32s levels, Zorv32f scale, const ZorvSize& kernelSize,
                               Zorv32f sigma, ZorvInterpolationType interpolation = ZORV_INTER_LINEAR);
    ZorvStatus release();

    // Level i; an index out of range gives the shared empty image, which the
    // non-const form releases first.
    ZorvImage& operator[](Zorv32s level);
    const ZorvImage& operator[](Zorv32s level) const;

    ~ZorvPyramid();

private:
    ZorvStatus allocate(const ZorvSize& size, ZorvType type, Zorv32s levels, Zorv32f scale,
                        const ZorvImage* src, ZorvInterpolationType interpolation);
    ZorvImage& level(Zorv32s i) const { return static_cast<ZorvImage*>(_pyramid)[i]; }

    void* _pyramid;
    Zorv32s _levels;
    bool _init;
    Zorv32f _scale;
};
// ===== end of pyramid
