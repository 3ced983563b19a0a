// parsePublicKeyInfo: only a family code or -1 comes out; what it splits, put back together,
// splits the same way again.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "asn1/dercodecunitv3.h"
#include "pubkey/pkalgorithmv3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> in(data, size);
    std::vector<uint8_t> alg, key;
    const int rc = parsePublicKeyInfo(in, alg, key);
    switch (rc) {
    case -1: case 0: case 1: case 2: case 3: case 4: case 5: case 7: case 8: case 16: break;
    default: abort();
    }
    // An empty algorithm is allowed only with code -1 and an empty key.
    if (alg.empty()) {
        if (rc != -1 || !key.empty()) abort();
        return 0;
    }
    // The BIT STRING content starts with its unused-bits octet, here 0, so the key follows whole:
    // a key {AA, BB} becomes {00, AA, BB}.
    std::vector<uint8_t> bits{0};
    bits.insert(bits.end(), key.begin(), key.end());
    std::vector<uint8_t> body(alg);
    appendElement(body, dertag::BitString, bits);
    // alg is copied as raw octets ahead of the BIT STRING, and the result is wrapped in an outer
    // SEQUENCE.
    const std::vector<uint8_t> again = derElement(dertag::Sequence, body);
    std::vector<uint8_t> alg2, key2;
    if (parsePublicKeyInfo(again, alg2, key2) != rc || alg2 != alg || key2 != key) abort();
    const int curve = getCurveIndex(alg);
    // The curve index must lie between -2 and 60.
    if (curve < -2 || curve > 60) abort();
    return 0;
}
