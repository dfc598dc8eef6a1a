// zorvsha1.h - SHA-1 and HMAC-SHA-1, exported by the library under the
// classic sha1_* names.  Digests are 20 bytes.
#pragma once

#include <cstddef>

#include "zorvDefs.h"

extern "C" {

// Opaque state of one running digest or HMAC.
typedef struct {
    alignas(8) unsigned char state[128];
    unsigned char ipad[64];
    unsigned char opad[64];
} sha1_context;

ZORV_EXPORT void sha1_starts(sha1_context* ctx);
ZORV_EXPORT void sha1_update(sha1_context* ctx, const unsigned char* input, size_t ilen);
ZORV_EXPORT void sha1_finish(sha1_context* ctx, unsigned char output[20]);
ZORV_EXPORT void sha1(const unsigned char* input, size_t ilen, unsigned char output[20]);

ZORV_EXPORT void sha1_hmac_starts(sha1_context* ctx, const unsigned char* key, size_t keylen);
ZORV_EXPORT void sha1_hmac_update(sha1_context* ctx, const unsigned char* input, size_t ilen);
ZORV_EXPORT void sha1_hmac_finish(sha1_context* ctx, unsigned char output[20]);
ZORV_EXPORT void sha1_hmac_reset(sha1_context* ctx);
ZORV_EXPORT void sha1_hmac(const unsigned char* key, size_t keylen, const unsigned char* input, size_t ilen,
                           unsigned char output[20]);
}
