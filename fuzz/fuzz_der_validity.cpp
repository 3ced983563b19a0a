// decodeValidity: only its codes (7, or the or of two time results); a decoded validity
// re-encodes and reads back to the same values.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <span>
#include <vector>

#include "asn1/dercodecunitv3.h"
#include "platform/zebtime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool zoneSet = [] {
        setenv("TZ", "UTC", 1);
        tzset();
        return true;
    }();
    (void)zoneSet;
    const std::span<const uint8_t> in(data, size);
    Tvalidity v;
    const int r = decodeValidity(in, 0, v);
    if (r != 0 && r != 5 && r != 6 && r != 7) abort();
    if (r == 0) {
        std::vector<uint8_t> out;
        int written = 0;
        encodeValidity(v, out, 0, written);
        Tvalidity back;
        if (written < 32 || decodeValidity(out, 0, back) != 0
            || zebtime::toUnixMillis(back.notBefore) != zebtime::toUnixMillis(v.notBefore)
            || zebtime::toUnixMillis(back.notAfter) != zebtime::toUnixMillis(v.notAfter))
            abort();
    }
    return 0;
}
