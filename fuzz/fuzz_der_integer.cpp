// decodeInteger / decodeBigInteger: only their own codes; what decodes re-encodes to the same value.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "asn1/dercodecunitv3.h"

static void check(std::span<const uint8_t> in, std::size_t pos)
{
    uint32_t v = 0;
    const int r = decodeInteger(in, pos, v);
    if (r != 0 && r != 7) abort();
    // Only values that fit int32_t are re-encoded, since encodeInteger takes a signed 32-bit
    // value. The smallest output, a tag, a length and one content octet, is 3 octets.
    if (r == 0 && v <= 0x7FFFFFFFu) {
        std::vector<uint8_t> out;
        int written = 0;
        encodeInteger(static_cast<int32_t>(v), out, 0, written);
        uint32_t back = 0;
        if (written < 3 || written > 7 || decodeInteger(out, 0, back) != 0 || back != v) abort();
    }
    TBigInt x;
    const int rb = decodeBigInteger(in, pos, x);
    if (rb != 0 && rb != -1) abort();
    if (rb == -1 && !x.isZero()) abort();  // untouched on failure
    if (rb == 0) {
        // A sentinel octet at index 0 makes the encoder write at offset 1. The size check then
        // proves it appended exactly the written octets.
        std::vector<uint8_t> out = {0xAA};
        int written = 0;
        encodeBigInteger(x, out, 1, written);
        TBigInt back;
        if (out.size() != 1 + static_cast<std::size_t>(written) || decodeBigInteger(out, 1, back) != 0 || back != x) abort();
        // The encoder writes no superfluous leading octet.
        DerHeader h;
        std::span<const uint8_t> c;
        if (readElement(out, 1, h, c) != 0 || c.empty()) abort();
        // A leading 0x00 is needed only before a content octet whose top bit is set: 00 80 keeps
        // 128 positive, while 00 7F is refused.
        if (c.size() > 1 && c[0] == 0x00 && (c[1] & 0x80) == 0) abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> in(data, size);
    check(in, 0);
    // A second pass at offset 1 checks decoding that does not start at the beginning of the span.
    if (size > 1) check(in, 1);
    return 0;
}
