#include "pubkey/dstu4145routinesv3.h"

#include <algorithm>
#include <array>

#include "platform/securewipe.h"
#include "pubkey/pkalgorithmv3.h"

namespace {

// Attempts of the signing loop before degenerate parameters are given up on. For a sound curve the
// chance that one attempt yields r = 0 or s = 0 is about 2^-(Ln-2).
constexpr int kSignAttempts = 64;

int elementWords(const Tfield& f)
{
    return f.Fdegree / 32 + 1;
}

TDstuNonceSource gNonceSource = nullptr;
void* gNonceContext = nullptr;

TBigInt drawNonce(const TBigInt& n)
{
    if (gNonceSource != nullptr) return gNonceSource(n, gNonceContext);
    return randomNonceBelow(n);
}

// ---- fixed-width arithmetic modulo the (odd) order n ---------------------------------------------------
// s = (e + d*r) mod n with d and e secret: Montgomery multiplication over a word count fixed by n, a
// final subtraction chosen by a mask, and no branch or memory access that depends on d or e.

constexpr int kModWords = 10;  // 64-bit words of an order of up to 640 bits
using ModWords = std::array<uint64_t, kModWords>;

struct OrderModulus {
    int nw = 0;
    ModWords n{};
    uint64_t n0 = 0;  // -n^-1 mod 2^64
};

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
    return TBigInt::fromWords(w32);
}

OrderModulus makeModulus(const TBigInt& n)
{
    OrderModulus M;
    M.nw = (n.bitLength() + 63) / 64;
    toModWords(n, M.nw, M.n);
    uint64_t inv = M.n[0];  // Newton iteration for n[0]^-1 mod 2^64 (n odd)
    for (int i = 0; i < 6; ++i) inv *= 2 - M.n[0] * inv;
    M.n0 = 0 - inv;
    return M;
}

// r := t - n when t holds a value in [0, 2n) (top: the carry word above t), else t; by a mask.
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

// a*b/2^(64 nw) mod n for a, b below n (CIOS).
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

// (a + b) mod n for a, b below n.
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

// (e + d*r) mod n; e and d secret, r and n public. d is brought below n first (a loaded key already
// is, and so is a nonce of dstuSign). For an even n (no Montgomery form) the plain integer arithmetic is used.
TBigInt secretLinear(const TBigInt& e, const TBigInt& d, const TBigInt& r, const TBigInt& n)
{
    if (!n.isOdd() || (n.bitLength() + 63) / 64 > kModWords) {
        TBigInt sum = e;
        sum.addMul(d, r);
        return sum.mod(n);
    }
    const OrderModulus M = makeModulus(n);
    TBigInt rR = r;  // r * 2^(64 nw) mod n: public
    rR.shiftLeft(64 * M.nw);
    rR = rR.mod(n);
    ModWords dw{}, ew{}, rw{}, s{};
    if (d.isNegative() || d >= n)
        toModWords(d.mod(n), M.nw, dw);
    else
        toModWords(d, M.nw, dw);
    if (e.isNegative() || e >= n)
        toModWords(e.mod(n), M.nw, ew);
    else
        toModWords(e, M.nw, ew);
    toModWords(rR, M.nw, rw);
    montMul(M, s, dw, rw);     // d*r mod n
    modAddWords(M, s, s, ew);  // + e
    TBigInt result = fromModWords(s, M.nw);
    secureWipe(dw.data(), sizeof(dw));
    secureWipe(ew.data(), sizeof(ew));
    secureWipe(s.data(), sizeof(s));
    return result;
}

} // namespace

void setDstuNonceSourceForTesting(TDstuNonceSource source, void* context)
{
    gNonceSource = source;
    gNonceContext = context;
}

int dstuSignatureLength(int requestedLd, int Ln)
{
    if (requestedLd != 0 && requestedLd % 16 == 0 && requestedLd >= 2 * Ln) return requestedLd;
    return 16 * ((Ln + 7) / 8);
}

TGF2element hashToElement(const Tfield& f, std::span<const uint8_t> digest)
{
    TGF2element h;
    const int m = f.Fdegree;
    for (std::size_t i = 0; i < digest.size() && static_cast<long long>(i) * 8 < m && i / 4 < GF2_WORDS; ++i)
        h[i / 4] |= static_cast<uint32_t>(digest[i]) << (8 * (i % 4));
    // h mod 2^m
    if (m > 0 && m / 32 < GF2_WORDS) {
        if (m % 32 != 0) h[static_cast<std::size_t>(m / 32)] &= (uint32_t{1} << (m % 32)) - 1;
        else h[static_cast<std::size_t>(m / 32)] = 0;
    }
    bool zero = true;
    for (uint32_t word : h.w) zero = zero && word == 0;
    if (zero) h[0] = 1;
    return h;
}

TBigInt elementToInteger(const Tfield& f, const TGF2element& y, int Ln)
{
    const int words = std::min(elementWords(f), GF2_WORDS);
    TBigInt value = TBigInt::fromWords(std::span<const uint32_t>(y.w, static_cast<std::size_t>(words)));
    value.keepLowBits(std::max(Ln - 1, 0));
    return value;
}

std::vector<uint8_t> encodeDstuSignature(int Ld, const TBigInt& r, const TBigInt& s)
{
    if (Ld <= 0 || Ld % 16 != 0) return {};
    const auto half = static_cast<std::size_t>(Ld / 16);
    if (r.byteLength() > static_cast<int>(half) || s.byteLength() > static_cast<int>(half)) return {};
    std::vector<uint8_t> out = r.toLittleEndian(half);
    const std::vector<uint8_t> sb = s.toLittleEndian(half);
    out.insert(out.end(), sb.begin(), sb.end());
    return out;
}

bool decodeDstuSignature(std::span<const uint8_t> signature, const TBigInt& n, TBigInt& r, TBigInt& s)
{
    if (signature.empty() || signature.size() % 2 != 0) return false;
    const std::size_t half = signature.size() / 2;
    r = TBigInt::fromLittleEndian(signature.subspan(0, half));
    s = TBigInt::fromLittleEndian(signature.subspan(half));
    return !r.isZero() && !s.isZero() && r < n && s < n;
}

namespace {

// r from Fe and h, then s = (e + d*r) mod n. Returns 0, DSTU_PRESIGNED_R_ZERO or DSTU_PRESIGNED_S_ZERO.
int signWith(const TECurvebin& ec, const TGF2element& h, const TBigInt& e, const TGF2element& Fe, const TBigInt& d,
             int Ln, TBigInt& r, TBigInt& s)
{
    const TGF2element y = gfMul(ec.ecgf, h, Fe);
    r = elementToInteger(ec.ecgf, y, Ln);
    if (r.isZero()) return DSTU_PRESIGNED_R_ZERO;
    s = secretLinear(e, d, r, ec.EcOrder);
    if (s.isZero()) return DSTU_PRESIGNED_S_ZERO;
    return 0;
}

} // namespace

int dstuSign(const TECurvebin& ec, std::span<const uint8_t> digest, int requestedLd, const TBigInt& d,
             std::vector<uint8_t>& signature)
{
    const int Ln = ec.EcOrder.bitLength();
    const int Ld = dstuSignatureLength(requestedLd, Ln);
    if (Ln < 2) return 0;
    const TGF2element h = hashToElement(ec.ecgf, digest);
    for (int attempt = 0; attempt < kSignAttempts; ++attempt) {
        const TBigInt e = drawNonce(ec.EcOrder);  // uniform in [1, n-1]
        if (e.isZero() || e >= ec.EcOrder) continue;
        const TECpointbin R = ecMul(ec, ec.BasePoint, e);
        if (ecIsInfinity(ec, R)) continue;
        TBigInt r, s;
        if (signWith(ec, h, e, R.x, d, Ln, r, s) != 0) continue;
        std::vector<uint8_t> out = encodeDstuSignature(Ld, r, s);
        if (out.empty()) return 0;
        signature = std::move(out);
        return Ld;
    }
    return 0;
}

int dstuSignPresigned(const TECurvebin& ec, std::span<const uint8_t> digest, int requestedLd, const TBigInt& e,
                      const TGF2element& Fe, const TBigInt& d, std::vector<uint8_t>& signature)
{
    const int Ln = ec.EcOrder.bitLength();
    const int Ld = dstuSignatureLength(requestedLd, Ln);
    const TGF2element h = hashToElement(ec.ecgf, digest);
    TBigInt r, s;
    const int rc = signWith(ec, h, e, Fe, d, Ln, r, s);
    if (rc != 0) return rc;
    std::vector<uint8_t> out = encodeDstuSignature(Ld, r, s);
    if (out.empty()) return 0;
    signature = std::move(out);
    return Ld;
}

bool dstuVerify(const TECurvebin& ec, std::span<const uint8_t> digest, const TECpointbin& Q,
                std::span<const uint8_t> signature)
{
    const int Ln = ec.EcOrder.bitLength();
    TBigInt r, s;
    if (!decodeDstuSignature(signature, ec.EcOrder, r, s)) return false;
    const TGF2element h = hashToElement(ec.ecgf, digest);
    const TECpointbin R = ecMulTwin(ec, s, r, ec.BasePoint, Q);
    if (ecIsInfinity(ec, R)) return false;
    const TGF2element y = gfMul(ec.ecgf, h, R.x);
    return elementToInteger(ec.ecgf, y, Ln) == r;
}
