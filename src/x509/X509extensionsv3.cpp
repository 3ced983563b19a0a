#include "x509/X509extensionsv3.h"

#include <algorithm>
#include <array>

#include "asn1/dercodecunitv3.h"
#include "platform/bytecursor.h"
#include "platform/zebtime.h"

#include <cstdio>
#include "x509/generalnamesunitv3.h"

namespace {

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

const char16_t* const crlf = u"\r\n";

[[noreturn]] void fail() { throw extensionexception(); }

// One definite-length element at data[pos], entirely inside data.
struct Element {
    uint8_t tag = 0;
    std::size_t start = 0;
    std::size_t headerLength = 0;
    std::size_t total = 0;  // header + content
    std::span<const uint8_t> content;
    std::span<const uint8_t> whole;
};

bool readElementAt(std::span<const uint8_t> data, std::size_t pos, Element& e)
{
    DerHeader h;
    std::span<const uint8_t> content;
    if (readElement(data, pos, h, content) != 0) return false;
    e.tag = static_cast<uint8_t>(h.tag);
    e.start = pos;
    e.headerLength = static_cast<std::size_t>(h.headerLength);
    e.total = e.headerLength + content.size();
    e.content = content;
    e.whole = data.subspan(pos, e.total);
    return true;
}

Element requireElement(std::span<const uint8_t> data, std::size_t pos, uint8_t tag)
{
    Element e;
    if (!readElementAt(data, pos, e) || e.tag != tag) fail();
    return e;
}

std::u16string hexBytes(std::span<const uint8_t> bytes)
{
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string out;
    out.reserve(bytes.size() * 3);
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0x0F];
        out += u' ';
    }
    return out;
}

std::u16string decimalText(long long value)
{
    const std::string s = std::to_string(value);
    return std::u16string(s.begin(), s.end());
}

void appendTo(std::vector<uint8_t>& buffer, int pos, std::span<const uint8_t> bytes)
{
    const std::size_t p = pos < 0 ? 0 : static_cast<std::size_t>(pos);
    if (buffer.size() < p + bytes.size()) buffer.resize(p + bytes.size());
    std::copy(bytes.begin(), bytes.end(), buffer.begin() + static_cast<std::ptrdiff_t>(p));
}

std::vector<uint8_t> oidElement(const std::u16string& oid)
{
    std::vector<uint8_t> out;
    int written = 0;
    encodeOID(oid, out, 0, written);
    if (written == 0) fail();
    out.resize(static_cast<std::size_t>(written));
    return out;
}

} // namespace

std::u16string knownExtensionOid(int index)
{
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
    if (!bytesAvailable(value.size(), offset, length)) fail();
    fValue.assign(value.begin() + offset, value.begin() + offset + length);
    fExtSize = length;
}

TX509basicExtension::TX509basicExtension(std::span<const uint8_t> data, std::size_t pos)
{
    const Element ext = requireElement(data, pos, 0x30);
    const std::span<const uint8_t> seq = ext.content;
    if (seq.empty() || seq[0] != 0x06) fail();
    if (decodeOID(seq, 0, fOid) != 0) fail();
    oidElement(fOid);  // an identifier that could not be written back is refused here
    std::size_t p = 2 + static_cast<std::size_t>(seq[1]);
    if (bytesAvailable(seq.size(), static_cast<long long>(p), 3) && seq[p] == 0x01 && seq[p + 1] == 0x01 &&
        seq[p + 2] == 0xFF) {
        fCriticalty = true;
        p += 3;
    }
    const Element value = requireElement(seq, p, 0x04);
    fValue.assign(value.whole.begin(), value.whole.end());
    fExtSize = static_cast<int>(fValue.size());
}

void TX509basicExtension::setValueContent(const std::u16string& oid, bool critical, std::span<const uint8_t> content)
{
    fOid = oid;
    fCriticalty = critical;
    fValue = derElement(0x04, content);
    fExtSize = static_cast<int>(fValue.size());
}

std::span<const uint8_t> TX509basicExtension::takeValueElement(std::span<const uint8_t> data, std::size_t pos)
{
    Element e;
    if (!readElementAt(data, pos, e)) fail();
    fValue.assign(e.whole.begin(), e.whole.end());
    fExtSize = static_cast<int>(fValue.size());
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
    return headerLines(u"Розширення") + u"значення: " + hexBytes(fValue) + crlf;
}

void TX509basicExtension::encode(std::vector<uint8_t>& buffer, int pos, int& length) const
{
    const std::vector<uint8_t> element = encode();
    appendTo(buffer, pos, element);
    length = static_cast<int>(element.size());
}

std::vector<uint8_t> TX509basicExtension::encode() const
{
    std::vector<uint8_t> content = oidElement(fOid);
    if (fCriticalty) content.insert(content.end(), {0x01, 0x01, 0xFF});
    content.insert(content.end(), fValue.begin(), fValue.end());
    return derElement(0x30, content);
}

int TX509basicExtension::getValue(std::vector<uint8_t>& buffer, int offset) const
{
    if (fValue.empty()) return 0;
    appendTo(buffer, offset, fValue);
    return fExtSize;
}

// ---------------------------------------------------------------------------------------------
// Subject key identifier
// ---------------------------------------------------------------------------------------------

TX509subjectKeyIdentifier::TX509subjectKeyIdentifier(int length, std::span<const uint8_t> keyId)
{
    if (length < 0 || length > 125 || static_cast<std::size_t>(length) > keyId.size()) fail();
    fKeyID.assign(keyId.begin(), keyId.begin() + length);
    fkeyidlen = length;
    setValueContent(x509extoid::SubjectKeyIdentifier, false, derElement(0x04, fKeyID));
}

TX509subjectKeyIdentifier::TX509subjectKeyIdentifier(std::span<const uint8_t> value, std::size_t pos)
{
    if (!bytesAvailable(value.size(), static_cast<long long>(pos), 1) || value[pos] != 0x04) fail();
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    const Element inner = requireElement(content, 0, 0x04);
    fKeyID.assign(inner.content.begin(), inner.content.end());
    fkeyidlen = static_cast<int>(fKeyID.size());
    fOid = x509extoid::SubjectKeyIdentifier;
    fCriticalty = false;
}

std::u16string TX509subjectKeyIdentifier::toString() const
{
    return headerLines(u"Розширення: ідентифікатор відкритого ключа власника сертифіката") +
           u"значення ідентифікатора: " + hexBytes(fKeyID) + crlf;
}

void TX509subjectKeyIdentifier::getKeyId(std::vector<uint8_t>& buffer) const { appendTo(buffer, 0, fKeyID); }

bool TX509subjectKeyIdentifier::equals(const TX509subjectKeyIdentifier* subid) const
{
    return subid != nullptr && subid->fkeyidlen == fkeyidlen && subid->fKeyID == fKeyID;
}

// ---------------------------------------------------------------------------------------------
// Authority key identifier
// ---------------------------------------------------------------------------------------------

TX509authorityKeyIdentifier::TX509authorityKeyIdentifier(int length, std::span<const uint8_t> keyId)
{
    if (length < 0 || length > 127 || static_cast<std::size_t>(length) > keyId.size()) fail();
    fkeyidentifier.assign(keyId.begin(), keyId.begin() + length);
    fkeyIDlen = length;
    build();
}

TX509authorityKeyIdentifier::TX509authorityKeyIdentifier(int length, std::span<const uint8_t> keyId,
                                                         const TDistinguishedName& dn, const TBigInt& aserialnum)
{
    if (length < 0 || length > 127 || static_cast<std::size_t>(length) > keyId.size()) fail();
    fkeyidentifier.assign(keyId.begin(), keyId.begin() + length);
    fkeyIDlen = length;
    fCertIssuer = dn;
    fCertSerialNum = aserialnum;
    build();
}

TX509authorityKeyIdentifier::TX509authorityKeyIdentifier(const TX509subjectKeyIdentifier& subjectkeyid)
    : TX509authorityKeyIdentifier(subjectkeyid.keyidlen(), subjectkeyid.keyId())
{
}

TX509authorityKeyIdentifier::TX509authorityKeyIdentifier(const TX509subjectKeyIdentifier& subjectkeyid,
                                                         const TDistinguishedName& dn, const TBigInt& aserialnum)
    : TX509authorityKeyIdentifier(subjectkeyid.keyidlen(), subjectkeyid.keyId(), dn, aserialnum)
{
}

void TX509authorityKeyIdentifier::build()
{
    std::vector<uint8_t> seq = derElement(0x80, fkeyidentifier);
    if (!isEmptyDN(fCertIssuer)) {
        // authorityCertIssuer [1] IMPLICIT GeneralNames (constructed) and
        // authorityCertSerialNumber [2] IMPLICIT INTEGER (primitive)
        Tgeneralnames names;
        try {
            names.setDN(fCertIssuer);
        } catch (const zebexception&) {
            fail();
        }
        std::vector<uint8_t> issuer = names.getEncoded();
        issuer[0] = 0xA1;
        seq.insert(seq.end(), issuer.begin(), issuer.end());
        std::vector<uint8_t> serial;
        int written = 0;
        encodeBigInteger(fCertSerialNum ? *fCertSerialNum : TBigInt(), serial, 0, written);
        serial.resize(static_cast<std::size_t>(written));
        serial[0] = 0x82;
        seq.insert(seq.end(), serial.begin(), serial.end());
    }
    setValueContent(x509extoid::AuthorityKeyIdentifier, false, derElement(0x30, seq));
}

TX509authorityKeyIdentifier::TX509authorityKeyIdentifier(std::span<const uint8_t> value, std::size_t pos)
{
    if (!bytesAvailable(value.size(), static_cast<long long>(pos), 1) || value[pos] != 0x04) fail();
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    const Element seq = requireElement(content, 0, 0x30);
    std::size_t p = seq.headerLength;
    // The parts are read up to the end of the extnValue.
    while (p < content.size()) {
        Element e;
        if (!readElementAt(content, p, e)) fail();
        switch (e.tag) {
        case 0x80:
        case 0xA0:
            fkeyidentifier.assign(e.content.begin(), e.content.end());
            fkeyIDlen = static_cast<int>(fkeyidentifier.size());
            break;
        case 0x81:
        case 0xA1: {
            std::vector<uint8_t> names(e.whole.begin(), e.whole.end());
            names[0] = 0x30;
            try {
                const Tgeneralnames gn(names, 0);
                if (gn.size() != 1) fail();
                const TgeneralName* name = gn.getGeneralNameAt(0);
                clearDN(fCertIssuer);
                if (name != nullptr && name->isDN()) fCertIssuer = name->dn();
            } catch (const extensionexception&) {
                throw;
            } catch (const zebexception&) {
                fail();
            }
            break;
        }
        case 0x82:
        case 0xA2: {
            std::vector<uint8_t> serial(e.whole.begin(), e.whole.end());
            serial[0] = 0x02;
            TBigInt x;
            if (decodeBigInteger(serial, 0, x) != 0) fail();
            fCertSerialNum = x;
            break;
        }
        default:
            fail();
        }
        p += e.total;
    }
    fOid = x509extoid::AuthorityKeyIdentifier;
    fCriticalty = false;
}

std::u16string TX509authorityKeyIdentifier::serial() const
{
    return fCertSerialNum ? bigIntToHex(*fCertSerialNum) : std::u16string();
}

std::u16string TX509authorityKeyIdentifier::toString() const
{
    std::u16string s = headerLines(u"Розширення: ідентифікатор відкритого ключа видавця сертифіката");
    s += u"значення ідентифікатора: " + hexBytes(fkeyidentifier) + crlf;
    if (!isEmptyDN(fCertIssuer)) {
        s += u"видавець: " + dnToString(fCertIssuer) + crlf;
        s += u"серійний номер: " + serial() + crlf;
    }
    return s;
}

void TX509authorityKeyIdentifier::getAuthorityKeyID(std::vector<uint8_t>& buffer) const
{
    appendTo(buffer, 0, fkeyidentifier);
}

// ---------------------------------------------------------------------------------------------
// Basic constraints
// ---------------------------------------------------------------------------------------------

TX509basicConstraints::TX509basicConstraints(bool aca, int apathLenconstraint)
{
    if (apathLenconstraint < 0 || apathLenconstraint > 255) fail();
    fca = aca;
    fpathLenconstraint = static_cast<uint8_t>(apathLenconstraint);
    std::vector<uint8_t> seq = {0x01, 0x01, static_cast<uint8_t>(aca ? 0xFF : 0x00)};
    if (fpathLenconstraint != 255) {
        // A path length of 128 and more needs a leading zero octet to stay non-negative.
        if (fpathLenconstraint >= 0x80) seq.insert(seq.end(), {0x02, 0x02, 0x00, fpathLenconstraint});
        else seq.insert(seq.end(), {0x02, 0x01, fpathLenconstraint});
    }
    setValueContent(x509extoid::BasicConstraints, true, derElement(0x30, seq));
}

TX509basicConstraints::TX509basicConstraints(std::span<const uint8_t> value, std::size_t pos)
{
    // 04 L 30 l ..., both lengths short
    if (!bytesAvailable(value.size(), static_cast<long long>(pos), 2) || value[pos] != 0x04 ||
        value[pos + 1] >= 0x80)
        fail();
    const std::span<const uint8_t> c = takeValueElement(value, pos);
    const std::size_t outer = c.size();
    if (outer < 2 || c[0] != 0x30) fail();
    if (c[1] == 0) {
        fca = false;
        fpathLenconstraint = 255;
    } else {
        if (outer < 5 || c[2] != 0x01 || c[3] != 0x01 || (c[4] != 0xFF && c[4] != 0x00)) fail();
        fca = c[4] == 0xFF;
        if (outer == 8) {
            if (c[5] != 0x02 || c[6] != 0x01) fail();
            fpathLenconstraint = c[7];
        } else if (outer == 9) {
            // non-negative INTEGER of 128 .. 254 with its leading zero octet
            if (c[5] != 0x02 || c[6] != 0x02 || c[7] != 0x00 || c[8] < 0x80) fail();
            fpathLenconstraint = c[8];
        } else if (outer == 5) {
            fpathLenconstraint = 255;
        } else {
            fail();
        }
    }
    fOid = x509extoid::BasicConstraints;
    fCriticalty = true;
}

std::u16string TX509basicConstraints::toString() const
{
    std::u16string s = headerLines(u"Розширення: основні обмеження");
    s += fca ? u"сертифікат центра сертифікації" : u"клієнтський сертифікат";
    s += crlf;
    s += u"обмеження на довжину шляху: ";
    s += fpathLenconstraint == 255 ? std::u16string(u"відсутні") : decimalText(fpathLenconstraint);
    s += crlf;
    return s;
}

// ---------------------------------------------------------------------------------------------
// Key usage
// ---------------------------------------------------------------------------------------------

TX509keyusage::TX509keyusage(bool ds, bool nonrep, bool keyEnc, bool dataenc, bool keyAgree, bool keycertsgn,
                             bool crlsgn, bool encOnly, bool decOnly)
    : fdigitalsignature(ds), fnonRepudiation(nonrep), fkeyEncipherment(keyEnc), fdataEncipherment(dataenc),
      fkeyAgreement(keyAgree), fkeyCertSign(keycertsgn), fcrlSign(crlsgn), fencipherOnly(encOnly),
      fdecipherOnly(decOnly)
{
    uint8_t b = 0;
    if (ds) b |= 0x80;
    if (nonrep) b |= 0x40;
    if (keyEnc) b |= 0x20;
    if (dataenc) b |= 0x10;
    if (keyAgree) b |= 0x08;
    if (keycertsgn) b |= 0x04;
    if (crlsgn) b |= 0x02;
    if (encOnly) b |= 0x01;
    std::vector<uint8_t> bits;
    if (decOnly) {
        bits = {0x07, b, 0x80};
    } else {
        uint8_t unused = 0;
        if (b != 0)
            while (((b >> unused) & 1) == 0) ++unused;
        bits = {unused, b};
    }
    setValueContent(x509extoid::KeyUsage, true, derElement(0x03, bits));
}

TX509keyusage::TX509keyusage(std::span<const uint8_t> value, std::size_t pos)
{
    if (!bytesAvailable(value.size(), static_cast<long long>(pos), 2) || value[pos] != 0x04 ||
        value[pos + 1] >= 0x80)
        fail();
    const std::span<const uint8_t> c = takeValueElement(value, pos);
    // 03 L' unused b [b2]: the flag octet is the fourth content octet
    if (c.size() < 4) fail();
    fdecipherOnly = c.size() == 5;
    const uint8_t b = c[3];
    fdigitalsignature = (b & 0x80) != 0;
    fnonRepudiation = (b & 0x40) != 0;
    fkeyEncipherment = (b & 0x20) != 0;
    fdataEncipherment = (b & 0x10) != 0;
    fkeyAgreement = (b & 0x08) != 0;
    fkeyCertSign = (b & 0x04) != 0;
    fcrlSign = (b & 0x02) != 0;
    fencipherOnly = (b & 0x01) != 0;
    fOid = x509extoid::KeyUsage;
    fCriticalty = true;
}

std::u16string TX509keyusage::toString() const
{
    std::u16string s = headerLines(u"Розширення: призначення відкритого ключа");
    const std::pair<bool, const char16_t*> lines[] = {
        {fdigitalsignature, u"цифровий підпис"},
        {fnonRepudiation, u"невідмовність"},
        {fkeyEncipherment, u"шифрування ключа"},
        {fdataEncipherment, u"шифрування даних"},
        {fkeyAgreement, u"встановлення спільного ключа"},
        {fkeyCertSign, u"підписування сертифікатів"},
        {fcrlSign, u"підписування списків відклику"},
        {fencipherOnly, u"тільки шифрування"},
        {fdecipherOnly, u"тільки розшифрування"},
    };
    for (const auto& [set, text] : lines)
        if (set) s += std::u16string(text) + crlf;
    return s;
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
        if (content[p] != 0x30 || !readElementAt(content, p, e)) fail();
        TX509basicExtension ext(content, p);
        if (!isKnownExtension(ext.oid())) {
            if (ext.criticalty()) funknowncritical.push_back(ext.oid());
            else funknownnoncritical.push_back(ext.oid());
        }
        fext.push_back(std::move(ext));
        p += e.total;
    }
}

void TX509Extensions::setExtension(const TX509basicExtension& ext) { fext.emplace_back(ext); }

void TX509Extensions::deleteExtension(int index)
{
    if (index < 0 || index >= size()) return;
    fext.erase(fext.begin() + index);
}

std::vector<uint8_t> TX509Extensions::getEncoded() const
{
    if (fext.empty()) return {};
    std::vector<uint8_t> content;
    for (const auto& e : fext) {
        const std::vector<uint8_t> one = e.encode();
        content.insert(content.end(), one.begin(), one.end());
    }
    return derElement(0x30, content);
}

void TX509Extensions::getEncoded(std::vector<uint8_t>& buffer, int pos, int& length) const
{
    const std::vector<uint8_t> encoded = getEncoded();
    if (!encoded.empty()) appendTo(buffer, pos, encoded);
    length = static_cast<int>(encoded.size());
}

std::unique_ptr<TX509basicExtension> TX509Extensions::getExtensionAt(int index) const
{
    if (index < 0 || index >= size()) return nullptr;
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
    return getExtensionValueAt(getExtPos(oid), buffer);
}

int TX509Extensions::getExtensionValueLen(const std::u16string& oid) const
{
    return getExtensionValueLenAt(getExtPos(oid));
}

int TX509Extensions::getExtensionValueAt(int index, std::vector<uint8_t>& buffer) const
{
    if (index < 0 || index >= size()) return 0;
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
    return index < 0 ? nullptr : &fext[static_cast<std::size_t>(index)];
}

namespace {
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

// =============================================================================================
// Further extensions
// =============================================================================================

namespace {

// Runs a reading or building step; faults of the units below (names, policies, numbers) are
// reported as this unit's exception.
template <class F>
void guarded(F f)
{
    try {
        f();
    } catch (const extensionexception&) {
        throw;
    } catch (const zebexception&) {
        fail();
    }
}

void requireOctetString(std::span<const uint8_t> value, std::size_t pos)
{
    if (!bytesAvailable(value.size(), static_cast<long long>(pos), 1) || value[pos] != 0x04) fail();
}

std::u16string readOidOf(const Element& e)
{
    std::u16string oid;
    if (e.tag != 0x06 || decodeOID(e.whole, 0, oid) != 0) fail();
    return oid;
}

// A character string of the types decodeString reads; empty content gives an empty text.
std::u16string readTextOf(const Element& e)
{
    std::u16string text;
    const int rc = decodeString(e.whole, 0, text);
    if (rc == 4) return {};
    if (rc != 0) fail();
    return text;
}

// INTEGER of at most 31 bits, under any tag (implicitly tagged values).
int readSmallInteger(const Element& e)
{
    std::vector<uint8_t> copy(e.whole.begin(), e.whole.end());
    copy[0] = 0x02;
    uint32_t v = 0;
    // the INTEGER readers' rule: the content is an unsigned magnitude
    if (decodeInteger(copy, 0, v) != 0 || v > 0x7FFFFFFFu) fail();
    return static_cast<int>(v);
}

std::vector<uint8_t> integerElement(int value)
{
    if (value < 0) fail();
    std::vector<uint8_t> out;
    int written = 0;
    encodeInteger(value, out, 0, written);
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::vector<uint8_t> bigIntegerElement(const TBigInt& value)
{
    std::vector<uint8_t> out;
    int written = 0;
    encodeBigInteger(value, out, 0, written);
    out.resize(static_cast<std::size_t>(written));
    return out;
}

TBigInt readBigInteger(const Element& e)
{
    if (e.tag != 0x02) fail();
    TBigInt x;
    if (decodeBigInteger(e.whole, 0, x) != 0) fail();
    return x;
}

// One octet per character (IA5String, PrintableString).
std::vector<uint8_t> byteStringElement(uint8_t tag, const std::u16string& text)
{
    std::vector<uint8_t> content;
    content.reserve(text.size());
    for (char16_t c : text) content.push_back(static_cast<uint8_t>(c & 0xFF));
    return derElement(tag, content);
}

std::vector<uint8_t> utf8StringElement(const std::u16string& text)
{
    std::vector<uint8_t> out;
    int written = 0;
    encodeUTF8String(text, out, 0, written);
    out.resize(static_cast<std::size_t>(written));
    return out;
}

void add(std::vector<uint8_t>& out, std::span<const uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// Calls f for each element of the content (all of which must be well-formed).
template <class F>
void forEachElement(std::span<const uint8_t> content, F f)
{
    std::size_t p = 0;
    while (p < content.size()) {
        Element e;
        if (!readElementAt(content, p, e)) fail();
        f(e);
        p += e.total;
    }
}

// The single element that fills the content exactly.
Element onlyElement(std::span<const uint8_t> content, uint8_t tag)
{
    const Element e = requireElement(content, 0, tag);
    if (e.total != content.size()) fail();
    return e;
}

std::u16string twoDigits(int v)
{
    std::u16string s;
    s += static_cast<char16_t>(u'0' + (v / 10) % 10);
    s += static_cast<char16_t>(u'0' + v % 10);
    return s;
}

// dd.mm.yyyy, with " hh:mm:ss" when asked
std::u16string dateText(double value, bool withTime)
{
    zebtime::TDateTimeParts d;
    if (!zebtime::tryDecodeDateTime(value, d)) return {};
    std::u16string s = twoDigits(d.day) + u"." + twoDigits(d.month) + u"." + decimalText(d.year);
    if (withTime) s += u" " + twoDigits(d.hour) + u":" + twoDigits(d.minute) + u":" + twoDigits(d.second);
    return s;
}

std::u16string line(const std::u16string& text) { return text + crlf; }

} // namespace

// ---------------------------------------------------------------------------------------------
// Certificate policies
// ---------------------------------------------------------------------------------------------

TX509certificatePolicies::TX509certificatePolicies() { build(); }

TX509certificatePolicies::TX509certificatePolicies(const std::vector<TpolicyInformation>& policies)
    : fpolicies(policies)
{
    build();
}

TX509certificatePolicies::TX509certificatePolicies(std::span<const uint8_t> value, std::size_t pos)
{
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    const Element seq = onlyElement(content, 0x30);
    guarded([&] {
        std::size_t p = 0;
        forEachElement(seq.content, [&](const Element& e) {
            fpolicies.emplace_back(seq.content, p);
            p += e.total;
        });
    });
    fsize = static_cast<int>(fpolicies.size());
    fOid = x509extoid::CertificatePolicies;
    fCriticalty = true;
}

void TX509certificatePolicies::build()
{
    std::vector<uint8_t> seq;
    guarded([&] {
        for (const auto& p : fpolicies) add(seq, p.getEncoded());
    });
    fsize = static_cast<int>(fpolicies.size());
    setValueContent(x509extoid::CertificatePolicies, true, derElement(0x30, seq));
}

std::u16string TX509certificatePolicies::getPolicyat(int index) const
{
    if (index < 0 || index >= fsize) return {};
    return fpolicies[static_cast<std::size_t>(index)].policyidentifier();
}

std::unique_ptr<TpolicyInformation> TX509certificatePolicies::getPolicyInfoat(int index) const
{
    if (index < 0 || index >= fsize) return nullptr;
    return std::make_unique<TpolicyInformation>(fpolicies[static_cast<std::size_t>(index)]);
}

void TX509certificatePolicies::setPolicy(const TpolicyInformation& policyinfo)
{
    fpolicies.push_back(policyinfo);
    build();
}

void TX509certificatePolicies::setPolicy(const std::u16string& policyoid)
{
    guarded([&] { fpolicies.emplace_back(policyoid); });
    build();
}

int TX509certificatePolicies::containsPolicy(const std::u16string& oid) const
{
    for (int i = 0; i < fsize; ++i)
        if (fpolicies[static_cast<std::size_t>(i)].policyidentifier() == oid) return i;
    return -1;
}

std::u16string TX509certificatePolicies::toString() const
{
    std::u16string s = headerLines(u"Розширення: політики безпеки");
    s += line(u"Кількість політик: " + decimalText(fsize));
    for (int i = 0; i < fsize; ++i) {
        s += line(u"політика #" + decimalText(i + 1));
        s += fpolicies[static_cast<std::size_t>(i)].toString();
    }
    return s;
}

// ---------------------------------------------------------------------------------------------
// Policy mappings
// ---------------------------------------------------------------------------------------------

TX509PolicyMapping::TX509PolicyMapping() { build(); }

TX509PolicyMapping::TX509PolicyMapping(std::span<const uint8_t> value, std::size_t pos)
{
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    const Element seq = onlyElement(content, 0x30);
    forEachElement(seq.content, [&](const Element& m) {
        if (m.tag != 0x30) fail();
        const Element issuer = requireElement(m.content, 0, 0x06);
        const Element subject = requireElement(m.content, issuer.total, 0x06);
        if (issuer.total + subject.total != m.content.size()) fail();
        fMappings.push_back(readOidOf(issuer) + u"=" + readOidOf(subject));
    });
    fCount = static_cast<int>(fMappings.size());
    fOid = x509extoid::PolicyMappings;
    fCriticalty = true;
}

void TX509PolicyMapping::build()
{
    std::vector<uint8_t> seq;
    for (const auto& m : fMappings) {
        const std::size_t eq = m.find(u'=');
        std::vector<uint8_t> pair = oidElement(m.substr(0, eq));
        add(pair, oidElement(m.substr(eq + 1)));
        add(seq, derElement(0x30, pair));
    }
    fCount = static_cast<int>(fMappings.size());
    setValueContent(x509extoid::PolicyMappings, true, derElement(0x30, seq));
}

std::u16string TX509PolicyMapping::getMappingAt(int index) const
{
    if (index < 0 || index >= fCount) return {};
    return fMappings[static_cast<std::size_t>(index)];
}

void TX509PolicyMapping::setMapping(const std::u16string& issuerDomainPolicy, const std::u16string& subjectDomainPolicy)
{
    oidElement(issuerDomainPolicy);
    oidElement(subjectDomainPolicy);
    fMappings.push_back(issuerDomainPolicy + u"=" + subjectDomainPolicy);
    build();
}

std::u16string TX509PolicyMapping::toString() const
{
    std::u16string s = headerLines(u"Розширення: відповідність політик безпеки");
    for (const auto& m : fMappings) s += line(m);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Alternative names
// ---------------------------------------------------------------------------------------------

TX509SubjectAltName::TX509SubjectAltName() : TX509SubjectAltName(x509extoid::SubjectAltName, Tgeneralnames()) {}

TX509SubjectAltName::TX509SubjectAltName(const Tgeneralnames& names)
    : TX509SubjectAltName(x509extoid::SubjectAltName, names)
{
}

TX509SubjectAltName::TX509SubjectAltName(std::span<const uint8_t> value, std::size_t pos)
    : TX509SubjectAltName(x509extoid::SubjectAltName, value, pos)
{
}

TX509SubjectAltName::TX509SubjectAltName(const char16_t* oid, const Tgeneralnames& names) : fGeneralNames(names)
{
    fOid = oid;
    build();
}

TX509SubjectAltName::TX509SubjectAltName(const char16_t* oid, std::span<const uint8_t> value, std::size_t pos)
{
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    onlyElement(content, 0x30);
    guarded([&] { fGeneralNames = Tgeneralnames(content, 0); });
    fOid = oid;
    fCriticalty = false;
}

void TX509SubjectAltName::build()
{
    std::vector<uint8_t> names;
    guarded([&] { names = fGeneralNames.getEncoded(); });
    setValueContent(fOid, false, names);
}

template <class F>
void TX509SubjectAltName::change(F f)
{
    guarded([&] { f(fGeneralNames); });
    build();
}

void TX509SubjectAltName::setEmail(const std::u16string& email)
{
    change([&](Tgeneralnames& g) { g.setEmail(email); });
}
void TX509SubjectAltName::setDNS(const std::u16string& dnsname)
{
    change([&](Tgeneralnames& g) { g.setDNS(dnsname); });
}
void TX509SubjectAltName::setURI(const std::u16string& uri)
{
    change([&](Tgeneralnames& g) { g.seturi(uri); });
}
void TX509SubjectAltName::setIP(const std::u16string& ip)
{
    change([&](Tgeneralnames& g) { g.setip(ip); });
}
void TX509SubjectAltName::setDN(const TDistinguishedName& dn)
{
    change([&](Tgeneralnames& g) { g.setDN(dn); });
}
void TX509SubjectAltName::setOthername(const TpersonalID& perso)
{
    change([&](Tgeneralnames& g) { g.setOthername(perso); });
}
void TX509SubjectAltName::setOthername(const TenterprizeID& enterprize)
{
    change([&](Tgeneralnames& g) { g.setOthername(enterprize); });
}
void TX509SubjectAltName::setgeneralnames(const Tgeneralnames& names)
{
    change([&](Tgeneralnames& g) { g = names; });
}

int TX509SubjectAltName::countOf(int code) const
{
    int n = 0;
    for (int i = 0; i < fGeneralNames.size(); ++i)
        if (fGeneralNames.getGeneralNameAt(i)->code() == code) ++n;
    return n;
}

int TX509SubjectAltName::emailcount() const { return countOf(1); }
int TX509SubjectAltName::dnscount() const { return countOf(2); }
int TX509SubjectAltName::uricount() const { return countOf(6); }
int TX509SubjectAltName::ipcount() const { return countOf(7); }

std::u16string TX509SubjectAltName::getEmailAt(int index) const
{
    int n = 0;
    for (int i = 0; i < fGeneralNames.size(); ++i) {
        const TgeneralName* g = fGeneralNames.getGeneralNameAt(i);
        if (g->isEmail() && n++ == index) return g->strdata();
    }
    return {};
}

TDistinguishedName TX509SubjectAltName::DirectoryName() const
{
    for (int i = 0; i < fGeneralNames.size(); ++i) {
        const TgeneralName* g = fGeneralNames.getGeneralNameAt(i);
        if (g->isDN()) return g->dn();
    }
    return TDistinguishedName();
}

const TpersonalID* TX509SubjectAltName::PersonalId() const
{
    for (int i = 0; i < fGeneralNames.size(); ++i)
        if (const TpersonalID* p = fGeneralNames.getGeneralNameAt(i)->personalID()) return p;
    return nullptr;
}

const TenterprizeID* TX509SubjectAltName::EnterprizeID() const
{
    for (int i = 0; i < fGeneralNames.size(); ++i)
        if (const TenterprizeID* p = fGeneralNames.getGeneralNameAt(i)->enterprizeID()) return p;
    return nullptr;
}

std::u16string TX509SubjectAltName::title() const { return u"Розширення: додаткові атрибути власника сертифіката"; }
std::u16string TX509SubjectAltName::namesLabel() const { return u"атрибути власника сертифіката:"; }

std::u16string TX509SubjectAltName::toString() const
{
    std::u16string s = headerLines(title());
    const std::pair<int, const char16_t*> sections[] = {{1, u"E-mails:"}, {2, u"DNS:"}, {6, u"URI:"}, {7, u"IP:"}};
    for (const auto& [code, label] : sections) {
        if (countOf(code) == 0) continue;
        s += line(label);
        for (int i = 0; i < fGeneralNames.size(); ++i) {
            const TgeneralName* g = fGeneralNames.getGeneralNameAt(i);
            if (g->code() == code) s += line(g->strdata());
        }
    }
    if (countOf(0) > 0) {
        s += line(u"Other name:");
        for (int i = 0; i < fGeneralNames.size(); ++i) {
            const TgeneralName* g = fGeneralNames.getGeneralNameAt(i);
            if (const TpersonalID* p = g->personalID()) {
                s += line(u"Персональна ідентифікація: ");
                s += line(u"номер паспорта: " + p->passNo());
                s += line(u"ким виданий: " + p->passissuer());
                s += line(u"дата видачі: " + dateText(p->passissuedate(), false));
                if (!p->taxidno().empty()) s += line(u"ідентифікаціний код: " + p->taxidno());
            }
            if (const TenterprizeID* e = g->enterprizeID()) {
                s += line(u"Ідентифікація підприємства:");
                s += line(u"ЄДРПОУ: " + e->zkpo());
                if (!e->account().empty()) s += line(u"розрахунковий рахунок: " + e->account());
                if (!e->bank().empty()) s += line(u"відділення банку: " + e->bank());
                if (!e->mfo().empty()) s += line(u"МФО: " + e->mfo());
            }
        }
    }
    if (countOf(4) > 0) {
        s += line(namesLabel());
        for (int i = 0; i < fGeneralNames.size(); ++i) {
            const TgeneralName* g = fGeneralNames.getGeneralNameAt(i);
            if (g->isDN()) s += line(dnToString(g->dn()));
        }
    }
    return s;
}

TX509IssuerAltName::TX509IssuerAltName() : TX509SubjectAltName(x509extoid::IssuerAltName, Tgeneralnames()) {}
TX509IssuerAltName::TX509IssuerAltName(const Tgeneralnames& names)
    : TX509SubjectAltName(x509extoid::IssuerAltName, names)
{
}
TX509IssuerAltName::TX509IssuerAltName(std::span<const uint8_t> value, std::size_t pos)
    : TX509SubjectAltName(x509extoid::IssuerAltName, value, pos)
{
}
std::u16string TX509IssuerAltName::title() const { return u"Розширення: додаткові атрибути видавця сертифіката"; }
std::u16string TX509IssuerAltName::namesLabel() const { return u"атрибути видавця сертифіката:"; }

// ---------------------------------------------------------------------------------------------
// Subject directory attributes
// ---------------------------------------------------------------------------------------------

namespace {
const char16_t* const pdCitizenship = u"1.3.6.1.5.5.7.9.5";
const char16_t* const pdResidence = u"1.3.6.1.5.5.7.9.6";
const char16_t* const pdBirthDate = u"1.3.6.1.5.5.7.9.1";
const char16_t* const pdBirthPlace = u"1.3.6.1.5.5.7.9.2";
const char16_t* const pdGender = u"1.3.6.1.5.5.7.9.4";
const char16_t* const pdEddr = u"1.2.804.2.1.1.1.11.1.4.3.1";
} // namespace

TX509SubjectDirectoryAttributes::TX509SubjectDirectoryAttributes(const TpersonalData& apd, const std::u16string& edrpou)
    : fPersonalData(apd)
{
    if (!edrpou.empty()) fPersonalData.edrpou = edrpou;
    build();
}

TX509SubjectDirectoryAttributes::TX509SubjectDirectoryAttributes(const std::u16string& drfo,
                                                                 const std::u16string& edrpou,
                                                                 const std::u16string& eddr)
{
    fPersonalData.drfo = drfo;
    fPersonalData.edrpou = edrpou;
    fPersonalData.eddr = eddr;
    build();
}

TX509SubjectDirectoryAttributes::TX509SubjectDirectoryAttributes(const std::u16string& edrpou)
{
    fPersonalData.edrpou = edrpou;
    build();
}

void TX509SubjectDirectoryAttributes::build()
{
    const TpersonalData& pd = fPersonalData;
    std::vector<uint8_t> seq;
    const auto attribute = [&](const char16_t* oid, const std::vector<uint8_t>& v) {
        std::vector<uint8_t> a = oidElement(oid);
        add(a, derElement(0x31, v));
        add(seq, derElement(0x30, a));
    };
    if (!pd.countryOfCitizenship.empty()) attribute(pdCitizenship, byteStringElement(0x13, pd.countryOfCitizenship));
    if (!pd.countryOfResidence.empty()) attribute(pdResidence, byteStringElement(0x13, pd.countryOfResidence));
    if (pd.dataofBirth != 0) {
        std::vector<uint8_t> t;
        int written = 0;
        encodeGeneralizedTime(pd.dataofBirth, t, 0, written);
        if (written == 0) fail();
        t.resize(static_cast<std::size_t>(written));
        attribute(pdBirthDate, t);
    }
    if (!pd.placeofBirth.empty()) attribute(pdBirthPlace, utf8StringElement(pd.placeofBirth));
    if (!pd.gender.empty()) attribute(pdGender, byteStringElement(0x13, pd.gender));
    if (!pd.drfo.empty()) attribute(x509extoid::Drfo, byteStringElement(0x13, pd.drfo));
    if (!pd.edrpou.empty()) attribute(x509extoid::Edrpou, byteStringElement(0x13, pd.edrpou));
    if (!pd.eddr.empty()) attribute(pdEddr, byteStringElement(0x13, pd.eddr));
    fedrpou = pd.edrpou;
    feddr = pd.eddr;
    setValueContent(x509extoid::SubjectDirectoryAttributes, false, derElement(0x30, seq));
}

TX509SubjectDirectoryAttributes::TX509SubjectDirectoryAttributes(std::span<const uint8_t> value, std::size_t pos)
{
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    const Element seq = onlyElement(content, 0x30);
    TpersonalData& pd = fPersonalData;
    forEachElement(seq.content, [&](const Element& a) {
        if (a.tag != 0x30) fail();
        const Element type = requireElement(a.content, 0, 0x06);
        const Element values = requireElement(a.content, type.total, 0x31);
        if (type.total + values.total != a.content.size()) fail();
        const std::u16string oid = readOidOf(type);
        Element v;
        if (!readElementAt(values.content, 0, v)) fail();
        if (oid == pdBirthDate) {
            double date = 0;
            if (v.tag != 0x18 || decodeGeneralizedTime(v.whole, 0, date) != 0) fail();
            pd.dataofBirth = date;
        } else if (oid == pdCitizenship) pd.countryOfCitizenship = readTextOf(v);
        else if (oid == pdResidence) pd.countryOfResidence = readTextOf(v);
        else if (oid == pdBirthPlace) pd.placeofBirth = readTextOf(v);
        else if (oid == pdGender) pd.gender = readTextOf(v);
        else if (oid == x509extoid::Drfo) pd.drfo = readTextOf(v);
        else if (oid == x509extoid::Edrpou) pd.edrpou = readTextOf(v);
        else if (oid == pdEddr) pd.eddr = readTextOf(v);
        // other attribute types are passed over
    });
    fedrpou = pd.edrpou;
    feddr = pd.eddr;
    fOid = x509extoid::SubjectDirectoryAttributes;
    fCriticalty = false;
}

std::u16string TX509SubjectDirectoryAttributes::toString() const
{
    const TpersonalData& pd = fPersonalData;
    std::u16string s = headerLines(u"Розширення: особисті дані власника", true);
    s += line(u"Особисті дані: ");
    if (pd.dataofBirth != 0) s += line(u"дата народження: " + dateText(pd.dataofBirth, false));
    if (!pd.placeofBirth.empty()) s += line(u"місце народження: " + pd.placeofBirth);
    if (!pd.countryOfCitizenship.empty()) s += line(u"громадянство: " + pd.countryOfCitizenship);
    if (!pd.countryOfResidence.empty()) s += line(u"країна проживання: " + pd.countryOfResidence);
    if (!pd.gender.empty()) s += line(u"стать:" + pd.gender);
    if (!pd.drfo.empty()) s += line(u"Код ДРФО: " + pd.drfo);
    if (!pd.edrpou.empty()) s += line(u"Код ЄДРПОУ: " + pd.edrpou);
    if (!pd.eddr.empty()) s += line(u"Код ЄДДР: " + pd.eddr);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Name constraints
// ---------------------------------------------------------------------------------------------

TX509NameConstraints::TX509NameConstraints(const TgeneralSubtrees* permitted, const TgeneralSubtrees* excluded)
    : fpermitted(permitted ? std::make_unique<TgeneralSubtrees>(*permitted) : nullptr),
      fexcluded(excluded ? std::make_unique<TgeneralSubtrees>(*excluded) : nullptr)
{
    build();
}

TX509NameConstraints::TX509NameConstraints(const TX509NameConstraints& other)
    : TX509basicExtension(other),
      fpermitted(other.fpermitted ? std::make_unique<TgeneralSubtrees>(*other.fpermitted) : nullptr),
      fexcluded(other.fexcluded ? std::make_unique<TgeneralSubtrees>(*other.fexcluded) : nullptr)
{
}

TX509NameConstraints::TX509NameConstraints(std::span<const uint8_t> value, std::size_t pos)
{
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    const Element seq = onlyElement(content, 0x30);
    int last = -1;
    forEachElement(seq.content, [&](const Element& e) {
        const int which = e.tag == 0xA0 ? 0 : e.tag == 0xA1 ? 1 : -1;
        if (which <= last) fail();  // unknown, repeated or out of order
        last = which;
        std::vector<uint8_t> subtrees(e.whole.begin(), e.whole.end());
        subtrees[0] = 0x30;
        guarded([&] {
            auto list = std::make_unique<TgeneralSubtrees>(subtrees, 0);
            (which == 0 ? fpermitted : fexcluded) = std::move(list);
        });
    });
    fOid = x509extoid::NameConstraints;
    fCriticalty = true;
}

void TX509NameConstraints::build()
{
    std::vector<uint8_t> seq;
    guarded([&] {
        if (fpermitted) {
            std::vector<uint8_t> p = fpermitted->getEncoded();
            p[0] = 0xA0;
            add(seq, p);
        }
        if (fexcluded) {
            std::vector<uint8_t> x = fexcluded->getEncoded();
            x[0] = 0xA1;
            add(seq, x);
        }
    });
    setValueContent(x509extoid::NameConstraints, true, derElement(0x30, seq));
}

bool TX509NameConstraints::ispermitted(const Tgeneralnames& names) const
{
    if (!fpermitted || fpermitted->size() == 0) return true;
    for (int n = 0; n < names.size(); ++n) {
        const TgeneralName* name = names.getGeneralNameAt(n);
        bool all = true;
        for (int c = 0; c < fpermitted->size() && all; ++c)
            all = fpermitted->getGeneralNameAt(c)->matchNameConstraint(*name);
        if (all) return true;
    }
    return false;
}

bool TX509NameConstraints::ispermitted(const TDistinguishedName& dn) const
{
    if (!fpermitted) return true;
    for (int c = 0; c < fpermitted->size(); ++c)
        if (!fpermitted->getGeneralNameAt(c)->matchNameConstraint(dn)) return false;
    return true;
}

bool TX509NameConstraints::isprohibitted(const Tgeneralnames& names) const
{
    if (!fexcluded) return false;
    for (int n = 0; n < names.size(); ++n)
        for (int c = 0; c < fexcluded->size(); ++c)
            if (fexcluded->getGeneralNameAt(c)->matchNameConstraint(*names.getGeneralNameAt(n))) return true;
    return false;
}

bool TX509NameConstraints::isprohibitted(const TDistinguishedName& dn) const
{
    if (!fexcluded) return false;
    for (int c = 0; c < fexcluded->size(); ++c)
        if (fexcluded->getGeneralNameAt(c)->prohibittedConstraint(dn)) return true;
    return false;
}

namespace {
std::u16string subtreeLines(const TgeneralSubtrees& list)
{
    std::u16string s;
    for (int i = 0; i < list.size(); ++i) {
        const TGeneralSubtree* g = list.getGeneralNameAt(i);
        if (g->isDN()) s += line(dnToString(g->dn()));
        else if (g->isothername()) s += line(u"Other name:");
        else s += line(g->strdata());
    }
    return s;
}
} // namespace

std::u16string TX509NameConstraints::toString() const
{
    std::u16string s = headerLines(u"Розширення: Обмеження на имена");
    if (fpermitted) s += line(u"дозволені имена:") + subtreeLines(*fpermitted);
    if (fexcluded) s += line(u"заборонені имена:") + subtreeLines(*fexcluded);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Policy constraints
// ---------------------------------------------------------------------------------------------

TX509PolicyConstraints::TX509PolicyConstraints(int requiredExplicitPolicy, int inhibitPolicymapping)
    : frequiredExplicitPolicy(requiredExplicitPolicy < 0 ? -1 : requiredExplicitPolicy),
      finhibitPolicymapping(inhibitPolicymapping < 0 ? -1 : inhibitPolicymapping)
{
    std::vector<uint8_t> seq;
    if (frequiredExplicitPolicy >= 0) {
        std::vector<uint8_t> v = integerElement(frequiredExplicitPolicy);
        v[0] = 0x80;
        add(seq, v);
    }
    if (finhibitPolicymapping >= 0) {
        std::vector<uint8_t> v = integerElement(finhibitPolicymapping);
        v[0] = 0x81;
        add(seq, v);
    }
    setValueContent(x509extoid::PolicyConstraints, true, derElement(0x30, seq));
}

TX509PolicyConstraints::TX509PolicyConstraints(std::span<const uint8_t> value, std::size_t pos)
{
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    const Element seq = onlyElement(content, 0x30);
    int last = -1;
    forEachElement(seq.content, [&](const Element& e) {
        const int which = e.tag == 0x80 ? 0 : e.tag == 0x81 ? 1 : -1;
        if (which <= last) fail();
        last = which;
        (which == 0 ? frequiredExplicitPolicy : finhibitPolicymapping) = readSmallInteger(e);
    });
    fOid = x509extoid::PolicyConstraints;
    fCriticalty = true;
}

std::u16string TX509PolicyConstraints::toString() const
{
    std::u16string s = headerLines(u"Розширення: обмеження політик безпеки", true);
    if (frequiredExplicitPolicy >= 0)
        s += line(u"поріг явного визначення політики безпеки: " + decimalText(frequiredExplicitPolicy));
    if (finhibitPolicymapping >= 0)
        s += line(u"поріг заборони використання відображених політик безпеки: " + decimalText(finhibitPolicymapping));
    return s;
}

// ---------------------------------------------------------------------------------------------
// Extended key usage
// ---------------------------------------------------------------------------------------------

TX509Extendedkeyusage::TX509Extendedkeyusage(bool critical)
{
    fCriticalty = critical;
    build();
}

TX509Extendedkeyusage::TX509Extendedkeyusage(const std::vector<std::u16string>& keyusageoids, bool critical)
    : fkeyusageoids(keyusageoids)
{
    fCriticalty = critical;
    build();
}

TX509Extendedkeyusage::TX509Extendedkeyusage(std::span<const uint8_t> value, std::size_t pos, bool critical)
{
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    const Element seq = onlyElement(content, 0x30);
    forEachElement(seq.content, [&](const Element& e) { fkeyusageoids.push_back(readOidOf(e)); });
    fcount = static_cast<int>(fkeyusageoids.size());
    fOid = x509extoid::ExtendedKeyUsage;
    fCriticalty = critical;
}

void TX509Extendedkeyusage::build()
{
    std::vector<uint8_t> seq;
    for (const auto& oid : fkeyusageoids) add(seq, oidElement(oid));
    fcount = static_cast<int>(fkeyusageoids.size());
    setValueContent(x509extoid::ExtendedKeyUsage, fCriticalty, derElement(0x30, seq));
}

void TX509Extendedkeyusage::setKeyUsage(const std::u16string& oid)
{
    oidElement(oid);
    fkeyusageoids.push_back(oid);
    build();
}

std::u16string TX509Extendedkeyusage::getkeyusageat(int index) const
{
    if (index < 0 || index >= fcount) return {};
    return fkeyusageoids[static_cast<std::size_t>(index)];
}

bool TX509Extendedkeyusage::containsUsage(const std::u16string& oid) const
{
    return std::find(fkeyusageoids.begin(), fkeyusageoids.end(), oid) != fkeyusageoids.end();
}

std::u16string TX509Extendedkeyusage::toString() const
{
    std::u16string s = headerLines(u"Розширення: додаткові властивості ключа");
    for (const auto& oid : fkeyusageoids) s += line(oid);
    return s;
}

// ---------------------------------------------------------------------------------------------
// CRL distribution points and freshest CRL
// ---------------------------------------------------------------------------------------------

TX509crlDistributionPoints::TX509crlDistributionPoints()
    : TX509crlDistributionPoints(x509extoid::CrlDistributionPoints, std::vector<std::u16string>())
{
}

TX509crlDistributionPoints::TX509crlDistributionPoints(const std::vector<std::u16string>& items)
    : TX509crlDistributionPoints(x509extoid::CrlDistributionPoints, items)
{
}

TX509crlDistributionPoints::TX509crlDistributionPoints(std::span<const uint8_t> value, std::size_t pos)
    : TX509crlDistributionPoints(x509extoid::CrlDistributionPoints, value, pos)
{
}

TX509crlDistributionPoints::TX509crlDistributionPoints(const char16_t* oid, const std::vector<std::u16string>& items)
    : fitems(items)
{
    fOid = oid;
    build();
}

TX509crlDistributionPoints::TX509crlDistributionPoints(const char16_t* oid, std::span<const uint8_t> value,
                                                       std::size_t pos)
{
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    const Element seq = onlyElement(content, 0x30);
    forEachElement(seq.content, [&](const Element& dp) {
        if (dp.tag != 0x30) fail();
        forEachElement(dp.content, [&](const Element& part) {
            if (part.tag != 0xA0) return;  // reasons and cRLIssuer are passed over
            forEachElement(part.content, [&](const Element& name) {
                if (name.tag != 0xA0) return;  // a name relative to the issuer is passed over
                forEachElement(name.content, [&](const Element& gn) {
                    if (gn.tag != 0x86) return;  // only URIs are kept
                    std::u16string uri;
                    for (uint8_t b : gn.content) uri += static_cast<char16_t>(b);
                    fitems.push_back(uri);
                });
            });
        });
    });
    fcount = static_cast<int>(fitems.size());
    fOid = oid;
    fCriticalty = false;
}

void TX509crlDistributionPoints::build()
{
    std::vector<uint8_t> seq;
    for (const auto& uri : fitems) {
        const std::vector<uint8_t> full = derElement(0xA0, byteStringElement(0x86, uri));
        add(seq, derElement(0x30, derElement(0xA0, full)));
    }
    fcount = static_cast<int>(fitems.size());
    setValueContent(fOid, false, derElement(0x30, seq));
}

std::u16string TX509crlDistributionPoints::getDistributionPoint(int index) const
{
    if (index < 0 || index >= fcount) return {};
    return fitems[static_cast<std::size_t>(index)];
}

void TX509crlDistributionPoints::setDistributionPoint(const std::u16string& uri)
{
    fitems.push_back(uri);
    build();
}

std::u16string TX509crlDistributionPoints::title() const { return u"Розширення: точка доступу до списку відклику"; }

std::u16string TX509crlDistributionPoints::toString() const
{
    std::u16string s = headerLines(title());
    for (const auto& uri : fitems) s += line(uri);
    return s;
}

TX509FreshestCRL::TX509FreshestCRL() : TX509crlDistributionPoints(x509extoid::FreshestCrl, std::vector<std::u16string>())
{
}
TX509FreshestCRL::TX509FreshestCRL(const std::vector<std::u16string>& items)
    : TX509crlDistributionPoints(x509extoid::FreshestCrl, items)
{
}
TX509FreshestCRL::TX509FreshestCRL(std::span<const uint8_t> value, std::size_t pos)
    : TX509crlDistributionPoints(x509extoid::FreshestCrl, value, pos)
{
}
std::u16string TX509FreshestCRL::title() const
{
    return u"Розширення: точка доступу до останнього оновленого списку відклику";
}

// ---------------------------------------------------------------------------------------------
// Inhibit any policy
// ---------------------------------------------------------------------------------------------

TX509inhibitanypolicy::TX509inhibitanypolicy(int skipcerts) : fskipcerts(skipcerts)
{
    setValueContent(x509extoid::InhibitAnyPolicy, false, integerElement(skipcerts));
}

TX509inhibitanypolicy::TX509inhibitanypolicy(std::span<const uint8_t> value, std::size_t pos)
{
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    fskipcerts = readSmallInteger(onlyElement(content, 0x02));
    fOid = x509extoid::InhibitAnyPolicy;
    fCriticalty = false;
}

std::u16string TX509inhibitanypolicy::toString() const
{
    return headerLines(u"Розширення: поріг ігнорування політики ANY POLICY") +
           line(u"значення: " + decimalText(fskipcerts));
}

// ---------------------------------------------------------------------------------------------
// Information access
// ---------------------------------------------------------------------------------------------

namespace {
const char16_t* const adCaIssuers = u"1.3.6.1.5.5.7.48.2";
const char16_t* const adOcsp = u"1.3.6.1.5.5.7.48.1";
const char16_t* const adTimeStamping = u"1.3.6.1.5.5.7.48.3";
const char16_t* const adRepository = u"1.3.6.1.5.5.7.48.5";
} // namespace

TX509AuthorityInfoAccess::TX509AuthorityInfoAccess() : TX509AuthorityInfoAccess(x509extoid::AuthorityInfoAccess) {}

TX509AuthorityInfoAccess::TX509AuthorityInfoAccess(const char16_t* oid)
{
    fOid = oid;
    build();
}

TX509AuthorityInfoAccess::TX509AuthorityInfoAccess(std::span<const uint8_t> value, std::size_t pos)
    : TX509AuthorityInfoAccess(x509extoid::AuthorityInfoAccess, value, pos)
{
}

TX509AuthorityInfoAccess::TX509AuthorityInfoAccess(const char16_t* oid, std::span<const uint8_t> value,
                                                   std::size_t pos)
{
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    const Element seq = onlyElement(content, 0x30);
    forEachElement(seq.content, [&](const Element& ad) {
        if (ad.tag != 0x30) fail();
        const Element method = requireElement(ad.content, 0, 0x06);
        Element location;
        if (!readElementAt(ad.content, method.total, location) || method.total + location.total != ad.content.size())
            fail();
        const std::u16string m = readOidOf(method);
        if (location.tag != 0x86) return;  // other location forms are not kept
        std::u16string uri;
        for (uint8_t b : location.content) uri += static_cast<char16_t>(b);
        faccessdescriptions.push_back({m, uri});
    });
    fsize = static_cast<int>(faccessdescriptions.size());
    fOid = oid;
    fCriticalty = false;
}

void TX509AuthorityInfoAccess::build()
{
    std::vector<uint8_t> seq;
    for (const auto& ad : faccessdescriptions) {
        std::vector<uint8_t> one = oidElement(ad.faccessmethod);
        add(one, byteStringElement(0x86, ad.faccesslocation));
        add(seq, derElement(0x30, one));
    }
    fsize = static_cast<int>(faccessdescriptions.size());
    setValueContent(fOid, false, derElement(0x30, seq));
}

TaccessDescription TX509AuthorityInfoAccess::getInfo(int index) const
{
    if (index < 0 || index >= fsize) return {};
    return faccessdescriptions[static_cast<std::size_t>(index)];
}

void TX509AuthorityInfoAccess::setAccessDescription(const std::u16string& method, const std::u16string& uri)
{
    oidElement(method);
    faccessdescriptions.push_back({method, uri});
    build();
}

void TX509AuthorityInfoAccess::setInfo(const std::u16string& uri) { setAccessDescription(adOcsp, uri); }
void TX509AuthorityInfoAccess::setCAIssuers(const std::u16string& uri) { setAccessDescription(adCaIssuers, uri); }
void TX509AuthorityInfoAccess::setRepository(const std::u16string& uri) { setAccessDescription(adRepository, uri); }

std::u16string TX509AuthorityInfoAccess::title() const
{
    return u"Розширення: доступ до інформаційних ресурсів центру сертифікації";
}

std::u16string TX509AuthorityInfoAccess::toString() const
{
    std::u16string s = headerLines(title());
    for (const auto& ad : faccessdescriptions) {
        std::u16string m = ad.faccessmethod;
        if (m == adCaIssuers) m += u" (вищестоящий центр сертифікації)";
        else if (m == adOcsp) m += u" (сервер OCSP)";
        else if (m == adTimeStamping) m += u" (сервер позначок часу)";
        else if (m == adRepository) m += u" (сховище сертифікатів та списків відклику)";
        s += line(m);
        s += line(ad.faccesslocation);
    }
    return s;
}

TX509SubjectInfoAccess::TX509SubjectInfoAccess() : TX509AuthorityInfoAccess(x509extoid::SubjectInfoAccess) {}
TX509SubjectInfoAccess::TX509SubjectInfoAccess(std::span<const uint8_t> value, std::size_t pos)
    : TX509AuthorityInfoAccess(x509extoid::SubjectInfoAccess, value, pos)
{
}
void TX509SubjectInfoAccess::setInfo(const std::u16string& uri) { setAccessDescription(adTimeStamping, uri); }
std::u16string TX509SubjectInfoAccess::title() const
{
    return u"Розширення: доступ до інформаційних ресурсів власника сертифіката";
}

// ---------------------------------------------------------------------------------------------
// Qualified-certificate statements
// ---------------------------------------------------------------------------------------------

namespace {
const char16_t* const qcUaLaw = u"1.2.804.2.1.1.1.2.1";
const char16_t* const qcEuCompliance = u"0.4.0.1";
const char16_t* const qcRfc3739v1 = u"1.3.6.1.5.5.7.11.1";
const char16_t* const qcRfc3739v2 = u"1.3.6.1.5.5.7.11.2";
const char16_t* const qcUaDevice = u"1.2.804.2.1.1.1.2.2";
const char16_t* const qcEuSscd = u"0.4.0.1862.1.4";
const char16_t* const qcLimitValue = u"0.4.0.2";
const char16_t* const qcRetention = u"0.4.0.3";
} // namespace

TX509qsStatements::TX509qsStatements(const std::u16string& aqcs, int aretention, int64_t moneyamount,
                                     const std::u16string& acurrency, const std::u16string& aqcsdevice)
{
    std::vector<uint8_t> seq;
    if (!aqcs.empty()) {
        fuaqcs = aqcs;
        add(seq, derElement(0x30, oidElement(aqcs)));
    }
    if (moneyamount > 0) {
        int64_t amount = moneyamount;
        int exponent = 0;
        while (amount >= 1000) {
            amount /= 10;
            ++exponent;
        }
        famount = static_cast<int>(amount);
        fexponent = exponent;
        fcurrency = acurrency;
        std::vector<uint8_t> limit = byteStringElement(0x13, acurrency);
        add(limit, integerElement(famount));
        add(limit, integerElement(fexponent));
        std::vector<uint8_t> statement = oidElement(qcLimitValue);
        add(statement, derElement(0x30, limit));
        add(seq, derElement(0x30, statement));
    }
    if (aretention > 0) {
        fretention = aretention;
        std::vector<uint8_t> statement = oidElement(qcRetention);
        add(statement, integerElement(aretention));
        add(seq, derElement(0x30, statement));
    }
    if (!aqcsdevice.empty()) {
        fuaqcsdevice = aqcsdevice;
        add(seq, derElement(0x30, oidElement(aqcsdevice)));
    }
    setValueContent(x509extoid::QcStatements, true, derElement(0x30, seq));
}

TX509qsStatements::TX509qsStatements(std::span<const uint8_t> value, std::size_t pos)
{
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    const Element seq = onlyElement(content, 0x30);
    forEachElement(seq.content, [&](const Element& st) {
        if (st.tag != 0x30) fail();
        const Element idElement = requireElement(st.content, 0, 0x06);
        const std::u16string id = readOidOf(idElement);
        const std::span<const uint8_t> info = st.content.subspan(idElement.total);
        if (id == qcUaLaw || id == qcEuCompliance) {
            if (!info.empty()) fail();
            fuaqcs = id;
        } else if (id == qcRfc3739v1 || id == qcRfc3739v2) {
            // statement info (a SEQUENCE), when present, is passed over
            if (!info.empty()) onlyElement(info, 0x30);
            fuaqcs = id;
        } else if (id == qcUaDevice || id == qcEuSscd) {
            if (!info.empty()) fail();
            fuaqcsdevice = id;
        } else if (id == qcLimitValue) {
            const Element limit = onlyElement(info, 0x30);
            Element currency;
            if (!readElementAt(limit.content, 0, currency)) fail();
            if (currency.tag == 0x02) fcurrency = decimalText(readSmallInteger(currency));
            else fcurrency = readTextOf(currency);
            const Element amount = requireElement(limit.content, currency.total, 0x02);
            const Element exponent = requireElement(limit.content, currency.total + amount.total, 0x02);
            if (currency.total + amount.total + exponent.total != limit.content.size()) fail();
            famount = readSmallInteger(amount);
            fexponent = readSmallInteger(exponent);
        } else if (id == qcRetention) {
            fretention = readSmallInteger(onlyElement(info, 0x02));
        } else {
            fail();
        }
    });
    fOid = x509extoid::QcStatements;
    fCriticalty = true;
}

double TX509qsStatements::moneylimitvalue() const
{
    double v = famount;
    for (int i = 0; i < fexponent && v < 1e300; ++i) v *= 10;
    return v;
}

std::u16string TX509qsStatements::toString() const
{
    std::u16string s = headerLines(u"Розширення: правила посиленої сертифікації");
    if (!fuaqcs.empty()) {
        if (fuaqcs == qcRfc3739v1 || fuaqcs == qcRfc3739v2) s += line(u"Сертифікат відповідає вимогам RFC 3739");
        else if (fuaqcs == qcEuCompliance) s += line(u"Сертифікат відповідає вимогам директиви EU 1999/93/EC");
        else s += line(u"Сертифікат відповідає вимогам закону України про цифровий підпис");
        s += line(u"OID= " + fuaqcs);
    }
    if (!fuaqcsdevice.empty()) {
        if (fuaqcsdevice == qcEuSscd)
            s += line(u"Засоби створення і зберігання секретного ключа відповідають вимогам EU1999/93/EC");
        else
            s += line(u"Створення і зберігвння секретного ключа відповідають вимогам ДСТСЗІ");
        s += line(u"OID= " + fuaqcsdevice);
    }
    const double limit = moneylimitvalue();
    if (limit > 0) {
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.0f", limit);
        const std::string digits(buf);
        s += line(u"Максимальний дозволений розмір фінансових операцій (" + fcurrency + u") - " +
                  std::u16string(digits.begin(), digits.end()));
    }
    if (fretention > 0)
        s += line(u"Строк зберігання ідентифікаційних даних в архиві (років) - " + decimalText(fretention));
    return s;
}

// ---------------------------------------------------------------------------------------------
// Biometric information
// ---------------------------------------------------------------------------------------------

TX509BiometricInfo::TX509BiometricInfo() { build(); }

TX509BiometricInfo::TX509BiometricInfo(std::span<const uint8_t> value, std::size_t pos)
{
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    const Element seq = onlyElement(content, 0x30);
    forEachElement(seq.content, [&](const Element& item) {
        if (item.tag != 0x30) fail();
        TBiometricData d;
        Element type;
        if (!readElementAt(item.content, 0, type)) fail();
        if (type.tag == 0x02) d.predifinedBiometricType = readSmallInteger(type);
        else d.biometricDataID = readOidOf(type);
        std::size_t p = type.total;
        const Element alg = requireElement(item.content, p, 0x30);
        const Element algId = requireElement(alg.content, 0, 0x06);
        d.hashAlgorithmOID = readOidOf(algId);
        if (algId.total < alg.content.size()) {
            const Element sbox = requireElement(alg.content, algId.total, 0x04);
            if (algId.total + sbox.total != alg.content.size() || sbox.content.size() != 64) fail();
            d.sbox.assign(sbox.content.begin(), sbox.content.end());
        }
        p += alg.total;
        const Element hash = requireElement(item.content, p, 0x04);
        d.biometricdataHash.assign(hash.content.begin(), hash.content.end());
        p += hash.total;
        if (p < item.content.size()) {
            const Element uri = requireElement(item.content, p, 0x16);
            d.sourceDataUri = readTextOf(uri);
            p += uri.total;
        }
        if (p != item.content.size()) fail();
        fBiometricSyntax.push_back(std::move(d));
    });
    fsize = static_cast<int>(fBiometricSyntax.size());
    fOid = x509extoid::BiometricInfo;
    fCriticalty = false;
}

void TX509BiometricInfo::build()
{
    std::vector<uint8_t> seq;
    for (const auto& d : fBiometricSyntax) {
        std::vector<uint8_t> item =
            d.predifinedBiometricType >= 0 ? integerElement(d.predifinedBiometricType) : oidElement(d.biometricDataID);
        std::vector<uint8_t> alg = oidElement(d.hashAlgorithmOID);
        if (!d.sbox.empty()) add(alg, derElement(0x04, d.sbox));
        add(item, derElement(0x30, alg));
        add(item, derElement(0x04, d.biometricdataHash));
        if (!d.sourceDataUri.empty()) add(item, byteStringElement(0x16, d.sourceDataUri));
        add(seq, derElement(0x30, item));
    }
    fsize = static_cast<int>(fBiometricSyntax.size());
    setValueContent(x509extoid::BiometricInfo, false, derElement(0x30, seq));
}

void TX509BiometricInfo::setData(const TBiometricData& data)
{
    if (!data.sbox.empty() && data.sbox.size() != 64) fail();
    fBiometricSyntax.push_back(data);
    try {
        build();
    } catch (...) {
        fBiometricSyntax.pop_back();
        build();
        throw;
    }
}

std::optional<TBiometricData> TX509BiometricInfo::getBiometricData(int index) const
{
    if (index < 0 || index >= fsize) return std::nullopt;
    return fBiometricSyntax[static_cast<std::size_t>(index)];
}

std::u16string TX509BiometricInfo::toString() const
{
    std::u16string s = headerLines(u"Розширення: біометричні дані");
    for (const auto& d : fBiometricSyntax) {
        if (d.predifinedBiometricType == 0) s += line(u"тип даних - портрет");
        else if (d.predifinedBiometricType == 1) s += line(u"тип даних - власноручний підпис");
        else if (d.predifinedBiometricType < 0) s += line(u"ідентифікатор даних: " + d.biometricDataID);
        else s += line(u"ідентифікатор даних: " + decimalText(d.predifinedBiometricType));
        s += line(u"ідентифікатор функції гешування");
        s += line(d.hashAlgorithmOID);
        if (!d.sourceDataUri.empty()) s += line(u"розміщення джерела біометричних даних: " + d.sourceDataUri);
    }
    return s;
}

// ---------------------------------------------------------------------------------------------
// Reason code, invalidity date, hold instruction
// ---------------------------------------------------------------------------------------------

TX509reasoncode::TX509reasoncode(int reasonCode) : freasonCode(reasonCode)
{
    std::vector<uint8_t> v = integerElement(reasonCode);
    v[0] = 0x0A;  // ENUMERATED
    setValueContent(x509extoid::ReasonCode, false, v);
}

TX509reasoncode::TX509reasoncode(std::span<const uint8_t> value, std::size_t pos)
{
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    freasonCode = readSmallInteger(onlyElement(content, 0x0A));
    fOid = x509extoid::ReasonCode;
    fCriticalty = false;
}

std::u16string TX509reasoncode::toString() const
{
    static const char16_t* const reasons[] = {
        u"невідома", u"компрометація ключа", u"компрометація центру сертифікації", u"зміна місця роботи",
        u"закінчення терміну дії", u"припинення діяльності", u"блокування сертифіката", nullptr,
        u"розблокування сертифіката", u"позбавлення повноважень", u"компрометація сертифіката  атрибутів",
    };
    const char16_t* reason = u"інші причини";
    if (freasonCode >= 0 && freasonCode <= 10 && reasons[freasonCode] != nullptr) reason = reasons[freasonCode];
    return headerLines(u"Розширення: причина відкликання сертифіката") +
           line(std::u16string(u"причина відкликання: ") + reason);
}

TX509invaliditydate::TX509invaliditydate(double invaliditydate) : finvaliditydate(invaliditydate)
{
    std::vector<uint8_t> t;
    int written = 0;
    encodeGeneralizedTime(invaliditydate, t, 0, written);
    if (written == 0) fail();
    t.resize(static_cast<std::size_t>(written));
    setValueContent(x509extoid::InvalidityDate, false, t);
}

TX509invaliditydate::TX509invaliditydate(std::span<const uint8_t> value, std::size_t pos)
{
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    const Element t = onlyElement(content, 0x18);
    if (decodeGeneralizedTime(t.whole, 0, finvaliditydate) != 0) fail();
    fOid = x509extoid::InvalidityDate;
    fCriticalty = false;
}

std::u16string TX509invaliditydate::toString() const
{
    return headerLines(u"Розширення: фактична дата відкликання сертифіката") +
           line(u"дата відкликання: " + dateText(finvaliditydate, true));
}

TX509HoldInstruction::TX509HoldInstruction() : fHoldIntsruction(holdInstructionNoneOid) { build(); }

TX509HoldInstruction::TX509HoldInstruction(const std::u16string& holdinstruction) : fHoldIntsruction(holdinstruction)
{
    build();
}

TX509HoldInstruction::TX509HoldInstruction(std::span<const uint8_t> value, std::size_t pos)
{
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    fHoldIntsruction = readOidOf(onlyElement(content, 0x06));
    fOid = x509extoid::HoldInstruction;
    fCriticalty = false;
}

void TX509HoldInstruction::build()
{
    setValueContent(x509extoid::HoldInstruction, false, oidElement(fHoldIntsruction));
}

void TX509HoldInstruction::setReject()
{
    fHoldIntsruction = holdInstructionRejectOid;
    build();
}

void TX509HoldInstruction::setCallIssuer()
{
    fHoldIntsruction = holdInstructionCallIssuerOid;
    build();
}

std::u16string TX509HoldInstruction::toString() const
{
    const char16_t* action = callIssuer() ? u"звернутися до видавця сертифіката"
                             : reject()   ? u"відхилити сертифікат"
                                          : u"не визначено";
    return headerLines(u"Розширення: дії при блокуванні сертифіката") + line(std::u16string(u"дії: ") + action);
}

// ---------------------------------------------------------------------------------------------
// CRL numbers and OCSP nonce
// ---------------------------------------------------------------------------------------------

namespace {
std::u16string decimalOf(const TBigInt& x)
{
    const std::string s = x.toDecimal();
    return std::u16string(s.begin(), s.end());
}
} // namespace

TX509CRLnumber::TX509CRLnumber(const TBigInt& crlnumber) : fcrlnumber(crlnumber)
{
    setValueContent(x509extoid::CrlNumber, false, bigIntegerElement(crlnumber));
}

TX509CRLnumber::TX509CRLnumber(std::span<const uint8_t> value, std::size_t pos)
{
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    fcrlnumber = readBigInteger(onlyElement(content, 0x02));
    fOid = x509extoid::CrlNumber;
    fCriticalty = false;
}

std::u16string TX509CRLnumber::toString() const
{
    return headerLines(u"Розширення: номер списку відклику") + line(u" номер списку відклику: " + decimalOf(fcrlnumber));
}

TX509deltaCRLIndicator::TX509deltaCRLIndicator(const TBigInt& deltacrlindicator) : fdeltacrlindicator(deltacrlindicator)
{
    setValueContent(x509extoid::DeltaCrlIndicator, false, bigIntegerElement(deltacrlindicator));
}

TX509deltaCRLIndicator::TX509deltaCRLIndicator(std::span<const uint8_t> value, std::size_t pos)
{
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    fdeltacrlindicator = readBigInteger(onlyElement(content, 0x02));
    fOid = x509extoid::DeltaCrlIndicator;
    fCriticalty = false;
}

std::u16string TX509deltaCRLIndicator::toString() const
{
    return headerLines(u"Розширення: номер оновлення списку відклику") +
           line(u" номер оновлення списку відклику: " + decimalOf(fdeltacrlindicator));
}

TX509OCSPNonce::TX509OCSPNonce(const TBigInt& nonce) : fnonce(nonce)
{
    setValueContent(x509extoid::OcspNonce, false, derElement(0x04, nonce.toBigEndian()));
}

TX509OCSPNonce::TX509OCSPNonce(std::span<const uint8_t> value, std::size_t pos)
{
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    Element inner;
    if (!readElementAt(content, 0, inner) || inner.total != content.size()) fail();
    if (inner.tag == 0x04) fnonce = TBigInt::fromBigEndian(inner.content);
    else if (inner.tag == 0x02) fnonce = readBigInteger(inner);
    else fail();
    fOid = x509extoid::OcspNonce;
    fCriticalty = false;
}

std::u16string TX509OCSPNonce::hexnonce() const { return bigIntToHex(fnonce); }

std::u16string TX509OCSPNonce::toString() const
{
    return headerLines(u"Розширення: разовий ідентифікатор запросу OCSP") +
           line(u" разовий ідентифікатор запросу OCSP: " + hexnonce());
}

// ---------------------------------------------------------------------------------------------
// Netscape certificate type
// ---------------------------------------------------------------------------------------------

TX509NetscapeCertType::TX509NetscapeCertType(uint8_t certType) : fCertType(certType) { build(); }

TX509NetscapeCertType::TX509NetscapeCertType(std::span<const uint8_t> value, std::size_t pos)
{
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    const Element bits = onlyElement(content, 0x03);
    if (bits.content.empty() || bits.content[0] > 7) fail();
    fCertType = bits.content.size() > 1 ? bits.content[1] : 0;
    fOid = x509extoid::NetscapeCertType;
    fCriticalty = false;
}

void TX509NetscapeCertType::build()
{
    uint8_t unused = 0;
    if (fCertType != 0)
        while (((fCertType >> unused) & 1) == 0) ++unused;
    const uint8_t bits[] = {unused, fCertType};
    setValueContent(x509extoid::NetscapeCertType, false, derElement(0x03, bits));
}

void TX509NetscapeCertType::setFlag(uint8_t bit)
{
    fCertType |= bit;
    build();
}

std::u16string TX509NetscapeCertType::toString() const
{
    std::u16string s = headerLines(u"Розширення: Призначення сертифіката по Netscape");
    const std::pair<uint8_t, const char16_t*> flags[] = {
        {0x80, u"клієнт SSL"},
        {0x40, u"сервер SSL"},
        {0x20, u"захист електронної пошти"},
        {0x10, u"автентифікація об'єктів"},
        {0x04, u"підписування сертифікатів для SSL"},
        {0x02, u"підписування сертифікатів для захисту електронної пошти"},
        {0x01, u"підписування сертифікатів для автентифікації об'єктів"},
    };
    for (const auto& [bit, text] : flags)
        if ((fCertType & bit) != 0) s += line(text);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Single-string extensions
// ---------------------------------------------------------------------------------------------

TX509stringExtension::TX509stringExtension(const char16_t* oid, uint8_t stringTag, const std::u16string& text)
    : fText(text)
{
    setValueContent(oid, false, byteStringElement(stringTag, text));
}

TX509stringExtension::TX509stringExtension(const char16_t* oid, std::span<const uint8_t> value, std::size_t pos)
{
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    Element e;
    if (!readElementAt(content, 0, e) || e.total != content.size()) fail();
    fText = readTextOf(e);
    fOid = oid;
    fCriticalty = false;
}

std::u16string TX509stringExtension::toString() const { return headerLines(title()) + line(fText); }

#define ZEB_STRING_EXTENSION(Class, Oid, Tag, Title)                                                        \
    Class::Class(const std::u16string& text) : TX509stringExtension(Oid, Tag, text) {}                      \
    Class::Class(std::span<const uint8_t> value, std::size_t pos) : TX509stringExtension(Oid, value, pos) {} \
    std::u16string Class::title() const { return Title; }

ZEB_STRING_EXTENSION(TX509NetscapeBaseUrl, x509extoid::NetscapeBaseUrl, 0x16, u"Розширення: базовий URL по Netscape")
ZEB_STRING_EXTENSION(TX509NetscapeRevocationURL, x509extoid::NetscapeRevocationUrl, 0x16,
                     u"Розширення: шлях до списку відклику по Netscape")
ZEB_STRING_EXTENSION(TX509NetscapeCARevocationURL, x509extoid::NetscapeCARevocationUrl, 0x16,
                     u"Розширення: шлях до списку відклику сертифікатів ЦС по Netscape")
ZEB_STRING_EXTENSION(TX509NetscapeCertRenewalURL, x509extoid::NetscapeCertRenewalUrl, 0x16,
                     u"Розширення: шлях до сервісу оновлення сертифікатів по Netscape")
ZEB_STRING_EXTENSION(TX509NetscapeCAPolicyURL, x509extoid::NetscapeCAPolicyUrl, 0x16,
                     u"Розширення: шлях до правил використання сертифіката по Netscape")
ZEB_STRING_EXTENSION(TX509NetscapeSSLServerName, x509extoid::NetscapeSSLServerName, 0x16,
                     u"Розширення: ім'я сервера SSL по Netscape")
ZEB_STRING_EXTENSION(TX509NetscapeComment, x509extoid::NetscapeComment, 0x16, u"Розширення: коментарі по Netscape")
ZEB_STRING_EXTENSION(TX509Edrpu, x509extoid::Edrpou, 0x13, u"Розширення: код ЄДРПОУ ")
ZEB_STRING_EXTENSION(TX509drfo, x509extoid::Drfo, 0x13, u"Розширення: код ДРФО  ")

#undef ZEB_STRING_EXTENSION

// ---------------------------------------------------------------------------------------------
// Typed properties of the further extensions
// ---------------------------------------------------------------------------------------------

#define ZEB_TYPED_PROPERTY(Name, Class, Oid) \
    std::unique_ptr<Class> TX509Extensions::Name() const { return typed<Class>(find(Oid)); }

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
    return std::make_unique<TX509Extendedkeyusage>(std::span<const uint8_t>(entry->value()), 0, entry->criticalty());
}
