#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/core/certchain.h"
#include "app/core/certfiles.h"
#include "app/core/zebfiles.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;
using zebtest::readFile;

namespace {

std::vector<uint8_t> der(const char* name) { return readFile(zebtest::dataPath(std::string("keys/chain-163/") + name)); }
std::vector<uint8_t> form(const char* name) { return readFile(zebtest::dataPath(std::string("certforms/") + name)); }
std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// Base64 of bytes, 64 characters a line, as PEM writers lay it out.
std::string base64Lines(const std::vector<uint8_t>& b)
{
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s, line;
    for (size_t i = 0; i < b.size(); i += 3) {
        const uint32_t v = (uint32_t{b[i]} << 16) | (i + 1 < b.size() ? uint32_t{b[i + 1]} << 8 : 0) |
                           (i + 2 < b.size() ? b[i + 2] : 0);
        line += a[v >> 18];
        line += a[(v >> 12) & 63];
        line += i + 1 < b.size() ? a[(v >> 6) & 63] : '=';
        line += i + 2 < b.size() ? a[v & 63] : '=';
        if (line.size() == 64) {
            s += line + "\n";
            line.clear();
        }
    }
    return s + (line.empty() ? "" : line + "\n");
}

std::string pem(const std::string& label, const std::string& body)
{
    return "-----BEGIN " + label + "-----\n" + body + "-----END " + label + "-----\n";
}

} // namespace

TEST(CertFiles, CertificateElementIsExactlyTheOuterSequence)
{
    const auto cer = der("ca.cer");
    auto withNewline = cer;
    withNewline.push_back('\n');
    // outer length one longer, with a stray byte inside the SEQUENCE after the signature
    auto strayInside = cer;
    ASSERT_EQ(strayInside[1], 0x82);
    ++strayInside[3];
    strayInside.push_back(0);
    struct Case { const char* what; std::vector<uint8_t> bytes; size_t length; };
    const Case cases[] = {
        {"plain", cer, cer.size()},
        {"trailing newline", withNewline, cer.size()},
        {"one byte short", std::vector<uint8_t>(cer.begin(), cer.end() - 1), 0},
        {"stray byte inside", strayInside, 0},
        {"huge length", {0x30, 0x84, 0x7F, 0xFF, 0xFF, 0xFF, 0x30, 0x00}, 0},
        {"empty", {}, 0},
        {"two elements only", {0x30, 0x04, 0x30, 0x00, 0x30, 0x00}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(certificateElementLength(c.bytes), c.length) << c.what;
}

TEST(CertFiles, PemBlocksAreDecodedStrictly)
{
    const auto cer = der("root.cer");
    const std::string body = base64Lines(cer);
    std::string crlf;
    for (char ch : body) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    std::string badChar = body;
    badChar[10] = '*';
    std::string lateData = body;
    lateData.insert(lateData.size() - 1, "=AAAA");  // data after the padding
    struct Case { const char* what; std::string text; int rc; size_t blocks; };
    const Case cases[] = {
        {"one block", pem("CERTIFICATE", body), 0, 1},
        {"CRLF lines, indented text around", "subject=root\r\n  " + pem("CERTIFICATE", crlf) + "bye", 0, 1},
        {"two blocks", pem("CERTIFICATE", body) + pem("CERTIFICATE", body), 0, 2},
        {"foreign block skipped unread", pem("PRIVATE KEY", "not *base64* at all\n") + pem("CERTIFICATE", body), 0, 1},
        {"no block at all", "just text\n", 0, 0},
        {"a character outside the alphabet", pem("CERTIFICATE", badChar), -1, 0},
        {"a header line", pem("CERTIFICATE", "Proc-Type: 4,ENCRYPTED\n" + body), -1, 0},
        {"no END line", "-----BEGIN CERTIFICATE-----\n" + body, -1, 0},
        {"END of another label", "-----BEGIN CERTIFICATE-----\n" + body + "-----END PKCS7-----\n", -1, 0},
        {"not a multiple of four", pem("CERTIFICATE", "QUJD\nQQ\n"), -1, 0},
        {"padding inside", pem("CERTIFICATE", "QQ==QUJD\n"), -1, 0},
        {"data after padding", pem("CERTIFICATE", lateData), -1, 0},
        {"unused bits not zero", pem("CERTIFICATE", "QR==\n"), -1, 0},
        {"empty block", pem("CERTIFICATE", ""), -1, 0},
    };
    for (const auto& c : cases) {
        TCertificateElements blocks;
        EXPECT_EQ(decodePemBlocks(bytesOf(c.text), "CERTIFICATE", blocks), c.rc) << c.what;
        if (c.rc != 0) continue;
        ASSERT_EQ(blocks.size(), c.blocks) << c.what;
        for (const auto& b : blocks) EXPECT_EQ(b, cer) << c.what;
    }
    // "QQ==" is the one byte 'A'
    TCertificateElements one;
    ASSERT_EQ(decodePemBlocks(bytesOf(pem("X", "QQ==\n")), "X", one), 0);
    EXPECT_EQ(one, TCertificateElements{{'A'}});
}

TEST(CertFiles, SignedDataBundlesGiveTheirCertificatesInOrder)
{
    TCertificateElements certs;
    ASSERT_EQ(signedDataCertificates(form("ca.p7b"), certs), 0);
    EXPECT_EQ(certs, TCertificateElements{der("ca.cer")});

    certs.clear();
    ASSERT_EQ(signedDataCertificates(form("crls.p7b"), certs), 0);  // revocation lists stepped over
    EXPECT_EQ(certs, TCertificateElements{der("ca.cer")});

    certs.clear();
    ASSERT_EQ(signedDataCertificates(form("authorities.p7b"), certs), 0);
    ASSERT_EQ(certs.size(), 501u);
    EXPECT_EQ(certs.back(), der("root.cer"));

    const auto bundle = form("ca.p7b");
    auto trailing = bundle;
    trailing.push_back('\n');
    // the certificate set holding something that is not a certificate element
    auto notACertificate = bundle;
    const auto ca = der("ca.cer");
    const auto at = std::search(notACertificate.begin(), notACertificate.end(), ca.begin(), ca.begin() + 4);
    ASSERT_NE(at, notACertificate.end());
    *at = 0x31;
    struct Case { const char* what; std::vector<uint8_t> bytes; int rc; };
    const Case cases[] = {
        {"trailing newline", trailing, 0},
        {"truncated", std::vector<uint8_t>(bundle.begin(), bundle.end() - 3), -1},
        {"a certificate, not a bundle", der("ca.cer"), -1},
        {"set entry not a certificate", notACertificate, -1},
        {"empty", {}, -1},
    };
    for (const auto& c : cases) {
        TCertificateElements out;
        EXPECT_EQ(signedDataCertificates(c.bytes, out), c.rc) << c.what;
        if (c.rc != 0) { EXPECT_TRUE(out.empty()) << c.what; }
    }
}

TEST(CertFiles, EachKindAcceptsItsForms)
{
    const TCertificateElements chain = {der("petrenko.cer"), der("ca.cer"), der("root.cer")};
    const auto pemBundle = form("root-pem.p7b");
    auto cerNewline = der("ca.cer");
    cerNewline.push_back('\n');
    using K = TCertificateFileKind;
    struct Case { const char* what; std::vector<uint8_t> bytes; K kind; bool ok; TCertificateElements certs; };
    const Case cases[] = {
        {"DER certificate", der("ca.cer"), K::certificate, true, {der("ca.cer")}},
        {"DER certificate and a newline", cerNewline, K::certificate, true, {der("ca.cer")}},
        {"PEM certificate", form("petrenko.pem"), K::certificate, true, {der("petrenko.cer")}},
        {"PEM chain", form("chain.crt"), K::certificate, true, chain},
        {"DER bundle", form("ca.p7b"), K::bundle, true, {der("ca.cer")}},
        {"PEM bundle", pemBundle, K::bundle, true, {der("root.cer")}},
        {"a bundle is not a certificate file", form("ca.p7b"), K::certificate, false, {}},
        {"a PEM bundle is not a certificate file", pemBundle, K::certificate, false, {}},
        {"a certificate is not a bundle", der("ca.cer"), K::bundle, false, {}},
        {"text without blocks", bytesOf("hello\n"), K::certificate, false, {}},
        {"PEM block holding more than the certificate",
         bytesOf(pem("CERTIFICATE", base64Lines(cerNewline))), K::certificate, false, {}},
        {"empty file", {}, K::any, false, {}},
        {"any: DER bundle", form("ca.p7b"), K::any, true, {der("ca.cer")}},
        {"any: PEM bundle", pemBundle, K::any, true, {der("root.cer")}},
    };
    for (const auto& c : cases) {
        TCertificateElements out;
        EXPECT_EQ(certificatesInFile(c.bytes, c.kind, out), c.ok) << c.what;
        EXPECT_EQ(out, c.certs) << c.what;
    }
}

TEST(CertFiles, CandidatesAreListedWithoutRegardToCase)
{
    struct Case { const char* a; const char* b; bool less; };
    const Case cases[] = {
        {"b.cer", "CA.cer", true},          // byte-wise "CA" would come first
        {"CA.cer", "b.cer", false},
        {"ca.cer", "CA.cer", false},        // differing only in case: byte-wise
        {"CA.cer", "ca.cer", true},
        {"a_b.cer", "ab.cer", false},       // '_' after the letters, as upper case compares
        {"ab.cer", "abc.cer", true},
        {"в.cer", "Г.cer", true},           // Cyrillic letters fold too
        {"і.cer", "Ї.cer", true},
        {"ґ.cer", "Ґа.cer", true},
    };
    // the names are UTF-8 (fs::u8path, which said so, is deprecated in C++20)
    const auto utf8Path = [](const char* s) { return fs::path(std::u8string(reinterpret_cast<const char8_t*>(s))); };
    for (const auto& c : cases)
        EXPECT_EQ(candidateNameLess(utf8Path(c.a), utf8Path(c.b)), c.less) << c.a << " < " << c.b;

    const fs::path dir = zebtest::makeTempDir("zebcand");
    for (const char* n : {"b.cer", "CA.cer", "a.p7b", "Z.pem", "y.p7c", "x.CER", "w.P7B", "v.txt", "c.crt"})
        zebtest::writeFile(dir / n, std::vector<uint8_t>{0});
    std::vector<std::string> names;
    for (const auto& p : certificateCandidates(dir)) names.push_back(p.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"a.p7b", "b.cer", "c.crt", "CA.cer", "y.p7c", "Z.pem"}));
    fs::remove_all(dir);
}

TEST(CertFiles, ReadingStopsAtTheSizeLimit)
{
    const fs::path dir = zebtest::makeTempDir("zebcap");
    const auto cer = der("ca.cer");
    zebtest::writeFile(dir / "at-limit.cer", cer);
    fs::resize_file(dir / "at-limit.cer", maxCertificateFileSize);
    zebtest::writeFile(dir / "over-limit.cer", cer);
    fs::resize_file(dir / "over-limit.cer", maxCertificateFileSize + 1);

    const auto atLimit = readCertificateFile(dir / "at-limit.cer");
    ASSERT_TRUE(atLimit.has_value());
    EXPECT_EQ(atLimit->size(), maxCertificateFileSize);
    EXPECT_TRUE(std::equal(cer.begin(), cer.end(), atLimit->begin()));
    EXPECT_FALSE(readCertificateFile(dir / "over-limit.cer").has_value());
    EXPECT_THROW(readCertificateFile(dir / "missing.cer"), zebfileexception);
    fs::remove_all(dir);
}
