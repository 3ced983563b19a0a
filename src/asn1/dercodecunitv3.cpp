/*
 * Builds and reads DER elements inside byte vectors, for integers, character strings, object
 * identifiers, times and validity periods. Writers go through putElement and putHeader, which use
 * the shortest length form, grow the vector at pos and leave the bytes around the element alone.
 * Value readers go through readValueHeader, which accepts only the short, 0x81 and 0x82 length
 * forms. readHeader and readElement also accept 0x83 and 0x84 and are what callers use to step
 * from one element to the next. Time codecs convert through zebtime, and TimeBase decides whether
 * a local/UTC conversion happens. There is no shared state, so calls are independent of each
 * other.
 */
#include "asn1/dercodecunitv3.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/bytecursor.h"
#include "platform/securewipe.h"
#include "platform/zebtext.h"
#include "platform/zebtime.h"

namespace {

// 0xFFFFFFFF is the largest length the five-octet header (0x84 and four length octets) can carry;
// wrapContent refuses longer contents.
constexpr uint64_t MaxEncodableLength = 0xFFFFFFFFull;

// Octets after the tag that the shortest length form takes.
int lengthOctets(std::size_t len)
{
    // The count includes the first length octet: 0x7F gives 1 (short form), 0x80 gives 2 (81 80),
    // 300 gives 3 (82 01 2C).
    if (len < 0x80) return 1;
    if (len <= 0xFF) return 2;
    if (len <= 0xFFFF) return 3;
    if (len <= 0xFFFFFF) return 4;
    return 5;
}

void ensureRoom(std::vector<uint8_t>& buffer, std::size_t pos, std::size_t count)
{
    // It only grows, and new octets are value-initialised to zero, so a pos beyond the current end
    // leaves a zero-filled gap before the element.
    if (buffer.size() < pos + count) buffer.resize(pos + count);
}

// Tag and shortest length at pos (room must exist); answers the header size.
int putHeader(uint8_t* out, uint8_t tag, std::size_t len)
{
    out[0] = tag;
    const int n = lengthOctets(len);
    if (n == 1) {
        out[1] = static_cast<uint8_t>(len);
        return 2;
    }
    // Long form: 0x80 plus the number of length octets that follow, then the length big-endian.
    // For len 300, n is 3: the octets are 82 01 2C and the result is 4.
    out[1] = static_cast<uint8_t>(0x80 + (n - 1));
    for (int i = 0; i < n - 1; ++i) out[2 + i] = static_cast<uint8_t>(len >> (8 * (n - 2 - i)));
    return n + 1;
}

// Writes a complete element at pos, growing the buffer.
int putElement(std::vector<uint8_t>& buffer, std::size_t pos, uint8_t tag, std::span<const uint8_t> content)
{
    // Content taken from the destination itself would move when the buffer grows: copy it first.
    const uint8_t* lo = buffer.data();
    // The copy lies outside buffer, so the recursive call takes the other branch and recurses only
    // once.
    if (!content.empty() && lo != nullptr && content.data() >= lo && content.data() < lo + buffer.size()) {
        const std::vector<uint8_t> copy(content.begin(), content.end());
        return putElement(buffer, pos, tag, copy);
    }
    // The header size is known before anything is written, so one resize makes room for header and
    // content together.
    const int h = 1 + lengthOctets(content.size());
    ensureRoom(buffer, pos, static_cast<std::size_t>(h) + content.size());
    putHeader(buffer.data() + pos, tag, content.size());
    if (!content.empty()) std::memmove(buffer.data() + pos + h, content.data(), content.size());
    return h + static_cast<int>(content.size());
}

// NoTag is kept apart from BadLength so that decodeString can report a missing tag as
// StringWrongTag but a bad length as StringBadLength.
enum class ValueHeader { Ok, NoTag, BadLength };

// Tag, length (short, 0x81 or 0x82) and content of a value element, all inside the data.
ValueHeader readValueHeader(std::span<const uint8_t> buffer, std::size_t pos, uint8_t& tag,
                            std::span<const uint8_t>& content)
{
    TByteCursor cur(buffer);
    if (!cur.seek(pos) || !cur.readByte(tag)) return ValueHeader::NoTag;
    uint8_t first = 0;
    if (!cur.readByte(first)) return ValueHeader::BadLength;
    uint32_t len = first;
    // 0x80 (indefinite) and 0x83 and above fall to BadLength, so value contents are limited to
    // 65535 octets.
    if (first == 0x81 || first == 0x82) {
        if (!cur.readUint(first == 0x81 ? 1 : 2, len)) return ValueHeader::BadLength;
    } else if (first >= 0x80) {
        return ValueHeader::BadLength;
    }
    if (!cur.readBytes(len, content)) return ValueHeader::BadLength;
    return ValueHeader::Ok;
}

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF) to UTF-16.
bool strictUtf8(std::span<const uint8_t> in, std::u16string& out)
{
    out.clear();
    std::size_t i = 0;
    while (i < in.size()) {
        const uint8_t b = in[i];
        uint32_t cp;
        std::size_t extra;
        // Lead octets 0xC0 and 0xC1 only start overlong two-octet forms, 0xF5 and above exceed
        // U+10FFFF, and 0x80 to 0xBF are continuation octets, so each of these is rejected.
        if (b < 0x80) { cp = b; extra = 0; }
        else if (b >= 0xC2 && b <= 0xDF) { cp = b & 0x1Fu; extra = 1; }
        else if (b >= 0xE0 && b <= 0xEF) { cp = b & 0x0Fu; extra = 2; }
        else if (b >= 0xF0 && b <= 0xF4) { cp = b & 0x07u; extra = 3; }
        else return false;
        // The continuation octets must lie inside the input, so a sequence cut off at the end
        // fails instead of reading past it.
        if (!bytesAvailable(in.size(), static_cast<long long>(i + 1), static_cast<long long>(extra))) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const uint8_t c = in[i + k];
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        // Overlong three- and four-octet forms and values above U+10FFFF are rejected. E0 80 80
        // gives cp 0, below 0x800; F4 90 80 80 gives 0x110000.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;
        // Astral code points become a surrogate pair. U+1F600 gives 0xF600 after subtracting
        // 0x10000, so the pair is 0xD83D (0xD800 + 0x3D) followed by 0xDE00 (0xDC00 + 0x200).
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += 1 + extra;
    }
    return true;
}

std::string narrow(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '\x01');  // non-ASCII never parses
    return out;
}

std::u16string widen(std::string_view text)
{
    // Each octet becomes one code unit of the same value; the texts passed here are dotted OID
    // text and hexadecimal digits.
    return std::u16string(text.begin(), text.end());
}

// Unsigned decimal below 2^32; false for empty text, other characters or overflow.
bool parseArc(std::string_view s, uint64_t& v)
{
    // Ten digits cover every value below 2^32 (4294967295 has ten). The cap also keeps v * 10 far
    // from uint64 overflow.
    if (s.empty() || s.size() > 10) return false;
    v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    return v <= 0xFFFFFFFFull;
}

void putBase128(std::vector<uint8_t>& out, uint64_t v)
{
    // Ten seven-bit groups cover 64 bits. Groups are collected low first and emitted high first,
    // with the continuation bit on all but the last: 840 gives groups 0x48, 0x06 and output 86 48.
    uint8_t groups[10];
    int n = 0;
    do {
        groups[n++] = static_cast<uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n > 1) out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
    out.push_back(groups[0]);
}

// Two or four digit characters as a number; false on a non-digit.
bool readDigits(std::span<const uint8_t> s, std::size_t at, std::size_t count, int& v)
{
    v = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // No bounds check is made here; decodeTime tests the content size before any call, so at +
        // count stays inside s.
        const uint8_t c = s[at + i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    return true;
}

// UTCTime (yearDigits 2) or GeneralizedTime (yearDigits 4) to a value in `base`.
int decodeTime(std::span<const uint8_t> buffer, std::size_t pos, uint8_t expectedTag, std::size_t yearDigits,
               double& value, TimeBase base)
{
    uint8_t tag = 0;
    std::span<const uint8_t> s;
    const ValueHeader h = readValueHeader(buffer, pos, tag, s);
    // A missing tag, a wrong tag and, on the next line, an unreadable length or overrun all give
    // TimeWrongTag.
    if (h == ValueHeader::NoTag || tag != expectedTag) return derresult::TimeWrongTag;
    if (h != ValueHeader::Ok) return derresult::TimeWrongTag;
    // yearDigits + 10 covers the year plus MMDDhhmmss: 12 characters for UTCTime, 14 for
    // GeneralizedTime. A trailing Z or offset is never read.
    if (s.size() < yearDigits + 10) return derresult::TimeInvalid;
    zebtime::TDateTimeParts p;
    if (!readDigits(s, 0, yearDigits, p.year) || !readDigits(s, yearDigits, 2, p.month)
        || !readDigits(s, yearDigits + 2, 2, p.day) || !readDigits(s, yearDigits + 4, 2, p.hour)
        || !readDigits(s, yearDigits + 6, 2, p.minute) || !readDigits(s, yearDigits + 8, 2, p.second))
        return derresult::TimeInvalid;
    // The pivot maps 49 to 2049 and 50 to 1950, the same range fitsUtcTime accepts for writing, so
    // UTCTime years read back as written.
    if (yearDigits == 2) p.year += p.year < 50 ? 2000 : 1900;
    double utc = 0;
    if (!zebtime::tryEncodeDateTime(p, utc)) return derresult::TimeInvalid;
    value = base == TimeBase::Utc ? utc : zebtime::utcToLocal(utc);
    return derresult::Ok;
}

// UTC parts of a value in `base` (milliseconds are dropped by the writers).
bool utcParts(double value, TimeBase base, zebtime::TDateTimeParts& p)
{
    return zebtime::tryDecodeDateTime(base == TimeBase::Utc ? value : zebtime::localToUtc(value), p);
}

void putTime(const zebtime::TDateTimeParts& p, bool generalized, std::vector<uint8_t>& buffer, std::size_t pos,
             int& written)
{
    char text[20];
    // UTCTime keeps only year % 100 (2031 gives "31"). snprintf's count excludes the terminating
    // NUL, so the content is 13 or 15 characters ending in Z.
    const int year = generalized ? p.year : p.year % 100;
    const int n = std::snprintf(text, sizeof text, generalized ? "%04d%02d%02d%02d%02d%02dZ" : "%02d%02d%02d%02d%02d%02dZ",
                                year, p.month, p.day, p.hour, p.minute, p.second);
    written = putElement(buffer, pos, generalized ? dertag::GeneralizedTime : dertag::UtcTime,
                         std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text), static_cast<std::size_t>(n)));
}

bool fitsUtcTime(const zebtime::TDateTimeParts& p)
{
    // These are the years that decodeTime's two-digit pivot maps back to themselves.
    return p.year >= 1950 && p.year <= 2049;
}

int decodeAnyTime(std::span<const uint8_t> buffer, std::size_t pos, double& value, TimeBase base)
{
    if (!bytesAvailable(buffer.size(), static_cast<long long>(pos), 1)) return derresult::TimeWrongTag;
    // Any tag other than 0x18 goes to decodeUTCTime, which reports TimeWrongTag unless the tag is
    // 0x17.
    if (buffer[pos] == dertag::GeneralizedTime) return decodeGeneralizedTime(buffer, pos, value, base);
    return decodeUTCTime(buffer, pos, value, base);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Generic element access
// ---------------------------------------------------------------------------------------------

int readHeader(std::span<const uint8_t> buffer, std::size_t pos, DerHeader& header)
{
    // tag -1 with zero lengths is the header left for callers on HeaderMalformed.
    header = DerHeader{-1, 0, 0};
    TByteCursor cur(buffer);
    uint8_t tag = 0, first = 0;
    if (!cur.seek(pos) || !cur.readByte(tag) || !cur.readByte(first)) return derresult::HeaderMalformed;
    DerHeader h{tag, 2, 0};
    // Indefinite length: contentLength is -1 and no overrun check is made, since there is no
    // length to check.
    if (first == 0x80) {
        h.contentLength = -1;
    } else if (first < 0x80) {
        h.contentLength = first;
    } else if (first <= 0x84) {
        const std::size_t n = first - 0x80u;
        uint32_t len = 0;
        if (!cur.readUint(n, len)) return derresult::HeaderMalformed;
        // Lengths above INT32_MAX are refused so that contentLength, an int32, is never negative
        // for a definite length.
        if (len > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return derresult::HeaderMalformed;
        h.headerLength = static_cast<int32_t>(2 + n);
        h.contentLength = static_cast<int32_t>(len);
    } else {
        return derresult::HeaderMalformed;
    }
    // The header is stored before the overrun test so that callers get it filled in along with
    // ContentOverrun.
    header = h;
    if (h.contentLength >= 0 && !cur.has(h.contentLength)) return derresult::ContentOverrun;
    return derresult::Ok;
}

int readElement(std::span<const uint8_t> buffer, std::size_t pos, DerHeader& header,
                std::span<const uint8_t>& content)
{
    content = {};
    // An indefinite length is refused because no content end is known from the header.
    if (readHeader(buffer, pos, header) != derresult::Ok || header.contentLength < 0) return derresult::ElementInvalid;
    content = buffer.subspan(pos + static_cast<std::size_t>(header.headerLength),
                             static_cast<std::size_t>(header.contentLength));
    return derresult::Ok;
}

int derHeaderSize(std::size_t contentLength)
{
    return 1 + lengthOctets(contentLength);
}

void wrapContent(std::vector<uint8_t>& buffer, std::size_t pos, std::size_t contentLength, uint8_t tag,
                 int& written)
{
    written = 0;
    // The content must already occupy pos .. pos+contentLength-1 inside the buffer; otherwise
    // nothing changes and written stays 0.
    if (contentLength > MaxEncodableLength
        || !bytesAvailable(buffer.size(), static_cast<long long>(pos), static_cast<long long>(contentLength)))
        return;
    const int h = derHeaderSize(contentLength);
    ensureRoom(buffer, pos, static_cast<std::size_t>(h) + contentLength);
    // The content is moved up before the header is written, because the header would otherwise
    // overwrite the first content octets. memmove allows the overlap. With 3 octets at pos 10 and
    // tag 0x30, the content moves to 12..14, 30 03 goes to 10..11, and written is 5.
    if (contentLength > 0) std::memmove(buffer.data() + pos + h, buffer.data() + pos, contentLength);
    putHeader(buffer.data() + pos, tag, contentLength);
    written = h + static_cast<int>(contentLength);
}

void encodeElement(uint8_t tag, std::span<const uint8_t> content, std::vector<uint8_t>& buffer, std::size_t pos,
                   int& written)
{
    written = putElement(buffer, pos, tag, content);
}

void appendHeader(std::vector<uint8_t>& out, uint8_t tag, std::size_t contentLength)
{
    // Six octets hold the tag and at most five length octets.
    uint8_t h[6];
    const int n = putHeader(h, tag, contentLength);
    out.insert(out.end(), h, h + n);
}

void appendElement(std::vector<uint8_t>& out, uint8_t tag, std::span<const uint8_t> content)
{
    appendHeader(out, tag, content.size());
    out.insert(out.end(), content.begin(), content.end());
}

std::vector<uint8_t> derElement(uint8_t tag, std::span<const uint8_t> content)
{
    std::vector<uint8_t> out;
    // Six is the largest header, so one allocation holds the element.
    out.reserve(content.size() + 6);
    appendElement(out, tag, content);
    return out;
}

// ---------------------------------------------------------------------------------------------
// INTEGER
// ---------------------------------------------------------------------------------------------

void encodeInteger(int32_t value, std::vector<uint8_t>& buffer, std::size_t pos, int& written)
{
    written = 0;
    // Negative values write nothing, so written stays 0.
    if (value < 0) return;
    const uint32_t v = static_cast<uint32_t>(value);
    int n = 1;
    // n is the number of significant octets; value 0 keeps n at 1 and gives content 00.
    if (v & 0xFF000000u) n = 4;
    else if (v & 0x00FF0000u) n = 3;
    else if (v & 0x0000FF00u) n = 2;
    uint8_t content[5];
    int len = 0;
    // A top bit set would read as negative, so a 0x00 goes in front: 128 gives 02 02 00 80 and
    // written 4.
    if ((v >> (8 * (n - 1))) & 0x80u) content[len++] = 0x00;
    for (int i = n - 1; i >= 0; --i) content[len++] = static_cast<uint8_t>(v >> (8 * i));
    written = putElement(buffer, pos, dertag::Integer, std::span<const uint8_t>(content, static_cast<std::size_t>(len)));
}

void encodeBigInteger(const TBigInt& x, std::vector<uint8_t>& buffer, std::size_t pos, int& written)
{
    std::vector<uint8_t> mag = x.toBigEndian();
    // A zero magnitude becomes the single octet 00, and a top bit set gets a 0x00 prefix so the
    // INTEGER reads as non-negative.
    if (mag.empty()) mag.push_back(0x00);
    else if (mag[0] & 0x80) mag.insert(mag.begin(), 0x00);
    written = putElement(buffer, pos, dertag::Integer, mag);
    // The temporary magnitude is wiped once putElement has moved it into the buffer.
    secureWipe(mag);
}

int decodeInteger(std::span<const uint8_t> buffer, std::size_t pos, uint32_t& value)
{
    uint8_t tag = 0;
    std::span<const uint8_t> c;
    if (readValueHeader(buffer, pos, tag, c) != ValueHeader::Ok || tag != dertag::Integer) return derresult::IntegerInvalid;
    // More than five octets cannot hold a 32-bit value even with the sign octet.
    if (c.empty() || c.size() > 5) return derresult::IntegerInvalid;
    // A fifth octet can only be the 0x00 in front of a magnitude with its top bit set; anything
    // else is a value beyond 32 bits that would be cut to a different number.
    if (c.size() == 5) {
        if (c[0] != 0x00) return derresult::IntegerInvalid;
        c = c.subspan(1);
    }
    uint32_t v = 0;
    // Octets are shifted in big-endian: 02 02 01 00 gives 256.
    for (uint8_t b : c) v = (v << 8) | b;
    value = v;
    return derresult::Ok;
}

int decodeInteger(std::span<const uint8_t> buffer, std::size_t pos, int32_t& value)
{
    uint32_t v = 0;
    const int r = decodeInteger(buffer, pos, v);
    if (r == derresult::Ok) value = static_cast<int32_t>(v);
    return r;
}

int decodeBigInteger(std::span<const uint8_t> buffer, std::size_t pos, TBigInt& x)
{
    uint8_t tag = 0;
    std::span<const uint8_t> c;
    if (readValueHeader(buffer, pos, tag, c) != ValueHeader::Ok || tag != dertag::Integer) return derresult::ElementInvalid;
    if (c.empty()) return derresult::ElementInvalid;
    if (c.size() == 1 && c[0] == 0x00) return derresult::Ok;  // zero: the caller's x already holds it
    // One sign octet is dropped: 00 80 gives the magnitude 80, that is 128.
    if (c[0] == 0x00) c = c.subspan(1);
    x.setBigEndian(c);
    return derresult::Ok;
}

// ---------------------------------------------------------------------------------------------
// Character strings
// ---------------------------------------------------------------------------------------------

void encodeUTF8String(std::u16string_view text, std::vector<uint8_t>& buffer, std::size_t pos, int& written)
{
    const std::string utf8 = zebtext::toUtf8(text);
    written = putElement(buffer, pos, dertag::Utf8String,
                         std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size()));
}

int decodeString(std::span<const uint8_t> buffer, std::size_t pos, std::u16string& text)
{
    uint8_t tag = 0;
    std::span<const uint8_t> c;
    const ValueHeader h = readValueHeader(buffer, pos, tag, c);
    if (h == ValueHeader::NoTag) return derresult::StringWrongTag;
    switch (tag) {
    case dertag::Utf8String: case dertag::NumericString: case dertag::PrintableString:
    case dertag::TeletexString: case dertag::IA5String: case dertag::VisibleString:
        break;
    default:
        return derresult::StringWrongTag;
    }
    text.clear();
    // The tag is checked before text is cleared, so an unknown tag leaves text untouched. A bad
    // length leaves it empty.
    if (h != ValueHeader::Ok) return derresult::StringBadLength;
    if (tag == dertag::Utf8String) {
        // Invalid UTF-8 is reported the same way as empty content, as StringEmpty.
        if (!strictUtf8(c, text)) text.clear();
    } else {
        // Each octet becomes one code unit from 0 to 255; no character-set mapping is applied,
        // TeletexString included.
        text.assign(c.begin(), c.end());
    }
    return text.empty() ? derresult::StringEmpty : derresult::Ok;
}

void encodeBMPString(std::u16string_view text, std::vector<uint8_t>& buffer, std::size_t pos, int& written)
{
    std::vector<uint8_t> content;
    content.reserve(text.size() * 2);
    for (char16_t ch : text) {
        content.push_back(static_cast<uint8_t>(ch >> 8));
        content.push_back(static_cast<uint8_t>(ch & 0xFF));
    }
    written = putElement(buffer, pos, dertag::BmpString, content);
}

int decodeBMPString(std::span<const uint8_t> buffer, std::size_t pos, std::u16string& text)
{
    text.clear();
    uint8_t tag = 0;
    std::span<const uint8_t> c;
    const ValueHeader h = readValueHeader(buffer, pos, tag, c);
    if (h == ValueHeader::NoTag || tag != dertag::BmpString) return derresult::StringWrongTag;
    if (h != ValueHeader::Ok) return derresult::StringBadLength;
    text.reserve(c.size() / 2);
    // The i + 1 < size test drops a trailing odd octet: 00 41 00 gives "A".
    for (std::size_t i = 0; i + 1 < c.size(); i += 2)
        text.push_back(static_cast<char16_t>((c[i] << 8) | c[i + 1]));
    return derresult::Ok;
}

// ---------------------------------------------------------------------------------------------
// Object identifiers
// ---------------------------------------------------------------------------------------------

void encodeOID(std::string_view text, std::vector<uint8_t>& buffer, std::size_t pos, int& written)
{
    written = 0;
    std::vector<uint64_t> arcs;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        // An empty part, as in "1..2" or a trailing dot, fails parseArc and writes nothing.
        const std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        uint64_t v = 0;
        if (!parseArc(part, v)) return;
        arcs.push_back(v);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (arcs.size() < 3) return;
    // The first two arcs share one octet: arc1 0 or 1 with arc2 below 40, or arc1 2 with arc2 below 48.
    if (arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40)) return;
    const uint64_t first = 40 * arcs[0] + arcs[1];
    // Arc1 2 with arc2 48 would give 128, which needs two octets. For "1.2.840.113549", first is
    // 42 (0x2A), 840 gives 86 48 and 113549 gives 86 F7 0D.
    if (first >= 128) return;
    std::vector<uint8_t> content;
    content.push_back(static_cast<uint8_t>(first));
    for (std::size_t i = 2; i < arcs.size(); ++i) putBase128(content, arcs[i]);
    // Contents over 127 octets are refused, so the written header is always two octets.
    if (content.size() > 127) return;
    written = putElement(buffer, pos, dertag::ObjectIdentifier, content);
}

void encodeOID(std::u16string_view text, std::vector<uint8_t>& buffer, std::size_t pos, int& written)
{
    // narrow turns every non-ASCII character into 0x01, which parseArc rejects.
    encodeOID(narrow(text), buffer, pos, written);
}

int decodeOID(std::span<const uint8_t> buffer, std::size_t pos, std::string& text)
{
    text.clear();
    uint8_t tag = 0;
    std::span<const uint8_t> c;
    if (readValueHeader(buffer, pos, tag, c) != ValueHeader::Ok || tag != dertag::ObjectIdentifier) return derresult::OidInvalid;
    if (c.empty()) return derresult::OidInvalid;
    std::string out;
    uint64_t v = 0;
    bool open = false;
    bool first = true;
    for (uint8_t octet : c) {
        // A value starting with 0x80 is padded with a zero group: a second spelling of the same
        // arc, so that two encodings would name one identifier.
        if (!open && octet == 0x80) return derresult::OidInvalid;
        // v is at most 2^32-1 before each shift, so the shift by 7 cannot overflow 64 bits before
        // the check below.
        v = (v << 7) | (octet & 0x7Fu);
        if (v > 0xFFFFFFFFull) return derresult::OidInvalid;
        open = (octet & 0x80) != 0;
        if (open) continue;
        if (first) {
            // The first value holds two arcs: 40*arc1 + arc2, where arc1 is 0, 1 or 2 and only
            // arc1 = 2 allows arc2 of 40 and more.
            out = v < 80 ? std::to_string(v / 40) + "." + std::to_string(v % 40) : "2." + std::to_string(v - 80);
            first = false;
        } else {
            out += '.';
            out += std::to_string(v);
        }
        v = 0;
    }
    // The last octet still had its continuation bit set, so the final arc is incomplete.
    if (open) return derresult::OidInvalid;
    text = std::move(out);
    return derresult::Ok;
}

int decodeOID(std::span<const uint8_t> buffer, std::size_t pos, std::u16string& text)
{
    std::string narrowText;
    const int r = decodeOID(buffer, pos, narrowText);
    // text is assigned even on failure, when it is empty.
    text = widen(narrowText);
    return r;
}

// ---------------------------------------------------------------------------------------------
// Times
// ---------------------------------------------------------------------------------------------

void encodeUTCTime(double value, std::vector<uint8_t>& buffer, std::size_t pos, int& written, TimeBase base)
{
    written = 0;
    zebtime::TDateTimeParts p;
    // A UTC year outside 1950..2049 cannot be UTCTime, so nothing is written and written stays 0.
    if (!utcParts(value, base, p) || !fitsUtcTime(p)) return;
    putTime(p, false, buffer, pos, written);
}

int decodeUTCTime(std::span<const uint8_t> buffer, std::size_t pos, double& value, TimeBase base)
{
    return decodeTime(buffer, pos, dertag::UtcTime, 2, value, base);
}

void encodeGeneralizedTime(double value, std::vector<uint8_t>& buffer, std::size_t pos, int& written, TimeBase base)
{
    written = 0;
    zebtime::TDateTimeParts p;
    // Values that tryDecodeDateTime cannot split into parts write nothing.
    if (!utcParts(value, base, p)) return;
    putTime(p, true, buffer, pos, written);
}

int decodeGeneralizedTime(std::span<const uint8_t> buffer, std::size_t pos, double& value, TimeBase base)
{
    return decodeTime(buffer, pos, dertag::GeneralizedTime, 4, value, base);
}

void encodeValidity(const Tvalidity& validity, std::vector<uint8_t>& buffer, std::size_t pos, int& written,
                    TimeBase base)
{
    written = 0;
    zebtime::TDateTimeParts before, after;
    if (!utcParts(validity.notBefore, base, before) || !utcParts(validity.notAfter, base, after)) return;
    std::vector<uint8_t> content;
    int w1 = 0, w2 = 0;
    // Each time picks its own form, and the second is placed at offset w1 right after the first.
    // The pair is then wrapped as a SEQUENCE; two UTCTimes give 15 + 15 + 2 = 32.
    putTime(before, !fitsUtcTime(before), content, 0, w1);
    putTime(after, !fitsUtcTime(after), content, static_cast<std::size_t>(w1), w2);
    written = putElement(buffer, pos, dertag::Sequence, content);
}

int decodeValidity(std::span<const uint8_t> buffer, std::size_t pos, Tvalidity& validity, TimeBase base)
{
    DerHeader seq;
    std::span<const uint8_t> content;
    if (readElement(buffer, pos, seq, content) != derresult::Ok || seq.tag != dertag::Sequence) return derresult::ValidityInvalid;
    // Both times are read from the sequence content, not from buffer, so neither can run past the
    // sequence.
    const int r1 = decodeAnyTime(content, 0, validity.notBefore, base);
    DerHeader first;
    int r2 = derresult::TimeWrongTag;
    // The second time's position comes from the first element's header; when that header is
    // unreadable, r2 stays TimeWrongTag.
    if (readHeader(content, 0, first) == derresult::Ok && first.contentLength >= 0)
        r2 = decodeAnyTime(content, static_cast<std::size_t>(first.headerLength) + static_cast<std::size_t>(first.contentLength),
                           validity.notAfter, base);
    // The result is 0 only when both time results are 0.
    return r1 | r2;
}

// ---------------------------------------------------------------------------------------------
// Hexadecimal text
// ---------------------------------------------------------------------------------------------

std::u16string bigIntToHex(const TBigInt& x)
{
    return widen(x.toHex());
}

void hexToBigInt(std::u16string_view text, TBigInt& x)
{
    std::u16string based = u"16#";
    based.append(text);
    based.push_back(u'#');
    x = TBigInt::fromHex(std::u16string_view(based));
}

void hexToBigInt(std::string_view text, TBigInt& x)
{
    std::string based = "16#";
    based.append(text);
    based.push_back('#');
    x = TBigInt::fromHex(std::string_view(based));
}

bool derNextElement(std::span<const uint8_t> buffer, std::size_t& pos, DerHeader& header,
                    std::span<const uint8_t>& content)
{
    if (readElement(buffer, pos, header, content) != derresult::Ok) return false;
    // pos moves only on success and stays put when false is returned.
    pos += static_cast<std::size_t>(header.headerLength) + static_cast<std::size_t>(header.contentLength);
    return true;
}

bool derNextInteger(std::span<const uint8_t> buffer, std::size_t& pos, TBigInt& value)
{
    DerHeader h;
    std::span<const uint8_t> content;
    const std::size_t start = pos;
    if (!derNextElement(buffer, pos, h, content) || h.tag != 0x02 || content.empty()) return false;
    // value is zeroed first because decodeBigInteger leaves x unchanged for the content 00. The
    // element is read again from start with the value reader's length forms, so on a false result
    // pos may already have moved past it.
    value.setZero();
    return decodeBigInteger(buffer, start, value) == derresult::Ok;
}
