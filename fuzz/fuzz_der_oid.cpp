// decodeOID: only its own codes; a decoded identifier that the encoder accepts reads back the same
// and has the very content octets it was read from (one identifier, one encoding), and the encoder
// given the input as text either refuses it or writes something that decodes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "asn1/dercodecunitv3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> in(data, size);
    std::string text = "sentinel";
    const int r = decodeOID(in, 0, text);
    if (r != 0 && r != 1) abort();
    if (r == 1 && !text.empty()) abort();
    if (r == 0) {
        if (text.empty()) abort();
        std::vector<uint8_t> out;
        int written = 0;
        encodeOID(std::string_view(text), out, 0, written);
        if (written != 0) {
            std::string back;
            if (decodeOID(out, 0, back) != 0 || back != text) abort();
            // One identifier has one encoding: what is read is what the encoder writes.
            DerHeader h;
            std::span<const uint8_t> content;
            if (readElement(in, 0, h, content) != 0
                || !std::equal(content.begin(), content.end(), out.begin() + 2, out.end()))
                abort();
        }
    }
    std::string_view asText(reinterpret_cast<const char*>(data), size);
    std::vector<uint8_t> enc;
    int written = 0;
    encodeOID(asText, enc, 0, written);
    if (written != 0) {
        std::string back;
        if (written != static_cast<int>(enc.size()) || decodeOID(enc, 0, back) != 0) abort();
    }
    return 0;
}
