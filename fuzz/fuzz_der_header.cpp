// readHeader / readElement / wrapContent: every element found lies inside the data, and a
// re-written header reads back the same.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "asn1/dercodecunitv3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> in(data, size);
    // Walk the elements one after the other, as the container readers do.
    std::size_t pos = 0;
    for (int steps = 0; steps < 64; ++steps) {
        DerHeader h;
        const int r = readHeader(in, pos, h);
        if (r != 0 && r != -1 && r != -2) abort();
        if (r == -1) break;
        if (h.tag < 0 || h.tag > 255 || h.headerLength < 2 || h.headerLength > 6 || h.contentLength < -1) abort();
        if (r == 0 && h.contentLength >= 0 && pos + h.headerLength + static_cast<std::size_t>(h.contentLength) > size) abort();
        if (r == -2 && pos + h.headerLength + static_cast<std::size_t>(h.contentLength) <= size) abort();
        std::span<const uint8_t> content;
        const int e = readElement(in, pos, h, content);
        if (e != 0 && e != -1) abort();
        if (e == 0) {
            if (content.data() < data || content.data() + content.size() > data + size) abort();
            // The shortest form of the same length reads back the same.
            std::vector<uint8_t> again;
            appendElement(again, static_cast<uint8_t>(h.tag), content);
            DerHeader h2;
            std::span<const uint8_t> c2;
            if (readElement(again, 0, h2, c2) != 0 || h2.tag != h.tag || h2.contentLength != h.contentLength
                || !std::equal(c2.begin(), c2.end(), content.begin()))
                abort();
        }
        if (r != 0 || h.contentLength < 0) {
            pos += static_cast<std::size_t>(h.headerLength);  // step into the element
        } else if (h.contentLength > 0 && (h.tag & 0x20) != 0) {
            pos += static_cast<std::size_t>(h.headerLength);  // constructed: step into its content
        } else {
            pos += static_cast<std::size_t>(h.headerLength) + static_cast<std::size_t>(h.contentLength);
        }
        if (pos >= size) break;
    }
    // wrapContent of the whole input as content.
    std::vector<uint8_t> buf(in.begin(), in.end());
    int written = 0;
    wrapContent(buf, 0, size, 0x30, written);
    DerHeader w;
    if (readHeader(buf, 0, w) != 0 || w.contentLength != static_cast<int>(size)
        || static_cast<std::size_t>(written) != w.headerLength + size || !std::equal(in.begin(), in.end(), buf.begin() + w.headerLength))
        abort();
    return 0;
}
