#include "pkcs/pkcs12uinitv3.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include <openssl/crypto.h>

#include "asn1/dercodecunitv3.h"
#include "pkcs/pkcs8v3.h"
#include "platform/bytecursor.h"
#include "platform/securewipe.h"
#include "symmetric/GOSTPRNGv3.h"
#include "symmetric/Gosthashv3.h"
#include "symmetric/gost28147v3.h"

namespace {

using bytes = std::vector<uint8_t>;
using cbytes = std::span<const uint8_t>;

[[noreturn]] void fail(const char* message)
{
    throw cmsexception(message);
}

// ---- writing ----------------------------------------------------------------------------

bytes oidElement(std::u16string_view oid)
{
    bytes out;
    int written = 0;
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
    if (buffer.size() < position + part.size()) buffer.resize(position + part.size());
    std::copy(part.begin(), part.end(), buffer.begin() + static_cast<std::ptrdiff_t>(position));
    return static_cast<int>(part.size());
}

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

bool tryElem(cbytes data, std::size_t pos, Elem& e)
{
    DerHeader h;
    cbytes content;
    if (readElement(data, pos, h, content) != 0) return false;
    e.tag = static_cast<uint8_t>(h.tag);
    e.start = pos;
    e.header = static_cast<std::size_t>(h.headerLength);
    e.length = static_cast<std::size_t>(h.contentLength);
    e.content = content;
    e.whole = data.subspan(pos, e.header + e.length);
    return true;
}

// The element at pos, which must carry the tag; otherwise cmsexception with the message.
Elem need(cbytes data, std::size_t pos, uint8_t tag, const char* message = cmsexception::invalidCoding)
{
    Elem e;
    if (!tryElem(data, pos, e) || e.tag != tag) fail(message);
    return e;
}

std::u16string needOid(cbytes data, std::size_t pos)
{
    if (pos >= data.size() || data[pos] != dertag::ObjectIdentifier) fail(cmsexception::invalidOidCoding);
    std::u16string oid;
    if (decodeOID(data, pos, oid) != 0) fail(cmsexception::invalidOid);
    return oid;
}

// Runs a reader of pkcs8v3, turning its malformed-input exception into this unit's.
template <typename T>
std::unique_ptr<T> readPkcs8Part(cbytes data, std::size_t pos)
{
    try {
        return std::make_unique<T>(data, pos);
    } catch (const pkcs8exception& e) {
        if (e.workLimit()) throw cmsexception(e.what());
        fail(cmsexception::invalidCoding);
    }
}

static_assert(std::string_view(cmsexception::iterationLimit) == pkcs8exception::iterationLimit);
static_assert(std::string_view(cmsexception::keyLengthLimit) == pkcs8exception::keyLengthLimit);

// ---- passwords --------------------------------------------------------------------------

// PKCS#12 form: UTF-16 big-endian followed by a zero character.
bytes passwordBmpBytes(std::u16string_view password)
{
    bytes out;
    out.reserve(password.size() * 2 + 2);
    for (char16_t c : password) {
        out.push_back(static_cast<uint8_t>(c >> 8));
        out.push_back(static_cast<uint8_t>(c & 0xFF));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

void fillRecord(const tpkcs12safebag& bag, tpkcs12envdata& idata)
{
    idata.pkcs8 = bag.safebagvalue();
    idata.pkcs8len = bag.safebagvaluelen();
    idata.friendlyname = bag.getfriendlyname();
    auto lk = bag.getlocalkeyidattr();
    if (lk) {
        idata.localkeyid = lk->localkeyid();
        idata.localkeyidlen = lk->localkeyidlen();
    } else {
        idata.localkeyid.clear();
        idata.localkeyidlen = 0;
    }
}

constexpr std::size_t kStreamPiece = 1024;

} // namespace

// =============================================================================================
// tfriendlynameattr

tfriendlynameattr::tfriendlynameattr(std::u16string name) : _friendlyname(std::move(name)) {}

tfriendlynameattr::tfriendlynameattr(std::span<const uint8_t> data, std::size_t position)
{
    const Elem seq = need(data, position, dertag::Sequence);
    const cbytes c = seq.content;
    const Elem oid = need(c, 0, dertag::ObjectIdentifier);
    const Elem set = need(c, oid.end(), dertag::Set);
    // This system writes a BMPString; other writers use UTF8String (or another string type).
    const int rc = !set.content.empty() && set.content[0] == dertag::BmpString
                       ? decodeBMPString(set.content, 0, _friendlyname)
                       : decodeString(set.content, 0, _friendlyname);
    if (rc != 0) fail(cmsexception::invalidCoding);
}

int tfriendlynameattr::encode(std::vector<uint8_t>& buffer, std::size_t position) const
{
    bytes bmp;
    int written = 0;
    encodeBMPString(_friendlyname, bmp, 0, written);
    bmp.resize(static_cast<std::size_t>(written));
    bytes inner = oidElement(pkcs12oid::friendlyName);
    appendElement(inner, dertag::Set, bmp);
    return place(buffer, position, derElement(dertag::Sequence, inner));
}

// =============================================================================================
// tlocalkeyidattr

tlocalkeyidattr::tlocalkeyidattr(std::span<const uint8_t> data, std::size_t position)
{
    // Any identifier: an attribute that is not a friendly name is read as a local key id.
    const Elem seq = need(data, position, dertag::Sequence);
    const Elem oid = need(seq.content, 0, dertag::ObjectIdentifier);
    const Elem set = need(seq.content, oid.end(), dertag::Set);
    Elem value;
    if (!tryElem(set.content, 0, value)) fail(cmsexception::invalidCoding);
    _localkeyid.assign(value.content.begin(), value.content.end());
}

void tlocalkeyidattr::setlocalkeyid(std::span<const uint8_t> bytes)
{
    _localkeyid.assign(bytes.begin(), bytes.end());
}

int tlocalkeyidattr::getlocalkeyid(std::vector<uint8_t>& out) const
{
    out = _localkeyid;
    return localkeyidlen();
}

int tlocalkeyidattr::encode(std::vector<uint8_t>& buffer, std::size_t position) const
{
    // Shortest length forms throughout: single length octets for identifiers up to 112 bytes,
    // still sound DER for longer ones.
    bytes inner = oidElement(pkcs12oid::localKeyId);
    appendElement(inner, dertag::Set, derElement(dertag::OctetString, _localkeyid));
    return place(buffer, position, derElement(dertag::Sequence, inner));
}

// =============================================================================================
// tpkcs12safebag

tpkcs12safebag::tpkcs12safebag(std::u16string bagId, std::span<const uint8_t> value)
    : _safebagid(std::move(bagId)), _safebagvalue(value.begin(), value.end())
{
}

tpkcs12safebag::tpkcs12safebag(std::span<const uint8_t> data, std::size_t position)
{
    const Elem seq = need(data, position, dertag::Sequence);
    const cbytes c = seq.content;
    const Elem oid = need(c, 0, dertag::ObjectIdentifier);
    _safebagid = needOid(c, 0);
    std::size_t pos = oid.end();

    if (pos < c.size() && c[pos] == dertag::contextConstructed(0)) {
        const Elem wrap = need(c, pos, dertag::contextConstructed(0));
        pos = wrap.end();
        if (_safebagid == pkcs12oid::keyBag || _safebagid == pkcs12oid::shroudedKeyBag) {
            Elem key;
            if (!tryElem(wrap.content, 0, key)) fail(cmsexception::invalidCoding);
            _safebagvalue.assign(key.whole.begin(), key.whole.end());
        } else if (_safebagid == pkcs12oid::certBag) {
            const Elem certbag = need(wrap.content, 0, dertag::Sequence);
            const Elem typeoid = need(certbag.content, 0, dertag::ObjectIdentifier);
            if (needOid(certbag.content, 0) == pkcs12oid::x509Certificate) {
                const Elem inner = need(certbag.content, typeoid.end(), dertag::contextConstructed(0));
                const Elem octets = need(inner.content, 0, dertag::OctetString);
                Elem cert;
                if (!tryElem(octets.content, 0, cert)) fail(cmsexception::invalidCoding);
                _safebagvalue.assign(cert.whole.begin(), cert.whole.end());
            }
        }
        // Other bag types are carried without a value.
    }

    if (pos < c.size()) {
        // The bag's value is what matters; its attributes are taken as far as they are understood.
        // Forms other writers use (an empty value SET, a value of another type, something that is
        // not an attribute at all) are passed over, and so is the rest of a SET that stops being
        // readable. At most two attributes are taken.
        const Elem set = need(c, pos, dertag::Set);
        std::size_t apos = 0;
        int taken = 0;
        while (taken < 2 && apos < set.content.size()) {
            Elem attr;
            if (!tryElem(set.content, apos, attr)) break;
            try {
                if (attr.tag != dertag::Sequence) fail(cmsexception::invalidCoding);
                if (needOid(attr.content, 0) == pkcs12oid::friendlyName)
                    _fattr.emplace(set.content, apos);
                else
                    _localkeyid.emplace(set.content, apos);
                ++taken;
            } catch (const cmsexception&) {
            }
            apos = attr.end();
        }
    }
}

tpkcs12safebag::tpkcs12safebag(const tpkcs12safebag& bag) = default;

tpkcs12safebag& tpkcs12safebag::operator=(const tpkcs12safebag& bag)
{
    if (this != &bag) {
        secureWipe(_safebagvalue);
        _safebagid = bag._safebagid;
        _safebagvalue = bag._safebagvalue;
        _fattr = bag._fattr;
        _localkeyid = bag._localkeyid;
    }
    return *this;
}

tpkcs12safebag::tpkcs12safebag(tpkcs12safebag&&) noexcept = default;

tpkcs12safebag& tpkcs12safebag::operator=(tpkcs12safebag&& bag) noexcept
{
    if (this != &bag) {
        secureWipe(_safebagvalue);
        _safebagid = std::move(bag._safebagid);
        _safebagvalue = std::move(bag._safebagvalue);
        _fattr = std::move(bag._fattr);
        _localkeyid = std::move(bag._localkeyid);
    }
    return *this;
}

tpkcs12safebag::~tpkcs12safebag()
{
    secureWipe(_safebagvalue);
}

int tpkcs12safebag::encode(std::vector<uint8_t>& buffer, std::size_t position) const
{
    bytes inner = oidElement(_safebagid);
    if (_safebagid == pkcs12oid::keyBag || _safebagid == pkcs12oid::shroudedKeyBag) {
        appendElement(inner, dertag::contextConstructed(0), _safebagvalue);
    } else if (_safebagid == pkcs12oid::certBag) {
        bytes certbag = oidElement(pkcs12oid::x509Certificate);
        appendElement(certbag, dertag::contextConstructed(0), derElement(dertag::OctetString, _safebagvalue));
        appendElement(inner, dertag::contextConstructed(0), derElement(dertag::Sequence, certbag));
    }
    if (_fattr || _localkeyid) {
        bytes attrs;
        if (_fattr) _fattr->encode(attrs, attrs.size());
        if (_localkeyid) _localkeyid->encode(attrs, attrs.size());
        appendElement(inner, dertag::Set, attrs);
    }
    bytes out = derElement(dertag::Sequence, inner);
    const int n = place(buffer, position, out);
    secureWipe(inner);
    secureWipe(out);
    return n;
}

void tpkcs12safebag::setfriendlynameattr(const tfriendlynameattr& fattr)
{
    _fattr = fattr;
}

void tpkcs12safebag::setlocalkeyidattr(const tlocalkeyidattr& localkeyid)
{
    _localkeyid = localkeyid;
}

std::optional<tfriendlynameattr> tpkcs12safebag::getfriendlynameattr() const
{
    return _fattr;
}

std::optional<tlocalkeyidattr> tpkcs12safebag::getlocalkeyidattr() const
{
    return _localkeyid;
}

std::u16string tpkcs12safebag::getfriendlyname() const
{
    return _fattr ? _fattr->friendlyname() : std::u16string();
}

int tpkcs12safebag::getlocalkeyidattrlen() const
{
    return _localkeyid ? _localkeyid->localkeyidlen() : 0;
}

int tpkcs12safebag::getsafebagvalue(std::vector<uint8_t>& out) const
{
    out = _safebagvalue;
    return safebagvaluelen();
}

// =============================================================================================
// tpkcs12safecontents

tpkcs12safecontents::tpkcs12safecontents(std::span<const uint8_t> data, std::size_t position)
{
    const Elem seq = need(data, position, dertag::Sequence);
    std::size_t pos = 0;
    while (pos < seq.content.size()) {
        const Elem bag = need(seq.content, pos, dertag::Sequence);
        _safebags.emplace_back(seq.content, pos);
        pos = bag.end();
    }
}

void tpkcs12safecontents::addsafebag(const tpkcs12safebag& bag)
{
    _safebags.push_back(bag);
}

std::optional<tpkcs12safebag> tpkcs12safecontents::getsafebagat(int ind) const
{
    if (ind < 0 || ind >= size()) return std::nullopt;
    return _safebags[static_cast<std::size_t>(ind)];
}

int tpkcs12safecontents::encode(std::vector<uint8_t>& buffer, std::size_t position) const
{
    bytes inner;
    for (const auto& bag : _safebags) bag.encode(inner, inner.size());
    bytes out = derElement(dertag::Sequence, inner);
    const int n = place(buffer, position, out);
    secureWipe(inner);
    secureWipe(out);
    return n;
}

// =============================================================================================
// tplaindata

tplaindata::tplaindata() : contentoid(pkcs12oid::data), contentlength(0) {}

tplaindata::tplaindata(int cntlen) : contentoid(pkcs12oid::data), contentlength(cntlen) {}

tplaindata::tplaindata(std::u16string cntoid, int cntlen) : contentoid(std::move(cntoid)), contentlength(cntlen) {}

tplaindata::tplaindata(std::span<const uint8_t> data, std::size_t position) : fstart(position)
{
    DerHeader seq;
    if (!bytesAvailable(data.size(), static_cast<long long>(position), 1) || data[position] != dertag::Sequence)
        fail(cmsexception::invalidCoding);
    if (readHeader(data, position, seq) != 0) fail(cmsexception::invalidCoding);
    const bool indefinite = seq.contentLength < 0;
    const std::size_t inner = position + static_cast<std::size_t>(seq.headerLength);
    const std::size_t end = indefinite ? data.size() : inner + static_cast<std::size_t>(seq.contentLength);
    const cbytes body = data.subspan(0, end);

    contentoid = needOid(body, inner);
    const Elem oid = need(body, inner, dertag::ObjectIdentifier, cmsexception::invalidOidCoding);
    std::size_t pos = oid.end();

    const bool endsHere = indefinite ? (bytesAvailable(body.size(), static_cast<long long>(pos), 2) &&
                                        body[pos] == 0 && body[pos + 1] == 0)
                                     : pos == end;
    if (endsHere) {
        contentlength = -1;
        encodinglength = static_cast<int>(pos - position);
        return;
    }
    if (pos >= body.size() || body[pos] != dertag::contextConstructed(0)) fail(cmsexception::invalidCoding);
    DerHeader wrap;
    if (readHeader(body, pos, wrap) != 0) fail(cmsexception::invalidCoding);
    pos += static_cast<std::size_t>(wrap.headerLength);
    if (indefinite || wrap.contentLength < 0) {
        // Streamed content: the pieces start here, their total length is unknown.
        contentlength = 0;
        encodinglength = static_cast<int>(pos - position);
        return;
    }
    const cbytes wrapped = body.subspan(0, pos + static_cast<std::size_t>(wrap.contentLength));
    DerHeader octets;
    if (!bytesAvailable(wrapped.size(), static_cast<long long>(pos), 1) || wrapped[pos] != dertag::OctetString)
        fail(cmsexception::invalidCoding);
    if (readHeader(wrapped, pos, octets) != 0 || octets.contentLength < 0) fail(cmsexception::invalidCoding);
    contentlength = octets.contentLength;
    encodinglength = static_cast<int>(pos + static_cast<std::size_t>(octets.headerLength) - position);
    if (contentlength == 0) contentlength = -1; // an empty OCTET STRING carries no content
}

tplaindata::~tplaindata()
{
    secureWipe(buffer);
    secureWipe(xpending);
}

int tplaindata::encode(std::vector<uint8_t>& out, std::size_t position)
{
    const bytes oid = oidElement(contentoid);
    bytes head;
    if (contentlength > 0) {
        const auto n = static_cast<std::size_t>(contentlength);
        const std::size_t octetsLen = static_cast<std::size_t>(derHeaderSize(n)) + n;
        const std::size_t wrapLen = static_cast<std::size_t>(derHeaderSize(octetsLen)) + octetsLen;
        appendHeader(head, dertag::Sequence, oid.size() + wrapLen);
        appendBytes(head, oid);
        appendHeader(head, dertag::contextConstructed(0), octetsLen);
        appendHeader(head, dertag::OctetString, n);
    } else if (contentlength < 0) {
        appendElement(head, dertag::Sequence, oid);
    } else {
        head.reserve(oid.size() + 4);
        head.push_back(dertag::Sequence);
        head.push_back(0x80);
        appendBytes(head, oid);
        head.push_back(dertag::contextConstructed(0));
        head.push_back(0x80);
        secureWipe(buffer);
        buffer.clear();
        currentpos = 0;
    }
    encodinglength = place(out, position, head);
    return encodinglength;
}

int tplaindata::setdata(std::span<const uint8_t> content, std::vector<uint8_t>& out, std::size_t position)
{
    if (contentlength <= 0 || content.size() < static_cast<std::size_t>(contentlength))
        fail(cmsexception::inadmissibleData);
    const int n = place(out, position, content.first(static_cast<std::size_t>(contentlength)));
    encodinglength += n;
    return n;
}

int tplaindata::filternext(std::span<const uint8_t> chunk, std::vector<uint8_t>& out)
{
    int emitted = 0;
    std::size_t used = 0;
    while (used < chunk.size()) {
        const std::size_t take = std::min(kStreamPiece - buffer.size(), chunk.size() - used);
        buffer.insert(buffer.end(), chunk.begin() + static_cast<std::ptrdiff_t>(used),
                      chunk.begin() + static_cast<std::ptrdiff_t>(used + take));
        used += take;
        if (buffer.size() == kStreamPiece) {
            appendElement(out, dertag::OctetString, buffer);
            emitted += static_cast<int>(4 + kStreamPiece);
            secureWipe(buffer);
            buffer.clear();
        }
    }
    currentpos = static_cast<int>(buffer.size());
    encodinglength += emitted;
    return emitted;
}

int tplaindata::filterdone(std::vector<uint8_t>& out)
{
    const std::size_t before = out.size();
    if (!buffer.empty()) appendElement(out, dertag::OctetString, buffer);
    out.insert(out.end(), 4, 0);
    secureWipe(buffer);
    buffer.clear();
    currentpos = 0;
    const int n = static_cast<int>(out.size() - before);
    encodinglength += n;
    return n;
}

void tplaindata::filterfile(const std::filesystem::path& infile, const std::filesystem::path& outfile)
{
    std::ifstream in(infile, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot open file " + infile.string());
    std::ofstream out(outfile, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("Cannot create file " + outfile.string());

    contentlength = 0;
    bytes pending;
    encode(pending, 0);
    std::vector<char> chunk(64 * 1024);
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        filternext(cbytes(reinterpret_cast<const uint8_t*>(chunk.data()), got), pending);
        out.write(reinterpret_cast<const char*>(pending.data()), static_cast<std::streamsize>(pending.size()));
        pending.clear();
    }
    if (in.bad()) throw std::runtime_error("Cannot read file " + infile.string());
    filterdone(pending);
    out.write(reinterpret_cast<const char*>(pending.data()), static_cast<std::streamsize>(pending.size()));
    out.flush();
    if (!out) throw std::runtime_error("Cannot write file " + outfile.string());
}

int tplaindata::getdata(std::span<const uint8_t> data, std::vector<uint8_t>& out) const
{
    if (contentlength <= 0) fail(cmsexception::inadmissibleData);
    const long long at = static_cast<long long>(fstart) + encodinglength;
    if (!bytesAvailable(data.size(), at, contentlength)) fail(cmsexception::invalidCoding);
    out.assign(data.begin() + at, data.begin() + at + contentlength);
    return contentlength;
}

// ---- streamed reading -------------------------------------------------------------------

namespace {

// Header at pos of pending bytes: 1 read, 0 more bytes needed, -1 malformed.
// len is -1 for the indefinite form.
int peekHeader(cbytes data, std::size_t pos, uint8_t& tag, std::size_t& hlen, long long& len)
{
    TByteCursor cur(data, pos);
    uint8_t t = 0;
    uint8_t first = 0;
    if (!cur.readByte(t) || !cur.readByte(first)) return 0;
    if (first == 0x80) {
        len = -1;
    } else if (first < 0x80) {
        len = first;
    } else {
        const std::size_t n = first & 0x7F;
        if (n > 4) return -1;
        uint32_t v = 0;
        if (!cur.readUint(n, v)) return 0;
        if (v > 0x7FFFFFFFu) return -1;
        len = v;
    }
    tag = t;
    hlen = cur.pos() - pos;
    return 1;
}

enum : int { xsHead = 0, xsPieces = 1, xsSingle = 2, xsContent = 3, xsClose = 4, xsDone = 5 };

} // namespace

void tplaindata::init()
{
    secureWipe(xpending);
    xpending.clear();
    xstage = xsHead;
    xremaining = 0;
    xindefinite = false;
    xdepth = 0;
    xfed = 0;
    xconsumed = 0;
    encodinglength = 0;
}

int tplaindata::extractdatanext(std::span<const uint8_t> chunk, std::vector<uint8_t>& out, bool last)
{
    xpending.insert(xpending.end(), chunk.begin(), chunk.end());
    xfed += static_cast<long long>(chunk.size());
    const cbytes p(xpending);
    std::size_t pos = 0;
    bool progress = true;
    int after = xsClose; // stage to return to after a content piece
    if (xstage == xsContent) after = xindefinite ? xsPieces : xsClose;

    while (progress && xstage != xsDone) {
        progress = false;
        uint8_t tag = 0;
        std::size_t hlen = 0;
        long long len = 0;
        switch (xstage) {
        case xsHead: {
            int r = peekHeader(p, pos, tag, hlen, len);
            if (r < 0 || (r > 0 && tag != dertag::Sequence)) fail(cmsexception::invalidCoding);
            if (r == 0) break;
            const std::size_t oidAt = pos + hlen;
            uint8_t otag = 0;
            std::size_t ohlen = 0;
            long long olen = 0;
            r = peekHeader(p, oidAt, otag, ohlen, olen);
            if (r < 0 || (r > 0 && otag != dertag::ObjectIdentifier)) fail(cmsexception::invalidOidCoding);
            if (r == 0) break;
            if (olen < 0) fail(cmsexception::invalidOidCoding);
            const std::size_t afterOid = oidAt + ohlen + static_cast<std::size_t>(olen);
            if (!bytesAvailable(p.size(), static_cast<long long>(oidAt), static_cast<long long>(ohlen) + olen))
                break;
            std::u16string oid;
            if (decodeOID(p, oidAt, oid) != 0) fail(cmsexception::invalidOid);
            const bool seqIndef = len < 0;
            if (!seqIndef && static_cast<long long>(ohlen) + olen == len) {
                contentoid = oid;
                contentlength = -1;
                xdepth = 0;
                pos = afterOid;
                xstage = xsClose;
                progress = true;
                break;
            }
            if (seqIndef && bytesAvailable(p.size(), static_cast<long long>(afterOid), 2) && p[afterOid] == 0 &&
                p[afterOid + 1] == 0) {
                contentoid = oid;
                contentlength = -1;
                xdepth = 0;
                pos = afterOid + 2;
                xstage = xsClose;
                progress = true;
                break;
            }
            uint8_t wtag = 0;
            std::size_t whlen = 0;
            long long wlen = 0;
            r = peekHeader(p, afterOid, wtag, whlen, wlen);
            if (r < 0 || (r > 0 && wtag != dertag::contextConstructed(0))) fail(cmsexception::invalidCoding);
            if (r == 0) break;
            contentoid = oid;
            xdepth = (seqIndef ? 1 : 0) + (wlen < 0 ? 1 : 0);
            xindefinite = wlen < 0;
            contentlength = xindefinite ? 0 : -1;
            pos = afterOid + whlen;
            xstage = xindefinite ? xsPieces : xsSingle;
            progress = true;
            break;
        }
        case xsPieces: {
            if (!bytesAvailable(p.size(), static_cast<long long>(pos), 2)) break;
            if (p[pos] == 0 && p[pos + 1] == 0) {
                pos += 2;
                --xdepth;
                xstage = xsClose;
                progress = true;
                break;
            }
            const int r = peekHeader(p, pos, tag, hlen, len);
            if (r < 0 || (r > 0 && (tag != dertag::OctetString || len < 0))) fail(cmsexception::invalidCoding);
            if (r == 0) break;
            pos += hlen;
            xremaining = len;
            after = xsPieces;
            xstage = xsContent;
            progress = true;
            break;
        }
        case xsSingle: {
            const int r = peekHeader(p, pos, tag, hlen, len);
            if (r < 0 || (r > 0 && (tag != dertag::OctetString || len < 0))) fail(cmsexception::invalidCoding);
            if (r == 0) break;
            pos += hlen;
            xremaining = len;
            contentlength = static_cast<int>(len);
            after = xsClose;
            xstage = xsContent;
            progress = true;
            break;
        }
        case xsContent: {
            const auto avail = static_cast<long long>(p.size() - pos);
            const long long take = std::min(avail, xremaining);
            if (take > 0) {
                out.insert(out.end(), p.begin() + static_cast<std::ptrdiff_t>(pos),
                           p.begin() + static_cast<std::ptrdiff_t>(pos + static_cast<std::size_t>(take)));
                pos += static_cast<std::size_t>(take);
                xremaining -= take;
                encodinglength += static_cast<int>(take);
            }
            if (xremaining == 0) {
                xstage = after;
                progress = true;
            }
            break;
        }
        case xsClose: {
            if (xdepth == 0) {
                xstage = xsDone;
                progress = true;
                break;
            }
            if (!bytesAvailable(p.size(), static_cast<long long>(pos), 2)) break;
            if (p[pos] != 0 || p[pos + 1] != 0) fail(cmsexception::invalidCoding);
            pos += 2;
            --xdepth;
            progress = true;
            break;
        }
        default:
            break;
        }
    }
    // Keep only the bytes not consumed yet.
    const std::size_t consumed = std::min(pos, xpending.size());
    secureWipe(xpending.data(), consumed);
    xpending.erase(xpending.begin(), xpending.begin() + static_cast<std::ptrdiff_t>(consumed));
    if (xstage == xsDone) {
        xconsumed = xfed - static_cast<long long>(xpending.size());
        return 1;
    }
    if (last) fail(cmsexception::invalidCoding);
    return 0;
}

void tplaindata::extracttofile(const std::filesystem::path& infile, const std::filesystem::path& outfile)
{
    std::ifstream in(infile, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot open file " + infile.string());
    std::ofstream out(outfile, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("Cannot create file " + outfile.string());
    init();
    std::vector<char> chunk(64 * 1024);
    bytes content;
    int state = 0;
    while (state == 0) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (in.bad()) throw std::runtime_error("Cannot read file " + infile.string());
        const bool eof = got == 0 || in.eof();
        state = extractdatanext(cbytes(reinterpret_cast<const uint8_t*>(chunk.data()), got), content, eof);
        out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
        content.clear();
    }
    out.flush();
    if (!out) throw std::runtime_error("Cannot write file " + outfile.string());
}

// =============================================================================================
// tpkcs12contentinfodata

tpkcs12contentinfodata::tpkcs12contentinfodata(std::span<const uint8_t> data, std::size_t position)
{
    tplaindata head(data, position);
    if (head.contentlen() > 0) {
        head.getdata(data, _content);
    } else if (head.contentlen() == 0) {
        tplaindata reader;
        reader.init();
        reader.extractdatanext(data.subspan(position), _content, true);
    }
}

tpkcs12contentinfodata& tpkcs12contentinfodata::operator=(const tpkcs12contentinfodata& other)
{
    if (this != &other) {
        secureWipe(_content);
        _content = other._content;
    }
    return *this;
}

tpkcs12contentinfodata& tpkcs12contentinfodata::operator=(tpkcs12contentinfodata&& other) noexcept
{
    if (this != &other) {
        secureWipe(_content);
        _content = std::move(other._content);
    }
    return *this;
}

tpkcs12contentinfodata::~tpkcs12contentinfodata()
{
    secureWipe(_content);
}

void tpkcs12contentinfodata::setdata(std::span<const uint8_t> bytes)
{
    secureWipe(_content);
    _content.assign(bytes.begin(), bytes.end());
}

int tpkcs12contentinfodata::getContent(std::vector<uint8_t>& out) const
{
    out = _content;
    return datasize();
}

int tpkcs12contentinfodata::encode(std::vector<uint8_t>& buffer, std::size_t position) const
{
    tplaindata head(pkcs12oid::data, _content.empty() ? -1 : datasize());
    bytes out;
    head.encode(out, 0);
    if (!_content.empty()) head.setdata(_content, out, out.size());
    const int n = place(buffer, position, out);
    secureWipe(out);
    return n;
}

// =============================================================================================
// tpkcs7encrypteddata

tpkcs7encrypteddata::tpkcs7encrypteddata(const Pbkdfua& pbkdf)
    : _contentid(pkcs12oid::data), _pbkdf(std::make_unique<Pbkdfua>(pbkdf)), _cntcipherid(pkcs12oid::gost28147cfb)
{
}

tpkcs7encrypteddata::tpkcs7encrypteddata(std::span<const uint8_t> data, std::size_t position)
    : _cntcipherid(pkcs12oid::gost28147cfb)
{
    const Elem info = need(data, position, dertag::Sequence);
    const Elem type = need(info.content, 0, dertag::ObjectIdentifier, cmsexception::invalidOidCoding);
    const Elem wrap = need(info.content, type.end(), dertag::contextConstructed(0));
    const Elem ed = need(wrap.content, 0, dertag::Sequence);
    int32_t version = 0;
    if (decodeInteger(ed.content, 0, version) != 0) fail(cmsexception::invalidCoding);
    _version = version;
    const Elem ver = need(ed.content, 0, dertag::Integer);
    const Elem eci = need(ed.content, ver.end(), dertag::Sequence);
    need(eci.content, 0, dertag::ObjectIdentifier, cmsexception::invalidOidCoding);
    _contentid = needOid(eci.content, 0);
    const Elem ctype = need(eci.content, 0, dertag::ObjectIdentifier);
    const Elem alg = need(eci.content, ctype.end(), dertag::Sequence);
    need(alg.content, 0, dertag::ObjectIdentifier, cmsexception::invalidOidCoding);
    const std::u16string algoid = needOid(alg.content, 0);
    if (algoid == pkcs12oid::pbes2) {
        const Elem algo = need(alg.content, 0, dertag::ObjectIdentifier);
        const Elem params = need(alg.content, algo.end(), dertag::Sequence);
        const Elem kdf = need(params.content, 0, dertag::Sequence);
        need(params.content, kdf.end(), dertag::Sequence);
        _pbkdf = readPkcs8Part<Pbkdfua>(params.content, 0);
        _contentencalgid = readPkcs8Part<TContentEncryptionAlgID>(params.content, kdf.end());
        _cntcipherid = _contentencalgid->cealgOID();
        std::vector<uint8_t> table;
        if (_contentencalgid->getSbox(table) == 64) _dke = table;
    } else {
        _rawalgid.assign(alg.whole.begin(), alg.whole.end());
    }
    const std::size_t cpos = alg.end();
    if (cpos < eci.content.size()) {
        const Elem ct = need(eci.content, cpos, dertag::contextPrimitive(0));
        _encryptedcontent.assign(ct.content.begin(), ct.content.end());
    }
}

tpkcs7encrypteddata::tpkcs7encrypteddata(const tpkcs7encrypteddata& cr)
    : _version(cr._version),
      _encryptedcontent(cr._encryptedcontent),
      _contentid(cr._contentid),
      _dke(cr._dke),
      _pbkdf(cr._pbkdf ? std::make_unique<Pbkdfua>(*cr._pbkdf) : nullptr),
      _contentencalgid(cr._contentencalgid ? std::make_unique<TContentEncryptionAlgID>(*cr._contentencalgid)
                                           : nullptr),
      _cntcipherid(cr._cntcipherid),
      _rawalgid(cr._rawalgid)
{
}

tpkcs7encrypteddata& tpkcs7encrypteddata::operator=(const tpkcs7encrypteddata& cr)
{
    if (this != &cr) {
        tpkcs7encrypteddata copy(cr);
        std::swap(_version, copy._version);
        std::swap(_encryptedcontent, copy._encryptedcontent);
        std::swap(_contentid, copy._contentid);
        std::swap(_dke, copy._dke);
        std::swap(_pbkdf, copy._pbkdf);
        std::swap(_contentencalgid, copy._contentencalgid);
        std::swap(_cntcipherid, copy._cntcipherid);
        std::swap(_rawalgid, copy._rawalgid);
    }
    return *this;
}

tpkcs7encrypteddata::~tpkcs7encrypteddata() = default;

void tpkcs7encrypteddata::setdke(std::span<const uint8_t> table)
{
    if (table.size() != 64) throw std::invalid_argument("S-box table must be 64 bytes");
    _dke.assign(table.begin(), table.end());
}

void tpkcs7encrypteddata::setcontentid(std::u16string contentid)
{
    _contentid = std::move(contentid);
}

void tpkcs7encrypteddata::encryptdata(std::u16string_view password, std::span<const uint8_t> content)
{
    if (!_pbkdf) fail(cmsexception::unsupportedEncryption);
    const bytes iv = getRandomBytes(8);
    TSecureBytes key;
    _pbkdf->derivekeydata(password, key.bytes());
    const cbytes table = _dke.empty() ? cbytes(gostDefaultSbox) : cbytes(_dke);
    TgostcipherCFB cipher(key.bytes(), 0, iv, table);
    cipher.update(content);
    _encryptedcontent = cipher.DoFinal();
    _contentencalgid = std::make_unique<TContentEncryptionAlgID>(_cntcipherid, table, iv);
    _rawalgid.clear();
    _version = 0;
}

int tpkcs7encrypteddata::decryptdata(std::u16string_view password, std::vector<uint8_t>& out) const
{
    if (!_pbkdf || !_contentencalgid) fail(cmsexception::unsupportedEncryption);
    bytes iv;
    bytes table;
    if (_contentencalgid->getIV(iv) != 8) fail(cmsexception::invalidCoding);
    const int tlen = _contentencalgid->getSbox(table);
    if (tlen != 0 && tlen != 64) fail(cmsexception::invalidCoding);
    if (tlen == 0) table.assign(gostDefaultSbox.begin(), gostDefaultSbox.end());
    TSecureBytes key;
    Pbkdfua kdf(*_pbkdf);
    kdf.derivekeydata(password, key.bytes());
    TgostcipherCFB cipher(key.bytes(), 1, iv, table);
    cipher.update(_encryptedcontent);
    secureWipe(out);
    out = cipher.DoFinal();
    return static_cast<int>(out.size());
}

int tpkcs7encrypteddata::encode(std::vector<uint8_t>& buffer, std::size_t position) const
{
    bytes algid;
    if (_pbkdf) {
        if (!_contentencalgid) fail(cmsexception::missingPart);
        bytes params;
        _pbkdf->encode(params, 0);
        TContentEncryptionAlgID ce(*_contentencalgid);
        ce.encode(params, params.size());
        algid = oidElement(pkcs12oid::pbes2);
        appendElement(algid, dertag::Sequence, params);
        algid = derElement(dertag::Sequence, algid);
    } else {
        algid = _rawalgid;
    }
    bytes eci = oidElement(_contentid);
    appendBytes(eci, algid);
    appendElement(eci, dertag::contextPrimitive(0), _encryptedcontent);
    bytes ed;
    int written = 0;
    encodeInteger(0, ed, 0, written); // the version written is always 0
    appendElement(ed, dertag::Sequence, eci);
    bytes info = oidElement(pkcs12oid::encryptedData);
    appendElement(info, dertag::contextConstructed(0), derElement(dertag::Sequence, ed));
    return place(buffer, position, derElement(dertag::Sequence, info));
}

// =============================================================================================
// tpkcs12contentinfoencrypteddata

tpkcs12contentinfoencrypteddata::tpkcs12contentinfoencrypteddata(const tpkcs7encrypteddata& content)
    : _content(std::make_unique<tpkcs7encrypteddata>(content))
{
}

tpkcs12contentinfoencrypteddata::tpkcs12contentinfoencrypteddata(std::span<const uint8_t> data, std::size_t position)
    : _content(std::make_unique<tpkcs7encrypteddata>(data, position))
{
}

tpkcs12contentinfoencrypteddata::tpkcs12contentinfoencrypteddata(const tpkcs12contentinfoencrypteddata& crcnt)
    : _content(std::make_unique<tpkcs7encrypteddata>(*crcnt._content))
{
}

tpkcs12contentinfoencrypteddata&
tpkcs12contentinfoencrypteddata::operator=(const tpkcs12contentinfoencrypteddata& crcnt)
{
    if (this != &crcnt) _content = std::make_unique<tpkcs7encrypteddata>(*crcnt._content);
    return *this;
}

tpkcs12contentinfoencrypteddata::~tpkcs12contentinfoencrypteddata() = default;

int tpkcs12contentinfoencrypteddata::encode(std::vector<uint8_t>& buffer, std::size_t position) const
{
    return _content->encode(buffer, position);
}

tpkcs7encrypteddata tpkcs12contentinfoencrypteddata::getContent() const
{
    return *_content;
}

// =============================================================================================
// tpkcs12authenticatedsafe

tpkcs12authenticatedsafe::tpkcs12authenticatedsafe(std::span<const uint8_t> data, std::size_t position)
{
    const Elem seq = need(data, position, dertag::Sequence);
    std::size_t pos = 0;
    while (pos < seq.content.size()) {
        const Elem info = need(seq.content, pos, dertag::Sequence);
        if (getdatatype(seq.content, pos) == pkcs12oid::data)
            _contentinfodata.emplace(seq.content, pos);
        else
            _contentinfoencrypteddata.emplace(seq.content, pos);
        pos = info.end();
    }
}

void tpkcs12authenticatedsafe::addContentinfodata(const tpkcs12contentinfodata& info)
{
    _contentinfodata = info;
}

void tpkcs12authenticatedsafe::addContentinfoencrypteddata(const tpkcs12contentinfoencrypteddata& info)
{
    _contentinfoencrypteddata = info;
}

std::optional<tpkcs12contentinfodata> tpkcs12authenticatedsafe::getContentinfodata() const
{
    return _contentinfodata;
}

std::optional<tpkcs12contentinfoencrypteddata> tpkcs12authenticatedsafe::getContentinfoencrypteddata() const
{
    return _contentinfoencrypteddata;
}

std::u16string tpkcs12authenticatedsafe::getdatatype(std::span<const uint8_t> data, std::size_t position)
{
    if (!bytesAvailable(data.size(), static_cast<long long>(position), 1) || data[position] != dertag::Sequence)
        fail(cmsexception::invalidCoding);
    DerHeader h;
    if (readHeader(data, position, h) != 0) fail(cmsexception::invalidCoding);
    const std::size_t end =
        h.contentLength < 0 ? data.size() : position + static_cast<std::size_t>(h.headerLength + h.contentLength);
    return needOid(data.subspan(0, end), position + static_cast<std::size_t>(h.headerLength));
}

int tpkcs12authenticatedsafe::encode(std::vector<uint8_t>& buffer, std::size_t position) const
{
    bytes inner;
    if (_contentinfodata) _contentinfodata->encode(inner, inner.size());
    if (_contentinfoencrypteddata) _contentinfoencrypteddata->encode(inner, inner.size());
    bytes out = derElement(dertag::Sequence, inner);
    const int n = place(buffer, position, out);
    secureWipe(inner);
    secureWipe(out);
    return n;
}

// =============================================================================================
// tmacdata

tmacdata::tmacdata(const Pbkdfua& kdf) : _pbkdf(std::make_unique<Pbkdfua>(kdf)) {}

tmacdata::tmacdata(std::span<const uint8_t> data, std::size_t position)
{
    const Elem seq = need(data, position, dertag::Sequence);
    const Elem digestinfo = need(seq.content, 0, dertag::Sequence);
    const Elem algid = need(digestinfo.content, 0, dertag::Sequence);
    const Elem mac = need(digestinfo.content, algid.end(), dertag::OctetString);
    const Elem salt = need(seq.content, digestinfo.end(), dertag::OctetString);
    int32_t count = 1; // the iteration count defaults to 1 when absent
    if (salt.end() < seq.content.size()) {
        const Elem countElem = need(seq.content, salt.end(), dertag::Integer);
        if (integerAboveInt32(countElem.content)) fail(cmsexception::iterationLimit);
        if (decodeInteger(seq.content, salt.end(), count) != 0) fail(cmsexception::invalidCoding);
    }
    if (count < 1) fail(cmsexception::invalidCoding);
    if (count > maxIterationCount) fail(cmsexception::iterationLimit);
    _macdata.assign(mac.content.begin(), mac.content.end());
    _pbkdf = std::make_unique<Pbkdfua>(count, salt.content, 32);
}

tmacdata::tmacdata(const tmacdata& mac) : _pbkdf(std::make_unique<Pbkdfua>(*mac._pbkdf)), _macdata(mac._macdata) {}

tmacdata& tmacdata::operator=(const tmacdata& mac)
{
    if (this != &mac) {
        _pbkdf = std::make_unique<Pbkdfua>(*mac._pbkdf);
        _macdata = mac._macdata;
    }
    return *this;
}

tmacdata::~tmacdata() = default;

namespace {

// The password bytes are wiped by their TSecureBytes holder, also when derivation throws.
bytes computeMac(Pbkdfua& kdf, const TSecureBytes& passwordBytes, std::span<const uint8_t> data)
{
    TSecureBytes key;
    kdf.derivemackey(passwordBytes.bytes(), key.bytes());
    bytes mac;
    kdf.hmac_gost(key.bytes(), data, mac);
    return mac;
}

bool sameMac(const bytes& stored, const bytes& computed)
{
    return stored.size() == 32 && computed.size() == 32 && CRYPTO_memcmp(stored.data(), computed.data(), 32) == 0;
}

} // namespace

void tmacdata::generatemac(std::u16string_view password, std::span<const uint8_t> data)
{
    const TSecureBytes pw(passwordBmpBytes(password));
    _macdata = computeMac(*_pbkdf, pw, data);
}

void tmacdata::generatemacPKCS8(std::u16string_view password, std::span<const uint8_t> data)
{
    const TSecureBytes pw(passwordLowBytes(password));
    _macdata = computeMac(*_pbkdf, pw, data);
}

bool tmacdata::verifymac(std::u16string_view password, std::span<const uint8_t> data) const
{
    if (_macdata.size() != 32) return false;
    const TSecureBytes pw(passwordBmpBytes(password));
    return sameMac(_macdata, computeMac(*_pbkdf, pw, data));
}

bool tmacdata::verifymacPKCS8(std::u16string_view password, std::span<const uint8_t> data) const
{
    if (_macdata.size() != 32) return false;
    const TSecureBytes pw(passwordLowBytes(password));
    return sameMac(_macdata, computeMac(*_pbkdf, pw, data));
}

int tmacdata::getmac(std::vector<uint8_t>& out) const
{
    out = _macdata;
    return macdatalen();
}

int tmacdata::encode(std::vector<uint8_t>& buffer, std::size_t position) const
{
    if (_macdata.empty()) fail(cmsexception::missingPart);
    bytes algid = oidElement(pkcs12oid::gost34311);
    algid.push_back(dertag::Null);
    algid.push_back(0);
    bytes digestinfo = derElement(dertag::Sequence, algid);
    appendElement(digestinfo, dertag::OctetString, _macdata);
    bytes inner = derElement(dertag::Sequence, digestinfo);
    bytes salt;
    _pbkdf->getSalt(salt);
    appendElement(inner, dertag::OctetString, salt);
    int written = 0;
    encodeInteger(_pbkdf->count(), inner, inner.size(), written);
    return place(buffer, position, derElement(dertag::Sequence, inner));
}

// =============================================================================================
// tpkcs12envelope

tpkcs12envelope::tpkcs12envelope(const tpkcs12authenticatedsafe& authosafe) : _authosave(authosafe) {}

tpkcs12envelope::tpkcs12envelope(std::span<const uint8_t> data, std::size_t position)
{
    const Elem pfx = need(data, position, dertag::Sequence);
    const Elem version = need(pfx.content, 0, dertag::Integer);
    _version = 3; // taken as 3 whatever the input says
    const std::size_t infoAt = version.end();
    tplaindata head(pfx.content, infoAt);
    if (head.contenttype() != pkcs12oid::data) fail(cmsexception::invalidCoding);
    std::size_t after = 0;
    if (head.contentlen() > 0) {
        if (head.contentlen() > static_cast<int>(PKCS12_WORK_CAPACITY)) fail(cmsexception::dataTooLong);
        head.getdata(pfx.content, _authenticatedarea);
        const Elem info = need(pfx.content, infoAt, dertag::Sequence);
        after = info.end();
    } else if (head.contentlen() == 0) {
        // Streamed authenticated safe: collect its pieces.
        tplaindata reader;
        reader.init();
        reader.extractdatanext(pfx.content.subspan(infoAt), _authenticatedarea, true);
        if (_authenticatedarea.size() > PKCS12_WORK_CAPACITY) fail(cmsexception::dataTooLong);
        after = infoAt + static_cast<std::size_t>(reader.extractedlength());
    } else {
        fail(cmsexception::inadmissibleData);
    }
    _authosave = tpkcs12authenticatedsafe(_authenticatedarea, 0);
    if (after < pfx.content.size()) _macdata = std::make_unique<tmacdata>(pfx.content, after);
}

tpkcs12envelope::tpkcs12envelope(const tpkcs12envelope& other)
    : _version(other._version),
      _authosave(other._authosave),
      _authenticatedarea(other._authenticatedarea),
      _macdata(other._macdata ? std::make_unique<tmacdata>(*other._macdata) : nullptr)
{
}

tpkcs12envelope& tpkcs12envelope::operator=(const tpkcs12envelope& other)
{
    if (this != &other) {
        _version = other._version;
        _authosave = other._authosave;
        secureWipe(_authenticatedarea);
        _authenticatedarea = other._authenticatedarea;
        _macdata = other._macdata ? std::make_unique<tmacdata>(*other._macdata) : nullptr;
    }
    return *this;
}

tpkcs12envelope::~tpkcs12envelope()
{
    secureWipe(_authenticatedarea);
}

void tpkcs12envelope::setmac(const tmacdata& mac)
{
    _macdata = std::make_unique<tmacdata>(mac);
}

int tpkcs12envelope::encode(std::vector<uint8_t>& buffer, std::size_t position)
{
    bytes area;
    _authosave.encode(area, 0);
    if (area.size() > PKCS12_WORK_CAPACITY) {
        secureWipe(area);
        fail(cmsexception::dataTooLong);
    }
    secureWipe(_authenticatedarea);
    _authenticatedarea = area;
    _version = 3;

    bytes inner;
    int written = 0;
    encodeInteger(3, inner, 0, written);
    tplaindata info(pkcs12oid::data, static_cast<int>(area.size()));
    info.encode(inner, inner.size());
    info.setdata(area, inner, inner.size());
    if (_macdata) _macdata->encode(inner, inner.size());
    bytes out = derElement(dertag::Sequence, inner);
    const int n = place(buffer, position, out);
    secureWipe(area);
    secureWipe(inner);
    secureWipe(out);
    return n;
}

bool tpkcs12envelope::verifyintegrity(std::u16string_view password) const
{
    return _macdata && _macdata->verifymac(password, _authenticatedarea);
}

bool tpkcs12envelope::verifyintegrityPKCS8(std::u16string_view password) const
{
    return _macdata && _macdata->verifymacPKCS8(password, _authenticatedarea);
}

bool tpkcs12envelope::getKey(tpkcs12envdata& idata) const
{
    const tpkcs12contentinfodata* info = _authosave.contentinfodata();
    if (!info || info->datasize() == 0) return false;
    const tpkcs12safecontents contents(info->content(), 0);
    const auto bag = contents.getsafebagat(0);
    if (!bag) return false;
    fillRecord(*bag, idata);
    return true;
}

tpkcs12safecontents tpkcs12envelope::decryptedcontents(std::u16string_view password) const
{
    const tpkcs12contentinfoencrypteddata* info = _authosave.contentinfoencrypteddata();
    if (!info) return tpkcs12safecontents();
    std::vector<uint8_t> decrypted;
    info->content().decryptdata(password, decrypted);
    const TSecureBytes plain(std::move(decrypted));
    if (plain.size() > PKCS12_WORK_CAPACITY) fail(cmsexception::dataTooLong);
    if (plain.size() == 0) return tpkcs12safecontents();
    return tpkcs12safecontents(plain.bytes(), 0);
}

bool tpkcs12envelope::getcertandattrat(std::u16string_view password, tpkcs12envdata& idata, int ind) const
{
    const auto bag = decryptedcontents(password).getsafebagat(ind);
    if (!bag) return false;
    fillRecord(*bag, idata);
    return true;
}

bool tpkcs12envelope::getCertAt(std::u16string_view password, std::vector<uint8_t>& out, int ind,
                                int& outLength) const
{
    const auto bag = decryptedcontents(password).getsafebagat(ind);
    if (!bag) return false;
    outLength = bag->getsafebagvalue(out);
    return true;
}

int tpkcs12envelope::getbagsnumber(std::u16string_view password) const
{
    return decryptedcontents(password).size();
}
