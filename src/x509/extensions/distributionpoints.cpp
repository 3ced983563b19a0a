// CRL distribution points and freshest CRL.
#include "x509/X509extensionsv3.h"

#include <algorithm>

#include "asn1/dercodecunitv3.h"
#include "platform/bytecursor.h"
#include "x509/extensions/extensionsupport.h"
#include "x509/generalnamesunitv3.h"

using namespace x509ext;

// ---------------------------------------------------------------------------------------------
// CRL distribution points and freshest CRL
// ---------------------------------------------------------------------------------------------

TX509crlDistributionPoints::TX509crlDistributionPoints()
    : TX509crlDistributionPoints(x509extoid::CrlDistributionPoints, std::vector<std::u16string>())
{
}

// Delegates to the OID-taking form with the CRL distribution points OID; TX509FreshestCRL reuses
// the same forms with its own OID.
TX509crlDistributionPoints::TX509crlDistributionPoints(const std::vector<std::u16string>& items)
    : TX509crlDistributionPoints(x509extoid::CrlDistributionPoints, items)
{
}

TX509crlDistributionPoints::TX509crlDistributionPoints(std::span<const uint8_t> value, std::size_t pos)
    : TX509crlDistributionPoints(x509extoid::CrlDistributionPoints, value, pos)
{
}

// fOid is set before build() because build passes it to setValueContent.
TX509crlDistributionPoints::TX509crlDistributionPoints(const char16_t* oid, const std::vector<std::u16string>& items)
    : fitems(items)
{
    fOid = oid;
    build();
}

// Parses a SEQUENCE of DistributionPoint SEQUENCEs, descending through [0] distributionPoint, [0]
// fullName and then the GeneralNames, keeping only URI names (0x86). Each content octet becomes
// one char16_t. Mismatched nesting is skipped rather than rejected, but each point must be a
// SEQUENCE and every level must be well-formed DER.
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
    // fcount mirrors fitems.size() and bounds getDistributionPoint.
    fcount = static_cast<int>(fitems.size());
    fOid = oid;
    fCriticalty = false;
}

// Each URI becomes its own DistributionPoint SEQUENCE { [0] { [0] { [6] uri } } }, so two URIs
// give two points with one full name each.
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

// A negative or past-end index returns an empty string instead of failing.
std::u16string TX509crlDistributionPoints::getDistributionPoint(int index) const
{
    if (index < 0 || index >= fcount) return {};
    return fitems[static_cast<std::size_t>(index)];
}

// Re-encodes the whole value after each append, so the encoded value always matches fitems.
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

// Freshest CRL shares encoding, parsing and printing with the base class; only the OID and the
// title differ.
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
