/*
 * Test helpers for hexadecimal text, whole-file reads and writes, test-data paths, unique
 * temporary folders, UTF-8/UTF-16 conversion and line-wrapped Base64. The functions are
 * independent apart from readFileText, which builds on readFile. Bad input and I/O failures throw
 * instead of returning codes.
 */
#include "support/testsupport.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <unistd.h>

#include "platform/zebtext.h"

namespace zebtest {

std::vector<uint8_t> fromHex(std::string_view hex)
{
    std::vector<uint8_t> out;
    // hi holds a pending high nibble, or -1 when none. Separators may fall even between the two
    // digits of an octet: "a:b" gives 0xab.
    int hi = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else if (c == ' ' || c == ':' || c == '\n' || c == '\r' || c == '\t') continue;
        else throw std::invalid_argument("bad hex digit");
        if (hi < 0) hi = v;
        else { out.push_back(static_cast<uint8_t>(hi * 16 + v)); hi = -1; }
    }
    // A high nibble still pending means the digit count was odd.
    if (hi >= 0) throw std::invalid_argument("odd number of hex digits");
    return out;
}

std::string toHex(std::span<const uint8_t> bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    s.reserve(bytes.size() * 2);
    // High nibble first: 0x3c becomes "3c".
    for (uint8_t b : bytes) { s.push_back(digits[b >> 4]); s.push_back(digits[b & 15]); }
    return s;
}

std::vector<uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    // The extra parentheses keep this from being parsed as a function declaration.
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& path, std::span<const uint8_t> bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path.string());
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::filesystem::path dataPath(const std::string& relative)
{
    return std::filesystem::path(ZEB_TEST_DATA_DIR) / relative;
}

std::filesystem::path makeTempDir(const std::string& prefix)
{
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto p = std::filesystem::temp_directory_path() /
                 (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        // create_directories returns false when the folder already exists, so a name clash retries
        // with a fresh random number, up to 100 attempts.
        if (std::filesystem::create_directories(p)) return p;
    }
    throw std::runtime_error("cannot create temporary folder");
}

std::u16string u16(std::string_view utf8) { return zebtext::fromUtf8(utf8); }
std::string u8(std::u16string_view utf16) { return zebtext::toUtf8(utf16); }

} // namespace zebtest

namespace zebtest {
std::string readFileText(const std::filesystem::path& path)
{
    auto bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}
std::string base64Lines(std::span<const uint8_t> b)
{
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s, line;
    for (size_t i = 0; i < b.size(); i += 3) {
        // Three octets form a 24-bit v that splits into four 6-bit indices. Missing octets count
        // as zero, and their characters become '='. For example, the single octet 0x4d gives
        // indices 19 and 16, so "TQ==".
        const uint32_t v = (uint32_t{b[i]} << 16) | (i + 1 < b.size() ? uint32_t{b[i + 1]} << 8 : 0) |
                           (i + 2 < b.size() ? b[i + 2] : 0);
        line += a[v >> 18];
        line += a[(v >> 12) & 63];
        line += i + 1 < b.size() ? a[(v >> 6) & 63] : '=';
        line += i + 2 < b.size() ? a[v & 63] : '=';
        // Groups add four characters at a time, so a line reaches exactly 64.
        if (line.size() == 64) {
            s += line + "\n";
            line.clear();
        }
    }
    // A partial last line also ends in "\n". Empty input gives "".
    return s + (line.empty() ? "" : line + "\n");
}

} // namespace zebtest
