// Host transfers and device region copies of ZorvImage.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "support/zorvTest.h"
#include "zorvCore.h"
#include "zorvRuntime.h"

namespace {

// The whole buffer as the device holds it, read through the runtime.
std::vector<Zorv8u> downloadRaw(const ZorvImage& img) {
    // The size is pitch times height, so the padding at the end of each row is included.
    std::vector<Zorv8u> v(static_cast<std::size_t>(img.pitch()) * static_cast<std::size_t>(img.height()));
    // An ASSERT cannot be used here, because it returns without a value and this function returns
    // a vector.
    EXPECT_EQ(zorv::rt::Error::Success,
              zorv::rt::memcpy(v.data(), img.ptr(), v.size(), zorv::rt::CopyKind::DeviceToHost));
    return v;
}

// A 97 x 61 8UC3 image both with a library pitch and with an explicit
// larger one.
class Transfers : public ::testing::TestWithParam<int> {
protected:
    // One packed row is 97 * 3 = 291 bytes. The tests use W * C as the host pitch for tightly
    // packed data.
    static constexpr int W = 97, H = 61, C = 3;
    void SetUp() override {
        // The parameter is the number of padding bytes per row. With 13 the pitch is 291 + 13 =
        // 304, and 0 leaves the pitch to the library. A failed ASSERT in SetUp() keeps the test
        // body from running on an empty image.
        const int extra = GetParam();
        if (extra) {
            ASSERT_EQ(ZORV_SUCCESS, img.create(W, H, W * C + extra, 8, C));
        } else {
            ASSERT_EQ(ZORV_SUCCESS, img.create(W, H, 8, C));
        }
        // The host copy is packed, without padding, so pixel (x, y) starts at (y * W + x) * C
        // whatever pitch the image has.
        host = zorvtest::randomSamples<Zorv8u>(static_cast<std::size_t>(W) * C * H, 0, 256, 1);
    }
    ZorvImage img;
    std::vector<Zorv8u> host;
};

TEST_P(Transfers, WholeImageRoundTrips) {
    // Tightly packed host rows: host pitch = width x 3.
    ASSERT_EQ(ZORV_SUCCESS, img.upload(host.data(), W * C));
    std::vector<Zorv8u> back(host.size());
    ASSERT_EQ(ZORV_SUCCESS, img.download(back.data(), W * C));
    EXPECT_EQ(host, back);

    // A host buffer with its own, larger pitch.
    const int hp = W * C + 7;
    std::vector<Zorv8u> wide(static_cast<std::size_t>(hp) * H, 0);
    // Rows are copied one by one because the strides differ: 298 bytes in wide and 291 in host.
    // The 7 spare bytes of each row stay 0 and must not end up in the image's samples.
    for (int y = 0; y < H; ++y) std::memcpy(&wide[static_cast<std::size_t>(y) * hp], &host[static_cast<std::size_t>(y) * W * C], W * C);
    ZorvImage other(W, H, ZORV_8UC3);
    ASSERT_EQ(ZORV_SUCCESS, other.upload(wide.data(), hp));
    EXPECT_EQ(host, zorvtest::get<Zorv8u>(other));

    // Stream forms: nothing is guaranteed until the stream is synchronised.
    ZorvStream stream(true);
    std::vector<Zorv8u> sback(host.size(), 0);
    // Both transfers go on the same stream, which keeps their order, so the download sees the
    // uploaded data. Neither host buffer may be changed or freed before sync().
    ASSERT_EQ(ZORV_SUCCESS, img.upload(host.data(), W * C, stream));
    ASSERT_EQ(ZORV_SUCCESS, img.download(sback.data(), W * C, stream));
    stream.sync();
    EXPECT_EQ(host, sback);
}

TEST_P(Transfers, DevicePitchForms) {
    // upload(const void*) takes pitch x height bytes laid out with the
    // device pitch, padding included.
    std::vector<Zorv8u> raw(static_cast<std::size_t>(img.pitch()) * H);
    // The factor 7 is odd, so the pattern runs through all 256 byte values before it repeats, and
    // neighbouring bytes differ.
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<Zorv8u>(i * 7 + 3);
    ASSERT_EQ(ZORV_SUCCESS, img.upload(raw.data()));
    // The raw comparison covers the padding as well, which a comparison of samples would skip.
    EXPECT_EQ(raw, downloadRaw(img));
    std::vector<Zorv8u> back(raw.size(), 0);
    ZorvStream stream(true);
    ASSERT_EQ(ZORV_SUCCESS, img.upload(raw.data(), stream));
    ASSERT_EQ(ZORV_SUCCESS, img.download(back.data(), stream));
    stream.sync();
    EXPECT_EQ(raw, back);
    // Byte pitch * 5 + 2 of the linear data must be channel 2 of pixel (0, 5). This ties the
    // linear layout to the addressing used by get().
    EXPECT_EQ(raw[static_cast<std::size_t>(img.pitch()) * 5 + 2], img.get(0, 5, 2));
}

TEST_P(Transfers, Regions) {
    ASSERT_EQ(ZORV_SUCCESS, img.upload(host.data(), W * C));
    // Download the 10 x 4 region at (80, 50) into a host buffer at (2, 1).
    const int hp = 15 * C;
    // The buffer is 15 pixels wide and 6 rows high, larger than the region on each side. The 0xEE
    // filling makes bytes written outside the region visible.
    std::vector<Zorv8u> part(static_cast<std::size_t>(hp) * 6, 0xEE);
    // For a download, the point is the position in the host buffer and the rectangle lies in the
    // image. Uploads reverse this: the rectangle lies in the host buffer and the point in the
    // image.
    ASSERT_EQ(ZORV_SUCCESS, img.download(part.data(), ZorvPoint2D<int>(2, 1), hp, ZorvRect(80, 50, 10, 4)));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 15; ++x)
            for (int c = 0; c < C; ++c) {
                // The region covers host columns 2 to 11 and rows 1 to 4. Host pixel (2, 1) comes
                // from image pixel (80, 50) and (11, 4) from (89, 53).
                const bool inside = x >= 2 && x < 12 && y >= 1 && y < 5;
                const Zorv8u want = inside ? host[(static_cast<std::size_t>(y - 1 + 50) * W + (x - 2 + 80)) * C + c] : 0xEE;
                ASSERT_EQ(want, part[static_cast<std::size_t>(y) * hp + x * C + c]) << x << "," << y;
            }
    // Upload the host region at (2, 1) of that buffer to the image at (0, 0),
    // on a stream.
    ZorvStream stream(true);
    ASSERT_EQ(ZORV_SUCCESS, img.upload(part.data(), ZorvRect(2, 1, 10, 4), hp, ZorvPoint2D<int>(0, 0), stream));
    stream.sync();
    // The upload moved the same pixels on to the image origin, so image pixel (x, y) now equals
    // the original one at (x + 80, y + 50).
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(host[(static_cast<std::size_t>(y + 50) * W + x + 80) * C + 1], img.get(x, y, 1));
    // The pixel next to the region kept its value.
    EXPECT_EQ(host[10 * C], img.get(10, 0, 0));
    // The last pixel, through a synchronous region upload.
    const Zorv8u px[3] = {1, 2, 3};
    // A region of one pixel needs a host pitch of just 3 bytes. Placed at (96, 60), it touches the
    // right and bottom limits, so it also checks that the last valid position is accepted.
    ASSERT_EQ(ZORV_SUCCESS, img.upload(px, ZorvRect(0, 0, 1, 1), 3, ZorvPoint2D<int>(W - 1, H - 1)));
    EXPECT_EQ(3.0, img.get(W - 1, H - 1, 2));
    std::vector<Zorv8u> one(3);
    ASSERT_EQ(ZORV_SUCCESS, img.download(one.data(), ZorvPoint2D<int>(0, 0), 3, ZorvRect(W - 1, H - 1, 1, 1), stream));
    stream.sync();
    EXPECT_EQ((std::vector<Zorv8u>{1, 2, 3}), one);
}

// 0 runs the tests with the pitch chosen by the library and 13 with an explicit pitch of 304
// bytes.
INSTANTIATE_TEST_SUITE_P(Pitches, Transfers, ::testing::Values(0, 13));

TEST(TransferRefusals, EmptyImage) {
    // Each upload and download overload makes its own check for an empty image, so each is called
    // here. copyTo() must also refuse before it creates its destination.
    ZorvImage empty, dst;
    ZorvStream stream;
    Zorv8u buf[16] = {};
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, empty.upload(buf, 4));
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, empty.upload(buf, 4, stream));
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, empty.upload(buf, ZorvRect(0, 0, 1, 1), 4, ZorvPoint2D<int>()));
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, empty.upload(buf, ZorvRect(0, 0, 1, 1), 4, ZorvPoint2D<int>(), stream));
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, empty.upload(buf));
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, empty.upload(buf, stream));
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, empty.download(buf, 4));
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, empty.download(buf, 4, stream));
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, empty.download(buf, ZorvPoint2D<int>(), 4, ZorvRect(0, 0, 1, 1)));
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, empty.download(buf, ZorvPoint2D<int>(), 4, ZorvRect(0, 0, 1, 1), stream));
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, empty.download(buf));
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, empty.download(buf, stream));
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, empty.copyTo(dst, ZorvPoint2D<int>(), ZorvRect(0, 0, 1, 1), stream));
    EXPECT_FALSE(dst.isInitialized());
}

// A host pitch smaller than the row payload is refused by the runtime and
// reported with the form's code, by every form (the stream forms too).
TEST(TransferRefusals, HostPitchSmallerThanRow) {
    // A full row takes 640 * 3 = 1920 bytes, so a pitch of 1919 is one byte short. The regions
    // below are 10 pixels wide and need 30 bytes, so 29 is one short as well.
    ZorvImage img(640, 480, ZORV_8UC3);
    std::vector<Zorv8u> buf(640 * 3 * 480);
    ZorvStream stream(true);
    EXPECT_EQ(ZORV_MEMCPY_H2D_ERROR, img.upload(buf.data(), 1919));
    EXPECT_EQ(ZORV_MEMCPY_H2D_ERROR, img.upload(buf.data(), 1919, stream));
    EXPECT_EQ(ZORV_MEMCPY_H2D_ERROR, img.upload(buf.data(), ZorvRect(0, 0, 10, 2), 29, ZorvPoint2D<int>()));
    // The stream form must return the error from the call itself, not leave it to be found at
    // sync().
    EXPECT_EQ(ZORV_MEMCPY_H2D_ERROR, img.upload(buf.data(), ZorvRect(0, 0, 10, 2), 29, ZorvPoint2D<int>(), stream));
    EXPECT_EQ(ZORV_MEMCPY_D2H_ERROR, img.download(buf.data(), 1919));
    EXPECT_EQ(ZORV_MEMCPY_D2H_ERROR, img.download(buf.data(), 1919, stream));
    EXPECT_EQ(ZORV_MEMCPY_D2H_ERROR, img.download(buf.data(), ZorvPoint2D<int>(), 29, ZorvRect(0, 0, 10, 2)));
    EXPECT_EQ(ZORV_MEMCPY_D2H_ERROR, img.download(buf.data(), ZorvPoint2D<int>(), 29, ZorvRect(0, 0, 10, 2), stream));
    stream.sync();
    // A pitch equal to the row size is the smallest accepted one.
    EXPECT_EQ(ZORV_SUCCESS, img.upload(buf.data(), 1920));
}

TEST(TransferRefusals, RefusedCopiesAreReported) {
    ZorvImage img(16, 4, ZORV_8UC1);
    std::vector<Zorv8u> buf(16 * 4);
    ZorvStream stream(true);
    // The call is wrapped in a function so that it runs inside the loop, after the fault has been
    // armed, and not while the table is being built.
    struct Op {
        const char* name;
        ZorvStatus want;
        std::function<ZorvStatus()> run;
    };
    const Op ops[] = {
        {"upload", ZORV_MEMCPY_H2D_ERROR, [&] { return img.upload(buf.data(), 16); }},
        {"upload stream", ZORV_MEMCPY_H2D_ERROR, [&] { return img.upload(buf.data(), 16, stream); }},
        {"upload linear", ZORV_MEMCPY_H2D_ERROR, [&] { return img.upload(buf.data()); }},
        {"upload linear stream", ZORV_MEMCPY_H2D_ERROR, [&] { return img.upload(buf.data(), stream); }},
        {"download", ZORV_MEMCPY_D2H_ERROR, [&] { return img.download(buf.data(), 16); }},
        {"download stream", ZORV_MEMCPY_D2H_ERROR, [&] { return img.download(buf.data(), 16, stream); }},
        {"download linear", ZORV_MEMCPY_D2H_ERROR, [&] { return img.download(buf.data()); }},
        {"download linear stream", ZORV_MEMCPY_D2H_ERROR, [&] { return img.download(buf.data(), stream); }},
    };
    for (const Op& op : ops) {
        // The arguments are valid, so the injected fault is the sole reason for the refusal.
        // Clearing it after each call keeps an unused fault from reaching the next one, whose
        // result would then be misread.
        zorv::rt::injectFault(zorv::rt::Fault::Copy);
        EXPECT_EQ(op.want, op.run()) << op.name;
        zorv::rt::clearFaults();
    }
    stream.sync();
}

TEST(TransferRefusals, RegionsOutsideTheImage) {
    ZorvImage img(20, 10, ZORV_16UC1);
    // The host buffer holds 40 x 20 samples, more than the 20 x 10 image, so the refusals below
    // come from the region and offset rules and not from the size of the buffer.
    std::vector<Zorv16u> buf(40 * 20);
    const int hp = 40 * 2;
    const ZorvPoint2D<int> o(0, 0);
    // The rectangles have, in turn, no width, a negative height, a negative origin, a right edge
    // at 19 + 2 = 21, a bottom edge at 9 + 2 = 11 and a width of 21. The image ends at 20 and 10.
    for (const ZorvRect r : {ZorvRect(0, 0, 0, 1), ZorvRect(0, 0, 1, -1), ZorvRect(-1, 0, 2, 2), ZorvRect(19, 0, 2, 1),
                             ZorvRect(0, 9, 1, 2), ZorvRect(0, 0, 21, 1)}) {
        EXPECT_EQ(ZORV_INVALID_ROI_ERROR, img.download(buf.data(), o, hp, r));
    }
    // Uploads: the region's size placed at the offset must fit the image.
    EXPECT_EQ(ZORV_INVALID_ROI_ERROR, img.upload(buf.data(), ZorvRect(0, 0, 5, 5), hp, ZorvPoint2D<int>(16, 0)));
    EXPECT_EQ(ZORV_INVALID_ROI_ERROR, img.upload(buf.data(), ZorvRect(0, 0, 5, 5), hp, ZorvPoint2D<int>(0, 6)));
    EXPECT_EQ(ZORV_INVALID_ROI_ERROR, img.upload(buf.data(), ZorvRect(0, 0, 5, 5), hp, ZorvPoint2D<int>(-1, 0)));
    // A negative origin is refused on the host side too, since it would address memory before the
    // buffer. The download below checks the same for its host offset.
    EXPECT_EQ(ZORV_INVALID_ROI_ERROR, img.upload(buf.data(), ZorvRect(-2, 0, 5, 5), hp, ZorvPoint2D<int>(0, 0)));
    EXPECT_EQ(ZORV_INVALID_ROI_ERROR, img.download(buf.data(), ZorvPoint2D<int>(-1, 0), hp, ZorvRect(0, 0, 2, 2)));
    // This region ends exactly at 15 + 5 = 20 and 5 + 5 = 10, so touching the border is allowed.
    EXPECT_EQ(ZORV_SUCCESS, img.upload(buf.data(), ZorvRect(0, 0, 5, 5), hp, ZorvPoint2D<int>(15, 5)));
}

// ---------------------------------------------------------------- copyTo

TEST(CopyTo, RegionIntoEmptyAndAllocated) {
    const int W = 97, H = 61;
    ZorvImage src;
    // The pitch is 97 * 4 + 36 = 424 bytes, so source rows are padded and the copy has to step by
    // pitch, not by width.
    ASSERT_EQ(ZORV_SUCCESS, src.create(W, H, W * 4 + 36, 32, 1));
    const auto v = zorvtest::randomSamples<float>(static_cast<std::size_t>(W) * H, -1, 1, 4);
    zorvtest::put(src, v.data());
    ZorvStream stream(true);

    ZorvImage created;
    // The region reaches the source's right and bottom borders, as 50 + 47 = 97 and 40 + 21 = 61.
    // An empty destination is created with the size of the region, not of the source, and with the
    // source's type.
    ASSERT_EQ(ZORV_SUCCESS, src.copyTo(created, ZorvPoint2D<int>(0, 0), ZorvRect(50, 40, 47, 21), stream));
    EXPECT_EQ(47, created.width());
    EXPECT_EQ(21, created.height());
    EXPECT_EQ(ZORV_32FC1, created.type());

    ZorvImage into(30, 30, ZORV_32FC1);
    // The fill is queued on the same stream ahead of the copy, so the copy cannot be overwritten
    // by it.
    ASSERT_EQ(ZORV_SUCCESS, into.set(9.0, stream));
    // At (25, 27) the 5 x 3 region fills the bottom right corner of the 30 x 30 destination
    // exactly.
    ASSERT_EQ(ZORV_SUCCESS, src.copyTo(into, ZorvPoint2D<int>(25, 27), ZorvRect(0, 0, 5, 3), stream));
    stream.sync();
    const auto c = zorvtest::get<float>(created);
    // The created image is compared with the source shifted by the region's origin: pixel (0, 0)
    // comes from (50, 40).
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 47; ++x) ASSERT_EQ(v[static_cast<std::size_t>(y + 40) * W + x + 50], c[static_cast<std::size_t>(y) * 47 + x]);
    // Source pixel (4, 2) is the last of the region and lands at (25 + 4, 27 + 2) = (29, 29). The
    // pixels just left of the region and just above it must still hold 9.
    EXPECT_EQ(v[2 * W + 4], into.get(29, 29, 0));
    EXPECT_EQ(9.0, into.get(24, 29, 0));
    EXPECT_EQ(9.0, into.get(29, 26, 0));
}

TEST(CopyTo, Refusals) {
    ZorvImage src(20, 10, ZORV_8UC3), dst;
    ZorvStream stream;
    // The region ends at 15 + 6 = 21, past the width of 20. Both refusals must come before the
    // empty destination is created.
    EXPECT_EQ(ZORV_INVALID_ROI_ERROR, src.copyTo(dst, ZorvPoint2D<int>(), ZorvRect(15, 0, 6, 1), stream));
    EXPECT_EQ(ZORV_INVALID_ROI_ERROR, src.copyTo(dst, ZorvPoint2D<int>(), ZorvRect(0, 0, 0, 1), stream));
    EXPECT_FALSE(dst.isInitialized());
    // Destination with other bytes per pixel: refused rather than written
    // past its rows; the type itself is not compared.
    ZorvImage wider(20, 10, ZORV_8UC4), same(20, 10, ZORV_8SC3);
    // The source has 3 bytes per pixel and 8UC4 has 4, so this copy is refused. 8SC3 also has 3,
    // so the next one succeeds although its samples are signed.
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, src.copyTo(wider, ZorvPoint2D<int>(), ZorvRect(0, 0, 20, 10), stream));
    EXPECT_EQ(ZORV_SUCCESS, src.copyTo(same, ZorvPoint2D<int>(), ZorvRect(0, 0, 20, 10), stream));
    // The region at the offset must fit the destination.
    ZorvImage small(10, 10, ZORV_8UC3);
    // The source is 20 wide, so a region of 11 is valid there, and it is the destination's width
    // of 10 that refuses it. In the next call 5 + 6 = 11 is too wide by one.
    EXPECT_EQ(ZORV_INVALID_ROI_ERROR, src.copyTo(small, ZorvPoint2D<int>(0, 0), ZorvRect(0, 0, 11, 1), stream));
    EXPECT_EQ(ZORV_INVALID_ROI_ERROR, src.copyTo(small, ZorvPoint2D<int>(5, 9), ZorvRect(0, 0, 6, 1), stream));
    EXPECT_EQ(ZORV_INVALID_ROI_ERROR, src.copyTo(small, ZorvPoint2D<int>(0, -1), ZorvRect(0, 0, 1, 1), stream));
    // A refused device copy.
    zorv::rt::injectFault(zorv::rt::Fault::Copy);
    // The region and offset fit both images, so the copy itself is reached and its failure is
    // reported with the code for device to device copies.
    EXPECT_EQ(ZORV_MEMCPY_D2D_ERROR, src.copyTo(small, ZorvPoint2D<int>(), ZorvRect(0, 0, 2, 2), stream));
    zorv::rt::clearFaults();
    // A destination that cannot be created.
    ZorvImage none;
    // The fault hits the creation of the destination, before any pixel is copied, and the
    // destination must stay empty.
    zorv::rt::injectFault(zorv::rt::Fault::Alloc);
    EXPECT_EQ(ZORV_MEM_ALLOC_ERR, src.copyTo(none, ZorvPoint2D<int>(), ZorvRect(0, 0, 2, 2), stream));
    zorv::rt::clearFaults();
    EXPECT_FALSE(none.isInitialized());
    stream.sync();
}

}  // namespace
