/*
 * Builds DER bytes by hand: tlv puts a tag and the shortest definite length in front of content,
 * and every other builder ends in tlv with its own tag. seq and set first join their parts with
 * cat, so the length is measured over the finished body. oidElement parses dotted text into
 * numeric arcs and writes them in base 128. integer trims leading zero bytes and adds one back
 * where the top bit would otherwise read as negative.
 */
#include "support/derbuilder.h"

#include <stdexcept>

#include "platform/tbigint.h"

namespace zebtest {

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes tlv(uint8_t tag, std::span<const uint8_t> content)
{
    Bytes out{tag};
    const std::size_t n = content.size();
    // Short form for 0..127 bytes: 5 bytes of content give the single length octet 0x05.
    if (n < 0x80) {
        out.push_back(static_cast<uint8_t>(n));
    } else {
        if (n > 0xFFFFFFFFu) throw std::invalid_argument("DER content too long for a test element");
        // Counts the octets the length needs, at most four after the check above: n = 300 (0x12C)
        // needs 2, giving 0x82 0x01 0x2C.
        int octetCount = 1;
        while (octetCount < 4 && (n >> (8 * octetCount)) != 0) ++octetCount;
        out.push_back(static_cast<uint8_t>(0x80 | octetCount));
        for (int i = octetCount - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes tlv(uint8_t tag, std::initializer_list<uint8_t> content)
{
    return tlv(tag, std::span<const uint8_t>(content.begin(), content.size()));
}

Bytes seq(std::initializer_list<Bytes> parts)
{
    return tlv(0x30, cat(parts));
}

Bytes seq(std::span<const uint8_t> content)
{
    return tlv(0x30, content);
}

Bytes seq(std::initializer_list<uint8_t> content)
{
    return tlv(0x30, content);
}

Bytes set(std::initializer_list<Bytes> parts)
{
    return tlv(0x31, cat(parts));
}

namespace {

// Splits v into 7-bit groups, least significant first, then writes them most significant first
// with 0x80 on every group but the last: 840 = 6*128 + 72 becomes 0x86 0x48. Ten slots hold the 64
// bits of any uint64_t.
void appendBase128(Bytes& out, uint64_t v)
{
    uint8_t groups[10];
    int n = 0;
    do {
        groups[n++] = static_cast<uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n > 1) out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
    out.push_back(groups[0]);
}

} // namespace

Bytes oidElement(std::u16string_view dotted)
{
    std::vector<uint64_t> arcs;
    uint64_t arc = 0;
    bool digits = false;
    // Runs one step past the end so the last arc is closed like one followed by a dot; an empty
    // string and leading, trailing or doubled dots throw.
    for (std::size_t i = 0; i <= dotted.size(); ++i) {
        if (i == dotted.size() || dotted[i] == u'.') {
            if (!digits) throw std::invalid_argument("empty arc in an object identifier");
            arcs.push_back(arc);
            arc = 0;
            digits = false;
        } else if (dotted[i] >= u'0' && dotted[i] <= u'9') {
            // Keeps arc*10 + 9 within uint64_t.
            if (arc > (UINT64_MAX - 9) / 10) throw std::invalid_argument("object identifier arc too large");
            arc = arc * 10 + static_cast<uint64_t>(dotted[i] - u'0');
            digits = true;
        } else {
            throw std::invalid_argument("not a dotted object identifier");
        }
    }
    // The first two arcs share one subidentifier, 40*a0 + a1, so a1 must be at most 39 when a0 is
    // 0 or 1: "1.2" gives 42 (0x2A).
    if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] > 39))
        throw std::invalid_argument("object identifier needs two valid first arcs");
    Bytes content;
    appendBase128(content, arcs[0] * 40 + arcs[1]);
    for (std::size_t i = 2; i < arcs.size(); ++i) appendBase128(content, arcs[i]);
    return tlv(0x06, content);
}

namespace {

// Zero becomes 02 01 00, and a magnitude starting 0x80 gets a leading zero: 02 02 00 80.
Bytes integerFromMagnitude(Bytes magnitude)
{
    std::size_t skip = 0;
    while (skip < magnitude.size() && magnitude[skip] == 0) ++skip;
    magnitude.erase(magnitude.begin(), magnitude.begin() + static_cast<std::ptrdiff_t>(skip));
    if (magnitude.empty() || (magnitude[0] & 0x80) != 0) magnitude.insert(magnitude.begin(), 0);
    return tlv(0x02, magnitude);
}

} // namespace

Bytes integer(const TBigInt& value)
{
    if (value.isNegative()) throw std::invalid_argument("negative INTEGER in a test element");
    return integerFromMagnitude(value.toBigEndian());
}

Bytes integer(uint64_t value)
{
    Bytes magnitude;
    // Always eight big-endian bytes; integerFromMagnitude trims them to the shortest form.
    for (int i = 7; i >= 0; --i) magnitude.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return integerFromMagnitude(std::move(magnitude));
}

Bytes octets(std::span<const uint8_t> content)
{
    return tlv(0x04, content);
}

Bytes ascii(std::string_view text)
{
    // Raw bytes only, with no tag or length.
    return Bytes(text.begin(), text.end());
}

} // namespace zebtest
