/*
 * Small DER helpers for the PKCS#12 code. The writing helpers build or append encoded bytes in
 * growable vectors. The reading helpers locate one element at a position and throw cmsexception
 * when it is missing, has the wrong tag or is malformed. need adds a tag check on top of tryElem.
 */
#include "pkcs/pkcs12/pkcs12support.h"

#include <algorithm>

#include "asn1/dercodecunitv3.h"

namespace pkcs12part {

// ---- writing ----------------------------------------------------------------------------

bytes oidElement(std::u16string_view oid)
{
    bytes out;
    int written = 0;
    // encodeOID reports its octet count through written. A count of zero or less counts as
    // failure; otherwise the vector is trimmed to exactly that count.
    encodeOID(oid, out, 0, written);
    if (written <= 0) fail(cmsexception::invalidOid);
    out.resize(static_cast<std::size_t>(written));
    return out;
}

void appendBytes(bytes& out, cbytes part)
{
    out.insert(out.end(), part.begin(), part.end());
}

// Copies bytes to buffer[position], growing the buffer when needed; returns their number.
int place(bytes& buffer, std::size_t position, cbytes part)
{
    // The buffer only ever grows. Placing 3 bytes at position 2 of a 10-byte buffer leaves it 10
    // bytes long, with its tail kept.
    if (buffer.size() < position + part.size()) buffer.resize(position + part.size());
    std::copy(part.begin(), part.end(), buffer.begin() + static_cast<std::ptrdiff_t>(position));
    return static_cast<int>(part.size());
}

// ---- reading ----------------------------------------------------------------------------

bool tryElem(cbytes data, std::size_t pos, Elem& e)
{
    DerHeader h;
    cbytes content;
    if (readElement(data, pos, h, content) != derresult::Ok) return false;
    e.tag = static_cast<uint8_t>(h.tag);
    e.start = pos;
    e.header = static_cast<std::size_t>(h.headerLength);
    e.length = static_cast<std::size_t>(h.contentLength);
    e.content = content;
    e.whole = data.subspan(pos, e.header + e.length);
    return true;
}

// The element at pos, which must carry the tag; otherwise cmsexception with the message.
Elem need(cbytes data, std::size_t pos, uint8_t tag, const char* message)
{
    Elem e;
    if (!tryElem(data, pos, e) || e.tag != tag) fail(message);
    return e;
}

std::u16string needOid(cbytes data, std::size_t pos)
{
    // The tag is checked before decoding, so a wrong element reports invalidOidCoding instead of
    // invalidOid.
    if (pos >= data.size() || data[pos] != dertag::ObjectIdentifier) fail(cmsexception::invalidOidCoding);
    std::u16string oid;
    if (decodeOID(data, pos, oid) != derresult::Ok) fail(cmsexception::invalidOid);
    return oid;
}

} // namespace pkcs12part
