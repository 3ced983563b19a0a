#include "app/cli/zebcli.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <fcntl.h>
#include <poll.h>
#include <vector>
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
    "UTF-8 text. A password from a descriptor or the terminal is one line of at most 8192 bytes; an\n"
    "environment variable that held a password is wiped and removed from the environment once read.\n"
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

// Text given on the command line as a message shows it: control characters and bytes that are not
// UTF-8 escaped.
std::string shown(const std::string& text) { return zebtext::toUtf8(pathForMessage(text)); }

// The longest password line read from a descriptor or the terminal, in bytes (without the line end).
constexpr size_t kPasswordLimit = 8192;

enum class TPasswordRead { ok, failed, tooLong };

std::string_view textOf(const TSecureBytes& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Appends a block read from a descriptor to a password buffer and wipes the block.
void takeBlock(TSecureBytes& into, uint8_t* block, size_t n)
{
    into.insert(into.end(), block, block + n);
    secureWipe(block, n);
}

// Moves the first line of `buffer` (without its line end) to `line`; false when there is none yet.
bool takeLine(TSecureBytes& buffer, TSecureBytes& line)
{
    const auto nl = std::find(buffer.begin(), buffer.end(), uint8_t('\n'));
    if (nl == buffer.end()) return false;
    line.assign(buffer.begin(), nl);
    buffer.erase(buffer.begin(), nl + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// Password lines of descriptors, read in blocks. What a block brings after the first line stays here
// for the next password read from the same descriptor (both passwords may come from one).
class TPasswordLines {
public:
    TPasswordRead read(int fd, TSecureBytes& line)
    {
        line.clear();
        TSecureBytes& buffer = frest[fd];
        uint8_t block[512];
        for (;;) {
            if (takeLine(buffer, line)) return line.size() > kPasswordLimit ? TPasswordRead::tooLong : TPasswordRead::ok;
            if (buffer.size() > kPasswordLimit + 1) return TPasswordRead::tooLong;  // room for a CR
            const ssize_t n = ::read(fd, block, sizeof block);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return TPasswordRead::failed;
            if (n == 0) {  // the end of the input ends the last line
                line.assign(buffer.begin(), buffer.end());
                buffer.clear();
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return line.size() > kPasswordLimit ? TPasswordRead::tooLong : TPasswordRead::ok;
            }
            takeBlock(buffer, block, static_cast<size_t>(n));
        }
    }

private:
    std::map<int, TSecureBytes> frest;
};

// --- the prompt on a terminal -----------------------------------------------------------------------

// Signals whose default action ends the program (its terminal must get its echo back first), those
// that stop it (echo back while stopped, off again and the prompt repeated when it goes on), and the
// one that continues it after a stop the program could not see (SIGSTOP).
constexpr int kEndingSignals[] = {SIGHUP, SIGINT,  SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE,
                                  SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR, SIGSYS, SIGTRAP,
                                  SIGSTKFLT};
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

volatile sig_atomic_t gPromptSignal = 0;
volatile sig_atomic_t gPromptContinued = 0;
volatile sig_atomic_t gPromptWake = -1;  // the write end of the prompt's wake-up pipe

// Notes the signal and wakes the prompt's wait (poll on the terminal and this pipe), which then acts
// on it outside the handler.
extern "C" void notePromptSignal(int sig)
{
    const int savedErrno = errno;
    if (sig == SIGCONT) gPromptContinued = 1;
    else gPromptSignal = sig;
    if (gPromptWake >= 0) (void)!::write(gPromptWake, "", 1);
    errno = savedErrno;
}

std::vector<int> promptSignals()
{
    std::vector<int> all(std::begin(kEndingSignals), std::end(kEndingSignals));
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) all.push_back(sig);
    all.insert(all.end(), std::begin(kStopSignals), std::end(kStopSignals));
    all.push_back(SIGCONT);
    return all;
}

bool isStopSignal(int sig) { return std::find(std::begin(kStopSignals), std::end(kStopSignals), sig) != std::end(kStopSignals); }

// The terminal without echo and the signals of the prompt taken, for the life of the object. A signal
// only notes itself (and wakes the wait through a pipe); the prompt acts on it between reads, so the
// terminal is always in a known state when it does.
class TPromptSession {
public:
    TPromptSession(int tty, int promptFd, std::string_view prompt) : ftty(tty), fpromptFd(promptFd), fprompt(prompt)
    {
        if (::pipe2(fwake, O_NONBLOCK | O_CLOEXEC) != 0) fwake[0] = fwake[1] = -1;
        gPromptSignal = 0;
        gPromptContinued = 0;
        gPromptWake = fwake[1];
        fsignals = promptSignals();
        factions.resize(fsignals.size());
        fhandled.assign(fsignals.size(), false);
        for (size_t k = 0; k < fsignals.size(); ++k) {
            if (::sigaction(fsignals[k], nullptr, &factions[k]) != 0) continue;
            if (factions[k].sa_handler == SIG_IGN) continue;  // a signal the program ignores stays ignored
            fhandled[k] = ::sigaction(fsignals[k], &handling(), nullptr) == 0;
        }
        fsaved = ::tcgetattr(tty, &fterminal) == 0;
        echoOffAndPrompt();
    }
    ~TPromptSession()
    {
        restoreTerminal();
        restoreActions();
        gPromptWake = -1;
        for (int fd : fwake)
            if (fd >= 0) ::close(fd);
    }
    TPromptSession(const TPromptSession&) = delete;
    TPromptSession& operator=(const TPromptSession&) = delete;

    // Waits until the terminal has input. A signal on the way is acted on as the program would have
    // without the prompt (after the terminal got its echo back); `restarted` tells that the prompt was
    // shown again and the answer begins anew. False when the terminal cannot be waited on.
    bool readable(bool& restarted)
    {
        restarted = false;
        for (;;) {
            if (acted(restarted)) continue;
            pollfd p[2] = {{ftty, POLLIN, 0}, {fwake[0], POLLIN, 0}};
            const int r = ::poll(p, fwake[0] >= 0 ? 2 : 1, -1);
            if (r < 0 && errno != EINTR) return false;
            if (r > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && gPromptSignal == 0 && !gPromptContinued)
                return true;
            if (fended) return false;
        }
    }

private:
    static const struct sigaction& handling()
    {
        static const struct sigaction sa = [] {
            struct sigaction a {};
            a.sa_handler = notePromptSignal;  // no SA_RESTART: a wait for input ends at once
            sigfillset(&a.sa_mask);
            return a;
        }();
        return sa;
    }
    void drainWake()
    {
        char buf[64];
        if (fwake[0] >= 0)
            while (::read(fwake[0], buf, sizeof buf) > 0) {
            }
    }
    // Acts on a signal that came; true when there was one.
    bool acted(bool& restarted)
    {
        const int sig = gPromptSignal;
        const bool continued = gPromptContinued != 0;
        if (sig == 0 && !continued) return false;
        gPromptSignal = 0;
        gPromptContinued = 0;
        drainWake();
        if (sig != 0 && isStopSignal(sig)) {
            stop(sig);
            restarted = true;
        } else if (sig != 0) {
            end(sig);
        } else {  // continued after a stop it could not see (SIGSTOP)
            echoOffAndPrompt();
            restarted = true;
        }
        return true;
    }
    void echoOffAndPrompt()
    {
        if (fsaved) {
            termios noecho = fterminal;
            noecho.c_lflag &= static_cast<tcflag_t>(~ECHO);
            noecho.c_lflag |= ECHONL;
            ::tcsetattr(ftty, TCSAFLUSH, &noecho);
        }
        (void)!::write(fpromptFd, fprompt.data(), fprompt.size());
    }
    void restoreTerminal()
    {
        if (fsaved) ::tcsetattr(ftty, TCSAFLUSH, &fterminal);
    }
    void restoreActions()
    {
        for (size_t k = 0; k < fsignals.size(); ++k)
            if (fhandled[k]) ::sigaction(fsignals[k], &factions[k], nullptr);
        std::fill(fhandled.begin(), fhandled.end(), false);
    }
    // Echo on while stopped; off again, and the prompt repeated, when the program goes on.
    void stop(int sig)
    {
        restoreTerminal();
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(sig, &dfl, nullptr);
        ::raise(sig);  // stops here until continued
        ::sigaction(sig, &handling(), nullptr);
        // the SIGCONT that woke the program is this stop's, not one to act on again
        gPromptContinued = 0;
        drainWake();
        echoOffAndPrompt();
    }
    // The terminal as it was and the program's own actions back; then the signal again, which ends
    // the program unless it had a handler of its own (the prompt then ends as a failed read).
    void end(int sig)
    {
        restoreTerminal();
        restoreActions();
        fended = true;
        ::raise(sig);
    }

    int ftty, fpromptFd;
    std::string fprompt;
    int fwake[2] = {-1, -1};
    std::vector<int> fsignals;
    std::vector<struct sigaction> factions;
    std::vector<bool> fhandled;
    termios fterminal {};
    bool fsaved = false, fended = false;
};

// A password read without echo must be one line: whatever of the line was read before the prompt was
// shown again is dropped.
TPasswordRead readPromptLine(TPromptSession& session, int tty, TSecureBytes& line)
{
    TSecureBytes buffer;
    uint8_t block[512];
    for (;;) {
        bool restarted = false;
        if (!session.readable(restarted)) return TPasswordRead::failed;
        if (restarted) buffer.clear();
        const ssize_t n = ::read(tty, block, sizeof block);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return TPasswordRead::failed;
        if (n > 0) takeBlock(buffer, block, static_cast<size_t>(n));
        if (takeLine(buffer, line) || n == 0) {
            if (n == 0) line.assign(buffer.begin(), buffer.end());
            return line.size() > kPasswordLimit ? TPasswordRead::tooLong : TPasswordRead::ok;
        }
        if (buffer.size() > kPasswordLimit + 1) return TPasswordRead::tooLong;
    }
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

// The passwords of one run: from the environment (the variable is wiped and removed once read: no
// child process and no later reader of this process's memory finds it), from descriptors (in blocks,
// a line of at most kPasswordLimit bytes) or from the terminal without echo.
class TPasswordInput {
public:
    TPasswordInput(int terminalFd, std::ostream& err) : fterminal(terminalFd), ferr(err) {}

    // `label` names the password in the refusal of one that is not UTF-8; `what` in the other messages.
    PwResult obtain(const PasswordSource& src, const std::string& prompt, const std::u16string& label,
                    TSecurePassword& out, const char* what)
    {
        TSecureBytes value;  // wiped when it goes
        TPasswordRead read = TPasswordRead::ok;
        if (!src.env.empty()) {
            if (!fromEnvironment(src.env, value)) {
                ferr << "zebkeyconverter-cli: environment variable " << shown(src.env) << " (" << what
                     << ") is not set\n";
                return PwResult::error;
            }
        } else if (src.fd >= 0) {
            if (::isatty(src.fd)) {  // a terminal named by its descriptor is asked as the terminal is
                TPromptSession session(src.fd, fterminal >= 0 ? fterminal : src.fd, prompt);
                read = readPromptLine(session, src.fd, value);
            } else {
                read = flines.read(src.fd, value);
            }
            if (read == TPasswordRead::failed) {
                ferr << "zebkeyconverter-cli: cannot read the " << what << " from file descriptor " << src.fd << "\n";
                return PwResult::error;
            }
        } else {
            if (fterminal < 0) return PwResult::missing;
            TPromptSession session(fterminal, fterminal, prompt);
            read = readPromptLine(session, fterminal, value);
            if (read == TPasswordRead::failed) return PwResult::missing;
        }
        if (read == TPasswordRead::tooLong) {
            ferr << "zebkeyconverter-cli: the " << what << " is longer than " << kPasswordLimit
                 << " bytes; nothing is written\n";
            return PwResult::error;
        }
        if (!value.empty() && value.back() == '\r') value.pop_back();
        // bytes that are not UTF-8 would each become U+FFFD, and other passwords would then open the result
        if (!zebtext::isUtf8(textOf(value))) {
            ferr << terminalText(label + zebmsg::passwordNotUtf8) << "\n";
            return PwResult::error;
        }
        out = TSecurePassword(zebtext::fromUtf8(textOf(value)));
        return PwResult::ok;
    }

private:
    bool fromEnvironment(const std::string& name, TSecureBytes& value)
    {
        if (auto it = fenv.find(name); it != fenv.end()) {  // both passwords from one variable
            value = it->second;
            return true;
        }
        char* v = std::getenv(name.c_str());
        if (v == nullptr) return false;
        const size_t length = std::strlen(v);
        value.assign(v, v + length);
        fenv[name] = value;
        secureWipe(v, length);
        ::unsetenv(name.c_str());
        return true;
    }

    int fterminal;
    std::ostream& ferr;
    TPasswordLines flines;
    std::map<std::string, TSecureBytes> fenv;
};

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
        if (o == nullptr) return fail("unknown option " + shown(name));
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
    TPasswordInput passwords(terminalFd, err);
    auto ask = [&](TSecurePassword& password) {
        return passwords.obtain(src, "Пароль захисту ключа: ", u"Пароль захисту ключа", password, "key password") ==
               PwResult::ok;
    };
    return showFiles(a.operands, out, err, ask);
}

int runConversionCommand(const TCliArguments& a, std::ostream& out, std::ostream& err, int terminalFd)
{
    TConversionInputs in;
    if (a.has("--key")) in.keyFileName = zebtext::fromUtf8(a.value("--key"));
    // a name that is not UTF-8 would be written with U+FFFD in place of its bytes
    if (const std::string alias = a.value("--alias"); !zebtext::isUtf8(alias)) {
        err << "zebkeyconverter-cli: the new key name " << shown(alias)
            << " is not UTF-8 text; check the terminal's encoding\n";
        return zebexit::badInput;
    }
    in.alias = zebtext::fromUtf8(a.value("--alias"));
    in.saveCertificates = !a.has("--no-certs");
    in.saveSecondKey = a.has("--second-key");
    const std::vector<std::filesystem::path> rootStores =
        a.has("--root-store") ? std::vector<std::filesystem::path>{a.value("--root-store")} : defaultRootStoreFolders();
    const std::string& folder = a.operands.front();

    TPasswordInput passwords(terminalFd, err);
    switch (passwords.obtain(passwordSource(a, "--zeb-password-env", "--zeb-password-fd"),
                             "Пароль захисту ключа в форматі ZEB: ", u"Пароль захисту ключа в форматі ZEB",
                             in.zebPassword, "ZEB password")) {
    case PwResult::error: return zebexit::badInput;
    case PwResult::missing:
        err << "zebkeyconverter-cli: no terminal to ask for the ZEB password; use --zeb-password-env VAR or "
               "--zeb-password-fd N\n";
        return zebexit::badInput;
    case PwResult::ok: break;
    }
    const PasswordSource pkcs12Source = passwordSource(a, "--pkcs12-password-env", "--pkcs12-password-fd");
    switch (passwords.obtain(pkcs12Source, "Пароль захисту ключа в форматі PKCS#12 (PFX) (Enter: пароль ZEB): ",
                             u"Пароль захисту ключа в форматі PKCS#12 (PFX)", in.pkcs12Password, "PKCS#12 password")) {
    case PwResult::error: return zebexit::badInput;
    case PwResult::missing: in.pkcs12Password.clear(); break;
    case PwResult::ok:
        // an empty answer on the terminal means the ZEB password; from a script it may be a mistake
        if (in.pkcs12Password.empty() && (!pkcs12Source.env.empty() || pkcs12Source.fd >= 0))
            err << "zebkeyconverter-cli: the PKCS#12 password from "
                << (pkcs12Source.env.empty() ? "file descriptor " + std::to_string(pkcs12Source.fd)
                                             : "environment variable " + shown(pkcs12Source.env))
                << " is empty: the files are protected with the ZEB password\n";
        break;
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
    auto printed = [&] {
        if (out.flush()) return zebexit::ok;
        err << "zebkeyconverter-cli: cannot write to standard output\n";
        return zebexit::otherError;
    };
    if (parsed->has("--help")) {
        out << usageText();
        return printed();
    }
    if (parsed->has("--version")) {
        out << "zebkeyconverter-cli " << zebVersion << "\n";
        return printed();
    }
    int rc = parsed->show ? runShow(*parsed, out, err, terminalFd) : runConversionCommand(*parsed, out, err, terminalFd);
    // what was printed must have arrived: a full disk or a closed pipe behind standard output is an error
    if (!out.flush()) {
        err << "zebkeyconverter-cli: cannot write to standard output\n";
        if (rc == zebexit::ok || rc == zebexit::secondKeyNotWritten) rc = zebexit::otherError;
    }
    return rc;
}
