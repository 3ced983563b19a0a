#include "app/core/certchain.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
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

// What one search passed over or left untried. Real key folders hold a handful of certificates and
// authority bundles a few hundred, of which one or two fit a slot: the caps (maxChainCandidates,
// maxChainChecks) stop a folder of thousands of look-alikes and are said when reached.
struct TSearchLog {
    bool capReached = false;
    int chainChecks = 0;                     // complete chains checked
    std::vector<std::u16string> passedOver;  // root store files that do not decode
};

// The DER elements a slot's search has met (views into the folders' entries, which stay put).
using TSeen = std::unordered_set<std::string_view>;

// The candidates of one folder, each file read and split into its certificates at most once, and
// each certificate decoded at most once, however many searches go through them. A search meets the
// certificates in file order and, within a file, in the order the file holds them. In the key folder
// it stops where the first of them fails to decode (or its file is none of the accepted forms); in a
// root store such a file is passed over and noted.
class TCandidateFolder {
public:
    TCandidateFolder(const TInputFolder& folder, bool passOverUndecodable = false)
        : ffolder(folder), fpassOver(passOverUndecodable), ffiles(certificateCandidates(folder)), fentries(ffiles.size())
    {
    }

    struct TMatch {
        const TX509Certificate* certificate;
        const std::vector<uint8_t>* element;
        const std::string* file;
    };

    // Visits each certificate that `accept` takes, in order and each distinct DER element once (also
    // across the folders sharing `seen`), until `visit` answers true. decodeError when an undecodable
    // file comes before the first accepted certificate (key folder); after it, it ends the list.
    Scan each(const std::function<bool(const TX509Certificate&)>& accept, const std::function<bool(const TMatch&)>& visit,
              TSeen& seen, TSearchLog& log, fs::path& failedFile)
    {
        bool matched = false;
        std::size_t accepted = 0;
        for (size_t i = 0; i < ffiles.size(); ++i) {
            FileEntry& f = fentries[i];
            load(i);
            if (!f.readable) {
                if (fpassOver) {
                    note(log, i);
                    continue;
                }
                if (matched) return Scan::match;
                failedFile = ffiles[i];
                return Scan::decodeError;
            }
            for (CertificateEntry& e : f.certificates) {
                decode(e);
                if (!e.certificate) {
                    if (fpassOver) {
                        note(log, i);
                        break;
                    }
                    if (matched) return Scan::match;
                    failedFile = ffiles[i];
                    return Scan::decodeError;
                }
                const std::string_view der(reinterpret_cast<const char*>(e.element.data()), e.element.size());
                if (!seen.insert(der).second) continue;
                if (!accept(*e.certificate)) continue;
                if (accepted == maxChainCandidates) {
                    log.capReached = true;
                    return Scan::match;
                }
                ++accepted;
                matched = true;
                if (visit(TMatch{e.certificate.get(), &e.element, &ffiles[i]})) return Scan::match;
            }
        }
        return matched ? Scan::match : Scan::none;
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
        bool noted = false;     // passed over and noted
        std::vector<CertificateEntry> certificates;
    };

    void load(size_t i)
    {
        FileEntry& f = fentries[i];
        if (f.read) return;
        f.read = true;
        const auto kind = certificateFileKind(ffiles[i]).value_or(TCertificateFileKind::certificate);
        TCertificateElements elements;
        if (auto bytes = readCandidate(ffolder, ffiles[i]); bytes && certificatesInFile(*bytes, kind, elements)) {
            f.readable = true;
            f.certificates.resize(elements.size());
            for (size_t k = 0; k < elements.size(); ++k) f.certificates[k].element = std::move(elements[k]);
        }
    }

    static void decode(CertificateEntry& e)
    {
        if (e.decoded) return;
        e.decoded = true;
        try {
            e.certificate = std::make_unique<TX509Certificate>(e.element, 0);
        } catch (const x509exception&) {
        }
    }

    void note(TSearchLog& log, size_t i)
    {
        if (fentries[i].noted) return;
        fentries[i].noted = true;
        log.passedOver.push_back(ffolder.fileText(ffiles[i]));
    }

    const TInputFolder& ffolder;
    bool fpassOver;
    std::vector<std::string> ffiles;
    std::vector<FileEntry> fentries;
};

void fillSlot(TChainSlot& slot, const TCandidateFolder::TMatch& m)
{
    slot.certificate = std::make_unique<TX509Certificate>(*m.certificate);
    slot.fileBytes = *m.element;
    slot.file = *m.file;
}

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

using TAccept = std::function<bool(const TX509Certificate&)>;

TChainSearchOutcome findIssuers(TCandidateFolder& keyCandidates, std::vector<TCandidateFolder>& stores,
                                TCertificateChain& chain, TSearchLog& log);

bool chainIsSound(const TCertificateChain& chain, TSearchLog& log)
{
    ++log.chainChecks;
    const TX509Certificate* members[3] = {chain.slots[0].certificate.get(), chain.slots[1].certificate.get(),
                                          chain.slots[2].certificate.get()};
    return CheckCertificateChain(members, 3) == TChainCheck::sound;
}

bool checksLeft(TSearchLog& log)
{
    if (log.chainChecks < maxChainChecks) return true;
    log.capReached = true;
    return false;
}

void moveChain(TCertificateChain& to, TCertificateChain& from)
{
    for (size_t i = 0; i < to.slots.size(); ++i) to.slots[i] = std::move(from.slots[i]);
    to.ownerFileName = std::move(from.ownerFileName);
    to.failedFile = std::move(from.failedFile);
}

// What the search passed over or left unexamined, for the user.
void addWarnings(const TSearchLog& log, TCertificateChain& chain)
{
    for (const auto& file : log.passedOver) chain.warnings.push_back(zebmsg::rootStoreFilePassedOver + file);
    if (log.capReached) chain.warnings.push_back(zebmsg::chainCandidatesCapped);
}

// Slot 0 and the chain above it: every candidate the owner test accepts is tried in name order, and
// the first whose chain checks is taken; when none does, the first candidate's outcome (its chain, or
// why it has none) is the answer, as it would be with that candidate alone.
TChainSearchOutcome searchFrom(const TInputFolder& keyFolder, std::span<const TInputFolder* const> rootStores,
                               const TAccept& isOwner, TCertificateChain& chain)
{
    TCandidateFolder keyCandidates(keyFolder);
    std::vector<TCandidateFolder> stores;
    stores.reserve(rootStores.size());
    for (const TInputFolder* store : rootStores) stores.emplace_back(*store, true);
    TSearchLog log;
    TSeen seen;
    std::optional<TChainSearchOutcome> firstOutcome;
    TCertificateChain first;
    bool done = false;
    const Scan owners = keyCandidates.each(
        isOwner,
        [&](const TCandidateFolder::TMatch& m) {
            TCertificateChain attempt;
            fillSlot(attempt.slots[0], m);
            attempt.ownerFileName = fs::path(*m.file).filename().string();
            const TChainSearchOutcome outcome = findIssuers(keyCandidates, stores, attempt, log);
            if (outcome == TChainSearchOutcome::found && (!firstOutcome || checksLeft(log)) && chainIsSound(attempt, log)) {
                moveChain(chain, attempt);
                done = true;
                return true;
            }
            if (!firstOutcome) {
                firstOutcome = outcome;
                moveChain(first, attempt);
            }
            return !checksLeft(log);
        },
        seen, log, chain.failedFile);
    addWarnings(log, chain);
    if (done) return TChainSearchOutcome::found;
    if (!firstOutcome) return owners == Scan::decodeError ? TChainSearchOutcome::decodeError : TChainSearchOutcome::noOwner;
    moveChain(chain, first);
    return *firstOutcome;
}

TChainSearchOutcome findChain(const TInputFolder& keyFolder, std::span<const TInputFolder* const> rootStores,
                              const std::function<std::vector<uint8_t>()>& sign, TCertificateChain& chain)
{
    // owner; the key signs once, when the first candidate gets as far as the proof of possession
    // (a signature over the same bytes serves every candidate's check)
    std::optional<std::vector<uint8_t>> signature;
    std::map<std::string, bool> verdicts;  // by public key info: renewed certificates share one
    bool capped = false;
    auto isOwner = [&](const TX509Certificate& c) {
        if (c.rootCA() || c.CA() || !containsIgnoringCase(c.signaturealgorithm(), kDstuSignatureOid) ||
            !allowsDigitalSignature(c))
            return false;
        if (!signature) signature = sign();
        const std::vector<uint8_t> spki = c.getPublicKeyInfo();
        std::string key(spki.begin(), spki.end());
        if (const auto known = verdicts.find(key); known != verdicts.end()) return known->second;
        // each distinct public key costs a signature check: as many as the cap allows
        if (verdicts.size() == maxChainCandidates) {
            capped = true;
            return false;
        }
        return verdicts.emplace(std::move(key), verifiesZeros(c, *signature)).first->second;
    };
    const TChainSearchOutcome outcome = searchFrom(keyFolder, rootStores, isOwner, chain);
    if (capped && std::find(chain.warnings.begin(), chain.warnings.end(), zebmsg::chainCandidatesCapped) == chain.warnings.end())
        chain.warnings.push_back(zebmsg::chainCandidatesCapped);
    return outcome;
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
    auto isHolder = [&](const TX509Certificate& c) { return !c.CA() && holdsPublicKey(c, key); };
    return searchFrom(keyFolder, rootStores, isHolder, chain);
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

// The intermediate and the root above slot 0: the first pair in name order whose chain checks
// (intermediates from the key folder; roots from the key folder, then each root store), else the
// first pair found or, when the first intermediate has no root, that failure.
TChainSearchOutcome findIssuers(TCandidateFolder& keyCandidates, std::vector<TCandidateFolder>& stores,
                                TCertificateChain& chain, TSearchLog& log)
{
    const TX509Certificate& owner = *chain.slots[0].certificate;
    auto isIntermediate = [&](const TX509Certificate& c) {
        return !c.rootCA() && c.CA() && keyIdentifiersMatch(owner, c);
    };
    std::optional<TChainSearchOutcome> firstOutcome;
    TChainSlot firstIntermediate, firstRoot;
    fs::path firstFailed;
    bool done = false;
    TSeen seenIntermediates;
    const Scan intermediates = keyCandidates.each(
        isIntermediate,
        [&](const TCandidateFolder::TMatch& im) {
            fillSlot(chain.slots[1], im);
            const TX509Certificate& intermediate = *chain.slots[1].certificate;
            auto isRoot = [&](const TX509Certificate& c) { return c.rootCA() && keyIdentifiersMatch(intermediate, c); };
            bool anyRoot = false;
            auto tryRoot = [&](const TCandidateFolder::TMatch& r) {
                fillSlot(chain.slots[2], r);
                const bool firstChain = !firstOutcome && !anyRoot;
                anyRoot = true;
                if ((firstChain || checksLeft(log)) && chainIsSound(chain, log)) {
                    done = true;
                    return true;
                }
                if (firstChain) {
                    firstOutcome = TChainSearchOutcome::found;
                    firstIntermediate.certificate = std::make_unique<TX509Certificate>(intermediate);
                    firstIntermediate.fileBytes = chain.slots[1].fileBytes;
                    firstIntermediate.file = chain.slots[1].file;
                    firstRoot = std::move(chain.slots[2]);
                }
                return !checksLeft(log);
            };
            // the root: the key folder first (where an undecodable file stops the search), then the stores
            TSeen seenRoots;
            fs::path failed;
            if (keyCandidates.each(isRoot, tryRoot, seenRoots, log, failed) == Scan::decodeError) {
                if (!firstOutcome) {
                    firstOutcome = TChainSearchOutcome::decodeError;
                    firstFailed = failed;
                }
                return false;
            }
            for (TCandidateFolder& store : stores) {
                if (done || !checksLeft(log)) break;
                store.each(isRoot, tryRoot, seenRoots, log, failed);
            }
            if (done) return true;
            if (!anyRoot && !firstOutcome) {
                firstOutcome = TChainSearchOutcome::noRoot;
                firstIntermediate.certificate = std::make_unique<TX509Certificate>(intermediate);
                firstIntermediate.fileBytes = chain.slots[1].fileBytes;
                firstIntermediate.file = chain.slots[1].file;
            }
            return !checksLeft(log);
        },
        seenIntermediates, log, chain.failedFile);
    if (done) return TChainSearchOutcome::found;
    if (!firstOutcome)
        return intermediates == Scan::decodeError ? TChainSearchOutcome::decodeError : TChainSearchOutcome::noIntermediate;
    chain.slots[1] = std::move(firstIntermediate);
    chain.slots[2] = std::move(firstRoot);
    if (*firstOutcome == TChainSearchOutcome::decodeError) chain.failedFile = firstFailed;
    return *firstOutcome;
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

namespace {

// `c` is signed by `issuer`. An issuer key of an algorithm the signature class cannot take (another
// writer's key under an identifier that matches) fails as an invalid signature would.
bool signedBy(const TX509Certificate& c, const TX509Certificate& issuer)
{
    try {
        return c.verify(issuer) == TPKsignature::verifyValid;
    } catch (const zebexception&) {
        return false;
    }
}

} // namespace

TChainCheck CheckCertificateChain(const TX509Certificate* const* certificates, int count)
{
    for (int i = 0; i < count; ++i) {
        const TX509Certificate& c = *certificates[i];
        if (i == count - 1) {
            if (!c.rootCA()) return TChainCheck::lastNotRoot;
            if (!c.isValid()) return TChainCheck::rootExpired;
            if (!signedBy(c, c)) return TChainCheck::rootSignatureBad;
        } else {
            const TX509Certificate& next = *certificates[i + 1];
            if (!keyIdentifiersMatch(c, next)) return TChainCheck::keyIdentifierMismatch;
            if (i == count - 2 && !c.CA()) return TChainCheck::intermediateNotCa;
            if (!c.isValid()) return TChainCheck::expired;
            if (!signedBy(c, next)) return TChainCheck::signatureBad;
        }
    }
    return TChainCheck::sound;
}
