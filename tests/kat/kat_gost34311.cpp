// GOST 34.311-95 digests. Columns: sbox message_length message_hex digest_hex, where sbox is
// "default", "test" or a packed 64-octet S-box in hexadecimal (the peer-computed file).
// Every vector is checked in one piece, octet by octet, in random splits, through hash() and
// after a reset that discards an unfinished message.
#include <random>

#include "kat/kat.h"
#include "symmetric/Gosthashv3.h"

namespace {

bool sboxOf(const std::string& column, std::vector<uint8_t>& sbox, std::string& why)
{
    if (column == "default") sbox.assign(gostDefaultSbox.begin(), gostDefaultSbox.end());
    else if (column == "test") sbox.assign(gostTestSbox.begin(), gostTestSbox.end());
    else sbox = katHex(column);
    if (sbox.size() != 64) {
        why = "S-box column is neither a name nor 64 octets: " + column;
        return false;
    }
    return true;
}

bool check(const std::string& how, const std::vector<uint8_t>& expected, const std::vector<uint8_t>& got,
           std::string& why)
{
    if (expected == got) return true;
    why = how + ": " + katMismatch(expected, got);
    return false;
}

bool handler(const std::vector<std::string>& cols, std::string& why)
{
    if (cols.size() != 4) {
        why = "expected 4 columns";
        return false;
    }
    std::vector<uint8_t> sbox;
    if (!sboxOf(cols[0], sbox, why)) return false;
    const std::size_t length = std::stoul(cols[1]);
    const std::vector<uint8_t> msg = katHex(cols[2]);
    const std::vector<uint8_t> expected = katHex(cols[3]);
    if (msg.size() != length) {
        why = "message length column disagrees with the message";
        return false;
    }

    Tgosthash h(sbox);
    h.update(msg);
    if (!check("one piece", expected, h.doFinal(), why)) return false;

    // The same object again: doFinal left it ready for the next message.
    for (uint8_t b : msg) h.update(&b, 1);
    if (!check("octet by octet", expected, h.doFinal(), why)) return false;

    std::mt19937 rng(static_cast<unsigned>(length * 7919 + expected[0]));
    for (int round = 0; round < 4; ++round) {
        std::size_t pos = 0;
        while (pos < msg.size()) {
            std::uniform_int_distribution<std::size_t> pick(0, std::min<std::size_t>(msg.size() - pos, 97));
            const std::size_t n = pick(rng);
            switch (n % 3) {
            case 0: h.update(msg, pos, n); break;
            case 1: h.update(std::span<const uint8_t>(msg).subspan(pos), n); break;
            default: h.update(msg.data() + pos, n); break;
            }
            pos += n;
        }
        if (!check("random split", expected, h.doFinal(), why)) return false;
    }

    h.update(expected);
    h.reset();
    h.update(msg);
    if (!check("after reset", expected, h.doFinal(), why)) return false;

    std::vector<uint8_t> digest(32);
    h.hash(digest, msg, msg.size());
    return check("hash()", expected, digest, why);
}

KatRegistration reg("gost34311", handler);

} // namespace
