/*
 * Signs and verifies DSA over a prime-order subgroup and provides helpers for the group
 * parameters. A signing object is built from password-protected key data, and a verifying one from
 * a public key or certificate. Both read p, q and g from the AlgorithmIdentifier with
 * loadDsaParams and keep them in gf. sign and verify finish the digest held in md with doFinal.
 * Signing draws nonces from THedgedNonce and retries up to kSignAttempts times. Verification goes
 * through verifyGroupSignature, which takes the computation of the two exponents as a callback.
 */
#include "pubkey/dsasignaturev3.h"

#include <algorithm>

#include "asn1/dercodecunitv3.h"
#include "platform/securewipe.h"
#include "pubkey/hedgednonce.h"
#include "pubkey/ordermodarith.h"
#include "pubkey/primeellipticav3.h"
#include "symmetric/sha1mdunitv3.h"
#include "x509/x509certificateunitv3.h"

namespace {

// DSA keys; a decrypted PrivateKeyInfo has at most 512 octets.
constexpr TPKsignatureFamily kFamily = dsaexception::family(KEY_FAMILY_DSA, 512);

// Nonces tried before a signature is given up (for a sound group one attempt fails with a chance of
// about 2^-(bits of q)).
constexpr int kSignAttempts = 64;

} // namespace

// ---------------------------------------------------------------------------------------------

uint32_t TGaloisfield::GenX() const
{
    // The first four Seed octets, read as a little-endian 32-bit value; setGenX writes the same
    // order. Example: setGenX(0x01020304) stores 04 03 02 01, and GenX returns 0x01020304 again.
    return static_cast<uint32_t>(Seed[0]) | static_cast<uint32_t>(Seed[1]) << 8 | static_cast<uint32_t>(Seed[2]) << 16 |
           static_cast<uint32_t>(Seed[3]) << 24;
}

uint32_t TGaloisfield::GenC() const
{
    // Same layout as GenX, on Seed octets 4 to 7.
    return static_cast<uint32_t>(Seed[4]) | static_cast<uint32_t>(Seed[5]) << 8 | static_cast<uint32_t>(Seed[6]) << 16 |
           static_cast<uint32_t>(Seed[7]) << 24;
}

void TGaloisfield::setGenX(uint32_t value)
{
    for (int i = 0; i < 4; ++i) Seed[static_cast<std::size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

void TGaloisfield::setGenC(uint32_t value)
{
    for (int i = 0; i < 4; ++i) Seed[static_cast<std::size_t>(4 + i)] = static_cast<uint8_t>(value >> (8 * i));
}

bool generatesOrderQ(const TGaloisfield& gf)
{
    // g^q mod p equals 1 only when the order of g divides q. With q prime and the g > 1 check in
    // galoisGroupUsable, that order is exactly q.
    return gf.Alpha.modExp(gf.Gforder, gf.GFbase).isOne();
}

bool galoisGroupUsable(const TGaloisfield& gf)
{
    // Range checks only, with no primality test: p > 3 and odd, 2 <= q < p, 1 < g < p. Example: p
    // = 23, q = 11, g = 4 passes; g = 1 or g = 23 fails.
    return gf.GFbase.compare(3) > 0 && gf.GFbase.isOdd() && gf.Gforder.compare(2) >= 0 &&
           gf.Gforder.compare(gf.GFbase) < 0 && gf.Alpha.compare(1) > 0 && gf.Alpha.compare(gf.GFbase) < 0;
}

// Returns 1 when the parameters are absent or NULL (gf reset to a default TGaloisfield), 0 when p,
// q and g were read and pass galoisGroupUsable, and -1 for anything malformed; gf changes only on
// 0 or 1. The optional seed must fit Seed, and the counter must fit in 31 bits so the int32_t cast
// stays non-negative.
int loadDsaParams(std::span<const uint8_t> algorithmIdentifier, std::u16string& oid, TGaloisfield& gf)
{
    DerHeader h;
    std::span<const uint8_t> body;
    if (readElement(algorithmIdentifier, 0, h, body) != derresult::Ok || h.tag != dertag::Sequence) return -1;
    std::size_t pos = 0;
    std::span<const uint8_t> content;
    if (decodeOID(body, 0, oid) != derresult::Ok || !derNextElement(body, pos, h, content)) return -1;
    TGaloisfield out;
    if (pos >= body.size() || body[pos] == dertag::Null) {
        // An explicit NULL must have empty content and be the last element.
        if (pos < body.size() && (!derNextElement(body, pos, h, content) || !content.empty() || pos != body.size()))
            return -1;
        gf = std::move(out);
        return 1;
    }
    std::span<const uint8_t> params;
    if (!derNextElement(body, pos, h, params) || h.tag != dertag::Sequence || pos != body.size()) return -1;
    std::size_t ppos = 0;
    if (!derNextInteger(params, ppos, out.GFbase) || !derNextInteger(params, ppos, out.Gforder) ||
        !derNextInteger(params, ppos, out.Alpha))
        return -1;
    if (ppos < params.size()) {
        std::span<const uint8_t> seed;
        if (!derNextElement(params, ppos, h, seed) || h.tag != dertag::OctetString || seed.size() > out.Seed.size())
            return -1;
        std::copy(seed.begin(), seed.end(), out.Seed.begin());
        TBigInt counter;
        if (!derNextInteger(params, ppos, counter) || counter.bitLength() > 31 || ppos != params.size()) return -1;
        out.Counter = static_cast<int32_t>(counter.lowDigit());
    }
    if (!galoisGroupUsable(out)) return -1;
    out.FieldType = GALOIS_DSA;
    gf = std::move(out);
    return 0;
}

bool decodeRSPair(std::span<const uint8_t> signature, TBigInt& r, TBigInt& s)
{
    // One-octet lengths: the SEQUENCE header is two octets.
    if (signature.size() < 2 || signature[1] >= 0x80) return false;
    // The guard above admits only a one-octet SEQUENCE length, so the content is at most 127
    // octets.
    return decodeEcdsaSignature(signature, r, s);
}

std::vector<uint8_t> encodeRSPair(const TBigInt& r, const TBigInt& s) { return encodeEcdsaSignature(r, s); }

int verifyGroupSignature(const TGaloisfield& gf, uint8_t fieldType, const TBigInt& y, std::span<const uint8_t> digest,
                         std::span<const uint8_t> signature, TGroupExponents exponents)
{
    // Malformed covers a field-type mismatch, y = 0, an unreadable pair and a big-integer
    // exception. Invalid covers r or s outside 1..q-1, a failing exponent callback and a mismatch
    // of v = (g^e1 * y^e2 mod p) mod q against r.
    if (gf.FieldType != fieldType || y.isZero()) return TPKsignature::verifyMalformed;
    TBigInt r;
    TBigInt s;
    if (!decodeRSPair(signature, r, s)) return TPKsignature::verifyMalformed;
    const TBigInt& q = gf.Gforder;
    const TBigInt& p = gf.GFbase;
    if (r.isZero() || s.isZero() || r.compare(q) >= 0 || s.compare(q) >= 0) return TPKsignature::verifyInvalid;
    try {
        TBigInt e1;
        TBigInt e2;
        if (!exponents(digest, q, r, s, e1, e2)) return TPKsignature::verifyInvalid;
        const TBigInt v = gf.Alpha.modExp(e1, p).modMul(y.modExp(e2, p), p).mod(q);
        return v == r ? TPKsignature::verifyValid : TPKsignature::verifyInvalid;
    } catch (const bigintexception&) {
        return TPKsignature::verifyMalformed;
    }
}

// ---------------------------------------------------------------------------------------------

Tdsasignature::Tdsasignature(std::u16string_view password, std::span<const uint8_t> data)
{
    loadSigningKey(kFamily, password, data, [&](std::span<const uint8_t> algorithmIdentifier, std::span<const uint8_t> key) {
        TBigInt x;
        std::size_t pos = 0;
        // If this callback returns false, pk and sk stay unset, and sign later returns
        // signNothingWritten because sk is empty. x must lie in 1..q-1.
        if (!derNextInteger(key, pos, x) || loadDsaParams(algorithmIdentifier, falgorithmOID, gf) != 0) return false;
        // g must generate the subgroup of order q: the exponents below are padded with q.
        if (x.isZero() || x.compare(gf.Gforder) >= 0 || !generatesOrderQ(gf)) return false;
        pk = gf.Alpha.modExpSecret(TBigInt::fixedLengthScalar(x, gf.Gforder), gf.GFbase);
        sk = std::make_unique<TBigInt>(std::move(x));
        return true;
    });
    md = std::make_unique<Tsha1md>();
    // A nonzero fOutputDataLen marks a signing object, which sign checks; fbtLen is the bit length
    // of p.
    fOutputDataLen = 392;
    fbtLen = gf.GFbase.bitLength();
}

Tdsasignature::Tdsasignature(std::span<const uint8_t> publicKeyInfo)
{
    // A key without parameters cannot verify anything here.
    loadPublicKey(kFamily, publicKeyInfo, [&](std::span<const uint8_t> algorithmIdentifier, std::span<const uint8_t> key) {
        std::size_t pos = 0;
        if (loadDsaParams(algorithmIdentifier, falgorithmOID, gf) != 0 || !derNextInteger(key, pos, pk) ||
            pos != key.size())
            return false;
        // y = 0 or 1 (or not below p) would let anyone sign.
        return pk.compare(1) > 0 && pk.compare(gf.GFbase) < 0;
    });
    md = std::make_unique<Tsha1md>();
    // 0 marks a verify-only object, so sign returns signNothingWritten at once.
    fOutputDataLen = 0;
    fbtLen = gf.GFbase.bitLength();
}

Tdsasignature::Tdsasignature(const TX509Certificate& C) : Tdsasignature(certificateKeyInfo(kFamily, C)) {}

int Tdsasignature::sign(std::vector<uint8_t>& signature)
{
    if (fOutputDataLen == 0 || !sk) return signNothingWritten;
    const std::vector<uint8_t> digest = md->doFinal();
    // The nonce source is derived from the key, the digest and freshNonceData.
    THedgedNonce nonces(nonceHashLike(*md), gf.Gforder, *sk, digest, freshNonceData());
    return signWith(gf, *sk, digest, nonces, signature);
}

int Tdsasignature::signWith(const TGaloisfield& gf, const TBigInt& x, std::span<const uint8_t> digest,
                            TNonceSource& nonces, std::vector<uint8_t>& signature)
{
    const TBigInt& q = gf.Gforder;
    // The leftmost q.bitLength() bits of the digest, reduced mod q; the verify callback derives
    // the same value.
    const TBigInt z = ecdsaDigestInteger(digest, q.bitLength()).mod(q);
    for (int attempt = 0; attempt < kSignAttempts; ++attempt) {
        const TBigInt k = nonces.next(q);
        // A k outside 1..q-1 is skipped and still uses up an attempt.
        if (k.isZero() || k.isNegative() || k.compare(q) >= 0) continue;
        // The exponent k + q or k + 2q has the same length for every k.
        const TBigInt r = gf.Alpha.modExpSecret(TBigInt::fixedLengthScalar(k, q), gf.GFbase).mod(q);
        if (r.isZero()) continue;
        const TBigInt s = orderEcdsaS(k, z, x, r, q);
        if (s.isZero()) continue;
        signature = encodeRSPair(r, s);
        // The result is the signature length in bits: a 46-octet DER pair gives 368.
        return static_cast<int>(signature.size()) * 8;
    }
    return signNothingWritten;  // degenerate parameters: no attempt gave r and s
}

int Tdsasignature::verify(std::span<const uint8_t> signature)
{
    const std::vector<uint8_t> digest = md->doFinal();
    // u1 = z * s^-1, u2 = r * s^-1 (mod q), z the leftmost bits of the digest.
    const auto exponents = [](std::span<const uint8_t> h, const TBigInt& q, const TBigInt& r, const TBigInt& s,
                              TBigInt& u1, TBigInt& u2) {
        TBigInt w;
        // s is already in 1..q-1, so it has no inverse only when q is not prime; verification then
        // reports invalid.
        if (!s.tryModInverse(q, w)) return false;
        u1 = ecdsaDigestInteger(h, q.bitLength()).mod(q).modMul(w, q);
        u2 = r.modMul(w, q);
        return true;
    };
    return verifyGroupSignature(gf, GALOIS_DSA, pk, digest, signature, exponents);
}

