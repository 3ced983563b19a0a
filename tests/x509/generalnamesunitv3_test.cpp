/*
 * Exercises the general-name types. TgeneralName reads or writes one tagged name: e-mail, DNS,
 * URI, IP address, directory name, or otherName with personal, enterprise or contact data.
 * Tgeneralnames holds an ordered list of such names, and TgeneralSubtrees holds constraint
 * subtrees whose bases are general names. Each type is built from DER bytes at an offset or from
 * values, and getEncoded writes DER back, so most checks compare hex. Rejected input and
 * inconsistent values surface as generalnamesexception, and the constraint checks compare a
 * constraint name with a general name or a TDistinguishedName.
 */
#include "x509/generalnamesunitv3.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/zebtime.h"
#include "support/derbuilder.h"
#include "support/testsupport.h"

using zebtest::fromHex;
using zebtest::toHex;
using zebtest::u16;

namespace {

using zebtest::ascii;
using zebtest::cat;
using zebtest::tlv;

using Bytes = std::vector<uint8_t>;

const Bytes oidPersonal = fromHex("06 0B 2A 86 24 02 01 01 01 0B 7F 04 00");   // 1.2.804.2.1.1.1.11.127.4.0
const Bytes oidEnterprise = fromHex("06 0B 2A 86 24 02 01 01 01 0B 7F 04 01"); // 1.2.804.2.1.1.1.11.127.4.1
const Bytes oidContacts = fromHex("06 0C 2B 06 01 04 01 81 97 46 01 01 04 02"); // 1.3.6.1.4.1.19398.1.1.4.2

// Passes only when f throws generalnamesexception whose what() equals message exactly. No
// exception, or any other std::exception, is reported under the label what.
template <class F>
void expectMessage(F f, const std::string& message, const std::string& what)
{
    try {
        f();
        ADD_FAILURE() << what << ": no exception";
    } catch (const generalnamesexception& e) {
        EXPECT_EQ(std::string(e.what()), message) << what;
    } catch (const std::exception& e) {
        ADD_FAILURE() << what << ": unexpected " << e.what();
    }
}

// Encodes the parts as a local date-time value through zebtime::tryEncodeDateTime, flags a failed
// encode as a test failure, and then returns 0.
double localDate(int y, int m, int d, int h, int mi, int s)
{
    zebtime::TDateTimeParts p;
    p.year = y;
    p.month = m;
    p.day = d;
    p.hour = h;
    p.minute = mi;
    p.second = s;
    double v = 0;
    EXPECT_TRUE(zebtime::tryEncodeDateTime(p, v));
    return v;
}

TEST(GeneralNames, ReadsEachKind)
{
    // IPv4 with a mask (eight octets) and IPv6 (sixteen) both show only their first four octets,
    // so 20 01 0D B8 reads as 32.1.13.184. The string kinds map each byte to one char16_t.
    struct Case {
        const char* what;
        Bytes der;
        int code;
        std::u16string text;
    } cases[] = {
        {"e-mail", cat({fromHex("81 06"), ascii("a@b.ua")}), 1, u"a@b.ua"},
        {"DNS", cat({fromHex("82 05"), ascii("x.com")}), 2, u"x.com"},
        {"URI", cat({fromHex("86 09"), ascii("http://x/")}), 6, u"http://x/"},
        {"IPv4", fromHex("87 04 C0 A8 01 02"), 7, u"192.168.1.2"},
        {"IPv4 with mask", fromHex("87 08 0A 00 00 00 FF FF FF FF"), 7, u"10.0.0.0"},
        {"IPv6 keeps four octets", fromHex("87 10 20 01 0D B8 00 00 00 00 00 00 00 00 00 00 00 01"), 7, u"32.1.13.184"},
        {"bytes above 127", fromHex("82 02 C0 FF"), 2, std::u16string({char16_t(0xC0), char16_t(0xFF)})},
    };
    for (const auto& c : cases) {
        // Reading at offset 0 decodes the whole case, and each kind predicate must agree with
        // code(); none of these kinds is a directory name or an otherName.
        const TgeneralName n(c.der, 0);
        EXPECT_EQ(n.code(), c.code) << c.what;
        EXPECT_EQ(n.strdata(), c.text) << c.what;
        EXPECT_EQ(n.isEmail(), c.code == 1);
        EXPECT_EQ(n.isDNS(), c.code == 2);
        EXPECT_EQ(n.isURI(), c.code == 6);
        EXPECT_EQ(n.isip(), c.code == 7);
        EXPECT_FALSE(n.isDN());
        EXPECT_FALSE(n.isothername());
    }
}

TEST(GeneralNames, WritesEachKind)
{
    struct Case {
        int code;
        std::u16string text;
        std::string hex;
    } cases[] = {
        {1, u"a@b", "8103614062"},
        {2, u"x.ua", "8204782e7561"},
        {6, u"u", "8601" "75"},
        {7, u"192.168.1.2", "8704c0a80102"},
        {7, u"10.0.0.0", "87080a000000ffffffff"},
        {7, u"0.0.0.1", "870400000001"},
    };
    for (const auto& c : cases) {
        const TgeneralName n(c.code, c.text);
        EXPECT_EQ(toHex(n.getEncoded()), c.hex) << c.code;
        // and read back
        EXPECT_EQ(TgeneralName(n.getEncoded(), 0).strdata(), c.text);
    }
    // A text longer than 127 characters takes the 0x81 length form and reads back whole.
    const std::u16string longUri(200, u'a');
    const Bytes der = TgeneralName(6, longUri).getEncoded();
    // 200 is C8 in hex, so the header is 86 81 C8, where 0x81 says one length byte follows.
    EXPECT_EQ(toHex(Bytes(der.begin(), der.begin() + 3)), "8681c8");
    EXPECT_EQ(TgeneralName(der, 0).strdata(), longUri);
    // Writing at an offset into a caller's buffer
    Bytes buf(3, 0xEE);
    int length = 0;
    // Writing at offset 2 into a three-byte buffer keeps the first two EE bytes and grows the
    // buffer to five. length is set to the three bytes written, not to the buffer size.
    TgeneralName(2, u"x").getEncoded(buf, 2, length);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(toHex(buf), "eeee820178");
}

TEST(GeneralNames, WritingRefusesWhatCannotBeEncoded)
{
    for (const auto& ip : {u"1.2.3", u"1.2.3.4.5", u"256.1.1.1", u"a.b.c.d", u"1..2.3", u""}) {
        // Building the name succeeds even for a malformed address. Only encoding rejects a wrong
        // count of dot-separated parts, an empty or non-decimal part, or a part above 255.
        const TgeneralName n(7, ip);
        EXPECT_THROW(n.getEncoded(), generalnamesexception) << zebtest::u8(ip);
    }
    // one byte per character: text beyond Latin-1 cannot be written
    EXPECT_THROW(TgeneralName(1, u16("пошта@x.ua")).getEncoded(), generalnamesexception);
}

TEST(GeneralNames, DirectoryName)
{
    const Bytes name = tlv(0x30, tlv(0x31, tlv(0x30, cat({fromHex("06 03 55 04 03"), tlv(0x0C, ascii("CA"))}))));
    // Tag A4 wraps a complete Name, whose content is decoded into dn() and written back unchanged.
    const TgeneralName n(tlv(0xA4, name), 0);
    EXPECT_TRUE(n.isDN());
    EXPECT_EQ(n.code(), 4);
    EXPECT_EQ(n.dn().commonname, u"CA");
    EXPECT_EQ(toHex(n.getEncoded()), toHex(tlv(0xA4, name)));

    TDistinguishedName dn;
    dn.organization = u"O";
    // Building from a record writes A4 around encodeDN's output.
    EXPECT_EQ(toHex(TgeneralName(dn).getEncoded()), toHex(tlv(0xA4, encodeDN(dn))));

    // An empty Name and a SET where a SEQUENCE is required both fail with the plain message, with
    // no detail suffix.
    expectMessage([] { TgeneralName(fromHex("A4 02 30 00"), 0); }, "General names exception", "empty name");
    expectMessage([] { TgeneralName(fromHex("A4 04 31 02 30 00"), 0); }, "General names exception", "broken name");
}

TEST(GeneralNames, OtherNames)
{
    // personal identifier in the writer's form: A0 { 30 { OID, 30 { ... } } }
    const double issued = localDate(2010, 5, 17, 0, 0, 0);
    // The values are passport number, issue date, issuer and tax number; the date must round-trip
    // to within 1e-7.
    const TpersonalID perso(u16("АА123456"), issued, u16("Печерським РУ ГУ МВС"), u"1234567890");
    const TgeneralName pn(perso);
    EXPECT_TRUE(pn.isothername());
    const Bytes der = pn.getEncoded();
    EXPECT_EQ(der[0], 0xA0);
    // der[0] is the otherName tag A0 and der[2] is the SEQUENCE inside it, which requires A0's
    // length to fit in one byte.
    EXPECT_EQ(der[2], 0x30);
    const TgeneralName back(der, 0);
    ASSERT_NE(back.personalID(), nullptr);
    // personalID() reaches the decoded identifier, enterprizeID() is null for it, and othername()
    // reports the dotted OID.
    EXPECT_EQ(back.enterprizeID(), nullptr);
    EXPECT_EQ(back.othername()->oid(), u"1.2.804.2.1.1.1.11.127.4.0");
    EXPECT_EQ(back.personalID()->passNo(), u16("АА123456"));
    EXPECT_EQ(back.personalID()->passissuer(), u16("Печерським РУ ГУ МВС"));
    EXPECT_EQ(back.personalID()->taxidno(), u"1234567890");
    EXPECT_NEAR(back.personalID()->passissuedate(), issued, 1e-7);
    EXPECT_EQ(toHex(back.getEncoded()), toHex(der));
    // the tax number is left out when empty, and the date is a GeneralizedTime
    const Bytes noTax = TgeneralName(TpersonalID(u"N1", issued, u"I", u"")).getEncoded();
    const std::string hex = toHex(noTax);
    // Hex offset 8 is byte 4, so the OID directly follows the A0 and SEQUENCE headers, each with a
    // one-byte length.
    EXPECT_EQ(hex.find(toHex(oidPersonal)), 8u);
    // the identifier ends with the GeneralizedTime: no NumericString follows
    ASSERT_GT(noTax.size(), 17u);
    // The last 17 bytes are tag 18, length 0F and a 15-character GeneralizedTime, so nothing
    // follows the date.
    EXPECT_EQ(noTax[noTax.size() - 17], 0x18);
    EXPECT_EQ(noTax[noTax.size() - 16], 0x0F);
    EXPECT_TRUE(TgeneralName(noTax, 0).personalID()->taxidno().empty());

    // enterprise identifier
    const TenterprizeID ent(u"12345678", u"26001234567890", u16("ПриватБанк"), u"305299");
    const Bytes edr = TgeneralName(ent).getEncoded();
    // The expected value is a NumericString 0x12 for the first field, then context tags 80, 81 and
    // 82 for the rest, with the bank name stored as UTF-8 bytes.
    const Bytes expectedValue =
        tlv(0x30, cat({tlv(0x12, ascii("12345678")), tlv(0x80, ascii("26001234567890")),
                       tlv(0x81, ascii(zebtest::u8(u16("ПриватБанк")))), tlv(0x82, ascii("305299"))}));
    EXPECT_EQ(toHex(edr), toHex(tlv(0xA0, tlv(0x30, cat({oidEnterprise, expectedValue})))));
    const TgeneralName eb(edr, 0);
    ASSERT_NE(eb.enterprizeID(), nullptr);
    EXPECT_EQ(eb.enterprizeID()->zkpo(), u"12345678");
    EXPECT_EQ(eb.enterprizeID()->account(), u"26001234567890");
    EXPECT_EQ(eb.enterprizeID()->bank(), u16("ПриватБанк"));
    EXPECT_EQ(eb.enterprizeID()->mfo(), u"305299");

    // an optional [0] header before the type-id is stepped over
    const Bytes wrapped = tlv(0xA0, tlv(0x30, cat({fromHex("A0 00"), oidEnterprise, expectedValue})));
    EXPECT_EQ(TgeneralName(wrapped, 0).enterprizeID()->mfo(), u"305299");

    // address / telephone / e-mail type: read only
    const Bytes contacts = tlv(0xA0, tlv(0x30, cat({oidContacts, tlv(0x30, cat({tlv(0x0C, ascii("Kyiv")),
                                                                                tlv(0x13, ascii("+380")),
                                                                                tlv(0x16, ascii("a@b"))}))})));
    // The three members of the contacts value fill zebaddr, zebtel and zebemail, and the name has
    // no personal identifier.
    const TgeneralName cn(contacts, 0);
    ASSERT_NE(cn.othername(), nullptr);
    EXPECT_EQ(cn.othername()->zebaddr(), u"Kyiv");
    EXPECT_EQ(cn.othername()->zebtel(), u"+380");
    EXPECT_EQ(cn.othername()->zebemail(), u"a@b");
    EXPECT_EQ(cn.personalID(), nullptr);
    EXPECT_THROW(cn.getEncoded(), generalnamesexception);

    // An unknown OID gives the message with the "unhandled field" suffix, while a personal OID not
    // wrapped in a SEQUENCE gives the plain message.
    expectMessage([] { TgeneralName(tlv(0xA0, tlv(0x30, cat({fromHex("06 02 2A 03"), fromHex("30 00")}))), 0); },
                  "General names exception: unhandled field", "type 1.2.3");
    expectMessage([] { TgeneralName(tlv(0xA0, cat({oidPersonal, fromHex("30 00")})), 0); }, "General names exception",
                  "standard form without SEQUENCE");
}

TEST(GeneralNames, IdentifierRequirements)
{
    const double d = localDate(2010, 1, 1, 0, 0, 0);
    // A personal identifier needs a passport number, an issuer and a non-zero date, but the tax
    // number may be empty; an enterprise identifier accepts empty account, bank and MFO values.
    EXPECT_NO_THROW(TpersonalID(u"N", d, u"I", u""));
    EXPECT_THROW(TpersonalID(u"", d, u"I", u"1"), generalnamesexception);
    EXPECT_THROW(TpersonalID(u"N", d, u"", u"1"), generalnamesexception);
    EXPECT_THROW(TpersonalID(u"N", 0, u"I", u"1"), generalnamesexception);
    const TenterprizeID e(u"1", u"", u"", u"");
    EXPECT_EQ(e.zkpo(), u"1");
}

TEST(GeneralNames, ConstructionAndCopyChecks)
{
    // The text constructor rejects codes 0, 3, 4, 5, 8 and -1.
    for (int code : {0, 3, 4, 5, 8, -1}) EXPECT_THROW(TgeneralName(code, u"x"), generalnamesexception) << code;
    // inconsistent copies
    const TgeneralName noText(1, u"");
    const TgeneralName emptyDir{TDistinguishedName{}};
    EXPECT_THROW(TgeneralName{noText}, generalnamesexception);
    EXPECT_THROW(TgeneralName{emptyDir}, generalnamesexception);
    // consistent copies are deep
    auto original = std::make_unique<TgeneralName>(TpersonalID(u"N", 40000, u"I", u""));
    const TgeneralName copy(*original);
    original.reset();
    ASSERT_NE(copy.personalID(), nullptr);
    EXPECT_EQ(copy.personalID()->passNo(), u"N");
}

TEST(GeneralNames, ReadingFailures)
{
    // Each case must throw generalnamesexception. They cover the tags A3, A5 and 88, a three-octet
    // IP, cut headers and lengths, an empty otherName, a personal identifier without a date, and
    // enterprise fields out of order.
    struct Case {
        const char* what;
        Bytes der;
    } cases[] = {
        {"empty", {}},
        {"x400Address", fromHex("A3 00")},
        {"ediPartyName", fromHex("A5 00")},
        {"registeredID", fromHex("88 03 2A 03 04")},
        {"short IP", fromHex("87 03 01 02 03")},
        {"length past the end", fromHex("82 05 61 62")},
        {"header cut", fromHex("82")},
        {"otherName without content", fromHex("A0 00")},
        {"personal ID missing date", tlv(0xA0, tlv(0x30, cat({oidPersonal, tlv(0x30, cat({tlv(0x0C, ascii("N")), tlv(0x0C, ascii("I"))}))})))},
        {"enterprise ID fields out of order", tlv(0xA0, tlv(0x30, cat({oidEnterprise, tlv(0x30, cat({tlv(0x12, ascii("1")), tlv(0x81, ascii("b"))}))})))},
    };
    for (const auto& c : cases)
        EXPECT_THROW(TgeneralName(c.der, 0), generalnamesexception) << c.what;
}

TEST(GeneralNames, ListsReadWriteAndIndex)
{
    const Bytes seq = tlv(0x30, cat({cat({fromHex("82 03"), ascii("a.b")}), fromHex("87 04 0A 00 00 01"),
                                     cat({fromHex("81 03"), ascii("e@f")})}));
    // Members are read in order DNS, IP, e-mail, and each kind getter returns that kind's text,
    // empty when the list has none.
    const Tgeneralnames names(seq, 0);
    ASSERT_EQ(names.size(), 3);
    EXPECT_TRUE(names.getGeneralNameAt(0)->isDNS());
    EXPECT_TRUE(names.getGeneralNameAt(1)->isip());
    // Indexes outside 0..size()-1 return null instead of throwing.
    EXPECT_EQ(names.getGeneralNameAt(3), nullptr);
    EXPECT_EQ(names.getGeneralNameAt(-1), nullptr);
    EXPECT_EQ(toHex(names.getEncoded()), toHex(seq));
    EXPECT_EQ(names.getdnss(), u"a.b");
    EXPECT_EQ(names.getips(), u"10.0.0.1");
    EXPECT_EQ(names.getemails(), u"e@f");
    EXPECT_EQ(names.geturis(), u"");

    const Tgeneralnames copy(names);
    EXPECT_EQ(toHex(copy.getEncoded()), toHex(seq));
    // A default-constructed list writes an empty SEQUENCE, 30 00.
    EXPECT_EQ(toHex(Tgeneralnames().getEncoded()), "3000");

    // every prefix of the list fails with the unit's exception only
    for (std::size_t n = 0; n < seq.size(); ++n)
        EXPECT_THROW(Tgeneralnames(Bytes(seq.begin(), seq.begin() + static_cast<std::ptrdiff_t>(n)), 0),
                     generalnamesexception)
            << n;
    // a member whose length runs past the list's own end
    EXPECT_THROW(Tgeneralnames(fromHex("30 03 82 05 61 62 63 64 65"), 0), generalnamesexception);
}

TEST(GeneralNames, ListSetters)
{
    Tgeneralnames names;
    // The setter splits on commas, trims spaces around each item and drops empty items, and the
    // getter joins with a bare comma. Each setter appends, so four calls bring the count from 0 to
    // 7.
    names.setemails(u"  a@x.ua,   b@y.ua  ");
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(names.getemails(), u"a@x.ua,b@y.ua");
    names.setdnss(u"x.ua, ,y.ua,");
    EXPECT_EQ(names.getdnss(), u"x.ua,y.ua");
    names.setips(u"10.0.0.1 , 10.0.0.2");
    EXPECT_EQ(names.getips(), u"10.0.0.1,10.0.0.2");
    names.seturis(u"http://a/");
    EXPECT_EQ(names.geturis(), u"http://a/");
    EXPECT_EQ(names.size(), 7);
    TDistinguishedName dn;
    dn.commonname = u"c";
    // setDN and setOthername also append, at indices 7 and 8, and the list keeps its count and
    // order through an encode and decode.
    names.setDN(dn);
    names.setOthername(TenterprizeID(u"1", u"2", u"3", u"4"));
    EXPECT_EQ(names.size(), 9);
    // reading back what was written
    const Tgeneralnames back(names.getEncoded(), 0);
    EXPECT_EQ(back.size(), 9);
    EXPECT_EQ(back.getemails(), names.getemails());
    EXPECT_EQ(back.getGeneralNameAt(7)->dn().commonname, u"c");
    EXPECT_EQ(back.getGeneralNameAt(8)->enterprizeID()->mfo(), u"4");
    EXPECT_THROW(names.setEmail(u""), generalnamesexception); // a copy of an empty e-mail is inconsistent
}

TEST(GeneralNames, CollapseSpaces)
{
    // Whitespace runs that contain a space become one space and the ends are trimmed. A lone tab
    // between words stays, a tab next to spaces is replaced, and a leading tab is removed.
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"", u""},
        {u"   ", u""},
        {u"  a  b  ", u"a b"},
        {u"a \t b", u"a b"},
        {u"a\tb", u"a\tb"},
        {u"a,  b ,c", u"a, b ,c"},
        {u"\ta", u"a"},
    };
    for (const auto& c : cases) EXPECT_EQ(collapseSpaces(c.in), c.out) << zebtest::u8(c.in);
}

TEST(GeneralNames, Subtrees)
{
    // GeneralSubtree { base, minimum [0], maximum [1] }: only the base is kept
    const Bytes der = tlv(0x30, cat({tlv(0x30, cat({fromHex("82 03"), ascii(".ua"), fromHex("80 01 00")})),
                                     tlv(0x30, fromHex("87 08 0A 00 00 00 FF 00 00 00"))}));
    const TgeneralSubtrees trees(der, 0);
    ASSERT_EQ(trees.size(), 2);
    EXPECT_EQ(trees.getGeneralNameAt(0)->strdata(), u".ua");
    EXPECT_EQ(trees.getdnss(), u".ua");
    // The IP mask read as FF 00 00 00 is written as FF FF FF FF, and the minimum field after the
    // DNS base is not written.
    EXPECT_EQ(trees.getips(), u"10.0.0.0");
    EXPECT_EQ(toHex(trees.getEncoded()),
              toHex(tlv(0x30, cat({tlv(0x30, cat({fromHex("82 03"), ascii(".ua")})),
                                   tlv(0x30, fromHex("87 08 0A 00 00 00 FF FF FF FF"))}))));
    TgeneralSubtrees built;
    built.setemails(u"@x.ua");
    const TgeneralSubtrees copy(built);
    // Each base of a built list gets its own SEQUENCE wrapper, and the copy writes the same bytes.
    EXPECT_EQ(toHex(copy.getEncoded()), toHex(tlv(0x30, tlv(0x30, cat({fromHex("81 05"), ascii("@x.ua")})))));
    EXPECT_THROW(TgeneralSubtrees(fromHex("30 02 82 00"), 0), generalnamesexception); // member not a SEQUENCE
}

TEST(GeneralNames, TextConstraints)
{
    struct Case {
        int cCode;
        std::u16string c;
        int nCode;
        std::u16string n;
        bool expected;
    } cases[] = {
        {1, u"@x.ua", 1, u"a@x.ua", true},
        {1, u"@x.ua", 1, u"a@y.ua", false},
        {1, u"x.ua", 2, u"x.ua", false}, // different kinds
        {2, u".ua", 2, u"host.ua", true},
        {6, u"http://x", 6, u"http://x/y", true},
        {6, u"http://x", 6, u"https://x", false},
        {7, u"10.0.0.0", 7, u"10.1.2.3", true},
        {7, u"192.168.0.0", 7, u"10.1.2.3", false},
        {7, u"10.0.0.0", 2, u"10.0.0.1", false},
    };
    for (const auto& c : cases) {
        const TgeneralName constraint(c.cCode, c.c);
        const TgeneralName name(c.nCode, c.n);
        EXPECT_EQ(constraint.matchNameConstraint(name), c.expected) << zebtest::u8(c.c) << " / " << zebtest::u8(c.n);
        // matchNameConstraint and prohibittedConstraint give the same answer for every text case.
        EXPECT_EQ(constraint.prohibittedConstraint(name), c.expected);
    }
    TDistinguishedName dn;
    dn.commonname = u"x";
    const TgeneralName dirConstraint(dn);
    // A directory-name constraint given a general name returns false from matchNameConstraint,
    // even for the same record.
    EXPECT_FALSE(dirConstraint.matchNameConstraint(TgeneralName(dn)));
}

TEST(GeneralNames, DirectoryNameConstraints)
{
    TDistinguishedName c;
    c.organization = u"Bank";
    c.locality = u"Kyiv";
    const TgeneralName constraint(c);

    TDistinguishedName same;
    same.organization = u"  Bank ";
    same.country = u"UA"; // not looked at
    TDistinguishedName other;
    other.organization = u"Other";
    TDistinguishedName partial;
    partial.locality = u"Kyiv";
    partial.organization = u"Other";

    // A field that is empty on either side is skipped, so same matches without a locality and the
    // blank record matches too. A differing non-empty field, such as Other in partial, makes the
    // match fail.
    EXPECT_TRUE(constraint.matchNameConstraint(same));
    EXPECT_FALSE(constraint.matchNameConstraint(other));
    EXPECT_FALSE(constraint.matchNameConstraint(partial));
    EXPECT_TRUE(constraint.matchNameConstraint(TDistinguishedName{}));

    // Prohibition needs at least one compared field to agree: same and partial share a value with
    // the constraint, while other and the blank record share none.
    EXPECT_TRUE(constraint.prohibittedConstraint(same));
    EXPECT_FALSE(constraint.prohibittedConstraint(other));
    EXPECT_TRUE(constraint.prohibittedConstraint(partial));
    EXPECT_FALSE(constraint.prohibittedConstraint(TDistinguishedName{}));

    // A constraint of another kind lets any directory name match and prohibits none.
    const TgeneralName notDir(2, u"x");
    EXPECT_TRUE(notDir.matchNameConstraint(other));
    EXPECT_FALSE(notDir.prohibittedConstraint(same));
}

} // namespace
