/*
 * Checks how certificate files are read: finding the exact outer DER element of a certificate,
 * strict PEM decoding, pulling certificates out of signed-data bundles (including ones with
 * indefinite BER lengths), choosing forms by file kind, telling certificates from damaged or other
 * content, listing and ordering candidate files in a folder, the read size cap and the wording of
 * read errors. Most tests build a table of cases from fixture files and loop over it, tagging each
 * expectation with the case's text so that a failure names its case. Tests that touch the disk
 * make their own temporary folder and remove it at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "app/core/certchain.h"
#include "app/core/certfiles.h"
#include "app/core/zebfiles.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;
using zebtest::readFile;

namespace {

// Fixture readers: DER certificates of one test chain and the same material saved in other file
// forms; bytesOf turns literal text into the byte vector the parsers take.
std::vector<uint8_t> der(const char* name) { return readFile(zebtest::dataPath(std::string("keys/chain-163/") + name)); }
std::vector<uint8_t> form(const char* name) { return readFile(zebtest::dataPath(std::string("certforms/") + name)); }
std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

using zebtest::base64Lines;

// The body is pasted between the lines as is, so it must end with its own newline; an empty body
// puts the END line straight after BEGIN.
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
    // The outer length must be in the two-byte long form, so byte 3 is its low byte and raising it
    // lengthens the outer SEQUENCE by exactly one, matched by the zero byte appended after the
    // signature.
    ASSERT_EQ(strayInside[1], 0x82);
    ++strayInside[3];
    strayInside.push_back(0);
    struct Case { const char* what; std::vector<uint8_t> bytes; size_t length; };
    // Only the outer element counts: trailing bytes after it are ignored (the newline case still
    // gives cer.size()), while a short, overlong or oversized element gives 0. The last case is a
    // SEQUENCE holding two empty elements, which the test expects to be refused, since a
    // certificate has three.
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
    // Same base64 with every line break turned into CRLF, to show that decoding accepts both line
    // endings.
    for (char ch : body) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    std::string badChar = body;
    badChar[10] = '*';
    std::string lateData = body;
    // Inserted before the final newline, so the extra quartet follows the block's last padded
    // quartet.
    lateData.insert(lateData.size() - 1, "=AAAA");  // data after the padding
    struct Case { const char* what; std::string text; int rc; size_t blocks; };
    // rc 0 with zero blocks means text without any block is not an error, while any fault inside a
    // CERTIFICATE block fails the whole call. Blocks with another label are skipped without
    // decoding, so their garbage body does no harm.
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
        // After a failure the contents of blocks are not checked.
        if (c.rc != 0) continue;
        ASSERT_EQ(blocks.size(), c.blocks) << c.what;
        for (const auto& b : blocks) EXPECT_EQ(b, cer) << c.what;
    }
    // "QQ==" is the one byte 'A'
    TCertificateElements one;
    // The label is matched literally, so any name works as long as BEGIN and END agree with the
    // argument.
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
    // A large bundle keeps the file's order, so the last certificate read is the root.
    ASSERT_EQ(certs.size(), 501u);
    EXPECT_EQ(certs.back(), der("root.cer"));

    const auto bundle = form("ca.p7b");
    auto trailing = bundle;
    trailing.push_back('\n');
    // the certificate set holding something that is not a certificate element
    auto notACertificate = bundle;
    const auto ca = der("ca.cer");
    // Finds the start of the CA certificate inside the bundle; overwriting its SEQUENCE tag with
    // the SET tag leaves the bundle's lengths intact, so only the entry's type is wrong.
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
        // A failed call must leave the output empty, with no certificates from before the fault.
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
    // Kind certificate takes DER or PEM certificates (a PEM chain gives each block in order) but
    // refuses bundles; kind bundle refuses a lone certificate; any takes bundles too. A PEM block
    // whose decoded bytes run past the certificate is cut to its outer element, as a DER file is.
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
        {"PEM block holding more than the certificate: its own element, as from a DER file",
         bytesOf(pem("CERTIFICATE", base64Lines(cerNewline))), K::certificate, true, {der("ca.cer")}},
        {"empty file", {}, K::any, false, {}},
        {"any: DER bundle", form("ca.p7b"), K::any, true, {der("ca.cer")}},
        {"any: PEM bundle", pemBundle, K::any, true, {der("root.cer")}},
    };
    for (const auto& c : cases) {
        TCertificateElements out;
        EXPECT_EQ(certificatesInFile(c.bytes, c.kind, out), c.ok) << c.what;
        // On failure the output is compared with an empty list, so nothing partial may be left in
        // it.
        EXPECT_EQ(out, c.certs) << c.what;
    }
}

TEST(CertFiles, CandidatesAreListedWithoutRegardToCase)
{
    struct Case { const char* a; const char* b; bool less; };
    // Names compare with case folded; when they differ only in case, the byte order decides, so
    // upper case comes first. Folding to upper case puts '_' after the letters. Cyrillic letters,
    // the Ukrainian ones among them, fold too, so "в" comes before "Г" although its bytes are
    // greater.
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
    // Each file holds one zero byte; listing looks only at names, not contents.
    for (const char* n : {"b.cer", "CA.cer", "a.p7b", "Z.pem", "y.p7c", "x.CER", "w.P7B", "v.txt", "c.crt"})
        zebtest::writeFile(dir / n, std::vector<uint8_t>{0});
    std::vector<std::string> names;
    for (const auto& p : certificateCandidates(dir)) names.push_back(p.filename().string());
    // The expected list leaves out x.CER and w.P7B as well as v.txt, so only the lower-case
    // extensions seen here are picked up, and the rest come back in the case-folded order tested
    // above.
    EXPECT_EQ(names, (std::vector<std::string>{"a.p7b", "b.cer", "c.crt", "CA.cer", "y.p7c", "Z.pem"}));
    fs::remove_all(dir);
}

TEST(CertFiles, ReadingStopsAtTheSizeLimit)
{
    const fs::path dir = zebtest::makeTempDir("zebcap");
    const auto cer = der("ca.cer");
    zebtest::writeFile(dir / "at-limit.cer", cer);
    // resize_file pads with zero bytes, so the certificate stays at the start and the file is
    // exactly at the cap; the next file is one byte over it.
    fs::resize_file(dir / "at-limit.cer", maxCertificateFileSize);
    zebtest::writeFile(dir / "over-limit.cer", cer);
    fs::resize_file(dir / "over-limit.cer", maxCertificateFileSize + 1);

    const auto atLimit = readCertificateFile(dir / "at-limit.cer");
    ASSERT_TRUE(atLimit.has_value());
    EXPECT_EQ(atLimit->size(), maxCertificateFileSize);
    EXPECT_TRUE(std::equal(cer.begin(), cer.end(), atLimit->begin()));
    // A file over the cap gives no value instead of a cut-off prefix, while a file that cannot be
    // opened throws.
    EXPECT_FALSE(readCertificateFile(dir / "over-limit.cer").has_value());
    EXPECT_THROW(readCertificateFile(dir / "missing.cer"), zebfileexception);
    fs::remove_all(dir);
}

namespace {

// Joins the parts in order into one byte vector.
std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A signed-data bundle of these certificates with every constructed layer in the indefinite form,
// as NSS-based programs export one (BER); the certificates themselves stay DER.
std::vector<uint8_t> indefiniteBundle(const TCertificateElements& certs, bool crls = false)
{
    const std::vector<uint8_t> signedDataOid = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
    const std::vector<uint8_t> dataOid = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
    const std::vector<uint8_t> eoc = {0x00, 0x00};
    // The certificates sit between an indefinite opening and its end-of-contents pair, so an empty
    // list still gives a well-formed empty layer.
    std::vector<uint8_t> set = {0xA0, 0x80};
    for (const auto& c : certs) set.insert(set.end(), c.begin(), c.end());
    set.insert(set.end(), eoc.begin(), eoc.end());
    // With crls set, an empty indefinite layer of revocation lists comes after the certificates,
    // for the reader to step over.
    return cat({{0x30, 0x80}, signedDataOid, {0xA0, 0x80, 0x30, 0x80, 0x02, 0x01, 0x01, 0x31, 0x00, 0x30, 0x80}, dataOid,
                eoc, set, crls ? std::vector<uint8_t>{0xA1, 0x80, 0x00, 0x00} : std::vector<uint8_t>{},
                {0x31, 0x80, 0x00, 0x00}, eoc, eoc, eoc});
}

} // namespace

TEST(CertFiles, BundlesInIndefiniteLengthsAreRead)
{
    const TCertificateElements two = {der("ca.cer"), der("root.cer")};
    auto berCertificate = der("ca.cer");  // the certificate's own length made indefinite: BER inside
    // Uses the two-byte length form asserted in the first test: byte 1 becomes the indefinite
    // marker, the two length bytes are removed and an end-of-contents pair closes the element.
    berCertificate[1] = 0x80;
    berCertificate.erase(berCertificate.begin() + 2, berCertificate.begin() + 4);
    berCertificate.insert(berCertificate.end(), {0x00, 0x00});
    auto unterminated = indefiniteBundle(two);
    // Drops the final end-of-contents pair, so the outermost layer is never closed.
    unterminated.resize(unterminated.size() - 2);
    const auto pemBer = bytesOf(pem("PKCS7", base64Lines(indefiniteBundle(two))));
    using K = TCertificateFileKind;
    struct Case { const char* what; std::vector<uint8_t> bytes; K kind; bool ok; TCertificateElements certs; };
    // Indefinite lengths are accepted in the bundle's layers, through PEM as well, and an empty
    // certificate set succeeds with no certificates; a certificate that is itself in BER makes the
    // file fail instead of being passed on.
    const Case cases[] = {
        {"indefinite layers", indefiniteBundle(two), K::bundle, true, two},
        {"indefinite, with an empty list of revocation lists", indefiniteBundle(two, true), K::any, true, two},
        {"indefinite, PEM", pemBer, K::bundle, true, two},
        {"indefinite, no certificates", indefiniteBundle({}), K::bundle, true, {}},
        {"an end-of-contents missing", unterminated, K::bundle, false, {}},
        {"a certificate inside in BER", indefiniteBundle({berCertificate}), K::bundle, false, {}},
    };
    for (const auto& c : cases) {
        TCertificateElements out;
        EXPECT_EQ(certificatesInFile(c.bytes, c.kind, out), c.ok) << c.what;
        EXPECT_EQ(out, c.certs) << c.what;
    }
}

// Files in one of the forms whose certificates are not DER are damaged, not something else; their
// certificates do not reach the chain search.
TEST(CertFiles, CertificatesNotInDerMakeTheFileDamaged)
{
    // Reads crafted certificates from the x509 corpus fixtures; the ok- and bad- names are taken
    // as the test's expectations.
    const auto corpus = [](const char* name) {
        return readFile(zebtest::dataPath(std::string("x509/corpus/") + name));
    };
    using C = TCertificateFileContent;
    struct Case { const char* what; std::vector<uint8_t> bytes; C content; size_t count; };
    // A certificate file with a non-DER certificate is damaged whether it comes as DER, as PEM or
    // inside a bundle; input in no certificate form is other. Damaged content yields no
    // certificates at all, not even the good one sharing its bundle.
    const Case cases[] = {
        {"DER certificate", der("ca.cer"), C::certificates, 1},
        {"GeneralizedTime to 2099", corpus("ok-leaf-2099.cer"), C::certificates, 1},
        {"non-minimal length", corpus("bad-long-length.cer"), C::damaged, 0},
        {"encoded DEFAULT", corpus("bad-default-critical.cer"), C::damaged, 0},
        {"indefinite Name", corpus("bad-indefinite.cer"), C::damaged, 0},
        {"constructed BIT STRING", corpus("bad-constructed-bits.cer"), C::damaged, 0},
        {"as PEM", bytesOf(pem("CERTIFICATE", base64Lines(corpus("bad-integer.cer")))), C::damaged, 0},
        {"in a bundle", indefiniteBundle({der("ca.cer"), corpus("bad-boolean.cer")}), C::damaged, 0},
        {"text", bytesOf("hello\n"), C::other, 0},
        {"a key container", der("key-6.dat"), C::other, 0},
    };
    for (const auto& c : cases) {
        TCertificateElements out;
        EXPECT_EQ(certificateFileContent(c.bytes, TCertificateFileKind::any, out), c.content) << c.what;
        EXPECT_EQ(out.size(), c.count) << c.what;
        TCertificateElements viaChain;
        // certificatesInFile must succeed only where the content is classed as certificates.
        EXPECT_EQ(certificatesInFile(c.bytes, TCertificateFileKind::any, viaChain), c.content == C::certificates) << c.what;
    }
}

TEST(CertFiles, UnreadableFilesAreNamedWithTheReason)
{
    const fs::path dir = zebtest::makeTempDir("zebunread");
    fs::create_directory(dir / "folder.cer");
    // A folder with a certificate extension must not be read as a file.
    try {
        readCertificateFile(dir / "folder.cer");
        ADD_FAILURE() << "a folder was read";
    } catch (const zebexception& e) {
        // The message joins a fixed lead, the full path and a reason naming the kinds of
        // non-regular files.
        EXPECT_EQ(std::string(e.what()), "Неможливо прочитати файл " + (dir / "folder.cer").string() +
                                             ": це не звичайний файл (папка, канал або пристрій)");
    }
    EXPECT_EQ(fileErrorReason(EACCES), u"немає дозволу на читання");
    EXPECT_EQ(fileErrorReason(EIO), u"помилка читання з носія");
    // An error code without its own text falls back to a generic text carrying the number (12 is
    // ENOMEM on Linux).
    EXPECT_EQ(fileErrorReason(ENOMEM), u"системна помилка 12");
    fs::remove_all(dir);
}
