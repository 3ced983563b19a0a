// GOST 28147-89 64-bit CFB. Columns: sbox key_hex iv_hex plaintext_hex ciphertext_hex.
// Both directions, in one piece and in random splits; the same object serves several messages.
#include <random>

#include "kat/kat.h"
#include "symmetric/gost28147v3.h"

namespace {

// Feeds in to c in random chunks of 0 to 19 octets and returns DoFinal. Each chunk uses the offset
// overload of update if its length is even and the pointer overload if odd. A 10-octet input might
// go as 7, 0, 3, so empty updates are exercised too.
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
    if (cols.size() != 5) {
        why = "expected 5 columns";
        return false;
    }
    std::vector<uint8_t> sbox;
    // The column names a built-in S-box or gives one in hex.
    if (cols[0] == "default") sbox.assign(gostDefaultSbox.begin(), gostDefaultSbox.end());
    else if (cols[0] == "test") sbox.assign(gostTestSbox.begin(), gostTestSbox.end());
    else sbox = katHex(cols[0]);
    const std::vector<uint8_t> key = katHex(cols[1]);
    const std::vector<uint8_t> iv = katHex(cols[2]);
    const std::vector<uint8_t> pt = katHex(cols[3]);
    const std::vector<uint8_t> ct = katHex(cols[4]);

    // The seed comes from the vector, so each row's splits repeat from run to run. Reading ct[0]
    // needs a non-empty ciphertext.
    std::mt19937 rng(static_cast<unsigned>(pt.size() * 131 + ct[0]));
    for (int mode = 0; mode < 2; ++mode) {
        // Mode 0 encrypts pt and must give ct. Mode 1 decrypts ct back to pt, and mode is passed
        // as the cipher's direction.
        const std::vector<uint8_t>& in = mode == 0 ? pt : ct;
        const std::vector<uint8_t>& out = mode == 0 ? ct : pt;
        const char* what = mode == 0 ? "encrypt" : "decrypt";
        TgostcipherCFB c(key, mode, iv, sbox);
        c.update(in);
        std::vector<uint8_t> got = c.DoFinal();
        if (got != out) {
            why = std::string(what) + ": " + katMismatch(out, got);
            return false;
        }
        // The same object runs three more times after DoFinal, so DoFinal must leave it restarted
        // from iv.
        for (int round = 0; round < 3; ++round) {
            got = runSplit(c, in, rng);
            if (got != out) {
                why = std::string(what) + " in splits: " + katMismatch(out, got);
                return false;
            }
        }
    }
    return true;
}

KatRegistration reg("gost28147-cfb", handler);

} // namespace
