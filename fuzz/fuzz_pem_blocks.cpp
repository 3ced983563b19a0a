// PEM reader: only its two results may come out; what decodes is bounded by the input and the size
// limit, holds no empty block, and written again as PEM decodes to the same blocks. Certificate
// files read from the same text give only whole certificate elements.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "app/core/certfiles.h"

namespace {

std::string pemOf(const std::vector<uint8_t>& b)
{
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s = "-----BEGIN CERTIFICATE-----\n";
    for (size_t i = 0; i < b.size(); i += 3) {
        const uint32_t v = (uint32_t{b[i]} << 16) | (i + 1 < b.size() ? uint32_t{b[i + 1]} << 8 : 0) |
                           (i + 2 < b.size() ? b[i + 2] : 0);
        s += a[v >> 18];
        s += a[(v >> 12) & 63];
        s += i + 1 < b.size() ? a[(v >> 6) & 63] : '=';
        s += i + 2 < b.size() ? a[v & 63] : '=';
        if (i % 48 == 45) s += '\n';
    }
    return s + "\n-----END CERTIFICATE-----\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> input(data, size);
    TCertificateElements blocks;
    const int rc = decodePemBlocks(input, "CERTIFICATE", blocks);
    if (rc != 0 && rc != -1) std::abort();
    if (rc == 0) {
        size_t total = 0;
        for (const auto& b : blocks) {
            if (b.empty()) std::abort();
            total += b.size();
        }
        if (total > maxCertificateFileSize || total > size) std::abort();
        std::string again;
        for (const auto& b : blocks) again += "text between blocks\n" + pemOf(b);
        TCertificateElements back;
        if (decodePemBlocks(std::span(reinterpret_cast<const uint8_t*>(again.data()), again.size()), "CERTIFICATE",
                            back) != 0 ||
            back != blocks)
            std::abort();
    }
    for (auto kind : {TCertificateFileKind::certificate, TCertificateFileKind::any}) {
        TCertificateElements certs;
        if (!certificatesInFile(input, kind, certs) && !certs.empty()) std::abort();
        for (const auto& c : certs)
            if (certificateElementLength(c) != c.size()) std::abort();
    }
    return 0;
}
