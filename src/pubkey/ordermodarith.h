#pragma once
// The secret step of every signer: s from the nonce k, the private key d and the public values r
// and e, modulo the public group order n. For an odd n of up to 640 bits the arithmetic runs on a
// fixed number of 64-bit words set by n alone (Montgomery multiplication, a final subtraction
// chosen by a mask): no branch, memory access or loop count follows the value of k or d, and no
// secret passes through a BIGNUM operation whose length follows its value. k and d are expected
// in [0, n-1] (a value outside is first reduced, which only a malformed key can need).
//
// For an even n or a longer one (no signing curve or group of the library has one) the same values
// are computed with plain integer arithmetic.
#include <cstdint>
#include <span>

#include "platform/tbigint.h"

// (e + d*r) mod n: DSTU 4145-2002.
TBigInt orderLinear(const TBigInt& e, const TBigInt& d, const TBigInt& r, const TBigInt& n);
// (r*d + k*e) mod n: GOST R 34.10-2001 and GOST 34.310-95.
TBigInt orderGostS(const TBigInt& k, const TBigInt& e, const TBigInt& d, const TBigInt& r, const TBigInt& n);
// k^-1 * (e + d*r) mod n for a prime n (the inverse by Fermat's little theorem): ECDSA and DSA.
// Zero when k is 0 mod n.
TBigInt orderEcdsaS(const TBigInt& k, const TBigInt& e, const TBigInt& d, const TBigInt& r, const TBigInt& n);

// True when 1 <= k <= n-1 for k and n given as big-endian octets of the same length; the answer
// takes the same steps for every k.
bool nonceInRange(std::span<const uint8_t> k, std::span<const uint8_t> n);
