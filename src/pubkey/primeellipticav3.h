#pragma once
// ECDSA (ANSI X9.62) over prime curves y^2 = x^3 + a*x + b, and GOST R 34.10-2001 on the same kind
// of curve, computed with multi-precision integers in Jacobian projective coordinates.
//
// Keys: AlgorithmIdentifier { OID, parameters } with a named curve (the P list and the SEC list)
// or explicit X9.62 ECParameters of a prime field; the public key is X9.62 point octets
// (00, 02/03, 04, 06/07) in the subjectPublicKey BIT STRING; a private key is an ECPrivateKey or a
// bare INTEGER inside a PrivateKeyInfo. Signatures are DER SEQUENCE { INTEGER r, INTEGER s }.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tbigint.h"
#include "platform/zebexception.h"
#include "pubkey/pkalgorithmv3.h"
#include "symmetric/sha256mdunitv3.h"
#include "symmetric/sha384mdunitv3.h"
#include "symmetric/sha512mdunitv3.h"

class TX509Certificate;
class TNonceSource;
struct TSigningSeams;

// A point (X, Y, Z) stands for the affine point (X/Z^2, Y/Z^3); Z = 0 is the point at infinity.
struct Tgostpoint {
    TBigInt X;
    TBigInt Y;
    TBigInt Z;
};

struct TGostcurve {
    TBigInt A;          // coefficient a
    TBigInt B;          // coefficient b
    TBigInt pfield;     // prime p
    TBigInt n;          // order of the base point
    Tgostpoint bp;      // base point G, affine
};

// Row of the P table (FIPS 186): A is taken as p - 3, `a` is not read.
struct Tecdsaprimecurve {
    const char* oid;
    const char* p;
    int32_t a;
    const char* b;
    const char* n;
    const char* bx;
    const char* by;
};

// Row of the SEC table (SEC 2), every value in hexadecimal.
struct Tsecdsaprimecurve {
    const char* oid;
    const char* p;
    const char* a;
    const char* b;
    const char* n;
    const char* bx;
    const char* by;
};

// P-192, P-224, P-256, P-384, P-521 (searched first).
const std::array<Tecdsaprimecurve, 5>& ecdsaPrimeCurves();
// secp160k1, secp160r1, secp160r2, secp192k1, secp192r1, secp224k1, secp224r1, secp256k1,
// secp256r1, secp384r1, secp521r1.
const std::array<Tsecdsaprimecurve, 11>& secPrimeCurves();

// Curve arithmetic over the curve's prime field (all results reduced mod p).
// Point at infinity as returned by the operations: (1, 1, 0).
Tgostpoint primeToAffine(const TGostcurve& ec, const Tgostpoint& P);
// 2P for any a (M = 3X^2 + aZ^4).
Tgostpoint primeDouble(const TGostcurve& ec, const Tgostpoint& P);
// P + Q, P projective, Q affine (or at infinity); P = Q doubles, P = -Q gives infinity.
Tgostpoint primeAdd(const TGostcurve& ec, const Tgostpoint& P, const Tgostpoint& Q);
// k*P as an affine point for a secret k; P affine and in the subgroup of order n. A Montgomery
// ladder with complete projective formulas over a scalar of fixed length, masked swaps and
// randomized coordinates: the sequence of operations and memory accesses does not depend on k.
Tgostpoint primeMul(const TGostcurve& ec, const Tgostpoint& P, const TBigInt& k);
// k*P for a public k (h = 3k addition-subtraction method, variable time); P affine.
Tgostpoint primeMulPublic(const TGostcurve& ec, const Tgostpoint& P, const TBigInt& k);
// k1*P1 + k2*P2 as an affine point; P1, P2 affine.
Tgostpoint primeMulTwin(const TGostcurve& ec, const TBigInt& k1, const Tgostpoint& P1, const TBigInt& k2,
                        const Tgostpoint& P2);
// True when the affine point (Z = 1) satisfies y^2 = x^3 + a*x + b mod p with x, y < p.
bool primeIsOnCurve(const TGostcurve& ec, const Tgostpoint& P);

// Loads the curve of a key AlgorithmIdentifier; `oid` receives the algorithm OID, `hasCurve` whether
// parameters named or described a curve (NULL or nothing leaves it false).
// Result CURVE_PARAMS_READ; CURVE_PARAMS_MALFORMED, also for an unknown named curve;
// CURVE_PARAMS_UNREADABLE: explicit parameters that cannot be read.
int loadPrimeCurveParams(std::span<const uint8_t> algorithmIdentifier, std::u16string& oid, TGostcurve& ec,
                         bool& hasCurve);
// X9.62 point octets -> affine point of the curve. Result 0, or -1 when rejected (unknown first
// octet, wrong length, coordinates not below p, no square root, or not on the curve).
int decodePrimePoint(const TGostcurve& ec, std::span<const uint8_t> octets, Tgostpoint& P);

// ECDSA signature value: DER SEQUENCE { INTEGER r, INTEGER s } filling the whole input, nothing
// else inside it; BER forms (long or padded lengths, superfluous leading zero octets) and negative
// INTEGERs are refused. True when it reads.
bool decodeEcdsaSignature(std::span<const uint8_t> signature, TBigInt& r, TBigInt& s);
// SEQUENCE { INTEGER r, INTEGER s }, minimal INTEGERs, shortest SEQUENCE length.
std::vector<uint8_t> encodeEcdsaSignature(const TBigInt& r, const TBigInt& s);
// The private key octets of a PrivateKeyInfo of an EC key: an ECPrivateKey (SEQUENCE { INTEGER 1,
// OCTET STRING d, ... }, d big-endian) or a bare INTEGER d. True when d reads.
bool readEcPrivateKey(std::span<const uint8_t> keyOctets, TBigInt& d);
// The digest as the integer of its leftmost `orderBits` bits (ANSI X9.62), not reduced.
TBigInt ecdsaDigestInteger(std::span<const uint8_t> digest, int orderBits);

inline constexpr char PRIMEECDSA_MSG_NOT_VERIFIER[] = "Class is not  initialized for signature verification";
using primeecdsaexception =
    TPKsignatureException<"Cannot initialize ecdsa signature", "Cannot initialize ecdsa verification">;

// Constructors as described at TPKsignature: EC keys (1.2.840.10045.2.1, any other key is refused)
// on a prime curve, named or explicit; d in [1, n-1]; a public point on the curve, not at infinity.
class TECDSAPrimesignature : public TPKsignature {
public:
    TECDSAPrimesignature(std::u16string_view password, std::span<const uint8_t> data);
    explicit TECDSAPrimesignature(std::span<const uint8_t> publicKeyInfo);
    explicit TECDSAPrimesignature(const TX509Certificate& C);

    // verify() called on a signing object.
    static constexpr int verifyNotVerifier = -2;
    // ECDSA: the sum point u1*G + u2*Q is the point at infinity (the same value).
    static constexpr int verifySumAtInfinity = -2;

    // ECDSA: DER SEQUENCE { r, s }; `signature` is replaced by exactly those octets; result its
    // length in bits, signNothingWritten on a verifying object.
    int sign(std::vector<uint8_t>& signature) override;
    // ECDSA: verifyValid, verifyInvalid, verifyMalformed (also r, s outside [1, n-1]),
    // verifySumAtInfinity, verifyNotVerifier.
    int verify(std::span<const uint8_t> signature) override;
    // File variants: hash the file (SIGNATURE_FILE_* codes), then sign()/verify() as above.
    using TPKsignature::sign;
    using TPKsignature::verify;

    TGostcurve getCurve() const;
    // Throws primeecdsaexception PRIMEECDSA_MSG_NOT_VERIFIER when the object holds no public key.
    Tgostpoint getPublickey() const;

protected:
    // The constructors above for keys of the given family (KEY_FAMILY_EC or KEY_FAMILY_GOST2001).
    TECDSAPrimesignature(int keyFamily, std::u16string_view password, std::span<const uint8_t> data);
    TECDSAPrimesignature(int keyFamily, std::span<const uint8_t> publicKeyInfo);
    TECDSAPrimesignature(int keyFamily, const TX509Certificate& C);

    // The digest finished into its octets.
    std::vector<uint8_t> finishDigest();
    // Signs with the hedged nonce (hedgednonce.h: HMAC over the message's hash, keyed by d, the
    // digest and fresh random octets); s = k^-1 (e + d*r) mod n in fixed-width arithmetic.
    int ecdsaSign(std::span<const uint8_t> digest, std::vector<uint8_t>& signature);
    int ecdsaVerify(std::span<const uint8_t> digest, std::span<const uint8_t> signature);

    friend struct TSigningSeams;  // test builds only: signatures with given nonces
    // The signature of a finished digest with the nonces of `nonces` (the next one after a candidate
    // that gives r = 0 or s = 0).
    int ecdsaSignWith(std::span<const uint8_t> digest, TNonceSource& nonces, std::vector<uint8_t>& signature);

    TGostcurve ec;
    Tgostpoint pk;
    bool fhaspk = false;

private:
    void makeHash();  // GOST 34.311-95 for a GOST R 34.10-2001 key, SHA-1 otherwise
};

// GOST R 34.10-2001 on prime curves; the keys are those of TECDSAPrimesignature with the algorithm
// 1.2.804.2.1.1.1.1.3.7 (any other key is refused with the same messages).
class TGost2001Signature : public TECDSAPrimesignature {
public:
    TGost2001Signature(std::u16string_view password, std::span<const uint8_t> data);
    explicit TGost2001Signature(std::span<const uint8_t> publicKeyInfo);
    explicit TGost2001Signature(const TX509Certificate& C);
    // SEQUENCE { r, s } (shortest length form: two header octets up to 127 content octets, so the
    // result is (content length + 2) * 8 on curves up to 384 bits); result its length in bits,
    // signNothingWritten on a verifying object.
    int sign(std::vector<uint8_t>& signature) override;
    // verifyValid; verifyInvalid, also for r, s outside [1, n-1] and a sum point at infinity;
    // verifyMalformed; verifyNotVerifier.
    int verify(std::span<const uint8_t> signature) override;
    // The file variants of the base class hash the file and then call these two.
    using TECDSAPrimesignature::sign;
    using TECDSAPrimesignature::verify;

private:
    friend struct TSigningSeams;  // test builds only: signatures with given nonces
    // The hedged nonce with HMAC over GOST 34.311-95; s = (r*d + k*e) mod n in fixed-width arithmetic.
    int gostSign(std::vector<uint8_t>& signature);
    int gostSignWith(std::span<const uint8_t> digest, TNonceSource& nonces, std::vector<uint8_t>& signature);
    int gostVerify(std::span<const uint8_t> signature);
};

// Hash by the bit length of n: SHA-512 from 257 bits up, SHA-1 from 161 to 256 bits; a smaller
// order throws primeecdsaexception (primeecdsaexception::signingMessage for a signing object, else
// primeecdsaexception::verifyingMessage).
std::unique_ptr<Thash> recommendedPrimeHash(const TECDSAPrimesignature& object);

using TECDSAPrimesignaturesha256 =
    TPKsignatureVariant<TECDSAPrimesignature, OID_ECDSA_SHA256, makeVariantHash<Tsha256md>>;
using TECDSAPrimesignaturesha384 =
    TPKsignatureVariant<TECDSAPrimesignature, OID_ECDSA_SHA384, makeVariantHash<Tsha384md>>;
using TECDSAPrimesignaturesha512 =
    TPKsignatureVariant<TECDSAPrimesignature, OID_ECDSA_SHA512, makeVariantHash<Tsha512md>>;
using TECDSAPrimesignaturerecommended =
    TPKsignatureVariant<TECDSAPrimesignature, OID_ECDSA_RECOMMENDED, recommendedPrimeHash>;
