// ZorvPyramid: levels allocated at sizes shrinking or growing by a constant
// factor, filled by composing resize, imageFilter and subtract.  Each call it
// makes runs on a temporary default-stream ZorvStream; the statuses of the
// level creations and of the composed operations are not examined, so a step
// its callee refuses leaves its target as it was.
#include <algorithm>
#include <new>

#include "zorvCore.h"
#include "zorval.h"
#include "zorvgt.h"
#include "zorvif.h"

namespace {

// What the accessors return for a level that does not exist.
ZorvImage _null_image;

// The size of the neighbour of a level of size `from`: each side as a float
// times the factor, truncated toward zero.
ZorvSize scaled(const ZorvSize& from, Zorv32f s) {
    return ZorvSize(static_cast<int>(static_cast<Zorv32f>(from.width) * s),
                    static_cast<int>(static_cast<Zorv32f>(from.height) * s));
}

ZorvStatus resizeOnDefault(const ZorvImage& src, ZorvImage& dst, ZorvInterpolationType inter) {
    return zorv::geometryTransforms::resize(src, dst, inter, ZorvStream(false));
}

ZorvStatus filterOnDefault(const ZorvImage& src, ZorvImage& dst, const ZorvFilter& filter) {
    return zorv::imageFiltering::imageFilter(src, dst, filter, ZorvStream(false));
}

ZorvStatus subtractOnDefault(const ZorvImage& a, const ZorvImage& b, ZorvImage& dst) {
    return zorv::arithmeticLogical::subtract(a, b, dst, ZorvStream(false));
}

}  // namespace

ZorvPyramid::ZorvPyramid() : _pyramid(nullptr), _levels(0), _init(false), _scale(0.0f) {}

ZorvPyramid::ZorvPyramid(const ZorvImage& src, Zorv32s levels, Zorv32f scale, ZorvInterpolationType interpolation)
    : ZorvPyramid() {
    (void)create(src, levels, scale, interpolation);
}

ZorvPyramid::ZorvPyramid(const ZorvSize& size, ZorvType type, Zorv32s levels, Zorv32f scale) : ZorvPyramid() {
    (void)create(size, type, levels, scale);
}

ZorvPyramid::~ZorvPyramid() { (void)release(); }

const ZorvImage& ZorvPyramid::largest() const { return _init ? level(0) : _null_image; }

const ZorvImage& ZorvPyramid::smallest() const { return _init ? level(_levels - 1) : _null_image; }

ZorvImage& ZorvPyramid::operator[](Zorv32s i) {
    if (i >= 0 && i < _levels) return level(i);
    if (_null_image.isInitialized()) (void)_null_image.release();
    return _null_image;
}

const ZorvImage& ZorvPyramid::operator[](Zorv32s i) const {
    if (i >= 0 && i < _levels) return level(i);
    return _null_image;
}

ZorvStatus ZorvPyramid::allocate(const ZorvSize& size, ZorvType type, Zorv32s levels, Zorv32f scale,
                                 const ZorvImage* src, ZorvInterpolationType interpolation) {
    if (_init) return ZORV_SUCCESS;
    if (levels < 1 || !(scale > 0.0f)) return ZORV_INVALID_ARG_ERROR;
    _pyramid = new ZorvImage[levels];
    _scale = scale;
    _levels = levels;
    _init = true;

    if (scale < 1.0f) {
        ZorvSize at = size;
        for (Zorv32s i = 0; i < levels; ++i) {
            if (i > 0) at = scaled(at, scale);
            (void)level(i).create(at, type);
            if (src) (void)resizeOnDefault(*src, level(i), interpolation);
        }
    } else {
        ZorvSize at = size;
        for (Zorv32s i = levels - 1; i >= 0; --i) {
            if (i < levels - 1) at = scaled(at, scale);
            (void)level(i).create(at, type);
            if (src) (void)resizeOnDefault(*src, level(i), ZORV_INTER_LINEAR);
        }
    }
    return ZORV_SUCCESS;
}

ZorvStatus ZorvPyramid::create(const ZorvImage& src, Zorv32s levels, Zorv32f scale,
                               ZorvInterpolationType interpolation) {
    return allocate(src.size(), src.type(), levels, scale, &src, interpolation);
}

ZorvStatus ZorvPyramid::create(const ZorvSize& size, ZorvType type, Zorv32s levels, Zorv32f scale) {
    return allocate(size, type, levels, scale, nullptr, ZORV_INTER_LINEAR);
}

// The loops run over at most the levels that exist: a pyramid created
// earlier with fewer levels than asked for is refilled over its own levels.
ZorvStatus ZorvPyramid::createGaussian(const ZorvImage& src, Zorv32s levels, Zorv32f scale,
                                       const ZorvSize& kernelSize, Zorv32f sigma,
                                       ZorvInterpolationType interpolation) {
    const ZorvStatus created = create(src.size(), src.type(), levels, scale);
    if (created != ZORV_SUCCESS) return created;
    const Zorv32s n = std::min(levels, _levels);
    if (n < 1) return ZORV_SUCCESS;
    const ZorvFilter filter = ZorvSpecialFilters::gaussian(kernelSize, sigma);

    if (scale < 1.0f) {
        level(0) = src;
        for (Zorv32s i = 1; i < n; ++i) {
            ZorvImage temp;
            (void)temp.create(level(i - 1).size(), level(i - 1).type());
            (void)filterOnDefault(level(i - 1), temp, filter);
            (void)resizeOnDefault(temp, level(i), interpolation);
            (void)temp.release();
        }
    } else {
        level(n - 1) = src;
        for (Zorv32s i = n - 2; i >= 0; --i) {
            ZorvImage temp;
            (void)temp.create(level(i).size(), level(i).type());
            (void)resizeOnDefault(level(i + 1), temp, interpolation);
            (void)filterOnDefault(temp, level(i), filter);
            (void)temp.release();
        }
    }
    return ZORV_SUCCESS;
}

ZorvStatus ZorvPyramid::createLaplacian(const ZorvImage& src, Zorv32s levels, Zorv32f scale,
                                        const ZorvSize& kernelSize, Zorv32f sigma,
                                        ZorvInterpolationType interpolation) {
    const ZorvStatus created = create(src.size(), src.type(), levels, scale);
    if (created != ZORV_SUCCESS) return created;
    const Zorv32s n = std::min(levels, _levels);
    if (n < 1) return ZORV_SUCCESS;
    const ZorvFilter filter = ZorvSpecialFilters::gaussian(kernelSize, sigma);

    if (scale < 1.0f) {
        level(0) = src;
        for (Zorv32s i = 1; i < n; ++i) {
            ZorvImage& larger = level(i - 1);
            ZorvImage u;
            (void)u.create(larger.size(), larger.type());
            (void)filterOnDefault(larger, u, filter);
            (void)resizeOnDefault(u, level(i), interpolation);
            (void)resizeOnDefault(level(i), u, interpolation);
            (void)subtractOnDefault(larger, u, larger);
            (void)u.release();
        }
        // The smallest level against its own half-size copy.
        ZorvImage& last = level(n - 1);
        ZorvImage u, v;
        (void)u.create(last.size(), last.type());
        (void)v.create(ZorvSize(last.width() / 2, last.height() / 2), last.type());
        (void)filterOnDefault(last, u, filter);
        (void)resizeOnDefault(u, v, interpolation);
        (void)resizeOnDefault(v, u, interpolation);
        (void)subtractOnDefault(last, u, last);
    } else {
        level(n - 1) = src;
        for (Zorv32s i = n - 2; i >= 0; --i) {
            ZorvImage& smaller = level(i + 1);
            ZorvImage t, u;
            (void)t.create(level(i).size(), level(i).type());
            (void)u.create(smaller.size(), smaller.type());
            (void)resizeOnDefault(smaller, level(i), interpolation);
            (void)filterOnDefault(level(i), t, filter);
            (void)resizeOnDefault(t, u, interpolation);
            (void)subtractOnDefault(smaller, u, smaller);
            (void)t.release();
            (void)u.release();
        }
        // The largest level against its double-size copy.
        ZorvImage& first = level(0);
        ZorvImage t;
        (void)t.create(ZorvSize(first.width() * 2, first.height() * 2), first.type());
        ZorvImage v(t.size(), t.type());
        ZorvImage u;
        (void)u.create(first.size(), first.type());
        (void)resizeOnDefault(first, t, interpolation);
        (void)filterOnDefault(t, v, filter);
        (void)resizeOnDefault(v, u, interpolation);
        (void)subtractOnDefault(first, u, first);
    }
    return ZORV_SUCCESS;
}

ZorvStatus ZorvPyramid::release() {
    if (!_init) return ZORV_SUCCESS;
    ZorvImage* images = static_cast<ZorvImage*>(_pyramid);
    // Array delete destroys the levels last to first.
    delete[] images;
    _pyramid = nullptr;
    _init = false;
    _levels = 0;
    _scale = 0.0f;
    return ZORV_SUCCESS;
}
