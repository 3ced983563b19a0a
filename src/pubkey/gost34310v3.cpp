#include "pubkey/gost34310v3.h"

#include <algorithm>

#include "asn1/dercodecunitv3.h"
#include "platform/securewipe.h"
#include "pubkey/hedgednonce.h"
#include "pubkey/ordermodarith.h"
#include "symmetric/Gosthashv3.h"
#include "x509/x509certificateunitv3.h"

namespace {

constexpr std::size_t SBOX_SIZE = 64;

// Nonces tried before a signature is given up (for a sound group one attempt fails with a chance of
// about 2^-(bits of q)).
constexpr int kSignAttempts = 64;

constexpr TPKsignatureFamily kFamily = gost34310exception::family(KEY_FAMILY_GOST34310);

// x0 or c: an element of any tag with up to four value octets (a fifth, leading zero octet allowed).
bool nextWord(std::span<const uint8_t> data, std::size_t& pos, uint32_t& value)
{
    DerHeader h;
    std::span<const uint8_t> content;
    if (!derNextElement(data, pos, h, content) || content.empty() || content.size() > 5) return false;
    if (content.size() == 5) {
        if (content[0] != 0) return false;
        content = content.subspan(1);
    }
    uint32_t v = 0;
    for (const uint8_t b : content) v = v << 8 | b;
    value = v;
    return true;
}

// p, q, a [, x0, c] from `data` starting at pos; stops before an OCTET STRING of 64 octets.
bool readDomain(std::span<const uint8_t> data, std::size_t& pos, TGaloisfield& gf)
{
    if (!derNextInteger(data, pos, gf.GFbase) || !derNextInteger(data, pos, gf.Gforder) || !derNextInteger(data, pos, gf.Alpha))
        return false;
    if (pos >= data.size()) return true;
    DerHeader h;
    std::span<const uint8_t> content;
    if (data[pos] == dertag::OctetString && readElement(data, pos, h, content) == derresult::Ok &&
        content.size() == SBOX_SIZE)
        return true;
    uint32_t x0 = 0;
    uint32_t c = 0;
    if (!nextWord(data, pos, x0) || !nextWord(data, pos, c)) return false;
    gf.setGenX(x0);
    gf.setGenC(c);
    return true;
}

// The digest read least significant octet first, mod q; 1 when that is 0.
TBigInt digestInteger(std::span<const uint8_t> digest, const TBigInt& q)
{
    TBigInt e = TBigInt::fromLittleEndian(digest).mod(q);
    if (e.isZero()) e.setValue(1);
    return e;
}

} // namespace

int loadGost34310Params(std::span<const uint8_t> algorithmIdentifier, std::u16string& oid, TGaloisfield& gf,
                        std::vector<uint8_t>& sbox)
{
    DerHeader h;
    std::span<const uint8_t> body;
    if (readElement(algorithmIdentifier, 0, h, body) != derresult::Ok || h.tag != dertag::Sequence) return -1;
    std::size_t pos = 0;
    std::span<const uint8_t> content;
    if (decodeOID(body, 0, oid) != derresult::Ok || !derNextElement(body, pos, h, content)) return -1;
    TGaloisfield out;
    if (pos >= body.size() || body[pos] == dertag::Null) {
        if (pos < body.size() && (!derNextElement(body, pos, h, content) || !content.empty() || pos != body.size()))
            return -1;
        gf = std::move(out);
        sbox.clear();
        return 1;
    }
    std::span<const uint8_t> params;
    if (!derNextElement(body, pos, h, params) || h.tag != dertag::Sequence || pos != body.size()) return -1;

    std::size_t ppos = 0;
    if (!params.empty() && params[0] == dertag::Sequence) {
        std::span<const uint8_t> domain;
        if (!derNextElement(params, ppos, h, domain)) return -1;
        std::size_t dpos = 0;
        if (!readDomain(domain, dpos, out) || dpos != domain.size()) return -1;
    } else if (!readDomain(params, ppos, out)) {
        return -1;
    }
    std::vector<uint8_t> table;
    if (ppos < params.size()) {
        std::span<const uint8_t> octets;
        if (!derNextElement(params, ppos, h, octets) || h.tag != dertag::OctetString || octets.size() != SBOX_SIZE ||
            ppos != params.size())
            return -1;
        // A table starting with two zero octets stands for the default one.
        if (octets[0] != 0 || octets[1] != 0) table.assign(octets.begin(), octets.end());
    }
    if (!galoisGroupUsable(out)) return -1;
    out.FieldType = GALOIS_GOST;
    gf = std::move(out);
    sbox = std::move(table);
    return 0;
}

// ---------------------------------------------------------------------------------------------

Tgost34310signature::Tgost34310signature(std::u16string_view password, std::span<const uint8_t> data)
{
    loadSigningKey(kFamily, password, data, [&](std::span<const uint8_t> algorithmIdentifier, std::span<const uint8_t> key) {
        TBigInt x;
        std::size_t pos = 0;
        if (!derNextInteger(key, pos, x) || loadGost34310Params(algorithmIdentifier, falgorithmOID, gf, sbox) != 0)
            return false;
        // a must generate the subgroup of order q: the exponents below are padded with q.
        if (x.isZero() || x.compare(gf.Gforder) >= 0 || !generatesOrderQ(gf)) return false;
        pk = gf.Alpha.modExpSecret(TBigInt::fixedLengthScalar(x, gf.Gforder), gf.GFbase);
        sk = std::make_unique<TBigInt>(std::move(x));
        return true;
    });
    makeHash();
    fOutputDataLen = 584;
    pkid.assign(32, 0);
    fbtLen = gf.GFbase.bitLength();
}

Tgost34310signature::Tgost34310signature(std::span<const uint8_t> publicKeyInfo)
{
    loadPublicKey(kFamily, publicKeyInfo, [&](std::span<const uint8_t> algorithmIdentifier, std::span<const uint8_t> key) {
        std::size_t pos = 0;
        if (key.empty() || loadGost34310Params(algorithmIdentifier, falgorithmOID, gf, sbox) != 0 ||
            !derNextInteger(key, pos, pk) || pos != key.size())
            return false;
        return pk.compare(1) > 0 && pk.compare(gf.GFbase) < 0;
    });
    makeHash();
    fOutputDataLen = 0;
    fbtLen = gf.GFbase.bitLength();
}

Tgost34310signature::Tgost34310signature(const TX509Certificate& C)
    : Tgost34310signature(certificateKeyInfo(kFamily, C))
{
}

void Tgost34310signature::makeHash()
{
    if (sbox.empty())
        md = std::make_unique<Tgosthash>();
    else
        md = std::make_unique<Tgosthash>(sbox);
}

int Tgost34310signature::sign(std::vector<uint8_t>& signature)
{
    if (fOutputDataLen == 0 || !sk) return signNothingWritten;
    const std::vector<uint8_t> digest = md->doFinal();
    THedgedNonce nonces(nonceHashGost34311(sbox), gf.Gforder, *sk, digest, freshNonceData(), TNonceDigest::whole);
    return signWith(digest, nonces, signature);
}

int Tgost34310signature::signWith(std::span<const uint8_t> digest, TNonceSource& nonces, std::vector<uint8_t>& signature)
{
    const TBigInt& q = gf.Gforder;
    const TBigInt e = digestInteger(digest, q);
    for (int attempt = 0; attempt < kSignAttempts; ++attempt) {
        const TBigInt k = nonces.next(q);
        if (k.isZero() || k.isNegative() || k.compare(q) >= 0) continue;
        // The exponent k + q or k + 2q has the same length for every k.
        const TBigInt r = gf.Alpha.modExpSecret(TBigInt::fixedLengthScalar(k, q), gf.GFbase).mod(q);
        if (r.isZero()) continue;
        const TBigInt s = orderGostS(k, e, *sk, r, q);
        if (s.isZero()) continue;
        signature = encodeRSPair(r, s);
        return static_cast<int>(signature.size()) * 8;
    }
    return signNothingWritten;  // degenerate parameters: no attempt gave r and s
}

int Tgost34310signature::verify(std::span<const uint8_t> signature)
{
    const std::vector<uint8_t> digest = md->doFinal();
    // z1 = s * e^-1, z2 = (q - r) * e^-1 (mod q), e the digest read least significant octet first.
    const auto exponents = [](std::span<const uint8_t> h, const TBigInt& q, const TBigInt& r, const TBigInt& s,
                              TBigInt& z1, TBigInt& z2) {
        TBigInt v;
        if (!digestInteger(h, q).tryModInverse(q, v)) return false;
        z1 = s.modMul(v, q);
        z2 = q.modSub(r, q).modMul(v, q);
        return true;
    };
    return verifyGroupSignature(gf, GALOIS_GOST, pk, digest, signature, exponents);
}


