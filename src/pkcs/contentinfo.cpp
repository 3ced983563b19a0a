// Content info of type data: decoding, writing and streamed writing.
#include "pkcs/contentinfo.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "asn1/dercodecunitv3.h"
#include "platform/bytecursor.h"
#include "platform/securewipe.h"
#include "pkcs/pkcs12/pkcs12support.h"

using namespace pkcs12part;

namespace {

// Size of each OCTET STRING piece in streamed output: filternext writes a piece only once the
// buffer holds this many bytes, and a 1024-byte piece takes a 4-byte DER header, hence the 4 +
// kStreamPiece counted per piece.
constexpr std::size_t kStreamPiece = 1024;

} // namespace

// =============================================================================================
// tplaindata

tplaindata::tplaindata() : contentoid(pkcs12oid::data), contentlength(0) {}

// cntlen selects how encode writes the content: above 0 a fixed-length OCTET STRING of that size,
// 0 streamed indefinite-length pieces, below 0 no content at all.
tplaindata::tplaindata(int cntlen) : contentoid(pkcs12oid::data), contentlength(cntlen) {}

tplaindata::tplaindata(std::u16string cntoid, int cntlen) : contentoid(std::move(cntoid)), contentlength(cntlen) {}

// Records fstart and sets encodinglength so that fstart + encodinglength is where the content
// octets begin; getdata relies on this sum.
tplaindata::tplaindata(std::span<const uint8_t> data, std::size_t position) : fstart(position)
{
    DerHeader seq;
    if (!bytesAvailable(data.size(), static_cast<long long>(position), 1) || data[position] != dertag::Sequence)
        fail(cmsexception::invalidCoding);
    if (readHeader(data, position, seq) != derresult::Ok) fail(cmsexception::invalidCoding);
    const bool indefinite = seq.contentLength < 0;
    const std::size_t inner = position + static_cast<std::size_t>(seq.headerLength);
    // With an indefinite-length SEQUENCE the end is unknown, so reads are bounded only by the
    // input; a definite one bounds them at its declared end.
    const std::size_t end = indefinite ? data.size() : inner + static_cast<std::size_t>(seq.contentLength);
    const cbytes body = data.subspan(0, end);

    contentoid = needOid(body, inner);
    const Elem oid = need(body, inner, dertag::ObjectIdentifier, cmsexception::invalidOidCoding);
    std::size_t pos = oid.end();

    // Content is absent when end-of-contents (00 00) follows the OID in the indefinite form, or
    // when the OID fills the whole definite SEQUENCE.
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
    if (readHeader(body, pos, wrap) != derresult::Ok) fail(cmsexception::invalidCoding);
    pos += static_cast<std::size_t>(wrap.headerLength);
    // Nothing after the [0] header is parsed here; encodinglength points at the first streamed
    // piece.
    if (indefinite || wrap.contentLength < 0) {
        // Streamed content: the pieces start here, their total length is unknown.
        contentlength = 0;
        encodinglength = static_cast<int>(pos - position);
        return;
    }
    // Limits the OCTET STRING read to the [0] wrapper, so an inner length overrunning it fails.
    const cbytes wrapped = body.subspan(0, pos + static_cast<std::size_t>(wrap.contentLength));
    DerHeader octets;
    if (!bytesAvailable(wrapped.size(), static_cast<long long>(pos), 1) || wrapped[pos] != dertag::OctetString)
        fail(cmsexception::invalidCoding);
    if (readHeader(wrapped, pos, octets) != derresult::Ok || octets.contentLength < 0) fail(cmsexception::invalidCoding);
    contentlength = octets.contentLength;
    encodinglength = static_cast<int>(pos + static_cast<std::size_t>(octets.headerLength) - position);
    // Mapping an empty OCTET STRING to -1 makes setdata and getdata reject it like absent content.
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
    // Lengths are computed inside out. For example, 100 content bytes take a 2-byte OCTET STRING
    // header, so octetsLen is 102, wrapLen is 104, and the SEQUENCE length is oid.size() + 104.
    // Only headers are written; the content follows through setdata.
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
        // Both 0x80 bytes mean indefinite length; filterdone later writes the two end-of-contents
        // markers. The piece buffer is reset so a new stream starts empty.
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
    // encodinglength counts only the header here; setdata, filternext and filterdone add what they
    // write.
    encodinglength = place(out, position, head);
    return encodinglength;
}

int tplaindata::setdata(std::span<const uint8_t> content, std::vector<uint8_t>& out, std::size_t position)
{
    // Exactly contentlength bytes are written; any extra bytes in content are ignored, and too few
    // raise inadmissibleData.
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
    // Input accumulates across calls. For example, 2500 bytes into an empty buffer emit two pieces
    // (2056 bytes) and leave 452 bytes buffered for the next call or filterdone.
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

// The final partial piece is written, then four zero bytes close the [0] wrapper and the SEQUENCE.
// The return value is the number of bytes added.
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

// Forces streaming mode. encode must run before filternext because it clears the piece buffer.
// Output is flushed to the file after every 64 KiB read, so memory use stays bounded.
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
    // A plain end of file also stops the loop; only bad() signals a read failure.
    if (in.bad()) throw std::runtime_error("Cannot read file " + infile.string());
    filterdone(pending);
    out.write(reinterpret_cast<const char*>(pending.data()), static_cast<std::streamsize>(pending.size()));
    out.flush();
    if (!out) throw std::runtime_error("Cannot write file " + outfile.string());
}

int tplaindata::getdata(std::span<const uint8_t> data, std::vector<uint8_t>& out) const
{
    // Only fixed-length content can be read back: streamed (0) and absent or empty (-1) content
    // raise inadmissibleData.
    if (contentlength <= 0) fail(cmsexception::inadmissibleData);
    const long long at = static_cast<long long>(fstart) + encodinglength;
    if (!bytesAvailable(data.size(), at, contentlength)) fail(cmsexception::invalidCoding);
    out.assign(data.begin() + at, data.begin() + at + contentlength);
    return contentlength;
}
