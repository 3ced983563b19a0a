// The command-line parser: the input is the argument list, split on NUL bytes. Parsing only (nothing
// is read, asked or written). A refused line has a message that never repeats what followed an "=";
// an accepted one holds exactly what was named: each option once, with the argument after it as its
// value, password sources only as named and never two for one password, the operands the command
// needs; and its canonical spelling parses to the same result.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/zebcli.h"

namespace {

const TCliOption* optionOf(std::string_view token)
{
    for (const auto& o : cliOptions())
        if (token == o.name || (!o.shortName.empty() && token == o.shortName)) return &o;
    return nullptr;
}

bool allDigits(const std::string& s)
{
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

void checkAccepted(const std::vector<std::string>& args, const TCliArguments& a)
{
    const bool show = !args.empty() && args[0] == "show";
    if (a.show != show) abort();
    const size_t first = show ? 1 : 0;
    size_t end = args.size();  // options stand before the first "--"
    for (size_t i = first; i < args.size(); ++i)
        if (args[i] == "--") {
            end = i;
            break;
        }

    for (const auto& [name, value] : a.options) {
        const TCliOption* o = optionOf(name);
        if (o == nullptr || o->name != name) abort();
        if (!(show ? o->show : o->convert)) abort();
        // named exactly once before "--", with its value as the next argument
        int times = 0;
        for (size_t i = first; i < end; ++i) {
            if (optionOf(args[i]) != o) continue;
            ++times;
            if (o->value != TCliValue::none && (i + 1 >= args.size() || args[i + 1] != value)) abort();
        }
        if (times != 1) abort();
        if (o->value == TCliValue::none) {
            if (!value.empty()) abort();
        } else if (value.empty() || value[0] == '-') {
            abort();
        }
        if (o->value == TCliValue::descriptor && !allDigits(value)) abort();
        // one source per password
        for (const auto& other : cliOptions())
            if (&other != o && o->exclusiveGroup != 0 && other.exclusiveGroup == o->exclusiveGroup &&
                a.has(other.name))
                abort();
    }
    // an option named on the line is in the result (a value never starts with "-", so no option name is a value)
    for (size_t i = first; i < end; ++i)
        if (const TCliOption* o = optionOf(args[i]); o != nullptr && !a.has(o->name)) abort();

    // operands: arguments of the line, none of them empty or an option before "--"
    for (const auto& op : a.operands) {
        if (op.empty()) abort();
        bool found = false;
        for (size_t i = first; i < args.size() && !found; ++i)
            found = args[i] == op && (i > end || op[0] != '-' || op == "-");
        if (!found) abort();
    }
    if (!a.has("--help") && !a.has("--version")) {  // these two answer without operands
        if (show ? a.operands.empty() : a.operands.size() != 1) abort();
    }

    // the canonical spelling of the result reads back the same
    std::vector<std::string> again;
    if (show) again.push_back("show");
    for (const auto& [name, value] : a.options) {
        again.push_back(name);
        if (optionOf(name)->value != TCliValue::none) again.push_back(value);
    }
    again.push_back("--");
    again.insert(again.end(), a.operands.begin(), a.operands.end());
    std::string error;
    const auto back = parseCliArguments(again, error);
    if (!back || back->show != a.show || back->options != a.options || back->operands != a.operands) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> args;
    if (size > 0) {
        args.emplace_back();
        for (size_t i = 0; i < size; ++i) {
            if (data[i] == 0) args.emplace_back();
            else args.back().push_back(static_cast<char>(data[i]));
        }
    }
    std::string error;
    const auto parsed = parseCliArguments(args, error);
    if (!parsed) {
        if (error.empty() || error.find('=') != std::string::npos) abort();
        return 0;
    }
    if (!error.empty()) abort();
    checkAccepted(args, *parsed);
    return 0;
}
