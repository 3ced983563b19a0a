#pragma once
// TBigInt: multi-precision integer, a value class over an OpenSSL BIGNUM.
//
// The library uses it for keys, orders, moduli and signature values. Values are normally
// non-negative; subtraction may produce a negative value (isNegative()), and `mod` always brings
// a value back into [0, n). Encoders that write a TBigInt use its magnitude.
//
// Digits: the value is viewed as 32-bit digits, least significant first. digitCount() is the
// number of digits up to and including the most significant non-zero one (0 for zero); the value
// is always kept normalised, so normalise() exists only for callers that follow the
// set-size / set-digit / normalise pattern.
//
// Secrets: the digits are cleared on destruction and on assignment (BN_clear_free / BN_clear).
// Exponentiation with a secret exponent should use modExpSecret (constant-time).
//
// Failures (text that is not a number, division by zero, no inverse, a value that does not fit a
// requested width, an OpenSSL allocation failure) throw bigintexception.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/zebexception.h"

typedef struct bignum_st BIGNUM;

class bigintexception : public zebexception {
public:
    explicit bigintexception(const std::string& message) : zebexception(message) {}
};

class TBigInt {
public:
    // --- construction, copy, release -------------------------------------------------------------
    TBigInt();                            // zero
    explicit TBigInt(uint64_t value);     // small non-negative value
    TBigInt(const TBigInt& other);
    TBigInt(TBigInt&& other) noexcept;
    TBigInt& operator=(const TBigInt& other);
    TBigInt& operator=(TBigInt&& other) noexcept;
    ~TBigInt();                           // clears the digits

    // Little-endian octets (least significant first), e.g. DSTU 4145 private keys as stored.
    static TBigInt fromLittleEndian(std::span<const uint8_t> bytes);
    // Big-endian octets (most significant first), e.g. DER INTEGER magnitudes.
    static TBigInt fromBigEndian(std::span<const uint8_t> bytes);
    // 32-bit digits, least significant first.
    static TBigInt fromWords(std::span<const uint32_t> words);
    // Hexadecimal text of either case, plain ("00ff") or based ("16#00FF#"). Throws on any
    // character that is not a hexadecimal digit and on empty text.
    static TBigInt fromHex(std::string_view text);
    static TBigInt fromHex(std::u16string_view text);
    // Decimal text (digits only). Throws on anything else.
    static TBigInt fromDecimal(std::string_view text);

    void setValue(uint64_t value);                 // set a small value (0, 1, 2, ...)
    void setZero() { setValue(0); }
    void setLittleEndian(std::span<const uint8_t> bytes);
    void setBigEndian(std::span<const uint8_t> bytes);

    // --- export ------------------------------------------------------------------------------------
    // Magnitude, most significant first. fixedLen 0: minimal length (empty for zero); otherwise
    // exactly fixedLen octets, left-padded with zeros; throws when the value does not fit.
    std::vector<uint8_t> toBigEndian(std::size_t fixedLen = 0) const;
    // Magnitude, least significant first; same fixedLen rule.
    std::vector<uint8_t> toLittleEndian(std::size_t fixedLen = 0) const;
    // Magnitude as `count` 32-bit digits, least significant first (count 0: digitCount()).
    // Throws when the value does not fit.
    std::vector<uint32_t> toWords(std::size_t count = 0) const;
    // Upper-case hexadecimal of the magnitude without leading zeros, "0" for zero, no sign.
    std::string toHex() const;
    // Decimal text, with "-" for negative values.
    std::string toDecimal() const;

    // --- digit access (32-bit digits, least significant first) -------------------------------------
    int digitCount() const;                        // 0 for zero
    uint32_t digit(int index) const;               // 0 beyond the top digit or for a negative index
    void setDigit(int index, uint32_t value);      // grows the value as needed
    void setSize(int digits);                      // keeps the low `digits` digits, drops the rest
    void normalise() {}                            // values are always normalised
    uint32_t lowDigit() const { return digit(0); }

    // --- bits and predicates --------------------------------------------------------------------------
    int bitLength() const;                         // 0 for zero
    int byteLength() const { return (bitLength() + 7) / 8; }
    bool testBit(int index) const;                 // false for a negative index
    bool isOdd() const;
    bool isZero() const;
    bool isOne() const;
    bool isNegative() const;
    void keepLowBits(int bits);                    // value := value mod 2^bits (magnitude)
    void setBit(int index);
    void clearBit(int index);

    // --- comparison -------------------------------------------------------------------------------------
    int compare(const TBigInt& other) const;       // -1, 0, 1 (signed values)
    int compare(int64_t small) const;
    bool operator==(const TBigInt& other) const { return compare(other) == 0; }
    std::strong_ordering operator<=>(const TBigInt& other) const { return compare(other) <=> 0; }
    bool operator==(int64_t small) const { return compare(small) == 0; }
    std::strong_ordering operator<=>(int64_t small) const { return compare(small) <=> 0; }

    // --- arithmetic -------------------------------------------------------------------------------------
    TBigInt& operator+=(const TBigInt& b);
    TBigInt& operator-=(const TBigInt& b);        // may become negative
    TBigInt& operator*=(const TBigInt& b);
    TBigInt& operator/=(const TBigInt& b);        // truncating division; throws on zero divisor
    TBigInt& operator%=(const TBigInt& n);        // non-negative remainder, same as mod
    friend TBigInt operator+(TBigInt a, const TBigInt& b) { return a += b; }
    friend TBigInt operator-(TBigInt a, const TBigInt& b) { return a -= b; }
    friend TBigInt operator*(TBigInt a, const TBigInt& b) { return a *= b; }
    friend TBigInt operator/(TBigInt a, const TBigInt& b) { return a /= b; }
    friend TBigInt operator%(TBigInt a, const TBigInt& n) { return a %= n; }

    TBigInt sqr() const;
    void addMul(const TBigInt& b, const TBigInt& c);   // this := this + b*c
    void addSmall(uint32_t value);
    void subSmall(int64_t value);                      // this := this - value (signed value)
    void mulSmall(uint32_t value);
    void shiftRight1() { shiftRight(1); }
    void shiftRight(int bits);
    void shiftLeft(int bits);
    TBigInt bitAnd(const TBigInt& other) const;        // of the magnitudes
    // Quotient and remainder of truncating division; throws on a zero divisor.
    static void divMod(const TBigInt& a, const TBigInt& d, TBigInt& quotient, TBigInt& remainder);

    // --- modular arithmetic (modulus n > 0; results in [0, n)) ------------------------------------------
    TBigInt mod(const TBigInt& n) const;
    void reduce(const TBigInt& n) { *this %= n; }
    TBigInt modAdd(const TBigInt& b, const TBigInt& n) const;
    TBigInt modSub(const TBigInt& b, const TBigInt& n) const;
    TBigInt modMul(const TBigInt& b, const TBigInt& n) const;
    TBigInt modSqr(const TBigInt& n) const;
    // this^e mod n for public exponents.
    TBigInt modExp(const TBigInt& e, const TBigInt& n) const;
    // this^e mod n with a secret exponent: constant-time (n must be odd; throws otherwise).
    TBigInt modExpSecret(const TBigInt& e, const TBigInt& n) const;
    // Inverse modulo an odd prime p for secret values: Fermat, this^(p-2) mod p, through the
    // constant-time exponentiation (the exponent is public, the running time does not follow the
    // bits of this). Throws when this is 0 mod p or p is not an odd modulus above 2.
    TBigInt modInverseConstTime(const TBigInt& p) const;
    // Inverse modulo n; throws when gcd(this, n) != 1. tryModInverse answers false instead.
    // Variable time: for public values only.
    TBigInt modInverse(const TBigInt& n) const;
    bool tryModInverse(const TBigInt& n, TBigInt& inverse) const;
    // Legendre symbol (this / p) for an odd prime p: -1, 0 or 1.
    int legendre(const TBigInt& p) const;
    // Square root modulo a prime p; false when this is not a square mod p.
    bool modSqrt(const TBigInt& p, TBigInt& root) const;
    static TBigInt gcd(const TBigInt& a, const TBigInt& b);
    // For a secret scalar 0 <= k < n: k + n or k + 2n, whichever has exactly bitLength(n) + 1 bits,
    // chosen with a mask over fixed-width octets, so that a ladder or exponentiation over it runs
    // the same number of steps whatever k is. Congruent to k modulo n. Throws when k >= n.
    static TBigInt fixedLengthScalar(const TBigInt& k, const TBigInt& n);
    // Probabilistic primality test (error below 2^-128).
    bool isProbablePrime() const;

    // --- randomness -------------------------------------------------------------------------------------
    // Uniform in [0, n) from OpenSSL's private generator.
    static TBigInt randomBelow(const TBigInt& n);
    // Uniform in [0, n) from the caller's octet source (rejection sampling); the octets drawn are wiped.
    static TBigInt randomBelow(const TBigInt& n, const std::function<void(std::span<uint8_t>)>& fill);

    // --- direct access for code that calls OpenSSL itself ------------------------------------------------
    // Never null, except the const form on a moved-from value.
    const BIGNUM* bn() const { return fbn; }
    BIGNUM* bn();

private:
    BIGNUM* fbn;
};
