#include "x509/X509extensionsv3.h"

#include <algorithm>
#include <array>

#include "asn1/dercodecunitv3.h"
#include "platform/bytecursor.h"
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
