// kat [--require-source] [FILE|FOLDER]...: runs every vector file through the handler of its format
// and ends with "N passed, M failed". Files of formats without a handler are reported as skipped; the
// run then fails, as does a run in which no case ran and a file that holds no case (a vector file cut
// down to its header lines checks nothing). A vector file opens with its provenance line
// "# Provenance: WHERE THE CASES CAME FROM", which is printed with the file's count of cases; with
// --require-source a file without one fails.
#include "kat/kat.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

std::map<std::string, KatHandler>& registry()
{
    static std::map<std::string, KatHandler> handlers;
    return handlers;
}

const KatHandler* findHandler(const std::string& stem, std::string& format)
{
    const KatHandler* best = nullptr;
    std::size_t bestLen = 0;
    for (const auto& [name, handler] : registry()) {
        bool matches = stem == name || (stem.size() > name.size() && stem.compare(0, name.size(), name) == 0 &&
                                        stem[name.size()] == '-');
        if (matches && name.size() > bestLen) {
            best = &handler;
            bestLen = name.size();
            format = name;
        }
    }
    return best;
}

struct Totals {
    long passed = 0, failed = 0, skippedFiles = 0, cases = 0;
};

bool requireSource = false;

// The text after "# Provenance:" on a provenance line, or empty when the line is none.
std::string provenanceOf(const std::string& line)
{
    static const std::string prefix = "# Provenance:";
    if (line.compare(0, prefix.size(), prefix) != 0) return {};
    const auto start = line.find_first_not_of(" \t", prefix.size());
    return start == std::string::npos ? std::string() : line.substr(start);
}

void runFile(const std::filesystem::path& path, Totals& totals)
{
    std::string format;
    const KatHandler* handler = findHandler(path.stem().string(), format);
    if (handler == nullptr) {
        std::printf("skipped %s (no handler for this format)\n", path.string().c_str());
        ++totals.skippedFiles;
        return;
    }
    std::ifstream in(path);
    if (!in) {
        std::printf("%s: cannot read\n", path.string().c_str());
        ++totals.failed;
        return;
    }
    std::string line;
    int lineNo = 0;
    std::string source;
    long cases = 0, casesFailed = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (lineNo == 1) {
            source = provenanceOf(line);
            if (source.empty() && requireSource) {
                ++totals.failed;
                std::printf("FAIL %s:1: the file does not open with its provenance line \"# Provenance: ...\"\n",
                            path.string().c_str());
            }
        }
        auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        std::istringstream ss(line);
        std::vector<std::string> cols;
        for (std::string c; ss >> c;) cols.push_back(c);
        std::string why;
        bool ok = false;
        try {
            ok = (*handler)(cols, why);
        } catch (const std::exception& e) {
            why = std::string("exception: ") + e.what();
        }
        ++cases;
        if (ok) {
            ++totals.passed;
        } else {
            ++totals.failed;
            ++casesFailed;
            std::printf("FAIL %s:%d: %s\n", path.string().c_str(), lineNo, why.c_str());
        }
    }
    totals.cases += cases;
    if (cases == 0) {
        ++totals.failed;
        std::printf("FAIL %s: the file holds no case\n", path.string().c_str());
    }
    std::printf("%s: %ld cases (%ld failed); provenance: %s\n", path.string().c_str(), cases, casesFailed,
                source.empty() ? "not stated" : source.c_str());
}

void runPath(const std::filesystem::path& path, Totals& totals)
{
    if (std::filesystem::is_directory(path)) {
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(path))
            if (e.is_regular_file() && e.path().extension() == ".txt") files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const auto& f : files) runFile(f, totals);
    } else if (std::filesystem::exists(path)) {
        runFile(path, totals);
    } else {
        std::printf("%s: not found\n", path.string().c_str());
        ++totals.failed;
    }
}

} // namespace

KatRegistration::KatRegistration(const std::string& format, KatHandler handler)
{
    registry()[format] = std::move(handler);
}

std::string katMismatch(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& got)
{
    return "expected " + zebtest::toHex(expected) + ", got " + zebtest::toHex(got);
}

int main(int argc, char** argv)
{
    Totals totals;
    int firstPath = 1;
    if (argc > 1 && std::string(argv[1]) == "--require-source") {
        requireSource = true;
        firstPath = 2;
    }
    if (argc <= firstPath) {
        std::printf("usage: kat [--require-source] FILE|FOLDER...\n");
        return 2;
    }
    for (int i = firstPath; i < argc; ++i) runPath(argv[i], totals);
    if (totals.skippedFiles) std::printf("%ld file(s) skipped\n", totals.skippedFiles);
    if (totals.cases == 0) std::printf("no case ran\n");
    std::printf("%ld passed, %ld failed\n", totals.passed, totals.failed);
    // A file nobody reads and a run that checked nothing are failures, not quiet successes.
    return totals.failed == 0 && totals.skippedFiles == 0 && totals.passed > 0 ? 0 : 1;
}
