/*
 * Reads and writes CMS SignedData in DER, and accepts BER indefinite lengths where the decoder
 * allows them. It covers the outer ContentInfo, the digest algorithm set, the encapsulated
 * content, the certificates and the signer infos, plus the signed-attribute values they carry
 * (signature policy, ESS certificate ID v2). Decoding constructors walk the bytes with the header
 * reader `need`, which checks tag and bounds and throws cmsexception on any mismatch. Encode
 * methods build each element bottom-up in a local vector, copy it into the caller's buffer at a
 * position and return its length. TsignerInfo keeps signed attributes both as a list and as the
 * exact SET bytes a signature covers, and rebuilds those bytes after every signed-attribute
 * setter. TsignedData owns its signers and certificates, and fdatatype picks embedded, streamed or
 * detached content.
 */
#include "pkcs/cmsunitv3.h"

#include <algorithm>

#include "asn1/dercodecunitv3.h"
#include "platform/bytecursor.h"
#include "x509/x509certificateunitv3.h"

namespace {

using bytes = std::vector<uint8_t>;
using cbytes = std::span<const uint8_t>;

// Default hash OID for ESSCertIDv2: the decoder assumes it when no AlgorithmIdentifier is present,
// and the encoder leaves the AlgorithmIdentifier out when the hash equals it.
constexpr char16_t kSha256[] = u"2.16.840.1.101.3.4.2.1";
// Bound on counter-signature recursion in TsignerInfo::decode: the top signer runs at depth 0, so
// nested counter-signers may reach depth 8, and a ninth level fails with invalidSignerInfoTag.
constexpr int kMaxCounterSignatureDepth = 8;

// Every decode and encode error in this file leaves through here, with one of the message
// constants as the exception text.
[[noreturn]] void fail(const char* message)
{
    throw cmsexception(message);
}

// Encodes oid as a complete OBJECT IDENTIFIER element (tag, length, value) at the start of a fresh
// vector. A written count of zero or less counts as an unencodable OID and throws the given
// message.
bytes oidElement(std::u16string_view oid, const char* message = cmsexception::invalidOid)
{
    bytes out;
    int written = 0;
    encodeOID(oid, out, 0, written);
    if (written <= 0) fail(message);
    // Keeps exactly the byte count encodeOID reports.
    out.resize(static_cast<std::size_t>(written));
    return out;
}

void appendBytes(bytes& out, cbytes part)
{
    out.insert(out.end(), part.begin(), part.end());
}

// Copies part into buffer at position, growing buffer when it is too short but never shrinking it,
// so bytes past the written range survive. Example: a 10-byte buffer, position 8 and a 5-byte part
// give a 13-byte buffer and a return of 5. Every encode method returns this count.
int place(bytes& buffer, std::size_t position, cbytes part)
{
    if (buffer.size() < position + part.size()) buffer.resize(position + part.size());
    std::copy(part.begin(), part.end(), buffer.begin() + static_cast<std::ptrdiff_t>(position));
    return static_cast<int>(part.size());
}

// AlgorithmIdentifier of a digest: GOST 34.311-95 without parameters, every other one with NULL.
bytes digestAlgId(std::u16string_view oid, const char* message)
{
    bytes inner = oidElement(oid, message);
    if (oid != pkcs12oid::gost34311) {
        inner.push_back(dertag::Null);
        inner.push_back(0);
    }
    return derElement(dertag::Sequence, inner);
}

// Decoded element header. start and header are offsets within the span that was read, and content
// and whole view into that same span.
struct Elem {
    uint8_t tag = 0;
    std::size_t start = 0;
    std::size_t header = 0;
    long long length = 0; // -1 indefinite
    cbytes content;       // definite form only
    cbytes whole;
    // Offset just past the element, in the caller's span. Example: start 4, header 2 and length 10
    // give 16. For an indefinite element it stops right after the header, so callers must find the
    // end-of-contents marker themselves.
    std::size_t end() const { return start + header + static_cast<std::size_t>(length < 0 ? 0 : length); }
};

// Reads the header at pos; a definite content must lie inside data. Indefinite lengths only when
// allowed. Failure (or a tag other than the expected one, when one is given) raises the message.
Elem need(cbytes data, std::size_t pos, int tag, const char* message, bool allowIndefinite = false)
{
    DerHeader h;
    if (readHeader(data, pos, h) != derresult::Ok) fail(message);
    // A tag of -1 accepts any tag; the parsers use it when they walk lists of mixed elements.
    if (tag >= 0 && h.tag != tag) fail(message);
    Elem e;
    e.tag = static_cast<uint8_t>(h.tag);
    e.start = pos;
    e.header = static_cast<std::size_t>(h.headerLength);
    e.length = h.contentLength;
    if (h.contentLength < 0) {
        if (!allowIndefinite) fail(message);
        // In indefinite form content stays empty and whole covers only the header bytes.
        e.whole = data.subspan(pos, e.header);
        return e;
    }
    e.content = data.subspan(pos + e.header, static_cast<std::size_t>(h.contentLength));
    e.whole = data.subspan(pos, e.header + static_cast<std::size_t>(h.contentLength));
    return e;
}

// Looks at one byte without consuming it. A false result means pos is at or past the end, which
// callers treat as an absent optional field.
bool peekTag(cbytes data, std::size_t pos, uint8_t& tag)
{
    if (!bytesAvailable(data.size(), static_cast<long long>(pos), 1)) return false;
    tag = data[pos];
    return true;
}

// True at the two zero bytes that close an indefinite-length BER element.
bool atEndOfContents(cbytes data, std::size_t pos)
{
    return bytesAvailable(data.size(), static_cast<long long>(pos), 2) && data[pos] == 0 && data[pos + 1] == 0;
}

// Decodes the OID element at pos. Callers run need first so that the tag is checked and the
// element lies within data.
std::u16string readOid(cbytes data, std::size_t pos, const char* message)
{
    std::u16string oid;
    if (decodeOID(data, pos, oid) != derresult::Ok) fail(message);
    return oid;
}

// INTEGER element from its content octets.
bytes integerElement(cbytes content)
{
    // An INTEGER with no content octets is not valid, so empty content becomes INTEGER 0 (02 01
    // 00). Any other content is wrapped unchanged, so it must already be in minimal
    // two's-complement form.
    if (content.empty()) return bytes{dertag::Integer, 1, 0};
    return derElement(dertag::Integer, content);
}

} // namespace

// =============================================================================================
// TSigPolicyQualifierInfo

TSigPolicyQualifierInfo::TSigPolicyQualifierInfo(std::u16string oid, std::u16string text)
    : foid(std::move(oid)), ftext(std::move(text))
{
}

// Parses SEQUENCE { qualifier OID, qualifier value }. The value is optional: when nothing follows
// the OID, only foid is set.
TSigPolicyQualifierInfo::TSigPolicyQualifierInfo(std::span<const uint8_t> data, std::size_t position)
{
    const char* bad = cmsmessages::invalidEncoding;
    const Elem seq = need(data, position, dertag::Sequence, bad);
    const Elem oid = need(seq.content, 0, dertag::ObjectIdentifier, bad);
    foid = readOid(seq.content, 0, bad);
    if (oid.end() >= seq.content.size()) return;
    // A user notice is a SEQUENCE of optional parts. Each BMPString or other string part is
    // decoded into ftext, and a nested SEQUENCE is stepped over by its length.
    if (foid == cmsoid::spqUserNotice) {
        const Elem notice = need(seq.content, oid.end(), dertag::Sequence, bad);
        std::size_t pos = 0;
        while (pos < notice.content.size()) {
            const Elem part = need(notice.content, pos, -1, bad);
            if (part.tag == dertag::BmpString) {
                if (decodeBMPString(notice.content, pos, ftext) != derresult::Ok) fail(bad);
            } else if (part.tag != dertag::Sequence) { // a notice reference is not kept
                const int r = decodeString(notice.content, pos, ftext);
                // An empty string counts as success here, just like a full decode.
                if (r != derresult::Ok && r != derresult::StringEmpty) fail(bad);
            }
            pos = part.end();
        }
    } else {
        // Any other qualifier, such as a CPS pointer, is read as a single string right after the
        // OID.
        const int r = decodeString(seq.content, oid.end(), ftext);
        if (r != derresult::Ok && r != derresult::StringEmpty) fail(bad);
    }
}

// Writes a user notice as SEQUENCE { UTF8String } and every other qualifier as an IA5String.
// getEncoded therefore always emits a notice without a notice reference, even if the decoder
// skipped one.
int TSigPolicyQualifierInfo::getEncoded(std::vector<uint8_t>& buffer, std::size_t position) const
{
    bytes inner = oidElement(foid);
    if (foid == cmsoid::spqUserNotice) {
        bytes text;
        int written = 0;
        encodeUTF8String(ftext, text, 0, written);
        // Trims text to the byte count the UTF-8 encoder reports.
        text.resize(static_cast<std::size_t>(written));
        appendElement(inner, dertag::Sequence, text);
    } else {
        bytes ia5;
        // Each UTF-16 unit is narrowed to its low byte: for example u'h' (0x0068) becomes 0x68.
        for (char16_t c : ftext) ia5.push_back(static_cast<uint8_t>(c & 0xFF));
        appendElement(inner, dertag::IA5String, ia5);
    }
    return place(buffer, position, derElement(dertag::Sequence, inner));
}

std::u16string TSigPolicyQualifierInfo::toString() const
{
    if (foid == cmsoid::spqUserNotice) return u"User notice: " + ftext;
    if (foid == cmsoid::spqCps) return u"CPS: " + ftext;
    return foid + u": " + ftext;
}

// =============================================================================================
// TSignaturePolicyID

TSignaturePolicyID::TSignaturePolicyID(std::u16string policyoid, std::u16string hashoid,
                                       std::span<const uint8_t> policyhash)
    : fpolicyoid(std::move(policyoid)), fhashoid(std::move(hashoid)), fpolicyhash(policyhash.begin(), policyhash.end())
{
}

// Parses SEQUENCE { policy OID, optional SEQUENCE { AlgorithmIdentifier, OCTET STRING hash },
// optional SEQUENCE OF qualifiers }. Each optional part is read only while bytes remain, in that
// fixed order.
TSignaturePolicyID::TSignaturePolicyID(std::span<const uint8_t> data, std::size_t position)
{
    const char* bad = cmsmessages::invalidEncoding;
    const Elem seq = need(data, position, dertag::Sequence, bad);
    const Elem oid = need(seq.content, 0, dertag::ObjectIdentifier, bad);
    fpolicyoid = readOid(seq.content, 0, bad);
    std::size_t pos = oid.end();
    if (pos < seq.content.size()) {
        const Elem hash = need(seq.content, pos, dertag::Sequence, bad);
        const Elem alg = need(hash.content, 0, dertag::Sequence, bad);
        // Checks that the first element of the AlgorithmIdentifier is an OID. Any parameters after
        // it are ignored.
        need(alg.content, 0, dertag::ObjectIdentifier, bad);
        fhashoid = readOid(alg.content, 0, bad);
        const Elem value = need(hash.content, alg.end(), dertag::OctetString, bad);
        fpolicyhash.assign(value.content.begin(), value.content.end());
        pos = hash.end();
    }
    if (pos < seq.content.size()) {
        const Elem quals = need(seq.content, pos, dertag::Sequence, bad);
        std::size_t q = 0;
        while (q < quals.content.size()) {
            const Elem one = need(quals.content, q, dertag::Sequence, bad);
            // Each qualifier parses itself from its own offset; the need above serves only to find
            // where it ends.
            fqualifiers.emplace_back(quals.content, q);
            q = one.end();
        }
    }
}

// Mirrors the decoder. The hash block is written only when fhashoid is non-empty, and the
// qualifier list only when there is at least one qualifier.
int TSignaturePolicyID::encode(std::vector<uint8_t>& buffer, std::size_t position) const
{
    bytes inner = oidElement(fpolicyoid);
    if (!fhashoid.empty()) {
        bytes hash = digestAlgId(fhashoid, cmsexception::invalidOid);
        appendElement(hash, dertag::OctetString, fpolicyhash);
        appendElement(inner, dertag::Sequence, hash);
    }
    if (!fqualifiers.empty()) {
        bytes quals;
        // Each qualifier is appended at the current end of quals, so they keep their stored order.
        for (const auto& q : fqualifiers) q.getEncoded(quals, quals.size());
        appendElement(inner, dertag::Sequence, quals);
    }
    return place(buffer, position, derElement(dertag::Sequence, inner));
}

int TSignaturePolicyID::getpolicyhash(std::vector<uint8_t>& out) const
{
    // Copies the stored hash. The result is 0 when the policy has no hash block.
    out = fpolicyhash;
    return static_cast<int>(out.size());
}

const TSigPolicyQualifierInfo* TSignaturePolicyID::getpolicyinformationat(int ind) const
{
    // An index out of range gives nullptr instead of throwing.
    if (ind < 0 || ind >= getpolicyinformationsize()) return nullptr;
    return &fqualifiers[static_cast<std::size_t>(ind)];
}

void TSignaturePolicyID::setpolicyinformation(const TSigPolicyQualifierInfo& info)
{
    fqualifiers.push_back(info);
}

// =============================================================================================
// TPKCS7ESSCertIDv2

TPKCS7ESSCertIDv2::TPKCS7ESSCertIDv2(std::u16string hashoid, std::span<const uint8_t> certhash,
                                     std::span<const uint8_t> issuerName, std::span<const uint8_t> serial)
    : fhashoid(std::move(hashoid)),
      fcerthash(certhash.begin(), certhash.end()),
      fissuer(issuerName.begin(), issuerName.end()),
      fserial(serial.begin(), serial.end())
{
}

// Parses SEQUENCE { optional AlgorithmIdentifier, OCTET STRING certHash, optional IssuerSerial }.
// An empty SEQUENCE is rejected, because the hash is required.
TPKCS7ESSCertIDv2::TPKCS7ESSCertIDv2(std::span<const uint8_t> data, std::size_t position)
{
    const char* bad = cmsmessages::invalidEncoding;
    const Elem seq = need(data, position, dertag::Sequence, bad);
    std::size_t pos = 0;
    uint8_t tag = 0;
    if (!peekTag(seq.content, pos, tag)) fail(bad);
    // The hash is an OCTET STRING, so a leading SEQUENCE can only be the AlgorithmIdentifier.
    if (tag == dertag::Sequence) {
        const Elem alg = need(seq.content, pos, dertag::Sequence, bad);
        need(alg.content, 0, dertag::ObjectIdentifier, bad);
        fhashoid = readOid(alg.content, 0, bad);
        pos = alg.end();
    } else {
        fhashoid = kSha256; // the default hash algorithm
    }
    const Elem hash = need(seq.content, pos, dertag::OctetString, bad);
    fcerthash.assign(hash.content.begin(), hash.content.end());
    pos = hash.end();
    if (pos < seq.content.size()) {
        const Elem issuerSerial = need(seq.content, pos, dertag::Sequence, bad);
        const Elem names = need(issuerSerial.content, 0, dertag::Sequence, bad);
        // Only the first GeneralName is read, and it must be a directoryName [4]. fissuer keeps
        // the whole Name SEQUENCE with its tag, while fserial keeps only the INTEGER content
        // octets.
        const Elem dirName = need(names.content, 0, dertag::contextConstructed(4), bad);
        const Elem name = need(dirName.content, 0, dertag::Sequence, bad);
        fissuer.assign(name.whole.begin(), name.whole.end());
        const Elem serial = need(issuerSerial.content, names.end(), dertag::Integer, bad);
        fserial.assign(serial.content.begin(), serial.content.end());
    }
}

// Leaves out the AlgorithmIdentifier when the hash is the SHA-256 default. IssuerSerial is written
// only when fissuer is set, and fissuer must be a complete Name element because it goes under [4]
// unchanged.
int TPKCS7ESSCertIDv2::encode(std::vector<uint8_t>& buffer, std::size_t position) const
{
    bytes inner;
    if (fhashoid != kSha256) appendBytes(inner, digestAlgId(fhashoid, cmsexception::invalidOid));
    appendElement(inner, dertag::OctetString, fcerthash);
    if (!fissuer.empty()) {
        bytes names = derElement(dertag::Sequence, derElement(dertag::contextConstructed(4), fissuer));
        appendBytes(names, integerElement(fserial));
        appendElement(inner, dertag::Sequence, names);
    }
    return place(buffer, position, derElement(dertag::Sequence, inner));
}

// =============================================================================================
// TsignerInfo

TsignerInfo::TsignerInfo(std::span<const uint8_t> issuerName, std::span<const uint8_t> serial,
                         std::u16string digestoid, std::u16string signatureoid)
    : fversion(1),
      fissuer(issuerName.begin(), issuerName.end()),
      fserial(serial.begin(), serial.end()),
      fdigestoid(std::move(digestoid)),
      fsignatureoid(std::move(signatureoid))
{
}

// Version 3 names the signer by subject key identifier; the issuer/serial constructor above sets
// version 1.
TsignerInfo::TsignerInfo(std::span<const uint8_t> subjectkeyid, std::u16string digestoid, std::u16string signatureoid)
    : fversion(3),
      fskid(subjectkeyid.begin(), subjectkeyid.end()),
      fdigestoid(std::move(digestoid)),
      fsignatureoid(std::move(signatureoid))
{
}

// Builds an unsigned signer info for cert. With usekeyid it uses the subject key identifier
// (version 3) and throws missingPart when the certificate has none. Otherwise it uses issuer and
// serial (version 1).
std::unique_ptr<TsignerInfo> TsignerInfo::fromCertificate(const TX509Certificate& cert, std::u16string digestoid,
                                                          std::u16string signatureoid, bool usekeyid)
{
    if (usekeyid) {
        const TX509Extensions* ext = cert.extensions();
        auto ski = ext ? ext->SubjectKeyIdentifier() : nullptr;
        if (!ski) fail(cmsexception::missingPart);
        return std::make_unique<TsignerInfo>(ski->keyId(), std::move(digestoid), std::move(signatureoid));
    }
    bytes serial;
    int written = 0;
    // The serial is encoded as an INTEGER and read back, so that only its content octets are kept.
    // integerElement expects exactly that form when encode writes the serial again.
    encodeBigInteger(cert.serialNumber(), serial, 0, written);
    DerHeader h;
    cbytes content;
    if (readElement(serial, 0, h, content) != derresult::Ok) fail(cmsexception::invalidCoding);
    return std::make_unique<TsignerInfo>(cert.getIssuerBinary(), content, std::move(digestoid),
                                         std::move(signatureoid));
}

namespace {

// Attributes inside a SET: each SEQUENCE { OID, SET { value, ... } }.
std::vector<TsignerInfo::Tattribute> readAttributes(cbytes content, const char* bad)
{
    std::vector<TsignerInfo::Tattribute> out;
    std::size_t pos = 0;
    while (pos < content.size()) {
        const Elem attr = need(content, pos, dertag::Sequence, bad);
        const Elem oid = need(attr.content, 0, dertag::ObjectIdentifier, bad);
        TsignerInfo::Tattribute a;
        a.oid = readOid(attr.content, 0, bad);
        const Elem set = need(attr.content, oid.end(), dertag::Set, bad);
        std::size_t v = 0;
        while (v < set.content.size()) {
            const Elem value = need(set.content, v, -1, bad);
            a.values.emplace_back(value.whole.begin(), value.whole.end());
            v = value.end();
        }
        out.push_back(std::move(a));
        pos = attr.end();
    }
    return out;
}

bytes attributeElement(const TsignerInfo::Tattribute& a)
{
    bytes values;
    // Values go out in their stored order and are not sorted.
    for (const auto& v : a.values) appendBytes(values, v);
    bytes inner = oidElement(a.oid);
    appendElement(inner, dertag::Set, values);
    return derElement(dertag::Sequence, inner);
}

// DER SET OF: the elements in ascending order of their encodings.
bytes sortedSetContent(std::vector<bytes> elements)
{
    // Byte-by-byte comparison in which a shorter prefix sorts first. Example: {30 03} comes before
    // {30 03 00}, and {31 01 02} comes before {31 02}.
    std::sort(elements.begin(), elements.end(), [](const bytes& a, const bytes& b) {
        const std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return a[i] < b[i];
        return a.size() < b.size();
    });
    bytes out;
    for (const auto& e : elements) appendBytes(out, e);
    return out;
}

} // namespace

// Delegates to the default constructor so that every member starts empty, then decodes as the
// top-level signer at depth 0.
TsignerInfo::TsignerInfo(std::span<const uint8_t> data, std::size_t position) : TsignerInfo()
{
    decode(data, position, 0);
}

TsignerInfo::TsignerInfo() = default;

// Parses SignerInfo in order: version, signer identifier, digest algorithm, optional [0] signed
// attributes, signature algorithm, signature, and optional [1] unsigned attributes. Nothing may
// follow them. Counter-signatures are decoded recursively, one level deeper each time.
void TsignerInfo::decode(std::span<const uint8_t> data, std::size_t position, int depth)
{
    const char* bad = cmsmessages::invalidSignerInfoTag;
    if (depth > kMaxCounterSignatureDepth) fail(bad);
    const Elem seq = need(data, position, dertag::Sequence, bad);
    const cbytes c = seq.content;
    int32_t version = 0;
    const Elem ver = need(c, 0, dertag::Integer, bad);
    if (decodeInteger(c, 0, version) != derresult::Ok) fail(bad);
    // The version is stored as read and is not checked against the kind of signer identifier.
    fversion = version;
    std::size_t pos = ver.end();
    uint8_t tag = 0;
    if (!peekTag(c, pos, tag)) fail(bad);
    // A SEQUENCE here is IssuerAndSerialNumber. Anything else must be the [0] subject key
    // identifier.
    if (tag == dertag::Sequence) {
        const Elem ias = need(c, pos, dertag::Sequence, bad);
        const Elem name = need(ias.content, 0, dertag::Sequence, bad);
        const Elem serial = need(ias.content, name.end(), dertag::Integer, bad);
        fissuer.assign(name.whole.begin(), name.whole.end());
        fserial.assign(serial.content.begin(), serial.content.end());
        pos = ias.end();
    } else {
        const Elem ski = need(c, pos, dertag::contextPrimitive(0), bad);
        fskid.assign(ski.content.begin(), ski.content.end());
        pos = ski.end();
    }
    const Elem digest = need(c, pos, dertag::Sequence, bad);
    // Only the digest OID is kept; any parameters are ignored.
    need(digest.content, 0, dertag::ObjectIdentifier, bad);
    fdigestoid = readOid(digest.content, 0, bad);
    pos = digest.end();
    if (peekTag(c, pos, tag) && tag == dertag::contextConstructed(0)) {
        const Elem sa = need(c, pos, dertag::contextConstructed(0), bad);
        fsigned = readAttributes(sa.content, bad);
        // The bytes a signature covers: the attributes as read, under the SET tag.
        fsignedattrenc.assign(sa.whole.begin(), sa.whole.end());
        // encode writes the [0] tag back, so the attribute bytes round-trip exactly as they were
        // received.
        fsignedattrenc[0] = dertag::Set;
        pos = sa.end();
    }
    const Elem sigalg = need(c, pos, dertag::Sequence, bad);
    need(sigalg.content, 0, dertag::ObjectIdentifier, bad);
    fsignatureoid = readOid(sigalg.content, 0, bad);
    const Elem sig = need(c, sigalg.end(), dertag::OctetString, bad);
    fsignature.assign(sig.content.begin(), sig.content.end());
    pos = sig.end();
    // Values of the counterSignature attribute become TsignerInfo objects in fcounters, and every
    // other unsigned attribute goes to funsigned. Any error in a nested signer throws out of the
    // whole decode.
    if (pos < c.size()) {
        const Elem ua = need(c, pos, dertag::contextConstructed(1), bad);
        for (auto& a : readAttributes(ua.content, bad)) {
            if (a.oid == cmsoid::counterSignature) {
                for (const auto& v : a.values) {
                    TsignerInfo counter;
                    counter.decode(v, 0, depth + 1);
                    fcounters.push_back(std::move(counter));
                }
            } else {
                funsigned.push_back(std::move(a));
            }
        }
        pos = ua.end();
    }
    // Trailing bytes inside the SignerInfo SEQUENCE are rejected.
    if (pos != c.size()) fail(bad);
}

TsignerInfo::TsignerInfo(const TsignerInfo& other) = default;
TsignerInfo& TsignerInfo::operator=(const TsignerInfo& other) = default;
TsignerInfo::~TsignerInfo() = default;

// Version 3 writes the [0] key identifier, and any other version writes IssuerAndSerialNumber.
// Signed attributes are copied from fsignedattrenc rather than re-encoded, so the signed bytes
// stay the same.
int TsignerInfo::encode(std::vector<uint8_t>& buffer, std::size_t position) const
{
    bytes inner;
    int written = 0;
    encodeInteger(fversion, inner, 0, written);
    if (fversion == 3) {
        appendElement(inner, dertag::contextPrimitive(0), fskid);
    } else {
        bytes ias = fissuer;
        appendBytes(ias, integerElement(fserial));
        appendElement(inner, dertag::Sequence, ias);
    }
    appendBytes(inner, digestAlgId(fdigestoid, cmsexception::invalidOid));
    if (!fsignedattrenc.empty()) {
        bytes sa = fsignedattrenc;
        // Re-tags the stored SET as [0] IMPLICIT; fsignedattrenc itself keeps the SET tag.
        sa[0] = dertag::contextConstructed(0);
        appendBytes(inner, sa);
    }
    // The signature algorithm is written as a bare OID with no parameters.
    appendElement(inner, dertag::Sequence, oidElement(fsignatureoid));
    appendElement(inner, dertag::OctetString, fsignature);
    // Unsigned attributes are rebuilt from scratch. All counter-signers go into one
    // counterSignature attribute, and the set is sorted as DER SET OF, so the decoded order does
    // not survive.
    if (!funsigned.empty() || !fcounters.empty()) {
        std::vector<bytes> attrs;
        for (const auto& a : funsigned) attrs.push_back(attributeElement(a));
        if (!fcounters.empty()) {
            Tattribute cs;
            cs.oid = cmsoid::counterSignature;
            for (const auto& s : fcounters) {
                bytes one;
                s.encode(one, 0);
                cs.values.push_back(std::move(one));
            }
            attrs.push_back(attributeElement(cs));
        }
        appendElement(inner, dertag::contextConstructed(1), sortedSetContent(std::move(attrs)));
    }
    return place(buffer, position, derElement(dertag::Sequence, inner));
}

// Replaces the first attribute with the same OID by one holding only value, or appends a new one.
// It then re-encodes fsignedattrenc, so a signature computed over the earlier bytes no longer
// matches.
void TsignerInfo::setsigned(const std::u16string& oid, std::vector<uint8_t> value)
{
    Tattribute a{oid, {std::move(value)}};
    auto it = std::find_if(fsigned.begin(), fsigned.end(), [&](const Tattribute& x) { return x.oid == oid; });
    if (it != fsigned.end())
        *it = std::move(a);
    else
        fsigned.push_back(std::move(a));
    refreshSignedAttr();
}

// Returns the first attribute with this OID that has at least one value. The getters below rely on
// this when they read values[0].
const TsignerInfo::Tattribute* TsignerInfo::findsigned(const std::u16string& oid) const
{
    for (const auto& a : fsigned)
        if (a.oid == oid && !a.values.empty()) return &a;
    return nullptr;
}

void TsignerInfo::refreshSignedAttr()
{
    // With no signed attributes the encoding is cleared, so encode leaves out [0].
    if (fsigned.empty()) {
        fsignedattrenc.clear();
        return;
    }
    std::vector<bytes> attrs;
    for (const auto& a : fsigned) attrs.push_back(attributeElement(a));
    fsignedattrenc = derElement(dertag::Set, sortedSetContent(std::move(attrs)));
}

void TsignerInfo::setContentType(const std::u16string& oid)
{
    setsigned(cmsoid::contentType, oidElement(oid));
}

void TsignerInfo::setMessageDigest(std::span<const uint8_t> digest)
{
    setsigned(cmsoid::messageDigest, derElement(dertag::OctetString, digest));
}

void TsignerInfo::setSigningTime(double localtime)
{
    bytes t;
    int written = 0;
    encodeUTCTime(localtime, t, 0, written);
    // GeneralizedTime is tried only when UTCTime wrote nothing; if both write nothing, the call
    // throws.
    if (written == 0) encodeGeneralizedTime(localtime, t, 0, written);
    if (written == 0) fail(cmsexception::invalidCoding);
    t.resize(static_cast<std::size_t>(written));
    setsigned(cmsoid::signingTime, t);
}

void TsignerInfo::setSigningCertificateV2(const TPKCS7ESSCertIDv2& certid)
{
    bytes id;
    certid.encode(id, 0);
    // Wraps id in SEQUENCE OF ESSCertIDv2 inside the SigningCertificateV2 SEQUENCE.
    // getSigningCertificateV2 unwraps the same two levels.
    setsigned(cmsoid::signingCertificateV2, derElement(dertag::Sequence, derElement(dertag::Sequence, id)));
}

void TsignerInfo::setSignaturePolicy(const TSignaturePolicyID& policy)
{
    bytes p;
    policy.encode(p, 0);
    setsigned(cmsoid::signaturePolicy, p);
}

void TsignerInfo::setContentTimeStamp(std::span<const uint8_t> token)
{
    // The token is stored as given, so it must already be one complete DER element.
    setsigned(cmsoid::contentTimeStamp, bytes(token.begin(), token.end()));
}

std::u16string TsignerInfo::getContentType() const
{
    // Returns an empty string when the attribute is missing.
    const Tattribute* a = findsigned(cmsoid::contentType);
    std::u16string oid;
    if (a) decodeOID(a->values[0], 0, oid);
    return oid;
}

std::vector<uint8_t> TsignerInfo::getMessageDigest() const
{
    const Tattribute* a = findsigned(cmsoid::messageDigest);
    if (!a) return {};
    DerHeader h;
    cbytes content;
    // Returns empty when the value is not an OCTET STRING element.
    if (readElement(a->values[0], 0, h, content) != derresult::Ok || h.tag != dertag::OctetString) return {};
    return bytes(content.begin(), content.end());
}

bool TsignerInfo::getSigningTime(double& localtime) const
{
    const Tattribute* a = findsigned(cmsoid::signingTime);
    if (!a) return false;
    const bytes& v = a->values[0];
    // The first byte picks the decoder: a GeneralizedTime tag means GeneralizedTime, and anything
    // else is tried as UTCTime.
    if (!v.empty() && v[0] == dertag::GeneralizedTime) return decodeGeneralizedTime(v, 0, localtime) == derresult::Ok;
    return decodeUTCTime(v, 0, localtime) == derresult::Ok;
}

std::unique_ptr<TPKCS7ESSCertIDv2> TsignerInfo::getSigningCertificateV2() const
{
    const Tattribute* a = findsigned(cmsoid::signingCertificateV2);
    if (!a) return nullptr;
    // Throws invalidEncoding on a malformed value. Only the first ESSCertIDv2 in the list is
    // returned.
    const Elem outer = need(a->values[0], 0, dertag::Sequence, cmsmessages::invalidEncoding);
    const Elem certs = need(outer.content, 0, dertag::Sequence, cmsmessages::invalidEncoding);
    return std::make_unique<TPKCS7ESSCertIDv2>(certs.content, 0);
}

std::unique_ptr<TSignaturePolicyID> TsignerInfo::getSignaturePolicy() const
{
    const Tattribute* a = findsigned(cmsoid::signaturePolicy);
    if (!a) return nullptr;
    return std::make_unique<TSignaturePolicyID>(a->values[0], 0);
}

std::vector<uint8_t> TsignerInfo::getContentTimeStamp() const
{
    const Tattribute* a = findsigned(cmsoid::contentTimeStamp);
    return a ? a->values[0] : bytes{};
}

void TsignerInfo::setSignature(std::span<const uint8_t> signature)
{
    fsignature.assign(signature.begin(), signature.end());
}

// Stored among the unsigned attributes, replacing any earlier timestamp, and fsignedattrenc is
// left as it was.
void TsignerInfo::setSignatureTimeStamp(std::span<const uint8_t> token)
{
    Tattribute a{cmsoid::signatureTimeStamp, {bytes(token.begin(), token.end())}};
    auto it = std::find_if(funsigned.begin(), funsigned.end(),
                           [](const Tattribute& x) { return x.oid == cmsoid::signatureTimeStamp; });
    if (it != funsigned.end())
        *it = std::move(a);
    else
        funsigned.push_back(std::move(a));
}

std::vector<uint8_t> TsignerInfo::getSignatureTimeStamp() const
{
    for (const auto& a : funsigned)
        if (a.oid == cmsoid::signatureTimeStamp && !a.values.empty()) return a.values[0];
    return {};
}

void TsignerInfo::addCounterSigner(const TsignerInfo& signer)
{
    fcounters.push_back(signer);
}

void TsignerInfo::removeCounterSigner(int ind)
{
    // An index out of range is ignored silently; replaceCounterSigner does the same.
    if (ind >= 0 && ind < getCounterSignerSize()) fcounters.erase(fcounters.begin() + ind);
}

void TsignerInfo::replaceCounterSigner(int ind, const TsignerInfo& signer)
{
    if (ind >= 0 && ind < getCounterSignerSize()) fcounters[static_cast<std::size_t>(ind)] = signer;
}

const TsignerInfo* TsignerInfo::getCounterSignerAt(int ind) const
{
    if (ind < 0 || ind >= getCounterSignerSize()) return nullptr;
    return &fcounters[static_cast<std::size_t>(ind)];
}

// =============================================================================================
// TsignedData

namespace {

// Maps a length to fdatatype. A positive length gives 1 (content embedded with definite length), 0
// gives 0 (streamed with indefinite length) and a negative length gives -1 (detached, no
// eContent), matching the three branches of encode.
int datatypeOf(int datalen)
{
    return datalen > 0 ? 1 : (datalen == 0 ? 0 : -1);
}

} // namespace

// The default constructor starts in streamed mode (fdatatype 0) with content type data.
TsignedData::TsignedData() : tplaindata(pkcs12oid::data, 0), fdatatype(0) {}

TsignedData::TsignedData(int datalen) : tplaindata(pkcs12oid::data, datalen), fdatatype(datatypeOf(datalen)) {}

TsignedData::TsignedData(int datalen, std::u16string contenttype)
    : tplaindata(std::move(contenttype), datalen), fdatatype(datatypeOf(datalen))
{
}

// Indefinite length is accepted for the ContentInfo, its [0] wrapper, the SignedData SEQUENCE, the
// EncapsulatedContentInfo, the eContent [0] and the certificate set. Every other element must be
// definite.
TsignedData::TsignedData(std::span<const uint8_t> data, std::size_t position) : tplaindata(pkcs12oid::data, -1)
{
    namespace m = cmsmessages;
    // Outer content info.
    const Elem info = need(data, position, dertag::Sequence, m::invalidInitialTag, true);
    const bool infoIndef = info.length < 0;
    // In indefinite form the end is not yet known, so body runs to the end of data.
    const cbytes body = infoIndef ? data.subspan(position + info.header) : info.content;
    uint8_t tag = 0;
    if (!peekTag(body, 0, tag) || tag != dertag::ObjectIdentifier) fail(m::invalidOidTag);
    const Elem typeoid = need(body, 0, dertag::ObjectIdentifier, m::invalidOid);
    if (readOid(body, 0, m::invalidOid) != pkcs12oid::signedData) fail(m::invalidDataType);
    const Elem wrap = need(body, typeoid.end(), dertag::contextConstructed(0), m::invalidDataTag, true);
    const cbytes wrapped = wrap.length < 0 ? body.subspan(typeoid.end() + wrap.header) : wrap.content;
    const Elem sd = need(wrapped, 0, dertag::Sequence, m::invalidDataTag, true);
    const cbytes c = sd.length < 0 ? wrapped.subspan(sd.header) : sd.content;

    // Version.
    if (!peekTag(c, 0, tag) || tag != dertag::Integer) fail(m::invalidVersionTag);
    const Elem ver = need(c, 0, dertag::Integer, m::invalidVersionLength);
    if (ver.length != 1) fail(m::invalidVersionLength);
    // The version must be one content byte with value 1 or 3.
    if (ver.content[0] != 1 && ver.content[0] != 3) fail(m::invalidVersion);
    std::size_t pos = ver.end();

    // Digest algorithms.
    const Elem mds = need(c, pos, dertag::Set, m::invalidMessageDigestTag);
    for (std::size_t p = 0; p < mds.content.size();) {
        const Elem alg = need(mds.content, p, dertag::Sequence, m::invalidMessageDigestOid);
        if (!peekTag(alg.content, 0, tag) || tag != dertag::ObjectIdentifier) fail(m::invalidMessageDigestOid);
        fmdoids.push_back(readOid(alg.content, 0, m::invalidMessageDigestOid));
        p = alg.end();
    }
    pos = mds.end();

    // Encapsulated content.
    const Elem eci = need(c, pos, dertag::Sequence, m::invalidEncoding, true);
    const cbytes ec = eci.length < 0 ? c.subspan(pos + eci.header) : eci.content;
    if (!peekTag(ec, 0, tag) || tag != dertag::ObjectIdentifier) fail(m::invalidOidTag);
    const Elem eoid = need(ec, 0, dertag::ObjectIdentifier, m::invalidOid);
    contentoid = readOid(ec, 0, m::invalidOid);
    std::size_t epos = eoid.end();
    // With no eContent the data is detached: fdatatype and contentlength stay -1.
    contentlength = -1;
    fdatatype = -1;
    if (peekTag(ec, epos, tag) && tag == dertag::contextConstructed(0)) {
        const Elem ew = need(ec, epos, dertag::contextConstructed(0), m::invalidEncoding, true);
        // A definite [0] holds one OCTET STRING (fdatatype 1). An indefinite [0] holds OCTET
        // STRING chunks up to the end-of-contents marker, concatenated into fdata (fdatatype 0,
        // contentlength 0).
        if (ew.length >= 0) {
            const Elem octets = need(ew.content, 0, dertag::OctetString, m::invalidEncoding);
            fdata.assign(octets.content.begin(), octets.content.end());
            fdatatype = 1;
            epos = ew.end();
        } else {
            std::size_t p = epos + ew.header;
            while (!atEndOfContents(ec, p)) {
                const Elem piece = need(ec, p, dertag::OctetString, m::invalidEncoding);
                fdata.insert(fdata.end(), piece.content.begin(), piece.content.end());
                p = piece.end();
            }
            fdatatype = 0;
            // Steps over the two end-of-contents bytes.
            epos = p + 2;
        }
        contentlength = fdatatype == 1 ? static_cast<int>(fdata.size()) : 0;
    }
    if (eci.length < 0) {
        if (!atEndOfContents(ec, epos)) fail(m::invalidEncoding);
        // Moves pos, relative to c, past the EncapsulatedContentInfo header, its contents and its
        // end-of-contents marker. Example: pos 20, header 2 and epos 30 give 54.
        pos = pos + eci.header + epos + 2;
    } else {
        if (epos != ec.size()) fail(m::invalidEncoding);
        pos = eci.end();
    }

    // Certificates.
    if (peekTag(c, pos, tag) && tag == dertag::contextConstructed(0)) {
        const Elem certs = need(c, pos, dertag::contextConstructed(0), m::invalidCertificateTag, true);
        const bool indef = certs.length < 0;
        const cbytes cc = indef ? c.subspan(pos + certs.header) : certs.content;
        std::size_t p = 0;
        while (true) {
            if (indef) {
                if (atEndOfContents(cc, p)) {
                    p += 2;
                    break;
                }
            } else {
                while (p < cc.size() && cc[p] == 0) ++p; // zero bytes between certificates
                if (p >= cc.size()) break;
            }
            const Elem cert = need(cc, p, dertag::Sequence, m::invalidCertificateTag);
            fbinarycert.emplace_back(cert.whole.begin(), cert.whole.end());
            // Each certificate is kept both as raw bytes and as a parsed certificate at the same
            // index.
            fcerts.push_back(std::make_unique<TX509Certificate>(cert.whole, 0));
            ++fcertsize;
            p = cert.end();
        }
        // In indefinite form p already counts the end-of-contents bytes.
        pos = indef ? pos + certs.header + p : certs.end();
    }

    // Revocation lists are skipped.
    if (peekTag(c, pos, tag) && tag == dertag::contextConstructed(1)) {
        // The CRL set is stepped over by its length, and its contents are not parsed.
        const Elem crls = need(c, pos, dertag::contextConstructed(1), m::invalidEncoding);
        pos = crls.end();
    }

    // Signer infos.
    const Elem signers = need(c, pos, dertag::Set, m::invalidSignerInfoTag);
    for (std::size_t p = 0; p < signers.content.size();) {
        const Elem one = need(signers.content, p, dertag::Sequence, m::invalidSignerInfoTag);
        // Each signer parses itself from its own offset in the SET.
        fsigners.push_back(std::make_unique<TsignerInfo>(signers.content, p));
        p = one.end();
    }
}

TsignedData::~TsignedData() = default;

// Replaces the content. contentlength follows it only in embedded mode (fdatatype 1).
void TsignedData::adddata(std::span<const uint8_t> data)
{
    fdata.assign(data.begin(), data.end());
    if (fdatatype == 1) contentlength = static_cast<int>(fdata.size());
}

// Stores the bytes without parsing them. The null entry keeps fcerts aligned by index with
// fbinarycert, and getCertificateAt parses these bytes on request. No duplicate check is made
// here.
void TsignedData::addBinaryCertificate(std::span<const uint8_t> bytes)
{
    fbinarycert.emplace_back(bytes.begin(), bytes.end());
    fcerts.push_back(nullptr);
    ++fcertsize;
}

void TsignedData::addCertificate(const TX509Certificate& C)
{
    bytes enc = C.getEncoded();
    // A certificate whose encoding exactly matches one already stored is not added again.
    if (std::find(fbinarycert.begin(), fbinarycert.end(), enc) != fbinarycert.end()) return;
    fbinarycert.push_back(std::move(enc));
    fcerts.push_back(std::make_unique<TX509Certificate>(C));
    ++fcertsize;
}

void TsignedData::addSigner(std::unique_ptr<TsignerInfo> signer)
{
    if (signer) fsigners.push_back(std::move(signer));
}

void TsignedData::setMdOid(const std::u16string& oid)
{
    // Appends without checking for duplicates, so encode writes the OID as many times as it was
    // added.
    fmdoids.push_back(oid);
}

// Switches to embedded content with a definite length of the current data size.
void TsignedData::setfixed()
{
    fdatatype = 1;
    contentlength = static_cast<int>(fdata.size());
}

int TsignedData::getdata(std::vector<uint8_t>& out) const
{
    out = fdata;
    return getDataLen();
}

std::unique_ptr<TX509Certificate> TsignedData::getCertificateAt(int ind) const
{
    if (ind < 0 || ind >= fcertsize) return nullptr;
    const auto i = static_cast<std::size_t>(ind);
    // Always returns a new copy; the stored certificate is never handed out.
    if (fcerts[i]) return std::make_unique<TX509Certificate>(*fcerts[i]);
    return std::make_unique<TX509Certificate>(fbinarycert[i], 0);
}

int TsignedData::getbinarycertlen(int ind) const
{
    if (ind < 0 || ind >= fcertsize) return 0;
    return static_cast<int>(fbinarycert[static_cast<std::size_t>(ind)].size());
}

int TsignedData::getbinarycert(std::vector<uint8_t>& out, int ind) const
{
    if (ind < 0 || ind >= fcertsize) return 0;
    out = fbinarycert[static_cast<std::size_t>(ind)];
    return static_cast<int>(out.size());
}

const TsignerInfo* TsignedData::getSignerAt(int ind) const
{
    if (ind < 0 || ind >= getSignerSize()) return nullptr;
    return fsigners[static_cast<std::size_t>(ind)].get();
}

std::u16string TsignedData::getMdOidAt(int ind) const
{
    if (ind < 0 || ind >= getMdOidSize()) return {};
    return fmdoids[static_cast<std::size_t>(ind)];
}

int TsignedData::encode(std::vector<uint8_t>& buffer, std::size_t position)
{
    const bool streamed = fdatatype == 0;
    // The version is always written as 1 (02 01 01), whatever version was decoded.
    bytes inner{dertag::Integer, 1, 1};

    bytes mds;
    for (const auto& oid : fmdoids) appendBytes(mds, digestAlgId(oid, cmsexception::invalidOid));
    appendElement(inner, dertag::Set, mds);

    const bytes eoid = oidElement(contentoid);
    if (fdatatype == 1) {
        bytes e = eoid;
        appendElement(e, dertag::contextConstructed(0), derElement(dertag::OctetString, fdata));
        appendElement(inner, dertag::Sequence, e);
    } else if (fdatatype == 0) {
        // Streamed content goes through a tplaindata encoder in a fixed order: encode, then
        // filternext with fdata, then filterdone. Each call appends to inner.
        tplaindata stream(contentoid, 0);
        stream.encode(inner, inner.size());
        stream.filternext(fdata, inner);
        stream.filterdone(inner);
    } else {
        // Detached content writes only the content type OID.
        appendElement(inner, dertag::Sequence, eoid);
    }

    // Certificates are written in stored order and are not sorted.
    if (fcertsize > 0) {
        bytes certs;
        for (const auto& c : fbinarycert) appendBytes(certs, c);
        appendElement(inner, dertag::contextConstructed(0), certs);
    }

    bytes signers;
    for (const auto& s : fsigners) s->encode(signers, signers.size());
    appendElement(inner, dertag::Set, signers);

    bytes out;
    const bytes typeoid = oidElement(pkcs12oid::signedData);
    if (streamed) {
        out.reserve(typeoid.size() + inner.size() + 12);
        // The streamed form opens the ContentInfo, its [0] and the SignedData SEQUENCE with
        // indefinite lengths (0x80). It closes them with three end-of-contents markers, six zero
        // bytes in all. The 12 reserved bytes are those 6 header bytes plus the 6 trailer bytes.
        for (uint8_t b : {dertag::Sequence, uint8_t{0x80}}) out.push_back(b);
        appendBytes(out, typeoid);
        for (uint8_t b : {dertag::contextConstructed(0), uint8_t{0x80}, dertag::Sequence, uint8_t{0x80}}) out.push_back(b);
        appendBytes(out, inner);
        out.insert(out.end(), 6, 0);
    } else {
        bytes info = typeoid;
        appendElement(info, dertag::contextConstructed(0), derElement(dertag::Sequence, inner));
        out = derElement(dertag::Sequence, info);
    }
    return place(buffer, position, out);
}
