#pragma once
// UTF-8 <-> UTF-16 conversion at the edges (files, terminal); text inside the system is UTF-16.
#include <string>
#include <string_view>

namespace zebtext {
// Invalid UTF-8 sequences become U+FFFD.
std::u16string fromUtf8(std::string_view utf8);
// Strict UTF-8: false for stray or missing continuation bytes, overlong forms, surrogates (U+D800 to
// U+DFFF) and code points above U+10FFFF.
bool isUtf8(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string toUtf8(std::u16string_view utf16);
} // namespace zebtext
