#pragma once
// Files of the workflow: whole-file reads, atomic writes, folder listings, output names.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/zebexception.h"

// An input or output failure on a file; the message names the file.
class zebfileexception : public zebexception {
public:
    using zebexception::zebexception;
};

// Reads the whole file; throws zebfileexception when it cannot.
std::vector<uint8_t> readWholeFile(const std::filesystem::path& path);

// Writes the file through a temporary file in the same folder that is renamed over the target only
// once all bytes are on disk, so a failure never leaves a half-written file or destroys the previous
// one. Throws zebfileexception.
void writeFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// Regular files of a folder whose extension (text from the last ".") is exactly one of `extensions`
// (case-sensitive), in name order. A missing folder gives an empty list.
std::vector<std::filesystem::path> listFilesWithExtensions(const std::filesystem::path& folder,
                                                           const std::vector<std::string>& extensions);

// True when `name` is a plain file name: not empty, no "/" or "\", not "." or "..", no NUL.
bool isPlainFileName(const std::u16string& name);

// The date text of an output file name: the user's short date format (LC_TIME), with characters
// that a file name cannot hold ("/", "\", ":" and control characters) replaced by "-".
std::u16string shortDateForFileName(double localDateTime);

// The current local date-time (days since 1899-12-30).
double localNow();

// A path from UTF-16 text and back.
std::filesystem::path pathFromText(const std::u16string& text);
std::u16string pathToText(const std::filesystem::path& path);
