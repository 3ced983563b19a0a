// Encrypted-data content info reader: only cmsexception may come out. What decodes is written
// again, and that writing is stable; with a small iteration count it is decrypted as well.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "pkcs/pkcs12uinitv3.h"
#include "pkcs/pkcs8v3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> input(data, size);
    try {
        const tpkcs7encrypteddata ed(input, 0);
        std::vector<uint8_t> once;
        ed.encode(once, 0);
        const tpkcs7encrypteddata back(once, 0);
        std::vector<uint8_t> twice;
        back.encode(twice, 0);
        if (once != twice) std::abort();
        if (back.encryptedcontent() != ed.encryptedcontent()) std::abort();
        if (ed.pbkdf() && ed.pbkdf()->count() <= 2) {
            std::vector<uint8_t> plain;
            const int n = ed.decryptdata(u"pw", plain);
            if (n != static_cast<int>(ed.encryptedcontent().size())) std::abort();
        }
    } catch (const cmsexception&) {
    }
    return 0;
}
