// Per-sample access and type conversion of ZorvImage.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "support/zorvTest.h"
#include "zorvCore.h"
#include "zorvRuntime.h"

namespace {

TEST(SampleAccess, ConversionBySampleType) {
    struct V {
        ZorvType type;
        double in, stored;
    };
    const V cases[] = {
        {ZORV_8UC1, 300.7, 255},  {ZORV_8UC1, -3.9, 0},     {ZORV_8UC1, 2.9, 2},
        {ZORV_8SC1, -200, -128},  {ZORV_8SC1, -5.5, -5},    {ZORV_8SC1, 127.9, 127},
        {ZORV_16UC1, 65535.9, 65535}, {ZORV_16UC1, 1e9, 65535}, {ZORV_16SC1, -40000, -32768},
        {ZORV_16SC1, 123.99, 123}, {ZORV_32SC1, -3e9, -2147483648.0}, {ZORV_32SC1, 3e9, 2147483647.0},
        {ZORV_32SC1, -7.9, -7},   {ZORV_32FC1, 1e10, static_cast<double>(1e10f)},
        {ZORV_32FC1, 0.1, static_cast<double>(0.1f)}, {ZORV_64FC1, 0.1, 0.1},
        {ZORV_8UC1, std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const V& v : cases) {
        ZorvImage img(3, 2, v.type);
        // The sample at (2, 1) is the last pixel of the 3 x 2 image, so both coordinates take part
        // in the address.
        ASSERT_EQ(ZORV_SUCCESS, img.set(2, 1, 0, v.in)) << v.type << " " << v.in;
        EXPECT_EQ(v.stored, img.get(2, 1, 0)) << v.type << " " << v.in;
    }
}

TEST(SampleAccess, AddressesTheRightSample) {
    ZorvImage img;
    // A row holds 17 * 3 * 2 = 102 bytes of samples, and the pitch is 112. An address worked out
    // from the width instead of the pitch would be 10 bytes off on the second row and 20 on the
    // third.
    ASSERT_EQ(ZORV_SUCCESS, img.create(17, 3, 17 * 3 * 2 + 10, 16, 3));
    const auto v = zorvtest::randomSamples<Zorv16u>(17 * 3 * 3, 0, 65536, 8);
    zorvtest::put(img, v.data());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 17; ++x)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(v[(y * 17 + x) * 3 + c], img.get(x, y, c));
    // This writes the last pixel of the last row. The check on back for pixel 15 shows that the
    // last channel of its left neighbour was not touched.
    ASSERT_EQ(ZORV_SUCCESS, img.set(16, 2, ZorvScalar(1.0, 2.0, 3.0)));
    const auto back = zorvtest::get<Zorv16u>(img);
    EXPECT_EQ(1, back[(2 * 17 + 16) * 3]);
    EXPECT_EQ(3, back[(2 * 17 + 16) * 3 + 2]);
    EXPECT_EQ(v[(2 * 17 + 15) * 3 + 2], back[(2 * 17 + 15) * 3 + 2]);
}

TEST(SampleAccess, OutOfRange) {
    ZorvImage img(4, 3, ZORV_8UC3), empty;
    ZorvStream stream;
    // The image is filled with 7, so a 0.0 from get() below can only be the refusal value and not
    // a stored sample.
    ASSERT_EQ(ZORV_SUCCESS, img.set(7.0, stream));
    // Each entry breaks a single coordinate, either at -1 or at the first index past the end: 4
    // columns, 3 rows and 3 channels.
    const int bad[][3] = {{-1, 0, 0}, {4, 0, 0}, {0, 3, 0}, {0, -1, 0}, {0, 0, 3}, {0, 0, -1}};
    for (const auto& p : bad) {
        EXPECT_EQ(0.0, img.get(p[0], p[1], p[2]));
        EXPECT_EQ(ZORV_INVALID_ARG_ERROR, img.set(p[0], p[1], p[2], 1.0));
    }
    // The scalar form must refuse a bad pixel position with the same code as the single-channel
    // form.
    EXPECT_EQ(ZORV_INVALID_ARG_ERROR, img.set(4, 0, ZorvScalar(1.0)));
    EXPECT_EQ(ZORV_INVALID_ARG_ERROR, img.set(0, -1, ZorvScalar(1.0)));
    EXPECT_EQ(0.0, empty.get(0, 0, 0));
    EXPECT_EQ(ZORV_INVALID_ARG_ERROR, empty.set(0, 0, 0, 1.0));
    // The last valid sample is still readable and still 7, so the limits are not one too tight.
    EXPECT_EQ(7.0, img.get(3, 2, 2));
}

TEST(SampleAccess, ScalarOfAPixel) {
    ZorvImage img(2, 2, ZORV_32FC3);
    ASSERT_EQ(ZORV_SUCCESS, img.set(1, 1, ZorvScalar(1.5, -2.0, 3.25)));
    const ZorvScalar s = img.get(1, 1);
    // The flag is expected to be true even though 1.5 and 3.25 are fractional. For a scalar read
    // from a pixel, isInteger() therefore does not say that the values are whole.
    EXPECT_TRUE(s.isInteger());
    EXPECT_EQ(1.5, s[0]);
    EXPECT_EQ(-2.0, s[1]);
    EXPECT_EQ(3.25, s[2]);
    // The image has three channels, so the fourth component is 0.
    EXPECT_EQ(0.0, s[3]);
}

TEST(SampleAccess, FailedCopies) {
    ZorvImage img(2, 2, ZORV_8UC1);
    ASSERT_EQ(ZORV_SUCCESS, img.set(0, 0, 0, 5.0));
    // The fault is armed again before each operation under test. The stored 5 makes the 0 from the
    // failed read distinguishable, and it must also survive the failed write.
    zorv::rt::injectFault(zorv::rt::Fault::Copy);
    EXPECT_EQ(0.0, img.get(0, 0, 0));   // a failed read gives 0
    zorv::rt::injectFault(zorv::rt::Fault::Copy);
    EXPECT_EQ(ZORV_MEMCPY_H2D_ERROR, img.set(0, 0, 0, 9.0));
    zorv::rt::clearFaults();
    EXPECT_EQ(5.0, img.get(0, 0, 0));
    // The scalar form reports the first failing channel.
    ZorvImage c3(2, 2, ZORV_8UC3);
    // The second argument lets one copy through before the fault strikes, so channel 0 is written
    // and channel 1 fails. Reading back 3 in channel 2 shows that set() goes on with the remaining
    // channels after a failure. A caller that gets an error may thus find a partly written pixel.
    zorv::rt::injectFault(zorv::rt::Fault::Copy, 1);
    EXPECT_EQ(ZORV_MEMCPY_H2D_ERROR, c3.set(0, 0, ZorvScalar(1.0, 2.0, 3.0)));
    zorv::rt::clearFaults();
    EXPECT_EQ(1.0, c3.get(0, 0, 0));
    EXPECT_EQ(3.0, c3.get(0, 0, 2));
}

// ---------------------------------------------------------------- convertTo

TEST(ConvertTo, IntoEmptyDestination) {
    ZorvImage src(17, 3, ZORV_8UC1), dst;
    const auto v = zorvtest::randomSamples<Zorv8u>(17 * 3, 0, 256, 2);
    zorvtest::put(src, v.data());
    ZorvStream stream(true);
    ASSERT_EQ(ZORV_SUCCESS, src.convertTo(dst, ZORV_32FC1, 1.0f / 255, 0, stream));
    // The conversion is queued on the stream, so it has to be finished before the result is
    // compared.
    stream.sync();
    EXPECT_EQ(ZORV_32FC1, dst.type());
    EXPECT_EQ(17, dst.width());
    const auto out = zorvtest::get<float>(dst);
    // Exact equality is possible because the expectation uses the same float factor and the same
    // single multiplication.
    for (std::size_t i = 0; i < v.size(); ++i) ASSERT_EQ(static_cast<float>(v[i]) * (1.0f / 255), out[i]);

    ZorvImage none;
    // Conversion does not change the channel count. The refusal comes before the destination is
    // created, so none stays empty.
    EXPECT_EQ(ZORV_CHANNEL_NOT_SUPPORTED_ERROR, src.convertTo(none, ZORV_32FC3, 1.0f, 0, stream));
    EXPECT_FALSE(none.isInitialized());
}

TEST(ConvertTo, DestinationOfAnotherTypeIsRecreated) {
    ZorvImage src(20, 4, ZORV_16UC3), dst(5, 5, ZORV_8UC1);
    ZorvStream stream;
    ASSERT_EQ(ZORV_SUCCESS, src.set(ZorvScalar(1000.0, 2000.0, 3000.0), stream));
    // Channel count of the target differs from the source's: dst untouched.
    EXPECT_EQ(ZORV_CHANNEL_NOT_SUPPORTED_ERROR, src.convertTo(dst, ZORV_32FC1, 1.f, 0, stream));
    EXPECT_EQ(ZORV_8UC1, dst.type());
    EXPECT_EQ(5, dst.width());
    // The depth form takes the channel count from the source, so depth 8 means 8UC3 here. The 5 x
    // 5 destination is replaced by a 20 x 4 one, and channel 1 becomes 2000 * 0.1 = 200.
    ASSERT_EQ(ZORV_SUCCESS, src.convertTo(dst, 8, 0.1f, 0, stream));
    EXPECT_EQ(ZORV_8UC3, dst.type());
    EXPECT_EQ(20, dst.width());
    EXPECT_EQ(200.0, dst.get(19, 3, 1));
    // Same type as the destination: kept and compared by convertScale, so
    // another size or channel count is refused.
    ZorvImage gray(20, 4, ZORV_8UC1);
    // The destination already has the requested type, so this channel mismatch comes back as
    // ZORV_NOT_SUPPORTED_MODE_ERROR. The same mismatch gave ZORV_CHANNEL_NOT_SUPPORTED_ERROR
    // above, where dst would have had to be recreated.
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, src.convertTo(gray, ZORV_8UC1, 1.f, 0, stream));
    ZorvImage other(19, 4, ZORV_8UC3);
    EXPECT_EQ(ZORV_NOT_SUPPORTED_MODE_ERROR, src.convertTo(other, ZORV_8UC3, 1.f, 0, stream));
}

TEST(ConvertTo, FailedRecreationIsReported) {
    ZorvImage src(20, 4, ZORV_8UC1), dst(20, 4, ZORV_16UC1);
    ZorvStream stream;
    // The destination is 16UC1 and the target 32FC1, so a new buffer is needed and the allocation
    // fault is reached.
    zorv::rt::injectFault(zorv::rt::Fault::Alloc);
    EXPECT_EQ(ZORV_MEM_ALLOC_ERR, src.convertTo(dst, ZORV_32FC1, 1.f, 0, stream));
    zorv::rt::clearFaults();
    EXPECT_NE(ZORV_8UC1, dst.type());   // never silently a same-type copy
    // An empty destination takes the allocating path too, and must still be empty after the
    // failure.
    ZorvImage empty;
    zorv::rt::injectFault(zorv::rt::Fault::Alloc);
    EXPECT_EQ(ZORV_MEM_ALLOC_ERR, src.convertTo(empty, ZORV_32FC1, 1.f, 0, stream));
    zorv::rt::clearFaults();
    EXPECT_FALSE(empty.isInitialized());
}

TEST(ConvertTo, DepthForm) {
    ZorvImage src(8, 2, ZORV_8UC1), empty, dst;
    ZorvStream stream;
    // The two forms report an empty source differently: the depth form fails to form a target
    // type, while the type form reports the image as not initialised.
    EXPECT_EQ(ZORV_DEPTH_NOT_SUPPORTED_ERROR, empty.convertTo(dst, 8, 1.f, 0, stream));
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, empty.convertTo(dst, ZORV_8UC1, 1.f, 0, stream));
    // Depths are given in bits, with a minus sign for signed samples. Neither 12 nor -64 names a
    // sample type.
    EXPECT_EQ(ZORV_DEPTH_NOT_SUPPORTED_ERROR, src.convertTo(dst, 12, 1.f, 0, stream));
    EXPECT_EQ(ZORV_DEPTH_NOT_SUPPORTED_ERROR, src.convertTo(dst, -64, 1.f, 0, stream));
    // -16 asks for 16SC1, which has no conversion.
    EXPECT_EQ(ZORV_TYPE_NOT_SUPPORTED_ERROR, src.convertTo(dst, -16, 1.f, 0, stream));
    ZorvImage d16;
    ASSERT_EQ(ZORV_SUCCESS, src.set(3.0, stream));
    // The offset is added after scaling: 3 * 1000 + 1 = 3001.
    ASSERT_EQ(ZORV_SUCCESS, src.convertTo(d16, 16, 1000.f, 1.f, stream));
    EXPECT_EQ(ZORV_16UC1, d16.type());
    EXPECT_EQ(3001.0, d16.get(7, 1, 0));
}

TEST(ConvertTo, InPlace) {
    ZorvImage img(33, 7, ZORV_8UC3);
    // Channel order and dataBits are set before any conversion, so the checks below can tell
    // whether they survive the change of buffer.
    img.setChannelSequence(ZORV_CHANNEL_SEQ_RGB);
    ASSERT_EQ(ZORV_SUCCESS, img.setDataBits(6));
    ZorvStream stream(true);
    ASSERT_EQ(ZORV_SUCCESS, img.set(ZorvScalar(10.0, 20.0, 30.0), stream));
    // Same type: no reallocation.
    void* before = img.ptr();
    // Doubling in place gives 20, 40 and 60, which are the inputs of the next conversion.
    ASSERT_EQ(ZORV_SUCCESS, img.convertTo(img, img.type(), 2.f, 0, stream));
    EXPECT_EQ(before, img.ptr());
    // Another supported type: the old channel order and dataBits stay.
    ASSERT_EQ(ZORV_SUCCESS, img.convertTo(img, ZORV_16UC3, 100.f, 5.f, stream));
    stream.sync();
    EXPECT_EQ(ZORV_16UC3, img.type());
    EXPECT_EQ(ZORV_CHANNEL_SEQ_RGB, img.channelSeq());
    EXPECT_EQ(6, img.dataBits());
    EXPECT_EQ(33, img.width());
    // Channel 1 is 40 * 100 + 5 = 4005 and channel 2 is 60 * 100 + 5 = 6005. Both are beyond 8
    // bits, so they show that the samples really are 16 bits wide.
    EXPECT_EQ(4005.0, img.get(32, 6, 1));
    EXPECT_EQ(6005.0, img.get(0, 0, 2));
    // To float and back; dataBits above the new depth fall back to it.
    ASSERT_EQ(ZORV_SUCCESS, img.setDataBits(16));
    // Channel 2 becomes 6005 * 0.01 = 60.05 and is stored as 60. The 16 dataBits do not fit an
    // 8-bit depth, so they drop to 8.
    ASSERT_EQ(ZORV_SUCCESS, img.convertTo(img, ZORV_8UC3, 0.01f, 0, stream));
    EXPECT_EQ(8, img.dataBits());
    EXPECT_EQ(60.0, img.get(0, 0, 2));
    EXPECT_EQ(ZORV_CHANNEL_NOT_SUPPORTED_ERROR, img.convertTo(img, ZORV_8UC1, 1.f, 0, stream));
    EXPECT_EQ(ZORV_8UC3, img.type());
}

// In place, a conversion that cannot be served leaves the image as it was.
TEST(ConvertTo, InPlaceFailuresKeepTheImage) {
    ZorvImage img(16, 4, ZORV_8UC1);
    ZorvStream stream;
    ASSERT_EQ(ZORV_SUCCESS, img.set(42.0, stream));
    // The count is taken before the failing calls. If it is the same at the end, they neither
    // leaked a temporary buffer nor gave up the image's own.
    const std::size_t allocs = zorv::rt::liveDeviceAllocations();
    EXPECT_EQ(ZORV_TYPE_NOT_SUPPORTED_ERROR, img.convertTo(img, ZORV_16SC1, 1.f, 0, stream));
    EXPECT_EQ(ZORV_8UC1, img.type());
    EXPECT_EQ(42.0, img.get(15, 3, 0));
    // 32FC1 is a supported target, so this call gets as far as allocating, unlike the 16SC1 one.
    // The old buffer must stay in place until the new one exists.
    zorv::rt::injectFault(zorv::rt::Fault::Alloc);
    EXPECT_EQ(ZORV_MEM_ALLOC_ERR, img.convertTo(img, ZORV_32FC1, 1.f, 0, stream));
    zorv::rt::clearFaults();
    EXPECT_EQ(ZORV_8UC1, img.type());
    EXPECT_EQ(42.0, img.get(15, 3, 0));
    EXPECT_EQ(allocs, zorv::rt::liveDeviceAllocations());
}

// Extreme depths are refused, never negated in int: the smallest int has no
// positive counterpart (the sanitizer build stopped here before), so each
// case runs in a child process.
bool refusesDepth(int depth) {
    ZorvImage src(5, 3, ZORV_8UC1), dst, made;
    // Three entry points take a depth: convertTo(), create() with a library pitch and create()
    // with an explicit pitch of 64. The && chain stops at the first that does not refuse, and the
    // destination must remain empty.
    return src.convertTo(dst, depth, 1.f, 0.f, ZorvStream()) == ZORV_DEPTH_NOT_SUPPORTED_ERROR &&
           !dst.isInitialized() && made.create(5, 3, depth, 1) == ZORV_DEPTH_NOT_SUPPORTED_ERROR &&
           made.create(5, 3, 64, depth, 1) == ZORV_DEPTH_NOT_SUPPORTED_ERROR;
}

TEST(ExtremeDepthDeathTest, IsRefusedWithoutOverflow) {
    // The smallest int cannot be negated, while the next one negates to the largest int. They test
    // both sides of that limit. The child exits with 0 only if refusesDepth() returns true, so an
    // abort on the way also fails the case.
    for (const int depth : {std::numeric_limits<int>::min(), std::numeric_limits<int>::min() + 1,
                            std::numeric_limits<int>::max()})
        EXPECT_EXIT(std::exit(refusesDepth(depth) ? 0 : 1), ::testing::ExitedWithCode(0), "") << depth;
}

}  // namespace
