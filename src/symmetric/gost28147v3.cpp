/*
 * Implements the GOST 28147-89 primitives and the two cipher objects built on them. build expands
 * a packed S-box into per-octet tables, the key schedules order the eight key words into 32 round
 * keys, and gostTransform runs the rounds on a pair of words. Tgostcipher gathers input in
 * cipherbuffer, passes each full 8-octet block to the virtual processBlock and appends the result
 * to dest. In ECB, DoFinal pads or strips padding, copies dest out and resets. TgostcipherCFB XORs
 * each block with a gamma, the encryption of the previous ciphertext block, starting from the
 * encrypted IVsave.
 */
#include "symmetric/gost28147v3.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/securewipe.h"
#include "symmetric/Gosthashv3.h"

// Appended after the password octets in passwordKey before the first of its three hashes.
const std::array<uint8_t, 32> PasswordSalt = {
    0x13, 0x01, 0x9b, 0x85, 0x8a, 0xd6, 0xab, 0x16, 0x15, 0xc0, 0x50, 0xbc, 0xbe, 0x67, 0xda, 0xe7,
    0xdf, 0xfe, 0x4d, 0x86, 0x29, 0xe4, 0x5d, 0x17, 0x74, 0x1f, 0xae, 0x66, 0x81, 0xda, 0x9c, 0x84};

// Packed form: octet 8*row + e/2 holds entry e of that row in its high nibble when e is even and
// in its low nibble when e is odd; build expands it.
const TPackedSbox gostDefaultSbox = {
    0xa9, 0xd6, 0xeb, 0x45, 0xf1, 0x3c, 0x70, 0x82, 0x80, 0xc4, 0x96, 0x7b, 0x23, 0x1f, 0x5e, 0xad,
    0xf6, 0x58, 0xeb, 0xa4, 0xc0, 0x37, 0x29, 0x1d, 0x38, 0xd9, 0x6b, 0xf0, 0x25, 0xca, 0x4e, 0x17,
    0xf8, 0xe9, 0x72, 0x0d, 0xc6, 0x15, 0xb4, 0x3a, 0x28, 0x97, 0x5f, 0x0b, 0xc1, 0xde, 0xa3, 0x64,
    0x38, 0xb5, 0x64, 0xea, 0x2c, 0x17, 0x9f, 0xd0, 0x12, 0x3e, 0x6d, 0xb8, 0xfa, 0xc5, 0x79, 0x04};

const TPackedSbox gostTestSbox = {
    0x4a, 0x92, 0xd8, 0x0e, 0x6b, 0x1c, 0x7f, 0x53, 0xeb, 0x4c, 0x6d, 0xfa, 0x23, 0x81, 0x07, 0x59,
    0x58, 0x1d, 0xa3, 0x42, 0xef, 0xc7, 0x60, 0x9b, 0x7d, 0xa1, 0x08, 0x9f, 0xe4, 0x6c, 0xb2, 0x53,
    0x6c, 0x71, 0x5f, 0xd8, 0x4a, 0x9e, 0x03, 0xb2, 0x4b, 0xa0, 0x72, 0x1d, 0x36, 0x85, 0x9c, 0xfe,
    0xdb, 0x41, 0x3f, 0x59, 0x0a, 0xe7, 0x68, 0x2c, 0x1f, 0xd0, 0x57, 0xa4, 0x92, 0x3e, 0x6b, 0x8c};

// ---------------------------------------------------------------------------------------------
// S-box tables, key schedules and the block transform

namespace {

inline uint32_t rotl32(uint32_t v, unsigned n)
{
    return (v << n) | (v >> (32 - n));
}

// Entry e (0..15) of row j of a packed S-box.
inline uint8_t sboxEntry(std::span<const uint8_t> sbox, unsigned row, unsigned e)
{
    // Example: row 1, entry 5 reads octet 8 + 2 = 10 and takes its low nibble.
    const uint8_t octet = sbox[8 * row + e / 2];
    return (e % 2 == 0) ? static_cast<uint8_t>(octet >> 4) : static_cast<uint8_t>(octet & 15);
}

} // namespace

void TgostSboxTables::build(std::span<const uint8_t> packedSbox)
{
    if (packedSbox.size() != 64) throw std::invalid_argument("GOST 28147-89 S-box must have 64 octets");
    std::array<uint8_t, 256>* expanded[4] = {&ExpandedSbox0, &ExpandedSbox1, &ExpandedSbox2, &ExpandedSbox3};
    for (unsigned k = 0; k < 4; ++k) {
        for (unsigned x = 0; x < 256; ++x) {
            // The low nibble of x goes through row 2k and the high nibble through row 2k+1, so one
            // lookup substitutes a whole octet.
            const uint8_t v = static_cast<uint8_t>(sboxEntry(packedSbox, 2 * k, x & 15) |
                                                   sboxEntry(packedSbox, 2 * k + 1, x >> 4) << 4);
            (*expanded[k])[x] = v;
            // The substituted octet is placed at its position in the word and then rotated. For k
            // = 3, v sits in bits 24-31, and the rotation by 11 moves it to bits 3-10.
            roundTable[k][x] = rotl32(static_cast<uint32_t>(v) << (8 * k), 11);
        }
    }
}

void TgostSboxTables::wipe()
{
    // Clears every table at once, since the struct holds only the fixed-size arrays.
    secureWipe(this, sizeof *this);
}

void gostEncryptionKeys(const uint8_t key[32], TgostRoundKeys& K)
{
    for (unsigned i = 0; i < 8; ++i) {
        const uint32_t k = gostLoad32(key + 4 * i);
        // Key word k_i fills slots i, i+8 and i+16 and also slot 31-i. For i = 0 that is slots 0,
        // 8, 16 and 31, so the last eight slots run k7..k0.
        K[i] = K[i + 8] = K[i + 16] = k;
        K[31 - i] = k;
    }
}

void gostDecryptionKeys(const uint8_t key[32], TgostRoundKeys& K)
{
    for (unsigned i = 0; i < 8; ++i) {
        const uint32_t k = gostLoad32(key + 4 * i);
        K[i] = k;
        // For i = 0, k0 fills slots 0, 15, 23 and 31, so slots 8-31 run backwards through k7..k0.
        K[15 - i] = K[23 - i] = K[31 - i] = k;
    }
}

void gostTransform(const TgostSboxTables& tables, const TgostRoundKeys& K, uint32_t& n1, uint32_t& n2)
{
    const auto& T = tables.roundTable;
    auto F = [&T](uint32_t t) { return gostRoundF(T, t); };
    // Rounds without the swap: each pair updates N2 then N1; after the 32nd round (no swap in the
    // last one) the block is (N1, N2) = (b, a).
    uint32_t a = n1;
    uint32_t b = n2;
    // Each pass does two rounds, so sixteen passes give the 32 rounds. a and b swap roles between
    // the two lines instead of being exchanged.
    for (unsigned i = 0; i < 32; i += 2) {
        b ^= F(a + K[i]);
        a ^= F(b + K[i + 1]);
    }
    // Handing back (b, a) is the same as leaving out the swap after round 31.
    n1 = b;
    n2 = a;
}

void gostTransformBlock(const TgostSboxTables& tables, const TgostRoundKeys& K, const uint8_t in[8], uint8_t out[8])
{
    // Octets 0-3 become N1 and octets 4-7 become N2, both little-endian.
    uint32_t n1 = gostLoad32(in);
    uint32_t n2 = gostLoad32(in + 4);
    gostTransform(tables, K, n1, n2);
    gostStore32(out, n1);
    gostStore32(out + 4, n2);
}

// ---------------------------------------------------------------------------------------------
// Argument checks and keys derived from a password

namespace {

void checkKey(std::span<const uint8_t> akey)
{
    if (akey.size() != 32) throw std::invalid_argument("GOST 28147-89 key must have 32 octets");
}

void checkIV(std::span<const uint8_t> iv)
{
    if (iv.size() != 8) throw std::invalid_argument("GOST 28147-89 IV must have 8 octets");
}

int normalisedMode(int amode)
{
    // Only Decrypt is kept as given; for example, amode 2 becomes Encrypt.
    return amode == gostmode::Decrypt ? gostmode::Decrypt : gostmode::Encrypt;
}

// gostPasswordKey on a hash object of the default S-box (left reset for the next message).
Tgostkey passwordKey(Tgosthash& h, std::u16string_view psw)
{
    TSecureBytes octets(psw.size());
    for (std::size_t i = 0; i < psw.size(); ++i) octets[i] = static_cast<uint8_t>(psw[i] & 0xff);
    Tgostkey d{};
    h.update(octets);
    h.update(PasswordSalt);
    // d1 = hash(octets || salt); each doFinal also resets h, so the next update starts a fresh
    // message.
    h.doFinal(d);
    h.update(d);
    // d2 = hash(d1), and the next doFinal gives key = hash(d2), each overwriting d in place.
    h.doFinal(d);
    h.update(d);
    h.doFinal(d);
    secureWipe(octets);
    return d;
}

// Key and IV of a password-derived CFB object, wiped when done.
struct PasswordMaterial {
    Tgostkey key{};
    uint8_t iv[8] = {};
    explicit PasswordMaterial(std::u16string_view psw, bool withIV)
    {
        Tgosthash h;
        // h has been reset by its last doFinal, so it can hash the key right away.
        key = passwordKey(h, psw);
        if (withIV) {
            uint8_t d[32];
            h.update(key);
            h.doFinal(d);
            // The IV is the first 8 octets of hash(key); the rest of the digest is wiped.
            std::memcpy(iv, d, 8);
            secureWipe(d, sizeof d);
        }
    }
    ~PasswordMaterial()
    {
        secureWipe(key.data(), key.size());
        secureWipe(iv, sizeof iv);
    }
    PasswordMaterial(const PasswordMaterial&) = delete;
    PasswordMaterial& operator=(const PasswordMaterial&) = delete;
};

} // namespace

Tgostkey gostPasswordKey(std::u16string_view psw)
{
    Tgosthash h;
    return passwordKey(h, psw);
}

// ---------------------------------------------------------------------------------------------
// ECB

Tgostcipher::Tgostcipher(std::span<const uint8_t> akey, int amode) : Tgostcipher(akey, amode, gostDefaultSbox) {}

Tgostcipher::Tgostcipher(std::span<const uint8_t> akey, int amode, std::span<const uint8_t> sbox)
{
    checkKey(akey);
    fmode = normalisedMode(amode);
    falgorithmname = u"GOST 28147-89 ECB";
    ftables.build(sbox);
    Tgostcipher::updateKey(akey);
}

Tgostcipher::Tgostcipher(std::u16string_view psw, int amode)
{
    fmode = normalisedMode(amode);
    falgorithmname = u"GOST 28147-89 ECB";
    ftables.build(gostDefaultSbox);
    // material wipes the derived key when the constructor ends; only the round keys stay.
    PasswordMaterial material(psw, false);
    Tgostcipher::updateKey(material.key);
}

Tgostcipher::Tgostcipher(CfbTag, std::span<const uint8_t> akey, int amode, std::span<const uint8_t> sbox)
{
    checkKey(akey);
    falgorithmname = u"GOST 28147-89 CFB";
    ftables.build(sbox);
    fmode = gostmode::Encrypt; // keyed while encrypting: CFB runs the forward transform in both directions
    Tgostcipher::updateKey(akey);
    // From here the direction only decides, in the CFB processBlock, which octets are fed back;
    // the round keys stay the encryption schedule.
    fmode = normalisedMode(amode);
}

Tgostcipher::~Tgostcipher()
{
    secureWipe(Expandedkey.data(), sizeof Expandedkey);
    secureWipe(cipherbuffer.data(), cipherbuffer.size());
    ftables.wipe();
    secureWipe(dest);
}

void Tgostcipher::updateKey(std::span<const uint8_t> akey)
{
    checkKey(akey);
    if (fmode == gostmode::Decrypt)
        gostDecryptionKeys(akey.data(), Expandedkey);
    else
        gostEncryptionKeys(akey.data(), Expandedkey);
}

void Tgostcipher::appendBlock(const uint8_t* block, std::size_t n)
{
    // The buffer wipes what it leaves behind when it grows.
    dest.insert(dest.end(), block, block + n);
    // destlen always mirrors dest.size(), and getInnerBuffer and DoFinal return it.
    destlen = static_cast<int32_t>(dest.size());
}

void Tgostcipher::clearOutput()
{
    secureWipe(dest);
    // Swapping with an empty buffer leaves dest without its old storage as well as its contents.
    TSecureBytes().swap(dest);
    destlen = 0;
    secureWipe(cipherbuffer.data(), cipherbuffer.size());
    index = 0;
}

void Tgostcipher::processBlock(uint8_t block[8])
{
    gostTransformBlock(ftables, Expandedkey, block, block);
    appendBlock(block, 8);
}

void Tgostcipher::processBlocks(const uint8_t* p, std::size_t len)
{
    while (len > 0) {
        // Fills cipherbuffer up to 8 octets at a time. With index 5 and len 10, three octets
        // complete a block and the other seven leave index at 7.
        const std::size_t n = std::min<std::size_t>(len, 8 - static_cast<std::size_t>(index));
        std::memcpy(cipherbuffer.data() + index, p, n);
        index += static_cast<int32_t>(n);
        p += n;
        len -= n;
        if (index == 8) {
            processBlock(cipherbuffer.data());
            // The copy of the input block is wiped as soon as it has been processed.
            secureWipe(cipherbuffer.data(), cipherbuffer.size());
            index = 0;
        }
    }
}

void Tgostcipher::update(std::span<const uint8_t> data, std::size_t offset, std::size_t len)
{
    // Written as a subtraction, so offset + len is never formed and cannot wrap.
    if (offset > data.size() || len > data.size() - offset) throw std::out_of_range("cipher input range outside the data");
    processBlocks(data.data() + offset, len);
}

void Tgostcipher::update(std::span<const uint8_t> data, std::size_t len)
{
    update(data, 0, len);
}

void Tgostcipher::update(const void* px, std::size_t len)
{
    processBlocks(static_cast<const uint8_t*>(px), len);
}

// The padding that ends a decrypted ECB output: its last octet p, from 1 to 8, with p octets of the
// value p; 0 when the output does not end that way. Nothing is lenient here: the key container's
// body is not padded this way (its filler is random) and is read through getInnerBuffer, never
// finished with DoFinal, so a decryption that DoFinal completes must carry the padding it adds.
namespace {
std::size_t ecbPaddingLength(std::span<const uint8_t> output)
{
    if (output.empty()) return 0;
    const std::size_t p = output.back();
    // A last octet of 0 or above 8, or longer than the output, cannot be padding.
    if (p < 1 || p > 8 || p > output.size()) return 0;
    uint8_t differs = 0;
    // Every padding octet is compared, with the differences ORed together, rather than stopping at
    // the first mismatch. For an output ending 03 03 03, p = 3.
    for (std::size_t i = output.size() - p; i < output.size(); ++i) differs |= static_cast<uint8_t>(output[i] ^ p);
    return differs == 0 ? p : 0;
}
} // namespace

std::size_t Tgostcipher::finalLength() const
{
    // Encryption always appends one more block. For 13 octets fed, dest holds 8 and DoFinal adds
    // the last 5 plus 3 octets of padding, giving 16.
    if (fmode == gostmode::Encrypt) return dest.size() + 8;
    const std::size_t p = ecbPaddingLength(dest);
    // Decrypting the 8-octet output of an empty message gives p = 8 and length 0, which DoFinal
    // returns as 0 rather than NoPlaintext.
    return p != 0 ? dest.size() - p : 0;
}

int Tgostcipher::DoFinal(std::span<uint8_t> out)
{
    const std::size_t length = finalLength();
    if (out.size() < length) throw std::length_error("cipher output buffer too small");
    int result = 0;
    if (fmode == gostmode::Encrypt) {
        // With index 0 the pad fills a whole block of eights, so the decrypting side always finds
        // padding to strip.
        const uint8_t pad = static_cast<uint8_t>(8 - index);
        std::fill(cipherbuffer.begin() + index, cipherbuffer.end(), pad);
        index = 8;
        processBlock(cipherbuffer.data());
        std::memcpy(out.data(), dest.data(), dest.size());
        result = destlen;
    } else if (ecbPaddingLength(dest) == 0) {
        // Nothing decrypted, or no valid padding at its end: no plaintext to give.
        result = gostresult::NoPlaintext;
    } else {
        if (length != 0) std::memcpy(out.data(), dest.data(), length);
        result = static_cast<int>(length);
    }
    // In decryption, octets short of a whole block are still in cipherbuffer here; the reset drops
    // them unused.
    reset();
    return result;
}

std::vector<uint8_t> Tgostcipher::DoFinal()
{
    std::vector<uint8_t> out(finalLength());
    const int n = DoFinal(std::span<uint8_t>(out));
    // NoPlaintext turns into an empty vector.
    out.resize(n == gostresult::NoPlaintext ? 0 : static_cast<std::size_t>(n));
    return out;
}

void Tgostcipher::reset()
{
    clearOutput();
}

int Tgostcipher::getInnerBuffer(std::span<uint8_t> data) const
{
    if (data.size() < dest.size()) throw std::length_error("buffer too small for the cipher output");
    if (!dest.empty()) std::memcpy(data.data(), dest.data(), dest.size());
    // Returns the octets produced by whole blocks so far, without the octets waiting in
    // cipherbuffer.
    return destlen;
}

std::vector<uint8_t> Tgostcipher::getInnerBuffer() const
{
    return {dest.begin(), dest.end()};
}

// ---------------------------------------------------------------------------------------------
// CFB

TgostcipherCFB::TgostcipherCFB(std::span<const uint8_t> akey, int amode, std::span<const uint8_t> anIV)
    : TgostcipherCFB(akey, amode, anIV, gostDefaultSbox)
{
}

TgostcipherCFB::TgostcipherCFB(std::span<const uint8_t> akey, int amode, std::span<const uint8_t> anIV,
                               std::span<const uint8_t> sbox)
    : Tgostcipher(CfbTag{}, akey, amode, sbox)
{
    checkIV(anIV);
    std::copy(anIV.begin(), anIV.end(), IVsave.begin());
    // The first gamma depends on the key schedule, so it is computed only after the base has built
    // it.
    startGamma();
}

TgostcipherCFB::TgostcipherCFB(std::u16string_view psw, int amode)
    : Tgostcipher(CfbTag{}, Tgostkey{}, amode, gostDefaultSbox)
{
    PasswordMaterial material(psw, true);
    // The derived key's encryption schedule replaces the base's before startGamma, since the gamma
    // is IVsave encrypted under Expandedkey.
    gostEncryptionKeys(material.key.data(), Expandedkey);
    std::memcpy(IVsave.data(), material.iv, 8);
    startGamma();
}

TgostcipherCFB::~TgostcipherCFB()
{
    secureWipe(IVector.data(), IVector.size());
    secureWipe(IVsave.data(), IVsave.size());
}

void TgostcipherCFB::startGamma()
{
    // The gamma for the first block is E(IVsave), recomputed on every reset.
    gostTransformBlock(ftables, Expandedkey, IVsave.data(), IVector.data());
}

void TgostcipherCFB::updateKey(std::span<const uint8_t> akey)
{
    checkKey(akey);
    gostEncryptionKeys(akey.data(), Expandedkey);
}

void TgostcipherCFB::updateCBCKey(std::span<const uint8_t> akey, std::span<const uint8_t> anIV)
{
    checkKey(akey);
    checkIV(anIV);
    gostEncryptionKeys(akey.data(), Expandedkey);
    // The gamma is not recomputed here; the new IV only takes effect at the next reset.
    std::copy(anIV.begin(), anIV.end(), IVsave.begin());
}

void TgostcipherCFB::processBlock(uint8_t block[8])
{
    uint8_t C[8];
    uint8_t out[8];
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<uint8_t>(block[i] ^ IVector[i]);
        // The next gamma is made from the ciphertext. When encrypting that is the output, and when
        // decrypting it is the input block, so both directions use the forward transform.
        C[i] = fmode == gostmode::Encrypt ? out[i] : block[i];
    }
    // Each new gamma replaces IVector, so every block depends on all the blocks before it.
    gostTransformBlock(ftables, Expandedkey, C, IVector.data());
    appendBlock(out, 8);
    secureWipe(out, sizeof out);
}

std::size_t TgostcipherCFB::finalLength() const
{
    // CFB has no padding, so the output has exactly as many octets as the input.
    return dest.size() + static_cast<std::size_t>(index);
}

int TgostcipherCFB::DoFinal(std::span<uint8_t> out)
{
    const std::size_t length = finalLength();
    if (out.size() < length) throw std::length_error("cipher output buffer too small");
    if (index > 0) {
        uint8_t tail[8];
        // The last partial block only needs the current gamma; no further gamma is computed
        // because the message ends here.
        for (int i = 0; i < index; ++i) tail[i] = static_cast<uint8_t>(cipherbuffer[i] ^ IVector[i]);
        appendBlock(tail, static_cast<std::size_t>(index));
        secureWipe(tail, sizeof tail);
    }
    if (!dest.empty()) std::memcpy(out.data(), dest.data(), dest.size());
    const int result = destlen;
    reset();
    return result;
}

void TgostcipherCFB::reset()
{
    clearOutput();
    // Restarting from IVsave lets the next message be processed with the same key and IV.
    startGamma();
}
