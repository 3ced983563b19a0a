// Bag attributes, safe bags and safe contents.
#include "pkcs/pkcs12uinitv3.h"

#include "asn1/dercodecunitv3.h"
#include "platform/securewipe.h"
#include "pkcs/pkcs12/pkcs12support.h"

using namespace pkcs12part;

// =============================================================================================
// tfriendlynameattr

tfriendlynameattr::tfriendlynameattr(std::u16string name) : _friendlyname(std::move(name)) {}

tfriendlynameattr::tfriendlynameattr(std::span<const uint8_t> data, std::size_t position)
{
    // Reads SEQUENCE { OID, SET { value } } and never compares the OID, so any attribute passed in
    // is taken as a friendly name. Only the first value of the SET is decoded. If the SET is
    // empty, or its first byte is not the BMPString tag, the general string decoder is used.
    const Elem seq = need(data, position, dertag::Sequence);
    const cbytes c = seq.content;
    const Elem oid = need(c, 0, dertag::ObjectIdentifier);
    const Elem set = need(c, oid.end(), dertag::Set);
    // This system writes a BMPString; other writers use UTF8String (or another string type).
    const int rc = !set.content.empty() && set.content[0] == dertag::BmpString
                       ? decodeBMPString(set.content, 0, _friendlyname)
                       : decodeString(set.content, 0, _friendlyname);
    // Any result other than Ok, whichever decoder ran, becomes "Invalid coding".
    if (rc != derresult::Ok) fail(cmsexception::invalidCoding);
}

// Builds SEQUENCE { friendlyName OID, SET { BMPString } } in scratch vectors, then place copies
// the whole element to buffer[position]. The return value is the size of that element.
int tfriendlynameattr::encode(std::vector<uint8_t>& buffer, std::size_t position) const
{
    bytes bmp;
    int written = 0;
    encodeBMPString(_friendlyname, bmp, 0, written);
    // encodeBMPString reports how many bytes it wrote. Trimming bmp to that count keeps only the
    // encoded string as the SET's content.
    bmp.resize(static_cast<std::size_t>(written));
    bytes inner = oidElement(pkcs12oid::friendlyName);
    appendElement(inner, dertag::Set, bmp);
    return place(buffer, position, derElement(dertag::Sequence, inner));
}

// =============================================================================================
// tlocalkeyidattr

tlocalkeyidattr::tlocalkeyidattr(std::span<const uint8_t> data, std::size_t position)
{
    // Any identifier: an attribute that is not a friendly name is read as a local key id.
    const Elem seq = need(data, position, dertag::Sequence);
    // The OID is skipped without being compared; the caller decides that this attribute is a local
    // key id.
    const Elem oid = need(seq.content, 0, dertag::ObjectIdentifier);
    const Elem set = need(seq.content, oid.end(), dertag::Set);
    Elem value;
    // The first element of the SET is taken whatever its tag. Only its content bytes are kept, and
    // any further values are ignored. An empty SET raises "Invalid coding".
    if (!tryElem(set.content, 0, value)) fail(cmsexception::invalidCoding);
    _localkeyid.assign(value.content.begin(), value.content.end());
}

void tlocalkeyidattr::setlocalkeyid(std::span<const uint8_t> bytes)
{
    _localkeyid.assign(bytes.begin(), bytes.end());
}

int tlocalkeyidattr::getlocalkeyid(std::vector<uint8_t>& out) const
{
    out = _localkeyid;
    return localkeyidlen();
}

int tlocalkeyidattr::encode(std::vector<uint8_t>& buffer, std::size_t position) const
{
    // Shortest length forms throughout: single length octets for identifiers up to 112 bytes,
    // still sound DER for longer ones.
    bytes inner = oidElement(pkcs12oid::localKeyId);
    // The identifier is always written as an OCTET STRING, even if it was read from a value with
    // another tag.
    appendElement(inner, dertag::Set, derElement(dertag::OctetString, _localkeyid));
    return place(buffer, position, derElement(dertag::Sequence, inner));
}

// =============================================================================================
// tpkcs12safebag

tpkcs12safebag::tpkcs12safebag(std::u16string bagId, std::span<const uint8_t> value)
    : _safebagid(std::move(bagId)), _safebagvalue(value.begin(), value.end())
{
}

tpkcs12safebag::tpkcs12safebag(std::span<const uint8_t> data, std::size_t position)
{
    // A bag is SEQUENCE { bag OID, optional [0] value, optional SET of attributes }. The OID
    // element is read twice: need gives its end, and needOid gives its dotted text.
    const Elem seq = need(data, position, dertag::Sequence);
    const cbytes c = seq.content;
    const Elem oid = need(c, 0, dertag::ObjectIdentifier);
    _safebagid = needOid(c, 0);
    std::size_t pos = oid.end();

    // The [0] wrapper is optional, so its tag byte is checked first. A bag without it goes
    // straight on to the attributes.
    if (pos < c.size() && c[pos] == dertag::contextConstructed(0)) {
        const Elem wrap = need(c, pos, dertag::contextConstructed(0));
        pos = wrap.end();
        // For key bags the whole first element inside [0] (tag, length and content) is kept, so
        // encode can put it back into [0] unchanged.
        if (_safebagid == pkcs12oid::keyBag || _safebagid == pkcs12oid::shroudedKeyBag) {
            Elem key;
            if (!tryElem(wrap.content, 0, key)) fail(cmsexception::invalidCoding);
            _safebagvalue.assign(key.whole.begin(), key.whole.end());
        } else if (_safebagid == pkcs12oid::certBag) {
            const Elem certbag = need(wrap.content, 0, dertag::Sequence);
            const Elem typeoid = need(certbag.content, 0, dertag::ObjectIdentifier);
            // Only certificate bags of the X.509 type get a value, namely the whole certificate
            // element inside the OCTET STRING. Other certificate types leave _safebagvalue empty.
            if (needOid(certbag.content, 0) == pkcs12oid::x509Certificate) {
                const Elem inner = need(certbag.content, typeoid.end(), dertag::contextConstructed(0));
                const Elem octets = need(inner.content, 0, dertag::OctetString);
                Elem cert;
                if (!tryElem(octets.content, 0, cert)) fail(cmsexception::invalidCoding);
                _safebagvalue.assign(cert.whole.begin(), cert.whole.end());
            }
        }
        // Other bag types are carried without a value.
    }

    if (pos < c.size()) {
        // The bag's value is what matters; its attributes are taken as far as they are understood.
        // Forms other writers use (an empty value SET, a value of another type, something that is
        // not an attribute at all) are passed over, and so is the rest of a SET that stops being
        // readable. At most two attributes are taken.
        const Elem set = need(c, pos, dertag::Set);
        std::size_t apos = 0;
        int taken = 0;
        // Example: a SET holding an unreadable attribute, then a friendly name, then a local key
        // id, then another friendly name. The first is skipped without counting, the next two are
        // taken, and the loop stops before the fourth.
        while (taken < 2 && apos < set.content.size()) {
            Elem attr;
            if (!tryElem(set.content, apos, attr)) break;
            try {
                if (attr.tag != dertag::Sequence) fail(cmsexception::invalidCoding);
                // The OID alone chooses the class: friendlyName gives a name attribute, and any
                // other identifier gives a local key id. A second attribute of the same kind
                // replaces the first.
                if (needOid(attr.content, 0) == pkcs12oid::friendlyName)
                    _fattr.emplace(set.content, apos);
                else
                    _localkeyid.emplace(set.content, apos);
                ++taken;
            } catch (const cmsexception&) {
            }
            // The scan advances past every element that tryElem could read, whether it was taken
            // or skipped.
            apos = attr.end();
        }
    }
}

tpkcs12safebag::tpkcs12safebag(const tpkcs12safebag& bag) = default;

// The old value, which may hold key material, goes through secureWipe before it is overwritten, as
// in the destructor.
tpkcs12safebag& tpkcs12safebag::operator=(const tpkcs12safebag& bag)
{
    if (this != &bag) {
        secureWipe(_safebagvalue);
        _safebagid = bag._safebagid;
        _safebagvalue = bag._safebagvalue;
        _fattr = bag._fattr;
        _localkeyid = bag._localkeyid;
    }
    return *this;
}

tpkcs12safebag::tpkcs12safebag(tpkcs12safebag&&) noexcept = default;

tpkcs12safebag& tpkcs12safebag::operator=(tpkcs12safebag&& bag) noexcept
{
    if (this != &bag) {
        // Only this bag's old value is wiped. The moved-from bag is left to its own destructor.
        secureWipe(_safebagvalue);
        _safebagid = std::move(bag._safebagid);
        _safebagvalue = std::move(bag._safebagvalue);
        _fattr = std::move(bag._fattr);
        _localkeyid = std::move(bag._localkeyid);
    }
    return *this;
}

tpkcs12safebag::~tpkcs12safebag()
{
    secureWipe(_safebagvalue);
}

// Mirrors the decoder. Key bags put the stored element straight into [0]. Certificate bags wrap it
// as SEQUENCE { x509Certificate OID, [0] { OCTET STRING } }. Other bag identifiers get only the
// OID and attributes.
int tpkcs12safebag::encode(std::vector<uint8_t>& buffer, std::size_t position) const
{
    bytes inner = oidElement(_safebagid);
    if (_safebagid == pkcs12oid::keyBag || _safebagid == pkcs12oid::shroudedKeyBag) {
        appendElement(inner, dertag::contextConstructed(0), _safebagvalue);
    } else if (_safebagid == pkcs12oid::certBag) {
        bytes certbag = oidElement(pkcs12oid::x509Certificate);
        appendElement(certbag, dertag::contextConstructed(0), derElement(dertag::OctetString, _safebagvalue));
        appendElement(inner, dertag::contextConstructed(0), derElement(dertag::Sequence, certbag));
    }
    // The SET is written only if at least one attribute is present. The friendly name always comes
    // before the local key id, whatever order they were read in.
    if (_fattr || _localkeyid) {
        bytes attrs;
        if (_fattr) _fattr->encode(attrs, attrs.size());
        if (_localkeyid) _localkeyid->encode(attrs, attrs.size());
        appendElement(inner, dertag::Set, attrs);
    }
    bytes out = derElement(dertag::Sequence, inner);
    const int n = place(buffer, position, out);
    // The scratch copies may hold key bytes, so both are wiped once place has copied them out.
    secureWipe(inner);
    secureWipe(out);
    return n;
}

void tpkcs12safebag::setfriendlynameattr(const tfriendlynameattr& fattr)
{
    _fattr = fattr;
}

void tpkcs12safebag::setlocalkeyidattr(const tlocalkeyidattr& localkeyid)
{
    _localkeyid = localkeyid;
}

std::optional<tfriendlynameattr> tpkcs12safebag::getfriendlynameattr() const
{
    return _fattr;
}

std::optional<tlocalkeyidattr> tpkcs12safebag::getlocalkeyidattr() const
{
    return _localkeyid;
}

std::u16string tpkcs12safebag::getfriendlyname() const
{
    // With no friendly name attribute, the result is an empty string rather than an exception.
    return _fattr ? _fattr->friendlyname() : std::u16string();
}

int tpkcs12safebag::getlocalkeyidattrlen() const
{
    return _localkeyid ? _localkeyid->localkeyidlen() : 0;
}

int tpkcs12safebag::getsafebagvalue(std::vector<uint8_t>& out) const
{
    out = _safebagvalue;
    return safebagvaluelen();
}

// =============================================================================================
// tpkcs12safecontents

tpkcs12safecontents::tpkcs12safecontents(std::span<const uint8_t> data, std::size_t position)
{
    // Each element of the outer SEQUENCE must itself be a SEQUENCE. A failure in any bag's value
    // propagates, so one bad bag rejects the whole safe contents. An empty SEQUENCE gives zero
    // bags.
    const Elem seq = need(data, position, dertag::Sequence);
    std::size_t pos = 0;
    while (pos < seq.content.size()) {
        // need is used only to find where the bag ends; the bag constructor reads it again from
        // the same position.
        const Elem bag = need(seq.content, pos, dertag::Sequence);
        _safebags.emplace_back(seq.content, pos);
        pos = bag.end();
    }
}

void tpkcs12safecontents::addsafebag(const tpkcs12safebag& bag)
{
    _safebags.push_back(bag);
}

std::optional<tpkcs12safebag> tpkcs12safecontents::getsafebagat(int ind) const
{
    // An index out of range gives nullopt instead of throwing. A valid index returns a copy of the
    // bag.
    if (ind < 0 || ind >= size()) return std::nullopt;
    return _safebags[static_cast<std::size_t>(ind)];
}

int tpkcs12safecontents::encode(std::vector<uint8_t>& buffer, std::size_t position) const
{
    bytes inner;
    // Bags are written in insertion order, each appended to the end of inner.
    for (const auto& bag : _safebags) bag.encode(inner, inner.size());
    bytes out = derElement(dertag::Sequence, inner);
    const int n = place(buffer, position, out);
    secureWipe(inner);
    secureWipe(out);
    return n;
}
