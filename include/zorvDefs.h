// zorvDefs.h - basic types of libzorv: typedefs, enumerations, statuses,
// streams, scalars, filters, value types, device control and the timer.
#pragma once

#include <cstdint>
#include <sys/time.h>

#if defined(_WIN32)
#define ZORV_EXPORT __declspec(dllexport)
#else
#define ZORV_EXPORT __attribute__((visibility("default")))
#endif

typedef unsigned char Zorv8u;
typedef unsigned short Zorv16u;
typedef int Zorv32s;
typedef unsigned int Zorv32u;
typedef float Zorv32f;
typedef double Zorv64f;

// Opaque handle of a device stream, as the lower-level functions take it.
// Null is the legacy default stream.
struct zorvStreamHandle;
typedef zorvStreamHandle* zorvStream_t;

enum ZorvStatus : int {
    ZORV_NO_ERROR = 0,
    ZORV_SUCCESS = 0,
    ZORV_MEM_ALLOC_ERR = -1,
    ZORV_ARRAY_ALLOC_ERR = -2,
    ZORV_MEMSET_ERR = -3,
    ZORV_MEMCPY_H2D_ERROR = -4,
    ZORV_MEMCPY_D2H_ERROR = -5,
    ZORV_MEMCPY_D2D_ERROR = -6,
    ZORV_MEMCPY_D2A_ERROR = -7,
    ZORV_MEMCPY_H2S_ERROR = -8,
    ZORV_MEMCPY_ERROR = -9,
    ZORV_MEMFREE_ERR = -10,
    ZORV_MEMFREE_ARRAY_ERR = -11,
    ZORV_TEXTURE_BIND_ERROR = -12,
    ZORV_TEXTURE_UNBIND_ERROR = -13,
    ZORV_IMAGE_NOT_INITIALIZED = -14,
    ZORV_NULL_POINTER_ERROR = -15,
    ZORV_INVALID_ARG_ERROR = -16,
    ZORV_NOT_SUPPORTED_MODE_ERROR = -17,
    ZORV_SIZE_ERROR = -18,
    ZORV_INVALID_ROI_ERROR = -19,
    ZORV_CUDA_KERNEL_EXECUTION_ERROR = -20,
    ZORV_INTERNAL_FUNCTION_CALL_ERROR = -21,
    ZORV_INTERNAL_CALL_ERROR = -22,
    ZORV_CHANNEL_NOT_SUPPORTED_ERROR = -23,
    ZORV_DEPTH_NOT_SUPPORTED_ERROR = -25,
    ZORV_MEMORY_PINNING_ERROR = -26,
    ZORV_MEMORY_UNPINNING_ERROR = -27,
    ZORV_STREAM_CREATE_ERROR = -28,
    ZORV_STREAM_DESTROY_ERROR = -29,
    ZORV_OPENCL_ERROR = -30,
    ZORV_DIFFERENT_IMAGE_SIZE_ERROR = -31,
    ZORV_DEVICE_NOT_FOUND_ERROR = -32,
    ZORV_INVALID_DEVICE_ERROR = -33,
    ZORV_DRIVER_NOT_FOUND_ERROR = -34,
    ZORV_DRIVER_NOT_SUPPORTED_ERROR = -35,
    ZORV_UNKNOWN_ERROR = -36,
    ZORV_TYPE_NOT_SUPPORTED_ERROR = -37,
    ZORV_INPLACE_OP_NOT_SUPPORTED = -38,
    ZORV_SINGULAR_MATRIX_ERROR = -39,
    ZORV_JPEG_PARAM_ERROR = -40,
    ZORV_JPEG_ENCODE_ERROR = -41,
    ZORV_JPEG_DECODE_ERROR = -42,
    ZORV_WARP_AFFINE_INCORRECT_QUAD_WARNING = 1
};

// Fixed message text of a status; "ZORV: Unknown Error" for codes without one.
ZORV_EXPORT const char* zorvStatusString(ZorvStatus status);

enum ZorvType : int {
    ZORV_8UC1 = 0, ZORV_8UC2, ZORV_8UC3, ZORV_8UC4,
    ZORV_8SC1, ZORV_8SC2, ZORV_8SC3, ZORV_8SC4,
    ZORV_16UC1, ZORV_16UC2, ZORV_16UC3, ZORV_16UC4,
    ZORV_16SC1, ZORV_16SC2, ZORV_16SC3, ZORV_16SC4,
    ZORV_32FC1, ZORV_32FC2, ZORV_32FC3, ZORV_32FC4,
    ZORV_32SC1, ZORV_32SC2, ZORV_32SC3, ZORV_32SC4,
    ZORV_64FC1, ZORV_64FC2, ZORV_64FC3, ZORV_64FC4,
    ZORV_COMPLEX32 = ZORV_32FC2,
    ZORV_COMPLEX64 = ZORV_64FC2,
    ZORV_NO_TYPE = -1,
    ZORV_UNKNOWN_TYPE = -2
};

enum ZorvChannelSeq : int {
    ZORV_CHANNEL_SEQ_RGB = 0,
    ZORV_CHANNEL_SEQ_BGR = 1,
    ZORV_CHANNEL_SEQ_BGRA = 2,
    ZORV_CHANNEL_SEQ_RGBA = 3,
    ZORV_CHANNEL_SEQ_LUMINANCE = 4,
    ZORV_CHANNEL_SEQ_NONE = 5
};

enum ZorvPointerType : int {
    ZORV_PTR_NONE = -1,
    ZORV_PTR_DEVICE = 0,
    ZORV_PTR_HOST = 1,
    ZORV_PTR_HOST_PAGE_LOCKED = 2
};

enum ZorvInterpolationType : int { ZORV_INTER_NEAREST = 1, ZORV_INTER_LINEAR = 2, ZORV_INTER_CUBIC = 3 };
enum ZorvFlipType : int { ZORV_FLIP_UP_DOWN = 0, ZORV_FLIP_LEFT_RIGHT = 1, ZORV_FLIP_BOTH_DIRECTIONS = 2 };
enum ZorvBayerSeq : int {
    ZORV_BAYER_BLANK = 0,
    ZORV_BAYER_BGGR = 1,
    ZORV_BAYER_GBRG = 2,
    ZORV_BAYER_GRBG = 3,
    ZORV_BAYER_RGGB = 4,
    ZORV_BAYER_BGGR_HQ = 5,
    ZORV_BAYER_GRBG_HQ = 6,
    ZORV_BAYER_RGGB_HQ = 7,
    ZORV_BAYER_GBRG_HQ = 8
};
enum ZorvColor : int { ZORV_COLOR_RED = 0, ZORV_COLOR_GREEN = 1, ZORV_COLOR_BLUE = 2 };
enum ZorvGradientKernelType : int {
    ZORV_GRADIENT_CENTRAL_DIFFERENCE = 0,
    ZORV_GRADIENT_SOBEL_3x3 = 1,
    ZORV_GRADIENT_SCHARR_3x3 = 2,
    ZORV_GRADIENT_PREWITT_3x3 = 3
};
enum ZorvFFTProp : int {
    ZORV_FFT_MAGNITUDE = 0,
    ZORV_FFT_SCALED_MAGNITUDE = 1,
    ZORV_FFT_PHASE = 2,
    ZORV_FFT_SCALED_PHASE = 3,
    ZORV_FFT_REAL = 4,
    ZORV_FFT_SCALED_REAL = 5,
    ZORV_FFT_IMAGINARY = 6,
    ZORV_FFT_SCALED_IMAGINARY = 7
};
enum ZorvFeaturesAlgorithm : int { ZORV_FEATURES_KLT = 0, ZORV_FEATURES_HARRIS = 1, ZORV_FEATURES_HARRIS_OLVANE = 2 };
enum ZorvLoadType : int {
    ZORV_LOAD_IMAGE_DEFAULT = -1,
    ZORV_LOAD_IMAGE_GRAYSCALE = 0,
    ZORV_LOAD_IMAGE_COLOR = 1,
    ZORV_LOAD_IMAGE_GRAYSCALE_KEEP_DEPTH = 2,
    ZORV_LOAD_IMAGE_COLOR_KEEP_DEPTH = 3
};

// ------------------------------------------------------------------ values
struct ZORV_EXPORT ZorvSize {
    Zorv32s width, height;
    ZorvSize() : width(0), height(0) {}
    ZorvSize(Zorv32s w, Zorv32s h) : width(w), height(h) {}
};

template <typename T>
struct ZorvPoint2D {
    T x, y;
    ZorvPoint2D() : x(0), y(0) {}
    ZorvPoint2D(T vx, T vy) : x(vx), y(vy) {}
};

struct ZORV_EXPORT ZorvRect {
    Zorv32s x, y, width, height;
    ZorvRect() : x(0), y(0), width(0), height(0) {}
    ZorvRect(Zorv32s vx, Zorv32s vy, Zorv32s w, Zorv32s h) : x(vx), y(vy), width(w), height(h) {}
    ZorvPoint2D<int> origin() const { return ZorvPoint2D<int>(x, y); }
};

template <typename TP, typename TV>
struct ZorvPointValue2D {
    TP x, y;
    TV val;
    ZorvPointValue2D() : x(0), y(0), val(0) {}
    ZorvPointValue2D(TP vx, TP vy, TV v) : x(vx), y(vy), val(v) {}
};

struct ZORV_EXPORT ZorvFeaturesCriteria {
    ZorvFeaturesAlgorithm algorithm;
    Zorv32f featureQuality;
    Zorv32s minimumDistance;
    Zorv32s blockSize;
    Zorv32f k;
    ZorvFeaturesCriteria(ZorvFeaturesAlgorithm a, Zorv32f q, Zorv32s d, Zorv32s b, Zorv32f kk)
        : algorithm(a), featureQuality(q), minimumDistance(d), blockSize(b), k(kk) {}
};

struct ZORV_EXPORT ZorvTrackingCriteria {
    Zorv32s pyramidLevels;
    ZorvSize windowSize;
    Zorv32s iterations;
    Zorv32f maxResidue;
    Zorv32f errorThreshold;
    Zorv32f subSampling;
    ZorvTrackingCriteria(Zorv32s levels, const ZorvSize& win, Zorv32s it, Zorv32f res, Zorv32f err, Zorv32f sub)
        : pyramidLevels(levels), windowSize(win), iterations(it), maxResidue(res), errorThreshold(err),
          subSampling(sub) {}
};

struct ZORV_EXPORT ZorvEnhancementParams {
    bool autoColor;
    Zorv32u filterStrength;
    Zorv64f deGalreAmount;
    ZorvEnhancementParams(bool a, Zorv32u s, Zorv64f d) : autoColor(a), filterStrength(s), deGalreAmount(d) {}
};

// ------------------------------------------------------------------ scalar
// Four per-channel values and an integer flag, held in the object itself
// (ordinary memory: a few values need no page-locked block, and nothing of
// a scalar is lost when the device is reset).  Copies are deep.
class ZORV_EXPORT ZorvScalar {
public:
    ZorvScalar();
    explicit ZorvScalar(Zorv64f v);
    explicit ZorvScalar(Zorv32s v);
    ZorvScalar(Zorv64f a, Zorv64f b, Zorv64f c);
    ZorvScalar(Zorv32s a, Zorv32s b, Zorv32s c);
    ZorvScalar(Zorv64f a, Zorv64f b, Zorv64f c, Zorv64f d);
    ZorvScalar(Zorv32s a, Zorv32s b, Zorv32s c, Zorv32s d);
    ZorvScalar(const ZorvScalar& other);
    ZorvScalar& operator=(const ZorvScalar& other);
    ~ZorvScalar();

    bool isInteger() const { return _isInteger; }
    const Zorv64f* vals() const { return _vals; }
    Zorv64f* vals() { return _vals; }
    Zorv64f& operator[](int i);
    const Zorv64f& operator[](int i) const;
    ZorvScalar operator-() const;

private:
    void init(Zorv64f a, Zorv64f b, Zorv64f c, Zorv64f d, bool isInt);
    Zorv64f _vals[4];
    bool _isInteger;
};

// ------------------------------------------------------------------ stream
// One device stream: the legacy default stream (ZorvStream(false)) or a
// stream the object created.  Movable, not copyable.
// Threads: any host thread may create and destroy its own streams at any
// time (the numbering of ids is atomic; ids of live streams may repeat, as
// ids are reused after a stream is destroyed).  One stream object may be
// used by several threads for queueing and sync(); creating, destroying or
// moving it while another thread uses it is not supported.
class ZORV_EXPORT ZorvStream {
public:
    explicit ZorvStream(bool create = false);
    ZorvStream(ZorvStream&& other) noexcept;
    ZorvStream& operator=(ZorvStream&& other) noexcept;
    ZorvStream(const ZorvStream&) = delete;
    ZorvStream& operator=(const ZorvStream&) = delete;
    ~ZorvStream();

    void create();
    void destroy();
    bool finished() const;
    void sync() const;
    void* ptr() const;
    Zorv32s id() const { return _id; }
    bool isDefault() const { return _isDefault; }

private:
    void* _stream;
    bool _init;
    bool _isDefault;
    Zorv32s _id;
};

// ------------------------------------------------------------------ filter
ZORV_EXPORT ZorvPoint2D<int> __zorvDefaultAnchor(int width, int height);

// Host-side convolution kernel: width x height row-major floats in ordinary
// host memory (the convolution passes them by value with its launch, so no
// page-locked block is needed, and a device reset leaves them intact) and an
// anchor.  Copies are deep.
class ZORV_EXPORT ZorvFilter {
public:
    ZorvFilter();
    ZorvFilter(int width, int height);
    ZorvFilter(int width, int height, Zorv32f* coeffs);
    ZorvFilter(int width, int height, const ZorvPoint2D<int>& anchor);
    ZorvFilter(int width, int height, const ZorvPoint2D<int>& anchor, Zorv32f* coeffs);
    explicit ZorvFilter(const ZorvSize& size);
    ZorvFilter(const ZorvSize& size, Zorv32f* coeffs);
    ZorvFilter(const ZorvSize& size, const ZorvPoint2D<int>& anchor);
    ZorvFilter(const ZorvSize& size, const ZorvPoint2D<int>& anchor, Zorv32f* coeffs);
    ZorvFilter(const ZorvFilter& other);
    ZorvFilter(ZorvFilter&& other) noexcept;
    ZorvFilter& operator=(const ZorvFilter& other);
    ZorvFilter& operator=(ZorvFilter&& other) noexcept;
    ~ZorvFilter();

    bool create(int width, int height, const ZorvPoint2D<int>& anchor);
    bool create(int width, int height, const ZorvPoint2D<int>& anchor, Zorv32f* coeffs);
    bool create(int width, int height);
    bool create(int width, int height, Zorv32f* coeffs);
    bool create(const ZorvSize& size);
    bool create(const ZorvSize& size, Zorv32f* coeffs);
    bool create(const ZorvSize& size, const ZorvPoint2D<int>& anchor);
    bool create(const ZorvSize& size, const ZorvPoint2D<int>& anchor, Zorv32f* coeffs);
    bool release();

    Zorv32s width() const { return _width; }
    Zorv32s height() const { return _height; }
    ZorvPoint2D<int> anchor() const { return _anchor; }
    bool isInitialized() const { return _init; }
    Zorv32f* coeffs() const { return _coeffs; }

    Zorv32f& operator[](int i);
    const Zorv32f& operator[](int i) const;
    Zorv32f& operator()(int x, int y);
    const Zorv32f& operator()(int x, int y) const;

private:
    Zorv32s _width;
    Zorv32s _height;
    Zorv32f* _coeffs;
    ZorvPoint2D<int> _anchor;
    bool _init;
};

class ZORV_EXPORT ZorvSpecialFilters {
public:
    static ZorvFilter average(const ZorvSize& size);
    static ZorvFilter gaussian(const ZorvSize& size, float sigma);
    static ZorvFilter laplacian(float alpha);
    static ZorvFilter unsharp(float alpha);
    static ZorvFilter sobel();
    static ZorvFilter scharr();
    static ZorvFilter prewitt();
};

// ------------------------------------------------------------------ device
struct ZORV_EXPORT ZorvDeviceProperties {
    char name[256];
    Zorv32s multiProcessorCount;
    Zorv32s coresPerMultiProcessor;
    Zorv32s totalCores;
    Zorv32f computeCapability;
    Zorv32s asyncEngineCount;
    std::uint64_t totalGlobalMem;
    std::uint64_t reserved;      // not written by getDeviceProperties
    std::uint64_t totalConstMem;
    Zorv32s textureAlignment;
    Zorv32s clockRate;           // kHz
};

namespace zorv {
namespace device {
ZORV_EXPORT int getCurentDevice();
ZORV_EXPORT int getDeviceCount();
ZORV_EXPORT ZorvStatus setCurrentDevice(int device);
// Resets the current device: queued work is dropped, and every device
// buffer, stream and page-locked block of the process is freed.  Refused
// with ZORV_MEMFREE_ERR (nothing is reset) while a histogram with
// page-locked counters is alive, as it would point at freed memory; images
// then refuse their stale buffers with a status.
ZORV_EXPORT ZorvStatus resetCurrentDevice();
ZORV_EXPORT ZorvStatus syncCurrentDevice();
ZORV_EXPORT ZorvStatus getDeviceProperties(int device, ZorvDeviceProperties& props);
// Cores per multiprocessor for a compute capability (0 when unknown).
ZORV_EXPORT int coresPerMultiProcessor(int major, int minor);

// Threads of the CPU backend.  Every launch is spread over this many
// threads, the calling one among them: n > 0 uses n (values above 1024 are
// taken as 1024), 0 all the cores the process may run on.  Negative n
// returns ZORV_INVALID_ARG_ERROR and changes nothing.  The count at start-up
// comes from the environment variable ZORV_NUM_THREADS, read once when the
// library is loaded (unset, empty or not a whole number: all cores); this
// call overrides it.  Takes effect from the next launch; call it while no
// other host thread launches work.  On the CUDA backend it does nothing and
// returns ZORV_SUCCESS for n >= 0.
ZORV_EXPORT ZorvStatus setNumThreads(int n);
// The thread count in force, "all cores" resolved to their number (1 on the
// CUDA backend).
ZORV_EXPORT int getNumThreads();
}  // namespace device
}  // namespace zorv

// ------------------------------------------------------------------ timer
// Host wall-clock timer (gettimeofday).
class ZORV_EXPORT ZorvTimer {
public:
    ZorvTimer();
    ~ZorvTimer() {}
    void Start();
    void Stop();
    void Reset();
    double GetElapsedTime();

private:
    timeval _start;
    timeval _stop;
};
