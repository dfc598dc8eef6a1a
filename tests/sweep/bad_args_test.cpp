// Every public operation given arguments it cannot serve: unallocated
// images, types and channel counts it does not take, sizes that do not
// match, aliased outputs, regions outside the image, NaN and infinite
// parameters, extreme integers and null pointers.  Each call must return a
// non-success status, leave every image (sources and destinations) as it
// was, byte for byte, and allocate nothing that outlives it.
//
// A case whose fault lies in code still being mended carries `knownFault`
// (the reason): it is skipped until the mend lands and the flag is cleared.
#include <climits>
#include <cstdlib>
#include <cmath>
#include <limits>

#include "sweepOps.h"

namespace {

using namespace sweeptest;

// NaN makes every ordered comparison false, so a range test of the form x < lo || x > hi lets it
// through. A case built on it is refused only if the operation tests for NaN outright or writes
// its range test so that false means refusal.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using Call = std::function<ZorvStatus(Env&)>;

// One row of the test table. Entries are filled by position (name, call, knownFault, writesFirst,
// mayCrash), so a new or moved member silently shifts the meaning of the bare nullptr, nullptr,
// true endings in table(). The call receives its images from an Env made when the test runs, so a
// row holds no image itself.
struct Entry {
    std::string name;
    Call call;
    // Null means the case runs. Any text turns it into a skip, with the text as the skip message,
    // unless ZORV_SWEEP_ALL is set in the environment.
    const char* knownFault = nullptr;
    // Set where the operation's contract has it write before it refuses
    // (the reason); only the status and the allocations are checked then.
    const char* writesFirst = nullptr;
    // Crashed before its mend: runs in a child process, which checks only
    // that the call returns a non-success status.
    bool mayCrash = false;
};

// A whole image into values on the host.
using ReduceFn = std::function<ZorvStatus(const ZorvImage&, const ZorvStream&)>;
struct Reduction {
    const char* name;
    // The computed values stay inside the lambda and are dropped, since a refused reduction is
    // judged by its status alone. That gives every reduction one signature whatever its number of
    // results.
    ReduceFn fn;
};

// Built once, on the first call, and handed out by reference. The generic lambdas are turned into
// ReduceFn here, so a signature that does not fit fails to compile at this list and not in the
// loop that uses it.
const std::vector<Reduction>& reductions() {
    static const std::vector<Reduction> r = {
        {"min", [](auto& a, auto& s) { ZorvScalar v; return is::min(a, v, s); }},
        {"max", [](auto& a, auto& s) { ZorvScalar v; return is::max(a, v, s); }},
        {"minMax", [](auto& a, auto& s) { ZorvScalar v, w; return is::minMax(a, v, w, s); }},
        {"mean", [](auto& a, auto& s) { ZorvScalar v; return is::mean(a, v, s); }},
        {"meanStdDev", [](auto& a, auto& s) { ZorvScalar v, w; return is::meanStdDev(a, v, w, s); }},
        {"sum", [](auto& a, auto& s) { ZorvScalar v; return is::sum(a, v, s); }},
        {"norm", [](auto& a, auto& s) { ZorvScalar v; return is::norm(a, v, s); }},
        {"countInRange", [](auto& a, auto& s) { ZorvScalar v; return is::countInRange(a, v, ZorvScalar(1), ZorvScalar(9), s); }},
        {"calcHist", [](auto& a, auto& s) { ZorvHistogram h(256, ZORV_PTR_HOST); return is::calcHist(a, h, s); }},
    };
    return r;
}

using PointList = ZorvPointValue2D<float, float>*;

// The list starts as null so that delete[] does nothing when the call refuses before it has made
// one. The status is kept first because the list must be freed on both outcomes before returning.
ZorvStatus features(const ZorvImage& src, ZorvRect roi, ZorvFeaturesCriteria c, const ZorvStream& s) {
    PointList out = nullptr;
    Zorv32s n = 10;
    const ZorvStatus st = cvz::goodFeaturesToTrack(src, roi, out, n, c, s);
    delete[] out;
    return st;
}

// Only the output list is freed here. The input list stays with the caller, which passes either an
// array on its own stack or null.
ZorvStatus track(const ZorvImage& a, const ZorvImage& b, PointList in, int count, ZorvTrackingCriteria c,
                 const ZorvStream& s) {
    PointList out = nullptr;
    const ZorvStatus st = cvz::trackFeatures(a, b, in, out, count, c, s);
    delete[] out;
    return st;
}

// Base criteria in which a case spoils one value and leaves the rest at their defaults:
// tracking(INT_MAX) changes the levels, tracking(2, kNaN) the sub-sampling. A refusal can then be
// put down to that one value.
ZorvTrackingCriteria tracking(int levels = 2, float sub = 0.5f, int iterations = 5) {
    return ZorvTrackingCriteria(levels, ZorvSize(3, 3), iterations, 10.f, 0.01f, sub);
}

// Same scheme as tracking(): corners(kNaN) replaces the quality and keeps the distance of 3 and
// the block of 3.
ZorvFeaturesCriteria corners(float quality = 0.1f, int distance = 3, int block = 3) {
    return ZorvFeaturesCriteria(ZORV_FEATURES_KLT, quality, distance, block, 0.04f);
}

// A null fx or fy here means "use a local buffer" and never reaches the operation, so the cases
// that pass null for both still test the images or the criteria, not a null output. hsFlow() below
// handles null the other way round.
ZorvStatus denseFlow(const ZorvImage& a, const ZorvImage& b, Zorv32f* fx, Zorv32f* fy, ZorvTrackingCriteria c,
                     const ZorvStream& s) {
    // The width is widened to size_t before the multiplication, so the product is not formed in
    // int. The second vector takes its size from the first, which works because x is declared
    // before y.
    std::vector<Zorv32f> x(static_cast<std::size_t>(sweeptest::kW) * sweeptest::kH), y(x.size());
    return cvz::opticalFlowPyrLKDense(a, b, fx ? fx : x.data(), fy ? fy : y.data(), c, s);
}

// With nullFlow set, only the first flow pointer is null; the second still points to a full-size
// buffer. The operation therefore has to check that pointer by itself and cannot rely on both
// being null together.
ZorvStatus hsFlow(const ZorvImage& a, const ZorvImage& b, bool nullFlow, float lambda, int iterations,
                  const ZorvStream& s) {
    std::vector<Zorv32f> x(static_cast<std::size_t>(sweeptest::kW) * sweeptest::kH), y(x.size());
    return cvz::opticalFlowHS(a, b, nullFlow ? nullptr : x.data(), y.data(), false, lambda, iterations, s);
}

// The warp starts as the identity, two rows of three, so when nullWarp is false the images are the
// only thing left to refuse.
ZorvStatus ecc(ZorvImage& a, ZorvImage& b, bool nullWarp, int iterations, double eps, const ZorvStream& s) {
    Zorv64f t[2][3] = {{1, 0, 0}, {0, 1, 0}};
    return cvz::findTransformECC(a, b, nullWarp ? nullptr : t, iterations, eps, s);
}

// The matrix is the identity except for v in the last place of its first row, the horizontal
// translation. A check that looks at the four linear coefficients alone would miss a NaN or an
// infinity there.
ZorvStatus warpWith(const ZorvImage& a, ZorvImage& b, double v, const ZorvStream& s) {
    Zorv64f m[2][3] = {{1, 0, v}, {0, 1, 0}};
    return gt::warpAffine(a, b, m, ZORV_INTER_LINEAR, s);
}

// Builds the rows in three passes: loops that give each listed operation its standard bad inputs,
// then single cases written by hand, then a pass over the finished list that sets writesFirst by
// name. Names must stay distinct, because gtest stops on duplicate parameter names within a suite.
std::vector<Entry> table() {
    std::vector<Entry> t;
    for (const Unary& u : unaries()) {
        // Copied out of the list element so that the closures capture the function by value and do
        // not depend on the loop variable after table() has returned.
        const UnaryFn fn = u.fn;
        t.push_back({std::string(u.name) + "_unallocatedSource", [fn](Env& e) { return fn(e.none, e.d8, e.s); }});
        // A pointer to a member of Env, not an image: no Env exists while the table is being
        // built. e.*bad picks the image when the case runs, from that run's own Env.
        const auto bad = u.wrongType;
        t.push_back({std::string(u.name) + "_wrongType", [fn, bad](Env& e) { return fn(e.*bad, e.dc8, e.s); }});
    }
    for (const Binary& b : binaries()) {
        const BinaryFn fn = b.fn;
        // The valid operand, also held as a member pointer. Each of the four cases below keeps it
        // on one side and spoils the other, so that both operand positions are tried unallocated
        // and the second one is tried with the wrong size and the wrong channel count.
        const auto good = b.good;
        t.push_back({std::string(b.name) + "_unallocatedFirst", [fn, good](Env& e) { return fn(e.none, e.*good, e.d8, e.s); }});
        t.push_back({std::string(b.name) + "_unallocatedSecond", [fn, good](Env& e) { return fn(e.*good, e.none, e.d8, e.s); }});
        t.push_back({std::string(b.name) + "_sizesDiffer", [fn, good](Env& e) { return fn(e.*good, e.small8, e.d8, e.s); }});
        t.push_back({std::string(b.name) + "_channelsDiffer", [fn, good](Env& e) { return fn(e.*good, e.c8, e.d8, e.s); }});
    }
    // The nine reductions give two cases each, 18 in all; "min" becomes min_unallocatedSource and
    // min_wrongType.
    for (const Reduction& r : reductions()) {
        const ReduceFn fn = r.fn;
        t.push_back({std::string(r.name) + "_unallocatedSource", [fn](Env& e) { return fn(e.none, e.s); }});
        t.push_back({std::string(r.name) + "_wrongType", [fn](Env& e) { return fn(e.g64, e.s); }});
    }

    // Shorthand for rows that need at most a name, a call and a fault text. It cannot set
    // mayCrash, so cases that must run in a child process are pushed onto t directly. It holds t
    // by reference and is usable only inside this function.
    auto add = [&t](const char* name, Call c, const char* fault = nullptr) { t.push_back({name, std::move(c), fault}); };

    // ---- image model and transfers
    add("create_hugeSize", [](Env&) { ZorvImage i; return i.create(INT_MAX, INT_MAX, 8, 1); });
    // The create cases work on an image of their own that is destroyed when the lambda returns. An
    // allocation still counted afterwards has therefore outlived its image.
    add("create_negativeSize", [](Env&) { ZorvImage i; return i.create(-5, 3, 8, 1); });
    add("create_channelsMin", [](Env&) { ZorvImage i; return i.create(5, 3, 8, INT_MIN); });
    // Sixteen 8-bit samples of one channel need 16 bytes a row, so a pitch of 15 is the nearest
    // value that is too small. A check that is off by one lets it through.
    add("create_pitchTooSmall", [](Env&) { ZorvImage i; return i.create(16, 3, 15, 8, 1); });
    add("upload_null", [](Env& e) { return e.d8.upload(nullptr, sweeptest::kW, e.s); });
    add("upload_pitchTooSmall", [](Env& e) { std::vector<Zorv8u> h(4096); return e.d8.upload(h.data(), 3, e.s); });
    // At a pitch of 64 the 4096 bytes hold 64 full rows, which leaves the unallocated image as the
    // reason to refuse.
    add("upload_unallocated", [](Env& e) { std::vector<Zorv8u> h(4096); return e.none.upload(h.data(), 64, e.s); });
    add("upload_regionOutside", [](Env& e) {
        std::vector<Zorv8u> h(4096);
        // Ten columns placed at x = 30 would run to column 40, so the case depends on kW being
        // below 40. A larger kW would make the region valid and the test fail.
        return e.d8.upload(h.data(), ZorvRect(0, 0, 10, 2), 64, ZorvPoint2D<int>(30, 0), e.s);
    });
    add("upload_regionExtreme", [](Env& e) {
        std::vector<Zorv8u> h(4096);
        // INT_MAX + INT_MAX is 4294967294, which does not fit an int and usually wraps to -2. A
        // check of x + width against the image width would then pass, so bounds have to be
        // compared by subtraction or in a wider type.
        return e.d8.upload(h.data(), ZorvRect(INT_MAX, INT_MAX, INT_MAX, INT_MAX), 64, ZorvPoint2D<int>(0, 0), e.s);
    });
    add("download_null", [](Env& e) { return e.g8.download(nullptr, sweeptest::kW, e.s); });
    add("download_unallocated", [](Env& e) { std::vector<Zorv8u> h(4096); return e.none.download(h.data(), 64, e.s); });
    add("download_regionOutside", [](Env& e) {
        std::vector<Zorv8u> h(4096);
        return e.g8.download(h.data(), ZorvPoint2D<int>(INT_MIN, 0), 64, ZorvRect(0, 0, 4, 4), e.s);
    });
    add("copyTo_regionOutside", [](Env& e) { return e.g8.copyTo(e.d8, ZorvPoint2D<int>(30, 0), ZorvRect(0, 0, 10, 2), e.s); });
    add("copyTo_extreme", [](Env& e) {
        return e.g8.copyTo(e.d8, ZorvPoint2D<int>(INT_MAX, INT_MAX), ZorvRect(INT_MAX, 0, INT_MAX, 1), e.s);
    });
    add("set_sampleOutside", [](Env& e) { return e.d8.set(INT_MIN, 0, 0, 1.0); });
    add("set_channelOutside", [](Env& e) { return e.d8.set(0, 0, 1, 1.0); });
    add("set_channelFill", [](Env& e) { return e.dc8.set(INT_MAX, 1.0, e.s); });
    add("set_unallocated", [](Env& e) { return e.none.set(1.0, e.s); });
    add("setDataBits_outside", [](Env& e) { return e.d8.setDataBits(INT_MIN); });
    add("convertTo_unallocated", [](Env& e) { return e.none.convertTo(e.d32, ZORV_32FC1, 1.f, 0.f, e.s); });
    // A type packs depth and channels into one integer, as typeName() decodes it: 18 / 4 = 4 gives
    // 32F and 18 % 4 + 1 = 3 gives three channels. INT_MIN is negative in both parts and must be
    // refused before it is used as an index.
    add("convertTo_depthMin", [](Env& e) { return e.g8.convertTo(e.d32, INT_MIN, 1.f, 0.f, e.s); });
    add("convertTo_channelsDiffer", [](Env& e) { return e.g8.convertTo(e.dc32, ZORV_32FC3, 1.f, 0.f, e.s); });

    // ---- data exchange
    add("getChannel_channelMin", [](Env& e) { return de::getChannel(e.c8, e.d8, INT_MIN, e.s); });
    add("getChannel_channelMax", [](Env& e) { return de::getChannel(e.c8, e.d8, INT_MAX, e.s); });
    add("padImage_negative", [](Env& e) { return de::padImage(e.g8, e.d8, -1, 0, 0, 0, kPad, e.s); });
    // A size plus INT_MAX twice wraps in 32 bits to the size minus 2, which looks like an ordinary
    // image; plus INT_MAX once it turns negative. Testing the sum alone is therefore not enough.
    add("padImage_extreme", [](Env& e) { return de::padImage(e.g8, e.d8, INT_MAX, INT_MAX, 0, 0, kPad, e.s); });
    add("bitConversion_unallocated", [](Env& e) { return de::bitConversion(e.none, e.d8, e.s); });
    add("bitConversion_sizesDiffer", [](Env& e) { return de::bitConversion(e.g8, e.small8, e.s); });
    add("rectangle_unallocated", [](Env& e) { return de::rectangle(e.none, ZorvRect(1, 1, 3, 3), ZorvScalar(1), e.s); });
    add("rectangle_wrongType", [](Env& e) { return de::rectangle(e.d32, ZorvRect(1, 1, 3, 3), ZorvScalar(1), e.s); });
    add("generateRandomImage_unallocated", [](Env& e) { return de::generateRandomImage(e.none, e.s); });
    add("generateRandomImage_wrongType", [](Env& e) { return de::generateRandomImage(e.d8, e.s); });

    // ---- arithmetic, logic, matrices
    add("dot_unallocated", [](Env& e) { ZorvScalar r; return al::dot(e.none, e.g32, r, e.s); });
    add("dot_sizesDiffer", [](Env& e) { ZorvScalar r; return al::dot(e.g32, e.sq32, r, e.s); });
    add("dot_wrongType", [](Env& e) { ZorvScalar r; return al::dot(e.g8, e.g8, r, e.s); });
    add("invert_notSquare", [](Env& e) { return al::invert(e.g32, e.d32, e.s); });
    // A product needs as many columns in the first factor as rows in the second. Passing one
    // non-square image twice breaks that while type and allocation agree.
    add("matMul_shapesDiffer", [](Env& e) { return al::matMul(e.g32, e.g32, e.d32, e.s); });
    add("matMul_unallocated", [](Env& e) { return al::matMul(e.none, e.sq32, e.d32, e.s); });
    add("matMulTrans_unallocated", [](Env& e) { return al::matMulTrans(e.none, e.d32, true, e.s); });
    add("matMulTrans_wrongType", [](Env& e) { return al::matMulTrans(e.g8, e.d32, true, e.s); });

    // ---- statistics
    add("meanStdDevMasked_unallocatedMask", [](Env& e) { ZorvScalar m, d; return is::meanStdDev(e.g8, m, d, e.none, e.s); });
    add("meanStdDevMasked_smallMask", [](Env& e) { ZorvScalar m, d; return is::meanStdDev(e.g8, m, d, e.small8, e.s); });
    add("meanStdDevMasked_maskType", [](Env& e) { ZorvScalar m, d; return is::meanStdDev(e.g8, m, d, e.c8, e.s); });
    add("meanStdDevMasked_wrongType", [](Env& e) { ZorvScalar m, d; return is::meanStdDev(e.g64, m, d, e.g8, e.s); });

    // ---- colour
    add("channelMix_null", [](Env& e) { return co::channelMix(e.c8, e.dc8, nullptr, e.s); });
    add("blackGammaLUT_null", [](Env& e) { return co::blackGammaLUT(e.c16, e.dc16, nullptr, kLut, kLut, e.s); });
    add("borderMask_negative", [](Env& e) { return co::borderMask(e.g8, e.d8, -1, 0, INT_MIN, 0, kMask, e.s); });
    add("colorPick_colourOutside", [](Env& e) { return co::colorPick(e.c8, e.d8, ZorvColor(7), 0.5f, e.s); });
    add("colorPick_thresholdNaN", [](Env& e) { return co::colorPick(e.c8, e.d8, ZORV_COLOR_RED, kNaN, e.s); });
    add("FPNCorrection_unallocatedFrames", [](Env& e) { return co::FPNCorrection(e.g8, e.d8, e.none, e.g8, 1.f, e.s); });
    add("FPNCorrection_framesDiffer", [](Env& e) { return co::FPNCorrection(e.g8, e.d8, e.small8, e.g8, 1.f, e.s); });
    add("fpn_unallocatedOutput", [](Env& e) { return co::fpn(e.none, e.g8, e.g8); });
    add("fpn_unallocatedInput", [](Env& e) { return co::fpn(e.d8, e.none, e.g8); });
    add("LUT_unallocatedMapping", [](Env& e) { return co::LUT(e.g8, e.none, e.d8, e.s); });
    add("channelSplit_unallocated", [](Env& e) { return co::channelSplit(e.none, e.d8, e.d16, e.d32, e.s); });
    add("channelSplit_wrongType", [](Env& e) { return co::channelSplit(e.g8, e.d8, e.d16, e.d32, e.s); });
    add("V210TOYUV444_unallocated", [](Env& e) { return co::V210TOYUV444(e.none, e.dc16, e.s); });
    add("YUV444TOV210_unallocated", [](Env& e) { return co::YUV444TOV210(e.none, e.d8, e.s); });
    add("YUV422TOV210_unallocated", [](Env& e) { return co::YUV422TOV210(e.none, e.d8, e.s); });

    // ---- filtering
    add("imageGradients_unallocated", [](Env& e) { return fi::imageGradients(e.none, e.d32, e.dc32, ZORV_GRADIENT_SOBEL_3x3, e.s); });
    // Two results cannot both survive in one image, as the second would overwrite the first. The
    // source is a different image, so it is the pair of outputs that has to be compared.
    add("imageGradients_aliasedOutputs", [](Env& e) { return fi::imageGradients(e.g32, e.d32, e.d32, ZORV_GRADIENT_SOBEL_3x3, e.s); });
    add("minFilter_regionOutside", [](Env& e) { return fi::minFilter(e.g8, e.d8, ZorvRect(30, 20, 20, 20), ZorvSize(3, 3), e.s); });
    // INT_MIN has no positive counterpart in int, so taking its absolute value or negating it does
    // not give a usable size. The sign has to be tested first.
    add("maxFilter_negativeSize", [](Env& e) { return fi::maxFilter(e.g8, e.d8, ZorvRect(0, 0, 8, 8), ZorvSize(-3, INT_MIN), e.s); });
    add("modeFilter_sizeExtreme", [](Env& e) { return fi::modeFilter(e.g8, e.d8, ZorvRect(0, 0, 8, 8), ZorvSize(INT_MIN, 3), e.s); });

    // ---- geometry
    add("crop_tooLarge", [](Env& e) { return gt::crop(e.g8, e.d8, 20, 20, 0, 0, e.s); });
    add("crop_extreme", [](Env& e) { return gt::crop(e.g8, e.d8, INT_MIN, INT_MIN, INT_MAX, INT_MAX, e.s); });
    // The cast is needed because C++ does not convert an integer to an enum implicitly. It brings
    // in a value the operation has to reject itself; the same device is used for the interpolation
    // type below and the histogram's location.
    add("flipImage_typeOutside", [](Env& e) { return gt::flipImage(e.g8, e.d8, ZorvFlipType(9), e.s); });
    add("resize_interpolationOutside", [](Env& e) { return gt::resize(e.g8, e.small8, ZorvInterpolationType(9), e.s); });
    add("resize_unallocatedDestination", [](Env& e) { return gt::resize(e.g8, e.none, ZORV_INTER_LINEAR, e.s); });
    add("warpAffine_null", [](Env& e) { return gt::warpAffine(e.g8, e.d8, nullptr, ZORV_INTER_LINEAR, e.s); });
    add("warpAffine_NaN", [](Env& e) { return warpWith(e.g8, e.d8, std::nan(""), e.s); });
    add("warpAffine_infinite", [](Env& e) { return warpWith(e.g8, e.d8, HUGE_VAL, e.s); });
    add("rotate_angleNaN", [](Env& e) { return gt::rotate(e.g8, e.d8, kNaN, ZorvPoint2D<int>(3, 3), e.s); });
    // The sine and cosine of an infinite angle are NaN, so an angle that is let through spoils
    // every coordinate computed from it.
    add("rotate_angleInfinite", [](Env& e) { return gt::rotateNoCrop(e.g8, e.d8, kInf, e.s); });
    add("rotate_regionOutside", [](Env& e) {
        return gt::rotate(e.g8, e.d8, 10.f, ZorvPoint2D<int>(3, 3), ZorvRect(INT_MAX, 0, INT_MAX, 5), e.s);
    });
    // UINT_MAX added to itself wraps to UINT_MAX - 1, and read as a signed int it is -1. The
    // widths have to be bounded one by one before they are added.
    add("taper_tooWide", [](Env& e) { return gt::taper(e.g8, e.d8, UINT_MAX, UINT_MAX, 0, 0, e.s); });

    // ---- transforms
    add("haarFwd_unallocated", [](Env& e) { return it::haarFwd(e.none, e.d8, e.d16, e.d32, e.dc8, e.s); });
    // The outputs are local images passed as a, a, b, c, so the alias is the fault under test.
    // They go out of scope before the allocations are counted.
    add("haarFwd_aliasedOutputs", [](Env& e) { ZorvImage a, b, c; return it::haarFwd(e.g8, a, a, b, c, e.s); });
    add("haarInv_unallocated", [](Env& e) { return it::haarInv(e.none, e.g8, e.g8, e.g8, e.d8, e.s); });
    add("haarInv_sizesDiffer", [](Env& e) { return it::haarInv(e.g8, e.small8, e.g8, e.g8, e.d8, e.s); });

    // ---- vision
    add("pyramid_scaleNaN", [](Env& e) { ZorvPyramid p; return p.create(e.g8, 2, kNaN); });
    add("goodFeatures_unallocated", [](Env& e) { return features(e.none, ZorvRect(0, 0, 8, 8), corners(), e.s); });
    add("goodFeatures_wrongType", [](Env& e) { return features(e.c8, ZorvRect(0, 0, 8, 8), corners(), e.s); });
    add("goodFeatures_regionExtreme", [](Env& e) { return features(e.g8, ZorvRect(INT_MAX, INT_MAX, INT_MAX, INT_MAX), corners(), e.s); });
    add("goodFeatures_qualityNaN", [](Env& e) { return features(e.g8, ZorvRect(0, 0, 8, 8), corners(kNaN), e.s); });
    add("trackFeatures_unallocated", [](Env& e) { ZorvPointValue2D<float, float> p[1]; return track(e.none, e.g8, p, 1, tracking(), e.s); });
    // The count of 4 matters: with a count of zero a null list could be taken as "nothing to
    // track" and not as an error.
    add("trackFeatures_null", [](Env& e) { return track(e.g8, e.g8, nullptr, 4, tracking(), e.s); });
    add("trackFeatures_sizesDiffer", [](Env& e) { ZorvPointValue2D<float, float> p[1]; return track(e.g8, e.small8, p, 1, tracking(), e.s); });
    add("trackFeatures_subSamplingNaN", [](Env& e) { ZorvPointValue2D<float, float> p[1]; return track(e.g8, e.g8, p, 1, tracking(2, kNaN), e.s); });
    // With a factor of 0.5 a side of 32 falls below one pixel after six halvings, so INT_MAX
    // levels cannot be built. The count must be refused before anything is sized or looped by it.
    add("trackFeatures_levelsExtreme", [](Env& e) { ZorvPointValue2D<float, float> p[1]; return track(e.g8, e.g8, p, 1, tracking(INT_MAX), e.s); });
    add("denseFlow_unallocated", [](Env& e) { return denseFlow(e.none, e.g8, nullptr, nullptr, tracking(), e.s); });
    add("denseFlow_levelsExtreme", [](Env& e) { return denseFlow(e.g8, e.g8, nullptr, nullptr, tracking(INT_MAX), e.s); });
    add("denseFlow_sizesDiffer", [](Env& e) { return denseFlow(e.g8, e.small8, nullptr, nullptr, tracking(), e.s); });
    add("opticalFlowHS_null", [](Env& e) { return hsFlow(e.g8, e.g8, true, 1.f, 4, e.s); });
    add("opticalFlowHS_unallocated", [](Env& e) { return hsFlow(e.none, e.g8, false, 1.f, 4, e.s); });
    add("opticalFlowHS_sizesDiffer", [](Env& e) { return hsFlow(e.g8, e.small8, false, 1.f, 4, e.s); });
    add("findTransformECC_null", [](Env& e) { return ecc(e.g8, e.g8, true, 4, 1e-4, e.s); });
    add("findTransformECC_unallocated", [](Env& e) { return ecc(e.none, e.g8, false, 4, 1e-4, e.s); });
    add("findTransformECC_typesDiffer", [](Env& e) { return ecc(e.g8, e.g16, false, 4, 1e-4, e.s); });
    add("focusStack_null", [](Env& e) { return cvz::focusStack(nullptr, 2, e.dc8, ZorvFilter(), e.s); });
    add("focusStack_countMin", [](Env& e) { ZorvImage st[2] = {e.c8, e.c8}; return cvz::focusStack(st, INT_MIN, e.dc8, ZorvFilter(), e.s); });
    add("focusStack_typesDiffer", [](Env& e) { ZorvImage st[2] = {e.c8, e.c16}; return cvz::focusStack(st, 2, e.dc8, ZorvFilter(), e.s); });
    // The first image is valid and the second is not, so looking at the first element alone does
    // not catch it. The case above does the same with differing types.
    add("focusStack_unallocated", [](Env& e) { ZorvImage st[2] = {e.c8, ZorvImage()}; return cvz::focusStack(st, 2, e.dc8, ZorvFilter(), e.s); });

    // ---- more forms
    add("adjust_unallocated", [](Env& e) {
        ZorvImage none;
        return co::adjust(none, ZorvScalar(0), ZorvScalar(1), ZorvScalar(0), ZorvScalar(1), e.s);
    });
    add("adjust_wrongType", [](Env& e) {
        return co::adjust(e.d32, ZorvScalar(0), ZorvScalar(1), ZorvScalar(0), ZorvScalar(1), e.s);
    });
    add("gray2rgbInPlace_unallocated", [](Env& e) { ZorvImage none; return co::gray2rgb(none, e.s); });
    add("gray2rgbInPlace_wrongType", [](Env& e) { return co::gray2rgb(e.dc8, e.s); });
    add("rgb2grayCoefficients_unallocated", [](Env& e) { return co::rgb2gray(e.none, e.d8, ZorvScalar(0.3, 0.3, 0.4), e.s); });
    add("imageFilterRegion_unallocated", [](Env& e) {
        return fi::imageFilter(e.none, e.d8, ZorvRect(0, 0, 4, 4), ZorvFilter(3, 3), true, e.s);
    });
    add("enhance_fusion_unallocated", [](Env& e) { return enhance_fusion(e.none, e.dc8, ZorvEnhancementParams(true, 3, 0.5), e.s); });
    add("histogram_negativeBins", [](Env&) { ZorvHistogram h; return h.create(-5, ZORV_PTR_HOST); });
    add("histogram_binsMin", [](Env&) { ZorvHistogram h; return h.create(INT_MIN, ZORV_PTR_DEVICE); });
    add("histogram_locationOutside", [](Env&) { ZorvHistogram h; return h.create(256, ZorvPointerType(9)); });
    add("laplacian_noLevels", [](Env& e) { ZorvPyramid p; return p.createLaplacian(e.g8, 0, 0.5f, ZorvSize(3, 3), 1.f); });
    // create() gives a yes or no here, so it is mapped to a status to fit Call: false becomes
    // ZORV_INVALID_ARG_ERROR, which counts as a refusal. The closing true is mayCrash.
    t.push_back({"filter_widthMin", [](Env&) { ZorvFilter f; return f.create(INT_MIN, 3) ? ZORV_SUCCESS : ZORV_INVALID_ARG_ERROR; },
                 nullptr, nullptr, true});

    // ---- lower-level functions with raw pointers
    auto h = [](Env& e) { return static_cast<zorvStream_t>(e.s.ptr()); };
    // These functions take pointer, width, height and pitch as separate values, so nothing ties
    // the numbers to a real image and they must be judged on their own. Each lambda copies h,
    // which captures nothing and merely turns the Env's stream into the raw handle.
    add("zorv_sum_8u_nullSource", [h](Env& e) { Zorv64f v[3]; return zorv_sum_8u<1>(nullptr, v, 8, 8, 64, h(e)); });
    add("zorv_sum_8u_extremeWidth", [h](Env& e) {
        Zorv64f v[3];
        return zorv_sum_8u<1>(e.g8.ptr<Zorv8u>(), v, INT_MAX, 2, e.g8.pitch(), h(e));
    });
    add("zorv_minMax_8uC1_negativeHeight", [h](Env& e) {
        Zorv64f lo[3], hi[3];
        return zorv_minMax_8uC1(e.g8.ptr<Zorv8u>(), lo, hi, 8, INT_MIN, e.g8.pitch(), h(e));
    });
    add("zorv_mean_stdev_masked_nullMask", [h](Env& e) {
        Zorv64f m[3], d[3];
        // The mask's pitch of 64 is ample for 8 columns, which leaves the null mask as the one bad
        // argument.
        return zorv_mean_stdev_8u_masked<1>(e.g8.ptr<Zorv8u>(), m, d, 8, 8, e.g8.pitch(), nullptr, 64, h(e));
    });
    add("zorv_countInRange_8u_shortPitch", [h](Env& e) {
        ZorvScalar c;
        // A row of kW 8-bit samples is declared to be 3 bytes apart from the next, so consecutive
        // rows would overlap. Source and range are otherwise ordinary.
        return zorv_countInRange_8u<1>(e.g8.ptr<Zorv8u>(), c, sweeptest::kW, 2, 3, ZorvScalar(1), ZorvScalar(9), h(e));
    });
    t.push_back({"selectBestFeatures_nullList", [](Env&) {
                     Zorv32s n = 5;
                     return _selectBestFeatures(nullptr, 3, &n, 0.1f);
                 }, nullptr, nullptr, true});
    t.push_back({"selectBestFeatures_nullCount", [](Env&) {
                     ZorvPointValue2D<float, float> p[2];
                     return _selectBestFeatures(p, 3, nullptr, 0.1f);
                 }, nullptr, nullptr, true});
    t.push_back({"zorv_goodFeaturesToTrack_nullCount", [h](Env& e) {
                     PointList out = nullptr;
                     const ZorvStatus st = zorv_goodFeaturesToTrack(e.g8.ptr<Zorv8u>(), sweeptest::kW, e.g8.pitch(),
                                                                    sweeptest::kH, ZorvRect(0, 0, 16, 16), out, nullptr,
                                                                    ZORV_FEATURES_KLT, 0.1f, 3, 3, 0.04f, h(e));
                     delete[] out;
                     return st;
                 }, nullptr, nullptr, true});
    t.push_back({"zorv_order_stack_nullArrays", [h](Env& e) {
                     return zorv_order_stack_32fc1(nullptr, nullptr, nullptr, 0, 8, 8, 64, 64, h(e));
                 }, nullptr, nullptr, true});

    // The last pass runs after all the rows exist, because the cases it marks come both from the
    // loops and from the handwritten list. It matches names, so renaming a case or an operation
    // changes which checks apply to it.
    const char* const zeroFill = "the warps zero-fill the destination before the primitive refuses";
    for (Entry& e : t) {
        // rfind with position 0 can match only at the start, so this is a prefix test:
        // warpAffine_NaN is marked, while warpAffine_unallocatedSource is excluded and must still
        // leave every image as it was.
        if (e.name.rfind("warp", 0) == 0 && e.name.find("_unallocatedSource") == std::string::npos)
            e.writesFirst = zeroFill;
        // Full names are compared here, so rotate_angleNaN and the other rotation cases keep the
        // byte comparison.
        if (e.name == "rotateNoCrop_wrongType" || e.name == "rotate_wrongType")
            e.writesFirst = "rotation re-creates the destination before the source type is refused";
    }
    return t;
}

// The fixture holds no Env. Each test body makes its own, and for a case that may crash it is made
// in the child process alone.
class BadArguments : public ::testing::TestWithParam<Entry> {};

// gtest finds this by argument-dependent lookup, so it has to stay in the same namespace as Entry;
// without it a failing case would be printed as raw bytes.
void PrintTo(const Entry& e, std::ostream* os) { *os << e.name; }

TEST_P(BadArguments, AreRefusedAndWriteNothing) {
    const Entry& c = GetParam();
    // ZORV_SWEEP_ALL=1 runs the flagged cases too (to see which mends have landed).
    if (c.knownFault && !std::getenv("ZORV_SWEEP_ALL")) {
        GTEST_SKIP() << "known fault, fix pending: " << c.knownFault;
    }
    if (c.mayCrash) {
        // In this style the child starts the test program afresh and runs up to this statement,
        // instead of continuing from a fork of a process that may have threads. It passes through
        // main() again and so also runs in deferred mode.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // The exit code turns the result round: a refusal exits with 0 and passes, a success exits
        // with 1 and fails. A crash ends the child by a signal or another code and fails as well,
        // without taking the remaining tests down.
        EXPECT_EXIT(
            {
                Env env;
                std::exit(c.call(env) != ZORV_SUCCESS ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
        return;
    }
    Env env;
    // Work queued while the Env was set up must finish before the snapshots. In deferred mode it
    // could otherwise run later and look like a change made by the call. deviceSynchronize() then
    // covers work on other streams.
    env.s.sync();
    zorv::rt::deviceSynchronize();
    std::vector<sweeptest::Snapshot> before;
    for (ZorvImage* img : env.all()) before.push_back(sweeptest::snapshot(*img));
    // Counted after the snapshots, so that whatever they hold is in both totals and the difference
    // is due to the call.
    const std::size_t devAllocs = zorv::rt::liveDeviceAllocations();
    const std::size_t hostAllocs = zorv::rt::liveHostAllocations();

    const ZorvStatus st = c.call(env);
    // A refused call may already have queued a write. Waiting before the comparison makes such a
    // write show up in the images; without it the bytes could still look unchanged.
    env.s.sync();
    zorv::rt::deviceSynchronize();

    EXPECT_NE(st, ZORV_SUCCESS);
    // Compared by index with the earlier list, so all() has to give the images in the same order
    // both times.
    const std::vector<ZorvImage*> all = env.all();
    if (!c.writesFirst) {
        for (std::size_t i = 0; i < all.size(); ++i)
            EXPECT_TRUE(before[i] == sweeptest::snapshot(*all[i])) << "image " << i << " changed";
    }
    // Equality works both ways: a higher count is a leak, a lower one means the call released
    // something the Env still owned.
    EXPECT_EQ(zorv::rt::liveDeviceAllocations(), devAllocs);
    EXPECT_EQ(zorv::rt::liveHostAllocations(), hostAllocs);
    // No launch was refused: a refused launch leaves an error that later
    // calls would report as theirs.
    EXPECT_NE(zorv::rt::getLastError(), zorv::rt::Error::InvalidConfiguration);
}

// gtest evaluates table() while InitGoogleTest registers the tests, before main() selects deferred
// mode. Building the table must therefore only store closures and not touch images or streams.
INSTANTIATE_TEST_SUITE_P(EveryOperation, BadArguments, ::testing::ValuesIn(table()),
                         [](const ::testing::TestParamInfo<Entry>& i) { return sweeptest::testName(i.param.name); });

}  // namespace
