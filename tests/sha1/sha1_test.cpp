// SHA-1 and HMAC-SHA-1 against the published test vectors (FIPS 180 and
// RFC 2202).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "zorvsha1.h"

namespace {
// Hashes known messages and compares the 20-byte results, turned into lowercase hex, with the
// expected strings. Each message goes through two paths that must agree: a single call, and a
// context that is started, updated and finished.
std::string hex(const unsigned char* d) {
    char buf[41];
    // Size 3 leaves room for two digits and the terminator, which the next byte overwrites. The
    // last byte, i = 19, fills 38 and 39 and ends the string at 40.
    for (int i = 0; i < 20; ++i) std::snprintf(buf + 2 * i, 3, "%02x", d[i]);
    return buf;
}
const unsigned char* u(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }
}  // namespace

TEST(Sha1, FipsVectors) {
    struct Case { std::string in; int repeat; const char* digest; };
    // The lengths matter as much as the text: 56 bytes leave no room for the padding and length in
    // one 64-byte block, and a million bytes are exactly 15625 blocks.
    const Case cases[] = {
        {"abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Case& c : cases) {
        std::string all;
        for (int i = 0; i < c.repeat; ++i) all += c.in;
        unsigned char out[20];
        sha1(u(all), all.size(), out);
        EXPECT_EQ(hex(out), c.digest);
        // Fed in uneven pieces through the streaming form.
        sha1_context ctx;
        sha1_starts(&ctx);
        // Steps run 1, 4, 13, 40, 24, 73 and so on, staying within 1 to 97, so pieces fall short
        // of a block and also cross one. The empty message skips the loop and is finished without
        // an update.
        for (size_t pos = 0, step = 1; pos < all.size(); pos += step, step = step * 3 % 97 + 1)
            sha1_update(&ctx, u(all) + pos, std::min(step, all.size() - pos));
        sha1_finish(&ctx, out);
        EXPECT_EQ(hex(out), c.digest);
    }
}

TEST(Sha1, HmacRfc2202) {
    struct Case { std::string key, data; const char* mac; };
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
    };
    for (const Case& c : cases) {
        unsigned char out[20];
        sha1_hmac(u(c.key), c.key.size(), u(c.data), c.data.size(), out);
        EXPECT_EQ(hex(out), c.mac);
        // reset starts a new message under the same key.
        sha1_context ctx;
        sha1_hmac_starts(&ctx, u(c.key), c.key.size());
        // These 14 bytes must leave no trace in the MAC after the reset. The temporary string
        // lives until the call returns.
        sha1_hmac_update(&ctx, u(std::string("something else")), 14);
        sha1_hmac_reset(&ctx);
        sha1_hmac_update(&ctx, u(c.data), c.data.size());
        sha1_hmac_finish(&ctx, out);
        EXPECT_EQ(hex(out), c.mac);
    }
}
