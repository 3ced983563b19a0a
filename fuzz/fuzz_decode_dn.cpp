// Name reader: result 0 or 7 only; a name that was read is written and read back.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "x509/distinguishednameunitv3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TDistinguishedName dn;
    const int r = decodeDN(std::span<const uint8_t>(data, size), dn);
    if (r == 7) return 0;
    if (r != 0) std::abort();
    (void)dnToString(dn);
    const auto encoded = encodeDN(dn);
    TDistinguishedName back;
    if (decodeDN(encoded, back) != dnresult::Ok) std::abort();
    // The writer stops at the first position it cannot write: never more attributes than were read.
    if (back.fldSeq[23] > dn.fldSeq[23]) std::abort();
    if (back.unknown != 0) std::abort();
    // What the writer wrote it writes again unchanged.
    if (encodeDN(back) != encoded) std::abort();
    return 0;
}
