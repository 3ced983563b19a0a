#include "app/core/conversion.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <sys/stat.h>
#include <system_error>

#include "app/core/certchain.h"
#include "app/core/keycontainer.h"
#include "app/core/zebfiles.h"
#include "app/core/zebmessages.h"
#include "pkcs/cmsunitv3.h"
#include "pkcs/pkcs12uinitv3.h"
#include "pkcs/pkcs8v3.h"
#include "platform/securewipe.h"
#include "platform/zebtext.h"
#include "pubkey/dstu4145v3.h"
#include "x509/X509extensionsv3.h"
#include "x509/x509certificateunitv3.h"

namespace fs = std::filesystem;

namespace {

// Capacity of the bundle, of each encoded safe contents, of the authenticated safe and of the container.
constexpr size_t kLayerCapacity = 8192;
constexpr size_t kLocalKeyIdLength = 32;
const std::u16string kKeyBagOid = u"1.2.840.113549.1.12.10.1.2";
const std::u16string kCertBagOid = u"1.2.840.113549.1.12.10.1.3";

// A failure of the workflow itself that goes to the error box.
class zebconversionexception : public zebexception {
public:
    using zebexception::zebexception;
};

void checkCapacity(size_t length, const char* what)
{
    if (length > kLayerCapacity)
        throw zebconversionexception(std::string(what) + " exceeds " + std::to_string(kLayerCapacity) + " bytes");
}

std::u16string fileStem(const std::string& fileName)
{
    // the name without its extension (the text from the last ".")
    auto dot = fileName.rfind('.');
    return zebtext::fromUtf8(dot == std::string::npos ? fileName : fileName.substr(0, dot));
}

std::vector<uint8_t> localKeyIdOf(const TX509Certificate& owner)
{
    std::vector<uint8_t> id(kLocalKeyIdLength, 0);
    const TX509Extensions* ext = owner.extensions();
    if (ext == nullptr) return id;
    auto ski = ext->SubjectKeyIdentifier();
    if (!ski) return id;
    std::vector<uint8_t> bytes;
    ski->getKeyId(bytes);
    const size_t n = std::min<size_t>({bytes.size(), static_cast<size_t>(std::max(0, ski->keyidlen())), kLocalKeyIdLength});
    std::copy(bytes.begin(), bytes.begin() + static_cast<long>(n), id.begin());
    return id;
}

std::vector<uint8_t> encodeSafeContents(const tpkcs12safecontents& sc)
{
    std::vector<uint8_t> out;
    int n = sc.encode(out, 0);
    out.resize(static_cast<size_t>(n));
    checkCapacity(out.size(), "Safe contents");
    return out;
}

// Steps 12 to 16: the PKCS#12 container around the key and the three certificates.
std::vector<uint8_t> buildContainer(std::u16string_view password, std::span<const uint8_t> key,
                                    const TCertificateChain& chain,
                                    const std::vector<std::vector<uint8_t>>& certificates,
                                    const std::u16string& friendlyName)
{
    Pbkdfua kdf;

    tpkcs12safebag keyBag(kKeyBagOid, key);
    keyBag.setfriendlynameattr(tfriendlynameattr(friendlyName));
    tlocalkeyidattr localKeyId;
    localKeyId.setlocalkeyid(localKeyIdOf(*chain.slots[0].certificate));
    keyBag.setlocalkeyidattr(localKeyId);
    tpkcs12safecontents keyContents;
    keyContents.addsafebag(keyBag);
    tpkcs12contentinfodata dataInfo;
    dataInfo.setdata(encodeSafeContents(keyContents));

    const std::u16string certNames[3] = {u"Сертификат для " + friendlyName, u"Рабочий сертификат",
                                         u"Корневой сертификат"};
    tpkcs12safecontents certContents;
    for (int i = 0; i < 3; ++i) {
        tpkcs12safebag bag(kCertBagOid, certificates[static_cast<size_t>(i)]);
        bag.setfriendlynameattr(tfriendlynameattr(certNames[i]));
        certContents.addsafebag(bag);
    }
    tpkcs7encrypteddata encrypted(kdf);
    encrypted.encryptdata(password, encodeSafeContents(certContents));
    tpkcs12contentinfoencrypteddata encryptedInfo(encrypted);

    tpkcs12authenticatedsafe safe;
    safe.addContentinfodata(dataInfo);
    safe.addContentinfoencrypteddata(encryptedInfo);
    std::vector<uint8_t> safeBytes;
    safeBytes.resize(static_cast<size_t>(safe.encode(safeBytes, 0)));
    checkCapacity(safeBytes.size(), "Authenticated safe");

    tpkcs12envelope envelope(safe);
    tmacdata mac(kdf);
    mac.generatemac(password, safeBytes);
    envelope.setmac(mac);
    std::vector<uint8_t> container;
    container.resize(static_cast<size_t>(envelope.encode(container, 0)));
    checkCapacity(container.size(), "PKCS#12 container");
    return container;
}

// Why the output folder cannot be used; empty when it can.
std::u16string prepareOutputFolder(const fs::path& folder)
{
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        if (S_ISLNK(st.st_mode)) {
            if (::stat(folder.c_str(), &st) != 0) return zebmsg::outputFolderDangling + pathToText(folder);
            if (S_ISDIR(st.st_mode)) return {};  // a link to a folder is followed
        }
        return zebmsg::outputFolderNotFolder + pathToText(folder);
    }
    if (::mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST) {
        if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
        return zebmsg::outputFolderNotFolder + pathToText(folder);
    }
    const int err = errno;
    return zebmsg::outputFolderFailed + pathToText(folder) + u": " + zebtext::fromUtf8(std::strerror(err));
}

std::u16string joinedPaths(const std::vector<fs::path>& paths)
{
    std::u16string out;
    for (const auto& p : paths) out += (out.empty() ? u"" : u", ") + pathToText(p);
    return out;
}

// The error box text of a write phase that failed: which file, why, and what the folder now holds.
std::u16string writeFailureText(const TSetWriteResult& r, std::span<const TOutputFile> files)
{
    std::u16string text = zebmsg::writeFailed + pathToText(r.failedFile) + u": " +
                          zebtext::fromUtf8(std::strerror(r.error)) + u". ";
    if (r.replaced.empty()) return text + zebmsg::writeNothingReplaced;
    std::vector<fs::path> kept;
    for (const auto& f : files)
        if (std::find(r.replaced.begin(), r.replaced.end(), f.path) == r.replaced.end()) kept.push_back(f.path);
    return text + zebmsg::writeSetBroken + joinedPaths(r.replaced) + u". " + zebmsg::writeSetKept + joinedPaths(kept) +
           u". " + zebmsg::writeSetRepeat;
}

TConversionResult convert(const TConversionInputs& inputs, std::span<const fs::path> rootStoreFolders, TConversionUi& ui,
                          const TWriteOptions& writeOptions)
{
    TConversionResult result;
    auto finish = [&](TConversionOutcome outcome, const std::u16string& message) {
        ui.showMessage(message);
        result.outcome = outcome;
        return result;
    };

    // every key derived from a password is derived once in this conversion, the read-back included
    TDerivedKeyScope derivedKeys;

    // 1-2: passwords
    if (inputs.zebPassword.empty()) return finish(TConversionOutcome::noPassword, zebmsg::zebPasswordRequired);
    TSecurePassword pkcs12Password = inputs.pkcs12Password.empty() ? inputs.zebPassword : inputs.pkcs12Password;
    if (!inputs.alias.empty() && !isPlainFileName(inputs.alias))
        return finish(TConversionOutcome::badInput, zebmsg::badAlias);

    // 4-5: folders
    auto chosen = ui.chooseFolder(zebmsg::folderDialogTitle);
    if (!chosen) {
        result.outcome = TConversionOutcome::cancelled;
        return result;
    }
    const fs::path keyFolder = *chosen;
    const fs::path outputFolder = keyFolder / "mykeys";  // created only when there is something to write
    std::error_code ec;
    if (!fs::is_directory(keyFolder, ec))
        return finish(TConversionOutcome::keyFileMissing, zebmsg::folderMissing + pathToText(keyFolder));

    // 6-8: the key
    if (inputs.keyFileName.empty()) return finish(TConversionOutcome::keyFileMissing, zebmsg::keyFileMissing);
    const fs::path keyPath = keyFolder / pathFromText(inputs.keyFileName);
    TSecureBytes keyFile;
    int readError = 0;
    switch (readFileUpTo(keyPath, kKeyFileLimit, keyFile, readError)) {
    case TFileReadStatus::ok: break;
    case TFileReadStatus::missing: return finish(TConversionOutcome::keyFileMissing, zebmsg::keyFileMissing);
    case TFileReadStatus::notRegular:
        return finish(TConversionOutcome::keyFileMissing, zebmsg::keyFileNotRegular + pathToText(keyPath));
    case TFileReadStatus::unreadable:
        return finish(TConversionOutcome::keyFileMissing, zebmsg::keyFileUnreadable + pathToText(keyPath) + u": " +
                                                              zebtext::fromUtf8(std::strerror(readError)));
    case TFileReadStatus::tooLarge:
        return finish(TConversionOutcome::keyDecodeFailed, zebmsg::keyFileTooLarge + pathToText(keyPath));
    }
    TContainerKeys keys;
    const int decoded = DecodeKeyContainer(inputs.zebPassword, pkcs12Password, keyFile, keys);
    keys.key2.clear();  // only the first key reaches the outputs (the vector wipes what it lets go)
    if (decoded < 0) return finish(TConversionOutcome::keyDecodeFailed, zebmsg::keyDecodeFailed);
    if (decoded == zebkey::pfxInput) {
        ui.showMessage(zebmsg::pfxInput);
        pkcs12Password = inputs.zebPassword;
    }
    const TSecureBytes& key1 = keys.key1;

    // 9-10: certificates
    // the proof of possession signs with the key the reader holds in the clear (a key bag that did
    // not open leaves none, and the signing key then fails to load as it would from the bag)
    TCertificateChain chain;
    switch (FindCertificateChain(keyFolder, rootStoreFolders, keys.privateKey1, chain)) {
    case TChainSearchOutcome::found: break;
    case TChainSearchOutcome::decodeError:
        return finish(TConversionOutcome::certificateError,
                      zebmsg::certificateDecodeFailed + pathToText(chain.failedFile.filename()));
    case TChainSearchOutcome::noOwner: return finish(TConversionOutcome::chainNotFound, zebmsg::noOwner);
    case TChainSearchOutcome::noIntermediate: return finish(TConversionOutcome::chainNotFound, zebmsg::noIntermediate);
    case TChainSearchOutcome::noRoot: return finish(TConversionOutcome::chainNotFound, zebmsg::noRoot);
    }
    const TX509Certificate* members[3] = {chain.slots[0].certificate.get(), chain.slots[1].certificate.get(),
                                          chain.slots[2].certificate.get()};
    switch (CheckCertificateChain(members, 3)) {
    case TChainCheck::sound: break;
    case TChainCheck::lastNotRoot: return finish(TConversionOutcome::chainInvalid, zebmsg::chainNoRoot);
    case TChainCheck::rootExpired: return finish(TConversionOutcome::chainInvalid, zebmsg::chainRootExpired);
    case TChainCheck::rootSignatureBad: return finish(TConversionOutcome::chainInvalid, zebmsg::chainRootSignature);
    case TChainCheck::keyIdentifierMismatch: return finish(TConversionOutcome::chainInvalid, zebmsg::chainBroken);
    case TChainCheck::intermediateNotCa:
        return finish(TConversionOutcome::chainInvalid,
                      zebmsg::chainNotCaPrefix + members[1]->serialHex() + zebmsg::chainNotCaSuffix);
    case TChainCheck::expired: return finish(TConversionOutcome::chainInvalid, zebmsg::chainExpired);
    case TChainCheck::signatureBad: return finish(TConversionOutcome::chainInvalid, zebmsg::chainSignature);
    }

    // the certificate bytes that go into the bundle and the container, and that the read-back expects
    std::vector<std::vector<uint8_t>> certificates;
    for (const auto& slot : chain.slots) certificates.push_back(slot.fileBytes);

    // 11: certificate bundle
    TsignedData bundle(-1);
    for (const auto& bytes : certificates) bundle.addBinaryCertificate(bytes);
    std::vector<uint8_t> bundleBytes;
    bundleBytes.resize(static_cast<size_t>(bundle.encode(bundleBytes, 0)));
    checkCapacity(bundleBytes.size(), "Certificate bundle");

    // 12-18: the container, built and read back
    const std::u16string friendlyName = fileStem(chain.ownerFileName);
    const std::vector<uint8_t> container = buildContainer(pkcs12Password, key1, chain, certificates, friendlyName);
    switch (readBackContainer(container, pkcs12Password, *chain.slots[0].certificate, key1, certificates)) {
    case TReadBackOutcome::ok: break;
    case TReadBackOutcome::integrity:
        return finish(TConversionOutcome::containerCheckFailed, zebmsg::containerIntegrity);
    case TReadBackOutcome::mismatch: return finish(TConversionOutcome::containerCheckFailed, zebmsg::keyCertMismatch);
    case TReadBackOutcome::wrongPassword:
        return finish(TConversionOutcome::containerCheckFailed, zebmsg::containerWrongPassword);
    }

    // 19-20: the files
    const std::u16string baseName =
        (inputs.alias.empty() ? friendlyName : inputs.alias) + u"-" + shortDateForFileName(localNow());
    const fs::path pfxPath = outputFolder / pathFromText(baseName + u".pfx");
    fs::path p8cPath = pfxPath;
    p8cPath.replace_extension(".p8c");
    fs::path p7bPath;
    std::vector<TOutputFile> files{{pfxPath, container}, {p8cPath, key1}};
    if (inputs.saveCertificates) {
        p7bPath = pfxPath;
        p7bPath.replace_extension(".p7b");
        files.push_back({p7bPath, bundleBytes});
    }
    if (std::u16string problem = prepareOutputFolder(outputFolder); !problem.empty())
        return finish(TConversionOutcome::error, problem);
    const TSetWriteResult written = writeFileSet(outputFolder, files, writeOptions);
    switch (written.outcome) {
    case TSetWriteOutcome::written: break;
    case TSetWriteOutcome::busy:
        return finish(TConversionOutcome::error, zebmsg::outputFolderBusy + pathToText(outputFolder));
    case TSetWriteOutcome::failed:
        ui.showError(writeFailureText(written, files));
        result.outcome = TConversionOutcome::error;
        return result;
    }

    std::u16string message = zebmsg::pfxWritten + pathToText(pfxPath);
    message += zebmsg::lineBreaks + zebmsg::p8cWritten + pathToText(p8cPath);
    if (inputs.saveCertificates) message += zebmsg::lineBreaks + zebmsg::p7bWritten + pathToText(p7bPath);
    result.pfxPath = pfxPath;
    result.p8cPath = p8cPath;
    result.p7bPath = p7bPath;
    return finish(TConversionOutcome::written, message);
}

} // namespace

TReadBackOutcome readBackContainer(std::span<const uint8_t> container, std::u16string_view password,
                                   const TX509Certificate& owner, std::span<const uint8_t> key,
                                   const std::vector<std::vector<uint8_t>>& certificates)
{
    auto valueOf = [](const tpkcs12envdata& d) {
        const size_t n = std::min(d.pkcs8.size(), static_cast<size_t>(std::max(0, d.pkcs8len)));
        return std::span<const uint8_t>(d.pkcs8.data(), n);
    };
    auto same = [](std::span<const uint8_t> a, std::span<const uint8_t> b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    };
    tpkcs12envelope envelope(container, 0);
    if (!envelope.verifyintegrity(password)) return TReadBackOutcome::integrity;
    try {
        tpkcs12envdata keyData;
        if (!envelope.getKey(keyData) || !same(valueOf(keyData), key)) return TReadBackOutcome::integrity;
        if (envelope.getbagsnumber(password) != static_cast<int>(certificates.size()))
            return TReadBackOutcome::integrity;
        for (size_t i = 0; i < certificates.size(); ++i) {
            tpkcs12envdata certData;
            if (!envelope.getcertandattrat(password, certData, static_cast<int>(i)) ||
                !same(valueOf(certData), certificates[i]))
                return TReadBackOutcome::integrity;
        }
        // the key bag as written, decrypted again
        Tpkcs8encryption decryptor;
        TSecureBytes plain;
        int plainLength = 0;
        if (decryptor.decrypt(password, valueOf(keyData), plainLength, plain) != 0 || plainLength < 0 ||
            static_cast<size_t>(plainLength) > plain.size())
            return TReadBackOutcome::wrongPassword;
        plain.resize(static_cast<size_t>(plainLength));
        const std::vector<uint8_t> signature = signZeros(plain);
        const std::vector<uint8_t> zeros(popMessageLength, 0);
        Tdstu4145Signature verifier(owner);
        verifier.update(zeros.data(), zeros.size());
        if (verifier.verify(signature) != 0) return TReadBackOutcome::mismatch;
    } catch (const Dstu4145exception&) {
        return TReadBackOutcome::wrongPassword;
    }
    return TReadBackOutcome::ok;
}

TConversionResult runConversion(const TConversionInputs& inputs, std::span<const fs::path> rootStoreFolders,
                                TConversionUi& ui)
{
    return runConversion(inputs, rootStoreFolders, ui, TWriteOptions{});
}

TConversionResult runConversion(const TConversionInputs& inputs, std::span<const fs::path> rootStoreFolders,
                                TConversionUi& ui, const TWriteOptions& writeOptions)
{
    try {
        return convert(inputs, rootStoreFolders, ui, writeOptions);
    } catch (const std::exception& e) {
        ui.showError(zebtext::fromUtf8(e.what()));
    } catch (...) {
        ui.showError(u"Unknown error");
    }
    return TConversionResult{};
}
