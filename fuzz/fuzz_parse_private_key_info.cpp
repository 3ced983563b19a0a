// parsePrivateKeyInfo / buildPrivateKeyInfo / getCurveIndex: only their codes come out, and a
// PrivateKeyInfo rebuilt from the parts parses to the same parts.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "pubkey/pkalgorithmv3.h"

namespace {

bool validCurveCode(int code)
{
    return code == -2 || code == -1 || (code >= 0 && code <= 14) || (code >= 20 && code <= 24) ||
           (code >= 30 && code <= 34) || (code >= 40 && code <= 44) || (code >= 50 && code <= 60);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> in(data, size);
    if (!validCurveCode(getCurveIndex(in))) abort();
    std::vector<uint8_t> alg, key;
    const int rc = parsePrivateKeyInfo(in, alg, key);
    if (rc == -1) {
        if (!alg.empty() || !key.empty()) abort();
        return 0;
    }
    if (rc != 0) abort();
    if (!validCurveCode(getCurveIndex(alg))) abort();
    const std::vector<uint8_t> again = buildPrivateKeyInfo(alg, key);
    std::vector<uint8_t> alg2, key2;
    if (parsePrivateKeyInfo(again, alg2, key2) != 0 || alg2 != alg || key2 != key) abort();
    return 0;
}
