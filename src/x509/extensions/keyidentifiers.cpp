// Key identifiers: subject and authority key identifier.
#include "x509/X509extensionsv3.h"

#include <algorithm>

#include "asn1/dercodecunitv3.h"
#include "platform/bytecursor.h"
#include "x509/extensions/extensionsupport.h"
#include "x509/generalnamesunitv3.h"

using namespace x509ext;

// ---------------------------------------------------------------------------------------------
// Subject key identifier
// ---------------------------------------------------------------------------------------------

TX509subjectKeyIdentifier::TX509subjectKeyIdentifier(int length, std::span<const uint8_t> keyId)
{
    // The length must be 0..125 and within keyId, and only the first length bytes are kept: length
    // 20 with 32 available keeps 20. At 125, the OCTET STRING built below is 127 octets with a
    // two-octet header.
    if (length < 0 || length > 125 || static_cast<std::size_t>(length) > keyId.size()) fail();
    fKeyID.assign(keyId.begin(), keyId.begin() + length);
    fkeyidlen = length;
    // The value is the key id wrapped in an OCTET STRING, always non-critical.
    setValueContent(x509extoid::SubjectKeyIdentifier, false, derElement(0x04, fKeyID));
}

TX509subjectKeyIdentifier::TX509subjectKeyIdentifier(std::span<const uint8_t> value, std::size_t pos)
{
    // Requires the extnValue to start with an OCTET STRING. The inner OCTET STRING at offset 0
    // supplies the key id, with no length limit on parsing.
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

// Writes the key id at offset 0 of buffer, growing it if needed; a longer buffer keeps its tail.
void TX509subjectKeyIdentifier::getKeyId(std::vector<uint8_t>& buffer) const { appendTo(buffer, 0, fKeyID); }

bool TX509subjectKeyIdentifier::equals(const TX509subjectKeyIdentifier* subid) const
{
    // Null compares unequal; otherwise the lengths and bytes must match.
    return subid != nullptr && subid->fkeyidlen == fkeyidlen && subid->fKeyID == fKeyID;
}

// ---------------------------------------------------------------------------------------------
// Authority key identifier
// ---------------------------------------------------------------------------------------------

TX509authorityKeyIdentifier::TX509authorityKeyIdentifier(int length, std::span<const uint8_t> keyId)
{
    // The length must be 0..127 and within keyId. No issuer is set, so build encodes only the [0]
    // key id.
    if (length < 0 || length > 127 || static_cast<std::size_t>(length) > keyId.size()) fail();
    fkeyidentifier.assign(keyId.begin(), keyId.begin() + length);
    fkeyIDlen = length;
    build();
}

// With a non-empty dn, build also emits the issuer [1] and serial [2] parts.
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

// Takes the length and bytes of the subject key identifier, so both extensions carry the same key
// id.
TX509authorityKeyIdentifier::TX509authorityKeyIdentifier(const TX509subjectKeyIdentifier& subjectkeyid)
    : TX509authorityKeyIdentifier(subjectkeyid.keyidlen(), subjectkeyid.keyId())
{
}

TX509authorityKeyIdentifier::TX509authorityKeyIdentifier(const TX509subjectKeyIdentifier& subjectkeyid,
                                                         const TDistinguishedName& dn, const TBigInt& aserialnum)
    : TX509authorityKeyIdentifier(subjectkeyid.keyidlen(), subjectkeyid.keyId(), dn, aserialnum)
{
}

// Builds SEQUENCE { [0] keyId }, with the key id under primitive tag 0x80. For a non-empty issuer,
// the encoded GeneralNames has its first byte replaced by 0xA1, and the serial INTEGER's tag
// becomes 0x82. An empty DN omits both parts. A missing serial is encoded as a default TBigInt.
void TX509authorityKeyIdentifier::build()
{
    std::vector<uint8_t> seq = derElement(0x80, fkeyidentifier);
    if (!isEmptyDN(fCertIssuer)) {
        // authorityCertIssuer [1] IMPLICIT GeneralNames (constructed) and
        // authorityCertSerialNumber [2] IMPLICIT INTEGER (primitive)
        Tgeneralnames names;
        // Faults from setDN are reported as extensionexception.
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

// Accepts both primitive and constructed forms of each tag: 0x80/0xA0 key id, 0x81/0xA1 issuer,
// 0x82/0xA2 serial. Any other tag fails, and a repeated tag overwrites the earlier value.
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
            // Retags the element as SEQUENCE so Tgeneralnames can parse it. Exactly one name is
            // required, and a name that is not a DN leaves fCertIssuer cleared.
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
            // Retags the element as INTEGER, as readSmallInteger does, but decodes it without a
            // size limit.
            std::vector<uint8_t> serial(e.whole.begin(), e.whole.end());
            serial[0] = 0x02;
            TBigInt x;
            if (decodeBigInteger(serial, 0, x) != derresult::Ok) fail();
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
    // Empty when no serial is stored; otherwise the text from bigIntToHex.
    return fCertSerialNum ? bigIntToHex(*fCertSerialNum) : std::u16string();
}

std::u16string TX509authorityKeyIdentifier::toString() const
{
    std::u16string s = headerLines(u"Розширення: ідентифікатор відкритого ключа видавця сертифіката");
    s += u"значення ідентифікатора: " + hexBytes(fkeyidentifier) + crlf;
    // Issuer and serial lines appear only for a non-empty DN, and the serial line may then carry
    // empty text.
    if (!isEmptyDN(fCertIssuer)) {
        s += u"видавець: " + dnToString(fCertIssuer) + crlf;
        s += u"серійний номер: " + serial() + crlf;
    }
    return s;
}

void TX509authorityKeyIdentifier::getAuthorityKeyID(std::vector<uint8_t>& buffer) const
{
    // Writes at offset 0 like getKeyId: the buffer grows if needed and is never shrunk.
    appendTo(buffer, 0, fkeyidentifier);
}
