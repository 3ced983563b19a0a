// PBES2-encrypted data.
#include "pkcs/pkcs12uinitv3.h"

#include <string_view>

#include "asn1/dercodecunitv3.h"
#include "pkcs/pkcs8v3.h"
#include "platform/securewipe.h"
#include "symmetric/GOSTPRNGv3.h"
#include "symmetric/gost28147v3.h"
#include "pkcs/pkcs12/pkcs12support.h"

using namespace pkcs12part;

namespace {

// Runs a reader of pkcs8v3, turning its malformed-input exception into this unit's.
template <typename T>
std::unique_ptr<T> readPkcs8Part(cbytes data, std::size_t pos)
{
    try {
        return std::make_unique<T>(data, pos);
    } catch (const pkcs8exception& e) {
        // Exceptions that report a work limit keep their message; every other reader failure
        // becomes "Invalid coding".
        if (e.workLimit()) throw cmsexception(e.what());
        fail(cmsexception::invalidCoding);
    }
}

// A limit error must read the same from either unit. These checks stop compilation if the messages
// ever differ.
static_assert(std::string_view(cmsexception::iterationLimit) == pkcs8exception::iterationLimit);
static_assert(std::string_view(cmsexception::keyLengthLimit) == pkcs8exception::keyLengthLimit);

} // namespace

// =============================================================================================
// tpkcs7encrypteddata

tpkcs7encrypteddata::tpkcs7encrypteddata(const Pbkdfua& pbkdf)
    : _contentid(pkcs12oid::data), _pbkdf(std::make_unique<Pbkdfua>(pbkdf)), _cntcipherid(pkcs12oid::gost28147cfb)
{
}

tpkcs7encrypteddata::tpkcs7encrypteddata(std::span<const uint8_t> data, std::size_t position)
    : _cntcipherid(pkcs12oid::gost28147cfb)
{
    // Expects SEQUENCE { type OID, [0] { SEQUENCE { version, SEQUENCE { content OID, algorithm
    // SEQUENCE, optional [0] ciphertext } } } }. The outer type OID is checked only for its tag.
    const Elem info = need(data, position, dertag::Sequence);
    const Elem type = need(info.content, 0, dertag::ObjectIdentifier, cmsexception::invalidOidCoding);
    const Elem wrap = need(info.content, type.end(), dertag::contextConstructed(0));
    const Elem ed = need(wrap.content, 0, dertag::Sequence);
    int32_t version = 0;
    // decodeInteger reads the version's value; need then reads the same INTEGER again to find
    // where it ends.
    if (decodeInteger(ed.content, 0, version) != derresult::Ok) fail(cmsexception::invalidCoding);
    _version = version;
    const Elem ver = need(ed.content, 0, dertag::Integer);
    const Elem eci = need(ed.content, ver.end(), dertag::Sequence);
    // The tag is checked first, so a wrong tag here reports "Invalid OID coding" rather than a
    // general coding error.
    need(eci.content, 0, dertag::ObjectIdentifier, cmsexception::invalidOidCoding);
    _contentid = needOid(eci.content, 0);
    const Elem ctype = need(eci.content, 0, dertag::ObjectIdentifier);
    const Elem alg = need(eci.content, ctype.end(), dertag::Sequence);
    need(alg.content, 0, dertag::ObjectIdentifier, cmsexception::invalidOidCoding);
    const std::u16string algoid = needOid(alg.content, 0);
    if (algoid == pkcs12oid::pbes2) {
        const Elem algo = need(alg.content, 0, dertag::ObjectIdentifier);
        // PBES2 parameters are SEQUENCE { key derivation SEQUENCE, encryption scheme SEQUENCE }.
        // Both tags are checked before the pkcs8v3 readers run.
        const Elem params = need(alg.content, algo.end(), dertag::Sequence);
        const Elem kdf = need(params.content, 0, dertag::Sequence);
        need(params.content, kdf.end(), dertag::Sequence);
        _pbkdf = readPkcs8Part<Pbkdfua>(params.content, 0);
        _contentencalgid = readPkcs8Part<TContentEncryptionAlgID>(params.content, kdf.end());
        _cntcipherid = _contentencalgid->cealgOID();
        std::vector<uint8_t> table;
        // A table is stored only if it is exactly 64 bytes. Otherwise _dke stays empty, and
        // encryptdata falls back to the default table.
        if (_contentencalgid->getSbox(table) == 64) _dke = table;
    } else {
        // For any other scheme the whole algorithm identifier is kept as raw bytes and _pbkdf
        // stays null. encode writes the bytes back unchanged, and decryptdata raises "Unsupported
        // content encryption algorithm".
        _rawalgid.assign(alg.whole.begin(), alg.whole.end());
    }
    const std::size_t cpos = alg.end();
    // The ciphertext is optional. If it is absent, _encryptedcontent stays empty.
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
        // The copy is built first, so a failing copy leaves *this unchanged. The old members leave
        // with the copy when it is destroyed.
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
    // Each call draws a new 8-byte IV and derives the key again from the password.
    const bytes iv = getRandomBytes(8);
    TSecureBytes key;
    _pbkdf->derivekeydata(password, key.bytes());
    const cbytes table = _dke.empty() ? cbytes(gostDefaultSbox) : cbytes(_dke);
    // The same cipher constructor gets 0 here and 1 in decryptdata.
    TgostcipherCFB cipher(key.bytes(), 0, iv, table);
    cipher.update(content);
    _encryptedcontent = cipher.DoFinal();
    // The new algorithm identifier records the cipher OID, the table actually used (the default
    // one included) and the IV. encode and decryptdata read these from it.
    _contentencalgid = std::make_unique<TContentEncryptionAlgID>(_cntcipherid, table, iv);
    _rawalgid.clear();
    _version = 0;
}

int tpkcs7encrypteddata::decryptdata(std::u16string_view password, std::vector<uint8_t>& out) const
{
    if (!_pbkdf || !_contentencalgid) fail(cmsexception::unsupportedEncryption);
    bytes iv;
    bytes table;
    // The IV must be 8 bytes. The table may be absent (0 bytes), in which case the default table
    // is used, or exactly 64 bytes; any other length is "Invalid coding".
    if (_contentencalgid->getIV(iv) != 8) fail(cmsexception::invalidCoding);
    const int tlen = _contentencalgid->getSbox(table);
    if (tlen != 0 && tlen != 64) fail(cmsexception::invalidCoding);
    if (tlen == 0) table.assign(gostDefaultSbox.begin(), gostDefaultSbox.end());
    TSecureBytes key;
    // Derivation runs on a copy of the stored parameters.
    Pbkdfua kdf(*_pbkdf);
    kdf.derivekeydata(password, key.bytes());
    TgostcipherCFB cipher(key.bytes(), 1, iv, table);
    cipher.update(_encryptedcontent);
    // Whatever out held before goes through secureWipe, and is then replaced by the plaintext.
    secureWipe(out);
    out = cipher.DoFinal();
    return static_cast<int>(out.size());
}

int tpkcs7encrypteddata::encode(std::vector<uint8_t>& buffer, std::size_t position) const
{
    bytes algid;
    if (_pbkdf) {
        // PBES2 needs an encryption algorithm identifier, which only decoding or encryptdata
        // provide. An object built from a Pbkdfua and never encrypted raises "Missing container
        // part" here.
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
    // The [0] ciphertext is always written, even when it is empty.
    appendElement(eci, dertag::contextPrimitive(0), _encryptedcontent);
    bytes ed;
    int written = 0;
    encodeInteger(0, ed, 0, written); // the version written is always 0
    appendElement(ed, dertag::Sequence, eci);
    bytes info = oidElement(pkcs12oid::encryptedData);
    appendElement(info, dertag::contextConstructed(0), derElement(dertag::Sequence, ed));
    return place(buffer, position, derElement(dertag::Sequence, info));
}
