/*
 * Shared base of the public-key algorithms. It feeds data into the hash from a buffer or from a
 * memory-mapped file, and loads signing and public keys through a TPKsignatureFamily descriptor.
 * It also reads and builds SubjectPublicKeyInfo and PrivateKeyInfo DER, maps algorithm and curve
 * OIDs to family codes and curve indices, and draws random scalars and nonces. A signing key takes
 * this path: loadSigningKey, then readSigningKey, then decryptSigningKey (PBES2
 * EncryptedPrivateKeyInfo or a GOST CFB decryption keyed from the password), then
 * parsePrivateKeyInfo, then the caller's loader. Every load failure ends in fail(), which does not
 * return.
 */
#include "pubkey/pkalgorithmv3.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "asn1/dercodecunitv3.h"
#include "pubkey/pbes2v3.h"
#include "symmetric/gost28147v3.h"
#include "platform/securewipe.h"
#include "platform/tbigint.h"
#include "platform/zebtext.h"
#include "symmetric/GOSTPRNGv3.h"
#include "symmetric/HASHALGv3.h"
#include "x509/x509certificateunitv3.h"

// ---------------------------------------------------------------------------------------------
// TPKalgorithm / TPKsignature
// ---------------------------------------------------------------------------------------------

TPKalgorithm::TPKalgorithm() = default;

TPKalgorithm::~TPKalgorithm()
{
    // The S-box bytes are zeroed before the vector releases its memory.
    secureWipe(sbox);
}

void TPKalgorithm::update(std::span<const uint8_t> data, std::size_t offset, std::size_t length)
{
    // Written as two comparisons so that offset + length is never formed and cannot wrap. Example:
    // size 10, offset 8, length 3: 8 <= 10, but 3 > 10 - 8 = 2, so it throws.
    if (offset > data.size() || length > data.size() - offset)
        throw std::out_of_range("update: range outside the data");
    update(data.data() + offset, length);
}

void TPKalgorithm::update(std::span<const uint8_t> data, std::size_t length)
{
    update(data, 0, length);
}

void TPKalgorithm::update(const void* px, std::size_t len)
{
    // setVariant must come first. Even an empty update throws without a hash, because this check
    // precedes the length test.
    if (!md) throw std::logic_error("update: no hash object");
    if (len == 0) return;
    md->update(px, len);
}

std::u16string TPKalgorithm::algorithmname() const
{
    return algorithmDisplayName(falgorithmOID);
}

int TPKalgorithm::getKeyID(std::vector<uint8_t>& pid) const
{
    pid = pkid;
    return static_cast<int>(pid.size());
}

int TPKalgorithm::getSbox(std::vector<uint8_t>& sb) const
{
    sb = sbox;
    return static_cast<int>(sb.size());
}

// Taking the new hash destroys the previous one, so any data already fed to it is lost. Call this
// before update.
void TPKalgorithm::setVariant(const char16_t* algorithmOid, std::unique_ptr<Thash> hash)
{
    falgorithmOID = algorithmOid;
    md = std::move(hash);
}

// The file's bytes are appended to whatever was already hashed. A nonzero file result is returned
// without signing.
int TPKsignature::sign(std::vector<uint8_t>& signature, const std::u16string& fileName)
{
    const int rc = updateFromFile(fileName);
    if (rc != 0) return rc;
    return sign(signature);
}

int TPKsignature::verify(std::span<const uint8_t> signature, const std::u16string& fileName)
{
    const int rc = updateFromFile(fileName);
    if (rc != 0) return rc;
    return verify(signature);
}

// Maps the file read-only and private instead of reading it. Empty and non-regular files are
// refused before mmap, which cannot map zero bytes.
int TPKsignature::updateFromFile(const std::u16string& fileName)
{
    const std::string path = zebtext::toUtf8(fileName);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return SIGNATURE_FILE_NOT_OPENED;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        ::close(fd);
        return SIGNATURE_FILE_NOT_MAPPED;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    void* view = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED) return SIGNATURE_FILE_NO_VIEW;
    // If the hash throws, the view is unmapped and the exception is rethrown, so the mapping never
    // leaks.
    try {
        update(view, size);
    } catch (...) {
        ::munmap(view, size);
        throw;
    }
    ::munmap(view, size);
    return 0;
}

// The family's raise may throw its own exception type. If it returns, zebexception is thrown
// instead. Callers rely on fail never returning, because they go on to use the key right after it.
void TPKsignature::fail(const TPKsignatureFamily& family, const char* message)
{
    family.raise(message);
    throw zebexception(message);  // a family whose raise returns
}

void TPKsignature::loadSigningKey(const TPKsignatureFamily& family, std::u16string_view password,
                                  std::span<const uint8_t> data, const TKeyLoader& load)
{
    std::vector<uint8_t> algorithmIdentifier;
    TSecureBytes key;
    // maxPrivateKeyInfo only bounds a key that came through the PBES2 path, as decryptSigningKey
    // checks it there alone.
    if (!readSigningKey(password, data, algorithmIdentifier, key, family.maxPrivateKeyInfo) ||
        (family.keyFamily != KEY_FAMILY_ANY && algorithmIdentifierFamily(algorithmIdentifier) != family.keyFamily))
        fail(family, family.signingMessage);
    bool loaded = false;
    try {
        loaded = load(algorithmIdentifier, key.bytes());
    } catch (const bigintexception&) {
        loaded = false;
    }
    if (!loaded) fail(family, family.signingMessage);
}

void TPKsignature::loadPublicKey(const TPKsignatureFamily& family, std::span<const uint8_t> publicKeyInfo,
                                 const TKeyLoader& load)
{
    std::vector<uint8_t> algorithmIdentifier;
    std::vector<uint8_t> key;
    const int keyFamily = parsePublicKeyInfo(publicKeyInfo, algorithmIdentifier, key);
    // KEY_FAMILY_ANY: any structure that reads (an unknown algorithm fills both parts)
    const bool taken = family.keyFamily == KEY_FAMILY_ANY ? !algorithmIdentifier.empty() : keyFamily == family.keyFamily;
    if (!taken) fail(family, family.verifyingMessage);
    bool loaded = false;
    try {
        loaded = load(algorithmIdentifier, key);
    } catch (const bigintexception&) {
        loaded = false;
    }
    if (!loaded) fail(family, family.verifyingMessage);
}

// Returns the certificate's SubjectPublicKeyInfo, or raises the family's verifying message when
// the certificate cannot supply one.
std::vector<uint8_t> TPKsignature::certificateKeyInfo(const TPKsignatureFamily& family, const TX509Certificate& C)
{
    std::vector<uint8_t> info;
    if (!certificatePublicKeyInfo(C, info)) fail(family, family.verifyingMessage);
    return info;
}

// ---------------------------------------------------------------------------------------------
// Names and families
// ---------------------------------------------------------------------------------------------

std::u16string algorithmDisplayName(const std::u16string& oid)
{
    struct Row {
        const char16_t* oid;
        const char16_t* name;
    };
    static constexpr Row rows[] = {
        {u"1.2.804.2.1.1.1.1.3.1.1", u"DSTU 4145-2002 + GOST 34.311-95"},
        {u"1.2.804.2.1.1.1.1.3.3.11", u"DSTU 4145-2002 encryption+GOST 34.311-95"},
        {u"1.2.804.2.1.1.1.1.3.4.1", u"DSTU 4145-2002 KEA+GOST 34.311-95"},
        {u"1.2.804.2.1.1.1.1.3.2", u"GOST 34.310-95 +GOST 34.311-95"},
        {u"1.2.804.2.1.1.1.1.3.7", u"R 34.10-2001 +GOST 34.311-95"},
    };
    // Exact match against five signature OIDs; anything else gets the fixed unknown name.
    for (const Row& r : rows)
        if (oid == r.oid) return r.name;
    return u"UNKNOWN ALGORITHM";
}

// Maps an algorithm OID to the family code that is compared with TPKsignatureFamily::keyFamily. An
// unlisted OID gives -1.
int publicKeyFamily(const std::u16string& oid)
{
    struct Row {
        const char16_t* oid;
        int family;
    };
    static constexpr Row rows[] = {
        {u"1.2.804.2.1.1.1.1.3.1.1", 0},      {u"1.2.804.2.1.1.1.1.3.1.5", 0},
        {u"1.2.804.2.1.1.1.1.3.1.3", 0},      {u"1.2.804.2.1.1.1.1.3.1.4", 0},
        {u"1.2.804.2.1.1.1.1.3.1.9", 0},      {u"1.2.804.2.1.1.1.1.3.3.11", 0},
        {u"1.2.804.2.1.1.1.1.3.1.10", 0},     {u"1.2.804.2.1.1.1.1.3.1.12", 0},
        {u"1.2.804.2.1.1.1.1.3.4.1", 0},      {u"1.2.804.2.1.1.1.1.3.1.1.1.1", 0},
        {u"1.2.804.2.1.1.1.1.3.2", 1},        {u"1.2.804.2.1.1.1.1.3.7", 2},
        {u"1.2.840.10040.4.3", 3},            {u"1.2.840.10040.4.1", 3},
        {u"1.2.840.113549.1.1.5", 4},         {u"1.2.840.113549.1.1.4", 4},
        {u"1.2.840.113549.1.1.2", 4},         {u"1.2.840.113549.1.1.1", 4},
        {u"1.2.840.113549.1.1.11", 4},        {u"1.2.804.2.1.1.1.1.3.1.2", 16},
        {u"1.2.804.2.1.1.1.1.3.1.15", 16},    {u"1.2.804.2.1.1.1.1.3.1.16", 16},
        {u"1.2.804.2.1.1.1.1.3.1.17", 16},    {u"1.2.804.2.1.1.1.1.3.1.19", 16},
        {u"1.2.804.2.1.1.1.1.3.1.2.1.1", 16}, {u"1.2.840.10045.2.1", 5},
        {u"1.2.804.2.1.1.1.1.3.3.1.1", 7},    {u"1.2.804.2.1.1.1.1.3.3.1", 8},
    };
    for (const Row& r : rows)
        if (oid == r.oid) return r.family;
    return -1;
}

int algorithmIdentifierFamily(std::span<const uint8_t> algorithmIdentifier)
{
    DerHeader h;
    std::span<const uint8_t> body;
    std::u16string oid;
    // The OID is taken from the start of the SEQUENCE content. A malformed identifier gives -1,
    // the same as an unknown one.
    if (readElement(algorithmIdentifier, 0, h, body) != derresult::Ok || h.tag != dertag::Sequence ||
        decodeOID(body, 0, oid) != derresult::Ok)
        return -1;
    return publicKeyFamily(oid);
}

// ---------------------------------------------------------------------------------------------
// SubjectPublicKeyInfo / PrivateKeyInfo
// ---------------------------------------------------------------------------------------------

namespace {

// Element at pos inside `area`: header and content, definite length, wholly inside `area`.
bool elementAt(std::span<const uint8_t> area, std::size_t pos, DerHeader& h, std::span<const uint8_t>& content)
{
    return readElement(area, pos, h, content) == derresult::Ok;
}

// Content of the outer SEQUENCE at the start of data.
bool outerSequence(std::span<const uint8_t> data, std::span<const uint8_t>& content)
{
    DerHeader h;
    return elementAt(data, 0, h, content) && h.tag == dertag::Sequence;
}

} // namespace

int parsePublicKeyInfo(std::span<const uint8_t> data, std::vector<uint8_t>& algorithmIdentifier,
                       std::vector<uint8_t>& publicKey)
{
    algorithmIdentifier.clear();
    publicKey.clear();
    std::span<const uint8_t> body;
    if (!outerSequence(data, body)) return -1;

    DerHeader algH;
    std::span<const uint8_t> algContent;
    if (!elementAt(body, 0, algH, algContent) || algH.tag != dertag::Sequence) return -1;
    // algLen covers header and content, so it is both the length of the copied identifier and the
    // offset of the BIT STRING after it.
    const std::size_t algLen = static_cast<std::size_t>(algH.headerLength) + algContent.size();
    const auto algElement = body.subspan(0, algLen);

    std::u16string oid;
    // Decoding at headerLength reads the first element of the identifier's content, its algorithm
    // OID.
    if (decodeOID(algElement, static_cast<std::size_t>(algH.headerLength), oid) != derresult::Ok) return -1;
    const int family = publicKeyFamily(oid);

    DerHeader keyH;
    std::span<const uint8_t> keyContent;
    // The first content octet of a BIT STRING counts unused bits and is skipped below, so an empty
    // content is rejected before that skip.
    if (!elementAt(body, algLen, keyH, keyContent) || keyH.tag != dertag::BitString || keyContent.empty())
        return -1;

    algorithmIdentifier.assign(algElement.begin(), algElement.end());
    publicKey.assign(keyContent.begin() + 1, keyContent.end());
    // An unknown algorithm still returns -1 with both outputs filled. loadPublicKey depends on
    // this for KEY_FAMILY_ANY.
    return family;
}

int parsePrivateKeyInfo(std::span<const uint8_t> data, std::vector<uint8_t>& algorithmIdentifier,
                        std::vector<uint8_t>& privateKey)
{
    algorithmIdentifier.clear();
    // clear() does not zero memory, so old key bytes are wiped first.
    secureWipe(privateKey);
    privateKey.clear();
    std::span<const uint8_t> body;
    if (!outerSequence(data, body)) return -1;

    // version: a one-octet INTEGER (02 01 xx)
    if (body.size() < 3 || body[0] != dertag::Integer || body[1] != 1) return -1;
    // Only the three-octet form 02 01 xx is accepted. The version value itself is skipped
    // unchecked.
    std::size_t pos = 3;

    DerHeader algH;
    std::span<const uint8_t> algContent;
    if (!elementAt(body, pos, algH, algContent) || algH.tag != dertag::Sequence) return -1;
    const std::size_t algLen = static_cast<std::size_t>(algH.headerLength) + algContent.size();
    const auto algElement = body.subspan(pos, algLen);
    pos += algLen;

    DerHeader keyH;
    std::span<const uint8_t> keyContent;
    // Only the key OCTET STRING is read. Anything after it in the SEQUENCE is ignored.
    if (!elementAt(body, pos, keyH, keyContent) || keyH.tag != dertag::OctetString) return -1;

    algorithmIdentifier.assign(algElement.begin(), algElement.end());
    privateKey.assign(keyContent.begin(), keyContent.end());
    return 0;
}

int parsePrivateKeyInfo(std::span<const uint8_t> data, std::vector<uint8_t>& algorithmIdentifier,
                        TSecureBytes& privateKey)
{
    std::vector<uint8_t> key;
    const int rc = parsePrivateKeyInfo(data, algorithmIdentifier, key);
    // Assigned even on failure, when the cleared vector leaves the key empty.
    privateKey = std::move(key);
    return rc;
}

// Inverse of parsePrivateKeyInfo. It writes version 0, copies the algorithm identifier as given
// (it must already be a whole DER element), and wraps the key in an OCTET STRING. Lengths are
// computed first so one reservation holds the result. Example: with DER's two-octet headers below
// 128, a 32-byte key and a 15-byte identifier give content 3 + 15 + 34 = 52 and 54 bytes in all.
std::vector<uint8_t> buildPrivateKeyInfo(std::span<const uint8_t> algorithmIdentifier,
                                         std::span<const uint8_t> privateKey)
{
    static constexpr uint8_t version[] = {0x02, 0x01, 0x00};
    const std::size_t keyElement = static_cast<std::size_t>(derHeaderSize(privateKey.size())) + privateKey.size();
    const std::size_t contentLength = sizeof(version) + algorithmIdentifier.size() + keyElement;
    std::vector<uint8_t> out;
    out.reserve(static_cast<std::size_t>(derHeaderSize(contentLength)) + contentLength);
    appendHeader(out, dertag::Sequence, contentLength);
    out.insert(out.end(), std::begin(version), std::end(version));
    out.insert(out.end(), algorithmIdentifier.begin(), algorithmIdentifier.end());
    appendElement(out, dertag::OctetString, privateKey);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Curve identification
// ---------------------------------------------------------------------------------------------

namespace {

// getCurveIndex returns a base plus the position in these tables, so their order fixes the codes.
const char16_t* const binaryBCurves[5] = {u"1.3.132.0.15", u"1.3.132.0.27", u"1.3.132.0.17", u"1.3.132.0.37",
                                          u"1.3.132.0.39"};
const char16_t* const binaryKCurves[5] = {u"1.3.132.0.1", u"1.3.132.0.26", u"1.3.132.0.16", u"1.3.132.0.36",
                                          u"1.3.132.0.38"};
const char16_t* const primePCurves[5] = {u"1.2.840.10045.3.1.1", u"1.3.132.0.33", u"1.2.840.10045.3.1.7",
                                         u"1.3.132.0.34", u"1.3.132.0.35"};
// Some OIDs are also in primePCurves. These match at a smaller j there first: 1.3.132.0.33 gives
// 41, not 56.
const char16_t* const primeSecCurves[11] = {u"1.3.132.0.9",  u"1.3.132.0.8",         u"1.3.132.0.30",
                                            u"1.3.132.0.31", u"1.2.840.10045.3.1.1", u"1.3.132.0.32",
                                            u"1.3.132.0.33", u"1.3.132.0.10",        u"1.2.840.10045.3.1.7",
                                            u"1.3.132.0.34", u"1.3.132.0.35"};

std::u16string normalBasisCurveOid(int j)
{
    return u"1.2.804.2.1.1.1.1.3.1.2.2." + zebtext::fromUtf8(std::to_string(j));
}

} // namespace

// Results: READ, MALFORMED, or UNREADABLE when the parameters after the OID cannot be read. On
// READ, curve stays default-constructed when no parameters follow, holds the OID when they are a
// named curve, and otherwise holds the raw parameter element, header included.
int readCurveAlgorithm(std::span<const uint8_t> algorithmIdentifier, std::u16string& oid, TCurveAlgorithm& curve)
{
    curve = TCurveAlgorithm{};
    DerHeader h;
    std::span<const uint8_t> body;
    if (readElement(algorithmIdentifier, 0, h, body) != derresult::Ok || h.tag != dertag::Sequence)
        return CURVE_PARAMS_MALFORMED;
    std::size_t pos = 0;
    if (decodeOID(body, 0, oid) != derresult::Ok) return CURVE_PARAMS_MALFORMED;
    std::span<const uint8_t> content;
    // Steps pos past the algorithm OID, which decodeOID read without moving pos.
    if (!derNextElement(body, pos, h, content)) return CURVE_PARAMS_MALFORMED;
    if (pos < body.size() && body[pos] == dertag::Null) {
        // An optional NULL is skipped, but only with empty content.
        if (!derNextElement(body, pos, h, content) || !content.empty()) return CURVE_PARAMS_MALFORMED;
    }
    if (pos >= body.size()) return CURVE_PARAMS_READ;

    if (body[pos] == dertag::ObjectIdentifier) {
        if (decodeOID(body, pos, curve.namedCurve) != derresult::Ok) return CURVE_PARAMS_MALFORMED;
        curve.form = TCurveAlgorithm::Form::named;
        return CURVE_PARAMS_READ;
    }
    const std::size_t start = pos;
    // oid is already filled when this result comes back.
    if (!derNextElement(body, pos, h, content)) return CURVE_PARAMS_UNREADABLE;
    curve.params = body.subspan(start, pos - start);
    curve.form = TCurveAlgorithm::Form::explicitParams;
    return CURVE_PARAMS_READ;
}

std::u16string dstuCurveOid(int code)
{
    // Only codes 0 to 10 have an OID; other codes give an empty string.
    if (code < 0 || code > 10) return {};
    return u"1.2.804.2.1.1.1.1.3.1.1.2." + zebtext::fromUtf8(std::to_string(code));
}

// Returns -2 for an identifier that is not a readable SEQUENCE, an unreadable curve OID or an
// unknown curve. It returns -1 when no curve OID stands where one is expected. DSTU curve j gives
// j (0..10), normal-basis curve j gives 10 + j, and the SEC/X9.62 tables give 20 + j, 30 + j, 40 +
// j and 50 + j.
int getCurveIndex(std::span<const uint8_t> algorithmIdentifier)
{
    DerHeader h;
    std::span<const uint8_t> body;
    if (algorithmIdentifier.empty() || algorithmIdentifier[0] != dertag::Sequence) return -2;
    if (!elementAt(algorithmIdentifier, 0, h, body)) return -2;

    DerHeader oidH;
    std::span<const uint8_t> oidContent;
    if (!elementAt(body, 0, oidH, oidContent) || oidH.tag != dertag::ObjectIdentifier) return -1;
    std::size_t pos = static_cast<std::size_t>(oidH.headerLength) + oidContent.size();

    // DSTU parameters: SEQUENCE { curve, ... }; ECDSA parameters: the curve OID itself.
    std::span<const uint8_t> area = body;
    DerHeader paramH;
    std::span<const uint8_t> paramContent;
    // A SEQUENCE after the algorithm OID is searched for the curve OID at its start. Otherwise the
    // curve OID must follow the algorithm OID directly.
    if (pos < body.size() && body[pos] == dertag::Sequence) {
        if (!elementAt(body, pos, paramH, paramContent)) return -1;
        area = paramContent;
        pos = 0;
    }
    if (pos >= area.size() || area[pos] != dertag::ObjectIdentifier) return -1;
    std::u16string curve;
    if (decodeOID(area, pos, curve) != derresult::Ok) return -2;

    for (int j = 0; j <= 10; ++j) {
        if (curve == dstuCurveOid(j)) return j;
        // The four five-entry tables are only consulted for j up to 4, and primeSecCurves for all
        // 11.
        if (j <= 4) {
            if (curve == normalBasisCurveOid(j)) return 10 + j;
            if (curve == binaryBCurves[j]) return 20 + j;
            if (curve == binaryKCurves[j]) return 30 + j;
            if (curve == primePCurves[j]) return 40 + j;
        }
        if (curve == primeSecCurves[j]) return 50 + j;
    }
    return -2;
}

// ---------------------------------------------------------------------------------------------
// Random scalars
// ---------------------------------------------------------------------------------------------

void getRandomScalar(TBigInt& value, int bits)
{
    if (bits <= 0) {
        value.setZero();
        return;
    }
    // The buffer is whole 32-bit words, but only ceil(bits/8) bytes are random and keepLowBits
    // clears the excess. Example: 163 bits give a 24-byte buffer and 21 random bytes (168 bits),
    // and the top 5 bits are cleared.
    const std::size_t words = (static_cast<std::size_t>(bits) + 31) / 32;
    std::vector<uint8_t> buffer(words * 4, 0);
    const std::size_t bytes = (static_cast<std::size_t>(bits) + 7) / 8;
    getRandomBytes(std::span<uint8_t>(buffer), bytes);
    value.setLittleEndian(buffer);
    value.keepLowBits(bits);
    secureWipe(buffer);
}

bool decryptSigningKey(std::u16string_view password, std::span<const uint8_t> data, TSecureBytes& plain,
                       std::size_t maxLength)
{
    // The maxLength bound and the conversion to working form apply only to this PBES2 path.
    if (isEncryptedPrivateKeyInfo(data)) {
        // the key comes back in its working form
        std::unique_ptr<Pbkdfua> kdf;
        std::vector<uint8_t> table;
        TSecureBytes stored;
        if (decryptEncryptedPrivateKeyInfo(password, data, stored, kdf, table) != pkcs8result::Ok) return false;
        std::vector<uint8_t> out;
        if (dstuKeyToWorkingForm(stored, out) != pkcs8result::Ok || out.size() > maxLength) {
            // The converted key may be partly filled, so it is wiped before it is dropped.
            secureWipe(out);
            return false;
        }
        plain = TSecureBytes(std::move(out));
        return true;
    }
    // Any other data is decrypted whole with GOST CFB from the password. No password check exists
    // here; a wrong password yields bytes that readSigningKey's parse is the first to examine.
    TgostcipherCFB cipher(password, 1);
    cipher.update(data);
    plain = TSecureBytes(cipher.DoFinal());
    return true;
}

bool readSigningKey(std::u16string_view password, std::span<const uint8_t> data,
                    std::vector<uint8_t>& algorithmIdentifier, TSecureBytes& key, std::size_t maxLength)
{
    TSecureBytes plain;
    bool ok = false;
    try {
        ok = decryptSigningKey(password, data, plain, maxLength);
    } catch (const pkcs8exception& e) {
        if (e.workLimit()) throw; // the key file asks for too much work: say so, not "bad key"
        ok = false;
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) return false;
    std::vector<uint8_t> keyOctets;
    const int parsed = parsePrivateKeyInfo(plain.bytes(), algorithmIdentifier, keyOctets);
    // Assigned even when parsing fails, leaving an empty key.
    key = TSecureBytes(std::move(keyOctets));
    return parsed == 0;
}

bool certificatePublicKeyInfo(const TX509Certificate& C, std::vector<uint8_t>& info)
{
    try {
        info = C.getPublicKeyInfo();
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Draws below n - 1 and adds 1. This moves the range from 0..n-2 to 1..n-1, so zero is never
// returned.
TBigInt randomNonceBelow(const TBigInt& n)
{
    TBigInt limit = n;
    limit.subSmall(1);
    TBigInt k = TBigInt::randomBelow(limit, [](std::span<uint8_t> out) { getRandomBytes(out); });
    k.addSmall(1);
    return k;
}

// Returns k^-1 * t mod n without inverting k directly. A random b is drawn, (k*b) is inverted, and
// the result is multiplied by b*t, because (kb)^-1 * b * t = k^-1 * t. Example: n = 7, k = 3, t =
// 5, b = 2 gives kb = 6, whose inverse is 6, and b*t = 3, so 6*3 mod 7 = 4, which equals 5*5 mod
// 7. The inverse needs kb coprime to n.
TBigInt nonceInverseTimes(const TBigInt& k, const TBigInt& t, const TBigInt& n)
{
    const TBigInt b = randomNonceBelow(n);
    const TBigInt kb = TBigInt::fixedLengthScalar(k, n).modMul(b, n);
    return kb.modInverseConstTime(n).modMul(b.modMul(t.mod(n), n), n);
}
