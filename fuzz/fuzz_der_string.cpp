// decodeString / decodeBMPString: only their own codes; decoded text re-encodes and reads back.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "asn1/dercodecunitv3.h"

// Runs the general string reader and the BMP reader on the same bytes, starting at octet pos.
static void check(std::span<const uint8_t> in, std::size_t pos)
{
    std::u16string text = u"sentinel";
    const int r = decodeString(in, pos, text);
    if (r != 0 && r != 1 && r != 3 && r != 4) abort();
    // The text starts as "sentinel", so code 1 must leave it unchanged, while codes 3 and 4 must
    // leave it empty.
    if (r == 1 && text != u"sentinel") abort();
    if ((r == 3 || r == 4) && !text.empty()) abort();
    if (r == 0) {
        if (text.empty()) abort();
        std::vector<uint8_t> out;
        int written = 0;
        encodeUTF8String(text, out, 0, written);
        std::u16string back;
        // The reported length must equal the output size, and the encoded UTF8String must read
        // back to the same text.
        if (static_cast<std::size_t>(written) != out.size() || decodeString(out, 0, back) != 0 || back != text) abort();
    }
    std::u16string bmp;
    const int rb = decodeBMPString(in, pos, bmp);
    if (rb != 0 && rb != 1 && rb != 3) abort();
    // bmp starts empty, so any failure code must leave nothing in it.
    if (rb != 0 && !bmp.empty()) abort();
    if (rb == 0) {
        std::vector<uint8_t> out;
        int written = 0;
        encodeBMPString(bmp, out, 0, written);
        std::u16string back;
        if (decodeBMPString(out, 0, back) != 0 || back != bmp) abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> in(data, size);
    check(in, 0);
    // A second pass starting at the third octet is tried only when the input holds more than two
    // octets.
    if (size > 2) check(in, 2);
    return 0;
}
