#pragma once
// Reading and building helpers shared by the extension families of x509/X509extensionsv3.h.
// Internal to the x509 extension sources; a malformed value is reported as extensionexception.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/tbigint.h"
#include "platform/zebexception.h"
#include "x509/X509extensionsv3.h"

namespace x509ext {

inline constexpr const char16_t* crlf = u"\r\n";

[[noreturn]] inline void fail() { throw extensionexception(); }

// One definite-length element at data[pos], entirely inside data.
struct Element {
    uint8_t tag = 0;
    std::size_t start = 0;
    std::size_t headerLength = 0;
    std::size_t total = 0;  // header + content
    std::span<const uint8_t> content;
    std::span<const uint8_t> whole;
};

bool readElementAt(std::span<const uint8_t> data, std::size_t pos, Element& e);
Element requireElement(std::span<const uint8_t> data, std::size_t pos, uint8_t tag);
// "AB CD " style: two upper-case digits and a space per octet.
std::u16string hexBytes(std::span<const uint8_t> bytes);
std::u16string decimalText(long long value);
void appendTo(std::vector<uint8_t>& buffer, int pos, std::span<const uint8_t> bytes);
std::vector<uint8_t> oidElement(const std::u16string& oid);

// Runs a reading or building step; faults of the units below (names, policies, numbers) are
// reported as this unit's exception.
template <class F>
void guarded(F f)
{
    try {
        f();
    } catch (const extensionexception&) {
        throw;
    } catch (const zebexception&) {
        fail();
    }
}

void requireOctetString(std::span<const uint8_t> value, std::size_t pos);
std::u16string readOidOf(const Element& e);
// A character string of the types decodeString reads; empty content gives an empty text.
std::u16string readTextOf(const Element& e);
// INTEGER of at most 31 bits, under any tag (implicitly tagged values).
int readSmallInteger(const Element& e);
std::vector<uint8_t> integerElement(int value);
std::vector<uint8_t> bigIntegerElement(const TBigInt& value);
TBigInt readBigInteger(const Element& e);
// One octet per character (IA5String, PrintableString).
std::vector<uint8_t> byteStringElement(uint8_t tag, const std::u16string& text);
std::vector<uint8_t> utf8StringElement(const std::u16string& text);
void add(std::vector<uint8_t>& out, std::span<const uint8_t> bytes);

// Calls f for each element of the content (all of which must be well-formed).
template <class F>
void forEachElement(std::span<const uint8_t> content, F f)
{
    std::size_t p = 0;
    while (p < content.size()) {
        Element e;
        if (!readElementAt(content, p, e)) fail();
        f(e);
        p += e.total;
    }
}

// The single element that fills the content exactly.
Element onlyElement(std::span<const uint8_t> content, uint8_t tag);
std::u16string twoDigits(int v);
// dd.mm.yyyy, with " hh:mm:ss" when asked
std::u16string dateText(double value, bool withTime);
std::u16string line(const std::u16string& text);

} // namespace x509ext
