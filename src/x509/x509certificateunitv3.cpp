/*
 * Decodes, re-encodes, signs and verifies X.509 certificates, and checks whether a certificate is
 * in strict DER. TX509tbsCertificate holds the decoded to-be-signed fields, and TX509Certificate
 * adds the tbsCertificate bytes exactly as read, the signature AlgorithmIdentifier and the
 * signatureValue element. Reading walks the elements with element3 headers and hands the
 * tbsCertificate to decodeTbs. verify and sign pick signing classes from kSignatureTable by the
 * signature identifier; sign encodes the tbsCertificate from the fields and replaces the stored
 * bytes only once a signature is made. isDerCertificate is separate: it re-parses the bytes under
 * stricter DER rules and uses none of the decoded state.
 */
#include "x509/x509certificateunitv3.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <type_traits>

#include "platform/bytecursor.h"
#include "platform/securewipe.h"
#include "pubkey/dsasignaturev3.h"
#include "pubkey/dstu4145v3.h"
#include "pubkey/ecdsabinv3.h"
#include "pubkey/gost34310v3.h"
#include "pubkey/pkalgorithmv3.h"
#include "pubkey/primeellipticav3.h"
#include "pubkey/rsasignaturev3.h"
#include "symmetric/Gosthashv3.h"
#include "platform/zebtime.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Element at pos in the short, 0x81 or 0x82 length form with its content inside data.
bool element3(std::span<const uint8_t> data, std::size_t pos, DerHeader& h)
{
    // readHeader must report Ok, which keeps the content inside data; a header of at most 4 octets
    // allows one tag octet plus the short, 0x81 or 0x82 length forms, so an 0x83 length is refused
    // here.
    if (readHeader(data, pos, h) != derresult::Ok) return false;
    return h.headerLength <= 4 && h.contentLength >= 0;
}

// Tag, length and content together; callers add it to pos to step to the next element.
std::size_t totalLength(const DerHeader& h)
{
    return static_cast<std::size_t>(h.headerLength) + static_cast<std::size_t>(h.contentLength);
}

// The header must have been checked by element3 first, otherwise the subspan can reach past data.
std::span<const uint8_t> contentOf(std::span<const uint8_t> data, std::size_t pos, const DerHeader& h)
{
    return data.subspan(pos + static_cast<std::size_t>(h.headerLength), static_cast<std::size_t>(h.contentLength));
}

// Grows buffer so that the bytes fit at offset but never shrinks it; length is always the size of
// bytes, not the buffer's size. A negative offset throws before anything is written.
void putAt(std::vector<uint8_t>& buffer, int offset, const Bytes& bytes, int& length)
{
    if (offset < 0) throw x509exception(x509exception::generalMessage);
    const auto at = static_cast<std::size_t>(offset);
    if (buffer.size() < at + bytes.size()) buffer.resize(at + bytes.size());
    std::copy(bytes.begin(), bytes.end(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
    length = static_cast<int>(bytes.size());
}

// AlgorithmIdentifier without parameters.
void appendAlgorithm(Bytes& out, const std::u16string& oid)
{
    // encodeOID reports 0 written when the dotted identifier cannot be encoded, and that becomes
    // an exception; the trailing bytes are trimmed so only the OID goes into the SEQUENCE, with no
    // parameters.
    Bytes encodedOid;
    int written = 0;
    encodeOID(oid, encodedOid, 0, written);
    if (written == 0) throw x509exception(x509exception::generalMessage);
    encodedOid.resize(static_cast<std::size_t>(written));
    appendElement(out, 0x30, encodedOid);
}

// Signature algorithms whose signature value is used as it stands (no OCTET STRING inside).
bool isRsaSignatureOid(const std::u16string& oid)
{
    // Used only by signatureBytes: for these identifiers the signature value is never unwrapped,
    // even when its first octet is 0x04.
    return oid == u"1.2.840.113549.1.1.1" || oid == u"1.2.840.113549.1.1.4" || oid == u"1.2.840.113549.1.1.5" ||
           oid == u"1.2.840.113549.1.1.11" || oid == u"1.2.840.113549.1.1.13";
}

// One display row: the identifier and its name in the two languages chosen by getAlgorithmName's
// lng 0 and 1.
struct AlgorithmName {
    const char16_t* oid;
    const char16_t* ukrainian;
    const char16_t* russian;
};

// Lookup order of the display names; the last row answers every other identifier.
const AlgorithmName kAlgorithmNames[] = {
    {u"1.2.804.2.1.1.1.1.3.1.1", u"ДСТУ 4145 (поліноміальний базис)+ ГОСТ 34.311",
     u"ДСТУ 4145 (полиномиальный базис)+ ГОСТ 34.311"},
    {u"1.2.804.2.1.1.1.1.3.1.2", u"ДСТУ 4145 (ОНБ)+ ГОСТ 34.311", u"ДСТУ 4145 (ОНБ)+ ГОСТ 34.311"},
    {u"1.2.804.2.1.1.1.1.3.1.3", u"ДСТУ 4145 (поліноміальний базис)+ Rhash256",
     u"ДСТУ 4145 (полиномиальный базис)+ Rhash256"},
    {u"1.2.804.2.1.1.1.1.3.1.9", u"ДСТУ 4145 (поліноміальний базис)+ SHA1", u"ДСТУ 4145 (полиномиальный базис)+ SHA1"},
    {u"1.2.804.2.1.1.1.1.3.1.10", u"ДСТУ 4145 (поліноміальний базис)+ SHA256",
     u"ДСТУ 4145 (полиномиальный базис)+ SHA256"},
    {u"1.2.804.2.1.1.1.1.3.1.11", u"ДСТУ 4145 (поліноміальний базис)+ SHA384",
     u"ДСТУ 4145 (полиномиальный базис)+ SHA384"},
    {u"1.2.804.2.1.1.1.1.3.1.12", u"ДСТУ 4145 (поліноміальний базис)+ SHA512",
     u"ДСТУ 4145 (полиномиальный базис)+ SHA512"},
    {u"1.2.804.2.1.1.1.1.3.1.15", u"ДСТУ 4145 (ОНБ)+ Rhash256", u"ДСТУ 4145 (ОНБ)+ Rhash256"},
    {u"1.2.804.2.1.1.1.1.3.1.16", u"ДСТУ 4145 (ОНБ)+ SHA1", u"ДСТУ 4145 (ОНБ)+ SHA1"},
    {u"1.2.804.2.1.1.1.1.3.1.17", u"ДСТУ 4145 (ОНБ)+ SHA256", u"ДСТУ 4145 (ОНБ)+ SHA256"},
    {u"1.2.804.2.1.1.1.1.3.1.18", u"ДСТУ 4145 (ОНБ)+ SHA384", u"ДСТУ 4145 (ОНБ)+ SHA384"},
    {u"1.2.804.2.1.1.1.1.3.1.19", u"ДСТУ 4145 (ОНБ)+ SHA512", u"ДСТУ 4145 (ОНБ)+ SHA512"},
    {u"1.2.804.2.1.1.1.1.3.2", u"ГОСТ 34.310 + ГОСТ 34.311", u"ГОСТ 34.310 + ГОСТ 34.311"},
    {u"1.2.804.2.1.1.1.1.3.7", u"Р 34.10 -2001 + ГОСТ 34.311", u"Р 34.10 -2001 + ГОСТ 34.311"},
    {u"1.2.840.113549.1.1.4", u"RSA + MD5", u"RSA + MD5"},
    {u"1.2.840.113549.1.1.5", u"RSA + SHA1", u"RSA + SHA1"},
    {u"1.2.840.113549.1.1.11", u"RSA + SHA256", u"RSA + SHA256"},
    {u"1.2.840.113549.1.1.13", u"RSA + SHA512", u"RSA + SHA512"},
    {u"1.2.840.10040.4.3", u"DSA + SHA1", u"DSA + SHA1"},
    {u"1.2.840.10045.4.2", u"ECDSA + recommended hash-function", u"ECDSA + recommended hash-function"},
    {u"1.2.840.10045.4.1", u"ECDSA + SHA1", u"ECDSA + SHA1"},
    {u"1.2.840.10045.4.3.2", u"ECDSA + SHA256", u"ECDSA + SHA256"},
    {u"1.2.840.10045.4.3.3", u"ECDSA + SHA384", u"ECDSA + SHA384"},
    {u"1.2.840.10045.4.3.4", u"ECDSA + SHA512", u"ECDSA + SHA512"},
};
// Kept outside kAlgorithmNames, so the lookup loop never matches its empty identifier;
// getAlgorithmName starts from it and keeps it when no row matches.
constexpr AlgorithmName kUnknownAlgorithm = {u"", u"невідомий алгоритм", u"неизвестный алгоритм"};

// Algorithms of other writers' certificates that this library does not verify: named for display.
struct ForeignAlgorithm {
    const char16_t* oid;
    const char16_t* name;
};
// Consulted only through foreignAlgorithmName, and from getAlgorithmName only when kAlgorithmNames
// has no row and lng is 0 or 1; these names are the same in both languages.
const ForeignAlgorithm kForeignAlgorithms[] = {
    {u"1.2.840.113549.1.1.10", u"RSA-PSS"},
    {u"1.2.840.113549.1.1.12", u"RSA + SHA384"},
    {u"1.2.840.113549.1.1.14", u"RSA + SHA224"},
    {u"1.2.840.10045.4.3.1", u"ECDSA + SHA224"},
    {u"1.3.101.112", u"Ed25519"},
    {u"1.3.101.113", u"Ed448"},
    {u"1.3.101.110", u"X25519"},
    {u"1.3.101.111", u"X448"},
    {u"2.16.840.1.101.3.4.3.17", u"ML-DSA-44"},
    {u"2.16.840.1.101.3.4.3.18", u"ML-DSA-65"},
    {u"2.16.840.1.101.3.4.3.19", u"ML-DSA-87"},
    {u"2.16.840.1.101.3.4.3.20", u"SLH-DSA-SHA2-128s"},
    {u"2.16.840.1.101.3.4.3.21", u"SLH-DSA-SHA2-128f"},
    {u"2.16.840.1.101.3.4.3.22", u"SLH-DSA-SHA2-192s"},
    {u"2.16.840.1.101.3.4.3.23", u"SLH-DSA-SHA2-192f"},
    {u"2.16.840.1.101.3.4.3.24", u"SLH-DSA-SHA2-256s"},
    {u"2.16.840.1.101.3.4.3.25", u"SLH-DSA-SHA2-256f"},
    {u"2.16.840.1.101.3.4.3.26", u"SLH-DSA-SHAKE-128s"},
    {u"2.16.840.1.101.3.4.3.27", u"SLH-DSA-SHAKE-128f"},
    {u"2.16.840.1.101.3.4.3.28", u"SLH-DSA-SHAKE-192s"},
    {u"2.16.840.1.101.3.4.3.29", u"SLH-DSA-SHAKE-192f"},
    {u"2.16.840.1.101.3.4.3.30", u"SLH-DSA-SHAKE-256s"},
    {u"2.16.840.1.101.3.4.3.31", u"SLH-DSA-SHAKE-256f"},
    {u"2.16.840.1.101.3.4.4.1", u"ML-KEM-512"},
    {u"2.16.840.1.101.3.4.4.2", u"ML-KEM-768"},
    {u"2.16.840.1.101.3.4.4.3", u"ML-KEM-1024"},
};

} // namespace

// =============================================================================================
// TX509tbsCertificate

TX509tbsCertificate::TX509tbsCertificate() : fSerialNumber(std::make_unique<TBigInt>()) {}

// The default constructor runs first so fSerialNumber exists for decodeTbs; decodeTbs gets exactly
// the element's bytes, and any header, tag or field failure becomes tbsDecodingMessage.
TX509tbsCertificate::TX509tbsCertificate(std::span<const uint8_t> data, std::size_t pos) : TX509tbsCertificate()
{
    DerHeader h;
    if (!element3(data, pos, h) || h.tag != 0x30 || !decodeTbs(data.subspan(pos, totalLength(h))))
        throw x509exception(x509exception::tbsDecodingMessage);
}

TX509tbsCertificate::TX509tbsCertificate(const TX509tbsCertificate& tbs) : TX509tbsCertificate()
{
    *this = tbs;
}

TX509tbsCertificate& TX509tbsCertificate::operator=(const TX509tbsCertificate& tbs)
{
    // Self-assignment returns early; the serial number and extensions are copied into new objects
    // rather than shared, and null extensions stay null.
    if (this == &tbs) return *this;
    fVersion = tbs.fVersion;
    fSerialNumber = std::make_unique<TBigInt>(*tbs.fSerialNumber);
    fSignatureOid = tbs.fSignatureOid;
    fIssuer = tbs.fIssuer;
    fissuerbinary = tbs.fissuerbinary;
    fValidityUTC = tbs.fValidityUTC;
    fSubject = tbs.fSubject;
    fSubjectPublicKeyInfo = tbs.fSubjectPublicKeyInfo;
    fExtensions = tbs.fExtensions ? std::make_unique<TX509Extensions>(*tbs.fExtensions) : nullptr;
    return *this;
}

TX509tbsCertificate::TX509tbsCertificate(const TBigInt& serialNumber, const std::u16string& signatureOid,
                                         const TDistinguishedName& issuer, const Tvalidity& validity,
                                         const TDistinguishedName& subject,
                                         std::span<const uint8_t> subjectPublicKeyInfo,
                                         const TX509Extensions* extensions, int version, TimeBase validityBase)
    : TX509tbsCertificate()
{
    // With TimeBase::Utc the validity is used as given; otherwise both times are converted from
    // local to UTC before they are checked and stored.
    const Tvalidity utc = validityBase == TimeBase::Utc
                              ? validity
                              : Tvalidity{zebtime::localToUtc(validity.notBefore), zebtime::localToUtc(validity.notAfter)};
    // Only versions 1 and 3 are built: version 1 must have no extensions and version 3 must have
    // them. Non-finite times are refused, and notBefore must be strictly earlier than notAfter at
    // millisecond precision, so equal times throw.
    if ((version != 1 && version != 3) || (version == 1 && extensions) || (version == 3 && !extensions) ||
        !std::isfinite(validity.notBefore) || !std::isfinite(validity.notAfter) ||
        !(zebtime::toUnixMillis(utc.notBefore) < zebtime::toUnixMillis(utc.notAfter)))
        throw x509exception(x509exception::generalMessage);
    fVersion = version;
    *fSerialNumber = serialNumber;
    fSignatureOid = signatureOid;
    fIssuer = issuer;
    // The issuer's binary form is made by encoding the name here, while decodeTbs keeps the bytes
    // as found.
    fissuerbinary = encodeDN(issuer);
    fValidityUTC = utc;
    fSubject = subject;
    fSubjectPublicKeyInfo.assign(subjectPublicKeyInfo.begin(), subjectPublicKeyInfo.end());
    if (extensions) fExtensions = std::make_unique<TX509Extensions>(*extensions);
}

TX509tbsCertificate::~TX509tbsCertificate() = default;

bool TX509tbsCertificate::decodeTbs(std::span<const uint8_t> tbs)
{
    DerHeader h;
    // tbs is cut to the element's own length, so end is both the slice size and the point where
    // the fields must stop.
    if (!element3(tbs, 0, h) || h.tag != 0x30) return false;
    const std::size_t end = totalLength(h);
    tbs = tbs.subspan(0, end);
    std::size_t p = static_cast<std::size_t>(h.headerLength);

    // version: [0] { INTEGER 0 or 2 }, absent for version 1
    if (p < end && tbs[p] == 0xA0) {
        // The version field is taken only in its fixed 5-octet form A0 03 02 01 v; any other
        // length or inner tag fails the decode.
        if (!bytesAvailable(tbs.size(), static_cast<long long>(p), 5)) return false;
        if (tbs[p + 1] != 0x03 || tbs[p + 2] != 0x02 || tbs[p + 3] != 0x01) return false;
        const uint8_t v = tbs[p + 4];
        if (v != 0 && v != 2) return false;
        // v = 0 gives version 1 and v = 2 gives version 3; v = 1 was refused above.
        fVersion = v + 1;
        p += 5;
    } else {
        fVersion = 1;
    }

    // serialNumber
    if (!element3(tbs, p, h) || decodeBigInteger(tbs, p, *fSerialNumber) != derresult::Ok) return false;
    // The serial's element3 check supplies h, so this step uses the INTEGER's full length.
    p += totalLength(h);

    // signature AlgorithmIdentifier: the identifier only
    if (!element3(tbs, p, h) || h.tag != 0x30) return false;
    // Only the OID at the start of the AlgorithmIdentifier content is kept; any parameters after
    // it are skipped along with the element.
    if (decodeOID(contentOf(tbs, p, h), 0, fSignatureOid) != derresult::Ok) return false;
    p += totalLength(h);

    // issuer, kept also as found
    if (!element3(tbs, p, h)) return false;
    // The bytes as found are stored only after decodeDN accepts them, so fissuerbinary is
    // unchanged when the issuer fails to read.
    const auto issuerBytes = tbs.subspan(p, totalLength(h));
    if (decodeDN(issuerBytes, fIssuer) != dnresult::Ok) return false;
    fissuerbinary.assign(issuerBytes.begin(), issuerBytes.end());
    p += totalLength(h);

    // validity: two times, each a UTCTime or (from the year 2050 on) a GeneralizedTime, kept in UTC
    if (!element3(tbs, p, h) || h.tag != 0x30) return false;
    {
        // Both children are checked to be time elements before decodeValidity reads the whole
        // SEQUENCE at p; the second child starts right after the first, e.g. a 15-octet UTCTime
        // puts it at offset 15.
        const auto v = contentOf(tbs, p, h);
        const auto isTime = [](int tag) { return tag == dertag::UtcTime || tag == dertag::GeneralizedTime; };
        DerHeader t1, t2;
        if (!element3(v, 0, t1) || !isTime(t1.tag)) return false;
        if (!element3(v, totalLength(t1), t2) || !isTime(t2.tag)) return false;
        // The times are stored in UTC; notBefore and notAfter convert them to local time when
        // read.
        if (decodeValidity(tbs, p, fValidityUTC, TimeBase::Utc) != derresult::Ok) return false;
    }
    p += totalLength(h);

    // subject
    if (!element3(tbs, p, h)) return false;
    if (decodeDN(tbs.subspan(p, totalLength(h)), fSubject) != dnresult::Ok) return false;
    p += totalLength(h);

    // subjectPublicKeyInfo, as found
    if (!element3(tbs, p, h)) return false;
    const auto spki = tbs.subspan(p, totalLength(h));
    fSubjectPublicKeyInfo.assign(spki.begin(), spki.end());
    p += totalLength(h);

    // issuerUniqueID [1] and subjectUniqueID [2] (implicit BIT STRINGs, read over), then [3] extensions
    for (const uint8_t tag : {uint8_t{0x81}, uint8_t{0x82}}) {
        // Each unique ID is optional and read over without being kept; its first content octet,
        // the unused-bit count of the BIT STRING, must be 0 to 7, and the 0x81 one must come
        // before the 0x82 one.
        if (p < end && tbs[p] == tag) {
            if (!element3(tbs, p, h) || h.contentLength < 1 || tbs[p + static_cast<std::size_t>(h.headerLength)] > 7)
                return false;
            p += totalLength(h);
        }
    }
    // Nothing after the key info or the unique IDs means no extensions; fExtensions is reset so a
    // reused object keeps none from before.
    if (p == end) {
        fExtensions.reset();
        return true;
    }
    // Anything other than a [3] element at this point fails; TX509Extensions is built from the [3]
    // content, i.e. the inner SEQUENCE of extensions.
    if (tbs[p] != 0xA3 || !element3(tbs, p, h)) return false;
    fExtensions = std::make_unique<TX509Extensions>(contentOf(tbs, p, h), 0);
    return true;
}

void TX509tbsCertificate::getEncoded(std::vector<uint8_t>& buffer, int offset, int& length) const
{
    putAt(buffer, offset, getEncodedTbs(), length);
}

std::vector<uint8_t> TX509tbsCertificate::getEncodedTbs() const
{
    // The [0] version field is always written, for version 1 too (as value 0), and it always uses
    // the 5-octet form that decodeTbs reads.
    Bytes content = {0xA0, 0x03, 0x02, 0x01, static_cast<uint8_t>(fVersion - 1)};
    int written = 0;
    const std::size_t serialAt = content.size();
    // encodeBigInteger writes at serialAt and reports its length in written; the vector is trimmed
    // to that length before the next field is appended.
    encodeBigInteger(*fSerialNumber, content, serialAt, written);
    content.resize(serialAt + static_cast<std::size_t>(written));
    appendAlgorithm(content, fSignatureOid);
    const Bytes issuerDer = encodeDN(fIssuer);
    content.insert(content.end(), issuerDer.begin(), issuerDer.end());
    const std::size_t at = content.size();
    // The validity is written from the stored UTC times; a zero length from encodeValidity throws
    // instead of writing an empty element.
    encodeValidity(fValidityUTC, content, at, written, TimeBase::Utc);
    if (written == 0) throw x509exception(x509exception::generalMessage);
    content.resize(at + static_cast<std::size_t>(written));
    const Bytes subjectDer = encodeDN(fSubject);
    content.insert(content.end(), subjectDer.begin(), subjectDer.end());
    content.insert(content.end(), fSubjectPublicKeyInfo.begin(), fSubjectPublicKeyInfo.end());
    if (fExtensions && fExtensions->size() > 0) {
        // An empty container would give an empty [3], which no reader accepts: it is left out.
        appendElement(content, 0xA3, fExtensions->getEncoded());
    }
    Bytes out;
    // The tbsCertificate SEQUENCE is built from the decoded fields, not copied from the stored
    // bytes, so a re-encoding may differ from the input.
    appendElement(out, 0x30, content);
    return out;
}

std::vector<uint8_t> TX509tbsCertificate::getEncoded() const
{
    // Writing at offset 0 into an empty vector makes it exactly length long; the resize only makes
    // that explicit.
    std::vector<uint8_t> out;
    int length = 0;
    getEncoded(out, 0, length);
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::u16string TX509tbsCertificate::serialHex() const { return bigIntToHex(*fSerialNumber); }

Tvalidity TX509tbsCertificate::validity() const { return Tvalidity{notBefore(), notAfter()}; }
// Stored times are UTC; the getters give local time, as do validity() and what checkValidity
// accepts.
double TX509tbsCertificate::notBefore() const { return zebtime::utcToLocal(fValidityUTC.notBefore); }
double TX509tbsCertificate::notAfter() const { return zebtime::utcToLocal(fValidityUTC.notAfter); }

// A certificate counts as a root when its subject and issuer names compare equal; no signature is
// checked here.
bool TX509tbsCertificate::rootCA() const { return equalDN(fSubject, fIssuer); }

bool TX509tbsCertificate::CA() const
{
    // A certificate with no extensions, or no basicConstraints, is never a CA.
    if (!fExtensions) return false;
    const auto bc = fExtensions->basicConstraints();
    return bc && bc->isCA();
}

bool TX509tbsCertificate::isValid() const { return checkValidityUTC(zebtime::nowUtc()); }

bool TX509tbsCertificate::checkValidity(double d) const
{
    return checkValidityUTC(zebtime::localToUtc(d));
}

// Both ends are inclusive and compared as whole milliseconds, so a time exactly equal to notAfter
// is still valid.
bool TX509tbsCertificate::checkValidityUTC(double d) const
{
    const int64_t at = zebtime::toUnixMillis(d);
    return zebtime::toUnixMillis(fValidityUTC.notBefore) <= at && at <= zebtime::toUnixMillis(fValidityUTC.notAfter);
}

std::u16string TX509tbsCertificate::getAlgorithmName(int lng) const
{
    // The first row whose identifier equals fSignatureOid is used; an identifier that matches no
    // row keeps the unknown-algorithm row.
    const AlgorithmName* row = &kUnknownAlgorithm;
    for (const auto& r : kAlgorithmNames)
        if (fSignatureOid == r.oid) {
            row = &r;
            break;
        }
    // A foreign name overrides the unknown-algorithm text only for lng 0 and 1; for other lng
    // values the result is empty anyway.
    if (row == &kUnknownAlgorithm && (lng == 0 || lng == 1)) {
        const std::u16string foreign = foreignAlgorithmName(fSignatureOid);
        if (!foreign.empty()) return foreign;
    }
    if (lng == 0) return row->ukrainian;
    if (lng == 1) return row->russian;
    // Only lng 0 and 1 have names; any other value gives an empty string.
    return {};
}

std::u16string foreignAlgorithmName(const std::u16string& oid)
{
    for (const auto& r : kForeignAlgorithms)
        if (oid == r.oid) return r.name;
    return {};
}

void TX509tbsCertificate::getPublicKeyInfo(std::vector<uint8_t>& buffer) const
{
    // buffer is grown to fit the stored key info but never shrunk; the key is copied from index 0,
    // so a longer buffer keeps its old trailing bytes.
    if (buffer.size() < fSubjectPublicKeyInfo.size()) buffer.resize(fSubjectPublicKeyInfo.size());
    std::copy(fSubjectPublicKeyInfo.begin(), fSubjectPublicKeyInfo.end(), buffer.begin());
}

void TX509tbsCertificate::getIssuerBinary(std::vector<uint8_t>& buffer, int offset) const
{
    int length = 0;
    // The issuer name as found when decoded, or as encoded by the field constructor, written at
    // offset through putAt.
    putAt(buffer, offset, fissuerbinary, length);
}

// =============================================================================================
// TX509Certificate

TX509Certificate::TX509Certificate(std::span<const uint8_t> data, std::size_t pos)
{
    // Tag mismatches of the signature algorithm or value raise generalMessage; any other reading
    // fault raises decodingMessage.
    const auto decodingError = [] { return x509exception(x509exception::decodingMessage); };
    const auto structureError = [] { return x509exception(x509exception::generalMessage); };

    DerHeader h;
    if (!bytesAvailable(data.size(), static_cast<long long>(pos), 1) || data[pos] != 0x30) throw decodingError();
    // The outer length is not compared with the elements; only its header is stepped over.
    const int outer = readHeader(data, pos, h);
    // ContentOverrun is accepted for the outer header, so an outer length running past data does
    // not stop reading; each inner element is bounded by its own element3 check.
    if ((outer != derresult::Ok && outer != derresult::ContentOverrun) || h.headerLength > 4 || h.contentLength < 0) throw decodingError();
    std::size_t p = pos + static_cast<std::size_t>(h.headerLength);

    // tbsCertificate, kept exactly as found
    if (!element3(data, p, h) || h.tag != 0x30) throw decodingError();
    const auto tbsBytes = data.subspan(p, totalLength(h));
    ftbs.assign(tbsBytes.begin(), tbsBytes.end());
    // The fields are decoded from the stored copy, so ftbs holds exactly the bytes the signature
    // covers.
    if (!decodeTbs(ftbs)) throw decodingError();
    p += totalLength(h);

    // signatureAlgorithm: the identifier only
    if (!bytesAvailable(data.size(), static_cast<long long>(p), 1) || data[p] != 0x30) throw structureError();
    if (!element3(data, p, h) || decodeOID(contentOf(data, p, h), 0, fsignaturealgorithm) != derresult::Ok)
        throw decodingError();
    const auto algorithmBytes = data.subspan(p, totalLength(h));
    // The whole AlgorithmIdentifier, parameters included, is kept so verify can compare it octet
    // for octet with the one inside the tbsCertificate.
    fsignaturealgorithmid.assign(algorithmBytes.begin(), algorithmBytes.end());
    p += totalLength(h);

    // signatureValue, kept exactly as found
    if (!bytesAvailable(data.size(), static_cast<long long>(p), 1) || data[p] != 0x03) throw structureError();
    if (!element3(data, p, h)) throw decodingError();
    const auto sig = data.subspan(p, totalLength(h));
    // The whole BIT STRING element is stored; signatureBytes removes its header and unused-bit
    // octet when the value is read.
    fsignaturevalue.assign(sig.begin(), sig.end());
}

TX509Certificate::TX509Certificate(const TX509Certificate& C) : TX509tbsCertificate(C)
{
    // The base copy constructor copies the decoded fields; the stored encodings are copied here.
    ftbs = C.ftbs;
    fsignaturevalue = C.fsignaturevalue;
    fsignaturealgorithm = C.fsignaturealgorithm;
    fsignaturealgorithmid = C.fsignaturealgorithmid;
}

TX509Certificate& TX509Certificate::operator=(const TX509Certificate& C)
{
    if (this == &C) return *this;
    // The base part is assigned first, then the stored bytes, so both always come from the same
    // source.
    TX509tbsCertificate::operator=(C);
    ftbs = C.ftbs;
    fsignaturevalue = C.fsignaturevalue;
    fsignaturealgorithm = C.fsignaturealgorithm;
    fsignaturealgorithmid = C.fsignaturealgorithmid;
    return *this;
}

TX509Certificate::TX509Certificate(const TBigInt& serialNumber, const std::u16string& signatureOid,
                                   const TDistinguishedName& issuer, const Tvalidity& validity,
                                   const TDistinguishedName& subject, std::span<const uint8_t> subjectPublicKeyInfo,
                                   const TX509Extensions* extensions, int version, TimeBase validityBase)
    : TX509tbsCertificate(serialNumber, signatureOid, issuer, validity, subject, subjectPublicKeyInfo, extensions,
                          version, validityBase)
{
}

TX509Certificate::~TX509Certificate() = default;

void TX509Certificate::getEncoded(std::vector<uint8_t>& buffer, int offset, int& length) const
{
    // An unsigned certificate has no signature algorithm and value to write.
    if (fsignaturealgorithm.empty() || fsignaturevalue.empty()) throw x509exception(x509exception::generalMessage);
    // The tbsCertificate is re-encoded from the fields rather than taken from ftbs, and the
    // algorithm is written from its OID with no parameters, not from fsignaturealgorithmid.
    Bytes content = getEncodedTbs();
    // Appended after the tbsCertificate SEQUENCE, followed by the stored signatureValue element,
    // inside one outer SEQUENCE.
    appendAlgorithm(content, fsignaturealgorithm);
    content.insert(content.end(), fsignaturevalue.begin(), fsignaturevalue.end());
    Bytes out;
    appendElement(out, 0x30, content);
    putAt(buffer, offset, out, length);
}

namespace {

// The signature bytes inside a stored signatureValue element (see getSignaturevalue).
std::span<const uint8_t> signatureBytes(const std::vector<uint8_t>& signatureValue, const std::u16string& algorithm)
{
    DerHeader h;
    // Skips the BIT STRING header and its unused-bit octet; e.g. 03 41 00 04 40 followed by 64
    // octets gives 66 content octets, beginning 04 40. An unreadable or empty element gives an
    // empty span.
    if (readHeader(signatureValue, 0, h) != derresult::Ok || h.contentLength < 1) return {};
    auto content = std::span<const uint8_t>(signatureValue)
                       .subspan(static_cast<std::size_t>(h.headerLength) + 1,
                                static_cast<std::size_t>(h.contentLength) - 1);
    // Only for algorithms outside the RSA list does a leading 0x04 count as an OCTET STRING
    // wrapper; in the example above the header 04 40 is removed and 64 signature octets remain.
    if (!isRsaSignatureOid(algorithm) && !content.empty() && content[0] == 0x04) {
        // DSTU 4145 form: an OCTET STRING; the signature is what follows its header.
        std::size_t header = 2;
        // The length form gives the header size: 2 for the short form, 3 after 0x81 and 4 after
        // 0x82; content too short for its header gives an empty span.
        if (content.size() >= 2 && content[1] == 0x81) header = 3;
        if (content.size() >= 2 && content[1] == 0x82) header = 4;
        if (content.size() < header) return {};
        content = content.subspan(header);
    }
    return content;
}

} // namespace

int TX509Certificate::signaturelength() const
{
    return static_cast<int>(signatureBytes(fsignaturevalue, fsignaturealgorithm).size());
}

void TX509Certificate::getSignaturevalue(std::vector<uint8_t>& buffer) const
{
    const auto sig = signatureBytes(fsignaturevalue, fsignaturealgorithm);
    if (buffer.size() < sig.size()) buffer.resize(sig.size());
    std::copy(sig.begin(), sig.end(), buffer.begin());
}

std::vector<uint8_t> TX509Certificate::getSignaturevalue() const
{
    const auto sig = signatureBytes(fsignaturevalue, fsignaturealgorithm);
    return {sig.begin(), sig.end()};
}

namespace {

// S-box of the GOST 34.311-95 test parameters, row by row.
constexpr uint8_t kTestSboxRows[8][16] = {
    {4, 10, 9, 2, 13, 8, 0, 14, 6, 11, 1, 12, 7, 15, 5, 3},
    {14, 11, 4, 12, 6, 13, 15, 10, 2, 3, 8, 1, 0, 7, 5, 9},
    {5, 8, 1, 13, 10, 3, 4, 2, 14, 15, 12, 7, 6, 0, 9, 11},
    {7, 13, 10, 1, 0, 8, 9, 15, 14, 4, 6, 12, 11, 2, 5, 3},
    {6, 12, 7, 1, 5, 15, 13, 8, 4, 10, 9, 14, 0, 3, 11, 2},
    {4, 11, 10, 0, 7, 2, 1, 13, 3, 6, 8, 5, 9, 12, 15, 14},
    {13, 11, 4, 1, 3, 15, 5, 9, 0, 10, 14, 7, 6, 8, 2, 12},
    {1, 15, 13, 0, 5, 7, 10, 4, 9, 2, 3, 14, 6, 11, 8, 12},
};

// Packed form: two entries per byte, the first in the high four bits, row 1 first.
std::array<uint8_t, 64> packedTestSbox()
{
    // Each row's 16 entries become 8 bytes, e.g. the first entries 4 and 10 give (4 << 4) | 10 =
    // 0x4A at out[0]; 8 rows make 64 bytes.
    std::array<uint8_t, 64> out{};
    for (int r = 0; r < 8; ++r)
        for (int i = 0; i < 8; ++i)
            out[static_cast<std::size_t>(r * 8 + i)] =
                static_cast<uint8_t>((kTestSboxRows[r][2 * i] << 4) | kTestSboxRows[r][2 * i + 1]);
    return out;
}

// dstu rows get the OCTET STRING wrapper when signing and the second, test S-box attempt when
// verifying; ecdsa rows carry a binary-curve and a prime-curve class.
enum class Family { none, dstu, other, ecdsa };

// One row per signature identifier that verify and sign accept; the prime members are null except
// in ecdsa rows.
struct SignatureRow {
    const char16_t* oid;
    Family family;
    // verifying object from the issuer's certificate (binary class for the ECDSA rows)
    std::unique_ptr<TPKsignature> (*fromCertificate)(const TX509Certificate&);
    // prime-curve class of the ECDSA rows
    std::unique_ptr<TPKsignature> (*primeFromCertificate)(const TX509Certificate&);
    // signing objects from an encrypted private key and its password
    std::unique_ptr<TPKsignature> (*fromKey)(const std::u16string&, std::span<const uint8_t>);
    std::unique_ptr<TPKsignature> (*primeFromKey)(const std::u16string&, std::span<const uint8_t>);
};

template <class T>
std::unique_ptr<TPKsignature> certObject(const TX509Certificate& C)
{
    return std::make_unique<T>(C);
}

template <class T>
std::unique_ptr<TPKsignature> keyObject(const std::u16string& password, std::span<const uint8_t> key)
{
    // Classes derived from Tdstu4145Signature take a third argument, given as 0; other classes are
    // built from the password and key alone.
    if constexpr (std::is_base_of_v<Tdstu4145Signature, T>)
        return std::make_unique<T>(password, key, 0);
    else
        return std::make_unique<T>(password, key);
}

template <class T>
constexpr SignatureRow row(const char16_t* oid, Family family)
{
    // Non-ECDSA rows leave both prime members null; only ecdsa rows reach them, in verify and
    // sign.
    return {oid, family, &certObject<T>, nullptr, &keyObject<T>, nullptr};
}

template <class B, class P>
constexpr SignatureRow ecdsaRow(const char16_t* oid)
{
    return {oid, Family::ecdsa, &certObject<B>, &certObject<P>, &keyObject<B>, &keyObject<P>};
}

// Identifiers missing here make verify and sign return -2, even when getAlgorithmName can name
// them.
const SignatureRow kSignatureTable[] = {
    row<Tdstu4145Signature>(u"1.2.804.2.1.1.1.1.3.1.1", Family::dstu),
    row<TDstu4145Signaturewithsha1>(u"1.2.804.2.1.1.1.1.3.1.9", Family::dstu),
    row<TDstu4145Signaturewithsha256>(u"1.2.804.2.1.1.1.1.3.1.10", Family::dstu),
    row<TDstu4145Signaturewithsha384>(u"1.2.804.2.1.1.1.1.3.1.11", Family::dstu),
    row<TDstu4145Signaturewithsha512>(u"1.2.804.2.1.1.1.1.3.1.12", Family::dstu),
    row<Tgost34310signature>(u"1.2.804.2.1.1.1.1.3.2", Family::other),
    row<TGost2001Signature>(u"1.2.804.2.1.1.1.1.3.7", Family::other),
    row<Tdsasignature>(u"1.2.840.10040.4.3", Family::other),
    row<TRSASignature>(u"1.2.840.113549.1.1.5", Family::other),
    row<Trsasignaturemd5>(u"1.2.840.113549.1.1.4", Family::other),
    row<Trsasignaturesha256>(u"1.2.840.113549.1.1.11", Family::other),
    row<Trsasignaturesha512>(u"1.2.840.113549.1.1.13", Family::other),
    ecdsaRow<TECDSAsignature, TECDSAPrimesignature>(u"1.2.840.10045.4.1"),
    ecdsaRow<TECDSAsignatureSha256, TECDSAPrimesignaturesha256>(u"1.2.840.10045.4.3.2"),
    ecdsaRow<TECDSAsignatureSha384, TECDSAPrimesignaturesha384>(u"1.2.840.10045.4.3.3"),
    ecdsaRow<TECDSAsignatureSha512, TECDSAPrimesignaturesha512>(u"1.2.840.10045.4.3.4"),
    ecdsaRow<TECDSAsignatureRecommended, TECDSAPrimesignaturerecommended>(u"1.2.840.10045.4.2"),
};

const SignatureRow* findSignatureRow(const std::u16string& oid)
{
    // Linear search returning the first row with an equal identifier; nullptr when none matches.
    for (const auto& r : kSignatureTable)
        if (oid == r.oid) return &r;
    return nullptr;
}

// The signature AlgorithmIdentifier element inside a tbsCertificate (after the optional [0]
// version and the serial number); empty when the structure does not read.
std::span<const uint8_t> tbsSignatureAlgorithm(std::span<const uint8_t> tbs)
{
    std::size_t pos = 0;
    DerHeader h;
    std::span<const uint8_t> body;
    std::span<const uint8_t> content;
    // derNextElement moves pos past each element it reads; the outer element must be a SEQUENCE,
    // whose content is then walked from the start.
    if (!derNextElement(tbs, pos, h, body) || h.tag != 0x30) return {};
    pos = 0;
    if (!derNextElement(body, pos, h, content)) return {};
    // The first child is the [0] version or, without it, the serial number; with a version one
    // more element, the serial, is read over.
    if (h.tag == 0xA0 && !derNextElement(body, pos, h, content)) return {};
    const std::size_t start = pos;
    if (!derNextElement(body, pos, h, content) || h.tag != 0x30) return {};
    // The full element from its tag to its last content octet, so the comparison in verify covers
    // any parameters too.
    return body.subspan(start, pos - start);
}

} // namespace

int TX509Certificate::verify(const TX509Certificate& C) const
{
    // Results: 0 for a valid signature, 1 for an algorithm mismatch or an invalid signature, -1
    // when no verifying object is made, -2 for an algorithm not in the table.
    const SignatureRow* r = findSignatureRow(fsignaturealgorithm);
    if (!r) return -2;
    // The algorithm named outside the tbsCertificate must be, octet for octet, the one signed inside
    // it: otherwise a relabelled certificate could be checked under another algorithm. Absent
    // parameters and NULL parameters are different encodings and therefore a mismatch.
    const std::span<const uint8_t> signedAlgorithm = tbsSignatureAlgorithm(ftbs);
    // An unreadable tbsCertificate gives an empty span and counts as a mismatch, so nothing is
    // verified.
    if (signedAlgorithm.empty() ||
        !std::equal(signedAlgorithm.begin(), signedAlgorithm.end(), fsignaturealgorithmid.begin(),
                    fsignaturealgorithmid.end()))
        return 1;
    const Bytes signature = getSignaturevalue();

    std::unique_ptr<TPKsignature> object;
    // For ECDSA the issuer certificate C decides the class: ecdsaCurveKind returning 0 selects the
    // prime-curve class, any other value the binary one.
    if (r->family == Family::ecdsa && ecdsaCurveKind(C) == 0)
        object = r->primeFromCertificate(C);
    else
        object = r->fromCertificate(C);
    if (!object) return -1;

    // The stored tbsCertificate bytes are the signed data, not a re-encoding of the fields.
    object->update(ftbs, ftbs.size());
    if (object->verify(signature) == TPKsignature::verifyValid) return 0;
    // A failed check is final except for dstu rows, which get one more attempt below.
    if (r->family != Family::dstu) return 1;

    // Second attempt: the tbsCertificate hashed under the test S-box, checked as a finished hash.
    const auto sbox = packedTestSbox();
    // The hash runs with the packed test S-box, and the 32-byte digest is passed to the null-hash
    // DSTU class, which takes it as the value to check.
    Tgosthash hash(sbox);
    hash.update(ftbs, ftbs.size());
    std::array<uint8_t, 32> digest{};
    hash.doFinal(digest);
    Tdstu4145SignaturewithNullmd nullmd(C);
    nullmd.update(std::span<const uint8_t>(digest), digest.size());
    // Only this second result counts for dstu rows, so the certificate is valid when either
    // attempt succeeds.
    return nullmd.verify(signature) == Tdstu4145Signature::verifyValid ? 0 : 1;
}

int TX509Certificate::sign(const std::u16string& password, std::span<const uint8_t> key)
{
    // The algorithm comes from the tbsCertificate's own signature field, so the outer identifier
    // always matches the signed one.
    const std::u16string algorithm = fSignatureOid;
    // The tbsCertificate is written whole however long it is.
    const Bytes tbs = getEncodedTbs();
    const SignatureRow* r = findSignatureRow(algorithm);
    if (!r) return -2;

    std::unique_ptr<TPKsignature> object;
    try {
        if (r->family == Family::ecdsa) {
            try {
                // The binary-curve class is tried first; only an ecdsabinexception moves on to the
                // prime-curve class, other exceptions go to the outer handler.
                object = r->fromKey(password, key);
            } catch (const ecdsabinexception&) {
                object = r->primeFromKey(password, key);
            }
        } else {
            object = r->fromKey(password, key);
        }
    } catch (const zebexception&) {
        // Any zebexception while building either signing object ends with -1 and leaves the
        // certificate unchanged.
        return -1; // no signing object for this key and password
    }
    if (!object) return -1;

    object->update(tbs, tbs.size());
    // The output buffer takes the object's stated length, with a negative length treated as 0.
    Bytes raw(static_cast<std::size_t>(std::max(object->outputDataLen(), 0)));
    const int bits = object->sign(raw);
    object.reset();
    // A result at or below signNothingWritten is a failure; the buffer is wiped before returning
    // and the stored state is kept.
    if (bits <= TPKsignature::signNothingWritten) {
        secureWipe(raw);
        return -2;
    }
    // sign returns a bit count, and bits / 8 bytes are kept, capped at the buffer size; e.g. 512
    // bits keep 64 bytes.
    Bytes value(raw.begin(), raw.begin() + std::min<std::ptrdiff_t>(bits / 8, static_cast<std::ptrdiff_t>(raw.size())));
    // DSTU signatures go inside an OCTET STRING, which signatureBytes removes again on reading.
    if (r->family == Family::dstu) {
        Bytes wrapped;
        appendElement(wrapped, 0x04, value);
        value = std::move(wrapped);
    }
    // The BIT STRING content starts with 0 unused bits followed by the value.
    Bytes bitString{0x00};
    bitString.insert(bitString.end(), value.begin(), value.end());
    Bytes signatureValue;
    appendElement(signatureValue, 0x03, bitString);

    // All four stored parts are replaced together only after a signature exists; the algorithm
    // identifier is rebuilt without parameters.
    ftbs = tbs;
    fsignaturealgorithm = algorithm;
    fsignaturealgorithmid.clear();
    appendAlgorithm(fsignaturealgorithmid, algorithm);
    fsignaturevalue = std::move(signatureValue);
    return 0;
}

// =============================================================================================
// Distinguished encoding

namespace {

// One element in DER form at pos: tag, minimal definite length, content inside data.
struct TDerElement {
    // tag is the single identifier octet, content the value inside the input, and total the header
    // plus content length, used to step to the next element.
    uint8_t tag = 0;
    std::span<const uint8_t> content;
    std::size_t total = 0;
};

bool derElementAt(std::span<const uint8_t> data, std::size_t pos, TDerElement& e)
{
    // At least a tag and one length octet must remain at pos.
    if (pos >= data.size() || data.size() - pos < 2) return false;
    e.tag = data[pos];
    // Only single-octet tags are read; the multi-octet tag form is refused.
    if ((e.tag & 0x1F) == 0x1F) return false;  // high tag numbers: not in a certificate
    const uint8_t first = data[pos + 1];
    std::size_t header = 2, length = first;
    if (first == 0x80) return false;  // indefinite length (BER)
    if (first > 0x80) {
        const std::size_t n = first & 0x7Fu;
        // At most 4 length octets, all of them inside data, and a leading zero octet is refused
        // because the length would not be minimal.
        if (n > 4 || data.size() - pos - 2 < n || data[pos + 2] == 0) return false;
        length = 0;
        for (std::size_t i = 0; i < n; ++i) length = (length << 8) | data[pos + 2 + i];
        // A long form must be needed: e.g. 81 7F is refused since 7F fits the short form, while 81
        // 80 gives 128.
        if (length < 0x80) return false;  // the short form was required
        header += n;
    }
    // The content must fit in what is left of data after the header.
    if (data.size() - pos - header < length) return false;
    e.content = data.subspan(pos + header, length);
    e.total = header + length;
    return true;
}

// True for empty content, as std::all_of is.
bool allOf(std::span<const uint8_t> c, bool (*ok)(uint8_t))
{
    return std::all_of(c.begin(), c.end(), ok);
}

bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The PrintableString set: letters, digits, space and ' ( ) + , - . / : = ?; for example '*' and
// '@' are refused.
bool isPrintable(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(c) || c == ' ' || c == '\'' || c == '(' ||
           c == ')' || c == '+' || c == ',' || c == '-' || c == '.' || c == '/' || c == ':' || c == '=' || c == '?';
}

// Accepts 1 to 4 byte sequences with continuation bytes 10xxxxxx; results below min (overlong
// forms), above 0x10FFFF or in the surrogate range are refused.
bool validUtf8(std::span<const uint8_t> c)
{
    for (std::size_t i = 0; i < c.size();) {
        const uint8_t b = c[i];
        std::size_t n = 0;
        uint32_t cp = 0, min = 0;
        if (b < 0x80) { ++i; continue; }
        if ((b & 0xE0) == 0xC0) { n = 1; cp = b & 0x1Fu; min = 0x80; }
        else if ((b & 0xF0) == 0xE0) { n = 2; cp = b & 0x0Fu; min = 0x800; }
        else if ((b & 0xF8) == 0xF0) { n = 3; cp = b & 0x07u; min = 0x10000; }
        else return false;
        // The lead byte needs n more bytes after it; the <= refuses a sequence cut at the end of
        // the content.
        if (c.size() - i <= n) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            if ((c[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c[i + k] & 0x3Fu);
        }
        // e.g. C0 80 decodes to 0, below min 0x80, so this overlong form of NUL fails.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

// Big-endian UTF-16: the length must be even, a high surrogate must be followed by a low one, and
// a lone low surrogate is refused.
bool validBmp(std::span<const uint8_t> c)
{
    if (c.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < c.size(); i += 2) {
        const unsigned u = (unsigned{c[i]} << 8) | c[i + 1];
        if (u >= 0xD800 && u <= 0xDBFF) {
            // The pair needs four octets from i; when fewer remain, the high surrogate is unpaired
            // and the string fails.
            if (i + 3 >= c.size()) return false;
            const unsigned low = (unsigned{c[i + 2]} << 8) | c[i + 3];
            if (low < 0xDC00 || low > 0xDFFF) return false;
            i += 2;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

// Big-endian 32-bit code points: the length must be a multiple of 4 and each value a code point
// outside the surrogate range.
bool validUniversal(std::span<const uint8_t> c)
{
    if (c.size() % 4 != 0) return false;
    for (std::size_t i = 0; i < c.size(); i += 4) {
        const uint32_t u = (uint32_t{c[i]} << 24) | (uint32_t{c[i + 1]} << 16) | (uint32_t{c[i + 2]} << 8) | c[i + 3];
        if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return false;
    }
    return true;
}

// The content of a primitive universal element holds what its type allows in DER.
bool derPrimitiveContent(uint8_t tag, std::span<const uint8_t> c)
{
    switch (tag) {
    // BOOLEAN in DER is one octet, 00 for FALSE and FF for TRUE.
    case 0x01: return c.size() == 1 && (c[0] == 0x00 || c[0] == 0xFF);
    case 0x02:
        // INTEGER must be minimal: e.g. 00 7F and FF 80 are refused, but 00 80 is kept because the
        // zero keeps the value positive.
        return !c.empty() && !(c.size() > 1 && ((c[0] == 0x00 && c[1] < 0x80) || (c[0] == 0xFF && c[1] >= 0x80)));
    case 0x03:
        // The first octet counts unused bits (0 to 7); an empty bit string may only say 0.
        if (c.empty() || c[0] > 7 || (c.size() == 1 && c[0] != 0)) return false;
        // Unused bits must be zero: e.g. unused count 3 with last octet F8 passes, as F8 & 07 = 0.
        return (c.back() & ((1u << c[0]) - 1)) == 0;
    case 0x05: return c.empty();
    case 0x06:
        // The last octet must end a subidentifier, i.e. have its top bit clear.
        if (c.empty() || (c.back() & 0x80) != 0) return false;
        for (std::size_t i = 0; i < c.size(); ++i)
            if (c[i] == 0x80 && (i == 0 || (c[i - 1] & 0x80) == 0)) return false;  // a padded arc
        return true;
    case 0x0C: return validUtf8(c);
    case 0x13: return allOf(c, isPrintable);
    case 0x16: return allOf(c, [](uint8_t b) { return b < 0x80; });
    // UTCTime in DER has 12 digits then Z; GeneralizedTime below has 14 digits then Z, so
    // fractions and zone offsets fail.
    case 0x17: return c.size() == 13 && allOf(c.first(12), isDigit) && c[12] == 'Z';
    case 0x18: return c.size() == 15 && allOf(c.first(14), isDigit) && c[14] == 'Z';
    case 0x1C: return validUniversal(c);
    case 0x1E: return validBmp(c);
    // Other universal types and all tagged primitive elements are not checked here.
    default: return true;
    }
}

// Every element of data, to its last octet, in DER (see isDerCertificate).
bool derElements(std::span<const uint8_t> data, int depth)
{
    // Nesting deeper than 32 levels is refused, which bounds the recursion.
    if (depth > 32) return false;
    for (std::size_t pos = 0; pos < data.size();) {
        TDerElement e;
        if (!derElementAt(data, pos, e)) return false;
        const bool constructed = (e.tag & 0x20) != 0;
        const bool universal = (e.tag & 0xC0) == 0;
        if (universal) {
            const uint8_t number = e.tag & 0x1F;
            const bool mustConstruct = number == 0x10 || number == 0x11;
            // Only SEQUENCE and SET are constructed among universal types; every other universal
            // type must be primitive.
            if (constructed != mustConstruct) return false;  // e.g. a constructed BIT STRING (BER)
            if (!constructed && !derPrimitiveContent(e.tag, e.content)) return false;
        }
        // Constructed elements of any class, including [0] and [3], are checked inside as well, so
        // every element down to the last octet is read.
        if (constructed && !derElements(e.content, depth + 1)) return false;
        pos += e.total;
    }
    return true;
}

// The elements of a SEQUENCE's content, in order.
std::vector<TDerElement> derChildren(std::span<const uint8_t> content)
{
    // Only the direct children are listed, without the checks of derElements.
    std::vector<TDerElement> out;
    for (std::size_t pos = 0; pos < content.size();) {
        TDerElement e;
        // Any unreadable child makes the whole list empty, which callers treat as a mismatch.
        if (!derElementAt(content, pos, e)) return {};
        out.push_back(e);
        pos += e.total;
    }
    return out;
}

} // namespace

bool isDerCertificate(std::span<const uint8_t> element)
{
    TDerElement cert;
    // The certificate must be a SEQUENCE that fills element exactly, with no trailing octets.
    if (!derElementAt(element, 0, cert) || cert.tag != 0x30 || cert.total != element.size()) return false;
    if (!derElements(element, 0)) return false;
    const auto parts = derChildren(cert.content);
    // Exactly tbsCertificate, signatureAlgorithm and signatureValue, in that order and with those
    // tags.
    if (parts.size() != 3 || parts[0].tag != 0x30 || parts[1].tag != 0x30 || parts[2].tag != 0x03) return false;
    const auto fields = derChildren(parts[0].content);
    // [0] version?, serialNumber, signature, issuer, validity, subject, subjectPublicKeyInfo,
    // [1] issuerUniqueID?, [2] subjectUniqueID?, [3] extensions?, in this order and nothing else
    std::size_t f = 0;
    // The optional version may only come first; its position fixes where the six required fields
    // start.
    if (f < fields.size() && fields[f].tag == 0xA0) ++f;
    for (const uint8_t tag : {uint8_t{0x02}, uint8_t{0x30}, uint8_t{0x30}, uint8_t{0x30}, uint8_t{0x30}, uint8_t{0x30}})
        if (f >= fields.size() || fields[f++].tag != tag) return false;
    for (const uint8_t tag : {uint8_t{0x81}, uint8_t{0x82}, uint8_t{0xA3}})
        if (f < fields.size() && fields[f].tag == tag) ++f;
    // Any element left after the optional tagged fields, or out of their order, fails the check.
    if (f != fields.size()) return false;
    // version DEFAULT v1: a written-out v1 is not DER
    static const uint8_t kV1[] = {0x02, 0x01, 0x00};
    // fields[0] content holds the inner INTEGER element; 02 01 00 is version 1 written out, which
    // DER omits as the default.
    if (fields[0].tag == 0xA0 && std::equal(fields[0].content.begin(), fields[0].content.end(), std::begin(kV1), std::end(kV1))) return false;
    // Extension critical DEFAULT FALSE
    if (fields.back().tag == 0xA3) {
        TDerElement list;
        if (!derElementAt(fields.back().content, 0, list)) return false;
        for (const TDerElement& extension : derChildren(list.content)) {
            const auto items = derChildren(extension.content);
            // Three items mean a critical flag is present, and a FALSE flag is the default that
            // DER omits; derElements has already checked that this BOOLEAN has exactly one octet.
            if (items.size() == 3 && items[1].tag == 0x01 && items[1].content[0] == 0x00) return false;
        }
    }
    return true;
}
