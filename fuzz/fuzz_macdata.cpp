// MAC data reader: only cmsexception may come out; what decodes is written again and decodes to
// the same MAC, salt and iteration count. With a small iteration count the MAC is checked too.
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
        const tmacdata mac(input, 0);
        std::vector<uint8_t> m1, s1;
        mac.getmac(m1);
        mac.pbkdf().getSalt(s1);
        if (mac.pbkdf().count() <= 2) {
            const std::vector<uint8_t> text{1, 2, 3};
            (void)mac.verifymac(u"pw", text);
            (void)mac.verifymacPKCS8(u"pw", text);
        }
        std::vector<uint8_t> again;
        mac.encode(again, 0); // cmsexception when no MAC value was read
        const tmacdata back(again, 0);
        std::vector<uint8_t> m2, s2;
        back.getmac(m2);
        back.pbkdf().getSalt(s2);
        if (m1 != m2 || s1 != s2 || back.pbkdf().count() != mac.pbkdf().count()) std::abort();
    } catch (const cmsexception&) {
    }
    return 0;
}
