// Hostile key files through the key container reader with a fixed password: every input must end
// in a result code (or the PKCS#12 decoder's cmsexception), never a read outside the data.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/core/keycontainer.h"
#include "pkcs/pkcs12uinitv3.h"
#include "pkcs/pkcs8v3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> k1, k2;
    int l1 = 0, l2 = 0;
    // the structural look at another writer's PKCS#12 file and at the key file's form read any bytes
    (void)pkcs12ForeignForm(std::span<const uint8_t>(data, size));
    (void)keyFileForm(std::span<const uint8_t>(data, size));
    try {
        int rc = DecodeKeyContainer(u"fuzz", u"fuzz", std::span<const uint8_t>(data, size), k1, l1, k2, l2);
        if (rc > 1 || rc < zebkey::pfxForeign) std::abort();
        if (l1 < 0 || l1 > keyBlobCapacity || l2 < 0 || l2 > keyBlobCapacity) std::abort();
        if (rc != 0 && l2 != 0) std::abort();
    } catch (const cmsexception&) {
    } catch (const pkcs8exception&) {
    }
    return 0;
}
