/*
 * Tests TX509Certificate and TX509tbsCertificate. They cover decoding from DER, writing back
 * through getEncoded and getEncodedTbs, validity checks in local and UTC time, the strict
 * isDerCertificate check, and verify and sign across several signature algorithms. Hand-made
 * certificates come from CertParts, whose fields each hold one complete DER element, so a test
 * changes one field and rebuilds. Fixture certificates are checked against each folder's
 * expected.json through a small field lookup. A system bundle is walked with an independent DER
 * reader to tell which forms each certificate has. Failures must surface as x509exception or
 * extensionexception with fixed messages.
 */
#include "x509/x509certificateunitv3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "pkcs/pkcs8v3.h"
#include "platform/zebtime.h"
#include "pubkey/dstu4145v3.h"
#include "support/derbuilder.h"
#include "support/testsupport.h"

using zebtest::dataPath;
using zebtest::fromHex;
using zebtest::readFile;
using zebtest::toHex;
using zebtest::u16;
using zebtest::u8;

namespace {

using zebtest::ascii;
using zebtest::cat;
using zebtest::tlv;

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------------------------
// DER building for hand-made certificates

const Bytes oidDstu = fromHex("06 0B 2A 86 24 02 01 01 01 01 03 01 01");   // 1.2.804.2.1.1.1.1.3.1.1
const Bytes oidRsaSha1 = fromHex("06 09 2A 86 48 86 F7 0D 01 01 05");       // 1.2.840.113549.1.1.5

// One RDN: a SET holding a single AttributeTypeAndValue SEQUENCE, made of the attribute OID and
// the ASCII value under the given string tag.
Bytes rdn(const Bytes& oid, uint8_t tag, const std::string& value)
{
    return tlv(0x31, tlv(0x30, cat({oid, tlv(tag, ascii(value))})));
}

// A two-RDN Name: country as a PrintableString (13), then common name as a UTF8String (0C). Tests
// compare getIssuerBinary and similar results with exactly these bytes.
Bytes simpleName(const std::string& cn)
{
    return tlv(0x30, cat({rdn(fromHex("06 03 55 04 06"), 0x13, "UA"), rdn(fromHex("06 03 55 04 03"), 0x0C, cn)}));
}

// DER leaves out the DEFAULT critical FALSE, so only TRUE writes the BOOLEAN FF. The value is
// wrapped in an OCTET STRING in both cases.
Bytes extension(const Bytes& oid, bool critical, const Bytes& value)
{
    return tlv(0x30, cat({oid, critical ? fromHex("01 01 FF") : Bytes{}, tlv(0x04, value)}));
}

// A critical basic constraints extension whose value SEQUENCE holds cA TRUE. The default
// certificate carries it, which makes CA() true.
const Bytes bcCA = extension(fromHex("06 03 55 1D 13"), true, fromHex("30 03 01 01 FF"));

// Every member is one complete DER element, and an empty member is simply left out. A test swaps
// or clears a single element, and tbs() and cert() reassemble the rest in X.509 order, so each
// case differs from the default in one place.
struct CertParts {
    Bytes version = fromHex("A0 03 02 01 02");
    // The leading 00 keeps the serial positive; A1 alone has its top bit set and would read as
    // negative.
    Bytes serial = fromHex("02 02 00 A1");
    Bytes tbsAlg = tlv(0x30, oidDstu);
    Bytes issuer = simpleName("Issuer");
    Bytes validity = tlv(0x30, cat({tlv(0x17, ascii("200101000000Z")), tlv(0x17, ascii("300101000000Z"))}));
    Bytes subject = simpleName("Subject");
    // An algorithm plus a BIT STRING holding the unused-bits octet and a two-byte OCTET STRING.
    // This is enough to decode but is not a readable DSTU key, which UnreadableIssuerKeyRaises
    // relies on.
    Bytes spki = tlv(0x30, cat({tlv(0x30, oidDstu), tlv(0x03, fromHex("00 04 02 AB CD"))}));
    Bytes afterSpki = tlv(0xA3, tlv(0x30, bcCA));
    Bytes outerAlg = tlv(0x30, oidDstu);
    // BIT STRING of 00, then an OCTET STRING of 64 bytes. That is 2 + 1 + 2 + 64 = 69 octets in
    // all, the rawsignaturelength checked later.
    Bytes signature = tlv(0x03, cat({{0x00}, tlv(0x04, Bytes(64, 0x5A))}));

    Bytes tbs() const { return tlv(0x30, cat({version, serial, tbsAlg, issuer, validity, subject, spki, afterSpki})); }
    Bytes cert() const { return tlv(0x30, cat({tbs(), outerAlg, signature})); }
};

// Expects the constructor to fail with exactly this class and message.
template <class E>
void expectFailure(const Bytes& der, const std::string& message, const std::string& what)
{
    // Decoding must throw exactly E with the given message. Success, or any other exception, is a
    // failure tagged with what.
    try {
        TX509Certificate c(der);
        ADD_FAILURE() << what << ": decoded";
    } catch (const E& e) {
        EXPECT_EQ(std::string(e.what()), message) << what;
    } catch (const std::exception& e) {
        ADD_FAILURE() << what << ": unexpected exception " << e.what();
    }
}

// Builds the library's date-time value for a UTC instant. The EXPECT flags impossible parts, and
// then 0 is returned. Tests treat 1/86400 of this value as one second, so its unit is a day.
double utcValue(int y, int mo, int d, int h, int mi, int s)
{
    zebtime::TDateTimeParts p;
    p.year = y;
    p.month = mo;
    p.day = d;
    p.hour = h;
    p.minute = mi;
    p.second = s;
    double v = 0;
    EXPECT_TRUE(zebtime::tryEncodeDateTime(p, v));
    return v;
}

// Sets the time zone for one scope and puts the old one back.
class ScopedZone {
public:
    // Saves TZ before overwriting it. The value is copied into fold because the pointer from
    // getenv may not survive setenv. tzset makes the C library read the zone again.
    explicit ScopedZone(const char* zone)
    {
        const char* old = std::getenv("TZ");
        fhad = old != nullptr;
        if (fhad) fold = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    // Restores the saved zone, or removes TZ if there was none, so later tests run in the
    // process's own zone.
    ~ScopedZone()
    {
        if (fhad) setenv("TZ", fold.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    // Not copyable, because two objects would each restore the zone on destruction.
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

private:
    bool fhad = false;
    std::string fold;
};

// ---------------------------------------------------------------------------------------------
// Facts of the key folders (expected.json): a minimal lookup of "certificates.<role>.<field>".

std::string jsonCertField(const std::string& json, const std::string& role, const std::string& field)
{
    // Searches in order: the certificates key, then the role key after it. end is the first
    // closing brace after the role, so a field counts only when it lies inside that role's flat
    // object. Any missing step yields an empty string.
    std::size_t at = json.find("\"certificates\"");
    if (at == std::string::npos) return {};
    at = json.find("\"" + role + "\"", at);
    if (at == std::string::npos) return {};
    const std::size_t end = json.find('}', at);
    at = json.find("\"" + field + "\"", at);
    if (at == std::string::npos || at > end) return {};
    // Skips the colon and any spaces. A quoted value is returned without its quotes and with
    // escapes as written. Any other value (true, null, a number) runs up to a comma, brace or
    // newline.
    at = json.find(':', at) + 1;
    while (json[at] == ' ') ++at;
    if (json[at] == '"') {
        const std::size_t close = json.find('"', at + 1);
        return json.substr(at + 1, close - at - 1);
    }
    std::size_t stop = json.find_first_of(",}\n", at);
    return json.substr(at, stop - at);
}

std::string unescapeJson(const std::string& s)
{
    // \uXXXX escapes (BMP only) to UTF-8; raw UTF-8 stays as it is
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A backslash, u and four hex digits need index i + 5 to lie inside s. The code unit
        // becomes UTF-8 through u8, and i moves past all six characters.
        if (s[i] == '\\' && i + 5 < s.size() && s[i + 1] == 'u') {
            out += u8(std::u16string(1, static_cast<char16_t>(std::stoi(s.substr(i + 2, 4), nullptr, 16))));
            i += 5;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Reads fixed positions of YYYY-MM-DDTHH:MM:SSZ: year at 0, month at 5, day at 8, hour at 11,
// minute at 14, second at 17.
double isoUtc(const std::string& iso)
{
    // 2024-01-15T10:30:00Z
    return utcValue(std::stoi(iso.substr(0, 4)), std::stoi(iso.substr(5, 2)), std::stoi(iso.substr(8, 2)),
                    std::stoi(iso.substr(11, 2)), std::stoi(iso.substr(14, 2)), std::stoi(iso.substr(17, 2)));
}

// Each folder holds the three certificates named in kRoles and an expected.json with their facts.
// 12 folders by 3 roles gives the 36 counted below.
const char* kFolders[] = {"chain-163",
                          "chain-257-explicit",
                          "chain-257-explicit-ok",
                          "chain-mixed",
                          "pfx-input",
                          "faults/bad-owner-signature",
                          "faults/bad-root-signature",
                          "faults/expired-owner",
                          "faults/expired-root",
                          "faults/owner-is-ca",
                          "faults/owner-no-keyusage",
                          "faults/testsbox-signature"};

struct Role {
    const char* role;
    const char* file;
};
const Role kRoles[] = {{"owner", "petrenko.cer"}, {"intermediate", "ca.cer"}, {"root", "root.cer"}};

TEST(X509Certificate, FixtureCertificatesGiveTheirFacts)
{
    int checked = 0;
    for (const char* folder : kFolders) {
        // The JSON is read once per folder and searched for each role.
        const std::string jsonText = [&] {
            const auto b = readFile(dataPath(std::string("keys/") + folder + "/expected.json"));
            return std::string(b.begin(), b.end());
        }();
        for (const auto& r : kRoles) {
            SCOPED_TRACE(std::string(folder) + "/" + r.file);
            const Bytes der = readFile(dataPath(std::string("keys/") + folder + "/" + r.file));
            TX509Certificate c(der);
            ++checked;
            EXPECT_EQ(c.version(), 3);
            EXPECT_EQ(u8(c.serialHex()), jsonCertField(jsonText, r.role, "serial_hex"));
            EXPECT_EQ(u8(c.signaturealgorithm()), jsonCertField(jsonText, r.role, "signature_algorithm"));
            // signatureoid and signaturealgorithm must return the same dotted identifier.
            EXPECT_EQ(c.signatureoid(), c.signaturealgorithm());
            EXPECT_EQ(c.CA(), jsonCertField(jsonText, r.role, "is_ca") == "true");
            EXPECT_EQ(c.rootCA(), jsonCertField(jsonText, r.role, "self_issued") == "true");
            EXPECT_EQ(u8(c.subject().commonname), unescapeJson(jsonCertField(jsonText, r.role, "subject_cn")));
            // tbs() is the raw tbsCertificate taken from the file, so its size matches the
            // recorded length.
            EXPECT_EQ(std::to_string(c.tbs().size()), jsonCertField(jsonText, r.role, "tbs_length"));
            EXPECT_EQ(toHex(c.getSignaturevalue()), jsonCertField(jsonText, r.role, "signature_hex"));
            EXPECT_EQ(c.signaturelength(), static_cast<int>(c.getSignaturevalue().size()));
            // Compared within 1e-7 of a day, under a hundredth of a second, because the values are
            // doubles.
            EXPECT_NEAR(c.notBeforeUTC(), isoUtc(jsonCertField(jsonText, r.role, "not_before_utc")), 1e-7);
            EXPECT_NEAR(c.notAfterUTC(), isoUtc(jsonCertField(jsonText, r.role, "not_after_utc")), 1e-7);

            ASSERT_NE(c.extensions(), nullptr);
            const auto ski = c.extensions()->SubjectKeyIdentifier();
            ASSERT_NE(ski, nullptr);
            Bytes id;
            // The buffer is cut to keyidlen before comparing, so only the reported octets count.
            ski->getKeyId(id);
            id.resize(static_cast<std::size_t>(ski->keyidlen()));
            EXPECT_EQ(toHex(id), jsonCertField(jsonText, r.role, "ski_hex"));
            const auto aki = c.extensions()->AuthorityKeyIdentifier();
            const std::string akiHex = jsonCertField(jsonText, r.role, "aki_hex");
            // A missing authority key identifier is recorded as the literal null, and the
            // certificate must then report none.
            if (akiHex == "null") {
                EXPECT_EQ(aki, nullptr);
            } else {
                ASSERT_NE(aki, nullptr);
                Bytes a;
                aki->getAuthorityKeyID(a);
                a.resize(static_cast<std::size_t>(aki->authoritykeyidlen()));
                EXPECT_EQ(toHex(a), akiHex);
            }

            // Re-encoding from the model reproduces the file; the raw parts are the file's own bytes.
            EXPECT_EQ(toHex(c.getEncoded()), toHex(der));
            const Bytes tbsFromModel = c.getEncodedTbs();
            EXPECT_EQ(toHex(tbsFromModel), toHex(c.tbs()));
            // Finding tbs, the issuer and the key info as substrings shows they are slices of the
            // file itself, not re-encodings of the model.
            const std::string hexDer = toHex(der);
            EXPECT_NE(hexDer.find(toHex(c.tbs())), std::string::npos);
            EXPECT_NE(hexDer.find(toHex(c.getIssuerBinary())), std::string::npos);
            EXPECT_NE(hexDer.find(toHex(c.getPublicKeyInfo())), std::string::npos);
            EXPECT_EQ(c.issuerbinary(), static_cast<int>(c.getIssuerBinary().size()));
            EXPECT_EQ(c.SubjectPublickeyInfolength(), static_cast<int>(c.getPublicKeyInfo().size()));
        }
    }
    // 12 folders times 3 roles; a smaller count would mean a loop was cut short.
    EXPECT_EQ(checked, 36);
}

TEST(X509Certificate, ValidityOfFixtures)
{
    // The fixtures' validity windows are fixed; check against fixed instants rather than the clock.
    const Bytes owner = readFile(dataPath("keys/chain-163/petrenko.cer"));
    const Bytes expired = readFile(dataPath("keys/faults/expired-owner/petrenko.cer"));
    TX509Certificate c(owner), e(expired);
    // checkValidity takes local time, so the UTC instant is converted first.
    const double mid2030 = zebtime::utcToLocal(utcValue(2030, 6, 1, 12, 0, 0));
    EXPECT_TRUE(c.checkValidity(mid2030));
    EXPECT_FALSE(e.checkValidity(mid2030));
    EXPECT_FALSE(c.checkValidity(zebtime::utcToLocal(utcValue(2023, 6, 1, 12, 0, 0))));
    // isValid uses the current time: the owner of chain-163 is valid 2024-01-15 .. 2035-12-31,
    // the expired owner ended in 2019.
    const double now = zebtime::nowUtc();
    // isValid reads the clock, so the positive case is only asserted while the clock lies inside
    // the owner's window, with a day of margin at each end. The expired certificate is false at
    // any later time, so it is checked unconditionally.
    if (now > utcValue(2024, 1, 16, 0, 0, 0) && now < utcValue(2035, 12, 30, 0, 0, 0)) {
        EXPECT_TRUE(c.isValid());
    }
    EXPECT_FALSE(e.isValid());
}

TEST(X509Certificate, ValidityBoundsAreInclusive)
{
    const TX509Certificate c(CertParts{}.cert());
    // One second in day units, so the checks just outside the bounds are a single second off.
    const double second = 1.0 / 86400.0;
    EXPECT_NEAR(c.notBeforeUTC(), utcValue(2020, 1, 1, 0, 0, 0), 1e-7);
    EXPECT_NEAR(c.notAfterUTC(), utcValue(2030, 1, 1, 0, 0, 0), 1e-7);
    // Both ends count as valid, so the comparison is inclusive at notBefore and at notAfter.
    EXPECT_TRUE(c.checkValidity(c.notBefore()));
    EXPECT_TRUE(c.checkValidity(c.notAfter()));
    EXPECT_FALSE(c.checkValidity(c.notBefore() - second));
    EXPECT_FALSE(c.checkValidity(c.notAfter() + second));
}

// In Kyiv 01:30Z on 26 October 2025 is the second 03:30 local (00:30Z the first). A certificate
// valid from that instant is judged and written again in UTC: re-encoding keeps its bytes, and the
// first 03:30 (an hour before notBefore) is outside the period.
TEST(X509Certificate, ValidityInTheRepeatedHour)
{
    // The zone applies only to this test's scope; the destructor restores the previous one.
    ScopedZone zone("Europe/Kyiv");
    CertParts parts;
    // The validity starts at the UTC instant that falls in the second pass of the local hour
    // repeated when clocks go back in this zone.
    parts.validity = tlv(0x30, cat({tlv(0x17, ascii("251026013000Z")), tlv(0x17, ascii("261026013000Z"))}));
    const TX509Certificate c(parts.cert());
    // Re-encoding keeps the UTCTime bytes, so the ambiguous instant is not shifted by a round trip
    // through local time.
    EXPECT_EQ(toHex(c.getEncodedTbs()), toHex(parts.tbs()));
    EXPECT_EQ(zebtime::toUnixMillis(c.notBeforeUTC()), zebtime::toUnixMillis(utcValue(2025, 10, 26, 1, 30, 0)));
    // notBefore gives the local wall-clock reading, which here is two hours after the UTC value.
    EXPECT_EQ(zebtime::toUnixMillis(c.notBefore()), zebtime::toUnixMillis(utcValue(2025, 10, 26, 3, 30, 0)));  // local, for display

    // The first pass of the repeated hour reads the same locally as notBefore, yet lies before it.
    // checkValidityUTC compares UTC values, so local ambiguity plays no part in the result.
    const struct { int day, hour, minute; bool valid; } at[] = {
        {26, 0, 30, false},  // the first 03:30
        {26, 0, 59, false},
        {26, 1, 29, false},  // the second 03:29
        {26, 1, 30, true},   // notBefore itself
        {26, 1, 45, true},
        {26, 2, 0, true},
        {25, 12, 0, false},
    };
    for (const auto& a : at)
        EXPECT_EQ(c.checkValidityUTC(utcValue(2025, 10, a.day, a.hour, a.minute, 0)), a.valid)
            << a.day << " " << a.hour << ":" << a.minute;

    // Ordinary times in summer and winter keep their meaning through both forms of the check.
    CertParts ordinary;
    ordinary.validity = tlv(0x30, cat({tlv(0x17, ascii("250701090000Z")), tlv(0x17, ascii("260131235959Z"))}));
    const TX509Certificate o(ordinary.cert());
    // utcValue only encodes parts. Passed to checkValidity, the value is read as local time, which
    // is UTC+3 for the summer bound and UTC+2 for the winter one, as the trailing comments show.
    const auto wall = &utcValue;  // a wall-clock reading, taken as local time by checkValidity
    EXPECT_EQ(toHex(o.getEncodedTbs()), toHex(ordinary.tbs()));
    // 12:00 local is 09:00Z, exactly notBefore, so it is inside. 11:59:59 local is one second
    // early.
    EXPECT_TRUE(o.checkValidity(wall(2025, 7, 1, 12, 0, 0)));   // 12:00 local is 09:00Z
    EXPECT_FALSE(o.checkValidity(wall(2025, 7, 1, 11, 59, 59)));
    EXPECT_TRUE(o.checkValidity(wall(2026, 2, 1, 1, 59, 59)));  // 01:59:59 local is 23:59:59Z
    EXPECT_FALSE(o.checkValidity(wall(2026, 2, 1, 2, 0, 0)));
    EXPECT_TRUE(o.checkValidityUTC(utcValue(2025, 7, 1, 9, 0, 0)));
    EXPECT_FALSE(o.checkValidityUTC(utcValue(2026, 2, 1, 0, 0, 0)));

    // Built from parts with UTC values, the repeated-hour instant is written as given.
    TDistinguishedName name;
    name.commonname = u"Issuer";
    TX509Extensions ext(tlv(0x30, bcCA), 0);
    // Given UTC validity and TimeBase::Utc, the constructor writes the UTCTime exactly as read, so
    // the original validity bytes appear in the new tbsCertificate.
    const TX509Certificate made(TBigInt(0xA1), u"1.2.804.2.1.1.1.1.3.1.1", name, c.validityUTC(), name, parts.spki,
                                &ext, 3, TimeBase::Utc);
    EXPECT_NE(toHex(made.getEncodedTbs()).find(toHex(parts.validity)), std::string::npos);
}

TEST(X509Certificate, HandMadeCertificateDecodes)
{
    CertParts parts;
    Bytes der = parts.cert();
    // The reader stops at the certificate's own length, so trailing bytes go unread here;
    // isDerCertificate judges them differently.
    der.insert(der.end(), {0xDE, 0xAD}); // bytes after the certificate are ignored
    Bytes buf = fromHex("00 00 00");
    buf.insert(buf.end(), der.begin(), der.end());
    // The offset 3 skips the three leading zero bytes.
    const TX509Certificate c(buf, 3);
    EXPECT_EQ(c.version(), 3);
    // serialHex drops the sign octet 00, which leaves A1.
    EXPECT_EQ(c.serialHex(), u"A1");
    EXPECT_EQ(c.signatureoid(), u"1.2.804.2.1.1.1.1.3.1.1");
    EXPECT_EQ(c.issuer().commonname, u"Issuer");
    EXPECT_EQ(c.subject().commonname, u"Subject");
    EXPECT_TRUE(c.CA());
    EXPECT_FALSE(c.rootCA());
    EXPECT_EQ(toHex(c.getIssuerBinary()), toHex(parts.issuer));
    EXPECT_EQ(toHex(c.getPublicKeyInfo()), toHex(parts.spki));
    EXPECT_EQ(toHex(c.tbs()), toHex(parts.tbs()));
    EXPECT_EQ(toHex(c.rawSignatureValue()), toHex(parts.signature));
    // DSTU form: BIT STRING { 00, 04 40 <64 bytes> }
    EXPECT_EQ(c.rawsignaturelength(), 69);
    // signaturelength counts only the 64 bytes inside the OCTET STRING: 69 minus the BIT STRING
    // header (2), the unused-bits octet (1) and the OCTET STRING header (2).
    EXPECT_EQ(c.signaturelength(), 64);
    EXPECT_EQ(toHex(c.getSignaturevalue()), toHex(Bytes(64, 0x5A)));
    Bytes sig(2, 0xEE);
    // The out-parameter form resizes sig to the signature, so its two earlier bytes do not remain.
    c.getSignaturevalue(sig);
    EXPECT_EQ(sig.size(), 64u);
    // serial 00 A1 is written back without loss; everything else is in writer form
    EXPECT_EQ(toHex(c.getEncoded()), toHex(parts.cert()));
    // getIssuerBinary at an offset
    Bytes ib(4, 0x11);
    // Writes from offset 4, growing the vector and leaving the first four bytes untouched.
    c.getIssuerBinary(ib, 4);
    EXPECT_EQ(toHex(Bytes(ib.begin() + 4, ib.end())), toHex(parts.issuer));
    EXPECT_EQ(ib[0], 0x11);
}

TEST(X509Certificate, VersionElement)
{
    // expected 0 marks a version the decoder refuses with its decoding message. An absent element
    // means version 1.
    struct Case {
        const char* what;
        Bytes version;
        int expected; // 0: rejected
    } cases[] = {
        {"explicit v3", fromHex("A0 03 02 01 02"), 3},
        {"explicit v1", fromHex("A0 03 02 01 00"), 1},
        {"absent", {}, 1},
        {"v2 rejected", fromHex("A0 03 02 01 01"), 0},
        {"v4 rejected", fromHex("A0 03 02 01 03"), 0},
        {"long form rejected", fromHex("A0 04 02 02 00 02"), 0},
    };
    // Each case swaps only the version element. Version 2 (value 1), values above 2, and a
    // two-octet INTEGER are refused.
    for (const auto& c : cases) {
        CertParts parts;
        parts.version = c.version;
        if (c.expected == 0) {
            expectFailure<x509exception>(parts.cert(), "Error decoding certificate", c.what);
        } else {
            const TX509Certificate cert(parts.cert());
            EXPECT_EQ(cert.version(), c.expected) << c.what;
        }
    }
}

TEST(X509Certificate, WithoutExtensions)
{
    CertParts parts;
    // An empty afterSpki omits the [3] element. The certificate stays version 3 with no
    // extensions, and without basic constraints CA() is false.
    parts.afterSpki.clear();
    const TX509Certificate c(parts.cert());
    EXPECT_EQ(c.extensions(), nullptr);
    EXPECT_FALSE(c.CA());
    EXPECT_EQ(toHex(c.getEncoded()), toHex(parts.cert()));
}

TEST(X509Certificate, CAFlagFromBasicConstraints)
{
    struct Case {
        const char* what;
        Bytes extensions;
        bool ca;
    } cases[] = {
        {"cA TRUE", tlv(0xA3, tlv(0x30, bcCA)), true},
        {"empty SEQUENCE", tlv(0xA3, tlv(0x30, extension(fromHex("06 03 55 1D 13"), true, fromHex("30 00")))), false},
        {"cA FALSE", tlv(0xA3, tlv(0x30, extension(fromHex("06 03 55 1D 13"), true, fromHex("30 03 01 01 00")))),
         false},
        {"no basic constraints",
         tlv(0xA3, tlv(0x30, extension(fromHex("06 03 55 1D 0F"), true, fromHex("03 02 01 06")))), false},
    };
    // CA() is true only when basic constraints say cA TRUE. An empty SEQUENCE takes the DEFAULT
    // FALSE, and key usage alone gives false.
    for (const auto& c : cases) {
        CertParts parts;
        parts.afterSpki = c.extensions;
        const TX509Certificate cert(parts.cert());
        EXPECT_EQ(cert.CA(), c.ca) << c.what;
    }
    // A malformed basic constraints value surfaces only when CA is asked.
    CertParts bad;
    // An INTEGER stands where cA's BOOLEAN belongs. Construction succeeds, and the exception is
    // raised only when CA() parses the value.
    bad.afterSpki = tlv(0xA3, tlv(0x30, extension(fromHex("06 03 55 1D 13"), true, fromHex("30 03 02 01 00"))));
    const TX509Certificate cert(bad.cert());
    EXPECT_THROW(cert.CA(), extensionexception);
}

TEST(X509Certificate, DecodingFailures)
{
    // Builds the default certificate with one change applied by f.
    const auto mutate = [](auto f) {
        CertParts p;
        f(p);
        return p.cert();
    };
    // Most faults give the decoding message. A missing or malformed outer signatureAlgorithm or
    // signatureValue gives the general message, as the cases below pair them.
    const std::string dec = "Error decoding certificate";
    const std::string gen = "X509 exception";
    struct Case {
        const char* what;
        Bytes der;
        std::string message;
    } cases[] = {
        {"empty", {}, dec},
        {"not a SEQUENCE", fromHex("31 03 30 01 00"), dec},
        {"tbs not a SEQUENCE", tlv(0x30, cat({tlv(0x31, {}), tlv(0x30, oidDstu)})), dec},
        {"invalid date", mutate([](CertParts& p) {
             // Day 30 of month 02 is not a real date, so the time cannot be converted.
             p.validity = tlv(0x30, cat({tlv(0x17, ascii("200230000000Z")), tlv(0x17, ascii("300101000000Z"))}));
         }), dec},
        {"serial not an INTEGER", mutate([](CertParts& p) { p.serial = fromHex("04 01 05"); }), dec},
        {"tbs algorithm not a SEQUENCE", mutate([](CertParts& p) { p.tbsAlg = oidDstu; }), dec},
        {"tbs algorithm without OID", mutate([](CertParts& p) { p.tbsAlg = fromHex("30 02 05 00"); }), dec},
        {"outer algorithm OID unreadable", mutate([](CertParts& p) { p.outerAlg = fromHex("30 02 05 00"); }), dec},
        {"no signature algorithm", tlv(0x30, CertParts{}.tbs()), gen},
        {"signature algorithm not a SEQUENCE",
         mutate([](CertParts& p) { p.outerAlg = fromHex("31 00"); }), gen},
        {"no signature value", tlv(0x30, cat({CertParts{}.tbs(), tlv(0x30, oidDstu)})), gen},
        {"signature value not a BIT STRING", mutate([](CertParts& p) { p.signature = tlv(0x04, Bytes(4, 1)); }), gen},
        {"signature value past the end", mutate([](CertParts& p) { p.signature = fromHex("03 10 00 01"); }), dec},
        {"tbs length past the end", fromHex("30 06 30 82 7F FF 02 01"), dec},
        {"indefinite tbs", fromHex("30 80 30 80 00 00 00 00"), dec},
        {"validity with an OCTET STRING", mutate([](CertParts& p) {
             p.validity = tlv(0x30, cat({tlv(0x17, ascii("200101000000Z")), tlv(0x04, ascii("20500101000000Z"))}));
         }), dec},
        {"unique identifier without its unused-bits octet",
         mutate([](CertParts& p) { p.afterSpki = cat({fromHex("81 00"), p.afterSpki}); }), dec},
        {"UniversalString of a length not a multiple of four", mutate([](CertParts& p) {
             // A UniversalString takes four octets per character, so three octets cannot be
             // decoded.
             p.subject = tlv(0x30, tlv(0x31, tlv(0x30, cat({fromHex("06 03 55 04 03"), fromHex("1C 03 00 00 41")}))));
         }), dec},
    };
    // Every case must fail with x509exception and exactly its message.
    for (const auto& c : cases) expectFailure<x509exception>(c.der, c.message, c.what);
}

// Forms RFC 5280 requires or allows that other writers use: GeneralizedTime from 2050 on (and
// before 1950), unique identifiers, names in BMPString and UniversalString.
TEST(X509Certificate, DecodesEveryFormOtherWritersUse)
{
    // notBefore and notAfter are UTC day values. A notAfter of 0 means the default validity is
    // kept and not checked.
    struct Case {
        const char* what;
        void (*change)(CertParts&);
        double notBefore, notAfter;  // UTC; 0: the default validity
        const char16_t* subjectCN;
        bool extensions;
    } cases[] = {
        {"GeneralizedTime notAfter 2050", [](CertParts& p) {
             p.validity = tlv(0x30, cat({tlv(0x17, ascii("200101000000Z")), tlv(0x18, ascii("20500101000000Z"))}));
         }, utcValue(2020, 1, 1, 0, 0, 0), utcValue(2050, 1, 1, 0, 0, 0), u"Subject", true},
        {"GeneralizedTime to 2099", [](CertParts& p) {
             p.validity = tlv(0x30, cat({tlv(0x17, ascii("250601120000Z")), tlv(0x18, ascii("20991231235959Z"))}));
         }, utcValue(2025, 6, 1, 12, 0, 0), utcValue(2099, 12, 31, 23, 59, 59), u"Subject", true},
        {"GeneralizedTime notBefore 1949", [](CertParts& p) {
             p.validity = tlv(0x30, cat({tlv(0x18, ascii("19490101000000Z")), tlv(0x17, ascii("300101000000Z"))}));
         }, utcValue(1949, 1, 1, 0, 0, 0), utcValue(2030, 1, 1, 0, 0, 0), u"Subject", true},
        {"issuerUniqueID", [](CertParts& p) { p.afterSpki = cat({fromHex("81 02 00 01"), p.afterSpki}); }, 0, 0,
         u"Subject", true},
        {"both unique identifiers", [](CertParts& p) {
             // Issuer's [1] (81) comes before subject's [2] (82), and both precede the extensions,
             // in the order X.509 gives them.
             p.afterSpki = cat({fromHex("81 02 00 01"), fromHex("82 03 04 A0 B0"), p.afterSpki});
         }, 0, 0, u"Subject", true},
        {"subjectUniqueID without extensions", [](CertParts& p) { p.afterSpki = fromHex("82 02 00 01"); }, 0, 0,
         u"Subject", false},
        {"BMPString", [](CertParts& p) { p.subject = tlv(0x30, tlv(0x31, tlv(0x30, cat({fromHex("06 03 55 04 03"),
                                                                                       fromHex("1E 04 04 1A 04 56")})))); },
         0, 0, u"Кі", true},
        {"UniversalString beyond the BMP", [](CertParts& p) {
             // Eight octets are two UTF-32 characters. The second lies beyond the BMP and becomes
             // a surrogate pair in the UTF-16 commonname.
             p.subject = tlv(0x30, tlv(0x31, tlv(0x30, cat({fromHex("06 03 55 04 03"), fromHex("1C 08 00 00 00 41 00 01 F6 00")}))));
         }, 0, 0, u"A\U0001F600", true},
        {"TeletexString", [](CertParts& p) { p.subject = tlv(0x30, tlv(0x31, tlv(0x30, cat({fromHex("06 03 55 04 03"),
                                                                                          fromHex("14 02 54 74")})))); },
         0, 0, u"Tt", true},
        {"VisibleString", [](CertParts& p) { p.subject = tlv(0x30, tlv(0x31, tlv(0x30, cat({fromHex("06 03 55 04 03"),
                                                                                          fromHex("1A 02 56 73")})))); },
         0, 0, u"Vs", true},
        {"IA5String", [](CertParts& p) { p.subject = tlv(0x30, tlv(0x31, tlv(0x30, cat({fromHex("06 03 55 04 03"),
                                                                                      fromHex("16 03 61 2E 62")})))); },
         0, 0, u"a.b", true},
    };
    for (const auto& c : cases) {
        CertParts parts;
        c.change(parts);
        try {
            const TX509Certificate cert(parts.cert());
            EXPECT_EQ(cert.subject().commonname, std::u16string(c.subjectCN)) << c.what;
            EXPECT_EQ(cert.extensions() != nullptr, c.extensions) << c.what;
            // The only extension in the default parts is basic constraints with cA TRUE, so CA()
            // follows whether extensions are present.
            EXPECT_TRUE(cert.CA() == c.extensions) << c.what;
            if (c.notAfter != 0) {
                EXPECT_NEAR(cert.notBeforeUTC(), c.notBefore, 1e-7) << c.what;
                EXPECT_NEAR(cert.notAfterUTC(), c.notAfter, 1e-7) << c.what;
            }
            // Every form here is also valid DER, so the strict check accepts what the decoder
            // accepts.
            EXPECT_TRUE(isDerCertificate(parts.cert())) << c.what;
        } catch (const std::exception& e) {
            // An exception becomes a failure naming the case, and the loop goes on to the others.
            ADD_FAILURE() << c.what << ": " << e.what();
        }
    }
}

// The certificate in DER as RFC 5280 requires, told from BER and other damage that the lenient
// reader would take.
TEST(X509Certificate, DistinguishedEncodingIsRequiredOfCertificateFiles)
{
    const auto mutate = [](auto f) {
        CertParts p;
        f(p);
        return p.cert();
    };
    const Bytes sound = CertParts{}.cert();
    ASSERT_TRUE(isDerCertificate(sound));
    Bytes trailing = sound;
    trailing.push_back(0x00);
    // The outer header is rewritten with a two-octet length whose first octet is zero, a longer
    // form than DER allows.
    const Bytes longOuter = cat({fromHex("30 82 00"), Bytes(1, static_cast<uint8_t>(sound.size() - 2)),
                                 Bytes(sound.begin() + 2, sound.end())});
    struct Case {
        const char* what;
        Bytes der;
        // The value isDerCertificate must return for the case.
        bool der_;
    } cases[] = {
        {"version 1 without the element", mutate([](CertParts& p) { p.version.clear(); p.afterSpki.clear(); }), true},
        {"version 1 written out (encoded DEFAULT)", mutate([](CertParts& p) {
             // Version 1 is the DEFAULT, so writing it out breaks DER even though the decoder
             // takes it.
             p.version = fromHex("A0 03 02 01 00");
             p.afterSpki.clear();
         }), false},
        {"critical FALSE left out",
         mutate([](CertParts& p) { p.afterSpki = tlv(0xA3, tlv(0x30, extension(fromHex("06 03 55 1D 13"), false, fromHex("30 03 01 01 FF")))); }), true},
        {"critical FALSE written out (encoded DEFAULT)",
         mutate([](CertParts& p) { p.afterSpki = tlv(0xA3, tlv(0x30, tlv(0x30, cat({fromHex("06 03 55 1D 13 01 01 00"), tlv(0x04, fromHex("30 03 01 01 FF"))})))); }), false},
        {"critical as 01", mutate([](CertParts& p) { p.afterSpki = tlv(0xA3, tlv(0x30, tlv(0x30, cat({fromHex("06 03 55 1D 13 01 01 01"), tlv(0x04, fromHex("30 03 01 01 FF"))})))); }), false},
        {"serial length in the long form", mutate([](CertParts& p) { p.serial = fromHex("02 81 02 00 A1"); }), false},
        {"serial with a needless zero", mutate([](CertParts& p) { p.serial = fromHex("02 03 00 00 A1"); }), false},
        {"negative serial with a needless FF", mutate([](CertParts& p) { p.serial = fromHex("02 02 FF 80"); }), false},
        {"certificate length with a needless form", longOuter, false},
        {"bytes after the certificate", trailing, false},
        {"indefinite subject", mutate([](CertParts& p) {
             // Swaps the subject's two-octet header for the indefinite form 30 80 and appends the
             // end-of-contents octets 00 00.
             p.subject = cat({fromHex("30 80"), Bytes(p.subject.begin() + 2, p.subject.end()), fromHex("00 00")});
         }), false},
        {"constructed BIT STRING", mutate([](CertParts& p) {
             // 0x23 is the constructed BIT STRING. DER allows only the primitive form, even when
             // the parts add up to the same bits.
             p.signature = tlv(0x23, cat({tlv(0x03, fromHex("00 04 40")), tlv(0x03, cat({{0x00}, Bytes(64, 0x5A)}))}));
         }), false},
        {"BIT STRING with padding bits set", mutate([](CertParts& p) { p.signature = fromHex("03 02 01 01"); }), false},
        {"NULL with content", mutate([](CertParts& p) { p.outerAlg = tlv(0x30, cat({oidDstu, fromHex("05 01 00")})); }), false},
        {"NULL parameters", mutate([](CertParts& p) { p.outerAlg = tlv(0x30, cat({oidDstu, fromHex("05 00")})); }), true},
        {"padded object identifier arc", mutate([](CertParts& p) { p.tbsAlg = tlv(0x30, fromHex("06 03 2A 80 03")); }), false},
        {"UTCTime without seconds", mutate([](CertParts& p) {
             // DER UTCTime must carry seconds and end in Z; this one lacks the seconds.
             p.validity = tlv(0x30, cat({tlv(0x17, ascii("2001010000Z")), tlv(0x17, ascii("300101000000Z"))}));
         }), false},
        {"UTCTime with an offset", mutate([](CertParts& p) {
             p.validity = tlv(0x30, cat({tlv(0x17, ascii("200101000000+0200")), tlv(0x17, ascii("300101000000Z"))}));
         }), false},
        {"GeneralizedTime with a fraction", mutate([](CertParts& p) {
             p.validity = tlv(0x30, cat({tlv(0x17, ascii("200101000000Z")), tlv(0x18, ascii("20500101000000.5Z"))}));
         }), false},
        {"PrintableString with @", mutate([](CertParts& p) {
             p.subject = tlv(0x30, tlv(0x31, tlv(0x30, cat({fromHex("06 03 55 04 03"), tlv(0x13, ascii("a@b"))}))));
         }), false},
        {"UTF8String not UTF-8", mutate([](CertParts& p) {
             p.subject = tlv(0x30, tlv(0x31, tlv(0x30, cat({fromHex("06 03 55 04 03"), fromHex("0C 02 C0 80")}))));
         }), false},
        {"BMPString with a lone surrogate", mutate([](CertParts& p) {
             p.subject = tlv(0x30, tlv(0x31, tlv(0x30, cat({fromHex("06 03 55 04 03"), fromHex("1E 02 D8 00")}))));
         }), false},
        {"SET written as primitive", mutate([](CertParts& p) {
             // 0x11 is SET with the constructed bit cleared, a form no SET may take.
             p.subject = tlv(0x30, tlv(0x11, tlv(0x30, cat({fromHex("06 03 55 04 03"), fromHex("0C 01 41")}))));
         }), false},
        {"two elements only", tlv(0x30, cat({CertParts{}.tbs(), CertParts{}.outerAlg})), false},
        {"unique identifier after the extensions",
         mutate([](CertParts& p) { p.afterSpki = cat({p.afterSpki, fromHex("82 02 00 01")}); }), false},
        {"unique identifiers in the wrong order",
         mutate([](CertParts& p) { p.afterSpki = cat({fromHex("82 02 00 01 81 02 00 01"), p.afterSpki}); }), false},
        {"both unique identifiers", mutate([](CertParts& p) { p.afterSpki = cat({fromHex("81 02 00 01 82 02 00 01"), p.afterSpki}); }), true},
    };
    // The strict check is separate from decoding: several of these cases decode but must still be
    // judged not DER.
    for (const auto& c : cases) EXPECT_EQ(isDerCertificate(c.der), c.der_) << c.what;
}

TEST(X509Certificate, MalformedExtensionsRaiseExtensionException)
{
    // Unlike the malformed basic constraints value earlier, these faults in the extension list
    // make the constructor itself throw extensionexception.
    const Bytes boolFalse = extension(fromHex("06 03 55 1D 13"), false, fromHex("30 03 01 01 FF"));
    Bytes explicitFalse = boolFalse;
    // insert an explicit BOOLEAN FALSE after the identifier
    explicitFalse = tlv(0x30, cat({fromHex("06 03 55 1D 13 01 01 00"), tlv(0x04, fromHex("30 03 01 01 FF"))}));
    struct Case {
        const char* what;
        Bytes afterSpki;
    } cases[] = {
        {"explicit BOOLEAN FALSE", tlv(0xA3, tlv(0x30, explicitFalse))},
        {"value not an OCTET STRING", tlv(0xA3, tlv(0x30, tlv(0x30, cat({fromHex("06 03 55 1D 13"), fromHex("05 00")}))))},
        {"container holds a non-SEQUENCE", tlv(0xA3, tlv(0x30, fromHex("02 01 00")))},
        {"container is not a SEQUENCE", tlv(0xA3, tlv(0x31, bcCA))},
    };
    // Each case replaces the extensions element, and all four must fail at construction with
    // "Extension exception".
    for (const auto& c : cases) {
        CertParts p;
        p.afterSpki = c.afterSpki;
        expectFailure<extensionexception>(p.cert(), "Extension exception", c.what);
    }
}

TEST(X509Certificate, EveryTruncationFailsWithTheUnitsExceptions)
{
    // A hand-made certificate and a fixture. Every proper prefix must be refused with one of the
    // unit's two exception types, never with any other exception.
    const std::vector<Bytes> samples = {CertParts{}.cert(), readFile(dataPath("keys/chain-163/petrenko.cer"))};
    for (const Bytes& full : samples) {
        for (std::size_t n = 0; n < full.size(); ++n) {
            const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
            try {
                TX509Certificate c(cut);
                ADD_FAILURE() << "prefix " << n << " decoded";
            } catch (const x509exception&) {
            } catch (const extensionexception&) {
            } catch (const std::exception& e) {
                ADD_FAILURE() << "prefix " << n << ": " << e.what();
            }
        }
    }
}

TEST(X509Certificate, SingleByteChangesDecodeOrFailWithTheUnitsExceptions)
{
    const Bytes full = readFile(dataPath("keys/chain-163/petrenko.cer"));
    int decoded = 0, refused = 0;
    for (std::size_t i = 0; i < full.size(); ++i) {
        // Four changes per offset: zero, all ones, plus one, and the top bit flipped. full[i] + 1
        // of 0xFF is 0x100, which the cast below wraps to 0.
        for (const auto change : {0x00, 0xFF, full[i] + 1, full[i] ^ 0x80}) {
            Bytes m = full;
            m[i] = static_cast<uint8_t>(change);
            try {
                const TX509Certificate c(m);
                ++decoded;
                // what decodes re-encodes into something the reader takes again
                const TX509Certificate again(c.getEncoded());
                EXPECT_EQ(again.serialHex(), c.serialHex()) << i;
            } catch (const x509exception&) {
                ++refused;
            } catch (const extensionexception&) {
                ++refused;
            } catch (const std::exception& e) {
                ADD_FAILURE() << "offset " << i << ": " << e.what();
            }
        }
    }
    // Changes in names, keys and signature bytes still decode; changes in the structure do not.
    EXPECT_GT(decoded, 0);
    EXPECT_GT(refused, 0);
}

TEST(X509Certificate, SignatureBytesRule)
{
    // For the DSTU identifier the reader unwraps an OCTET STRING after the unused-bits octet, with
    // a short length or the 81 long form. Without one, and for other algorithms, the bytes after
    // the unused-bits octet are taken as they stand. The short forms yield nothing.
    struct Case {
        const char* what;
        Bytes alg;
        Bytes sigValue;
        std::string expected;
    } cases[] = {
        {"DSTU OCTET STRING", tlv(0x30, oidDstu), fromHex("03 05 00 04 02 AA BB"), "aabb"},
        {"DSTU 0x81 OCTET STRING", tlv(0x30, oidDstu), tlv(0x03, cat({{0x00, 0x04, 0x81, 0x80}, Bytes(128, 0x01)})),
         toHex(Bytes(128, 0x01))},
        {"DSTU without OCTET STRING", tlv(0x30, oidDstu), fromHex("03 04 00 30 01 02"), "300102"},
        {"RSA starting with 04", tlv(0x30, cat({oidRsaSha1, fromHex("05 00")})), fromHex("03 04 00 04 02 AA"),
         "0402aa"},
        {"RSA sha256 starting with 04", tlv(0x30, fromHex("06 09 2A 86 48 86 F7 0D 01 01 0B")),
         fromHex("03 03 00 04 01"), "0401"},
        {"empty BIT STRING", tlv(0x30, oidDstu), fromHex("03 00"), ""},
        {"only unused-bits byte", tlv(0x30, oidDstu), fromHex("03 01 00"), ""},
        {"bare OCTET STRING tag", tlv(0x30, oidDstu), fromHex("03 02 00 04"), ""},
    };
    for (const auto& c : cases) {
        CertParts p;
        p.outerAlg = c.alg;
        p.signature = c.sigValue;
        const TX509Certificate cert(p.cert());
        EXPECT_EQ(toHex(cert.getSignaturevalue()), c.expected) << c.what;
        // signaturelength counts bytes and hex doubles them. rawsignaturelength is the whole BIT
        // STRING element, header included.
        EXPECT_EQ(cert.signaturelength() * 2, static_cast<int>(c.expected.size())) << c.what;
        EXPECT_EQ(cert.rawsignaturelength(), static_cast<int>(c.sigValue.size())) << c.what;
    }
}

TEST(X509Certificate, SerialHex)
{
    struct Case {
        Bytes serial;
        std::u16string hex;
    } cases[] = {
        {fromHex("02 02 00 A1"), u"A1"},
        {fromHex("02 01 00"), u"0"},
        {fromHex("02 01 7F"), u"7F"},
        {fromHex("02 03 01 00 0F"), u"1000F"},
        {fromHex("02 14 9E AF A1 CE 5D 27 7D A8 EC 85 A5 59 CF F5 D4 EF FB AA D4 07"),
         u"9EAFA1CE5D277DA8EC85A559CFF5D4EFFBAAD407"},
    };
    // serialHex prints upper-case hex without leading zeros, and zero as 0, as the cases show.
    for (const auto& c : cases) {
        CertParts p;
        p.serial = c.serial;
        EXPECT_EQ(TX509Certificate(p.cert()).serialHex(), c.hex);
    }
}

TEST(X509Certificate, RootCAComparesNamesNotStringTypes)
{
    CertParts p;
    // The issuer uses PrintableString and the subject UTF8String for the same texts. rootCA
    // compares decoded texts, so the string types do not matter, but the case of the letters does.
    p.issuer = tlv(0x30, cat({rdn(fromHex("06 03 55 04 06"), 0x13, "UA"), rdn(fromHex("06 03 55 04 03"), 0x13, "Same")}));
    p.subject = tlv(0x30, cat({rdn(fromHex("06 03 55 04 06"), 0x0C, "UA"), rdn(fromHex("06 03 55 04 03"), 0x0C, "Same")}));
    EXPECT_TRUE(TX509Certificate(p.cert()).rootCA());
    p.subject = simpleName("same");
    EXPECT_FALSE(TX509Certificate(p.cert()).rootCA());
}

TEST(X509Certificate, AlgorithmNames)
{
    // Index 0 and index 1 select the two name tables. Any other index, negative too, gives an
    // empty string, and an unknown OID gets the table's unknown text.
    struct Case {
        Bytes oid;
        std::string uk;
        std::string ru;
    } cases[] = {
        {oidDstu, "ДСТУ 4145 (поліноміальний базис)+ ГОСТ 34.311", "ДСТУ 4145 (полиномиальный базис)+ ГОСТ 34.311"},
        {fromHex("06 0B 2A 86 24 02 01 01 01 01 03 01 02"), "ДСТУ 4145 (ОНБ)+ ГОСТ 34.311", "ДСТУ 4145 (ОНБ)+ ГОСТ 34.311"},
        {fromHex("06 0B 2A 86 24 02 01 01 01 01 03 01 0A"), "ДСТУ 4145 (поліноміальний базис)+ SHA256",
         "ДСТУ 4145 (полиномиальный базис)+ SHA256"},
        {fromHex("06 0A 2A 86 24 02 01 01 01 01 03 07"), "Р 34.10 -2001 + ГОСТ 34.311", "Р 34.10 -2001 + ГОСТ 34.311"},
        {oidRsaSha1, "RSA + SHA1", "RSA + SHA1"},
        {fromHex("06 09 2A 86 48 86 F7 0D 01 01 0B"), "RSA + SHA256", "RSA + SHA256"},
        {fromHex("06 07 2A 86 48 CE 38 04 03"), "DSA + SHA1", "DSA + SHA1"},
        {fromHex("06 07 2A 86 48 CE 3D 04 02"), "ECDSA + recommended hash-function", "ECDSA + recommended hash-function"},
        {fromHex("06 08 2A 86 48 CE 3D 04 03 03"), "ECDSA + SHA384", "ECDSA + SHA384"},
        {fromHex("06 03 2A 03 04"), "невідомий алгоритм", "неизвестный алгоритм"},
    };
    for (const auto& c : cases) {
        CertParts p;
        p.tbsAlg = tlv(0x30, c.oid);
        const TX509Certificate cert(p.cert());
        EXPECT_EQ(u8(cert.getAlgorithmName(0)), c.uk) << toHex(c.oid);
        EXPECT_EQ(u8(cert.getAlgorithmName(1)), c.ru) << toHex(c.oid);
        EXPECT_EQ(cert.getAlgorithmName(2), u"");
        EXPECT_EQ(cert.getAlgorithmName(-1), u"");
    }
}

TEST(X509Certificate, DeepCopies)
{
    const Bytes der = readFile(dataPath("keys/chain-163/ca.cer"));
    // The original is freed before the copies are used, so any storage shared with it would show
    // up in these checks.
    auto original = std::make_unique<TX509Certificate>(der);
    const TX509Certificate copy(*original);
    // A tbsCertificate built from the certificate keeps its own tbs fields, the CA flag included.
    const TX509tbsCertificate tbsCopy(*original);
    original.reset();
    EXPECT_EQ(toHex(copy.getEncoded()), toHex(der));
    EXPECT_EQ(copy.serialHex(), u"7A4FF9ADF116374E5E996FD582711642");
    ASSERT_NE(copy.extensions(), nullptr);
    EXPECT_TRUE(copy.CA());
    EXPECT_EQ(toHex(copy.tbs()), toHex(tbsCopy.getEncoded()));
    EXPECT_TRUE(tbsCopy.CA());

    TX509Certificate assigned(CertParts{}.cert());
    // Assignment over a different certificate takes on the source's bytes entirely.
    assigned = copy;
    EXPECT_EQ(toHex(assigned.getEncoded()), toHex(der));
}

TEST(X509Certificate, TbsCertificateAlone)
{
    CertParts p;
    const Bytes tbs = p.tbs();
    // TX509tbsCertificate reads a tbsCertificate alone at an offset. Its errors carry "X509
    // decoding error", not the certificate's message.
    const TX509tbsCertificate t(tbs, 0);
    EXPECT_EQ(t.serialHex(), u"A1");
    EXPECT_EQ(toHex(t.getEncoded()), toHex(tbs));
    p.version = fromHex("A0 03 02 01 01");
    try {
        TX509tbsCertificate bad(p.tbs(), 0);
        ADD_FAILURE() << "decoded";
    } catch (const x509exception& e) {
        EXPECT_EQ(std::string(e.what()), "X509 decoding error");
    }
    // Empty input is refused rather than read as an empty structure.
    EXPECT_THROW(TX509tbsCertificate(Bytes{}, 0), x509exception);
}

TEST(X509Certificate, CreateFromPartsChecks)
{
    TDistinguishedName issuer, subject;
    issuer.commonname = u"CA";
    subject.commonname = u"User";
    // Validity values are local time, converted from UTC, since the constructor without a time
    // base reads them that way.
    const Tvalidity ok{zebtime::utcToLocal(utcValue(2024, 1, 1, 0, 0, 0)), zebtime::utcToLocal(utcValue(2026, 1, 1, 0, 0, 0))};
    const Tvalidity equal{ok.notBefore, ok.notBefore};
    const Tvalidity reversed{ok.notAfter, ok.notBefore};
    const Bytes spki = CertParts{}.spki;
    TX509Extensions ext(tlv(0x30, bcCA), 0);
    struct Case {
        const char* what;
        Tvalidity validity;
        bool withExt;
        int version;
    } bad[] = {
        {"version 2", ok, true, 2},
        {"version 0", ok, false, 0},
        {"version 1 with extensions", ok, true, 1},
        {"version 3 without extensions", ok, false, 3},
        {"notBefore equals notAfter", equal, true, 3},
        {"notBefore after notAfter", reversed, true, 3},
        {"notBefore not a number", {std::numeric_limits<double>::quiet_NaN(), ok.notAfter}, true, 3},
    };
    // Each row breaks one rule the constructor enforces: version 1 or 3 only, extensions present
    // exactly for version 3, notBefore strictly before notAfter, and numeric times. All of them
    // fail with the general message.
    for (const auto& c : bad) {
        try {
            TX509Certificate cert(TBigInt(5), u"1.2.804.2.1.1.1.1.3.1.1", issuer, c.validity, subject, spki,
                                  c.withExt ? &ext : nullptr, c.version);
            ADD_FAILURE() << c.what;
        } catch (const x509exception& e) {
            EXPECT_EQ(std::string(e.what()), "X509 exception") << c.what;
        }
    }

    TX509Certificate v3(TBigInt(0xA1), u"1.2.804.2.1.1.1.1.3.1.1", issuer, ok, subject, spki, &ext, 3);
    // A certificate made from parts has no raw tbs until it is signed, though CA() and serialHex
    // already work from the model.
    EXPECT_TRUE(v3.tbs().empty());
    EXPECT_TRUE(v3.CA());
    EXPECT_EQ(v3.serialHex(), u"A1");
    // The model writes a tbsCertificate that the reader takes back field for field.
    const Bytes tbs = v3.getEncodedTbs();
    // The written tbsCertificate must decode with the same version, serial, names, times, key info
    // and CA flag.
    const TX509tbsCertificate back(tbs, 0);
    EXPECT_EQ(back.version(), 3);
    EXPECT_EQ(back.serialHex(), u"A1");
    EXPECT_TRUE(equalDN(back.issuer(), issuer));
    EXPECT_TRUE(equalDN(back.subject(), subject));
    EXPECT_NEAR(back.notBefore(), ok.notBefore, 1e-7);
    EXPECT_NEAR(back.notAfter(), ok.notAfter, 1e-7);
    EXPECT_EQ(toHex(back.getPublicKeyInfo()), toHex(spki));
    EXPECT_TRUE(back.CA());
    // Unsigned: no whole certificate to write yet.
    EXPECT_THROW(v3.getEncoded(), x509exception);

    const TX509Certificate v1(TBigInt(7), u"1.2.804.2.1.1.1.1.3.1.1", issuer, ok, subject, spki, nullptr, 1);
    const TX509tbsCertificate back1(v1.getEncodedTbs(), 0);
    EXPECT_EQ(back1.version(), 1); // written with an explicit [0] holding 0
    EXPECT_EQ(back1.extensions(), nullptr);

    // An empty container gives no [3] element: the result stays readable.
    TX509Extensions none;
    const TX509Certificate empty(TBigInt(7), u"1.2.804.2.1.1.1.1.3.1.1", issuer, ok, subject, spki, &none, 3);
    const TX509tbsCertificate back3(empty.getEncodedTbs(), 0);
    EXPECT_EQ(back3.version(), 3);
    EXPECT_EQ(back3.extensions(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Robustness over a public certificate bundle (Debian's ca-certificates, when installed)

Bytes base64Decode(const std::string& text)
{
    // Characters outside the base64 alphabet, such as line breaks and the = padding, are skipped.
    Bytes out;
    uint32_t acc = 0;
    int bits = 0;
    for (char ch : text) {
        int v;
        if (ch >= 'A' && ch <= 'Z') v = ch - 'A';
        else if (ch >= 'a' && ch <= 'z') v = ch - 'a' + 26;
        else if (ch >= '0' && ch <= '9') v = ch - '0' + 52;
        else if (ch == '+') v = 62;
        else if (ch == '/') v = 63;
        else continue;
        // Each character adds six bits to acc. Once eight or more are held, the top eight leave as
        // a byte and bits drops by eight. Four characters give 24 bits, which is three bytes, and
        // fewer than eight leftover bits are dropped.
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>(acc >> bits));
        }
    }
    return out;
}

std::vector<Bytes> pemCertificates(const std::string& pem)
{
    std::vector<Bytes> out;
    const std::string begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
    std::size_t at = 0;
    // Each begin marker is paired with the next end marker, and the text between them goes to
    // base64Decode. A begin without an end stops the scan.
    while ((at = pem.find(begin, at)) != std::string::npos) {
        const std::size_t stop = pem.find(end, at);
        if (stop == std::string::npos) break;
        out.push_back(base64Decode(pem.substr(at + begin.size(), stop - at - begin.size())));
        at = stop + end.size();
    }
    return out;
}

// One DER element read at the start of in: tag, content and total size (header included). Read here,
// independently of the library's reader, to judge a certificate's form from its own bytes.
struct BundleTlv {
    uint8_t tag = 0;
    std::span<const uint8_t> content;
    std::size_t total = 0;
};

std::optional<BundleTlv> readBundleTlv(std::span<const uint8_t> in)
{
    // Needs at least the tag and the first length octet.
    if (in.size() < 2) return std::nullopt;
    std::size_t header = 2, length = in[1];
    // In the long form the low seven bits count the length octets, from one to four; 0 is the
    // indefinite form and is refused. For 30 82 01 00 the header is 4 octets, the length 256, and
    // the total 260.
    if (length & 0x80) {
        const std::size_t n = length & 0x7F;
        if (n == 0 || n > 4 || in.size() < 2 + n) return std::nullopt;
        length = 0;
        for (std::size_t i = 0; i < n; ++i) length = length << 8 | in[2 + i];
        header += n;
    }
    // The content must lie within in. header never exceeds in.size() after the checks above, so
    // the subtraction cannot wrap.
    if (in.size() - header < length) return std::nullopt;
    return BundleTlv{in[0], in.subspan(header, length), header + length};
}

// The elements of a constructed content, in order; nullopt when one of them does not read.
std::optional<std::vector<BundleTlv>> bundleElements(std::span<const uint8_t> content)
{
    std::vector<BundleTlv> out;
    // Each element read advances content by its total. One unreadable element fails the whole
    // list.
    while (!content.empty()) {
        const auto e = readBundleTlv(content);
        if (!e) return std::nullopt;
        out.push_back(*e);
        content = content.subspan(e->total);
    }
    return out;
}

// Forms of a certificate that matter to its decoding, found by walking its tbsCertificate.
const char* const kFormGeneralizedTime = "GeneralizedTime in the validity";
const char* const kFormNameStringType = "a name value that is neither UTF8String nor a one-byte string type";
const char* const kFormUniqueId = "issuerUniqueID or subjectUniqueID";

// True when a Name has an attribute (the first of its RDN, the one the reader takes) whose value is
// not UTF8String, NumericString, PrintableString, TeletexString, IA5String or VisibleString.
bool nameHasOtherStringType(const BundleTlv& name)
{
    // An unreadable Name counts as having none of the forms, which leaves the decoder to decide.
    const auto rdns = bundleElements(name.content);
    if (!rdns) return false;
    for (const BundleTlv& rdn : *rdns) {
        const auto atvs = bundleElements(rdn.content);
        if (!atvs || atvs->empty()) continue;
        // The first AttributeTypeAndValue of each RDN, whose second element is the value with the
        // tag under test.
        const auto parts = bundleElements(atvs->front().content);
        if (!parts || parts->size() < 2) continue;
        const uint8_t tag = (*parts)[1].tag;
        // The accepted tags are 0C UTF8String, 12 NumericString, 13 PrintableString, 14
        // TeletexString, 16 IA5String and 1A VisibleString.
        if (tag != 0x0C && tag != 0x12 && tag != 0x13 && tag != 0x14 && tag != 0x16 && tag != 0x1A) return true;
    }
    return false;
}

// The forms above that a certificate has; nullopt when its tbsCertificate cannot be walked.
std::optional<std::set<std::string>> certificateForms(const Bytes& der)
{
    const auto cert = readBundleTlv(der);
    if (!cert) return std::nullopt;
    const auto outer = bundleElements(cert->content);
    if (!outer || outer->empty()) return std::nullopt;
    auto tbs = bundleElements(outer->front().content);
    if (!tbs) return std::nullopt;
    std::vector<BundleTlv>& e = *tbs;
    // A leading [0] version shifts every later index by one.
    const std::size_t first = !e.empty() && e[0].tag == 0xA0 ? 1 : 0;  // version
    // serialNumber, signature, issuer, validity, subject, subjectPublicKeyInfo
    if (e.size() < first + 6) return std::nullopt;
    std::set<std::string> forms;
    // From first: serial, signature, issuer at first+2, validity at first+3, subject at first+4,
    // key info at first+5.
    const auto times = bundleElements(e[first + 3].content);
    if (!times) return std::nullopt;
    for (const BundleTlv& t : *times)
        if (t.tag == 0x18) forms.insert(kFormGeneralizedTime);
    if (nameHasOtherStringType(e[first + 2]) || nameHasOtherStringType(e[first + 4]))
        forms.insert(kFormNameStringType);
    // Elements after the key info are unique identifiers (81, 82) or extensions (A3); only the
    // first two kinds count here.
    for (std::size_t i = first + 6; i < e.size(); ++i)
        if (e[i].tag == 0x81 || e[i].tag == 0x82) forms.insert(kFormUniqueId);
    return forms;
}

// The forms the decoder refuses, with the message it refuses them with. Every other certificate of
// the bundle must decode. When decoding widens to take a form, its row goes: from then on those
// certificates count among the ones that must decode.
struct KnownRefusal {
    const char* form;
    const char* message;
};
// GeneralizedTime validities, names in BMP/Universal/Teletex/Visible/IA5 strings and unique
// identifiers all decode now, so no form of a well-formed certificate is refused: every certificate
// of the bundle must decode.
const std::vector<KnownRefusal> kKnownRefusals = {};

// The first row of the table that names one of the forms, or nullptr.
const KnownRefusal* knownRefusal(const std::set<std::string>& forms)
{
    // With the table empty, nothing matches and nullptr comes back, so every bundle certificate
    // lands in the must-decode count.
    for (const KnownRefusal& row : kKnownRefusals)
        if (forms.count(row.form)) return &row;
    return nullptr;
}

TEST(X509Certificate, PublicBundleDecodesOrFailsCleanly)
{
    const std::filesystem::path root = "/usr/share/ca-certificates";
    // Skipped where the directory does not exist, so the test depends on the host.
    if (!std::filesystem::exists(root)) GTEST_SKIP() << "ca-certificates not installed";
    int total = 0, decoded = 0, reencoded = 0, mustRefuse = 0;
    // Counts refusals by message and reason for the summary printed at the end.
    std::map<std::string, int> refusals;
    // A refusal must be one the table names, with the table's message.
    const auto refused = [&](const std::filesystem::path& file, const std::string& message,
                             const KnownRefusal* expected) {
        ++refusals[message + " / " + (expected ? expected->form : "no known reason")];
        if (expected == nullptr) ADD_FAILURE() << file << ": refused (" << message << ") without a known reason";
        else EXPECT_EQ(message, expected->message) << file << ": " << expected->form;
    };
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        // Only .crt files are read, and each may hold several PEM blocks.
        if (!e.is_regular_file() || e.path().extension() != ".crt") continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        for (const Bytes& der : pemCertificates(ss.str())) {
            ++total;
            const auto forms = certificateForms(der);
            // A certificate the walker cannot read is a failure of its own and is not decoded.
            if (!forms) {
                ADD_FAILURE() << e.path() << ": the bundle holds a certificate this test cannot walk";
                continue;
            }
            const KnownRefusal* expected = knownRefusal(*forms);
            // mustRefuse counts certificates whose form the table names; they must fail with the
            // table's message.
            if (expected) ++mustRefuse;
            try {
                TX509Certificate c(der);
                ++decoded;
                if (expected)
                    ADD_FAILURE() << e.path() << ": decoded although the table of refusals names its form \""
                                  << expected->form << "\" (drop that row)";
                EXPECT_FALSE(c.tbs().empty());
                EXPECT_GT(c.signaturelength(), 0) << e.path();
                // The original bytes are not expected back: the writer encodes from the model, with
                // AlgorithmIdentifiers without parameters (the RSA ones here carry NULL), an explicit
                // version, names in the writer's string types and attribute order, and UTCTime, so
                // only a certificate already in that form comes back byte for byte (counted below).
                // The writer's own output is in that form: it must read back and come out unchanged.
                try {
                    // The writer's own output must read back and encode to identical bytes, a
                    // fixed point even when it differs from the file.
                    const Bytes encoded = c.getEncoded();
                    const TX509Certificate again(encoded);
                    EXPECT_EQ(again.serialHex(), c.serialHex()) << e.path();
                    EXPECT_EQ(toHex(again.getEncoded()), toHex(encoded)) << e.path();
                    if (encoded == der) ++reencoded;
                } catch (const std::exception& ex) {
                    ADD_FAILURE() << e.path() << ": re-encoding unreadable: " << ex.what();
                }
            } catch (const x509exception& ex) {
                refused(e.path(), ex.what(), expected);
            } catch (const extensionexception& ex) {
                refused(e.path(), ex.what(), expected);
            } catch (const std::exception& ex) {
                ADD_FAILURE() << e.path() << ": unexpected exception " << ex.what();
            }
        }
    }
    std::cout << "ca-certificates: " << total << " certificates, " << decoded << " decoded, " << reencoded
              << " re-encoded byte for byte\n";
    for (const auto& [why, n] : refusals) std::cout << "  refused: " << n << " x " << why << "\n";
    EXPECT_GT(total, 0);
    // Every certificate decodes unless the table names its form.
    EXPECT_EQ(decoded, total - mustRefuse);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Verification and signing

namespace {

TX509Certificate fixture(const std::string& folder, const std::string& file)
{
    return TX509Certificate(readFile(dataPath("keys/" + folder + "/" + file)));
}

// verify returns 0 when the signature checks, 1 when it does not match the key, and -2 for an
// algorithm it does not handle, as the cases show.
struct ChainCase {
    const char* folder;
    int owner;        // owner.verify(intermediate)
    int intermediate; // intermediate.verify(root)
    int root;         // root.verify(root)
};

TEST(X509CertificateVerify, FixtureChains)
{
    const ChainCase cases[] = {
        {"chain-163", 0, 0, 0},
        {"chain-257-explicit-ok", 0, 0, 0},
        {"chain-mixed", 0, 0, 0},
        {"pfx-input", 0, 0, 0},
        {"chain-257-explicit", -2, -2, -2},  // signed under an identifier outside the table
        {"faults/bad-owner-signature", 1, 0, 0},
        {"faults/bad-root-signature", 0, 0, 1},
        {"faults/testsbox-signature", 0, 0, 0},
        {"faults/expired-owner", 0, 0, 0},
        {"faults/expired-root", 0, 0, 0},
        {"faults/owner-is-ca", 0, 0, 0},
        {"faults/owner-no-keyusage", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const auto owner = fixture(c.folder, "petrenko.cer");
        const auto ca = fixture(c.folder, "ca.cer");
        const auto root = fixture(c.folder, "root.cer");
        EXPECT_EQ(owner.verify(ca), c.owner);
        EXPECT_EQ(ca.verify(root), c.intermediate);
        EXPECT_EQ(root.verify(root), c.root);
        // When the owner verifies under its issuer, the same signature must fail under the owner's
        // own key and the root's: the result depends on the key passed in.
        if (c.owner == 0) {
            // the issuer's key decides: neither the owner's own key nor the root's verifies it
            EXPECT_EQ(owner.verify(owner), 1);
            EXPECT_EQ(owner.verify(root), 1);
        }
    }
}

TEST(X509CertificateVerify, TestSboxSignatureNeedsTheSecondAttempt)
{
    const auto owner = fixture("faults/testsbox-signature", "petrenko.cer");
    const auto ca = fixture("faults/testsbox-signature", "ca.cer");
    // A plain DSTU check over the tbsCertificate fails ...
    Tdstu4145Signature plain(ca);
    // A signing object built from the issuer certificate, fed the raw tbsCertificate once, reports
    // nonzero for this fixture's signature.
    plain.update(owner.tbs(), owner.tbs().size());
    EXPECT_NE(plain.verify(owner.getSignaturevalue()), 0);
    // ... and the certificate still verifies.
    EXPECT_EQ(owner.verify(ca), 0);
    // The same signature over a changed tbsCertificate fails both attempts.
    Bytes der = readFile(dataPath("keys/faults/testsbox-signature/petrenko.cer"));
    // 30 82 LL LL | 30 82 LL LL | A0 03 02 01 02 | 02 LL serial...
    ASSERT_EQ(der[13], 0x02);
    // Outer header 4, tbs header 4 and version 5 put the serial tag at 13, its length at 14 and
    // its content from 15, so 16 is the serial's second content octet.
    der[16] ^= 0x01;
    EXPECT_NE(TX509Certificate(der).serialHex(), owner.serialHex());
    EXPECT_EQ(TX509Certificate(der).verify(ca), 1);
}

TEST(X509CertificateVerify, OuterAlgorithmMustEqualTheSignedOne)
{
    // The certificate's signatureAlgorithm relabelled to the other DSTU 4145 rows: the signature no
    // longer names what was signed, so it does not verify, not even through the second attempt.
    // Parameters added as NULL are another encoding of the identifier and a mismatch as well.
    for (const char* folder : {"chain-163", "faults/testsbox-signature"}) {
        SCOPED_TRACE(folder);
        const Bytes der = readFile(dataPath(std::string("keys/") + folder + "/petrenko.cer"));
        const auto ca = fixture(folder, "ca.cer");
        ASSERT_EQ(TX509Certificate(der).verify(ca), 0);
        // 30 82 LL LL | tbsCertificate 30 82 LL LL ... | 30 0D 06 0B <1.2.804.2.1.1.1.1.3.1.1> | 03 ...
        const std::size_t tbsEnd = 8 + (std::size_t{der[6]} << 8 | der[7]);
        // The outer and tbs headers take 4 octets each, with the tbs length at der[6..7], so the
        // tbs ends at 8 plus that length, where this algorithm SEQUENCE must begin.
        const Bytes dstuAlg = fromHex("30 0D 06 0B 2A 86 24 02 01 01 01 01 03 01 01");
        ASSERT_TRUE(std::equal(dstuAlg.begin(), dstuAlg.end(), der.begin() + static_cast<std::ptrdiff_t>(tbsEnd)));
        for (const uint8_t lastArc : {0x09, 0x0A, 0x0B, 0x0C}) {
            Bytes relabelled = der;
            // Only the last arc of the OID changes, giving neighbouring identifiers.
            relabelled[tbsEnd + dstuAlg.size() - 1] = lastArc;
            const TX509Certificate cert(relabelled);
            ASSERT_NE(cert.signaturealgorithm(), TX509Certificate(der).signaturealgorithm());
            EXPECT_EQ(cert.verify(ca), 1) << int{lastArc};
        }
        // Drops the 30 0D header to keep only the OID and appends NULL. The body is then rebuilt
        // from the tbs (from offset 4, past the outer header), the new algorithm and the rest,
        // under a fresh outer header.
        Bytes withNull(dstuAlg.begin() + 2, dstuAlg.end());
        withNull.insert(withNull.end(), {0x05, 0x00});
        const Bytes tbs(der.begin() + 4, der.begin() + static_cast<std::ptrdiff_t>(tbsEnd));
        const Bytes rest(der.begin() + static_cast<std::ptrdiff_t>(tbsEnd + dstuAlg.size()), der.end());
        Bytes body = tbs;
        const Bytes nullAlg = tlv(0x30, withNull);
        body.insert(body.end(), nullAlg.begin(), nullAlg.end());
        body.insert(body.end(), rest.begin(), rest.end());
        EXPECT_EQ(TX509Certificate(tlv(0x30, body)).verify(ca), 1);
    }
}

TEST(X509CertificateVerify, ExpiredFixturesAreNotValid)
{
    EXPECT_FALSE(fixture("faults/expired-owner", "petrenko.cer").isValid());
    EXPECT_FALSE(fixture("faults/expired-root", "root.cer").isValid());
    // Holds while the clock is before the bound; after it, the expectation is met regardless.
    EXPECT_TRUE(fixture("faults/expired-owner", "root.cer").isValid() ||
                zebtime::nowUtc() > utcValue(2045, 12, 31, 0, 0, 0));
}

TEST(X509CertificateVerify, UnsupportedAlgorithms)
{
    const auto root = fixture("chain-163", "root.cer");
    // Unsupported signature identifiers give -2, even under a root with a readable DSTU key.
    for (const Bytes& oid : {fromHex("06 0B 2A 86 24 02 01 01 01 01 03 01 02"),  // DSTU 4145 normal basis
                             fromHex("06 03 2A 03 04"),
                             fromHex("06 0D 2A 86 24 02 01 01 01 01 03 01 01 01 01")}) {
        CertParts p;
        p.outerAlg = tlv(0x30, oid);
        EXPECT_EQ(TX509Certificate(p.cert()).verify(root), -2) << toHex(oid);
    }
}

TEST(X509CertificateVerify, UnreadableIssuerKeyRaises)
{
    CertParts p; // DSTU algorithm, but the public key is no DSTU key
    const TX509Certificate self(p.cert());
    // A DSTU algorithm over key bits of two bytes: reading the issuer key throws zebexception
    // instead of returning a code.
    EXPECT_THROW(self.verify(self), zebexception);
}

Bytes encryptedOwnerKey(const std::string& folder, const std::u16string& password)
{
    const auto jsonBytes = readFile(dataPath("keys/" + folder + "/expected.json"));
    const std::string json(jsonBytes.begin(), jsonBytes.end());
    // The folder's expected.json must carry pkcs8_plain_hex; its quoted value is the plain key in
    // hex.
    const std::size_t at = json.find("\"pkcs8_plain_hex\"");
    const std::size_t open = json.find('"', json.find(':', at) + 1);
    const Bytes plain = fromHex(json.substr(open + 1, json.find('"', open + 1) - open - 1));
    // A fixed salt and fixed parameters make the encrypted key the same on every run, so only the
    // password decides whether it opens.
    Pbkdfua kdf(2, Bytes(32, 0x11), 32);
    Tpkcs8encryption enc(kdf);
    Bytes out;
    int len = 0;
    EXPECT_EQ(enc.encrypt(password, plain, out, len), 0);
    // The output is cut to the length encrypt reports.
    out.resize(static_cast<std::size_t>(len));
    return out;
}

TEST(X509CertificateVerify, SignThenVerifyRoundTrip)
{
    for (const char* folder : {"chain-163", "chain-mixed", "chain-257-explicit-ok"}) {
        SCOPED_TRACE(folder);
        const std::u16string password = u"p";
        // The owner's private key signs a self-issued certificate carrying the owner's public key,
        // so it verifies under itself and under the owner certificate.
        const Bytes key = encryptedOwnerKey(folder, password);
        const auto owner = fixture(folder, "petrenko.cer");
        TDistinguishedName name;
        name.country = u"UA";
        name.commonname = u16("Самопідписаний");
        TX509Extensions ext(tlv(0x30, bcCA), 0);
        const Tvalidity validity{zebtime::utcToLocal(utcValue(2024, 1, 1, 0, 0, 0)),
                                 zebtime::utcToLocal(utcValue(2034, 1, 1, 0, 0, 0))};
        TX509Certificate cert(TBigInt(0x1234), u"1.2.804.2.1.1.1.1.3.1.1", name, validity, name,
                              owner.getPublicKeyInfo(), &ext, 3);
        ASSERT_EQ(cert.sign(password, key), 0);
        EXPECT_EQ(cert.signaturealgorithm(), u"1.2.804.2.1.1.1.1.3.1.1");
        // After signing, tbs() holds exactly the bytes that were signed, which are the model's
        // encoding.
        EXPECT_EQ(toHex(cert.tbs()), toHex(cert.getEncodedTbs()));
        // DSTU form: BIT STRING { 00, OCTET STRING { signature } }
        const Bytes& sv = cert.rawSignatureValue();
        // sv[1] is a one-octet length here, so the unused-bits octet sits at 2 and the OCTET
        // STRING tag at 3.
        ASSERT_GE(sv.size(), 5u);
        EXPECT_EQ(sv[0], 0x03);
        EXPECT_EQ(sv[2], 0x00);
        EXPECT_EQ(sv[3], 0x04);
        EXPECT_EQ(cert.verify(cert), 0);
        EXPECT_TRUE(cert.rootCA());

        // Written out and read back, it still verifies; the owner certificate's key is the signer's.
        const TX509Certificate back(cert.getEncoded());
        EXPECT_EQ(back.verify(back), 0);
        EXPECT_EQ(back.verify(owner), 0);
        // The root holds another key, so the result is 1.
        EXPECT_EQ(back.verify(fixture(folder, "root.cer")), 1);

        // A wrong password opens no key: signing is refused and nothing is written.
        TX509Certificate other(TBigInt(1), u"1.2.804.2.1.1.1.1.3.1.1", name, validity, name, owner.getPublicKeyInfo(),
                               &ext, 3);
        // -1 for a key the password does not open. tbs and the signature stay empty, so getEncoded
        // still throws.
        EXPECT_EQ(other.sign(u"wrong", key), -1);
        EXPECT_TRUE(other.tbs().empty());
        EXPECT_TRUE(other.rawSignatureValue().empty());
        EXPECT_THROW(other.getEncoded(), x509exception);
    }
}

TEST(X509CertificateVerify, SignRejectsUnknownAlgorithms)
{
    TDistinguishedName name;
    name.commonname = u"x";
    const Tvalidity validity{40000, 40001};
    TX509Certificate cert(TBigInt(1), u"1.2.804.2.1.1.1.1.3.1.2", name, validity, name, CertParts{}.spki, nullptr, 1);
    // -2 for an identifier sign does not handle, decided before the key is used. With the DSTU
    // identifier the same key bytes give -1.
    EXPECT_EQ(cert.sign(u"p", Bytes{0x30, 0x00}), -2);
    EXPECT_TRUE(cert.tbs().empty()); // nothing changed on failure
    TX509Certificate dstu(TBigInt(1), u"1.2.804.2.1.1.1.1.3.1.1", name, validity, name, CertParts{}.spki, nullptr, 1);
    EXPECT_EQ(dstu.sign(u"p", Bytes{0x30, 0x00}), -1); // no signing object from that key
}

} // namespace

namespace {

Bytes encryptPlainKey(const Bytes& plain, const std::u16string& password)
{
    // Same scheme as encryptedOwnerKey, but for key bytes read straight from a file.
    Pbkdfua kdf(2, Bytes(32, 0x22), 32);
    Tpkcs8encryption enc(kdf);
    Bytes out;
    int len = 0;
    EXPECT_EQ(enc.encrypt(password, plain, out, len), 0);
    out.resize(static_cast<std::size_t>(len));
    return out;
}

// Certificates made by OpenSSL (scripts/make-test-certs.sh): leaf.cer issued by ca.cer; ca2.cer has
// the same name and key type but another key.
TEST(X509CertificateVerify, OtherAlgorithmsFromAnotherImplementation)
{
    struct Case {
        const char* dir;
        const char16_t* algorithm;
    } cases[] = {
        {"rsa2048-sha1", u"1.2.840.113549.1.1.5"},     {"rsa2048-sha256", u"1.2.840.113549.1.1.11"},
        {"rsa2048-sha512", u"1.2.840.113549.1.1.13"},  {"ecdsa-p256", u"1.2.840.10045.4.3.2"},
        {"ecdsa-p384", u"1.2.840.10045.4.3.3"},        {"ecdsa-secp256k1", u"1.2.840.10045.4.3.2"},
        {"ecdsa-sect163r2", u"1.2.840.10045.4.1"},     {"ecdsa-sect283k1", u"1.2.840.10045.4.3.2"},
        {"dsa1024-sha1", u"1.2.840.10040.4.3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir);
        const std::string base = std::string("x509/openssl/") + c.dir + "/";
        const TX509Certificate ca(readFile(dataPath(base + "ca.cer")));
        const TX509Certificate ca2(readFile(dataPath(base + "ca2.cer")));
        const TX509Certificate leaf(readFile(dataPath(base + "leaf.cer")));
        // Each directory holds ca, ca2 and leaf; the leaf carries serial B1.
        EXPECT_EQ(leaf.signaturealgorithm(), c.algorithm);
        EXPECT_EQ(leaf.serialHex(), u"B1");
        EXPECT_TRUE(ca.rootCA());
        EXPECT_TRUE(ca.CA());
        EXPECT_FALSE(leaf.CA());
        EXPECT_EQ(leaf.verify(ca), 0);
        EXPECT_EQ(ca.verify(ca), 0);
        EXPECT_EQ(ca2.verify(ca2), 0);
        // ca2 has ca's name but another key, so these results of 1 show that verify follows the
        // key, not the name.
        EXPECT_EQ(leaf.verify(ca2), 1);
        EXPECT_EQ(ca.verify(ca2), 1);

        // Signing a certificate built from parts with the leaf's key; the leaf's certificate verifies it.
        const std::u16string password = u"pw";
        const Bytes key = encryptPlainKey(readFile(dataPath(base + "leaf.p8")), password);
        TX509Extensions ext(tlv(0x30, bcCA), 0);
        // Built with the leaf's subject, validity and key, and signed with the leaf's private key,
        // so the leaf verifies it and ca does not.
        TX509Certificate made(TBigInt(77), c.algorithm, leaf.subject(), leaf.validity(), leaf.subject(),
                              leaf.getPublicKeyInfo(), &ext, 3);
        ASSERT_EQ(made.sign(password, key), 0);
        EXPECT_EQ(made.signaturealgorithm(), c.algorithm);
        EXPECT_EQ(made.verify(leaf), 0);
        EXPECT_EQ(made.verify(ca), 1);
        const TX509Certificate back(made.getEncoded());
        EXPECT_EQ(back.verify(back), 0);
        // signature bytes are stored as they are, without an OCTET STRING around them: they end the BIT STRING
        const Bytes& raw = made.rawSignatureValue();
        const auto sig = made.getSignaturevalue();
        ASSERT_GT(sig.size(), 8u);
        // Here the signature is not wrapped in an OCTET STRING: getSignaturevalue returns the
        // bytes that end the BIT STRING, right after the unused-bits octet 00.
        EXPECT_EQ(toHex(Bytes(raw.end() - static_cast<std::ptrdiff_t>(sig.size()), raw.end())), toHex(sig));
        EXPECT_EQ(raw[raw.size() - sig.size() - 1], 0x00); // unused-bits byte right before them
    }
}

} // namespace
