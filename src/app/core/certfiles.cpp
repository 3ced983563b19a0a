/*
 * Turns the bytes of a certificate file into the exact DER elements of the certificates it holds,
 * and also reads the file, words its errors, maps extensions to kinds and orders names.
 * certificateFileContent drives the parse. certificateOutline picks DER or PEM by the first byte.
 * For DER it tries a lone certificate (certificateElementLength) and then a CMS signed-data bundle
 * (signedDataCertificates); for PEM it reads the CERTIFICATE and PKCS7 blocks that decodePemBlocks
 * decodes with strict Base64. Only after that is each element checked by isDerCertificate. Outer
 * bundle layers may use BER indefinite lengths through berElementAt, while certificates inside
 * must have definite lengths.
 */
#include "app/core/certfiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "app/core/zebfiles.h"
#include "app/core/zebmessages.h"
#include "asn1/dercodecunitv3.h"
#include "platform/bytecursor.h"
#include "platform/zebtext.h"
#include "x509/x509certificateunitv3.h"

namespace fs = std::filesystem;

namespace {

using cbytes = std::span<const uint8_t>;

// The certificate elements of a file in one of the accepted forms, not yet checked for DER.
bool certificateOutline(cbytes bytes, TCertificateFileKind kind, TCertificateElements& certificates);

// Builds the message for a file that cannot be read: the fileUnreadable text, the path in its
// narrow string form, and the reason that fileErrorReason gives for err.
std::string describe(const fs::path& path, int err)
{
    return zebtext::toUtf8(zebmsg::fileUnreadable) + path.string() + ": " + zebtext::toUtf8(fileErrorReason(err));
}

// A definite-length element at pos that fits in data: its total length, else 0.
std::size_t elementAt(cbytes data, std::size_t pos, int tag, cbytes* content = nullptr)
{
    DerHeader h;
    cbytes c;
    if (readElement(data, pos, h, c) != derresult::Ok || h.tag != tag) return 0;
    if (content != nullptr) *content = c;
    // The total is header plus content. For example, 30 82 01 0A announces 266 content bytes after
    // a 4-byte header, so the total is 270; callers add it to pos to step to the next element.
    return static_cast<std::size_t>(h.headerLength) + c.size();
}

// An element at pos in definite or indefinite length (as BER writers of bundles leave the outer
// layers): its tag, its content without any end-of-contents octets, and its total length; 0 when the
// bytes do not read so. Certificates inside a bundle are still taken in DER only.
std::size_t berElementAt(cbytes data, std::size_t pos, int tag, cbytes* content = nullptr, int depth = 0)
{
    // Recursion stops beyond depth 16 of nested indefinite-length elements. Deeper input, or fewer
    // than two bytes left for a tag and a length, reads as no element (0).
    if (depth > 16 || pos >= data.size() || data.size() - pos < 2) return 0;
    // 0x80 is BER's indefinite-length marker; any other length octet is left to elementAt as a
    // definite length.
    if (data[pos + 1] != 0x80) return elementAt(data, pos, tag, content);
    // The tag is compared as the single octet at pos.
    if (data[pos] != tag || (data[pos] & 0x20) == 0) return 0;  // indefinite: constructed only
    const std::size_t start = pos + 2;
    std::size_t p = start;
    while (true) {
        if (data.size() - p < 2) return 0;
        // Two zero octets close this element. Children are skipped whole by the recursive call, so
        // zero bytes inside a child never end the parent.
        if (data[p] == 0 && data[p + 1] == 0) break;
        // Each child is read with its own first octet as the expected tag, so any tag passes; only
        // its extent matters here.
        const std::size_t n = berElementAt(data, p, data[p], nullptr, depth + 1);
        if (n == 0) return 0;
        p += n;
    }
    if (content != nullptr) *content = data.subspan(start, p - start);
    // The total counts the two header octets, the content and the two end-of-contents octets. For
    // 30 80 02 01 05 00 00, the child ends at 5, the content is 3 bytes from offset 2, and the
    // total is 5 + 2 - 0 = 7.
    return p + 2 - pos;
}

// ---------------------------------------------------------------------------------------------
// PEM

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";

bool isBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Maps a character of the standard Base64 alphabet to its value, so 'a' gives 26 and '/' gives 63.
// '=' and every other character give -1.
int base64Value(uint8_t c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// One line of the text: [start, end) without its line break; next is where the following line starts.
struct TLine {
    std::size_t start = 0, end = 0, next = 0;
};

// Scans to the next '\n'. A '\r' before it is dropped, so CRLF text compares like LF text. On a
// last line without a break, next equals the text's size, which ends the callers' loops.
TLine lineAt(cbytes text, std::size_t pos)
{
    TLine l{pos, pos, pos};
    TByteCursor cur(text, pos);
    uint8_t c = 0;
    while (cur.peekByte(c) && c != '\n') cur.skip(1);
    l.end = cur.pos();
    if (l.end > l.start && text[l.end - 1] == '\r') --l.end;
    l.next = cur.empty() ? cur.pos() : cur.pos() + 1;
    return l;
}

std::string_view lineText(cbytes text, const TLine& l)
{
    // A view into the caller's bytes, valid only while they live.
    return {reinterpret_cast<const char*>(text.data()) + l.start, l.end - l.start};
}

// "-----BEGIN X-----" or "-----END X-----" (blanks around it allowed): X, else nullopt.
std::optional<std::string_view> boundaryLabel(std::string_view line, std::string_view prefix)
{
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // The line must hold at least the prefix and the closing dashes. "-----BEGIN -----" yields an
    // empty label, not nullopt.
    if (line.size() < prefix.size() + kDashes.size() || line.substr(0, prefix.size()) != prefix ||
        line.substr(line.size() - kDashes.size()) != kDashes)
        return std::nullopt;
    return line.substr(prefix.size(), line.size() - prefix.size() - kDashes.size());
}

// Strict Base64 of the block body: alphabet characters in groups of four, "=" only in the last
// group, nothing but blanks after it, unused bits zero.
bool decodeBase64(cbytes body, std::vector<uint8_t>& out, std::size_t budget)
{
    // group gathers 6 bits per character, so after four characters its low 24 bits are three
    // bytes. padding counts the '=' of the current group and becomes -1 after a padded group, so
    // any later character, '=' included, fails. budget caps the output across all blocks of one
    // call to decodePemBlocks.
    uint32_t group = 0;
    int inGroup = 0, padding = 0;
    for (uint8_t c : body) {
        if (isBlank(c)) continue;
        if (c == '=') {
            // '=' may stand only third or fourth in a group, as in "QQ==" or "QUI=".
            if (inGroup < 2) return false;
            ++padding;
            ++inGroup;
            group <<= 6;
        } else {
            const int v = base64Value(c);
            if (v < 0 || padding != 0) return false;
            group = (group << 6) | static_cast<uint32_t>(v);
            ++inGroup;
        }
        if (inGroup == 4) {
            if (out.size() + 3 > budget) return false;
            const uint8_t b[3] = {static_cast<uint8_t>(group >> 16), static_cast<uint8_t>(group >> 8),
                                  static_cast<uint8_t>(group)};
            // The bits under padding must be zero. "QQ==" gives group 0x410000 and the single byte
            // 0x41, while "QR==" gives 0x411000, whose low 16 bits are 0x1000, so it fails.
            if (padding == 2 && (group & 0xFFFF) != 0) return false;
            if (padding == 1 && (group & 0xFF) != 0) return false;
            // Keeps 3, 2 or 1 bytes for 0, 1 or 2 '=' respectively.
            out.insert(out.end(), b, b + 3 - padding);
            group = 0;
            inGroup = 0;
            if (padding > 0) padding = -1;  // the group with padding was the last one
        }
    }
    // A partial group at the end, such as three characters without '=', fails. An empty body
    // decodes to no bytes, which decodePemBlocks then rejects.
    return inGroup == 0;
}

// ---------------------------------------------------------------------------------------------
// Case-insensitive names

char16_t upperCase(char16_t c)
{
    // A simple case mapping for a few ranges only; every other character, ÿ and ÷ included, is
    // returned unchanged.
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);  // Latin-1
    if (c >= 0x0430 && c <= 0x044F) return static_cast<char16_t>(c - 0x20);            // а..я
    if (c >= 0x0450 && c <= 0x045F) return static_cast<char16_t>(c - 0x50);            // ѐ..џ (є, і, ї)
    // In these Cyrillic ranges capitals sit at even and small letters at odd code points. An odd
    // code point maps to the one below, so ґ 0x0491 becomes Ґ 0x0490.
    if (((c >= 0x0460 && c <= 0x0481) || (c >= 0x048A && c <= 0x04BF) || (c >= 0x04D0 && c <= 0x04FF)) && (c & 1))
        return static_cast<char16_t>(c - 1);                                           // ґ and other pairs
    return c;
}

} // namespace

// A file over the limit is not an error here; it yields nullopt. A non-regular file is reported
// with the reason for EISDIR, whatever error readFileUpTo stored.
std::optional<std::vector<uint8_t>> readCertificateFile(const fs::path& path)
{
    std::vector<uint8_t> bytes;
    int error = 0;
    switch (readFileUpTo(path, maxCertificateFileSize, bytes, error)) {
    case TFileReadStatus::ok: return bytes;
    case TFileReadStatus::tooLarge: return std::nullopt;
    case TFileReadStatus::notRegular: throw zebfileexception(describe(path, EISDIR));
    case TFileReadStatus::missing:
    case TFileReadStatus::unreadable: break;
    }
    // missing and unreadable fall through to here, with the errno stored by readFileUpTo.
    throw zebfileexception(describe(path, error));
}

// Only the tags and extents of the three children are checked, not their contents. Bytes after the
// outer element are ignored, since only its own total is returned.
std::size_t certificateElementLength(cbytes data)
{
    cbytes content;
    const std::size_t total = elementAt(data, 0, 0x30, &content);
    if (total == 0) return 0;
    std::size_t p = 0;
    for (int tag : {0x30, 0x30, 0x03}) {
        std::size_t n = elementAt(content, p, tag);
        if (n == 0 && tag == 0x03) n = elementAt(content, p, 0x23);  // a BER signature: a damaged certificate
        if (n == 0) return 0;
        p += n;
    }
    // A fourth element or leftover bytes inside the outer SEQUENCE reject it.
    return p == content.size() ? total : 0;
}

int decodePemBlocks(cbytes text, std::string_view label, TCertificateElements& blocks)
{
    // Each decoded block is subtracted from this budget, so all blocks together stay within the
    // file limit.
    std::size_t budget = maxCertificateFileSize;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const TLine begin = lineAt(text, pos);
        pos = begin.next;
        const auto beginLabel = boundaryLabel(lineText(text, begin), kBegin);
        if (!beginLabel) continue;  // text outside blocks
        // find the END line of this block
        std::optional<TLine> end;
        // The search takes the first END line whatever its label, so a body never spans another
        // END line.
        for (std::size_t p = pos; p < text.size();) {
            const TLine l = lineAt(text, p);
            if (boundaryLabel(lineText(text, l), kEnd)) {
                end = l;
                break;
            }
            p = l.next;
        }
        const bool wanted = *beginLabel == label;
        if (!end) {
            // An unterminated block with the wanted label is an error. An open block of another
            // label stops the scan, and the blocks found so far are kept and returned as Ok.
            if (wanted) return certfileresult::Malformed;
            break;  // a foreign block left open: the rest is text
        }
        // The body runs from the line after BEGIN to the start of the END line.
        const cbytes body = text.subspan(begin.next, end->start - begin.next);
        pos = end->next;
        if (!wanted) continue;
        // A wanted block must close with END of the same label, so BEGIN CERTIFICATE followed by
        // END PKCS7 is malformed; foreign blocks are not checked this way.
        if (*boundaryLabel(lineText(text, *end), kEnd) != label) return certfileresult::Malformed;
        std::vector<uint8_t> der;
        // A block that decodes to no bytes counts as malformed too.
        if (!decodeBase64(body, der, budget) || der.empty()) return certfileresult::Malformed;
        budget -= der.size();
        blocks.push_back(std::move(der));
    }
    return certfileresult::Ok;
}

int signedDataCertificates(cbytes data, TCertificateElements& certificates)
{
    static const uint8_t kSignedDataOid[] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
    cbytes info, wrapped, sd;
    // The outer element is read with berElementAt. Its content must start with exactly these OID
    // bytes, followed by one [0] element that fills the rest, which in turn must hold exactly one
    // SEQUENCE.
    if (berElementAt(data, 0, 0x30, &info) == 0) return certfileresult::Malformed;
    if (info.size() < sizeof kSignedDataOid || !std::equal(std::begin(kSignedDataOid), std::end(kSignedDataOid), info.begin()))
        return certfileresult::Malformed;
    std::size_t p = sizeof kSignedDataOid;
    const std::size_t w = berElementAt(info, p, 0xA0, &wrapped);
    if (w == 0 || p + w != info.size()) return certfileresult::Malformed;
    const std::size_t s = berElementAt(wrapped, 0, 0x30, &sd);
    if (s == 0 || s != wrapped.size()) return certfileresult::Malformed;

    // version, digest algorithms, encapsulated content info
    p = 0;
    // version INTEGER, digestAlgorithms SET and encapContentInfo SEQUENCE have their tags checked
    // and their contents skipped.
    for (int tag : {0x02, 0x31, 0x30}) {
        const std::size_t n = berElementAt(sd, p, tag);
        if (n == 0) return certfileresult::Malformed;
        p += n;
    }
    TCertificateElements found;
    cbytes set;
    // The optional [0] certificate set holds its entries back to back. Each entry must pass
    // certificateElementLength, which also gives its length, so one bad entry fails the whole
    // bundle.
    if (std::size_t n = berElementAt(sd, p, 0xA0, &set); n != 0) {
        for (std::size_t q = 0; q < set.size();) {
            const cbytes rest = set.subspan(q);
            const std::size_t c = certificateElementLength(rest);
            if (c == 0) return certfileresult::Malformed;
            found.emplace_back(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(c));
            q += c;
        }
        p += n;
    }
    if (std::size_t n = berElementAt(sd, p, 0xA1); n != 0) p += n;  // revocation lists
    const std::size_t n = berElementAt(sd, p, 0x31);                   // signer infos
    // signerInfos must end the SignedData exactly. Certificates reach the caller only after this
    // whole check passes.
    if (n == 0 || p + n != sd.size()) return certfileresult::Malformed;
    for (auto& c : found) certificates.push_back(std::move(c));
    return certfileresult::Ok;
}

std::u16string fileErrorReason(int error)
{
    switch (error) {
    case EACCES: case EPERM: return zebmsg::fileReasonDenied;
    case EISDIR: case ENXIO: case ENODEV: return zebmsg::fileReasonNotRegular;
    case ENOENT: case ENOTDIR: return zebmsg::fileReasonMissing;
    case EIO: return zebmsg::fileReasonIo;
    // An unknown code gets the generic reason followed by its decimal number.
    default: return zebmsg::fileReasonOther + zebtext::fromUtf8(std::to_string(error));
    }
}

// Both damaged and other give false. The caller's vector gains the certificates only on success.
bool certificatesInFile(cbytes bytes, TCertificateFileKind kind, TCertificateElements& certificates)
{
    TCertificateElements found;
    if (certificateFileContent(bytes, kind, found) != TCertificateFileContent::certificates) return false;
    for (auto& c : found) certificates.push_back(std::move(c));
    return true;
}

// The shape is checked first, then every element by isDerCertificate. One failing element marks
// the whole file damaged, and none of its elements is handed on.
TCertificateFileContent certificateFileContent(cbytes bytes, TCertificateFileKind kind,
                                               TCertificateElements& certificates)
{
    TCertificateElements found;
    if (!certificateOutline(bytes, kind, found)) return TCertificateFileContent::other;
    for (const auto& c : found)
        if (!isDerCertificate(c)) return TCertificateFileContent::damaged;
    for (auto& c : found) certificates.push_back(std::move(c));
    return TCertificateFileContent::certificates;
}

namespace {

bool certificateOutline(cbytes bytes, TCertificateFileKind kind, TCertificateElements& certificates)
{
    TCertificateElements out;
    // A first byte of 0x30 commits to DER. Any other first byte, and empty input, is read as PEM
    // text.
    const bool der = !bytes.empty() && bytes[0] == 0x30;
    const bool wantCertificate = kind != TCertificateFileKind::bundle;
    const bool wantBundle = kind != TCertificateFileKind::certificate;
    if (der) {
        if (wantCertificate) {
            // For kind any, a lone certificate is tried before a bundle, since both start with a
            // SEQUENCE. Only the element itself is kept; bytes after it are dropped.
            if (const std::size_t n = certificateElementLength(bytes); n != 0) {
                certificates.emplace_back(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
                return true;
            }
        }
        if (wantBundle && signedDataCertificates(bytes, out) == certfileresult::Ok) {
            for (auto& c : out) certificates.push_back(std::move(c));
            return true;
        }
        return false;
    }
    bool anyBlock = false;
    if (wantCertificate) {
        TCertificateElements blocks;
        // For kind any, both labels are searched in the same text. All CERTIFICATE blocks come
        // before the bundles' certificates in the result, whatever their order in the file.
        if (decodePemBlocks(bytes, "CERTIFICATE", blocks) != certfileresult::Ok) return false;
        for (auto& b : blocks) {
            // as in a DER file, bytes after the certificate's element are not part of it
            const std::size_t n = certificateElementLength(b);
            if (n == 0) return false;
            b.resize(n);
            out.push_back(std::move(b));
            anyBlock = true;
        }
    }
    if (wantBundle) {
        TCertificateElements blocks;
        if (decodePemBlocks(bytes, "PKCS7", blocks) != certfileresult::Ok) return false;
        for (auto& b : blocks) {
            TCertificateElements inner;
            // Unlike a DER bundle file, a PKCS7 block must be exactly the signed-data element,
            // with no bytes after it.
            if (signedDataCertificates(b, inner) != certfileresult::Ok || berElementAt(b, 0, 0x30) != b.size()) return false;
            for (auto& c : inner) out.push_back(std::move(c));
            anyBlock = true;
        }
    }
    // PEM text without a single wanted block is not a certificate file. A bundle with no
    // certificates still counts as a block.
    if (!anyBlock) return false;
    for (auto& c : out) certificates.push_back(std::move(c));
    return true;
}

} // namespace

std::optional<TCertificateFileKind> certificateFileKind(const fs::path& name)
{
    const std::string text = name.filename().string();
    // Only the text after the last dot counts, compared as written. "a.tar.pem" and ".pem" give
    // certificate, while "a.CER" gives nullopt.
    const auto dot = text.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    const std::string ext = text.substr(dot);
    if (ext == ".cer" || ext == ".crt" || ext == ".pem") return TCertificateFileKind::certificate;
    if (ext == ".p7b" || ext == ".p7c") return TCertificateFileKind::bundle;
    return std::nullopt;
}

// Compares the UTF-16 forms of the file names unit by unit after upperCase. On an equal prefix the
// shorter name comes first. Names equal apart from case fall back to the byte order of their UTF-8
// names, so "Key.cer" sorts before "key.cer" because 'K' < 'k'.
bool candidateNameLess(const fs::path& a, const fs::path& b)
{
    const std::string na = a.filename().string(), nb = b.filename().string();
    const std::u16string ua = zebtext::fromUtf8(na), ub = zebtext::fromUtf8(nb);
    const std::size_t n = std::min(ua.size(), ub.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t x = upperCase(ua[i]), y = upperCase(ub[i]);
        if (x != y) return x < y;
    }
    if (ua.size() != ub.size()) return ua.size() < ub.size();
    return na < nb;
}
