// zorvCore.h - the image container and the histogram.
#pragma once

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
// Copies are deep.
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
