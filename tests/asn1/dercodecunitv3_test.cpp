/*
 * Unit tests for a DER codec that encode and decode INTEGER, arbitrary-size integers, element
 * headers, character strings, object identifiers, UTCTime, GeneralizedTime and validity pairs,
 * comparing bytes, values and integer result codes with expected ones. Encoders write into a
 * std::vector at a given position and report their byte count through an int out parameter, which
 * the encoded helper checks against the buffer size. Time tests run under a fixture that sets the
 * TZ variable to Europe/Kyiv and restores it afterwards, so local-time conversions give fixed
 * answers. A final test feeds every truncated prefix of a valid element to each decoder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "asn1/dercodecunitv3.h"
#include "platform/zebtime.h"
#include "support/testsupport.h"

using zebtest::fromHex;
using zebtest::toHex;
using zebtest::u16;
using namespace std::string_literals;

namespace {

// Builds n copies of b, used to fill content of a chosen length so that the one-, two- and
// three-octet length forms are reached.
std::vector<uint8_t> repeat(uint8_t b, std::size_t n)
{
    return std::vector<uint8_t>(n, b);
}

// a is taken by value so the copy can be extended and returned; b goes after it, as when a header
// is followed by its content.
std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Turns local calendar fields into the codec's double date value; a failed conversion is recorded
// through EXPECT_TRUE and leaves the value at 0, so the caller's comparison also fails.
double localValue(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    double v = 0;
    EXPECT_TRUE(zebtime::tryEncodeDateTime({y, mo, d, h, mi, s, ms}, v));
    return v;
}

// Inverse of localValue: splits a date value into its fields so tests compare year, hour and
// minute rather than raw doubles.
zebtime::TDateTimeParts partsOf(double v)
{
    zebtime::TDateTimeParts p;
    EXPECT_TRUE(zebtime::tryDecodeDateTime(v, p));
    return p;
}

// Runs one encoder into an empty buffer and answers the bytes it wrote.
template <typename F>
std::vector<uint8_t> encoded(F&& encoder)
{
    std::vector<uint8_t> buf;
    // Starts at -1 so an encoder that never sets the count fails the size check below, because -1
    // cast to size_t matches no real buffer size.
    int written = -1;
    encoder(buf, 0, written);
    // Every encoder must report exactly the number of bytes it appended to an empty buffer at
    // position 0.
    EXPECT_EQ(static_cast<std::size_t>(written), buf.size());
    return buf;
}

// Tests that work with times set the zone themselves.
class KyivTime : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The pointer from getenv can be invalidated by the later setenv, so the text is copied
        // into oldTz at once.
        const char* old = std::getenv("TZ");
        hadTz = old != nullptr;
        if (hadTz) oldTz = old;
        setenv("TZ", "Europe/Kyiv", 1);
        // tzset makes the C library reread TZ; without it the new zone need not take effect for
        // local-time conversions.
        tzset();
    }
    void TearDown() override
    {
        // Restores the earlier value, or removes the variable when there was none, and rereads it
        // so later tests in the same process see the original zone.
        if (hadTz) setenv("TZ", oldTz.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    // Tells an unset TZ apart from one set to an empty value.
    bool hadTz = false;
    std::string oldTz;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// INTEGER
// ---------------------------------------------------------------------------------------------

TEST(DerInteger, EncodeSmallValues)
{
    // Each case sits at a boundary where the content grows by one octet; a value whose top content
    // bit would be set gets a leading 0x00 so it stays positive, e.g. 128 is 02 02 00 80 and
    // 8388608 (0x800000) needs four content octets.
    const struct { int32_t value; const char* hex; } cases[] = {
        {0, "020100"}, {127, "02017f"}, {128, "02020080"}, {255, "020200ff"}, {256, "02020100"},
        {65535, "020300ffff"}, {65536, "0203010000"}, {8388608, "020400800000"},
        {16777215, "020400ffffff"}, {16777216, "020401000000"}, {2147483647, "02047fffffff"},
    };
    for (const auto& c : cases) {
        const auto bytes = encoded([&](auto& b, auto p, int& w) { encodeInteger(c.value, b, p, w); });
        EXPECT_EQ(toHex(bytes), c.hex) << c.value;
        // Starts at a marker so a decode that leaves the target alone shows up as a mismatch.
        uint32_t back = 0xDEADBEEF;
        EXPECT_EQ(decodeInteger(bytes, 0, back), 0);
        EXPECT_EQ(back, static_cast<uint32_t>(c.value));
    }
}

TEST(DerInteger, NegativeWritesNothing)
{
    for (int32_t v : {-1, -128, -2147483647 - 1}) {
        // Two existing bytes and a count of 99 let the test see both that the count drops to 0 and
        // that nothing is inserted at position 1.
        std::vector<uint8_t> buf = {0xAA, 0xBB};
        int written = 99;
        encodeInteger(v, buf, 1, written);
        EXPECT_EQ(written, 0);
        EXPECT_EQ(toHex(buf), "aabb");
    }
}

TEST(DerInteger, EncodersWriteAtPositionAndGrowTheBuffer)
{
    // Bytes before pos and after the element stay as they were; a short buffer grows.
    std::vector<uint8_t> buf = fromHex("11 22 33 44 55 66 77");
    int written = 0;
    // The four bytes 02 02 00 80 replace 33 44 55 66 at positions 2..5, leaving 11 22 before and
    // 77 after.
    encodeInteger(128, buf, 2, written);
    EXPECT_EQ(written, 4);
    EXPECT_EQ(toHex(buf), "11220202008077");
    // At position 6 the five bytes replace 77 and add four more, so the buffer grows from 7 to 11
    // bytes.
    encodeInteger(65535, buf, 6, written);  // runs past the end: the buffer grows
    EXPECT_EQ(written, 5);
    EXPECT_EQ(toHex(buf), "112202020080020300ffff");
}

TEST(DerInteger, DecodeSmall)
{
    // For this decoder 0 is success and 7 failure; five content octets are taken only when the
    // first is 0x00, so the value still fits 32 bits.
    const struct { const char* hex; int result; uint32_t value; } cases[] = {
        {"02 05 00 ff ff ff ff", 0, 0xFFFFFFFFu},  // five octets: the first is skipped
        {"02 01 ff", 0, 255},                       // no sign extension
        {"02 02 01 00", 0, 256},
        {"02 04 80 00 00 01", 0, 0x80000001u},
        {"02 05 00 80 00 00 05", 0, 0x80000005u},   // five octets: 0x00 before a top bit
        {"02 05 01 00 00 00 05", 7, 0},             // 2^32 + 5 would be cut to 5
        {"02 05 ff ff ff ff ff", 7, 0},
        {"02 81 02 01 00", 0, 256},                 // long length form
        {"04 01 05", 7, 0},                         // not an INTEGER
        {"02 00", 7, 0},                            // no content
        {"02 06 00 00 00 00 00 01", 7, 0},          // too long for 32 bits
        {"02 02 01", 7, 0},                         // one byte short
        {"02", 7, 0},                               // no length
        {"", 7, 0},                                 // nothing at pos
        {"02 84 ff ff ff ff 01", 7, 0},             // huge length
        {"02 82 ff ff 01", 7, 0},
        {"02 80 01 00 00", 7, 0},                   // indefinite form
    };
    for (const auto& c : cases) {
        // The marker checks that a failed decode leaves the output untouched.
        uint32_t v = 0x12345678;
        EXPECT_EQ(decodeInteger(fromHex(c.hex), 0, v), c.result) << c.hex;
        EXPECT_EQ(v, c.result == 0 ? c.value : 0x12345678u) << c.hex;
    }
    int32_t s = 0;
    // The same bytes into a signed target give -1, the 32-bit pattern 0xFFFFFFFF read as int32_t.
    EXPECT_EQ(decodeInteger(fromHex("02 05 00 ff ff ff ff"), 0, s), 0);
    EXPECT_EQ(s, -1);
    // At offset 2 the element 02 01 2a reads as 42; offset 5 is the end of the data and 500 lies
    // far beyond it, so both return 7.
    const auto atOffset = fromHex("aa bb 02 01 2a");
    EXPECT_EQ(decodeInteger(atOffset, 2, s), 0);
    EXPECT_EQ(s, 42);
    EXPECT_EQ(decodeInteger(atOffset, 5, s), 7);
    EXPECT_EQ(decodeInteger(atOffset, 500, s), 7);
}

TEST(DerBigInteger, EncodeKnownSizes)
{
    // header holds the expected tag, length and any 0x00 prefix, and the magnitude follows
    // unchanged; 32 octets starting with 0x80 get the prefix and become 33 content octets, hence
    // 02 21 00.
    struct Case { std::vector<uint8_t> magnitude; std::string header; };
    std::vector<uint8_t> top256 = repeat(0x5A, 32);
    top256[0] = 0x80;
    std::vector<uint8_t> top1024 = repeat(0xC3, 128);
    std::vector<uint8_t> top2048 = repeat(0xFF, 256);
    std::vector<uint8_t> plain127 = repeat(0x11, 127);  // no prefix: 127 content octets, short form
    std::vector<uint8_t> plain128 = repeat(0x11, 128);
    // Length forms follow the content size: 127 octets fit the short form 7f, 128 need 81 80, 128
    // plus a prefix is 81 81, and 256 plus a prefix is 82 01 01.
    const Case cases[] = {
        {top256, "022100"}, {top1024, "0281810 0"}, {top2048, "0282010100"}, {plain127, "027f"}, {plain128, "028180"},
        {{0x7F}, "0201"}, {{0x80}, "020200"}, {{0x01, 0x00}, "0202"},
    };
    for (const auto& c : cases) {
        const TBigInt x = TBigInt::fromBigEndian(c.magnitude);
        const auto bytes = encoded([&](auto& b, auto p, int& w) { encodeBigInteger(x, b, p, w); });
        std::string header = c.header;
        // Spaces in the expected headers are removed before comparing.
        std::erase(header, ' ');
        const std::string expect = header + toHex(c.magnitude);
        EXPECT_EQ(toHex(bytes), expect);
        TBigInt back;
        EXPECT_EQ(decodeBigInteger(bytes, 0, back), 0);
        EXPECT_EQ(back, x);
    }
    // Zero is one 0x00 octet; a negative value is written as its magnitude.
    EXPECT_EQ(toHex(encoded([](auto& b, auto p, int& w) { encodeBigInteger(TBigInt(), b, p, w); })), "020100");
    // 0 minus 0x80 gives a negative value; the expected bytes equal those of positive 0x80, so
    // only the magnitude is written.
    TBigInt minus = TBigInt(0) - TBigInt(0x80);
    EXPECT_EQ(toHex(encoded([&](auto& b, auto p, int& w) { encodeBigInteger(minus, b, p, w); })), "02020080");
}

TEST(DerBigInteger, RoundTripsRandomValues)
{
    // The fixed seed gives the same magnitudes on every run; lengths step by 7 from 1 to 295
    // octets, crossing the 127 and 255 length boundaries.
    std::mt19937 rng(7);
    for (int bytes = 1; bytes <= 300; bytes += 7) {
        std::vector<uint8_t> mag(static_cast<std::size_t>(bytes));
        for (auto& b : mag) b = static_cast<uint8_t>(rng());
        const TBigInt x = TBigInt::fromBigEndian(mag);
        // A leading 0xEE and position 1 check that the encoder appends after existing bytes and
        // that decoding works at an offset.
        std::vector<uint8_t> buf = {0xEE};
        int written = 0;
        encodeBigInteger(x, buf, 1, written);
        ASSERT_EQ(buf.size(), 1u + static_cast<std::size_t>(written));
        TBigInt back;
        ASSERT_EQ(decodeBigInteger(buf, 1, back), 0) << bytes;
        EXPECT_EQ(back, x) << bytes;
    }
}

TEST(DerBigInteger, Decode)
{
    // Failure is -1 for this decoder; the value column is the expected hex text of the result.
    const struct { const char* hex; int result; const char* value; } cases[] = {
        {"02 01 80", 0, "80"},           // top bit set: still positive
        {"02 02 00 80", 0, "80"},
        {"02 02 00 00", 0, "0"},
        {"02 03 00 00 01", 0, "1"},      // only one leading zero is dropped, the rest is magnitude
        {"02 81 01 7f", 0, "7F"},
        {"02 82 00 01 05", 0, "5"},
        {"03 01 05", -1, nullptr},       // not an INTEGER
        {"02 00", -1, nullptr},
        {"02 02 01", -1, nullptr},       // one byte short
        {"02 81", -1, nullptr},
        {"02 82 00", -1, nullptr},
        {"02 84 ff ff ff ff 00", -1, nullptr},  // huge length
        {"02 83 00 00 01 05", -1, nullptr},     // form not used by values
        {"02 80 01 00 00", -1, nullptr},
        {"", -1, nullptr},
    };
    for (const auto& c : cases) {
        TBigInt x(77);
        EXPECT_EQ(decodeBigInteger(fromHex(c.hex), 0, x), c.result) << c.hex;
        // On failure the starting value 77 (hex 4D) must remain.
        EXPECT_EQ(x.toHex(), c.value ? c.value : "4D") << c.hex;
    }
    // The content 00 leaves the caller's value as it is (callers hand in a zero).
    TBigInt untouched(5);
    EXPECT_EQ(decodeBigInteger(fromHex("02 01 00"), 0, untouched), 0);
    EXPECT_EQ(untouched, 5);
}

// ---------------------------------------------------------------------------------------------
// Headers and wrapping
// ---------------------------------------------------------------------------------------------

TEST(DerHeaderReader, LengthForms)
{
    // On success tag and headerLength describe the header and contentLength the declared size,
    // with -1 marking the indefinite form 30 80. Result -2 means the header parsed but the content
    // runs past the data, with the fields still filled in; -1 means the header is unusable and the
    // fields become -1, 0, 0.
    const struct { std::vector<uint8_t> data; int result; int tag, headerLength, contentLength; } cases[] = {
        {fromHex("30 80"), 0, 0x30, 2, -1},
        {fromHex("30 00"), 0, 0x30, 2, 0},
        {concat(fromHex("04 7f"), repeat(0, 127)), 0, 0x04, 2, 127},
        {concat(fromHex("04 81 80"), repeat(0, 128)), 0, 0x04, 3, 128},
        {concat(fromHex("30 82 01 2c"), repeat(0, 300)), 0, 0x30, 4, 300},
        {concat(fromHex("30 83 01 00 00"), repeat(0, 65536)), 0, 0x30, 5, 65536},
        {concat(fromHex("a0 84 00 00 00 03"), repeat(0, 3)), 0, 0xA0, 6, 3},
        {concat(fromHex("30 82 01 2c"), repeat(0, 299)), -2, 0x30, 4, 300},   // content one byte short
        {fromHex("30 84 7f ff ff ff"), -2, 0x30, 6, 0x7FFFFFFF},              // huge length
        {fromHex("30 84 80 00 00 00"), -1, -1, 0, 0},                          // beyond 2^31-1
        {fromHex("30 85 00 00 00 00 01"), -1, -1, 0, 0},                       // unknown length form
        {fromHex("30 82 01"), -1, -1, 0, 0},                                   // length octets missing
        {fromHex("30"), -1, -1, 0, 0},
        {{}, -1, -1, 0, 0},
    };
    for (const auto& c : cases) {
        // Fields start at 7 so the test sees which ones the reader writes on each path.
        DerHeader h{7, 7, 7};
        EXPECT_EQ(readHeader(c.data, 0, h), c.result) << toHex(c.data).substr(0, 16);
        EXPECT_EQ(h.tag, c.tag);
        EXPECT_EQ(h.headerLength, c.headerLength);
        EXPECT_EQ(h.contentLength, c.contentLength);
    }
    DerHeader h;
    // At position 2 the reader finds tag 0x31; position 5 is the end and SIZE_MAX lies far beyond
    // it, both giving -1.
    EXPECT_EQ(readHeader(fromHex("00 00 31 01 05"), 2, h), 0);
    EXPECT_EQ(h.tag, 0x31);
    EXPECT_EQ(readHeader(fromHex("00 00 31 01 05"), 5, h), -1);
    EXPECT_EQ(readHeader(fromHex("00 00 31 01 05"), static_cast<std::size_t>(-1), h), -1);
}

TEST(DerHeaderReader, ReadElementGivesTheContent)
{
    // The content span must cover the three bytes after the 30 03 header; the leading ff and
    // trailing 99 lie outside it.
    const auto data = fromHex("ff 30 03 02 01 05 99");
    DerHeader h;
    std::span<const uint8_t> content;
    ASSERT_EQ(readElement(data, 1, h, content), 0);
    EXPECT_EQ(toHex(content), "020105");
    // readElement refuses the indefinite form and content past the end, and leaves the span empty
    // in both cases.
    EXPECT_EQ(readElement(fromHex("30 80 00 00"), 0, h, content), -1);  // indefinite
    EXPECT_TRUE(content.empty());
    EXPECT_EQ(readElement(fromHex("30 04 02 01 05"), 0, h, content), -1);
    EXPECT_TRUE(content.empty());
}

TEST(DerWrap, HeaderSizesFollowTheContentLength)
{
    // Each length is the first or last for its header size: up to 127 one length octet, up to 255
    // the 81 form, up to 65535 the 82 form, up to 16777215 the 83 form, then 84.
    const struct { std::size_t length; std::string header; } cases[] = {
        {0, "3000"}, {5, "3005"}, {127, "307f"}, {128, "308180"}, {255, "3081ff"}, {256, "30820100"},
        {300, "3082012c"}, {65535, "3082ffff"}, {70000, "3083011170"}, {16777215, "3083ffffff"},
        {16777216, "308401000000"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> buf(2 + c.length);  // two octets before the content, no room after it
        buf[0] = 0xAB;
        buf[1] = 0xCD;
        if (c.length > 1) {
            buf[2] = 0x11;       // first content octet
            buf.back() = 0x22;   // last content octet
        }
        int written = 0;
        // The content already sits at position 2; the header is put in front of it, so the content
        // moves forward by the header size and the buffer grows by the same amount.
        wrapContent(buf, 2, c.length, 0x30, written);
        // Header size in octets, e.g. "308180" gives 3.
        const std::size_t h = c.header.size() / 2;
        EXPECT_EQ(written, static_cast<int>(h + c.length)) << c.length;
        EXPECT_EQ(derHeaderSize(c.length), static_cast<int>(h));
        EXPECT_EQ(toHex(std::span<const uint8_t>(buf).subspan(0, 2 + h)), "abcd" + c.header) << c.length;
        if (c.length > 1) {
            EXPECT_EQ(buf[2 + h], 0x11);
            EXPECT_EQ(buf[2 + h + c.length - 1], 0x22);
        }
        DerHeader back;
        EXPECT_EQ(readHeader(buf, 2, back), 0);
        EXPECT_EQ(back.contentLength, static_cast<int>(c.length));
        EXPECT_EQ(back.headerLength, static_cast<int>(h));
    }
}

TEST(DerWrap, ContentOutsideTheBufferIsRefused)
{
    std::vector<uint8_t> buf = fromHex("01 02 03");
    int written = 5;
    // Position 1 with length 3 would end at 4 while the data holds 3 bytes, so nothing is written
    // and the buffer is unchanged.
    wrapContent(buf, 1, 3, 0x30, written);  // content would end one past the data
    EXPECT_EQ(written, 0);
    EXPECT_EQ(toHex(buf), "010203");
    // Position 4 lies past the end even with zero length.
    wrapContent(buf, 4, 0, 0x30, written);
    EXPECT_EQ(written, 0);
    // The bytes 02 03 at positions 1..2 become 04 02 02 03: four bytes written and the buffer
    // grows by the two header octets.
    wrapContent(buf, 1, 2, 0x04, written);
    EXPECT_EQ(written, 4);
    EXPECT_EQ(toHex(buf), "0104020203");  // grown by the header size
}

TEST(DerElement, ContentFromTheDestinationItself)
{
    // Wrapping bytes that already sit in the destination, at a position that makes it grow.
    std::vector<uint8_t> buf = fromHex("01 02 03 04");
    // Asks for a tight capacity so that writing at position 4 reallocates while the source span
    // still points into the buffer's storage; the expected bytes show the content arrives intact.
    buf.shrink_to_fit();
    int written = 0;
    encodeElement(0x04, std::span<const uint8_t>(buf).subspan(1, 3), buf, 4, written);
    EXPECT_EQ(written, 5);
    EXPECT_EQ(toHex(buf), "01020304" "0403020304");
}

TEST(DerElement, HelpersAgreeWithReadHeader)
{
    // derElement returns a new element while encodeElement writes after one existing byte; both
    // must give the same bytes for every length form, and readElement must read them back with the
    // full content.
    for (std::size_t len : {0u, 1u, 127u, 128u, 256u, 70000u}) {
        const auto content = repeat(0x42, len);
        const auto el = derElement(0x04, content);
        std::vector<uint8_t> viaEncode = {0x99};
        int written = 0;
        encodeElement(0x04, content, viaEncode, 1, written);
        EXPECT_EQ(std::vector<uint8_t>(viaEncode.begin() + 1, viaEncode.end()), el);
        EXPECT_EQ(static_cast<std::size_t>(written), el.size());
        DerHeader h;
        std::span<const uint8_t> c;
        ASSERT_EQ(readElement(el, 0, h, c), 0);
        EXPECT_EQ(c.size(), len);
        EXPECT_EQ(static_cast<std::size_t>(h.headerLength) + len, el.size());
    }
}

// ---------------------------------------------------------------------------------------------
// Strings
// ---------------------------------------------------------------------------------------------

TEST(DerString, Decode)
{
    // 0 is success, 4 means the content is not acceptable text (empty, or not valid UTF-8 under
    // tag 0c), 3 means the header or length is unusable, and 1 below means a tag that is not a
    // character string. On 3 or 4 the text is emptied.
    const struct { std::vector<uint8_t> data; int result; std::u16string text; } cases[] = {
        {fromHex("13 03 41 42 43"), 0, u"ABC"},
        {fromHex("12 02 31 32"), 0, u"12"},
        {fromHex("14 01 e9"), 0, u"\u00e9"},          // single-octet strings keep codes 0..255
        {fromHex("16 01 ff"), 0, u"\u00ff"},
        {fromHex("1a 01 7e"), 0, u"~"},
        {fromHex("0c 04 d0 9f d1 96"), 0, u"Пі"},
        {fromHex("0c 04 f0 9f 98 80"), 0, u"\U0001F600"},
        {concat(fromHex("13 81 c8"), repeat('x', 200)), 0, std::u16string(200, u'x')},
        {concat(fromHex("13 82 01 00"), repeat('y', 256)), 0, std::u16string(256, u'y')},
        {fromHex("0c 00"), 4, u""},
        {fromHex("13 00"), 4, u""},
        {fromHex("0c 02 c0 80"), 4, u""},             // overlong form
        {fromHex("0c 03 ed a0 80"), 4, u""},          // surrogate
        {fromHex("0c 01 80"), 4, u""},                // lone continuation octet
        {fromHex("0c 02 d0"), 3, u""},                // one byte short
        {fromHex("0c 01 d0"), 4, u""},                // truncated sequence inside the content
        {fromHex("13 80 41"), 3, u""},                // indefinite form
        {fromHex("13 83 00 00 01 41"), 3, u""},
        {fromHex("13 84 ff ff ff ff 41"), 3, u""},    // huge length
        {fromHex("13 82 ff ff 41"), 3, u""},
        {fromHex("13 81"), 3, u""},
        {fromHex("13"), 3, u""},
    };
    for (const auto& c : cases) {
        // Starts as "old" so the test sees whether each path clears or keeps the text.
        std::u16string text = u"old";
        EXPECT_EQ(decodeString(c.data, 0, text), c.result) << toHex(c.data).substr(0, 16);
        EXPECT_EQ(text, c.text) << toHex(c.data).substr(0, 16);
    }
    // A tag that is not a character string leaves the text as it was.
    for (const char* hex : {"1e 02 00 41", "04 01 41", "30 00", ""}) {
        std::u16string text = u"old";
        EXPECT_EQ(decodeString(fromHex(hex), 0, text), 1) << hex;
        EXPECT_EQ(text, u"old");
    }
}

TEST(DerString, Utf8EncodeUsesTheShortestLength)
{
    // 64 copies of a two-octet UTF-8 character give 128 content octets, just past the short form,
    // so the header is 0c 81 80 and the first character follows as d0 96.
    const std::u16string cyr64(64, u'Ж');
    const auto bytes = encoded([&](auto& b, auto p, int& w) { encodeUTF8String(cyr64, b, p, w); });
    ASSERT_EQ(bytes.size(), 3u + 128u);
    EXPECT_EQ(toHex(std::span<const uint8_t>(bytes).first(5)), "0c8180d096");
    // Round trips cover one character, the largest short-form length, a long text of two-octet
    // characters and a surrogate pair followed by ASCII.
    for (const std::u16string& text : {u"A"s, std::u16string(127, u'a'), std::u16string(300, u'ї'), u"\U0001F600 ok"s}) {
        const auto enc = encoded([&](auto& b, auto p, int& w) { encodeUTF8String(text, b, p, w); });
        std::u16string back;
        EXPECT_EQ(decodeString(enc, 0, back), 0);
        EXPECT_EQ(back, text);
    }
}

TEST(DerString, BmpString)
{
    // Each UTF-16 code unit becomes two big-endian octets: 'A' is 00 41 and 'Б' is 04 11; the
    // empty text is just 1e 00.
    EXPECT_EQ(toHex(encoded([](auto& b, auto p, int& w) { encodeBMPString(u"AБ", b, p, w); })), "1e0400410411");
    EXPECT_EQ(toHex(encoded([](auto& b, auto p, int& w) { encodeBMPString(u"", b, p, w); })), "1e00");
    // 63 and 64 characters give 126 and 128 octets, either side of the short length form; 30000
    // characters give 60000 octets.
    for (const std::u16string& text : {u"key"s, std::u16string(63, u'й'), std::u16string(64, u'й'), std::u16string(30000, u'z')}) {
        const auto enc = encoded([&](auto& b, auto p, int& w) { encodeBMPString(text, b, p, w); });
        EXPECT_EQ(enc.size(), static_cast<std::size_t>(derHeaderSize(text.size() * 2)) + text.size() * 2);
        std::u16string back;
        EXPECT_EQ(decodeBMPString(enc, 0, back), 0);
        EXPECT_EQ(back, text);
    }
    // Failure codes are 3 for length problems and 1 for a wrong tag or empty data; unlike
    // decodeString, the text is emptied on a wrong tag too.
    const struct { const char* hex; int result; std::u16string text; } cases[] = {
        {"1e 03 00 41 42", 0, u"A"},             // odd length: the last octet is ignored
        {"1e 02 d8 3d", 0, u"\xd83d"},           // code units are passed on as they are
        {"1e 00", 0, u""},
        {"1e 04 00 41", 3, u""},                 // content runs past the data
        {"1e 84 ff ff ff ff 00 41", 3, u""},     // huge length
        {"1e", 3, u""},
        {"0c 02 00 41", 1, u""},                 // not a BMPString
        {"", 1, u""},
    };
    for (const auto& c : cases) {
        std::u16string text = u"old";
        EXPECT_EQ(decodeBMPString(fromHex(c.hex), 0, text), c.result) << c.hex;
        EXPECT_EQ(text, c.text) << c.hex;
    }
}

// ---------------------------------------------------------------------------------------------
// Object identifiers
// ---------------------------------------------------------------------------------------------

TEST(DerOid, EncodeAndDecodeKnownIdentifiers)
{
    // The first two arcs are packed into one value 40 * first + second, e.g. 1.2 gives 42 (2a) and
    // 2.47 gives 127 (7f); later arcs use base-128 groups with the top bit set on all but the
    // last, so 128 is 81 00 and 16384 is 81 80 00.
    const struct { const char* text; const char* hex; } cases[] = {
        {"1.2.840.113549.1.1.5", "06092a864886f70d010105"},
        {"1.2.804.2.1.1.1.1.3.1.1", "060b2a862402010101010301 01"},
        {"2.5.29.14", "0603551d0e"},
        {"1.3.6", "06022b06"},
        {"0.0.0", "06020000"},
        {"2.47.1", "06027f01"},
        {"2.40.3", "06027803"},
        {"1.39.3", "06024f03"},
        {"1.2.128", "06032a8100"},
        {"1.2.16384", "06042a818000"},
        {"1.2.4294967295", "06062a8fffffff7f"},
    };
    for (const auto& c : cases) {
        std::string hex = c.hex;
        std::erase(hex, ' ');
        const auto bytes = encoded([&](auto& b, auto p, int& w) { encodeOID(std::string_view(c.text), b, p, w); });
        EXPECT_EQ(toHex(bytes), hex) << c.text;
        // The UTF-16 overload must produce the same bytes as the narrow one.
        const auto wide = encoded([&](auto& b, auto p, int& w) { encodeOID(u16(c.text), b, p, w); });
        EXPECT_EQ(wide, bytes);
        std::u16string back;
        EXPECT_EQ(decodeOID(bytes, 0, back), 0);
        EXPECT_EQ(back, u16(c.text));
    }
}

TEST(DerOid, EncodeRefusesMalformedText)
{
    // Refused: fewer than three arcs, empty arcs, non-digits, signs, a trailing space, arcs above
    // 2^32-1, a first arc above 2, a second arc of 40 under first arc 0 or 1, and 2.48 although
    // 2.47 is accepted.
    for (const char* text : {"1.2", "1", "", "1..2", "1.2.", ".1.2.3", "1.2.a", "1.2.-3", "1.2.4294967296",
                             "2.48.1", "3.1.1", "0.40.1", "1.40.1", "1.2.3 ", "1.2.99999999999"}) {
        // Each refusal must report 0 and leave the one-byte buffer untouched.
        std::vector<uint8_t> buf = {0x55};
        int written = 9;
        encodeOID(std::string_view(text), buf, 0, written);
        EXPECT_EQ(written, 0) << text;
        EXPECT_EQ(toHex(buf), "55") << text;
    }
    int written = 9;
    std::vector<uint8_t> buf;
    encodeOID(u"1.2.\u0663", buf, 0, written);  // a non-ASCII digit is not a digit
    EXPECT_EQ(written, 0);
    // Content of more than 127 octets does not fit the short length form.
    std::string longOid = "1.2";
    // 1.2 takes one octet and each 4294967295 needs five base-128 groups, so 1 + 30 * 5 = 151
    // content octets.
    for (int i = 0; i < 30; ++i) longOid += ".4294967295";
    encodeOID(std::string_view(longOid), buf, 0, written);
    EXPECT_EQ(written, 0);
}

TEST(DerOid, DecodeFailures)
{
    // Each failure returns 1 and empties the text; arcs padded with a leading 0x80 group are
    // refused, since DER allows only the shortest form of each value.
    for (const char* hex : {
             "04 03 55 1d 0e",          // not an OID
             "06 00",                   // no content
             "06 03 55 1d",             // one byte short
             "06 02 2a 86",             // last arc not terminated
             "06 07 2a 90 80 80 80 00",  // arc above 2^32-1
             "06 04 55 1d 80 0e",        // 2.5.29.14 with its last arc padded by a zero group
             "06 05 55 1d 80 80 0e",
             "06 04 80 55 1d 0e",        // the first value padded
             "06 05 2a 80 86 48 01",     // 1.2.840.1 with 840 padded
             "06 84 ff ff ff ff 2a",    // huge length
             "06 80 2a 00 00",
             "06",
             "",
         }) {
        std::u16string text = u"old";
        EXPECT_EQ(decodeOID(fromHex(hex), 0, text), 1) << hex;
        EXPECT_TRUE(text.empty()) << hex;
    }
    // A first value of 80 and more belongs to arc 2, also when it takes more than one octet.
    const struct { const char* hex; const char* text; } firsts[] = {
        {"06 02 50 01", "2.0.1"}, {"06 02 7f 01", "2.47.1"}, {"06 03 88 37 03", "2.999.3"}, {"06 02 4f 01", "1.39.1"},
        // Canonical neighbours of the padded forms: 0x80 inside a value, a zero arc, 0x81 leading.
        {"06 03 55 1d 0e", "2.5.29.14"}, {"06 04 55 1d 81 00", "2.5.29.128"}, {"06 05 55 1d 81 80 00", "2.5.29.16384"},
        {"06 03 55 1d 00", "2.5.29.0"},
    };
    // These canonical forms must decode with result 0 into the given text.
    for (const auto& f : firsts) {
        std::string t;
        EXPECT_EQ(decodeOID(fromHex(f.hex), 0, t), 0) << f.hex;
        EXPECT_EQ(t, f.text);
    }
    std::string narrowText;
    // The std::string overload and a start position of 1 work the same way.
    EXPECT_EQ(decodeOID(fromHex("ff 06 03 55 1d 0e"), 1, narrowText), 0);
    EXPECT_EQ(narrowText, "2.5.29.14");
}

// ---------------------------------------------------------------------------------------------
// Times (Kyiv: UTC+2 in winter, UTC+3 in summer)
// ---------------------------------------------------------------------------------------------

TEST_F(KyivTime, EncodeConvertsLocalTimeToUtc)
{
    // Each case is Kyiv local time and the expected text is UTC, e.g. 01:59:59 on 1 February in
    // winter (UTC+2) is 23:59:59 on 31 January; UTCTime carries 13 characters with a two-digit
    // year, GeneralizedTime 15 with four.
    const struct { double local; const char* utc; const char* generalized; } cases[] = {
        {localValue(2025, 2, 1, 1, 59, 59), "250131235959Z", "20250131235959Z"},
        {localValue(2025, 7, 1, 12, 0, 0), "250701090000Z", "20250701090000Z"},
        {localValue(2000, 1, 1, 0, 0, 0, 999), "991231220000Z", "19991231220000Z"},  // milliseconds dropped
        {localValue(1950, 1, 1, 3, 0, 0), "500101000000Z", "19500101000000Z"},  // UTC+3 in 1950
        {localValue(2050, 1, 1, 1, 59, 59), "491231235959Z", "20491231235959Z"},
    };
    for (const auto& c : cases) {
        const auto u = encoded([&](auto& b, auto p, int& w) { encodeUTCTime(c.local, b, p, w); });
        ASSERT_EQ(u.size(), 15u);
        EXPECT_EQ(u[0], 0x17);
        EXPECT_EQ(u[1], 13);
        EXPECT_EQ(std::string(u.begin() + 2, u.end()), c.utc);
        const auto g = encoded([&](auto& b, auto p, int& w) { encodeGeneralizedTime(c.local, b, p, w); });
        ASSERT_EQ(g.size(), 17u);
        EXPECT_EQ(g[0], 0x18);
        EXPECT_EQ(g[1], 15);
        EXPECT_EQ(std::string(g.begin() + 2, g.end()), c.generalized);
    }
}

TEST_F(KyivTime, UtcTimeOutsideItsCenturyIsNotWritten)
{
    // 2050 and 1949 (UTC) have no two-digit form that reads back as the same year.
    for (double local : {localValue(2050, 1, 1, 2, 0, 0), localValue(1950, 1, 1, 2, 59, 59), localValue(2100, 6, 1, 0, 0, 0)}) {
        // The count starts at 9 so the test sees it reset to 0 with nothing appended.
        std::vector<uint8_t> buf;
        int written = 9;
        encodeUTCTime(local, buf, 0, written);
        EXPECT_EQ(written, 0);
        EXPECT_TRUE(buf.empty());
    }
    std::vector<uint8_t> buf;
    int written = 9;
    // GeneralizedTime keeps the full year, so 2100 still gives all 17 bytes.
    encodeGeneralizedTime(localValue(2100, 6, 1, 0, 0, 0), buf, 0, written);
    EXPECT_EQ(written, 17);
}

TEST_F(KyivTime, DecodeUtcTime)
{
    // Decoded values are local: 23:59:59Z on 31 January 2025 reads back as 01:59:59 on 1 February.
    // Two-digit years 50..99 become 19xx and 00..49 become 20xx, as the first two rows show;
    // result 6 means the content is not a valid time.
    const struct { std::string content; int result; int year, month, day, hour, minute, second; } cases[] = {
        {"491231235959Z", 0, 2050, 1, 1, 1, 59, 59},   // 2049 UTC is 2050 local here
        {"500101000000Z", 0, 1950, 1, 1, 3, 0, 0},
        {"250131235959Z", 0, 2025, 2, 1, 1, 59, 59},
        {"250701090000Z", 0, 2025, 7, 1, 12, 0, 0},
        {"250131235959+0200", 0, 2025, 2, 1, 1, 59, 59},  // offset not applied
        {"250131235959", 0, 2025, 2, 1, 1, 59, 59},
        {"240229120000Z", 0, 2024, 2, 29, 14, 0, 0},
        {"250230000000Z", 6, 0, 0, 0, 0, 0, 0},   // 30 February
        {"230229000000Z", 6, 0, 0, 0, 0, 0, 0},
        {"251301000000Z", 6, 0, 0, 0, 0, 0, 0},
        {"250100000000Z", 6, 0, 0, 0, 0, 0, 0},
        {"250101240000Z", 6, 0, 0, 0, 0, 0, 0},
        {"250101006000Z", 6, 0, 0, 0, 0, 0, 0},
        {"250101000060Z", 6, 0, 0, 0, 0, 0, 0},   // no leap second
        {"2501010000Z", 6, 0, 0, 0, 0, 0, 0},     // seconds missing
        {"25010100000", 6, 0, 0, 0, 0, 0, 0},
        {"25 101000000Z", 6, 0, 0, 0, 0, 0, 0},
        {"2501010000+0Z", 6, 0, 0, 0, 0, 0, 0},
        {"", 6, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // The element is built by hand with tag 0x17 and a short-form length, so any content up to
        // 127 characters can be tried, including empty content.
        std::vector<uint8_t> el = {0x17, static_cast<uint8_t>(c.content.size())};
        el.insert(el.end(), c.content.begin(), c.content.end());
        // -7 marks an output that a failed decode must leave alone.
        double v = -7;
        EXPECT_EQ(decodeUTCTime(el, 0, v), c.result) << c.content;
        if (c.result != 0) {
            EXPECT_EQ(v, -7) << c.content;
            continue;
        }
        const auto p = partsOf(v);
        EXPECT_EQ(std::vector<int>({p.year, p.month, p.day, p.hour, p.minute, p.second, p.millisecond}),
                  std::vector<int>({c.year, c.month, c.day, c.hour, c.minute, c.second, 0}))
            << c.content;
    }
}

TEST_F(KyivTime, DecodeGeneralizedTime)
{
    // Four-digit years from 0001 to 9999 are read; the hour column is local, so 20:00Z on 31
    // December 9999 shows as 22. Year 2000 is a leap year and 2100 is not.
    const struct { std::string content; int result; int year, month, day, hour; } cases[] = {
        {"20250131235959Z", 0, 2025, 2, 1, 1},
        {"20250131235959.123Z", 0, 2025, 2, 1, 1},  // fraction not read
        {"20250131235959", 0, 2025, 2, 1, 1},
        {"20500101000000Z", 0, 2050, 1, 1, 2},
        {"99991231200000Z", 0, 9999, 12, 31, 22},
        {"00011231120000Z", 0, 1, 12, 31, 14},
        {"00000101000000Z", 6, 0, 0, 0, 0},   // no year 0
        {"21000229000000Z", 6, 0, 0, 0, 0},   // 2100 is not a leap year
        {"20000229000000Z", 0, 2000, 2, 29, 2},
        {"2025013123595Z", 6, 0, 0, 0, 0},
        {"2025013123595", 6, 0, 0, 0, 0},
        {"202501312359.9Z", 6, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> el = {0x18, static_cast<uint8_t>(c.content.size())};
        el.insert(el.end(), c.content.begin(), c.content.end());
        double v = -7;
        EXPECT_EQ(decodeGeneralizedTime(el, 0, v), c.result) << c.content;
        if (c.result != 0) {
            EXPECT_EQ(v, -7);
            continue;
        }
        const auto p = partsOf(v);
        EXPECT_EQ(std::vector<int>({p.year, p.month, p.day, p.hour}), std::vector<int>({c.year, c.month, c.day, c.hour}))
            << c.content;
    }
}

TEST_F(KyivTime, TimeDecodersFailOnWrongTagAndShortData)
{
    // Result 5 stands for a wrong tag or data too short for the element; every proper prefix of
    // both valid elements must give it.
    const std::string utc = "250131235959Z";
    std::vector<uint8_t> good = {0x17, 13};
    good.insert(good.end(), utc.begin(), utc.end());
    std::vector<uint8_t> gen = {0x18, 15};
    const std::string g = "20250131235959Z";
    gen.insert(gen.end(), g.begin(), g.end());
    double v = 0;
    EXPECT_EQ(decodeUTCTime(gen, 0, v), 5);
    EXPECT_EQ(decodeGeneralizedTime(good, 0, v), 5);
    for (std::size_t len = 0; len < good.size(); ++len)
        EXPECT_EQ(decodeUTCTime(std::span<const uint8_t>(good).first(len), 0, v), 5) << len;
    for (std::size_t len = 0; len < gen.size(); ++len)
        EXPECT_EQ(decodeGeneralizedTime(std::span<const uint8_t>(gen).first(len), 0, v), 5) << len;
    // A declared length near 2^32 with two content bytes is refused with 5.
    EXPECT_EQ(decodeUTCTime(fromHex("17 84 ff ff ff ff 32 35"), 0, v), 5);
    // At position 1 the length octet 0x0d is read as a tag, which is not a UTCTime.
    EXPECT_EQ(decodeUTCTime(good, 1, v), 5);
}

TEST_F(KyivTime, TimesRoundTripToTheSecond)
{
    // Instants around the spring and autumn clock changes, and values with milliseconds, are
    // passed through both time formats.
    for (double local : {localValue(2025, 3, 30, 2, 59, 59, 500), localValue(2025, 3, 30, 4, 0, 0, 1),
                         localValue(2025, 10, 26, 2, 59, 59, 999), localValue(1990, 6, 15, 23, 30, 0, 250),
                         localValue(2049, 12, 31, 12, 0, 0, 123)}) {
        auto p = partsOf(local);
        // Both formats keep whole seconds, so the expected result is the same instant with
        // milliseconds set to zero.
        p.millisecond = 0;
        double whole = 0;
        ASSERT_TRUE(zebtime::tryEncodeDateTime(p, whole));
        const auto u = encoded([&](auto& b, auto pos, int& w) { encodeUTCTime(local, b, pos, w); });
        double back = 0;
        EXPECT_EQ(decodeUTCTime(u, 0, back), 0);
        // Values are compared as Unix milliseconds, so the check is on the instant itself.
        EXPECT_EQ(zebtime::toUnixMillis(back), zebtime::toUnixMillis(whole));
        const auto g = encoded([&](auto& b, auto pos, int& w) { encodeGeneralizedTime(local, b, pos, w); });
        EXPECT_EQ(decodeGeneralizedTime(g, 0, back), 0);
        EXPECT_EQ(zebtime::toUnixMillis(back), zebtime::toUnixMillis(whole));
    }
}

TEST_F(KyivTime, Validity)
{
    // Both dates fall before 2050, so the sequence holds two 15-byte UTCTime elements and its
    // header is 30 1e (30 bytes).
    const Tvalidity inRange{localValue(2024, 1, 15, 10, 0, 0), localValue(2026, 7, 15, 10, 0, 0)};
    const auto bytes = encoded([&](auto& b, auto p, int& w) { encodeValidity(inRange, b, p, w); });
    EXPECT_EQ(toHex(bytes), "301e170d3234303131353038303030305a170d3236303731353037303030305a");
    Tvalidity back;
    EXPECT_EQ(decodeValidity(bytes, 0, back), 0);
    EXPECT_EQ(zebtime::toUnixMillis(back.notBefore), zebtime::toUnixMillis(inRange.notBefore));
    EXPECT_EQ(zebtime::toUnixMillis(back.notAfter), zebtime::toUnixMillis(inRange.notAfter));

    // A date after 2049 is written as a GeneralizedTime and keeps its century.
    const Tvalidity late{localValue(2024, 1, 15, 10, 0, 0), localValue(2050, 6, 1, 12, 0, 0)};
    const auto lateBytes = encoded([&](auto& b, auto p, int& w) { encodeValidity(late, b, p, w); });
    // The second time is 18 0f with 15 characters, making the content 15 + 17 = 32 (0x20) bytes.
    EXPECT_EQ(toHex(lateBytes), "3020170d3234303131353038303030305a180f32303530303630313039303030305a");
    EXPECT_EQ(decodeValidity(lateBytes, 0, back), 0);
    EXPECT_EQ(partsOf(back.notAfter).year, 2050);

    std::vector<uint8_t> buf;
    int written = 9;
    // The notAfter value 1e9 is refused, so the count stays 0.
    encodeValidity(Tvalidity{inRange.notBefore, 1e9}, buf, 0, written);
    EXPECT_EQ(written, 0);
}

// With the UTC base the values are those DER carries: decode -> encode gives the same characters,
// also inside the hour repeated when summer time ends (01:30Z on 26 October 2025 is the second
// 03:30 in Kyiv, 00:30Z the first).
TEST_F(KyivTime, UtcBaseRoundTripsEveryInstant)
{
    // Each row gives the hour and minute the decoded value must hold under TimeBase::Utc, and
    // re-encoding must give back the same characters.
    const struct { const char* utc; int hour, minute; } cases[] = {
        {"251026003000Z", 0, 30},
        {"251026013000Z", 1, 30},
        {"251026005959Z", 0, 59},
        {"251026010000Z", 1, 0},
        {"250330013000Z", 1, 30},  // the hour skipped in spring: 04:30 local
        {"250131235959Z", 23, 59},
        {"250701090000Z", 9, 0},
    };
    for (const auto& c : cases) {
        const std::string ut = c.utc;
        // The GeneralizedTime form prefixes the century 20 to the same characters.
        const std::string gt = "20" + ut;
        std::vector<uint8_t> u = {0x17, 13}, g = {0x18, 15};
        u.insert(u.end(), ut.begin(), ut.end());
        g.insert(g.end(), gt.begin(), gt.end());
        double v = 0, w = 0;
        ASSERT_EQ(decodeUTCTime(u, 0, v, TimeBase::Utc), 0) << ut;
        EXPECT_EQ(std::vector<int>({partsOf(v).hour, partsOf(v).minute}), std::vector<int>({c.hour, c.minute})) << ut;
        EXPECT_EQ(toHex(encoded([&](auto& b, auto p, int& n) { encodeUTCTime(v, b, p, n, TimeBase::Utc); })), toHex(u));
        ASSERT_EQ(decodeGeneralizedTime(g, 0, w, TimeBase::Utc), 0) << gt;
        EXPECT_EQ(zebtime::toUnixMillis(w), zebtime::toUnixMillis(v)) << gt;
        EXPECT_EQ(toHex(encoded([&](auto& b, auto p, int& n) { encodeGeneralizedTime(w, b, p, n, TimeBase::Utc); })),
                  toHex(g));

        // The validity sequence, with the time as notBefore and a later one as notAfter.
        const std::vector<uint8_t> validity = concat(concat({0x30, 30}, u), fromHex("170d3330303130313030303030305a"));
        Tvalidity tv;
        ASSERT_EQ(decodeValidity(validity, 0, tv, TimeBase::Utc), 0) << ut;
        EXPECT_EQ(zebtime::toUnixMillis(tv.notBefore), zebtime::toUnixMillis(v));
        EXPECT_EQ(toHex(encoded([&](auto& b, auto p, int& n) { encodeValidity(tv, b, p, n, TimeBase::Utc); })),
                  toHex(validity));
    }
}

TEST_F(KyivTime, ValidityFailures)
{
    // Three inner elements: a valid UTCTime, one with an impossible date, and the same bytes under
    // a non-time tag.
    const std::string a = "170d3234303131353038303030305a";       // valid UTCTime
    const std::string bad = "170d3235303233303030303030305a";     // 30 February
    const std::string oct = "040d3234303131353038303030305a";     // not a time
    // 7 means the outer SEQUENCE is unusable, 6 an invalid time inside it, 5 a wrong inner tag or
    // a missing or cut time.
    const struct { std::string hex; int result; } cases[] = {
        {"301e" + a + a, 0},
        {"311e" + a + a, 7},                       // not a SEQUENCE
        {"301e" + a + a.substr(0, a.size() - 2), 7},  // one byte short
        {"3084ffffffff" + a + a, 7},               // huge length
        {"3080" + a + a + "0000", 7},              // indefinite
        {"301e" + a + bad, 6},
        {"301e" + bad + a, 6},
        {"301e" + oct + a, 5},
        {"300f" + a, 5},                           // notAfter missing
        {"301d" + a + a.substr(0, a.size() - 2), 5},  // notAfter cut inside the sequence
        {"3000", 5},
        {"", 7},
    };
    for (const auto& c : cases) {
        Tvalidity v;
        EXPECT_EQ(decodeValidity(fromHex(c.hex), 0, v), c.result) << c.hex;
    }
}

// ---------------------------------------------------------------------------------------------
// Hexadecimal text
// ---------------------------------------------------------------------------------------------

TEST(DerHex, BigIntToHexAndBack)
{
    // Output is uppercase hex without leading zeros, "0" for zero, and only the magnitude for a
    // negative value.
    EXPECT_EQ(bigIntToHex(TBigInt(255)), u"FF");
    EXPECT_EQ(bigIntToHex(TBigInt()), u"0");
    EXPECT_EQ(bigIntToHex(TBigInt(0x0102)), u"102");
    EXPECT_EQ(bigIntToHex(TBigInt(0) - TBigInt(0xAB)), u"AB");
    // Leading zeros and either case are accepted by both the UTF-16 and narrow overloads.
    for (const char* text : {"00ff", "FF", "0ff", "00000000000000000000000000ff"}) {
        TBigInt x;
        hexToBigInt(u16(text), x);
        EXPECT_EQ(x, 255) << text;
        TBigInt y;
        hexToBigInt(std::string_view(text), y);
        EXPECT_EQ(y, 255) << text;
    }
    // A value far wider than 64 bits must come back as the same text.
    const std::string big = "8000000000000000000000000000000000000000000000000000000000000001ABCDEF";
    TBigInt x;
    hexToBigInt(std::string_view(big), x);
    EXPECT_EQ(bigIntToHex(x), u16(big));
}

TEST(DerHex, HexToBigIntRejectsNonDigits)
{
    // Empty text, prefixes, signs, spaces and # all throw bigintexception, and the target keeps
    // its earlier value 9.
    for (const char* text : {"", "G1", "0x10", "1 2", "-5", "16#FF#", "#", "ff#"}) {
        TBigInt x(9);
        EXPECT_THROW(hexToBigInt(std::string_view(text), x), bigintexception) << text;
        EXPECT_THROW(hexToBigInt(u16(text), x), bigintexception) << text;
        EXPECT_EQ(x, 9) << text;
    }
}

// ---------------------------------------------------------------------------------------------
// Every decoder stays inside its data: each prefix of a valid element fails
// ---------------------------------------------------------------------------------------------

TEST(DerBounds, EveryPrefixOfAValidElementFails)
{
    using Decoder = std::function<int(std::span<const uint8_t>)>;
    // Each case pairs a valid element with a decoder lambda and that decoder's failure code; the
    // header case folds readHeader's two failure codes into 1.
    const struct { const char* name; std::vector<uint8_t> element; Decoder decode; int failure; } cases[] = {
        {"integer", fromHex("02 05 00 ff ff ff ff"), [](auto d) { uint32_t v; return decodeInteger(d, 0, v); }, 7},
        {"biginteger", concat(fromHex("02 81 81 00"), repeat(0xC1, 128)),
         [](auto d) { TBigInt x; return decodeBigInteger(d, 0, x); }, -1},
        {"string", concat(fromHex("13 81 90"), repeat('Q', 144)), [](auto d) { std::u16string t; return decodeString(d, 0, t); }, 3},
        {"bmp", fromHex("1e 04 04 11 04 12"), [](auto d) { std::u16string t; return decodeBMPString(d, 0, t); }, 3},
        {"oid", fromHex("06 0b 2a 86 24 02 01 01 01 01 03 01 01"), [](auto d) { std::u16string t; return decodeOID(d, 0, t); }, 1},
        {"header", concat(fromHex("30 82 01 00"), repeat(0, 256)), [](auto d) { DerHeader h; return readHeader(d, 0, h) == 0 ? 0 : 1; }, 1},
        {"validity", fromHex("301e170d3234303131353038303030305a170d3236303731353037303030305a"),
         [](auto d) { Tvalidity v; return decodeValidity(d, 0, v); }, 7},
    };
    for (const auto& c : cases) {
        // The whole element must decode first, so a failing prefix shows the truncation and not a
        // bad case.
        ASSERT_EQ(c.decode(c.element), 0) << c.name;
        for (std::size_t len = 0; len < c.element.size(); ++len) {
            const int r = c.decode(std::span<const uint8_t>(c.element).first(len));
            // With no tag octet at all the string readers answer their wrong-tag code.
            const bool stringReader = std::string(c.name) == "string" || std::string(c.name) == "bmp";
            // Every proper prefix, down to length 0, must give the failure code, except that the
            // two string readers return 1 for empty input.
            EXPECT_EQ(r, len == 0 && stringReader ? 1 : c.failure) << c.name << " prefix " << len;
        }
    }
}
