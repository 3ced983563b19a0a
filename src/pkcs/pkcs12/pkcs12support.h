#pragma once
// Reading and writing helpers shared by the PKCS#12 and content-info sources. Internal to
// src/pkcs; malformed input is reported as cmsexception.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pkcs/contentinfo.h"

namespace pkcs12part {

using bytes = std::vector<uint8_t>;
using cbytes = std::span<const uint8_t>;

[[noreturn]] inline void fail(const char* message)
{
    throw cmsexception(message);
}

// ---- writing ----------------------------------------------------------------------------

bytes oidElement(std::u16string_view oid);
void appendBytes(bytes& out, cbytes part);
// Copies bytes to buffer[position], growing the buffer when needed; returns their number.
int place(bytes& buffer, std::size_t position, cbytes part);

// ---- reading ----------------------------------------------------------------------------

// One definite-length element lying wholly inside the data.
struct Elem {
    uint8_t tag = 0;
    std::size_t start = 0;   // position of the tag
    std::size_t header = 0;  // octets of tag and length
    std::size_t length = 0;  // content octets
    cbytes content;
    cbytes whole;
    std::size_t end() const { return start + header + length; }
};

bool tryElem(cbytes data, std::size_t pos, Elem& e);
// The element at pos, which must carry the tag; otherwise cmsexception with the message.
Elem need(cbytes data, std::size_t pos, uint8_t tag, const char* message = cmsexception::invalidCoding);
std::u16string needOid(cbytes data, std::size_t pos);

} // namespace pkcs12part
