// The PKCS#12 envelope reader on hostile bytes: only cmsexception may come out. What decodes is
// written again and must decode to the same authenticated area; the key bag and, when the
// iteration count is small, the encrypted bags are read too.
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
        tpkcs12envelope env(input, 0);
        std::vector<uint8_t> again;
        const int n = env.encode(again, 0);
        if (n <= 0 || static_cast<std::size_t>(n) != again.size()) std::abort();
        const tpkcs12envelope back(again, 0);
        if (back.authenticatedarea() != env.authenticatedarea()) std::abort();
        if ((back.macdata() == nullptr) != (env.macdata() == nullptr)) std::abort();

        tpkcs12envdata rec;
        if (env.getKey(rec) && rec.pkcs8len != static_cast<int>(rec.pkcs8.size())) std::abort();

        const auto* enc = env.authenticatedsafe().contentinfoencrypteddata();
        if (enc && enc->content().pbkdf() && enc->content().pbkdf()->count() <= 2) {
            const int bags = env.getbagsnumber(u"pw");
            for (int i = 0; i <= bags; ++i) {
                tpkcs12envdata cert;
                const bool got = env.getcertandattrat(u"pw", cert, i);
                if (got != (i < bags)) std::abort();
            }
        }
    } catch (const cmsexception&) {
    }
    try {
        tplaindata reader;
        reader.init();
        std::vector<uint8_t> content;
        if (reader.extractdatanext(input, content, true) != 1) std::abort();
        if (reader.extractedlength() > static_cast<long long>(size)) std::abort();
    } catch (const cmsexception&) {
    }
    return 0;
}
