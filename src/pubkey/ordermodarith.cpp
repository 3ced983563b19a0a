#include "pubkey/ordermodarith.h"

#include <array>
#include <vector>

#include "platform/securewipe.h"
#include "pubkey/pkalgorithmv3.h"

namespace {

constexpr int kModWords = 10;  // 64-bit words of an order of up to 640 bits
using ModWords = std::array<uint64_t, kModWords>;

// Wipes its words when it goes out of scope.
struct SecretWords {
    ModWords w{};
    ~SecretWords() { secureWipe(w.data(), sizeof(w)); }
};

struct OrderModulus {
    int nw = 0;
    ModWords n{};
    uint64_t n0 = 0;  // -n^-1 mod 2^64
    TBigInt order;
};

bool fixedWidthUsable(const TBigInt& n)
{
    return n.isOdd() && n.compare(3) >= 0 && (n.bitLength() + 63) / 64 <= kModWords;
}

// The value as nw words; the octets come from a padded export, whose steps do not follow the value.
void toModWords(const TBigInt& v, int nw, ModWords& out)
{
    std::vector<uint32_t> w32 = v.toWords(static_cast<std::size_t>(2 * nw));
    out.fill(0);
    for (std::size_t i = 0; i < w32.size(); ++i) out[i / 2] |= uint64_t(w32[i]) << (32 * (i % 2));
    secureWipe(w32.data(), w32.size() * sizeof(uint32_t));
}

TBigInt fromModWords(const ModWords& w, int nw)
{
    std::vector<uint32_t> w32(static_cast<std::size_t>(2 * nw));
    for (int i = 0; i < nw; ++i) {
        w32[static_cast<std::size_t>(2 * i)] = static_cast<uint32_t>(w[static_cast<std::size_t>(i)]);
        w32[static_cast<std::size_t>(2 * i + 1)] = static_cast<uint32_t>(w[static_cast<std::size_t>(i)] >> 32);
    }
    TBigInt r = TBigInt::fromWords(w32);
    secureWipe(w32.data(), w32.size() * sizeof(uint32_t));
    return r;
}

OrderModulus makeModulus(const TBigInt& n)
{
    OrderModulus M;
    M.nw = (n.bitLength() + 63) / 64;
    M.order = n;
    toModWords(n, M.nw, M.n);
    uint64_t inv = M.n[0];  // Newton iteration for n[0]^-1 mod 2^64 (n odd)
    for (int i = 0; i < 6; ++i) inv *= 2 - M.n[0] * inv;
    M.n0 = 0 - inv;
    return M;
}

// A secret value below n as words; one at or above n (a malformed key) is reduced first.
void secretWords(const OrderModulus& M, const TBigInt& v, ModWords& out)
{
    if (v.isNegative() || v.compare(M.order) >= 0)
        toModWords(v.mod(M.order), M.nw, out);
    else
        toModWords(v, M.nw, out);
}

// A public value times 2^(64 nw), mod n: the Montgomery form.
void publicMontgomery(const OrderModulus& M, const TBigInt& v, ModWords& out)
{
    TBigInt x = v.mod(M.order);
    x.shiftLeft(64 * M.nw);
    toModWords(x.mod(M.order), M.nw, out);
}

// r := t - n when t holds a value in [n, 2n) (top: the carry word above t), else t; by a mask.
void finalSubtract(const OrderModulus& M, ModWords& r, const uint64_t* t, uint64_t top)
{
    ModWords d{};
    uint64_t borrow = 0;
    for (int j = 0; j < M.nw; ++j) {
        const unsigned __int128 diff = static_cast<unsigned __int128>(t[j]) - M.n[static_cast<std::size_t>(j)] - borrow;
        d[static_cast<std::size_t>(j)] = static_cast<uint64_t>(diff);
        borrow = static_cast<uint64_t>(diff >> 64) & 1;
    }
    // keep t when the subtraction borrowed beyond the carry word
    const uint64_t keep = 0 - (borrow & ~top & 1);
    for (int j = 0; j < M.nw; ++j)
        r[static_cast<std::size_t>(j)] = (t[j] & keep) | (d[static_cast<std::size_t>(j)] & ~keep);
    for (int j = M.nw; j < kModWords; ++j) r[static_cast<std::size_t>(j)] = 0;
    secureWipe(d.data(), sizeof(d));
}

// a*b/2^(64 nw) mod n for a, b below n (CIOS). r may be a or b.
void montMul(const OrderModulus& M, ModWords& r, const ModWords& a, const ModWords& b)
{
    const int nw = M.nw;
    uint64_t t[kModWords + 2] = {};
    for (int i = 0; i < nw; ++i) {
        unsigned __int128 acc = 0;
        uint64_t carry = 0;
        for (int j = 0; j < nw; ++j) {
            acc = static_cast<unsigned __int128>(a[static_cast<std::size_t>(j)]) * b[static_cast<std::size_t>(i)] + t[j] + carry;
            t[j] = static_cast<uint64_t>(acc);
            carry = static_cast<uint64_t>(acc >> 64);
        }
        acc = static_cast<unsigned __int128>(t[nw]) + carry;
        t[nw] = static_cast<uint64_t>(acc);
        t[nw + 1] = static_cast<uint64_t>(acc >> 64);
        const uint64_t m = t[0] * M.n0;
        acc = static_cast<unsigned __int128>(m) * M.n[0] + t[0];
        carry = static_cast<uint64_t>(acc >> 64);
        for (int j = 1; j < nw; ++j) {
            acc = static_cast<unsigned __int128>(m) * M.n[static_cast<std::size_t>(j)] + t[j] + carry;
            t[j - 1] = static_cast<uint64_t>(acc);
            carry = static_cast<uint64_t>(acc >> 64);
        }
        acc = static_cast<unsigned __int128>(t[nw]) + carry;
        t[nw - 1] = static_cast<uint64_t>(acc);
        t[nw] = t[nw + 1] + static_cast<uint64_t>(acc >> 64);
    }
    finalSubtract(M, r, t, t[nw]);
    secureWipe(t, sizeof(t));
}

// (a + b) mod n for a, b below n. r may be a or b.
void modAddWords(const OrderModulus& M, ModWords& r, const ModWords& a, const ModWords& b)
{
    uint64_t t[kModWords] = {};
    uint64_t carry = 0;
    for (int j = 0; j < M.nw; ++j) {
        const unsigned __int128 sum = static_cast<unsigned __int128>(a[static_cast<std::size_t>(j)]) + b[static_cast<std::size_t>(j)] + carry;
        t[j] = static_cast<uint64_t>(sum);
        carry = static_cast<uint64_t>(sum >> 64);
    }
    finalSubtract(M, r, t, carry);
    secureWipe(t, sizeof(t));
}

// k^-1 * 2^(64 nw) mod n (k below the prime n, in normal form): k^(n-2) by square-and-multiply over
// the bits of the public exponent n - 2.
void montInverse(const OrderModulus& M, ModWords& out, const ModWords& k)
{
    SecretWords kM, x;
    ModWords R2{};
    TBigInt R(1);
    R.shiftLeft(64 * M.nw);
    publicMontgomery(M, R, R2);                                    // 2^(128 nw) mod n
    montMul(M, kM.w, k, R2);                                       // k in Montgomery form
    publicMontgomery(M, TBigInt(1), x.w);                          // 1 in Montgomery form
    TBigInt exponent = M.order;
    exponent.subSmall(2);
    for (int i = exponent.bitLength() - 1; i >= 0; --i) {
        montMul(M, x.w, x.w, x.w);
        if (exponent.testBit(i)) montMul(M, x.w, x.w, kM.w);
    }
    out = x.w;
}

} // namespace

TBigInt orderLinear(const TBigInt& e, const TBigInt& d, const TBigInt& r, const TBigInt& n)
{
    if (!fixedWidthUsable(n)) {
        TBigInt sum = e;
        sum.addMul(d, r);
        return sum.mod(n);
    }
    const OrderModulus M = makeModulus(n);
    SecretWords dw, ew, s;
    ModWords rR{};
    secretWords(M, d, dw.w);
    secretWords(M, e, ew.w);
    publicMontgomery(M, r, rR);
    montMul(M, s.w, dw.w, rR);      // d*r mod n
    modAddWords(M, s.w, s.w, ew.w);  // + e
    return fromModWords(s.w, M.nw);
}

TBigInt orderGostS(const TBigInt& k, const TBigInt& e, const TBigInt& d, const TBigInt& r, const TBigInt& n)
{
    if (!fixedWidthUsable(n)) {
        TBigInt sum = k.modMul(e, n);
        sum.addMul(d, r);
        return sum.mod(n);
    }
    const OrderModulus M = makeModulus(n);
    SecretWords dw, kw, dr, ke;
    ModWords rR{}, eR{};
    secretWords(M, d, dw.w);
    secretWords(M, k, kw.w);
    publicMontgomery(M, r, rR);
    publicMontgomery(M, e, eR);
    montMul(M, dr.w, dw.w, rR);        // r*d mod n
    montMul(M, ke.w, kw.w, eR);        // k*e mod n
    modAddWords(M, dr.w, dr.w, ke.w);
    return fromModWords(dr.w, M.nw);
}

TBigInt orderEcdsaS(const TBigInt& k, const TBigInt& e, const TBigInt& d, const TBigInt& r, const TBigInt& n)
{
    if (!fixedWidthUsable(n)) {
        TBigInt t = e;
        t.addMul(d, r);
        return nonceInverseTimes(k, t, n);
    }
    const OrderModulus M = makeModulus(n);
    SecretWords dw, kw, t, kinv, s;
    ModWords rR{}, ew{};
    secretWords(M, d, dw.w);
    secretWords(M, k, kw.w);
    publicMontgomery(M, r, rR);
    toModWords(e.mod(n), M.nw, ew);
    montMul(M, t.w, dw.w, rR);       // d*r mod n
    modAddWords(M, t.w, t.w, ew);    // + e
    montInverse(M, kinv.w, kw.w);    // k^-1 in Montgomery form
    montMul(M, s.w, kinv.w, t.w);    // k^-1 * t mod n
    return fromModWords(s.w, M.nw);
}

bool nonceInRange(std::span<const uint8_t> k, std::span<const uint8_t> n)
{
    if (k.size() != n.size()) return false;
    unsigned borrow = 0;
    unsigned any = 0;
    for (std::size_t i = k.size(); i-- > 0;) {
        const unsigned diff = static_cast<unsigned>(k[i]) - n[i] - borrow;
        borrow = (diff >> 8) & 1u;
        any |= k[i];
    }
    // k < n exactly when k - n borrows; k != 0 when some octet is not zero
    const unsigned nonZero = (any | (0u - any)) >> 8 & 1u;
    return (borrow & nonZero) != 0;
}
