// RIPEMD-160 against the published test vectors.
#include "data/ripemd160.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

// Runs init, update and final in that order on a fresh context and returns the digest as
// lower-case hex text.
static std::string digest_of(const std::string &text)
{
    ripemd160_context c;
    ripemd160_init(&c);
    ripemd160_update(&c, text.data(), text.size());
    ripemd160_final(&c);
    // Twenty digest bytes make 40 hex digits; the 41st place is for the terminating zero that the
    // returned std::string depends on.
    char hex[41];
    digest_to_hex(c.digest, hex);
    return hex;
}

TEST(Ripemd160, PublishedVectors)
{
    struct Case { const char *text; const char *digest; };
    const Case cases[] = {
        {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        {"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
        {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
        {"abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "b0e20b6e3116640286ed3a87a5713079b21f5189"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(digest_of(c.text), c.digest) << c.text;
    // Eighty bytes fill one 64-byte block and leave 16 over, so this input spans blocks.
    std::string eighty;
    for (int i = 0; i < 8; i++)
        eighty += "1234567890";
    EXPECT_EQ(digest_of(eighty), "9b752e45573d4b39f4dbd3323cab82bf63326bfb");
}

TEST(Ripemd160, MillionAsInPiecesOrWhole)
{
    std::vector<unsigned char> a(1000000, 'a');
    ripemd160_context whole, pieces;
    ripemd160_init(&whole);
    ripemd160_update(&whole, a.data(), a.size());
    ripemd160_final(&whole);
    ripemd160_init(&pieces);
    // 1000000 is 3906 x 256 + 64: the last piece holds 64 bytes, and std::min stops it from
    // running past the vector.
    for (size_t i = 0; i < a.size(); i += 256)
        ripemd160_update(&pieces, a.data() + i, std::min<size_t>(256, a.size() - i));
    ripemd160_final(&pieces);
    char hex[41];
    digest_to_hex(whole.digest, hex);
    EXPECT_STREQ(hex, "52783243c1697bdbe16d37f97f68f08325dc1528");
    // The whole digest has just been checked against the published one, so equal bytes prove the
    // pieces right too.
    EXPECT_EQ(memcmp(whole.digest, pieces.digest, 20), 0);
}

TEST(Ripemd160, HexComparison)
{
    ripemd160_context c;
    ripemd160_init(&c);
    ripemd160_update(&c, "abc", 3);
    ripemd160_final(&c);
    EXPECT_EQ(digest_equals_hex("8eb208f7e05d987a9b044a8e98c6b087f15a0bfc", c.digest), 1);
    EXPECT_EQ(digest_equals_hex("8EB208F7E05D987A9B044A8E98C6B087F15A0BFC", c.digest), 1);
    // Differs from the true digest in its last digit alone, so the comparison has to reach the
    // end.
    EXPECT_EQ(digest_equals_hex("8eb208f7e05d987a9b044a8e98c6b087f15a0bfd", c.digest), 0);
    // A matching prefix is not a match.
    EXPECT_EQ(digest_equals_hex("8eb2", c.digest), 0);
    EXPECT_EQ(digest_equals_hex("", c.digest), 0);
}
