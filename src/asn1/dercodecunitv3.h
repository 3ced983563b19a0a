#pragma once
// DER primitives, object identifiers, times and hexadecimal text.
//
// Calling convention
//  * Encoders write one complete element (tag, length, content) into `buffer` starting at `pos`
//    and report its size through `written`. The buffer is grown (never shrunk) when the element
//    does not fit; bytes before `pos` and after the element are left as they are.
//  * Decoders take the source bytes and the position of the element's tag octet and return a
//    result code (0 = success). Every read is bounds-checked: a position, a length or content
//    running past the end of `buffer` is a failure of that decoder (its failure code), never a
//    read outside the data. Decoders do not report how much they consumed: the next position is
//    pos + header.headerLength + header.contentLength (use readHeader / readElement).
//  * Only the low tag number form (one tag octet) exists.
//
// Length forms read by the value codecs (INTEGER, strings, OID, times): short form, 0x81 and 0x82.
// readHeader / readElement also accept 0x83 and 0x84. Writers use the shortest form.
//
// Date-time values are `double` days since 1899-12-30; DER times carry UTC. The time codecs take
// and give local time unless called with TimeBase::Utc (see platform/zebtime.h and TimeBase).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tbigint.h"

// Tag octets used throughout the library.
namespace dertag {
inline constexpr uint8_t Integer = 0x02;
inline constexpr uint8_t BitString = 0x03;
inline constexpr uint8_t OctetString = 0x04;
inline constexpr uint8_t Null = 0x05;
inline constexpr uint8_t ObjectIdentifier = 0x06;
inline constexpr uint8_t Utf8String = 0x0C;
inline constexpr uint8_t NumericString = 0x12;
inline constexpr uint8_t PrintableString = 0x13;
inline constexpr uint8_t TeletexString = 0x14;
inline constexpr uint8_t IA5String = 0x16;
inline constexpr uint8_t UtcTime = 0x17;
inline constexpr uint8_t GeneralizedTime = 0x18;
inline constexpr uint8_t VisibleString = 0x1A;
inline constexpr uint8_t BmpString = 0x1E;
inline constexpr uint8_t Sequence = 0x30;
inline constexpr uint8_t Set = 0x31;
constexpr uint8_t contextConstructed(int n) { return static_cast<uint8_t>(0xA0 + n); }
constexpr uint8_t contextPrimitive(int n) { return static_cast<uint8_t>(0x80 + n); }
} // namespace dertag

// Result codes of the decoders below (0 = success). Each decoder documents which of them it
// returns; callers compare against these names rather than against the numbers.
namespace derresult {
inline constexpr int Ok = 0;
// readHeader: header missing, truncated, of an unknown length form or a length above 2^31-1.
inline constexpr int HeaderMalformed = -1;
// readHeader: the header is sound but a definite-length content runs past the data.
inline constexpr int ContentOverrun = -2;
// readElement, decodeBigInteger: no usable element at the position.
inline constexpr int ElementInvalid = -1;
// decodeString, decodeBMPString: the tag is not a string tag this decoder reads, or no tag octet.
inline constexpr int StringWrongTag = 1;
// decodeOID: not a well-formed OBJECT IDENTIFIER.
inline constexpr int OidInvalid = 1;
// decodeString, decodeBMPString: unreadable length form, or content running past the data.
inline constexpr int StringBadLength = 3;
// decodeString: the decoded text is empty (zero-length content or invalid UTF-8).
inline constexpr int StringEmpty = 4;
// decodeUTCTime, decodeGeneralizedTime: wrong tag or the element runs past the data.
inline constexpr int TimeWrongTag = 5;
// decodeUTCTime, decodeGeneralizedTime: too short, a non-digit, or not a valid date and time.
inline constexpr int TimeInvalid = 6;
// decodeInteger: not a readable INTEGER of at most 32 bits.
inline constexpr int IntegerInvalid = 7;
// decodeValidity: the enclosing SEQUENCE is missing or malformed.
inline constexpr int ValidityInvalid = 7;
} // namespace derresult

struct DerHeader {
    int32_t tag = 0;            // the tag octet, 0 to 255
    int32_t headerLength = 0;   // octets of tag and length: 2 to 6
    int32_t contentLength = 0;  // content length; -1 for the indefinite form (0x80)
};

// The clock of the date-time values handed to and from the time codecs.
//  * Local: the machine's local time. Converting UTC to local time is exact, but a local reading
//    inside the hour repeated when summer time ends names two instants; it is taken as the first,
//    so such a time does not survive decode -> encode (251026013000Z in Kyiv reads back as
//    251026003000Z). Fit for values that are only shown.
//  * Utc: the values as DER carries them; decode -> encode gives the same characters. Use it for
//    values that are kept, compared or written again, and convert to local time for display only.
enum class TimeBase { Local, Utc };

// Validity period of a certificate: two date-time values in the TimeBase the codec is called with.
struct Tvalidity {
    double notBefore = 0.0;
    double notAfter = 0.0;
};

// ---------------------------------------------------------------------------------------------
// Generic element access
// ---------------------------------------------------------------------------------------------

// Reads the tag and length at pos. Length octets 0x81..0x84 are followed by 1..4 length octets
// (header 3..6 octets); 0x80 gives contentLength -1 (header 2); below 0x80 the octet is the length.
// Result: 0 success;
//        -1 the header does not fit in the data, or a length form this reader does not know
//           (0x85..0xFF) or a length above 2^31-1 (header zeroed, tag -1);
//        -2 the header is sound but a definite-length content runs past the end of the data
//           (header filled in).
// Callers that only test for a non-zero result never get a content that runs outside the data.
int readHeader(std::span<const uint8_t> buffer, std::size_t pos, DerHeader& header);

// Header plus a view of the content of a definite-length element at pos.
// Result 0, or -1 when readHeader fails or the length is indefinite (content left empty).
int readElement(std::span<const uint8_t> buffer, std::size_t pos, DerHeader& header,
                std::span<const uint8_t>& content);

// Number of header octets (tag + length) for a content of this length: 2 to 6.
int derHeaderSize(std::size_t contentLength);

// Moves the content already at pos .. pos+contentLength-1 up by the header size and writes the
// tag and the shortest length in front of it; written := header size + contentLength. The buffer
// is grown by the header size when needed. When the content range lies outside the buffer or the
// length exceeds 2^32-1, nothing is changed and written is 0.
void wrapContent(std::vector<uint8_t>& buffer, std::size_t pos, std::size_t contentLength, uint8_t tag,
                 int& written);

// Writes tag, shortest length and content at pos; written := header size + content size.
void encodeElement(uint8_t tag, std::span<const uint8_t> content, std::vector<uint8_t>& buffer,
                   std::size_t pos, int& written);
// Appends tag and shortest length for a content of this size.
void appendHeader(std::vector<uint8_t>& out, uint8_t tag, std::size_t contentLength);
// Appends one complete element.
void appendElement(std::vector<uint8_t>& out, uint8_t tag, std::span<const uint8_t> content);
// One complete element as a new array.
std::vector<uint8_t> derElement(uint8_t tag, std::span<const uint8_t> content);

// ---------------------------------------------------------------------------------------------
// INTEGER
// ---------------------------------------------------------------------------------------------

// INTEGER of a non-negative 32-bit value, minimal octets with a 0x00 prefix when the top bit is
// set: written 3 to 7. A negative value writes nothing and sets written to 0.
void encodeInteger(int32_t value, std::vector<uint8_t>& buffer, std::size_t pos, int& written);

// INTEGER of the magnitude of x (sign ignored); zero is 02 01 00.
void encodeBigInteger(const TBigInt& x, std::vector<uint8_t>& buffer, std::size_t pos, int& written);

// INTEGER with 1 to 4 value octets, or 5 octets whose first is 0x00, read as an unsigned
// big-endian 32-bit pattern (02 01 FF gives 255; 02 05 00 FF FF FF FF gives 0xFFFFFFFF).
// Result 0, or 7 when the tag is not INTEGER, the length is 0 or above 5, five octets start with
// a non-zero octet (a value beyond 32 bits), or the element runs past the data (value untouched
// on failure).
int decodeInteger(std::span<const uint8_t> buffer, std::size_t pos, uint32_t& value);
// Same, handing the 32-bit pattern out as a signed value (0xFFFFFFFF gives -1).
int decodeInteger(std::span<const uint8_t> buffer, std::size_t pos, int32_t& value);

// INTEGER content as a non-negative number: one leading 0x00 is dropped; a first octet with its
// top bit set is read as a large positive number. The content 00 leaves x unchanged (callers pass
// a zero x). Result 0, or -1 when the tag is not INTEGER, the length is 0 or in a form other than
// short/0x81/0x82, or the element runs past the data (x untouched on failure).
int decodeBigInteger(std::span<const uint8_t> buffer, std::size_t pos, TBigInt& x);

// ---------------------------------------------------------------------------------------------
// Character strings
// ---------------------------------------------------------------------------------------------

// UTF8String of the text (unpaired surrogates become U+FFFD).
void encodeUTF8String(std::u16string_view text, std::vector<uint8_t>& buffer, std::size_t pos, int& written);

// UTF8String (0x0C, strict UTF-8), NumericString, PrintableString, TeletexString, IA5String or
// VisibleString (one character per octet, codes 0 to 255).
// Result 0 success;
//        1 the tag is not one of those six, or there is no tag octet at pos (text untouched);
//        3 a length form other than short, 0x81 or 0x82, or length octets or content running past
//          the data (text empty);
//        4 the decoded text is empty: zero-length content or invalid UTF-8 (text empty).
int decodeString(std::span<const uint8_t> buffer, std::size_t pos, std::u16string& text);

// BMPString (0x1E): each UTF-16 code unit as two octets, high octet first.
void encodeBMPString(std::u16string_view text, std::vector<uint8_t>& buffer, std::size_t pos, int& written);

// BMPString: length div 2 characters, high octet first (a trailing odd octet is ignored).
// Result 0; 1 when the tag is not 0x1E or there is no tag octet; 3 for a length form other than
// short/0x81/0x82 or content running past the data. Text is empty on failure.
int decodeBMPString(std::span<const uint8_t> buffer, std::size_t pos, std::u16string& text);

// ---------------------------------------------------------------------------------------------
// Object identifiers (dotted decimal text, at least three arcs)
// ---------------------------------------------------------------------------------------------

// OBJECT IDENTIFIER of the dotted text. written is 0 and nothing is written when the text has
// fewer than three arcs, an arc that is not an unsigned decimal number below 2^32, a first pair
// that does not fit one octet (arc1 above 2, arc1 0 or 1 with arc2 of 40 or more, arc1 2 with
// arc2 of 48 or more), or a content longer than 127 octets.
void encodeOID(std::u16string_view text, std::vector<uint8_t>& buffer, std::size_t pos, int& written);
void encodeOID(std::string_view text, std::vector<uint8_t>& buffer, std::size_t pos, int& written);

// Dotted text of the OBJECT IDENTIFIER at pos. The first value v gives the first two arcs:
// v div 40 and v mod 40 below 80, otherwise 2 and v - 80.
// Result 0, or 1 (text empty) when the tag is not 0x06, the length is 0 or in a form other than
// short/0x81/0x82, the content runs past the data, a value is padded with a leading 0x80 octet
// (a second encoding of the same identifier), an arc exceeds 2^32-1 or the last arc is
// unterminated.
int decodeOID(std::span<const uint8_t> buffer, std::size_t pos, std::u16string& text);
// Convenience: the same as 8-bit text.
int decodeOID(std::span<const uint8_t> buffer, std::size_t pos, std::string& text);

// ---------------------------------------------------------------------------------------------
// Times
// ---------------------------------------------------------------------------------------------

// UTCTime "YYMMDDhhmmssZ" of the value (local time converted to UTC, or UTC as it stands);
// written 15. Milliseconds are dropped. A UTC year outside 1950..2049 cannot be written as
// UTCTime: written 0, nothing written.
void encodeUTCTime(double value, std::vector<uint8_t>& buffer, std::size_t pos, int& written,
                   TimeBase base = TimeBase::Local);
// UTCTime at pos to a value in `base`. Two-digit years below 50 are 20YY, else 19YY. Characters
// after the seconds (Z or an offset) are not read; no offset is applied.
// Result 0; 5 when the tag is not 0x17 or the element runs past the data; 6 when the content is
// shorter than 12 characters, holds a non-digit in the first 12, or is not a valid date and time.
int decodeUTCTime(std::span<const uint8_t> buffer, std::size_t pos, double& value, TimeBase base = TimeBase::Local);

// GeneralizedTime "YYYYMMDDhhmmssZ"; written 17. Years 1..9999 (else written 0).
void encodeGeneralizedTime(double value, std::vector<uint8_t>& buffer, std::size_t pos, int& written,
                           TimeBase base = TimeBase::Local);
// GeneralizedTime at pos to a value in `base`; everything after the 14th character is not read.
// Result 0, 5 (tag not 0x18 or running past the data), 6 (fewer than 14 characters, a non-digit,
// or an invalid date and time, including year 0).
int decodeGeneralizedTime(std::span<const uint8_t> buffer, std::size_t pos, double& value,
                          TimeBase base = TimeBase::Local);

// SEQUENCE of notBefore and notAfter. Each is a UTCTime when its UTC year is in 1950..2049
// (both in range: written 32), otherwise a GeneralizedTime. written 0 when a year is outside 1..9999.
void encodeValidity(const Tvalidity& validity, std::vector<uint8_t>& buffer, std::size_t pos, int& written,
                    TimeBase base = TimeBase::Local);
// SEQUENCE { time, time } where each time is a UTCTime or a GeneralizedTime.
// Result 0; 7 when the tag is not 0x30, the header is malformed or the sequence runs past the
// data; otherwise the bitwise or of the two time results (5 for a missing or non-time element,
// 6 for an invalid date), each element read inside the sequence content.
int decodeValidity(std::span<const uint8_t> buffer, std::size_t pos, Tvalidity& validity,
                   TimeBase base = TimeBase::Local);

// ---------------------------------------------------------------------------------------------
// Hexadecimal text
// ---------------------------------------------------------------------------------------------

// Upper-case hexadecimal of the magnitude, no leading zeros ("0" for zero), no sign or prefix.
std::u16string bigIntToHex(const TBigInt& x);
// Hexadecimal digits of either case into x (non-negative). Throws bigintexception when the text
// is empty or holds a character that is not a hexadecimal digit (x untouched then).
void hexToBigInt(std::u16string_view text, TBigInt& x);
void hexToBigInt(std::string_view text, TBigInt& x);

// Walking a structure element by element: the element at pos (definite length, inside buffer);
// pos moves past it. False when there is none.
bool derNextElement(std::span<const uint8_t> buffer, std::size_t& pos, DerHeader& header,
                    std::span<const uint8_t>& content);
// The non-empty INTEGER element at pos into value; pos moves past it. False otherwise.
bool derNextInteger(std::span<const uint8_t> buffer, std::size_t& pos, TBigInt& value);
