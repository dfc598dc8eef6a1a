// v210 conversions: the unpacking of a known group, packing against a host
// packer, round trips through 4:4:4 and from 4:2:2 at widths that are no
// multiple of six and with padded rows, the clamping of samples above 1023,
// the waits, and the layouts that are refused because they would be read or
// written past an end.
#include <cstring>

#include <opencv2/core.hpp>

#include "colorTest.h"

namespace co = zorv::colorOperations;
using colortest::makeImage;
using zorv::rt::Fault;

namespace {

// Bytes of a v210 row: ceil(width / 6) groups of 16.
int rawRow(int width) { return (width + 5) / 6 * 16; }

// A v210 image whose rows hold exactly the groups, `extraPitch` bytes of
// padding after each (0xEE, so that a write there shows).
ZorvImage rawImage(int width, int height, int extraPitch = 0) {
    const int row = rawRow(width);
    ZorvImage img;
    EXPECT_EQ(img.create(row, height, row + extraPitch, 8, 1), ZORV_SUCCESS);
    std::vector<unsigned char> junk(static_cast<std::size_t>(img.pitch()) * height, 0xEE);
    EXPECT_EQ(zorv::rt::memcpy(img.ptr(), junk.data(), junk.size(), zorv::rt::CopyKind::HostToDevice),
              zorv::rt::Error::Success);
    return img;
}

// The words of each row's groups (padding left out), row after row.
std::vector<Zorv32u> rowWords(const ZorvImage& raw, int width) {
    const std::vector<unsigned char> b = colortest::rawBytes(raw);
    std::vector<Zorv32u> w;
    for (int y = 0; y < raw.height(); ++y)
        for (int i = 0; i < rawRow(width); i += 4) {
            Zorv32u v;
            std::memcpy(&v, &b[static_cast<std::size_t>(y) * raw.pitch() + i], 4);
            w.push_back(v);
        }
    return w;
}

Zorv32u word(unsigned a, unsigned b, unsigned c) { return a | (b << 10) | (c << 20); }

TEST(V210, UnpacksAKnownGroup) {
    ZorvImage raw = rawImage(6, 1);
    // Bits 30 and 31 are set in every word: they must be ignored.
    const Zorv32u group[4] = {word(512, 64, 512) | 0xC0000000u, word(64, 512, 64) | 0xC0000000u,
                              word(128, 512, 128) | 0x40000000u, word(0, 0, 1023) | 0x80000000u};
    ASSERT_EQ(zorv::rt::memcpy(raw.ptr(), group, 16, zorv::rt::CopyKind::HostToDevice), zorv::rt::Error::Success);

    ZorvDeviceBuffer samples;
    ASSERT_TRUE(samples.alloc(24));
    Zorv32u* p = raw.ptr<Zorv32u>();
    ASSERT_EQ(v210_raw_to_422(p, samples.as<Zorv16u>(), 6, 0, 1, 16, nullptr), ZORV_SUCCESS);
    Zorv16u got[12];
    ASSERT_EQ(zorv::rt::memcpy(got, samples.get(), 24, zorv::rt::CopyKind::DeviceToHost), zorv::rt::Error::Success);
    EXPECT_EQ(std::vector<Zorv16u>(got, got + 12),
              (std::vector<Zorv16u>{512, 64, 512, 64, 512, 64, 128, 512, 128, 0, 0, 1023}));

    // Stream Cb0 Y0 Cr0 | Y1 Cb1 Y2 | Cr1 Y3 Cb2 | Y4 Cr2 Y5, each pair's
    // chroma on both of its pixels as (Y, Cr, Cb).
    ZorvImage yuv(6, 1, ZORV_16UC3);
    ASSERT_EQ(co::V210TOYUV444(raw, yuv, ZorvStream()), ZORV_SUCCESS);
    EXPECT_EQ(zorvtest::get<Zorv16u>(yuv),
              (std::vector<Zorv16u>{64, 512, 512, 64, 512, 512, 64, 128, 512, 512, 128, 512, 0, 0, 128, 1023, 0, 128}));
}

// Three fields a word over each row's sample stream, padded with zeros to
// whole groups.
std::vector<Zorv32u> packStreams(const std::vector<std::vector<unsigned>>& rows, int width) {
    std::vector<Zorv32u> out;
    for (std::vector<unsigned> s : rows) {
        s.resize(static_cast<std::size_t>(rawRow(width)) / 4 * 3, 0);
        for (std::size_t i = 0; i < s.size(); i += 3) out.push_back(word(s[i], s[i + 1], s[i + 2]));
    }
    return out;
}

// Host packing of a 4:4:4 frame: even pixels' chroma; past an odd width the
// missing pixel's Y is 0.
std::vector<Zorv32u> hostPack(const cv::Mat& yuv) {
    std::vector<std::vector<unsigned>> rows;
    for (int y = 0; y < yuv.rows; ++y) {
        std::vector<unsigned> stream;
        for (int x = 0; x < yuv.cols; x += 2) {
            const cv::Vec<Zorv16u, 3> a = yuv.at<cv::Vec<Zorv16u, 3>>(y, x);
            const unsigned y1 = x + 1 < yuv.cols ? yuv.at<cv::Vec<Zorv16u, 3>>(y, x + 1)[0] : 0u;
            stream.insert(stream.end(), {a[2], a[0], a[1], y1});
        }
        rows.push_back(stream);
    }
    return packStreams(rows, yuv.cols);
}

struct TripCase {
    int w, h, yuvExtra, rawExtra;
};
void PrintTo(const TripCase& c, std::ostream* os) {
    *os << c.w << "x" << c.h << " +" << c.yuvExtra << " YCbCr pitch +" << c.rawExtra << " v210 pitch";
}

class V210RoundTrip : public ::testing::TestWithParam<TripCase> {};

TEST_P(V210RoundTrip, ThroughFourFourFour) {
    const TripCase k = GetParam();
    cv::Mat yuv(k.h, k.w, CV_16UC3);
    cv::RNG(77).fill(yuv, cv::RNG::UNIFORM, 0, 1024);
    ZorvImage src;
    makeImage(src, ZORV_16UC3, k.w, k.h, k.yuvExtra);
    zorvtest::put(src, yuv.data);
    ZorvImage raw = rawImage(k.w, k.h, k.rawExtra);
    ZorvStream stream(true);
    ASSERT_EQ(co::YUV444TOV210(src, raw, stream), ZORV_SUCCESS);
    EXPECT_EQ(zorv::rt::cpu::pendingWork(), 0u);   // its release waits for the device
    EXPECT_EQ(rowWords(raw, k.w), hostPack(yuv));
    EXPECT_TRUE(colortest::paddingIntact(raw));

    ZorvImage back;
    makeImage(back, ZORV_16UC3, k.w, k.h, k.yuvExtra ? k.yuvExtra + 6 : 0);
    ASSERT_EQ(co::V210TOYUV444(raw, back, stream), ZORV_SUCCESS);
    EXPECT_EQ(zorv::rt::cpu::pendingWork(), 0u);
    const cv::Mat got = colortest::toMat(back);
    int wrong = 0;
    for (int y = 0; y < k.h; ++y)
        for (int x = 0; x < k.w; ++x) {
            const auto g = got.at<cv::Vec<Zorv16u, 3>>(y, x);
            const auto own = yuv.at<cv::Vec<Zorv16u, 3>>(y, x), even = yuv.at<cv::Vec<Zorv16u, 3>>(y, x & ~1);
            wrong += g[0] != own[0] || g[1] != even[1] || g[2] != even[2];
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(colortest::paddingIntact(back));
}

INSTANTIATE_TEST_SUITE_P(Frames, V210RoundTrip,
                         ::testing::Values(TripCase{1920, 1080, 0, 0}, TripCase{48, 7, 20, 0}, TripCase{6, 1, 0, 0},
                                           TripCase{1280, 4, 0, 0}, TripCase{12, 3, 6, 32}, TripCase{13, 5, 0, 4},
                                           TripCase{10, 2, 12, 0}, TripCase{1, 3, 0, 8}, TripCase{7, 1, 0, 0}));

class V210FromFourTwoTwo : public ::testing::TestWithParam<TripCase> {};

// Pixel x of the 4:2:2 source holds (Cb, Y) when even and (Cr, Y) when odd;
// samples past the row pack as 0.
TEST_P(V210FromFourTwoTwo, PacksRowByRow) {
    const TripCase k = GetParam();
    const int w = k.w, h = k.h;
    cv::Mat pairs(h, w, CV_16UC2);   // Cb Y Cr Y per pair of pixels
    cv::RNG(3).fill(pairs, cv::RNG::UNIFORM, 0, 1024);
    ZorvImage src;
    makeImage(src, ZORV_16UC2, w, h, k.yuvExtra);
    zorvtest::put(src, pairs.data);
    ZorvImage raw = rawImage(w, h, k.rawExtra);
    ZorvStream stream(true);
    ASSERT_EQ(co::YUV422TOV210(src, raw, stream), ZORV_SUCCESS);
    EXPECT_EQ(zorv::rt::cpu::pendingWork(), 0u);
    std::vector<std::vector<unsigned>> rows;
    for (int y = 0; y < h; ++y) rows.emplace_back(pairs.ptr<Zorv16u>(y), pairs.ptr<Zorv16u>(y) + 2 * w);
    EXPECT_EQ(rowWords(raw, w), packStreams(rows, w));
    EXPECT_TRUE(colortest::paddingIntact(raw));

    ZorvImage yuv;
    makeImage(yuv, ZORV_16UC3, w, h, k.yuvExtra);
    ASSERT_EQ(co::V210TOYUV444(raw, yuv, stream), ZORV_SUCCESS);
    const cv::Mat got = colortest::toMat(yuv);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Zorv16u* pr = pairs.ptr<Zorv16u>(y) + 4 * (x / 2);   // Cb, Y0, Cr, Y1
            const Zorv16u cr = 4 * (x / 2) + 2 < 2 * w ? pr[2] : Zorv16u(0);
            const auto g = got.at<cv::Vec<Zorv16u, 3>>(y, x);
            wrong += g[0] != pr[1 + 2 * (x & 1)] || g[1] != cr || g[2] != pr[0];
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(colortest::paddingIntact(yuv));
}

INSTANTIATE_TEST_SUITE_P(Frames, V210FromFourTwoTwo,
                         ::testing::Values(TripCase{48, 5, 0, 0}, TripCase{12, 2, 0, 0}, TripCase{1280, 3, 0, 0},
                                           TripCase{17, 3, 10, 4}, TripCase{8, 4, 0, 48}));

// Samples above 1023 are clamped to 1023 when packing: nothing spills into
// the neighbouring fields or into bits 30-31.
TEST(V210, PackingClampsToTenBits) {
    ZorvStream stream;
    ZorvImage p422(6, 1, ZORV_16UC2), raw = rawImage(6, 1);
    std::vector<Zorv16u> s(12, 0);
    s[0] = 65535;   // Cb0
    s[1] = 1024;    // Y0
    s[2] = 4000;    // Cr0
    s[3] = 1023;
    zorvtest::put(p422, s.data());
    ASSERT_EQ(co::YUV422TOV210(p422, raw, stream), ZORV_SUCCESS);
    const std::vector<Zorv32u> w = rowWords(raw, 6);
    EXPECT_EQ(w[0], 0x3FFFFFFFu);
    EXPECT_EQ(w[1], 1023u);

    ZorvImage p444(2, 1, ZORV_16UC3), raw2 = rawImage(2, 1);
    zorvtest::put(p444, std::vector<Zorv16u>{1024, 4000, 65535, 2000, 7, 7}.data());   // Y, Cr, Cb
    ASSERT_EQ(co::YUV444TOV210(p444, raw2, stream), ZORV_SUCCESS);
    const std::vector<Zorv32u> w2 = rowWords(raw2, 2);
    EXPECT_EQ(w2[0], 0x3FFFFFFFu);
    EXPECT_EQ(w2[1], 1023u);   // Y1, then the missing pixels' zeros
    EXPECT_EQ(w2[2], 0u);
}

// The exported unpacking writes 2 x width samples into each row of its
// 4:2:2 buffer, at that buffer's pitch, and nothing past them.
TEST(V210, UnpacksRowByRowIntoAPitchedBuffer) {
    const int w = 8, h = 3, outPitch = 40;   // 32 bytes of samples a row, 8 of padding
    ZorvImage raw = rawImage(w, h, 16);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(raw.pitch()) * h, 0xEE);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < 8; ++i) {
            const Zorv32u v = word(3 * i + y, 3 * i + 1, 3 * i + 2);
            std::memcpy(&bytes[static_cast<std::size_t>(y) * raw.pitch() + 4 * i], &v, 4);
        }
    ASSERT_EQ(zorv::rt::memcpy(raw.ptr(), bytes.data(), bytes.size(), zorv::rt::CopyKind::HostToDevice),
              zorv::rt::Error::Success);
    ZorvDeviceBuffer out;
    ASSERT_TRUE(out.alloc(outPitch * h));
    ASSERT_EQ(zorv::rt::memset(out.get(), 0xEE, outPitch * h), zorv::rt::Error::Success);
    Zorv32u* p = raw.ptr<Zorv32u>();
    ASSERT_EQ(v210_raw_to_422(p, out.as<Zorv16u>(), w, outPitch, h, raw.pitch(), nullptr), ZORV_SUCCESS);
    std::vector<Zorv16u> got(outPitch / 2 * h);
    ASSERT_EQ(zorv::rt::memcpy(got.data(), out.get(), outPitch * h, zorv::rt::CopyKind::DeviceToHost),
              zorv::rt::Error::Success);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < outPitch / 2; ++i) {
            const Zorv16u want = i < 2 * w ? static_cast<Zorv16u>(i + (i % 3 == 0 ? y : 0)) : Zorv16u(0xEEEE);
            ASSERT_EQ(got[static_cast<std::size_t>(y) * outPitch / 2 + i], want) << y << "," << i;
        }
    EXPECT_EQ(v210_raw_to_422(p, out.as<Zorv16u>(), w, outPitch, h, 16, nullptr), ZORV_INVALID_ARG_ERROR);
}

// A v210 image the library allocates for 12 pixels (a 32-byte row at the
// allocator's 64-byte pitch) serves as source and destination.
TEST(V210, LibraryAllocatedImage) {
    ZorvStream stream;
    ZorvImage raw(32, 2, ZORV_8UC1), yuv(12, 2, ZORV_16UC3), back(12, 2, ZORV_16UC3);
    ASSERT_GT(raw.pitch(), 32);
    cv::Mat m(2, 12, CV_16UC3);
    cv::RNG(5).fill(m, cv::RNG::UNIFORM, 0, 1024);
    zorvtest::put(yuv, m.data);
    ASSERT_EQ(co::YUV444TOV210(yuv, raw, stream), ZORV_SUCCESS);
    EXPECT_EQ(rowWords(raw, 12), hostPack(m));
    ASSERT_EQ(co::V210TOYUV444(raw, back, stream), ZORV_SUCCESS);
    const cv::Mat got = colortest::toMat(back);
    using Px = cv::Vec<Zorv16u, 3>;
    for (int x = 0; x < 12; ++x) EXPECT_EQ(got.at<Px>(1, x)[0], m.at<Px>(1, x)[0]) << x;
}

TEST(V210, Refusals) {
    ZorvStream stream;
    ZorvImage none, raw = rawImage(12, 2), yuv(12, 2, ZORV_16UC3);
    EXPECT_EQ(co::V210TOYUV444(none, yuv, stream), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(co::V210TOYUV444(raw, none, stream), ZORV_DEPTH_NOT_SUPPORTED_ERROR);
    ZorvImage y8(12, 2, ZORV_8UC3), y1(12, 2, ZORV_16UC1), tall(12, 3, ZORV_16UC3), wide(13, 2, ZORV_16UC3);
    EXPECT_EQ(co::V210TOYUV444(raw, y8, stream), ZORV_DEPTH_NOT_SUPPORTED_ERROR);
    EXPECT_EQ(co::V210TOYUV444(raw, y1, stream), ZORV_CHANNEL_NOT_SUPPORTED_ERROR);
    EXPECT_EQ(co::V210TOYUV444(raw, tall, stream), ZORV_INVALID_ARG_ERROR);   // source rows too few
    EXPECT_EQ(co::V210TOYUV444(raw, wide, stream), ZORV_INVALID_ARG_ERROR);   // a third group a row
    // A row of 32 bytes padded to 48 still holds only two groups.
    ZorvImage narrowRow;
    ASSERT_EQ(narrowRow.create(32, 2, 48, 8, 1), ZORV_SUCCESS);
    EXPECT_EQ(co::V210TOYUV444(narrowRow, wide, stream), ZORV_INVALID_ARG_ERROR);
    // Words must be aligned.
    ZorvImage unaligned;
    ASSERT_EQ(unaligned.create(34, 2, 34, 8, 1), ZORV_SUCCESS);
    EXPECT_EQ(co::V210TOYUV444(unaligned, yuv, stream), ZORV_INVALID_ARG_ERROR);

    EXPECT_EQ(co::YUV444TOV210(none, raw, stream), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(co::YUV444TOV210(y8, raw, stream), ZORV_DEPTH_NOT_SUPPORTED_ERROR);
    EXPECT_EQ(co::YUV444TOV210(y1, raw, stream), ZORV_CHANNEL_NOT_SUPPORTED_ERROR);
    EXPECT_EQ(co::YUV444TOV210(yuv, none, stream), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(co::YUV444TOV210(tall, raw, stream), ZORV_INVALID_ARG_ERROR);   // destination rows too few
    EXPECT_EQ(co::YUV444TOV210(wide, raw, stream), ZORV_INVALID_ARG_ERROR);
    EXPECT_EQ(co::YUV444TOV210(yuv, unaligned, stream), ZORV_INVALID_ARG_ERROR);

    ZorvImage p422(12, 2, ZORV_16UC2), p8(12, 2, ZORV_8UC2), p3(12, 2, ZORV_16UC3);
    EXPECT_EQ(co::YUV422TOV210(none, raw, stream), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(co::YUV422TOV210(p8, raw, stream), ZORV_DEPTH_NOT_SUPPORTED_ERROR);
    EXPECT_EQ(co::YUV422TOV210(p422, none, stream), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(co::YUV422TOV210(p3, raw, stream), ZORV_CHANNEL_NOT_SUPPORTED_ERROR);
    EXPECT_EQ(co::YUV422TOV210(p422, p422, stream), ZORV_INPLACE_OP_NOT_SUPPORTED);
    ZorvImage denseTall;
    ASSERT_EQ(denseTall.create(12, 3, 48, 16, 2), ZORV_SUCCESS);
    EXPECT_EQ(co::YUV422TOV210(denseTall, raw, stream), ZORV_INVALID_ARG_ERROR);
    ZorvImage p13(13, 2, ZORV_16UC2);
    EXPECT_EQ(co::YUV422TOV210(p13, raw, stream), ZORV_INVALID_ARG_ERROR);
}

class V210Faults : public zorvtest::NoFaults {};

// The intermediate belongs to the generic two-kernel form; the CPU
// backend's single pass has none.
TEST_F(V210Faults, IntermediateThatCannotBeAllocated) {
    ZorvImage raw = rawImage(12, 2), yuv(12, 2, ZORV_16UC3);
    zorv::rt::cpu::setSpecialisedKernels(false);
    struct Restore {
        ~Restore() { zorv::rt::cpu::setSpecialisedKernels(true); }
    } restore;
    zorv::rt::injectFault(Fault::Alloc);
    EXPECT_EQ(co::V210TOYUV444(raw, yuv, ZorvStream()), ZORV_MEM_ALLOC_ERR);
    zorv::rt::injectFault(Fault::Alloc);
    EXPECT_EQ(co::YUV444TOV210(yuv, raw, ZorvStream()), ZORV_MEM_ALLOC_ERR);
    zorv::rt::injectFault(Fault::Free);
    EXPECT_EQ(co::YUV444TOV210(yuv, raw, ZorvStream()), ZORV_MEMFREE_ERR);
}

}  // namespace
