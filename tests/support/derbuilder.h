#pragma once
// Builds DER by hand for test inputs, independently of the library's encoders: elements with the
// shortest length form, constructed elements from their parts, object identifiers from dotted
// text and INTEGERs from non-negative numbers.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

class TBigInt;

namespace zebtest {

using Bytes = std::vector<uint8_t>;

// The parts one after the other.
Bytes cat(std::initializer_list<Bytes> parts);
// tag, shortest length (up to four octets), content.
Bytes tlv(uint8_t tag, std::span<const uint8_t> content);
Bytes tlv(uint8_t tag, std::initializer_list<uint8_t> content);
// SEQUENCE / SET of the parts, or of content already joined.
Bytes seq(std::initializer_list<Bytes> parts);
Bytes seq(std::span<const uint8_t> content);
Bytes seq(std::initializer_list<uint8_t> content);
Bytes set(std::initializer_list<Bytes> parts);
// OBJECT IDENTIFIER element of dotted text ("1.2.804..."); std::invalid_argument for bad text.
Bytes oidElement(std::u16string_view dotted);
// INTEGER element of a non-negative number (std::invalid_argument for a negative one).
Bytes integer(const TBigInt& value);
Bytes integer(uint64_t value);
// OCTET STRING element.
Bytes octets(std::span<const uint8_t> content);
// The characters of text as bytes.
Bytes ascii(std::string_view text);

} // namespace zebtest
