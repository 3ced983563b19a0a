/*
 * Tests the prime-field elliptic-curve code. Curve tables, point multiplication and point decoding
 * are checked against OpenSSL and against the worked GOST R 34.10-2001 example. The ECDSA and GOST
 * R 34.10-2001 classes are checked for interoperability, result codes and the keys they refuse.
 * makeKey draws a fresh OpenSSL key and splits it into curve OID, point, scalar,
 * SubjectPublicKeyInfo and password-protected private key. The other helpers reassemble those
 * pieces into well-formed or deliberately broken structures, so each case changes one part only.
 */
#include "pubkey/primeellipticav3.h"

#include <gtest/gtest.h>

#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>

#include <functional>

#include "asn1/dercodecunitv3.h"
#include "pubkey/signature_test_keys.h"
#include "support/derbuilder.h"
#include "support/testsupport.h"
#include "symmetric/Gosthashv3.h"
#include "symmetric/sha1mdunitv3.h"
#include "x509/x509certificateunitv3.h"

using namespace sigtest;

namespace {

using zebtest::integer;
using zebtest::octets;
using zebtest::oidElement;
using zebtest::seq;

// Every protected private key in this file is encrypted under this password, and the signing
// constructors are given the same one.
const std::u16string kPassword = u"ключ";
const std::u16string kEcPublicKey = u"1.2.840.10045.2.1";
const std::u16string kGost2001 = u"1.2.804.2.1.1.1.1.3.7";

// Takes the parameters as finished DER octets, so the callers can pass a curve OID, NULL, or
// explicit ECParameters alike.
std::vector<uint8_t> algId(std::u16string_view oid, const std::vector<uint8_t>& params)
{
    return seq({oidElement(oid), params});
}

// The BIT STRING starts with 0 unused bits, followed by the point octets as given, so malformed
// points pass through unchanged.
std::vector<uint8_t> makeSpki(const std::vector<uint8_t>& algorithmIdentifier, std::span<const uint8_t> point)
{
    std::vector<uint8_t> bits = {0x00};
    bits.insert(bits.end(), point.begin(), point.end());
    return seq({algorithmIdentifier, derElement(dertag::BitString, bits)});
}

std::vector<uint8_t> makePrivateKeyInfo(const std::vector<uint8_t>& algorithmIdentifier, const TBigInt& d)
{
    return seq({zebtest::fromHex("020100"), algorithmIdentifier, octets(integer(d))});
}

// A key of an OpenSSL curve with its parts.
struct EcKey {
    Pkey key;
    std::vector<uint8_t> curveOid;  // the OID element of the curve
    std::vector<uint8_t> point;     // uncompressed public point
    TBigInt d;
    std::vector<uint8_t> spki;
    std::vector<uint8_t> protectedKey;
};

// Builds every form a test needs from one fresh OpenSSL key. The group name is mapped to its
// dotted OID through OpenSSL's object table. The public point is read twice, first to learn its
// length and then to fill it.
EcKey makeKey(const char* curve)
{
    EcKey k{ecKey(curve), {}, {}, {}, {}, {}};
    char name[64] = {};
    std::size_t len = 0;
    EVP_PKEY_get_utf8_string_param(k.key.get(), OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, &len);
    char oid[80] = {};
    OBJ_obj2txt(oid, sizeof oid, OBJ_nid2obj(OBJ_sn2nid(name)), 1);
    k.curveOid = oidElement(zebtest::u16(oid));
    std::size_t plen = 0;
    EVP_PKEY_get_octet_string_param(k.key.get(), OSSL_PKEY_PARAM_PUB_KEY, nullptr, 0, &plen);
    k.point.resize(plen);
    EVP_PKEY_get_octet_string_param(k.key.get(), OSSL_PKEY_PARAM_PUB_KEY, k.point.data(), plen, &plen);
    k.d = bnParam(k.key.get(), OSSL_PKEY_PARAM_PRIV_KEY);
    k.spki = spki(k.key.get());
    k.protectedKey = protectKey(kPassword, privateKeyInfo(k.key.get()));
    return k;
}

// Feeds the whole message and returns the verify code: 0 for a match, 1 for a mismatch, and a
// negative value for an unusable signature.
template <class T>
int verifyWith(std::span<const uint8_t> info, std::span<const uint8_t> msg, std::span<const uint8_t> sig)
{
    T v(info);
    v.update(msg.data(), msg.size());
    return v.verify(sig);
}

// OpenSSL's ECDSA over a digest computed elsewhere.
std::vector<uint8_t> opensslSignDigest(EVP_PKEY* key, std::span<const uint8_t> digest)
{
    // A first sign call with a null output asks for the maximum length. After the second call the
    // vector shrinks to the octets actually written, since a DER ECDSA signature can be shorter
    // than the maximum.
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    std::size_t len = 0;
    std::vector<uint8_t> sig;
    bool ok = ctx && EVP_PKEY_sign_init(ctx) > 0 && EVP_PKEY_sign(ctx, nullptr, &len, digest.data(), digest.size()) > 0;
    if (ok) {
        sig.resize(len);
        ok = EVP_PKEY_sign(ctx, sig.data(), &len, digest.data(), digest.size()) > 0;
        sig.resize(len);
    }
    EVP_PKEY_CTX_free(ctx);
    // The context is freed before the throw, so a failure does not leak it.
    if (!ok) throw std::runtime_error("OpenSSL: cannot sign a digest");
    return sig;
}

// Goes through the library's own parameter parser with an ecPublicKey identifier naming the curve.
// It throws unless the parse succeeds and reports that a curve was loaded.
TGostcurve namedCurve(std::u16string_view oid)
{
    std::u16string keyOid;
    TGostcurve ec;
    bool hasCurve = false;
    if (loadPrimeCurveParams(algId(kEcPublicKey, oidElement(oid)), keyOid, ec, hasCurve) != 0 || !hasCurve)
        throw std::runtime_error("curve not loaded");
    return ec;
}

TBigInt bnToBig(const BIGNUM* bn)
{
    std::vector<uint8_t> b(static_cast<std::size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, b.data());
    return TBigInt::fromBigEndian(b);
}

// The RFC 5832 example of GOST R 34.10-2001 (a = 7).
struct GostExample {
    // The curve, key, digest integer, nonce, expected signature and public point of the published
    // example; all points are affine with Z = 1.
    TGostcurve ec;
    TBigInt d, e, k, r, s;
    Tgostpoint Q;
};

GostExample gostExample()
{
    GostExample x;
    x.ec.pfield = TBigInt::fromDecimal("57896044618658097711785492504343953926634992332820282019728792003956564821041");
    x.ec.A.setValue(7);
    x.ec.B = TBigInt::fromDecimal("43308876546767276905765904595650931995942111794451039583252968842033849580414");
    x.ec.n = TBigInt::fromDecimal("57896044618658097711785492504343953927082934583725450622380973592137631069619");
    x.ec.bp.X.setValue(2);
    x.ec.bp.Y = TBigInt::fromDecimal("4018974056539037503335449422937059775635739389905545080690979365213431566280");
    x.ec.bp.Z.setValue(1);
    x.d = TBigInt::fromDecimal("55441196065363246126355624130324183196576709222340016572108097750006097525544");
    x.e = TBigInt::fromDecimal("20798893674476452017134061561508270130637142515379653289952617252661468872421");
    x.k = TBigInt::fromDecimal("53854137677348463731403841147996619241504003434302020712960838528893196233395");
    x.r = TBigInt::fromDecimal("29700980915817952874371204983938256990422752107994319651632687982059210933395");
    x.s = TBigInt::fromDecimal("574973400270084654178925310019147038455227042649098563933718999175515839552");
    x.Q.X = TBigInt::fromDecimal("57520216126176808443631405023338071176630104906313632182896741342206604859403");
    x.Q.Y = TBigInt::fromDecimal("17614944419213781543809391949654080031942662045363639260709847859438286763994");
    x.Q.Z.setValue(1);
    return x;
}

// X9.62 ECParameters of a prime curve.
std::vector<uint8_t> explicitParams(const TGostcurve& ec)
{
    const std::size_t len = static_cast<std::size_t>(ec.pfield.byteLength());
    std::vector<uint8_t> base = {0x04};
    const auto x = ec.bp.X.toBigEndian(len);
    const auto y = ec.bp.Y.toBigEndian(len);
    base.insert(base.end(), x.begin(), x.end());
    base.insert(base.end(), y.begin(), y.end());
    return seq({zebtest::fromHex("020101"), seq({oidElement(u"1.2.840.10045.1.1"), integer(ec.pfield)}),
                seq({octets(ec.A.toBigEndian(len)), octets(ec.B.toBigEndian(len))}), octets(base), integer(ec.n),
                zebtest::fromHex("020101")});
}

bool samePoint(const Tgostpoint& a, const Tgostpoint& b) { return a.X == b.X && a.Y == b.Y && a.Z == b.Z; }

// Only primeecdsaexception is caught; a call that returns normally is a failure, and any other
// exception type escapes and fails the test.
template <class F>
void expectThrows(F&& f, const char* message)
{
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (const primeecdsaexception& ex) {
        EXPECT_STREQ(ex.what(), message);
    }
}

} // namespace

// The curves have a = -3, a = 0 and a 521-bit field. For each, edge scalars and four random ones
// must give the same point from the secret-scalar ladder and the variable-time multiplication.
TEST(PrimeCurves, LadderEqualsVariableTimeMultiplicationOnEdgeScalars)
{
    // Edge scalars of the secret-scalar ladder (fixed-length k + n or k + 2n, complete formulas)
    // against the variable-time multiplication, on curves with a = -3, a = 0 and a 521-bit field.
    for (const char16_t* oid : {u"1.2.840.10045.3.1.7", u"1.3.132.0.10", u"1.3.132.0.35", u"1.3.132.0.8"}) {
        const TGostcurve ec = namedCurve(oid);
        SCOPED_TRACE(zebtest::toHex(ec.n.toBigEndian()));
        const TBigInt& n = ec.n;
        const auto minus = [&](uint32_t v) {
            TBigInt t = n;
            t.subSmall(v);
            return t;
        };
        TBigInt top;
        // top has only bit bitLength(n) - 1 set and ones has every bit below it, so for a 256-bit
        // n they are 2^255 and 2^255 - 1.
        top.setBit(n.bitLength() - 1);
        TBigInt ones;
        for (int i = 0; i < n.bitLength() - 1; ++i) ones.setBit(i);
        TBigInt half = n;
        half.shiftRight1();
        std::vector<TBigInt> scalars = {TBigInt(0), TBigInt(1), TBigInt(2), TBigInt(3), minus(1), minus(2),
                                        top,        ones,       half,       n,          n + TBigInt(1)};
        for (int i = 0; i < 4; ++i) scalars.push_back(TBigInt::randomBelow(n));
        for (const TBigInt& k : scalars) {
            const Tgostpoint ladder = primeMul(ec, ec.bp, k);
            const Tgostpoint reference = primeMulPublic(ec, ec.bp, k);
            EXPECT_TRUE(samePoint(ladder, reference)) << k.toHex();
        }
        // 0·G is the point at infinity, marked by Z = 0.
        EXPECT_TRUE(primeMul(ec, ec.bp, TBigInt(0)).Z.isZero());
        const Tgostpoint last = primeMul(ec, ec.bp, minus(1));
        EXPECT_EQ(last.X, ec.bp.X);
        // (n - 1)G = -G, which keeps x and replaces y with p - y.
        EXPECT_EQ(last.Y, ec.pfield - ec.bp.Y);  // (n - 1) G = -G
    }
}

TEST(PrimeCurves, TablesAndArithmeticAgreeWithOpenSSL)
{
    // Gathers the OIDs of both curve tables so that every row is compared with OpenSSL's group of
    // the same OID.
    std::vector<std::pair<std::string, bool>> oids;  // OID, from the P table
    for (const auto& row : ecdsaPrimeCurves()) oids.emplace_back(row.oid, true);
    for (const auto& row : secPrimeCurves()) oids.emplace_back(row.oid, false);
    BN_CTX* ctx = BN_CTX_new();
    for (const auto& [oid, pTable] : oids) {
        SCOPED_TRACE(oid);
        const TGostcurve ec = namedCurve(zebtest::u16(oid));
        EC_GROUP* group = EC_GROUP_new_by_curve_name(OBJ_txt2nid(oid.c_str()));
        ASSERT_NE(group, nullptr);
        BIGNUM* p = BN_new();
        BIGNUM* a = BN_new();
        BIGNUM* b = BN_new();
        // p, a, b, the order and the generator are each compared with OpenSSL's values, and the
        // generator must also satisfy the curve equation.
        EC_GROUP_get_curve(group, p, a, b, ctx);
        EXPECT_EQ(ec.pfield, bnToBig(p));
        EXPECT_EQ(ec.A, bnToBig(a));
        EXPECT_EQ(ec.B, bnToBig(b));
        EXPECT_EQ(ec.n, bnToBig(EC_GROUP_get0_order(group)));
        BIGNUM* gx = BN_new();
        BIGNUM* gy = BN_new();
        EC_POINT_get_affine_coordinates(group, EC_GROUP_get0_generator(group), gx, gy, ctx);
        EXPECT_EQ(ec.bp.X, bnToBig(gx));
        EXPECT_EQ(ec.bp.Y, bnToBig(gy));
        EXPECT_TRUE(primeIsOnCurve(ec, ec.bp));

        // k*G against OpenSSL for a random k (general a: the k1 curves have a = 0).
        const TBigInt k = TBigInt::randomBelow(ec.n);
        const Tgostpoint R = primeMul(ec, ec.bp, k);
        EC_POINT* ref = EC_POINT_new(group);
        BIGNUM* kb = BN_bin2bn(k.toBigEndian().data(), static_cast<int>(k.byteLength()), nullptr);
        EC_POINT_mul(group, ref, kb, nullptr, nullptr, ctx);
        EC_POINT_get_affine_coordinates(group, ref, gx, gy, ctx);
        EXPECT_EQ(R.X, bnToBig(gx));
        EXPECT_EQ(R.Y, bnToBig(gy));
        // primeMul converts its result to affine form, so Z must be exactly one.
        EXPECT_TRUE(R.Z.isOne());

        EXPECT_TRUE(primeMul(ec, ec.bp, ec.n).Z.isZero()) << "n*G is not the point at infinity";
        EXPECT_TRUE(samePoint(primeMul(ec, ec.bp, TBigInt(2)), primeToAffine(ec, primeDouble(ec, ec.bp))));
        const TBigInt k2 = TBigInt::randomBelow(ec.n);
        // Two-scalar multiplication must agree with single multiplication by the sum mod n, must
        // return R when the second scalar is 0, and must give infinity for G + (n - 1)G.
        EXPECT_TRUE(samePoint(primeMulTwin(ec, k, ec.bp, k2, ec.bp), primeMul(ec, ec.bp, (k + k2).mod(ec.n))));
        EXPECT_TRUE(samePoint(primeMulTwin(ec, k, ec.bp, TBigInt(0), R), R));
        TBigInt nMinus1 = ec.n;
        nMinus1.subSmall(1);
        EXPECT_TRUE(primeMulTwin(ec, TBigInt(1), ec.bp, nMinus1, ec.bp).Z.isZero()) << "G + (-G)";

        BN_free(kb);
        EC_POINT_free(ref);
        BN_free(gx);
        BN_free(gy);
        BN_free(p);
        BN_free(a);
        BN_free(b);
        EC_GROUP_free(group);
    }
    BN_CTX_free(ctx);
}

TEST(PrimeCurves, P256IsTakenFromThePTableWithAEqualToPMinus3)
{
    const TGostcurve ec = namedCurve(u"1.2.840.10045.3.1.7");
    TBigInt pm3 = ec.pfield;
    pm3.subSmall(3);
    EXPECT_EQ(ec.A, pm3);
    EXPECT_EQ(ecdsaPrimeCurves()[2].a, -3);
}

// Checks the published example: d·G = Q, r = x(k·G) mod n. Verification with v = e⁻¹ mod n, z1 =
// s·v and z2 = -r·v must bring back x(C) mod n = r.
TEST(PrimeCurves, Gost2001ExampleOfTheStandard)
{
    const GostExample x = gostExample();
    EXPECT_TRUE(primeIsOnCurve(x.ec, x.ec.bp));
    EXPECT_TRUE(samePoint(primeMul(x.ec, x.ec.bp, x.d), x.Q));
    EXPECT_EQ(primeMul(x.ec, x.ec.bp, x.k).X.mod(x.ec.n), x.r);
    // Verification: C = (s/e) G + (-r/e) Q has x(C) = r.
    const TBigInt v = x.e.modInverse(x.ec.n);
    const TBigInt z1 = x.s.modMul(v, x.ec.n);
    const TBigInt z2 = x.ec.n.modSub(x.r, x.ec.n).modMul(v, x.ec.n);
    EXPECT_EQ(primeMulTwin(x.ec, z1, x.ec.bp, z2, x.Q).X.mod(x.ec.n), x.r);
}

// Prefix 04 is uncompressed, 02 and 03 are compressed with y chosen by parity, 06 and 07 are
// hybrid, and 00 is the point at infinity. The point at infinity decodes with result 0 but is not
// G.
TEST(PrimeCurves, PointOctets)
{
    const TGostcurve ec = namedCurve(u"1.2.840.10045.3.1.7");
    const Tgostpoint G = ec.bp;
    const auto x = G.X.toBigEndian(32);
    const auto y = G.Y.toBigEndian(32);
    const auto withPrefix = [](uint8_t t, std::initializer_list<std::span<const uint8_t>> parts) {
        std::vector<uint8_t> out = {t};
        for (auto p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const uint8_t parity = G.Y.isOdd() ? 3 : 2;
    std::vector<uint8_t> offCurve = withPrefix(4, {x, y});
    // Flipping the lowest bit of y moves the point off the curve while keeping the length and
    // prefix valid.
    offCurve.back() ^= 1;
    // Find an x whose right-hand side has no square root.
    std::vector<uint8_t> noRoot;
    for (uint32_t i = 1; noRoot.empty(); ++i) {
        const TBigInt cx(i);
        // w = (x² + a)·x + b = x³ + ax + b; a Legendre symbol of -1 means w has no square root mod
        // p, so no point has this x.
        const TBigInt w = cx.modSqr(ec.pfield).modAdd(ec.A, ec.pfield).modMul(cx, ec.pfield).modAdd(ec.B, ec.pfield);
        if (w.legendre(ec.pfield) == -1) noRoot = withPrefix(2, {cx.toBigEndian(32)});
    }
    const struct {
        const char* name;
        std::vector<uint8_t> octets;
        int expected;
        bool isG;
    } cases[] = {
        {"uncompressed", withPrefix(4, {x, y}), 0, true},
        {"compressed, right parity", withPrefix(parity, {x}), 0, true},
        {"compressed, other parity", withPrefix(static_cast<uint8_t>(5 - parity), {x}), 0, false},
        {"hybrid 06", withPrefix(6, {x, y}), 0, true},
        {"hybrid 07", withPrefix(7, {x, y}), 0, true},
        {"infinity", {0x00}, 0, false},
        {"not on the curve", offCurve, -1, false},
        {"x without a square root", noRoot, -1, false},
        {"odd length", withPrefix(4, {x, std::span(y).first(31)}), -1, false},
        {"coordinate not below p", withPrefix(4, {ec.pfield.toBigEndian(32), y}), -1, false},
        {"unknown first octet", withPrefix(5, {x, y}), -1, false},
        {"empty", {}, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tgostpoint P;
        EXPECT_EQ(decodePrimePoint(ec, c.octets, P), c.expected);
        if (c.isG) { EXPECT_TRUE(samePoint(P, G)); }
    }
    Tgostpoint other;
    // 5 - parity swaps 02 and 03; the other parity must decode to y = p - Gy.
    ASSERT_EQ(decodePrimePoint(ec, withPrefix(static_cast<uint8_t>(5 - parity), {x}), other), 0);
    EXPECT_EQ(other.Y, ec.pfield - G.Y);
}

namespace {

// Each case pairs class factories, returned as base-class pointers, with a curve, the OpenSSL
// digest name and the OID the signer must report.
struct EcdsaCase {
    const char* curve;
    const char* md;
    std::function<std::unique_ptr<TECDSAPrimesignature>(std::span<const uint8_t>)> verifier;
    std::function<std::unique_ptr<TECDSAPrimesignature>(const std::u16string&, std::span<const uint8_t>)> signer;
    std::u16string oid;
};

template <class T>
EcdsaCase ecdsaCase(const char* curve, const char* md, std::u16string oid)
{
    return EcdsaCase{curve, md, [](std::span<const uint8_t> i) { return std::make_unique<T>(i); },
                     [](const std::u16string& pw, std::span<const uint8_t> d) { return std::make_unique<T>(pw, d); },
                     std::move(oid)};
}

} // namespace

// For each class and curve: OpenSSL must accept our signature, and we must accept OpenSSL's. A
// message differing in its last letter's case must verify as 1.
TEST(PrimeEcdsa, InteroperatesWithOpenSSLOnEveryClassAndSeveralCurves)
{
    const EcdsaCase cases[] = {
        ecdsaCase<TECDSAPrimesignature>("P-256", "SHA1", kEcPublicKey),
        ecdsaCase<TECDSAPrimesignaturesha256>("P-256", "SHA256", u"1.2.840.10045.4.3.2"),
        ecdsaCase<TECDSAPrimesignaturesha384>("P-384", "SHA384", u"1.2.840.10045.4.3.3"),
        ecdsaCase<TECDSAPrimesignaturesha512>("P-521", "SHA512", u"1.2.840.10045.4.3.4"),
        ecdsaCase<TECDSAPrimesignaturesha512>("P-224", "SHA512", u"1.2.840.10045.4.3.4"),
        ecdsaCase<TECDSAPrimesignaturesha256>("P-192", "SHA256", u"1.2.840.10045.4.3.2"),
        ecdsaCase<TECDSAPrimesignaturesha256>("secp256k1", "SHA256", u"1.2.840.10045.4.3.2"),
        ecdsaCase<TECDSAPrimesignaturesha256>("secp224k1", "SHA256", u"1.2.840.10045.4.3.2"),
        ecdsaCase<TECDSAPrimesignaturesha256>("secp192k1", "SHA256", u"1.2.840.10045.4.3.2"),
        ecdsaCase<TECDSAPrimesignature>("secp160k1", "SHA1", kEcPublicKey),
        ecdsaCase<TECDSAPrimesignature>("secp160r1", "SHA1", kEcPublicKey),
        ecdsaCase<TECDSAPrimesignature>("secp160r2", "SHA1", kEcPublicKey),
        ecdsaCase<TECDSAPrimesignaturerecommended>("P-256", "SHA1", u"1.2.840.10045.4.2"),
        ecdsaCase<TECDSAPrimesignaturerecommended>("P-384", "SHA512", u"1.2.840.10045.4.2"),
    };
    const std::vector<uint8_t> msg = bytesOf("tbsCertificate");
    const std::vector<uint8_t> other = bytesOf("tbsCertificatE");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.curve) + " " + c.md);
        const EcKey k = makeKey(c.curve);
        auto signer = c.signer(kPassword, k.protectedKey);
        EXPECT_EQ(signer->algorithmOID(), c.oid);
        signer->update(msg.data(), msg.size());
        std::vector<uint8_t> sig;
        const int bits = signer->sign(sig);
        // sign returns a bit count equal to eight times the octets written, and the output never
        // exceeds outputDataLen.
        EXPECT_EQ(bits, static_cast<int>(sig.size()) * 8);
        EXPECT_TRUE(opensslVerify(k.key.get(), c.md, msg, sig)) << "OpenSSL rejects our signature";
        EXPECT_LE(static_cast<int>(sig.size()), signer->outputDataLen());

        const std::vector<uint8_t> peer = opensslSign(k.key.get(), c.md, msg);
        auto v = c.verifier(k.spki);
        v->update(msg.data(), msg.size());
        EXPECT_EQ(v->verify(peer), 0);
        auto v2 = c.verifier(k.spki);
        v2->update(other.data(), other.size());
        EXPECT_EQ(v2->verify(peer), 1);
    }
}

// A compressed point and an explicit-parameter encoding of the same key must both give the stored
// point Q, must verify the same signature, and must give the named curve's a and n.
TEST(PrimeEcdsa, KeyEncodingsOfTheSamePoint)
{
    const EcKey k = makeKey("P-256");
    const std::vector<uint8_t> msg = bytesOf("encodings");
    const std::vector<uint8_t> sig = opensslSign(k.key.get(), "SHA256", msg);
    const std::vector<uint8_t> compressed =
        ecSpkiWith(k.key.get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, OSSL_PKEY_EC_POINT_CONVERSION_FORMAT_COMPRESSED);
    const std::vector<uint8_t> explicitKey =
        ecSpkiWith(k.key.get(), OSSL_PKEY_PARAM_EC_ENCODING, OSSL_PKEY_EC_ENCODING_EXPLICIT);
    // These assertions confirm that OpenSSL produced genuinely different encodings, so the checks
    // below are not comparing a key with itself.
    ASSERT_NE(compressed, k.spki);
    ASSERT_GT(explicitKey.size(), k.spki.size());

    const Tgostpoint Q = TECDSAPrimesignaturesha256(k.spki).getPublickey();
    for (const auto* info : {&compressed, &explicitKey}) {
        TECDSAPrimesignaturesha256 v(*info);
        EXPECT_TRUE(samePoint(v.getPublickey(), Q));
        EXPECT_EQ(verifyWith<TECDSAPrimesignaturesha256>(*info, msg, sig), 0);
    }
    const TGostcurve fromExplicit = TECDSAPrimesignaturesha256(explicitKey).getCurve();
    const TGostcurve named = namedCurve(u"1.2.840.10045.3.1.7");
    EXPECT_EQ(fromExplicit.A, named.A);
    EXPECT_EQ(fromExplicit.n, named.n);
}

TEST(PrimeEcdsa, PublicKeysThatCannotVerifyAreRefused)
{
    const EcKey k = makeKey("P-256");
    const std::vector<uint8_t> named = algId(kEcPublicKey, k.curveOid);
    std::vector<uint8_t> offCurve = k.point;
    offCurve.back() ^= 0x01;
    // Tripling p makes the explicit parameters name a modulus that is not prime.
    TGostcurve composite = namedCurve(u"1.2.840.10045.3.1.7");
    composite.pfield.mulSmall(3);  // no longer prime
    const struct {
        const char* name;
        std::vector<uint8_t> info;
    } cases[] = {
        {"point not on the curve", makeSpki(named, offCurve)},
        {"point at infinity", makeSpki(named, std::vector<uint8_t>{0x00})},
        {"parameters NULL", makeSpki(algId(kEcPublicKey, zebtest::fromHex("0500")), k.point)},
        {"no parameters", makeSpki(seq({oidElement(kEcPublicKey)}), k.point)},
        {"unknown curve", makeSpki(algId(kEcPublicKey, oidElement(u"1.3.36.3.3.2.8.1.1.7")), k.point)},
        {"explicit parameters with a composite p", makeSpki(algId(kEcPublicKey, explicitParams(composite)), k.point)},
        {"unknown algorithm", makeSpki(algId(u"1.2.3.4", k.curveOid), k.point)},
        {"one octet short", std::vector<uint8_t>(k.spki.begin(), k.spki.end() - 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectThrows([&] { TECDSAPrimesignature v(c.info); }, "Cannot initialize ecdsa verification");
    }
    // The same point and identifier, assembled correctly, are accepted, so the refusals above come
    // from the broken part alone.
    EXPECT_NO_THROW(TECDSAPrimesignature v(makeSpki(named, k.point)));
}

TEST(PrimeEcdsa, VerifyResultCodes)
{
    const EcKey k = makeKey("P-256");
    const TGostcurve ec = namedCurve(u"1.2.840.10045.3.1.7");
    const std::vector<uint8_t> msg = bytesOf("codes");
    Tsha1md h;
    h.update(msg);
    // e is the SHA-1 digest read as a big-endian integer and reduced mod n, as the SHA-1 class
    // computes it.
    const TBigInt e = TBigInt::fromBigEndian(h.doFinal()).mod(ec.n);
    const auto rs = [](const TBigInt& r, const TBigInt& s) { return encodeEcdsaSignature(r, s); };
    // r = -e/d makes u1 G + u2 Q = (e + r d)/s G the point at infinity.
    const TBigInt rInf = ec.n.modSub(e, ec.n).modMul(k.d.modInverse(ec.n), ec.n);
    const std::vector<uint8_t> good = opensslSign(k.key.get(), "SHA1", msg);
    TBigInt r;
    TBigInt s;
    ASSERT_TRUE(decodeEcdsaSignature(good, r, s));
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    // Re-encodes the same content with the 0x81 long length form, which is not minimal DER for a
    // length below 128 and must be refused.
    std::vector<uint8_t> longForm = {0x30, 0x81, good[1]};
    longForm.insert(longForm.end(), good.begin() + 2, good.end());
    const struct {
        const char* name;
        std::vector<uint8_t> sig;
        int expected;
    } cases[] = {
        {"valid", good, 0},
        {"r = 0", rs(TBigInt(0), s), -1},
        {"r = n", rs(ec.n, s), -1},
        {"s = n", rs(r, ec.n), -1},
        {"r + n", rs(r + ec.n, s), -1},
        {"swapped", rs(s, r), 1},
        {"sum at infinity", rs(rInf, TBigInt(12345)), -2},
        {"trailing octet", trailing, -1},
        {"long-form length", longForm, -1},
        {"negative r", zebtest::fromHex("3006020180020101"), -1},
        {"three integers", zebtest::fromHex("3009020101020101020101"), -1},
        {"empty", {}, -1},
    };
    // The cases cover r or s equal to 0 or n and r + n (all -1) and a swapped pair (both in range,
    // so 1). They also cover extra octets, non-minimal lengths, a negative INTEGER (02 01 80),
    // three INTEGERs and empty input.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verifyWith<TECDSAPrimesignature>(k.spki, msg, c.sig), c.expected);
    }
}

TEST(PrimeEcdsa, KeyAlgorithmChoosesTheHash)
{
    // A key whose algorithm is GOST R 34.10-2001 hashes with GOST 34.311-95, an EC key with SHA-1.
    const EcKey k = makeKey("P-256");
    const std::vector<uint8_t> msg = bytesOf("which hash");
    Tsha1md sh;
    sh.update(msg);
    const std::vector<uint8_t> shaDigest = sh.doFinal();

    // A GOST R 34.10-2001 key belongs to TGost2001Signature, which hashes with GOST 34.311-95; the
    // ECDSA class refuses it (see KeyOfAnotherFamilyIsRefused).
    const std::vector<uint8_t> gostKey = makeSpki(algId(kGost2001, k.curveOid), k.point);
    // A GOST R 34.10-2001 identifier makes the object report the GOST OID, while the EC key stays
    // with the ECDSA class and its SHA-1 digest. An OpenSSL signature over an externally computed
    // SHA-1 digest must verify.
    TGost2001Signature g(gostKey);
    EXPECT_EQ(g.algorithmOID(), kGost2001);
    TECDSAPrimesignature e(k.spki);
    EXPECT_EQ(e.algorithmOID(), kEcPublicKey);
    EXPECT_EQ(verifyWith<TECDSAPrimesignature>(k.spki, msg, opensslSignDigest(k.key.get(), shaDigest)), 0);
}

TEST(PrimeEcdsa, KeyOfAnotherFamilyIsRefused)
{
    // An EC key is refused by TGost2001Signature, a GOST R 34.10-2001 key by the ECDSA classes, and
    // keys of other algorithms (RSA, DSA) by both; each class takes its own family.
    const EcKey k = makeKey("P-256");
    const std::vector<uint8_t> gostKey = makeSpki(algId(kGost2001, k.curveOid), k.point);
    const std::vector<uint8_t> rsaKey = sigtest::spki(sigtest::rsaKey(1024).get());
    const std::vector<uint8_t> dsaKey = sigtest::spki(sigtest::dsaKey(1024, 160).get());
    struct Case {
        const char* name;
        std::function<void(std::span<const uint8_t>)> make;
        std::vector<uint8_t> own;
    };
    const std::vector<Case> cases = {
        {"ECDSA", [](auto info) { TECDSAPrimesignature v(info); }, k.spki},
        {"ECDSA SHA-256", [](auto info) { TECDSAPrimesignaturesha256 v(info); }, k.spki},
        {"ECDSA recommended", [](auto info) { TECDSAPrimesignaturerecommended v(info); }, k.spki},
        {"GOST R 34.10-2001", [](auto info) { TGost2001Signature v(info); }, gostKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NO_THROW(c.make(c.own));
        // Each class must accept its own key and refuse the other three with the verification
        // message; the continue skips the class's own key.
        for (const auto* other : {&k.spki, &gostKey, &rsaKey, &dsaKey}) {
            if (*other == c.own) continue;
            expectThrows([&] { c.make(*other); }, "Cannot initialize ecdsa verification");
        }
    }
    // Signing objects: the private key's algorithm decides in the same way.
    const std::vector<uint8_t> gostPrivate =
        protectKey(kPassword, makePrivateKeyInfo(algId(kGost2001, k.curveOid), k.d));
    // Signing objects decide in the same way from the algorithm OID of the private key.
    expectThrows([&] { TECDSAPrimesignaturesha256 s(kPassword, gostPrivate); }, "Cannot initialize ecdsa signature");
    expectThrows([&] { TGost2001Signature s(kPassword, k.protectedKey); }, "Cannot initialize ecdsa signature");
    EXPECT_NO_THROW(TGost2001Signature s(kPassword, gostPrivate));
}

TEST(PrimeEcdsa, SigningObject)
{
    const EcKey k = makeKey("P-256");
    TECDSAPrimesignaturesha256 signer(kPassword, k.protectedKey);
    EXPECT_EQ(signer.outputDataLen(), 80);
    EXPECT_EQ(signer.btlen(), 256);
    // A signing object has no public key, so asking for it throws, and verify returns -2.
    expectThrows([&] { signer.getPublickey(); }, "Class is not  initialized for signature verification");
    std::vector<uint8_t> sig = encodeEcdsaSignature(TBigInt(1), TBigInt(1));
    EXPECT_EQ(signer.verify(sig), -2);

    TECDSAPrimesignaturesha256 verifier(k.spki);
    EXPECT_EQ(verifier.outputDataLen(), 0);
    std::vector<uint8_t> untouched = {7};
    // A verifying object cannot sign: sign returns 0 and leaves the output exactly as it was.
    EXPECT_EQ(verifier.sign(untouched), 0);
    EXPECT_EQ(untouched, std::vector<uint8_t>{7});

    // Two signatures of one message differ (fresh nonces) and both verify.
    std::vector<uint8_t> sigs[2];
    // Each signature uses its own fresh object; the two must differ, since each draws a fresh
    // nonce, and both must still verify.
    for (auto& s : sigs) {
        TECDSAPrimesignaturesha256 one(kPassword, k.protectedKey);
        one.update(u8"same", 4);
        ASSERT_GT(one.sign(s), 0);
        EXPECT_EQ(verifyWith<TECDSAPrimesignaturesha256>(k.spki, bytesOf("same"), s), 0);
    }
    EXPECT_NE(sigs[0], sigs[1]);
}

TEST(PrimeEcdsa, SigningKeysThatCannotSignAreRefused)
{
    const EcKey k = makeKey("P-256");
    const std::vector<uint8_t> named = algId(kEcPublicKey, k.curveOid);
    const struct {
        const char* name;
        std::u16string password;
        std::vector<uint8_t> data;
    } cases[] = {
        {"wrong password", u"другий", k.protectedKey},
        {"parameters NULL", kPassword, protectKey(kPassword, makePrivateKeyInfo(algId(kEcPublicKey, zebtest::fromHex("0500")), k.d))},
        {"d = 0", kPassword, protectKey(kPassword, makePrivateKeyInfo(named, TBigInt(0)))},
        {"d = n", kPassword, protectKey(kPassword, makePrivateKeyInfo(named, namedCurve(u"1.2.840.10045.3.1.7").n))},
        {"empty", kPassword, {}},
    };
    // A wrong password, NULL parameters, d = 0, d = n and empty input must all fail with the
    // signing message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectThrows([&] { TECDSAPrimesignature s(c.password, c.data); }, "Cannot initialize ecdsa signature");
    }
    // A bare INTEGER d works as well as an ECPrivateKey.
    TECDSAPrimesignature bare(kPassword, protectKey(kPassword, makePrivateKeyInfo(named, k.d)));
    const std::vector<uint8_t> msg = bytesOf("bare");
    bare.update(msg.data(), msg.size());
    std::vector<uint8_t> sig;
    ASSERT_GT(bare.sign(sig), 0);
    EXPECT_TRUE(opensslVerify(k.key.get(), "SHA1", msg, sig));
}

TEST(Gost2001, SignVerifyAndTheVerificationEquation)
{
    const GostExample x = gostExample();
    // The example curve has no OID in the tables, so the key carries explicit parameters, and the
    // point is encoded as 04 || Qx || Qy with 32 octets each.
    const std::vector<uint8_t> params = explicitParams(x.ec);
    const std::vector<uint8_t> pub = [&] {
        std::vector<uint8_t> p = {0x04};
        for (const TBigInt* c : {&x.Q.X, &x.Q.Y}) {
            const auto b = c->toBigEndian(32);
            p.insert(p.end(), b.begin(), b.end());
        }
        return p;
    }();
    const std::vector<uint8_t> info = makeSpki(algId(kGost2001, params), pub);
    const std::vector<uint8_t> key = protectKey(kPassword, makePrivateKeyInfo(algId(kGost2001, params), x.d));
    const std::vector<uint8_t> msg = bytesOf("GOST R 34.10-2001");

    TGost2001Signature signer(kPassword, key);
    EXPECT_EQ(signer.algorithmOID(), kGost2001);
    signer.update(msg.data(), msg.size());
    std::vector<uint8_t> sig;
    const int bits = signer.sign(sig);
    ASSERT_GT(bits, 0);
    // The bit count is that of the whole DER signature, (length octet + 2 header octets) × 8,
    // which holds while the SEQUENCE length fits the short form.
    EXPECT_EQ(bits, (sig[1] + 2) * 8);

    // The equation checked apart from the class: e from the digest octets least significant first.
    Tgosthash h;
    h.update(msg);
    // e is the GOST digest read least significant octet first and reduced mod n, which differs
    // from the big-endian reading of the ECDSA classes.
    TBigInt e = TBigInt::fromLittleEndian(h.doFinal()).mod(x.ec.n);
    TBigInt r;
    TBigInt s;
    ASSERT_TRUE(decodeEcdsaSignature(sig, r, s));
    const TBigInt v = e.modInverse(x.ec.n);
    const Tgostpoint C = primeMulTwin(x.ec, s.modMul(v, x.ec.n), x.ec.bp,
                                      x.ec.n.modSub(r, x.ec.n).modMul(v, x.ec.n), x.Q);
    EXPECT_EQ(C.X.mod(x.ec.n), r);

    const auto verify = [&](std::span<const uint8_t> m, std::span<const uint8_t> sg) {
        TGost2001Signature ver(info);
        ver.update(m.data(), m.size());
        return ver.verify(sg);
    };
    EXPECT_EQ(verify(msg, sig), 0);
    EXPECT_EQ(verify(bytesOf("other"), sig), 1);
    // Unlike the ECDSA class, which gives -1 for r = 0 or r = n, this class reports an
    // out-of-range r or s as a mismatch (1). Only a structurally broken signature gives -1.
    EXPECT_EQ(verify(msg, encodeEcdsaSignature(x.ec.n, s)), 1) << "r = n";
    EXPECT_EQ(verify(msg, encodeEcdsaSignature(TBigInt(0), s)), 1) << "r = 0";
    EXPECT_EQ(verify(msg, encodeEcdsaSignature(r, TBigInt(0))), 1) << "s = 0";
    EXPECT_EQ(verify(msg, std::span(sig).first(sig.size() - 1)), -1) << "truncated";
    // The signing object refuses to verify with -2, and the verifying object signs nothing.
    EXPECT_EQ(signer.verify(sig), -2);

    TGost2001Signature verifier(info);
    std::vector<uint8_t> none;
    EXPECT_EQ(verifier.sign(none), 0);
    EXPECT_TRUE(none.empty());
}

TEST(PrimeEcdsa, FileVariants)
{
    const EcKey k = makeKey("P-256");
    const std::filesystem::path dir = zebtest::makeTempDir("prime-file");
    const std::vector<uint8_t> content = bytesOf("file to sign with ECDSA");
    zebtest::writeFile(dir / "data.bin", content);
    const std::u16string file = zebtest::u16((dir / "data.bin").string());

    TECDSAPrimesignaturesha256 signer(kPassword, k.protectedKey);
    std::vector<uint8_t> sig;
    // The file forms sign and verify the file's content; OpenSSL must accept the signature over
    // the same octets, and a missing file makes verify return -3.
    ASSERT_GT(signer.sign(sig, file), 0);
    EXPECT_TRUE(opensslVerify(k.key.get(), "SHA256", content, sig));
    TECDSAPrimesignaturesha256 v(k.spki);
    EXPECT_EQ(v.verify(sig, file), 0);
    TECDSAPrimesignaturesha256 missing(k.spki);
    EXPECT_EQ(missing.verify(sig, zebtest::u16((dir / "none").string())), -3);
    std::filesystem::remove_all(dir);
}

TEST(PrimeEcdsa, VerifierFromACertificateChecksItsSignature)
{
    const EcKey k = makeKey("P-384");
    // The certificate is self-signed with P-384 and SHA-384. The verifier built from it must hold
    // the same point as one built from the SPKI, and must accept the certificate's own signature
    // over its TBS octets.
    const TX509Certificate cert(selfSignedCertificate(k.key.get(), "SHA384"));
    TECDSAPrimesignaturesha384 v(cert);
    EXPECT_TRUE(samePoint(v.getPublickey(), TECDSAPrimesignaturesha384(k.spki).getPublickey()));
    v.update(cert.tbs().data(), cert.tbs().size());
    EXPECT_EQ(v.verify(cert.getSignaturevalue()), 0);
    // An EC key is no GOST R 34.10-2001 key.
    expectThrows([&] { TGost2001Signature gost(cert); }, "Cannot initialize ecdsa verification");
}
