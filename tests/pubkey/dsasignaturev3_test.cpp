/*
 * Tests DSA signing and verification through Tdsasignature with OpenSSL keys from the sigtest
 * helpers. Signatures must cross-verify with OpenSSL in both directions, and r or s values that
 * are out of range or badly encoded must be rejected. Domain parameters are parsed, and unusable
 * parameters are refused. The file and certificate variants are exercised too. makeSpki and
 * makePrivateKeyInfo build key structures by hand, so tests can put in parameters or values that
 * OpenSSL would not produce. The 1024/160 key is generated once and shared through key1024.
 */
#include "pubkey/dsasignaturev3.h"

#include <gtest/gtest.h>

#include "asn1/dercodecunitv3.h"
#include "pkcs/pkcs8v3.h"
#include "pubkey/signature_test_keys.h"
#include "support/derbuilder.h"
#include "support/testsupport.h"
#include "x509/x509certificateunitv3.h"

using namespace sigtest;

namespace {

using zebtest::integer;
using zebtest::oidElement;
using zebtest::seq;

const std::u16string kPassword = u"dsa-пароль";
const std::u16string kDsaOid = u"1.2.840.10040.4.1";

std::vector<uint8_t> makeSpki(const std::vector<uint8_t>& algorithmIdentifier, const TBigInt& y)
{
    // The BIT STRING content starts with the unused-bits octet, zero here, followed by y as a DER
    // INTEGER.
    std::vector<uint8_t> bits = {0x00};
    const auto v = integer(y);
    bits.insert(bits.end(), v.begin(), v.end());
    return seq({algorithmIdentifier, derElement(dertag::BitString, bits)});
}

std::vector<uint8_t> makePrivateKeyInfo(const std::vector<uint8_t>& algorithmIdentifier, const TBigInt& x)
{
    // Version 0 as an INTEGER, then the algorithm identifier, then x as an INTEGER wrapped in an
    // OCTET STRING.
    return seq({zebtest::fromHex("020100"), algorithmIdentifier, derElement(dertag::OctetString, integer(x))});
}

struct DsaKey {
    Pkey key;
    TBigInt p, q, g, x, y;
    std::vector<uint8_t> spki;
    std::vector<uint8_t> protectedKey;
};

DsaKey makeKey(int bits, int qbits)
{
    // The parameters and both key halves are read back from the OpenSSL key, so tests can compare
    // them or build altered keys.
    DsaKey k{dsaKey(bits, qbits), {}, {}, {}, {}, {}, {}, {}};
    k.p = bnParam(k.key.get(), OSSL_PKEY_PARAM_FFC_P);
    k.q = bnParam(k.key.get(), OSSL_PKEY_PARAM_FFC_Q);
    k.g = bnParam(k.key.get(), OSSL_PKEY_PARAM_FFC_G);
    k.x = bnParam(k.key.get(), OSSL_PKEY_PARAM_PRIV_KEY);
    k.y = bnParam(k.key.get(), OSSL_PKEY_PARAM_PUB_KEY);
    k.spki = spki(k.key.get());
    k.protectedKey = protectKey(kPassword, privateKeyInfo(k.key.get()));
    return k;
}

const DsaKey& key1024()
{
    // The function-local static is initialized once, so every test reuses one generated 1024-bit
    // key.
    static const DsaKey k = makeKey(1024, 160);
    return k;
}

// Returns verify's code as is. Below, 0 means a good signature, 1 a wrong one, -1 a malformed
// encoding, and -4 an empty file.
int verifyWith(std::span<const uint8_t> info, std::span<const uint8_t> msg, std::span<const uint8_t> sig)
{
    Tdsasignature v(info);
    v.update(msg.data(), msg.size());
    return v.verify(sig);
}

template <class F>
void expectThrows(F&& f, const char* message)
{
    // Only dsaexception is caught, so any other exception escapes and fails the test. A call that
    // returns normally is reported as a failure.
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (const dsaexception& ex) {
        EXPECT_STREQ(ex.what(), message);
    }
}

} // namespace

TEST(DsaSignature, InteroperatesWithOpenSSL)
{
    const DsaKey& k = key1024();
    const std::vector<uint8_t> msg = bytesOf("DSA signed data");
    Tdsasignature signer(kPassword, k.protectedKey);
    EXPECT_EQ(signer.outputDataLen(), 49);
    EXPECT_EQ(signer.btlen(), 1024);
    EXPECT_EQ(signer.algorithmOID(), kDsaOid);
    signer.update(msg.data(), msg.size());
    std::vector<uint8_t> sig;
    const int bits = signer.sign(sig);
    // sign returns the signature length in bits, which must match the vector's size in octets
    // times 8.
    EXPECT_EQ(bits, static_cast<int>(sig.size()) * 8);
    EXPECT_LE(sig.size(), 48u);
    EXPECT_TRUE(opensslVerify(k.key.get(), "SHA1", msg, sig));

    const std::vector<uint8_t> peer = opensslSign(k.key.get(), "SHA1", msg);
    EXPECT_EQ(verifyWith(k.spki, msg, peer), 0);
    // Changing one character of the message gives 1, not a negative code, because the signature
    // itself still parses.
    EXPECT_EQ(verifyWith(k.spki, bytesOf("DSA signed datA"), peer), 1);

    Tdsasignature verifier(k.spki);
    EXPECT_EQ(*verifier.getPK(), k.y);
    EXPECT_EQ(verifier.getGF().FieldType, GALOIS_DSA);
    EXPECT_EQ(verifier.getGF().Gforder, k.q);
    // A verifier holds no private key: sign returns 0 and leaves the output vector as it was.
    std::vector<uint8_t> untouched = {5};
    EXPECT_EQ(verifier.sign(untouched), 0);
    EXPECT_EQ(untouched, std::vector<uint8_t>{5});
}

TEST(DsaSignature, LargerGroupWithSha1)
{
    // q of 256 bits: the 160-bit digest is used whole.
    const DsaKey k = makeKey(2048, 256);
    const std::vector<uint8_t> msg = bytesOf("2048/256");
    const std::vector<uint8_t> peer = opensslSign(k.key.get(), "SHA1", msg);
    EXPECT_EQ(verifyWith(k.spki, msg, peer), 0);
    // Its PrivateKeyInfo is over the 512 octets a DSA key may take when it comes through PKCS#8.
    const std::vector<uint8_t> pki = privateKeyInfo(k.key.get());
    // The test only means something if the encoding is over 512 octets, so this is asserted first.
    ASSERT_GT(pki.size(), 512u);
    Tpkcs8encryption enc(Pbkdfua(2, std::vector<uint8_t>(32, 7), 32));
    std::vector<uint8_t> epki;
    int len = 0;
    ASSERT_EQ(enc.encrypt(kPassword, pki, epki, len), 0);
    // encrypt reports the used length in len, and the vector is cut to that length.
    epki.resize(static_cast<std::size_t>(len));
    expectThrows([&] { Tdsasignature s(kPassword, epki); }, "Cannot create DSA for signing");
}

TEST(DsaSignature, RAndSOutsideTheRangeAreInvalid)
{
    const DsaKey& k = key1024();
    const std::vector<uint8_t> msg = bytesOf("range");
    const std::vector<uint8_t> good = opensslSign(k.key.get(), "SHA1", msg);
    TBigInt r;
    TBigInt s;
    ASSERT_TRUE(decodeRSPair(good, r, s));
    // trailing appends a zero octet inside the SEQUENCE and raises the length octet by one.
    // longForm writes the same length in the long form 0x81 followed by the length, which DER does
    // not allow for short lengths.
    std::vector<uint8_t> trailing = good;  // one more octet inside the SEQUENCE
    trailing.push_back(0);
    trailing[1] = static_cast<uint8_t>(trailing[1] + 1);
    std::vector<uint8_t> longForm = {0x30, 0x81};
    longForm.insert(longForm.end(), good.begin() + 1, good.end());
    const struct {
        const char* name;
        std::vector<uint8_t> sig;
        int expected;
    } cases[] = {
        {"valid", good, 0},
        {"r = 0", encodeRSPair(TBigInt(0), s), 1},
        {"s = 0", encodeRSPair(r, TBigInt(0)), 1},
        {"r = q", encodeRSPair(k.q, s), 1},
        {"s = q", encodeRSPair(r, k.q), 1},
        {"r + q", encodeRSPair(r + k.q, s), 1},
        {"s + q", encodeRSPair(r, s + k.q), 1},
        {"r = s = 0", zebtest::fromHex("3006020100020100"), 1},
        {"extra octet inside the sequence", trailing, -1},
        {"long-form length", longForm, -1},
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 1), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verifyWith(k.spki, msg, c.sig), c.expected);
    }
}

TEST(DsaSignature, Parameters)
{
    const DsaKey& k = key1024();
    // Builds an algorithm identifier whose parameters are p, q and g, followed by any extra
    // elements, which are used for the optional seed and counter.
    const auto params = [&](std::initializer_list<std::vector<uint8_t>> extra) {
        std::vector<uint8_t> content = integer(k.p);
        for (const auto& v : {integer(k.q), integer(k.g)}) content.insert(content.end(), v.begin(), v.end());
        for (const auto& v : extra) content.insert(content.end(), v.begin(), v.end());
        return seq({oidElement(kDsaOid), derElement(dertag::Sequence, content)});
    };
    const std::vector<uint8_t> seed(20, 0xA5);
    const std::vector<uint8_t> plain = params({});
    std::u16string oid;
    TGaloisfield gf;
    EXPECT_EQ(loadDsaParams(plain, oid, gf), 0);
    EXPECT_EQ(gf.FieldType, GALOIS_DSA);
    EXPECT_EQ(gf.GFbase, k.p);
    EXPECT_EQ(gf.Alpha, k.g);
    // When the seed and counter are present they are stored: Seed holds the 20 octets, and Counter
    // holds 77.
    ASSERT_EQ(loadDsaParams(params({derElement(dertag::OctetString, seed), integer(TBigInt(77))}), oid, gf), 0);
    EXPECT_EQ(gf.Seed[19], 0xA5);
    EXPECT_EQ(gf.Counter, 77);

    const struct {
        const char* name;
        std::vector<uint8_t> algId;
        int expected;
    } cases[] = {
        {"NULL", seq({oidElement(kDsaOid), zebtest::fromHex("0500")}), 1},
        {"absent", seq({oidElement(kDsaOid)}), 1},
        {"seed of 21 octets", params({derElement(dertag::OctetString, std::vector<uint8_t>(21, 1)), integer(TBigInt(1))}), -1},
        {"seed without counter", params({derElement(dertag::OctetString, seed)}), -1},
        {"g = 1", seq({oidElement(kDsaOid), seq({integer(k.p), integer(k.q), integer(TBigInt(1))})}), -1},
        {"q missing", seq({oidElement(kDsaOid), seq({integer(k.p), integer(k.q)})}), -1},
        {"one octet short", std::vector<uint8_t>(plain.begin(), plain.end() - 1), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loadDsaParams(c.algId, oid, gf), c.expected);
    }

    // Keys whose parameters cannot serve, or whose y lets anyone sign, are refused.
    const std::vector<uint8_t> nullParams = seq({oidElement(kDsaOid), zebtest::fromHex("0500")});
    expectThrows([&] { Tdsasignature v(makeSpki(nullParams, k.y)); }, "Cannot create DSA for verification");
    expectThrows([&] { Tdsasignature v(makeSpki(params({}), TBigInt(1))); }, "Cannot create DSA for verification");
    expectThrows([&] { Tdsasignature v(makeSpki(params({}), k.p)); }, "Cannot create DSA for verification");
    expectThrows([&] { Tdsasignature s(kPassword, protectKey(kPassword, makePrivateKeyInfo(nullParams, k.x))); },
                 "Cannot create DSA for signing");
    // A wrong password fails with the same message as unusable parameters.
    expectThrows([&] { Tdsasignature s(u"wrong", k.protectedKey); }, "Cannot create DSA for signing");
    // The unaltered parameters with the real y are accepted, so the refusals above come from the
    // altered values alone.
    EXPECT_NO_THROW(Tdsasignature v(makeSpki(params({}), k.y)));
}

TEST(DsaSignature, SigningObjectChecksItsOwnSignatures)
{
    const DsaKey& k = key1024();
    const std::vector<uint8_t> msg = bytesOf("own");
    Tdsasignature signer(kPassword, k.protectedKey);
    signer.update(msg.data(), msg.size());
    std::vector<uint8_t> sig;
    ASSERT_GT(signer.sign(sig), 0);
    // A second object built from the same protected key verifies the signature, so an object made
    // for signing can also verify.
    Tdsasignature again(kPassword, k.protectedKey);
    again.update(msg.data(), msg.size());
    EXPECT_EQ(again.verify(sig), 0);
}

TEST(DsaSignature, FileVariants)
{
    const DsaKey& k = key1024();
    const std::filesystem::path dir = zebtest::makeTempDir("dsa-file");
    const std::vector<uint8_t> content = bytesOf("file for DSA");
    zebtest::writeFile(dir / "f.bin", content);
    zebtest::writeFile(dir / "empty.bin", {});
    Tdsasignature signer(kPassword, k.protectedKey);
    std::vector<uint8_t> sig;
    // The path variants read the file themselves, and the path is passed to them in UTF-16.
    ASSERT_GT(signer.sign(sig, zebtest::u16((dir / "f.bin").string())), 0);
    EXPECT_TRUE(opensslVerify(k.key.get(), "SHA1", content, sig));
    Tdsasignature v(k.spki);
    EXPECT_EQ(v.verify(sig, zebtest::u16((dir / "f.bin").string())), 0);
    Tdsasignature e(k.spki);
    // An empty file gives -4, a code distinct from a wrong signature.
    EXPECT_EQ(e.verify(sig, zebtest::u16((dir / "empty.bin").string())), -4);
    std::filesystem::remove_all(dir);
}

TEST(DsaSignature, VerifierFromACertificateChecksItsSignature)
{
    const DsaKey& k = key1024();
    // The self-signed certificate's signature covers its own TBS octets and was made with the same
    // key, so a verifier built from the certificate must accept it.
    const TX509Certificate cert(selfSignedCertificate(k.key.get(), "SHA1"));
    Tdsasignature v(cert);
    EXPECT_EQ(*v.getPK(), k.y);
    v.update(cert.tbs().data(), cert.tbs().size());
    EXPECT_EQ(v.verify(cert.getSignaturevalue()), 0);
}
