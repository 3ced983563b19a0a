/*
 * Converts general names between DER bytes and objects and tests them against name constraints. A
 * TgeneralName holds one alternative picked by its code, the context tag number: 0 other name, 1,
 * 2 and 6 as text, 4 a distinguished name, 7 an IPv4 address as dotted text. Parsing constructors
 * take a span and a tag position, re-reading headers to find where fields end. Encoders build a
 * whole element and copy it into the caller's buffer at a position. TgeneralNameList owns its
 * items, deep-copies them, encodes them in order as one SEQUENCE and can fill itself from
 * comma-separated text.
 */
#include "x509/generalnamesunitv3.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "asn1/dercodecunitv3.h"
#include "platform/zebtext.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Every local check ends here, so rejections from this file surface as a generalnamesexception
// built with no arguments.
[[noreturn]] void fail() { throw generalnamesexception(); }

// Element at pos in the short, 0x81 or 0x82 length form, content inside data; throws otherwise.
std::span<const uint8_t> element(std::span<const uint8_t> data, std::size_t pos, DerHeader& h)
{
    if (readHeader(data, pos, h) != derresult::Ok || h.headerLength > 4 || h.contentLength < 0) fail();
    return data.subspan(pos + static_cast<std::size_t>(h.headerLength), static_cast<std::size_t>(h.contentLength));
}

std::size_t elementEnd(std::size_t pos, const DerHeader& h)
{
    // Offset just past the element whose header h was read at pos. For example, a 2-byte header
    // with 5 content bytes at pos 10 gives 17.
    return pos + static_cast<std::size_t>(h.headerLength) + static_cast<std::size_t>(h.contentLength);
}

// Content bytes one character per byte.
std::u16string latin1(std::span<const uint8_t> bytes)
{
    std::u16string out;
    out.reserve(bytes.size());
    // Each byte becomes the character of the same value, so 0xE9 reads as U+00E9; no character set
    // is decoded.
    for (uint8_t b : bytes) out.push_back(static_cast<char16_t>(b));
    return out;
}

// One byte per character; a character that does not fit a byte cannot be written.
Bytes bytesOf(const std::u16string& text)
{
    Bytes out;
    out.reserve(text.size());
    for (char16_t c : text) {
        // The inverse of latin1: U+00E9 writes 0xE9, while U+0410 or any other character above
        // 0xFF throws.
        if (c > 0xFF) fail();
        out.push_back(static_cast<uint8_t>(c));
    }
    return out;
}

void appendBytes(Bytes& out, uint8_t tag, const Bytes& content)
{
    appendElement(out, tag, content);
}

// Copies an encoded element to buffer[pos] (the buffer grows as needed) and sets length.
void placeAt(std::vector<uint8_t>& buffer, int pos, const Bytes& out, int& length)
{
    if (pos < 0) fail();
    const auto at = static_cast<std::size_t>(pos);
    // The buffer only grows, so bytes already past the new element are kept. length receives the
    // element size, not the new end position.
    if (buffer.size() < at + out.size()) buffer.resize(at + out.size());
    std::copy(out.begin(), out.end(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
    length = static_cast<int>(out.size());
}

// The element an object's getEncoded(buffer, pos, length) writes, as a new array.
template <class T>
Bytes encodedOf(const T& item)
{
    Bytes out;
    int length = 0;
    item.getEncoded(out, 0, length);
    // getEncoded writes at position 0 of an empty buffer, so the result is the element alone.
    out.resize(static_cast<std::size_t>(length));
    return out;
}

Bytes utf8Element(uint8_t tag, const std::u16string& text)
{
    Bytes out;
    int written = 0;
    encodeUTF8String(text, out, 0, written);
    out.resize(static_cast<std::size_t>(written));
    // Replaces the first byte that encodeUTF8String wrote with tag, so the caller chooses the
    // element tag; an empty result is returned as it is.
    if (!out.empty()) out[0] = tag;
    return out;
}

// Four octets of a dotted IPv4 text; throws on anything else.
std::array<uint8_t, 4> parseIPv4(const std::u16string& text)
{
    std::array<uint8_t, 4> out{};
    std::size_t part = 0;
    int value = -1;
    for (char16_t c : text) {
        if (c >= u'0' && c <= u'9') {
            value = (value < 0 ? 0 : value) * 10 + (c - u'0');
            if (value > 255) fail();
        } else if (c == u'.') {
            if (value < 0 || part >= 3) fail();
            out[part++] = static_cast<uint8_t>(value);
            value = -1;
        } else {
            fail();
        }
    }
    if (value < 0 || part != 3) fail();
    out[3] = static_cast<uint8_t>(value);
    return out;
}

bool isWhite(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

std::u16string trimmed(const std::u16string& text)
{
    std::size_t b = 0, e = text.size();
    while (b < e && isWhite(text[b])) ++b;
    while (e > b && isWhite(text[e - 1])) --e;
    return text.substr(b, e - b);
}

// Parts of a comma-separated list after collapseSpaces, each trimmed; empty parts are skipped.
std::vector<std::u16string> splitList(const std::u16string& text)
{
    std::vector<std::u16string> parts;
    const std::u16string tidy = collapseSpaces(text);
    std::size_t start = 0;
    // The <= bound lets the part after the last comma be read; start ends one past the size. For
    // example, " a ,b,,c " gives the parts a, b and c.
    while (start <= tidy.size()) {
        std::size_t comma = tidy.find(u',', start);
        if (comma == std::u16string::npos) comma = tidy.size();
        std::u16string part = trimmed(tidy.substr(start, comma - start));
        if (!part.empty()) parts.push_back(std::move(part));
        start = comma + 1;
    }
    return parts;
}

template <class List>
std::u16string joinKind(const List& names, int code)
{
    std::u16string out;
    bool first = true;
    for (const auto& n : names) {
        // Names of other codes are skipped. The matching texts are joined with a bare comma, which
        // splitList reads back, and no match gives an empty string.
        if (n->code() != code) continue;
        if (!first) out += u',';
        out += n->strdata();
        first = false;
    }
    return out;
}

bool dnFieldMatches(const std::u16string& tested, const std::u16string& constraint)
{
    // Only the tested side is collapsed; the constraint field is compared as stored. So a tested
    // "A  B" matches a stored "A B", but a stored "A  B" is never matched.
    return collapseSpaces(tested) == constraint;
}

// The five fields that directory-name constraints look at.
constexpr std::u16string TDistinguishedName::* kConstraintFields[] = {
    &TDistinguishedName::commonname, &TDistinguishedName::province, &TDistinguishedName::locality,
    &TDistinguishedName::organization, &TDistinguishedName::organizationalUnit};

bool textConstraint(const TgeneralName& c, const TgeneralName& n)
{
    // c is the constraint and n the tested name, and different codes never match. For email, DNS
    // and URI the constraint text may appear anywhere in the name, so b.c matches a.b.c.
    if (c.code() != n.code()) return false;
    switch (c.code()) {
    case 1: case 2: case 6:
        return n.strdata().find(c.strdata()) != std::u16string::npos;
    case 7:
        return n.strdata().substr(0, 3).find(c.strdata().substr(0, 3)) != std::u16string::npos;
    default:
        return false;
    }
}

} // namespace

std::u16string collapseSpaces(const std::u16string& text)
{
    const std::u16string t = trimmed(text);
    std::u16string out;
    out.reserve(t.size());
    // After a space, any following whitespace is dropped, so space-tab-space becomes one space.
    // Whitespace that starts with a tab is left as it is; the ends are trimmed first.
    for (std::size_t i = 0; i < t.size(); ++i) {
        out.push_back(t[i]);
        if (t[i] == u' ')
            while (i + 1 < t.size() && isWhite(t[i + 1])) ++i;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// TpersonalID

TpersonalID::TpersonalID(const std::u16string& passNo, double passissuedate, const std::u16string& passissuer,
                         const std::u16string& taxid)
    : mPassNo(passNo), mPassissuedate(passissuedate), mPassissuer(passissuer), mTaxidno(taxid)
{
    // A personal identity needs a passport number, an issuer and a non-zero issue date; the tax
    // number may be empty.
    if (mPassNo.empty() || mPassissuer.empty() || mPassissuedate == 0) fail();
}

TpersonalID::TpersonalID(std::span<const uint8_t> data, std::size_t pos)
{
    DerHeader h;
    const auto seq = element(data, pos, h);
    if (h.tag != 0x30) fail();
    std::size_t p = 0;
    DerHeader e;
    if (decodeString(seq, p, mPassNo) != derresult::Ok) fail();
    // The header at p is read again, the comma expression yielding e, to step past the field just
    // decoded.
    p = elementEnd(p, (element(seq, p, e), e));
    if (decodeString(seq, p, mPassissuer) != derresult::Ok) fail();
    p = elementEnd(p, (element(seq, p, e), e));
    if (decodeGeneralizedTime(seq, p, mPassissuedate) != derresult::Ok) fail();
    p = elementEnd(p, (element(seq, p, e), e));
    // The tax number is optional and read only when bytes remain. After it the SEQUENCE must be
    // used up exactly, and the date must be non-zero.
    if (p < seq.size()) {
        if (decodeString(seq, p, mTaxidno) != derresult::Ok) fail();
        p = elementEnd(p, (element(seq, p, e), e));
    }
    if (p != seq.size() || mPassissuedate == 0) fail();
}

void TpersonalID::encode(std::vector<uint8_t>& out) const
{
    // Passport number and issuer are written as UTF8String (0x0C), and the date is appended
    // straight after them. A non-empty tax number follows as NumericString (0x12), one byte per
    // character.
    Bytes content = utf8Element(0x0C, mPassNo);
    const Bytes issuer = utf8Element(0x0C, mPassissuer);
    content.insert(content.end(), issuer.begin(), issuer.end());
    int written = 0;
    const std::size_t at = content.size();
    encodeGeneralizedTime(mPassissuedate, content, at, written);
    // A date encoding that writes nothing throws rather than leaving the field out.
    if (written == 0) fail();
    content.resize(at + static_cast<std::size_t>(written));
    if (!mTaxidno.empty()) appendBytes(content, 0x12, bytesOf(mTaxidno));
    appendBytes(out, 0x30, content);
}

// ---------------------------------------------------------------------------------------------
// TenterprizeID

TenterprizeID::TenterprizeID(const std::u16string& zkpo, const std::u16string& account, const std::u16string& bank,
                             const std::u16string& mfo)
    : mZKPO(zkpo), mAccount(account), mBank(bank), mMFO(mfo)
{
}

TenterprizeID::TenterprizeID(std::span<const uint8_t> data, std::size_t pos)
{
    DerHeader h;
    const auto seq = element(data, pos, h);
    if (h.tag != 0x30) fail();
    DerHeader e;
    std::size_t p = 0;
    const int rz = decodeString(seq, p, mZKPO);
    // The ZKPO string may be empty, accepted through StringEmpty, but it must be present.
    if (rz != derresult::Ok && rz != derresult::StringEmpty) fail();
    p = elementEnd(p, (element(seq, p, e), e));
    // [0] account, [1] bank, [2] mfo, in this order; missing trailing parts stay empty.
    std::u16string* targets[] = {&mAccount, &mBank, &mMFO};
    // Tags 0x80, 0x81 and 0x82 must come in order, and reading stops at the end of the SEQUENCE.
    // So a record with only ZKPO and account leaves bank and MFO empty. The bank is UTF-8; the
    // others are one byte per character.
    for (int i = 0; i < 3 && p < seq.size(); ++i) {
        const auto content = element(seq, p, e);
        if (e.tag != 0x80 + i) fail();
        if (i == 1) {
            std::string utf8(content.begin(), content.end());
            *targets[i] = zebtext::fromUtf8(utf8);
        } else {
            *targets[i] = latin1(content);
        }
        p = elementEnd(p, e);
    }
    if (p != seq.size()) fail();
}

void TenterprizeID::encode(std::vector<uint8_t>& out) const
{
    // All four fields are written even when empty, with the tags the parser expects. Only the bank
    // goes through UTF-8, so only it may hold characters above 0xFF.
    Bytes content;
    appendBytes(content, 0x12, bytesOf(mZKPO));
    appendBytes(content, 0x80, bytesOf(mAccount));
    const std::string bank = zebtext::toUtf8(mBank);
    appendBytes(content, 0x81, Bytes(bank.begin(), bank.end()));
    appendBytes(content, 0x82, bytesOf(mMFO));
    appendBytes(out, 0x30, content);
}

// ---------------------------------------------------------------------------------------------
// TotherName

TotherName::TotherName(const TpersonalID& perso) : moid(personalIDOid), mPerso(std::make_unique<TpersonalID>(perso)) {}

TotherName::TotherName(const TenterprizeID& e)
    : moid(enterprizeIDOid), mEnterprize(std::make_unique<TenterprizeID>(e))
{
}

// The members start default-initialised and are then deep-copied through operator=, so the copy
// owns its own identity objects.
TotherName::TotherName(const TotherName& other) { *this = other; }

TotherName& TotherName::operator=(const TotherName& other)
{
    if (this == &other) return *this;
    moid = other.moid;
    mPerso = other.mPerso ? std::make_unique<TpersonalID>(*other.mPerso) : nullptr;
    mEnterprize = other.mEnterprize ? std::make_unique<TenterprizeID>(*other.mEnterprize) : nullptr;
    mzebaddr = other.mzebaddr;
    mzebtel = other.mzebtel;
    mzebemail = other.mzebemail;
    return *this;
}

TotherName::TotherName(std::span<const uint8_t> data, std::size_t pos)
{
    DerHeader h;
    const auto seq = element(data, pos, h);
    if (h.tag != 0x30) fail();
    std::size_t p = 0;
    // A leading 0xA0 byte is skipped with one length byte, two bytes in all, before the type-id
    // OID.
    if (seq.size() >= 2 && seq[0] == 0xA0) p = 2; // optional [0] header before the type-id
    DerHeader e;
    // The header is read only to learn where the OID ends.
    element(seq, p, e);
    if (decodeOID(seq, p, moid) != derresult::Ok) fail();
    p = elementEnd(p, e);
    // The OID picks the payload: a personal or enterprise identity parsed from the same content at
    // p, or the contacts record. Any other OID throws with unhandledFieldMessage.
    if (moid == personalIDOid) {
        mPerso = std::make_unique<TpersonalID>(seq, p);
    } else if (moid == enterprizeIDOid) {
        mEnterprize = std::make_unique<TenterprizeID>(seq, p);
    } else if (moid == zebcontactsOid) {
        // SEQUENCE { address, telephone, e-mail }: strings, trailing ones may be missing.
        const auto texts = element(seq, p, e);
        if (e.tag != 0x30) fail();
        std::u16string* targets[] = {&mzebaddr, &mzebtel, &mzebemail};
        std::size_t q = 0;
        for (auto* target : targets) {
            if (q >= texts.size()) break;
            DerHeader t;
            element(texts, q, t);
            const int r = decodeString(texts, q, *target);
            if (r != derresult::Ok && r != derresult::StringEmpty) fail();
            q = elementEnd(q, t);
        }
        if (q != texts.size()) fail();
    } else {
        throw generalnamesexception(generalnamesexception::unhandledFieldMessage);
    }
}

void TotherName::encode(std::vector<uint8_t>& out) const
{
    Bytes content;
    int written = 0;
    // The OID comes first, then the identity's own SEQUENCE. An object holding only contacts
    // cannot be encoded.
    encodeOID(moid, content, 0, written);
    if (written == 0) fail();
    content.resize(static_cast<std::size_t>(written));
    if (mPerso) {
        mPerso->encode(content);
    } else if (mEnterprize) {
        mEnterprize->encode(content);
    } else {
        fail(); // the contact type is read only
    }
    appendBytes(out, 0x30, content);
}

// ---------------------------------------------------------------------------------------------
// TgeneralName

TgeneralName::TgeneralName(int code, const std::u16string& data) : mCode(code), mStrdata(data)
{
    // Only the text codes 1, 2, 6 and 7 are accepted. The text is not checked until encoding, when
    // code 7 must parse as dotted IPv4.
    if (code != 1 && code != 2 && code != 6 && code != 7) fail();
}

TgeneralName::TgeneralName(const TDistinguishedName& dn) : mCode(4), mDN(dn) {}

TgeneralName::TgeneralName(const TpersonalID& perso)
    : mCode(0), mothername(std::make_unique<TotherName>(perso))
{
}

TgeneralName::TgeneralName(const TenterprizeID& enterprize)
    : mCode(0), mothername(std::make_unique<TotherName>(enterprize))
{
}

TgeneralName::TgeneralName(const TgeneralName& other) { copyFrom(other); }

TgeneralName& TgeneralName::operator=(const TgeneralName& other)
{
    if (this != &other) copyFrom(other);
    return *this;
}

void TgeneralName::copyFrom(const TgeneralName& other)
{
    // The source is validated before anything is assigned. So copying an empty or unknown-code
    // name throws and leaves this object untouched.
    switch (other.mCode) {
    case 0:
        if (!other.mothername) fail();
        break;
    case 1: case 2: case 6: case 7:
        if (other.mStrdata.empty()) fail();
        break;
    case 4:
        if (isEmptyDN(other.mDN)) fail();
        break;
    default:
        fail();
    }
    mCode = other.mCode;
    mDN = other.mDN;
    mStrdata = other.mStrdata;
    // The other name is deep-copied, so two names never share one TotherName.
    mothername = other.mothername ? std::make_unique<TotherName>(*other.mothername) : nullptr;
}

TgeneralName::TgeneralName(std::span<const uint8_t> data, std::size_t pos)
{
    DerHeader h;
    const auto content = element(data, pos, h);
    switch (h.tag) {
    case 0xA0: {
        // The [0] content must itself start with a SEQUENCE, which TotherName parses from offset
        // 0.
        if (content.empty() || content[0] != 0x30) fail();
        mCode = 0;
        mothername = std::make_unique<TotherName>(content, 0);
        break;
    }
    case 0x81: case 0x82: case 0x86:
        // Tags 0x81, 0x82 and 0x86 become codes 1, 2 and 6 once 0x80 is subtracted.
        mCode = h.tag - 0x80;
        mStrdata = latin1(content);
        break;
    case 0x87: {
        // Only the first four octets become dotted text, and any trailing mask is ignored. So 0A
        // 00 00 00 FF FF FF FF reads as 10.0.0.0.
        if (content.size() < 4) fail();
        mCode = 7;
        for (int i = 0; i < 4; ++i) {
            if (i) mStrdata += u'.';
            const std::string n = std::to_string(content[static_cast<std::size_t>(i)]);
            mStrdata.append(n.begin(), n.end());
        }
        break;
    }
    case 0xA4:
        mCode = 4;
        if (decodeDN(content, mDN) != dnresult::Ok || isEmptyDN(mDN)) fail();
        break;
    default:
        fail();
    }
}

TgeneralName::~TgeneralName() = default;

void TgeneralName::getEncoded(std::vector<uint8_t>& buffer, int pos, int& length) const
{
    Bytes out;
    switch (mCode) {
    case 0: {
        if (!mothername) fail();
        Bytes inner;
        mothername->encode(inner);
        appendBytes(out, 0xA0, inner);
        break;
    }
    case 1: case 2: case 6:
        appendBytes(out, static_cast<uint8_t>(0x80 + mCode), bytesOf(mStrdata));
        break;
    case 4:
        appendBytes(out, 0xA4, encodeDN(mDN));
        break;
    case 7: {
        const auto a = parseIPv4(mStrdata);
        Bytes ip(a.begin(), a.end());
        if (a[3] == 0) ip.insert(ip.end(), {0xFF, 0xFF, 0xFF, 0xFF}); // network address and mask
        appendBytes(out, 0x87, ip);
        break;
    }
    default:
        fail();
    }
    placeAt(buffer, pos, out, length);
}

std::vector<uint8_t> TgeneralName::getEncoded() const { return encodedOf(*this); }

const TpersonalID* TgeneralName::personalID() const { return mothername ? mothername->personalID() : nullptr; }
const TenterprizeID* TgeneralName::enterprizeID() const { return mothername ? mothername->enterprizeID() : nullptr; }

// This name is the constraint and ncstr the tested name. Both methods use the same text test, so a
// match also counts as prohibited.
bool TgeneralName::matchNameConstraint(const TgeneralName& ncstr) const { return textConstraint(*this, ncstr); }
bool TgeneralName::prohibittedConstraint(const TgeneralName& ncstr) const { return textConstraint(*this, ncstr); }

bool TgeneralName::matchNameConstraint(const TDistinguishedName& dn) const
{
    // Only a directory-name constraint checks a DN; any other code, or an empty dn, passes. Every
    // non-empty field of dn must equal this name's field after collapsing spaces.
    if (mCode != 4 || isEmptyDN(dn)) return true;
    for (auto field : kConstraintFields) {
        const std::u16string& tested = dn.*field;
        if (!tested.empty() && !dnFieldMatches(tested, mDN.*field)) return false;
    }
    return true;
}

bool TgeneralName::prohibittedConstraint(const TDistinguishedName& dn) const
{
    // The reverse test: one non-empty field of dn equal to this name's field is enough to
    // prohibit. A non-directory constraint or an empty dn never prohibits.
    if (mCode != 4 || isEmptyDN(dn)) return false;
    for (auto field : kConstraintFields) {
        const std::u16string& tested = dn.*field;
        if (!tested.empty() && dnFieldMatches(tested, mDN.*field)) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Lists

namespace {

template <class Item>
void copyList(std::vector<std::unique_ptr<Item>>& to, const std::vector<std::unique_ptr<Item>>& from)
{
    // Copies into a fresh vector and moves it in only at the end, so if one item's copy throws the
    // target list is unchanged.
    std::vector<std::unique_ptr<Item>> fresh;
    fresh.reserve(from.size());
    for (const auto& n : from) fresh.push_back(std::make_unique<Item>(*n));
    to = std::move(fresh);
}

template <class Item>
void encodeList(const std::vector<std::unique_ptr<Item>>& items, std::vector<uint8_t>& buffer, int pos, int& length)
{
    Bytes content;
    for (const auto& n : items) {
        int len = 0;
        // Each item writes at the current end of content, so the items follow one another in list
        // order.
        n->getEncoded(content, static_cast<int>(content.size()), len);
    }
    Bytes out;
    appendBytes(out, 0x30, content);
    placeAt(buffer, pos, out, length);
}

// Reads the SEQUENCE whose tag is at data[pos], one item per element: read(content, position)
// gives the owned item.
template <class Item, class Read>
void readList(std::vector<std::unique_ptr<Item>>& to, std::span<const uint8_t> data, std::size_t pos, Read read)
{
    DerHeader h;
    const auto content = element(data, pos, h);
    if (h.tag != 0x30) fail();
    std::size_t p = 0;
    while (p < content.size()) {
        DerHeader e;
        // The header is read before the item, so the loop steps to the next element however much
        // the item's reader consumes.
        element(content, p, e);
        to.push_back(read(content, p));
        p = elementEnd(p, e);
    }
}

} // namespace

template <class Item>
TgeneralNameList<Item>::TgeneralNameList(const TgeneralNameList& other)
{
    copyList(mGennames, other.mGennames);
}

template <class Item>
TgeneralNameList<Item>& TgeneralNameList<Item>::operator=(const TgeneralNameList& other)
{
    if (this != &other) copyList(mGennames, other.mGennames);
    return *this;
}

template <class Item>
void TgeneralNameList<Item>::getEncoded(std::vector<uint8_t>& buffer, int pos, int& length) const
{
    encodeList(mGennames, buffer, pos, length);
}

template <class Item>
std::vector<uint8_t> TgeneralNameList<Item>::getEncoded() const
{
    return encodedOf(*this);
}

template <class Item>
const Item* TgeneralNameList<Item>::getGeneralNameAt(int index) const
{
    if (index < 0 || index >= size()) return nullptr;
    return mGennames[static_cast<std::size_t>(index)].get();
}

template <class Item>
void TgeneralNameList<Item>::setgeneralname(const TgeneralName& name)
{
    // Appends an owned Item constructed from name, with no check for duplicates.
    mGennames.push_back(std::make_unique<Item>(name));
}

template <class Item> void TgeneralNameList<Item>::setDN(const TDistinguishedName& dn) { setgeneralname(TgeneralName(dn)); }
template <class Item> void TgeneralNameList<Item>::setEmail(const std::u16string& t) { setgeneralname(TgeneralName(1, t)); }
template <class Item> void TgeneralNameList<Item>::setDNS(const std::u16string& t) { setgeneralname(TgeneralName(2, t)); }
template <class Item> void TgeneralNameList<Item>::setip(const std::u16string& t) { setgeneralname(TgeneralName(7, t)); }
template <class Item> void TgeneralNameList<Item>::seturi(const std::u16string& t) { setgeneralname(TgeneralName(6, t)); }
template <class Item> void TgeneralNameList<Item>::setOthername(const TpersonalID& p) { setgeneralname(TgeneralName(p)); }
template <class Item> void TgeneralNameList<Item>::setOthername(const TenterprizeID& e) { setgeneralname(TgeneralName(e)); }
// Each comma-separated part becomes its own name; an empty or comma-only text adds nothing.
template <class Item>
void TgeneralNameList<Item>::setemails(const std::u16string& text) { for (const auto& p : splitList(text)) setEmail(p); }
template <class Item>
void TgeneralNameList<Item>::setdnss(const std::u16string& text) { for (const auto& p : splitList(text)) setDNS(p); }
// Addresses are not parsed when added; one that is not dotted IPv4 throws only when the list is
// encoded.
template <class Item>
void TgeneralNameList<Item>::setips(const std::u16string& text) { for (const auto& p : splitList(text)) setip(p); }
template <class Item>
void TgeneralNameList<Item>::seturis(const std::u16string& text) { for (const auto& p : splitList(text)) seturi(p); }
template <class Item> std::u16string TgeneralNameList<Item>::getemails() const { return joinKind(mGennames, 1); }
template <class Item> std::u16string TgeneralNameList<Item>::getdnss() const { return joinKind(mGennames, 2); }
template <class Item> std::u16string TgeneralNameList<Item>::getips() const { return joinKind(mGennames, 7); }
template <class Item> std::u16string TgeneralNameList<Item>::geturis() const { return joinKind(mGennames, 6); }

Tgeneralnames::Tgeneralnames(std::span<const uint8_t> data, std::size_t pos)
{
    readList(mGennames, data, pos,
             [](std::span<const uint8_t> c, std::size_t p) { return std::make_unique<TgeneralName>(c, p); });
}

// ---------------------------------------------------------------------------------------------
// Subtrees

TGeneralSubtree TGeneralSubtree::fromSubtree(std::span<const uint8_t> data, std::size_t pos)
{
    DerHeader h;
    const auto content = element(data, pos, h);
    if (h.tag != 0x30) fail();
    // minimum and maximum, when present, follow the base and are not read
    return TGeneralSubtree(content, 0);
}

void TGeneralSubtree::getEncoded(std::vector<uint8_t>& buffer, int pos, int& length) const
{
    Bytes name;
    int len = 0;
    // Encodes the name through the base class into a scratch buffer, trimmed to the reported
    // length. It then wraps that in a SEQUENCE with no minimum or maximum.
    TgeneralName::getEncoded(name, 0, len);
    name.resize(static_cast<std::size_t>(len));
    Bytes out;
    appendBytes(out, 0x30, name);
    placeAt(buffer, pos, out, length);
}

TgeneralSubtrees::TgeneralSubtrees(std::span<const uint8_t> data, std::size_t pos)
{
    readList(mGennames, data, pos, [](std::span<const uint8_t> c, std::size_t p) {
        return std::make_unique<TGeneralSubtree>(TGeneralSubtree::fromSubtree(c, p));
    });
}

// The list's member templates are defined only in this file, so these two item types are the only
// ones it can be used with.
template class TgeneralNameList<TgeneralName>;
template class TgeneralNameList<TGeneralSubtree>;
