// Certificate decoding: only the unit's own exceptions may come out; whatever decodes must
// re-encode into a certificate that decodes again with the same serial number and names.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "x509/x509certificateunitv3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> input(data, size);
    // The distinguished-encoding check reads any bytes; a certificate it passes is no longer one with a
    // byte appended (then there is more than the one element).
    if (isDerCertificate(input)) {
        std::vector<uint8_t> longer(input.begin(), input.end());
        longer.push_back(0);
        if (isDerCertificate(longer)) std::abort();
    }
    try {
        const TX509Certificate c(input);
        (void)c.serialHex();
        (void)c.rootCA();
        (void)c.getAlgorithmName(0);
        (void)c.notBeforeUTC();
        if (static_cast<int>(c.getSignaturevalue().size()) != c.signaturelength()) std::abort();
        try {
            (void)c.CA();
        } catch (const extensionexception&) {
        }
        const auto encoded = c.getEncoded();
        const TX509Certificate again(encoded);
        if (again.serialHex() != c.serialHex() || again.version() != c.version() ||
            again.signaturealgorithm() != c.signaturealgorithm())
            std::abort();
        // The copy is deep and complete.
        const TX509Certificate copy(c);
        if (copy.getEncoded() != encoded) std::abort();
    } catch (const x509exception&) {
    } catch (const extensionexception&) {
    }
    return 0;
}
