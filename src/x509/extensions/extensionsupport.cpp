/*
 * Implements the shared DER helpers declared in extensionsupport.h. Readers decode elements into
 * Element views and throw extensionexception through fail() on any mismatch. Builders return
 * complete encoded elements, and the formatters produce text for toString output. Readers return
 * spans into the caller's buffer, so an Element stays valid only while that buffer lives. Builders
 * call the dercodec encoders, which report a written length through an out-parameter, and then
 * trim the vector to that length.
 */
#include "x509/extensions/extensionsupport.h"

#include <algorithm>

#include "asn1/dercodecunitv3.h"
#include "platform/bytecursor.h"
#include "platform/zebtime.h"

namespace x509ext {

// Fills e only after readElement succeeds, so on failure e is left untouched. total is header plus
// content, and whole covers both: bytes 04 02 AA BB at pos 0 give headerLength 2 and total 4.
bool readElementAt(std::span<const uint8_t> data, std::size_t pos, Element& e)
{
    DerHeader h;
    std::span<const uint8_t> content;
    if (readElement(data, pos, h, content) != derresult::Ok) return false;
    e.tag = static_cast<uint8_t>(h.tag);
    e.start = pos;
    e.headerLength = static_cast<std::size_t>(h.headerLength);
    e.total = e.headerLength + content.size();
    e.content = content;
    e.whole = data.subspan(pos, e.total);
    return true;
}

// Throws when the element cannot be read or its tag differs; it does not require the element to
// fill data.
Element requireElement(std::span<const uint8_t> data, std::size_t pos, uint8_t tag)
{
    Element e;
    if (!readElementAt(data, pos, e) || e.tag != tag) fail();
    return e;
}

// Each octet yields two digits and a trailing space: {0x0A, 0xFF} gives "0A FF ", with the final
// space kept.
std::u16string hexBytes(std::span<const uint8_t> bytes)
{
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string out;
    out.reserve(bytes.size() * 3);
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0x0F];
        out += u' ';
    }
    return out;
}

// std::to_string produces ASCII digits and sign, so widening each char to char16_t is exact.
std::u16string decimalText(long long value)
{
    const std::string s = std::to_string(value);
    return std::u16string(s.begin(), s.end());
}

// Writes bytes at offset pos, treating a negative pos as 0. The buffer grows when needed but never
// shrinks, so bytes past the written range are kept.
void appendTo(std::vector<uint8_t>& buffer, int pos, std::span<const uint8_t> bytes)
{
    const std::size_t p = pos < 0 ? 0 : static_cast<std::size_t>(pos);
    if (buffer.size() < p + bytes.size()) buffer.resize(p + bytes.size());
    std::copy(bytes.begin(), bytes.end(), buffer.begin() + static_cast<std::ptrdiff_t>(p));
}

std::vector<uint8_t> oidElement(const std::u16string& oid)
{
    std::vector<uint8_t> out;
    int written = 0;
    encodeOID(oid, out, 0, written);
    // A zero written length is the encoder's failure signal, turned into extensionexception.
    if (written == 0) fail();
    out.resize(static_cast<std::size_t>(written));
    return out;
}

void requireOctetString(std::span<const uint8_t> value, std::size_t pos)
{
    // Checks only that value[pos] exists and is an OCTET STRING tag (0x04); the length is left to
    // takeValueElement.
    if (!bytesAvailable(value.size(), static_cast<long long>(pos), 1) || value[pos] != 0x04) fail();
}

std::u16string readOidOf(const Element& e)
{
    std::u16string oid;
    // The tag is tested first, and decoding uses e.whole so the decoder sees the tag as well.
    if (e.tag != 0x06 || decodeOID(e.whole, 0, oid) != derresult::Ok) fail();
    return oid;
}

// A character string of the types decodeString reads; empty content gives an empty text.
std::u16string readTextOf(const Element& e)
{
    std::u16string text;
    const int rc = decodeString(e.whole, 0, text);
    // StringEmpty counts as success with empty text; any other non-Ok code fails.
    if (rc == derresult::StringEmpty) return {};
    if (rc != derresult::Ok) fail();
    return text;
}

// INTEGER of at most 31 bits, under any tag (implicitly tagged values).
int readSmallInteger(const Element& e)
{
    // Copies the element and rewrites its tag to INTEGER so decodeInteger accepts implicitly
    // tagged values: 82 01 05 reads as 5. The bound check keeps the int cast non-negative.
    std::vector<uint8_t> copy(e.whole.begin(), e.whole.end());
    copy[0] = 0x02;
    uint32_t v = 0;
    // the INTEGER readers' rule: the content is an unsigned magnitude
    if (decodeInteger(copy, 0, v) != derresult::Ok || v > 0x7FFFFFFFu) fail();
    return static_cast<int>(v);
}

std::vector<uint8_t> integerElement(int value)
{
    // Only non-negative values are encoded.
    if (value < 0) fail();
    std::vector<uint8_t> out;
    int written = 0;
    encodeInteger(value, out, 0, written);
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::vector<uint8_t> bigIntegerElement(const TBigInt& value)
{
    std::vector<uint8_t> out;
    int written = 0;
    encodeBigInteger(value, out, 0, written);
    out.resize(static_cast<std::size_t>(written));
    return out;
}

TBigInt readBigInteger(const Element& e)
{
    if (e.tag != 0x02) fail();
    TBigInt x;
    if (decodeBigInteger(e.whole, 0, x) != derresult::Ok) fail();
    return x;
}

// One octet per character (IA5String, PrintableString).
std::vector<uint8_t> byteStringElement(uint8_t tag, const std::u16string& text)
{
    std::vector<uint8_t> content;
    content.reserve(text.size());
    // Each UTF-16 unit contributes its low octet, so u"AB" gives content 41 42.
    for (char16_t c : text) content.push_back(static_cast<uint8_t>(c & 0xFF));
    return derElement(tag, content);
}

std::vector<uint8_t> utf8StringElement(const std::u16string& text)
{
    std::vector<uint8_t> out;
    int written = 0;
    encodeUTF8String(text, out, 0, written);
    out.resize(static_cast<std::size_t>(written));
    return out;
}

void add(std::vector<uint8_t>& out, std::span<const uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// The single element that fills the content exactly.
Element onlyElement(std::span<const uint8_t> content, uint8_t tag)
{
    // The element must start at offset 0 and end exactly at the end of content, so any trailing
    // byte fails.
    const Element e = requireElement(content, 0, tag);
    if (e.total != content.size()) fail();
    return e;
}

std::u16string twoDigits(int v)
{
    std::u16string s;
    // Keeps only the last two decimal digits: 7 gives "07" and 123 gives "23".
    s += static_cast<char16_t>(u'0' + (v / 10) % 10);
    s += static_cast<char16_t>(u'0' + v % 10);
    return s;
}

// dd.mm.yyyy, with " hh:mm:ss" when asked
std::u16string dateText(double value, bool withTime)
{
    zebtime::TDateTimeParts d;
    // A value that zebtime cannot decode gives empty text. The year is printed without padding.
    if (!zebtime::tryDecodeDateTime(value, d)) return {};
    std::u16string s = twoDigits(d.day);
    s += u'.';
    s += twoDigits(d.month);
    s += u'.';
    s += decimalText(d.year);
    if (withTime) {
        s += u' ';
        s += twoDigits(d.hour);
        s += u':';
        s += twoDigits(d.minute);
        s += u':';
        s += twoDigits(d.second);
    }
    return s;
}

std::u16string line(const std::u16string& text) { return text + crlf; }

} // namespace x509ext
