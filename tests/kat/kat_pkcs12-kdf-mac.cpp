// PKCS#12 MAC key derivation (ID 3) over GOST 34.311-95.
// Columns: password_utf16be_hex password_pkcs12_form_hex salt_hex iterations mac_key_hex.
#include "kat/kat.h"
#include "pkcs/pkcs8v3.h"

namespace {

bool handler(const std::vector<std::string>& cols, std::string& why)
{
    if (cols.size() != 5) {
        why = "expected 5 columns";
        return false;
    }
    const std::vector<uint8_t> utf16be = katHex(cols[0]);
    const std::vector<uint8_t> form = katHex(cols[1]);
    const std::vector<uint8_t> salt = katHex(cols[2]);
    const int iterations = std::stoi(cols[3]);
    const std::vector<uint8_t> expected = katHex(cols[4]);

    // The form column must be the UTF-16BE password plus a two-octet zero terminator. For example,
    // 0041 must appear as 00410000, and an empty password as 0000.
    std::vector<uint8_t> withTerminator(utf16be);
    withTerminator.push_back(0);
    withTerminator.push_back(0);
    if (withTerminator != form) {
        why = "password form column is not UTF-16BE plus two zero octets";
        return false;
    }
    // The MAC key is 32 octets, the GOST 34.311-95 digest length.
    Pbkdfua kdf(iterations, salt, 32);
    std::vector<uint8_t> key;
    // The terminated form, not the bare UTF-16, goes into the derivation.
    kdf.derivemackey(form, key);
    if (key != expected) {
        why = katMismatch(expected, key);
        return false;
    }
    return true;
}

KatRegistration reg("pkcs12-kdf-mac", handler);

} // namespace
