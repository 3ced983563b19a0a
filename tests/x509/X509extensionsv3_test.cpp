#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "asn1/dercodecunitv3.h"
#include "support/testsupport.h"
#include "x509/X509extensionsv3.h"

using zebtest::fromHex;
using zebtest::toHex;
using zebtest::u16;
using zebtest::u8;

namespace {

using Bytes = std::vector<uint8_t>;

// The Extensions SEQUENCE inside the [3] element of a DER certificate.
Bytes extensionsOf(const Bytes& cert)
{
    DerHeader h;
    std::span<const uint8_t> certContent, tbs;
    if (readElement(cert, 0, h, certContent) != 0) throw std::runtime_error("certificate");
    if (readElement(certContent, 0, h, tbs) != 0) throw std::runtime_error("tbsCertificate");
    std::size_t p = 0;
    while (p < tbs.size()) {
        std::span<const uint8_t> content;
        if (readElement(tbs, p, h, content) != 0) throw std::runtime_error("element");
        if (h.tag == 0xA3) return Bytes(content.begin(), content.end());
        p += static_cast<std::size_t>(h.headerLength) + content.size();
    }
    throw std::runtime_error("no extensions");
}

TX509Extensions loadExtensions(const std::string& name)
{
    const Bytes ext = extensionsOf(zebtest::readFile(zebtest::dataPath("x509/ext/" + name)));
    return TX509Extensions(ext, 0);
}

// Runs f and tells whether it raised extensionexception with its fixed message (any other
// exception fails the test).
bool raisesExtensionException(const std::function<void()>& f)
{
    try {
        f();
    } catch (const extensionexception& e) {
        EXPECT_STREQ(e.what(), "Extension exception");
        return true;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected exception: " << e.what();
        return true;
    }
    return false;
}

std::string text(const std::u16string& s) { return u8(s); }

const std::string kSki20 = "0102030405060708090A0B0C0D0E0F1011121314";

} // namespace

// ---------------------------------------------------------------------------------------------
// Raw extensions and the container
// ---------------------------------------------------------------------------------------------

TEST(X509basicExtension, ReadsIdentifierFlagAndValue)
{
    struct Case { const char* der; const char* oid; bool critical; const char* value; };
    const Case cases[] = {
        // critical basic constraints
        {"30 0F 06 03 55 1D 13 01 01 FF 04 05 30 03 01 01 FF", "2.5.29.19", true, "04 05 30 03 01 01 FF"},
        // non-critical subject key identifier
        {"30 0C 06 03 55 1D 0E 04 05 04 03 AA BB CC", "2.5.29.14", false, "04 05 04 03 AA BB CC"},
    };
    for (const auto& c : cases) {
        const TX509basicExtension ext(fromHex(c.der), 0);
        EXPECT_EQ(text(ext.oid()), c.oid);
        EXPECT_EQ(ext.criticalty(), c.critical);
        EXPECT_EQ(ext.value(), fromHex(c.value));
        EXPECT_EQ(ext.extsize(), static_cast<int>(fromHex(c.value).size()));
        // written back byte for byte
        EXPECT_EQ(toHex(ext.encode()), toHex(fromHex(c.der)));
    }
}

TEST(X509basicExtension, LongValueUsesLongLengthForms)
{
    Bytes value = {0x04, 0x81, 0x82, 0x04, 0x81, 0x7F};
    for (int i = 0; i < 127; ++i) value.push_back(static_cast<uint8_t>(i));
    const TX509basicExtension ext(u"1.2.3.4", false, value, static_cast<int>(value.size()), 0);
    const Bytes der = ext.encode();
    EXPECT_EQ(toHex(Bytes(der.begin(), der.begin() + 3)), "30818a");
    const TX509basicExtension back(der, 0);
    EXPECT_EQ(back.value(), value);
    EXPECT_EQ(text(back.oid()), "1.2.3.4");
}

TEST(X509basicExtension, MalformedExtensionsAreRefused)
{
    const char* cases[] = {
        "31 0C 06 03 55 1D 0E 04 05 04 03 AA BB CC",           // not a SEQUENCE
        "30 0C 02 03 55 1D 0E 04 05 04 03 AA BB CC",           // identifier is not an OID
        "30 0F 06 03 55 1D 13 01 01 00 04 05 30 03 01 01 FF",  // explicit BOOLEAN FALSE
        "30 0F 06 03 55 1D 13 01 01 01 04 05 30 03 01 01 FF",  // BOOLEAN that is not 0xFF
        "30 0C 06 03 55 1D 0E 03 05 04 03 AA BB CC",           // value is not an OCTET STRING
        "30 0C 06 03 55 1D 0E 04 05 04 03 AA BB",              // one byte short
        "30 0C 06 03 55 1D 0E 04 06 04 03 AA BB CC",           // value runs past the extension
        "30 84 7F FF FF FF 06 03 55 1D 0E",                    // huge length
        "30 80 06 03 55 1D 0E 04 05 04 03 AA BB CC 00 00",     // indefinite length
        "30 00",                                               // empty
        "30",                                                  // header cut
        "",
    };
    for (const char* c : cases)
        EXPECT_TRUE(raisesExtensionException([&] { TX509basicExtension ext(fromHex(c), 0); })) << c;
    // a range outside the given value
    const Bytes v = fromHex("04 01 00");
    EXPECT_TRUE(raisesExtensionException([&] { TX509basicExtension e(u"1.2.3", false, v, 3, 1); }));
    EXPECT_TRUE(raisesExtensionException([&] { TX509basicExtension e(u"1.2.3", false, v, -1, 0); }));
}

TEST(X509basicExtension, GetValueCopiesAtOffsetAndDisplaysBytes)
{
    const TX509basicExtension ext(fromHex("30 0A 06 03 2A 03 04 04 03 04 01 7F"), 0);
    Bytes buffer(2, 0xEE);
    EXPECT_EQ(ext.getValue(buffer, 2), 5);
    EXPECT_EQ(toHex(buffer), "eeee0403" "04017f");
    EXPECT_EQ(text(ext.toString()),
              "Розширення\r\nоб'єктний ідентифікатор: 1.2.3.4\r\nкритичність: false\r\nзначення: 04 03 04 01 7F \r\n");
}

TEST(X509Extensions, ReadsEntriesAndUnknownLists)
{
    // SKI, unknown critical 1.2.3.4, unknown non-critical 1.2.3.5, a second SKI
    const Bytes der = fromHex(
        "30 37"
        "30 0C 06 03 55 1D 0E 04 05 04 03 AA BB CC"
        "30 0D 06 03 2A 03 04 01 01 FF 04 03 02 01 05"
        "30 0A 06 03 2A 03 05 04 03 02 01 06"
        "30 0C 06 03 55 1D 0E 04 05 04 03 DD EE FF");
    const TX509Extensions ext(der, 0);
    EXPECT_EQ(ext.size(), 4);
    EXPECT_EQ(ext.unknowncriticalsize(), 1);
    EXPECT_EQ(ext.unknownnoncritical(), 1);
    EXPECT_EQ(text(ext.getUnknownCriticalOID(0)), "1.2.3.4");
    EXPECT_EQ(text(ext.getUnknownNonCriticalOID(0)), "1.2.3.5");
    EXPECT_EQ(ext.getUnknownCriticalOID(1), u"");
    EXPECT_EQ(ext.getUnknownNonCriticalOID(-1), u"");

    EXPECT_EQ(ext.getExtPos(u"2.5.29.14"), 0);
    EXPECT_EQ(ext.getExtPos(u"1.2.3.5"), 2);
    EXPECT_EQ(ext.getExtPos(u"2.5.29.15"), -1);
    EXPECT_TRUE(ext.getExtensionCriticaltyat(u"1.2.3.4"));
    EXPECT_FALSE(ext.getExtensionCriticaltyat(u"1.2.3.5"));
    EXPECT_FALSE(ext.getExtensionCriticaltyat(u"9.9.9"));

    Bytes buffer;
    EXPECT_EQ(ext.getExtensionValue(u"1.2.3.4", buffer), 5);
    EXPECT_EQ(toHex(buffer), "0403020105");
    EXPECT_EQ(ext.getExtensionValueLen(u"2.5.29.14"), 7);
    EXPECT_EQ(ext.getExtensionValueLen(u"9.9.9"), 0);
    EXPECT_EQ(ext.getExtensionValue(u"9.9.9", buffer), 0);
    EXPECT_EQ(ext.getExtensionValueLenAt(3), 7);
    EXPECT_EQ(ext.getExtensionValueAt(4, buffer), 0);
    EXPECT_EQ(ext.getExtensionValueLenAt(-1), 0);

    // duplicates: the first one answers
    const auto ski = ext.SubjectKeyIdentifier();
    ASSERT_NE(ski, nullptr);
    EXPECT_EQ(toHex(ski->keyId()), "aabbcc");

    const auto copy = ext.getExtensionAt(3);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(toHex(copy->value()), "040504" "03ddeeff");
    EXPECT_EQ(ext.getExtensionAt(4), nullptr);
    EXPECT_EQ(ext.getExtensionAt(-1), nullptr);

    // written back byte for byte
    EXPECT_EQ(toHex(ext.getEncoded()), toHex(der));
    Bytes out(3, 0x55);
    int length = -1;
    ext.getEncoded(out, 3, length);
    EXPECT_EQ(length, static_cast<int>(der.size()));
    EXPECT_EQ(toHex(Bytes(out.begin() + 3, out.end())), toHex(der));
}

TEST(X509Extensions, DeleteSetCopyAndEmpty)
{
    TX509Extensions ext;
    EXPECT_EQ(ext.size(), 0);
    Bytes out;
    int length = -1;
    ext.getEncoded(out, 0, length);
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(ext.basicConstraints(), nullptr);
    EXPECT_EQ(ext.KeyUsage(), nullptr);

    ext.setExtension(TX509basicConstraints(true, 0));
    ext.setExtension(TX509basicExtension(u"1.2.3.4", true, fromHex("04 00"), 2, 0));
    ext.setExtension(TX509keyusage(false, false, false, false, false, true, true, false, false));
    EXPECT_EQ(ext.size(), 3);
    // setExtension leaves the unknown lists alone
    EXPECT_EQ(ext.unknowncriticalsize(), 0);

    TX509Extensions copy(ext);
    ext.deleteExtension(1);
    ext.deleteExtension(7);
    ext.deleteExtension(-1);
    EXPECT_EQ(ext.size(), 2);
    EXPECT_EQ(ext.getExtPos(u"2.5.29.15"), 1);
    EXPECT_EQ(copy.size(), 3);
    EXPECT_EQ(copy.getExtPos(u"1.2.3.4"), 1);

    // the encoding reads back as the same entries; unknown lists are filled by reading
    const TX509Extensions back(copy.getEncoded(), 0);
    EXPECT_EQ(back.size(), 3);
    EXPECT_EQ(back.unknowncriticalsize(), 1);
    const auto bc = back.basicConstraints();
    ASSERT_NE(bc, nullptr);
    EXPECT_TRUE(bc->isCA());
    EXPECT_EQ(bc->pathlenConstraint(), 0);
    const auto ku = back.KeyUsage();
    ASSERT_NE(ku, nullptr);
    EXPECT_TRUE(ku->IskeyCertSign());
    EXPECT_TRUE(ku->IscrlSign());
    EXPECT_FALSE(ku->isdigitalsignature());
}

TEST(X509Extensions, MalformedContainersAreRefused)
{
    const char* cases[] = {
        "31 00",                                                             // not a SEQUENCE
        "30 0F 30 0C 06 03 55 1D 0E 04 05 04 03 AA BB CC",                   // one byte short
        "30 10 30 0C 06 03 55 1D 0E 04 05 04 03 AA BB CC 04 00",             // a member that is not a SEQUENCE
        "30 11 30 0F 06 03 55 1D 13 01 01 00 04 05 30 03 01 01 FF",          // explicit FALSE
        "30 0F 30 0C 06 03 55 1D 0E 04 05 04 03 AA BB CC 00",                // a stray octet after the member
        "30 82 FF FF 30 0C 06 03 55 1D 0E 04 05 04 03 AA BB CC",             // huge length
    };
    for (const char* c : cases)
        EXPECT_TRUE(raisesExtensionException([&] { TX509Extensions ext(fromHex(c), 0); })) << c;
    // an empty SEQUENCE is an empty container
    EXPECT_EQ(TX509Extensions(fromHex("30 00"), 0).size(), 0);
}

TEST(X509Extensions, EveryKnownIdentifierIsKnown)
{
    // one critical entry per identifier of the table (as raw values), plus one unknown of each kind
    Bytes content;
    for (int i = 0; i < knownExtensionCount; ++i) {
        const std::u16string oid = knownExtensionOid(i);
        ASSERT_FALSE(oid.empty()) << i;
        EXPECT_TRUE(isKnownExtension(oid)) << text(oid);
        const Bytes one = TX509basicExtension(oid, (i % 2) == 0, fromHex("04 00"), 2, 0).encode();
        content.insert(content.end(), one.begin(), one.end());
    }
    const std::pair<const char16_t*, bool> unknowns[] = {{u"1.2.3.4", true}, {u"2.5.29.1", false}};
    for (const auto& [unknown, critical] : unknowns) {
        EXPECT_FALSE(isKnownExtension(unknown));
        const Bytes one = TX509basicExtension(unknown, critical, fromHex("04 00"), 2, 0).encode();
        content.insert(content.end(), one.begin(), one.end());
    }
    const TX509Extensions ext(derElement(0x30, content), 0);
    EXPECT_EQ(ext.size(), knownExtensionCount + 2);
    EXPECT_EQ(ext.unknowncriticalsize(), 1);
    EXPECT_EQ(ext.unknownnoncritical(), 1);
    EXPECT_EQ(text(ext.getUnknownCriticalOID(0)), "1.2.3.4");
    EXPECT_EQ(text(ext.getUnknownNonCriticalOID(0)), "2.5.29.1");
    EXPECT_EQ(knownExtensionOid(knownExtensionCount), u"");
    EXPECT_EQ(knownExtensionOid(-1), u"");
    EXPECT_EQ(text(knownExtensionOid(0)), "2.5.29.35");
    EXPECT_EQ(text(knownExtensionOid(35)), "1.2.804.2.1.1.1.11.1.4.11.1");
}

// ---------------------------------------------------------------------------------------------
// Key identifiers
// ---------------------------------------------------------------------------------------------

TEST(X509subjectKeyIdentifier, ReadsWritesAndCompares)
{
    const Bytes value = fromHex("04 16 04 14" + kSki20);
    const TX509subjectKeyIdentifier ski(value, 0);
    EXPECT_EQ(ski.keyidlen(), 20);
    Bytes buffer;
    ski.getKeyId(buffer);
    EXPECT_EQ(toHex(buffer), toHex(fromHex(kSki20)));
    EXPECT_FALSE(ski.criticalty());
    EXPECT_EQ(text(ski.oid()), "2.5.29.14");
    EXPECT_EQ(ski.value(), value);

    const Bytes raw = fromHex(kSki20);
    const TX509subjectKeyIdentifier built(20, raw);
    EXPECT_EQ(built.value(), value);
    EXPECT_TRUE(built.equals(&ski));
    EXPECT_FALSE(built.equals(nullptr));
    const TX509subjectKeyIdentifier shorter(19, raw);
    EXPECT_FALSE(built.equals(&shorter));
    Bytes other = raw;
    other[19] ^= 1;
    const TX509subjectKeyIdentifier different(20, other);
    EXPECT_FALSE(built.equals(&different));

    EXPECT_EQ(text(built.toString()),
              "Розширення: ідентифікатор відкритого ключа власника сертифіката\r\n"
              "об'єктний ідентифікатор: 2.5.29.14\r\nкритичність: false\r\n"
              "значення ідентифікатора: 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 \r\n");
}

TEST(X509subjectKeyIdentifier, RefusesBadValuesAndLengths)
{
    const char* cases[] = {"03 16 04 14" , "04 16 03 14", "04 16 04 14 01 02", "04 05 04 04 01 02 03", "04", ""};
    for (const char* c : cases)
        EXPECT_TRUE(raisesExtensionException([&] { TX509subjectKeyIdentifier s(fromHex(c), 0); })) << c;
    const Bytes raw(200, 0x11);
    EXPECT_TRUE(raisesExtensionException([&] { TX509subjectKeyIdentifier s(126, raw); }));
    EXPECT_TRUE(raisesExtensionException([&] { TX509subjectKeyIdentifier s(5, std::span(raw).first(4)); }));
    EXPECT_TRUE(raisesExtensionException([&] { TX509subjectKeyIdentifier s(-1, raw); }));
    EXPECT_EQ(TX509subjectKeyIdentifier(125, raw).value().size(), 129u);
}

TEST(X509authorityKeyIdentifier, KeyIdentifierOnly)
{
    const Bytes value = fromHex("04 18 30 16 80 14" + kSki20);
    const TX509authorityKeyIdentifier aki(value, 0);
    EXPECT_EQ(aki.authoritykeyidlen(), 20);
    Bytes buffer;
    aki.getAuthorityKeyID(buffer);
    EXPECT_EQ(toHex(buffer), toHex(fromHex(kSki20)));
    EXPECT_TRUE(isEmptyDN(aki.dn()));
    EXPECT_FALSE(aki.serialNumber().has_value());
    EXPECT_EQ(aki.serial(), u"");
    EXPECT_FALSE(aki.criticalty());

    // built from octets and from a subject key identifier: the same value
    const Bytes raw = fromHex(kSki20);
    EXPECT_EQ(TX509authorityKeyIdentifier(20, raw).value(), value);
    EXPECT_EQ(TX509authorityKeyIdentifier(TX509subjectKeyIdentifier(20, raw)).value(), value);
    // an empty SEQUENCE: no key identifier
    EXPECT_EQ(TX509authorityKeyIdentifier(fromHex("04 02 30 00"), 0).authoritykeyidlen(), 0);
    // the constructed [0] form is read too
    EXPECT_EQ(TX509authorityKeyIdentifier(fromHex("04 06 30 04 A0 02 AB CD"), 0).authoritykeyidlen(), 2);
}

TEST(X509authorityKeyIdentifier, IssuerAndSerialRoundTrip)
{
    TDistinguishedName dn;
    dn.commonname = u"Ext Root";
    dn.organization = u"Тест";
    dn.country = u"UA";
    const TBigInt serial(0x1001);
    const Bytes raw = fromHex(kSki20);
    const TX509authorityKeyIdentifier built(TX509subjectKeyIdentifier(20, raw), dn, serial);
    const Bytes& v = built.value();
    // SEQUENCE { [0] keyid, [1] constructed GeneralNames, [2] serial }
    ASSERT_GT(v.size(), 26u);
    EXPECT_EQ(v[4], 0x80);
    EXPECT_EQ(v[4 + 22], 0xA1);
    EXPECT_EQ(toHex(Bytes(v.end() - 4, v.end())), "82021001");

    const TX509authorityKeyIdentifier back(v, 0);
    EXPECT_EQ(back.authoritykeyidlen(), 20);
    EXPECT_EQ(back.keyIdentifier(), raw);
    EXPECT_TRUE(equalDN(back.dn(), dn));
    EXPECT_EQ(text(back.serial()), "1001");
    const std::string shown = text(back.toString());
    EXPECT_EQ(shown, "Розширення: ідентифікатор відкритого ключа видавця сертифіката\r\n"
                     "об'єктний ідентифікатор: 2.5.29.35\r\nкритичність: false\r\n"
                     "значення ідентифікатора: 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 \r\n"
                     "видавець: " + text(dnToString(dn)) + "\r\nсерійний номер: 1001\r\n");

    // the primitive [1] form is accepted when reading
    Bytes primitive = v;
    primitive[4 + 22] = 0x81;
    EXPECT_TRUE(equalDN(TX509authorityKeyIdentifier(primitive, 0).dn(), dn));
    // an empty name writes the key identifier alone
    EXPECT_EQ(TX509authorityKeyIdentifier(20, raw, TDistinguishedName(), serial).value(),
              fromHex("04 18 30 16 80 14" + kSki20));
}

TEST(X509authorityKeyIdentifier, RefusesMalformedValues)
{
    const char* cases[] = {
        // two general names in authorityCertIssuer
        "04 1C 30 1A 80 02 AB CD A1 14 A4 08 30 06 31 04 30 02 06 00 A4 08 30 06 31 04 30 02 06 00",
        "04 0A 30 08 80 02 AB CD 83 02 01 02",   // unknown part
        "04 08 30 06 80 02 AB CD 82 00",          // empty serial
        "04 06 31 04 80 02 AB CD",                // not a SEQUENCE
        "05 06 30 04 80 02 AB CD",                // not an OCTET STRING
        "04 06 30 04 80 03 AB CD",                // key identifier runs past the value
        "04 07 30 04 80 02 AB CD",                // value runs past the data
        "04 06 30 04 A1 02 30 00",                // no general name at all
    };
    for (const char* c : cases)
        EXPECT_TRUE(raisesExtensionException([&] { TX509authorityKeyIdentifier a(fromHex(c), 0); })) << c;
}

// ---------------------------------------------------------------------------------------------
// Basic constraints and key usage
// ---------------------------------------------------------------------------------------------

TEST(X509basicConstraints, ReadsTheAcceptedShapes)
{
    struct Case { const char* value; bool ca; int pathLen; };
    const Case cases[] = {
        {"04 02 30 00", false, 255},
        {"04 05 30 03 01 01 FF", true, 255},
        {"04 05 30 03 01 01 00", false, 255},
        {"04 08 30 06 01 01 FF 02 01 00", true, 0},
        {"04 08 30 06 01 01 FF 02 01 07", true, 7},
        {"04 09 30 07 01 01 FF 02 02 00 C8", true, 200},
    };
    for (const auto& c : cases) {
        const TX509basicConstraints bc(fromHex(c.value), 0);
        EXPECT_EQ(bc.isCA(), c.ca) << c.value;
        EXPECT_EQ(bc.pathlenConstraint(), c.pathLen) << c.value;
        EXPECT_TRUE(bc.criticalty());
        EXPECT_EQ(text(bc.oid()), "2.5.29.19");
    }
    const char* bad[] = {
        "04 05 30 03 02 01 00",              // path length alone (cA left to its default)
        "04 05 30 03 01 01 01",              // BOOLEAN neither FF nor 00
        "04 09 30 07 01 01 FF 02 02 01 00",  // path length of two octets
        "04 09 30 07 01 01 FF 02 02 00 05",  // not minimal
        "04 06 30 04 01 01 FF 00",           // another shape
        "04 08 30 06 01 01 FF 04 01 00",     // path length that is not an INTEGER
        "04 03 31 01 00",                    // not a SEQUENCE
        "04 81 02 30 00",                    // long form outer length
        "04 08 30 06 01 01 FF 02 01",        // one byte short
        "04 05 30 03 01 01",                 // cut inside the BOOLEAN
        "03 02 30 00",
        "04",
    };
    for (const char* c : bad)
        EXPECT_TRUE(raisesExtensionException([&] { TX509basicConstraints bc(fromHex(c), 0); })) << c;
}

TEST(X509basicConstraints, WritesAndDisplays)
{
    struct Case { bool ca; int pathLen; const char* value; const char* lines; };
    const Case cases[] = {
        {false, 255, "04 05 30 03 01 01 00", "клієнтський сертифікат\r\nобмеження на довжину шляху: відсутні\r\n"},
        {true, 255, "04 05 30 03 01 01 FF", "сертифікат центра сертифікації\r\nобмеження на довжину шляху: відсутні\r\n"},
        {true, 0, "04 08 30 06 01 01 FF 02 01 00", "сертифікат центра сертифікації\r\nобмеження на довжину шляху: 0\r\n"},
        {true, 127, "04 08 30 06 01 01 FF 02 01 7F", "сертифікат центра сертифікації\r\nобмеження на довжину шляху: 127\r\n"},
        {true, 128, "04 09 30 07 01 01 FF 02 02 00 80", "сертифікат центра сертифікації\r\nобмеження на довжину шляху: 128\r\n"},
    };
    for (const auto& c : cases) {
        const TX509basicConstraints bc(c.ca, c.pathLen);
        EXPECT_EQ(toHex(bc.value()), toHex(fromHex(c.value)));
        const TX509basicConstraints back(bc.value(), 0);
        EXPECT_EQ(back.isCA(), c.ca);
        EXPECT_EQ(back.pathlenConstraint(), c.pathLen);
        EXPECT_EQ(text(back.toString()), std::string("Розширення: основні обмеження\r\n"
                                                     "об'єктний ідентифікатор: 2.5.29.19\r\nкритичність: true\r\n") +
                                             c.lines);
    }
    EXPECT_TRUE(raisesExtensionException([] { TX509basicConstraints bc(true, 256); }));
    EXPECT_TRUE(raisesExtensionException([] { TX509basicConstraints bc(true, -1); }));
}

TEST(X509keyusage, ReadsFlags)
{
    struct Case { const char* value; std::array<bool, 9> flags; };
    const Case cases[] = {
        {"04 04 03 02 06 C0", {true, true, false, false, false, false, false, false, false}},
        {"04 05 03 03 07 80 80", {true, false, false, false, false, false, false, false, true}},
        {"04 04 03 02 01 06", {false, false, false, false, false, true, true, false, false}},
        {"04 04 03 02 00 FF", {true, true, true, true, true, true, true, true, false}},
        {"04 04 03 02 03 28", {false, false, true, false, true, false, false, false, false}},
    };
    for (const auto& c : cases) {
        const TX509keyusage ku(fromHex(c.value), 0);
        const std::array<bool, 9> got = {ku.isdigitalsignature(), ku.IsnonRepudiation(), ku.IskeyEncipherment(),
                                         ku.IsdataEncipherment(), ku.IskeyAgreement(), ku.IskeyCertSign(),
                                         ku.IscrlSign(), ku.isencipheronly(), ku.isdecipheronly()};
        EXPECT_EQ(got, c.flags) << c.value;
        EXPECT_TRUE(ku.criticalty());
    }
    const char* bad[] = {"05 04 03 02 06 C0", "04 03 03 01 00", "04 04 03 02 06", "04 81 04 03 02 06 C0", "04", ""};
    for (const char* c : bad)
        EXPECT_TRUE(raisesExtensionException([&] { TX509keyusage ku(fromHex(c), 0); })) << c;
}

TEST(X509keyusage, WritesTheBitStringAndRoundTrips)
{
    struct Case { std::array<bool, 9> f; const char* value; };
    const Case cases[] = {
        {{false, false, false, false, false, true, true, false, false}, "04 04 03 02 01 06"},
        {{true, true, false, false, false, false, false, false, false}, "04 04 03 02 06 C0"},
        {{true, false, false, false, false, false, false, false, false}, "04 04 03 02 07 80"},
        {{false, false, false, false, false, false, false, true, false}, "04 04 03 02 00 01"},
        {{false, false, false, false, false, false, false, false, false}, "04 04 03 02 00 00"},
        {{true, false, false, false, false, false, false, false, true}, "04 05 03 03 07 80 80"},
    };
    for (const auto& c : cases) {
        const auto& f = c.f;
        const TX509keyusage ku(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]);
        EXPECT_EQ(toHex(ku.value()), toHex(fromHex(c.value)));
        const TX509keyusage back(ku.value(), 0);
        const std::array<bool, 9> got = {back.isdigitalsignature(), back.IsnonRepudiation(), back.IskeyEncipherment(),
                                         back.IsdataEncipherment(), back.IskeyAgreement(), back.IskeyCertSign(),
                                         back.IscrlSign(), back.isencipheronly(), back.isdecipheronly()};
        EXPECT_EQ(got, f) << c.value;
    }
    const TX509keyusage all(true, true, true, true, true, true, true, true, true);
    EXPECT_EQ(text(all.toString()),
              "Розширення: призначення відкритого ключа\r\nоб'єктний ідентифікатор: 2.5.29.15\r\nкритичність: true\r\n"
              "цифровий підпис\r\nневідмовність\r\nшифрування ключа\r\nшифрування даних\r\n"
              "встановлення спільного ключа\r\nпідписування сертифікатів\r\nпідписування списків відклику\r\n"
              "тільки шифрування\r\nтільки розшифрування\r\n");
}

// Every reading construction refuses every truncation of a valid value (the declared length then
// runs past the data) and never reads outside it.
TEST(X509Extensions, TruncatedValuesAreRefused)
{
    const std::vector<std::pair<const char*, std::function<void(const Bytes&)>>> readers = {
        {"04 16 04 14 0102030405060708090A0B0C0D0E0F1011121314",
         [](const Bytes& b) { TX509subjectKeyIdentifier x(b, 0); }},
        {"04 0A 30 08 80 02 AB CD 82 02 10 01", [](const Bytes& b) { TX509authorityKeyIdentifier x(b, 0); }},
        {"04 08 30 06 01 01 FF 02 01 00", [](const Bytes& b) { TX509basicConstraints x(b, 0); }},
        {"04 05 03 03 07 80 80", [](const Bytes& b) { TX509keyusage x(b, 0); }},
        {"30 0F 06 03 55 1D 13 01 01 FF 04 05 30 03 01 01 FF", [](const Bytes& b) { TX509basicExtension x(b, 0); }},
        {"30 11 30 0F 06 03 55 1D 13 01 01 FF 04 05 30 03 01 01 FF", [](const Bytes& b) { TX509Extensions x(b, 0); }},
    };
    for (const auto& [hex, read] : readers) {
        const Bytes full = fromHex(hex);
        EXPECT_NO_THROW(read(full)) << hex;
        for (std::size_t n = 0; n < full.size(); ++n) {
            const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
            EXPECT_TRUE(raisesExtensionException([&] { read(cut); })) << hex << " cut to " << n;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Certificates made by another implementation
// ---------------------------------------------------------------------------------------------

TEST(X509Extensions, CertificatesFromAnotherImplementation)
{
    const TX509Extensions ca = loadExtensions("ca.cer");
    EXPECT_EQ(ca.size(), 8);
    EXPECT_EQ(ca.unknowncriticalsize(), 0);
    EXPECT_EQ(ca.unknownnoncritical(), 0);
    const auto caBc = ca.basicConstraints();
    ASSERT_NE(caBc, nullptr);
    EXPECT_TRUE(caBc->isCA());
    EXPECT_EQ(caBc->pathlenConstraint(), 3);
    const auto caKu = ca.KeyUsage();
    ASSERT_NE(caKu, nullptr);
    EXPECT_TRUE(caKu->IskeyCertSign());
    EXPECT_TRUE(caKu->IscrlSign());
    EXPECT_FALSE(caKu->isdigitalsignature());
    const auto caSki = ca.SubjectKeyIdentifier();
    ASSERT_NE(caSki, nullptr);
    EXPECT_EQ(toHex(caSki->keyId()), "ee7ae3513a669aa8101afde07ad62cae043e855a");
    EXPECT_EQ(ca.AuthorityKeyIdentifier(), nullptr);
    EXPECT_TRUE(ca.getExtensionCriticaltyat(x509extoid::NameConstraints));
    EXPECT_FALSE(ca.getExtensionCriticaltyat(x509extoid::CertificatePolicies));

    const TX509Extensions leaf = loadExtensions("leaf.cer");
    EXPECT_EQ(leaf.size(), 18);
    EXPECT_EQ(leaf.unknowncriticalsize() + leaf.unknownnoncritical(), 0);
    const auto bc = leaf.basicConstraints();
    ASSERT_NE(bc, nullptr);
    EXPECT_FALSE(bc->isCA());  // CA:FALSE written as an empty SEQUENCE
    EXPECT_EQ(bc->pathlenConstraint(), 255);
    const auto ku = leaf.KeyUsage();
    ASSERT_NE(ku, nullptr);
    EXPECT_TRUE(ku->isdigitalsignature());
    EXPECT_TRUE(ku->IsnonRepudiation());
    EXPECT_TRUE(ku->IskeyEncipherment());
    EXPECT_FALSE(ku->IsdataEncipherment());
    EXPECT_FALSE(ku->IskeyCertSign());
    const auto ski = leaf.SubjectKeyIdentifier();
    ASSERT_NE(ski, nullptr);
    EXPECT_EQ(toHex(ski->keyId()), "338a2a8ba2ad1226d75a9cf9125ce8fd965949bc");
    const auto aki = leaf.AuthorityKeyIdentifier();
    ASSERT_NE(aki, nullptr);
    // the issuer's subject key identifier, its name and serial number
    EXPECT_EQ(aki->keyIdentifier(), caSki->keyId());
    EXPECT_EQ(text(aki->dn().country), "UA");
    EXPECT_EQ(text(aki->dn().organization), "Test Extensions CA");
    EXPECT_EQ(text(aki->dn().commonname), "Ext Root");
    EXPECT_EQ(text(aki->serial()), "1001");

    // written back byte for byte
    const Bytes der = extensionsOf(zebtest::readFile(zebtest::dataPath("x509/ext/leaf.cer")));
    EXPECT_EQ(toHex(leaf.getEncoded()), toHex(der));
}
