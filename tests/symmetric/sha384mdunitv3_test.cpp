// SHA-384 adapter: FIPS 180 examples through every update shape.
#include "symmetric/sha384mdunitv3.h"
#include "hashcheck.h"

TEST(Sha384md, StandardVectors)
{
    Tsha384md h;
    EXPECT_EQ(h.hashlength(), 48);
    EXPECT_EQ(h.algorithmname(), u"SHA384");
    // 48 bytes gives 96 hex digits per digest. The 112-byte message, plus the 0x80 marker and the
    // 16-byte length, needs 129 bytes. That is one more than a 128-byte block, so padding fills a
    // second block.
    hashcheck::expectDigests(h, {
        {"", "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
        {"abc", "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
    });
}
