#include "app/core/conversion.h"

#include <exception>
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
std::vector<uint8_t> buildContainer(const std::u16string& password, std::span<const uint8_t> key,
                                    const TCertificateChain& chain, const std::u16string& friendlyName)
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
        tpkcs12safebag bag(kCertBagOid, chain.slots[i].fileBytes);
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

enum class ReadBack { ok, integrity, mismatch, wrongPassword };

// Steps 17 and 18: the container reads back, its MAC holds and its key signs for the owner.
ReadBack readBack(const std::vector<uint8_t>& container, const std::u16string& password,
                  const TX509Certificate& owner)
{
    tpkcs12envelope envelope(container, 0);
    if (!envelope.verifyintegrity(password)) return ReadBack::integrity;
    try {
        tpkcs12envdata keyData;
        if (!envelope.getKey(keyData)) return ReadBack::integrity;
        const std::vector<uint8_t> zeros(popMessageLength, 0);
        Tdstu4145Signature signer(password, std::span<const uint8_t>(keyData.pkcs8.data(), keyData.pkcs8len), 0);
        signer.update(zeros.data(), zeros.size());
        std::vector<uint8_t> signature(static_cast<size_t>(signer.outputDataLen()));
        signer.sign(signature);
        tpkcs12envdata certData;
        if (!envelope.getcertandattrat(password, certData, 0)) return ReadBack::integrity;
        TX509Certificate stored(std::span<const uint8_t>(certData.pkcs8.data(), certData.pkcs8len), 0);
        Tdstu4145Signature verifier(owner);
        verifier.update(zeros.data(), zeros.size());
        if (verifier.verify(signature) != 0) return ReadBack::mismatch;
    } catch (const Dstu4145exception&) {
        return ReadBack::wrongPassword;
    }
    return ReadBack::ok;
}

TConversionResult convert(const TConversionInputs& inputs, const fs::path& rootStoreFolder, TConversionUi& ui)
{
    TConversionResult result;
    auto finish = [&](TConversionOutcome outcome, const std::u16string& message) {
        ui.showMessage(message);
        result.outcome = outcome;
        return result;
    };

    // 1-2: passwords
    if (inputs.zebPassword.empty()) return finish(TConversionOutcome::noPassword, zebmsg::zebPasswordRequired);
    std::u16string pkcs12Password = inputs.pkcs12Password.empty() ? inputs.zebPassword : inputs.pkcs12Password;
    struct Wipe {
        std::u16string& s;
        ~Wipe() { secureWipe(s); }
    } wipePassword{pkcs12Password};
    if (!inputs.alias.empty() && !isPlainFileName(inputs.alias))
        return finish(TConversionOutcome::badInput, zebmsg::badAlias);

    // 4-5: folders
    auto chosen = ui.chooseFolder(zebmsg::folderDialogTitle);
    if (!chosen) {
        result.outcome = TConversionOutcome::cancelled;
        return result;
    }
    const fs::path keyFolder = *chosen;
    const fs::path outputFolder = keyFolder / "mykeys";
    std::error_code ec;
    if (!fs::is_directory(outputFolder, ec)) {
        fs::create_directories(outputFolder, ec);
        if (ec) throw zebfileexception("Cannot create folder " + outputFolder.string() + ": " + ec.message());
    }

    // 6-8: the key
    const fs::path keyPath = keyFolder / pathFromText(inputs.keyFileName);
    if (inputs.keyFileName.empty() || !fs::is_regular_file(keyPath, ec))
        return finish(TConversionOutcome::keyFileMissing, zebmsg::keyFileMissing);
    const std::vector<uint8_t> keyFile = readWholeFile(keyPath);
    std::vector<uint8_t> key1, key2;
    int key1Length = 0, key2Length = 0;
    const int decoded = DecodeKeyContainer(inputs.zebPassword, pkcs12Password, keyFile, key1, key1Length, key2, key2Length);
    secureWipe(key2);  // only the first key reaches the outputs
    if (decoded < 0) return finish(TConversionOutcome::keyDecodeFailed, zebmsg::keyDecodeFailed);
    if (decoded == zebkey::pfxInput) {
        ui.showMessage(zebmsg::pfxInput);
        secureWipe(pkcs12Password);  // the assignment may move to a new buffer
        pkcs12Password = inputs.zebPassword;
    }
    key1.resize(static_cast<size_t>(key1Length));

    // 9-10: certificates
    TCertificateChain chain;
    switch (FindCertificateChain(keyFolder, rootStoreFolder, pkcs12Password, key1, chain)) {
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
    case 0: break;
    case -1: return finish(TConversionOutcome::chainInvalid, zebmsg::chainNoRoot);
    case -2: return finish(TConversionOutcome::chainInvalid, zebmsg::chainRootExpired);
    case -3: return finish(TConversionOutcome::chainInvalid, zebmsg::chainRootSignature);
    case -4: return finish(TConversionOutcome::chainInvalid, zebmsg::chainBroken);
    case -5:
        return finish(TConversionOutcome::chainInvalid,
                      zebmsg::chainNotCaPrefix + members[1]->serialHex() + zebmsg::chainNotCaSuffix);
    case -6: return finish(TConversionOutcome::chainInvalid, zebmsg::chainExpired);
    default: return finish(TConversionOutcome::chainInvalid, zebmsg::chainSignature);
    }

    // 11: certificate bundle
    TsignedData bundle(-1);
    for (const auto& slot : chain.slots) bundle.addBinaryCertificate(slot.fileBytes);
    std::vector<uint8_t> bundleBytes;
    bundleBytes.resize(static_cast<size_t>(bundle.encode(bundleBytes, 0)));
    checkCapacity(bundleBytes.size(), "Certificate bundle");

    // 12-18: the container, built and read back
    const std::u16string friendlyName = fileStem(chain.ownerFileName);
    const std::vector<uint8_t> container = buildContainer(pkcs12Password, key1, chain, friendlyName);
    switch (readBack(container, pkcs12Password, *chain.slots[0].certificate)) {
    case ReadBack::ok: break;
    case ReadBack::integrity: return finish(TConversionOutcome::containerCheckFailed, zebmsg::containerIntegrity);
    case ReadBack::mismatch: return finish(TConversionOutcome::containerCheckFailed, zebmsg::keyCertMismatch);
    case ReadBack::wrongPassword:
        return finish(TConversionOutcome::containerCheckFailed, zebmsg::containerWrongPassword);
    }

    // 19-20: the files
    const std::u16string baseName =
        (inputs.alias.empty() ? friendlyName : inputs.alias) + u"-" + shortDateForFileName(localNow());
    const fs::path pfxPath = outputFolder / pathFromText(baseName + u".pfx");
    writeFileAtomically(pfxPath, container);
    std::u16string message = zebmsg::pfxWritten + pathToText(pfxPath);
    fs::path p8cPath = pfxPath;
    p8cPath.replace_extension(".p8c");
    writeFileAtomically(p8cPath, key1);
    message += zebmsg::lineBreaks + zebmsg::p8cWritten + pathToText(p8cPath);
    fs::path p7bPath;
    if (inputs.saveCertificates) {
        p7bPath = pfxPath;
        p7bPath.replace_extension(".p7b");
        writeFileAtomically(p7bPath, bundleBytes);
        message += zebmsg::lineBreaks + zebmsg::p7bWritten + pathToText(p7bPath);
    }
    secureWipe(key1);
    result.pfxPath = pfxPath;
    result.p8cPath = p8cPath;
    result.p7bPath = p7bPath;
    return finish(TConversionOutcome::written, message);
}

} // namespace

std::filesystem::path defaultRootStoreFolder()
{
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::path("cacerts");
    return exe.parent_path() / "cacerts";
}

TConversionResult runConversion(const TConversionInputs& inputs, const fs::path& rootStoreFolder, TConversionUi& ui)
{
    try {
        return convert(inputs, rootStoreFolder, ui);
    } catch (const std::exception& e) {
        ui.showError(zebtext::fromUtf8(e.what()));
    } catch (...) {
        ui.showError(u"Unknown error");
    }
    return TConversionResult{};
}
