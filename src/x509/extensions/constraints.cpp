// Constraints: basic constraints, name constraints, policy constraints, inhibit any policy.
#include "x509/X509extensionsv3.h"

#include <algorithm>

#include "asn1/dercodecunitv3.h"
#include "platform/bytecursor.h"
#include "x509/extensions/extensionsupport.h"
#include "x509/generalnamesunitv3.h"

using namespace x509ext;

// ---------------------------------------------------------------------------------------------
// Basic constraints
// ---------------------------------------------------------------------------------------------

TX509basicConstraints::TX509basicConstraints(bool aca, int apathLenconstraint)
{
    // The path length must fit 0..255. The value 255 is the in-memory mark for no limit, so it is
    // accepted but not encoded. The cA BOOLEAN is always written: cA true with limit 3 gives 30 06
    // 01 01 FF 02 01 03.
    if (apathLenconstraint < 0 || apathLenconstraint > 255) fail();
    fca = aca;
    fpathLenconstraint = static_cast<uint8_t>(apathLenconstraint);
    std::vector<uint8_t> seq = {0x01, 0x01, static_cast<uint8_t>(aca ? 0xFF : 0x00)};
    if (fpathLenconstraint != 255) {
        // A path length of 128 and more needs a leading zero octet to stay non-negative.
        if (fpathLenconstraint >= 0x80) seq.insert(seq.end(), {0x02, 0x02, 0x00, fpathLenconstraint});
        else seq.insert(seq.end(), {0x02, 0x01, fpathLenconstraint});
    }
    // Basic constraints built here are always marked critical.
    setValueContent(x509extoid::BasicConstraints, true, derElement(0x30, seq));
}

TX509basicConstraints::TX509basicConstraints(std::span<const uint8_t> value, std::size_t pos)
{
    // 04 L 30 l ..., both lengths short
    if (!bytesAvailable(value.size(), static_cast<long long>(pos), 2) || value[pos] != 0x04 ||
        value[pos + 1] >= 0x80)
        fail();
    const std::span<const uint8_t> c = takeValueElement(value, pos);
    const std::size_t outer = c.size();
    if (outer < 2 || c[0] != 0x30) fail();
    // Layouts are told apart by the size of the wrapped element. An empty SEQUENCE (30 00) means
    // not a CA with no limit, and 5 bytes hold only the BOOLEAN. With 8 bytes a one-byte INTEGER
    // follows; with 9 bytes a two-byte INTEGER follows, so 30 07 01 01 FF 02 02 00 C8 gives limit
    // 200.
    if (c[1] == 0) {
        fca = false;
        fpathLenconstraint = 255;
    } else {
        // A non-empty SEQUENCE must start with the BOOLEAN, whose content octet is accepted only
        // as FF or 00.
        if (outer < 5 || c[2] != 0x01 || c[3] != 0x01 || (c[4] != 0xFF && c[4] != 0x00)) fail();
        fca = c[4] == 0xFF;
        if (outer == 8) {
            if (c[5] != 0x02 || c[6] != 0x01) fail();
            fpathLenconstraint = c[7];
        } else if (outer == 9) {
            // non-negative INTEGER of 128 .. 254 with its leading zero octet
            if (c[5] != 0x02 || c[6] != 0x02 || c[7] != 0x00 || c[8] < 0x80) fail();
            fpathLenconstraint = c[8];
        } else if (outer == 5) {
            fpathLenconstraint = 255;
        } else {
            fail();
        }
    }
    fOid = x509extoid::BasicConstraints;
    // Parsed basic constraints are marked critical as well.
    fCriticalty = true;
}

std::u16string TX509basicConstraints::toString() const
{
    std::u16string s = headerLines(u"Розширення: основні обмеження");
    s += fca ? u"сертифікат центра сертифікації" : u"клієнтський сертифікат";
    s += crlf;
    s += u"обмеження на довжину шляху: ";
    // The no-limit mark 255 prints as the absent text instead of a number.
    s += fpathLenconstraint == 255 ? std::u16string(u"відсутні") : decimalText(fpathLenconstraint);
    s += crlf;
    return s;
}

// ---------------------------------------------------------------------------------------------
// Name constraints
// ---------------------------------------------------------------------------------------------

TX509NameConstraints::TX509NameConstraints(const TgeneralSubtrees* permitted, const TgeneralSubtrees* excluded)
    : fpermitted(permitted ? std::make_unique<TgeneralSubtrees>(*permitted) : nullptr),
      fexcluded(excluded ? std::make_unique<TgeneralSubtrees>(*excluded) : nullptr)
{
    // Both lists are copied so the extension owns them. A null pointer leaves that part out of the
    // encoding.
    build();
}

// The copy constructor deep-copies both lists, since unique_ptr members cannot be copied and each
// object must own its own lists.
TX509NameConstraints::TX509NameConstraints(const TX509NameConstraints& other)
    : TX509basicExtension(other),
      fpermitted(other.fpermitted ? std::make_unique<TgeneralSubtrees>(*other.fpermitted) : nullptr),
      fexcluded(other.fexcluded ? std::make_unique<TgeneralSubtrees>(*other.fexcluded) : nullptr)
{
}

TX509NameConstraints::TX509NameConstraints(std::span<const uint8_t> value, std::size_t pos)
{
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    const Element seq = onlyElement(content, 0x30);
    int last = -1;
    // Requiring "which" to increase allows at most one permittedSubtrees [0] followed by at most
    // one excludedSubtrees [1]. Because last starts at -1, an unknown tag (-1) fails at once, as
    // does any repeat or a [0] after [1].
    forEachElement(seq.content, [&](const Element& e) {
        const int which = e.tag == 0xA0 ? 0 : e.tag == 0xA1 ? 1 : -1;
        if (which <= last) fail();  // unknown, repeated or out of order
        last = which;
        std::vector<uint8_t> subtrees(e.whole.begin(), e.whole.end());
        // The implicit [0]/[1] tag octet is swapped for a SEQUENCE tag, with length and contents
        // unchanged, so the copy parses as a plain subtree list; build() does the reverse.
        subtrees[0] = 0x30;
        guarded([&] {
            auto list = std::make_unique<TgeneralSubtrees>(subtrees, 0);
            (which == 0 ? fpermitted : fexcluded) = std::move(list);
        });
    });
    fOid = x509extoid::NameConstraints;
    fCriticalty = true;
}

void TX509NameConstraints::build()
{
    std::vector<uint8_t> seq;
    guarded([&] {
        if (fpermitted) {
            std::vector<uint8_t> p = fpermitted->getEncoded();
            // Replacing the SEQUENCE tag with A0 or A1 gives the implicit tagging of each field.
            // Absent lists are skipped, so with neither list the value is an empty SEQUENCE 30 00.
            p[0] = 0xA0;
            add(seq, p);
        }
        if (fexcluded) {
            std::vector<uint8_t> x = fexcluded->getEncoded();
            x[0] = 0xA1;
            add(seq, x);
        }
    });
    setValueContent(x509extoid::NameConstraints, true, derElement(0x30, seq));
}

// Returns true without a permitted list or with an empty one. Otherwise it returns true as soon as
// one name matches every permitted subtree. An empty names list gives false once a permitted
// subtree exists.
bool TX509NameConstraints::ispermitted(const Tgeneralnames& names) const
{
    if (!fpermitted || fpermitted->size() == 0) return true;
    for (int n = 0; n < names.size(); ++n) {
        const TgeneralName* name = names.getGeneralNameAt(n);
        bool all = true;
        for (int c = 0; c < fpermitted->size() && all; ++c)
            all = fpermitted->getGeneralNameAt(c)->matchNameConstraint(*name);
        if (all) return true;
    }
    return false;
}

// Every permitted subtree must match the DN, so an empty permitted list permits any DN.
bool TX509NameConstraints::ispermitted(const TDistinguishedName& dn) const
{
    if (!fpermitted) return true;
    for (int c = 0; c < fpermitted->size(); ++c)
        if (!fpermitted->getGeneralNameAt(c)->matchNameConstraint(dn)) return false;
    return true;
}

// Returns true when any name matches any excluded subtree; without an excluded list nothing is
// prohibited.
bool TX509NameConstraints::isprohibitted(const Tgeneralnames& names) const
{
    if (!fexcluded) return false;
    for (int n = 0; n < names.size(); ++n)
        for (int c = 0; c < fexcluded->size(); ++c)
            if (fexcluded->getGeneralNameAt(c)->matchNameConstraint(*names.getGeneralNameAt(n))) return true;
    return false;
}

// For a DN, excluded subtrees are tested with prohibittedConstraint rather than
// matchNameConstraint.
bool TX509NameConstraints::isprohibitted(const TDistinguishedName& dn) const
{
    if (!fexcluded) return false;
    for (int c = 0; c < fexcluded->size(); ++c)
        if (fexcluded->getGeneralNameAt(c)->prohibittedConstraint(dn)) return true;
    return false;
}

namespace {
// Builds one output line per subtree. Directory names go through dnToString, otherName entries
// print only a label, and all others print through strdata.
std::u16string subtreeLines(const TgeneralSubtrees& list)
{
    std::u16string s;
    for (int i = 0; i < list.size(); ++i) {
        const TGeneralSubtree* g = list.getGeneralNameAt(i);
        if (g->isDN()) s += line(dnToString(g->dn()));
        else if (g->isothername()) s += line(u"Other name:");
        else s += line(g->strdata());
    }
    return s;
}
} // namespace

std::u16string TX509NameConstraints::toString() const
{
    std::u16string s = headerLines(u"Розширення: Обмеження на имена");
    if (fpermitted) s += line(u"дозволені имена:") + subtreeLines(*fpermitted);
    if (fexcluded) s += line(u"заборонені имена:") + subtreeLines(*fexcluded);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Policy constraints
// ---------------------------------------------------------------------------------------------

TX509PolicyConstraints::TX509PolicyConstraints(int requiredExplicitPolicy, int inhibitPolicymapping)
    : frequiredExplicitPolicy(requiredExplicitPolicy < 0 ? -1 : requiredExplicitPolicy),
      finhibitPolicymapping(inhibitPolicymapping < 0 ? -1 : inhibitPolicymapping)
{
    // Negative arguments were folded to -1, meaning absent. Each present field is written as its
    // INTEGER with the tag octet replaced by implicit [0] (0x80) or [1] (0x81), so
    // requireExplicitPolicy 0 alone gives 30 03 80 01 00.
    std::vector<uint8_t> seq;
    if (frequiredExplicitPolicy >= 0) {
        std::vector<uint8_t> v = integerElement(frequiredExplicitPolicy);
        v[0] = 0x80;
        add(seq, v);
    }
    if (finhibitPolicymapping >= 0) {
        std::vector<uint8_t> v = integerElement(finhibitPolicymapping);
        v[0] = 0x81;
        add(seq, v);
    }
    setValueContent(x509extoid::PolicyConstraints, true, derElement(0x30, seq));
}

TX509PolicyConstraints::TX509PolicyConstraints(std::span<const uint8_t> value, std::size_t pos)
{
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    const Element seq = onlyElement(content, 0x30);
    int last = -1;
    // The ordering rule from name constraints applies here too: at most one [0], then at most one
    // [1], and any other tag fails. Each value is read from the implicitly tagged element as a
    // small integer.
    forEachElement(seq.content, [&](const Element& e) {
        const int which = e.tag == 0x80 ? 0 : e.tag == 0x81 ? 1 : -1;
        if (which <= last) fail();
        last = which;
        (which == 0 ? frequiredExplicitPolicy : finhibitPolicymapping) = readSmallInteger(e);
    });
    fOid = x509extoid::PolicyConstraints;
    // Policy constraints are marked critical both when built and when parsed.
    fCriticalty = true;
}

std::u16string TX509PolicyConstraints::toString() const
{
    std::u16string s = headerLines(u"Розширення: обмеження політик безпеки", true);
    if (frequiredExplicitPolicy >= 0)
        s += line(u"поріг явного визначення політики безпеки: " + decimalText(frequiredExplicitPolicy));
    if (finhibitPolicymapping >= 0)
        s += line(u"поріг заборони використання відображених політик безпеки: " + decimalText(finhibitPolicymapping));
    return s;
}

// ---------------------------------------------------------------------------------------------
// Inhibit any policy
// ---------------------------------------------------------------------------------------------

TX509inhibitanypolicy::TX509inhibitanypolicy(int skipcerts) : fskipcerts(skipcerts)
{
    // The skip count is encoded as a bare INTEGER, marked non-critical, and is not range-checked
    // here.
    setValueContent(x509extoid::InhibitAnyPolicy, false, integerElement(skipcerts));
}

TX509inhibitanypolicy::TX509inhibitanypolicy(std::span<const uint8_t> value, std::size_t pos)
{
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    // The wrapped value must be exactly one INTEGER element.
    fskipcerts = readSmallInteger(onlyElement(content, 0x02));
    fOid = x509extoid::InhibitAnyPolicy;
    fCriticalty = false;
}

std::u16string TX509inhibitanypolicy::toString() const
{
    return headerLines(u"Розширення: поріг ігнорування політики ANY POLICY") +
           line(u"значення: " + decimalText(fskipcerts));
}
