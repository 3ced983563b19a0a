#pragma once
// Small helpers shared by the tests: hexadecimal, files, test-data paths.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zebtest {

// Decodes hexadecimal text; spaces, colons and newlines are skipped. Throws on odd digits.
std::vector<uint8_t> fromHex(std::string_view hex);
// Lower-case hexadecimal without separators.
std::string toHex(std::span<const uint8_t> bytes);
// Whole file as bytes; throws std::runtime_error when it cannot be read.
std::vector<uint8_t> readFile(const std::filesystem::path& path);
std::string readFileText(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, std::span<const uint8_t> bytes);
// tests/data/<relative>
std::filesystem::path dataPath(const std::string& relative);
// A fresh, empty temporary folder for one test (removed by the caller or left in /tmp).
std::filesystem::path makeTempDir(const std::string& prefix);
// UTF-8 <-> UTF-16 for test literals.
std::u16string u16(std::string_view utf8);
std::string u8(std::u16string_view utf16);
// Base64 of the bytes, 64 characters a line, each line ending in "\n", as PEM writers lay it out.
std::string base64Lines(std::span<const uint8_t> bytes);

} // namespace zebtest
