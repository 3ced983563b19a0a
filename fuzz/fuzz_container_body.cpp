// The parser of a decrypted key container body, fed plaintext bodies directly (through the whole
// container every input would pay the 10000-fold password hash and decrypt to noise). Results are
// 0, -1 or -4 only; on 0 the first key is one complete PrivateKeyInfo of version 0 holding the
// body's identifier and key element, and a second key, when found, one complete PrivateKeyInfo
// with the fixed DSTU 4145 identifier; a failed parse leaves both empty.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "app/core/keycontainer.h"
#include "asn1/dercodecunitv3.h"

namespace {

// One complete DER element filling `bytes`, starting SEQUENCE { INTEGER 0, ... } (the first key's
// identifier is copied as found, whatever its tag).
bool wholePrivateKeyInfo(const std::vector<uint8_t>& bytes)
{
    DerHeader h;
    std::span<const uint8_t> content;
    if (readElement(bytes, 0, h, content) != 0 || h.tag != 0x30) return false;
    if (static_cast<std::size_t>(h.headerLength) + content.size() != bytes.size()) return false;
    return content.size() >= 4 && content[0] == 0x02 && content[1] == 0x01 && content[2] == 0x00;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> body(data, size);
    std::vector<uint8_t> pki1{0xEE}, pki2{0xEE};
    const int rc = parseContainerBody(body, pki1, pki2);
    if (rc != zebkey::decoded && rc != zebkey::notAContainer && rc != zebkey::truncated) std::abort();
    if (rc != zebkey::decoded) {
        if (!pki1.empty() || !pki2.empty()) std::abort();
        return 0;
    }
    if (!wholePrivateKeyInfo(pki1)) std::abort();
    // identifier and key element are carried over verbatim: they stand in the body as they are
    DerHeader h;
    std::span<const uint8_t> content;
    readElement(pki1, 0, h, content);
    const auto carried = content.subspan(3);
    if (carried.size() < 34 || std::search(body.begin(), body.end(), carried.begin(), carried.end()) == body.end())
        std::abort();
    if (!pki2.empty()) {
        if (!wholePrivateKeyInfo(pki2)) std::abort();
        static const uint8_t oid[] = {0x06, 0x0B, 0x2A, 0x86, 0x24, 0x02, 0x01, 0x01, 0x01, 0x01, 0x03, 0x01, 0x01};
        const std::vector<uint8_t> needle(std::begin(oid), std::end(oid));
        bool found = false;
        for (std::size_t i = 0; i + needle.size() <= pki2.size() && i < 12 && !found; ++i)
            found = std::equal(needle.begin(), needle.end(), pki2.begin() + static_cast<std::ptrdiff_t>(i));
        if (!found) std::abort();
    }
    // the same body parses the same way again
    std::vector<uint8_t> again1, again2;
    if (parseContainerBody(body, again1, again2) != rc || again1 != pki1 || again2 != pki2) std::abort();
    return 0;
}
