// PBKDF2 with HMAC-GOST 34.311. Two layouts, told apart by their first columns:
//   password_utf16be_hex password_bytes_hex salt_hex iterations dklen key_hex  (default S-box;
//     password_bytes must be the low octets of the UTF-16 units)
//   sbox_packed_hex password_bytes_hex salt_hex iterations dklen key_hex        (hash under that S-box)
// With the first layout the key is derived both from the text password and from its bytes.
#include "kat/kat.h"
#include "pkcs/pkcs8v3.h"

namespace {

bool lowBytesOf(const std::vector<uint8_t>& utf16be, const std::vector<uint8_t>& bytes, std::u16string& text)
{
    if (utf16be.size() % 2 != 0 || utf16be.size() / 2 != bytes.size()) return false;
    text.clear();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (utf16be[2 * i + 1] != bytes[i]) return false;
        text.push_back(static_cast<char16_t>((utf16be[2 * i] << 8) | utf16be[2 * i + 1]));
    }
    return true;
}

bool handler(const std::vector<std::string>& cols, std::string& why)
{
    if (cols.size() != 6) {
        why = "expected 6 columns";
        return false;
    }
    const std::vector<uint8_t> first = katHex(cols[0]);
    const std::vector<uint8_t> password = katHex(cols[1]);
    const std::vector<uint8_t> salt = katHex(cols[2]);
    const int iterations = std::stoi(cols[3]);
    const int dklen = std::stoi(cols[4]);
    const std::vector<uint8_t> expected = katHex(cols[5]);
    if (static_cast<int>(expected.size()) != dklen) {
        why = "dklen column disagrees with the key";
        return false;
    }

    Pbkdfua kdf(iterations, salt, dklen);
    std::u16string text;
    const bool textLayout = lowBytesOf(first, password, text);
    if (!textLayout) {
        if (first.size() != 64) {
            why = "first column is neither a UTF-16 password matching the bytes nor a 64-octet S-box";
            return false;
        }
        kdf.setHashSbox(first);
    }

    std::vector<uint8_t> key;
    kdf.derivekeydata(std::span<const uint8_t>(password), key);
    if (key != expected) {
        why = "from password bytes: " + katMismatch(expected, key);
        return false;
    }
    if (textLayout) {
        kdf.derivekeydata(text, key);
        if (key != expected) {
            why = "from password text: " + katMismatch(expected, key);
            return false;
        }
    }
    return true;
}

KatRegistration reg("pbkdf2-hmac-gost34311", handler);

} // namespace
