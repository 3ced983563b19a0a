// MAC data.
#include "pkcs/pkcs12uinitv3.h"

#include <string_view>

#include <openssl/crypto.h>

#include "asn1/dercodecunitv3.h"
#include "pkcs/pkcs8v3.h"
#include "platform/securewipe.h"
#include "pkcs/pkcs12/pkcs12support.h"

using namespace pkcs12part;

namespace {

// PKCS#12 form: UTF-16 big-endian followed by a zero character.
bytes passwordBmpBytes(std::u16string_view password)
{
    // Example: u"ab" gives 00 61 00 62 00 00, and an empty password gives just the two zero bytes.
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

} // namespace

// =============================================================================================
// tmacdata

tmacdata::tmacdata(const Pbkdfua& kdf) : _pbkdf(std::make_unique<Pbkdfua>(kdf)) {}

tmacdata::tmacdata(std::span<const uint8_t> data, std::size_t position)
{
    // Expects SEQUENCE { SEQUENCE { algorithm SEQUENCE, MAC OCTET STRING }, salt OCTET STRING,
    // optional iteration INTEGER }. The algorithm is not compared, and anything after the count is
    // ignored.
    const Elem seq = need(data, position, dertag::Sequence);
    const Elem digestinfo = need(seq.content, 0, dertag::Sequence);
    const Elem algid = need(digestinfo.content, 0, dertag::Sequence);
    const Elem mac = need(digestinfo.content, algid.end(), dertag::OctetString);
    const Elem salt = need(seq.content, digestinfo.end(), dertag::OctetString);
    int32_t count = 1; // the iteration count defaults to 1 when absent
    if (salt.end() < seq.content.size()) {
        const Elem countElem = need(seq.content, salt.end(), dertag::Integer);
        // Values too big for int32 are caught before decodeInteger, so they report the iteration
        // limit rather than a coding error.
        if (integerAboveInt32(countElem.content)) fail(cmsexception::iterationLimit);
        if (decodeInteger(seq.content, salt.end(), count) != derresult::Ok) fail(cmsexception::invalidCoding);
    }
    // A count of zero or below is "Invalid coding". A count above maxIterationCount is rejected
    // here, before any key derivation runs.
    if (count < 1) fail(cmsexception::invalidCoding);
    if (count > maxIterationCount) fail(cmsexception::iterationLimit);
    _macdata.assign(mac.content.begin(), mac.content.end());
    _pbkdf = std::make_unique<Pbkdfua>(count, salt.content, 32);
}

// Copies deep-copy the key derivation parameters, so two MAC data objects never share one Pbkdfua.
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
    // The MAC key is derived from the prepared password bytes, then used for the HMAC over data.
    // The key is kept in a TSecureBytes holder.
    kdf.derivemackey(passwordBytes.bytes(), key.bytes());
    bytes mac;
    kdf.hmac_gost(key.bytes(), data, mac);
    return mac;
}

bool sameMac(const bytes& stored, const bytes& computed)
{
    // The comparison runs in constant time. Values of any length other than 32 never match, so a
    // short MAC cannot pass on a shorter compare.
    return stored.size() == 32 && computed.size() == 32 && CRYPTO_memcmp(stored.data(), computed.data(), 32) == 0;
}

} // namespace

void tmacdata::generatemac(std::u16string_view password, std::span<const uint8_t> data)
{
    const TSecureBytes pw(passwordBmpBytes(password));
    // This uses the BMP form of the password. A MAC made here is meant to be checked with
    // verifymac, and the PKCS8 pair uses passwordLowBytes instead.
    _macdata = computeMac(*_pbkdf, pw, data);
}

void tmacdata::generatemacPKCS8(std::u16string_view password, std::span<const uint8_t> data)
{
    const TSecureBytes pw(passwordLowBytes(password));
    _macdata = computeMac(*_pbkdf, pw, data);
}

bool tmacdata::verifymac(std::u16string_view password, std::span<const uint8_t> data) const
{
    // A stored MAC of the wrong length is rejected before any key derivation runs.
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
    // Encoding without a MAC, before generatemac or after decoding an empty one, raises "Missing
    // container part".
    if (_macdata.empty()) fail(cmsexception::missingPart);
    bytes algid = oidElement(pkcs12oid::gost34311);
    // The algorithm parameters are an ASN.1 NULL: the Null tag followed by a zero length byte.
    algid.push_back(dertag::Null);
    algid.push_back(0);
    bytes digestinfo = derElement(dertag::Sequence, algid);
    appendElement(digestinfo, dertag::OctetString, _macdata);
    bytes inner = derElement(dertag::Sequence, digestinfo);
    bytes salt;
    _pbkdf->getSalt(salt);
    appendElement(inner, dertag::OctetString, salt);
    int written = 0;
    // The iteration count is always written, even when it equals the default of 1.
    encodeInteger(_pbkdf->count(), inner, inner.size(), written);
    return place(buffer, position, derElement(dertag::Sequence, inner));
}
