// MD5 adapter: the RFC 1321 test suite through every update shape.
#include "symmetric/md5mdunitv3.h"
#include "hashcheck.h"

TEST(Md5md, StandardVectors)
{
    Tmd5md h;
    // 16 bytes is the 32 hex digits of each expected digest. expectDigests resets the adapter
    // before each of its three digests per message, so this one object serves all six vectors.
    EXPECT_EQ(h.hashlength(), 16);
    EXPECT_EQ(h.algorithmname(), u"MD5");
    hashcheck::expectDigests(h, {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    });
}
