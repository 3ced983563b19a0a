/*
 * Tests the certificate-showing command by running showFiles on fixture files and on files the
 * tests make, then checking its exit code, standard output and standard error. show gathers both
 * streams and the code, and answers every password request with the fixture password. body drops
 * the first output line so that outputs of different files holding the same certificate can be
 * compared as strings. Some tests build temporary folders holding sparse oversized files, a folder
 * named like a certificate and a hand-assembled PKCS#7 bundle, and remove those folders at the
 * end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/appsupport.h"
#include "app/cli/zebcli.h"
#include "app/cli/zebshow.h"

namespace fs = std::filesystem;

namespace {

// One run's result; code stays -1 until showFiles' return value is stored in it.
struct TShown {
    int code = -1;
    std::string out, err;
};

TShown show(const std::vector<fs::path>& files)
{
    // showFiles takes the paths as strings, so each path is converted first.
    std::vector<std::string> names;
    for (const auto& f : files) names.push_back(f.string());
    std::ostringstream out, err;
    TShown r;
    // The password callback writes kFixturePassword into the given buffer and returns true, so key
    // files can be shown without a terminal prompt.
    r.code = showFiles(names, out, err, [](TSecurePassword& pw) {
        pw = TSecurePassword(kFixturePassword);
        return true;
    });
    r.out = out.str();
    r.err = err.str();
    return r;
}

// What show prints for one file, without its "Файл:" line.
std::string body(const fs::path& file)
{
    const std::string out = show({file}).out;
    // If the output has no newline, find returns npos, npos + 1 wraps to 0 and the whole output is
    // returned.
    return out.substr(out.find('\n') + 1);
}

// A file of the chain-163 key fixture, whose certificates are also the reference outputs below.
fs::path chainFile(const char* name) { return zebtest::dataPath(std::string("keys/chain-163/") + name); }
// A file of the certforms fixture, which holds the same certificates in other encodings and
// bundles.
fs::path form(const char* name) { return zebtest::dataPath(std::string("certforms/") + name); }

} // namespace

TEST(Show, PemFilesAndBundlesDescribeEachCertificateInTurn)
{
    // Each certificate of the chain shown on its own gives the reference text that the other forms
    // must reproduce exactly.
    const std::string owner = body(chainFile("petrenko.cer")), ca = body(chainFile("ca.cer")),
                      root = body(chainFile("root.cer"));
    // Guards against an empty reference, which would let the equalities below pass without showing
    // anything.
    ASSERT_NE(owner.find("Серійний номер: "), std::string::npos);

    // A single certificate in PEM shows exactly as the DER file does, with no numbering header.
    EXPECT_EQ(body(form("petrenko.pem")), owner);
    // A PEM file with three certificates puts a "Сертифікат i з 3" header before each body, in
    // file order: owner, CA, root.
    EXPECT_EQ(body(form("chain.crt")),
              "Сертифікат 1 з 3\n" + owner + "\nСертифікат 2 з 3\n" + ca + "\nСертифікат 3 з 3\n" + root);
    // Bundles that hold one certificate show it with no header, just like the DER file; crls.p7b
    // must show only the CA certificate.
    EXPECT_EQ(body(form("ca.p7b")), ca);
    EXPECT_EQ(body(form("crls.p7b")), ca);
    EXPECT_EQ(body(form("root-pem.p7b")), root);

    // A bundle of 501 certificates is shown in full with exit code ok, and its last entry is the
    // root certificate.
    const TShown many = show({form("authorities.p7b")});
    EXPECT_EQ(many.code, zebexit::ok) << many.err;
    EXPECT_NE(many.out.find("Сертифікат 501 з 501\n" + root), std::string::npos);
}

TEST(Show, UndecodableCertificateInABundleIsReportedAndTheRestShown)
{
    // a bundle of the intermediate (whose version element is changed to the refused version 2)
    // and the root
    const fs::path dir = zebtest::makeTempDir("zebshow");
    // The CA certificate's DER bytes, edited below so that this one certificate fails to decode.
    auto ca = zebtest::readFile(chainFile("ca.cer"));
    const std::vector<uint8_t> version3 = {0xA0, 0x03, 0x02, 0x01, 0x02};
    // Only the first occurrence of the pattern is changed; the ASSERT stops the test if the
    // pattern is absent.
    auto at = std::search(ca.begin(), ca.end(), version3.begin(), version3.end());
    ASSERT_NE(at, ca.end());
    // Index 4 is the last byte of the five-byte pattern, so its value goes from 0x02 to 0x01.
    at[4] = 0x01;
    const auto rootDer = zebtest::readFile(chainFile("root.cer"));
    // signed data with the two certificates, assembled by hand (all lengths in the 0x82 form)
    std::vector<uint8_t> certs = ca;
    certs.insert(certs.end(), rootDer.begin(), rootDer.end());
    // Makes one element: the tag, 0x82, then the content length in two big-endian bytes; for 300
    // bytes of content that is 0x01, 0x2C. Only the low 16 bits of the size are kept, so the
    // content must stay under 65536 bytes.
    auto wrap = [](uint8_t tag, const std::vector<uint8_t>& content) {
        std::vector<uint8_t> e(4 + content.size());
        e[0] = tag;
        e[1] = 0x82;
        e[2] = static_cast<uint8_t>(content.size() >> 8);
        e[3] = static_cast<uint8_t>(content.size());
        std::copy(content.begin(), content.end(), e.begin() + 4);
        return e;
    };
    // Fixed leading bytes of the signed data; the certificate set is appended after them.
    std::vector<uint8_t> sd = {0x02, 0x01, 0x01, 0x31, 0x00, 0x30, 0x0B, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
    const auto certSet = wrap(0xA0, certs);
    sd.insert(sd.end(), certSet.begin(), certSet.end());
    sd.insert(sd.end(), {0x31, 0x00});
    std::vector<uint8_t> info = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
    // The signed data is wrapped twice and appended after the identifier in info, and the whole is
    // wrapped once more into the file.
    const auto explicitSd = wrap(0xA0, wrap(0x30, sd));
    info.insert(info.end(), explicitSd.begin(), explicitSd.end());
    zebtest::writeFile(dir / "two.p7b", wrap(0x30, info));

    const TShown r = show({dir / "two.p7b"});
    // One undecodable certificate makes the exit code certificateError even though the other
    // certificate is still shown.
    EXPECT_EQ(r.code, zebexit::certificateError);
    // The error names the file and the failing certificate's place in the bundle, here 1 of 2.
    EXPECT_NE(r.err.find("Помилка декодування сертифіката " + (dir / "two.p7b").string() + " (сертифікат 1 з 2)"),
              std::string::npos)
        << r.err;
    // The root is still shown, numbered by its place in the bundle.
    EXPECT_NE(r.out.find("Сертифікат 2 з 2\n" + body(chainFile("root.cer"))), std::string::npos) << r.out;
    fs::remove_all(dir);
}

TEST(Show, MatchingCertificateIsFoundInAPemChain)
{
    // A key folder built from the chain-163 fixture; its dir member holds the files.
    TKeyFolder folder("chain-163");
    // The separate certificate files are removed, so the key's certificate can only be found
    // inside the two bundles.
    for (const char* f : {"petrenko.cer", "ca.cer", "root.cer"}) fs::remove(folder.dir / f);
    fs::copy_file(form("root-pem.p7b"), folder.dir / "a-root.p7b");
    fs::copy_file(form("chain.crt"), folder.dir / "b-chain.crt");
    // Showing the key file makes showFiles look for the certificate that matches the key among the
    // folder's files.
    const TShown r = show({folder.dir / "key-6.dat"});
    EXPECT_EQ(r.code, zebexit::ok) << r.err;
    // The match is reported by file name alone: the PEM chain, which holds the owner certificate,
    // while a-root.p7b holds only the root.
    EXPECT_NE(r.out.find("Відповідний сертифікат: b-chain.crt\n"), std::string::npos) << r.out;
}

// What each file is: a certificate (with its fingerprints), a damaged certificate file, a key file,
// or none of these; each refusal names the file, in Ukrainian.
TEST(Show, SaysWhatEachFileIs)
{
    // Each file made here fails or passes in its own way; the folder is removed after all cases.
    const fs::path dir = zebtest::makeTempDir("zebshowkinds");
    zebtest::writeFile(dir / "notes.p7b", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'});
    zebtest::writeFile(dir / "garbage.cer", std::vector<uint8_t>{0x30, 0x03, 0x02, 0x01, 0x05});
    fs::create_directory(dir / "folder.cer");
    // sparse: larger than a certificate file may be, without writing 4 MiB
    { std::ofstream(dir / "huge.p7b") << ""; }
    fs::resize_file(dir / "huge.p7b", (std::size_t{4} << 20) + 1);
    { std::ofstream(dir / "huge.dat") << ""; }
    fs::resize_file(dir / "huge.dat", (std::size_t{4} << 20) + 1);
    // a key container followed by zeros, past the 1 MiB of a key file
    fs::copy_file(chainFile("key-6.dat"), dir / "big.dat");
    // The key container stays at the start, and the file is extended with zeros to 1 MiB + 1
    // (1048577) bytes.
    fs::resize_file(dir / "big.dat", (std::size_t{1} << 20) + 1);
    const fs::path corpus = zebtest::dataPath("x509/corpus");
    // One file with its expected exit code and a piece of text that must appear in each stream.
    struct Case {
        const char* what;
        fs::path file;
        int code;
        std::string out;  // expected in standard output
        std::string err;  // expected in standard error
    } cases[] = {
        {"a certificate valid to 2099", corpus / "ok-leaf-2099.cer", zebexit::ok,
         "Відбиток SHA-256: ", ""},
        {"an unknown algorithm named by its identifier", corpus / "ok-unknown-oid.cer", zebexit::ok,
         "Алгоритм підпису: невідомий алгоритм (1.3.6.1.4.1.99999.1.2)\nАлгоритм відкритого ключа: невідомий алгоритм "
         "(1.3.6.1.4.1.99999.1.2)", ""},
        {"Ed25519 named", corpus / "ok-ed25519.cer", zebexit::ok, "Алгоритм підпису: Ed25519 (1.3.101.112)", ""},
        {"a BMPString name", corpus / "ok-bmp.cer", zebexit::ok, "Власник:   CN= Сертифікат BMP  C= UA  O= Сертифікат BMP", ""},
        {"damaged DER", corpus / "bad-long-length.cer", zebexit::certificateError, "",
         "Помилка декодування сертифіката " + (corpus / "bad-long-length.cer").string()},
        {"text in a bundle's name", dir / "notes.p7b", zebexit::certificateError, "",
         "Файл не є сертифікатом, набором сертифікатів (PKCS#7) чи файлом ключа (key-6.dat, PKCS#12): " +
             (dir / "notes.p7b").string()},
        {"a SEQUENCE that is nothing known", dir / "garbage.cer", zebexit::certificateError, "",
         "Файл не є сертифікатом, набором сертифікатів (PKCS#7) чи файлом ключа"},
        {"a folder", dir / "folder.cer", zebexit::otherError, "",
         "Неможливо прочитати файл " + (dir / "folder.cer").string() + ": це не звичайний файл (папка, канал або пристрій)"},
        {"a missing file", dir / "absent.cer", zebexit::otherError, "", ": файл не існує"},
        {"over the cap of a certificate file", dir / "huge.p7b", zebexit::certificateError, "",
         "Файл завеликий для файлу сертифікатів (понад 4 МіБ): " + (dir / "huge.p7b").string()},
        {"a key container over the cap of a key file", dir / "big.dat", zebexit::keyDecodeFailed, "",
         "Файл з особистим ключем завеликий (понад 1 МіБ), це не файл ключа: " + (dir / "big.dat").string()},
        {"a key file's name over both caps", dir / "huge.dat", zebexit::keyDecodeFailed, "",
         "Файл з особистим ключем завеликий (понад 1 МіБ), це не файл ключа: " + (dir / "huge.dat").string()},
    };
    // An empty expected string always matches, since find("") returns 0 on any string.
    for (const auto& c : cases) {
        const TShown r = show({c.file});
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << c.what << "\n" << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << "\n" << r.err;
        // A file that fails must print no certificate fields on standard output.
        if (c.code != zebexit::ok) { EXPECT_EQ(r.out.find("Серійний номер"), std::string::npos) << c.what; }
        // The English word "password" must never appear in any error text.
        EXPECT_EQ(r.err.find("password"), std::string::npos) << c.what;
    }
    fs::remove_all(dir);
}

TEST(Show, FingerprintsAreThoseOfTheCertificateBytes)
{
    // as `openssl x509 -fingerprint -sha1` and `-sha256` give them for the fixture's CA certificate
    const std::string out = show({chainFile("ca.cer")}).out;
    // Returns the rest of the line after prefix, or an empty string when prefix is missing; if no
    // newline follows, find gives npos and substr takes the text to the end.
    const auto line = [&](const std::string& prefix) {
        const auto at = out.find(prefix);
        return at == std::string::npos ? std::string() : out.substr(at + prefix.size(), out.find('\n', at) - at - prefix.size());
    };
    EXPECT_EQ(line("Відбиток SHA-1: "), "F1:93:57:10:03:9B:89:65:DF:C4:9D:6D:AB:14:25:F1:7D:59:7D:B8");
    EXPECT_EQ(line("Відбиток SHA-256: "),
              "2B:A5:5A:98:B8:A9:90:DF:34:6A:63:92:52:3B:04:6F:FA:00:CC:30:AD:39:13:AC:21:F3:82:B3:BE:FD:CC:66");
}

// Names and file names with control characters reach the terminal escaped.
TEST(Show, ControlCharactersAreEscaped)
{
    const fs::path dir = zebtest::makeTempDir("zebshowesc");
    // The file name contains ESC and BEL control characters, which the output must show as
    // escapes.
    const fs::path named = dir / "a\x1b]0;title\x07.cer";
    fs::copy_file(zebtest::dataPath("x509/corpus/ok-escape.cer"), named);
    const TShown r = show({named});
    EXPECT_EQ(r.code, zebexit::ok) << r.err;
    // Neither raw control byte may reach standard output.
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x07'), std::string::npos) << r.out;
    // Control characters in the path are written as backslash-x and two hex digits.
    EXPECT_NE(r.out.find("Файл: " + dir.string() + "/a\\x1b]0;title\\x07.cer"), std::string::npos) << r.out;
    // The certificate's name is escaped the same way, and a backslash in it is doubled; the C++
    // string here spells two backslashes before y.
    EXPECT_NE(r.out.find("CN= x\\x1b]0;evil\\x07\\x1b[2J\\\\y"), std::string::npos) << r.out;
    fs::remove_all(dir);
}
