// ZorvStream: the legacy default stream or a created (blocking) stream.
#include <atomic>

#include "zorvDefs.h"
#include "zorvInternals.h"

namespace rt = zorv::rt;

namespace {
// Numbers created streams; the first stream of a process gets id 1.  Atomic,
// so that host threads may create and destroy their own streams at once.
std::atomic<Zorv32s> stream_count{1};
}  // namespace

ZorvStream::ZorvStream(bool create) : _stream(nullptr), _init(false), _isDefault(true), _id(0) {
    if (create)
        this->create();
    else
        _init = true;
}

ZorvStream::ZorvStream(ZorvStream&& other) noexcept
    : _stream(other._stream), _init(other._init), _isDefault(other._isDefault), _id(other._id) {
    other._stream = nullptr;
    other._init = true;
    other._isDefault = true;
    other._id = 0;
}

ZorvStream& ZorvStream::operator=(ZorvStream&& other) noexcept {
    if (this != &other) {
        destroy();
        _stream = other._stream;
        _init = other._init;
        _isDefault = other._isDefault;
        _id = other._id;
        other._stream = nullptr;
        other._init = true;
        other._isDefault = true;
        other._id = 0;
    }
    return *this;
}

ZorvStream::~ZorvStream() { destroy(); }

void ZorvStream::create() {
    if (_init) return;
    rt::Stream s = nullptr;
    if (rt::streamCreate(&s) != rt::Error::Success) return;
    _stream = s;
    _init = true;
    _isDefault = false;
    _id = stream_count.fetch_add(1);
}

void ZorvStream::destroy() {
    if (_isDefault) return;
    if (_init && rt::streamDestroy(static_cast<rt::Stream>(_stream)) == rt::Error::Success) _init = false;
    if (!_init) {
        // Counted once; afterwards the object stands for the default stream,
        // so a stale handle never reaches the runtime.
        stream_count.fetch_sub(1);
        _stream = nullptr;
        _isDefault = true;
        _id = 0;
    }
}

bool ZorvStream::finished() const { return rt::streamQuery(static_cast<rt::Stream>(ptr())) == rt::Error::Success; }

void ZorvStream::sync() const { rt::streamSynchronize(static_cast<rt::Stream>(ptr())); }

void* ZorvStream::ptr() const { return _isDefault ? nullptr : _stream; }
