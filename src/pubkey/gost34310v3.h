#pragma once
// GOST 34.310-95 signatures (the scheme of GOST R 34.10-94) with GOST 34.311-95 under the S-box
// of the key.
//
// Keys: AlgorithmIdentifier SEQUENCE { OID "1.2.804.2.1.1.1.1.3.2", SEQUENCE { domain parameters
// [, OCTET STRING S-box(64)] } }, the domain parameters SEQUENCE { INTEGER p, INTEGER q, INTEGER a
// [, x0, c] } (the enclosing SEQUENCE header may be absent). Public key INTEGER y, private key
// INTEGER x, signature SEQUENCE { INTEGER r, INTEGER s } with a one-octet length.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tbigint.h"
#include "platform/zebexception.h"
#include "pubkey/dsasignaturev3.h"
#include "pubkey/pkalgorithmv3.h"

class TX509Certificate;
class TNonceSource;
struct TSigningSeams;

inline constexpr char16_t OID_GOST34310[] = u"1.2.804.2.1.1.1.1.3.2";

// Reads a GOST 34.310-95 AlgorithmIdentifier into `oid`, `gf` and `sbox` (the 64 octets when
// present and not starting with two zero octets, else empty). Result 0 with gf.FieldType
// GALOIS_GOST, 1 when the parameters are NULL or absent, -1 malformed.
int loadGost34310Params(std::span<const uint8_t> algorithmIdentifier, std::u16string& oid, TGaloisfield& gf,
                        std::vector<uint8_t>& sbox);

using gost34310exception =
    TPKsignatureException<"Cannot init gost 34310 for signing", "Cannot init gost 34310 for verifying">;

// Constructors as described at TPKsignature; keys of the algorithm OID_GOST34310 with their
// parameters, y in [2, p-1], x in [1, q-1] with a generator of order q. The S-box of the parameters
// drives the hash.
class Tgost34310signature : public TPrimeGroupSignature {
public:
    Tgost34310signature(std::u16string_view password, std::span<const uint8_t> data);
    explicit Tgost34310signature(std::span<const uint8_t> publicKeyInfo);
    explicit Tgost34310signature(const TX509Certificate& C);

    // SEQUENCE { r, s }; `signature` is replaced by exactly those octets; result 8 x their number,
    // 0 on a verifying object.
    int sign(std::vector<uint8_t>& signature) override;
    // verifyValid; verifyInvalid, also when r or s is 0 or not below q; verifyMalformed for a
    // malformed signature or an object without a public key.
    int verify(std::span<const uint8_t> signature) override;
    using TPKsignature::sign;
    using TPKsignature::verify;

private:
    friend struct TSigningSeams;  // test builds only: signatures with given nonces
    // The signature of a finished digest with the nonces of `nonces`; sign() takes the hedged nonce
    // (hedgednonce.h, HMAC over GOST 34.311-95 under the key's S-box); s = (x*r + k*e) mod q in
    // fixed-width arithmetic.
    int signWith(std::span<const uint8_t> digest, TNonceSource& nonces, std::vector<uint8_t>& signature);
    void makeHash();
};
