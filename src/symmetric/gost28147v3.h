#pragma once
// GOST 28147-89 block cipher and its building blocks: the packed S-boxes, their lookup tables, the
// key schedules and the 32-round transform of one 64-bit block (also used by the GOST 34.311-95
// hash and the random generator). The cipher objects offer simple substitution (ECB) with padding
// to whole blocks, and 64-bit cipher feedback (CFB). Both take data in pieces and collect their
// output; DoFinal hands it out.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/securewipe.h"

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

// A word from four octets and back, little-endian: how blocks and keys map to the words of the
// transform.
inline uint32_t gostLoad32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

inline void gostStore32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}


// Encryption schedule of a 32-octet key: k0..k7, k0..k7, k0..k7, k7..k0.
void gostEncryptionKeys(const uint8_t key[32], TgostRoundKeys& K);
// Decryption schedule: k0..k7, k7..k0, k7..k0, k7..k0.
void gostDecryptionKeys(const uint8_t key[32], TgostRoundKeys& K);
// The 32-round transform of the block (N1, N2) with round keys K; rounds 0..30 swap, round 31 does not.
void gostTransform(const TgostSboxTables& tables, const TgostRoundKeys& K, uint32_t& n1, uint32_t& n2);
// The same on an 8-octet block (N1 = octets 0-3, N2 = octets 4-7, little-endian); in and out may alias.
void gostTransformBlock(const TgostSboxTables& tables, const TgostRoundKeys& K, const uint8_t in[8], uint8_t out[8]);

// The round function on the sum t of a half-block and a round key: S-box substitution and the
// rotation by 11, four table lookups.
inline uint32_t gostRoundF(const TgostSboxTables::RoundTables& T, uint32_t t)
{
    return T[0][t & 0xff] ^ T[1][(t >> 8) & 0xff] ^ T[2][(t >> 16) & 0xff] ^ T[3][t >> 24];
}

// Four independent encryptions, block i = (n1[i], n2[i]) under the key whose eight key words are
// kw[i], interleaved round by round so that the processor overlaps their table lookups. Same result
// as four calls of gostTransform with the encryption schedules of the four keys. Inline: the hash
// step runs it for every block it compresses, and inlined there it keeps the speed it had as a
// local function of the hash.
[[gnu::always_inline]] inline void gostEncrypt4(const TgostSboxTables& tables, const uint32_t kw[4][8], uint32_t n1[4],
                                                uint32_t n2[4])
{
    const auto& T = tables.roundTable;
    uint32_t a0 = n1[0], a1 = n1[1], a2 = n1[2], a3 = n1[3];
    uint32_t b0 = n2[0], b1 = n2[1], b2 = n2[2], b3 = n2[3];
#define ZEB_GOST_PAIR4(j0, j1)                  \
    b0 ^= gostRoundF(T, a0 + kw[0][j0]);        \
    b1 ^= gostRoundF(T, a1 + kw[1][j0]);        \
    b2 ^= gostRoundF(T, a2 + kw[2][j0]);        \
    b3 ^= gostRoundF(T, a3 + kw[3][j0]);        \
    a0 ^= gostRoundF(T, b0 + kw[0][j1]);        \
    a1 ^= gostRoundF(T, b1 + kw[1][j1]);        \
    a2 ^= gostRoundF(T, b2 + kw[2][j1]);        \
    a3 ^= gostRoundF(T, b3 + kw[3][j1]);
    for (int r = 0; r < 3; ++r) {
        ZEB_GOST_PAIR4(0, 1)
        ZEB_GOST_PAIR4(2, 3)
        ZEB_GOST_PAIR4(4, 5)
        ZEB_GOST_PAIR4(6, 7)
    }
    ZEB_GOST_PAIR4(7, 6)
    ZEB_GOST_PAIR4(5, 4)
    ZEB_GOST_PAIR4(3, 2)
    ZEB_GOST_PAIR4(1, 0)
#undef ZEB_GOST_PAIR4
    n1[0] = b0; n1[1] = b1; n1[2] = b2; n1[3] = b3;
    n2[0] = a0; n2[1] = a1; n2[2] = a2; n2[3] = a3;
}

using Tgostkey = std::array<uint8_t, 32>;
using TgostBuffer = std::array<uint8_t, 8>;
using TgostExpandedKey = TgostRoundKeys;

// Fixed salt of the password-derived keys; also the first half of the random generator's pool mask.
extern const std::array<uint8_t, 32> PasswordSalt;

// Key derived from a password: octets = low 8 bits of each UTF-16 unit; d1 = hash(octets || PasswordSalt),
// d2 = hash(d1), key = hash(d2), all with the default GOST 34.311-95.
Tgostkey gostPasswordKey(std::u16string_view psw);

// Directions of a cipher object: the amode of the constructors and the value of mode(). Any other
// amode is taken as encryption.
namespace gostmode {
inline constexpr int Encrypt = 0;
inline constexpr int Decrypt = 1;
} // namespace gostmode

// Result of an ECB decryption's DoFinal when there is no plaintext to give: nothing was decrypted,
// or the output does not end in the padding that encryption adds (p octets of value p, p from 1 to
// 8). Otherwise DoFinal returns the length without the padding.
namespace gostresult {
inline constexpr int NoPlaintext = -1;
} // namespace gostresult

class Tgostcipher {
public:
    // amode: gostmode::Encrypt (0), gostmode::Decrypt (1), anything else encryption. Key 32 octets, S-box 64 octets;
    // other sizes throw std::invalid_argument.
    Tgostcipher(std::span<const uint8_t> akey, int amode);
    Tgostcipher(std::span<const uint8_t> akey, int amode, std::span<const uint8_t> sbox);
    // Key derived from the password (gostPasswordKey), default S-box.
    Tgostcipher(std::u16string_view psw, int amode);
    virtual ~Tgostcipher();
    Tgostcipher(const Tgostcipher&) = delete;
    Tgostcipher& operator=(const Tgostcipher&) = delete;

    // Slot 0: install a new 32-octet key (round keys for the direction of the object).
    virtual void updateKey(std::span<const uint8_t> akey);
    // Slots 1-3: process octets offset..offset+len-1 / the first len / len octets at px.
    // A range outside data throws std::out_of_range.
    virtual void update(std::span<const uint8_t> data, std::size_t offset, std::size_t len);
    virtual void update(std::span<const uint8_t> data, std::size_t len);
    virtual void update(const void* px, std::size_t len);
    // Slot 4: finish, copy the whole output into out and return its length (for an ECB decryption
    // without plaintext gostresult::NoPlaintext), then reset.
    // std::length_error when out is too small (nothing is written, the message stays open).
    virtual int DoFinal(std::span<uint8_t> out);
    // Slot 6: discard collected input and output, start a new message.
    virtual void reset();

    // Convenience: all of data in one update.
    void update(std::span<const uint8_t> data) { update(data, 0, data.size()); }
    // Convenience: DoFinal into a new vector holding exactly the output.
    std::vector<uint8_t> DoFinal();

    // Output collected so far, without finishing (std::length_error when data is too small).
    int getInnerBuffer(std::span<uint8_t> data) const;
    std::vector<uint8_t> getInnerBuffer() const;
    int getInnerBufferLen() const { return destlen; }

    int mode() const { return fmode; }
    const std::u16string& algorithmname() const { return falgorithmname; }
    int keysize() const { return fkeysize; }
    int blocksize() const { return fblocksize; }

protected:
    // For TgostcipherCFB: builds tables and keys while encrypting, then sets the direction.
    struct CfbTag {};
    Tgostcipher(CfbTag, std::span<const uint8_t> akey, int amode, std::span<const uint8_t> sbox);

    // Output size DoFinal would give now.
    virtual std::size_t finalLength() const;
    void appendBlock(const uint8_t* block, std::size_t n);
    void clearOutput();
    void encryptBlock(uint32_t& n1, uint32_t& n2) const { gostTransform(ftables, Expandedkey, n1, n2); }
    void processBlocks(const uint8_t* p, std::size_t len);
    virtual void processBlock(uint8_t block[8]);

    TgostExpandedKey Expandedkey{};
    TgostBuffer cipherbuffer{};
    TgostSboxTables ftables;
    int32_t fmode = 0;
    std::u16string falgorithmname;
    int32_t fkeysize = 32;
    int32_t fblocksize = 8;
    TSecureBytes dest;
    int32_t destlen = 0;
    int32_t index = 0;
};

class TgostcipherCFB : public Tgostcipher {
public:
    // Key 32 octets, IV 8 octets, S-box 64 octets (std::invalid_argument otherwise).
    TgostcipherCFB(std::span<const uint8_t> akey, int amode, std::span<const uint8_t> anIV);
    TgostcipherCFB(std::span<const uint8_t> akey, int amode, std::span<const uint8_t> anIV, std::span<const uint8_t> sbox);
    // Key from the password as for Tgostcipher; IV = first 8 octets of the default hash of the key.
    TgostcipherCFB(std::u16string_view psw, int amode);
    ~TgostcipherCFB() override;

    // Always installs encryption round keys (CFB uses the forward transform in both directions).
    void updateKey(std::span<const uint8_t> akey) override;
    using Tgostcipher::update;
    using Tgostcipher::DoFinal;
    int DoFinal(std::span<uint8_t> out) override;
    void reset() override;

    // New key and new saved IV; the IV takes effect at the next reset.
    void updateCBCKey(std::span<const uint8_t> akey, std::span<const uint8_t> anIV);

protected:
    std::size_t finalLength() const override;
    void processBlock(uint8_t block[8]) override;

private:
    void startGamma();
    TgostBuffer IVector{};
    TgostBuffer IVsave{};
};
