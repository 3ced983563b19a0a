#pragma once
// Distinguished names (X.501 Name) as one flat record with a text field per known attribute type.
// The record remembers the order in which the attributes were read, so that a name read from a
// certificate is written back in that order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct TDistinguishedName {
    // Entries 0..21: reading position (1, 2, ...) of each attribute field by index, 0 = not read.
    // Entry 22: position of the last attribute of unknown type. Entry 23: last position handed out
    // (0 for records filled by program code: those are written in the default order).
    std::array<uint8_t, 24> fldSeq{};

    std::u16string commonname;               // 0  2.5.4.3
    std::u16string surname;                  // 1  2.5.4.4
    std::u16string pseudonym;                // 2  2.5.4.65
    std::u16string generationQualifier;      // 3  2.5.4.44
    std::u16string initials;                 // 4  2.5.4.43
    std::u16string title;                    // 5  2.5.4.12
    std::u16string country;                  // 6  2.5.4.6
    std::u16string province;                 // 7  2.5.4.8
    std::u16string locality;                 // 8  2.5.4.7
    std::u16string postalcode;               // 9  2.5.4.17
    std::u16string postofficebox;            // 10 2.5.4.18
    std::u16string postaladdress;            // 11 2.5.4.16
    std::u16string streetaddress;            // 12 2.5.4.9
    std::u16string organization;             // 13 2.5.4.10
    std::u16string organizationalUnit;       // 14 2.5.4.11
    std::u16string facsimileTelephoneNumber; // 15 2.5.4.23
    std::u16string telephoneNumber;          // 16 2.5.4.20
    std::u16string givenName;                // 17 2.5.4.42
    std::u16string domainComponent;          // 18 0.9.2342.19200300.100.1.25
    std::u16string serialNo;                 // 19 2.5.4.5
    std::u16string dnQualifier;              // 20 2.5.4.46
    std::u16string dnemail;                  // 21 1.2.840.113549.1.9.1 (also read from 0.9.2342.19200300.100.1.3)

    int unknown = 0;                         // number of attributes of unknown type read
    std::vector<std::u16string> unknownnames; // their values, in reading order

    static constexpr int fieldCount = 22;
    // Attribute field by index 0..21 (the index column above); throws std::out_of_range otherwise.
    std::u16string& field(int index);
    const std::u16string& field(int index) const;
};

// Attribute code of a field index (2.5.4.N -> N; 240 domainComponent, 241 emailAddress); -1 for a bad index.
int dnAttributeCode(int fieldIndex);
// Field index of an attribute code, -1 when the code has no field.
int dnFieldIndex(int attributeCode);

// Results of decodeDN.
namespace dnresult {
inline constexpr int Ok = 0;
// A structural error: the record then holds what was read before the fault.
inline constexpr int Malformed = 7;
} // namespace dnresult

// Reads the DER Name at the start of data into name (cleared first): dnresult::Ok, or
// dnresult::Malformed on a structural error. Never reads outside data.
int decodeDN(std::span<const uint8_t> data, TDistinguishedName& name);
// Same, for the Name whose tag is at data[pos].
int decodeDN(std::span<const uint8_t> data, std::size_t pos, TDistinguishedName& name);

// Writes the DER Name at the start of buffer and sets length. The buffer is grown when the name
// needs more room than it has (names longer than 1024 bytes are written whole).
void encodeDN(const TDistinguishedName& name, std::vector<uint8_t>& buffer, int& length);
// Convenience: the DER Name alone.
std::vector<uint8_t> encodeDN(const TDistinguishedName& name);

std::u16string dnToString(const TDistinguishedName& name);
// All 22 attribute fields equal, exact and case-sensitive.
bool equalDN(const TDistinguishedName& a, const TDistinguishedName& b);
bool isEmptyDN(const TDistinguishedName& name);
void clearDN(TDistinguishedName& name);
