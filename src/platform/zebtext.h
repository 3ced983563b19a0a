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

// Text from a file (a certificate's names, a file name) made safe to print on a terminal or show in
// a message: C0 and C1 control characters and DEL become "\xNN" (two lower-case hexadecimal digits),
// unpaired surrogates "\uNNNN"; the backslash itself becomes "\\" so that no escape is ambiguous.
// Everything else is kept as it is.
std::u16string escapeControls(std::u16string_view text);
// True when the text holds a character that escapeControls would change (other than the backslash).
bool hasControls(std::u16string_view text);
} // namespace zebtext
