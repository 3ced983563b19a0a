/*
 * Decodes, stores and re-encodes raw X.509 extensions, and builds typed extension objects from
 * them on demand. The container's constructor walks the DER Extensions SEQUENCE and turns each
 * item into a TX509basicExtension. That entry holds the identifier, the critical flag and the
 * whole extnValue element; identifiers missing from the known table are also listed by
 * criticality. Lookups scan the entries in order and take the first match. Typed properties pass
 * that entry's stored value, at position 0, to the class's value constructor. Encoding rebuilds
 * each Extension from the stored parts and wraps them all in one SEQUENCE; malformed input is
 * reported through fail().
 */
#include "x509/X509extensionsv3.h"

#include <algorithm>
#include <array>

#include "asn1/dercodecunitv3.h"
#include "platform/bytecursor.h"
#include "platform/zebtime.h"

#include <cstdio>
#include "x509/generalnamesunitv3.h"
#include "x509/extensions/extensionsupport.h"

using namespace x509ext;

namespace {

// knownExtensionOid(i) answers entry i, so this order is part of the interface; the 36 entries
// fill the array exactly.
const std::array<const char16_t*, knownExtensionCount> knownTable = {
    x509extoid::AuthorityKeyIdentifier, x509extoid::SubjectKeyIdentifier,   x509extoid::KeyUsage,
    x509extoid::SubjectAltName,         x509extoid::IssuerAltName,          x509extoid::BasicConstraints,
    x509extoid::ExtendedKeyUsage,       x509extoid::QcStatements,           x509extoid::SubjectDirectoryAttributes,
    x509extoid::ReasonCode,             x509extoid::BiometricInfo,          x509extoid::InvalidityDate,
    x509extoid::CrlNumber,              x509extoid::DeltaCrlIndicator,      x509extoid::CertificatePolicies,
    x509extoid::CrlDistributionPoints,  x509extoid::FreshestCrl,            x509extoid::InhibitAnyPolicy,
    x509extoid::PolicyConstraints,      x509extoid::NameConstraints,        x509extoid::PolicyMappings,
    x509extoid::HoldInstruction,        x509extoid::OcspNonce,              x509extoid::AuthorityInfoAccess,
    x509extoid::SubjectInfoAccess,      x509extoid::NetscapeCertType,       x509extoid::NetscapeBaseUrl,
    x509extoid::NetscapeRevocationUrl,  x509extoid::NetscapeCARevocationUrl, x509extoid::NetscapeCertRenewalUrl,
    x509extoid::NetscapeCAPolicyUrl,    x509extoid::NetscapeSSLServerName,  x509extoid::NetscapeComment,
    x509extoid::Edrpou,                 x509extoid::Drfo,                   x509extoid::UaReserved,
};
} // namespace

std::u16string knownExtensionOid(int index)
{
    // A negative index or one at or past the count gives empty text instead of reading outside the
    // table.
    if (index < 0 || index >= knownExtensionCount) return {};
    return knownTable[static_cast<std::size_t>(index)];
}

bool isKnownExtension(const std::u16string& oid)
{
    return std::any_of(knownTable.begin(), knownTable.end(), [&](const char16_t* k) { return oid == k; });
}

// ---------------------------------------------------------------------------------------------
// TX509basicExtension
// ---------------------------------------------------------------------------------------------

TX509basicExtension::TX509basicExtension(const std::u16string& oid, bool critical, std::span<const uint8_t> value,
                                         int length, int offset)
    : fOid(oid), fCriticalty(critical)
{
    // Checked before the copy so the iterator arithmetic below stays inside value; for a size of
    // 10 with offset 4, length 6 passes and length 7 fails.
    if (!bytesAvailable(value.size(), offset, length)) fail();
    fValue.assign(value.begin() + offset, value.begin() + offset + length);
    // fExtSize equals the number of octets copied, so getValue reports exactly what was stored.
    fExtSize = length;
}

TX509basicExtension::TX509basicExtension(std::span<const uint8_t> data, std::size_t pos)
{
    // The outer Extension SEQUENCE; its content is parsed below with positions relative to seq.
    const Element ext = requireElement(data, pos, 0x30);
    const std::span<const uint8_t> seq = ext.content;
    // The first octet must be the OID tag, which is checked before decodeOID reads anything.
    if (seq.empty() || seq[0] != 0x06) fail();
    if (decodeOID(seq, 0, fOid) != derresult::Ok) fail();
    oidElement(fOid);  // an identifier that could not be written back is refused here
    // Steps past the OID element taking seq[1] as its one length octet: 06 03 55 1D 0F puts p at
    // 5.
    std::size_t p = 2 + static_cast<std::size_t>(seq[1]);
    // Only the exact octets 01 01 FF set the flag. Any other BOOLEAN is left in place, and the
    // OCTET STRING check below then rejects it. bytesAvailable keeps the reads of seq[p..p+2]
    // inside seq.
    if (bytesAvailable(seq.size(), static_cast<long long>(p), 3) && seq[p] == 0x01 && seq[p + 1] == 0x01 &&
        seq[p + 2] == 0xFF) {
        fCriticalty = true;
        p += 3;
    }
    const Element value = requireElement(seq, p, 0x04);
    // The whole element is kept, tag and length included, so typed constructors can reparse it
    // from position 0.
    fValue.assign(value.whole.begin(), value.whole.end());
    fExtSize = static_cast<int>(fValue.size());
}

void TX509basicExtension::setValueContent(const std::u16string& oid, bool critical, std::span<const uint8_t> content)
{
    fOid = oid;
    fCriticalty = critical;
    // Wraps content as an OCTET STRING: three content octets give fValue 04 03 xx xx xx and
    // fExtSize 5.
    fValue = derElement(0x04, content);
    fExtSize = static_cast<int>(fValue.size());
}

std::span<const uint8_t> TX509basicExtension::takeValueElement(std::span<const uint8_t> data, std::size_t pos)
{
    Element e;
    // Any tag is accepted here; the caller checks it.
    if (!readElementAt(data, pos, e)) fail();
    fValue.assign(e.whole.begin(), e.whole.end());
    fExtSize = static_cast<int>(fValue.size());
    // The returned span views fValue, not data, so it is valid only until fValue is next assigned
    // or the object is destroyed.
    return std::span<const uint8_t>(fValue).subspan(e.headerLength);
}

std::u16string TX509basicExtension::headerLines(const std::u16string& title, bool altIdSpelling) const
{
    std::u16string s = title + crlf;
    s += altIdSpelling ? u"об'єктний идентифікатор: " : u"об'єктний ідентифікатор: ";
    s += fOid + crlf;
    s += u"критичність: ";
    s += fCriticalty ? u"true" : u"false";
    s += crlf;
    return s;
}

std::u16string TX509basicExtension::toString() const
{
    // The generic display prints fValue in hex including its tag and length octets, not only the
    // content.
    return headerLines(u"Розширення") + u"значення: " + hexBytes(fValue) + crlf;
}

void TX509basicExtension::encode(std::vector<uint8_t>& buffer, int pos, int& length) const
{
    const std::vector<uint8_t> element = encode();
    appendTo(buffer, pos, element);
    // length is the size of the element written, which callers can use to advance pos.
    length = static_cast<int>(element.size());
}

std::vector<uint8_t> TX509basicExtension::encode() const
{
    // A false flag is left out rather than written as BOOLEAN FALSE. A DER entry read by the data
    // constructor therefore encodes back to the same octets.
    std::vector<uint8_t> content = oidElement(fOid);
    if (fCriticalty) content.insert(content.end(), {0x01, 0x01, 0xFF});
    content.insert(content.end(), fValue.begin(), fValue.end());
    return derElement(0x30, content);
}

int TX509basicExtension::getValue(std::vector<uint8_t>& buffer, int offset) const
{
    // An empty value writes nothing and answers 0, leaving buffer untouched.
    if (fValue.empty()) return 0;
    appendTo(buffer, offset, fValue);
    return fExtSize;
}

// ---------------------------------------------------------------------------------------------
// TX509Extensions
// ---------------------------------------------------------------------------------------------

TX509Extensions::TX509Extensions(std::span<const uint8_t> data, std::size_t pos)
{
    const Element seq = requireElement(data, pos, 0x30);
    const std::span<const uint8_t> content = seq.content;
    std::size_t p = 0;
    while (p < content.size()) {
        Element e;
        // Each item must start with a SEQUENCE tag and fit inside content before it is parsed. e
        // also supplies the total size used to advance p.
        if (content[p] != 0x30 || !readElementAt(content, p, e)) fail();
        TX509basicExtension ext(content, p);
        // Unknown identifiers are recorded in the order met; a repeated identifier is listed each
        // time.
        if (!isKnownExtension(ext.oid())) {
            if (ext.criticalty()) funknowncritical.push_back(ext.oid());
            else funknownnoncritical.push_back(ext.oid());
        }
        // Unknown entries are kept too, so encoding writes every extension that was read.
        fext.push_back(std::move(ext));
        // With items of 15 and 9 octets, p goes to 15 and then 24; the loop ends when p reaches
        // the content size.
        p += e.total;
    }
}

// Identifiers already present are still appended; lookups by identifier keep finding the earlier
// entry.
void TX509Extensions::setExtension(const TX509basicExtension& ext) { fext.emplace_back(ext); }

void TX509Extensions::deleteExtension(int index)
{
    // The unknown-identifier lists are not touched, so they may still name a deleted entry.
    if (index < 0 || index >= size()) return;
    fext.erase(fext.begin() + index);
}

std::vector<uint8_t> TX509Extensions::getEncoded() const
{
    // An empty container encodes to no octets at all, not to an empty SEQUENCE 30 00.
    if (fext.empty()) return {};
    std::vector<uint8_t> content;
    // Entries are written in stored order, each with its own SEQUENCE header.
    for (const auto& e : fext) {
        const std::vector<uint8_t> one = e.encode();
        content.insert(content.end(), one.begin(), one.end());
    }
    return derElement(0x30, content);
}

void TX509Extensions::getEncoded(std::vector<uint8_t>& buffer, int pos, int& length) const
{
    const std::vector<uint8_t> encoded = getEncoded();
    // When nothing is encoded, buffer is left as it is and length becomes 0.
    if (!encoded.empty()) appendTo(buffer, pos, encoded);
    length = static_cast<int>(encoded.size());
}

std::unique_ptr<TX509basicExtension> TX509Extensions::getExtensionAt(int index) const
{
    if (index < 0 || index >= size()) return nullptr;
    // The copy is of the raw entry only; use the typed properties for parsed fields.
    return std::make_unique<TX509basicExtension>(fext[static_cast<std::size_t>(index)]);
}

int TX509Extensions::getExtPos(const std::u16string& oid) const
{
    for (std::size_t i = 0; i < fext.size(); ++i)
        if (fext[i].oid() == oid) return static_cast<int>(i);
    return -1;
}

int TX509Extensions::getExtensionValue(const std::u16string& oid, std::vector<uint8_t>& buffer) const
{
    // A missing identifier gives index -1, which getExtensionValueAt answers with 0.
    return getExtensionValueAt(getExtPos(oid), buffer);
}

int TX509Extensions::getExtensionValueLen(const std::u16string& oid) const
{
    return getExtensionValueLenAt(getExtPos(oid));
}

int TX509Extensions::getExtensionValueAt(int index, std::vector<uint8_t>& buffer) const
{
    if (index < 0 || index >= size()) return 0;
    // Offset 0: the value overwrites the start of buffer, which grows only when too short.
    return fext[static_cast<std::size_t>(index)].getValue(buffer, 0);
}

int TX509Extensions::getExtensionValueLenAt(int index) const
{
    if (index < 0 || index >= size()) return 0;
    return fext[static_cast<std::size_t>(index)].extsize();
}

bool TX509Extensions::getExtensionCriticaltyat(const std::u16string& oid) const
{
    const int index = getExtPos(oid);
    // The index test comes first, so -1 is never used to index fext.
    return index >= 0 && fext[static_cast<std::size_t>(index)].criticalty();
}

std::u16string TX509Extensions::getUnknownCriticalOID(int index) const
{
    if (index < 0 || index >= unknowncriticalsize()) return {};
    return funknowncritical[static_cast<std::size_t>(index)];
}

std::u16string TX509Extensions::getUnknownNonCriticalOID(int index) const
{
    if (index < 0 || index >= unknownnoncritical()) return {};
    return funknownnoncritical[static_cast<std::size_t>(index)];
}

const TX509basicExtension* TX509Extensions::find(const char16_t* oid) const
{
    const int index = getExtPos(oid);
    // The pointer refers into fext and is valid only until the next setExtension or
    // deleteExtension.
    return index < 0 ? nullptr : &fext[static_cast<std::size_t>(index)];
}

namespace {
// Builds T from the stored extnValue element at position 0. The entry's flag is not passed, so T's
// own constructor decides criticality, and a malformed value raises from T's constructor.
template <class T>
std::unique_ptr<T> typed(const TX509basicExtension* entry)
{
    if (entry == nullptr) return nullptr;
    return std::make_unique<T>(std::span<const uint8_t>(entry->value()), std::size_t{0});
}
} // namespace

std::unique_ptr<TX509authorityKeyIdentifier> TX509Extensions::AuthorityKeyIdentifier() const
{
    return typed<TX509authorityKeyIdentifier>(find(x509extoid::AuthorityKeyIdentifier));
}

std::unique_ptr<TX509subjectKeyIdentifier> TX509Extensions::SubjectKeyIdentifier() const
{
    return typed<TX509subjectKeyIdentifier>(find(x509extoid::SubjectKeyIdentifier));
}

std::unique_ptr<TX509keyusage> TX509Extensions::KeyUsage() const
{
    return typed<TX509keyusage>(find(x509extoid::KeyUsage));
}

std::unique_ptr<TX509basicConstraints> TX509Extensions::basicConstraints() const
{
    return typed<TX509basicConstraints>(find(x509extoid::BasicConstraints));
}

// ---------------------------------------------------------------------------------------------
// Typed properties of the further extensions
// ---------------------------------------------------------------------------------------------

#define ZEB_TYPED_PROPERTY(Name, Class, Oid) \
    std::unique_ptr<Class> TX509Extensions::Name() const { return typed<Class>(find(Oid)); }

// Each expansion defines one property that finds the first entry with the identifier and builds
// the class through typed.
ZEB_TYPED_PROPERTY(subjectAltname, TX509SubjectAltName, x509extoid::SubjectAltName)
ZEB_TYPED_PROPERTY(issuerAltname, TX509IssuerAltName, x509extoid::IssuerAltName)
ZEB_TYPED_PROPERTY(qsStatements, TX509qsStatements, x509extoid::QcStatements)
ZEB_TYPED_PROPERTY(subjectDirectoryAttributes, TX509SubjectDirectoryAttributes, x509extoid::SubjectDirectoryAttributes)
ZEB_TYPED_PROPERTY(reasonCode, TX509reasoncode, x509extoid::ReasonCode)
ZEB_TYPED_PROPERTY(biometricInfo, TX509BiometricInfo, x509extoid::BiometricInfo)
ZEB_TYPED_PROPERTY(invaliditydate, TX509invaliditydate, x509extoid::InvalidityDate)
ZEB_TYPED_PROPERTY(crlNumber, TX509CRLnumber, x509extoid::CrlNumber)
ZEB_TYPED_PROPERTY(deltaCRLNumber, TX509deltaCRLIndicator, x509extoid::DeltaCrlIndicator)
ZEB_TYPED_PROPERTY(CertificatePolicies, TX509certificatePolicies, x509extoid::CertificatePolicies)
ZEB_TYPED_PROPERTY(CRLDistributionpoints, TX509crlDistributionPoints, x509extoid::CrlDistributionPoints)
ZEB_TYPED_PROPERTY(freshestcrl, TX509FreshestCRL, x509extoid::FreshestCrl)
ZEB_TYPED_PROPERTY(inhibitanypolicy, TX509inhibitanypolicy, x509extoid::InhibitAnyPolicy)
ZEB_TYPED_PROPERTY(policyconstraints, TX509PolicyConstraints, x509extoid::PolicyConstraints)
ZEB_TYPED_PROPERTY(nameConstraints, TX509NameConstraints, x509extoid::NameConstraints)
ZEB_TYPED_PROPERTY(policymappings, TX509PolicyMapping, x509extoid::PolicyMappings)
ZEB_TYPED_PROPERTY(holdinstruction, TX509HoldInstruction, x509extoid::HoldInstruction)
ZEB_TYPED_PROPERTY(nonce, TX509OCSPNonce, x509extoid::OcspNonce)
ZEB_TYPED_PROPERTY(authorityinfoaccess, TX509AuthorityInfoAccess, x509extoid::AuthorityInfoAccess)
ZEB_TYPED_PROPERTY(Subjectinfoaccess, TX509SubjectInfoAccess, x509extoid::SubjectInfoAccess)
ZEB_TYPED_PROPERTY(netscapecerttype, TX509NetscapeCertType, x509extoid::NetscapeCertType)
ZEB_TYPED_PROPERTY(netscapeBaseURL, TX509NetscapeBaseUrl, x509extoid::NetscapeBaseUrl)
ZEB_TYPED_PROPERTY(netscapeRevocationURL, TX509NetscapeRevocationURL, x509extoid::NetscapeRevocationUrl)
ZEB_TYPED_PROPERTY(netscapeCARevocationURL, TX509NetscapeCARevocationURL, x509extoid::NetscapeCARevocationUrl)
ZEB_TYPED_PROPERTY(netscapeCertRenewalurl, TX509NetscapeCertRenewalURL, x509extoid::NetscapeCertRenewalUrl)
ZEB_TYPED_PROPERTY(netscapecapolicyurl, TX509NetscapeCAPolicyURL, x509extoid::NetscapeCAPolicyUrl)
ZEB_TYPED_PROPERTY(netscapeSSLServerName, TX509NetscapeSSLServerName, x509extoid::NetscapeSSLServerName)
ZEB_TYPED_PROPERTY(netscapeComment, TX509NetscapeComment, x509extoid::NetscapeComment)
ZEB_TYPED_PROPERTY(edrpou, TX509Edrpu, x509extoid::Edrpou)
ZEB_TYPED_PROPERTY(drfo, TX509drfo, x509extoid::Drfo)

#undef ZEB_TYPED_PROPERTY

std::unique_ptr<TX509Extendedkeyusage> TX509Extensions::extendedkeyusage() const
{
    const TX509basicExtension* entry = find(x509extoid::ExtendedKeyUsage);
    if (entry == nullptr) return nullptr;
    // Unlike the properties built through typed, this one passes the entry's own critical flag to
    // the constructor.
    return std::make_unique<TX509Extendedkeyusage>(std::span<const uint8_t>(entry->value()), 0, entry->criticalty());
}
