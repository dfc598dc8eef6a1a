// The forward 2-D Fourier transform: against OpenCV's double-precision DFT,
// closed forms (constant images, single impulses), argument checks, failures
// of the work buffer and of the transform stand-in, and the stand-in itself.
#include <complex>

#include <opencv2/core.hpp>

#include "fft/zorvFft.h"
#include "transformsTest.h"

using trtest::it::fft2;
using zorv::rt::Fault;

namespace {

// Sum of the prime factors of n: the length of the sums a mixed-radix
// transform of length n forms for every output (a radix-p stage adds p
// terms).  Rounding each term's product and sum costs about one unit of
// float rounding, so this bounds the relative error a pass can add.
int radixCost(int n) {
    int s = 0;
    for (int p = 2; n > 1; ++p)
        while (n % p == 0) {
            s += p;
            n /= p;
        }
    return s;
}

// The spectrum read back as (re, im) pairs, row-major.
std::vector<std::complex<double>> spectrum(const ZorvImage& img) {
    const std::vector<float> v = zorvtest::get<float>(img);
    std::vector<std::complex<double>> out(v.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = {v[2 * i], v[2 * i + 1]};
    return out;
}

struct FftCase {
    int w, h;
    int srcExtra, dstExtra;   // explicit pitch padding (bytes), 0 for the library's own
};

void PrintTo(const FftCase& c, std::ostream* os) {
    *os << c.w << "x" << c.h << " padding " << c.srcExtra << "," << c.dstExtra;
}

class Fft2Reference : public ::testing::TestWithParam<FftCase> {};

// F(u, v) = sum f(x, y) exp(-2 pi i (u x / W + v y / H)) at column u, row v:
// OpenCV's forward DFT has the same sign, layout and scale.  The double
// reference is exact to about 1e-16, so the difference is our float error:
// a row pass and a column pass, each adding at most eps * radixCost of
// relative error in the L2 norm (the passes are orthogonal up to scale, so
// relative errors add).
TEST_P(Fft2Reference, MatchesDoublePrecisionDft) {
    const FftCase c = GetParam();
    ZorvImage src, dst;
    trtest::makeImage(src, c.w, c.h, ZORV_8UC1, c.srcExtra);
    if (c.dstExtra > 0) trtest::makeImage(dst, c.w, c.h, ZORV_32FC2, c.dstExtra);
    const std::vector<Zorv8u> px = trtest::randomBytes(static_cast<std::size_t>(c.w) * c.h, 7 + c.w * 31 + c.h);
    zorvtest::put(src, px.data());
    ZorvStream stream(true);
    ASSERT_EQ(fft2(src, dst, stream), ZORV_SUCCESS);
    EXPECT_EQ(zorv::rt::cpu::pendingWork(), 0u) << "fft2 returns with its transform done";
    ASSERT_EQ(dst.type(), ZORV_32FC2);
    ASSERT_EQ(dst.width(), c.w);
    ASSERT_EQ(dst.height(), c.h);
    if (c.dstExtra > 0) {
        EXPECT_TRUE(trtest::paddingIntact(dst));
    }

    cv::Mat f(c.h, c.w, CV_64F), ref;
    for (int i = 0; i < c.w * c.h; ++i) f.at<double>(i / c.w, i % c.w) = px[i];
    cv::dft(f, ref, cv::DFT_COMPLEX_OUTPUT);
    const std::vector<std::complex<double>> got = spectrum(dst);
    double err2 = 0, norm2 = 0, maxErr = 0;
    for (int v = 0; v < c.h; ++v)
        for (int u = 0; u < c.w; ++u) {
            const cv::Vec2d r = ref.at<cv::Vec2d>(v, u);
            const double e = std::abs(got[static_cast<std::size_t>(v) * c.w + u] - std::complex<double>(r[0], r[1]));
            err2 += e * e;
            norm2 += r[0] * r[0] + r[1] * r[1];
            maxErr = std::max(maxErr, e);
        }
    const double bound = trtest::kEps * (radixCost(c.w) + radixCost(c.h) + 1);
    EXPECT_LE(std::sqrt(err2 / norm2), bound);
    EXPECT_LE(maxErr, bound * std::sqrt(norm2));
}

INSTANTIATE_TEST_SUITE_P(Sizes, Fft2Reference,
                         ::testing::Values(FftCase{17, 3, 0, 0}, FftCase{97, 61, 0, 0}, FftCase{64, 48, 0, 0},
                                           FftCase{97, 61, 13, 24}, FftCase{1, 1, 0, 0}, FftCase{1, 7, 0, 0},
                                           FftCase{7, 1, 5, 0}, FftCase{320, 240, 0, 8}),
                         [](const ::testing::TestParamInfo<FftCase>& i) {
                             return std::to_string(i.param.w) + "x" + std::to_string(i.param.h) +
                                    (i.param.srcExtra || i.param.dstExtra ? "_pitched" : "");
                         });

// A constant c gives (c W H, 0) at (0, 0) and 0 elsewhere.  c W H < 2^24 and
// the zero frequency only multiplies by exact unit twiddles, so it is exact;
// the other bins cancel to within the float error of the whole transform.
TEST(Fft2, ConstantImageHasOnlyTheZeroFrequency) {
    const int w = 97, h = 61;
    const Zorv8u c = 201;
    ZorvImage src, dst;
    trtest::makeImage(src, w, h, ZORV_8UC1, 0, c);
    ASSERT_EQ(fft2(src, dst, ZorvStream()), ZORV_SUCCESS);
    const std::vector<std::complex<double>> F = spectrum(dst);
    EXPECT_EQ(F[0].real(), 201.0 * w * h);
    EXPECT_EQ(F[0].imag(), 0.0);
    const double tol = trtest::kEps * (radixCost(w) + radixCost(h)) * 201.0 * w * h;
    for (std::size_t i = 1; i < F.size(); ++i) ASSERT_LE(std::abs(F[i]), tol) << "bin " << i;
}

// A single sample a at (x0, y0): F(u, v) = a exp(-2 pi i (u x0 / W + v y0 / H)),
// magnitude a everywhere.  Width and height differ, so a transposed layout
// or a flipped sign shows.
TEST(Fft2, ImpulseGivesItsPhaseRamp) {
    const int w = 12, h = 5, x0 = 3, y0 = 2;
    const double a = 10.0;
    ZorvImage src, dst;
    trtest::makeImage(src, w, h, ZORV_8UC1, 0, 0);
    std::vector<Zorv8u> px(static_cast<std::size_t>(w) * h, 0);
    px[static_cast<std::size_t>(y0) * w + x0] = static_cast<Zorv8u>(a);
    zorvtest::put(src, px.data());
    ASSERT_EQ(fft2(src, dst, ZorvStream()), ZORV_SUCCESS);
    const std::vector<std::complex<double>> F = spectrum(dst);
    const double pi = 3.14159265358979323846;
    for (int v = 0; v < h; ++v)
        for (int u = 0; u < w; ++u) {
            const std::complex<double> want = a * std::exp(std::complex<double>(0, -2 * pi * (double(u) * x0 / w + double(v) * y0 / h)));
            EXPECT_NEAR(std::abs(F[v * w + u] - want), 0.0, 8 * trtest::kEps * a) << u << "," << v;
        }
}

// ---------------------------------------------------------------- arguments

TEST(Fft2, ArgumentChecksInOrder) {
    ZorvImage empty, dst;
    EXPECT_EQ(fft2(empty, dst, ZorvStream()), ZORV_NOT_SUPPORTED_MODE_ERROR);
    EXPECT_FALSE(dst.isInitialized());

    ZorvImage rgb(8, 4, ZORV_8UC3);
    EXPECT_EQ(fft2(rgb, dst, ZorvStream()), ZORV_CHANNEL_NOT_SUPPORTED_ERROR);
    EXPECT_FALSE(dst.isInitialized());

    // The depth of the source is looked at after the destination is made.
    ZorvImage wide(8, 4, ZORV_16UC1);
    EXPECT_EQ(fft2(wide, dst, ZorvStream()), ZORV_DEPTH_NOT_SUPPORTED_ERROR);
    EXPECT_EQ(dst.type(), ZORV_32FC2);
    EXPECT_EQ(dst.width(), 8);
    EXPECT_EQ(dst.height(), 4);

    ZorvImage src(8, 4, ZORV_8UC1);
    struct {
        int w, h;
        ZorvType t;
        ZorvStatus want;
    } cases[] = {
        {9, 4, ZORV_32FC2, ZORV_NOT_SUPPORTED_MODE_ERROR},   {8, 3, ZORV_32FC2, ZORV_NOT_SUPPORTED_MODE_ERROR},
        {8, 4, ZORV_32FC1, ZORV_CHANNEL_NOT_SUPPORTED_ERROR}, {8, 4, ZORV_16UC2, ZORV_DEPTH_NOT_SUPPORTED_ERROR},
        {8, 4, ZORV_32SC2, ZORV_DEPTH_NOT_SUPPORTED_ERROR},   {9, 4, ZORV_8UC1, ZORV_NOT_SUPPORTED_MODE_ERROR},
    };
    for (const auto& k : cases) {
        ZorvImage d(k.w, k.h, k.t);
        EXPECT_EQ(fft2(src, d, ZorvStream()), k.want) << k.w << "x" << k.h << " type " << k.t;
    }
    ZorvImage signedSrc(8, 4, ZORV_8SC1);
    ZorvImage d2;
    EXPECT_EQ(fft2(signedSrc, d2, ZorvStream()), ZORV_DEPTH_NOT_SUPPORTED_ERROR);
}

TEST(Fft2, LowerLevelRefusesBadArguments) {
    ZorvImage src(8, 4, ZORV_8UC1), dst(8, 4, ZORV_32FC2);
    Zorv8u* s = src.ptr<Zorv8u>();
    Zorv32f* d = dst.ptr<Zorv32f>();
    EXPECT_EQ(zorv_fft2_8u32f_c1(nullptr, d, 8, 4, src.pitch(), dst.pitch(), nullptr), ZORV_NULL_POINTER_ERROR);
    EXPECT_EQ(zorv_fft2_8u32f_c1(s, d, 0, 4, src.pitch(), dst.pitch(), nullptr), ZORV_INVALID_ARG_ERROR);
    EXPECT_EQ(zorv_fft2_8u32f_c1(s, d, 8, 4, 7, dst.pitch(), nullptr), ZORV_INVALID_ARG_ERROR);
    EXPECT_EQ(zorv_fft2_8u32f_c1(s, d, 8, 4, src.pitch(), 63, nullptr), ZORV_INVALID_ARG_ERROR);
    EXPECT_EQ(zorv_fft2_8u32f_c1(s, d, 8, 4, src.pitch(), 66, nullptr), ZORV_INVALID_ARG_ERROR);
}

// ---------------------------------------------------------------- failures

struct FftFault {
    const char* name;
    Fault kind;
    int skip;
    ZorvStatus want;
    bool written;   // whether the destination receives the spectrum
};

void PrintTo(const FftFault& f, std::ostream* os) { *os << f.name; }

// The CPU backend transforms the samples straight into the destination,
// without the work buffer; these faults reach the buffer and the transform
// of the generic path, which the device runs, so the cases run that.
class Fft2Faults : public ::testing::TestWithParam<FftFault> {
protected:
    void SetUp() override { zorv::rt::cpu::setSpecialisedKernels(false); }
    void TearDown() override {
        zorv::rt::cpu::setSpecialisedKernels(true);
        zorv::rt::clearFaults();
    }
};

// A plan that cannot be made or run is reported, and the destination keeps
// what it held; every temporary is released on every path.
TEST_P(Fft2Faults, ReportsAndCleansUp) {
    const FftFault k = GetParam();
    ZorvImage src, dst;
    trtest::makeImage(src, 17, 3, ZORV_8UC1, 0, 9);
    trtest::makeImage(dst, 17, 3, ZORV_32FC2);
    const std::size_t live = zorv::rt::liveDeviceAllocations();
    zorv::rt::injectFault(k.kind, k.skip);
    ZorvStream stream(true);
    EXPECT_EQ(fft2(src, dst, stream), k.want);
    EXPECT_FALSE(zorv::rt::faultHit(k.kind)) << "the fault was not reached";
    stream.sync();
    const std::vector<float> v = zorvtest::get<float>(dst);
    if (k.written) {
        EXPECT_EQ(v[0], 9.0f * 17 * 3);
    } else {
        for (float x : v) ASSERT_TRUE(trtest::isMarker(x, trtest::kPad));
    }
    if (k.kind != Fault::Free) {
        EXPECT_EQ(zorv::rt::liveDeviceAllocations(), live);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Fft2Faults,
                         ::testing::Values(FftFault{"WorkBuffer", Fault::Alloc, 0, ZORV_MEM_ALLOC_ERR, false},
                                           FftFault{"Plan", Fault::FftPlan, 0, ZORV_INTERNAL_CALL_ERROR, false},
                                           FftFault{"Exec", Fault::FftExec, 0, ZORV_INTERNAL_CALL_ERROR, false},
                                           // the transform's scratch, taken when it is queued
                                           FftFault{"Scratch", Fault::Alloc, 1, ZORV_INTERNAL_CALL_ERROR, false},
                                           FftFault{"Free", Fault::Free, 0, ZORV_MEMFREE_ERR, true}),
                         [](const ::testing::TestParamInfo<FftFault>& i) { return std::string(i.param.name); });

TEST(Fft2, FailedCreationOfTheDestinationIsReported) {
    ZorvImage src(8, 4, ZORV_8UC1), dst;
    zorv::rt::injectFault(Fault::Alloc);
    EXPECT_EQ(fft2(src, dst, ZorvStream()), ZORV_MEM_ALLOC_ERR);
    EXPECT_FALSE(dst.isInitialized());
    zorv::rt::clearFaults();
}

// A grid the device refuses (more than 65535 rows of blocks) is reported and
// writes nothing.
TEST(Fft2, RefusedLaunchIsReported) {
    const int h = 65536 * 16 + 1;
    ZorvImage src(1, h, ZORV_8UC1), dst;
    trtest::makeImage(dst, 1, h, ZORV_32FC2);
    const std::size_t live = zorv::rt::liveDeviceAllocations();
    EXPECT_EQ(fft2(src, dst, ZorvStream()), ZORV_CUDA_KERNEL_EXECUTION_ERROR);
    EXPECT_EQ(zorv::rt::liveDeviceAllocations(), live);
    const std::vector<float> v = zorvtest::get<float>(dst);
    EXPECT_TRUE(trtest::isMarker(v[0], trtest::kPad));
}

// ---------------------------------------------------------------- the stand-in

namespace zf = zorv::fft;

std::vector<zf::Complex> randomComplex(std::size_t n, unsigned seed) {
    const std::vector<float> r = zorvtest::randomSamples<float>(2 * n, -100.0, 100.0, seed);
    std::vector<zf::Complex> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = {r[2 * i], r[2 * i + 1]};
    return v;
}

TEST(FftStandIn, RefusesBadArguments) {
    zf::Plan p = nullptr;
    EXPECT_EQ(zf::plan2d(nullptr, 4, 4, zf::Type::C2C), zf::Status::InvalidValue);
    EXPECT_EQ(zf::plan2d(&p, 0, 4, zf::Type::C2C), zf::Status::InvalidSize);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(zf::plan2d(&p, 4, -1, zf::Type::C2C), zf::Status::InvalidSize);
    EXPECT_EQ(zf::plan2d(&p, 4, 4, static_cast<zf::Type>(0x2a)), zf::Status::InvalidType);
    EXPECT_EQ(zf::setStream(nullptr, nullptr), zf::Status::InvalidPlan);
    EXPECT_EQ(zf::execC2C(nullptr, nullptr, nullptr, zf::Direction::Forward), zf::Status::InvalidPlan);
    EXPECT_EQ(zf::destroy(nullptr), zf::Status::InvalidPlan);
    ASSERT_EQ(zf::plan2d(&p, 4, 4, zf::Type::C2C), zf::Status::Success);
    EXPECT_EQ(zf::execC2C(p, nullptr, nullptr, zf::Direction::Forward), zf::Status::InvalidValue);
    zf::Complex* buf = nullptr;
    ASSERT_EQ(zorv::rt::malloc(reinterpret_cast<void**>(&buf), 16 * sizeof(zf::Complex)), zorv::rt::Error::Success);
    EXPECT_EQ(zf::execC2C(p, buf, buf, static_cast<zf::Direction>(0)), zf::Status::InvalidValue);
    // A stream that no longer exists refuses the execution.
    zorv::rt::Stream gone = nullptr;
    ASSERT_EQ(zorv::rt::streamCreate(&gone), zorv::rt::Error::Success);
    ASSERT_EQ(zorv::rt::streamDestroy(gone), zorv::rt::Error::Success);
    ASSERT_EQ(zf::setStream(p, gone), zf::Status::Success);
    EXPECT_EQ(zf::execC2C(p, buf, buf, zf::Direction::Forward), zf::Status::ExecFailed);
    (void)zorv::rt::getLastError();
    EXPECT_EQ(zf::destroy(p), zf::Status::Success);
    EXPECT_EQ(zorv::rt::free(buf), zorv::rt::Error::Success);
}

// The inverse is unnormalised: inverse(forward(x)) = nx ny x.  Out of place,
// the input is left as it was.  Each value's round trip passes through four
// transforms' worth of rounding, bounded as in the reference test.
TEST(FftStandIn, InverseOfForwardScalesBySize) {
    const int nx = 61, ny = 24;
    const std::size_t n = static_cast<std::size_t>(nx) * ny;
    const std::vector<zf::Complex> x = randomComplex(n, 5);
    zf::Complex *a = nullptr, *b = nullptr;
    ASSERT_EQ(zorv::rt::malloc(reinterpret_cast<void**>(&a), n * sizeof(zf::Complex)), zorv::rt::Error::Success);
    ASSERT_EQ(zorv::rt::malloc(reinterpret_cast<void**>(&b), n * sizeof(zf::Complex)), zorv::rt::Error::Success);
    ASSERT_EQ(zorv::rt::memcpy(a, x.data(), n * sizeof(zf::Complex), zorv::rt::CopyKind::HostToDevice),
              zorv::rt::Error::Success);
    zf::Plan p = nullptr;
    ASSERT_EQ(zf::plan2d(&p, nx, ny, zf::Type::C2C), zf::Status::Success);
    ASSERT_EQ(zf::execC2C(p, a, b, zf::Direction::Forward), zf::Status::Success);
    ASSERT_EQ(zf::execC2C(p, b, b, zf::Direction::Inverse), zf::Status::Success);
    ASSERT_EQ(zf::destroy(p), zf::Status::Success);
    std::vector<zf::Complex> back(n), in(n);
    ASSERT_EQ(zorv::rt::memcpy(back.data(), b, n * sizeof(zf::Complex), zorv::rt::CopyKind::DeviceToHost),
              zorv::rt::Error::Success);
    ASSERT_EQ(zorv::rt::memcpy(in.data(), a, n * sizeof(zf::Complex), zorv::rt::CopyKind::DeviceToHost),
              zorv::rt::Error::Success);
    double err2 = 0, norm2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(in[i].x, x[i].x);
        ASSERT_EQ(in[i].y, x[i].y);
        const double ex = back[i].x / double(n) - x[i].x, ey = back[i].y / double(n) - x[i].y;
        err2 += ex * ex + ey * ey;
        norm2 += double(x[i].x) * x[i].x + double(x[i].y) * x[i].y;
    }
    EXPECT_LE(std::sqrt(err2 / norm2), 2 * trtest::kEps * (radixCost(nx) + radixCost(ny) + 1));
    EXPECT_EQ(zorv::rt::free(a), zorv::rt::Error::Success);
    EXPECT_EQ(zorv::rt::free(b), zorv::rt::Error::Success);
}

// The execution is queued on the plan's stream; destroying the plan before
// the stream runs leaves the queued transform intact.
TEST(FftStandIn, RunsInStreamOrderAfterThePlanIsGone) {
    const int nx = 3, ny = 5;
    const std::size_t n = nx * ny;
    std::vector<zf::Complex> ones(n, zf::Complex{1.0f, 0.0f});
    zf::Complex* a = nullptr;
    ASSERT_EQ(zorv::rt::malloc(reinterpret_cast<void**>(&a), n * sizeof(zf::Complex)), zorv::rt::Error::Success);
    zorv::rt::Stream s = nullptr;
    ASSERT_EQ(zorv::rt::streamCreate(&s), zorv::rt::Error::Success);
    ASSERT_EQ(zorv::rt::memcpyAsync(a, ones.data(), n * sizeof(zf::Complex), zorv::rt::CopyKind::HostToDevice, s),
              zorv::rt::Error::Success);
    zf::Plan p = nullptr;
    ASSERT_EQ(zf::plan2d(&p, nx, ny, zf::Type::C2C), zf::Status::Success);
    ASSERT_EQ(zf::setStream(p, s), zf::Status::Success);
    ASSERT_EQ(zf::execC2C(p, a, a, zf::Direction::Forward), zf::Status::Success);
    ASSERT_EQ(zf::destroy(p), zf::Status::Success);
    EXPECT_GT(zorv::rt::cpu::pendingWork(), 0u) << "the transform ran before a synchronisation point";
    ASSERT_EQ(zorv::rt::streamSynchronize(s), zorv::rt::Error::Success);
    std::vector<zf::Complex> out(n);
    ASSERT_EQ(zorv::rt::memcpy(out.data(), a, n * sizeof(zf::Complex), zorv::rt::CopyKind::DeviceToHost),
              zorv::rt::Error::Success);
    EXPECT_EQ(out[0].x, float(n));
    for (std::size_t i = 1; i < n; ++i) EXPECT_LE(std::hypot(out[i].x, out[i].y), 16 * trtest::kEps * n);
    EXPECT_EQ(zorv::rt::streamDestroy(s), zorv::rt::Error::Success);
    EXPECT_EQ(zorv::rt::free(a), zorv::rt::Error::Success);
}

}  // namespace
