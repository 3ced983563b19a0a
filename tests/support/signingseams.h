#pragma once
// Test builds only: signatures with nonces the test chooses. The library's signers take every
// nonce from the hedged generator; these entries reach the signing arithmetic behind it through
// the friendship the signer classes grant TSigningSeams, which only this translation unit defines
// (production programs do not contain it).
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/tbigint.h"
#include "pubkey/dsasignaturev3.h"
#include "pubkey/dstu4145routinesv3.h"
#include "pubkey/dstu4145v3.h"
#include "pubkey/ecdsabinv3.h"
#include "pubkey/gost34310v3.h"
#include "pubkey/hedgednonce.h"
#include "pubkey/primeellipticav3.h"

struct TSigningSeams {
    // dstuSign with its nonces from `nonces`.
    static int dstuSignWith(const TECurvebin& ec, std::span<const uint8_t> digest, int requestedLd, const TBigInt& d,
                            TNonceSource& nonces, std::vector<uint8_t>& signature);
    // The DSTU signature with a given e and Fe = x(e*P): Ld, DSTU_PRESIGNED_R_ZERO, DSTU_PRESIGNED_S_ZERO.
    static int dstuSignPresigned(const TECurvebin& ec, std::span<const uint8_t> digest, int requestedLd,
                                 const TBigInt& e, const TGF2element& Fe, const TBigInt& d,
                                 std::vector<uint8_t>& signature);
    // The object's data hashed and signed with a given e and Fe: as above, and signNothingWritten for
    // a verifying object.
    static int signPresigned(Tdstu4145Signature& object, std::vector<uint8_t>& signature, const TBigInt& e,
                             const TGF2element& Fe);

    // The object's data hashed (as sign() does) and signed with the nonces of `nonces`; the result
    // of sign(), signNothingWritten for a verifying object.
    static int signWith(Tdstu4145Signature& object, TNonceSource& nonces, std::vector<uint8_t>& signature);
    static int signWith(TECDSAPrimesignature& object, TNonceSource& nonces, std::vector<uint8_t>& signature);
    static int signWith(TGost2001Signature& object, TNonceSource& nonces, std::vector<uint8_t>& signature);
    static int signWith(TECDSAsignature& object, TNonceSource& nonces, std::vector<uint8_t>& signature);
    static int signWith(Tdsasignature& object, TNonceSource& nonces, std::vector<uint8_t>& signature);
    static int signWith(Tgost34310signature& object, TNonceSource& nonces, std::vector<uint8_t>& signature);

    // A given digest signed with the nonces of `nonces` (the object's hash is not used).
    static int signDigestWith(TECDSAPrimesignature& object, std::span<const uint8_t> digest, TNonceSource& nonces,
                              std::vector<uint8_t>& signature);
    static int signDigestWith(TECDSAsignature& object, std::span<const uint8_t> digest, TNonceSource& nonces,
                              std::vector<uint8_t>& signature);
    static int signDigestWith(TGost2001Signature& object, std::span<const uint8_t> digest, TNonceSource& nonces,
                              std::vector<uint8_t>& signature);
    static int signDigestWith(Tgost34310signature& object, std::span<const uint8_t> digest, TNonceSource& nonces,
                              std::vector<uint8_t>& signature);
    // A DSA signature of a given digest under x in the group gf (keys of any size).
    static int dsaSignDigestWith(const TGaloisfield& gf, const TBigInt& x, std::span<const uint8_t> digest,
                                 TNonceSource& nonces, std::vector<uint8_t>& signature);
};

// Hands out the given values in turn, the last one again when they run out; counts the calls.
class TGivenNonces : public TNonceSource {
public:
    explicit TGivenNonces(std::vector<TBigInt> values) : fvalues(std::move(values)) {}
    explicit TGivenNonces(const TBigInt& value) : fvalues{value} {}
    TBigInt next(const TBigInt&) override
    {
        const std::size_t i = std::min(static_cast<std::size_t>(fcalls), fvalues.size() - 1);
        ++fcalls;
        return fvalues[i];
    }
    int calls() const { return fcalls; }
    void set(const TBigInt& value) { fvalues.assign(1, value); }

private:
    std::vector<TBigInt> fvalues;
    int fcalls = 0;
};
