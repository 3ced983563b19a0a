#pragma once
// GOST 34.311-95 hash with a selectable S-box and start vector, and the GOST 28147-89 building
// blocks shared with the cipher and the random generator: the packed S-box, its lookup tables and
// the 32-round encryption of one 64-bit block.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "symmetric/HASHALGv3.h"

using TPackedSbox = std::array<uint8_t, 64>;

// DKE No. 1: the default S-box of the hash, the cipher and the containers.
extern const TPackedSbox gostDefaultSbox;
// The S-box of the GOST R 34.11-94 test parameter set (also the random generator's S-box).
extern const TPackedSbox gostTestSbox;

// Lookup tables of one S-box. ExpandedSbox<k>[x] substitutes octet k of a word (rows 2k, 2k+1);
// roundTable[k][x] is that substitution already shifted into place and rotated left by 11,
// so one round is four lookups and three xors.
struct TgostSboxTables {
    std::array<uint8_t, 256> ExpandedSbox0{};
    std::array<uint8_t, 256> ExpandedSbox1{};
    std::array<uint8_t, 256> ExpandedSbox2{};
    std::array<uint8_t, 256> ExpandedSbox3{};
    using RoundTables = std::array<std::array<uint32_t, 256>, 4>;
    RoundTables roundTable{};

    // Builds all tables from a packed 64-octet S-box (std::invalid_argument for another size).
    void build(std::span<const uint8_t> packedSbox);
    void wipe();
};

using TgostRoundKeys = std::array<uint32_t, 32>;

// Encryption schedule of a 32-octet key: k0..k7, k0..k7, k0..k7, k7..k0.
void gostEncryptionKeys(const uint8_t key[32], TgostRoundKeys& K);
// Decryption schedule: k0..k7, k7..k0, k7..k0, k7..k0.
void gostDecryptionKeys(const uint8_t key[32], TgostRoundKeys& K);
// The 32-round transform of the block (N1, N2) with round keys K; rounds 0..30 swap, round 31 does not.
void gostTransform(const TgostSboxTables& tables, const TgostRoundKeys& K, uint32_t& n1, uint32_t& n2);
// The same on an 8-octet block (N1 = octets 0-3, N2 = octets 4-7, little-endian); in and out may alias.
void gostTransformBlock(const TgostSboxTables& tables, const TgostRoundKeys& K, const uint8_t in[8], uint8_t out[8]);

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
