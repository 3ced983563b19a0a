// HMAC with GOST 34.311-95 (default S-box, block 32). Columns: key_hex data_hex mac_hex.
// Each vector is computed twice with one object (the hash is reused between MACs) and once with a
// copy of it.
#include "kat/kat.h"
#include "pkcs/pkcs8v3.h"

namespace {

bool handler(const std::vector<std::string>& cols, std::string& why)
{
    if (cols.size() != 3) {
        why = "expected 3 columns";
        return false;
    }
    const std::vector<uint8_t> key = katHex(cols[0]);
    const std::vector<uint8_t> data = katHex(cols[1]);
    const std::vector<uint8_t> expected = katHex(cols[2]);
    Pbkdfua kdf;
    for (int round = 0; round < 2; ++round) {
        std::vector<uint8_t> mac;
        kdf.hmac_gost(key, data, mac);
        if (mac != expected) {
            why = (round == 0 ? "first MAC: " : "second MAC with the same object: ") + katMismatch(expected, mac);
            return false;
        }
    }
    Pbkdfua copy(kdf);
    std::vector<uint8_t> mac;
    copy.hmac_gost(key, data, mac);
    if (mac != expected) {
        why = "copied object: " + katMismatch(expected, mac);
        return false;
    }
    return true;
}

KatRegistration reg("hmac-gost34311", handler);

} // namespace
