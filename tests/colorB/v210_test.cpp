// v210 conversions: the unpacking of a known group, packing against a host
// packer, round trips through 4:4:4 and from 4:2:2, the waits, and the
// layouts that are refused because they would be read or written past an
// end.
#include <opencv2/core.hpp>

#include "colorTest.h"

namespace co = zorv::colorOperations;
using colortest::makeImage;
using zorv::rt::Fault;

namespace {

// A v210 image: width x 8 / 3 bytes per row, no padding.
ZorvImage rawImage(int width, int height, int extraPitch = 0) {
    const int row = width * 8 / 3;
    ZorvImage img;
    EXPECT_EQ(img.create(row, height, row + extraPitch, 8, 1), ZORV_SUCCESS);
    return img;
}

std::vector<Zorv32u> words(const ZorvImage& raw) {
    std::vector<Zorv32u> w(static_cast<std::size_t>(raw.pitch()) * raw.height() / 4);
    EXPECT_EQ(zorv::rt::memcpy(w.data(), raw.ptr(), w.size() * 4, zorv::rt::CopyKind::DeviceToHost),
              zorv::rt::Error::Success);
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

// Host packing of a 4:4:4 frame: even pixels' chroma, three fields a word.
std::vector<Zorv32u> hostPack(const cv::Mat& yuv) {
    std::vector<Zorv32u> out;
    for (int y = 0; y < yuv.rows; ++y) {
        std::vector<unsigned> stream;
        for (int x = 0; x < yuv.cols; x += 2) {
            const cv::Vec<Zorv16u, 3> a = yuv.at<cv::Vec<Zorv16u, 3>>(y, x), b = yuv.at<cv::Vec<Zorv16u, 3>>(y, x + 1);
            stream.insert(stream.end(), {a[2], a[0], a[1], b[0]});
        }
        for (std::size_t i = 0; i < stream.size(); i += 3) out.push_back(word(stream[i], stream[i + 1], stream[i + 2]));
    }
    return out;
}

struct TripCase {
    int w, h, yuvExtra;
};
void PrintTo(const TripCase& c, std::ostream* os) { *os << c.w << "x" << c.h << " +" << c.yuvExtra << " pitch"; }

class V210RoundTrip : public ::testing::TestWithParam<TripCase> {};

TEST_P(V210RoundTrip, ThroughFourFourFour) {
    const TripCase k = GetParam();
    cv::Mat yuv(k.h, k.w, CV_16UC3);
    cv::RNG(77).fill(yuv, cv::RNG::UNIFORM, 0, 1024);
    ZorvImage src;
    makeImage(src, ZORV_16UC3, k.w, k.h, k.yuvExtra);
    zorvtest::put(src, yuv.data);
    ZorvImage raw = rawImage(k.w, k.h);
    ZorvStream stream(true);
    ASSERT_EQ(co::YUV444TOV210(src, raw, stream), ZORV_SUCCESS);
    EXPECT_EQ(zorv::rt::cpu::pendingWork(), 0u);   // its release waits for the device
    const std::vector<Zorv32u> packed = words(raw);
    EXPECT_EQ(packed, hostPack(yuv));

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
                         ::testing::Values(TripCase{1920, 1080, 0}, TripCase{48, 7, 20}, TripCase{6, 1, 0}));

TEST(V210, FromFourTwoTwo) {
    const int w = 48, h = 5;
    cv::Mat pairs(h, w, CV_16UC2);   // Cb Y Cr Y per pair of pixels
    cv::RNG(3).fill(pairs, cv::RNG::UNIFORM, 0, 1024);
    ZorvImage src(w, h, ZORV_16UC2);
    ASSERT_EQ(src.pitch(), w * 4);   // dense rows
    zorvtest::put(src, pairs.data);
    ZorvImage raw = rawImage(w, h);
    ZorvStream stream(true);
    ASSERT_EQ(co::YUV422TOV210(src, raw, stream), ZORV_SUCCESS);
    EXPECT_EQ(zorv::rt::cpu::pendingWork(), 0u);
    for (Zorv32u v : words(raw)) ASSERT_EQ(v >> 30, 0u);

    ZorvImage yuv(w, h, ZORV_16UC3);
    ASSERT_EQ(co::V210TOYUV444(raw, yuv, stream), ZORV_SUCCESS);
    const cv::Mat got = colortest::toMat(yuv);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Zorv16u* pr = pairs.ptr<Zorv16u>(y) + 4 * (x / 2);   // Cb, Y0, Cr, Y1
            const auto g = got.at<cv::Vec<Zorv16u, 3>>(y, x);
            wrong += g[0] != pr[1 + 2 * (x & 1)] || g[1] != pr[2] || g[2] != pr[0];
        }
    EXPECT_EQ(wrong, 0);
}

TEST(V210, Refusals) {
    ZorvStream stream;
    ZorvImage none, raw = rawImage(12, 2), yuv(12, 2, ZORV_16UC3);
    EXPECT_EQ(co::V210TOYUV444(none, yuv, stream), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(co::V210TOYUV444(raw, none, stream), ZORV_DEPTH_NOT_SUPPORTED_ERROR);
    ZorvImage y8(12, 2, ZORV_8UC3), y1(12, 2, ZORV_16UC1), tall(12, 3, ZORV_16UC3), odd(10, 2, ZORV_16UC3);
    EXPECT_EQ(co::V210TOYUV444(raw, y8, stream), ZORV_DEPTH_NOT_SUPPORTED_ERROR);
    EXPECT_EQ(co::V210TOYUV444(raw, y1, stream), ZORV_CHANNEL_NOT_SUPPORTED_ERROR);
    EXPECT_EQ(co::V210TOYUV444(raw, tall, stream), ZORV_INVALID_ARG_ERROR);   // source rows too few
    EXPECT_EQ(co::V210TOYUV444(raw, odd, stream), ZORV_INVALID_ARG_ERROR);    // not whole groups
    ZorvImage padded = rawImage(12, 2, 64);
    EXPECT_EQ(co::V210TOYUV444(padded, yuv, stream), ZORV_INVALID_ARG_ERROR);

    EXPECT_EQ(co::YUV444TOV210(none, raw, stream), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(co::YUV444TOV210(y8, raw, stream), ZORV_DEPTH_NOT_SUPPORTED_ERROR);
    EXPECT_EQ(co::YUV444TOV210(y1, raw, stream), ZORV_CHANNEL_NOT_SUPPORTED_ERROR);
    EXPECT_EQ(co::YUV444TOV210(yuv, none, stream), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(co::YUV444TOV210(yuv, padded, stream), ZORV_INVALID_ARG_ERROR);
    EXPECT_EQ(co::YUV444TOV210(tall, raw, stream), ZORV_INVALID_ARG_ERROR);   // destination rows too few

    ZorvImage p422(12, 2, ZORV_16UC2), p8(12, 2, ZORV_8UC2);   // 48-byte rows padded to the allocator's pitch
    EXPECT_EQ(co::YUV422TOV210(none, raw, stream), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(co::YUV422TOV210(p8, raw, stream), ZORV_DEPTH_NOT_SUPPORTED_ERROR);
    EXPECT_EQ(co::YUV422TOV210(p422, none, stream), ZORV_IMAGE_NOT_INITIALIZED);
    EXPECT_EQ(co::YUV422TOV210(p422, raw, stream), ZORV_INVALID_ARG_ERROR);
    ZorvImage dense;
    ASSERT_EQ(dense.create(12, 2, 48, 16, 2), ZORV_SUCCESS);
    EXPECT_EQ(co::YUV422TOV210(dense, raw, stream), ZORV_SUCCESS);
    ZorvImage denseTall;
    ASSERT_EQ(denseTall.create(12, 3, 48, 16, 2), ZORV_SUCCESS);
    EXPECT_EQ(co::YUV422TOV210(denseTall, raw, stream), ZORV_INVALID_ARG_ERROR);
}

class V210Faults : public zorvtest::NoFaults {};

TEST_F(V210Faults, IntermediateThatCannotBeAllocated) {
    ZorvImage raw = rawImage(12, 2), yuv(12, 2, ZORV_16UC3);
    zorv::rt::injectFault(Fault::Alloc);
    EXPECT_EQ(co::V210TOYUV444(raw, yuv, ZorvStream()), ZORV_MEM_ALLOC_ERR);
    zorv::rt::injectFault(Fault::Alloc);
    EXPECT_EQ(co::YUV444TOV210(yuv, raw, ZorvStream()), ZORV_MEM_ALLOC_ERR);
    zorv::rt::injectFault(Fault::Free);
    EXPECT_EQ(co::YUV444TOV210(yuv, raw, ZorvStream()), ZORV_MEMFREE_ERR);
}

}  // namespace
