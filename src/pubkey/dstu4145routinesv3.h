#pragma once
// DSTU 4145-2002 signature arithmetic on polynomial-basis binary curves: digest to field element,
// field element to integer, the signature layout, signing (random or precomputed e) and
// verification. Used by Tdstu4145Signature and its hash variants.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/tbigint.h"
#include "pubkey/ecbinarthv3.h"
#include "pubkey/gfbinarthv3.h"

// Signature length rule: a requested Ld is used when it is not 0, is a multiple of 16 and is at
// least 2*Ln; otherwise 16*ceil(Ln/8). Ln is the bit length of the order n.
int dstuSignatureLength(int requestedLd, int Ln);

// Digest octets as a little-endian integer H, h = H mod 2^m; a zero h becomes 1.
TGF2element hashToElement(const Tfield& f, std::span<const uint8_t> digest);

// The element's bits as an integer (bit 0 least significant) modulo 2^(Ln-1).
TBigInt elementToInteger(const Tfield& f, const TGF2element& y, int Ln);

// Ld/8 octets: r least significant octet first from octet 0, s from octet Ld/16, zero padded.
// Empty when Ld is not a positive multiple of 16 or r or s does not fit its half.
std::vector<uint8_t> encodeDstuSignature(int Ld, const TBigInt& r, const TBigInt& s);

// Splits signature octets into r (first half) and s (second half), little-endian. False when the
// length is zero or odd, or when r or s is not in [1, n-1].
bool decodeDstuSignature(std::span<const uint8_t> signature, const TBigInt& n, TBigInt& r, TBigInt& s);

// Signs a digest with private key d; signature receives Ld/8 octets, Ld by dstuSignatureLength.
// Returns the effective Ld, or 0 (nothing written) when the curve yields no signature
// (degenerate parameters: no non-zero r and s after a bounded number of attempts).
// The nonce e comes from the hedged generator (hedgednonce.h: HMAC over GOST 34.311-95 under the
// packed S-box `sbox`, the default one when empty, keyed by d, the digest and fresh random octets)
// and is uniform in [1, n-1]; e*P and s = (e + d*r) mod n are computed in a time that does not
// depend on e or d. Throws gostprngexception when the random generator cannot give its octets.
int dstuSign(const TECurvebin& ec, std::span<const uint8_t> digest, int requestedLd, const TBigInt& d,
             std::vector<uint8_t>& signature, std::span<const uint8_t> sbox = {});

// Results of a signature with a given nonce besides Ld.
inline constexpr int DSTU_PRESIGNED_R_ZERO = -1;
inline constexpr int DSTU_PRESIGNED_S_ZERO = -2;

class TNonceSource;
struct TSigningSeams;  // defined in test builds only

// The signing arithmetic with the nonce in other hands than the hedged generator's: for the tests
// (through TSigningSeams), never for the library's own signatures.
class TDstuSigningCore {
    friend struct TSigningSeams;
    // dstuSign with its nonces from `nonces` (a value outside [1, n-1] counts as a failed attempt).
    static int signWith(const TECurvebin& ec, std::span<const uint8_t> digest, int requestedLd, const TBigInt& d,
                        TNonceSource& nonces, std::vector<uint8_t>& signature);
};

// True when signature is a valid signature of digest under public key Q (affine). A sum point
// s*P + r*Q at infinity is invalid.
bool dstuVerify(const TECurvebin& ec, std::span<const uint8_t> digest, const TECpointbin& Q,
                std::span<const uint8_t> signature);
