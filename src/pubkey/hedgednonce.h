#pragma once
// Signing nonces after RFC 6979, section 3.2, with the additional data of section 3.6: an HMAC_DRBG
// keyed from the private key x, the message digest h1 and extra octets k'. The signers give k' as
// 32 fresh octets of the random generator, so that a nonce depends on the key, the message and
// the moment (two signatures of one message differ, and a weak generator alone does not expose
// the key); with no extra octets the nonce is the deterministic one of RFC 6979.
//
// The HMAC runs over GOST 34.311-95 (with the key's S-box) for DSTU 4145-2002, GOST 34.310-95 and
// GOST R 34.10-2001, and over the message's own hash for ECDSA and DSA.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "platform/securewipe.h"
#include "platform/tbigint.h"
#include "symmetric/HASHALGv3.h"

// Where a signer takes its nonces from: each call gives the next candidate for the order n.
class TNonceSource {
public:
    virtual ~TNonceSource() = default;
    virtual TBigInt next(const TBigInt& n) = 0;
};

// The hash of an HMAC: a maker of fresh hash objects and the hash's block length in octets.
struct TNonceHash {
    std::function<std::unique_ptr<Thash>()> make;
    std::size_t blockLength = 0;
};
// GOST 34.311-95 (block 32 octets) under the packed 64-octet S-box, or the default one when empty.
TNonceHash nonceHashGost34311(std::span<const uint8_t> sbox);
// The hash of the same algorithm as md (SHA-1, SHA-256, SHA-384, SHA-512 by its name); SHA-512 for
// any other.
TNonceHash nonceHashLike(const Thash& md);

// HMAC over `hash` of data under key (a key longer than the block is hashed first).
std::vector<uint8_t> nonceHmac(const TNonceHash& hash, std::span<const uint8_t> key, std::span<const uint8_t> data);

// How the digest enters the generator's seed. RFC 6979 takes bits2octets(h1): the leftmost qlen
// bits reduced mod q, which is what ECDSA and DSA sign. DSTU 4145 and the GOST signatures read the
// digest in another order (least significant octet first, and DSTU keeps the low bits), so two
// digests that agree in the leftmost bits would get one nonce for two different signed values:
// their seed takes the whole digest as it is.
enum class TNonceDigest { bitsToOctets, whole };

// The nonce generator of one signature: candidates uniform in [1, q-1] (section 3.2, step h: a
// candidate of qlen bits outside the range is dropped and the generator moves on). next() ignores
// its argument, the order being q.
class THedgedNonce : public TNonceSource {
public:
    // q: the group order (at least 2); x: the private key; digest: h1, the message's digest; extra: k'.
    THedgedNonce(const TNonceHash& hash, const TBigInt& q, const TBigInt& x, std::span<const uint8_t> digest,
                 std::span<const uint8_t> extra, TNonceDigest digestInput = TNonceDigest::bitsToOctets);
    ~THedgedNonce() override;
    THedgedNonce(const THedgedNonce&) = delete;
    THedgedNonce& operator=(const THedgedNonce&) = delete;

    TBigInt next(const TBigInt& n) override;
    // The next candidate in range as rlen/8 big-endian octets (secret: the caller wipes them).
    std::vector<uint8_t> nextOctets();

private:
    std::vector<uint8_t> hmac(std::span<const uint8_t> data);

    std::unique_ptr<Thash> fhash;    // one hash object, restarted for every message
    std::size_t fblock = 0;
    TBigInt fq;
    std::size_t fqlen = 0;           // bits of q
    std::size_t frlen = 0;           // octets of q
    std::vector<uint8_t> fqOctets;   // q, frlen octets
    TSecureBytes fK;
    TSecureBytes fV;
    bool fcandidateTaken = false;  // a candidate was drawn since K and V last moved on
};

// bits2int of RFC 6979: the leftmost qlen bits of the octets as an integer.
TBigInt nonceBitsToInt(std::span<const uint8_t> octets, std::size_t qlen);

// The additional data of one signature: 32 octets of the random generator (which throws when it
// cannot give them: then nothing is signed).
std::vector<uint8_t> freshNonceData();
