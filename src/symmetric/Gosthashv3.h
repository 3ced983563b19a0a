#pragma once
// GOST 34.311-95 hash with a selectable S-box and start vector. Its step function encrypts with the
// GOST 28147-89 transform of the cipher unit, whose S-box tables and key schedules this header
// brings along.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "symmetric/HASHALGv3.h"
#include "symmetric/gost28147v3.h"

// A message in progress of one Tgosthash: chaining value, checksum of the blocks, bit count and
// the octets not yet compressed. Holds secret-derived values when the message does: wipe() it.
struct TgosthashState {
    uint8_t currentHash[32] = {};
    uint8_t sigma[32] = {};
    uint8_t buffer[64] = {};
    uint32_t index = 0;
    uint32_t lenLo = 0;
    uint32_t lenHi = 0;
    bool blockDone = false;
    void wipe();
};

class Tgosthash : public Thash {
public:
    // Default S-box, start vector of 32 zero octets.
    Tgosthash();
    // Given packed S-box (64 octets), zero start vector.
    explicit Tgosthash(std::span<const uint8_t> sbox);
    // Given S-box and 32-octet start vector. Wrong sizes throw std::invalid_argument.
    Tgosthash(std::span<const uint8_t> sbox, std::span<const uint8_t> startVector);
    ~Tgosthash() override;

    void reset() override;
    // Writes 32 octets, then resets: the object is ready for the next message.
    void doFinal(std::span<uint8_t> digest) override;
    using Thash::doFinal;

    // Feeds all of data, replaces the bit count by 8*length, then doFinal(digest).
    void hash(std::span<uint8_t> digest, std::span<const uint8_t> data, uint64_t length);

    // Compresses the whole 32-octet blocks among the octets fed so far, so that a state saved
    // afterwards carries that work (the digest of the message does not change). Used to precompute
    // a common prefix, such as an HMAC key block, once.
    void flushBlocks();
    // Snapshot and resumption of the message in progress. A state belongs to hashes with the same
    // S-box and start vector; restoring it into another hash gives a different result.
    void saveState(TgosthashState& state) const;
    void restoreState(const TgosthashState& state);

    // Read access to the S-box tables (the cipher and the generator build their own).
    const TgostSboxTables& tables() const { return ftables; }

protected:
    void absorb(const uint8_t* p, std::size_t len) override;

private:
    void init(std::span<const uint8_t> sbox, std::span<const uint8_t> startVector);
    void compress(const uint8_t M[32]);
    void addToSigma(const uint8_t M[32]);

    uint8_t hashBufferS[64] = {};
    uint8_t sigma[32] = {};
    uint8_t gostKey1[32] = {};
    uint8_t gostKey2[32] = {};
    uint8_t gostKey3[32] = {};
    uint8_t gostKey4[32] = {};
    bool fblockdone = false;  // a block of the message has been compressed
    TgostSboxTables ftables;
};
