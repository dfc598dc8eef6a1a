// ZorvPyramid: levels allocated at sizes shrinking or growing by a constant
// factor, filled by composing resize, imageFilter and subtract.  Each call it
// makes runs on a temporary default-stream ZorvStream.  A step its callee
// refuses (an unsupported type, a level too small to exist) leaves its target
// as it was and the following steps run; a step that fails for want of
// memory, or a copy or launch that fails, is remembered and its status
// returned once the remaining steps have run.
#include <algorithm>
#include <cmath>
#include <new>

#include "zorvRuntime.h"

#include "zorvCore.h"
#include "zorval.h"
#include "zorvgt.h"
#include "zorvif.h"

#include "cu/ImageFiltering/pyramidSteps.h"

namespace {

// What the accessors return for a level that does not exist: one empty image
// per host thread, since the non-const accessor releases it and a caller may
// allocate through the reference; threads never share it.
thread_local ZorvImage _null_image;

// One side of a neighbouring level: the side as a float times the factor,
// truncated toward zero.  A product that an int cannot hold gives 0, so the
// level stays empty by this check rather than by an undefined conversion.
int scaledSide(int side, Zorv32f s) {
    const Zorv32f v = static_cast<Zorv32f>(side) * s;
    if (!(v >= 0.0f && v < 2147483648.0f)) return 0;
    return static_cast<int>(v);
}

// The size of the neighbour of a level of size `from`.
ZorvSize scaled(const ZorvSize& from, Zorv32f s) {
    return ZorvSize(scaledSide(from.width, s), scaledSide(from.height, s));
}

// The statuses that report a failed step (memory, copies, launches) rather
// than a refusal of the step's arguments.
bool failedStep(ZorvStatus st) {
    switch (st) {
        case ZORV_MEM_ALLOC_ERR:
        case ZORV_ARRAY_ALLOC_ERR:
        case ZORV_MEMSET_ERR:
        case ZORV_MEMCPY_H2D_ERROR:
        case ZORV_MEMCPY_D2H_ERROR:
        case ZORV_MEMCPY_D2D_ERROR:
        case ZORV_MEMCPY_D2A_ERROR:
        case ZORV_MEMCPY_ERROR:
        case ZORV_MEMFREE_ERR:
        case ZORV_MEMFREE_ARRAY_ERR:
        case ZORV_TEXTURE_BIND_ERROR:
        case ZORV_TEXTURE_UNBIND_ERROR:
        case ZORV_CUDA_KERNEL_EXECUTION_ERROR:
        case ZORV_INTERNAL_FUNCTION_CALL_ERROR:
        case ZORV_INTERNAL_CALL_ERROR:
        case ZORV_STREAM_CREATE_ERROR:
            return true;
        default:
            return false;
    }
}

// The first failed step of a build; refusals pass unremarked.
struct FirstFailure {
    ZorvStatus status = ZORV_SUCCESS;
    void operator()(ZorvStatus st) {
        if (status == ZORV_SUCCESS && failedStep(st)) status = st;
    }
};

// An image that cannot be allocated is a failed step; a size below one
// pixel or a type create does not know is refused and stays empty.
void createOrNote(ZorvImage& img, const ZorvSize& size, ZorvType type, FirstFailure& note) {
    note(img.create(size, type));
}

// The pixels of src copied into dst of the same size and type, on the
// default stream.
ZorvStatus copyPixels(const ZorvImage& src, ZorvImage& dst) {
    const std::size_t row = static_cast<std::size_t>(src.width()) * src.channels() * (src.depth() / 8);
    return zorv::rt::memcpy2DAsync(dst.ptr(), dst.pitch(), src.ptr(), src.pitch(), row, src.height(),
                                   zorv::rt::CopyKind::DeviceToDevice, nullptr) == zorv::rt::Error::Success
               ? ZORV_SUCCESS
               : ZORV_MEMCPY_D2D_ERROR;
}

// dst takes src's size, type, channel order, bit depth and a copy of its
// pixels (on the default stream), as the copy assignment does, with the
// failure of any part reported.  An empty source changes nothing.  A level
// that already has the source's size and type (a pyramid refilled) keeps
// its buffer: the pixels are the same, without a new allocation and fill.
void assignFrom(ZorvImage& dst, const ZorvImage& src, FirstFailure& note) {
    if (!src.isInitialized() || &src == &dst) return;
    const bool reuse = dst.isInitialized() && dst.width() == src.width() && dst.height() == src.height() &&
                       dst.type() == src.type();
    if (!reuse) {
        if (dst.isInitialized() && dst.release() != ZORV_SUCCESS) {
            note(ZORV_MEMFREE_ERR);
            return;
        }
        createOrNote(dst, src.size(), src.type(), note);
    }
    if (!dst.isInitialized()) return;
    dst.setChannelSequence(src.channelSeq());
    (void)dst.setDataBits(src.dataBits());
    note(copyPixels(src, dst));
}

// A resize on the default stream.  Between equal sizes and types it is the
// plain copy the resize would queue, here with its failure reported.
ZorvStatus resizeOnDefault(const ZorvImage& src, ZorvImage& dst, ZorvInterpolationType inter) {
    if (src.isInitialized() && dst.isInitialized() && src.width() == dst.width() &&
        src.height() == dst.height() && src.type() == dst.type())
        return copyPixels(src, dst);
    return zorv::geometryTransforms::resize(src, dst, inter, ZorvStream(false));
}

ZorvStatus filterOnDefault(const ZorvImage& src, ZorvImage& dst, const ZorvFilter& filter) {
    return zorv::imageFiltering::imageFilter(src, dst, filter, ZorvStream(false));
}

ZorvStatus subtractOnDefault(const ZorvImage& a, const ZorvImage& b, ZorvImage& dst) {
    return zorv::arithmeticLogical::subtract(a, b, dst, ZorvStream(false));
}

// smaller = the filtered larger level, resized: through a temporary of the
// larger level's size, or (CPU backend, linear halving) in one pass.
void filterAndReduce(const ZorvImage& larger, ZorvImage& smaller, const ZorvFilter& filter,
                     ZorvInterpolationType interpolation, FirstFailure& note) {
    ZorvStatus fused = ZORV_SUCCESS;
    if (zorv::filtering::pyramidFilterHalve(larger, smaller, filter, interpolation, &fused)) {
        note(fused);
        return;
    }
    ZorvImage temp;
    createOrNote(temp, larger.size(), larger.type(), note);
    note(filterOnDefault(larger, temp, filter));
    note(resizeOnDefault(temp, smaller, interpolation));
}

// assignFrom(level0, src) and filterAndReduce(level0, level1) in one pass
// that reads src once (CPU backend, linear halving), where level0 already
// has src's size and type; false (nothing done) otherwise.
bool assignAndReduce(ZorvImage& level0, const ZorvImage& src, ZorvImage& level1, const ZorvFilter& filter,
                     ZorvInterpolationType interpolation, FirstFailure& note) {
    if (!src.isInitialized() || &src == &level0 || !level0.isInitialized()) return false;
    if (level0.width() != src.width() || level0.height() != src.height() || level0.type() != src.type())
        return false;
    ZorvStatus fused = ZORV_SUCCESS;
    if (!zorv::filtering::pyramidCopyFilterHalve(src, level0, level1, filter, interpolation, &fused)) return false;
    level0.setChannelSequence(src.channelSeq());
    (void)level0.setDataBits(src.dataBits());
    note(fused);
    return true;
}

// One level of a shrinking Laplacian pyramid: smaller becomes the filtered
// larger level reduced, larger the difference from smaller enlarged back,
// through one temporary U of larger's size (or, CPU backend, 8-bit linear
// halving, in two passes without it).
void laplacianLevel(ZorvImage& larger, ZorvImage& smaller, const ZorvFilter& filter,
                    ZorvInterpolationType interpolation, FirstFailure& note) {
    ZorvStatus fused = ZORV_SUCCESS;
    if (zorv::filtering::pyramidLaplacianStep(larger, smaller, filter, interpolation, &fused)) {
        note(fused);
        return;
    }
    ZorvImage u;
    createOrNote(u, larger.size(), larger.type(), note);
    note(filterOnDefault(larger, u, filter));
    note(resizeOnDefault(u, smaller, interpolation));
    note(resizeOnDefault(smaller, u, interpolation));
    note(subtractOnDefault(larger, u, larger));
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
    if (levels < 1 || !(scale > 0.0f) || !std::isfinite(scale)) return ZORV_INVALID_ARG_ERROR;
    _pyramid = new ZorvImage[levels];
    _scale = scale;
    _levels = levels;
    _init = true;

    FirstFailure note;
    if (scale < 1.0f) {
        ZorvSize at = size;
        for (Zorv32s i = 0; i < levels; ++i) {
            if (i > 0) at = scaled(at, scale);
            createOrNote(level(i), at, type, note);
            if (src) note(resizeOnDefault(*src, level(i), interpolation));
        }
    } else {
        ZorvSize at = size;
        for (Zorv32s i = levels - 1; i >= 0; --i) {
            if (i < levels - 1) at = scaled(at, scale);
            createOrNote(level(i), at, type, note);
            if (src) note(resizeOnDefault(*src, level(i), ZORV_INTER_LINEAR));
        }
    }
    return note.status;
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
    FirstFailure note;

    if (scale < 1.0f) {
        Zorv32s i = 1;
        if (n >= 2 && assignAndReduce(level(0), src, level(1), filter, interpolation, note))
            i = 2;
        else
            assignFrom(level(0), src, note);
        for (; i < n; ++i) filterAndReduce(level(i - 1), level(i), filter, interpolation, note);
    } else {
        assignFrom(level(n - 1), src, note);
        for (Zorv32s i = n - 2; i >= 0; --i) {
            ZorvImage temp;
            createOrNote(temp, level(i).size(), level(i).type(), note);
            note(resizeOnDefault(level(i + 1), temp, interpolation));
            note(filterOnDefault(temp, level(i), filter));
        }
    }
    return note.status;
}

ZorvStatus ZorvPyramid::createLaplacian(const ZorvImage& src, Zorv32s levels, Zorv32f scale,
                                        const ZorvSize& kernelSize, Zorv32f sigma,
                                        ZorvInterpolationType interpolation) {
    const ZorvStatus created = create(src.size(), src.type(), levels, scale);
    if (created != ZORV_SUCCESS) return created;
    const Zorv32s n = std::min(levels, _levels);
    if (n < 1) return ZORV_SUCCESS;
    const ZorvFilter filter = ZorvSpecialFilters::gaussian(kernelSize, sigma);
    FirstFailure note;

    if (scale < 1.0f) {
        assignFrom(level(0), src, note);
        for (Zorv32s i = 1; i < n; ++i) laplacianLevel(level(i - 1), level(i), filter, interpolation, note);
        // The smallest level against its own half-size copy V (which a side
        // of one pixel leaves empty: both resizes then do nothing and the
        // level loses its filtered copy itself).
        ZorvImage& last = level(n - 1);
        ZorvImage v;
        createOrNote(v, ZorvSize(last.width() / 2, last.height() / 2), last.type(), note);
        laplacianLevel(last, v, filter, interpolation, note);
    } else {
        assignFrom(level(n - 1), src, note);
        for (Zorv32s i = n - 2; i >= 0; --i) {
            ZorvImage& smaller = level(i + 1);
            ZorvImage t, u;
            createOrNote(t, level(i).size(), level(i).type(), note);
            createOrNote(u, smaller.size(), smaller.type(), note);
            note(resizeOnDefault(smaller, level(i), interpolation));
            note(filterOnDefault(level(i), t, filter));
            note(resizeOnDefault(t, u, interpolation));
            note(subtractOnDefault(smaller, u, smaller));
        }
        // The largest level against its double-size copy (a size an int
        // cannot hold leaves the copy empty).
        ZorvImage& first = level(0);
        ZorvImage t, v, u;
        const ZorvSize twice(scaledSide(first.width(), 2.0f), scaledSide(first.height(), 2.0f));
        createOrNote(t, twice, first.type(), note);
        createOrNote(v, t.size(), t.type(), note);
        createOrNote(u, first.size(), first.type(), note);
        note(resizeOnDefault(first, t, interpolation));
        note(filterOnDefault(t, v, filter));
        note(resizeOnDefault(v, u, interpolation));
        note(subtractOnDefault(first, u, first));
    }
    return note.status;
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
