/*
 * Tests the binary-curve ECDSA code against OpenSSL. The curve tables and scalar multiplication
 * are checked against OpenSSL's groups, and signatures go both ways between this code and OpenSSL.
 * Other tests cover AlgorithmIdentifier parameter parsing, point octet decoding, curve-kind
 * classification, result codes, constructor refusals and verifiers built from certificates. Keys
 * come from OpenSSL through makeKey, which also gives the SubjectPublicKeyInfo and the
 * password-protected private key that the verifier and signer constructors take. The only state
 * shared between tests is the constant password and curve OID.
 */
#include "pubkey/ecdsabinv3.h"

#include <gtest/gtest.h>

#include <openssl/ec.h>
#include <openssl/objects.h>

#include <algorithm>
#include <functional>

#include "asn1/dercodecunitv3.h"
#include "pubkey/primeellipticav3.h"
#include "pubkey/signature_test_keys.h"
#include "support/derbuilder.h"
#include "support/testsupport.h"
#include "x509/x509certificateunitv3.h"

using namespace sigtest;

namespace {

using zebtest::oidElement;
using zebtest::seq;

// Protects every private key built by makeKey and opens it again in the signer constructors, so
// both sides must use this same value; the refusal test passes a different one to force failure.
const std::u16string kPassword = u"binary";
// The algorithm OID that starts each AlgorithmIdentifier hand-built in these tests, whether named,
// explicit, NULL or absent parameters follow it.
const std::u16string kEcPublicKey = u"1.2.840.10045.2.1";

// Wraps raw point octets into SEQUENCE { algorithmIdentifier, BIT STRING } without checking them,
// so tests can hand the decoder off-curve, truncated or hybrid points.
std::vector<uint8_t> makeSpki(const std::vector<uint8_t>& algorithmIdentifier, std::span<const uint8_t> point)
{
    // The first BIT STRING content octet counts the unused bits of the last octet; it is zero
    // because the point fills whole octets.
    std::vector<uint8_t> bits = {0x00};
    bits.insert(bits.end(), point.begin(), point.end());
    return seq({algorithmIdentifier, derElement(dertag::BitString, bits)});
}

// Converts through OpenSSL's minimal big-endian byte form, which TBigInt then reads back as the
// same number.
TBigInt bnToBig(const BIGNUM* bn)
{
    std::vector<uint8_t> b(static_cast<std::size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, b.data());
    return TBigInt::fromBigEndian(b);
}

// Reads words 0.._Gfdegree of the element, where _Gfdegree is the index of the top word: for m =
// 163 it is 5, so 6 words (192 bits) are read.
TBigInt elementValue(const TECurvebin& ec, const TGF2element& e)
{
    return TBigInt::fromWords(std::span<const uint32_t>(e.w, static_cast<std::size_t>(ec.ecgf._Gfdegree) + 1));
}

// Holds one OpenSSL key with the public point octets, its SubjectPublicKeyInfo DER and its
// password-protected private key.
struct EcKey {
    Pkey key;
    std::vector<uint8_t> point;
    std::vector<uint8_t> spki;
    std::vector<uint8_t> protectedKey;
};

// Builds every encoding a test needs from one freshly generated key on the named curve.
EcKey makeKey(const char* curve)
{
    EcKey k{ecKey(curve), {}, {}, {}};
    std::size_t plen = 0;
    // The first call with a null buffer only reports the needed length in plen, and the second
    // call fills the sized vector.
    EVP_PKEY_get_octet_string_param(k.key.get(), OSSL_PKEY_PARAM_PUB_KEY, nullptr, 0, &plen);
    k.point.resize(plen);
    EVP_PKEY_get_octet_string_param(k.key.get(), OSSL_PKEY_PARAM_PUB_KEY, k.point.data(), plen, &plen);
    k.spki = spki(k.key.get());
    k.protectedKey = protectKey(kPassword, privateKeyInfo(k.key.get()));
    return k;
}

// Builds a verifier of class T from key info, feeds the whole message in one update and returns
// its verify code: 0 for valid, 1 for a well-formed mismatch and -1 for a malformed signature, as
// ResultCodesAndRoles shows.
template <class T>
int verifyWith(std::span<const uint8_t> info, std::span<const uint8_t> msg, std::span<const uint8_t> sig)
{
    T v(info);
    v.update(msg.data(), msg.size());
    return v.verify(sig);
}

// Dotted OID of an OpenSSL curve name.
std::u16string curveOid(const char* name)
{
    char buf[80] = {};
    // The final argument 1 makes OBJ_obj2txt write the numeric dotted form, never a short name.
    OBJ_obj2txt(buf, sizeof buf, OBJ_nid2obj(OBJ_sn2nid(name)), 1);
    return zebtest::u16(buf);
}

// Fails the test when f returns normally; the message must match exactly, and only
// ecdsabinexception is caught.
template <class F>
void expectThrows(F&& f, const char* message)
{
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (const ecdsabinexception& ex) {
        EXPECT_STREQ(ex.what(), message);
    }
}

} // namespace

// For every B and K table row, compares the field polynomial, a, b, order and generator with the
// OpenSSL group of the same OID. It then checks that a random multiple of G matches OpenSSL and
// that n times G is the point at infinity.
TEST(BinaryCurves, TablesAndArithmeticAgreeWithOpenSSL)
{
    // Both tables are merged so one loop covers every row.
    std::vector<Tecdsabincurve> rows(ecdsaBinaryBCurves().begin(), ecdsaBinaryBCurves().end());
    rows.insert(rows.end(), ecdsaBinaryKCurves().begin(), ecdsaBinaryKCurves().end());
    // One BN_CTX serves all rows and is freed after the loop.
    BN_CTX* ctx = BN_CTX_new();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.oid);
        const TECurvebin ec = ecdsaBinaryCurve(row);
        EC_GROUP* group = EC_GROUP_new_by_curve_name(OBJ_txt2nid(row.oid));
        ASSERT_NE(group, nullptr);
        BIGNUM* poly = BN_new();
        BIGNUM* a = BN_new();
        BIGNUM* b = BN_new();
        BIGNUM* x = BN_new();
        BIGNUM* y = BN_new();
        EC_GROUP_get_curve(group, poly, a, b, ctx);
        EXPECT_EQ(elementValue(ec, ec.ecgf.primitive_poly), bnToBig(poly));
        // a is held as a plain integer, not as a field element, so it is widened and compared as a
        // number.
        EXPECT_EQ(TBigInt(static_cast<uint64_t>(ec.a)), bnToBig(a));
        EXPECT_EQ(elementValue(ec, ec.b), bnToBig(b));
        EXPECT_EQ(ec.EcOrder, bnToBig(EC_GROUP_get0_order(group)));
        EC_POINT_get_affine_coordinates(group, EC_GROUP_get0_generator(group), x, y, ctx);
        EXPECT_EQ(elementValue(ec, ec.BasePoint.x), bnToBig(x));
        EXPECT_EQ(elementValue(ec, ec.BasePoint.y), bnToBig(y));
        EXPECT_TRUE(binaryIsOnCurve(ec, ec.BasePoint));

        // k lies below the order; EC_POINT_mul with only the generator scalar set computes k times
        // G for comparison with ecMul.
        const TBigInt k = TBigInt::randomBelow(ec.EcOrder);
        const TECpointbin R = ecMul(ec, ec.BasePoint, k);
        EC_POINT* ref = EC_POINT_new(group);
        const std::vector<uint8_t> kb = k.toBigEndian();
        BIGNUM* kbn = BN_bin2bn(kb.data(), static_cast<int>(kb.size()), nullptr);
        EC_POINT_mul(group, ref, kbn, nullptr, nullptr, ctx);
        EC_POINT_get_affine_coordinates(group, ref, x, y, ctx);
        EXPECT_EQ(elementValue(ec, R.x), bnToBig(x));
        EXPECT_EQ(elementValue(ec, R.y), bnToBig(y));
        // Multiplying by the order must give infinity, which ties EcOrder to the arithmetic and
        // not just to the table.
        EXPECT_TRUE(ecIsInfinity(ec, ecMul(ec, ec.BasePoint, ec.EcOrder)));

        for (BIGNUM* bn : {poly, a, b, x, y, kbn}) BN_free(bn);
        EC_POINT_free(ref);
        EC_GROUP_free(group);
    }
    BN_CTX_free(ctx);
}

TEST(BinaryCurves, NamedCurveK163)
{
    std::u16string oid;
    TECurvebin ec;
    bool hasCurve = false;
    ASSERT_EQ(loadBinaryCurveParams(seq({oidElement(kEcPublicKey), oidElement(u"1.3.132.0.1")}), oid, ec, hasCurve), 0);
    EXPECT_TRUE(hasCurve);
    EXPECT_EQ(oid, kEcPublicKey);
    EXPECT_EQ(ec.ecgf.Fdegree, 163);
    EXPECT_EQ(ec.a, 1);
    // On this curve b is the unit element.
    EXPECT_TRUE(gfEqual(ec.ecgf, ec.b, ec.ecgf.elone));

    const struct {
        const char* name;
        std::vector<uint8_t> algId;
        int expected;
        bool hasCurve;
    } cases[] = {
        {"NULL parameters", seq({oidElement(kEcPublicKey), zebtest::fromHex("0500")}), 0, false},
        {"no parameters", seq({oidElement(kEcPublicKey)}), 0, false},
        {"prime curve", seq({oidElement(kEcPublicKey), oidElement(u"1.2.840.10045.3.1.7")}), -1, false},
        {"explicit parameters that are not X9.62", seq({oidElement(kEcPublicKey), zebtest::fromHex("3003020101")}), -2, false},
        {"not a SEQUENCE", zebtest::fromHex("0500"), -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts true so that the false cases prove the function clears the flag.
        bool has = true;
        TECurvebin curve;
        EXPECT_EQ(loadBinaryCurveParams(c.algId, oid, curve, has), c.expected);
        EXPECT_EQ(has, c.hasCurve);
    }
}

namespace {

// One interop row: the OpenSSL curve and digest names, factories that build the class under test
// as verifier (from key info) or signer (from password and protected key), and the algorithm OID
// the signer must report.
struct BinCase {
    const char* curve;
    const char* md;
    std::function<std::unique_ptr<TECDSAsignature>(std::span<const uint8_t>)> verifier;
    std::function<std::unique_ptr<TECDSAsignature>(const std::u16string&, std::span<const uint8_t>)> signer;
    std::u16string oid;
};

// Binds the constructors of T into type-erased factories so one table can mix signature classes.
template <class T>
BinCase binCase(const char* curve, const char* md, std::u16string oid)
{
    return BinCase{curve, md, [](std::span<const uint8_t> i) { return std::make_unique<T>(i); },
                   [](const std::u16string& pw, std::span<const uint8_t> d) { return std::make_unique<T>(pw, d); },
                   std::move(oid)};
}

} // namespace

// Each row signs with the class under test and has OpenSSL verify, then verifies an OpenSSL
// signature and must reject it over a message whose last letter differs only in case.
TEST(BinaryEcdsa, InteroperatesWithOpenSSL)
{
    // The two TECDSAsignatureRecommended rows expect the same OID, yet OpenSSL checks them with
    // SHA256 and SHA512, so these rows pass only if that class's digest follows the curve.
    const BinCase cases[] = {
        binCase<TECDSAsignature>("sect163r2", "SHA1", u"1.2.840.10045.4.1"),
        binCase<TECDSAsignatureSha256>("sect163k1", "SHA256", u"1.2.840.10045.4.3.2"),
        binCase<TECDSAsignatureSha256>("sect233r1", "SHA256", u"1.2.840.10045.4.3.2"),
        binCase<TECDSAsignatureSha384>("sect283k1", "SHA384", u"1.2.840.10045.4.3.3"),
        binCase<TECDSAsignatureRecommended>("sect409r1", "SHA256", u"1.2.840.10045.4.2"),
        binCase<TECDSAsignatureRecommended>("sect571k1", "SHA512", u"1.2.840.10045.4.2"),
        binCase<TECDSAsignatureSha512>("sect571r1", "SHA512", u"1.2.840.10045.4.3.4"),
        binCase<TECDSAsignature>("sect233k1", "SHA1", u"1.2.840.10045.4.1"),
    };
    const std::vector<uint8_t> msg = bytesOf("binary curve message");
    const std::vector<uint8_t> other = bytesOf("binary curve messagE");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.curve) + " " + c.md);
        const EcKey k = makeKey(c.curve);
        auto signer = c.signer(kPassword, k.protectedKey);
        EXPECT_EQ(signer->algorithmOID(), c.oid);
        signer->update(msg.data(), msg.size());
        std::vector<uint8_t> sig;
        // sign returns the signature length in bits, which must equal eight times its byte count,
        // and outputDataLen is an upper bound on the bytes.
        const int bits = signer->sign(sig);
        EXPECT_EQ(bits, static_cast<int>(sig.size()) * 8);
        EXPECT_LE(static_cast<int>(sig.size()), signer->outputDataLen());
        EXPECT_TRUE(opensslVerify(k.key.get(), c.md, msg, sig)) << "OpenSSL rejects our signature";

        const std::vector<uint8_t> peer = opensslSign(k.key.get(), c.md, msg);
        auto v = c.verifier(k.spki);
        v->update(msg.data(), msg.size());
        EXPECT_EQ(v->verify(peer), 0);
        auto v2 = c.verifier(k.spki);
        v2->update(other.data(), other.size());
        // A well-formed signature over a different message gives 1, not -1.
        EXPECT_EQ(v2->verify(peer), 1);
    }
}

// The nonce inverse is blinded by a fresh random factor on every signature: whatever factor is
// drawn, repeated signatures of one message differ and each verifies, with us and with OpenSSL.
TEST(BinaryEcdsa, RepeatedSignaturesWithBlindedNonceInverseVerify)
{
    const std::vector<uint8_t> msg = bytesOf("blinded nonce inverse");
    // Runs on a small and a large curve; every round uses a fresh signer, and each signature must
    // verify on both sides and differ from all earlier ones, since two equal ECDSA signatures on
    // one message would mean a repeated nonce.
    for (const char* curve : {"sect163r2", "sect571k1"}) {
        SCOPED_TRACE(curve);
        const EcKey k = makeKey(curve);
        std::vector<std::vector<uint8_t>> seen;
        for (int i = 0; i < 12; ++i) {
            TECDSAsignatureSha256 signer(kPassword, k.protectedKey);
            signer.update(msg.data(), msg.size());
            std::vector<uint8_t> sig;
            ASSERT_GT(signer.sign(sig), 0);
            TECDSAsignatureSha256 verifier(k.spki);
            verifier.update(msg.data(), msg.size());
            EXPECT_EQ(verifier.verify(sig), 0);
            EXPECT_TRUE(opensslVerify(k.key.get(), "SHA256", msg, sig));
            EXPECT_EQ(std::find(seen.begin(), seen.end(), sig), seen.end());
            seen.push_back(sig);
        }
    }
}

// The same public point is given compressed, with explicit curve parameters and in hybrid form.
// Each must decode to the point from the named-curve SPKI and verify the same OpenSSL signature,
// and the explicit parameters must rebuild the table curve.
TEST(BinaryEcdsa, KeyEncodingsOfTheSamePoint)
{
    for (const char* curve : {"sect163r2", "sect233k1"}) {  // pentanomial and trinomial basis
        SCOPED_TRACE(curve);
        const EcKey k = makeKey(curve);
        const std::vector<uint8_t> msg = bytesOf("encodings");
        const std::vector<uint8_t> sig = opensslSign(k.key.get(), "SHA1", msg);
        const std::vector<uint8_t> compressed = ecSpkiWith(k.key.get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                                           OSSL_PKEY_EC_POINT_CONVERSION_FORMAT_COMPRESSED);
        const std::vector<uint8_t> explicitKey =
            ecSpkiWith(k.key.get(), OSSL_PKEY_PARAM_EC_ENCODING, OSSL_PKEY_EC_ENCODING_EXPLICIT);
        std::vector<uint8_t> hybrid = k.point;
        // Changing only the leading octet turns the encoding into hybrid form while x and y stay
        // as they are.
        hybrid[0] = 0x06;
        const std::vector<uint8_t> hybridKey =
            makeSpki(seq({oidElement(kEcPublicKey), oidElement(curveOid(curve))}), hybrid);

        const TECpointbin Q = TECDSAsignature(k.spki).getPublickey();
        for (const auto* info : {&compressed, &explicitKey, &hybridKey}) {
            TECDSAsignature v(*info);
            EXPECT_TRUE(v.getPublickey() == Q);
            EXPECT_EQ(verifyWith<TECDSAsignature>(*info, msg, sig), 0);
        }
        const TECurvebin fromExplicit = TECDSAsignature(explicitKey).getCurve();
        const TECurvebin named = TECDSAsignature(k.spki).getCurve();
        // The polynomials are compared as elements of the named curve's field.
        EXPECT_TRUE(gfEqual(named.ecgf, fromExplicit.ecgf.primitive_poly, named.ecgf.primitive_poly));
        EXPECT_TRUE(gfEqual(named.ecgf, fromExplicit.b, named.b));
        EXPECT_EQ(fromExplicit.a, named.a);
        EXPECT_EQ(fromExplicit.EcOrder, named.EcOrder);
        EXPECT_TRUE(fromExplicit.BasePoint == named.BasePoint);
    }
}

// Builds valid encodings of G (uncompressed, compressed, hybrid 07) and malformed variants.
// decodeBinaryPoint must return 0 and G for the valid ones, 0 for the single infinity octet and -1
// for every malformed case.
TEST(BinaryEcdsa, PointOctets)
{
    std::u16string oid;
    TECurvebin ec;
    bool hasCurve = false;
    ASSERT_EQ(loadBinaryCurveParams(seq({oidElement(kEcPublicKey), oidElement(u"1.3.132.0.15")}), oid, ec, hasCurve), 0);
    // Coordinates of 21 octets each (m = 163).
    const std::vector<uint8_t> x = elementValue(ec, ec.BasePoint.x).toBigEndian(21);
    const std::vector<uint8_t> y = elementValue(ec, ec.BasePoint.y).toBigEndian(21);
    // Lays out a tag octet, then x, then y when withY is set.
    const auto point = [&](uint8_t t, bool withY) {
        std::vector<uint8_t> out;
        out.reserve(1 + x.size() + y.size());
        out.push_back(t);
        out.insert(out.end(), x.begin(), x.end());
        if (withY) out.insert(out.end(), y.begin(), y.end());
        return out;
    };
    // The y-tilde bit of the base point: bit 0 of y/x.
    const TGF2element z = gfMul(ec.ecgf, ec.BasePoint.y, gfInverse(ec.ecgf, ec.BasePoint.x));
    const uint8_t compressedTag = static_cast<uint8_t>(2 + (z[0] & 1));
    std::vector<uint8_t> offCurve = point(4, true);
    // Changes y in its lowest bit while x stays.
    offCurve.back() ^= 1;
    std::vector<uint8_t> highBit = point(4, true);
    // 21 octets hold bits 0..167, so 0x80 in the first x octet is bit 167, above the top bit 162
    // of a reduced element.
    highBit[1] |= 0x80;  // a bit above m = 163
    // An x with Tr(x + a + b/x^2) = 1 has no point.
    std::vector<uint8_t> noPoint;
    // Dividing the curve equation by x^2 with z = y/x gives z^2 + z = x + a + b/x^2, which has a
    // root only when the trace of the right side is 0. The loop tries x = 2, 3, ... until the
    // trace is 1 and encodes that x compressed.
    for (uint32_t i = 2; noPoint.empty(); ++i) {
        TGF2element cx;
        cx[0] = i;
        const TGF2element x2 = gfSquare(ec.ecgf, cx);
        TGF2element beta = gfAdd(ec.ecgf, cx, gfMul(ec.ecgf, ec.b, gfInverse(ec.ecgf, x2)));
        // a is stored as a flag, so a nonzero a adds the unit element.
        if (ec.a) beta = gfAdd(ec.ecgf, beta, ec.ecgf.elone);
        if (gfTrace(ec.ecgf, beta) == 1) {
            noPoint = {0x02};
            const std::vector<uint8_t> o = elementValue(ec, cx).toBigEndian(21);
            noPoint.insert(noPoint.end(), o.begin(), o.end());
        }
    }
    const struct {
        const char* name;
        std::vector<uint8_t> octets;
        int expected;
        bool isG;
    } cases[] = {
        {"uncompressed", point(4, true), 0, true},
        {"compressed", point(compressedTag, false), 0, true},
        {"hybrid 07", point(7, true), 0, true},
        {"infinity", {0x00}, 0, false},
        {"not on the curve", offCurve, -1, false},
        {"bit above the degree", highBit, -1, false},
        {"compressed x without a point", noPoint, -1, false},
        {"one octet short", std::vector<uint8_t>(offCurve.begin(), offCurve.end() - 1), -1, false},
        {"unknown first octet", point(5, true), -1, false},
        {"empty", {}, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // P is checked against G only for the rows marked isG; other results are ignored.
        TECpointbin P;
        EXPECT_EQ(decodeBinaryPoint(ec, c.octets, P), c.expected);
        if (c.isG) { EXPECT_TRUE(P == ec.BasePoint); }
    }
    TECpointbin other;
    // 5 - tag swaps 2 and 3, so the other point with the same x is decoded, and in characteristic
    // 2 its y is x + y, the negative of G.
    ASSERT_EQ(decodeBinaryPoint(ec, point(static_cast<uint8_t>(5 - compressedTag), false), other), 0);
    EXPECT_TRUE(gfEqual(ec.ecgf, other.y, gfAdd(ec.ecgf, ec.BasePoint.x, ec.BasePoint.y))) << "the negative point";
}

// ecdsaCurveKind must return 1 for binary curves (named or explicit), 0 for prime curves and for
// NULL or absent parameters, and -1 for other curve OIDs and non-DER input. The hand-built rows
// carry a two-octet placeholder point, so the kind comes from the parameters alone.
TEST(BinaryEcdsa, CurveKindPicksTheClass)
{
    const EcKey b163 = makeKey("sect163r2");
    const EcKey p256 = makeKey("P-256");
    const std::vector<uint8_t> point = {0x04, 0x01};
    const auto withParams = [&](const std::vector<uint8_t>& params) {
        return makeSpki(seq({oidElement(kEcPublicKey), params}), point);
    };
    const struct {
        const char* name;
        std::vector<uint8_t> spki;
        int expected;
    } cases[] = {
        {"B-163", b163.spki, 1},
        {"K-163", withParams(oidElement(u"1.3.132.0.1")), 1},
        {"K-571", withParams(oidElement(u"1.3.132.0.38")), 1},
        {"P-256", p256.spki, 0},
        {"secp256k1", withParams(oidElement(u"1.3.132.0.10")), 0},
        {"explicit prime parameters",
         ecSpkiWith(p256.key.get(), OSSL_PKEY_PARAM_EC_ENCODING, OSSL_PKEY_EC_ENCODING_EXPLICIT), 0},
        {"explicit binary parameters",
         ecSpkiWith(b163.key.get(), OSSL_PKEY_PARAM_EC_ENCODING, OSSL_PKEY_EC_ENCODING_EXPLICIT), 1},
        {"NULL parameters", withParams(zebtest::fromHex("0500")), 0},
        {"no parameters", makeSpki(seq({oidElement(kEcPublicKey)}), point), 0},
        {"DSTU 4145 curve", withParams(oidElement(u"1.2.804.2.1.1.1.1.3.1.1.2.6")), -1},
        {"unknown curve", withParams(oidElement(u"1.3.36.3.3.2.8.1.1.7")), -1},
        {"not DER", bytesOf("garbage"), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ecdsaCurveKind(c.spki), c.expected);
    }
}

// For sect163r2 the signer reports 58 output octets and a 163-bit length, and an actual DER
// signature stays within 50 octets. The verify table then shows that r of n or r + n is out of
// range and s of 0 is refused (all -1), that swapped r and s are well formed but wrong (1), and
// that non-DER input gives -1.
TEST(BinaryEcdsa, ResultCodesAndRoles)
{
    const EcKey k = makeKey("sect163r2");
    TECDSAsignature signer(kPassword, k.protectedKey);
    EXPECT_EQ(signer.outputDataLen(), 58);
    EXPECT_EQ(signer.btlen(), 163);
    const std::vector<uint8_t> msg = bytesOf("codes");
    signer.update(msg.data(), msg.size());
    std::vector<uint8_t> sig;
    ASSERT_GT(signer.sign(sig), 0);
    EXPECT_LE(sig.size(), 50u);

    TBigInt r;
    TBigInt s;
    // r and s are taken from a real signature so each bad case differs from a valid one in one way
    // only.
    ASSERT_TRUE(decodeEcdsaSignature(sig, r, s));
    const TBigInt n = signer.getCurve().EcOrder;
    const struct {
        const char* name;
        std::vector<uint8_t> sig;
        int expected;
    } cases[] = {
        {"valid", sig, 0},
        {"r = n", encodeEcdsaSignature(n, s), -1},
        {"r + n", encodeEcdsaSignature(r + n, s), -1},
        {"s = 0", encodeEcdsaSignature(r, TBigInt(0)), -1},
        {"swapped", encodeEcdsaSignature(s, r), 1},
        {"not DER", bytesOf("0"), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verifyWith<TECDSAsignature>(k.spki, msg, c.sig), c.expected);
    }

    // A signer object refuses to verify with -2. A verifier reports 0 output octets, and its sign
    // returns 0 without touching the buffer.
    TECDSAsignature selfCheck(kPassword, k.protectedKey);
    EXPECT_EQ(selfCheck.verify(sig), -2);
    TECDSAsignature verifier(k.spki);
    EXPECT_EQ(verifier.outputDataLen(), 0);
    std::vector<uint8_t> untouched = {9};
    EXPECT_EQ(verifier.sign(untouched), 0);
    EXPECT_EQ(untouched, std::vector<uint8_t>{9});
}

// Each verifying key below must make the constructor throw with the verification message:
// off-curve, infinity, NULL parameters, prime curve and truncated DER. A wrong password, empty key
// data or a prime-curve private key must throw the signing message.
TEST(BinaryEcdsa, ConstructorsRefuseKeysWithTheirMessages)
{
    const EcKey k = makeKey("sect163r2");
    std::vector<uint8_t> offCurve = k.point;
    offCurve.back() ^= 1;
    const struct {
        const char* name;
        std::vector<uint8_t> info;
    } verifying[] = {
        {"point not on the curve", makeSpki(seq({oidElement(kEcPublicKey), oidElement(u"1.3.132.0.15")}), offCurve)},
        {"point at infinity", makeSpki(seq({oidElement(kEcPublicKey), oidElement(u"1.3.132.0.15")}), std::vector<uint8_t>{0})},
        {"NULL parameters", makeSpki(seq({oidElement(kEcPublicKey), zebtest::fromHex("0500")}), k.point)},
        {"prime curve", spki(ecKey("P-256").get())},
        {"one octet short", std::vector<uint8_t>(k.spki.begin(), k.spki.end() - 1)},
    };
    for (const auto& c : verifying) {
        SCOPED_TRACE(c.name);
        expectThrows([&] { TECDSAsignature v(c.info); }, "Cannot init signature verification");
    }
    expectThrows([&] { TECDSAsignature s(u"wrong", k.protectedKey); }, "Cannot init signature");
    expectThrows([&] { TECDSAsignature s(kPassword, std::vector<uint8_t>{}); }, "Cannot init signature");
    const std::vector<uint8_t> primeKey = protectKey(kPassword, privateKeyInfo(ecKey("P-256").get()));
    expectThrows([&] { TECDSAsignature s(kPassword, primeKey); }, "Cannot init signature");
}

// A verifier built from a self-signed sect283r1 certificate takes the certificate's public key and
// must accept the certificate's own signature over its TBS bytes, while a prime-curve certificate
// is classified 0 and refused.
TEST(BinaryEcdsa, VerifierFromACertificateChecksItsSignature)
{
    const EcKey k = makeKey("sect283r1");
    const TX509Certificate cert(selfSignedCertificate(k.key.get(), "SHA256"));
    EXPECT_EQ(ecdsaCurveKind(cert), 1);
    TECDSAsignatureSha256 v(cert);
    EXPECT_TRUE(v.getPublickey() == TECDSAsignature(k.spki).getPublickey());
    v.update(cert.tbs().data(), cert.tbs().size());
    EXPECT_EQ(v.verify(cert.getSignaturevalue()), 0);

    const TX509Certificate prime(selfSignedCertificate(ecKey("P-256").get(), "SHA256"));
    EXPECT_EQ(ecdsaCurveKind(prime), 0);
    expectThrows([&] { TECDSAsignatureSha256 wrongKind(prime); }, "Cannot init signature verification");
}
