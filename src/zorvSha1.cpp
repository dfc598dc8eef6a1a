// SHA-1 and HMAC-SHA-1 on mbedTLS's digest.  HMAC follows RFC 2104: keys
// longer than a block are hashed first, then padded with zeros to 64 bytes.
#include <cstring>
#include <new>

#include <mbedtls/sha1.h>
#include <mbedtls/version.h>

#include "zorvsha1.h"

// Keeps the library's digest context inside the byte storage of the caller's sha1_context, so
// callers handle no library type. A digest runs as starts, updates, finish, and the one-shot
// functions run that order on a local context. HMAC also stores both padded key blocks there, so
// one key can serve several messages, with a reset between a finish and the next message.
static_assert(sizeof(mbedtls_sha1_context) <= sizeof(sha1_context::state), "sha1_context too small");
static_assert(alignof(mbedtls_sha1_context) <= 8, "sha1_context misaligned");

namespace {

mbedtls_sha1_context* inner(sha1_context* ctx) { return reinterpret_cast<mbedtls_sha1_context*>(ctx->state); }

#if MBEDTLS_VERSION_MAJOR >= 3
void start(mbedtls_sha1_context* c) { mbedtls_sha1_starts(c); }
void feed(mbedtls_sha1_context* c, const unsigned char* p, size_t n) { mbedtls_sha1_update(c, p, n); }
void finish(mbedtls_sha1_context* c, unsigned char out[20]) { mbedtls_sha1_finish(c, out); }
#else
void start(mbedtls_sha1_context* c) { mbedtls_sha1_starts_ret(c); }
void feed(mbedtls_sha1_context* c, const unsigned char* p, size_t n) { mbedtls_sha1_update_ret(c, p, n); }
void finish(mbedtls_sha1_context* c, unsigned char out[20]) { mbedtls_sha1_finish_ret(c, out); }
#endif

// Constructs a new library context over whatever state held, so first use and restart are alike.
// ipad and opad stay untouched, which lets HMAC restart without the key.
void fresh(sha1_context* ctx) {
    mbedtls_sha1_context* c = new (ctx->state) mbedtls_sha1_context;
    mbedtls_sha1_init(c);
    start(c);
}

}  // namespace

extern "C" {

void sha1_starts(sha1_context* ctx) { fresh(ctx); }

void sha1_update(sha1_context* ctx, const unsigned char* input, size_t ilen) {
    // With length 0 the library is not called, so input may then be null.
    if (ilen) feed(inner(ctx), input, ilen);
}

void sha1_finish(sha1_context* ctx, unsigned char output[20]) { finish(inner(ctx), output); }

void sha1(const unsigned char* input, size_t ilen, unsigned char output[20]) {
    sha1_context ctx;
    sha1_starts(&ctx);
    sha1_update(&ctx, input, ilen);
    sha1_finish(&ctx, output);
    std::memset(&ctx, 0, sizeof ctx);
}

void sha1_hmac_starts(sha1_context* ctx, const unsigned char* key, size_t keylen) {
    unsigned char digest[20];
    if (keylen > 64) {
        sha1(key, keylen, digest);
        // key now points into digest, which must stay intact until the XOR loop ends.
        key = digest;
        keylen = 20;
    }
    std::memset(ctx->ipad, 0x36, 64);
    std::memset(ctx->opad, 0x5C, 64);
    // Bytes past keylen keep plain 0x36 and 0x5C, as XOR with zero would leave them: a 20-byte key
    // changes bytes 0 to 19.
    for (size_t i = 0; i < keylen; ++i) {
        ctx->ipad[i] = static_cast<unsigned char>(ctx->ipad[i] ^ key[i]);
        ctx->opad[i] = static_cast<unsigned char>(ctx->opad[i] ^ key[i]);
    }
    fresh(ctx);
    feed(inner(ctx), ctx->ipad, 64);
    std::memset(digest, 0, sizeof digest);
}

void sha1_hmac_update(sha1_context* ctx, const unsigned char* input, size_t ilen) { sha1_update(ctx, input, ilen); }

void sha1_hmac_finish(sha1_context* ctx, unsigned char output[20]) {
    unsigned char tmp[20];
    finish(inner(ctx), tmp);
    // The inner digest is already in tmp, so the same context can run the outer hash.
    fresh(ctx);
    feed(inner(ctx), ctx->opad, 64);
    feed(inner(ctx), tmp, 20);
    finish(inner(ctx), output);
    std::memset(tmp, 0, sizeof tmp);
}

// Needs the ipad stored by sha1_hmac_starts.
void sha1_hmac_reset(sha1_context* ctx) {
    fresh(ctx);
    feed(inner(ctx), ctx->ipad, 64);
}

void sha1_hmac(const unsigned char* key, size_t keylen, const unsigned char* input, size_t ilen,
               unsigned char output[20]) {
    sha1_context ctx;
    sha1_hmac_starts(&ctx, key, keylen);
    sha1_hmac_update(&ctx, input, ilen);
    sha1_hmac_finish(&ctx, output);
    std::memset(&ctx, 0, sizeof ctx);
}
}
