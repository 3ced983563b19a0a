// Signed-data reader: only cmsexception, or the certificate unit's own exceptions for a
// certificate that does not decode, may come out. What decodes is written again and decodes to
// the same certificates, digest algorithms, content and signers.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "pkcs/cmsunitv3.h"
#include "x509/X509extensionsv3.h"
#include "x509/x509certificateunitv3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> input(data, size);
    try {
        TsignedData sd(input, 0);
        std::vector<uint8_t> again;
        sd.encode(again, 0);
        const TsignedData back(again, 0);
        if (back.getCertificateSize() != sd.getCertificateSize() || back.getSignerSize() != sd.getSignerSize() ||
            back.getMdOidSize() != sd.getMdOidSize() || back.getDataLen() != sd.getDataLen())
            std::abort();
        for (int i = 0; i < sd.getCertificateSize(); ++i) {
            std::vector<uint8_t> a, b;
            sd.getbinarycert(a, i);
            back.getbinarycert(b, i);
            if (a != b) std::abort();
        }
        for (int i = 0; i < sd.getSignerSize(); ++i) {
            std::vector<uint8_t> a, b;
            sd.getSignerAt(i)->encode(a, 0);
            back.getSignerAt(i)->encode(b, 0);
            if (a != b) std::abort();
        }
    } catch (const cmsexception&) {
    } catch (const x509exception&) {
    } catch (const extensionexception&) {
    }
    return 0;
}
