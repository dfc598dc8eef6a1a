// ZorvFilter and the predefined filters of ZorvSpecialFilters.
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "zorvDefs.h"
#include "zorvInternals.h"

namespace {
// What an index outside the grid refers to; one per host thread, so that no
// two threads ever write the same float.
thread_local Zorv32f __dummy = 0;
}

// In 64 bits, so that any int size has its anchor (1 - INT_MIN does not fit
// an int; the halved result always does).
ZorvPoint2D<int> __zorvDefaultAnchor(int width, int height) {
    // The anchor is the negated centre, rounded toward zero: width 3 gives -1, width 5 gives -2,
    // and width 4 gives -3 / 2 = -1.
    return ZorvPoint2D<int>(static_cast<int>((1LL - width) / 2), static_cast<int>((1LL - height) / 2));
}

// The empty state, which the other constructors delegate to before calling create. That order
// matters, since create refuses to run when _init is set. A constructor cannot return the result,
// so callers check isInitialized() to learn whether it worked.
ZorvFilter::ZorvFilter() : _width(0), _height(0), _coeffs(nullptr), _anchor(0, 0), _init(false) {}
ZorvFilter::ZorvFilter(int width, int height) : ZorvFilter() { create(width, height); }
ZorvFilter::ZorvFilter(int width, int height, Zorv32f* coeffs) : ZorvFilter() { create(width, height, coeffs); }
ZorvFilter::ZorvFilter(int width, int height, const ZorvPoint2D<int>& anchor) : ZorvFilter() {
    create(width, height, anchor);
}
ZorvFilter::ZorvFilter(int width, int height, const ZorvPoint2D<int>& anchor, Zorv32f* coeffs) : ZorvFilter() {
    create(width, height, anchor, coeffs);
}
ZorvFilter::ZorvFilter(const ZorvSize& size) : ZorvFilter() { create(size); }
ZorvFilter::ZorvFilter(const ZorvSize& size, Zorv32f* coeffs) : ZorvFilter() { create(size, coeffs); }
ZorvFilter::ZorvFilter(const ZorvSize& size, const ZorvPoint2D<int>& anchor) : ZorvFilter() { create(size, anchor); }
ZorvFilter::ZorvFilter(const ZorvSize& size, const ZorvPoint2D<int>& anchor, Zorv32f* coeffs) : ZorvFilter() {
    create(size, anchor, coeffs);
}

// Makes a deep copy. The anchor is taken even from an empty filter, and a failed allocation leaves
// this copy empty.
ZorvFilter::ZorvFilter(const ZorvFilter& other) : ZorvFilter() {
    _anchor = other._anchor;
    if (other._init) create(other._width, other._height, other._anchor, other._coeffs);
}

// Takes over the buffer and empties the source, so that only one of the two destructors frees it.
ZorvFilter::ZorvFilter(ZorvFilter&& other) noexcept
    : _width(other._width), _height(other._height), _coeffs(other._coeffs), _anchor(other._anchor),
      _init(other._init) {
    other._width = other._height = 0;
    other._coeffs = nullptr;
    other._init = false;
}

ZorvFilter& ZorvFilter::operator=(const ZorvFilter& other) {
    // Releasing first would destroy the source in a self-assignment.
    if (this != &other) {
        release();
        _anchor = other._anchor;
        if (other._init) create(other._width, other._height, other._anchor, other._coeffs);
    }
    return *this;
}

ZorvFilter& ZorvFilter::operator=(ZorvFilter&& other) noexcept {
    if (this != &other) {
        // Once released, this filter is empty, so the swaps hand that empty state to the source.
        // The anchor is copied rather than swapped because release leaves it alone and it owns
        // nothing.
        release();
        std::swap(_width, other._width);
        std::swap(_height, other._height);
        std::swap(_coeffs, other._coeffs);
        std::swap(_init, other._init);
        _anchor = other._anchor;
    }
    return *this;
}

ZorvFilter::~ZorvFilter() { release(); }

bool ZorvFilter::create(int width, int height, const ZorvPoint2D<int>& anchor) {
    return create(width, height, anchor, nullptr);
}

// The other create forms end up here. Members are set only after the allocation has succeeded, so
// a refused call leaves the filter as it was. A filter that already holds a grid must be released
// before it can be created again.
bool ZorvFilter::create(int width, int height, const ZorvPoint2D<int>& anchor, Zorv32f* coeffs) {
    if (_init) return false;
    // An empty grid has no coefficients to hold; a grid whose byte size does
    // not fit 32 bits is refused rather than under-allocated.
    if (width < 1 || height < 1) return false;
    // The product is taken in 64 bits because two int sizes can overflow an int: 65536 x 65536 is
    // already 2^32.
    const unsigned long long n = static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height);
    if (n * sizeof(Zorv32f) > 0x7fffffffULL) return false;
    // Ordinary host memory: the convolution carries the coefficients in its
    // launch, and a device reset cannot take them away.
    _coeffs = new (std::nothrow) Zorv32f[static_cast<std::size_t>(n)];
    if (!_coeffs) return false;
    // The caller's values are copied, so the filter never keeps the pointer. Without values the
    // grid starts at zero.
    if (coeffs)
        std::memcpy(_coeffs, coeffs, static_cast<std::size_t>(n) * sizeof(Zorv32f));
    else
        std::memset(_coeffs, 0, static_cast<std::size_t>(n) * sizeof(Zorv32f));
    _width = width;
    _height = height;
    _anchor = anchor;
    _init = true;
    return true;
}

bool ZorvFilter::create(int width, int height) { return create(width, height, __zorvDefaultAnchor(width, height)); }
bool ZorvFilter::create(int width, int height, Zorv32f* coeffs) {
    return create(width, height, __zorvDefaultAnchor(width, height), coeffs);
}
bool ZorvFilter::create(const ZorvSize& size) { return create(size.width, size.height); }
bool ZorvFilter::create(const ZorvSize& size, Zorv32f* coeffs) { return create(size.width, size.height, coeffs); }
bool ZorvFilter::create(const ZorvSize& size, const ZorvPoint2D<int>& anchor) {
    return create(size.width, size.height, anchor);
}
bool ZorvFilter::create(const ZorvSize& size, const ZorvPoint2D<int>& anchor, Zorv32f* coeffs) {
    return create(size.width, size.height, anchor, coeffs);
}

// Returns false when there was nothing to free, which makes a second call harmless. The anchor
// keeps its value.
bool ZorvFilter::release() {
    if (!_init) return false;
    delete[] _coeffs;
    _coeffs = nullptr;
    _width = _height = 0;
    _init = false;
    return true;
}

// Indexes the grid row by row as one array. An index out of range, or any index on an empty
// filter, yields the spare float, so the caller always gets a usable reference.
Zorv32f& ZorvFilter::operator[](int i) {
    if (_init && i >= 0 && static_cast<long long>(i) < static_cast<long long>(_width) * _height) return _coeffs[i];
    // Cleared on each stray access, so a value written through an earlier one is not read back.
    __dummy = 0;
    return __dummy;
}
// Shares the bounds check of the non-const form; the cast only serves the read and nothing in the
// grid is changed.
const Zorv32f& ZorvFilter::operator[](int i) const { return const_cast<ZorvFilter&>(*this)[i]; }

// x is the column and y the row: in a 5-wide grid, (2, 1) is coefficient 1 * 5 + 2 = 7. Testing
// each coordinate on its own stops an x past the row end from reaching the next row.
Zorv32f& ZorvFilter::operator()(int x, int y) {
    if (_init && x >= 0 && x < _width && y >= 0 && y < _height)
        return _coeffs[static_cast<long long>(y) * _width + x];
    __dummy = 0;
    return __dummy;
}
const Zorv32f& ZorvFilter::operator()(int x, int y) const { return const_cast<ZorvFilter&>(*this)(x, y); }

// ------------------------------------------------------------------ builders

namespace {
float clampUnit(float a) { return a < 0.f ? 0.f : (a > 1.f ? 1.f : a); }

// A 3 x 3 filter from its corner, edge-centre and centre values.
ZorvFilter ring3x3(float corner, float edge, float centre) {
    // If the allocation fails, the writes below land in the spare float and an empty filter is
    // returned.
    ZorvFilter f(3, 3);
    const float v[9] = {corner, edge, corner, edge, centre, edge, corner, edge, corner};
    for (int i = 0; i < 9; ++i) f[i] = v[i];
    return f;
}

// A 3 x 3 filter with rows (a, b, a), (0, 0, 0), (-a, -b, -a).
ZorvFilter rows3x3(float a, float b) {
    ZorvFilter f(3, 3);
    const float v[9] = {a, b, a, 0.f, 0.f, 0.f, -a, -b, -a};
    for (int i = 0; i < 9; ++i) f[i] = v[i];
    return f;
}
}  // namespace

ZorvFilter ZorvSpecialFilters::average(const ZorvSize& size) {
    ZorvFilter f(size);
    // Each coefficient is one over the area, so they add up to about 1: a 5 x 4 filter holds 0.05
    // everywhere. For a refused size the filter has no rows, and this value is never used.
    const float v = 1.0f / static_cast<float>(static_cast<long long>(size.width) * size.height);
    for (int y = 0; y < f.height(); ++y)
        for (int x = 0; x < f.width(); ++x) f(x, y) = v;
    return f;
}

ZorvFilter ZorvSpecialFilters::gaussian(const ZorvSize& size, float sigma) {
    // sigma <= 0 or NaN has no Gaussian: an empty filter, not NaN coefficients.
    if (!(sigma > 0.f)) return ZorvFilter();
    ZorvFilter f(size);
    if (!f.isInitialized()) return f;
    // This is -1 / (2 * sigma^2), computed once because it is the same for the whole grid.
    const float factor = -1.0f / ((sigma + sigma) * sigma);
    float s = 0.f;
    // Distances are measured from the true centre, so even sizes stay symmetric: width 3 gives -1,
    // 0, 1 and width 4 gives -1.5, -0.5, 0.5, 1.5.
    const float y0 = (1 - f.height()) / 2.0f, x0 = (1 - f.width()) / 2.0f;
    for (int r = 0; r < f.height(); ++r) {
        const float y = y0 + static_cast<float>(r);
        for (int c = 0; c < f.width(); ++c) {
            const float x = x0 + static_cast<float>(c);
            const float v = expf((x * x + y * y) * factor);
            f(c, r) = v;
            s += v;
        }
    }
    // Scales the sum to 1. With size 3 x 3 and sigma 1 the sum is about 4.898, so the centre goes
    // from 1 to about 0.204. A very small sigma on an even size can round every value to zero; the
    // test then avoids dividing by that sum.
    if (s > 1.1920929e-7f || s < -1.1920929e-7f)
        for (int i = 0; i < f.width() * f.height(); ++i) f[i] = f[i] / s;
    return f;
}

// The coefficients add up to zero for any alpha in range, so flat areas give no response. Alpha 0
// gives corners 0, edges 1 and centre -4; alpha 1 gives 0.5, 0 and -2. The clamp also keeps the
// divisor a + 1 between 1 and 2.
ZorvFilter ZorvSpecialFilters::laplacian(float alpha) {
    const float a = clampUnit(alpha);
    return ring3x3(a / (a + 1), (1 - a) / (a + 1), -4 / (a + 1));
}

// The identity minus the Laplacian of the same alpha, so the coefficients add up to 1 and flat
// areas keep their level. Alpha 0 gives corners 0, edges -1 and centre 5.
ZorvFilter ZorvSpecialFilters::unsharp(float alpha) {
    const float a = clampUnit(alpha);
    return ring3x3(-a / (a + 1), -(1 - a) / (a + 1), 4 / (a + 1) + 1);
}

ZorvFilter ZorvSpecialFilters::sobel() { return rows3x3(1.f, 2.f); }
ZorvFilter ZorvSpecialFilters::scharr() { return rows3x3(3.f, 10.f); }
ZorvFilter ZorvSpecialFilters::prewitt() { return rows3x3(1.f, 1.f); }
