// ECDSA over prime curves and GOST R 34.10-2001: a SubjectPublicKeyInfo and a signature from the
// input ([2-octet big-endian key length][key][signature]). The constructors may only refuse with
// their own exception; a key that loads lies on its curve and re-reads the same from its
// uncompressed form; verify answers one of its codes.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "pubkey/primeellipticav3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const std::size_t keyLength = std::min<std::size_t>(size - 2, static_cast<std::size_t>(data[0]) << 8 | data[1]);
    const std::span<const uint8_t> key(data + 2, keyLength);
    const std::span<const uint8_t> sig(data + 2 + keyLength, size - 2 - keyLength);
    static const uint8_t msg[] = "fuzz message";
    try {
        TECDSAPrimesignature v(key);
        const TGostcurve ec = v.getCurve();
        const Tgostpoint Q = v.getPublickey();
        if (Q.Z.isZero() || !primeIsOnCurve(ec, Q) || !primeIsOnCurve(ec, ec.bp)) abort();
        const std::size_t len = static_cast<std::size_t>(ec.pfield.byteLength());
        std::vector<uint8_t> octets = {0x04};
        for (const TBigInt* c : {&Q.X, &Q.Y}) {
            const std::vector<uint8_t> e = c->toBigEndian(len);
            octets.insert(octets.end(), e.begin(), e.end());
        }
        Tgostpoint again;
        if (decodePrimePoint(ec, octets, again) != 0 || again.X != Q.X || again.Y != Q.Y) abort();
        v.update(msg, sizeof msg - 1);
        const int rc = v.verify(sig);
        if (rc < -2 || rc > 1) abort();
    } catch (const primeecdsaexception&) {
    }
    try {
        TGost2001Signature g(key);
        g.update(msg, sizeof msg - 1);
        const int rc = g.verify(sig);
        if (rc < -1 || rc > 1) abort();
    } catch (const primeecdsaexception&) {
    }
    return 0;
}
