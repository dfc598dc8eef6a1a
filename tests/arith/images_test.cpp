// Arithmetic between two images: the type-combination table, the destination
// rules, the store rule at its edges, pitches and in-place use.
#include <cmath>
#include <limits>

#include "arithTest.h"
#include "cu/ArithmeticLogical/divideRows_cpu.h"
#include "support/zorvTest.h"

using namespace arithtest;

namespace {

using Op = ZorvStatus (*)(const ZorvImage&, const ZorvImage&, ZorvImage&, const ZorvStream&);

struct NamedOp {
    const char* name;
    Op fn;
    int cv;   // 0 add, 1 subtract, 2 multiply, 3 divide (formula), 9 absDiff
};
const NamedOp kOps[] = {{"add", al::add, 0},
                        {"subtract", al::subtract, 1},
                        {"multiply", al::multiply, 2},
                        {"divide", al::divide, 3},
                        {"absDiff", al::absDiff, 9}};

// r of the operation on float copies: OpenCV for the four operations it
// computes exactly as single-precision formulas, the quotient by the IEEE
// division (OpenCV turns a zero divisor into 0).
std::vector<float> reference(int op, const std::vector<double>& a, const std::vector<double>& b, int channels) {
    std::vector<float> r(a.size());
    if (op == 3) {
        for (std::size_t i = 0; i < a.size(); ++i) r[i] = static_cast<float>(a[i]) / static_cast<float>(b[i]);
        return r;
    }
    const cv::Mat ma = mat32f(a, channels), mb = mat32f(b, channels);
    cv::Mat m;
    switch (op) {
        case 0: cv::add(ma, mb, m); break;
        case 1: cv::subtract(ma, mb, m); break;
        case 2: cv::multiply(ma, mb, m); break;
        default: cv::absdiff(ma, mb, m); break;
    }
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = m.ptr<float>()[i];
    return r;
}

struct Row {
    ZorvType a, b, d;
};
std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << typeName(r.a) << "," << typeName(r.b) << "->" << typeName(r.d);
}

// The 28 supported combinations, in their dispatch order.
const Row kRows[] = {
    {ZORV_8UC1, ZORV_8UC1, ZORV_8UC1},    {ZORV_8UC3, ZORV_8UC3, ZORV_8UC3},    {ZORV_16UC1, ZORV_16UC1, ZORV_16UC1},
    {ZORV_16UC3, ZORV_16UC3, ZORV_16UC3}, {ZORV_32FC1, ZORV_32FC1, ZORV_32FC1}, {ZORV_32FC3, ZORV_32FC3, ZORV_32FC3},
    {ZORV_8UC1, ZORV_8UC1, ZORV_16UC1},   {ZORV_8UC3, ZORV_8UC3, ZORV_16UC3},   {ZORV_8UC1, ZORV_8UC1, ZORV_32FC1},
    {ZORV_8UC3, ZORV_8UC3, ZORV_32FC3},   {ZORV_16UC1, ZORV_16UC1, ZORV_32FC1}, {ZORV_16UC3, ZORV_16UC3, ZORV_32FC3},
    {ZORV_8UC1, ZORV_16UC1, ZORV_16UC1},  {ZORV_8UC3, ZORV_16UC3, ZORV_16UC3},  {ZORV_16UC1, ZORV_8UC1, ZORV_16UC1},
    {ZORV_16UC3, ZORV_8UC3, ZORV_16UC3},  {ZORV_8UC1, ZORV_32FC1, ZORV_32FC1},  {ZORV_8UC3, ZORV_32FC3, ZORV_32FC3},
    {ZORV_32FC1, ZORV_8UC1, ZORV_32FC1},  {ZORV_32FC3, ZORV_8UC3, ZORV_32FC3},  {ZORV_8UC1, ZORV_16UC1, ZORV_32FC1},
    {ZORV_8UC3, ZORV_16UC3, ZORV_32FC3},  {ZORV_16UC1, ZORV_8UC1, ZORV_32FC1},  {ZORV_16UC3, ZORV_8UC3, ZORV_32FC3},
    {ZORV_16UC1, ZORV_32FC1, ZORV_32FC1}, {ZORV_16UC3, ZORV_32FC3, ZORV_32FC3}, {ZORV_32FC1, ZORV_16UC1, ZORV_32FC1},
    {ZORV_32FC3, ZORV_16UC3, ZORV_32FC3},
};

class ImageTable : public ::testing::TestWithParam<Row> {};

// Every operation on every row, on a created stream, into a destination
// whose padding is watched.
TEST_P(ImageTable, MatchesTheReferenceWithTheStoreRule) {
    const Row row = GetParam();
    const int ch = channelsOf(row.a);
    const std::vector<double> sa = samples(row.a, 11), sb = samples(row.b, 12);
    ZorvImage a = make(row.a, sa), b = make(row.b, sb);
    ZorvStream stream(true);
    for (const NamedOp& op : kOps) {
        SCOPED_TRACE(op.name);
        ZorvImage d(W, H, row.d);
        fillRaw(d, 0xAB);
        ASSERT_EQ(op.fn(a, b, d, stream), ZORV_SUCCESS);
        stream.sync();
        const std::vector<float> r = reference(op.cv, sa, sb, ch);
        std::vector<double> want(r.size());
        for (std::size_t i = 0; i < r.size(); ++i) want[i] = store(row.d, r[i]);
        const std::vector<double> got = read(d);
        EXPECT_EQ(firstMismatch(got, want), "");
        EXPECT_TRUE(paddingIntact(d, 0xAB));
    }
}
INSTANTIATE_TEST_SUITE_P(Rows, ImageTable, ::testing::ValuesIn(kRows));

// An unallocated destination: size and channels of src1, the larger depth.
TEST(ImageArithmetic, CreatedDestinationTakesTheLargerDepth) {
    struct Case {
        ZorvType a, b, created;
    };
    const Case cases[] = {{ZORV_8UC1, ZORV_8UC1, ZORV_8UC1},   {ZORV_8UC3, ZORV_16UC3, ZORV_16UC3},
                          {ZORV_16UC1, ZORV_8UC1, ZORV_16UC1}, {ZORV_16UC1, ZORV_32FC1, ZORV_32FC1},
                          {ZORV_32FC3, ZORV_8UC3, ZORV_32FC3}, {ZORV_16UC3, ZORV_16UC3, ZORV_16UC3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(typeName(c.a) + "," + typeName(c.b));
        ZorvImage a = make(c.a, samples(c.a, 1)), b = make(c.b, samples(c.b, 2)), d;
        ASSERT_EQ(al::add(a, b, d, ZorvStream()), ZORV_SUCCESS);
        EXPECT_EQ(d.type(), c.created);
        EXPECT_EQ(d.width(), W);
        EXPECT_EQ(d.height(), H);
    }
}

// The Part's own examples of the store rule and of division by zero; the
// exact quotients (41 / 41) stay exact.
TEST(ImageArithmetic, StoreRuleAndDivisionEdges) {
    struct Case {
        Op fn;
        ZorvType a, b, d;
        double x, y, want;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {al::add, ZORV_8UC1, ZORV_8UC1, ZORV_8UC1, 200, 100, 255},
        {al::subtract, ZORV_8UC1, ZORV_8UC1, ZORV_8UC1, 100, 150, 0},
        {al::multiply, ZORV_8UC1, ZORV_8UC1, ZORV_8UC1, 20, 20, 255},
        {al::divide, ZORV_8UC1, ZORV_8UC1, ZORV_8UC1, 7, 2, 3},
        {al::absDiff, ZORV_8UC1, ZORV_8UC1, ZORV_8UC1, 5, 9, 4},
        {al::divide, ZORV_8UC1, ZORV_8UC1, ZORV_8UC1, 9, 0, 255},
        {al::divide, ZORV_8UC1, ZORV_8UC1, ZORV_8UC1, 0, 0, 0},
        {al::divide, ZORV_8UC1, ZORV_8UC1, ZORV_8UC1, 41, 41, 1},
        {al::divide, ZORV_8UC1, ZORV_8UC1, ZORV_8UC1, 249, 83, 3},
        {al::divide, ZORV_16UC1, ZORV_16UC1, ZORV_16UC1, 65535, 5, 13107},
        {al::divide, ZORV_16UC1, ZORV_16UC1, ZORV_16UC1, 49151, 49151, 1},
        {al::add, ZORV_8UC1, ZORV_8UC1, ZORV_16UC1, 200, 100, 300},
        {al::multiply, ZORV_8UC1, ZORV_8UC1, ZORV_16UC1, 20, 20, 400},
        {al::subtract, ZORV_8UC1, ZORV_8UC1, ZORV_32FC1, 5, 9, -4},
        {al::divide, ZORV_8UC1, ZORV_8UC1, ZORV_32FC1, 1, 0, inf},
        {al::add, ZORV_16UC1, ZORV_16UC1, ZORV_16UC1, 65535, 1, 65535},
        {al::multiply, ZORV_16UC1, ZORV_16UC1, ZORV_16UC1, 300, 300, 65535},
        {al::subtract, ZORV_16UC1, ZORV_16UC1, ZORV_16UC1, 3, 4, 0},
        {al::subtract, ZORV_32FC1, ZORV_32FC1, ZORV_32FC1, 1.5, 0.25, 1.25},
        {al::subtract, ZORV_32FC1, ZORV_8UC1, ZORV_32FC1, 0.5, 3, -2.5},
        {al::divide, ZORV_32FC1, ZORV_32FC1, ZORV_32FC1, -1, 0, -inf},
        {al::multiply, ZORV_32FC1, ZORV_32FC1, ZORV_32FC1, 1e30, 1e30, inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(typeName(c.a) + " " + std::to_string(c.x) + " op " + std::to_string(c.y));
        ZorvImage a = make(c.a, std::vector<double>(W * H, c.x)), b = make(c.b, std::vector<double>(W * H, c.y));
        ZorvImage d(W, H, c.d);
        ASSERT_EQ(c.fn(a, b, d, ZorvStream()), ZORV_SUCCESS);
        for (double v : read(d)) ASSERT_EQ(v, c.want);
    }
    // 0 / 0 in float is NaN.
    ZorvImage z = make(ZORV_32FC1, std::vector<double>(W * H, 0.0)), d;
    ASSERT_EQ(al::divide(z, z, d, ZorvStream()), ZORV_SUCCESS);
    for (double v : read(d)) ASSERT_TRUE(std::isnan(v));
}

// The float path and the integer path of the 8-bit operations agree on
// every pair of samples: all 65536 pairs, in one and three channels.
TEST(ImageArithmetic, EightBitOperationsOnEveryPair) {
    for (int ch : {1, 3}) {
        const ZorvType t = ch == 1 ? ZORV_8UC1 : ZORV_8UC3;
        std::vector<double> sa(256 * 256 * ch), sb(sa.size());
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                for (int c = 0; c < ch; ++c) {
                    sa[(y * 256 + x) * ch + c] = (x + 37 * c) % 256;
                    sb[(y * 256 + x) * ch + c] = y;
                }
        ZorvImage a = make(t, sa, 256, 256), b = make(t, sb, 256, 256);
        for (const NamedOp& op : kOps) {
            SCOPED_TRACE(std::string(op.name) + " C" + std::to_string(ch));
            ZorvImage d;
            ASSERT_EQ(op.fn(a, b, d, ZorvStream()), ZORV_SUCCESS);
            const std::vector<double> got = read(d);
            std::vector<double> want(sa.size());
            for (std::size_t i = 0; i < sa.size(); ++i) {
                const float x = static_cast<float>(sa[i]), y = static_cast<float>(sb[i]);
                const float r = op.cv == 0 ? x + y
                              : op.cv == 1 ? x - y
                              : op.cv == 2 ? x * y
                              : op.cv == 3 ? x / y
                                           : std::fabs(x - y);
                want[i] = store(t, r);
            }
            EXPECT_EQ(firstMismatch(got, want), "");
        }
    }
}

// The CPU rows of the 8-bit division (16 lanes where the processor has
// AVX-512, 8 with AVX2, the rest of a row by the kernel's rule) against the
// generic kernel, each lane width on its own: every pair of samples (a row
// of 256 x 3 dividends over a divisor a row, 0 / 0 and a / 0 included) at
// widths that leave no tail, a short one and one of each length below a
// block, at explicit pitches (one for the three images, as the kernel
// takes them), and in place.  The whole destination buffer is compared,
// padding included.
class DivisionRows : public zorvtest::Specialised {
    void TearDown() override {
        zorv::arithmeticLogical::cpu::quotientWide().store(true);
        zorv::arithmeticLogical::cpu::quotientIntegers().store(true);
        zorvtest::Specialised::TearDown();
    }
};

TEST_F(DivisionRows, EightBitQuotientsMatchTheGenericKernel) {
    struct Shape {
        int width, height, channels, pitch;   // pitch 0: the allocator's
    };
    const Shape shapes[] = {{256, 256, 1, 0}, {256, 256, 3, 0}, {1, 3, 1, 0},      {31, 256, 1, 0},
                            {65, 256, 3, 0},  {127, 40, 1, 200}, {97, 61, 3, 384}, {1921, 3, 3, 5800}};
    // Integer quotients (where the processor has AVX-512 VBMI), float ones
    // in 16 lanes (AVX-512) and in 8 (AVX2).
    enum class Form { integers, wide, avx2 };
    for (const Form form : {Form::integers, Form::wide, Form::avx2})
        for (const Shape& sh : shapes)
            for (const bool inPlace : {false, true}) {
                const bool wide = form != Form::avx2;
                SCOPED_TRACE(std::to_string(sh.width) + "x" + std::to_string(sh.height) + " C" +
                             std::to_string(sh.channels) + " pitch " + std::to_string(sh.pitch) +
                             (form == Form::integers ? " integers" : wide ? " wide" : " AVX2") +
                             (inPlace ? " in place" : ""));
                zorv::arithmeticLogical::cpu::quotientWide().store(wide);
                zorv::arithmeticLogical::cpu::quotientIntegers().store(form == Form::integers);
                const ZorvType t = sh.channels == 1 ? ZORV_8UC1 : ZORV_8UC3;
                const std::size_t n = static_cast<std::size_t>(sh.width) * sh.height * sh.channels;
                std::vector<double> sa(n), sb(n);
                for (std::size_t i = 0; i < n; ++i) {
                    const std::size_t row = i / (static_cast<std::size_t>(sh.width) * sh.channels);
                    sa[i] = static_cast<double>((i * 7 + row) % 256);
                    sb[i] = static_cast<double>(row % 256);
                }
                const auto image = [&](const std::vector<double>& s) {
                    ZorvImage img = sh.pitch ? ZorvImage(sh.width, sh.height, sh.pitch, 8, sh.channels)
                                             : ZorvImage(sh.width, sh.height, t);
                    fillRaw(img, 0x5C);
                    upload(img, s);
                    return img;
                };
                std::vector<unsigned char> out[2];
                for (int pass = 0; pass < 2; ++pass) {
                    zorv::rt::cpu::setSpecialisedKernels(pass == 0);
                    ZorvImage a = image(sa), b = image(sb);
                    ZorvImage d = image(std::vector<double>(n, 0.0));
                    ZorvImage& to = inPlace ? a : d;
                    ZorvStream stream(true);
                    ASSERT_EQ(al::divide(a, b, to, stream), ZORV_SUCCESS);
                    stream.sync();
                    out[pass] = rawRows(to);
                }
                EXPECT_TRUE(out[0] == out[1]);
            }
}

TEST(ImageArithmetic, ArgumentChecks) {
    ZorvImage a = make(ZORV_8UC1, samples(ZORV_8UC1, 1)), empty, d;
    EXPECT_EQ(al::add(empty, a, d, ZorvStream()), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(al::add(a, empty, d, ZorvStream()), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_FALSE(d.isInitialized());

    // Sources of equal size whose channels differ, or of another size.
    ZorvImage c3 = make(ZORV_8UC3, samples(ZORV_8UC3, 2));
    ZorvImage wide(W + 1, H, ZORV_8UC1);
    EXPECT_EQ(al::add(a, c3, d, ZorvStream()), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(al::add(a, wide, d, ZorvStream()), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_FALSE(d.isInitialized());

    // A destination one pixel wider.
    EXPECT_EQ(al::subtract(a, a, wide, ZorvStream()), ZORV_NOT_SUPPORTED_MODE_ERROR);
}

// No row narrows: the destination is left as it was.
TEST(ImageArithmetic, NoRowLeavesTheDestinationUntouched) {
    ZorvImage a = make(ZORV_16UC1, samples(ZORV_16UC1, 1)), b = make(ZORV_16UC1, samples(ZORV_16UC1, 2));
    const std::vector<double> before(W * H, 7.0);
    ZorvImage d = make(ZORV_8UC1, before);
    EXPECT_EQ(al::add(a, b, d, ZorvStream()), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(read(d), before);

    // Signed sources: an unsigned destination is created, then no row.
    ZorvImage s1(W, H, ZORV_8SC1), s2(W, H, ZORV_8SC1), created;
    EXPECT_EQ(al::add(s1, s2, created, ZorvStream()), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(created.type(), ZORV_8UC1);
    ZorvImage i32(W, H, ZORV_32SC1), f;
    EXPECT_EQ(al::multiply(i32, i32, f, ZorvStream()), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(f.type(), ZORV_32FC1);
}

TEST(ImageArithmetic, InPlace) {
    const std::vector<double> sa = samples(ZORV_8UC3, 5), sb = samples(ZORV_8UC3, 6);
    ZorvImage a = make(ZORV_8UC3, sa), b = make(ZORV_8UC3, sb);
    ASSERT_EQ(al::add(a, b, a, ZorvStream()), ZORV_SUCCESS);
    ASSERT_EQ(al::absDiff(a, b, b, ZorvStream()), ZORV_SUCCESS);
    const std::vector<double> ga = read(a), gb = read(b);
    for (std::size_t i = 0; i < sa.size(); ++i) {
        const double sum = std::min(255.0, sa[i] + sb[i]);
        ASSERT_EQ(ga[i], sum);
        ASSERT_EQ(gb[i], std::fabs(sum - sb[i]));
    }
}

// Kernels that address several images with one pitch refuse images whose
// pitches differ; the kernel with a pitch per image serves them, and
// writes nothing past a row.
TEST(ImageArithmetic, ExplicitPitches) {
    const std::vector<double> sa = samples(ZORV_8UC1, 1);
    ZorvImage a = make(ZORV_8UC1, sa), b = make(ZORV_8UC1, samples(ZORV_8UC1, 2));
    ZorvImage padded(W, H, a.pitch() + 64, 8, 1);
    ASSERT_TRUE(padded.isInitialized());
    upload(padded, sa);
    ZorvImage d(W, H, ZORV_8UC1);
    EXPECT_EQ(al::add(padded, b, d, ZorvStream()), ZORV_NOT_SUPPORTED_MODE_ERROR);     // sources
    ZorvImage pd(W, H, a.pitch() + 64, 8, 1);
    EXPECT_EQ(al::add(a, b, pd, ZorvStream()), ZORV_NOT_SUPPORTED_MODE_ERROR);         // destination
    ZorvImage w16(W, H, ZORV_16UC1);
    EXPECT_EQ(al::add(padded, b, w16, ZorvStream()), ZORV_NOT_SUPPORTED_MODE_ERROR);   // shared source pitch

    // Mixed source types: every image its own pitch.
    const std::vector<double> s16 = samples(ZORV_16UC1, 3);
    ZorvImage b16(W, H, 2 * W * 2 + 128, 16, 1);
    upload(b16, s16);
    ZorvImage df(W, H, W * 4 + 256, 32, 1);
    fillRaw(df, 0xAB);
    ASSERT_EQ(al::subtract(padded, b16, df, ZorvStream()), ZORV_SUCCESS);
    const std::vector<double> got = read(df);
    for (std::size_t i = 0; i < sa.size(); ++i) ASSERT_EQ(got[i], static_cast<float>(sa[i]) - static_cast<float>(s16[i]));
    EXPECT_TRUE(paddingIntact(df, 0xAB));
}

// A larger odd size with several blocks in each direction.
TEST(ImageArithmetic, SeveralBlocks) {
    const int w = 97, h = 61;
    const std::vector<double> sa = samples(ZORV_16UC3, static_cast<std::size_t>(w) * h * 3, 7),
                              sb = samples(ZORV_8UC3, static_cast<std::size_t>(w) * h * 3, 8);
    ZorvImage a = make(ZORV_16UC3, sa, w, h), b = make(ZORV_8UC3, sb, w, h), d;
    ASSERT_EQ(al::multiply(a, b, d, ZorvStream()), ZORV_SUCCESS);
    ASSERT_EQ(d.type(), ZORV_16UC3);
    const std::vector<double> got = read(d);
    for (std::size_t i = 0; i < sa.size(); ++i)
        ASSERT_EQ(got[i], store(ZORV_16UC3, static_cast<float>(sa[i]) * static_cast<float>(sb[i])));
}

// Subnormal operands and results are flushed to zero.
TEST(ImageArithmetic, SubnormalsFlushToZero) {
    ZorvImage a = make(ZORV_32FC1, std::vector<double>(W * H, 1e-40)), z = make(ZORV_32FC1, std::vector<double>(W * H, 0.0));
    ZorvImage d;
    ASSERT_EQ(al::add(a, z, d, ZorvStream()), ZORV_SUCCESS);
    for (double v : read(d)) ASSERT_EQ(v, 0.0);
    ZorvImage small = make(ZORV_32FC1, std::vector<double>(W * H, 1e-20)), p;
    ASSERT_EQ(al::multiply(small, small, p, ZorvStream()), ZORV_SUCCESS);
    for (double v : read(p)) ASSERT_EQ(v, 0.0);
}

}  // namespace

namespace {

// A grid the device cannot run (more than 65535 blocks down) is reported,
// not passed off as done.
TEST(ImageArithmetic, RefusedLaunchIsReported) {
    ZorvImage tall(1, 65535 * 16 + 1, ZORV_8UC1);
    ASSERT_TRUE(tall.isInitialized());
    EXPECT_EQ(al::add(tall, tall, tall, ZorvStream()), ZORV_CUDA_KERNEL_EXECUTION_ERROR);
    EXPECT_EQ(al::NOT(tall, tall, ZorvStream()), ZORV_CUDA_KERNEL_EXECUTION_ERROR);
    ZorvImage mask;
    EXPECT_EQ(al::inRange(tall, 0, 1, mask, ZorvStream()), ZORV_CUDA_KERNEL_EXECUTION_ERROR);
}

}  // namespace
