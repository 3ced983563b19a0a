// The data and encrypted-data content infos and the authenticated safe.
#include "pkcs/pkcs12uinitv3.h"

#include "asn1/dercodecunitv3.h"
#include "platform/bytecursor.h"
#include "platform/securewipe.h"
#include "pkcs/pkcs12/pkcs12support.h"

using namespace pkcs12part;

// =============================================================================================
// tpkcs12contentinfodata

tpkcs12contentinfodata::tpkcs12contentinfodata(std::span<const uint8_t> data, std::size_t position)
{
    // The header gives contentlen as -1 for no content, 0 for streamed content or a positive
    // definite length. With -1, _content stays empty.
    tplaindata head(data, position);
    if (head.contentlen() > 0) {
        head.getdata(data, _content);
    } else if (head.contentlen() == 0) {
        // A fresh streamed reader is given everything from the element's tag to the end of data in
        // one call with last = true. An element that does not finish inside data therefore raises
        // cmsexception instead of returning 0.
        tplaindata reader;
        reader.init();
        reader.extractdatanext(data.subspan(position), _content, true);
    }
}

tpkcs12contentinfodata& tpkcs12contentinfodata::operator=(const tpkcs12contentinfodata& other)
{
    if (this != &other) {
        // The old content goes through secureWipe before it is replaced, as in setdata and the
        // destructor.
        secureWipe(_content);
        _content = other._content;
    }
    return *this;
}

tpkcs12contentinfodata& tpkcs12contentinfodata::operator=(tpkcs12contentinfodata&& other) noexcept
{
    if (this != &other) {
        secureWipe(_content);
        _content = std::move(other._content);
    }
    return *this;
}

tpkcs12contentinfodata::~tpkcs12contentinfodata()
{
    secureWipe(_content);
}

void tpkcs12contentinfodata::setdata(std::span<const uint8_t> bytes)
{
    secureWipe(_content);
    _content.assign(bytes.begin(), bytes.end());
}

int tpkcs12contentinfodata::getContent(std::vector<uint8_t>& out) const
{
    out = _content;
    return datasize();
}

int tpkcs12contentinfodata::encode(std::vector<uint8_t>& buffer, std::size_t position) const
{
    // Empty content is encoded as contentlength -1, a header only, and never as the streamed form.
    // Example: with 10 bytes, head.encode writes the header and setdata appends the 10 bytes right
    // after it at out.size().
    tplaindata head(pkcs12oid::data, _content.empty() ? -1 : datasize());
    bytes out;
    head.encode(out, 0);
    if (!_content.empty()) head.setdata(_content, out, out.size());
    const int n = place(buffer, position, out);
    secureWipe(out);
    return n;
}

// =============================================================================================
// tpkcs12contentinfoencrypteddata

tpkcs12contentinfoencrypteddata::tpkcs12contentinfoencrypteddata(const tpkcs7encrypteddata& content)
    : _content(std::make_unique<tpkcs7encrypteddata>(content))
{
}

tpkcs12contentinfoencrypteddata::tpkcs12contentinfoencrypteddata(std::span<const uint8_t> data, std::size_t position)
    : _content(std::make_unique<tpkcs7encrypteddata>(data, position))
{
}

tpkcs12contentinfoencrypteddata::tpkcs12contentinfoencrypteddata(const tpkcs12contentinfoencrypteddata& crcnt)
    : _content(std::make_unique<tpkcs7encrypteddata>(*crcnt._content))
{
}

tpkcs12contentinfoencrypteddata&
tpkcs12contentinfoencrypteddata::operator=(const tpkcs12contentinfoencrypteddata& crcnt)
{
    // A fresh deep copy replaces the old one, so the two objects never share a
    // tpkcs7encrypteddata.
    if (this != &crcnt) _content = std::make_unique<tpkcs7encrypteddata>(*crcnt._content);
    return *this;
}

tpkcs12contentinfoencrypteddata::~tpkcs12contentinfoencrypteddata() = default;

int tpkcs12contentinfoencrypteddata::encode(std::vector<uint8_t>& buffer, std::size_t position) const
{
    // The held object writes the complete EncryptedData content info, including its outer SEQUENCE
    // and OID.
    return _content->encode(buffer, position);
}

tpkcs7encrypteddata tpkcs12contentinfoencrypteddata::getContent() const
{
    return *_content;
}

// =============================================================================================
// tpkcs12authenticatedsafe

tpkcs12authenticatedsafe::tpkcs12authenticatedsafe(std::span<const uint8_t> data, std::size_t position)
{
    // Each content info is sent on by its content type: data goes to the data slot, and every
    // other type to the encrypted-data slot. Only one of each is kept. Example: data, encrypted,
    // data leaves the second data in its slot.
    const Elem seq = need(data, position, dertag::Sequence);
    std::size_t pos = 0;
    while (pos < seq.content.size()) {
        const Elem info = need(seq.content, pos, dertag::Sequence);
        // getdatatype reads the element's header again just to get at its type OID.
        if (getdatatype(seq.content, pos) == pkcs12oid::data)
            _contentinfodata.emplace(seq.content, pos);
        else
            _contentinfoencrypteddata.emplace(seq.content, pos);
        pos = info.end();
    }
}

void tpkcs12authenticatedsafe::addContentinfodata(const tpkcs12contentinfodata& info)
{
    // Replaces any content info of the same kind that was already held.
    _contentinfodata = info;
}

void tpkcs12authenticatedsafe::addContentinfoencrypteddata(const tpkcs12contentinfoencrypteddata& info)
{
    _contentinfoencrypteddata = info;
}

std::optional<tpkcs12contentinfodata> tpkcs12authenticatedsafe::getContentinfodata() const
{
    return _contentinfodata;
}

std::optional<tpkcs12contentinfoencrypteddata> tpkcs12authenticatedsafe::getContentinfoencrypteddata() const
{
    return _contentinfoencrypteddata;
}

std::u16string tpkcs12authenticatedsafe::getdatatype(std::span<const uint8_t> data, std::size_t position)
{
    // The position is checked to lie inside data before the tag byte is read, so empty or short
    // input gives "Invalid coding".
    if (!bytesAvailable(data.size(), static_cast<long long>(position), 1) || data[position] != dertag::Sequence)
        fail(cmsexception::invalidCoding);
    DerHeader h;
    if (readHeader(data, position, h) != derresult::Ok) fail(cmsexception::invalidCoding);
    // For an indefinite length (contentLength < 0) the OID may run to the end of data. Otherwise
    // the span is cut at the element's end, so the OID cannot be read past it.
    const std::size_t end =
        h.contentLength < 0 ? data.size() : position + static_cast<std::size_t>(h.headerLength + h.contentLength);
    return needOid(data.subspan(0, end), position + static_cast<std::size_t>(h.headerLength));
}

int tpkcs12authenticatedsafe::encode(std::vector<uint8_t>& buffer, std::size_t position) const
{
    bytes inner;
    // The data content info always comes first and the encrypted one second, whatever order was
    // read. With neither present, an empty SEQUENCE is written.
    if (_contentinfodata) _contentinfodata->encode(inner, inner.size());
    if (_contentinfoencrypteddata) _contentinfoencrypteddata->encode(inner, inner.size());
    bytes out = derElement(dertag::Sequence, inner);
    const int n = place(buffer, position, out);
    secureWipe(inner);
    secureWipe(out);
    return n;
}
