/*
 * Builds and reads the PFX envelope. Decoding splits a PFX into version, authenticated-safe
 * content info and optional MAC data, and keeps the authenticated safe's bytes as the area the MAC
 * covers. Encoding re-encodes the authenticated safe and replaces that area. Key and certificate
 * lookups go through the parsed authenticated safe: the first bag of the data content info for the
 * key, and bags of the decrypted encrypted-data content info by index. fillRecord copies a bag
 * into tpkcs12envdata.
 */
#include "pkcs/pkcs12uinitv3.h"

#include "asn1/dercodecunitv3.h"
#include "platform/securewipe.h"
#include "pkcs/pkcs12/pkcs12support.h"

using namespace pkcs12part;

namespace {

void fillRecord(const tpkcs12safebag& bag, tpkcs12envdata& idata)
{
    idata.pkcs8 = bag.safebagvalue();
    idata.pkcs8len = bag.safebagvaluelen();
    idata.friendlyname = bag.getfriendlyname();
    // A bag without localKeyId clears any identifier left in idata by an earlier call.
    auto lk = bag.getlocalkeyidattr();
    if (lk) {
        idata.localkeyid = lk->localkeyid();
        idata.localkeyidlen = lk->localkeyidlen();
    } else {
        idata.localkeyid.clear();
        idata.localkeyidlen = 0;
    }
}

} // namespace

// =============================================================================================
// tpkcs12envelope

tpkcs12envelope::tpkcs12envelope(const tpkcs12authenticatedsafe& authosafe) : _authosave(authosafe) {}

tpkcs12envelope::tpkcs12envelope(std::span<const uint8_t> data, std::size_t position)
{
    const Elem pfx = need(data, position, dertag::Sequence);
    const Elem version = need(pfx.content, 0, dertag::Integer);
    _version = 3; // taken as 3 whatever the input says
    const std::size_t infoAt = version.end();
    // A positive content length is read as one OCTET STRING, zero goes through the streamed
    // reader, and a negative length is refused.
    tplaindata head(pfx.content, infoAt);
    if (head.contenttype() != pkcs12oid::data) fail(cmsexception::invalidCoding);
    std::size_t after = 0;
    if (head.contentlen() > 0) {
        if (head.contentlen() > static_cast<int>(PKCS12_WORK_CAPACITY)) fail(cmsexception::dataTooLong);
        head.getdata(pfx.content, _authenticatedarea);
        // The content info is read as a whole element here only to find where it ends, which is
        // where MAC data may start.
        const Elem info = need(pfx.content, infoAt, dertag::Sequence);
        after = info.end();
    } else if (head.contentlen() == 0) {
        // Streamed authenticated safe: collect its pieces.
        tplaindata reader;
        reader.init();
        // last is true because the whole PFX is already in memory. The MAC data then starts at
        // infoAt plus the extracted length; for example, 3 plus 500 puts it at 503.
        reader.extractdatanext(pfx.content.subspan(infoAt), _authenticatedarea, true);
        if (_authenticatedarea.size() > PKCS12_WORK_CAPACITY) fail(cmsexception::dataTooLong);
        after = infoAt + static_cast<std::size_t>(reader.extractedlength());
    } else {
        fail(cmsexception::inadmissibleData);
    }
    // The authenticated safe is parsed from the copied area, so later lookups do not depend on the
    // input span.
    _authosave = tpkcs12authenticatedsafe(_authenticatedarea, 0);
    // Any bytes left after the content info are decoded as MAC data; with none, the envelope has
    // no MAC.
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
    // The area is rebuilt from the current authenticated safe, so later integrity checks cover
    // exactly the bytes written.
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
    // The content info header carries the area length. setdata then writes the area after it in
    // the same inner buffer.
    tplaindata info(pkcs12oid::data, static_cast<int>(area.size()));
    info.encode(inner, inner.size());
    info.setdata(area, inner, inner.size());
    // The held MAC data is written unchanged, not recomputed. It verifies only if it was generated
    // over this same encoded authenticated safe.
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
    // The stored area is the authenticated safe as decoded, or as last written by encode.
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
    // Decrypted bytes move into TSecureBytes and face the same capacity as the authenticated safe.
    // An empty result gives empty contents, so getbagsnumber returns 0.
    const TSecureBytes plain(std::move(decrypted));
    if (plain.size() > PKCS12_WORK_CAPACITY) fail(cmsexception::dataTooLong);
    if (plain.size() == 0) return tpkcs12safecontents();
    return tpkcs12safecontents(plain.bytes(), 0);
}

bool tpkcs12envelope::getcertandattrat(std::u16string_view password, tpkcs12envdata& idata, int ind) const
{
    // Each lookup decrypts the whole encrypted content again, so reading n bags decrypts n times.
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
