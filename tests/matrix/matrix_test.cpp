// Float images as matrices: inversion against OpenCV's LU inversion, the
// dot product against per-channel cv::Mat::dot, the products against gemm
// and mulTransposed; the argument checks, and the statuses of failing
// handles, stream settings, allocations, copies, primitives and releases.
#include <cmath>

#include <opencv2/core.hpp>

#include "support/zorvTest.h"
#include "zorvInternals.h"
#include "zorval.h"

namespace al = zorv::arithmeticLogical;
using zorv::rt::Fault;

namespace {

// A float image from a cv::Mat (one or three channels), optionally with
// `extraPitch` bytes of padding after each row.
void fromMat(ZorvImage& img, const cv::Mat& m, int extraPitch = 0) {
    // A reused image is emptied first, so its size and pitch come from the create below. The
    // ASSERT checks in this helper leave only the helper when they fail: the calling test carries
    // on with whatever img then holds.
    img.release();
    // Bytes in one row without padding, at 4 bytes per float sample. A 97-column one-channel
    // matrix gives 388, and with an extraPitch of 20 the image is created with a pitch of 408.
    const int row = m.cols * m.channels() * 4;
    ASSERT_EQ(extraPitch ? img.create(m.cols, m.rows, row + extraPitch, 32, m.channels())
                         : img.create(m.cols, m.rows, 32, m.channels()),
              ZORV_SUCCESS);
    // put receives a bare pointer and no row step, so the matrix has to be one gap-free block; a
    // view into a larger matrix would shift the rows.
    ASSERT_TRUE(m.isContinuous());
    zorvtest::put(img, m.data);
}

// The cv::Mat built here is only a header over v's storage, which dies when the function returns,
// so the clone is what gives the result pixels of its own. No step is passed either, which means v
// has to hold packed rows.
cv::Mat toMat(const ZorvImage& img) {
    const std::vector<float> v = zorvtest::get<float>(img);
    return cv::Mat(img.height(), img.width(), CV_32FC(img.channels()), const_cast<float*>(v.data())).clone();
}

// Diagonally dominant random matrices: well conditioned, so a float LU
// inverse agrees with OpenCV's to a few float ulps of the entries' scale.
cv::Mat wellConditioned(int n, unsigned seed) {
    // Entries start out in [-1, 1), then n is added to or taken from the diagonal in turn. A
    // diagonal entry therefore has magnitude n - 1 or more, while the other n - 1 entries of its
    // row add up to at most n - 1. For n = 3 the shifts are +3, -3, +3 and the bound is 2. The
    // fixed seed gives the same matrix on each run.
    cv::Mat a(n, n, CV_32F);
    cv::RNG rng(seed);
    rng.fill(a, cv::RNG::UNIFORM, -1.0, 1.0);
    for (int i = 0; i < n; ++i) a.at<float>(i, i) += static_cast<float>(n) * (i % 2 ? -1.f : 1.f);
    return a;
}

// The largest absolute difference over the elements, so one bad entry cannot be averaged away.
// cv::norm needs both matrices to have the same size and type and raises an error otherwise, so a
// wrongly shaped result does not slip through.
double maxAbsDiff(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

// gtest builds a new fixture object for each test, so the stream is not shared between tests.
// Clearing the faults in TearDown keeps one that is still armed from striking in the next test.
class Matrices : public ::testing::Test {
protected:
    void TearDown() override { zorv::rt::clearFaults(); }
    ZorvStream stream{true};
};

// ------------------------------------------------------------------ invert

TEST_F(Matrices, InvertTwoByTwo) {
    // The determinant is 4 * 6 - 7 * 2 = 10, so the inverse is (6, -7; -2, 4) / 10, which gives
    // the four values checked below. The destination starts empty and is created by the call with
    // a pitch of 2 * 4 = 8 bytes.
    const float data[] = {4, 7, 2, 6};
    ZorvImage a, inv;
    fromMat(a, cv::Mat(2, 2, CV_32F, const_cast<float*>(data)));
    ASSERT_EQ(al::invert(a, inv, stream), ZORV_SUCCESS);
    EXPECT_EQ(inv.pitch(), 8);   // created packed
    const cv::Mat r = toMat(inv);
    EXPECT_NEAR(r.at<float>(0, 0), 0.6f, 1e-6);
    EXPECT_NEAR(r.at<float>(0, 1), -0.7f, 1e-6);
    EXPECT_NEAR(r.at<float>(1, 0), -0.2f, 1e-6);
    EXPECT_NEAR(r.at<float>(1, 1), 0.4f, 1e-6);
}

// Each size runs twice on the same matrix. The first pass has no extra pitch and an empty
// destination that invert must create. The second pads both images by different amounts: for n = 7
// the source pitch is 28 + 100 = 128 and the destination pitch 28 + 36 = 64, so mixing up the two
// pitches would show in the result.
TEST_F(Matrices, InvertMatchesOpenCVLU) {
    for (int n : {1, 3, 7, 17, 40}) {
        const cv::Mat m = wellConditioned(n, 100 + n);
        cv::Mat ref;
        cv::invert(m, ref, cv::DECOMP_LU);
        for (int pitchPad : {0, 100}) {
            ZorvImage a, inv;
            fromMat(a, m, pitchPad);
            if (pitchPad) {
                ASSERT_EQ(inv.create(n, n, 4 * n + 36, 32, 1), ZORV_SUCCESS);   // strided destination
            }
            ASSERT_EQ(al::invert(a, inv, stream), ZORV_SUCCESS) << n;
            // Entries of the inverse are O(1/n); single-precision elimination
            // over n steps stays within ~n ulps of that scale.
            EXPECT_LT(maxAbsDiff(toMat(inv), ref), 1e-5) << "n " << n << " pad " << pitchPad;
            // The source is left as it was (the factorisation works on a copy).
            EXPECT_EQ(maxAbsDiff(toMat(a), m), 0.0);
        }
    }
}

TEST_F(Matrices, InvertPivotsOnTheLargestEntry) {
    // A zero in the first pivot position: only row interchanges make it invertible.
    const float data[] = {0, 2, 1, 1, 0, 3, 4, -1, 0};
    // The determinant is 23, so the matrix does have an inverse. The first column is 0, 1, 4:
    // choosing the largest entry brings the third row to the top, whereas eliminating without a
    // swap would divide by zero at once.
    const cv::Mat m(3, 3, CV_32F, const_cast<float*>(data));
    cv::Mat ref;
    cv::invert(m, ref, cv::DECOMP_LU);
    ZorvImage a, inv;
    fromMat(a, m);
    ASSERT_EQ(al::invert(a, inv, stream), ZORV_SUCCESS);
    EXPECT_LT(maxAbsDiff(toMat(inv), ref), 1e-6);
}

TEST_F(Matrices, InvertOfASingularMatrix) {
    const float zero[9] = {0};
    // Elimination on the second matrix is exact in float: 4 - 2 * 2 = 0, and with the rows swapped
    // 2 - 0.5 * 4 = 0. The pivot is thus a true zero and not a small rounding remainder, which
    // could pass for an invertible matrix.
    const float dependent[] = {1, 2, 2, 4};   // second pivot is exactly 0
    ZorvImage z, d, out1, out2;
    fromMat(z, cv::Mat(3, 3, CV_32F, const_cast<float*>(zero)));
    fromMat(d, cv::Mat(2, 2, CV_32F, const_cast<float*>(dependent)));
    // Counted once both sources exist, so the difference below belongs to the two calls. It also
    // shows that a destination is created before the matrix is found singular, and that it stays
    // allocated after the error.
    const std::size_t live = zorv::rt::liveDeviceAllocations();
    EXPECT_EQ(al::invert(z, out1, stream), ZORV_SINGULAR_MATRIX_ERROR);
    EXPECT_EQ(al::invert(d, out2, stream), ZORV_SINGULAR_MATRIX_ERROR);
    // Only the two destinations remain.
    EXPECT_EQ(zorv::rt::liveDeviceAllocations(), live + 2);
}

TEST_F(Matrices, InvertChecks) {
    // Constructor arguments are width, then height. An unsupported source type and a destination
    // whose type does not match the source give different statuses, and the shared dst must still
    // be empty after the refused calls, so these checks have to come before the destination is
    // created.
    ZorvImage none, rect(3, 2, ZORV_32FC1), rgb(3, 3, ZORV_32FC3), sq(3, 3, ZORV_32FC1), u8(3, 3, ZORV_8UC1),
        wrongType(3, 3, ZORV_16UC1), wrongSize(4, 3, ZORV_32FC1), dst;
    EXPECT_EQ(al::invert(none, dst, stream), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(al::invert(rect, dst, stream), ZORV_SIZE_ERROR);
    EXPECT_EQ(al::invert(rgb, dst, stream), ZORV_TYPE_NOT_SUPPORTED_ERROR);
    EXPECT_EQ(al::invert(u8, dst, stream), ZORV_TYPE_NOT_SUPPORTED_ERROR);
    EXPECT_EQ(al::invert(sq, wrongType, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(al::invert(sq, wrongSize, stream), ZORV_SIZE_ERROR);
    EXPECT_FALSE(dst.isInitialized());
}

struct InvertFault {
    // Used as the last part of the test's name, so it must be unique within the suite and hold
    // only letters, digits and underscores.
    const char* name;
    Fault kind;
    // How many events of this kind pass before one fails. With BlasCall, 0 makes the first call
    // fail and 1 the second.
    int skip;
    ZorvStatus expected;
};
// gtest finds this by argument-dependent lookup when it prints the parameter. The zero-based skip
// is shown as an ordinal, so a skip of 4 reads as #5.
void PrintTo(const InvertFault& c, std::ostream* os) { *os << c.name << " (" << zorvtest::faultName(c.kind) << " #" << c.skip + 1 << ") -> " << zorvtest::statusName(c.expected); }

class InvertFaults : public ::testing::TestWithParam<InvertFault> {
protected:
    void TearDown() override { zorv::rt::clearFaults(); }
};

// With the destination allocated: the packed copy, the pivots, INFO, the
// two pointer arrays; the copies: packing, A pointer, INFO, C pointer, INFO.
TEST_P(InvertFaults, EveryStepIsLookedAtAndEverythingReleased) {
    const InvertFault k = GetParam();
    const cv::Mat m = wellConditioned(5, 3);
    // The images and the stream are made before the fault is armed. Creating an image allocates,
    // and doing so later would use up skip counts meant for the steps inside invert; the
    // destination exists already for the same reason.
    ZorvImage a, inv(5, 5, ZORV_32FC1);
    fromMat(a, m);
    ZorvStream stream(true);
    const std::size_t live = zorv::rt::liveDeviceAllocations();
    zorv::rt::injectFault(k.kind, k.skip);
    EXPECT_EQ(al::invert(a, inv, stream), k.expected);
    // A false return is what the test takes as the fault having struck; the message is printed
    // when the call returns true.
    EXPECT_FALSE(zorv::rt::faultHit(k.kind)) << "the fault was not reached";
    // After a failed release the buffer concerned may still be counted, so the count is compared
    // only for the other kinds of fault.
    if (k.kind != Fault::Free) {
        EXPECT_EQ(zorv::rt::liveDeviceAllocations(), live);
    }
    // The same images and stream are used again without a fault, which shows that the failed run
    // left them in a usable state.
    zorv::rt::clearFaults();
    EXPECT_EQ(al::invert(a, inv, stream), ZORV_SUCCESS);
}

// The skip numbers follow the order of the steps inside invert, so adding, removing or moving an
// allocation, copy or release there means renumbering the rows here. Alloc 0 to 4 covers the five
// buffers, and Free 0 and 4 the first and last of five releases. The status expected for a copy
// changes with its direction.
INSTANTIATE_TEST_SUITE_P(
    Steps, InvertFaults,
    ::testing::Values(InvertFault{"handle", Fault::BlasCreate, 0, ZORV_INTERNAL_FUNCTION_CALL_ERROR},
                      InvertFault{"set_stream", Fault::BlasSetStream, 0, ZORV_INTERNAL_FUNCTION_CALL_ERROR},
                      InvertFault{"factorise", Fault::BlasCall, 0, ZORV_INTERNAL_FUNCTION_CALL_ERROR},
                      InvertFault{"invert", Fault::BlasCall, 1, ZORV_INTERNAL_FUNCTION_CALL_ERROR},
                      InvertFault{"alloc_packed", Fault::Alloc, 0, ZORV_MEM_ALLOC_ERR},
                      InvertFault{"alloc_pivots", Fault::Alloc, 1, ZORV_MEM_ALLOC_ERR},
                      InvertFault{"alloc_info", Fault::Alloc, 2, ZORV_MEM_ALLOC_ERR},
                      InvertFault{"alloc_a_array", Fault::Alloc, 3, ZORV_MEM_ALLOC_ERR},
                      InvertFault{"alloc_c_array", Fault::Alloc, 4, ZORV_MEM_ALLOC_ERR},
                      InvertFault{"copy_pack", Fault::Copy, 0, ZORV_MEMCPY_D2D_ERROR},
                      InvertFault{"copy_a_array", Fault::Copy, 1, ZORV_MEMCPY_H2D_ERROR},
                      InvertFault{"copy_info", Fault::Copy, 2, ZORV_MEMCPY_D2H_ERROR},
                      InvertFault{"copy_c_array", Fault::Copy, 3, ZORV_MEMCPY_H2D_ERROR},
                      InvertFault{"copy_info_again", Fault::Copy, 4, ZORV_MEMCPY_D2H_ERROR},
                      InvertFault{"free_first", Fault::Free, 0, ZORV_MEMFREE_ERR},
                      InvertFault{"free_packed", Fault::Free, 4, ZORV_MEMFREE_ERR}),
    [](const ::testing::TestParamInfo<InvertFault>& i) { return std::string(i.param.name); });

// ------------------------------------------------------------------ dot

TEST_F(Matrices, DotMatchesOpenCVPerChannel) {
    for (int ch : {1, 3}) {
        cv::Mat a(61, 97, CV_32FC(ch)), b(61, 97, CV_32FC(ch));
        cv::RNG rng(ch);
        rng.fill(a, cv::RNG::UNIFORM, -10.0, 10.0);
        rng.fill(b, cv::RNG::UNIFORM, -10.0, 10.0);
        ZorvImage za, zb;
        fromMat(za, a);
        fromMat(zb, b, 20);   // each source keeps its own pitch
        ASSERT_NE(za.pitch(), zb.pitch());
        // The value -7 marks entries that dot has not written. With one channel, r[1] to r[3] must
        // still hold it afterwards, and with three channels r[3] must.
        ZorvScalar r(-7.0, -7.0, -7.0, -7.0);
        ASSERT_EQ(al::dot(za, zb, r, stream), ZORV_SUCCESS);
        for (int c = 0; c < ch; ++c) {
            cv::Mat ca, cb;
            cv::extractChannel(a, ca, c);
            cv::extractChannel(b, cb, c);
            cv::Mat da, db;
            ca.convertTo(da, CV_64F);
            cb.convertTo(db, CV_64F);
            // Products of floats are exact in double; the sums differ only in
            // order: 6e3 terms of at most 100 give a bound near 1e-10.
            EXPECT_NEAR(r[c], da.dot(db), 1e-8) << "channel " << c;
        }
        for (int c = ch; c < 4; ++c) EXPECT_EQ(r[c], -7.0);
    }
}

TEST_F(Matrices, DotOfAThreeChannelImageWithItself) {
    // Twenty pixels of (1, 2, 0.5) give 20 * 1 = 20, 20 * 4 = 80 and 20 * 0.25 = 5. All terms and
    // partial sums are exact in binary, so the results are compared without a tolerance, and the
    // fourth entry keeps its 9.
    std::vector<float> v;
    for (int i = 0; i < 4 * 5; ++i) v.insert(v.end(), {1.f, 2.f, 0.5f});
    ZorvImage img(4, 5, ZORV_32FC3);
    zorvtest::put(img, v.data());
    ZorvScalar r(0.0, 0.0, 0.0, 9.0);
    ASSERT_EQ(al::dot(img, img, r, stream), ZORV_SUCCESS);
    EXPECT_EQ(r[0], 20.0);
    EXPECT_EQ(r[1], 80.0);
    EXPECT_EQ(r[2], 5.0);
    EXPECT_EQ(r[3], 9.0);
}

TEST_F(Matrices, DotChecks) {
    ZorvImage none, u8(4, 4, ZORV_8UC1), f(4, 4, ZORV_32FC1), tall(4, 5, ZORV_32FC1), f3(4, 4, ZORV_32FC3);
    ZorvScalar r;
    EXPECT_EQ(al::dot(none, f, r, stream), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(al::dot(f, none, r, stream), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(al::dot(u8, u8, r, stream), ZORV_TYPE_NOT_SUPPORTED_ERROR);
    // Sources that differ in size or channel count are both reported as an unsupported mode here,
    // unlike matMul, where shapes that do not fit give a size error.
    EXPECT_EQ(al::dot(f, tall, r, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(al::dot(f, f3, r, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
}

struct DotFault {
    const char* name;
    Fault kind;
    // Counts as in InvertFault: the number of events of this kind that succeed before the failing
    // one.
    int skip;
    ZorvStatus expected;
};
void PrintTo(const DotFault& c, std::ostream* os) { *os << c.name << " (" << zorvtest::faultName(c.kind) << " #" << c.skip + 1 << ") -> " << zorvtest::statusName(c.expected); }

class DotFaults : public ::testing::TestWithParam<DotFault> {
protected:
    void TearDown() override { zorv::rt::clearFaults(); }
};

TEST_P(DotFaults, FailuresLeaveTheResultAndReleaseTheBuffers) {
    const DotFault k = GetParam();
    // 36 pixels of value 2 multiplied with themselves sum to 36 * 4 = 144, the value expected when
    // only a release fails.
    std::vector<float> v(9 * 4, 2.f);
    ZorvImage img(9, 4, ZORV_32FC1);
    zorvtest::put(img, v.data());
    ZorvStream stream(true);
    ZorvScalar r(-7.0, -7.0, -7.0, -7.0);
    const std::size_t live = zorv::rt::liveDeviceAllocations();
    zorv::rt::injectFault(k.kind, k.skip);
    EXPECT_EQ(al::dot(img, img, r, stream), k.expected);
    EXPECT_FALSE(zorv::rt::faultHit(k.kind));
    // By the time the buffers are released the result has been copied back, so the caller gets
    // both the value and an error status. A failure before that point must leave r as it was and
    // no buffer allocated.
    if (k.expected == ZORV_MEMFREE_ERR) {
        EXPECT_EQ(r[0], 144.0);   // the value arrived before the release failed
    } else {
        EXPECT_EQ(r[0], -7.0);
        EXPECT_EQ(zorv::rt::liveDeviceAllocations(), live);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, DotFaults,
    ::testing::Values(DotFault{"query", Fault::BufferSize, 0, ZORV_INTERNAL_CALL_ERROR},
                      DotFault{"scratch", Fault::Alloc, 0, ZORV_MEM_ALLOC_ERR},
                      DotFault{"result", Fault::Alloc, 1, ZORV_MEM_ALLOC_ERR},
                      DotFault{"primitive", Fault::Primitive, 0, ZORV_INTERNAL_CALL_ERROR},
                      DotFault{"copy", Fault::Copy, 0, ZORV_MEMCPY_D2H_ERROR},
                      DotFault{"free_scratch", Fault::Free, 0, ZORV_MEMFREE_ERR},
                      DotFault{"free_result", Fault::Free, 1, ZORV_MEMFREE_ERR}),
    [](const ::testing::TestParamInfo<DotFault>& i) { return std::string(i.param.name); });

// ------------------------------------------------------------------ products

TEST_F(Matrices, MatMulMatchesGemm) {
    // The left matrix has m rows and n columns, the right one n rows and k columns, and the
    // product m rows and k columns. Width is the column count, so zc must be k wide and m high.
    struct Dims {
        int m, n, k;
    } dims[] = {{2, 3, 4}, {17, 5, 33}, {1, 1, 1}, {40, 23, 16}};
    for (const Dims& d : dims) {
        cv::Mat a(d.m, d.n, CV_32F), b(d.n, d.k, CV_32F);
        cv::RNG rng(d.m * 100 + d.k);
        rng.fill(a, cv::RNG::UNIFORM, -1.0, 1.0);
        rng.fill(b, cv::RNG::UNIFORM, -1.0, 1.0);
        ZorvImage za, zb, zc;
        fromMat(za, a, 12);
        fromMat(zb, b);
        ASSERT_EQ(al::matMul(za, zb, zc, stream), ZORV_SUCCESS);
        ASSERT_EQ(zc.width(), d.k);
        ASSERT_EQ(zc.height(), d.m);
        ASSERT_EQ(zc.type(), ZORV_32FC1);
        cv::Mat ref;
        // With a factor of 1, an empty third matrix and a factor of 0 for it, gemm reduces to the
        // plain product.
        cv::gemm(a, b, 1.0, cv::Mat(), 0.0, ref);
        // n float products of magnitude <= 1 summed in float: error below n * 2^-23.
        EXPECT_LT(maxAbsDiff(toMat(zc), ref), d.n * 1.2e-7) << d.m << "x" << d.n << "x" << d.k;
    }
}

TEST_F(Matrices, MatMulTransMatchesMulTransposed) {
    for (bool trans : {true, false}) {
        cv::Mat a(23, 9, CV_32F);
        cv::RNG rng(trans ? 1 : 2);
        rng.fill(a, cv::RNG::UNIFORM, -1.0, 1.0);
        ZorvImage za, zb;
        fromMat(za, a, 20);
        ASSERT_EQ(al::matMulTrans(za, zb, trans, stream), ZORV_SUCCESS);
        // With trans set the product is the transpose of a times a, with a side of 9, the column
        // count; otherwise it is a times its transpose, with a side of 23, the row count. An entry
        // sums 23 or 9 products, so a tolerance based on 23 covers both.
        const int side = trans ? 9 : 23;
        ASSERT_EQ(zb.width(), side);
        ASSERT_EQ(zb.height(), side);
        cv::Mat ref;
        cv::mulTransposed(a, ref, trans, cv::noArray(), 1.0, CV_32F);
        EXPECT_LT(maxAbsDiff(toMat(zb), ref), 23 * 1.2e-7) << "trans " << trans;
    }
}

TEST_F(Matrices, ProductShapesFromTheSmallCases) {
    // Given as width, height: a has 2 rows and 3 columns and b has 3 rows and 4 columns, so the
    // product is 4 wide and 2 high. b2 has only 2 rows against the 3 columns of a and is refused.
    // The pixels are not set because just the shapes are checked.
    ZorvImage a(3, 2, ZORV_32FC1), b(4, 3, ZORV_32FC1), b2(4, 2, ZORV_32FC1), c, t1, t2;
    EXPECT_EQ(al::matMul(a, b, c, stream), ZORV_SUCCESS);
    EXPECT_EQ(c.width(), 4);
    EXPECT_EQ(c.height(), 2);
    ZorvImage c2;
    EXPECT_EQ(al::matMul(a, b2, c2, stream), ZORV_SIZE_ERROR);
    EXPECT_FALSE(c2.isInitialized());
    EXPECT_EQ(al::matMulTrans(a, t1, true, stream), ZORV_SUCCESS);
    EXPECT_EQ(t1.width(), 3);
    EXPECT_EQ(t1.height(), 3);
    EXPECT_EQ(al::matMulTrans(a, t2, false, stream), ZORV_SUCCESS);
    EXPECT_EQ(t2.width(), 2);
    EXPECT_EQ(t2.height(), 2);
    // The images are locals and are destroyed before the fixture's stream, so the queued products
    // are waited for first.
    stream.sync();
}

TEST_F(Matrices, ProductChecks) {
    // wrong is 2 wide and 3 high, while both products of the 3 x 3 image need a 3 x 3 destination.
    // The refused calls that take out share it, so one check at the end shows that none of them
    // created it.
    ZorvImage none, a(3, 3, ZORV_32FC1), u8(3, 3, ZORV_8UC1), a16(3, 3, ZORV_16UC1), wrong(2, 3, ZORV_32FC1),
        wrongType(3, 3, ZORV_8UC1), out;
    EXPECT_EQ(al::matMul(none, a, out, stream), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(al::matMul(a, none, out, stream), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(al::matMul(u8, u8, out, stream), ZORV_TYPE_NOT_SUPPORTED_ERROR);
    EXPECT_EQ(al::matMul(a, a16, out, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(al::matMul(a, a, wrong, stream), ZORV_SIZE_ERROR);
    EXPECT_EQ(al::matMul(a, a, wrongType, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_EQ(al::matMulTrans(none, out, true, stream), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(al::matMulTrans(u8, out, true, stream), ZORV_TYPE_NOT_SUPPORTED_ERROR);
    EXPECT_EQ(al::matMulTrans(a, wrong, true, stream), ZORV_SIZE_ERROR);
    EXPECT_EQ(al::matMulTrans(a, wrongType, false, stream), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_FALSE(out.isInitialized());
}

// A product written over one of its own sources would read overwritten
// elements: refused.
TEST_F(Matrices, ProductsIntoTheirOwnSourcesAreRefused) {
    // Both images start with the same values but are separate images, so the refusals concern the
    // destination being one of the sources, not equal contents. The two final comparisons show
    // that nothing was written before the refusal.
    const cv::Mat m = wellConditioned(4, 8);
    ZorvImage a, b;
    fromMat(a, m);
    fromMat(b, m);
    EXPECT_EQ(al::matMul(a, b, a, stream), ZORV_INPLACE_OP_NOT_SUPPORTED);
    EXPECT_EQ(al::matMul(a, b, b, stream), ZORV_INPLACE_OP_NOT_SUPPORTED);
    EXPECT_EQ(al::matMulTrans(a, a, true, stream), ZORV_INPLACE_OP_NOT_SUPPORTED);
    EXPECT_EQ(maxAbsDiff(toMat(a), m), 0.0);
    EXPECT_EQ(maxAbsDiff(toMat(b), m), 0.0);
}

}  // namespace
