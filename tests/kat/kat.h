#pragma once
// Known-answer vector runner. A vector file holds one case per line: whitespace-separated
// columns, '#' lines are comments; the first line, "# Provenance: ...", says where the cases came
// from (kat_main.cpp). The file name says the format: a handler registered for
// "gost34311" serves gost34311.txt and any gost34311-<suffix>.txt (the longest registered
// prefix wins). Each handler lives in its own file tests/kat/kat_<format>.cpp and registers
// itself with a static KatRegistration.
#include <functional>
#include <string>
#include <vector>

#include "support/testsupport.h"

// Returns true when the case passes; on failure, sets `why` to a short explanation.
// Throwing counts as a failure with the exception's text.
using KatHandler = std::function<bool(const std::vector<std::string>& columns, std::string& why)>;

struct KatRegistration {
    KatRegistration(const std::string& format, KatHandler handler);
};

// Helpers for handlers
inline std::vector<uint8_t> katHex(const std::string& s) { return s == "-" ? std::vector<uint8_t>{} : zebtest::fromHex(s); }
inline std::string katHexOf(const std::vector<uint8_t>& b) { return zebtest::toHex(b); }
// "expected X, got Y" with hex
std::string katMismatch(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& got);
