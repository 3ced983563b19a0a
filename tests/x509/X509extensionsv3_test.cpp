/*
 * Tests the X.509 extension classes by decoding hand-built DER values and extensions cut from
 * certificate files, then writing them again and comparing bytes, fields and the Ukrainian display
 * text. Most cases follow one path. A value is built from fields or hex, read back through the
 * class's (bytes, offset) constructor or through a TX509Extensions container, and checked with
 * value(), oid(), criticalty() and toString(). Malformed, truncated or mistagged input must raise
 * extensionexception, which raisesExtensionException catches and checks. Tests whose values carry
 * times call useKyivTime first, because dates are held and shown in local time.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <functional>
#include <tuple>
#include <type_traits>
#include <string>
#include <vector>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "asn1/dercodecunitv3.h"
#include "platform/zebtime.h"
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
    // Descends by DER headers only: the certificate SEQUENCE, then its first element (the
    // tbsCertificate), then the tbs members one by one until tag [3]. The content of [3] is the
    // complete Extensions SEQUENCE with its own header, which TX509Extensions reads. Failures
    // throw std::runtime_error, not extensionexception, so a broken fixture shows up as an
    // unexpected exception.
    DerHeader h;
    std::span<const uint8_t> certContent, tbs;
    if (readElement(cert, 0, h, certContent) != 0) throw std::runtime_error("certificate");
    if (readElement(certContent, 0, h, tbs) != 0) throw std::runtime_error("tbsCertificate");
    std::size_t p = 0;
    while (p < tbs.size()) {
        std::span<const uint8_t> content;
        if (readElement(tbs, p, h, content) != 0) throw std::runtime_error("element");
        // 0xA3 is the constructed, context-specific tag number 3: 0x80 | 0x20 | 3.
        if (h.tag == 0xA3) return Bytes(content.begin(), content.end());
        // Steps over the whole element. An INTEGER 02 01 05 has a 2-octet header and 1 content
        // octet, so p moves by 3.
        p += static_cast<std::size_t>(h.headerLength) + content.size();
    }
    // Reached when tbs holds no [3] element at all.
    throw std::runtime_error("no extensions");
}

TX509Extensions loadExtensions(const std::string& name)
{
    // The fixture file must hold DER bytes, because extensionsOf parses them directly.
    const Bytes ext = extensionsOf(zebtest::readFile(zebtest::dataPath("x509/ext/" + name)));
    // Offset 0, because the extracted bytes begin with the Extensions SEQUENCE header.
    return TX509Extensions(ext, 0);
}

// Runs f and tells whether it raised extensionexception with its fixed message (any other
// exception fails the test).
bool raisesExtensionException(const std::function<void()>& f)
{
    // Exceptions of any other kind are not caught here and end the test through gtest's own
    // handling.
    try {
        f();
    } catch (const extensionexception& e) {
        // Every refusal carries this same text, so cases can only be told apart by their input.
        // That is why the callers stream the hex row with << c.
        EXPECT_STREQ(e.what(), "Extension exception");
        return true;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected exception: " << e.what();
        // ADD_FAILURE has already failed the test. Answering true keeps the caller's EXPECT_TRUE
        // from adding a second message about the same input.
        return true;
    }
    // Nothing was thrown, so the caller's EXPECT_TRUE fails and prints the input.
    return false;
}

// A UTF-8 copy, so EXPECT_EQ can compare against ordinary string literals and print Cyrillic text
// readably on a mismatch.
std::string text(const std::u16string& s) { return u8(s); }

// Twenty octets, 01 up to 0x14. Prefixed with "04 16 04 14", it forms a 24-octet subject key
// identifier value.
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
        // value() keeps the OCTET STRING header 04 05, and extsize counts it too: 7 octets, not 5.
        EXPECT_EQ(ext.value(), fromHex(c.value));
        EXPECT_EQ(ext.extsize(), static_cast<int>(fromHex(c.value).size()));
        // written back byte for byte
        EXPECT_EQ(toHex(ext.encode()), toHex(fromHex(c.der)));
    }
}

TEST(X509basicExtension, LongValueUsesLongLengthForms)
{
    // The outer header 04 81 82 declares 130 octets: the 3 bytes 04 81 7F plus 127 data bytes. The
    // value is 133 bytes in all and is carried as opaque content.
    Bytes value = {0x04, 0x81, 0x82, 0x04, 0x81, 0x7F};
    for (int i = 0; i < 127; ++i) value.push_back(static_cast<uint8_t>(i));
    // Arguments are the OID, the critical flag, the source bytes, the number of bytes taken and
    // the offset into them. Here the whole value is taken from 0.
    const TX509basicExtension ext(u"1.2.3.4", false, value, static_cast<int>(value.size()), 0);
    const Bytes der = ext.encode();
    // Content is the OID element 06 03 2A 03 04 (5 octets) plus the 133-octet value: 138 = 0x8A,
    // which needs the two-octet long form 81 8A.
    EXPECT_EQ(toHex(Bytes(der.begin(), der.begin() + 3)), "30818a");
    const TX509basicExtension back(der, 0);
    EXPECT_EQ(back.value(), value);
    EXPECT_EQ(text(back.oid()), "1.2.3.4");
}

TEST(X509basicExtension, MalformedExtensionsAreRefused)
{
    // The critical flag must be an omitted default or a present FF. An explicit 00 or any other
    // content octet is refused, as are non-minimal, indefinite and overlong lengths.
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
    // Offset 1 plus length 3 ends at 4, past the 3-byte v. A negative length is refused as well.
    EXPECT_TRUE(raisesExtensionException([&] { TX509basicExtension e(u"1.2.3", false, v, 3, 1); }));
    EXPECT_TRUE(raisesExtensionException([&] { TX509basicExtension e(u"1.2.3", false, v, -1, 0); }));
}

TEST(X509basicExtension, GetValueCopiesAtOffsetAndDisplaysBytes)
{
    // The value is 04 03 04 01 7F: an OCTET STRING whose 3 content octets are themselves 04 01 7F.
    const TX509basicExtension ext(fromHex("30 0A 06 03 2A 03 04 04 03 04 01 7F"), 0);
    Bytes buffer(2, 0xEE);
    // getValue writes the value starting at index 2 of buffer, growing it from 2 to 7 bytes while
    // keeping the two leading 0xEE, and returns the 5 bytes written.
    EXPECT_EQ(ext.getValue(buffer, 2), 5);
    EXPECT_EQ(toHex(buffer), "eeee0403" "04017f");
    // Each value octet is shown as two uppercase hex digits followed by a space, so a space also
    // precedes the closing CRLF.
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
    // 30 37 declares 55 octets, the 14 + 15 + 12 + 14 of the four members.
    const TX509Extensions ext(der, 0);
    // size counts every entry, the repeated SKI included. The two unknown lists hold only OIDs
    // missing from the known table, split by their flag.
    EXPECT_EQ(ext.size(), 4);
    EXPECT_EQ(ext.unknowncriticalsize(), 1);
    EXPECT_EQ(ext.unknownnoncritical(), 1);
    EXPECT_EQ(text(ext.getUnknownCriticalOID(0)), "1.2.3.4");
    EXPECT_EQ(text(ext.getUnknownNonCriticalOID(0)), "1.2.3.5");
    // Indices outside either list answer an empty string, not an exception.
    EXPECT_EQ(ext.getUnknownCriticalOID(1), u"");
    EXPECT_EQ(ext.getUnknownNonCriticalOID(-1), u"");

    // getExtPos returns the first match, so OID lookups never find the second SKI at index 3. An
    // absent OID gives -1.
    EXPECT_EQ(ext.getExtPos(u"2.5.29.14"), 0);
    EXPECT_EQ(ext.getExtPos(u"1.2.3.5"), 2);
    EXPECT_EQ(ext.getExtPos(u"2.5.29.15"), -1);
    // An absent OID also answers false, just like a non-critical one, so getExtPos is what tells
    // the two apart.
    EXPECT_TRUE(ext.getExtensionCriticaltyat(u"1.2.3.4"));
    EXPECT_FALSE(ext.getExtensionCriticaltyat(u"1.2.3.5"));
    EXPECT_FALSE(ext.getExtensionCriticaltyat(u"9.9.9"));

    Bytes buffer;
    // The buffer receives the whole value with its 04 03 header, and the return is its length, 5.
    // An absent OID returns 0 without throwing.
    EXPECT_EQ(ext.getExtensionValue(u"1.2.3.4", buffer), 5);
    EXPECT_EQ(toHex(buffer), "0403020105");
    EXPECT_EQ(ext.getExtensionValueLen(u"2.5.29.14"), 7);
    EXPECT_EQ(ext.getExtensionValueLen(u"9.9.9"), 0);
    EXPECT_EQ(ext.getExtensionValue(u"9.9.9", buffer), 0);
    // Index forms mirror the OID forms. Index 3 is the second SKI with 7 octets, while 4 and -1
    // are out of range and give 0.
    EXPECT_EQ(ext.getExtensionValueLenAt(3), 7);
    EXPECT_EQ(ext.getExtensionValueAt(4, buffer), 0);
    EXPECT_EQ(ext.getExtensionValueLenAt(-1), 0);

    // duplicates: the first one answers
    const auto ski = ext.SubjectKeyIdentifier();
    ASSERT_NE(ski, nullptr);
    EXPECT_EQ(toHex(ski->keyId()), "aabbcc");

    // An index reaches the second SKI, which lookups by OID never return. Indices 4 and -1 give
    // nullptr.
    const auto copy = ext.getExtensionAt(3);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(toHex(copy->value()), "040504" "03ddeeff");
    EXPECT_EQ(ext.getExtensionAt(4), nullptr);
    EXPECT_EQ(ext.getExtensionAt(-1), nullptr);

    // written back byte for byte
    EXPECT_EQ(toHex(ext.getEncoded()), toHex(der));
    // The out-parameter form writes the encoding from index 3, past the three 0x55 bytes. It
    // reports through length the 57 bytes written: 55 of content plus the 30 37 header.
    Bytes out(3, 0x55);
    int length = -1;
    ext.getEncoded(out, 3, length);
    EXPECT_EQ(length, static_cast<int>(der.size()));
    EXPECT_EQ(toHex(Bytes(out.begin() + 3, out.end())), toHex(der));
}

TEST(X509Extensions, DeleteSetCopyAndEmpty)
{
    // A default container holds nothing. Its encoding is zero bytes, not an empty SEQUENCE 30 00,
    // and every typed getter gives nullptr.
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
    // The nine flags follow the getter order used in ReadsFlags. Positions 5 and 6 set keyCertSign
    // and cRLSign.
    ext.setExtension(TX509keyusage(false, false, false, false, false, true, true, false, false));
    EXPECT_EQ(ext.size(), 3);
    // setExtension leaves the unknown lists alone
    EXPECT_EQ(ext.unknowncriticalsize(), 0);

    // Copied before the deletions, so the later checks show that the copy owns its own list of
    // entries.
    TX509Extensions copy(ext);
    ext.deleteExtension(1);
    // Indices 7 and -1 are out of range and ignored without an exception. Only index 1 removed
    // anything, so size goes from 3 to 2 and key usage moves from index 2 to 1.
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
    // The 0 given to the constructor returns unchanged. 255 is the value kept for no path-length
    // limit.
    EXPECT_EQ(bc->pathlenConstraint(), 0);
    const auto ku = back.KeyUsage();
    ASSERT_NE(ku, nullptr);
    EXPECT_TRUE(ku->IskeyCertSign());
    EXPECT_TRUE(ku->IscrlSign());
    EXPECT_FALSE(ku->isdigitalsignature());
}

TEST(X509Extensions, MalformedContainersAreRefused)
{
    // In the length rows, 30 0F claims 15 octets where a 14-octet member follows, and 30 82 FF FF
    // claims 65535 octets where 14 follow.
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
    // Every table entry goes in as a raw basic extension holding the empty OCTET STRING 04 00. The
    // container still accepts the list, because typed values are parsed only when a property asks
    // for them.
    for (int i = 0; i < knownExtensionCount; ++i) {
        const std::u16string oid = knownExtensionOid(i);
        ASSERT_FALSE(oid.empty()) << i;
        EXPECT_TRUE(isKnownExtension(oid)) << text(oid);
        // Criticality alternates, critical at even i, so both flags are shown to count as known.
        const Bytes one = TX509basicExtension(oid, (i % 2) == 0, fromHex("04 00"), 2, 0).encode();
        content.insert(content.end(), one.begin(), one.end());
    }
    const std::pair<const char16_t*, bool> unknowns[] = {{u"1.2.3.4", true}, {u"2.5.29.1", false}};
    for (const auto& [unknown, critical] : unknowns) {
        EXPECT_FALSE(isKnownExtension(unknown));
        const Bytes one = TX509basicExtension(unknown, critical, fromHex("04 00"), 2, 0).encode();
        content.insert(content.end(), one.begin(), one.end());
    }
    // derElement puts a SEQUENCE header with the matching length in front of the concatenated
    // members.
    const TX509Extensions ext(derElement(0x30, content), 0);
    EXPECT_EQ(ext.size(), knownExtensionCount + 2);
    EXPECT_EQ(ext.unknowncriticalsize(), 1);
    EXPECT_EQ(ext.unknownnoncritical(), 1);
    EXPECT_EQ(text(ext.getUnknownCriticalOID(0)), "1.2.3.4");
    EXPECT_EQ(text(ext.getUnknownNonCriticalOID(0)), "2.5.29.1");
    // The table is indexed from 0 to knownExtensionCount - 1, and both neighbours outside that
    // range answer an empty string.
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
    // An outer OCTET STRING of 0x16 = 22 octets holds an inner OCTET STRING of 0x14 = 20 octets,
    // the key identifier itself: 2 + 2 + 20 = 24 bytes.
    const Bytes value = fromHex("04 16 04 14" + kSki20);
    const TX509subjectKeyIdentifier ski(value, 0);
    EXPECT_EQ(ski.keyidlen(), 20);
    Bytes buffer;
    // getKeyId fills the buffer with the 20 raw octets, without the inner 04 14 header.
    ski.getKeyId(buffer);
    EXPECT_EQ(toHex(buffer), toHex(fromHex(kSki20)));
    // Read from a bare value, this extension reports non-critical.
    EXPECT_FALSE(ski.criticalty());
    EXPECT_EQ(text(ski.oid()), "2.5.29.14");
    EXPECT_EQ(ski.value(), value);

    const Bytes raw = fromHex(kSki20);
    // Built from a length and raw octets, it writes the same 24 bytes that were read above.
    const TX509subjectKeyIdentifier built(20, raw);
    EXPECT_EQ(built.value(), value);
    // equals answers false for null, for an identifier one octet shorter over the same bytes, and
    // for a single flipped bit in the last octet.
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
    // The rows are: a BIT STRING as outer tag, a BIT STRING as inner tag, an outer length of 22
    // with only 4 octets present, an inner length of 4 inside a 5-octet value that holds 3, a lone
    // tag, and nothing at all.
    const char* cases[] = {"03 16 04 14" , "04 16 03 14", "04 16 04 14 01 02", "04 05 04 04 01 02 03", "04", ""};
    for (const char* c : cases)
        EXPECT_TRUE(raisesExtensionException([&] { TX509subjectKeyIdentifier s(fromHex(c), 0); })) << c;
    const Bytes raw(200, 0x11);
    // 125 is the largest length accepted. 2 + 2 + 125 = 129 bytes, with an outer length of 127 =
    // 0x7F that still fits one short-form octet. At 126 the outer length would reach 128, and the
    // constructor refuses it.
    EXPECT_TRUE(raisesExtensionException([&] { TX509subjectKeyIdentifier s(126, raw); }));
    // The length asks for 5 octets while the span offers only 4.
    EXPECT_TRUE(raisesExtensionException([&] { TX509subjectKeyIdentifier s(5, std::span(raw).first(4)); }));
    EXPECT_TRUE(raisesExtensionException([&] { TX509subjectKeyIdentifier s(-1, raw); }));
    EXPECT_EQ(TX509subjectKeyIdentifier(125, raw).value().size(), 129u);
}

TEST(X509authorityKeyIdentifier, KeyIdentifierOnly)
{
    // An OCTET STRING of 24 holds a SEQUENCE of 22, which holds a primitive [0] (0x80) with the
    // 20-octet identifier and nothing else.
    const Bytes value = fromHex("04 18 30 16 80 14" + kSki20);
    const TX509authorityKeyIdentifier aki(value, 0);
    EXPECT_EQ(aki.authoritykeyidlen(), 20);
    Bytes buffer;
    aki.getAuthorityKeyID(buffer);
    EXPECT_EQ(toHex(buffer), toHex(fromHex(kSki20)));
    // With no issuer part, the name is empty, serialNumber is an empty optional and serial() gives
    // an empty string.
    EXPECT_TRUE(isEmptyDN(aki.dn()));
    EXPECT_FALSE(aki.serialNumber().has_value());
    EXPECT_EQ(aki.serial(), u"");
    EXPECT_FALSE(aki.criticalty());

    // built from octets and from a subject key identifier: the same value
    const Bytes raw = fromHex(kSki20);
    EXPECT_EQ(TX509authorityKeyIdentifier(20, raw).value(), value);
    // Both the raw-octet constructor and the SKI constructor write only the [0] part, so their
    // values match byte for byte.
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
    // Passing a name and a serial adds [1] with the name as GeneralNames and [2] with the serial
    // after the key identifier.
    const TX509authorityKeyIdentifier built(TX509subjectKeyIdentifier(20, raw), dn, serial);
    const Bytes& v = built.value();
    // SEQUENCE { [0] keyid, [1] constructed GeneralNames, [2] serial }
    ASSERT_GT(v.size(), 26u);
    // The offsets assume one-octet lengths: v[0] is 04, v[1] its length, v[2] 30 and v[3] its
    // length. So [0] starts at 4 and, being 2 + 20 octets long, is followed by [1] at 26.
    EXPECT_EQ(v[4], 0x80);
    EXPECT_EQ(v[4 + 22], 0xA1);
    // 0x1001 is encoded as the two content octets 10 01, with no 00 pad because 0x10 has its top
    // bit clear. So [2] ends the value as 82 02 10 01.
    EXPECT_EQ(toHex(Bytes(v.end() - 4, v.end())), "82021001");

    const TX509authorityKeyIdentifier back(v, 0);
    EXPECT_EQ(back.authoritykeyidlen(), 20);
    EXPECT_EQ(back.keyIdentifier(), raw);
    EXPECT_TRUE(equalDN(back.dn(), dn));
    // serial() gives the number in hex digits, "1001", not the decimal 4097.
    EXPECT_EQ(text(back.serial()), "1001");
    const std::string shown = text(back.toString());
    EXPECT_EQ(shown, "Розширення: ідентифікатор відкритого ключа видавця сертифіката\r\n"
                     "об'єктний ідентифікатор: 2.5.29.35\r\nкритичність: false\r\n"
                     "значення ідентифікатора: 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 \r\n"
                     "видавець: " + text(dnToString(dn)) + "\r\nсерійний номер: 1001\r\n");

    // the primitive [1] form is accepted when reading
    Bytes primitive = v;
    // Changing [1] from constructed 0xA1 to primitive 0x81 leaves every length as it was, and the
    // same bytes still parse to the same name.
    primitive[4 + 22] = 0x81;
    EXPECT_TRUE(equalDN(TX509authorityKeyIdentifier(primitive, 0).dn(), dn));
    // an empty name writes the key identifier alone
    EXPECT_EQ(TX509authorityKeyIdentifier(20, raw, TDistinguishedName(), serial).value(),
              fromHex("04 18 30 16 80 14" + kSki20));
}

TEST(X509authorityKeyIdentifier, RefusesMalformedValues)
{
    // Tag [3] (0x83) is not among the three parts that are read, and an empty [2] carries no
    // serial octet.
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
    // pathLen 255 stands for absent. The rows are an empty SEQUENCE, cA alone as FF or as 00, and
    // cA with pathLen 0, 7 and 200. 200 = 0xC8 needs the 00 pad octet because its top bit is set.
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
        // Basic constraints reports critical even when read from a bare value that carries no
        // flag.
        EXPECT_TRUE(bc.criticalty());
        EXPECT_EQ(text(bc.oid()), "2.5.29.19");
    }
    // 01 00 is 256, above the 0 to 255 range the class holds, and 00 05 is 5 with a needless pad;
    // both are refused. 04 81 02 uses the long length form for a length of 2, which DER does not
    // allow.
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
    // The writer always emits cA, even as 01 01 00, and writes pathLen only when it is not 255.
    // 127 fits as 02 01 7F, while 128 needs 02 02 00 80 to stay positive.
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
    // The constructor accepts only 0 to 255, with 255 meaning no limit, so 256 and -1 throw.
    EXPECT_TRUE(raisesExtensionException([] { TX509basicConstraints bc(true, 256); }));
    EXPECT_TRUE(raisesExtensionException([] { TX509basicConstraints bc(true, -1); }));
}

TEST(X509keyusage, ReadsFlags)
{
    // The array follows BIT STRING bits 0 to 8: digitalSignature, nonRepudiation, keyEncipherment,
    // dataEncipherment, keyAgreement, keyCertSign, cRLSign, encipherOnly, decipherOnly. Bit 0 is
    // the top bit of the first octet.
    struct Case { const char* value; std::array<bool, 9> flags; };
    // Worked rows: 06 C0 has 6 unused bits and 1100 0000, so bits 0 and 1 are set. 07 80 80 sets
    // bit 0 in the first octet and bit 8 in the second. 03 28 = 0010 1000 sets bits 2 and 4.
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
        // Key usage also reports critical when read from a bare value.
        EXPECT_TRUE(ku.criticalty());
    }
    // Refused: outer tag 05, a BIT STRING holding only its unused-bits octet, a BIT STRING cut
    // after that octet, a long-form outer length, a lone tag, and empty input.
    const char* bad[] = {"05 04 03 02 06 C0", "04 03 03 01 00", "04 04 03 02 06", "04 81 04 03 02 06 C0", "04", ""};
    for (const char* c : bad)
        EXPECT_TRUE(raisesExtensionException([&] { TX509keyusage ku(fromHex(c), 0); })) << c;
}

TEST(X509keyusage, WritesTheBitStringAndRoundTrips)
{
    struct Case { std::array<bool, 9> f; const char* value; };
    // The writer keeps as few octets as hold the set bits and counts trailing zero bits as unused.
    // keyCertSign and cRLSign give 0000 0110 with one trailing zero, so 01 06. digitalSignature
    // alone is 80 with 7 unused. No flag at all still writes one 00 octet.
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
        // Reading the written value gives back the same nine flags, decipherOnly in the second
        // octet included.
        EXPECT_EQ(got, f) << c.value;
    }
    // With all nine set, the display shows one line per flag in bit order.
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
    // The full value must parse first, or refusing its prefixes would prove nothing. n then runs
    // from 0 to size - 1, so every proper prefix, the empty one included, must be refused.
    for (const auto& entry : readers) {
        const char* hex = entry.first;
        const auto& read = entry.second;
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
    // ca.cer carries eight extensions, none of them unknown.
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
    // An extension the certificate lacks answers nullptr, not an exception.
    EXPECT_EQ(ca.AuthorityKeyIdentifier(), nullptr);
    // Both absence and non-criticality read false. These two calls therefore show only that
    // NameConstraints is present and critical, and that CertificatePolicies is not critical or is
    // absent.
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
    // Re-encoding the 18 extensions gives exactly the bytes in the file.
    EXPECT_EQ(toHex(leaf.getEncoded()), toHex(der));
}

// =============================================================================================
// Further extensions
// =============================================================================================

namespace {

void useKyivTime()
{
    // setenv with overwrite 1 replaces any inherited TZ. tzset makes the C library take it up
    // before the next local-time conversion.
    setenv("TZ", "Europe/Kyiv", 1);
    tzset();
}

TDistinguishedName makeDN(const char* cn, const char* o, const char* c)
{
    TDistinguishedName dn;
    // Converts the UTF-8 literals to UTF-16. An empty cn leaves commonname empty, which the
    // name-constraint tests use for names without one.
    dn.commonname = u16(cn);
    dn.organization = u16(o);
    dn.country = u16(c);
    return dn;
}

// Builds a value, puts it into a container, writes and reads the container again and answers the
// typed object of the read container.
template <class T>
std::unique_ptr<T> throughContainer(const T& built, std::unique_ptr<T> (TX509Extensions::*property)() const)
{
    // Tests the value and the container's OID routing together. The built object goes in through
    // setExtension, the container is encoded and parsed again, and property, a getter such as
    // &TX509Extensions::subjectAltname, rebuilds the typed object from that copy. A getter that
    // looks for another OID answers nullptr.
    TX509Extensions ext;
    ext.setExtension(built);
    const TX509Extensions back(ext.getEncoded(), 0);
    return (back.*property)();
}

template <class T>
void expectSameExtension(const T& built, const T& back, const char* name)
{
    EXPECT_EQ(back.value(), built.value()) << name;
    EXPECT_EQ(back.oid(), built.oid()) << name;
    EXPECT_EQ(back.criticalty(), built.criticalty()) << name;
    // The display text is compared too, so every field that toString prints must survive the round
    // trip, not only the bytes.
    EXPECT_EQ(text(back.toString()), text(built.toString())) << name;
}

} // namespace

TEST(X509furtherExtensions, RoundTripsOfEveryClass)
{
    // Personal data and the invalidity date below go through local time, so the zone is fixed
    // before any of them is built.
    useKyivTime();
    // alternative names and their properties
    {
        TX509SubjectAltName san;
        // A second setEmail adds a name instead of replacing the first. The total comes to 2
        // e-mails + DNS + URI + IP + DN + 2 other names = 8.
        san.setEmail(u"a@example.ua");
        san.setEmail(u"b@example.ua");
        san.setDNS(u"www.example.ua");
        san.setURI(u"https://example.ua/");
        san.setIP(u"192.168.1.2");
        san.setDN(makeDN("Петро", "Org", "UA"));
        san.setOthername(TpersonalID(u"АА123456", 40000.0, u"РВ ГУ МВС", u"1234567890"));
        san.setOthername(TenterprizeID(u"12345678", u"2600", u"Банк", u"300000"));
        const auto back = throughContainer(san, &TX509Extensions::subjectAltname);
        ASSERT_NE(back, nullptr);
        expectSameExtension(san, *back, "subject alternative names");
        EXPECT_EQ(back->emailcount(), 2);
        EXPECT_EQ(back->dnscount(), 1);
        EXPECT_EQ(back->uricount(), 1);
        EXPECT_EQ(back->ipcount(), 1);
        // emails() joins every address with a comma and no space. getEmailAt past the last address
        // gives an empty string.
        EXPECT_EQ(text(back->emails()), "a@example.ua,b@example.ua");
        EXPECT_EQ(text(back->getEmailAt(1)), "b@example.ua");
        EXPECT_EQ(back->getEmailAt(2), u"");
        EXPECT_EQ(text(back->dns()), "www.example.ua");
        EXPECT_EQ(text(back->uri()), "https://example.ua/");
        EXPECT_EQ(text(back->ip()), "192.168.1.2");
        EXPECT_TRUE(equalDN(back->DirectoryName(), makeDN("Петро", "Org", "UA")));
        ASSERT_NE(back->PersonalId(), nullptr);
        EXPECT_EQ(text(back->PersonalId()->passNo()), "АА123456");
        EXPECT_EQ(text(back->PersonalId()->taxidno()), "1234567890");
        ASSERT_NE(back->EnterprizeID(), nullptr);
        EXPECT_EQ(text(back->EnterprizeID()->zkpo()), "12345678");
        EXPECT_EQ(text(back->EnterprizeID()->bank()), "Банк");
        EXPECT_EQ(back->generalnames().size(), 8);
        // Subject alternative names are built non-critical by default.
        EXPECT_FALSE(back->criticalty());
    }
    {
        Tgeneralnames names;
        names.setEmail(u"ca@example.ua");
        names.setDN(makeDN("CA", "Org", "UA"));
        // The issuer form is built from a Tgeneralnames list and carries OID 2.5.29.18.
        const TX509IssuerAltName ian(names);
        const auto back = throughContainer(ian, &TX509Extensions::issuerAltname);
        ASSERT_NE(back, nullptr);
        expectSameExtension(ian, *back, "issuer alternative names");
        EXPECT_EQ(text(back->oid()), "2.5.29.18");
        EXPECT_EQ(text(back->emails()), "ca@example.ua");
        EXPECT_EQ(back->PersonalId(), nullptr);
        // the subject's property does not answer the issuer's names
        TX509Extensions only;
        only.setExtension(ian);
        EXPECT_EQ(only.subjectAltname(), nullptr);
    }
    // certificate policies
    {
        TpolicyInformation p(u"1.3.6.1.4.1.99999.1");
        // One policy with a CPS qualifier next to one added by OID alone, so getPolicyInfoat has
        // to hold both shapes.
        p.setPolicyQualifier(TPolicyQualifierInfo(u"http://ca.example.ua/cps"));
        TX509certificatePolicies cp;
        cp.setPolicy(u"1.2.804.2.1.1.1.2.1");
        cp.setPolicy(p);
        const auto back = throughContainer(cp, &TX509Extensions::CertificatePolicies);
        ASSERT_NE(back, nullptr);
        expectSameExtension(cp, *back, "certificate policies");
        EXPECT_EQ(back->size(), 2);
        EXPECT_EQ(text(back->getPolicyat(1)), "1.3.6.1.4.1.99999.1");
        EXPECT_EQ(back->getPolicyat(2), u"");
        // containsPolicy answers the index of the policy, 1 here, or -1 when it is absent; it does
        // not return a bool.
        EXPECT_EQ(back->containsPolicy(u"1.3.6.1.4.1.99999.1"), 1);
        EXPECT_EQ(back->containsPolicy(u"1.2.3.4"), -1);
        const auto info = back->getPolicyInfoat(1);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(text(info->getPolicyQualifierAt(0)->cpuri()), "http://ca.example.ua/cps");
        EXPECT_EQ(back->getPolicyInfoat(5), nullptr);
        // Certificate policies come out critical by default.
        EXPECT_TRUE(back->criticalty());
    }
    {
        TX509PolicyMapping pm;
        // setMapping takes two OIDs, and getMappingAt shows the pair joined by '=' in the order
        // given.
        pm.setMapping(u"1.2.3.4", u"1.2.3.5");
        pm.setMapping(u"2.5.29.32.0", u"1.3.6.1.4.1.99999.8");
        const auto back = throughContainer(pm, &TX509Extensions::policymappings);
        ASSERT_NE(back, nullptr);
        expectSameExtension(pm, *back, "policy mappings");
        EXPECT_EQ(back->count(), 2);
        EXPECT_EQ(text(back->getMappingAt(0)), "1.2.3.4=1.2.3.5");
        EXPECT_EQ(text(back->getMappingAt(1)), "2.5.29.32.0=1.3.6.1.4.1.99999.8");
        EXPECT_EQ(back->getMappingAt(2), u"");
    }
    {
        TpersonalData pd;
        // EXPECT_DOUBLE_EQ below needs this exact serial back, so the half day must survive
        // writing and reading under the fixed zone.
        pd.dataofBirth = 29266.5;  // 1980-02-15 12:00 local
        pd.placeofBirth = u"Київ";
        pd.gender = u"M";
        pd.countryOfCitizenship = u"UA";
        pd.countryOfResidence = u"UA";
        pd.drfo = u"1234567890";
        pd.eddr = u"19800215-00001";
        // The second argument is the enterprise code. It appears both in PersonalData().edrpou and
        // in edrpou().
        const TX509SubjectDirectoryAttributes sda(pd, u"12345678");
        const auto back = throughContainer(sda, &TX509Extensions::subjectDirectoryAttributes);
        ASSERT_NE(back, nullptr);
        expectSameExtension(sda, *back, "subject directory attributes");
        const TpersonalData& r = back->PersonalData();
        EXPECT_DOUBLE_EQ(r.dataofBirth, 29266.5);
        EXPECT_EQ(text(r.placeofBirth), "Київ");
        EXPECT_EQ(text(r.gender), "M");
        EXPECT_EQ(text(r.countryOfCitizenship), "UA");
        EXPECT_EQ(text(r.countryOfResidence), "UA");
        EXPECT_EQ(text(r.drfo), "1234567890");
        EXPECT_EQ(text(r.edrpou), "12345678");
        EXPECT_EQ(text(back->edrpou()), "12345678");
        EXPECT_EQ(text(back->eddr()), "19800215-00001");
    }
    {
        TgeneralSubtrees permitted, excluded;
        permitted.setDNS(u".example.ua");
        // An empty common name limits this directory name to organization and country.
        permitted.setDN(makeDN("", "Example", "UA"));
        excluded.setEmail(u"bad.example.ua");
        excluded.setip(u"10.0.0.0");
        // The constructor takes both lists by pointer. NameConstraintChecks shows that copies own
        // their lists.
        const TX509NameConstraints nc(&permitted, &excluded);
        const auto back = throughContainer(nc, &TX509Extensions::nameConstraints);
        ASSERT_NE(back, nullptr);
        expectSameExtension(nc, *back, "name constraints");
        ASSERT_NE(back->permitted(), nullptr);
        ASSERT_NE(back->excluded(), nullptr);
        EXPECT_EQ(back->permitted()->size(), 2);
        EXPECT_EQ(text(back->excluded()->getips()), "10.0.0.0");
        // With nullptr for permitted, reading back gives permitted() as nullptr, not an empty
        // list, so absence survives the round trip.
        const TX509NameConstraints onlyExcluded(nullptr, &excluded);
        const auto back2 = throughContainer(onlyExcluded, &TX509Extensions::nameConstraints);
        ASSERT_NE(back2, nullptr);
        EXPECT_EQ(back2->permitted(), nullptr);
        EXPECT_EQ(back2->excluded()->size(), 2);
    }
    {
        struct PC { int require, inhibit; };
        // The rows set both parts, leave one or the other at -1, and leave both at -1. 300 = 0x12C
        // needs two INTEGER octets.
        for (const PC c : {PC{2, 1}, PC{0, -1}, PC{-1, 300}, PC{-1, -1}}) {
            const TX509PolicyConstraints pc(c.require, c.inhibit);
            const auto back = throughContainer(pc, &TX509Extensions::policyconstraints);
            ASSERT_NE(back, nullptr);
            expectSameExtension(pc, *back, "policy constraints");
            EXPECT_EQ(back->requiredExplicitPolicy(), c.require);
            EXPECT_EQ(back->inhibitPolicymapping(), c.inhibit);
        }
    }
    for (const bool critical : {false, true}) {
        // Here criticality is a constructor argument, and the round trip must keep each setting.
        TX509Extendedkeyusage eku(critical);
        eku.setKeyUsage(u"1.3.6.1.5.5.7.3.2");
        eku.setKeyUsage(u"1.3.6.1.5.5.7.3.4");
        const auto back = throughContainer(eku, &TX509Extensions::extendedkeyusage);
        ASSERT_NE(back, nullptr);
        expectSameExtension(eku, *back, "extended key usage");
        EXPECT_EQ(back->criticalty(), critical);
        EXPECT_EQ(back->count(), 2);
        // containsUsage matches whole OIDs, so 3.4 is found and 3.1 is not.
        EXPECT_TRUE(back->containsUsage(u"1.3.6.1.5.5.7.3.4"));
        EXPECT_FALSE(back->containsUsage(u"1.3.6.1.5.5.7.3.1"));
        EXPECT_EQ(text(back->getkeyusageat(0)), "1.3.6.1.5.5.7.3.2");
        EXPECT_EQ(back->getkeyusageat(2), u"");
    }
    {
        TX509crlDistributionPoints dp;
        dp.setDistributionPoint(u"http://ca.example.ua/full.crl");
        dp.setDistributionPoint(u"ldap://ldap.example.ua/cn=crl");
        const auto back = throughContainer(dp, &TX509Extensions::CRLDistributionpoints);
        ASSERT_NE(back, nullptr);
        expectSameExtension(dp, *back, "CRL distribution points");
        EXPECT_EQ(back->count(), 2);
        EXPECT_EQ(text(back->getDistributionPoint(1)), "ldap://ldap.example.ua/cn=crl");
        EXPECT_EQ(back->getDistributionPoint(2), u"");
        const TX509FreshestCRL fresh({u"http://ca.example.ua/delta.crl"});
        const auto backFresh = throughContainer(fresh, &TX509Extensions::freshestcrl);
        ASSERT_NE(backFresh, nullptr);
        expectSameExtension(fresh, *backFresh, "freshest CRL");
        EXPECT_EQ(text(backFresh->oid()), "2.5.29.46");
        EXPECT_EQ(text(backFresh->getDistributionPoint(0)), "http://ca.example.ua/delta.crl");
    }
    // Values around INTEGER length steps: 127 = 7F fits one octet, 128 needs 00 80, and 100000 =
    // 0x0186A0 needs three octets.
    for (const int skip : {0, 1, 127, 128, 100000}) {
        const TX509inhibitanypolicy iap(skip);
        const auto back = throughContainer(iap, &TX509Extensions::inhibitanypolicy);
        ASSERT_NE(back, nullptr);
        expectSameExtension(iap, *back, "inhibit any policy");
        EXPECT_EQ(back->skipcerts(), skip);
    }
    {
        TX509AuthorityInfoAccess aia;
        // On this class setInfo writes method 1.3.6.1.5.5.7.48.1 and setCAIssuers writes 48.2. On
        // TX509SubjectInfoAccess, setInfo writes 48.3, so the method depends on the class.
        aia.setInfo(u"http://ocsp.example.ua/");
        aia.setCAIssuers(u"http://ca.example.ua/ca.cer");
        aia.setRepository(u"http://repo.example.ua/");
        const auto back = throughContainer(aia, &TX509Extensions::authorityinfoaccess);
        ASSERT_NE(back, nullptr);
        expectSameExtension(aia, *back, "authority information access");
        EXPECT_EQ(back->size(), 3);
        EXPECT_EQ(text(back->getInfo(0).faccessmethod), "1.3.6.1.5.5.7.48.1");
        EXPECT_EQ(text(back->getInfo(1).faccessmethod), "1.3.6.1.5.5.7.48.2");
        EXPECT_EQ(text(back->getInfo(2).faccesslocation), "http://repo.example.ua/");
        // An index past the end gives an entry with empty fields, not an exception.
        EXPECT_TRUE(back->getInfo(3).faccessmethod.empty());
        TX509SubjectInfoAccess sia;
        sia.setInfo(u"http://tsp.example.ua/");
        const auto backSia = throughContainer(sia, &TX509Extensions::Subjectinfoaccess);
        ASSERT_NE(backSia, nullptr);
        expectSameExtension(sia, *backSia, "subject information access");
        EXPECT_EQ(text(backSia->getInfo(0).faccessmethod), "1.3.6.1.5.5.7.48.3");
    }
    {
        // The arguments are compliance OID, retention period, money limit, currency and
        // device-compliance OID. 25000 is stored as amount 250 with exponent 2.
        const TX509qsStatements qs(u"1.2.804.2.1.1.1.2.1", 10, 25000, u"UAH", u"1.2.804.2.1.1.1.2.2");
        const auto back = throughContainer(qs, &TX509Extensions::qsStatements);
        ASSERT_NE(back, nullptr);
        expectSameExtension(qs, *back, "qualified statements");
        EXPECT_EQ(text(back->ua_qcs_compliance()), "1.2.804.2.1.1.1.2.1");
        EXPECT_EQ(text(back->ua_qcs_device_compliance()), "1.2.804.2.1.1.1.2.2");
        EXPECT_EQ(back->retention_period(), 10);
        EXPECT_EQ(text(back->currencyunit()), "UAH");
        EXPECT_EQ(back->amount(), 250);
        EXPECT_EQ(back->exponent(), 2);
        EXPECT_DOUBLE_EQ(back->moneylimitvalue(), 25000.0);
    }
    {
        TBiometricData picture;
        // Type 0 is a predefined type. The second record names its type by OID and never sets the
        // number, which reads back as -1.
        picture.predifinedBiometricType = 0;
        picture.hashAlgorithmOID = u"1.2.804.2.1.1.1.1.2.1";
        picture.sbox.assign(64, 0x5A);
        picture.biometricdataHash.assign(32, 0x11);
        picture.sourceDataUri = u"http://bio.example.ua/1.jpg";
        TBiometricData other;
        other.biometricDataID = u"1.2.3.4.5";
        other.hashAlgorithmOID = u"2.16.840.1.101.3.4.2.1";
        other.biometricdataHash.assign(32, 0x22);
        TX509BiometricInfo bio;
        bio.setData(picture);
        // Each setData call appends one record, and getBiometricData indexes them in that order.
        bio.setData(other);
        const auto back = throughContainer(bio, &TX509Extensions::biometricInfo);
        ASSERT_NE(back, nullptr);
        expectSameExtension(bio, *back, "biometric information");
        ASSERT_EQ(back->size(), 2);
        const auto a = back->getBiometricData(0);
        const auto b = back->getBiometricData(1);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->predifinedBiometricType, 0);
        EXPECT_EQ(a->sbox, picture.sbox);
        EXPECT_EQ(a->biometricdataHash, picture.biometricdataHash);
        EXPECT_EQ(a->sourceDataUri, picture.sourceDataUri);
        EXPECT_EQ(b->predifinedBiometricType, -1);
        EXPECT_EQ(text(b->biometricDataID), "1.2.3.4.5");
        EXPECT_TRUE(b->sbox.empty());
        EXPECT_TRUE(b->sourceDataUri.empty());
        // getBiometricData returns an optional, which is empty past the last record.
        EXPECT_FALSE(back->getBiometricData(2).has_value());
    }
    for (const int code : {0, 1, 6, 8, 10}) {
        // Each code is written as OCTET STRING around ENUMERATED 0A 01 and the code, as
        // SmallValuesAndTheirTexts checks byte for byte.
        const TX509reasoncode rc(code);
        const auto back = throughContainer(rc, &TX509Extensions::reasonCode);
        ASSERT_NE(back, nullptr);
        expectSameExtension(rc, *back, "reason code");
        EXPECT_EQ(back->reasonCode(), code);
    }
    {
        const double when = 46000.25;  // 2025-12-09 06:00 local
        const TX509invaliditydate id(when);
        const auto back = throughContainer(id, &TX509Extensions::invaliditydate);
        ASSERT_NE(back, nullptr);
        expectSameExtension(id, *back, "invalidity date");
        // The time is written with whole seconds, so the serial comes back only within one second,
        // which is 1/86400 of a day.
        EXPECT_NEAR(back->invaliditydate(), when, 1.0 / 86400);
    }
    {
        TX509HoldInstruction hi;
        // A new hold instruction starts as none(), before any setter is called.
        EXPECT_TRUE(hi.none());
        hi.setCallIssuer();
        const auto back = throughContainer(hi, &TX509Extensions::holdinstruction);
        ASSERT_NE(back, nullptr);
        expectSameExtension(hi, *back, "hold instruction");
        EXPECT_TRUE(back->callIssuer());
        EXPECT_FALSE(back->reject());
        EXPECT_FALSE(back->none());
    }
    // The rows are 0, then 7F at the one-octet limit, 80 which needs a 00 pad octet, and a 160-bit
    // value. The same number goes through CRL number, delta indicator and nonce.
    for (const char* hex : {"0", "7F", "80", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"}) {
        const TBigInt n = TBigInt::fromHex(std::string_view(hex));
        const TX509CRLnumber crl(n);
        const auto back = throughContainer(crl, &TX509Extensions::crlNumber);
        ASSERT_NE(back, nullptr);
        expectSameExtension(crl, *back, "CRL number");
        EXPECT_TRUE(back->Crlnumber() == n) << hex;
        const TX509deltaCRLIndicator delta(n);
        const auto backDelta = throughContainer(delta, &TX509Extensions::deltaCRLNumber);
        ASSERT_NE(backDelta, nullptr);
        expectSameExtension(delta, *backDelta, "delta CRL indicator");
        EXPECT_TRUE(backDelta->deltaCRLIndicator() == n) << hex;
        const TX509OCSPNonce nonce(n);
        const auto backNonce = throughContainer(nonce, &TX509Extensions::nonce);
        ASSERT_NE(backNonce, nullptr);
        expectSameExtension(nonce, *backNonce, "OCSP nonce");
        // hexnonce gives back the same hex text, in uppercase and without leading zeros.
        EXPECT_EQ(text(backNonce->hexnonce()), hex);
    }
    {
        TX509NetscapeCertType ct;
        ct.setSSLClient();
        ct.setSMIME();
        ct.setCAObjectSigner();
        const auto back = throughContainer(ct, &TX509Extensions::netscapecerttype);
        ASSERT_NE(back, nullptr);
        expectSameExtension(ct, *back, "Netscape certificate type");
        // The three setters account for 0xA1 = 0x80 | 0x20 | 0x01, one bit each.
        EXPECT_EQ(back->certType(), 0xA1);
        EXPECT_TRUE(back->isSSLClient() && back->isSMIME() && back->isCAObjectSigner());
        EXPECT_FALSE(back->isSSLServer() || back->isObjectSigner() || back->isSSLCA() || back->isSMIMECA());
    }
    // the one-string extensions
    {
        // A generic check for the one-string classes. get is a pointer to the class's string
        // getter, so one lambda serves every type.
        const auto check = [](const auto& built, auto property, const std::u16string& (std::remove_cvref_t<decltype(built)>::*get)() const,
                              const char* name) {
            const auto back = throughContainer(built, property);
            ASSERT_NE(back, nullptr) << name;
            expectSameExtension(built, *back, name);
            EXPECT_EQ((*back.*get)(), (built.*get)()) << name;
            // A non-empty string keeps a value lost on both sides from passing as two equal empty
            // strings.
            EXPECT_FALSE((built.*get)().empty()) << name;
        };
        check(TX509NetscapeBaseUrl(u"http://ns/"), &TX509Extensions::netscapeBaseURL, &TX509NetscapeBaseUrl::baseUrl, "base");
        check(TX509NetscapeRevocationURL(u"revoke?"), &TX509Extensions::netscapeRevocationURL,
              &TX509NetscapeRevocationURL::revocationurl, "revocation");
        check(TX509NetscapeCARevocationURL(u"carevoke?"), &TX509Extensions::netscapeCARevocationURL,
              &TX509NetscapeCARevocationURL::CArevocationurl, "CA revocation");
        check(TX509NetscapeCertRenewalURL(u"renew?"), &TX509Extensions::netscapeCertRenewalurl,
              &TX509NetscapeCertRenewalURL::certrenewalurl, "renewal");
        check(TX509NetscapeCAPolicyURL(u"http://ns/policy"), &TX509Extensions::netscapecapolicyurl,
              &TX509NetscapeCAPolicyURL::capolicyUrl, "CA policy");
        check(TX509NetscapeSSLServerName(u"www.example.ua"), &TX509Extensions::netscapeSSLServerName,
              &TX509NetscapeSSLServerName::netscapesslservername, "SSL server name");
        check(TX509NetscapeComment(u"a comment"), &TX509Extensions::netscapeComment,
              &TX509NetscapeComment::netscapecomment, "comment");
        check(TX509Edrpu(u"12345678"), &TX509Extensions::edrpou, &TX509Edrpu::edrpu, "ЄДРПОУ");
        check(TX509drfo(u"1234567890"), &TX509Extensions::drfo, &TX509drfo::drfo, "ДРФО");
    }
}

TEST(X509furtherExtensions, QualifiedStatements)
{
    // compliance with the Ukrainian law and a key in a ДСТСЗІ device
    const Bytes value = fromHex("04 1C 30 1A 30 0B 06 09 2A 86 24 02 01 01 01 02 01"
                                "30 0B 06 09 2A 86 24 02 01 01 01 02 02");
    // The lengths nest as 04 1C = 28, then a SEQUENCE of 26 holding two 13-octet statements. Each
    // statement is a SEQUENCE of 11 around a 9-octet OID.
    const TX509qsStatements qs(value, 0);
    EXPECT_EQ(text(qs.ua_qcs_compliance()), "1.2.804.2.1.1.1.2.1");
    EXPECT_EQ(text(qs.ua_qcs_device_compliance()), "1.2.804.2.1.1.1.2.2");
    // Without a limit statement, the money limit reads as 0.
    EXPECT_EQ(qs.moneylimitvalue(), 0);
    EXPECT_EQ(text(qs.toString()), "Розширення: правила посиленої сертифікації\r\n"
                                   "об'єктний ідентифікатор: 1.3.6.1.5.5.7.1.3\r\nкритичність: true\r\n"
                                   "Сертифікат відповідає вимогам закону України про цифровий підпис\r\n"
                                   "OID= 1.2.804.2.1.1.1.2.1\r\n"
                                   "Створення і зберігвння секретного ключа відповідають вимогам ДСТСЗІ\r\n"
                                   "OID= 1.2.804.2.1.1.1.2.2\r\n");
    // the values built from fields are written in the same form
    EXPECT_EQ(TX509qsStatements(u"1.2.804.2.1.1.1.2.1", 0, 0, u"", u"1.2.804.2.1.1.1.2.2").value(), value);

    // limits: the amount is brought below 1000
    struct Limit { int64_t money; int amount, exponent; double value; };
    // The amount is divided by 10, dropping the remainder, until it is below 1000. 12345 becomes
    // 1234, then 123 with exponent 2, so the 45 is lost and the value reads 12300. 5e9 takes seven
    // steps down to 500.
    for (const Limit l : {Limit{25000, 250, 2, 25000}, Limit{999, 999, 0, 999}, Limit{1000, 100, 1, 1000},
                          Limit{12345, 123, 2, 12300}, Limit{5000000000LL, 500, 7, 5e9}}) {
        const TX509qsStatements q(u"", 0, l.money, u"UAH", u"");
        EXPECT_EQ(q.amount(), l.amount) << l.money;
        EXPECT_EQ(q.exponent(), l.exponent) << l.money;
        EXPECT_DOUBLE_EQ(q.moneylimitvalue(), l.value) << l.money;
        // Amount and exponent survive the round trip as stored, not as the original money figure.
        const TX509qsStatements back(q.value(), 0);
        EXPECT_EQ(back.amount(), l.amount);
        EXPECT_EQ(back.exponent(), l.exponent);
    }
    // the European and RFC 3739 statements and their display lines
    {
        // The limit 1500 is stored as 150 with exponent 1 and is shown as 1500. The retention of 5
        // appears in the last line.
        const TX509qsStatements eu(u"0.4.0.1", 5, 1500, u"EUR", u"0.4.0.1862.1.4");
        EXPECT_EQ(text(eu.toString()), "Розширення: правила посиленої сертифікації\r\n"
                                       "об'єктний ідентифікатор: 1.3.6.1.5.5.7.1.3\r\nкритичність: true\r\n"
                                       "Сертифікат відповідає вимогам директиви EU 1999/93/EC\r\nOID= 0.4.0.1\r\n"
                                       "Засоби створення і зберігання секретного ключа відповідають вимогам EU1999/93/EC\r\n"
                                       "OID= 0.4.0.1862.1.4\r\n"
                                       "Максимальний дозволений розмір фінансових операцій (EUR) - 1500\r\n"
                                       "Строк зберігання ідентифікаційних даних в архиві (років) - 5\r\n");
        // RFC 3739 statement with its statement info
        const TX509qsStatements rfc(fromHex("04 0E 30 0C 30 0A 06 08 2B 06 01 05 05 07 0B 02 30 00"), 0);
        EXPECT_EQ(text(rfc.ua_qcs_compliance()), "1.3.6.1.5.5.7.11.2");
        EXPECT_NE(text(rfc.toString()).find("Сертифікат відповідає вимогам RFC 3739\r\nOID= 1.3.6.1.5.5.7.11.2\r\n"),
                  std::string::npos);
    }
    // Refused: a statement OID the class does not read, a limit or a retention of the wrong type,
    // a statement not wrapped in a SEQUENCE, and a compliance statement with an extra element.
    const char* bad[] = {
        "04 09 30 07 30 05 06 03 2A 03 04",                          // unknown statement
        "04 0C 30 0A 30 08 06 03 04 00 02 02 01 05",                 // limit that is not a SEQUENCE
        "04 0C 30 0A 30 08 06 03 04 00 03 04 01 05",                 // retention that is not an INTEGER
        "04 0C 30 0A 31 08 06 03 04 00 03 02 01 05",                 // statement not a SEQUENCE
        "04 0B 30 09 30 07 06 03 04 00 01 05 00",                    // compliance statement with a stray element
    };
    for (const char* c : bad)
        EXPECT_TRUE(raisesExtensionException([&] { TX509qsStatements q(fromHex(c), 0); })) << c;
}

TEST(X509furtherExtensions, DirectoryAttributesWithDrfoOnly)
{
    // Only the first code is set, and the empty ones add nothing, leaving one Attribute. The
    // lengths nest as 32 = 2 + 30, then 30 = 2 + 28, then 28 = 14 for the 12-octet OID plus 14 for
    // the SET around a 10-character PrintableString.
    const TX509SubjectDirectoryAttributes sda(u"1234567890", u"", u"");
    // one Attribute { 1.2.804.2.1.1.1.11.1.4.1.1, SET { PrintableString "1234567890" } }
    EXPECT_EQ(toHex(sda.value()), toHex(fromHex("04 20 30 1E 30 1C 06 0C 2A 86 24 02 01 01 01 0B 01 04 01 01"
                                                "31 0C 13 0A 31 32 33 34 35 36 37 38 39 30")));
    EXPECT_EQ(text(sda.PersonalData().drfo), "1234567890");
    EXPECT_TRUE(sda.edrpou().empty());
    // only the code of the enterprise
    const TX509SubjectDirectoryAttributes e(u"12345678");
    // The one-argument constructor sets only the enterprise code.
    EXPECT_EQ(text(e.edrpou()), "12345678");
    EXPECT_EQ(text(e.toString()), "Розширення: особисті дані власника\r\n"
                                  "об'єктний идентифікатор: 2.5.29.9\r\nкритичність: false\r\n"
                                  "Особисті дані: \r\nКод ЄДРПОУ: 12345678\r\n");
    // unknown attribute types are passed over; broken ones are refused
    const TX509SubjectDirectoryAttributes other(fromHex("04 0E 30 0C 30 0A 06 03 2A 03 04 31 03 13 01 41"), 0);
    EXPECT_TRUE(other.PersonalData().drfo.empty());
    // Refused: values not wrapped in a SET, a birth date written as UTCTime instead of
    // GeneralizedTime, and an empty SET of values.
    const char* bad[] = {
        "04 0C 30 0A 30 08 06 03 2A 03 04 30 01 41",                                    // values not a SET
        "04 1A 30 18 30 16 06 08 2B 06 01 05 05 07 09 01 31 0A 17 08 38 30 30 32 31 35 31 32",  // UTCTime birth date
        "04 10 30 0E 30 0C 06 08 2B 06 01 05 05 07 09 05 31 00",                        // empty SET
    };
    for (const char* c : bad)
        EXPECT_TRUE(raisesExtensionException([&] { TX509SubjectDirectoryAttributes s(fromHex(c), 0); })) << c;
}

TEST(X509furtherExtensions, NameConstraintChecks)
{
    TgeneralSubtrees permitted, excluded;
    permitted.setDNS(u".example.ua");
    excluded.setDNS(u"bad.example.ua");
    excluded.setEmail(u"spam.ua");
    // permitted holds one DNS subtree, and excluded holds one DNS subtree and one e-mail subtree.
    const TX509NameConstraints nc(&permitted, &excluded);

    struct Case { const char* what; std::function<void(Tgeneralnames&)> fill; bool permitted; bool prohibited; };
    // The two answers are separate. The third row lies inside the permitted subtree and an
    // excluded one at once, so both come out true and a caller has to ask both.
    const Case cases[] = {
        {"DNS inside", [](Tgeneralnames& g) { g.setDNS(u"www.example.ua"); }, true, false},
        {"DNS outside", [](Tgeneralnames& g) { g.setDNS(u"www.example.com"); }, false, false},
        {"DNS excluded", [](Tgeneralnames& g) { g.setDNS(u"x.bad.example.ua"); }, true, true},
        {"one of two names", [](Tgeneralnames& g) { g.setDNS(u"a.com"); g.setDNS(u"b.example.ua"); }, true, false},
        {"e-mail against a DNS subtree", [](Tgeneralnames& g) { g.setEmail(u"a@example.ua"); }, false, false},
        {"e-mail excluded", [](Tgeneralnames& g) { g.setEmail(u"x@spam.ua"); }, false, true},
    };
    // In these rows a list passes ispermitted when each permitted subtree is met by at least one
    // of its names. An unrelated extra name does no harm, while an e-mail meets no DNS subtree.
    for (const auto& c : cases) {
        Tgeneralnames names;
        c.fill(names);
        EXPECT_EQ(nc.ispermitted(names), c.permitted) << c.what;
        EXPECT_EQ(nc.isprohibitted(names), c.prohibited) << c.what;
    }
    // a name has to match every permitted subtree
    TgeneralSubtrees two;
    two.setDNS(u".example.ua");
    two.setEmail(u"example.ua");
    Tgeneralnames dnsName;
    dnsName.setDNS(u"www.example.ua");
    // The DNS name meets the DNS subtree, but nothing meets the e-mail subtree, so the list fails.
    EXPECT_FALSE(TX509NameConstraints(&two, nullptr).ispermitted(dnsName));
    // no permitted list: everything is permitted; no excluded list: nothing is prohibited
    const TX509NameConstraints none(nullptr, nullptr);
    EXPECT_TRUE(none.ispermitted(dnsName));
    EXPECT_FALSE(none.isprohibitted(dnsName));
    // With neither list, the value is a bare empty SEQUENCE inside its OCTET STRING.
    EXPECT_EQ(toHex(none.value()), "04023000");

    // directory names
    TgeneralSubtrees dnPermitted, dnExcluded;
    dnPermitted.setDN(makeDN("", "Example", "UA"));
    dnExcluded.setDN(makeDN("", "Evil", "UA"));
    const TX509NameConstraints dnc(&dnPermitted, &dnExcluded);
    EXPECT_TRUE(dnc.ispermitted(makeDN("", "Example", "UA")));
    EXPECT_FALSE(dnc.ispermitted(makeDN("", "Other", "UA")));
    EXPECT_TRUE(dnc.isprohibitted(makeDN("", "Evil", "UA")));
    EXPECT_FALSE(dnc.isprohibitted(makeDN("", "Example", "UA")));
    // The DN overload lets an empty name through even though the permitted subtree names an
    // organization.
    EXPECT_TRUE(dnc.ispermitted(TDistinguishedName()));

    // copies own their lists
    const TX509NameConstraints copy(nc);
    // Distinct list pointers with equal encodings show that the copy made lists of its own.
    EXPECT_NE(copy.permitted(), nc.permitted());
    EXPECT_EQ(copy.value(), nc.value());

    // Refused: tag [2] beyond the two parts that are read, [1] placed before [0], and an extra
    // octet inside the OCTET STRING after the SEQUENCE.
    const char* bad[] = {
        "04 06 30 04 A2 02 30 00",        // unknown part
        "04 08 30 06 A1 02 30 00 A0 00",  // parts out of order
        "04 06 30 04 A0 02 30 00 00",     // value longer than its SEQUENCE
    };
    for (const char* c : bad)
        EXPECT_TRUE(raisesExtensionException([&] { TX509NameConstraints n(fromHex(c), 0); })) << c;
}

TEST(X509furtherExtensions, SmallValuesAndTheirTexts)
{
    struct Reason { int code; const char* text; };
    // Codes 7 and 11 show the same text, and the text for 10 keeps its double space.
    const Reason reasons[] = {
        {0, "невідома"}, {1, "компрометація ключа"}, {2, "компрометація центру сертифікації"},
        {3, "зміна місця роботи"}, {4, "закінчення терміну дії"}, {5, "припинення діяльності"},
        {6, "блокування сертифіката"}, {7, "інші причини"}, {8, "розблокування сертифіката"},
        {9, "позбавлення повноважень"}, {10, "компрометація сертифіката  атрибутів"}, {11, "інші причини"},
    };
    for (const auto& r : reasons) {
        const TX509reasoncode rc(r.code);
        // Each value is OCTET STRING 04 03 around ENUMERATED 0A 01 and the code, so code 10 gives
        // 04030a010a.
        EXPECT_EQ(toHex(rc.value()), "04030a01" + toHex(Bytes{static_cast<uint8_t>(r.code)}));
        EXPECT_EQ(text(rc.toString()), std::string("Розширення: причина відкликання сертифіката\r\n"
                                                   "об'єктний ідентифікатор: 2.5.29.21\r\nкритичність: false\r\n"
                                                   "причина відкликання: ") + r.text + "\r\n");
    }
    struct Hold { const char16_t* oid; const char* action; bool none, call, reject; };
    // An OID outside the three known ones makes all three getters false, yet it is displayed with
    // the same text as the first one.
    const Hold holds[] = {
        {u"1.2.840.10040.2.1", "не визначено", true, false, false},
        {u"1.2.840.10040.2.2", "звернутися до видавця сертифіката", false, true, false},
        {u"1.2.840.10040.2.3", "відхилити сертифікат", false, false, true},
        {u"1.2.3.4", "не визначено", false, false, false},
    };
    for (const auto& h : holds) {
        const TX509HoldInstruction hi(h.oid);
        EXPECT_EQ(hi.none(), h.none);
        EXPECT_EQ(hi.callIssuer(), h.call);
        EXPECT_EQ(hi.reject(), h.reject);
        EXPECT_EQ(text(hi.toString()), std::string("Розширення: дії при блокуванні сертифіката\r\n"
                                                   "об'єктний ідентифікатор: 2.5.29.23\r\nкритичність: false\r\n"
                                                   "дії: ") + h.action + "\r\n");
    }
    TX509HoldInstruction hi;
    hi.setReject();
    EXPECT_TRUE(hi.reject());
    EXPECT_TRUE(TX509HoldInstruction(hi.value(), 0).reject());

    // Netscape type: bit string with the count of trailing zero bits
    struct Type { uint8_t flags; const char* value; };
    // The unused-bit count equals the trailing zero bits of the octet. 0xE0 = 1110 0000 gives 5,
    // 0x04 gives 2 and 0x01 gives 0. 0x00 is written as one zero octet with 0 unused.
    for (const Type t : {Type{0xE0, "04 04 03 02 05 E0"}, Type{0x01, "04 04 03 02 00 01"}, Type{0x00, "04 04 03 02 00 00"},
                         Type{0x04, "04 04 03 02 02 04"}}) {
        EXPECT_EQ(toHex(TX509NetscapeCertType(t.flags).value()), toHex(fromHex(t.value)));
        EXPECT_EQ(TX509NetscapeCertType(fromHex(t.value), 0).certType(), t.flags);
    }
    // With 0xFF, eight bits produce seven lines, because one bit has no text.
    EXPECT_EQ(text(TX509NetscapeCertType(0xFF).toString()),
              "Розширення: Призначення сертифіката по Netscape\r\n"
              "об'єктний ідентифікатор: 2.16.840.1.113730.1.1\r\nкритичність: false\r\n"
              "клієнт SSL\r\nсервер SSL\r\nзахист електронної пошти\r\nавтентифікація об'єктів\r\n"
              "підписування сертифікатів для SSL\r\nпідписування сертифікатів для захисту електронної пошти\r\n"
              "підписування сертифікатів для автентифікації об'єктів\r\n");

    // the numbers and the nonce
    EXPECT_EQ(text(TX509CRLnumber(TBigInt(1234)).toString()),
              "Розширення: номер списку відклику\r\nоб'єктний ідентифікатор: 2.5.29.20\r\nкритичність: false\r\n"
              " номер списку відклику: 1234\r\n");
    // The number line of CRL number, delta indicator and nonce starts with a space.
    EXPECT_EQ(text(TX509deltaCRLIndicator(TBigInt(7)).toString()),
              "Розширення: номер оновлення списку відклику\r\nоб'єктний ідентифікатор: 2.5.29.27\r\n"
              "критичність: false\r\n номер оновлення списку відклику: 7\r\n");
    // Here the inner element is again an OCTET STRING. Its octets are shown as one hex number, so
    // the leading 0 of 01 is dropped, giving 1020304.
    const TX509OCSPNonce nonce(fromHex("04 06 04 04 01 02 03 04"), 0);
    EXPECT_EQ(text(nonce.hexnonce()), "1020304");
    EXPECT_EQ(text(nonce.toString()), "Розширення: разовий ідентифікатор запросу OCSP\r\n"
                                      "об'єктний ідентифікатор: 1.3.6.1.5.5.7.48.1.2\r\nкритичність: false\r\n"
                                      " разовий ідентифікатор запросу OCSP: 1020304\r\n");
    // An INTEGER nonce is read as well. 00 FF gives FF, with the pad octet dropped.
    EXPECT_EQ(text(TX509OCSPNonce(fromHex("04 04 02 02 00 FF"), 0).hexnonce()), "FF");

    useKyivTime();
    zebtime::TDateTimeParts parts{2025, 3, 1, 14, 5, 9, 0};
    double when = 0;
    // The parts are encoded as local time in the zone set just above.
    ASSERT_TRUE(zebtime::tryEncodeDateTime(parts, when));
    const TX509invaliditydate id(when);
    // 14:05:09 in Kyiv on 1 March is 12:05:09 UTC
    EXPECT_EQ(toHex(id.value()), toHex(fromHex("04 11 18 0F 32 30 32 35 30 33 30 31 31 32 30 35 30 39 5A")));
    // The display converts back to local time, so it shows the hour that went in.
    EXPECT_EQ(text(id.toString()), "Розширення: фактична дата відкликання сертифіката\r\n"
                                   "об'єктний ідентифікатор: 2.5.29.24\r\nкритичність: false\r\n"
                                   "дата відкликання: 01.03.2025 14:05:09\r\n");
    EXPECT_EQ(text(TX509inhibitanypolicy(3).toString()),
              "Розширення: поріг ігнорування політики ANY POLICY\r\nоб'єктний ідентифікатор: 2.5.29.54\r\n"
              "критичність: false\r\nзначення: 3\r\n");
    EXPECT_EQ(text(TX509Edrpu(u"12345678").toString()),
              "Розширення: код ЄДРПОУ \r\nоб'єктний ідентифікатор: 1.2.804.2.1.1.1.11.1.4.2.1\r\n"
              "критичність: false\r\n12345678\r\n");
    EXPECT_EQ(text(TX509drfo(u"1234567890").toString()),
              "Розширення: код ДРФО  \r\nоб'єктний ідентифікатор: 1.2.804.2.1.1.1.11.1.4.1.1\r\n"
              "критичність: false\r\n1234567890\r\n");
    // The code is a PrintableString (tag 13) of 8 characters inside the OCTET STRING.
    EXPECT_EQ(toHex(TX509Edrpu(u"12345678").value()), toHex(fromHex("04 0A 13 08 31 32 33 34 35 36 37 38")));

    TBiometricData d;
    // Type 1 selects the first data-type line below, followed by the hash OID and the URI lines.
    d.predifinedBiometricType = 1;
    d.hashAlgorithmOID = u"1.2.804.2.1.1.1.1.2.1";
    d.biometricdataHash = {1, 2};
    d.sourceDataUri = u"http://b/";
    TX509BiometricInfo bio;
    bio.setData(d);
    EXPECT_EQ(text(bio.toString()), "Розширення: біометричні дані\r\n"
                                    "об'єктний ідентифікатор: 1.3.6.1.5.5.7.1.2\r\nкритичність: false\r\n"
                                    "тип даних - власноручний підпис\r\nідентифікатор функції гешування\r\n"
                                    "1.2.804.2.1.1.1.1.2.1\r\n"
                                    "розміщення джерела біометричних даних: http://b/\r\n");
    d.sbox = {1, 2, 3};
    // A 3-byte sbox is refused, where 64 bytes were accepted in the round trip. The failed call
    // adds nothing, so size stays 1.
    EXPECT_TRUE(raisesExtensionException([&] { bio.setData(d); }));
    EXPECT_EQ(bio.size(), 1);
}

// Every reading construction refuses every truncation of a value that it reads whole.
TEST(X509furtherExtensions, TruncatedValuesAreRefused)
{
    // Inputs for the rows below, each built once. The policy carries a user-notice qualifier, so
    // that branch is truncated as well.
    TpolicyInformation policy(u"1.2.3.4");
    policy.setPolicyQualifier(TPolicyQualifierInfo(TuserNotice(u"x")));
    Tgeneralnames names;
    names.setEmail(u"a@b");
    names.setDN(makeDN("A", "B", "UA"));
    TgeneralSubtrees subtrees;
    subtrees.setDNS(u".ua");
    TX509PolicyMapping mapping;
    mapping.setMapping(u"1.2.3", u"1.2.4");
    TX509AuthorityInfoAccess aia;
    aia.setCAIssuers(u"http://x/");
    TBiometricData d;
    d.predifinedBiometricType = 0;
    d.hashAlgorithmOID = u"1.2.3";
    d.biometricdataHash = {1};
    TX509BiometricInfo bio;
    bio.setData(d);
    TpersonalData pd;
    pd.dataofBirth = 30000;
    pd.gender = u"F";

    using Reader = std::function<void(const Bytes&)>;
    // Each row pairs a value written by the class with a reader. Extended key usage takes its flag
    // as a third argument, because the bare value does not carry it.
    const std::vector<std::tuple<const char*, Bytes, Reader>> cases = {
        {"policies", TX509certificatePolicies({policy}).value(), [](const Bytes& b) { TX509certificatePolicies x(b, 0); }},
        {"mappings", mapping.value(), [](const Bytes& b) { TX509PolicyMapping x(b, 0); }},
        {"subject names", TX509SubjectAltName(names).value(), [](const Bytes& b) { TX509SubjectAltName x(b, 0); }},
        {"issuer names", TX509IssuerAltName(names).value(), [](const Bytes& b) { TX509IssuerAltName x(b, 0); }},
        {"directory attributes", TX509SubjectDirectoryAttributes(pd, u"1").value(),
         [](const Bytes& b) { TX509SubjectDirectoryAttributes x(b, 0); }},
        {"name constraints", TX509NameConstraints(&subtrees, &subtrees).value(),
         [](const Bytes& b) { TX509NameConstraints x(b, 0); }},
        {"policy constraints", TX509PolicyConstraints(1, 2).value(), [](const Bytes& b) { TX509PolicyConstraints x(b, 0); }},
        {"extended key usage", TX509Extendedkeyusage({u"1.3.6.1.5.5.7.3.1"}, false).value(),
         [](const Bytes& b) { TX509Extendedkeyusage x(b, 0, false); }},
        {"distribution points", TX509crlDistributionPoints({u"http://c/"}).value(),
         [](const Bytes& b) { TX509crlDistributionPoints x(b, 0); }},
        {"freshest", TX509FreshestCRL({u"http://c/"}).value(), [](const Bytes& b) { TX509FreshestCRL x(b, 0); }},
        {"inhibit", TX509inhibitanypolicy(1).value(), [](const Bytes& b) { TX509inhibitanypolicy x(b, 0); }},
        {"authority access", aia.value(), [](const Bytes& b) { TX509AuthorityInfoAccess x(b, 0); }},
        {"subject access", aia.value(), [](const Bytes& b) { TX509SubjectInfoAccess x(b, 0); }},
        {"statements", TX509qsStatements(u"0.4.0.1", 1, 10, u"UAH", u"0.4.0.1862.1.4").value(),
         [](const Bytes& b) { TX509qsStatements x(b, 0); }},
        {"biometric", bio.value(), [](const Bytes& b) { TX509BiometricInfo x(b, 0); }},
        {"reason", TX509reasoncode(1).value(), [](const Bytes& b) { TX509reasoncode x(b, 0); }},
        {"invalidity", TX509invaliditydate(45000).value(), [](const Bytes& b) { TX509invaliditydate x(b, 0); }},
        {"hold", TX509HoldInstruction().value(), [](const Bytes& b) { TX509HoldInstruction x(b, 0); }},
        {"CRL number", TX509CRLnumber(TBigInt(5)).value(), [](const Bytes& b) { TX509CRLnumber x(b, 0); }},
        {"delta", TX509deltaCRLIndicator(TBigInt(5)).value(), [](const Bytes& b) { TX509deltaCRLIndicator x(b, 0); }},
        {"nonce", TX509OCSPNonce(TBigInt(5)).value(), [](const Bytes& b) { TX509OCSPNonce x(b, 0); }},
        {"Netscape type", TX509NetscapeCertType(0x80).value(), [](const Bytes& b) { TX509NetscapeCertType x(b, 0); }},
        {"Netscape comment", TX509NetscapeComment(u"c").value(), [](const Bytes& b) { TX509NetscapeComment x(b, 0); }},
        {"ЄДРПОУ", TX509Edrpu(u"1").value(), [](const Bytes& b) { TX509Edrpu x(b, 0); }},
        {"ДРФО", TX509drfo(u"1").value(), [](const Bytes& b) { TX509drfo x(b, 0); }},
    };
    for (const auto& entry : cases) {
        const char* name = std::get<0>(entry);
        const Bytes& value = std::get<1>(entry);
        const Reader& read = std::get<2>(entry);
        // The untouched value must parse before any of its prefixes is tried.
        EXPECT_NO_THROW(read(value)) << name;
        for (std::size_t n = 0; n < value.size(); ++n) {
            const Bytes cut(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(n));
            EXPECT_TRUE(raisesExtensionException([&] { read(cut); })) << name << " cut to " << n;
        }
        // another outer tag
        Bytes wrongTag = value;
        // Every value starts with the OCTET STRING tag 04, and each reader must refuse 03, the BIT
        // STRING tag.
        wrongTag[0] = 0x03;
        EXPECT_TRUE(raisesExtensionException([&] { read(wrongTag); })) << name;
    }
}

TEST(X509furtherExtensions, FaultsOfInnerUnitsSurfaceAsExtensionException)
{
    // an other name of an unknown type inside the alternative names
    const Bytes san = fromHex("04 0E 30 0C A0 0A 30 08 06 02 2A 03 A0 02 05 00");
    // The other name's type 2A 03, read as 1.2.3 because 0x2A = 42 = 1 × 40 + 2, is not one the
    // class reads. The whole value is refused, not just that one name.
    EXPECT_TRUE(raisesExtensionException([&] { TX509SubjectAltName s(san, 0); }));
    // a policy with an unknown qualifier
    const Bytes cp = fromHex("04 12 30 10 30 0E 06 03 2A 03 04 30 07 30 05 06 03 2A 03 05");
    // Qualifier type 2A 03 05 is not one the class reads, so the whole policy list is refused.
    EXPECT_TRUE(raisesExtensionException([&] { TX509certificatePolicies c(cp, 0); }));
    // an IP text that is no address
    TX509SubjectAltName names;
    // setIP parses the text as an address and throws on anything else.
    EXPECT_TRUE(raisesExtensionException([&] { names.setIP(u"not an address"); }));
    // through the container, only the property that is read fails
    TX509Extensions ext;
    ext.setExtension(TX509basicExtension(u"2.5.29.17", false, san, static_cast<int>(san.size()), 0));
    ext.setExtension(TX509basicConstraints(true, 1));
    // Only subjectAltname parses those bytes. The valid basic constraints and the absent issuer
    // names answer as usual.
    EXPECT_TRUE(raisesExtensionException([&] { ext.subjectAltname(); }));
    EXPECT_NE(ext.basicConstraints(), nullptr);
    EXPECT_EQ(ext.issuerAltname(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Extensions of certificates made by another implementation
// ---------------------------------------------------------------------------------------------

TEST(X509furtherExtensions, ValuesOfTheLeafCertificate)
{
    const TX509Extensions ext = loadExtensions("leaf.cer");

    const auto eku = ext.extendedkeyusage();
    ASSERT_NE(eku, nullptr);
    EXPECT_FALSE(eku->criticalty());
    ASSERT_EQ(eku->count(), 3);  // TLS server, TLS client, e-mail protection
    EXPECT_EQ(text(eku->getkeyusageat(0)), "1.3.6.1.5.5.7.3.1");
    EXPECT_EQ(text(eku->getkeyusageat(1)), "1.3.6.1.5.5.7.3.2");
    EXPECT_EQ(text(eku->getkeyusageat(2)), "1.3.6.1.5.5.7.3.4");

    const auto san = ext.subjectAltname();
    ASSERT_NE(san, nullptr);
    EXPECT_EQ(text(san->emails()), "petro@example.ua");
    EXPECT_EQ(text(san->dns()), "www.example.ua");
    EXPECT_EQ(text(san->uri()), "https://example.ua/petro");
    EXPECT_EQ(text(san->ip()), "192.168.1.2");
    EXPECT_TRUE(equalDN(san->DirectoryName(), makeDN("Petro Petrenko", "Example Org", "UA")));

    const auto ian = ext.issuerAltname();
    ASSERT_NE(ian, nullptr);
    EXPECT_EQ(text(ian->emails()), "ca@example.ua");
    EXPECT_EQ(text(ian->uri()), "http://ca.example.ua/");
    EXPECT_EQ(ian->dnscount(), 0);

    const auto cp = ext.CertificatePolicies();
    ASSERT_NE(cp, nullptr);
    ASSERT_EQ(cp->size(), 2);
    EXPECT_EQ(text(cp->getPolicyat(0)), "1.2.804.2.1.1.1.2.2");
    EXPECT_EQ(cp->containsPolicy(u"1.3.6.1.4.1.99999.1"), 1);
    const auto policy = cp->getPolicyInfoat(1);
    ASSERT_NE(policy, nullptr);
    ASSERT_EQ(policy->policyqualifiersize(), 2);
    EXPECT_EQ(text(policy->getPolicyQualifierAt(0)->cpuri()), "http://ca.example.ua/cps");
    // Qualifier 1 is a user notice with explicit text and a notice reference made of an
    // organization and two notice numbers.
    const TuserNotice* notice = policy->getPolicyQualifierAt(1)->usernotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(text(notice->explicittext()), "Explicit notice text");
    ASSERT_NE(notice->noticereference(), nullptr);
    EXPECT_EQ(text(notice->noticereference()->organization()), "Example Org");
    EXPECT_EQ(notice->noticereference()->noticesize(), 2);
    // getNoticeNumbers is indexed from 0, so 1 is the second number.
    EXPECT_EQ(notice->noticereference()->getNoticeNumbers(1), 2);

    const auto dp = ext.CRLDistributionpoints();
    ASSERT_NE(dp, nullptr);
    ASSERT_EQ(dp->count(), 2);
    EXPECT_EQ(text(dp->getDistributionPoint(0)), "http://ca.example.ua/full.crl");
    EXPECT_EQ(text(dp->getDistributionPoint(1)), "ldap://ldap.example.ua/cn=crl");
    const auto fresh = ext.freshestcrl();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(text(fresh->getDistributionPoint(0)), "http://ca.example.ua/delta.crl");

    const auto aia = ext.authorityinfoaccess();
    ASSERT_NE(aia, nullptr);
    ASSERT_EQ(aia->size(), 2);
    EXPECT_EQ(text(aia->getInfo(0).faccessmethod), "1.3.6.1.5.5.7.48.1");
    EXPECT_EQ(text(aia->getInfo(0).faccesslocation), "http://ocsp.example.ua/");
    EXPECT_EQ(text(aia->getInfo(1).faccessmethod), "1.3.6.1.5.5.7.48.2");
    EXPECT_EQ(text(aia->getInfo(1).faccesslocation), "http://ca.example.ua/ca.cer");
    const auto sia = ext.Subjectinfoaccess();
    ASSERT_NE(sia, nullptr);
    EXPECT_EQ(text(sia->getInfo(0).faccessmethod), "1.3.6.1.5.5.7.48.5");
    EXPECT_EQ(text(sia->getInfo(0).faccesslocation), "http://repo.example.ua/");

    const auto type = ext.netscapecerttype();
    ASSERT_NE(type, nullptr);
    EXPECT_TRUE(type->isSSLClient() && type->isSSLServer() && type->isSMIME());
    EXPECT_FALSE(type->isObjectSigner() || type->isSSLCA() || type->isSMIMECA() || type->isCAObjectSigner());
    ASSERT_NE(ext.netscapeComment(), nullptr);
    EXPECT_EQ(text(ext.netscapeComment()->netscapecomment()), "Test comment");
    EXPECT_EQ(text(ext.netscapeBaseURL()->baseUrl()), "http://ns.example.ua/");
    EXPECT_EQ(text(ext.netscapeRevocationURL()->revocationurl()), "revoke?");
    EXPECT_EQ(text(ext.netscapecapolicyurl()->capolicyUrl()), "http://ns.example.ua/policy.html");
    EXPECT_EQ(text(ext.netscapeSSLServerName()->netscapesslservername()), "www.example.ua");
    // Types present in the file answer objects and absent ones answer nullptr. The leaf has
    // neither of these two URLs, nor name constraints or qualified statements.
    EXPECT_EQ(ext.netscapeCARevocationURL(), nullptr);
    EXPECT_EQ(ext.netscapeCertRenewalurl(), nullptr);
    EXPECT_EQ(ext.nameConstraints(), nullptr);
    EXPECT_EQ(ext.qsStatements(), nullptr);
}

TEST(X509furtherExtensions, ValuesOfTheCaAndUkrainianCertificates)
{
    // The zone matters here because the birth date is held as local time.
    useKyivTime();
    const TX509Extensions ca = loadExtensions("ca.cer");
    const auto nc = ca.nameConstraints();
    ASSERT_NE(nc, nullptr);
    ASSERT_NE(nc->permitted(), nullptr);
    ASSERT_NE(nc->excluded(), nullptr);
    EXPECT_EQ(text(nc->permitted()->getdnss()), ".example.ua");
    EXPECT_EQ(text(nc->permitted()->getemails()), "example.ua");
    // Three permitted subtrees in stored order, DNS, e-mail and DN, so index 2 is the directory
    // name.
    ASSERT_EQ(nc->permitted()->size(), 3);
    EXPECT_TRUE(equalDN(nc->permitted()->getGeneralNameAt(2)->dn(), makeDN("", "Example", "UA")));
    EXPECT_EQ(text(nc->excluded()->getdnss()), "bad.example.ua");
    EXPECT_EQ(text(nc->excluded()->getips()), "10.0.0.0");
    Tgeneralnames bad;
    bad.setDNS(u"www.bad.example.ua");
    // A subdomain of the excluded DNS subtree is prohibited.
    EXPECT_TRUE(nc->isprohibitted(bad));

    const auto pc = ca.policyconstraints();
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(pc->requiredExplicitPolicy(), 2);
    EXPECT_EQ(pc->inhibitPolicymapping(), 1);
    const auto iap = ca.inhibitanypolicy();
    ASSERT_NE(iap, nullptr);
    EXPECT_EQ(iap->skipcerts(), 1);
    const auto pm = ca.policymappings();
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(pm->count(), 2);
    EXPECT_EQ(text(pm->getMappingAt(0)), "1.2.804.2.1.1.1.2.1=1.3.6.1.4.1.99999.1");
    EXPECT_EQ(text(pm->getMappingAt(1)), "1.3.6.1.4.1.99999.7=1.3.6.1.4.1.99999.8");
    const auto cp = ca.CertificatePolicies();
    ASSERT_NE(cp, nullptr);
    // containsPolicy returns 0, so the any-policy OID 2.5.29.32.0 is the CA's first policy.
    EXPECT_EQ(cp->containsPolicy(u"2.5.29.32.0"), 0);

    const TX509Extensions ua = loadExtensions("ua.cer");
    const auto qs = ua.qsStatements();
    ASSERT_NE(qs, nullptr);
    EXPECT_TRUE(qs->criticalty());
    EXPECT_EQ(text(qs->ua_qcs_compliance()), "1.2.804.2.1.1.1.2.1");
    EXPECT_EQ(text(qs->ua_qcs_device_compliance()), "1.2.804.2.1.1.1.2.2");
    EXPECT_EQ(text(qs->currencyunit()), "UAH");
    EXPECT_DOUBLE_EQ(qs->moneylimitvalue(), 25000.0);
    EXPECT_EQ(qs->retention_period(), 10);
    const auto sda = ua.subjectDirectoryAttributes();
    ASSERT_NE(sda, nullptr);
    EXPECT_EQ(text(sda->PersonalData().countryOfCitizenship), "UA");
    EXPECT_EQ(text(sda->PersonalData().drfo), "1234567890");
    zebtime::TDateTimeParts birth;
    // tryDecodeDateTime must succeed in splitting the stored serial into parts.
    ASSERT_TRUE(zebtime::tryDecodeDateTime(sda->PersonalData().dataofBirth, birth));
    // the GeneralizedTime 1980-02-15 12:00:00Z in local time
    double utc = 0;
    ASSERT_TRUE(zebtime::tryEncodeDateTime(zebtime::TDateTimeParts{1980, 2, 15, 12, 0, 0, 0}, utc));
    // The stored serial is the UTC time shifted to local, matched within 1e-6 of a day, about 0.09
    // seconds.
    EXPECT_NEAR(sda->PersonalData().dataofBirth, zebtime::utcToLocal(utc), 1e-6);
    // The day is unchanged because the zone is ahead of UTC, and 12:00 plus that offset stays
    // before midnight.
    EXPECT_EQ(birth.day, 15);
    ASSERT_NE(ua.edrpou(), nullptr);
    EXPECT_EQ(text(ua.edrpou()->edrpu()), "12345678");
    ASSERT_NE(ua.drfo(), nullptr);
    EXPECT_EQ(text(ua.drfo()->drfo()), "1234567890");
}

TEST(X509furtherExtensions, DisplayOfTheLeafCertificate)
{
    const TX509Extensions ext = loadExtensions("leaf.cer");
    std::string shown;
    const auto add = [&](const std::unique_ptr<TX509basicExtension>& e) {
        // ASSERT_NE inside a lambda returns only from the lambda. A missing extension fails the
        // test, but the remaining adds still run and the final comparison still reports.
        ASSERT_NE(e, nullptr);
        shown += text(e->toString());
    };
    add(ext.basicConstraints());
    add(ext.KeyUsage());
    add(ext.extendedkeyusage());
    add(ext.SubjectKeyIdentifier());
    add(ext.AuthorityKeyIdentifier());
    add(ext.subjectAltname());
    add(ext.issuerAltname());
    add(ext.CertificatePolicies());
    add(ext.CRLDistributionpoints());
    add(ext.freshestcrl());
    add(ext.authorityinfoaccess());
    add(ext.Subjectinfoaccess());
    add(ext.netscapecerttype());
    add(ext.netscapeComment());
    add(ext.netscapeSSLServerName());
    // The names are rendered with dnToString, so the expected text follows whatever layout that
    // function produces.
    const std::string issuer = text(dnToString(makeDN("Ext Root", "Test Extensions CA", "UA")));
    const std::string subject = text(dnToString(makeDN("Petro Petrenko", "Example Org", "UA")));
    const std::string expected =
        "Розширення: основні обмеження\r\nоб'єктний ідентифікатор: 2.5.29.19\r\nкритичність: true\r\n"
        "клієнтський сертифікат\r\nобмеження на довжину шляху: відсутні\r\n"
        "Розширення: призначення відкритого ключа\r\nоб'єктний ідентифікатор: 2.5.29.15\r\nкритичність: true\r\n"
        "цифровий підпис\r\nневідмовність\r\nшифрування ключа\r\n"
        "Розширення: додаткові властивості ключа\r\nоб'єктний ідентифікатор: 2.5.29.37\r\nкритичність: false\r\n"
        "1.3.6.1.5.5.7.3.1\r\n1.3.6.1.5.5.7.3.2\r\n1.3.6.1.5.5.7.3.4\r\n"
        "Розширення: ідентифікатор відкритого ключа власника сертифіката\r\n"
        "об'єктний ідентифікатор: 2.5.29.14\r\nкритичність: false\r\n"
        "значення ідентифікатора: 33 8A 2A 8B A2 AD 12 26 D7 5A 9C F9 12 5C E8 FD 96 59 49 BC \r\n"
        "Розширення: ідентифікатор відкритого ключа видавця сертифіката\r\n"
        "об'єктний ідентифікатор: 2.5.29.35\r\nкритичність: false\r\n"
        "значення ідентифікатора: EE 7A E3 51 3A 66 9A A8 10 1A FD E0 7A D6 2C AE 04 3E 85 5A \r\n"
        "видавець: " + issuer + "\r\nсерійний номер: 1001\r\n"
        "Розширення: додаткові атрибути власника сертифіката\r\n"
        "об'єктний ідентифікатор: 2.5.29.17\r\nкритичність: false\r\n"
        "E-mails:\r\npetro@example.ua\r\nDNS:\r\nwww.example.ua\r\nURI:\r\nhttps://example.ua/petro\r\n"
        "IP:\r\n192.168.1.2\r\nатрибути власника сертифіката:\r\n" + subject + "\r\n"
        "Розширення: додаткові атрибути видавця сертифіката\r\n"
        "об'єктний ідентифікатор: 2.5.29.18\r\nкритичність: false\r\n"
        "E-mails:\r\nca@example.ua\r\nURI:\r\nhttp://ca.example.ua/\r\n"
        "Розширення: політики безпеки\r\nоб'єктний ідентифікатор: 2.5.29.32\r\nкритичність: true\r\n"
        "Кількість політик: 2\r\n"
        "політика #1\r\nПолітика безпеки:\r\nідентифікатор політики: 1.2.804.2.1.1.1.2.2\r\n"
        "політика #2\r\nПолітика безпеки:\r\nідентифікатор політики: 1.3.6.1.4.1.99999.1\r\n"
        "Відомості про політику безпеки:\r\nадреса ресурсу: http://ca.example.ua/cps\r\n"
        "Відомості про політику безпеки:\r\nДані про політику безпеки:\r\n"
        "Посилання на видавця політики безпеки:\r\nорганізація: Example Org\r\nкоди документів: 1, 2\r\n"
        "коментарі:\r\nExplicit notice text\r\n"
        "Розширення: точка доступу до списку відклику\r\nоб'єктний ідентифікатор: 2.5.29.31\r\n"
        "критичність: false\r\nhttp://ca.example.ua/full.crl\r\nldap://ldap.example.ua/cn=crl\r\n"
        "Розширення: точка доступу до останнього оновленого списку відклику\r\n"
        "об'єктний ідентифікатор: 2.5.29.46\r\nкритичність: false\r\nhttp://ca.example.ua/delta.crl\r\n"
        "Розширення: доступ до інформаційних ресурсів центру сертифікації\r\n"
        "об'єктний ідентифікатор: 1.3.6.1.5.5.7.1.1\r\nкритичність: false\r\n"
        "1.3.6.1.5.5.7.48.1 (сервер OCSP)\r\nhttp://ocsp.example.ua/\r\n"
        "1.3.6.1.5.5.7.48.2 (вищестоящий центр сертифікації)\r\nhttp://ca.example.ua/ca.cer\r\n"
        "Розширення: доступ до інформаційних ресурсів власника сертифіката\r\n"
        "об'єктний ідентифікатор: 1.3.6.1.5.5.7.1.11\r\nкритичність: false\r\n"
        "1.3.6.1.5.5.7.48.5 (сховище сертифікатів та списків відклику)\r\nhttp://repo.example.ua/\r\n"
        "Розширення: Призначення сертифіката по Netscape\r\n"
        "об'єктний ідентифікатор: 2.16.840.1.113730.1.1\r\nкритичність: false\r\n"
        "клієнт SSL\r\nсервер SSL\r\nзахист електронної пошти\r\n"
        "Розширення: коментарі по Netscape\r\nоб'єктний ідентифікатор: 2.16.840.1.113730.1.13\r\n"
        "критичність: false\r\nTest comment\r\n"
        "Розширення: ім'я сервера SSL по Netscape\r\nоб'єктний ідентифікатор: 2.16.840.1.113730.1.12\r\n"
        "критичність: false\r\nwww.example.ua\r\n";
    // One comparison over the joined text, in the order of the add calls rather than the order in
    // the certificate.
    EXPECT_EQ(shown, expected);
}

TEST(X509furtherExtensions, DisplayOfTheCaConstraintsAndPersonalData)
{
    // The birth-date line is shown in local time, so the zone is fixed first.
    useKyivTime();
    const TX509Extensions ca = loadExtensions("ca.cer");
    // Both lists are shown in stored order, with the directory name rendered by dnToString.
    EXPECT_EQ(text(ca.nameConstraints()->toString()),
              "Розширення: Обмеження на имена\r\nоб'єктний ідентифікатор: 2.5.29.30\r\nкритичність: true\r\n"
              "дозволені имена:\r\n.example.ua\r\nexample.ua\r\n" + text(dnToString(makeDN("", "Example", "UA"))) +
                  "\r\nзаборонені имена:\r\nbad.example.ua\r\n10.0.0.0\r\n");
    EXPECT_EQ(text(ca.policyconstraints()->toString()),
              "Розширення: обмеження політик безпеки\r\nоб'єктний идентифікатор: 2.5.29.36\r\nкритичність: true\r\n"
              "поріг явного визначення політики безпеки: 2\r\n"
              "поріг заборони використання відображених політик безпеки: 1\r\n");
    EXPECT_EQ(text(ca.policymappings()->toString()),
              "Розширення: відповідність політик безпеки\r\nоб'єктний ідентифікатор: 2.5.29.33\r\nкритичність: true\r\n"
              "1.2.804.2.1.1.1.2.1=1.3.6.1.4.1.99999.1\r\n1.3.6.1.4.1.99999.7=1.3.6.1.4.1.99999.8\r\n");
    const TX509Extensions ua = loadExtensions("ua.cer");
    EXPECT_EQ(text(ua.subjectDirectoryAttributes()->toString()),
              "Розширення: особисті дані власника\r\nоб'єктний идентифікатор: 2.5.29.9\r\nкритичність: false\r\n"
              "Особисті дані: \r\nдата народження: 15.02.1980\r\nгромадянство: UA\r\nКод ДРФО: 1234567890\r\n");
    EXPECT_EQ(text(ua.qsStatements()->toString()),
              "Розширення: правила посиленої сертифікації\r\nоб'єктний ідентифікатор: 1.3.6.1.5.5.7.1.3\r\n"
              "критичність: true\r\n"
              "Сертифікат відповідає вимогам закону України про цифровий підпис\r\nOID= 1.2.804.2.1.1.1.2.1\r\n"
              "Створення і зберігвння секретного ключа відповідають вимогам ДСТСЗІ\r\nOID= 1.2.804.2.1.1.1.2.2\r\n"
              "Максимальний дозволений розмір фінансових операцій (UAH) - 25000\r\n"
              "Строк зберігання ідентифікаційних даних в архиві (років) - 10\r\n");
}

// The extensions of the public root certificates installed on the machine: every container reads,
// and every typed property answers its object, nothing, or extensionexception.
TEST(X509Extensions, PublicRootCertificates)
{
    // Reads the system certificate store, and the test is skipped where that folder does not
    // exist.
    const std::filesystem::path root = "/usr/share/ca-certificates";
    if (!std::filesystem::exists(root)) GTEST_SKIP() << "ca-certificates not installed";
    int certificates = 0, keyExtensionsRead = 0, refused = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        // Only .crt files are read. PEM_read_X509 takes the first certificate of each file, and
        // files it cannot read are passed over.
        if (entry.path().extension() != ".crt") continue;
        FILE* fp = std::fopen(entry.path().c_str(), "r");
        ASSERT_NE(fp, nullptr);
        // The file is closed right after this read, because only one certificate per file is used.
        X509* x = PEM_read_X509(fp, nullptr, nullptr, nullptr);
        std::fclose(fp);
        if (x == nullptr) continue;
        unsigned char* der = nullptr;
        // Given a null pointer, i2d_X509 allocates der. It is released with OPENSSL_free once the
        // bytes have been copied.
        const int len = i2d_X509(x, &der);
        X509_free(x);
        ASSERT_GT(len, 0);
        const Bytes cert(der, der + len);
        OPENSSL_free(der);
        ++certificates;
        // Roots go through the same extraction as the fixture files.
        const Bytes extDer = extensionsOf(cert);
        std::unique_ptr<TX509Extensions> ext;
        // ASSERT_NO_THROW stops the test at the first root whose extensions cannot be read as a
        // container.
        ASSERT_NO_THROW(ext = std::make_unique<TX509Extensions>(extDer, 0)) << entry.path();
        // the extensions are written back as they were
        EXPECT_EQ(ext->getEncoded(), extDer) << entry.path();
        // the four extensions the chain check reads never fail on these certificates
        EXPECT_NO_THROW({
            keyExtensionsRead += ext->SubjectKeyIdentifier() != nullptr;
            keyExtensionsRead += ext->AuthorityKeyIdentifier() != nullptr;
            keyExtensionsRead += ext->basicConstraints() != nullptr;
            keyExtensionsRead += ext->KeyUsage() != nullptr;
        }) << entry.path();
        // These getters may refuse a root's extension with extensionexception, which is counted
        // and not failed. Any other exception escapes and fails the test.
        const std::vector<std::function<void()>> others = {
            [&] { (void)ext->extendedkeyusage(); },      [&] { (void)ext->CertificatePolicies(); },
            [&] { (void)ext->nameConstraints(); },       [&] { (void)ext->CRLDistributionpoints(); },
            [&] { (void)ext->authorityinfoaccess(); },   [&] { (void)ext->subjectAltname(); },
            [&] { (void)ext->issuerAltname(); },         [&] { (void)ext->netscapecerttype(); },
            [&] { (void)ext->netscapeComment(); },       [&] { (void)ext->policyconstraints(); },
            [&] { (void)ext->inhibitanypolicy(); },      [&] { (void)ext->policymappings(); },
        };
        for (const auto& read : others) {
            try {
                read();
            } catch (const extensionexception&) {
                ++refused;
            }
        }
    }
    ASSERT_GT(certificates, 0);
    // Requires more than one of the four extensions per certificate on average.
    EXPECT_GT(keyExtensionsRead, certificates);  // most roots carry a key identifier and basic constraints
    // RecordProperty adds both counts to gtest's XML report.
    RecordProperty("certificates", certificates);
    RecordProperty("refusedTypedExtensions", refused);
    std::printf("public roots: %d certificates, %d key extensions read, %d further typed extensions refused\n",
                certificates, keyExtensionsRead, refused);
}
