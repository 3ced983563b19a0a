/*
 * Reads and writes certificate-policy structures in DER: notice references, user notices, policy
 * qualifiers and policy information. Parsing goes through the local helpers readAt and require,
 * which wrap readElement, and malformed or unexpected input throws noticerefexception via fail.
 * Each constructor that reads bytes checks that its children fill the enclosing SEQUENCE exactly.
 * Encoding builds each element bottom-up as a byte vector with derElement, and the buffer
 * overloads of getEncoded copy that vector into the caller's buffer through writeAt. Nested
 * objects are held by unique_ptr and deep-copied by the copy constructors and assignments.
 */
#include "x509/policiesunitv3.h"

#include <algorithm>
#include <climits>

#include "asn1/dercodecunitv3.h"
#include "platform/bytecursor.h"

namespace {

const char16_t* const crlf = u"\r\n";

// The single error path for this file; qualifier and policy parsing failures also surface as
// noticerefexception.
[[noreturn]] void fail() { throw noticerefexception(); }

// A parsed element: tag is the low 8 bits of the header tag, total is header plus content length,
// and content and whole are views into the input, valid only while that input lives.
struct Element {
    uint8_t tag = 0;
    std::size_t total = 0;
    std::span<const uint8_t> content;
    std::span<const uint8_t> whole;
};

// The definite-length element at data[pos], entirely inside data.
bool readAt(std::span<const uint8_t> data, std::size_t pos, Element& e)
{
    DerHeader h;
    std::span<const uint8_t> content;
    if (readElement(data, pos, h, content) != derresult::Ok) return false;
    e.tag = static_cast<uint8_t>(h.tag);
    // total is the step to the next sibling, e.g. a 2-byte header with 5 content bytes gives 7.
    e.total = static_cast<std::size_t>(h.headerLength) + content.size();
    e.content = content;
    e.whole = data.subspan(pos, e.total);
    return true;
}

// Reads the element at pos and insists on the exact tag, e.g. 0x30 for SEQUENCE; anything else
// throws.
Element require(std::span<const uint8_t> data, std::size_t pos, uint8_t tag)
{
    Element e;
    if (!readAt(data, pos, e) || e.tag != tag) fail();
    return e;
}

// Requires tag 0x06 and decodes from whole, because decodeOID expects the tag at offset 0.
std::u16string readOid(const Element& e)
{
    std::u16string oid;
    if (e.tag != 0x06 || decodeOID(e.whole, 0, oid) != derresult::Ok) fail();
    return oid;
}

// A character string element (the string types of decodeString, or BMPString); empty content is
// an empty text.
std::u16string readText(const Element& e)
{
    std::u16string text;
    // BMPString (0x1E) is decoded on its own path; every other tag goes to decodeString.
    if (e.tag == 0x1E) {
        if (decodeBMPString(e.whole, 0, text) != derresult::Ok) fail();
        return text;
    }
    const int rc = decodeString(e.whole, 0, text);
    // An empty string element yields empty text instead of an error.
    if (rc == derresult::StringEmpty) return {};
    if (rc != derresult::Ok) fail();
    return text;
}

std::vector<uint8_t> oidElement(const std::u16string& oid)
{
    std::vector<uint8_t> out;
    int written = 0;
    encodeOID(oid, out, 0, written);
    // Zero bytes written means encodeOID refused the identifier, which is turned into an
    // exception; the resize keeps only the written bytes.
    if (written == 0) fail();
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::vector<uint8_t> utf8Element(const std::u16string& text)
{
    std::vector<uint8_t> out;
    int written = 0;
    encodeUTF8String(text, out, 0, written);
    out.resize(static_cast<std::size_t>(written));
    return out;
}

// IA5String, one octet per character.
std::vector<uint8_t> ia5Element(const std::u16string& text)
{
    std::vector<uint8_t> content;
    content.reserve(text.size());
    // Each UTF-16 unit is cut to its low octet, so u'A' (0x0041) becomes 0x41 and 0x00E9 becomes
    // 0xE9.
    for (char16_t c : text) content.push_back(static_cast<uint8_t>(c & 0xFF));
    return derElement(0x16, content);
}

void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Copies element into buffer at pos, growing but never shrinking it; a negative pos counts as 0.
// E.g. a 10-byte buffer, pos 8 and a 5-byte element give a 13-byte buffer and length 5.
void writeAt(const std::vector<uint8_t>& element, std::vector<uint8_t>& buffer, int pos, int& length)
{
    const std::size_t p = pos < 0 ? 0 : static_cast<std::size_t>(pos);
    if (buffer.size() < p + element.size()) buffer.resize(p + element.size());
    std::copy(element.begin(), element.end(), buffer.begin() + static_cast<std::ptrdiff_t>(p));
    length = static_cast<int>(element.size());
}

std::u16string decimal(long long v)
{
    // to_string yields ASCII digits, so widening each char to char16_t one by one is exact.
    const std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TNoticeReference
// ---------------------------------------------------------------------------------------------

TNoticeReference::TNoticeReference(const std::u16string& organization, int noticenumber)
    : fOrganization(organization)
{
    // Going through setNoticeNumber makes a negative number throw here too.
    setNoticeNumber(noticenumber);
}

// Expects SEQUENCE { organization text, SEQUENCE OF INTEGER } with nothing after the numbers; the
// organization may be any string type readText accepts.
TNoticeReference::TNoticeReference(std::span<const uint8_t> data, std::size_t pos)
{
    const Element seq = require(data, pos, 0x30);
    Element org;
    if (!readAt(seq.content, 0, org)) fail();
    fOrganization = readText(org);
    const Element numbers = require(seq.content, org.total, 0x30);
    if (org.total + numbers.total != seq.content.size()) fail();
    std::size_t p = 0;
    while (p < numbers.content.size()) {
        Element n;
        if (!readAt(numbers.content, p, n) || n.tag != 0x02) fail();
        uint32_t value = 0;
        // Numbers are stored as int, so values above INT_MAX are rejected rather than wrapped.
        if (decodeInteger(n.whole, 0, value) != derresult::Ok || value > static_cast<uint32_t>(INT_MAX)) fail();
        fNoticeNumbers.push_back(static_cast<int>(value));
        p += n.total;
    }
}

// Appends rather than replaces; zero is allowed, negatives throw.
void TNoticeReference::setNoticeNumber(int noticenumber)
{
    if (noticenumber < 0) fail();
    fNoticeNumbers.push_back(noticenumber);
}

int TNoticeReference::getNoticeNumbers(int index) const
{
    // -1 marks an out-of-range index; stored numbers are never negative, so it cannot be mistaken
    // for one.
    if (index < 0 || index >= noticesize()) return -1;
    return fNoticeNumbers[static_cast<std::size_t>(index)];
}

// The organization is always written as UTF8String whatever type it was read from, so re-encoding
// parsed input can change its bytes; an empty number list gives the SEQUENCE 30 00.
std::vector<uint8_t> TNoticeReference::getEncoded() const
{
    std::vector<uint8_t> numbers;
    for (int n : fNoticeNumbers) {
        std::vector<uint8_t> one;
        int written = 0;
        encodeInteger(n, one, 0, written);
        one.resize(static_cast<std::size_t>(written));
        append(numbers, one);
    }
    std::vector<uint8_t> content = utf8Element(fOrganization);
    append(content, derElement(0x30, numbers));
    return derElement(0x30, content);
}

void TNoticeReference::getEncoded(std::vector<uint8_t>& buffer, int pos, int& length) const
{
    writeAt(getEncoded(), buffer, pos, length);
}

std::u16string TNoticeReference::toString() const
{
    // Ukrainian labels, one item per CRLF-terminated line; numbers are joined with ", ".
    std::u16string s = u"Посилання на видавця політики безпеки:";
    s += crlf;
    s += u"організація: " + fOrganization + crlf;
    s += u"коди документів: ";
    for (std::size_t i = 0; i < fNoticeNumbers.size(); ++i) {
        if (i > 0) s += u", ";
        s += decimal(fNoticeNumbers[i]);
    }
    s += crlf;
    return s;
}

// ---------------------------------------------------------------------------------------------
// TuserNotice
// ---------------------------------------------------------------------------------------------

TuserNotice::TuserNotice(const TNoticeReference& noticeref, const std::u16string& displaytext)
    : fnoticeref(std::make_unique<TNoticeReference>(noticeref)), fexplicitText(displaytext)
{
}

TuserNotice::TuserNotice(const TNoticeReference& noticeref)
    : fnoticeref(std::make_unique<TNoticeReference>(noticeref))
{
}

TuserNotice::TuserNotice(const std::u16string& displaytext) : fexplicitText(displaytext) {}

// Both parts are optional: a leading SEQUENCE is taken as the notice reference, any other element
// as the explicit text, and bytes left over after these two throw.
TuserNotice::TuserNotice(std::span<const uint8_t> data, std::size_t pos)
{
    const Element seq = require(data, pos, 0x30);
    std::size_t p = 0;
    Element e;
    if (p < seq.content.size()) {
        if (!readAt(seq.content, p, e)) fail();
        if (e.tag == 0x30) {
            // The reference constructor re-reads the element at p itself; readAt above was only to
            // learn its tag and length.
            fnoticeref = std::make_unique<TNoticeReference>(seq.content, p);
            p += e.total;
        }
    }
    if (p < seq.content.size()) {
        if (!readAt(seq.content, p, e)) fail();
        fexplicitText = readText(e);
        p += e.total;
    }
    if (p != seq.content.size()) fail();
}

// Deep copy: the reference is duplicated, never shared.
TuserNotice::TuserNotice(const TuserNotice& other)
    : fnoticeref(other.fnoticeref ? std::make_unique<TNoticeReference>(*other.fnoticeref) : nullptr),
      fexplicitText(other.fexplicitText)
{
}

TuserNotice& TuserNotice::operator=(const TuserNotice& other)
{
    if (this != &other) {
        fnoticeref = other.fnoticeref ? std::make_unique<TNoticeReference>(*other.fnoticeref) : nullptr;
        fexplicitText = other.fexplicitText;
    }
    return *this;
}

std::vector<uint8_t> TuserNotice::getEncoded() const
{
    std::vector<uint8_t> content;
    if (fnoticeref) append(content, fnoticeref->getEncoded());
    // An empty explicit text is left out, so a notice with neither part encodes as 30 00, and an
    // empty text read from input is dropped on re-encoding.
    if (!fexplicitText.empty()) append(content, utf8Element(fexplicitText));
    return derElement(0x30, content);
}

void TuserNotice::getEncoded(std::vector<uint8_t>& buffer, int pos, int& length) const
{
    writeAt(getEncoded(), buffer, pos, length);
}

std::u16string TuserNotice::toString() const
{
    std::u16string s = u"Дані про політику безпеки:";
    s += crlf;
    if (fnoticeref) s += fnoticeref->toString();
    // The comments heading is printed even when there is no explicit text.
    s += u"коментарі:";
    s += crlf;
    if (!fexplicitText.empty()) s += fexplicitText + crlf;
    return s;
}

// ---------------------------------------------------------------------------------------------
// TPolicyQualifierInfo
// ---------------------------------------------------------------------------------------------

TPolicyQualifierInfo::TPolicyQualifierInfo(const std::u16string& cpuri)
    : fPolicyQualifierId(cpsQualifierOid), fcpUri(cpuri)
{
}

TPolicyQualifierInfo::TPolicyQualifierInfo(const TuserNotice& userNotice)
    : fPolicyQualifierId(userNoticeQualifierOid), fUserNotice(std::make_unique<TuserNotice>(userNotice))
{
}

// Exactly two elements, the qualifier id and its value; a CPS value is read as text, a user notice
// is parsed again from the id's end, and any other id throws.
TPolicyQualifierInfo::TPolicyQualifierInfo(std::span<const uint8_t> data, std::size_t pos)
{
    const Element seq = require(data, pos, 0x30);
    Element id;
    if (!readAt(seq.content, 0, id)) fail();
    fPolicyQualifierId = readOid(id);
    Element q;
    if (!readAt(seq.content, id.total, q) || id.total + q.total != seq.content.size()) fail();
    if (fPolicyQualifierId == cpsQualifierOid) {
        fcpUri = readText(q);
    } else if (fPolicyQualifierId == userNoticeQualifierOid) {
        fUserNotice = std::make_unique<TuserNotice>(seq.content, id.total);
    } else {
        fail();
    }
}

TPolicyQualifierInfo::TPolicyQualifierInfo(const TPolicyQualifierInfo& other)
    : fPolicyQualifierId(other.fPolicyQualifierId), fcpUri(other.fcpUri),
      fUserNotice(other.fUserNotice ? std::make_unique<TuserNotice>(*other.fUserNotice) : nullptr)
{
}

TPolicyQualifierInfo& TPolicyQualifierInfo::operator=(const TPolicyQualifierInfo& other)
{
    if (this != &other) {
        fPolicyQualifierId = other.fPolicyQualifierId;
        fcpUri = other.fcpUri;
        fUserNotice = other.fUserNotice ? std::make_unique<TuserNotice>(*other.fUserNotice) : nullptr;
    }
    return *this;
}

std::vector<uint8_t> TPolicyQualifierInfo::getEncoded() const
{
    std::vector<uint8_t> content = oidElement(fPolicyQualifierId);
    // Which value is written depends on whether fUserNotice is set, not on the stored id; the CPS
    // URI is always written as IA5String.
    if (fUserNotice) append(content, fUserNotice->getEncoded());
    else append(content, ia5Element(fcpUri));
    return derElement(0x30, content);
}

void TPolicyQualifierInfo::getEncoded(std::vector<uint8_t>& buffer, int pos, int& length) const
{
    writeAt(getEncoded(), buffer, pos, length);
}

std::u16string TPolicyQualifierInfo::toString() const
{
    std::u16string s = u"Відомості про політику безпеки:";
    s += crlf;
    // A user notice prints its own block; otherwise the URI line is printed.
    if (fUserNotice) s += fUserNotice->toString();
    else s += u"адреса ресурсу: " + fcpUri + crlf;
    return s;
}

// ---------------------------------------------------------------------------------------------
// TpolicyInformation
// ---------------------------------------------------------------------------------------------

TpolicyInformation::TpolicyInformation(const std::u16string& policidentifier) : fPolicyIdentifier(policidentifier)
{
    oidElement(policidentifier);  // refuses an identifier that cannot be written
}

// SEQUENCE { OID, qualifiers? }: if anything follows the OID it must be a SEQUENCE of qualifiers
// that ends the content.
TpolicyInformation::TpolicyInformation(std::span<const uint8_t> data, std::size_t pos)
{
    const Element seq = require(data, pos, 0x30);
    Element id;
    if (!readAt(seq.content, 0, id)) fail();
    fPolicyIdentifier = readOid(id);
    std::size_t p = id.total;
    if (p < seq.content.size()) {
        const Element qualifiers = require(seq.content, p, 0x30);
        std::size_t q = 0;
        while (q < qualifiers.content.size()) {
            Element e;
            // readAt only gives each qualifier's length so the loop can step to the next one; the
            // qualifier constructor does the real parsing.
            if (!readAt(qualifiers.content, q, e)) fail();
            fPQ.push_back(std::make_unique<TPolicyQualifierInfo>(qualifiers.content, q));
            q += e.total;
        }
        p += qualifiers.total;
    }
    if (p != seq.content.size()) fail();
}

TpolicyInformation::TpolicyInformation(const TpolicyInformation& other)
    : fPolicyIdentifier(other.fPolicyIdentifier)
{
    for (const auto& q : other.fPQ) fPQ.push_back(std::make_unique<TPolicyQualifierInfo>(*q));
}

TpolicyInformation& TpolicyInformation::operator=(const TpolicyInformation& other)
{
    if (this != &other) {
        // Builds a full copy first, so a throw while copying leaves this object unchanged; only
        // the moves follow.
        TpolicyInformation copy(other);
        fPolicyIdentifier = std::move(copy.fPolicyIdentifier);
        fPQ = std::move(copy.fPQ);
    }
    return *this;
}

void TpolicyInformation::setPolicyQualifier(const TPolicyQualifierInfo& pq)
{
    // The qualifier is copied; the caller keeps its own object.
    fPQ.push_back(std::make_unique<TPolicyQualifierInfo>(pq));
}

const TPolicyQualifierInfo* TpolicyInformation::getPolicyQualifierAt(int index) const
{
    // nullptr for an out-of-range index; the qualifier stays owned by this object.
    if (index < 0 || index >= policyqualifiersize()) return nullptr;
    return fPQ[static_cast<std::size_t>(index)].get();
}

std::vector<uint8_t> TpolicyInformation::getEncoded() const
{
    std::vector<uint8_t> content = oidElement(fPolicyIdentifier);
    // The qualifiers SEQUENCE is written only when there are qualifiers, which is the same
    // optional field the parser accepts.
    if (!fPQ.empty()) {
        std::vector<uint8_t> qualifiers;
        for (const auto& q : fPQ) append(qualifiers, q->getEncoded());
        append(content, derElement(0x30, qualifiers));
    }
    return derElement(0x30, content);
}

void TpolicyInformation::getEncoded(std::vector<uint8_t>& buffer, int pos, int& length) const
{
    writeAt(getEncoded(), buffer, pos, length);
}

std::u16string TpolicyInformation::toString() const
{
    std::u16string s = u"Політика безпеки:";
    s += crlf;
    s += u"ідентифікатор політики: " + fPolicyIdentifier + crlf;
    // Each qualifier adds its own CRLF-terminated block after the identifier line.
    for (const auto& q : fPQ) s += q->toString();
    return s;
}
