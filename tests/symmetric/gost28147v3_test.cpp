// GOST 28147-89 ECB and CFB objects: padding and output lengths, round trips, message reuse,
// direction handling, password-derived keys, re-keying, buffer checks and the four-way transform of
// the hash step. The single-block transform itself is covered by the known-answer vectors (kat) and
// the hash tests, which check it against an independent model.
#include <gtest/gtest.h>

#include <random>

#include "support/testsupport.h"
#include "symmetric/Gosthashv3.h"
#include "symmetric/gost28147v3.h"

using zebtest::toHex;

namespace {

std::vector<uint8_t> randomBytes(std::mt19937& rng, std::size_t n)
{
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

std::vector<uint8_t> run(Tgostcipher& c, std::span<const uint8_t> in)
{
    c.update(in);
    return c.DoFinal();
}

std::vector<uint8_t> blockTransform(std::span<const uint8_t> key, std::span<const uint8_t> block, bool decrypt,
                                    const TPackedSbox& sbox = gostDefaultSbox)
{
    TgostSboxTables t;
    t.build(sbox);
    TgostRoundKeys K;
    if (decrypt) gostDecryptionKeys(key.data(), K);
    else gostEncryptionKeys(key.data(), K);
    std::vector<uint8_t> out(8);
    gostTransformBlock(t, K, block.data(), out.data());
    return out;
}

const std::vector<uint8_t> kKey = zebtest::fromHex("cc2791a5b3fbfa311c6626d9185c9a5159d9f208933aa828aa6b5c4b6d1816e4");
const std::vector<uint8_t> kIV = zebtest::fromHex("459dd8ebcb5d4d9c");

} // namespace

// Output length and padding of ECB encryption: input rounded up to whole blocks, a whole block of
// 0x08 when it already is a multiple of 8; the padding octets carry their count.
TEST(Gostcipher, EcbPaddingAndLengths)
{
    struct Case {
        std::size_t in, out;
    };
    const Case cases[] = {{0, 8}, {1, 8}, {7, 8}, {8, 16}, {13, 16}, {16, 24}, {20, 24}, {63, 64}, {64, 72}};
    std::mt19937 rng(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const std::vector<uint8_t> pt = randomBytes(rng, c.in);
        Tgostcipher enc(kKey, 0);
        const std::vector<uint8_t> ct = run(enc, pt);
        ASSERT_EQ(ct.size(), c.out);
        Tgostcipher dec(kKey, 1);
        dec.update(ct);
        std::vector<uint8_t> padded = pt;
        const uint8_t pad = static_cast<uint8_t>(c.out - c.in);
        padded.insert(padded.end(), pad, pad);
        EXPECT_EQ(toHex(dec.getInnerBuffer()), toHex(padded));
        EXPECT_EQ(toHex(dec.DoFinal()), toHex(pt));
    }
    // Empty input: the encryption of eight 0x08 octets.
    Tgostcipher enc(kKey, 0);
    const std::vector<uint8_t> eights(8, 0x08);
    EXPECT_EQ(toHex(enc.DoFinal()), toHex(blockTransform(kKey, eights, false)));
}

// Decryption without DoFinal: every complete block is decrypted, an incomplete tail is dropped.
TEST(Gostcipher, EcbDecryptionDropsIncompleteBlock)
{
    std::mt19937 rng(2);
    const std::vector<uint8_t> in = randomBytes(rng, 20);
    Tgostcipher dec(kKey, 1);
    dec.update(in);
    ASSERT_EQ(dec.getInnerBufferLen(), 16);
    std::vector<uint8_t> expected = blockTransform(kKey, std::span(in).first(8), true);
    const std::vector<uint8_t> second = blockTransform(kKey, std::span(in).subspan(8, 8), true);
    expected.insert(expected.end(), second.begin(), second.end());
    std::vector<uint8_t> inner(16);
    EXPECT_EQ(dec.getInnerBuffer(inner), 16);
    EXPECT_EQ(toHex(inner), toHex(expected));
}

// Decryption DoFinal without a valid padding at the end of the output gives -1 and writes nothing;
// the object is reset either way. The padding must be what encryption adds: p octets of value p,
// p from 1 to 8. Nothing in the key container relies on leniency here: its body ends in random
// filler and is read through getInnerBuffer, never finished with DoFinal.
TEST(Gostcipher, EcbDecryptionDoFinalWithoutValidPadding)
{
    Tgostcipher dec(kKey, 1);
    std::vector<uint8_t> out(16, 0xAA);
    dec.update(std::vector<uint8_t>(5, 1));  // nothing decrypted
    EXPECT_EQ(dec.DoFinal(out), -1);
    EXPECT_EQ(out, std::vector<uint8_t>(16, 0xAA));

    // Plaintext blocks (their last octets) encrypted without padding, then decrypted and finished.
    struct Case {
        const char* plainTail;  // the last octets of two blocks of zeros
        int result;
    };
    const Case cases[] = {
        {"0000000003", -1},                // a count of 3 over octets that are not 3
        {"0000030303", 13},                // three octets of 3
        {"0000000000", -1},                // a count of 0
        {"0909090909090909090909", -1},    // 9 octets of 9: longer than a block
        {"0000000020", -1},                // 0x20: more than there is output
        {"0808080808080808", 8},           // a whole block of padding
        {"0000000001", 15},                // one octet of 1
        {"0000000102", -1},                // the second octet of 2 is 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plainTail);
        std::vector<uint8_t> plain(16, 0);
        const std::vector<uint8_t> tail = zebtest::fromHex(c.plainTail);
        std::copy(tail.begin(), tail.end(), plain.end() - static_cast<std::ptrdiff_t>(tail.size()));
        dec.update(blockTransform(kKey, std::span(plain).first(8), false));
        dec.update(blockTransform(kKey, std::span(plain).subspan(8), false));
        out.assign(16, 0xAA);
        EXPECT_EQ(dec.DoFinal(out), c.result);
        EXPECT_EQ(dec.getInnerBufferLen(), 0);
        if (c.result < 0) {
            EXPECT_EQ(out, std::vector<uint8_t>(16, 0xAA));
        } else {
            EXPECT_EQ(toHex(std::span(out).first(static_cast<std::size_t>(c.result))),
                      toHex(std::span(plain).first(static_cast<std::size_t>(c.result))));
        }
        // The vector form gives the same answer: nothing, or the plaintext without the padding.
        dec.update(blockTransform(kKey, std::span(plain).first(8), false));
        dec.update(blockTransform(kKey, std::span(plain).subspan(8), false));
        EXPECT_EQ(dec.DoFinal().size(), static_cast<std::size_t>(std::max(c.result, 0)));
    }
}

// ECB and CFB round trips for every length up to a few blocks; CFB keeps the length.
TEST(Gostcipher, RoundTrips)
{
    std::mt19937 rng(3);
    for (std::size_t n = 0; n <= 40; ++n) {
        SCOPED_TRACE(n);
        const std::vector<uint8_t> pt = randomBytes(rng, n);
        Tgostcipher ecbEnc(kKey, 0), ecbDec(kKey, 1);
        EXPECT_EQ(run(ecbDec, run(ecbEnc, pt)), pt);

        TgostcipherCFB cfbEnc(kKey, 0, kIV), cfbDec(kKey, 1, kIV);
        const std::vector<uint8_t> ct = run(cfbEnc, pt);
        ASSERT_EQ(ct.size(), n);
        if (n > 0) { EXPECT_NE(ct, pt); }
        EXPECT_EQ(run(cfbDec, ct), pt);
    }
}

// A CFB message shorter than a block is the plaintext xor the encrypted IV.
TEST(Gostcipher, CfbPartialBlockUsesEncryptedIV)
{
    const std::vector<uint8_t> gamma = blockTransform(kKey, kIV, false);
    std::mt19937 rng(4);
    for (std::size_t n = 1; n <= 7; ++n) {
        const std::vector<uint8_t> pt = randomBytes(rng, n);
        TgostcipherCFB enc(kKey, 0, kIV);
        const std::vector<uint8_t> ct = run(enc, pt);
        ASSERT_EQ(ct.size(), n);
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(ct[i], pt[i] ^ gamma[i]) << n << ":" << i;
    }
}

// One object serves several messages: each DoFinal (or reset) starts the next from scratch.
TEST(Gostcipher, MessagesInARowMatchFreshObjects)
{
    std::mt19937 rng(5);
    const std::vector<uint8_t> a = randomBytes(rng, 21), b = randomBytes(rng, 13);
    for (int mode = 0; mode < 2; ++mode) {
        TgostcipherCFB reused(kKey, mode, kIV);
        const std::vector<uint8_t> ra = run(reused, a), rb = run(reused, b);
        TgostcipherCFB fa(kKey, mode, kIV), fb(kKey, mode, kIV);
        EXPECT_EQ(ra, run(fa, a));
        EXPECT_EQ(rb, run(fb, b));
        reused.update(a);
        reused.reset();
        EXPECT_EQ(run(reused, b), rb);
    }
    Tgostcipher ecb(kKey, 0);
    const std::vector<uint8_t> ea = run(ecb, a);
    ecb.update(b);
    ecb.reset();
    EXPECT_EQ(run(ecb, a), ea);
}

// Any mode other than 0 and 1 gives an encrypting object.
TEST(Gostcipher, UnknownModesEncrypt)
{
    std::mt19937 rng(6);
    const std::vector<uint8_t> pt = randomBytes(rng, 19);
    Tgostcipher ecb0(kKey, 0);
    TgostcipherCFB cfb0(kKey, 0, kIV);
    const std::vector<uint8_t> ecbRef = run(ecb0, pt), cfbRef = run(cfb0, pt);
    for (int mode : {2, -1, 100}) {
        Tgostcipher ecb(kKey, mode);
        TgostcipherCFB cfb(kKey, mode, kIV);
        EXPECT_EQ(ecb.mode(), 0);
        EXPECT_EQ(cfb.mode(), 0);
        EXPECT_EQ(run(ecb, pt), ecbRef) << mode;
        EXPECT_EQ(run(cfb, pt), cfbRef) << mode;
    }
}

// Password constructors: key = hash(hash(hash(low octets || PasswordSalt))); CFB IV = first 8 octets
// of the hash of the key; characters that differ only in their high octet give the same key.
TEST(Gostcipher, PasswordDerivedKeyAndIV)
{
    const std::u16string psw = u"Пароль-1";
    std::vector<uint8_t> octets;
    for (char16_t c : psw) octets.push_back(static_cast<uint8_t>(c & 0xff));
    Tgosthash h;
    h.update(octets);
    h.update(PasswordSalt);
    std::vector<uint8_t> key = h.doFinal();
    for (int i = 0; i < 2; ++i) {
        h.update(key);
        key = h.doFinal();
    }
    const Tgostkey derived = gostPasswordKey(psw);
    EXPECT_EQ(toHex(derived), toHex(key));
    h.update(key);
    const std::vector<uint8_t> keyHash = h.doFinal();
    const std::vector<uint8_t> expectedIV(keyHash.begin(), keyHash.begin() + 8);

    std::mt19937 rng(7);
    const std::vector<uint8_t> pt = randomBytes(rng, 29);
    for (int mode = 0; mode < 2; ++mode) {
        Tgostcipher byPassword(psw, mode), byKey(key, mode);
        EXPECT_EQ(run(byPassword, pt), run(byKey, pt)) << mode;
        TgostcipherCFB cfbPassword(psw, mode), cfbKey(key, mode, expectedIV);
        EXPECT_EQ(run(cfbPassword, pt), run(cfbKey, pt)) << mode;
    }

    EXPECT_EQ(gostPasswordKey(u"\u0410"), gostPasswordKey(u"\u0110"));
    EXPECT_EQ(gostPasswordKey(u"\u0410"), gostPasswordKey(u"\x10"));
    EXPECT_NE(gostPasswordKey(u"\u0410"), gostPasswordKey(u"\u0411"));
    EXPECT_NE(gostPasswordKey(u""), gostPasswordKey(std::u16string(1, u'\0')));
}

// Re-keying: updateKey takes effect at once; updateCBCKey's IV only after the next reset. A CFB
// object keeps the forward transform after updateKey also when it decrypts.
TEST(Gostcipher, Rekeying)
{
    std::mt19937 rng(8);
    const std::vector<uint8_t> key2 = randomBytes(rng, 32), iv2 = randomBytes(rng, 8), pt = randomBytes(rng, 27);

    Tgostcipher ecbRef(key2, 0);
    const std::vector<uint8_t> ecbCt = run(ecbRef, pt);
    Tgostcipher ecb(kKey, 0);
    ecb.updateKey(key2);
    EXPECT_EQ(run(ecb, pt), ecbCt);
    Tgostcipher ecbDec(kKey, 1);
    ecbDec.updateKey(key2);
    EXPECT_EQ(run(ecbDec, ecbCt), pt);

    TgostcipherCFB ref(key2, 0, iv2);
    const std::vector<uint8_t> ct = run(ref, pt);
    TgostcipherCFB cfb(kKey, 0, kIV);
    cfb.updateCBCKey(key2, iv2);
    cfb.reset();
    EXPECT_EQ(run(cfb, pt), ct);

    TgostcipherCFB dec(kKey, 1, iv2);
    dec.updateKey(key2);
    dec.reset();
    EXPECT_EQ(run(dec, ct), pt);
}

TEST(Gostcipher, SboxSelectsTheTable)
{
    std::mt19937 rng(9);
    const std::vector<uint8_t> pt = randomBytes(rng, 16);
    Tgostcipher byDefault(kKey, 0), explicitDefault(kKey, 0, gostDefaultSbox), test(kKey, 0, gostTestSbox);
    const std::vector<uint8_t> d = run(byDefault, pt);
    EXPECT_EQ(run(explicitDefault, pt), d);
    EXPECT_NE(run(test, pt), d);
    TgostcipherCFB cfbDefault(kKey, 0, kIV), cfbTest(kKey, 0, kIV, gostTestSbox);
    EXPECT_NE(run(cfbDefault, pt), run(cfbTest, pt));
}

// The four-way transform of the hash step equals four single transforms, each block under its own
// key: no lane takes another lane's key words or state.
TEST(Gostcipher, FourWayTransformMatchesSingleBlocks)
{
    std::mt19937 rng(10);
    TgostSboxTables tables;
    tables.build(gostTestSbox);
    for (int trial = 0; trial < 20; ++trial) {
        uint32_t keyWords[4][8], n1[4], n2[4], e1[4], e2[4];
        for (int i = 0; i < 4; ++i) {
            const std::vector<uint8_t> key = randomBytes(rng, 32);
            for (int k = 0; k < 8; ++k)
                keyWords[i][k] = key[4 * k] | key[4 * k + 1] << 8 | key[4 * k + 2] << 16 |
                                 static_cast<uint32_t>(key[4 * k + 3]) << 24;
            n1[i] = e1[i] = static_cast<uint32_t>(rng());
            n2[i] = e2[i] = static_cast<uint32_t>(rng());
            TgostRoundKeys K;
            gostEncryptionKeys(key.data(), K);
            gostTransform(tables, K, e1[i], e2[i]);
        }
        gostEncrypt4(tables, keyWords, n1, n2);
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(n1[i], e1[i]) << "trial " << trial << " lane " << i;
            ASSERT_EQ(n2[i], e2[i]) << "trial " << trial << " lane " << i;
        }
    }
}

// Sizes are checked: wrong key, IV or S-box sizes, ranges outside the data and output buffers that
// are too small are refused; a refused DoFinal leaves the message open.
TEST(Gostcipher, ArgumentAndBufferChecks)
{
    const std::vector<uint8_t> key31(31), iv7(7), sbox63(63);
    EXPECT_THROW(Tgostcipher(key31, 0), std::invalid_argument);
    EXPECT_THROW(Tgostcipher(kKey, 0, sbox63), std::invalid_argument);
    EXPECT_THROW(TgostcipherCFB(kKey, 0, iv7), std::invalid_argument);
    EXPECT_THROW(TgostcipherCFB(key31, 0, kIV), std::invalid_argument);

    Tgostcipher ecb(kKey, 0);
    EXPECT_THROW(ecb.updateKey(key31), std::invalid_argument);
    const std::vector<uint8_t> data(10, 7);
    EXPECT_THROW(ecb.update(data, 5, 6), std::out_of_range);
    EXPECT_THROW(ecb.update(data, 11), std::out_of_range);
    ecb.update(data);
    std::vector<uint8_t> small(15), inner(7);
    EXPECT_THROW(ecb.DoFinal(small), std::length_error);
    EXPECT_THROW(ecb.getInnerBuffer(inner), std::length_error);
    std::vector<uint8_t> enough(16);
    EXPECT_EQ(ecb.DoFinal(enough), 16);
    Tgostcipher ref(kKey, 0);
    EXPECT_EQ(run(ref, data), enough);

    EXPECT_EQ(ecb.algorithmname(), u"GOST 28147-89 ECB");
    TgostcipherCFB cfb(kKey, 1, kIV);
    EXPECT_EQ(cfb.algorithmname(), u"GOST 28147-89 CFB");
    EXPECT_EQ(cfb.keysize(), 32);
    EXPECT_EQ(cfb.blocksize(), 8);
    EXPECT_EQ(cfb.mode(), 1);
}

