// RIPEMD-160, the game's only digest: the data check, the track hash and the password proof.
#pragma once
#include <cstddef>
#include <cstdint>

struct ripemd160_context {
    uint32_t state[5] = {};
    uint8_t block[64] = {};
    uint32_t length_low = 0;
    uint32_t length_high = 0;
    int fill = 0;
    uint8_t digest[20] = {};
};

void ripemd160_init(ripemd160_context *context);
void ripemd160_update(ripemd160_context *context, const void *bytes, size_t count);
void ripemd160_final(ripemd160_context *context);
void ripemd160_transform(ripemd160_context *context, const uint32_t words[16]);

// 1 when the 40 hexadecimal digits (either case) spell the 20-byte digest.
int digest_equals_hex(const char *text, const uint8_t digest[20]);
// Writes the digest as 40 lower-case hexadecimal digits and a NUL.
void digest_to_hex(const uint8_t digest[20], char text[41]);
