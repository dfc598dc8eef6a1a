// Status texts and the small internal helpers every operation shares.
#include <cmath>
#include <cstring>
#include <string>

#include "support/zorvTest.h"
#include "zorvInternals.h"

// Checks the helpers that turn results into statuses and sizes into launch parameters. Most are
// plain functions run over tables of input and expected value: status texts, block grids,
// clamping, interpolation codes and filter anchors. The last test joins two of them, launching a
// small kernel over the grid computed for an image and reading the pixels back, then asking for a
// block size that must be refused.
TEST(StatusString, TextsOfTheTable) {
    struct Case { int status; const char* text; };
    // The codes are written as numbers, not enumerators, so renumbering the enum fails the test.
    const Case cases[] = {
        {0, "ZORV: No Error"},
        {-1, "ZORV: Device Memory Allocation Failed"},
        {-2, "ZORV: Device Array Allocation Failed"},
        {-3, "ZORV: Device Memset Failed"},
        {-4, "ZORV: Memory Copy From Host To Device Failed"},
        {-5, "ZORV: Memory Copy From Device To Host Failed"},
        {-6, "ZORV: Memory Copy From Device To Device Failed"},
        {-7, "ZORV: Memory Copy From Device To Device Array Failed"},
        {-8, "ZORV: Memory Copy From Host To Device Symbol Failed"},
        {-9, "ZORV: Memory Copy Failed"},
        {-10, "ZORV: Failed To Release Device Memory"},
        {-11, "ZORV: Failed To Release Device Array"},
        {-12, "ZORV: Texture Binding Failed"},
        {-13, "ZORV: Texture Unbinding Failed"},
        {-21, "ZORV: Internal Function Calling Failed"},
        {-22, "ZORV: NPP Function Call Failed"},
        {-23, "ZORV: Specified Number Of Channels Not Supported For Current Operation"},
        {-25, "ZORV: Specified Image Depth Not Supported For Current Operation"},
        {-26, "ZORV: Failed To Register Host Memory"},
        {-27, "ZORV: Failed To Unregister Host Memory"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(zorvStatusString(static_cast<ZorvStatus>(c.status)), c.text) << c.status;
    EXPECT_STREQ(zorvStatusString(ZORV_NO_ERROR), zorvStatusString(ZORV_SUCCESS));
}

TEST(StatusString, CodesWithoutTextFallBack) {
    // Gaps between the listed codes, positive values and values below the list all get the same
    // text.
    const int fallback[] = {-14, -15, -16, -17, -18, -19, -20, -24, -28, -36, -37, -42, 1, 2, -50, 1 << 30};
    for (int s : fallback) EXPECT_STREQ(zorvStatusString(static_cast<ZorvStatus>(s)), "ZORV: Unknown Error") << s;
    // The same status always gives the same static text.
    EXPECT_EQ(zorvStatusString(ZORV_MEM_ALLOC_ERR), zorvStatusString(ZORV_MEM_ALLOC_ERR));
    for (int s = -42; s <= 1; ++s) {
        const char* t = zorvStatusString(static_cast<ZorvStatus>(s));
        ASSERT_NE(t, nullptr);
        // Six characters are the whole prefix, which the fallback text carries as well.
        EXPECT_EQ(std::strncmp(t, "ZORV: ", 6), 0);
    }
}

// Blocks are counted by rounding up: 641 columns in blocks of 16 need 41, and 1000 in blocks of
// 256 need 4. The grid may therefore cover more than the image, and kernels have to skip the
// threads outside it.
TEST(Internals, LaunchGrid) {
    struct Case { int w, h; unsigned bx, by, gx, gy; };
    const Case cases[] = {{640, 480, 16, 16, 40, 30}, {641, 1, 16, 16, 41, 1}, {1, 1, 16, 16, 1, 1},
                          {17, 3, 16, 16, 2, 1},     {1000, 1, 256, 1, 4, 1}};
    for (const Case& c : cases) {
        const dim3 g = __zorvGetGrid(c.w, c.h, dim3(c.bx, c.by));
        EXPECT_EQ(g.x, c.gx);
        EXPECT_EQ(g.y, c.gy);
        EXPECT_EQ(g.z, 1u);
    }
}

// Values are clamped to the range and then cut towards zero: 254.99 gives 254 and -3.9 gives -3.
// Clamping has to come first, since converting an out-of-range floating value to an integer is
// undefined in C++. NaN gives 0 here, and a float target keeps its fraction.
TEST(Internals, Saturate) {
    EXPECT_EQ((__zorvSaturate<double, unsigned char>(300.0, 0, 255)), 255);
    EXPECT_EQ((__zorvSaturate<double, unsigned char>(-0.5, 0, 255)), 0);
    EXPECT_EQ((__zorvSaturate<double, unsigned char>(254.99, 0, 255)), 254);
    EXPECT_EQ((__zorvSaturate<double, signed char>(-128.7, -128, 127)), -128);
    EXPECT_EQ((__zorvSaturate<double, short>(-3.9, -32768, 32767)), -3);
    EXPECT_EQ((__zorvSaturate<double, int>(3e10, -2147483647 - 1, 2147483647)), 2147483647);
    EXPECT_EQ((__zorvSaturate<double, unsigned short>(std::nan(""), 0, 65535)), 0);
    EXPECT_EQ((__zorvSaturate<float, float>(0.25f, 0.f, 1.f)), 0.25f);
}

// The results are NPP's own mode numbers, so they must not follow a renumbering of the library's
// enum. Anything unmapped becomes 0.
TEST(Internals, InterpolationMapping) {
    EXPECT_EQ(interpolation_to_NPP(ZORV_INTER_NEAREST), 1);
    EXPECT_EQ(interpolation_to_NPP(ZORV_INTER_LINEAR), 2);
    EXPECT_EQ(interpolation_to_NPP(ZORV_INTER_CUBIC), 4);
    EXPECT_EQ(interpolation_to_NPP(static_cast<ZorvInterpolationType>(0)), 0);
    EXPECT_EQ(interpolation_to_NPP(static_cast<ZorvInterpolationType>(7)), 0);
}

// Each coordinate is -((n - 1) / 2) in integer division: 5 gives -2, 4 gives -1 and 2 gives 0. An
// even window thus has one more cell after the pixel than before it.
TEST(Internals, DefaultAnchor) {
    struct Case { int w, h, ax, ay; };
    const Case cases[] = {{3, 5, -1, -2}, {4, 4, -1, -1}, {1, 1, 0, 0}, {2, 6, 0, -2}};
    for (const Case& c : cases) {
        const ZorvPoint2D<int> a = __zorvDefaultAnchor(c.w, c.h);
        EXPECT_EQ(a.x, c.ax);
        EXPECT_EQ(a.y, c.ay);
    }
}

namespace {
// Writes its linear index into every pixel; refused when the block is too big.
struct kernel_iota {
    int* dst;
    // The pitch counts ints, not bytes, because it is multiplied into an index of `dst`.
    int width, height, pitch;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        // For 17 x 3 pixels the grid is 2 x 1 blocks of 16 x 16, so 512 threads run for 51 pixels.
        // Without this return the others would write into the padding or past the last row.
        if (x >= width || y >= height) return;
        dst[y * pitch + x] = y * width + x;
    }
};
}  // namespace

TEST(Internals, LaunchHelperReportsRefusedLaunch) {
    ZorvImage img(17, 3, ZORV_32SC1);
    ASSERT_TRUE(img.isInitialized());
    kernel_iota k{img.ptr<int>(), 17, 3, img.pitch() / 4};
    EXPECT_EQ(__zorvLaunch(__zorvGetGrid(17, 3, dim3(16, 16)), dim3(16, 16), nullptr, k), ZORV_SUCCESS);
    const std::vector<int> v = zorvtest::get<int>(img);
    // The values come back without padding, so position and linear index agree even though the
    // kernel wrote at the image's pitch.
    for (int i = 0; i < 17 * 3; ++i) ASSERT_EQ(v[i], i);
    // 64 x 32 = 2048 threads per block is more than any device runs.
    EXPECT_EQ(__zorvLaunch(dim3(1, 1), dim3(64, 32), nullptr, k), ZORV_CUDA_KERNEL_EXECUTION_ERROR);
    // The result is dropped; the call is made so that the refused launch's error does not linger
    // for a later test.
    zorv::rt::getLastError();
}
