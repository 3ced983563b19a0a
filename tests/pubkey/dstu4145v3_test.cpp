// DSTU 4145-2002 signing and verifying objects: keys and certificates of the fixture folders, the
// signature length rule, the verification failures, the key parameter readers and the refusals of
// the constructors.
#include "pubkey/dstu4145v3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <regex>

#include "asn1/dercodecunitv3.h"
#include "pkcs/pkcs8v3.h"
#include "pubkey/defaultdstucurvesv3.h"
#include "pubkey/dstu4145routinesv3.h"
#include "support/signingseams.h"
#include "support/testsupport.h"
#include "symmetric/Gosthashv3.h"
#include "symmetric/gost28147v3.h"
#include "symmetric/sha256mdunitv3.h"
#include "x509/x509certificateunitv3.h"

using zebtest::dataPath;
using zebtest::fromHex;
using zebtest::readFile;
using zebtest::toHex;
using zebtest::u16;

namespace {

const std::u16string kPassword = u16("Тест-pass1");

// First "name": "value" string of a JSON text (the fixture files list the key section first).
std::string jsonString(const std::string& json, const std::string& name)
{
    // Captures the text between the quotes that follow the first `"name":` anywhere in the text;
    // the capture stops at the first quote character. For the second_key section, callers first
    // cut the JSON at that key.
    const std::regex re("\"" + name + "\"\\s*:\\s*\"([^\"]*)\"");
    std::smatch m;
    // A missing field throws std::runtime_error, which fails the test that built the Folder
    // instead of yielding an empty value.
    if (!std::regex_search(json, m, re)) throw std::runtime_error("no field " + name);
    return m[1];
}

int jsonInt(const std::string& json, const std::string& name)
{
    // Only an optional minus sign and decimal digits are captured; std::stoi throws
    // std::out_of_range for a value beyond int.
    const std::regex re("\"" + name + "\"\\s*:\\s*(-?[0-9]+)");
    std::smatch m;
    if (!std::regex_search(json, m, re)) throw std::runtime_error("no field " + name);
    return std::stoi(m[1]);
}

// One folder under keys/: the constructor decodes the values of its expected.json once, and
// certificate() loads DER files from the same folder.
struct Folder {
    std::string name;
    std::string json;
    std::vector<uint8_t> storedKey;  // first PrivateKeyInfo, stored form
    // Signature that the owner certificate's key verifies over kZeros1024, as the first
    // parameterised test checks.
    std::vector<uint8_t> popSignature;
    std::vector<uint8_t> publicKey;  // compressed, gfToOctets order
    TBigInt d;
    // Bit length of the group order, compared with btlen() of every object built from this folder.
    int Ln = 0;
    // Expected outputDataLen() of a signer built from this key; sign() returns this value times 8,
    // the length in bits.
    int signatureBytes = 0;
    int curve = 0;

    explicit Folder(const std::string& folder) : name(folder)
    {
        // readFile returns raw octets, which are copied into a string so the regex helpers can
        // search them.
        const auto bytes = readFile(dataPath("keys/" + folder + "/expected.json"));
        json.assign(bytes.begin(), bytes.end());
        storedKey = fromHex(jsonString(json, "pkcs8_plain_hex"));
        popSignature = fromHex(jsonString(json, "pop_signature_hex"));
        publicKey = fromHex(jsonString(json, "public_key_compressed_hex"));
        d = TBigInt::fromHex(jsonString(json, "d_hex"));
        Ln = jsonInt(json, "order_bits_Ln");
        signatureBytes = jsonInt(json, "signature_length_bytes");
        curve = jsonInt(json, "curve");
    }
    TX509Certificate certificate(const std::string& file) const
    {
        // The file is read from the same folder and parsed at once; a parse failure surfaces from
        // the TX509Certificate constructor inside the test.
        const auto der = readFile(dataPath("keys/" + name + "/" + file));
        return TX509Certificate(der);
    }
};

// Message of 1024 zero octets. The published signatures cover exactly this message, and other
// tests sign a prefix of it by passing a smaller length to update.
const std::vector<uint8_t> kZeros1024(1024, 0);

// EncryptedPrivateKeyInfo of a PrivateKeyInfo, without conversion, with a cheap derivation.
std::vector<uint8_t> encryptAsIs(const std::vector<uint8_t>& pki, const std::u16string& password = kPassword)
{
    // The derivation arguments are fixed here. The decrypting constructor receives only the
    // password and the blob, so it must take them from the container itself.
    Tpkcs8encryption enc(Pbkdfua(2, std::vector<uint8_t>(32, 0x11), 32));
    enc.setCZOmode(1);
    std::vector<uint8_t> out;
    int len = 0;
    // A nonzero result records a test failure, but out is still returned, so the case under test
    // then meets whatever out holds.
    EXPECT_EQ(enc.encrypt(password, pki, out, len), 0);
    return out;
}

// PrivateKeyInfo encrypted with GOST 28147-89 CFB under the password-derived key (the raw form).
std::vector<uint8_t> encryptRaw(const std::vector<uint8_t>& pki, const std::u16string& password = kPassword)
{
    // There is no PKCS#8 wrapping here: the octets are the CFB ciphertext of pki under a key
    // derived from the password alone. This is the second form the signing constructor accepts
    // besides EncryptedPrivateKeyInfo.
    TgostcipherCFB cipher(password, 0);
    cipher.update(std::span<const uint8_t>(pki));
    return cipher.DoFinal();
}

// Builds SEQUENCE { keyalg OID, SEQUENCE { curve OID [, OCTET STRING sbox] } }. An empty sbox
// leaves the parameters holding only the curve OID, for which getSbox reports 0.
std::vector<uint8_t> namedAlgorithm(const std::u16string& keyalg, const std::u16string& curveOid,
                                    const std::vector<uint8_t>& sbox = {})
{
    std::vector<uint8_t> params, alg;
    int written = 0;
    encodeOID(curveOid, params, 0, written);
    if (!sbox.empty()) appendElement(params, dertag::OctetString, sbox);
    encodeOID(keyalg, alg, 0, written);
    appendElement(alg, dertag::Sequence, params);
    return derElement(dertag::Sequence, alg);
}

std::vector<uint8_t> namedAlgorithm(const std::u16string& keyalg, int code, const std::vector<uint8_t>& sbox = {})
{
    // Same shape, with the curve named by its code through dstuCurveOID, so NamedKey codes and
    // curve OIDs stay in step.
    return namedAlgorithm(keyalg, dstuCurveOID(code), sbox);
}

std::vector<uint8_t> spkiOf(const std::vector<uint8_t>& algorithm, std::vector<uint8_t> q, bool reverse)
{
    // q arrives in gfToOctets order. reverse=true puts its octets in the opposite order, which the
    // LE key algorithm expects, as PublicKeyOctetOrderFollowsTheKeyAlgorithm shows.
    if (reverse) std::reverse(q.begin(), q.end());
    // The leading 0 is the BIT STRING's unused-bits octet. The result is SEQUENCE { algorithm, BIT
    // STRING { OCTET STRING q } }.
    std::vector<uint8_t> key{0}, body(algorithm);
    appendElement(key, dertag::OctetString, q);
    appendElement(body, dertag::BitString, key);
    return derElement(dertag::Sequence, body);
}

std::vector<uint8_t> workingKey(const std::vector<uint8_t>& algorithm, const TBigInt& d)
{
    std::vector<uint8_t> integer;
    int written = 0;
    // d is encoded as a DER INTEGER with no range check, so tests can build keys of 0, n or 2n and
    // watch the loaders refuse them.
    encodeBigInteger(d, integer, 0, written);
    return buildPrivateKeyInfo(algorithm, integer);
}

std::vector<uint8_t> compressed(const TECurvebin& ec, const TECpointbin& Q)
{
    // gfToOctets yields a whole DER element; its header is stripped so spkiOf can wrap the bare
    // content in its own OCTET STRING. A failed read records a test failure.
    const auto element = gfToOctets(ec.ecgf, ecCompress(ec, Q));
    DerHeader h;
    std::span<const uint8_t> content;
    EXPECT_EQ(readElement(element, 0, h, content), 0);
    return {content.begin(), content.end()};
}

// A key on named curve `code` with a fixed d, as working-form PrivateKeyInfo and its public key.
struct NamedKey {
    int code;
    TECurvebin ec;
    TBigInt d;
    std::vector<uint8_t> q;
    // The public key is Q = -(d*P), the negated multiple of the base point, so verifiers built
    // from spki() accept signatures made with this d. A failing getDstuCurve records a failure and
    // leaves ec default-built.
    explicit NamedKey(int curve, const char* dHex = "1234567890abcdef1234567890abcdef") : code(curve)
    {
        EXPECT_TRUE(getDstuCurve(code, ec));
        d = TBigInt::fromHex(dHex);
        q = compressed(ec, ecNegate(ec, ecMul(ec, ec.BasePoint, d)));
    }
    std::vector<uint8_t> pki(const std::vector<uint8_t>& sbox = {}) const
    {
        // A private key is always built under the BE key algorithm with a plain INTEGER d; octet
        // order matters only for the public key.
        return workingKey(namedAlgorithm(OID_DSTU4145_BE, code, sbox), d);
    }
    std::vector<uint8_t> spki(const std::vector<uint8_t>& sbox = {}, bool le = true) const
    {
        // le picks the key algorithm and the octet order together. le=false uses the BE OID and
        // keeps q in gfToOctets order, giving a consistent key either way.
        return spkiOf(namedAlgorithm(le ? OID_DSTU4145_LE : OID_DSTU4145_BE, code, sbox), q, le);
    }
};

// Runs f and returns the text of a thrown Dstu4145exception, the text prefixed with "other
// exception: " for any other std::exception, or "no exception". A case that throws the wrong kind
// of exception therefore fails the comparison with the message constants.
template <class F>
std::string messageOf(F&& f)
{
    try {
        f();
    } catch (const Dstu4145exception& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("other exception: ") + e.what();
    }
    return "no exception";
}

// ---------------------------------------------------------------------------------------------
// Fixture folders
// ---------------------------------------------------------------------------------------------

class FixtureFolder : public ::testing::TestWithParam<const char*> {};

TEST_P(FixtureFolder, OwnerCertificateVerifiesThePublishedSignature)
{
    const Folder f(GetParam());
    const TX509Certificate owner = f.certificate("petrenko.cer");
    // One verifier reads the key from the whole certificate, the other from its
    // SubjectPublicKeyInfo alone; both must give identical answers in the loop.
    Tdstu4145Signature fromCert(owner);
    Tdstu4145Signature fromSpki(owner.getPublicKeyInfo());
    for (Tdstu4145Signature* v : {&fromCert, &fromSpki}) {
        // A verifier has no signature length of its own, so outputDataLen is 0.
        EXPECT_EQ(v->outputDataLen(), 0);
        EXPECT_EQ(v->btlen(), f.Ln);
        EXPECT_EQ(v->algorithmOID(), OID_DSTU4145_LE);
        EXPECT_EQ(toHex(compressed(v->getCurve(), v->getPublickey())), toHex(f.publicKey));
        v->update(kZeros1024, kZeros1024.size());
        EXPECT_EQ(v->verify(f.popSignature), 0);
        std::vector<uint8_t> changed(kZeros1024);
        changed[512] = 1;
        // Octet 512 is changed to 1. This update follows a verify, so the check relies on verify
        // starting the next message afresh; the -1 then shows that the signature is bound to the
        // exact octets.
        v->update(changed, changed.size());
        EXPECT_EQ(v->verify(f.popSignature), -1);
    }
}

TEST_P(FixtureFolder, ContainerKeySignsForItsCertificateInBothKeyForms)
{
    const Folder f(GetParam());
    Tdstu4145Signature verifier(f.certificate("petrenko.cer"));

    // Stored form inside an EncryptedPrivateKeyInfo: decrypt converts it to the working form.
    Tdstu4145Signature fromStored(kPassword, encryptAsIs(f.storedKey), 0);
    // Working form as the raw password-encrypted blob.
    std::vector<uint8_t> working;
    // Turns the stored key octets into the working PrivateKeyInfo, where 0 means success. The
    // ASSERT stops the test before a bad blob reaches the constructor.
    ASSERT_EQ(dstuKeyToWorkingForm(f.storedKey, working), 0);
    Tdstu4145Signature fromWorking(kPassword, encryptRaw(working), 0);

    for (Tdstu4145Signature* s : {&fromStored, &fromWorking}) {
        EXPECT_EQ(s->outputDataLen(), f.signatureBytes);
        EXPECT_EQ(s->btlen(), f.Ln);
        std::vector<uint8_t> sig;
        s->update(kZeros1024, kZeros1024.size());
        // sign returns the signature length in bits: signatureBytes * 8.
        EXPECT_EQ(s->sign(sig), f.signatureBytes * 8);
        EXPECT_EQ(static_cast<int>(sig.size()), f.signatureBytes);
        // The same verifier serves both signers; each verify consumes only the update just before
        // it.
        verifier.update(kZeros1024, kZeros1024.size());
        EXPECT_EQ(verifier.verify(sig), 0);
    }

    // With the same e and Fe both objects give the same signature octets: same d, curve and hash.
    const TECurvebin ec = fromStored.getCurve();
    // A fixed nonce e and Fe = x(e*P) remove the randomness of signing, so the outputs of the two
    // objects can be compared octet for octet.
    const TBigInt e = TBigInt::fromHex("0123456789abcdef0123456789abcdef");
    const TGF2element Fe = ecMul(ec, ec.BasePoint, e).x;
    std::vector<uint8_t> a, b;
    fromStored.update(kZeros1024, kZeros1024.size());
    fromWorking.update(kZeros1024, kZeros1024.size());
    // signPresigned returns a positive bit count on success; 0 or a negative code stops the test
    // here.
    ASSERT_GT(TSigningSeams::signPresigned(fromStored, a, e, Fe), 0);
    ASSERT_GT(TSigningSeams::signPresigned(fromWorking, b, e, Fe), 0);
    EXPECT_EQ(toHex(a), toHex(b));
    std::vector<uint8_t> sa, sb;
    // getSbox returns the S-box length and fills the vector, so both the counts and the contents
    // must match.
    EXPECT_EQ(fromStored.getSbox(sa), fromWorking.getSbox(sb));
    EXPECT_EQ(sa, sb);
    EXPECT_EQ(toHex(encodeCurveParams(fromStored.getCurve())), toHex(encodeCurveParams(fromWorking.getCurve())));
}

INSTANTIATE_TEST_SUITE_P(Keys, FixtureFolder,
                         ::testing::Values("chain-163", "chain-257-explicit", "chain-257-explicit-ok", "chain-mixed"),
                         [](const auto& info) {
                             // A gtest parameter name may hold only letters, digits and
                             // underscores, so chain-257-explicit becomes chain_257_explicit.
                             std::string n = info.param;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

TEST(Dstu4145Fixture, IssuerCertificateVerifiesTheOwnerCertificate)
{
    for (const char* folder : {"chain-163", "chain-257-explicit-ok", "chain-mixed"}) {
        SCOPED_TRACE(folder);
        const Folder f(folder);
        const TX509Certificate owner = f.certificate("petrenko.cer");
        // The owner certificate must name the LE DSTU algorithm, because the issuer object built
        // below is the plain GOST-hash verifier.
        ASSERT_EQ(owner.signaturealgorithm(), OID_DSTU4145_LE);
        Tdstu4145Signature issuer(f.certificate("ca.cer"));
        // The issuer's signature covers the DER TBSCertificate octets that tbs() returns.
        issuer.update(owner.tbs(), owner.tbs().size());
        EXPECT_EQ(issuer.verify(owner.getSignaturevalue()), 0);
        std::vector<uint8_t> tbs(owner.tbs());
        // Flipping one bit in the middle of the signed octets must turn 0 into -1.
        tbs[tbs.size() / 2] ^= 0x01;
        issuer.update(tbs, tbs.size());
        EXPECT_EQ(issuer.verify(owner.getSignaturevalue()), -1);
    }
}

TEST(Dstu4145Fixture, SecondKeyOnAnExplicitCurveWithTheTestSboxSignsAndVerifies)
{
    const Folder f("chain-163");
    // Cutting the text at "second_key" makes jsonString's first match the second key's field, not
    // the first key's. If find returned npos, substr would throw std::out_of_range.
    const std::string second = f.json.substr(f.json.find("\"second_key\""));
    const auto pki = fromHex(jsonString(second, "pkcs8_plain_hex"));
    const auto q = fromHex(jsonString(second, "public_key_compressed_hex"));
    Tdstu4145Signature signer(kPassword, encryptAsIs(pki), 0);
    std::vector<uint8_t> sbox;
    // 64 is the length of the S-box carried in the key's parameters; without one, getSbox gives 0.
    ASSERT_EQ(signer.getSbox(sbox), 64);
    EXPECT_EQ(toHex(sbox), toHex(gostTestSbox));
    EXPECT_EQ(signer.getBaseField().Fdegree, 431);
    // 108 octets = 864 bits = 2 * 54, which matches the sign result checked below.
    EXPECT_EQ(signer.outputDataLen(), 108);

    std::vector<uint8_t> algorithm, key;
    // The private key's own algorithm, with its explicit curve and S-box, is reused for the public
    // key, so signer and verifier share every parameter.
    ASSERT_EQ(parsePrivateKeyInfo(pki, algorithm, key), 0);
    Tdstu4145Signature verifier(spkiOf(algorithm, q, true));
    const std::vector<uint8_t> message = {'D', 'S', 'T', 'U'};
    std::vector<uint8_t> sig;
    signer.update(message, message.size());
    ASSERT_EQ(signer.sign(sig), 864);
    verifier.update(message, message.size());
    EXPECT_EQ(verifier.verify(sig), 0);

    // The same key verified with the default S-box hash fails: the S-box of the parameters is used.
    std::vector<uint8_t> noSbox;
    {
        DerHeader h;
        std::span<const uint8_t> body;
        ASSERT_EQ(readElement(algorithm, 0, h, body), 0);
        // OID, then SEQUENCE { curve, OCTET STRING sbox }: keep only the curve.
        DerHeader oidH, paramH, curveH;
        std::span<const uint8_t> oid, params, curve;
        ASSERT_EQ(readElement(body, 0, oidH, oid), 0);
        // p is the offset of the parameters SEQUENCE: the OID header length plus its content
        // length.
        const std::size_t p = static_cast<std::size_t>(oidH.headerLength) + oid.size();
        ASSERT_EQ(readElement(body, p, paramH, params), 0);
        ASSERT_EQ(readElement(params, 0, curveH, curve), 0);
        // alg keeps the OID element and then appends a parameters SEQUENCE cut down to the curve
        // element, so the OCTET STRING S-box is dropped.
        std::vector<uint8_t> alg(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(p));
        appendElement(alg, dertag::Sequence,
                      params.subspan(0, static_cast<std::size_t>(curveH.headerLength) + curve.size()));
        noSbox = derElement(dertag::Sequence, alg);
    }
    Tdstu4145Signature defaultHash(spkiOf(noSbox, q, true));
    defaultHash.update(message, message.size());
    // With only the S-box removed, verification returns -1, so the parameters' S-box feeds the
    // GOST hash on both sides.
    EXPECT_EQ(defaultHash.verify(sig), -1);
}

// ---------------------------------------------------------------------------------------------
// Signature length, signing several messages, verification failures
// ---------------------------------------------------------------------------------------------

TEST(Dstu4145Signature, SignatureLengthRuleOnTheFirstCurve)
{
    const NamedKey k(0);
    // One blob serves all the cases; only the requested length passed to the constructor varies.
    const auto blob = encryptRaw(k.pki());
    struct Case {
        int requested, Ld;
    } cases[] = {{0, 336}, {336, 336}, {400, 400}, {320, 336}, {350, 336}, {-16, 336}, {352, 352}};
    Tdstu4145Signature verifier(k.spki());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        // The third argument is the requested signature length in bits.
        Tdstu4145Signature signer(kPassword, blob, c.requested);
        EXPECT_EQ(signer.btlen(), 163);
        EXPECT_EQ(signer.outputDataLen(), c.Ld / 8);
        std::vector<uint8_t> sig;
        signer.update(kZeros1024, 10);
        ASSERT_EQ(signer.sign(sig), c.Ld);
        ASSERT_EQ(static_cast<int>(sig.size()), c.Ld / 8);
        // Octets of each half beyond ceil(Ln/8) are padding.
        const std::size_t half = sig.size() / 2;
        // A value below 2^163 fills at most 21 octets. With Ld=400 each half is 25 octets, so
        // octets 21..24 and 46..49 must be zero; with 336 or 352 fewer octets are checked.
        for (std::size_t i = 21; i < half; ++i) {
            EXPECT_EQ(sig[i], 0);
            EXPECT_EQ(sig[half + i], 0);
        }
        verifier.update(kZeros1024, 10);
        EXPECT_EQ(verifier.verify(sig), 0);
    }
}

TEST(Dstu4145Signature, SignerServesSeveralMessagesInTurn)
{
    // Curve 5 gives 480 bits: 60 octets, 30 per half.
    const NamedKey k(5);
    Tdstu4145Signature signer(kPassword, encryptRaw(k.pki()), 0);
    Tdstu4145Signature verifier(k.spki());
    std::vector<std::vector<uint8_t>> sigs;
    for (uint8_t m = 0; m < 3; ++m) {
        std::vector<uint8_t> sig;
        // The messages are the single octets 0, 1 and 2, each signed right after its own update.
        signer.update(&m, 1);
        ASSERT_EQ(signer.sign(sig), 480);
        sigs.push_back(sig);
    }
    // Only the matching pair verifies, which shows that each sign and verify covers only the
    // update since the previous call.
    for (uint8_t m = 0; m < 3; ++m) {
        for (uint8_t other = 0; other < 3; ++other) {
            verifier.update(&m, 1);
            EXPECT_EQ(verifier.verify(sigs[other]), m == other ? 0 : -1) << int(m) << " " << int(other);
        }
    }
}

TEST(Dstu4145Signature, MalformedSignaturesAreInvalid)
{
    const NamedKey k(0);
    Tdstu4145Signature signer(kPassword, encryptRaw(k.pki()), 0);
    Tdstu4145Signature verifier(k.spki());
    std::vector<uint8_t> good;
    signer.update(kZeros1024, 32);
    ASSERT_EQ(signer.sign(good), 336);

    // n as 21 octets, least significant first, the layout of each half of a 336-bit signature.
    const std::vector<uint8_t> nLE = k.ec.EcOrder.toLittleEndian(21);
    // odd keeps 41 of the 42 octets, so the halves cannot be split evenly.
    std::vector<uint8_t> rZero(good), sZero(good), rIsN(good), sIsN(good), odd(good.begin(), good.end() - 1);
    // r occupies octets 0..20 and s octets 21..41; each copy replaces one half only.
    std::fill(rZero.begin(), rZero.begin() + 21, 0);
    std::fill(sZero.begin() + 21, sZero.end(), 0);
    std::copy(nLE.begin(), nLE.end(), rIsN.begin());
    std::copy(nLE.begin(), nLE.end(), sIsN.begin() + 21);
    struct Case {
        const char* what;
        std::vector<uint8_t> sig;
    } cases[] = {{"empty", {}},         {"41 octets", odd}, {"r zero", rZero}, {"s zero", sZero},
                 {"r equal to n", rIsN}, {"s equal to n", sIsN}};
    // Every case gives -1, the invalid-signature code, and not another error code.
    for (const Case& c : cases) {
        verifier.update(kZeros1024, 32);
        EXPECT_EQ(verifier.verify(c.sig), -1) << c.what;
    }
    // Any even length whose halves hold r and s verifies (the length is not compared with Ld).
    std::vector<uint8_t> longer(good.begin(), good.begin() + 21);
    longer.insert(longer.end(), 4, 0);
    longer.insert(longer.end(), good.begin() + 21, good.end());
    longer.insert(longer.end(), 4, 0);
    verifier.update(kZeros1024, 32);
    EXPECT_EQ(verifier.verify(longer), 0);
    verifier.update(kZeros1024, 32);
    EXPECT_EQ(verifier.verify(good), 0);
}

TEST(Dstu4145Signature, RolesAreFixedByTheConstructor)
{
    const NamedKey k(0);
    Tdstu4145Signature signer(kPassword, encryptRaw(k.pki()), 0);
    Tdstu4145Signature verifier(k.spki());
    std::vector<uint8_t> sig{1, 2, 3};
    verifier.update(kZeros1024, 8);
    // A verifying object's sign returns 0 and leaves the output vector as it was.
    EXPECT_EQ(verifier.sign(sig), 0);
    EXPECT_EQ(sig, (std::vector<uint8_t>{1, 2, 3}));
    // The presigned path refuses in the same way, leaving sig unchanged.
    EXPECT_EQ(TSigningSeams::signPresigned(verifier, sig, TBigInt(5), k.ec.BasePoint.x), 0);
    EXPECT_EQ(sig, (std::vector<uint8_t>{1, 2, 3}));
    // A signing object's verify returns -2, which is told apart from -1 for a bad signature.
    EXPECT_EQ(signer.verify(sig), -2);
    EXPECT_EQ(signer.algorithmname(), u"DSTU 4145-2002 + GOST 34.311-95");
}

TEST(Dstu4145Signature, PresignedSigningCodes)
{
    const NamedKey k(0);
    Tdstu4145Signature signer(kPassword, encryptRaw(k.pki()), 0);
    Tdstu4145Signature verifier(k.spki());
    const TBigInt e = TBigInt::fromHex("abcdef");
    // Fe = x(e*P) for e = 0xabcdef gives an ordinary 336-bit signature that the verifier accepts.
    const TGF2element Fe = ecMul(k.ec, k.ec.BasePoint, e).x;
    std::vector<uint8_t> sig;
    signer.update(kZeros1024, 5);
    ASSERT_EQ(TSigningSeams::signPresigned(signer, sig, e, Fe), 336);
    verifier.update(kZeros1024, 5);
    EXPECT_EQ(verifier.verify(sig), 0);

    // Fe = 0 gives r = 0.
    signer.update(kZeros1024, 5);
    // r is taken from h*Fe, so Fe = 0 gives r = 0; signPresigned returns -1 for this case.
    EXPECT_EQ(TSigningSeams::signPresigned(signer, sig, e, TGF2element{}), -1);

    // e = -d*r mod n gives s = 0.
    const std::vector<uint8_t> digest = [] {
        Tgosthash h;
        h.update(std::span<const uint8_t>(kZeros1024.data(), 5));
        return h.doFinal();
    }();
    // r = the bits of h*Fe below 2^(Ln-1), with Ln = 163 on curve 0.
    const TBigInt r = elementToInteger(k.ec.ecgf, gfMul(k.ec.ecgf, hashToElement(k.ec.ecgf, digest), Fe), 163);
    // s = e + d*r mod n, so e = n - (d*r mod n) gives s = 0. The outer mod maps the case d*r mod n
    // = 0, where e would equal n, to 0.
    const TBigInt minusDr = (k.ec.EcOrder - k.d.modMul(r, k.ec.EcOrder)).mod(k.ec.EcOrder);
    std::vector<uint8_t> out;
    // s = 0 is reported as -2 and nothing is written to out.
    EXPECT_EQ(TSigningSeams::dstuSignPresigned(k.ec, digest, 0, minusDr, Fe, k.d, out), -2);
    EXPECT_TRUE(out.empty());
}

TEST(Dstu4145Signature, SumPointAtInfinityIsInvalid)
{
    const NamedKey k(0);
    // s*P + r*Q = (s - r*d)*P: r = 1, s = d gives the point at infinity.
    std::vector<uint8_t> sig = TBigInt(1).toLittleEndian(21);
    const auto s = k.d.toLittleEndian(21);
    sig.insert(sig.end(), s.begin(), s.end());
    const TECpointbin Q = ecNegate(k.ec, ecMul(k.ec, k.ec.BasePoint, k.d));
    // The digests are all 0x00, all 0x01 and all 0x02; the point at infinity must be rejected
    // whatever h is.
    for (int fill = 0; fill < 3; ++fill) {
        const std::vector<uint8_t> digest(32, static_cast<uint8_t>(fill));
        EXPECT_FALSE(dstuVerify(k.ec, digest, Q, sig));
    }
}

TEST(Dstu4145Signature, DigestZeroModuloTwoToTheMIsSignedAsOne)
{
    const NamedKey k(0);
    const Tfield f = k.ec.ecgf;
    TGF2element one;
    one[0] = 1;
    // The digest is read least significant octet first, so octet 20 holds bits 160..167. An
    // all-zero digest gives 0 modulo 2^m, which is signed as 1.
    EXPECT_EQ(hashToElement(f, std::vector<uint8_t>(32, 0)), one);
    // Only bits below m = 163 count: a digest with bits 163.. set only is zero modulo 2^m.
    std::vector<uint8_t> high(32, 0);
    // 0xF8 sets bits 3..7 of octet 20, that is bits 163..167; octet 31 sets bits 248..255. All of
    // these are at or above m, so h is still 1.
    high[20] = 0xF8;  // bits 163..167
    high[31] = 0xFF;
    EXPECT_EQ(hashToElement(f, high), one);
    high[20] = 0x04;  // bit 162
    TGF2element bit162;
    // Bit 162 is bit 2 of octet 20, and bit 2 of word 5 in the 32-bit words of TGF2element (word 5
    // holds bits 160..191).
    bit162[5] = 1u << 2;
    EXPECT_EQ(hashToElement(f, high), bit162);

    // The null-hash variant signs the given digest: an all-zero digest signs and verifies as h = 1.
    Tdstu4145SignaturewithNullmd signer(kPassword, encryptRaw(k.pki()), 0);
    Tdstu4145SignaturewithNullmd verifier(k.spki());
    EXPECT_EQ(signer.algorithmOID(), OID_DSTU4145_NULLMD);
    const std::vector<uint8_t> zero(32, 0);
    std::vector<uint8_t> sig;
    signer.update(zero, 32);
    ASSERT_EQ(signer.sign(sig), 336);
    verifier.update(zero, 32);
    EXPECT_EQ(verifier.verify(sig), 0);
    // Other digests that are zero modulo 2^m verify the same signature.
    const TECpointbin Q = verifier.getPublickey();
    // A three-octet zero digest also maps to h = 1.
    EXPECT_TRUE(dstuVerify(k.ec, std::vector<uint8_t>{0, 0, 0}, Q, sig));
    std::vector<uint8_t> onlyHighBits(32, 0);
    // 0x80 in octet 25 is bit 207, above m, so h stays 1.
    onlyHighBits[25] = 0x80;
    EXPECT_TRUE(dstuVerify(k.ec, onlyHighBits, Q, sig));
    // Bit 1 set gives h = 2, a different value, and verification fails.
    onlyHighBits[0] = 0x02;
    EXPECT_FALSE(dstuVerify(k.ec, onlyHighBits, Q, sig));
}

TEST(Dstu4145Signature, HashVariants)
{
    const NamedKey k(0);
    const auto blob = encryptRaw(k.pki());
    const auto spki = k.spki();
    const std::vector<uint8_t> message = {'a', 'b', 'c'};

    TDstu4145Signaturewithsha256 signer(kPassword, blob, 0);
    EXPECT_EQ(signer.algorithmOID(), OID_DSTU4145_SHA256);
    std::vector<uint8_t> sig;
    signer.update(message, message.size());
    ASSERT_EQ(signer.sign(sig), 336);

    TDstu4145Signaturewithsha256 sha256(spki);
    sha256.update(message, message.size());
    EXPECT_EQ(sha256.verify(sig), 0);
    // The plain GOST-hash object rejects the SHA-256 signature, so the hash choice enters the
    // signature.
    Tdstu4145Signature gost(spki);
    gost.update(message, message.size());
    EXPECT_EQ(gost.verify(sig), -1);

    struct Name {
        std::unique_ptr<Tdstu4145Signature> object;
        const char16_t* oid;
    };
    // These variants are built only from spki here; as verifiers they report "UNKNOWN ALGORITHM"
    // and output length 0.
    Name names[] = {{std::make_unique<TDstu4145Signaturewithsha1>(spki), OID_DSTU4145_SHA1},
                    {std::make_unique<TDstu4145Signaturewithsha384>(spki), OID_DSTU4145_SHA384},
                    {std::make_unique<TDstu4145Signaturewithsha512>(spki), OID_DSTU4145_SHA512}};
    for (const Name& n : names) {
        EXPECT_EQ(n.object->algorithmOID(), n.oid);
        EXPECT_EQ(n.object->algorithmname(), u"UNKNOWN ALGORITHM");
        EXPECT_EQ(n.object->outputDataLen(), 0);
    }
    // SHA-512 digests are longer than m bits: h keeps the low m bits.
    TDstu4145Signaturewithsha512 signer512(kPassword, blob, 0);
    signer512.update(message, message.size());
    ASSERT_EQ(signer512.sign(sig), 336);
    TDstu4145Signaturewithsha512 verifier512(spki);
    verifier512.update(message, message.size());
    EXPECT_EQ(verifier512.verify(sig), 0);
}

TEST(Dstu4145Signature, PublicKeyOctetOrderFollowsTheKeyAlgorithm)
{
    const NamedKey k(0);
    const auto le = k.spki({}, true);
    const auto be = k.spki({}, false);
    // Apart from the longer OID the encodings differ only in the order of the key octets.
    ASSERT_EQ(le.size() + 2, be.size());
    // The two octets before the key are the OCTET STRING header (tag and length 21), which is the
    // same in both encodings.
    EXPECT_EQ(std::vector<uint8_t>(le.end() - 23, le.end() - 21), std::vector<uint8_t>(be.end() - 23, be.end() - 21));
    const std::vector<uint8_t> leKey(le.end() - 21, le.end());
    std::vector<uint8_t> beKey(be.end() - 21, be.end());
    std::reverse(beKey.begin(), beKey.end());
    EXPECT_EQ(leKey, beKey);
    // Reversed back, beKey equals q reversed, so be holds q reversed and le holds q as given.
    EXPECT_EQ(toHex(beKey), toHex(std::vector<uint8_t>(k.q.rbegin(), k.q.rend())));

    Tdstu4145Signature signer(kPassword, encryptRaw(k.pki()), 0);
    std::vector<uint8_t> sig;
    signer.update(kZeros1024, 100);
    ASSERT_EQ(signer.sign(sig), 336);
    for (const auto* spki : {&le, &be}) {
        Tdstu4145Signature v(*spki);
        // Both encodings yield the same point, and each one verifies the signature.
        EXPECT_EQ(v.getPublickey(), Tdstu4145Signature(le).getPublickey());
        v.update(kZeros1024, 100);
        EXPECT_EQ(v.verify(sig), 0);
    }
    // The same octets read in the wrong order give another point (or none).
    auto swapped = spkiOf(namedAlgorithm(OID_DSTU4145_BE, 0), k.q, true);
    try {
        Tdstu4145Signature v(swapped);
        v.update(kZeros1024, 100);
        EXPECT_EQ(v.verify(sig), -1);
    } catch (const Dstu4145exception& e) {
        EXPECT_STREQ(e.what(), Dstu4145exception::publicKeyMessage);
    }
}

TEST(Dstu4145Signature, SboxOfTheParametersDrivesTheHash)
{
    const NamedKey k(0);
    const std::vector<uint8_t> testSbox(gostTestSbox.begin(), gostTestSbox.end());
    // pki(testSbox) puts the S-box into the private key's parameters; the other key has the curve
    // OID only.
    Tdstu4145Signature withSbox(kPassword, encryptRaw(k.pki(testSbox)), 0);
    Tdstu4145Signature without(kPassword, encryptRaw(k.pki()), 0);
    std::vector<uint8_t> sb;
    EXPECT_EQ(withSbox.getSbox(sb), 64);
    EXPECT_EQ(sb, testSbox);
    EXPECT_EQ(without.getSbox(sb), 0);
    EXPECT_TRUE(sb.empty());

    const auto e = TBigInt::fromHex("77");
    const TGF2element Fe = ecMul(k.ec, k.ec.BasePoint, e).x;
    // Expected digests: the presigned signature is a function of the digest only.
    auto presigned = [&](Tdstu4145Signature& s) {
        std::vector<uint8_t> sig;
        s.update(kZeros1024, 64);
        EXPECT_EQ(TSigningSeams::signPresigned(s, sig, e, Fe), 336);
        return sig;
    };
    // The same digest computed here with the chosen S-box, or the default one when the vector is
    // empty, and then signed by the routine directly.
    auto expected = [&](const std::vector<uint8_t>& sbox) {
        Tgosthash h = sbox.empty() ? Tgosthash() : Tgosthash(sbox);
        h.update(std::span<const uint8_t>(kZeros1024.data(), 64));
        std::vector<uint8_t> sig;
        EXPECT_EQ(TSigningSeams::dstuSignPresigned(k.ec, h.doFinal(), 0, e, Fe, k.d, sig), 336);
        return sig;
    };
    // Equal octets show that each object hashes with the S-box its parameters carry.
    EXPECT_EQ(toHex(presigned(withSbox)), toHex(expected(testSbox)));
    EXPECT_EQ(toHex(presigned(without)), toHex(expected({})));
}

TEST(Dstu4145Signature, FileVariants)
{
    const Folder f("chain-163");
    // The temporary directory holds the message files and is removed at the end of the test.
    const auto dir = zebtest::makeTempDir("dstu-file");
    const auto zeros = dir / "zeros.bin";
    const auto empty = dir / "empty.bin";
    zebtest::writeFile(zeros, kZeros1024);
    zebtest::writeFile(empty, {});
    const std::u16string zerosName = u16(zeros.string());

    Tdstu4145Signature verifier(f.certificate("petrenko.cer"));
    // The file-name overloads read the file as the message, so this verifies the same signature
    // over 1024 zeros.
    EXPECT_EQ(verifier.verify(f.popSignature, zerosName), 0);
    // A missing file gives -3; an empty file or a directory gives -4.
    EXPECT_EQ(verifier.verify(f.popSignature, u16((dir / "missing.bin").string())), -3);
    EXPECT_EQ(verifier.verify(f.popSignature, u16(empty.string())), -4);
    EXPECT_EQ(verifier.verify(f.popSignature, u16(dir.string())), -4);

    Tdstu4145Signature signer(kPassword, encryptAsIs(f.storedKey), 0);
    std::vector<uint8_t> sig;
    // A signing object refuses to verify with -2 on the file path as well.
    EXPECT_EQ(signer.verify(f.popSignature, zerosName), -2);
    EXPECT_EQ(signer.sign(sig, u16((dir / "missing.bin").string())), -3);
    EXPECT_EQ(signer.sign(sig, u16(empty.string())), -4);
    ASSERT_EQ(signer.sign(sig, zerosName), 336);
    EXPECT_EQ(verifier.verify(sig, zerosName), 0);
    // A verifying object refuses to sign from a file, returning 0.
    EXPECT_EQ(verifier.sign(sig, zerosName), 0);
    std::filesystem::remove_all(dir);
}

TEST(Dstu4145Routines, SignatureLayoutAndConversions)
{
    // r from octet 0, s from octet Ld/16, each least significant octet first.
    const auto sig = encodeDstuSignature(336, TBigInt::fromHex("0102"), TBigInt::fromHex("030405"));
    std::vector<uint8_t> expected(42, 0);
    expected[0] = 0x02;
    expected[1] = 0x01;
    expected[21] = 0x05;
    expected[22] = 0x04;
    expected[23] = 0x03;
    EXPECT_EQ(toHex(sig), toHex(expected));
    TBigInt r, s;
    TECurvebin ec;
    ASSERT_TRUE(getDstuCurve(0, ec));
    // Decoding takes n so it can check each half's range; it returns true and gives back r and s
    // unchanged.
    ASSERT_TRUE(decodeDstuSignature(sig, ec.EcOrder, r, s));
    EXPECT_EQ(r, TBigInt::fromHex("0102"));
    EXPECT_EQ(s, TBigInt::fromHex("030405"));
    // Ld must be a positive multiple of 16 and each value must fit its half.
    EXPECT_TRUE(encodeDstuSignature(335, r, s).empty());
    EXPECT_TRUE(encodeDstuSignature(0, r, s).empty());
    EXPECT_TRUE(encodeDstuSignature(16, TBigInt::fromHex("100"), s).empty());
    EXPECT_EQ(encodeDstuSignature(16, TBigInt::fromHex("ff"), TBigInt::fromHex("01")), fromHex("ff01"));

    struct Len {
        int requested, Ln, Ld;
    } lens[] = {{0, 163, 336}, {400, 163, 400}, {320, 163, 336}, {350, 163, 336}, {0, 256, 512},
                {512, 256, 512}, {0, 430, 864}, {0, 570, 1152}, {1200, 570, 1200}, {1136, 570, 1152}};
    for (const Len& l : lens) EXPECT_EQ(dstuSignatureLength(l.requested, l.Ln), l.Ld) << l.requested << " " << l.Ln;

    // elementToInteger keeps the bits below Ln - 1.
    TGF2element y;
    // 0x5 in word 0 sets bits 0 and 2, and 0x6 in word 5 sets bits 161 and 162. With Ln = 163 only
    // bits below 162 survive, giving 2^161 + 5.
    y[0] = 0x5;
    y[5] = 0x6;  // bits 161 and 162
    TBigInt expectedValue(1);
    expectedValue.shiftLeft(161);
    expectedValue.addSmall(5);
    EXPECT_EQ(elementToInteger(ec.ecgf, y, 163).toHex(), expectedValue.toHex());
}

// ---------------------------------------------------------------------------------------------
// Refused keys
// ---------------------------------------------------------------------------------------------

TEST(Dstu4145Signature, PrivateKeysThatCannotBeLoaded)
{
    const NamedKey k(0);
    // The OID is followed by 05 00, a DER NULL, in place of the parameters SEQUENCE.
    std::vector<uint8_t> nullParams = derElement(dertag::Sequence, [] {
        std::vector<uint8_t> b;
        int w = 0;
        encodeOID(std::u16string(OID_DSTU4145_BE), b, 0, w);
        b.push_back(0x05);
        b.push_back(0x00);
        return b;
    }());
    std::vector<uint8_t> absentParams = derElement(dertag::Sequence, [] {
        std::vector<uint8_t> b;
        int w = 0;
        encodeOID(std::u16string(OID_DSTU4145_BE), b, 0, w);
        return b;
    }());
    // The parameters are a SEQUENCE holding only a curve OID from the normal-basis arc.
    std::vector<uint8_t> normalBasis = derElement(dertag::Sequence, [] {
        std::vector<uint8_t> b, p;
        int w = 0;
        encodeOID(std::u16string(OID_DSTU4145_BE), b, 0, w);
        encodeOID(std::u16string(u"1.2.804.2.1.1.1.1.3.1.2.2.0"), p, 0, w);
        appendElement(b, dertag::Sequence, p);
        return b;
    }());
    // A PrivateKeyInfo over 512 octets: the same key followed by a long attribute set.
    std::vector<uint8_t> body;
    {
        const auto pki = k.pki();
        DerHeader h;
        std::span<const uint8_t> content;
        ASSERT_EQ(readElement(pki, 0, h, content), 0);
        body.assign(content.begin(), content.end());
        // 500 zero octets in a context-specific [0] element after the private key push the
        // PrivateKeyInfo past 512 octets.
        appendElement(body, dertag::contextConstructed(0), std::vector<uint8_t>(500, 0));
    }
    const auto longKey = derElement(dertag::Sequence, body);
    ASSERT_GT(longKey.size(), 512u);

    // The key octets are an OCTET STRING holding 05, not an INTEGER.
    std::vector<uint8_t> notInteger = buildPrivateKeyInfo(namedAlgorithm(OID_DSTU4145_BE, 0), fromHex("040105"));

    struct Case {
        const char* what;
        std::vector<uint8_t> data;
    } cases[] = {
        {"NULL parameters", encryptAsIs(workingKey(nullParams, k.d))},
        {"absent parameters", encryptAsIs(workingKey(absentParams, k.d))},
        {"normal-basis curve", encryptAsIs(workingKey(normalBasis, k.d))},
        {"key not an INTEGER", encryptAsIs(notInteger)},
        {"over 512 octets", encryptAsIs(longKey)},
        {"wrong password (EncryptedPrivateKeyInfo)", encryptAsIs(k.pki(), u"other")},
        {"wrong password (raw)", encryptRaw(k.pki(), u"other")},
        {"truncated EncryptedPrivateKeyInfo", [&] {
             auto e = encryptAsIs(k.pki());
             e.resize(e.size() - 1);
             return e;
         }()},
        {"empty", {}},
    };
    // Every case must throw Dstu4145exception with privateKeyMessage; a wrong password, a bad
    // structure and bad parameters all look the same to the caller.
    for (const Case& c : cases) {
        EXPECT_EQ(messageOf([&] { Tdstu4145Signature s(kPassword, c.data, 0); }),
                  Dstu4145exception::privateKeyMessage)
            << c.what;
    }
    // The same key without the attributes loads.
    EXPECT_EQ(messageOf([&] { Tdstu4145Signature s(kPassword, encryptAsIs(k.pki()), 0); }), "no exception");
}

TEST(Dstu4145Signature, PublicKeysThatCannotBeLoaded)
{
    const NamedKey k(0);
    const auto good = k.spki();
    // The public key keeps q in the LE order; only the algorithm varies from case to case.
    auto withAlgorithm = [&](const std::vector<uint8_t>& alg) { return spkiOf(alg, k.q, true); };
    // Builds SEQUENCE { OID } or SEQUENCE { OID, NULL } with no curve.
    auto oidOnly = [](const char16_t* keyalg, bool nullParams) {
        std::vector<uint8_t> b;
        int w = 0;
        encodeOID(std::u16string(keyalg), b, 0, w);
        if (nullParams) {
            b.push_back(0x05);
            b.push_back(0x00);
        }
        return derElement(dertag::Sequence, b);
    };
    // The BIT STRING holds the unused-bits octet and then an INTEGER where an OCTET STRING is
    // expected.
    std::vector<uint8_t> bitStringOfInteger{0};
    appendElement(bitStringOfInteger, dertag::Integer, k.q);
    std::vector<uint8_t> notOctets = namedAlgorithm(OID_DSTU4145_LE, 0);
    appendElement(notOctets, dertag::BitString, bitStringOfInteger);
    notOctets = derElement(dertag::Sequence, notOctets);

    // A SEQUENCE holding only the AlgorithmIdentifier, with no key at all.
    std::vector<uint8_t> noBitString = derElement(dertag::Sequence, namedAlgorithm(OID_DSTU4145_LE, 0));
    std::vector<uint8_t> tooWide(k.q);
    // 22 octets in BE order with 0x01 most significant: bit 168, above m = 163.
    tooWide.insert(tooWide.begin(), 0x01);  // a bit above m

    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        const char* message;
    } cases[] = {
        {"not a SEQUENCE", {0x04, 0x00}, Dstu4145exception::publicKeyMessage},
        {"no AlgorithmIdentifier", derElement(dertag::Sequence, std::vector<uint8_t>{0x02, 0x01, 0x00}),
         Dstu4145exception::publicKeyMessage},
        {"NULL parameters", withAlgorithm(oidOnly(OID_DSTU4145_LE, true)), Dstu4145exception::publicParamsMessage},
        {"absent parameters", withAlgorithm(oidOnly(OID_DSTU4145_LE, false)), Dstu4145exception::publicParamsMessage},
        {"unknown named curve", withAlgorithm(namedAlgorithm(OID_DSTU4145_LE, u"1.2.804.2.1.1.1.1.3.1.1.2.11")),
         Dstu4145exception::publicParamsMessage},
        {"no BIT STRING", noBitString, Dstu4145exception::publicKeyMessage},
        {"key octets not an OCTET STRING", notOctets, Dstu4145exception::publicKeyMessage},
        {"point with a bit above m", spkiOf(namedAlgorithm(OID_DSTU4145_BE, 0), tooWide, false),
         Dstu4145exception::publicKeyMessage},
    };
    for (const Case& c : cases) {
        // Parameter failures give publicParamsMessage, while structural and key failures give
        // publicKeyMessage.
        EXPECT_EQ(messageOf([&] { Tdstu4145Signature s(c.data); }), c.message) << c.what;
    }
    // Every proper prefix of a good SubjectPublicKeyInfo is refused.
    for (std::size_t n = 0; n < good.size(); ++n) {
        const std::vector<uint8_t> prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_NE(messageOf([&] { Tdstu4145Signature s(prefix); }), "no exception") << n;
    }
}

TEST(Dstu4145Signature, CertificateOfAnotherKeyFamilyIsRefused)
{
    const Folder f("chain-163");
    // The raw DER is read so one octet of the key algorithm can be patched in place.
    auto der = readFile(dataPath("keys/chain-163/petrenko.cer"));
    // The SubjectPublicKeyInfo's key algorithm ...3.1.1 becomes the normal-basis ...3.1.2.
    const std::vector<uint8_t> spkiStart = fromHex("307c3060060b2a86240201010101030101");
    auto it = std::search(der.begin(), der.end(), spkiStart.begin(), spkiStart.end());
    ASSERT_NE(it, der.end());
    *(it + static_cast<std::ptrdiff_t>(spkiStart.size()) - 1) = 0x02;
    const TX509Certificate normal(der);
    // The certificate constructor refuses the patched key algorithm with publicKeyMessage.
    EXPECT_EQ(messageOf([&] { Tdstu4145Signature s(normal); }), Dstu4145exception::publicKeyMessage);
    // Through the SubjectPublicKeyInfo constructor the key algorithm is not classified; the key
    // octets, not reversed under this keyalg, do not decompress.
    EXPECT_EQ(messageOf([&] { Tdstu4145Signature s(normal.getPublicKeyInfo()); }),
              Dstu4145exception::publicKeyMessage);
}

// ---------------------------------------------------------------------------------------------
// Key parameter and private key readers
// ---------------------------------------------------------------------------------------------

TEST(Dstu4145KeyParams, LoadKeyParamsResults)
{
    const NamedKey k(0);
    // object only serves as a target; each call to loadKeyParams replaces its parameters.
    Tdstu4145Signature object(k.spki());
    const Folder explicitFolder("chain-257-explicit");
    std::vector<uint8_t> explicitAlg, key;
    ASSERT_EQ(parsePrivateKeyInfo(explicitFolder.storedKey, explicitAlg, key), 0);

    auto seqOf = [](std::vector<uint8_t> body) { return derElement(dertag::Sequence, body); };
    auto oid = [](const char16_t* text) {
        std::vector<uint8_t> b;
        int w = 0;
        encodeOID(std::u16string(text), b, 0, w);
        return b;
    };
    auto cat = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<uint8_t> keyalg = oid(OID_DSTU4145_LE);
    const std::vector<uint8_t> curve0 = oid(u"1.2.804.2.1.1.1.1.3.1.1.2.0");
    // A 64-octet S-box from gostTestSbox, and a 63-octet one that must be refused.
    const std::vector<uint8_t> sbox = derElement(dertag::OctetString, std::vector<uint8_t>(gostTestSbox.begin(), gostTestSbox.end()));
    // Codes used by the cases below: 0 means loaded, 1 a structural error, and 7 refused
    // parameters. NULL and absent parameters also give 0, with no S-box.
    const std::vector<uint8_t> shortSbox = derElement(dertag::OctetString, std::vector<uint8_t>(63, 1));

    struct Case {
        const char* what;
        std::vector<uint8_t> alg;
        int result;
        bool curve;
        int sboxLen;
    } cases[] = {
        {"named curve", seqOf(cat(keyalg, seqOf(curve0))), 0, true, 0},
        {"named curve and S-box", seqOf(cat(keyalg, seqOf(cat(curve0, sbox)))), 0, true, 64},
        {"explicit little-endian curve", explicitAlg, 0, true, 64},
        {"NULL parameters", seqOf(cat(keyalg, {0x05, 0x00})), 0, false, 0},
        {"absent parameters", seqOf(keyalg), 0, false, 0},
        {"not a SEQUENCE", cat({0x31, 0x0D}, keyalg), 1, false, 0},
        {"OID undecodable", seqOf({0x06, 0x00}), 7, false, 0},
        {"parameters an INTEGER", seqOf(cat(keyalg, {0x02, 0x01, 0x01})), 1, false, 0},
        {"curve an INTEGER", seqOf(cat(keyalg, seqOf({0x02, 0x01, 0x01}))), 1, false, 0},
        {"normal-basis named curve", seqOf(cat(keyalg, seqOf(oid(u"1.2.804.2.1.1.1.1.3.1.2.2.1")))), 7, false, 0},
        {"ECDSA named curve", seqOf(cat(keyalg, seqOf(oid(u"1.3.132.0.15")))), 7, false, 0},
        {"S-box not an OCTET STRING", seqOf(cat(keyalg, seqOf(cat(curve0, {0x02, 0x01, 0x00})))), 1, false, 0},
        {"S-box of 63 octets", seqOf(cat(keyalg, seqOf(cat(curve0, shortSbox)))), 1, false, 0},
        {"explicit curve over a normal-basis field", [&] {
             // An explicit curve SEQUENCE whose field description is not of the accepted kind; it
             // is refused with 7.
             std::vector<uint8_t> curve = derElement(dertag::Sequence, fromHex("020200a3"));
             curve = cat(curve, fromHex("020101"));
             curve = cat(curve, derElement(dertag::OctetString, std::vector<uint8_t>(21, 0x01)));
             curve = cat(curve, fromHex("020103"));
             curve = cat(curve, derElement(dertag::OctetString, std::vector<uint8_t>(21, 0x02)));
             return seqOf(cat(keyalg, seqOf(seqOf(curve))));
         }(), 7, false, 0},
        {"little-endian curve under the big-endian keyalg", [&] {
             DerHeader h, oidH;
             std::span<const uint8_t> body, o;
             EXPECT_EQ(readElement(explicitAlg, 0, h, body), 0);
             EXPECT_EQ(readElement(body, 0, oidH, o), 0);
             // The parameters that follow the OID are kept and placed under the BE OID. This
             // explicit little-endian curve is refused there with 7.
             const auto params = body.subspan(static_cast<std::size_t>(oidH.headerLength) + o.size());
             return seqOf(cat(oid(OID_DSTU4145_BE), std::vector<uint8_t>(params.begin(), params.end())));
         }(), 7, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The S-box length is checked only when loading succeeds.
        EXPECT_EQ(loadKeyParams(object, c.alg), c.result);
        if (c.result == 0) {
            std::vector<uint8_t> sb;
            EXPECT_EQ(object.getSbox(sb), c.sboxLen);
        }
    }
    // After the explicit curve the object carries curve 6.
    ASSERT_EQ(loadKeyParams(object, explicitAlg), 0);
    EXPECT_EQ(object.getBaseField().Fdegree, 257);
    EXPECT_EQ(object.keyalg(), OID_DSTU4145_LE);
    TECurvebin six;
    ASSERT_TRUE(getDstuCurve(6, six));
    EXPECT_EQ(toHex(encodeCurveParams(object.getCurve())), toHex(encodeCurveParams(six)));

    // Every proper prefix of the explicit parameters fails without reading outside them.
    for (std::size_t n = 0; n < explicitAlg.size(); ++n) {
        const std::vector<uint8_t> prefix(explicitAlg.begin(), explicitAlg.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_NE(loadKeyParams(object, prefix), 0) << n;
    }
}

TEST(Dstu4145KeyParams, LoadPrivateKeyResults)
{
    const NamedKey k(0);
    Tdstu4145Signature object(k.spki());
    // The codes are 0 for a good key, -1 for an empty SEQUENCE, -2 for an algorithm of SEQUENCE {
    // INTEGER 0 } with no OID, and 7 for key octets that are an OCTET STRING.
    EXPECT_EQ(loadPrivateKey(object, k.pki()), 0);
    EXPECT_EQ(loadPrivateKey(object, std::vector<uint8_t>{0x30, 0x00}), -1);
    EXPECT_EQ(loadPrivateKey(object, buildPrivateKeyInfo(fromHex("3003020100"), fromHex("020101"))), -2);
    EXPECT_EQ(loadPrivateKey(object, buildPrivateKeyInfo(namedAlgorithm(OID_DSTU4145_BE, 0), fromHex("0401ff"))), 7);
}

// ---------------------------------------------------------------------------------------------
// Nonces and the signing arithmetic
// ---------------------------------------------------------------------------------------------

// The nonce behind a signature made with d: e = s - d*r mod n.
TBigInt nonceOf(const TECurvebin& ec, const std::vector<uint8_t>& signature, const TBigInt& d)
{
    TBigInt r, s;
    EXPECT_TRUE(decodeDstuSignature(signature, ec.EcOrder, r, s));
    // s = e + d*r mod n, so subtracting d*r modulo n recovers e.
    return s.modSub(d.modMul(r, ec.EcOrder), ec.EcOrder);
}

TEST(Dstu4145Routines, NoncesCoverTheWholeRangeBelowTheOrder)
{
    // Curves 1 and 9 have n just below 2^Ln: half of [1, n-1] lies at or above 2^(Ln-1). Over 256
    // signatures a uniform nonce lands there about 128 times (standard deviation 8); a nonce
    // drawn below 2^(Ln-1) never does.
    const std::vector<uint8_t> digest(32, 0x5A);
    for (int code : {1, 9}) {
        SCOPED_TRACE(code);
        TECurvebin ec;
        ASSERT_TRUE(getDstuCurve(code, ec));
        const TBigInt d = TBigInt::fromHex("1234567890abcdef1234567890abcdef");
        TBigInt half;
        // half = 2^(Ln-1), where Ln is the bit length of n.
        half.setBit(ec.EcOrder.bitLength() - 1);
        int upper = 0;
        for (int i = 0; i < 256; ++i) {
            std::vector<uint8_t> sig;
            ASSERT_GT(dstuSign(ec, digest, 0, d, sig), 0);
            const TBigInt e = nonceOf(ec, sig, d);
            // A zero nonce would be out of range, so any zero fails at once.
            ASSERT_FALSE(e.isZero());
            if (e >= half) ++upper;
        }
        // 72 and 184 are 128 minus and plus 56, that is seven standard deviations.
        EXPECT_GT(upper, 72);
        EXPECT_LT(upper, 184);
    }
}

TEST(Dstu4145Routines, SignatureWithAGivenNonceFollowsTheDefinition)
{
    // r = bits of h * x(eP) below 2^(Ln-1), s = (e + d*r) mod n, the latter recomputed with plain
    // integer arithmetic for nonces and keys at the ends of their ranges.
    const std::vector<uint8_t> digest = fromHex("0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20");
    std::mt19937_64 gen(77);
    auto randomBelow = [&](const TBigInt& n) {
        // digitCount + 2 random 32-bit words, reduced modulo n - 1 with 1 then added, give a value
        // in [1, n-1]; the extra words keep the bias small.
        std::vector<uint32_t> w(static_cast<std::size_t>(n.digitCount()) + 2);
        for (auto& x : w) x = static_cast<uint32_t>(gen());
        TBigInt v = TBigInt::fromWords(w) % (n - TBigInt(1));
        v.addSmall(1);
        return v;
    };
    for (int code : {0, 6, 10}) {
        SCOPED_TRACE(code);
        TECurvebin ec;
        ASSERT_TRUE(getDstuCurve(code, ec));
        const TBigInt& n = ec.EcOrder;
        const int Ln = n.bitLength();
        const TBigInt one(1);
        // d and e are taken at 1, at n - 1 and at a random value; e also takes 2.
        for (const TBigInt& d : {one, n - one, randomBelow(n)}) {
            for (const TBigInt& e : {one, TBigInt(2), n - one, randomBelow(n)}) {
                TGivenNonces source(e);
                std::vector<uint8_t> sig;
                // TGivenNonces hands out e. One call means the first nonce drawn was used.
                ASSERT_EQ(TSigningSeams::dstuSignWith(ec, digest, 0, d, source, sig), dstuSignatureLength(0, Ln));
                EXPECT_EQ(source.calls(), 1);
                const TGF2element h = hashToElement(ec.ecgf, digest);
                // r = the bits of h * x(eP) below 2^(Ln-1).
                const TBigInt r = elementToInteger(ec.ecgf, gfMul(ec.ecgf, h, ecMul(ec, ec.BasePoint, e).x), Ln);
                TBigInt s = e;
                // addMul adds d*r to s before the reduction modulo n.
                s.addMul(d, r);
                s = s.mod(n);
                EXPECT_EQ(toHex(sig), toHex(encodeDstuSignature(dstuSignatureLength(0, Ln), r, s)))
                    << "d=" << d.toHex() << " e=" << e.toHex();
            }
        }
    }
}

TEST(Dstu4145Routines, NoncesOutsideTheRangeAreNotUsed)
{
    TECurvebin ec;
    ASSERT_TRUE(getDstuCurve(0, ec));
    const std::vector<uint8_t> digest(32, 1);
    // 0, n and n + 1 all lie outside [1, n-1].
    for (const TBigInt& e : {TBigInt(0), ec.EcOrder, ec.EcOrder + TBigInt(1)}) {
        TGivenNonces source(e);
        std::vector<uint8_t> sig{9};
        // The routine gives up with 0 after refusing every nonce drawn.
        EXPECT_EQ(TSigningSeams::dstuSignWith(ec, digest, 0, TBigInt(5), source, sig), 0) << e.toHex();
        EXPECT_EQ(sig, std::vector<uint8_t>{9});  // nothing written
        EXPECT_GT(source.calls(), 1);              // every attempt drew a fresh one
    }
}

// ---------------------------------------------------------------------------------------------
// Curve and key validation
// ---------------------------------------------------------------------------------------------

// The point (0, sqrt(b)) of order 2.
TECpointbin orderTwoPoint(const TECurvebin& ec)
{
    TECpointbin T;
    T.y = ec.b;
    // Squaring b m-1 times gives b^(2^(m-1)), which is the square root of b in GF(2^m) because one
    // more squaring gives b^(2^m) = b. With x = 0 the equation y^2 + xy = x^3 + ax^2 + b reduces
    // to y^2 = b.
    for (int i = 1; i < ec.ecgf.Fdegree; ++i) T.y = gfSquare(ec.ecgf, T.y);
    // z = 1 makes the projective point equal to its affine form.
    T.z = ec.ecgf.elone;
    return T;
}

TEST(Dstu4145KeyParams, ExplicitCurveChecks)
{
    TECurvebin good;
    ASSERT_TRUE(getDstuCurve(0, good));
    struct Case {
        const char* what;
        std::function<void(TECurvebin&)> change;
        bool valid;
    } cases[] = {
        {"named curve 0 as it is", [](TECurvebin&) {}, true},
        {"b = 0 (singular), base point moved onto it", [](TECurvebin& ec) {
             // b = 0 makes the curve singular. The base point is recompressed and decompressed so
             // that it lies on the changed curve.
             ec.b = TGF2element{};
             const TGF2element c = ecCompress(ec, ec.BasePoint);
             ASSERT_TRUE(ecDecompress(ec, c, ec.BasePoint));
         }, false},
        {"composite order 3n (n*P = O still holds)", [](TECurvebin& ec) { ec.EcOrder.mulSmall(3); }, false},
        {"order n + 2", [](TECurvebin& ec) { ec.EcOrder.addSmall(2); }, false},
        {"base point of order 2", [](TECurvebin& ec) { ec.BasePoint = orderTwoPoint(ec); }, false},
        {"base point 2P (order n)", [](TECurvebin& ec) { ec.BasePoint = ecMul(ec, ec.BasePoint, TBigInt(2)); }, true},
        {"base point at infinity", [](TECurvebin& ec) { ec.BasePoint = TECpointbin{}; }, false},
        {"base point off the curve", [](TECurvebin& ec) { ec.BasePoint.y.w[0] ^= 1; }, false},
        {"reducible polynomial x^163 + x^3 + 1", [](TECurvebin& ec) {
             // The field becomes x^163 + x^3 + 1. The base point is moved only when its compressed
             // form decompresses on that field.
             ec.ecgf = initField(163, 3, 0, 0);
             const TGF2element c = ecCompress(ec, ec.BasePoint);
             TECpointbin P;
             if (ecDecompress(ec, c, P)) ec.BasePoint = P;
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh copy of named curve 0.
        TECurvebin ec = good;
        c.change(ec);
        EXPECT_EQ(dstuCurveParamsValid(ec), c.valid);
    }
    // All eleven named curves, codes 0 to 10, must pass the same checks.
    for (int code = 0; code < 11; ++code) {
        TECurvebin ec;
        ASSERT_TRUE(getDstuCurve(code, ec));
        EXPECT_TRUE(dstuCurveParamsValid(ec)) << code;
    }
}

TEST(Dstu4145KeyParams, ExplicitParametersThatFailTheChecksAreRefused)
{
    // The explicit little-endian curve 6 of the fixture loads; with its order tripled (n*P = O
    // still) or its b cleared it does not, and neither does a key that carries it.
    const Folder f("chain-257-explicit");
    std::vector<uint8_t> alg, key;
    ASSERT_EQ(parsePrivateKeyInfo(f.storedKey, alg, key), 0);
    const NamedKey k(0);
    Tdstu4145Signature object(k.spki());
    // Loading the explicit parameters puts curve 6 into the object; six is copied from it for the
    // variations below.
    ASSERT_EQ(loadKeyParams(object, alg), 0);
    const TECurvebin six = object.getCurve();

    auto withCurve = [&](const TECurvebin& ec) {
        // encodeCurveParamsLE writes the curve as explicit little-endian parameters placed under
        // the LE OID.
        std::vector<uint8_t> params = encodeCurveParamsLE(ec), body;
        int w = 0;
        encodeOID(std::u16string(OID_DSTU4145_LE), body, 0, w);
        appendElement(body, dertag::Sequence, params);
        return derElement(dertag::Sequence, body);
    };
    EXPECT_EQ(loadKeyParams(object, withCurve(six)), 0);
    TECurvebin tripled = six;
    tripled.EcOrder.mulSmall(3);
    // Both the tripled order and the cleared b give 7.
    EXPECT_EQ(loadKeyParams(object, withCurve(tripled)), 7);
    TECurvebin noB = six;
    noB.b = TGF2element{};
    EXPECT_EQ(loadKeyParams(object, withCurve(noB)), 7);

    const TBigInt d(12345);
    // Q = -(12345*P) on curve 6, the same form that NamedKey uses.
    const auto q = compressed(six, ecNegate(six, ecMul(six, six.BasePoint, d)));
    EXPECT_EQ(messageOf([&] { Tdstu4145Signature s(spkiOf(withCurve(six), q, true)); }), "no exception");
    // A public key on the tripled curve fails with publicParamsMessage; a private key on it fails
    // with privateKeyMessage.
    EXPECT_EQ(messageOf([&] { Tdstu4145Signature s(spkiOf(withCurve(tripled), q, true)); }),
              Dstu4145exception::publicParamsMessage);
    EXPECT_EQ(messageOf([&] { Tdstu4145Signature s(kPassword, encryptRaw(workingKey(withCurve(tripled), d)), 0); }),
              Dstu4145exception::privateKeyMessage);
}

TEST(Dstu4145Signature, PublicPointsOfSmallOrderAreRefused)
{
    const Folder f("chain-257-explicit");
    std::vector<uint8_t> explicitAlg, key;
    ASSERT_EQ(parsePrivateKeyInfo(f.storedKey, explicitAlg, key), 0);
    TECurvebin six;
    ASSERT_TRUE(getDstuCurve(6, six));
    const TECpointbin T = orderTwoPoint(six);
    // Q = 777*P lies in the subgroup of order n.
    const TECpointbin Q = ecMul(six, six.BasePoint, TBigInt(777));
    // Q + T: on the curve, of order 2n, outside the subgroup the keys live in.
    const TECpointbin QT = ecToAffine(six, ecAdd(six, Q, T));
    ASSERT_TRUE(ecIsOnCurve(six, QT));

    // Zero keys of 21 octets for the 163-bit curve and of 33 = ceil(257/8) octets for curve 6.
    const std::vector<uint8_t> zero21(21, 0), zero33(33, 0);
    struct Case {
        const char* what;
        std::vector<uint8_t> spki;
        bool accepted;
    } cases[] = {
        {"named curve 0, compressed 0", spkiOf(namedAlgorithm(OID_DSTU4145_LE, 0), zero21, true), false},
        {"named curve 6, compressed 0", spkiOf(namedAlgorithm(OID_DSTU4145_LE, 6), zero33, true), false},
        {"explicit curve 6, compressed 0", spkiOf(explicitAlg, zero33, true), false},
        {"explicit curve 6, Q + T", spkiOf(explicitAlg, compressed(six, QT), true), false},
        {"explicit curve 6, Q", spkiOf(explicitAlg, compressed(six, Q), true), true},
        {"named curve 6, Q", spkiOf(namedAlgorithm(OID_DSTU4145_LE, 6), compressed(six, Q), true), true},
    };
    for (const Case& c : cases) {
        // Only Q itself, on either form of curve 6, is accepted; every other point gives
        // publicKeyMessage.
        EXPECT_EQ(messageOf([&] { Tdstu4145Signature s(c.spki); }),
                  c.accepted ? "no exception" : Dstu4145exception::publicKeyMessage)
            << c.what;
    }
}

TEST(Dstu4145Signature, PrivateKeysOutsideTheOrderAreRefused)
{
    TECurvebin ec;
    ASSERT_TRUE(getDstuCurve(0, ec));
    const TBigInt& n = ec.EcOrder;
    const TBigInt one(1);
    const std::vector<uint8_t> alg = namedAlgorithm(OID_DSTU4145_BE, 0);
    const NamedKey k(0);
    Tdstu4145Signature object(k.spki());
    struct Case {
        TBigInt d;
        bool accepted;
    } cases[] = {{TBigInt(0), false}, {n, false}, {n + one, false}, {n + n, false}, {one, true}, {n - one, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d.toHex());
        // Refused keys give 7 from loadPrivateKey, and the constructor over the same key throws
        // privateKeyMessage, so both loading paths agree.
        EXPECT_EQ(loadPrivateKey(object, workingKey(alg, c.d)), c.accepted ? 0 : 7);
        EXPECT_EQ(messageOf([&] { Tdstu4145Signature s(kPassword, encryptRaw(workingKey(alg, c.d)), 0); }),
                  c.accepted ? "no exception" : Dstu4145exception::privateKeyMessage);
    }
}

} // namespace
