// A camera pipeline per host thread: every thread has its own stream and
// images and runs operations of every family; each thread's results must be
// the bytes the same pipeline gives when it runs alone, in immediate and in
// deferred mode.
#include <cmath>
#include <string>
#include <vector>

#include "threadsTest.h"
#include "zorvCore.h"
#include "zorval.h"
#include "zorvco.h"
#include "zorvcv.h"
#include "zorvde.h"
#include "zorvgt.h"
#include "zorvif.h"
#include "zorvis.h"
#include "zorvit.h"

namespace {

using threadstest::Record;
namespace al = zorv::arithmeticLogical;
namespace co = zorv::colorOperations;
namespace cvz = zorv::computerVision;
namespace de = zorv::dataExchange;
namespace gt = zorv::geometryTransforms;
namespace fi = zorv::imageFiltering;
namespace is = zorv::imageStatistics;
namespace it = zorv::imageTransforms;

// Both are odd, so a three-channel row has 291 bytes and halving leaves a remainder; the Haar step
// has to crop to 96 x 60 first.
constexpr int kW = 97, kH = 61;

// A camera's frame: smooth shading, a few bright blocks (corners to find
// and track) and noise; `seed` makes each camera's scene its own, `dx`,
// `dy` move the blocks (the next frame of a moving scene).
std::vector<Zorv8u> scene(unsigned seed, int channels, int dx = 0, int dy = 0) {
    std::vector<Zorv8u> px(static_cast<std::size_t>(kW) * kH * channels);
    // The noise depends on the seed and not on dx and dy, so two frames of one scene differ just
    // where the blocks move.
    const std::vector<Zorv8u> noise = zorvtest::randomSamples<Zorv8u>(px.size(), 0, 24, seed);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int c = 0; c < channels; ++c) {
                const std::size_t i = (static_cast<std::size_t>(y) * kW + x) * channels + c;
                // A sawtooth from 40 to 129: for seed 1, channel 0, x = 10 and y = 5 the sum is 30
                // + 10 + 11 = 51, giving 91.
                int v = 40 + (x * 3 + y * 2 + static_cast<int>(seed % 7) * 11 + c * 29) % 90;
                // Four 9 x 7 blocks run down the diagonal with values 220, 205, 190 and 175. With
                // seed % 5 = 4, dx = 2 and dy = 1 the last one ends at column 87 and row 54, still
                // inside the frame.
                for (int b = 0; b < 4; ++b) {
                    const int bx = 10 + 21 * b + static_cast<int>(seed % 5) + dx, by = 8 + 13 * b + dy;
                    if (x >= bx && x < bx + 9 && y >= by && y < by + 7) v = 220 - 15 * b;
                }
                // The brightest sum is 220 + 23 = 243, so the cast to 8 bits loses nothing.
                px[i] = static_cast<Zorv8u>(v + noise[i] % 24);
            }
    return px;
}

// Records the status rather than stopping on a failure; the test looks at the recorded statuses
// later. The host rows are tightly packed, kW * channels bytes each.
ZorvImage uploaded(const std::vector<Zorv8u>& px, int channels, const ZorvStream& s, Record& r,
                   const std::string& name) {
    ZorvImage img(kW, kH, 8, channels);
    r.status(name + " upload", img.upload(px.data(), kW * channels, s));
    return img;
}

// Data exchange, arithmetic, statistics, colour, filtering, geometry and
// transforms.
Record imagePipeline(unsigned seed, const ZorvStream& s) {
    // Entries are added in a fixed order, since the test compares two runs of the same camera.
    // Some results are inputs further down, so one wrong image can show up in several entries.
    Record r;
    const ZorvImage rgb = uploaded(scene(seed, 3), 3, s, r, "rgb");
    ZorvImage gray = uploaded(scene(seed + 100, 1), 1, s, r, "gray");

    // data exchange
    ZorvImage scaled, f32, chan, padded, thr, u16;
    r.status("convertScale", de::convertScale(gray, scaled, 0.75f, 20.f, s));
    r.image("convertScale", scaled, s);
    r.status("convertTo 32f", gray.convertTo(f32, ZORV_32FC1, 1.f / 255.f, 0.25f, s));
    r.image("convertTo 32f", f32, s);
    r.status("getChannel", de::getChannel(rgb, chan, 1, s));
    r.image("getChannel", chan, s);
    const Zorv32f padValues[4] = {7, 8, 9, 10};
    r.status("padImage", de::padImage(rgb, padded, 3, 2, 5, 1, padValues, s));
    r.image("padImage", padded, s);
    r.status("threshold", de::threshold(gray, thr, ZorvScalar(60), ZorvScalar(180), s));
    r.image("threshold", thr, s);
    r.status("convertTo 16u", gray.convertTo(u16, ZORV_16UC1, 200.f, 3.f, s));
    r.image("convertTo 16u", u16, s);

    // arithmetic and logic
    ZorvImage sum8, diff, prod, masked, inr;
    // Two samples of up to 243 can add up to 486, more than 8 bits hold; the test asks for the
    // same bytes in both runs, not for a particular sum.
    r.status("add", al::add(gray, chan, sum8, s));
    r.image("add", sum8, s);
    r.status("absDiff", al::absDiff(gray, chan, diff, s));
    r.image("absDiff", diff, s);
    r.status("multiply", al::multiply(f32, 1.5, prod, s));
    r.image("multiply", prod, s);
    r.status("AND", al::AND(gray, 0xF0, masked, s));
    r.image("AND", masked, s);
    r.status("inRange", al::inRange(f32, 0.3f, 0.7f, inr, s));
    r.image("inRange", inr, s);

    // statistics: each reduction returns its values on the host
    ZorvScalar sumV, meanV, sdV, mMeanV, mSdV, lo, hi, cnt, nrm;
    // The next call reuses sumV, so the value has to be recorded in between.
    r.status("sum rgb", is::sum(rgb, sumV, s));
    r.scalar("sum rgb", sumV);
    r.status("sum f32", is::sum(f32, sumV, s));
    r.scalar("sum f32", sumV);
    r.status("meanStdDev", is::meanStdDev(rgb, meanV, sdV, s));
    r.scalar("mean", meanV);
    r.scalar("stddev", sdV);
    // The output of the threshold step serves as the mask here and for the three-channel image
    // below.
    r.status("meanStdDev masked", is::meanStdDev(gray, mMeanV, mSdV, thr, s));
    r.scalar("masked mean", mMeanV);
    r.scalar("masked stddev", mSdV);
    r.status("meanStdDev masked rgb", is::meanStdDev(rgb, mMeanV, mSdV, thr, s));
    r.scalar("masked rgb mean", mMeanV);
    r.scalar("masked rgb stddev", mSdV);
    r.status("minMax", is::minMax(u16, lo, hi, s));
    r.scalar("min", lo);
    r.scalar("max", hi);
    r.status("countInRange", is::countInRange(rgb, cnt, ZorvScalar(50, 60, 70), ZorvScalar(150, 160, 170), s));
    r.scalar("countInRange", cnt);
    r.status("norm", is::norm(f32, nrm, s));
    r.scalar("norm", nrm);
    ZorvHistogram hist(256, ZORV_PTR_HOST);
    r.status("calcHist", is::calcHist(gray, hist, s));
    // The bins are read straight from host memory, so the queued work has to finish first.
    s.sync();
    r.bytes("calcHist", hist.hist(), 256 * sizeof(Zorv32u));

    // colour
    ZorvImage g2, hsv, bayer, eq;
    r.status("rgb2gray", co::rgb2gray(rgb, g2, s));
    r.image("rgb2gray", g2, s);
    r.status("rgb2hsv", co::rgb2hsv(rgb, hsv, s));
    r.image("rgb2hsv", hsv, s);
    // The gray frame serves as the mosaic, and the colour result goes to `bayer`.
    r.status("demosaic", co::demosaic(gray, bayer, ZORV_BAYER_RGGB, s));
    r.image("demosaic", bayer, s);
    r.status("histEq", co::histEq(gray, eq, s));
    r.image("histEq", eq, s);

    // filtering
    ZorvFilter box(5, 3);
    // The weights are uneven and sum to about 1.21 (1 plus 0.01 * 21), so the kernel is not
    // symmetric, and inside the 220 block the weighted sum passes 255.
    for (int i = 0; i < 15; ++i) box[i] = 1.f / 15.f + 0.01f * (i % 4);
    ZorvImage filtered, gx, gy, med, mn;
    r.status("imageFilter", fi::imageFilter(rgb, filtered, box, s));
    r.image("imageFilter", filtered, s);
    r.status("imageGradients", fi::imageGradients(f32, gx, gy, ZORV_GRADIENT_SOBEL_3x3, s));
    r.image("gradX", gx, s);
    r.image("gradY", gy, s);
    const ZorvRect all(0, 0, kW, kH);
    r.status("medianFilter", fi::medianFilter(gray, med, all, ZorvSize(5, 5), s));
    r.image("medianFilter", med, s);
    r.status("minFilter", fi::minFilter(gray, mn, all, ZorvSize(7, 3), s));
    r.image("minFilter", mn, s);

    // geometry
    ZorvImage small(53, 31, ZORV_8UC3), warped(kW, kH, ZORV_8UC1), rot, tr, fl;
    // No size is passed to resize: the 53 x 31 of `small` sets the target.
    r.status("resize", gt::resize(rgb, small, ZORV_INTER_LINEAR, s));
    r.image("resize", small, s);
    // Any pixel the warp leaves unwritten keeps what the image held; without this fill that would
    // be leftover memory, which may differ between runs.
    r.status("warp fill", warped.set(0.0, s));
    Zorv64f m[2][3] = {{0.9, 0.1, 3.5}, {-0.05, 1.02, -2.25}};
    r.status("warpAffine", gt::warpAffine(gray, warped, m, ZORV_INTER_CUBIC, s));
    r.image("warpAffine", warped, s);
    r.status("rotate", gt::rotate(rgb, rot, 17.5f, ZorvPoint2D<int>(40, 30), s));
    r.image("rotate", rot, s);
    r.status("transpose", gt::transpose(u16, tr, s));
    r.image("transpose", tr, s);
    r.status("flip", gt::flipImage(f32, fl, ZORV_FLIP_BOTH_DIRECTIONS, s));
    r.image("flip", fl, s);
    ZorvScalar dot;
    r.status("dot", al::dot(f32, fl, dot, s));
    r.scalar("dot", dot);

    // transforms
    ZorvImage spectrum, mag, a, dX, dY, dXY;
    r.status("fft2", it::fft2(gray, spectrum, s));
    r.image("fft2", spectrum, s);
    r.status("fftGetProperty", it::fftGetProperty(spectrum, mag, ZORV_FFT_MAGNITUDE, s));
    r.image("fft magnitude", mag, s);
    ZorvImage even(96, 60, ZORV_8UC1);
    // Drops one column and one row, 97 x 61 to 96 x 60, because a Haar level halves both sides.
    r.status("crop", gt::crop(gray, even, 0, 1, 0, 1, s));
    r.status("haarFwd", it::haarFwd(even, a, dX, dY, dXY, s));
    r.image("haar approx", a, s);
    r.image("haar detail xy", dXY, s);

    // download of a result, as the pipeline's last step
    std::vector<Zorv8u> out(static_cast<std::size_t>(kW) * kH);
    r.status("download", eq.download(out.data(), kW, s));
    // The copy must have finished before the bytes of `out` are recorded.
    s.sync();
    r.bytes("download", out.data(), out.size());
    return r;
}

// Pyramid, corners, tracking, dense flow, alignment and focus stacking.
Record visionPipeline(unsigned seed, const ZorvStream& s) {
    Record r;
    const ZorvImage prev = uploaded(scene(seed, 1), 1, s, r, "previous");
    // Same seed, with the blocks moved by 2 columns and 1 row; shading and noise stay put.
    const ZorvImage next = uploaded(scene(seed, 1, 2, 1), 1, s, r, "next");

    ZorvPyramid pyr;
    r.status("pyramid", pyr.createGaussian(prev, 3, 0.5f, ZorvSize(5, 5), 1.2f, ZORV_INTER_LINEAR));
    for (int l = 0; l < 3; ++l) r.image("pyramid level " + std::to_string(l), pyr[l], s);

    ZorvPointValue2D<float, float>* corners = nullptr;
    // Goes in as the most corners wanted and comes back as the number found, which sizes the
    // arrays below.
    Zorv32s n = 16;
    r.status("goodFeaturesToTrack",
             cvz::goodFeaturesToTrack(prev, ZorvRect(0, 0, kW, kH), corners, n,
                                      ZorvFeaturesCriteria(ZORV_FEATURES_HARRIS, 0.05f, 5, 3, 0.04f), s));
    r.bytes("corner count", &n, sizeof n);
    if (corners) r.bytes("corners", corners, sizeof(*corners) * n);

    ZorvPointValue2D<float, float>* tracked = nullptr;
    if (corners && n > 0) {
        r.status("trackFeatures",
                 cvz::trackFeatures(prev, next, corners, tracked, n,
                                    ZorvTrackingCriteria(2, ZorvSize(7, 7), 10, 40.f, 0.01f, 0.5f), s));
        if (tracked) r.bytes("tracked", tracked, sizeof(*tracked) * n);
    }
    // The calls allocate both arrays and this function owns them. They are freed after recording,
    // and delete[] on a null pointer does nothing if tracking was skipped.
    delete[] corners;
    delete[] tracked;

    std::vector<Zorv32f> fx(static_cast<std::size_t>(kW) * kH), fy(fx.size());
    r.status("opticalFlowPyrLKDense",
             cvz::opticalFlowPyrLKDense(prev, next, fx.data(), fy.data(),
                                        ZorvTrackingCriteria(2, ZorvSize(3, 3), 5, 0.f, 0.01f, 0.5f), s));
    r.bytes("dense flow x", fx.data(), fx.size() * sizeof(Zorv32f));
    r.bytes("dense flow y", fy.data(), fy.size() * sizeof(Zorv32f));
    // Overwrites fx and fy, so the dense flow has to be recorded before this call.
    r.status("opticalFlowHS", cvz::opticalFlowHS(prev, next, fx.data(), fy.data(), false, 1.f, 8, s));
    r.bytes("HS flow x", fx.data(), fx.size() * sizeof(Zorv32f));

    ZorvImage templ = prev, input = next;
    // Starts as the identity and receives the estimated warp.
    Zorv64f t[2][3] = {{1, 0, 0}, {0, 1, 0}};
    r.status("findTransformECC", cvz::findTransformECC(templ, input, t, 8, 1e-5, s));
    r.bytes("ECC warp", t, sizeof t);

    std::vector<ZorvImage> stack;
    // Steps of 10 keep seed % 5, so the blocks coincide, but change seed % 7, so the shading
    // differs: for seed 1 the offsets are 11, 44 and 0.
    for (int k = 0; k < 3; ++k) stack.push_back(uploaded(scene(seed + 10 * k, 3), 3, s, r, "stack"));
    ZorvImage sharp;
    r.status("focusStack", cvz::focusStack(stack.data(), 3, sharp, ZorvFilter(), s));
    r.image("focusStack", sharp, s);
    return r;
}

using Pipeline = Record (*)(unsigned, const ZorvStream&);

struct Case {
    // Becomes part of the gtest name, so it must be unique among the cases and hold letters,
    // digits or underscores.
    const char* name;
    Pipeline pipeline;
    bool immediate;
};

// gtest finds this by argument-dependent lookup and prints the name instead of the struct's raw
// bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ThreadedPipeline : public ::testing::TestWithParam<Case> {};

// Six cameras: the reference results come from one thread running the six
// pipelines one after the other; then the six run at once, twice over.
TEST_P(ThreadedPipeline, MatchesTheSingleThreadedRun) {
    const Case c = GetParam();
    // Set before this test creates a stream, so the reference and the threads run in the same
    // mode.
    zorv::rt::cpu::setExecutionMode(c.immediate ? zorv::rt::cpu::ExecutionMode::Immediate
                                                : zorv::rt::cpu::ExecutionMode::Deferred);
    constexpr int kThreads = 6;
    std::vector<Record> ref(kThreads);
    for (int i = 0; i < kThreads; ++i) {
        ZorvStream s(true);
        ref[i] = c.pipeline(static_cast<unsigned>(i + 1), s);
    }
    // A failure that happens the same way in both runs would pass the comparison, so the reference
    // statuses must be successes. The names and values share an index, and a value is raw bytes,
    // hence the memcpy.
    for (int i = 0; i < kThreads; ++i)
        for (std::size_t k = 0; k < ref[i].names.size(); ++k)
            if (ref[i].names[k].find(" status") != std::string::npos) {
                ZorvStatus st;
                std::memcpy(&st, ref[i].values[k].data(), sizeof st);
                EXPECT_EQ(st, ZORV_SUCCESS) << ref[i].names[k];
            }
    // Counted after the reference run, so that whatever it leaves allocated belongs to the
    // baseline.
    const std::size_t devAllocs = zorv::rt::liveDeviceAllocations(), hostAllocs = zorv::rt::liveHostAllocations();
    for (int round = 0; round < 2; ++round) {
        // Sized before the threads start: each writes its own element and nothing moves the vector
        // meanwhile.
        std::vector<Record> got(kThreads);
        threadstest::runTogether(kThreads, [&](int i) {
            // This stream is destroyed when the lambda returns, before the allocation counts are
            // compared.
            ZorvStream s(true);
            got[i] = c.pipeline(static_cast<unsigned>(i + 1), s);
        });
        for (int i = 0; i < kThreads; ++i) threadstest::expectSame(ref[i], got[i], "camera " + std::to_string(i));
        // Memory stays flat: every round gives back all it took.
        EXPECT_EQ(zorv::rt::liveDeviceAllocations(), devAllocs) << "round " << round;
        EXPECT_EQ(zorv::rt::liveHostAllocations(), hostAllocs) << "round " << round;
    }
    // The mode outlives the test, so Deferred is put back for those that follow. The checks above
    // are EXPECT, which do not return early, so a failed one still leads here.
    zorv::rt::cpu::setExecutionMode(zorv::rt::cpu::ExecutionMode::Deferred);
}

// Runs both pipelines in both modes; the lambda supplies the last part of names such as
// Families/ThreadedPipeline.MatchesTheSingleThreadedRun/imagesDeferred.
INSTANTIATE_TEST_SUITE_P(Families, ThreadedPipeline,
                         ::testing::Values(Case{"imagesDeferred", imagePipeline, false},
                                           Case{"imagesImmediate", imagePipeline, true},
                                           Case{"visionDeferred", visionPipeline, false},
                                           Case{"visionImmediate", visionPipeline, true}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
