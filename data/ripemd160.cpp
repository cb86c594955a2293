// RIPEMD-160 after Dobbertin, Bosselaers and Preneel.
#include "data/ripemd160.h"

#include <cstdio>
#include <cstring>

// Input is gathered into 64-byte blocks, each full block is mixed into five state words, and
// finishing pads the last block, appends the bit length and writes out the digest. A context needs
// ripemd160_init before its first update and again after ripemd160_final, which leaves the state
// padded; between them the input may arrive in pieces of any length. The last two functions
// compare a digest with hexadecimal text or print it as such.
static inline uint32_t rol(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

static inline uint32_t f(int j, uint32_t x, uint32_t y, uint32_t z)
{
    switch (j / 16) {
    case 0: return x ^ y ^ z;
    case 1: return (x & y) | (~x & z);
    case 2: return (x | ~y) ^ z;
    case 3: return (x & z) | (y & ~z);
    default: return x ^ (y | ~z);
    }
}

static const uint32_t k_left[5] = {0x00000000u, 0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xA953FD4Eu};
static const uint32_t k_right[5] = {0x50A28BE6u, 0x5C4DD124u, 0x6D703EF3u, 0x7A6D76E9u, 0x00000000u};
// Every row of 16 is a permutation of 0 to 15, so each line reads each message word once per
// round.
static const int r_left[80] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    7, 4, 13, 1, 10, 6, 15, 3, 12, 0, 9, 5, 2, 14, 11, 8,
    3, 10, 14, 4, 9, 15, 8, 1, 2, 7, 0, 6, 13, 11, 5, 12,
    1, 9, 11, 10, 0, 8, 12, 4, 13, 3, 7, 15, 14, 5, 6, 2,
    4, 0, 5, 9, 7, 12, 2, 10, 14, 1, 3, 8, 11, 6, 15, 13};
static const int r_right[80] = {
    5, 14, 7, 0, 9, 2, 11, 4, 13, 6, 15, 8, 1, 10, 3, 12,
    6, 11, 3, 7, 0, 13, 5, 10, 14, 15, 8, 12, 4, 9, 1, 2,
    15, 5, 1, 3, 7, 14, 6, 9, 11, 8, 12, 2, 10, 0, 4, 13,
    8, 6, 4, 1, 3, 11, 15, 0, 5, 12, 2, 13, 9, 7, 10, 14,
    12, 15, 10, 4, 1, 5, 8, 7, 6, 2, 13, 14, 0, 3, 9, 11};
// All shifts lie between 5 and 15; a shift of 0 would make rol shift by 32, which is undefined.
static const int s_left[80] = {
    11, 14, 15, 12, 5, 8, 7, 9, 11, 13, 14, 15, 6, 7, 9, 8,
    7, 6, 8, 13, 11, 9, 7, 15, 7, 12, 15, 9, 11, 7, 13, 12,
    11, 13, 6, 7, 14, 9, 13, 15, 14, 8, 13, 6, 5, 12, 7, 5,
    11, 12, 14, 15, 14, 15, 9, 8, 9, 14, 5, 6, 8, 6, 5, 12,
    9, 15, 5, 11, 6, 8, 13, 12, 5, 12, 13, 14, 11, 8, 5, 6};
static const int s_right[80] = {
    8, 9, 9, 11, 13, 15, 15, 5, 7, 7, 8, 11, 14, 14, 12, 6,
    9, 13, 15, 7, 12, 8, 9, 11, 7, 7, 12, 7, 6, 15, 13, 11,
    9, 7, 15, 11, 8, 6, 6, 14, 12, 13, 5, 14, 13, 13, 7, 5,
    15, 5, 8, 11, 14, 14, 6, 14, 6, 9, 12, 9, 12, 5, 15, 8,
    8, 5, 12, 9, 12, 5, 14, 6, 8, 13, 6, 5, 15, 13, 11, 11};

void ripemd160_init(ripemd160_context *c)
{
    c->state[0] = 0x67452301u;
    c->state[1] = 0xEFCDAB89u;
    c->state[2] = 0x98BADCFEu;
    c->state[3] = 0x10325476u;
    c->state[4] = 0xC3D2E1F0u;
    c->length_low = c->length_high = 0;
    c->fill = 0;
}

// Two independent lines start from the same state and run 80 steps over the same words, meeting
// only in the sums at the end.
void ripemd160_transform(ripemd160_context *c, const uint32_t x[16])
{
    uint32_t al = c->state[0], bl = c->state[1], cl = c->state[2], dl = c->state[3], el = c->state[4];
    uint32_t ar = al, br = bl, cr = cl, dr = dl, er = el;
    for (int j = 0; j < 80; j++) {
        uint32_t t = rol(al + f(j, bl, cl, dl) + x[r_left[j]] + k_left[j / 16], s_left[j]) + el;
        al = el;
        el = dl;
        dl = rol(cl, 10);
        cl = bl;
        bl = t;
        t = rol(ar + f(79 - j, br, cr, dr) + x[r_right[j]] + k_right[j / 16], s_right[j]) + er;
        ar = er;
        er = dr;
        dr = rol(cr, 10);
        cr = br;
        br = t;
    }
    // Each sum lands one word away from its old state word, so the first is held in t until the
    // old state[0] has been used for state[4].
    uint32_t t = c->state[1] + cl + dr;
    c->state[1] = c->state[2] + dl + er;
    c->state[2] = c->state[3] + el + ar;
    c->state[3] = c->state[4] + al + br;
    c->state[4] = c->state[0] + bl + cr;
    c->state[0] = t;
}

static void transform_block(ripemd160_context *c)
{
    uint32_t words[16];
    // Words are put together low byte first, so the result doesn't depend on the machine's byte
    // order.
    for (int i = 0; i < 16; i++)
        words[i] = (uint32_t)c->block[4 * i] | (uint32_t)c->block[4 * i + 1] << 8 |
                   (uint32_t)c->block[4 * i + 2] << 16 | (uint32_t)c->block[4 * i + 3] << 24;
    ripemd160_transform(c, words);
}

void ripemd160_update(ripemd160_context *c, const void *bytes, size_t count)
{
    const uint8_t *p = (const uint8_t *)bytes;
    uint32_t low = c->length_low + (uint32_t)count;
    // A low half smaller than before has wrapped and carries one: 0xFFFFFFF0 + 0x20 gives 0x10.
    c->length_high += (uint32_t)((uint64_t)count >> 32) + (low < c->length_low);
    c->length_low = low;
    while (count > 0) {
        // With 60 bytes waiting and 10 arriving, 4 complete the block and the other 6 start the
        // next one.
        size_t n = 64 - c->fill;
        if (n > count)
            n = count;
        memcpy(c->block + c->fill, p, n);
        c->fill += (int)n;
        p += n;
        count -= n;
        if (c->fill == 64) {
            transform_block(c);
            c->fill = 0;
        }
    }
}

void ripemd160_final(ripemd160_context *c)
{
    uint64_t bits = ((uint64_t)c->length_high << 32 | c->length_low) << 3;
    c->block[c->fill++] = 0x80;
    // The length needs the last 8 bytes. A 55-byte message fills 56 with its marker and still
    // fits; a 56-byte one reaches 57 and takes an extra block.
    if (c->fill > 56) {
        memset(c->block + c->fill, 0, 64 - c->fill);
        transform_block(c);
        c->fill = 0;
    }
    memset(c->block + c->fill, 0, 56 - c->fill);
    for (int i = 0; i < 8; i++)
        c->block[56 + i] = (uint8_t)(bits >> (8 * i));
    transform_block(c);
    c->fill = 0;
    for (int i = 0; i < 5; i++)
        for (int b = 0; b < 4; b++)
            c->digest[4 * i + b] = (uint8_t)(c->state[i] >> (8 * b));
}

static int hex_value(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

int digest_equals_hex(const char *text, const uint8_t digest[20])
{
    for (int i = 0; i < 20; i++) {
        int hi = hex_value(text[2 * i]);
        // The terminator isn't a digit either, so short text fails here before anything past its
        // end is read.
        if (hi < 0)
            return 0;
        if (!text[2 * i + 1])
            return 0;
        int lo = hex_value(text[2 * i + 1]);
        // A pair such as "7g" therefore counts as 7, and the next pair still starts two characters
        // on.
        int value = lo < 0 ? hi : hi * 16 + lo; // "%2x" stops at the first non-digit
        if (value != digest[i])
            return 0;
    }
    return 1;
}

void digest_to_hex(const uint8_t digest[20], char text[41])
{
    // Each call writes two digits and a terminator that the next call overwrites; the last one
    // lands in text[40].
    for (int i = 0; i < 20; i++)
        snprintf(text + 2 * i, 3, "%02x", digest[i]);
}
