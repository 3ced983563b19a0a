#include "app/cli/zebcli.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ostream>
#include <termios.h>
#include <unistd.h>

#include "app/cli/zebshow.h"
#include "app/core/conversion.h"
#include "app/core/zebfiles.h"
#include "app/core/zebmessages.h"
#include "platform/securewipe.h"
#include "platform/zebtext.h"

namespace {

const char* kUsage =
    "Usage: zebkeyconverter-cli [options] FOLDER\n"
    "       zebkeyconverter-cli show [--zeb-password-env VAR | --zeb-password-fd N] FILE...\n"
    "Converts the ZEB key container (or PKCS#12 file) in FOLDER, with the certificates found there,\n"
    "into FOLDER/mykeys/NAME-DATE.pfx, .p8c and .p7b.\n"
    "\n"
    "Options:\n"
    "  --key FILE                 key file name inside FOLDER (default key-6.dat)\n"
    "  --alias NAME               new key name for the output files (default: owner certificate file name)\n"
    "  --no-certs                 do not write the .p7b certificate bundle\n"
    "  --root-store DIR           folder of root certificates (default: cacerts beside the program)\n"
    "  --zeb-password-env VAR     read the ZEB password from environment variable VAR\n"
    "  --zeb-password-fd N        read the ZEB password as one line from file descriptor N\n"
    "  --pkcs12-password-env VAR  read the PKCS#12 password from environment variable VAR\n"
    "  --pkcs12-password-fd N     read the PKCS#12 password as one line from file descriptor N\n"
    "  -h, --help                 show this help\n"
    "\n"
    "show prints what certificate files and key files (ZEB or PKCS#12) hold, without any secret:\n"
    "serial, names, validity, algorithms and extensions of a certificate; kind, curve, public key,\n"
    "second key and the matching certificate in the same folder for a key file (its password is\n"
    "asked for as for a conversion).\n"
    "\n"
    "Passwords are never taken from the command line. Without an option they are asked for on the\n"
    "terminal without echo; an empty PKCS#12 password reuses the ZEB password. With no terminal and\n"
    "no option, the ZEB password is an error and the PKCS#12 password is empty.\n"
    "\n"
    "Exit codes:\n"
    "  0  files written\n"
    "  1  usage error\n"
    "  2  missing password or unusable key name\n"
    "  3  key file missing\n"
    "  4  key container cannot be decoded (wrong password or damaged file)\n"
    "  5  a certificate file cannot be decoded\n"
    "  6  owner, intermediate or root certificate not found\n"
    "  7  the certificate chain check failed\n"
    "  8  the new container did not read back correctly\n"
    "  9  input/output or other error\n";

// One line from a file descriptor, without the line end.
bool readLineFromFd(int fd, std::string& line)
{
    line.clear();
    line.reserve(1024);  // a password line: no reallocation leaves copies behind
    char c;
    for (;;) {
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0;
        if (c == '\n') return true;
        line.push_back(c);
    }
}

// Asks on the terminal without echo.
bool askPassword(int tty, const std::string& prompt, std::string& answer)
{
    if (tty < 0) return false;
    (void)!::write(tty, prompt.data(), prompt.size());
    termios old {};
    bool restore = ::tcgetattr(tty, &old) == 0;
    if (restore) {
        termios noecho = old;
        noecho.c_lflag &= static_cast<tcflag_t>(~ECHO);
        noecho.c_lflag |= ECHONL;
        ::tcsetattr(tty, TCSAFLUSH, &noecho);
    }
    bool ok = readLineFromFd(tty, answer);
    if (restore) ::tcsetattr(tty, TCSAFLUSH, &old);
    if (!answer.empty() && answer.back() == '\r') answer.pop_back();
    return ok;
}

struct PasswordSource {
    std::string env;
    int fd = -1;
    bool given() const { return !env.empty() || fd >= 0; }
};

enum class PwResult { ok, missing, error };

PwResult obtainPassword(const PasswordSource& src, int tty, const std::string& prompt, std::u16string& out,
                        std::ostream& err, const char* what)
{
    std::string value;
    if (!src.env.empty()) {
        const char* v = std::getenv(src.env.c_str());
        if (v == nullptr) {
            err << "zebkeyconverter-cli: environment variable " << src.env << " (" << what << ") is not set\n";
            return PwResult::error;
        }
        value = v;
    } else if (src.fd >= 0) {
        if (!readLineFromFd(src.fd, value)) {
            err << "zebkeyconverter-cli: cannot read the " << what << " from file descriptor " << src.fd << "\n";
            return PwResult::error;
        }
        if (!value.empty() && value.back() == '\r') value.pop_back();
    } else if (!askPassword(tty, prompt, value)) {
        return PwResult::missing;
    }
    out = zebtext::fromUtf8(value);
    secureWipe(value.data(), value.size());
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
    case TConversionOutcome::certificateError: return zebexit::certificateError;
    case TConversionOutcome::chainNotFound: return zebexit::chainNotFound;
    case TConversionOutcome::chainInvalid: return zebexit::chainInvalid;
    case TConversionOutcome::containerCheckFailed: return zebexit::containerFailed;
    case TConversionOutcome::cancelled:
    case TConversionOutcome::error: break;
    }
    return zebexit::otherError;
}

bool parseFd(const std::string& s, int& fd)
{
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s.c_str(), &end, 10);
    if (errno != 0 || end == s.c_str() || *end != '\0' || v < 0 || v > 1000000) return false;
    fd = static_cast<int>(v);
    return true;
}

} // namespace

std::string terminalText(const std::u16string& s)
{
    // the window's line break pairs become plain new lines on a terminal
    std::string out = zebtext::toUtf8(s);
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    return out;
}

int runShow(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, int terminalFd)
{
    PasswordSource src;
    std::vector<std::string> files;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if ((a == "--zeb-password-env" || a == "--zeb-password-fd") && i + 1 < args.size()) {
            if (a == "--zeb-password-env") src.env = args[++i];
            else if (!parseFd(args[++i], src.fd)) {
                err << "zebkeyconverter-cli: " << a << " needs a file descriptor number\n";
                return zebexit::usage;
            }
        } else if (!a.empty() && a[0] == '-') {
            err << "zebkeyconverter-cli: unknown option " << a << "\n" << kUsage;
            return zebexit::usage;
        } else {
            files.push_back(a);
        }
    }
    if (files.empty()) {
        err << "zebkeyconverter-cli: show needs at least one FILE\n" << kUsage;
        return zebexit::usage;
    }
    auto ask = [&](std::u16string& password) {
        return obtainPassword(src, terminalFd, "Пароль захисту ключа: ", password, err, "key password") ==
               PwResult::ok;
    };
    return showFiles(files, out, err, ask);
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, int terminalFd)
{
    if (!args.empty() && args[0] == "show") return runShow(args, out, err, terminalFd);
    TConversionInputs in;
    PasswordSource zebSrc, p12Src;
    std::string folder;
    std::filesystem::path rootStore = defaultRootStoreFolder();

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) return false;
            v = args[++i];
            return true;
        };
        std::string v;
        if (a == "-h" || a == "--help") {
            out << kUsage;
            return zebexit::ok;
        } else if (a == "--key") {
            if (!value(v)) break;
            in.keyFileName = zebtext::fromUtf8(v);
        } else if (a == "--alias") {
            if (!value(v)) break;
            in.alias = zebtext::fromUtf8(v);
        } else if (a == "--no-certs") {
            in.saveCertificates = false;
        } else if (a == "--root-store") {
            if (!value(v)) break;
            rootStore = v;
        } else if (a == "--zeb-password-env") {
            if (!value(zebSrc.env)) break;
        } else if (a == "--pkcs12-password-env") {
            if (!value(p12Src.env)) break;
        } else if (a == "--zeb-password-fd" || a == "--pkcs12-password-fd") {
            if (!value(v) || !parseFd(v, a == "--zeb-password-fd" ? zebSrc.fd : p12Src.fd)) {
                err << "zebkeyconverter-cli: " << a << " needs a file descriptor number\n" << kUsage;
                return zebexit::usage;
            }
        } else if (a == "--zeb-password" || a == "--pkcs12-password" || a.rfind("--zeb-password=", 0) == 0 ||
                   a.rfind("--pkcs12-password=", 0) == 0) {
            err << "zebkeyconverter-cli: passwords are not taken from the command line (they would show in process "
                   "lists); use the terminal, --*-password-env or --*-password-fd\n";
            return zebexit::usage;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            err << "zebkeyconverter-cli: unknown option " << a << "\n" << kUsage;
            return zebexit::usage;
        } else if (folder.empty()) {
            folder = a;
            continue;
        } else {
            err << "zebkeyconverter-cli: only one folder can be given\n" << kUsage;
            return zebexit::usage;
        }
        continue;
    }
    if (folder.empty()) {
        err << "zebkeyconverter-cli: missing FOLDER (or an option value)\n" << kUsage;
        return zebexit::usage;
    }

    switch (obtainPassword(zebSrc, terminalFd, "Пароль захисту ключа в форматі ZEB: ", in.zebPassword, err,
                           "ZEB password")) {
    case PwResult::error: return zebexit::badInput;
    case PwResult::missing:
        err << "zebkeyconverter-cli: no terminal to ask for the ZEB password; use --zeb-password-env VAR or "
               "--zeb-password-fd N\n";
        return zebexit::badInput;
    case PwResult::ok: break;
    }
    switch (obtainPassword(p12Src, terminalFd,
                           "Пароль захисту ключа в форматі PKCS#12 (PFX) (Enter: пароль ZEB): ", in.pkcs12Password,
                           err, "PKCS#12 password")) {
    case PwResult::error: secureWipe(in.zebPassword); return zebexit::badInput;
    case PwResult::missing: in.pkcs12Password.clear(); break;
    case PwResult::ok: break;
    }

    TCliUi ui{std::filesystem::path(folder)};
    TConversionResult r = runConversion(in, rootStore, ui);
    secureWipe(in.zebPassword);
    secureWipe(in.pkcs12Password);

    const bool ok = r.outcome == TConversionOutcome::written;
    for (size_t i = 0; i < ui.fmessages.size(); ++i) {
        const bool last = i + 1 == ui.fmessages.size();
        (ok || !last ? out : err) << terminalText(ui.fmessages[i]) << "\n";
    }
    for (const auto& e : ui.ferrors) err << terminalText(e) << "\n";
    return exitCodeOf(r.outcome);
}
