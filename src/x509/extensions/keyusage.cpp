// Key usage, extended key usage and the Netscape certificate type.
#include "x509/X509extensionsv3.h"

#include <algorithm>

#include "asn1/dercodecunitv3.h"
#include "platform/bytecursor.h"
#include "x509/extensions/extensionsupport.h"
#include "x509/generalnamesunitv3.h"

using namespace x509ext;

// ---------------------------------------------------------------------------------------------
// Key usage
// ---------------------------------------------------------------------------------------------

TX509keyusage::TX509keyusage(bool ds, bool nonrep, bool keyEnc, bool dataenc, bool keyAgree, bool keycertsgn,
                             bool crlsgn, bool encOnly, bool decOnly)
    : fdigitalsignature(ds), fnonRepudiation(nonrep), fkeyEncipherment(keyEnc), fdataEncipherment(dataenc),
      fkeyAgreement(keyAgree), fkeyCertSign(keycertsgn), fcrlSign(crlsgn), fencipherOnly(encOnly),
      fdecipherOnly(decOnly)
{
    // Packs the first eight flags into one octet, most significant bit first, in parameter order:
    // digitalSignature is 0x80 and encipherOnly is 0x01.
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
    // decipherOnly sits in bit 8, which spills into a second octet. The BIT STRING then has two
    // octets with seven unused bits in the last, giving {07, b, 80}.
    if (decOnly) {
        bits = {0x07, b, 0x80};
    } else {
        // The unused-bit count is the number of zero bits below the lowest set flag. For example,
        // b = 0xA0 (digital signature and key encipherment) gives 5 and the content {05, A0}. With
        // no flag set the loop is skipped and the content is {00, 00}.
        uint8_t unused = 0;
        if (b != 0)
            while (((b >> unused) & 1) == 0) ++unused;
        bits = {unused, b};
    }
    // The key usage value is always passed to setValueContent as critical, whatever flags are set.
    setValueContent(x509extoid::KeyUsage, true, derElement(0x03, bits));
}

TX509keyusage::TX509keyusage(std::span<const uint8_t> value, std::size_t pos)
{
    // Needs at least two bytes at pos: an OCTET STRING tag, then a length in the one-byte short
    // form. Anything else throws through fail.
    if (!bytesAvailable(value.size(), static_cast<long long>(pos), 2) || value[pos] != 0x04 ||
        value[pos + 1] >= 0x80)
        fail();
    const std::span<const uint8_t> c = takeValueElement(value, pos);
    // 03 L' unused b [b2]: the flag octet is the fourth content octet
    if (c.size() < 4) fail();
    // A fifth octet, the one that carries bit 8, is taken to mean decipherOnly; its value is not
    // inspected.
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
    // Criticality is not read from the input; a parsed key usage is always marked critical.
    fCriticalty = true;
}

std::u16string TX509keyusage::toString() const
{
    std::u16string s = headerLines(u"Розширення: призначення відкритого ключа");
    // Only set flags produce a line, each ended with crlf, so an extension with no flags prints
    // just the header.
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
// Extended key usage
// ---------------------------------------------------------------------------------------------

TX509Extendedkeyusage::TX509Extendedkeyusage(bool critical)
{
    // Criticality must be set before build, because build passes fCriticalty along with the
    // encoded SEQUENCE.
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
    // Nested reading: the OCTET STRING wrapper, then exactly one SEQUENCE, then one OID per child
    // in order. Duplicates are kept as they appear.
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    const Element seq = onlyElement(content, 0x30);
    forEachElement(seq.content, [&](const Element& e) { fkeyusageoids.push_back(readOidOf(e)); });
    // fcount is the bound getkeyusageat checks, so it is refreshed here and in build whenever the
    // list changes.
    fcount = static_cast<int>(fkeyusageoids.size());
    fOid = x509extoid::ExtendedKeyUsage;
    fCriticalty = critical;
}

void TX509Extendedkeyusage::build()
{
    std::vector<uint8_t> seq;
    // Rebuilds the whole SEQUENCE from fkeyusageoids each time; an empty list still yields a
    // SEQUENCE with no content.
    for (const auto& oid : fkeyusageoids) add(seq, oidElement(oid));
    fcount = static_cast<int>(fkeyusageoids.size());
    setValueContent(x509extoid::ExtendedKeyUsage, fCriticalty, derElement(0x30, seq));
}

void TX509Extendedkeyusage::setKeyUsage(const std::u16string& oid)
{
    // The OID is encoded first and the result discarded. If oidElement throws, the list and the
    // encoded value stay unchanged.
    oidElement(oid);
    fkeyusageoids.push_back(oid);
    build();
}

std::u16string TX509Extendedkeyusage::getkeyusageat(int index) const
{
    // A negative or too-large index returns an empty string instead of throwing.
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
// Netscape certificate type
// ---------------------------------------------------------------------------------------------

TX509NetscapeCertType::TX509NetscapeCertType(uint8_t certType) : fCertType(certType) { build(); }

TX509NetscapeCertType::TX509NetscapeCertType(std::span<const uint8_t> value, std::size_t pos)
{
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    const Element bits = onlyElement(content, 0x03);
    // The BIT STRING must start with an unused-bit count of at most 7. An empty flag part reads as
    // no flags, and only the first flag octet is kept.
    if (bits.content.empty() || bits.content[0] > 7) fail();
    fCertType = bits.content.size() > 1 ? bits.content[1] : 0;
    fOid = x509extoid::NetscapeCertType;
    // The Netscape certificate type is non-critical both when parsed and when built.
    fCriticalty = false;
}

void TX509NetscapeCertType::build()
{
    // Same unused-bit rule as the key usage: 0xC0 (SSL client and server) has six zero bits below
    // its lowest flag and encodes as {06, C0}.
    uint8_t unused = 0;
    if (fCertType != 0)
        while (((fCertType >> unused) & 1) == 0) ++unused;
    const uint8_t bits[] = {unused, fCertType};
    setValueContent(x509extoid::NetscapeCertType, false, derElement(0x03, bits));
}

void TX509NetscapeCertType::setFlag(uint8_t bit)
{
    // setFlag can only add bits; the value is re-encoded after every call.
    fCertType |= bit;
    build();
}

std::u16string TX509NetscapeCertType::toString() const
{
    std::u16string s = headerLines(u"Розширення: Призначення сертифіката по Netscape");
    // Bit 0x08 has no entry here, so it is never printed even when set.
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
