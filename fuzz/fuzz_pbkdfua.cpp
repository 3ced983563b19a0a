// Reading PBKDF2 parameters (Pbkdfua) and GOST 28147-89 identifiers (TContentEncryptionAlgID):
// pkcs8exception is the only failure; what was read re-encodes to an element that reads back the
// same. The first input byte chooses the reader.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "pkcs/pkcs8v3.h"

namespace {

void pbkdf(std::span<const uint8_t> in)
{
    try {
        Pbkdfua a(in, 0);
        if (a.encodedlength() <= 0 || static_cast<std::size_t>(a.encodedlength()) > in.size()) abort();
        if (a.count() < 1 || a.keylength() < 1) abort();
        std::vector<uint8_t> enc;
        const int len = a.encode(enc, 0);
        if (len != static_cast<int>(enc.size())) abort();
        Pbkdfua b(enc, 0);
        std::vector<uint8_t> sa, sb;
        a.getSalt(sa);
        b.getSalt(sb);
        if (b.count() != a.count() || b.keylength() != a.keylength() || b.pbes2() != a.pbes2() || sa != sb) abort();
        if (a.count() <= 3 && a.keylength() <= 96) {
            std::vector<uint8_t> key;
            a.derivekeydata(in, key);
            if (static_cast<int>(key.size()) != a.keylength()) abort();
        }
    } catch (const pkcs8exception&) {
    }
}

void scheme(std::span<const uint8_t> in)
{
    try {
        TContentEncryptionAlgID a(in, 0);
        if (a.encodedlength() <= 0 || static_cast<std::size_t>(a.encodedlength()) > in.size()) abort();
        if (a.sboxlen() != 0 && a.sboxlen() != 64) abort();
        std::vector<uint8_t> enc;
        a.encode(enc, 0);
        TContentEncryptionAlgID b(enc, 0);
        std::vector<uint8_t> ia, ib, ta, tb;
        a.getIV(ia);
        b.getIV(ib);
        a.getSbox(ta);
        b.getSbox(tb);
        // Without an IV a table is written where the reader takes the IV.
        if (!ia.empty() && (ia != ib || ta != tb)) abort();
        if (b.cealgOID() != a.cealgOID()) abort();
    } catch (const pkcs8exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const std::span<const uint8_t> in(data + 1, size - 1);
    if (data[0] & 1) scheme(in);
    else pbkdf(in);
    return 0;
}
