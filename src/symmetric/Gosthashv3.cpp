#include "symmetric/Gosthashv3.h"

#include <cstring>
#include <stdexcept>

#include "platform/securewipe.h"

namespace {

inline uint64_t load64(const uint8_t* p)
{
    return static_cast<uint64_t>(gostLoad32(p)) | static_cast<uint64_t>(gostLoad32(p + 4)) << 32;
}

// 256-bit values as four 64-bit blocks y1..y4 (y1 = octets 0-7).
struct W256 {
    uint64_t y[4];
};

inline W256 loadW(const uint8_t* p)
{
    return {{load64(p), load64(p + 8), load64(p + 16), load64(p + 24)}};
}

// A(y4||y3||y2||y1) = (y1 xor y2)||y4||y3||y2
inline W256 transformA(const W256& v)
{
    return {{v.y[1], v.y[2], v.y[3], v.y[0] ^ v.y[1]}};
}

inline W256 xorW(const W256& a, const W256& b)
{
    return {{a.y[0] ^ b.y[0], a.y[1] ^ b.y[1], a.y[2] ^ b.y[2], a.y[3] ^ b.y[3]}};
}

// P(Y) read directly as eight key words: octet 4k+i of P(Y) is octet 8i+k of Y, so key word k
// takes octet k of y1, y2, y3, y4 as its octets 0..3.
inline void transformPKeys(const W256& v, uint32_t kw[8])
{
    for (unsigned k = 0; k < 8; ++k) {
        const unsigned s = 8 * k;
        kw[k] = static_cast<uint32_t>((v.y[0] >> s) & 0xff) | static_cast<uint32_t>((v.y[1] >> s) & 0xff) << 8 |
                static_cast<uint32_t>((v.y[2] >> s) & 0xff) << 16 | static_cast<uint32_t>((v.y[3] >> s) & 0xff) << 24;
    }
}

// C3 = 00 FF 00 FF 00 FF 00 FF FF 00 FF 00 FF 00 FF 00 00 FF FF 00 FF 00 00 FF FF 00 00 00 FF FF 00 FF
constexpr uint8_t kC3[32] = {0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00,
                             0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF};

// psi on sixteen 16-bit words is linear over GF(2): one step maps w[0..15] to w[1..16] with
// w[16] = w[0] ^ w[1] ^ w[2] ^ w[3] ^ w[12] ^ w[15]. The mixing of one compression,
// psi^61(H xor psi(M xor psi^12(S))), is therefore psi^61(H) xor psi^62(M) xor psi^74(S): each output
// word is the xor of a fixed set of the 48 input words. kMix[i][j] is all ones when input word i
// (H: 0-15, M: 16-31, S: 32-47) enters output word j.
using PsiMap = std::array<uint16_t, 16>;  // per output word: the set of input words, one bit each

constexpr PsiMap psiPower(unsigned n)
{
    PsiMap m{};
    for (unsigned j = 0; j < 16; ++j) m[j] = static_cast<uint16_t>(1u << j);
    for (unsigned step = 0; step < n; ++step) {
        const uint16_t next = static_cast<uint16_t>(m[0] ^ m[1] ^ m[2] ^ m[3] ^ m[12] ^ m[15]);
        for (unsigned j = 0; j < 15; ++j) m[j] = m[j + 1];
        m[15] = next;
    }
    return m;
}

// Four output words per 64-bit lane: lane q holds words 4q..4q+3.
using MixTable = std::array<std::array<uint64_t, 4>, 48>;

constexpr MixTable mixTable()
{
    MixTable t{};
    const PsiMap maps[3] = {psiPower(61), psiPower(62), psiPower(74)};
    for (unsigned part = 0; part < 3; ++part)
        for (unsigned i = 0; i < 16; ++i)
            for (unsigned j = 0; j < 16; ++j)
                if (((maps[part][j] >> i) & 1) != 0) t[16 * part + i][j / 4] |= uint64_t{0xFFFF} << (16 * (j % 4));
    return t;
}

alignas(64) constexpr MixTable kMix = mixTable();

inline void wordsOf(const uint8_t* p, uint16_t* w)
{
    for (int i = 0; i < 16; ++i) w[i] = static_cast<uint16_t>(p[2 * i] | p[2 * i + 1] << 8);
}

} // namespace

Tgosthash::Tgosthash()
{
    const uint8_t zero[32] = {};
    init(gostDefaultSbox, zero);
}

Tgosthash::Tgosthash(std::span<const uint8_t> sbox)
{
    const uint8_t zero[32] = {};
    init(sbox, zero);
}

Tgosthash::Tgosthash(std::span<const uint8_t> sbox, std::span<const uint8_t> startVector)
{
    init(sbox, startVector);
}

void Tgosthash::init(std::span<const uint8_t> sbox, std::span<const uint8_t> startVector)
{
    if (startVector.size() != 32) throw std::invalid_argument("GOST 34.311-95 start vector must have 32 octets");
    ftables.build(sbox);
    fhashlength = 32;
    falgorithmname = u"GOST 34.311-95";
    std::memcpy(_initHash, startVector.data(), 32);
    Tgosthash::reset();
}

Tgosthash::~Tgosthash()
{
    ftables.wipe();
    secureWipe(hashBufferS, sizeof hashBufferS);
    secureWipe(sigma, sizeof sigma);
    secureWipe(gostKey1, sizeof gostKey1);
    secureWipe(gostKey2, sizeof gostKey2);
    secureWipe(gostKey3, sizeof gostKey3);
    secureWipe(gostKey4, sizeof gostKey4);
    fblockdone = false;
    // the chaining value, buffer and counters of the base class are wiped by ~Thash
}

void Tgosthash::reset()
{
    Thash::reset();
    std::memset(hashBufferS, 0, sizeof hashBufferS);
    std::memset(sigma, 0, sizeof sigma);
    fblockdone = false;
}

void Tgosthash::addToSigma(const uint8_t M[32])
{
    unsigned carry = 0;
    for (int i = 0; i < 32; ++i) {
        const unsigned s = sigma[i] + M[i] + carry;
        sigma[i] = static_cast<uint8_t>(s);
        carry = s >> 8;
    }
}

void Tgosthash::compress(const uint8_t M[32])
{
    // Keys K1..K4 as key words (and in their octet form in gostKey1..gostKey4)
    W256 H = loadW(CurrentHash);
    const W256 C3 = loadW(kC3);
    W256 U = H;
    W256 V = loadW(M);
    uint32_t kw[4][8];
    transformPKeys(xorW(U, V), kw[0]);
    for (int i = 1; i < 4; ++i) {
        U = transformA(U);
        if (i == 2) U = xorW(U, C3);
        V = transformA(transformA(V));
        transformPKeys(xorW(U, V), kw[i]);
    }
    uint8_t* keys[4] = {gostKey1, gostKey2, gostKey3, gostKey4};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 8; ++k) gostStore32(keys[i] + 4 * k, kw[i][k]);

    // Encryption of the four blocks of H, block i under key i
    uint32_t n1[4], n2[4];
    for (int i = 0; i < 4; ++i) {
        n1[i] = static_cast<uint32_t>(H.y[i]);
        n2[i] = static_cast<uint32_t>(H.y[i] >> 32);
    }
    gostEncrypt4(ftables, kw, n1, n2);
    uint8_t S[32];
    for (int i = 0; i < 4; ++i) {
        gostStore32(S + 8 * i, n1[i]);
        gostStore32(S + 8 * i + 4, n2[i]);
    }
    secureWipe(kw, sizeof kw);

    // Mixing: psi^61(H xor psi(M xor psi^12(S)))
    uint16_t in[48];
    wordsOf(CurrentHash, in);
    wordsOf(M, in + 16);
    wordsOf(S, in + 32);
    uint64_t acc[4] = {};
    for (unsigned i = 0; i < 48; ++i) {
        const uint64_t v = in[i] * uint64_t{0x0001000100010001};
        for (unsigned q = 0; q < 4; ++q) acc[q] ^= v & kMix[i][q];
    }
    for (unsigned q = 0; q < 4; ++q)
        for (unsigned b = 0; b < 8; ++b) CurrentHash[8 * q + b] = static_cast<uint8_t>(acc[q] >> (8 * b));
    secureWipe(in, sizeof in);
    secureWipe(S, sizeof S);
    // the chaining value, the message words and the cipher halves of this step
    secureWipe(acc, sizeof acc);
    secureWipe(n1, sizeof n1);
    secureWipe(n2, sizeof n2);
    secureWipe(&U, sizeof U);
    secureWipe(&V, sizeof V);
    secureWipe(&H, sizeof H);
}

void Tgosthash::absorb(const uint8_t* p, std::size_t len)
{
    addLength(len);
    while (len > 0) {
        const std::size_t room = 64 - Index;
        if (len < room) {
            std::memcpy(hashBufferS + Index, p, len);
            Index += static_cast<uint32_t>(len);
            return;
        }
        std::memcpy(hashBufferS + Index, p, room);
        p += room;
        len -= room;
        addToSigma(hashBufferS);
        compress(hashBufferS);
        fblockdone = true;
        std::memcpy(hashBufferS, hashBufferS + 32, 32);
        std::memset(hashBufferS + 32, 0, 32);
        Index = 32;
    }
}

void Tgosthash::flushBlocks()
{
    // The buffer always starts at a block boundary; a full first block can be compressed now
    // instead of when the next octet or doFinal arrives.
    if (Index < 32) return;
    addToSigma(hashBufferS);
    compress(hashBufferS);
    fblockdone = true;
    std::memmove(hashBufferS, hashBufferS + 32, Index - 32);
    std::memset(hashBufferS + (Index - 32), 0, sizeof hashBufferS - (Index - 32));
    Index -= 32;
}

void TgosthashState::wipe()
{
    secureWipe(this, sizeof *this);
}

void Tgosthash::saveState(TgosthashState& state) const
{
    std::memcpy(state.currentHash, CurrentHash, 32);
    std::memcpy(state.sigma, sigma, 32);
    std::memcpy(state.buffer, hashBufferS, 64);
    state.index = Index;
    state.lenLo = LenLo;
    state.lenHi = LenHi;
    state.blockDone = fblockdone;
}

void Tgosthash::restoreState(const TgosthashState& state)
{
    if (state.index >= sizeof hashBufferS) throw std::invalid_argument("GOST 34.311-95 state with a bad buffer index");
    std::memcpy(CurrentHash, state.currentHash, 32);
    std::memcpy(sigma, state.sigma, 32);
    std::memcpy(hashBufferS, state.buffer, 64);
    Index = state.index;
    LenLo = state.lenLo;
    LenHi = state.lenHi;
    fblockdone = state.blockDone;
}

void Tgosthash::doFinal(std::span<uint8_t> digest)
{
    if (digest.size() < 32) throw std::out_of_range("digest buffer too small");
    if (Index > 32) {
        compress(hashBufferS);
        addToSigma(hashBufferS);
        std::memcpy(hashBufferS, hashBufferS + 32, 32);
        std::memset(hashBufferS + 32, 0, 32);
        Index -= 32;
    }
    // The last block, padded with zeros. An empty message has one block of zeros; after
    // flushBlocks() nothing may be pending, and then there is no further block.
    if (Index > 0 || !fblockdone) {
        compress(hashBufferS);
        addToSigma(hashBufferS);
    }

    uint8_t lengthBlock[32] = {};
    gostStore32(lengthBlock, LenLo);
    gostStore32(lengthBlock + 4, LenHi);
    compress(lengthBlock);
    compress(sigma);

    std::memcpy(digest.data(), CurrentHash, 32);
    reset();
}

void Tgosthash::hash(std::span<uint8_t> digest, std::span<const uint8_t> data, uint64_t length)
{
    update(data);
    const uint64_t bits = 8 * length;
    LenHi = static_cast<uint32_t>(bits >> 32);
    LenLo = static_cast<uint32_t>(bits);
    doFinal(digest);
}
