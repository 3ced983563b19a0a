// The certificate chain search over a folder of hostile certificate files, with a real test key
// whose owner certificate the seed corpus holds, so that the owner, intermediate and root stages
// and the key-identifier matching are all reached. Input: one flag byte (bits 0-1: number of
// files - 1; bit 2: the last file goes to the root store folder; bits 3-7: 0 names the files
// .cer and .crt in turn, any other value rotates through .cer, .crt, .pem, .p7b and .p7c), then
// per file a two-byte length (most significant first) and that many bytes (the last file takes
// what remains). Only the search's own outcomes and the declared exceptions (malformed
// extensions) may come out. The search for a second key's certificate, which compares each
// candidate's public key with that key's, runs over the same files.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "app/core/certchain.h"
#include "pkcs/pkcs8v3.h"
#include "pubkey/dstu4145v3.h"
#include "x509/X509extensionsv3.h"
#include "x509/x509certificateunitv3.h"

namespace fs = std::filesystem;

namespace {

const std::u16string kPassword = u"fuzz";

// A PrivateKeyInfo given in hex, encrypted once under kPassword with a single PBKDF2 iteration so
// that every input pays only the signature.
std::vector<uint8_t> encryptedTestKey(const char* hex)
{
    std::vector<uint8_t> plain;
    for (const char* p = hex; p[0] && p[1]; p += 2)
        plain.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    Tpkcs8encryption enc(Pbkdfua(1, std::vector<uint8_t>(32, 0x5A), 32));
    enc.setCZOmode(1);
    std::vector<uint8_t> out;
    int len = 0;
    if (enc.encrypt(kPassword, plain, out, len) != pkcs8result::Ok) std::abort();
    out.resize(static_cast<std::size_t>(len));
    return out;
}

// The first key of the chain-163 test folder (PrivateKeyInfo as the key container holds it), whose
// owner certificate is petrenko.cer of that folder.
const std::vector<uint8_t>& testKey()
{
    static const std::vector<uint8_t> blob = encryptedTestKey(
        "3081870201003060060b2a862402010101010301013051060d2a8624020101010103010102000440a9d6eb45f13c7082"
        "80c4967b231f5eadf658eba4c037291d38d96bf025ca4e17f8e9720dc615b43a28975f0bc1dea36438b564ea2c179f"
        "d0123e6db8fac5790404200be8510fd38853c71f20dc777fc6a9fcb19fb37d020000000000000000000000");
    return blob;
}

// The second key of the second-key test folder (curve 9, named, default S-box) in the stored form
// the key container reader gives; its certificate is petrenko-enc.cer of that folder.
const std::vector<uint8_t>& secondTestKey()
{
    static const std::vector<uint8_t> blob = encryptedTestKey(
        "30819d0201003060060b2a862402010101010301013051060d2a8624020101010103010102090440a9d6eb45f13c708280c496"
        "7b231f5eadf658eba4c037291d38d96bf025ca4e17f8e9720dc615b43a28975f0bc1dea36438b564ea2c179fd0123e6db8fac5"
        "790404368ce63378eed5523b1baf07de7235dcef477f574d0a28524ab2f4ed65d602cdfa1bd26e709d96bc753c5404834b000a"
        "6854c154236231");
    return blob;
}

void clear(const fs::path& dir)
{
    for (auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fs::path base = [] {
        fs::path d = fs::temp_directory_path() / ("zeb-fuzz-chain-" + std::to_string(::getpid()));
        fs::create_directories(d / "keys");
        fs::create_directories(d / "cacerts");
        return d;
    }();
    const fs::path keys = base / "keys", store = base / "cacerts";
    clear(keys);
    clear(store);
    if (size == 0) return 0;
    const std::size_t files = 1 + (data[0] & 3);
    const bool lastInStore = (data[0] & 4) != 0;
    std::size_t pos = 1;
    for (std::size_t i = 0; i < files && pos <= size; ++i) {
        std::size_t len = size - pos;
        if (i + 1 < files && size - pos >= 2) {
            len = std::min<std::size_t>((std::size_t(data[pos]) << 8) | data[pos + 1], size - pos - 2);
            pos += 2;
        }
        static const char* const extensions[] = {".cer", ".crt", ".pem", ".p7b", ".p7c"};
        const std::size_t rotation = data[0] >> 3;
        const char* extension = extensions[rotation == 0 ? i % 2 : (rotation + i) % 5];
        const fs::path folder = lastInStore && i + 1 == files ? store : keys;
        std::string name = "c";
        name += std::to_string(i);
        name += extension;
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data + pos), static_cast<std::streamsize>(len));
        pos += len;
    }
    TCertificateChain chain;
    try {
        const auto outcome = FindCertificateChain(keys, store, kPassword, testKey(), chain);
        switch (outcome) {
        case TChainSearchOutcome::found:
            // a chain is three decoded certificates, owner first
            for (const auto& slot : chain.slots)
                if (!slot.certificate || slot.fileBytes.empty()) std::abort();
            break;
        case TChainSearchOutcome::decodeError:
        case TChainSearchOutcome::noOwner:
        case TChainSearchOutcome::noIntermediate:
        case TChainSearchOutcome::noRoot:
            break;
        default:
            std::abort();
        }
    } catch (const extensionexception&) {
    } catch (const Dstu4145exception&) {
    }
    TCertificateChain second;
    try {
        if (FindSecondKeyChain(keys, store, kPassword, secondTestKey(), second) == TChainSearchOutcome::found) {
            // three decoded certificates, the first of them not a CA certificate
            for (const auto& slot : second.slots)
                if (!slot.certificate || slot.fileBytes.empty()) std::abort();
            if (second.slots[0].certificate->CA()) std::abort();
        }
    } catch (const extensionexception&) {
    }
    return 0;
}
