#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "app/appsupport.h"
#include "app/cli/zebcli.h"
#include "app/cli/zebshow.h"

namespace fs = std::filesystem;

namespace {

struct TShown {
    int code = -1;
    std::string out, err;
};

TShown show(const std::vector<fs::path>& files)
{
    std::vector<std::string> names;
    for (const auto& f : files) names.push_back(f.string());
    std::ostringstream out, err;
    TShown r;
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
    return out.substr(out.find('\n') + 1);
}

fs::path chainFile(const char* name) { return zebtest::dataPath(std::string("keys/chain-163/") + name); }
fs::path form(const char* name) { return zebtest::dataPath(std::string("certforms/") + name); }

} // namespace

TEST(Show, PemFilesAndBundlesDescribeEachCertificateInTurn)
{
    const std::string owner = body(chainFile("petrenko.cer")), ca = body(chainFile("ca.cer")),
                      root = body(chainFile("root.cer"));
    ASSERT_NE(owner.find("Серійний номер: "), std::string::npos);

    EXPECT_EQ(body(form("petrenko.pem")), owner);
    EXPECT_EQ(body(form("chain.crt")),
              "Сертифікат 1 з 3\n" + owner + "\nСертифікат 2 з 3\n" + ca + "\nСертифікат 3 з 3\n" + root);
    EXPECT_EQ(body(form("ca.p7b")), ca);
    EXPECT_EQ(body(form("crls.p7b")), ca);
    EXPECT_EQ(body(form("root-pem.p7b")), root);

    const TShown many = show({form("authorities.p7b")});
    EXPECT_EQ(many.code, zebexit::ok) << many.err;
    EXPECT_NE(many.out.find("Сертифікат 501 з 501\n" + root), std::string::npos);
}

TEST(Show, UndecodableCertificateInABundleIsReportedAndTheRestShown)
{
    // a bundle of the intermediate (whose version element is changed to the refused version 2)
    // and the root
    const fs::path dir = zebtest::makeTempDir("zebshow");
    auto ca = zebtest::readFile(chainFile("ca.cer"));
    const std::vector<uint8_t> version3 = {0xA0, 0x03, 0x02, 0x01, 0x02};
    auto at = std::search(ca.begin(), ca.end(), version3.begin(), version3.end());
    ASSERT_NE(at, ca.end());
    at[4] = 0x01;
    const auto rootDer = zebtest::readFile(chainFile("root.cer"));
    // signed data with the two certificates, assembled by hand (all lengths in the 0x82 form)
    std::vector<uint8_t> certs = ca;
    certs.insert(certs.end(), rootDer.begin(), rootDer.end());
    auto wrap = [](uint8_t tag, const std::vector<uint8_t>& content) {
        std::vector<uint8_t> e(4 + content.size());
        e[0] = tag;
        e[1] = 0x82;
        e[2] = static_cast<uint8_t>(content.size() >> 8);
        e[3] = static_cast<uint8_t>(content.size());
        std::copy(content.begin(), content.end(), e.begin() + 4);
        return e;
    };
    std::vector<uint8_t> sd = {0x02, 0x01, 0x01, 0x31, 0x00, 0x30, 0x0B, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
    const auto certSet = wrap(0xA0, certs);
    sd.insert(sd.end(), certSet.begin(), certSet.end());
    sd.insert(sd.end(), {0x31, 0x00});
    std::vector<uint8_t> info = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
    const auto explicitSd = wrap(0xA0, wrap(0x30, sd));
    info.insert(info.end(), explicitSd.begin(), explicitSd.end());
    zebtest::writeFile(dir / "two.p7b", wrap(0x30, info));

    const TShown r = show({dir / "two.p7b"});
    EXPECT_EQ(r.code, zebexit::certificateError);
    EXPECT_NE(r.err.find("Помилка декодування сертифіката " + (dir / "two.p7b").string() + " (сертифікат 1 з 2)"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("Сертифікат 2 з 2\n" + body(chainFile("root.cer"))), std::string::npos) << r.out;
    fs::remove_all(dir);
}

TEST(Show, MatchingCertificateIsFoundInAPemChain)
{
    TKeyFolder folder("chain-163");
    for (const char* f : {"petrenko.cer", "ca.cer", "root.cer"}) fs::remove(folder.dir / f);
    fs::copy_file(form("root-pem.p7b"), folder.dir / "a-root.p7b");
    fs::copy_file(form("chain.crt"), folder.dir / "b-chain.crt");
    const TShown r = show({folder.dir / "key-6.dat"});
    EXPECT_EQ(r.code, zebexit::ok) << r.err;
    EXPECT_NE(r.out.find("Відповідний сертифікат: b-chain.crt\n"), std::string::npos) << r.out;
}
