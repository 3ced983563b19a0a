#include "x509/distinguishednameunitv3.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "asn1/dercodecunitv3.h"

namespace {

// Attribute code of each field index (2.5.4.N gives N).
constexpr std::array<int, TDistinguishedName::fieldCount> kCodes = {
    3, 4, 65, 44, 43, 12, 6, 8, 7, 17, 18, 16, 9, 10, 11, 23, 20, 42, 240, 5, 46, 241};

// Default writing order of records filled by program code (field indices).
constexpr std::array<int, TDistinguishedName::fieldCount> kDefaultOrder = {
    6, 7, 8, 13, 14, 0, 1, 17, 4, 2, 3, 5, 21, 9, 10, 11, 12, 15, 16, 19, 18, 20};

// Element header in the short, 0x81 or 0x82 length form whose content lies inside data.
// Other long forms and the indefinite form are refused: no Name needs them.
bool readElement3(std::span<const uint8_t> data, std::size_t pos, DerHeader& h)
{
    if (readHeader(data, pos, h) != derresult::Ok) return false;
    return h.headerLength <= 4 && h.contentLength >= 0;
}

// Attribute code of an attribute type identifier: 2.5.4.N gives N, 240 domainComponent,
// 241 emailAddress, 255 any other type. Codes without a field are dropped by the reader.
int attributeCodeOf(const std::string& oid)
{
    if (oid == "0.9.2342.19200300.100.1.25") return 240;
    if (oid == "1.2.840.113549.1.9.1" || oid == "0.9.2342.19200300.100.1.3") return 241;
    constexpr std::string_view prefix = "2.5.4.";
    if (oid.size() > prefix.size() && oid.compare(0, prefix.size(), prefix) == 0) {
        const std::string_view arc(oid.data() + prefix.size(), oid.size() - prefix.size());
        if (arc.size() > 9 || arc.find_first_not_of("0123456789") != std::string_view::npos) return 255;
        const long n = std::stol(std::string(arc));
        // 240, 241 and 255 name the non-2.5.4 types above; 2.5.4 arcs that large are dropped.
        return n < 240 ? static_cast<int>(n) : -1;
    }
    return 255;
}

// Attribute code -> identifier text.
std::string attributeOid(int code)
{
    if (code == 240) return "0.9.2342.19200300.100.1.25";
    if (code == 241) return "1.2.840.113549.1.9.1";
    return "2.5.4." + std::to_string(code);
}

uint8_t stringTagOf(int code)
{
    switch (code) {
    case 5: case 6: case 17: case 20: case 23: case 44: return 0x13; // PrintableString
    case 241: return 0x16;                                          // IA5String
    default: return 0x0C;                                           // UTF8String
    }
}

// SET { SEQUENCE { OID, value } } of one attribute field, appended to out.
void appendAttribute(std::vector<uint8_t>& out, int index, const std::u16string& text)
{
    const int code = kCodes[static_cast<std::size_t>(index)];
    std::vector<uint8_t> atv;
    int written = 0;
    encodeOID(attributeOid(code), atv, 0, written);
    const std::size_t valuePos = atv.size();
    encodeUTF8String(text, atv, valuePos, written);
    // PrintableString and IA5String hold ASCII only: other text stays a UTF8String, so that it
    // reads back as written.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
    if (ascii) atv[valuePos] = stringTagOf(code);
    std::vector<uint8_t> seq;
    appendElement(seq, 0x30, atv);
    appendElement(out, 0x31, seq);
}

// UniversalString: each character as four octets, high octet first. Result as decodeString; a
// length that is not a multiple of four or a value beyond U+10FFFF (or a surrogate) is malformed.
int decodeUniversalString(std::span<const uint8_t> data, std::size_t pos, std::u16string& text)
{
    text.clear();
    DerHeader h;
    if (!readElement3(data, pos, h)) return derresult::StringBadLength;
    const auto content = data.subspan(pos + static_cast<std::size_t>(h.headerLength),
                                      static_cast<std::size_t>(h.contentLength));
    if (content.size() % 4 != 0) return derresult::StringBadLength;
    for (std::size_t i = 0; i < content.size(); i += 4) {
        const uint32_t c = (uint32_t{content[i]} << 24) | (uint32_t{content[i + 1]} << 16) |
                           (uint32_t{content[i + 2]} << 8) | content[i + 3];
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            text.clear();
            return derresult::StringBadLength;
        }
        if (c >= 0x10000) {
            text.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            text.push_back(static_cast<char16_t>(c));
        }
    }
    return text.empty() ? derresult::StringEmpty : derresult::Ok;
}

// An attribute value in any of the directory string types: the six of decodeString, BMPString
// and UniversalString.
int decodeValue(std::span<const uint8_t> data, std::size_t pos, std::u16string& text)
{
    if (pos < data.size() && data[pos] == dertag::BmpString) {
        const int rs = decodeBMPString(data, pos, text);
        if (rs != derresult::Ok) return rs;
        return text.empty() ? derresult::StringEmpty : derresult::Ok;
    }
    if (pos < data.size() && data[pos] == 0x1C) return decodeUniversalString(data, pos, text);
    return decodeString(data, pos, text);
}

} // namespace

std::u16string& TDistinguishedName::field(int index)
{
    return const_cast<std::u16string&>(static_cast<const TDistinguishedName&>(*this).field(index));
}

const std::u16string& TDistinguishedName::field(int index) const
{
    switch (index) {
    case 0: return commonname;
    case 1: return surname;
    case 2: return pseudonym;
    case 3: return generationQualifier;
    case 4: return initials;
    case 5: return title;
    case 6: return country;
    case 7: return province;
    case 8: return locality;
    case 9: return postalcode;
    case 10: return postofficebox;
    case 11: return postaladdress;
    case 12: return streetaddress;
    case 13: return organization;
    case 14: return organizationalUnit;
    case 15: return facsimileTelephoneNumber;
    case 16: return telephoneNumber;
    case 17: return givenName;
    case 18: return domainComponent;
    case 19: return serialNo;
    case 20: return dnQualifier;
    case 21: return dnemail;
    default: throw std::out_of_range("distinguished name field index");
    }
}

int dnAttributeCode(int fieldIndex)
{
    if (fieldIndex < 0 || fieldIndex >= TDistinguishedName::fieldCount) return -1;
    return kCodes[static_cast<std::size_t>(fieldIndex)];
}

int dnFieldIndex(int attributeCode)
{
    for (int i = 0; i < TDistinguishedName::fieldCount; ++i)
        if (kCodes[static_cast<std::size_t>(i)] == attributeCode) return i;
    return -1;
}

int decodeDN(std::span<const uint8_t> data, TDistinguishedName& name)
{
    return decodeDN(data, 0, name);
}

int decodeDN(std::span<const uint8_t> data, std::size_t pos, TDistinguishedName& name)
{
    constexpr int kFail = dnresult::Malformed;
    clearDN(name);
    DerHeader h;
    if (!readElement3(data, pos, h) || h.tag != 0x30) return kFail;
    // Every element of the Name is read inside the Name's own content.
    const auto content = data.subspan(pos + static_cast<std::size_t>(h.headerLength),
                                      static_cast<std::size_t>(h.contentLength));
    std::size_t p = 0;
    int position = 1;
    while (p < content.size()) {
        DerHeader rdn;
        if (!readElement3(content, p, rdn) || rdn.tag != 0x31) return kFail;
        const auto set = content.subspan(p + static_cast<std::size_t>(rdn.headerLength),
                                         static_cast<std::size_t>(rdn.contentLength));
        p += static_cast<std::size_t>(rdn.headerLength + rdn.contentLength);

        // First AttributeTypeAndValue only; further values of a multi-valued RDN are ignored.
        DerHeader atv;
        if (!readElement3(set, 0, atv) || atv.tag != 0x30) return kFail;
        const auto seq = set.subspan(static_cast<std::size_t>(atv.headerLength),
                                     static_cast<std::size_t>(atv.contentLength));
        if (seq.size() < 2 || seq[0] != 0x06 || seq[1] >= 0x80) return kFail;
        std::string oid;
        if (decodeOID(seq, 0, oid) != derresult::Ok) return kFail;
        const std::size_t valuePos = 2u + seq[1];
        std::u16string value;
        const int rs = decodeValue(seq, valuePos, value);
        if (rs == derresult::StringEmpty) continue; // empty value: takes no position
        if (rs != derresult::Ok) return kFail;

        // fldSeq holds positions in single bytes.
        if (position > 255) return kFail;
        const int code = attributeCodeOf(oid);
        const int index = dnFieldIndex(code);
        if (code == 255) {
            name.unknownnames.push_back(value);
            ++name.unknown;
            name.fldSeq[22] = static_cast<uint8_t>(position);
        } else if (index >= 0) {
            name.field(index) = value;
            name.fldSeq[static_cast<std::size_t>(index)] = static_cast<uint8_t>(position);
        }
        name.fldSeq[23] = static_cast<uint8_t>(position);
        ++position;
    }
    return dnresult::Ok;
}

void encodeDN(const TDistinguishedName& name, std::vector<uint8_t>& buffer, int& length)
{
    std::vector<uint8_t> body;
    if (name.fldSeq[23] != 0) {
        // Reading order; stop at the first position that holds nothing writable.
        for (int k = 1; k <= 255; ++k) {
            int match = -1;
            for (int i = 0; i <= 22; ++i)
                if (name.fldSeq[static_cast<std::size_t>(i)] == k) match = i;
            if (match < 0 || match == 22) break;
            appendAttribute(body, match, name.field(match));
        }
    } else {
        for (int index : kDefaultOrder) {
            const auto& text = name.field(index);
            if (!text.empty()) appendAttribute(body, index, text);
        }
    }
    std::vector<uint8_t> whole;
    whole.reserve(body.size() + 4);
    appendElement(whole, 0x30, body);
    if (buffer.size() < whole.size()) buffer.resize(whole.size());
    std::copy(whole.begin(), whole.end(), buffer.begin());
    length = static_cast<int>(whole.size());
}

std::vector<uint8_t> encodeDN(const TDistinguishedName& name)
{
    std::vector<uint8_t> out;
    int length = 0;
    encodeDN(name, out, length);
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::u16string dnToString(const TDistinguishedName& name)
{
    static const std::pair<const std::u16string TDistinguishedName::*, const char16_t*> labels[] = {
        {&TDistinguishedName::commonname, u"  CN= "},
        {&TDistinguishedName::surname, u" SN= "},
        {&TDistinguishedName::title, u" T= "},
        {&TDistinguishedName::country, u"  C= "},
        {&TDistinguishedName::province, u"  P= "},
        {&TDistinguishedName::locality, u"  L= "},
        {&TDistinguishedName::organization, u"  O= "},
        {&TDistinguishedName::organizationalUnit, u"  OU= "},
        {&TDistinguishedName::postalcode, u" Postal code= "},
        {&TDistinguishedName::streetaddress, u" Street= "},
        {&TDistinguishedName::dnemail, u"E-mail= "},
        {&TDistinguishedName::serialNo, u"serial No="},
        {&TDistinguishedName::facsimileTelephoneNumber, u"fax="},
        {&TDistinguishedName::telephoneNumber, u"telephone="},
        {&TDistinguishedName::dnQualifier, u"dnq="},
        {&TDistinguishedName::domainComponent, u"domain component="},
    };
    std::u16string out;
    for (const auto& [member, label] : labels) {
        const std::u16string& text = name.*member;
        if (!text.empty()) {
            out += label;
            out += text;
        }
    }
    return out;
}

bool equalDN(const TDistinguishedName& a, const TDistinguishedName& b)
{
    for (int i = 0; i < TDistinguishedName::fieldCount; ++i)
        if (a.field(i) != b.field(i)) return false;
    return true;
}

bool isEmptyDN(const TDistinguishedName& name)
{
    for (int i = 0; i < TDistinguishedName::fieldCount; ++i)
        if (!name.field(i).empty()) return false;
    return true;
}

void clearDN(TDistinguishedName& name)
{
    name = TDistinguishedName{};
}
