#pragma once
// DSA (FIPS 186, SHA-1) signatures, and the prime-field group parameters it shares with
// GOST 34.310-95 (gost34310v3.h).
//
// Keys: AlgorithmIdentifier SEQUENCE { OID, SEQUENCE { INTEGER p, INTEGER q, INTEGER g
// [, OCTET STRING seed(20), INTEGER counter] } }; public key INTEGER y in the subjectPublicKey
// BIT STRING; private key INTEGER x in the privateKey OCTET STRING of a PrivateKeyInfo.
// Signatures: SEQUENCE { INTEGER r, INTEGER s } with a one-octet length.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tbigint.h"
#include "platform/zebexception.h"
#include "pubkey/pkalgorithmv3.h"

class TX509Certificate;
class TNonceSource;
struct TSigningSeams;

inline constexpr uint8_t GALOIS_NONE = 0;      // the key carries no parameters
inline constexpr uint8_t GALOIS_DSA = 16;      // DSA parameters
inline constexpr uint8_t GALOIS_GOST = 17;     // GOST 34.310-95 parameters

struct TGaloisfield {
    uint8_t FieldType = GALOIS_NONE;
    TBigInt GFbase;      // p
    TBigInt Gforder;     // q
    TBigInt Alpha;       // g (DSA) or a (GOST)
    // DSA: seed of the parameter generation. GOST: GenX and GenC (x0 and c) in its first 8 octets.
    std::array<uint8_t, 20> Seed{};
    int32_t Counter = 0; // DSA: counter of the parameter generation

    uint32_t GenX() const;
    uint32_t GenC() const;
    void setGenX(uint32_t value);
    void setGenC(uint32_t value);
};

// Working records of a parsed key.
struct Tgostprivatekey {
    std::u16string algorithm;
    std::vector<uint8_t> pkID;
    TGaloisfield gf;
    std::vector<uint8_t> sbox;
    TBigInt privkey;     // secret
};

struct Tgostpublickey {
    std::u16string algorithm;
    TGaloisfield gf;
    std::vector<uint8_t> sbox;
    TBigInt publickey;
};

// Sound group parameters (DSA and GOST 34.310-95): p odd above 3, 2 <= q < p, 1 < g (or a) < p.
bool galoisGroupUsable(const TGaloisfield& gf);
// True when the generator has order q (Alpha^q = 1 mod p), as a signing key's group must.
bool generatesOrderQ(const TGaloisfield& gf);

// Reads the parameters of a DSA AlgorithmIdentifier (SEQUENCE { OID, parameters }) into `oid` and
// `gf`. Result 0 with gf.FieldType GALOIS_DSA, 1 when the parameters are NULL or absent
// (FieldType GALOIS_NONE), -1 malformed.
int loadDsaParams(std::span<const uint8_t> algorithmIdentifier, std::u16string& oid, TGaloisfield& gf);

// Checks the DER SEQUENCE { INTEGER r, INTEGER s } with a one-octet SEQUENCE length and one-octet
// INTEGER lengths, and reads r and s. True on success.
bool decodeRSPair(std::span<const uint8_t> signature, TBigInt& r, TBigInt& s);
// SEQUENCE { INTEGER r, INTEGER s } with a one-octet SEQUENCE length.
std::vector<uint8_t> encodeRSPair(const TBigInt& r, const TBigInt& s);

// The two exponents of a verification in the group of gf, accepted when (g^e1 * y^e2 mod p) mod q
// equals r, computed from the finished digest and r, s already in [1, q-1]. False when they do not
// exist (the signature is then invalid).
using TGroupExponents = bool (*)(std::span<const uint8_t> digest, const TBigInt& q, const TBigInt& r,
                                 const TBigInt& s, TBigInt& e1, TBigInt& e2);
// verify() of DSA and GOST 34.310-95 over a finished digest with public key y:
// TPKsignature::verifyMalformed when gf is not of fieldType, y is zero or the signature does not
// read (decodeRSPair) or the arithmetic fails; verifyInvalid when r or s is outside [1, q-1], the
// exponents do not exist or the check fails; verifyValid otherwise.
int verifyGroupSignature(const TGaloisfield& gf, uint8_t fieldType, const TBigInt& y, std::span<const uint8_t> digest,
                         std::span<const uint8_t> signature, TGroupExponents exponents);

// The signature classes over a prime-order subgroup of GF(p)* (DSA, GOST 34.310-95): the group and
// the public key y.
class TPrimeGroupSignature : public TPKsignature {
public:
    TGaloisfield getGF() const { return gf; }
    std::unique_ptr<TBigInt> getPK() const { return std::make_unique<TBigInt>(pk); }

protected:
    TGaloisfield gf;
    TBigInt pk;          // y
};

using dsaexception = TPKsignatureException<"Cannot create DSA for signing", "Cannot create DSA for verification">;

// Constructors as described at TPKsignature; DSA keys with their parameters (NULL parameters are
// refused), y in [2, p-1], x in [1, q-1] with a generator of order q.
class Tdsasignature : public TPrimeGroupSignature {
public:
    Tdsasignature(std::u16string_view password, std::span<const uint8_t> data);
    explicit Tdsasignature(std::span<const uint8_t> publicKeyInfo);
    explicit Tdsasignature(const TX509Certificate& C);

    // SEQUENCE { r, s }; `signature` is replaced by exactly those octets; result 8 x their number,
    // 0 on a verifying object. The nonce is the hedged one (hedgednonce.h, HMAC over SHA-1);
    // s = k^-1 (z + x*r) mod q in fixed-width arithmetic.
    int sign(std::vector<uint8_t>& signature) override;
    // verifyValid; verifyInvalid, also when r or s is outside [1, q-1]; verifyMalformed for a
    // malformed signature or an object without a public key.
    int verify(std::span<const uint8_t> signature) override;
    using TPKsignature::sign;
    using TPKsignature::verify;

private:
    friend struct TSigningSeams;  // test builds only: signatures with given nonces
    // The signature of a finished digest under x in the group gf with the nonces of `nonces`.
    static int signWith(const TGaloisfield& gf, const TBigInt& x, std::span<const uint8_t> digest, TNonceSource& nonces,
                        std::vector<uint8_t>& signature);
};
