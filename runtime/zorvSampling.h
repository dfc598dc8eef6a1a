// zorvSampling.h - sampling views, the library's texture reads.
//
// A view is passed to a kernel by value and read with plain loads, the same
// code on both backends, so that CPU and GPU results agree:
//
//   TexView2D<T, R>   pitched 2-D memory: base, width (elements), height,
//                     pitch (BYTES), address mode, filter mode
//   TexView1D<T, R>   linear memory: base, width (elements), address mode,
//                     filter mode
//
// T is one component (std::uint8_t, std::uint16_t, float) or four
// (Vec4<...>).  R is the read mode, fixed by the type as for a texture
// reference: ElementType returns T; NormalizedFloat returns float (or
// Vec4<float>), 8-bit values divided by 255 and 16-bit ones by 65535.
//
// Coordinates are unnormalised; texel i covers [i, i + 1), so its centre is
// at i + 0.5:
//   * point:  i = floor(x);
//   * linear: xb = x - 0.5, i = floor(xb), weight a = frac(xb) kept to 8
//     fractional bits as the texture unit does (a = round(frac * 256) / 256),
//     result (1 - a) T[i] + a T[i + 1]; in 2-D the four neighbours with
//     (1-a)(1-b) T[i,j] + a(1-b) T[i+1,j] + (1-a)b T[i,j+1] + ab T[i+1,j+1].
//     Linear filtering needs a float result: with element reads of an
//     integer texel it reads as point sampling (a device refuses that
//     combination).
// Addressing acts on each texel index: Clamp moves it into [0, n - 1];
// Border reads 0 for a texel outside.  An empty view reads 0.
//
// fetch(i) / fetch(x, y) read one texel at an integer index (no filtering):
// TexView1D::fetch is tex1Dfetch (0 outside [0, width), whatever the address
// mode); TexView2D::fetch applies the view's address mode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zorvKernel.h"

namespace zorv {
namespace rt {

// A four-component texel (uchar4, ushort4, float4 in CUDA terms), aligned
// like those.
template <typename T>
struct alignas(sizeof(T) * 4) Vec4 {
    T x, y, z, w;
};
using Vec4u8 = Vec4<std::uint8_t>;
using Vec4u16 = Vec4<std::uint16_t>;
using Vec4f = Vec4<float>;

enum class AddressMode : int { Clamp, Border };
enum class FilterMode : int { Point, Linear };
enum class ReadMode : int { ElementType, NormalizedFloat };

namespace sampling {

// ---------------------------------------------------------------- texel values

// What a read returns for texel type T and read mode R.
template <typename T, ReadMode R>
struct ReadResult { using type = T; };
template <ReadMode R>
struct ReadResult<float, R> { using type = float; };
template <>
struct ReadResult<std::uint8_t, ReadMode::NormalizedFloat> { using type = float; };
template <>
struct ReadResult<std::uint16_t, ReadMode::NormalizedFloat> { using type = float; };
template <typename S>
struct ReadResult<Vec4<S>, ReadMode::NormalizedFloat> { using type = Vec4<float>; };

// True when the result can be interpolated (float-valued).
template <typename V>
struct IsFloatValued { static constexpr bool value = false; };
template <>
struct IsFloatValued<float> { static constexpr bool value = true; };
template <>
struct IsFloatValued<Vec4<float>> { static constexpr bool value = true; };

ZORV_HD ZORV_INLINE float normalise(std::uint8_t v) { return static_cast<float>(v) / 255.0f; }
ZORV_HD ZORV_INLINE float normalise(std::uint16_t v) { return static_cast<float>(v) / 65535.0f; }
ZORV_HD ZORV_INLINE float normalise(float v) { return v; }
template <typename S>
ZORV_HD ZORV_INLINE Vec4<float> normalise(const Vec4<S>& v) {
    return Vec4<float>{normalise(v.x), normalise(v.y), normalise(v.z), normalise(v.w)};
}

// A stored texel as the read mode returns it.
template <ReadMode R>
struct Convert {
    template <typename T>
    ZORV_HD ZORV_INLINE static T apply(const T& v) { return v; }
};
template <>
struct Convert<ReadMode::NormalizedFloat> {
    template <typename T>
    ZORV_HD ZORV_INLINE static typename ReadResult<T, ReadMode::NormalizedFloat>::type apply(const T& v) {
        return normalise(v);
    }
};

// Weighted sums for the linear filter.
ZORV_HD ZORV_INLINE float scaled(float w, float v) { return w * v; }
ZORV_HD ZORV_INLINE Vec4<float> scaled(float w, const Vec4<float>& v) {
    return Vec4<float>{w * v.x, w * v.y, w * v.z, w * v.w};
}
ZORV_HD ZORV_INLINE float plus(float a, float b) { return a + b; }
ZORV_HD ZORV_INLINE Vec4<float> plus(const Vec4<float>& a, const Vec4<float>& b) {
    return Vec4<float>{a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}

// ---------------------------------------------------------------- coordinates

// floor(v) as an index; saturates far outside (so i + 1 cannot overflow) and
// reads a NaN coordinate as 0.  Written as selects without branches, so
// that loops over many coordinates (tracking's taps) run in vector lanes.
ZORV_HD ZORV_INLINE int floorIndex(float v) {
    const float f = dm::floor(v);
    const float g = f >= 1073741824.0f ? 1073741824.0f : (f <= -1073741824.0f ? -1073741824.0f : f);
    return static_cast<int>(f == f ? g : 0.0f);
}

// The texture unit's 8-bit fractional weight of frac in [0, 1); 0 for NaN.
ZORV_HD ZORV_INLINE float weight8(float frac) {
    const float q = dm::floor(frac * 256.0f + 0.5f) / 256.0f;
    return frac == frac ? q : 0.0f;
}

// ---------------------------------------------------------------- address rules

// Clamp to the edge: an index outside moves to the nearest texel.
struct ClampToEdge {
    ZORV_HD ZORV_INLINE static bool index(int& i, int n) {
        i = i < 0 ? 0 : (i >= n ? n - 1 : i);
        return n > 0;
    }
};

// Border: a texel outside reads 0.
struct BorderZero {
    ZORV_HD ZORV_INLINE static bool index(int& i, int n) { return i >= 0 && i < n; }
};

// ---------------------------------------------------------------- filters

// Nearest texel: the one whose cell holds the coordinate.
struct NearestTexel {
    template <typename Src>
    ZORV_HD ZORV_INLINE static auto sample(const Src& src, float x) {
        return src.load(floorIndex(x));
    }
    template <typename Src>
    ZORV_HD ZORV_INLINE static auto sample(const Src& src, float x, float y) {
        return src.load(floorIndex(x), floorIndex(y));
    }
};

// Linear interpolation between texel centres with 8-bit weights.
struct LinearTexel {
    template <typename Src>
    ZORV_HD ZORV_INLINE static auto sample(const Src& src, float x) {
        const float xb = x - 0.5f;
        const int i = floorIndex(xb);
        const float a = weight8(xb - dm::floor(xb));
        return plus(scaled(1.0f - a, src.load(i)), scaled(a, src.load(i + 1)));
    }
    template <typename Src>
    ZORV_HD ZORV_INLINE static auto sample(const Src& src, float x, float y) {
        const float xb = x - 0.5f, yb = y - 0.5f;
        const int i = floorIndex(xb), j = floorIndex(yb);
        const float a = weight8(xb - dm::floor(xb)), b = weight8(yb - dm::floor(yb));
        auto r = scaled((1.0f - a) * (1.0f - b), src.load(i, j));
        r = plus(r, scaled(a * (1.0f - b), src.load(i + 1, j)));
        r = plus(r, scaled((1.0f - a) * b, src.load(i, j + 1)));
        return plus(r, scaled(a * b, src.load(i + 1, j + 1)));
    }
};

// Texels of a view under an address rule, converted by the read mode.
template <typename View, typename Addr>
struct Texels {
    const View& v;
    using Result = typename View::Result;
    ZORV_HD ZORV_INLINE Result load(int i) const {
        if (!Addr::index(i, v.width)) return Result{};
        return Convert<View::kRead>::apply(v.base[i]);
    }
    ZORV_HD ZORV_INLINE Result load(int i, int j) const {
        if (!Addr::index(i, v.width) || !Addr::index(j, v.height)) return Result{};
        return Convert<View::kRead>::apply(v.row(j)[i]);
    }
};

// Reads through the view's filter with the address rule Addr.
template <typename Addr, typename View, typename... Coords>
ZORV_HD ZORV_INLINE typename View::Result read(const View& v, Coords... c) {
    const Texels<View, Addr> src{v};
    if constexpr (IsFloatValued<typename View::Result>::value) {
        if (v.filter == FilterMode::Linear) return LinearTexel::sample(src, c...);
    }
    return NearestTexel::sample(src, c...);
}

}  // namespace sampling

// ---------------------------------------------------------------- the views

template <typename T, ReadMode R = ReadMode::ElementType>
struct TexView2D {
    using Texel = T;
    using Result = typename sampling::ReadResult<T, R>::type;
    static constexpr ReadMode kRead = R;

    const T* base;
    int width;           // elements
    int height;
    std::size_t pitch;   // bytes
    AddressMode address = AddressMode::Clamp;
    FilterMode filter = FilterMode::Point;

    ZORV_HD ZORV_INLINE const T* row(int y) const {
        return reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(base) +
                                          static_cast<std::size_t>(y) * pitch);
    }
    // Filtered read at unnormalised (x, y).
    ZORV_HD ZORV_INLINE Result operator()(float x, float y) const {
        return address == AddressMode::Border ? sampling::read<sampling::BorderZero>(*this, x, y)
                                              : sampling::read<sampling::ClampToEdge>(*this, x, y);
    }
    // Texel (x, y) under the address mode, no filtering.
    ZORV_HD ZORV_INLINE Result fetch(int x, int y) const {
        return address == AddressMode::Border ? sampling::Texels<TexView2D, sampling::BorderZero>{*this}.load(x, y)
                                              : sampling::Texels<TexView2D, sampling::ClampToEdge>{*this}.load(x, y);
    }
};

template <typename T, ReadMode R = ReadMode::ElementType>
struct TexView1D {
    using Texel = T;
    using Result = typename sampling::ReadResult<T, R>::type;
    static constexpr ReadMode kRead = R;

    const T* base;
    int width;   // elements
    AddressMode address = AddressMode::Clamp;
    FilterMode filter = FilterMode::Point;

    // Filtered read at unnormalised x.
    ZORV_HD ZORV_INLINE Result operator()(float x) const {
        return address == AddressMode::Border ? sampling::read<sampling::BorderZero>(*this, x)
                                              : sampling::read<sampling::ClampToEdge>(*this, x);
    }
    // Element i, 0 outside [0, width) (linear memory has no addressing).
    ZORV_HD ZORV_INLINE Result fetch(int i) const {
        return sampling::Texels<TexView1D, sampling::BorderZero>{*this}.load(i);
    }
};

}  // namespace rt
}  // namespace zorv
