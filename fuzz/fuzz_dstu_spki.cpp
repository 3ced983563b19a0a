// Tdstu4145Signature from arbitrary SubjectPublicKeyInfo bytes: Dstu4145exception is the only
// failure; an object that was built verifies (0 or -1) and does not sign.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "pubkey/dstu4145v3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> in(data, size);
    try {
        Tdstu4145Signature v(in);
        if (v.outputDataLen() != 0 || v.btlen() < 2) abort();
        v.update(data, size);
        const std::size_t half = static_cast<std::size_t>((v.btlen() + 7) / 8);
        std::vector<uint8_t> signature(2 * half, 0);
        for (std::size_t i = 0; i < signature.size(); ++i) signature[i] = static_cast<uint8_t>(i * 31 + 1);
        signature[half - 1] = 0;
        signature.back() = 0;
        const int rc = v.verify(signature);
        if (rc != 0 && rc != -1) abort();
        std::vector<uint8_t> out;
        if (v.sign(out) != 0 || !out.empty()) abort();
    } catch (const Dstu4145exception&) {
    }
    return 0;
}
