#pragma once
// zebkeyconverter-cli: the conversion workflow for scripts and servers.
#include <iosfwd>
#include <string>
#include <vector>

// Runs the command line `args` (without the program name); messages go to `out` (success) and `err`
// (failure). `interactiveInput` (may be null) is the terminal used to ask for passwords without echo;
// null means no terminal. Returns the exit code.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, int terminalFd = -1);

// UTF-16 text of the workflow as UTF-8 for a terminal (CR LF pairs become new lines).
std::string terminalText(const std::u16string& text);

// Exit codes, one per outcome class.
namespace zebexit {
constexpr int ok = 0;
constexpr int usage = 1;
constexpr int badInput = 2;         // missing password, unusable key name
constexpr int keyFileMissing = 3;
constexpr int keyDecodeFailed = 4;  // wrong password or damaged key container
constexpr int certificateError = 5; // a certificate file cannot be decoded
constexpr int chainNotFound = 6;    // owner, intermediate or root certificate not found
constexpr int chainInvalid = 7;     // the certificate chain check failed
constexpr int containerFailed = 8;  // the new container did not read back correctly
constexpr int otherError = 9;       // input/output and other errors
} // namespace zebexit
