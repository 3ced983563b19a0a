#include "app/core/certchain.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <functional>
#include <optional>

#include "app/core/certfiles.h"
#include "app/core/diskfolder.h"
#include "app/core/keyfolder.h"
#include "app/core/zebfiles.h"
#include "app/core/zebmessages.h"
#include "asn1/dercodecunitv3.h"
#include "platform/securewipe.h"
#include "platform/tbigint.h"
#include "platform/zebtext.h"
#include "pubkey/dstu4145v3.h"
#include "pubkey/pbes2v3.h"
#include "pubkey/pkalgorithmv3.h"
#include "x509/X509extensionsv3.h"
#include "x509/x509certificateunitv3.h"

namespace fs = std::filesystem;

namespace {

const std::u16string kDstuSignatureOid = u"1.2.804.2.1.1.1.1.3.1.1";

bool containsIgnoringCase(const std::u16string& text, const std::u16string& part)
{
    auto lower = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; };
    auto it = std::search(text.begin(), text.end(), part.begin(), part.end(),
                          [&](char16_t a, char16_t b) { return lower(a) == lower(b); });
    return it != text.end();
}

std::vector<uint8_t> subjectKeyId(const TX509Certificate& c)
{
    const TX509Extensions* ext = c.extensions();
    if (ext == nullptr) return {};
    auto ski = ext->SubjectKeyIdentifier();
    if (!ski) return {};
    std::vector<uint8_t> id;
    ski->getKeyId(id);
    id.resize(static_cast<size_t>(std::max(0, ski->keyidlen())));
    return id;
}

bool hasSubjectKeyId(const TX509Certificate& c)
{
    const TX509Extensions* ext = c.extensions();
    return ext != nullptr && ext->SubjectKeyIdentifier() != nullptr;
}

bool authorityKeyId(const TX509Certificate& c, std::vector<uint8_t>& id)
{
    const TX509Extensions* ext = c.extensions();
    if (ext == nullptr) return false;
    auto aki = ext->AuthorityKeyIdentifier();
    if (!aki) return false;
    aki->getAuthorityKeyID(id);
    id.resize(static_cast<size_t>(std::max(0, aki->authoritykeyidlen())));
    return true;
}

bool allowsDigitalSignature(const TX509Certificate& c)
{
    const TX509Extensions* ext = c.extensions();
    if (ext == nullptr) return false;
    auto ku = ext->KeyUsage();
    return ku && ku->isdigitalsignature();
}

enum class Scan { match, none, decodeError };

// The bytes of a certificate candidate; nullopt when the file is larger than a certificate file may
// be. zebfileexception when it cannot be read.
std::optional<TSecureBytes> readCandidate(const TInputFolder& folder, const std::string& name)
{
    TSecureBytes bytes;
    int error = 0;
    switch (folder.read(name, maxCertificateFileSize, bytes, error)) {
    case TFileReadStatus::ok: return bytes;
    case TFileReadStatus::tooLarge: return std::nullopt;
    case TFileReadStatus::notRegular: error = EISDIR; break;
    case TFileReadStatus::missing:
    case TFileReadStatus::unreadable: break;
    }
    // the file and the reason, in the words of the message table
    throw zebfileexception(zebtext::toUtf8(zebmsg::fileUnreadable + zebtext::escapeControls(folder.fileText(name)) +
                                           u": " + fileErrorReason(error)));
}

// The candidates of one folder, each file read and split into its certificates at most once, and
// each certificate decoded at most once, however many searches go through them. A search meets the
// certificates in file order and, within a file, in the order the file holds them, and stops where
// the first of them fails to decode (or its file is none of the accepted forms).
class TCandidateFolder {
public:
    explicit TCandidateFolder(const TInputFolder& folder)
        : ffolder(folder), ffiles(certificateCandidates(folder)), fentries(ffiles.size())
    {
    }

    Scan scan(const std::function<bool(const TX509Certificate&)>& accept, TChainSlot& slot, fs::path& failedFile)
    {
        for (size_t i = 0; i < ffiles.size(); ++i) {
            FileEntry& f = fentries[i];
            if (!f.read) {
                f.read = true;
                const auto kind = certificateFileKind(ffiles[i]).value_or(TCertificateFileKind::certificate);
                TCertificateElements elements;
                if (auto bytes = readCandidate(ffolder, ffiles[i]); bytes && certificatesInFile(*bytes, kind, elements)) {
                    f.readable = true;
                    f.certificates.resize(elements.size());
                    for (size_t k = 0; k < elements.size(); ++k) f.certificates[k].element = std::move(elements[k]);
                }
            }
            if (!f.readable) {
                failedFile = ffiles[i];
                return Scan::decodeError;
            }
            for (CertificateEntry& e : f.certificates) {
                if (!e.decoded) {
                    e.decoded = true;
                    try {
                        e.certificate = std::make_unique<TX509Certificate>(e.element, 0);
                    } catch (const x509exception&) {
                    }
                }
                if (!e.certificate) {
                    failedFile = ffiles[i];
                    return Scan::decodeError;
                }
                if (accept(*e.certificate)) {
                    slot.certificate = std::make_unique<TX509Certificate>(*e.certificate);
                    slot.fileBytes = e.element;
                    slot.file = ffiles[i];
                    return Scan::match;
                }
            }
        }
        return Scan::none;
    }

private:
    struct CertificateEntry {
        std::vector<uint8_t> element;                   // the certificate's DER element
        bool decoded = false;
        std::unique_ptr<TX509Certificate> certificate;  // null when it does not decode
    };
    struct FileEntry {
        bool read = false;
        bool readable = false;  // one of the accepted forms, within the size limit
        std::vector<CertificateEntry> certificates;
    };
    const TInputFolder& ffolder;
    std::vector<std::string> ffiles;
    std::vector<FileEntry> fentries;
};

TChainSearchOutcome findIssuers(TCandidateFolder& keyCandidates, std::span<const TInputFolder* const> rootStores,
                                TCertificateChain& chain);

} // namespace

std::vector<std::string> certificateCandidates(const TInputFolder& folder)
{
    std::vector<std::string> names = folder.fileNames();
    std::erase_if(names, [](const std::string& name) { return !certificateFileKind(name).has_value(); });
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return candidateNameLess(a, b);
    });
    return names;
}

std::vector<fs::path> certificateCandidates(const fs::path& folder)
{
    const TDiskFolder disk(folder);
    std::vector<fs::path> files;
    for (const std::string& name : certificateCandidates(disk)) files.push_back(disk.pathOf(name));
    return files;
}

bool keyIdentifiersMatch(const TX509Certificate& issued, const TX509Certificate& subject)
{
    std::vector<uint8_t> aki;
    if (!authorityKeyId(issued, aki) || !hasSubjectKeyId(subject)) return false;
    return aki == subjectKeyId(subject);
}

namespace {

std::vector<uint8_t> signZerosWith(Tdstu4145Signature& signer)
{
    const std::vector<uint8_t> zeros(popMessageLength, 0);
    signer.update(zeros.data(), zeros.size());
    std::vector<uint8_t> signature(static_cast<size_t>(signer.outputDataLen()));
    signer.sign(signature);
    return signature;
}

} // namespace

std::vector<uint8_t> signZeros(const std::u16string& password, std::span<const uint8_t> keyBlob)
{
    Tdstu4145Signature signer(password, keyBlob, 0);
    return signZerosWith(signer);
}

std::vector<uint8_t> signZeros(std::span<const uint8_t> privateKeyInfo)
{
    Tdstu4145Signature signer(Tdstu4145Signature::TPlainKey{}, privateKeyInfo, 0);
    return signZerosWith(signer);
}

bool verifiesZeros(const TX509Certificate& certificate, std::span<const uint8_t> signature)
{
    const std::vector<uint8_t> zeros(popMessageLength, 0);
    std::unique_ptr<Tdstu4145Signature> verifier;
    try {
        verifier = std::make_unique<Tdstu4145Signature>(certificate);
    } catch (const Dstu4145exception&) {
        return false;  // a public key that is not a usable DSTU key cannot match
    }
    verifier->update(zeros.data(), zeros.size());
    return verifier->verify(signature) == Tdstu4145Signature::verifyValid;
}

bool provesPossession(const TX509Certificate& certificate, const std::u16string& password,
                      std::span<const uint8_t> keyBlob)
{
    return verifiesZeros(certificate, signZeros(password, keyBlob));
}

namespace {

TChainSearchOutcome findChain(const TInputFolder& keyFolder, std::span<const TInputFolder* const> rootStores,
                              const std::function<std::vector<uint8_t>()>& sign, TCertificateChain& chain)
{
    // owner; the key signs once, when the first candidate gets as far as the proof of possession
    // (a signature over the same bytes serves every candidate's check)
    std::optional<std::vector<uint8_t>> signature;
    auto isOwner = [&](const TX509Certificate& c) {
        if (c.rootCA() || c.CA() || !containsIgnoringCase(c.signaturealgorithm(), kDstuSignatureOid) ||
            !allowsDigitalSignature(c))
            return false;
        if (!signature) signature = sign();
        return verifiesZeros(c, *signature);
    };
    TCandidateFolder keyCandidates(keyFolder);
    switch (keyCandidates.scan(isOwner, chain.slots[0], chain.failedFile)) {
    case Scan::decodeError: return TChainSearchOutcome::decodeError;
    case Scan::none: return TChainSearchOutcome::noOwner;
    case Scan::match: break;
    }
    chain.ownerFileName = chain.slots[0].file.filename().string();
    return findIssuers(keyCandidates, rootStores, chain);
}

} // namespace

TDstuPublicKey dstuPublicKeyOf(std::span<const uint8_t> privateKeyInfo)
{
    // the signing object reads the curve from the key's parameters; the scalar comes from the key
    const Tdstu4145Signature signer(Tdstu4145Signature::TPlainKey{}, privateKeyInfo, 0);
    TSecureBytes working;
    {
        std::vector<uint8_t> converted;
        const int rc = dstuKeyToWorkingForm(privateKeyInfo, converted);
        working = TSecureBytes(std::move(converted));
        if (rc != 0) throw Dstu4145exception(Dstu4145exception::privateKeyMessage);
    }
    std::vector<uint8_t> algorithm;
    TSecureBytes octets;
    TBigInt d;
    if (parsePrivateKeyInfo(working, algorithm, octets) != 0 || octets.empty() || octets[0] != 0x02 ||
        decodeBigInteger(octets, 0, d) != derresult::Ok)
        throw Dstu4145exception(Dstu4145exception::privateKeyMessage);
    TDstuPublicKey key{signer.getCurve(), {}};
    key.point = ecNegate(key.curve, ecMul(key.curve, key.curve.BasePoint, d));
    return key;
}

TDstuPublicKey dstuPublicKeyOf(std::u16string_view password, std::span<const uint8_t> keyBlob)
{
    TSecureBytes plain;
    if (!decryptSigningKey(password, keyBlob, plain, dstuMaxPrivateKeyInfo))
        throw Dstu4145exception(Dstu4145exception::privateKeyMessage);
    return dstuPublicKeyOf(plain);
}

bool holdsPublicKey(const TX509Certificate& certificate, const TDstuPublicKey& key)
{
    std::unique_ptr<Tdstu4145Signature> verifier;
    try {
        verifier = std::make_unique<Tdstu4145Signature>(certificate);
    } catch (const Dstu4145exception&) {
        return false;  // a public key that is not a usable DSTU key cannot match
    }
    const TECurvebin c = verifier->getCurve();
    const Tfield& f = c.ecgf;
    const Tfield& g = key.curve.ecgf;
    const bool sameField = f.Fdegree == g.Fdegree && f.Fk == g.Fk && f.Fj == g.Fj && f.Fl == g.Fl;
    if (!sameField || c.a != key.curve.a || !gfEqual(f, c.b, key.curve.b) || !(c.EcOrder == key.curve.EcOrder) ||
        !gfEqual(f, c.BasePoint.x, key.curve.BasePoint.x) || !gfEqual(f, c.BasePoint.y, key.curve.BasePoint.y))
        return false;
    const TECpointbin q = verifier->getPublickey();
    return !ecIsInfinity(key.curve, key.point) && gfEqual(f, q.x, key.point.x) && gfEqual(f, q.y, key.point.y);
}

TChainSearchOutcome FindSecondKeyChain(const TInputFolder& keyFolder, std::span<const TInputFolder* const> rootStores,
                                       std::span<const uint8_t> privateKeyInfo, TCertificateChain& chain)
{
    const TDstuPublicKey key = dstuPublicKeyOf(privateKeyInfo);
    TCandidateFolder keyCandidates(keyFolder);
    auto isHolder = [&](const TX509Certificate& c) { return !c.CA() && holdsPublicKey(c, key); };
    switch (keyCandidates.scan(isHolder, chain.slots[0], chain.failedFile)) {
    case Scan::decodeError: return TChainSearchOutcome::decodeError;
    case Scan::none: return TChainSearchOutcome::noOwner;
    case Scan::match: break;
    }
    chain.ownerFileName = chain.slots[0].file.filename().string();
    return findIssuers(keyCandidates, rootStores, chain);
}

TChainSearchOutcome FindSecondKeyChain(const fs::path& keyFolder, std::span<const fs::path> rootStoreFolders,
                                       std::u16string_view pkcs12Password, std::span<const uint8_t> keyBlob,
                                       TCertificateChain& chain)
{
    TSecureBytes plain;
    if (!decryptSigningKey(pkcs12Password, keyBlob, plain, dstuMaxPrivateKeyInfo))
        throw Dstu4145exception(Dstu4145exception::privateKeyMessage);
    return FindSecondKeyChain(keyFolder, rootStoreFolders, plain, chain);
}

TChainSearchOutcome FindSecondKeyChain(const fs::path& keyFolder, std::span<const fs::path> rootStoreFolders,
                                       std::span<const uint8_t> privateKeyInfo, TCertificateChain& chain)
{
    const TDiskRootStores stores(rootStoreFolders);
    return FindSecondKeyChain(TDiskFolder(keyFolder), stores.folders(), privateKeyInfo, chain);
}

namespace {

// The intermediate and the root above slot 0.
TChainSearchOutcome findIssuers(TCandidateFolder& keyCandidates, std::span<const TInputFolder* const> rootStores,
                                TCertificateChain& chain)
{
    // intermediate
    const TX509Certificate& owner = *chain.slots[0].certificate;
    auto isIntermediate = [&](const TX509Certificate& c) {
        return !c.rootCA() && c.CA() && keyIdentifiersMatch(owner, c);
    };
    switch (keyCandidates.scan(isIntermediate, chain.slots[1], chain.failedFile)) {
    case Scan::decodeError: return TChainSearchOutcome::decodeError;
    case Scan::none: return TChainSearchOutcome::noIntermediate;
    case Scan::match: break;
    }

    // root: the key folder first, then the root store
    const TX509Certificate& intermediate = *chain.slots[1].certificate;
    auto isRoot = [&](const TX509Certificate& c) { return c.rootCA() && keyIdentifiersMatch(intermediate, c); };
    switch (keyCandidates.scan(isRoot, chain.slots[2], chain.failedFile)) {
    case Scan::decodeError: return TChainSearchOutcome::decodeError;
    case Scan::match: return TChainSearchOutcome::found;
    case Scan::none: break;
    }
    for (const TInputFolder* store : rootStores) {
        TCandidateFolder storeCandidates(*store);
        switch (storeCandidates.scan(isRoot, chain.slots[2], chain.failedFile)) {
        case Scan::decodeError: return TChainSearchOutcome::decodeError;
        case Scan::match: return TChainSearchOutcome::found;
        case Scan::none: break;
        }
    }
    return TChainSearchOutcome::noRoot;
}

} // namespace

TChainSearchOutcome FindCertificateChain(const TInputFolder& keyFolder, std::span<const TInputFolder* const> rootStores,
                                         std::span<const uint8_t> privateKeyInfo, TCertificateChain& chain)
{
    return findChain(keyFolder, rootStores, [&] { return signZeros(privateKeyInfo); }, chain);
}

TChainSearchOutcome FindCertificateChain(const fs::path& keyFolder, std::span<const fs::path> rootStoreFolders,
                                         std::span<const uint8_t> privateKeyInfo, TCertificateChain& chain)
{
    const TDiskRootStores stores(rootStoreFolders);
    return FindCertificateChain(TDiskFolder(keyFolder), stores.folders(), privateKeyInfo, chain);
}

TChainSearchOutcome FindCertificateChain(const fs::path& keyFolder, std::span<const fs::path> rootStoreFolders,
                                         const std::u16string& pkcs12Password, std::span<const uint8_t> keyBlob,
                                         TCertificateChain& chain)
{
    const TDiskRootStores stores(rootStoreFolders);
    return findChain(TDiskFolder(keyFolder), stores.folders(), [&] { return signZeros(pkcs12Password, keyBlob); },
                     chain);
}

TChainCheck CheckCertificateChain(const TX509Certificate* const* certificates, int count)
{
    for (int i = 0; i < count; ++i) {
        const TX509Certificate& c = *certificates[i];
        if (i == count - 1) {
            if (!c.rootCA()) return TChainCheck::lastNotRoot;
            if (!c.isValid()) return TChainCheck::rootExpired;
            if (c.verify(c) != TPKsignature::verifyValid) return TChainCheck::rootSignatureBad;
        } else {
            const TX509Certificate& next = *certificates[i + 1];
            if (!keyIdentifiersMatch(c, next)) return TChainCheck::keyIdentifierMismatch;
            if (i == count - 2 && !c.CA()) return TChainCheck::intermediateNotCa;
            if (!c.isValid()) return TChainCheck::expired;
            if (c.verify(next) != TPKsignature::verifyValid) return TChainCheck::signatureBad;
        }
    }
    return TChainCheck::sound;
}
