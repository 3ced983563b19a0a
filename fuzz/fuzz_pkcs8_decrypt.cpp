// Tpkcs8encryption::decrypt on arbitrary EncryptedPrivateKeyInfo bytes, and the DSTU key form
// conversions on arbitrary PrivateKeyInfo bytes. decrypt answers 0, -1 or -2 or raises the
// work-limit pkcs8exception; a conversion 0 or
// -1; a key once in the working form converts to the stored form and back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "asn1/dercodecunitv3.h"
#include "pkcs/pkcs8v3.h"

namespace {

// Iteration count the input asks for, or 0 when its parameters do not read (decrypt refuses
// those anyway). Large counts are skipped: they only cost time.
int iterationsOf(std::span<const uint8_t> in)
{
    DerHeader h;
    std::span<const uint8_t> outer, alg, oid, params;
    if (readElement(in, 0, h, outer) != 0 || readElement(outer, 0, h, alg) != 0) return 0;
    if (readElement(alg, 0, h, oid) != 0) return 0;
    if (readElement(alg, static_cast<std::size_t>(h.headerLength) + oid.size(), h, params) != 0) return 0;
    try {
        return Pbkdfua(params, 0).count();
    } catch (const pkcs8exception&) {
        return 0;
    }
}

void conversions(std::span<const uint8_t> in)
{
    std::vector<uint8_t> working, stored, again;
    const int w = dstuKeyToWorkingForm(in, working);
    const int s = dstuKeyToStoredForm(in, stored);
    if ((w != 0 && w != -1) || (s != 0 && s != -1)) abort();
    if (w == 0 && dstuKeyToStoredForm(working, stored) == 0) {
        if (dstuKeyToWorkingForm(stored, again) != 0 || again != working) abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> in(data, size);
    conversions(in);
    if (iterationsOf(in) > 16) return 0;
    for (int mode : {0, 1}) {
        Tpkcs8encryption dec;
        dec.setCZOmode(mode);
        std::vector<uint8_t> out;
        int len = -7;
        int rc = 0;
        try {
            rc = dec.decrypt(u"password", in, len, out);
        } catch (const pkcs8exception& e) {
            if (!e.workLimit()) abort(); // the only exception: parameters above the work limits
            continue;
        }
        if (rc != 0 && rc != -1 && rc != -2) abort();
        if (rc != 0 && (len != 0 || !out.empty())) abort();
        if (rc == 0 && len != static_cast<int>(out.size())) abort();
    }
    return 0;
}
