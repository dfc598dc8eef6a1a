// generateRandomImage and the generator behind it: range, determinism and
// mean, not particular values.
#include <cmath>

#include "deTest.h"
#include "rand/zorvRand.h"
#include "zorvInternals.h"

namespace {

// Checks the random image filler by its statistics, because no particular sample values are
// promised. Samples must lie in (0, 1], have the mean and variance of a uniform distribution, show
// no link between neighbours, and come out the same on a repeated call. Further tests cover row
// padding, refused depths and injected failures, after which the image must hold its old content.
// The last test drives the generator underneath directly: one generator continues its sequence
// from request to request, whereas each call that fills an image starts the sequence afresh.
TEST(RandomImage, RangeMeanAndDeterminism) {
    const int w = 97, h = 61;
    for (ZorvType t : {ZORV_32FC1, ZORV_32FC3, ZORV_32FC4}) {
        SCOPED_TRACE(t);
        ZorvImage a(w, h, t), b(w, h, t);
        ZorvStream stream(true);
        ASSERT_EQ(ZORV_SUCCESS, zorv::dataExchange::generateRandomImage(a, stream));
        ASSERT_EQ(ZORV_SUCCESS, zorv::dataExchange::generateRandomImage(b, stream));
        stream.sync();
        const auto va = zorvtest::get<float>(a), vb = zorvtest::get<float>(b);
        EXPECT_EQ(va, vb);
        double sum = 0, sq = 0;
        // Both start outside the valid range, so the first sample replaces them.
        float lo = 2.f, hi = -1.f;
        for (float v : va) {
            sum += v;
            sq += static_cast<double>(v) * v;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        // With one channel n is 97 * 61 = 5917, and the tolerance on the mean is 5 * sqrt(1 / 12 /
        // 5917), about 0.019.
        const double n = static_cast<double>(va.size());
        EXPECT_GT(lo, 0.f);
        EXPECT_LE(hi, 1.f);
        // Uniform on (0, 1]: mean 1/2, variance 1/12.  Five standard errors.
        EXPECT_NEAR(0.5, sum / n, 5 * std::sqrt(1.0 / 12 / n));
        EXPECT_NEAR(1.0 / 12, sq / n - (sum / n) * (sum / n), 0.01);
        // Neighbouring samples are not correlated.
        double cross = 0;
        // The product of two independent centred samples has a standard deviation of 1/12, so the
        // average of about n of them has (1/12) / sqrt(n). The limit below is five times that.
        for (std::size_t i = 1; i < va.size(); ++i) cross += (va[i] - 0.5) * (va[i - 1] - 0.5);
        EXPECT_NEAR(0.0, cross / (n - 1), 5 * (1.0 / 12) / std::sqrt(n));
    }
}

TEST(RandomImage, PaddedPitchKeepsPadding) {
    ZorvImage img;
    ASSERT_EQ(ZORV_SUCCESS, img.create(17, 3, 17 * 4 + 12, 32, 1));
    std::vector<std::uint8_t> pattern(static_cast<std::size_t>(img.pitch()) * 3, 0x5A);
    // The pattern fills whole pitches, padding included. A row has 68 bytes of samples and a pitch
    // of 80, so bytes 68 to 79 must still read 0x5A afterwards.
    ASSERT_EQ(ZORV_SUCCESS, img.upload(pattern.data()));
    ZorvStream stream;
    ASSERT_EQ(ZORV_SUCCESS, zorv::dataExchange::generateRandomImage(img, stream));
    const auto raw = detest::downloadRaw(img);
    for (int y = 0; y < 3; ++y)
        for (int b = 17 * 4; b < img.pitch(); ++b) EXPECT_EQ(0x5A, raw[static_cast<std::size_t>(y) * img.pitch() + b]);
    const auto v = zorvtest::get<float>(img);
    for (float x : v) EXPECT_TRUE(x > 0.f && x <= 1.f);
}

TEST(RandomImage, Refusals) {
    ZorvStream stream;
    // s32 has 32-bit samples just as float images do, so a check on the sample size alone would
    // let it through.
    ZorvImage empty, g8(8, 8, ZORV_8UC1), s32(8, 8, ZORV_32SC1), d64(8, 8, ZORV_64FC1);
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, zorv::dataExchange::generateRandomImage(empty, stream));
    EXPECT_EQ(ZORV_DEPTH_NOT_SUPPORTED_ERROR, zorv::dataExchange::generateRandomImage(g8, stream));
    EXPECT_EQ(ZORV_DEPTH_NOT_SUPPORTED_ERROR, zorv::dataExchange::generateRandomImage(s32, stream));
    EXPECT_EQ(ZORV_DEPTH_NOT_SUPPORTED_ERROR, zorv::dataExchange::generateRandomImage(d64, stream));
}

// A buffer or generator that fails leaves the image as it was, queues
// nothing and leaks nothing.
TEST(RandomImage, FailuresLeaveTheImageUntouched) {
    struct F {
        zorv::rt::Fault kind;
        ZorvStatus want;
    };
    for (const F f : {F{zorv::rt::Fault::Alloc, ZORV_MEM_ALLOC_ERR}, F{zorv::rt::Fault::RandCreate, ZORV_INTERNAL_CALL_ERROR},
                      F{zorv::rt::Fault::RandGenerate, ZORV_INTERNAL_CALL_ERROR},
                      F{zorv::rt::Fault::Copy, ZORV_MEMCPY_D2D_ERROR}}) {
        SCOPED_TRACE(static_cast<int>(f.kind));
        ZorvImage img(16, 9, ZORV_32FC1);
        ZorvStream stream;
        ASSERT_EQ(ZORV_SUCCESS, img.set(0.25, stream));
        // Counted after the image has its memory, so a difference at the end can only be something
        // the failed call did not release.
        const std::size_t allocs = zorv::rt::liveDeviceAllocations();
        zorv::rt::injectFault(f.kind);
        EXPECT_EQ(f.want, zorv::dataExchange::generateRandomImage(img, stream));
        // Cleared before the image is read back, so that the Copy fault cannot affect the reading.
        zorv::rt::clearFaults();
        EXPECT_EQ(allocs, zorv::rt::liveDeviceAllocations());
        EXPECT_EQ(std::vector<float>(16 * 9, 0.25f), zorvtest::get<float>(img));
    }
}

TEST(Generator, SuccessiveRequestsContinueTheSequence) {
    using namespace zorv::rng;
    ZorvDeviceBuffer buf;
    ASSERT_TRUE(buf.alloc(2 * 1001 * sizeof(float)));
    Generator g = nullptr;
    ASSERT_EQ(Status::Success, createGenerator(&g, RngType::PseudoDefault));
    ASSERT_EQ(Status::Success, setStream(g, nullptr));
    ASSERT_EQ(Status::Success, generateUniform(g, buf.as<float>(), 1001));
    // The second request fills the second half of the buffer from the same generator.
    ASSERT_EQ(Status::Success, generateUniform(g, buf.as<float>() + 1001, 1001));
    ASSERT_EQ(Status::Success, destroyGenerator(g));
    std::vector<float> v(2 * 1001);
    ASSERT_EQ(zorv::rt::Error::Success,
              zorv::rt::memcpy(v.data(), buf.get(), v.size() * sizeof(float), zorv::rt::CopyKind::DeviceToHost));
    int same = 0;
    for (int i = 0; i < 1001; ++i) same += v[i] == v[1001 + i];
    // A sequence that restarted would give 1001 equal pairs. A few are allowed because separate
    // samples can be equal by chance.
    EXPECT_LT(same, 5);
    EXPECT_EQ(Status::NotInitialized, setStream(nullptr, nullptr));
    EXPECT_EQ(Status::TypeError, createGenerator(&g, static_cast<RngType>(7)));
}

}  // namespace
