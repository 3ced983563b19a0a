// Single-string extensions.
#include "x509/X509extensionsv3.h"

#include <algorithm>

#include "asn1/dercodecunitv3.h"
#include "platform/bytecursor.h"
#include "x509/extensions/extensionsupport.h"
#include "x509/generalnamesunitv3.h"

using namespace x509ext;

// ---------------------------------------------------------------------------------------------
// Single-string extensions
// ---------------------------------------------------------------------------------------------

TX509stringExtension::TX509stringExtension(const char16_t* oid, uint8_t stringTag, const std::u16string& text)
    : fText(text)
{
    // Built string extensions are always non-critical; the text is encoded as one string element
    // with the tag the subclass supplies.
    setValueContent(oid, false, byteStringElement(stringTag, text));
}

TX509stringExtension::TX509stringExtension(const char16_t* oid, std::span<const uint8_t> value, std::size_t pos)
{
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    Element e;
    // The OCTET STRING content must be exactly one element with no trailing bytes. Its tag is not
    // checked here, so any type readTextOf accepts is read.
    if (!readElementAt(content, 0, e) || e.total != content.size()) fail();
    fText = readTextOf(e);
    fOid = oid;
    fCriticalty = false;
}

// The heading comes from the subclass's title(), and the text follows on one line.
std::u16string TX509stringExtension::toString() const { return headerLines(title()) + line(fText); }

// For each class the macro defines the text constructor, the parsing constructor and title(). This
// binds the class to one OID, one string tag and one heading.
#define ZEB_STRING_EXTENSION(Class, Oid, Tag, Title)                                                        \
    Class::Class(const std::u16string& text) : TX509stringExtension(Oid, Tag, text) {}                      \
    Class::Class(std::span<const uint8_t> value, std::size_t pos) : TX509stringExtension(Oid, value, pos) {} \
    std::u16string Class::title() const { return Title; }

// The Netscape classes write IA5String (0x16), while TX509Edrpu and TX509drfo write
// PrintableString (0x13).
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
