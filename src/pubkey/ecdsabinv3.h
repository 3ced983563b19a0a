#pragma once
// ECDSA (ANSI X9.62) over binary curves y^2 + xy = x^3 + a*x^2 + b in GF(2^m), polynomial basis,
// on the B and K curves of FIPS 186 or explicit X9.62 characteristic-two parameters.
//
// Keys: AlgorithmIdentifier { OID, parameters } (named-curve OID or explicit ECParameters); the
// public key is X9.62 point octets (00, 02/03, 04, 06/07) in the subjectPublicKey BIT STRING; a
// private key is an ECPrivateKey or a bare INTEGER in a PrivateKeyInfo. Signatures are DER
// SEQUENCE { INTEGER r, INTEGER s }.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tbigint.h"
#include "platform/zebexception.h"
#include "pubkey/ecbinarthv3.h"
#include "pubkey/gfbinarthv3.h"
#include "pubkey/pkalgorithmv3.h"
#include "symmetric/sha256mdunitv3.h"
#include "symmetric/sha384mdunitv3.h"
#include "symmetric/sha512mdunitv3.h"

class TX509Certificate;
class TNonceSource;
struct TSigningSeams;

// One named curve: a (0 or 1), b, n, base point (hexadecimal), field degree and the exponents of
// the reduction polynomial (j = l = 0 for a trinomial).
struct Tecdsabincurve {
    const char* oid;
    int32_t a;
    const char* b;
    const char* n;
    const char* bx;
    const char* by;
    int32_t extdeg;
    int32_t k;
    int32_t j;
    int32_t l;
};

// B-163, B-233, B-283, B-409, B-571 and K-163, K-233, K-283, K-409, K-571.
const std::array<Tecdsabincurve, 5>& ecdsaBinaryBCurves();
const std::array<Tecdsabincurve, 5>& ecdsaBinaryKCurves();

// Builds the curve of a table row (field, a, b, n, base point with z = 1).
TECurvebin ecdsaBinaryCurve(const Tecdsabincurve& row);

// Loads the curve of a key AlgorithmIdentifier; `oid` receives the algorithm OID and `hasCurve`
// whether parameters named or described a curve (NULL or nothing leaves it false).
// Result CURVE_PARAMS_READ; CURVE_PARAMS_MALFORMED, also for an unknown named curve;
// CURVE_PARAMS_UNREADABLE: explicit parameters that cannot be read.
int loadBinaryCurveParams(std::span<const uint8_t> algorithmIdentifier, std::u16string& oid, TECurvebin& ec,
                          bool& hasCurve);
// X9.62 point octets -> affine point (z = 1; the point at infinity has all coordinates zero).
// Result 0, or -1 when rejected (unknown first octet, wrong length, a coordinate with bits at or
// above m, no y for a compressed x, or a point that is not on the curve).
int decodeBinaryPoint(const TECurvebin& ec, std::span<const uint8_t> octets, TECpointbin& P);
// True when the affine point satisfies the curve equation.
bool binaryIsOnCurve(const TECurvebin& ec, const TECpointbin& P);

// Curve classification of an ECDSA key, used to pick the binary or the prime class:
// 1 the parameters name a curve of the B or K table; 0 a curve of the P table, or parameters that
// are no named-curve OID (explicit, NULL, absent); -1 a malformed AlgorithmIdentifier or an OID of
// none of these tables.
int ecdsaCurveKind(std::span<const uint8_t> publicKeyInfo);
int ecdsaCurveKind(const TX509Certificate& C);

using ecdsabinexception = TPKsignatureException<"Cannot init signature", "Cannot init signature verification">;

// Constructors as described at TPKsignature: EC keys (1.2.840.10045.2.1) on a binary curve, named
// or explicit; d in [1, n-1]; a public point on the curve, not at infinity.
class TECDSAsignature : public TPKsignature {
public:
    TECDSAsignature(std::u16string_view password, std::span<const uint8_t> data);
    explicit TECDSAsignature(std::span<const uint8_t> publicKeyInfo);
    explicit TECDSAsignature(const TX509Certificate& C);

    // verify() called on a signing object.
    static constexpr int verifyNotVerifier = -2;

    // DER SEQUENCE { r, s }; `signature` is replaced by exactly those octets; result its length in
    // bits, signNothingWritten on a verifying object.
    int sign(std::vector<uint8_t>& signature) override;
    // verifyValid, verifyInvalid, verifyMalformed (also r, s outside [1, n-1]), verifyNotVerifier.
    int verify(std::span<const uint8_t> signature) override;
    // File variants: hash the file (SIGNATURE_FILE_* codes), then as above.
    using TPKsignature::sign;
    using TPKsignature::verify;

    Tfield getBaseField() const;
    TECurvebin getCurve() const;
    TECpointbin getPublickey() const;

protected:
    friend struct TSigningSeams;  // test builds only: signatures with given nonces
    // The signature of a finished digest with the nonces of `nonces`; s = k^-1 (e + d*r) mod n in
    // fixed-width arithmetic. sign() takes the hedged nonce (hedgednonce.h, HMAC over the message's hash).
    int signWith(std::span<const uint8_t> digest, TNonceSource& nonces, std::vector<uint8_t>& signature);

    TECurvebin ec;
    TECpointbin pk;
};

// Hash by field degree m: SHA-512 for m >= 513, SHA-256 for 257..512, SHA-1 for 161..256; a smaller
// field throws ecdsabinexception (ecdsabinexception::signingMessage for a signing object, else
// ecdsabinexception::verifyingMessage).
std::unique_ptr<Thash> recommendedBinaryHash(const TECDSAsignature& object);

using TECDSAsignatureSha256 = TPKsignatureVariant<TECDSAsignature, OID_ECDSA_SHA256, makeVariantHash<Tsha256md>>;
using TECDSAsignatureSha384 = TPKsignatureVariant<TECDSAsignature, OID_ECDSA_SHA384, makeVariantHash<Tsha384md>>;
using TECDSAsignatureSha512 = TPKsignatureVariant<TECDSAsignature, OID_ECDSA_SHA512, makeVariantHash<Tsha512md>>;
using TECDSAsignatureRecommended = TPKsignatureVariant<TECDSAsignature, OID_ECDSA_RECOMMENDED, recommendedBinaryHash>;
