/*
 * Implements the DSTU 4145 signature arithmetic. A digest becomes a field element h, a field
 * element becomes an integer below 2^(Ln-1), and r and s are packed little-endian into two equal
 * halves. dstuSign builds a hedged nonce source and passes it to signWithNonces, which the test
 * seam TDstuSigningCore also reaches, so both run the same loop: draw e, compute e*P, take r from
 * h*x(eP), set s = (e + d*r) mod n, and retry on any degenerate value. dstuVerify decodes r and s,
 * recomputes s*P + r*Q, and compares the integer of h*x(R) with r.
 */
#include "pubkey/dstu4145routinesv3.h"

#include <algorithm>
#include <array>

#include "platform/securewipe.h"
#include "pubkey/hedgednonce.h"
#include "pubkey/ordermodarith.h"
#include "pubkey/pkalgorithmv3.h"

namespace {

// Attempts of the signing loop before degenerate parameters are given up on. For a sound curve the
// chance that one attempt yields r = 0 or s = 0 is about 2^-(Ln-2).
constexpr int kSignAttempts = 64;

// Word count for Fdegree + 1 bits; for example, Fdegree 163 gives 163/32 + 1 = 6 words.
int elementWords(const Tfield& f)
{
    return f.Fdegree / 32 + 1;
}

} // namespace

int dstuSignatureLength(int requestedLd, int Ln)
{
    // Example with Ln 163: a requested 512 is a multiple of 16 and at least 326, so it is used; a
    // requested 320 or 0 falls through to the default.
    if (requestedLd != 0 && requestedLd % 16 == 0 && requestedLd >= 2 * Ln) return requestedLd;
    // 16*ceil(Ln/8): Ln 163 gives 16*21 = 336 bits, which is 42 octets, or 21 per half.
    return 16 * ((Ln + 7) / 8);
}

TGF2element hashToElement(const Tfield& f, std::span<const uint8_t> digest)
{
    // Octets fill 32-bit words least significant first, stopping after the octets covering m bits
    // or at GF2_WORDS words; with m = 163 the loop reads 21 octets (168 bits).
    TGF2element h;
    const int m = f.Fdegree;
    for (std::size_t i = 0; i < digest.size() && static_cast<long long>(i) * 8 < m && i / 4 < GF2_WORDS; ++i)
        h[i / 4] |= static_cast<uint32_t>(digest[i]) << (8 * (i % 4));
    // h mod 2^m
    if (m > 0 && m / 32 < GF2_WORDS) {
        // With m = 163, word 5 keeps only its low 163 % 32 = 3 bits, which clears the five bits
        // read past bit 162.
        if (m % 32 != 0) h[static_cast<std::size_t>(m / 32)] &= (uint32_t{1} << (m % 32)) - 1;
        else h[static_cast<std::size_t>(m / 32)] = 0;
    }
    // A zero h would make h*x zero for every nonce, so r would be 0 on each attempt and signing
    // could never succeed.
    bool zero = true;
    for (uint32_t word : h.w) zero = zero && word == 0;
    if (zero) h[0] = 1;
    return h;
}

TBigInt elementToInteger(const Tfield& f, const TGF2element& y, int Ln)
{
    // keepLowBits(Ln-1) leaves r below 2^(Ln-1), and n has Ln bits, so r is always below n; max(…,
    // 0) covers Ln 0.
    const int words = std::min(elementWords(f), GF2_WORDS);
    TBigInt value = TBigInt::fromWords(std::span<const uint32_t>(y.w, static_cast<std::size_t>(words)));
    value.keepLowBits(std::max(Ln - 1, 0));
    return value;
}

std::vector<uint8_t> encodeDstuSignature(int Ld, const TBigInt& r, const TBigInt& s)
{
    // An empty result makes signWithNonces return 0 without writing the signature.
    if (Ld <= 0 || Ld % 16 != 0) return {};
    const auto half = static_cast<std::size_t>(Ld / 16);
    if (r.byteLength() > static_cast<int>(half) || s.byteLength() > static_cast<int>(half)) return {};
    // Each half is zero-padded to Ld/16 octets; for example, a 20-octet r in a 336-bit signature
    // takes 21 octets.
    std::vector<uint8_t> out = r.toLittleEndian(half);
    const std::vector<uint8_t> sb = s.toLittleEndian(half);
    out.insert(out.end(), sb.begin(), sb.end());
    return out;
}

bool decodeDstuSignature(std::span<const uint8_t> signature, const TBigInt& n, TBigInt& r, TBigInt& s)
{
    // Any even length is split evenly; the length is not compared with Ld, only the values with n.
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
    // r is derived from the field product h*x(eP), not from the x-coordinate alone.
    const TGF2element y = gfMul(ec.ecgf, h, Fe);
    r = elementToInteger(ec.ecgf, y, Ln);
    // Both zero cases are reported rather than encoded, and the caller moves on to the next nonce.
    if (r.isZero()) return DSTU_PRESIGNED_R_ZERO;
    s = orderLinear(e, d, r, ec.EcOrder);
    if (s.isZero()) return DSTU_PRESIGNED_S_ZERO;
    return 0;
}

// The signing loop over the nonces of `nonces`: a candidate outside [1, n-1], a point at infinity,
// r = 0 or s = 0 moves on to the next one.
int signWithNonces(const TECurvebin& ec, std::span<const uint8_t> digest, int requestedLd, const TBigInt& d,
                   TNonceSource& nonces, std::vector<uint8_t>& signature)
{
    const int Ln = ec.EcOrder.bitLength();
    // Ld is computed before the Ln check, but nothing is written when Ln < 2.
    const int Ld = dstuSignatureLength(requestedLd, Ln);
    if (Ln < 2) return 0;
    // h depends only on the digest, so it is computed once for all attempts.
    const TGF2element h = hashToElement(ec.ecgf, digest);
    for (int attempt = 0; attempt < kSignAttempts; ++attempt) {
        const TBigInt e = nonces.next(ec.EcOrder);
        // An out-of-range nonce counts as a spent attempt; it throws nothing.
        if (e.isZero() || e.isNegative() || e >= ec.EcOrder) continue;
        const TECpointbin R = ecMul(ec, ec.BasePoint, e);
        // The point at infinity has no x-coordinate to build r from.
        if (ecIsInfinity(ec, R)) continue;
        TBigInt r, s;
        if (signWith(ec, h, e, R.x, d, Ln, r, s) != 0) continue;
        std::vector<uint8_t> out = encodeDstuSignature(Ld, r, s);
        if (out.empty()) return 0;
        // The signature is replaced only here; after kSignAttempts failures it keeps its old
        // contents.
        signature = std::move(out);
        return Ld;
    }
    return 0;
}

} // namespace

int dstuSign(const TECurvebin& ec, std::span<const uint8_t> digest, int requestedLd, const TBigInt& d,
             std::vector<uint8_t>& signature, std::span<const uint8_t> sbox)
{
    // Checked before the hedged generator is built, so a degenerate order draws no fresh random
    // octets.
    if (ec.EcOrder.bitLength() < 2) return 0;
    THedgedNonce nonces(nonceHashGost34311(sbox), ec.EcOrder, d, digest, freshNonceData(), TNonceDigest::whole);
    return signWithNonces(ec, digest, requestedLd, d, nonces, signature);
}

int TDstuSigningCore::signWith(const TECurvebin& ec, std::span<const uint8_t> digest, int requestedLd, const TBigInt& d,
                               TNonceSource& nonces, std::vector<uint8_t>& signature)
{
    // Shares the loop with dstuSign, so tests with chosen nonces go through the same checks and
    // encoding.
    return signWithNonces(ec, digest, requestedLd, d, nonces, signature);
}

bool dstuVerify(const TECurvebin& ec, std::span<const uint8_t> digest, const TECpointbin& Q,
                std::span<const uint8_t> signature)
{
    const int Ln = ec.EcOrder.bitLength();
    TBigInt r, s;
    // Out-of-range r or s is rejected before any point arithmetic.
    if (!decodeDstuSignature(signature, ec.EcOrder, r, s)) return false;
    const TGF2element h = hashToElement(ec.ecgf, digest);
    // R = s*P + r*Q by the joint-sparse-form twin multiplication.
    const TECpointbin R = ecMulTwin(ec, s, r, ec.BasePoint, Q);
    if (ecIsInfinity(ec, R)) return false;
    const TGF2element y = gfMul(ec.ecgf, h, R.x);
    return elementToInteger(ec.ecgf, y, Ln) == r;
}
