/*
 * Exercises the distinguished-name codec: decodeDN reads a DER Name into a TDistinguishedName, and
 * encodeDN writes one back. dnToString, equalDN, isEmptyDN, clearDN and the code-table helpers
 * work on the same record. Test input is built by nesting tag-length-value blocks, so each case
 * spells out its bytes. Decoding records each field's reading position in fldSeq, and slot 23
 * holds the last position taken. Encoding walks those positions, so a decoded name can be written
 * back byte for byte. Decoding failures return 7 and keep the fields read before the fault.
 */
#include "x509/distinguishednameunitv3.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/derbuilder.h"
#include "support/testsupport.h"

using zebtest::fromHex;
using zebtest::toHex;
using zebtest::u16;

namespace {

using zebtest::cat;
using zebtest::tlv;

using Bytes = std::vector<uint8_t>;

// Copies the bytes of s unchanged, one element per char, with no character conversion.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// DER of the OIDs used below (tag and length included).
const Bytes oidC = fromHex("06 03 55 04 06");
const Bytes oidO = fromHex("06 03 55 04 0A");
const Bytes oidOU = fromHex("06 03 55 04 0B");
const Bytes oidCN = fromHex("06 03 55 04 03");
const Bytes oidSN = fromHex("06 03 55 04 05");
const Bytes oidOrgId = fromHex("06 03 55 04 61");                         // 2.5.4.97
const Bytes oidDescr = fromHex("06 03 55 04 0D");                         // 2.5.4.13
const Bytes oidUid = fromHex("06 0A 09 92 26 89 93 F2 2C 64 01 03");      // 0.9.2342.19200300.100.1.3
const Bytes oidEmail = fromHex("06 09 2A 86 48 86 F7 0D 01 09 01");      // 1.2.840.113549.1.9.1
const Bytes oidDC = fromHex("06 0A 09 92 26 89 93 F2 2C 64 01 19");       // domainComponent
const Bytes oidOther = fromHex("06 03 2A 03 04");                         // 1.2.3.4

// Builds one single-valued RDN: a SET (0x31) holding one SEQUENCE (0x30) of the OID bytes followed
// by the value wrapped in stringTag, so each case picks its string type, such as 0x13 or 0x0C.
Bytes rdn(const Bytes& oid, uint8_t stringTag, const std::string& value)
{
    return tlv(0x31, tlv(0x30, cat({oid, tlv(stringTag, text(value))})));
}

// Wraps the concatenated RDNs in an outer SEQUENCE; an empty list gives the two bytes 30 00, which
// some tests expect when nothing is written.
Bytes name(std::initializer_list<Bytes> rdns) { return tlv(0x30, cat(rdns)); }

// Decodes into a fresh record and reports a non-zero result as a failure with the input in hex,
// but still returns the record so the caller's later checks run.
TDistinguishedName decoded(const Bytes& der)
{
    TDistinguishedName dn;
    EXPECT_EQ(decodeDN(der, dn), 0) << toHex(der);
    return dn;
}

TEST(DistinguishedName, ReadsInOrderAndWritesBackByteForByte)
{
    const Bytes der = name({rdn(oidC, 0x13, "UA"), rdn(oidO, 0x0C, "x"), rdn(oidCN, 0x0C, "y")});
    const auto dn = decoded(der);
    EXPECT_EQ(dn.country, u"UA");
    EXPECT_EQ(dn.organization, u"x");
    EXPECT_EQ(dn.commonname, u"y");
    // Positions count from 1 in reading order: slot 6 gets 1 for the country, slot 13 gets 2 for
    // the organization, and slot 0 gets 3 for the common name.
    EXPECT_EQ(dn.fldSeq[6], 1);
    EXPECT_EQ(dn.fldSeq[13], 2);
    EXPECT_EQ(dn.fldSeq[0], 3);
    // Slot 23 holds the last position taken, here 3, which bounds how far encodeDN walks when
    // writing back.
    EXPECT_EQ(dn.fldSeq[23], 3);
    EXPECT_EQ(toHex(encodeDN(dn)), toHex(der));
}

TEST(DistinguishedName, ReadingOrderIsKeptAgainstTheDefaultOrder)
{
    // CN before C: the default order would put C first.
    const Bytes der = name({rdn(oidCN, 0x0C, "Петренко"), rdn(oidC, 0x13, "UA"), rdn(oidSN, 0x13, "123")});
    const auto dn = decoded(der);
    EXPECT_EQ(dn.commonname, u16("Петренко"));
    // The Cyrillic common name passes through UTF-16 and back to the same bytes, and the order CN,
    // C, serial number is kept because the stored positions drive writing.
    EXPECT_EQ(toHex(encodeDN(dn)), toHex(der));
}

TEST(DistinguishedName, RepeatedAttributeKeepsTheLastValueAndWritingStopsAtTheLostPosition)
{
    const Bytes der = name({rdn(oidC, 0x13, "UA"), rdn(oidOU, 0x0C, "first"), rdn(oidOU, 0x0C, "second"),
                            rdn(oidCN, 0x0C, "y")});
    const auto dn = decoded(der);
    EXPECT_EQ(dn.organizationalUnit, u"second");
    // The second OU overwrites the first, and its position 3 replaces 2 in slot 14, so no field
    // owns position 2 while slot 23 still reaches 4.
    EXPECT_EQ(dn.fldSeq[14], 3);
    EXPECT_EQ(dn.fldSeq[23], 4);
    // Position 2 (the first OU) holds nothing: only C is written.
    EXPECT_EQ(toHex(encodeDN(dn)), toHex(name({rdn(oidC, 0x13, "UA")})));
}

TEST(DistinguishedName, DroppedAttributeUsesAPositionAndEndsWriting)
{
    const Bytes der = name({rdn(oidC, 0x13, "UA"), rdn(oidOrgId, 0x0C, "NTRUA-1234"), rdn(oidCN, 0x0C, "y")});
    const auto dn = decoded(der);
    EXPECT_EQ(dn.commonname, u"y");
    EXPECT_EQ(dn.fldSeq[0], 3);
    EXPECT_EQ(dn.fldSeq[23], 3);
    // The organization identifier uses position 2 but is neither stored in a field nor counted as
    // unknown.
    EXPECT_EQ(dn.unknown, 0);
    // Writing walks positions from 1 and ends at the first that belongs to no field, so only C is
    // written and the common name at position 3 is lost.
    EXPECT_EQ(toHex(encodeDN(dn)), toHex(name({rdn(oidC, 0x13, "UA")})));

    // description (2.5.4.13) is dropped the same way
    const auto dn2 = decoded(name({rdn(oidDescr, 0x0C, "d"), rdn(oidCN, 0x0C, "y")}));
    // Here the dropped attribute takes position 1, so writing ends at once and gives an empty
    // SEQUENCE even though the common name sits at 2.
    EXPECT_EQ(dn2.fldSeq[0], 2);
    EXPECT_EQ(toHex(encodeDN(dn2)), toHex(name({})));
}

TEST(DistinguishedName, UnknownTypesAreCollectedAndStopWriting)
{
    const Bytes der = name({rdn(oidO, 0x0C, "org"), rdn(oidOther, 0x0C, "u1"), rdn(oidCN, 0x0C, "y"),
                            rdn(oidOther, 0x13, "u2")});
    const auto dn = decoded(der);
    // Both values of the unregistered OID are counted and kept in reading order, whatever their
    // string tag.
    EXPECT_EQ(dn.unknown, 2);
    ASSERT_EQ(dn.unknownnames.size(), 2u);
    EXPECT_EQ(dn.unknownnames[0], u"u1");
    EXPECT_EQ(dn.unknownnames[1], u"u2");
    // Slot 22 keeps only the last unknown position, 4, so position 2 belongs to no field and
    // writing ends after O.
    EXPECT_EQ(dn.fldSeq[22], 4);
    EXPECT_EQ(dn.fldSeq[23], 4);
    EXPECT_EQ(toHex(encodeDN(dn)), toHex(name({rdn(oidO, 0x0C, "org")})));
}

TEST(DistinguishedName, EmptyValueTakesNoPosition)
{
    const Bytes der = name({rdn(oidC, 0x13, "UA"), rdn(oidO, 0x0C, ""), rdn(oidCN, 0x0C, "y")});
    const auto dn = decoded(der);
    EXPECT_TRUE(dn.organization.empty());
    // An empty value is skipped entirely: slot 13 stays 0 and the common name takes position 2
    // instead of 3, so both remaining attributes are written back with no gap.
    EXPECT_EQ(dn.fldSeq[13], 0);
    EXPECT_EQ(dn.fldSeq[0], 2);
    EXPECT_EQ(dn.fldSeq[23], 2);
    EXPECT_EQ(toHex(encodeDN(dn)), toHex(name({rdn(oidC, 0x13, "UA"), rdn(oidCN, 0x0C, "y")})));
}

TEST(DistinguishedName, EmailIsWrittenUnderItsMainIdentifierAsIA5String)
{
    // A value read under oidUid lands in dnemail, and writing uses oidEmail with IA5String 0x16,
    // so the round trip changes the OID but keeps the value.
    const auto dn = decoded(name({rdn(oidUid, 0x16, "a@b.ua")}));
    EXPECT_EQ(dn.dnemail, u"a@b.ua");
    EXPECT_EQ(toHex(encodeDN(dn)), toHex(name({rdn(oidEmail, 0x16, "a@b.ua")})));
}

TEST(DistinguishedName, MultiValuedRdnKeepsTheFirstValue)
{
    const Bytes set = tlv(0x31, cat({tlv(0x30, cat({oidO, tlv(0x0C, text("one"))})),
                                     tlv(0x30, cat({oidCN, tlv(0x0C, text("two"))}))}));
    const auto dn = decoded(tlv(0x30, set));
    EXPECT_EQ(dn.organization, u"one");
    EXPECT_TRUE(dn.commonname.empty());
    // Only the first SEQUENCE inside the SET is taken: O gets "one", the second member's CN is
    // ignored, and the SET uses a single position.
    EXPECT_EQ(dn.fldSeq[23], 1);
}

TEST(DistinguishedName, AcceptedStringTypesReadAsCharacters)
{
    // Teletex/Visible/Numeric: one character per byte, including codes above 127.
    const Bytes der = name({rdn(oidCN, 0x14, "\xC0\xE9"), rdn(oidO, 0x1A, "vis"), rdn(oidSN, 0x12, "42")});
    const auto dn = decoded(der);
    // Bytes C0 and E9 become U+00C0 and U+00E9, one code unit each, rather than being decoded as
    // UTF-8.
    EXPECT_EQ(dn.commonname, std::u16string({char16_t(0xC0), char16_t(0xE9)}));
    EXPECT_EQ(dn.organization, u"vis");
    EXPECT_EQ(dn.serialNo, u"42");
}

// The directory string types of other writers: BMPString (UTF-16) and UniversalString (UTF-32),
// both big-endian, read as text; an empty one takes no position, as an empty UTF8String does.
TEST(DistinguishedName, BmpAndUniversalStringsReadAsText)
{
    // Each case puts a CN with the given tag after a fixed country, so the check on slot 0 shows
    // whether the CN took position 2.
    struct Case {
        const char* what;
        uint8_t tag;
        std::string value;
        std::u16string cn;
    } cases[] = {
        {"BMPString", 0x1E, std::string("\x00y\x04\x56", 4), u"yі"},
        {"BMPString with a surrogate pair", 0x1E, std::string("\xD8\x3D\xDE\x00", 4), u"\U0001F600"},
        {"UniversalString", 0x1C, std::string("\0\0\0y\0\0\x04\x56", 8), u"yі"},
        {"UniversalString beyond the BMP", 0x1C, std::string("\0\x01\xF6\0", 4), u"\U0001F600"},
        {"empty BMPString", 0x1E, std::string(), u""},
    };
    for (const auto& c : cases) {
        TDistinguishedName dn;
        ASSERT_EQ(decodeDN(name({rdn(oidC, 0x13, "UA"), rdn(oidCN, c.tag, c.value)}), dn), 0) << c.what;
        EXPECT_EQ(dn.country, u"UA") << c.what;
        EXPECT_EQ(dn.commonname, c.cn) << c.what;
        // An empty value must leave slot 0 at 0, which is the same rule as for an empty
        // UTF8String.
        EXPECT_EQ(dn.fldSeq[0], c.cn.empty() ? 0 : 2) << c.what;
    }
}

TEST(DistinguishedName, StructuralFaultsGiveSeven)
{
    // good is a two-RDN name whose every proper prefix is fed to the decoder below, and every
    // table case must also give 7.
    const Bytes good = name({rdn(oidC, 0x13, "UA"), rdn(oidCN, 0x0C, "y")});
    struct Case {
        const char* what;
        Bytes der;
    } cases[] = {
        {"empty input", {}},
        {"not a SEQUENCE", fromHex("31 00")},
        {"element is not a SET", tlv(0x30, tlv(0x30, tlv(0x30, cat({oidCN, tlv(0x0C, text("y"))}))))},
        {"SET without SEQUENCE", tlv(0x30, tlv(0x31, cat({oidCN, tlv(0x0C, text("y"))})))},
        {"no identifier", tlv(0x30, tlv(0x31, tlv(0x30, tlv(0x0C, text("y")))))},
        {"no value", tlv(0x30, tlv(0x31, tlv(0x30, oidCN)))},
        {"UniversalString value of three octets", name({rdn(oidCN, 0x1C, std::string("\0\0y", 3))})},
        {"UniversalString value beyond U+10FFFF", name({rdn(oidCN, 0x1C, std::string("\0\x11\0\0", 4))})},
        {"INTEGER value", name({rdn(oidCN, 0x02, "\x01")})},
        {"Name length past the data", fromHex("30 82 01 00 31 00")},
        {"SET length past the Name", fromHex("30 04 31 10 30 00")},
        {"indefinite length", fromHex("30 80 00 00")},
        {"long length form", fromHex("30 83 00 00 00")},
        {"unreadable identifier", tlv(0x30, tlv(0x31, tlv(0x30, cat({fromHex("06 02 55 84"), tlv(0x0C, text("y"))}))))},
    };
    // The cases cover wrong outer and inner tags, a missing OID or value, UniversalString sizes
    // that are not a multiple of four or exceed U+10FFFF, and a non-string value tag. They also
    // cover lengths past their container, indefinite and three-byte length forms, and an
    // unreadable OID.
    for (const auto& c : cases) {
        TDistinguishedName dn;
        dn.commonname = u"stale";
        EXPECT_EQ(decodeDN(c.der, dn), 7) << c.what;
        EXPECT_NE(dn.commonname, u"stale") << c.what; // cleared first
    }
    // Every proper prefix of a good name fails cleanly.
    for (std::size_t n = 0; n < good.size(); ++n) {
        TDistinguishedName dn;
        // n runs from 0 to size-1, which covers the empty span and the name missing only its last
        // byte; each must fail without reading past the span.
        EXPECT_EQ(decodeDN(std::span<const uint8_t>(good.data(), n), dn), 7) << "prefix " << n;
    }
}

TEST(DistinguishedName, FailureKeepsWhatWasReadBefore)
{
    // The country is read before the INTEGER-tagged value fails, so the country survives the
    // failure.
    const Bytes der = name({rdn(oidC, 0x13, "UA"), rdn(oidCN, 0x02, "\x01")});
    TDistinguishedName dn;
    dn.organization = u"stale";
    EXPECT_EQ(decodeDN(der, dn), 7);
    EXPECT_EQ(dn.country, u"UA");
    EXPECT_TRUE(dn.organization.empty()); // cleared first
}

TEST(DistinguishedName, NameAtAnOffsetAndTrailingBytes)
{
    const Bytes der = name({rdn(oidCN, 0x0C, "y")});
    Bytes buf = fromHex("FF FF");
    buf.insert(buf.end(), der.begin(), der.end());
    buf.push_back(0x00);
    TDistinguishedName dn;
    // The offset overload starts at index 2, past the two FF bytes, and the trailing 00 after the
    // Name does not cause an error.
    ASSERT_EQ(decodeDN(buf, 2, dn), 0);
    EXPECT_EQ(dn.commonname, u"y");
}

TEST(DistinguishedName, ProgramRecordIsWrittenInDefaultOrderWithStringTypes)
{
    TDistinguishedName dn;
    dn.commonname = u"y";
    dn.organization = u"x";
    // A record that was never decoded has no positions, so encodeDN uses its default order, which
    // puts O before CN.
    EXPECT_EQ(toHex(encodeDN(dn)), toHex(name({rdn(oidO, 0x0C, "x"), rdn(oidCN, 0x0C, "y")})));

    TDistinguishedName all;
    // Field i gets "v" followed by the letter i places after 'a': field 0 gets "va" and field 21
    // gets "vv", so every value differs.
    for (int i = 0; i < TDistinguishedName::fieldCount; ++i) all.field(i) = u"v" + std::u16string(1, char16_t(u'a' + i));
    const Bytes der = encodeDN(all);
    TDistinguishedName back;
    ASSERT_EQ(decodeDN(der, back), 0);
    EXPECT_TRUE(equalDN(all, back));
    // Default order: country first, dnQualifier last; string type chosen by attribute code.
    const int expectedOrder[] = {6, 7, 8, 13, 14, 0, 1, 17, 4, 2, 3, 5, 21, 9, 10, 11, 12, 15, 16, 19, 18, 20};
    // Decoding the default-order output records positions 1 to 22, so expectedOrder[k] is the
    // field written in place k+1.
    for (int k = 0; k < 22; ++k) EXPECT_EQ(back.fldSeq[static_cast<std::size_t>(expectedOrder[k])], k + 1) << k;
    // country (code 6) Printable, dnemail IA5, domainComponent UTF8
    const Bytes c = encodeDN([] { TDistinguishedName d; d.country = u"UA"; return d; }());
    EXPECT_EQ(toHex(c), toHex(name({rdn(oidC, 0x13, "UA")})));
    const Bytes e = encodeDN([] { TDistinguishedName d; d.dnemail = u"a@b"; d.domainComponent = u"ua"; return d; }());
    EXPECT_EQ(toHex(e), toHex(name({rdn(oidEmail, 0x16, "a@b"), rdn(oidDC, 0x0C, "ua")})));
}

TEST(DistinguishedName, PrintableTypeCodesAndEmptyRecord)
{
    struct Case {
        int field;
        uint8_t tag;
    } cases[] = {{19, 0x13}, {6, 0x13}, {9, 0x13}, {16, 0x13}, {15, 0x13}, {3, 0x13}, {21, 0x16},
                 {0, 0x0C},  {13, 0x0C}, {18, 0x0C}, {20, 0x0C}, {17, 0x0C}};
    for (const auto& c : cases) {
        TDistinguishedName dn;
        dn.field(c.field) = u"1";
        const Bytes der = encodeDN(dn);
        // 30 L 31 L 30 L 06 Lo <oid> TAG
        ASSERT_GT(der.size(), 8u);
        // In this layout der[7] is the OID length byte, so the value tag sits at 8 plus that
        // length. For a three-byte OID that is index 11. The lengths stay in short form because
        // each value is the single character "1".
        const std::size_t tagPos = 8 + der[7];
        ASSERT_LT(tagPos, der.size());
        EXPECT_EQ(der[tagPos], c.tag) << "field " << c.field;
    }
    // An empty record writes just an empty SEQUENCE.
    EXPECT_EQ(toHex(encodeDN(TDistinguishedName{})), "3000");
}

TEST(DistinguishedName, LongNamesAreWrittenWholeAndBufferGrows)
{
    TDistinguishedName dn;
    dn.organization = std::u16string(700, u'О');   // 1400 UTF-8 bytes
    dn.commonname = std::u16string(300, u'x');
    // The caller's buffer starts at 16 bytes of EE. encodeDN must grow it and report the bytes
    // written in length, which may be less than the buffer's size.
    std::vector<uint8_t> buffer(16, 0xEE);
    int length = 0;
    encodeDN(dn, buffer, length);
    ASSERT_GT(length, 1024);
    EXPECT_GE(buffer.size(), static_cast<std::size_t>(length));
    EXPECT_EQ(buffer[0], 0x30);
    // 0x82 announces a two-byte length, which is needed once the content exceeds 255 bytes; the
    // organization alone is 1400.
    EXPECT_EQ(buffer[1], 0x82);
    TDistinguishedName back;
    ASSERT_EQ(decodeDN(std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(length)), back), 0);
    EXPECT_EQ(back.organization, dn.organization);
    EXPECT_EQ(back.commonname, dn.commonname);
    // Written back in reading order, the same bytes
    EXPECT_EQ(toHex(encodeDN(back)), toHex(std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(length))));
}

TEST(DistinguishedName, MoreThan255AttributesAreRefused)
{
    Bytes rdns;
    // 256 one-character OU RDNs give 7, while 255 decode and set slot 23 to 255, so 255 is the
    // highest position accepted.
    for (int i = 0; i < 256; ++i) {
        const Bytes r = rdn(oidOU, 0x0C, "u");
        rdns.insert(rdns.end(), r.begin(), r.end());
    }
    TDistinguishedName dn;
    EXPECT_EQ(decodeDN(tlv(0x30, rdns), dn), 7);
    // Removes exactly one RDN's encoded size from the end.
    rdns.resize(rdns.size() - rdn(oidOU, 0x0C, "u").size());
    EXPECT_EQ(decodeDN(tlv(0x30, rdns), dn), 0);
    EXPECT_EQ(dn.fldSeq[23], 255);
}

TEST(DistinguishedName, DisplayText)
{
    TDistinguishedName dn;
    EXPECT_EQ(dnToString(dn), u"");
    dn.commonname = u"A";
    dn.country = u"UA";
    // Each shown field is printed as two spaces, label, "=", space and value, and CN comes before
    // C even though the country was set second.
    EXPECT_EQ(dnToString(dn), u"  CN= A  C= UA");
    dn.givenName = u"hidden";
    dn.pseudonym = u"hidden";
    dn.unknownnames.push_back(u"hidden");
    dn.dnemail = u"e@x";
    dn.serialNo = u"7";
    dn.domainComponent = u"dc";
    // givenName, pseudonym and unknown values are left out. E-mail, serial number and domain
    // component follow with no leading spaces and no space after "=".
    EXPECT_EQ(dnToString(dn), u"  CN= A  C= UAE-mail= e@xserial No=7domain component=dc");
}

TEST(DistinguishedName, EqualityAndEmptiness)
{
    const auto a = decoded(name({rdn(oidC, 0x13, "UA"), rdn(oidCN, 0x13, "y")}));
    const auto b = decoded(name({rdn(oidCN, 0x0C, "y"), rdn(oidC, 0x0C, "UA"), rdn(oidOther, 0x0C, "z")}));
    EXPECT_TRUE(equalDN(a, b)); // string types, order and unknown values take no part
    auto c = a;
    c.commonname = u"Y";
    EXPECT_FALSE(equalDN(a, c)); // case-sensitive
    // Setting any one of the fieldCount fields makes the record non-empty and unequal to a blank
    // record, so both functions check every field.
    for (int i = 0; i < TDistinguishedName::fieldCount; ++i) {
        TDistinguishedName d;
        EXPECT_TRUE(isEmptyDN(d));
        d.field(i) = u"v";
        EXPECT_FALSE(isEmptyDN(d)) << i;
        EXPECT_FALSE(equalDN(d, TDistinguishedName{})) << i;
    }
    // A name holding only an unregistered attribute counts as empty because unknown values are not
    // fields; clearDN then resets the count, the list and every fldSeq slot.
    TDistinguishedName onlyUnknown = decoded(name({rdn(oidOther, 0x0C, "z")}));
    EXPECT_TRUE(isEmptyDN(onlyUnknown));
    clearDN(onlyUnknown);
    EXPECT_EQ(onlyUnknown.unknown, 0);
    EXPECT_TRUE(onlyUnknown.unknownnames.empty());
    for (auto v : onlyUnknown.fldSeq) EXPECT_EQ(v, 0);
}

TEST(DistinguishedName, AttributeCodeTable)
{
    const int codes[] = {3, 4, 65, 44, 43, 12, 6, 8, 7, 17, 18, 16, 9, 10, 11, 23, 20, 42, 240, 5, 46, 241};
    for (int i = 0; i < 22; ++i) {
        // dnAttributeCode maps a field index to its code and dnFieldIndex maps the code back, so
        // the table checks a one-to-one mapping over indices 0 to 21.
        EXPECT_EQ(dnAttributeCode(i), codes[i]);
        EXPECT_EQ(dnFieldIndex(codes[i]), i);
    }
    // Outside the table both give -1, while field() throws std::out_of_range for index 22.
    EXPECT_EQ(dnAttributeCode(22), -1);
    EXPECT_EQ(dnFieldIndex(97), -1);
    EXPECT_THROW(TDistinguishedName{}.field(22), std::out_of_range);
}

} // namespace

namespace {

TEST(DistinguishedName, NonAsciiTextInPrintableFieldsStaysUtf8)
{
    TDistinguishedName dn;
    dn.serialNo = u16("ЄДР-1");
    dn.dnemail = u16("пошта@укр.нет");
    const Bytes der = encodeDN(dn);
    // With non-ASCII text, the serial number and e-mail are written as UTF8String 0x0C instead of
    // their usual printable or IA5 tags, and the e-mail still comes first.
    EXPECT_EQ(toHex(der), toHex(name({rdn(oidEmail, 0x0C, "пошта@укр.нет"), rdn(oidSN, 0x0C, "ЄДР-1")})));
    TDistinguishedName back;
    ASSERT_EQ(decodeDN(der, back), 0);
    EXPECT_TRUE(equalDN(back, dn));
    // Latin-1 text read from a TeletexString comes back the same
    const auto t = decoded(name({rdn(oidC, 0x14, "\xC4\xD6")}));
    // Teletex bytes become UTF-16 code points. Encoding again after one round trip gives the same
    // bytes and the same country, so the first write already fixes the form.
    EXPECT_EQ(toHex(encodeDN(decoded(encodeDN(t)))), toHex(encodeDN(t)));
    EXPECT_EQ(decoded(encodeDN(t)).country, t.country);
}

} // namespace
