// DSA and GOST 34.310-95: a SubjectPublicKeyInfo and a signature from the input ([2-octet
// big-endian key length][key][signature]). The constructors may only refuse with their own
// exceptions; a key that loads has usable group parameters and 1 < y < p; verify answers 0, 1 or -1.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "pubkey/dsasignaturev3.h"
#include "pubkey/gost34310v3.h"

namespace {

template <class T>
void checkKey(const T& v)
{
    const TGaloisfield gf = v.getGF();
    const auto y = v.getPK();
    if (gf.GFbase.compare(3) <= 0 || !gf.GFbase.isOdd() || gf.Gforder.compare(2) < 0 ||
        gf.Gforder.compare(gf.GFbase) >= 0 || gf.Alpha.compare(1) <= 0 || gf.Alpha.compare(gf.GFbase) >= 0)
        abort();
    if (y->compare(1) <= 0 || y->compare(gf.GFbase) >= 0) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const std::size_t keyLength = std::min<std::size_t>(size - 2, static_cast<std::size_t>(data[0]) << 8 | data[1]);
    const std::span<const uint8_t> key(data + 2, keyLength);
    const std::span<const uint8_t> sig(data + 2 + keyLength, size - 2 - keyLength);
    static const uint8_t msg[] = "fuzz message";
    try {
        Tdsasignature v(key);
        checkKey(v);
        v.update(msg, sizeof msg - 1);
        const int rc = v.verify(sig);
        if (rc < -1 || rc > 1) abort();
    } catch (const dsaexception&) {
    }
    try {
        Tgost34310signature g(key);
        checkKey(g);
        g.update(msg, sizeof msg - 1);
        const int rc = g.verify(sig);
        if (rc < -1 || rc > 1) abort();
    } catch (const gost34310exception&) {
    }
    return 0;
}
