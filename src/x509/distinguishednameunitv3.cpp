#include "x509/distinguishednameunitv3.h"

#include <stdexcept>

namespace {

// Attribute code of each field index (2.5.4.N gives N).
constexpr std::array<int, TDistinguishedName::fieldCount> kCodes = {
    3, 4, 65, 44, 43, 12, 6, 8, 7, 17, 18, 16, 9, 10, 11, 23, 20, 42, 240, 5, 46, 241};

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

int decodeDN(std::span<const uint8_t>, std::size_t, TDistinguishedName& name)
{
    clearDN(name);
    return 7; // not yet implemented
}

void encodeDN(const TDistinguishedName&, std::vector<uint8_t>& buffer, int& length)
{
    if (buffer.size() < 2) buffer.resize(2);
    buffer[0] = 0x30;
    buffer[1] = 0;
    length = 2;
}

std::vector<uint8_t> encodeDN(const TDistinguishedName& name)
{
    std::vector<uint8_t> out;
    int length = 0;
    encodeDN(name, out, length);
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::u16string dnToString(const TDistinguishedName&)
{
    return {};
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
