/*
 * Tests the RSA PKCS#1 v1.5 signature classes against OpenSSL and against hand-built signature
 * blocks. Helpers create keys in three forms: an OpenSSL key, a SubjectPublicKeyInfo, and a
 * password-protected private key. They also hold the raw n, d and e, so tests can sign arbitrary
 * blocks with a bare modular exponentiation. Signing objects are built from the password and the
 * protected key, and verifying objects from an SPKI or a certificate. Each object is fed with
 * update() and then finished by a single sign() or verify(). Verify results are checked by code: 0
 * for valid, 1 for a digest mismatch, and negative values for range, format and file errors.
 */
#include "pubkey/rsasignaturev3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "asn1/dercodecunitv3.h"
#include "pkcs/pkcs8v3.h"
#include "pubkey/signature_test_keys.h"
#include "symmetric/sha1mdunitv3.h"
#include "symmetric/sha256mdunitv3.h"
#include "support/testsupport.h"
#include "x509/x509certificateunitv3.h"

using namespace sigtest;

namespace {

// The password has non-ASCII characters, so the UTF-16 password path is exercised whenever a
// protected key is opened.
const std::u16string kPassword = u"пароль-rsa";

// One generated key in every form the tests need; n, d and e let tests do RSA arithmetic directly,
// without the classes under test.
struct RsaKey {
    Pkey key;
    std::vector<uint8_t> spki;
    std::vector<uint8_t> protectedKey;
    TBigInt n;
    TBigInt d;
    TBigInt e;
};

RsaKey makeKey(unsigned bits)
{
    // The key is generated first because every other field is derived from it.
    RsaKey k{rsaKey(bits), {}, {}, {}, {}, {}};
    k.spki = spki(k.key.get());
    // Signing constructors take this form, so each signer in these tests must be given kPassword.
    k.protectedKey = protectKey(kPassword, privateKeyInfo(k.key.get()));
    k.n = bnParam(k.key.get(), OSSL_PKEY_PARAM_RSA_N);
    k.d = bnParam(k.key.get(), OSSL_PKEY_PARAM_RSA_D);
    k.e = bnParam(k.key.get(), OSSL_PKEY_PARAM_RSA_E);
    return k;
}

// One 2048-bit key for most tests (key generation is the slow part).
const RsaKey& key2048()
{
    // Generated once on first use and shared by every test that calls this, so no test may change
    // it.
    static const RsaKey k = makeKey(2048);
    return k;
}

// Takes the hash object by rvalue so a temporary such as Tsha256md() can be passed in and finished
// in place.
std::vector<uint8_t> digestOf(Thash&& h, std::span<const uint8_t> msg)
{
    h.update(msg);
    return h.doFinal();
}

// Raw private operation on a block of k-1 octets (the leading 00 implied): signature octets of k.
std::vector<uint8_t> rawSign(const RsaKey& k, std::span<const uint8_t> block)
{
    // toBigEndian is given the modulus length, so the result is always k octets even when the
    // integer has leading zero octets.
    return TBigInt::fromBigEndian(block).modExp(k.d, k.n).toBigEndian(static_cast<std::size_t>(k.n.byteLength()));
}

// The block 01 FF..FF 00 T for a key of k octets.
std::vector<uint8_t> pkcs1Block(const RsaKey& k, std::span<const uint8_t> t)
{
    // For a 2048-bit key, len is 255. A 51-octet SHA-256 DigestInfo puts the 00 at index 203,
    // leaving 202 FF octets at indices 1 to 202.
    const std::size_t len = static_cast<std::size_t>(k.n.byteLength()) - 1;
    std::vector<uint8_t> b(len, 0xFF);
    b[0] = 0x01;
    b[len - 1 - t.size()] = 0x00;
    // Because t is copied to the very end, the FF run is whatever is left over and shortens as t
    // grows.
    std::copy(t.begin(), t.end(), b.end() - static_cast<long>(t.size()));
    return b;
}

const std::vector<uint8_t> kSha1AlgId = zebtest::fromHex("300906052b0e03021a0500");
const std::vector<uint8_t> kSha256AlgId = zebtest::fromHex("300d06096086480165030402010500");
const std::vector<uint8_t> kSha256AlgIdNoNull = zebtest::fromHex("300b0609608648016503040201");

// algId is appended already encoded, so the result is SEQUENCE { algId, OCTET STRING digest }.
// With kSha256AlgId (15 octets) and a 32-octet digest, the content is 49 octets and the whole
// element is 51.
std::vector<uint8_t> digestInfo(std::span<const uint8_t> algId, std::span<const uint8_t> digest)
{
    std::vector<uint8_t> content(algId.begin(), algId.end());
    appendElement(content, dertag::OctetString, digest);
    return derElement(dertag::Sequence, content);
}

std::vector<uint8_t> concat(std::span<const uint8_t> a, std::span<const uint8_t> b)
{
    std::vector<uint8_t> out(a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// A fresh verifier is built for each call, so one case's digest state never reaches the next case.
int verifySha256(const RsaKey& k, std::span<const uint8_t> msg, std::span<const uint8_t> sig)
{
    Trsasignaturesha256 v(k.spki);
    v.update(msg.data(), msg.size());
    return v.verify(sig);
}

// Ties each class to the OpenSSL digest name passed to the helpers and to the OIDs the object
// should report.
struct Variant {
    const char* name;
    // Builds a verifying object from a SubjectPublicKeyInfo.
    std::function<std::unique_ptr<TRSASignature>(std::span<const uint8_t>)> verifier;
    // Builds a signing object from a password and a protected private key.
    std::function<std::unique_ptr<TRSASignature>(const std::u16string&, std::span<const uint8_t>)> signer;
    const char* md;
    std::u16string algorithmOid;
    std::u16string hashOid;
};

// T must offer both the SPKI constructor and the password/key constructor, since both lambdas are
// always instantiated.
template <class T>
Variant variant(const char* name, const char* md, const char16_t* oid, const char16_t* hashOid)
{
    return Variant{name,
                   [](std::span<const uint8_t> info) { return std::make_unique<T>(info); },
                   [](const std::u16string& pw, std::span<const uint8_t> data) { return std::make_unique<T>(pw, data); },
                   md,
                   oid,
                   hashOid};
}

const std::vector<Variant>& variants()
{
    // The base TRSASignature class serves as the SHA-1 variant.
    static const std::vector<Variant> v{
        variant<TRSASignature>("sha1", "SHA1", u"1.2.840.113549.1.1.5", u"1.3.14.3.2.26"),
        variant<Trsasignaturemd5>("md5", "MD5", u"1.2.840.113549.1.1.4", u"1.2.840.113549.2.5"),
        variant<Trsasignaturesha256>("sha256", "SHA256", u"1.2.840.113549.1.1.11", u"2.16.840.1.101.3.4.2.1"),
        variant<Trsasignaturesha512>("sha512", "SHA512", u"1.2.840.113549.1.1.13", u"2.16.840.1.101.3.4.2.3"),
    };
    return v;
}

} // namespace

TEST(RsaSignature, EveryVariantInteroperatesWithOpenSSL)
{
    const RsaKey& k = key2048();
    const std::vector<uint8_t> msg = bytesOf("certificate body to be signed");
    // Differs from msg only in the case of its last character, so a verify failure shows the whole
    // message is hashed.
    const std::vector<uint8_t> other = bytesOf("certificate body to be signeD");
    for (const Variant& v : variants()) {
        SCOPED_TRACE(v.name);
        auto signer = v.signer(kPassword, k.protectedKey);
        EXPECT_EQ(signer->algorithmOID(), v.algorithmOid);
        EXPECT_EQ(signer->hashOID(), v.hashOid);
        // A 2048-bit key gives 256-octet signatures.
        EXPECT_EQ(signer->outputDataLen(), 256);
        EXPECT_EQ(signer->btlen(), 2048);
        signer->update(msg.data(), msg.size());
        std::vector<uint8_t> sig;
        const int bits = signer->sign(sig);
        // sign returns the signature length in bits, not in octets.
        EXPECT_EQ(bits, static_cast<int>(sig.size()) * 8);
        EXPECT_TRUE(opensslVerify(k.key.get(), v.md, msg, sig)) << "OpenSSL rejects our signature";

        const std::vector<uint8_t> peer = opensslSign(k.key.get(), v.md, msg);
        auto verifier = v.verifier(k.spki);
        // A verifying object reports no output length.
        EXPECT_EQ(verifier->outputDataLen(), 0);
        verifier->update(msg.data(), msg.size());
        EXPECT_EQ(verifier->verify(peer), 0);

        auto wrong = v.verifier(k.spki);
        wrong->update(other.data(), other.size());
        // A signature that parses but covers another message gives 1, not a negative code.
        EXPECT_EQ(wrong->verify(peer), 1);
    }
}

TEST(RsaSignature, PaddingLengthFollowsTheDigestInfo)
{
    // 1024-bit key: k = 128; SHA-1 DigestInfo 35 octets -> 90 FF, MD5 34 octets -> 91 FF.
    const RsaKey k = makeKey(1024);
    // Each case pairs a signer factory with the exact FF count the padding must have.
    const struct {
        std::function<std::unique_ptr<TRSASignature>()> make;
        std::size_t ffCount;
    } cases[] = {
        {[&] { return std::make_unique<TRSASignature>(kPassword, k.protectedKey); }, 90},
        {[&] { return std::make_unique<Trsasignaturemd5>(kPassword, k.protectedKey); }, 91},
    };
    for (const auto& c : cases) {
        auto signer = c.make();
        const std::vector<uint8_t> msg = bytesOf("abc");
        signer->update(msg.data(), msg.size());
        std::vector<uint8_t> sig;
        ASSERT_GT(signer->sign(sig), 0);
        // Undoes the signature with the public exponent. 127 octets is k-1, since the leading 00
        // of the block drops out of the integer.
        const std::vector<uint8_t> block = TBigInt::fromBigEndian(sig).modExp(k.e, k.n).toBigEndian(127);
        EXPECT_EQ(block[0], 0x01);
        EXPECT_EQ(std::count(block.begin() + 1, block.begin() + 1 + static_cast<long>(c.ffCount), 0xFF),
                  static_cast<long>(c.ffCount));
        // The 00 separator must come right after the FF run, so the DigestInfo length alone fixes
        // the run.
        EXPECT_EQ(block[1 + c.ffCount], 0x00);
    }
}

TEST(RsaSignature, SignatureValueWithLeadingZeroKeepsItsLength)
{
    const RsaKey k = makeKey(1024);
    // About one signature in 256 has a leading zero octet; search messages for one.
    for (int i = 0; i < 4000; ++i) {
        const std::vector<uint8_t> msg = bytesOf("message " + std::to_string(i));
        TRSASignature signer(kPassword, k.protectedKey);
        signer.update(msg.data(), msg.size());
        std::vector<uint8_t> sig;
        const int bits = signer.sign(sig);
        // Checked on every message: the length stays 128 octets whatever the value of the
        // signature.
        ASSERT_EQ(sig.size(), 128u);
        EXPECT_EQ(bits, 128 * 8);
        if (sig[0] != 0) continue;
        // Written with k octets, as PKCS#1 verifiers require ...
        EXPECT_TRUE(opensslVerify(k.key.get(), "SHA1", msg, sig));
        TRSASignature verifier(k.spki);
        verifier.update(msg.data(), msg.size());
        EXPECT_EQ(verifier.verify(sig), 0);
        // ... and still read without its leading zero octet.
        TRSASignature shortForm(k.spki);
        shortForm.update(msg.data(), msg.size());
        // The same signature with its zero octet dropped is 127 octets and still gives 0.
        EXPECT_EQ(shortForm.verify(std::span(sig).subspan(1)), 0);
        return;
    }
    FAIL() << "no signature with a leading zero octet in 4000 messages";
}

TEST(RsaSignature, OnlyTheExactPkcs1BlockVerifies)
{
    const RsaKey& k = key2048();
    const std::vector<uint8_t> msg = bytesOf("to be signed");
    const std::vector<uint8_t> h = digestOf(Tsha256md(), msg);
    const std::vector<uint8_t> h1 = digestOf(Tsha1md(), msg);
    const std::vector<uint8_t> good = digestInfo(kSha256AlgId, h);
    // 255 octets for this 2048-bit key; every case below must sign a block of exactly this length.
    const std::size_t blockLen = static_cast<std::size_t>(k.n.byteLength()) - 1;

    // A block with `tail` after the DigestInfo, the FF run shortened to keep k-1 octets.
    const auto withTail = [&](std::span<const uint8_t> tail) { return pkcs1Block(k, concat(good, tail)); };
    std::vector<uint8_t> tooFewFF(blockLen, 0xAB);
    tooFewFF[0] = 0x01;
    // Only seven FF octets (indices 1 to 7) and a 00 at index 8, with 0xAB filler up to the
    // DigestInfo.
    std::fill(tooFewFF.begin() + 1, tooFewFF.begin() + 8, 0xFF);
    tooFewFF[8] = 0x00;
    std::copy(good.begin(), good.end(), tooFewFF.end() - static_cast<long>(good.size()));
    std::vector<uint8_t> badStart = pkcs1Block(k, good);
    badStart[0] = 0x02;
    std::vector<uint8_t> noSeparator = pkcs1Block(k, good);
    // The octet just before the DigestInfo, where pkcs1Block puts the 00, becomes 01, so no
    // separator is left.
    noSeparator[blockLen - good.size() - 1] = 0x01;
    // Re-encodes the outer SEQUENCE length (49) with the 0x81 long-form prefix; the content is
    // unchanged, so a lenient DER reader would still accept it.
    std::vector<uint8_t> longForm = {0x30, 0x81, static_cast<uint8_t>(good.size() - 2)};
    longForm.insert(longForm.end(), good.begin() + 2, good.end());
    const std::vector<uint8_t> garbageParams =
        digestInfo(zebtest::fromHex("3013060960864801650304020104068899aabbccdd"), h);
    // The first 20 octets of the SHA-256 digest: a valid DigestInfo whose digest is too short.
    std::vector<uint8_t> truncatedDigest(h.begin(), h.begin() + 20);

    const struct {
        const char* name;
        std::vector<uint8_t> block;
        int expected;
    } cases[] = {
        {"well-formed", pkcs1Block(k, good), 0},
        {"parameters absent", pkcs1Block(k, digestInfo(kSha256AlgIdNoNull, h)), 0},
        {"bytes after the DigestInfo", withTail(zebtest::fromHex("000102")), -2},
        {"one zero octet after the DigestInfo", withTail(zebtest::fromHex("00")), -2},
        {"seven FF, the rest garbage", tooFewFF, -2},
        {"block type 02", badStart, -2},
        {"no 00 separator", noSeparator, -2},
        {"DigestInfo length in long form", pkcs1Block(k, longForm), -2},
        {"garbage in the parameters", pkcs1Block(k, garbageParams), -2},
        {"digest shorter than the hash (its prefix)", pkcs1Block(k, digestInfo(kSha256AlgId, truncatedDigest)), 1},
        {"SHA-1 DigestInfo in a SHA-256 signature", pkcs1Block(k, digestInfo(kSha1AlgId, h1)), 1},
        {"SHA-1 OID with the SHA-256 digest", pkcs1Block(k, digestInfo(kSha1AlgId, h)), 1},
        {"digest of another message", pkcs1Block(k, digestInfo(kSha256AlgId, digestOf(Tsha256md(), bytesOf("x")))), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.block.size(), blockLen);
        // Each block is signed here with the raw private exponent, so any padding can be tested,
        // not only what the signer produces.
        EXPECT_EQ(verifySha256(k, msg, rawSign(k, c.block)), c.expected);
    }
}

TEST(RsaSignature, SignatureValueMustBeAnIntegerBelowTheModulus)
{
    const RsaKey& k = key2048();
    const std::vector<uint8_t> msg = bytesOf("value range");
    const std::vector<uint8_t> sig = opensslSign(k.key.get(), "SHA256", msg);
    ASSERT_EQ(verifySha256(k, msg, sig), 0);

    // Congruent to the valid signature mod n, so only a range check can reject it.
    const std::vector<uint8_t> plusN = (TBigInt::fromBigEndian(sig) + k.n).toBigEndian();
    const std::vector<uint8_t> modulus = k.n.toBigEndian();
    // Numerically the valid signature, but k+1 octets long; it must be rejected on length alone.
    std::vector<uint8_t> longer = {0x00};
    longer.insert(longer.end(), sig.begin(), sig.end());
    const struct {
        const char* name;
        std::vector<uint8_t> sig;
        int expected;
    } cases[] = {
        {"s + n", plusN, -1},
        {"n", modulus, -1},
        {"empty", {}, -1},
        {"k+1 octets with a leading zero", longer, -1},
        {"zero", std::vector<uint8_t>(256, 0), -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verifySha256(k, msg, c.sig), c.expected);
    }
}

TEST(RsaSignature, VerifyRecordsTheDigestAlgorithmOfTheSignature)
{
    const RsaKey& k = key2048();
    const std::vector<uint8_t> msg = bytesOf("hash oid");
    const std::vector<uint8_t> sha1Sig = opensslSign(k.key.get(), "SHA1", msg);
    Trsasignaturesha256 v(k.spki);
    EXPECT_EQ(v.hashOID(), u"2.16.840.1.101.3.4.2.1");
    v.update(msg.data(), msg.size());
    EXPECT_EQ(v.verify(sha1Sig), 1);
    // After verify, hashOID reports the algorithm named in the signature's DigestInfo, not the one
    // the class was built for.
    EXPECT_EQ(v.hashOID(), u"1.3.14.3.2.26");
}

TEST(RsaSignature, RoleOfTheObject)
{
    const RsaKey& k = key2048();
    TRSASignature verifier(k.spki);
    std::vector<uint8_t> untouched = {1, 2, 3};
    // A verify-only object refuses to sign and leaves the output vector untouched.
    EXPECT_EQ(verifier.sign(untouched), 0);
    EXPECT_EQ(untouched, (std::vector<uint8_t>{1, 2, 3}));
    // getModule and getEncryptionExp return pointers, so they are dereferenced to compare values.
    EXPECT_EQ(*verifier.getModule(), k.n);
    EXPECT_EQ(*verifier.getEncryptionExp(), k.e);

    // A signing object holds the public part too and can check its own signature.
    const std::vector<uint8_t> msg = bytesOf("self check");
    TRSASignature signer(kPassword, k.protectedKey);
    signer.update(msg.data(), msg.size());
    std::vector<uint8_t> sig;
    ASSERT_GT(signer.sign(sig), 0);
    // A second object from the same protected key verifies the first object's signature.
    TRSASignature selfCheck(kPassword, k.protectedKey);
    selfCheck.update(msg.data(), msg.size());
    EXPECT_EQ(selfCheck.verify(sig), 0);
}

TEST(RsaSignature, KeyTooShortForTheDigestSignsNothing)
{
    // k is 64 octets. A SHA-512 DigestInfo is 83 octets (64-octet digest plus header), more than
    // the whole block, so signing must fail.
    const RsaKey k = makeKey(512);
    Trsasignaturesha512 signer(kPassword, k.protectedKey);
    const std::vector<uint8_t> msg = bytesOf("x");
    signer.update(msg.data(), msg.size());
    std::vector<uint8_t> sig;
    EXPECT_EQ(signer.sign(sig), 0);
    // Refusal shows as a 0 return with nothing written to sig.
    EXPECT_TRUE(sig.empty());
}

TEST(RsaSignature, SigningObjectFromEncryptedPrivateKeyInfo)
{
    const RsaKey& k = key2048();
    const std::vector<uint8_t> salt(32, 0x5A);
    Tpkcs8encryption enc(Pbkdfua(2, salt, 32));
    std::vector<uint8_t> epki;
    int len = 0;
    // encrypt returns 0 on success and reports the used length in len; the buffer is then cut to
    // that length.
    ASSERT_EQ(enc.encrypt(kPassword, privateKeyInfo(k.key.get()), epki, len), 0);
    epki.resize(static_cast<std::size_t>(len));

    // The signing constructor accepts this EncryptedPrivateKeyInfo in the same way as the form
    // made by protectKey.
    Trsasignaturesha256 signer(kPassword, epki);
    const std::vector<uint8_t> msg = bytesOf("pkcs8");
    signer.update(msg.data(), msg.size());
    std::vector<uint8_t> sig;
    ASSERT_GT(signer.sign(sig), 0);
    EXPECT_TRUE(opensslVerify(k.key.get(), "SHA256", msg, sig));
}

TEST(RsaSignature, ConstructorsRefuseBadKeysWithTheirMessages)
{
    const RsaKey& k = key2048();
    std::vector<uint8_t> pki = privateKeyInfo(k.key.get());

    // Version 1 (multi-prime) RSAPrivateKey: the 02 01 00 after the RSAPrivateKey header becomes 02 01 01.
    std::vector<uint8_t> v1 = pki;
    const std::vector<uint8_t> marker = {0x02, 0x01, 0x00, 0x02, 0x82};
    // The search starts past the PKCS#8 header, so it skips that version field. The trailing 02 82
    // pins the match to the RSAPrivateKey version just before the modulus.
    auto it = std::search(v1.begin() + 8, v1.end(), marker.begin(), marker.end());
    ASSERT_NE(it, v1.end());
    *(it + 2) = 0x01;

    const struct {
        const char* name;
        std::u16string password;
        std::vector<uint8_t> data;
    } signing[] = {
        {"wrong password", u"wrong", k.protectedKey},
        {"version 1 key", kPassword, protectKey(kPassword, v1)},
        {"truncated key", kPassword, protectKey(kPassword, std::span(pki).first(pki.size() / 2))},
        {"empty", kPassword, {}},
    };
    // Each failure must throw Rsaexception with the same signing message. Any other exception type
    // escapes the catch and fails the test.
    for (const auto& c : signing) {
        SCOPED_TRACE(c.name);
        try {
            TRSASignature s(c.password, c.data);
            ADD_FAILURE() << "accepted";
        } catch (const Rsaexception& ex) {
            EXPECT_STREQ(ex.what(), "Cannot create RSA class for signing");
        }
    }

    // A well-formed SPKI of a different key type must still be refused.
    const std::vector<uint8_t> ecSpki = spki(ecKey("P-256").get());
    const struct {
        const char* name;
        std::vector<uint8_t> data;
    } verifying[] = {
        {"one octet short", std::vector<uint8_t>(k.spki.begin(), k.spki.end() - 1)},
        {"EC key", ecSpki},
        {"not DER", bytesOf("not a key")},
        {"empty", {}},
    };
    // Verifier construction failures carry a message of their own, distinct from the signing one.
    for (const auto& c : verifying) {
        SCOPED_TRACE(c.name);
        try {
            TRSASignature v(c.data);
            ADD_FAILURE() << "accepted";
        } catch (const Rsaexception& ex) {
            EXPECT_STREQ(ex.what(), "Cannot create rsa for verification");
        }
    }
}

TEST(RsaSignature, FileVariants)
{
    const RsaKey& k = key2048();
    const std::filesystem::path dir = zebtest::makeTempDir("rsa-file");
    const std::vector<uint8_t> content = bytesOf("file content to sign");
    zebtest::writeFile(dir / "data.bin", content);
    zebtest::writeFile(dir / "empty.bin", {});
    const std::u16string file = zebtest::u16((dir / "data.bin").string());

    Trsasignaturesha256 signer(kPassword, k.protectedKey);
    std::vector<uint8_t> sig;
    // This sign overload hashes the named file instead of data given by update().
    ASSERT_GT(signer.sign(sig, file), 0);
    EXPECT_TRUE(opensslVerify(k.key.get(), "SHA256", content, sig));

    Trsasignaturesha256 v1(k.spki);
    EXPECT_EQ(v1.verify(sig, file), 0);
    // A malformed block is -1 in the file variant (-2 in memory).
    const std::vector<uint8_t> badBlock = rawSign(k, std::vector<uint8_t>(255, 0x01));
    Trsasignaturesha256 v2(k.spki);
    // The file overload reports a malformed block as -1, while the in-memory verify below gives -2
    // for the same signature.
    EXPECT_EQ(v2.verify(badBlock, file), -1);
    Trsasignaturesha256 v3(k.spki);
    v3.update(content.data(), content.size());
    EXPECT_EQ(v3.verify(badBlock), -2);

    Trsasignaturesha256 v4(k.spki);
    // -3 for a file that cannot be opened and -4 for an empty file, each on its own fresh
    // verifier.
    EXPECT_EQ(v4.verify(sig, zebtest::u16((dir / "missing.bin").string())), -3);
    Trsasignaturesha256 v5(k.spki);
    EXPECT_EQ(v5.verify(sig, zebtest::u16((dir / "empty.bin").string())), -4);
    std::filesystem::remove_all(dir);
}

TEST(RsaSignature, ModulusTooShortForAnyBlock)
{
    // n = 187 (one octet), e = 3: every signature is refused as a malformed block.
    std::vector<uint8_t> key = derElement(dertag::Sequence, zebtest::fromHex("020200bb020103"));
    std::vector<uint8_t> bits = {0x00};
    bits.insert(bits.end(), key.begin(), key.end());
    std::vector<uint8_t> content = zebtest::fromHex("300d06092a864886f70d0101010500");
    appendElement(content, dertag::BitString, bits);
    const std::vector<uint8_t> info = derElement(dertag::Sequence, content);
    // All four one-octet values are below n, so each passes the range check; a one-octet modulus
    // has no room for a 01 FF..FF 00 block, so each gives -2.
    for (const uint8_t s : {uint8_t{0x00}, uint8_t{0x01}, uint8_t{0x02}, uint8_t{0x7F}}) {
        TRSASignature v(info);
        const std::vector<uint8_t> sig = {s};
        EXPECT_EQ(v.verify(sig), -2);
    }
}

TEST(RsaSignature, VerifierFromACertificateChecksItsSignature)
{
    const RsaKey& k = key2048();
    const TX509Certificate cert(selfSignedCertificate(k.key.get(), "SHA256"));
    // The verifier takes its public key from the certificate.
    Trsasignaturesha256 v(cert);
    EXPECT_EQ(*v.getModule(), k.n);
    v.update(cert.tbs().data(), cert.tbs().size());
    // The self-signed certificate's signature covers its TBS octets, so feeding exactly those must
    // give 0.
    EXPECT_EQ(v.verify(cert.getSignaturevalue()), 0);
    Trsasignaturesha256 other(cert);
    other.update(k.spki.data(), k.spki.size());
    // Hashing other data with the same signature gives 1, a digest mismatch.
    EXPECT_EQ(other.verify(cert.getSignaturevalue()), 1);
}
