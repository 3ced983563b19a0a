// decodeUTCTime / decodeGeneralizedTime: only their own codes; what decodes re-encodes to the
// same characters (the zone is fixed to UTC so that local and UTC readings coincide).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <span>
#include <vector>

#include "asn1/dercodecunitv3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool zoneSet = [] {
        setenv("TZ", "UTC", 1);
        tzset();
        return true;
    }();
    (void)zoneSet;
    const std::span<const uint8_t> in(data, size);
    DerHeader h;
    std::span<const uint8_t> chars;
    readElement(in, 0, h, chars);
    double v = -1;
    const int r = decodeUTCTime(in, 0, v);
    if (r != 0 && r != 5 && r != 6) abort();
    if (r != 0 && v != -1) abort();
    if (r == 0) {
        std::vector<uint8_t> out;
        int written = 0;
        encodeUTCTime(v, out, 0, written);
        if (written != 15 || chars.size() < 12 || !std::equal(out.begin() + 2, out.begin() + 14, chars.begin())) abort();
    }
    double g = -1;
    const int rg = decodeGeneralizedTime(in, 0, g);
    if (rg != 0 && rg != 5 && rg != 6) abort();
    if (rg == 0) {
        std::vector<uint8_t> out;
        int written = 0;
        encodeGeneralizedTime(g, out, 0, written);
        if (written != 17 || chars.size() < 14 || !std::equal(out.begin() + 2, out.begin() + 16, chars.begin())) abort();
    }
    return 0;
}
