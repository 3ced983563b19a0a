/*
 * These tests check the GOST 34.310-95 signer and verifier `Tgost34310signature`, and the
 * parameter reader `loadGost34310Params`. The helpers encode one OpenSSL-generated group and key
 * pair three ways: as a DER AlgorithmIdentifier, as a SubjectPublicKeyInfo, and as a
 * password-protected private key. `signWith` and `verifyWith` follow the order each object needs:
 * construct, then `update` with the message, then `sign` or `verify`. The tests cover signer
 * metadata, how the S-box in the parameters changes the hash, the verify result codes, the
 * parameter layouts that are accepted or refused, and the exact exception text from the
 * constructors.
 */
#include "pubkey/gost34310v3.h"

#include <gtest/gtest.h>

#include "asn1/dercodecunitv3.h"
#include "pubkey/signature_test_keys.h"
#include "support/derbuilder.h"
#include "support/testsupport.h"
#include "symmetric/Gosthashv3.h"

using namespace sigtest;

namespace {

using zebtest::integer;
using zebtest::oidElement;
using zebtest::seq;

// Both `makeKey` and the signing constructor use this password, so keys built here always open;
// the wrong-password case only changes the constructor side.
const std::u16string kPassword = u"гост";

// A prime-order subgroup (p, q, a) made by OpenSSL's DSA parameter generation, and a key in it.
struct Group {
    // `x` and `y` are read from the same OpenSSL key, so `makeKey(..., x)` and `makeSpki(..., y)`
    // describe one matching key pair.
    TBigInt p, q, a, x, y;
};

const Group& group()
{
    // The static local runs the lambda once, so the costly DSA generation happens only once per
    // test process and every test shares this group and key.
    static const Group g = [] {
        Pkey k = dsaKey(1024, 256);
        Group out;
        out.p = bnParam(k.get(), OSSL_PKEY_PARAM_FFC_P);
        out.q = bnParam(k.get(), OSSL_PKEY_PARAM_FFC_Q);
        out.a = bnParam(k.get(), OSSL_PKEY_PARAM_FFC_G);
        out.x = bnParam(k.get(), OSSL_PKEY_PARAM_PRIV_KEY);
        out.y = bnParam(k.get(), OSSL_PKEY_PARAM_PUB_KEY);
        return out;
    }();
    return g;
}

std::vector<uint8_t> testSbox()
{
    // The table is copied into a vector because `algId` takes a vector and `getSbox` results are
    // compared against one.
    return std::vector<uint8_t>(gostTestSbox.begin(), gostTestSbox.end());
}

// AlgorithmIdentifier with SEQUENCE { SEQUENCE { p, q, a }, OCTET STRING S-box } (no S-box when empty).
std::vector<uint8_t> algId(const Group& g, const std::vector<uint8_t>& sbox, std::u16string_view oid = OID_GOST34310)
{
    // The inner SEQUENCE holds p, q, a. A non-empty table is appended after it, giving SEQUENCE {
    // SEQUENCE { p, q, a }, OCTET STRING }; an empty table leaves only the inner SEQUENCE.
    std::vector<uint8_t> content = seq({integer(g.p), integer(g.q), integer(g.a)});
    if (!sbox.empty()) appendElement(content, dertag::OctetString, sbox);
    return seq({oidElement(oid), derElement(dertag::Sequence, content)});
}

std::vector<uint8_t> makeSpki(const std::vector<uint8_t>& algorithmIdentifier, const TBigInt& y)
{
    // The leading 0x00 is the BIT STRING count of unused bits; the bits that follow are the DER
    // INTEGER of `y`.
    std::vector<uint8_t> bits = {0x00};
    const auto v = integer(y);
    bits.insert(bits.end(), v.begin(), v.end());
    return seq({algorithmIdentifier, derElement(dertag::BitString, bits)});
}

std::vector<uint8_t> makeKey(const std::vector<uint8_t>& algorithmIdentifier, const TBigInt& x)
{
    // The private key is laid out as INTEGER 0 (`020100`), the algorithm identifier, and `x` as an
    // INTEGER wrapped in an OCTET STRING, all sealed with `kPassword`.
    return protectKey(kPassword, seq({zebtest::fromHex("020100"), algorithmIdentifier,
                                      derElement(dertag::OctetString, integer(x))}));
}

std::vector<uint8_t> signWith(const std::vector<uint8_t>& key, std::span<const uint8_t> msg)
{
    Tgost34310signature signer(kPassword, key);
    signer.update(msg.data(), msg.size());
    std::vector<uint8_t> sig;
    // `sign` returns the signature length in bits, and a non-positive value means failure.
    // Throwing here makes a failed signing stop the test instead of passing on an empty signature.
    if (signer.sign(sig) <= 0) throw std::runtime_error("no signature");
    return sig;
}

int verifyWith(const std::vector<uint8_t>& info, std::span<const uint8_t> msg, std::span<const uint8_t> sig)
{
    Tgost34310signature v(info);
    v.update(msg.data(), msg.size());
    // The result is returned unchanged: 0 means the signature matches, 1 means it parses but does
    // not match, and -1 means the encoding is malformed.
    return v.verify(sig);
}

template <class F>
void expectThrows(F&& f, const char* message)
{
    try {
        f();
        // This line is reached only when `f` returns normally. Exceptions of any other type escape
        // the catch and fail the test.
        ADD_FAILURE() << "no exception";
    } catch (const gost34310exception& ex) {
        EXPECT_STREQ(ex.what(), message);
    }
}

} // namespace

TEST(Gost34310, SignAndVerify)
{
    const Group& g = group();
    const std::vector<uint8_t> id = algId(g, testSbox());
    const std::vector<uint8_t> key = makeKey(id, g.x);
    const std::vector<uint8_t> info = makeSpki(id, g.y);
    const std::vector<uint8_t> msg = bytesOf("GOST 34.310-95");

    Tgost34310signature signer(kPassword, key);
    EXPECT_EQ(signer.outputDataLen(), 73);
    EXPECT_EQ(signer.btlen(), 1024);
    EXPECT_EQ(signer.algorithmOID(), OID_GOST34310);
    EXPECT_EQ(signer.algorithmname(), u"GOST 34.310-95 +GOST 34.311-95");
    std::vector<uint8_t> pid;
    EXPECT_EQ(signer.getKeyID(pid), 32);
    EXPECT_EQ(pid, std::vector<uint8_t>(32, 0));
    std::vector<uint8_t> sb;
    EXPECT_EQ(signer.getSbox(sb), 64);
    EXPECT_EQ(sb, testSbox());
    signer.update(msg.data(), msg.size());
    std::vector<uint8_t> sig;
    const int bits = signer.sign(sig);
    // `sign` reports bits rather than octets; for example, a 70-octet signature must return 560.
    EXPECT_EQ(bits, static_cast<int>(sig.size()) * 8);
    EXPECT_LE(sig.size(), 72u);

    EXPECT_EQ(verifyWith(info, msg, sig), 0);
    // A one-character change in the message still lets the signature parse, so the result is 1
    // rather than -1.
    EXPECT_EQ(verifyWith(info, bytesOf("GOST 34.310-96"), sig), 1);

    // Each signature draws a fresh k.
    EXPECT_NE(signWith(key, msg), signWith(key, msg));

    Tgost34310signature verifier(info);
    // Built from public data alone, the verifier has no output length, and `sign` returns 0
    // without writing to its buffer.
    EXPECT_EQ(verifier.outputDataLen(), 0);
    EXPECT_EQ(*verifier.getPK(), g.y);
    EXPECT_EQ(verifier.getGF().FieldType, GALOIS_GOST);
    std::vector<uint8_t> untouched = {3};
    EXPECT_EQ(verifier.sign(untouched), 0);
    EXPECT_EQ(untouched, std::vector<uint8_t>{3});
}

TEST(Gost34310, TheKeysSboxHashesTheMessage)
{
    const Group& g = group();
    const std::vector<uint8_t> msg = bytesOf("S-box");
    const std::vector<uint8_t> withTest = algId(g, testSbox());
    const std::vector<uint8_t> withDefault = algId(g, {});
    // Only the first two octets are zeroed, so the rest of the table still matches the test S-box.
    std::vector<uint8_t> zeroLead = testSbox();
    zeroLead[0] = 0;
    zeroLead[1] = 0;
    const std::vector<uint8_t> withZeroLead = algId(g, zeroLead);

    const std::vector<uint8_t> sigTest = signWith(makeKey(withTest, g.x), msg);
    EXPECT_EQ(verifyWith(makeSpki(withTest, g.y), msg, sigTest), 0);
    // The same p, q, a and key but no S-box give a different hash, so the signature made with the
    // test table fails with 1.
    EXPECT_EQ(verifyWith(makeSpki(withDefault, g.y), msg, sigTest), 1);

    // A table starting with two zero octets stands for the default one.
    Tgost34310signature zl(makeSpki(withZeroLead, g.y));
    std::vector<uint8_t> sb = {1};
    EXPECT_EQ(zl.getSbox(sb), 0);
    const std::vector<uint8_t> sigDefault = signWith(makeKey(withDefault, g.x), msg);
    // A signature made under the default table verifies under the zero-led table, which shows the
    // two hash the message alike.
    EXPECT_EQ(verifyWith(makeSpki(withZeroLead, g.y), msg, sigDefault), 0);
    EXPECT_EQ(verifyWith(makeSpki(withTest, g.y), msg, sigDefault), 1);
}

TEST(Gost34310, VerifyResultCodes)
{
    const Group& g = group();
    const std::vector<uint8_t> id = algId(g, {});
    const std::vector<uint8_t> info = makeSpki(id, g.y);
    const std::vector<uint8_t> msg = bytesOf("codes");
    const std::vector<uint8_t> sig = signWith(makeKey(id, g.x), msg);
    TBigInt r;
    TBigInt s;
    // Splitting the valid signature into r and s lets each case rebuild a well-formed pair with
    // one value changed.
    ASSERT_TRUE(decodeRSPair(sig, r, s));
    // Every altered r or s below is still encoded as a proper pair and expects 1. Only the
    // truncated input, the SET tag 0x31 in place of SEQUENCE, and empty input expect -1.
    const struct {
        const char* name;
        std::vector<uint8_t> sig;
        int expected;
    } cases[] = {
        {"valid", sig, 0},
        {"r = q", encodeRSPair(g.q, s), 1},
        {"s = q", encodeRSPair(r, g.q), 1},
        {"r + q", encodeRSPair(r + g.q, s), 1},
        {"r = 0", encodeRSPair(TBigInt(0), s), 1},
        {"s = 0", encodeRSPair(r, TBigInt(0)), 1},
        {"swapped", encodeRSPair(s, r), 1},
        {"truncated", std::vector<uint8_t>(sig.begin(), sig.end() - 1), -1},
        {"not a SEQUENCE", zebtest::fromHex("3106020101020101"), -1},
        {"empty", {}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verifyWith(info, msg, c.sig), c.expected);
    }
}

TEST(Gost34310, ParameterForms)
{
    const Group& g = group();
    const std::vector<uint8_t> oid = oidElement(OID_GOST34310);
    const std::vector<uint8_t> sbox = testSbox();
    const std::vector<uint8_t> sboxElement = derElement(dertag::OctetString, sbox);
    // `x0` and `c` are optional trailing domain elements. The expected `GenX` value 0x01020304 and
    // `GenC` value 0x0506 are their contents read big-endian.
    const std::vector<uint8_t> x0 = zebtest::fromHex("0204 01020304");
    const std::vector<uint8_t> c = zebtest::fromHex("8002 0506");  // any tag
    // `genX` of 0 marks the cases without `x0`, where `GenC` is not checked. NULL parameters yield
    // 1, while a 63-octet table, a missing a, and a six-octet `x0` yield -1.
    const struct {
        const char* name;
        std::vector<uint8_t> algId;
        int expected;
        bool hasSbox;
        uint32_t genX;
    } cases[] = {
        {"enclosed domain, S-box", algId(g, sbox), 0, true, 0},
        {"enclosed domain with x0 and c", seq({oid, seq({seq({integer(g.p), integer(g.q), integer(g.a), x0, c}), sboxElement})}),
         0, true, 0x01020304},
        {"domain inline with S-box", seq({oid, seq({integer(g.p), integer(g.q), integer(g.a), sboxElement})}), 0, true, 0},
        {"domain inline with x0 and c", seq({oid, seq({integer(g.p), integer(g.q), integer(g.a), x0, c})}), 0, false,
         0x01020304},
        {"NULL", seq({oid, zebtest::fromHex("0500")}), 1, false, 0},
        {"S-box of 63 octets", seq({oid, seq({seq({integer(g.p), integer(g.q), integer(g.a)}),
                                              derElement(dertag::OctetString, std::span(sbox).first(63))})}),
         -1, false, 0},
        {"a missing", seq({oid, seq({seq({integer(g.p), integer(g.q)})})}), -1, false, 0},
        {"x0 of six octets", seq({oid, seq({integer(g.p), integer(g.q), integer(g.a), zebtest::fromHex("0206010203040506"), c})}),
         -1, false, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        std::u16string readOid;
        TGaloisfield gf;
        std::vector<uint8_t> sb;
        EXPECT_EQ(loadGost34310Params(k.algId, readOid, gf, sb), k.expected);
        // After a failed load, the contents of `gf` and `sb` are not examined.
        if (k.expected != 0) continue;
        EXPECT_EQ(gf.FieldType, GALOIS_GOST);
        EXPECT_EQ(gf.GFbase, g.p);
        EXPECT_EQ(gf.Alpha, g.a);
        EXPECT_EQ(sb.size(), k.hasSbox ? 64u : 0u);
        EXPECT_EQ(gf.GenX(), k.genX);
        if (k.genX) { EXPECT_EQ(gf.GenC(), 0x0506u); }
    }
}

TEST(Gost34310, ConstructorsRefuseKeysWithTheirMessages)
{
    const Group& g = group();
    const std::vector<uint8_t> id = algId(g, {});
    const std::vector<uint8_t> nullParams = seq({oidElement(OID_GOST34310), zebtest::fromHex("0500")});
    const std::vector<uint8_t> otherOid = algId(g, {}, u"1.2.840.10040.4.1");
    // The private key is set equal to q itself, and signing construction must refuse it.
    const TBigInt tooBig = g.q;
    // Each refusal on the signing side carries the same message, whether the cause is the
    // parameters, the OID, the key value or the password.
    expectThrows([&] { Tgost34310signature s(kPassword, makeKey(nullParams, g.x)); }, "Cannot init gost 34310 for signing");
    expectThrows([&] { Tgost34310signature s(kPassword, makeKey(otherOid, g.x)); }, "Cannot init gost 34310 for signing");
    expectThrows([&] { Tgost34310signature s(kPassword, makeKey(id, tooBig)); }, "Cannot init gost 34310 for signing");
    expectThrows([&] { Tgost34310signature s(u"wrong", makeKey(id, g.x)); }, "Cannot init gost 34310 for signing");
    expectThrows([&] { Tgost34310signature v(makeSpki(nullParams, g.y)); }, "Cannot init gost 34310 for verifying");
    // A public value of 1 is refused when the verifier is constructed.
    expectThrows([&] { Tgost34310signature v(makeSpki(id, TBigInt(1))); }, "Cannot init gost 34310 for verifying");
    const std::vector<uint8_t> info = makeSpki(id, g.y);
    // Dropping the last octet leaves the outer SEQUENCE shorter than its stated length.
    const std::vector<uint8_t> short1(info.begin(), info.end() - 1);
    expectThrows([&] { Tgost34310signature v(short1); },
                 "Cannot init gost 34310 for verifying");
}
