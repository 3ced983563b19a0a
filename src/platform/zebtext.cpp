/*
 * Converts text between UTF-8 and UTF-16 and prepares UTF-16 text for display, with no shared
 * state and no required call order. fromUtf8 decodes leniently, replacing each bad sequence with
 * U+FFFD, while isUtf8 only checks and rejects the same inputs. toUtf8 encodes the other way,
 * replacing unpaired surrogates. escapeControls and hasControls use the same character tests and
 * the same surrogate-pair rule, so hasControls answers whether escapeControls would change
 * anything other than a backslash.
 */
#include "platform/zebtext.h"

namespace zebtext {

// The lead byte sets the sequence length and its payload bits. A bad sequence yields one U+FFFD
// and advances a single byte, so later bytes are retried as lead bytes. For example, "\xC3(" gives
// U+FFFD followed by "(".
std::u16string fromUtf8(std::string_view s)
{
    std::u16string out;
    // Each input byte produces at most one UTF-16 unit (a 4-byte sequence produces 2), so this
    // reserve is enough for the whole output.
    out.reserve(s.size());
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        std::size_t len;
        if (c < 0x80) { cp = c; len = 1; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
        else { out.push_back(u'\uFFFD'); ++i; continue; }
        // A sequence cut off by the end of input gives one U+FFFD and decoding stops, so its
        // trailing bytes produce nothing more.
        if (i + len > n) { out.push_back(u'\uFFFD'); break; }
        bool ok = true;
        for (std::size_t k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) { ok = false; break; }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Rejects overlong forms: C0 80 decodes to 0 with length 2 and fails the cp < 0x80 test.
        if (!ok || (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        // Worked pair: U+1F600 minus 0x10000 is 0xF600, giving high unit 0xD800+0x3D = D83D and
        // low unit 0xDC00+0x200 = DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

bool isUtf8(std::string_view s)
{
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) { ++i; continue; }
        // the lead byte fixes the length and the range of the second byte (which excludes overlong
        // forms, surrogates and code points above U+10FFFF)
        std::size_t len;
        // For example, ED A0 80 (which would be U+D800) fails because A0 is above the 9F limit.
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // This length check comes before any read of s[i + 1], so a truncated tail cannot be read
        // past the end.
        if (n - i < len) return false;
        const unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
        if (c1 < lo || c1 > hi) return false;
        for (std::size_t k = 2; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

std::string toUtf8(std::u16string_view s)
{
    std::string out;
    // Only a lower bound: each UTF-16 unit can grow to three bytes.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        // Worked pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the low unit
        // is consumed.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // A lone surrogate falls through to the 3-byte branch as EF BF BD.
            cp = 0xFFFD;
        }
        if (cp < 0x80) out.push_back(static_cast<char>(cp));
        else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

} // namespace zebtext

namespace zebtext {

namespace {
// Because the values are UTF-16 units, 0x80 to 0x9F are the C1 code points themselves.
bool isControl(char16_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F); }
bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
} // namespace

std::u16string escapeControls(std::u16string_view text)
{
    static const char16_t hex[] = u"0123456789abcdef";
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\\') {
            out += u"\\\\";
        } else if (isControl(c)) {
            out += u"\\x";
            out += hex[(c >> 4) & 0xF];
            out += hex[c & 0xF];
        } else if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            out += c;
            out += text[++i];
        } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
            out += u"\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

// The branches mirror escapeControls, leaving out the backslash. Skipping the low half of a valid
// pair keeps it from being counted.
bool hasControls(std::u16string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (isControl(c)) return true;
        if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            ++i;
            continue;
        }
        if (isHighSurrogate(c) || isLowSurrogate(c)) return true;
    }
    return false;
}

} // namespace zebtext
