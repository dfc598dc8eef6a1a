// The image model: allocation rules, release, copies and accessors.
#include <cstdint>
#include <vector>

#include "support/zorvTest.h"
#include "zorvInternals.h"

using zorvtest::NoFaults;

// Follows an image from creation to release and checks what each step leaves in its fields.
// Creation is tried with the allocator's pitch and with the caller's, then come copies,
// assignments and the failures of allocation and free. A fault is armed with injectFault
// immediately before the call that is meant to fail, so moving other calls in between would change
// which one it hits. Pixel contents go in and out through put and get as rows without padding,
// which lets images of different pitch be compared byte for byte.
TEST(PixelTypes, TypeAndParameterMappings) {
    struct Case { int depth, channels; ZorvType type; };
    const Case cases[] = {{8, 1, ZORV_8UC1},   {8, 4, ZORV_8UC4},    {-8, 2, ZORV_8SC2},   {16, 3, ZORV_16UC3},
                          {-16, 1, ZORV_16SC1}, {32, 2, ZORV_32FC2}, {-32, 4, ZORV_32SC4}, {64, 1, ZORV_64FC1},
                          {64, 4, ZORV_64FC4}};
    for (const Case& c : cases) {
        // A negative depth means signed samples. getType takes the magnitude and a flag, while
        // getParameters gives the signed value back: -16 with one channel goes in as (16, 1, true)
        // and returns as -16.
        const int mag = c.depth < 0 ? -c.depth : c.depth;
        EXPECT_EQ(zorv::getType(mag, c.channels, c.depth < 0), c.type);
        // 99 is neither a depth nor a channel count in the table, so an output that was left
        // unwritten shows.
        int d = 99, ch = 99;
        zorv::getParameters(c.type, d, ch);
        EXPECT_EQ(d, c.depth);
        EXPECT_EQ(ch, c.channels);
    }
    // 64-bit samples exist only as floating point, 12 bits is no storage depth, and channels run
    // from 1 to 4.
    EXPECT_EQ(zorv::getType(64, 1, true), ZORV_NO_TYPE);
    EXPECT_EQ(zorv::getType(12, 1, false), ZORV_NO_TYPE);
    EXPECT_EQ(zorv::getType(8, 5, false), ZORV_NO_TYPE);
    EXPECT_EQ(zorv::getType(8, 0, false), ZORV_NO_TYPE);
    EXPECT_EQ(ZORV_COMPLEX32, ZORV_32FC2);
    EXPECT_EQ(ZORV_COMPLEX64, ZORV_64FC2);
    // Values that name no pixel type must still write both outputs, as zeros, rather than leave
    // the caller's 99 in place.
    for (ZorvType t : {ZORV_NO_TYPE, ZORV_UNKNOWN_TYPE, static_cast<ZorvType>(28)}) {
        int d = 99, ch = 99;
        zorv::getParameters(t, d, ch);
        EXPECT_EQ(d, 0);
        EXPECT_EQ(ch, 0);
    }
}

// A signed depth is split into a magnitude and a sign flag, and the channel sequence follows the
// channel count: BGR for 3, BGRA for 4, luminance for 1 and 2. Depths of -64 and 128 get memory
// although no type describes them.
TEST_F(NoFaults, CreateSetsFieldsByDepthAndChannels) {
    struct Case { int depth, channels; ZorvType type; ZorvChannelSeq seq; int mag; bool isSigned; };
    const Case cases[] = {
        {8, 3, ZORV_8UC3, ZORV_CHANNEL_SEQ_BGR, 8, false},
        {-16, 1, ZORV_16SC1, ZORV_CHANNEL_SEQ_LUMINANCE, 16, true},
        {32, 4, ZORV_32FC4, ZORV_CHANNEL_SEQ_BGRA, 32, false},
        {8, 2, ZORV_8UC2, ZORV_CHANNEL_SEQ_LUMINANCE, 8, false},
        {-32, 1, ZORV_32SC1, ZORV_CHANNEL_SEQ_LUMINANCE, 32, true},
        {64, 1, ZORV_64FC1, ZORV_CHANNEL_SEQ_LUMINANCE, 64, false},
        {-64, 1, ZORV_NO_TYPE, ZORV_CHANNEL_SEQ_LUMINANCE, 64, true},   // bytes only
        {128, 1, ZORV_NO_TYPE, ZORV_CHANNEL_SEQ_LUMINANCE, 128, false},
    };
    for (const Case& c : cases) {
        ZorvImage img;
        ASSERT_EQ(img.create(640, 480, c.depth, c.channels), ZORV_SUCCESS);
        EXPECT_TRUE(img.isInitialized());
        EXPECT_EQ(img.type(), c.type);
        EXPECT_EQ(img.channelSeq(), c.seq);
        EXPECT_EQ(img.depth(), c.mag);
        EXPECT_EQ(img.dataBits(), c.mag);
        EXPECT_EQ(img.isSigned(), c.isSigned);
        EXPECT_EQ(img.width(), 640);
        EXPECT_EQ(img.height(), 480);
        // The right side is the row payload in bytes: 640 pixels of 4 channels at 32 bits need
        // 10240. The pitch may be larger, but has to be a multiple of 64.
        EXPECT_GE(img.pitch(), 640 * c.channels * c.mag / 8);
        EXPECT_EQ(img.pitch() % 64, 0);
        EXPECT_NE(img.ptr(), nullptr);
        EXPECT_EQ(img.ptr<unsigned char>(), img.ptr());
    }
}

// Entries with several bad arguments pin the order of the checks, because only the first failure
// is reported. In the last entry a row would need 2^30 x 4 x 8 = 2^35 bytes, far beyond a 32-bit
// int.
TEST_F(NoFaults, CreateChecksInOrder) {
    struct Case { int w, h, depth, channels; ZorvStatus expect; };
    const Case cases[] = {
        {0, 10, 8, 1, ZORV_INVALID_ARG_ERROR},        {10, -1, 8, 1, ZORV_INVALID_ARG_ERROR},
        {10, 10, 8, 5, ZORV_CHANNEL_NOT_SUPPORTED_ERROR}, {10, 10, 8, 0, ZORV_CHANNEL_NOT_SUPPORTED_ERROR},
        {10, 10, 12, 1, ZORV_DEPTH_NOT_SUPPORTED_ERROR}, {10, 10, 24, 1, ZORV_DEPTH_NOT_SUPPORTED_ERROR},
        {10, 10, 0, 1, ZORV_DEPTH_NOT_SUPPORTED_ERROR},  {10, 10, -12, 1, ZORV_DEPTH_NOT_SUPPORTED_ERROR},
        {0, 10, 12, 5, ZORV_INVALID_ARG_ERROR},        // size before channels before depth
        {10, 10, 12, 5, ZORV_CHANNEL_NOT_SUPPORTED_ERROR},
        // A row the 32-bit fields cannot describe is refused, never under-allocated.
        {1 << 30, 1, 64, 4, ZORV_INVALID_ARG_ERROR},
    };
    for (const Case& c : cases) {
        ZorvImage img;
        EXPECT_EQ(img.create(c.w, c.h, c.depth, c.channels), c.expect) << c.w << "x" << c.h << " d" << c.depth;
        EXPECT_FALSE(img.isInitialized());
        EXPECT_EQ(img.type(), ZORV_NO_TYPE);
    }
    ZorvImage img;
    // This type maps to zero channels and zero depth, and the channel check comes before the depth
    // check. With a width of 0 the size check wins.
    EXPECT_EQ(img.create(4, 4, ZORV_NO_TYPE), ZORV_CHANNEL_NOT_SUPPORTED_ERROR);
    EXPECT_EQ(img.create(0, 4, ZORV_NO_TYPE), ZORV_INVALID_ARG_ERROR);
}

// An image that already has a buffer ignores the requested layout and still reports success. Code
// that wants another size has to release first, and cannot take the status as proof of the new
// dimensions.
TEST_F(NoFaults, CreateOnAllocatedImageKeepsIt) {
    ZorvImage img(32, 16, ZORV_8UC1);
    void* p = img.ptr();
    EXPECT_EQ(img.create(64, 64, 32, 3), ZORV_SUCCESS);
    EXPECT_EQ(img.width(), 32);
    EXPECT_EQ(img.type(), ZORV_8UC1);
    EXPECT_EQ(img.ptr(), p);
}

// The two 16-bit images differ only in height, 61 against 5 rows, so an equal pitch shows that
// height plays no part in it.
TEST_F(NoFaults, PitchIsDeterministic) {
    ZorvImage a(97, 61, ZORV_16UC3), b(97, 5, ZORV_16UC3), c(97, 61, ZORV_8UC3);
    EXPECT_EQ(a.pitch(), b.pitch());
    EXPECT_GE(a.pitch(), 97 * 6);
    EXPECT_GE(c.pitch(), 97 * 3);
}

TEST_F(NoFaults, CallerPitch) {
    ZorvImage img;
    ASSERT_EQ(img.create(10, 4, 256, 8, 3), ZORV_SUCCESS);
    EXPECT_EQ(img.pitch(), 256);
    EXPECT_EQ(img.type(), ZORV_8UC3);
    for (int pitch : {0, -64, 29}) {   // below the 30-byte row payload
        ZorvImage bad;
        EXPECT_EQ(bad.create(10, 4, pitch, 8, 3), ZORV_INVALID_ARG_ERROR) << pitch;
        EXPECT_FALSE(bad.isInitialized());
    }
    // The payload is 10 x 3 = 30 bytes: a pitch of 29 is refused, 30 is just enough. A caller's
    // pitch need not be a multiple of 64.
    ZorvImage exact(10, 4, 30, 8, 3);
    EXPECT_TRUE(exact.isInitialized());
    // Rows must start on a whole sample: 101 bytes cannot hold 16-bit rows.
    ZorvImage odd;
    // Ten 16-bit samples take only 20 bytes, so 101 fails on alignment alone; 102 is 51 whole
    // samples and passes.
    EXPECT_EQ(odd.create(10, 4, 101, 16, 1), ZORV_INVALID_ARG_ERROR);
    ZorvImage even(10, 4, 102, 16, 1);
    EXPECT_TRUE(even.isInitialized());
    zorv::rt::injectFault(zorv::rt::Fault::Alloc);
    ZorvImage failed;
    EXPECT_EQ(failed.create(10, 4, 64, 8, 3), ZORV_MEM_ALLOC_ERR);
    EXPECT_FALSE(failed.isInitialized());
}

TEST_F(NoFaults, AllocationFailureLeavesImageEmpty) {
    zorv::rt::injectFault(zorv::rt::Fault::Alloc);
    ZorvImage img;
    EXPECT_EQ(img.create(8, 8, ZORV_8UC1), ZORV_MEM_ALLOC_ERR);
    EXPECT_FALSE(img.isInitialized());
    EXPECT_EQ(img.ptr(), nullptr);
    // Armed again so that the constructor's own allocation fails too. Code that constructs an
    // image this way can learn of the failure only by asking isInitialized.
    zorv::rt::injectFault(zorv::rt::Fault::Alloc);
    ZorvImage ctor(8, 8, ZORV_8UC1);   // the constructor drops the status
    EXPECT_FALSE(ctor.isInitialized());
}

TEST_F(NoFaults, ReleaseReturnsToEmpty) {
    ZorvImage img(16, 16, ZORV_32FC3);
    img.setChannelSequence(ZORV_CHANNEL_SEQ_RGB);
    EXPECT_EQ(img.release(), ZORV_SUCCESS);
    EXPECT_FALSE(img.isInitialized());
    EXPECT_EQ(img.type(), ZORV_NO_TYPE);
    EXPECT_EQ(img.channelSeq(), ZORV_CHANNEL_SEQ_NONE);
    EXPECT_EQ(img.width(), 0);
    EXPECT_EQ(img.pitch(), 0);
    EXPECT_EQ(img.depth(), 0);
    EXPECT_FALSE(img.isSigned());
    EXPECT_EQ(img.ptr(), nullptr);
    // A second release finds no buffer and says so instead of freeing again.
    EXPECT_EQ(img.release(), ZORV_IMAGE_NOT_INITIALIZED);

    // The float image above was never signed, so only a signed one can show that release clears
    // the flag.
    ZorvImage s(4, 4, -16, 1);
    ASSERT_EQ(s.release(), ZORV_SUCCESS);
    EXPECT_FALSE(s.isSigned());
}

// When the free fails, the pointer and the size stay, so the buffer is not lost to its owner.
TEST_F(NoFaults, FailedFreeKeepsTheImage) {
    ZorvImage img(16, 16, ZORV_8UC1);
    void* p = img.ptr();
    zorv::rt::injectFault(zorv::rt::Fault::Free);
    EXPECT_EQ(img.release(), ZORV_MEMFREE_ERR);
    EXPECT_TRUE(img.isInitialized());
    EXPECT_EQ(img.ptr(), p);
    EXPECT_EQ(img.width(), 16);
}

// The significant bits may lie between 0 and the storage depth, and setting them leaves the depth
// alone. An empty image has depth 0, so 0 is the one value it accepts.
TEST_F(NoFaults, DataBits) {
    ZorvImage a(4, 4, ZORV_8UC1), b(4, 4, ZORV_16UC1), empty;
    EXPECT_EQ(a.setDataBits(9), ZORV_INVALID_ARG_ERROR);
    EXPECT_EQ(a.setDataBits(-1), ZORV_INVALID_ARG_ERROR);
    EXPECT_EQ(b.setDataBits(10), ZORV_SUCCESS);
    EXPECT_EQ(b.dataBits(), 10);
    EXPECT_EQ(b.depth(), 16);
    EXPECT_EQ(empty.setDataBits(0), ZORV_SUCCESS);
    EXPECT_EQ(empty.setDataBits(1), ZORV_INVALID_ARG_ERROR);
}

namespace {
// Makes an image and hands back in `bytes` the unpadded contents it was given. The pattern runs 7,
// 38, 69 and so on modulo 256; since 31 is odd, 256 successive bytes all differ and a shifted row
// shows.
ZorvImage filled(int w, int h, ZorvType t, std::vector<uint8_t>* bytes) {
    ZorvImage img(w, h, t);
    bytes->resize(zorvtest::rowBytes(img) * h);
    for (std::size_t i = 0; i < bytes->size(); ++i) (*bytes)[i] = static_cast<uint8_t>(i * 31 + 7);
    zorvtest::put(img, bytes->data());
    return img;
}
}  // namespace

TEST_F(NoFaults, CopyConstructionIsDeep) {
    std::vector<uint8_t> bytes;
    ZorvImage src = filled(97, 61, ZORV_16UC3, &bytes);
    // create gives a three-channel 16-bit image BGR and 16 data bits, so RGB and 12 can reach the
    // copy only if they are carried over.
    src.setChannelSequence(ZORV_CHANNEL_SEQ_RGB);
    src.setDataBits(12);
    ZorvImage copy(src);
    ASSERT_TRUE(copy.isInitialized());
    EXPECT_NE(copy.ptr(), src.ptr());
    EXPECT_EQ(copy.type(), ZORV_16UC3);
    EXPECT_EQ(copy.channelSeq(), ZORV_CHANNEL_SEQ_RGB);
    EXPECT_EQ(copy.dataBits(), 12);
    EXPECT_EQ(zorvtest::get<uint8_t>(copy), bytes);
}

TEST_F(NoFaults, CopyAcrossDifferentPitches) {
    std::vector<uint8_t> bytes(17 * 3 * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    ZorvImage wide(17, 3, 512, 8, 3);
    zorvtest::put(wide, bytes.data());
    ZorvImage copy(wide);
    // The copy takes the allocator's pitch, not the source's 512, so its 51-byte rows have to be
    // copied one at a time.
    EXPECT_NE(copy.pitch(), wide.pitch());
    EXPECT_EQ(zorvtest::get<uint8_t>(copy), bytes);
    ZorvImage assigned(4, 4, ZORV_8UC1);
    assigned = wide;
    EXPECT_EQ(assigned.width(), 17);
    EXPECT_EQ(zorvtest::get<uint8_t>(assigned), bytes);
}

TEST_F(NoFaults, AssignmentRules) {
    std::vector<uint8_t> a, b;
    ZorvImage x = filled(17, 3, ZORV_8UC1, &a);
    ZorvImage y = filled(5, 9, ZORV_32FC1, &b);
    x = y;
    EXPECT_EQ(x.type(), ZORV_32FC1);
    EXPECT_EQ(x.width(), 5);
    EXPECT_EQ(zorvtest::get<uint8_t>(x), b);

    // Assigning an empty image or the image itself changes nothing.
    void* p = x.ptr();
    x = ZorvImage();
    EXPECT_EQ(x.ptr(), p);
    EXPECT_EQ(x.type(), ZORV_32FC1);
    // Releasing the target before looking at the source would destroy the pixels here, as both are
    // the same image.
    x = x;
    EXPECT_EQ(x.ptr(), p);
    EXPECT_EQ(zorvtest::get<uint8_t>(x), b);

    // If the old buffer cannot be freed the target keeps it and its contents.
    ZorvImage z = filled(3, 3, ZORV_8UC1, &a);
    ZorvImage keep = filled(2, 2, ZORV_8UC1, &b);
    // Assignment frees the old buffer before it allocates the new one. That order decides what a
    // failure leaves behind: the old image after a failed free, an empty one after a failed
    // allocation. No status comes back, so the caller has to inspect the target.
    zorv::rt::injectFault(zorv::rt::Fault::Free);
    keep = z;
    EXPECT_EQ(keep.width(), 2);
    EXPECT_EQ(zorvtest::get<uint8_t>(keep), b);

    // A failed allocation leaves the target empty.
    zorv::rt::injectFault(zorv::rt::Fault::Alloc);
    keep = z;
    EXPECT_FALSE(keep.isInitialized());
}

// A copy is created from the pixel type, and signed 64-bit data has none. The copy therefore comes
// out empty although its source is initialised.
TEST_F(NoFaults, CopyOfBytesOnlyImageAndNull) {
    ZorvImage bytes(4, 4, -64, 1);
    ASSERT_TRUE(bytes.isInitialized());
    ZorvImage copy(bytes);
    EXPECT_FALSE(copy.isInitialized());
    const ZorvImage n = ZorvImage::null();
    EXPECT_FALSE(n.isInitialized());
    EXPECT_EQ(n.type(), ZORV_NO_TYPE);
}

TEST_F(NoFaults, NoLeaksAfterManyImages) {
    const std::size_t before = zorv::rt::liveDeviceAllocations();
    {
        std::vector<ZorvImage> v;
        // Without a reserve the vector grows as it fills, so images are also transferred and
        // destroyed along the way. The vector copy below adds a second set of buffers, and the end
        // of the scope must free them all.
        for (int i = 0; i < 20; ++i) v.emplace_back(13 + i, 7, ZORV_8UC3);
        std::vector<ZorvImage> w = v;
    }
    EXPECT_EQ(zorv::rt::liveDeviceAllocations(), before);
}
