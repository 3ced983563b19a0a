// Streamed reading of a data content info.
#include "pkcs/contentinfo.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "asn1/dercodecunitv3.h"
#include "platform/bytecursor.h"
#include "platform/securewipe.h"
#include "pkcs/pkcs12/pkcs12support.h"

using namespace pkcs12part;

// ---- streamed reading -------------------------------------------------------------------

namespace {

// Header at pos of pending bytes: 1 read, 0 more bytes needed, -1 malformed.
// len is -1 for the indefinite form.
int peekHeader(cbytes data, std::size_t pos, uint8_t& tag, std::size_t& hlen, long long& len)
{
    // ContentOverrun means the header was read but its content reaches past the pending bytes. A
    // streamed reader expects that, so the header still counts as read.
    DerHeader h;
    const int r = readHeader(data, pos, h);
    if (r == derresult::Ok || r == derresult::ContentOverrun) {  // the content may still be on its way
        tag = static_cast<uint8_t>(h.tag);
        hlen = static_cast<std::size_t>(h.headerLength);
        len = h.contentLength;
        return 1;
    }
    // Either not all header octets are here yet, or the header is one readHeader refuses.
    TByteCursor cur(data, pos);
    uint8_t t = 0;
    uint8_t first = 0;
    // With fewer than two octets, the tag and the first length octet are still to come.
    if (!cur.readByte(t) || !cur.readByte(first)) return 0;
    const std::size_t lengthOctets = first & 0x7F;
    if (lengthOctets > 4) return -1;        // a length form beyond 0x84
    // When all lengthOctets octets are present, the header is complete yet readHeader refused it,
    // so it is malformed. Otherwise the reader waits for more bytes.
    return cur.has(static_cast<long long>(lengthOctets)) ? -1 : 0;  // complete: a length above 2^31-1
}

// The stages are: the outer SEQUENCE with its OID and [0] header; the OCTET STRING pieces of an
// indefinite [0]; one definite OCTET STRING; copying content octets; the owed end-of-contents
// pairs; and finished.
enum : int { xsHead = 0, xsPieces = 1, xsSingle = 2, xsContent = 3, xsClose = 4, xsDone = 5 };

} // namespace

// Must run before the first extractdatanext. It wipes any pending bytes from an earlier stream and
// resets every counter.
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
    // Each call appends the chunk and reparses the pending bytes from offset 0. xfed totals every
    // byte ever fed, so xconsumed can be derived at the end.
    xpending.insert(xpending.end(), chunk.begin(), chunk.end());
    xfed += static_cast<long long>(chunk.size());
    const cbytes p(xpending);
    std::size_t pos = 0;
    bool progress = true;
    int after = xsClose; // stage to return to after a content piece
    // after is local, so a call that resumes inside content rebuilds it from xindefinite: back to
    // the pieces stage for an indefinite [0], otherwise to the close stage.
    if (xstage == xsContent) after = xindefinite ? xsPieces : xsClose;

    // A stage that lacks bytes leaves progress false. The loop then stops, and the call returns 0
    // to wait for more input.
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
            // Nothing is consumed until the OID header and all its octets are pending. A partial
            // head is therefore parsed again from its start on the next call.
            r = peekHeader(p, oidAt, otag, ohlen, olen);
            if (r < 0 || (r > 0 && otag != dertag::ObjectIdentifier)) fail(cmsexception::invalidOidCoding);
            if (r == 0) break;
            if (olen < 0) fail(cmsexception::invalidOidCoding);
            const std::size_t afterOid = oidAt + ohlen + static_cast<std::size_t>(olen);
            if (!bytesAvailable(p.size(), static_cast<long long>(oidAt), static_cast<long long>(ohlen) + olen))
                break;
            std::u16string oid;
            if (decodeOID(p, oidAt, oid) != derresult::Ok) fail(cmsexception::invalidOid);
            const bool seqIndef = len < 0;
            // A definite SEQUENCE whose length equals the OID element alone carries no [0]. The
            // content info ends after the OID, with contentlength -1 and no output.
            if (!seqIndef && static_cast<long long>(ohlen) + olen == len) {
                contentoid = oid;
                contentlength = -1;
                xdepth = 0;
                pos = afterOid;
                xstage = xsClose;
                progress = true;
                break;
            }
            // An indefinite SEQUENCE closed by 00 00 right after the OID also has no content. Its
            // marker is consumed here, so xdepth stays 0.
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
            // xdepth counts the end-of-contents pairs still owed: one for an indefinite SEQUENCE
            // and one for an indefinite [0]. Both indefinite gives 2; both definite gives 0.
            xdepth = (seqIndef ? 1 : 0) + (wlen < 0 ? 1 : 0);
            xindefinite = wlen < 0;
            // In the streamed form contentlength stays 0 and the total is only known through
            // encodinglength. In the definite form it is set later from the single OCTET STRING.
            contentlength = xindefinite ? 0 : -1;
            pos = afterOid + whlen;
            xstage = xindefinite ? xsPieces : xsSingle;
            progress = true;
            break;
        }
        case xsPieces: {
            if (!bytesAvailable(p.size(), static_cast<long long>(pos), 2)) break;
            // A 00 00 pair in place of another piece closes the indefinite [0]. Any outer SEQUENCE
            // marker is left for the close stage.
            if (p[pos] == 0 && p[pos + 1] == 0) {
                pos += 2;
                --xdepth;
                xstage = xsClose;
                progress = true;
                break;
            }
            const int r = peekHeader(p, pos, tag, hlen, len);
            // Every piece must be a definite OCTET STRING, so constructed or indefinite pieces are
            // refused.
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
            // Only the pending octets are copied, so a piece split across chunks is emitted in
            // parts. For example, 10 remaining with 4 pending copies 4 and leaves 6 for later
            // calls.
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
            // Once no markers are owed, parsing is finished. Bytes after the content info stay in
            // xpending.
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
    // Consumed octets are wiped before being erased, so the kept tail starts at the first unparsed
    // byte of the next call.
    secureWipe(xpending.data(), consumed);
    xpending.erase(xpending.begin(), xpending.begin() + static_cast<std::ptrdiff_t>(consumed));
    if (xstage == xsDone) {
        // xconsumed is the length of the content info within everything fed: the fed total minus
        // the unparsed tail.
        xconsumed = xfed - static_cast<long long>(xpending.size());
        return 1;
    }
    // On the last chunk an unfinished parse can no longer wait, so it counts as malformed.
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
    // Output is written and cleared after every call. Memory holds one chunk of content plus the
    // pending bytes, not the whole file.
    std::vector<char> chunk(64 * 1024);
    bytes content;
    int state = 0;
    while (state == 0) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (in.bad()) throw std::runtime_error("Cannot read file " + infile.string());
        // A short read sets eof, so the chunk that reaches the end is passed with last true. A
        // file ending exactly on a 64 KiB boundary gets one more, empty, call with last true.
        const bool eof = got == 0 || in.eof();
        state = extractdatanext(cbytes(reinterpret_cast<const uint8_t*>(chunk.data()), got), content, eof);
        out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
        content.clear();
    }
    out.flush();
    if (!out) throw std::runtime_error("Cannot write file " + outfile.string());
}
