// RSA signatures: a SubjectPublicKeyInfo and a signature from the input ([2-octet big-endian key
// length][key][signature]). The constructor may only refuse with Rsaexception; a key that loads
// gives back n and e, which re-encoded load again to the same values; verify answers one of its
// codes.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "asn1/dercodecunitv3.h"
#include "pubkey/rsasignaturev3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const std::size_t keyLength = std::min<std::size_t>(size - 2, static_cast<std::size_t>(data[0]) << 8 | data[1]);
    const std::span<const uint8_t> key(data + 2, keyLength);
    const std::span<const uint8_t> sig(data + 2 + keyLength, size - 2 - keyLength);
    try {
        Trsasignaturesha256 v(key);
        const auto n = v.getModule();
        const auto e = v.getEncryptionExp();
        if (n->isZero() || !n->isOdd() || e->isZero()) abort();

        std::vector<uint8_t> ints;
        int written = 0;
        encodeBigInteger(*n, ints, 0, written);
        const std::size_t nl = static_cast<std::size_t>(written);
        encodeBigInteger(*e, ints, nl, written);
        ints.resize(nl + static_cast<std::size_t>(written));
        std::vector<uint8_t> bits = {0x00};
        const std::vector<uint8_t> rsaKey = derElement(dertag::Sequence, ints);
        bits.insert(bits.end(), rsaKey.begin(), rsaKey.end());
        std::vector<uint8_t> spki = {0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00};
        appendElement(spki, dertag::BitString, bits);
        const std::vector<uint8_t> info = derElement(dertag::Sequence, spki);
        Trsasignaturesha256 again(info);
        if (*again.getModule() != *n || *again.getEncryptionExp() != *e) abort();

        static const uint8_t msg[] = "fuzz message";
        v.update(msg, sizeof msg - 1);
        const int rc = v.verify(sig);
        if (rc < -2 || rc > 1) abort();
    } catch (const Rsaexception&) {
    }
    return 0;
}
