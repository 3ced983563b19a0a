// ECDSA over binary curves: a SubjectPublicKeyInfo and a signature from the input
// ([2-octet big-endian key length][key][signature]). The constructor may only refuse with its own
// exception; a key that loads lies on its curve, re-reads the same from its uncompressed form, and
// verify answers one of its codes. The curve classification answers -1, 0 or 1.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "pubkey/ecdsabinv3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const std::size_t keyLength = std::min<std::size_t>(size - 2, static_cast<std::size_t>(data[0]) << 8 | data[1]);
    const std::span<const uint8_t> key(data + 2, keyLength);
    const std::span<const uint8_t> sig(data + 2 + keyLength, size - 2 - keyLength);

    const int kind = ecdsaCurveKind(key);
    if (kind < -1 || kind > 1) abort();
    try {
        TECDSAsignature v(key);
        const TECurvebin ec = v.getCurve();
        const TECpointbin Q = v.getPublickey();
        if (ecIsInfinity(ec, Q) || !binaryIsOnCurve(ec, Q) || !binaryIsOnCurve(ec, ec.BasePoint)) abort();
        std::vector<uint8_t> octets = {0x04};
        for (const TGF2element* c : {&Q.x, &Q.y}) {
            const std::vector<uint8_t> e = gfToOctets(ec.ecgf, *c);
            octets.insert(octets.end(), e.begin() + (e[1] == 0x81 ? 3 : e[1] == 0x82 ? 4 : 2), e.end());
        }
        TECpointbin again;
        if (decodeBinaryPoint(ec, octets, again) != 0 || !(again == Q)) abort();
        static const uint8_t msg[] = "fuzz message";
        v.update(msg, sizeof msg - 1);
        const int rc = v.verify(sig);
        if (rc != 0 && rc != 1 && rc != -1) abort();
    } catch (const ecdsabinexception&) {
    }
    return 0;
}
