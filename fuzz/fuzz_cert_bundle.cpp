// Signed-data bundle reader: only its two results may come out; a failure hands out nothing, and
// every certificate handed out is a whole certificate element lying in the input as it is.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "app/core/certfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> input(data, size);
    TCertificateElements certs;
    const int rc = signedDataCertificates(input, certs);
    if (rc != 0 && rc != -1) std::abort();
    if (rc != 0 && !certs.empty()) std::abort();
    size_t from = 0;
    for (const auto& c : certs) {
        if (certificateElementLength(c) != c.size()) std::abort();
        // in the input, in order
        const auto at = std::search(input.begin() + static_cast<std::ptrdiff_t>(from), input.end(), c.begin(), c.end());
        if (at == input.end()) std::abort();
        from = static_cast<size_t>(at - input.begin()) + c.size();
    }
    TCertificateElements fromFile;
    if (certificatesInFile(input, TCertificateFileKind::bundle, fromFile)) {
        for (const auto& c : fromFile)
            if (certificateElementLength(c) != c.size()) std::abort();
    } else if (!fromFile.empty()) {
        std::abort();
    }
    return 0;
}
