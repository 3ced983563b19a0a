#include "pubkey/rsasignaturev3.h"

#include <algorithm>

#include "asn1/dercodecunitv3.h"
#include "platform/securewipe.h"
#include "symmetric/md5mdunitv3.h"
#include "symmetric/sha1mdunitv3.h"
#include "symmetric/sha256mdunitv3.h"
#include "symmetric/sha512mdunitv3.h"
#include "x509/x509certificateunitv3.h"

namespace {

constexpr char16_t OID_RSA_SHA1[] = u"1.2.840.113549.1.1.5";
constexpr char16_t OID_SHA1[] = u"1.3.14.3.2.26";

constexpr TPKsignatureFamily kFamily = Rsaexception::family(KEY_FAMILY_RSA);

// Fewest FF octets a PKCS#1 v1.5 signature block carries.
constexpr std::size_t MIN_PADDING = 8;

// Reads the INTEGER at pos inside `data` and moves pos past it.
bool readInteger(std::span<const uint8_t> data, std::size_t& pos, TBigInt& value)
{
    DerHeader h;
    if (readHeader(data, pos, h) != derresult::Ok || h.tag != dertag::Integer || h.contentLength <= 0) return false;
    value.setZero();
    if (decodeBigInteger(data, pos, value) != derresult::Ok) return false;
    pos += static_cast<std::size_t>(h.headerLength) + static_cast<std::size_t>(h.contentLength);
    return true;
}

// The content of the SEQUENCE at the start of data (any length form); false when it is none or
// runs past the data.
bool sequenceContent(std::span<const uint8_t> data, std::span<const uint8_t>& content)
{
    DerHeader h;
    return readElement(data, 0, h, content) == derresult::Ok && h.tag == dertag::Sequence;
}

// Element at pos in DER: definite length in its shortest form, inside `data`.
bool readDerElement(std::span<const uint8_t> data, std::size_t pos, uint8_t tag, DerHeader& h,
                    std::span<const uint8_t>& content)
{
    if (readElement(data, pos, h, content) != derresult::Ok || h.tag != tag) return false;
    return h.headerLength == derHeaderSize(static_cast<std::size_t>(h.contentLength));
}

} // namespace

// ---------------------------------------------------------------------------------------------

TRSASignature::TRSASignature(std::u16string_view password, std::span<const uint8_t> data)
{
    loadSigningKey(kFamily, password, data, [&](std::span<const uint8_t>, std::span<const uint8_t> key) {
        // RSAPrivateKey SEQUENCE { version 0, n, e, d, p, q, ... }
        std::span<const uint8_t> content;
        std::size_t pos = 3;
        const bool read = sequenceContent(key, content) && content.size() >= 3 && content[0] == 0x02 &&
                          content[1] == 0x01 && content[2] == 0x00 && readInteger(content, pos, m) &&
                          readInteger(content, pos, e) && readInteger(content, pos, d) && readInteger(content, pos, p) &&
                          readInteger(content, pos, q);
        return read && !m.isZero() && m.isOdd() && !e.isZero() && !d.isZero();
    });
    setVariant(OID_RSA_SHA1, OID_SHA1, std::make_unique<Tsha1md>());
    fOutputDataLen = m.bitLength();
    fbtLen = m.bitLength();
}

TRSASignature::TRSASignature(std::span<const uint8_t> publicKeyInfo)
{
    // Only an RSA key verifies here, whatever its bytes would read as.
    loadPublicKey(kFamily, publicKeyInfo, [&](std::span<const uint8_t>, std::span<const uint8_t> key) {
        std::span<const uint8_t> content;
        std::size_t pos = 0;
        if (!sequenceContent(key, content) || !readInteger(content, pos, m) || !readInteger(content, pos, e))
            return false;
        // A modulus of zero or an even modulus cannot be an RSA key; e = 0 would accept anything.
        return !m.isZero() && m.isOdd() && !e.isZero();
    });
    setVariant(OID_RSA_SHA1, OID_SHA1, std::make_unique<Tsha1md>());
    fOutputDataLen = 0;
    fbtLen = m.bitLength();
}

TRSASignature::TRSASignature(const TX509Certificate& C) : TRSASignature(certificateKeyInfo(kFamily, C)) {}

void TRSASignature::setVariant(const char16_t* algorithmOid, const char16_t* digestOid, std::unique_ptr<Thash> hash)
{
    falgorithmOID = algorithmOid;
    hashoid = digestOid;
    fdigestoid = digestOid;
    md = std::move(hash);
}

std::unique_ptr<TBigInt> TRSASignature::getModule() const { return std::make_unique<TBigInt>(m); }

std::unique_ptr<TBigInt> TRSASignature::getEncryptionExp() const { return std::make_unique<TBigInt>(e); }

int TRSASignature::sign(std::vector<uint8_t>& signature)
{
    if (fOutputDataLen == 0 || d.isZero()) return signNothingWritten;
    TSecureBytes digest(md->doFinal());

    // DigestInfo: SEQUENCE { SEQUENCE { OID, NULL }, OCTET STRING digest }, one-octet lengths.
    std::vector<uint8_t> oid;
    int oidLength = 0;
    encodeOID(hashoid, oid, 0, oidLength);
    const std::size_t h = digest.size();
    if (oidLength <= 0 || oidLength + h + 6 > 127) return signNothingWritten;
    std::vector<uint8_t> t;
    t.push_back(0x30);
    t.push_back(static_cast<uint8_t>(oidLength + h + 6));
    t.push_back(0x30);
    t.push_back(static_cast<uint8_t>(oidLength + 2));
    t.insert(t.end(), oid.begin(), oid.begin() + oidLength);
    t.push_back(0x05);
    t.push_back(0x00);
    t.push_back(0x04);
    t.push_back(static_cast<uint8_t>(h));
    t.insert(t.end(), digest.bytes().begin(), digest.bytes().end());

    const std::size_t k = static_cast<std::size_t>(m.byteLength());
    // The key must leave room for 01, eight FF and 00 in front of T.
    if (k < t.size() + 3 + MIN_PADDING) return signNothingWritten;
    TSecureBytes block(k - 1);
    block.bytes()[0] = 0x01;
    std::fill(block.bytes().begin() + 1, block.bytes().begin() + static_cast<long>(k - 2 - t.size()), 0xFF);
    block.bytes()[k - 2 - t.size()] = 0x00;
    std::copy(t.begin(), t.end(), block.bytes().begin() + static_cast<long>(k - 1 - t.size()));

    const TBigInt x = TBigInt::fromBigEndian(block.bytes());
    const TBigInt s = x.modExpSecret(d, m);
    // Always k octets: verifiers that follow PKCS#1 refuse a shorter signature.
    signature = s.toBigEndian(k);
    return static_cast<int>(signature.size()) * 8;
}

int TRSASignature::verify(std::span<const uint8_t> signature) { return verifyBlock(signature, false); }

int TRSASignature::verifyBlock(std::span<const uint8_t> signature, bool fileVariant)
{
    const std::size_t k = static_cast<std::size_t>(m.byteLength());
    // The signature is an integer of at most k octets below n.
    if (signature.empty() || signature.size() > k) {
        if (md) md->doFinal();
        return verifyMalformed;
    }
    const TBigInt x = TBigInt::fromBigEndian(signature);
    const std::vector<uint8_t> digest = md->doFinal();
    if (x.compare(m) >= 0) return verifyMalformed;

    const int malformed = fileVariant ? verifyMalformed : verifyBadBlock;
    // A modulus too short for 01, the FF run, 00 and a DigestInfo holds no valid block.
    if (k < 3 + MIN_PADDING + 2) return malformed;
    const TBigInt y = x.modExp(e, m);
    // The block without its leading 00: exactly k-1 octets starting with 01.
    if (y.byteLength() != static_cast<int>(k) - 1) return malformed;
    const std::vector<uint8_t> b = y.toBigEndian(k - 1);
    std::size_t pos = 0;
    if (b[pos++] != 0x01) return malformed;
    while (pos < b.size() && b[pos] == 0xFF) ++pos;
    if (pos - 1 < MIN_PADDING || pos >= b.size() || b[pos] != 0x00) return malformed;
    ++pos;

    // DigestInfo ::= SEQUENCE { AlgorithmIdentifier { OID, NULL or nothing }, OCTET STRING }
    // in DER, ending at the end of the block.
    const std::span<const uint8_t> rest = std::span<const uint8_t>(b).subspan(pos);
    DerHeader h;
    std::span<const uint8_t> info;
    if (!readDerElement(rest, 0, dertag::Sequence, h, info) ||
        static_cast<std::size_t>(h.headerLength + h.contentLength) != rest.size())
        return malformed;
    std::span<const uint8_t> algorithm;
    if (!readDerElement(info, 0, dertag::Sequence, h, algorithm)) return malformed;
    const std::size_t digestPos = static_cast<std::size_t>(h.headerLength + h.contentLength);
    std::span<const uint8_t> oidContent;
    if (!readDerElement(algorithm, 0, dertag::ObjectIdentifier, h, oidContent)) return malformed;
    const std::size_t oidEnd = static_cast<std::size_t>(h.headerLength + h.contentLength);
    std::u16string oid;
    if (decodeOID(algorithm, 0, oid) != derresult::Ok) return malformed;
    if (oidEnd != algorithm.size() &&
        !(algorithm.size() - oidEnd == 2 && algorithm[oidEnd] == 0x05 && algorithm[oidEnd + 1] == 0x00))
        return malformed;
    std::span<const uint8_t> d2;
    if (!readDerElement(info, digestPos, dertag::OctetString, h, d2) ||
        digestPos + static_cast<std::size_t>(h.headerLength + h.contentLength) != info.size())
        return malformed;

    hashoid = oid;
    // The digest algorithm must be the class's, in its one DER encoding.
    std::vector<uint8_t> expectedOid;
    int expectedLength = 0;
    encodeOID(fdigestoid, expectedOid, 0, expectedLength);
    const std::span<const uint8_t> oidElement = algorithm.first(oidEnd);
    if (expectedLength <= 0 || oidElement.size() != static_cast<std::size_t>(expectedLength) ||
        !std::equal(oidElement.begin(), oidElement.end(), expectedOid.begin()))
        return verifyInvalid;
    if (d2.size() != digest.size()) return verifyInvalid;
    return std::equal(d2.begin(), d2.end(), digest.begin()) ? verifyValid : verifyInvalid;
}

int TRSASignature::verify(std::span<const uint8_t> signature, const std::u16string& fileName)
{
    const int rc = updateFromFile(fileName);
    if (rc != 0) return rc;
    return verifyBlock(signature, true);
}
