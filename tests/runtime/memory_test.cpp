// Device memory, the allocation registry, copies, memsets and host memory.
#include <cstring>
#include <numeric>
#include <string>

#include "rtTest.h"

namespace {

namespace rt = zorv::rt;
using rt::CopyKind;
using rt::Error;
using rttest::DeviceBuffer;
using rttest::ScopedStream;

// The byte that fresh device memory is expected to hold. Besides checking new buffers, the tests
// compare against it to show that padding and the targets of refused calls were left untouched, so
// test data must use other values.
constexpr unsigned char kFill = 0xCD;

// Reading the last error also resets it, so each test starts from Success and one that checks
// getLastError() doesn't see a failure left by an earlier test.
struct Memory : zorvtest::NoFaults {
    void SetUp() override { rt::getLastError(); }
};

// An empty range (n == 0) counts as matching, so a caller must make sure that its length isn't
// zero where the check has to prove something.
bool allBytes(const unsigned char* p, std::size_t n, unsigned char v) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != v) return false;
    return true;
}

TEST_F(Memory, NewBuffersCarryTheFillPattern) {
    // A small block, and a large one whose fill is shared out in rows, with
    // a last partial row.
    for (std::size_t bytes : {std::size_t(1001), (std::size_t(4) << 20) + 4093}) {
        SCOPED_TRACE(bytes);
        DeviceBuffer b(bytes);
        // The host side starts as zeros, so a copy that reported success without moving data would
        // fail the comparison with the fill.
        std::vector<unsigned char> host(bytes, 0);
        ASSERT_EQ(rt::memcpy(host.data(), b.p, host.size(), CopyKind::DeviceToHost), Error::Success);
        EXPECT_TRUE(allBytes(host.data(), host.size(), kFill));
    }

    void* p = nullptr;
    std::size_t pitch = 0;
    // A 51-byte row gets a 64-byte pitch, so the three rows take 192 bytes. Copying pitch * 3
    // bytes linearly brings back the 13 padding bytes of each row along with the pixels.
    ASSERT_EQ(rt::mallocPitch(&p, &pitch, 17 * 3, 3), Error::Success);
    std::vector<unsigned char> rows(pitch * 3, 0);
    ASSERT_EQ(rt::memcpy(rows.data(), p, rows.size(), CopyKind::DeviceToHost), Error::Success);
    EXPECT_TRUE(allBytes(rows.data(), rows.size(), kFill));   // padding too
    EXPECT_EQ(rt::free(p), Error::Success);
}

TEST_F(Memory, PitchIsAlignedAndAFunctionOfTheRow) {
    EXPECT_EQ(rt::pitchAlignment(), 64u);
    // The three checks on the pitch allow one value, the smallest multiple of 64 that holds the
    // row: 63 and 64 give 64, 65 gives 128, 388 gives 448, and 5760 is already a multiple and
    // stays as it is.
    for (std::size_t width : {1u, 51u, 63u, 64u, 65u, 388u, 1920u * 3u}) {
        SCOPED_TRACE(width);
        void *a = nullptr, *b = nullptr;
        std::size_t pa = 0, pb = 0;
        ASSERT_EQ(rt::mallocPitch(&a, &pa, width, 3), Error::Success);
        ASSERT_EQ(rt::mallocPitch(&b, &pb, width, 97), Error::Success);   // height does not matter
        EXPECT_EQ(pa, pb);
        EXPECT_EQ(pa % 64, 0u);
        EXPECT_GE(pa, width);
        EXPECT_LT(pa, width + 64);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 64, 0u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 64, 0u);
        EXPECT_EQ(rt::free(a), Error::Success);
        EXPECT_EQ(rt::free(b), Error::Success);
    }
}

// Scratch buffers (written before they are read) are pitched, registered,
// checked and refused like any other; only the fill is left out.
TEST_F(Memory, ScratchBuffersAreOrdinaryPitchedBuffersWithoutTheFill) {
    // Counts are compared with a baseline taken at the start, so the test doesn't depend on what
    // else is allocated at that moment.
    const std::size_t n0 = rt::liveDeviceAllocations();
    void *p = nullptr, *q = nullptr;
    std::size_t pitch = 0, plain = 0;
    ASSERT_EQ(rt::mallocPitchScratch(&p, &pitch, 17 * 3, 5), Error::Success);
    ASSERT_EQ(rt::mallocPitch(&q, &plain, 17 * 3, 5), Error::Success);
    EXPECT_EQ(pitch, plain);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
    EXPECT_EQ(rt::liveDeviceAllocations(), n0 + 2);
    // The pitch is 64, so both vectors hold 320 bytes, padding included. The data is written first
    // because a scratch buffer's initial contents are unspecified; the read of 321 bytes further
    // down must then be refused.
    std::vector<unsigned char> rows(pitch * 5, 7), back(pitch * 5, 0);
    ASSERT_EQ(rt::memcpy(p, rows.data(), rows.size(), CopyKind::HostToDevice), Error::Success);
    ASSERT_EQ(rt::memcpy(back.data(), p, back.size(), CopyKind::DeviceToHost), Error::Success);
    EXPECT_EQ(rows, back);
    EXPECT_EQ(rt::memcpy(back.data(), p, pitch * 5 + 1, CopyKind::DeviceToHost), Error::InvalidValue);   // past the end
    EXPECT_EQ(rt::free(p), Error::Success);
    EXPECT_EQ(rt::free(q), Error::Success);
    EXPECT_EQ(rt::liveDeviceAllocations(), n0);

    // A 64 by 2 request would fit easily, so the failure that follows comes from the injected
    // fault. Neither it nor the two refusals after it may leave an entry in the registry, which
    // the final count checks.
    rt::injectFault(rt::Fault::Alloc);
    EXPECT_EQ(rt::mallocPitchScratch(&p, &pitch, 64, 2), Error::MemoryAllocation);
    // 2^20 bytes per row times 2^44 rows is 2^64, which wraps to 0 in a 64-bit size_t. Without an
    // overflow check this would look like an empty request.
    EXPECT_EQ(rt::mallocPitchScratch(&p, &pitch, 1 << 20, std::size_t(1) << 44), Error::MemoryAllocation);
    EXPECT_EQ(rt::mallocPitchScratch(nullptr, &pitch, 64, 2), Error::InvalidValue);
    EXPECT_EQ(rt::liveDeviceAllocations(), n0);
}

TEST_F(Memory, AllocationBookkeeping) {
    const std::size_t n0 = rt::liveDeviceAllocations(), b0 = rt::liveDeviceBytes();
    void* p = nullptr;
    ASSERT_EQ(rt::malloc(&p, 1000), Error::Success);
    EXPECT_EQ(rt::liveDeviceAllocations(), n0 + 1);
    // The byte count grows by the size asked for, 1000, and not by a size rounded up for
    // alignment.
    EXPECT_EQ(rt::liveDeviceBytes(), b0 + 1000);
    // A block is freed by its base address alone. An address inside it is refused and leaves the
    // block live, which is why the free of p on the next line still succeeds.
    EXPECT_EQ(rt::free(static_cast<char*>(p) + 1), Error::InvalidDevicePointer);   // not the base
    EXPECT_EQ(rt::free(p), Error::Success);
    EXPECT_EQ(rt::free(p), Error::InvalidDevicePointer);                           // twice
    int local = 0;
    EXPECT_EQ(rt::free(&local), Error::InvalidDevicePointer);
    EXPECT_EQ(rt::free(nullptr), Error::Success);
    EXPECT_EQ(rt::liveDeviceAllocations(), n0);
    EXPECT_EQ(rt::liveDeviceBytes(), b0);

    // z starts out non-null so that the check for nullptr proves that a zero-byte malloc writes
    // its output instead of leaving it alone.
    void* z = &local;
    EXPECT_EQ(rt::malloc(&z, 0), Error::Success);   // nothing to allocate
    EXPECT_EQ(z, nullptr);
    EXPECT_EQ(rt::malloc(nullptr, 16), Error::InvalidValue);
}

// Freed blocks of a quarter of a megabyte and more are kept for later
// allocations of their size: never one that is still live, always with the
// fill of a new buffer, never reachable through the old pointer.
TEST_F(Memory, FreedLargeBlocksAreReusedOnlyOnceFree) {
    // Both sizes are above the quarter-megabyte threshold, so either block can be kept, and they
    // differ, so a block kept for one must not serve the other.
    const std::size_t big = (std::size_t(2) << 20) + 100, other = (std::size_t(1) << 20) + 64;
    const std::size_t n0 = rt::liveDeviceAllocations(), b0 = rt::liveDeviceBytes();
    void *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    ASSERT_EQ(rt::malloc(&a, big), Error::Success);
    // Overwriting the fill before the free makes the later check meaningful: if the block were
    // handed out again without being refilled, 0x11 would show up.
    ASSERT_EQ(rt::memset(a, 0x11, big), Error::Success);
    ASSERT_EQ(rt::free(a), Error::Success);
    EXPECT_EQ(rt::liveDeviceAllocations(), n0);
    EXPECT_EQ(rt::liveDeviceBytes(), b0);
    // A kept block leaves the live counts and is counted here instead. The check is a lower bound
    // because blocks freed earlier may be kept as well.
    EXPECT_GE(rt::cpu::keptDeviceBytes(), big);

    // The old pointer stays refused while its block is kept.
    unsigned char one = 0;
    EXPECT_EQ(rt::memcpy(&one, a, 1, CopyKind::DeviceToHost), Error::InvalidDevicePointer);
    EXPECT_EQ(rt::free(a), Error::InvalidDevicePointer);

    // Another size does not take it; the same size does, filled again.
    ASSERT_EQ(rt::malloc(&d, other), Error::Success);
    EXPECT_NE(d, a);
    ASSERT_EQ(rt::malloc(&b, big), Error::Success);
    // Getting the same address back shows that the kept block was taken. From here on the stale
    // pointer a is valid again, as an alias of b.
    EXPECT_EQ(b, a);
    EXPECT_EQ(rt::liveDeviceBytes(), b0 + big + other);
    std::vector<unsigned char> host(big, 0);
    ASSERT_EQ(rt::memcpy(host.data(), b, big, CopyKind::DeviceToHost), Error::Success);
    EXPECT_TRUE(allBytes(host.data(), big, kFill));
    // A second live block of the size is a block of its own.
    ASSERT_EQ(rt::malloc(&c, big), Error::Success);
    EXPECT_NE(c, b);
    // Writing to c and then finding b's fill intact shows that the two live blocks don't share
    // storage.
    ASSERT_EQ(rt::memset(c, 0x22, big), Error::Success);
    ASSERT_EQ(rt::memcpy(host.data(), b, big, CopyKind::DeviceToHost), Error::Success);
    EXPECT_TRUE(allBytes(host.data(), big, kFill));
    for (void* p : {b, c, d}) EXPECT_EQ(rt::free(p), Error::Success);
    EXPECT_EQ(rt::liveDeviceAllocations(), n0);
    EXPECT_EQ(rt::liveDeviceBytes(), b0);
}

// Work queued on a block runs before the block is freed, so a later
// allocation that takes it sees none of that work land afterwards.
TEST_F(Memory, QueuedWorkEndsBeforeAKeptBlockIsReused) {
    // The test counts queued items, so it needs the mode in which async calls wait in the queue;
    // run at once, they would leave nothing pending.
    ASSERT_EQ(rt::cpu::executionMode(), rt::cpu::ExecutionMode::Deferred);
    // 1920 is already a multiple of 64, so the block is 1920 * 300 = 576000 bytes, large enough to
    // be kept when it is freed.
    const std::size_t w = 1920, h = 300;
    ScopedStream s;
    void *a = nullptr, *src = nullptr;
    std::size_t pitch = 0, spitch = 0;
    ASSERT_EQ(rt::mallocPitch(&a, &pitch, w, h), Error::Success);
    ASSERT_EQ(rt::mallocPitch(&src, &spitch, w, h), Error::Success);
    ASSERT_EQ(rt::memset2D(src, spitch, 0x5A, w, h), Error::Success);
    rttest::Log log;
    ASSERT_EQ(rt::memcpy2DAsync(a, pitch, src, spitch, w, h, CopyKind::DeviceToDevice, s), Error::Success);
    ASSERT_EQ(rt::memset2DAsync(a, pitch, 0x33, w, h / 2, s), Error::Success);
    ASSERT_EQ(log.queue(s, 1), Error::Success);
    EXPECT_EQ(rt::cpu::pendingWork(), 3u);
    // The free has to run the copy, the memset and the log entry before it gives up the block. An
    // empty queue alone could also mean dropped work; the logged 1 shows that it ran.
    ASSERT_EQ(rt::free(a), Error::Success);
    EXPECT_EQ(rt::cpu::pendingWork(), 0u);
    EXPECT_EQ(log.order, std::vector<int>{1});

    void* b = nullptr;
    std::size_t bpitch = 0;
    ASSERT_EQ(rt::mallocPitch(&b, &bpitch, w, h), Error::Success);
    EXPECT_EQ(b, a);
    EXPECT_EQ(bpitch, pitch);
    // Anything still queued on the stream would land here, before the block is read back, and
    // would show as 0x5A or 0x33 in place of the fill.
    ASSERT_EQ(rt::streamSynchronize(s), Error::Success);
    std::vector<unsigned char> host(bpitch * h, 0);
    ASSERT_EQ(rt::memcpy(host.data(), b, host.size(), CopyKind::DeviceToHost), Error::Success);
    EXPECT_TRUE(allBytes(host.data(), host.size(), kFill));
    EXPECT_EQ(rt::free(b), Error::Success);
    EXPECT_EQ(rt::free(src), Error::Success);
}

// What is kept is bounded: a few blocks, the oldest given back first; a
// device reset gives back all of them.
TEST_F(Memory, KeptBlocksAreBounded) {
    constexpr int n = 12;
    void* p[n] = {};
    std::size_t pitch = 0;
    // Block i has i + 1 rows of 1 MiB, so the sizes run from 1 to 12 MiB. All are live together,
    // which stops one from reusing another.
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(rt::mallocPitchScratch(&p[i], &pitch, std::size_t(1) << 20, std::size_t(i) + 1), Error::Success);
    // Freeing in ascending order makes the newest blocks the largest. Keeping all twelve would
    // hold 78 MiB and break the upper bound of 68; the lower bound of 12 asks that at least the
    // last one freed is kept.
    for (int i = 0; i < n; ++i) ASSERT_EQ(rt::free(p[i]), Error::Success);
    // At most the eight newest: 5 + 6 + ... + 12 MiB.
    EXPECT_LE(rt::cpu::keptDeviceBytes(), std::size_t(68) << 20);
    EXPECT_GE(rt::cpu::keptDeviceBytes(), std::size_t(12) << 20);
    // A block larger than everything kept may hold is never kept.
    void* huge = nullptr;
    // 300 rows of 1 MiB make a 300 MiB block. If it were kept when freed, the total would exceed
    // the same 68 MiB bound.
    ASSERT_EQ(rt::mallocPitchScratch(&huge, &pitch, std::size_t(1) << 20, 300), Error::Success);
    ASSERT_EQ(rt::free(huge), Error::Success);
    EXPECT_LE(rt::cpu::keptDeviceBytes(), std::size_t(68) << 20);
    EXPECT_EQ(rt::deviceReset(), Error::Success);
    EXPECT_EQ(rt::cpu::keptDeviceBytes(), 0u);
}

TEST_F(Memory, RefusesWhatTheMachineCannotHold) {
    void* p = nullptr;
    std::size_t pitch = 0;
    // Half of the size_t range doesn't overflow, so this request has to fail because the memory
    // can't be had, unlike the two below, where the size arithmetic itself wraps.
    EXPECT_EQ(rt::malloc(&p, ~std::size_t(0) / 2), Error::MemoryAllocation);
    EXPECT_EQ(rt::mallocPitch(&p, &pitch, 1 << 20, std::size_t(1) << 44), Error::MemoryAllocation);   // overflows
    // Rounding 2^64 - 4 up to the next multiple of 64 passes the top of size_t and would wrap to
    // 0, so the pitch calculation needs a check of its own, even for a single row.
    EXPECT_EQ(rt::mallocPitch(&p, &pitch, ~std::size_t(0) - 3, 1), Error::MemoryAllocation);
    EXPECT_EQ(rt::getLastError(), Error::MemoryAllocation);
}

// One copy with the expected answer; run synchronously and on a stream.
struct CopyCase {
    const char* what;
    void* dst;
    const void* src;
    std::size_t bytes;
    CopyKind kind;
    Error expected;
};

TEST_F(Memory, LinearCopiesAreCheckedAgainstTheRegistry) {
    DeviceBuffer a(100), b(100);
    std::vector<unsigned char> host(200, 7);
    unsigned char* h = host.data();
    // A device-side pointer the registry doesn't know, null included, gives InvalidDevicePointer;
    // a known one whose range is too long gives InvalidValue, so from offset 40 of 100 bytes, 60
    // fit and 61 don't. A host-side pointer that is null or lies in device memory also gives
    // InvalidValue.
    const CopyCase cases[] = {
        {"fits", a.p, h, 100, CopyKind::HostToDevice, Error::Success},
        {"inside, to the end", a.bytesAt(40), h, 60, CopyKind::HostToDevice, Error::Success},
        {"one byte past the end", a.bytesAt(40), h, 61, CopyKind::HostToDevice, Error::InvalidValue},
        {"longer than the buffer", a.p, h, 101, CopyKind::HostToDevice, Error::InvalidValue},
        {"destination is host memory", h, h + 100, 10, CopyKind::HostToDevice, Error::InvalidDevicePointer},
        {"null destination", nullptr, h, 10, CopyKind::HostToDevice, Error::InvalidDevicePointer},
        {"null source", a.p, nullptr, 10, CopyKind::HostToDevice, Error::InvalidValue},
        {"source past the end", h, a.bytesAt(1), 100, CopyKind::DeviceToHost, Error::InvalidValue},
        {"source is host memory", h, h + 100, 10, CopyKind::DeviceToHost, Error::InvalidDevicePointer},
        {"host side in device memory (D2H)", b.p, a.p, 10, CopyKind::DeviceToHost, Error::InvalidValue},
        {"host side in device memory (H2D)", a.p, b.p, 10, CopyKind::HostToDevice, Error::InvalidValue},
        {"host range runs into device memory", h, a.p, 10, CopyKind::HostToHost, Error::InvalidValue},
        {"device to device", b.p, a.p, 100, CopyKind::DeviceToDevice, Error::Success},
        {"device to device, host source", b.p, h, 10, CopyKind::DeviceToDevice, Error::InvalidDevicePointer},
        {"device to device, past the end", b.bytesAt(50), a.p, 51, CopyKind::DeviceToDevice, Error::InvalidValue},
        {"host to host", h, h + 100, 100, CopyKind::HostToHost, Error::Success},
        {"unknown direction", a.p, h, 10, static_cast<CopyKind>(7), Error::InvalidMemcpyDirection},
        {"zero bytes, nothing checked", h, h, 0, CopyKind::DeviceToDevice, Error::Success},
    };
    ScopedStream s;
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The same arguments go through the synchronous call, a created stream and the default
        // stream, so the async forms must refuse a bad copy when it is queued and not later when
        // it would run.
        EXPECT_EQ(rt::memcpy(c.dst, c.src, c.bytes, c.kind), c.expected);
        EXPECT_EQ(rt::memcpyAsync(c.dst, c.src, c.bytes, c.kind, s), c.expected);
        EXPECT_EQ(rt::memcpyAsync(c.dst, c.src, c.bytes, c.kind, nullptr), c.expected);
        if (c.expected != Error::Success) {
            // Peeking leaves the error in place and getting it clears it, so the order matters:
            // the Success expected after this block holds for failed cases because the error has
            // just been taken.
            EXPECT_EQ(rt::peekAtLastError(), c.expected);
            EXPECT_EQ(rt::getLastError(), c.expected);
        }
        EXPECT_EQ(rt::getLastError(), Error::Success);
        // Successful async copies may still be queued on buffers that the cases share, so they are
        // finished before the next case begins.
        ASSERT_EQ(rt::deviceSynchronize(), Error::Success);
    }
}

TEST_F(Memory, RefusedCopiesTouchNothing) {
    DeviceBuffer a(64);
    std::vector<unsigned char> src(128, 1);
    // The copy is one byte too long for the 64-byte buffer. It must be refused whole: writing the
    // 64 bytes that fit would replace the fill with ones.
    EXPECT_EQ(rt::memcpy(a.p, src.data(), 65, CopyKind::HostToDevice), Error::InvalidValue);
    EXPECT_EQ(rt::memcpyAsync(a.p, src.data(), 65, CopyKind::HostToDevice, nullptr), Error::InvalidValue);
    EXPECT_EQ(rt::cpu::pendingWork(), 0u);   // nothing queued
    EXPECT_TRUE(allBytes(a.as<unsigned char>(), 64, kFill));
}

struct Copy2DCase {
    const char* what;
    std::size_t dpitch, spitch, width, height;
    // Byte offset into the device buffer at which the region starts, whichever side of the copy
    // the device is on.
    std::size_t dstOffset;
    Error expected;
};

TEST_F(Memory, PitchedCopiesAreCheckedAgainstTheRegistry) {
    // Device buffer of exactly pitch * (rows - 1) + width bytes: the last row
    // has no padding, as a region at the end of an image.
    const std::size_t pitch = 128, width = 51, rows = 3;
    DeviceBuffer d(pitch * (rows - 1) + width);
    std::vector<unsigned char> host(1024, 3);
    const Copy2DCase cases[] = {
        {"last row ends at the buffer's end", pitch, width, width, rows, 0, Error::Success},
        {"one more row", pitch, width, width, rows + 1, 0, Error::InvalidValue},
        {"one byte wider", pitch, width + 1, width + 1, rows, 0, Error::InvalidValue},
        {"starting one row down", pitch, width, width, rows, pitch, Error::InvalidValue},
        {"starting one row down, one row less", pitch, width, width, rows - 1, pitch, Error::Success},
        {"row wider than the device pitch", 50, width, width, rows, 0, Error::InvalidPitchValue},
        {"row wider than the host pitch", pitch, 50, width, rows, 0, Error::InvalidPitchValue},
        {"zero height", pitch, width, width, 0, 0, Error::Success},
        {"zero width", pitch, width, 0, rows, 0, Error::Success},
    };
    for (const Copy2DCase& c : cases) {
        SCOPED_TRACE(c.what);
        void* dst = d.bytesAt(c.dstOffset);
        EXPECT_EQ(rt::memcpy2D(dst, c.dpitch, host.data(), c.spitch, c.width, c.height, CopyKind::HostToDevice),
                  c.expected);
        EXPECT_EQ(rt::memcpy2DAsync(dst, c.dpitch, host.data(), c.spitch, c.width, c.height,
                                    CopyKind::HostToDevice, nullptr),
                  c.expected);
        // The same region read back: the device side is now the source.
        EXPECT_EQ(rt::memcpy2D(host.data(), c.spitch, dst, c.dpitch, c.width, c.height, CopyKind::DeviceToHost),
                  c.expected);
        rt::getLastError();
    }
    // A host pitch inside device memory.
    DeviceBuffer other(1024);
    // The source is the host side of this copy but lies in a registered device buffer, so it is
    // refused although the destination region fits.
    EXPECT_EQ(rt::memcpy2D(d.p, pitch, other.p, width, width, rows, CopyKind::HostToDevice), Error::InvalidValue);
    // Runs the async copies queued in the loop while the buffers they write to still exist.
    EXPECT_EQ(rt::deviceSynchronize(), Error::Success);
}

TEST_F(Memory, PitchedRoundTripKeepsPadding) {
    const int w = 17, h = 3;
    void* p = nullptr;
    std::size_t pitch = 0;
    ASSERT_EQ(rt::mallocPitch(&p, &pitch, w, h), Error::Success);
    std::vector<unsigned char> in(w * h);
    // The values run from 1 to 51, so none equals the fill and pixels can't be mistaken for
    // padding.
    std::iota(in.begin(), in.end(), 1);
    ASSERT_EQ(rt::memcpy2D(p, pitch, in.data(), w, w, h, CopyKind::HostToDevice), Error::Success);
    std::vector<unsigned char> raw(pitch * h);
    ASSERT_EQ(rt::memcpy(raw.data(), p, raw.size(), CopyKind::DeviceToHost), Error::Success);
    for (int y = 0; y < h; ++y) {
        EXPECT_EQ(std::memcmp(&raw[y * pitch], &in[y * w], w), 0) << "row " << y;
        // With a 17-byte row and a 64-byte pitch, the 47 bytes after each row must still hold the
        // fill: a pitched copy writes the width and skips the rest.
        EXPECT_TRUE(allBytes(&raw[y * pitch + w], pitch - w, kFill)) << "padding of row " << y;
    }
    // Device to device into a second pitched buffer, then back tightly packed.
    void* q = nullptr;
    std::size_t qpitch = 0;
    ASSERT_EQ(rt::mallocPitch(&q, &qpitch, 3 * w, h), Error::Success);
    ASSERT_EQ(rt::memcpy2D(q, qpitch, p, pitch, w, h, CopyKind::DeviceToDevice), Error::Success);
    std::vector<unsigned char> out(w * h, 0);
    ASSERT_EQ(rt::memcpy2D(out.data(), w, q, qpitch, w, h, CopyKind::DeviceToHost), Error::Success);
    EXPECT_EQ(out, in);
    EXPECT_EQ(rt::free(p), Error::Success);
    EXPECT_EQ(rt::free(q), Error::Success);
}

TEST_F(Memory, OverlappingDeviceCopyMoves) {
    DeviceBuffer b(16);
    std::vector<unsigned char> in(16);
    std::iota(in.begin(), in.end(), 0);
    ASSERT_EQ(rt::memcpy(b.p, in.data(), 16, CopyKind::HostToDevice), Error::Success);
    // Bytes 0 to 7 go to 4 to 11, so 4 to 7 are both source and destination. A plain forward copy
    // would overwrite them before reading them and leave 0 to 3 at offsets 8 to 11, where 4 to 7
    // are expected.
    ASSERT_EQ(rt::memcpy(b.bytesAt(4), b.p, 8, CopyKind::DeviceToDevice), Error::Success);
    std::vector<unsigned char> out(16);
    ASSERT_EQ(rt::memcpy(out.data(), b.p, 16, CopyKind::DeviceToHost), Error::Success);
    const std::vector<unsigned char> want = {0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15};
    EXPECT_EQ(out, want);
}

TEST_F(Memory, MemsetsAreChecked) {
    const std::size_t pitch = 64, width = 17, rows = 3;
    DeviceBuffer d(pitch * rows);
    int local[4];
    ScopedStream s;
    EXPECT_EQ(rt::memset(local, 0, sizeof local), Error::InvalidDevicePointer);
    // The buffer holds 64 * 3 = 192 bytes. This call asks for 193, and the next one reaches 193 by
    // starting at offset 1.
    EXPECT_EQ(rt::memset(d.p, 0, pitch * rows + 1), Error::InvalidValue);
    EXPECT_EQ(rt::memsetAsync(d.bytesAt(1), 0, pitch * rows, s), Error::InvalidValue);
    EXPECT_EQ(rt::memset2D(d.p, 16, 0, width, rows), Error::InvalidPitchValue);
    // Three rows starting one row down end at 64 + 128 + 17 = 209, past the 192 bytes. Four rows
    // from the start, in the next call, end at the same place.
    EXPECT_EQ(rt::memset2D(d.bytesAt(pitch), pitch, 0, width, rows), Error::InvalidValue);
    EXPECT_EQ(rt::memset2DAsync(d.p, pitch, 0, width, rows + 1, s), Error::InvalidValue);
    EXPECT_EQ(rt::memset2DAsync(local, pitch, 0, 0, rows, s), Error::Success);   // empty: no check
    // Neither the refused async calls nor the empty one, which succeeds, may put anything in the
    // queue.
    EXPECT_EQ(rt::cpu::pendingWork(), 0u);

    ASSERT_EQ(rt::memset2D(d.p, pitch, 0x11, width, rows), Error::Success);
    ASSERT_EQ(rt::memset2DAsync(d.bytesAt(width), pitch, 0x22, 2, rows, s), Error::Success);
    ASSERT_EQ(rt::memsetAsync(d.bytesAt(pitch * rows - 1), 0x133, 1, s), Error::Success);   // low byte only
    ASSERT_EQ(rt::streamSynchronize(s), Error::Success);
    const unsigned char* b = d.as<unsigned char>();
    // Each row should read 17 bytes of 0x11, 2 of 0x22 and 45 of fill. In the last row the
    // comparison in the length subtracts one, leaving 44, because byte 191 was set separately to
    // 0x33.
    for (std::size_t y = 0; y < rows; ++y) {
        EXPECT_TRUE(allBytes(b + y * pitch, width, 0x11));
        EXPECT_TRUE(allBytes(b + y * pitch + width, 2, 0x22));
        EXPECT_TRUE(allBytes(b + y * pitch + width + 2, pitch - width - 2 - (y == rows - 1), kFill));
    }
    EXPECT_EQ(b[pitch * rows - 1], 0x33);
}

TEST_F(Memory, AsyncCopiesRunInStreamOrderWithTheirArgumentsAsQueued) {
    DeviceBuffer d(8);
    std::vector<unsigned char> pageable(8, 1), out(8, 0);
    void* pinned = nullptr;
    ASSERT_EQ(rt::hostAlloc(&pinned, 8), Error::Success);
    std::memset(pinned, 2, 8);

    // From pageable memory the source is taken when the copy is queued...
    ASSERT_EQ(rt::memcpyAsync(d.p, pageable.data(), 8, CopyKind::HostToDevice, nullptr), Error::Success);
    // Changing the source after queuing tells the two cases apart: the 1s arriving in out show
    // that the bytes were captured at the call, where a late read would deliver 9s.
    std::fill(pageable.begin(), pageable.end(), 9);
    ASSERT_EQ(rt::memcpyAsync(out.data(), d.p, 8, CopyKind::DeviceToHost, nullptr), Error::Success);
    EXPECT_EQ(out[0], 0);   // nothing has run yet
    ASSERT_EQ(rt::streamSynchronize(nullptr), Error::Success);
    EXPECT_EQ(out, std::vector<unsigned char>(8, 1));

    // ...from page-locked memory when it runs.
    ASSERT_EQ(rt::memcpyAsync(d.p, pinned, 8, CopyKind::HostToDevice, nullptr), Error::Success);
    std::memset(pinned, 5, 8);
    // The synchronous copy first lets the queued one on the default stream run, and that one reads
    // the pinned block as it is by then, hence 5 and not 2.
    ASSERT_EQ(rt::memcpy(out.data(), d.p, 8, CopyKind::DeviceToHost), Error::Success);
    EXPECT_EQ(out, std::vector<unsigned char>(8, 5));
    EXPECT_EQ(rt::freeHost(pinned), Error::Success);
}

TEST_F(Memory, HostAllocation) {
    const std::size_t n0 = rt::liveHostAllocations();
    void* p = nullptr;
    ASSERT_EQ(rt::hostAlloc(&p, 100), Error::Success);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
    EXPECT_EQ(rt::liveHostAllocations(), n0 + 1);
    std::memset(p, 0, 100);
    // As with device memory, a host block is released by its base address alone; this refusal
    // leaves it allocated for the free that succeeds below.
    EXPECT_EQ(rt::freeHost(static_cast<char*>(p) + 4), Error::InvalidHostPointer);
    DeviceBuffer d(16);
    EXPECT_EQ(rt::freeHost(d.p), Error::InvalidHostPointer);
    EXPECT_EQ(rt::freeHost(p), Error::Success);
    EXPECT_EQ(rt::freeHost(p), Error::InvalidHostPointer);
    EXPECT_EQ(rt::freeHost(nullptr), Error::Success);
    EXPECT_EQ(rt::liveHostAllocations(), n0);
    EXPECT_EQ(rt::hostAlloc(nullptr, 8), Error::InvalidValue);
    EXPECT_EQ(rt::free(d.p), Error::Success);
    // The block is already freed, and freeing it a second time would be an error, so the wrapper
    // must not keep the stale pointer.
    d.p = nullptr;
    // The last error is that of the most recent failing call, here hostAlloc with a null output.
    // The successful free after it doesn't clear it.
    EXPECT_EQ(rt::getLastError(), Error::InvalidValue);
}

TEST_F(Memory, HostRegistration) {
    std::vector<unsigned char> buf(4096);
    unsigned char* b = buf.data();
    EXPECT_EQ(rt::hostRegister(nullptr, 16), Error::InvalidValue);
    EXPECT_EQ(rt::hostRegister(b, 0), Error::InvalidValue);
    // Registered ranges are half-open, so this one covers offsets 1024 to 2047. Sharing a single
    // byte is a conflict, as with 0 to 1024 or a range from 2047, while ranges that end at 1024 or
    // begin at 2048 just touch it and are accepted.
    ASSERT_EQ(rt::hostRegister(b + 1024, 1024), Error::Success);
    EXPECT_EQ(rt::hostRegister(b + 1024, 1024), Error::HostMemoryAlreadyRegistered);
    EXPECT_EQ(rt::hostRegister(b, 1025), Error::HostMemoryAlreadyRegistered);          // overlaps the start
    EXPECT_EQ(rt::hostRegister(b + 2047, 100), Error::HostMemoryAlreadyRegistered);    // overlaps the end
    EXPECT_EQ(rt::hostRegister(b, 1024), Error::Success);                              // adjacent
    EXPECT_EQ(rt::hostRegister(b + 2048, 2048), Error::Success);
    EXPECT_EQ(rt::hostUnregister(b + 1025), Error::HostMemoryNotRegistered);           // not a base
    EXPECT_EQ(rt::hostUnregister(b + 1024), Error::Success);
    EXPECT_EQ(rt::hostUnregister(b + 1024), Error::HostMemoryNotRegistered);
    EXPECT_EQ(rt::hostRegister(b + 1024, 1024), Error::Success);                       // free again
    for (unsigned char* base : {b, b + 1024, b + 2048}) EXPECT_EQ(rt::hostUnregister(base), Error::Success);

    void* pinned = nullptr;
    ASSERT_EQ(rt::hostAlloc(&pinned, 64), Error::Success);
    // Memory from hostAlloc is page-locked already and counts as registered, so registering it
    // again is refused.
    EXPECT_EQ(rt::hostRegister(pinned, 64), Error::HostMemoryAlreadyRegistered);
    EXPECT_EQ(rt::freeHost(pinned), Error::Success);
    DeviceBuffer d(64);
    EXPECT_EQ(rt::hostRegister(d.p, 64), Error::InvalidValue);
    EXPECT_EQ(rt::hostUnregister(nullptr), Error::InvalidValue);
}

TEST_F(Memory, RegisteredMemoryIsCopiedWhenTheCopyRuns) {
    std::vector<float> buf(16, 1.f), out(16, 0.f);
    DeviceBuffer d(buf.size() * sizeof(float));
    ASSERT_EQ(rt::hostRegister(buf.data(), buf.size() * sizeof(float)), Error::Success);
    ASSERT_EQ(rt::memcpyAsync(d.p, buf.data(), d.bytes, CopyKind::HostToDevice, nullptr), Error::Success);
    // Changed after the copy was queued. Registered memory behaves like a hostAlloc block here, so
    // the device must receive 42, where an unregistered vector would have delivered the old 1.
    buf[3] = 42.f;
    // Unregistering waits for the queued copy, which reads the range then.
    ASSERT_EQ(rt::hostUnregister(buf.data()), Error::Success);
    ASSERT_EQ(rt::memcpy(out.data(), d.p, d.bytes, CopyKind::DeviceToHost), Error::Success);
    EXPECT_EQ(out[3], 42.f);
}

TEST_F(Memory, DeviceResetFreesEverythingAndStaleUseIsRefused) {
    void* p = nullptr;
    ASSERT_EQ(rt::malloc(&p, 256), Error::Success);
    void* pinned = nullptr;
    ASSERT_EQ(rt::hostAlloc(&pinned, 64), Error::Success);
    std::vector<unsigned char> registered(64);
    ASSERT_EQ(rt::hostRegister(registered.data(), registered.size()), Error::Success);
    rt::Stream s = nullptr;
    ASSERT_EQ(rt::streamCreate(&s), Error::Success);
    int ran = 0;
    ASSERT_EQ(rttest::store(&ran, 1, s), Error::Success);
    ASSERT_EQ(rt::memsetAsync(p, 0, 256, nullptr), Error::Success);
    // The store on s and the memset on the default stream are both waiting, so the reset is tested
    // against work on a created stream and on the default one.
    EXPECT_EQ(rt::cpu::pendingWork(), 2u);

    EXPECT_EQ(rt::deviceReset(), Error::Success);
    EXPECT_EQ(rt::cpu::pendingWork(), 0u);   // dropped, not run
    EXPECT_EQ(ran, 0);
    // Compared with zero and not with a baseline, because a reset frees whatever is live,
    // including blocks this test didn't allocate.
    EXPECT_EQ(rt::liveDeviceAllocations(), 0u);
    EXPECT_EQ(rt::liveDeviceBytes(), 0u);

    std::vector<unsigned char> host(256);
    // The address in p is unchanged, but its registry entry is gone, so copies, memsets and frees
    // refuse it just like a pointer that was never allocated.
    EXPECT_EQ(rt::memcpy(host.data(), p, 256, CopyKind::DeviceToHost), Error::InvalidDevicePointer);
    EXPECT_EQ(rt::memcpyAsync(p, host.data(), 256, CopyKind::HostToDevice, nullptr), Error::InvalidDevicePointer);
    EXPECT_EQ(rt::memset(p, 0, 1), Error::InvalidDevicePointer);
    EXPECT_EQ(rt::free(p), Error::InvalidDevicePointer);
    EXPECT_EQ(rt::streamQuery(s), Error::InvalidResourceHandle);
    EXPECT_EQ(rt::streamSynchronize(s), Error::InvalidResourceHandle);
    // Queuing on the stale stream is refused outright, so ran stays 0: neither the store dropped
    // by the reset nor this one may write to it.
    EXPECT_EQ(rttest::store(&ran, 2, s), Error::InvalidResourceHandle);
    EXPECT_EQ(rt::streamDestroy(s), Error::InvalidResourceHandle);
    EXPECT_EQ(ran, 0);

    // Page-locked blocks go with the reset, as cudaDeviceReset frees them:
    // freeing one again is refused, registrations are gone.
    EXPECT_EQ(rt::liveHostAllocations(), 0u);
    EXPECT_EQ(rt::freeHost(pinned), Error::InvalidHostPointer);
    EXPECT_EQ(rt::hostUnregister(registered.data()), Error::HostMemoryNotRegistered);
    // The device is usable again.
    ASSERT_EQ(rt::malloc(&p, 16), Error::Success);
    EXPECT_EQ(rt::free(p), Error::Success);
}

}  // namespace
