// Authority and subject information access.
#include "x509/X509extensionsv3.h"

#include <algorithm>

#include "asn1/dercodecunitv3.h"
#include "platform/bytecursor.h"
#include "x509/extensions/extensionsupport.h"
#include "x509/generalnamesunitv3.h"

using namespace x509ext;

// ---------------------------------------------------------------------------------------------
// Information access
// ---------------------------------------------------------------------------------------------

namespace {
// The parser keeps any method OID, but toString labels only these four, and the setters use three
// of them.
const char16_t* const adCaIssuers = u"1.3.6.1.5.5.7.48.2";
const char16_t* const adOcsp = u"1.3.6.1.5.5.7.48.1";
const char16_t* const adTimeStamping = u"1.3.6.1.5.5.7.48.3";
const char16_t* const adRepository = u"1.3.6.1.5.5.7.48.5";
} // namespace

// Delegates to the OID-taking form, which encodes an empty SEQUENCE.
TX509AuthorityInfoAccess::TX509AuthorityInfoAccess() : TX509AuthorityInfoAccess(x509extoid::AuthorityInfoAccess) {}

// Also used by TX509SubjectInfoAccess to share the encoding with its own OID; fOid must be set
// before build.
TX509AuthorityInfoAccess::TX509AuthorityInfoAccess(const char16_t* oid)
{
    fOid = oid;
    build();
}

TX509AuthorityInfoAccess::TX509AuthorityInfoAccess(std::span<const uint8_t> value, std::size_t pos)
    : TX509AuthorityInfoAccess(x509extoid::AuthorityInfoAccess, value, pos)
{
}

// Parses a SEQUENCE of AccessDescription SEQUENCEs, each exactly an OID plus one location element
// that fill it. Descriptions whose location is not a URI (0x86) are dropped. URI octets are
// widened one per char16_t.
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
        // readOidOf runs before the tag test, so a malformed method OID fails even when its
        // location would be skipped.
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

// Encodes each description as SEQUENCE { method OID, [6] uri } in stored order and resets fsize to
// match.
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
    // A negative or past-end index returns a default TaccessDescription.
    if (index < 0 || index >= fsize) return {};
    return faccessdescriptions[static_cast<std::size_t>(index)];
}

void TX509AuthorityInfoAccess::setAccessDescription(const std::u16string& method, const std::u16string& uri)
{
    // Encoding the method first throws on an invalid OID before anything is appended, so the list
    // stays unchanged on failure.
    oidElement(method);
    faccessdescriptions.push_back({method, uri});
    build();
}

// Here setInfo adds an OCSP entry; TX509SubjectInfoAccess overrides it to add a time-stamping
// entry.
void TX509AuthorityInfoAccess::setInfo(const std::u16string& uri) { setAccessDescription(adOcsp, uri); }
void TX509AuthorityInfoAccess::setCAIssuers(const std::u16string& uri) { setAccessDescription(adCaIssuers, uri); }
void TX509AuthorityInfoAccess::setRepository(const std::u16string& uri) { setAccessDescription(adRepository, uri); }

std::u16string TX509AuthorityInfoAccess::title() const
{
    return u"Розширення: доступ до інформаційних ресурсів центру сертифікації";
}

// Each description takes two lines: the method OID, with a label for known methods, then the
// location.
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

// Subject information access reuses the parsing, building and printing with its own OID, title and
// setInfo.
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
