// Every colour operation with a source and a destination, called with one
// image as both: it either gives what the out-of-place call gives into a
// copy of the source, or refuses and leaves the image as it was.
#include <functional>
#include <string>
#include <vector>

#include "colorTest.h"

namespace co = zorv::colorOperations;
using colortest::makePair;
using colortest::rawBytes;
using colortest::toMat;

namespace {

using Run = std::function<ZorvStatus(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream)>;

struct InPlaceCase {
    const char* name;
    ZorvType type;
    Run run;
    // Any other value is the exact status the refused call must return.
    ZorvStatus inPlace;   // ZORV_SUCCESS: in place equals out of place
};
void PrintTo(const InPlaceCase& c, std::ostream* os) { *os << c.name << " " << zorvtest::typeName(c.type); }

// A fixed side input of any type, every sample v.
ZorvImage filled(ZorvType type, int w, int h, double v) {
    int depth = 0, ch = 0;
    zorv::getParameters(type, depth, ch);
    ZorvImage img(w, h, type);
    // Counts samples, not pixels: 29 x 13 with three channels needs 1131.
    const std::size_t n = static_cast<std::size_t>(w) * h * ch;
    if (depth == 8) {
        zorvtest::put(img, std::vector<Zorv8u>(n, static_cast<Zorv8u>(v)).data());
    } else if (depth == 16) {
        zorvtest::put(img, std::vector<Zorv16u>(n, static_cast<Zorv16u>(v)).data());
    } else {
        zorvtest::put(img, std::vector<Zorv32s>(n, static_cast<Zorv32s>(v)).data());
    }
    return img;
}

// A copy with the same pitch (the copy constructor uses the allocator's).
ZorvImage samePitchCopy(const ZorvImage& img) {
    ZorvImage c;
    // A signed type is passed to create as a negative depth. The pitch is given explicitly because
    // the raw copy below moves whole rows with their padding, so both buffers must have the same
    // layout.
    EXPECT_EQ(c.create(img.width(), img.height(), img.pitch(), img.isSigned() ? -img.depth() : img.depth(),
                       img.channels()),
              ZORV_SUCCESS);
    const std::vector<unsigned char> b = rawBytes(img);
    EXPECT_EQ(zorv::rt::memcpy(c.ptr(), b.data(), b.size(), zorv::rt::CopyKind::HostToDevice),
              zorv::rt::Error::Success);
    // Set separately, since create is given only size, pitch, depth and channel count.
    c.setChannelSequence(img.channelSeq());
    return c;
}

std::vector<Zorv16u> reversedTable(int bits) {
    std::vector<Zorv16u> t(std::size_t(1) << bits);
    // For 8 bits t[0] is 255 and t[255] is 0. At 16 bits the largest entry is 65535, which still
    // fits the element type.
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<Zorv16u>(t.size() - 1 - i);
    return t;
}

float mixCoeffs[12] = {0.5f, 0.25f, 0.125f, 3.f, 0.f, 1.f, 0.f, 0.f, -0.5f, 0.75f, 1.25f, 10.f};

const std::vector<InPlaceCase>& cases() {
    // Built once, on the first call; the returned reference stays valid for the rest of the run.
    static const std::vector<InPlaceCase> all = [] {
        std::vector<InPlaceCase> v;
        const auto add = [&](const char* name, std::initializer_list<ZorvType> types, Run run, ZorvStatus st) {
            // One case per type, all sharing the same callable and the same expected status.
            for (ZorvType t : types) v.push_back(InPlaceCase{name, t, run, st});
        };
        const ZorvStatus same = ZORV_SUCCESS;
        add("rgb2gray", {ZORV_8UC3}, [](auto& s, auto& d, auto& k) { return co::rgb2gray(s, d, k); },
            ZORV_INPLACE_OP_NOT_SUPPORTED);
        add("rgb2grayWeights", {ZORV_32FC3},
            [](auto& s, auto& d, auto& k) { return co::rgb2gray(s, d, ZorvScalar(0.2, 0.3, 0.5), k); },
            ZORV_INPLACE_OP_NOT_SUPPORTED);
        add("gray2rgb", {ZORV_8UC1}, [](auto& s, auto& d, auto& k) { return co::gray2rgb(s, d, k); },
            ZORV_INPLACE_OP_NOT_SUPPORTED);
        add("rgb2yuv", {ZORV_8UC3, ZORV_16UC3}, [](auto& s, auto& d, auto& k) { return co::rgb2yuv(s, d, k); }, same);
        add("yuv2rgb", {ZORV_8UC3, ZORV_16UC3}, [](auto& s, auto& d, auto& k) { return co::yuv2rgb(s, d, k); }, same);
        add("rgb2yuv422", {ZORV_8UC3}, [](auto& s, auto& d, auto& k) { return co::rgb2yuv422(s, d, k); },
            ZORV_NOT_SUPPORTED_MODE_ERROR);
        add("rgb2ycbcr", {ZORV_8UC3, ZORV_16UC3, ZORV_32FC3},
            [](auto& s, auto& d, auto& k) { return co::rgb2ycbcr(s, d, k); }, same);
        add("ycbcr2rgb", {ZORV_8UC3, ZORV_16UC3, ZORV_32FC3},
            [](auto& s, auto& d, auto& k) { return co::ycbcr2rgb(s, d, k); }, same);
        add("rgb2hsv", {ZORV_8UC3, ZORV_32FC3}, [](auto& s, auto& d, auto& k) { return co::rgb2hsv(s, d, k); }, same);
        add("hsv2rgb", {ZORV_8UC3, ZORV_32FC3}, [](auto& s, auto& d, auto& k) { return co::hsv2rgb(s, d, k); }, same);
        add("rgb2Lab", {ZORV_8UC3}, [](auto& s, auto& d, auto& k) { return co::rgb2Lab(s, d, k); },
            ZORV_INPLACE_OP_NOT_SUPPORTED);
        add("Lab2rgb", {ZORV_8UC3, ZORV_32FC3}, [](auto& s, auto& d, auto& k) { return co::Lab2rgb(s, d, k); }, same);
        // The single-channel mosaic cannot hold a colour result, so the expected refusal concerns
        // the channel count and not the shared image.
        add("demosaic", {ZORV_8UC1},
            [](auto& s, auto& d, auto& k) { return co::demosaic(s, d, ZORV_BAYER_GRBG, k); },
            ZORV_CHANNEL_NOT_SUPPORTED_ERROR);
        add("demosaicDFPD", {ZORV_16UC1},
            [](auto& s, auto& d, auto& k) { return co::demosaicDFPD(s, d, ZORV_BAYER_GRBG, false, k); },
            ZORV_CHANNEL_NOT_SUPPORTED_ERROR);
        add("channelMix", {ZORV_8UC3, ZORV_16UC3, ZORV_32FC3},
            [](auto& s, auto& d, auto& k) { return co::channelMix(s, d, mixCoeffs, k); }, same);
        add("autoColor", {ZORV_8UC3}, [](auto& s, auto& d, auto& k) { return co::autoColor(s, d, k); }, same);
        add("blackGammaLUT", {ZORV_8UC3, ZORV_16UC3},
            [](auto& s, auto& d, auto& k) {
                // The table is sized by the image's data bits, for example 256 entries at 8 bits,
                // and serves all three channels.
                std::vector<Zorv16u> t = reversedTable(s.dataBits());
                return co::blackGammaLUT(s, d, t.data(), t.data(), t.data(), k);
            },
            same);
        add("borderMask", {ZORV_8UC3, ZORV_16UC1},
            [](auto& s, auto& d, auto& k) {
                const Zorv32f mask[3] = {1, 2, 3};
                return co::borderMask(s, d, 1, 2, 3, 1, mask, k);
            },
            same);
        add("colorPick", {ZORV_8UC3},
            [](auto& s, auto& d, auto& k) { return co::colorPick(s, d, ZORV_COLOR_GREEN, 20.f, k); }, same);
        add("dehaze", {ZORV_8UC3, ZORV_16UC3},
            [](auto& s, auto& d, auto& k) {
                // Full scale for the depth. The three lights differ (255, 252 and 248 at 8 bits),
                // so a mix-up between channels would change the result.
                const int M = s.depth() == 8 ? 255 : 65535;
                return co::dehaze(s, d, M, M - 3, M - 7, k);
            },
            same);
        add("FPNCorrection", {ZORV_8UC1, ZORV_8UC4, ZORV_16UC3},
            [](auto& s, auto& d, auto& k) {
                // The side frames take the source's type and size, as FPNCorrection refuses
                // others. With white 200, black 10 and gain 150, a sample of 105 becomes 95 x 150
                // / 190 = 75.
                const ZorvImage white = filled(s.type(), s.width(), s.height(), 200.0);
                const ZorvImage black = filled(s.type(), s.width(), s.height(), 10.0);
                return co::FPNCorrection(s, d, white, black, 150.f, k);
            },
            same);
        add("fpn", {ZORV_8UC3},
            [](auto& s, auto& d, auto&) {
                const ZorvImage black = filled(s.type(), s.width(), s.height(), 60.0);
                // The output comes first here, and no stream is passed: the work goes to the
                // default stream, which is why the test syncs that one too. A sample of 100
                // becomes 40, and one of 20 becomes 0.
                return co::fpn(d, s, black);
            },
            same);
        add("gammaCorrect", {ZORV_8UC1, ZORV_16UC3},
            [](auto& s, auto& d, auto& k) { return co::gammaCorrect(s, d, 2.2f, k); }, same);
        add("logTransform", {ZORV_32FC1, ZORV_32FC3},
            [](auto& s, auto& d, auto& k) { return co::logTransform(s, d, 0.5f, k); }, same);
        add("LUT", {ZORV_8UC1, ZORV_8UC3},
            [](auto& s, auto& d, auto& k) {
                std::vector<Zorv8u> t(256);
                // The cast wraps modulo 256: entry 36 is 255 and entry 37 is 6. As 7 is odd no two
                // entries are equal, so a wrong lookup always shows.
                for (int i = 0; i < 256; ++i) t[i] = static_cast<Zorv8u>(i * 7 + 3);
                ZorvImage table(256, 1, ZORV_8UC1);
                zorvtest::put(table, t.data());
                return co::LUT(s, table, d, k);
            },
            same);
        add("imageBinary", {ZORV_8UC1}, [](auto& s, auto& d, auto& k) { return co::imageBinary(s, d, 0.4f, k); },
            same);
        // Same name as the entry above but another outcome; the type in the generated test name
        // keeps the two apart.
        add("imageBinary", {ZORV_8UC3}, [](auto& s, auto& d, auto& k) { return co::imageBinary(s, d, 0.4f, k); },
            ZORV_CHANNEL_NOT_SUPPORTED_ERROR);
        add("histEq", {ZORV_8UC1}, [](auto& s, auto& d, auto& k) { return co::histEq(s, d, k); }, same);
        add("lowlight", {ZORV_8UC3, ZORV_16UC3}, [](auto& s, auto& d, auto& k) { return co::lowlight(s, d, k); },
            same);
        add("channelSplit", {ZORV_8UC3},
            [](auto& s, auto& d, auto& k) {
                ZorvImage g, b;
                // d is the first of three output planes, so the shared image is the three-channel
                // source offered as a single plane; the other two are fresh.
                return co::channelSplit(s, d, g, b, k);
            },
            ZORV_NOT_SUPPORTED_MODE_ERROR);
        add("channelMerge", {ZORV_16UC1},
            [](auto& s, auto& d, auto& k) {
                const ZorvImage g = filled(s.type(), s.width(), s.height(), 5.0);
                // Here the first input plane doubles as the merged output, which would need three
                // channels.
                return co::channelMerge(s, g, g, d, k);
            },
            ZORV_CHANNEL_NOT_SUPPORTED_ERROR);
        add("V210TOYUV444", {ZORV_16UC3}, [](auto& s, auto& d, auto& k) { return co::V210TOYUV444(s, d, k); }, same);
        add("YUV444TOV210", {ZORV_16UC3}, [](auto& s, auto& d, auto& k) { return co::YUV444TOV210(s, d, k); }, same);
        add("YUV422TOV210", {ZORV_16UC2}, [](auto& s, auto& d, auto& k) { return co::YUV422TOV210(s, d, k); },
            ZORV_INPLACE_OP_NOT_SUPPORTED);
        return v;
    }();
    return all;
}

class ColourInPlace : public ::testing::TestWithParam<InPlaceCase> {};

TEST_P(ColourInPlace, EqualsOutOfPlaceOrIsRefused) {
    const InPlaceCase& k = GetParam();
    ZorvStream stream(true);
    // Odd size; rows padded and kept a multiple of four bytes (v210 words).
    int depth = 0, ch = 0;
    zorv::getParameters(k.type, depth, ch);
    const int w = 29, h = 13, row = w * ch * depth / 8;
    colortest::Pair p;
    // Rounds row + 11 down to a multiple of four, which leaves 8 to 11 bytes of padding. For 8UC3
    // the row is 87 bytes, the pitch 96 and the padding 9; for 16UC3 they are 174, 184 and 10.
    makePair(p, k.type, w, h, (row + 11) / 4 * 4 - row, 41);
    // Both copies start with the source's content, out included: an operation may leave some
    // pixels unwritten, such as the frame in dehaze, and these must then agree as well.
    ZorvImage img = samePitchCopy(p.img), out = samePitchCopy(p.img);
    const std::vector<unsigned char> before = rawBytes(img);
    const ZorvStatus st = k.run(img, img, stream);
    EXPECT_EQ(st, k.inPlace) << zorvtest::statusName(st);
    if (k.inPlace != ZORV_SUCCESS) {
        // Both streams are drained before the comparison, so that work launched in spite of the
        // refusal would be seen. The comparison covers whole buffers, padding included.
        stream.sync();
        ZorvStream().sync();
        EXPECT_TRUE(rawBytes(img) == before) << "a refused call changed the image";
        return;
    }
    // p.img was not touched by the in-place call, which ran on a copy, so it still holds the
    // original samples.
    ASSERT_EQ(k.run(p.img, out, stream), ZORV_SUCCESS);
    stream.sync();
    ZorvStream().sync();   // some operations work on the default stream
    EXPECT_TRUE(colortest::sameMat(toMat(img), toMat(out)));
}

INSTANTIATE_TEST_SUITE_P(AllOperations, ColourInPlace, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<InPlaceCase>& i) {
                             // Test names must be unique within the suite, and several operations
                             // appear with more than one type.
                             return std::string(i.param.name) + "_" + zorvtest::typeName(i.param.type);
                         });

// LUT with its own table as destination: other pixels still look entries
// up in it while it is written.
TEST(ColourInPlace, LookupIntoItsOwnTableIsRefused) {
    ZorvStream stream;
    std::vector<Zorv8u> t(256);
    for (int i = 0; i < 256; ++i) t[i] = static_cast<Zorv8u>(255 - i);
    ZorvImage table(256, 1, ZORV_8UC1), src(256, 1, ZORV_8UC1);
    zorvtest::put(table, t.data());
    zorvtest::put(src, t.data());
    // The first call shares one image in all three roles; the second has a separate source, so
    // that only the clash between table and destination can cause the refusal.
    EXPECT_EQ(co::LUT(table, table, table, stream), ZORV_INPLACE_OP_NOT_SUPPORTED);
    EXPECT_EQ(co::LUT(src, table, table, stream), ZORV_INPLACE_OP_NOT_SUPPORTED);
    EXPECT_EQ(zorvtest::get<Zorv8u>(table), t);
    ZorvImage out;
    // Source and table may be the same image as long as the output is another, because both are
    // only read.
    EXPECT_EQ(co::LUT(table, table, out, stream), ZORV_SUCCESS);
}

}  // namespace
