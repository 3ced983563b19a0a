// The certificate chain search over a folder of hostile certificate files: the first input byte
// says how many files the rest is split into. Only the search's own outcomes and the declared
// exceptions (malformed extensions) may come out.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "app/core/certchain.h"
#include "pubkey/dstu4145v3.h"
#include "x509/X509extensionsv3.h"
#include "x509/x509certificateunitv3.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("zeb-fuzz-chain-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    for (auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
    if (size == 0) return 0;
    const size_t files = 1 + data[0] % 4;
    const size_t chunk = (size - 1) / files;
    for (size_t i = 0; i < files; ++i) {
        static const char* const extensions[] = {".cer", ".crt", ".pem", ".p7b", ".p7c"};
        std::ofstream out(dir / ("c" + std::to_string(i) + extensions[(i + data[0] / 4) % 5]), std::ios::binary);
        const size_t start = 1 + i * chunk;
        const size_t len = i + 1 == files ? size - start : chunk;
        out.write(reinterpret_cast<const char*>(data + start), static_cast<std::streamsize>(len));
    }
    // a key blob that is not a key: no certificate may be taken for the owner
    const std::vector<uint8_t> notAKey = {0x30, 0x03, 0x02, 0x01, 0x00};
    TCertificateChain chain;
    try {
        auto outcome = FindCertificateChain(dir, dir / "none", u"fuzz", notAKey, chain);
        if (outcome == TChainSearchOutcome::found) std::abort();
    } catch (const extensionexception&) {
    } catch (const Dstu4145exception&) {
    }
    return 0;
}
