/*
 * Implements the hedged HMAC_DRBG nonce generator. HMAC runs over a hash chosen by a TNonceHash
 * maker: nonceHashGost34311 keeps a copy of the S-box, and nonceHashLike chooses by the algorithm
 * name. The THedgedNonce constructor seeds K and V from the reduced key, the digest and the extra
 * octets. nextOctets then draws V blocks until bits2int of them falls in [1, q-1], using
 * nonceInRange so that the test takes the same steps for every candidate. hmacWith restarts one
 * hash object for both HMAC passes, so one THedgedNonce must not run two HMACs at the same time.
 */
#include "pubkey/hedgednonce.h"

#include <algorithm>
#include <stdexcept>

#include "pubkey/ordermodarith.h"
#include "symmetric/GOSTPRNGv3.h"
#include "symmetric/Gosthashv3.h"
#include "symmetric/sha1mdunitv3.h"
#include "symmetric/sha256mdunitv3.h"
#include "symmetric/sha384mdunitv3.h"
#include "symmetric/sha512mdunitv3.h"

namespace {

// The octets shifted right by `bits` (0..7), same length.
void shiftOctetsRight(std::vector<uint8_t>& v, unsigned bits)
{
    if (bits == 0) return;
    // Walks from the last, least significant octet backwards, so each octet still reads its
    // unshifted left neighbour; the first octet takes zeros. E.g. {0x12, 0x34} shifted by 4 gives
    // {0x01, 0x23}.
    for (std::size_t i = v.size(); i-- > 0;) {
        const unsigned high = i > 0 ? v[i - 1] : 0u;
        v[i] = static_cast<uint8_t>((v[i] >> bits) | (high << (8 - bits)));
    }
}

// bits2int as rlen big-endian octets: the leftmost qlen bits of `octets`.
std::vector<uint8_t> bitsToOctets(std::span<const uint8_t> octets, std::size_t qlen, std::size_t rlen)
{
    // Take the first rlen octets (zero-padded on the left when shorter), then drop the bits below qlen.
    std::vector<uint8_t> out(rlen, 0);
    if (octets.size() >= rlen) {
        std::copy_n(octets.begin(), rlen, out.begin());
        // The callers here pass rlen = ceil(qlen/8), so the shift is 0..7; e.g. qlen 255 and rlen
        // 32 give a 1-bit shift.
        shiftOctetsRight(out, static_cast<unsigned>(8 * rlen - qlen));
    } else {
        // An input shorter than rlen has at most 8*(rlen-1) < qlen bits, so it is right-aligned
        // whole with no shift.
        std::copy(octets.begin(), octets.end(), out.begin() + static_cast<std::ptrdiff_t>(rlen - octets.size()));
    }
    return out;
}

} // namespace

TNonceHash nonceHashGost34311(std::span<const uint8_t> sbox)
{
    // The maker keeps its own copy of the S-box, so it stays valid after the caller's span is
    // gone.
    std::vector<uint8_t> table(sbox.begin(), sbox.end());
    return {[table]() -> std::unique_ptr<Thash> {
                // Any other size, including empty, gives the default S-box.
                if (table.size() == 64) return std::make_unique<Tgosthash>(table);
                return std::make_unique<Tgosthash>();
            },
            32};
}

TNonceHash nonceHashLike(const Thash& md)
{
    const std::u16string& name = md.algorithmname();
    // Names are compared exactly. The block lengths are 64 octets for SHA-1 and SHA-256 and 128
    // for SHA-384 and SHA-512.
    if (name == u"SHA1") return {[] { return std::unique_ptr<Thash>(std::make_unique<Tsha1md>()); }, 64};
    if (name == u"SHA256") return {[] { return std::unique_ptr<Thash>(std::make_unique<Tsha256md>()); }, 64};
    if (name == u"SHA384") return {[] { return std::unique_ptr<Thash>(std::make_unique<Tsha384md>()); }, 128};
    return {[] { return std::unique_ptr<Thash>(std::make_unique<Tsha512md>()); }, 128};
}

namespace {

// HMAC with the hash object h (restarted for each message) of block length `block`.
std::vector<uint8_t> hmacWith(Thash& h, std::size_t block, std::span<const uint8_t> key, std::span<const uint8_t> data)
{
    // k starts zeroed at the block length; a key no longer than the block is copied in and
    // zero-padded on the right.
    TSecureBytes k(block);
    if (key.size() > block) {
        h.reset();
        h.update(key);
        // A longer key is replaced by its digest; each digest above is no longer than its block,
        // so it fits into k.
        std::vector<uint8_t> d = h.doFinal();
        std::copy(d.begin(), d.end(), k.begin());
        secureWipe(d);
    } else {
        std::copy(key.begin(), key.end(), k.begin());
    }
    TSecureBytes pad(block);
    // 0x36 and 0x5c are the HMAC ipad and opad octets.
    for (std::size_t i = 0; i < block; ++i) pad[i] = static_cast<uint8_t>(k[i] ^ 0x36);
    h.reset();
    h.update(pad.span());
    h.update(data);
    std::vector<uint8_t> inner = h.doFinal();
    for (std::size_t i = 0; i < block; ++i) pad[i] = static_cast<uint8_t>(k[i] ^ 0x5c);
    h.reset();
    h.update(pad.span());
    h.update(inner);
    secureWipe(inner);
    return h.doFinal();
}

} // namespace

std::vector<uint8_t> nonceHmac(const TNonceHash& hash, std::span<const uint8_t> key, std::span<const uint8_t> data)
{
    const std::unique_ptr<Thash> h = hash.make();
    return hmacWith(*h, hash.blockLength, key, data);
}

TBigInt nonceBitsToInt(std::span<const uint8_t> octets, std::size_t qlen)
{
    std::vector<uint8_t> v = bitsToOctets(octets, qlen, (qlen + 7) / 8);
    TBigInt r = TBigInt::fromBigEndian(v);
    secureWipe(v);
    return r;
}

THedgedNonce::THedgedNonce(const TNonceHash& hash, const TBigInt& q, const TBigInt& x, std::span<const uint8_t> digest,
                           std::span<const uint8_t> extra, TNonceDigest digestInput)
    : fhash(hash.make()), fblock(hash.blockLength), fq(q)
{
    // A q below 2 leaves [1, q-1] empty, so no candidate could ever be accepted.
    if (q.compare(2) < 0) throw std::invalid_argument("nonce order below 2");
    fqlen = static_cast<std::size_t>(q.bitLength());
    frlen = (fqlen + 7) / 8;
    fqOctets = q.toBigEndian(frlen);
    const std::size_t hlen = static_cast<std::size_t>(fhash->hashlength());

    // int2octets(x) and bits2octets(h1) = int2octets(bits2int(h1) mod q)
    TSecureBytes seed;
    {
        // int2octets needs x in [0, q-1] at width frlen; a value outside is reduced first.
        std::vector<uint8_t> xo = (x.isNegative() || x.compare(q) >= 0 ? x.mod(q) : x).toBigEndian(frlen);
        seed.insert(seed.end(), xo.begin(), xo.end());
        secureWipe(xo);
    }
    if (digestInput == TNonceDigest::whole) {
        seed.insert(seed.end(), digest.begin(), digest.end());
    } else {
        TBigInt h = nonceBitsToInt(digest, fqlen);
        // bits2int gives h < 2^qlen, and q >= 2^(qlen-1), so h < 2q and one subtraction completes
        // the reduction mod q.
        if (h.compare(q) >= 0) h = h - q;
        const std::vector<uint8_t> ho = h.toBigEndian(frlen);
        seed.insert(seed.end(), ho.begin(), ho.end());
    }
    seed.insert(seed.end(), extra.begin(), extra.end());

    // RFC 6979 steps b and c: V is hlen octets of 0x01, K is hlen octets of 0x00.
    fV.assign(hlen, 0x01);
    fK.assign(hlen, 0x00);
    // Steps d to g. hmac() keys with the current fK, so V is recomputed under the K just updated;
    // swapping the two lines would give different nonces.
    for (uint8_t step : {uint8_t{0x00}, uint8_t{0x01}}) {
        TSecureBytes m(fV.begin(), fV.end());
        m.push_back(step);
        m.insert(m.end(), seed.begin(), seed.end());
        fK = hmac(m.span());
        fV = hmac(fV.span());
    }
}

THedgedNonce::~THedgedNonce() = default;

std::vector<uint8_t> THedgedNonce::hmac(std::span<const uint8_t> data) { return hmacWith(*fhash, fblock, fK.span(), data); }

std::vector<uint8_t> THedgedNonce::nextOctets()
{
    // Repeats until a candidate is in range; each retry first moves K and V on.
    for (;;) {
        // After a candidate, used or dropped, the state moves on: K = HMAC_K(V || 00), V = HMAC_K(V).
        // For a used one that step waits until another candidate is asked for (most signatures
        // take one nonce).
        if (fcandidateTaken) {
            TSecureBytes m(fV.begin(), fV.end());
            m.push_back(0x00);
            fK = hmac(m.span());
            fV = hmac(fV.span());
        }
        fcandidateTaken = true;
        TSecureBytes T;
        // Step h.2: V blocks are appended until T holds at least rlen octets; extra octets are cut
        // off by bitsToOctets.
        while (T.size() < frlen) {
            fV = hmac(fV.span());
            T.insert(T.end(), fV.begin(), fV.end());
        }
        std::vector<uint8_t> k = bitsToOctets(T.span(), fqlen, frlen);
        // A dropped candidate is wiped; fcandidateTaken is already set, so the next pass updates K
        // and V before drawing.
        if (nonceInRange(k, fqOctets)) return k;
        secureWipe(k);
    }
}

// The order argument is not used; fq from the constructor is the bound.
TBigInt THedgedNonce::next(const TBigInt&)
{
    std::vector<uint8_t> k = nextOctets();
    TBigInt r = TBigInt::fromBigEndian(k);
    secureWipe(k);
    return r;
}

std::vector<uint8_t> freshNonceData() { return getRandomBytes(32); }
