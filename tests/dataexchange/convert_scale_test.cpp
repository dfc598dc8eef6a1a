// convertScale: every supported pair against a closed-form reference and
// against OpenCV's convertTo, which rounds where we truncate; the CPU rows
// of 8-bit to float conversions against the generic kernel.
#include <cmath>
#include <limits>

#include <opencv2/imgproc.hpp>

#include <ostream>

#include "deTest.h"
#include "identical/identical.h"

namespace {

// The tests create their images from the depths and channels alone, with 32 meaning float. The two
// types serve only for printing, so they must be kept in step with the depths by hand.
struct Pair {
    ZorvType src, dst;
    int srcDepth, dstDepth, channels;   // depth arguments
    float scale, offset;
};

int cvDepthOf(int depthArg) { return depthArg == 8 ? CV_8U : depthArg == 16 ? CV_16U : CV_32F; }

void PrintTo(const Pair& p, std::ostream* os) {
    *os << "type" << p.src << "_to_type" << p.dst << "_scale" << p.scale << "_offset" << p.offset;
}

class ConvertPairs : public ::testing::TestWithParam<Pair> {};

// Our rule per sample: v = float(s) * scale + offset in single precision;
// integer destinations clamp to the type's range and truncate, float ones
// keep v.
double expected(double s, const Pair& p) {
    // 8-bit and 16-bit samples are exact in float, and float samples come back unchanged from
    // their trip through double, so the cast loses nothing.
    const float v = static_cast<float>(s) * p.scale + p.offset;
    if (p.dstDepth == 32) return v;
    const float hi = p.dstDepth == 8 ? 255.f : 65535.f;
    // The clamp comes before the truncation. With scale 1.7 and offset -20, a sample of 101 gives
    // 151.7 and becomes 151, a sample of 5 gives -11.5 and becomes 0, and 255 gives 413.5 and
    // becomes 255.
    return std::trunc(v < 0.f ? 0.f : (v > hi ? hi : v));
}

TEST_P(ConvertPairs, MatchesFormulaAndOpenCV) {
    const Pair p = GetParam();
    const int w = 97, h = 61;
    // OpenCV's uniform fill excludes the upper bound for integers, so 256 and 65536 let the
    // largest sample value occur. For floats, 70000 and the -500 below push some results past both
    // ends of the integer ranges.
    const double hiIn = p.srcDepth == 8 ? 256 : p.srcDepth == 16 ? 65536 : 70000;
    const double loIn = p.srcDepth == 32 ? -500 : 0;
    cv::Mat in = detest::randomMat(w, h, CV_MAKETYPE(cvDepthOf(p.srcDepth), p.channels), 7, loIn, hiIn);
    for (int extra : {0, 40}) {
        SCOPED_TRACE(extra);
        ZorvImage src, dst;
        // The source gets 40 spare bytes per row and the destination 12, so a kernel that used one
        // pitch for both images would be caught.
        detest::fromMat(in, src, p.srcDepth, extra);
        if (extra)   // the destination with a pitch of its own, unlike the source's
            ASSERT_EQ(ZORV_SUCCESS, dst.create(w, h, w * p.channels * (p.dstDepth / 8) + 12, p.dstDepth, p.channels));
        else
            ASSERT_EQ(ZORV_SUCCESS, dst.create(w, h, p.dstDepth, p.channels));
        ZorvStream stream(true);
        ASSERT_EQ(ZORV_SUCCESS, zorv::dataExchange::convertScale(src, dst, p.scale, p.offset, stream));
        stream.sync();
        cv::Mat out = detest::toMat(dst);

        cv::Mat inD, outD;
        // Reshaping to one channel turns each channel into a column of its own, so the loop below
        // visits every sample. Double holds all the sample types exactly.
        in.reshape(1).convertTo(inD, CV_64F);
        out.reshape(1).convertTo(outD, CV_64F);
        int mismatches = 0;
        // The comparison is exact even for float destinations, so the kernel must do the same
        // single-precision steps as expected().
        for (int y = 0; y < inD.rows; ++y)
            for (int x = 0; x < inD.cols; ++x)
                mismatches += expected(inD.at<double>(y, x), p) != outD.at<double>(y, x);
        EXPECT_EQ(0, mismatches);

        // OpenCV rounds to nearest where we truncate: for integer outputs
        // ours is cv's or one below; float outputs agree to rounding.
        cv::Mat ref;
        in.convertTo(ref, CV_MAKETYPE(cvDepthOf(p.dstDepth), p.channels), p.scale, p.offset);
        cv::Mat refD;
        ref.reshape(1).convertTo(refD, CV_64F);
        // OpenCV minus ours, taken in double so that the sign survives. For 151.7 it is 152 - 151
        // = 1, for 151.2 it is 0, and clamped samples give 0 as well.
        cv::Mat diff = refD - outD;
        double mn, mx;
        cv::minMaxLoc(diff, &mn, &mx);
        if (p.dstDepth == 32) {
            // Adding 1 avoids a division by zero and makes results close to zero count by their
            // absolute error, where cancellation would make a purely relative one large.
            cv::Mat rel = cv::abs(diff) / (cv::abs(refD) + 1.0);
            double relMax;
            cv::minMaxLoc(rel, nullptr, &relMax);
            EXPECT_LT(relMax, 1e-6);
        } else {
            // A negative minimum would mean that some sample of ours lies above the rounded value,
            // which truncation cannot produce.
            EXPECT_GE(mn, 0.0);
            EXPECT_LE(mx, 1.0);
        }
    }
}

// Several scales are chosen for their ends: 257 takes 255 exactly to 65535, 300 with -50 takes it
// to 76450 and so into the clamp, and 1/256 takes 65535 to 255.996, which truncates to 255.
INSTANTIATE_TEST_SUITE_P(
    AllPairs, ConvertPairs,
    ::testing::Values(Pair{ZORV_8UC1, ZORV_8UC1, 8, 8, 1, 1.7f, -20.f}, Pair{ZORV_8UC3, ZORV_8UC3, 8, 8, 3, 0.6f, 3.3f},
                      Pair{ZORV_16UC1, ZORV_16UC1, 16, 16, 1, 1.3f, -900.f},
                      Pair{ZORV_16UC3, ZORV_16UC3, 16, 16, 3, 0.7f, 10.5f},
                      Pair{ZORV_32FC1, ZORV_32FC1, 32, 32, 1, 0.25f, 1.f},
                      Pair{ZORV_32FC3, ZORV_32FC3, 32, 32, 3, -2.f, 0.5f},
                      Pair{ZORV_8UC1, ZORV_32FC1, 8, 32, 1, 1.f / 255, 0.f},
                      Pair{ZORV_8UC3, ZORV_32FC3, 8, 32, 3, 1.f / 255, 0.f},
                      Pair{ZORV_16UC1, ZORV_32FC1, 16, 32, 1, 1.f / 65535, 0.f},
                      Pair{ZORV_16UC3, ZORV_32FC3, 16, 32, 3, 2.f, -1.f},
                      Pair{ZORV_8UC1, ZORV_16UC1, 8, 16, 1, 257.f, 0.f},
                      Pair{ZORV_8UC3, ZORV_16UC3, 8, 16, 3, 300.f, -50.f},
                      Pair{ZORV_32FC1, ZORV_8UC1, 32, 8, 1, 0.01f, -100.f},
                      Pair{ZORV_32FC3, ZORV_8UC3, 32, 8, 3, 0.003f, 0.f},
                      Pair{ZORV_32FC1, ZORV_16UC1, 32, 16, 1, 1.5f, 0.f},
                      Pair{ZORV_32FC3, ZORV_16UC3, 32, 16, 3, 0.9f, 7.f},
                      Pair{ZORV_16UC1, ZORV_8UC1, 16, 8, 1, 1.f / 256, 0.f},
                      Pair{ZORV_16UC3, ZORV_8UC3, 16, 8, 3, 0.01f, 0.f}));

TEST(ConvertScale, EmptyDestinationGetsTheSourceType) {
    ZorvImage src(17, 3, ZORV_8UC1), dst;
    // With scale 2 and offset 10 the common value 100 gives 210, while the single 200 gives 410
    // and has to saturate at 255.
    std::vector<Zorv8u> v(17 * 3, 100);
    v[5] = 200;
    zorvtest::put(src, v.data());
    ZorvStream stream;
    // No type is given for the empty destination, so the call has to create it, and it takes over
    // the type of the source.
    ASSERT_EQ(ZORV_SUCCESS, zorv::dataExchange::convertScale(src, dst, 2.f, 10.f, stream));
    EXPECT_EQ(ZORV_8UC1, dst.type());
    const auto out = zorvtest::get<Zorv8u>(dst);
    EXPECT_EQ(210, out[0]);
    EXPECT_EQ(255, out[5]);
}

TEST(ConvertScale, InPlaceSameType) {
    ZorvImage img(33, 5, ZORV_16UC3);
    // The samples go up to 40000, so doubling takes everything above 32767 past the 16-bit range
    // and both branches of the minimum below are used.
    const auto v = zorvtest::randomSamples<Zorv16u>(33 * 3 * 5, 0, 40001, 3);
    zorvtest::put(img, v.data());
    void* before = img.ptr();
    ZorvStream stream(true);
    ASSERT_EQ(ZORV_SUCCESS, zorv::dataExchange::convertScale(img, img, 2.f, 0.f, stream));
    stream.sync();
    // The same address shows that the conversion worked in the image's own buffer and did not
    // replace it.
    EXPECT_EQ(before, img.ptr());
    const auto out = zorvtest::get<Zorv16u>(img);
    // The 16-bit sample is promoted to int before the multiplication, so 2 * 40000 does not wrap
    // in the reference.
    for (std::size_t i = 0; i < v.size(); ++i) ASSERT_EQ(std::min(2 * v[i], 65535), out[i]) << i;
}

TEST(ConvertScale, NanAndInfinitiesSaturate) {
    ZorvImage src(4, 1, ZORV_32FC1), dst(4, 1, ZORV_8UC1);
    const std::vector<float> v = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(), 254.99f};
    zorvtest::put(src, v.data());
    ZorvStream stream;
    ASSERT_EQ(ZORV_SUCCESS, zorv::dataExchange::convertScale(src, dst, 1.f, 0.f, stream));
    // NaN must give 0, the infinities must give the ends of the range, and 254.99 must truncate to
    // 254. The reference function above cannot stand in here, since NaN fails both of its
    // comparisons and passes through.
    EXPECT_EQ((std::vector<Zorv8u>{0, 255, 0, 254}), zorvtest::get<Zorv8u>(dst));
}

TEST(ConvertScale, Refusals) {
    ZorvStream stream;
    ZorvImage empty, dst;
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, zorv::dataExchange::convertScale(empty, dst, 1.f, 0.f, stream));
    // A refused call must not have created the destination.
    EXPECT_FALSE(dst.isInitialized());

    ZorvImage g8(16, 8, ZORV_8UC1), c8(16, 8, ZORV_8UC3), s16(16, 8, ZORV_16SC1), other(15, 8, ZORV_8UC1);
    // Pairs that differ in channels or size are refused as an unsupported mode. The pair with
    // 16SC1 agrees in both and is refused for its type.
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, zorv::dataExchange::convertScale(g8, c8, 1.f, 0.f, stream));
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, zorv::dataExchange::convertScale(g8, other, 1.f, 0.f, stream));
    EXPECT_EQ(ZORV_TYPE_NOT_SUPPORTED_ERROR, zorv::dataExchange::convertScale(g8, s16, 1.f, 0.f, stream));
    ZorvImage u16(16, 8, ZORV_16UC1), f3(16, 8, ZORV_32FC3);
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, zorv::dataExchange::convertScale(u16, f3, 1.f, 0.f, stream));
    // 8UC4 has no instance, not even to itself.
    ZorvImage q(16, 8, ZORV_8UC4), q2;
    EXPECT_EQ(ZORV_TYPE_NOT_SUPPORTED_ERROR, zorv::dataExchange::convertScale(q, q2, 1.f, 0.f, stream));
}

TEST(ConvertScale, FailedCreationOfEmptyDestination) {
    ZorvImage src(16, 8, ZORV_8UC1), dst;
    ZorvStream stream;
    // Taken after the source and the stream exist, so the comparison at the end covers only what
    // the failed call may have queued.
    const std::size_t pending = zorv::rt::cpu::pendingWork();
    // Injected only once the source is allocated, so the allocation that fails is the one for the
    // destination.
    zorv::rt::injectFault(zorv::rt::Fault::Alloc);
    // The failed creation is reported as an unsupported type and not as a memory error, and this
    // test pins that status.
    EXPECT_EQ(ZORV_TYPE_NOT_SUPPORTED_ERROR, zorv::dataExchange::convertScale(src, dst, 1.f, 0.f, stream));
    zorv::rt::clearFaults();
    EXPECT_FALSE(dst.isInitialized());
    EXPECT_EQ(pending, zorv::rt::cpu::pendingWork());
}

// The CPU rows of 8-bit to float conversions against the generic kernel:
// results below and above the size written by streaming stores
// (convertRows_cpu.h), widths whose rows are no whole number of eight-float
// steps, explicit pitches that move the rows' starts off the 32-byte
// boundaries, and scales and offsets that give subnormals (flushed),
// infinities and signed zeros.  The whole result buffer is compared,
// padding included, so a row that writes past its end shows too.
class ConvertRows : public zorvtest::Specialised {};

TEST_F(ConvertRows, BytesToFloatsMatchTheGenericKernel) {
    struct Shape {
        int width, height, channels, srcPitch, dstPitch;   // pitch 0: the allocator's
    };
    // The explicit pitches leave a remainder when divided by 32. 24612 and 16420 leave 4 and 23060
    // leaves 20, so successive rows start at different alignments. A row of 97 x 3 floats ends 3
    // past a multiple of eight.
    const Shape shapes[] = {{97, 61, 3, 0, 0},         {33, 5, 1, 0, 0},           {1920, 1080, 3, 0, 0},
                            {2049, 700, 3, 6200, 24612}, {4100, 1100, 1, 4101, 16420}, {1921, 1000, 3, 5765, 23060}};
    // 1e-40 is itself subnormal. 3e36 times 255 is 7.65e38, beyond the largest float, and so gives
    // infinity. With -1 and -0 a sample of 0 gives -0, which a comparison of bytes tells apart
    // from +0.
    const float params[][2] = {{1.f / 255, 0.f}, {-3.5f, 0.25f}, {1e-40f, 0.f}, {3e36f, -1e38f}, {-1.f, -0.f}};
    unsigned seed = 90;
    for (const Shape& sh : shapes) {
        const ZorvType st = sh.channels == 3 ? ZORV_8UC3 : ZORV_8UC1, dt = sh.channels == 3 ? ZORV_32FC3 : ZORV_32FC1;
        ZorvImage src = sh.srcPitch ? ZorvImage(sh.width, sh.height, sh.srcPitch, 8, sh.channels)
                                    : ZorvImage(sh.width, sh.height, st);
        // The whole source buffer gets a known value first, padding included, so a kernel that
        // reads past a row's end sees the same bytes in each run.
        ASSERT_EQ(zorv::rt::Error::Success,
                  zorv::rt::memset2D(src.ptr(), src.pitch(), 0x7B, src.pitch(), src.height()));
        const auto v = zorvtest::randomSamples<Zorv8u>(static_cast<std::size_t>(sh.width) * sh.height * sh.channels,
                                                       0, 256, ++seed);
        zorvtest::put(src, v.data());
        for (const auto& p : params) {
            SCOPED_TRACE(std::to_string(sh.width) + "x" + std::to_string(sh.height) + "x" +
                         std::to_string(sh.channels) + " pitches " + std::to_string(sh.srcPitch) + "/" +
                         std::to_string(sh.dstPitch) + " scale " + std::to_string(p[0]) + " offset " +
                         std::to_string(p[1]));
            std::vector<std::uint8_t> out[2];
            for (int pass = 0; pass < 2; ++pass) {
                // Pass 0 runs with the specialised kernels and pass 1 without them. The source,
                // scale and offset are the same, so a difference can come only from the kernels.
                zorv::rt::cpu::setSpecialisedKernels(pass == 0);
                ZorvImage dst = sh.dstPitch ? ZorvImage(sh.width, sh.height, sh.dstPitch, 32, sh.channels)
                                            : ZorvImage(sh.width, sh.height, dt);
                // Both destinations start with the same bytes. Since the padding is compared too,
                // it stays equal unless one of the passes writes there.
                ASSERT_EQ(zorv::rt::Error::Success,
                          zorv::rt::memset2D(dst.ptr(), dst.pitch(), 0x5C, dst.pitch(), dst.height()));
                ZorvStream stream(true);
                ASSERT_EQ(ZORV_SUCCESS, zorv::dataExchange::convertScale(src, dst, p[0], p[1], stream));
                stream.sync();
                // The raw copy must come after the sync, since it reads the buffer directly and
                // does not go through the stream.
                out[pass] = detest::downloadRaw(dst);
            }
            // The switch is global, so it is turned on again here instead of staying in the state
            // of the second pass.
            zorv::rt::cpu::setSpecialisedKernels(true);
            identical::Results r;
            // The index has to match the pass above: out[0] is the specialised run and out[1] the
            // generic one.
            r.withBodies.push_back(out[0]);
            r.generic.push_back(out[1]);
            identical::expectIdentical(r);
        }
    }
}

}  // namespace
