#include "app/cli/zebcli.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <ostream>
#include <termios.h>
#include <unistd.h>

#include "app/cli/zebshow.h"
#include "app/core/conversion.h"
#include "app/core/rootstore.h"
#include "app/core/zebfiles.h"
#include "app/core/zebmessages.h"
#include "app/core/zebversion.h"
#include "platform/securewipe.h"
#include "platform/zebtext.h"

namespace {

constexpr TCliOption kOptions[] = {
    {"--key", "", TCliValue::text, "FILE", true, false, 0, "key file name inside FOLDER (default key-6.dat)"},
    {"--alias", "", TCliValue::text, "NAME", true, false, 0,
     "new key name for the output files (default: owner certificate file name)"},
    {"--no-certs", "", TCliValue::none, "", true, false, 0, "do not write the .p7b certificate bundle"},
    {"--second-key", "", TCliValue::none, "", true, false, 0,
     "also write the ZEB container's second (key-agreement) key with its own certificate"},
    {"--root-store", "", TCliValue::text, "DIR", true, false, 0,
     "look for root certificates in DIR instead of the usual folders (below)"},
    {"--zeb-password-env", "", TCliValue::text, "VAR", true, true, 1,
     "read the ZEB password from environment variable VAR"},
    {"--zeb-password-fd", "", TCliValue::descriptor, "N", true, true, 1,
     "read the ZEB password as one line from file descriptor N"},
    {"--pkcs12-password-env", "", TCliValue::text, "VAR", true, false, 2,
     "read the PKCS#12 password from environment variable VAR"},
    {"--pkcs12-password-fd", "", TCliValue::descriptor, "N", true, false, 2,
     "read the PKCS#12 password as one line from file descriptor N"},
    {"--help", "-h", TCliValue::none, "", true, true, 0, "show this help"},
    {"--version", "", TCliValue::none, "", true, true, 0, "show the program's version"},
};

const char* kUsageHead =
    "Usage: zebkeyconverter-cli [options] [--] FOLDER\n"
    "       zebkeyconverter-cli show [--zeb-password-env VAR | --zeb-password-fd N] [--] FILE...\n"
    "Converts the ZEB key container (or PKCS#12 file) in FOLDER, with the certificates found there,\n"
    "into FOLDER/mykeys/NAME-DATE.pfx, .p8c and .p7b.\n"
    "\n"
    "Options:\n";

const char* kUsageTail =
    "\n"
    "Each option is given at most once and an option's value follows it as the next argument; a value\n"
    "cannot start with \"-\". \"--\" ends the options (for a FOLDER or FILE whose name starts with \"-\").\n"
    "\n"
    "show prints what certificate files and key files (ZEB or PKCS#12) hold, without any secret:\n"
    "serial, names, validity, algorithms and extensions of a certificate; kind, curve, public key,\n"
    "second key and the matching certificate in the same folder for a key file (its password is\n"
    "asked for as for a conversion), and the certificate of the second key when it is there.\n"
    "\n"
    "--second-key writes a second set beside the first: the second key, the certificate in FOLDER that\n"
    "holds its public key, the intermediate and the root, named after that certificate's file\n"
    "(CERTNAME-DATE.pfx, .p8c and .p7b), or NAME-key2-DATE.* with --alias NAME. When the container has\n"
    "no second key or its chain cannot be used, the first set is written, the message says why, and\n"
    "the exit code is 10.\n"
    "\n"
    "A root certificate that FOLDER does not hold is looked for in these folders, in this order:\n"
    "$XDG_DATA_HOME/zebkeyconverter/cacerts (by default ~/.local/share/zebkeyconverter/cacerts),\n"
    "cacerts beside the program, and PREFIX/share/zebkeyconverter/cacerts of the program's PREFIX\n"
    "(/usr/share/zebkeyconverter/cacerts when installed from the package).\n"
    "\n"
    "Passwords are never taken from the command line. Without an option they are asked for on the\n"
    "terminal without echo; an empty PKCS#12 password reuses the ZEB password. With no terminal and\n"
    "no option, the ZEB password is an error and the PKCS#12 password is empty. A password must be\n"
    "UTF-8 text.\n"
    "\n"
    "Exit codes:\n"
    "  0  files written\n"
    "  1  usage error\n"
    "  2  missing or unusable password, or unusable key name\n"
    "  3  key file missing\n"
    "  4  key container cannot be decoded (wrong password or damaged file)\n"
    "  5  a certificate file cannot be decoded\n"
    "  6  owner, intermediate or root certificate not found\n"
    "  7  the certificate chain check failed\n"
    "  8  the new container did not read back correctly\n"
    "  9  input/output or other error\n"
    "  10 --second-key: the files of the first key were written, the second key's were not\n"
    "  11 the key file is a PKCS#12 file of another writer in a form or with a key not converted\n";

std::string usageText()
{
    std::string text = kUsageHead;
    for (const auto& o : kOptions) {
        std::string left = "  ";
        if (!o.shortName.empty()) left.append(o.shortName).append(", ");
        left.append(o.name);
        if (o.value != TCliValue::none) left.append(" ").append(o.valueName);
        left.resize(std::max<size_t>(left.size() + 1, 29), ' ');
        text.append(left).append(o.help).append("\n");
    }
    return text + kUsageTail;
}

// One line from a file descriptor, without the line end. The line is a password: it grows in
// wiping storage, so no buffer it leaves behind on the way (a longer line moves to a larger one)
// goes back to the heap unwiped.
bool readLineFromFd(int fd, TSecureBytes& line)
{
    line.clear();
    uint8_t c;
    for (;;) {
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0;
        if (c == '\n') return true;
        line.push_back(c);
    }
}

std::string_view textOf(const TSecureBytes& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The terminal state that a signal puts back while a password prompt waits with echo off.
constexpr int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
volatile sig_atomic_t gPromptTty = -1;
termios gPromptSaved {};
struct sigaction gPromptPrevious[std::size(kPromptSignals)] {};

extern "C" void restoreTerminalOnSignal(int sig)
{
    const int savedErrno = errno;
    if (gPromptTty >= 0) ::tcsetattr(gPromptTty, TCSANOW, &gPromptSaved);
    // the action the program had before the prompt (the default one ends it) takes the signal again;
    // it is delivered once this handler returns
    for (size_t k = 0; k < std::size(kPromptSignals); ++k)
        if (kPromptSignals[k] == sig) ::sigaction(sig, &gPromptPrevious[k], nullptr);
    ::raise(sig);
    errno = savedErrno;
}

// Echo off for the life of the object, and back on however the prompt ends: normally, or by
// SIGINT, SIGTERM, SIGHUP or SIGQUIT. A signal the program ignores stays ignored.
class TNoEchoPrompt {
public:
    explicit TNoEchoPrompt(int tty) : ftty(tty)
    {
        if (::tcgetattr(tty, &fsaved) != 0) return;
        gPromptSaved = fsaved;
        gPromptTty = tty;
        for (size_t k = 0; k < std::size(kPromptSignals); ++k) {
            ::sigaction(kPromptSignals[k], nullptr, &gPromptPrevious[k]);
            if (gPromptPrevious[k].sa_handler == SIG_IGN) continue;
            struct sigaction sa {};
            sa.sa_handler = restoreTerminalOnSignal;
            sigemptyset(&sa.sa_mask);
            for (int other : kPromptSignals) sigaddset(&sa.sa_mask, other);
            fhandled[k] = ::sigaction(kPromptSignals[k], &sa, nullptr) == 0;
        }
        termios noecho = fsaved;
        noecho.c_lflag &= static_cast<tcflag_t>(~ECHO);
        noecho.c_lflag |= ECHONL;
        factive = ::tcsetattr(tty, TCSAFLUSH, &noecho) == 0;
    }
    ~TNoEchoPrompt()
    {
        if (factive) ::tcsetattr(ftty, TCSAFLUSH, &fsaved);
        for (size_t k = 0; k < std::size(kPromptSignals); ++k)
            if (fhandled[k]) ::sigaction(kPromptSignals[k], &gPromptPrevious[k], nullptr);
        gPromptTty = -1;
    }
    TNoEchoPrompt(const TNoEchoPrompt&) = delete;
    TNoEchoPrompt& operator=(const TNoEchoPrompt&) = delete;

private:
    int ftty;
    termios fsaved {};
    bool factive = false;
    bool fhandled[std::size(kPromptSignals)] {};
};

// Asks on the terminal without echo.
bool askPassword(int tty, const std::string& prompt, TSecureBytes& answer)
{
    if (tty < 0) return false;
    bool ok;
    {
        TNoEchoPrompt noEcho(tty);  // echo is off before the prompt shows
        (void)!::write(tty, prompt.data(), prompt.size());
        ok = readLineFromFd(tty, answer);
    }
    if (!answer.empty() && answer.back() == '\r') answer.pop_back();
    return ok;
}

struct PasswordSource {
    std::string env;
    int fd = -1;
};

// A file descriptor number: decimal digits only (no sign, no blanks), at most 1000000.
bool parseFd(const std::string& s, int& fd)
{
    if (s.empty() || s.size() > 7) return false;
    long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > 1000000) return false;
    fd = static_cast<int>(v);
    return true;
}

PasswordSource passwordSource(const TCliArguments& a, std::string_view envOption, std::string_view fdOption)
{
    PasswordSource src;
    src.env = a.value(envOption);
    if (a.has(fdOption)) parseFd(a.value(fdOption), src.fd);  // checked by the parser
    return src;
}

enum class PwResult { ok, missing, error };

// `label` names the password in the refusal of one that is not UTF-8; `what` in the other messages.
PwResult obtainPassword(const PasswordSource& src, int tty, const std::string& prompt, const std::u16string& label,
                        TSecurePassword& out, std::ostream& err, const char* what)
{
    TSecureBytes value;  // wiped when it goes
    if (!src.env.empty()) {
        const char* v = std::getenv(src.env.c_str());
        if (v == nullptr) {
            err << "zebkeyconverter-cli: environment variable " << src.env << " (" << what << ") is not set\n";
            return PwResult::error;
        }
        const std::string_view text(v);
        value.assign(text.begin(), text.end());
    } else if (src.fd >= 0) {
        if (!readLineFromFd(src.fd, value)) {
            err << "zebkeyconverter-cli: cannot read the " << what << " from file descriptor " << src.fd << "\n";
            return PwResult::error;
        }
        if (!value.empty() && value.back() == '\r') value.pop_back();
    } else if (!askPassword(tty, prompt, value)) {
        return PwResult::missing;
    }
    // bytes that are not UTF-8 would each become U+FFFD, and other passwords would then open the result
    if (!zebtext::isUtf8(textOf(value))) {
        err << terminalText(label + zebmsg::passwordNotUtf8) << "\n";
        return PwResult::error;
    }
    out = TSecurePassword(zebtext::fromUtf8(textOf(value)));
    return PwResult::ok;
}

class TCliUi : public TConversionUi {
public:
    explicit TCliUi(std::filesystem::path folder) : ffolder(std::move(folder)) {}
    std::optional<std::filesystem::path> chooseFolder(const std::u16string&) override { return ffolder; }
    void showMessage(const std::u16string& t) override { fmessages.push_back(t); }
    void showError(const std::u16string& t) override { ferrors.push_back(t); }
    std::vector<std::u16string> fmessages, ferrors;

private:
    std::filesystem::path ffolder;
};

int exitCodeOf(TConversionOutcome o)
{
    switch (o) {
    case TConversionOutcome::written: return zebexit::ok;
    case TConversionOutcome::noPassword:
    case TConversionOutcome::badInput: return zebexit::badInput;
    case TConversionOutcome::keyFileMissing: return zebexit::keyFileMissing;
    case TConversionOutcome::keyDecodeFailed: return zebexit::keyDecodeFailed;
    case TConversionOutcome::keyFormUnsupported: return zebexit::keyFormUnsupported;
    case TConversionOutcome::certificateError: return zebexit::certificateError;
    case TConversionOutcome::chainNotFound: return zebexit::chainNotFound;
    case TConversionOutcome::chainInvalid: return zebexit::chainInvalid;
    case TConversionOutcome::containerCheckFailed: return zebexit::containerFailed;
    case TConversionOutcome::cancelled:
    case TConversionOutcome::error: break;
    }
    return zebexit::otherError;
}

const TCliOption* findOption(std::string_view arg)
{
    for (const auto& o : kOptions)
        if (arg == o.name || (!o.shortName.empty() && arg == o.shortName)) return &o;
    return nullptr;
}

} // namespace

std::span<const TCliOption> cliOptions() { return kOptions; }

std::string TCliArguments::value(std::string_view name) const
{
    auto it = options.find(name);
    return it == options.end() ? std::string() : it->second;
}

std::optional<TCliArguments> parseCliArguments(const std::vector<std::string>& args, std::string& error)
{
    TCliArguments r;
    size_t i = 0;
    if (!args.empty() && args[0] == "show") {
        r.show = true;
        i = 1;
    }
    const char* command = r.show ? "show" : "the conversion";
    auto fail = [&](std::string message) {
        error = std::move(message);
        return std::nullopt;
    };
    bool optionsEnded = false;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            if (a.empty()) return fail(std::string("an empty name is not a ") + (r.show ? "FILE" : "FOLDER"));
            r.operands.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        // only the part before an "=" is ever repeated in a message: what follows may be a password
        const std::string name = a.substr(0, a.find('='));
        if (name == "--zeb-password" || name == "--pkcs12-password")
            return fail("passwords are not taken from the command line (they would show in process lists); use "
                        "the terminal, --*-password-env or --*-password-fd");
        const TCliOption* o = findOption(a);
        if (o == nullptr) return fail("unknown option " + name);
        const std::string optionName(o->name);
        if (!(r.show ? o->show : o->convert)) return fail("option " + optionName + " is not taken by " + command);
        if (r.has(o->name)) return fail("option " + optionName + " is given twice");
        if (o->exclusiveGroup != 0)
            for (const auto& other : kOptions)
                if (&other != o && other.exclusiveGroup == o->exclusiveGroup && r.has(other.name))
                    return fail("options " + std::string(other.name) + " and " + optionName +
                                " exclude each other");
        std::string v;
        if (o->value != TCliValue::none) {
            if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1][0] == '-')
                return fail("option " + optionName + " needs a " + std::string(o->valueName) +
                            " value after it (a value cannot be empty or start with \"-\")");
            v = args[++i];
            int fd;
            if (o->value == TCliValue::descriptor && !parseFd(v, fd))
                return fail("option " + optionName + " needs a file descriptor number");
        }
        r.options.emplace(optionName, std::move(v));
    }
    if (r.has("--help") || r.has("--version")) return r;
    if (r.show) {
        if (r.operands.empty()) return fail("show needs at least one FILE");
    } else if (r.operands.empty()) {
        return fail("missing FOLDER");
    } else if (r.operands.size() > 1) {
        return fail("only one folder can be given");
    }
    return r;
}

std::string terminalText(const std::u16string& s)
{
    // the window's line break pairs become plain new lines on a terminal
    std::string out = zebtext::toUtf8(s);
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    return out;
}

namespace {

int runShow(const TCliArguments& a, std::ostream& out, std::ostream& err, int terminalFd)
{
    const PasswordSource src = passwordSource(a, "--zeb-password-env", "--zeb-password-fd");
    auto ask = [&](TSecurePassword& password) {
        return obtainPassword(src, terminalFd, "Пароль захисту ключа: ", u"Пароль захисту ключа", password, err,
                              "key password") == PwResult::ok;
    };
    return showFiles(a.operands, out, err, ask);
}

int runConversionCommand(const TCliArguments& a, std::ostream& out, std::ostream& err, int terminalFd)
{
    TConversionInputs in;
    if (a.has("--key")) in.keyFileName = zebtext::fromUtf8(a.value("--key"));
    in.alias = zebtext::fromUtf8(a.value("--alias"));
    in.saveCertificates = !a.has("--no-certs");
    in.saveSecondKey = a.has("--second-key");
    const std::vector<std::filesystem::path> rootStores =
        a.has("--root-store") ? std::vector<std::filesystem::path>{a.value("--root-store")} : defaultRootStoreFolders();
    const std::string& folder = a.operands.front();

    switch (obtainPassword(passwordSource(a, "--zeb-password-env", "--zeb-password-fd"), terminalFd,
                           "Пароль захисту ключа в форматі ZEB: ", u"Пароль захисту ключа в форматі ZEB",
                           in.zebPassword, err, "ZEB password")) {
    case PwResult::error: return zebexit::badInput;
    case PwResult::missing:
        err << "zebkeyconverter-cli: no terminal to ask for the ZEB password; use --zeb-password-env VAR or "
               "--zeb-password-fd N\n";
        return zebexit::badInput;
    case PwResult::ok: break;
    }
    switch (obtainPassword(passwordSource(a, "--pkcs12-password-env", "--pkcs12-password-fd"), terminalFd,
                           "Пароль захисту ключа в форматі PKCS#12 (PFX) (Enter: пароль ZEB): ",
                           u"Пароль захисту ключа в форматі PKCS#12 (PFX)", in.pkcs12Password, err,
                           "PKCS#12 password")) {
    case PwResult::error: return zebexit::badInput;
    case PwResult::missing: in.pkcs12Password.clear(); break;
    case PwResult::ok: break;
    }

    TCliUi ui{std::filesystem::path(folder)};
    TConversionResult r = runConversion(in, rootStores, ui);

    const bool ok = r.outcome == TConversionOutcome::written;
    for (size_t i = 0; i < ui.fmessages.size(); ++i) {
        const bool last = i + 1 == ui.fmessages.size();
        std::u16string message = ui.fmessages[i];
        // the window's message names key-6.dat whatever was typed; here the file named with --key is named
        if (message == zebmsg::keyFileMissing && in.keyFileName != u"key-6.dat")
            message = zebmsg::keyFileMissingNamed + zebtext::escapeControls(in.keyFileName) + u")";
        (ok || !last ? out : err) << terminalText(message) << "\n";
    }
    for (const auto& e : ui.ferrors) err << terminalText(e) << "\n";
    if (ok && in.saveSecondKey && r.secondKey != TSecondKeyOutcome::written &&
        r.secondKey != TSecondKeyOutcome::notRequested)
        return zebexit::secondKeyNotWritten;
    return exitCodeOf(r.outcome);
}

} // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, int terminalFd)
{
    std::string error;
    const std::optional<TCliArguments> parsed = parseCliArguments(args, error);
    if (!parsed) {
        err << "zebkeyconverter-cli: " << error << "\n" << usageText();
        return zebexit::usage;
    }
    if (parsed->has("--help")) {
        out << usageText();
        return zebexit::ok;
    }
    if (parsed->has("--version")) {
        out << "zebkeyconverter-cli " << zebVersion << "\n";
        return zebexit::ok;
    }
    return parsed->show ? runShow(*parsed, out, err, terminalFd) : runConversionCommand(*parsed, out, err, terminalFd);
}
