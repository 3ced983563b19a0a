/*
 * Wraps an OpenSSL BIGNUM in TBigInt. It builds values from integers, byte strings, 32-bit words
 * and hexadecimal or decimal text, and exports them back to those forms. It also offers bit and
 * digit access, plain arithmetic and modular arithmetic. OpenSSL failures surface as
 * bigintexception, through check for calls that return 1 on success and through null tests
 * elsewhere. Temporary BN_CTX objects come from BN_CTX_secure_new, and CtxPtr frees them on every
 * exit, including throws. A moved-from object holds no BIGNUM: readers treat it as zero and
 * writers call ensure. Many operations copy their operands first, so a moved-from argument reads
 * as zero.
 */
#include "platform/tbigint.h"

#include <openssl/bn.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "platform/securewipe.h"

namespace {

const char* const MsgOutOfMemory = "Out of memory in multi-precision arithmetic";
const char* const MsgInvalidNumber = "Invalid number text";
const char* const MsgDivisionByZero = "Division by zero";
const char* const MsgNoInverse = "No modular inverse";
const char* const MsgTooLarge = "Number does not fit";
const char* const MsgBadModulus = "Invalid modulus";

// OpenSSL BN calls return 1 on success; any other value is reported as out of memory, whatever the
// real cause.
void check(int ok)
{
    if (ok != 1) throw bigintexception(MsgOutOfMemory);
}

BIGNUM* newBn()
{
    BIGNUM* bn = BN_new();
    if (bn == nullptr) throw bigintexception(MsgOutOfMemory);
    return bn;
}

// Lets unique_ptr release the context on every path out, including an exception from check.
struct CtxDeleter {
    void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};
using CtxPtr = std::unique_ptr<BN_CTX, CtxDeleter>;

CtxPtr newCtx()
{
    // Secure context: temporaries are cleared on release.
    BN_CTX* ctx = BN_CTX_secure_new();
    if (ctx == nullptr) throw bigintexception(MsgOutOfMemory);
    return CtxPtr(ctx);
}

// Every modular operation calls this first, so their code can assume a positive modulus.
void requireModulus(const TBigInt& n)
{
    if (n.isZero() || n.isNegative()) throw bigintexception(MsgBadModulus);
}

int hexValue(char32_t c)
{
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// Hexadecimal digits (plain or "16#...#") to big-endian octets.
template <typename CharT>
std::vector<uint8_t> hexDigitsToBytes(std::basic_string_view<CharT> text)
{
    // The "16#...#" wrapper is stripped only when both ends match. "16##" strips to empty and is
    // rejected below.
    if (text.size() >= 4 && text[0] == CharT('1') && text[1] == CharT('6') && text[2] == CharT('#')
        && text.back() == CharT('#'))
        text = text.substr(3, text.size() - 4);
    if (text.empty()) throw bigintexception(MsgInvalidNumber);
    // Rounds up to whole bytes. Example "ABC": 2 bytes, nib starts at 1, so A lands in the low
    // nibble of byte 0 and B, C fill byte 1, giving 0A BC.
    std::vector<uint8_t> out((text.size() + 1) / 2);
    std::size_t nib = text.size() % 2;  // an odd count puts the first digit in a low nibble
    for (std::size_t i = 0; i < text.size(); ++i, ++nib) {
        const int v = hexValue(static_cast<char32_t>(text[i]));
        if (v < 0) throw bigintexception(MsgInvalidNumber);
        uint8_t& b = out[nib / 2];
        // Even nibbles assign the high half and clear the rest; odd nibbles OR in the low half,
        // relying on the zero-initialized or just-assigned byte.
        b = static_cast<uint8_t>(nib % 2 == 0 ? (v << 4) : (b | v));
    }
    return out;
}

// A moved-from TBigInt has no BIGNUM: read, it behaves as zero; written, it gets a new one.
BIGNUM* ensure(BIGNUM*& bn)
{
    if (bn == nullptr) bn = newBn();
    return bn;
}

} // namespace

// --- construction -------------------------------------------------------------------------------------

TBigInt::TBigInt() : fbn(newBn()) {}

TBigInt::TBigInt(uint64_t value) : fbn(newBn())
{
    setValue(value);
}

// Copying a moved-from object gives a fresh zero instead of null.
TBigInt::TBigInt(const TBigInt& other) : fbn(other.fbn != nullptr ? BN_dup(other.fbn) : BN_new())
{
    if (fbn == nullptr) throw bigintexception(MsgOutOfMemory);
}

// The source keeps no BIGNUM and reads as zero until written.
TBigInt::TBigInt(TBigInt&& other) noexcept : fbn(other.fbn)
{
    other.fbn = nullptr;
}

// The old value is cleared before the copy so no old digits survive. A moved-from source leaves
// the cleared zero in place.
TBigInt& TBigInt::operator=(const TBigInt& other)
{
    if (this != &other) {
        ensure(fbn);
        BN_clear(fbn);
        if (other.fbn != nullptr && BN_copy(fbn, other.fbn) == nullptr) throw bigintexception(MsgOutOfMemory);
    }
    return *this;
}

// BN_clear_free wipes the old value and does nothing on null.
TBigInt& TBigInt::operator=(TBigInt&& other) noexcept
{
    if (this != &other) {
        BN_clear_free(fbn);
        fbn = other.fbn;
        other.fbn = nullptr;
    }
    return *this;
}

// Clears the digits before releasing them; null after a move is accepted.
TBigInt::~TBigInt()
{
    BN_clear_free(fbn);
}

// Always gives OpenSSL a real BIGNUM, allocating one for a moved-from object.
BIGNUM* TBigInt::bn()
{
    return ensure(fbn);
}

TBigInt TBigInt::fromLittleEndian(std::span<const uint8_t> bytes)
{
    TBigInt r;
    r.setLittleEndian(bytes);
    return r;
}

TBigInt TBigInt::fromBigEndian(std::span<const uint8_t> bytes)
{
    TBigInt r;
    r.setBigEndian(bytes);
    return r;
}

// Words are least significant first, and each word is spread little-endian. Example {0x04030201,
// 0x08070605} gives 0x0807060504030201.
TBigInt TBigInt::fromWords(std::span<const uint32_t> words)
{
    std::vector<uint8_t> le(words.size() * 4);
    for (std::size_t i = 0; i < words.size(); ++i)
        for (int k = 0; k < 4; ++k) le[4 * i + k] = static_cast<uint8_t>(words[i] >> (8 * k));
    TBigInt r = fromLittleEndian(le);
    secureWipe(le);
    return r;
}

TBigInt TBigInt::fromHex(std::string_view text)
{
    std::vector<uint8_t> be = hexDigitsToBytes(text);
    TBigInt r = fromBigEndian(be);
    secureWipe(be);
    return r;
}

TBigInt TBigInt::fromHex(std::u16string_view text)
{
    std::vector<uint8_t> be = hexDigitsToBytes(text);
    TBigInt r = fromBigEndian(be);
    secureWipe(be);
    return r;
}

// The length cap bounds the repeated multiply-by-ten work. Each digit does r = r*10 + d, so "123"
// goes 1, 12, 123. Signs and spaces are rejected.
TBigInt TBigInt::fromDecimal(std::string_view text)
{
    if (text.empty() || text.size() > 100000) throw bigintexception(MsgInvalidNumber);
    TBigInt r;
    for (char c : text) {
        if (c < '0' || c > '9') throw bigintexception(MsgInvalidNumber);
        check(BN_mul_word(r.fbn, 10));
        check(BN_add_word(r.fbn, static_cast<BN_ULONG>(c - '0')));
    }
    return r;
}

void TBigInt::setValue(uint64_t value)
{
    ensure(fbn);
    BN_zero(fbn);
    // BN_set_word takes a BN_ULONG, which is 64 bits on the platforms we build for; build the
    // value from two halves so that a 32-bit BN_ULONG works as well.
    check(BN_set_word(fbn, static_cast<BN_ULONG>(value >> 32)));
    // Example 0x0000000500000007: set 5, shift to 0x500000000, then add 7.
    check(BN_lshift(fbn, fbn, 32));
    check(BN_add_word(fbn, static_cast<BN_ULONG>(value & 0xFFFFFFFFu)));
}

void TBigInt::setLittleEndian(std::span<const uint8_t> bytes)
{
    ensure(fbn);
    // Clearing first means a size failure leaves zero, not the old value. The cap exists because
    // OpenSSL takes an int length.
    BN_clear(fbn);
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw bigintexception(MsgTooLarge);
    if (BN_lebin2bn(bytes.data(), static_cast<int>(bytes.size()), fbn) == nullptr)
        throw bigintexception(MsgOutOfMemory);
}

void TBigInt::setBigEndian(std::span<const uint8_t> bytes)
{
    ensure(fbn);
    BN_clear(fbn);
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw bigintexception(MsgTooLarge);
    if (BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), fbn) == nullptr)
        throw bigintexception(MsgOutOfMemory);
}

// --- export -------------------------------------------------------------------------------------------

std::vector<uint8_t> TBigInt::toBigEndian(std::size_t fixedLen) const
{
    // A fixedLen of 0 asks for the minimal length; otherwise the magnitude is padded with leading
    // zeros, and a value wider than fixedLen throws.
    const std::size_t len = fixedLen == 0 ? static_cast<std::size_t>(byteLength()) : fixedLen;
    if (static_cast<std::size_t>(byteLength()) > len || len > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw bigintexception(MsgTooLarge);
    std::vector<uint8_t> out(len);
    if (len > 0 && fbn != nullptr && BN_bn2binpad(fbn, out.data(), static_cast<int>(len)) < 0)
        throw bigintexception(MsgTooLarge);
    return out;
}

std::vector<uint8_t> TBigInt::toLittleEndian(std::size_t fixedLen) const
{
    const std::size_t len = fixedLen == 0 ? static_cast<std::size_t>(byteLength()) : fixedLen;
    if (static_cast<std::size_t>(byteLength()) > len || len > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw bigintexception(MsgTooLarge);
    std::vector<uint8_t> out(len);
    if (len > 0 && fbn != nullptr && BN_bn2lebinpad(fbn, out.data(), static_cast<int>(len)) < 0)
        throw bigintexception(MsgTooLarge);
    return out;
}

// A count of 0 uses digitCount, and a value wider than count words throws. Example
// 0x0807060504030201 gives {0x04030201, 0x08070605}.
std::vector<uint32_t> TBigInt::toWords(std::size_t count) const
{
    const std::size_t n = count == 0 ? static_cast<std::size_t>(digitCount()) : count;
    std::vector<uint8_t> le = toLittleEndian(n * 4 == 0 ? 0 : n * 4);
    std::vector<uint32_t> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint32_t>(le[4 * i]) | (static_cast<uint32_t>(le[4 * i + 1]) << 8)
                 | (static_cast<uint32_t>(le[4 * i + 2]) << 16) | (static_cast<uint32_t>(le[4 * i + 3]) << 24);
    secureWipe(le);
    return out;
}

std::string TBigInt::toHex() const
{
    static const char digits[] = "0123456789ABCDEF";
    const std::vector<uint8_t> be = toBigEndian();
    std::string out;
    out.reserve(be.size() * 2);
    for (uint8_t b : be) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    // Output is uppercase with leading zeros dropped and no sign. Zero, including an empty byte
    // string, prints as "0".
    const std::size_t first = out.find_first_not_of('0');
    if (first == std::string::npos) return "0";
    return out.substr(first);
}

std::string TBigInt::toDecimal() const
{
    // Also covers a moved-from object, since BN_bn2dec needs a real BIGNUM. Its buffer is freed
    // with OPENSSL_free.
    if (isZero()) return "0";
    char* s = BN_bn2dec(fbn);
    if (s == nullptr) throw bigintexception(MsgOutOfMemory);
    std::string out(s);
    OPENSSL_free(s);
    return out;
}

// --- digits ---------------------------------------------------------------------------------------------

int TBigInt::digitCount() const
{
    // Example: a 33-bit value has 2 digits, and zero has none.
    return (bitLength() + 31) / 32;
}

uint32_t TBigInt::digit(int index) const
{
    // Indexes outside the value give 0. Bits are read from the magnitude, 32*index up to
    // 32*index+31.
    if (index < 0 || index >= digitCount()) return 0;
    uint32_t v = 0;
    for (int b = 31; b >= 0; --b) v = (v << 1) | (BN_is_bit_set(fbn, 32 * index + b) ? 1u : 0u);
    return v;
}

void TBigInt::setDigit(int index, uint32_t value)
{
    // Works on little-endian bytes widened to cover the index, since those conversions carry only
    // the magnitude; the sign is saved and set again. Example 5 with setDigit(1, 1) gives
    // 0x100000005.
    if (index < 0) return;
    ensure(fbn);
    const bool neg = BN_is_negative(fbn) != 0;
    const int bytes = std::max(byteLength(), 4 * (index + 1));
    std::vector<uint8_t> le = toLittleEndian(static_cast<std::size_t>(bytes));
    for (int k = 0; k < 4; ++k) le[static_cast<std::size_t>(4 * index + k)] = static_cast<uint8_t>(value >> (8 * k));
    setLittleEndian(le);
    secureWipe(le);
    if (neg) BN_set_negative(fbn, 1);
}

void TBigInt::setSize(int digits)
{
    // Negative digit counts act as zero and clear the value.
    keepLowBits(std::max(digits, 0) * 32);
}

// --- bits -------------------------------------------------------------------------------------------------

int TBigInt::bitLength() const
{
    return fbn == nullptr ? 0 : BN_num_bits(fbn);
}

bool TBigInt::testBit(int index) const
{
    return index >= 0 && fbn != nullptr && BN_is_bit_set(fbn, index) != 0;
}

bool TBigInt::isOdd() const
{
    return fbn != nullptr && BN_is_odd(fbn) != 0;
}

bool TBigInt::isZero() const
{
    return fbn == nullptr || BN_is_zero(fbn) != 0;
}

bool TBigInt::isOne() const
{
    return fbn != nullptr && BN_is_one(fbn) != 0;
}

bool TBigInt::isNegative() const
{
    return fbn != nullptr && BN_is_negative(fbn) != 0;
}

void TBigInt::keepLowBits(int bits)
{
    ensure(fbn);
    // Nonpositive widths clear the value, and widths at or above the bit length change nothing.
    // Example 0x1FF with 8 bits gives 0xFF.
    if (bits <= 0) {
        BN_zero(fbn);
        return;
    }
    if (bits >= BN_num_bits(fbn)) return;
    check(BN_mask_bits(fbn, bits));
}

void TBigInt::setBit(int index)
{
    // Negative indexes are ignored.
    if (index < 0) return;
    ensure(fbn);
    check(BN_set_bit(fbn, index));
}

void TBigInt::clearBit(int index)
{
    // Bits at or above the bit length are already zero, so they are skipped rather than passed to
    // OpenSSL.
    if (index < 0 || index >= bitLength()) return;
    check(BN_clear_bit(fbn, index));
}

// --- comparison ---------------------------------------------------------------------------------------------

int TBigInt::compare(const TBigInt& other) const
{
    if (fbn == nullptr || other.fbn == nullptr) {
        const TBigInt zero;
        return BN_cmp(fbn ? fbn : zero.fbn, other.fbn ? other.fbn : zero.fbn);
    }
    const int c = BN_cmp(fbn, other.fbn);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Builds the small value as a TBigInt and compares through the general overload.
int TBigInt::compare(int64_t small) const
{
    TBigInt s;
    if (small < 0) {
        // Magnitude of the most negative value does not fit int64_t: go through uint64_t.
        s.setValue(static_cast<uint64_t>(0) - static_cast<uint64_t>(small));
        BN_set_negative(s.fbn, 1);
    } else {
        s.setValue(static_cast<uint64_t>(small));
    }
    return compare(s);
}

// --- arithmetic -----------------------------------------------------------------------------------------------

TBigInt& TBigInt::operator+=(const TBigInt& b)
{
    const TBigInt bb = b;  // tolerates a moved-from operand
    ensure(fbn);
    check(BN_add(fbn, fbn, bb.fbn));
    return *this;
}

TBigInt& TBigInt::operator-=(const TBigInt& b)
{
    const TBigInt bb = b;
    ensure(fbn);
    check(BN_sub(fbn, fbn, bb.fbn));
    return *this;
}

TBigInt& TBigInt::operator*=(const TBigInt& b)
{
    const TBigInt bb = b;
    auto ctx = newCtx();
    ensure(fbn);
    check(BN_mul(fbn, fbn, bb.fbn, ctx.get()));
    return *this;
}

// BN_div truncates toward zero, so -7 / 2 gives -3.
TBigInt& TBigInt::operator/=(const TBigInt& b)
{
    TBigInt q, r;
    divMod(*this, b, q, r);
    *this = std::move(q);
    return *this;
}

// Goes through mod, so the result is never negative and the modulus must be positive. Example -7 %
// 3 gives 2.
TBigInt& TBigInt::operator%=(const TBigInt& n)
{
    *this = mod(n);
    return *this;
}

// Copies and fresh results let quotient or remainder alias a or d, and leave both outputs
// untouched if anything throws. The remainder takes the sign of a.
void TBigInt::divMod(const TBigInt& a, const TBigInt& d, TBigInt& quotient, TBigInt& remainder)
{
    if (d.isZero()) throw bigintexception(MsgDivisionByZero);
    const TBigInt aa = a, dd = d;
    auto ctx = newCtx();
    TBigInt q, r;
    check(BN_div(q.fbn, r.fbn, aa.fbn, dd.fbn, ctx.get()));
    quotient = std::move(q);
    remainder = std::move(r);
}

TBigInt TBigInt::sqr() const
{
    const TBigInt a = *this;
    TBigInt r;
    auto ctx = newCtx();
    check(BN_sqr(r.fbn, a.fbn, ctx.get()));
    return r;
}

void TBigInt::addMul(const TBigInt& b, const TBigInt& c)
{
    *this += b * c;
}

void TBigInt::addSmall(uint32_t value)
{
    ensure(fbn);
    check(BN_add_word(fbn, value));
}

// A negative value becomes an addition of its magnitude, computed in uint64_t so the most negative
// int64_t works.
void TBigInt::subSmall(int64_t value)
{
    TBigInt s;
    if (value < 0) {
        s.setValue(static_cast<uint64_t>(0) - static_cast<uint64_t>(value));
        *this += s;
    } else {
        s.setValue(static_cast<uint64_t>(value));
        *this -= s;
    }
}

void TBigInt::mulSmall(uint32_t value)
{
    ensure(fbn);
    check(BN_mul_word(fbn, value));
}

// A negative count shifts the other way.
void TBigInt::shiftRight(int bits)
{
    if (bits < 0) return shiftLeft(-bits);
    ensure(fbn);
    check(BN_rshift(fbn, fbn, bits));
}

void TBigInt::shiftLeft(int bits)
{
    if (bits < 0) return shiftRight(-bits);
    ensure(fbn);
    check(BN_lshift(fbn, fbn, bits));
}

// Combines magnitudes padded to a common length, so the result is never negative. Example 0xF0F &
// 0x0FF gives 0x00F.
TBigInt TBigInt::bitAnd(const TBigInt& other) const
{
    const std::size_t len = static_cast<std::size_t>(std::max(byteLength(), other.byteLength()));
    std::vector<uint8_t> a = toLittleEndian(len), b = other.toLittleEndian(len);
    for (std::size_t i = 0; i < len; ++i) a[i] &= b[i];
    TBigInt r = fromLittleEndian(a);
    secureWipe(a);
    secureWipe(b);
    return r;
}

// --- modular arithmetic ---------------------------------------------------------------------------------------

TBigInt TBigInt::mod(const TBigInt& n) const
{
    requireModulus(n);
    const TBigInt a = *this;
    TBigInt r;
    auto ctx = newCtx();
    check(BN_nnmod(r.fbn, a.fbn, n.fbn, ctx.get()));
    return r;
}

// The modular helpers build the full result first and reduce it once with mod, giving a value in
// [0, n).
TBigInt TBigInt::modAdd(const TBigInt& b, const TBigInt& n) const
{
    return (*this + b).mod(n);
}

TBigInt TBigInt::modSub(const TBigInt& b, const TBigInt& n) const
{
    return (*this - b).mod(n);
}

TBigInt TBigInt::modMul(const TBigInt& b, const TBigInt& n) const
{
    return (*this * b).mod(n);
}

TBigInt TBigInt::modSqr(const TBigInt& n) const
{
    return sqr().mod(n);
}

TBigInt TBigInt::modExp(const TBigInt& e, const TBigInt& n) const
{
    requireModulus(n);
    // A negative exponent raises the inverse to its magnitude. Example 3^-1 mod 7 gives 5. It
    // throws when no inverse exists.
    if (e.isNegative()) return modInverse(n).modExp(TBigInt(0) - e, n);
    const TBigInt a = mod(n), ee = e;
    TBigInt r;
    auto ctx = newCtx();
    check(BN_mod_exp(r.fbn, a.fbn, ee.fbn, n.fbn, ctx.get()));
    return r;
}

TBigInt TBigInt::modExpSecret(const TBigInt& e, const TBigInt& n) const
{
    requireModulus(n);
    // Montgomery exponentiation needs an odd modulus. BN_FLG_CONSTTIME is set on a copy, so e
    // keeps its flags.
    if (!n.isOdd() || e.isNegative()) throw bigintexception(MsgBadModulus);
    const TBigInt a = mod(n);
    TBigInt ee = e;
    BN_set_flags(ee.fbn, BN_FLG_CONSTTIME);
    TBigInt r;
    auto ctx = newCtx();
    check(BN_mod_exp_mont_consttime(r.fbn, a.fbn, ee.fbn, n.fbn, ctx.get(), nullptr));
    return r;
}

bool TBigInt::tryModInverse(const TBigInt& n, TBigInt& inverse) const
{
    requireModulus(n);
    // Modulo 1 every value is 0, so 0 is reported as the inverse.
    if (n.isOne()) {
        inverse.setZero();
        return true;
    }
    const TBigInt a = mod(n);
    TBigInt r;
    auto ctx = newCtx();
    // This fails when a and n share a factor; inverse then keeps its old value.
    if (BN_mod_inverse(r.fbn, a.fbn, n.fbn, ctx.get()) == nullptr) return false;
    inverse = std::move(r);
    return true;
}

TBigInt TBigInt::modInverseConstTime(const TBigInt& p) const
{
    requireModulus(p);
    // Uses a^(p-2) mod p, the inverse when p is prime. Example a=3, p=7: 3^5 = 243 ≡ 5, and 3*5 ≡
    // 1. A zero result means a ≡ 0 mod p.
    if (!p.isOdd() || p.compare(3) < 0) throw bigintexception(MsgBadModulus);
    TBigInt e = p;
    e.subSmall(2);
    TBigInt r = modExpSecret(e, p);
    if (r.isZero()) throw bigintexception(MsgNoInverse);
    return r;
}

TBigInt TBigInt::fixedLengthScalar(const TBigInt& k, const TBigInt& n)
{
    requireModulus(n);
    if (k.isNegative() || k.compare(n) >= 0) throw bigintexception(MsgBadModulus);
    // Returns k+n or k+2n, whichever has exactly bitLength(n)+1 bits, chosen by mask. Example n=5,
    // bits=4: k=4 gives 9 (1001); k=1 gives 6 (0110), bit 3 clear, so 11 (1011).
    const int bits = n.bitLength() + 1;
    // One spare octet above the bit length holds the carry of k + 2n.
    const std::size_t len = static_cast<std::size_t>(bits + 7) / 8 + 1;
    std::vector<uint8_t> kb = k.toBigEndian(len);
    const std::vector<uint8_t> nb = n.toBigEndian(len);
    std::vector<uint8_t> one(len), two(len);
    unsigned carry1 = 0;
    unsigned carry2 = 0;
    // Runs from the last, least significant byte upward, with separate carries for k+n and k+n+n.
    for (std::size_t i = len; i-- > 0;) {
        const unsigned s1 = static_cast<unsigned>(kb[i]) + nb[i] + carry1;
        one[i] = static_cast<uint8_t>(s1);
        carry1 = s1 >> 8;
        const unsigned s2 = static_cast<unsigned>(one[i]) + nb[i] + carry2;
        two[i] = static_cast<uint8_t>(s2);
        carry2 = s2 >> 8;
    }
    // Bit bits-1 of k + n, counted from the least significant end of the octets.
    const std::size_t topByte = len - 1 - static_cast<std::size_t>(bits - 1) / 8;
    const unsigned topBit = (one[topByte] >> ((bits - 1) % 8)) & 1u;
    // The mask is all ones when the top bit is set (take k+n), otherwise zero (take k+2n).
    const uint8_t mask = static_cast<uint8_t>(0u - topBit);
    for (std::size_t i = 0; i < len; ++i)
        kb[i] = static_cast<uint8_t>((one[i] & mask) | (two[i] & static_cast<uint8_t>(~mask)));
    TBigInt r = fromBigEndian(kb);
    secureWipe(kb);
    secureWipe(one);
    secureWipe(two);
    return r;
}

TBigInt TBigInt::modInverse(const TBigInt& n) const
{
    TBigInt r;
    if (!tryModInverse(n, r)) throw bigintexception(MsgNoInverse);
    return r;
}

int TBigInt::legendre(const TBigInt& p) const
{
    requireModulus(p);
    // Uses Euler's criterion, a^((p-1)/2) mod p. For an odd prime p this is 1 for nonzero squares
    // and p-1 otherwise. Example p=7: a=2 gives 1, a=3 gives 6, reported as -1.
    const TBigInt a = mod(p);
    if (a.isZero()) return 0;
    TBigInt e = p;
    e.subSmall(1);
    e.shiftRight1();
    const TBigInt t = a.modExp(e, p);
    if (t.isOne()) return 1;
    return -1;
}

bool TBigInt::modSqrt(const TBigInt& p, TBigInt& root) const
{
    requireModulus(p);
    const TBigInt a = mod(p);
    if (a.isZero()) {
        root.setZero();
        return true;
    }
    // Modulo 2 each residue is its own root.
    if (p.compare(2) == 0) {
        root = a;
        return true;
    }
    // Non-residues return false without calling OpenSSL. Example a=2, p=7 has roots 3 and 4.
    if (a.legendre(p) != 1) return false;
    TBigInt r;
    auto ctx = newCtx();
    if (BN_mod_sqrt(r.fbn, a.fbn, p.fbn, ctx.get()) == nullptr) return false;
    // BN_mod_sqrt can answer for a composite p without noticing; keep only a verified root.
    if (r.modSqr(p) != a) return false;
    root = std::move(r);
    return true;
}

TBigInt TBigInt::gcd(const TBigInt& a, const TBigInt& b)
{
    const TBigInt aa = a, bb = b;
    TBigInt r;
    auto ctx = newCtx();
    check(BN_gcd(r.fbn, aa.fbn, bb.fbn, ctx.get()));
    return r;
}

bool TBigInt::isProbablePrime() const
{
    // Zero and negatives are never prime here. A negative result from BN_check_prime signals an
    // error, not compositeness.
    if (isNegative() || isZero()) return false;
    auto ctx = newCtx();
    const int r = BN_check_prime(fbn, ctx.get(), nullptr);
    if (r < 0) throw bigintexception(MsgOutOfMemory);
    return r == 1;
}

// --- randomness -----------------------------------------------------------------------------------------------

TBigInt TBigInt::randomBelow(const TBigInt& n)
{
    requireModulus(n);
    TBigInt r;
    // Uniform in [0, n), drawn from OpenSSL's private generator.
    check(BN_priv_rand_range(r.fbn, n.fbn));
    return r;
}

// Draws byte strings from fill, keeps the low bitLength(n) bits and accepts a value below n.
// Example n=10: 0xAB keeps 11 and is rejected; 0x37 keeps 7 and is accepted. The buffer is wiped
// on both exits.
TBigInt TBigInt::randomBelow(const TBigInt& n, const std::function<void(std::span<uint8_t>)>& fill)
{
    requireModulus(n);
    const int bits = n.bitLength();
    const std::size_t len = static_cast<std::size_t>((bits + 7) / 8);
    std::vector<uint8_t> buf(len);
    // Rejection sampling over the bit length of n: each draw is accepted with probability > 1/2.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        fill(std::span<uint8_t>(buf));
        TBigInt r = fromBigEndian(buf);
        r.keepLowBits(bits);
        if (r < n) {
            secureWipe(buf);
            return r;
        }
    }
    secureWipe(buf);
    throw bigintexception("Random source gives no value in range");
}
