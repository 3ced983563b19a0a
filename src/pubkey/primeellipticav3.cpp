/*
 * Prime-field elliptic curve arithmetic, and the ECDSA and GOST R 34.10-2001 signature classes
 * built on it. Curves come from the P and SEC named-curve tables or from explicit ECParameters
 * through loadPrimeCurveParams, and points come from tagged octet strings through
 * decodePrimePoint. The constructors run both inside the key loaders of loadSigningKey and
 * loadPublicKey, then call makeHash, which picks the hash and sets fbtLen from n. Secret scalars
 * go through primeMul, a fixed-length Montgomery ladder over randomized projective points with
 * complete addition; public ones go through primeMulPublic and primeMulTwin, which branch on
 * scalar bits over Jacobian points. All three run in Montgomery form on OpenSSL BIGNUMs inside a
 * MontCurve whose scratch registers its methods share.
 */
#include "pubkey/primeellipticav3.h"

#include <algorithm>
#include <memory>

#include <openssl/bn.h>

#include "asn1/dercodecunitv3.h"
#include "platform/securewipe.h"
#include "platform/zebtext.h"
#include "pubkey/hedgednonce.h"
#include "pubkey/ordermodarith.h"
#include "symmetric/Gosthashv3.h"
#include "symmetric/sha1mdunitv3.h"
#include "symmetric/sha256mdunitv3.h"
#include "symmetric/sha384mdunitv3.h"
#include "symmetric/sha512mdunitv3.h"
#include "x509/x509certificateunitv3.h"

namespace {

// Nonces tried before a signature is given up (for a sound curve one attempt fails with a chance of
// about 2^-(bits of n)).
constexpr int kSignAttempts = 64;

} // namespace

namespace {

// Key algorithm OID for which makeHash installs Tgosthash; any other OID gets SHA-1 there until a
// variant replaces the hash.
constexpr char16_t OID_GOST2001[] = u"1.2.804.2.1.1.1.1.3.7";
// fieldType OID that explicit parameters must carry; loadExplicitPrimeParams refuses every other
// field type.
constexpr char16_t OID_PRIME_FIELD[] = u"1.2.840.10045.1.1";
// Largest prime of explicit parameters: twice the largest named curve, well above any standard one.
constexpr int MAX_EXPLICIT_PRIME_BITS = 1024;

// P-192, P-224, P-256, P-384, P-521 (FIPS 186).
const std::array<Tecdsaprimecurve, 5> kPrimeCurves{{
    {"1.2.840.10045.3.1.1", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFFFFFFFFFF", -3,
     "64210519E59C80E70FA7E9AB72243049FEB8DEECC146B9B1", "FFFFFFFFFFFFFFFFFFFFFFFF99DEF836146BC9B1B4D22831",
     "188DA80EB03090F67CBF20EB43A18800F4FF0AFD82FF1012", "07192B95FFC8DA78631011ED6B24CDD573F977A11E794811"},
    {"1.3.132.0.33", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF000000000000000000000001", -3,
     "B4050A850C04B3ABF54132565044B0B7D7BFD8BA270B39432355FFB4",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFF16A2E0B8F03E13DD29455C5C2A3D",
     "B70E0CBD6BB4BF7F321390B94A03C1D356C21122343280D6115C1D21",
     "BD376388B5F723FB4C22DFE6CD4375A05A07476444D5819985007E34"},
    {"1.2.840.10045.3.1.7", "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF", -3,
     "5AC635D8AA3A93E7B3EBBD55769886BC651D06B0CC53B0F63BCE3C3E27D2604B",
     "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551",
     "6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296",
     "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5"},
    {"1.3.132.0.34",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF0000000000000000FFFFFFFF", -3,
     "B3312FA7E23EE7E4988E056BE3F82D19181D9C6EFE8141120314088F5013875AC656398D8A2ED19D2A85C8EDD3EC2AEF",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC7634D81F4372DDF581A0DB248B0A77AECEC196ACCC52973",
     "AA87CA22BE8B05378EB1C71EF320AD746E1D3B628BA79B9859F741E082542A385502F25DBF55296C3A545E3872760AB7",
     "3617DE4A96262C6F5D9E98BF9292DC29F8F41DBD289A147CE9DA3113B5F0B8C00A60B1CE1D7E819D7A431D7C90EA0E5F"},
    {"1.3.132.0.35",
     "1FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
     "FFFFFFFFFFFFFFFFFFFFF",
     -3,
     "51953EB9618E1C9A1F929A21A0B68540EEA2DA725B99B315F3B8B489918EF109E156193951EC7E937B1652C0BD3BB1BF073573DF883D2C"
     "34F1EF451FD46B503F00",
     "1FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFA51868783BF2F966B7FCC0148F709A5D03BB5C9B8899"
     "C47AEBB6FB71E91386409",
     "C6858E06B70404E9CD9E3ECB662395B4429C648139053FB521F828AF606B4D3DBAA14B5E77EFE75928FE1DC127A2FFA8DE3348B3C1856A"
     "429BF97E7E31C2E5BD66",
     "11839296A789A3BC0045C8A5FB42C7D1BD998F54449579B446817AFBD17273E662C97EE72995EF42640C550B9013FAD0761353C7086A27"
     "2C24088BE94769FD16650"},
}};

// secp160k1, secp160r1, secp160r2, secp192k1, secp192r1, secp224k1, secp224r1, secp256k1,
// secp256r1, secp384r1, secp521r1 (SEC 2).
const std::array<Tsecdsaprimecurve, 11> kSecCurves{{
    {"1.3.132.0.9", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFAC73", "0", "7", "0100000000000000000001B8FA16DFAB9ACA16B6B3",
     "3B4C382CE37AA192A4019E763036F4F5DD4D7EBB", "938CF935318FDCED6BC28286531733C3F03C4FEE"},
    {"1.3.132.0.8", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7FFFFFFF", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7FFFFFFC",
     "1C97BEFC54BD7A8B65ACF89F81D4D4ADC565FA45", "0100000000000000000001F4C8F927AED3CA752257",
     "4A96B5688EF573284664698968C38BB913CBFC82", "23A628553168947D59DCC912042351377AC5FB32"},
    {"1.3.132.0.30", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFAC73", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFAC70",
     "B4E134D3FB59EB8BAB57274904664D5AF50388BA", "0100000000000000000000351EE786A818F3A1A16B",
     "52DCB034293A117E1F4FF11B30F7199D3144CE6D", "FEAFFEF2E331F296E071FA0DF9982CFEA7D43F2E"},
    {"1.3.132.0.31", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFEE37", "0", "3",
     "FFFFFFFFFFFFFFFFFFFFFFFE26F2FC170F69466A74DEFD8D", "DB4FF10EC057E9AE26B07D0280B7F4341DA5D1B1EAE06C7D",
     "9B2F2F6D9C5628A7844163D015BE86344082AA88D95E2F9D"},
    {"1.2.840.10045.3.1.1", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFFFFFFFFFF",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFFFFFFFFFC", "64210519E59C80E70FA7E9AB72243049FEB8DEECC146B9B1",
     "FFFFFFFFFFFFFFFFFFFFFFFF99DEF836146BC9B1B4D22831", "188DA80EB03090F67CBF20EB43A18800F4FF0AFD82FF1012",
     "07192B95FFC8DA78631011ED6B24CDD573F977A11E794811"},
    {"1.3.132.0.32", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFE56D", "0", "5",
     "010000000000000000000000000001DCE8D2EC6184CAF0A971769FB1F7",
     "A1455B334DF099DF30FC28A169A467E9E47075A90F7E650EB6B7A45C",
     "7E089FED7FBA344282CAFBD6F7E319F7C0B0BD59E2CA4BDB556D61A5"},
    {"1.3.132.0.33", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF000000000000000000000001",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFE",
     "B4050A850C04B3ABF54132565044B0B7D7BFD8BA270B39432355FFB4",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFF16A2E0B8F03E13DD29455C5C2A3D",
     "B70E0CBD6BB4BF7F321390B94A03C1D356C21122343280D6115C1D21",
     "BD376388B5F723FB4C22DFE6CD4375A05A07476444D5819985007E34"},
    {"1.3.132.0.10", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2F", "0", "7",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141",
     "79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798",
     "483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8"},
    {"1.2.840.10045.3.1.7", "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF",
     "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFC",
     "5AC635D8AA3A93E7B3EBBD55769886BC651D06B0CC53B0F63BCE3C3E27D2604B",
     "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551",
     "6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296",
     "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5"},
    {"1.3.132.0.34",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF0000000000000000FFFFFFFF",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF0000000000000000FFFFFFFC",
     "B3312FA7E23EE7E4988E056BE3F82D19181D9C6EFE8141120314088F5013875AC656398D8A2ED19D2A85C8EDD3EC2AEF",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC7634D81F4372DDF581A0DB248B0A77AECEC196ACCC52973",
     "AA87CA22BE8B05378EB1C71EF320AD746E1D3B628BA79B9859F741E082542A385502F25DBF55296C3A545E3872760AB7",
     "3617DE4A96262C6F5D9E98BF9292DC29F8F41DBD289A147CE9DA3113B5F0B8C00A60B1CE1D7E819D7A431D7C90EA0E5F"},
    {"1.3.132.0.35",
     "1FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
     "FFFFFFFFFFFFFFFFFFFFF",
     "1FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
     "FFFFFFFFFFFFFFFFFFFFC",
     "51953EB9618E1C9A1F929A21A0B68540EEA2DA725B99B315F3B8B489918EF109E156193951EC7E937B1652C0BD3BB1BF073573DF883D2C"
     "34F1EF451FD46B503F00",
     "1FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFA51868783BF2F966B7FCC0148F709A5D03BB5C9B8899"
     "C47AEBB6FB71E91386409",
     "C6858E06B70404E9CD9E3ECB662395B4429C648139053FB521F828AF606B4D3DBAA14B5E77EFE75928FE1DC127A2FFA8DE3348B3C1856A"
     "429BF97E7E31C2E5BD66",
     "11839296A789A3BC0045C8A5FB42C7D1BD998F54449579B446817AFBD17273E662C97EE72995EF42640C550B9013FAD0761353C7086A27"
     "2C24088BE94769FD16650"},
}};

// The point at infinity as (1, 1, 0). isInfinity looks only at Z, so the (0, 1, 0) that
// decodePrimePoint writes for a lone 00 octet counts as infinity too.
Tgostpoint infinity()
{
    Tgostpoint P;
    P.X.setValue(1);
    P.Y.setValue(1);
    P.Z.setValue(0);
    return P;
}

bool isInfinity(const Tgostpoint& P) { return P.Z.isZero(); }

// Z = 1 marks an affine point: primeToAffine returns it unchanged, primeIsOnCurve accepts only it,
// and primeAdd reads its second operand's X and Y without Z.
Tgostpoint affinePoint(const TBigInt& x, const TBigInt& y)
{
    Tgostpoint P;
    P.X = x;
    P.Y = y;
    P.Z.setValue(1);
    return P;
}

// A field element of ceil(bits(p)/8) octets or fewer, below p.
bool fieldElement(std::span<const uint8_t> octets, const TBigInt& p, TBigInt& value)
{
    // Length is checked before value, so an over-long encoding fails even when its extra leading
    // octets are zero: for a 32-octet p, 33 octets are refused whatever they hold.
    if (octets.size() > static_cast<std::size_t>(p.byteLength())) return false;
    value = TBigInt::fromBigEndian(octets);
    // Values of p or more are refused rather than reduced.
    return value.compare(p) < 0;
}

// Explicit ECParameters of a prime field:
// SEQUENCE { INTEGER version, SEQUENCE { OID prime-field, INTEGER p }, SEQUENCE { OCTET STRING a,
// OCTET STRING b [, BIT STRING seed] }, OCTET STRING base, INTEGER n [, INTEGER h] }.
bool loadExplicitPrimeParams(std::span<const uint8_t> params, TGostcurve& out)
{
    std::size_t pos = 0;
    DerHeader h;
    std::span<const uint8_t> body;
    // The parameters must be exactly one SEQUENCE with nothing after it; pos is then reset to walk
    // its body.
    if (!derNextElement(params, pos, h, body) || h.tag != dertag::Sequence || pos != params.size()) return false;
    pos = 0;
    TBigInt version;
    // The ECParameters version must be 1, 2 or 3.
    if (!derNextInteger(body, pos, version) || version.compare(1) < 0 || version.compare(3) > 0) return false;

    std::span<const uint8_t> fieldId;
    if (!derNextElement(body, pos, h, fieldId) || h.tag != dertag::Sequence) return false;
    std::size_t fpos = 0;
    std::u16string fieldType;
    // decodeOID reads the fieldType at offset 0 of fieldId; derNextElement then steps fpos over
    // that same element so that it lands on the prime.
    if (decodeOID(fieldId, 0, fieldType) != derresult::Ok || fieldType != OID_PRIME_FIELD) return false;
    std::span<const uint8_t> skip;
    if (!derNextElement(fieldId, fpos, h, skip)) return false;
    TGostcurve ec;
    // The prime must be the last element of fieldId.
    if (!derNextInteger(fieldId, fpos, ec.pfield) || fpos != fieldId.size()) return false;
    // p must exceed 3, be odd, fit in MAX_EXPLICIT_PRIME_BITS and pass the probable-prime test;
    // the bit cap bounds the primality test and all later arithmetic on the given parameters.
    if (ec.pfield.compare(3) <= 0 || !ec.pfield.isOdd() || ec.pfield.bitLength() > MAX_EXPLICIT_PRIME_BITS ||
        !ec.pfield.isProbablePrime())
        return false;

    std::span<const uint8_t> curve;
    if (!derNextElement(body, pos, h, curve) || h.tag != dertag::Sequence) return false;
    std::size_t cpos = 0;
    std::span<const uint8_t> a;
    std::span<const uint8_t> b;
    if (!derNextElement(curve, cpos, h, a) || h.tag != dertag::OctetString) return false;
    if (!derNextElement(curve, cpos, h, b) || h.tag != dertag::OctetString) return false;
    // An optional seed BIT STRING may follow b and must close the curve SEQUENCE; its value is not
    // used.
    if (cpos < curve.size()) {
        std::span<const uint8_t> seed;
        if (!derNextElement(curve, cpos, h, seed) || h.tag != dertag::BitString || cpos != curve.size()) return false;
    }
    // a and b are converted only now because fieldElement needs p: each must be below p and no
    // longer than p in octets.
    if (!fieldElement(a, ec.pfield, ec.A) || !fieldElement(b, ec.pfield, ec.B)) return false;

    std::span<const uint8_t> base;
    if (!derNextElement(body, pos, h, base) || h.tag != dertag::OctetString) return false;
    // n must be at least 2 and probably prime, since both signature schemes invert values modulo
    // n.
    if (!derNextInteger(body, pos, ec.n) || ec.n.compare(2) < 0 || !ec.n.isProbablePrime()) return false;
    // An optional cofactor and later fields are not used.
    Tgostpoint G;
    // The base point is decoded last because decodePrimePoint checks it against the p, A and B
    // already set in ec; a base point at infinity is refused.
    if (decodePrimePoint(ec, base, G) != 0 || isInfinity(G)) return false;
    ec.bp = G;
    // out is written only on success, so a failed parse leaves the caller's curve as it was.
    out = std::move(ec);
    return true;
}

TGostcurve curveFromPRow(const Tecdsaprimecurve& row)
{
    TGostcurve ec;
    ec.pfield = TBigInt::fromHex(row.p);
    ec.A = ec.pfield;
    // a is taken as p - 3, which is -3 modulo p, for every row of the P table.
    ec.A.subSmall(3);
    ec.B = TBigInt::fromHex(row.b);
    ec.n = TBigInt::fromHex(row.n);
    ec.bp = affinePoint(TBigInt::fromHex(row.bx), TBigInt::fromHex(row.by));
    return ec;
}

TGostcurve curveFromSecRow(const Tsecdsaprimecurve& row)
{
    TGostcurve ec;
    ec.pfield = TBigInt::fromHex(row.p);
    ec.A = TBigInt::fromHex(row.a);
    ec.B = TBigInt::fromHex(row.b);
    ec.n = TBigInt::fromHex(row.n);
    ec.bp = affinePoint(TBigInt::fromHex(row.bx), TBigInt::fromHex(row.by));
    return ec;
}

// The curve of a named-curve OID, the P table searched before the SEC table; false when unknown.
bool namedPrimeCurve(const std::u16string& curveOid, TGostcurve& ec)
{
    // The P table is searched first, so an OID present in both tables gets the P row with a = p -
    // 3. Each comparison converts the row's UTF-8 OID to UTF-16.
    for (const auto& row : kPrimeCurves) {
        if (curveOid == zebtext::fromUtf8(row.oid)) {
            ec = curveFromPRow(row);
            return true;
        }
    }
    for (const auto& row : kSecCurves) {
        if (curveOid == zebtext::fromUtf8(row.oid)) {
            ec = curveFromSecRow(row);
            return true;
        }
    }
    // An unknown OID leaves ec untouched; loadPrimeCurveParams reports it as
    // CURVE_PARAMS_MALFORMED.
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Tables and arithmetic
// ---------------------------------------------------------------------------------------------

const std::array<Tecdsaprimecurve, 5>& ecdsaPrimeCurves() { return kPrimeCurves; }

const std::array<Tsecdsaprimecurve, 11>& secPrimeCurves() { return kSecCurves; }

Tgostpoint primeToAffine(const TGostcurve& ec, const Tgostpoint& P)
{
    // Infinity, and points whose Z is already 1, come back unchanged with no inversion.
    if (isInfinity(P)) return P;
    if (P.Z.isOne()) return P;
    const TBigInt& p = ec.pfield;
    // In Jacobian coordinates x = X / Z^2 and y = Y / Z^3, so one inversion t = Z^-1 gives both
    // through t^2 and t^3.
    const TBigInt t = P.Z.modInverse(p);
    const TBigInt t2 = t.modSqr(p);
    return affinePoint(P.X.modMul(t2, p), P.Y.modMul(t2.modMul(t, p), p));
}

Tgostpoint primeDouble(const TGostcurve& ec, const Tgostpoint& P)
{
    if (isInfinity(P)) return infinity();
    const TBigInt& p = ec.pfield;
    // Jacobian doubling with z2 = Z^2: M = 3X^2 + a Z^4, S = 4XY^2, X3 = M^2 - 2S, Y3 = M(S - X3)
    // - 8Y^4, Z3 = 2YZ.
    const TBigInt z2 = P.Z.modSqr(p);
    // M = 3X^2 + a Z^4
    TBigInt M = P.X.modSqr(p);
    M.mulSmall(3);
    M = M.modAdd(ec.A.modMul(z2.modSqr(p), p), p);
    const TBigInt y2 = P.Y.modSqr(p);
    TBigInt S = P.X.modMul(y2, p);
    S.mulSmall(4);
    // mulSmall and shiftLeft can leave values outside [0, p); reduce brings S and Z3 back into
    // range.
    S.reduce(p);
    TBigInt twoS = S;
    twoS.shiftLeft(1);
    Tgostpoint R;
    R.X = M.modSqr(p).modSub(twoS, p);
    TBigInt y4 = y2.modSqr(p);
    y4.mulSmall(8);
    R.Y = M.modMul(S.modSub(R.X, p), p).modSub(y4, p);
    R.Z = P.Y.modMul(P.Z, p);
    R.Z.shiftLeft(1);
    R.Z.reduce(p);
    // Z3 = 2YZ is zero when Y is zero, a point of order two whose double is infinity.
    if (R.Z.isZero()) return infinity();
    return R;
}

Tgostpoint primeAdd(const TGostcurve& ec, const Tgostpoint& P, const Tgostpoint& Q)
{
    // Precondition: Q is affine with Z = 1, because its Z is never read.
    if (isInfinity(Q)) return P;
    // Infinity + Q is returned as Q rebuilt with Z = 1.
    if (isInfinity(P)) return affinePoint(Q.X, Q.Y);
    const TBigInt& p = ec.pfield;
    const TBigInt z2 = P.Z.modSqr(p);
    const TBigInt U = Q.X.modMul(z2, p);
    const TBigInt S = Q.Y.modMul(z2.modMul(P.Z, p), p);
    // Mixed addition: U = x2 Z1^2 and S = y2 Z1^3 put Q on P's scale, so H = 0 means the x
    // coordinates are equal.
    const TBigInt H = U.modSub(P.X, p);
    const TBigInt R = S.modSub(P.Y, p);
    // Equal x with R nonzero means the points are negatives and sum to infinity. With R zero they
    // are the same point, where the general formula would divide by zero, so doubling is used
    // instead.
    if (H.isZero()) {
        if (!R.isZero()) return infinity();
        return primeDouble(ec, P);
    }
    const TBigInt h2 = H.modSqr(p);
    const TBigInt h3 = h2.modMul(H, p);
    const TBigInt x1h2 = P.X.modMul(h2, p);
    TBigInt twoX1h2 = x1h2;
    twoX1h2.shiftLeft(1);
    Tgostpoint out;
    // Z3 = Z1 H, X3 = R^2 - H^3 - 2 X1 H^2, Y3 = R (X1 H^2 - X3) - Y1 H^3.
    out.Z = P.Z.modMul(H, p);
    out.X = R.modSqr(p).modSub(h3, p).modSub(twoX1h2, p);
    out.Y = R.modMul(x1h2.modSub(out.X, p), p).modSub(P.Y.modMul(h3, p), p);
    return out;
}

namespace {

// Jacobian arithmetic in Montgomery form over one prime field, on raw BIGNUMs with one context:
// the scalar multiplications run here. The affine results are those of the operations above.
class MontCurve {
public:
    // fp is the BIGNUM of ec.pfield as given, and every reduction uses it. Each MontCurve here is
    // created inside a call that holds ec for the object's whole life.
    explicit MontCurve(const TGostcurve& ec) : fp(ec.pfield.bn())
    {
        // A failed allocation of either context, or a failure to set it up for p, throws through
        // fail.
        if (!fctx || !fmont || BN_MONT_CTX_set(fmont.get(), fp, fctx.get()) != 1) fail();
        // a and 3b are reduced mod p before conversion, so their Montgomery forms are below p as
        // the quick add and sub require. fb3 is used only by completeAdd.
        toMont(fa, ec.A.mod(ec.pfield).bn());
        TBigInt b3 = ec.B.mod(ec.pfield);
        b3.mulSmall(3);
        toMont(fb3, b3.mod(ec.pfield).bn());
        // fwords is the number of machine words p needs, used by widen and the constant-time
        // swaps: a 256-bit p with 64-bit words gives 4.
        fwords = (BN_num_bits(fp) + BN_BITS2 - 1) / BN_BITS2;
        // The frame opened here holds the twelve scratch registers ft for the object's whole life,
        // and the destructor closes it. The methods share these registers, so no method may rely
        // on an ft value after calling another method.
        BN_CTX_start(fctx.get());
        for (auto& t : ft) {
            t = BN_CTX_get(fctx.get());
            if (!t) fail();
        }
    }
    ~MontCurve() { BN_CTX_end(fctx.get()); }
    MontCurve(const MontCurve&) = delete;
    MontCurve& operator=(const MontCurve&) = delete;

    // Owns one BIGNUM; BN_clear_free zeroes it before freeing, so coordinates of a secret-scalar
    // product do not stay in freed memory.
    struct Bn {
        Bn() : b(BN_new())
        {
            if (!b) fail();
        }
        ~Bn() { BN_clear_free(b); }
        Bn(const Bn&) = delete;
        Bn& operator=(const Bn&) = delete;
        BIGNUM* b;
    };
    struct Point {
        Bn X, Y, Z;
        // In the Jacobian and affine Montgomery points, infinity is tracked by this flag rather
        // than by Z; a default-built point is infinity.
        bool inf = true;
    };
    struct Affine {
        Bn x, y;
        bool inf = true;
    };

    // An affine point (Z = 1 or the point at infinity) into Montgomery form.
    void load(Affine& out, const Tgostpoint& P)
    {
        // Only Z is checked: Z = 0 gives infinity, any other Z is treated as 1, and X and Y are
        // converted as they stand.
        out.inf = P.Z.isZero();
        if (out.inf) return;
        toMont(out.x, P.X.bn());
        toMont(out.y, P.Y.bn());
    }
    void negate(Affine& out, const Affine& in)
    {
        out.inf = in.inf;
        if (in.inf) return;
        copy(out.x.b, in.x.b);
        // -y is p - y, with 0 kept as 0 so that the result stays below p.
        if (BN_is_zero(in.y.b))
            BN_zero(out.y.b);
        else
            check(BN_sub(out.y.b, fp, in.y.b));
    }
    // Z is set to 1 in Montgomery form (R mod p), not to the integer 1.
    void set(Point& out, const Affine& in)
    {
        out.inf = in.inf;
        if (in.inf) return;
        copy(out.X.b, in.x.b);
        copy(out.Y.b, in.y.b);
        toMont(out.Z, BN_value_one());
    }

    // R := 2R, M = 3X^2 + a Z^4.
    void dbl(Point& R)
    {
        if (R.inf) return;
        // Y = 0 marks a point of order two: its double is infinity, and Z3 = 2YZ would be zero
        // anyway.
        if (BN_is_zero(R.Y.b)) {
            R.inf = true;
            return;
        }
        // ft[0..5] hold X^2, Y^2, Z^2, S, M and one scratch value. R's coordinates are overwritten
        // in an order that reads each one first: Z3 uses the old Y and Z, X3 uses M and S, and Y3
        // uses the new X3.
        BIGNUM* xx = ft[0];
        BIGNUM* yy = ft[1];
        BIGNUM* zz = ft[2];
        BIGNUM* s = ft[3];
        BIGNUM* m = ft[4];
        BIGNUM* t = ft[5];
        sqr(xx, R.X.b);
        sqr(yy, R.Y.b);
        sqr(zz, R.Z.b);
        mul(s, R.X.b, yy);
        add(s, s, s);
        add(s, s, s);                  // S = 4 X Y^2
        add(m, xx, xx);
        add(m, m, xx);                 // 3 X^2
        sqr(t, zz);
        mul(t, t, fa.b);
        add(m, m, t);                  // M
        mul(R.Z.b, R.Y.b, R.Z.b);
        add(R.Z.b, R.Z.b, R.Z.b);      // Z3 = 2 Y Z
        sqr(R.X.b, m);
        sub(R.X.b, R.X.b, s);
        sub(R.X.b, R.X.b, s);          // X3 = M^2 - 2S
        // yy = Y^2 is squared to Y^4, then doubled three times to give 8Y^4.
        sqr(yy, yy);
        add(yy, yy, yy);
        add(yy, yy, yy);
        add(yy, yy, yy);               // 8 Y^4
        sub(s, s, R.X.b);
        mul(R.Y.b, m, s);
        sub(R.Y.b, R.Y.b, yy);         // Y3 = M (S - X3) - 8 Y^4
        // Y was checked above, so Z3 = 2YZ can be zero only when Z was; the flag then follows it.
        if (BN_is_zero(R.Z.b)) R.inf = true;
    }

    // R := R + Q, Q affine.
    void addAffine(Point& R, const Affine& Q)
    {
        // Adding infinity changes nothing; adding Q to infinity copies Q with Z = 1.
        if (Q.inf) return;
        if (R.inf) {
            set(R, Q);
            return;
        }
        BIGNUM* z1z1 = ft[0];
        BIGNUM* u2 = ft[1];
        BIGNUM* s2 = ft[2];
        BIGNUM* h = ft[3];
        BIGNUM* r = ft[4];
        BIGNUM* hh = ft[5];
        BIGNUM* hhh = ft[6];
        BIGNUM* v = ft[7];
        sqr(z1z1, R.Z.b);
        // U2 = x2 Z1^2 and S2 = y2 Z1^3 bring Q to R's scale; then H = U2 - X1 and r = S2 - Y1.
        mul(u2, Q.x.b, z1z1);
        mul(s2, R.Z.b, z1z1);
        mul(s2, s2, Q.y.b);
        sub(h, u2, R.X.b);
        sub(r, s2, R.Y.b);
        // With equal x, equal points are doubled (the general formula would give Z3 = 0) and
        // opposite points give infinity. dbl reuses ft[0..5], which works only because nothing is
        // read here after it returns.
        if (BN_is_zero(h)) {
            if (BN_is_zero(r))
                dbl(R);
            else
                R.inf = true;
            return;
        }
        // Once their first values are spent, hhh is reused for Y1 H^3 and v for X1 H^2 - X3.
        sqr(hh, h);
        mul(hhh, hh, h);
        mul(v, R.X.b, hh);
        mul(R.Z.b, R.Z.b, h);          // Z3 = Z1 H
        sqr(R.X.b, r);
        sub(R.X.b, R.X.b, hhh);
        sub(R.X.b, R.X.b, v);
        sub(R.X.b, R.X.b, v);          // X3 = R^2 - H^3 - 2 X1 H^2
        mul(hhh, hhh, R.Y.b);
        sub(v, v, R.X.b);
        mul(R.Y.b, r, v);
        sub(R.Y.b, R.Y.b, hhh);        // Y3 = R (X1 H^2 - X3) - Y1 H^3
    }

    // The affine point, out of Montgomery form; the point at infinity as (1, 1, 0).
    Tgostpoint toAffine(const Point& R)
    {
        Tgostpoint out;
        // Infinity is returned as (1, 1, 0), the same form that infinity() builds.
        if (R.inf) {
            out.X.setValue(1);
            out.Y.setValue(1);
            out.Z.setValue(0);
            return out;
        }
        BIGNUM* z = ft[0];
        BIGNUM* zi = ft[1];
        BIGNUM* zi2 = ft[2];
        // Z leaves Montgomery form to be inverted with BN_mod_inverse. Only primeMulPublic and
        // primeMulTwin reach this path; primeMul uses toAffineConstTime.
        check(BN_from_montgomery(z, R.Z.b, fmont.get(), fctx.get()));
        if (!BN_mod_inverse(zi, z, fp, fctx.get())) fail();
        // The inverse goes back into Montgomery form so that zi^2 and zi^3 can be formed with mul;
        // x = X zi^2 and y = Y zi^3 then leave Montgomery form into out.
        toMont(zi, zi);
        sqr(zi2, zi);
        mul(z, R.X.b, zi2);
        check(BN_from_montgomery(out.X.bn(), z, fmont.get(), fctx.get()));
        mul(zi2, zi2, zi);
        mul(z, R.Y.b, zi2);
        check(BN_from_montgomery(out.Y.bn(), z, fmont.get(), fctx.get()));
        out.Z.setValue(1);
        return out;
    }

    // Turns a Jacobian point into an affine Montgomery point by a round trip out of Montgomery
    // form and back in; for infinity only the flag is set.
    void toAffineM(Affine& out, const Point& R)
    {
        const Tgostpoint a = toAffine(R);
        if (R.inf) {
            out.inf = true;
            return;
        }
        load(out, a);
    }

    // Homogeneous projective point (X : Y : Z) in Montgomery form, (0 : 1 : 0) at infinity; the
    // complete formulas below take every pair of points of odd order without a branch.
    struct Projective {
        Bn X, Y, Z;
    };

    // Every digit of the point allocated up to the field width, so that swaps touch the same words.
    void widen(Projective& R)
    {
        // Setting the top bit of the field width grows each BIGNUM to fwords words, and BN_zero
        // keeps that storage, so BN_consttime_swap finds the same word count in every operand.
        for (BIGNUM* b : {R.X.b, R.Y.b, R.Z.b}) {
            check(BN_set_bit(b, fwords * BN_BITS2 - 1));
            BN_zero(b);
        }
    }

    // The affine point P (not at infinity) with its coordinates multiplied by a fresh random
    // lambda: the intermediate values of a ladder differ from run to run for the same scalar.
    void loadRandomized(Projective& R, const Tgostpoint& P)
    {
        // R is widened first so that the coordinates written below sit in full-width storage.
        widen(R);
        TBigInt limit(ec_p());
        // lambda = randomBelow(p - 1) + 1, which lies in [1, p - 1] when randomBelow stays under
        // its limit, so Z is nonzero and the point itself is unchanged.
        limit.subSmall(1);
        TBigInt lambda = TBigInt::randomBelow(limit);
        lambda.addSmall(1);
        Bn x, y;
        toMont(x, P.X.bn());
        toMont(y, P.Y.bn());
        // (x lambda : y lambda : lambda) is the same projective point as (x : y : 1).
        toMont(R.Z, lambda.bn());
        mul(R.X.b, x.b, R.Z.b);
        mul(R.Y.b, y.b, R.Z.b);
    }

    // out := P + Q (out may be P or Q), complete addition for a general a (12M + 3 mul by a +
    // 2 mul by 3b): valid for doubling and for the point at infinity alike.
    void completeAdd(Projective& out, const Projective& P, const Projective& Q)
    {
        // Results collect in ft[6..8] and are copied out only at the end, which lets out be the
        // same object as P or Q, as the ladder requires.
        BIGNUM* t0 = ft[0];
        BIGNUM* t1 = ft[1];
        BIGNUM* t2 = ft[2];
        BIGNUM* t3 = ft[3];
        BIGNUM* t4 = ft[4];
        BIGNUM* t5 = ft[5];
        BIGNUM* X3 = ft[6];
        BIGNUM* Y3 = ft[7];
        BIGNUM* Z3 = ft[8];
        // t0 = X1X2, t1 = Y1Y2 and t2 = Z1Z2; the product-of-sums steps then turn t3, t4 and t5
        // into X1Y2 + X2Y1, X1Z2 + X2Z1 and Y1Z2 + Y2Z1.
        mul(t0, P.X.b, Q.X.b);
        mul(t1, P.Y.b, Q.Y.b);
        mul(t2, P.Z.b, Q.Z.b);
        add(t3, P.X.b, P.Y.b);
        add(t4, Q.X.b, Q.Y.b);
        mul(t3, t3, t4);
        add(t4, t0, t1);
        sub(t3, t3, t4);
        add(t4, P.X.b, P.Z.b);
        add(t5, Q.X.b, Q.Z.b);
        mul(t4, t4, t5);
        add(t5, t0, t2);
        sub(t4, t4, t5);
        add(t5, P.Y.b, P.Z.b);
        add(X3, Q.Y.b, Q.Z.b);
        mul(t5, t5, X3);
        add(X3, t1, t2);
        sub(t5, t5, X3);
        // From here a and 3b come in: Z3 briefly holds a t4 + 3b t2, and Y3 starts as the product
        // of t1 minus it and t1 plus it. This is why the constructor stores 3b.
        mul(Z3, fa.b, t4);
        mul(X3, fb3.b, t2);
        add(Z3, X3, Z3);
        sub(X3, t1, Z3);
        add(Z3, t1, Z3);
        mul(Y3, X3, Z3);
        // t1 becomes 3 X1X2 + a Z1Z2 and t4 becomes 3b (X1Z2 + X2Z1) + a (X1X2 - a Z1Z2); each of
        // the three outputs is then a sum or difference of their products with t3 and t5.
        add(t1, t0, t0);
        add(t1, t1, t0);
        mul(t2, fa.b, t2);
        mul(t4, fb3.b, t4);
        add(t1, t1, t2);
        sub(t2, t0, t2);
        mul(t2, fa.b, t2);
        add(t4, t4, t2);
        mul(t0, t1, t4);
        add(Y3, Y3, t0);
        mul(t0, t5, t4);
        mul(X3, t3, X3);
        sub(X3, X3, t0);
        mul(t0, t3, t1);
        mul(Z3, t5, Z3);
        add(Z3, Z3, t0);
        copy(out.X.b, X3);
        copy(out.Y.b, Y3);
        copy(out.Z.b, Z3);
    }

    // Swaps P and Q when bit is 1, through the same memory accesses either way.
    void condSwap(unsigned bit, Projective& P, Projective& Q)
    {
        // Only the low bit counts: 1 swaps all three coordinates and 0 leaves them. Both points
        // must have been widened to fwords words.
        const BN_ULONG condition = static_cast<BN_ULONG>(bit & 1u);
        BN_consttime_swap(condition, P.X.b, Q.X.b, fwords);
        BN_consttime_swap(condition, P.Y.b, Q.Y.b, fwords);
        BN_consttime_swap(condition, P.Z.b, Q.Z.b, fwords);
    }

    // The affine point of R, with Z inverted by a constant-time exponentiation.
    Tgostpoint toAffineConstTime(const Projective& R)
    {
        Tgostpoint out;
        TBigInt z;
        check(BN_from_montgomery(z.bn(), R.Z.b, fmont.get(), fctx.get()));
        // Z = 0 means infinity, returned as (1, 1, 0); this check branches only on that outcome.
        if (z.isZero()) {
            out.X.setValue(1);
            out.Y.setValue(1);
            out.Z.setValue(0);
            return out;
        }
        // modInverseConstTime does the inversion. In homogeneous coordinates x = X/Z and y = Y/Z,
        // so each needs one multiplication.
        const TBigInt zi = z.modInverseConstTime(ec_p());
        Bn zim;
        toMont(zim, zi.bn());
        BIGNUM* t = ft[0];
        mul(t, R.X.b, zim.b);
        check(BN_from_montgomery(out.X.bn(), t, fmont.get(), fctx.get()));
        mul(t, R.Y.b, zim.b);
        check(BN_from_montgomery(out.Y.bn(), t, fmont.get(), fctx.get()));
        out.Z.setValue(1);
        return out;
    }

private:
    // A TBigInt copy of p, for the TBigInt calls randomBelow and modInverseConstTime.
    TBigInt ec_p() const
    {
        TBigInt p;
        if (!BN_copy(p.bn(), fp)) fail();
        return p;
    }
    // Every OpenSSL failure becomes a bigintexception, the type that verify() and
    // loadPrimeCurveParams catch.
    [[noreturn]] static void fail() { throw bigintexception("Curve arithmetic failed"); }
    static void check(int ok)
    {
        if (ok != 1) fail();
    }
    static void copy(BIGNUM* to, const BIGNUM* from)
    {
        if (!BN_copy(to, from)) fail();
    }
    void toMont(Bn& out, const BIGNUM* a) { toMont(out.b, a); }
    void toMont(BIGNUM* out, const BIGNUM* a) { check(BN_to_montgomery(out, a, fmont.get(), fctx.get())); }
    void mul(BIGNUM* r, const BIGNUM* a, const BIGNUM* b)
    {
        check(BN_mod_mul_montgomery(r, a, b, fmont.get(), fctx.get()));
    }
    void sqr(BIGNUM* r, const BIGNUM* a) { mul(r, a, a); }
    // The quick modular add and sub need both operands in [0, p); every value here is kept reduced
    // so that this holds.
    void add(BIGNUM* r, const BIGNUM* a, const BIGNUM* b) { check(BN_mod_add_quick(r, a, b, fp)); }
    void sub(BIGNUM* r, const BIGNUM* a, const BIGNUM* b) { check(BN_mod_sub_quick(r, a, b, fp)); }

    struct CtxFree {
        void operator()(BN_CTX* c) const { BN_CTX_free(c); }
    };
    struct MontFree {
        void operator()(BN_MONT_CTX* m) const { BN_MONT_CTX_free(m); }
    };
    const BIGNUM* fp;
    std::unique_ptr<BN_CTX, CtxFree> fctx{BN_CTX_new()};
    std::unique_ptr<BN_MONT_CTX, MontFree> fmont{BN_MONT_CTX_new()};
    // fa is a in Montgomery form; fb3 is 3b in Montgomery form.
    Bn fa;
    Bn fb3;
    int fwords = 0;
    // Twelve scratch registers from fctx; completeAdd, the busiest user, needs nine at once.
    BIGNUM* ft[12] = {};
};

} // namespace

Tgostpoint primeMul(const TGostcurve& ec, const Tgostpoint& P, const TBigInt& k)
{
    // A point at infinity gives infinity before any ladder work.
    if (isInfinity(P)) return infinity();
    const TBigInt& n = ec.n;
    // k is reduced mod n only when it is negative or not below n: k = n + 5 becomes 5.
    TBigInt kk = (k.isNegative() || k.compare(n) >= 0) ? k.mod(n) : k;
    // k' = k + n or k + 2n has bitLength(n) + 1 bits whatever k is: the ladder always runs the
    // same number of steps, and a zero k needs no branch (k' P = k P because n P is infinity).
    const TBigInt scalar = TBigInt::fixedLengthScalar(kk, n);
    // bits = bitLength(n) + 1 is the width of every k', held in len octets: a 256-bit n gives bits
    // = 257 and len = 33.
    const int bits = n.bitLength() + 1;
    const std::size_t len = static_cast<std::size_t>(bits + 7) / 8;
    std::vector<uint8_t> digits = scalar.toBigEndian(len);
    // Bit i counts from the least significant end of the big-endian digits: bit 0 is the low bit
    // of the last octet, and bit 8 is the low bit of the octet before it.
    const auto bitAt = [&](int i) {
        return static_cast<unsigned>(digits[len - 1 - static_cast<std::size_t>(i) / 8] >> (i % 8)) & 1u;
    };

    MontCurve mc(ec);
    MontCurve::Projective R0;
    MontCurve::Projective R1;
    // For the top bit, R0 starts as P randomized by lambda, and R1 as 2P, doubled with
    // completeAdd.
    mc.loadRandomized(R0, P);
    mc.widen(R1);
    mc.completeAdd(R1, R0, R0);
    // Montgomery ladder from the top bit (always 1): R1 - R0 = P throughout; one addition and one
    // doubling per bit, the roles exchanged by masked swaps.
    unsigned previous = 0;
    // Lazy swaps: a step swaps only when its bit differs from the previous bit. Trace k' = 101:
    // start (P, 2P); bit 0, no swap, giving (2P, 3P); bit 1, swap to (3P, 2P), then (6P, 5P); the
    // final swap by previous = 1 leaves R0 = 5P.
    for (int i = bits - 2; i >= 0; --i) {
        const unsigned bit = bitAt(i);
        mc.condSwap(bit ^ previous, R0, R1);
        mc.completeAdd(R1, R0, R1);
        mc.completeAdd(R0, R0, R0);
        previous = bit;
    }
    // Applies the swap still pending from the last bit, so that R0 holds k'P.
    mc.condSwap(previous, R0, R1);
    // The scalar's digits are wiped before returning; Bn clears the BIGNUM coordinates.
    secureWipe(digits);
    return mc.toAffineConstTime(R0);
}

Tgostpoint primeMulPublic(const TGostcurve& ec, const Tgostpoint& P, const TBigInt& k)
{
    // A zero scalar or a point at infinity gives infinity. The loop's additions follow the bits of
    // k, so its running time depends on the scalar.
    if (k.isZero() || isInfinity(P)) return infinity();
    // h = 3k: add P where h has a 1 and k a 0, subtract it where h has a 0 and k a 1.
    TBigInt h = k;
    // h = 3k: wherever the bits of h and k differ, +P or -P is added, a signed-digit form that
    // needs fewer additions than plain binary.
    h.mulSmall(3);
    const int r = h.bitLength();
    MontCurve mc(ec);
    MontCurve::Affine plus;
    MontCurve::Affine minus;
    mc.load(plus, P);
    mc.negate(minus, plus);
    MontCurve::Point Q;
    mc.set(Q, plus);
    // The loop starts below h's top bit and stops above bit 0. Trace k = 5: h = 15 (1111), r = 4,
    // Q = P; i = 2 gives 2P with equal bits; i = 1 gives 4P, and h's 1 against k's 0 adds P,
    // giving 5P.
    for (int i = r - 2; i >= 1; --i) {
        mc.dbl(Q);
        const bool hb = h.testBit(i);
        if (hb != k.testBit(i)) mc.addAffine(Q, hb ? plus : minus);
    }
    return mc.toAffine(Q);
}

Tgostpoint primeMulTwin(const TGostcurve& ec, const TBigInt& k1, const Tgostpoint& P1, const TBigInt& k2,
                        const Tgostpoint& P2)
{
    // Shamir's simultaneous multiplication over the table P1, P2, P1 + P2.
    MontCurve mc(ec);
    // table[index] is used for index = bit of k1 + 2 * bit of k2; table[0] stays unused because
    // index 0 adds nothing.
    MontCurve::Affine table[4];
    mc.load(table[1], P1);
    mc.load(table[2], P2);
    MontCurve::Point sum;
    mc.set(sum, table[1]);
    mc.addAffine(sum, table[2]);
    // P1 + P2 is converted to affine so that addAffine can take it. When the sum is infinity only
    // the inf flag is set, and adding it leaves R unchanged.
    mc.toAffineM(table[3], sum);
    MontCurve::Point R;
    // One doubling per bit, from the top bit of the longer scalar. Trace k1 = 5 (101), k2 = 3
    // (011): i = 2 adds P1; i = 1 gives 2P1, then adds P2; i = 0 gives 4P1 + 2P2, then adds
    // table[3], giving 5P1 + 3P2. Two zero scalars leave R at infinity.
    for (int i = std::max(k1.bitLength(), k2.bitLength()) - 1; i >= 0; --i) {
        mc.dbl(R);
        const int index = (k1.testBit(i) ? 1 : 0) | (k2.testBit(i) ? 2 : 0);
        if (index != 0) mc.addAffine(R, table[index]);
    }
    return mc.toAffine(R);
}

bool primeIsOnCurve(const TGostcurve& ec, const Tgostpoint& P)
{
    const TBigInt& p = ec.pfield;
    // Only affine points with both coordinates in [0, p) are tested; anything else, infinity
    // included, is reported off the curve.
    if (!P.Z.isOne() || P.X.isNegative() || P.Y.isNegative() || P.X.compare(p) >= 0 || P.Y.compare(p) >= 0)
        return false;
    const TBigInt lhs = P.Y.modSqr(p);
    // rhs = (x^2 + a) x + b = x^3 + a x + b mod p, compared with y^2.
    const TBigInt rhs = P.X.modSqr(p).modAdd(ec.A, p).modMul(P.X, p).modAdd(ec.B, p);
    return lhs == rhs;
}

int decodePrimePoint(const TGostcurve& ec, std::span<const uint8_t> octets, Tgostpoint& P)
{
    // Empty input is refused. The first octet is the form tag and the rest holds the coordinates;
    // the result is 0 or -1.
    if (octets.empty()) return -1;
    const uint8_t t = octets[0];
    const std::span<const uint8_t> rest = octets.subspan(1);
    const TBigInt& p = ec.pfield;
    // A lone 00 is the point at infinity, written as (0, 1, 0); callers that need a finite point
    // check isInfinity.
    if (t == 0x00) {
        if (!rest.empty()) return -1;
        P.X.setValue(0);
        P.Y.setValue(1);
        P.Z.setValue(0);
        return 0;
    }
    // Compressed form: tag 02 or 03 followed by x. y is a square root of w = x^3 + a x + b, and
    // the tag's low bit chooses its parity.
    if (t == 0x02 || t == 0x03) {
        TBigInt x;
        if (rest.empty() || !fieldElement(rest, p, x)) return -1;
        const TBigInt w = x.modSqr(p).modAdd(ec.A, p).modMul(x, p).modAdd(ec.B, p);
        TBigInt y;
        // w = 0 has no second root to choose from, so tag 03, which asks for odd parity, is
        // refused.
        if (w.isZero()) {
            if (t == 0x03) return -1;
        } else {
            // A w that is not a quadratic residue has no root, so there is no point.
            if (w.legendre(p) != 1 || !w.modSqrt(p, y)) return -1;
            // The root is replaced by p - y when its parity differs from the tag: with p = 23,
            // root 4 and tag 03, y becomes 19.
            if ((y.isOdd() ? 1 : 0) != t - 2) y = TBigInt().modSub(y, p);
        }
        P = affinePoint(x, y);
        // The curve equation is checked again on the built point.
        return primeIsOnCurve(ec, P) ? 0 : -1;
    }
    // Uncompressed 04 and hybrid 06 and 07 are read alike: two halves of equal length, x then y.
    if (t == 0x04 || t == 0x06 || t == 0x07) {
        if (rest.empty() || rest.size() % 2 != 0) return -1;
        const std::size_t half = rest.size() / 2;
        TBigInt x;
        TBigInt y;
        // Each half must be a field element below p and no longer than p.
        if (!fieldElement(rest.first(half), p, x) || !fieldElement(rest.subspan(half), p, y)) return -1;
        Tgostpoint Q = affinePoint(x, y);
        if (!primeIsOnCurve(ec, Q)) return -1;
        P = std::move(Q);
        return 0;
    }
    return -1;
}

int loadPrimeCurveParams(std::span<const uint8_t> algorithmIdentifier, std::u16string& oid, TGostcurve& ec,
                         bool& hasCurve)
{
    // hasCurve is set only after a curve loads; a CURVE_PARAMS_READ result with hasCurve false
    // means NULL or absent parameters, which the constructors refuse.
    hasCurve = false;
    TCurveAlgorithm curve;
    const int rc = readCurveAlgorithm(algorithmIdentifier, oid, curve);
    if (rc != CURVE_PARAMS_READ || curve.form == TCurveAlgorithm::Form::none) return rc;
    if (curve.form == TCurveAlgorithm::Form::named) {
        // An OID found in neither table is reported as malformed.
        if (!namedPrimeCurve(curve.namedCurve, ec)) return CURVE_PARAMS_MALFORMED;
    } else {
        // Arithmetic failures inside explicit parameters, such as in the primality test or in
        // point decoding, become CURVE_PARAMS_UNREADABLE instead of escaping.
        try {
            if (!loadExplicitPrimeParams(curve.params, ec)) return CURVE_PARAMS_UNREADABLE;
        } catch (const bigintexception&) {
            return CURVE_PARAMS_UNREADABLE;
        }
    }
    hasCurve = true;
    return CURVE_PARAMS_READ;
}

// ---------------------------------------------------------------------------------------------
// Shared ECDSA pieces
// ---------------------------------------------------------------------------------------------

bool decodeEcdsaSignature(std::span<const uint8_t> signature, TBigInt& r, TBigInt& s)
{
    // DER only: shortest length forms, minimal non-negative INTEGERs, nothing around them. Other
    // encodings of the same values would make one signature look like many.
    const auto derElementAt = [](std::span<const uint8_t> data, std::size_t& pos, uint8_t tag,
                                 std::span<const uint8_t>& content) {
        // Reads the element at pos, which must carry the given tag and a header no longer than its
        // content length needs: a short length written in long form is refused.
        DerHeader h;
        if (!derNextElement(data, pos, h, content) || h.tag != tag) return false;
        return h.headerLength == derHeaderSize(static_cast<std::size_t>(h.contentLength));
    };
    const auto derInteger = [&](std::span<const uint8_t> data, std::size_t& pos, TBigInt& value) {
        std::span<const uint8_t> c;
        // INTEGER content must be non-empty and non-negative: 02 01 80 is refused as negative.
        if (!derElementAt(data, pos, dertag::Integer, c) || c.empty() || (c[0] & 0x80) != 0) return false;
        // A leading 00 is allowed only before a set high bit: 02 02 00 80 passes and 02 02 00 7F
        // is refused.
        if (c.size() > 1 && c[0] == 0x00 && (c[1] & 0x80) == 0) return false;
        value = TBigInt::fromBigEndian(c);
        return true;
    };
    std::size_t pos = 0;
    std::span<const uint8_t> body;
    // The SEQUENCE must cover the whole signature, with nothing after it.
    if (!derElementAt(signature, pos, dertag::Sequence, body) || pos != signature.size()) return false;
    pos = 0;
    if (!derInteger(body, pos, r) || !derInteger(body, pos, s)) return false;
    // Exactly two INTEGERs are allowed: a third element leaves pos short of the body size.
    return pos == body.size();
}

std::vector<uint8_t> encodeEcdsaSignature(const TBigInt& r, const TBigInt& s)
{
    std::vector<uint8_t> content;
    int written = 0;
    // encodeBigInteger writes r at offset 0 and s right after it, each reporting its length in
    // written; content is cut to their total before the SEQUENCE wraps it.
    encodeBigInteger(r, content, 0, written);
    const std::size_t rl = static_cast<std::size_t>(written);
    encodeBigInteger(s, content, rl, written);
    content.resize(rl + static_cast<std::size_t>(written));
    return derElement(dertag::Sequence, content);
}

bool readEcPrivateKey(std::span<const uint8_t> keyOctets, TBigInt& d)
{
    // Two forms are accepted: an ECPrivateKey SEQUENCE, or a bare INTEGER that must fill
    // keyOctets.
    if (keyOctets.empty()) return false;
    if (keyOctets[0] == dertag::Sequence) {
        // ECPrivateKey ::= SEQUENCE { INTEGER 1, OCTET STRING d, [0] parameters, [1] public key }
        DerHeader h;
        std::span<const uint8_t> body;
        std::size_t pos = 0;
        if (!derNextElement(keyOctets, pos, h, body) || h.tag != dertag::Sequence) return false;
        pos = 0;
        TBigInt version;
        // Only ECPrivateKey version 1 is accepted; elements after d are not read.
        if (!derNextInteger(body, pos, version) || !version.isOne()) return false;
        std::span<const uint8_t> octets;
        if (!derNextElement(body, pos, h, octets) || h.tag != dertag::OctetString || octets.empty()) return false;
        // d is the unsigned big-endian value of the octets; the constructor then checks 0 < d < n.
        d = TBigInt::fromBigEndian(octets);
        return true;
    }
    std::size_t pos = 0;
    return derNextInteger(keyOctets, pos, d) && pos == keyOctets.size();
}

TBigInt ecdsaDigestInteger(std::span<const uint8_t> digest, int orderBits)
{
    // Takes the leftmost orderBits bits of the digest: a 64-octet digest with a 256-bit n is
    // shifted right by 256, and a digest no longer than n is taken whole.
    TBigInt e = TBigInt::fromBigEndian(digest);
    const int excess = static_cast<int>(digest.size()) * 8 - orderBits;
    if (excess > 0) e.shiftRight(excess);
    return e;
}

// ---------------------------------------------------------------------------------------------
// TECDSAPrimesignature
// ---------------------------------------------------------------------------------------------

TECDSAPrimesignature::TECDSAPrimesignature(std::u16string_view password, std::span<const uint8_t> data)
    : TECDSAPrimesignature(KEY_FAMILY_EC, password, data)
{
}

TECDSAPrimesignature::TECDSAPrimesignature(std::span<const uint8_t> publicKeyInfo)
    : TECDSAPrimesignature(KEY_FAMILY_EC, publicKeyInfo)
{
}

TECDSAPrimesignature::TECDSAPrimesignature(const TX509Certificate& C) : TECDSAPrimesignature(KEY_FAMILY_EC, C) {}

// The key must belong to the family of the class: an EC key for ECDSA, a GOST R 34.10-2001 key for
// that algorithm.
TECDSAPrimesignature::TECDSAPrimesignature(int keyFamily, std::u16string_view password, std::span<const uint8_t> data)
{
    // The loader fills ec and falgorithmOID from the parameters, then requires a curve and 0 < d <
    // n. loadSigningKey turns a false result into the family's exception with the signing message.
    loadSigningKey(primeecdsaexception::family(keyFamily), password, data,
                   [&](std::span<const uint8_t> algorithmIdentifier, std::span<const uint8_t> key) {
                       bool hasCurve = false;
                       TBigInt d;
                       if (loadPrimeCurveParams(algorithmIdentifier, falgorithmOID, ec, hasCurve) != 0 || !hasCurve ||
                           !readEcPrivateKey(key, d) || d.isZero() || d.compare(ec.n) >= 0)
                           return false;
                       sk = std::make_unique<TBigInt>(std::move(d));
                       return true;
                   });
    // makeHash reads ec.n, so it must follow the key load.
    makeHash();
    // Bound on the signature size: with L octets for n, 16 (L + 8) bits = 2L + 16 octets, room for
    // a SEQUENCE of two INTEGERs of up to L + 1 content octets each. For a 256-bit n, L = 32,
    // giving 640 bits and an outputDataLen of 80.
    fOutputDataLen = 16 * ((fbtLen + 7) / 8 + 8);
}

TECDSAPrimesignature::TECDSAPrimesignature(int keyFamily, std::span<const uint8_t> publicKeyInfo)
{
    // The loader accepts only a point that decodes onto the curve and is not at infinity.
    loadPublicKey(primeecdsaexception::family(keyFamily), publicKeyInfo,
                  [&](std::span<const uint8_t> algorithmIdentifier, std::span<const uint8_t> key) {
                      bool hasCurve = false;
                      Tgostpoint Q;
                      // The point at infinity is no public key.
                      if (loadPrimeCurveParams(algorithmIdentifier, falgorithmOID, ec, hasCurve) != 0 || !hasCurve ||
                          decodePrimePoint(ec, key, Q) != 0 || isInfinity(Q))
                          return false;
                      pk = std::move(Q);
                      return true;
                  });
    // Reached only when loadPublicKey did not throw, so pk holds a decoded point; verify() checks
    // this flag.
    fhaspk = true;
    makeHash();
    // An fOutputDataLen of 0 marks the object as verifying, so sign() writes nothing.
    fOutputDataLen = 0;
}

// certificateKeyInfo throws the family's verifying exception, before the publicKeyInfo constructor
// runs, when the certificate cannot supply its key info.
TECDSAPrimesignature::TECDSAPrimesignature(int keyFamily, const TX509Certificate& C)
    : TECDSAPrimesignature(keyFamily, certificateKeyInfo(primeecdsaexception::family(keyFamily), C))
{
}

void TECDSAPrimesignature::makeHash()
{
    // GOST R 34.10-2001 keys hash with Tgosthash and all other keys with SHA-1; a variant may
    // replace the hash afterwards through setVariant.
    if (falgorithmOID == OID_GOST2001)
        md = std::make_unique<Tgosthash>();
    else
        md = std::make_unique<Tsha1md>();
    // fbtLen is the bit length of n, which btlen() reports and recommendedPrimeHash reads.
    fbtLen = ec.n.bitLength();
}

TGostcurve TECDSAPrimesignature::getCurve() const { return ec; }

Tgostpoint TECDSAPrimesignature::getPublickey() const
{
    // A signing object holds no public key, so asking it for one throws.
    if (!fhaspk) throw primeecdsaexception(PRIMEECDSA_MSG_NOT_VERIFIER);
    return pk;
}

// Each sign or verify call that finishes the digest does so once, through here.
std::vector<uint8_t> TECDSAPrimesignature::finishDigest() { return md->doFinal(); }

int TECDSAPrimesignature::ecdsaSign(std::span<const uint8_t> digest, std::vector<uint8_t>& signature)
{
    // Nonces come from THedgedNonce, which is given a hash of md's kind, n, the private key, the
    // digest and fresh data from freshNonceData.
    THedgedNonce nonces(nonceHashLike(*md), ec.n, *sk, digest, freshNonceData());
    return ecdsaSignWith(digest, nonces, signature);
}

int TECDSAPrimesignature::ecdsaSignWith(std::span<const uint8_t> digest, TNonceSource& nonces,
                                        std::vector<uint8_t>& signature)
{
    const TBigInt& n = ec.n;
    // e is the leftmost bits of the digest, reduced mod n.
    const TBigInt e = ecdsaDigestInteger(digest, n.bitLength()).mod(n);
    // Up to kSignAttempts nonces are drawn; each rejection below moves on to the next one.
    for (int attempt = 0; attempt < kSignAttempts; ++attempt) {
        const TBigInt k = nonces.next(n);
        // A nonce outside [1, n - 1] is skipped rather than used.
        if (k.isZero() || k.isNegative() || k.compare(n) >= 0) continue;
        const Tgostpoint R = primeMul(ec, ec.bp, k);
        if (isInfinity(R)) continue;
        // r is the x coordinate of kG reduced mod n. A zero r or s would make a signature that
        // verify() refuses, so such a nonce is dropped.
        const TBigInt r = R.X.mod(n);
        if (r.isZero()) continue;
        const TBigInt s = orderEcdsaS(k, e, *sk, r, n);
        if (s.isZero()) continue;
        signature = encodeEcdsaSignature(r, s);
        // The result is the actual DER length in bits, which is below fOutputDataLen when the
        // INTEGERs are short.
        return static_cast<int>(signature.size()) * 8;
    }
    return signNothingWritten;  // degenerate parameters: no attempt gave r and s
}

int TECDSAPrimesignature::ecdsaVerify(std::span<const uint8_t> digest, std::span<const uint8_t> signature)
{
    const TBigInt& n = ec.n;
    TBigInt r;
    TBigInt s;
    // Undecodable DER and an r or s outside [1, n - 1] are reported as malformed, not invalid.
    if (!decodeEcdsaSignature(signature, r, s)) return verifyMalformed;
    if (r.isZero() || s.isZero() || r.compare(n) >= 0 || s.compare(n) >= 0) return verifyMalformed;
    const TBigInt e = ecdsaDigestInteger(digest, n.bitLength()).mod(n);
    TBigInt w;
    // With a prime n and 0 < s < n the inverse exists; without one, the result is malformed.
    if (!s.tryModInverse(n, w)) return verifyMalformed;
    const TBigInt u1 = e.modMul(w, n);
    const TBigInt u2 = r.modMul(w, n);
    // R = u1 G + u2 Q, with u1 = e/s and u2 = r/s, computed in a single Shamir pass.
    const Tgostpoint R = primeMulTwin(ec, u1, ec.bp, u2, pk);
    // A sum at infinity has its own result code.
    if (isInfinity(R)) return verifySumAtInfinity;
    return R.X.mod(n) == r ? verifyValid : verifyInvalid;
}

int TECDSAPrimesignature::sign(std::vector<uint8_t>& signature)
{
    // A verifying object, or one without a private key, returns before the digest is finished, so
    // the data fed so far stays in md.
    if (fOutputDataLen == 0 || !sk) return signNothingWritten;
    const std::vector<uint8_t> digest = finishDigest();
    return ecdsaSign(digest, signature);
}

int TECDSAPrimesignature::verify(std::span<const uint8_t> signature)
{
    // The digest is finished before the key check, so every verify call finishes md, whether or
    // not a key is present.
    const std::vector<uint8_t> digest = finishDigest();
    if (!fhaspk) return verifyNotVerifier;
    // Arithmetic exceptions during verification become verifyMalformed.
    try {
        return ecdsaVerify(digest, signature);
    } catch (const bigintexception&) {
        return verifyMalformed;
    }
}

// ---------------------------------------------------------------------------------------------
// TGost2001Signature
// ---------------------------------------------------------------------------------------------

namespace {

// The digest finished into 32 octets (zero-padded), read least significant octet first, mod n,
// 1 when that is 0.
TBigInt gostDigestInteger(const std::vector<uint8_t>& digest, const TBigInt& n)
{
    // The first 32 digest octets, zero-filled when shorter, are read little-endian: octet 0 is
    // least significant, so the padding adds high zero octets and leaves the value unchanged.
    std::vector<uint8_t> buffer(32, 0);
    std::copy_n(digest.begin(), std::min<std::size_t>(digest.size(), 32), buffer.begin());
    TBigInt e = TBigInt::fromLittleEndian(buffer).mod(n);
    // An e of 0 is replaced by 1, since verification inverts e mod n.
    if (e.isZero()) e.setValue(1);
    return e;
}

} // namespace

// The GOST constructors reuse the prime-curve ones with the GOST R 34.10-2001 family, so only keys
// of that family are accepted.
TGost2001Signature::TGost2001Signature(std::u16string_view password, std::span<const uint8_t> data)
    : TECDSAPrimesignature(KEY_FAMILY_GOST2001, password, data)
{
}

TGost2001Signature::TGost2001Signature(std::span<const uint8_t> publicKeyInfo)
    : TECDSAPrimesignature(KEY_FAMILY_GOST2001, publicKeyInfo)
{
}

TGost2001Signature::TGost2001Signature(const TX509Certificate& C) : TECDSAPrimesignature(KEY_FAMILY_GOST2001, C) {}

int TGost2001Signature::sign(std::vector<uint8_t>& signature)
{
    // Same guard as ECDSA: without a private key nothing is written and md is left unfinished.
    if (fOutputDataLen == 0 || !sk) return signNothingWritten;
    return gostSign(signature);
}

int TGost2001Signature::verify(std::span<const uint8_t> signature)
{
    // Without a public key the digest is still finished, as in the ECDSA verify.
    if (!fhaspk) {
        finishDigest();
        return verifyNotVerifier;
    }
    return gostVerify(signature);
}

int TGost2001Signature::gostSign(std::vector<uint8_t>& signature)
{
    const std::vector<uint8_t> digest = finishDigest();
    // GOST nonces come from THedgedNonce with a GOST 34.311 hash under the key's sbox and
    // TNonceDigest::whole.
    THedgedNonce nonces(nonceHashGost34311(sbox), ec.n, *sk, digest, freshNonceData(), TNonceDigest::whole);
    return gostSignWith(digest, nonces, signature);
}

int TGost2001Signature::gostSignWith(std::span<const uint8_t> digest, TNonceSource& nonces,
                                     std::vector<uint8_t>& signature)
{
    const TBigInt& n = ec.n;
    // e follows the GOST little-endian rule instead of the leftmost-bits rule.
    const TBigInt e = gostDigestInteger(std::vector<uint8_t>(digest.begin(), digest.end()), n);
    for (int attempt = 0; attempt < kSignAttempts; ++attempt) {
        const TBigInt k = nonces.next(n);
        if (k.isZero() || k.isNegative() || k.compare(n) >= 0) continue;
        const Tgostpoint C = primeMul(ec, ec.bp, k);
        if (isInfinity(C)) continue;
        const TBigInt r = C.X.mod(n);
        if (r.isZero()) continue;
        // s comes from orderGostS; a zero r or s drops the nonce, as in ECDSA.
        const TBigInt s = orderGostS(k, e, *sk, r, n);
        if (s.isZero()) continue;
        signature = encodeEcdsaSignature(r, s);
        return static_cast<int>(signature.size()) * 8;
    }
    return signNothingWritten;  // degenerate parameters: no attempt gave r and s
}

int TGost2001Signature::gostVerify(std::span<const uint8_t> signature)
{
    const TBigInt& n = ec.n;
    const std::vector<uint8_t> digest = finishDigest();
    TBigInt r;
    TBigInt s;
    if (!decodeEcdsaSignature(signature, r, s)) return verifyMalformed;
    // Unlike ECDSA, an r or s outside [1, n - 1] counts as invalid here; only undecodable DER is
    // malformed.
    if (r.isZero() || s.isZero() || r.compare(n) >= 0 || s.compare(n) >= 0) return verifyInvalid;
    try {
        const TBigInt e = gostDigestInteger(digest, n);
        TBigInt v;
        // v = e^-1 mod n. e is never 0 here, so the inversion fails only when e shares a factor
        // with n.
        if (!e.tryModInverse(n, v)) return verifyInvalid;
        const TBigInt z1 = s.modMul(v, n);
        // z1 = s v and z2 = -r v mod n, using n - r; C = z1 G + z2 Q must have x mod n equal to r.
        const TBigInt z2 = n.modSub(r, n).modMul(v, n);
        const Tgostpoint C = primeMulTwin(ec, z1, ec.bp, z2, pk);
        // A sum at infinity gives plain invalid, with no separate code as in ECDSA.
        if (isInfinity(C)) return verifyInvalid;
        return C.X.mod(n) == r ? verifyValid : verifyInvalid;
    } catch (const bigintexception&) {
        return verifyMalformed;
    }
}

// ---------------------------------------------------------------------------------------------
// Variants
// ---------------------------------------------------------------------------------------------

std::unique_ptr<Thash> recommendedPrimeHash(const TECDSAPrimesignature& object)
{
    // The hash follows the size of the order: 257 bits and up get SHA-512, and 161 to 256 bits get
    // SHA-1. Smaller orders throw, with the signing message when the object signs (outputDataLen()
    // > 0) and the verifying message otherwise. This runs after the base constructor, so btlen()
    // is already set.
    const int orderBits = object.btlen();
    if (orderBits >= 257) return std::make_unique<Tsha512md>();
    if (orderBits >= 161) return std::make_unique<Tsha1md>();
    if (object.outputDataLen() > 0) throw primeecdsaexception(primeecdsaexception::signingMessage);
    throw primeecdsaexception(primeecdsaexception::verifyingMessage);
}
