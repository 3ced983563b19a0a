// Key of the key container: H = hash(password octets), then 9999 times H = hash(H), default S-box.
// Columns: password_utf16be_hex password_bytes_hex key_hex. The password octets are the low 8 bits
// of each UTF-16 unit; the second column is checked against that rule.
#include "kat/kat.h"
#include "symmetric/Gosthashv3.h"

namespace {

bool handler(const std::vector<std::string>& cols, std::string& why)
{
    if (cols.size() != 3) {
        why = "expected 3 columns";
        return false;
    }
    const std::vector<uint8_t> utf16be = katHex(cols[0]);
    const std::vector<uint8_t> bytes = katHex(cols[1]);
    const std::vector<uint8_t> expected = katHex(cols[2]);
    if (utf16be.size() % 2 != 0) {
        why = "odd UTF-16 length";
        return false;
    }
    std::vector<uint8_t> low;
    for (std::size_t i = 0; i < utf16be.size(); i += 2) low.push_back(utf16be[i + 1]);
    if (low != bytes) {
        why = "password octets: " + katMismatch(bytes, low);
        return false;
    }

    Tgosthash h;
    h.update(bytes);
    std::vector<uint8_t> H = h.doFinal();
    for (int i = 1; i < 10000; ++i) {
        h.update(H);
        h.doFinal(H);
    }
    if (H == expected) return true;
    why = katMismatch(expected, H);
    return false;
}

KatRegistration reg("password-hash", handler);

} // namespace
