// Subject directory attributes.
#include "x509/X509extensionsv3.h"

#include <algorithm>

#include "asn1/dercodecunitv3.h"
#include "platform/bytecursor.h"
#include "x509/extensions/extensionsupport.h"
#include "x509/generalnamesunitv3.h"

using namespace x509ext;

// ---------------------------------------------------------------------------------------------
// Subject directory attributes
// ---------------------------------------------------------------------------------------------

namespace {
// Attribute type OIDs, compared as exact strings when parsing and encoded through oidElement when
// building; the drfo and edrpou attributes use the shared x509extoid constants instead.
const char16_t* const pdCitizenship = u"1.3.6.1.5.5.7.9.5";
const char16_t* const pdResidence = u"1.3.6.1.5.5.7.9.6";
const char16_t* const pdBirthDate = u"1.3.6.1.5.5.7.9.1";
const char16_t* const pdBirthPlace = u"1.3.6.1.5.5.7.9.2";
const char16_t* const pdGender = u"1.3.6.1.5.5.7.9.4";
const char16_t* const pdEddr = u"1.2.804.2.1.1.1.11.1.4.3.1";
} // namespace

// Copies apd, then a non-empty edrpou argument replaces the copied field, while an empty one keeps
// whatever apd held. build() runs last so the encoded value includes that override.
TX509SubjectDirectoryAttributes::TX509SubjectDirectoryAttributes(const TpersonalData& apd, const std::u16string& edrpou)
    : fPersonalData(apd)
{
    if (!edrpou.empty()) fPersonalData.edrpou = edrpou;
    build();
}

// Starts from default personal data with only the three codes set; any of them left empty is
// omitted by build().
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

// Encodes each non-empty field as one Attribute and appends it to seq in a fixed order:
// citizenship, residence, birth date, birth place, gender, drfo, edrpou, eddr. The extension is
// always written as non-critical. With every field empty, the value is an empty SEQUENCE (30 00).
void TX509SubjectDirectoryAttributes::build()
{
    const TpersonalData& pd = fPersonalData;
    std::vector<uint8_t> seq;
    // Builds one Attribute as SEQUENCE (0x30) { type OID, SET (0x31) { v } }, so each attribute
    // carries exactly one value.
    const auto attribute = [&](const char16_t* oid, const std::vector<uint8_t>& v) {
        std::vector<uint8_t> a = oidElement(oid);
        add(a, derElement(0x31, v));
        add(seq, derElement(0x30, a));
    };
    if (!pd.countryOfCitizenship.empty()) attribute(pdCitizenship, byteStringElement(0x13, pd.countryOfCitizenship));
    if (!pd.countryOfResidence.empty()) attribute(pdResidence, byteStringElement(0x13, pd.countryOfResidence));
    // A zero date counts as absent. The encoder writes at offset 0 of t and reports the length;
    // zero means failure, and the resize trims t to exactly the GeneralizedTime element.
    if (pd.dataofBirth != 0) {
        std::vector<uint8_t> t;
        int written = 0;
        encodeGeneralizedTime(pd.dataofBirth, t, 0, written);
        if (written == 0) fail();
        t.resize(static_cast<std::size_t>(written));
        attribute(pdBirthDate, t);
    }
    // Birth place is the only field written as UTF8String; the other text fields use one octet per
    // character under tag 0x13 (PrintableString).
    if (!pd.placeofBirth.empty()) attribute(pdBirthPlace, utf8StringElement(pd.placeofBirth));
    if (!pd.gender.empty()) attribute(pdGender, byteStringElement(0x13, pd.gender));
    if (!pd.drfo.empty()) attribute(x509extoid::Drfo, byteStringElement(0x13, pd.drfo));
    if (!pd.edrpou.empty()) attribute(x509extoid::Edrpou, byteStringElement(0x13, pd.edrpou));
    if (!pd.eddr.empty()) attribute(pdEddr, byteStringElement(0x13, pd.eddr));
    // fedrpou and feddr mirror the personal data, so they match whether the object was built or
    // parsed.
    fedrpou = pd.edrpou;
    feddr = pd.eddr;
    setValueContent(x509extoid::SubjectDirectoryAttributes, false, derElement(0x30, seq));
}

// Parses an extnValue at value[pos]: an OCTET STRING whose content must be exactly one SEQUENCE of
// Attributes. Only the first value in each SET is read. Unknown attribute types are skipped, and a
// repeated type overwrites the earlier value.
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
        // The OID and the SET must together fill the attribute exactly: with 20 content bytes,
        // type.total 9 plus values.total 11 passes, but any trailing byte fails.
        if (type.total + values.total != a.content.size()) fail();
        const std::u16string oid = readOidOf(type);
        Element v;
        // An empty SET has no element at offset 0, so it fails rather than leaving the field
        // empty.
        if (!readElementAt(values.content, 0, v)) fail();
        if (oid == pdBirthDate) {
            double date = 0;
            // The date must carry tag 0x18 (GeneralizedTime); v.whole is passed so the decoder
            // sees the tag and length too.
            if (v.tag != 0x18 || decodeGeneralizedTime(v.whole, 0, date) != derresult::Ok) fail();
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
    // The parsed form sets the OID and a non-critical flag directly rather than calling
    // setValueContent.
    fedrpou = pd.edrpou;
    feddr = pd.eddr;
    fOid = x509extoid::SubjectDirectoryAttributes;
    fCriticalty = false;
}

// Prints a header and a fixed label line, then one CRLF-terminated line per non-empty field; a
// zero birth date is left out.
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
