/*
 * Converts a key file and the certificates found with it into a PKCS#12 container, the encrypted
 * key (.p8c) and optionally a certificate bundle (.p7b), and does the same for a second key when
 * asked. runConversion puts disk folders around runFolderConversion, which turns exceptions into
 * an error box. convert runs the steps in order: passwords and alias, folders, reading and
 * decoding the key file, chain search and check, building each output set and reading its
 * container back, and finally writing all files as one set. A second key's failure goes into the
 * final message and never stops the first set.
 */
#include "app/core/conversion.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <string_view>

#include "app/core/certchain.h"
#include "app/core/diskfolder.h"
#include "app/core/keyfolder.h"
#include "app/core/keycontainer.h"
#include "app/core/zebcasefold.h"
#include "app/core/zebfiles.h"
#include "app/core/zebmessages.h"
#include "pkcs/cmsunitv3.h"
#include "pkcs/pkcs12uinitv3.h"
#include "pkcs/pkcs8v3.h"
#include "platform/securewipe.h"
#include "platform/zebtext.h"
#include "pubkey/dstu4145v3.h"
#include "symmetric/GOSTPRNGv3.h"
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

// A length over kLayerCapacity throws. For the first set the exception leaves convert. For the
// second set it is caught in prepareSecondSet and becomes that key's reason.
void checkCapacity(size_t length, const char* what)
{
    if (length > kLayerCapacity)
        throw zebconversionexception(std::string(what) + " exceeds " + std::to_string(kLayerCapacity) + " bytes");
}

// For example, "ivanov.key.dat" gives "ivanov.key", and a name without a dot is kept whole.
std::u16string fileStem(const std::string& fileName)
{
    // the name without its extension (the text from the last "."); a byte that is not part of UTF-8
    // text is written "\xNN" in the new names and the friendly name, never turned into U+FFFD
    auto dot = fileName.rfind('.');
    return textOfFileName(dot == std::string::npos ? fileName : fileName.substr(0, dot));
}

// Text from elsewhere (an exception's message) for a message: control characters escaped.
std::u16string messageText(const char* text)
{
    // Text without control characters passes unchanged.
    const std::u16string t = zebtext::fromUtf8(text);
    return zebtext::hasControls(t) ? zebtext::escapeControls(t) : t;
}

// The id is always kLocalKeyIdLength bytes: the owner's subject key identifier, zero-filled to the
// right. The copy length is the least of the bytes returned, keyidlen (a negative value taken as
// 0) and 32, so a 20-byte identifier gives 20 bytes followed by 12 zeros. Without extensions or
// that extension the id stays all zeros.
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
    // The vector is resized to the length that encode returns, then held to the layer limit.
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
    // One derivation object serves both the encryption of the certificate contents and the MAC,
    // both from the same password.
    Pbkdfua kdf;

    // The key bag carries the key bytes as passed in and goes into the plain data content info;
    // only the certificate contents below are encrypted under the password. Its local key id ties
    // it to the owner certificate in slot 0.
    tpkcs12safebag keyBag(kKeyBagOid, key);
    keyBag.setfriendlynameattr(tfriendlynameattr(friendlyName));
    tlocalkeyidattr localKeyId;
    localKeyId.setlocalkeyid(localKeyIdOf(*chain.slots[0].certificate));
    keyBag.setlocalkeyidattr(localKeyId);
    tpkcs12safecontents keyContents;
    keyContents.addsafebag(keyBag);
    tpkcs12contentinfodata dataInfo;
    dataInfo.setdata(encodeSafeContents(keyContents));

    // The three names pair with certificates[0], [1] and [2] in order. certificates must therefore
    // hold at least three elements, and buildOutputSet passes one per chain slot.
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

    // The plain key part goes first and the encrypted certificate part second; readBackContainer
    // later reads the key and then the certificate bags by index.
    tpkcs12authenticatedsafe safe;
    safe.addContentinfodata(dataInfo);
    safe.addContentinfoencrypteddata(encryptedInfo);
    std::vector<uint8_t> safeBytes;
    // The safe is encoded on its own because the MAC is computed over these bytes before the
    // envelope is encoded.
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

std::u16string joinedTexts(const TOutputFolder& folder, const std::vector<std::string>& names)
{
    std::u16string out;
    // Joins the names' display texts with ", ", with no separator before the first.
    for (const auto& name : names) out += (out.empty() ? u"" : u", ") + folder.fileText(name);
    return out;
}

// The error box text of a write phase that failed: which file, why, and what the folder now holds.
std::u16string writeFailureText(const TOutputWriteResult& r, const TOutputFolder& folder,
                                std::span<const TNamedOutput> files)
{
    // When two names of the set turned out to be one file, the message names both instead of
    // giving an errno reason.
    if (!r.sameAsText.empty()) return zebmsg::writeFailed + r.sameAsText + zebmsg::sameFileAs + r.failedText + zebmsg::sameFileEnd;
    std::u16string text =
        zebmsg::writeFailed + r.failedText + u": " + zebtext::fromUtf8(std::strerror(r.error)) + u". ";
    if (r.replaced.empty()) return text + zebmsg::writeNothingReplaced;
    // replaced lists files already overwritten, and every other name of the set is listed as kept.
    // When nothing was replaced, the short message says so.
    std::vector<std::string> kept;
    for (const auto& f : files)
        if (std::find(r.replaced.begin(), r.replaced.end(), f.name) == r.replaced.end()) kept.push_back(f.name);
    return text + zebmsg::writeSetBroken + joinedTexts(folder, r.replaced) + u". " + zebmsg::writeSetKept +
           joinedTexts(folder, kept) + u". " + zebmsg::writeSetRepeat;
}

// The outcome and message of a certificate search that found no chain.
std::pair<TConversionOutcome, std::u16string> searchFailure(TChainSearchOutcome outcome, const TCertificateChain& chain)
{
    // Only a decode error is a certificate error, and its message names the file that failed.
    // Every other outcome, unlisted ones included, is chain not found, with noOwner as the
    // fallback message.
    switch (outcome) {
    case TChainSearchOutcome::decodeError:
        return {TConversionOutcome::certificateError,
                zebmsg::certificateDecodeFailed + pathForMessage(chain.failedFile.filename())};
    case TChainSearchOutcome::noIntermediate: return {TConversionOutcome::chainNotFound, zebmsg::noIntermediate};
    case TChainSearchOutcome::noRoot: return {TConversionOutcome::chainNotFound, zebmsg::noRoot};
    default: return {TConversionOutcome::chainNotFound, zebmsg::noOwner};
    }
}

// The message of a chain check code other than 0.
std::u16string chainCheckMessage(TChainCheck code, const TX509Certificate& intermediate)
{
    switch (code) {
    case TChainCheck::lastNotRoot: return zebmsg::chainNoRoot;
    case TChainCheck::rootExpired: return zebmsg::chainRootExpired;
    case TChainCheck::rootSignatureBad: return zebmsg::chainRootSignature;
    case TChainCheck::keyIdentifierMismatch: return zebmsg::chainBroken;
    case TChainCheck::intermediateNotCa:
        // This is the only message that names a certificate, by the serial of slot 1.
        return zebmsg::chainNotCaPrefix + intermediate.serialHex() + zebmsg::chainNotCaSuffix;
    case TChainCheck::expired: return zebmsg::chainExpired;
    default: return zebmsg::chainSignature;
    }
}

TChainCheck checkChain(const TCertificateChain& chain)
{
    // The slots are passed in order: owner, intermediate, root.
    const TX509Certificate* members[3] = {chain.slots[0].certificate.get(), chain.slots[1].certificate.get(),
                                          chain.slots[2].certificate.get()};
    return CheckCertificateChain(members, 3);
}

std::u16string readBackMessage(TReadBackOutcome outcome)
{
    // Every outcome other than mismatch and wrongPassword, integrity included, gets the integrity
    // message. Callers pass only outcomes that are not ok.
    switch (outcome) {
    case TReadBackOutcome::mismatch: return zebmsg::keyCertMismatch;
    case TReadBackOutcome::wrongPassword: return zebmsg::containerWrongPassword;
    default: return zebmsg::containerIntegrity;
    }
}

// One key with its chain, ready to be written: the container, the key itself and the bundle.
struct TOutputSet {
    std::vector<uint8_t> container, bundle;
    // A view of the caller's key bytes, not a copy. In convert these are keys.key1 or keys.key2,
    // which live until the files are written.
    std::span<const uint8_t> key;
    std::string pfxName, p8cName, p7bName;  // p7bName empty: no bundle is written

    // Appends the files in the order pfx, p8c, p7b; the bundle is added only when it has a name.
    void addTo(std::vector<TNamedOutput>& files) const
    {
        files.push_back({pfxName, container});
        files.push_back({p8cName, key});
        if (!p7bName.empty()) files.push_back({p7bName, bundle});
    }
    // The lines of the final message that name the files.
    std::u16string message(const TOutputFolder& folder, const std::u16string& pfxText, const std::u16string& p8cText,
                           const std::u16string& p7bText) const
    {
        std::u16string text =
            pfxText + folder.fileText(pfxName) + zebmsg::lineBreaks + p8cText + folder.fileText(p8cName);
        if (!p7bName.empty()) text += zebmsg::lineBreaks + p7bText + folder.fileText(p7bName);
        return text;
    }
};

// One set for one key (EncryptedPrivateKeyInfo under password) and its checked chain: the bundle, the
// container and its read-back, and the names baseName.pfx, .p8c and (withBundle) .p7b.
TReadBackOutcome buildOutputSet(std::u16string_view password, std::span<const uint8_t> key,
                                const TCertificateChain& chain, const std::u16string& baseName, bool withBundle,
                                TOutputSet& set)
{
    // the certificate bytes that go into the bundle and the container, and that the read-back expects
    std::vector<std::vector<uint8_t>> certificates;
    // The slots' fileBytes, in slot order, feed the bundle and the container alike.
    // readBackContainer compares the container against these same bytes.
    for (const auto& slot : chain.slots) certificates.push_back(slot.fileBytes);

    TsignedData bundle(-1);
    for (const auto& bytes : certificates) bundle.addBinaryCertificate(bytes);
    // Sized to the length that encode returns, then held to the layer limit like the other layers.
    set.bundle.resize(static_cast<size_t>(bundle.encode(set.bundle, 0)));
    checkCapacity(set.bundle.size(), "Certificate bundle");

    // The friendly name comes from the owner certificate's file name without its extension, even
    // when an alias names the files.
    set.container = buildContainer(password, key, chain, certificates, fileStem(chain.ownerFileName));
    // The container is parsed back and checked before any name is set. A set that fails keeps
    // empty names and is never added to the files.
    const TReadBackOutcome readBack =
        readBackContainer(set.container, password, *chain.slots[0].certificate, key, certificates);
    if (readBack != TReadBackOutcome::ok) return readBack;

    set.key = key;
    const std::string base = zebtext::toUtf8(baseName);
    set.pfxName = base + ".pfx";
    set.p8cName = base + ".p8c";
    if (withBundle) set.p7bName = base + ".p7b";
    return TReadBackOutcome::ok;
}

// The second key's set, or why there is none (reason: the text after secondKeyNotWritten).
TSecondKeyOutcome prepareSecondSet(const TConversionInputs& inputs, const TConversionFolders& folders,
                                   const TSecurePassword& password, const TContainerKeys& keys,
                                   const std::u16string& firstName, const std::u16string& date,
                                   TCertificateChain& chain, TOutputSet& set, std::u16string& reason)
{
    // With no second key, a reader that reported it damaged gives an error; otherwise the outcome
    // is simply no second key.
    if (keys.key2.empty()) {
        reason = keys.secondKeyDamaged ? zebmsg::secondKeyDamaged : zebmsg::secondKeyAbsent;
        return keys.secondKeyDamaged ? TSecondKeyOutcome::error : TSecondKeyOutcome::noSecondKey;
    }
    try {
        // the certificate is found with the key the reader holds in the clear
        const TChainSearchOutcome found =
            FindSecondKeyChain(folders.keyFolder(), folders.rootStores(), keys.privateKey2, chain);
        // A missing certificate for the second key has its own outcome, apart from chain failures.
        if (found == TChainSearchOutcome::noOwner) {
            reason = zebmsg::secondCertificateMissing;
            return TSecondKeyOutcome::noCertificate;
        }
        if (found != TChainSearchOutcome::found) {
            const auto [outcome, message] = searchFailure(found, chain);
            reason = message;
            return outcome == TConversionOutcome::certificateError ? TSecondKeyOutcome::certificateError
                                                                   : TSecondKeyOutcome::chainNotFound;
        }
        if (const TChainCheck code = checkChain(chain); code != TChainCheck::sound) {
            reason = chainCheckMessage(code, *chain.slots[1].certificate);
            return TSecondKeyOutcome::chainInvalid;
        }
        // With an alias the second name is the alias plus secondKeyNameSuffix. Without one it is
        // the owner's file stem, which can equal the first name.
        std::u16string name = inputs.alias.empty() ? fileStem(chain.ownerFileName) : inputs.alias + secondKeyNameSuffix;
        // For example, "Ivanov" against a first name "ivanov" gets the suffix.
        if (equalIgnoringCase(name, firstName)) name += secondKeyNameSuffix;  // one name on a FAT32 or exFAT stick
        const TReadBackOutcome readBack =
            buildOutputSet(password, keys.key2, chain, name + u"-" + date, inputs.saveCertificates, set);
        if (readBack != TReadBackOutcome::ok) {
            reason = readBackMessage(readBack);
            return TSecondKeyOutcome::containerCheckFailed;
        }
        return TSecondKeyOutcome::written;
    } catch (const Dstu4145exception&) {
        // a key that does not load (the signature class's own text is not for the user)
        reason = zebmsg::secondKeyUnusable + zebmsg::keyParametersUnusable;
        return TSecondKeyOutcome::error;
    } catch (const zebexception& e) {
        // a certificate with a malformed extension, a file error: the first set is written all the same
        reason = zebmsg::secondKeyUnusable + messageText(e.what());
        return TSecondKeyOutcome::error;
    }
}

TFolderConversionResult convert(const TConversionInputs& inputs, TConversionFolders& folders, TConversionUi& ui)
{
    TFolderConversionResult result;
    // Shows the message, sets the outcome and returns result, keeping any secondKey already stored
    // in it.
    auto finish = [&](TConversionOutcome outcome, const std::u16string& message) {
        ui.showMessage(message);
        result.outcome = outcome;
        return result;
    };

    // every key derived from a password is derived once in this conversion, the read-back included
    TDerivedKeyScope derivedKeys;

    // 1-2: passwords
    if (inputs.zebPassword.empty()) return finish(TConversionOutcome::noPassword, zebmsg::zebPasswordRequired);
    // Without a separate container password, the key file's password protects the container as
    // well.
    TSecurePassword pkcs12Password = inputs.pkcs12Password.empty() ? inputs.zebPassword : inputs.pkcs12Password;
    if (zebtext::hasControls(inputs.alias)) return finish(TConversionOutcome::badInput, zebmsg::aliasHasControls);
    // The alias becomes the base of the output names, so it must be a plain file name on its own.
    if (!inputs.alias.empty() && !isPlainFileName(inputs.alias))
        return finish(TConversionOutcome::badInput, zebmsg::badAlias);

    // 4-5: folders (the output folder is created only when there is something to write)
    if (!folders.open(ui)) {
        result.outcome = TConversionOutcome::cancelled;
        return result;
    }
    const TInputFolder& keyFolder = folders.keyFolder();
    if (std::u16string problem = keyFolder.unusableReason(); !problem.empty())
        return finish(TConversionOutcome::keyFileMissing, problem);

    // 6-8: the key
    if (inputs.keyFileName.empty()) return finish(TConversionOutcome::keyFileMissing, zebmsg::keyFileMissing);
    const std::string keyName = zebtext::toUtf8(inputs.keyFileName);
    TSecureBytes keyFile;
    int readError = 0;
    // Each read status has its own message. tooLarge counts as a key that does not decode, not as
    // a missing file.
    switch (keyFolder.read(keyName, kKeyFileLimit, keyFile, readError)) {
    case TFileReadStatus::ok: break;
    case TFileReadStatus::missing: return finish(TConversionOutcome::keyFileMissing, zebmsg::keyFileMissing);
    case TFileReadStatus::notRegular:
        return finish(TConversionOutcome::keyFileMissing, zebmsg::keyFileNotRegular + keyFolder.fileText(keyName));
    case TFileReadStatus::unreadable:
        return finish(TConversionOutcome::keyFileMissing, zebmsg::keyFileUnreadable + keyFolder.fileText(keyName) +
                                                              u": " + zebtext::fromUtf8(std::strerror(readError)));
    case TFileReadStatus::tooLarge:
        return finish(TConversionOutcome::keyDecodeFailed, zebmsg::keyFileTooLarge + keyFolder.fileText(keyName));
    }
    TContainerKeys keys;
    const int decoded = DecodeKeyFile(inputs.zebPassword, pkcs12Password, keyFile, keys);
    // The second key is kept only when DecodeKeyFile reports zebkey::decoded; other successful
    // codes, such as pfxInput, drop it.
    const bool secondKeyWanted = inputs.saveSecondKey && decoded == zebkey::decoded;
    if (!secondKeyWanted) {  // only the first key reaches the outputs (the vectors wipe what they let go)
        keys.key2.clear();
        keys.privateKey2.clear();
    }
    // A foreign PFX is reported as an unsupported form; every other failure is a decode failure,
    // worded from the code and the file's bytes.
    if (zebkey::failed(decoded))
        return finish(decoded == zebkey::pfxForeign ? TConversionOutcome::keyFormUnsupported
                                                    : TConversionOutcome::keyDecodeFailed,
                      keyContainerFailureText(decoded, keyFile));
    // When the input was itself a PKCS#12 container, the output container is protected by the key
    // file password, whatever pkcs12Password held.
    if (decoded == zebkey::pfxInput) {
        ui.showMessage(zebmsg::pfxInput);
        pkcs12Password = inputs.zebPassword;
    }
    const TSecureBytes& key1 = keys.key1;

    // 9-10: certificates
    // the proof of possession signs with the key the reader holds in the clear (a key bag that did
    // not open leaves none, and the signing key then fails to load as it would from the bag)
    TCertificateChain chain;
    const TChainSearchOutcome found = FindCertificateChain(keyFolder, folders.rootStores(), keys.privateKey1, chain);
    // Warnings from the search are shown even when the search then fails.
    for (const std::u16string& warning : chain.warnings) ui.showMessage(warning);
    if (found != TChainSearchOutcome::found) {
        const auto [outcome, message] = searchFailure(found, chain);
        return finish(outcome, message);
    }
    if (const TChainCheck code = checkChain(chain); code != TChainCheck::sound)
        return finish(TConversionOutcome::chainInvalid, chainCheckMessage(code, *chain.slots[1].certificate));

    // the first set: bundle, container, read-back and names
    const std::u16string date = shortDateForFileName(localNow());
    const std::u16string firstName = inputs.alias.empty() ? fileStem(chain.ownerFileName) : inputs.alias;
    TOutputSet first;
    if (const TReadBackOutcome readBack =
            buildOutputSet(pkcs12Password, key1, chain, firstName + u"-" + date, inputs.saveCertificates, first);
        readBack != TReadBackOutcome::ok)
        return finish(TConversionOutcome::containerCheckFailed, readBackMessage(readBack));

    // the second key, when asked for: a set of its own or the reason why not; it never stops the first
    TCertificateChain secondChain;
    TOutputSet second;
    std::u16string secondReason;
    if (secondKeyWanted)
        result.secondKey = prepareSecondSet(inputs, folders, pkcs12Password, keys, firstName, date, secondChain, second,
                                            secondReason);

    // the files: both sets are written as one, so they replace what the folder held together or not at all
    TOutputFolder& output = folders.outputFolder();
    std::vector<TNamedOutput> files;
    first.addTo(files);
    // Only a second set that passed its read-back joins the files.
    if (result.secondKey == TSecondKeyOutcome::written) second.addTo(files);
    // If the output folder cannot be prepared, nothing is written, so secondKey is reset to avoid
    // reporting a prepared second set as written.
    if (std::u16string problem = output.prepare(); !problem.empty()) {
        result.secondKey = TSecondKeyOutcome::notRequested;
        return finish(TConversionOutcome::error, problem);
    }
    const TOutputWriteResult written = output.write(files);
    auto joined = [](const std::vector<std::u16string>& texts) {
        std::u16string out;
        for (const auto& t : texts) out += (out.empty() ? u"" : u", ") + t;
        return out;
    };
    // Notices about an earlier interrupted set are shown whatever the outcome of this write.
    if (!written.restoredTexts.empty()) ui.showMessage(zebmsg::interruptedSetRestored + joined(written.restoredTexts));
    if (!written.interruptedTexts.empty()) ui.showMessage(zebmsg::interruptedSetKept + joined(written.interruptedTexts));
    // On busy or failed, secondKey is reset, so a write that did not complete never reports the
    // second set as written.
    if (written.outcome != TSetWriteOutcome::written) result.secondKey = TSecondKeyOutcome::notRequested;
    switch (written.outcome) {
    case TSetWriteOutcome::written: break;
    case TSetWriteOutcome::busy: return finish(TConversionOutcome::error, zebmsg::outputFolderBusy + output.placeText());
    case TSetWriteOutcome::failed:
        // A failed write goes to the error box with the full file list, not through showMessage
        // and finish.
        ui.showError(writeFailureText(written, output, files));
        result.outcome = TConversionOutcome::error;
        return result;
    }

    // The names are copied into result only after a complete write, so runConversion turns them
    // into paths only then.
    std::u16string message = first.message(output, zebmsg::pfxWritten, zebmsg::p8cWritten, zebmsg::p7bWritten);
    result.pfxName = first.pfxName;
    result.p8cName = first.p8cName;
    result.p7bName = first.p7bName;
    if (result.secondKey == TSecondKeyOutcome::written) {
        message += zebmsg::lineBreaks + second.message(output, zebmsg::secondPfxWritten, zebmsg::secondP8cWritten,
                                                       zebmsg::secondP7bWritten);
        result.secondPfxName = second.pfxName;
        result.secondP8cName = second.p8cName;
        result.secondP7bName = second.p7bName;
    } else if (secondKeyWanted) {
        message += zebmsg::lineBreaks + zebmsg::secondKeyNotWritten + secondReason;
    }
    return finish(TConversionOutcome::written, message);
}

} // namespace

// Checks in order: the MAC under the password, the key bag bytes against key, the number of
// certificate bags and each certificate byte for byte. Then it decrypts the key and proves it
// matches owner by verifying, with the owner certificate, the signZeros signature over
// popMessageLength zero bytes. Failures before decryption give integrity, a failed decryption or a
// key that does not load gives wrongPassword, and a bad signature gives mismatch.
TReadBackOutcome readBackContainer(std::span<const uint8_t> container, std::u16string_view password,
                                   const TX509Certificate& owner, std::span<const uint8_t> key,
                                   const std::vector<std::vector<uint8_t>>& certificates)
{
    auto valueOf = [](const tpkcs12envdata& d) {
        // pkcs8len bounds the useful bytes of pkcs8, with a negative value taken as 0 and never
        // beyond the vector's size.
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
        // The bag count read under the password must equal the certificates passed in, which is
        // three for sets built by buildContainer.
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
        // A negative reported length, or one larger than the buffer, counts as a wrong password.
        if (decryptor.decrypt(password, valueOf(keyData), plainLength, plain) != pkcs8result::Ok || plainLength < 0 ||
            static_cast<size_t>(plainLength) > plain.size())
            return TReadBackOutcome::wrongPassword;
        plain.resize(static_cast<size_t>(plainLength));
        const std::vector<uint8_t> signature = signZeros(plain);
        const std::vector<uint8_t> zeros(popMessageLength, 0);
        Tdstu4145Signature verifier(owner);
        verifier.update(zeros.data(), zeros.size());
        if (verifier.verify(signature) != Tdstu4145Signature::verifyValid) return TReadBackOutcome::mismatch;
    } catch (const Dstu4145exception&) {
        return TReadBackOutcome::wrongPassword;
    }
    return TReadBackOutcome::ok;
}

TConversionResult runConversion(const TConversionInputs& inputs, std::span<const fs::path> rootStoreFolders,
                                TConversionUi& ui)
{
    // Runs with default write options.
    return runConversion(inputs, rootStoreFolders, ui, TWriteOptions{});
}

TConversionResult runConversion(const TConversionInputs& inputs, std::span<const fs::path> rootStoreFolders,
                                TConversionUi& ui, const TWriteOptions& writeOptions)
{
    // Disk folders are built from the root store folders and the write options;
    // runFolderConversion does the work.
    TDiskConversionFolders folders(rootStoreFolders, writeOptions);
    const TFolderConversionResult r = runFolderConversion(inputs, folders, ui);
    TConversionResult result;
    result.outcome = r.outcome;
    result.secondKey = r.secondKey;
    // An empty name, from a file that was not written, gives an empty path.
    auto pathOf = [&](const std::string& name) {
        return name.empty() ? fs::path() : folders.diskOutputFolder().pathOf(name);
    };
    result.pfxPath = pathOf(r.pfxName);
    result.p8cPath = pathOf(r.p8cName);
    result.p7bPath = pathOf(r.p7bName);
    result.secondPfxPath = pathOf(r.secondPfxName);
    result.secondP8cPath = pathOf(r.secondP8cName);
    result.secondP7bPath = pathOf(r.secondP7bName);
    return result;
}

TFolderConversionResult runFolderConversion(const TConversionInputs& inputs, TConversionFolders& folders,
                                            TConversionUi& ui)
{
    try {
        return convert(inputs, folders, ui);
    } catch (const gostprngexception& e) {
        // Failures of the random generator are told apart by message: the self-test message gives
        // randomSelfTest, and any other gives randomNoKernel.
        ui.showError(std::string_view(e.what()) == gostprngexception::selfTestMessage ? zebmsg::randomSelfTest
                                                                                     : zebmsg::randomNoKernel);
    } catch (const std::exception& e) {
        ui.showError(messageText(e.what()));
    } catch (...) {
        ui.showError(u"Unknown error");
    }
    // After any exception the result is default-constructed, and only the error box was shown.
    return TFolderConversionResult{};
}
