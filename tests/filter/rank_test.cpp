// Rank filters: minimum and maximum against cv::erode / cv::dilate on the
// region (its interleaved rows, so the clamp acts on samples as in the
// filters), the median and mode filters against cv::medianBlur where the
// edges agree and against a direct reference everywhere, and the refusals
// and failure statuses.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <climits>

#include "filterTest.h"

namespace imf = zorv::imageFiltering;
using filtertest::makeImage;
using filtertest::toMat;
using zorv::rt::Fault;

namespace {

// Minimum or maximum over fw x fh windows at the default anchor of the
// interleaved rows of m, edges repeated on samples.
cv::Mat extremeRef(const cv::Mat& m, int fw, int fh, bool isMax) {
    const int ch = m.channels();
    const ZorvPoint2D<int> a = __zorvDefaultAnchor(fw, fh);
    cv::Mat se = cv::Mat::zeros(fh, (fw - 1) * ch + 1, CV_8U);
    for (int j = 0; j < fh; ++j)
        for (int i = 0; i < fw; ++i) se.at<unsigned char>(j, i * ch) = 1;
    cv::Mat flat = m.reshape(1).clone(), out;
    const cv::Point anchor(-a.x * ch, -a.y);
    if (isMax)
        cv::dilate(flat, out, se, anchor, 1, cv::BORDER_REPLICATE);
    else
        cv::erode(flat, out, se, anchor, 1, cv::BORDER_REPLICATE);
    return out.reshape(ch);
}

// ---------------------------------------------------------------- minimum and maximum

struct ExtremeCase {
    ZorvType type;
    int w, h, extraPitch;
    ZorvRect roi;
    int fw, fh;
    bool inPlace;
};
void PrintTo(const ExtremeCase& c, std::ostream* os) {
    *os << filtertest::typeName(c.type) << "_" << c.w << "x" << c.h << "_roi" << c.roi.x << "_" << c.roi.y << "_"
        << c.roi.width << "x" << c.roi.height << "_window" << c.fw << "x" << c.fh << (c.inPlace ? "_inplace" : "");
}

class MinMax : public ::testing::TestWithParam<ExtremeCase> {};

// Inside the region: erosion / dilation of the region alone (its windows are
// clamped to the region).  Outside: the source.  The call has finished its
// work when it returns.
TEST_P(MinMax, RegionMatchesErodeAndDilate) {
    const ExtremeCase c = GetParam();
    const cv::Mat in = filtertest::randomMat(c.type, c.w, c.h, 31);
    const cv::Rect r(c.roi.x, c.roi.y, c.roi.width, c.roi.height);
    ZorvStream stream(true);
    for (bool isMax : {false, true}) {
        SCOPED_TRACE(isMax ? "maxFilter" : "minFilter");
        ZorvImage src, own;
        makeImage(src, c.type, in, c.extraPitch);
        ZorvImage* dst = &src;
        if (!c.inPlace) {
            makeImage(own, c.type, cv::Mat(), 52, c.w, c.h, 0x5A);
            dst = &own;
        }
        const ZorvSize size(c.fw, c.fh);
        ASSERT_EQ(ZORV_SUCCESS, isMax ? imf::maxFilter(src, *dst, c.roi, size, stream)
                                      : imf::minFilter(src, *dst, c.roi, size, stream));
        EXPECT_EQ(0u, zorv::rt::cpu::pendingWork());
        cv::Mat want = in.clone();
        extremeRef(in(r).clone(), c.fw, c.fh, isMax).copyTo(want(r));
        EXPECT_TRUE(filtertest::sameMat(want, toMat(*dst)));
        EXPECT_TRUE(filtertest::paddingIntact(*dst, c.inPlace ? 0xEE : 0x5A));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MinMax,
    ::testing::Values(ExtremeCase{ZORV_8UC1, 97, 61, 0, ZorvRect(0, 0, 97, 61), 3, 3, false},
                      ExtremeCase{ZORV_8UC3, 97, 61, 24, ZorvRect(0, 0, 97, 61), 3, 3, false},
                      ExtremeCase{ZORV_8UC3, 97, 61, 0, ZorvRect(10, 7, 41, 23), 5, 3, false},
                      ExtremeCase{ZORV_8UC1, 97, 61, 16, ZorvRect(20, 11, 30, 40), 4, 4, true},   // even window
                      ExtremeCase{ZORV_8UC3, 17, 3, 0, ZorvRect(16, 0, 1, 3), 3, 3, false},       // last column
                      ExtremeCase{ZORV_8UC3, 17, 3, 8, ZorvRect(2, 1, 9, 2), 7, 5, true},         // window > region
                      ExtremeCase{ZORV_8UC1, 33, 21, 0, ZorvRect(3, 3, 20, 10), 1, 1, false},
                      ExtremeCase{ZORV_8UC1, 33, 21, 0, ZorvRect(3, 3, 20, 10), 2, 1, false},
                      ExtremeCase{ZORV_8UC3, 33, 21, 0, ZorvRect(0, 5, 33, 1), 1, 9, false},
                      // windows wider and taller than the region: cut to it, same result
                      ExtremeCase{ZORV_8UC3, 33, 21, 12, ZorvRect(5, 4, 17, 3), 40, 29, false},
                      ExtremeCase{ZORV_8UC1, 33, 21, 0, ZorvRect(1, 2, 17, 3), 41, 8, true},
                      ExtremeCase{ZORV_8UC3, 33, 21, 0, ZorvRect(0, 0, 33, 21), 1, 45, false}));

// The work follows the region, not the window: windows of 4096 and 2^20 on
// a 32 x 24 region take no longer than one that just covers the region from
// every pixel, and give its result.  A window of INT_MAX columns too.
TEST(MinMaxValues, HugeWindowsCostTheRegion) {
    const cv::Mat in = filtertest::randomMat(ZORV_8UC1, 40, 30, 17);
    ZorvImage src, want, got;
    makeImage(src, ZORV_8UC1, in);
    ZorvStream stream(true);
    const ZorvRect roi(3, 2, 32, 24);
    for (bool isMax : {false, true}) {
        SCOPED_TRACE(isMax ? "maxFilter" : "minFilter");
        const auto run = [&](ZorvImage& dst, ZorvSize size) {
            return isMax ? imf::maxFilter(src, dst, roi, size, stream) : imf::minFilter(src, dst, roi, size, stream);
        };
        // Windows of 67 columns and 51 (or 5) rows already reach past the
        // region on both sides from every pixel.
        ZorvImage want5;
        ASSERT_EQ(ZORV_SUCCESS, run(want, ZorvSize(2 * 32 + 3, 2 * 24 + 3)));
        ASSERT_EQ(ZORV_SUCCESS, run(want5, ZorvSize(2 * 32 + 3, 5)));
        for (ZorvSize size : {ZorvSize(4096, 4096), ZorvSize(1 << 20, 1 << 20), ZorvSize(0x7fffffff, 5)}) {
            const auto t0 = std::chrono::steady_clock::now();
            ASSERT_EQ(ZORV_SUCCESS, run(got, size));
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            ASSERT_LT(seconds, 2.0) << size.width << " x " << size.height;
            EXPECT_TRUE(filtertest::sameMat(toMat(size.height == 5 ? want5 : want), toMat(got))) << size.width;
        }
    }
}

// The CPU row body cuts huge windows to the region as the generic kernel
// does: identical results, one and three channels, lower-level anchors far
// off on either side included; and 3 x 3 windows at lower-level anchors.
TEST(MinMaxValues, HugeWindowsRowBodyIsTheGenericKernel) {
    for (ZorvType t : {ZORV_8UC1, ZORV_8UC3}) {
        const cv::Mat in = filtertest::randomMat(t, 37, 19, 23);
        ZorvImage src;
        makeImage(src, t, in, 8);
        ZorvStream stream(true);
        const ZorvRect roi(2, 3, 31, 13);
        struct Window {
            ZorvSize size;
            ZorvPoint2D<int> anchor;
        };
        const Window windows[] = {{ZorvSize(1 << 20, 7), __zorvDefaultAnchor(1 << 20, 7)},
                                  {ZorvSize(9, 1 << 20), __zorvDefaultAnchor(9, 1 << 20)},
                                  {ZorvSize(4096, 4096), __zorvDefaultAnchor(4096, 4096)},
                                  {ZorvSize(5000, 3), ZorvPoint2D<int>(-6000, -1)},
                                  {ZorvSize(5000, 3), ZorvPoint2D<int>(40, 0)},
                                  {ZorvSize(70, 50), ZorvPoint2D<int>(-10, -60)},
                                  // three columns centred, and at or past either side
                                  {ZorvSize(3, 3), ZorvPoint2D<int>(-1, -1)},
                                  {ZorvSize(3, 3), ZorvPoint2D<int>(-2, 0)},
                                  {ZorvSize(3, 3), ZorvPoint2D<int>(0, -2)},
                                  {ZorvSize(3, 3), ZorvPoint2D<int>(-5, 1)}};
        for (const Window& w : windows) {
            for (bool isMax : {false, true}) {
                ZorvImage a, b;
                makeImage(a, t, cv::Mat(), 8, 37, 19);
                makeImage(b, t, cv::Mat(), 8, 37, 19);
                const auto run = [&](ZorvImage& dst) {
                    const int ch = filtertest::channelsOf(t);
                    if (ch == 1)
                        return isMax ? zorv_max_filter_8u_r<1>(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), 37, src.pitch(),
                                                               19, roi, w.size, w.anchor, filtertest::handle(stream))
                                     : zorv_min_filter_8u_r<1>(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), 37, src.pitch(),
                                                               19, roi, w.size, w.anchor, filtertest::handle(stream));
                    return isMax ? zorv_max_filter_8u_r<3>(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), 37, src.pitch(), 19,
                                                           roi, w.size, w.anchor, filtertest::handle(stream))
                                 : zorv_min_filter_8u_r<3>(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), 37, src.pitch(), 19,
                                                           roi, w.size, w.anchor, filtertest::handle(stream));
                };
                ASSERT_EQ(ZORV_SUCCESS, run(a));
                zorv::rt::cpu::setSpecialisedKernels(false);
                const ZorvStatus st = run(b);
                zorv::rt::cpu::setSpecialisedKernels(true);
                ASSERT_EQ(ZORV_SUCCESS, st);
                EXPECT_TRUE(filtertest::sameMat(toMat(a), toMat(b)))
                    << filtertest::typeName(t) << (isMax ? " max " : " min ") << w.size.width << " x "
                    << w.size.height << " at " << w.anchor.x << ", " << w.anchor.y;
            }
        }
    }
}

// A region's first column does not see the image column to its left, and a
// region that is the whole image is an erosion with the edges repeated.
TEST(MinMaxValues, WindowsStopAtTheRegion) {
    cv::Mat in(5, 8, CV_8U, cv::Scalar(200));
    in.col(2).setTo(0);   // just left of the region
    ZorvImage src, dst;
    makeImage(src, ZORV_8UC1, in);
    ZorvStream stream(true);
    ASSERT_EQ(ZORV_SUCCESS, imf::minFilter(src, dst, ZorvRect(3, 0, 4, 5), ZorvSize(3, 3), stream));
    const cv::Mat got = toMat(dst);
    EXPECT_EQ(0, cv::countNonZero(got(cv::Rect(3, 0, 4, 5)) != 200));
    EXPECT_EQ(0, cv::countNonZero(got.col(2)));   // outside: the source
    // An empty destination is created with the source's type.
    EXPECT_EQ(ZORV_8UC1, dst.type());
}

TEST(MinMaxChecks, Statuses) {
    ZorvStream stream(true);
    ZorvImage src;
    makeImage(src, ZORV_8UC3, filtertest::randomMat(ZORV_8UC3, 17, 3, 9));
    const ZorvSize win(3, 3);
    ZorvImage empty, dst;
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, imf::minFilter(empty, dst, ZorvRect(0, 0, 1, 1), win, stream));
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, imf::maxFilter(empty, dst, ZorvRect(0, 0, 1, 1), win, stream));
    EXPECT_FALSE(dst.isInitialized());
    ZorvImage wrong(17, 3, ZORV_8UC1);
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, imf::minFilter(src, wrong, ZorvRect(0, 0, 1, 1), win, stream));
    for (ZorvType t : {ZORV_16UC1, ZORV_8UC4, ZORV_32FC1}) {
        ZorvImage s(9, 4, t), d;
        EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, imf::maxFilter(s, d, ZorvRect(0, 0, 1, 1), win, stream)) << t;
        EXPECT_TRUE(d.isInitialized());
    }

    // The region must lie inside the image.
    struct RoiCase {
        ZorvRect roi;
        ZorvStatus expected;
    };
    const RoiCase rois[] = {
        {ZorvRect(16, 0, 1, 3), ZORV_SUCCESS},             {ZorvRect(16, 0, 2, 3), ZORV_INVALID_ROI_ERROR},
        {ZorvRect(0, 2, 17, 2), ZORV_INVALID_ROI_ERROR},   {ZorvRect(-1, 0, 3, 3), ZORV_INVALID_ROI_ERROR},
        {ZorvRect(0, -1, 3, 3), ZORV_INVALID_ROI_ERROR},   {ZorvRect(17, 0, 0, 1), ZORV_INVALID_ROI_ERROR},
        {ZorvRect(0, 3, 1, 0), ZORV_INVALID_ROI_ERROR},    {ZorvRect(5, 1, -2, 1), ZORV_INVALID_ROI_ERROR},
        {ZorvRect(5, 1, 3, -1), ZORV_INVALID_ROI_ERROR},   {ZorvRect(1, 1, 0x7fffffff, 1), ZORV_INVALID_ROI_ERROR},
    };
    for (const RoiCase& r : rois) {
        ZorvImage d;
        EXPECT_EQ(r.expected, imf::minFilter(src, d, r.roi, win, stream))
            << r.roi.x << ", " << r.roi.y << ", " << r.roi.width << " x " << r.roi.height;
    }

    // An empty region and a window without a column or a row are refused
    // before the destination is created or written.
    struct Refusal {
        ZorvRect roi;
        ZorvSize window;
        ZorvStatus expected;
    };
    const Refusal refusals[] = {
        {ZorvRect(4, 1, 0, 2), win, ZORV_INVALID_ROI_ERROR},      {ZorvRect(4, 1, 2, 0), win, ZORV_INVALID_ROI_ERROR},
        {ZorvRect(0, 0, 17, 3), ZorvSize(0, 3), ZORV_INVALID_ARG_ERROR},
        {ZorvRect(0, 0, 17, 3), ZorvSize(3, 0), ZORV_INVALID_ARG_ERROR},
        {ZorvRect(0, 0, 17, 3), ZorvSize(-3, -3), ZORV_INVALID_ARG_ERROR},
        {ZorvRect(0, 0, 17, 3), ZorvSize(INT_MIN, 3), ZORV_INVALID_ARG_ERROR},
        {ZorvRect(0, 0, 17, 3), ZorvSize(3, INT_MIN), ZORV_INVALID_ARG_ERROR},
    };
    for (const Refusal& r : refusals) {
        for (bool isMax : {false, true}) {
            ZorvImage d, none;
            makeImage(d, ZORV_8UC3, cv::Mat(), 0, 17, 3);
            EXPECT_EQ(r.expected, isMax ? imf::maxFilter(src, d, r.roi, r.window, stream)
                                        : imf::minFilter(src, d, r.roi, r.window, stream))
                << r.roi.width << " x " << r.roi.height << ", window " << r.window.width << " x " << r.window.height;
            EXPECT_EQ(r.expected, isMax ? imf::maxFilter(src, none, r.roi, r.window, stream)
                                        : imf::minFilter(src, none, r.roi, r.window, stream));
            EXPECT_FALSE(none.isInitialized());
            stream.sync();
            EXPECT_TRUE(filtertest::allBytes(toMat(d), 0xEE));
            // The lower level refuses them as well.
            EXPECT_EQ(r.expected,
                      zorv_min_filter_8u_r<3>(src.ptr<Zorv8u>(), d.ptr<Zorv8u>(), 17, src.pitch(), 3, r.roi, r.window,
                                              ZorvPoint2D<int>(0, 0), filtertest::handle(stream)));
            EXPECT_TRUE(filtertest::allBytes(toMat(d), 0xEE));
        }
    }
}

// Each step's failure has its own status; the region's buffer is freed on
// the way out.
TEST(MinMaxFaults, StatusPerStep) {
    ZorvStream stream(true);
    ZorvImage src, dst;
    makeImage(src, ZORV_8UC1, filtertest::randomMat(ZORV_8UC1, 23, 9, 2));
    makeImage(dst, ZORV_8UC1, cv::Mat(), 0, 23, 9);
    const ZorvRect roi(2, 2, 10, 5);
    struct Case {
        Fault kind;
        int skip;
        ZorvStatus expected;
    };
    const Case cases[] = {{Fault::Alloc, 0, ZORV_MEM_ALLOC_ERR},
                          {Fault::Copy, 0, ZORV_MEMCPY_D2A_ERROR},
                          {Fault::Copy, 1, ZORV_MEMCPY_ERROR}};
    for (const Case& c : cases) {
        stream.sync();
        const std::size_t live = zorv::rt::liveDeviceAllocations();
        zorv::rt::injectFault(c.kind, c.skip);
        EXPECT_EQ(c.expected, imf::minFilter(src, dst, roi, ZorvSize(3, 3), stream));
        zorv::rt::clearFaults();
        EXPECT_EQ(live, zorv::rt::liveDeviceAllocations());
    }
    zorv::rt::injectFault(Fault::Free);
    EXPECT_EQ(ZORV_MEMFREE_ARRAY_ERR, imf::maxFilter(src, dst, roi, ZorvSize(3, 3), stream));
    zorv::rt::clearFaults();
}

// The lower-level functions take width, pitch, height in that order, one
// pitch for both images and the anchor as given.
TEST(MinMaxLowerLevel, OnePitchAndAnchor) {
    const cv::Mat in = filtertest::randomMat(ZORV_8UC3, 19, 7, 12);
    ZorvImage src, dst;
    makeImage(src, ZORV_8UC3, in, 12);
    makeImage(dst, ZORV_8UC3, cv::Mat(), 12, 19, 7);
    ASSERT_EQ(src.pitch(), dst.pitch());
    ZorvStream stream(true);
    // A 3 x 3 window anchored at (0, 0): the pixel and the two after it.
    const ZorvRect roi(0, 0, 19, 7);
    ASSERT_EQ(ZORV_SUCCESS, zorv_max_filter_8u_r<3>(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), 19, src.pitch(), 7, roi,
                                                    ZorvSize(3, 3), ZorvPoint2D<int>(0, 0),
                                                    filtertest::handle(stream)));
    cv::Mat se = cv::Mat::zeros(3, 7, CV_8U);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) se.at<unsigned char>(j, 3 * i) = 1;
    cv::Mat want;
    cv::dilate(in.reshape(1), want, se, cv::Point(0, 0), 1, cv::BORDER_REPLICATE);
    EXPECT_TRUE(filtertest::sameMat(want.reshape(3), toMat(dst)));
    EXPECT_TRUE(filtertest::paddingIntact(dst));
    EXPECT_EQ(ZORV_INVALID_ROI_ERROR,
              zorv_min_filter_8u_r<1>(src.ptr<Zorv8u>(), dst.ptr<Zorv8u>(), 19, src.pitch(), 7, ZorvRect(0, 0, 20, 7),
                                      ZorvSize(3, 3), ZorvPoint2D<int>(-1, -1), filtertest::handle(stream)));
}

// ---------------------------------------------------------------- median and mode

// The two rules over the sorted samples of a window.
int runLength(std::vector<int> v) {
    std::sort(v.begin(), v.end());
    int result = v[0], best = 0, run = 1;
    for (std::size_t i = 1; i < v.size(); ++i) {
        run = v[i] == v[i - 1] ? run + 1 : 1;
        if (run > best) {
            best = run;
            result = v[i];
        }
    }
    return result;
}
int middle(std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v[(v.size() - 1) / 2];
}

// Direct reference of a square rank filter: centred k x k windows of the
// interleaved rows, samples clamped.
cv::Mat rankRef(const cv::Mat& m, int k, bool mostFrequent) {
    const int ch = m.channels(), W = m.cols * ch, r = k / 2;
    cv::Mat flat = m.reshape(1), out(flat.size(), CV_8U);
    std::vector<int> win;
    for (int y = 0; y < flat.rows; ++y)
        for (int e = 0; e < W; ++e) {
            const int x = e / ch, c = e % ch;
            win.clear();
            for (int j = -r; j <= r; ++j)
                for (int i = -r; i <= r; ++i) {
                    const int yy = std::clamp(y + j, 0, flat.rows - 1);
                    const int ee = std::clamp((x + i) * ch + c, 0, W - 1);
                    win.push_back(flat.at<unsigned char>(yy, ee));
                }
            out.at<unsigned char>(y, e) = static_cast<unsigned char>(mostFrequent ? runLength(win) : middle(win));
        }
    return out.reshape(ch);
}

// The documented windows: the centre pixel of a 3 x 3 image sees exactly
// its nine samples.
TEST(MedianMode, DocumentedWindows) {
    struct Case {
        unsigned char v[9];
        int median, mode;
    };
    const Case cases[] = {{{9, 1, 5, 7, 3, 8, 2, 6, 4}, 2, 5},
                          {{50, 50, 10, 10, 20, 30, 20, 20, 40}, 20, 20},
                          {{1, 3, 3, 7, 7, 100, 100, 200, 200}, 3, 7}};
    ZorvStream stream(true);
    for (const Case& c : cases) {
        cv::Mat in(3, 3, CV_8U);
        std::memcpy(in.data, c.v, 9);
        ZorvImage src, med, mod;
        makeImage(src, ZORV_8UC1, in);
        ASSERT_EQ(ZORV_SUCCESS, imf::medianFilter(src, med, ZorvRect(), ZorvSize(3, 3), stream));
        ASSERT_EQ(ZORV_SUCCESS, imf::modeFilter(src, mod, ZorvRect(), ZorvSize(3, 3), stream));
        stream.sync();
        EXPECT_EQ(c.median, toMat(med).at<unsigned char>(1, 1));
        EXPECT_EQ(c.mode, toMat(mod).at<unsigned char>(1, 1));
    }
}

struct RankCase {
    ZorvType type;
    int w, h, extraPitch, k;
};
void PrintTo(const RankCase& c, std::ostream* os) {
    *os << filtertest::typeName(c.type) << "_" << c.w << "x" << c.h << "_pitch+" << c.extraPitch << "_k" << c.k;
}

class MedianModeWindows : public ::testing::TestWithParam<RankCase> {};

// Both filters against the direct reference over the whole image (few
// distinct values, so runs of equal samples are common), and the middle
// rule against cv::medianBlur: everywhere on one channel, away from the
// left and right edges on three (medianBlur repeats pixels, the filters
// repeat samples).
TEST_P(MedianModeWindows, MatchReferences) {
    const RankCase c = GetParam();
    const int ch = filtertest::channelsOf(c.type);
    ZorvStream stream(true);
    for (double hi : {8.0, 256.0}) {
        SCOPED_TRACE(hi);
        const cv::Mat in = filtertest::randomMat(c.type, c.w, c.h, 41, hi);
        ZorvImage src, med, mod;
        makeImage(src, c.type, in, c.extraPitch);
        makeImage(mod, c.type, cv::Mat(), 28, c.w, c.h);
        const ZorvSize size(c.k, c.k);
        ASSERT_EQ(ZORV_SUCCESS, imf::medianFilter(src, med, ZorvRect(), size, stream));
        ASSERT_EQ(ZORV_SUCCESS, imf::modeFilter(src, mod, ZorvRect(), size, stream));
        stream.sync();
        const cv::Mat gotMed = toMat(med), gotMod = toMat(mod);
        EXPECT_TRUE(filtertest::sameMat(rankRef(in, c.k, true), gotMed));
        EXPECT_TRUE(filtertest::sameMat(rankRef(in, c.k, false), gotMod));
        EXPECT_TRUE(filtertest::paddingIntact(mod));

        cv::Mat blur;
        cv::medianBlur(in, blur, c.k);
        const int r = c.k / 2;
        const cv::Rect cols = ch == 1 ? cv::Rect(0, 0, c.w, c.h) : cv::Rect(r, 0, std::max(0, c.w - 2 * r), c.h);
        EXPECT_TRUE(filtertest::sameMat(blur(cols).clone(), gotMod(cols).clone()));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MedianModeWindows,
                         ::testing::Values(RankCase{ZORV_8UC1, 97, 61, 0, 3}, RankCase{ZORV_8UC1, 97, 61, 20, 5},
                                           RankCase{ZORV_8UC1, 17, 3, 0, 7}, RankCase{ZORV_8UC1, 33, 19, 0, 9},
                                           RankCase{ZORV_8UC3, 97, 61, 12, 3}, RankCase{ZORV_8UC3, 17, 3, 0, 5},
                                           RankCase{ZORV_8UC3, 33, 19, 4, 7}, RankCase{ZORV_8UC3, 21, 13, 0, 9},
                                           RankCase{ZORV_8UC1, 1, 1, 0, 9}));

// The destination may be the source: the result is that of a separate
// destination.
TEST(MedianMode, InPlace) {
    const cv::Mat in = filtertest::randomMat(ZORV_8UC3, 29, 17, 3, 16);
    ZorvStream stream(true);
    for (bool mostFrequent : {true, false}) {
        ZorvImage src;
        makeImage(src, ZORV_8UC3, in, 8);
        ASSERT_EQ(ZORV_SUCCESS, mostFrequent ? imf::medianFilter(src, src, ZorvRect(), ZorvSize(5, 5), stream)
                                             : imf::modeFilter(src, src, ZorvRect(), ZorvSize(5, 5), stream));
        stream.sync();
        EXPECT_TRUE(filtertest::sameMat(rankRef(in, 5, mostFrequent), toMat(src)));
        EXPECT_TRUE(filtertest::paddingIntact(src));
    }
}

TEST(MedianModeChecks, Statuses) {
    ZorvStream stream(true);
    ZorvImage src;
    makeImage(src, ZORV_8UC3, filtertest::randomMat(ZORV_8UC3, 17, 3, 9));
    src.setChannelSequence(ZORV_CHANNEL_SEQ_RGB);
    using Fn = ZorvStatus (*)(const ZorvImage&, ZorvImage&, const ZorvRect&, const ZorvSize&, const ZorvStream&);
    for (Fn fn : {Fn(&imf::medianFilter), Fn(&imf::modeFilter)}) {
        ZorvImage empty, dst;
        EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, fn(empty, dst, ZorvRect(), ZorvSize(3, 3), stream));
        EXPECT_FALSE(dst.isInitialized());
        ZorvImage wrong(17, 4, ZORV_8UC3);
        EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, fn(src, wrong, ZorvRect(), ZorvSize(3, 3), stream));
        // Windows other than 3, 5, 7, 9 square; the destination is created
        // first and takes the source's channel order.
        for (ZorvSize s : {ZorvSize(4, 4), ZorvSize(3, 5), ZorvSize(1, 1), ZorvSize(11, 11), ZorvSize(0, 0)}) {
            ZorvImage d;
            EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, fn(src, d, ZorvRect(), s, stream)) << s.width << "x" << s.height;
            EXPECT_EQ(ZORV_CHANNEL_SEQ_RGB, d.channelSeq());
        }
        for (ZorvType t : {ZORV_16UC1, ZORV_8UC4, ZORV_32FC3}) {
            ZorvImage s(9, 4, t), d;
            EXPECT_EQ(ZORV_TYPE_NOT_SUPPORTED_ERROR, fn(s, d, ZorvRect(), ZorvSize(3, 3), stream)) << t;
            EXPECT_EQ(t, d.type());
        }
    }
    // The lower level with one pitch, and an unreadable source.
    ZorvImage d;
    makeImage(d, ZORV_8UC3, cv::Mat(), 0, 17, 3);
    ASSERT_EQ(src.pitch(), d.pitch());
    EXPECT_EQ(ZORV_SUCCESS, zorv_median_filter_8u<3>(src.ptr<Zorv8u>(), d.ptr<Zorv8u>(), 17, 3, src.pitch(),
                                                     ZorvSize(3, 3), filtertest::handle(stream)));
    stream.sync();
    EXPECT_TRUE(filtertest::sameMat(rankRef(toMat(src), 3, true), toMat(d)));
    EXPECT_EQ(ZORV_TEXTURE_BIND_ERROR, zorv_mode_filter_8u<1>(nullptr, d.ptr<Zorv8u>(), 17, 3, d.pitch(),
                                                              ZorvSize(3, 3), filtertest::handle(stream)));
}

}  // namespace
