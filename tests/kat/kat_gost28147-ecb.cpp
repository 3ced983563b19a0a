// GOST 28147-89 ECB with the padding of DoFinal. Columns: sbox key_hex plaintext_hex ciphertext_hex.
// Encryption is checked in one piece and in random splits; decryption of the ciphertext must give
// the plaintext back (DoFinal strips the padding) and getInnerBuffer the padded plaintext.
#include <random>

#include "kat/kat.h"
#include "symmetric/gost28147v3.h"

namespace {

// This is the same random-split driver as for the CFB vectors: chunks of 0 to 19 octets, the
// update overload chosen by parity, then DoFinal.
std::vector<uint8_t> runSplit(Tgostcipher& c, const std::vector<uint8_t>& in, std::mt19937& rng)
{
    std::size_t pos = 0;
    while (pos < in.size()) {
        std::uniform_int_distribution<std::size_t> pick(0, std::min<std::size_t>(in.size() - pos, 19));
        const std::size_t n = pick(rng);
        if (n % 2 == 0) c.update(in, pos, n);
        else c.update(in.data() + pos, n);
        pos += n;
    }
    return c.DoFinal();
}

bool handler(const std::vector<std::string>& cols, std::string& why)
{
    if (cols.size() != 4) {
        why = "expected 4 columns";
        return false;
    }
    std::vector<uint8_t> sbox;
    if (cols[0] == "default") sbox.assign(gostDefaultSbox.begin(), gostDefaultSbox.end());
    else if (cols[0] == "test") sbox.assign(gostTestSbox.begin(), gostTestSbox.end());
    else sbox = katHex(cols[0]);
    const std::vector<uint8_t> key = katHex(cols[1]);
    const std::vector<uint8_t> pt = katHex(cols[2]);
    const std::vector<uint8_t> ct = katHex(cols[3]);

    // Direction 0 encrypts, and ECB takes no IV.
    Tgostcipher enc(key, 0, sbox);
    enc.update(pt);
    std::vector<uint8_t> got = enc.DoFinal();
    if (got != ct) {
        why = "encrypt: " + katMismatch(ct, got);
        return false;
    }
    // The seed depends on the vector and needs a non-empty ciphertext. One generator serves both
    // the encryption and the decryption splits, so their chunkings differ.
    std::mt19937 rng(static_cast<unsigned>(pt.size() * 31 + ct[0]));
    // The encryption splits run three times on enc after its one-piece DoFinal.
    for (int round = 0; round < 3; ++round) {
        got = runSplit(enc, pt, rng);
        if (got != ct) {
            why = "encrypt in splits: " + katMismatch(ct, got);
            return false;
        }
    }

    Tgostcipher dec(key, 1, sbox);
    dec.update(ct);
    std::vector<uint8_t> padded = pt;
    // The padding is n octets each worth n, with n = 8 - len % 8. A 13-octet plaintext gets three
    // 03s, and a 16-octet one gets a whole block of eight 08s.
    const uint8_t pad = static_cast<uint8_t>(8 - pt.size() % 8);
    padded.insert(padded.end(), pad, pad);
    // Read before DoFinal, the inner buffer still holds the padding that DoFinal then strips.
    got = dec.getInnerBuffer();
    if (got != padded) {
        why = "decrypt, inner buffer: " + katMismatch(padded, got);
        return false;
    }
    got = dec.DoFinal();
    if (got != pt) {
        why = "decrypt: " + katMismatch(pt, got);
        return false;
    }
    // dec is reused after its DoFinal, which must have reset it.
    got = runSplit(dec, ct, rng);
    if (got != pt) {
        why = "decrypt in splits: " + katMismatch(pt, got);
        return false;
    }
    return true;
}

KatRegistration reg("gost28147-ecb", handler);

} // namespace
