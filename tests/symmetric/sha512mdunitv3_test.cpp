// SHA-512 adapter: FIPS 180 examples through every update shape.
#include "symmetric/sha512mdunitv3.h"
#include "hashcheck.h"

TEST(Sha512md, StandardVectors)
{
    Tsha512md h;
    EXPECT_EQ(h.hashlength(), 64);
    EXPECT_EQ(h.algorithmname(), u"SHA512");
    // 64 bytes gives 128 hex digits, written as two adjacent 64-digit literals that C++ joins into
    // one string. For the 112-byte message, 112 + 1 + 16 = 129 bytes of message and padding exceed
    // one 128-byte block, which forces a second block.
    hashcheck::expectDigests(h, {
        {"", "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
             "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
        {"abc", "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
         "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
    });
}
