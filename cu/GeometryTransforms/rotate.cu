// Rotation about a point: each destination pixel reads the source at its
// inversely rotated position through a bilinear filter with the texture
// unit's rules (texel centres at i + 0.5, 8-bit fractional weights, zero
// border).  One-channel images are read directly; a three-channel image is
// first copied into a four-channel temporary and read four components at a
// time (the CPU backend, with its specialisations, reads the same texels
// from the source itself and makes no temporary).  The CPU row bodies are in
// rotateRows_cpu.h.
//
// Sampling views stand where the module's texture references were: tex8uc1,
// tex16uc1, tex32fc1 for one channel, tex8uc4, tex16uc4, tex32fc4 for four;
// each launch carries its own view with border addressing.  Float texels are
// read through the view's linear filter.  Integer texels were read as
// normalised floats and scaled back, truncate(blend / 255 * 255) for 8 bits:
// here the blend is formed exactly in fixed point (weights of 8 fractional
// bits, so 16 for the pair) and truncated, the same value without float
// rounding in the way, so that a constant region stays constant and a
// rotation by 0 degrees gives exactly the truncated mean of 2 x 2 pixels.
#include <cmath>

#include "zorvgt.h"
#include "zorvInternals.h"

namespace zorv {
namespace rotation {

using zorv::rt::AddressMode;
using zorv::rt::FilterMode;
using zorv::rt::TexView2D;
using zorv::rt::Vec4;

// Where the linear filter reads at (xs, ys): texel (i, j) and its right and
// lower neighbours, weights wa and wb in 256ths for the right and lower ones.
struct Footprint {
    int i, j;
    unsigned int wa, wb;
};
ZORV_HD ZORV_INLINE Footprint footprint(float xs, float ys) {
    namespace smp = zorv::rt::sampling;
    const float xb = xs - 0.5f, yb = ys - 0.5f;
    Footprint f;
    f.i = smp::floorIndex(xb);
    f.j = smp::floorIndex(yb);
    f.wa = static_cast<unsigned int>(smp::weight8(xb - zorv::dm::floor(xb)) * 256.0f);
    f.wb = static_cast<unsigned int>(smp::weight8(yb - zorv::dm::floor(yb)) * 256.0f);
    return f;
}

// The blend of four integer samples with the footprint's weights, truncated:
// the weights add up to 65536, so the sum (below 2^32 for 16-bit samples) is
// exact.
ZORV_HD ZORV_INLINE unsigned int blend(const Footprint& f, unsigned int t00, unsigned int t10, unsigned int t01,
                                       unsigned int t11) {
    const unsigned long long a1 = f.wa, a0 = 256u - f.wa, b1 = f.wb, b0 = 256u - f.wb;
    const unsigned long long sum = a0 * b0 * t00 + a1 * b0 * t10 + a0 * b1 * t01 + a1 * b1 * t11;
    return static_cast<unsigned int>(sum >> 16);
}

// What `depth` selects: the views and how one channel or three are sampled.
template <typename T>
struct IntegerTexture {
    using C1 = TexView2D<T>;
    using C4 = TexView2D<Vec4<T>>;
    ZORV_HD ZORV_INLINE static T sample1(const C1& tex, float xs, float ys) {
        const Footprint f = footprint(xs, ys);
        return static_cast<T>(blend(f, tex.fetch(f.i, f.j), tex.fetch(f.i + 1, f.j), tex.fetch(f.i, f.j + 1),
                                    tex.fetch(f.i + 1, f.j + 1)));
    }
    template <typename View>
    ZORV_HD ZORV_INLINE static void sample3(const View& tex, float xs, float ys, T* d) {
        const Footprint f = footprint(xs, ys);
        const Vec4<T> t00 = tex.fetch(f.i, f.j), t10 = tex.fetch(f.i + 1, f.j);
        const Vec4<T> t01 = tex.fetch(f.i, f.j + 1), t11 = tex.fetch(f.i + 1, f.j + 1);
        d[0] = static_cast<T>(blend(f, t00.x, t10.x, t01.x, t11.x));
        d[1] = static_cast<T>(blend(f, t00.y, t10.y, t01.y, t11.y));
        d[2] = static_cast<T>(blend(f, t00.z, t10.z, t01.z, t11.z));
    }
};

template <int depth>
struct Texture;
template <>
struct Texture<8> : IntegerTexture<unsigned char> {};
template <>
struct Texture<16> : IntegerTexture<unsigned short> {};
template <>
struct Texture<32> {
    using C1 = TexView2D<float>;
    using C4 = TexView2D<Vec4<float>>;
    ZORV_HD ZORV_INLINE static float sample1(const C1& tex, float xs, float ys) { return tex(xs, ys); }
    template <typename View>
    ZORV_HD ZORV_INLINE static void sample3(const View& tex, float xs, float ys, float* d) {
        const Vec4<float> s = tex(xs, ys);
        d[0] = s.x;
        d[1] = s.y;
        d[2] = s.z;
    }
};

// The filter mode a view of `depth` is given: the float view filters, the
// integer ones are read texel by texel.
template <int depth>
constexpr FilterMode viewFilter() {
    return depth == 32 ? FilterMode::Linear : FilterMode::Point;
}

// The source position whose rotation lands on (x, y).
ZORV_HD ZORV_INLINE void sourcePosition(int x, int y, Zorv32f a, Zorv32f b, Zorv32f tx, Zorv32f ty, float* xs,
                                        float* ys) {
    const float u = static_cast<float>(x) - tx, v = static_cast<float>(y) - ty;
    *xs = a * u - b * v;
    *ys = b * u + a * v;
}

}  // namespace rotation
}  // namespace zorv

#if !defined(__CUDACC__)
#include "rotateRows_cpu.h"   // the CPU row bodies, which use sourcePosition

std::atomic<bool>& zorv::rotation::rows::rotateBytesWide() {
    static std::atomic<bool> on{true};
    return on;
}
std::atomic<bool>& zorv::rotation::rows::rotateFloatsWide() {
    static std::atomic<bool> on{true};
    return on;
}
#endif

namespace zorv {
namespace rotation {

// One thread per destination pixel; width, height and pitch (elements) of
// the destination.  (a, b) invert the rotation part of the map, (tx, ty) is
// its translation.  The sample is taken at the position as it stands: with
// texel centres at i + 0.5 it is the blend of the four pixels around
// (xs - 0.5, ys - 0.5), 0 for pixels outside the source.
template <typename T, int depth>
struct kernel_rotate_c1 {
    typename Texture<depth>::C1 tex;
    T* dst;
    int width, height, pitch;
    Zorv32f a, b, tx, ty;
    ZORV_PIXEL_KERNEL;
    ZORV_HD ZORV_INLINE void operator()(const ZorvThread& t) const {   // inlined into the CPU row loop
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        float xs, ys;
        sourcePosition(x, y, a, b, tx, ty, &xs, &ys);
        dst[static_cast<long long>(y) * pitch + x] = Texture<depth>::sample1(tex, xs, ys);
    }
#if !defined(__CUDACC__)
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        rows::rotateRows(rows::texels<T, 1, 1>(tex), dst, width, pitch, a, b, tx, ty, y0, y1);
    }
#endif
};

// As kernel_rotate_c1 through a four-component view; components 0 to 2 are
// written to the three-channel destination, the fourth is dropped.
template <typename T, int depth>
struct kernel_rotate_c3 {
    typename Texture<depth>::C4 tex;
    T* dst;
    int width, height, pitch;
    Zorv32f a, b, tx, ty;
    ZORV_PIXEL_KERNEL;
    ZORV_HD ZORV_INLINE void operator()(const ZorvThread& t) const {   // inlined into the CPU row loop
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        float xs, ys;
        sourcePosition(x, y, a, b, tx, ty, &xs, &ys);
        Texture<depth>::sample3(tex, xs, ys, dst + static_cast<long long>(y) * pitch + 3LL * x);
    }
#if !defined(__CUDACC__)
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        rows::rotateRows(rows::texels<T, 3, 4>(tex), dst, width, pitch, a, b, tx, ty, y0, y1);
    }
#endif
};

#if defined(ZORV_BACKEND_CPU)
// A three-channel image read as the four-channel copy would read: texel
// (i, j) is (s[3i], s[3i + 1], s[3i + 2], 0) of row j, border addressing,
// the filter mode of `depth`'s view.  The CPU backend's rotations read the
// source through it and make no copy.
template <typename T>
struct Interleaved3View {
    using Texel = T;
    using Result = Vec4<T>;
    static constexpr zorv::rt::ReadMode kRead = zorv::rt::ReadMode::ElementType;
    struct Row {
        const T* p;
        ZORV_INLINE Vec4<T> operator[](int i) const {
            const T* s = p + 3LL * i;
            return Vec4<T>{s[0], s[1], s[2], T(0)};
        }
    };

    const T* base;
    int width;   // pixels
    int height;
    std::size_t pitch;   // bytes
    FilterMode filter;

    ZORV_INLINE Row row(int y) const {
        return Row{reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(base) +
                                              static_cast<std::size_t>(y) * pitch)};
    }
    ZORV_INLINE Result operator()(float x, float y) const {
        return zorv::rt::sampling::read<zorv::rt::sampling::BorderZero>(*this, x, y);
    }
    ZORV_INLINE Result fetch(int x, int y) const {
        return zorv::rt::sampling::Texels<Interleaved3View, zorv::rt::sampling::BorderZero>{*this}.load(x, y);
    }
};

// kernel_rotate_c3 through an Interleaved3View of the source.
template <typename T, int depth>
struct RotateInterleaved {
    Interleaved3View<T> tex;
    T* dst;
    int width, height, pitch;
    Zorv32f a, b, tx, ty;
    ZORV_PIXEL_KERNEL;
    ZORV_INLINE void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        float xs, ys;
        sourcePosition(x, y, a, b, tx, ty, &xs, &ys);
        Texture<depth>::sample3(tex, xs, ys, dst + static_cast<long long>(y) * pitch + 3LL * x);
    }
    ZORV_INLINE void cpuRows(int y0, int y1) const {
        rows::rotateRows(rows::texels<T, 3, 3>(tex), dst, width, pitch, a, b, tx, ty, y0, y1);
    }
};
#endif

// dst pixel (x, y) = (src samples 3x, 3x + 1, 3x + 2 of row y, 0); pitches in
// elements of ST and of DT.  The exported launch entry kernel_append_channel
// runs it.
template <typename ST, typename DT>
struct AppendChannel {
    const ST* src;
    DT* dst;
    int width, height, spitch, dpitch;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const ST* s = src + static_cast<long long>(y) * spitch + 3LL * x;
        dst[static_cast<long long>(y) * dpitch + x] = DT{s[0], s[1], s[2], ST(0)};
    }
};

}  // namespace rotation
}  // namespace zorv

namespace {

using zorv::rt::Vec4;

// The 2 x 3 map of a rotation by `angle` degrees about `center`, all in
// single precision: source (x, y) goes to (c00 x + c01 y + c02, c10 x + c11 y + c12).
void getRotationMatrix(Zorv32f angle, ZorvPoint2D<int> center, Zorv32f coeffs[2][3]) {
    const float theta = angle * 0.017453292f;
    float beta = 0.f, alpha = 0.f;
    ::sincosf(theta, &beta, &alpha);
    const float cx = static_cast<float>(center.x), cy = static_cast<float>(center.y);
    coeffs[0][0] = alpha;
    coeffs[0][1] = beta;
    coeffs[0][2] = (1.0f - alpha) * cx - beta * cy;
    coeffs[1][0] = -beta;
    coeffs[1][1] = alpha;
    coeffs[1][2] = beta * cx + (1.0f - alpha) * cy;
}

// The kernel's coefficients: the inverse of the rotation part and the
// translation with the offset added after the rotation.
struct InverseMap {
    Zorv32f a, b, tx, ty;
};
InverseMap inverseMap(Zorv32f angle, ZorvPoint2D<int> center, ZorvPoint2D<float> rotationOffset) {
    Zorv32f c[2][3];
    getRotationMatrix(angle, center, c);
    const float alpha = c[0][0], beta = c[0][1];
    const float ia2b2 = 1.0f / (alpha * alpha + beta * beta);
    return InverseMap{alpha * ia2b2, beta * ia2b2, c[0][2] + rotationOffset.x, c[1][2] + rotationOffset.y};
}

bool validateAnchor(int x, int y, int w, int h) { return x >= 0 && x < w && y >= 0 && y < h; }

// A texture binding would refuse these: no memory, no extent, rows shorter
// than the width or not a whole number of texels apart.
template <typename Texel>
bool bindable(const void* base, int width, int height, long long pitch) {
    const long long texel = static_cast<long long>(sizeof(Texel));
    return base && width > 0 && height > 0 && pitch >= static_cast<long long>(width) * texel && pitch % texel == 0;
}

// A destination the kernel can write: rows of `channels` samples of T no
// longer than the pitch.
template <typename T, int channels>
ZorvStatus writable(const T* dst, int width, long long pitch) {
    if (!dst) return ZORV_NULL_POINTER_ERROR;
    const long long row = static_cast<long long>(width) * channels * static_cast<long long>(sizeof(T));
    return pitch >= row && pitch % static_cast<long long>(sizeof(T)) == 0 ? ZORV_SUCCESS : ZORV_INVALID_ARG_ERROR;
}

// The corners of a size.width x size.height rectangle centred on `center`
// and turned by angle degrees, each coordinate from 0 by two fused steps.
struct Corners {
    float x[4], y[4];
};
Corners points(ZorvPoint2D<int> center, ZorvSize size, Zorv32f angle) {
    const float theta = angle * 0.017453292f;
    float sn = 0.f, cs = 0.f;
    ::sincosf(theta, &sn, &cs);
    const float s = sn * 0.5f, c = cs * 0.5f;
    const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
    Corners p;
    p.x[0] = std::fma(-c, w, std::fma(-s, h, 0.0f));   // -s h - c w
    p.y[0] = std::fma(-s, w, std::fma(c, h, 0.0f));    //  c h - s w
    p.x[1] = std::fma(-c, w, std::fma(s, h, 0.0f));    //  s h - c w
    p.y[1] = std::fma(-s, w, std::fma(-c, h, 0.0f));   // -c h - s w
    p.x[2] = -p.x[0];
    p.y[2] = -p.y[0];
    p.x[3] = -p.x[1];
    p.y[3] = -p.y[1];
    for (int i = 0; i < 4; ++i) {
        p.x[i] += static_cast<float>(center.x);
        p.y[i] += static_cast<float>(center.y);
    }
    return p;
}

// The canvas of a turned size: the integer bounding box of its corners plus
// one pixel.  False when the box is not a finite size an image can have.
bool determineRotationOutputSize(ZorvPoint2D<int> center, ZorvSize size, Zorv32f angle, ZorvSize* out) {
    const Corners p = points(center, size, angle);
    float minX = p.x[0], maxX = p.x[0], minY = p.y[0], maxY = p.y[0];
    for (int i = 1; i < 4; ++i) {
        minX = p.x[i] < minX ? p.x[i] : minX;
        maxX = p.x[i] > maxX ? p.x[i] : maxX;
        minY = p.y[i] < minY ? p.y[i] : minY;
        maxY = p.y[i] > maxY ? p.y[i] : maxY;
    }
    const double w = static_cast<double>(std::ceil(maxX)) - (static_cast<double>(std::floor(minX)) - 1.0);
    const double h = static_cast<double>(std::ceil(maxY)) - (static_cast<double>(std::floor(minY)) - 1.0);
    if (!(w >= 1.0 && w <= 2147483647.0 && h >= 1.0 && h <= 2147483647.0)) return false;
    *out = ZorvSize(static_cast<int>(w), static_cast<int>(h));
    return true;
}

// A rotation kernel K with everything but its view: the destination and
// the inverse map.
template <typename K, typename T>
K rotationKernel(T* dst, int dstWidth, int dstHeight, int dstPitch, Zorv32f angle, ZorvPoint2D<int> center,
                 ZorvPoint2D<float> rotationOffset) {
    const InverseMap m = inverseMap(angle, center, rotationOffset);
    K k;
    k.dst = dst;
    k.width = dstWidth;
    k.height = dstHeight;
    k.pitch = dstPitch / static_cast<int>(sizeof(T));
    k.a = m.a;
    k.b = m.b;
    k.tx = m.tx;
    k.ty = m.ty;
    return k;
}

template <typename K>
ZorvStatus launchOver(int width, int height, zorvStream_t stream, const K& k) {
    const dim3 block(16, 16);
    return __zorvLaunch(__zorvGetGrid(width, height, block), block, stream, k);
}

}  // namespace

// ---------------------------------------------------------------- lower level

template <typename ST, typename DT>
ZorvStatus kernel_append_channel(const ST* src, DT* dst, int width, int height, int spitch, int dpitch,
                                 zorvStream_t stream) {
    return launchOver(width, height, stream,
                      zorv::rotation::AppendChannel<ST, DT>{src, dst, width, height, spitch, dpitch});
}

template <typename T, int depth>
ZorvStatus zorv_rotate_c1(const T* src, T* dst, Zorv32s srcWidth, Zorv32s srcHeight, Zorv32s srcPitch,
                          Zorv32s dstWidth, Zorv32s dstHeight, Zorv32s dstPitch, Zorv32f angle,
                          ZorvPoint2D<int> center, ZorvPoint2D<float> rotationOffset, zorvStream_t stream) {
    if (!bindable<T>(src, srcWidth, srcHeight, srcPitch)) return ZORV_TEXTURE_BIND_ERROR;
    const ZorvStatus d = writable<T, 1>(dst, dstWidth, dstPitch);
    if (d != ZORV_SUCCESS) return d;
    auto k = rotationKernel<zorv::rotation::kernel_rotate_c1<T, depth>>(dst, dstWidth, dstHeight, dstPitch, angle,
                                                                         center, rotationOffset);
    k.tex = typename zorv::rotation::Texture<depth>::C1{src, srcWidth, srcHeight, static_cast<std::size_t>(srcPitch),
                                                        zorv::rt::AddressMode::Border,
                                                        zorv::rotation::viewFilter<depth>()};
    return launchOver(dstWidth, dstHeight, stream, k);
}

template <typename T, typename C4T, int depth>
ZorvStatus zorv_rotate_c3(const T* src, T* dst, C4T* c4, Zorv32s srcWidth, Zorv32s srcHeight, Zorv32s srcPitch,
                          Zorv32s dstWidth, Zorv32s dstHeight, Zorv32s dstPitch, Zorv32s c4Pitch, Zorv32f angle,
                          ZorvPoint2D<int> center, ZorvPoint2D<float> rotationOffset, zorvStream_t stream) {
    // Both checks come before the copy into c4, which relies on them.
    if (!bindable<C4T>(c4, srcWidth, srcHeight, c4Pitch) || !bindable<T>(src, 3 * srcWidth, srcHeight, srcPitch))
        return ZORV_TEXTURE_BIND_ERROR;
    const ZorvStatus d = writable<T, 3>(dst, dstWidth, dstPitch);
    if (d != ZORV_SUCCESS) return d;
    const ZorvStatus appended =
        kernel_append_channel<T, C4T>(src, c4, srcWidth, srcHeight, srcPitch / static_cast<int>(sizeof(T)),
                                      c4Pitch / static_cast<int>(sizeof(C4T)), stream);
    if (appended != ZORV_SUCCESS) return appended;
    auto k = rotationKernel<zorv::rotation::kernel_rotate_c3<T, depth>>(dst, dstWidth, dstHeight, dstPitch, angle,
                                                                         center, rotationOffset);
    k.tex = typename zorv::rotation::Texture<depth>::C4{c4, srcWidth, srcHeight, static_cast<std::size_t>(c4Pitch),
                                                        zorv::rt::AddressMode::Border,
                                                        zorv::rotation::viewFilter<depth>()};
    return launchOver(dstWidth, dstHeight, stream, k);
}

template ZorvStatus zorv_rotate_c1<unsigned char, 8>(const unsigned char*, unsigned char*, Zorv32s, Zorv32s, Zorv32s,
                                                     Zorv32s, Zorv32s, Zorv32s, Zorv32f, ZorvPoint2D<int>,
                                                     ZorvPoint2D<float>, zorvStream_t);
template ZorvStatus zorv_rotate_c1<unsigned short, 16>(const unsigned short*, unsigned short*, Zorv32s, Zorv32s,
                                                       Zorv32s, Zorv32s, Zorv32s, Zorv32s, Zorv32f, ZorvPoint2D<int>,
                                                       ZorvPoint2D<float>, zorvStream_t);
template ZorvStatus zorv_rotate_c1<float, 32>(const float*, float*, Zorv32s, Zorv32s, Zorv32s, Zorv32s, Zorv32s,
                                              Zorv32s, Zorv32f, ZorvPoint2D<int>, ZorvPoint2D<float>, zorvStream_t);
template ZorvStatus zorv_rotate_c3<unsigned char, Vec4<unsigned char>, 8>(
    const unsigned char*, unsigned char*, Vec4<unsigned char>*, Zorv32s, Zorv32s, Zorv32s, Zorv32s, Zorv32s, Zorv32s,
    Zorv32s, Zorv32f, ZorvPoint2D<int>, ZorvPoint2D<float>, zorvStream_t);
template ZorvStatus zorv_rotate_c3<unsigned short, Vec4<unsigned short>, 16>(
    const unsigned short*, unsigned short*, Vec4<unsigned short>*, Zorv32s, Zorv32s, Zorv32s, Zorv32s, Zorv32s,
    Zorv32s, Zorv32s, Zorv32f, ZorvPoint2D<int>, ZorvPoint2D<float>, zorvStream_t);
template ZorvStatus zorv_rotate_c3<float, Vec4<float>, 32>(const float*, float*, Vec4<float>*, Zorv32s, Zorv32s,
                                                           Zorv32s, Zorv32s, Zorv32s, Zorv32s, Zorv32s, Zorv32f,
                                                           ZorvPoint2D<int>, ZorvPoint2D<float>, zorvStream_t);
template ZorvStatus kernel_append_channel<unsigned char, Vec4<unsigned char>>(const unsigned char*,
                                                                              Vec4<unsigned char>*, int, int, int, int,
                                                                              zorvStream_t);
template ZorvStatus kernel_append_channel<unsigned short, Vec4<unsigned short>>(const unsigned short*,
                                                                                Vec4<unsigned short>*, int, int, int,
                                                                                int, zorvStream_t);
template ZorvStatus kernel_append_channel<float, Vec4<float>>(const float*, Vec4<float>*, int, int, int, int,
                                                              zorvStream_t);

// ---------------------------------------------------------------- operations

namespace {

#if defined(ZORV_BACKEND_CPU)
// zorv_rotate_c3's checks and rotation, reading the three-channel source in
// place of its four-channel copy (the same texels), so the copy is not made.
template <typename T, int depth>
ZorvStatus rotateInterleaved(const T* src, T* dst, int srcWidth, int srcHeight, int srcPitch, int dstWidth,
                             int dstHeight, int dstPitch, Zorv32f angle, ZorvPoint2D<int> center,
                             ZorvPoint2D<float> rotationOffset, zorvStream_t stream) {
    if (!bindable<T>(src, 3 * srcWidth, srcHeight, srcPitch)) return ZORV_TEXTURE_BIND_ERROR;
    const ZorvStatus d = writable<T, 3>(dst, dstWidth, dstPitch);
    if (d != ZORV_SUCCESS) return d;
    auto k = rotationKernel<zorv::rotation::RotateInterleaved<T, depth>>(dst, dstWidth, dstHeight, dstPitch, angle,
                                                                          center, rotationOffset);
    k.tex = zorv::rotation::Interleaved3View<T>{src, srcWidth, srcHeight, static_cast<std::size_t>(srcPitch),
                                                zorv::rotation::viewFilter<depth>()};
    return launchOver(dstWidth, dstHeight, stream, k);
}
#endif

// How a three-channel source is read: through its four-channel copy c4,
// released on return (the free waits for the kernels that read it), or on
// the CPU backend with its specialisations in place, no copy made, with the
// same wait on return.
struct ThreeChannelRead {
    ZorvImage c4;
    bool inPlace = false;

    // c4 for a three-channel source that is not read in place: the
    // creation's status.
    ZorvStatus prepare(const ZorvImage& src) {
        if (src.channels() != 3) return ZORV_SUCCESS;
#if defined(ZORV_BACKEND_CPU)
        inPlace = zorv::rt::cpu::specialisedKernels();
#endif
        return inPlace ? ZORV_SUCCESS : c4.create(src.size(), src.depth(), 4);
    }
    ~ThreeChannelRead() {
        if (inPlace) (void)zorv::rt::deviceSynchronize();   // as c4's release would; not examined either
    }
};

// True when dst already is the canvas rotateNoCrop would create (its size
// and a supported type, the source's), so that it need not be released and
// allocated again.
bool reusableCanvas(const ZorvImage& dst, ZorvSize size, ZorvType type) {
    const bool supported = type == ZORV_8UC1 || type == ZORV_8UC3 || type == ZORV_16UC1 || type == ZORV_16UC3 ||
                           type == ZORV_32FC1 || type == ZORV_32FC3;
    return supported && dst.isInitialized() && dst.type() == type && dst.width() == size.width &&
           dst.height() == size.height;
}

// The lower-level instance for the source's type, reading a three-channel
// source as `read` says.
ZorvStatus rotateDispatch(const ZorvImage& src, ZorvImage& dst, const ThreeChannelRead& read, Zorv32f angle,
                          ZorvPoint2D<int> center, ZorvPoint2D<float> offset, zorvStream_t s) {
    const ZorvImage& c4 = read.c4;
    const int sw = src.width(), sh = src.height(), sp = src.pitch();
    const int dw = dst.width(), dh = dst.height(), dp = dst.pitch();
#if defined(ZORV_BACKEND_CPU)
    if (read.inPlace) {
        switch (src.type()) {
            case ZORV_8UC3:
                return rotateInterleaved<unsigned char, 8>(src.ptr<unsigned char>(), dst.ptr<unsigned char>(), sw, sh,
                                                           sp, dw, dh, dp, angle, center, offset, s);
            case ZORV_16UC3:
                return rotateInterleaved<unsigned short, 16>(src.ptr<unsigned short>(), dst.ptr<unsigned short>(), sw,
                                                             sh, sp, dw, dh, dp, angle, center, offset, s);
            case ZORV_32FC3:
                return rotateInterleaved<float, 32>(src.ptr<float>(), dst.ptr<float>(), sw, sh, sp, dw, dh, dp, angle,
                                                    center, offset, s);
            default: break;
        }
    }
#endif
    switch (src.type()) {
        case ZORV_8UC1:
            return zorv_rotate_c1<unsigned char, 8>(src.ptr<unsigned char>(), dst.ptr<unsigned char>(), sw, sh, sp, dw,
                                                    dh, dp, angle, center, offset, s);
        case ZORV_16UC1:
            return zorv_rotate_c1<unsigned short, 16>(src.ptr<unsigned short>(), dst.ptr<unsigned short>(), sw, sh, sp,
                                                      dw, dh, dp, angle, center, offset, s);
        case ZORV_32FC1:
            return zorv_rotate_c1<float, 32>(src.ptr<float>(), dst.ptr<float>(), sw, sh, sp, dw, dh, dp, angle, center,
                                             offset, s);
        case ZORV_8UC3:
            return zorv_rotate_c3<unsigned char, Vec4<unsigned char>, 8>(
                src.ptr<unsigned char>(), dst.ptr<unsigned char>(), c4.ptr<Vec4<unsigned char>>(), sw, sh, sp, dw, dh,
                dp, c4.pitch(), angle, center, offset, s);
        case ZORV_16UC3:
            return zorv_rotate_c3<unsigned short, Vec4<unsigned short>, 16>(
                src.ptr<unsigned short>(), dst.ptr<unsigned short>(), c4.ptr<Vec4<unsigned short>>(), sw, sh, sp, dw,
                dh, dp, c4.pitch(), angle, center, offset, s);
        case ZORV_32FC3:
            return zorv_rotate_c3<float, Vec4<float>, 32>(src.ptr<float>(), dst.ptr<float>(), c4.ptr<Vec4<float>>(),
                                                          sw, sh, sp, dw, dh, dp, c4.pitch(), angle, center, offset, s);
        default: return ZORV_NOT_SUPPORTED_MODE_ERROR;
    }
}

}  // namespace

namespace zorv {
namespace geometryTransforms {

ZorvStatus rotate(const ZorvImage& src, ZorvImage& dst, const Zorv32f angle, const ZorvPoint2D<int> center,
                  const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    // A one-channel rotation would read the buffer it writes.
    if (&dst == &src) return ZORV_INPLACE_OP_NOT_SUPPORTED;
    const zorvStream_t s = __zorvStream(stream);
    if (!validateAnchor(center.x, center.y, src.width(), src.height())) return ZORV_INVALID_ARG_ERROR;
    // A rotation by a NaN or infinite angle has no matrix.
    if (!std::isfinite(angle)) return ZORV_INVALID_ARG_ERROR;
    if (dst.isInitialized()) {
        if (dst.depth() != src.depth() || dst.channels() != src.channels()) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    } else {
        const ZorvStatus st = dst.create(src.size(), src.depth(), src.channels());
        if (st != ZORV_SUCCESS) return st;
    }
    ThreeChannelRead read;
    const ZorvStatus st = read.prepare(src);
    if (st != ZORV_SUCCESS) return st;
    return rotateDispatch(src, dst, read, angle, center, ZorvPoint2D<float>(0.f, 0.f), s);
}

ZorvStatus rotate(const ZorvImage& src, ZorvImage& dst, const Zorv32f angle, const ZorvPoint2D<int> center,
                  const ZorvRect& roi, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (dst.isInitialized() && (dst.depth() != src.depth() || dst.channels() != src.channels()))
        return ZORV_NOT_SUPPORTED_MODE_ERROR;
    if (!std::isfinite(angle)) return ZORV_INVALID_ARG_ERROR;
    // Both copies below rely on the region lying inside the source.
    if (roi.width < 1 || roi.height < 1 || roi.x < 0 || roi.y < 0 ||
        static_cast<long long>(roi.x) + roi.width > src.width() ||
        static_cast<long long>(roi.y) + roi.height > src.height())
        return ZORV_INVALID_ROI_ERROR;
    // dst becomes a full copy of src (nothing to do when it is src).
    dst = src;
    if (!dst.isInitialized() || dst.width() != src.width() || dst.height() != src.height() ||
        dst.type() != src.type())
        return ZORV_MEM_ALLOC_ERR;
    // Released on return; their frees wait for the work queued on them.
    ZorvImage tempSrc, tempDst;
    ZorvStatus st = tempSrc.create(roi.width, roi.height, src.type());
    if (st != ZORV_SUCCESS) return st;
    st = src.copyTo(tempSrc, ZorvPoint2D<int>(0, 0), roi, ZorvStream(false));
    if (st != ZORV_SUCCESS) return st;
    st = rotate(tempSrc, tempDst, angle, center, stream);
    if (st != ZORV_SUCCESS) return st;
    return tempDst.copyTo(dst, roi.origin(), ZorvRect(0, 0, roi.width, roi.height), stream);
}

ZorvStatus rotateNoCrop(const ZorvImage& src, ZorvImage& dst, const Zorv32f angle, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    // The destination is released before the source would be read.
    if (&dst == &src) return ZORV_INPLACE_OP_NOT_SUPPORTED;
    const int w = src.width(), h = src.height();
    const zorvStream_t s = __zorvStream(stream);
    ZorvSize oSize;
    if (!std::isfinite(angle) || !determineRotationOutputSize(ZorvPoint2D<int>(0, 0), src.size(), angle, &oSize))
        return ZORV_INVALID_ARG_ERROR;
    if (reusableCanvas(dst, oSize, src.type())) {
        // Every pixel is written below, so the kept buffer ends as a new one
        // would; the wait of its release stays (not examined, as the
        // release's status is not), and its channel order and data bits
        // become a new image's.
        (void)zorv::rt::deviceSynchronize();
        dst.setChannelSequence(dst.channels() == 3 ? ZORV_CHANNEL_SEQ_BGR : ZORV_CHANNEL_SEQ_LUMINANCE);
        dst.setDataBits(dst.depth());
    } else {
        if (dst.isInitialized()) dst.release();
        if (dst.create(oSize, src.type()) != ZORV_SUCCESS) return ZORV_MEM_ALLOC_ERR;
    }
    ThreeChannelRead read;
    if (read.prepare(src) != ZORV_SUCCESS) return ZORV_MEM_ALLOC_ERR;
    const ZorvPoint2D<int> center(static_cast<int>(w * 0.5), static_cast<int>(h * 0.5));
    const ZorvPoint2D<float> offset(static_cast<float>(oSize.width - w) * 0.5f,
                                    static_cast<float>(oSize.height - h) * 0.5f);
    return rotateDispatch(src, dst, read, angle, center, offset, s);
}

}  // namespace geometryTransforms
}  // namespace zorv
