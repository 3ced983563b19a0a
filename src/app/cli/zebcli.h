#pragma once
// zebkeyconverter-cli: the conversion workflow for scripts and servers.
#include <iosfwd>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Runs the command line `args` (without the program name); messages go to `out` (success) and `err`
// (failure). `terminalFd` is the terminal used to ask for passwords without echo; -1 means no
// terminal. Returns the exit code.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, int terminalFd = -1);

// UTF-16 text of the workflow as UTF-8 for a terminal (CR LF pairs become new lines).
std::string terminalText(const std::u16string& text);

// What an option carries after its name.
enum class TCliValue {
    none,        // a flag
    text,        // any text that does not start with "-"
    descriptor,  // a file descriptor number
};

// One option of the command line. The table of them (cliOptions) drives the parser and the help text.
struct TCliOption {
    std::string_view name;       // "--key"
    std::string_view shortName;  // "-h", or empty
    TCliValue value;
    std::string_view valueName;  // "FILE" in the help text
    bool convert;                // accepted by the conversion
    bool show;                   // accepted by `show`
    int exclusiveGroup;          // options sharing a group other than 0 exclude each other
    std::string_view help;
};

std::span<const TCliOption> cliOptions();

// A parsed command line.
struct TCliArguments {
    bool show = false;  // the `show` command
    // the options given, by their long name, with their values ("" for a flag)
    std::map<std::string, std::string, std::less<>> options;
    std::vector<std::string> operands;  // FOLDER, or the FILEs of `show`

    bool has(std::string_view name) const { return options.find(name) != options.end(); }
    // The value of an option; empty when it was not given.
    std::string value(std::string_view name) const;
};

// Parses without any side effect. Usage errors: an unknown option, an option given twice, two options
// of one exclusive group, an option without its value (given last, empty, or followed by something
// that starts with "-"), a descriptor that is not a number, a password on the command line, an option
// that the command does not take, a missing or a second FOLDER, `show` without FILE. On a usage error
// the answer is nullopt and `error` holds the message (it never repeats what followed an "=" or a
// password option). "--" ends the options: everything after it is an operand.
std::optional<TCliArguments> parseCliArguments(const std::vector<std::string>& args, std::string& error);

// Exit codes, one per outcome class.
namespace zebexit {
constexpr int ok = 0;
constexpr int usage = 1;
constexpr int badInput = 2;         // missing or unusable password, unusable key name
constexpr int keyFileMissing = 3;
constexpr int keyDecodeFailed = 4;  // wrong password or damaged key container
constexpr int certificateError = 5; // a certificate file cannot be decoded
constexpr int chainNotFound = 6;    // owner, intermediate or root certificate not found
constexpr int chainInvalid = 7;     // the certificate chain check failed
constexpr int containerFailed = 8;  // the new container did not read back correctly
constexpr int otherError = 9;       // input/output and other errors
constexpr int secondKeyNotWritten = 10;  // --second-key: the first set was written, the second key was not
constexpr int keyFormUnsupported = 11;   // a PKCS#12 key file of another writer in a form or with a key not converted
} // namespace zebexit
