#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <unistd.h>

#include "app/appsupport.h"
#include "app/cli/zebcli.h"
#include "app/core/zebmessages.h"

namespace {

struct TCliRun {
    int code = -1;
    std::string out, err;
};

TCliRun runCli(const std::vector<std::string>& args)
{
    std::ostringstream out, err;
    TCliRun r;
    r.code = run(args, out, err, -1);  // no terminal
    r.out = out.str();
    r.err = err.str();
    return r;
}

// A pipe whose read end carries `text`; the caller closes the returned descriptor.
int pipeWith(const std::string& text)
{
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    EXPECT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds[1]);
    return fds[0];
}

} // namespace

TEST(Cli, HelpListsTheExitCodesAndUsageErrorsAreClear)
{
    auto help = runCli({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("Exit codes"), std::string::npos);
    EXPECT_NE(help.out.find("--zeb-password-fd"), std::string::npos);

    struct Case { std::vector<std::string> args; int code; const char* says; };
    const Case cases[] = {
        {{}, zebexit::usage, "missing FOLDER"},
        {{"--bogus", "x"}, zebexit::usage, "unknown option"},
        {{"--zeb-password", "Zq9hunter2", "x"}, zebexit::usage, "not taken from the command line"},
        {{"--zeb-password=Zq9hunter2", "x"}, zebexit::usage, "not taken from the command line"},
        {{"--zeb-password-fd", "abc", "x"}, zebexit::usage, "file descriptor"},
        {{"a", "b"}, zebexit::usage, "only one folder"},
        // no terminal and no password option: the ZEB password is an error
        {{"/nonexistent"}, zebexit::badInput, "no terminal"},
        {{"--zeb-password-env", "ZEB_TEST_UNSET_VARIABLE", "x"}, zebexit::badInput, "is not set"},
    };
    ::unsetenv("ZEB_TEST_UNSET_VARIABLE");
    for (const auto& c : cases) {
        auto r = runCli(c.args);
        EXPECT_EQ(r.code, c.code) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Zq9hunter2"), std::string::npos);  // a password never comes back in a message
    }
}

TEST(Cli, ConvertsWithPasswordsFromEnvironmentOrDescriptor)
{
    TKeyFolder folder("chain-163");
    ::setenv("ZEB_TEST_PW", "Тест-pass1", 1);
    auto ok = runCli({"--zeb-password-env", "ZEB_TEST_PW", "--alias", "work", "--no-certs", folder.dir.string()});
    EXPECT_EQ(ok.code, zebexit::ok) << ok.err;
    EXPECT_NE(ok.out.find("PKCS#12"), std::string::npos);
    EXPECT_EQ(ok.out.find('\r'), std::string::npos);
    EXPECT_EQ(folder.outputs().size(), 2u);  // .pfx and .p8c

    // the PKCS#12 password from a descriptor, the ZEB password wrong: exit code of a key that does not decode
    int fd = pipeWith("другий\n");
    ::setenv("ZEB_TEST_BAD", "wrong", 1);
    auto bad = runCli({"--zeb-password-env", "ZEB_TEST_BAD", "--pkcs12-password-fd", std::to_string(fd),
                       folder.dir.string()});
    ::close(fd);
    EXPECT_EQ(bad.code, zebexit::keyDecodeFailed);
    EXPECT_EQ(bad.err, zebtest::u8(zebmsg::keyDecodeFailed) + "\n");
    EXPECT_TRUE(bad.out.empty());

    int zebFd = pipeWith("Тест-pass1\n");
    auto missing = runCli({"--zeb-password-fd", std::to_string(zebFd), "--key", "nothere.dat", folder.dir.string()});
    ::close(zebFd);
    EXPECT_EQ(missing.code, zebexit::keyFileMissing);
    EXPECT_EQ(missing.err, zebtest::u8(zebmsg::keyFileMissing) + "\n");
}

TEST(CliShow, CertificatesAndKeysWithoutSecrets)
{
    for (const char* name : {"chain-163", "chain-257-explicit-ok", "chain-mixed", "pfx-input"}) {
        TKeyFolder folder(name);
        const std::string keyFile = std::string(name) == "pfx-input" ? "key.pfx" : "key-6.dat";
        ::setenv("ZEB_TEST_PW", "Тест-pass1", 1);
        auto r = runCli({"show", "--zeb-password-env", "ZEB_TEST_PW", (folder.dir / "petrenko.cer").string(),
                         (folder.dir / keyFile).string()});
        EXPECT_EQ(r.code, zebexit::ok) << name << r.err;
        // the certificate: serial as serialHex prints it, validity, extensions with their display texts
        const auto serialPos = folder.expectedJson.find("\"serial_hex\": \"");
        const auto serial = folder.expectedJson.substr(serialPos + 15, folder.expectedJson.find('"', serialPos + 15) - serialPos - 15);
        EXPECT_NE(r.out.find("Серійний номер: " + serial + "\n"), std::string::npos) << name;
        EXPECT_NE(r.out.find("об'єктний ідентифікатор: 2.5.29.14"), std::string::npos) << name;
        // the key: its public key and the matching certificate; never the private key or the password
        EXPECT_NE(r.out.find("Відкритий ключ (стиснений): " + folder.fact("public_key_compressed_hex")), std::string::npos)
            << name << r.out;
        EXPECT_NE(r.out.find("Відповідний сертифікат: petrenko.cer"), std::string::npos) << name;
        EXPECT_EQ(r.out.find(folder.fact("d_hex")), std::string::npos) << name;
        EXPECT_EQ(r.out.find("pass1"), std::string::npos) << name;
    }
    TKeyFolder folder("chain-163");
    ::setenv("ZEB_TEST_BAD", "wrong", 1);
    auto bad = runCli({"show", "--zeb-password-env", "ZEB_TEST_BAD", (folder.dir / "key-6.dat").string()});
    EXPECT_EQ(bad.code, zebexit::keyDecodeFailed);
    auto none = runCli({"show"});
    EXPECT_EQ(none.code, zebexit::usage);
}

TEST(CliShow, CertificatesWithManyExtensionsDisplayEveryOne)
{
    for (const char* name : {"ca.cer", "leaf.cer", "ua.cer"}) {
        auto r = runCli({"show", zebtest::dataPath(std::string("x509/ext/") + name).string()});
        EXPECT_EQ(r.code, zebexit::ok) << name << r.err;
        EXPECT_EQ(r.out.find("не декодується"), std::string::npos) << name << r.out;
        // "Розширення: N" then N display texts, each starting with its header line
        const auto countPos = r.out.find("Розширення: ");
        ASSERT_NE(countPos, std::string::npos) << name;
        const int count = std::stoi(r.out.substr(countPos + std::string("Розширення: ").size()));
        // the identifier line, in either of its two spellings
        int headers = 0;
        for (auto p = r.out.find("\nоб'єктний "); p != std::string::npos; p = r.out.find("\nоб'єктний ", p + 1)) ++headers;
        EXPECT_EQ(headers, count) << name << r.out;
        EXPECT_GT(count, 2) << name;
    }
}
