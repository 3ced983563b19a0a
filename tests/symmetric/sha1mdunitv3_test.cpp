// SHA-1 adapter: FIPS 180 examples through every update shape.
#include "symmetric/sha1mdunitv3.h"
#include "hashcheck.h"

TEST(Sha1md, StandardVectors)
{
    Tsha1md h;
    EXPECT_EQ(h.hashlength(), 20);
    EXPECT_EQ(h.algorithmname(), u"SHA1");
    // 20 bytes gives the 40 hex digits of each digest. The million-byte message goes in pieces of
    // at most 300 bytes, so it crosses 64-byte block edges at many offsets.
    hashcheck::expectDigests(h, {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    });
}
