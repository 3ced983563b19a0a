#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include "app/appsupport.h"
#include "app/cli/zebcli.h"
#include "app/core/keycontainer.h"
#include "app/core/zebmessages.h"
#include "app/core/zebversion.h"

namespace {

struct TCliRun {
    int code = -1;
    std::string out, err;
};

// Environment variables of the tests. The command line removes a password variable from its
// environment once it has read it, so every run gets them set again.
std::map<std::string, std::string>& testEnvironment()
{
    static std::map<std::string, std::string> variables;
    return variables;
}
void setTestEnv(const std::string& name, const std::string& value)
{
    testEnvironment()[name] = value;
    ::setenv(name.c_str(), value.c_str(), 1);
}
void unsetTestEnv(const std::string& name)
{
    testEnvironment().erase(name);
    ::unsetenv(name.c_str());
}

TCliRun runCli(const std::vector<std::string>& args)
{
    for (const auto& [name, value] : testEnvironment()) ::setenv(name.c_str(), value.c_str(), 1);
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

// The name of a password followed by the refusal of bytes that are not UTF-8.
std::string notUtf8(const std::u16string& passwordName) { return zebtest::u8(passwordName + zebmsg::passwordNotUtf8); }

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
    unsetTestEnv("ZEB_TEST_UNSET_VARIABLE");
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
    setTestEnv("ZEB_TEST_PW", "Тест-pass1");
    auto ok = runCli({"--zeb-password-env", "ZEB_TEST_PW", "--alias", "work", "--no-certs", folder.dir.string()});
    EXPECT_EQ(ok.code, zebexit::ok) << ok.err;
    EXPECT_NE(ok.out.find("PKCS#12"), std::string::npos);
    EXPECT_EQ(ok.out.find('\r'), std::string::npos);
    EXPECT_EQ(folder.outputs().size(), 2u);  // .pfx and .p8c

    // the PKCS#12 password from a descriptor, the ZEB password wrong: exit code of a key that does not decode
    int fd = pipeWith("другий\n");
    setTestEnv("ZEB_TEST_BAD", "wrong");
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
    EXPECT_EQ(missing.err, "Відсутній файл з особистим ключем (nothere.dat)\n");  // the file named with --key
}

// A password line of several kilobytes from a descriptor is read whole (it grows through several
// buffers on the way): the container written with it opens with the same text given through the
// environment, and not with that text one character short.
TEST(Cli, LongPasswordLineFromDescriptorIsReadWhole)
{
    TKeyFolder folder("chain-163");
    std::string longPassword;
    for (int i = 0; i < 400; ++i) longPassword += "Пароль-" + std::to_string(i);
    ASSERT_GT(longPassword.size(), 5000u);
    setTestEnv("ZEB_TEST_PW", "Тест-pass1");
    const int fd = pipeWith(longPassword + "\r\n");
    auto r = runCli({"--zeb-password-env", "ZEB_TEST_PW", "--pkcs12-password-fd", std::to_string(fd), "--alias",
                     "long", "--no-certs", folder.dir.string()});
    ::close(fd);
    ASSERT_EQ(r.code, zebexit::ok) << r.err;
    std::string pfx;
    for (const auto& f : folder.outputs())
        if (f.extension() == ".pfx") pfx = f.string();
    ASSERT_FALSE(pfx.empty());

    setTestEnv("ZEB_TEST_LONG_PW", longPassword);
    auto opened = runCli({"show", "--zeb-password-env", "ZEB_TEST_LONG_PW", pfx});
    EXPECT_EQ(opened.code, zebexit::ok) << opened.err;
    setTestEnv("ZEB_TEST_LONG_PW", longPassword.substr(0, longPassword.size() - 1));
    auto cut = runCli({"show", "--zeb-password-env", "ZEB_TEST_LONG_PW", pfx});
    EXPECT_EQ(cut.code, zebexit::keyDecodeFailed) << cut.err;
    unsetTestEnv("ZEB_TEST_LONG_PW");
}

TEST(Cli, SecondKeyOnRequestWithItsOwnExitCodeWhenItIsNotWritten)
{
    setTestEnv("ZEB_TEST_PW", "Тест-pass1");
    {
        TKeyFolder folder("second-key");
        auto r = runCli({"--zeb-password-env", "ZEB_TEST_PW", "--second-key", folder.dir.string()});
        EXPECT_EQ(r.code, zebexit::ok) << r.err;
        EXPECT_NE(r.out.find(zebtest::u8(zebmsg::secondPfxWritten)), std::string::npos) << r.out;
        EXPECT_EQ(folder.outputs().size(), 6u);
    }
    {
        TKeyFolder folder("second-key");  // without the option: the first set only
        auto r = runCli({"--zeb-password-env", "ZEB_TEST_PW", folder.dir.string()});
        EXPECT_EQ(r.code, zebexit::ok) << r.err;
        EXPECT_EQ(folder.outputs().size(), 3u);
    }
    {
        TKeyFolder folder("chain-163");  // a second key without its certificate
        auto r = runCli({"--zeb-password-env", "ZEB_TEST_PW", "--second-key", folder.dir.string()});
        EXPECT_EQ(r.code, zebexit::secondKeyNotWritten);
        EXPECT_NE(r.out.find(zebtest::u8(zebmsg::secondKeyNotWritten + zebmsg::secondCertificateMissing)),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(folder.outputs().size(), 3u);
    }
    {
        TKeyFolder folder("pfx-input");  // no second key in a PKCS#12 file: nothing to report
        auto r = runCli({"--zeb-password-env", "ZEB_TEST_PW", "--key", "key.pfx", "--second-key", folder.dir.string()});
        EXPECT_EQ(r.code, zebexit::ok) << r.err;
    }
}

TEST(CliShow, NamesTheSecondKeysCertificate)
{
    setTestEnv("ZEB_TEST_PW", "Тест-pass1");
    struct Case {
        const char* folder;
        const char* says;
    };
    const Case cases[] = {
        {"second-key", "Другий ключ: є (записується лише на вимогу, --second-key)\n"},
        {"second-key", "Відповідний сертифікат: petrenko.cer\nСертифікат другого ключа: petrenko-enc.cer\n"},
        {"second-key-explicit", "Сертифікат другого ключа: petrenko-enc.cer\n"},
        {"chain-163", "Сертифікат другого ключа: у папці ключа не знайдено\n"},
        {"chain-mixed", "Другий ключ: немає\n"},
    };
    for (const auto& c : cases) {
        TKeyFolder folder(c.folder);
        auto r = runCli({"show", "--zeb-password-env", "ZEB_TEST_PW", (folder.dir / "key-6.dat").string()});
        EXPECT_EQ(r.code, zebexit::ok) << r.err;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.folder << "\n" << r.out;
    }
    TKeyFolder folder("chain-mixed");
    auto r = runCli({"show", "--zeb-password-env", "ZEB_TEST_PW", (folder.dir / "key-6.dat").string()});
    EXPECT_EQ(r.out.find("Сертифікат другого ключа"), std::string::npos);
}

TEST(CliShow, CertificatesAndKeysWithoutSecrets)
{
    for (const char* name : {"chain-163", "chain-257-explicit-ok", "chain-mixed", "pfx-input"}) {
        TKeyFolder folder(name);
        const std::string keyFile = std::string(name) == "pfx-input" ? "key.pfx" : "key-6.dat";
        setTestEnv("ZEB_TEST_PW", "Тест-pass1");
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
    setTestEnv("ZEB_TEST_BAD", "wrong");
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

TEST(Cli, OptionsWithoutTheirValueRepeatedOrConflictingAreUsageErrorsAndWriteNothing)
{
    TKeyFolder folder("chain-163");
    const std::string dir = folder.dir.string();
    setTestEnv("ZEB_TEST_PW", "Тест-pass1");
    const std::string zebFd = "0";  // never read: the command line is refused first
    struct Case { std::vector<std::string> args; const char* says; };
    const Case cases[] = {
        // given last: each of these used to be dropped, and the conversion went on without it
        {{"--zeb-password-env", "ZEB_TEST_PW", dir, "--pkcs12-password-env"}, "option --pkcs12-password-env needs"},
        {{"--zeb-password-env", "ZEB_TEST_PW", dir, "--pkcs12-password-fd"}, "option --pkcs12-password-fd needs"},
        {{"--zeb-password-env", "ZEB_TEST_PW", dir, "--key"}, "option --key needs"},
        {{"--zeb-password-env", "ZEB_TEST_PW", dir, "--alias"}, "option --alias needs"},
        {{"--zeb-password-env", "ZEB_TEST_PW", dir, "--root-store"}, "option --root-store needs"},
        {{dir, "--zeb-password-env"}, "option --zeb-password-env needs"},
        {{dir, "--zeb-password-fd"}, "option --zeb-password-fd needs"},
        // a value that looks like an option, or an empty one
        {{"--zeb-password-env", "ZEB_TEST_PW", "--alias", "--no-certs", dir}, "option --alias needs"},
        {{"--zeb-password-env", "ZEB_TEST_PW", "--root-store", "-", dir}, "option --root-store needs"},
        {{"--zeb-password-env", "ZEB_TEST_PW", "--alias", "", dir}, "option --alias needs"},
        {{"--zeb-password-env", "", dir}, "option --zeb-password-env needs"},
        {{"--zeb-password-env", "ZEB_TEST_PW", "--pkcs12-password-fd", "-1", dir}, "option --pkcs12-password-fd needs"},
        {{"--zeb-password-env", "ZEB_TEST_PW", "--pkcs12-password-fd", "+3", dir},
         "option --pkcs12-password-fd needs a file descriptor number"},
        {{"--zeb-password-env", "ZEB_TEST_PW", "--pkcs12-password-fd", " 3", dir},
         "option --pkcs12-password-fd needs a file descriptor number"},
        // given twice: the last one used to win
        {{"--zeb-password-env", "ZEB_TEST_PW", "--alias", "a", "--alias", "b", dir}, "option --alias is given twice"},
        {{"--zeb-password-env", "ZEB_TEST_PW", "--no-certs", "--no-certs", dir}, "option --no-certs is given twice"},
        {{"--zeb-password-env", "ZEB_TEST_PW", "--zeb-password-env", "ZEB_TEST_PW", dir},
         "option --zeb-password-env is given twice"},
        // two sources of one password
        {{"--zeb-password-env", "ZEB_TEST_PW", "--zeb-password-fd", zebFd, dir},
         "options --zeb-password-env and --zeb-password-fd exclude each other"},
        {{"--zeb-password-env", "ZEB_TEST_PW", "--pkcs12-password-fd", zebFd, "--pkcs12-password-env", "ZEB_TEST_PW",
          dir},
         "options --pkcs12-password-fd and --pkcs12-password-env exclude each other"},
        // only the long form exists, and what follows an "=" is never repeated
        {{"--zeb-password-env=ZEB_TEST_PW", dir}, "unknown option --zeb-password-env\n"},
        {{"--zeb-pasword=Zq9hunter2", "--zeb-password-env", "ZEB_TEST_PW", dir}, "unknown option --zeb-pasword\n"},
        {{"--zeb-password-env", "ZEB_TEST_PW", "--pkcs12-password", "Zq9hunter2", dir},
         "passwords are not taken from the command line"},
        {{"--zeb-password-env", "ZEB_TEST_PW", "", dir}, "an empty name is not a FOLDER"},
        {{"--zeb-password-env", "ZEB_TEST_PW", dir, "--", dir}, "only one folder"},
        // show takes only the key password options
        {{"show", "--alias", "x", dir + "/petrenko.cer"}, "option --alias is not taken by show"},
        {{"show", "--pkcs12-password-env", "ZEB_TEST_PW", dir + "/key-6.dat"}, "option --pkcs12-password-env is not taken"},
        {{"show", dir + "/key-6.dat", "--zeb-password-env"}, "option --zeb-password-env needs"},
        {{"show", "--zeb-password-env", "ZEB_TEST_PW", "--zeb-password-env", "ZEB_TEST_PW", dir + "/key-6.dat"},
         "option --zeb-password-env is given twice"},
        {{"show", "--"}, "show needs at least one FILE"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += "[" + a + "] ";
        auto r = runCli(c.args);
        EXPECT_EQ(r.code, zebexit::usage) << line;
        EXPECT_NE(r.err.find(std::string("zebkeyconverter-cli: ") + c.says), std::string::npos) << line << r.err;
        EXPECT_EQ(r.err.find("Zq9hunter2"), std::string::npos) << line;
        EXPECT_TRUE(r.out.empty()) << line;
        EXPECT_TRUE(folder.outputs().empty()) << line;
    }
    // the same folder converts once the command line is sound: "--" ends the options
    auto ok = runCli({"--zeb-password-env", "ZEB_TEST_PW", "--alias", "work", "--", dir});
    EXPECT_EQ(ok.code, zebexit::ok) << ok.err;
    EXPECT_EQ(folder.outputs().size(), 3u);
}

TEST(Cli, ParsedCommandLineHoldsWhatWasNamed)
{
    std::string error;
    auto a = parseCliArguments({"--no-certs", "--zeb-password-fd", "7", "--", "-odd"}, error);
    ASSERT_TRUE(a) << error;
    EXPECT_FALSE(a->show);
    EXPECT_EQ(a->options, (std::map<std::string, std::string, std::less<>>{{"--no-certs", ""}, {"--zeb-password-fd", "7"}}));
    EXPECT_EQ(a->operands, std::vector<std::string> {"-odd"});

    // "-" is an operand; "show" is a command only in first place
    a = parseCliArguments({"show", "--zeb-password-env", "V", "-", "show"}, error);
    ASSERT_TRUE(a) << error;
    EXPECT_TRUE(a->show);
    EXPECT_EQ(a->value("--zeb-password-env"), "V");
    EXPECT_EQ(a->operands, (std::vector<std::string> {"-", "show"}));

    // help needs no FOLDER, and -h is its short name
    a = parseCliArguments({"-h"}, error);
    ASSERT_TRUE(a) << error;
    EXPECT_TRUE(a->has("--help"));
    EXPECT_FALSE(parseCliArguments({"-h", "--help"}, error));
    EXPECT_NE(error.find("given twice"), std::string::npos);

    // every option of the table is in the help text with its value name
    auto help = runCli({"--help"});
    for (const auto& o : cliOptions()) {
        std::string spelled(o.name);
        if (o.value != TCliValue::none) spelled.append(" ").append(o.valueName);
        EXPECT_NE(help.out.find(spelled), std::string::npos) << spelled;
    }
}

TEST(Cli, PasswordsThatAreNotUtf8AreRefusedBeforeAnythingIsWritten)
{
    TKeyFolder folder("chain-163");
    const std::string dir = folder.dir.string();
    const std::u16string zebName = u"Пароль захисту ключа в форматі ZEB";
    const std::u16string p12Name = u"Пароль захисту ключа в форматі PKCS#12 (PFX)";
    setTestEnv("ZEB_TEST_PW", "Тест-pass1");
    struct Bytes { const char* what; std::string bytes; };
    const Bytes bad[] = {
        {"cp1251 text", "\xD2\xE5\xF1\xF2-pass1"},
        {"overlong slash", "pass\xC0\xAF"},
        {"surrogate", "pass\xED\xA0\x80"},
        {"above U+10FFFF", "pass\xF4\x90\x80\x80"},
        {"truncated", "Тест\xD0"},
    };
    for (const auto& b : bad) {
        setTestEnv("ZEB_TEST_BAD_BYTES", b.bytes);
        struct Source { std::vector<std::string> args; std::u16string name; };
        const int zebPipe = pipeWith(b.bytes + "\n");
        const int p12Pipe = pipeWith(b.bytes + "\n");
        const Source sources[] = {
            {{"--zeb-password-env", "ZEB_TEST_BAD_BYTES", dir}, zebName},
            {{"--zeb-password-fd", std::to_string(zebPipe), dir}, zebName},
            {{"--zeb-password-env", "ZEB_TEST_PW", "--pkcs12-password-env", "ZEB_TEST_BAD_BYTES", dir}, p12Name},
            {{"--zeb-password-env", "ZEB_TEST_PW", "--pkcs12-password-fd", std::to_string(p12Pipe), dir}, p12Name},
            {{"show", "--zeb-password-env", "ZEB_TEST_BAD_BYTES", dir + "/key-6.dat"}, u"Пароль захисту ключа"},
        };
        for (const auto& s : sources) {
            auto r = runCli(s.args);
            EXPECT_EQ(r.code, zebexit::badInput) << b.what << " " << s.args[0];
            EXPECT_NE(r.err.find(notUtf8(s.name) + "\n"), std::string::npos) << b.what << r.err;
            EXPECT_EQ(r.err.find(b.bytes), std::string::npos) << b.what;
            EXPECT_TRUE(folder.outputs().empty()) << b.what;
        }
        ::close(zebPipe);
        ::close(p12Pipe);
    }
}

namespace {

// The command line run in a child process whose terminal is a new pseudo-terminal; the test types
// through `master` and looks at the terminal's state through `slave`, which it keeps open.
struct TPtyChild {
    pid_t pid = -1;
    int master = -1, slave = -1;
    ~TPtyChild()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
    // The child's exit status; the child is gone afterwards.
    int wait()
    {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
        return status;
    }
    bool echoOn() const
    {
        termios t {};
        return ::tcgetattr(slave, &t) == 0 && (t.c_lflag & ECHO) != 0;
    }
    void type(const std::string& text) const
    {
        EXPECT_EQ(::write(master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // Reads what the child writes until `text` has come (true), or the child has long been silent.
    bool waitFor(const std::string& text)
    {
        for (;;) {
            if (seen.find(text) != std::string::npos) return true;
            pollfd p {master, POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0) return false;  // a guard against a hung child, not a timing
            char buf[256];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) return false;
            seen.append(buf, static_cast<size_t>(n));
        }
    }
    std::string seen;
};

// Starts the command line on a pseudo-terminal. The child exits with the command's exit code, or 100
// when the command left the actions of SIGINT, SIGTERM, SIGHUP and SIGQUIT other than it found them.
void startOnPty(TPtyChild& c, const std::vector<std::string>& args, bool ignoreHangUp)
{
    ASSERT_EQ(::openpty(&c.master, &c.slave, nullptr, nullptr, nullptr), 0);
    termios t {};
    ASSERT_EQ(::tcgetattr(c.slave, &t), 0);
    ASSERT_NE(t.c_lflag & ECHO, 0u);
    c.pid = ::fork();
    ASSERT_GE(c.pid, 0);
    if (c.pid == 0) {
        ::close(c.master);
        if (::login_tty(c.slave) != 0) ::_exit(101);
        if (ignoreHangUp) ::signal(SIGHUP, SIG_IGN);
        const rlimit noCore {0, 0};  // SIGQUIT ends the child without a core file
        ::setrlimit(RLIMIT_CORE, &noCore);
        std::ostringstream out, err;
        int rc = run(args, out, err, STDIN_FILENO);
        const std::string text = out.str() + err.str();
        (void)!::write(STDOUT_FILENO, text.data(), text.size());
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            struct sigaction now {};
            ::sigaction(sig, nullptr, &now);
            if (now.sa_handler != (sig == SIGHUP && ignoreHangUp ? SIG_IGN : SIG_DFL)) rc = 100;
        }
        ::_exit(rc);
    }
}

} // namespace

TEST(CliTerminal, SignalDuringThePasswordPromptLeavesTheTerminalEchoing)
{
    const std::string zebPrompt = "Пароль захисту ключа в форматі ZEB: ";
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        TPtyChild c;
        startOnPty(c, {"/nonexistent-folder"}, false);
        ASSERT_TRUE(c.waitFor(zebPrompt)) << sig << c.seen;
        EXPECT_FALSE(c.echoOn()) << sig;  // the prompt waits without echo
        ASSERT_EQ(::kill(c.pid, sig), 0);
        const int status = c.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "signal " << sig << " status " << status;
        EXPECT_TRUE(c.echoOn()) << "signal " << sig;
    }
}

TEST(CliTerminal, PromptsAnswerAndRestoreEchoAndSignalActions)
{
    const std::string zebPrompt = "Пароль захисту ключа в форматі ZEB: ";
    const std::string p12Prompt = "Пароль захисту ключа в форматі PKCS#12 (PFX) (Enter: пароль ZEB): ";
    TKeyFolder folder("chain-163");
    {
        // a hang-up the program ignores (as under nohup) stays ignored: the prompt goes on
        TPtyChild c;
        startOnPty(c, {"--alias", "typed", folder.dir.string()}, true);
        ASSERT_TRUE(c.waitFor(zebPrompt)) << c.seen;
        ASSERT_EQ(::kill(c.pid, SIGHUP), 0);
        c.type("Тест-pass1\n");
        ASSERT_TRUE(c.waitFor(p12Prompt)) << c.seen;
        EXPECT_FALSE(c.echoOn());
        c.type("\n");
        const int status = c.wait();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), zebexit::ok) << c.seen;
        EXPECT_TRUE(c.echoOn());
        EXPECT_EQ(c.seen.find("Тест-pass1"), std::string::npos);  // typed without echo
        EXPECT_EQ(folder.outputs().size(), 3u);
    }
    {
        // bytes typed on a terminal in another encoding are refused, not turned into U+FFFD
        TPtyChild c;
        startOnPty(c, {"--alias", "cp1251", folder.dir.string()}, false);
        ASSERT_TRUE(c.waitFor(zebPrompt)) << c.seen;
        c.type("\xD2\xE5\xF1\xF2-pass1\n");
        const int status = c.wait();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), zebexit::badInput);
        EXPECT_TRUE(c.waitFor(notUtf8(u"Пароль захисту ключа в форматі ZEB"))) << c.seen;
        EXPECT_TRUE(c.echoOn());
        EXPECT_EQ(folder.outputs().size(), 3u);  // only those of the first run
    }
}

TEST(Cli, VersionAndTheManualPageAgreeWithHelp)
{
    const auto version = runCli({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, std::string("zebkeyconverter-cli ") + zebVersion + "\n");

    // every option that --help names is described in the manual page, and the other way round
    const std::string help = runCli({"--help"}).out;
    std::string manual = zebtest::readFileText(zebtest::dataPath("../../packaging/zebkeyconverter-cli.1"));
    for (size_t p = manual.find("\\-"); p != std::string::npos; p = manual.find("\\-", p)) manual.erase(p, 1);
    auto options = [](const std::string& text) {
        const std::string dash = "--";
        std::set<std::string> found;
        for (size_t p = text.find(dash); p != std::string::npos; p = text.find(dash, p + 1)) {
            if (p > 0 && (std::isalnum(static_cast<unsigned char>(text[p - 1])) || text[p - 1] == '-')) continue;
            size_t e = p + dash.size();
            while (e < text.size() && (std::isalnum(static_cast<unsigned char>(text[e])) || text[e] == '-')) ++e;
            if (e > p + dash.size() && std::isalpha(static_cast<unsigned char>(text[p + dash.size()])))
                found.insert("--" + text.substr(p + dash.size(), e - p - dash.size()));
        }
        return found;
    };
    const auto inHelp = options(help);
    const auto inManual = options(manual);  // with roff's \- read as -
    EXPECT_GE(inHelp.size(), 10u);
    EXPECT_EQ(inHelp, inManual);
    for (const char* code : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"})
        EXPECT_NE(manual.find(std::string(".B ") + code + "\n"), std::string::npos) << "exit code " << code;
}

namespace {

// A stream whose every write fails, as standard output on a full disk does.
class TFailingBuffer : public std::streambuf {
protected:
    int overflow(int) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

std::string pfxIn(const TKeyFolder& folder)
{
    for (const auto& f : folder.outputs())
        if (f.extension() == ".pfx") return f.string();
    return {};
}

} // namespace

TEST(Cli, PasswordLinesAreReadInBlocksUpToTheirCap)
{
    TKeyFolder folder("chain-163");
    const std::string dir = folder.dir.string();
    const std::string capped(8192, 'p'), over(8193, 'p');
    struct Case {
        const char* what;
        std::string input;  // what the descriptor holds (empty: /dev/zero, which never ends)
        int code;
        const char* says;
    };
    const Case cases[] = {
        {"an endless input without a line end", "", zebexit::badInput, "ZEB password is longer than 8192 bytes"},
        {"one byte over the cap", over + "\n", zebexit::badInput, "ZEB password is longer than 8192 bytes"},
        {"one byte over the cap, no line end", over, zebexit::badInput, "ZEB password is longer than 8192 bytes"},
        {"at the cap: read, and the password is wrong", capped + "\r\n", zebexit::keyDecodeFailed, ""},
    };
    for (const auto& c : cases) {
        const int fd = c.input.empty() ? ::open("/dev/zero", O_RDONLY) : pipeWith(c.input);
        ASSERT_GE(fd, 0);
        auto r = runCli({"--zeb-password-fd", std::to_string(fd), dir});
        ::close(fd);
        EXPECT_EQ(r.code, c.code) << c.what << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << r.err;
        EXPECT_EQ(r.err.find("ppppp"), std::string::npos) << c.what;
        EXPECT_TRUE(folder.outputs().empty()) << c.what;
    }

    // both passwords from one descriptor, one line each: a block read past the first line keeps the rest
    const int fd = pipeWith("Тест-pass1\nдругий пароль\n");
    auto r = runCli({"--zeb-password-fd", std::to_string(fd), "--pkcs12-password-fd", std::to_string(fd), "--no-certs",
                     dir});
    ::close(fd);
    ASSERT_EQ(r.code, zebexit::ok) << r.err;
    setTestEnv("ZEB_TEST_SECOND", "другий пароль");
    EXPECT_EQ(runCli({"show", "--zeb-password-env", "ZEB_TEST_SECOND", pfxIn(folder)}).code, zebexit::ok);
    unsetTestEnv("ZEB_TEST_SECOND");
}

TEST(Cli, APasswordFromTheEnvironmentIsWipedAndRemovedOnceRead)
{
    TKeyFolder folder("chain-163");
    unsetTestEnv("ZEB_TEST_PW");
    ::setenv("ZEB_TEST_ONCE", "Тест-pass1", 1);
    const char* value = std::getenv("ZEB_TEST_ONCE");
    ASSERT_NE(value, nullptr);
    const size_t length = std::strlen(value);
    // both passwords from one variable: the second read takes the copy the first one made
    auto r = runCli({"--zeb-password-env", "ZEB_TEST_ONCE", "--pkcs12-password-env", "ZEB_TEST_ONCE", "--no-certs",
                     folder.dir.string()});
    EXPECT_EQ(r.code, zebexit::ok) << r.err;
    EXPECT_EQ(std::getenv("ZEB_TEST_ONCE"), nullptr);
    // the C library keeps the string it was given (unsetenv does not free it): its bytes are zero now
    EXPECT_EQ(std::string(value, length), std::string(length, '\0'));
    EXPECT_EQ(runCli({"--zeb-password-env", "ZEB_TEST_ONCE", folder.dir.string()}).code, zebexit::badInput);
}

TEST(Cli, AnEmptyPkcs12PasswordFromAScriptSaysThatTheZebPasswordProtectsTheFiles)
{
    struct Case {
        const char* what;
        bool fromDescriptor;
    };
    for (const Case c : {Case{"environment", false}, Case{"descriptor", true}}) {
        TKeyFolder folder("chain-163");
        setTestEnv("ZEB_TEST_PW", "Тест-pass1");
        setTestEnv("ZEB_TEST_EMPTY", "");
        const int fd = pipeWith("\n");
        const std::vector<std::string> source = c.fromDescriptor
                                                    ? std::vector<std::string>{"--pkcs12-password-fd", std::to_string(fd)}
                                                    : std::vector<std::string>{"--pkcs12-password-env", "ZEB_TEST_EMPTY"};
        std::vector<std::string> args{"--zeb-password-env", "ZEB_TEST_PW", "--no-certs"};
        args.insert(args.end(), source.begin(), source.end());
        args.push_back(folder.dir.string());
        auto r = runCli(args);
        ::close(fd);
        EXPECT_EQ(r.code, zebexit::ok) << c.what << r.err;
        EXPECT_NE(r.err.find(std::string("the PKCS#12 password from ") +
                             (c.fromDescriptor ? "file descriptor " + std::to_string(fd) : "environment variable ZEB_TEST_EMPTY") +
                             " is empty: the files are protected with the ZEB password\n"),
                  std::string::npos)
            << c.what << r.err;
        EXPECT_EQ(runCli({"show", "--zeb-password-env", "ZEB_TEST_PW", pfxIn(folder)}).code, zebexit::ok) << c.what;
        unsetTestEnv("ZEB_TEST_EMPTY");
    }
}

TEST(Cli, AWriteErrorOnStandardOutputIsAnError)
{
    const std::string certificate = (zebtest::dataPath("x509/ext/leaf.cer")).string();
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"},
                                                 std::vector<std::string>{"--help"},
                                                 std::vector<std::string>{"show", certificate}}) {
        TFailingBuffer failing;
        std::ostream out(&failing);
        std::ostringstream err;
        EXPECT_EQ(run(args, out, err, -1), zebexit::otherError) << args[0];
        EXPECT_NE(err.str().find("cannot write to standard output"), std::string::npos) << args[0];
    }
    // the program's own standard output on a full disk (the C library buffers it until the end)
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (std::freopen("/dev/full", "w", stdout) == nullptr) ::_exit(100);
        std::ostringstream err;
        ::_exit(run({"show", certificate}, std::cout, err, -1));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), zebexit::otherError);
}

TEST(Cli, TextFromTheCommandLineIsShownWithControlsEscapedAndKeyNamesMustBeText)
{
    TKeyFolder folder("chain-163");
    setTestEnv("ZEB_TEST_PW", "Тест-pass1");
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {{"--bad\x1b]0;title\x07", "x"}, zebexit::usage, "unknown option --bad\\x1b]0;title\\x07\n"},
        {{"--zeb-password-env", "NO\x1b[2JSUCH", "x"}, zebexit::badInput, "environment variable NO\\x1b[2JSUCH"},
        {{"--zeb-password-env", "ZEB_TEST_PW", "--alias", "ключ\xff", folder.dir.string()}, zebexit::badInput,
         "the new key name ключ\\xff is not UTF-8 text"},
    };
    for (const auto& c : cases) {
        auto r = runCli(c.args);
        EXPECT_EQ(r.code, c.code) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << c.says;
    }
    EXPECT_TRUE(folder.outputs().empty());
}

namespace {

size_t countOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// Reads what the child writes until `text` has come `times` times (true), or the child has long been silent.
bool waitForTimes(TPtyChild& c, const std::string& text, size_t times)
{
    while (countOf(c.seen, text) < times) {
        pollfd p {c.master, POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0) return false;  // a guard against a hung child, not a timing
        char buf[256];
        const ssize_t n = ::read(c.master, buf, sizeof buf);
        if (n <= 0) return false;
        c.seen.append(buf, static_cast<size_t>(n));
    }
    return true;
}

} // namespace

TEST(CliTerminal, EverySignalThatEndsTheProgramGivesTheTerminalItsEchoBack)
{
    const std::string zebPrompt = "Пароль захисту ключа в форматі ZEB: ";
    for (int sig : {SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPIPE, SIGRTMIN, SIGRTMAX}) {
        TPtyChild c;
        startOnPty(c, {"/nonexistent-folder"}, false);
        ASSERT_TRUE(c.waitFor(zebPrompt)) << sig << c.seen;
        EXPECT_FALSE(c.echoOn()) << sig;
        ASSERT_EQ(::kill(c.pid, sig), 0);
        const int status = c.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "signal " << sig << " status " << status;
        EXPECT_TRUE(c.echoOn()) << "signal " << sig;
    }
}

namespace {

// The command line as a job of a small shell on a new pseudo-terminal (a program stops on Ctrl+Z only
// when its process group is not orphaned, that is, under a shell). The shell writes "[job PID]" when
// it starts the job and "[stopped]" when the job stops; it then reads one line from the terminal and
// puts the job back in the foreground, continued. It exits with the job's exit code.
void startUnderShell(TPtyChild& c, const std::vector<std::string>& args)
{
    ASSERT_EQ(::openpty(&c.master, &c.slave, nullptr, nullptr, nullptr), 0);
    c.pid = ::fork();
    ASSERT_GE(c.pid, 0);
    if (c.pid != 0) return;
    ::close(c.master);
    if (::login_tty(c.slave) != 0) ::_exit(101);
    ::signal(SIGTTOU, SIG_IGN);  // the shell hands the terminal back and forth
    const pid_t job = ::fork();
    if (job == 0) {
        ::setpgid(0, 0);
        ::tcsetpgrp(STDIN_FILENO, ::getpid());
        ::signal(SIGTTOU, SIG_DFL);
        std::ostringstream out, err;
        const int rc = run(args, out, err, STDIN_FILENO);
        const std::string text = out.str() + err.str();
        (void)!::write(STDOUT_FILENO, text.data(), text.size());
        ::_exit(rc);
    }
    ::setpgid(job, job);
    ::tcsetpgrp(STDIN_FILENO, job);
    const std::string started = "[job " + std::to_string(job) + "]\n";
    (void)!::write(STDOUT_FILENO, started.data(), started.size());
    int status = 0;
    for (;;) {
        if (::waitpid(job, &status, WUNTRACED) < 0) ::_exit(102);
        if (!WIFSTOPPED(status)) break;
        ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
        (void)!::write(STDOUT_FILENO, "[stopped]\n", 10);
        char ch = 0;
        while (::read(STDIN_FILENO, &ch, 1) == 1 && ch != '\n') {
        }
        ::tcsetpgrp(STDIN_FILENO, job);
        ::kill(-job, SIGCONT);
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

} // namespace

TEST(CliTerminal, AStopAtThePromptGivesTheEchoBackAndGoingOnAsksAgainWithoutEcho)
{
    const std::string zebPrompt = "Пароль захисту ключа в форматі ZEB: ";
    const std::string p12Prompt = "Пароль захисту ключа в форматі PKCS#12 (PFX) (Enter: пароль ZEB): ";
    struct Case {
        const char* what;
        bool ctrlZ;  // Ctrl+Z typed (SIGTSTP); otherwise SIGSTOP, which the program never sees
    };
    for (const Case c : {Case{"Ctrl+Z", true}, Case{"SIGSTOP", false}}) {
        TKeyFolder folder("chain-163");
        TPtyChild shell;
        startUnderShell(shell, {"--alias", "stopped", "--no-certs", folder.dir.string()});
        ASSERT_TRUE(shell.waitFor(zebPrompt)) << shell.seen;
        const auto at = shell.seen.find("[job ");
        ASSERT_NE(at, std::string::npos) << shell.seen;
        const pid_t job = static_cast<pid_t>(std::stol(shell.seen.substr(at + 5)));
        EXPECT_FALSE(shell.echoOn()) << c.what;
        shell.type("half");  // typed, then the program is stopped
        if (c.ctrlZ) shell.type("\x1a");
        else ASSERT_EQ(::kill(job, SIGSTOP), 0);
        ASSERT_TRUE(shell.waitFor("[stopped]")) << c.what << shell.seen;
        if (c.ctrlZ) {
            EXPECT_TRUE(shell.echoOn()) << c.what;  // what is typed at the shell is seen
        }
        shell.type("fg\n");
        // the prompt once more, without echo: what is typed now is the password
        ASSERT_TRUE(waitForTimes(shell, zebPrompt, 2)) << c.what << shell.seen;
        EXPECT_FALSE(shell.echoOn()) << c.what;
        shell.type("Тест-pass1\n");
        ASSERT_TRUE(shell.waitFor(p12Prompt)) << shell.seen;
        shell.type("\n");
        const int status = shell.wait();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), zebexit::ok) << c.what << shell.seen;
        EXPECT_EQ(shell.seen.find("Тест-pass1"), std::string::npos) << c.what;  // never echoed
        EXPECT_EQ(shell.seen.find("half"), std::string::npos) << c.what;
        EXPECT_EQ(folder.outputs().size(), 2u) << c.what;
        EXPECT_TRUE(shell.echoOn()) << c.what;
    }
}

TEST(CliTerminal, ADescriptorThatIsTheTerminalPromptsWithoutEcho)
{
    const std::string zebPrompt = "Пароль захисту ключа в форматі ZEB: ";
    TKeyFolder folder("chain-163");
    TPtyChild c;
    startOnPty(c, {"--zeb-password-fd", "0", "--pkcs12-password-fd", "0", "--no-certs", folder.dir.string()}, false);
    ASSERT_TRUE(c.waitFor(zebPrompt)) << c.seen;
    EXPECT_FALSE(c.echoOn());
    c.type("Тест-pass1\n");
    ASSERT_TRUE(c.waitFor("PKCS#12 (PFX)")) << c.seen;
    c.type("\n");
    const int status = c.wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), zebexit::ok) << c.seen;
    EXPECT_EQ(c.seen.find("Тест-pass1"), std::string::npos);
    EXPECT_TRUE(c.echoOn());
}
// PKCS#12 files of other writers: said to be such, with what is not converted, under an exit code of
// their own, in a conversion and in show alike (show asks for no password to say it).
namespace fs = std::filesystem;

TEST(Cli, Pkcs12FilesOfOtherWritersAreNamedAsSuch)
{
    struct Case {
        const char* file;
        std::vector<std::string> parts;  // each in the message
    } cases[] = {
        {"ec-aes.p12", {"код цілісності (MAC) з хеш-функцією SHA-256", "ключ зашифровано алгоритмом AES-256-CBC"}},
        {"rsa-aes.p12", {"сертифікати зашифровано алгоритмом AES-256-CBC", "ключ зашифровано алгоритмом AES-256-CBC"}},
        {"ec-3des-sha1.p12", {"з хеш-функцією SHA-1;", "ключ зашифровано алгоритмом PBE-SHA1-3DES"}},
        {"rsa-rc2.p12", {"сертифікати зашифровано алгоритмом PBE-SHA1-RC2-40", "ключ зашифровано алгоритмом PBE-SHA1-3DES"}},
        {"ec-nomac.p12", {"немає коду цілісності (MAC)"}},
        {"ec-noiter.p12", {"з хеш-функцією SHA-256", "AES-256-CBC"}},
        {"ec-plain.p12", {"ключ алгоритму EC (ECDSA), а не ДСТУ 4145"}},
        {"dstu-mac-iter0.pfx", {"кількість ітерацій коду цілісності (MAC) дорівнює 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TKeyFolder folder("chain-163");
        fs::copy_file(zebtest::dataPath(std::string("pkcs12-others/") + c.file), folder.dir / "key-6.dat",
                      fs::copy_options::overwrite_existing);
        ::setenv("ZEB_TEST_PW", "test", 1);  // the program removes a password variable once it has read it
        const auto converted = runCli({"--zeb-password-env", "ZEB_TEST_PW", folder.dir.string()});
        const auto shown = runCli({"show", (folder.dir / "key-6.dat").string()});  // no password source
        for (const auto& r : {converted, shown}) {
            EXPECT_EQ(r.code, zebexit::keyFormUnsupported) << r.err;
            EXPECT_NE(r.err.find(zebtest::u8(zebmsg::pfxForeign)), std::string::npos) << r.err;
            for (const auto& part : c.parts) EXPECT_NE(r.err.find(part), std::string::npos) << part << "\n" << r.err;
            EXPECT_EQ(r.err.find("Помилка переформатування ключа"), std::string::npos) << r.err;
        }
        EXPECT_TRUE(folder.outputs().empty());
    }
    // this system's own PKCS#12 file is none of these
    EXPECT_TRUE(pkcs12ForeignForm(zebtest::readFile(zebtest::dataPath("keys/pfx-input/key.pfx"))).empty());
}

// A PKCS#12 key file asking for more iterations than are derived: the same exit code and message in a
// conversion and in show.
TEST(Cli, IterationCountOverTheCapGivesOneOutcome)
{
    TKeyFolder folder("pfx-input");
    auto pfx = zebtest::readFile(folder.dir / "key.pfx");
    // the MAC's iteration count 10000 (02 02 27 10, the file's last octets) made 300000 (02 03 04 93 E0)
    ASSERT_GE(pfx.size(), 4u);
    ASSERT_EQ(std::vector<uint8_t>(pfx.end() - 4, pfx.end()), (std::vector<uint8_t>{0x02, 0x02, 0x27, 0x10}));
    pfx.resize(pfx.size() - 4);
    pfx.insert(pfx.end(), {0x02, 0x03, 0x04, 0x93, 0xE0});
    // one more octet in the MacData SEQUENCE (short form) and in the PFX SEQUENCE (82 + two octets)
    const size_t macAt = pfx.size() - 5 - 88;  // header 2, digest info 52, salt 34, then the count
    ASSERT_EQ(pfx[macAt], 0x30);
    ASSERT_EQ(pfx[macAt + 1], 90);
    ++pfx[macAt + 1];
    ASSERT_EQ(pfx[1], 0x82);
    const unsigned outer = (unsigned{pfx[2]} << 8 | pfx[3]) + 1;
    pfx[2] = static_cast<uint8_t>(outer >> 8);
    pfx[3] = static_cast<uint8_t>(outer);
    zebtest::writeFile(folder.dir / "key-6.dat", pfx);
    fs::remove(folder.dir / "key.pfx");
    ::setenv("ZEB_TEST_PW", "Тест-pass1", 1);
    const auto converted = runCli({"--zeb-password-env", "ZEB_TEST_PW", folder.dir.string()});
    ::setenv("ZEB_TEST_PW", "Тест-pass1", 1);  // the program removes a password variable once it has read it
    const auto shown = runCli({"show", "--zeb-password-env", "ZEB_TEST_PW", (folder.dir / "key-6.dat").string()});
    for (const auto& r : {converted, shown}) {
        EXPECT_EQ(r.code, zebexit::keyDecodeFailed) << r.err;
        EXPECT_NE(r.err.find(zebtest::u8(zebmsg::keyWorkLimit)), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Iteration count"), std::string::npos) << r.err;
    }
}
